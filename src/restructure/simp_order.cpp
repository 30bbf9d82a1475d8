// Node orders, sorting of node arrays, and the external don't-care map.
#include "restructure/simplify.h"

#include "bdd/ntbdd.h"
#include "foundation/util.h"
#include "network/factor.h"
#include "network/node_algebra.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

array_t *simp_order_nodes(network_t *network) {
    array_t *order = network_dfs_from_input(network);
    int n = array_n(order);
    // Levels by place in the order; the sort then compares plain keys
    // instead of looking nodes up for every comparison.
    std::unordered_map<node_t *, int> position;
    position.reserve((size_t)n);
    for (int i = 0; i < n; i++)
        position[array_fetch(node_t *, order, i)] = i;
    std::vector<int> level((size_t)n, 0);
    // The order runs along fanouts and lists a node after its readers, so
    // read backwards it has every fanin before its node: one walk gives the
    // levels. Should a fanin not stand later in it, they come from a walk
    // over the fanins instead.
    bool complete = true;
    for (int i = n - 1; i >= 0 && complete; i--) {
        node_t *node = array_fetch(node_t *, order, i);
        int l = 0;
        if (node->type != PRIMARY_INPUT) {
            for (int j = 0; j < node->nin; j++) {
                auto it = position.find(node->fanin[j]);
                if (it == position.end() || it->second <= i) {
                    complete = false;
                    break;
                }
                l = std::max(l, level[(size_t)it->second]);
            }
            l++;
        }
        level[(size_t)i] = l;
    }
    if (!complete) {
        std::fill(level.begin(), level.end(), 0);
        auto level_of = [&](node_t *node) {
            auto it = position.find(node);
            return it == position.end() ? 0 : level[(size_t)it->second];
        };
        array_t *fanins_first = network_dfs(network);
        for (int i = 0; i < array_n(fanins_first); i++) {
            node_t *node = array_fetch(node_t *, fanins_first, i);
            int l = 0;
            if (node->type != PRIMARY_INPUT) {
                for (int j = 0; j < node->nin; j++)
                    l = std::max(l, level_of(node->fanin[j]));
                l++;
            }
            auto it = position.find(node);
            if (it != position.end())
                level[(size_t)it->second] = l;
        }
        array_free(fanins_first);
    }
    // By level, then the later in the order first.
    std::vector<std::pair<int, int>> kept;
    for (int i = 0; i < n; i++)
        if (array_fetch(node_t *, order, i)->type != PRIMARY_OUTPUT)
            kept.emplace_back(level[(size_t)i], -i);
    std::sort(kept.begin(), kept.end());
    array_t *result = array_alloc(sizeof(node_t *), (int)kept.size());
    for (const auto &k : kept)
        array_insert_last(node_t *, result, array_fetch(node_t *, order, -k.second));
    array_free(order);
    return result;
}

int simp_compare_cubes(const void *a, const void *b) {
    int x = node_num_cube(*(node_t *const *)a);
    int y = node_num_cube(*(node_t *const *)b);
    return (x > y) - (x < y);
}

array_t *simp_sort_by_literals(array_t *nodes) {
    // Equal counts keep their order, so the result never depends on where
    // the nodes live.
    std::vector<std::pair<int, node_t *>> keyed;
    for (int i = 0; i < array_n(nodes); i++) {
        node_t *node = array_fetch(node_t *, nodes, i);
        keyed.emplace_back(factor_num_literal(node), node);
    }
    std::stable_sort(keyed.begin(), keyed.end(),
                     [](const auto &a, const auto &b) { return a.first > b.first; });
    for (int i = 0; i < array_n(nodes); i++)
        array_insert(node_t *, nodes, i, keyed[i].second);
    return nodes;
}

namespace {

node_t *&mapped(node_t *dc_node) {
    return *(node_t **)node_slots_of(dc_node)->work_slot;
}

// The cover of a don't-care node over what its fanins stand for; none when
// one of them stands for nothing.
node_t *build_over_mapped(node_t *node) {
    for (int j = 0; j < node->nin; j++)
        if (mapped(node->fanin[j]) == nullptr)
            return nullptr;
    node_t *sum = node_constant(0);
    for (int k = 0; k < node->F->count; k++) {
        set_t cube = node_get_cube(node, k);
        node_t *product = node_constant(1);
        for (int j = 0; j < node->nin; j++) {
            int v = node_get_literal(cube, j);
            if (v != 1 && v != 2)
                continue;
            node_t *literal = node_literal(mapped(node->fanin[j]), v == 2 ? 1 : 0);
            node_t *next = node_and(product, literal);
            node_free(product);
            node_free(literal);
            product = next;
        }
        node_t *next = node_or(sum, product);
        node_free(sum);
        node_free(product);
        sum = next;
    }
    return sum;
}

} // namespace

void simp_dc_network_map(network_t *network) {
    network_t *dc = network_dc_network(network);
    if (dc == nullptr)
        return;
    // The first input of each name, as a scan of the inputs would find it.
    std::unordered_map<std::string, node_t *> inputs;
    for (ls_item *item = network->pi->first; item != nullptr; item = item->next)
        inputs.try_emplace(node_name((node_t *)item->data), (node_t *)item->data);
    array_t *order = network_dfs(dc);
    for (int i = 0; i < array_n(order); i++) {
        node_t *node = array_fetch(node_t *, order, i);
        node_work_slot_alloc(node);
        node_t *stand = nullptr;
        if (node->type == PRIMARY_INPUT) {
            auto at = inputs.find(node_name(node));
            if (at != inputs.end())
                stand = at->second;
        } else if (node->type == PRIMARY_OUTPUT) {
            stand = node->nin > 0 ? mapped(node->fanin[0]) : nullptr;
        } else {
            stand = build_over_mapped(node);
        }
        mapped(node) = stand;
    }
    array_free(order);
}

node_t *simp_dc_mapped(node_t *dc_node) {
    return node_slots_of(dc_node)->work_slot != nullptr ? mapped(dc_node) : nullptr;
}

node_t *simp_dc_function(node_t *node, st_table *table) {
    node_t *dc_output = nullptr;
    if (table == nullptr || !st_lookup(table, node, &dc_output) || dc_output == nullptr)
        return node_constant(0);
    node_t *stand = simp_dc_mapped(dc_output);
    if (stand == nullptr)
        return node_constant(0);
    if (stand->type == PRIMARY_INPUT)
        return node_literal(stand, 1);
    return node_dup(stand);
}

void simp_dc_network_unmap(network_t *network) {
    network_t *dc = network_dc_network(network);
    if (dc == nullptr)
        return;
    array_t *order = network_dfs(dc);
    for (int i = 0; i < array_n(order); i++) {
        node_t *node = array_fetch(node_t *, order, i);
        if (node_slots_of(node)->work_slot == nullptr)
            continue;
        if (node->type != PRIMARY_INPUT && node->type != PRIMARY_OUTPUT &&
            mapped(node) != nullptr) {
            ntbdd_free_at_node(mapped(node));
            node_free(mapped(node));
        }
        node_work_slot_free(node);
    }
    array_free(order);
}
