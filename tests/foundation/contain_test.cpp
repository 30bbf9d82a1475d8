/*
 * Checks the family operations that drop contained, containing or duplicate sets, join two maximal
 * families, or merge cubes that differ in one variable. Inputs are written as strings of '0' and
 * '1', turned into families by rows and read back by bits_of, so expected results show both
 * content and order. Larger random inputs are compared with extremes, a brute-force search, or
 * with the separate list passes. The operations take over the families they are given, so a test
 * frees just the final result; only the merge test needs the global cube layout.
 */
#include "foundation/contain.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace {

// A family from rows of '0'/'1' characters.
set_family_t *rows(int size, const std::vector<std::string> &bits) {
    // The family gets room for exactly these sets. Raising count while taking the index claims the
    // next place, and the set is cleared before the '1' positions are inserted.
    set_family_t *F = sf_new((int)bits.size(), size);
    for (const std::string &b : bits) {
        set_t s = set_clear(sf_set(F, F->count++), size);
        for (int k = 0; k < (int)b.size(); k++)
            if (b[k] == '1')
                set_insert(s, k);
    }
    return F;
}

// Sets come out in stored order, so comparing this list with an expected one also checks the
// sorting.
std::vector<std::string> bits_of(const set_family_t *F) {
    std::vector<std::string> out;
    for (int k = 0; k < F->count; k++)
        out.push_back(set_to_bits(sf_set(F, k), F->sf_size));
    return out;
}

// Distinct maximal (or minimal) sets of a collection, brute force.
std::set<std::string> extremes(const std::vector<std::string> &sets, bool maximal) {
    // Tells whether every element of a is also in b, for strings of equal length. Equal strings
    // pass too, which is why the caller compares a != b first; otherwise a set would be ruled out
    // by its own copy.
    auto inside = [](const std::string &a, const std::string &b) {
        for (size_t i = 0; i < a.size(); i++)
            if (a[i] == '1' && b[i] != '1')
                return false;
        return true;
    };
    std::set<std::string> out;
    for (const std::string &a : sets) {
        bool keep = true;
        for (const std::string &b : sets)
            if (a != b && (maximal ? inside(a, b) : inside(b, a)))
                keep = false;
        if (keep)
            out.insert(a);
    }
    return out;
}

// The number of elements, by which the results are ordered: falling for maximal sets, rising for
// minimal ones.
int ones(const std::string &s) {
    return (int)std::count(s.begin(), s.end(), '1');
}

void layout(int binary) {
    // cube_layout keeps a bare pointer to the sizes, so the arrays must outlive this call. Growing
    // the outer vector moves the inner ones without moving their data, and earlier pointers stay
    // valid.
    static std::vector<std::vector<int>> store;
    store.emplace_back(binary, 0);
    cube_layout.n_vars = binary;
    cube_layout.n_binary_vars = binary;
    cube_layout.var_size = store.back().data();
    cube_layout_init();
}

using V = std::vector<std::string>;

} // namespace

// Expected rows are in output order. Among sets of equal size, the falling sort puts 001 before
// 010 before 100, while the rising one used for removing containing sets gives 100 before 010.
TEST(Contain, FamilyCleanupsTable) {
    struct Case {
        const char *name;
        set_family_t *(*op)(set_family_t *);
        V in, out;
    } cases[] = {
        {"contained", sf_remove_contained, {"110", "100", "110", "010"}, {"110"}},
        {"containing", sf_remove_containing, {"110", "100", "110", "010"}, {"100", "010"}},
        {"duplicates", sf_remove_duplicates, {"100", "111", "100", "011"}, {"111", "011", "100"}},
        {"equal counts untouched",
         sf_remove_contained,
         {"100", "010", "001"},
         {"001", "010", "100"}},
        {"sort descend",
         sf_sort_descend,
         {"100", "001", "111", "010"},
         {"111", "001", "010", "100"}},
        {"empty set contained", sf_remove_contained, {"000", "010"}, {"010"}},
        {"empty family", sf_remove_contained, {}, {}},
        {"empty family containing", sf_remove_containing, {}, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        set_family_t *R = c.op(rows(3, c.in));
        EXPECT_EQ(bits_of(R), c.out);
        EXPECT_EQ(R->sf_size, 3);
        sf_free(R);
    }
}

// The element count shares the set's header with the flags and the word count, so storing it must
// disturb neither. A set of 1000 elements takes 32 words of 32 bits, and that number must still be
// readable afterwards.
TEST(Contain, SortingStoresCountsInTheHeader) {
    set_family_t *F = rows(1000, {std::string(1000, '1'), std::string(300, '1')});
    set_put_flag(sf_set(F, 0), CUBE_PRIME);
    set_family_t *R = sf_remove_duplicates(F);
    ASSERT_EQ(R->count, 2);
    EXPECT_EQ(set_key(sf_set(R, 0)), 1000); // counts past 255 keep their value
    EXPECT_EQ(set_key(sf_set(R, 1)), 300);
    EXPECT_TRUE(set_test_flag(sf_set(R, 0), CUBE_PRIME));
    EXPECT_EQ(set_word_count(sf_set(R, 0)), 32);
    sf_free(R);
}

TEST(Contain, DuplicatesKeepTheLastCopyInSortedOrder) {
    set_family_t *F = rows(4, {"1100", "0011", "1100"});
    // The two equal sets get different flags so that the survivor can be told apart. The result
    // has the flag of the copy at index 2, in second place because 0011 sorts before 1100.
    set_put_flag(sf_set(F, 0), CUBE_COVERED);
    set_put_flag(sf_set(F, 2), CUBE_REDUNDANT);
    set_family_t *R = sf_remove_contained(F);
    ASSERT_EQ(bits_of(R), (V{"0011", "1100"}));
    EXPECT_TRUE(set_test_flag(sf_set(R, 1), CUBE_REDUNDANT));
    sf_free(R);
}

TEST(Contain, LabelsFollowTheirSets) {
    set_family_t *F = rows(3, {"100", "111", "010", "011"});
    int labels[] = {10, 11, 12, 13};
    set_family_t *R = sf_remove_contained_labels(F, labels);
    EXPECT_EQ(bits_of(R), (V{"111"}));
    // Labels are rearranged in place: the one remaining set came from index 1, so its label 11
    // moves to the front.
    EXPECT_EQ(labels[0], 11);
    sf_free(R);

    F = rows(3, {"100", "001", "010", "100"});
    int more[] = {0, 1, 2, 3};
    R = sf_remove_contained_labels(F, more);
    EXPECT_EQ(bits_of(R), (V{"001", "010", "100"}));
    // Of the two copies of 100 the later one stays, with label 3. Entries beyond the number of
    // sets in the result are not looked at.
    EXPECT_EQ(std::vector<int>(more, more + 3), (std::vector<int>{1, 2, 3}));
    sf_free(R);
}

TEST(Contain, UnionMaximalTable) {
    struct Case {
        int size;
        V a, b, out;
    } cases[] = {
        {3, {"110"}, {"100", "001"}, {"110", "001"}},
        {3, {"110", "001"}, {"110", "011"}, {"011", "110"}},
        {3, {}, {"010"}, {"010"}},
        {3, {}, {}, {}},
        {4, {"1100", "0011"}, {"1100", "0011"}, {"0011", "1100"}},
    };
    for (const Case &c : cases) {
        // Both inputs are first reduced to maximal sets in sorted order, the form in which the
        // union receives them here. In the second case 110 occurs in both and is kept once, while
        // 001 disappears inside 011.
        set_family_t *A = sf_remove_contained(rows(c.size, c.a));
        set_family_t *B = sf_remove_contained(rows(c.size, c.b));
        set_family_t *R = sf_union_maximal(A, B);
        EXPECT_EQ(bits_of(R), c.out);
        sf_free(R);
    }
}

TEST(Contain, AgreeWithBruteForceOnRandomFamilies) {
    std::mt19937 rng(11);
    for (int trial = 0; trial < 300; trial++) {
        int size = 1 + (int)(rng() % 40), n = (int)(rng() % 30);
        auto random_sets = [&](int count) {
            V sets;
            for (int k = 0; k < count; k++) {
                std::string s(size, '0');
                for (char &ch : s)
                    ch = rng() % 3 == 0 ? '1' : '0';
                sets.push_back(s);
            }
            return sets;
        };
        V a = random_sets(n), b = random_sets((int)(rng() % 30));

        set_family_t *R = sf_remove_contained(rows(size, a));
        V got = bits_of(R);
        std::set<std::string> expect = extremes(a, true);
        // Three checks work together: std::set compares content but hides duplicates, the size
        // comparison exposes them, and the loop verifies that element counts never rise.
        ASSERT_EQ(std::set<std::string>(got.begin(), got.end()), expect);
        ASSERT_EQ(got.size(), expect.size());
        for (size_t k = 1; k < got.size(); k++)
            ASSERT_GE(ones(got[k - 1]), ones(got[k]));

        set_family_t *S = sf_remove_containing(rows(size, a));
        V min = bits_of(S);
        ASSERT_EQ(std::set<std::string>(min.begin(), min.end()), extremes(a, false));
        ASSERT_EQ(min.size(), extremes(a, false).size());
        sf_free(S);

        set_family_t *B = sf_remove_contained(rows(size, b));
        // R is handed over here and must not be used or freed afterwards; its content was copied
        // to got earlier. The maximal sets of the two reduced families are also those of all
        // original sets together, so the brute-force search can run on the plain concatenation.
        set_family_t *U = sf_union_maximal(R, B);
        V all = a;
        all.insert(all.end(), b.begin(), b.end());
        V u = bits_of(U);
        ASSERT_EQ(std::set<std::string>(u.begin(), u.end()), extremes(all, true));
        ASSERT_EQ(u.size(), extremes(all, true).size());
        for (size_t k = 1; k < u.size(); k++)
            ASSERT_GE(ones(u[k - 1]), ones(u[k]));
        sf_free(U);
    }
}

// Families of a few sets take a path of their own; it must give what the
// list passes give, word for word (headers and their counts included), the
// order of equal sets and the room of the result as well.
TEST(Contain, SmallFamiliesMatchTheListPasses) {
    std::mt19937 rng(5);
    for (int trial = 0; trial < 3000; trial++) {
        // Up to 10 elements and 18 sets make containment frequent. Every tenth trial allows up to
        // 80 elements, so that sets of several words are met as well; a count of 0 covers the
        // empty family.
        int size = 1 + (int)(rng() % (trial % 10 == 0 ? 80 : 10));
        int count = (int)(rng() % 19);
        V sets;
        for (int k = 0; k < count; k++) {
            // Repeats and near neighbours, so that equal keys and equal sets meet.
            if (k > 0 && rng() % 4 == 0) {
                sets.push_back(sets[rng() % sets.size()]);
                continue;
            }
            std::string s(size, '0');
            for (char &ch : s)
                ch = rng() % 2 == 0 ? '1' : '0';
            sets.push_back(s);
        }
        set_family_t *F = rows(size, sets), *G = rows(size, sets);
        for (int k = 0; k < F->count; k++) {
            // Flags in the headers travel with their sets.
            util_word_t flag = (util_word_t)(rng() % 4) << 10;
            // The same flag goes into both families, because the final comparison includes the
            // header words and would fail on different flags.
            set_put_flag(sf_set(F, k), flag);
            set_put_flag(sf_set(G, k), flag);
        }
        set_family_t *R = sf_remove_contained(F);
        // Repeats the work in separate steps: sort, drop equal neighbours, then drop contained
        // sets. The sort and the second step share one comparison, so equal sets lie side by side.
        // Only the last step's return value is needed as the length.
        set_t *list = sf_sorted_list(G, cube_cmp_desc_count);
        cube_list_uniq(list, cube_cmp_desc_count);
        int n = cube_list_remove_contained(list);
        set_family_t *E = sf_from_list(list, n, G->sf_size);
        sf_free(G);
        ASSERT_EQ(R->count, E->count) << trial;
        ASSERT_EQ(R->capacity, E->capacity);
        ASSERT_EQ(R->sf_size, E->sf_size);
        ASSERT_EQ(R->words_per_set, E->words_per_set);
        // The comparison covers the words of the sets in use, headers included, and leaves out any
        // spare room behind them.
        std::vector<util_word_t> r(R->words, R->words + (long)R->count * R->words_per_set),
            e(E->words, E->words + (long)E->count * E->words_per_set);
        ASSERT_EQ(r, e) << trial;
        sf_free(R);
        sf_free(E);
    }
}

// Lists of 512 sets and more go through an index of the kept sets; it must
// keep exactly the sets the plain pass keeps, in the same order.
TEST(Contain, LongFamiliesAgreeWithBruteForce) {
    std::mt19937 rng(23);
    struct Shape {
        int size, count, one_in; // a bit is set with probability 1 / one_in
    } shapes[] = {{12, 600, 2}, {40, 900, 3}, {64, 700, 8}, {200, 600, 2}, {48, 1500, 4}};
    for (const Shape &sh : shapes) {
        V sets;
        // Every 97th set is replaced: an even k gives a single '1' and an odd k a single '0'. For
        // size 12, k = 97 leaves out element 1 and fills the rest.
        for (int k = 0; k < sh.count; k++) {
            std::string s(sh.size, '0');
            for (char &ch : s)
                ch = rng() % sh.one_in == 0 ? '1' : '0';
            // Some nearly empty and nearly full sets: fewer than two key bits.
            if (k % 97 == 0)
                s.assign(sh.size, k % 2 ? '1' : '0'), s[k % sh.size] = k % 2 ? '0' : '1';
            sets.push_back(s);
        }
        for (bool maximal : {true, false}) {
            // The family is built anew for each direction, since the operation uses up the one it
            // gets.
            set_family_t *R = maximal ? sf_remove_contained(rows(sh.size, sets))
                                      : sf_remove_containing(rows(sh.size, sets));
            V got = bits_of(R);
            std::set<std::string> expect = extremes(sets, maximal);
            EXPECT_EQ(std::set<std::string>(got.begin(), got.end()), expect) << sh.size;
            EXPECT_EQ(got.size(), expect.size());
            for (size_t k = 1; k < got.size(); k++)
                EXPECT_TRUE(maximal ? ones(got[k - 1]) >= ones(got[k])
                                    : ones(got[k - 1]) <= ones(got[k]));
            sf_free(R);
        }
    }
}

TEST(Contain, MergeDistanceOne) {
    layout(3);
    // Cubes as part pairs per variable: x0 = 0, x1 = 1 and x0 = 0, x1 = 0 merge in x1.
    set_family_t *F = rows(6, {"100111", "101011", "011011"});
    // Variable 1 owns parts 2 and 3. The first two cubes agree everywhere else, so 01 and 10 join
    // to 11 and give 101111; the third differs in variable 0 and stays as it was.
    set_family_t *R = sf_merge_distance1_var(F, 1);
    EXPECT_EQ(bits_of(R), (V{"011011", "101111"}));
    sf_free(R);

    F = rows(6, {"101011", "011011", "111010"});
    set_t mask = set_new(6);
    set_insert(mask, 0);
    set_insert(mask, 1);
    // The mask names the parts of variable 0, so 101011 and 011011 join to 111011. The cube 111010
    // differs outside the mask and stays, even though it now lies inside the merged one: merging
    // does not remove contained cubes.
    R = sf_merge_distance1_mask(F, mask);
    EXPECT_EQ(bits_of(R), (V{"111011", "111010"}));
    set_free(mask);
    sf_free(R);

    R = sf_merge_distance1_var(sf_new(0, 6), 0);
    EXPECT_EQ(R->count, 0);
    sf_free(R);
    // The layout is global, so it is torn down once the merges that depend on it are done.
    cube_teardown();
}
