#!/usr/bin/env bash
# random_machines.sh STATEMIN GENERATOR CHECKER: reduces random machines of
# several shapes and checks that each reduced machine realizes its input.
set -u
statemin=$1 gen=$2 check=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail=0 runs=0
seed=1
for shape in "3 1 1 50 50" "4 2 1 30 60" "6 2 2 60 70" "8 3 2 50 50" "12 3 3 70 80" \
             "16 2 2 80 40" "20 4 2 60 60" "30 3 3 85 70" "40 4 4 75 50" "60 5 3 80 60"; do
    for round in 1 2 3 4; do
        set -- $shape
        "$gen" "$1" "$2" "$3" "$4" "$seed" "$5" >"$work/in.kiss"
        # every colouring, the minimizer's ones with their own don't-care set
        for opts in "-c" "-a calder" "-a calder_exact" "-a expand_and_cover"; do
            if ! "$statemin" $opts <"$work/in.kiss" >"$work/out.kiss" 2>"$work/err"; then
                echo "statemin $opts failed on shape '$shape' seed $seed:"; cat "$work/err"; fail=1
            elif ! "$check" "$work/in.kiss" "$work/out.kiss"; then
                echo "statemin $opts, shape '$shape' seed $seed:"; cat "$work/in.kiss"
                echo "--- gave"; cat "$work/out.kiss"; fail=1
            fi
            runs=$((runs + 1))
        done
        seed=$((seed + 1))
    done
done
echo "$runs runs"
exit $fail
