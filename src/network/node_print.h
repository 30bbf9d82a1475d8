// Node functions as sum-of-products text in a reproducible order: fanins
// sorted by name, cubes by their literals; with special forms for
// constants, buffers, inverters and outputs.
#pragma once

#include "network/node.h"

#include <cstdio>

// A new node with the same function, its fanins sorted by long name (two of
// the same name merge) and its cubes in print order. Terminals, nodes
// without cube and nodes without fanin give node_dup instead.
node_t *node_sort_for_printing(node_t *node);
// Over two set pointers of the same width: at the first fanin where the
// cubes differ, the positive literal comes first, then the complemented
// one, then the cube without the fanin.
int node_cube_print_order(const void *a, const void *b);

// The function (phase 1), or the complement of a node given in complemented
// form (phase 0, written "(" ... ")'"), in cover order, without line end.
void node_print(FILE *fp, node_t *node, int phase);
// The expression of the sorted copy.
void node_print_rhs(FILE *fp, node_t *node);
// "     name = expression" and a newline, for internal nodes and for outputs
// fed directly by an input; nothing for other terminals.
void node_print_eqn(FILE *fp, node_t *node);
// The same line with an internal node shown as the complement of its
// complement.
void node_print_negative_eqn(FILE *fp, node_t *node);
