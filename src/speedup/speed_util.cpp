// Small operations on nodes and networks that the speed-up shares: cube
// nodes, dropping late cubes, levels and their listing, the area measure and
// the mapped estimate, collapsing single-fanin nodes with the removal of
// what dangles, and the library's buffer and inverter.
#include "speedup/speedup.h"

#include "foundation/util.h"
#include "mapping/library.h"
#include "mapping/map.h"
#include "network/factor.h"
#include "network/node_algebra.h"
#include "network/sweep.h"
#include "restructure/decomp.h"
#include "shell/shell.h"

#include <algorithm>
#include <cstring>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace {

// Gives the speed-up its shared node and network operations. Cube extraction and cube dropping
// both rebuild a node through node_of_cubes, and the two level reports both run node_levels and
// then level_order, keeping levels in a map instead of in the nodes. Collapsing a node into its
// fanouts ends in speed_delete_node_recur once nothing uses it. The functions that ask for
// arrivals, slacks or critical nodes rely on delay data that has to be in place before the call.
constexpr const char *kSource = "speed_util";

// The node's function rebuilt from the chosen cubes of its cover, over its
// fanins, made minimum-base.
node_t *node_of_cubes(node_t *node, const std::vector<int> &cubes) {
    // A cube has two bits per fanin, so three fanins make a set of 6 bits.
    int bits = 2 * node->nin;
    set_family_t *cover = sf_new((int)cubes.size(), bits);
    for (int j : cubes)
        sf_add_set(cover, node_get_cube(node, j));
    node_t **fanin = node->nin > 0 ? node_array_dup(node->fanin, node->nin) : nullptr;
    node_t *result = node_create(cover, fanin, node->nin);
    // Drops fanins that the chosen cubes do not use: cube 0 of ab + cd keeps only a and b.
    // speed_drop_late_cubes counts on this when it walks a cube's fanins. An empty choice of cubes
    // gives constant 0.
    node_minimum_base(result);
    return result;
}

// Levels of every node (0 for inputs and what no output reaches), by the
// recursion from the outputs on an explicit stack.
std::unordered_map<node_t *, int> node_levels(network_t *network) {
    std::unordered_map<node_t *, int> level;
    // Enters every node, even those no output reaches, because level_order looks them up with
    // at(), which throws on a missing key.
    for (ls_item *item = network->nodes->first; item != nullptr; item = item->next)
        level[(node_t *)item->data] = 0;
    // next is the index of the fanin to visit next, and highest the greatest level among the
    // fanins done so far.
    struct frame {
        node_t *node;
        int next;
        int highest;
    };
    std::vector<frame> stack;
    for (ls_item *item = network->po->first; item != nullptr; item = item->next) {
        node_t *po = (node_t *)item->data;
        if (level[po] > 0)
            continue;
        stack.push_back({po, 0, 0});
        while (!stack.empty()) {
            frame &f = stack.back();
            if (f.next < f.node->nin) {
                node_t *fanin = f.node->fanin[f.next++];
                int stored = level[fanin];
                // For anything but an input, 0 means not yet visited, since a finished node has at
                // least 1. That lets a shared fanin be computed once. The walk needs a network
                // without cycles.
                if (fanin->type == PRIMARY_INPUT || stored > 0)
                    f.highest = std::max(f.highest, stored);
                else
                    stack.push_back({fanin, 0, 0});
                // The push may have moved the vector's storage, so f must not be used after it;
                // the next turn fetches it again.
                continue;
            }
            // With inputs a, b and c, g = ab gets 1, h = gc gets 2 and the output that h drives
            // gets 3. A constant has no fanins and gets 1.
            int l = 1 + f.highest;
            level[f.node] = l;
            stack.pop_back();
            if (!stack.empty())
                stack.back().highest = std::max(stack.back().highest, l);
        }
    }
    return level;
}

// The nodes of network_dfs_from_input by level, ascending.
std::vector<node_t *> level_order(network_t *network,
                                  const std::unordered_map<node_t *, int> &level) {
    array_t *dfs = network_dfs_from_input(network);
    std::vector<node_t *> order;
    for (int i = 0; i < array_n(dfs); i++)
        order.push_back(array_fetch(node_t *, dfs, i));
    array_free(dfs);
    // Stable, so nodes of one level stay in depth-first order.
    std::stable_sort(order.begin(), order.end(),
                     [&](node_t *a, node_t *b) { return level.at(a) < level.at(b); });
    return order;
}

} // namespace

// The result belongs to no network yet: the caller adds it to one, as speed_or_decomp does, or
// frees it.
node_t *speed_cube_node(node_t *node, int i) {
    (void)node_get_cube(node, i); // a missing cover or cube is the node package's error
    return node_of_cubes(node, {i});
}

// Drops cubes with a fanin whose later edge comes after limit; one exactly at limit stays. For ab
// + c with arrivals a = 1, b = 4, c = 2 and limit 3, ab goes and c remains. If no cube is left,
// the node becomes constant 0.
void speed_drop_late_cubes(node_t *node, speed_param *sp, double limit) {
    std::vector<int> kept;
    int count = node->F != nullptr ? node->F->count : 0;
    for (int j = 0; j < count; j++) {
        node_t *cube = speed_cube_node(node, j);
        bool late = false;
        for (int k = 0; k < cube->nin; k++) {
            delay_time_t a = speed_node_arrival(cube->fanin[k], sp);
            if (std::max(a.rise, a.fall) > limit)
                late = true;
        }
        node_free(cube);
        if (!late)
            kept.push_back(j);
    }
    node_replace(node, node_of_cubes(node, kept));
}

// A null name on either side matches nothing.
node_t *speed_find_fanin(node_t *node, const char *name) {
    if (name == nullptr)
        return nullptr;
    for (int i = 0; i < node->nin; i++)
        if (node->fanin[i]->name != nullptr && std::strcmp(node->fanin[i]->name, name) == 0)
            return node->fanin[i];
    return nullptr;
}

// nodes narrows the listing to those nodes and what feeds them; null takes the whole network.
// Outputs are left out. The result is the highest level listed, 0 if nothing was, and it is
// computed even when print is 0.
int speed_print_levels(network_t *network, array_t *nodes, double threshold, int critical_only,
                       int print) {
    std::unordered_map<node_t *, int> level = node_levels(network);
    std::unordered_set<node_t *> chosen;
    if (nodes != nullptr) {
        for (int i = 0; i < array_n(nodes); i++) {
            node_t *node = array_fetch(node_t *, nodes, i);
            chosen.insert(node);
            // The depth limit of 2^30 amounts to none.
            array_t *tfi = network_tfi(node, 1073741824);
            for (int k = 0; k < array_n(tfi); k++)
                chosen.insert(array_fetch(node_t *, tfi, k));
            array_free(tfi);
        }
    }
    int highest = 0;
    if (print)
        std::fprintf(zebout, "%3d:", 0);
    for (node_t *node : level_order(network, level)) {
        if (node->type == PRIMARY_OUTPUT || (nodes != nullptr && chosen.count(node) == 0))
            continue;
        if (critical_only) {
            delay_time_t slack = delay_slack_time(node);
            // Both slacks must exceed the threshold for a node to be skipped: rise 0.2 and fall
            // 3.0 at threshold 0.5 still counts as critical.
            if (slack.rise > threshold && slack.fall > threshold)
                continue;
        }
        int l = level[node];
        // Nodes come in ascending level, so a rise starts a new line, and levels with nothing to
        // list get none.
        if (l > highest) {
            highest = l;
            if (print)
                std::fprintf(zebout, "\n%3d:", l);
        }
        if (print)
            std::fprintf(zebout, " %s", node_name(node));
    }
    if (print)
        std::fputs(" \n", zebout);
    return highest;
}

// The caller owns the table. max_level is -1 when no node is critical, which sets that case apart
// from 0, where only level 0 nodes are.
st_table *speed_critical_levels(network_t *network, speed_param *sp, int *max_level) {
    std::unordered_map<node_t *, int> level = node_levels(network);
    st_table *table = st_new_table(st_compare_pointers, st_hash_pointer);
    int highest = -1;
    for (node_t *node : level_order(network, level)) {
        if (node->type == PRIMARY_OUTPUT || !speed_is_critical(node, sp))
            continue;
        st_insert(table, node, level[node]);
        highest = std::max(highest, level[node]);
    }
    *max_level = highest;
    return table;
}

double speed_network_area(network_t *network) {
    if (network == nullptr)
        return 0.0;
    bool mapped = lib_network_is_mapped(network);
    double area = 0.0;
    for (ls_item *item = network->nodes->first; item != nullptr; item = item->next) {
        node_t *node = (node_t *)item->data;
        if (node->type != INTERNAL)
            continue;
        // The unit depends on the network: gate area when mapped, factored literals otherwise. Two
        // results compare only when both networks are in the same state.
        area += mapped ? lib_gate_area(lib_gate_of(node)) : factor_num_literal(node);
    }
    return area;
}

// The arrival is that of the network as given, while the area comes from a mapped copy. If mapping
// fails it returns 0 with area 0, and the arrival is still set.
int speed_mapped_estimate(network_t *network, library_t *library, int model_code, double *arrival,
                          double *area) {
    delay_model_t model = (delay_model_t)model_code;
    util_assert(delay_trace(network, model), kSource);
    delay_latest_output(network, arrival);
    // The inverters are added to a copy, so the caller's network keeps its structure.
    network_t *copy = network_dup(network);
    decomp_explicit_inverters(copy);
    network_t *mapped = map_with_defaults(copy, library, 1.0, 1, 3);
    network_free(copy);
    *area = 0.0;
    if (mapped == nullptr)
        return 0;
    for (ls_item *item = mapped->nodes->first; item != nullptr; item = item->next)
        *area += lib_node_gate_area((node_t *)item->data);
    network_free(mapped);
    return 1;
}

void speed_collapse_into_fanouts(network_t *network, node_t *node) {
    if (node->nin > 1)
        return;
    std::vector<node_t *> fanouts;
    // The fanouts are collected first because collapsing changes the list being walked. A node
    // using this one more than once is entered once.
    lsGenerator gen;
    node_t *fanout;
    foreach_fanout(node, gen, fanout) {
        if (std::find(fanouts.begin(), fanouts.end(), fanout) == fanouts.end())
            fanouts.push_back(fanout);
    }
    for (node_t *f : fanouts)
        node_collapse(f, node);
    if (node_num_fanout(node) == 0)
        speed_delete_node_recur(network, node);
}

void speed_delete_node_recur(network_t *network, node_t *node) {
    // The recursion on an explicit stack, each node's noted fanins taken in
    // order; a latch end stays, so that its latch never keeps a freed node.
    std::vector<node_t *> pending{node};
    while (!pending.empty()) {
        node_t *n = pending.back();
        pending.pop_back();
        if (latch_from_node(n) != nullptr)
            continue;
        // A fanin with a single fanout is used by n alone. It has to be noted before n is deleted,
        // as that changes the counts and takes the fanin list away. If n = gh and g also feeds k,
        // only h follows.
        std::vector<node_t *> noted;
        for (int i = 0; i < n->nin; i++)
            if (node_num_fanout(n->fanin[i]) == 1)
                noted.push_back(n->fanin[i]);
        network_delete_node(network, n);
        // Pushed in reverse so that the first noted fanin is popped first.
        pending.insert(pending.end(), noted.rbegin(), noted.rend());
    }
}

lib_gate_t *speed_get_buffer(library_t *library) {
    if (library == nullptr)
        return nullptr;
    if (lsLength(library->patterns) == 0)
        return lib_get_gate(library, "");
    return lib_choose_smallest_gate(library, "f = a;");
}

lib_gate_t *speed_get_inverter(library_t *library) {
    if (library == nullptr)
        return nullptr;
    if (lsLength(library->patterns) == 0)
        return lib_get_gate(library, "");
    return lib_choose_smallest_gate(library, "f = a';");
}

// The comparison is strict, so the first gate listed wins among equal areas. An empty class is
// reported through util_fail.
lib_gate_t *speed_class_gate(lib_class_t *c, int largest) {
    lib_gate_t *best = nullptr;
    for (ls_item *item = c->gates->first; item != nullptr; item = item->next) {
        lib_gate_t *gate = (lib_gate_t *)item->data;
        double area = lib_gate_area(gate);
        if (best == nullptr || (largest ? area > lib_gate_area(best) : area < lib_gate_area(best)))
            best = gate;
    }
    if (best == nullptr)
        util_fail(kSource, "Error, No inverters in library\n");
    return best;
}

// network_dup leaves each node's twin in node->copy, which is used here to carry the delay records
// over. speed_decomp depends on that: its attempts start from copies without tracing again.
network_t *speed_network_dup(network_t *network) {
    if (network == nullptr)
        return nullptr;
    network_t *copy = network_dup(network);
    for (ls_item *item = network->nodes->first; item != nullptr; item = item->next) {
        node_t *node = (node_t *)item->data;
        if (node_slots_of(node)->delay != nullptr && node->copy != nullptr)
            delay_copy_node_record(node, node->copy);
    }
    return copy;
}
