// The speed-up's own arrivals against a calculator of the formulas under the
// unit, unit-fanout and mapped-with-estimate models; the library estimate;
// failures; the critical slack and test; deep chains.
#include "capture.h"
#include "random_net.h"
#include "speed_support.h"

#include "mapping/library.h"
#include "network/node_algebra.h"
#include "shell/shell.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace {

using sp_test::stored;

// Random networks of a few hundred nodes with set, unset and negative
// input arrivals.
network_t *timed_network(unsigned seed, int max_fanin) {
    // The one generator feeds first the network and then the input arrivals, so a draw added
    // anywhere shifts every later value for the same seed.
    std::mt19937 rng(seed);
    rn::shape s;
    s.inputs = 12;
    s.nodes = 300;
    s.outputs = 8;
    s.max_fanin = max_fanin;
    network_t *net = rn::random_network(rng, s);
    int k = 0;
    for (node_t *pi : sp_test::inputs(net)) {
        // Inputs at positions 0, 3, 6 and so on get no arrival, those at 1, 4, 7 a whole rise of 0
        // to 6 and fall of 0 to 4, and those at 2, 5, 8 a negative rise with a positive fall.
        if (k % 3 == 1) {
            delay_set_parameter(pi, DELAY_ARRIVAL_RISE, (double)(rng() % 7));
            delay_set_parameter(pi, DELAY_ARRIVAL_FALL, (double)(rng() % 5));
        } else if (k % 3 == 2) {
            delay_set_parameter(pi, DELAY_ARRIVAL_RISE, -2.0);
            delay_set_parameter(pi, DELAY_ARRIVAL_FALL, 1.5);
        }
        k++;
    }
    return net;
}

// Runs the speed-up's trace and compares each node the calculator lists with its result, where pin
// supplies the delay of one input pin under the tested model. A failed ASSERT leaves only this
// helper, so the caller still goes on to free the network, which stays its own.
void expect_arrivals(network_t *net, speed_param &sp, const sp_test::pin_delay_fn &pin) {
    // Storing a negative arrival prints a line, so the stream is held for the length of the check.
    stream_capture out(stream_capture::OUT);
    ASSERT_EQ(speed_delay_trace(net, &sp), 1) << error_string();
    auto expected = sp_test::expected_arrivals(net, pin);
    for (auto &[node, t] : expected) {
        delay_time_t got = speed_node_arrival(node, &sp);
        EXPECT_NEAR(got.rise, t.rise, 1e-9) << node_name(node);
        EXPECT_NEAR(got.fall, t.fall, 1e-9) << node_name(node);
        // Only internal nodes store an arrival. These comparisons are exact, unlike the ones
        // above, so the calculator has to reach the same double and not merely a close one.
        if (node->type == INTERNAL) {
            EXPECT_EQ(stored(node).rise, t.rise) << node_name(node);
            EXPECT_EQ(stored(node).fall, t.fall) << node_name(node);
        }
    }
}

TEST(SpeedArrival, UnitAndUnitFanoutAgainstTheFormulas) {
    for (int model : {DELAY_MODEL_UNIT, DELAY_MODEL_UNIT_FANOUT}) {
        for (unsigned seed = 1; seed <= 3; seed++) {
            network_t *net = timed_network(seed, 4);
            speed_param sp = sp_test::defaults(model);
            // The expected pin delays come straight from the delay package, while the trace under
            // test goes through its own path with sp.
            expect_arrivals(net, sp, [&](node_t *n, int i) {
                return delay_node_pin(n, i, (delay_model_t)model);
            });
            network_free(net);
        }
    }
}

TEST(SpeedArrival, MappedWithEstimateAgainstTheFormulas) {
    ms::lib_guard lib(sp_test::library_with_second_nor());
    for (unsigned seed = 4; seed <= 5; seed++) {
        network_t *net = timed_network(seed, 3);
        delay_set_default_parameter(net, DELAY_ADD_WIRE_LOAD, 0.5);
        delay_set_default_parameter(net, DELAY_ADD_WIRE_LOAD, 0.75);
        speed_param sp = sp_test::defaults(DELAY_MODEL_MAPPED);
        // Has to run before the trace: it fills the inverter and NOR pins in sp and switches the
        // gate estimate on, which the expected values below rely on.
        ASSERT_EQ(speed_set_library_params(&sp, 1), 1) << error_string();
        // Mirrors the estimate by fanin count: above two inputs the delay package answers, with
        // none the delay is zero, and one or two inputs use the library's inverter or NOR figures.
        // The return type is spelled out because a braced list gives a lambda nothing to deduce
        // from.
        expect_arrivals(net, sp, [&](node_t *n, int i) -> delay_time_t {
            if (n->nin > 2)
                return delay_node_pin(n, i, DELAY_MODEL_MAPPED);
            if (n->nin == 0)
                return {0.0, 0.0};
            // inv1: block 1.0, drive 0.2; nor2s: 0.8/0.1 rise, 0.9/0.15 fall.
            int f = node_num_fanout(n);
            // Each fanout counts as one pin of load 2.0, on top of the wire load for that many
            // fanouts. Three fanouts make 6.0 plus the wire load.
            double load = compute_wire_load(n->network, f) + f * 2.0;
            if (n->nin == 1)
                return {1.0 + 0.2 * load, 1.0 + 0.2 * load};
            return {0.8 + 0.1 * load, 0.9 + 0.15 * load};
        });
        network_free(net);
    }
}

TEST(SpeedArrival, EdgeCasesOfOneNetwork) {
    network_t *net = network_alloc();
    node_t *a = nb::input(net, "a");
    node_t *b = nb::input(net, "b");
    delay_set_parameter(a, DELAY_ARRIVAL_RISE, 3.0);
    delay_set_parameter(a, DELAY_ARRIVAL_FALL, 1.0);
    // A cover without cubes over a fanin: a constant, whatever a's arrival.
    node_t *zero = nb::gate(net, "zero", {a}, {});
    node_t *inv = nb::gate(net, "inv", {a}, {"0"});
    node_t *x = nb::gate(net, "x", {a, b}, {"10", "01"});
    node_t *fz = nb::output(net, zero, "fz");
    node_t *fi = nb::output(net, inv, "fi");
    node_t *fx = nb::output(net, x, "fx");
    speed_param sp = sp_test::defaults();
    ASSERT_EQ(speed_delay_trace(net, &sp), 1);
    EXPECT_EQ(stored(zero).rise, 0.0);
    EXPECT_EQ(stored(zero).fall, 0.0);
    // An inverter swaps the edges; a binate input takes its worse edge.
    EXPECT_EQ(speed_node_arrival(fi, &sp).rise, 2.0);
    // The output falls when a rises: 3 + 1 = 4. Its rise of 2 comes from a's fall, 1 + 1.
    EXPECT_EQ(speed_node_arrival(fi, &sp).fall, 4.0);
    // The worse edge of a is its rise at 3, so both edges of x come at 3 + 1 = 4; b, starting at
    // 0, only reaches 1.
    EXPECT_EQ(speed_node_arrival(fx, &sp).rise, 4.0);
    EXPECT_EQ(speed_node_arrival(fx, &sp).fall, 4.0);
    EXPECT_EQ(speed_node_arrival(fz, &sp).rise, 0.0);
    // An input without its own arrival starts at 0 plus its pin delay.
    EXPECT_EQ(speed_node_arrival(b, &sp).rise, 0.0);
    network_free(net);
}

TEST(SpeedArrival, LocalUpdateUsesPresentFaninArrivals) {
    network_t *net = network_alloc();
    node_t *a = nb::input(net, "a");
    node_t *b = nb::input(net, "b");
    node_t *n = nb::gate(net, "n", {a, b}, {"11"});
    node_t *m = nb::gate(net, "m", {n, b}, {"1-", "-0"});
    nb::output(net, m, "f");
    speed_param sp = sp_test::defaults();
    // No trace has run, so this hand-set value is what the update of m must pick up from its fanin
    // n.
    speed_set_arrival(n, 5.0, 6.0);
    stream_capture out(stream_capture::OUT);
    delay_time_t t = speed_update_node_arrival(m, &sp);
    // n positive at (5, 6) + 1; b negative at 0 + 1 gives no later edge.
    EXPECT_EQ(t.rise, 6.0);
    EXPECT_EQ(t.fall, 7.0);
    EXPECT_EQ(stored(m).fall, 7.0);
    // Inputs and outputs keep the starting value and store nothing.
    EXPECT_EQ(speed_update_node_arrival(a, &sp).rise, -10000.0);
    // A stored -10000.0 would have printed the negative-arrival line, so the empty text also shows
    // that the update of the input stored nothing.
    EXPECT_EQ(out.text(), "");
    network_free(net);
}

TEST(SpeedArrival, NegativeStoredArrivalsAreReportedAndReadAsZero) {
    network_t *net = network_alloc();
    node_t *a = nb::input(net, "a");
    node_t *n = nb::gate(net, "n", {a}, {"1"});
    nb::output(net, n, "f");
    speed_param sp = sp_test::defaults();
    stream_capture out(stream_capture::OUT);
    // The negative rise is reported but still stored; the read below finds it, reports it again
    // and returns 0 in its place, while the fall of 2.0 passes through unchanged.
    speed_set_arrival(n, -1.0, 2.0);
    EXPECT_EQ(out.take(), "Setting negative arrival time   -1.00:2.00    for      {f} = a\n");
    delay_time_t t = speed_node_arrival(n, &sp);
    EXPECT_EQ(t.rise, 0.0);
    EXPECT_EQ(t.fall, 2.0);
    EXPECT_EQ(out.take(), "negative rise arrival time for     {f} = a\n");
    network_free(net);
}

TEST(SpeedArrival, WarningsOfNegativePinDelaysUnderDebug) {
    network_t *net = network_alloc();
    node_t *a = nb::input(net, "a");
    nb::output(net, nb::gate(net, "m", {a}, {"1"}), "f");
    speed_param sp = sp_test::defaults(DELAY_MODEL_MAPPED);
    // The estimate is switched on and its pin filled by hand, so no library is set up here. Node m
    // has one input and therefore uses inv_pin, although its cover does not invert.
    sp.gate_estimate = 1;
    sp.debug = 1;
    sp.inv_pin.block = {-3.0, 1.0};
    stream_capture out(stream_capture::OUT);
    ASSERT_EQ(speed_delay_trace(net, &sp), 1);
    // The input starts at 0, so m gets 0 - 3.0 = -3.00 for the rise and 0 + 1.0 = 1.00 for the
    // fall. The pin-delay warning comes first, since the delay is computed before the arrival is
    // stored.
    EXPECT_EQ(out.text(), "WARNING-2: speed_delay_node_pin\n"
                          "Setting negative arrival time   -3.00:1.00    for      {f} = a\n");
    network_free(net);
}

TEST(SpeedArrival, FailureOfThePinDelayIsReportedPerLevel) {
    ms::lib_guard lib(sp_test::library_with_second_nor());
    network_t *net = sp_test::buffer_chain(3);
    speed_param sp = sp_test::defaults(DELAY_MODEL_LIBRARY);
    // Error text accumulates, so it is cleared first; otherwise the exact comparison below would
    // also see messages from earlier calls.
    error_init();
    EXPECT_EQ(speed_delay_trace(net, &sp), 0);
    // The input's pin delay needs the load of n1's pin, which fails: n1, n2,
    // n3 and the output each append the text.
    std::string failed = "Failed in speed_update_arrival_time_recur";
    EXPECT_EQ(std::string(error_string()), "cannot use library model: node 'n1' not mapped\n" +
                                               failed + failed + failed + failed);
    network_free(net);
}

TEST(SpeedArrival, DeepChainThroughTraceLevelsAndDeletion) {
    // A walk that nests one call per node would be 100000 frames deep here, which can exhaust the
    // stack.
    const int depth = 100000;
    network_t *net = sp_test::buffer_chain(depth);
    speed_param sp = sp_test::defaults();
    ASSERT_EQ(speed_delay_trace(net, &sp), 1);
    node_t *f = network_get_po(net, 0);
    EXPECT_EQ(speed_node_arrival(f, &sp).rise, (double)depth);
    EXPECT_EQ(speed_print_levels(net, nullptr, 0.5, 0, 0), depth);
    // The critical slack is derived from the slacks in the delay package's records, so its own
    // trace has to run before speed_set_crit_slack.
    ASSERT_EQ(delay_trace(net, DELAY_MODEL_UNIT), 1);
    speed_set_crit_slack(net, &sp);
    // Starts at a value the checked result cannot equal, so a match with depth shows that the call
    // wrote it.
    int highest = -2;
    st_table *levels = speed_critical_levels(net, &sp, &highest);
    EXPECT_EQ(highest, depth);
    EXPECT_EQ(st_count(levels), depth + 1);
    st_release_table(levels);
    // Fetched before the output is deleted, because f's fanin array must not be read afterwards.
    node_t *last = f->fanin[0];
    // With the output gone the last buffer has no fanout left, so the recursive deletion can start
    // there and work back until the input is removed too.
    network_delete_node(net, f);
    speed_delete_node_recur(net, last);
    EXPECT_EQ(lsLength(net->nodes), 0);
    network_free(net);
}

// ---- The library estimate ----

TEST(SpeedLibrary, EstimateFromSmallestInverterAndNor) {
    ms::lib_guard lib(sp_test::library_with_second_nor());
    speed_param sp = sp_test::defaults(DELAY_MODEL_MAPPED);
    ASSERT_EQ(speed_set_library_params(&sp, 1), 1);
    EXPECT_EQ(sp.gate_estimate, 1);
    EXPECT_EQ(sp.inv_pin.block.rise, 1.0);
    EXPECT_EQ(sp.inv_pin.drive.rise, 0.2);
    EXPECT_EQ(sp.nor2_pin.block.rise, 0.8);
    EXPECT_EQ(sp.nor2_pin.drive.fall, 0.15);
    EXPECT_EQ(sp.max_input_load, 2.0);

    // A two-input node with three fanouts and no wire-load table: load
    // 3 x 2.0 through the NOR; a three-input node is the delay package's.
    network_t *net = network_alloc();
    node_t *a = nb::input(net, "a"), *b = nb::input(net, "b"), *c = nb::input(net, "c");
    node_t *n2 = nb::gate(net, "n2", {a, b}, {"00"});
    node_t *n3 = nb::gate(net, "n3", {a, b, c}, {"111"});
    for (const char *name : {"f1", "f2", "f3"})
        nb::output(net, nb::gate(net, name, {n2, c}, {"1-", "-1"}), nullptr);
    nb::output(net, n3, "g");
    // With a load of 6.0 the rise is 0.8 + 0.6 = 1.4 and the fall 0.9 + 0.9 = 1.8.
    delay_time_t d = speed_delay_node_pin(n2, 1, &sp);
    EXPECT_DOUBLE_EQ(d.rise, 0.8 + 0.1 * 6.0);
    EXPECT_DOUBLE_EQ(d.fall, 0.9 + 0.15 * 6.0);
    delay_time_t want = delay_node_pin(n3, 0, DELAY_MODEL_MAPPED);
    delay_time_t got = speed_delay_node_pin(n3, 0, &sp);
    EXPECT_EQ(got.rise, want.rise);
    EXPECT_EQ(got.fall, want.fall);
    speed_set_gate_estimate(&sp, 0);
    EXPECT_EQ(speed_get_gate_estimate(&sp), 0);
    network_free(net);
}

TEST(SpeedLibrary, MappedModelWithoutUsableLibraryFailsWithAMessage) {
    speed_param sp = sp_test::defaults(DELAY_MODEL_MAPPED);
    lib_set_library(nullptr);
    error_init();
    EXPECT_EQ(speed_set_library_params(&sp, 0), 0);
    EXPECT_STREQ(error_string(), "Need to define a library\n");

    // This library has an inverter but no two-input NOR, so the call gets past the missing-library
    // check and fails on the gate instead.
    ms::lib_guard lib(ms::library_text("GATE zero 0 O=CONST0;\n"
                                       "GATE inv 1 O=!a;\nPIN a INV 1 999 1 0.2 1 0.2\n"
                                       "GATE nand2 2 O=!(a*b);\nPIN * INV 1 999 1 0.3 1 0.3\n"));
    // A marker value: if the failing call wrote the inverter pin before noticing the missing NOR,
    // 42.0 would be lost.
    sp.inv_pin.load = 42.0;
    error_init();
    EXPECT_EQ(speed_set_library_params(&sp, 0), 0);
    EXPECT_NE(std::string(error_string()).find("two-input NOR"), std::string::npos);
    EXPECT_EQ(sp.inv_pin.load, 42.0) << "a failed call keeps the record's pins";
    // Other models need no library.
    sp.model = DELAY_MODEL_UNIT_FANOUT;
    EXPECT_EQ(speed_set_library_params(&sp, 1), 1);
    EXPECT_EQ(speed_decomp_with(nullptr, 0.0, DELAY_MODEL_MAPPED), nullptr);
}

// ---- Critical slack and the critical test ----

void set_slack(node_t *node, double rise, double fall) {
    delay_get_parameter(node, DELAY_ARRIVAL_RISE); // makes the record
    // Written straight into the record, so a test can choose slacks freely without building a
    // network and trace that yield them.
    node_slots_of(node)->delay->slack = {rise, fall};
}

TEST(SpeedCritical, SlackBoundAndStrictTest) {
    network_t *net = network_alloc();
    node_t *a = nb::input(net, "a");
    node_t *f = nb::output(net, a, "f");
    node_t *g = nb::output(net, a, "g");
    speed_param sp = sp_test::defaults();
    struct row {
        double f_rise, f_fall, g_rise, g_fall, crit;
    };
    // The least slack over both edges of both outputs decides. Leasts of 1.0 and 2e-6 count as
    // positive and give -1.0; 1e-6 still counts as zero and gives 1e-6 + 0.5; -4.0 gives -4.0 +
    // 0.5 = -3.5.
    for (row r : std::vector<row>{{2.0, 3.0, 1.0, 5.0, -1.0},
                                  {2e-6, 3.0, 1.0, 5.0, -1.0},
                                  {1e-6, 3.0, 1.0, 5.0, 0.5 + 1e-6},
                                  {-2.0, 3.0, 1.0, -4.0, -3.5}}) {
        set_slack(f, r.f_rise, r.f_fall);
        set_slack(g, r.g_rise, r.g_fall);
        speed_set_crit_slack(net, &sp);
        EXPECT_DOUBLE_EQ(sp.crit_slack, r.crit);
    }
    struct probe {
        double rise, fall;
        int critical;
    };
    sp.crit_slack = 1.0;
    // One edge below the bound is enough, but it must lie below by more than a small tolerance:
    // 0.999998 is 2e-6 under 1.0 and critical, while 1.0 - 1e-6 is not, nor is a slack equal to
    // the bound.
    for (probe p : std::vector<probe>{{0.0, 5.0, 1},
                                      {5.0, 0.999998, 1},
                                      {1.0 - 1e-6, 5.0, 0},
                                      {1.0, 1.0, 0},
                                      {2.0, 3.0, 0}}) {
        set_slack(a, p.rise, p.fall);
        EXPECT_EQ(speed_is_critical(a, &sp), p.critical) << p.rise << " " << p.fall;
    }
    // The least slack is 1.0 at both outputs, on f's rise and on g's fall, so only their order can
    // decide.
    set_slack(f, 1.0, 4.0);
    set_slack(g, 3.0, 1.0);
    double least = 0.0;
    EXPECT_EQ(speed_min_slack_output(net, &least), f) << "the first of equal slacks";
    EXPECT_EQ(least, 1.0);
    network_free(net);
}

TEST(SpeedCritical, NoOutputs) {
    network_t *net = network_alloc();
    nb::input(net, "a");
    speed_param sp = sp_test::defaults();
    speed_set_crit_slack(net, &sp);
    EXPECT_EQ(sp.crit_slack, -1.0);
    double least = 0.0;
    EXPECT_EQ(speed_min_slack_output(net, &least), nullptr);
    // Without outputs the search keeps its starting value of 10000.0, so a caller has to look at
    // the returned null before using the slack.
    EXPECT_EQ(least, 10000.0);
    EXPECT_EQ(speed_network_has_required(net), 0);
    network_free(net);
}

TEST(SpeedCritical, RequiredTimesAndOutputFanouts) {
    network_t *net = network_alloc();
    node_t *a = nb::input(net, "a");
    node_t *n = nb::gate(net, "n", {a}, {"0"});
    node_t *m = nb::gate(net, "m", {n}, {"0"});
    node_t *f = nb::output(net, m, "f");
    EXPECT_EQ(speed_network_has_required(net), 0);
    delay_set_parameter(f, DELAY_REQUIRED_RISE, 4.0);
    delay_set_parameter(f, DELAY_REQUIRED_FALL, 4.0);
    EXPECT_EQ(speed_network_has_required(net), 1);
    // Unsetting both edges removes f's own required time, so the next check can succeed only
    // through the network's default, and there the fall alone is enough.
    delay_set_parameter(f, DELAY_REQUIRED_RISE, DELAY_NOT_SET);
    delay_set_parameter(f, DELAY_REQUIRED_FALL, DELAY_NOT_SET);
    delay_set_default_parameter(net, DELAY_DEFAULT_REQUIRED_FALL, 3.0);
    EXPECT_EQ(speed_network_has_required(net), 1);
    // Only a direct fanout counts: m drives the output f, while n reaches it through m and gives
    // 0.
    EXPECT_EQ(speed_fanout_is_po(m), 1);
    EXPECT_EQ(speed_fanout_is_po(n), 0);
    network_free(net);
}

} // namespace
