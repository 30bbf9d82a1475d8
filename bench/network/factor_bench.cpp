// Quick factoring of single nodes of 10^2 to 10^5 random cubes over 40
// fanins (each literal present with probability 0.4): the cover's literal
// count, the leaves of its factored form, and the CPU time.
//
// usage: factor_bench [largest cube count [seed]]
#include "foundation/util.h"
#include "network/factor.h"
#include "network/node_algebra.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <random>
#include <vector>

int main(int argc, char **argv) {
    int largest = argc > 1 ? std::atoi(argv[1]) : 100000;
    unsigned seed = argc > 2 ? (unsigned)std::atoi(argv[2]) : 1;
    const int nin = 40;
    std::vector<node_t *> leaves;
    for (int i = 0; i < nin; i++) {
        node_t *leaf = node_alloc();
        leaf->type = PRIMARY_INPUT;
        leaves.push_back(leaf);
    }
    std::mt19937 rng(seed);
    for (int cubes = 100; cubes <= largest; cubes *= 10) {
        node_t *f = node_alloc();
        f->nin = nin;
        f->fanin = node_array_dup(leaves.data(), nin);
        f->F = sf_new(cubes, 2 * nin);
        set_t cube = set_new(2 * nin);
        for (int k = 0; k < cubes; k++) {
            set_fill(cube, 2 * nin);
            for (int i = 0; i < nin; i++)
                if (rng() % 100 < 40)
                    set_remove(cube, 2 * i + (int)(rng() & 1));
            sf_add_set(f->F, cube);
        }
        set_free(cube);
        f->is_dup_free = 1;
        node_minimum_base(f);
        int sop = node_num_literal(f), n_cubes = node_num_cube(f);
        std::clock_t t0 = std::clock();
        factor_quick(f);
        double t = (double)(std::clock() - t0) / CLOCKS_PER_SEC;
        std::printf("quick factoring: %6d cubes, %7d literals -> %7d leaves: %.2fs\n", n_cubes, sop,
                    factor_num_literal(f), t);
        node_free(f);
    }
    for (node_t *leaf : leaves)
        node_free(leaf);
    return 0;
}
