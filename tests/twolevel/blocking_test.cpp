// The first blocking pass of an expansion and the raising after it from the
// bit-column index of a large OFF-set against the passes over the cubes
// themselves: same active cubes and counts in both families, same lowering
// and raising of the free parts.
#include "twolevel/calder.h"

#include "random_cubes.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace {

struct BlockingCase {
    const char *name;
    std::vector<int> sizes; // binary variables first
    int n_binary;
    int off_cubes;
    bool degenerate;    // one OFF cube without a part in some variable
    bool leaves_active; // some expansions keep OFF cubes active (checked)
};

void PrintTo(const BlockingCase &c, std::ostream *os) {
    *os << c.name;
}

std::vector<util_word_t> flags_of(const set_family_t *F) {
    std::vector<util_word_t> out;
    for (int k = 0; k < F->count; k++)
        out.push_back(sf_set(F, k)[0]);
    return out;
}

class BlockingCases : public ::testing::TestWithParam<BlockingCase> {};

TEST_P(BlockingCases, IndexAgreesWithCubePass) {
    const BlockingCase &bc = GetParam();
    ScopedLayout layout(bc.sizes, bc.n_binary);
    std::mt19937 rng(5);
    const int n = cube_layout.n_bits;
    set_t c = set_new(n), c2 = set_new(n), p = set_new(n);
    int lowered = 0, stayed = 0;
    for (int trial = 0; trial < 20; trial++) {
        // c and c2 each restricted in at least two variables.
        auto restricted = [](const util_word_t *x) {
            int k = 0;
            for (int v = 0; v < cube_layout.n_vars; v++)
                k += !setp_subset(cube_layout.var_mask[v], x);
            return k;
        };
        do {
            random_cube(rng, c, 40);
            random_cube(rng, c2, 40);
            if (bc.degenerate) {
                set_or(c, c, cube_layout.var_mask[cube_layout.n_vars - 1]);
                set_or(c2, c2, cube_layout.var_mask[cube_layout.n_vars - 1]);
            }
        } while (restricted(c) < 2 || restricted(c2) < 2);
        // OFF cubes disjoint from c and c2 (else the pass stops the program):
        // a random cube turned against c, then c2, in one or two variables
        // each; the few turned in one lower some variables and leave others
        // active.
        auto turn = [&](set_t q, const util_word_t *x, int times) {
            for (int t = 0; t < times; t++)
                for (;;) {
                    int v = (int)(rng() % (unsigned)cube_layout.n_vars);
                    if (setp_subset(cube_layout.var_mask[v], x))
                        continue;
                    set_t m = set_diff(set_new(n), cube_layout.var_mask[v], x);
                    set_diff(q, q, cube_layout.var_mask[v]);
                    set_or(q, q, m);
                    set_free(m);
                    break;
                }
        };
        set_family_t *R = sf_new(bc.off_cubes, n);
        while (R->count < bc.off_cubes) {
            random_cube(rng, p, trial % 2 == 0 ? 30 : 70);
            int times = rng() % 400 == 0 ? 1 : 2;
            turn(p, c, times);
            turn(p, c2, times);
            if (cube_distance_01(p, c) >= 1 && cube_distance_01(p, c2) >= 1)
                R = sf_add_set(R, p);
        }
        if (bc.degenerate) {
            // A cube that has no part in the last variable (c is full there)
            // and all parts elsewhere: that variable alone keeps it from c.
            const int last = cube_layout.n_vars - 1;
            set_t q = sf_set(R, (int)(rng() % (unsigned)R->count));
            set_diff(q, cube_layout.full_cube, cube_layout.var_mask[last]);
        }
        set_family_t *CC = sf_new(40, n);
        for (int k = 0; k < 40; k++) {
            random_cube(rng, p, 50);
            CC = sf_add_set(CC, p);
        }
        // Leftover flags from an earlier step must not matter.
        for (int k = 0; k < R->count; k += 3)
            set_reset_flag(sf_set(R, k), ACTIVE);

        set_family_t *R2 = sf_dup(R), *CC2 = sf_dup(CC);
        setup_blocking(nullptr, CC);
        setup_blocking(nullptr, CC2);
        set_t raise1 = set_copy(set_new(n), c), raise2 = set_copy(set_new(n), c);
        set_t free1 = set_diff(set_new(n), cube_layout.full_cube, c);
        set_t free2 = set_copy(set_new(n), free1);

        {
            blocking_index_scope index(R2);
            ASSERT_TRUE(blocking_indexed(R2));
            // Two expansions in one scope, with cubes made inactive in between
            // as the later passes of an expansion do.
            for (int round = 0; round < 2; round++) {
                if (round == 1) {
                    for (int k = 0; k < R->count; k += 2)
                        if (set_test_flag(sf_set(R, k), ACTIVE)) {
                            set_reset_flag(sf_set(R, k), ACTIVE);
                            set_reset_flag(sf_set(R2, k), ACTIVE);
                        }
                    set_copy(raise1, c2);
                    set_copy(raise2, c2);
                    set_diff(free1, cube_layout.full_cube, raise1);
                    set_copy(free2, free1);
                }
                setup_blocking(R, nullptr);
                essen_parts(R, CC, raise1, free1);
                essen_parts_all_active(R2, CC2, raise2, free2);
                EXPECT_TRUE(setp_equal(free1, free2)) << bc.name << " trial " << trial;
                EXPECT_TRUE(setp_equal(raise1, raise2));
                EXPECT_EQ(R->n_active, R2->n_active) << bc.name << " trial " << trial;
                EXPECT_EQ(flags_of(R), flags_of(R2))
                    << bc.name << " trial " << trial << " round " << round;
                EXPECT_EQ(CC->n_active, CC2->n_active);
                EXPECT_EQ(flags_of(CC), flags_of(CC2));
                lowered += !setp_equal(free1, set_diff(p, cube_layout.full_cube, raise1));
                stayed += R->n_active > 0;
                // The raising that follows reads the index while its flags
                // stand, and the cubes once a plain pass has changed them.
                for (int step = 0; step < 2; step++) {
                    essen_raising(R, raise1, free1);
                    essen_raising(R2, raise2, free2);
                    EXPECT_TRUE(setp_equal(raise1, raise2)) << bc.name << " trial " << trial;
                    EXPECT_TRUE(setp_equal(free1, free2));
                    int b = most_frequent(CC, free1);
                    if (b < 0)
                        break;
                    for (set_t r : {raise1, raise2})
                        set_insert(r, b);
                    for (set_t f : {free1, free2})
                        set_remove(f, b);
                    essen_parts(R, CC, raise1, free1);
                    essen_parts(R2, CC2, raise2, free2);
                    EXPECT_EQ(flags_of(R), flags_of(R2));
                }
            }
        }
        EXPECT_FALSE(blocking_indexed(R2));
        for (set_t s : {raise1, raise2, free1, free2})
            set_free(s);
        for (set_family_t *F : {R, R2, CC, CC2})
            sf_free(F);
    }
    // Lowerings and cubes left active must have come up for the comparison
    // to mean much.
    EXPECT_GT(lowered, 0);
    if (bc.leaves_active) {
        EXPECT_GT(stayed, 0);
    }
    set_free(c);
    set_free(c2);
    set_free(p);
}

INSTANTIATE_TEST_SUITE_P(
    Layouts, BlockingCases,
    ::testing::Values(
        BlockingCase{
            "binary_outputs", {2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 4}, 12, 1100, false, true},
        BlockingCase{"two_binary_words", std::vector<int>(20, 2), 20, 1500, false, true},
        BlockingCase{"mv", {2, 2, 2, 2, 2, 2, 3, 5, 40, 3}, 6, 1030, false, false},
        BlockingCase{"degenerate_cube", {2, 2, 2, 2, 2, 2, 2, 2, 3}, 8, 1200, true, false}),
    [](const ::testing::TestParamInfo<BlockingCase> &info) {
        return std::string(info.param.name);
    });

TEST(Blocking, SmallFamiliesAreNotIndexed) {
    BlockingCase bc{"small", {2, 2, 2, 3}, 3, 0, false, false};
    ScopedLayout layout(bc.sizes, bc.n_binary);
    set_family_t *R = sf_new(10, cube_layout.n_bits);
    R = sf_add_set(R, cube_layout.full_cube);
    blocking_index_scope index(R);
    EXPECT_FALSE(blocking_indexed(R));
    sf_free(R);
}

} // namespace
