// Test helpers of the test generator: generated networks with every node
// kind, latches of every initial value and a latch-control cone, and a
// scalar evaluator that reads covers straight from the network, one pattern
// at a time, with one stuck line when asked.
#pragma once

#include "net_builder.h"
#include "random_net.h"

#include "network/latch.h"
#include "network/node_algebra.h"
#include "verify/atpg.h"

#include <cstdint>
#include <map>
#include <random>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

namespace av {

inline std::vector<node_t *> list_nodes(lsList list) {
    std::vector<node_t *> out;
    for (ls_item *item = list->first; item != nullptr; item = item->next)
        out.push_back((node_t *)item->data);
    return out;
}

inline std::vector<node_t *> fanouts(node_t *node) {
    std::vector<node_t *> out;
    for (ls_item *item = node->fanout->first; item != nullptr; item = item->next)
        out.push_back(((fanout_rec_t *)item->data)->fanout);
    return out;
}

// A random network (latches with initial values 0 to 3) with explicit AND and
// OR gates in both phases over shared signals, and, when it has latches, a
// control output for latch 0 whose cone holds a node of its own and a node
// that also feeds ordinary logic.
inline network_t *atpg_network(std::mt19937 &rng, const rn::shape &s) {
    network_t *net = rn::random_network(rng, s);
    std::vector<node_t *> pool;
    for (node_t *n : list_nodes(net->nodes))
        if (n->type != PRIMARY_OUTPUT)
            pool.push_back(n);
    auto any = [&]() { return pool[rng() % pool.size()]; };
    for (int k = 0; k < 4; k++) {
        node_t *a = any(), *b = any();
        if (a == b)
            continue;
        std::string row0 = rng() % 2 ? "1" : "0";
        std::string row1 = rng() % 2 ? "1" : "0";
        std::string name = "g" + std::to_string(k);
        node_t *g = k % 2 == 0 ? nb::gate(net, name.c_str(), {a, b}, {row0 + row1})
                               : nb::gate(net, name.c_str(), {a, b}, {row0 + "-", "-" + row1});
        pool.push_back(g);
        if (rng() % 2 == 0)
            nb::output(net, g, ("x" + std::to_string(k)).c_str());
        else
            nb::gate(net, ("h" + std::to_string(k)).c_str(), {g, any()}, {"1-", "-0"});
    }
    if (s.latches > 0) {
        node_t *shared = pool[rng() % pool.size()];
        node_t *own = nb::gate(net, "ctl_gate", {shared, pool[0]}, {"10", "01"});
        node_t *ctl = nb::output(net, own, "ctl");
        latch_t *latch = (latch_t *)net->latch->first->data;
        latch_set_control(latch, ctl);
    }
    return net;
}

// A line held at a value for the patterns of `mask`: the output of `node`
// (pin -1), or the connection into `node` at pin.
struct stuck_line {
    node_t *node = nullptr;
    int pin = -1;
    int value = 0;
    std::uint32_t mask = 0;
};

// Good (or faulty) values of every node of a network for 32 patterns: leaf
// words given per primary input, each node computed pattern by pattern from
// its cover, fanins first.
class scalar_eval {
  public:
    explicit scalar_eval(network_t *net) {
        array_t *order = network_dfs(net);
        for (int i = 0; i < array_n(order); i++) {
            nodes_.push_back(array_fetch(node_t *, order, i));
            position_[nodes_.back()] = i;
        }
        array_free(order);
    }
    // Runs the patterns; word() then gives the values.
    void run(const std::map<node_t *, std::uint32_t> &inputs, stuck_line fault = {}) {
        fault_ = fault;
        words_.assign(nodes_.size(), 0);
        std::vector<char> v(nodes_.size());
        for (int b = 0; b < 32; b++) {
            for (size_t k = 0; k < nodes_.size(); k++) {
                node_t *n = nodes_[k];
                bool x = n->type == PRIMARY_INPUT ? (inputs.at(n) >> b) & 1 : gate(n, v, b);
                x = stuck(n, -1, b, x);
                v[k] = x;
                words_[k] |= (std::uint32_t)x << b;
            }
        }
    }
    std::uint32_t word(node_t *node) const { return words_[position_.at(node)]; }

  private:
    bool stuck(node_t *node, int pin, int b, bool good) const {
        if (fault_.node == node && fault_.pin == pin && ((fault_.mask >> b) & 1))
            return fault_.value != 0;
        return good;
    }
    bool gate(node_t *node, const std::vector<char> &v, int b) const {
        std::vector<char> in((size_t)node->nin);
        for (int i = 0; i < node->nin; i++)
            in[i] = stuck(node, i, b, v[position_.at(node->fanin[i])]);
        if (node->type == PRIMARY_OUTPUT)
            return in[0];
        for (int c = 0; c < node->F->count; c++) {
            bool product = true;
            for (int i = 0; i < node->nin; i++) {
                int lit = tt::literal(node->F, c, i);
                if ((lit == 1 && in[i]) || (lit == 2 && !in[i]) || lit == 0)
                    product = false;
            }
            if (product)
                return true;
        }
        return false;
    }
    std::vector<node_t *> nodes_;
    std::unordered_map<node_t *, size_t> position_;
    stuck_line fault_;
    std::vector<std::uint32_t> words_;
};

// Frees every stored test of the run and empties its table.
inline void release_sequences(atpg_info_t *info) {
    std::vector<atpg_sequence_t *> all;
    st_generator *gen;
    atpg_sequence_t *s;
    st_foreach_item(info->sequence_table, gen, &s, nullptr) all.push_back(s);
    for (atpg_sequence_t *t : all)
        atpg_sequence_free(t);
    st_release_table(info->sequence_table);
    info->sequence_table = st_new_table(st_compare_pointers, st_hash_pointer);
}

// A don't-care network over the care network's inputs (latch outputs
// too): each of the first three real outputs the AND of two of them. The
// care record pads it.
inline network_t *dc_over(network_t *care, std::mt19937 &rng) {
    network_t *dc = network_alloc();
    std::vector<node_t *> inputs;
    for (node_t *pi : list_nodes(care->pi))
        if (network_is_real_pi(care, pi) || latch_from_node(pi) != nullptr)
            inputs.push_back(nb::input(dc, pi->name));
    std::vector<std::string> outputs;
    for (node_t *po : list_nodes(care->po))
        if (network_is_real_po(care, po) && outputs.size() < 3)
            outputs.push_back(po->name);
    for (size_t k = 0; k < outputs.size(); k++) {
        node_t *a = inputs[rng() % inputs.size()], *b = inputs[rng() % inputs.size()];
        std::string name = "dc" + std::to_string(k);
        node_t *g = a == b ? nb::gate(dc, name.c_str(), {a}, {"1"})
                           : nb::gate(dc, name.c_str(), {a, b}, {"11"});
        nb::output(dc, g, outputs[k].c_str());
    }
    return dc;
}

// The network's compiled records, freed with it.
struct compiled {
    atpg_info_t *info;
    atpg_sim_info_t *sim;
    explicit compiled(network_t *net) {
        info = atpg_info_init(net);
        char name[] = "red_removal";
        char *argv[] = {name};
        EXPECT_EQ(atpg_parse_options(info, 1, argv), 1);
        sim = atpg_sim_info_init(net, info);
        atpg_number_pi_po(sim);
        atpg_compile_network(sim);
    }
    ~compiled() {
        atpg_free_compiled_network(sim);
        atpg_sim_info_reset(sim);
        atpg_sim_info_free(sim);
        util_release(sim);
        atpg_info_free(info);
    }
    compiled(const compiled &) = delete;
    compiled &operator=(const compiled &) = delete;
    atpg_node_t &at(node_t *node) { return sim->nodes[node->work_index]; }
};

} // namespace av
