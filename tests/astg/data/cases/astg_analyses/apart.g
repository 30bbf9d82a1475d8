# a and c interleave; b runs on its own ring, a+ before b-
.model apart
.inputs
.outputs a b c
.graph
a+ c+
c+ a-
a- c-
c- a+
b+ b-
b- b+
a+ b-
.marking {<c-,a+> <b-,b+>}
.end
