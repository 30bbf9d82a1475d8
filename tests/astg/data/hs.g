# A two-signal handshake: the environment raises a, the circuit answers b.
.model hs
.inputs a
.outputs b
.graph
a+ b+
b+ a-
a- b-
b- a+
.marking {<b-,a+>}
.end
