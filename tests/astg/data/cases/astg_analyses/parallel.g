# p and q both order a+ before b+
.model parallel
.inputs a
.outputs b
.graph
a+ p q
p b+
q b+
b+ a-
a- b-
b- a+
.marking {<b-,a+>}
.end
