.model guarded
.inputs c
.outputs x
.graph
c+ p1
p1 x+ ?"c"
x+ c-
c- x-
x- c+
.marking {<x-,c+>}
.end
