// Variable orders of network leaves: depth-first from the roots, deeper
// sub-networks first, or a random permutation.
#include "bdd/ntbdd.h"

#include "foundation/util.h"
#include "network/factor.h"

#include <algorithm>
#include <random>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace {

struct order_dfs_info {
    node_t *node;
    int level; // longest distance from a root, in gates
    int depth; // largest level among the leaves below
};

bool is_leaf(st_table *leaves, node_t *node) {
    return st_is_member(leaves, node) != 0;
}

bool is_constant(node_t *node) {
    return node->nin == 0 && node->F != nullptr && node->type != PRIMARY_INPUT;
}

node_t *driver_of(node_t *node) {
    return node->type == PRIMARY_OUTPUT && node->nin > 0 ? node->fanin[0] : node;
}

std::vector<node_t *> roots_of(array_t *roots) {
    std::vector<node_t *> out;
    for (int i = 0; i < array_n(roots); i++)
        out.push_back(driver_of(array_fetch(node_t *, roots, i)));
    return out;
}

// Every node of the roots' transitive fanin once, each after its fanins; the
// walk stops at leaves and constants.
std::vector<node_t *> transitive_fanin(const std::vector<node_t *> &roots, st_table *leaves) {
    std::vector<node_t *> out;
    std::unordered_set<node_t *> seen;
    std::vector<std::pair<node_t *, int>> stack;
    for (node_t *root : roots) {
        if (!seen.insert(root).second)
            continue;
        stack.push_back({root, 0});
        while (!stack.empty()) {
            auto &[node, next] = stack.back();
            if (next == 0 && !is_leaf(leaves, node) && !is_constant(node) &&
                node_num_fanin(node) <= 0)
                util_assert_failed("node_num_fanin(node) > 0", 244, "dfs_order");
            bool below = !is_leaf(leaves, node) && !is_constant(node);
            if (below && next < node->nin) {
                node_t *fanin = node->fanin[next++];
                if (seen.insert(fanin).second)
                    stack.push_back({fanin, 0});
                continue;
            }
            out.push_back(node);
            stack.pop_back();
        }
    }
    return out;
}

// Passes a node's level on to its fanins, one gate further for every
// operator of its factored form between the node's output and the fanin's
// use. The form is built as a tree of temporary nodes; any fanin that is not
// one of them is a real fanin of the node.
void pass_level(node_t *node, std::unordered_map<node_t *, order_dfs_info> &info_table) {
    array_t *tree = factor_to_node_array(node);
    int n = array_n(tree);
    std::unordered_set<node_t *> inner;
    for (int i = 0; i < n; i++)
        inner.insert(array_fetch(node_t *, tree, i));
    int level = info_table.at(node).level;
    std::vector<std::pair<node_t *, int>> stack;
    if (n > 0)
        stack.push_back({array_fetch(node_t *, tree, 0), 0});
    while (!stack.empty()) {
        auto [t, distance] = stack.back();
        stack.pop_back();
        for (int i = 0; i < t->nin; i++) {
            node_t *fanin = t->fanin[i];
            if (inner.count(fanin)) {
                stack.push_back({fanin, distance + 1});
                continue;
            }
            order_dfs_info &rec = info_table.at(fanin);
            rec.level = std::max(rec.level, level + distance + 1);
        }
    }
    for (int i = 0; i < n; i++)
        node_free(array_fetch(node_t *, tree, i));
    array_free(tree);
}

} // namespace

array_t *order_dfs_fanin_list(array_t *roots, st_table *leaves) {
    array_t *out = array_alloc(sizeof(node_t *), 0);
    for (node_t *node : transitive_fanin(roots_of(roots), leaves))
        array_insert_last(node_t *, out, node);
    return out;
}

array_t *order_dfs(array_t *roots, st_table *leaves, int root_order) {
    if (array_n(roots) == 0) {
        if (st_count(leaves) != 0)
            util_assert_failed("st_count(leaves) == 0", 88, "dfs_order");
        return nullptr;
    }
    std::vector<node_t *> root_nodes = roots_of(roots);
    std::vector<node_t *> tfi = transitive_fanin(root_nodes, leaves);
    std::unordered_map<node_t *, order_dfs_info> info_table;
    for (node_t *node : tfi)
        info_table[node] = {node, 0, 0};

    // From every leaf up through the fanouts inside the transitive fanin,
    // each node after all of its fanouts.
    std::vector<node_t *> reverse;
    std::unordered_set<node_t *> seen;
    std::vector<std::pair<node_t *, ls_item *>> stack;
    st_generator *gen;
    node_t *leaf;
    st_foreach_item(leaves, gen, &leaf, nullptr) {
        if (!info_table.count(leaf) || !seen.insert(leaf).second)
            continue;
        stack.push_back({leaf, leaf->fanout != nullptr ? leaf->fanout->first : nullptr});
        while (!stack.empty()) {
            auto &[node, item] = stack.back();
            if (item != nullptr) {
                node_t *fanout = static_cast<fanout_rec_t *>(item->data)->fanout;
                item = item->next;
                if (info_table.count(fanout) && seen.insert(fanout).second)
                    stack.push_back({fanout, fanout->fanout->first});
                continue;
            }
            reverse.push_back(node);
            stack.pop_back();
        }
    }

    // Levels, from the roots' side down: every node comes after its fanouts,
    // so its level is final before it is passed on.
    for (node_t *node : reverse)
        if (!is_leaf(leaves, node))
            pass_level(node, info_table);
    for (node_t *node : tfi) {
        order_dfs_info &rec = info_table[node];
        if (is_leaf(leaves, node)) {
            rec.depth = rec.level;
            continue;
        }
        rec.depth = 0;
        if (!is_constant(node))
            for (int i = 0; i < node->nin; i++)
                rec.depth = std::max(rec.depth, info_table[node->fanin[i]].depth);
    }
    if (root_order) {
        for (int i = 0; i < (int)root_nodes.size(); i++) {
            info_table[root_nodes[i]].depth = 0;
            info_table[root_nodes[i]].level = i;
        }
    }

    // The search: among the nodes of a list not yet visited, the deeper first,
    // then the nearer to a root; a node is finished after its fanins.
    array_t *result = array_alloc(sizeof(node_t *), (int)tfi.size());
    std::unordered_set<node_t *> visited;
    int order_count = 0;
    struct frame {
        std::vector<order_dfs_info *> records;
        size_t next;
        node_t *parent;
    };
    auto sorted = [&](node_t **nodes, int n) {
        std::vector<order_dfs_info *> records;
        for (int i = 0; i < n; i++)
            if (!visited.count(nodes[i]))
                records.push_back(&info_table[nodes[i]]);
        std::stable_sort(records.begin(), records.end(),
                         [](const order_dfs_info *a, const order_dfs_info *b) {
                             if (a->depth != b->depth)
                                 return a->depth > b->depth;
                             return a->level < b->level;
                         });
        return records;
    };
    auto finish = [&](node_t *node) {
        array_insert_last(node_t *, result, node);
        visited.insert(node);
    };
    std::vector<frame> frames;
    frames.push_back({sorted(root_nodes.data(), (int)root_nodes.size()), 0, nullptr});
    while (!frames.empty()) {
        frame &top = frames.back();
        if (top.next == top.records.size()) {
            node_t *parent = top.parent;
            frames.pop_back();
            if (parent != nullptr)
                finish(parent);
            continue;
        }
        node_t *node = top.records[top.next++]->node;
        if (visited.count(node))
            continue;
        if (is_leaf(leaves, node)) {
            st_insert(leaves, node, order_count++);
            finish(node);
        } else if (is_constant(node)) {
            finish(node);
        } else {
            frames.push_back({sorted(node->fanin, node->nin), 0, node});
        }
    }
    if (!(order_count <= st_count(leaves)))
        util_assert_failed("order_count <= st_count(leaves)", 154, "dfs_order");
    return result;
}

array_t *order_random_permutation(void *, int n) {
    if (n <= 0)
        return nullptr;
    // A fixed seed: the same table draws the same order in every run.
    std::mt19937 random(1);
    std::vector<int> pool(n);
    for (int i = 0; i < n; i++)
        pool[i] = i;
    array_t *out = array_alloc(sizeof(int), n);
    for (int i = 0; i < n; i++) {
        int pos = (int)(random() % pool.size());
        array_insert_last(int, out, pool[pos]);
        pool.erase(pool.begin() + pos);
    }
    return out;
}

array_t *order_random(array_t *, st_table *leaves, int) {
    int n = st_count(leaves);
    array_t *perm = order_random_permutation(leaves, n);
    if (perm == nullptr)
        return nullptr;
    std::vector<node_t *> nodes;
    st_generator *gen;
    node_t *leaf;
    st_foreach_item(leaves, gen, &leaf, nullptr) nodes.push_back(leaf);
    // In creation order, not table order, which follows addresses.
    std::sort(nodes.begin(), nodes.end(), [](node_t *a, node_t *b) { return a->id < b->id; });
    for (int i = 0; i < n; i++)
        st_insert(leaves, nodes[i], array_fetch(int, perm, i));
    array_free(perm);
    return nullptr;
}
