# a+ a- b+ b-: the codes before a+ and before b+ are the same
.model coding
.inputs a
.outputs b
.graph
a+ a-
a- b+
b+ b-
b- a+
.marking {<b-,a+>}
.end
