// Containment of a cube in the other cubes of a list, and the smallest cube
// holding what they leave of it, against minterm enumeration, with binary and
// multiple-valued variables. Small cube spaces are answered from a truth
// table, large ones and traced runs by the recursion: both are compared.
#include "twolevel/calder.h"

#include "random_cubes.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace {

struct LayoutCase {
    const char *name;
    std::vector<int> sizes; // binary variables first
    int n_binary;
    int cubes;
};

void PrintTo(const LayoutCase &c, std::ostream *os) {
    *os << c.name;
}

// Calls f with each minterm as a cube, walking every variable's parts.
template <class F> void for_each_minterm(set_t m, F f) {
    const int n = cube_layout.n_vars;
    std::vector<int> part(n, 0);
    for (;;) {
        set_clear(m, cube_layout.n_bits);
        for (int v = 0; v < n; v++)
            set_insert(m, cube_layout.var_first_bit[v] + part[v]);
        f(m);
        int v = 0;
        while (v < n && ++part[v] == cube_layout.var_size[v])
            part[v++] = 0;
        if (v == n)
            return;
    }
}

// The minterms of c that no cube of F other than F's cube number self
// holds: are there any, and the smallest cube holding them.
bool uncovered_by_others(const set_family_t *F, int self, const util_word_t *c, set_t hull) {
    set_clear(hull, cube_layout.n_bits);
    bool any = false;
    set_t m = set_new(cube_layout.n_bits);
    for_each_minterm(m, [&](set_t mt) {
        if (!setp_subset(mt, c))
            return;
        for (int k = 0; k < F->count; k++)
            if (k != self && setp_subset(mt, sf_set(F, k)))
                return;
        any = true;
        set_or(hull, hull, mt);
    });
    set_free(m);
    return any;
}

class CoveredCases : public ::testing::TestWithParam<LayoutCase> {};

TEST_P(CoveredCases, AgreeWithMinterms) {
    const LayoutCase &lc = GetParam();
    ScopedLayout layout(lc.sizes, lc.n_binary);
    std::mt19937 rng(11);
    set_t hull = set_new(cube_layout.n_bits), outside = set_new(cube_layout.n_bits);
    int covered = 0, trials = 0;
    for (int whole_pct : {30, 60, 85})
        for (int trial = 0; trial < 12; trial++, trials++) {
            set_family_t *F = sf_new(lc.cubes, cube_layout.n_bits);
            for (int k = 0; k < lc.cubes; k++) {
                random_cube(rng, outside, whole_pct);
                F = sf_add_set(F, outside);
            }
            // A cube of the list (the others must cover it) and one from
            // outside (every cube of the list may).
            int self = (int)(rng() % (unsigned)lc.cubes);
            random_cube(rng, outside, whole_pct);
            for (int which = 0; which < 2; which++) {
                const util_word_t *c = which == 0 ? sf_set(F, self) : outside;
                int skip = which == 0 ? self : -1;
                bool left = uncovered_by_others(F, skip, c, hull);
                covered += !left;
                for (bool traced : {false, true}) {
                    // The trace bits of tautology and the reduction force
                    // the recursion; their lines are not looked at here.
                    if (traced) {
                        debug_word = 0x280;
                        ::testing::internal::CaptureStdout();
                    }
                    set_t *T = cube_list_from_cover(F);
                    int is_covered = cube_is_covered(T, c);
                    set_t r = reduce_cube(T, c);
                    cube_list_free(T);
                    if (traced) {
                        debug_word = 0;
                        ::testing::internal::GetCapturedStdout();
                    }
                    EXPECT_EQ(is_covered, left ? 0 : 1)
                        << lc.name << " trial " << trial << (traced ? " traced" : "") << " cube "
                        << cube_text(c);
                    EXPECT_TRUE(setp_equal(r, hull))
                        << lc.name << " trial " << trial << (traced ? " traced" : "") << " cube "
                        << cube_text(c) << ": got " << cube_text(r);
                    set_free(r);
                }
            }
            sf_free(F);
        }
    // Both answers must have come up for the comparison to mean anything.
    EXPECT_GT(covered, 0);
    EXPECT_LT(covered, 2 * trials);
    set_free(hull);
    set_free(outside);
}

INSTANTIATE_TEST_SUITE_P(
    Layouts, CoveredCases,
    ::testing::Values(LayoutCase{"binary_only", {2, 2, 2, 2, 2, 2, 2}, 7, 12},
                      LayoutCase{"mv_only", {3, 4, 5, 2}, 0, 10},
                      LayoutCase{"few_free_binary", {2, 2, 2, 4}, 3, 8},
                      LayoutCase{"one_output", {2, 2, 2, 2, 2, 2, 2, 2, 2, 1}, 9, 20},
                      LayoutCase{"outputs", {2, 2, 2, 2, 2, 2, 2, 2, 5}, 8, 25},
                      LayoutCase{"mv_and_outputs", {2, 2, 2, 2, 2, 2, 2, 3, 4, 3}, 7, 25},
                      LayoutCase{"wide_mv", {2, 2, 2, 2, 2, 2, 2, 2, 12, 3}, 8, 20},
                      LayoutCase{
                          "many_binary", {2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2}, 15, 40},
                      LayoutCase{"many_parts", {2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 16, 3}, 10, 40}),
    [](const ::testing::TestParamInfo<LayoutCase> &info) { return std::string(info.param.name); });

} // namespace
