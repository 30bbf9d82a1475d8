// top_down through the stand-in buffering: what it hands over (the mode and
// its warning, the drive of an input source, the inverter and the required
// times carried back through the source's pin), what it prints, the pairs
// it declines, and whole flows that stay equivalent to their input.
#include "fanout_support.h"
#include "map_support.h"
#include "top_down_standin.h"

#include "capture.h"

#include "foundation/array.h"
#include "mapping/fanout/fanout_alg.h"
#include "mapping/fanout/fanout_delay.h"
#include "mapping/fanout/fanout_opt.h"
#include "mapping/fanout/top_down.h"
#include "mapping/library.h"
#include "mapping/map_commands.h"
#include "network/io/io.h"
#include "shell/cmd/command.h"
#include "shell/cmd/source.h"
#include "shell/shell.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// a feeds five gates; x = a*b feeds four gates in each polarity.
const char *kNet = R"(.model td
.inputs a b c d
.outputs o1 o2 o3 o4 o5 p1 p2 p3 p4 q1 q2 q3 q4
.names a b x
11 1
.names a c o1
11 1
.names a d o2
10 1
.names a b o3
01 1
.names a c o4
00 1
.names a d o5
1- 1
-1 1
.names x c p1
11 1
.names x d p2
11 1
.names x b p3
1- 1
-1 1
.names x c p4
1- 1
-1 1
.names x d q1
00 1
.names x c q2
00 1
.names x b q3
01 1
.names x d q4
0- 1
-0 1
.end
)";

// x = (a b)' feeds four nands, all in its own polarity.
const char *kOnePolarity = R"(.model one
.inputs a b c d e
.outputs o1 o2 o3 o4
.names a b x
0- 1
-0 1
.names x c o1
0- 1
-0 1
.names x d o2
0- 1
-0 1
.names x e o3
0- 1
-0 1
.names x a o4
0- 1
-0 1
.end
)";

// With internal fanout the mapper covers the inverters of n4's and i0's
// signals by two-input gates, so both members of those source pairs are
// active sources and the driver tries top_down for each.
const char *kBothActive = R"(.model both
.inputs i0 i1 i2 i3
.outputs o0 o1 o2 o3 o4 o5
.names i2 n0
0 1
.names n1
 1
.names i0 n2
1 1
.names n2 n3
1 1
.names i3 n4
1 1
.names i3 n4 n5
-1 1
00 1
.names n6
 1
.names i0 n4 i3 n7
-1- 1
0-0 1
.names n5 o3
1 1
.names n2 n9
1 1
.names n7 i2 o4
01 1
.names o3 o0
0 1
.names n2 n12
0 1
.names n7 n9 o2
10 1
.names i2 n14
0 1
.names n9 o1
1 1
.names n9 o5
1 1
.end
)";

void set_property(const char *alg, const char *name, int value) {
    fs::set_property(alg, name, std::to_string(value).c_str());
}

struct Options {
    int mode = 6, debug = 0;
    bool noalg_competes = false; // else top_down's trees are the ones built
    bool area_recover = false;
    int allow_internal_fanout = 0;
    int inverter_source_mode = 0;
    double map_mode = 0.0; // the tree mapper's area (0) or delay (1) mode
    // Network-wide input drive after the delay setup; NOT_SET clears it.
    double default_drive_rise = 0.2, default_drive_fall = 0.2;
    // An own drive for input a.
    bool own_drive = false;
    bool select_top_down = true; // else noalg alone
};

struct Outcome {
    std::string out;
    bool equivalent = false;
    double area = 0.0;
};

// One fanout run with top_down selected, on the tree-mapped network; the
// cover built afterwards must compute what the input does.
Outcome run(const char *blif, const Options &setup) {
    Outcome outcome;
    library_t *library = ms::lib15();
    network_t *network = ms::read_blif(blif);
    network_t *original = ms::read_blif(blif);
    char *names[] = {(char *)(setup.select_top_down ? "top_down" : "noalg")};
    map_options_t options = ms::defaults(library);
    options.fanout_algs = fanout_alg_array_get(1, names);
    set_property("top_down", "mode", setup.mode);
    set_property("top_down", "debug", setup.debug);
    if (!setup.noalg_competes)
        set_property("noalg", "min_size", 1000);
    options.load_estimation = 2;
    options.fanout_optimize = 1;
    options.area_recover = setup.area_recover;
    options.allow_internal_fanout = setup.allow_internal_fanout;
    options.inverter_source_mode = setup.inverter_source_mode;
    options.old_mode_value = setup.map_mode;
    std::string errors;
    EXPECT_EQ(ms::annotate(network, options, &errors), 1) << errors;
    delay_set_default_parameter(network, DELAY_DEFAULT_DRIVE_RISE, setup.default_drive_rise);
    delay_set_default_parameter(network, DELAY_DEFAULT_DRIVE_FALL, setup.default_drive_fall);
    if (setup.own_drive) {
        node_t *a = network_find_node(network, "a");
        delay_set_parameter(a, DELAY_DRIVE_RISE, 0.7);
        delay_set_parameter(a, DELAY_DRIVE_FALL, 0.9);
    }
    {
        stream_capture out(stream_capture::OUT);
        fanout_opt_network(network, options);
        outcome.out = out.text();
    }
    network_t *mapped = map_cover_to_network(network);
    EXPECT_NE(mapped, nullptr);
    if (mapped != nullptr) {
        std::string why;
        outcome.equivalent = ms::equivalent(mapped, original, &why);
        EXPECT_TRUE(outcome.equivalent) << why;
        outcome.area = ms::mapped_area(mapped);
    }
    map_delay_end();
    network_free(mapped);
    network_free(original);
    network_free(network);
    ms::release_library(library);
    // The default selection and properties again.
    fanout_alg_array_free();
    return outcome;
}

int count(const std::string &text, const std::string &what) {
    int n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        n++;
    return n;
}

const char *kWarning = "WARNING: lowest bit of mode for top_down ignored\n";

TEST(TopDown, WithoutBufferingNothingChanges) {
    Outcome o = run(kNet, {7});
    EXPECT_EQ(o.out, "");
    EXPECT_TRUE(o.equivalent);
    Options noalg;
    noalg.select_top_down = false;
    noalg.noalg_competes = true;
    EXPECT_EQ(o.area, run(kNet, noalg).area);
    // With the buffering its trees are the ones built.
    tds::scoped standin;
    EXPECT_NE(run(kNet, {7}).area, o.area);
}

TEST(TopDown, ModeLowestBitIsDroppedWithOneWarningPerRun) {
    struct Case {
        int mode, passed;
        bool warns;
    } cases[] = {{7, 6, true}, {6, 6, false}, {1, 0, true}, {0, 0, false}, {5, 4, true}};
    for (const Case &c : cases) {
        SCOPED_TRACE("mode " + std::to_string(c.mode));
        tds::scoped standin;
        for (int pass = 1; pass <= 2; pass++) {
            Outcome o = run(kNet, {c.mode});
            EXPECT_EQ(count(o.out, kWarning), c.warns ? 1 : 0) << o.out;
            ASSERT_EQ((int)tds::journal().inits.size(), pass);
            EXPECT_EQ(tds::journal().inits.back().mode, c.passed);
        }
        EXPECT_GT(tds::journal().calls.size(), 2u);
    }
}

TEST(TopDown, InputSourceDrive) {
    struct Case {
        const char *name;
        double rise, fall; // network defaults
        bool own;          // input a has (0.7, 0.9) of its own
        delay_time_t expected;
    } cases[] = {
        {"defaults", 0.3, 0.4, false, {0.3, 0.4}},
        {"none", DELAY_NOT_SET, DELAY_NOT_SET, false, {0.0, 0.0}},
        {"rise only", 0.3, DELAY_NOT_SET, false, {0.3, 0.0}},
        {"its own", 0.3, 0.4, true, {0.3, 0.4}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        tds::scoped standin;
        Options options;
        options.default_drive_rise = c.rise;
        options.default_drive_fall = c.fall;
        options.own_drive = c.own;
        run(kNet, options);
        int inputs = 0, own = 0;
        for (const tds::call &call : tds::journal().calls) {
            if (!call.root_is_pi)
                continue;
            inputs++;
            if (c.own && call.root_pi_drive.rise == 0.7 && call.root_pi_drive.fall == 0.9) {
                own++;
                continue;
            }
            EXPECT_EQ(call.root_pi_drive.rise, c.expected.rise);
            EXPECT_EQ(call.root_pi_drive.fall, c.expected.fall);
        }
        EXPECT_GT(inputs, own);
        EXPECT_EQ(own > 0, c.own);
    }
}

// For a root bound to a gate: the sinks, the inverter and the required times
// are those of the source's pin and the sinks handed over.
void expect_handover(const tds::call &call, double wire_load) {
    EXPECT_TRUE(call.same_root);
    EXPECT_EQ(call.max_ip_load, 1073741824.0);
    EXPECT_EQ(call.has_inverter, call.num_neg > 0);
    ASSERT_EQ((int)call.sinks.size(), call.num_pos + call.num_neg);
    delay_time_t own = PLUS_INFINITY, opposite = PLUS_INFINITY;
    double own_load = 0.0, opposite_load = 0.0;
    for (int i = 0; i < (int)call.sinks.size(); i++) {
        const buf_fanout_t &sink = call.sinks[(size_t)i];
        EXPECT_EQ(sink.pin, 0);
        bool positive = i < call.num_pos;
        EXPECT_EQ(sink.phase, positive ? 2 : 1);
        (positive ? own : opposite) = delay_pair_min(positive ? own : opposite, sink.req);
        (positive ? own_load : opposite_load) += sink.load;
    }
    EXPECT_EQ(call.root.drive.rise, 0.0);
    EXPECT_EQ(call.root.drive.fall, 0.0);
    EXPECT_EQ(call.root.phase, 2);
    if (call.root.gate.empty())
        return;
    const delay_pin_t *pd = &call.root.pin;
    delay_time_t req = ZERO_DELAY;
    double extra = 0.0;
    if (call.has_inverter) {
        ASSERT_FALSE(call.inverter.gate.empty());
        const delay_pin_t *pdi = &call.inverter.pin;
        EXPECT_EQ(pdi->phase, 1);
        EXPECT_EQ(call.inverter.drive.rise, pd->drive.rise);
        EXPECT_EQ(call.inverter.drive.fall, pd->drive.fall);
        EXPECT_EQ(call.inverter.phase, pd->phase);
        req = tds::required_through(pdi->phase, pdi->block, pdi->drive, opposite_load, opposite);
        EXPECT_NEAR(call.inverter.req.rise, req.rise, 1e-9);
        EXPECT_NEAR(call.inverter.req.fall, req.fall, 1e-9);
        extra = pdi->load + wire_load;
    }
    if (call.num_pos > 0)
        req = delay_pair_min(req, own);
    req = tds::required_through(pd->phase, pd->block, pd->drive, extra + own_load, req);
    EXPECT_NEAR(call.root.req.rise, req.rise, 1e-9);
    EXPECT_NEAR(call.root.req.fall, req.fall, 1e-9);
}

TEST(TopDown, HandsOverSinksInverterAndRequiredTimes) {
    int with_inverter = 0, without_inverter = 0;
    // Area recovery's sinks have positive required times: they show where
    // the requirement starts.
    for (bool area_recover : {false, true})
        for (const char *blif : {kNet, kOnePolarity}) {
            tds::scoped standin;
            Options options;
            options.area_recover = area_recover;
            run(blif, options);
            for (const tds::call &call : tds::journal().calls) {
                expect_handover(call, tds::journal().wire_load);
                if (call.root.gate.empty())
                    continue;
                EXPECT_EQ(call.root_fanins, call.root.gate_inputs);
                (call.has_inverter ? with_inverter : without_inverter)++;
            }
        }
    // Gate sources of both kinds were seen.
    EXPECT_GT(with_inverter, 0);
    EXPECT_GT(without_inverter, 0);
}

TEST(TopDown, DebugPrintsEachResult) {
    for (int debug : {0, 1}) {
        tds::scoped standin;
        Outcome o = run(kNet, {6, debug});
        ASSERT_EQ(tds::journal().inits.size(), 1u);
        EXPECT_EQ(tds::journal().inits[0].debug, debug);
        int calls = (int)tds::journal().calls.size();
        EXPECT_GT(calls, 0);
        if (debug == 0) {
            EXPECT_EQ(o.out, "");
        } else {
            EXPECT_EQ(count(o.out, "Done top_down -- Area "), calls) << o.out;
            EXPECT_NE(o.out.find(" , Slack "), std::string::npos) << o.out;
        }
    }
}

// Its trees are checked by the driver against the cost it gives and built
// into the network; buffers the buffering adds are read back.
TEST(TopDown, FlowsStayEquivalent) {
    struct Case {
        const char *name;
        const char *blif;
        Options setup;
    } cases[] = {
        {"alone", kNet, {}},
        {"alone, area recovery", kNet, {6, 0, false, true}},
        {"with noalg", kNet, {6, 0, true, true}},
        {"one polarity", kOnePolarity, {}},
        {"internal fanout", kNet, {6, 0, false, true, 1}},
        {"inverter sources", kNet, {6, 0, false, true, 1, 1}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        tds::scoped standin;
        Outcome o = run(c.blif, c.setup);
        EXPECT_TRUE(o.equivalent);
        int buffers = 0;
        for (const tds::call &call : tds::journal().calls)
            buffers += call.buffers_added;
        EXPECT_GT(buffers, 0);
    }
}

// Both members of a pair active: for the one that is not the real source
// top_down declines, and so it does where the other polarity's sinks would
// need the other member's two-input gate as their inverter; the other
// trials go on and the run completes.
TEST(TopDown, PairsWithBothSourcesActive) {
    tds::scoped standin;
    Options options;
    options.allow_internal_fanout = 3;
    options.map_mode = 1.0;
    options.area_recover = true;
    Outcome o = run(kBothActive, options);
    EXPECT_TRUE(o.equivalent);
    EXPECT_GT(tds::journal().calls.size(), 0u);
}

// map -F through a started shell with top_down selected.
TEST(TopDown, MapThroughTheShell) {
    tds::scoped standin;
    lib_set_model_reader(read_blif_model);
    lib_set_eqn_reader(read_eqn_string);
    com_history_array = array_alloc(sizeof(char *), 0);
    com_init(0);
    map_init();
    const char *dir = std::getenv("DATA");
    std::string lib =
        std::string(dir != nullptr ? dir : "tests/mapping/data") + "/map/lib15.genlib";
    for (const char *flow : {"map -W -F", "map -W -F -A"}) {
        SCOPED_TRACE(flow);
        network_t *original = ms::read_blif(kNet);
        network_t *network = ms::read_blif(kNet);
        size_t inits = tds::journal().inits.size();
        std::string out;
        {
            stream_capture capture(stream_capture::OUT), err(stream_capture::ERR);
            for (std::string line :
                 {"read_library " + lib, std::string("fanout_alg top_down"),
                  std::string("fanout_param top_down mode 7"), std::string(flow)})
                EXPECT_EQ(com_execute(&network, line.c_str()), 0) << line << err.text();
            out = capture.text();
        }
        EXPECT_EQ(count(out, kWarning), 1) << out;
        EXPECT_EQ(tds::journal().inits.size(), inits + 1);
        std::string why;
        EXPECT_TRUE(ms::equivalent(original, network, &why)) << why;
        network_free(network);
        network_free(original);
    }
    EXPECT_GT(tds::journal().calls.size(), 0u);
    map_end();
    com_end();
    array_free(com_history_array);
    com_history_array = nullptr;
}

} // namespace
