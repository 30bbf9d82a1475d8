// Two-level fanout trees: the source drives copies of one buffer or
// inverter and every sink hangs under one copy. two_level places each sink
// where the required time comes out best, balanced under the least-loaded
// copy. The all-suffix table and the emission of copies serve the LT-trees.
#pragma once

#include "foundation/multi_array.h"
#include "mapping/fanout/fanout_alg.h"
#include "mapping/fanout/fanout_opt.h"

struct two_level_entry_t {
    int gate;  // the second-level gate; -1 while none is known
    int count; // copies
    delay_time_t required;
    double area;
};

// Distributes sinks i.. of the group over m copies of b driven by g; may
// lower m to the copies used. With an assignment array (indexed by sink),
// records each sink's copy. Gives the required pair at g's output after
// g's load step (the slack for a source).
typedef delay_time_t (*two_level_row_t)(fanout_info_t *group, int g, int i, int b, int *m,
                                        int *assignment);

void two_level_init(network_t *network, fanout_alg_t *alg);
void balanced_init(network_t *network, fanout_alg_t *alg);
int two_level_optimize(fanout_info_t *groups, array_t *tree, fanout_cost_t *cost);
int balanced_optimize(fanout_info_t *groups, array_t *tree, fanout_cost_t *cost);
delay_time_t two_level_assign_sinks(fanout_info_t *group, int g, int i, int b, int *m,
                                    int *assignment);
delay_time_t balanced_assign_sinks(fanout_info_t *group, int g, int i, int b, int *m,
                                   int *assignment);
// [gate][output polarity][first sink][sink polarity]; the caller frees it.
multi_array_t *two_level_table_build(fanout_info_t *groups, int all_suffixes);
multi_array_t *two_level_table_all(fanout_info_t *groups);
void two_level_build_buffers(array_t *tree, fanout_info_t *group, int i, int g,
                             two_level_entry_t *entry);
