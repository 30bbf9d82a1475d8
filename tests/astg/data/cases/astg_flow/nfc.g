# p0 chooses between b+ and c+, and c+ also waits for p1: not free choice
.model nfc
.inputs a
.outputs b c
.graph
p0 b+ c+
p1 c+
b+ b-
b- p0
c+ c-
c- p0 p1
.marking {p0 p1}
.end
