// The local transforms of the network-level speed-up: every row keeps its
// region's function and leaves its argument alone, the cube limit of the
// decomposition rows, the split of the duplicate row and the rows that only
// report.
#include "capture.h"
#include "net_builder.h"
#include "random_net.h"
#include "speed_support.h"

#include "bdd/ntbdd.h"
#include "foundation/util.h"
#include "network/io/io.h"
#include "shell/shell.h"
#include "speedup/new_speed.h"
#include "speedup/speedup.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>

namespace {

// The arrival and drive of every input and the required time and load of
// every output, as text.
std::string boundary_of(network_t *network) {
    std::string out;
    // snprintf cuts a line that does not fit, and %g prints six significant digits, so finer
    // differences between two boundaries do not show.
    char line[256];
    for (ls_item *item = network->pi->first; item != nullptr; item = item->next) {
        node_t *pi = (node_t *)item->data;
        std::snprintf(line, sizeof line, "%s %g %g %g %g\n", pi->name,
                      delay_get_parameter(pi, DELAY_ARRIVAL_RISE),
                      delay_get_parameter(pi, DELAY_ARRIVAL_FALL),
                      delay_get_parameter(pi, DELAY_DRIVE_RISE),
                      delay_get_parameter(pi, DELAY_DRIVE_FALL));
        out += line;
    }
    for (ls_item *item = network->po->first; item != nullptr; item = item->next) {
        node_t *po = (node_t *)item->data;
        std::snprintf(line, sizeof line, "%s %g %g %g\n", po->name,
                      delay_get_parameter(po, DELAY_REQUIRED_RISE),
                      delay_get_parameter(po, DELAY_REQUIRED_FALL),
                      delay_get_parameter(po, DELAY_OUTPUT_LOAD));
        out += line;
    }
    return out;
}

// Runs the rows on the regions of critical nodes in six random networks, comparing each result
// with its region and each region with its own earlier text.
TEST(NspRows, EveryRowKeepsTheFunctionAndLeavesItsArgument) {
    array_t *rows = nsp_transforms_get(0, nullptr);
    int tried = 0;
    for (unsigned seed = 1; seed <= 6; seed++) {
        std::mt19937 rng(seed);
        network_t *net = rn::random_network(rng, {6, 0, 30, 4, 4});
        // Odd seeds use the unit-fanout model and even seeds the unit model, while selection runs
        // through 1, 2, 3, 0, 1, 2.
        speed_param sp = sp_test::defaults(seed % 2 ? DELAY_MODEL_UNIT_FANOUT : DELAY_MODEL_UNIT);
        sp.transforms = rows;
        sp.distance = 3;
        sp.selection = (int)(seed % 4);
        ASSERT_TRUE(delay_trace(net, (delay_model_t)sp.model));
        // Criticality is judged from the traced slacks and the limit set here, so both steps must
        // come before the node loop.
        speed_set_crit_slack(net, &sp);
        for (ls_item *item = net->nodes->first; item != nullptr; item = item->next) {
            node_t *node = (node_t *)item->data;
            if (node->type != INTERNAL || !speed_is_critical(node, &sp))
                continue;
            double extra;
            network_t *fanin = nsp_region_network(node, &sp, &extra);
            network_t *fanout = nsp_fanout_network(node, &sp);
            for (int r = 0; r < array_n(rows); r++) {
                nsp_transform_t *row = nsp_transform_get(&sp, r);
                // Rows without a function to apply and the dual row are left out here; the null
                // check at the end skips just the former.
                if (row->apply == nullptr || row->kind == NSP_DUAL)
                    continue;
                // Mapped rows get the network on the node's fanout side, the others the region on
                // its fanin side.
                network_t *region = row->kind == NSP_MAPPED ? fanout : fanin;
                // The regions are shared by all rows of a node. The text is taken anew for each
                // row, so a change is pinned on the row that made it.
                const std::string before = sp_test::blif_of(region) + boundary_of(region);
                stream_capture out(stream_capture::OUT);
                network_t *result = row->apply(region, row, &sp);
                ASSERT_NE(result, nullptr) << row->name;
                EXPECT_TRUE(sp_test::same_function(region, result))
                    << row->name << " seed " << seed;
                EXPECT_CONSISTENT(result);
                EXPECT_EQ(sp_test::blif_of(region) + boundary_of(region), before) << row->name;
                // The result is a separate network that the caller owns; the region is freed after
                // the last row.
                network_free(result);
                tried++;
            }
            network_free(fanin);
            network_free(fanout);
        }
        network_free(net);
    }
    // Guards against passing without a single row having been applied.
    EXPECT_GT(tried, 0);
    // A NULL network gives NULL on every row.
    speed_param sp = sp_test::defaults();
    sp.transforms = rows;
    for (int r = 0; r < array_n(rows); r++) {
        nsp_transform_t *row = nsp_transform_get(&sp, r);
        if (row->apply != nullptr) {
            EXPECT_EQ(row->apply(nullptr, row, &sp), nullptr) << row->name;
        }
    }
}

// One root over nine inputs: n minterms of odd parity, which no two can
// merge and no simplification shortens.
network_t *root_of_cubes(int n) {
    // Nine inputs have 256 assignments of odd parity, so n can be at most 256 before the loop runs
    // out of them.
    network_t *net = network_alloc();
    std::vector<node_t *> inputs;
    std::vector<std::string> rows;
    for (int i = 0; i < 9; i++)
        inputs.push_back(nb::input(net, ("x" + std::to_string(i) + "#0").c_str()));
    for (int m = 0; m < 512 && (int)rows.size() < n; m++) {
        // Two different words of odd parity differ in at least two bits, so no pair of cubes
        // merges. The first ones kept are 1, 2, 4 and 7.
        if (__builtin_popcount((unsigned)m) % 2 == 0)
            continue;
        // Character i stands for input i, so m = 7 gives 111000000.
        std::string row(9, '0');
        for (int i = 0; i < 9; i++)
            if (m >> i & 1)
                row[(size_t)i] = '1';
        rows.push_back(row);
    }
    nb::output(net, nb::gate(net, "root", inputs, rows), "out");
    return net;
}

TEST(NspRows, RootsOfMoreThan199CubesAreNotDecomposed) {
    speed_param sp = sp_test::defaults(DELAY_MODEL_UNIT);
    sp.transforms = nsp_transforms_get(0, nullptr);
    // The two cases sit on either side of the limit. For 2c_kernel just the refusal at 200 cubes
    // is checked, with no claim about 199.
    struct {
        int cubes;
        bool decomposed;
        std::vector<const char *> rows;
    } cases[] = {{199, true, {"and_or", "divisor"}},
                 {200, false, {"and_or", "divisor", "2c_kernel"}}};
    for (const auto &c : cases) {
        network_t *region = root_of_cubes(c.cubes);
        for (const char *name : c.rows) {
            // Rows are found by name, so the test does not depend on their position in the table.
            nsp_transform_t *row = nullptr;
            for (int r = 0; r < array_n(sp.transforms); r++)
                if (std::string(nsp_transform_get(&sp, r)->name) == name)
                    row = nsp_transform_get(&sp, r);
            ASSERT_NE(row, nullptr);
            network_t *result = row->apply(region, row, &sp);
            // More than one internal node means the root was broken up; a refused root must still
            // be the single node it started as.
            EXPECT_EQ(network_num_internal(result) > 1, c.decomposed) << name << " " << c.cubes;
            EXPECT_TRUE(sp_test::same_function(region, result));
            network_free(result);
        }
        network_free(region);
    }
}

// A root driving five outputs whose required times are spread: moving the
// earliest outputs to a copy of the root speeds up its inputs.
struct fanout_fixture {
    network_t *net = network_alloc();
    node_t *a, *b, *root;
    speed_param sp = sp_test::defaults(DELAY_MODEL_UNIT_FANOUT);
    // The list must hold at least as many required times as there are outputs, since it is indexed
    // without a check.
    explicit fanout_fixture(int outputs, const std::vector<double> &required) {
        a = nb::input(net, "a#0");
        b = nb::input(net, "b#1");
        for (node_t *pi : {a, b}) {
            delay_set_parameter(pi, DELAY_DRIVE_RISE, 1.0);
            delay_set_parameter(pi, DELAY_DRIVE_FALL, 1.0);
        }
        root = nb::gate(net, "r", {a, b}, {"11"});
        for (int i = 0; i < outputs; i++) {
            node_t *po = nb::output(net, root, ("o" + std::to_string(i) + "%0").c_str());
            // Rise and fall get the same time, so neither edge alone sets the order of the
            // outputs.
            delay_set_parameter(po, DELAY_REQUIRED_RISE, required[(size_t)i]);
            delay_set_parameter(po, DELAY_REQUIRED_FALL, required[(size_t)i]);
        }
    }
    ~fanout_fixture() { network_free(net); }
};

// The measure with the first k outputs (earliest required first) moved
// to a copy of the root.
delay_time_t measure_with_split(network_t *net, int k, int model) {
    // Works on a copy, so one fixture can be measured for every prefix length.
    network_t *copy = nsp_network_dup(net);
    node_t *root = network_find_node(copy, "r");
    node_t *dup = node_dup(root);
    // The duplicate brings the name r along. Dropping it before the node is added avoids two nodes
    // of one name, and looking up r still means the original root.
    FREE(dup->name);
    network_add_node(copy, dup);
    // Moves o0 to o(k-1). These are the earliest outputs just because the cases list their
    // required times in ascending order.
    for (int i = 0; i < k; i++)
        node_patch_fanin(network_find_node(copy, ("o" + std::to_string(i) + "%0").c_str()), root,
                         dup);
    // The fanouts have changed, so delays must be traced again before the measure is read.
    delay_trace(copy, (delay_model_t)model);
    delay_time_t m = nsp_split_measure(copy, model);
    network_free(copy);
    return m;
}

// Works out the expected split by trying every prefix, then checks that the row picks the same
// one.
TEST(NspRows, DuplicateSplitsTheOutputsWhereTheInputsGainMost) {
    struct {
        const char *what;
        int model;
        int outputs;
        std::vector<double> required; // earliest first
        bool may_split;
    } cases[] = {
        {"spread", DELAY_MODEL_UNIT_FANOUT, 5, {1.0, 1.0, 9.0, 9.0, 9.0}, true},
        {"unit model", DELAY_MODEL_UNIT, 5, {1.0, 1.0, 9.0, 9.0, 9.0}, false},
        {"two fanouts", DELAY_MODEL_UNIT_FANOUT, 2, {1.0, 9.0}, false},
        {"all equal", DELAY_MODEL_UNIT_FANOUT, 4, {5.0, 5.0, 5.0, 5.0}, true},
        // An unmapped root under the mapped model has no gate to repeat.
        {"ungated", DELAY_MODEL_MAPPED, 5, {1.0, 1.0, 9.0, 9.0, 9.0}, false},
    };
    int splits = 0;
    for (const auto &c : cases) {
        fanout_fixture fx(c.outputs, c.required);
        fx.sp.model = c.model;
        // The rule: the first prefix that beats every shorter one in both
        // edges, unless that is all of the outputs.
        int expected = -1;
        if (c.may_split) {
            delay_trace(fx.net, (delay_model_t)c.model);
            // The starting figure is the network with nothing moved, which the first prefix
            // already has to beat.
            delay_time_t best = nsp_split_measure(fx.net, c.model);
            for (int k = 1; k <= c.outputs; k++) {
                delay_time_t m = measure_with_split(fx.net, k, c.model);
                // Both edges must improve by more than 1e-6 over the best so far, so a tie keeps
                // the shorter prefix.
                if (best.rise - m.rise > 1e-6 && best.fall - m.fall > 1e-6)
                    expected = k, best = m;
            }
            // Moving every output would leave the old root with no reader and the copy in its
            // place, so this counts as no split.
            if (expected == c.outputs)
                expected = -1;
        }
        network_t *result = nsp_apply_duplicate(fx.net, nullptr, &fx.sp);
        EXPECT_TRUE(sp_test::same_function(fx.net, result)) << c.what;
        // One internal node is the root alone; two are the root and its copy.
        EXPECT_EQ(network_num_internal(result), expected < 0 ? 1 : 2) << c.what;
        node_t *root = network_find_node(result, "r");
        ASSERT_NE(root, nullptr);
        for (int i = 0; i < c.outputs; i++) {
            node_t *po = network_find_node(result, ("o" + std::to_string(i) + "%0").c_str());
            // With expected = 2 and five outputs, o0 and o1 read the copy while o2 to o4 stay on
            // the root. With -1 the comparison holds for every i, so all stay.
            EXPECT_EQ(po->fanin[0] == root, i >= expected) << c.what << " output " << i;
        }
        splits += expected > 0;
        network_free(result);
    }
    // The spread outputs do split.
    EXPECT_GT(splits, 0);
}

TEST(NspRows, RowsThatOnlyReport) {
    fanout_fixture fx(3, {1.0, 2.0, 3.0});
    stream_capture out(stream_capture::OUT);
    // The row prints its message and still returns a network of its own, equal in text to the
    // argument and freed separately.
    network_t *result = nsp_apply_dualize(fx.net, nullptr, &fx.sp);
    EXPECT_EQ(out.text(), "Not yet implemeted dualizing\n");
    EXPECT_EQ(sp_test::blif_of(result), sp_test::blif_of(fx.net));
    network_free(result);
    // An unmapped region: repower and fanout leave it as it is.
    nsp_transform_t repower{"repower", nsp_apply_repower_fanout, nsp_get_required, 0, 1,
                            NSP_MAPPED};
    result = nsp_apply_repower_fanout(fx.net, &repower, &fx.sp);
    EXPECT_EQ(sp_test::blif_of(result), sp_test::blif_of(fx.net));
    network_free(result);
}

TEST(NspRowsDeathTest, TheDualFigureIsNotBuilt) {
    // The death check runs the call in a child process, so the fixture here is still destroyed
    // normally.
    fanout_fixture fx(1, {1.0});
    // The expected text is matched as a regular expression against what the dying child writes to
    // its error stream.
    EXPECT_DEATH(nsp_get_dual_delay(fx.root, &fx.sp),
                 "Fatal error: file nsp_util, line 1943\nNot yet implemented");
}

} // namespace
