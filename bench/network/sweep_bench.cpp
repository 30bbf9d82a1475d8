// Sweep, cleanup and append at scale. A random network (fanin 2 to 3, one
// node in ten a constant, one a buffer and one an inverter; 1% outputs and
// 1% latches) is swept; a chain of inverters that nothing reads is cleaned
// up; and two random networks, the second reading nodes of the first by
// name, are appended. Each prints the node counts before and after and the
// CPU time, which should grow linearly with the size.
//
// usage: sweep_bench [nodes [append nodes [seed]]]
#include "foundation/util.h"
#include "network/append.h"
#include "network/node_algebra.h"
#include "network/sweep.h"
#include "shell/shell.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <random>
#include <string>
#include <vector>

namespace {

double seconds_since(std::clock_t t0) {
    return (double)(std::clock() - t0) / CLOCKS_PER_SEC;
}

// Builds a node with a random cover of one to three cubes. The fanins have to be distinct, because
// is_dup_free is set without a check; random_network redraws repeated picks for this reason.
node_t *gate(std::mt19937 &rng, const std::vector<node_t *> &fanins) {
    int n = (int)fanins.size();
    node_t *node = node_alloc();
    node->nin = n;
    node->fanin = node_array_dup(const_cast<node_t **>(fanins.data()), n);
    int cubes = 1 + (int)(rng() % 3);
    node->F = sf_new(cubes, 2 * n);
    set_t cube = set_new(2 * n);
    // A variable takes two bits of the cube, 2i and 2i+1. A full pair leaves the variable free;
    // taking one bit out makes it a literal, which happens two times in three. With n = 2,
    // removing bits 0 and 3 fixes both variables, in opposite phases. The one scratch cube is
    // refilled each round, so sf_add_set has to copy it.
    for (int k = 0; k < cubes; k++) {
        set_fill(cube, 2 * n);
        for (int i = 0; i < n; i++)
            if (rng() % 3 != 0)
                set_remove(cube, 2 * i + (int)(rng() & 1));
        sf_add_set(node->F, cube);
    }
    set_free(cube);
    node->is_dup_free = 1;
    // A random cover may leave a fanin free in all its cubes, so the node is reduced to the fanins
    // it really depends on.
    node_minimum_base(node);
    return node;
}

// Nodes read mostly recent ones, so that paths grow long.
node_t *pick(std::mt19937 &rng, const std::vector<node_t *> &pool) {
    // Three draws in four come from the last 2000 entries and the rest from the whole pool. With
    // 5000 entries the recent range is 3000 to 4999. The pool must not be empty, as both draws
    // take a remainder by its size.
    size_t span = pool.size() < 2000 ? pool.size() : 2000;
    return rng() % 4 == 0 ? pool[rng() % pool.size()] : pool[pool.size() - 1 - rng() % span];
}

network_t *random_network(int n, std::mt19937 &rng, const char *prefix, int latches) {
    network_t *net = network_alloc();
    std::vector<node_t *> pool, latch_outputs;
    int n_inputs = n / 100 > 4 ? n / 100 : 4;
    // The extra inputs at the end become latch outputs. They join the pool before any gate exists,
    // so gates can read a latch whose own input is chosen only later.
    for (int i = 0; i < n_inputs + latches; i++) {
        node_t *pi = node_alloc();
        pi->name = util_strsav((std::string(prefix) + "i" + std::to_string(i)).c_str());
        network_add_primary_input(net, pi);
        pool.push_back(pi);
        if (i >= n_inputs)
            latch_outputs.push_back(pi);
    }
    // Inputs, gates and outputs together come to n, and each latch uses up one input and one
    // output. For n = 1000000 and 10000 latches that is 1000000 - 10000 - 10000 - 20000 = 960000
    // gates.
    int gates = n - n_inputs - n / 100 - 2 * latches;
    std::vector<node_t *> fanins;
    for (int g = 0; g < gates; g++) {
        int kind = (int)(rng() % 10);
        node_t *node;
        if (kind == 0) {
            node = node_constant((int)(rng() & 1));
        } else if (kind <= 2) {
            node = node_literal(pick(rng, pool), kind == 1 ? 0 : 1);
        } else {
            fanins.clear();
            int k = 2 + (int)(rng() % 2);
            // Repeated picks are drawn again. The pool starts with at least four inputs, so two or
            // three distinct fanins can be found and the loop ends.
            while ((int)fanins.size() < k) {
                node_t *f = pick(rng, pool);
                bool again = false;
                for (node_t *x : fanins)
                    again |= x == f;
                if (!again)
                    fanins.push_back(f);
            }
            node = gate(rng, fanins);
        }
        node->name = util_strsav((std::string(prefix) + "n" + std::to_string(g)).c_str());
        network_add_node(net, node);
        pool.push_back(node);
    }
    for (int i = 0; i < n / 100; i++) {
        node_t *po = network_add_po_keep_name(net, pick(rng, pool));
        network_change_name(net, po,
                            util_strsav((std::string(prefix) + "o" + std::to_string(i)).c_str()));
    }
    for (int i = 0; i < latches; i++) {
        node_t *po = network_add_po_keep_name(net, pick(rng, pool));
        latch_t *latch;
        // The i-th new output is tied to the i-th input set aside above, which closes the loop
        // through the latch.
        network_create_latch(net, &latch, po, latch_outputs[i]);
        latch->initial_value = (int)(rng() % 4);
    }
    return net;
}

void sweep(int n, unsigned seed) {
    std::mt19937 rng(seed);
    network_t *net = random_network(n, rng, "", n / 100);
    int before = lsLength(net->nodes), latches = lsLength(net->latch);
    std::clock_t t0 = std::clock();
    // The sweep changes the network in place, so the counts before it are saved first.
    network_sweep(net);
    double t = seconds_since(t0);
    std::printf("sweep   nodes %d -> %d, latches %d -> %d: %.2fs\n", before, lsLength(net->nodes),
                latches, lsLength(net->latch), t);
    network_free(net);
}

void cleanup(int n) {
    network_t *net = network_alloc();
    node_t *a = node_alloc();
    a->name = util_strsav("a");
    network_add_primary_input(net, a);
    network_add_primary_output(net, a);
    node_t *prev = a;
    // Each inverter is read by the next one alone, and the last by nothing. Removing the last
    // leaves its predecessor unread, so the cleanup has to work back through all n of them.
    for (int i = 0; i < n; i++) {
        node_t *node = node_literal(prev, 0);
        network_add_node(net, node);
        prev = node;
    }
    int before = lsLength(net->nodes);
    std::clock_t t0 = std::clock();
    network_cleanup(net);
    double t = seconds_since(t0);
    std::printf("cleanup nodes %d -> %d (a dangling chain): %.2fs\n", before, lsLength(net->nodes),
                t);
    network_free(net);
}

void append(int n, unsigned seed) {
    std::mt19937 rng(seed);
    network_t *A = random_network(n, rng, "a", 0);
    network_t *B = random_network(n, rng, "b", 0);
    // Half of B's inputs read nodes of A.
    std::vector<node_t *> inputs;
    for (ls_item *item = B->pi->first; item != nullptr; item = item->next)
        inputs.push_back((node_t *)item->data);
    // Gates of A are called "an" and a number, so B's inputs 0, 2, 4 and so on now bear the names
    // of A's gates an0, an2, an4. With n = 100000, B has 1000 inputs and 500 of them are renamed.
    for (size_t i = 0; i < inputs.size(); i += 2)
        network_change_name(B, inputs[i], util_strsav(("an" + std::to_string(i)).c_str()));
    int before = lsLength(A->nodes), added = lsLength(B->nodes);
    error_init();
    std::clock_t t0 = std::clock();
    int ok = network_append(A, B);
    double t = seconds_since(t0);
    std::printf("append  nodes %d + %d -> %d%s: %.2fs\n", before, added, lsLength(A->nodes),
                ok ? "" : " (failed)", t);
    // B is still the caller's after the append, so both networks are freed here.
    network_free(A);
    network_free(B);
}

} // namespace

int main(int argc, char **argv) {
    int n = argc > 1 ? std::atoi(argv[1]) : 1000000;
    int m = argc > 2 ? std::atoi(argv[2]) : n / 10;
    unsigned seed = argc > 3 ? (unsigned)std::atoi(argv[3]) : 1;
    sweep(n, seed);
    cleanup(n);
    append(m, seed);
    return 0;
}
