// Factored forms: a node's function as a tree of AND, OR and complement
// operators over its fanin literals, kept in the node's `factored` field and
// built on demand; the decomposition by divisors that builds it; literal
// counts in factored form and the value of keeping a node.
#pragma once

#include "foundation/array.h"
#include "network/node.h"

#include <cstdio>

enum ft_type_t { FT_ZERO = 0, FT_ONE = 1, FT_AND = 2, FT_OR = 3, FT_INV = 4, FT_LEAF = 5 };

// A leaf names a fanin by its position in the node's fanin array, so a tree
// describes the fanins the node had when it was built: every change of the
// node's function or fanins (node_invalidate) drops the tree.
struct ft_node_t {
    ft_type_t type;
    int index;          // a leaf's fanin position; -1 for every other type
    int value;          // 0 in every tree built here
    ft_node_t *child;   // first operand of AND, OR and INV
    ft_node_t *sibling; // next operand of the parent
};

// ---- Trees ----

ft_node_t *ft_alloc(ft_type_t type, int index, int value, ft_node_t *sibling, ft_node_t *child);
// A deep copy of the tree node and its sibling chain.
ft_node_t *ft_copy(ft_node_t *tree);
// Builds the factored form by quick factoring when the node has none.
void factor_ensure(node_t *node);
// Replace the node's factored form: by the quick divisor, or by the
// kernel-based good divisor. Nodes without a function get none.
void factor_quick(node_t *node);
void factor_good(node_t *node);
// Release the node's factored form and clear the field; factor_invalidate
// does the same for the callers that change a node's function.
void factor_free(node_t *node);
void factor_invalidate(node_t *node);
// Clears the field only.
void factor_clear(node_t *node);
// to's factored form becomes a copy of from's.
void factor_dup(node_t *from, node_t *to);

// Walks the factored form (built first when missing). Order 0 visits a tree
// node, then its operands, then its next siblings; order 1 the operands,
// then the next siblings, then the tree node. The callback returns 1 to
// stop the walk, which then returns 1.
typedef int (*factor_visit_t)(node_t *node, ft_node_t *tree, void *data);
int factor_traverse(node_t *node, factor_visit_t visit, void *data, int order);

// The tree of a scratch node s under node (see factor_recur): s's fanins
// that are fanins of node become leaves, the others inner operators.
ft_node_t *ft_from_node(node_t *node, node_t *s);
// New nodes implementing the factored form, the root first; the caller
// frees the nodes and the array. A leaf is its fanin itself, in no array.
array_t *factor_to_node_array(node_t *node);
array_t *factor_to_nodes(node_t *node, ft_node_t *tree, node_t **root);

// ---- Literal counts and values ----

// Leaves of the factored form; 0 for terminals.
int factor_num_literal(node_t *node);
// Leaves of f's factored form that are g.
int factor_num_used(node_t *f, node_t *g);
// The literals saved by keeping the node; NODE_VALUE_INFINITE for
// terminals and nodes read only by outputs (or by nothing).
#define NODE_VALUE_INFINITE 0x40000000
int node_value(node_t *node);
// "name:\tvalue\n", or "name:\t(inf)\n".
void node_print_value(FILE *fp, node_t *node);
// Over arrays of node pointers, by node_value.
int node_compare_value_ascending(const void *a, const void *b);
int node_compare_value_descending(const void *a, const void *b);

// ---- Decomposition by divisors ----

// A new divisor node of f, or NULL when f is not to be divided further.
typedef node_t *(*factor_divisor_t)(node_t *f);
// Decomposes f in place into a tree of new scratch nodes (type UNASSIGNED)
// hanging under it as fanins; the caller releases them.
void factor_recur(node_t *f, factor_divisor_t divisor);
// The two continuations after f was divided by a divisor with quotient q.
void factor_cube_case(node_t *f, node_t *q, factor_divisor_t divisor);
void factor_kernel_case(node_t *f, node_t *q, factor_divisor_t divisor);
// The literal of the cube node c that occurs in most cubes of f, first
// found on ties; NULL when c holds no literal of f.
node_t *best_cube_literal(node_t *f, node_t *c);
// f divided repeatedly by its most frequent literal while one occurs in
// two cubes or more; NULL when none does.
node_t *factor_quick_divisor(node_t *f);
// A kernel of f chosen by rectangle covering of its cube-literal matrix.
node_t *factor_good_divisor(node_t *f, int kernel_flag, int option);

// The kernel search of the good divisor lives in the restructuring library
// above this one, which installs it here; until then factor_good_divisor
// stops the program.
typedef node_t *(*factor_kernel_divisor_t)(node_t *f, int kernel_flag, int option);
void factor_set_kernel_divisor(factor_kernel_divisor_t divisor);

// A node bound to a gate (the mapping library above this one knows which,
// and installs the test) keeps its fanins as the gate's pins read them, two
// pins perhaps reading one signal: it is factored through a minimum-base
// copy and left unchanged. Every other node is made minimum-base in place.
typedef int (*factor_bound_test_t)(node_t *node);
void factor_set_bound_test(factor_bound_test_t test);
