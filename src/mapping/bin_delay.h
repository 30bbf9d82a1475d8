// The delay-driven tree mapper of map -n 1: every node of the subject graph
// keeps its best arrival as a piecewise-linear function of the load it will
// drive, each segment remembering the candidate match (the bucket) that is
// best for loads in its range. A first walk from the inputs builds these
// functions; a second walk from the outputs learns the real loads and picks
// the bucket of the segment holding each node's load.
#pragma once

#include "mapping/delay.h"
#include "mapping/fanout/fanout_delay.h"
#include "mapping/fanout/pwl.h"
#include "mapping/map.h"

struct lib_gate_t;
struct library_t;
struct multi_fanout_t;

// What the mapping record keeps per bound input: the multiple-fanout node
// that feeds the pin through single-fanout inverters and the pin's branch in
// its fanout record, or NULL and -1.
struct fanin_fanout_t {
    node_t *leaf;
    int fanout_index;
};

// One input pin of a candidate match.
struct bin_pin_info_t {
    delay_time_t arrival; // 2^30 each until computed
    node_t *node;         // the subject node bound to the pin
    node_t *leaf;         // see fanin_fanout_t
    int fanout_index;
    int pin_polarity; // POLAR_X or POLAR_Y of the leaf's signal, -1 without a leaf
};

enum { BIN_WIRE = 0, BIN_GATE = 1, BIN_INPUT = 2, BIN_CONSTANT = 3 };

struct bin_bucket_t {
    int type;
    lib_gate_t *gate; // none for a primary input
    int ninputs;
    node_t **inputs;          // owned, in pin order
    bin_pin_info_t *pin_info; // owned copies
    pwl_t *rise;              // arrival at the node's output over its load, owned
    pwl_t *fall;
    bin_bucket_t *next; // every bucket of a run, newest first
    long serial;        // 1, 2, ... in order of creation within a run
};

struct bin_t {
    pwl_t *cost;            // data of each segment: the bucket behind it
    multi_fanout_t *fanout; // only for two or more fanouts
    int needed;
    // The area-cheapest match seen at the node; nothing depends on it.
    lib_gate_t *area_gate;
    int area_ninputs;
    node_t **area_inputs; // owned
    double area;
};

// 1 after annotating the network, 0 with the reason in the error buffer;
// either way no bin record or bucket stays behind.
int bin_delay_tree_map(network_t *network, library_t *library, map_options_t options);

// The steps of a run, in order, for callers that look in between: the run's
// options and bucket list; the records; matching (0 with the reason in the
// error buffer); the latch gates onto new nodes; the choices from the
// outputs; the release of every record and bucket.
void bin_begin_run(network_t *network, library_t *library, map_options_t options);
void bin_init_node(node_t *node);
int bin_match_network(network_t *network);
void bin_move_latch_matches(network_t *network);
void bin_select_node(node_t *node);
void bin_free_node(node_t *node);
void bin_end_run(network_t *network);

typedef void (*bin_node_routine_t)(node_t *node);
// Fanins before fanouts.
void bin_apply_to_nodes(network_t *network, bin_node_routine_t routine);
// Every node after all its fanouts.
void bin_apply_to_nodes_reverse(network_t *network, bin_node_routine_t routine);

// New arrival functions of the gate's output over its load from the arrivals
// in the pin infos.
delay_pwl_t bin_gate_pwl(lib_gate_t *gate, int n, bin_pin_info_t *pin_info);
delay_time_t bin_arrival_pwl(pwl_t *cost, double load);
// The bucket functions behind the segment holding the load, looking through
// wires; not copies.
delay_pwl_t bin_find_bucket(pwl_t *cost, double load);
delay_time_t bin_eval_pwl_pair(pwl_t *rise, pwl_t *fall, double x);
// New one-segment functions of a primary input.
delay_pwl_t bin_pi_delay_pwl(node_t *node);

// The pieces fanout estimation uses while the run is matching.
const bin_pin_info_t &bin_pin_info_template();
bin_bucket_t *bin_new_gate_bucket(lib_gate_t *gate, int n, bin_pin_info_t *pin_info);
void bin_update_node(node_t *node, bin_bucket_t *bucket);

// The run's counters, for the benches: buckets made, nodes with a record,
// and the seconds spent matching (estimation included), in estimation and
// in selection.
struct bin_stats_t {
    long buckets;
    long nodes;
    double match_seconds;
    double estimation_seconds;
    double selection_seconds;
};
bin_stats_t bin_last_stats();
