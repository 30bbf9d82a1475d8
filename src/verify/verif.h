// Sequential verification machinery: the options of a reachability or
// equivalence run with its pluggable range method, the range data and output
// information shared by every method, the network preparation that builds
// the product machine and says in nodes what a method needs, the variable
// order of the run's BDDs, and the product method (a partitioned transition
// relation with early quantification).
//
// Order of use: fill the options (method code and functions), initialise the
// output information and point output_info at it, prepare the network
// (extract_network_info or compute_product_network), init, any number of
// image / reverse_image / check calls, free, then verif_output_info_free.
// Operands are never consumed; every BDD result is a new handle.
#pragma once

#include "bdd/bdd.h"
#include "foundation/array.h"
#include "foundation/st.h"
#include "foundation/var_set.h"
#include "network/network.h"

struct verif_options_t;
struct range_data_t;
struct verif_output_info_t;

// Method codes.
enum { VERIF_CONSISTENCY = 0, VERIF_ORDER_ONLY = 1, VERIF_PRODUCT = 2 };

typedef range_data_t *(*verif_init_t)(network_t *network, verif_options_t *options);
typedef bdd_t *(*verif_image_t)(bdd_t *states, range_data_t *data, verif_options_t *options);
typedef void (*verif_free_t)(range_data_t *data, verif_options_t *options);
// 1 when every state satisfies the comparison outputs; otherwise the failure
// report, the failing output's index through index (when not NULL), and 0.
typedef int (*verif_check_t)(bdd_t *states, range_data_t *data, int *index,
                             verif_options_t *options);
typedef void (*verif_sizes_t)(range_data_t *data, int *transition, int *outputs);

// The six operations of a range method, as they stand in the options.
struct verif_range_method {
    verif_init_t init;
    verif_image_t image;
    verif_image_t reverse_image; // over present-state and true-input variables
    verif_free_t free;
    verif_check_t check;
    verif_sizes_t sizes;
};

struct verif_options_t {
    int no_dc_network; // 0 (outside verification): the range run builds the unreachable-state
                       // network
    verif_output_info_t *output_info; // the caller's
    int is_verification;              // 1 equivalence checking, 0 plain reachability
    int depth_bound;                  // image steps of a reachability run
    int range_method;                 // method code
    verif_init_t init;
    verif_image_t image;
    verif_image_t reverse_image;
    verif_free_t free;
    verif_check_t check;
    verif_sizes_t sizes;
    int verbosity;       // >0 step reports, >1 ordering cost, >2 sizes and traces, >3 set dump
    char *sim_file_name; // vectors of an error trace; NULL: standard output
    int ordering_depth;  // exact depth of the latch-order search; negative: greedy
    int use_manual_order;
    network_t *order_network; // its input order is the manual variable order
    int last_time;            // CPU milliseconds at the last step report
    int total_time;           // milliseconds over all step reports
};

struct range_data_t {
    bdd_t *reached; // the states reached so far
    int method;     // 2 product, 0 consistency
    bdd_manager *manager;
    bdd_t *equiv_fn;      // consistency method in verification: the equivalence output
    bdd_t *init_state_fn; // over the present-state variables
    array_t *count_vars;  // = ps_vars: the variables states are counted over
    bdd_t *transition_fn; // consistency method: the transition relation
    array_t *pi_vars;     // variables of all_pis (true and present-state inputs)
    array_t *ps_vars;     // present-state variables, in increasing index
    array_t *ns_vars;     // entry i: the partner of ps_vars entry i
    array_t *output_fns;  // product method in verification: per compared output pair
    array_t *partitions;  // product method: per latch, next-state input == next-state function
};

// What the preparation extracts from the network and adds to it. The caller
// sets is_product and single_output after verif_output_info_init.
struct verif_output_info_t {
    int is_product;    // the network is a product of two machines
    int single_output; // 1: one output "equiv:output"; 0: one output per compared pair
    node_t *consistency_node;
    node_t *equiv_node;
    node_t *init_node;       // output of the initial-state set; NULL for a badly initialised latch
    array_t *next_state_pis; // per latch in latch order
    array_t *all_pis;        // every input before the next-state inputs, in input order
    array_t *real_pis;       // inputs that are not latch outputs
    st_table *pi_ordering;   // every input (next-state included) -> BDD variable index
    array_t *latch_inputs;   // in the chosen latch order
    node_t *machine_consistency[2];
    array_t *compare_nodes;   // product network: one per compared pair
    st_table *name_table;     // product network: output name -> machine 0 or 1
    array_t *partition_nodes; // product method: per latch
    // Product network: node -> the machine (0 or 1) it belongs to, for every
    // node of either machine; the shared inputs and the nodes the preparation
    // makes are in neither. Callers tell the machines apart by this table,
    // never by names.
    st_table *node_machine;
};

// Method records and codes.
extern const verif_range_method product_range_method;
// Stores the code and the method's six operations in the options.
void verif_set_range_method(verif_options_t *options, int code, const verif_range_method *method);
// A code other than 0, 1 and 2 is fatal ("unregistered range computation
// method" from the given source).
void verif_check_range_method(int code, const char *source);

void verif_output_info_init(verif_output_info_t *info);
// Frees the arrays and tables of the record, not the nodes nor the record.
void verif_output_info_free(verif_output_info_t *info);
// Adds the CPU time since the last report to the total and prints both on
// the shell's output stream, then the text (when not NULL).
void verif_report_step(verif_options_t *options, const char *text);

// ---------------------------------------------------------------------------
// Network preparation (network_info.cpp). Every name it makes that another
// node already holds is extended by ":0" until it is free.

void extract_network_info(network_t *network, verif_options_t *options);
// network2 becomes the product machine of network1 (machine 0, which keeps
// its names) and itself (machine 1, renamed with ":0"); then
// extract_network_info on it. network1 keeps its nodes; internal ones may be
// renamed.
void compute_product_network(network_t *network1, network_t *network2, verif_options_t *options);
void copy_into_product(network_t *network1, network_t *network2, verif_output_info_t *info);
// The primary output "initial_state", or NULL (with a message) when a latch
// has an initial value other than 0, 1 and 2.
node_t *build_initial_state(network_t *network);
array_t *create_next_state_inputs(network_t *network, array_t *latch_inputs);
// The AND of the equalities of the pairs (nodes1[i], nodes2[i]), added to
// the network; the per-pair nodes are appended to the array when one is given.
node_t *build_consistency_node(network_t *network, array_t *nodes1, array_t *nodes2,
                               const char *name, array_t *pair_nodes);
void build_product_consistency(network_t *network, verif_output_info_t *info, const char *name);
// copies: network1 output -> its copy in network2; outputs: network2's own
// outputs paired with them, in the same order.
void build_equiv_outputs(network_t *network2, array_t *copies, array_t *outputs,
                         verif_output_info_t *info);

// ---------------------------------------------------------------------------
// Variable order (verif_order.cpp)

// For each node, the set of the network's inputs (numbered in input order)
// in its transitive fanin.
array_t *verif_compute_supports(network_t *network, array_t *nodes);
array_t *verif_order_variables(network_t *network, array_t *latch_inputs, verif_options_t *options);
// The inputs reached depth-first from the roots, in the order reached; NULL
// for no roots.
array_t *verif_dfs_order(array_t *roots, int root_order);
st_table *verif_order_pis(network_t *network, array_t *latch_inputs, array_t *next_state_pis);
// The BDD stored at each node (NULL entries skipped), or its variable, then
// stored at the node; the node keeps it.
array_t *verif_node_vars(bdd_manager *manager, array_t *nodes, st_table *pi_ordering);
void verif_print_pi_ordering(st_table *pi_ordering);
void order_manual(st_table *pi_ordering, verif_options_t *options);

// ---------------------------------------------------------------------------
// The product method (product.cpp)

range_data_t *product_init(network_t *network, verif_options_t *options);
bdd_t *product_image(bdd_t *states, range_data_t *data, verif_options_t *options);
bdd_t *product_reverse_image(bdd_t *states, range_data_t *data, verif_options_t *options);
void product_free(range_data_t *data, verif_options_t *options);
int product_check(bdd_t *states, range_data_t *data, int *index, verif_options_t *options);
void product_sizes(range_data_t *data, int *transition, int *outputs);
// The quantification over every variable not kept of the AND of the
// conjuncts, each cofactored by the care set.
bdd_t *product_smooth_schedule(array_t *conjuncts, bdd_t *care, array_t *kept,
                               verif_options_t *options);
// Present-state input -> its next-state input.
st_table *pair_state_inputs(array_t *all_pis, array_t *next_state_pis, array_t *latch_inputs,
                            network_t *network);
array_t *present_state_vars(bdd_manager *manager, st_table *pi_ordering, st_table *pairing);
array_t *next_state_vars(bdd_manager *manager, st_table *pi_ordering, st_table *pairing);

// ---------------------------------------------------------------------------
// The consistency method (consistency.cpp): the transition relation as one
// BDD; in verification the single output "equiv:output".

extern const verif_range_method consistency_range_method;
range_data_t *consistency_init(network_t *network, verif_options_t *options);
bdd_t *consistency_image(bdd_t *states, range_data_t *data, verif_options_t *options);
bdd_t *consistency_reverse_image(bdd_t *states, range_data_t *data, verif_options_t *options);
void consistency_free(range_data_t *data, verif_options_t *options);
int consistency_check(bdd_t *states, range_data_t *data, int *index, verif_options_t *options);
void consistency_sizes(range_data_t *data, int *transition, int *outputs);

// ---------------------------------------------------------------------------
// The driver (verif_driver.cpp). Nothing in the program calls these two.

// 0 when the machines have the same sequential behaviour from their initial
// states, 1 when they differ or cannot be compared (with the messages on
// the shell's error stream). network2 becomes the product machine in place.
int seq_verify_networks(network_t *network1, network_t *network2, verif_options_t *options);
// The reachable states of one network: NULL for a badly initialised latch;
// else the network, or with no_dc_network 0 a new network whose output "foo"
// is 1 exactly on the unreachable states.
network_t *seq_compute_range(network_t *network, verif_options_t *options);
// The reachability iteration; 1 when a check failed. The range data built by
// the method's init goes to the caller, who frees it with the method's free.
int seq_range_loop(network_t **network, range_data_t **data, verif_options_t *options);
// The input vectors from the initial states to a differing output, printed
// and written to sim_file_name (standard output without one).
void seq_verify_error_trace(range_data_t *data, verif_options_t *options);
// One minterm of the non-empty set over the present-state and true-input
// variables, split into its state and its input vector.
void seq_trace_minterm(bdd_t *from, range_data_t *data, bdd_t **state, bdd_t **input,
                       verif_options_t *options);
void seq_save_simulation_vectors(array_t *vectors, range_data_t *data, verif_options_t *options);
void seq_print_node_array(array_t *nodes);

// The failure report of a check: a minterm of states outside fn, with the
// variable names.
void seq_report_failure(bdd_t *states, bdd_t *fn, st_table *pi_ordering);
