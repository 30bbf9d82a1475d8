.model inputs
.inputs a
.outputs
.graph
a+ a-
a- a+
.marking {<a-,a+>}
.end
