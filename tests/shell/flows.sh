#!/usr/bin/env bash
# One flow of the library's commands on generated circuits:
#
#   flows.sh driver gen_circuit blif_check genlib mapped commands
#
# Each circuit (a fixed seed and shape) is generated, read with _read_blif,
# run through the commands (separated by commas) and written with
# _write_blif; the driver must end with status 0 and the evaluator must find
# the circuit's function in the result, and with mapped = 1 a fully mapped
# network. With mapped = s the result need only behave as the circuit from
# its initial state (flows that remove sequential redundancies). With commands "selfcheck" it shows instead that the evaluator
# refuses results that are wrong.
set -u
driver=$1 gen=$2 check=$3 genlib=$4 mapped=$5 commands=$6
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 2
cp "$genlib" lib.genlib

# seed nodes inputs latches
circuits=("1 300 24 12" "2 400 16 0")

if [ "$commands" = selfcheck ]; then
    "$gen" 1 300 24 12 >ref.blif || exit 2
    fail=0
    refused() { # what file [-m | -s]: status 1 and a message
        local opt=()
        [ "${3:-}" = -m ] && opt=(-m lib.genlib)
        [ "${3:-}" = -s ] && opt=(-s)
        "$check" "${opt[@]}" ref.blif "$2" 2>msg >/dev/null
        local status=$?
        if [ $status -ne 1 ] || [ ! -s msg ]; then
            echo "--- $1: status $status"
            cat msg
            fail=1
        fi
        [ -n "${VERBOSE:-}" ] && cat msg
    }
    # a row of a late node in the other phase of one literal
    awk '!done && /^.names .* n290$/ {print; getline; sub(/1/, "0"); print; done=1; next} {print}' \
        ref.blif >row.blif
    refused "a changed row" row.blif
    sed '0,/^.latch \(.*\) 0$/s//.latch \1 1/' ref.blif >init.blif
    refused "a changed initial value" init.blif
    refused "a changed row, as machines" row.blif -s
    refused "a changed initial value, as machines" init.blif -s
    sed '/^.outputs/s/ n299//' ref.blif >outputs.blif
    refused "a lost output" outputs.blif
    refused "covers where gates are due" ref.blif -m
    printf 'read_library lib.genlib\n_read_blif ref.blif\nmap\n_write_blif mapped.blif\n' >cmds
    "$driver" -t cmds >/dev/null 2>&1 || { echo "--- map failed"; exit 1; }
    "$check" -m lib.genlib ref.blif mapped.blif >/dev/null || fail=1
    sed '0,/^.gate nand2 /s//.gate and2 /' mapped.blif >gate.blif
    refused "a gate of the other phase" gate.blif -m
    exit $fail
fi

opts=()
[ "$mapped" = 1 ] && opts=(-m lib.genlib)
[ "$mapped" = s ] && opts=(-s)
fail=0
for shape in "${circuits[@]}"; do
    "$gen" $shape >circuit.blif || exit 2
    {
        echo "read_library lib.genlib"
        echo "_read_blif circuit.blif"
        tr ',' '\n' <<<"$commands"
        echo "_write_blif result.blif"
    } >cmds
    if ! "$driver" -t cmds >out 2>err; then
        echo "--- circuit $shape: the flow failed"
        cat err
        fail=1
        continue
    fi
    if ! "$check" "${opts[@]}" circuit.blif result.blif >out; then
        echo "--- circuit $shape"
        fail=1
    fi
done
exit $fail
