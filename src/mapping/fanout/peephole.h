// The peephole pass over a rooted, checked fanout tree: first every buffer
// and inverter may be resized within its class, kept only when the whole
// tree's cost improves; then subtrees collapse into two-level form and
// sibling buffers merge where that does not cost slack. The cost the driver
// compares between algorithms is rewritten to the tree's new cost.
#pragma once

#include "foundation/array.h"
#include "mapping/delay.h"
#include "mapping/fanout/fanout_opt.h"

struct fanout_node_t;

// One candidate gate of a record during resizing.
struct peephole_rec_t {
    delay_time_t required; // after the candidate's load step; at a root the slack
    delay_time_t arrival;  // at the record's output, relative to the source
    double load;           // what the record presents with this candidate
    double area;           // of the subtree under this candidate and its choice
    int gate;              // delay-gate index; -1 for a sink
    array_t *choice;       // of int: per child, its chosen candidate
};

// The sinks below a record that need one polarity, while the record may
// still collapse into its parent.
struct remove_opt_t {
    delay_time_t required; // componentwise minimum; PLUS_INFINITY when empty
    double load;
    // Of fanout_node_t * in the order the walk met them, so that a collapsed
    // record lists its sinks the same way on every run.
    array_t *sinks;
};

// Rewrites tree and cost; trace is the mapper's verbose value (-1 prints the
// resizing lines for every tree, other nonzero values for trees resizing did
// not improve).
void fanout_tree_peephole(array_t *tree, fanout_cost_t *cost, fanout_info_t *fanout_info,
                          int trace);
// The cost of the roots' chosen candidates into *new_cost, with the trace
// lines; 1 when it is strictly better than old_cost.
int peephole_resize_cost(array_t *roots, fanout_cost_t *old_cost, fanout_cost_t *new_cost);
// The collapse and merge phase on the roots (arrivals propagated with the
// tree's current gates); sets the cost from the roots.
void peephole_collapse_and_merge(array_t *roots, fanout_cost_t *cost);
// Frees the record's remove records, if any.
void peephole_free_remove_opt(fanout_node_t *node);
