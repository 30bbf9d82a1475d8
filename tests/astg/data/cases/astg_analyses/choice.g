.model choice
.note  a choice between two requests
.inputs r1 r2
.outputs g
.graph
p0 (1.5,2) r1+ r2+
r1+ 2.5 g+
r2+ g+/2
g+ r1-
g+/2 r2-
r1- g-
r2- g-/2
g- p0
g-/2 p0
.marking {p0}
.end
