// The shared utilities: cube nodes and late cubes, levels and their
// listing, area and the mapped estimate, collapsing into fanouts and the
// clean-up that must keep latch ends, the library's buffer and inverter, and
// the copy that keeps delay data.
#include "capture.h"
#include "speed_support.h"

#include "mapping/library.h"
#include "network/factor.h"
#include "network/latch.h"
#include "network/node_algebra.h"
#include "shell/shell.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using sp_test::function_of;

// Cube 0 has a dash for c, so its node must have two fanins, not three. Cube 2 is all dashes and
// keeps no literal, which makes it the constant 1. An index past the last cube ends the process
// with status 1; that check runs as a death test in a child process, so net is still there to be
// freed afterwards.
TEST(SpeedUtil, CubeNodes) {
    network_t *net = network_alloc();
    node_t *a = nb::input(net, "a"), *b = nb::input(net, "b"), *c = nb::input(net, "c");
    node_t *n = nb::gate(net, "n", {a, b, c}, {"10-", "--1", "---"});
    std::vector<node_t *> leaves = {a, b, c};
    node_t *c0 = speed_cube_node(n, 0);
    EXPECT_EQ(function_of(c0, leaves), tt::table::variable(3, 0) & ~tt::table::variable(3, 1));
    EXPECT_EQ(c0->nin, 2);
    node_t *c2 = speed_cube_node(n, 2);
    EXPECT_EQ(node_function(c2), NODE_1);
    // The cube nodes are not part of net, so freeing the network would not release them.
    node_free(c0);
    node_free(c2);
    EXPECT_EXIT(speed_cube_node(n, 3), testing::ExitedWithCode(1), "node_get_cube");
    network_free(net);
}

// A cube is as late as its latest literal, and an input counts with the later of its rise and fall
// times. That gives 1 for "1--", max(4, 3) = 4 for "-11" and 3 for "--0". The fall time of b
// decides the second one: with its rise time of 2 the cube would survive a limit of 3.
TEST(SpeedUtil, DropLateCubes) {
    network_t *net = network_alloc();
    node_t *a = nb::input(net, "a"), *b = nb::input(net, "b"), *c = nb::input(net, "c");
    delay_set_parameter(a, DELAY_ARRIVAL_RISE, 1.0);
    delay_set_parameter(a, DELAY_ARRIVAL_FALL, 0.0);
    delay_set_parameter(b, DELAY_ARRIVAL_RISE, 2.0);
    delay_set_parameter(b, DELAY_ARRIVAL_FALL, 4.0);
    delay_set_parameter(c, DELAY_ARRIVAL_RISE, 3.0);
    delay_set_parameter(c, DELAY_ARRIVAL_FALL, 3.0);
    speed_param sp = sp_test::defaults();
    std::vector<node_t *> leaves = {a, b, c};
    struct row {
        double limit;
        std::vector<std::string> kept;
    };
    // The limit is inclusive: a cube arriving exactly at 1.0, 3.0 or 4.0 is kept, while 3.9 still
    // drops "-11".
    for (row r : std::vector<row>{{0.5, {}},
                                  {1.0, {"1--"}},
                                  {3.0, {"1--", "--0"}},
                                  {3.9, {"1--", "--0"}},
                                  {4.0, {"1--", "-11", "--0"}}}) {
        // The call edits the node in place, so every limit needs a fresh one.
        node_t *n = nb::loose("n", {a, b, c}, {"1--", "-11", "--0"});
        speed_drop_late_cubes(n, &sp, r.limit);
        node_t *want = nb::loose("w", {a, b, c}, r.kept);
        EXPECT_EQ(function_of(n, leaves), function_of(want, leaves)) << r.limit;
        if (r.kept.empty()) {
            // Losing the last cube must leave a node recognised as constant 0, which comparing
            // truth tables alone would not tell.
            EXPECT_EQ(node_function(n), NODE_0);
        }
        node_free(n);
        node_free(want);
    }
    network_free(net);
}

TEST(SpeedUtil, FindFaninByName) {
    network_t *net = network_alloc();
    node_t *a = nb::input(net, "a"), *b = nb::input(net, "b");
    node_t *n = nb::gate(net, "n", {a, b}, {"11"});
    EXPECT_EQ(speed_find_fanin(n, "b"), b);
    EXPECT_EQ(speed_find_fanin(n, "c"), nullptr);
    // A null name counts as an ordinary miss, not as an error.
    EXPECT_EQ(speed_find_fanin(n, nullptr), nullptr);
    network_free(net);
}

// Returns what speed_print_levels wrote to standard output and hands back its result, the highest
// level, through the last argument. The slack threshold is fixed at 0.5 and matters when
// critical_only is set. The text is read while the capture is still in place.
std::string listing(network_t *net, array_t *nodes, int critical_only, int print, int *highest) {
    stream_capture out(stream_capture::OUT);
    *highest = speed_print_levels(net, nodes, 0.5, critical_only, print);
    return out.text();
}

// The path from a to f has two gates and the one from b to g has one, so the highest level is 2.
// The gate dangling drives nothing and is listed at level 0 beside the inputs, although it has a
// fanin.
TEST(SpeedUtil, LevelListing) {
    network_t *net = network_alloc();
    node_t *a = nb::input(net, "a"), *b = nb::input(net, "b");
    node_t *n1 = nb::gate(net, "n1", {a}, {"0"});
    node_t *n2 = nb::gate(net, "n2", {n1}, {"0"});
    node_t *k = nb::gate(net, "k", {b}, {"0"});
    nb::gate(net, "dangling", {a}, {"1"});
    nb::output(net, n2, "f");
    nb::output(net, k, "g");
    int highest = 0;
    // Nodes that drive an output print under the output's name.
    EXPECT_EQ(listing(net, nullptr, 0, 1, &highest), "  0: dangling a b\n  1: n1 {g}\n  2: {f} \n");
    EXPECT_EQ(highest, 2);
    // With printing off nothing is written, yet the highest level is still worked out.
    EXPECT_EQ(listing(net, nullptr, 0, 0, &highest), "");
    EXPECT_EQ(highest, 2);
    // A node list restricts the listing to its transitive fanin.
    array_t *list = array_alloc(sizeof(node_t *), 1);
    array_insert_last(node_t *, list, k);
    EXPECT_EQ(listing(net, list, 0, 1, &highest), "  0: b\n  1: {g} \n");
    EXPECT_EQ(highest, 1);
    array_free(list);
    // Critical only: nodes whose both slacks exceed the threshold go.
    ASSERT_EQ(delay_trace(net, DELAY_MODEL_UNIT), 1);
    // The slacks come from the trace just made. At one unit per gate f settles at 2 and g at 1, so
    // b and k have more than 0.5 to spare and drop out, leaving the longer path.
    EXPECT_EQ(listing(net, nullptr, 1, 1, &highest), "  0: a\n  1: n1\n  2: {f} \n");

    speed_param sp = sp_test::defaults();
    speed_set_crit_slack(net, &sp);
    int top = 0;
    // The threshold in sp has to be set before this call. The table maps the critical nodes a, n1
    // and n2 to their levels; the output node of f is not counted. The caller releases the table.
    st_table *levels = speed_critical_levels(net, &sp, &top);
    EXPECT_EQ(top, 2);
    EXPECT_EQ(st_count(levels), 3);
    int level = -1;
    EXPECT_TRUE(st_lookup_int(levels, n2, &level));
    EXPECT_EQ(level, 2);
    EXPECT_FALSE(st_is_member(levels, k));
    st_release_table(levels);
    // No slack here is as low as -1, so nothing is critical. The result is then an empty table
    // that still has to be released, and a top level of -1, which cannot be confused with level 0.
    sp.crit_slack = -1.0;
    levels = speed_critical_levels(net, &sp, &top);
    EXPECT_EQ(top, -1);
    EXPECT_EQ(st_count(levels), 0);
    st_release_table(levels);
    network_free(net);
}

TEST(SpeedUtil, AreaAndMappedEstimate) {
    ms::lib_guard lib(sp_test::library_with_second_nor());
    network_t *net = ms::read_blif(".model m\n.inputs a b c\n.outputs f\n"
                                   ".names a b c f\n11- 1\n--1 1\n.end\n");
    // Before mapping, the area of ab + c equals its three literals.
    EXPECT_EQ(speed_network_area(net), 3.0);
    EXPECT_EQ(speed_network_area(nullptr), 0.0);
    double arrival = 0.0, area = 0.0;
    EXPECT_EQ(speed_mapped_estimate(net, lib.lib, DELAY_MODEL_UNIT, &arrival, &area), 1);
    EXPECT_EQ(arrival, 1.0);
    // The expected area comes from mapping a copy directly, so the test does not depend on which
    // gates the mapper picks.
    network_t *copy = network_dup(net);
    network_t *mapped = map_with_defaults(copy, lib.lib, 1.0, 1, 3);
    network_free(copy);
    ASSERT_NE(mapped, nullptr);
    EXPECT_EQ(area, ms::mapped_area(mapped));
    EXPECT_GT(area, 0.0);
    EXPECT_EQ(speed_network_area(mapped), area) << "a mapped network counts its gates";
    network_free(mapped);
    // The five nodes are the inputs a, b and c, the function node and the output node.
    EXPECT_EQ(lsLength(net->nodes), 5) << "the estimate maps a copy";
    network_free(net);
}

// A constant and an inverter cannot build the AND of a and b, so the mapping fails. The area
// starts at 5.0 to show that a failure overwrites it with 0 and does not leave the caller's value
// standing.
TEST(SpeedUtil, MappedEstimateOfARefusedLibraryGivesNoArea) {
    ms::lib_guard lib(ms::library_text("GATE zero 0 O=CONST0;\n"
                                       "GATE inv 1 O=!a;\nPIN a INV 1 999 1 0.2 1 0.2\n"));
    network_t *net = ms::read_blif(".model m\n.inputs a b\n.outputs f\n"
                                   ".names a b f\n11 1\n.end\n");
    double arrival = 0.0, area = 5.0;
    // Clears older messages, so that the text checked below must come from this estimate.
    error_init();
    EXPECT_EQ(speed_mapped_estimate(net, lib.lib, DELAY_MODEL_UNIT, &arrival, &area), 0);
    EXPECT_EQ(area, 0.0);
    EXPECT_STRNE(error_string(), "");
    network_free(net);
}

// Collapsing folds inv into both of its readers, turning x into !a & b and y into !a | b, and then
// removes it. The network's output functions must not change.
TEST(SpeedUtil, CollapseIntoFanouts) {
    network_t *net = network_alloc();
    node_t *a = nb::input(net, "a"), *b = nb::input(net, "b");
    node_t *inv = nb::gate(net, "inv", {a}, {"0"});
    node_t *x = nb::gate(net, "x", {inv, b}, {"11"});
    node_t *y = nb::gate(net, "y", {inv, b}, {"1-", "-1"});
    nb::output(net, x, "f");
    nb::output(net, y, "g");
    node_t *kept = nb::gate(net, "kept", {b}, {"0"});
    nb::output(net, kept, "h");
    node_t *wide = nb::gate(net, "wide", {a, b}, {"11"});
    nb::output(net, wide, "w");
    auto before = tt::network_outputs(net);
    speed_collapse_into_fanouts(net, inv);
    EXPECT_EQ(network_find_node(net, "inv"), nullptr);
    speed_collapse_into_fanouts(net, kept);
    EXPECT_EQ(network_find_node(net, "kept"), kept) << "an inverter feeding an output stays";
    speed_collapse_into_fanouts(net, wide);
    EXPECT_EQ(network_find_node(net, "wide"), wide) << "more than one fanin: left alone";
    EXPECT_EQ(tt::network_outputs(net), before);
    EXPECT_CONSISTENT(net);
    network_free(net);
}

// Deletion works backwards from dead to the fanins that lose their last reader. That takes only
// along, spares shared, and stops at q, which has no reader left but is the output of a latch.
TEST(SpeedUtil, DeleteRecurKeepsLatchEndsAndSharedFanins) {
    network_t *net = network_alloc();
    node_t *a = nb::input(net, "a"), *q = nb::input(net, "q");
    node_t *shared = nb::gate(net, "shared", {a}, {"0"});
    node_t *only = nb::gate(net, "only", {q}, {"0"});
    node_t *dead = nb::gate(net, "dead", {shared, only}, {"11"});
    (void)dead;
    node_t *keep = nb::gate(net, "keep", {shared}, {"1"});
    node_t *d = nb::output(net, keep, "d");
    latch_t *latch = nullptr;
    // This makes d the latch input and q its output; without it q would be a plain input and would
    // be deleted.
    network_create_latch(net, &latch, d, q);
    ASSERT_NE(latch, nullptr);
    speed_delete_node_recur(net, dead);
    EXPECT_EQ(network_find_node(net, "dead"), nullptr);
    EXPECT_EQ(network_find_node(net, "only"), nullptr);
    EXPECT_EQ(network_find_node(net, "shared"), shared) << "still read by keep";
    EXPECT_EQ(network_find_node(net, "q"), q) << "a latch output is never deleted";
    EXPECT_EQ(latch_get_output(latch), q);
    EXPECT_EQ(network_find_node(net, "a"), a);
    EXPECT_CONSISTENT(net);

    // A plain input whose only reader goes is deleted with it.
    node_t *b = nb::input(net, "b");
    node_t *lone = nb::gate(net, "lone", {b}, {"1"});
    speed_delete_node_recur(net, lone);
    EXPECT_EQ(network_find_node(net, "b"), nullptr);
    EXPECT_CONSISTENT(net);
    network_free(net);
}

// The class index picks inv1 at 0 and inv4 at 1, and speed_get_inverter returns the gate at 0.
// Without a library both lookups return null.
TEST(SpeedUtil, BufferInverterAndClassGates) {
    EXPECT_EQ(speed_get_buffer(nullptr), nullptr);
    EXPECT_EQ(speed_get_inverter(nullptr), nullptr);
    ms::lib_guard lib(sp_test::library_with_second_nor());
    lib_gate_t *inv = speed_get_inverter(lib.lib);
    ASSERT_NE(inv, nullptr);
    EXPECT_STREQ(lib_gate_name(inv), "inv1");
    ASSERT_NE(speed_get_buffer(lib.lib), nullptr);
    EXPECT_STREQ(lib_gate_name(speed_get_buffer(lib.lib)), "buf");
    EXPECT_STREQ(lib_gate_name(speed_class_gate(lib_gate_class(inv), 1)), "inv4");
    EXPECT_STREQ(lib_gate_name(speed_class_gate(lib_gate_class(inv), 0)), "inv1");
    lib_class_t empty{};
    // An empty gate list is enough to reach the fatal error. It holds no elements, so lsDestroy
    // needs no function to free them.
    empty.gates = lsNewList();
    EXPECT_FATAL(speed_class_gate(&empty, 0), "speed_util", "Error, No inverters in library\n");
    lsDestroy(empty.gates, nullptr);
}

// Three kinds of delay data must survive the copy: the arrival time of an input, the required time
// of an output and the arrival stored on an inner node. Rise and fall values differ, so that
// taking one for the other would show.
TEST(SpeedUtil, PackageCopyKeepsDelayData) {
    network_t *net = network_alloc();
    node_t *a = nb::input(net, "a");
    node_t *n = nb::gate(net, "n", {a}, {"0"});
    node_t *f = nb::output(net, n, "f");
    delay_set_parameter(a, DELAY_ARRIVAL_RISE, 2.5);
    delay_set_parameter(a, DELAY_ARRIVAL_FALL, 1.5);
    delay_set_parameter(f, DELAY_REQUIRED_RISE, 9.0);
    delay_set_parameter(f, DELAY_REQUIRED_FALL, 8.0);
    speed_set_arrival(n, 3.0, 4.0);
    network_t *copy = speed_network_dup(net);
    delay_time_t t;
    ASSERT_EQ(delay_get_pi_arrival_time(network_find_node(copy, "a"), &t), 1);
    EXPECT_EQ(t.rise, 2.5);
    ASSERT_EQ(delay_get_po_required_time(network_find_node(copy, "f"), &t), 1);
    EXPECT_EQ(t.fall, 8.0);
    EXPECT_EQ(sp_test::stored(network_find_node(copy, "n")).fall, 4.0);
    EXPECT_EQ(speed_network_dup(nullptr), nullptr);
    network_free(copy);
    network_free(net);
}

} // namespace
