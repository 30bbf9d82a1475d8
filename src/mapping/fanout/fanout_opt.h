// Fanout optimization of a mapped network: for every multi-fanout signal the
// algorithms that are on each propose a tree of buffers and inverters to its
// sinks, the cheapest wins and is built into the network. Also the sink
// groups and costs every algorithm reasons with, and the log of the nodes a
// run creates (the mapper's iterated mode takes them out again).
#pragma once

#include "foundation/array.h"
#include "foundation/st.h"
#include "mapping/delay.h"
#include "mapping/gate_link.h"
#include "mapping/map.h"
#include "network/network.h"

// The sinks of one polarity of one signal.
struct fanout_info_t {
    int n_elts;
    st_table *table;            // owned link copies as keys
    array_t *links;             // the same copies in collection order
    array_t *sinks;             // of gate_link_t *, most critical first
    double *cumul_load;         // n_elts + 1 prefix sums of the loads
    delay_time_t *min_required; // [i]: componentwise minimum over sinks i..
    double total_load;
};

struct fanout_cost_t {
    delay_time_t slack;
    double area;
};

// A new empty group (its table and collection array only).
fanout_info_t fanout_info_empty();
// Adds an owned copy of the link to the group's table.
void fanout_info_add_link(fanout_info_t *group, const gate_link_t *link);
// The source's links, leaving out the one whose fanout is other; an empty
// group for a missing source.
fanout_info_t fanout_info_collect_links(node_t *source, node_t *other);
void fanout_info_init(fanout_info_t *group);
void fanout_info_free(fanout_info_t *group, int free_links);
// qsort order of two gate_link_t * entries.
int fanout_sink_compare(const void *a, const void *b);
int fanout_cost_better(fanout_cost_t a, fanout_cost_t b);
fanout_cost_t fanout_cost_combine(fanout_cost_t a, fanout_cost_t b);

// The whole run on an annotated network; nothing without fanout_optimize or
// area_recover.
void fanout_opt_network(network_t *network, map_options_t options);
void fanout_opt_node(node_t *node);
int fanout_opt_optimize_sources(node_t *node);
// The node when it can drive a fanout tree: a primary input, or a node bound
// to a gate with at least two bound inputs.
node_t *fanout_opt_active_source(node_t *node);
node_t *fanout_opt_get_real_source();
node_t *fanout_opt_get_other_source();

void fanout_log_init(map_options_t *options);
void fanout_log_add_node(node_t *node);
// Deletes the logged nodes, last first, and clears every binding.
void fanout_log_cleanup(network_t *network);
int fanout_log_best_slack_index(delay_time_t *pairs, int count);
