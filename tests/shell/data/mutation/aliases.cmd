alias a 'b x'
alias b 'echo in b;c'
alias c echo c
a 1 2 3
alias loop1 loop2
alias loop2 loop1
echo before ; loop1
set prompt 'p> '
set autoexec 'echo after each'
echo one
unset autoexec
echo '' "" ' ' done
