// Fanout optimization: sink groups and costs, the passes over the network,
// the competition of algorithms and source candidates per signal, and the
// log of the nodes a run creates.
#include "mapping/fanout/fanout_opt.h"

#include "foundation/util.h"
#include "mapping/fanout/fanout_alg.h"
#include "mapping/fanout/fanout_delay.h"
#include "mapping/fanout/fanout_tree.h"
#include "mapping/fanout/virt_net.h"
#include "mapping/fanout/virtual_delay.h"
#include "mapping/library.h"
#include "network/node_algebra.h"
#include "shell/shell.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

namespace {

const char *kSource = "fanout_opt";

double getmin(delay_time_t t) {
    return std::min(t.rise, t.fall);
}

} // namespace

// ---- Sink groups and costs ----

fanout_info_t fanout_info_empty() {
    fanout_info_t group{};
    group.table = st_new_table(st_compare_pointers, st_hash_pointer);
    group.links = array_alloc(sizeof(gate_link_t *), 0);
    return group;
}

void fanout_info_add_link(fanout_info_t *group, const gate_link_t *link) {
    gate_link_t *copy = ALLOC(gate_link_t, 1);
    *copy = *link;
    st_insert(group->table, copy, 0);
    array_insert_last(gate_link_t *, group->links, copy);
}

fanout_info_t fanout_info_collect_links(node_t *source, node_t *other) {
    fanout_info_t group = fanout_info_empty();
    if (source == nullptr)
        return group;
    gate_link_t link;
    if (gate_link_first(source, &link)) {
        do
            if (link.node != other)
                fanout_info_add_link(&group, &link);
        while (gate_link_next(source, &link));
    }
    return group;
}

int fanout_sink_compare(const void *a, const void *b) {
    const gate_link_t *x = *(gate_link_t *const *)a;
    const gate_link_t *y = *(gate_link_t *const *)b;
    double rx = getmin(x->required), ry = getmin(y->required);
    if (rx != ry)
        return rx < ry ? -1 : 1;
    if (x->load != y->load)
        return x->load > y->load ? -1 : 1;
    if (x->pin != y->pin)
        return x->pin < y->pin ? -1 : 1;
    return 0;
}

void fanout_info_init(fanout_info_t *group) {
    group->n_elts = st_count(group->table);
    if (group->n_elts == 0) {
        group->total_load = 0.0;
        return;
    }
    int n = group->n_elts;
    // The collection order breaks ties, so that equal sinks keep the order
    // of the network's links, never of addresses.
    std::vector<gate_link_t *> order;
    for (int i = 0; i < array_n(group->links); i++) {
        gate_link_t *link = array_fetch(gate_link_t *, group->links, i);
        if (st_is_member(group->table, link))
            order.push_back(link);
    }
    std::stable_sort(order.begin(), order.end(), [](gate_link_t *a, gate_link_t *b) {
        return fanout_sink_compare(&a, &b) < 0;
    });
    group->sinks = array_alloc(sizeof(gate_link_t *), n);
    for (gate_link_t *link : order)
        array_insert_last(gate_link_t *, group->sinks, link);
    group->cumul_load = ALLOC(double, n + 1);
    group->min_required = ALLOC(delay_time_t, n);
    double sum = 0.0;
    for (int i = 0; i < n; i++) {
        group->cumul_load[i] = sum;
        sum += order[(size_t)i]->load;
    }
    group->cumul_load[n] = sum;
    delay_time_t running = PLUS_INFINITY;
    for (int i = n - 1; i >= 0; i--) {
        running.rise = std::min(running.rise, order[(size_t)i]->required.rise);
        running.fall = std::min(running.fall, order[(size_t)i]->required.fall);
        group->min_required[i] = running;
    }
    group->total_load = sum;
}

void fanout_info_free(fanout_info_t *group, int free_links) {
    if (free_links && group->links != nullptr)
        for (int i = 0; i < array_n(group->links); i++) {
            gate_link_t *link = array_fetch(gate_link_t *, group->links, i);
            FREE(link);
        }
    if (group->links != nullptr)
        array_free(group->links);
    if (group->table != nullptr)
        st_release_table(group->table);
    if (group->n_elts != 0) {
        array_free(group->sinks);
        FREE(group->cumul_load);
        FREE(group->min_required);
    }
    *group = fanout_info_t{};
}

int fanout_cost_better(fanout_cost_t a, fanout_cost_t b) {
    double ma = getmin(a.slack), mb = getmin(b.slack);
    double d = ma - mb;
    if (std::fabs(ma) < 0.0001)
        ma = 0.0;
    if (std::fabs(mb) < 0.0001)
        mb = 0.0;
    if (std::fabs(d) < 0.0001)
        d = 0.0;
    if (mb < 0)
        return d > 0;
    if (ma < 0)
        return 0;
    return a.area < b.area;
}

fanout_cost_t fanout_cost_combine(fanout_cost_t a, fanout_cost_t b) {
    fanout_cost_t c;
    c.slack.rise = std::min(a.slack.rise, b.slack.rise);
    c.slack.fall = std::min(a.slack.fall, b.slack.fall);
    c.area = a.area + b.area;
    return c;
}

// ---- The log of created nodes ----

namespace {

map_options_t global{};
array_t *node_log = nullptr;

// Primary inputs and constants keep theirs.
void clear_binding(node_t *node) {
    if (node->type == PRIMARY_INPUT || MAP(node) == nullptr)
        return;
    node_function_t f = node_function(node);
    if (f == NODE_0 || f == NODE_1)
        return;
    map_node_t *record = MAP(node);
    if (record->save_binding != nullptr)
        FREE(record->save_binding);
    record->gate = NIL(lib_gate_t);
    record->ninputs = 0;
}

} // namespace

void fanout_log_init(map_options_t *options) {
    global = *options;
    if (!global.fanout_log_on)
        return;
    util_assert(node_log == NIL(array_t), kSource);
    node_log = array_alloc(sizeof(node_t *), 0);
}

void fanout_log_add_node(node_t *node) {
    if (global.fanout_log_on && node_log != nullptr)
        array_insert_last(node_t *, node_log, node);
}

void fanout_log_cleanup(network_t *network) {
    util_assert(global.fanout_log_on, kSource);
    if (node_log != nullptr) {
        for (int i = array_n(node_log) - 1; i >= 0; i--) {
            node_t *node = array_fetch(node_t *, node_log, i);
            clear_binding(node);
            util_assert(node_num_fanout(node) == 0, kSource);
            network_delete_node(network, node);
        }
        array_free(node_log);
        node_log = nullptr;
    }
    for (ls_item *item = network->nodes->first; item != nullptr; item = item->next)
        clear_binding((node_t *)item->data);
}

int fanout_log_best_slack_index(delay_time_t *pairs, int count) {
    int best = 0;
    for (int i = 1; i < count; i++)
        if (getmin(pairs[i]) > getmin(pairs[best]))
            best = i;
    return best;
}
