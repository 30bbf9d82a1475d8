// Network decomposition: the algebraic and technology forms keep every
// network's behaviour, give the documented shapes on small nodes, respect
// their fanin limits, and refuse the limits that cannot shrink a tree.
#include "ex_nets.h"
#include "test_net.h"

#include "restructure/decomp.h"
#include "restructure/kernel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

namespace {

// The node as a term over the inputs: AND(..)/OR(..) with the fanin terms
// sorted (sweeping may reorder fanins), a complemented fanin marked with '.
std::string term(node_t *node) {
    if (node->type == PRIMARY_INPUT)
        return node->name;
    node_function_t f = node_function(node);
    std::string op = f == NODE_AND ? "AND" : f == NODE_OR ? "OR" : f == NODE_INV ? "INV" : "?";
    if (f == NODE_BUF)
        return term(node->fanin[0]);
    std::vector<std::string> parts;
    for (int i = 0; i < node->nin; i++) {
        parts.push_back(term(node->fanin[i]));
        if (f != NODE_INV && node_input_phase(node, node->fanin[i]) == NEG_UNATE)
            parts.back() += "'";
    }
    std::sort(parts.begin(), parts.end());
    std::string out = op + "(";
    for (size_t i = 0; i < parts.size(); i++)
        out += (i > 0 ? "," : "") + parts[i];
    return out + ")";
}

node_t *driver(network_t *net, const char *output) {
    return network_find_node(net, output)->fanin[0];
}

std::vector<node_t *> internals(network_t *net) {
    std::vector<node_t *> out;
    for (ls_item *item = net->nodes->first; item != nullptr; item = item->next)
        if (((node_t *)item->data)->type == INTERNAL)
            out.push_back((node_t *)item->data);
    return out;
}

struct Decomp : ex::gates {
    Decomp() : ex::gates({"a", "b", "c", "d", "e"}) {}
};

TEST_F(Decomp, TechnologyShapes) {
    // a b c d e under (2, 2): groups {a, b, c} and {d, e}, then {a, b} and
    // {c}; the group of one is the literal itself once swept.
    gate("f", {0, 1, 2, 3, 4}, {"11111"});
    network_t *before = network_dup(net);
    decomp_tech_network(net, 2, 2);
    EXPECT_EQ(term(driver(net, "o_f")), "AND(AND(AND(a,b),c),AND(d,e))");
    EXPECT_TRUE(ex::same_behaviour(before, net));
    network_free(before);

    // Under (0, 2) the ANDs become ORs of complemented inputs.
    network_t *n = network_alloc();
    node_t *a = nb::input(n, "a"), *b = nb::input(n, "b"), *c = nb::input(n, "c");
    nb::output(n, nb::gate(n, "g", {a, b, c}, {"11-", "--0"}), "o");
    before = network_dup(n);
    decomp_tech_network(n, 0, 2);
    for (node_t *node : internals(n))
        EXPECT_NE(node_function(node), NODE_AND) << term(node);
    EXPECT_TRUE(ex::same_behaviour(before, n));
    network_free(before);
    network_free(n);
}

TEST_F(Decomp, BinateOrIsOne) {
    // a + a' + b.
    gate("f", {0, 1}, {"1-", "0-", "-1"});
    network_t *before = network_dup(net);
    decomp_tech_network(net, 2, 2);
    EXPECT_EQ(node_function(driver(net, "o_f")), NODE_1);
    EXPECT_TRUE(ex::same_behaviour(before, net));
    network_free(before);
}

TEST_F(Decomp, RandomNetworksKeepTheirBehaviour) {
    struct limits {
        int and_limit, or_limit;
    };
    const limits cases[] = {{2, 0}, {0, 2}, {2, 2}, {3, 4}, {1073741824, 1073741824}};
    using pass = std::function<void(network_t *)>;
    const std::pair<const char *, pass> algebraic[] = {{"quick", decomp_quick_network},
                                                       {"good", decomp_good_network},
                                                       {"disjoint", decomp_disj_network},
                                                       {"inverters", decomp_explicit_inverters}};
    std::mt19937 rng(11);
    for (int trial = 0; trial < 10; trial++) {
        ex::shape s;
        s.inputs = 5 + (int)(rng() % 8);
        s.nodes = 3 + (int)(rng() % 10);
        network_t *original = ex::kernel_network(rng, s);
        for (const limits &l : cases) {
            SCOPED_TRACE("tech " + std::to_string(l.and_limit) + " " + std::to_string(l.or_limit) +
                         ", trial " + std::to_string(trial));
            network_t *work = network_dup(original);
            decomp_tech_network(work, l.and_limit, l.or_limit);
            EXPECT_TRUE(ex::same_behaviour(original, work));
            for (node_t *node : internals(work)) {
                node_function_t f = node_function(node);
                EXPECT_NE(f, NODE_COMPLEX);
                if (f == NODE_AND) {
                    EXPECT_GT(l.and_limit, 0);
                    EXPECT_LE(node->nin, l.and_limit);
                }
                if (f == NODE_OR) {
                    EXPECT_GT(l.or_limit, 0);
                    EXPECT_LE(node->nin, l.or_limit);
                }
            }
            network_free(work);
        }
        for (auto &[name, run] : algebraic) {
            SCOPED_TRACE(std::string(name) + ", trial " + std::to_string(trial));
            network_t *work = network_dup(original);
            run(work);
            EXPECT_TRUE(ex::same_behaviour(original, work));
            network_free(work);
        }
        network_free(original);
    }
}

TEST_F(Decomp, AlgebraicShapes) {
    // a b + c d splits by support; a single cube stays as it is.
    node_t *f = gate("f", {0, 1, 2, 3}, {"11--", "--11"});
    node_t *g = gate("g", {0, 1, 2}, {"110"});
    sm_matrix *m = dec_node_to_sm(f);
    {
        tn::capture out(tn::capture::OUT);
        dec_sm_print(m);
        EXPECT_EQ(out.take(), "  1  1  .  .\n  .  .  1  1\n  a  b  c  d\n");
    }
    sm_free(m);
    network_t *before = network_dup(net);
    decomp_disj_network(net);
    EXPECT_EQ(term(f), "OR(AND(a,b),AND(c,d))");
    EXPECT_EQ(term(g), "AND(a,b,c')");
    EXPECT_TRUE(ex::same_behaviour(before, net));
    network_free(before);

    // a b + a c + d by the good divisor: b + c becomes a node.
    before = network_dup(net);
    node_t *h = gate("h", {0, 1, 2, 3}, {"11--", "1-1-", "---1"});
    network_free(before);
    before = network_dup(net);
    int nodes = lsLength(net->nodes);
    decomp_good_node(net, h);
    EXPECT_EQ(lsLength(net->nodes), nodes + 1);
    EXPECT_EQ(node_num_literal(h), 3);
    EXPECT_TRUE(ex::same_behaviour(before, net));
    // No divisor left: nothing changes.
    std::string now = tn::dump(net);
    decomp_quick_node(net, g);
    EXPECT_EQ(tn::dump(net), now);
    network_free(before);
}

TEST_F(Decomp, OneInverterServesEveryPositiveUse) {
    node_t *x = gate("x", {0, 1}, {"11"});
    node_t *inv = nb::gate(net, "inv", {x}, {"0"});
    nb::output(net, inv, "o_inv");
    node_t *f = nb::gate(net, "f", {x, in[2]}, {"11", "0-"});
    node_t *g = nb::gate(net, "g", {x, in[3]}, {"11"});
    nb::output(net, f, "o_f2");
    nb::output(net, g, "o_g2");
    network_t *before = network_dup(net);
    int nodes = lsLength(net->nodes);
    decomp_explicit_inverters(net);
    // The inputs a, b, c, d get an inverter each; x keeps its own.
    EXPECT_EQ(lsLength(net->nodes), nodes + 4);
    int inverters = 0;
    for (ls_item *item = x->fanout->first; item != nullptr; item = item->next)
        inverters += node_function(((fanout_rec_t *)item->data)->fanout) == NODE_INV;
    EXPECT_EQ(inverters, 1);
    EXPECT_EQ(term(g), "AND(INV(AND(INV(a)',INV(b)'))',INV(d)')");
    // Every use left inside the network is a complemented one.
    for (node_t *node : internals(net))
        for (int i = 0; i < node->nin; i++)
            EXPECT_EQ(node_input_phase(node, node->fanin[i]), NEG_UNATE) << term(node);
    EXPECT_TRUE(ex::same_behaviour(before, net));
    network_free(before);
}

TEST_F(Decomp, ExactTreesAndRefusedLimits) {
    // Seven inputs under 3: groups of 3, 3 and 1.
    decomp_tree_t *tree = decomp_tree(7, 3, node_and);
    EXPECT_EQ(array_n(tree->leaves), 7);
    EXPECT_EQ(tree->root, array_fetch(node_t *, tree->nodes, 0));
    EXPECT_EQ(tree->root->nin, 3);
    for (int i = 0; i < array_n(tree->nodes); i++)
        node_free(array_fetch(node_t *, tree->nodes, i));
    decomp_tree_free(tree);

    node_t *f = gate("f", {0, 1, 2}, {"111"});
    node_t *o = gate("o", {0, 1}, {"1-", "-1"});
    EXPECT_FATAL(decomp_and(net, f, 0), "dec_tech", "Error: wrong fanin limit for AND gate");
    EXPECT_FATAL(decomp_or(net, o, -1), "dec_tech", "Error: wrong fanin limit for OR gate");
    // A limit of 1 would never shrink the tree.
    EXPECT_FATAL(decomp_and(net, f, 1), "dec_tech", "Error: wrong fanin limit for AND gate");
    EXPECT_FATAL(decomp_tech_network(net, 2, 1), "dec_tech",
                 "Error: wrong fanin limit for OR gate");
    EXPECT_FATAL(decomp_and(net, o, 2), "dec_tech",
                 "Error: function type is not AND in decomp_and");
    EXPECT_FATAL(decomp_or(net, f, 2), "dec_tech", "Error: function type is not OR in decomp_or");
}

} // namespace
