// Layouts, random cubes and random covers shared by the minimizer's unit
// tests and benchmarks.
#pragma once

#include "foundation/cube.h"

#include <random>
#include <vector>

// Sets the global cube layout for the life of the object: the given variable
// sizes, the first n_binary of them binary.
class ScopedLayout {
  public:
    ScopedLayout(const std::vector<int> &sizes, int n_binary) : sizes_(sizes) {
        cube_layout.n_vars = (int)sizes_.size();
        cube_layout.n_binary_vars = n_binary;
        cube_layout.var_size = sizes_.data();
        cube_layout_init();
    }
    ~ScopedLayout() { cube_teardown(); }
    ScopedLayout(const ScopedLayout &) = delete;
    ScopedLayout &operator=(const ScopedLayout &) = delete;

  private:
    std::vector<int> sizes_;
};

// The usual layout of a multiple-output function: inputs binary variables
// and one output variable of outputs parts.
class BinaryOutputsLayout : public ScopedLayout {
  public:
    BinaryOutputsLayout(int inputs, int outputs) : ScopedLayout(sizes(inputs, outputs), inputs) {}

  private:
    static std::vector<int> sizes(int inputs, int outputs) {
        std::vector<int> s(inputs + 1, 2);
        s[inputs] = outputs;
        return s;
    }
};

// Each variable full with probability full_pct, else a random nonempty
// subset of its parts.
inline void random_cube(std::mt19937 &rng, set_t c, int full_pct) {
    set_clear(c, cube_layout.n_bits);
    for (int v = 0; v < cube_layout.n_vars; v++) {
        int first = cube_layout.var_first_bit[v], last = cube_layout.var_last_bit[v];
        bool full = (int)(rng() % 100) < full_pct, any = false;
        for (int b = first; b <= last; b++)
            if (full || rng() % 2 == 0) {
                set_insert(c, b);
                any = true;
            }
        if (!any)
            set_insert(c, first + (int)(rng() % (unsigned)(last - first + 1)));
    }
}

// count cubes, each the full cube after literals draws: a draw takes out one
// value of a random input among the first inputs (binary) variables and, when
// that leaves the input empty, puts a random value back. With outputs > 0,
// variable inputs is the output variable: each output stays with probability
// 1/3, and a cube left without one gets a random one.
inline set_family_t *random_literal_cover(std::mt19937 &rng, int count, int inputs, int literals,
                                          int outputs) {
    set_family_t *F = sf_new(count, cube_layout.n_bits);
    set_t c = set_new(cube_layout.n_bits);
    for (int k = 0; k < count; k++) {
        set_copy(c, cube_layout.full_cube);
        for (int l = 0; l < literals; l++) {
            int v = (int)(rng() % inputs);
            set_remove(c, 2 * v + (int)(rng() % 2));
            if (!set_member(c, 2 * v) && !set_member(c, 2 * v + 1))
                set_insert(c, 2 * v + (int)(rng() % 2));
        }
        if (outputs > 0) {
            for (int j = 0; j < outputs; j++)
                if (rng() % 3 != 0)
                    set_remove(c, 2 * inputs + j);
            if (setp_disjoint(c, cube_layout.var_mask[inputs]))
                set_insert(c, 2 * inputs + (int)(rng() % outputs));
        }
        F = sf_add_set(F, c);
    }
    set_free(c);
    return F;
}
