// The fanout delay model: the runs of the delay-gate array and their bounds,
// the delay methods of buffers, inverters and sources with the load penalty,
// the number of buffer copies, and the load estimates of a mapping run.
#include "../network/net_builder.h"
#include "fanout_support.h"
#include "genlib_support.h"
#include "mapping/fanout/fanout_delay.h"
#include "mapping/library.h"
#include "mapping/map.h"

#include "foundation/util.h"
#include "network/io/io.h"
#include "shell/shell.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>

namespace {

// Two buffers and three inverters (the default inverter, the second
// smallest, is inv2), a two-input gate for internal sources.
const char *kLibrary = R"(GATE buf1 2 O=a;
PIN a NONINV 1 2.0 0.3 0.1 0.4 0.2
GATE nand2 2 O=!(a*b);
PIN * INV 1 5 1.0 0.3 1.0 0.3
GATE inv1 1 O=!a;
PIN a INV 1 999 0.1 0.3 0.2 0.4
GATE buf2 3 O=a;
PIN a NONINV 2 999 0.5 0.05 0.6 0.06
GATE inv2 2 O=!a;
PIN a INV 1.5 999 0.2 0.2 0.3 0.3
GATE inv3 3 O=!a;
PIN a INV 3 999 0.4 0.1 0.5 0.1
)";

// A buffer whose drive is nothing: its copies cost its driver no time.
const char *kNoDrive = R"(GATE buf0 2 O=a;
PIN a NONINV 1 999 0.5 0 0.5 0
GATE inv1 1 O=!a;
PIN a INV 1 999 0.1 0.3 0.2 0.4
)";

// The option scanner's defaults.
map_options_t default_options() {
    map_options_t o{};
    o.inverter_opt = 1;
    o.allow_internal_fanout = -1;
    o.library = lib_get_library();
    o.load_estimation = 2;
    o.polarity_delay = 1;
    o.opt_single_fanout = 1;
    o.fanout_limit = 1073741824;
    o.load_limit = 1;
    o.load_penalty = 1000;
    return o;
}

node_t *input(network_t *net, const char *name) {
    node_t *node = node_alloc();
    node->name = util_strsav(name);
    network_add_primary_input(net, node);
    return node;
}

class FanoutDelay : public testing::Test {
  protected:
    void start(const char *genlib, map_options_t options) {
        library = fs::read_library(genlib);
        lib_clear_caches();
        lib_set_library(library);
        net = network_alloc();
        options.library = library;
        options.no_warning = 1;
        map_delay_setup(net, &options);
    }
    void start(const char *genlib = kLibrary) { start(genlib, default_options()); }
    void TearDown() override {
        map_delay_end();
        if (net != nullptr)
            network_free(net);
        lib_clear_caches();
        lib_set_library(nullptr);
        if (library != nullptr)
            lib_free(library);
    }
    int index_of(const char *gate) {
        return fanout_delay_get_buffer_index(lib_get_gate(library, gate));
    }
    // A primary input with its own arrival, drive and load limit.
    node_t *pi_source(const char *name) {
        node_t *a = input(net, name);
        delay_set_parameter(a, DELAY_ARRIVAL_RISE, 1.0);
        delay_set_parameter(a, DELAY_ARRIVAL_FALL, 2.0);
        delay_set_parameter(a, DELAY_DRIVE_RISE, 0.5);
        delay_set_parameter(a, DELAY_DRIVE_FALL, 0.25);
        delay_set_parameter(a, DELAY_MAX_INPUT_LOAD, 3.0);
        return a;
    }
    // A node bound to nand2 with pin arrivals (1, 2) and (3, 0).
    node_t *internal_source() {
        node_t *a = input(net, "x1"), *b = input(net, "x2");
        node_t *n = nb::gate(net, "n", {a, b}, {"11"});
        map_alloc(n);
        MAP(n)->gate = lib_get_gate(library, "nand2");
        MAP(n)->ninputs = 2;
        MAP(n)->pin_arrival = ALLOC(delay_time_t, 2);
        MAP(n)->pin_arrival[0] = {1.0, 2.0};
        MAP(n)->pin_arrival[1] = {3.0, 0.0};
        return n;
    }
    n_gates_t bounds() {
        n_gates_t b;
        fanout_delay_get_bounds(&b);
        return b;
    }
    library_t *library = nullptr;
    network_t *net = nullptr;
};

TEST_F(FanoutDelay, RunsAndBoundsFollowSourcesAddedAndFreed) {
    start();
    n_gates_t b = bounds();
    EXPECT_EQ(b.inverter_start, 2);
    EXPECT_EQ(b.inverter_end, 5);
    for (int v : {b.source_start, b.neg_source_start, b.neg_source_end, b.n_delay_gates})
        EXPECT_EQ(v, 5);
    // Class order in each run, data from the first pin.
    const char *order[] = {"buf1", "buf2", "inv1", "inv2", "inv3"};
    for (int i = 0; i < 5; i++) {
        EXPECT_STREQ(lib_gate_name(fanout_delay_get_buffer_gate(i)), order[i]);
        EXPECT_EQ(fanout_delay_buffer_is_inverter(i), i >= 2 ? 1 : 0);
        EXPECT_EQ(index_of(order[i]), i);
    }
    EXPECT_DOUBLE_EQ(fanout_delay_get_buffer_load(3), 1.5);
    EXPECT_DOUBLE_EQ(fanout_delay_get_area(4), 3.0);
    EXPECT_EQ(index_of("nand2"), -1);

    node_t *x = pi_source("a"), *y = internal_source();
    fanout_delay_add_mapped_source(x, POLAR_X);
    fanout_delay_add_mapped_source(y, POLAR_Y);
    b = bounds();
    EXPECT_EQ(b.source_start, 5);
    EXPECT_EQ(b.neg_source_start, 6);
    EXPECT_EQ(b.neg_source_end, 7);
    EXPECT_EQ(b.n_delay_gates, 7);
    EXPECT_EQ(fanout_delay_get_source_index(x), 5);
    EXPECT_EQ(fanout_delay_get_source_index(y), 6);
    EXPECT_EQ(fanout_delay_get_source_node(6), y);
    EXPECT_EQ(fanout_delay_get_source_polarity(6), POLAR_Y);
    EXPECT_DOUBLE_EQ(fanout_delay_get_area(5), 0.0);

    fanout_delay_free_sources();
    b = bounds();
    for (int v : {b.source_start, b.neg_source_start, b.neg_source_end, b.n_delay_gates})
        EXPECT_EQ(v, 5);
    // The dead slots are not searched, and the next sources overwrite them.
    EXPECT_EQ(fanout_delay_get_source_index(x), -1);
    fanout_delay_add_mapped_source(y, POLAR_X);
    EXPECT_EQ(fanout_delay_get_source_index(y), 5);
    EXPECT_EQ(bounds().n_delay_gates, 6);
}

TEST_F(FanoutDelay, LibraryWithoutBuffersHasEmptyRun) {
    start(R"(GATE inv1 1 O=!a;
PIN a INV 1 999 0.1 0.3 0.2 0.4
)");
    n_gates_t b = bounds();
    EXPECT_EQ(b.inverter_start, 0);
    EXPECT_EQ(b.inverter_end, 1);
    EXPECT_EQ(b.n_delay_gates, 1);
}

TEST_F(FanoutDelay, BufferAndInverterMethods) {
    start();
    int buf1 = 0, inv1 = 2;
    // Inverter block (0.1, 0.2): rise and fall change places.
    EXPECT_PAIR(fanout_delay_backward_intrinsic({5.0, 7.0}, inv1), 6.8, 4.9);
    EXPECT_PAIR(fanout_delay_forward_intrinsic({5.0, 7.0}, inv1), 7.1, 5.2);
    EXPECT_PAIR(fanout_delay_backward_intrinsic({5.0, 7.0}, buf1), 4.7, 6.6);
    EXPECT_PAIR(fanout_delay_forward_intrinsic({5.0, 7.0}, buf1), 5.3, 7.4);
    // Drive (0.3, 0.4) at load 2: the load part keeps rise and fall.
    EXPECT_PAIR(fanout_delay_backward_load({5.0, 7.0}, inv1, 2.0), 4.4, 6.2);
    EXPECT_PAIR(fanout_delay_forward_load({5.0, 7.0}, inv1, 2.0), 5.6, 7.8);

    // The buffer's line from the arrival (1, 2), not swapped for inverters.
    for (int index : {buf1, inv1}) {
        delay_pwl_t f = fanout_delay_arrival_pwl(index, 0.0, {1.0, 2.0});
        delay_time_t d = index == buf1 ? delay_time_t{0.1, 0.2} : delay_time_t{0.3, 0.4};
        for (double load : {0.0, 1.5, 10.0}) {
            EXPECT_NEAR(pwl_point_eval(pwl_lookup(f.rise, load), load), 1.0 + d.rise * load, 1e-9);
            EXPECT_NEAR(pwl_point_eval(pwl_lookup(f.fall, load), load), 2.0 + d.fall * load, 1e-9);
        }
        pwl_free(f.rise);
        pwl_free(f.fall);
    }
}

TEST_F(FanoutDelay, LoadAboveMaxLoadIsPenalised) {
    // buf1: max load 2.0, drive (0.1, 0.2).
    struct {
        int load_limit;
        double load, counted;
    } cases[] = {{1, 2.0, 2.0}, {1, 2.5, 2500.0}, {0, 2.5, 2.5}};
    for (auto c : cases) {
        map_options_t o = default_options();
        o.load_limit = c.load_limit;
        start(kLibrary, o);
        EXPECT_PAIR(fanout_delay_backward_load(ZERO_DELAY, 0, c.load), -0.1 * c.counted,
                    -0.2 * c.counted);
        EXPECT_PAIR(fanout_delay_forward_load(ZERO_DELAY, 0, c.load), 0.1 * c.counted,
                    0.2 * c.counted);
        TearDown();
        library = nullptr;
        net = nullptr;
    }
}

TEST_F(FanoutDelay, SourceMethods) {
    start();
    node_t *a = pi_source("a"), *n = internal_source();
    fanout_delay_add_mapped_source(a, POLAR_X);
    fanout_delay_add_mapped_source(n, POLAR_X);
    int pi = 5, gate = 6;
    // Arrival (1, 2) + drive (0.5, 0.25) x 2.
    EXPECT_PAIR(fanout_delay_forward_load(ZERO_DELAY, pi, 2.0), 2.0, 2.5);
    EXPECT_PAIR(fanout_delay_backward_load({10.0, 10.0}, pi, 2.0), 8.0, 7.5);
    // Above the input's limit 3.0 the load counts a thousandfold.
    EXPECT_PAIR(fanout_delay_forward_load(ZERO_DELAY, pi, 4.0), 2001.0, 1002.0);
    // nand2 (inverting, block 1.0, drive 0.3) at load 2: each pin adds 1.6
    // to the other edge of its arrival.
    EXPECT_PAIR(fanout_delay_forward_load(ZERO_DELAY, gate, 2.0), 3.6, 4.6);
    EXPECT_PAIR(fanout_delay_backward_load({5.0, 5.0}, gate, 2.0), 1.4, 0.4);
    // The source reads the mapping record's arrivals as they are now.
    MAP(n)->pin_arrival[1] = {0.0, 4.0};
    EXPECT_PAIR(fanout_delay_forward_load(ZERO_DELAY, gate, 2.0), 5.6, 2.6);
    // Above nand2's max load 5: each pin adds 1.0 + 0.3 x 6000.
    EXPECT_PAIR(fanout_delay_forward_load(ZERO_DELAY, gate, 6.0), 1805.0, 1802.0);
}

TEST_F(FanoutDelay, BufferFanoutFromSourceSearchesEveryCount) {
    start();
    node_t *a = pi_source("a");
    fanout_delay_add_mapped_source(a, POLAR_X);
    int s = 5, b = 3; // inv2: load 1.5, block (0.2, 0.3), drive (0.2, 0.3)
    // The source's slack with k copies of inv2 sharing a load of 20, by hand;
    // the limit 3.0 of the input penalises a load above it.
    auto slack = [](int k) {
        double r = -0.3 * 20.0 / k - 0.3, f = -0.2 * 20.0 / k - 0.2;
        double load = 1.5 * k;
        if (load > 3.0)
            load *= 1000;
        return std::min(r - (1.0 + 0.5 * load), f - (2.0 + 0.25 * load));
    };
    int best = 1;
    for (int k = 2; k <= 8; k++)
        if (slack(k) > slack(best))
            best = k;
    EXPECT_EQ(best, 2);
    EXPECT_EQ(fanout_delay_get_buffer_fanout(s, b, 20.0, 8), best);
    EXPECT_EQ(fanout_delay_search_buffer_fanout(s, b, 20.0, 8, 1, 1), 1);
}

TEST_F(FanoutDelay, BufferFanoutWithoutDriveIsMaxN) {
    start(kNoDrive);
    // buf0 drives nothing: both ranges collapse onto max_n, whatever the
    // copies would cost.
    EXPECT_EQ(fanout_delay_get_buffer_fanout(0, 0, 50.0, 7), 7);
    EXPECT_EQ(fanout_delay_get_buffer_fanout(0, 1, 50.0, 7), 7);
}

// inv2 as source and buffer, load n x 1.5: the copies k in the range the
// drives give are searched: [1, 3] for n = 4, where k = 2 wins, [3, 6] for
// n = 19, where k = 5 wins.
TEST_F(FanoutDelay, LoadEstimates) {
    struct {
        int estimation, n;
        double load;
    } cases[] = {{0, 4, 0.0}, {1, 4, 6.0}, {1, 1, 1.5}, {2, 4, 3.0}, {2, 1, 1.5}, {2, 19, 7.5}};
    for (auto c : cases) {
        map_options_t o = default_options();
        o.load_estimation = c.estimation;
        start(kLibrary, o);
        EXPECT_DOUBLE_EQ(map_load_estimate(c.n), c.load) << c.estimation << " " << c.n;
        EXPECT_DOUBLE_EQ(map_estimated_load(c.n), c.load);
        TearDown();
        library = nullptr;
        net = nullptr;
    }
}

using FanoutDelayDeathTest = FanoutDelay;

TEST_F(FanoutDelayDeathTest, Errors) {
    start();
    node_t *a = pi_source("a"), *n = internal_source();
    fanout_delay_add_mapped_source(n, POLAR_Y);
    EXPECT_FATAL(fanout_delay_add_mapped_source(a, POLAR_X), "fanout_delay",
                 "fanout_delay_add_source: should add positive sources first");
    EXPECT_FATAL(fanout_delay_add_mapped_source(a, 2), "fanout_delay",
                 "illegal polarity in fanout_delay_add_source");
    EXPECT_FATAL(fanout_delay_backward_intrinsic(ZERO_DELAY, 5), "fanout_delay",
                 "attempt to compute the intrinsic of a source");
    EXPECT_EXIT(fanout_delay_forward_load({1.0, 0.0}, 5, 1.0), testing::ExitedWithCode(1),
                "Failed assertion IS_EQUAL\\(arrival, ZERO_DELAY\\)");
    EXPECT_EXIT(fanout_delay_get_buffer_load(5), testing::ExitedWithCode(1),
                "Failed assertion buffer->type == GATE_BUFFER");
    EXPECT_EXIT(fanout_delay_get_source_node(0), testing::ExitedWithCode(1),
                "Failed assertion delay_gate->type == GATE_SOURCE");
    EXPECT_EXIT(fanout_delay_search_buffer_fanout(0, 1, 1.0, 4, 3, 2), testing::ExitedWithCode(1),
                "Failed assertion from <= to && from > 0 && to <= max_n");
    // A freed source's slot is dead.
    fanout_delay_free_sources();
    EXPECT_EXIT(fanout_delay_get_source_node(5), testing::ExitedWithCode(1),
                nb::failed_assertion("fanout_delay"));
}

TEST_F(FanoutDelayDeathTest, UnknownLoadEstimation) {
    map_options_t o = default_options();
    o.load_estimation = 3;
    // The run's set-up fills its table of estimates and stops at the first.
    EXPECT_EXIT(start(kLibrary, o), testing::ExitedWithCode(1),
                "^unrecognized value of global.load_estimation: 3\nFatal error: file map_delay");
}

} // namespace
