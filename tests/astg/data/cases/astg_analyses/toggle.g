# a rises and toggles: two transitions, but not a rise and a fall
.model toggle
.inputs
.outputs a b
.graph
a+ b+
b+ a~
a~ b-
b- a+
.marking {<b-,a+>}
.end
