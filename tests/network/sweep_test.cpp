// Sweep, cleanup and collapse: small fixtures for each rule, and seeded
// random networks rich in buffers, inverters and constants whose outputs and
// next-state functions are compared by exhaustive simulation before and
// after every operation.
#include "net_builder.h"
#include "random_net.h"

#include "network/sweep.h"

#include <gtest/gtest.h>

#include <set>

namespace {

using strings = std::vector<std::string>;

// Each test gets a fresh fixture and so an empty network. TearDown frees whatever net points to at
// the end, so a test may replace the network as long as it frees the old one.
struct Sweep : testing::Test {
    network_t *net = network_alloc();
    void TearDown() override { network_free(net); }
    // Puts a new primary output on driver as the latch's input and pairs it with output, a primary
    // input the caller has already made. Readers of the latched value therefore take that primary
    // input as their fanin.
    latch_t *latch(node_t *driver, node_t *output, int init, const char *name) {
        node_t *po = nb::output(net, driver, name);
        latch_t *l;
        network_create_latch(net, &l, po, output);
        l->initial_value = init;
        return l;
    }
};

// x = a' and y = x. The sweep folds x into y, which becomes the inverter of a itself, so the
// output goes on reading the same node. The second sweep returns 0 because nothing is left to
// change.
TEST_F(Sweep, InverterIntoBufferKeepsTheOutputName) {
    node_t *a = nb::input(net, "a");
    node_t *x = nb::gate(net, "x", {a}, {"0"});
    node_t *y = nb::gate(net, "y", {x}, {"1"});
    node_t *o = nb::output(net, y, "o");
    EXPECT_EQ(network_sweep(net), 1);
    EXPECT_CONSISTENT(net);
    EXPECT_EQ(network_find_node(net, "x"), nullptr);
    EXPECT_EQ(o->fanin[0], y);
    EXPECT_STREQ(o->name, "o");
    ASSERT_EQ(y->nin, 1);
    EXPECT_EQ(y->fanin[0], a);
    EXPECT_EQ(node_function(y), NODE_INV);
    EXPECT_EQ(network_sweep(net), 0);
}

TEST_F(Sweep, OutputFedByABufferReadsItsInput) {
    node_t *a = nb::input(net, "a");
    node_t *y = nb::gate(net, "y", {a}, {"1"});
    node_t *o = nb::output(net, y, "o");
    // Sweeping the output alone moves its fanin from y to a but does not delete y, which now has
    // no reader. That removal is the one change left for the network sweep.
    EXPECT_EQ(sweep_node(o), 1);
    EXPECT_EQ(o->fanin[0], a);
    EXPECT_EQ(network_sweep(net), 1); // the buffer is now dangling
    EXPECT_EQ(network_find_node(net, "y"), nullptr);
    EXPECT_CONSISTENT(net);
}

TEST_F(Sweep, ConstantsFoldIntoTheirReaders) {
    node_t *a = nb::input(net, "a"), *b = nb::input(net, "b");
    // Over no fanins, a single empty row is a cube without literals, hence constant 1; no rows at
    // all is the empty cover, constant 0.
    node_t *one = nb::gate(net, "one", {}, {""});
    node_t *zero = nb::gate(net, "zero", {}, {});
    // f = a·one + b·zero' + a'·zero = a + b
    node_t *f = nb::gate(net, "f", {a, one, b, zero}, {"11--", "--10", "0--1"});
    nb::output(net, f, "o");
    EXPECT_EQ(network_sweep(net), 1);
    EXPECT_CONSISTENT(net);
    EXPECT_EQ(network_find_node(net, "one"), nullptr);
    EXPECT_EQ(network_find_node(net, "zero"), nullptr);
    EXPECT_EQ(node_function(f), NODE_OR);
    EXPECT_EQ(f->nin, 2);
}

// Three refusals come first: a is a primary input with no cover to substitute, o is a primary
// output, and f is not a fanin of g. They must leave f as it was, which the count of two fanins
// confirms before the collapse that succeeds.
TEST_F(Sweep, CollapseRefusesTerminalsAndNonFanins) {
    node_t *a = nb::input(net, "a"), *b = nb::input(net, "b");
    node_t *g = nb::gate(net, "g", {a, b}, {"11"});
    node_t *f = nb::gate(net, "f", {g, a}, {"1-", "-0"});
    node_t *o = nb::output(net, f, "o");
    EXPECT_EQ(node_collapse(f, a), 0);
    EXPECT_EQ(node_collapse(o, f), 0);
    EXPECT_EQ(node_collapse(g, f), 0);
    EXPECT_EQ(f->nin, 2);
    EXPECT_EQ(node_collapse(f, g), 1);
    EXPECT_EQ(node_get_fanin_index(f, g), -1);
    tt::evaluator e({a, b});
    // f = g + a' with g = ab, so the collapsed cover must compute ab + a' over a and b alone.
    EXPECT_TRUE(e.of(f) == ((e.variable(0) & e.variable(1)) | ~e.variable(0)));
}

TEST_F(Sweep, CleanupDeletesADanglingChainAndReportsIt) {
    node_t *a = nb::input(net, "a");
    node_t *keep = nb::gate(net, "keep", {a}, {"0"});
    nb::output(net, keep, "o");
    // Each gate reads the one before it, so at first only c49 has no reader. Every deletion
    // exposes the next gate, and the cleanup has to follow the chain back to c0 within one call,
    // leaving only keep.
    node_t *prev = a;
    for (int i = 0; i < 50; i++)
        prev = nb::gate(net, ("c" + std::to_string(i)).c_str(), {prev, a}, {"11", "00"});
    EXPECT_EQ(network_cleanup(net), 1);
    EXPECT_EQ(network_num_internal(net), 1);
    EXPECT_CONSISTENT(net);
    EXPECT_EQ(network_cleanup(net), 0);
}

TEST_F(Sweep, CollapseLeavesFunctionsOfTheInputs) {
    node_t *a = nb::input(net, "a"), *b = nb::input(net, "b"), *c = nb::input(net, "c");
    node_t *g = nb::gate(net, "g", {a, b}, {"11"});
    node_t *h = nb::gate(net, "h", {b, c}, {"1-", "-0"});
    // f = g + g'h uses g in both phases, so collapsing needs the complement of g's cover as well
    // as the cover itself. Afterwards g has no reader and goes, while h stays because it drives p.
    node_t *f = nb::gate(net, "f", {g, h}, {"1-", "01"});
    nb::output(net, f, "o");
    nb::output(net, h, "p");
    auto before = tt::network_outputs(net);
    EXPECT_EQ(network_collapse(net), 1);
    EXPECT_CONSISTENT(net);
    EXPECT_EQ(network_find_node(net, "g"), nullptr);
    for (ls_item *item = net->nodes->first; item != nullptr; item = item->next) {
        node_t *node = (node_t *)item->data;
        for (int i = 0; node->type == INTERNAL && i < node->nin; i++)
            EXPECT_EQ(node->fanin[i]->type, PRIMARY_INPUT);
    }
    EXPECT_TRUE(tt::network_outputs(net) == before);
}

// Each initial value against each constant: the latch goes when it always
// holds the constant (its readers then read it); otherwise it stays, since
// it feeds a real output.
TEST_F(Sweep, ConstantLatchesByInitialValue) {
    // Initial value 2 agrees with either constant and 3 with neither. A latch on constant 1 is
    // thus removed for 1 and 2 and stays for 0 and 3.
    struct row {
        int constant, init;
        bool removed;
    } rows[] = {{0, 0, true},  {0, 1, false}, {0, 2, true}, {0, 3, false},
                {1, 0, false}, {1, 1, true},  {1, 2, true}, {1, 3, false}};
    for (const row &r : rows) {
        SCOPED_TRACE("constant " + std::to_string(r.constant) + ", init " + std::to_string(r.init));
        // Every row starts from an empty network; the last one is left for TearDown.
        network_free(net);
        net = network_alloc();
        node_t *a = nb::input(net, "a"), *q = nb::input(net, "q");
        node_t *k = r.constant ? nb::gate(net, "k", {}, {""}) : nb::gate(net, "k", {}, {});
        latch(k, q, r.init, "d");
        // f reads q in both phases, so replacing q by the wrong constant would turn the output
        // from a into a' or back.
        node_t *f = nb::gate(net, "f", {a, q}, {"11", "00"});
        node_t *o = nb::output(net, f, "o");
        network_sweep(net);
        EXPECT_CONSISTENT(net);
        EXPECT_EQ(lsLength(net->latch) == 0, r.removed);
        EXPECT_EQ(network_find_node(net, "q") == nullptr, r.removed);
        if (r.removed) {
            // o = a xnor the constant, now over a alone.
            tt::evaluator e({a});
            EXPECT_TRUE(e.of(o) == (r.constant ? e.variable(0) : ~e.variable(0)));
        }
    }
}

// q1 and q2 have the same driver and initial value, so one latch can serve both. The one on q1
// remains, and f's literal of q2 moves to q1.
TEST_F(Sweep, EqualLatchesMergeAndOthersStay) {
    node_t *a = nb::input(net, "a"), *b = nb::input(net, "b");
    node_t *q1 = nb::input(net, "q1"), *q2 = nb::input(net, "q2"), *q3 = nb::input(net, "q3");
    node_t *g = nb::gate(net, "g", {a, b}, {"10", "01"});
    latch(g, q1, 0, "d1");
    latch(g, q2, 0, "d2");
    latch(g, q3, 1, "d3"); // another initial value: kept apart
    node_t *f = nb::gate(net, "f", {q1, q2, q3}, {"11-", "--1"});
    node_t *o = nb::output(net, f, "o");
    EXPECT_EQ(network_sweep(net), 1);
    EXPECT_CONSISTENT(net);
    EXPECT_EQ(lsLength(net->latch), 2);
    EXPECT_EQ(network_find_node(net, "q2"), nullptr);
    EXPECT_NE(network_find_node(net, "q1"), nullptr);
    EXPECT_NE(network_find_node(net, "q3"), nullptr);
    // f = q1·q1 + q3 = q1 + q3
    tt::evaluator e({a, b, q1, q3});
    EXPECT_TRUE(e.of(o) == (e.variable(2) | e.variable(3)));
}

TEST_F(Sweep, LatchOutsideTheLiveLogicGoesAndDropsTheDontCares) {
    node_t *a = nb::input(net, "a"), *q = nb::input(net, "q"), *r = nb::input(net, "r");
    node_t *g = nb::gate(net, "g", {a, q}, {"11"});
    // The latch on r keeps g alive, and g is the only reader of q. Looking for unread outputs
    // alone would find r first; the logic has to be traced from the real output o to see that
    // neither latch matters.
    latch(g, r, 0, "dr"); // r is read by nothing real, q only by r's logic
    latch(a, q, 1, "dq");
    node_t *h = nb::gate(net, "h", {a}, {"0"});
    nb::output(net, h, "o");
    // A don't-care network with an input of its own is attached so that the test can see it
    // dropped once latches are removed.
    net->dc_network = network_alloc();
    nb::input(net->dc_network, "a");
    EXPECT_EQ(network_sweep(net), 1);
    EXPECT_CONSISTENT(net);
    EXPECT_EQ(lsLength(net->latch), 0);
    EXPECT_EQ(net->dc_network, nullptr);
    EXPECT_EQ(network_find_node(net, "g"), nullptr);
    // The inputs q and r go with their latches, which leaves a.
    EXPECT_EQ(network_num_pi(net), 1);
}

TEST_F(Sweep, UnreadLatchGoesInTheCleanup) {
    node_t *a = nb::input(net, "a"), *q = nb::input(net, "q");
    node_t *g = nb::gate(net, "g", {a}, {"0"});
    latch(g, q, 0, "d");
    nb::output(net, a, "o");
    // The variant without latches keeps the latch although nothing reads q, and therefore g too,
    // since g drives the latch's input. The full cleanup removes the latch first, which leaves g
    // dangling.
    EXPECT_EQ(network_cleanup_no_latch(net), 0);
    EXPECT_EQ(lsLength(net->latch), 1);
    EXPECT_EQ(network_cleanup(net), 1);
    EXPECT_EQ(lsLength(net->latch), 0);
    EXPECT_EQ(network_find_node(net, "g"), nullptr);
    EXPECT_CONSISTENT(net);
}

TEST_F(Sweep, PiBaseGivesEveryNodeAllInputsInOrder) {
    node_t *a = nb::input(net, "a"), *b = nb::input(net, "b"), *c = nb::input(net, "c");
    // g lists its fanins as c, a and does not depend on b, yet it must end with a, b, c like every
    // other internal node.
    node_t *g = nb::gate(net, "g", {c, a}, {"11"});
    node_t *f = nb::gate(net, "f", {g, b}, {"1-", "-0"});
    nb::output(net, f, "o");
    nb::output(net, g, "p");
    auto before = tt::network_outputs(net);
    network_collapse_pi_base(net);
    EXPECT_TRUE(tt::network_outputs(net) == before);
    for (ls_item *item = net->nodes->first; item != nullptr; item = item->next) {
        node_t *node = (node_t *)item->data;
        if (node->type != INTERNAL)
            continue;
        ASSERT_EQ(node->nin, 3);
        EXPECT_EQ(node->fanin[0], a);
        EXPECT_EQ(node->fanin[1], b);
        EXPECT_EQ(node->fanin[2], c);
    }
}

// The substitution a sweep may make for each removed latch output, found
// from the copy taken before: its constant when its driver is one and the
// initial value agrees; else the output of an equal remaining latch with an
// equal next-state function; else nothing real reads it (0).
std::map<std::string, tt::table> removed_latch_values(network_t *before, network_t *after,
                                                      const strings &names) {
    int n = (int)names.size();
    std::map<std::string, tt::table> given;
    // The two networks have different nodes, so a latch counts as removed when no node of its
    // output's name is found afterwards.
    std::vector<latch_t *> removed, kept;
    for (ls_item *item = before->latch->first; item != nullptr; item = item->next) {
        latch_t *l = (latch_t *)item->data;
        (network_find_node(after, l->output->name) == nullptr ? removed : kept).push_back(l);
    }
    std::set<latch_t *> fixed;
    // A latch found constant can make the driver of another constant, so the rounds repeat until
    // one finds nothing new. If q1 is fixed at 0, a latch driven by a·q1 evaluates to 0 in the
    // next round. Each further round needs at least one newly fixed latch, so the loop ends.
    for (bool progress = true; progress;) {
        progress = false;
        rn::leaf_eval e(n, rn::leaves_by_name(before, names, given));
        for (latch_t *l : removed) {
            if (fixed.count(l))
                continue;
            tt::table d = e.of(l->input);
            int v = l->initial_value;
            // c is the driver's constant value, or -1 when the driver still depends on some
            // variable.
            int c = d.is_zero() ? 0 : (d == tt::table(n, true) ? 1 : -1);
            // An initial value of 3 never passes, as c is 0 or 1 here.
            if (c >= 0 && (v == c || v == 2)) {
                given[l->output->name] = tt::table(n, c == 1);
                fixed.insert(l);
                progress = true;
            }
        }
    }
    // Equal next-state functions are judged with the constants already substituted, since two
    // drivers may agree only after that.
    rn::leaf_eval e(n, rn::leaves_by_name(before, names, given));
    for (latch_t *l : removed) {
        if (fixed.count(l))
            continue;
        // Zero stands for a latch that matches no kept one. If a real output did depend on it, the
        // comparison in the caller would show the difference.
        tt::table value(n, false);
        for (latch_t *k : kept)
            if (latch_equal(l, k) && e.of(l->input) == e.of(k->input)) {
                // A leaf's variable number is its position in names, so the kept latch's output
                // has to be listed there.
                int i =
                    (int)(std::find(names.begin(), names.end(), k->output->name) - names.begin());
                value = tt::table::variable(n, i);
                break;
            }
        given[l->output->name] = value;
    }
    return given;
}

// No internal node reads a constant, buffer or inverter, no output a
// buffer, and nothing internal dangles.
testing::AssertionResult swept(network_t *net) {
    for (ls_item *item = net->nodes->first; item != nullptr; item = item->next) {
        node_t *node = (node_t *)item->data;
        // Only internal nodes count as dangling; a primary input may be left without readers.
        if (node->type == INTERNAL && lsLength(node->fanout) == 0)
            return testing::AssertionFailure() << node->name << " dangles";
        for (int i = 0; i < node->nin; i++) {
            node_t *fanin = node->fanin[i];
            if (fanin->type != INTERNAL)
                continue;
            node_function_t k = node_function(fanin);
            // A primary output has no cover to fold an inverter or a constant into, so it may read
            // either and only a buffer is refused.
            if (node->type == PRIMARY_OUTPUT
                    ? k == NODE_BUF
                    : (k == NODE_0 || k == NODE_1 || k == NODE_BUF || k == NODE_INV))
                return testing::AssertionFailure() << node->name << " reads " << fanin->name;
        }
    }
    return testing::AssertionSuccess();
}

// The fixed seed makes a failing trial repeatable. The operations take turns by trial number, 30
// trials each, on networks with 3 to 7 inputs.
TEST(SweepRandom, EveryOperationKeepsTheOutputs) {
    std::mt19937 rng(17);
    for (int trial = 0; trial < 150; trial++) {
        SCOPED_TRACE("trial " + std::to_string(trial));
        rn::shape s;
        s.inputs = 3 + (int)(rng() % 5);
        s.nodes = 5 + (int)(rng() % 30);
        s.outputs = 1 + (int)(rng() % 4);
        network_t *net = rn::random_network(rng, s);
        EXPECT_CONSISTENT(net);
        // The names and the expected tables are taken before the operation, which changes the
        // network in place. The names also fix which variable each input is, so the tables before
        // and after can be compared.
        strings names = rn::input_names(net);
        auto expected = rn::outputs(net, names);
        int op = trial % 5;
        switch (op) {
        case 0:
            network_sweep(net);
            EXPECT_TRUE(swept(net));
            break;
        case 1:
            network_sweep_no_latch(net);
            EXPECT_TRUE(swept(net));
            break;
        // Cleanup removes what has no reader but is not asked to fold buffers or constants, so
        // swept is not required of it.
        case 2:
            network_cleanup(net);
            break;
        case 3:
            network_collapse(net);
            break;
        case 4:
            network_collapse_pi_base(net);
            break;
        }
        if (op != 4) {
            EXPECT_CONSISTENT(net);
        }
        EXPECT_TRUE(rn::outputs(net, names) == expected) << "operation " << op;
        // An input that lost its last reader must still be there.
        EXPECT_EQ(network_num_pi(net), (int)names.size());
        network_free(net);
    }
}

// Even trials sweep and odd ones clean up. Removing a latch turns a state variable into a
// constant, another latch's output or nothing, so the original is evaluated with those values put
// in before its outputs are compared with the result.
TEST(SweepRandom, LatchesKeepRealOutputsAndNextStates) {
    std::mt19937 rng(5);
    int removed = 0;
    for (int trial = 0; trial < 200; trial++) {
        SCOPED_TRACE("trial " + std::to_string(trial));
        rn::shape s;
        s.inputs = 2 + (int)(rng() % 4);
        s.latches = 1 + (int)(rng() % 4);
        s.nodes = 4 + (int)(rng() % 20);
        s.outputs = 1 + (int)(rng() % 3);
        network_t *net = rn::random_network(rng, s);
        // Some latches share a driver, so that merging has work to do.
        if (s.latches >= 2 && rng() % 2 == 0) {
            latch_t *l0 = (latch_t *)net->latch->first->data;
            latch_t *l1 = (latch_t *)net->latch->first->next->data;
            // The latch's input is a primary output, so changing its only fanin gives l1 the
            // driver of l0. With the initial value copied as well, the two latches are equal.
            node_patch_fanin(l1->input, l1->input->fanin[0], l0->input->fanin[0]);
            l1->initial_value = l0->initial_value;
        }
        // The copy is taken after the drivers are shared, so it is the exact network the operation
        // receives.
        network_t *before = network_dup(net);
        strings names = rn::input_names(net);
        int latches = lsLength(net->latch);
        if (trial % 2 == 0)
            network_sweep(net);
        else
            network_cleanup(net);
        EXPECT_CONSISTENT(net);
        if (trial % 2 == 0) {
            EXPECT_TRUE(swept(net));
        }
        removed += latches - lsLength(net->latch);
        rn::leaf_eval then(
            (int)names.size(),
            rn::leaves_by_name(before, names, removed_latch_values(before, net, names)));
        // Both sets of tables range over the same names, including inputs the operation removed,
        // so equal functions give equal tables.
        auto old = rn::outputs(before, then);
        auto now = rn::outputs(net, names);
        // Outputs that remain, among them the inputs of kept latches, must match the original.
        for (auto &[name, table] : now)
            EXPECT_TRUE(old.count(name) && old[name] == table) << name;
        // The other direction: an output that feeds a latch may disappear with it, but a real one
        // may not.
        for (ls_item *item = before->po->first; item != nullptr; item = item->next) {
            node_t *po = (node_t *)item->data;
            if (network_is_real_po(before, po)) {
                EXPECT_TRUE(now.count(po->name)) << po->name;
            }
        }
        network_free(before);
        network_free(net);
    }
    // Without enough removals the comparisons above would pass while testing little about latches.
    EXPECT_GT(removed, 50);
}

} // namespace
