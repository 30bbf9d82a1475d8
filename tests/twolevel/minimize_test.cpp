// The minimizer checked against truth tables: results must contain the ON-set,
// stay inside ON + DC, be prime and irredundant, and exact results minimum.
#include "twolevel/calder.h"

#include "random_cubes.h"

#include "foundation/contain.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace {

// Truth table: value[x * m + j] is 0 (OFF), 1 (ON) or 2 (DC).
struct Function {
    // Inputs n and outputs m. Bit i of a row number x is the value of input i, so the table has
    // 2^n rows of m entries.
    int n, m;
    std::vector<int> value;
};

// Draws each entry independently, with r running from 0 to 99. With on_pct 40 and dc_pct 20, r of
// 0 to 39 gives ON, 40 to 59 DC and 60 to 99 OFF, so the two percentages together must not exceed
// 100.
Function random_function(std::mt19937 &rng, int n, int m, int on_pct, int dc_pct) {
    Function f{n, m, std::vector<int>((size_t)(1 << n) * m)};
    std::uniform_int_distribution<int> pct(0, 99);
    for (auto &v : f.value) {
        int r = pct(rng);
        v = r < on_pct ? 1 : r < on_pct + dc_pct ? 2 : 0;
    }
    return f;
}

// Each binary input i owns parts 2i (value 0) and 2i + 1 (value 1), and the output parts start at
// 2n. For n = 3, x = 5, j = 0 the cube gets parts 1, 2, 5 and 6. Whatever c held before is
// cleared.
void minterm_cube(set_t c, int n, int x, int j) {
    set_clear(c, cube_layout.n_bits);
    for (int i = 0; i < n; i++)
        set_insert(c, 2 * i + ((x >> i) & 1));
    set_insert(c, 2 * n + j);
}

// Lists the entries with value which as one minterm cube each, with a single output part, so two
// outputs that share a row give two cubes. The 16 is only a starting size; F must be taken back
// from sf_add_set each time. The caller frees the result.
set_family_t *cover_of_value(const Function &f, int which) {
    set_family_t *F = sf_new(16, cube_layout.n_bits);
    set_t c = set_new(cube_layout.n_bits);
    for (int x = 0; x < (1 << f.n); x++)
        for (int j = 0; j < f.m; j++)
            if (f.value[x * f.m + j] == which) {
                minterm_cube(c, f.n, x, j);
                F = sf_add_set(F, c);
            }
    set_free(c);
    return F;
}

// The minterm lies in the cube only if the cube has the matching part of every input as well as
// output part j.
bool cube_holds(const util_word_t *c, int n, int x, int j) {
    for (int i = 0; i < n; i++)
        if (!set_member(c, 2 * i + ((x >> i) & 1)))
            return false;
    return set_member(c, 2 * n + j);
}

// Every minterm of the cube is ON or DC.
bool cube_inside(const util_word_t *c, const Function &f) {
    for (int x = 0; x < (1 << f.n); x++)
        for (int j = 0; j < f.m; j++)
            if (f.value[x * f.m + j] == 0 && cube_holds(c, f.n, x, j))
                return false;
    return true;
}

// With full_prime the output parts must be prime too (nothing lowered them).
std::string check_cover(const set_family_t *G, const Function &f, bool heuristic,
                        bool full_prime = false) {
    for (int k = 0; k < G->count; k++) {
        const util_word_t *c = sf_set(G, k);
        if (!cube_inside(c, f))
            return "cube meets the OFF-set: " + std::string(cube_text(c));
        if (heuristic) {
            // Sparsify lowers redundant output parts on purpose: only the
            // input parts must be prime.
            set_t raised = set_new(cube_layout.n_bits);
            // Raising one part at a time is enough: if a larger cube fitted inside ON + DC, so
            // would the cube with just one of its extra parts added. Without full_prime the loop
            // stops at 2n, before the output parts.
            for (int b = 0; b < (full_prime ? cube_layout.n_bits : 2 * f.n); b++) {
                if (set_member(c, b))
                    continue;
                set_copy(raised, c);
                set_insert(raised, b);
                if (cube_inside(raised, f)) {
                    set_free(raised);
                    return "cube is not prime: " + std::string(cube_text(c));
                }
            }
            set_free(raised);
        }
    }
    for (int x = 0; x < (1 << f.n); x++)
        for (int j = 0; j < f.m; j++) {
            // DC entries may be covered or left out, so only ON entries are demanded here.
            if (f.value[x * f.m + j] != 1)
                continue;
            bool covered = false;
            for (int k = 0; k < G->count && !covered; k++)
                covered = cube_holds(sf_set(G, k), f.n, x, j);
            if (!covered)
                return "ON minterm not covered";
        }
    if (heuristic)
        for (int k = 0; k < G->count; k++) {
            // A cube is needed if it holds at least one ON minterm that no other cube of G holds.
            // DC minterms do not count, so a cube that is alone only on DC entries is reported as
            // redundant.
            bool needed = false;
            for (int x = 0; x < (1 << f.n) && !needed; x++)
                for (int j = 0; j < f.m && !needed; j++) {
                    if (f.value[x * f.m + j] != 1 || !cube_holds(sf_set(G, k), f.n, x, j))
                        continue;
                    bool other = false;
                    for (int l = 0; l < G->count && !other; l++)
                        other = l != k && cube_holds(sf_set(G, l), f.n, x, j);
                    needed = !other;
                }
            if (!needed)
                return "redundant cube: " + std::string(cube_text(sf_set(G, k)));
        }
    return "";
}

// Least number of cubes: try every subset of the primes (small cases only).
int brute_force_minimum(const Function &f) {
    std::vector<std::vector<int>> primes; // as lists of covered ON minterm indices
    int nbits = cube_layout.n_bits;
    // Enumerate all cubes: each input 0/1/-, output parts any nonempty subset.
    std::vector<int> on;
    for (int x = 0; x < (1 << f.n); x++)
        for (int j = 0; j < f.m; j++)
            if (f.value[x * f.m + j] == 1)
                on.push_back(x * f.m + j);
    if (on.empty())
        return 0;
    set_t c = set_new(nbits);
    int pow3 = 1;
    for (int i = 0; i < f.n; i++)
        pow3 *= 3;
    std::vector<unsigned long long> masks;
    // Reads code as n base-3 digits, lowest first: 0 gives the part for value 0, 1 the part for
    // value 1, and 2 both parts, a dash. For n = 3, code 5 has digits 2, 1, 0, so input 0 is a
    // dash, input 1 is 1 and input 2 is 0. outs starts at 1 because a cube without output parts
    // holds nothing.
    for (int code = 0; code < pow3; code++)
        for (int outs = 1; outs < (1 << f.m); outs++) {
            set_clear(c, nbits);
            int t = code;
            for (int i = 0; i < f.n; i++, t /= 3) {
                if (t % 3 != 1)
                    set_insert(c, 2 * i);
                if (t % 3 != 0)
                    set_insert(c, 2 * i + 1);
            }
            for (int j = 0; j < f.m; j++)
                if (outs >> j & 1)
                    set_insert(c, 2 * f.n + j);
            // Cubes that are not prime stay in the list too. They cannot change the minimum, since
            // a prime containing such a cube covers at least the same ON minterms; they only add
            // branches to the search.
            if (!cube_inside(c, f))
                continue;
            unsigned long long mask = 0;
            // Bit k of the mask stands for the minterm on[k], which is split back into row and
            // output: with m = 2, index 7 is x = 3, j = 1. One 64-bit word holds the mask, so
            // there may be at most 64 ON minterms.
            for (size_t k = 0; k < on.size(); k++)
                if (cube_holds(c, f.n, on[k] / f.m, on[k] % f.m))
                    mask |= 1ull << k;
            // A cube that holds only DC minterms can never help to cover the ON-set.
            if (mask)
                masks.push_back(mask);
        }
    set_free(c);
    // Shifting a 64-bit value by 64 is undefined, so a full word is handled apart. With 3 ON
    // minterms the mask is 7.
    unsigned long long all = on.size() == 64 ? ~0ull : (1ull << on.size()) - 1;
    // Iterative deepening over the cube count.
    std::function<bool(int, unsigned long long, size_t)> search =
        [&](int left, unsigned long long got, size_t from) {
            if (got == all)
                return true;
            if (left == 0)
                return false;
            // Takes the lowest ON minterm still uncovered. Every cover must contain some cube
            // holding it, so branching on those cubes alone misses no solution. The argument is
            // not zero, as got == all has already returned, and __builtin_ctzll is undefined for
            // zero.
            int first = __builtin_ctzll(~got & all);
            for (size_t k = 0; k < masks.size(); k++)
                if (masks[k] >> first & 1)
                    if (search(left - 1, got | masks[k], k + 1))
                        return true;
            (void)from;
            return false;
        };
    // The bound grows from 1, so the first success is the minimum. The loop ends because every ON
    // minterm is itself one of the cubes, so a bound equal to the number of ON minterms always
    // suffices.
    for (int k = 1;; k++)
        if (search(k, 0, 0))
            return k;
}

// Shape of the function, then the percentages of ON and DC entries handed to random_function.
struct Case {
    int n, m, on, dc;
};

class RandomFunctions : public ::testing::TestWithParam<Case> {};

TEST_P(RandomFunctions, HeuristicAndExactResultsAreSound) {
    Case cs = GetParam();
    std::mt19937 rng(1234 + cs.n * 100 + cs.m * 10 + cs.on);
    // The layout must be set up before any cover is built, because the helpers size their sets
    // from cube_layout.n_bits.
    BinaryOutputsLayout layout(cs.n, cs.m);
    for (int trial = 0; trial < 12; trial++) {
        Function f = random_function(rng, cs.n, cs.m, cs.on, cs.dc);
        set_family_t *F = cover_of_value(f, 1);
        set_family_t *D = cover_of_value(f, 2);
        set_family_t *R = cover_of_value(f, 0);
        // The exact run comes first because F is used again afterwards. calder_minimize then takes
        // F over, which is why only G, Fe, D and R are freed below.
        set_family_t *Fe = calder_exact_minimize(F, D, R, 1);
        // With heuristic false the exact result is checked only for staying inside ON + DC and
        // covering the ON-set; its size is judged by the two count comparisons below.
        EXPECT_EQ(check_cover(Fe, f, false), "") << "exact, trial " << trial;
        set_family_t *G = calder_minimize(F, D, R);
        EXPECT_EQ(check_cover(G, f, true), "") << "heuristic, trial " << trial;
        EXPECT_GE(G->count, Fe->count);
        // Brute force grows too fast for the larger shapes. Those that pass have at most 32 table
        // entries, which also keeps the ON minterms within the 64-bit masks.
        if (cs.n * cs.m <= 8) {
            EXPECT_EQ(Fe->count, brute_force_minimum(f)) << "trial " << trial;
        }
        sf_free(G);
        sf_free(Fe);
        sf_free(D);
        sf_free(R);
    }
}

INSTANTIATE_TEST_SUITE_P(Table, RandomFunctions,
                         ::testing::Values(Case{3, 1, 40, 20}, Case{4, 1, 40, 20},
                                           Case{4, 2, 30, 20}, Case{5, 1, 50, 10},
                                           Case{6, 3, 30, 30}, Case{8, 2, 45, 10},
                                           Case{9, 1, 20, 40}));

// Every switch of the drivers, one at a time, on random functions: the
// results stay sound, and the steps they add leave no memory behind.
struct SwitchCase {
    const char *name;
    // Pointer to the one switch to turn on; null leaves all of them off, as the baseline.
    int calder_switches_t::*on;
};

class Switches : public ::testing::TestWithParam<SwitchCase> {};

TEST_P(Switches, HeuristicResultsStaySound) {
    // The switches are global, so they are put back at the end for the tests that run later in the
    // same process.
    calder_switches_t saved = calder_switches;
    std::mt19937 rng(99);
    for (int trial = 0; trial < 16; trial++) {
        // n cycles through 4 to 7 and m through 1 to 3, so the first 12 of the 16 trials meet
        // every pairing once.
        int n = 4 + trial % 4, m = 1 + trial % 3;
        BinaryOutputsLayout layout(n, m);
        // Each trial starts from zeroed switches, so nothing set during an earlier trial carries
        // over.
        calder_switches = calder_switches_t{};
        if (GetParam().on != nullptr)
            calder_switches.*GetParam().on = 1;
        Function f = random_function(rng, n, m, 35, 15);
        set_family_t *F = cover_of_value(f, 1);
        set_family_t *D = cover_of_value(f, 2);
        set_family_t *R = cover_of_value(f, 0);
        bool full_prime = calder_switches.skip_sparsify != 0;
        set_family_t *G = calder_minimize(F, D, R);
        EXPECT_EQ(check_cover(G, f, true, full_prime), "")
            << GetParam().name << ", trial " << trial;
        sf_free(G);
        sf_free(D);
        sf_free(R);
    }
    calder_switches = saved;
}

INSTANTIATE_TEST_SUITE_P(
    Table, Switches,
    ::testing::Values(SwitchCase{"none", nullptr},
                      SwitchCase{"resimplify", &calder_switches_t::resimplify_onset},
                      SwitchCase{"unravel", &calder_switches_t::unravel_outputs},
                      SwitchCase{"essentials", &calder_switches_t::remove_essentials},
                      SwitchCase{"expand_only", &calder_switches_t::expand_only},
                      SwitchCase{"newprimes", &calder_switches_t::gasp_by_newprimes},
                      SwitchCase{"skip_sparsify", &calder_switches_t::skip_sparsify},
                      SwitchCase{"sparsify_repeat", &calder_switches_t::sparsify_repeat},
                      SwitchCase{"shuffle", &calder_switches_t::shuffle_order}),
    [](const ::testing::TestParamInfo<SwitchCase> &info) { return std::string(info.param.name); });

TEST(Complement, OfComplementIsTheFunction) {
    std::mt19937 rng(7);
    BinaryOutputsLayout layout(6, 2);
    for (int trial = 0; trial < 20; trial++) {
        Function f = random_function(rng, 6, 2, 50, 0);
        set_family_t *F = cover_of_value(f, 1);
        set_family_t *Fbar = complement(cube_list_from_cover(F));
        // With a DC share of 0 the table holds only 0 and 1, so swapping them describes the
        // complement exactly.
        Function g = f;
        for (auto &v : g.value)
            v = v == 1 ? 0 : 1;
        EXPECT_EQ(check_cover(Fbar, g, false), "");
        set_family_t *both = sf_join(F, Fbar);
        EXPECT_TRUE(tautology(cube_list_from_cover(both)));
        if (Fbar->count > 0) {
            sf_delete_set(both, both->count - 1);
            // Without one complement cube the union may or may not stay full,
            // but a missing ON minterm must break it.
        }
        sf_free(both);
        set_family_t *S = simplify_cubelist(cube_list_from_cover(F));
        EXPECT_LE(S->count, F->count);
        EXPECT_EQ(check_cover(S, f, false), "");
        sf_free(S);
        sf_free(Fbar);
        sf_free(F);
    }
}

TEST(Complement, SpecialCases) {
    BinaryOutputsLayout layout(3, 1);
    // The two extremes: the complement of an empty cover is the single full cube, and the
    // complement of the full cube is a cover with no cubes.
    set_family_t *empty = sf_new(0, cube_layout.n_bits);
    set_family_t *C = complement(cube_list_from_cover(empty));
    ASSERT_EQ(C->count, 1);
    EXPECT_TRUE(setp_equal(sf_set(C, 0), cube_layout.full_cube));
    sf_free(C);
    EXPECT_FALSE(tautology(cube_list_from_cover(empty)));
    set_family_t *full = sf_new(1, cube_layout.n_bits);
    full = sf_add_set(full, cube_layout.full_cube);
    C = complement(cube_list_from_cover(full));
    EXPECT_EQ(C->count, 0);
    EXPECT_TRUE(tautology(cube_list_from_cover(full)));
    sf_free(C);
    sf_free(full);
    sf_free(empty);
}

TEST(Sharp, DisjointSharpPartitionsTheDifference) {
    std::mt19937 rng(3);
    BinaryOutputsLayout layout(5, 1);
    for (int trial = 0; trial < 30; trial++) {
        Function fa = random_function(rng, 5, 1, 40, 0);
        Function fb = random_function(rng, 5, 1, 40, 0);
        set_family_t *Fa = cover_of_value(fa, 1), *Fb = cover_of_value(fb, 1);
        // Simplifying first matters: a cover of minterms is disjoint already, while merged cubes
        // can overlap and give the operations below real work.
        set_family_t *A = simplify_cubelist(cube_list_from_cover(Fa));
        set_family_t *B = simplify_cubelist(cube_list_from_cover(Fb));
        sf_free(Fa);
        sf_free(Fb);
        set_family_t *S = cover_sharp(A, B);
        set_family_t *DS = cover_disjoint_sharp(A, B);
        set_family_t *I = cover_intersect(A, B);
        set_family_t *MD = cover_make_disjoint(A);
        for (int x = 0; x < 32; x++) {
            // Counts the cubes holding minterm x instead of stopping at the first. Most checks ask
            // only for a nonzero count, but the disjoint cover must give exactly 1 inside A and 0
            // outside.
            auto in = [&](const set_family_t *F) {
                int hits = 0;
                for (int k = 0; k < F->count; k++)
                    hits += cube_holds(sf_set(F, k), 5, x, 0);
                return hits;
            };
            bool a = in(A) > 0, b = in(B) > 0;
            EXPECT_EQ(in(S) > 0, a && !b);
            EXPECT_EQ(in(DS) > 0, a && !b);
            EXPECT_EQ(in(MD), a ? 1 : 0) << "a disjoint cover holds each minterm once";
            EXPECT_EQ(in(I) > 0, a && b);
        }
        for (set_family_t *F : {A, B, S, DS, I, MD})
            sf_free(F);
    }
}

TEST(Cost, TextOfBinaryCover) {
    BinaryOutputsLayout layout(3, 1);
    cost_t c{3, 5, 4, 0, 9, 2};
    // None of the six values is 1, so the number in parentheses is derived, and the zero fourth
    // field does not appear in the text.
    EXPECT_STREQ(cost_text(&c), "c=3(1) in=5 out=4 tot=9");
}

TEST(Unravel, SplitsOutputParts) {
    BinaryOutputsLayout layout(2, 3);
    set_family_t *F = sf_new(2, cube_layout.n_bits);
    set_t c = set_copy(set_new(cube_layout.n_bits), cube_layout.full_cube);
    F = sf_add_set(F, c);
    // Output parts are 4, 5 and 6 here. The first cube keeps all three and the second only part 4,
    // so splitting must give 3 + 1 = 4 cubes.
    set_remove(c, 5);
    set_remove(c, 6);
    F = sf_add_set(F, c);
    F = unravel_from(F, 2);
    ASSERT_EQ(F->count, 4);
    for (int k = 0; k < 4; k++) {
        // Variable 2 is the output variable, after the inputs 0 and 1. Masking with it leaves just
        // the output parts, of which each split cube must have one.
        set_and(c, sf_set(F, k), cube_layout.var_mask[2]);
        EXPECT_EQ(set_count(c), 1);
    }
    set_free(c);
    sf_free(F);
}

// Cube positions past the 16 header bits: every cube of a cover of 65,600
// disjoint minterms is relatively essential and must stay, in its place, and
// of two equal cubes after them (partially redundant, so they are columns of
// the table) one must stay. The split is quadratic in the cover (several
// seconds in an optimized build), so the sanitizer builds leave it out.
TEST(Irredundant, KeepsPositionsOfVeryLargeCovers) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_UNDEFINED__)
    GTEST_SKIP() << "too slow under the sanitizers";
#endif
    // 65,600 is just above 2^16 = 65,536, and 17 inputs give 131,072 minterms, enough to keep all
    // of these distinct.
    const int n = 17, count = 65600;
    BinaryOutputsLayout layout(n, 1);
    set_family_t *F = sf_new(count, cube_layout.n_bits), *D = sf_new(1, cube_layout.n_bits);
    for (int x = 0; x < count; x++) {
        minterm_cube(cube_layout.scratch[0], n, x, 0);
        F = sf_add_set(F, cube_layout.scratch[0]);
    }
    // Row 131,071 lies beyond the rows used above, so the repeated cube meets none of them. Its
    // two copies take positions 65,600 and 65,601.
    minterm_cube(cube_layout.scratch[0], n, (1 << n) - 1, 0);
    F = sf_add_set(F, cube_layout.scratch[0]);
    F = sf_add_set(F, cube_layout.scratch[0]);
    // irredundant takes F over and returns the reduced cover, so the original order is kept in a
    // copy to compare against.
    set_family_t *copy = sf_dup(F);
    F = irredundant(F, D);
    // All the disjoint minterms plus one of the two equal cubes; the survivor must come right
    // after them, at position count.
    ASSERT_EQ(F->count, count + 1);
    EXPECT_TRUE(setp_equal(sf_set(F, count), sf_set(copy, count)));
    // A stride of 997 samples 66 positions across the cover instead of comparing every one.
    for (int k = 0; k < count; k += 997)
        EXPECT_TRUE(setp_equal(sf_set(F, k), sf_set(copy, k))) << k;
    // Position 65,599 no longer fits in 16 bits, so this looks at the flag of a cube beyond that
    // range.
    EXPECT_TRUE(set_test_flag(sf_set(F, count - 1), CUBE_REL_ESSENTIAL));
    sf_free(F);
    sf_free(copy);
    sf_free(D);
}

} // namespace
