// The network core at scale: a random DAG (fanin 2 to 4, 1% of the nodes
// driving outputs, latches from outputs back to inputs, and one input, a
// clock, read by as many gates as there are latches) built node by node with
// network_add_node, and a chain as deep as the DAG is large. Times the
// build, network_check, the copy, the depth-first order, deleting every
// latch with both ends, and the release, in CPU seconds; "left" is the node
// count after the latches went.
//
// usage: network_bench [nodes [latches [seed]]]
#include "foundation/util.h"
#include "network/check.h"
#include "network/network.h"
#include "shell/shell.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <random>
#include <vector>

namespace {

// CPU seconds (user and system): steadier than the wall clock on a shared
// machine.
struct Clock {
    static std::clock_t now() { return std::clock(); }
};

double seconds_since(std::clock_t t0) {
    return (double)(std::clock() - t0) / CLOCKS_PER_SEC;
}

set_family_t *and_cover(int nin) {
    set_family_t *F = sf_new(1, 2 * nin);
    set_t cube = set_new(2 * nin);
    for (int i = 0; i < nin; i++)
        set_insert(cube, 2 * i + 1);
    sf_add_set(F, cube);
    set_free(cube);
    return F;
}

node_t *new_gate(std::vector<node_t *> &fanins) {
    node_t *node = node_alloc();
    node->nin = (int)fanins.size();
    node->fanin = node_array_dup(fanins.data(), node->nin);
    node->F = and_cover(node->nin);
    return node;
}

struct timings {
    double build, check, dup, dfs, latches, free_copy, free;
};

// Deletes every latch and both of its ends; the readers of a latch output
// are moved to a constant first.
double delete_latches(network_t *net, node_t *constant) {
    auto t0 = Clock::now();
    lsGenerator gen;
    latch_t *latch;
    std::vector<node_t *> readers;
    lsForeachItem(net->latch, gen, latch) {
        node_t *in = latch->input, *out = latch->output;
        network_delete_latch_gen(net, gen);
        readers.clear();
        lsGenerator fg;
        node_t *reader;
        foreach_fanout(out, fg, reader) readers.push_back(reader);
        for (node_t *r : readers)
            node_patch_fanin(r, out, constant);
        network_delete_node(net, in);
        network_delete_node(net, out);
    }
    return seconds_since(t0);
}

void run(const char *what, network_t *net, node_t *constant, double build) {
    timings t{};
    t.build = build;
    int nodes = lsLength(net->nodes), pis = network_num_pi(net), pos = network_num_po(net);
    int latches = lsLength(net->latch);
    auto t0 = Clock::now();
    error_init();
    int checked = network_check(net);
    t.check = seconds_since(t0);
    if (!checked)
        std::printf("%s", error_string());
    t0 = Clock::now();
    network_t *copy = network_dup(net);
    t.dup = seconds_since(t0);
    t0 = Clock::now();
    array_t *order = network_dfs(net);
    t.dfs = seconds_since(t0);
    long n_order = array_n(order);
    array_free(order);
    t.latches = delete_latches(net, constant);
    int left = lsLength(net->nodes);
    t0 = Clock::now();
    network_free(copy);
    t.free_copy = seconds_since(t0);
    t0 = Clock::now();
    network_free(net);
    t.free = seconds_since(t0);
    std::printf("%-5s nodes=%d pi=%d po=%d latches=%d dfs=%ld left=%d check=%s | build %.2fs "
                "check %.2fs dup %.2fs dfs %.2fs delete latches %.2fs free copy %.2fs free "
                "%.2fs\n",
                what, nodes, pis, pos, latches, n_order, left, checked ? "ok" : "FAILED", t.build,
                t.check, t.dup, t.dfs, t.latches, t.free_copy, t.free);
}

void random_dag(int n, int n_latches, unsigned seed) {
    std::mt19937 rng(seed);
    auto t0 = Clock::now();
    network_t *net = network_alloc();
    std::vector<node_t *> pool;
    int n_inputs = n / 100 > 4 ? n / 100 : 4;
    for (int i = 0; i < n_inputs; i++) {
        node_t *pi = node_alloc();
        network_add_primary_input(net, pi);
        pool.push_back(pi);
    }
    std::vector<node_t *> latch_outputs;
    for (int i = 0; i < n_latches; i++) {
        node_t *pi = node_alloc();
        network_add_primary_input(net, pi);
        pool.push_back(pi);
        latch_outputs.push_back(pi);
    }
    node_t *clock = node_alloc();
    network_add_primary_input(net, clock);
    node_t *constant = node_alloc();
    constant->F = sf_new(0, 0);
    network_add_node(net, constant);
    std::vector<node_t *> fanins;
    std::vector<node_t *> gates;
    int n_gates = n - (int)pool.size() - 2 - n / 100 - n_latches;
    for (int g = 0; g < n_gates; g++) {
        int k = 2 + (int)(rng() % 3);
        fanins.clear();
        // Mostly recent nodes, so that paths grow long.
        for (int j = 0; j < k; j++) {
            size_t span = pool.size() < 2000 ? pool.size() : 2000;
            size_t pick = rng() % 4 == 0 ? rng() % pool.size() : pool.size() - 1 - rng() % span;
            fanins.push_back(pool[pick]);
        }
        if (g < n_latches)
            fanins.push_back(clock);
        node_t *node = new_gate(fanins);
        network_add_node(net, node);
        pool.push_back(node);
        gates.push_back(node);
    }
    for (int i = 0; i < n / 100; i++)
        network_add_primary_output(net, gates[rng() % gates.size()]);
    for (int i = 0; i < n_latches; i++) {
        node_t *po = network_add_primary_output(net, gates[rng() % gates.size()]);
        latch_t *latch;
        network_create_latch(net, &latch, po, latch_outputs[i]);
    }
    run("dag", net, constant, seconds_since(t0));
}

void chain(int n) {
    auto t0 = Clock::now();
    network_t *net = network_alloc();
    node_t *prev = node_alloc();
    network_add_primary_input(net, prev);
    std::vector<node_t *> fanins(1);
    for (int i = 0; i < n; i++) {
        fanins[0] = prev;
        node_t *node = new_gate(fanins);
        network_add_node(net, node);
        prev = node;
    }
    network_add_primary_output(net, prev);
    run("chain", net, nullptr, seconds_since(t0));
}

} // namespace

int main(int argc, char **argv) {
    int n = argc > 1 ? std::atoi(argv[1]) : 1000000;
    int latches = argc > 2 ? std::atoi(argv[2]) : n / 10;
    unsigned seed = argc > 3 ? (unsigned)std::atoi(argv[3]) : 1;
    random_dag(n, latches, seed);
    chain(n);
    return 0;
}
