// Cofactors of node functions: the Shannon cofactor by a cube or by one
// literal, and the three-way algebraic split of a function by one fanin.
// Results are new nodes owned by the caller, made minimum-base.
#pragma once

#include "network/node.h"

// f with the literals of the single-cube node c fixed true: the cubes that
// meet c lose c's variables, the others go. c may also be the constant 1, a
// buffer or an inverter; the constant 0 or several cubes stop the program.
node_t *node_cofactor(node_t *f, node_t *c);
// f with the fanin fixed to phase (1 or 0); a copy of f when it is no fanin.
node_t *node_cofactor_literal(node_t *f, node_t *fanin, int phase);
// f = x·p + x'·n + r: p and n hold the cubes with the positive and the
// complemented literal of x, without it; r the cubes that do not use x.
void node_algebraic_cofactor(node_t *f, node_t *x, node_t **p, node_t **n, node_t **r);
