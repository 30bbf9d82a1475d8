// The fast mode's choice of nodes to restructure: node weights from the
// cone figures, a minimum-weight cut of the critical part of the network
// through the max-flow package, and the collapsing of a chosen node's
// critical fanins into it.
#include "speedup/speedup.h"

#include "foundation/util.h"
#include "network/latch.h"
#include "network/node_algebra.h"
#include "network/node_print.h"
#include "network/sweep.h"
#include "shell/shell.h"
#include "speedup/maxflow.h"
#include "speedup/new_speed.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace {

// Picks the nodes to restructure and folds their surroundings into them. speed_compute_weights
// turns cone figures into integer weights, and speed_compute_cutset feeds these to a flow graph
// whose minimum cut names the cheapest set of nodes crossing the critical part.
// speed_absorb_region then gathers the critical fanins of a node and has speed_collapse_region
// merge them into it. speed_prune_cutset thins out a cut, but its weights table holds new_wght_t
// pointers, so the integer table of the first step cannot be passed to it.
struct figures {
    double time;
    double area;
};

// A flow-node name: the given one when free, else a variant of it.
std::string free_name(mf_graph_t *graph, const std::string &name) {
    // Counts upwards until the graph does not know the name: with x_dup taken, the next attempts
    // are x_dup_1 and x_dup_2.
    std::string candidate = name;
    for (long k = 1; st_is_member(graph->name_table, candidate.c_str()); k++)
        candidate = name + "_" + std::to_string(k);
    return candidate;
}

int weight_of(st_table *weights, node_t *node, int *w) {
    return st_lookup_int(weights, node, w);
}

} // namespace

// Works in two passes, because the scaling needs the smallest and largest time and area over all
// measured nodes. The caller receives the weights table and has to release it.
st_table *speed_compute_weights(network_t *network, speed_param *sp, array_t *nodes) {
    int highest;
    st_table *levels = speed_critical_levels(network, sp, &highest);
    // Holds the number of internal nodes on each critical level. The size is at least 1, so a
    // negative highest level still leaves a valid entry 0.
    std::vector<int> count((size_t)std::max(highest, 0) + 1, 0);
    for (ls_item *item = network->nodes->first; item != nullptr; item = item->next) {
        node_t *node = (node_t *)item->data;
        int level;
        if (node->type == INTERNAL && st_lookup_int(levels, node, &level))
            count[(size_t)level]++;
    }

    st_table *weights = st_new_table(st_compare_pointers, st_hash_pointer);
    std::vector<std::pair<node_t *, figures>> measured;
    double min_time = SPEED_HUGE, max_time = -SPEED_HUGE;
    int min_area = 10000, max_area = -10000;
    for (ls_item *item = network->nodes->first; item != nullptr; item = item->next) {
        node_t *node = (node_t *)item->data;
        if (node->type != INTERNAL || !speed_is_critical(node, sp))
            continue;
        double time;
        int area;
        if (!speed_cone_weight(node, sp, &time, &area)) {
            // A node without a usable cone figure still gets a weight, and thus a place in the
            // flow graph. It stays out of the ranges below so that it does not distort the scale.
            st_insert(weights, node, SPEED_AVOID_WEIGHT);
            continue;
        }
        measured.push_back({node, {time, (double)area}});
        min_time = std::min(min_time, time);
        max_time = std::max(max_time, time);
        min_area = std::min(min_area, area);
        max_area = std::max(max_area, area);
    }
    // When all nodes agree in time or area the spread is 0, and 1 takes its place to avoid a
    // division by zero; the scaled value is then the minimum for all of them.
    double area_spread = max_area - min_area, time_spread = max_time - min_time;
    if (area_spread == 0)
        area_spread = 1.0;
    if (time_spread == 0)
        time_spread = 1.0;

    struct shown {
        double t, a;
        int c;
    };
    std::unordered_map<node_t *, shown> detail;
    for (auto &[node, f] : measured) {
        // Time is scaled to 1..1001 and area to 0..1000. The added 1 keeps the best node from
        // costing nothing through its time. For times from 10 to 30, a time of 20 gives 10 * 1000
        // / 20 + 1 = 501.
        double t = (f.time - min_time) * 1000 / time_spread + 1;
        double a = (f.area - min_area) * 1000 / area_spread;
        int level = 0;
        st_lookup_int(levels, node, &level);
        // Sharing the cost among the nodes of a level keeps wide levels from being shut out merely
        // by their number. With t = 501, a = 250, an area weight of 1 and two nodes on the level,
        // the weight is 751 / 2, rounded up to 376.
        int c = std::max(count[(size_t)level], 1);
        int w = (int)std::ceil((t + sp->area_weight * a) / c);
        st_insert(weights, node, w);
        detail[node] = {t, a, c};
    }
    // The optional node list serves printing alone and does not affect the weights. Nodes to be
    // avoided are reported even without debug.
    if (nodes != nullptr) {
        for (int i = 0; i < array_n(nodes); i++) {
            node_t *node = array_fetch(node_t *, nodes, i);
            int w;
            if (!weight_of(weights, node, &w))
                continue;
            auto d = detail.find(node);
            if (d == detail.end())
                std::fprintf(zebout, "%-10s Weight( NEEDS TO BE AVOIDED  )   = %-6d\n",
                             node_name(node), w);
            else if (sp->debug)
                std::fprintf(zebout, "%-10s Weight(t=%6.4f ,a=%6.4f)/%2d = %-6d\n", node_name(node),
                             d->second.t, d->second.a, d->second.c, w);
        }
    }
    st_release_table(levels);
    return weights;
}

array_t *speed_compute_cutset(network_t *network, st_table *weights) {
    return speed_min_weight_cutset(network, weights, SPEED_INFINITE_CAPACITY);
}

// The cut is read before anything is released, since reading it needs both the graph and the name
// table. The returned array belongs to the caller.
array_t *speed_min_weight_cutset(network_t *network, st_table *weights, int infinity) {
    st_table *names;
    mf_graph_t *graph = speed_build_flow_graph(network, weights, infinity, &names);
    mf_maxflow(graph, 0);
    array_t *cut = speed_read_cutset(graph, names);
    st_generator *gen;
    char *key;
    // The keys are copies made with util_strsav, so they are released one by one before the table
    // goes.
    st_foreach_item(names, gen, &key, nullptr) util_release(key);
    st_release_table(names);
    mf_free_graph(graph);
    return cut;
}

// Splits each weighted node into two flow nodes joined by an edge with its weight, while all other
// edges get the infinite capacity. A cut of finite cost therefore consists of node edges. For
// weights 5 on a and 3 on b, with a feeding b, the cheapest cut is b at cost 3. The value of
// infinity has to exceed any sum of weights that a cut may reach.
mf_graph_t *speed_build_flow_graph(network_t *network, st_table *weights, int infinity,
                                   st_table **names) {
    mf_graph_t *graph = mf_alloc_graph();
    *names = st_new_table(std::strcmp, st_hash_string);
    mf_read_node(graph, "maxflow_source", 1);
    mf_read_node(graph, "maxflow_sink", 2);
    // Flow-node names are the node's name and the name with "_dup"; where
    // either is taken (a network may hold x and x_dup) a variant stands in.
    // The nodes' own names go first, so they keep them.
    std::vector<node_t *> weighted;
    for (ls_item *item = network->nodes->first; item != nullptr; item = item->next)
        if (st_is_member(weights, (node_t *)item->data))
            weighted.push_back((node_t *)item->data);
    std::unordered_map<node_t *, std::pair<std::string, std::string>> flow_names;
    for (node_t *node : weighted) {
        // If x and x_dup are both weighted, they keep these names here, and in the next loop their
        // second halves become x_dup_1 and x_dup_dup.
        std::string in = free_name(graph, node->name);
        mf_read_node(graph, in.c_str(), 0);
        flow_names[node].first = in;
    }
    for (node_t *node : weighted) {
        std::string dup = free_name(graph, std::string(node->name) + "_dup");
        mf_read_node(graph, dup.c_str(), 0);
        flow_names[node].second = dup;
    }

    array_t *order = network_dfs_from_input(network);
    for (int i = 0; i < array_n(order); i++) {
        node_t *node = array_fetch(node_t *, order, i);
        int w;
        if (node->type != INTERNAL || !weight_of(weights, node, &w))
            continue;
        const auto &[in, dup] = flow_names.at(node);
        mf_read_edge(graph, in.c_str(), dup.c_str(), w);
        // Only the first half of the pair is entered, because a cut node edge starts there and
        // speed_read_cutset looks up the start of each edge.
        st_insert(*names, util_strsav(in.c_str()), node);
        bool weighted_fanin = false;
        for (int k = 0; k < node->nin; k++) {
            if (!st_is_member(weights, node->fanin[k]))
                continue;
            weighted_fanin = true;
            mf_read_edge(graph, flow_names.at(node->fanin[k]).second.c_str(), in.c_str(), infinity);
        }
        // A node without weighted fanins begins a critical path and hangs on the source; in the
        // same way, one without weighted fanouts is tied to the sink. A node standing alone gets
        // both edges.
        if (!weighted_fanin)
            mf_read_edge(graph, "maxflow_source", in.c_str(), infinity);
        bool weighted_fanout = false;
        lsGenerator gen;
        node_t *fanout;
        foreach_fanout(node, gen, fanout) {
            if (st_is_member(weights, fanout)) {
                weighted_fanout = true;
                break;
            }
        }
        if (!weighted_fanout)
            mf_read_edge(graph, dup.c_str(), "maxflow_sink", infinity);
    }
    array_free(order);
    return graph;
}

array_t *speed_read_cutset(mf_graph_t *graph, st_table *names) {
    array_t *from, *to, *flows;
    mf_cutset_t *cut = mf_get_cutset(graph, &from, &to, &flows);
    if (mf_debug) {
        std::fputs("Cutset edges:", zebout);
        for (int i = 0; i < cut->count; i++)
            std::fprintf(zebout, "  %s(%d)", cut->from_names[i], cut->flows[i]);
        std::fputs("\n", zebout);
    }
    array_t *nodes = array_alloc(sizeof(node_t *), cut->count);
    for (int i = 0; i < cut->count; i++) {
        node_t *node;
        // The start of an infinite edge, the source or a second half, is not entered in the table
        // and ends up in the message instead of the result.
        if (st_lookup(names, cut->from_names[i], &node))
            array_insert_last(node_t *, nodes, node);
        else
            std::fprintf(zebout, "Unknown node %s encountered \n", cut->from_names[i]);
    }
    mf_free_cutset(cut);
    array_free(from);
    array_free(to);
    array_free(flows);
    return nodes;
}

void speed_absorb_region(node_t *node, speed_param *sp) {
    if (node->type != INTERNAL) {
        std::fputs("Can only absorb internal nodes \n", zebout);
        return;
    }
    st_table *table = st_new_table(st_compare_pointers, st_hash_pointer);
    array_t *region = array_alloc(sizeof(node_t *), 0);
    st_insert(table, node, sp->distance + 1);
    array_insert_last(node_t *, region, node);
    int expanded = 0;
    // Each round expands the nodes added by the previous one, so critical fanins up to
    // sp->distance levels away are gathered. The walk stops early once a round adds nothing.
    for (int d = sp->distance; d >= 1; d--) {
        int end = array_n(region);
        if (expanded == end)
            break;
        for (; expanded < end; expanded++) {
            node_t *n = array_fetch(node_t *, region, expanded);
            for (int i = 0; i < n->nin; i++) {
                node_t *f = n->fanin[i];
                if (node_function(f) == NODE_PI) {
                    // Primary inputs enter the table but not the region, so they are never
                    // collapsed. The test in speed_collapse_region has to exclude them for that
                    // reason.
                    st_insert(table, f, 0);
                } else if (!st_is_member(table, f) && speed_is_critical(f, sp)) {
                    st_insert(table, f, d);
                    array_insert_last(node_t *, region, f);
                }
            }
        }
    }
    speed_collapse_region(node, sp, region, table);
    array_free(region);
    st_release_table(table);
}

// Expects the node itself as entry 0 of region, which the collapsing loop skips. If a table is
// given, each member other than a primary input or the node has to be in region too, or the loop
// might not end. The region array can still name deleted nodes afterwards.
void speed_collapse_region(node_t *node, speed_param *sp, array_t *region, st_table *table) {
    st_table *own = nullptr;
    if (table == nullptr) {
        own = table = st_new_table(st_compare_pointers, st_hash_pointer);
        for (int i = 0; i < array_n(region); i++)
            st_insert(table, array_fetch(node_t *, region, i), 0);
    }
    // The original fanins are saved before collapsing replaces them, as the cleanup below starts
    // from them.
    std::vector<node_t *> work(node->fanin, node->fanin + node->nin);
    if (sp->debug)
        std::fputs("Collapsing nodes \n", zebout);
    auto region_fanin_left = [&] {
        for (int i = 0; i < node->nin; i++)
            if (node_function(node->fanin[i]) != NODE_PI && st_is_member(table, node->fanin[i]))
                return true;
        return false;
    };
    // One pass may not be enough, because collapsing can bring back a fanin already handled. If
    // the node uses a and b, and b uses a, then collapsing a and after it b makes a a fanin again,
    // and the second pass removes it.
    do {
        for (int i = 1; i < array_n(region); i++) {
            node_t *r = array_fetch(node_t *, region, i);
            if (sp->debug && node->nin > 2)
                std::fprintf(zebout, "WARN: Collapsing at node %s : %s with mo re than 2 ip\n",
                             node_name(node), node_name(r));
            if (node_collapse(node, r) && sp->debug)
                node_print_eqn(zebout, r);
        }
    } while (region_fanin_left());
    node_replace(node, node_simplify(node, nullptr, 1));

    network_t *network = node->network;
    std::unordered_set<node_t *> seen(work.begin(), work.end());
    // The loop goes by index because the list grows while it is walked. A node that still has
    // fanouts or belongs to a latch stays, and its fanins are then not followed from here.
    for (size_t i = 0; i < work.size(); i++) {
        node_t *n = work[i];
        if (node_num_fanout(n) != 0 || latch_from_node(n) != nullptr)
            continue;
        // The fanins are queued before the node is deleted, since its fanin array cannot be read
        // afterwards.
        for (int k = 0; k < n->nin; k++)
            if (seen.insert(n->fanin[k]).second)
                work.push_back(n->fanin[k]);
        node_t *key = n;
        // The entry goes first, so that a table owned by the caller keeps no pointer to a deleted
        // node. st_delete takes the address of the key, hence the local copy.
        st_delete(table, &key, nullptr);
        network_delete_node(network, n);
    }
    if (own != nullptr)
        st_release_table(own);
}

namespace {

// Every node that j reaches through fanouts, short of the cut node i, lies
// in i's region: transforming i's region takes j's place as well.
bool covered_by_region(node_t *j, node_t *i, st_table *region) {
    std::unordered_set<node_t *> seen{j};
    std::vector<node_t *> work{j};
    while (!work.empty()) {
        node_t *n = work.back();
        work.pop_back();
        lsGenerator gen;
        node_t *fanout;
        foreach_fanout(n, gen, fanout) {
            // Paths end at the cut node, and nodes met before are not walked again. If j feeds i
            // through a but also feeds some b outside the region, the answer is false, because b
            // still depends on j.
            if (fanout == i || !seen.insert(fanout).second)
                continue;
            if (!st_is_member(region, fanout))
                return false;
            work.push_back(fanout);
        }
    }
    return true;
}

double cut_gain(st_table *weights, node_t *node) {
    new_wght_t *w = nullptr;
    st_lookup(weights, node, &w);
    return nsp_best_gain(w);
}

} // namespace

// Returns a new array and leaves the given cutset as it was. A node is dropped for lack of gain or
// because the region of another cut node with gain covers it.
array_t *speed_prune_cutset(array_t *cutset, speed_param *sp, st_table *weights) {
    const int n = array_n(cutset);
    std::vector<bool> spurious((size_t)n, false);
    for (int i = n - 1; i >= 0; i--) {
        node_t *node = array_fetch(node_t *, cutset, i);
        const double gain = cut_gain(weights, node);
        // A node without gain is dropped before it can cover others, so it does not push out a
        // node that has gain.
        if (gain < SPEED_EPSILON) {
            spurious[(size_t)i] = true;
            continue;
        }
        st_table *region = st_new_table(st_compare_pointers, st_hash_pointer);
        // Only the membership table filled by this call is needed, so the returned array is freed
        // at once.
        array_free(nsp_region_nodes(node, sp, region));
        for (int j = 0; j < n; j++) {
            // A node already marked as covered still gets its turn as the covering one: if i
            // covers j and j covers k, both j and k are dropped. An entry naming the same node
            // twice does not drop itself.
            node_t *other = array_fetch(node_t *, cutset, j);
            if (j == i || other == node || !st_is_member(region, other) ||
                !covered_by_region(other, node, region))
                continue;
            spurious[(size_t)j] = true;
            if (sp->debug)
                std::fprintf(zebout, "%s (%.2f) in TFI of %s (%.2f)\n", node_name(other),
                             cut_gain(weights, other), node_name(node), gain);
        }
        st_release_table(region);
    }
    array_t *kept = array_alloc(sizeof(node_t *), 0);
    // The survivors are stored from last to first: a, b, c with b dropped gives c, a.
    for (int i = n - 1; i >= 0; i--)
        if (!spurious[(size_t)i])
            array_insert_last(node_t *, kept, array_fetch(node_t *, cutset, i));
    const int removed = n - array_n(kept);
    if (sp->debug && removed > 0)
        std::fprintf(zebout, "NOTE: %d spurious nodes deleted from cut\n", removed);
    return kept;
}
