// Node functions: re-expressing covers over another fanin array (the common
// base of two nodes), minimum base, in-place replacement, the cube layout for
// node computations, and the node algebra built on them: constructors,
// containment tests, classification, simplification, complement, measures.
//
// Every node-returning operation returns a new nameless node of type
// UNASSIGNED, in no network, owned by the caller; operands are left alone
// apart from the cached complement that node_complement and node_not fill.
#pragma once

#include "network/node.h"

// ---- Common base, minimum base, replacement ----

typedef int (*node_compare_t)(const void *a, const void *b);

// By long name; a node without one first gets a generated name.
int node_compare_name(const void *a, const void *b);

// The fanins of the k nodes (last node first, each node's fanins last first),
// sorted with the comparator and kept once per run of equal ones; the new
// array goes through fanin_out, its length is returned.
int node_merge_fanins(node_t **nodes, int k, node_t ***fanin_out, node_compare_t compare);

// A new cover of the node's function over the n fanins given, matching by
// identity (the last equal entry wins); fanins not in the array lose their
// literals.
set_family_t *node_express_over(node_t *node, node_t **fanin, int n);
set_family_t *node_express_over_by_name(node_t *node, node_t **fanin, int n);

// The fanins of f and g merged by id, and both functions over them; every
// output belongs to the caller.
void node_make_common_base(node_t *f, node_t *g, node_t ***fanin, int *n, set_family_t **f_cover,
                           set_family_t **g_cover);
void node_make_common_base_by_name(node_t *f, node_t *g, node_t ***fanin, int *n,
                                   set_family_t **f_cover, set_family_t **g_cover);

// A cover of width 2n with one cube per cube of F: old fanin i goes to
// position permutation[i] (-1 drops it); two fanins sent to one position
// are intersected, and with has_duplicates the void cubes that makes are
// dropped.
set_family_t *do_sf_permute(const set_family_t *F, const int *permutation, int n,
                            int has_duplicates);

int node_has_dup_fanins(node_t *node);
void node_remove_dup_fanins(node_t *node);
// No fanin twice, every fanin used by some cube, no contained cube; a
// constant keeps at most one cube.
void node_minimum_base(node_t *node);
void node_force_minimum_base(node_t *node);

// The node takes over the cover and the array.
node_t *node_create(set_family_t *cover, node_t **fanin, int n);
// New fanins and function in place (both taken over): a primary input
// becomes internal, the pins are relinked when the node is in a network, the
// node is invalidated and marked fanin_changed.
void node_replace_internal(node_t *node, node_t **fanin, int n, set_family_t *cover);
// The node takes r's fanins and function; r is released.
void node_replace(node_t *node, node_t *r);
// Whether every fanin of b (counted with its repeats) is a fanin of a.
int node_base_contains(node_t *a, node_t *b);

// The global cube layout for n binary variables. One layout of 100 variables
// is kept and narrowed for every n up to 100, as long as nobody else has
// rebuilt, released, saved or restored the layout since.
void node_cube_setup(int n);
void node_cube_teardown();
// The conventional values of the minimizer switches (skip_sparsify aside).
void node_minimizer_defaults();

// ---- Node algebra ----

enum input_phase_t { POS_UNATE = 0, NEG_UNATE = 1, BINATE = 2, PHASE_UNKNOWN = 3 };

enum node_sim_type_t {
    NODE_SIM_SCC = 0,
    NODE_SIM_SIMPCOMP = 1,
    NODE_SIM_CALDER = 2,
    NODE_SIM_EXACT = 3,
    NODE_SIM_EXACT_LITS = 4,
    NODE_SIM_DCSIMP = 5,
    NODE_SIM_NOCOMP = 6,
    NODE_SIM_SNOCOMP = 7
};

node_t *node_constant(int phase);
// Phase 1 the positive literal of node, 0 the complemented one.
node_t *node_literal(node_t *node, int phase);
// Results are over the union of the operands' fanins: they merge the
// operands' functions, they do not read the operands.
node_t *node_and(node_t *f, node_t *g);
node_t *node_or(node_t *f, node_t *g);
node_t *node_not(node_t *f);
node_t *node_xor(node_t *a, node_t *b);
node_t *node_xnor(node_t *a, node_t *b);
node_t *node_largest_cube_divisor(node_t *f);

int node_contains(node_t *f, node_t *g);
int node_equal(node_t *f, node_t *g);
// Fanins matched by long name, so nodes of two networks compare.
int node_equal_by_name(node_t *f, node_t *g);

node_function_t node_function(node_t *node);

// dc: a node whose function is the don't-care set, or NULL.
node_t *node_simplify(node_t *node, node_t *dc, int mode);
// 1 when the simplified function has fewer literals and replaced the node's.
int node_simplify_replace(node_t *node, node_t *dc, int mode);
void node_distance1_merge(node_t *node);

// Fills the node's cached complement R (internal and unassigned nodes only).
void node_complement(node_t *node);
int node_num_literal(node_t *node);
int node_num_cube(node_t *node);
// 2 * nin counts, the caller's: 2i cubes with fanin i positive, 2i + 1
// complemented. NULL for primary inputs and outputs.
int *node_literal_count(node_t *node);
input_phase_t node_input_phase(node_t *node, node_t *fanin);
