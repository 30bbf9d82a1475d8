// LT-trees: a chain of buffers and inverters in which every gate drives a
// prefix of the remaining sinks (the most critical first) directly plus the
// next gate of the chain, the tail possibly ending in a two-level tree.
// lt_trees builds one chain per sink polarity and lets the table-driven
// selection combine them; mixed_lt_trees builds one chain that serves both
// polarities, switching polarity through inverters. A gap is a chain step
// whose gate drives no sink itself; their number along a chain is bounded.
#pragma once

#include "foundation/multi_array.h"
#include "mapping/fanout/fanout_alg.h"
#include "mapping/fanout/fanout_opt.h"
#include "mapping/fanout/two_level.h"

// balanced: 1 the two-level solution of the gate for these sinks, 0 a chain
// step, -1 not computed.
struct lt_tree_t {
    int balanced;
    two_level_entry_t *two_level; // when balanced is 1
    int gate;                     // chain step: the next gate of the chain
    int index;                    // chain step: the first sink left to it
    delay_time_t required;        // after the gate's load step (a source's slack)
    double area;                  // of the chain from the gate down
};

struct mixed_lt_tree_t {
    int balanced;
    two_level_entry_t *two_level;
    int gate;
    int x_index; // the first sinks of each polarity left to the next gate
    int y_index;
    delay_time_t required;
    double area;
};

void lt_trees_init(network_t *network, fanout_alg_t *alg);
void mixed_lt_trees_init(network_t *network, fanout_alg_t *alg);
int lt_trees_optimize(fanout_info_t *groups, array_t *tree, fanout_cost_t *cost);
// Declines (0) when either polarity has no sinks, or when both counts are
// above max_x and max_y.
int mixed_lt_trees_optimize(fanout_info_t *groups, array_t *tree, fanout_cost_t *cost);

void lt_trees_set_max_gaps(fanout_alg_t *alg, fanout_prop_t *prop);
void mixed_lt_trees_set_max_gaps(fanout_alg_t *alg, fanout_prop_t *prop);
void mixed_lt_trees_set_max_x(fanout_alg_t *alg, fanout_prop_t *prop);
void mixed_lt_trees_set_max_y(fanout_alg_t *alg, fanout_prop_t *prop);
