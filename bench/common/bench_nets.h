// What the restructuring benchmarks share: CPU time, random networks built
// node by node over a pool of signals, and the literal count of the covers.
#pragma once

#include "foundation/util.h"
#include "network/network.h"
#include "network/node_algebra.h"

#include <algorithm>
#include <ctime>
#include <random>
#include <string>
#include <vector>

namespace bn {

inline double seconds_since(std::clock_t t0) {
    return (double)(std::clock() - t0) / CLOCKS_PER_SEC;
}

inline node_t *and_of(node_t *a, node_t *b) {
    node_t *r = node_and(a, b);
    node_free(a);
    node_free(b);
    return r;
}

inline node_t *or_of(node_t *a, node_t *b) {
    node_t *r = node_or(a, b);
    node_free(a);
    node_free(b);
    return r;
}

// Inputs i0, i1, ... of the network (prefix + "i0", ... with a prefix),
// the start of the signal pool.
inline std::vector<node_t *> inputs(network_t *net, int count, const std::string &prefix = "") {
    std::vector<node_t *> pool;
    for (int i = 0; i < count; i++) {
        node_t *pi = node_alloc();
        pi->name = util_strsav((prefix + "i" + std::to_string(i)).c_str());
        network_add_primary_input(net, pi);
        pool.push_back(pi);
    }
    return pool;
}

// An input, or one of the last `window` nodes of the pool, so that nearby
// nodes share their signals.
inline node_t *pick(std::mt19937 &rng, const std::vector<node_t *> &pool, int inputs, int window) {
    int n = (int)pool.size();
    if (n == inputs || rng() % 2 == 0)
        return pool[rng() % inputs];
    window = std::min(n - inputs, window);
    return pool[n - 1 - (int)(rng() % window)];
}

// A cube of 1 to `most` literals, mostly positive, over signals near the
// end of the pool.
inline node_t *kernel_cube(std::mt19937 &rng, const std::vector<node_t *> &pool, int inputs,
                           int most) {
    node_t *cube = node_constant(1);
    int k = 1 + (int)(rng() % most);
    for (int i = 0; i < k; i++)
        cube = and_of(cube, node_literal(pick(rng, pool, inputs, 300), (int)(rng() % 4 != 0)));
    return cube;
}

// A part of `nodes` nodes in creation order over `inputs` inputs of its own,
// each a sum of fewest to fewest + spread - 1 cubes, most of them a
// co-kernel cube times one of a pool of shared kernels over the signals
// around it. With a prefix every input and node is named with it (p + "i3",
// p + "n17"), so that several parts fit side by side. Nodes that nothing
// reads, and now and then one more, drive outputs.
inline void add_kernel_part(network_t *net, std::mt19937 &rng, int nodes, int inputs,
                            const std::string &prefix, int fewest, int spread) {
    std::vector<node_t *> pool = bn::inputs(net, inputs, prefix);
    std::vector<node_t *> kernels;
    for (int n = 0; n < nodes; n++) {
        // A fresh kernel now and then, over the signals around here.
        if (kernels.empty() || rng() % 6 == 0) {
            node_t *k = node_constant(0);
            int cubes = 2 + (int)(rng() % 2);
            for (int c = 0; c < cubes; c++)
                k = or_of(k, kernel_cube(rng, pool, inputs, 2));
            kernels.push_back(k);
        }
        node_t *f = node_constant(0);
        int cubes = fewest + (int)(rng() % spread);
        while (node_num_cube(f) < cubes) {
            if (rng() % 4 != 0) {
                int recent = std::min((int)kernels.size(), 20);
                node_t *k = kernels[kernels.size() - 1 - rng() % recent];
                f = or_of(f, and_of(kernel_cube(rng, pool, inputs, 2), node_dup(k)));
            } else {
                f = or_of(f, kernel_cube(rng, pool, inputs, 3));
            }
        }
        if (f->nin == 0) {
            node_free(f);
            f = kernel_cube(rng, pool, inputs, 3);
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

// Every node of the pool after the inputs that nothing reads drives an output.
inline void dangling_outputs(network_t *net, const std::vector<node_t *> &pool, int inputs) {
    for (size_t i = inputs; i < pool.size(); i++)
        if (node_num_fanout(pool[i]) == 0)
            network_add_primary_output(net, pool[i]);
}

// The literals of every internal node's cover.
inline long literals(network_t *net) {
    long n = 0;
    for (ls_item *item = net->nodes->first; item != nullptr; item = item->next) {
        node_t *node = (node_t *)item->data;
        if (node->type == INTERNAL)
            n += node_num_literal(node);
    }
    return n;
}

} // namespace bn
