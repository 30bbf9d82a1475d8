// Node simplification on wide nodes: node functions of 8 to 24 fanins, random
// ones and ORs of disjoint two-fanin products (whose OFF-sets are
// exponential), each with a random don't-care node over the same fanins,
// simplified in the modes that run the minimizer with a full OFF-set (2), by
// reduced offsets (5), and without an OFF-set (6, and 7 for primes only).
// Per width and mode: cubes and literals in and out summed over the nodes,
// the cube count relative to mode 2, and the CPU time. The minimizer
// switches stay as every program leaves them (all off), and each mode starts
// from them: mode 6 sets skip_sparsify for the rest of a run.
//
// usage: simplify_bench [nodes per width [seed]]
#include "foundation/util.h"
#include "network/node_algebra.h"
#include "twolevel/calder.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <random>
#include <vector>

namespace {

double seconds_since(std::clock_t t0) {
    return (double)(std::clock() - t0) / CLOCKS_PER_SEC;
}

// A cover over nin fanins of `cubes` cubes, each literal present with
// probability density; with split set, each cube comes as the two or four
// cubes that fixing one or two of its absent fanins gives, so that the
// minimizer has cubes to merge back.
set_family_t *random_cover(std::mt19937 &rng, int nin, int cubes, double density, bool split) {
    std::uniform_real_distribution<double> u(0, 1);
    set_family_t *F = sf_new(4 * cubes, 2 * nin);
    set_t cube = set_new(2 * nin), part = set_new(2 * nin);
    for (int k = 0; k < cubes; k++) {
        set_fill(cube, 2 * nin);
        for (int i = 0; i < nin; i++)
            if (u(rng) < density)
                set_remove(cube, 2 * i + (int)(rng() & 1));
        int a = (int)(rng() % nin), b = (int)(rng() % nin);
        int splits = !split ? 0 : (rng() & 1) ? 1 : 2;
        for (int m = 0; m < (1 << splits); m++) {
            set_copy(part, cube);
            if (splits >= 1)
                set_remove(part, 2 * a + (m & 1));
            if (splits >= 2 && b != a)
                set_remove(part, 2 * b + ((m >> 1) & 1));
            sf_add_set(F, part);
        }
    }
    set_free(cube);
    set_free(part);
    return F;
}

node_t *random_node(std::mt19937 &rng, std::vector<node_t *> &leaves, int nin, int cubes,
                    double density, bool split) {
    node_t *node = node_create(random_cover(rng, nin, cubes, density, split),
                               node_array_dup(leaves.data(), nin), nin);
    node_force_minimum_base(node);
    return node;
}

// An OR of nin / 2 products of two fanins each, no fanin in two of them,
// each product split on one other fanin: its complement has 2^(nin / 2)
// cubes, the case in which an OFF-set costs most.
node_t *pairs_node(std::mt19937 &rng, std::vector<node_t *> &leaves, int nin) {
    std::vector<int> order(nin);
    for (int i = 0; i < nin; i++)
        order[i] = i;
    std::shuffle(order.begin(), order.end(), rng);
    set_family_t *F = sf_new(nin, 2 * nin);
    set_t cube = set_new(2 * nin);
    for (int p = 0; p + 1 < nin; p += 2) {
        int other = order[(p + 2 + (int)(rng() % (nin - 2))) % nin];
        for (int phase = 0; phase < 2; phase++) {
            set_fill(cube, 2 * nin);
            set_remove(cube, 2 * order[p]);
            set_remove(cube, 2 * order[p + 1]);
            set_remove(cube, 2 * other + phase);
            sf_add_set(F, cube);
        }
    }
    set_free(cube);
    node_t *node = node_create(F, node_array_dup(leaves.data(), nin), nin);
    node_force_minimum_base(node);
    return node;
}

struct totals {
    long cubes = 0, literals = 0;
    double seconds = 0;
};

const int modes[] = {NODE_SIM_CALDER, NODE_SIM_DCSIMP, NODE_SIM_NOCOMP, NODE_SIM_SNOCOMP};

// Simplifies every node with its don't-care node in each mode and prints a
// line per mode; the nodes are released.
void run(const char *family, int nin, std::vector<node_t *> &nodes, std::vector<node_t *> &dcs,
         const calder_switches_t &switches) {
    long cubes_in = 0, literals_in = 0;
    for (node_t *n : nodes) {
        cubes_in += node_num_cube(n);
        literals_in += node_num_literal(n);
    }
    totals by_mode[8];
    for (int mode : modes) {
        totals &t = by_mode[mode];
        calder_switches = switches;
        std::clock_t t0 = std::clock();
        for (size_t k = 0; k < nodes.size(); k++) {
            node_t *s = node_simplify(nodes[k], dcs[k], mode);
            t.cubes += node_num_cube(s);
            t.literals += node_num_literal(s);
            node_free(s);
        }
        t.seconds = seconds_since(t0);
    }
    for (int mode : modes) {
        const totals &t = by_mode[mode];
        double ratio = by_mode[NODE_SIM_CALDER].cubes > 0
                           ? (double)t.cubes / (double)by_mode[NODE_SIM_CALDER].cubes
                           : 1.0;
        std::printf("%-7s %5d %5d %8ld %9ld | %5d %8ld %9ld %8.3f %8.2f\n", family, nin,
                    (int)nodes.size(), cubes_in, literals_in, mode, t.cubes, t.literals, ratio,
                    t.seconds);
    }
    for (node_t *n : nodes)
        node_free(n);
    for (node_t *n : dcs)
        node_free(n);
    nodes.clear();
    dcs.clear();
}

} // namespace

int main(int argc, char **argv) {
    int per_width = argc > 1 ? std::atoi(argv[1]) : 20;
    unsigned seed = argc > 2 ? (unsigned)std::atoi(argv[2]) : 1;
    const calder_switches_t switches = calder_switches;
    std::vector<node_t *> leaves;
    for (int i = 0; i < 24; i++)
        leaves.push_back(node_alloc());
    std::printf("%-7s %5s %5s %8s %9s | %5s %8s %9s %8s %8s\n", "family", "fanin", "nodes",
                "cubes in", "lits in", "mode", "cubes", "literals", "vs 2", "seconds");
    for (int nin = 8; nin <= 24; nin += 4) {
        std::mt19937 rng(seed * 1000 + (unsigned)nin);
        std::vector<node_t *> nodes, dcs;
        for (int k = 0; k < per_width; k++) {
            // Half as many base cubes as fanins, of a third of the fanins
            // each, split up: wide covers with room to shrink, as
            // collapsing leaves them.
            nodes.push_back(
                random_node(rng, leaves, nin, nin / 2 + (int)(rng() % nin), 0.35, true));
            dcs.push_back(random_node(rng, leaves, nin, 1 + (int)(rng() % 4), 0.5, false));
        }
        run("random", nin, nodes, dcs, switches);
        for (int k = 0; k < per_width; k++) {
            nodes.push_back(pairs_node(rng, leaves, nin));
            dcs.push_back(random_node(rng, leaves, nin, 1 + (int)(rng() % 4), 0.5, false));
        }
        run("pairs", nin, nodes, dcs, switches);
    }
    for (node_t *n : leaves)
        node_free(n);
    return 0;
}
