// The reduced-offset machinery against its definition (a cube containing
// the key leaves F ∪ D exactly when it meets the offset), its cache, its
// bound on long runs, the products of offsets, the bounded unate complement
// and the thinned reduction.
#include "twolevel/calder.h"

#include "truth_table.h"

#include "foundation/contain.h"
#include "foundation/unate.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace {

using namespace tt;

bool meets_any(const util_word_t *d, const set_family_t *R) {
    for (int k = 0; k < R->count; k++)
        if (cube_distance_zero(d, sf_set(R, k)))
            return true;
    return false;
}

// "" when every cube d containing c is blocked by R exactly when it leaves
// F ∪ D; else the first cube that is not.
std::string offset_fault(const util_word_t *c, const set_family_t *R, const Function &f) {
    std::vector<int> open; // parts that c lacks
    for (int b = 0; b < cube_layout.n_bits; b++)
        if (!set_member(c, b))
            open.push_back(b);
    set_t d = set_new(cube_layout.n_bits);
    std::string fault;
    // Binary variables are raised whole, output parts one by one.
    std::vector<std::vector<int>> steps;
    for (int b : open) {
        if (b < 2 * f.S.n) {
            if (steps.empty() || steps.back() != std::vector<int>{b ^ 1, b})
                steps.push_back({b});
        } else {
            steps.push_back({b});
        }
    }
    for (long mask = 0; mask < (1L << steps.size()) && fault.empty(); mask++) {
        set_copy(d, c);
        for (size_t s = 0; s < steps.size(); s++)
            if ((mask >> s) & 1)
                for (int v = 0; v < f.S.n || cube_layout.n_vars > f.S.n; v++) {
                    int b = steps[s][0];
                    if (b < 2 * f.S.n) {
                        set_insert(d, b & ~1);
                        set_insert(d, b | 1);
                    } else {
                        set_insert(d, b);
                    }
                    break;
                }
        bool allowed = cube_allowed(d, f), blocked = meets_any(d, R);
        if (allowed == blocked)
            fault = std::string(allowed ? "blocks " : "lets through ") + cube_text(d);
    }
    set_free(d);
    return fault;
}

const Shape offset_shapes[] = {
    {4, 0, 5, 1, 30, 40},  {6, 0, 10, 2, 30, 25}, {8, 0, 25, 3, 30, 12},
    {8, 0, 12, 2, 55, 12}, {5, 2, 8, 2, 35, 20},  {6, 3, 14, 3, 35, 10},
};

} // namespace

TEST(ReducedOffsets, OffsetsBlockExactlyTheCubesThatLeaveOnAndDc) {
    SwitchGuard guard;
    for (int level = 1; level <= 3; level++)
        for (const Shape &sh : offset_shapes) {
            ScopedLayout layout(sh.sizes(), sh.n);
            for (int seed = 1; seed <= sh.seeds; seed++) {
                std::mt19937 rng(seed * 104729 + sh.n * 7 + sh.m);
                set_family_t *F = random_cover(rng, sh.on_cubes, sh.full_pct);
                set_family_t *D = random_cover(rng, sh.dc_cubes, sh.full_pct + 10);
                Function f = function_of(F, D, Space{sh.n, sh.m});
                ro_setup(F, D, level, 3, cube_layout.n_bits);
                // In order (runs reuse the current offset), then backwards
                // (the cache serves the earlier keys).
                for (int pass = 0; pass < 2; pass++)
                    for (int k = 0; k < F->count; k++) {
                        int i = pass == 0 ? k : F->count - 1 - k;
                        set_family_t *R = ro_reduced_offset(i, F, nullptr);
                        ASSERT_EQ(offset_fault(sf_set(F, i), R, f), "")
                            << "level " << level << " n=" << sh.n << " m=" << sh.m
                            << " seed=" << seed << " cube " << i;
                    }
                ro_cleanup();
                sf_free(F);
                sf_free(D);
            }
        }
}

// A run's offset past the bound gives way to that of a shorter run, down to
// the cube alone; the shorter offsets are as exact.
TEST(ReducedOffsets, LongRunsGiveWayPastTheBound) {
    SwitchGuard guard;
    ScopedLayout layout(binary_sizes(16), 16);
    set_family_t *F = disjoint_pairs(8), *D = sf_new(0, cube_layout.n_bits);
    Function f = function_of(F, D, Space{16, 0});
    struct Case {
        long limit;
        bool shortened;
        int size;
    } cases[] = {{0, false, 256}, {300, false, 256}, {255, true, 16}, {20, true, 16}, {3, true, 2}};
    for (const Case &c : cases) {
        cover_cube_limit = c.limit;
        ro_setup(F, D, 1, 3, cube_layout.n_bits);
        set_family_t *R = ro_reduced_offset(0, F, nullptr);
        EXPECT_EQ(ro_run_was_shortened(), c.shortened) << c.limit;
        EXPECT_EQ(R->count, c.size) << c.limit;
        EXPECT_EQ(offset_fault(sf_set(F, 0), R, f), "");
        for (int i = 1; i < F->count; i++)
            EXPECT_EQ(offset_fault(sf_set(F, i), ro_reduced_offset(i, F, nullptr), f), "");
        ro_cleanup();
    }
    sf_free(F);
    sf_free(D);
}

TEST(ReducedOffsets, SupercubesAndOverexpandedCubes) {
    SwitchGuard guard;
    ScopedLayout layout(binary_sizes(4), 4);
    set_family_t *F = cover({"11--", "--11"}), *D = sf_new(0, cube_layout.n_bits);
    ro_setup(F, D, 1, 3, cube_layout.n_bits);
    // The last cube alone is its own overexpanded cube: its complement.
    EXPECT_EQ(texts(ro_reduced_offset(1, F, nullptr)), "--0-|---0");
    // The run of both cubes spans the space: the full cube is its
    // overexpanded cube and no complement of it joins the offset.
    EXPECT_EQ(texts(ro_reduced_offset(0, F, nullptr)), "0-0-|-00-|0--0|-0-0");
    set_t oc = set_new(cube_layout.n_bits);
    ro_overexpanded_cube(sf_set(F, 1), oc, nullptr);
    EXPECT_STREQ(cube_text(oc), "--11");
    set_t key = cube_of("1-1-");
    ro_overexpanded_cube(key, oc, nullptr);
    EXPECT_STREQ(cube_text(oc), "----");
    // With a supercube: from its complement and the key, and it joins at the end.
    set_t super = cube_of("11-1");
    ro_overexpanded_cube(sf_set(F, 1), oc, super);
    EXPECT_STREQ(cube_text(oc), "---1");
    ro_cleanup();
    set_free(super);
    set_free(key);
    set_free(oc);
    sf_free(F);
    sf_free(D);
}

// Keys are minterms here: none contains another, so each call adds an
// entry; the least used entry goes first, the lowest index among equals.
TEST(ReducedOffsets, CacheFillsAndEvictsTheLeastUsed) {
    SwitchGuard guard;
    ScopedLayout layout(binary_sizes(4), 4);
    set_family_t *F = cover({"11--", "--11", "1--1"}), *D = sf_new(0, cube_layout.n_bits);
    ro_setup(F, D, 1, 3, cube_layout.n_bits);
    const char *minterms[] = {"1100", "1101", "1110", "1111", "0011",
                              "1011", "0111", "1001", "0000", "0101"};
    std::vector<set_family_t *> keys;
    for (const char *m : minterms)
        keys.push_back(cover({m}));
    auto offset_of = [&](int k) { return ro_reduced_offset(0, keys[k], nullptr); };
    auto key_texts = [] {
        int used, capacity;
        long limit;
        const ro_cache_entry_t *e = ro_cache_entries(&used, &capacity, &limit);
        std::string s;
        for (int k = 0; k < used; k++)
            s += (k ? "|" : "") + std::string(cube_text(e[k].key)) + ":" +
                 std::to_string(e[k].use_count);
        return s;
    };
    for (int k = 0; k < 6; k++)
        offset_of(k);
    EXPECT_EQ(key_texts(), "1100:1|1101:1|1110:1|1111:1|0011:1|1011:1");
    // Hits through the scan count; a hit on the current key does not.
    set_family_t *again = offset_of(2);
    EXPECT_EQ(offset_of(2), again);
    offset_of(0);
    EXPECT_EQ(key_texts(), "1100:2|1101:1|1110:2|1111:1|0011:1|1011:1");
    offset_of(6);
    EXPECT_EQ(key_texts(), "1100:2|0111:1|1110:2|1111:1|0011:1|1011:1");
    offset_of(7);
    EXPECT_EQ(key_texts(), "1100:2|1001:1|1110:2|1111:1|0011:1|1011:1");
    offset_of(3);
    offset_of(8);
    EXPECT_EQ(key_texts(), "1100:2|0000:1|1110:2|1111:2|0011:1|1011:1");
    offset_of(9);
    for (int k = 0; k < 10; k++) {
        set_family_t *R = offset_of(k);
        Function f = function_of(F, D, Space{4, 0});
        EXPECT_EQ(offset_fault(sf_set(keys[k], 0), R, f), "") << minterms[k];
    }
    ro_cleanup();
    for (set_family_t *K : keys)
        sf_free(K);
    sf_free(F);
    sf_free(D);
}

// With 250,001 cubes in F no offset of two cubes or more is stored: each one
// lives until the next call.
TEST(ReducedOffsets, OffsetsPastTheSizeLimitStayOutOfTheCache) {
    SwitchGuard guard;
    ScopedLayout layout(binary_sizes(4), 4);
    set_family_t *F = sf_new(250001, cube_layout.n_bits), *D = sf_new(0, cube_layout.n_bits);
    set_t c = cube_of("11--");
    for (int k = 0; k < 250001; k++)
        F = sf_add_set(F, c);
    set_free(c);
    ro_setup(F, D, 1, 3, cube_layout.n_bits);
    int used, capacity;
    long limit;
    ro_cache_entries(&used, &capacity, &limit);
    EXPECT_EQ(capacity, 500002);
    EXPECT_EQ(limit, 1);
    for (const char *m : {"1100", "1101", "1111"}) {
        set_family_t *K = cover({m});
        EXPECT_EQ(texts(ro_reduced_offset(0, K, nullptr)), "0---|-0--");
        ro_cache_entries(&used, &capacity, &limit);
        EXPECT_EQ(used, 0);
        sf_free(K);
    }
    ro_cleanup();
    sf_free(F);
    sf_free(D);
}

TEST(ReducedOffsets, ProductsOfOffsets) {
    ScopedLayout layout(binary_sizes(3), 3);
    set_family_t *A = cover({"1--", "-1-", "11-"}), *B = cover({"--1", "0--"});
    A->n_active = 2;
    B->n_active = 2;
    set_family_t *R = multiply2_sf(A, B);
    // 11- is contained in 1--: two by two, with the pairs that do not meet.
    EXPECT_EQ(texts(R), "?--|1-1|01-|-11");
    EXPECT_EQ(R->n_active, 4);
    sf_free(R);
    set_family_t *E = sf_new(0, cube_layout.n_bits);
    R = multiply2_sf(E, cover({"1--"}));
    EXPECT_EQ(R->count, 0);
    sf_free(R);
    R = multiply2_sf(cover({"1--"}), sf_new(0, cube_layout.n_bits));
    EXPECT_EQ(R->count, 0);
    sf_free(R);
}

TEST(ReducedOffsetsDeathTest, OneComputationAtATime) {
    ScopedLayout layout(binary_sizes(2), 2);
    EXPECT_DEATH(
        {
            set_family_t *F = cover({"11"});
            ro_setup(F, F, 1, 3, cube_layout.n_bits);
            ro_setup(F, F, 1, 3, cube_layout.n_bits);
        },
        "Failed assertion !ro.live");
}

TEST(ReducedOffsetsDeathTest, ProductsRefuseWhatCannotBeHeld) {
    ScopedLayout layout(binary_sizes(16), 16);
    set_family_t *narrow = sf_new(1, 8);
    narrow->count = 1;
    set_clear(sf_set(narrow, 0), 8);
    EXPECT_DEATH(multiply2_sf(cover({"1---------------"}), narrow),
                 "calder: multiply2_sf: sf_size mismatch");
    sf_free(narrow);
    // 50,000 minterms each: 2.5e9 products do not fit a cover.
    auto minterms = [](int first) {
        set_family_t *F = sf_new(50000, cube_layout.n_bits);
        set_t c = set_new(cube_layout.n_bits);
        for (int x = first; x < first + 50000; x++) {
            set_clear(c, cube_layout.n_bits);
            for (int i = 0; i < 16; i++)
                set_insert(c, 2 * i + ((x >> i) & 1));
            F = sf_add_set(F, c);
        }
        set_free(c);
        return F;
    };
    EXPECT_DEATH(multiply2_sf(minterms(0), minterms(1)),
                 "calder: multiply2_sf: the product has too many cubes");
}

// ---- bounded unate complement ----

namespace {

// Minimal transversals of at most limit elements, by enumeration.
std::set<std::vector<int>> transversals(const std::vector<std::vector<int>> &sets, int columns,
                                        int limit) {
    auto meets_all = [&](unsigned s) {
        for (const auto &row : sets) {
            bool hit = false;
            for (int c : row)
                hit = hit || ((s >> c) & 1);
            if (!hit)
                return false;
        }
        return true;
    };
    std::set<std::vector<int>> out;
    for (unsigned s = 0; s < (1u << columns); s++) {
        if (std::popcount(s) > limit || !meets_all(s))
            continue;
        bool minimal = true;
        for (int c = 0; c < columns && minimal; c++)
            if (((s >> c) & 1) && meets_all(s & ~(1u << c)))
                minimal = false;
        if (!minimal)
            continue;
        std::vector<int> t;
        for (int c = 0; c < columns; c++)
            if ((s >> c) & 1)
                t.push_back(c);
        out.insert(t);
    }
    return out;
}

std::set<std::vector<int>> family_sets(const set_family_t *F) {
    std::set<std::vector<int>> out;
    for (int k = 0; k < F->count; k++) {
        std::vector<int> t;
        for (int c = 0; c < F->sf_size; c++)
            if (set_member(sf_set(F, k), c))
                t.push_back(c);
        out.insert(t);
    }
    return out;
}

} // namespace

TEST(BoundedUnateComplement, MinimalTransversalsWithinTheLimit) {
    std::mt19937 rng(5);
    for (int trial = 0; trial < 150; trial++) {
        int columns = 2 + (int)(rng() % 9), rows = (int)(rng() % 8);
        std::vector<std::vector<int>> sets(rows);
        set_family_t *F = sf_new(rows, columns);
        for (auto &row : sets) {
            set_t s = set_new(columns);
            for (int c = 0; c < columns; c++)
                if (rng() % 3 == 0) {
                    row.push_back(c);
                    set_insert(s, c);
                }
            F = sf_add_set(F, s);
            set_free(s);
        }
        for (int limit = -1; limit <= columns; limit++) {
            set_family_t *R = bounded_unate_complement(sf_dup(F), limit);
            EXPECT_EQ(family_sets(R), transversals(sets, columns, limit))
                << "trial " << trial << " limit " << limit;
            sf_free(R);
        }
        // Without a binding limit it is the unate complement.
        set_family_t *R1 = bounded_unate_complement(sf_dup(F), columns);
        set_family_t *R2 = unate_complement_family(sf_dup(F));
        EXPECT_EQ(family_sets(R1), family_sets(R2));
        sf_free(R1);
        sf_free(R2);
        sf_free(F);
    }
}

TEST(BoundedUnateComplement, CubeLists) {
    ScopedLayout layout(binary_sizes(4), 4);
    struct Case {
        std::initializer_list<const char *> cubes;
        int limit;
        const char *result;
    } cases[] = {
        {{}, 0, "----"},           {{}, -1, ""},
        {{"11--", "----"}, 4, ""}, {{"11--"}, 1, "0---|-0--"},
        {{"11--"}, 0, ""},         {{"11--", "--11"}, 2, "0-0-|-00-|0--0|-0-0"},
        {{"11--", "--11"}, 1, ""}, {{"1---", "-11-"}, 2, "00--|0-0-"},
        {{"1---", "-11-"}, 1, ""},
    };
    for (const Case &c : cases) {
        set_family_t *F = cover(c.cubes);
        set_t *T = cube_list_from_cover(F);
        set_family_t *R = bounded_unate_list_complement(T, c.limit);
        EXPECT_EQ(texts(R), c.result) << c.limit;
        sf_free(R);
        cube_list_free(T);
        sf_free(F);
    }
}

TEST(BoundedUnateComplementDeathTest, ColumnChoiceWithoutAWeight) {
    set_family_t *F = sf_new(1, 4);
    set_t s = set_new(4);
    set_insert(s, 1);
    F = sf_add_set(F, s);
    set_clear(s, 4);
    EXPECT_DEATH(ncp_abs_select_restricted(F, s),
                 "calder: ncp_abs_select_restricted: should not have best_var == -1");
    set_free(s);
    sf_free(F);
}

// ---- the thinned reduction ----

TEST(ThinnedReduction, ListThinning) {
    ScopedLayout layout(binary_sizes(4), 4);
    struct Case {
        std::initializer_list<const char *> cubes;
        const char *kept;
    } cases[] = {
        // Common values x0 = 1, x2 = 0, x3 = 1: s is 0-10; the cubes two or
        // more apart from it go.
        {{"11--", "1-0-", "10-1"}, "11--"},
        // Common values x0 = 1, x1 = 1: 11-- is two apart from 00--.
        {{"11--", "1-0-", "1-1-"}, "1-0-|1-1-"},
        // One common value only: nothing goes.
        {{"1-0-", "1-1-", "1---"}, "1-0-|1-1-|1---"},
        {{"1100"}, "1100"},
    };
    for (const Case &c : cases) {
        set_family_t *F = cover(c.cubes);
        set_t *T = cube_list_from_cover(F);
        sccc_list_thin(T);
        std::string kept;
        for (set_t *p = T + 2; *p != nullptr; p++)
            kept += (p != T + 2 ? "|" : "") + std::string(cube_text(*p));
        EXPECT_EQ(kept, c.kept);
        cube_list_free(T);
        sf_free(F);
    }
}

// Thinning drops cubes, so the smallest cube containing the complement can
// only grow. The cubes share positive literals of x0 to x2 (each cube has
// the literal or leaves the variable free), which is what thinning acts on;
// the traces show that it did.
TEST(ThinnedReduction, GivesNoSmallerCubeThanThePlainReduction) {
    SwitchGuard guard;
    for (int n : {8, 10, 12}) {
        ScopedLayout layout(binary_sizes(n), n);
        set_family_t *none = sf_new(0, cube_layout.n_bits);
        ro_setup(none, none, 1, 3, cube_layout.n_bits);
        sf_free(none);
        std::mt19937 rng(n);
        int acted = 0;
        for (int size : {60, 120, 240}) {
            for (int trial = 0; trial < 4; trial++) {
                set_family_t *F = random_cover(rng, size, 35);
                for (int k = 0; k < F->count; k++)
                    for (int v = 0; v < 3; v++) {
                        set_insert(sf_set(F, k), 2 * v + 1);
                        if (rng() % 2)
                            set_remove(sf_set(F, k), 2 * v);
                        else
                            set_insert(sf_set(F, k), 2 * v);
                    }
                set_t plain, thin;
                debug_word = 0x80;
                std::string plain_trace = captured([&] { plain = sccc(cube_list_from_cover(F)); });
                std::string thin_trace =
                    captured([&] { thin = nc_sccc(cube_list_from_cover(F), 1); });
                debug_word = 0;
                acted += plain_trace != thin_trace;
                EXPECT_TRUE(setp_subset(plain, thin))
                    << cube_text(plain) << " " << cube_text2(thin);
                set_t fast = sccc(cube_list_from_cover(F)),
                      fast_thin = nc_sccc(cube_list_from_cover(F), 1);
                EXPECT_TRUE(setp_equal(fast, plain));
                EXPECT_TRUE(setp_equal(fast_thin, thin));
                for (set_t c : {plain, thin, fast, fast_thin})
                    set_free(c);
                sf_free(F);
            }
        }
        EXPECT_GT(acted, 0) << n;
        ro_cleanup();
    }
}

TEST(ThinnedReduction, ShortListsTraceAsThePlainReduction) {
    SwitchGuard guard;
    ScopedLayout layout(binary_sizes(5), 5);
    set_family_t *F = cover({"11---", "1-0--", "0-11-", "--0-1", "0---0", "-1-11"});
    ro_setup(F, F, 1, 3, cube_layout.n_bits);
    debug_word = 0x80;
    std::string plain, thin;
    plain = captured([&] { set_free(sccc(cube_list_from_cover(F))); });
    thin = captured([&] { set_free(nc_sccc(cube_list_from_cover(F), 1)); });
    EXPECT_NE(plain.find("SCCC[1]: ord(T)=6"), std::string::npos) << plain;
    EXPECT_EQ(thin, plain);
    debug_word = 0;
    ro_cleanup();
    sf_free(F);
}
