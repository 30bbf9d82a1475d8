// Node simplification with don't cares: the order in which nodes are
// visited, sorting of node arrays by cubes and by literals, the level table,
// the mapping of an external don't-care network onto the network's own
// inputs, the package settings, the local don't-care sets built from the
// network's structure, the simplification of one node with its acceptance
// rules and don't-care filters, the global don't cares of full_simplify
// computed with BDDs, and the three commands.
//
// Every don't-care set is a new node in no network over other nodes of the
// network, owned by the caller.
#pragma once

#include "bdd/bdd.h"
#include "foundation/array.h"
#include "foundation/sparse.h"
#include "foundation/st.h"
#include "foundation/var_set.h"
#include "network/network.h"

// Every node but the primary outputs, by level ascending; on equal levels
// the node later in the fanouts-first order comes first.
array_t *simp_order_nodes(network_t *network);
// For array_sort over node pointers: by cube count, ascending.
int simp_compare_cubes(const void *a, const void *b);
// By factored literal count, descending; the array itself, reordered.
array_t *simp_sort_by_literals(array_t *nodes);

// Node -> level: no entry for a primary input (level 0); every other node,
// primary outputs too, 1 + the largest level of its fanins.
st_table *simp_node_levels(network_t *network);

// Each node of the network's don't-care network gets the care-side node
// that stands for it (nothing without a don't-care network).
void simp_dc_network_map(network_t *network);
// The mapped don't care of a primary output (the table of
// network_dc_table), constant 0 when there is none; a new node.
node_t *simp_dc_function(node_t *node, st_table *table);
void simp_dc_network_unmap(network_t *network);
// What a mapped don't-care node stands for; none when it stands for
// nothing.
node_t *simp_dc_mapped(node_t *dc_node);

// ---- Package settings (reset by each command) ----

extern int simp_trace;
extern int simp_debug;
extern int simp_verbose;
extern int simp_fanin_level;  // fanin depth of the fanin don't-care type
extern int simp_fanout_level; // fanout depth

// Methods: the node_simplify mode is the method + 1.
enum {
    SIM_METHOD_SIMPCOMP = 0,
    SIM_METHOD_CALDER = 1,
    SIM_METHOD_EXACT = 2,
    SIM_METHOD_EXACT_LITS = 3,
    SIM_METHOD_DCSIMP = 4,
    SIM_METHOD_NOCOMP = 5,
    SIM_METHOD_SNOCOMP = 6,
    SIM_METHOD_UNKNOWN = 7
};
enum {
    SIM_ACCEPT_FCT_LITS = 0,
    SIM_ACCEPT_CUBES = 1,
    SIM_ACCEPT_SOP_LITS = 2,
    SIM_ACCEPT_ALWAYS = 3,
    SIM_ACCEPT_UNKNOWN = 4
};
enum {
    SIM_DCTYPE_NONE = 0,
    SIM_DCTYPE_FANIN = 1,
    SIM_DCTYPE_FANOUT = 2,
    SIM_DCTYPE_INOUT = 3,
    SIM_DCTYPE_ALL = 4,
    SIM_DCTYPE_SUB_FANIN = 5,
    SIM_DCTYPE_LEVEL = 6,
    SIM_DCTYPE_UNKNOWN = 7
};
enum {
    SIM_FILTER_NONE = 0,
    SIM_FILTER_EXACT = 1,
    SIM_FILTER_DISJ_SUPPORT = 2,
    SIM_FILTER_SIZE = 3,
    SIM_FILTER_FDIST = 4,
    SIM_FILTER_SDIST = 5,
    SIM_FILTER_LEVEL = 6,
    SIM_FILTER_ALL = 7
};

// What was last applied to a node, kept in its simplify slot.
struct simp_node_info_t {
    int method;
    int accept;
    int dctype;
};

// ---- Local don't-care sets ----

node_t *simp_sdc(node_t *node);
node_t *simp_dc_fanin(node_t *node, int fanin_level, int fanout_level);
node_t *simp_dc_fanout(node_t *node);
node_t *simp_dc_support(node_t *node);
node_t *simp_dc_level(node_t *node, st_table *levels);
node_t *simp_dc_reconvergent(node_t *node);
// Nodes all of whose fanins lie within the node's fanins (or in earlier
// candidates), in the order of the fanins' fanout cones.
array_t *simp_support_candidates(node_t *node);
// The don't-care set of the type for the node (levels for type 6).
node_t *simp_dc_of_type(node_t *node, int dctype, st_table *levels);

// ---- One node ----

void simp_node(node_t *node, int method, int dctype, int accept, int filter, st_table *levels);
void simp_node_with_dc(node_t *node, int method, int dctype, int accept, int filter,
                       st_table *levels, bdd_manager *manager, st_table *leaves);
// Takes the candidate's function or frees it.
void simp_accept(node_t *node, node_t *candidate, int accept);
void simp_set_node_info(node_t *node, int method, int accept, int dctype);
// node_simplify in the method's mode (fatal outside the seven methods).
node_t *simp_minimize(node_t *node, node_t *dc, int method);
// simp_accept, except that a candidate reading a node of the node's
// transitive fanout (which would close a cycle) is refused.
void simp_accept_safely(node_t *node, node_t *candidate, int accept);
// The four daemons of the simplify slot.
void simp_register_daemons();

// ---- Don't-care filters (every don't-care node given is consumed) ----

node_t *simp_dc_filter(node_t *node, node_t *dc, int filter);
node_t *simp_dc_limit_outside(node_t *dc, node_t *node, int k);
node_t *simp_dc_restrict_to_set(node_t *dc, st_table *set, int k, node_t *extra);
// While one lives, simp_dc_restrict_to_set finds the fanins of its extra
// node in a table made once: for a caller that passes one node, unchanged,
// with many sets. One at a time.
class simp_extra_index {
  public:
    explicit simp_extra_index(node_t *extra);
    ~simp_extra_index();
    simp_extra_index(const simp_extra_index &) = delete;
    simp_extra_index &operator=(const simp_extra_index &) = delete;

  private:
    struct table;
    table *pinned;
};
void simp_dc_normalize(node_t *dc);
sm_matrix *simp_sm_build(node_t *node, node_t *dc);
node_t *simp_sm_to_node(sm_matrix *matrix);
void simp_sm_print(sm_matrix *matrix);
void simp_sm_free(sm_matrix *matrix);
// The filter steps on a matrix of simp_sm_build; each deletes d rows only.
void simp_sm_filter_exact(sm_matrix *matrix);
void simp_sm_filter_disjoint_support(sm_matrix *matrix);
void simp_sm_filter_size(sm_matrix *matrix);
void simp_sm_filter_fanin_distance(sm_matrix *matrix, int k);
void simp_sm_filter_cube_distance(sm_matrix *matrix, int k);

// ---- Global don't cares of full_simplify ----

struct simp_odc_pair_t {
    node_t *odc; // over f's fanins: f does not depend on the fanin
    node_t *obs; // its complement
};

struct simp_work_t {
    node_t *dc_node;    // a primary output's external don't care over the inputs
    array_t *odc_pairs; // of simp_odc_pair_t *, one per fanin
    bdd_t *odc;
    var_set_t *support;
};

struct simp_order_t {
    int position;
    int level;
    int usage;
};

#define SIMP_WORK(node) ((simp_work_t *)node_slots_of(node)->work_slot)
#define SIMP_ORDER(node) ((simp_order_t *)node_slots_of(node)->work_slot)

void simp_work_alloc(node_t *node);
void simp_work_free(node_t *node);
void simp_order_alloc(node_t *node);
void simp_order_free(node_t *node);
void simp_order_levels(network_t *network);
int simp_order_usage(node_t *node);
int simp_order_compare(const void *a, const void *b);

// What the latest full_simplify run measured, for benchmarks.
struct simp_full_stats_t {
    long bdd_nodes;     // BDD nodes in use after the build (or when it gave up)
    int largest_output; // largest output BDD
    int outgrown;       // 1 when the build gave up, 2 when the don't-care phase did
    double build_seconds, dc_seconds;
};
extern simp_full_stats_t simp_full_stats;

// 0 when the BDDs outgrew their limit, in the build or in the don't-care
// phase (nothing changed, messages written).
int simp_full_simplify(network_t *network, int ordering, int method, int dctype, int filter,
                       st_table *levels);
void simp_node_to_bdd_bounded(node_t *node, bdd_manager *manager, st_table *leaves);
// The two don't-care phases: 0 when an observability BDD outgrew the node
// limit and the phase stopped (the nodes it changed are the caller's to put
// back), else 1.
int simp_odc_external(network_t *network, int accept, int method, int dctype, int filter,
                      st_table *levels, bdd_manager *manager, st_table *leaves);
int simp_odc_full(network_t *network, int accept, int method, int dctype, int filter,
                  st_table *levels, bdd_manager *manager, st_table *leaves);
simp_odc_pair_t *simp_odc_pair(node_t *f, node_t *x);
void simp_odc_pair_free(simp_odc_pair_t *pair);
node_t *simp_odc_compat(node_t *e, node_t *h, node_t *c, st_table *fanins_g, node_t *all_inputs,
                        st_table *fanins_f);
st_table *simp_node_cone_table(node_t *node, int fanin_depth, int fanout_depth);
bdd_t *simp_get_odc(node_t *node, bdd_manager *manager);
node_t *simp_full_dc(node_t *node, bdd_manager *manager, st_table *leaves, int filter,
                     st_table *levels);
node_t *simp_image(array_t *functions, array_t *variables, bdd_manager *manager, st_table *leaves);

// ---- Commands ----

// Trace and debug off, depths 1 and 0.
void simp_reset_settings();
// "nocomp", "snocomp" or "dcsimp" as a method, else -1.
int simp_method_code(const char *word);
int simp_parse_cone(const char *word, int *fanin_level, int *fanout_level);
int com_simplify(network_t **network, int argc, char **argv);
int com__simp(network_t **network, int argc, char **argv);
int com_full_simplify(network_t **network, int argc, char **argv);
void simp_init();
