// The delay data of a mapping run: defaults with their warnings, terminal
// queries, and arrival and required times through a gate's pins.
#include "map_support.h"

#include "capture.h"
#include "net_builder.h"

#include "shell/shell.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Builds a pin whose rise and fall block delays differ (1 and 2) while both drives are 0.5, so a
// swapped edge shows up in the result. At load 2 its delay is 1 + 0.5 * 2 = 2 for a rising output
// and 2 + 0.5 * 2 = 3 for a falling one. Only the phase varies between callers.
delay_pin_t pin(int phase) {
    delay_pin_t p{};
    p.block = {1.0, 2.0};
    p.drive = {0.5, 0.5};
    p.phase = phase;
    return p;
}

// Phase 2 keeps the edge: arrival (3, 0) plus delay (2, 3) gives (5, 3). Phase 1 crosses the
// edges, so output rise comes from input fall: 0 + 2 = 2, and output fall is 3 + 3 = 6. Phase 3
// takes the later of both per edge, (5, 6). With phase 0 the pin adds nothing and the result stays
// at its large negative start value.
TEST(MapDelay, ArrivalThroughPins) {
    struct row {
        int phase;
        delay_time_t expected;
    } rows[] = {
        {2, {5.0, 3.0}},
        {1, {2.0, 6.0}},
        {3, {5.0, 6.0}},
        {0, {-1073741824.0, -1073741824.0}},
    };
    for (const row &r : rows) {
        delay_pin_t p = pin(r.phase);
        delay_pin_t *pins[] = {&p};
        delay_time_t a = {3.0, 0.0};
        delay_time_t *arrivals[] = {&a};
        delay_time_t out = map_compute_arrival(1, arrivals, pins, 2.0);
        // Exact comparison works because halves and small integers have exact binary
        // representations; inputs such as 0.1 would need a tolerance.
        EXPECT_EQ(out.rise, r.expected.rise) << r.phase;
        EXPECT_EQ(out.fall, r.expected.fall) << r.phase;
    }
    // Two pins: the later of the two per edge.
    delay_pin_t p0 = pin(2), p1 = pin(1);
    delay_pin_t *pins[] = {&p0, &p1};
    delay_time_t a0 = {3.0, 0.0}, a1 = {0.0, 1.0};
    delay_time_t *arrivals[] = {&a0, &a1};
    // Load 0 removes the drive term, leaving the block delays alone.
    delay_time_t out = map_compute_arrival(2, arrivals, pins, 0.0);
    EXPECT_EQ(out.rise, 4.0); // pin 0: 3 + 1; pin 1: 1 + 1
    EXPECT_EQ(out.fall, 2.0); // pin 0: 0 + 2; pin 1: 0 + 2
}

// Each call has exactly one thing missing, so each message can be tied to its cause: the whole pin
// array, one pin in it, or one arrival.
TEST(MapDelay, ArrivalWithoutPinDataIsFatal) {
    delay_time_t a = {0.0, 0.0};
    delay_time_t *arrivals[] = {&a};
    delay_pin_t p = pin(2);
    delay_pin_t *none[] = {nullptr};
    delay_pin_t *pins[] = {&p};
    delay_time_t *missing[] = {nullptr};
    EXPECT_FATAL(map_compute_arrival(1, arrivals, nullptr, 0.0), "mapdelay",
                 "no delay model -- should have been caught earlier");
    EXPECT_FATAL(map_compute_arrival(1, arrivals, none, 0.0), "mapdelay",
                 "no pin delay -- should have been caught earlier");
    EXPECT_FATAL(map_compute_arrival(1, missing, pins, 0.0), "mapdelay", "no pin_arrival time ?");
}

// Required times run backwards, by subtraction. Phase 1 crosses the edges: the input's rise is
// bounded by the output's fall, 20 - 3 = 17, and its fall by 10 - 2 = 8. Phase 3 must meet both
// bounds, so each edge gets the smaller, 8.
TEST(MapDelay, RequiredAtThePins) {
    struct row {
        int phase;
        delay_time_t expected;
    } rows[] = {
        // d = (1 + 0.5 * 2, 2 + 0.5 * 2) = (2, 3) against (10, 20).
        {2, {8.0, 17.0}},
        {1, {17.0, 8.0}},
        {3, {8.0, 8.0}},
        {0, {-5.0, -5.0}}, // left as it was
    };
    for (const row &r : rows) {
        delay_pin_t p = pin(r.phase);
        delay_pin_t *pins[] = {&p};
        // The odd start value makes an untouched entry visible, which is what the phase 0 row
        // relies on.
        delay_time_t required[] = {{-5.0, -5.0}};
        map_compute_pin_required(1, pins, {10.0, 20.0}, 2.0, required);
        EXPECT_EQ(required[0].rise, r.expected.rise) << r.phase;
        EXPECT_EQ(required[0].fall, r.expected.fall) << r.phase;
    }
}

using ms::lib_guard;

const char *kNet = ".model n\n.inputs a b\n.outputs f\n.names a b f\n11 1\n.end\n";

TEST(MapDelay, SetupWarnsForEachMissingDefault) {
    lib_guard g(ms::lib15()); // the default inverter is inv4
    for (int quiet : {0, 1}) {
        // Each pass needs a fresh network, since the setup stores its defaults in the one it is
        // given and would find nothing missing the next time.
        network_t *net = ms::read_blif(kNet);
        map_options_t o = ms::defaults(g.lib);
        o.no_warning = quiet;
        stream_capture err(stream_capture::ERR);
        map_delay_setup(net, &o);
        EXPECT_EQ(err.text(), quiet ? ""
                                    : "WARNING: uses as primary input drive the value (0.05,0.05)\n"
                                      "WARNING: uses as primary input arrival the value "
                                      "(0.00,0.00)\n"
                                      "WARNING: uses as primary input max load limit the value "
                                      "(999.00)\n"
                                      "WARNING: uses as primary output required the value "
                                      "(0.00,0.00)\n"
                                      "WARNING: uses as primary output load the value 4.00\n");
        // The network now carries the defaults, so a second run is silent.
        EXPECT_EQ(delay_get_global_parameter(net, DELAY_DEFAULT_DRIVE_FALL), 0.05);
        EXPECT_EQ(delay_get_global_parameter(net, DELAY_DEFAULT_ARRIVAL_RISE), 0.0);
        EXPECT_EQ(delay_get_global_parameter(net, DELAY_DEFAULT_MAX_INPUT_LOAD), 999.0);
        EXPECT_EQ(delay_get_global_parameter(net, DELAY_DEFAULT_REQUIRED_FALL), 0.0);
        EXPECT_EQ(delay_get_global_parameter(net, DELAY_DEFAULT_OUTPUT_LOAD), 4.0);
        // Empties the capture, so that the check below sees only the second setup's output.
        err.take();
        map_delay_setup(net, &o);
        EXPECT_EQ(err.text(), "");
        network_free(net);
    }
}

TEST(MapDelay, DefaultsTerminalsAndIgnoredData) {
    lib_guard g(ms::lib15());
    network_t *net = ms::read_blif(kNet);
    node_t *a = network_find_node(net, "a");
    node_t *b = network_find_node(net, "b");
    node_t *f = network_find_node(net, "f");
    // Only the first code of a pair is tested; the other half comes along
    // unset.
    delay_set_default_parameter(net, DELAY_DEFAULT_DRIVE_RISE, 0.7);
    delay_set_default_parameter(net, DELAY_DEFAULT_REQUIRED_RISE, 9.0);
    delay_set_default_parameter(net, DELAY_DEFAULT_REQUIRED_FALL, 8.0);
    delay_set_parameter(a, DELAY_ARRIVAL_RISE, 1.0);
    delay_set_parameter(a, DELAY_ARRIVAL_FALL, 2.0);
    // With the fall time unset, the terminal's rise of 5 is not used either: the query below gives
    // the default 0.
    delay_set_parameter(b, DELAY_ARRIVAL_RISE, 5.0); // half a pair
    delay_set_parameter(a, DELAY_MAX_INPUT_LOAD, 3.0);
    delay_set_parameter(f, DELAY_OUTPUT_LOAD, 6.0);
    map_options_t o = ms::defaults(g.lib);
    map_delay_setup(net, &o);
    EXPECT_EQ(map_pi_drive(a).rise, 0.7);
    // The network's drive pair counts as given because its rise is set, so the fall is not
    // replaced by 0.05.
    EXPECT_EQ(map_pi_drive(a).fall, DELAY_NOT_SET);
    EXPECT_EQ(map_pi_arrival(a).rise, 1.0);
    EXPECT_EQ(map_pi_arrival(a).fall, 2.0);
    EXPECT_EQ(map_pi_arrival(b).rise, 0.0);
    EXPECT_EQ(map_pi_load_limit(a), 3.0);
    EXPECT_EQ(map_pi_load_limit(b), 999.0);
    EXPECT_EQ(map_po_required(f).rise, 9.0);
    EXPECT_EQ(map_po_required(f).fall, 8.0);
    EXPECT_EQ(map_po_load(f), 6.0);
    // The network gave a required time: nothing to replace.
    stream_capture err(stream_capture::ERR);
    map_set_default_required({3.0, 4.0});
    EXPECT_EQ(map_po_required(f).rise, 9.0);

    // Ignoring terminal data drops the terminals' values and the network's.
    o.ignore_pipo_data = 1;
    o.no_warning = 1;
    // The queries take no options; they answer from the latest setup, so the setup has to run
    // again for changed options to count.
    map_delay_setup(net, &o);
    EXPECT_EQ(map_pi_arrival(a).rise, 0.0);
    EXPECT_EQ(map_pi_load_limit(a), 999.0);
    EXPECT_EQ(map_po_load(f), 4.0);
    EXPECT_EQ(map_pi_drive(a).fall, 0.05);
    EXPECT_EQ(map_po_required(f).rise, 0.0);
    // Now the required time is the run's default, which arrivals replace.
    o.no_warning = 0;
    map_delay_setup(net, &o);
    // Drops whatever the setup itself printed, leaving just the warning of the call below to
    // compare.
    err.take();
    map_set_default_required({3.0, 4.0});
    EXPECT_EQ(err.text(), "WARNING: uses as primary output required the value (3.00,4.00)\n");
    EXPECT_EQ(map_po_required(f).fall, 4.0);
    // The replacement is written to the network's own defaults as well as being used by the
    // terminal query.
    EXPECT_EQ(delay_get_global_parameter(net, DELAY_DEFAULT_REQUIRED_RISE), 3.0);
    network_free(net);
}

TEST(MapDelay, LoadsOfTheRun) {
    lib_guard g(ms::lib15());
    network_t *net = ms::read_blif(kNet);
    // Repeated calls with this parameter append to the wire load table instead of overwriting:
    // 0.25 is the load for one fanout, 0.5 for two.
    delay_set_default_parameter(net, DELAY_ADD_WIRE_LOAD, 0.25);
    delay_set_default_parameter(net, DELAY_ADD_WIRE_LOAD, 0.5);
    map_options_t o = ms::defaults(g.lib);
    map_delay_setup(net, &o);
    // Covers both table entries and the counts outside them, 0 and 5, where the run's value must
    // still agree with the network's.
    for (int n : {0, 1, 2, 5})
        EXPECT_EQ(map_wire_load(n), compute_wire_load(net, n)) << n;
    EXPECT_EQ(map_wire_load(2), 0.5);
    // Estimation 0: no load grows with the fanout count, past the table too.
    EXPECT_EQ(map_estimated_load(3), 0.0);
    EXPECT_EQ(map_estimated_load(40), 0.0);
    // A fanout count of zero is a broken precondition, stopped by an assertion. The death test
    // runs the call in a child process, so this one goes on to free the network.
    EXPECT_DEATH(map_estimated_load(0), "n_fanouts > 0");
    network_free(net);
}

} // namespace
