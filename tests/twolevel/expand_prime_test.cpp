// Expansion must give primes against the OFF-set, also when an OFF cube is
// kept apart through an output part that expansion has already lowered.
#include "twolevel/calder.h"

#include "random_cubes.h"

#include <gtest/gtest.h>

#include <random>
#include <set>
#include <string>
#include <vector>

namespace {

// A cube from its text: one of 0 1 - per input, then the output parts.
set_t parse(const char *inputs, const char *outputs) {
    set_t c = set_new(cube_layout.n_bits);
    int n = cube_layout.n_binary_vars;
    for (int v = 0; v < n; v++) {
        if (inputs[v] != '1')
            set_insert(c, 2 * v);
        if (inputs[v] != '0')
            set_insert(c, 2 * v + 1);
    }
    for (int j = 0; outputs[j] != '\0'; j++)
        if (outputs[j] == '1')
            set_insert(c, 2 * n + j);
    return c;
}

set_family_t *cover(const std::vector<std::pair<const char *, const char *>> &cubes) {
    set_family_t *F = sf_new((int)cubes.size(), cube_layout.n_bits);
    for (auto &[in, out] : cubes) {
        set_t c = parse(in, out);
        F = sf_add_set(F, c);
        set_free(c);
    }
    return F;
}

bool meets(const util_word_t *c, const set_family_t *R) {
    for (int k = 0; k < R->count; k++)
        if (cube_distance_zero(c, sf_set(R, k)))
            return true;
    return false;
}

// Prime against R: apart from every cube of R, and no single raised part
// keeps it so.
std::string prime_fault(const util_word_t *c, const set_family_t *R) {
    if (meets(c, R))
        return std::string("meets the OFF-set: ") + cube_text(c);
    set_t t = set_new(cube_layout.n_bits);
    std::string fault;
    for (int b = 0; b < cube_layout.n_bits && fault.empty(); b++) {
        if (set_member(c, b))
            continue;
        set_copy(t, c);
        set_insert(t, b);
        if (!meets(t, R))
            fault = std::string("not prime: ") + cube_text(c) + ", part " + std::to_string(b);
    }
    set_free(t);
    return fault;
}

// The OFF cube 100011-1 0101 differs from the cube in x5 and in the output;
// of its output parts, 1 is lowered at once (1-001-11 0100 is one variable
// away), so lowering part 3 alone keeps it apart, and x5 may be raised.
struct LoweredPart : ::testing::Test {
    BinaryOutputsLayout layout{8, 4};
    set_family_t *R = cover({{"100011-1", "0101"}, {"1-001-11", "0100"}, {"1-0010-0", "0001"}});
    set_t c = parse("-0---0-1", "0010");
    ~LoweredPart() override {
        set_free(c);
        sf_free(R);
    }
};

TEST_F(LoweredPart, ExpandGivesAPrime) {
    set_family_t *F = sf_new(1, cube_layout.n_bits);
    F = sf_add_set(F, c);
    F = expand(F, R, 0);
    ASSERT_EQ(F->count, 1);
    EXPECT_EQ(prime_fault(sf_set(F, 0), R), "");
    EXPECT_TRUE(setp_subset(c, sf_set(F, 0)));
    EXPECT_TRUE(set_test_flag(sf_set(F, 0), CUBE_PRIME));
    sf_free(F);
}

// all_primes gives exactly the primes that contain the cube: those found by
// trying every cube between the cube and the full cube.
TEST_F(LoweredPart, AllPrimesAreTheContainingPrimes) {
    set_family_t *F = sf_new(1, cube_layout.n_bits);
    F = sf_add_set(F, c);
    set_family_t *P = all_primes(F, R);
    std::set<std::string> got, want;
    for (int k = 0; k < P->count; k++) {
        EXPECT_EQ(prime_fault(sf_set(P, k), R), "");
        EXPECT_TRUE(set_test_flag(sf_set(P, k), CUBE_PRIME));
        EXPECT_TRUE(got.insert(cube_text(sf_set(P, k))).second)
            << "twice: " << cube_text(sf_set(P, k));
    }
    std::vector<int> free_parts;
    for (int b = 0; b < cube_layout.n_bits; b++)
        if (!set_member(c, b))
            free_parts.push_back(b);
    set_t t = set_new(cube_layout.n_bits);
    for (long mask = 0; mask < (1L << free_parts.size()); mask++) {
        set_copy(t, c);
        for (size_t i = 0; i < free_parts.size(); i++)
            if (mask >> i & 1)
                set_insert(t, free_parts[i]);
        if (prime_fault(t, R).empty())
            want.insert(cube_text(t));
    }
    set_free(t);
    EXPECT_EQ(got, want);
    sf_free(P);
    sf_free(F);
}

// Random multi-output covers with a few don't-care cubes, the OFF-set their
// complement, run through the driver's improvement loop: every cube that
// expand returns is prime, output parts included.
TEST(ExpandPrimes, RandomCovers) {
    const int n = 6, m = 4;
    for (unsigned seed = 1; seed <= 120; seed++) {
        BinaryOutputsLayout layout(n, m);
        std::mt19937 rng(seed);
        set_family_t *F = random_literal_cover(rng, 20, n, 3, m);
        set_family_t *D = random_literal_cover(rng, 3, n, 3, m);
        set_family_t *R = complement(cube_list_from_2covers(F, D));
        for (int round = 0; round < 4; round++) {
            F = expand(F, R, 0);
            for (int k = 0; k < F->count; k++)
                EXPECT_EQ(prime_fault(sf_set(F, k), R), "")
                    << "seed " << seed << " round " << round;
            F = reduce(irredundant(F, D), D);
        }
        sf_free(F);
        sf_free(D);
        sf_free(R);
    }
}

} // namespace
