/*
 * Checks the set-family routines behind unate complementing and minimal covering, using small
 * hand-worked tables, seeded random families compared with brute force, and expected process
 * exits. Helpers build families from index lists or bit masks, and sets_of turns results back into
 * ordered standard sets for comparison. The cover tests also depend on global state: layout must
 * set up the cube structure first, cube_list_count_parts must fill cdata before a cover is
 * converted to a family, and cube_teardown ends the sequence. Families are freed by hand, except
 * those given to unate_complement_family.
 */
#include "foundation/unate.h"

#include "foundation/contain.h"

#include <gtest/gtest.h>

#include <random>
#include <set>
#include <string>
#include <vector>

namespace {

using Sets = std::vector<std::vector<int>>;

// Returns a new family that the caller must free or hand over. Capacity equals the number of sets,
// and the loop fills exactly that many slots. Repeated and empty input sets are kept as they are.
set_family_t *family(int size, const Sets &sets) {
    set_family_t *F = sf_new((int)sets.size(), size);
    for (const std::vector<int> &s : sets) {
        // Raising count claims the next slot, and set_clear gives it its size and empties it
        // before elements go in.
        set_t p = set_clear(sf_set(F, F->count++), size);
        for (int i : s)
            set_insert(p, i);
    }
    return F;
}

// The sets of a family, as an ordered collection (the order of the family is
// not part of what is compared).
std::set<std::vector<int>> sets_of(const set_family_t *F) {
    // Equal sets collapse here, so a duplicated result would go unnoticed; tests that care compare
    // count separately.
    std::set<std::vector<int>> out;
    for (int k = 0; k < F->count; k++) {
        std::vector<int> s;
        for (int i = 0; i < F->sf_size; i++)
            if (set_member(sf_set(F, k), i))
                s.push_back(i);
        out.insert(s);
    }
    return out;
}

// Each inner list must be written in ascending order, because sets_of produces its elements that
// way and vectors compare position by position.
std::set<std::vector<int>> expect(const Sets &sets) {
    return {sets.begin(), sets.end()};
}

// Minimal transversals by brute force over every column subset.
std::set<std::vector<int>> minimal_transversals(int size, const std::vector<unsigned> &rows) {
    // Bit i of a mask stands for column i. For size 3 and rows 011 and 101, the hitting masks are
    // 001, 011, 101, 110 and 111; dropping those that contain another leaves {0} and {1,2}. With
    // no rows every subset hits, so the answer is the empty set alone; an empty row makes hitting
    // impossible and the answer has no sets.
    std::vector<unsigned> hitting;
    for (unsigned s = 0; s < (1u << size); s++) {
        bool hits = true;
        for (unsigned r : rows)
            if ((r & s) == 0)
                hits = false;
        if (hits)
            hitting.push_back(s);
    }
    std::set<std::vector<int>> out;
    for (unsigned s : hitting) {
        bool minimal = true;
        // (t & s) == t means t is a subset of s, so a different t of this kind proves s is not
        // minimal.
        for (unsigned t : hitting)
            if (t != s && (t & s) == t)
                minimal = false;
        if (minimal) {
            std::vector<int> v;
            for (int i = 0; i < size; i++)
                if (s >> i & 1)
                    v.push_back(i);
            out.insert(v);
        }
    }
    return out;
}

// Same ownership as family(), but each row is a mask, which limits size to the bits of an
// unsigned.
set_family_t *family_of_masks(int size, const std::vector<unsigned> &rows) {
    set_family_t *F = sf_new((int)rows.size(), size);
    for (unsigned r : rows) {
        set_t p = set_clear(sf_set(F, F->count++), size);
        for (int i = 0; i < size; i++)
            if (r >> i & 1)
                set_insert(p, i);
    }
    return F;
}

void layout(int binary) {
    // cube_layout keeps a raw pointer into this storage after the function returns, so it must be
    // static. Growing the outer vector moves the inner ones without relocating their buffers, so
    // earlier pointers stay valid too.
    static std::vector<std::vector<int>> store;
    store.emplace_back(binary, 0);
    cube_layout.n_vars = binary;
    cube_layout.n_binary_vars = binary;
    cube_layout.var_size = store.back().data();
    cube_layout_init();
}

// Whether minterm m (bit v = value of variable v) lies in the cube.
bool covers(const util_word_t *cube, unsigned m) {
    for (int v = 0; v < cube_layout.n_binary_vars; v++)
        if (!set_member(cube, 2 * v + (int)(m >> v & 1)))
            return false;
    return true;
}

} // namespace

// The expected sets are the minimal ones that meet every input set. For {0,1} and {0,2}, element 0
// meets both; without it, 1 and 2 are both needed. The size 40 row uses elements beyond the first
// 32 bits.
TEST(Unate, ComplementFamilyTable) {
    struct Case {
        int size;
        Sets in, out;
    } cases[] = {
        {2, {{0, 1}}, {{0}, {1}}},
        {2, {{0}, {1}}, {{0, 1}}},
        {3, {{0, 1}, {0, 2}}, {{0}, {1, 2}}},
        {3, {{0, 1}, {}, {2}}, {}},     // a universal cube: nothing outside
        {3, {}, {{}}},                  // the empty cover: the universal cube
        {3, {{1}, {1}, {0, 1}}, {{1}}}, // one-element sets taken at once
        {4, {{0, 1}, {2, 3}}, {{0, 2}, {0, 3}, {1, 2}, {1, 3}}},
        {40, {{0, 35}, {35, 39}}, {{35}, {0, 39}}},
    };
    for (const Case &c : cases) {
        // The input family is handed over here, so no pointer to it is kept and only R is freed.
        set_family_t *R = unate_complement_family(family(c.size, c.in));
        EXPECT_EQ(sets_of(R), expect(c.out));
        EXPECT_EQ(R->count, (int)c.out.size()); // no duplicates
        EXPECT_EQ(R->sf_size, c.size);
        sf_free(R);
    }
}

// Differs from the complement on an empty input: no rows gives no covers here, whereas the
// complement gives one empty set. The input also stays with the caller, which checks and frees it.
TEST(Unate, AllMinimalCoversTable) {
    struct Case {
        const char *name;
        int size;
        Sets rows, out;
    } cases[] = {
        {"two rows", 3, {{0, 1}, {1, 2}}, {{1}, {0, 2}}},
        {"the only cover uses every column", 1, {{0}}, {{0}}},
        {"every column, wider", 3, {{0}, {1}, {2}}, {{0, 1, 2}}},
        {"an empty row cannot be covered", 3, {{0, 1}, {}}, {}},
        {"no rows", 3, {}, {}},
        {"duplicated rows", 2, {{0, 1}, {0, 1}, {1}}, {{1}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        set_family_t *T = family(c.size, c.rows);
        set_family_t *R = unate_all_minimal_covers(T);
        EXPECT_EQ(sets_of(R), expect(c.out));
        EXPECT_EQ(R->count, (int)c.out.size());
        EXPECT_EQ(sets_of(T), expect(c.rows)); // T unchanged
        sf_free(R);
        sf_free(T);
    }
}

TEST(Unate, AgreeWithBruteForceOnRandomFamilies) {
    std::mt19937 rng(5);
    for (int trial = 0; trial < 400; trial++) {
        // Sizes run from 1 to 9 and row counts from 0 to 8, small enough to enumerate all subsets
        // and still reach the no-rows case.
        int size = 1 + (int)(rng() % 9), n = (int)(rng() % 9);
        std::vector<unsigned> rows;
        for (int k = 0; k < n; k++) {
            unsigned r = 0;
            for (int i = 0; i < size; i++)
                if (rng() % 3 == 0)
                    r |= 1u << i;
            // An empty row makes the whole answer empty, so three out of four are replaced by a
            // single element to keep most trials informative.
            if (r == 0 && rng() % 4 != 0)
                r = 1u << (rng() % size);
            rows.push_back(r);
        }
        std::set<std::vector<int>> truth = minimal_transversals(size, rows);
        SCOPED_TRACE(trial);

        set_family_t *C = unate_complement_family(family_of_masks(size, rows));
        ASSERT_EQ(sets_of(C), truth);
        ASSERT_EQ(C->count, (int)truth.size());
        sf_free(C);

        // Built afresh because the complement call took the first copy.
        set_family_t *T = family_of_masks(size, rows);
        set_family_t *M = unate_all_minimal_covers(T);
        // Brute force returns the empty set for no rows, while this routine returns no sets at
        // all, so truth cannot be used.
        if (rows.empty())
            ASSERT_EQ(M->count, 0);
        else
            ASSERT_EQ(sets_of(M), truth);
        sf_free(M);
        sf_free(T);
    }
}

TEST(Unate, PairwiseIntersect) {
    // Every pair meets: 30 x 30 = 900 intersections, more than one block.
    std::mt19937 rng(3);
    const int size = 24;
    std::vector<unsigned> a, b;
    for (int k = 0; k < 30; k++) {
        // Setting bit 0 in every mask guarantees that each intersection contains element 0.
        a.push_back((rng() & 0xffffffu) | 1u);
        b.push_back((rng() & 0xffffffu) | 1u);
    }
    std::vector<unsigned> all;
    for (unsigned x : a)
        for (unsigned y : b)
            all.push_back(x & y);
    std::set<std::vector<int>> maximal;
    for (unsigned s : all) {
        bool keep = true;
        // Comparing by value keeps equal intersections from eliminating each other; the standard
        // set then merges them.
        for (unsigned t : all)
            if (t != s && (t & s) == s)
                keep = false;
        if (keep) {
            std::vector<int> v;
            for (int i = 0; i < size; i++)
                if (s >> i & 1)
                    v.push_back(i);
            maximal.insert(v);
        }
    }
    set_family_t *A = family_of_masks(size, a), *B = family_of_masks(size, b);
    set_family_t *R = sf_pairwise_intersect(A, B, 0);
    EXPECT_EQ(sets_of(R), maximal);
    EXPECT_EQ(R->count, (int)maximal.size());
    sf_free(R);

    int best = 0;
    for (unsigned s : all)
        best = std::max(best, __builtin_popcount(s));
    std::set<std::vector<int>> largest;
    for (const std::vector<int> &s : maximal)
        if ((int)s.size() == best)
            largest.insert(s);
    // With 1 as the last argument only the intersections of greatest size are expected, instead of
    // all maximal ones. A and B survive the first call and are reused.
    R = sf_pairwise_intersect(A, B, 1);
    EXPECT_EQ(sets_of(R), largest);
    sf_free(R);
    sf_free(A);
    sf_free(B);

    // Disjoint pairs give nothing.
    A = family(4, {{0, 1}});
    B = family(4, {{2, 3}});
    R = sf_pairwise_intersect(A, B, 0);
    EXPECT_EQ(R->count, 0);
    for (set_family_t *F : {A, B, R})
        sf_free(F);
}

TEST(Unate, ColumnFiltersAndSelection) {
    set_family_t *F = family(5, {{0, 1}, {1, 2, 3}, {4}, {0, 4}});
    // The key is put on the second set, {1,2,3}, which becomes the first set of D once {0,1} is
    // filtered out.
    set_put_key(sf_set(F, 1), 3);
    set_family_t *W = sf_without_column(F, 1);
    EXPECT_EQ(sets_of(W), expect({{4}, {0, 4}}));
    sf_free(W);
    set_t s = set_new(5);
    set_insert(s, 0);
    set_family_t *D = sf_disjoint_from(F, s);
    EXPECT_EQ(sets_of(D), expect({{1, 2, 3}, {4}}));
    EXPECT_EQ(set_key(sf_set(D, 0)), 3); // headers travel with the copies
    sf_free(D);

    // Column 1: 1024 + 512; column 0: 1024 + 1024; column 4: 1024 (the one-element set adds
    // nothing).
    set_t r = set_fill(set_new(5), 5);
    EXPECT_EQ(abs_select_restricted(F, r), 0);
    // Without column 0, column 1 leads with 1536 against 1024 for column 4.
    set_remove(r, 0);
    EXPECT_EQ(abs_select_restricted(F, r), 1);
    set_clear(r, 5);
    set_insert(r, 4);
    EXPECT_EQ(abs_select_restricted(F, r), 4);
    set_free(r);
    set_free(s);

    // One-element sets add no weight, so no column can be chosen and the routine exits.
    // EXPECT_EXIT runs that in a child process, leaving this one to free the sets.
    set_family_t *Single = family(3, {{0}, {2}});
    set_t all = set_fill(set_new(3), 3);
    EXPECT_EXIT(abs_select_restricted(Single, all), testing::ExitedWithCode(1),
                "^calder: abs_select_restricted: should not have best_var == -1\n$");
    set_free(all);
    sf_free(Single);
    sf_free(F);
}

TEST(Unate, ComplementOfAUnateCover) {
    std::mt19937 rng(9);
    const int n = 5;
    layout(n);
    for (int trial = 0; trial < 200; trial++) {
        // A random unate cover: variable v appears only as literal phase[v].
        unsigned phase = rng() % 32;
        int cubes = (int)(rng() % 6);
        set_family_t *F = sf_new(cubes, cube_layout.n_bits);
        for (int k = 0; k < cubes; k++) {
            // Starting from the full cube means no variable is constrained; each removed part adds
            // one literal.
            set_t c = set_copy(sf_set(F, F->count++), cube_layout.full_cube);
            for (int v = 0; v < n; v++)
                if (rng() % 3 == 0)
                    set_remove(c, 2 * v + (int)(1 - (phase >> v & 1)));
        }
        cube_list_t T = cube_list_from_cover(F);
        cube_list_count_parts(T);
        ASSERT_EQ(cdata.vars_unate, cdata.n_active_vars);
        set_family_t *U = unate_cover_to_family(T);
        cube_list_free(T);
        ASSERT_EQ(U->sf_size, cdata.vars_unate);
        set_family_t *C = unate_complement_family(U);
        // Only the family is passed, so the link from columns back to literals rests on state left
        // by the earlier calls; recounting another cover in between would disturb it.
        set_family_t *R = unate_family_to_cover(C);
        sf_free(C);
        ASSERT_EQ(R->sf_size, cube_layout.n_bits);
        // Exactly one of the two covers must contain each of the 32 minterms, which rules out both
        // overlap and gaps. With zero cubes, R has to cover everything.
        for (unsigned m = 0; m < (1u << n); m++) {
            bool on = false, off = false;
            for (int k = 0; k < F->count; k++)
                on |= covers(sf_set(F, k), m);
            for (int k = 0; k < R->count; k++)
                off |= covers(sf_set(R, k), m);
            ASSERT_NE(on, off) << "trial " << trial << " minterm " << m;
        }
        sf_free(R);
        sf_free(F);
    }
    cube_teardown();
}

// The two cubes use variable 0 in opposite phases, so it is active without being unate and the
// conversion stops at its column assertion.
TEST(Unate, BinateCoverFailsTheColumnAssertion) {
    layout(2);
    set_family_t *F = sf_new(2, cube_layout.n_bits);
    set_t c = set_copy(sf_set(F, F->count++), cube_layout.full_cube);
    set_remove(c, 1); // x0 = 0
    c = set_copy(sf_set(F, F->count++), cube_layout.full_cube);
    set_remove(c, 0); // x0 = 1
    cube_list_t T = cube_list_from_cover(F);
    cube_list_count_parts(T);
    EXPECT_EXIT(unate_cover_to_family(T), testing::ExitedWithCode(1),
                "Failed assertion ncol <= cdata.vars_unate at line [0-9]+ of `unate'");
    cube_list_free(T);
    sf_free(F);
    cube_teardown();
}

TEST(Unate, MinimalCoverTraces) {
    set_family_t *T = family(3, {{0, 1}, {1, 2}});
    testing::internal::CaptureStdout();
    debug_word = 0x1800;
    set_family_t *R = unate_all_minimal_covers(T);
    // The flag is global, so it is cleared straight after the call to keep later tests quiet.
    debug_word = 0;
    std::string out = testing::internal::GetCapturedStdout();
    // The anchors make the pattern span the entire output. Times and set contents are matched
    // loosely, since timings vary and the order of the covers is not fixed.
    EXPECT_TRUE(testing::internal::RE::PartialMatch(
        out, "^# EXACT_MINCOV\\[1\\]:    2 =    2 x    1, time = [0-9]+\\.[0-9][0-9] sec\n"
             "# EXACT_MINCOV\\[0\\]:    2 =    2 x    2, time = [0-9.]+ sec\n"
             "MINCOV: family of all minimal coverings is\n"
             "A\\[0\\] = \\[[0-9,]+\\]\n"
             "A\\[1\\] = \\[[0-9,]+\\]\n$"))
        << out;
    sf_free(R);
    sf_free(T);
}
