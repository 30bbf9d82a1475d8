// Random multi-output functions given as cube covers: heuristic and exact
// minimization, cube counts and CPU times.
//
// usage: minimize_bench inputs outputs on_cubes dc_cubes literals_per_cube seed [exact]
#include "twolevel/calder.h"

#include "random_cubes.h"

#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

int main(int argc, char **argv) {
    if (argc < 7) {
        std::fprintf(stderr, "usage: %s inputs outputs on_cubes dc_cubes literals seed [exact]\n",
                     argv[0]);
        return 1;
    }
    int n = std::atoi(argv[1]), m = std::atoi(argv[2]), non = std::atoi(argv[3]),
        ndc = std::atoi(argv[4]), lits = std::atoi(argv[5]);
    unsigned seed = (unsigned)std::atoi(argv[6]);
    bool exact = argc > 7 && std::atoi(argv[7]) != 0;
    // CALDER_DEFAULTS turns on the usual switch values of node minimization,
    // for comparison with the all-off start state of the programs.
    if (std::getenv("CALDER_DEFAULTS") != nullptr) {
        calder_switches.remove_essentials = 1;
        calder_switches.unravel_outputs = 1;
        calder_switches.sparsify_repeat = 1;
    }
    if (std::getenv("CALDER_TRACE") != nullptr)
        calder_switches.trace_steps = 1;
    // CALDER_DEBUG=<number> sets the debug word (for example 0x80 for the
    // reduction traces), as the -v option of the programs does.
    if (const char *bits = std::getenv("CALDER_DEBUG"))
        debug_word = (int)std::strtol(bits, nullptr, 0);
    std::vector<int> sizes(n + 1, 2);
    sizes[n] = m;
    cube_layout.n_vars = n + 1;
    cube_layout.n_binary_vars = n;
    cube_layout.var_size = sizes.data();
    cube_layout_init();
    std::mt19937 rng(seed);
    set_family_t *F = random_literal_cover(rng, non, n, lits, m);
    set_family_t *D = random_literal_cover(rng, ndc, n, lits, m);
    long t0 = util_cpu_msec();
    set_family_t *R = complement(cube_list_from_2covers(F, D));
    long t_compl = util_cpu_msec() - t0;
    int in_cubes = F->count;
    set_family_t *Fcopy = sf_dup(F);
    t0 = util_cpu_msec();
    set_family_t *H = calder_minimize(F, D, R);
    long t_heur = util_cpu_msec() - t0;
    std::printf("inputs=%d outputs=%d cubes_in=%d offset=%d heuristic=%d time=%s", n, m, in_cubes,
                R->count, H->count, util_format_msec(t_heur));
    std::printf(" (complement %s)", util_format_msec(t_compl));
    if (exact) {
        t0 = util_cpu_msec();
        set_family_t *E = calder_exact_minimize(Fcopy, D, R, 1);
        long t_exact = util_cpu_msec() - t0;
        std::printf(" exact=%d time=%s gap=%.1f%%", E->count, util_format_msec(t_exact),
                    E->count ? 100.0 * (H->count - E->count) / E->count : 0.0);
        sf_free(E);
    }
    std::printf("\n");
    sf_free(Fcopy);
    sf_free(H);
    sf_free(D);
    sf_free(R);
    cube_teardown();
    return 0;
}
