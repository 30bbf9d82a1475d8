// The three minimize types checked against truth tables (inside F ∪ D,
// covering F outside D, primes and irredundant where promised), their edge
// cases, the switches they leave set, and their traces.
#include "twolevel/calder.h"
#include "twolevel/verify.h"

#include "truth_table.h"

#include "foundation/contain.h"
#include "foundation/unate.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <random>
#include <regex>
#include <string>
#include <vector>

namespace {

using namespace tt;

// minimize (type) on random functions of the shape; primes asks the check
// for primes and irredundancy.
void run_shape(const Shape &sh, int type, bool primes) {
    ScopedLayout layout(sh.sizes(), sh.n);
    Space S{sh.n, sh.m};
    for (int seed = 1; seed <= sh.seeds; seed++) {
        std::mt19937 rng(seed * 7919 + sh.n * 31 + sh.m);
        set_family_t *F = random_cover(rng, sh.on_cubes, sh.full_pct);
        set_family_t *D = random_cover(rng, sh.dc_cubes, sh.full_pct + 10);
        Function f = function_of(F, D, S);
        set_family_t *G;
        std::string out = captured([&] { G = minimize(sf_dup(F), D, type); });
        // ro_minimize's own verification must never have had to step in.
        EXPECT_EQ(out, "") << "n=" << sh.n << " m=" << sh.m << " seed=" << seed;
        EXPECT_EQ(check_result(G, f, primes), "")
            << "type " << type << " n=" << sh.n << " m=" << sh.m << " seed=" << seed;
        EXPECT_EQ(cover_verify(G, F, D), 0);
        sf_free(G);
        sf_free(F);
        sf_free(D);
    }
}

// Sizes from almost tautologies to covers that barely merge; the middle
// rows are where expansions compete.
const Shape node_shapes[] = {
    {3, 0, 4, 1, 40, 30},    {5, 0, 8, 2, 40, 30},  {6, 0, 5, 0, 30, 20},
    {8, 0, 30, 4, 30, 10},   {10, 0, 60, 6, 30, 6}, {12, 0, 100, 8, 35, 4},
    {14, 0, 150, 10, 35, 3}, {14, 0, 60, 8, 60, 2}, {14, 0, 40, 4, 15, 2},
};
const Shape output_shapes[] = {
    {4, 2, 8, 2, 40, 15},
    {6, 3, 20, 3, 35, 8},
    {9, 4, 50, 5, 30, 4},
};

std::vector<std::string> sorted_texts(const set_family_t *F) {
    std::vector<std::string> out;
    for (int k = 0; k < F->count; k++)
        out.push_back(cube_text(sf_set(F, k)));
    std::sort(out.begin(), out.end());
    return out;
}

} // namespace

TEST(MinimizeWithoutOffset, Types0To2OnRandomNodeFunctions) {
    SwitchGuard guard;
    for (int type = 0; type <= 2; type++)
        for (const Shape &sh : node_shapes)
            run_shape(sh, type, type != 2);
}

TEST(MinimizeWithoutOffset, MultipleOutputs) {
    SwitchGuard guard;
    for (int type = 0; type <= 2; type++)
        for (const Shape &sh : output_shapes)
            run_shape(sh, type, type == 1);
}

TEST(MinimizeWithoutOffset, EmptyAndSingleCubeFunctions) {
    SwitchGuard guard;
    ScopedLayout layout(binary_sizes(3), 3);
    set_family_t *D = sf_new(0, cube_layout.n_bits);
    struct Case {
        std::initializer_list<const char *> on;
        const char *result;
    } cases[] = {
        {{}, ""},
        {{"110"}, "110"},
        {{"110", "111"}, "11-"},
        {{"1-0", "0-0", "--1"}, "---"},
    };
    for (const Case &c : cases)
        for (int type = 0; type <= 2; type++) {
            set_family_t *G = minimize(cover(c.on), D, type);
            EXPECT_EQ(texts(G), c.result) << "type " << type;
            sf_free(G);
        }
    sf_free(D);
}

// The essential test is only sound for primes: a repeated cube, or one that
// is not prime, must not come back as an essential prime.
TEST(MinimizeWithoutOffset, PrimesTypeTakesEssentialsAmongPrimesOnly) {
    SwitchGuard guard;
    ScopedLayout layout(binary_sizes(3), 3);
    set_family_t *D = cover({"0--"});
    struct Case {
        std::initializer_list<const char *> on;
        std::vector<std::string> result;
    } cases[] = {
        {{"--1", "010", "--1", "-10"}, {"--1", "-1-"}},
        {{"101", "111", "000", "110", "110"}, {"--1", "-1-"}},
    };
    for (const Case &c : cases) {
        set_family_t *G = minimize(cover(c.on), D, 1);
        EXPECT_EQ(sorted_texts(G), c.result);
        sf_free(G);
    }
    sf_free(D);
}

// The offset nc_expand_small computes for a cube holds only inside that
// cube's overexpanded cube: a later cube containing its key must not take it
// (here it would expand to the full cube, across 100 and 110).
TEST(MinimizeWithoutOffset, OffsetsWithinAnOverexpandedCubeServeOnlyTheirCube) {
    SwitchGuard guard;
    ScopedLayout layout(binary_sizes(3), 3);
    set_family_t *D = cover({"0--"});
    set_family_t *G = minimize(cover({"101", "111", "000", "001"}), D, 0);
    EXPECT_EQ(texts(G), "--1");
    sf_free(G);
    sf_free(D);
}

TEST(MinimizeWithoutOffset, Type0SetsTheSwitchesOfNodeFunctionsForTheRestOfTheRun) {
    SwitchGuard guard;
    calder_switches.unravel_outputs = 1;
    calder_switches.skip_sparsify = 0;
    {
        // With an output variable of two parts the switches stay.
        BinaryOutputsLayout layout(3, 2);
        set_family_t *D = sf_new(0, cube_layout.n_bits);
        sf_free(minimize(cover({"110 10", "111 11"}), D, 0));
        EXPECT_EQ(calder_switches.skip_sparsify, 0);
        EXPECT_EQ(calder_switches.unravel_outputs, 1);
        sf_free(D);
    }
    for (int type = 1; type <= 2; type++) {
        ScopedLayout layout(binary_sizes(3), 3);
        set_family_t *D = sf_new(0, cube_layout.n_bits);
        sf_free(minimize(cover({"110", "111"}), D, type));
        EXPECT_EQ(calder_switches.skip_sparsify, 0) << type;
        sf_free(D);
    }
    {
        ScopedLayout layout(binary_sizes(3), 3);
        set_family_t *D = sf_new(0, cube_layout.n_bits);
        sf_free(minimize(cover({"110", "111"}), D, 0));
        EXPECT_EQ(calder_switches.skip_sparsify, 1);
        EXPECT_EQ(calder_switches.unravel_outputs, 0);
        sf_free(D);
    }
    // A later calder_minimize leaves out sparsify (no MV_REDUCE step).
    BinaryOutputsLayout layout(3, 2);
    set_family_t *F = cover({"110 10", "111 11"}), *D = sf_new(0, cube_layout.n_bits);
    set_family_t *R = complement(cube_list_from_2covers(F, D));
    calder_switches.trace_steps = 1;
    std::string out = captured([&] { sf_free(calder_minimize(F, D, R)); });
    EXPECT_EQ(out.find("MV_REDUCE"), std::string::npos) << out;
    sf_free(D);
    sf_free(R);
}

TEST(MinimizeWithoutOffsetDeathTest, WrongTypeIsFatal) {
    ScopedLayout layout(binary_sizes(2), 2);
    set_family_t *D = sf_new(0, cube_layout.n_bits);
    EXPECT_DEATH(minimize(cover({"11"}), D, 3), "file minimize, line [0-9]+\nWrong minimize type");
    sf_free(D);
}

// An OR of disjoint products whose OFF-set passes the bound: runs shorten,
// and every type still returns the products themselves.
TEST(MinimizeWithoutOffset, DisjointProductsPastTheOffsetBound) {
    SwitchGuard guard;
    cover_cube_limit = 20;
    ScopedLayout layout(binary_sizes(16), 16);
    for (int type = 0; type <= 2; type++) {
        set_family_t *F = disjoint_pairs(8), *D = sf_new(0, cube_layout.n_bits);
        std::vector<std::string> want = sorted_texts(F);
        std::string out;
        set_family_t *G;
        out = captured([&] { G = minimize(F, D, type); });
        EXPECT_EQ(out, "");
        EXPECT_EQ(sorted_texts(G), want) << "type " << type;
        sf_free(G);
        sf_free(D);
    }
}

TEST(MinimizeWithoutOffset, Traces) {
    SwitchGuard guard;
    calder_switches.trace_steps = 1;
    ScopedLayout layout(binary_sizes(3), 3);
    set_family_t *D = cover({"0--"}), *none = sf_new(0, cube_layout.n_bits);
    std::string primes = captured([&] { sf_free(minimize(cover({"101", "111", "000"}), D, 1)); });
    EXPECT_EQ(primes, "# COFACTOR TREE\tTime was T sec, level=1\n"
                      "# ESSENTIALS \tTime was T sec, cost is c=0(0) in=0 mv=0 out=0\n"
                      "# REDUCE     \tTime was T sec, cost is c=2(0) in=6 mv=0 out=0\n"
                      "# PRIMES     \tTime was T sec, cost is c=1(0) in=1 mv=0 out=0\n"
                      "# ADJUST     \tCost is c=1(0) in=1 mv=0 out=0\n"
                      "# OVEREXPANDED CUBES\tTime was T sec, count=1\n"
                      "# REDUCED OFFSETS\tTime was T sec, count=1, maximum size=2\n");
    std::string two = captured([&] { sf_free(minimize(cover({"110", "111", "011"}), none, 1)); });
    EXPECT_EQ(two, "# COFACTOR TREE\tTime was T sec, level=1\n"
                   "# ESSENTIALS \tTime was T sec, cost is c=0(0) in=0 mv=0 out=0\n"
                   "# REDUCE     \tTime was T sec, cost is c=3(0) in=9 mv=0 out=0\n"
                   "# PRIMES     \tTime was T sec, cost is c=2(0) in=4 mv=0 out=0\n"
                   "# IRRED_TIME     \tTime was T sec, cost is c=2(0) in=4 mv=0 out=0\n"
                   "# ADJUST     \tCost is c=2(0) in=4 mv=0 out=0\n"
                   "# OVEREXPANDED CUBES\tTime was T sec, count=1\n"
                   "# REDUCED OFFSETS\tTime was T sec, count=1, maximum size=4\n");
    // Fewer than 7 cubes: the first expansion overexpands cube by cube; the
    // loop ends at the first expansion that leaves one cube.
    std::string heuristic = captured([&] {
        sf_free(minimize(cover({"101", "111", "000", "001"}), D, 0));
    });
    EXPECT_EQ(heuristic, "# COFACTOR TREE\tTime was T sec, level=1\n"
                         "# EXPAND     \tTime was T sec, cost is c=2(0) in=2 mv=0 out=0\n"
                         "# IRRED      \tTime was T sec, cost is c=1(0) in=1 mv=0 out=0\n"
                         "# REDUCE     \tTime was T sec, cost is c=1(1) in=2 mv=0 out=0\n"
                         "# EXPAND     \tTime was T sec, cost is c=1(0) in=1 mv=0 out=0\n"
                         "# ADJUST     \tCost is c=1(0) in=1 mv=0 out=0\n"
                         "# OVEREXPANDED CUBES\tTime was T sec, count=3\n"
                         "# REDUCED OFFSETS\tTime was T sec, count=2, maximum size=0\n");
    std::string fast = captured([&] { sf_free(minimize(cover({"110", "111", "011"}), none, 2)); });
    EXPECT_EQ(fast, "# COFACTOR TREE\tTime was T sec, level=1\n"
                    "# ESSENTIALS \tTime was T sec, cost is c=0(0) in=0 mv=0 out=0\n"
                    "# OVEREXPANDED CUBES\tTime was T sec, count=1\n"
                    "# REDUCED OFFSETS\tTime was T sec, count=1, maximum size=4\n");
    sf_free(D);
    sf_free(none);
}
