// The buffering package: the parameters of one buffering run, the buffer
// record every node carries, the table of the library's buffers and
// inverters, the timing and gate operations that buffering steps share,
// repowering of a driving cell, the unbalanced (trans3) and balanced
// (trans2) rebuilds of a fanout set, and the entry points that the mapper's
// top_down fanout algorithm calls through its hook record.
#pragma once

#include "foundation/array.h"
#include "foundation/list.h"
#include "foundation/st.h"
#include "mapping/delay.h"
#include "mapping/fanout/top_down.h"
#include "network/network.h"

#include <cstdio>

struct lib_gate_t;
struct library_t;

// A required time this large means no requirement.
inline constexpr double BUF_NO_REQUIREMENT = 1073741824.0;

// One gate-table entry: a buffer or an inverter, or a chain of gates acting
// as one. A single NULL gate marks a unit-fanout entry.
struct buf_gate_t {
    int n_gates;
    lib_gate_t **gates; // input side first, owned array
    double area;
    double ipcap;    // load of input pin 0 of the first gate
    double max_load; // of input pin 0 of the last gate
    int phase;       // 1 inverting, 2 not
    delay_time_t block;
    delay_time_t drive;
};

enum buf_state_t { BUF_NONE = 0, BUF_TABLE = 1, BUF_GATE = 2 };

// The buffer record in the node's buffer slot.
struct buf_node_t {
    int state;          // buf_state_t
    void *impl;         // buf_gate_t * (BUF_TABLE) or lib_gate_t * (BUF_GATE)
    int cfi;            // critical fanin index, -1 until set
    double load;        // on the node's output
    delay_time_t req;   // at the critical input pin
    delay_time_t drive; // of the cell driving the critical input
    int phase;          // of that cell's pin: 1 inverting, 2 not, 3 unknown
};

// One buffering run's settings and gate table.
struct buf_param_t {
    int trace = 0;
    double tolerance = 0.0;
    double crit_slack = 0.0;
    int only_one = 0;
    int decompose = 0;
    int debug = 0;
    int fanout_limit = 0;
    int transforms = 0; // bit 1 repowering, 2 trans3, 4 trans2
    int only_max_load = 0;
    int interactive = 0;
    buf_gate_t **gates = nullptr; // inverting entries first
    lsList gate_list = nullptr;
    int num_gates = 0;
    int num_inv = 0;
    double wire_load = 0.0;
    int model = 0;
    st_table *buffered = nullptr;
    double min_block = 0.0;
};

// ---- Package start and stop ----

// Registers the buffer-record daemons (once per process) and installs the
// top_down hook record; the end uninstalls it and frees the top_down table.
void buf_init_package();
void buf_end_package();

// ---- Buffer records ----

// The node's record, made on first use for a node that has none.
buf_node_t *buf_node_record(node_t *node);
void buf_node_alloc_daemon(node_t *node);
void buf_node_free_daemon(node_t *node);

delay_time_t buf_get_required_time(node_t *node);
void buf_set_required_time(node_t *node, double rise, double fall);
void buf_set_drive(node_t *node, double rise, double fall);
void buf_set_phase(node_t *node, int phase);
// Of the package-wide record that the top_down entry points use.
int buf_get_model();
double buf_get_wire_load();

// ---- Parameters and options ----

void buf_set_default_param(buf_param_t *bp);
// Defaults first; 0, or 1 with the message in the error buffer.
int buf_parse_options(buf_param_t *bp, int argc, char **argv);
void buf_usage();

// ---- Gate table ----

// Model, wire load, the buffered table and the gate table: 1 when the table
// fell back to the unit-fanout entries, else 0.
int buf_init_lib_table(network_t *network, int force_mapped, buf_param_t *bp);
void buf_free_lib_table(buf_param_t *bp);
int buf_build_lib_table(library_t *library, double factor, buf_param_t *bp, double *min_block);
void buf_add_gate(lsList list, buf_param_t *bp, buf_gate_t *chain, lib_gate_t *gate);
void buf_index_lib_table(buf_param_t *bp);
int buf_gate_compare(lsGeneric a, lsGeneric b);
void buf_print_lib_table(FILE *stream, lsList list);
void buf_free_gate_list(lsList list);
// Both texts stay valid until the next call of the same function.
const char *buf_gate_name(buf_gate_t *entry);
const char *buf_node_impl_name(node_t *node);

// ---- Timing operations ----

void buf_required_at_input(int phase, delay_time_t *req, double delay_rise, double delay_fall);
void buf_required_through(int phase, double block_rise, double block_fall, double drive_rise,
                          double drive_fall, double load, delay_time_t *req);
int buf_crit_fanin(node_t *node, int model);
void buf_set_crit_threshold(network_t *network, buf_param_t *bp);
int buf_node_is_critical(node_t *node, buf_param_t *bp);
void buf_sink_required(node_t *node, buf_param_t *bp, int pin, delay_time_t *req, double *load);
double buf_input_load(node_t *node, int model);
delay_time_t buf_driver_drive(node_t *node, int model, int *phase);
void buf_node_setup(node_t *node, buf_param_t *bp);
int buf_other_input_check(node_t *node, buf_param_t *bp, int version, double req_rise,
                          double req_fall, double load);

// ---- Gate operations ----

lib_gate_t *buf_gate_version(lib_gate_t *gate, int k);
void buf_set_gate(node_t *node, lib_gate_t *gate);
void buf_replace_gate(node_t *node, lib_gate_t *gate, lib_gate_t *new_gate);
void buf_set_single_gate(node_t *node, node_t *fanin, lib_gate_t *gate);
node_t *buf_implement_node(network_t *network, node_t *node);

// ---- Primary input drives and output loads ----

// Defaults for the outputs without a load and the inputs without a drive;
// the tables (pointer keys) say which, for the undo.
void buf_set_default_io(network_t *network, buf_param_t *bp, st_table **po_table,
                        st_table **pi_table);
// Takes the defaults back and frees both tables.
void buf_reset_default_io(st_table *po_table, st_table *pi_table);

// ---- The top_down entry points ----

int buf_init_top_down(network_t *network, int mode, int debug);
int buf_top_down_recur(network_t *network, buf_fanout_data_t *fanout_data);

// ---- Fanout sets ----

// Non-inverted sinks first, each phase the most critical first.
int buf_sink_compare(const void *a, const void *b);
// Sorts the sinks in that order; sinks that compare equal keep their order.
void buf_sort_sinks(buf_fanout_t *sinks, int n);
// Prefix loads of the sorted sinks (owned arrays of num + 1): P and N, and
// the rest RP and RN. 1 when the required times of one phase are spread
// wider than min_block, else 0.
int buf_load_prefixes(buf_fanout_t *sinks, buf_param_t *bp, int num_pos, int num_neg, double **P,
                      double **N, double **RP, double **RN);
void buf_print_sinks(FILE *stream, buf_fanout_t *sinks, int n);
// The versions of the node's cell: pin records of its critical input with
// the areas (both owned arrays).
delay_pin_t *buf_cell_versions(node_t *node, buf_param_t *bp, int *count, double **areas);

// ---- Trans3: the most critical sinks stay, the rest move behind b or B ----

struct buf_trans3_t {
    int found;                         // a configuration reaches the target
    int p, Q, R, U, V, X;              // -1 when nothing was recorded
    delay_time_t best;                 // the required pair it achieves
    delay_time_t b_req, B_req, gI_req; // at the inputs of b, B and gI
    delay_time_t root_req;             // at the node's output
    double root_load;                  //
    long tried;                        // configurations evaluated
};

void buf_trans3_search(buf_param_t *bp, buf_fanout_data_t *data, delay_pin_t *versions,
                       double *areas, int count, double *P, double *N, double *RP, double *RN,
                       delay_time_t target, buf_trans3_t *result);
void buf_insert_inverter(network_t *network, node_t *node, node_t *inv, buf_fanout_t *sinks,
                         int use_noninv, int num_pos, int num_neg, int U, int Q, node_t **new_b,
                         node_t **new_B);
int buf_choose_buffer(network_t *network, buf_param_t *bp, buf_fanout_t *sinks, int use_noninv,
                      node_t *node, node_t *inv, node_t *new_b, node_t *new_B, int X, int p, int R,
                      int V, delay_time_t *m1, delay_time_t *m2);

// ---- Recursive buffering ----

// Rebuilds the set's fanout as a tree of buffers and inverters to win the
// target at the node's input: the number of changes. The counter is shared
// by the nested calls of one top-level call.
int buf_recursive_buffer(network_t *network, buf_param_t *bp, buf_fanout_data_t *data,
                         double target_rise, double target_fall, int *counter);
// 1 for NULL or a node in state 0, else 1 when its load exceeds what its
// implementation may drive.
int buf_node_overloaded(node_t *node);

// ---- Buffering one node (the buffer_opt passes pick it) ----

// Buffers the node's sinks: nonzero when the network changed. Constrained
// buffering aims at the slack the node lacks, else at as much as it can.
int sp_buffer_node(network_t *network, node_t *node, buf_param_t *bp, int constrained);
// The saving target, and the input load the node may present.
delay_time_t sp_buffer_aim(node_t *node, buf_param_t *bp, int constrained, double *max_ip_load);
// The node's sinks (an only inverter's sinks as inverted ones), without
// their timing; the caller frees the sink array and the set.
buf_fanout_data_t *buf_get_fanout_data(node_t *node);

// ---- The max_load report ----

// Prints the internal nodes whose load exceeds a pin limit of their gate;
// changes nothing and gives 0.
int buf_opt_max_load(network_t *network, buf_param_t *bp);
int buf_load_violated(node_t *node);

// ---- Area recovery ----

// One gate version as area recovery weighs it.
struct buf_candidate_t {
    delay_time_t slack;
    double area;
};

// Every gate of a mapped network the smallest of its class that keeps the
// worst slack: 1 when a gate changed. The network must be traced.
int buf_recover_area(network_t *network, buf_param_t *bp);
int buf_resize_node(network_t *network, node_t *node, buf_param_t *bp, double threshold);
// The node's arrival with the version in place of its gate; *violation
// tells whether a fanin's slack would drop below the threshold.
delay_time_t buf_version_arrival(node_t *node, lib_gate_t *version, double threshold,
                                 int *violation);
delay_time_t buf_arrival_with_load(node_t *node, double delta);
int buf_version_better(const buf_candidate_t *candidate, const buf_candidate_t *best,
                       double threshold);

// ---- The buffer_opt passes ----

// Buffers critical nodes one at a time, a fresh trace after each, until a
// pass no longer improves the delay: 1 when some node was buffered. The
// network must be traced under the record's model.
int buf_opt_loop(network_t *network, buf_param_t *bp);
// Buffers the listed nodes, unconstrained: 1 when one was buffered.
int buf_opt_node_list(network_t *network, buf_param_t *bp, array_t *nodes);
// The loop with the defaults and the given settings on a network of its
// own gate table; 1 when something was buffered (also when the trace fails).
int buf_buffer_network(network_t *network, int fanout_limit, int trace, double tolerance,
                       int only_one, int decompose);
// The node and what buffering hung below it are done for this pass.
void buf_mark_done(st_table *done, node_t *node);

// ---- Repowering ----

int buf_repower(network_t *network, buf_param_t *bp, buf_fanout_data_t *data, delay_pin_t *versions,
                int count, delay_time_t pos_req, delay_time_t neg_req, double pos_load,
                double neg_load, delay_time_t *saving);

// ---- Trans2: balanced groups behind inverters ----

int buf_trans2_iterate(network_t *network, buf_param_t *bp, buf_fanout_data_t *data,
                       delay_pin_t *versions, double *areas, int count, double *P, double *N,
                       double target_rise, double target_fall, int *counter);
// Group node arrays (owned; of j and k entries) and g, NULL for none.
void buf_trans2_split_fanouts(network_t *network, buf_param_t *bp, node_t *node, node_t *inv,
                              buf_fanout_t *sinks, int num_pos, int num_neg, int k, int j,
                              node_t ***pos_nodes, node_t **g, node_t ***neg_nodes);
void buf_trans2_build(network_t *network, buf_param_t *bp, buf_fanout_t *sinks, int num_pos,
                      int num_neg, node_t *node, node_t **pos_nodes, node_t *g, node_t **neg_nodes,
                      int X, int C, int a, int b, int k, int j);
