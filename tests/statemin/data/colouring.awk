# Reads the -v trace of statemin (standard error) and fails when a maximal
# compatible grown from a colour class holds two states that the printed
# incompatibility graph separates, or when a state is in no class.
/^incompatibility graph$/ { part = 1; next }
/^max compatibles$/ { part = 2; next }
part == 1 {
    s = $1; sub(/:$/, "", s); state[s] = 1
    for (i = 2; i <= NF; i++) apart[s " " $i] = 1
}
part == 2 {
    for (i = 2; i <= NF; i++) {
        held[$i] = 1
        for (j = i + 1; j <= NF; j++)
            if (apart[$i " " $j] || apart[$j " " $i]) {
                print "class " $1 " holds incompatible states " $i " and " $j; bad = 1
            }
    }
}
END {
    if (part != 2) { print "no trace of the compatibles"; exit 1 }
    for (s in state) if (!(s in held)) { print "state " s " has no colour"; bad = 1 }
    exit bad
}
