#!/usr/bin/env bash
# too_many_states.sh STATEMIN GENERATOR: a machine with one state more than a
# set can hold is refused with a fatal error, not reduced wrongly.
set -u
statemin=$1 gen=$2
err=$("$gen" 32737 1 1 50 1 0 | "$statemin" 2>&1 >/dev/null)
status=$?
expected="too many states for the incompatibility graph"
if [ $status != 1 ] || ! grep -qx "$expected" <<<"$err" || ! grep -qx "Abort!" <<<"$err"; then
    echo "status $status, stderr:"; echo "$err"; exit 1
fi
