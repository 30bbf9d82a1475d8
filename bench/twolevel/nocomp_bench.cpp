// Random single-output functions over binary inputs only (the shape of a
// node function): the heuristic minimizer after a complement against the
// three minimizers without an OFF-set. Prints cubes and literals in and out,
// cube counts relative to the heuristic, and CPU times.
//
// usage: nocomp_bench inputs on_cubes dc_cubes literals_per_cube seed
#include "twolevel/calder.h"

#include "random_cubes.h"

#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

namespace {

int literals(const set_family_t *F) {
    cost_t cost;
    return cover_cost(F, &cost)->in;
}

} // namespace

int main(int argc, char **argv) {
    if (argc != 6) {
        std::fprintf(stderr, "usage: %s inputs on_cubes dc_cubes literals seed\n", argv[0]);
        return 1;
    }
    int n = std::atoi(argv[1]), non = std::atoi(argv[2]), ndc = std::atoi(argv[3]),
        lits = std::atoi(argv[4]);
    std::mt19937 rng((unsigned)std::atoi(argv[5]));
    std::vector<int> sizes(n, 2);
    cube_layout.n_vars = cube_layout.n_binary_vars = n;
    cube_layout.var_size = sizes.data();
    cube_layout_init();
    set_family_t *F = random_literal_cover(rng, non, n, lits, 0),
                 *D = random_literal_cover(rng, ndc, n, lits, 0);
    std::printf("inputs=%d in: cubes=%d literals=%d\n", n, F->count, literals(F));

    long t0 = util_cpu_msec();
    set_family_t *R = complement(cube_list_from_2covers(F, D));
    set_family_t *H = calder_minimize(sf_dup(F), D, R);
    long t_heur = util_cpu_msec() - t0;
    std::printf("  complement + heuristic: cubes=%d literals=%d offset=%d time=%s\n", H->count,
                literals(H), R->count, util_format_msec(t_heur));
    const char *names[] = {"without OFF-set (type 0)", "primes only (type 1)",
                           "reduced offsets (type 2)"};
    for (int type : {2, 0, 1}) {
        t0 = util_cpu_msec();
        set_family_t *G = minimize(sf_dup(F), D, type);
        long t = util_cpu_msec() - t0;
        std::printf("  %-24s cubes=%d literals=%d vs heuristic %+.1f%% time=%s\n", names[type],
                    G->count, literals(G),
                    H->count ? 100.0 * (G->count - H->count) / H->count : 0.0, util_format_msec(t));
        sf_free(G);
    }
    sf_free(H);
    sf_free(R);
    sf_free(F);
    sf_free(D);
    cube_teardown();
    return 0;
}
