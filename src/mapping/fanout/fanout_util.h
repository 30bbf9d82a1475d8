// The shared shape of the table-driven fanout algorithms: per-gate tables
// for the two sink groups, a cost table over (gate, polarity delivered, sink
// group), the combination with the best worst slack, and the tree built
// from it. Also noalg, which adds no buffers: the source drives its own
// sinks and at most one inverter drives the others.
#pragma once

#include "foundation/multi_array.h"
#include "mapping/fanout/fanout_alg.h"
#include "mapping/fanout/fanout_opt.h"

struct fanout_entry_t {
    delay_time_t required;
    double load;
    int n; // fanouts added at the driver
    double area;
};

struct fanout_util_index_t {
    int main_source;
    int sink_group; // the group the source's own entry serves
    int buffer;     // serves the other group; main_source when it does too
};

typedef multi_array_t *(*fanout_util_setup_t)(fanout_info_t *groups);
typedef void (*fanout_util_fill_t)(fanout_info_t *groups, multi_array_t *alg_table,
                                   multi_array_t *cost_table);
typedef void (*fanout_util_build_t)(fanout_info_t *groups, array_t *tree,
                                    fanout_util_index_t *index, multi_array_t *alg_table);

void fanout_util_optimize(fanout_info_t *groups, array_t *tree, fanout_cost_t *cost,
                          fanout_util_setup_t setup, fanout_util_fill_t fill,
                          fanout_util_build_t build);
void fanout_util_select_best(multi_array_t *table, fanout_util_index_t *index, fanout_cost_t *cost);
fanout_cost_t fanout_util_best_for_source(multi_array_t *table, int g, fanout_util_index_t *index);
fanout_cost_t fanout_util_combine(int g, fanout_entry_t a, fanout_entry_t b);
void fanout_util_add_sinks(array_t *tree, fanout_info_t *group, int from, int to);

void noalg_init(network_t *network, fanout_alg_t *alg);
int noalg_optimize(fanout_info_t *groups, array_t *tree, fanout_cost_t *cost);
