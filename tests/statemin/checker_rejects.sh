#!/usr/bin/env bash
# checker_rejects.sh CHECKER DATA: the realization checker must accept the
# machine pairs named accepted* and reject every other pair in DATA/realizes.
set -u
check=$1 data=$2/realizes
fail=0
for in in "$data"/*.in.kiss; do
    name=$(basename "$in" .in.kiss)
    "$check" "$in" "$data/$name.out.kiss" 2>/dev/null
    got=$?
    want=1
    case $name in accepted*) want=0 ;; esac
    if [ "$got" != "$want" ]; then
        echo "$name: checker gave $got, expected $want"
        fail=1
    fi
done
exit $fail
