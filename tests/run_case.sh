#!/usr/bin/env bash
# Runs one end-to-end case: run_case.sh <program> <case-dir>.
# The program runs in a scratch copy of the case directory, so cases may name
# their own files and write files of their own without touching the tree.
set -u
prog=$1
case_dir=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp -r "$case_dir" "$work/case"
cd "$work/case" || exit 2
args=()
if [ -f args ]; then
    eval "args=($(cat args))"
fi
input=/dev/null
[ -f stdin ] && input=stdin
"$prog" "${args[@]}" <"$input" >"$work/out" 2>"$work/err"
echo $? >"$work/status"

expect() { # file-in-case default
    if [ -f "$1" ]; then cat "$1"; else printf '%s' "${2-}"; fi
}
expect stdout >"$work/exp_out"
expect stderr >"$work/exp_err"
expect status 0 | tr -d ' \n' >"$work/exp_status"
tr -d ' \n' <"$work/status" >"$work/act_status"
if [ -f filter ]; then
    for f in out err exp_out exp_err; do
        sed -f filter "$work/$f" >"$work/$f.f" && mv "$work/$f.f" "$work/$f"
    done
fi
fail=0
for s in out err status; do
    a=$work/$s; e=$work/exp_$s
    [ $s = status ] && a=$work/act_status
    if ! cmp -s "$e" "$a"; then
        echo "--- $s differs (expected vs actual):"
        diff "$e" "$a" | head -40
        fail=1
    fi
done
if [ -f check ]; then
    OUT=$work/out ERR=$work/err IN=$(realpath "$input") bash check || { echo "--- check failed"; fail=1; }
fi
exit $fail
