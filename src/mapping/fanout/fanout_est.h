// Fanout estimation for the delay-driven tree mapper: a node with several
// fanouts will later get a tree of buffers and inverters, so the arrival at
// each of its sinks depends on that tree. When matching reaches such a node
// a tree is built for it against default sinks, and from then on the arrival
// at a match pin fed through the tree is read from the curves each sink sees.
// In a premapped network only primary inputs and inverters drive several
// fanouts: the two polarities are an inverter's input signal (POLAR_X) and
// the inverter itself (POLAR_Y).
#pragma once

#include "foundation/st.h"
#include "mapping/bin_delay.h"
#include "mapping/fanout/fanout_opt.h"
#include "mapping/fanout/pwl.h"

struct prim_t;

// The curves a sink sees: functions of the load of the tree gate driving it.
struct fanout_est_leaf_t {
    double load; // that gate's load in the tree
    pwl_t *rise; // owned
    pwl_t *fall;
    fanout_est_leaf_t *next;
};

// One sink in one polarity.
struct fanout_est_entry_t {
    double load; // the sink's own load in the tree
    fanout_est_leaf_t *leaf;
};

struct multi_fanout_t {
    int n;
    fanout_est_leaf_t *leaves;      // every leaf of the record, newest first
    fanout_est_entry_t *entries[2]; // [polarity][fanout index], owned
    double load[2];                 // what the tree puts on each polarity's source
    st_table *index_table;          // fanout node -> fanout index, in fanout order
    int best_is_inverter;
    int polarity; // the node's own: POLAR_Y at an inverter point, else POLAR_X
};

// A multiple-fanout point of two polarities, the node (POLAR_Y) and its
// fanin (POLAR_X): an inverter of an input, a constant or a gate, as the
// inverter pairs of premapping make them. Any other node that drives
// several fanouts (a primary input, or any node of a network premapped
// without inverter pairs) is a source of its own polarity only, served in
// the other through the tree, as a primary input is.
bool fanout_est_inverter_point(node_t *node);

// A record for a node with n >= 2 fanouts, everything unknown.
multi_fanout_t *fanout_est_alloc(node_t *node);
// The leaves (fanout_est_free), the entries, the table and the record.
void fanout_est_free_record(node_t *node);

void fanout_est_get_pin_info(prim_t *match, int pin, bin_pin_info_t *pin_info);
delay_time_t fanout_est_pin_arrival(bin_pin_info_t *pin_info, double load);
void fanout_est_commit_node(node_t *node, const map_options_t *options);
void fanout_est_build_tree(node_t *node);
void fanout_est_optimize_trees(node_t *node);
void fanout_est_default_nand2(node_t *node, fanout_info_t *groups, int polarity);
fanout_est_leaf_t *fanout_est_new_leaf(multi_fanout_t *record);
// Frees the tree an iterated fanout pass kept at the node, if any.
void fanout_est_drop_kept_tree(node_t *node);
void fanout_est_free(node_t *node);
// 0 after rewriting the root's pin_info pairs when the match's inputs are the
// root's bound inputs; 1 as soon as one differs.
int fanout_est_refresh_pin_info(prim_t *match);
// Lets fanout trees kept by an iterated run name their sinks by the fanout
// indices the selection recorded in pin_info.
void fanout_est_install_pin_index();
