# a+ a- b+ b-: two lock classes that cannot be locked
.model sequential
.inputs
.outputs a b
.graph
a+ a-
a- b+
b+ b-
b- a+
.marking {<b-,a+>}
.end
