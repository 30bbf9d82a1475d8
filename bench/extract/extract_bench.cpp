// Extraction and decomposition at scale. Networks are random: nodes in
// creation order, each a sum of 4 to 12 cubes, most of them a co-kernel cube
// times one of a pool of shared kernels over the inputs and nearby nodes.
// gkx and gkx -a run pass by pass (gkx -1 until a pass takes nothing), gcx
// once; each line gives the literals of the covers before and after, the
// rectangles taken (new nodes) and the CPU time. Then decomp_quick_network
// and decomp_tech_network (2, 0) on larger networks, at two sizes so that
// their times compare.
//
// usage: extract_bench [small [large [decomposed [seed]]]]
#include "foundation/util.h"
#include "network/network.h"
#include "network/node_algebra.h"
#include "restructure/com_ex.h"
#include "restructure/decomp.h"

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

node_t *and_of(node_t *a, node_t *b) {
    node_t *r = node_and(a, b);
    node_free(a);
    node_free(b);
    return r;
}

node_t *or_of(node_t *a, node_t *b) {
    node_t *r = node_or(a, b);
    node_free(a);
    node_free(b);
    return r;
}

// Signals near position i: the inputs and the last few hundred nodes, so
// that kernels are shared by neighbours.
node_t *pick(std::mt19937 &rng, const std::vector<node_t *> &pool, int inputs) {
    int n = (int)pool.size();
    if (n == inputs || rng() % 2 == 0)
        return pool[rng() % inputs];
    int window = std::min(n - inputs, 300);
    return pool[n - 1 - (int)(rng() % window)];
}

node_t *cube_of(std::mt19937 &rng, const std::vector<node_t *> &pool, int inputs, int most) {
    node_t *cube = node_constant(1);
    int k = 1 + (int)(rng() % most);
    for (int i = 0; i < k; i++)
        cube = and_of(cube, node_literal(pick(rng, pool, inputs), (int)(rng() % 4 != 0)));
    return cube;
}

network_t *random_network(int nodes, unsigned seed) {
    std::mt19937 rng(seed);
    network_t *net = network_alloc();
    int inputs = 32 + nodes / 20;
    std::vector<node_t *> pool;
    for (int i = 0; i < inputs; i++) {
        node_t *pi = node_alloc();
        pi->name = util_strsav(("i" + std::to_string(i)).c_str());
        network_add_primary_input(net, pi);
        pool.push_back(pi);
    }
    std::vector<node_t *> kernels;
    for (int n = 0; n < nodes; n++) {
        // A fresh kernel now and then, over the signals around here.
        if (kernels.empty() || rng() % 6 == 0) {
            node_t *k = node_constant(0);
            int cubes = 2 + (int)(rng() % 2);
            for (int c = 0; c < cubes; c++)
                k = or_of(k, cube_of(rng, pool, inputs, 2));
            kernels.push_back(k);
        }
        node_t *f = node_constant(0);
        int cubes = 4 + (int)(rng() % 9);
        while (node_num_cube(f) < cubes) {
            if (rng() % 4 != 0) {
                int recent = std::min((int)kernels.size(), 20);
                node_t *k = kernels[kernels.size() - 1 - rng() % recent];
                f = or_of(f, and_of(cube_of(rng, pool, inputs, 2), node_dup(k)));
            } else {
                f = or_of(f, cube_of(rng, pool, inputs, 3));
            }
        }
        if (f->nin == 0) {
            node_free(f);
            f = cube_of(rng, pool, inputs, 3);
        }
        network_add_node(net, f);
        pool.push_back(f);
    }
    for (node_t *k : kernels)
        node_free(k);
    for (size_t i = inputs; i < pool.size(); i++)
        if (node_num_fanout(pool[i]) == 0 || rng() % 50 == 0)
            network_add_primary_output(net, pool[i]);
    return net;
}

long literals(network_t *net) {
    long n = 0;
    for (ls_item *item = net->nodes->first; item != nullptr; item = item->next) {
        node_t *node = (node_t *)item->data;
        if (node->type == INTERNAL)
            n += node_num_literal(node);
    }
    return n;
}

int run_command(network_t **net, std::vector<std::string> words) {
    std::vector<char *> argv;
    for (std::string &w : words)
        argv.push_back(w.data());
    int argc = (int)argv.size();
    return words[0] == "gkx" ? com_gkx(net, argc, argv.data()) : com_gcx(net, argc, argv.data());
}

// gkx one pass at a time, as gkx repeats them, or gcx's single pass.
void extraction(int nodes, unsigned seed, const std::vector<std::string> &command) {
    network_t *net = random_network(nodes, seed);
    std::string name;
    for (const std::string &w : command)
        name += (name.empty() ? "" : " ") + w;
    long before = literals(net);
    std::printf("%-8s %6d nodes: %8ld literals\n", name.c_str(), nodes, before);
    double total = 0;
    for (int pass = 1;; pass++) {
        int had = lsLength(net->nodes);
        long was = literals(net);
        std::clock_t t0 = std::clock();
        run_command(&net, command);
        double t = seconds_since(t0);
        total += t;
        int taken = lsLength(net->nodes) - had;
        std::printf("  pass %2d: %6d rectangles, %8ld -> %8ld literals, %.2fs\n", pass, taken, was,
                    literals(net), t);
        if (taken == 0 || command[0] == "gcx")
            break;
    }
    std::printf("  total: %8ld -> %8ld literals, %.2fs\n", before, literals(net), total);
    network_free(net);
}

void decomposition(int nodes, unsigned seed) {
    network_t *net = random_network(nodes, seed);
    int had = lsLength(net->nodes);
    std::clock_t t0 = std::clock();
    decomp_quick_network(net);
    double quick = seconds_since(t0);
    int after_quick = lsLength(net->nodes);
    t0 = std::clock();
    decomp_tech_network(net, 2, 0);
    double tech = seconds_since(t0);
    std::printf("decomp %7d nodes: quick %7d -> %7d nodes %.2fs; tech (2, 0) -> %7d nodes %.2fs\n",
                nodes, had, after_quick, quick, lsLength(net->nodes), tech);
    network_free(net);
}

} // namespace

int main(int argc, char **argv) {
    int small = argc > 1 ? std::atoi(argv[1]) : 1000;
    int large = argc > 2 ? std::atoi(argv[2]) : 10000;
    int decomposed = argc > 3 ? std::atoi(argv[3]) : 100000;
    unsigned seed = argc > 4 ? (unsigned)std::atoi(argv[4]) : 1;
    for (int nodes : {small, large}) {
        extraction(nodes, seed, {"gkx", "-1"});
        extraction(nodes, seed, {"gkx", "-1", "-a"});
        extraction(nodes, seed, {"gcx"});
    }
    for (int nodes : {decomposed / 10, decomposed})
        decomposition(nodes, seed);
    return 0;
}
