# two tokens: a ring of four places and a second ring
.model two
.inputs a
.outputs b c
.graph
p1 a+
a+ p2
p2 b+
b+ p3
p3 a-
a- p4
p4 b-
b- p1
c+ c-
c- c+
.marking {p1 <c-,c+>}
.end
