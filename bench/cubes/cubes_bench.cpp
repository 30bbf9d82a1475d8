// Random families of growing size through the set-family clean-ups, the cube
// distance tests and the unate recursion. Argument: a size scale (default 1).
#include "foundation/contain.h"
#include "foundation/cube.h"
#include "foundation/unate.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point t0) {
    return std::chrono::duration<double>(Clock::now() - t0).count();
}

// Shared by both generators below, so each family depends on all the draws before it; reordering
// the benchmarks or changing the scale changes the later data.
std::mt19937 rng(1);

// `count` sets of `size` elements, each element present with probability 1/density.
set_family_t *random_family(int count, int size, int density) {
    set_family_t *F = sf_new(count, size);
    for (int k = 0; k < count; k++) {
        // The old count is the index of the new set and the increment makes it part of the family.
        // sf_new was given room for count sets, which is as many as this loop adds.
        set_t s = set_clear(sf_set(F, F->count++), size);
        for (int i = 0; i < size; i++)
            if (rng() % density == 0)
                set_insert(s, i);
    }
    return F;
}

// A cover of `count` cubes over `vars` binary variables, each literal present
// with probability 1/density.
set_family_t *random_cover(int count, int vars, int density) {
    // The width comes from cube_layout, so the layout must be set up before the first call.
    set_family_t *F = sf_new(count, cube_layout.n_bits);
    for (int k = 0; k < count; k++) {
        set_t c = set_copy(sf_set(F, F->count++), cube_layout.full_cube);
        // Variable v owns elements 2v and 2v + 1. With both present the variable is free; removing
        // one leaves a literal. For v = 3 either 6 or 7 goes, never both, so no variable ends up
        // empty.
        for (int v = 0; v < vars; v++)
            if (rng() % density == 0)
                set_remove(c, 2 * v + (int)(rng() % 2));
    }
    return F;
}

} // namespace

int main(int argc, char **argv) {
    int scale = argc > 1 ? std::atoi(argv[1]) : 1;
    if (scale < 1)
        scale = 1;

    std::printf("%-28s %8s %6s %8s %9s\n", "operation", "sets", "width", "result", "seconds");
    for (int n : {1000, 4000, 16000}) {
        n *= scale;
        set_family_t *F = random_family(n, 64, 3);
        auto t0 = Clock::now();
        // The call takes over its argument and returns the family to use from here on, hence the
        // assignment back to F.
        F = sf_remove_contained(F);
        std::printf("%-28s %8d %6d %8d %9.3f\n", "sf_remove_contained", n, 64, F->count,
                    seconds_since(t0));
        // G is cleaned before the clock restarts, so the union alone is timed. The union takes
        // over both F and G, which leaves just U to free.
        set_family_t *G = sf_remove_contained(random_family(n, 64, 3));
        t0 = Clock::now();
        set_family_t *U = sf_union_maximal(F, G);
        std::printf("%-28s %8d %6d %8d %9.3f\n", "sf_union_maximal", 2 * n, 64, U->count,
                    seconds_since(t0));
        sf_free(U);
    }

    std::vector<int> sizes(64, 0);
    // 64 binary variables at two elements each give the width of 128 printed below. The layout
    // points into sizes, so that vector must not be resized or destroyed while cubes are in use.
    cube_layout.n_vars = cube_layout.n_binary_vars = 64;
    cube_layout.var_size = sizes.data();
    cube_layout_init();
    for (int n : {500, 2000}) {
        n *= scale;
        set_family_t *F = random_cover(n, 64, 4);
        auto t0 = Clock::now();
        long near = 0;
        // Visits each unordered pair once: 2000 cubes make 2000 * 1999 / 2 = 1999000 calls. It
        // counts the pairs whose distance is 0 or 1.
        for (int i = 0; i < F->count; i++)
            for (int j = i + 1; j < F->count; j++)
                near += cube_distance_01(sf_set(F, i), sf_set(F, j)) < 2;
        std::printf("%-28s %8d %6d %8ld %9.3f\n", "cube_distance_01 all pairs", n, 128, near,
                    seconds_since(t0));
        sf_free(F);
    }

    for (int n : {20, 40, 80}) {
        n *= scale;
        // Rows of about four columns out of 30: many minimal transversals.
        set_family_t *F = random_family(n, 30, 10);
        // Adds a column to every row, because a random row may come out empty and no choice of
        // columns could cover it.
        for (int k = 0; k < F->count; k++)
            set_insert(sf_set(F, k), (int)(rng() % 30));
        auto t0 = Clock::now();
        // Works on a copy because the call uses up its argument and F is needed again for the
        // minimal covers. The time of the copy is included.
        set_family_t *C = unate_complement_family(sf_dup(F));
        std::printf("%-28s %8d %6d %8d %9.3f\n", "unate_complement_family", n, 30, C->count,
                    seconds_since(t0));
        sf_free(C);
        t0 = Clock::now();
        set_family_t *M = unate_all_minimal_covers(F);
        std::printf("%-28s %8d %6d %8d %9.3f\n", "unate_all_minimal_covers", n, 30, M->count,
                    seconds_since(t0));
        sf_free(M);
        sf_free(F);
    }
    cube_teardown();
    return 0;
}
