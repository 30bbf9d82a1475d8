.model star
.inputs a
.outputs b
.graph
b+ a*
a* b-
b- b+
.marking {<b-,b+>}
.end
