// Networks: creation, nodes and terminal lists, deep copy and release with
// the packages that hang records on a network.
#include "net_builder.h"

#include "astg/astg.h"
#include "foundation/util.h"
#include "mapping/delay.h"
#include "mapping/gate_link.h"
#include "mapping/map.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

using strings = std::vector<std::string>;

// Gives each test an empty network and checks its consistency when the test ends, so a test must
// leave the network in order. The death tests break it only in their child process, and the
// parent's network still passes.
struct Small : testing::Test {
    network_t *net = network_alloc();
    void TearDown() override {
        EXPECT_CONSISTENT(net);
        network_free(net);
    }
};

// Null is accepted by both release and copy. Setting a name a second time replaces the first. A
// new network already has its clock records, while the astg and delay records stay null until
// something makes them.
TEST(Network, NullAndEmpty) {
    network_free(nullptr);
    EXPECT_EQ(network_dup(nullptr), nullptr);
    network_t *net = network_alloc();
    EXPECT_STREQ(network_name(net), "unknown");
    network_set_name(net, "top");
    EXPECT_STREQ(network_name(net), "top");
    network_set_name(net, "other");
    EXPECT_STREQ(network_name(net), "other");
    EXPECT_EQ(network_num_pi(net), 0);
    // Index 0 is already out of range in an empty list and gives null.
    EXPECT_EQ(network_get_pi(net, 0), nullptr);
    EXPECT_NE(net->clock, nullptr);
    EXPECT_EQ(net->astg, nullptr);
    EXPECT_EQ(net->default_delay, nullptr);
    EXPECT_CONSISTENT(net);
    network_free(net);
}

TEST_F(Small, CountsAndIndexedTerminals) {
    node_t *a = nb::input(net, "a");
    node_t *b = nb::input(net, "b");
    node_t *g = nb::gate(net, "g", {a, b}, {"11"});
    node_t *h = nb::gate(net, "h", {g}, {"0"});
    node_t *o = nb::output(net, h, "o");
    EXPECT_EQ(g->type, INTERNAL);
    EXPECT_EQ(network_num_pi(net), 2);
    EXPECT_EQ(network_num_po(net), 1);
    // g and h only: inputs and outputs are not counted as internal.
    EXPECT_EQ(network_num_internal(net), 2);
    // Indexes count from 0 in order of creation. With two inputs, 2 and -1 both fall outside and
    // give null.
    EXPECT_EQ(network_get_pi(net, 1), b);
    EXPECT_EQ(network_get_pi(net, 2), nullptr);
    EXPECT_EQ(network_get_pi(net, -1), nullptr);
    EXPECT_EQ(network_get_po(net, 0), o);
    EXPECT_EQ(network_find_node(net, "o"), o);
    EXPECT_EQ(network_find_node(net, "nothing"), nullptr);
    EXPECT_EQ(node_network(g), net);
    EXPECT_EQ(node_type(o), PRIMARY_OUTPUT);
    // The list only carries pointers, so the addresses of two integers serve as entries.
    int x = 1, y = 2;
    network_add_bdd(net, &x);
    lsHandle second = network_add_bdd(net, &y);
    EXPECT_EQ(lsHandleData(second), &y);
    EXPECT_EQ(lsLength(network_bdd_list(net)), 2);
    // The entry added last is found first.
    EXPECT_EQ(net->bdd_list->first->data, &y);
    EXPECT_EQ(network_dc_network(net), nullptr);
}

// Both pins of n are on the same node. Turning n into an input must drop its cover's fanins and
// leave no fanout record on a for either pin.
TEST_F(Small, AddingAnInputDropsItsFanins) {
    node_t *a = nb::input(net, "a");
    node_t *n = nb::loose("n", {a, a}, {"11"});
    network_add_primary_input(net, n);
    EXPECT_EQ(n->type, PRIMARY_INPUT);
    EXPECT_EQ(n->nin, 0);
    EXPECT_EQ(n->fanin, nullptr);
    EXPECT_EQ(lsLength(a->fanout), 0);
}

TEST_F(Small, DeletingKeepsTheOrderOfTheRest) {
    node_t *a = nb::input(net, "a");
    node_t *b = nb::input(net, "b");
    node_t *c = nb::input(net, "c");
    node_t *g = nb::gate(net, "g", {a, b, c}, {"111"});
    node_t *o1 = nb::output(net, g, "o1");
    node_t *h = nb::gate(net, "h", {c}, {"1"});
    node_t *o2 = nb::output(net, h, "o2");
    // The output goes before its driver g, so no node is left with a fanin that has been deleted.
    // The later deletions keep to the same order, readers first.
    network_delete_node(net, o1);
    network_delete_node(net, g);
    EXPECT_EQ(nb::names(net->po), strings{"o2"});
    // Nothing reads b any more once g is gone. Taking it from the middle must leave a and c in
    // their order.
    network_delete_node(net, b);
    EXPECT_EQ(nb::names(net->pi), (strings{"a", "c"}));
    // c fed pin 2 of g and pin 0 of h. Deleting g removes its record and leaves h's.
    EXPECT_EQ(nb::fanout_records(c), strings{"h:0"});
    EXPECT_CONSISTENT(net);
    network_delete_node(net, a);
    network_delete_node(net, o2);
    network_delete_node(net, h);
    network_delete_node(net, c);
    // The last input leaves an empty list while other nodes remain.
    EXPECT_EQ(lsLength(net->pi), 0);
    // A row without literals over no fanins is one cube that always holds, the constant 1. The
    // network must still accept nodes after its input list has become empty.
    nb::gate(net, "k", {}, {""});
    EXPECT_EQ(network_num_internal(net), 1);
}

TEST_F(Small, DeletingWhileWalkingTheNodes) {
    node_t *a = nb::input(net, "a");
    // The rows alternate, giving three inverters and three buffers of a, with names left to the
    // network.
    for (int i = 0; i < 6; i++)
        nb::gate(net, nullptr, {a}, {i % 2 ? "1" : "0"});
    lsGenerator gen;
    node_t *node;
    // Deletion goes through the generator, which keeps the walk valid after the current item is
    // removed. The type is tested first, so the cover is looked at only for internal nodes.
    lsForeachItem(net->nodes, gen, node) {
        if (node->type == INTERNAL && node->F->count == 1 &&
            node_get_literal(node_get_cube(node, 0), 0) == 1)
            network_delete_node_gen(net, gen);
    }
    // Seven nodes less the three gates of one polarity leave a and three gates, and a keeps one
    // fanout record for each of these.
    EXPECT_EQ(lsLength(net->nodes), 4);
    EXPECT_EQ(lsLength(a->fanout), 3);
}

// The old place in the input list is not remembered: a starts ahead of b, leaves the list as an
// internal node, and comes back behind it.
TEST_F(Small, ChangingTypeMovesToTheEndOfTheList) {
    node_t *a = nb::input(net, "a");
    node_t *b = nb::input(net, "b");
    node_t *g = nb::gate(net, "g", {a}, {"1"});
    network_change_node_type(net, a, INTERNAL);
    EXPECT_EQ(nb::names(net->pi), strings{"b"});
    network_change_node_type(net, a, PRIMARY_INPUT);
    EXPECT_EQ(nb::names(net->pi), (strings{"b", "a"}));
    (void)g;
    (void)b;
}

// Each statement that must die runs in a child process, so the damage it does to g or to the name
// tables is not seen by the next case or by TearDown.
TEST_F(Small, DeathOnForeignNodesAndBrokenLists) {
    node_t *a = nb::input(net, "a");
    node_t *loose = node_alloc();
    EXPECT_FATAL(network_delete_node(net, loose), "network_util",
                 "network_delete_node: attempt to delete node not in network");
    // The parent process never ran the deletion and still owns the node.
    node_free(loose);
    node_t *g = nb::gate(net, "g", {a}, {"1"});
    EXPECT_EXIT(
        {
            g->type = PRIMARY_INPUT; // a type set behind the network's back
            network_change_node_type(net, g, INTERNAL);
        },
        testing::ExitedWithCode(1),
        nb::fatal("network_util", "network_change_node_type: PI node not in PI list"));
    // The same for the output list: g claims to be an output but was never entered as one.
    EXPECT_EXIT(
        {
            g->type = PRIMARY_OUTPUT;
            network_change_node_type(net, g, INTERNAL);
        },
        testing::ExitedWithCode(1),
        nb::fatal("network_util", "network_change_node_type: PO node not in PO list"));
    // The long and the short name are kept in separate tables, and deletion reports a missing
    // entry in either one with its own message. Here the long name is gone; the next case removes
    // the short one.
    EXPECT_EXIT(
        {
            names_table_remove(net->name_table, g->name);
            network_delete_node(net, g);
        },
        testing::ExitedWithCode(1),
        nb::fatal("network_util", "network_delete_node_gen: node name not in name table"));
    EXPECT_EXIT(
        {
            names_table_remove(net->short_name_table, g->short_name);
            network_delete_node(net, g);
        },
        testing::ExitedWithCode(1),
        nb::fatal("network_util", "network_delete_node_gen: node short name not in name table"));
}

// A network with every kind of member: inputs, gates, a constant, a
// dangling node, outputs, two latches (one with a control), a don't-care
// network, an area, and fanout lists whose order differs from a relink in
// list order.
network_t *sample() {
    network_t *net = network_alloc();
    network_set_name(net, "sample");
    node_t *a = nb::input(net, "a");
    node_t *b = nb::input(net, "b");
    node_t *h = nb::gate(net, "h", {b}, {"0"});
    node_t *g = nb::gate(net, "g", {a, b}, {"1-", "-1"});
    node_patch_fanin(h, b, a); // a's fanouts: g then h; a relink gives h then g
    // One cube over no fanins: the constant 1.
    node_t *k = nb::gate(net, "k", {}, {""});
    nb::gate(net, "dangling", {g}, {"1"});
    nb::output(net, g, "x");
    nb::output(net, h, "y");
    node_t *s = nb::gate(net, "s", {k, g}, {"11"});
    node_t *r = nb::gate(net, "r", {g}, {"0"});
    nb::output(net, r, "z");
    latch_t *latch;
    network_create_latch(net, &latch, g, r); // cuts the wire g -> r
    node_t *clk = nb::gate(net, "clk", {a}, {"1"});
    // The control of a latch is an output node fed by the clock gate, not the gate itself.
    node_t *c = nb::output(net, clk, "c");
    node_t *sin = nb::output(net, s, "sin");
    node_t *sout = nb::input(net, "sout");
    // The second latch joins an existing output to an existing input. Only this one gets an
    // initial value, an edge and a control, so a copy has to deal with both a set and an absent
    // control.
    network_create_latch(net, &latch, sin, sout);
    latch->initial_value = 1;
    latch->type = RISING_EDGE;
    latch_set_control(latch, c);
    nb::gate(net, "q", {sout, g}, {"11"});
    // 12.5 has an exact binary form, so the copy can be compared for equality.
    net->area = 12.5;
    net->area_given = 1;
    // The don't-care network has its own nodes; its input a and output x share only their names
    // with the outer network. Once attached it is released with net.
    network_t *dc = network_alloc();
    node_t *da = nb::input(dc, "a");
    nb::output(dc, nb::gate(dc, "dx", {da}, {"0"}), "x");
    net->dc_network = dc;
    return net;
}

// Compares the copy with its source list by list, then node by node and latch by latch. The nodes
// are matched through the copy fields that the duplication leaves in the source.
TEST(NetworkDup, CopyMatchesItsSource) {
    network_t *old = sample();
    EXPECT_CONSISTENT(old);
    network_t *net = network_dup(old);
    EXPECT_CONSISTENT(net);
    EXPECT_STREQ(network_name(net), "sample");
    EXPECT_EQ(nb::names(net->nodes), nb::names(old->nodes));
    EXPECT_EQ(nb::names(net->pi), nb::names(old->pi));
    EXPECT_EQ(nb::names(net->po), nb::names(old->po));
    EXPECT_EQ(net->area, 12.5);
    EXPECT_EQ(net->area_given, 1);
    ASSERT_NE(net->dc_network, nullptr);
    EXPECT_EQ(nb::names(net->dc_network->nodes), nb::names(old->dc_network->nodes));
    EXPECT_CONSISTENT(net->dc_network);

    // Both lists are walked in step, which relies on the copy keeping the order of the nodes.
    ls_item *o = old->nodes->first;
    for (ls_item *n = net->nodes->first; n != nullptr; n = n->next, o = o->next) {
        node_t *from = (node_t *)o->data, *to = (node_t *)n->data;
        // The link goes one way: the source node points to its copy, and the copy's own field is
        // null.
        EXPECT_EQ(from->copy, to) << from->name;
        EXPECT_EQ(to->copy, nullptr) << to->name;
        EXPECT_STREQ(from->short_name, to->short_name);
        EXPECT_EQ(from->type, to->type);
        // Copies are made later and so must have higher ids than their sources.
        EXPECT_EQ(from->id < to->id, true);
        ASSERT_EQ(from->nin, to->nin);
        // Each fanin must be the copy of the source's fanin, never the source node itself.
        for (int i = 0; i < to->nin; i++)
            EXPECT_EQ(to->fanin[i], from->fanin[i]->copy);
        if (from->F != nullptr) {
            ASSERT_NE(to->F, nullptr);
            EXPECT_EQ(to->F->count, from->F->count);
        }
    }
    // Fanouts are relinked in node-list order, pins from the last.
    EXPECT_EQ(nb::fanout_records(network_find_node(old, "a")), (strings{"g:0", "h:0", "clk:0"}));
    EXPECT_EQ(nb::fanout_records(network_find_node(net, "a")), (strings{"h:0", "g:0", "clk:0"}));

    // ASSERT, because the walk below steps through both lists and needs them equally long.
    ASSERT_EQ(lsLength(net->latch), lsLength(old->latch));
    ls_item *ol = old->latch->first;
    for (ls_item *nl = net->latch->first; nl != nullptr; nl = nl->next, ol = ol->next) {
        latch_t *from = (latch_t *)ol->data, *to = (latch_t *)nl->data;
        EXPECT_EQ(to->input, from->input->copy);
        EXPECT_EQ(to->output, from->output->copy);
        EXPECT_EQ(to->initial_value, from->initial_value);
        EXPECT_EQ(to->current_value, from->current_value);
        EXPECT_EQ(to->type, from->type);
        // A latch without a control must stay without one; otherwise the control is translated
        // like the input and output.
        EXPECT_EQ(to->control, from->control != nullptr ? from->control->copy : nullptr);
    }
    node_t *c = network_find_node(net, "c");
    EXPECT_TRUE(network_is_control(net, c));
    // The source goes first, so the copy has to be released without anything of it.
    network_free(old);
    network_free(net);
}

// The packages' own records ride along with a copy.
void register_map_daemons() {
    // The flag makes further calls do nothing, so each map function is registered once in a
    // process even if the tests are repeated.
    static bool done = false;
    if (!done) {
        node_register_daemon(DAEMON_FREE, map_free);
        node_register_daemon(DAEMON_INVALID, map_invalidate);
        node_register_daemon(DAEMON_DUP, map_dup);
        done = true;
    }
}

TEST(NetworkDup, DelayDefaultsAndMappingRecordsAreCopied) {
    register_map_daemons();
    astg_attach_network_hooks();
    network_t *old = sample();
    // This parameter adds an entry at each call instead of replacing the last one, so two calls
    // give a count of 2.
    delay_set_default_parameter(old, DELAY_ADD_WIRE_LOAD, 1.0);
    delay_set_default_parameter(old, DELAY_ADD_WIRE_LOAD, 2.0);
    delay_set_default_parameter(old, DELAY_DEFAULT_ARRIVAL_RISE, 3.5);
    node_t *a = network_find_node(old, "a");
    node_t *b = network_find_node(old, "b");
    node_t *g = network_find_node(old, "g");
    delay_set_parameter(a, DELAY_ARRIVAL_RISE, 7.0);
    map_alloc_network(old);
    MAP(g)->ninputs = 2;
    // The binding is b, a while the fanins of g are a, b. A copy filled from the fanin order would
    // be caught below.
    MAP(g)->save_binding = ALLOC(node_t *, 2);
    MAP(g)->save_binding[0] = b;
    MAP(g)->save_binding[1] = a;

    network_t *net = network_dup(old);
    ASSERT_NE(net->default_delay, nullptr);
    EXPECT_EQ(delay_get_global_parameter(net, DELAY_DEFAULT_ARRIVAL_RISE), 3.5);
    EXPECT_EQ(net->default_delay->wire_load_count, 2);
    // Adding to the copy must raise its count to 3 and leave the source at 2 with a table of 2,
    // which shows that the wire load table is not shared.
    delay_set_default_parameter(net, DELAY_ADD_WIRE_LOAD, 4.0);
    EXPECT_EQ(net->default_delay->wire_load_count, 3);
    EXPECT_EQ(old->default_delay->wire_load_count, 2);
    EXPECT_EQ(array_n(old->default_delay->wire_load_table), 2);
    // node_dup leaves the per-node delay record behind.
    EXPECT_EQ(node_slots_of(a->copy)->delay, nullptr);
    EXPECT_EQ(delay_get_parameter(a, DELAY_ARRIVAL_RISE), 7.0);

    node_t *g2 = g->copy;
    ASSERT_NE(MAP(g2), nullptr);
    // The copied record needs its own array, and each entry in it must be the copy of the node
    // bound in the source. The source's binding still points to the source's nodes.
    EXPECT_NE(MAP(g2)->save_binding, MAP(g)->save_binding);
    EXPECT_EQ(MAP(g2)->save_binding[0], b->copy);
    EXPECT_EQ(MAP(g2)->save_binding[1], a->copy);
    EXPECT_EQ(MAP(g)->save_binding[0], b);
    // The copy's links are its own.
    gate_link_t link{a->copy, 0, 1.0, {0.0, 0.0}};
    gate_link_put(g2, &link);
    EXPECT_EQ(gate_link_n_elts(g2), 1);
    EXPECT_EQ(gate_link_n_elts(g), 0);
    // The hooks are attached, but the source has no astg, so the copy must have none either.
    EXPECT_EQ(net->astg, nullptr);
    EXPECT_CONSISTENT(net);
    network_free(old);
    network_free(net);
}

// The copy and release steps run in their order; the other packages are
// stood in for by recorders, in a child process so that their hooks go with
// it.
std::vector<std::string> steps;
network_t *watched_new = nullptr;
// Lets the recorders tell calls for the sample from calls for its don't-care network or for a
// copy.
network_t *watched_old = nullptr;

void delay_free_rec(network_t *n) {
    steps.push_back(n == watched_old ? "delay free" : "delay free other");
}
void delay_dup_rec(network_t *n, network_t *o) {
    // The nodes are copied, named and linked by now.
    node_t *x = network_find_node(n, "x");
    // The test for null comes first, so a copy without an x yet is reported as early instead of
    // crashing. An empty latch list shows that the latches are still to come.
    bool ready = x != nullptr && x->fanin[0]->network == n && lsLength(n->latch) == 0;
    // The call for the don't-care network is also marked early, because its source is not the
    // watched network, even though its own x is in place.
    steps.push_back(std::string("delay dup") + (ready && o == watched_old ? "" : " early"));
    if (o == watched_old)
        watched_new = n;
}
void map_dup_rec(network_t *n) {
    // For the outer copy both sides are the new g. The don't-care network has no g, so its lookup
    // gives null while the source's g already has a copy, and the step is recorded as without
    // copies.
    bool copies = network_find_node(watched_old, "g")->copy == network_find_node(n, "g");
    steps.push_back(std::string("map dup") + (copies ? "" : " without copies"));
}
astg_t *astg_dup_rec(astg_t *a) {
    steps.push_back("astg dup");
    return a;
}
void astg_free_rec(astg_t *) {
    steps.push_back("astg free");
}
// Returns the exit status for the child process: 0 if both step lists match, 2 if not.
int copy_and_release_steps() {
    network_set_delay_hooks(delay_free_rec, delay_dup_rec);
    network_set_map_hook(map_dup_rec);
    network_set_astg_hooks(astg_dup_rec, astg_free_rec);
    watched_old = sample();
    // Building the sample is not part of the check, so anything recorded so far is dropped.
    steps.clear();
    network_t *copy = network_dup(watched_old);
    // The don't-care network is copied between the mapping records and the
    // latches, with its own calls.
    strings want = {"delay dup", "map dup", "delay dup early", "map dup without copies",
                    "astg dup",  "astg dup"};
    // The result is kept before the list is cleared for the release. In the expected order the
    // first astg step belongs to the don't-care copy, made inside the outer one, and the second to
    // the outer copy.
    bool dup_ok = steps == want;
    // The steps go to stderr, so a failed death test can show the order that was found.
    for (auto &s : steps)
        std::fprintf(stderr, "%s\n", s.c_str());
    steps.clear();
    network_free(copy);
    // The don't-care copy goes before the delay record of its holder.
    strings freed = {"delay free other", "astg free", "delay free other", "astg free"};
    // Both networks released here are copies, so each delay step is recorded as other; the
    // don't-care copy accounts for the first pair of steps.
    bool free_ok = steps == freed;
    for (auto &s : steps)
        std::fprintf(stderr, "%s\n", s.c_str());
    return dup_ok && free_ok ? 0 : 2;
}

TEST(NetworkDeath, CopyAndReleaseCallThePackagesInOrder) {
    // The returned status becomes the child's exit code, which is how the result reaches the
    // parent.
    EXPECT_EXIT(std::exit(copy_and_release_steps()), testing::ExitedWithCode(0), "");
}

} // namespace
