// fx at scale. Networks are random: nodes in creation order, each a sum of
// 3 to 8 cubes of 1 to 3 literals over the inputs and nearby nodes, so that
// cubes and literal pairs are shared. One line per run: literals of the
// covers before and after, cube pairs of the first pass, passes, bound
// mode, divisors extracted (double-cube and single-cube), CPU time and the
// peak resident size, a hash of the resulting network; then
// network_eliminate_bounded (0, 1000) and
// (5, 1000) on fresh copies.
//
// usage: fx_bench nodes [seed]
#include "bench_measure.h"
#include "bench_nets.h"

#include "network/io/io.h"
#include "restructure/com_fx.h"
#include "restructure/eliminate.h"
#include "restructure/fast_extract.h"

#include <cstdio>
#include <cstdlib>

namespace {

network_t *random_network(int nodes, unsigned seed) {
    std::mt19937 rng(seed);
    network_t *net = network_alloc();
    int inputs = std::max(16, nodes / 20);
    std::vector<node_t *> pool = bn::inputs(net, inputs);
    for (int n = 0; n < nodes; n++) {
        node_t *f = node_constant(0);
        int cubes = 3 + (int)(rng() % 6);
        for (int c = 0; c < cubes; c++) {
            node_t *cube = node_constant(1);
            int k = 1 + (int)(rng() % 3);
            for (int i = 0; i < k; i++) {
                node_t *lit = node_literal(bn::pick(rng, pool, inputs, 200), (int)(rng() % 4 != 0));
                cube = bn::and_of(cube, lit);
            }
            f = bn::or_of(f, cube);
        }
        f->name = util_strsav(("n" + std::to_string(n)).c_str());
        network_add_node(net, f);
        pool.push_back(f);
    }
    bn::dangling_outputs(net, pool, inputs);
    return net;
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
    long before = bn::literals(net);
    std::clock_t t0 = std::clock();
    fx_run(net, 0);
    double t = bn::seconds_since(t0);
    std::printf("%-12s nodes %7d  literals %8ld -> %8ld  pairs %9lld  passes %d  bound %d  "
                "divisors %6d dc + %6d sc  %8.2f s (%.2f s/pass)  peak %ld MB  net %016llx\n",
                label, lsLength(original->nodes), before, bn::literals(net), fx_last_run.pairs,
                fx_last_run.passes, fx_last_run.bound_mode, fx_last_run.double_cube,
                fx_last_run.single_cube, t, t / std::max(1, fx_last_run.passes),
                bm::peak_kb() / 1024, bm::network_hash(net));
    std::fflush(stdout);
    network_free(net);
}

void run_eliminate(network_t *original, int value) {
    network_t *net = network_dup(original);
    long before = bn::literals(net);
    std::clock_t t0 = std::clock();
    network_eliminate_bounded(net, value, 1000);
    std::printf("eliminate (%d, 1000)  literals %8ld -> %8ld  nodes %7d -> %7d  %8.2f s\n", value,
                before, bn::literals(net), lsLength(original->nodes), lsLength(net->nodes),
                bn::seconds_since(t0));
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
