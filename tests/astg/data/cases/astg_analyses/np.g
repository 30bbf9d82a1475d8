# a+ enables b+ and a-, and no cycle holds both b+ and a-
.model np
.inputs c
.outputs a b
.graph
a+ p1 p2
p1 b+
p2 a-
a- p3
b+ p4
p4 b-
b- p5
p3 a+
p5 a+
.marking {p3 p5}
.end
