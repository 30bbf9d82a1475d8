// Depth-first orders, transitive fanin and fanout, and the cycle test.
#include "net_builder.h"

#include "foundation/util.h"
#include "shell/shell.h"

#include <gtest/gtest.h>

#include <climits>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace {

using strings = std::vector<std::string>;
using nodes = std::vector<node_t *>;

// Takes over the array: the nodes are copied out and the array is freed here, so a walk's result
// can be passed in directly and must not be used afterwards.
nodes contents(array_t *a) {
    nodes out;
    for (int i = 0; i < array_n(a); i++)
        out.push_back(array_fetch(node_t *, a, i));
    array_free(a);
    return out;
}

// The visit written as the plain recursion whose order the walks keep.
bool reference_visit(node_t *node, int depth, bool fanins, std::map<node_t *, int> &marks,
                     nodes &out) {
    // Exhausted depth returns before any mark is set, so a node cut off here can still be visited
    // later through another path.
    if (depth <= 0)
        return true;
    auto it = marks.find(node);
    if (it != marks.end())
        return it->second == 0;
    // Marked before the recursion so that coming back to this node through its own neighbours is
    // seen as a cycle.
    marks[node] = 1;
    // At depth 1 the node itself is recorded but its neighbours are not looked at.
    if (depth > 1) {
        if (fanins) {
            for (int i = 0; i < node->nin && node->fanin[i] != nullptr; i++)
                if (!reference_visit(node->fanin[i], depth - 1, fanins, marks, out))
                    return false;
        } else {
            for (ls_item *item = node->fanout->first; item != nullptr; item = item->next)
                if (!reference_visit(((fanout_rec_t *)item->data)->fanout, depth - 1, fanins, marks,
                                     out))
                    return false;
        }
    }
    // Finished even if the depth cut its neighbours off. A later arrival with more depth left does
    // not expand it again, so the first arrival decides how far the walk goes.
    marks[node] = 0;
    out.push_back(node);
    return true;
}

// Roots are the primary outputs in list order, then the other nodes without fanout in node list
// order. The shared marks keep a node reached from several roots to one entry. The visit's result
// is ignored, so this is meant for acyclic networks.
nodes reference_dfs(network_t *net) {
    std::map<node_t *, int> marks;
    nodes out;
    for (ls_item *i = net->po->first; i != nullptr; i = i->next)
        reference_visit((node_t *)i->data, 1 << 30, true, marks, out);
    for (ls_item *i = net->nodes->first; i != nullptr; i = i->next) {
        node_t *n = (node_t *)i->data;
        if (lsLength(n->fanout) == 0 && n->type != PRIMARY_OUTPUT)
            reference_visit(n, 1 << 30, true, marks, out);
    }
    return out;
}

// The mirror image of reference_dfs: it follows fanouts from the primary inputs, then from the
// other nodes without fanins, such as constants. Each node comes out after its readers.
nodes reference_from_input(network_t *net) {
    std::map<node_t *, int> marks;
    nodes out;
    for (ls_item *i = net->pi->first; i != nullptr; i = i->next)
        reference_visit((node_t *)i->data, 1 << 30, false, marks, out);
    for (ls_item *i = net->nodes->first; i != nullptr; i = i->next) {
        node_t *n = (node_t *)i->data;
        if (n->nin == 0 && n->type != PRIMARY_INPUT)
            reference_visit(n, 1 << 30, false, marks, out);
    }
    return out;
}

// The walk starts at the neighbours, so in an acyclic network the node itself is not in the
// result. Depth counts from those neighbours: 0 gives nothing and 1 gives the direct ones, with a
// repeated fanin listed once.
nodes reference_transitive(node_t *node, int depth, bool fanins) {
    std::map<node_t *, int> marks;
    nodes out;
    if (fanins) {
        for (int i = 0; i < node->nin; i++)
            reference_visit(node->fanin[i], depth, true, marks, out);
    } else {
        for (ls_item *i = node->fanout->first; i != nullptr; i = i->next)
            reference_visit(((fanout_rec_t *)i->data)->fanout, depth, false, marks, out);
    }
    return out;
}

// A random DAG with repeated fanins, constants, dangling nodes, unused
// inputs, several outputs per driver, and fanout lists reordered by patches.
// With spread, nodes made and released between the gates leave the ids far
// apart, so that the walks keep their marks by address instead of by id.
network_t *random_dag(unsigned seed, int gates, bool spread = false) {
    std::mt19937 rng(seed);
    network_t *net = network_alloc();
    nodes pool;
    for (int i = 0; i < 4; i++)
        pool.push_back(nb::input(net, ("i" + std::to_string(i)).c_str()));
    for (int g = 0; g < gates; g++) {
        int k = (int)(rng() % 4); // 0: a constant
        nodes fanins;
        // Fanins are drawn from nodes already in the pool, which keeps the network acyclic as it
        // grows. The same node may be drawn twice.
        for (int j = 0; j < k; j++)
            fanins.push_back(pool[rng() % pool.size()]);
        // One row of k ones, the AND of all fanins. With k = 0 the row is empty.
        std::string all(k, '1');
        node_t *n = nb::loose(nullptr, fanins, {all.c_str()});
        network_add_node(net, n);
        pool.push_back(n);
        for (int j = 0; spread && j < 300; j++)
            node_free(node_alloc());
    }
    for (int p = 0; p < gates / 3; p++) {
        // Skips the four inputs at the front of the pool, so outputs are driven by gates. The new
        // outputs do not join the pool and so never become fanins.
        node_t *driver = pool[4 + rng() % (pool.size() - 4)];
        network_add_po_keep_name(net, driver);
    }
    // Patches move pins to the end of other fanout lists.
    for (int p = 0; p < gates / 4; p++) {
        node_t *n = pool[4 + rng() % (pool.size() - 4)];
        if (n->nin == 0)
            continue;
        int pin = (int)(rng() % n->nin);
        node_t *earlier = pool[rng() % (pool.size())];
        // Edges run from a smaller id to a larger one, and a patch that kept to this rule cannot
        // close a loop.
        if (earlier->id < n->id)
            node_patch_fanin_index(n, pin, earlier);
    }
    return net;
}

// A node listed twice keeps its last position and leaves the map smaller than the list, which is
// how the size checks notice duplicates.
std::map<node_t *, int> positions(const nodes &order) {
    std::map<node_t *, int> at;
    for (int i = 0; i < (int)order.size(); i++)
        at[order[i]] = i;
    return at;
}

TEST(Dfs, OrdersMatchTheRecursiveVisitOnRandomNetworks) {
    for (unsigned seed = 1; seed <= 40; seed++) {
        // Networks grow from 8 gates at seed 1 to 125 at seed 40, and the even seeds use widely
        // spaced ids.
        network_t *net = random_dag(seed, 5 + (int)seed * 3, seed % 2 == 0);
        ASSERT_TRUE(nb::consistent(net)) << "seed " << seed;
        nodes dfs = contents(network_dfs(net));
        EXPECT_EQ(dfs, reference_dfs(net)) << "seed " << seed;
        // Every node once, each after its fanins.
        auto at = positions(dfs);
        // The map counts distinct nodes and the list counts entries. Both equalling the network's
        // node count means none is missing and none is repeated.
        EXPECT_EQ(at.size(), (size_t)lsLength(net->nodes));
        EXPECT_EQ(dfs.size(), (size_t)lsLength(net->nodes));
        for (node_t *n : dfs)
            for (int i = 0; i < n->nin; i++)
                EXPECT_LT(at[n->fanin[i]], at[n]);

        nodes up = contents(network_dfs_from_input(net));
        EXPECT_EQ(up, reference_from_input(net)) << "seed " << seed;
        auto up_at = positions(up);
        EXPECT_EQ(up_at.size(), (size_t)lsLength(net->nodes));
        for (node_t *n : up)
            for (int i = 0; i < n->nin; i++)
                EXPECT_LT(up_at[n], up_at[n->fanin[i]]);

        int k = 0;
        for (ls_item *i = net->nodes->first; i != nullptr; i = i->next, k++) {
            node_t *n = (node_t *)i->data;
            // Samples every third node, as each one is walked in both directions at five depths.
            if (k % 3 != 0)
                continue;
            for (int depth : {0, 1, 2, 3, 1 << 30}) {
                EXPECT_EQ(contents(network_tfi(n, depth)), reference_transitive(n, depth, true))
                    << "seed " << seed << " depth " << depth;
                EXPECT_EQ(contents(network_tfo(n, depth)), reference_transitive(n, depth, false))
                    << "seed " << seed << " depth " << depth;
            }
        }
        EXPECT_EQ(network_is_acyclic(net), 1);
        network_free(net);
    }
}

// Members are initialised in declaration order, so net exists before the inputs are added, and the
// inputs are listed as a, b, unused. The expected orders below depend on that. TearDown also
// checks consistency for the tests that leave a cycle in the network.
struct Walks : testing::Test {
    network_t *net = network_alloc();
    node_t *a = nb::input(net, "a");
    node_t *b = nb::input(net, "b");
    node_t *unused = nb::input(net, "unused");
    void TearDown() override {
        EXPECT_CONSISTENT(net);
        network_free(net);
    }
};

TEST_F(Walks, WholeNetworkOrdersOnAFixture) {
    node_t *g = nb::gate(net, "g", {a, b}, {"11"});
    node_t *h = nb::gate(net, "h", {g, a}, {"11"});
    // A node without fanins and, below, one without fanout: neither k nor d is reached from an
    // output, and k is not reached from an input, so they exercise the second round of roots.
    nb::gate(net, "k", {}, {""});
    nb::gate(net, "d", {h}, {"0"});
    nb::output(net, h, "y");
    nb::output(net, g, "x");
    // Output y pulls in a, b, g and h before itself, and x then adds just itself. The nodes
    // without fanout follow in list order.
    EXPECT_EQ(nb::names(network_dfs(net)),
              (strings{"a", "b", "g", "h", "y", "x", "unused", "k", "d"}));
    // From a the walk goes through g to h, whose readers d and y finish first. Then h closes, x
    // follows as the other reader of g, and g and a close in turn.
    EXPECT_EQ(nb::names(network_dfs_from_input(net)),
              (strings{"d", "y", "h", "x", "g", "a", "b", "unused", "k"}));
}

TEST_F(Walks, TransitiveWalksStopAtTheirDepth) {
    node_t *g = nb::gate(net, "g", {a, b, a}, {"111"});
    node_t *h = nb::gate(net, "h", {g, b}, {"11"});
    node_t *o = nb::output(net, h, "o");
    EXPECT_EQ(nb::names(network_tfi(g, 1)), (strings{"a", "b"}));
    EXPECT_EQ(contents(network_tfi(g, 0)).size(), 0u);
    // h is entered with depth 2 and its fanins g and b with depth 1, so a, one level further, is
    // left out.
    EXPECT_EQ(nb::names(network_tfi(o, 2)), (strings{"g", "b", "h"}));
    EXPECT_EQ(nb::names(network_tfi(o, 1 << 30)), (strings{"a", "b", "g", "h"}));
    EXPECT_EQ(nb::names(network_tfo(a, 1)), (strings{"g"}));
    // g is entered first with depth 2 and reaches h at depth 1, which finishes h without looking
    // at o. The direct edge from b to h comes too late to change that.
    EXPECT_EQ(nb::names(network_tfo(b, 2)), (strings{"h", "g"}));
    EXPECT_EQ(nb::names(network_tfo(b, 3)), (strings{"o", "h", "g"}));
}

TEST_F(Walks, TheFirstReachingDepthDecides) {
    // o reads h (long way to b: h -> g -> b) and b directly.
    node_t *g = nb::gate(net, "g", {b}, {"1"});
    node_t *h = nb::gate(net, "h", {g}, {"1"});
    node_t *c = nb::gate(net, "c", {a}, {"1"});
    node_t *top = nb::gate(net, "top", {h, c, g}, {"111"});
    // From top with depth 2: h (depth 2) reaches g at depth 1, so g's own
    // fanin b is not walked even though top reads g directly with depth 2.
    EXPECT_EQ(nb::names(network_tfi(top, 2)), (strings{"g", "h", "a", "c"}));
    // One more level lets h reach g with depth 2, so b is now entered with depth 1.
    EXPECT_EQ(nb::names(network_tfi(top, 3)), (strings{"b", "g", "h", "a", "c"}));
}

TEST_F(Walks, ControlsComeFirst) {
    node_t *g = nb::gate(net, "g", {a}, {"1"});
    node_t *e = nb::gate(net, "e", {b}, {"1"});
    nb::output(net, g, "x");
    node_t *c = nb::output(net, e, "c");
    node_t *lin = nb::output(net, g, "lin");
    node_t *lout = nb::input(net, "lout");
    latch_t *latch;
    network_create_latch(net, &latch, lin, lout);
    latch_set_control(latch, c);
    // The cone of the control output c (b, e, c) comes before x, although x was added to the
    // network earlier. The latch input lin keeps its place among the ordinary outputs.
    EXPECT_EQ(nb::names(network_dfs_controls_first(net)),
              (strings{"b", "e", "c", "a", "g", "x", "lin", "unused", "lout"}));
}

struct Cycle : Walks {
    node_t *p = nullptr, *q = nullptr;
    void SetUp() override {
        // p reads q and q reads p: built through a patch, as no file can.
        p = nb::gate(net, "p", {a}, {"1"});
        q = nb::gate(net, "q", {p}, {"1"});
        // q must already read p before p is switched from a to q. Afterwards a has no reader and
        // lies outside the loop.
        node_patch_fanin(p, a, q);
        nb::output(net, q, "o");
    }
};

TEST_F(Cycle, IsReportedWithThePathNodes) {
    // Empties the collected error text, so the prefix check below can expect the message at
    // position 0.
    error_init();
    EXPECT_EQ(network_is_acyclic(net), 0);
    std::string text = error_string();
    EXPECT_EQ(text.rfind("error: network contains a cycle\n", 0), 0u) << text;
    EXPECT_NE(text.find("node 'p' is on the cycle\n"), std::string::npos) << text;
    // q drives the output o, and messages print it so.
    EXPECT_NE(text.find("node '{o}' is on the cycle\n"), std::string::npos) << text;
    EXPECT_EQ(text.find("'a'"), std::string::npos) << text;
}

// Nodes that read nodes listed after them, with and without a cycle: the
// cycle named is the first met from the outputs, whatever the list order.
TEST_F(Walks, ReadersListedBeforeTheirFaninsAreTested) {
    std::vector<node_t *> chain;
    for (int i = 0; i < 50; i++)
        chain.push_back(nb::gate(net, ("c" + std::to_string(i)).c_str(), {a}, {"1"}));
    // Links c0 to c1 and so on up to c49, which still reads a. Each reader is thus listed before
    // its fanin, yet there is no loop.
    for (int i = 0; i + 1 < 50; i++)
        node_patch_fanin(chain[i], a, chain[i + 1]);
    nb::output(net, chain[0], "y");
    error_init();
    EXPECT_EQ(network_is_acyclic(net), 1);
    EXPECT_STREQ(error_string(), "");

    node_t *p1 = nb::gate(net, "p1", {a}, {"1"});
    node_t *q1 = nb::gate(net, "q1", {p1}, {"1"});
    node_patch_fanin(p1, a, q1);
    node_t *p2 = nb::gate(net, "p2", {b}, {"1"});
    node_t *q2 = nb::gate(net, "q2", {p2}, {"1"});
    node_patch_fanin(p2, b, q2);
    // The loop of p1 and q1 comes first in the node list but reaches no output. The one named must
    // be that of p2 and q2, found from o, with q2 printed as {o}.
    nb::output(net, q2, "o");
    EXPECT_EQ(network_is_acyclic(net), 0);
    EXPECT_STREQ(error_string(), "error: network contains a cycle\n"
                                 "node '{o}' is on the cycle\n"
                                 "node 'p2' is on the cycle\n");
}

TEST_F(Cycle, StopsTheOrders) {
    EXPECT_FATAL(network_dfs(net), "dfs", "network_dfs: network contains a cycle\n");
    EXPECT_FATAL(network_dfs_controls_first(net), "dfs", "network_dfs: network contains a cycle\n");
    // Starting from p, q is entered at depth 10, p at 9, and q is met again at 8 while still open,
    // which is the cycle.
    EXPECT_FATAL(network_tfi(p, 10), "dfs", "network_tfi: network contains a cycle\n");
    EXPECT_FATAL(network_tfo(p, 10), "dfs", "network_tfo: network contains a cycle\n");
    EXPECT_EQ(contents(network_tfi(p, 1)).size(), 1u); // too shallow to close the loop
    EXPECT_FATAL(network_tfo(nb::loose("x", {}, {}), 1), "fan",
                 "foreach_fanout: node is not in a network, fanout undefined");
}

TEST(DfsDeath, CyclesReachedFromTheInputsStopTheOrder) {
    network_t *net = network_alloc();
    node_t *a = nb::input(net, "a");
    node_t *p = nb::gate(net, "p", {a, a}, {"11"});
    node_t *q = nb::gate(net, "q", {p}, {"1"});
    // Just pin 1 is switched to q. Pin 0 still reads a, so the loop can be reached from the input
    // by following fanouts.
    node_patch_fanin_index(p, 1, q);
    EXPECT_FATAL(network_dfs_from_input(net), "dfs",
                 "network_dfs_from_input: network contains a cycle\n");
    // Takes the loop out again before the network is freed.
    node_patch_fanin_index(p, 1, a);
    network_free(net);
}

// A chain far deeper than the call stack would follow.
TEST(Chain, EveryWalkFollowsItToTheEnd) {
    const int length = 1000000;
    network_t *net = network_alloc();
    node_t *head = nb::input(net, "head");
    node_t *prev = head;
    for (int i = 0; i < length; i++) {
        node_t *n = node_alloc();
        // The fanin is filled in by hand before the node is added, since adding it is what enters
        // it in the fanout list of prev. No function is given, as the walks look at structure
        // alone.
        n->nin = 1;
        n->fanin = ALLOC(node_t *, 1);
        n->fanin[0] = prev;
        network_add_node(net, n);
        prev = n;
    }
    node_t *out = nb::output(net, prev, "out");

    array_t *order = network_dfs(net);
    // The chain nodes plus head and out. This is an ASSERT because the fetches below need those
    // positions to exist.
    ASSERT_EQ(array_n(order), length + 2);
    EXPECT_EQ(array_fetch(node_t *, order, 0), head);
    EXPECT_EQ(array_fetch(node_t *, order, length + 1), out);
    array_free(order);
    order = network_dfs_from_input(net);
    ASSERT_EQ(array_n(order), length + 2);
    EXPECT_EQ(array_fetch(node_t *, order, 0), out);
    array_free(order);
    order = network_tfi(out, 1 << 30);
    // One less than the full order, because the starting node is not part of its own fanin or
    // fanout.
    EXPECT_EQ(array_n(order), length + 1);
    array_free(order);
    order = network_tfo(head, 1 << 30);
    EXPECT_EQ(array_n(order), length + 1);
    array_free(order);
    EXPECT_EQ(network_is_acyclic(net), 1);
    st_table *table = network_latch_tfi_table(net);
    // The network has no latches, and the table still holds all nodes, head and out included.
    EXPECT_EQ(st_count(table), length + 2);
    st_release_table(table);
    // The loop test of a join walks the chain too.
    EXPECT_FATAL(network_connect(out, head), "net_seq",
                 "network_connect: connection would result in combinational cycles");
    network_free(net);
}

} // namespace
