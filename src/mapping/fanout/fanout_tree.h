// Fanout trees: the result every fanout algorithm hands back. An algorithm
// appends records in pre-order (a source, then its subtrees); rooting turns
// the flat sequence into parent and child pointers, after which the tree can
// be evaluated, checked against the algorithm's claimed cost, realised in the
// network or kept for fanout estimation.
#pragma once

#include "foundation/array.h"
#include "mapping/delay.h"
#include "mapping/fanout/fanout_delay.h"
#include "mapping/fanout/fanout_opt.h"
#include "mapping/gate_link.h"
#include "network/network.h"

enum fanout_node_type_t { SINK_NODE = 0, BUFFER_NODE = 1, SOURCE_NODE = 2 };

struct fanout_node_t {
    int type;
    gate_link_t *link; // a sink's link; NULL otherwise
    int gate_index;    // delay-gate index; -1 for a sink
    int arity;
    array_t *children; // of fanout_node_t *, after rooting
    node_t *node;      // the realising network node
    int polarity;      // of the signal at the record's output
    double load;
    delay_time_t required; // last evaluation; at a root, the slack
    delay_time_t arrival;
    double area;
    array_t *peephole;
    array_t *remove_opt;
};

// Trees are array_t of fanout_node_t held by value.
array_t *fanout_tree_alloc();
void fanout_tree_add_sink(array_t *tree, gate_link_t *link);
void fanout_tree_add_buffer(array_t *tree, int gate_index, int arity);
void fanout_tree_build_rooted(array_t *tree);
// A new array of fanout_node_t * to the roots, in order.
array_t *fanout_tree_get_roots(array_t *tree);
fanout_node_t *fanout_tree_node(array_t *tree, int i);
delay_time_t fanout_tree_compute_required(fanout_node_t *node);
double fanout_tree_get_node_load(fanout_node_t *node);
// The slack (minimum over the roots, each root's required set) and area of a
// rooted tree.
fanout_cost_t fanout_tree_evaluate(array_t *tree);
// Fatal unless every sink of both groups is reached exactly once with its
// polarity and the tree's slack and area match the cost.
void fanout_tree_check(array_t *tree, fanout_cost_t *cost, fanout_info_t *groups);
void fanout_tree_copy(array_t *dest, array_t *source);
void fanout_tree_print(array_t *tree);
void fanout_tree_free(array_t *tree, int free_links);

// Realisation in the network of the tree's sources.
void fanout_tree_build_network(array_t *tree);
node_t *fanout_tree_new_buffer_node(node_t *fanin, int gate_index);
// Every sink gets a private link copy with no node and its fanout index as
// its pin; such a tree is freed with free_links 1.
array_t *fanout_tree_index_sinks(array_t *tree);
// Whether every sink of the tree has a fanout index (a sink reached from
// its source other than through one of the source's fanouts has none).
int fanout_tree_sinks_have_index(array_t *tree);
// The fanout index a sink's pin_info holds for an entry (the first for an
// output); installed by the fanout estimation that owns pin_info.
typedef int (*fanout_pin_index_t)(node_t *sink, int entry);
void fanout_tree_set_pin_index(fanout_pin_index_t hook);
int fanout_tree_has_pin_index();
// The load the single root of a kept tree drives.
double fanout_tree_get_load(array_t *tree);

// One sink as seen from a kept tree: the load its driver drives and the
// driver's arrival curves at that load.
struct fanout_leaf_t {
    double load;
    delay_pwl_t arrival;
};
// Called per sink reached: fanout index, polarity, the sink's own load, and
// the leaf (owned by the callee afterwards).
typedef void (*fanout_leaf_sink_t)(void *target, int index, int polarity, double sink_load,
                                   fanout_leaf_t leaf);
void fanout_tree_extract_leaves(void *target, fanout_leaf_sink_t sink, array_t *tree);
