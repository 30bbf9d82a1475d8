// Substitution: rewriting a node's function in terms of another node by
// algebraic division, f = q·g + r, so that g becomes a fanin of f.
#pragma once

#include "network/node.h"

// 1 when f was rewritten in place (through node_replace); with
// use_complement the complement of g is tried on the result as well. g is
// left alone. 0 without change for terminals, for f = g, and when g reads a
// node that f does not.
int node_substitute(node_t *f, node_t *g, int use_complement);
// One division by g (phase 1) or by its complement (phase 0): 1 with
// q·literal + r in result when the quotient is not 0, else 0 with the
// remainder (f's function) in result.
int substitute_once(node_t *f, node_t *g, node_t **result, int phase);
