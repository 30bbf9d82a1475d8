// Bottom-up fanout trees, grown from the least critical sinks towards the
// source, once per source of the signal.
#include "mapping/fanout/bottom_up.h"

#include "foundation/util.h"
#include "mapping/fanout/fanout_delay.h"
#include "mapping/fanout/fanout_tree.h"

#include <algorithm>
#include <memory>
#include <unordered_map>
#include <vector>

namespace {

const char *kSource = "bottom_up";

// One node of the tree being grown. A real sink has no children and its own
// link; a gate (or the source at the root) has the pseudo link that stands
// for its input in the sink groups above it.
struct bottom_up_node_t {
    delay_time_t required; // at a gate's input; the slack at the source
    double area;           // of the subtree
    int gate;              // delay-gate index; -1 for a real sink
    std::vector<bottom_up_node_t *> children;
    gate_link_t *link;
};

// Every link, real or pseudo, that takes part in one source's tree, with
// the node it stands for; the nodes and pseudo links are owned here.
struct bottom_up_table_t {
    std::unordered_map<gate_link_t *, bottom_up_node_t *> by_link;
    std::vector<std::unique_ptr<bottom_up_node_t>> nodes;
    std::vector<std::unique_ptr<gate_link_t>> pseudo_links;

    bottom_up_node_t *add(bottom_up_node_t node) {
        nodes.push_back(std::make_unique<bottom_up_node_t>(std::move(node)));
        by_link[nodes.back()->link] = nodes.back().get();
        return nodes.back().get();
    }
};

n_gates_t bounds;

gate_link_t *sink_at(fanout_info_t *group, int i) {
    return array_fetch(gate_link_t *, group->sinks, i);
}

// The load a driver of sinks f.. of the group sees, wires included.
double group_load(fanout_info_t *group, int f) {
    return group->total_load - group->cumul_load[f] + map_wire_load(group->n_elts - f);
}

// A group over links that belong to someone else (the caller's sinks or the
// table's pseudo links): freed without them.
void add_borrowed(fanout_info_t *group, gate_link_t *link) {
    st_insert(group->table, link, 0);
    array_insert_last(gate_link_t *, group->links, link);
}

// Gate g drives sinks f.. of the group; the node enters the table under its
// new pseudo link.
bottom_up_node_t *bottom_up_new_node(fanout_info_t *group, int f, int g, bottom_up_table_t *table) {
    delay_time_t r = fanout_delay_backward_load(group->min_required[f], g, group_load(group, f));
    auto link = std::make_unique<gate_link_t>();
    link->node = NIL(node_t);
    link->pin = -1;
    if (g >= bounds.source_start) {
        link->required = r;
        link->load = 0.0;
    } else {
        link->required = fanout_delay_backward_intrinsic(r, g);
        link->load = fanout_delay_get_buffer_load(g);
    }
    bottom_up_node_t node{link->required, fanout_delay_get_area(g), g, {}, link.get()};
    for (int i = f; i < group->n_elts; i++) {
        auto child = table->by_link.find(sink_at(group, i));
        if (child == table->by_link.end())
            util_assert_failed("st_lookup(table, (char *) link, (char **) &child)", __LINE__,
                               kSource);
        node.children.push_back(child->second);
        node.area += child->second->area;
    }
    table->pseudo_links.push_back(std::move(link));
    return table->add(std::move(node));
}

// The polarity whose least critical sink is the later one; POLAR_Y on ties.
int bottom_up_next_polarity(fanout_info_t *fanout_info) {
    util_assert(fanout_info[POLAR_X].n_elts != 0 || fanout_info[POLAR_Y].n_elts != 0, kSource);
    if (fanout_info[POLAR_X].n_elts == 0)
        return POLAR_Y;
    if (fanout_info[POLAR_Y].n_elts == 0)
        return POLAR_X;
    double x = GETMIN(sink_at(&fanout_info[POLAR_X], fanout_info[POLAR_X].n_elts - 1)->required);
    double y = GETMIN(sink_at(&fanout_info[POLAR_Y], fanout_info[POLAR_Y].n_elts - 1)->required);
    return x <= y ? POLAR_Y : POLAR_X;
}

// The gate to put over the least critical sinks of the group and the first
// sink it takes; gate -1 when the source should rather drive the whole
// group itself (asked only when nothing else is left).
void bottom_up_choose_buffer(fanout_info_t *group, int s, int last_only, int *best_gate,
                             int *best_sink) {
    int n = group->n_elts;
    double total = group->total_load + map_wire_load(n);
    *best_gate = -1;
    *best_sink = 0;
    int best_count = 0;
    delay_time_t best = MINUS_INFINITY;
    for (int b = n == 1 ? bounds.inverter_start : 0; b < bounds.inverter_end; b++) {
        int m = fanout_delay_get_buffer_fanout(s, b, total, n);
        int f = bottom_up_group_start(group, m);
        delay_time_t r =
            fanout_delay_backward_load(group->min_required[f], b, group_load(group, f));
        r = fanout_delay_backward_intrinsic(r, b);
        r = fanout_delay_backward_load(r, s,
                                       m * fanout_delay_get_buffer_load(b) + map_wire_load(m));
        if (GETMIN(best) < GETMIN(r)) {
            best = r;
            *best_gate = b;
            *best_sink = f;
            best_count = m;
        }
    }
    if (last_only && best_count == 1) {
        util_assert(*best_sink == 0, kSource);
        delay_time_t direct = fanout_delay_backward_load(group->min_required[0], s, total);
        if (GETMIN(best) < GETMIN(direct)) {
            *best_gate = -1;
            *best_sink = 0;
        }
    }
}

// Groups sinks under new gates until the source s drives the rest; gives
// the root. The caller's pair is left alone; each step's pair replaces the
// one before.
bottom_up_node_t *bottom_up_rec(fanout_info_t *caller, int s, bottom_up_table_t *table) {
    int source_polarity = fanout_delay_get_source_polarity(s);
    fanout_info_t *fanout_info = caller;
    fanout_info_t pair[2];
    bottom_up_node_t *root = nullptr;
    while (root == nullptr) {
        int sp = source_polarity;
        if (fanout_info[sp].n_elts == 1 && fanout_info[1 - sp].n_elts == 0) {
            root = bottom_up_new_node(&fanout_info[sp], 0, s, table);
            break;
        }
        int p = bottom_up_next_polarity(fanout_info), q = 1 - p;
        int last_only = p == sp && fanout_info[q].n_elts == 0;
        int b, f;
        bottom_up_choose_buffer(&fanout_info[p], s, last_only, &b, &f);
        if (b == -1) {
            util_assert(p == source_polarity && fanout_info[q].n_elts == 0, kSource);
            root = bottom_up_new_node(&fanout_info[p], 0, s, table);
            break;
        }
        bottom_up_node_t *node = bottom_up_new_node(&fanout_info[p], f, b, table);
        // An inverter's input needs the other polarity.
        int lands = b >= bounds.inverter_start ? q : p;
        fanout_info_t next[2] = {fanout_info_empty(), fanout_info_empty()};
        for (int i = 0; i < f; i++)
            add_borrowed(&next[p], sink_at(&fanout_info[p], i));
        for (int i = 0; i < fanout_info[q].n_elts; i++)
            add_borrowed(&next[q], sink_at(&fanout_info[q], i));
        add_borrowed(&next[lands], node->link);
        fanout_info_init(&next[POLAR_X]);
        fanout_info_init(&next[POLAR_Y]);
        if (fanout_info == pair) {
            fanout_info_free(&pair[POLAR_X], 0);
            fanout_info_free(&pair[POLAR_Y], 0);
        }
        pair[POLAR_X] = next[POLAR_X];
        pair[POLAR_Y] = next[POLAR_Y];
        fanout_info = pair;
    }
    if (fanout_info == pair) {
        fanout_info_free(&pair[POLAR_X], 0);
        fanout_info_free(&pair[POLAR_Y], 0);
    }
    return root;
}

void bottom_up_emit(array_t *tree, bottom_up_node_t *node) {
    if (node->children.empty()) {
        fanout_tree_add_sink(tree, node->link);
        return;
    }
    fanout_tree_add_buffer(tree, node->gate, (int)node->children.size());
    for (bottom_up_node_t *child : node->children)
        bottom_up_emit(tree, child);
}

fanout_cost_t bottom_up_for_source(fanout_info_t *fanout_info, int s, array_t *tree) {
    bottom_up_table_t table;
    for (int p = POLAR_X; p <= POLAR_Y; p++)
        for (int i = 0; i < fanout_info[p].n_elts; i++) {
            gate_link_t *link = sink_at(&fanout_info[p], i);
            table.add({link->required, 0.0, -1, {}, link});
        }
    bottom_up_node_t *root = bottom_up_rec(fanout_info, s, &table);
    fanout_cost_t cost = {root->required, root->area};
    bottom_up_emit(tree, root);
    for (const auto &[link, node] : table.by_link)
        util_assert(link == node->link, kSource);
    return cost;
}

} // namespace

void bottom_up_init(network_t *, fanout_alg_t *alg) {
    alg->optimize = bottom_up_optimize;
}

int bottom_up_optimize(fanout_info_t *groups, array_t *tree, fanout_cost_t *cost) {
    fanout_delay_get_bounds(&bounds);
    *cost = {MINUS_INFINITY, 1073741824.0};
    array_t *best = nullptr;
    for (int s = bounds.source_start; s < bounds.n_delay_gates; s++) {
        array_t *candidate = fanout_tree_alloc();
        fanout_cost_t c = bottom_up_for_source(groups, s, candidate);
        // The earlier source keeps ties; area does not count.
        if (GETMIN(cost->slack) < GETMIN(c.slack)) {
            if (best != nullptr)
                fanout_tree_free(best, 0);
            best = candidate;
            *cost = c;
        } else {
            fanout_tree_free(candidate, 0);
        }
    }
    if (best != nullptr) {
        fanout_tree_copy(tree, best);
        fanout_tree_free(best, 0);
    }
    return 1;
}

int bottom_up_group_start(fanout_info_t *fanout_info, int m) {
    util_assert(fanout_info->n_elts > 0, kSource);
    int n = fanout_info->n_elts;
    if (n == 1)
        return 0;
    for (int j = n - 2; j >= 0; j--)
        if (fanout_info->total_load / m < fanout_info->total_load - fanout_info->cumul_load[j])
            return j;
    return 0;
}
