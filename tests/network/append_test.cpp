// Network append and node inversion: the documented joins and failures, a
// failed append that leaves the growing network as it was, latch ends that
// no output may drive, and seeded random networks compared by simulation.
#include "net_builder.h"
#include "random_net.h"

#include "network/append.h"
#include "network/factor.h"
#include "network/invert.h"
#include "network/stg.h"
#include "shell/shell.h"

#include <gtest/gtest.h>

#include <set>

namespace {

using strings = std::vector<std::string>;

// Everything a caller can see of a network, node by node.
std::vector<std::string> snapshot(network_t *net) {
    // Nodes, latches and terminals are written in list order, so a mere reordering also makes two
    // snapshots differ.
    std::vector<std::string> out;
    for (ls_item *item = net->nodes->first; item != nullptr; item = item->next) {
        node_t *node = (node_t *)item->data;
        // The node's address is part of the line, so a node that was deleted and rebuilt with the
        // same name and function still counts as a change. For the same reason only snapshots of
        // one and the same network can be compared.
        std::string line = std::to_string((long)(std::uintptr_t)node) + " " + node->name + " " +
                           node->short_name + " t" + std::to_string(node->type) + " <";
        for (int i = 0; i < node->nin; i++)
            line += std::string(node->fanin[i]->name) + " ";
        line += "> ";
        for (const std::string &c : rn::cubes(node))
            line += "[" + c + "]";
        // Fanout records are listed beside the fanins, so a reader that was added or left behind
        // shows up even when the node itself kept its function.
        for (const std::string &r : nb::fanout_records(node))
            line += " " + r;
        out.push_back(line);
    }
    for (ls_item *item = net->latch->first; item != nullptr; item = item->next) {
        latch_t *l = (latch_t *)item->data;
        out.push_back(std::string("latch ") + l->input->name + " " + l->output->name);
    }
    for (const std::string &s : nb::names(net->pi))
        out.push_back("pi " + s);
    for (const std::string &s : nb::names(net->po))
        out.push_back("po " + s);
    return out;
}

// A is the network that grows and B the one appended to it. Both are freed separately in TearDown,
// so a test may not free either, and network_append must leave B to its caller. A is checked for
// consistency after failed appends too, because TearDown runs whatever the result was.
struct Append : testing::Test {
    network_t *A = network_alloc();
    network_t *B = network_alloc();
    void TearDown() override {
        EXPECT_CONSISTENT(A);
        network_free(A);
        network_free(B);
    }
    // The error text is reset first, so that error_string() afterwards holds just what this append
    // reported and can be compared as a whole.
    int append() {
        error_init();
        return network_append(A, B);
    }
};

// B's input g has the name of A's gate g = ab, so it becomes a reader of that gate and not a new
// input. B's h = g + c then has to come out as ab + c in A.
TEST_F(Append, InputNamedLikeANodeReadsIt) {
    node_t *a = nb::input(A, "a"), *b = nb::input(A, "b");
    node_t *g = nb::gate(A, "g", {a, b}, {"11"});
    nb::output(A, g, "o");
    node_t *bg = nb::input(B, "g"), *c = nb::input(B, "c");
    nb::output(B, nb::gate(B, "h", {bg, c}, {"1-", "-1"}), "p");
    strings b_before = snapshot(B);
    EXPECT_EQ(append(), 1);
    EXPECT_STREQ(error_string(), "");
    EXPECT_EQ(snapshot(B), b_before);
    // A had a and b; only B's c is new, since B's g was joined to the gate.
    EXPECT_EQ(network_num_pi(A), 3);
    node_t *h = network_find_node(A, "h");
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(node_get_fanin_index(h, g), 0);
    auto out = tt::network_outputs(A);
    node_t *ac = network_find_node(A, "c");
    // Variables are numbered by position in this list: 0 is a, 1 is b, 2 is c.
    tt::evaluator e({a, b, ac});
    EXPECT_TRUE(out["p"] == ((e.variable(0) & e.variable(1)) | e.variable(2)));
}

// The opposite direction: B's output y takes over A's input y. With f = y a' and k = c', f has to
// become c' a'.
TEST_F(Append, OutputNamedLikeAnInputDrivesIt) {
    node_t *y = nb::input(A, "y"), *a = nb::input(A, "a");
    node_t *f = nb::gate(A, "f", {y, a}, {"10"});
    nb::output(A, f, "o");
    A->stg = stg_alloc();
    node_t *c = nb::input(B, "c");
    nb::output(B, nb::gate(B, "k", {c}, {"0"}), "y");
    EXPECT_EQ(append(), 1);
    // A successful append drops the state graph attached to A; the cycle test below shows that a
    // refused one keeps it.
    EXPECT_EQ(A->stg, nullptr);
    node_t *newy = network_find_node(A, "y");
    ASSERT_NE(newy, nullptr);
    // The name y now belongs to an output node, and the lookup of y-0 proves that the join left no
    // renamed duplicate.
    EXPECT_EQ(newy->type, PRIMARY_OUTPUT);
    EXPECT_EQ(network_find_node(A, "y-0"), nullptr);
    // The count stays at two because c came in while y stopped being an input.
    EXPECT_EQ(network_num_pi(A), 2);
    // f and the output y must read the same driver, so the former input is bypassed and not merely
    // renamed.
    EXPECT_EQ(f->fanin[0], newy->fanin[0]);
    node_t *ac = network_find_node(A, "c");
    tt::evaluator e({a, ac});
    EXPECT_TRUE(tt::network_outputs(A)["o"] == (~e.variable(1) & ~e.variable(0)));
}

// Both networks have an internal node o. The call returns 0, yet B's node is still added, renamed
// to o-0, while A's own node keeps the name. A return of 0 therefore does not by itself mean that
// A is unchanged.
TEST_F(Append, OutputNamedLikeAnInternalNodeIsAlreadyDriven) {
    node_t *a = nb::input(A, "a");
    node_t *o = nb::gate(A, "o", {a}, {"0"});
    nb::output(A, o, "out");
    node_t *c = nb::input(B, "c");
    nb::gate(B, "o", {c}, {"1"});
    nb::output(B, network_find_node(B, "o"), "q");
    EXPECT_EQ(append(), 0);
    EXPECT_STREQ(error_string(), "network_append: node 'o' already driven\n");
    EXPECT_NE(network_find_node(A, "o-0"), nullptr);
    EXPECT_EQ(network_find_node(A, "o"), o);
}

// Two networks whose outputs feed each other's inputs: the append fails and
// the growing network stays node for node, pin for pin, as it was.
TEST_F(Append, ACycleLeavesTheNetworkAsItWas) {
    // The loop is x, g, output y of A, then input y, k, output x of B, and back to x. Neither
    // network has a cycle on its own; it appears only once both joins are made.
    node_t *x = nb::input(A, "x"), *a = nb::input(A, "a");
    node_t *g = nb::gate(A, "g", {x, a}, {"11"});
    nb::output(A, g, "y");
    nb::output(A, nb::gate(A, "h", {x}, {"0"}), "z");
    A->stg = stg_alloc();
    node_t *by = nb::input(B, "y");
    nb::output(B, nb::gate(B, "k", {by}, {"0"}), "x");
    nb::output(B, nb::gate(B, "g", {by}, {"1"}), "w"); // also already driven
    // Taken once A is fully built and before the append, so equality later means the very same
    // node objects with the same pins.
    strings before = snapshot(A);
    EXPECT_EQ(append(), 0);
    std::string message = error_string();
    // A search from the end limited to position 0 is a prefix test. The name clash has to be
    // reported before the cycle, and whatever text follows these two lines is left open.
    EXPECT_EQ(message.rfind("network_append: node 'g' already driven\n"
                            "error: network contains a cycle\n",
                            0),
              0u)
        << message;
    EXPECT_EQ(snapshot(A), before);
    EXPECT_NE(A->stg, nullptr);
}

// A latch output is driven by its latch: an output of the appended network
// of that name is reported and the latch keeps its output.
TEST_F(Append, LatchEndsAreAlreadyDriven) {
    // q is an input node by type, like y in the earlier test, but the latch created below drives
    // it. That is why B's output q may not take it over.
    node_t *a = nb::input(A, "a"), *q = nb::input(A, "q");
    node_t *g = nb::gate(A, "g", {a, q}, {"11"});
    node_t *d = nb::output(A, g, "d");
    latch_t *l;
    network_create_latch(A, &l, d, q);
    nb::output(A, nb::gate(A, "h", {q}, {"0"}), "o");
    node_t *c = nb::input(B, "c");
    nb::output(B, nb::gate(B, "k", {c}, {"0"}), "q");
    EXPECT_EQ(append(), 0);
    EXPECT_STREQ(error_string(), "network_append: node 'q' already driven\n");
    EXPECT_EQ(network_find_node(A, "q"), q);
    EXPECT_EQ(latch_from_node(q), l);
    // B's output is still added, under the name q-0, as with the clashing internal node above.
    EXPECT_NE(network_find_node(A, "q-0"), nullptr);
}

// A latch output coming from the appended network may join a plain input of A, but not a node that
// already has a function. Both cases are run in turn on the same growing A.
TEST_F(Append, AppendedLatchOutputsJoinOnlyRealInputs) {
    node_t *a = nb::input(A, "a");
    node_t *h = nb::gate(A, "h", {a}, {"0"});
    nb::output(A, h, "o");
    node_t *bh = nb::input(B, "h"), *bq = nb::input(B, "a");
    node_t *d = nb::output(B, nb::gate(B, "k", {bh}, {"0"}), "d");
    latch_t *l;
    network_create_latch(B, &l, d, bq);
    // B's latch output "a" joins A's input a; B's input "h" reads A's h.
    EXPECT_EQ(append(), 1);
    latch_t *joined = latch_from_node(a);
    ASSERT_NE(joined, nullptr);
    // A's own input node survives the join and becomes the latch's output.
    EXPECT_EQ(joined->output, a);

    network_t *C = network_alloc();
    node_t *cq = nb::input(C, "h"); // named like A's internal node h
    node_t *cd = nb::output(C, nb::gate(C, "m", {cq}, {"0"}), "e");
    network_create_latch(C, &l, cd, cq);
    // The append() helper is tied to B, so the error reset is repeated by hand for C.
    error_init();
    EXPECT_EQ(network_append(A, C), 0);
    EXPECT_STREQ(error_string(), "network_append: node 'h' already driven\n");
    EXPECT_EQ(network_find_node(A, "h"), h);
    // The latch from C is not lost on the clash: it arrives attached to the renamed node h-0.
    latch_t *other = latch_from_node(network_find_node(A, "h-0"));
    ASSERT_NE(other, nullptr);
    network_free(C);
}

// Random networks: inputs of the second read nodes of the first, outputs
// of the second drive inputs of the first that those nodes do not depend
// on; every output is then the composition.
TEST(AppendRandom, OutputsAreTheComposition) {
    // The fixed seed makes each trial repeatable, and the trace names the one that failed.
    std::mt19937 rng(29);
    for (int trial = 0; trial < 120; trial++) {
        SCOPED_TRACE("trial " + std::to_string(trial));
        rn::shape s;
        // This gives A 3 to 5 inputs and 3 to 14 nodes, small enough for complete truth tables.
        s.inputs = 3 + (int)(rng() % 3);
        s.nodes = 3 + (int)(rng() % 12);
        network_t *A = rn::random_network(rng, s);
        // B over inputs i0.. and its outputs o0..: rename them into A's
        // world.
        rn::shape t;
        t.inputs = 2 + (int)(rng() % 3);
        t.nodes = 2 + (int)(rng() % 8);
        t.outputs = 1 + (int)(rng() % 2);
        network_t *B = rn::random_network(rng, t);
        // Internal nodes of B get a prefix so that they do not collide with A's internal nodes,
        // which would make the append return 0.
        for (ls_item *item = B->nodes->first; item != nullptr; item = item->next) {
            node_t *node = (node_t *)item->data;
            if (node->type == INTERNAL)
                network_change_name(B, node, util_strsav(("b" + std::string(node->name)).c_str()));
        }
        // Candidates for B's inputs to read are A's inputs and internal nodes; outputs are left
        // out.
        std::vector<node_t *> a_nodes;
        for (ls_item *item = A->nodes->first; item != nullptr; item = item->next)
            if (((node_t *)item->data)->type != PRIMARY_OUTPUT)
                a_nodes.push_back((node_t *)item->data);
        // The driven input: A's last input, which no read node may depend on.
        node_t *driven = (node_t *)A->pi->last->data;
        // The transitive fanout of the driven input, with a depth limit far beyond these network
        // sizes. If B read one of these nodes while its output drove the input, the join could
        // close a cycle.
        array_t *tfo = network_tfo(driven, 1 << 20);
        std::set<node_t *> above;
        for (int i = 0; i < array_n(tfo); i++)
            above.insert(array_fetch(node_t *, tfo, i));
        array_free(tfo);
        // Two passes, so that no name is taken twice on the way.
        std::vector<node_t *> b_inputs;
        for (ls_item *item = B->pi->first; item != nullptr; item = item->next)
            b_inputs.push_back((node_t *)item->data);
        for (size_t k = 0; k < b_inputs.size(); k++)
            network_change_name(B, b_inputs[k], util_strsav(("tmp" + std::to_string(k)).c_str()));
        std::set<std::string> taken;
        for (size_t k = 0; k < b_inputs.size(); k++) {
            // Input 0 is always fresh. The others read a random node of A unless that node depends
            // on the driven input, is that input, or was already picked. If inputs 1 and 2 both
            // draw node n, input 1 is named n and input 2 becomes fresh2.
            node_t *target = a_nodes[rng() % a_nodes.size()];
            std::string name =
                k == 0 || above.count(target) || target == driven || taken.count(target->name)
                    ? "fresh" + std::to_string(k)
                    : target->name;
            taken.insert(name);
            network_change_name(B, b_inputs[k], util_strsav(name.c_str()));
        }
        node_t *first_out = (node_t *)B->po->first->data;
        // This name match is what makes B's first output drive A's last input. The remaining
        // outputs get new names so that they only add to A's outputs.
        network_change_name(B, first_out, util_strsav(driven->name));
        int j = 0;
        for (ls_item *item = B->po->first->next; item != nullptr; item = item->next)
            network_change_name(B, (node_t *)item->data,
                                util_strsav(("new" + std::to_string(j++)).c_str()));

        // Expected: B over fresh inputs and A's nodes, A with the driven
        // input replaced by B's first output.
        network_t *a0 = network_dup(A);
        // The order of this list fixes the variable numbering of the truth tables on both sides:
        // A's inputs without the driven one, then B's fresh inputs.
        strings names;
        for (const std::string &n : rn::input_names(A))
            if (n != driven->name)
                names.push_back(n);
        for (const std::string &n : rn::input_names(B))
            if (n.rfind("fresh", 0) == 0)
                names.push_back(n);
        int nv = (int)names.size();
        // The driven input has no variable in this list. That does no harm, because the nodes
        // looked up here were chosen not to depend on it.
        rn::leaf_eval plain_a(nv, rn::leaves_by_name(a0, names));
        std::map<node_t *, tt::table> b_leaves = rn::leaves_by_name(B, names);
        for (ls_item *item = B->pi->first; item != nullptr; item = item->next) {
            node_t *pi = (node_t *)item->data;
            // A fresh input is not found in A and keeps its own variable; a joined one takes the
            // function of the node it reads.
            node_t *in_a = network_find_node(a0, pi->name);
            if (in_a != nullptr)
                b_leaves[pi] = plain_a.of(in_a);
        }
        rn::leaf_eval eb(nv, b_leaves);
        std::map<node_t *, tt::table> a_leaves = rn::leaves_by_name(a0, names);
        // Composition runs A to B and back to A: B's first output, now known over the shared
        // variables, stands in for the driven input.
        a_leaves[network_find_node(a0, driven->name)] = eb.of(first_out);
        rn::leaf_eval ea(nv, a_leaves);
        std::map<std::string, tt::table> expected = rn::outputs(a0, ea);
        for (ls_item *item = B->po->first->next; item != nullptr; item = item->next)
            expected[((node_t *)item->data)->name] = eb.of((node_t *)item->data);
        // The joined name remains visible as an output of the result. It is read here, before the
        // append, because the driven input does not outlast it.
        expected[driven->name] = eb.of(first_out);

        error_init();
        EXPECT_EQ(network_append(A, B), 1) << error_string();
        EXPECT_CONSISTENT(A);
        // The driven input is gone and joined inputs add nothing, so just the listed names may
        // remain.
        EXPECT_EQ(rn::input_names(A).size(), names.size());
        EXPECT_TRUE(rn::outputs(A, names) == expected);
        network_free(a0);
        network_free(A);
        network_free(B);
    }
}

// g = ab feeds f at two pins and also an output, which covers both ways of compensating a reader.
// f is g c + g c', the first cube using pin 0 and the second pin 2.
TEST(Invert, ReadersKeepTheirFunctions) {
    network_t *net = network_alloc();
    node_t *a = nb::input(net, "a"), *b = nb::input(net, "b"), *c = nb::input(net, "c");
    node_t *g = nb::gate(net, "g", {a, b}, {"11"});
    node_t *f = nb::gate(net, "f", {g, c, g}, {"11-", "-01"});
    node_t *o = nb::output(net, g, "o");
    nb::output(net, f, "p");
    auto before = tt::network_outputs(net);
    // Builds a factored form for g first, so that the check after the inversion proves the stale
    // form was dropped.
    factor_ensure(g);
    EXPECT_EQ(node_invert(g), 1);
    EXPECT_EQ(node_slots_of(g)->factored, nullptr);
    EXPECT_CONSISTENT(net);
    EXPECT_TRUE(tt::network_outputs(net) == before);
    // g is now a' + b'; f reads it complemented at both pins; the output
    // reads a new inverter of g.
    EXPECT_EQ(rn::cubes(g), (strings{"a'", "b'"}));
    EXPECT_EQ(rn::cubes(f), (strings{"c g'", "c' g'"}));
    ASSERT_NE(o->fanin[0], g);
    EXPECT_EQ(o->fanin[0]->fanin[0], g);
    EXPECT_EQ(node_function(o->fanin[0]), NODE_INV);
    // Inputs and outputs have no function of their own to complement, so the call returns 0 for
    // them.
    EXPECT_EQ(node_invert(a), 0);
    EXPECT_EQ(node_invert(o), 0);
    // This node is in no network and has no function, which is a fatal error and not a 0 return.
    // It must be freed separately.
    node_t *undefined = node_alloc();
    EXPECT_FATAL(node_invert(undefined), "invert", "node_invert: node does not have a function");
    node_free(undefined);
    network_free(net);
}

TEST(Invert, RandomNodesKeepTheOutputs) {
    std::mt19937 rng(31);
    for (int trial = 0; trial < 100; trial++) {
        SCOPED_TRACE("trial " + std::to_string(trial));
        rn::shape s;
        s.inputs = 3 + (int)(rng() % 4);
        s.nodes = 4 + (int)(rng() % 16);
        network_t *net = rn::random_network(rng, s);
        // The input order is saved before any inversion, so both sets of tables use the same
        // variable numbering.
        strings names = rn::input_names(net);
        auto before = rn::outputs(net, names);
        // Collected once up front, so inverters added by an inversion are not picked later. The
        // same node may be drawn twice, which also exercises inverting a node back.
        std::vector<node_t *> internal;
        for (ls_item *item = net->nodes->first; item != nullptr; item = item->next)
            if (((node_t *)item->data)->type == INTERNAL)
                internal.push_back((node_t *)item->data);
        for (int k = 0; k < 3; k++)
            EXPECT_EQ(node_invert(internal[rng() % internal.size()]), 1);
        EXPECT_CONSISTENT(net);
        EXPECT_TRUE(rn::outputs(net, names) == before);
        network_free(net);
    }
}

} // namespace
