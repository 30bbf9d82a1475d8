/*
 * Pins down the behaviour of the generic array package: how capacity grows, which slots read as
 * zero, what copying, joining, sorting and removal of duplicates leave behind, and which messages
 * misuse prints. Elements go in and out by value through macros that take the type, which must
 * match the size given to array_alloc. Tests on int arrays compare whole contents, while structs
 * with a tag or a place show which of several equal elements was kept or moved. Misuse ends the
 * program, so those cases run in child processes.
 */
#include "foundation/array.h"

#include "foundation/util.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace {

std::vector<int> contents(array_t *a) {
    std::vector<int> v;
    for (int i = 0; i < array_n(a); i++)
        v.push_back(array_fetch(int, a, i));
    return v;
}

int compare_ints(const void *a, const void *b) {
    // Subtraction gives the right sign only while the difference fits an int, as it does for the
    // small values sorted here.
    return *(const int *)a - *(const int *)b;
}

TEST(Array, AllocGivesAtLeastThreeSlots) {
    // Each pair is the size asked for and the capacity expected, the larger of that size and 3.
    const int cases[][2] = {{0, 3}, {1, 3}, {3, 3}, {4, 4}, {10, 10}};
    for (auto &c : cases) {
        array_t *a = array_alloc(sizeof(int), c[0]);
        EXPECT_EQ(a->capacity, c[1]) << "initial " << c[0];
        EXPECT_EQ(array_n(a), 0);
        // At rest the index is minus the element size. A value of 0 or more stands for an
        // insertion under way, which the misuse cases at the end make use of.
        EXPECT_EQ(a->insert_index, -(int)sizeof(int));
        array_free(a);
    }
}

TEST(Array, GrowthDoublesOrJumpsToTheIndex) {
    // One insertion and the state expected after it; the steps act on the same array, so their
    // order matters.
    struct Step {
        int index;    // -1: insert_last
        int capacity; // after the insertion
        int num;
    };
    // Growth takes the larger of twice the capacity and the index plus one. The fourth append
    // turns 3 into 6, and index 6 turns 6 into 12. Index 40 lies beyond 24, so the capacity
    // becomes 41, and the next append doubles that to 82. Index 5 still fits six slots and only
    // raises the count.
    const std::vector<Step> steps = {{-1, 3, 1}, {-1, 3, 2}, {-1, 3, 3},   {-1, 6, 4},
                                     {5, 6, 6},  {6, 12, 7}, {40, 41, 41}, {-1, 82, 42}};
    array_t *a = array_alloc(sizeof(int), 0);
    for (const Step &s : steps) {
        if (s.index < 0)
            array_insert_last(int, a, 7);
        else
            array_insert(int, a, s.index, 7);
        EXPECT_EQ(a->capacity, s.capacity) << "index " << s.index;
        EXPECT_EQ(array_n(a), s.num);
    }
    array_free(a);
}

TEST(Array, SlotsSkippedByAnInsertionReadZero) {
    array_t *a = array_alloc(sizeof(long), 0);
    // Inserting at index 5 into an empty array makes the count 6, so slots 0 to 4 become readable
    // without ever being written.
    array_insert(long, a, 5, 99L);
    EXPECT_EQ(array_n(a), 6);
    for (int i = 0; i < 5; i++)
        EXPECT_EQ(array_fetch(long, a, i), 0L);
    EXPECT_EQ(array_fetch(long, a, 5), 99L);
    // Past the old capacity as well.
    array_insert(long, a, 30, 1L);
    for (int i = 6; i < 30; i++)
        EXPECT_EQ(array_fetch(long, a, i), 0L);
    array_free(a);
}

TEST(Array, HoldsStructsAndPointers) {
    struct Pair {
        int a;
        double b;
    };
    array_t *a = array_alloc(sizeof(Pair), 2);
    // The parentheses keep the comma inside the braces from splitting the macro's arguments.
    for (int i = 0; i < 10; i++)
        array_insert_last(Pair, a, (Pair{i, i * 0.5}));
    EXPECT_EQ(array_fetch(Pair, a, 7).a, 7);
    EXPECT_EQ(array_fetch(Pair, a, 7).b, 3.5);
    array_free(a);

    const char *words[] = {"x", "y"};
    array_t *p = array_alloc(sizeof(const char *), 0);
    for (const char *w : words)
        array_insert_last(const char *, p, w);
    EXPECT_STREQ(array_fetch(const char *, p, 1), "y");
    array_free(p);
    // Freeing null is allowed and does nothing.
    array_free(nullptr);
}

TEST(Array, DupHasCapacityOfItsCount) {
    array_t *empty = array_alloc(sizeof(int), 8);
    array_t *d = array_dup(empty);
    // The copy is sized by the count 0, not by the source's capacity of 8 nor by the minimum of 3.
    // The next insertion must therefore grow from 0, where doubling alone would give no room.
    EXPECT_EQ(d->capacity, 0);
    array_insert_last(int, d, 4);
    EXPECT_EQ(d->capacity, 1);
    EXPECT_EQ(contents(d), std::vector<int>{4});
    array_free(d);
    array_free(empty);

    array_t *a = array_alloc(sizeof(int), 0);
    for (int i = 0; i < 5; i++)
        array_insert_last(int, a, i *i);
    d = array_dup(a);
    EXPECT_EQ(d->capacity, 5);
    EXPECT_EQ(contents(d), contents(a));
    array_free(d);
    array_free(a);
}

TEST(Array, AppendJoinAndCopyData) {
    array_t *a = array_alloc(sizeof(int), 0);
    array_t *b = array_alloc(sizeof(int), 0);
    for (int i = 0; i < 3; i++)
        array_insert_last(int, a, i);
    for (int i = 10; i < 14; i++)
        array_insert_last(int, b, i);

    // The join is a new array of exactly 3 + 4 slots, and a and b stay as they were, as the append
    // below relies on.
    array_t *j = array_join(a, b);
    EXPECT_EQ(contents(j), (std::vector<int>{0, 1, 2, 10, 11, 12, 13}));
    EXPECT_EQ(j->capacity, 7);

    // Append changes its first argument and returns that same array, so there is no second one to
    // free.
    EXPECT_EQ(array_append(a, b), a);
    EXPECT_EQ(contents(a), (std::vector<int>{0, 1, 2, 10, 11, 12, 13}));
    EXPECT_EQ(a->capacity, 7); // max(2 x 3, 7)

    // Appending an array to itself doubles it.
    array_append(b, b);
    // Growing b may move the storage that is also the source, so the second half shows whether the
    // elements were read from a valid place.
    EXPECT_EQ(contents(b), (std::vector<int>{10, 11, 12, 13, 10, 11, 12, 13}));

    // The copy is a separate block that the caller must release.
    int *data = (int *)array_copy_data(j);
    EXPECT_EQ(std::vector<int>(data, data + 7), contents(j));
    FREE(data);
    array_free(a);
    array_free(b);
    array_free(j);
}

// Comparison looks at the key alone, so the tag tells which of several equal elements is meant.
struct Tagged {
    int key;
    char tag;
};
// A global, because the free callback receives nothing but the element; a test clears it before
// use.
std::string freed;
int compare_keys(const void *a, const void *b) {
    return ((const Tagged *)a)->key - ((const Tagged *)b)->key;
}
void note_free(void *p) {
    freed += ((Tagged *)p)->tag;
}

TEST(Array, UniqKeepsTheLastOfEachRun) {
    // Only neighbours are compared, so equal keys must stand together. Of the run a, b the first
    // is freed and b stays; c and d go and e stays; f is alone. That gives bef kept and acd freed.
    const Tagged in[] = {{1, 'a'}, {1, 'b'}, {2, 'c'}, {2, 'd'}, {2, 'e'}, {3, 'f'}};
    array_t *a = array_alloc(sizeof(Tagged), 0);
    for (const Tagged &t : in)
        array_insert_last(Tagged, a, t);
    freed.clear();
    array_uniq(a, compare_keys, note_free);
    ASSERT_EQ(array_n(a), 3);
    std::string kept;
    for (int i = 0; i < array_n(a); i++)
        kept += array_fetch(Tagged, a, i).tag;
    EXPECT_EQ(kept, "bef");
    EXPECT_EQ(freed, "acd");
    // The vacated slots read as zero when an insertion skips over them.
    array_insert(Tagged, a, 5, (Tagged{9, 'z'}));
    EXPECT_EQ(array_fetch(Tagged, a, 3).key, 0);
    EXPECT_EQ(array_fetch(Tagged, a, 4).tag, 0);
    // Without a free function the duplicates are simply dropped. The two zeroed slots form such a
    // run here.
    array_uniq(a, compare_keys, nullptr);
    array_free(a);
}

TEST(Array, SortAndForEach) {
    array_t *a = array_alloc(sizeof(int), 0);
    for (int v : {5, -3, 9, 0, 5, 2})
        array_insert_last(int, a, v);
    array_sort(a, compare_ints);
    EXPECT_EQ(contents(a), (std::vector<int>{-3, 0, 2, 5, 5, 9}));
    int i, v, sum = 0;
    // The macro sets both i and v. Weighting each item by its index makes the sum, 84 here, depend
    // on the pairing of the two and not only on the items visited.
    arrayForEachItem(int, a, i, v) sum += v * i;
    EXPECT_EQ(sum, 0 * -3 + 1 * 0 + 2 * 2 + 3 * 5 + 4 * 5 + 5 * 9);
    array_free(a);
}

// Keys with ties carry their first place; a comparison that is no order
// ties far-apart values.
struct keyed {
    // The place is the position before sorting, which keeps elements with equal keys
    // distinguishable.
    int key, place;
};
int compare_keyed(const void *a, const void *b) {
    return ((const keyed *)a)->key - ((const keyed *)b)->key;
}
int compare_near(const void *a, const void *b) {
    int d = ((const keyed *)a)->key - ((const keyed *)b)->key;
    // Keys up to 3 apart count as equal, which is not transitive: 0 ties with 3 and 3 with 6, yet
    // 0 sorts before 6. The result then depends on which pairs the sort compares.
    return d > 3 ? 1 : d < -3 ? -1 : 0;
}

TEST(Array, SortIsTheMergeOfTheCLibrary) {
    // Equal keys keep their order; and with a comparison that is no strict
    // weak order the elements end up as the C library's merge leaves them.
    std::mt19937 rng(7);
    for (auto compare : {compare_keyed, compare_near}) {
        // The sizes cover the empty array, a single element, odd and even splits and a long input.
        for (int n : {0, 1, 2, 3, 7, 64, 1000}) {
            std::vector<keyed> v;
            // Only 20 different keys exist, so 64 or 1000 elements are certain to contain ties.
            for (int i = 0; i < n; i++)
                v.push_back({(int)(rng() % 20), i});
            array_t *a = array_alloc(sizeof(keyed), 0);
            for (keyed k : v)
                array_insert_last(keyed, a, k);
            array_sort(a, compare);
            // An empty vector may hand out a null pointer, which qsort must not be given.
            if (!v.empty())
                std::qsort(v.data(), v.size(), sizeof(keyed), compare);
            ASSERT_EQ(array_n(a), n);
            for (int i = 0; i < n; i++) {
                // Comparing places and not keys catches two equal elements that were swapped.
                EXPECT_EQ(array_fetch(keyed, a, i).place, v[(size_t)i].place) << n << " at " << i;
                if (compare == compare_keyed && i > 0) {
                    keyed p = array_fetch(keyed, a, i - 1), q = array_fetch(keyed, a, i);
                    // Holds only for the true order: keys never fall, and among equal keys the
                    // earlier place comes first.
                    EXPECT_TRUE(p.key < q.key || (p.key == q.key && p.place < q.place));
                }
            }
            array_free(a);
        }
    }
}

std::string fatal_text(const std::string &cause) {
    // The cause is spliced in as a regular expression, so its brackets need escaping. The line
    // number is left open, so moving code within the package does not break the match.
    return "^array: " + cause +
           "Fatal error: file array, line [0-9]+\narray package error\nAbort!\n$";
}

struct FatalCase {
    const char *name;
    // Arrays made in here are not freed, because the child process ends inside the call.
    std::function<void()> run;
    std::string cause; // regex of the line after "array: "
};

TEST(ArrayDeathTest, MisuseEndsTheProgram) {
    const std::vector<FatalCase> cases = {
        {"fetch at num",
         [] {
             // Two elements lie in three slots, so index 2 is within the capacity but past the
             // count, and the count is the bound.
             array_t *a = array_alloc(sizeof(int), 0);
             array_insert_last(int, a, 1);
             array_insert_last(int, a, 2);
             (void)array_fetch(int, a, 2);
         },
         "fetch index 2 not in \\[0,1\\]\n"},
        {"fetch -1",
         [] {
             // For an empty array the upper bound in the message is the count minus one, hence the
             // odd range from 0 to -1.
             array_t *a = array_alloc(sizeof(int), 0);
             (void)array_fetch(int, a, -1);
         },
         "fetch index -1 not in \\[0,-1\\]\n"},
        {"negative insert",
         [] {
             array_t *a = array_alloc(sizeof(int), 0);
             array_insert(int, a, -4, 1);
         },
         "insert of -4\n"},
        {"size mismatch",
         [] {
             array_t *a = array_alloc(sizeof(int), 0);
             // The case needs long to be wider than int, as on common 64-bit Unix platforms.
             array_insert(long, a, 0, 1L);
         },
         "object size mismatch\n"},
        {"append sizes",
         [] { array_append(array_alloc(sizeof(int), 0), array_alloc(sizeof(long), 0)); },
         "append undefined for arrays of different sizes\n"},
        {"join sizes",
         [] { array_join(array_alloc(sizeof(int), 0), array_alloc(sizeof(char), 0)); },
         "join not defined for arrays of different sizes\n"},
        {"free during insert",
         [] {
             array_t *a = array_alloc(sizeof(int), 0);
             // Sets the state of an insertion under way by hand, as if the array were freed while
             // the value to insert was still being computed.
             a->insert_index = 0;
             array_free(a);
         },
         "nested insert, append, or free operations\n"},
        {"append during insert",
         [] {
             array_t *a = array_alloc(sizeof(int), 0);
             // Any index from 0 up counts as under way, so a value other than 0 is tried here.
             a->insert_index = 2;
             array_append(a, a);
         },
         "nested insert, append, or free operations\n"},
        {"unknown code", [] { array_fatal(array_alloc(sizeof(int), 0), 9); }, "unknown error\n"},
    };
    // Each case gets its own child process, and the name tells which one failed.
    for (const FatalCase &c : cases)
        EXPECT_EXIT(c.run(), ::testing::ExitedWithCode(1), fatal_text(c.cause)) << c.name;
}

} // namespace
