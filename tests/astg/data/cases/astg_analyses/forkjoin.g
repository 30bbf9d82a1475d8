.model fj
.inputs a
.outputs b c
.internal d
.dummy e
.graph
a+ b+ c+ d+
b+ e
c+ e
d+ e
e a-
a- b- c- d-
b- a+
c- a+
d- a+
.marking {<b-,a+> <c-,a+> <d-,a+>}
.end
