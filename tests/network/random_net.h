// Test helpers over whole networks: seeded random networks rich in buffers,
// inverters, constants and dangling logic (optionally with latches), and an
// evaluator whose leaves may stand for any table, so a removed latch can be
// read as a constant or as the latch it was merged into.
#pragma once

#include "truth_eval.h"

#include "foundation/util.h"
#include "network/node_algebra.h"

#include <algorithm>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace rn {

struct shape {
    int inputs = 5;
    int latches = 0;
    int nodes = 20;
    int outputs = 3;
    int max_fanin = 3;
};

// Internal nodes in creation order: each a buffer, inverter or constant now
// and then, else a random cover over earlier nodes, made minimum-base.
inline network_t *random_network(std::mt19937 &rng, const shape &s) {
    network_t *net = network_alloc();
    std::vector<node_t *> pool;
    for (int i = 0; i < s.inputs; i++) {
        node_t *pi = node_alloc();
        pi->name = util_strsav(("i" + std::to_string(i)).c_str());
        network_add_primary_input(net, pi);
        pool.push_back(pi);
    }
    std::vector<node_t *> latch_outputs;
    for (int i = 0; i < s.latches; i++) {
        node_t *pi = node_alloc();
        pi->name = util_strsav(("q" + std::to_string(i)).c_str());
        network_add_primary_input(net, pi);
        pool.push_back(pi);
        latch_outputs.push_back(pi);
    }
    for (int k = 0; k < s.nodes; k++) {
        int kind = (int)(rng() % 10);
        node_t *node;
        if (kind == 0) {
            node = node_constant((int)(rng() & 1));
        } else if (kind <= 3) {
            node = node_literal(pool[rng() % pool.size()], kind == 1 ? 0 : 1);
        } else {
            int k_in = 1 + (int)(rng() % s.max_fanin);
            node = tt::random_node(rng, pool, std::min<int>(k_in, (int)pool.size()),
                                   1 + (int)(rng() % 3), 0.6);
            node->is_dup_free = 1;
            node_minimum_base(node);
        }
        node->name = util_strsav(("n" + std::to_string(k)).c_str());
        network_add_node(net, node);
        pool.push_back(node);
    }
    // Outputs and latch inputs read the later nodes more often.
    auto late = [&]() { return pool[pool.size() - 1 - rng() % std::min<size_t>(pool.size(), 8)]; };
    for (int i = 0; i < s.outputs; i++) {
        node_t *po = network_add_po_keep_name(net, late());
        network_change_name(net, po, util_strsav(("o" + std::to_string(i)).c_str()));
    }
    for (int i = 0; i < s.latches; i++) {
        node_t *po =
            network_add_po_keep_name(net, rng() % 3 == 0 ? pool[rng() % pool.size()] : late());
        network_change_name(net, po, util_strsav(("d" + std::to_string(i)).c_str()));
        latch_t *latch;
        network_create_latch(net, &latch, po, latch_outputs[i]);
        latch->initial_value = (int)(rng() % 4);
    }
    return net;
}

// Node functions over leaf tables: a leaf stands for its table; a primary
// output for its fanin; any other node for its cover over its fanins.
class leaf_eval {
  public:
    leaf_eval(int nvars, std::map<node_t *, tt::table> leaves)
        : nvars_(nvars), leaves_(std::move(leaves)) {}
    tt::table of(node_t *node) {
        auto l = leaves_.find(node);
        if (l != leaves_.end())
            return l->second;
        auto m = memo_.find(node);
        if (m != memo_.end())
            return m->second;
        tt::table t;
        if (node->type == PRIMARY_OUTPUT) {
            t = of(node->fanin[0]);
        } else if (node->type == PRIMARY_INPUT || node->F == nullptr) {
            ADD_FAILURE() << "no table for " << (node->name ? node->name : "a nameless node");
            t = tt::table(nvars_, false);
        } else {
            std::vector<tt::table> fanins;
            for (int i = 0; i < node->nin; i++)
                fanins.push_back(of(node->fanin[i]));
            t = tt::of_cover(node->F, node->nin, fanins, nvars_);
        }
        memo_[node] = t;
        return t;
    }

  private:
    int nvars_;
    std::map<node_t *, tt::table> leaves_;
    std::map<node_t *, tt::table> memo_;
};

// Variable i for the i-th name, leaves of the network found by name; names
// the network lacks are skipped.
inline std::map<node_t *, tt::table>
leaves_by_name(network_t *net, const std::vector<std::string> &names,
               const std::map<std::string, tt::table> &given = {}) {
    std::map<node_t *, tt::table> out;
    int n = (int)names.size();
    for (int i = 0; i < n; i++) {
        node_t *node = network_find_node(net, names[i].c_str());
        if (node == nullptr)
            continue;
        auto g = given.find(names[i]);
        out[node] = g != given.end() ? g->second : tt::table::variable(n, i);
    }
    return out;
}

inline std::vector<std::string> input_names(network_t *net) {
    std::vector<std::string> out;
    for (ls_item *item = net->pi->first; item != nullptr; item = item->next)
        out.push_back(((node_t *)item->data)->name);
    return out;
}

// Every primary output (latch inputs included) by name.
inline std::map<std::string, tt::table> outputs(network_t *net, leaf_eval &e) {
    std::map<std::string, tt::table> out;
    for (ls_item *item = net->po->first; item != nullptr; item = item->next) {
        node_t *po = (node_t *)item->data;
        out[po->name] = e.of(po);
    }
    return out;
}

inline std::map<std::string, tt::table> outputs(network_t *net,
                                                const std::vector<std::string> &names) {
    leaf_eval e((int)names.size(), leaves_by_name(net, names));
    return outputs(net, e);
}

} // namespace rn

namespace rn {

// The cubes of a node as texts over its fanins' names ("a b'"), literals in
// name order, the cubes sorted: two covers of the same cubes compare equal
// whatever their fanin and cube orders.
inline std::vector<std::string> cubes(node_t *node) {
    std::vector<std::string> out;
    for (int k = 0; node->F != nullptr && k < node->F->count; k++) {
        std::vector<std::string> literals;
        for (int i = 0; i < node->nin; i++) {
            int v = tt::literal(node->F, k, i);
            if (v == 3)
                continue;
            std::string name = node->fanin[i]->name;
            literals.push_back(v == 2 ? name : v == 1 ? name + "'" : name + "?");
        }
        std::sort(literals.begin(), literals.end());
        std::string text;
        for (const std::string &l : literals)
            text += (text.empty() ? "" : " ") + l;
        out.push_back(text.empty() ? "1" : text);
    }
    std::sort(out.begin(), out.end());
    return out;
}

} // namespace rn
