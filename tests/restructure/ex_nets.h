// Fixtures of the restructuring tests: seeded random networks whose nodes
// share kernels and cubes (so that extraction finds work), and the oracle
// that a restructured network still computes what its copy taken before
// did, by BDDs and, up to 16 inputs, by truth tables.
#pragma once

#include "command_line.h"
#include "net_builder.h"
#include "test_net.h"
#include "truth_eval.h"

#include "bdd/ntbdd.h"
#include "foundation/util.h"
#include "network/node_algebra.h"
#include "network/node_print.h"
#include "shell/shell.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <random>
#include <string>
#include <vector>

namespace ex {

struct shape {
    int inputs = 8;
    int nodes = 12;
    int kernels = 4;   // shared sums the nodes are built from
    int max_terms = 3; // co-kernel times kernel terms per node
    int extra_cubes = 2;
    int outputs = 4;
};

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

// A product of 1 to max literals drawn from the pool. The two draws of a
// literal are apart: as arguments of one call their order would be the
// compiler's, and each compiler would test other networks.
inline node_t *random_cube(std::mt19937 &rng, const std::vector<node_t *> &pool, int max) {
    node_t *cube = node_constant(1);
    int k = 1 + (int)(rng() % max);
    for (int i = 0; i < k; i++) {
        int phase = (int)(rng() % 4 != 0);
        node_t *x = pool[rng() % pool.size()];
        cube = and_of(cube, node_literal(x, phase));
    }
    return cube;
}

// Nodes in creation order over the inputs and the earlier nodes: sums of
// co-kernel cubes times shared kernels, plus a few cubes of their own.
inline network_t *kernel_network(std::mt19937 &rng, const shape &s) {
    network_t *net = network_alloc();
    std::vector<node_t *> pool;
    for (int i = 0; i < s.inputs; i++)
        pool.push_back(nb::input(net, ("i" + std::to_string(i)).c_str()));
    std::vector<node_t *> kernels;
    for (int k = 0; k < s.kernels; k++) {
        node_t *sum = node_constant(0);
        int cubes = 2 + (int)(rng() % 2);
        for (int c = 0; c < cubes; c++)
            sum = or_of(sum, random_cube(rng, pool, 2));
        kernels.push_back(sum);
    }
    for (int n = 0; n < s.nodes; n++) {
        node_t *f = node_constant(0);
        int terms = 1 + (int)(rng() % s.max_terms);
        for (int t = 0; t < terms; t++) {
            node_t *kernel = kernels[rng() % kernels.size()];
            f = or_of(f, and_of(random_cube(rng, pool, 2), node_dup(kernel)));
        }
        int extra = (int)(rng() % (s.extra_cubes + 1));
        for (int c = 0; c < extra; c++)
            f = or_of(f, random_cube(rng, pool, 3));
        if (f->nin == 0) {
            node_free(f);
            f = random_cube(rng, pool, 3);
        }
        f->name = util_strsav(("n" + std::to_string(n)).c_str());
        network_add_node(net, f);
        pool.push_back(f);
    }
    for (node_t *k : kernels)
        node_free(k);
    // Every node without a reader is an output, and some others.
    int made = 0;
    for (size_t i = s.inputs; i < pool.size(); i++) {
        node_t *node = pool[i];
        if (node_num_fanout(node) == 0 || (made < s.outputs && rng() % 3 == 0)) {
            node_t *po = network_add_po_keep_name(net, node);
            network_change_name(net, po, util_strsav(("o" + std::to_string(i)).c_str()));
            made++;
        }
    }
    return net;
}

// The network computes what before did: the same outputs by name over the
// same inputs, checked by BDDs and, when it has few inputs, truth tables.
inline testing::AssertionResult same_behaviour(network_t *before, network_t *after) {
    testing::AssertionResult consistent = nb::consistent(after);
    if (!consistent)
        return consistent;
    error_init();
    if (ntbdd_verify_network(before, after, 0, 1) != 1)
        return testing::AssertionFailure() << "BDDs differ: " << error_string();
    if (network_num_pi(before) <= 16 && tt::network_outputs(before) != tt::network_outputs(after))
        return testing::AssertionFailure() << "truth tables differ";
    return testing::AssertionSuccess();
}

// The literals of every internal node's cover.
inline int sop_literals(network_t *net) {
    int n = 0;
    for (ls_item *item = net->nodes->first; item != nullptr; item = item->next) {
        node_t *node = (node_t *)item->data;
        if (node->type == INTERNAL)
            n += node_num_literal(node);
    }
    return n;
}

// A node's function as printed.
inline std::string rhs(node_t *node) {
    tn::capture out(tn::capture::OUT);
    node_print_rhs(zebout, node);
    return out.take();
}

// The network's function of a node by name, as printed.
inline std::string rhs(network_t *net, const char *name) {
    node_t *node = network_find_node(net, name);
    return node == nullptr ? "(none)" : rhs(node);
}

// A network of the named inputs, and nodes over them each with an output
// o_<name>, fanins given by input position.
struct gates : testing::Test {
    network_t *net = network_alloc();
    std::vector<node_t *> in;
    explicit gates(std::initializer_list<const char *> names) {
        for (const char *name : names)
            in.push_back(nb::input(net, name));
    }
    ~gates() override { network_free(net); }
    node_t *gate(const char *name, std::vector<int> fanins, const std::vector<std::string> &rows) {
        std::vector<node_t *> f;
        for (int i : fanins)
            f.push_back(in[i]);
        node_t *node = nb::gate(net, name, f, rows);
        nb::output(net, node, (std::string("o_") + name).c_str());
        return node;
    }
};

} // namespace ex
