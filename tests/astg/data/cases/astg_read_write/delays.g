.model delays
.note  two notes, the second
.note after the first
.inputs a
.outputs b
.graph
p1 (1.5,2) b+
a+ 2.5 p1
b+ (3,4) a-
a- b-
b- a+
.marking {<b-,a+>}
.end
