// The speed-up package: the parameter record every speed-up routine
// receives with its option parser, the package's own arrival times and the
// critical-node test, the shared utilities on nodes and networks, the
// timing-driven decompositions of one node, and the speed decomposition of a
// node through a small network of its own.
#pragma once

#include "foundation/array.h"
#include "foundation/st.h"
#include "mapping/delay.h"
#include "network/network.h"

#include <cstdio>

struct library_t;
struct mf_graph_t;
struct lib_gate_t;
struct lib_class_t;

// Every improvement and every comparison of times counts only beyond this.
inline constexpr double SPEED_EPSILON = 1e-6;
// The starting value of every minimum (its negation of every maximum).
inline constexpr double SPEED_HUGE = 10000.0;

// One run's settings. A record made outside a command starts all zero; the
// defaults come from speed_set_default_param.
struct speed_param {
    int reclaim_area = 0;       // -r clears: resubstitute after a decomposition
    int trace = 0;              // -T: the delay line of each accepted iteration
    int debug = 0;              // -D n, -v: progress texts
    int explicit_inverters = 0; // -p: inverters stay nodes of their own
    int aggressive = 0;         // -A clears: critical cubes of divisors are dropped
    int attempts = 0;           // -a n: decomposition attempts of one node
    double threshold = 0.0;     // -t x: slack window of the critical nodes
    double crit_slack = 0.0;    // set at the start of each pass
    double area_weight = 0.0;   // -w x, within 0..1
    int distance = 0;           // -d n: levels of critical fanins collapsed
    int auto_distance = 0;      // the fixed distance schedule
    int iterate = 0;            // -c clears: the loop rather than one pass
    int only_two_input = 0;     // -i: stop after the two-input decomposition
    int interactive = 0;        // set by command handlers: enables notices
    int model = 0;              // delay model code
    int gate_estimate = 0;      // mapped model: one- and two-fanin nodes by library data
    double max_input_load = 0.0;
    delay_pin_t nor2_pin{};        // pin 0 of the smallest two-input NOR
    delay_pin_t inv_pin{};         // pin 0 of the smallest inverter
    int use_slack = 0;             // progress by least output slack, not latest arrival
    int selection = 0;             // -s: 0 crit, 1 transitive, 2 compromise, 3 tree
    int benefit_cost = 0;          // -B
    int recursion_levels = 0;      // -l n
    int timeout = 0;               // -I n, seconds (inert on this target)
    int new_mode = 0;              // -f clears: the network-level speed-up
    int red_removal = 0;           // -R
    int fewest = 0;                // -n
    int num_cutsets = 0;           // -C n
    array_t *transforms = nullptr; // the package's transform array
};

// The package-wide transform array (of nsp_transform_t *), NULL until first
// needed.
extern array_t *speed_transforms;

// ---- Parameters and options ----

// The defaults; crit_slack, interactive and the two pin records stay.
void speed_set_default_param(speed_param *sp);
// Defaults first, then the options (after the caller's util_reset_options):
// 0, or 1 after a bad option with its message printed.
int speed_parse_options(speed_param *sp, int argc, char **argv);
// The speed_up usage text.
void speed_usage();

// ---- Delay core ----

// Sets gate_estimate; under the mapped model also the library estimate from
// the current library's smallest inverter and two-input NOR. 1, or 0 with
// the reason in the error buffer when there is no library or it lacks one of
// the two (the record then keeps its earlier pins).
int speed_set_library_params(speed_param *sp, int flag);
// Pin 0 of the smallest-area gate whose function the equation gives, or
// NULL when the library has no such gate.
delay_pin_t *speed_smallest_gate_pin(const char *equation, library_t *library);
void speed_set_gate_estimate(speed_param *sp, int flag);
int speed_get_gate_estimate(speed_param *sp);

delay_time_t speed_delay_node_pin(node_t *node, int pin, speed_param *sp);
// Fresh arrivals of every internal node, on demand from the outputs: 1, or 0
// with the reason in the error buffer.
int speed_delay_trace(network_t *network, speed_param *sp);
// The node's arrival and all it needs, computed and stored: 1 or 0.
int speed_update_arrival(node_t *node, speed_param *sp);
int speed_update_arrival_time_recur(node_t *node, speed_param *sp, delay_time_t *arrival);
// The arrival as stored (an input's computed), without recomputation.
delay_time_t speed_node_arrival(node_t *node, speed_param *sp);
// One node's arrival from its fanins' present arrivals, stored.
delay_time_t speed_update_node_arrival(node_t *node, speed_param *sp);
void speed_set_arrival(node_t *node, double rise, double fall);
void speed_reset_arrival(node_t *node);

void speed_set_crit_slack(network_t *network, speed_param *sp);
int speed_is_critical(node_t *node, speed_param *sp);
// The output of least slack (NULL, 10000.0 without outputs).
node_t *speed_min_slack_output(network_t *network, double *slack);
int speed_network_has_required(network_t *network);
int speed_fanout_is_po(node_t *node);

// ---- Utilities ----

// The AND of the literals of cube i of the node's cover, over its fanins.
node_t *speed_cube_node(node_t *node, int i);
// Keeps only the cubes whose every input arrives by the limit (in place).
void speed_drop_late_cubes(node_t *node, speed_param *sp, double limit);
node_t *speed_find_fanin(node_t *node, const char *name);
// The print_level listing on the output stream; the highest level met.
int speed_print_levels(network_t *network, array_t *nodes, double threshold, int critical_only,
                       int print);
// Critical node -> level (int records); the highest level, -1 for none.
st_table *speed_critical_levels(network_t *network, speed_param *sp, int *max_level);
double speed_network_area(network_t *network);
// The latest output arrival under the model and the area of a mapped copy:
// 1, or 0 (area 0) when the mapper refused the copy, its reason in the error
// buffer.
int speed_mapped_estimate(network_t *network, library_t *library, int model, double *arrival,
                          double *area);
void speed_collapse_into_fanouts(network_t *network, node_t *node);
// Deletes the node, then the fanins it alone read, on down; the ends of
// latches are never deleted.
void speed_delete_node_recur(network_t *network, node_t *node);
lib_gate_t *speed_get_buffer(library_t *library);
lib_gate_t *speed_get_inverter(library_t *library);
// The first gate of least (largest 0) or greatest (largest 1) area.
lib_gate_t *speed_class_gate(lib_class_t *c, int largest);
// network_dup that keeps every node's delay record: input arrivals, output
// required times and loads, the speed-up's stored arrivals.
network_t *speed_network_dup(network_t *network);

// ---- Timing-driven decompositions of one node ----

// While set, the kernel search takes no more divisors; the two-cube search
// stops through the fast-extraction time-out flag (fx_set_timeout_flag).
extern int speed_kernel_interrupt;

int speed_kernel_decomp(network_t *network, node_t *node, speed_param *sp, int attempt);
int speed_2c_decomp(network_t *network, node_t *node, speed_param *sp, int attempt);
int speed_or_decomp(network_t *network, node_t *node, speed_param *sp);
int speed_and_decomp(network_t *network, node_t *node, speed_param *sp, int invert);
void speed_eval_divisor(node_t *divisor, node_t *codivisor, speed_param *sp, double *time,
                        double *saving);
int speed_resub_fanouts(node_t *node, int use_complement);
void speed_resub_fixpoint(network_t *network, int use_complement);

// ---- Speed decomposition of one node ----

// New nodes, in no network, in fanout-before-fanin order of the small
// network: entry 0 the output's copy, entry 1 the root's; copies of the
// small network's inputs have node_function NODE_PI. Never NULL.
array_t *speed_decomp(node_t *node, speed_param *sp, int use_speed_arrivals);
// The same with default parameters; NULL with the reason in the error
// buffer when the model needs a library that is not there.
array_t *speed_decomp_with(node_t *node, double area_weight, int model);
network_t *sp_network_of_node(node_t *node, speed_param *sp, int use_speed_arrivals);
int sp_copy_delay_params(node_t *from, node_t *to, speed_param *sp, int use_speed_arrivals);
// Copies of the small network's nodes (with their delay records) whose
// fanins point at each other or at the decomposed node's fanins; with a
// table, each copy -> the gate bound to the node it copies.
array_t *sp_network_to_nodes(network_t *small, node_t *node, st_table *gates);
array_t *sp_network_copy_nodes(network_t *network);
void speed_remove_buffers(network_t *network);

// ---- Cone weights ----

// The input points of a cone: arrival x and margin y of each input, with
// their extremes and sums; t is the root's arrival.
struct speed_cone_points_t {
    array_t *x = nullptr; // of double
    array_t *y = nullptr; // of double
    double t = 0.0;
    double min_x = SPEED_HUGE;
    double max_x = -SPEED_HUGE;
    double min_y = SPEED_HUGE;
    double sum_x = 0.0;
    double sum_y = 0.0;
};

// The cost of speeding the node up from its critical cone within distance:
// 1, or 0 with weight 10000.0 when the cone says nothing (fewer than three
// inputs). Needs a current delay trace and crit_slack.
int speed_cone_weight(node_t *node, speed_param *sp, double *weight, int *area);
// Walks the cone (node -> distance left, inputs -> 0) and records its inputs.
void speed_cone_collect(node_t *node, speed_param *sp, st_table *cone, speed_cone_points_t *points,
                        int *critical, int *inputs, double *dup_area);
void speed_cone_input(node_t *input, speed_cone_points_t *points);
// The rank regression slope of y on x (offsets subtracted first).
void speed_rank_slope(array_t *x, array_t *y, double x0, double y0, double *slope);
// The area of the cone nodes (list, root first) that feed outside the cone
// and so would be duplicated, with the cone inside them; dup gets them.
double speed_dup_area(array_t *list, st_table *cone, st_table *dup, int mode);

// ---- Weights, minimum-weight cutsets, regions ----

// Stands for an infinite capacity in the cutset's flow graph.
inline constexpr int SPEED_INFINITE_CAPACITY = 1000000;
// A weight that keeps the cut away from a node when it can.
inline constexpr int SPEED_AVOID_WEIGHT = 100000;

// Critical internal node -> int weight; with a list, prints the listed
// nodes' weights. Needs a current delay trace and crit_slack.
st_table *speed_compute_weights(network_t *network, speed_param *sp, array_t *nodes);
// Nodes that cut every critical path at least total weight.
array_t *speed_compute_cutset(network_t *network, st_table *weights);
array_t *speed_min_weight_cutset(network_t *network, st_table *weights, int infinity);
// Each weighted node is an edge of its weight between two flow nodes; names
// gets flow-node name (a copy) -> node.
mf_graph_t *speed_build_flow_graph(network_t *network, st_table *weights, int infinity,
                                   st_table **names);
array_t *speed_read_cutset(mf_graph_t *graph, st_table *names);
// Collapses the node's critical fanins within distance into it.
void speed_absorb_region(node_t *node, speed_param *sp);
// Collapses the region (the node first) into the node, simplifies it and
// deletes what lost its fanouts (never a latch end).
void speed_collapse_region(node_t *node, speed_param *sp, array_t *region, st_table *table);
// The cut without the nodes that gain nothing or that another cut node's
// region covers (weights of new_wght_t records), last to first.
array_t *speed_prune_cutset(array_t *cutset, speed_param *sp, st_table *weights);

// ---- Two-input decomposition, splicing, resubstitution ----

// Every internal node split into two-input gates for delay: 0.
int speed_two_input_decomp(network_t *network, speed_param *sp);
void speed_decomp_node(network_t *network, node_t *node, speed_param *sp, int two_input);
// Splices a speed_decomp result in place of the node; frees its nodes
// that do not join the network, not the array.
void speed_replace_by_decomp(network_t *network, node_t *node, array_t *nodes, speed_param *sp);
// 1 when the node was resubstituted into others and has no fanout left (the
// caller deletes it).
int speed_resub_node(network_t *network, node_t *node, st_table *excluded);
void speed_resub_network(network_t *network);
// One pass of the fast mode: cut, absorb, decompose, clean the outputs.
void speed_up_network(network_t *network, speed_param *sp);
// The nodes in transformation order: without weights, a node before its
// transitive fanins. With a table of new_wght_t records, nodes whose chosen
// row is of a nonzero kind come first, fanins before fanouts among them. A
// stable sort: unrelated nodes keep their order.
array_t *speed_order_nodes(array_t *nodes, speed_param *sp, st_table *weights);
void speed_report_delay_data(FILE *stream, network_t *network);
void speed_decomp_node_with(network_t *network, node_t *node, double area_weight, int model);

// ---- The speed_up loop ----

// A copy of the last accepted network during a loop, else NULL.
extern network_t *speed_saved_network;

// Replaces the network by the best one the loop finds.
void speed_up_loop(network_t **network, speed_param *sp);
// The fixed distance schedule.
void speed_auto_distance(network_t **network, speed_param *sp);
void speed_up_with(network_t **network, double threshold, double area_weight, int distance,
                   int model, int trace);
// Writes the saved network as BLIF into a new private file in the
// temporary directory and says where.
void speed_save_network();

// ---- Commands ----

// Registers the commands and the buffer records' daemons; after com_init.
void speed_init();
void speed_end();
int com_speed_up(network_t **network, int argc, char **argv);
int com_speedup_alg(network_t **network, int argc, char **argv);
int com_buffer_opt(network_t **network, int argc, char **argv);
int com_print_level(network_t **network, int argc, char **argv);
int com__print_fanout(network_t **network, int argc, char **argv);
int com__report_delay_data(network_t **network, int argc, char **argv);
int com__part_collapse(network_t **network, int argc, char **argv);
int com__print_cutset(network_t **network, int argc, char **argv);
int com__print_weight(network_t **network, int argc, char **argv);
int com__speed_delay(network_t **network, int argc, char **argv);
int com__is_2ip_and(network_t **network, int argc, char **argv);
int com__speed_plot(network_t **network, int argc, char **argv);
int speed_plot_usage();
// Sends the network to the plot window, labelled with gates (gate_names),
// highlighting the critical nodes (critical) or the cut or selection of
// the chosen mode (cutset); nothing while graphics are off.
void speed_plot_network(network_t *network, const char *name, double threshold, int critical,
                        int cutset, int gate_names, int model, int distance, double area_weight,
                        int new_mode, int selection);
