#!/usr/bin/env bash
# _iloop runs until the keyboard interrupt: the command ends with status 1
# and the network from before it is current again. The driver signals that
# it reached the loop by a file an escape creates.
set -u
driver=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 2
cat > build <<'CMDS'
_net_new n
_net_input a
_net_node x a 0
_net_output x f
_net_dump
!touch ready
_iloop
echo not reached
CMDS
printf '_net_dump\nundo\n' > after
"$driver" -t build after > out 2> err &
pid=$!
for _ in $(seq 200); do
    [ -e ready ] && break
    sleep 0.05
done
[ -e ready ] || { echo "the driver never reached _iloop"; kill -9 $pid; exit 1; }
sleep 0.2
kill -INT $pid
wait $pid
status=$?
dump='model n
pi a
node x a | [0]
po f <- x'
fail=0
expect() { # what actual expected
    if [ "$2" != "$3" ]; then
        printf -- '--- %s differs:\nexpected:\n%s\nactual:\n%s\n' "$1" "$3" "$2"
        fail=1
    fi
}
expect status "$status" 1
expect stdout "$(cat out)" "$dump
$dump"
expect stderr "$(cat err)" "aborting 'source build'
undo: no network currently saved
aborting 'source after'"
exit $fail
