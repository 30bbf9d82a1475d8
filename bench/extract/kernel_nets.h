// The extraction benchmarks' networks: nodes in creation order, each a sum
// of 4 to 12 cubes, most of them a co-kernel cube times one of a pool of
// shared kernels over the inputs and nearby nodes.
#pragma once

#include "bench_nets.h"

#include <algorithm>
#include <random>
#include <string>
#include <vector>

namespace kn {

// A part of 4 to 12 cubes a node over 32 + nodes / 20 inputs.
inline void add_random_part(network_t *net, int nodes, unsigned seed, const std::string &prefix) {
    std::mt19937 rng(seed);
    bn::add_kernel_part(net, rng, nodes, 32 + nodes / 20, prefix, 4, 9);
}

// Gates of 2 to 4 fanins over the last few dozen signals, each an AND, OR
// or XOR chain of literals: a gate-level circuit, where kernels are few and
// small.
inline void add_gate_part(network_t *net, int gates, unsigned seed, const std::string &prefix) {
    std::mt19937 rng(seed);
    std::vector<node_t *> pool = bn::inputs(net, 32, prefix);
    for (int k = 0; k < gates; k++) {
        int nin = 2 + (int)(rng() % 3);
        std::vector<node_t *> fanins;
        while ((int)fanins.size() < nin) {
            node_t *f = pool[pool.size() - 1 - rng() % std::min<size_t>(pool.size(), 64)];
            if (std::find(fanins.begin(), fanins.end(), f) == fanins.end())
                fanins.push_back(f);
        }
        node_t *g = node_literal(fanins[0], (int)(rng() % 2));
        for (int i = 1; i < nin; i++) {
            node_t *lit = node_literal(fanins[i], (int)(rng() % 2));
            unsigned op = rng() % 4;
            node_t *next = op < 2 ? node_and(g, lit) : op == 2 ? node_or(g, lit) : node_xor(g, lit);
            node_free(g);
            node_free(lit);
            g = next;
        }
        g->name = util_strsav((prefix + "g" + std::to_string(k)).c_str());
        network_add_node(net, g);
        pool.push_back(g);
    }
    for (size_t i = 32; i < pool.size(); i++)
        if (node_num_fanout(pool[i]) == 0 || rng() % 50 == 0)
            network_add_primary_output(net, pool[i]);
}

inline network_t *random_network(int nodes, unsigned seed) {
    network_t *net = network_alloc();
    add_random_part(net, nodes, seed, "");
    return net;
}

} // namespace kn
