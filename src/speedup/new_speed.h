// The network-level speed-up: the table of local transforms with its
// run-time copy, and the operations that switch, print and look up rows.
#pragma once

#include "foundation/array.h"
#include "foundation/st.h"
#include "mapping/delay.h"
#include "network/network.h"

#include <cstdint>

struct speed_param;
struct bdd_t;
struct nsp_transform_t;
struct buf_param_t;

// Terminals of cut-out networks: an input standing for fanin pin i of a
// node is named fanin#i, an output standing for input pin i of a fanout
// node fanout%i.
inline constexpr char NSP_INPUT_SEPARATOR = '#';
inline constexpr char NSP_OUTPUT_SEPARATOR = '%';

enum { NSP_TECH_INDEP = 0, NSP_MAPPED = 1, NSP_DUAL = 2 };

// Builds a transformed copy of the network (which stays as it is); NULL for
// a NULL network.
typedef network_t *(*nsp_apply_t)(network_t *network, nsp_transform_t *row, speed_param *sp);
// The figure by which a trial of the row is judged.
typedef delay_time_t (*nsp_delay_value_t)(node_t *node, speed_param *sp);

struct nsp_transform_t {
    const char *name;              // as typed to speedup_alg
    nsp_apply_t apply;             // NULL until the transform exists
    nsp_delay_value_t delay_value; // NULL likewise
    int region;                    // carried with the row
    int on;
    int kind; // NSP_TECH_INDEP, NSP_MAPPED or NSP_DUAL
};

// The run-time array (of nsp_transform_t *), built on the first call from
// the static table. With names, exactly the rows named (exact match) are on
// afterwards; n = 0 leaves it as it is.
array_t *nsp_transforms_get(int n, char **names);
void nsp_transforms_print(array_t *transforms);
// Frees the rows and the array and forgets it; *transforms becomes NULL.
void nsp_transforms_free(array_t **transforms);
// Row index of the parameter record's array, NULL outside it.
nsp_transform_t *nsp_transform_get(speed_param *sp, int index);
// Rows on of that kind; -1 for a kind outside 0..2.
int nsp_transforms_count_kind(speed_param *sp, int kind);
int nsp_transforms_count_on(speed_param *sp);

// ---- The transforms (each builds a new copy; NULL for NULL) ----

// The copy untouched: noalg.
network_t *nsp_apply_noalg(network_t *network, nsp_transform_t *row, speed_param *sp);
// The ending every transform shares: the copy re-mapped under the mapped
// model and traced; it is returned.
network_t *nsp_apply_finish(network_t *copy, speed_param *sp);
// The row's transform on the network; NULL too when the row has no transform.
network_t *nsp_apply_row(nsp_transform_t *row, network_t *network, speed_param *sp);
network_t *nsp_apply_divisor(network_t *network, nsp_transform_t *row, speed_param *sp);
network_t *nsp_apply_2c_kernel(network_t *network, nsp_transform_t *row, speed_param *sp);
network_t *nsp_apply_comp_div(network_t *network, nsp_transform_t *row, speed_param *sp);
network_t *nsp_apply_comp_2c(network_t *network, nsp_transform_t *row, speed_param *sp);
network_t *nsp_apply_and_or(network_t *network, nsp_transform_t *row, speed_param *sp);
network_t *nsp_apply_cofactor(network_t *network, nsp_transform_t *row, speed_param *sp);
network_t *nsp_apply_bypass(network_t *network, nsp_transform_t *row, speed_param *sp);
// Rows repower (repowering only) and fanout (every buffering transform),
// on a mapped copy; an unmapped one stays as it is.
network_t *nsp_apply_repower_fanout(network_t *network, nsp_transform_t *row, speed_param *sp);
network_t *nsp_apply_duplicate(network_t *network, nsp_transform_t *row, speed_param *sp);
network_t *nsp_apply_dualize(network_t *network, nsp_transform_t *row, speed_param *sp);
// The figures of the last trace by which the rows are judged.
delay_time_t nsp_get_arrival(node_t *node, speed_param *sp);
delay_time_t nsp_get_required(node_t *node, speed_param *sp);
// The dual row's figure: not built, fatal.
[[noreturn]] delay_time_t nsp_get_dual_delay(node_t *node, speed_param *sp);
// The duplicate row in place: the root's outputs, earliest required first,
// split between the root and a copy of it where that helps the inputs most.
void nsp_duplicate_root(network_t *network, speed_param *sp);
// The least time left at the inputs, less what their loads cost.
delay_time_t nsp_split_measure(network_t *network, int model);
// Collected outputs by required pair, earliest first.
int nsp_compare_required(const void *a, const void *b);

// ---- The network-level speed-up ----

// Speeds the network up in place; negative when it could do nothing.
int nsp_speed_up(network_t *network, speed_param *sp);
// Resizes the gates of a traced mapped network to the smallest that keep
// its worst slack: 1 when any changed.
int nsp_resize_network(network_t *network, int model);

// ---- Trial networks ----

// network_dup whose node copies keep their delay and mapping records but
// run no duplication daemons; NULL for NULL.
network_t *nsp_network_dup(network_t *network);
node_t *nsp_node_copy(node_t *node);
// Under the mapped model the network is replaced by its mapped form (the
// old one freed); when the mapper refuses, it stays and the reason is
// printed.
void nsp_map_if_needed(network_t **network, speed_param *sp);

// ---- Buffering for the transforms ----

// The transforms' buffering record, built with its gate table for the
// first network and model asked after a release, then kept.
buf_param_t *nsp_buffer_param_get(network_t *network, int model);
void nsp_buffer_param_free();

// ---- Names and nodes ----

// The terminal name: name, separator, pin (an owned string).
char *nsp_terminal_name(const char *name, char separator, int pin);
// The node named by the part before the last '#', else the last '%', else
// the whole name; the name is only read.
node_t *nsp_find_node(network_t *network, const char *name);
// The node of that name, or of the name the rename table (old name -> new
// name) leads to from it.
node_t *nsp_find_merged_node(network_t *network, st_table *renames, const char *name);
// base%index: the node named base and the index; a name without '%' is a
// failed assertion.
void nsp_split_output_name(network_t *network, const char *name, node_t **node, int *index);
// Every fanout of the node reads the replacement instead.
void nsp_replace_fanouts(node_t *node, node_t *replacement);
int nsp_node_drives_po(node_t *node);

// ---- Weights of the network-level speed-up ----

// One critical node's record (the weight table maps node -> record).
struct new_wght_t {
    network_t *indep_net;      // fanin region, for technology-independent rows
    network_t *dual_net;       // never built
    network_t *mapped_net;     // fanout region, for mapped rows
    network_t *result_net;     // the chosen row applied, once a trial needed it
    delay_time_t arrival;      // the node's, when the record was made
    delay_time_t slack;        // likewise
    int crit_pin;              // most critical input pin (fanout region only)
    double pin_load;           // the load at that pin (fanout region only)
    delay_time_t pin_required; // the required time there through the wire
    double load;               // the load the node drives
    double orig_area;          // area of indep_net
    double extra_area;         // duplicated area the fanin region brings
    array_t *delay_gain;       // of double, one per row
    double crit_slack;         // crit_slack when the record was made
    array_t *area_cost;        // of double, one per row
    int best;                  // chosen row, -1 for none
    int no_po_fanout;          // 1 when no fanout is a primary output
    double saving;             // the node's weight
};

// The gain and area of the record's chosen row: -10000.0 and 10000.0
// without one.
double nsp_best_gain(const new_wght_t *w);
double nsp_best_area(const new_wght_t *w);
// The record's network that rows of the kind work on.
network_t *nsp_kind_network(new_wght_t *w, int kind);

// Needs a current trace under the model and crit_slack set; fills the table
// with a record per critical non-output node and sets *saving to the
// guaranteed saving of the whole network (never below 0). May raise
// crit_slack for a second pass.
void new_wght_compute(network_t *network, speed_param *sp, st_table *wght_table, double *saving);
// The smallest margin by which an output's slack exceeds the worst (rise
// and fall apart): 1 with it in *gap, else 0 and *gap 0.
int new_wght_po_slack_gap(network_t *network, double *gap);
// Frees every record with its arrays and networks, then the table.
void nsp_wght_table_free(st_table *wght_table);

// ---- Choosing the nodes to transform ----

// Node costs and the cheapest-set sums; 64 bits, so that large area figures
// times large node counts cannot overflow.
typedef std::int64_t nsp_cost_t;

// What the selection keeps per node while it builds one output's function.
struct new_wght_vdata_t {
    int select;      // the node's own transform meets its target
    double target;   // improvement asked of the node; -10000.0 for none
    bdd_t *func;     // the node's selection function, or NULL
    int num_fi;      // fanins the requirement is passed to
    array_t *fanins; // of node_t *, the first num_fi valid
};

// The cheapest node set satisfying F: the then-branch of variable id v costs
// cost[v], the else-branch else_cost. ids maps a variable id to its node.
// NULL for F = 0, an empty array for F = 1; *total gets the set's cost.
array_t *new_wght_min_cost_set(bdd_t *f, st_table *ids, const nsp_cost_t *cost,
                               nsp_cost_t else_cost, nsp_cost_t *total);
// The nodes to transform at this level (a new array, possibly empty), or
// NULL after "ERROR: no solution found". saving > 0.
array_t *new_wght_select_nodes(network_t *network, speed_param *sp, st_table *wght_table,
                               double saving);
// Tries the set on a copy of the network: 0 when there is nothing to try, 1
// after a trial. Keeps the best set in *result, sets *accepted once a set
// passed and *worse when this one made the network slower.
int new_wght_evaluate(network_t *network, speed_param *sp, st_table *wght_table, double target,
                      array_t *set, nsp_cost_t cost, array_t **result, int *accepted, int *worse);
// The wire at the pin is critical: 0 when it has no required time.
int new_wght_edge_is_critical(node_t *node, int pin, int model, double crit_slack);

// ---- Preparing a selection ----

// *out gets a table of the selection's nodes; off the mapped model, nodes
// whose chosen row gains and saves area join the selection.
void nsp_add_area_nodes(speed_param *sp, array_t *selection, st_table *wght_table, st_table **out);
// The selection pruned of nodes another one covers, then in transform order.
void nsp_order_selection(speed_param *sp, st_table *wght_table, array_t **selection);

// ---- Local networks of a critical node ----

// The node's fanin region as a network with one output, the extra area its
// duplication costs in *extra_area; NULL unless the node is internal.
network_t *nsp_region_network(node_t *node, speed_param *sp, double *extra_area);
// The region's nodes, the node first; table gets node -> distance left.
array_t *nsp_region_nodes(node_t *node, speed_param *sp, st_table *table);
// The region (the node first) as a network: an input per outside fanin with
// its arrival and drive, one output with the node's load.
network_t *nsp_nodes_to_network(array_t *nodes, speed_param *sp);
delay_time_t nsp_node_drive(node_t *node, int model);
// The drive of the node's pin-0 record (a constant has none: zero).
delay_time_t nsp_pin0_drive(node_t *node, int model);
// The node alone with an input per fanin and an output per fanout pin,
// carrying the timing of its surroundings.
network_t *nsp_fanout_network(node_t *node, speed_param *sp);
double nsp_input_max_load(node_t *node, int pin, speed_param *sp);
// Not built yet: NULL after saying so.
network_t *nsp_dual_network(node_t *node, speed_param *sp);
void nsp_input_loads(network_t *a, network_t *b, st_table *table, speed_param *sp);

// ---- Regions cut out and put back ----

struct nsp_region_t {
    char *name;                 // the node's name
    node_t *node;               // the selected node
    network_t *network;         // the region, later transformed
    network_t *backup;          // the region as first made
    nsp_transform_t *transform; // the chosen row
    array_t *deltas;            // of double; NULL until filled
    delay_time_t old_value;     // the figure to beat
    int pi_index;               // mapped rows: the input judged
    speed_param *param;
    int no_po_fanout;
    st_table *input_corrections; // main-network input -> delay_time_t * (owned)
    st_table *name_map;          // terminal name (owned copy) -> main-network node
};

nsp_region_t *nsp_region_new(node_t *node, new_wght_t *w, speed_param *sp, nsp_transform_t *row);
void nsp_region_free(nsp_region_t *region);
// A string-keyed table whose keys (and, for a rename table, values) are the
// table's own copies; these free them with the table.
st_table *nsp_name_table_new();
void nsp_name_map_free(st_table *name_map);
void nsp_rename_table_free(st_table *renames);
// Replaces the node's region in the network by terminals; name_map (when
// given) gets each terminal's stand-in.
void nsp_region_cut(speed_param *sp, network_t *network, node_t *node, network_t *region,
                    st_table *selected, st_table *wght_table, st_table *name_map);
// Puts a region back; its root joins roots unless it merged into an equal
// node (renames gets old name -> new name).
void nsp_region_append(speed_param *sp, network_t *network, network_t *region, nsp_transform_t *row,
                       st_table *renames, array_t *roots);
// Another node computing the same function of the same fanins, or NULL.
node_t *nsp_find_equivalent_node(network_t *network, node_t *node, int model);
void nsp_region_adjust(nsp_region_t *region, int model, delay_time_t *figure);
delay_time_t nsp_output_stage_correction(node_t *po, node_t *driver, int model);
void nsp_print_region(network_t *network, const char *title);

// ---- The recursion ----

// One level: 1 when a region kept its transformed configuration, 0 at the
// level limit or without improvement, -1 when nothing could be done.
int nsp_speed_up_recur(network_t *network, speed_param *sp, int level);
// Outputs without a required time of their own get their traced one; the
// table records them for nsp_reset_po_required, which takes them back.
st_table *nsp_set_po_required(network_t *network);
void nsp_reset_po_required(st_table *table);
void nsp_region_resynthesize(nsp_region_t *region);
// The required improvements of the region's boundary (entry 0 the region's).
void nsp_region_deltas(network_t *network, speed_param *sp, array_t *regions, int index);
// The boundary arrivals the rest of the network now achieves, into a
// technology-independent region.
void nsp_region_update_inputs(nsp_region_t *region, speed_param *sp, network_t *network);
