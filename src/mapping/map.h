// The mapping record of a node (MAP), its node daemons, and the re-pointing
// of gate bindings after a network copy.
#pragma once

#include "foundation/st.h"
#include "mapping/delay.h"
#include "network/network.h"

struct lib_gate_t;
struct prim_node_t;
struct fanin_fanout_t;
struct bin_t;
struct library_t;
struct array_t;

// The mapper's knobs, read by every stage of a run. A plain record copied by
// value; the library and the fanout algorithm array belong to the package.
struct map_options_t {
    int new_mode;              // 1: the bin-delay mapper; 0: the tree mapper
    double new_mode_value;     // argument of -n
    double old_mode_value;     // tree mapper: 0.0 area, 1.0 delay, 2.0 threshold
    int inverter_opt;          // inverter handling at multiple-fanout points
    int allow_internal_fanout; // -1 until resolved after the scan
    int print_stats;
    int verbose;
    int raw_map; // premapping only makes inverters explicit
    double threshold;
    library_t *library;
    int fanout_optimize;
    int area_recover;
    array_t *fanout_algs; // of fanout_alg_t, the shell's array
    int remove_inverters;
    int no_warning;
    int ignore_pipo_data;
    int network_type;
    int load_estimation;
    int polarity_delay;
    int cost_function; // bin-delay mapper: 0 max(rise, fall), 1 their average
    int n_iterations;
    int fanout_iterate;
    int opt_single_fanout;
    int fanout_log_on;
    int inverter_source_mode;
    int fanout_limit;
    int load_limit;
    int load_penalty;
    int resize_gates;
};

// Fills the record from its defaults and the command line; 0 on success, 1
// with the reason in the error buffer. The arguments are handed back as given.
int map_parse_options(map_options_t *options, int *argc, char ***argv);
void map_print_usage(const char *name);
// Gives the new network the latches, clocks and STG of the old one.
void map_copy_latches(network_t *old_network, network_t *new_network);
// The package start: commands, node daemons, the gate-type table.
void map_init();
// The mapping record's daemons and the network copy's re-pointing hook, hung
// once: by map_init, or by the first record made before the package started.
void map_register_daemons();

// Owned by its node; copied, invalidated and released by the daemons below
// once the package has registered them.
struct map_node_t {
    lib_gate_t *gate;        // chosen or bound gate, NULL for none
    prim_node_t *match_node; // pattern node bound while matching
    node_t *built_node;      // the node standing for this one in a built network
    int ninputs;
    node_t **save_binding;     // nodes bound to the gate's input pins, owned array
    delay_time_t *pin_arrival; // per input, owned
    double area;
    delay_time_t arrival;
    double load;
    int critical;
    int inv_available;
    delay_time_t inv_arrival;
    delay_time_t required;
    st_table *gate_link; // the node's gate links, owned with keys and data
    st_generator *gate_link_gen;
    node_t *fanout_twin;
    void *fanout_tree;
    void *fanout_tree_source;
    fanin_fanout_t *pin_info; // owned
};

#define MAP(node) (node_slots_of(node)->map)
#define BIN(node) ((bin_t *)node_slots_of(node)->bin)

void map_alloc(node_t *node);
// The release, invalidation and copy daemons.
void map_free(node_t *node);
void map_invalidate(node_t *node);
void map_dup(node_t *old_node, node_t *new_node);
void map_alloc_network(network_t *network);
// After network_dup: every binding of the copy names the copied nodes.
void map_network_dup(network_t *network);

// The gate-type table: model name -> latch_type_t, kept from the first
// library read until map_clear_gate_types. A name keeps its first type.
void map_record_gate_type(const char *name, int type);
void map_clear_gate_types();
// The type recorded for the network's name, UNKNOWN when none is.
int network_gate_type(network_t *network);
// 1 when every internal node is a constant, an inverter or a 1- or 2-input
// NAND (nand_flag 1; NOR for 0) of complemented fanins, each fanin once;
// else 0 with the offending node named in the error buffer.
int map_check_nand_nor(network_t *network, int nand_flag);

// A new network of copies of the nodes; fanins outside the array become one
// primary input each (named like the fanin), and every node without fanout
// drives a new primary output.
network_t *map_network_of_node(node_t *node);
network_t *map_network_of_nodes(array_t *nodes);
// The network mapped onto the library with the default options, the given
// cost mode, inverter option and internal-fanout limit, remove_inverters and
// no_warning set: a new network, or NULL with the reason in the error buffer.
network_t *map_with_defaults(network_t *network, library_t *library, double mode, int inverter_opt,
                             int allow_internal_fanout);

// ---- Around the tree mapper ----

// The node driving the output in the mapped sense: the first bound input
// when the output carries a choice and feeds no latch, else its fanin.
node_t *map_po_get_fanin(node_t *po);
// The first primary output that feeds a latch, or NULL.
node_t *map_get_latch_input(network_t *network);
// Quick decomposition, 2-input gates of the library's form, explicit
// inverters.
void map_premap(network_t *network, library_t *library);
// One node per constant value: later constants hand their fanouts to the
// first and go.
void map_merge_constants(network_t *network);
// Binds the subject graph to the library's base gates, traces it and gives
// every node its starting cost: 1, or 0 with the reason in the error buffer.
// Critical nodes are judged against the threshold of the run's options.
int tree_map_check_library(network_t *network, library_t *library);
// The best cover of every node under the options' cost mode, recorded in
// the mapping records: 1, or 0 with the reason in the error buffer.
int tree_map_network(network_t *network, library_t *library, map_options_t options);
int do_tree_match(network_t *network, library_t *library, map_options_t options);
struct prim_t;
// 1 when the match's pattern fits the kind of its root node.
int map_check_match_type(prim_t *match, int verbosity);
// The network of gate instances that the recorded cover describes.
network_t *map_cover_to_network(network_t *network);
// Every node's equation in depth-first order, on the shell's output.
void map_print_network(network_t *network);

// ---- The delay data of one mapping run ----

// Defaults of the run from the network, else from the default inverter of
// the current library, with a warning for each default that the network
// did not give (the network then carries it). The options are kept for the
// run.
void map_delay_setup(network_t *network, map_options_t *options);
void map_delay_set_network(network_t *network);
// Used once arrivals are known, when the network gave no required time.
void map_set_default_required(delay_time_t required);
// A terminal's own value when it has one, else the run's default.
delay_time_t map_pi_arrival(node_t *node);
delay_time_t map_pi_drive(node_t *node);
double map_pi_load_limit(node_t *node);
delay_time_t map_po_required(node_t *node);
double map_po_load(node_t *node);
int map_pin_phase(delay_pin_t *pin);
// The run's network's wire load for n fanouts.
double map_wire_load(int n);
// The load of n >= 1 fanouts, from the run's table up to 19.
double map_estimated_load(int n);
double map_load_estimate(int n);
// The output arrival of a gate whose pins have the given records and
// arrivals, driving the load.
delay_time_t map_compute_arrival(int n, delay_time_t **arrivals, delay_pin_t **pins, double load);
// The required times at the pins for an output required at `required`.
void map_compute_pin_required(int n, delay_pin_t **pins, delay_time_t required, double load,
                              delay_time_t *pin_required);

// ---- The mapping flows ----

// A network's mapping state.
enum { MAP_UNMAPPED = 0, MAP_ANNOTATED = 1, MAP_MAPPED = 2, MAP_NO_NETWORK = 4 };
int map_get_network_type(network_t *network);
void map_reset_network_type(network_t *network, map_options_t *options);
// The whole flow: a new mapped network (the given one stays the caller's,
// left annotated), or NULL with the reason in the error buffer (none for a
// missing network).
network_t *map_interface(network_t *network, map_options_t *options);
// The partial flows: the mapped network of an annotated one; tree mapping
// and fanout optimization in place, giving the same network or NULL.
network_t *build_annotated_network(network_t *network, map_options_t *options);
network_t *tree_map_interface(network_t *network, map_options_t *options);
network_t *fanout_opt_interface(network_t *network, map_options_t *options);
// 1 when the options' library can map the network, else 0 with the reason
// in the error buffer. Latches of unknown type take the library's first
// latch type.
int map_check_library(network_t *network, map_options_t *options);
// Premaps in place into the library's two-input form: the network, or NULL.
network_t *map_premap_interface(network_t *network, map_options_t *options);
network_t *map_build_network(network_t *network, map_options_t *options);
// Drops the choices of nodes that no primary output reaches through
// bindings.
void map_drop_unreached_gates(network_t *network);
// Loads, arrivals and the statistics after a step, when print_stats is on.
void map_step_report(network_t *network, map_options_t *options);
void map_final_report(network_t *network);
void map_print_network_stats(network_t *network);
void map_print_node_state(node_t *node);
