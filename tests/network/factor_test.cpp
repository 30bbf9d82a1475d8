// Factored forms: the documented trees, the two walk orders, literal counts
// and values, trees and node arrays against the oracle (also after the node
// changed), and trees too wide for recursion along their sibling chains.
#include "net_builder.h"
#include "random_net.h"

#include "network/factor.h"
#include "network/node_algebra.h"
#include "network/sweep.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

namespace {

using strings = std::vector<std::string>;

// The tree in prefix text: a leaf is its fanin's name.
std::string shape(node_t *node, ft_node_t *t) {
    // Recursion goes down through child only, and siblings are handled by the loop. An AND or OR
    // must have at least one child, because the closing parenthesis is written after the last one.
    switch (t->type) {
    case FT_ZERO:
        return "0";
    case FT_ONE:
        return "1";
    case FT_LEAF:
        return node->fanin[t->index]->name;
    case FT_INV:
        return "!" + shape(node, t->child);
    default: {
        std::string text = t->type == FT_AND ? "AND(" : "OR(";
        for (ft_node_t *s = t->child; s != nullptr; s = s->sibling)
            text += shape(node, s) + (s->sibling != nullptr ? "," : ")");
        return text;
    }
    }
}

std::string shape(node_t *node) {
    // Builds a tree if the node has none, so callers need not factor first. a b + a c gives
    // "AND(a,OR(c,b))".
    factor_ensure(node);
    return node_slots_of(node)->factored != nullptr ? shape(node, node_slots_of(node)->factored)
                                                    : "none";
}

// The tree's function, evaluated from the tree alone.
tt::table of_tree(node_t *node, ft_node_t *t, tt::evaluator &e) {
    switch (t->type) {
    case FT_ZERO:
        return tt::table(e.nvars(), false);
    case FT_ONE:
        return tt::table(e.nvars(), true);
    case FT_LEAF:
        return e.of(node_get_fanin(node, t->index));
    case FT_INV:
        return ~of_tree(node, t->child, e);
    default: {
        // Starts from the value that changes nothing: 1 for an AND, 0 for an OR.
        tt::table acc(e.nvars(), t->type == FT_AND);
        for (ft_node_t *s = t->child; s != nullptr; s = s->sibling)
            acc = t->type == FT_AND ? acc & of_tree(node, s, e) : acc | of_tree(node, s, e);
        return acc;
    }
    }
}

// A visitor for factor_traverse; data points to the int that counts. It returns 0 because any
// other value would end the walk early.
int count_leaves(node_t *, ft_node_t *t, void *data) {
    *(int *)data += t->type == FT_LEAF;
    return 0;
}

struct Factor : testing::Test {
    network_t *net = network_alloc();
    // The order is also the variable order of the evaluators. The names a to h are taken by the
    // inputs, so the gates of the tests are called f1, g1 and so on.
    std::vector<node_t *> in;
    Factor() {
        for (const char *name : {"a", "b", "c", "d", "e", "f", "g", "h"})
            in.push_back(nb::input(net, name));
    }
    // Consistency is checked after every test, before the network and all nodes in it are freed.
    // Nodes a test makes outside the network it must free itself.
    void TearDown() override {
        EXPECT_CONSISTENT(net);
        network_free(net);
    }
    node_t *a() { return in[0]; }
    node_t *b() { return in[1]; }
    node_t *c() { return in[2]; }
    node_t *d() { return in[3]; }
    node_t *e() { return in[4]; }
    // The node's function computed by the nodes of factor_to_node_array.
    tt::table of_array(node_t *node, tt::evaluator &e) {
        array_t *nodes = factor_to_node_array(node);
        EXPECT_GT(array_n(nodes), 0);
        // Entry 0 is the root of the array's nodes. It must be evaluated before the loop frees the
        // nodes it is built on.
        tt::table t = e.of(array_fetch(node_t *, nodes, 0));
        for (int i = 0; i < array_n(nodes); i++) {
            node_t *n = array_fetch(node_t *, nodes, i);
            EXPECT_EQ(n->network, nullptr);
            node_free(n);
        }
        array_free(nodes);
        return t;
    }
};

TEST_F(Factor, DocumentedTrees) {
    // No rows make the constant 0, while one row of width zero makes the constant 1.
    node_t *zero = nb::gate(net, "zero", {}, {});
    node_t *one = nb::gate(net, "one", {}, {""});
    node_t *pos = nb::gate(net, "pos", {a()}, {"1"});
    node_t *neg = nb::gate(net, "neg", {a()}, {"0"});
    node_t *f = nb::gate(net, "f1", {a(), b(), c()}, {"11-", "1-1"});
    EXPECT_EQ(shape(zero), "0");
    EXPECT_EQ(shape(one), "1");
    EXPECT_EQ(shape(pos), "a");
    EXPECT_EQ(shape(neg), "!a");
    // Divided by a, the literal of two cubes; the cubes come last first.
    EXPECT_EQ(shape(f), "AND(a,OR(c,b))");
    // Sharing a brings the four literals of a b + a c down to three. A primary input has no
    // literals of its own.
    EXPECT_EQ(factor_num_literal(f), 3);
    EXPECT_EQ(factor_num_used(f, a()), 1);
    EXPECT_EQ(factor_num_used(f, d()), 0);
    EXPECT_EQ(factor_num_literal(a()), 0);
}

TEST_F(Factor, WalkOrders) {
    node_t *f = nb::gate(net, "f1", {a(), b(), c()}, {"11-", "1-1"});
    auto visit = [](node_t *node, ft_node_t *t, void *data) {
        std::string &s = *(std::string *)data;
        s += t->type == FT_LEAF  ? std::string(node->fanin[t->index]->name)
             : t->type == FT_AND ? "&"
                                 : "|";
        return 0;
    };
    // The second order is the exact reverse of the first: it visits children before their parent
    // and siblings from last to first, so b comes before c and the inner OR before a.
    std::string before, after;
    EXPECT_EQ(factor_traverse(f, visit, &before, 0), 0);
    EXPECT_EQ(factor_traverse(f, visit, &after, 1), 0);
    EXPECT_EQ(before, "&a|cb");
    EXPECT_EQ(after, "bc|a&");
    int seen = 0;
    auto stop_at_leaf = [](node_t *, ft_node_t *t, void *data) {
        ++*(int *)data;
        return t->type == FT_LEAF ? 1 : 0;
    };
    // A result other than 0 stops the walk and is passed on. Parents first, the walk sees the AND
    // and then the leaf a, two visits; children first, it meets the leaf b at once.
    EXPECT_EQ(factor_traverse(f, stop_at_leaf, &seen, 0), 1);
    EXPECT_EQ(seen, 2);
    seen = 0;
    EXPECT_EQ(factor_traverse(f, stop_at_leaf, &seen, 1), 1);
    EXPECT_EQ(seen, 1);
}

TEST_F(Factor, QuickDivisor) {
    // This is a b c + a b d + e. Two cubes share a b, and what remains of them is c + d.
    node_t *f = nb::gate(net, "f1", {a(), b(), c(), d(), e()}, {"111--", "11-1-", "----1"});
    node_t *div = factor_quick_divisor(f);
    ASSERT_NE(div, nullptr);
    EXPECT_EQ(rn::cubes(div), (strings{"c", "d"}));
    node_free(div);
    // No literal occurs in two cubes of a b + c d, so there is no divisor. Null is also the answer
    // for a primary input.
    node_t *flat = nb::gate(net, "flat", {a(), b(), c(), d()}, {"11--", "--11"});
    EXPECT_EQ(factor_quick_divisor(flat), nullptr);
    EXPECT_EQ(factor_quick_divisor(a()), nullptr);
    // The recursion works on the node it is given, so it gets a copy; with no divisor to be found,
    // the cubes must come out unchanged.
    node_t *copy = node_dup(flat);
    factor_recur(copy, factor_quick_divisor);
    EXPECT_EQ(rn::cubes(copy), rn::cubes(flat));
    node_free(copy);
    EXPECT_EQ(shape(flat), "OR(AND(c,d),AND(a,b))");
}

TEST_F(Factor, BestCubeLiteral) {
    // The cubes are a c, a b, a c' and b c. Of the literals in the cube a b, a occurs in three and
    // b in two, so a wins.
    node_t *f = nb::gate(net, "f1", {a(), b(), c()}, {"1-1", "11-", "1-0", "-11"});
    node_t *la = node_literal(a(), 1), *lb = node_literal(b(), 1), *nb_ = node_literal(b(), 0);
    node_t *ab = node_and(la, lb);
    node_t *l = best_cube_literal(f, ab);
    ASSERT_NE(l, nullptr);
    EXPECT_EQ(l->fanin[0], a());
    EXPECT_EQ(node_function(l), NODE_BUF);
    node_free(l);
    // Ties go to the first literal of c found among f's fanins.
    node_t *g = nb::gate(net, "g1", {a(), b()}, {"10", "01"});
    // For a b' + a' b, both a and b' occur in one cube. The tie goes to a, the first fanin,
    // although b' is the first operand here.
    node_t *ab2 = node_and(nb_, la);
    l = best_cube_literal(g, ab2);
    EXPECT_EQ(l->fanin[0], a());
    EXPECT_EQ(node_function(l), NODE_BUF);
    node_free(l);
    for (node_t *n : {ab, ab2, la, lb, nb_})
        node_free(n);
}

TEST_F(Factor, RandomTreesComputeTheFunction) {
    std::mt19937 rng(23);
    tt::evaluator e(in);
    for (int trial = 0; trial < 200; trial++) {
        SCOPED_TRACE("trial " + std::to_string(trial));
        int n_vars = 1 + (int)(rng() % 7);
        int n_cubes = (int)(rng() % 10);
        node_t *f = tt::random_node(rng, in, n_vars, n_cubes, 0.5);
        // The network now owns f, so the loop does not free it.
        network_add_node(net, f);
        node_minimum_base(f);
        tt::table t = e.of(f);
        factor_quick(f);
        ASSERT_NE(node_slots_of(f)->factored, nullptr);
        // The reference table was taken before factoring, so this compares the tree with the
        // function it was made from.
        EXPECT_TRUE(of_tree(f, node_slots_of(f)->factored, e) == t);
        int leaves = 0;
        factor_traverse(f, count_leaves, &leaves, 1);
        EXPECT_EQ(leaves, factor_num_literal(f));
        // Factoring may save literals but never add any; the bound does not drop below 1.
        EXPECT_LE(factor_num_literal(f), std::max(node_num_literal(f), 1));
        int used = 0;
        for (int i = 0; i < f->nin; i++)
            used += factor_num_used(f, f->fanin[i]);
        // Each leaf names one fanin, so the uses over all fanins must add up to the number of
        // leaves.
        EXPECT_EQ(used, leaves);
        EXPECT_TRUE(of_array(f, e) == t);
        node_t *copy = node_alloc();
        factor_dup(f, copy);
        // The copy receives only the tree, not the fanins, so its leaf positions are read against
        // f's fanins.
        EXPECT_EQ(shape(f, node_slots_of(copy)->factored), shape(f));
        node_free(copy);
    }
}

// A tree names fanins by position, so a change of the node's fanins or
// function must drop it.
TEST_F(Factor, ChangedNodesGetFreshTrees) {
    tt::evaluator oracle(in);
    node_t *g = nb::gate(net, "g1", {a(), b()}, {"11"});
    node_t *f = nb::gate(net, "f1", {c(), d(), e(), g}, {"1--1", "-1-1", "--11"});
    nb::output(net, f, "o");
    EXPECT_EQ(shape(f), "AND(g1,OR(e,d,c))");
    EXPECT_EQ(factor_num_used(f, g), 1);
    // Puts a b in place of g1, so f becomes a b (c + d + e). The old tree still named fanin g1;
    // the new one must not, and it has five literals.
    ASSERT_EQ(node_collapse(f, g), 1);
    EXPECT_EQ(factor_num_used(f, g), 0);
    EXPECT_EQ(factor_num_literal(f), 5);
    EXPECT_TRUE(of_array(f, oracle) == oracle.of(f));
    // A replacement by a function of fewer fanins.
    factor_ensure(f);
    // The literal node is used up by the replacement and is not freed here.
    node_replace(f, node_literal(a(), 0));
    EXPECT_EQ(node_slots_of(f)->factored, nullptr);
    // Asking for the count builds a new tree, since the old one was dropped.
    EXPECT_EQ(factor_num_literal(f), 1);
    EXPECT_TRUE(of_array(f, oracle) == ~oracle.of(a()));
    factor_ensure(f);
    node_invalidate(f);
    EXPECT_EQ(node_slots_of(f)->factored, nullptr);
}

TEST_F(Factor, BufferArrayIsANewLiteral) {
    node_t *buf = nb::gate(net, "buf", {a()}, {"1"});
    array_t *nodes = factor_to_node_array(buf);
    ASSERT_EQ(array_n(nodes), 1);
    node_t *n = array_fetch(node_t *, nodes, 0);
    // The array must hold a new buffer node, not the input a itself: callers free every node in
    // it, as of_array does, and would free a node the network still uses.
    EXPECT_NE(n, a());
    EXPECT_EQ(n->fanin[0], a());
    EXPECT_EQ(node_function(n), NODE_BUF);
    node_free(n);
    array_free(nodes);
}

TEST_F(Factor, Values) {
    node_t *g = nb::gate(net, "g1", {a(), b()}, {"11"});
    node_t *f = nb::gate(net, "f1", {g, c(), d()}, {"11-", "1-1"});
    node_t *h = nb::gate(net, "h1", {c()}, {"0"});
    nb::output(net, f, "o");
    nb::output(net, h, "p");
    // a = 1 (g once in f's tree g·(c + d)), b = 2: 1·2 - 1 - 2.
    EXPECT_EQ(node_value(g), -1);
    // Nodes that only feed an output, primary inputs and gates without fanout have no finite
    // value.
    EXPECT_EQ(node_value(f), NODE_VALUE_INFINITE);
    EXPECT_EQ(node_value(h), NODE_VALUE_INFINITE);
    EXPECT_EQ(node_value(a()), NODE_VALUE_INFINITE);
    nb::output(net, g, "q");
    EXPECT_EQ(node_value(g), 1); // plus b: g also feeds an output
    node_t *dangling = nb::gate(net, "x1", {a()}, {"1"});
    EXPECT_EQ(node_value(dangling), NODE_VALUE_INFINITE);
    char *buffer = nullptr;
    size_t size = 0;
    FILE *fp = open_memstream(&buffer, &size);
    node_print_value(fp, g);
    node_print_value(fp, h);
    std::fclose(fp);
    // Nodes that feed an output print under the output's name, here q and p rather than g1 and h1.
    // The buffer may be read only after fclose has completed it, and it is released with free.
    EXPECT_EQ(std::string(buffer, size), "{q}:\t1\n{p}:\t(inf)\n");
    std::free(buffer);
    // Only g has a finite value and the other two tie, so only g's place is checked: first when
    // ascending, last when descending.
    node_t *order[] = {h, g, f};
    std::qsort(order, 3, sizeof(node_t *), node_compare_value_ascending);
    EXPECT_EQ(order[0], g);
    std::qsort(order, 3, sizeof(node_t *), node_compare_value_descending);
    EXPECT_EQ(order[2], g);
}

// An OR of a million operands: releasing, copying and walking it must not
// follow the sibling chain by recursion.
TEST_F(Factor, WideTreesWalkAlongTheirSiblings) {
    node_t *f = nb::gate(net, "f1", {a(), b()}, {"1-", "-1"});
    ft_node_t *chain = nullptr;
    // Each new leaf goes in front and takes the chain so far as its sibling. The positions
    // alternate, so each of the two fanins gets 500000 leaves.
    for (int i = 0; i < 1000000; i++)
        chain = ft_alloc(FT_LEAF, i % 2, 0, chain, nullptr);
    // Any tree already there is released before the slot is overwritten, or it would be lost.
    // Since a tree is then present, the calls below use it and do not factor f again.
    factor_free(f);
    node_slots(f)->factored = ft_alloc(FT_OR, -1, 0, nullptr, chain);
    EXPECT_EQ(factor_num_literal(f), 1000000);
    int leaves = 0;
    factor_traverse(f, count_leaves, &leaves, 1);
    EXPECT_EQ(leaves, 1000000);
    node_t *copy = node_alloc();
    factor_dup(f, copy);
    EXPECT_EQ(factor_num_used(f, a()), 500000);
    node_free(copy); // releases its copy of the tree
    factor_free(f);
    EXPECT_EQ(node_slots_of(f)->factored, nullptr);
}

TEST_F(Factor, GoodFactoringNeedsTheKernelPackage) {
    node_t *f = nb::gate(net, "f1", {a(), b(), c()}, {"11-", "1-1"});
    // Without a registered kernel divisor, good factoring has nothing to call and must stop with a
    // message.
    factor_set_kernel_divisor(nullptr);
    EXPECT_FATAL(factor_good(f), "factor",
                 "factor_good_divisor: kernel extraction is not available");
    node_t *leaf = nb::gate(net, "x1", {a(), b()}, {"1-", "-1"});
    auto bad = [&]() {
        factor_free(leaf);
        // The tree starts out well formed and only its type is changed, to a value the conversion
        // does not know, so the type check is what has to stop it.
        node_slots(leaf)->factored = ft_alloc(FT_ZERO, -1, 0, nullptr, nullptr);
        node_slots_of(leaf)->factored->type = (ft_type_t)7;
        factor_to_node_array(leaf);
    };
    EXPECT_FATAL(bad(), "ft_util", "factor_to_nodes: wrong node type");
}

} // namespace
