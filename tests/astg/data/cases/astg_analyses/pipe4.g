.model pipe4
.inputs x0
.outputs x1 x2 x3
.graph
x0+ x1+
x0- x1-
x1+ x0-
x1- x0+
x1+ x2+
x1- x2-
x2+ x1-
x2- x1+
x2+ x3+
x2- x3-
x3+ x2-
x3- x2+
.marking {<x1-,x0+> <x2-,x1+> <x3-,x2+>}
.end
