// The generalized bypass: node records, the select function against the
// sensitization of the path, every bypass taken keeping the network's
// function, a bypass whose nodes are gone, and the driver keeping the
// boundary times and never ending slower.
#include "capture.h"
#include "net_builder.h"
#include "random_net.h"
#include "speed_nets.h"
#include "speed_support.h"
#include "truth_eval.h"

#include "bdd/ntbdd.h"
#include "foundation/util.h"
#include "mapping/delay.h"
#include "network/sweep.h"
#include "restructure/decomp.h"
#include "speedup/gbx.h"
#include "speedup/new_speed.h"
#include "speedup/speedup.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace {

double latest(network_t *network, int model) {
    delay_trace(network, (delay_model_t)model);
    double d = 0.0;
    delay_latest_output(network, &d);
    return d;
}

TEST(GbxRecords, PinSlacksPathFaninAndOffPathSlack) {
    // x arrives late; g = x y reads it at pin 0, h = g' alone; k = y z
    // ties its two pins.
    network_t *net = network_alloc();
    node_t *x = nb::input(net, "x"), *y = nb::input(net, "y"), *z = nb::input(net, "z");
    delay_set_parameter(x, DELAY_ARRIVAL_RISE, 3.0);
    delay_set_parameter(x, DELAY_ARRIVAL_FALL, 3.0);
    node_t *g = nb::gate(net, "g", {x, y}, {"11"});
    node_t *h = nb::gate(net, "h", {g}, {"0"});
    node_t *k = nb::gate(net, "k", {y, z}, {"11"});
    nb::output(net, h, "o1");
    nb::output(net, k, "o2");
    gbx_init_node_table(net, DELAY_MODEL_UNIT);
    EXPECT_DOUBLE_EQ(gbx_pin_slack(g, x) + 3.0, gbx_pin_slack(g, y));
    EXPECT_DOUBLE_EQ(gbx_pin_weight(g, x), 1.0);
    EXPECT_EQ(gbx_pin_phase(h, g), NEG_UNATE);
    EXPECT_EQ(gbx_node_record(g)->path_fanin, x);
    EXPECT_DOUBLE_EQ(gbx_node_record(g)->off_path_slack, 3.0);
    // Equal least slacks: the later pin.
    EXPECT_EQ(gbx_node_record(k)->path_fanin, z);
    EXPECT_DOUBLE_EQ(gbx_node_record(k)->off_path_slack, 0.0);
    // One fanin: the second least stays at 1e29.
    EXPECT_DOUBLE_EQ(gbx_node_record(h)->off_path_slack, 1e29 - gbx_pin_slack(h, g));
    EXPECT_EQ(gbx_node_record(x)->path_fanin, nullptr);
    EXPECT_EQ(gbx_node_record(x)->pin_slacks, nullptr);
    gbx_free_node_table(net);
    network_free(net);
}

// first = x; a path of len nodes, each n_k = f(n_{k-1}, side_k, side2_k)
// from a small table of functions, so that sensitization depends on the
// side inputs.
struct path_fixture {
    network_t *net = network_alloc();
    node_t *first;
    std::vector<node_t *> path, inputs;
    path_fixture(int len, bool inverting, bool binate = false) {
        first = nb::input(net, "x");
        inputs.push_back(first);
        node_t *prev = first;
        const std::vector<std::vector<std::string>> forms = {
            {"11-", "1-1"}, // prev (a + b)
            {"1-0", "01-"}, // prev b' + prev' a: binate in prev
            {"00-", "0-0"}, // prev' (a' + b'): inverting
        };
        for (int k = 0; k < len; k++) {
            node_t *a = nb::input(net, ("a" + std::to_string(k)).c_str());
            node_t *b = nb::input(net, ("b" + std::to_string(k)).c_str());
            inputs.push_back(a);
            inputs.push_back(b);
            int form = inverting && k == 0 ? 2 : k % 2 == 0 ? 0 : binate ? 1 : 2;
            prev =
                nb::gate(net, ("n" + std::to_string(k)).c_str(), {prev, a, b}, forms[(size_t)form]);
            path.push_back(prev);
        }
        nb::output(net, prev, "out");
    }
    ~path_fixture() { network_free(net); }
};

TEST(GbxTake, SelectIsOneExactlyWhereThePathIsSensitized) {
    for (int len : {1, 3}) {
        for (bool inverting : {false, true}) {
            // A binate node on the path: its select function is still the
            // sensitization, but no bypass is taken through it.
            path_fixture fx(len, inverting, !inverting);
            bypass_t *b = gbx_bypass_new(fx.first, fx.path[0], 1.0, 1.0, inverting ? 1 : 0);
            for (size_t k = 1; k < fx.path.size(); k++) {
                b->last = fx.path[k];
                lsNewEnd(b->nodes, (lsGeneric)fx.path[k]);
            }
            node_t *select = gbx_select_function(b);
            tt::evaluator e(fx.inputs);
            tt::table s = e.of(select);
            // Sensitized: flipping each node's predecessor flips the node.
            tt::table expected(e.nvars(), true);
            node_t *prev = fx.first;
            for (node_t *n : fx.path) {
                std::vector<tt::table> zero, one;
                for (int i = 0; i < n->nin; i++) {
                    tt::table t = e.of(n->fanin[i]);
                    zero.push_back(n->fanin[i] == prev ? tt::table(e.nvars(), false) : t);
                    one.push_back(n->fanin[i] == prev ? tt::table(e.nvars(), true) : t);
                }
                tt::table f0 = tt::of_cover(n->F, n->nin, zero, e.nvars());
                tt::table f1 = tt::of_cover(n->F, n->nin, one, e.nvars());
                expected = expected & ((f0 & ~f1) | (~f0 & f1));
                prev = n;
            }
            EXPECT_TRUE(s == expected) << "length " << len << " inverting " << inverting;
            node_free(select);

            if (!inverting && len > 1) {
                gbx_bypass_free(b);
                continue;
            }
            // The path's polarity: the parity of its negative pins.
            b->inverting = 0;
            prev = fx.first;
            for (node_t *n : fx.path) {
                b->inverting ^= node_input_phase(n, prev) == NEG_UNATE;
                prev = n;
            }
            // Taken, the bypass keeps the function.
            network_t *before = nsp_network_dup(fx.net);
            gbx_init_node_table(fx.net, DELAY_MODEL_UNIT);
            EXPECT_EQ(gbx_take_bypass(b, fx.net, DELAY_MODEL_UNIT, 2.0, 2.0), 1);
            gbx_free_node_table(fx.net);
            EXPECT_TRUE(sp_test::same_function(before, fx.net)) << "length " << len;
            EXPECT_CONSISTENT(fx.net);
            network_free(before);
            gbx_bypass_free(b);
        }
    }
}

TEST(GbxTake, ABypassWhoseNodesAreGoneChangesNothing) {
    path_fixture fx(3, false);
    bypass_t *b = gbx_bypass_new(fx.first, fx.path[0], 1.0, 1.0, 0);
    for (size_t k = 1; k < fx.path.size(); k++) {
        b->last = fx.path[k];
        lsNewEnd(b->nodes, (lsGeneric)fx.path[k]);
    }
    // The ids are recorded as the search records them; then the middle node
    // is collapsed away, as an earlier bypass's sweep would.
    b->ids->push_back(fx.first->id);
    for (node_t *n : fx.path)
        b->ids->push_back(n->id);
    node_collapse(fx.path[2], fx.path[1]);
    network_delete_node(fx.net, fx.path[1]);
    network_t *before = nsp_network_dup(fx.net);
    EXPECT_EQ(gbx_take_bypass(b, fx.net, DELAY_MODEL_UNIT, 2.0, 2.0), 0);
    EXPECT_TRUE(sp_test::same_function(before, fx.net));
    EXPECT_EQ(network_num_internal(fx.net), network_num_internal(before));
    network_free(before);
    gbx_bypass_free(b);
}

TEST(GbxTake, EveryBypassFoundAndTakenKeepsTheFunction) {
    int taken = 0;
    for (unsigned seed = 0; seed <= 6; seed++) {
        std::mt19937 rng(seed);
        network_t *net =
            seed == 0 ? bn::ripple_adder(8) : rn::random_network(rng, {6, 0, 40, 4, 3});
        const int model = seed % 2 ? DELAY_MODEL_UNIT : DELAY_MODEL_UNIT_FANOUT;
        decomp_tech_network(net, 2, 2);
        network_t *original = nsp_network_dup(net);
        gbx_init_node_table(net, model);
        lsList found = gbx_find_bypasses(net, 1.0, 1.0, model, seed % 3 == 0 ? 1 : 2);
        std::vector<bypass_t *> all;
        lsGenerator gen;
        bypass_t *b;
        lsForeachItem(found, gen, b) all.push_back(b);
        for (bypass_t *bp : all) {
            EXPECT_GT(bp->weight, 0.0);
            if (gbx_take_bypass(bp, net, model, 1.0, 1.0))
                taken++;
            EXPECT_TRUE(sp_test::same_function(original, net)) << "seed " << seed;
            EXPECT_CONSISTENT(net);
        }
        for (bypass_t *bp : all)
            gbx_bypass_free(bp);
        lsDestroy(found, nullptr);
        gbx_free_bypass_table();
        gbx_free_node_table(net);
        network_free(original);
        network_free(net);
    }
    EXPECT_GT(taken, 0);
}

TEST(GbxDriver, NeverSlowerAndTheBoundaryTimesStay) {
    for (int cutset : {0, 1}) {
        for (int bits : {8, 16}) {
            network_t *net = bn::ripple_adder(bits);
            node_t *a0 = network_find_node(net, "a0");
            delay_set_parameter(a0, DELAY_ARRIVAL_RISE, 2.0);
            delay_set_parameter(a0, DELAY_ARRIVAL_FALL, 2.0);
            // Outputs due far too early: slacks lie below eps by more than
            // the cutset mode's slack buckets reach.
            if (cutset)
                for (ls_item *item = net->po->first; item != nullptr; item = item->next)
                    for (int code : {DELAY_REQUIRED_RISE, DELAY_REQUIRED_FALL})
                        delay_set_parameter((node_t *)item->data, code, 1.0);
            network_t *original = nsp_network_dup(net);
            // The driver works on two-input ANDs and ORs: that is the start.
            decomp_tech_network(net, 2, 2);
            network_sweep(net);
            const double before = latest(net, DELAY_MODEL_UNIT_FANOUT);
            gbx_speed_up(&net, 1.0, cutset, 2.0, DELAY_MODEL_UNIT_FANOUT, 2, 0, cutset);
            EXPECT_TRUE(sp_test::same_function(original, net)) << bits;
            EXPECT_CONSISTENT(net);
            const double after = latest(net, DELAY_MODEL_UNIT_FANOUT);
            EXPECT_LE(after, before + 1e-9) << bits;
            a0 = network_find_node(net, "a0");
            ASSERT_NE(a0, nullptr);
            EXPECT_DOUBLE_EQ(delay_get_parameter(a0, DELAY_ARRIVAL_RISE), 2.0);
            network_free(original);
            network_free(net);
        }
    }
}

TEST(GbxDriver, ALateSignalSkipsAChain) {
    // x arrives late at the head of a chain of two-input ANDs.
    network_t *net = network_alloc();
    node_t *prev = nb::input(net, "x");
    delay_set_parameter(prev, DELAY_ARRIVAL_RISE, 4.0);
    delay_set_parameter(prev, DELAY_ARRIVAL_FALL, 4.0);
    for (int k = 0; k < 12; k++) {
        node_t *side = nb::input(net, ("a" + std::to_string(k)).c_str());
        prev = nb::gate(net, ("n" + std::to_string(k)).c_str(), {prev, side}, {"11"});
    }
    nb::output(net, prev, "out");
    network_t *original = nsp_network_dup(net);
    const double before = latest(net, DELAY_MODEL_UNIT_FANOUT);
    gbx_speed_up(&net, 1.0, 0, 2.0, DELAY_MODEL_UNIT_FANOUT, 2, 0, 0);
    EXPECT_TRUE(sp_test::same_function(original, net));
    EXPECT_LT(latest(net, DELAY_MODEL_UNIT_FANOUT), before);
    network_free(original);
    network_free(net);
}

TEST(GbxRows, TheBypassRowKeepsTheFunctionQuietly) {
    network_t *net = bn::ripple_adder(6);
    const std::string blif = sp_test::blif_of(net);
    speed_param sp = sp_test::defaults(DELAY_MODEL_UNIT_FANOUT);
    sp.transforms = nsp_transforms_get(0, nullptr);
    nsp_transform_t *row = nsp_transform_get(&sp, 10);
    ASSERT_STREQ(row->name, "bypass");
    const std::string text = [&] {
        stream_capture out(stream_capture::OUT);
        network_t *result = row->apply(net, row, &sp);
        EXPECT_EQ(sp_test::blif_of(net), blif);
        EXPECT_TRUE(sp_test::same_function(net, result));
        EXPECT_CONSISTENT(result);
        network_free(result);
        return out.text();
    }();
    EXPECT_EQ(text.find("Bypass"), std::string::npos) << "quiet without debug";
    network_free(net);
}

} // namespace
