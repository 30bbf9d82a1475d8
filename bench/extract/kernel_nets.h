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

// Signals near position i: the inputs and the last few hundred nodes, so
// that kernels are shared by neighbours.
inline node_t *pick(std::mt19937 &rng, const std::vector<node_t *> &pool, int inputs) {
    return bn::pick(rng, pool, inputs, 300);
}

inline node_t *cube_of(std::mt19937 &rng, const std::vector<node_t *> &pool, int inputs, int most) {
    node_t *cube = node_constant(1);
    int k = 1 + (int)(rng() % most);
    for (int i = 0; i < k; i++)
        cube = bn::and_of(cube, node_literal(pick(rng, pool, inputs), (int)(rng() % 4 != 0)));
    return cube;
}

// The nodes join net; with a prefix every input and node is named with it
// (p + "i3", p + "n17"), so that several parts fit side by side.
inline void add_random_part(network_t *net, int nodes, unsigned seed, const std::string &prefix) {
    std::mt19937 rng(seed);
    int inputs = 32 + nodes / 20;
    std::vector<node_t *> pool;
    if (prefix.empty()) {
        pool = bn::inputs(net, inputs);
    } else {
        for (int i = 0; i < inputs; i++) {
            node_t *pi = node_alloc();
            pi->name = util_strsav((prefix + "i" + std::to_string(i)).c_str());
            network_add_primary_input(net, pi);
            pool.push_back(pi);
        }
    }
    std::vector<node_t *> kernels;
    for (int n = 0; n < nodes; n++) {
        // A fresh kernel now and then, over the signals around here.
        if (kernels.empty() || rng() % 6 == 0) {
            node_t *k = node_constant(0);
            int cubes = 2 + (int)(rng() % 2);
            for (int c = 0; c < cubes; c++)
                k = bn::or_of(k, cube_of(rng, pool, inputs, 2));
            kernels.push_back(k);
        }
        node_t *f = node_constant(0);
        int cubes = 4 + (int)(rng() % 9);
        while (node_num_cube(f) < cubes) {
            if (rng() % 4 != 0) {
                int recent = std::min((int)kernels.size(), 20);
                node_t *k = kernels[kernels.size() - 1 - rng() % recent];
                f = bn::or_of(f, bn::and_of(cube_of(rng, pool, inputs, 2), node_dup(k)));
            } else {
                f = bn::or_of(f, cube_of(rng, pool, inputs, 3));
            }
        }
        if (f->nin == 0) {
            node_free(f);
            f = cube_of(rng, pool, inputs, 3);
        }
        if (!prefix.empty())
            f->name = util_strsav((prefix + "n" + std::to_string(n)).c_str());
        network_add_node(net, f);
        pool.push_back(f);
    }
    for (node_t *k : kernels)
        node_free(k);
    for (size_t i = inputs; i < pool.size(); i++)
        if (node_num_fanout(pool[i]) == 0 || rng() % 50 == 0)
            network_add_primary_output(net, pool[i]);
}

// Gates of 2 to 4 fanins over the last few dozen signals, each an AND, OR
// or XOR chain of literals: a gate-level circuit, where kernels are few and
// small.
inline void add_gate_part(network_t *net, int gates, unsigned seed, const std::string &prefix) {
    std::mt19937 rng(seed);
    std::vector<node_t *> pool;
    for (int i = 0; i < 32; i++) {
        node_t *pi = node_alloc();
        pi->name = util_strsav((prefix + "i" + std::to_string(i)).c_str());
        network_add_primary_input(net, pi);
        pool.push_back(pi);
    }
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
