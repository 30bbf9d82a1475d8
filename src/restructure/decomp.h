// Network decomposition: nodes rewritten into smaller nodes of the same
// behaviour. The algebraic forms divide a node again and again and keep the
// divisors (quick divisor, good divisor, blocks of disjoint support); the
// technology form makes every node an AND or OR of limited fanin; the
// inverter pass routes the positive uses of a signal through its one
// inverter.
//
// A decomposition result is an array of new nodes in no network: entry 0
// the node's new function, the others new nodes for the network.
#pragma once

#include "foundation/array.h"
#include "foundation/sparse.h"
#include "network/network.h"

void decomp_quick_network(network_t *network);
void decomp_good_network(network_t *network);
void decomp_disj_network(network_t *network);
// Internal nodes only; a result of one entry changes nothing.
void decomp_quick_node(network_t *network, node_t *node);
void decomp_good_node(network_t *network, node_t *node);
void decomp_disj_node(network_t *network, node_t *node);

// Divides f (changed in place) by divisor(f) while there is one: f, then the
// decompositions of the divisors, the latest first.
typedef node_t *(*decomp_divisor_t)(node_t *f);
array_t *decomp_recur(node_t *f, decomp_divisor_t divisor);
array_t *decomp_quick(node_t *node);
array_t *decomp_good(node_t *node);
// The OR of new nodes whose cube sets have pairwise disjoint supports, or a
// copy of the node when its cubes do not split.
array_t *decomp_disj(node_t *node);

// Every node into AND and OR nodes of at most and_limit and or_limit
// fanins; a limit of 0 or less leaves no node of that kind (they are
// inverted into the other kind first).
void decomp_tech_network(network_t *network, int and_limit, int or_limit);
// An AND (OR) node into a balanced tree of such nodes of at most limit
// fanins, the root staying in the node.
void decomp_and(network_t *network, node_t *node, int limit);
void decomp_or(network_t *network, node_t *node, int limit);

// A balanced tree over n inputs: blank leaves in input order, inner nodes
// combining the positive literals of their sub-trees, at most limit each.
struct decomp_tree_t {
    node_t *root;
    array_t *nodes;  // root first, then the sub-trees' nodes in order
    array_t *leaves; // in input order
};
typedef node_t *(*decomp_combine_t)(node_t *a, node_t *b);
// combine is node_and or node_or; free the record with decomp_tree_free
// (the nodes are the caller's).
decomp_tree_t *decomp_tree(int n, int limit, decomp_combine_t combine);
void decomp_tree_free(decomp_tree_t *tree);

void decomp_explicit_inverters(network_t *network);

// The disjoint-support matrix: row i cube i, column j fanin j (its user
// word), an element per literal with user word 1 positive, 0 complemented.
sm_matrix *dec_node_to_sm(node_t *node);
node_t *dec_sm_to_node(sm_matrix *matrix);
// 1 with the component of the first row in first and the other rows in rest
// (new matrices), 0 when the matrix is connected or empty.
int dec_sm_split(sm_matrix *matrix, sm_matrix **first, sm_matrix **rest);
void dec_sm_print(sm_matrix *matrix);
