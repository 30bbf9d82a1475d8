// The BDD port: handles of BDD functions over managers of variables, the
// operations on them with operand phases, and the cube and node generators.
// Every function result is a new handle that the caller releases with
// bdd_free; operands are never consumed. Misuse is fatal: the library's
// error report ("BDD library: error: %s\n" on standard error, status 1) or a
// fatal internal error from the source "bddport".
//
// Managers share one library instance and may be open at the same time; each
// owns its variables, numbered from 0 (ids), with levels counted within the
// manager. Complement marks are kept by the port: of a function and its
// complement, the member that is 1 on the all-ones assignment is the regular
// one, and both report the regular one's node.
#pragma once

#include "foundation/array.h"
#include "foundation/st.h"
#include "foundation/var_set.h"

#include <cstdio>
#include <vector>

struct bdd_manager;
// A node identity: never dereferenced, its low three bits clear.
struct bdd_node;
// Settings of the manager-level calls that this port ignores.
struct bdd_mgr_init;

struct bdd_t {
    int free; // 1 once released
    int node; // library node of the function
    bdd_manager *mgr;
    int complement_node;  // library node of the complement once needed, else -1
    bdd_t *next_released; // queue of released handles before their reuse
};

// The hook record of a manager: zero at the start; the first word belongs to
// the network layer.
struct bdd_hooks {
    void *network;
    void *reserved[2];
};

// Statistics of the callers; the port fills the manager and the two node
// counts (nodes of the whole library table in use) and leaves the rest.
struct bdd_stats {
    bdd_manager *manager;
    struct {
        long hits, misses, collisions, inserts;
    } cache;
    struct {
        long total, used, unused, peak, gcs;
    } nodes;
    struct {
        long allocated, peak;
    } memory;
};

// Manager and variables.
bdd_manager *bdd_start(int nvariables);
bdd_manager *bdd_start_with_params(int nvariables, bdd_mgr_init *settings);
void bdd_end(bdd_manager *mgr);
void bdd_set_mgr_init_dflts(bdd_mgr_init *settings);
void bdd_set_gc_mode(bdd_manager *mgr, int mode);
void bdd_register_daemon(bdd_manager *mgr, void (*callback)(void));
bdd_t *bdd_create_variable(bdd_manager *mgr);
bdd_t *bdd_create_variable_after(bdd_manager *mgr, int id);
bdd_t *bdd_get_variable(bdd_manager *mgr, int id);
int bdd_num_vars(bdd_manager *mgr);
int bdd_get_id_from_level(bdd_manager *mgr, long level);
// A constant's level is the number of variables (below every variable).
long bdd_top_var_level(bdd_manager *mgr, bdd_t *f);
bdd_hooks *bdd_get_hooks(bdd_manager *mgr);
// 0 and 1 pick one of two reordering methods for automatic reordering, 2
// turns it off.
void bdd_dynamic_reordering(bdd_manager *mgr, int type);
void bdd_reorder(bdd_manager *mgr);
void bdd_get_stats(bdd_manager *mgr, bdd_stats *stats);
void bdd_print_stats(bdd_manager *mgr, FILE *stream);

// Handles.
bdd_t *bdd_construct_bdd_t(bdd_manager *mgr, bdd_node *node);
bdd_t *bdd_dup(bdd_t *f);
void bdd_free(bdd_t *f);
bdd_manager *bdd_get_manager(bdd_t *f);
// The regular member's node; *is_complemented is 1 when f is its complement.
bdd_node *bdd_get_node(bdd_t *f, int *is_complemented);
int bdd_equal(bdd_t *f, bdd_t *g);
int bdd_is_tautology(bdd_t *f, int phase);
// -2 for a constant.
int bdd_top_var_id(bdd_t *f);
// Nodes of f counted up to complement, the constant included.
int bdd_size(bdd_t *f);
void bdd_print(bdd_t *f);

// Functions. A phase of 1 takes an operand as it is, any other value its
// complement.
bdd_t *bdd_one(bdd_manager *mgr);
bdd_t *bdd_zero(bdd_manager *mgr);
bdd_t *bdd_not(bdd_t *f);
bdd_t *bdd_and(bdd_t *f, bdd_t *g, int f_phase, int g_phase);
bdd_t *bdd_or(bdd_t *f, bdd_t *g, int f_phase, int g_phase);
bdd_t *bdd_ite(bdd_t *f, bdd_t *g, bdd_t *h, int f_phase, int g_phase, int h_phase);
bdd_t *bdd_xor(bdd_t *f, bdd_t *g);
bdd_t *bdd_xnor(bdd_t *f, bdd_t *g);
// The branches of f's top node; a constant is its own branch.
bdd_t *bdd_then(bdd_t *f);
bdd_t *bdd_else(bdd_t *f);
bdd_t *bdd_top_var(bdd_t *f);
bdd_t *bdd_cofactor(bdd_t *f, bdd_t *g);
bdd_t *bdd_compose(bdd_t *f, bdd_t *v, bdd_t *g);
bdd_t *bdd_minimize(bdd_t *f, bdd_t *c);
bdd_t *bdd_minimize_with_params(bdd_t *f, bdd_t *c, const void *settings);
bdd_t *bdd_between(bdd_t *f_min, bdd_t *f_max);
// The arrays hold variable functions (bdd_t *).
bdd_t *bdd_smooth(bdd_t *f, array_t *variables);
bdd_t *bdd_consensus(bdd_t *f, array_t *variables);
bdd_t *bdd_and_smooth(bdd_t *f, bdd_t *g, array_t *variables);
// For every assignment of the other variables under which f can be 1, only
// the smallest satisfying assignment of the listed ones (earlier in the
// order more significant, 0 before 1).
bdd_t *bdd_cproject(bdd_t *f, array_t *variables);
bdd_t *bdd_substitute(bdd_t *f, array_t *old_variables, array_t *new_variables);
bdd_t *bdd_intersects(bdd_t *f, bdd_t *g);

// Queries.
int bdd_leq(bdd_t *f, bdd_t *g, int f_phase, int g_phase);
double bdd_count_onset(bdd_t *f, array_t *variables);
var_set_t *bdd_get_support(bdd_t *f);
array_t *bdd_get_varids(array_t *variables);

// Generators: while status is 1 the generator holds an item.
enum { BDD_EMPTY = 0, BDD_NONEMPTY = 1 };
enum { BDD_CUBE_GEN = 0, BDD_NODE_GEN = 1 };

struct bdd_gen_frame;

struct bdd_gen {
    bdd_manager *manager;
    int status;
    int kind;
    array_t *cube;     // cube generator: per variable id 0, 1 or 2 (free)
    st_table *visited; // node generator: nodes handed out
    int stack_top;
    bdd_gen_frame *stack;
    bdd_node *node;            // node generator: the node last handed out
    int root, complement_root; // walked function (and its complement), referenced
    int stack_size;
};

// The cube array belongs to the generator and changes in place.
bdd_gen *bdd_first_cube(bdd_t *f, array_t **cube);
int bdd_next_cube(bdd_gen *gen, array_t **cube);
// Every node of f once, children first, the constant included.
bdd_gen *bdd_first_node(bdd_t *f, bdd_node **node);
int bdd_next_node(bdd_gen *gen, bdd_node **node);
int bdd_gen_free(bdd_gen *gen);
// Every function reached from f once, children first (a function's
// then-branch before its else-branch), the constant 0 left out; f is the
// last, and there is none when f is the constant 0. Per function its top
// variable id (-1 for the constant 1) and the numbers of its branches (-1
// for the constant 0); `one` is the constant 1's number, -1 when unreached.
struct bdd_function_list {
    std::vector<int> var, then_of, else_of;
    int one = -1;
};
void bdd_number_functions(bdd_t *f, bdd_function_list *list);
// The children of a node identity with its complement mark (bit 0) carried
// onto them, as identities with their own marks.
void bdd_get_branches(bdd_node *node, bdd_node **then_branch, bdd_node **else_branch);
