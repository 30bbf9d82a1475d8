// Sink groups, cost comparison and fanout tree records on trees built by
// hand: rooting, required times worked out by hand, the check and its
// failures, copy and print.
#include "fanout_support.h"

#include "foundation/util.h"
#include "network/node_algebra.h"
#include "shell/shell.h"

#include <vector>

#include <gtest/gtest.h>

namespace {

// The comparison uses the worse edge of each slack pair. Two slacks that both meet zero are
// settled by area alone, even when one is much larger, as the last case shows: -0.00005 with area
// 9 beats 2.0 with area 10.
TEST(FanoutCost, Better) {
    struct {
        double sa, area_a, sb, area_b;
        int better;
    } cases[] = {
        {1.0, 5.0, 0.99995, 1.0, 0},   // slacks tie: the larger area loses
        {1.0, 1.0, 0.99995, 5.0, 1},   // slacks tie: strictly smaller area wins
        {1.0, 2.0, 1.0, 2.0, 0},       // equal: not better
        {-0.5, 1.0, 0.0, 9.0, 0},      // negative never beats non-negative
        {0.00005, 9.0, -0.5, 1.0, 1},  // non-negative beats negative
        {-0.3, 9.0, -0.5, 1.0, 1},     // both late: the larger slack wins
        {-0.5, 1.0, -0.50005, 9.0, 0}, // both late, tied slack: not better
        {-0.00005, 9.0, 2.0, 10.0, 1}, // rounds to 0: meets it, smaller area
    };
    for (auto &c : cases) {
        // The worse edge is put on opposite sides, rise for a and fall for b, so comparing rise
        // with rise or fall with fall would give wrong answers. For sa = 1.0 and sb = 0.99995 the
        // pairs are (1.0, 2.0) and (3.99995, 0.99995).
        fanout_cost_t a = {{c.sa, c.sa + 1.0}, c.area_a}, b = {{c.sb + 3.0, c.sb}, c.area_b};
        EXPECT_EQ(fanout_cost_better(a, b), c.better) << c.sa << " " << c.sb;
    }
    // Combining takes the minimum of each edge on its own, so the result (1, 2) mixes the rise of
    // one cost with the fall of the other, while the areas add.
    fanout_cost_t sum = fanout_cost_combine({{1.0, 4.0}, 2.0}, {{3.0, 2.0}, 0.5});
    EXPECT_PAIR(sum.slack, 1.0, 2.0);
    EXPECT_DOUBLE_EQ(sum.area, 2.5);
}

// Sinks are ordered by the smaller of their rise and fall required times, most urgent first. Here
// s2, s3 and s4 all have 0.5 and s1 has 1.0; load 3 puts s4 in front, and pin 0 puts s3 before s2,
// both of load 2.
TEST(FanoutInfo, SinkOrderAndTables) {
    fs::World w;
    // The last two tie at 0.5: the larger load first, then the smaller pin.
    fanout_info_t g = w.group({{"s1", 1.0, {1.0, 3.0}, 0},
                               {"s2", 2.0, {2.0, 0.5}, 1},
                               {"s3", 2.0, {0.5, 4.0}, 0},
                               {"s4", 3.0, {0.5, 4.0}, 2}});
    ASSERT_EQ(g.n_elts, 4);
    const char *order[] = {"s4", "s3", "s2", "s1"};
    for (int i = 0; i < 4; i++)
        EXPECT_STREQ(node_long_name(array_fetch(gate_link_t *, g.sinks, i)->node), order[i]);
    // Entry i is the load of the first i sinks in sorted order, so there is one entry more than
    // there are sinks and the last equals the total.
    double cumul[] = {0.0, 3.0, 5.0, 7.0, 8.0};
    for (int i = 0; i <= 4; i++)
        EXPECT_DOUBLE_EQ(g.cumul_load[i], cumul[i]);
    // Entry i is the edge-wise minimum over sink i and those after it. From index 2 that leaves s2
    // (2, 0.5) and s1 (1, 3), giving (1, 0.5).
    EXPECT_PAIR(g.min_required[0], 0.5, 0.5);
    EXPECT_PAIR(g.min_required[2], 1.0, 0.5);
    EXPECT_PAIR(g.min_required[3], 1.0, 3.0);
    EXPECT_DOUBLE_EQ(g.total_load, 8.0);
    fanout_info_free(&g, 1);

    // An empty group still has to pass through init and free, and its total load is zero.
    fanout_info_t e = w.group({});
    EXPECT_EQ(e.n_elts, 0);
    EXPECT_DOUBLE_EQ(e.total_load, 0.0);
    fanout_info_free(&e, 1);
}

TEST(FanoutInfo, FullTiesKeepTheLinkOrder) {
    fs::World w;
    // The second round finds the same sink nodes by name but builds new links, so the order must
    // come out the same again from the order of adding.
    for (int run = 0; run < 2; run++) {
        fanout_info_t g = w.group(
            {{"t1", 1.0, {2.0, 2.0}, 0}, {"t2", 1.0, {2.0, 2.0}, 0}, {"t3", 1.0, {2.0, 2.0}, 0}});
        for (int i = 0; i < 3; i++)
            EXPECT_EQ(node_long_name(array_fetch(gate_link_t *, g.sinks, i)->node),
                      "t" + std::to_string(i + 1));
        fanout_info_free(&g, 1);
    }
}

// Source a (POLAR_X, drive 0.5) drives s1 and inv; inv drives s2 and s3.
struct HandTree {
    // Declared first so that it is built before the groups and tree that need it, and destroyed
    // after the destructor body has freed them.
    fs::World w;
    fanout_info_t groups[2];
    array_t *tree;
    HandTree() {
        w.source("a", POLAR_X);
        groups[POLAR_X] = w.group({{"s1", 1.0, {10.0, 9.0}, 0}});
        groups[POLAR_Y] = w.group({{"s2", 1.0, {8.0, 12.0}, 0}, {"s3", 3.0, {11.0, 11.0}, 1}});
        tree = fanout_tree_alloc();
        // Read after the source is added, because source_start is the index the tree uses for it.
        n_gates_t b = w.bounds();
        // Records are laid down in preorder, each buffer's arity saying how many subtrees follow
        // it. The indices are 0 for a, 1 for s1, 2 for inv, 3 for s2 and 4 for s3; corrupt()
        // relies on them.
        fanout_tree_add_buffer(tree, b.source_start, 2);
        fanout_tree_add_sink(tree, sink(POLAR_X, 0));
        fanout_tree_add_buffer(tree, w.index_of("inv"), 2);
        fanout_tree_add_sink(tree, sink(POLAR_Y, 0));
        fanout_tree_add_sink(tree, sink(POLAR_Y, 1));
    }
    // The index is the sorted position in the group: for POLAR_Y, 0 is s2 (worst edge 8) and 1 is
    // s3 (worst edge 11).
    gate_link_t *sink(int p, int i) { return array_fetch(gate_link_t *, groups[p].sinks, i); }
    ~HandTree() {
        fanout_tree_free(tree, 0);
        fanout_info_free(&groups[0], 1);
        fanout_info_free(&groups[1], 1);
    }
};

TEST(FanoutTree, RootingEvaluationAndCheck) {
    HandTree h;
    fanout_tree_build_rooted(h.tree);
    array_t *roots = fanout_tree_get_roots(h.tree);
    ASSERT_EQ(array_n(roots), 1);
    fanout_node_t *root = array_fetch(fanout_node_t *, roots, 0);
    // Frees only the list; the root node belongs to the tree and is used below.
    array_free(roots);
    EXPECT_EQ(root->type, SOURCE_NODE);
    ASSERT_EQ(array_n(root->children), 2);
    fanout_node_t *inv = array_fetch(fanout_node_t *, root->children, 1);
    // inv drives 1 + 3: its output required (8, 11) less 0.2 * 4; through
    // its block the pair swaps: (10.2 - 0.5, 7.2 - 0.5); a drives 1 + 2 at
    // 0.5 per unit.
    EXPECT_PAIR(fanout_tree_compute_required(root), 8.2, 5.2);
    // A buffer keeps the required time at its output, (8 - 0.8, 11 - 0.8), and it is filled in by
    // the call above. The printed r(9.700,6.700) is the same time carried back to its input.
    EXPECT_PAIR(inv->required, 7.2, 10.2);
    // The source sees s1's load of 1 and inv's input load of 2, not the sinks behind inv.
    EXPECT_DOUBLE_EQ(fanout_tree_get_node_load(root), 3.0);
    // With arrival (0, 0) the slack equals the source's required time; the area is that of the
    // single inv.
    fanout_cost_t cost = {{8.2, 5.2}, 1.0};
    fanout_tree_check(h.tree, &cost, h.groups);
    EXPECT_EQ(fs::capture_print(h.tree), "source(a,p(0),s(8.200,5.200))\n"
                                         "    sink(s1,p(0),l(1.000),r(10.000,9.000))\n"
                                         "    buffer(inv,p(1),l(2.000),r(9.700,6.700))\n"
                                         "        sink(s2,p(1),l(1.000),r(8.000,12.000))\n"
                                         "        sink(s3,p(1),l(3.000),r(11.000,11.000))\n");

    array_t *copy = fanout_tree_alloc();
    fanout_tree_copy(copy, h.tree);
    // The copy is checked without a rooting call of its own.
    fanout_tree_check(copy, &cost, h.groups);
    fanout_tree_free(copy, 0);
}

TEST(FanoutTree, TwoTreesAndDoubleInversion) {
    fs::World w;
    w.source("a", POLAR_X);
    w.source("b", POLAR_Y, 1.0);
    fanout_info_t groups[2] = {w.group({{"s1", 1.0, {10.0, 9.0}, 0}, {"s2", 1.0, {6.0, 6.0}, 0}}),
                               w.group({{"s3", 2.0, {5.0, 7.0}, 0}})};
    // Taken once both sources exist. The POLAR_X source a is reached through source_start and the
    // POLAR_Y source b through neg_source_start.
    n_gates_t b = w.bounds();
    int inv = w.index_of("inv");
    array_t *tree = fanout_tree_alloc();
    // a: s1 through two inverters in a row; b: s3 directly.
    fanout_tree_add_buffer(tree, b.source_start, 2);
    fanout_tree_add_buffer(tree, inv, 1);
    fanout_tree_add_buffer(tree, inv, 1);
    // Sorting put s2 (worst edge 6) before s1 (worst edge 9), so index 1 is s1, the sink meant for
    // the end of the inverter chain.
    fanout_tree_add_sink(tree, array_fetch(gate_link_t *, groups[0].sinks, 1));
    fanout_tree_add_sink(tree, array_fetch(gate_link_t *, groups[0].sinks, 0));
    fanout_tree_add_buffer(tree, b.neg_source_start, 1);
    // No inverter is needed, as b already has the polarity of this group.
    fanout_tree_add_sink(tree, array_fetch(gate_link_t *, groups[1].sinks, 0));
    fanout_tree_build_rooted(tree);
    // b: (5, 7) - 1.0 * 2. a: inner inv (10 - 0.2, 9 - 0.2) -> input
    // (8.3, 9.3); outer (8.3 - 0.4, 9.3 - 0.4) -> input (8.4, 7.4); with s2
    // (6, 6): a drives 2 + 1 at 0.5.
    fanout_cost_t cost = {{3.0, 4.5}, 2.0};
    // Source a ends at (6 - 1.5, 6 - 1.5) = (4.5, 4.5) and b at (3, 5); the slack of the whole is
    // their edge-wise minimum (3, 4.5), and two inverters of area 1 make the area 2.
    fanout_tree_check(tree, &cost, groups);
    fanout_tree_free(tree, 0);
    fanout_info_free(&groups[0], 1);
    fanout_info_free(&groups[1], 1);
}

TEST(FanoutTree, SourceOnlyTreeHasNoArea) {
    fs::World w;
    w.source("a", POLAR_X);
    fanout_info_t groups[2] = {w.group({{"s1", 1.0, {4.0, 4.0}, 0}, {"s2", 1.0, {5.0, 3.0}, 0}}),
                               w.group({})};
    array_t *tree = fanout_tree_alloc();
    fanout_tree_add_buffer(tree, w.bounds().source_start, 2);
    for (int i = 0; i < 2; i++)
        fanout_tree_add_sink(tree, array_fetch(gate_link_t *, groups[0].sinks, i));
    fanout_tree_build_rooted(tree);
    // The sinks' minimum is (4, 3), less 0.5 * 2 for the two unit loads. Only buffers count
    // towards the area, so it is 0.
    fanout_cost_t cost = {{3.0, 2.0}, 0.0};
    fanout_tree_check(tree, &cost, groups);
    fanout_tree_free(tree, 0);
    fanout_info_free(&groups[0], 1);
    fanout_info_free(&groups[1], 1);
}

// The ways a tree can be corrupted before or after rooting.
void corrupt(int how) {
    // A fresh tree for each case; each change is made before rooting, and the expected cost below
    // fits the untouched tree.
    HandTree h;
    fanout_cost_t cost = {{8.2, 5.2}, 1.0};
    switch (how) {
    case 0:
        cost.area = 2.0;
        break;
    case 1:
        cost.slack.rise = 8.3;
        break;
    case 2:
        // A buffer that does not invert leaves s2 and s3 in the source's polarity, although they
        // belong to the POLAR_Y group.
        fanout_tree_node(h.tree, 2)->gate_index = h.w.index_of("buf");
        break;
    case 3:
        fanout_tree_node(h.tree, 0)->type = SINK_NODE;
        break;
    case 4:
        // Only two subtrees follow this record, so the third child it claims is not there.
        fanout_tree_node(h.tree, 2)->arity = 3;
        break;
    case 5:
        // This stops in the add itself: a buffer has to drive something.
        fanout_tree_add_buffer(h.tree, 0, 0);
        break;
    case 6:
        // A sink served twice.
        fanout_tree_node(h.tree, 4)->link = h.sink(POLAR_Y, 0);
        break;
    }
    fanout_tree_build_rooted(h.tree);
    fanout_tree_check(h.tree, &cost, h.groups);
}

using FanoutTreeDeathTest = testing::Test;

// Each corruption runs in a child process, so its abort and its changes to shared state don't
// reach the other tests. The patterns are regular expressions matched against the assertion text,
// which is why parentheses are escaped; rewording an assertion means changing its pattern here.
TEST_F(FanoutTreeDeathTest, CorruptTreesStop) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(corrupt(0), "FP_EQUAL\\(area, ref_area\\)");
    EXPECT_DEATH(corrupt(1), "IS_EQUAL\\(ref_required, required\\)");
    EXPECT_DEATH(corrupt(2), "sink_polarity == source_polarity");
    EXPECT_DEATH(corrupt(3), "node->type == BUFFER_NODE");
    EXPECT_DEATH(corrupt(4), "node->arity == array_n");
    EXPECT_DEATH(corrupt(5), "arity > 0");
    EXPECT_DEATH(corrupt(6), "st_lookup_int");
}

} // namespace

namespace {

TEST(FanoutTree, RealisationMakesOneNodePerBuffer) {
    fs::World w;
    node_t *a = w.source("a", POLAR_X);
    node_t *o1 = network_add_primary_output(w.net, a), *o2 = network_add_primary_output(w.net, a);
    // The outputs need their mapping records before bindings can be stored in them.
    map_alloc_network(w.net);
    for (node_t *o : {o1, o2}) {
        MAP(o)->ninputs = 1;
        MAP(o)->save_binding = ALLOC(node_t *, 1);
        // Both outputs start out bound to a, so the checks after the build can tell that o2 was
        // moved and o1 left alone.
        MAP(o)->save_binding[0] = a;
    }
    fanout_info_t groups[2] = {fanout_info_empty(), fanout_info_empty()};
    // Pin -1 marks a primary output. The two links go to different polarity groups, since o2 ends
    // up behind an odd number of inversions.
    gate_link_t l1 = {o1, -1, 1.0, {5, 5}}, l2 = {o2, -1, 1.0, {6, 6}};
    fanout_info_add_link(&groups[0], &l1);
    fanout_info_add_link(&groups[1], &l2);
    fanout_info_init(&groups[0]);
    fanout_info_init(&groups[1]);
    int before = network_num_internal(w.net);
    // a drives o1 and an inverter, which drives a buffer, which drives o2.
    array_t *tree = fanout_tree_alloc();
    fanout_tree_add_buffer(tree, w.bounds().source_start, 2);
    fanout_tree_add_sink(tree, array_fetch(gate_link_t *, groups[0].sinks, 0));
    fanout_tree_add_buffer(tree, w.index_of("inv"), 1);
    fanout_tree_add_buffer(tree, w.index_of("buf"), 1);
    fanout_tree_add_sink(tree, array_fetch(gate_link_t *, groups[1].sinks, 0));
    fanout_tree_build_rooted(tree);
    fanout_tree_build_network(tree);
    EXPECT_EQ(network_num_internal(w.net), before + 2);
    // Records 2 and 3 are the inverter and the buffer; building the network stores the node made
    // for each in its record.
    node_t *first = fanout_tree_node(tree, 2)->node, *second = fanout_tree_node(tree, 3)->node;
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(node_function(first), NODE_INV);
    EXPECT_EQ(node_get_fanin(first, 0), a);
    EXPECT_EQ(node_function(second), NODE_BUF);
    EXPECT_EQ(node_get_fanin(second, 0), first);
    EXPECT_STREQ(lib_gate_name(MAP(second)->gate), "buf");
    EXPECT_EQ(MAP(second)->save_binding[0], first);
    EXPECT_EQ(MAP(o1)->save_binding[0], a);
    EXPECT_EQ(MAP(o2)->save_binding[0], second);
    // The links of a must have been redone too: it now drives o1 and the inverter, and no longer
    // o2.
    EXPECT_EQ(gate_link_n_elts(a), 2);
    fanout_tree_free(tree, 0);
    fanout_info_free(&groups[0], 1);
    fanout_info_free(&groups[1], 1);
}

struct Leaf {
    int index, polarity;
    double sink_load, load;
};

// Called once for each sink; target is the vector handed to the extraction. The arrival curves are
// this callback's to free, so it keeps only the plain numbers.
void collect(void *target, int index, int polarity, double sink_load, fanout_leaf_t leaf) {
    ((std::vector<Leaf> *)target)->push_back({index, polarity, sink_load, leaf.load});
    pwl_free(leaf.arrival.rise);
    pwl_free(leaf.arrival.fall);
}

TEST(FanoutTree, LeavesCarryTheirDriversLoad) {
    fs::World w;
    w.source("a", POLAR_X);
    // Kept trees name their sinks by fanout index.
    gate_link_t s0 = {nullptr, 0, 1.0, {5, 5}}, s1 = {nullptr, 1, 1.5, {5, 5}},
                s2 = {nullptr, 2, 0.5, {5, 5}};
    array_t *tree = fanout_tree_alloc();
    // Only buffers hang at the root: a source's arrival curves belong to the
    // load-dependent mapper.
    fanout_tree_add_buffer(tree, w.bounds().source_start, 2);
    fanout_tree_add_buffer(tree, w.index_of("buf"), 1);
    fanout_tree_add_sink(tree, &s0);
    fanout_tree_add_buffer(tree, w.index_of("inv"), 2);
    fanout_tree_add_sink(tree, &s1);
    fanout_tree_add_sink(tree, &s2);
    fanout_tree_build_rooted(tree);
    // The load on the source is the sum of the input loads of buf (1) and inv (2).
    EXPECT_DOUBLE_EQ(fanout_tree_get_load(tree), 3.0);
    std::vector<Leaf> leaves;
    // The first load kept is the sink's own, the second the whole load on the gate driving it.
    // Sinks s1 and s2 weigh 1.5 and 0.5, so both report 2.0 for inv.
    fanout_tree_extract_leaves(&leaves, collect, tree);
    ASSERT_EQ(leaves.size(), 3u);
    EXPECT_EQ(leaves[0].index, 0);
    EXPECT_EQ(leaves[0].polarity, POLAR_X);
    EXPECT_DOUBLE_EQ(leaves[0].load, 1.0);
    for (int i : {1, 2}) {
        EXPECT_EQ(leaves[(size_t)i].index, i);
        EXPECT_EQ(leaves[(size_t)i].polarity, POLAR_Y);
        EXPECT_DOUBLE_EQ(leaves[(size_t)i].load, 2.0);
    }
    EXPECT_DOUBLE_EQ(leaves[1].sink_load, 1.5);
    // A link without a node prints its pin number between dashes instead of a name; the eight
    // spaces place it two levels below the source.
    EXPECT_NE(fs::capture_print(tree).find("        sink(-0-,p(0),l(1.000)"), std::string::npos);
    fanout_tree_free(tree, 0);
}

} // namespace
