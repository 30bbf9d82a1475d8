// The minimizer's steps on tiny covers: special cases, flags, orderings, and
// the debug traces written on standard output, checked line for line.
#include "twolevel/calder.h"

#include "foundation/contain.h"

#include "truth_table.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <regex>
#include <string>
#include <vector>

namespace {

// n binary inputs, then one multiple-valued variable per entry of mv (the last
// one is the output variable).
struct Layout : ScopedLayout {
    // n is also passed on as the number of binary variables. Layout(2, {1}) has the sizes 2, 2, 1,
    // which makes five bits, and its cubes are written like "1- 1". With an empty mv there is no
    // output variable and cubes are written like "1-".
    Layout(int n, const std::vector<int> &mv) : ScopedLayout(sizes(n, mv), n) {}

  private:
    // Static because it runs while the argument of the base constructor is built, before the
    // object itself exists.
    static std::vector<int> sizes(int n, const std::vector<int> &mv) {
        std::vector<int> s(n, 2);
        s.insert(s.end(), mv.begin(), mv.end());
        return s;
    }
};

using tt::cover;
using tt::cube_of;
using tt::cubes_of;

// Standard output of body with the debug word set; CPU times masked.
std::string traced(int bits, const std::function<void()> &body) {
    testing::internal::CaptureStdout();
    // The old word is put back after the body, so the trace bits of one call do not reach the
    // next. A body that checks debug_word must do so before it returns.
    int saved = debug_word;
    debug_word = bits;
    body();
    debug_word = saved;
    // Text still in the stdio buffer must reach the captured stream before it is read back.
    std::fflush(stdout);
    std::string out = testing::internal::GetCapturedStdout();
    // CPU times differ between runs, so a time such as "0.01 sec" becomes "T" and traces can be
    // compared as whole strings.
    return std::regex_replace(out, std::regex("[0-9]+\\.[0-9][0-9] sec"), "T");
}

// Switches and statistics back to the state of a fresh process.
struct FreshSwitches {
    // Member initializers run before the constructor body, so the switches are saved before they
    // are reset.
    calder_switches_t saved = calder_switches;
    FreshSwitches() {
        calder_switches = calder_switches_t{};
        for (int k = 0; k < STEP_COUNT; k++)
            step_calls[k] = 0, step_time[k] = 0;
    }
    // The switches come back, but the counters in step_calls and step_time do not. A test that
    // checks absolute counts needs a FreshSwitches of its own at its start.
    ~FreshSwitches() { calder_switches = saved; }
};

// ---- tautology, complement, simplify ----

TEST(Tautology, SpecialCasesAndTheirTraces) {
    // The entry line gives the level after going down and the exit line the level after coming
    // back, so TAUTOLOGY[1] is closed by exit TAUTOLOGY[0]. ord(T) is the number of cubes in the
    // list.
    Layout layout(2, {});
    struct Row {
        std::initializer_list<const char *> cubes;
        int result;
        const char *trace;
    } rows[] = {
        // A column of zeros: false at once.
        {{"0-", "00"}, 0, "TAUTOLOGY[1]: ord(T)=2\nexit TAUTOLOGY[0]: FALSE\n"},
        // Unate without a full row.
        {{"1-", "-1"}, 0, "TAUTOLOGY[1]: ord(T)=2\nexit TAUTOLOGY[0]: FALSE\n"},
        // A single active variable whose parts are all covered.
        {{"1-", "0-"}, 1, "TAUTOLOGY[1]: ord(T)=2\nexit TAUTOLOGY[0]: TRUE\n"},
        {{}, 0, "TAUTOLOGY[1]: ord(T)=0\nexit TAUTOLOGY[0]: FALSE\n"},
        {{"--"}, 1, "TAUTOLOGY[1]: ord(T)=1\nexit TAUTOLOGY[0]: TRUE\n"},
        {{"1-", "-0", "-1"},
         1,
         "TAUTOLOGY[1]: ord(T)=3\nUNATE_REDUCTION: 1 unate variables, reduced to 2\n"
         "exit TAUTOLOGY[0]: TRUE\n"},
        {{"11", "10", "0-"},
         1,
         "TAUTOLOGY[1]: ord(T)=3\nBINATE_SPLIT_SELECT: split against 0\n"
         "TAUTOLOGY[2]: ord(T)=1\nexit TAUTOLOGY[1]: TRUE\n"
         "TAUTOLOGY[2]: ord(T)=2\nexit TAUTOLOGY[1]: TRUE\nexit TAUTOLOGY[0]: TRUE\n"},
        // The left half fails, so the right half is never built.
        {{"11", "10", "01"},
         0,
         "TAUTOLOGY[1]: ord(T)=3\nBINATE_SPLIT_SELECT: split against 0\n"
         "TAUTOLOGY[2]: ord(T)=1\nexit TAUTOLOGY[1]: FALSE\nexit TAUTOLOGY[0]: FALSE\n"},
    };
    // In the row 1-, -0, -1 the first variable is unate, so 1- is dropped and -0, -1 decide. In
    // the row 11, 10, 0- the half x0 = 0 keeps one cube and the half x0 = 1 keeps two. Both are
    // covered, so both halves appear in the trace.
    for (const Row &row : rows) {
        set_family_t *F = cover(row.cubes);
        int result = -1;
        // The list is built for this call and not freed here, unlike the list given to
        // cube_is_covered further down. F itself stays with the test.
        std::string out = traced(0x200, [&] { result = tautology(cube_list_from_cover(F)); });
        EXPECT_EQ(result, row.result) << cubes_of(F);
        EXPECT_EQ(out, row.trace) << cubes_of(F);
        sf_free(F);
    }
}

// Two groups of cubes over disjoint variables: one group alone covers the
// space, so the whole list does.
TEST(Tautology, ComponentsAreSplitAndOneSufficesForTrue) {
    Layout layout(5, {});
    // The first two cubes use x0 alone and cover both its values. The other four use x1 to x4, so
    // the list falls apart into groups of 2 and 4.
    set_family_t *F = cover({"0----", "1----", "-11--", "-0-1-", "--0-1", "---00"});
    int result = -1;
    std::string out = traced(0x200, [&] { result = tautology(cube_list_from_cover(F)); });
    EXPECT_EQ(result, 1);
    EXPECT_NE(out.find("COMPONENT_REDUCTION: split into 2 4\n"), std::string::npos) << out;
    // The group on x0 is decided by the special cases, so no split on a variable may show up in
    // the trace.
    EXPECT_EQ(out.find("BINATE_SPLIT_SELECT"), std::string::npos) << out;
    // The cube list of the second group alone is not a tautology.
    set_family_t *G = cover({"-11--", "-0-1-", "--0-1", "---00"});
    EXPECT_EQ(tautology(cube_list_from_cover(G)), 0);
    sf_free(G);
    sf_free(F);
}

TEST(Tautology, CubeInsideOneCubeIsCoveredAtTheFirstSpecialCase) {
    Layout layout(2, {1});
    // The cube 11 lies inside 1- and does not meet 00, so a single cube is left in the list, which
    // explains ord(T)=1. That cube is full with respect to 11 and the answer is TRUE without a
    // split.
    set_family_t *F = cover({"1- 1", "00 1"});
    set_t c = cube_of("11 1");
    set_t *T = cube_list_from_cover(F);
    int result = -1;
    std::string out = traced(0x200, [&] { result = cube_is_covered(T, c); });
    EXPECT_EQ(result, 1);
    EXPECT_EQ(out, "TAUTOLOGY[1]: ord(T)=1\nexit TAUTOLOGY[0]: TRUE\n");
    // The list stays the caller's, and a cube of the list is tested against
    // the others only.
    EXPECT_EQ(cube_is_covered(T, sf_set(F, 0)), 0);
    cube_list_free(T);
    set_free(c);
    sf_free(F);
}

TEST(Complement, EmptyAndFullLists) {
    Layout layout(3, {1});
    // A family without cubes is the constant 0, so its complement is the full cube. The full list
    // gives the opposite case, and the full cube given on its own must also complement to nothing.
    set_family_t *empty = sf_new(0, cube_layout.n_bits);
    set_family_t *C = complement(cube_list_from_cover(empty));
    EXPECT_EQ(cubes_of(C), "--- 1\n");
    sf_free(C);
    set_family_t *full = cover({"--- 1"});
    C = complement(cube_list_from_cover(full));
    EXPECT_EQ(C->count, 0);
    sf_free(C);
    sf_free(full);
    sf_free(empty);
    C = cube_complement(cube_layout.full_cube);
    EXPECT_EQ(C->count, 0);
    sf_free(C);
}

TEST(Complement, MissingCeilingPartsComeBackLast) {
    Layout layout(3, {});
    // x0 = 0 appears in no cube; the rest is unate and complements to
    // x1 = 0 and x2 = 0 ...
    set_family_t *F = cover({"11-", "1-1"});
    set_family_t *C = nullptr;
    std::string out = traced(0x1, [&] { C = complement(cube_list_from_cover(F)); });
    // ... and the complement of the ceiling (x0 = 0) is appended after it.
    EXPECT_EQ(cubes_of(C), "-00\n0--\n");
    EXPECT_EQ(out, "COMPLEMENT[1]: ord(T)=2\n"
                   "COMPLEMENT[2]: ord(T)=2\n"
                   "exit COMPLEMENT[1]: ord(T)=1\n"
                   "exit COMPLEMENT[0]: ord(T)=2\n");
    sf_free(C);
    sf_free(F);
}

TEST(Complement, SplitAndMergeTrace) {
    Layout layout(2, {});
    // On x0 = 0 the list is -0 with complement -1, and on x0 = 1 it is -1 with complement -0. The
    // merge puts x0 back, giving 01 and 10, and these two cannot be joined into one cube.
    set_family_t *F = cover({"11", "00"});
    set_family_t *C = nullptr;
    std::string out = traced(0x1, [&] { C = complement(cube_list_from_cover(F)); });
    EXPECT_EQ(cubes_of(C), "01\n10\n");
    EXPECT_EQ(out, "COMPLEMENT[1]: ord(T)=2\n"
                   "BINATE_SPLIT_SELECT: split against 0\n"
                   "COMPLEMENT[2]: ord(T)=1\n"
                   "exit COMPLEMENT[1]: ord(T)=1\n"
                   "COMPLEMENT[2]: ord(T)=1\n"
                   "exit COMPLEMENT[1]: ord(T)=1\n"
                   "compl_merge: left 1, right 1\n"
                   "0- (cl)\n1- (cr)\nLeft is\n-1\nRight is\n-0\n"
                   "Result 2\n"
                   "exit COMPLEMENT[0]: ord(T)=2\n");
    sf_free(C);
    sf_free(F);
}

TEST(Complement, SimplifyAndSimpcompTraceTheirLevels) {
    Layout layout(2, {});
    set_family_t *F = cover({"11", "10", "0-"});
    set_family_t *S = nullptr;
    std::string out = traced(0x1, [&] { S = simplify_cubelist(cube_list_from_cover(F)); });
    // The shape of the simplified cover is left open. It must just not grow.
    EXPECT_LE(S->count, F->count);
    // rfind with position 0 tests whether the text starts with the given string. The exit line
    // must not come first, but it must start a line of its own, as the next check asks.
    EXPECT_EQ(out.rfind("exit SIMPLIFY[0]: ord(T)=", 0) == std::string::npos, true);
    EXPECT_NE(out.find("\nexit SIMPLIFY[0]: ord(T)="), std::string::npos) << out;
    EXPECT_EQ(out.rfind("SIMPLIFY[1]: ord(T)=3\n", 0), 0u) << out;
    sf_free(S);
    set_family_t *Fnew = nullptr, *Fbar = nullptr;
    // One call gives both the simplified cover and the complement. The three cubes cover the whole
    // space, so the complement is empty.
    out = traced(0x1, [&] { simpcomp(cube_list_from_cover(F), &Fnew, &Fbar); });
    EXPECT_EQ(Fbar->count, 0);
    // Both exit lines carry the level of their entry line.
    std::string tail = "exit SIMPCOMP (new)[1]: ord(T)=" + std::to_string(Fnew->count) +
                       "\nexit SIMPCOMP (compl)[1]: ord(T)=0\n";
    ASSERT_GE(out.size(), tail.size());
    EXPECT_EQ(out.substr(out.size() - tail.size()), tail) << out;
    EXPECT_EQ(out.rfind("SIMPCOMP[1]: ord(T)=3\n", 0), 0u) << out;
    sf_free(Fnew);
    sf_free(Fbar);
    sf_free(F);
}

// ---- sharp and intersection ----

TEST(Sharp, SpecialCases) {
    Layout layout(3, {});
    // The cubes a and b differ in x0 and do not meet, so taking b away from a leaves a whole. This
    // holds for both kinds of sharp.
    set_t a = cube_of("1-0"), b = cube_of("0--");
    set_family_t *S = cube_sharp(a, a);
    EXPECT_EQ(S->count, 0);
    sf_free(S);
    S = cube_sharp(a, b);
    EXPECT_EQ(cubes_of(S), "1-0\n");
    sf_free(S);
    S = cube_disjoint_sharp(a, b);
    EXPECT_EQ(cubes_of(S), "1-0\n");
    sf_free(S);
    set_t full = cube_of("---");
    S = cube_sharp(full, a);
    // Outside 1-0 lie x0 = 0 and x2 = 1. The plain sharp lets the two cubes overlap at 0-1. The
    // disjoint one cuts the second down to 1-1 so that no point is in both.
    EXPECT_EQ(cubes_of(S), "0--\n--1\n");
    sf_free(S);
    S = cube_disjoint_sharp(full, a);
    EXPECT_EQ(cubes_of(S), "0--\n1-1\n");
    sf_free(S);
    set_family_t *E = sf_new(0, cube_layout.n_bits), *A = cover({"1--", "-1-"});
    // An empty cover on either side must give an empty cover and not a null result.
    for (auto *pair : {cover_intersect(E, A), cover_intersect(A, E)}) {
        EXPECT_EQ(pair->count, 0);
        sf_free(pair);
    }
    S = cube_sharp_cover(a, E);
    EXPECT_EQ(cubes_of(S), "1-0\n");
    sf_free(S);
    set_free(a);
    set_free(b);
    set_free(full);
    sf_free(E);
    sf_free(A);
}

TEST(Sharp, DisjointSharpOfRandomCubes) {
    Layout layout(4, {3});
    std::mt19937 rng(11);
    auto random_cube = [&] {
        set_t c = set_new(cube_layout.n_bits);
        // A bit is set with a chance of two in three, so the cubes vary from narrow to nearly
        // full.
        for (int b = 0; b < cube_layout.n_bits; b++)
            if (rng() % 3 != 0)
                set_insert(c, b);
        // A variable without any part would make the whole cube empty, so its first part is put
        // back.
        for (int v = 0; v < cube_layout.n_vars; v++)
            if (setp_disjoint(c, cube_layout.var_mask[v]))
                set_insert(c, cube_layout.var_first_bit[v]);
        return c;
    };
    // Minterms: 16 input points times 3 output parts.
    auto holds = [](const util_word_t *c, int x, int j) {
        for (int i = 0; i < 4; i++)
            if (!set_member(c, 2 * i + ((x >> i) & 1)))
                return false;
        return set_member(c, 8 + j);
    };
    for (int trial = 0; trial < 200; trial++) {
        set_t a = random_cube(), b = random_cube();
        set_family_t *S = cube_disjoint_sharp(a, b);
        for (int x = 0; x < 16; x++)
            for (int j = 0; j < 3; j++) {
                int hits = 0;
                for (int k = 0; k < S->count; k++)
                    hits += holds(sf_set(S, k), x, j);
                // Exactly one hit is asked for inside a but outside b. That checks in one step
                // that the difference is complete and that its cubes do not overlap.
                EXPECT_EQ(hits, holds(a, x, j) && !holds(b, x, j) ? 1 : 0);
            }
        sf_free(S);
        set_free(a);
        set_free(b);
    }
}

// 30 x 30 intersecting cubes: 900 intersections, more than one block; the
// full cube's intersections, found in the last block, contain all others.
TEST(Sharp, IntersectionAcrossBlocksStaysContainmentMinimal) {
    Layout layout(10, {});
    // Writes the low five bits of pattern from position from on, lowest bit first. Numbers below
    // 32 give distinct cubes; fixed(1, 5) is "-----10000".
    auto fixed = [](int pattern, int from) {
        std::string s(10, '-');
        for (int i = 0; i < 5; i++)
            s[from + i] = (pattern >> i & 1) ? '1' : '0';
        return s;
    };
    set_family_t *A = sf_new(30, cube_layout.n_bits), *B = sf_new(30, cube_layout.n_bits);
    for (int k = 0; k < 30; k++) {
        // The first 29 cubes of A fix x0 to x4 and the last is the full cube. B fixes x5 to x9, so
        // every pair of one cube from A and one from B meets.
        set_t a = cube_of(k < 29 ? fixed(k, 0) : std::string(10, '-'));
        set_t b = cube_of(fixed(k, 5));
        A = sf_add_set(A, a);
        B = sf_add_set(B, b);
        set_free(a);
        set_free(b);
    }
    set_family_t *I = cover_intersect(A, B);
    // The full cube meets B's cubes in those cubes themselves. They contain the intersections of
    // the other 29, so just B's 30 cubes may remain.
    ASSERT_EQ(I->count, 30);
    for (int k = 0; k < 30; k++) {
        bool found = false;
        for (int l = 0; l < 30 && !found; l++)
            found = setp_equal(sf_set(I, k), sf_set(B, l));
        EXPECT_TRUE(found);
    }
    sf_free(I);
    // Without the full cube every intersection is a distinct minterm.
    A->count = 29;
    I = cover_intersect(A, B);
    EXPECT_EQ(I->count, 29 * 30);
    sf_free(I);
    sf_free(A);
    sf_free(B);
}

TEST(Sharp, TraceOfTheRecursion) {
    Layout layout(2, {});
    set_family_t *T = cover({"1-", "-1", "00"});
    set_t c = cube_of("--");
    set_family_t *S = nullptr;
    std::string out = traced(0x2000, [&] { S = cube_sharp_cover(c, T); });
    EXPECT_EQ(S->count, 0);
    EXPECT_EQ(out, "# SHARP[1]:    1 =    1 x    1, time = T\n"
                   "# SHARP[0]:    0 =    1 x    2, time = T\n");
    sf_free(S);
    set_free(c);
    sf_free(T);
}

// ---- expand ----

TEST(Expand, EmptyOffSetGivesTheFullCube) {
    Layout layout(2, {1});
    set_family_t *F = cover({"01 1", "10 1", "11 1"});
    set_family_t *R = sf_new(0, cube_layout.n_bits);
    // With nothing to avoid, the first cube taken grows to the full cube and covers the other two,
    // hence "covered 2". The cover returned by expand takes the place of F, so it must be assigned
    // back.
    std::string out = traced(0x4, [&] { F = expand(F, R, 0); });
    EXPECT_EQ(cubes_of(F), "-- 1\n");
    EXPECT_EQ(out, "EXPAND: 10 1 (covered 2)\n");
    EXPECT_TRUE(set_test_flag(sf_set(F, 0), CUBE_PRIME));
    sf_free(F);
    sf_free(R);
}

TEST(Expand, InnerStepsTrace) {
    Layout layout(2, {1});
    set_family_t *F = cover({"11 1", "01 1"});
    set_family_t *R = cover({"00 1"});
    // The OFF cube 00 differs from 01 in x1 alone, so x1 = 0 can never be added. What stays free
    // is x0 = 1, shown as FREESET=1?, where ? marks a variable without parts.
    std::string out = traced(0x8, [&] { F = expand(F, R, 0); });
    EXPECT_EQ(cubes_of(F), "-1 1\n");
    // The OFF cube lowers x1 = 0; the union of the blocking cubes is then
    // empty, so x0 = 0 is raised and the other cube is covered.
    EXPECT_EQ(out, "\nEXPAND1:    \t01 1\n"
                   "ESSEN_PARTS:\tRAISE=01 1 FREESET=1? 0\n"
                   "ESSEN_RAISING:\tRAISE=-1 1 FREESET=?? 0\n"
                   "SELECT_FEASIBLE: started with 1 pfcc, ended with 0 fcc\n");
    sf_free(F);
    sf_free(R);
}

TEST(Expand, PrimeCubesStayAndCannotBeCovered) {
    Layout layout(2, {1});
    set_family_t *F = cover({"01 1", "11 1"});
    // The flag is set by hand. It tells expand to leave this cube alone and also keeps it when
    // another cube grows over it, so two cubes must come back.
    set_put_flag(sf_set(F, 0), CUBE_PRIME);
    set_family_t *R = cover({"00 1"});
    F = expand(F, R, 0);
    ASSERT_EQ(F->count, 2);
    // The cube 11 may grow to -1 or to 1-, and which one is left open. The test just asks that the
    // marked cube is still there.
    std::string t = cubes_of(F);
    EXPECT_NE(t.find("01 1\n"), std::string::npos) << t;
    sf_free(F);
    sf_free(R);
}

TEST(Expand, NotEssentialFlagOnlyWhenShortOfTheOverexpandedCube) {
    Layout layout(2, {1});
    struct Row {
        const char *off;
        // With OFF cube 0- the cube 11 can gain x1 = 0 alone and ends as 1-, all it could gain.
        // With 00 it could gain x0 = 0 or x1 = 0 one at a time but not both, so it stays short of
        // the full cube and gets the flag.
        bool not_essential;
    } rows[] = {{"0- 1", false}, {"00 1", true}};
    for (const Row &row : rows) {
        set_family_t *F = cover({"11 1"});
        set_family_t *R = cover({row.off});
        F = expand(F, R, 0);
        ASSERT_EQ(F->count, 1);
        EXPECT_EQ(set_test_flag(sf_set(F, 0), CUBE_NOT_ESSENTIAL), row.not_essential) << row.off;
        sf_free(F);
        sf_free(R);
    }
}

TEST(Expand, NonsparseNeverRaisesMultipleValuedParts) {
    Layout layout(2, {2});
    // x0 = 0 is blocked by the OFF cube in both runs and x1 = 0 is free in both. The second output
    // part is free too, but it is added only when nonsparse is 0.
    for (int nonsparse : {0, 1}) {
        set_family_t *F = cover({"11 10"});
        set_family_t *R = cover({"0- 11"});
        F = expand(F, R, nonsparse);
        EXPECT_EQ(cubes_of(F), nonsparse ? "1- 10\n" : "1- 11\n");
        sf_free(F);
        sf_free(R);
    }
}

TEST(Expand, OffSetMeetingTheOnSetStopsTheProgram) {
    Layout layout(2, {1});
    // Expansion ends the process here, so it runs in a child, which inherits the layout set up
    // above. The cube 11 lies inside the OFF cube 1-, so no valid expansion exists.
    EXPECT_EXIT(
        {
            set_family_t *F = cover({"11 1"});
            set_family_t *R = cover({"1- 1"});
            F = expand(F, R, 0);
        },
        testing::ExitedWithCode(1), "calder: ON-set and OFF-set are not orthogonal\n");
}

TEST(Expand, OrderingsAndShuffle) {
    Layout layout(3, {1});
    set_family_t *F = cover({"000 1", "111 1", "001 1", "110 1"});
    // The sorted cover starts at 000, and its neighbor 001 comes next, ahead of the cubes two and
    // three steps away.
    F = sort_by_distance(F);
    EXPECT_EQ(cubes_of(F), "000 1\n001 1\n110 1\n111 1\n");
    // Each binary column is used by two of the four cubes and the output by four, so no cube
    // outweighs another. The expected order shows how the sort leaves equal cubes, and another
    // sort may change it.
    F = sort_by_column_weight(F, cube_cmp_desc_count);
    EXPECT_EQ(cubes_of(F), "111 1\n001 1\n110 1\n000 1\n");
    // n from 3 down to 1 swaps cube n with (23n + 997) mod n: 3 and 1, 2 and
    // 1, 1 and 0.
    F = shuffle_cubes(F);
    EXPECT_EQ(cubes_of(F), "110 1\n111 1\n000 1\n001 1\n");
    sf_free(F);
}

TEST(Expand, AllPrimesOfACube) {
    Layout layout(3, {1});
    set_family_t *F = cover({"110 1", "011 1"});
    set_put_flag(sf_set(F, 1), CUBE_PRIME);
    set_family_t *R = cover({"0-0 1", "1-1 1"});
    // The primes come in a family of their own. F stays with the test and is freed below, unlike
    // with expand, where the result takes the place of F.
    set_family_t *P = all_primes(F, R);
    // "011" is kept as it is; both OFF cubes are one step from "110", so
    // nothing blocks the rest of its free parts and its only prime is "1-0".
    EXPECT_EQ(cubes_of(P), "1-0 1\n011 1\n");
    // The flag must be on the kept cube as well as on the newly found prime.
    for (int k = 0; k < P->count; k++)
        EXPECT_TRUE(set_test_flag(sf_set(P, k), CUBE_PRIME));
    sf_free(P);
    sf_free(F);
    sf_free(R);
}

// ---- irredundant ----

TEST(Irredundant, SplitsAndTheSummaryLine) {
    Layout layout(2, {1});
    // The counts add up: F = E + R, R = Rt + Rp and Final = E + Rc. Two equal cubes cover each
    // other, so both are in Rp and one is chosen. The cube 11 lies inside the don't-care cube 1-,
    // so it is in Rt and leaves.
    struct Row {
        std::initializer_list<const char *> F, D;
        const char *result;
        const char *line;
    } rows[] = {
        {{"1- 1", "01 1"},
         {},
         "1- 1\n01 1\n",
         "# IRRED: F=2 E=2 R=0 Rt=0 Rp=0 Rc=0 Final=2 Bound=0\n"},
        {{"1- 1", "1- 1"}, {}, "1- 1\n", "# IRRED: F=2 E=0 R=2 Rt=0 Rp=2 Rc=1 Final=1 Bound=0\n"},
        {{"11 1", "0- 1"},
         {"1- 1"},
         "0- 1\n",
         "# IRRED: F=2 E=1 R=1 Rt=1 Rp=0 Rc=0 Final=1 Bound=0\n"},
    };
    // The families are built anew for each row because irredundant replaces F. D is still the
    // test's to free.
    for (const Row &row : rows) {
        set_family_t *F = cover(row.F), *D = cover(row.D);
        std::string out = traced(0x20, [&] { F = irredundant(F, D); });
        EXPECT_EQ(cubes_of(F), row.result);
        EXPECT_EQ(out, row.line);
        if (row.line[14] == '2') { // no cube covered by the others
            for (int k = 0; k < F->count; k++)
                EXPECT_TRUE(set_test_flag(sf_set(F, k), CUBE_REL_ESSENTIAL));
        }
        sf_free(F);
        sf_free(D);
    }
}

// On random covers with and without don't cares: the result keeps only
// cubes of F, covers F outside D and drops every cube it can (each kept
// cube holds a minterm no other kept cube nor D holds), minterm by minterm.
TEST(Irredundant, AgainstTheTruthTable) {
    const int n = 6, outputs = 2;
    BinaryOutputsLayout layout(n, outputs);
    tt::Space S{n, outputs};
    std::mt19937 rng(7);
    // The cover grows from 10 to 49 cubes. Every second trial, starting with the first, has no
    // don't cares, so both cases are tried with all cube widths.
    for (int trial = 0; trial < 40; trial++) {
        SCOPED_TRACE("trial " + std::to_string(trial));
        set_family_t *F = random_literal_cover(rng, 10 + trial, n, 2 + trial % 3, outputs);
        set_family_t *D = trial % 2 == 0 ? sf_new(0, cube_layout.n_bits)
                                         : random_literal_cover(rng, 3, n, 3, outputs);
        // The function is taken from F before the call changes it, and a copy is kept to show that
        // no new cube was made up.
        tt::Function f = tt::function_of(F, D, S);
        set_family_t *original = sf_dup(F);
        F = irredundant(F, D);
        // An empty string means that the result agrees with the function.
        EXPECT_EQ(tt::check_result(F, f, false), "");
        std::vector<char> dc = tt::table_of(D, S);
        for (int k = 0; k < F->count; k++) {
            const util_word_t *c = sf_set(F, k);
            bool from_F = false;
            for (int j = 0; j < original->count && !from_F; j++)
                from_F = setp_equal(c, sf_set(original, j));
            EXPECT_TRUE(from_F) << cube_text(c);
            // The cover is split into cube k and the rest. The cube is needed when it holds at
            // least one minterm found neither in the rest nor in D.
            set_family_t *others = sf_new(F->count, cube_layout.n_bits),
                         *one = sf_new(1, cube_layout.n_bits);
            for (int j = 0; j < F->count; j++)
                if (j != k)
                    others = sf_add_set(others, sf_set(F, j));
            one = sf_add_set(one, c);
            std::vector<char> rest = tt::table_of(others, S), mine = tt::table_of(one, S);
            bool needed = false;
            for (size_t m = 0; m < mine.size() && !needed; m++)
                needed = mine[m] && !rest[m] && !dc[m];
            EXPECT_TRUE(needed) << "redundant: " << cube_text(c);
            sf_free(others);
            sf_free(one);
        }
        sf_free(original);
        sf_free(F);
        sf_free(D);
    }
}

// The split's covers are F's width, so they join with F, D or each other,
// and each cube's position in F is kept beside them.
TEST(Irredundant, SplitCoversHaveTheWidthOfFAndTheirPositions) {
    Layout layout(2, {1});
    // 0- is the only cube holding x0 = 0. 11 lies inside D. The two copies of 1- cover each other,
    // so neither is needed for certain but one of them is.
    set_family_t *F = cover({"0- 1", "11 1", "1- 1", "1- 1"}), *D = cover({"11 1"});
    set_family_t *E, *Rt, *Rp;
    irred_positions_t positions;
    irred_split_cover(F, D, &E, &Rt, &Rp, &positions);
    EXPECT_EQ(cubes_of(E), "0- 1\n");
    EXPECT_EQ(cubes_of(Rt), "11 1\n");
    EXPECT_EQ(cubes_of(Rp), "1- 1\n1- 1\n");
    EXPECT_EQ(positions.E, std::vector<int>{0});
    EXPECT_EQ(positions.Rt, std::vector<int>{1});
    EXPECT_EQ(positions.Rp, (std::vector<int>{2, 3}));
    // Each join makes a new family and leaves its two sources alone, so all eight families are
    // freed at the end. The cubes keep their order: E, D, Rt, Rp.
    set_family_t *ED = sf_join(E, D), *EDRt = sf_join(ED, Rt), *all = sf_join(EDRt, Rp);
    EXPECT_EQ(cubes_of(all), "0- 1\n11 1\n11 1\n1- 1\n1- 1\n");
    for (set_family_t *G : {E, Rt, Rp, ED, EDRt, all, D, F})
        sf_free(G);
}

TEST(Irredundant, TableBuildTraces) {
    Layout layout(2, {1});
    set_family_t *F = cover({"1- 1", "1- 1"}), *D = sf_new(0, cube_layout.n_bits);
    // The trace has three passes over the two equal cubes. Each is first tested against the other,
    // which covers it. Then it is tested against the essential cubes and D, of which there are
    // none. The last pass builds a table of one row and two columns: one of the two must stay.
    std::string out = traced(0x4000 | 0x200, [&] { F = irredundant(F, D); });
    EXPECT_EQ(out, "TAUTOLOGY[1]: ord(T)=1\nexit TAUTOLOGY[0]: TRUE\n"
                   "IRRED1: zr=1 ze=0 to-go=1 time=T\n"
                   "TAUTOLOGY[1]: ord(T)=1\nexit TAUTOLOGY[0]: TRUE\n"
                   "IRRED1: zr=2 ze=0 to-go=0 time=T\n"
                   "TAUTOLOGY[1]: ord(T)=0\nexit TAUTOLOGY[0]: FALSE\n"
                   "IRRED1: zr=1 zrt=0 to-go=1 time=T\n"
                   "TAUTOLOGY[1]: ord(T)=0\nexit TAUTOLOGY[0]: FALSE\n"
                   "IRRED1: zr=2 zrt=0 to-go=0 time=T\n"
                   "FIND_TAUTOLOGY[1]: ord(T)=1\nexit FIND_TAUTOLOGY[0]: table is 1 by 2\n"
                   "IRRED1: 0 of 2 to-go=2, table=1x2 time=T\n"
                   "FIND_TAUTOLOGY[1]: ord(T)=1\nexit FIND_TAUTOLOGY[0]: table is 1 by 2\n"
                   "IRRED1: 1 of 2 to-go=1, table=1x2 time=T\n")
        << out;
    EXPECT_EQ(F->count, 1);
    sf_free(F);
    sf_free(D);
}

// ---- essentials, reduce, last gasp, sparsify ----

TEST(Essential, OnlyRelativelyEssentialCubesNotMarkedOtherwise) {
    Layout layout(2, {1});
    // The flags are set by hand, in place of the steps that normally leave them. A cube needs the
    // first flag and must lack the second to be looked at as essential.
    struct Row {
        util_word_t flags;
        int essential;
    } rows[] = {{CUBE_REL_ESSENTIAL, 1}, {CUBE_REL_ESSENTIAL | CUBE_NOT_ESSENTIAL, 0}, {0, 0}};
    for (const Row &row : rows) {
        set_family_t *F = cover({"1- 1", "-1 1"}), *D = sf_new(0, cube_layout.n_bits);
        for (int k = 0; k < F->count; k++)
            set_put_flag(sf_set(F, k), row.flags);
        set_family_t *E = nullptr;
        // Both covers are passed by address because both change: an essential cube leaves F and is
        // added to D, and E gets a copy. With two essential cubes F ends empty and D holds two.
        std::string out = traced(0x2, [&] { E = essential(&F, &D); });
        EXPECT_EQ(E->count, 2 * row.essential);
        EXPECT_EQ(F->count, 2 - 2 * row.essential);
        EXPECT_EQ(D->count, 2 * row.essential);
        EXPECT_EQ(out, row.essential ? "ESSENTIAL: 1- 1\nESSENTIAL: -1 1\n" : "");
        sf_free(E);
        sf_free(F);
        sf_free(D);
    }
}

TEST(Reduce, CoveredCubeLeavesAndOthersShrink) {
    Layout layout(2, {1});
    set_family_t *F = cover({"11 1"}), *D = cover({"1- 1"});
    // 11 lies inside the don't-care cube 1-, so nothing of it has to be kept and the cube is
    // dropped.
    F = reduce(F, D);
    EXPECT_EQ(F->count, 0);
    sf_free(F);
    F = cover({"1- 1", "-1 1"});
    sf_free(D);
    // The shared point 11 is now a don't care, so 1- can shrink to 10 and -1 to 01. Both still
    // hold a point of their own, and the count stays at two.
    D = cover({"11 1"});
    std::string out = traced(0x40, [&] { F = reduce(F, D); });
    EXPECT_EQ(F->count, 2);
    EXPECT_EQ(cubes_of(F).find("-1 1"), std::string::npos) << "one of the two has shrunk";
    EXPECT_EQ(out.rfind("REDUCE: ", 0), 0u) << out;
    sf_free(F);
    sf_free(D);
}

TEST(Reduce, SuccessiveCallsAlternateTheOrder) {
    Layout layout(3, {1});
    // Minterms never shrink, so the result shows the order in which they ran.
    std::vector<std::string> orders;
    for (int call = 0; call < 3; call++) {
        set_family_t *F = cover({"000 1", "111 1", "001 1", "110 1"}),
                     *D = sf_new(0, cube_layout.n_bits);
        // reduce remembers between calls which order comes next. Calls one and three must
        // therefore agree, and call two must differ.
        F = reduce(F, D);
        orders.push_back(cubes_of(F));
        sf_free(F);
        sf_free(D);
    }
    const std::string by_distance = "000 1\n001 1\n110 1\n111 1\n",
                      by_weight = "111 1\n001 1\n110 1\n000 1\n";
    // Which order comes first depends on how often reduce ran earlier in this process, so both are
    // accepted here. The rule checked is the alternation.
    EXPECT_TRUE(orders[0] == by_distance || orders[0] == by_weight) << orders[0];
    EXPECT_TRUE(orders[1] == by_distance || orders[1] == by_weight) << orders[1];
    EXPECT_NE(orders[0], orders[1]);
    EXPECT_EQ(orders[0], orders[2]);
}

TEST(Reduce, SmallestCubeContainingTheComplementTrace) {
    Layout layout(2, {1});
    set_family_t *F = cover({"11 1", "0- 1"}), *D = sf_new(0, cube_layout.n_bits);
    set_t *T = cube_list_from_2covers(F, D);
    set_t c = cube_of("-1 1");
    set_t r = nullptr;
    std::string out = traced(0x80, [&] { r = reduce_cube(T, c); });
    EXPECT_TRUE(setp_empty(r));
    EXPECT_EQ(out, "SCCC[1]: ord(T)=2\nSCCC[0]: result is ?? 0\n");
    set_free(r);
    set_free(c);
    cube_list_free(T);
    sf_free(F);
    sf_free(D);
}

TEST(Gasp, CoverThatCannotReduceComesBackUnchanged) {
    FreshSwitches fresh;
    Layout layout(2, {1});
    set_family_t *F = cover({"0- 1", "1- 1"}), *D = sf_new(0, cube_layout.n_bits);
    // The cubes are marked prime by hand because no expansion has run on them.
    for (int k = 0; k < F->count; k++)
        set_put_flag(sf_set(F, k), CUBE_PRIME);
    set_family_t *R = sf_new(0, cube_layout.n_bits);
    cost_t cost;
    // Neither cube can give up a point, as 0- and 1- do not overlap. The last gasp has nothing to
    // try, so it prints nothing, returns the cover and fills in its cost.
    std::string out = traced(0x10, [&] { F = gasp_improve(F, D, R, &cost); });
    EXPECT_EQ(cubes_of(F), "0- 1\n1- 1\n");
    EXPECT_EQ(out, "");
    EXPECT_EQ(cost.cubes, 2);
    sf_free(F);
    sf_free(D);
    sf_free(R);
}

TEST(Sparsify, BinaryLayoutStopsAfterTheFirstStep) {
    FreshSwitches fresh;
    Layout layout(3, {});
    set_family_t *F = cover({"1-0", "01-"}), *D = sf_new(0, cube_layout.n_bits),
                 *R = cover({"000", "-01", "11-"});
    // There are no multiple-valued parts to lower in this layout, so the first step is counted
    // once and the raising step does not run. The counts are absolute and rely on FreshSwitches.
    F = sparsify_cover(F, D, R);
    EXPECT_EQ(cubes_of(F), "1-0\n01-\n");
    EXPECT_EQ(step_calls[STEP_MV_REDUCE], 1);
    EXPECT_EQ(step_calls[STEP_RAISE_IN], 0);
    sf_free(F);
    sf_free(D);
    sf_free(R);
}

TEST(Sparsify, LowersRedundantOutputParts) {
    FreshSwitches fresh;
    Layout layout(2, {2});
    // The second cube's first output is covered by the first cube.
    set_family_t *F = cover({"1- 10", "11 11"}), *D = sf_new(0, cube_layout.n_bits);
    // The first output of 11 is already given by 1-, so that part goes. The second output is found
    // nowhere else and stays.
    F = lower_redundant_parts(F, D);
    EXPECT_EQ(cubes_of(F), "1- 10\n11 01\n");
    sf_free(F);
    sf_free(D);
}

// ---- costs, unravel, drivers ----

TEST(Cost, CountsOfACover) {
    Layout layout(3, {2});
    set_family_t *F = cover({"10- 11", "1-1 10", "--0 01"});
    set_put_flag(sf_set(F, 0), CUBE_PRIME);
    set_put_flag(sf_set(F, 2), CUBE_PRIME);
    // Inputs count their 0 and 1 literals, 2 + 2 + 1 = 5, and outputs their set parts, 2 + 1 + 1 =
    // 4. The number in brackets counts cubes without the prime flag, here the middle one.
    EXPECT_STREQ(cover_cost_text(F), "c=3(1) in=5 out=4 tot=9");
    sf_free(F);
}

TEST(Cost, MultipleValuedInputsAndNegatedSizes) {
    // A 3-valued input given with a negated size, then a 2-part output.
    Layout layout(1, {-3, 2});
    set_family_t *F = cover({"1 110 10", "- 111 11"});
    cost_t c;
    cover_cost(F, &c);
    EXPECT_EQ(c.in, 1);
    EXPECT_EQ(c.mv, 5);
    EXPECT_EQ(c.out, 3);
    EXPECT_EQ(c.total, 9);
    EXPECT_STREQ(cost_text(&c), "c=2(2) in=1 mv=5 out=3");
    testing::internal::CaptureStdout();
    print_cover_cost(F, "LABEL");
    // The time is given in milliseconds: 1230 is printed as 1.23 sec.
    print_step_time(F, "STEP", 1230);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "# LABEL\tCost is c=2(2) in=1 mv=5 out=3\n"
              "# STEP\tTime was 1.23 sec, cost is c=2(2) in=1 mv=5 out=3\n");
    sf_free(F);
}

TEST(Unravel, OnePartPerCubeInMixedRadix) {
    Layout layout(1, {2, 3});
    struct Row {
        const char *cube;
        const char *result;
    } rows[] = {
        {"1 11 111", "1 10 100\n1 10 010\n1 10 001\n1 01 100\n1 01 010\n1 01 001\n"},
        {"- 01 101", "- 01 100\n- 01 001\n"},
        {"0 10 010", "0 10 010\n"},
    };
    for (const Row &row : rows) {
        set_family_t *F = cover({row.cube});
        // Variables 1 to 2 are split into single parts and variable 0 is left alone. The last
        // variable changes fastest, so 11 111 gives 2 * 3 = 6 cubes and 01 101 gives 1 * 2.
        F = unravel(F, 1, 2);
        EXPECT_EQ(cubes_of(F), row.result) << row.cube;
        sf_free(F);
    }
    set_family_t *F = cover({"1 11 111"});
    // Splitting starts at variable 2 here, so the field 11 before it stays whole and three cubes
    // result.
    F = unravel_from(F, 2);
    EXPECT_EQ(cubes_of(F), "1 11 100\n1 11 010\n1 11 001\n");
    sf_free(F);
}

TEST(Unravel, UnreasonableExpansionsStop) {
    // Seven variables of ten parts: the full cube alone would give ten million cubes. In the
    // second case each cube gives 10^6, and 2200 of them make 2.2 * 10^9, above the largest int of
    // 2147483647.
    Layout layout(0, {10, 10, 10, 10, 10, 10, 10});
    EXPECT_EXIT(
        {
            set_family_t *F = sf_new(1, cube_layout.n_bits);
            F = sf_add_set(F, cube_layout.full_cube);
            F = unravel_from(F, 0);
        },
        testing::ExitedWithCode(1), "calder: unreasonable expansion in unravel\n");
    // A million cubes each, but so many of them that the total passes an int.
    EXPECT_EXIT(
        {
            set_t c = set_copy(set_new(cube_layout.n_bits), cube_layout.full_cube);
            set_family_t *F = sf_new(2200, cube_layout.n_bits);
            set_clear(c, cube_layout.n_bits);
            for (int b = 0; b < cube_layout.n_bits; b++)
                if (b < cube_layout.var_first_bit[6] || b == cube_layout.n_bits - 1)
                    set_insert(c, b);
            for (int k = 0; k < 2200; k++)
                F = sf_add_set(F, c);
            F = unravel_from(F, 0);
        },
        testing::ExitedWithCode(1), "calder: unreasonable expansion in unravel\n");
}

TEST(Drivers, DefaultSwitchesRunTheLoopAndOneSparsify) {
    FreshSwitches fresh;
    // The step lines depend on this switch and not on the debug word, which is why traced is
    // called with 0 below.
    calder_switches.trace_steps = 1;
    Layout layout(3, {1});
    // x0 x1 + x0' x2 with one extra minterm cube that the loop removes.
    set_family_t *F = cover({"11- 1", "0-1 1", "111 1", "011 1"});
    set_family_t *D = sf_new(0, cube_layout.n_bits);
    // The OFF-set must be built from the same F and D before the call, because calder_minimize
    // takes F over. That is why F is not freed below, while D and R are.
    set_family_t *R = complement(cube_list_from_2covers(F, D));
    set_family_t *Rcopy = sf_dup(R);
    set_family_t *G = nullptr;
    // The consensus term is -11, which the other two cubes cover together. It makes the count 3
    // after EXPAND, and IRRED brings it to 2. EXPAND_GASP shows zero cubes because none could be
    // reduced.
    std::string out = traced(0, [&] { G = calder_minimize(F, D, R); });
    EXPECT_EQ(cubes_of(G), "0-1 1\n11- 1\n");
    EXPECT_EQ(cubes_of(R), cubes_of(Rcopy)) << "R keeps its cubes";
    // The first expansion covers one cube, irredundant drops the consensus
    // term; nothing reduces, so the inner loop and the last gasp stop at once.
    std::string expected = "# EXPAND     \tTime was T, cost is c=3(0) in=6 out=3 tot=9\n"
                           "# IRRED      \tTime was T, cost is c=2(0) in=4 out=2 tot=6\n"
                           "# REDUCE     \tTime was T, cost is c=2(0) in=4 out=2 tot=6\n"
                           "# EXPAND     \tTime was T, cost is c=2(0) in=4 out=2 tot=6\n"
                           "# IRRED      \tTime was T, cost is c=2(0) in=4 out=2 tot=6\n"
                           "# REDUCE_GASP\tTime was T, cost is c=2(0) in=4 out=2 tot=6\n"
                           "# EXPAND_GASP\tTime was T, cost is c=0(0) in=0 out=0 tot=0\n"
                           "# IRRED_GASP \tTime was T, cost is c=2(0) in=4 out=2 tot=6\n"
                           "# ADJUST     \tCost is c=2(0) in=4 out=2 tot=6\n"
                           "# MV_REDUCE  \tTime was T, cost is c=2(0) in=4 out=2 tot=6\n";
    EXPECT_EQ(out, expected);
    EXPECT_EQ(step_calls[STEP_ESSEN], 0);
    EXPECT_EQ(step_calls[STEP_MV_REDUCE], 1);
    EXPECT_EQ(out.find("SIMPLIFY"), std::string::npos);
    EXPECT_EQ(out.find("SETUP"), std::string::npos);
    sf_free(G);
    sf_free(D);
    sf_free(R);
    sf_free(Rcopy);
}

TEST(Drivers, ExactDriverTracesAndRestoresTheDebugWord) {
    FreshSwitches fresh;
    calder_switches.trace_steps = 1;
    Layout layout(3, {1});
    set_family_t *F = cover({"11- 1", "0-1 1", "111 1", "011 1"});
    set_family_t *D = sf_new(0, cube_layout.n_bits);
    set_family_t *R = complement(cube_list_from_2covers(F, D));
    // F, D and R serve both rounds, so the exact driver must leave them as they are. Both values
    // of exact have to reach two cubes.
    for (int exact : {0, 1}) {
        set_family_t *G = nullptr;
        std::string out = traced(0x400, [&] {
            G = calder_exact_minimize(F, D, R, exact);
            // This check must sit inside the body, because traced puts back its own saved word as
            // soon as the body returns.
            EXPECT_EQ(debug_word, 0x400);
        });
        EXPECT_EQ(G->count, 2);
        // The primes are 11-, 0-1 and -11. The first two are essential and together cover the
        // third, so no choice is left and the prime table is empty.
        EXPECT_NE(out.find("# PRIMES     \tTime was T, cost is c=3(3) in=6 out=3 tot=9\n"
                           "# ESSENTIALS \tTime was T, cost is c=2(2) in=4 out=2 tot=6\n"
                           "# PI-TABLE   \tTime was T, cost is c=0(0) in=0 out=0 tot=0\n"
                           "# MINCOV     \tTime was T, cost is c=3(3) in=6 out=3 tot=9\n"),
                  std::string::npos)
            << out;
        EXPECT_NE(out.find("# Essential primes are\n11- 1\n0-1 1\n"
                           "# Totally redundant primes are\n-11 1\n"
                           "# Partially redundant primes are\n"),
                  std::string::npos)
            << out;
        // Sparsify runs with the caller's trace switches.
        EXPECT_NE(out.find("# MV_REDUCE  \tTime was T, cost is c=2(2) in=4 out=2 tot=6\n"),
                  std::string::npos)
            << out;
        sf_free(G);
    }
    sf_free(F);
    sf_free(D);
    sf_free(R);
}

TEST(Drivers, WeightedExactSharesCubesBetweenOutputs) {
    FreshSwitches fresh;
    Layout layout(3, {2});
    // Both outputs are x0 x1 + x2; one cube with both outputs is cheapest.
    set_family_t *F = cover({"11- 10", "--1 10", "11- 01", "--1 01"});
    set_family_t *D = sf_new(0, cube_layout.n_bits);
    set_family_t *R = complement(cube_list_from_2covers(F, D));
    // Without sharing, four cubes would be needed, two for each output. With both output parts
    // set, two cubes do the work.
    set_family_t *G = calder_exact_weighted(F, D, R, 1);
    EXPECT_EQ(cubes_of(G), "--1 11\n11- 11\n");
    sf_free(G);
    EXPECT_EQ(F->count, 4) << "F stays the caller's";
    sf_free(F);
    sf_free(D);
    sf_free(R);
}

} // namespace

namespace {

// The smallest cube containing the complement, against the truth table.
TEST(Reduce, SmallestCubeContainingTheComplementOfRandomLists) {
    Layout layout(5, {3});
    std::mt19937 rng(5);
    // The same numbering as in the sharp test, with five inputs: parts 0 to 9 belong to the inputs
    // and the output parts start at 10.
    auto holds = [](const util_word_t *c, int x, int j) {
        for (int i = 0; i < 5; i++)
            if (!set_member(c, 2 * i + ((x >> i) & 1)))
                return false;
        return set_member(c, 10 + j);
    };
    // A cube is void as soon as one variable has no part left, even when other bits are still set.
    auto is_void = [](const util_word_t *c) {
        set_t t = set_new(cube_layout.n_bits);
        bool v = false;
        for (int k = 0; k < cube_layout.n_vars && !v; k++)
            v = !set_and_nonempty(t, c, cube_layout.var_mask[k]);
        set_free(t);
        return v;
    };
    for (int trial = 0; trial < 300; trial++) {
        int n = 1 + (int)(rng() % 12);
        set_family_t *F = sf_new(n, cube_layout.n_bits);
        set_t c = set_new(cube_layout.n_bits);
        for (int k = 0; k < n; k++) {
            set_copy(c, cube_layout.full_cube);
            // The same bit may be drawn more than once, so one to three parts are missing at this
            // point. A variable that lost all its parts then gets its first one back.
            for (int l = 0; l < 3; l++)
                set_remove(c, (int)(rng() % cube_layout.n_bits));
            for (int v = 0; v < cube_layout.n_vars; v++)
                if (setp_disjoint(c, cube_layout.var_mask[v]))
                    set_insert(c, cube_layout.var_first_bit[v]);
            F = sf_add_set(F, c);
        }
        // Collects the parts of every point that no cube holds. Their union is the smallest cube
        // that contains the complement.
        set_t expect = set_clear(set_new(cube_layout.n_bits), cube_layout.n_bits);
        bool any = false;
        for (int x = 0; x < 32; x++)
            for (int j = 0; j < 3; j++) {
                bool on = false;
                for (int k = 0; k < F->count && !on; k++)
                    on = holds(sf_set(F, k), x, j);
                if (on)
                    continue;
                any = true;
                for (int i = 0; i < 5; i++)
                    set_insert(expect, 2 * i + ((x >> i) & 1));
                set_insert(expect, 10 + j);
            }
        // The list is built for this call and is not freed here; the returned cube is.
        set_t r = sccc(cube_list_from_cover(F));
        // If the list covers the whole space there is no point to enclose. The bits of a void
        // result are not fixed, so it is tested with is_void and not by equality.
        if (any)
            EXPECT_TRUE(setp_equal(r, expect)) << cube_text(r) << " vs " << cube_text2(expect);
        else
            EXPECT_TRUE(is_void(r)) << cube_text(r);
        set_free(r);
        set_free(expect);
        set_free(c);
        sf_free(F);
    }
}

} // namespace

namespace {

TEST(Drivers, EmptyOnSetAndAbsentOffSet) {
    FreshSwitches fresh;
    Layout layout(3, {2});
    set_family_t *F = sf_new(0, cube_layout.n_bits), *D = cover({"1-- 10"});
    set_family_t *R = complement(cube_list_from_2covers(F, D));
    // With no ON point the result has no cubes, even though there are don't cares it could have
    // used. F is taken over here, so a new one is built below.
    set_family_t *G = calder_minimize(F, D, R);
    EXPECT_EQ(G->count, 0);
    sf_free(G);
    // Without an OFF-set the exact driver leaves sparsify out.
    F = cover({"11- 11", "0-1 10"});
    // D holds output 0 wherever x0 = 1. The cube 0-1 can therefore drop its x0 literal and becomes
    // --1.
    G = calder_exact_minimize(F, D, nullptr, 1);
    // Primes over F and D: the second cube grows into the don't-cares.
    EXPECT_EQ(cubes_of(G), "11- 11\n--1 10\n");
    // The count covers both runs: one from calder_minimize and none from the exact run without an
    // OFF-set.
    EXPECT_EQ(step_calls[STEP_MV_REDUCE], 1) << "only the heuristic run sparsified";
    sf_free(G);
    sf_free(F);
    sf_free(D);
    sf_free(R);
}

} // namespace
