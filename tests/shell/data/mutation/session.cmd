alias e echo
e one; e two # comment
set x 'a b' ; echo "quoted; text" 'and more'
set
unset x y
alias ll 'echo first ; e second'
ll third
alias self self
alias
unalias e ll
history 3
_net_new n
_net_input a b c
_net_node x a,b 11 0-
_net_node y x,c 10
_net_output x f
_net_output y
_net_dump
undo
_net_dump
undo
_net_delete y
_which session.cmd
time
usage
help
help -a
source -s nosuch
quit
