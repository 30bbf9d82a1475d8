/*
 * Exercises the AVL tree through its calls and, where the shape matters, through the fields of its
 * nodes. Longs, characters and strings all serve as keys or values. keys reads a tree back in
 * generator order, and quiet_check runs the tree's own checker with its output captured; results
 * are compared with hand-written values or with a sorted model. Each test builds its own tree and
 * ends by releasing it, passing free functions only where the keys and values were allocated for
 * that tree.
 */
#include "foundation/avl.h"

#include "foundation/util.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace {

avl_tree *int_tree() {
    return avl_new_tree(avl_compare_ints);
}

// A direction of 0 walks upward and a nonzero one downward. Duplicates stay in the result, so its
// size can be held against the number of items.
std::vector<long> keys(avl_tree *t, int direction = 0) {
    std::vector<long> out;
    avl_generator *gen;
    long k;
    avl_foreach_item(t, gen, direction, &k, nullptr) out.push_back(k);
    return out;
}

// Checks the tree without printing; returns the error count.
int quiet_check(avl_tree *t) {
    // The checker reports on stdout, so the capture lets the test hold it to a rule: it prints
    // something exactly when it counts an error. The captured text is shown if that rule fails.
    testing::internal::CaptureStdout();
    int errors = avl_check_tree(t);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out.empty(), errors == 0) << out;
    return errors;
}

TEST(Avl, IncreasingKeysMakeAPerfectTree) {
    avl_tree *t = int_tree();
    for (long k = 1; k <= 7; k++)
        EXPECT_EQ(avl_insert(t, k, k * 10), 0);
    // A leaf has height 0, so seven keys in three full levels give height 2. Without rotations,
    // rising keys would form a chain; balancing brings 4 to the root with 2 and 6 below it.
    EXPECT_EQ(t->root->height, 2);
    EXPECT_EQ((long)t->root->key, 4);
    EXPECT_EQ((long)t->root->left->key, 2);
    EXPECT_EQ((long)t->root->right->key, 6);
    EXPECT_EQ(avl_count(t), 7);
    EXPECT_EQ(quiet_check(t), 0);
    long v = 0;
    EXPECT_EQ(avl_lookup(t, 5L, &v), 1);
    EXPECT_EQ(v, 50);
    EXPECT_EQ(avl_lookup(t, 8L, &v), 0);
    EXPECT_EQ(avl_lookup(t, 7L), 1);
    avl_release_tree(t, nullptr, nullptr);
}

TEST(Avl, FirstLastAndGeneratorDirections) {
    avl_tree *t = int_tree();
    long k = -1, v = -1;
    // On an empty tree both calls return 0, and avl_first leaves k at the -1 it was given.
    EXPECT_EQ(avl_first(t, &k, &v), 0);
    EXPECT_EQ(avl_last(t), 0);
    EXPECT_EQ(k, -1);
    for (long x : {5, 3, 9, 1, 7})
        avl_insert(t, x, -x);
    EXPECT_EQ(avl_first(t, &k, &v), 1);
    EXPECT_EQ(k, 1);
    EXPECT_EQ(v, -1);
    EXPECT_EQ(avl_last(t, &k, nullptr), 1);
    EXPECT_EQ(k, 9);
    EXPECT_EQ(keys(t, 0), (std::vector<long>{1, 3, 5, 7, 9}));
    EXPECT_EQ(keys(t, 5), (std::vector<long>{9, 7, 5, 3, 1}));
    // The flag is set by hand so that the check after avl_gen_start can only pass if the start
    // itself clears it.
    t->modified = 1;
    avl_generator *gen = avl_gen_start(t, 0);
    EXPECT_EQ(t->modified, 0);
    EXPECT_EQ(avl_gen_next(gen, &k, &v), 1);
    EXPECT_EQ(v, -1);
    avl_gen_release(gen);
    avl_gen_release(nullptr);
    avl_release_tree(t, nullptr, nullptr);
}

TEST(Avl, EqualKeysAreKeptTwice) {
    avl_tree *t = avl_new_tree((avl_compare_func_t)strcmp);
    EXPECT_EQ(avl_insert(t, "b", 1), 0);
    EXPECT_EQ(avl_insert(t, "a", 2), 0);
    // A return of 1 says that an equal key was already there, yet the item is still stored. It
    // goes after the older one, so the walk gives b1 before b3.
    EXPECT_EQ(avl_insert(t, "b", 3), 1);
    EXPECT_EQ(avl_count(t), 3);
    avl_generator *gen = avl_gen_start(t, 0);
    const char *k;
    long v;
    std::string order;
    while (avl_gen_next(gen, &k, &v))
        order += std::string(k) + std::to_string(v) + " ";
    avl_gen_release(gen);
    EXPECT_EQ(order, "a2 b1 b3 ");
    EXPECT_EQ(quiet_check(t), 0);
    avl_release_tree(t, nullptr, nullptr);
}

TEST(Avl, FindOrAddGivesTheValueSlot) {
    avl_tree *t = int_tree();
    char **slot = nullptr;
    EXPECT_EQ(avl_find_or_add(t, 4L, &slot), 0);
    EXPECT_EQ(*slot, nullptr);
    *slot = (char *)"four";
    const char *v = nullptr;
    EXPECT_EQ(avl_lookup(t, 4L, &v), 1);
    EXPECT_STREQ(v, "four");
    EXPECT_EQ(avl_find_or_add(t, 4L, &slot), 1);
    EXPECT_STREQ(*slot, "four");
    // Key 4 is already present, so the loop adds 99 nodes and the count ends at 100. A caller may
    // therefore hold on to a slot while other keys are added.
    for (long k = 0; k < 100; k++) // rotations must not move the slot
        avl_find_or_add(t, k, nullptr);
    EXPECT_EQ(avl_count(t), 100);
    EXPECT_STREQ(*slot, "four");
    EXPECT_EQ(quiet_check(t), 0);
    avl_release_tree(t, nullptr, nullptr);
}

TEST(Avl, DeletionKeepsOrderAndBalance) {
    avl_tree *t = int_tree();
    long k = 3;
    EXPECT_EQ(avl_delete(t, &k), 0);
    for (long x = 0; x < 40; x++)
        avl_insert(t, x, x + 100);
    k = 99;
    EXPECT_EQ(avl_delete(t, &k), 0);
    EXPECT_EQ(avl_count(t), 40);
    // The root has two children.
    k = (long)t->root->key;
    // A node with two children can't just be unlinked; another node has to fill its place. Values
    // are key + 100, so v shows that the value handed back belongs to the deleted key and not to
    // the node that took over.
    long v = 0, root = k;
    t->modified = 0;
    EXPECT_EQ(avl_delete(t, &k, &v), 1);
    EXPECT_EQ(t->modified, 1);
    EXPECT_EQ(v, root + 100);
    EXPECT_EQ(keys(t).size(), 39u);
    EXPECT_EQ(quiet_check(t), 0);

    std::mt19937 rng(7);
    std::vector<long> present;
    for (long x = 0; x < 40; x++)
        if (x != root)
            present.push_back(x);
    std::shuffle(present.begin(), present.end(), rng);
    // The tree is emptied one key at a time and checked after each removal, so a lost balance
    // shows up at the deletion that caused it. The assertions stop the test there, before later
    // steps work on a damaged tree.
    while (!present.empty()) {
        k = present.back();
        present.pop_back();
        ASSERT_EQ(avl_delete(t, &k, &v), 1);
        ASSERT_EQ(v, k + 100);
        ASSERT_EQ(quiet_check(t), 0);
        ASSERT_EQ(avl_count(t), (int)present.size());
    }
    EXPECT_EQ(t->root, nullptr);
    avl_release_tree(t, nullptr, nullptr);
}

TEST(Avl, RandomOperationsAgainstASortedModel) {
    std::mt19937 rng(11);
    avl_tree *t = int_tree();
    std::multiset<long> model;
    for (int step = 0; step < 4000; step++) {
        long key = (long)(rng() % 300);
        // About two steps in three insert, so with 300 possible keys duplicates pile up. The
        // expected result is read from the model before the model changes, since it tells whether
        // the key was present beforehand.
        if (rng() % 3 != 0) {
            EXPECT_EQ(avl_insert(t, key, key), model.count(key) > 0 ? 1 : 0);
            model.insert(key);
        } else {
            long k = key;
            int found = avl_delete(t, &k);
            EXPECT_EQ(found, model.count(key) > 0 ? 1 : 0);
            // One deletion takes out one item, so the model erases through an iterator; erasing by
            // key would drop all equal copies at once.
            if (found)
                model.erase(model.find(key));
        }
    }
    EXPECT_EQ(quiet_check(t), 0);
    EXPECT_EQ(keys(t), std::vector<long>(model.begin(), model.end()));
    avl_release_tree(t, nullptr, nullptr);
}

TEST(Avl, IntegerComparisonIsThreeWay) {
    // A difference of these words would overflow or lose its sign in an int.
    const long pairs[][2] = {{LONG_MIN, 1}, {LONG_MAX, -1}, {INT_MIN, 1}, {1L << 32, 0}};
    // With a plain difference, INT_MIN - 1 cut to a 32-bit int becomes 2147483647 and looks
    // positive, while 1L << 32 becomes 0 and looks equal. No pair holds equal words, so the
    // expected result is -1 or 1.
    for (auto &p : pairs) {
        EXPECT_EQ(avl_compare_ints((char *)p[0], (char *)p[1]), p[0] < p[1] ? -1 : 1) << p[0];
    }
    EXPECT_EQ(avl_compare_ints((char *)5L, (char *)5L), 0);
    avl_tree *t = int_tree();
    for (long k : {LONG_MAX, 0L, LONG_MIN, 1L << 40, -(1L << 40)})
        avl_insert(t, k, 0);
    EXPECT_EQ(keys(t), (std::vector<long>{LONG_MIN, -(1L << 40), 0, 1L << 40, LONG_MAX}));
    avl_release_tree(t, nullptr, nullptr);
}

// The callback receives just a key and a value, so it collects its text in this global. It must be
// cleared before each walk, or the second result would start with the first.
std::string visited;
void visit(char *key, char *value) {
    visited += std::to_string((long)key) + (char)(long)value;
}

TEST(Avl, ForeachAndReleaseWithFreeFunctions) {
    // Key and value are separate copies of the same string, so each needs its own free function at
    // release; sharing one copy would free it twice.
    avl_tree *t = avl_new_tree((avl_compare_func_t)strcmp);
    for (const char *s : {"m", "c", "x"})
        avl_insert(t, util_strsav(s), util_strsav(s));
    std::string seen;
    avl_generator *gen;
    char *k;
    avl_foreach_item(t, gen, 1, &k, nullptr) seen += k;
    EXPECT_EQ(seen, "xmc");
    avl_release_tree(t, free, free); // the sanitizer build checks nothing leaks

    avl_tree *n = int_tree();
    avl_insert(n, 2L, 'b');
    avl_insert(n, 1L, 'a');
    visited.clear();
    avl_foreach(n, visit, 0);
    EXPECT_EQ(visited, "1a2b");
    visited.clear();
    avl_foreach(n, visit, 1);
    EXPECT_EQ(visited, "2b1a");
    avl_release_tree(n, nullptr, nullptr);
}

TEST(Avl, GeneratorStopsAtItsSnapshot) {
    avl_tree *t = int_tree();
    avl_insert(t, 1L, 0);
    avl_generator *gen = avl_gen_start(t, 0);
    avl_insert(t, 2L, 0); // not allowed, but must not read past the snapshot
    long k;
    // The generator was started with one item, so the second call returns 0 although the tree now
    // holds two.
    EXPECT_EQ(avl_gen_next(gen, &k), 1);
    EXPECT_EQ(avl_gen_next(gen, &k), 0);
    avl_gen_release(gen);
    avl_release_tree(t, nullptr, nullptr);
}

TEST(Avl, CheckerReportsEveryFault) {
    avl_tree *t = int_tree();
    for (long k = 1; k <= 3; k++)
        avl_insert(t, k, 0);
    avl_node *root = t->root, *left = root->left;
    char hex[40], hexl[40];
    std::snprintf(hex, sizeof hex, "0x%08lx", (unsigned long)(std::uintptr_t)root);
    std::snprintf(hexl, sizeof hexl, "0x%08lx", (unsigned long)(std::uintptr_t)left);

    // Faults are written straight into the nodes and undone before the next one, so that each
    // expected count and message belongs to a single change. Three keys give a root of height 1.
    root->height = 5;
    testing::internal::CaptureStdout();
    EXPECT_EQ(avl_check_tree(t), 1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              std::string("Bad height for ") + hex + ": computed=1 stored=5\n");
    root->height = 1;

    left->key = (char *)9L; // left child now greater than its parent
    testing::internal::CaptureStdout();
    EXPECT_EQ(avl_check_tree(t), 1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              std::string("Bad ordering between ") + hex + " and " + hexl);
    left->key = (char *)1L;

    // Hang the left child below the right one: out of balance at the root.
    root->right->right = left;
    // The moved node must leave its old place, or the release would reach it twice. The heights
    // are then set to their true values, 1 and 2, so no height error joins the count. A missing
    // left side counts as -1, which makes the balance 1 - (-1) = 2.
    root->left = nullptr;
    root->right->height = 1;
    root->height = 2;
    testing::internal::CaptureStdout();
    EXPECT_EQ(avl_check_tree(t), 2); // also the ordering of 3 above 1
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find(std::string("Out of balance at node ") + hex + ", balance = 2\n"),
              std::string::npos)
        << out;
    avl_release_tree(t, nullptr, nullptr);
}

TEST(Avl, TypedFrontEndsTakeTheUsualCallForms) {
    struct Cmd {
        int id;
    } one{1};
    avl_tree *t = avl_new_tree(strcmp);
    avl_insert(t, "one", &one);
    avl_insert(t, (char *)"two", (char *)nullptr);
    Cmd *c = NULL;
    EXPECT_EQ(avl_lookup(t, "one", &c), 1);
    EXPECT_EQ(c, &one);
    EXPECT_EQ(avl_lookup(t, "one", (char **)&c), 1);
    EXPECT_EQ(avl_lookup(t, "two", NIL(char *)), 1);
    EXPECT_EQ(avl_lookup(t, "two", NULL), 1);
    char *k;
    EXPECT_EQ(avl_first(t, &k, NULL), 1);
    EXPECT_STREQ(k, "one");
    // c still points at one from the lookups, so finding it null proves that the null value stored
    // under "two" was written out.
    EXPECT_EQ(avl_last(t, NULL, (char **)&c), 1);
    EXPECT_EQ(c, nullptr);
    avl_generator *gen;
    int n = 0;
    avl_foreach_item(t, gen, 0, &k, NULL) n++;
    avl_foreach_item(t, gen, 1, (char **)&k, (char **)&c) n++;
    EXPECT_EQ(n, 4);
    const char *key = "one";
    EXPECT_EQ(avl_delete(t, &key, NULL), 1);
    k = (char *)"two";
    EXPECT_EQ(avl_delete(t, &k, (char **)&c), 1);
    EXPECT_EQ(avl_count(t), 0);
    avl_release_tree(t, NULL, NULL);
}

} // namespace
