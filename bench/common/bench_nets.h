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

// Inputs i0, i1, ... of the network, the start of the signal pool.
inline std::vector<node_t *> inputs(network_t *net, int count) {
    std::vector<node_t *> pool;
    for (int i = 0; i < count; i++) {
        node_t *pi = node_alloc();
        pi->name = util_strsav(("i" + std::to_string(i)).c_str());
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
