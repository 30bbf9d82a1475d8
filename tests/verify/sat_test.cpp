// The SAT solver against brute force on small random instances, its edge
// cases and the decisions its orders make; the implication trees against
// std::multimap, their free lists and their consistency check.
#include "capture.h"

#include "verify/sat.h"
#include "verify/sat_avl.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <map>
#include <random>
#include <regex>
#include <set>
#include <string>
#include <vector>

namespace {

// ---------------------------------------------------------------------------
// Solver

// An instance as the builders make it: unit literals, two-literal clauses
// (stored as their two implications) and rows of three or more.
struct instance {
    int n_vars = 0;
    std::vector<int> units;
    std::vector<std::pair<int, int>> pairs;
    std::vector<std::vector<int>> rows;

    void load(sat_t *sat) const {
        sat_reset(sat);
        for (int v = 0; v < n_vars; v++)
            EXPECT_EQ(sat_new_variable(sat), 2 * v);
        for (int u : units)
            sat_add_unit(sat, u);
        for (auto [a, b] : pairs) {
            sat_add_implication(sat, a ^ 1, b);
            sat_add_implication(sat, b ^ 1, a);
        }
        for (const auto &r : rows)
            sat_add_row(sat, r.data(), (int)r.size());
    }
    bool holds(unsigned model, int literal) const {
        return (((model >> (literal / 2)) & 1) != 0) == ((literal & 1) == 0);
    }
    bool satisfiable() const {
        for (unsigned m = 0; m < (1u << n_vars); m++) {
            bool ok = true;
            for (int u : units)
                ok = ok && holds(m, u);
            for (auto [a, b] : pairs)
                ok = ok && (holds(m, a) || holds(m, b));
            for (const auto &r : rows) {
                bool any = false;
                for (int l : r)
                    any = any || holds(m, l);
                ok = ok && any;
            }
            if (ok)
                return true;
        }
        return false;
    }
};

instance random_instance(std::mt19937 &rng) {
    instance in;
    in.n_vars = 2 + (int)(rng() % 13);
    auto literal = [&]() { return (int)(rng() % (2 * in.n_vars)); };
    int n_units = (int)(rng() % 3);
    for (int i = 0; i < n_units; i++)
        in.units.push_back(literal());
    int n_pairs = (int)(rng() % (in.n_vars + 1));
    for (int i = 0; i < n_pairs; i++)
        in.pairs.push_back({literal(), literal()});
    int n_rows = (int)(rng() % (4 * in.n_vars + 1));
    for (int i = 0; i < n_rows; i++) {
        std::vector<int> r;
        int len = 3 + (int)(rng() % 3);
        for (int k = 0; k < len; k++)
            r.push_back(literal());
        in.rows.push_back(r);
    }
    return in;
}

// Every implication stored in the trees holds: a true literal's implied
// literals are true.
void expect_implications_hold(sat_t *sat) {
    for (sm_col *col = sat->matrix->first_col; col != nullptr; col = col->next) {
        if (sat_get_value(sat, col->index) != 1)
            continue;
        sat_avl_generator *gen = sat_avl_gen_start((sat_avl_tree *)col->user_data, 0);
        char *key;
        while (sat_avl_gen_next(gen, &key, nullptr))
            EXPECT_EQ(sat_get_value(sat, (int)(std::intptr_t)key), 1)
                << col->index << " => " << (std::intptr_t)key;
        sat_avl_gen_release(gen);
    }
}

TEST(Sat, AnswersAgreeWithBruteForce) {
    std::mt19937 rng(2024);
    sat_t *sat = sat_new();
    int answers[3] = {0, 0, 0};
    for (int trial = 0; trial < 2000; trial++) {
        instance in = random_instance(rng);
        in.load(sat);
        int r = sat_solve(sat, trial % 5 == 0, 0);
        ASSERT_GE(r, 0);
        ASSERT_LE(r, 2);
        answers[r]++;
        if (r == 1) {
            EXPECT_FALSE(in.satisfiable()) << trial;
        } else if (r == 0) {
            // Two-literal clauses between free variables are not checked:
            // no full model is owed.
            for (int u : in.units)
                EXPECT_EQ(sat_get_value(sat, u), 1) << trial;
            for (const auto &row : in.rows) {
                bool any = false;
                for (int l : row)
                    any = any || sat_get_value(sat, l) == 1;
                EXPECT_TRUE(any) << trial;
            }
            expect_implications_hold(sat);
            for (int l = 0; l < 2 * in.n_vars; l++)
                EXPECT_EQ(sat_get_value(sat, l) == 1, sat_get_value(sat, l ^ 1) == 0);
        }
    }
    // Both answers occur often; none of these small instances aborts.
    EXPECT_GT(answers[0], 300);
    EXPECT_GT(answers[1], 300);
    EXPECT_EQ(answers[2], 0);
    sat_free(sat);
}

// Pigeons into one hole fewer, the holes' exclusions as two-literal
// clauses: unsatisfiable, and hard for a bounded search.
instance pigeons(int p) {
    instance in;
    int h = p - 1;
    in.n_vars = p * h;
    auto var = [&](int i, int j) { return 2 * (i * h + j); };
    for (int i = 0; i < p; i++) {
        std::vector<int> r;
        for (int j = 0; j < h; j++)
            r.push_back(var(i, j));
        in.rows.push_back(r);
    }
    for (int j = 0; j < h; j++)
        for (int i = 0; i < p; i++)
            for (int k = i + 1; k < p; k++)
                in.pairs.push_back({var(i, j) ^ 1, var(k, j) ^ 1});
    return in;
}

TEST(Sat, EdgeCases) {
    sat_t *sat = sat_new();
    {
        SCOPED_TRACE("empty instance: satisfiable, everything unassigned");
        instance in;
        in.n_vars = 3;
        in.load(sat);
        EXPECT_EQ(sat_solve(sat, 0, 0), 0);
        for (int l = 0; l < 6; l++)
            EXPECT_EQ(sat_get_value(sat, l), 2);
    }
    {
        SCOPED_TRACE("contradictory units");
        instance in;
        in.n_vars = 2;
        in.units = {2, 3};
        in.load(sat);
        EXPECT_EQ(sat_solve(sat, 0, 0), 1);
    }
    {
        SCOPED_TRACE("a unit against an implication chain");
        instance in;
        in.n_vars = 3;
        in.units = {0, 5};
        in.pairs = {{1, 2}, {3, 4}}; // x0 => x1 => x2
        in.load(sat);
        EXPECT_EQ(sat_solve(sat, 0, 0), 1);
    }
    {
        SCOPED_TRACE("a one-literal row acts as a unit, a two-literal row propagates");
        sat_reset(sat);
        int x = sat_new_variable(sat), y = sat_new_variable(sat), z = sat_new_variable(sat);
        int r1[] = {x ^ 1};
        int r2[] = {x, y};
        int r3[] = {y ^ 1, z, x};
        sat_add_row(sat, r1, 1);
        sat_add_row(sat, r2, 2);
        sat_add_row(sat, r3, 3);
        EXPECT_EQ(sat_solve(sat, 0, 0), 0);
        EXPECT_EQ(sat_get_value(sat, x), 0);
        EXPECT_EQ(sat_get_value(sat, y), 1);
        EXPECT_EQ(sat_get_value(sat, z), 1);
    }
    {
        SCOPED_TRACE("-h: the fast flag stops after the fourth strategy");
        pigeons(6).load(sat);
        EXPECT_EQ(sat_solve(sat, 1, 0), 2);
        EXPECT_EQ(sat->strategy, &sat_strategies[3]);
        // The limit is 15: the 16th backtrack aborts.
        EXPECT_EQ(sat->n_backtracks, 16);
        pigeons(6).load(sat);
        EXPECT_EQ(sat_solve(sat, 0, 0), 1);
        EXPECT_GT(sat->strategy - sat_strategies, 3);
    }
    {
        // The orders fix which strategy finishes and after how many
        // backtracks: any change to decisions, propagation or undo moves
        // these.
        SCOPED_TRACE("where the pigeons are decided");
        struct row {
            int pigeons, answer, strategy, backtracks;
        };
        for (row r : {row{6, 1, 5, 12}, row{7, 1, 9, 228}}) {
            pigeons(r.pigeons).load(sat);
            EXPECT_EQ(sat_solve(sat, 0, 0), r.answer);
            EXPECT_EQ(sat->strategy - sat_strategies, r.strategy);
            EXPECT_EQ(sat->n_backtracks, r.backtracks);
        }
    }
    {
        SCOPED_TRACE("every strategy aborts");
        pigeons(8).load(sat);
        EXPECT_EQ(sat_solve(sat, 0, 0), 2);
        EXPECT_EQ(sat->strategy, &sat_strategies[11]);
        EXPECT_EQ(sat->n_backtracks, 501);
    }
    sat_free(sat);
}

TEST(Sat, LearningReportsItsFactsOnlyAboveVerbosityOne) {
    // Strategies 0 to 3 abort on the pigeons; the learning pass of row 4
    // then finds e whenever a (through d) is probed.
    instance in = pigeons(6);
    int a = 2 * in.n_vars, d = a + 2, e = a + 4;
    in.n_vars += 3;
    in.rows.push_back({a ^ 1, d ^ 1, e});
    sat_t *sat = sat_new();
    std::string text[3];
    int answer[3];
    for (int verbosity : {0, 1, 2}) {
        stream_capture out(stream_capture::OUT);
        in.load(sat);
        sat_add_implication(sat, a, d);
        answer[verbosity] = sat_solve(sat, 0, verbosity);
        text[verbosity] = out.take();
    }
    EXPECT_EQ(answer[0], 1);
    EXPECT_EQ(answer[1], 1);
    EXPECT_EQ(answer[2], 1);
    EXPECT_EQ(text[0], "");
    EXPECT_EQ(text[1], "");
    EXPECT_TRUE(std::regex_match(text[2], std::regex("([1-9][0-9]* Implications\n)+"))) << text[2];
    // The pigeons alone: the pass finds nothing and prints nothing.
    stream_capture out(stream_capture::OUT);
    pigeons(6).load(sat);
    EXPECT_EQ(sat_solve(sat, 0, 2), 1);
    EXPECT_EQ(out.take(), "");
    sat_free(sat);
}

TEST(Sat, FirstStrategyDecidesOnTheLowestFreeLiteralOfTheFirstOpenRow) {
    // Rows {!x0, x1, x2} and {x0, !x1, !x2}: the first decision makes !x0
    // true (row 0, lowest literal); row 1 then offers !x1 first.
    sat_t *sat = sat_new();
    sat_reset(sat);
    int x0 = sat_new_variable(sat), x1 = sat_new_variable(sat), x2 = sat_new_variable(sat);
    int r0[] = {x0 ^ 1, x1, x2};
    int r1[] = {x0, x1 ^ 1, x2 ^ 1};
    sat_add_row(sat, r0, 3);
    sat_add_row(sat, r1, 3);
    EXPECT_EQ(sat_solve(sat, 0, 0), 0);
    EXPECT_EQ(sat_get_value(sat, x0), 0);
    EXPECT_EQ(sat_get_value(sat, x1), 0);
    EXPECT_EQ(sat_get_value(sat, x2), 2);
    sat_free(sat);
}

TEST(Sat, LearningStrategiesDecideAsRecorded) {
    // Seeded instances, a few two-literal clauses among rows of three near
    // the hard ratio, so that about a fifth reach the learning strategies
    // and some find failed literals. Their answers, final strategies,
    // backtracks, printed implication counts and values, folded into one
    // digest, were recorded from the solver before its propagation was
    // made to skip repeated probes: a probe skipped that would have gone
    // otherwise moves the digest.
    // The implication trees after each solve, learned implications
    // included, fold into a second digest (recorded when every learned
    // implication went into its tree at once), and every tree stays a valid
    // height-balanced tree.
    sat_t *sat = sat_new();
    std::uint64_t digest = 1469598103934665603ull, trees = digest;
    auto fold = [](std::uint64_t &d, std::uint64_t v) { d = (d ^ v) * 1099511628211ull; };
    int learning = 0;
    for (int seed = 0; seed < 600; seed++) {
        std::mt19937 rng((unsigned)seed);
        int n = 20 + (int)(rng() % 60);
        sat_reset(sat);
        for (int v = 0; v < n; v++)
            sat_new_variable(sat);
        auto literal = [&]() { return (int)(rng() % (unsigned)(2 * n)); };
        int n_pairs = n * (2 + (int)(rng() % 5)) / 10;
        for (int i = 0; i < n_pairs; i++) {
            int a = literal(), b = literal();
            sat_add_implication(sat, a ^ 1, b);
            sat_add_implication(sat, b ^ 1, a);
        }
        int n_rows = n * (33 + (int)(rng() % 12)) / 10;
        for (int i = 0; i < n_rows; i++) {
            int row[3];
            for (int &l : row)
                l = literal();
            sat_add_row(sat, row, 3);
        }
        stream_capture out(stream_capture::OUT);
        int answer = sat_solve(sat, 0, 2);
        std::string text = out.take();
        int strategy = (int)(sat->strategy - sat_strategies);
        learning += strategy >= 4;
        fold(digest, (std::uint64_t)answer);
        fold(digest, (std::uint64_t)strategy);
        fold(digest, (std::uint64_t)sat->n_backtracks);
        for (char c : text)
            fold(digest, (unsigned char)c);
        for (int l = 0; l < 2 * n; l++)
            fold(digest, (std::uint64_t)sat_get_value(sat, l));
        for (sm_col *col = sat->matrix->first_col; col != nullptr; col = col->next) {
            sat_avl_tree *tree = (sat_avl_tree *)col->user_data;
            ASSERT_EQ(sat_avl_check_tree(tree), 0) << seed;
            fold(trees, (std::uint64_t)col->index);
            sat_avl_generator *gen = sat_avl_gen_start(tree, 0);
            char *k;
            while (sat_avl_gen_next(gen, &k, nullptr))
                fold(trees, (std::uint64_t)(std::intptr_t)k);
            sat_avl_gen_release(gen);
        }
    }
    EXPECT_GE(learning, 100);
    EXPECT_EQ(digest, 0xf449b9ac5770a0afull);
    EXPECT_EQ(trees, 0x19cc65b22738d79cull);
    sat_free(sat);
}

// ---------------------------------------------------------------------------
// Implication trees

char *key(int k) {
    return (char *)(std::intptr_t)k;
}
int key_of(char *k) {
    return (int)(std::intptr_t)k;
}

int compare_strings(const char *a, const char *b) {
    return std::strcmp(a, b);
}

TEST(SatAvl, AgreesWithAMultimapUnderInsertLookupAndGeneration) {
    std::mt19937 rng(9);
    for (int trial = 0; trial < 200; trial++) {
        sat_avl_tree *tree = sat_avl_new_tree(sat_avl_compare_ints);
        std::multimap<int, int> model;
        int n = (int)(rng() % 300);
        int range = 1 + (int)(rng() % 400);
        for (int i = 0; i < n; i++) {
            int k = (int)(rng() % range) - range / 2;
            EXPECT_EQ(sat_avl_insert(tree, key(k), key(i)), model.count(k) > 0 ? 1 : 0);
            model.insert({k, i});
        }
        EXPECT_EQ(sat_avl_count(tree), (int)model.size());
        EXPECT_EQ(sat_avl_check_tree(tree), 0);
        for (int k = -range / 2 - 1; k <= range / 2 + 1; k++) {
            char *value = key(-1);
            int found = sat_avl_lookup(tree, key(k), &value);
            EXPECT_EQ(found, model.count(k) > 0 ? 1 : 0);
            if (found) {
                auto [lo, hi] = model.equal_range(k);
                bool member = false;
                for (auto it = lo; it != hi; ++it)
                    member = member || it->second == key_of(value);
                EXPECT_TRUE(member) << k;
            }
        }
        for (int backward : {0, 1}) {
            std::vector<int> keys, want;
            sat_avl_generator *gen = sat_avl_gen_start(tree, backward);
            char *k, *v;
            while (sat_avl_gen_next(gen, &k, &v))
                keys.push_back(key_of(k));
            sat_avl_gen_release(gen);
            for (auto &kv : model)
                want.push_back(kv.first);
            if (backward)
                std::reverse(want.begin(), want.end());
            EXPECT_EQ(keys, want);
        }
        sat_avl_release_tree(tree, nullptr, nullptr);
    }
    // A tree of another compare function goes through it.
    sat_avl_tree *tree = sat_avl_new_tree(compare_strings);
    const char *words[] = {"pear", "apple", "fig", "apple", "kiwi"};
    for (const char *w : words)
        sat_avl_insert(tree, (char *)w, nullptr);
    std::vector<std::string> got;
    sat_avl_generator *gen = sat_avl_gen_start(tree, 0);
    char *k;
    while (sat_avl_gen_next(gen, &k, nullptr))
        got.push_back(k);
    sat_avl_gen_release(gen);
    EXPECT_EQ(got, (std::vector<std::string>{"apple", "apple", "fig", "kiwi", "pear"}));
    EXPECT_EQ(sat_avl_check_tree(tree), 0);
    sat_avl_release_tree(tree, nullptr, nullptr);
    sat_avl_release_free_lists();
}

std::vector<int> foreach_keys;
void collect(char *k, char *) {
    foreach_keys.push_back(key_of(k));
}
void collect_key(char *k) {
    foreach_keys.push_back(key_of(k));
}

TEST(SatAvl, ReleasedRecordsAreHandedOutAgain) {
    sat_avl_release_free_lists();
    sat_avl_tree *tree = sat_avl_new_tree(sat_avl_compare_ints);
    for (int k : {5, 3, 8})
        sat_avl_insert(tree, key(k), nullptr);
    std::set<sat_avl_node *> nodes = {tree->root, tree->root->left, tree->root->right};
    foreach_keys.clear();
    sat_avl_foreach(tree, collect, 1);
    EXPECT_EQ(foreach_keys, (std::vector<int>{8, 5, 3}));
    // Keys and values reach the free functions, children first.
    foreach_keys.clear();
    sat_avl_release_tree(tree, collect_key, nullptr);
    EXPECT_EQ(foreach_keys, (std::vector<int>{3, 8, 5}));
    sat_avl_tree *again = sat_avl_new_tree(sat_avl_compare_ints);
    EXPECT_EQ(again, tree);
    EXPECT_EQ(sat_avl_count(again), 0);
    for (int k : {1, 2, 3})
        sat_avl_insert(again, key(k), nullptr);
    EXPECT_EQ(std::set<sat_avl_node *>({again->root, again->root->left, again->root->right}),
              nodes);

    // Generators and buffers: an empty tree gives nothing; a buffer comes
    // back when large enough, else it is replaced by one of the size needed.
    sat_avl_tree *empty = sat_avl_new_tree(sat_avl_compare_ints);
    sat_avl_generator *g0 = sat_avl_gen_start(empty, 0);
    EXPECT_EQ(sat_avl_gen_next(g0, nullptr, nullptr), 0);
    sat_avl_gen_release(g0);
    sat_avl_generator *g1 = sat_avl_gen_start(again, 0);
    EXPECT_EQ(g1, g0);
    EXPECT_EQ(g1->buffer->size, 3); // the released one held 0
    sat_avl_buffer *b1 = g1->buffer;
    sat_avl_gen_release(g1);
    sat_avl_generator *g2 = sat_avl_gen_start(empty, 1);
    EXPECT_EQ(g2->buffer, b1);
    sat_avl_gen_release(g2);
    sat_avl_release_tree(again, nullptr, nullptr);
    sat_avl_release_tree(empty, nullptr, nullptr);
    sat_avl_release_free_lists();
}

TEST(SatAvl, CheckReportsHeightsBalanceAndOrderWithFullAddresses) {
    sat_avl_tree *tree = sat_avl_new_tree(sat_avl_compare_ints);
    for (int k : {2, 1, 3})
        sat_avl_insert(tree, key(k), nullptr);
    sat_avl_node *root = tree->root;
    root->height = 4;
    std::swap(root->left->key, root->right->key);
    testing::internal::CaptureStdout();
    EXPECT_EQ(sat_avl_check_tree(tree), 3);
    std::string text = testing::internal::GetCapturedStdout();
    char expect[256];
    std::snprintf(expect, sizeof expect,
                  "Bad height for 0x%016lx: computed=1 stored=4\n"
                  "Bad ordering between 0x%016lx and 0x%016lx"
                  "Bad ordering between 0x%016lx and 0x%016lx",
                  (unsigned long)(std::uintptr_t)root, (unsigned long)(std::uintptr_t)root->left,
                  (unsigned long)(std::uintptr_t)root, (unsigned long)(std::uintptr_t)root,
                  (unsigned long)(std::uintptr_t)root->right);
    EXPECT_EQ(text, expect);
    // Out of balance: a chain hung by hand.
    root->height = 1;
    std::swap(root->left->key, root->right->key);
    sat_avl_node *r = root->right;
    root->right = nullptr;
    root->left->right = nullptr;
    root->left->left = nullptr;
    sat_avl_node *l = root->left;
    l->key = key(1);
    r->key = key(0);
    l->left = r;
    l->height = 1;
    root->height = 2;
    testing::internal::CaptureStdout();
    EXPECT_EQ(sat_avl_check_tree(tree), 1);
    std::snprintf(expect, sizeof expect, "Out of balance at node 0x%016lx, balance = -2\n",
                  (unsigned long)(std::uintptr_t)root);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), expect);
    sat_avl_release_tree(tree, nullptr, nullptr);
    sat_avl_release_free_lists();
}

} // namespace
