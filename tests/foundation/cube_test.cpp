/*
 * Exercises the cube code, which works on one global cube_layout: the mapping of variables to bits
 * and words, cube texts, distances and consensus, orders and sorting, cube lists with their
 * cofactors, and the choice of a splitting variable. A test usually calls layout() to set the
 * shape, builds sets from texts with cube() or cover(), runs an operation and compares the result,
 * often as text again. Sets are sized and read by the current layout, so they are built after
 * layout() and freed before the shape changes. The fixture tears the layout down after each test.
 */
#include "foundation/cube.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

namespace {

// Sets up the global layout: `binary` binary variables, then the listed
// multiple-valued sizes.
void layout(int binary, std::vector<int> mv = {}) {
    // Each layout keeps its own size array alive (a saved layout still points at its own).
    static std::vector<std::vector<int>> store;
    // The binary entries go in as 0 and read back as 2 after cube_layout_init(). When store grows,
    // the inner vectors are moved and keep their buffers, so var_size pointers taken by earlier
    // layouts stay valid.
    store.emplace_back(binary, 0);
    std::vector<int> &sizes = store.back();
    sizes.insert(sizes.end(), mv.begin(), mv.end());
    cube_layout.n_vars = (int)sizes.size();
    cube_layout.n_binary_vars = binary;
    cube_layout.var_size = sizes.data();
    cube_layout_init();
}

// A cube from its text: one character of "?01-" per binary variable, then a
// blank and '0'/'1' per part for each other variable.
set_t cube(const std::string &text) {
    // The caller frees the returned set. Reading with at() makes a text that is too short throw,
    // and the last check of k catches one that is too long.
    set_t c = set_new(cube_layout.n_bits);
    size_t k = 0;
    for (int v = 0; v < cube_layout.n_binary_vars; v++, k++) {
        // Part 0 is bit b and part 1 is bit b + 1, so '-' sets both and '?' neither. With three
        // binary variables, "01-" sets bits 0, 3, 4 and 5.
        int b = cube_layout.var_first_bit[v];
        char ch = text.at(k);
        if (ch == '0' || ch == '-')
            set_insert(c, b);
        if (ch == '1' || ch == '-')
            set_insert(c, b + 1);
    }
    for (int v = cube_layout.n_binary_vars; v < cube_layout.n_vars; v++) {
        EXPECT_EQ(text.at(k++), ' ');
        for (int b = cube_layout.var_first_bit[v]; b <= cube_layout.var_last_bit[v]; b++)
            if (text.at(k++) == '1')
                set_insert(c, b);
    }
    EXPECT_EQ(k, text.size());
    return c;
}

set_family_t *cover(const std::vector<std::string> &cubes) {
    set_family_t *F = sf_new((int)cubes.size(), cube_layout.n_bits);
    for (const std::string &t : cubes) {
        set_t c = cube(t);
        // The cube is freed right after it is added, so the family has to hold its own copy of the
        // bits.
        sf_add_set(F, c);
        set_free(c);
    }
    return F;
}

std::string texts(const set_family_t *F) {
    std::string out;
    for (int k = 0; k < F->count; k++)
        out += (k ? "|" : "") + std::string(cube_text(sf_set(F, k)));
    return out;
}

std::string list_texts(cube_list_t T) {
    std::string out;
    // The cubes of a list begin at slot 2 and a null pointer ends them; slot 0 holds the cofactor
    // cube.
    for (set_t *p = T + 2; *p != nullptr; p++)
        out += (p != T + 2 ? "|" : "") + std::string(cube_text(*p));
    return out;
}

struct CubeTest : testing::Test {
    // cube_layout is global, so the shape set by one test would otherwise carry over to the next.
    void TearDown() override { cube_teardown(); }
};

} // namespace

TEST_F(CubeTest, LayoutShapes) {
    layout(3);
    EXPECT_EQ(cube_layout.n_bits, 6);
    EXPECT_EQ(cube_layout.binary_last_word, 1);
    // The mask has one bit per binary variable in the last binary word, at its part 0: three
    // variables give bits 0, 2 and 4, which is 0x15. Word 0 of a set is its header, so
    // full_cube[0] gives the number of data words and the six parts sit in word 1 as 0x3f.
    EXPECT_EQ(cube_layout.binary_last_word_mask, 0x15u);
    EXPECT_EQ(cube_layout.output_var, -1);
    EXPECT_EQ(cube_layout.n_mv_vars, 0);
    EXPECT_EQ(cube_layout.full_cube[0], 1u);
    EXPECT_EQ(cube_layout.full_cube[1], 0x3fu);
    EXPECT_TRUE(setp_empty(cube_layout.empty_cube));
    EXPECT_EQ(cube_layout.var_size[1], 2);

    layout(1, {3});
    EXPECT_EQ(cube_layout.n_bits, 5);
    // The output variable is the last one when there is a multiple-valued variable, and -1
    // otherwise. Bits 0 and 1 belong to the binary variable (0x3), bits 2 to 4 to the other one
    // (0x1c).
    EXPECT_EQ(cube_layout.output_var, 1);
    EXPECT_EQ(cube_layout.var_first_bit[1], 2);
    EXPECT_EQ(cube_layout.var_last_bit[1], 4);
    EXPECT_EQ(cube_layout.binary_mask[1], 0x3u);
    EXPECT_EQ(cube_layout.mv_mask[1], 0x1cu);
    EXPECT_EQ(cube_layout.var_is_mv[0], 0);
    EXPECT_EQ(cube_layout.var_is_mv[1], 1);

    layout(17);
    // Sixteen binary variables fill the 32 bits of word 1, so the seventeenth starts at bit 32, in
    // word 2, and is alone in that word's mask.
    EXPECT_EQ(cube_layout.var_first_word[16], 2);
    EXPECT_EQ(cube_layout.var_first_bit[16], 32);
    EXPECT_EQ(cube_layout.binary_last_word, 2);
    EXPECT_EQ(cube_layout.binary_last_word_mask, 0x1u);

    // A negative size stands for its absolute value; a variable may straddle words.
    layout(15, {-5, 40});
    // Fifteen binary variables take bits 0 to 29, so the five parts of variable 15 lie at bits 30
    // to 34, two in word 1 and three in word 2. The total is 30 + 5 + 40 = 75.
    EXPECT_EQ(cube_layout.var_first_bit[15], 30);
    EXPECT_EQ(cube_layout.var_first_word[15], 1);
    EXPECT_EQ(cube_layout.var_last_word[15], 2);
    EXPECT_EQ(cube_layout.n_bits, 75);
    EXPECT_EQ(cube_layout.binary_last_word_mask, 0x15555555u);
    EXPECT_EQ(cube_layout.output_var, 16);
}

TEST_F(CubeTest, SillySizesAreFatal) {
    // EXPECT_EXIT runs its statement in a child process, so the exit does not end the test and
    // each bad shape starts from the fields set here. The first has more binary variables than
    // variables, the second a negative count.
    std::vector<int> sizes(4, 0);
    cube_layout.var_size = sizes.data();
    cube_layout.n_vars = 3;
    cube_layout.n_binary_vars = 4;
    EXPECT_EXIT(cube_layout_init(), testing::ExitedWithCode(1),
                "^calder: cube size is silly, error in .i/.o or .mv\n$");
    cube_layout.n_binary_vars = -1;
    EXPECT_EXIT(cube_layout_init(), testing::ExitedWithCode(1), "cube size is silly");
    // A cube wider than a set header can count.
    std::vector<int> wide = {0, 40000};
    cube_layout.var_size = wide.data();
    cube_layout.n_vars = 2;
    cube_layout.n_binary_vars = 1;
    EXPECT_EXIT(cube_layout_init(), testing::ExitedWithCode(1), "cube size is silly");
    EXPECT_EXIT(calder_fatal("boom"), testing::ExitedWithCode(1), "^calder: boom\n$");
}

TEST_F(CubeTest, TextsAndFormat) {
    layout(4, {3, 4});
    set_t a = cube("01-? 101 0110");
    set_t b = cube("---- 111 1111");
    EXPECT_STREQ(cube_text(a), "01-? 101 0110");
    // The two functions have to write to different buffers: first is read after the call that
    // fills second and must still hold its own text.
    char *first = cube_text(a);
    char *second = cube_text2(b);
    EXPECT_STREQ(first, "01-? 101 0110");
    EXPECT_STREQ(second, "---- 111 1111");
    std::vector<char> buf(cube_format_size());
    // The two characters stand for '0' and '1' in the last variable alone: 0110 becomes ~11~ while
    // the 101 before it stays.
    EXPECT_STREQ(cube_format(a, "~1", buf.data()), "01-? 101 ~11~");
    set_free(a);
    set_free(b);

    // Wider than any fixed buffer of the old texts.
    layout(600, {300});
    set_t w = set_fill(set_new(cube_layout.n_bits), cube_layout.n_bits);
    std::string t = cube_text(w);
    EXPECT_EQ(t, std::string(600, '-') + " " + std::string(300, '1'));
    set_free(w);
}

TEST_F(CubeTest, DistanceTestsTable) {
    layout(2, {3, 2});
    // dist counts the variables in which a and b share no part, d01 is that count cut off at 2,
    // and zero tells whether it is 0. The consensus joins a and b in those variables and
    // intersects them elsewhere; raised holds a's parts in those variables alone. In the last row
    // variables 0 and 2 clash, so dist is 2, the consensus has "-" and 111 there, and raised is
    // "0? 100 00".
    struct Case {
        const char *a, *b;
        int zero, d01, dist;
        const char *consensus, *raised;
    } cases[] = {
        {"01 100 10", "11 100 10", 0, 1, 1, "-1 100 10", "0? 000 00"},
        {"01 100 10", "10 010 01", 0, 2, 4, "-- 110 11", "01 100 10"},
        {"-- 111 11", "01 010 10", 1, 0, 0, "01 010 10", "?? 000 00"},
        {"0- 110 10", "-1 011 11", 1, 0, 0, "01 010 10", "?? 000 00"},
        {"0- 100 10", "1- 011 10", 0, 2, 2, "-- 111 10", "0? 100 00"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.a) + " / " + c.b);
        set_t a = cube(c.a), b = cube(c.b), r = set_new(cube_layout.n_bits);
        EXPECT_EQ(cube_distance_zero(a, b), c.zero);
        EXPECT_EQ(cube_distance_01(a, b), c.d01);
        EXPECT_EQ(cube_distance(a, b), c.dist);
        EXPECT_STREQ(cube_text(cube_consensus(r, a, b)), c.consensus);
        // r still holds the consensus; emptying it leaves just what cube_raise_conflicts puts in.
        set_clear(r, cube_layout.n_bits);
        EXPECT_STREQ(cube_text(cube_raise_conflicts(r, a, b)), c.raised);
        cube_consensus(a, a, b); // the result may be an operand
        EXPECT_STREQ(cube_text(a), c.consensus);
        set_free(a);
        set_free(b);
        set_free(r);
    }
}

TEST_F(CubeTest, DistanceTestsAgreeWithPerVariableCheck) {
    // The fixed seed repeats the same cubes in every run. The shapes cross word borders in several
    // ways: 17 binary variables spill into a second word, and the 5 parts after 15 binary
    // variables straddle two words, as do the 33 parts of the shape without binary variables.
    std::mt19937 rng(7);
    struct Shape {
        int binary;
        std::vector<int> mv;
    } shapes[] = {{2, {}}, {17, {}}, {15, {5, 40}}, {0, {3, 33}}, {40, {7}}};
    for (const Shape &s : shapes) {
        layout(s.binary, s.mv);
        const cube_layout_t &L = cube_layout;
        for (int trial = 0; trial < 300; trial++) {
            set_t a = set_new(L.n_bits), b = set_new(L.n_bits), r = set_new(L.n_bits);
            // Mostly full parts so that distances stay small.
            for (int i = 0; i < L.n_bits; i++) {
                if (rng() % 8 != 0)
                    set_insert(a, i);
                if (rng() % 8 != 0)
                    set_insert(b, i);
            }
            // This slow reference visits one part at a time and derives the expected answers from
            // two facts per variable: whether a and b share a part, and whether a is full in it.
            int dist = 0, a_not_full = 0, last_not_full = -1;
            set_t expect = set_new(L.n_bits);
            for (int v = 0; v < L.n_vars; v++) {
                bool common = false, full = true;
                for (int i = L.var_first_bit[v]; i <= L.var_last_bit[v]; i++) {
                    common |= set_member(a, i) && set_member(b, i);
                    full &= set_member(a, i);
                }
                dist += !common;
                if (!full) {
                    a_not_full++;
                    last_not_full = v;
                }
                // A second pass is needed because common is known only once the whole variable has
                // been seen; it picks intersection or union for all of its parts.
                for (int i = L.var_first_bit[v]; i <= L.var_last_bit[v]; i++)
                    if (common ? set_member(a, i) && set_member(b, i)
                               : set_member(a, i) || set_member(b, i))
                        set_insert(expect, i);
            }
            ASSERT_EQ(cube_distance(a, b), dist);
            ASSERT_EQ(cube_distance_01(a, b), std::min(dist, 2));
            ASSERT_EQ(cube_distance_zero(a, b), dist == 0);
            ASSERT_TRUE(setp_equal(cube_consensus(r, a, b), expect));
            // A variable is named only if it is the single one that a restricts; none or several
            // give -1.
            ASSERT_EQ(cube_only_active_var(a), a_not_full == 1 ? last_not_full : -1);
            set_or(r, a, b);
            ASSERT_EQ(cube_union_full(a, b), setp_equal(r, L.full_cube));
            for (set_t x : {a, b, r, expect})
                set_free(x);
        }
    }
}

TEST_F(CubeTest, ActiveVarAndCommonRestriction) {
    layout(3, {3});
    struct Case {
        const char *a;
        int only;
    } only[] = {{"--- 111", -1}, {"-0- 111", 1}, {"--- 101", 3}, {"0-- 101", -1}, {"01- 111", -1}};
    for (const Case &c : only) {
        set_t a = cube(c.a);
        EXPECT_EQ(cube_only_active_var(a), c.only) << c.a;
        set_free(a);
    }
    // The result is 1 when some variable stays restricted in both a and b after the parts of c are
    // added to each. In the last row 100 with 011 becomes full, so a no longer restricts variable
    // 3 and the answer is 0.
    struct Restriction {
        const char *a, *b, *c;
        int result;
    } restrictions[] = {
        {"0-- 111", "-1- 111", "??? 000", 0}, // different variables restricted
        {"0-- 111", "1-- 111", "??? 000", 1}, // both restrict variable 0
        {"0-- 111", "1-- 111", "-?? 000", 0}, // c restores variable 0
        {"--- 100", "--- 010", "??? 000", 1}, {"--- 100", "--- 010", "??? 011", 0},
    };
    for (const Restriction &r : restrictions) {
        set_t a = cube(r.a), b = cube(r.b), c = cube(r.c);
        EXPECT_EQ(cube_common_restriction(a, b, c), r.result) << r.a << " " << r.b << " " << r.c;
        for (set_t x : {a, b, c})
            set_free(x);
    }
}

TEST_F(CubeTest, Comparators) {
    layout(20);
    set_t big = cube("--------------------"), lo = cube("0-------------------"),
          hi = cube("-------------------0"), other = cube("1-------------------");
    // Each set gets its count as its key before an order by count is used: 40 for big and 39 for
    // the other three.
    for (set_t s : {big, lo, hi, other})
        set_put_key(s, set_count(s));
    set_t list[] = {lo, big, other, hi};
    cube_sort_pointers(list, 4, cube_cmp_desc_count);
    // Equal counts: the last data word decides first, as an unsigned number.
    EXPECT_EQ(list[0], big);
    EXPECT_EQ(list[1], other); // word 2 full, word 1 0x...fe
    EXPECT_EQ(list[2], lo);    // word 2 full, word 1 0x...fd
    EXPECT_EQ(list[3], hi);    // word 2 missing a bit
    cube_sort_pointers(list, 4, cube_cmp_asc_count);
    EXPECT_EQ(list[0], hi);
    EXPECT_EQ(list[3], big);
    EXPECT_EQ(cube_cmp_lex(&lo, &other), 1); // word 1: 0x...fd vs 0x...fe
    EXPECT_EQ(cube_cmp_lex(&lo, &lo), 0);
    // cube_cmp_masked takes scratch[0] as an input and ignores the parts in it. With variable 0
    // masked, lo and other look the same, while lo and hi still differ in variable 19.
    set_copy(cube_layout.scratch[0], cube_layout.var_mask[0]);
    EXPECT_EQ(cube_cmp_masked(&lo, &other), 0);
    EXPECT_EQ(cube_cmp_masked(&lo, &hi), -1);
    // A null pointer sorts after a set, and two null pointers are equal.
    EXPECT_EQ(cube_cmp_list(nullptr, nullptr), 0);
    EXPECT_EQ(cube_cmp_list(nullptr, big), 1);
    EXPECT_EQ(cube_cmp_list(big, nullptr), -1);
    EXPECT_EQ(cube_cmp_list(big, lo), -1);

    // Sets whose headers carry flags still compare by their data.
    set_put_flag(lo, CUBE_PRIME);
    EXPECT_EQ(cube_cmp_lex(&lo, &lo), 0);
    for (set_t s : {big, lo, hi, other})
        set_free(s);
}

// Short lists are sorted by insertion, long ones by merging: both keep
// equal sets in their order, as a stable sort does, for every order.
TEST_F(CubeTest, SortsAreStableAtEveryLength) {
    layout(3);
    std::mt19937 rng(3);
    const char *parts = "01-";
    // cube_cmp_masked needs this mask through the whole loop. Ignoring variable 1 leaves 3 * 3 = 9
    // distinguishable cubes, so ties are frequent.
    set_copy(cube_layout.scratch[0], cube_layout.var_mask[1]);
    for (cube_cmp_t cmp :
         {cube_cmp_desc_count, cube_cmp_asc_count, cube_cmp_lex, cube_cmp_masked}) {
        for (int n = 0; n <= 40; n++) {
            std::vector<set_t> sets;
            for (int k = 0; k < n; k++) {
                std::string text;
                for (int v = 0; v < 3; v++)
                    text += parts[rng() % 3];
                set_t s = cube(text);
                set_put_key(s, set_count(s));
                sets.push_back(s);
            }
            std::vector<set_t> got = sets, expect = sets;
            cube_sort_pointers(got.data(), n, cmp);
            std::stable_sort(expect.begin(), expect.end(),
                             [cmp](set_t x, set_t y) { return cmp(&x, &y) < 0; });
            // This compares pointers and not contents, so two equal cubes that changed places
            // count as a failure. With 27 possible cubes, lengths above 27 are certain to hold
            // duplicates.
            EXPECT_EQ(got, expect) << n;
            for (set_t s : sets)
                set_free(s);
        }
    }
}

TEST_F(CubeTest, ListsAndCofactors) {
    layout(3);
    set_family_t *A = cover({"01-", "1-0"});
    set_family_t *B = cover({"--1"});
    set_family_t *C = cover({"000", "111"});
    cube_list_t T = cube_list_from_3covers(A, B, C);
    EXPECT_EQ(cube_list_size(T), 5);
    // Two slots ahead of the cubes, five cubes and the closing null make 8.
    EXPECT_EQ(cube_list_end(T), T + 8);
    EXPECT_EQ(T[2], sf_set(A, 0)); // shared, not copied
    EXPECT_EQ(list_texts(T), "01-|1-0|--1|000|111");
    EXPECT_TRUE(setp_empty(T[0]));

    set_t c = cube("0--");
    // The cofactor keeps the cubes that meet c; 1-0 and 111 need variable 0 at 1 and drop out. The
    // kept cubes stay unchanged in the list. The parts that c lacks go into slot 0 and are added
    // when cube_list_to_cover writes the cubes out, which turns 000 into -00.
    cube_list_t Tc = cube_list_cofactor(T, c);
    EXPECT_EQ(cube_list_size(Tc), 3);
    EXPECT_EQ(list_texts(Tc), "01-|--1|000");
    EXPECT_STREQ(cube_text(Tc[0]), "1??"); // the parts c lacks
    set_family_t *F = cube_list_to_cover(Tc);
    EXPECT_EQ(texts(F), "-1-|--1|-00");
    EXPECT_EQ(F->sf_size, 6);

    // A cube is not kept in its own cofactor.
    cube_list_t Ts = cube_list_cofactor(T, sf_set(B, 0));
    EXPECT_EQ(list_texts(Ts), "01-|111");

    set_t d = cube("-1-");
    // d restricts variable 1 alone, the variable named in the call, and 000 is the one cube that
    // misses it there.
    cube_list_t Tv = cube_list_var_cofactor(T, d, 1);
    EXPECT_EQ(list_texts(Tv), "01-|1-0|--1|111");
    EXPECT_STREQ(cube_text(Tv[0]), "?0?");

    cube_list_t T2 = cube_list_from_2covers(A, B);
    EXPECT_EQ(list_texts(T2), "01-|1-0|--1");
    cube_list_t T1 = cube_list_from_cover(C);
    EXPECT_EQ(cube_list_size(T1), 2);

    // The lists share the cubes of A, B and C, so cube_list_free has to leave those cubes to
    // sf_free.
    for (cube_list_t L : {T, Tc, Ts, Tv, T2, T1})
        cube_list_free(L);
    for (set_family_t *G : {A, B, C, F})
        sf_free(G);
    set_free(c);
    set_free(d);
}

TEST_F(CubeTest, CountPartsAndSplitChoice) {
    // A part is active when some cube lacks it. The split goes to the variable with the most
    // active parts, then the largest sum of missing counts, then the smallest maximum count, then
    // the lowest index; -1 means no variable is active. A variable with one active part is unate.
    // In "active", variable 0 has a single part missing 5 times and variable 1 has counts 1, 1 and
    // 2, so variable 1 wins by 3 parts to 1 despite its sum of 4.
    struct Case {
        const char *name;
        int binary;
        std::vector<int> mv;
        std::vector<std::string> cubes;
        const char *cofactor;
        int split, active_vars, unate;
    } cases[] = {
        {"all full", 3, {}, {"---", "---"}, "???", -1, 0, 0},
        // x0 and x1 binate with equal sums 4; x1's larger count (2) beats x0's (3).
        {"balance", 3, {}, {"00-", "01-", "0--", "1-0", "-1-", "-0-"}, "???", 1, 3, 1},
        // Equal sums and balance: the earlier variable.
        {"earlier", 2, {}, {"01", "10"}, "??", 0, 2, 0},
        // More active parts beat a larger sum.
        {"active",
         1,
         {3},
         {"0 111", "0 111", "0 111", "0 111", "0 111", "- 100", "- 010"},
         "? 000",
         1,
         2,
         1},
        // The cofactor restores parts: x0 only counts as unate.
        {"cofactor", 2, {}, {"0-", "1-", "-0"}, "0?", 0, 2, 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        layout(c.binary, c.mv);
        set_family_t *F = cover(c.cubes);
        cube_list_t T = cube_list_from_cover(F);
        set_t cof = cube(c.cofactor);
        // Slot 0 is filled by hand as if earlier cofactors had been taken, and its parts count as
        // present in each cube. In "cofactor" this hides the missing part 0 of "1-", which leaves
        // variable 0 with one active part.
        set_copy(T[0], cof);
        cube_list_count_parts(T);
        EXPECT_EQ(cdata.split_var, c.split);
        EXPECT_EQ(cdata.n_active_vars, c.active_vars);
        EXPECT_EQ(cdata.vars_unate, c.unate);
        int sum = 0;
        for (int b = 0; b < cube_layout.n_bits; b++)
            sum += cdata.bit_zeros[b];
        int vsum = 0;
        for (int v = 0; v < cube_layout.n_vars; v++)
            vsum += cdata.var_sums[v];
        EXPECT_EQ(sum, vsum);
        set_free(cof);
        cube_list_free(T);
        sf_free(F);
    }
}

TEST_F(CubeTest, BinateSplitSelect) {
    layout(1, {4});
    set_family_t *F = cover({"0 1000", "1 0100", "- 0010"});
    cube_list_t T = cube_list_from_cover(F);
    set_insert(T[0], 5); // the cofactor already holds part 3 of the output variable
    cube_list_count_parts(T);
    // Parts 0 to 2 of variable 1 are each missing from two cubes and part 3 is restored, so it has
    // three active parts against two for variable 0.
    ASSERT_EQ(cdata.split_var, 1);
    set_t left = set_new(cube_layout.n_bits), right = set_new(cube_layout.n_bits);
    testing::internal::CaptureStdout();
    // The trace line depends on debug_word holding the bit passed as the last argument. The second
    // call runs with debug_word 0 and prints nothing, hence a single line in the captured output.
    debug_word = 0x40;
    EXPECT_EQ(binate_split_select(T, left, right, 0x40), 1);
    debug_word = 0;
    EXPECT_EQ(binate_split_select(T, left, right, 0x40), 1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "BINATE_SPLIT_SELECT: split against 1\n");
    // Three free parts: one goes left, two go right; the cofactor's part goes nowhere.
    EXPECT_STREQ(cube_text(left), "- 1000");
    EXPECT_STREQ(cube_text(right), "- 0110");
    set_free(left);
    set_free(right);
    cube_list_free(T);
    sf_free(F);
}

TEST_F(CubeTest, SaveAndRestoreBracketANestedLayout) {
    layout(3);
    set_t outer_full = cube_layout.full_cube;
    // cube_save sets the current layout aside and leaves full_cube null. The nested layout is torn
    // down before cube_restore brings the outer one back, with the very same full_cube pointer.
    cube_save();
    EXPECT_EQ(cube_layout.full_cube, nullptr);
    layout(1, {5});
    EXPECT_EQ(cube_layout.n_bits, 7);
    cube_teardown();
    cube_restore();
    EXPECT_EQ(cube_layout.full_cube, outer_full);
    EXPECT_EQ(cube_layout.n_bits, 6);
    set_t c = cube("01-");
    EXPECT_STREQ(cube_text(c), "01-");
    set_free(c);
}

TEST_F(CubeTest, EveryLayoutChangeMovesTheSerial) {
    std::vector<std::uint64_t> seen{cube_layout_serial()};
    // The serial is compared with each earlier one and not just the last, so restoring an old
    // layout must not bring its old serial back. A remembered serial thus reveals a new layout
    // even when the shape is the same.
    auto changed = [&](const char *step) {
        std::uint64_t s = cube_layout_serial();
        for (std::uint64_t old : seen)
            EXPECT_NE(s, old) << step;
        seen.push_back(s);
    };
    layout(3);
    changed("init");
    // Work on cubes leaves the serial alone.
    set_t c = cube("01-");
    EXPECT_STREQ(cube_text(c), "01-");
    set_free(c);
    EXPECT_EQ(cube_layout_serial(), seen.back());
    layout(3);
    changed("init of the same shape");
    cube_save();
    changed("save");
    layout(2, {4});
    changed("nested init");
    cube_teardown();
    changed("teardown");
    cube_restore();
    changed("restore");
}
