# a rises twice in a row on the cycle
.model twice
.inputs a
.outputs b
.graph
a+ b+
b+ a+/2
a+/2 b-
b- a+
.marking {<b-,a+>}
.end
