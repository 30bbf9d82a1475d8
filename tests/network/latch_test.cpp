// Latches: creation, deletion, cutting and joining wires, the predicates on
// terminals, and the control entries of the latch table.
#include "net_builder.h"

#include "foundation/util.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace {

using strings = std::vector<std::string>;

// Every test starts with a fresh network holding the inputs a and b. The member initialisers run
// in declaration order, so net has to stay above the two inputs that are built in it.
struct Seq : testing::Test {
    network_t *net = network_alloc();
    node_t *a = nb::input(net, "a");
    node_t *b = nb::input(net, "b");
    void TearDown() override {
        // The check reads the network's lists and tables, so it has to come before network_free.
        // It runs after each test, so a test must leave net consistent even if it provoked errors
        // on the way.
        EXPECT_CONSISTENT(net);
        network_free(net);
    }
    // Creates a latch and checks the network at once, so that a broken link is reported at the
    // creation that caused it. The result comes back through l, which starts as null; the return
    // value of network_create_latch is not looked at.
    latch_t *latch(node_t *from, node_t *to) {
        latch_t *l = nullptr;
        network_create_latch(net, &l, from, to);
        EXPECT_CONSISTENT(net);
        return l;
    }
};

// g feeds pin 1 of h, so the latch has to go into that wire: a new output reads g, and a new input
// takes over pin 1. Pin 0 still reads b, and g keeps its own name although it gained an output.
TEST_F(Seq, ALatchOnAWireCutsIt) {
    node_t *g = nb::gate(net, "g", {a, b}, {"11"});
    node_t *h = nb::gate(net, "h", {b, g}, {"11"});
    latch_t *l = latch(g, h);
    ASSERT_NE(l, nullptr);
    EXPECT_STREQ(g->name, "g");
    EXPECT_EQ(l->input->type, PRIMARY_OUTPUT);
    EXPECT_EQ(l->input->fanin[0], g);
    EXPECT_TRUE(name_is_generated(l->input->name, nullptr));
    EXPECT_EQ(l->output->type, PRIMARY_INPUT);
    EXPECT_TRUE(name_is_generated(l->output->name, nullptr));
    EXPECT_EQ(h->fanin[1], l->output);
    EXPECT_EQ(h->fanin[0], b);
    EXPECT_EQ(l->initial_value, 3);
    EXPECT_EQ(l->current_value, 3);
    EXPECT_EQ(l->type, UNKNOWN);
    EXPECT_EQ(l->control, nullptr);
    // latch_end leads from either terminal to the other one. g only drives the latch input and is
    // no terminal itself, so both lookups give null for it.
    EXPECT_EQ(latch_end(l->input), l->output);
    EXPECT_EQ(latch_end(l->output), l->input);
    EXPECT_EQ(latch_from_node(l->input), l);
    EXPECT_EQ(latch_from_node(g), nullptr);
    EXPECT_EQ(latch_end(g), nullptr);
    // The terminals of a latch have the primary node types but do not count as real inputs or
    // outputs. Code that needs the true interface of a network must ask these predicates and not
    // compare the type alone.
    EXPECT_FALSE(network_is_real_po(net, l->input));
    EXPECT_FALSE(network_is_real_pi(net, l->output));
    EXPECT_TRUE(network_is_real_pi(net, a));
    EXPECT_FALSE(network_is_real_pi(net, g));
    // For a latch terminal the answer is 0, and the latch it belongs to comes back through the
    // third argument.
    latch_t *found = nullptr;
    EXPECT_EQ(network_is_real_node(net, l->output, &found), 0);
    EXPECT_EQ(found, l);
}

// Here both ends exist already, so they become the latch's terminals as they are and no wire is
// cut. Asking again for the same pair returns the first latch, and the list still holds one.
TEST_F(Seq, ALatchBetweenTerminalsIsMadeOnce) {
    node_t *g = nb::gate(net, "g", {a}, {"0"});
    node_t *o = nb::output(net, g, "o");
    node_t *i = nb::input(net, "i");
    latch_t *first = latch(o, i);
    EXPECT_EQ(first->input, o);
    EXPECT_EQ(first->output, i);
    EXPECT_EQ(latch(o, i), first);
    EXPECT_EQ(lsLength(net->latch), 1);
}

TEST_F(Seq, CreationRefusesOtherShapes) {
    node_t *g = nb::gate(net, "g", {a}, {"0"});
    node_t *o1 = nb::output(net, g, "o1");
    node_t *o2 = nb::output(net, g, "o2");
    node_t *i1 = nb::input(net, "i1");
    node_t *i2 = nb::input(net, "i2");
    // This latch occupies o1 and i1. Pairing o1 with the free i2 then trips the input check, and
    // pairing the free o2 with i1 trips the output check.
    latch(o1, i1);
    latch_t *l = nullptr;
    EXPECT_FATAL(network_create_latch(net, &l, o1, i2), "net_seq",
                 "network_create_latch: input node is already part of a latch");
    EXPECT_FATAL(network_create_latch(net, &l, o2, i1), "net_seq",
                 "network_create_latch: output node is already part of a latch");
    EXPECT_FATAL(network_create_latch(net, &l, g, i2), "net_seq",
                 "network_create_latch: latch cannot be added between those two node types");
    // x lives in a second network, so it shares no network with o2 and fails the membership check
    // of net.
    network_t *other = network_alloc();
    node_t *x = nb::input(other, "x");
    EXPECT_FATAL(network_create_latch(net, &l, o2, x), "net_seq",
                 "network_create_latch: nodes must both belong to the given network");
    // Asking net about a node of another network ends in a failed assertion, not in a fatal error
    // with a message, hence the other pattern.
    EXPECT_EXIT(network_is_real_node(net, x, nullptr), testing::ExitedWithCode(1),
                nb::failed_assertion("latch"));
    network_free(other);
}

// Once the latch is gone its two ends have no partner, and the predicates count them as real
// terminals again. The nodes themselves stay in the network.
TEST_F(Seq, DeletingALatchLeavesOrdinaryTerminals) {
    node_t *g = nb::gate(net, "g", {a}, {"0"});
    node_t *o = nb::output(net, g, "o");
    node_t *i = nb::input(net, "i");
    node_t *c = nb::output(net, g, "c");
    latch_t *l = latch(o, i);
    latch_set_control(l, c);
    network_delete_latch(net, l);
    EXPECT_EQ(lsLength(net->latch), 0);
    EXPECT_EQ(latch_end(o), nullptr);
    EXPECT_EQ(latch_end(i), nullptr);
    EXPECT_TRUE(network_is_real_po(net, o));
    EXPECT_TRUE(network_is_real_pi(net, i));
    // The control keeps its entry while it lives.
    EXPECT_TRUE(network_is_control(net, c));
}

// Deletes through the generator while the walk is under way. The walk must still visit all four
// latches, and the survivors must keep their order.
TEST_F(Seq, DeletingWhileWalkingTheLatches) {
    std::vector<latch_t *> made;
    for (int k = 0; k < 4; k++) {
        node_t *o = nb::output(net, a, ("o" + std::to_string(k)).c_str());
        node_t *i = nb::input(net, ("i" + std::to_string(k)).c_str());
        made.push_back(latch(o, i));
    }
    lsGenerator gen;
    latch_t *l;
    int k = 0;
    lsForeachItem(net->latch, gen, l) {
        // The test uses the value of k before the increment, so the latches at 0 and 2 go while
        // made[1] and made[3] stay.
        if (k++ % 2 == 0)
            network_delete_latch_gen(net, gen);
    }
    // This is an ASSERT because the next lines follow the first and last pointers of the list,
    // which need at least one item.
    ASSERT_EQ(lsLength(net->latch), 2);
    EXPECT_EQ(net->latch->first->data, made[1]);
    EXPECT_EQ(net->latch->last->data, made[3]);
}

TEST_F(Seq, DeletionErrorsAreFatal) {
    // This latch never joins net. It is first tried without an input, then with an input that
    // belongs to another network, and each state gives its own message.
    latch_t *loose = latch_alloc();
    EXPECT_FATAL(network_delete_latch(net, loose), "net_seq",
                 "network_delete_latch: attempt to delete latch with no input");
    network_t *other = network_alloc();
    loose->input = nb::output(other, nb::input(other, "x"), "y");
    EXPECT_FATAL(network_delete_latch(net, loose), "net_seq",
                 "network_delete_latch: attempt to delete latch not in network");
    node_t *o = nb::output(net, a, "o");
    node_t *i = nb::input(net, "i");
    latch_t *l = latch(o, i);
    // EXPECT_EXIT runs the block in a child process. The entry removed there is still present in
    // this process, so the next case and TearDown see an intact table.
    EXPECT_EXIT(
        {
            node_t *key = i;
            st_delete(net->latch_table, &key, nullptr);
            network_delete_latch(net, l);
        },
        testing::ExitedWithCode(1),
        nb::fatal("net_seq", "network_delete_latch_gen: latch_output not in the table"));
    // The same with the entry of the input end removed, which gives the message about the latch
    // input.
    EXPECT_EXIT(
        {
            node_t *key = o;
            st_delete(net->latch_table, &key, nullptr);
            network_delete_latch(net, l);
        },
        testing::ExitedWithCode(1),
        nb::fatal("net_seq", "network_delete_latch_gen: latch input not in the table"));
    // No network lists this latch, so it has to be freed by hand. The call after it requires
    // latch_free to accept null.
    latch_free(loose);
    latch_free(nullptr);
    network_free(other);
}

// A control is an output with an entry in the latch table whose latch is null. That is why it is
// neither a real output nor an end of a latch, although l names it.
TEST_F(Seq, ControlsAreNeitherRealNorLatchEnds) {
    node_t *g = nb::gate(net, "g", {a}, {"1"});
    node_t *clk = nb::output(net, b, "clk");
    node_t *o = nb::output(net, g, "o");
    node_t *i = nb::input(net, "i");
    latch_t *l = latch(o, i);
    latch_set_control(l, clk);
    EXPECT_EQ(l->control, clk);
    EXPECT_TRUE(network_is_control(net, clk));
    EXPECT_FALSE(network_is_real_po(net, clk));
    EXPECT_EQ(latch_from_node(clk), nullptr);
    EXPECT_EQ(latch_end(clk), nullptr);
    EXPECT_FALSE(network_is_control(net, o));
    EXPECT_FALSE(network_is_control(net, g));
    // A control finds itself, and b finds clk because it drives it. g drives only o, which is a
    // latch input and no control, so it gives null.
    EXPECT_EQ(network_get_control(net, clk), clk);
    EXPECT_EQ(network_get_control(net, b), clk);
    EXPECT_EQ(network_get_control(net, g), nullptr);
    // Clearing the field changes only the latch. The table entry of clk stays, so clk still counts
    // as a control and does not turn back into a real output.
    latch_set_control(l, nullptr);
    EXPECT_EQ(l->control, nullptr);
    EXPECT_TRUE(network_is_control(net, clk));
    // A node in no network has no latch table to look in, so all three calls are fatal for it.
    node_t *loose = node_alloc();
    EXPECT_FATAL(latch_set_control(l, loose), "latch",
                 "latch_set_control:  node not part of network");
    EXPECT_FATAL(latch_from_node(loose), "latch", "latch_from_node: node not part of a network");
    EXPECT_FATAL(latch_end(loose), "latch", "latch_end: node not part of a network");
    node_free(loose);
}

// The table holds three entries while clk is a control: o, i and clk. Deleting clk must take its
// own entry along even though no latch names it any more, which leaves 2.
TEST_F(Seq, ADeletedControlLeavesNoEntryBehind) {
    node_t *clk = nb::output(net, b, "clk");
    node_t *o = nb::output(net, a, "o");
    node_t *i = nb::input(net, "i");
    latch_t *l = latch(o, i);
    latch_set_control(l, clk);
    latch_set_control(l, nullptr); // as the read checks do before deleting it
    network_delete_node(net, clk);
    EXPECT_EQ(st_count(net->latch_table), 2);
    EXPECT_CONSISTENT(net);
}

// Deleting a control that latches still name: they lose it (a copy would
// read the freed node), a latch with another control keeps its own.
TEST_F(Seq, ADeletedControlIsClearedFromItsLatches) {
    node_t *clk = nb::output(net, b, "clk"), *other = nb::output(net, a, "other");
    std::vector<latch_t *> made;
    for (int k = 0; k < 3; k++) {
        node_t *o = nb::output(net, a, ("o" + std::to_string(k)).c_str());
        node_t *i = nb::input(net, ("i" + std::to_string(k)).c_str());
        made.push_back(latch(o, i));
        // The first two latches share clk and the third one uses other, so deleting clk must clear
        // exactly two of them.
        latch_set_control(made.back(), k < 2 ? clk : other);
    }
    network_delete_node(net, clk);
    EXPECT_EQ(made[0]->control, nullptr);
    EXPECT_EQ(made[1]->control, nullptr);
    EXPECT_EQ(made[2]->control, other);
    EXPECT_CONSISTENT(net);
    // The copy has latches of its own, so the test counts those with a control instead of
    // comparing pointers. Only the copy of made[2] has one.
    network_t *copy = network_dup(net);
    int controlled = 0;
    for (ls_item *item = copy->latch->first; item != nullptr; item = item->next)
        if (((latch_t *)item->data)->control != nullptr)
            controlled++;
    EXPECT_EQ(controlled, 1);
    network_free(copy);
}

TEST_F(Seq, LatchEquality) {
    latch_t *x = latch_alloc(), *y = latch_alloc();
    EXPECT_TRUE(latch_equal(x, y));
    y->current_value = 0; // not compared
    EXPECT_TRUE(latch_equal(x, y));
    // Each case changes one field of a fresh latch, so a failure points at the field that the
    // comparison misses. For gate and control the latch's own address serves as a pointer that
    // differs from x's.
    struct {
        void (*change)(latch_t *);
    } cases[] = {{[](latch_t *l) { l->initial_value = 1; }},
                 {[](latch_t *l) { l->type = RISING_EDGE; }},
                 {[](latch_t *l) { l->gate = (lib_gate_t *)l; }},
                 {[](latch_t *l) { l->control = (node_t *)l; }}};
    for (auto &c : cases) {
        latch_t *z = latch_alloc();
        c.change(z);
        EXPECT_FALSE(latch_equal(x, z));
        latch_free(z);
    }
    latch_free(x);
    latch_free(y);
}

TEST_F(Seq, DisconnectAndConnectRoundTrip) {
    node_t *g = nb::gate(net, "g", {a, b}, {"11"});
    node_t *h = nb::gate(net, "h", {g, g}, {"11"});
    nb::output(net, h, "out");
    // At this point net holds 5 nodes: a, b, g, h and out. Each cut adds an output and an input,
    // making 9 after two cuts, and each join must remove its pair again, back to 5.
    int before = lsLength(net->nodes);
    node_t *po, *pi, *po2, *pi2;
    // Each cut takes the first pin still reading g.
    EXPECT_EQ(network_disconnect(g, h, &po, &pi), 1);
    EXPECT_EQ(h->fanin[0], pi);
    EXPECT_EQ(h->fanin[1], g);
    EXPECT_EQ(po->fanin[0], g);
    EXPECT_STREQ(g->name, "g");
    EXPECT_EQ(network_disconnect(g, h, &po2, &pi2), 1);
    EXPECT_EQ(h->fanin[1], pi2);
    EXPECT_CONSISTENT(net);
    network_connect(po, pi);
    EXPECT_EQ(h->fanin[0], g);
    network_connect(po2, pi2);
    EXPECT_EQ(h->fanin[1], g);
    EXPECT_EQ(lsLength(net->nodes), before);
    // Both pins of h read g again, and the records stand in the order in which the pins were
    // joined.
    EXPECT_EQ(nb::fanout_records(g), (strings{"h:0", "h:1"}));
    // A node that is no fanout still gets its pair of terminals.
    node_t *po3, *pi3;
    // h reads only g, so there is no wire from a to cut. The return value 0 reports this, while
    // po3 still reads a and pi3 drives nothing.
    EXPECT_EQ(network_disconnect(a, h, &po3, &pi3), 0);
    EXPECT_EQ(po3->fanin[0], a);
    EXPECT_EQ(lsLength(pi3->fanout), 0);
}

TEST_F(Seq, ConnectRefusesLoops) {
    // out = h(g(pi)), with po fed by h: joining po to pi closes h -> g -> h.
    node_t *pi = nb::input(net, "pi");
    node_t *g = nb::gate(net, "g", {pi, a}, {"11"});
    node_t *h = nb::gate(net, "h", {g}, {"0"});
    node_t *po = nb::output(net, h, "po");
    EXPECT_FATAL(network_connect(po, pi), "net_seq",
                 "network_connect: connection would result in combinational cycles");
    // A driver that reads the input itself would read itself.
    node_t *po_g = nb::output(net, g, "po_g");
    EXPECT_FATAL(network_connect(po_g, pi), "net_seq",
                 "network_connect: connection would result in combinational cycles");
    // So would an input that drives the output it is joined to.
    node_t *po_pi = nb::output(net, pi, "po_pi");
    EXPECT_FATAL(network_connect(po_pi, pi), "net_seq",
                 "network_connect: connection would result in combinational cycles");
    // With the arguments swapped, the type of the first one is what gets refused. The next call
    // passes a proper output first and a gate second, which reaches the check of the second
    // argument.
    EXPECT_FATAL(network_connect(pi, po), "net_seq", "network_connect: node1 not a PRIMARY OUTPUT");
    EXPECT_FATAL(network_connect(po, g), "net_seq", "network_connect: node2 not a PRIMARY INPUT");
    network_t *other = network_alloc();
    node_t *x = nb::input(other, "x");
    EXPECT_FATAL(network_connect(po, x), "net_seq",
                 "network_connect: node1 and node2 do not belong to the same network");
    // Neither node has a network, which gets a message of its own, distinct from the one for nodes
    // of two different networks.
    node_t *loose1 = node_alloc(), *loose2 = node_alloc();
    EXPECT_FATAL(network_connect(loose1, loose2), "net_seq",
                 "network_connect: node1 and node2 do not belong to a network");
    node_t *p2, *i2;
    EXPECT_FATAL(network_disconnect(g, x, &p2, &i2), "net_seq",
                 "network_disconnect: node1 and node2 do not belong to the same network");
    EXPECT_FATAL(network_disconnect(loose1, loose2, &p2, &i2), "net_seq",
                 "network_disconnect: node1 and node2 do not belong to a network");
    node_free(loose1);
    node_free(loose2);
    network_free(other);
}

TEST_F(Seq, LatchFaninTableFollowsLatches) {
    // out <- g <- (latch output q); q's latch is fed by d <- b. The unused
    // input a and the logic only a latch-free output reads through a control
    // stay out.
    node_t *q = nb::input(net, "q");
    node_t *g = nb::gate(net, "g", {q}, {"1"});
    nb::output(net, g, "out");
    node_t *d = nb::gate(net, "d", {b}, {"0"});
    node_t *din = nb::output(net, d, "din");
    latch_t *l = latch(din, q);
    node_t *e = nb::gate(net, "e", {a}, {"1"});
    node_t *clk = nb::output(net, e, "clk");
    latch_set_control(l, clk);
    // The walk goes from out back through g to q, crosses the latch to din, and goes on to d and
    // b. clk is a control and so no starting point, which leaves out clk, e and a.
    st_table *table = network_latch_tfi_table(net);
    std::set<std::string> got;
    st_generator *gen;
    node_t *node;
    // The table is keyed by node and its order is of no interest, so the names go into a set
    // before the comparison.
    st_foreach_item(table, gen, &node, nullptr) got.insert(node->name);
    st_release_table(table);
    EXPECT_EQ(got, (std::set<std::string>{"out", "g", "q", "din", "d", "b"}));
}

} // namespace
