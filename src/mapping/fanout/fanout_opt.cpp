// Fanout optimization: sink groups and costs, the passes over the network,
// the competition of algorithms and source candidates per signal, and the
// log of the nodes a run creates.
#include "mapping/fanout/fanout_opt.h"

#include "foundation/util.h"
#include "mapping/fanout/fanout_alg.h"
#include "mapping/fanout/fanout_delay.h"
#include "mapping/fanout/fanout_resize.h"
#include "mapping/fanout/fanout_tree.h"
#include "mapping/fanout/fanout_util.h"
#include "mapping/fanout/peephole.h"
#include "mapping/fanout/virt_net.h"
#include "mapping/fanout/virtual_delay.h"
#include "mapping/library.h"
#include "mapping/map_int.h"
#include "network/node_algebra.h"
#include "shell/shell.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

namespace {

const char *kSource = "fanout_opt";

} // namespace

// ---- Sink groups and costs ----

fanout_info_t fanout_info_empty() {
    // Even an empty group owns a table and an array, so it too must go through fanout_info_free.
    fanout_info_t group{};
    group.table = st_new_table(st_compare_pointers, st_hash_pointer);
    group.links = array_alloc(sizeof(gate_link_t *), 0);
    return group;
}

// The group stores its own copy, so the caller can reuse the link it passed. The table records
// membership by the copy's address, while the array keeps the order of insertion.
void fanout_info_add_link(fanout_info_t *group, const gate_link_t *link) {
    gate_link_t *copy = ALLOC(gate_link_t, 1);
    *copy = *link;
    st_insert(group->table, copy, 0);
    array_insert_last(gate_link_t *, group->links, copy);
}

// Links into the other source are left out: it is a second source of the same signal, not a sink
// to be served. A null source gives an empty group.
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

// Sorts by earliest required time, then by heavier load, then by lower pin. Of two sinks required
// at 3.0 with loads 1 and 2, the one with load 2 comes first.
int fanout_sink_compare(const void *a, const void *b) {
    const gate_link_t *x = *(gate_link_t *const *)a;
    const gate_link_t *y = *(gate_link_t *const *)b;
    double rx = GETMIN(x->required), ry = GETMIN(y->required);
    if (rx != ry)
        return rx < ry ? -1 : 1;
    if (x->load != y->load)
        return x->load > y->load ? -1 : 1;
    if (x->pin != y->pin)
        return x->pin < y->pin ? -1 : 1;
    return 0;
}

// Derives the sorted sinks and the running sums the algorithms read. Membership is decided by the
// table, so a link deleted from it is skipped though it is still in links. With no sinks the
// arrays are not allocated, and fanout_info_free uses n_elts == 0 to know that.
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
        // Entry i is the load of the sinks before i, so the load of sinks i to j - 1 is
        // cumul_load[j] - cumul_load[i]. Loads 2, 3, 1 give 0, 2, 5, 6.
        group->cumul_load[i] = sum;
        sum += order[(size_t)i]->load;
    }
    group->cumul_load[n] = sum;
    delay_time_t running = PLUS_INFINITY;
    // Built from the back so that entry i covers sinks i to n - 1, with rise and fall taken
    // separately. Sinks {4, 7} and {5, 3} give {4, 3} at index 0.
    for (int i = n - 1; i >= 0; i--) {
        running.rise = std::min(running.rise, order[(size_t)i]->required.rise);
        running.fall = std::min(running.fall, order[(size_t)i]->required.fall);
        group->min_required[i] = running;
    }
    group->total_load = sum;
}

// With free_links 0 the links survive for other holders. The group is reset at the end, so freeing
// it a second time finds nothing to release.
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

// While b misses its required time, a must have the larger slack to win; once b meets it, a must
// meet it too and have less area. A slack of -1 beats -2 whatever the areas, and slack 0.5 with
// area 3 beats slack 2.0 with area 4. Differences below 0.0001 count as none, and equal costs are
// not better either way.
int fanout_cost_better(fanout_cost_t a, fanout_cost_t b) {
    double ma = GETMIN(a.slack), mb = GETMIN(b.slack);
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

// The worse slack is kept per edge, since both trees have to hold, while the areas add up.
fanout_cost_t fanout_cost_combine(fanout_cost_t a, fanout_cost_t b) {
    fanout_cost_t c;
    c.slack.rise = std::min(a.slack.rise, b.slack.rise);
    c.slack.fall = std::min(a.slack.fall, b.slack.fall);
    c.area = a.area + b.area;
    return c;
}

// ---- The run ----

namespace {

// The log of the nodes the run created.
array_t *node_log = nullptr;
// The node being optimized, kept here so that fanout_opt_get_real_source and
// fanout_opt_get_other_source can be asked without arguments.
node_t *current_node = nullptr;

// trees[p] is rooted at the source of polarity p; one-source solutions fill one slot, two-source
// ones both. There is no destructor and copies share the trees, so after an assignment just one of
// the two may be freed.
struct fanout_solution_t {
    array_t *trees[2] = {nullptr, nullptr};
    fanout_cost_t costs[2] = {};
    fanout_cost_t total = {MINUS_INFINITY, 1073741824.0};
    bool exists = false;
};

void free_solution(fanout_solution_t *solution) {
    for (array_t *&tree : solution->trees)
        if (tree != nullptr) {
            fanout_tree_free(tree, 0);
            tree = nullptr;
        }
    solution->exists = false;
}

array_t *algorithms() {
    return map_run_options().fanout_algs != nullptr ? map_run_options().fanout_algs
                                                    : fanout_alg_array_get(0, nullptr);
}

// Every source the driver optimizes must end with a tree: when no algorithm
// took part (noalg's min_size raised above the sink count), noalg serves it.
int try_noalg(fanout_info_t *groups, array_t **tree, fanout_cost_t *cost) {
    *tree = fanout_tree_alloc();
    *cost = {MINUS_INFINITY, 1073741824.0};
    noalg_optimize(groups, *tree, cost);
    fanout_tree_build_rooted(*tree);
    fanout_tree_check(*tree, cost, groups);
    return 1;
}

// Lets every enabled algorithm build a tree from this source, keeps the best in slot p of the
// solution and frees the rest. The source is registered for the whole contest, because the
// algorithms and checks work against it.
void fanout_opt_try_algorithms(node_t *source, fanout_info_t *groups, int p,
                               fanout_solution_t *solution) {
    fanout_delay_add_mapped_source(source, p);
    array_t *algs = algorithms();
    int n = array_n(algs);
    int total = groups[0].n_elts + groups[1].n_elts;
    std::vector<array_t *> trees((size_t)n, nullptr);
    std::vector<fanout_cost_t> costs((size_t)n);
    std::vector<int> produced((size_t)n, 0);
    for (int i = 0; i < n; i++) {
        fanout_alg_t *alg = (fanout_alg_t *)algs->data + i;
        trees[(size_t)i] = fanout_tree_alloc();
        costs[(size_t)i] = {MINUS_INFINITY, 1073741824.0};
        // An algorithm that is switched off, too small a problem for its min_size, or a zero
        // return all leave produced at 0, and its tree is discarded below.
        if (alg->min_size <= total && alg->on && alg->optimize != nullptr &&
            alg->optimize(groups, trees[(size_t)i], &costs[(size_t)i])) {
            produced[(size_t)i] = 1;
            fanout_tree_build_rooted(trees[(size_t)i]);
            fanout_tree_check(trees[(size_t)i], &costs[(size_t)i], groups);
            // Runs before the costs are compared, so the choice is made on the cost the peephole
            // step leaves behind.
            if (alg->peephole)
                fanout_tree_peephole(trees[(size_t)i], &costs[(size_t)i], groups,
                                     map_run_options().verbose);
        }
    }
    int best_sol = -1;
    fanout_cost_t best = {MINUS_INFINITY, 1073741824.0};
    // The comparison is strict, so among equal costs the algorithm listed first wins.
    for (int i = 0; i < n; i++)
        if (produced[(size_t)i] && fanout_cost_better(costs[(size_t)i], best)) {
            best = costs[(size_t)i];
            best_sol = i;
        }
    for (int i = 0; i < n; i++)
        if (i != best_sol)
            fanout_tree_free(trees[(size_t)i], 0);
    if (best_sol == -1) {
        try_noalg(groups, &solution->trees[p], &solution->costs[p]);
    } else {
        solution->trees[p] = trees[(size_t)best_sol];
        solution->costs[p] = best;
    }
    fanout_delay_free_sources();
}

bool node_is_bound(node_t *node) {
    return MAP(node) != nullptr && MAP(node)->gate != NIL(lib_gate_t);
}

// Returns 0 with the groups already freed when there is nothing to optimize; after 1 the caller
// has to free both.
int fanout_opt_setup_sources(node_t *node, node_t **sources, fanout_info_t *groups) {
    sources[POLAR_X] = node;
    sources[POLAR_Y] = MAP(node)->fanout_twin;
    for (int p = POLAR_X; p <= POLAR_Y; p++) {
        groups[p] = fanout_info_collect_links(sources[p], sources[1 - p]);
        fanout_info_init(&groups[p]);
    }
    // Done after the links are collected: a node that cannot act as a source is dropped from
    // sources, but its sinks stay in the groups and must be served from the other one.
    for (int p = POLAR_X; p <= POLAR_Y; p++)
        sources[p] = sources[p] == nullptr ? nullptr : fanout_opt_active_source(sources[p]);
    int n = groups[0].n_elts + groups[1].n_elts;
    // A signal without sinks is skipped in any case, one with a single sink unless
    // opt_single_fanout is set.
    if (n < 2 && (n < 1 || map_run_options().opt_single_fanout == 0)) {
        fanout_info_free(&groups[0], 1);
        fanout_info_free(&groups[1], 1);
        return 0;
    }
    return 1;
}

// The total of a two-source candidate carries the sources' own gates.
void add_source_areas(fanout_solution_t *candidate, node_t **sources) {
    for (int p = POLAR_X; p <= POLAR_Y; p++)
        if (sources[p] != nullptr && node_is_bound(sources[p]))
            candidate->total.area += MAP(sources[p])->gate->area;
}

// network_dfs lists fanins before fanouts, so going backwards handles a node after the nodes it
// feeds, whose required times it depends on.
void run_pass(array_t *order) {
    for (int i = array_n(order) - 1; i >= 0; i--)
        fanout_opt_node(array_fetch(node_t *, order, i));
}

} // namespace

// Prepares the virtual network, sets required times at the outputs and optimizes from the outputs
// back. With area_recover a second pass follows, and gates may then be resized.
void fanout_opt_network(network_t *network, map_options_t options) {
    map_set_run_options(options);
    if (!map_run_options().fanout_optimize && !map_run_options().area_recover)
        return;
    fanout_log_init(&options);
    fanout_alg_init_all(network);

    virt_net_build(network, &options);
    virt_net_remove_wires(network);
    virt_net_prepare_sources(network);
    virtual_delay_compute(network, &options);
    virtual_delay_set_output_required(network);
    array_t *order = network_dfs(network);
    run_pass(order);
    array_free(order);

    if (map_run_options().area_recover) {
        virtual_delay_compute(network, &options);
        virt_net_prepare_sources(network);
        // The second pass takes its required times from the arrivals just recomputed. Where these
        // are met, fanout_cost_better decides by area, which is how area is won back.
        virtual_delay_set_required_from_arrival(network);
        // The order is computed anew because the first pass can add and remove nodes.
        order = network_dfs(network);
        run_pass(order);
        array_free(order);
    }
    if (map_run_options().area_recover && map_run_options().resize_gates)
        fanout_resize_network(network, &options);
}

void fanout_opt_node(node_t *node) {
    // Gates whose latch type is neither combinational nor unknown get no new tree, just an updated
    // required time.
    if (node_is_bound(node)) {
        int type = MAP(node)->gate->latch_type;
        if (type != COMBINATIONAL && type != UNKNOWN) {
            virtual_delay_update_required(node);
            return;
        }
    }
    switch (node_function(node)) {
    case NODE_PI:
    case NODE_AND:
    case NODE_OR:
    case NODE_COMPLEX:
        // A zero result means no tree was built, so the required time has to be updated here
        // instead.
        if (fanout_opt_optimize_sources(node) == 0 &&
            (node->type == PRIMARY_INPUT || node_is_bound(node)))
            virtual_delay_update_required(node);
        break;
    // An inverter does not start an optimization itself; its sinks are reached when it is the
    // fanout_twin of another node.
    case NODE_INV:
        if (node_is_bound(node))
            virtual_delay_update_required(node);
        break;
    case NODE_0:
    case NODE_1:
        if (!map_run_options().no_warning)
            std::fputs("WARNING: constants should have been removed earlier\n", zeberr);
        break;
    case NODE_BUF:
        util_fail(kSource, "should not be any buffers in underlying network");
    case NODE_PO:
    case NODE_UNDEFINED:
        break;
    }
}

// Runs the contest for one signal: all sinks from either source, then the sinks split between both
// sources. The winner is built into the network, possibly kept for the next iteration, and sources
// left without a tree are removed. Returns 0 if nothing was done.
int fanout_opt_optimize_sources(node_t *node) {
    node_t *sources[2];
    fanout_info_t groups[2];
    if (MAP(node) == nullptr || !fanout_opt_setup_sources(node, sources, groups))
        return 0;
    current_node = node;
    fanout_solution_t best;
    if (sources[POLAR_X] != nullptr) {
        fanout_opt_try_algorithms(sources[POLAR_X], groups, POLAR_X, &best);
        best.total = best.costs[POLAR_X];
        best.exists = true;
    }
    if (sources[POLAR_Y] != nullptr) {
        fanout_solution_t other;
        fanout_opt_try_algorithms(sources[POLAR_Y], groups, POLAR_Y, &other);
        other.total = other.costs[POLAR_Y];
        other.exists = true;
        // On equal costs the newer candidate replaces the old one, here and in the split case
        // below.
        if (best.exists && fanout_cost_better(best.total, other.total)) {
            free_solution(&other);
        } else {
            free_solution(&best);
            best = other;
        }
    }
    // Splitting needs two usable sources and sinks in both polarities; otherwise one source would
    // have nothing to drive.
    if (sources[POLAR_X] != nullptr && sources[POLAR_Y] != nullptr && groups[0].n_elts > 0 &&
        groups[1].n_elts > 0) {
        fanout_info_t empty = fanout_info_empty();
        fanout_info_init(&empty);
        for (int swap = 0; swap < 2; swap++) {
            // Each source its own polarity, then each the other one.
            node_t *for_x = swap ? sources[POLAR_Y] : sources[POLAR_X];
            // for_x serves the sinks of groups[0] and for_y those of groups[1], while px and py
            // are the polarities of those sources. With swap at 1 the POLAR_Y source serves
            // groups[0], and its tree lands in trees[POLAR_Y].
            node_t *for_y = swap ? sources[POLAR_X] : sources[POLAR_Y];
            int px = swap ? POLAR_Y : POLAR_X, py = swap ? POLAR_X : POLAR_Y;
            fanout_solution_t candidate;
            // These are shallow copies that share their arrays with groups and empty, so they are
            // not freed themselves.
            fanout_info_t only_x[2] = {groups[0], empty}, only_y[2] = {empty, groups[1]};
            fanout_opt_try_algorithms(for_x, only_x, px, &candidate);
            fanout_opt_try_algorithms(for_y, only_y, py, &candidate);
            candidate.total =
                fanout_cost_combine(candidate.costs[POLAR_X], candidate.costs[POLAR_Y]);
            add_source_areas(&candidate, sources);
            candidate.exists = true;
            if (best.exists && fanout_cost_better(best.total, candidate.total)) {
                free_solution(&candidate);
            } else {
                free_solution(&best);
                best = candidate;
            }
        }
        fanout_info_free(&empty, 1);
    }
    util_assert(best.exists, kSource);
    for (int p = POLAR_X; p <= POLAR_Y; p++)
        if (best.trees[p] != nullptr) {
            // The contest unregistered its sources, so the winning one is registered again while
            // its tree is built.
            fanout_delay_add_mapped_source(sources[p], p);
            fanout_tree_build_network(best.trees[p]);
            fanout_delay_free_sources();
        }
    // The next pass's estimation starts from the tree at the signal's
    // multiple-fanout point, which has one source. A solution of two trees
    // (both sources real, as inverter sources allow) or a signal that fans
    // out only inside overlapping covers (internal fanout) has no such tree:
    // the estimation builds its own there.
    bool kept = false;
    if (map_run_options().fanout_iterate && groups[0].n_elts + groups[1].n_elts > 1 &&
        fanout_tree_has_pin_index() &&
        (best.trees[POLAR_X] == nullptr) != (best.trees[POLAR_Y] == nullptr)) {
        int p = best.trees[POLAR_X] != nullptr ? POLAR_X : POLAR_Y;
        node_t *twin = MAP(node)->fanout_twin;
        // The tree is stored where the estimation looks for it: at the twin if that one has
        // several fanouts, else at the node.
        node_t *node_x = twin != nullptr && node_num_fanout(twin) > 1 ? twin : node;
        if (node_num_fanout(node_x) > 1 && fanout_tree_sinks_have_index(best.trees[p])) {
            MAP(node_x)->fanout_tree = fanout_tree_index_sinks(best.trees[p]);
            MAP(node_x)->fanout_tree_source = sources[p];
            // Ownership has moved to the map record, and clearing the slot keeps free_solution
            // from freeing the tree. The kept flag then stops the empty slot from being read as an
            // unused source below.
            best.trees[p] = nullptr;
            kept = true;
        }
    }
    // No tree starts from this source, so it is removed from the network; the same goes for the
    // twin.
    if (best.trees[POLAR_X] == nullptr && !kept)
        virt_net_remove_node(node, 1);
    if (best.trees[POLAR_Y] == nullptr && !kept && MAP(node)->fanout_twin != nullptr)
        virt_net_remove_node(MAP(node)->fanout_twin, 1);
    free_solution(&best);
    fanout_info_free(&groups[0], 1);
    fanout_info_free(&groups[1], 1);
    return 1;
}

// Accepts a primary input or a bound gate with at least two inputs. A bound inverter therefore
// gives null and its sinks are served from the other source.
node_t *fanout_opt_active_source(node_t *node) {
    if (node == nullptr)
        return nullptr;
    if (node->type == PRIMARY_INPUT)
        return node;
    if (node_is_bound(node) && MAP(node)->ninputs >= 2)
        return node;
    return nullptr;
}

node_t *fanout_opt_get_real_source() {
    if (current_node == nullptr)
        return nullptr;
    node_t *twin = MAP(current_node)->fanout_twin;
    if (fanout_opt_active_source(current_node) != nullptr)
        return current_node;
    if (fanout_opt_active_source(twin) != nullptr)
        return twin;
    return nullptr;
}

// If the current node is the real source, this is its twin, possibly null; if the twin is, it is
// the current node. When neither can drive, the twin is preferred and the current node is the
// fallback.
node_t *fanout_opt_get_other_source() {
    node_t *real = fanout_opt_get_real_source();
    node_t *twin = current_node == nullptr ? nullptr : MAP(current_node)->fanout_twin;
    if (real == current_node && real != nullptr)
        return twin;
    if (real != nullptr)
        return current_node;
    return twin != nullptr ? twin : current_node;
}

// ---- The log of created nodes ----

namespace {

// Primary inputs and constants keep theirs.
void clear_binding(node_t *node) {
    // Without a gate the node no longer counts as bound for node_is_bound.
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
    map_set_run_options(*options);
    if (!map_run_options().fanout_log_on)
        return;
    // The previous log must have been released by fanout_log_cleanup, so two logged runs need a
    // cleanup between them.
    util_assert(node_log == NIL(array_t), kSource);
    node_log = array_alloc(sizeof(node_t *), 0);
}

void fanout_log_add_node(node_t *node) {
    if (map_run_options().fanout_log_on && node_log != nullptr)
        array_insert_last(node_t *, node_log, node);
}

void fanout_log_cleanup(network_t *network) {
    util_assert(map_run_options().fanout_log_on, kSource);
    if (node_log != nullptr) {
        // Newest first, so that a logged node is deleted after the later ones it feeds; one that
        // still has fanouts trips the assertion.
        for (int i = array_n(node_log) - 1; i >= 0; i--) {
            node_t *node = array_fetch(node_t *, node_log, i);
            clear_binding(node);
            util_assert(node_num_fanout(node) == 0, kSource);
            network_delete_node(network, node);
        }
        array_free(node_log);
        node_log = nullptr;
    }
    // The nodes that remain lose their gates as well, apart from primary inputs and constants.
    for (ls_item *item = network->nodes->first; item != nullptr; item = item->next)
        clear_binding((node_t *)item->data);
}

// Picks the pair whose worse edge is largest, the lowest index on a tie: {3, 5} and {4, 4} compare
// as 3 and 4, giving 1. A count of 0 also returns 0, so the caller needs at least one pair for the
// index to be usable.
int fanout_log_best_slack_index(delay_time_t *pairs, int count) {
    int best = 0;
    for (int i = 1; i < count; i++)
        if (GETMIN(pairs[i]) > GETMIN(pairs[best]))
            best = i;
    return best;
}
