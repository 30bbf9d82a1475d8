// fx at scale. Networks are random: nodes in creation order, each a sum of
// 3 to 8 cubes of 1 to 3 literals over the inputs and nearby nodes, so that
// cubes and literal pairs are shared. One line per run: literals of the
// covers before and after, cube pairs of the first pass, passes, bound
// mode, divisors extracted (double-cube and single-cube), CPU time and the
// peak resident size; then network_eliminate_bounded (0, 1000) and
// (5, 1000) on fresh copies.
//
// usage: fx_bench nodes [seed]
#include "foundation/util.h"
#include "network/network.h"
#include "network/node_algebra.h"
#include "restructure/com_fx.h"
#include "restructure/eliminate.h"
#include "restructure/fast_extract.h"

#include <sys/resource.h>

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

long peak_kb() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

node_t *pick(std::mt19937 &rng, const std::vector<node_t *> &pool, int inputs) {
    int n = (int)pool.size();
    if (n == inputs || rng() % 2 == 0)
        return pool[rng() % inputs];
    int window = std::min(n - inputs, 200);
    return pool[n - 1 - (int)(rng() % window)];
}

network_t *random_network(int nodes, unsigned seed) {
    std::mt19937 rng(seed);
    network_t *net = network_alloc();
    int inputs = std::max(16, nodes / 20);
    std::vector<node_t *> pool;
    for (int i = 0; i < inputs; i++) {
        node_t *pi = node_alloc();
        pi->name = util_strsav(("i" + std::to_string(i)).c_str());
        network_add_primary_input(net, pi);
        pool.push_back(pi);
    }
    for (int n = 0; n < nodes; n++) {
        node_t *f = node_constant(0);
        int cubes = 3 + (int)(rng() % 6);
        for (int c = 0; c < cubes; c++) {
            node_t *cube = node_constant(1);
            int k = 1 + (int)(rng() % 3);
            for (int i = 0; i < k; i++) {
                node_t *lit = node_literal(pick(rng, pool, inputs), (int)(rng() % 4 != 0));
                node_t *next = node_and(cube, lit);
                node_free(cube);
                node_free(lit);
                cube = next;
            }
            node_t *next = node_or(f, cube);
            node_free(f);
            node_free(cube);
            f = next;
        }
        f->name = util_strsav(("n" + std::to_string(n)).c_str());
        network_add_node(net, f);
        pool.push_back(f);
    }
    for (size_t i = inputs; i < pool.size(); i++)
        if (node_num_fanout(pool[i]) == 0)
            network_add_primary_output(net, pool[i]);
    return net;
}

int literals(network_t *net) {
    int n = 0;
    for (ls_item *item = net->nodes->first; item != nullptr; item = item->next) {
        node_t *node = (node_t *)item->data;
        if (node->type == INTERNAL)
            n += node_num_literal(node);
    }
    return n;
}

void run_fx(network_t *original, const char *label, int fast, int bound) {
    network_t *net = network_dup(original);
    fx_options_reset();
    fx_options.fast_mode = fast;
    if (bound > 0) {
        fx_options.bound = bound;
        fx_options.bound_mode = 1;
        fx_options.fast_mode = 1;
    }
    int before = literals(net);
    std::clock_t t0 = std::clock();
    fx_run(net, 0);
    double t = seconds_since(t0);
    std::printf("%-12s nodes %7d  literals %8d -> %8d  pairs %9lld  passes %d  bound %d  "
                "divisors %6d dc + %6d sc  %8.2f s (%.2f s/pass)  peak %ld MB\n",
                label, lsLength(original->nodes), before, literals(net), fx_last_run.pairs,
                fx_last_run.passes, fx_last_run.bound_mode, fx_last_run.double_cube,
                fx_last_run.single_cube, t, t / std::max(1, fx_last_run.passes), peak_kb() / 1024);
    std::fflush(stdout);
    network_free(net);
}

void run_eliminate(network_t *original, int value) {
    network_t *net = network_dup(original);
    int before = literals(net);
    std::clock_t t0 = std::clock();
    network_eliminate_bounded(net, value, 1000);
    std::printf("eliminate (%d, 1000)  literals %8d -> %8d  nodes %7d -> %7d  %8.2f s\n", value,
                before, literals(net), lsLength(original->nodes), lsLength(net->nodes),
                seconds_since(t0));
    std::fflush(stdout);
    network_free(net);
}

} // namespace

int main(int argc, char **argv) {
    int nodes = argc > 1 ? std::atoi(argv[1]) : 1000;
    unsigned seed = argc > 2 ? (unsigned)std::atoi(argv[2]) : 1;
    network_t *net = random_network(nodes, seed);
    run_fx(net, "fx", 0, 0);
    run_fx(net, "fx -o", 1, 0);
    run_fx(net, "fx -b", 0, nodes * 10);
    run_eliminate(net, 0);
    run_eliminate(net, 5);
    network_free(net);
    return 0;
}
