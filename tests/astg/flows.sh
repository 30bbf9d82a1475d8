#!/usr/bin/env bash
# One flow of the ASTG commands on generated nets:
#
#   flows.sh driver gen_astg commands
#
# Each net (a fixed seed and size, marked) is generated, read with read_astg, run
# through the commands (separated by commas), and synthesised twice: with
# _astg_flow -o into a file, and by _astg_flow into the current network,
# written with _write_blif. The driver must end with status 0 and the
# generator's own checker must find the net's circuit in both.
set -u
driver=$1 gen=$2 commands=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 2

# seed signals
nets=("1 30" "3 12" "4 6")
fail=0
for net in "${nets[@]}"; do
    "$gen" $net net.g >gen.out || { echo "--- net $net: not generated"; exit 2; }
    {
        echo "read_astg net.g"
        [ -n "$commands" ] && tr ',' '\n' <<<"$commands"
        echo "_astg_flow -x -q -o direct.blif"
        echo "_astg_flow -x -q"
        echo "_write_blif result.blif"
    } >cmds
    if ! "$driver" -t cmds >out 2>err; then
        echo "--- net $net: the flow failed"
        cat err
        fail=1
        continue
    fi
    for result in direct.blif result.blif; do
        if ! "$gen" -c $net $result >check.out 2>&1; then
            echo "--- net $net ($(cat gen.out)): $result"
            cat check.out
            fail=1
        fi
    done
done
exit $fail
