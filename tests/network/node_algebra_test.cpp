// The node algebra against the truth-table oracle: constructors, tests,
// classification, simplification in every mode, complement and measures.
#include "net_builder.h"
#include "truth_eval.h"

#include "network/check.h"
#include "network/node_algebra.h"
#include "shell/shell.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace {

using rows_t = std::vector<std::string>;

// Accepts a result of the algebra only if it is nameless, outside any network, free of repeated
// fanins and passes node_check. A cover needs two columns for each fanin, so three fanins demand
// sf_size 6.
testing::AssertionResult well_formed(node_t *node) {
    if (node->type != UNASSIGNED || node->name != nullptr || node->short_name != nullptr ||
        node->network != nullptr)
        return testing::AssertionFailure() << "not a fresh nameless unassigned node";
    if (node_has_dup_fanins(node))
        return testing::AssertionFailure() << "duplicate fanins";
    if (node->F == nullptr || node->F->sf_size != 2 * node->nin)
        return testing::AssertionFailure() << "cover width does not match the fanins";
    // Without fanins, no cube means constant 0 and one cube means constant 1. A second cube would
    // add nothing.
    if (node->nin == 0 && node->F->count > 1)
        return testing::AssertionFailure() << "a constant with several cubes";
    // The check is run on the node as an internal one. The old type goes back before the result is
    // looked at, so both return paths leave the node as it came.
    node->type = INTERNAL;
    error_init();
    int ok = node_check(node);
    node->type = UNASSIGNED;
    if (!ok)
        return testing::AssertionFailure() << error_string();
    return testing::AssertionSuccess();
}

// Leaves x0 .. x(n-1), loose nodes in id order, with the oracle over them.
struct Algebra : testing::Test {
    // Twelve leaves give 4096 input rows, few enough to compare whole functions exactly.
    static constexpr int kLeaves = 12;
    // Must stay declared before eval, whose initializer reads it. Members are built in order of
    // declaration.
    std::vector<node_t *> leaves = make_leaves("x");
    tt::evaluator eval{leaves};
    // Nodes that TearDown releases. A node freed by the test itself must not be put here, or it
    // would be released twice.
    std::vector<node_t *> owned;
    // The seed is fixed and the fixture is built anew for each test, so every run draws the same
    // trials. An extra draw shifts all the trials that follow it.
    std::mt19937 rng{7};

    // The index follows the prefix directly in the name. The by-name comparison reads it back by
    // skipping one character, so the prefix there has to stay one character long.
    static std::vector<node_t *> make_leaves(const char *prefix) {
        std::vector<node_t *> out;
        for (int i = 0; i < kLeaves; i++) {
            node_t *node = node_alloc();
            node->name = util_strsav((prefix + std::to_string(i)).c_str());
            out.push_back(node);
        }
        return out;
    }
    node_t *keep(node_t *node) {
        owned.push_back(node);
        return node;
    }
    // Builds a kept node from leaf indices and cube rows, one character per fanin. Fanins {0, 1}
    // with rows "1-" and "01" give x0 + x0'·x1. An index may be repeated to get a duplicate fanin.
    node_t *make(std::vector<int> fanins, rows_t rows) {
        std::vector<node_t *> f;
        for (int i : fanins)
            f.push_back(leaves[i]);
        return keep(tt::node_of(f, rows));
    }
    // A random function over up to max_fanins leaves, with repeats now and
    // then, and zero to five cubes.
    node_t *random(int max_fanins, int max_cubes = 5) {
        // Zero is a possible draw for both numbers, so constants and covers without cubes turn up
        // among the trials. The two draws are separate statements, which fixes their order in the
        // random stream.
        int k = (int)(rng() % (max_fanins + 1));
        int cubes = (int)(rng() % (max_cubes + 1));
        return keep(tt::random_node(rng, leaves, k, cubes, 0.5, rng() % 4 == 0));
    }
    void TearDown() override {
        for (node_t *n : owned)
            node_free(n);
        for (node_t *n : leaves)
            node_free(n);
    }
};

// Compares each operation with the same operation on truth tables. The operands are built over
// shared leaves, so fanins in common, disjoint fanins and constants all come up.
TEST_F(Algebra, ConstructorsAndTestsMatchTheOracle) {
    // Equal names on different node objects: a comparison by pointer would find no fanin in common
    // with the first set.
    std::vector<node_t *> others = make_leaves("x");
    tt::evaluator other(others);
    for (int trial = 0; trial < 300; trial++) {
        node_t *f = random(6), *g = random(6);
        // Operands as a network holds them, or raw: a constant operand
        // gives a copy of the other one, so only minimum-base operands
        // promise minimum-base results.
        bool minimum = trial % 2 == 0;
        if (minimum) {
            node_minimum_base(f);
            node_minimum_base(g);
        }
        // Taken before any operation runs. They serve as the expected values and, after the loop,
        // as proof that the operands were left alone.
        tt::table tf = eval.of(f), tg = eval.of(g);
        SCOPED_TRACE("trial " + std::to_string(trial));

        struct result {
            const char *what;
            node_t *node;
            tt::table expected;
        } results[] = {
            {"and", node_and(f, g), tf & tg},
            {"or", node_or(f, g), tf | tg},
            {"not", node_not(f), ~tf},
            {"xor", node_xor(f, g), (tf & ~tg) | (~tf & tg)},
            {"xnor", node_xnor(f, g), (tf & tg) | (~tf & ~tg)},
        };
        // All five results exist before the first one is checked. They are not kept, so each is
        // released here.
        for (const result &r : results) {
            EXPECT_TRUE(eval.of(r.node) == r.expected) << r.what;
            if (minimum) {
                EXPECT_TRUE(well_formed(r.node)) << r.what;
            }
            node_free(r.node);
        }
        EXPECT_TRUE(eval.of(f) == tf) << "an operand changed";
        // The first argument is the larger set: f contains g exactly when g implies f. The result
        // is compared with a bool, so a nonzero value other than 1 would fail.
        EXPECT_EQ(node_contains(f, g), tg.implies(tf));
        EXPECT_EQ(node_equal(f, g), tf == tg);

        // The same functions over other nodes of the same names.
        std::vector<node_t *> mapped;
        // Turns a fanin name into its index in the second set, so "x11" becomes 11 and selects
        // others[11].
        for (int i = 0; i < g->nin; i++)
            mapped.push_back(others[std::stoi(g->fanin[i]->name + 1)]);
        // The twin is assembled by hand with its own fanin array and cover, because node_free
        // releases both. Sharing those of g would release them twice.
        node_t *g2 = keep(node_alloc());
        g2->nin = g->nin;
        g2->fanin = g->nin > 0 ? node_array_dup(mapped.data(), g->nin) : nullptr;
        g2->F = sf_dup(g->F);
        // Without any fanin the cube counts decide.
        if (f->nin == 0 && g->nin == 0)
            EXPECT_EQ(node_equal_by_name(f, g2), f->F->count == g->F->count);
        else
            EXPECT_EQ(node_equal_by_name(f, g2), tf == tg);
        EXPECT_EQ(node_equal_by_name(g, g2), 1);
    }
    for (node_t *n : others)
        node_free(n);
}

// The divisor is a single cube holding the literals that all cubes of f share. It therefore covers
// f: for a·b + a·c it is a.
TEST_F(Algebra, LargestCubeDivisor) {
    for (int trial = 0; trial < 200; trial++) {
        node_t *f = random(6);
        // A cover that has fanins but no cube is left out. Constants without fanins stay in, and
        // the literal loop does not run for them.
        if (f->nin > 0 && f->F->count == 0)
            continue;
        node_t *d = node_largest_cube_divisor(f);
        EXPECT_TRUE(well_formed(d));
        EXPECT_LE(d->F->count, 1);
        EXPECT_TRUE(eval.of(f).implies(eval.of(d)));
        // Each literal of a fanin is kept exactly when every cube has it.
        for (int i = 0; i < f->nin; i++) {
            // Collects the literal masks of one fanin over all cubes. The result stays 1 or 2 only
            // if every cube has the same literal; opposite literals give 1 | 2 = 3, and so does a
            // cube without the literal.
            int common = 0;
            for (int k = 0; k < f->F->count; k++)
                common |= tt::literal(f->F, k, i);
            // Looked up by node, since the divisor keeps fewer fanins and their positions can
            // differ from those in f.
            int at = node_get_fanin_index(d, f->fanin[i]);
            if ((common == 1 || common == 2) && d->F->count > 0) {
                // Has to stop the test, because the index is used to read the cover on the next
                // line.
                ASSERT_GE(at, 0);
                EXPECT_EQ(tt::literal(d->F, 0, at) & common, common);
            }
        }
        node_free(d);
    }
}

// A neutral constant must give a fresh copy of the other operand, and a dominating constant must
// give a constant without fanins.
TEST_F(Algebra, ConstantOperands) {
    node_t *zero = keep(node_constant(0)), *one = keep(node_constant(1));
    node_t *g = make({0, 1}, {"1-", "01"});
    // Names and an internal type are set on purpose, so that a copy which carried them along would
    // be noticed.
    g->name = util_strsav("g");
    g->short_name = util_strsav("a");
    g->type = INTERNAL;
    node_t *copies[] = {node_and(one, g), node_and(g, one), node_or(zero, g), node_or(g, zero)};
    for (node_t *c : copies) {
        EXPECT_EQ(c->name, nullptr);
        EXPECT_EQ(c->short_name, nullptr);
        EXPECT_EQ(c->type, UNASSIGNED);
        EXPECT_EQ(c->nin, 2);
        EXPECT_TRUE(node_equal(c, g));
        node_free(c);
    }
    // Runs parallel to expected, entry by entry. The loop bound of 6 has to change together with
    // both arrays.
    node_t *constants[] = {node_and(zero, g), node_and(g, zero), node_or(one, g),
                           node_or(g, one),   node_not(zero),    node_not(one)};
    node_function_t expected[] = {NODE_0, NODE_0, NODE_1, NODE_1, NODE_1, NODE_0};
    for (int i = 0; i < 6; i++) {
        EXPECT_EQ(node_function(constants[i]), expected[i]) << i;
        EXPECT_EQ(constants[i]->nin, 0) << i;
        node_free(constants[i]);
    }
    // Not of not gives the function back; and of a literal with itself has
    // one fanin.
    node_t *once = node_not(g), *twice = node_not(once);
    EXPECT_TRUE(node_equal(twice, g));
    node_free(once);
    node_free(twice);
    // The same fanin comes in from both operands and has to be merged, so x3·x3 keeps one column
    // pair instead of two.
    node_t *a = keep(node_literal(leaves[3], 1));
    node_t *aa = node_and(a, a);
    EXPECT_EQ(aa->nin, 1);
    node_free(aa);
}

// Classification goes by the form of the cover. Three cubes of one literal each are an OR whatever
// the phases, while "10" with "1-" is complex although the function is just x0.
TEST_F(Algebra, Classification) {
    node_t *x = leaves[0], *y = leaves[1];
    node_t *px = keep(node_literal(x, 1)), *nx = keep(node_literal(x, 0));
    node_t *py = keep(node_literal(y, 1));
    struct row {
        node_t *node;
        node_function_t expected;
    } cases[] = {
        {px, NODE_BUF},
        {nx, NODE_INV},
        {keep(node_and(px, py)), NODE_AND},
        {keep(node_or(px, py)), NODE_OR},
        {keep(node_xor(px, py)), NODE_COMPLEX},
        {keep(node_constant(0)), NODE_0},
        {keep(node_constant(1)), NODE_1},
        {keep(node_alloc()), NODE_UNDEFINED},
        {make({0, 1, 2}, {"1--", "-0-", "--1"}), NODE_OR},
        {make({0, 1}, {"10", "1-"}), NODE_COMPLEX},
    };
    // The streamed cube count is evaluated only when an expectation fails, so it is not asked of
    // the node without a cover in a passing run.
    for (const row &r : cases)
        EXPECT_EQ(node_function(r.node), r.expected) << node_num_cube(r.node);
    // For terminals the type alone decides; neither of these nodes has a cover.
    node_t *pi = keep(node_alloc());
    pi->type = PRIMARY_INPUT;
    EXPECT_EQ(node_function(pi), NODE_PI);
    node_t *po = keep(node_alloc());
    po->type = PRIMARY_OUTPUT;
    EXPECT_EQ(node_function(po), NODE_PO);
    // Three covers that are not minimum-base: a fanin no cube uses, leaf 0 given twice, and a
    // fanin with no cube at all. The empty case is handled apart because rows[0] would not exist.
    for (rows_t rows : {rows_t{"-"}, rows_t{"1-"}, rows_t{}}) {
        node_t *bad =
            make(rows.empty() ? std::vector<int>{0} : std::vector<int>(rows[0].size(), 0), rows);
        EXPECT_FATAL(node_function(bad), "node", "node_function: function is not minimum-base");
    }
}

// Each cube of f has two literals, which makes four literals in two cubes. A constant 1 counts one
// cube and no literal, and a primary input counts zero for both.
TEST_F(Algebra, Measures) {
    node_t *f = make({0, 1, 2}, {"10-", "1-1"}); // a·b' + a·c
    EXPECT_EQ(node_num_literal(f), 4);
    EXPECT_EQ(node_num_cube(f), 2);
    int *counts = node_literal_count(f);
    // Two counters per fanin, positive phase first: a occurs twice as a, b once as b', c once as
    // c. The caller releases the array.
    EXPECT_EQ(std::vector<int>(counts, counts + 6), (std::vector<int>{2, 0, 0, 1, 1, 0}));
    FREE(counts);
    node_t *one = keep(node_constant(1));
    EXPECT_EQ(node_num_literal(one), 0);
    EXPECT_EQ(node_num_cube(one), 1);
    counts = node_literal_count(one);
    // A constant still gets an array to release, although it has no fanin to count. Only the
    // primary input below answers with null.
    EXPECT_NE(counts, nullptr);
    FREE(counts);
    node_t *pi = keep(node_alloc());
    pi->type = PRIMARY_INPUT;
    EXPECT_EQ(node_num_literal(pi), 0);
    EXPECT_EQ(node_num_cube(pi), 0);
    EXPECT_EQ(node_literal_count(pi), nullptr);
}

// Phase is read from the literals in the cubes: x appears as x and x', so it is binate, while y
// and z appear only positive.
TEST_F(Algebra, InputPhase) {
    node_t *x = leaves[0], *y = leaves[1], *z = leaves[2];
    node_t *f = make({0, 1, 2}, {"11-", "0-1"}); // x·y + x'·z
    EXPECT_EQ(node_input_phase(f, x), BINATE);
    EXPECT_EQ(node_input_phase(f, y), POS_UNATE);
    EXPECT_EQ(node_input_phase(f, z), POS_UNATE);
    // Here x is the second fanin, so the phase must be found by node and not by leaf number. The
    // cube is y·x', which makes x negative.
    EXPECT_EQ(node_input_phase(make({1, 0}, {"10"}), x), NEG_UNATE);
    // Unknown covers two cases: a node that is not a fanin, and on the next line a fanin that no
    // cube mentions.
    EXPECT_EQ(node_input_phase(f, leaves[5]), PHASE_UNKNOWN);
    EXPECT_EQ(node_input_phase(make({0, 1}, {"1-"}), y), PHASE_UNKNOWN);
    node_t *pi = keep(node_alloc());
    pi->type = PRIMARY_INPUT;
    EXPECT_EQ(node_input_phase(pi, x), PHASE_UNKNOWN);
    // An internal node with a fanin but no cover gives an unknown phase, where a primary output is
    // fatal.
    node_t *bare = keep(node_alloc());
    bare->nin = 1;
    bare->fanin = ALLOC(node_t *, 1);
    bare->fanin[0] = x;
    bare->type = INTERNAL;
    EXPECT_EQ(node_input_phase(bare, x), PHASE_UNKNOWN);
    node_t *po = keep(node_alloc());
    po->type = PRIMARY_OUTPUT;
    EXPECT_FATAL(node_input_phase(po, x), "iphase",
                 "node_input_phase: primary output node does not have a function");
    node_t *bad = make({0}, {"1"});
    // Fanin 0 owns elements 0 and 1, and a positive literal has only element 1. Removing it leaves
    // a literal that allows neither value, which no valid cube contains.
    set_remove(sf_set(bad->F, 0), 1);
    EXPECT_FATAL(node_input_phase(bad, x), "iphase", "node_input_phase: bad cube");
}

// A result must cover the minterms of F outside D and stay inside F + D. With F = {1, 2} and D =
// {2, 3}, it must hold 1, may hold 2 and 3, and nothing else.
TEST_F(Algebra, SimplifyEveryModeStaysWithinOnsetAndDontCares) {
    for (int trial = 0; trial < 120; trial++) {
        node_t *f = random(8, 8);
        node_t *dc = rng() % 3 == 0 ? nullptr : random(8, 4);
        tt::table tf = eval.of(f);
        // Without a don't-care node the table is all false, and the two bounds below close on F
        // itself.
        tt::table td = dc != nullptr ? eval.of(dc) : tt::table(kLeaves, false);
        for (int mode = 0; mode <= 7; mode++) {
            SCOPED_TRACE("trial " + std::to_string(trial) + " mode " + std::to_string(mode));
            node_t *s = node_simplify(f, dc, mode);
            tt::table ts = eval.of(s);
            // Minterms of F that D also holds are free.
            EXPECT_TRUE((tf & ~td).implies(ts));
            EXPECT_TRUE(ts.implies(tf | td));
            // Modes 0 and 1 make no use of the don't-cares, so the function must come back
            // exactly.
            if (mode <= 1) {
                EXPECT_TRUE(ts == tf);
            }
            // Covers without a cube or a fanin come back as plain copies and may still have
            // repeated fanins.
            if (f->F->count > 0 && f->nin > 0) {
                EXPECT_TRUE(well_formed(s));
            }
            node_free(s);
        }
        EXPECT_TRUE(eval.of(f) == tf) << "the operand changed";
    }
}

TEST_F(Algebra, SimplifyEdges) {
    // No cube or no fanin: a copy, names and all.
    node_t *f = make({0, 1}, {});
    f->name = util_strsav("f");
    node_t *s = node_simplify(f, nullptr, 2);
    EXPECT_STREQ(s->name, "f");
    EXPECT_EQ(s->nin, 2);
    node_free(s);
    // Two cubes x0·x1 + x0·x1', which together are just x0. The replacement at the end depends on
    // this redundancy.
    node_t *g = make({0, 1}, {"11", "10"});
    // 8 and -1 lie just outside the valid modes 0 to 7.
    EXPECT_FATAL(node_simplify(g, nullptr, 8), "node", "node_simplify: bad mode\n");
    EXPECT_FATAL(node_simplify(g, nullptr, -1), "node", "node_simplify: bad mode\n");

    // Minimization by reduced offsets expands x and x' into the same full
    // cube twice: one cube stays.
    node_t *both = make({0}, {"1", "0"});
    for (int mode : {NODE_SIM_CALDER, NODE_SIM_DCSIMP, NODE_SIM_NOCOMP, NODE_SIM_SNOCOMP}) {
        s = node_simplify(both, nullptr, mode);
        EXPECT_EQ(node_function(s), NODE_1) << mode;
        EXPECT_EQ(s->F->count, 1) << mode;
        node_free(s);
    }

    // Replacement only when the literal count falls.
    node_t *lit = keep(node_literal(leaves[0], 1));
    // A single literal cannot be shortened, so the call reports 0 and leaves the node as it is.
    EXPECT_EQ(node_simplify_replace(lit, nullptr, NODE_SIM_CALDER), 0);
    EXPECT_EQ(lit->F->count, 1);
    tt::table before = eval.of(g);
    // Four literals fall to one, so the node is rewritten in place and loses fanin x1. The return
    // value of 1 reports the change.
    EXPECT_EQ(node_simplify_replace(g, nullptr, NODE_SIM_CALDER), 1);
    EXPECT_TRUE(eval.of(g) == before);
    EXPECT_EQ(g->nin, 1);
    EXPECT_EQ(node_num_literal(g), 1);
}

// The cubes start with 2 + 2 + 2 + 3 = 9 literals. "11-" and "10-" differ in one position only and
// merge to "1--", so the count has to drop while the function stays.
TEST_F(Algebra, Distance1Merge) {
    node_t *f = make({0, 1, 2}, {"11-", "10-", "01-", "001"});
    tt::table before = eval.of(f);
    node_distance1_merge(f);
    EXPECT_TRUE(eval.of(f) == before);
    EXPECT_LT(node_num_literal(f), 9);
    f->type = INTERNAL;
    error_init();
    EXPECT_TRUE(node_check(f)) << error_string();
    f->type = UNASSIGNED;
}

// Disjoint from f and together with f everything: the two checks allow exactly one function,
// whatever cubes the cover uses.
TEST_F(Algebra, ComplementCoversExactlyTheRest) {
    for (int trial = 0; trial < 200; trial++) {
        node_t *f = random(8, 6);
        node_complement(f);
        ASSERT_NE(f->R, nullptr);
        std::vector<tt::table> fanins;
        // One table per fanin position, so a repeated fanin appears as often as the cover has
        // columns for it.
        for (int i = 0; i < f->nin; i++)
            fanins.push_back(eval.of(f->fanin[i]));
        tt::table r = tt::of_cover(f->R, f->nin, fanins, kLeaves);
        EXPECT_TRUE((r & eval.of(f)).is_zero());
        EXPECT_TRUE((r | eval.of(f)) == tt::table(kLeaves, true));
        // Over a minimum base the cached complement passes the node check.
        node_minimum_base(f);
        // An existing complement would be kept by this call, so the check passes only if the cover
        // in R fits the reduced fanins.
        node_complement(f);
        f->type = INTERNAL;
        error_init();
        EXPECT_TRUE(node_check(f)) << error_string();
        f->type = UNASSIGNED;
    }
    // A cached complement is kept; terminals get none.
    node_t *g = make({0}, {"1"});
    node_complement(g);
    set_family_t *R = g->R;
    node_complement(g);
    // Comparing the pointers shows that the second call did not build the cover again.
    EXPECT_EQ(g->R, R);
    node_t *pi = keep(node_alloc());
    pi->type = PRIMARY_INPUT;
    node_complement(pi);
    EXPECT_EQ(pi->R, nullptr);
    node_t *zero = keep(node_constant(0));
    node_complement(zero);
    // The complement of constant 0 is constant 1, which over no fanins is one cube.
    EXPECT_EQ(zero->R->count, 1);
}

// Each operation must stop with its own message when an operand has no cover. The node without one
// is passed on the left in some rows and on the right in others.
TEST(AlgebraFatal, MissingFunctions) {
    node_t *bare = node_alloc();
    // The literal only refers to bare as its fanin and has a cover of its own, so it is the valid
    // operand in every pair.
    node_t *lit = node_literal(bare, 1);
    struct row {
        const char *message;
        void (*run)(node_t *, node_t *);
    } cases[] = {
        {"node_and: node does not have a function", [](node_t *b, node_t *l) { node_and(l, b); }},
        {"node_or: node does not have a function", [](node_t *b, node_t *l) { node_or(b, l); }},
        {"node_not: node does not have a function", [](node_t *b, node_t *) { node_not(b); }},
        {"node_largest_cube_divisor: node does not have a function",
         [](node_t *b, node_t *) { node_largest_cube_divisor(b); }},
        {"node_contains: node does not have a function",
         [](node_t *b, node_t *l) { node_contains(l, b); }},
        {"node_equal_by_name: node does not have a function",
         [](node_t *b, node_t *l) { node_equal_by_name(l, b); }},
        {"node_simplify: node does not have a function",
         [](node_t *b, node_t *) { node_simplify(b, nullptr, 0); }},
        {"node_num_literal: node does not have a function",
         [](node_t *b, node_t *) { node_num_literal(b); }},
        {"node_num_cube: node does not have a function",
         [](node_t *b, node_t *) { node_num_cube(b); }},
        {"node_literal_count: node does not have a function",
         [](node_t *b, node_t *) { node_literal_count(b); }},
        {"node_complement: node does not have a function",
         [](node_t *b, node_t *) { node_complement(b); }},
    };
    // Captureless lambdas fit the plain function pointer, so a row can ignore the operand it has
    // no use for.
    for (const row &r : cases)
        EXPECT_FATAL(r.run(bare, lit), "node", r.message);
    EXPECT_FATAL(node_constant(2), "node", "node_constant: phase must be 0 or 1");
    EXPECT_FATAL(node_constant(-1), "node", "node_constant: phase must be 0 or 1");
    node_free(lit);
    node_free(bare);
}

} // namespace
