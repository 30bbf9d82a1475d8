.model bad
.inputs a
.outputs b
.graph
a+ b+
b+ z-
.end
