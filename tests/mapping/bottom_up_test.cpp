// bottom_up on hand-worked sink groups (the source left alone when it is
// faster, a lone opposite sink, a single sink left over, ties between
// sources), random groups whose trees must pass the tree check, and the map
// flows with bottom_up as the only algorithm for nets of two sinks or more.
#include "capture.h"
#include "fanout_support.h"
#include "map_support.h"
#include "random_net.h"

#include "mapping/fanout/bottom_up.h"
#include "mapping/map_commands.h"
#include "network/io/io.h"
#include "shell/cmd/command.h"
#include "shell/cmd/source.h"
#include "shell/shell.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <deque>
#include <random>
#include <string>

namespace {

struct Result {
    std::string print;
    fanout_cost_t cost;
};

// bottom_up's tree, rooted and checked as the driver does, in print form.
Result run(fanout_info_t *groups) {
    array_t *tree = fanout_tree_alloc();
    fanout_cost_t cost = {MINUS_INFINITY, 1073741824.0};
    EXPECT_EQ(bottom_up_optimize(groups, tree, &cost), 1);
    fanout_tree_build_rooted(tree);
    fanout_tree_check(tree, &cost, groups);
    Result r = {fs::capture_print(tree), cost};
    fanout_tree_free(tree, 0);
    return r;
}

struct Source {
    const char *name;
    int polarity;
    double drive;
};

struct Case {
    const char *name;
    std::vector<Source> sources;
    std::vector<fs::sink_spec> x, y;
    const char *print;
    double slack, area;
};

// buf: load 1, block 1.0, drive 0.1, area 2; inv: load 2, block 0.5, drive
// 0.2, area 1; inv2: load 4, block 0.8, drive 0.05, area 3. Sources arrive
// at 0; no wire load.
TEST(BottomUp, HandTrees) {
    const std::vector<fs::sink_spec> two = {{"s1", 1, {10, 10}, 0}, {"s2", 1, {10, 10}, 1}};
    const Case cases[] = {
        // One buf copy is best (8.3), but a drives both directly at 9.
        {"direct beats one copy",
         {{"a", POLAR_X, 0.5}},
         two,
         {},
         "source(a,p(0),s(9.000,9.000))\n"
         "    sink(s1,p(0),l(1.000),r(10.000,10.000))\n"
         "    sink(s2,p(0),l(1.000),r(10.000,10.000))\n",
         9.0,
         0.0},
        // A weak source: buf 10 - 0.2 - 1 = 8.8 at its input, less 5 * 1,
        // beats 10 - 5 * 2.
        {"buffer beats direct",
         {{"a", POLAR_X, 5.0}},
         two,
         {},
         "source(a,p(0),s(3.800,3.800))\n"
         "    buffer(buf,p(0),l(1.000),r(8.800,8.800))\n"
         "        sink(s1,p(0),l(1.000),r(10.000,10.000))\n"
         "        sink(s2,p(0),l(1.000),r(10.000,10.000))\n",
         3.8,
         2.0},
        // inv: 10 - 0.2 - 0.5 - 0.5 * 2 = 8.3; inv2 gives 7.15.
        {"lone opposite sink",
         {{"a", POLAR_X, 0.5}},
         {},
         {{"s3", 1, {10, 10}, 0}},
         "source(a,p(0),s(8.300,8.300))\n"
         "    buffer(inv,p(1),l(2.000),r(9.300,9.300))\n"
         "        sink(s3,p(1),l(1.000),r(10.000,10.000))\n",
         8.3,
         1.0},
        // sx is the later sink, so its polarity goes first, and alone it
        // can only go under an inverter (19.3); then buf takes sy with
        // that inverter (10 - 0.3 - 1 = 8.7), and an inverter brings buf
        // back to a's polarity: 8.7 - 0.7 - 0.5 * 2.
        {"single sink left takes an inverter",
         {{"a", POLAR_X, 0.5}},
         {{"sx", 1, {20, 20}, 0}},
         {{"sy", 1, {10, 10}, 0}},
         "source(a,p(0),s(7.000,7.000))\n"
         "    buffer(inv,p(1),l(2.000),r(8.000,8.000))\n"
         "        buffer(buf,p(1),l(1.000),r(8.700,8.700))\n"
         "            sink(sy,p(1),l(1.000),r(10.000,10.000))\n"
         "            buffer(inv,p(0),l(2.000),r(19.300,19.300))\n"
         "                sink(sx,p(0),l(1.000),r(20.000,20.000))\n",
         7.0,
         4.0},
        // Equally late sinks: the inverted one goes first (9.3 at inv's
        // input); then a drives inv and sx directly (9.3 - 0.5 * 3) rather
        // than through buf (7.5).
        {"tied polarities: POLAR_Y first",
         {{"a", POLAR_X, 0.5}},
         {{"sx", 1, {10, 10}, 0}},
         {{"sy", 1, {10, 10}, 0}},
         "source(a,p(0),s(7.800,7.800))\n"
         "    buffer(inv,p(1),l(2.000),r(9.300,9.300))\n"
         "        sink(sy,p(1),l(1.000),r(10.000,10.000))\n"
         "    sink(sx,p(0),l(1.000),r(10.000,10.000))\n",
         7.8,
         1.0},
        {"equal sources: the first",
         {{"a", POLAR_X, 0.5}, {"b", POLAR_X, 0.5}},
         two,
         {},
         "source(a,p(0),s(9.000,9.000))\n"
         "    sink(s1,p(0),l(1.000),r(10.000,10.000))\n"
         "    sink(s2,p(0),l(1.000),r(10.000,10.000))\n",
         9.0,
         0.0},
        {"a later, faster source",
         {{"a", POLAR_X, 0.5}, {"b", POLAR_X, 0.25}},
         two,
         {},
         "source(b,p(0),s(9.500,9.500))\n"
         "    sink(s1,p(0),l(1.000),r(10.000,10.000))\n"
         "    sink(s2,p(0),l(1.000),r(10.000,10.000))\n",
         9.5,
         0.0},
        // The POLAR_Y source serves the inverted sink directly; a needs an
        // inverter for it.
        {"the source of the sinks' polarity",
         {{"a", POLAR_X, 0.5}, {"b", POLAR_Y, 0.5}},
         {},
         {{"s3", 1, {10, 10}, 0}, {"s4", 1, {10, 10}, 1}},
         "source(b,p(1),s(9.000,9.000))\n"
         "    sink(s3,p(1),l(1.000),r(10.000,10.000))\n"
         "    sink(s4,p(1),l(1.000),r(10.000,10.000))\n",
         9.0,
         0.0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        fs::World w;
        for (const Source &s : c.sources)
            w.source(s.name, s.polarity, s.drive);
        fanout_info_t groups[2] = {w.group(c.x), w.group(c.y)};
        Result r = run(groups);
        EXPECT_EQ(r.print, c.print);
        EXPECT_NEAR(r.cost.slack.rise, c.slack, 1e-9);
        EXPECT_NEAR(r.cost.slack.fall, c.slack, 1e-9);
        EXPECT_NEAR(r.cost.area, c.area, 1e-9);
        fanout_info_free(&groups[0], 1);
        fanout_info_free(&groups[1], 1);
    }
}

// Sinks of load 1 with required times 1, 2, 3, 4 (so in that order).
TEST(BottomUp, GroupsTakeAtLeastTwoOfTheLeastCriticalSinks) {
    fs::World w;
    std::vector<fs::sink_spec> four;
    static const char *names[] = {"s1", "s2", "s3", "s4"};
    for (int i = 0; i < 4; i++)
        four.push_back({names[i], 1, {double(i + 1), double(i + 1)}, 0});
    fanout_info_t g = w.group(four);
    fanout_info_t one = w.group({{"s5", 3, {1, 1}, 0}});
    const struct {
        fanout_info_t *group;
        int m, start;
    } cases[] = {
        {&g, 1, 0},   // no run of fewer than all exceeds the whole
        {&g, 2, 1},   // three sinks (3) exceed a half (2); two (2) do not
        {&g, 3, 2},   // two sinks exceed a third
        {&g, 100, 2}, // never a single sink
        {&one, 1, 0}, {&one, 5, 0},
    };
    for (const auto &c : cases)
        EXPECT_EQ(bottom_up_group_start(c.group, c.m), c.start) << c.group->n_elts << " " << c.m;
    fanout_info_free(&g, 1);
    fanout_info_free(&one, 1);
}

// Random groups of both polarities under one or two sources, weak and
// strong: every tree reaches each sink once with its polarity, and its
// evaluation gives the slack and area bottom_up reported.
TEST(BottomUp, RandomTreesPassTheCheck) {
    std::mt19937 rng(6);
    std::uniform_real_distribution<double> load(0.0, 4.0), required(0.0, 30.0), drive(0.05, 3.0);
    std::deque<std::string> names; // stable addresses
    for (int round = 0; round < 120; round++) {
        SCOPED_TRACE(round);
        fs::World w;
        int nx = (int)(rng() % 30), ny = (int)(rng() % 30);
        if (nx + ny == 0)
            nx = 1;
        bool both = rng() % 2;
        w.source("a", POLAR_X, drive(rng));
        if (both)
            w.source("b", POLAR_Y, drive(rng));
        std::vector<fs::sink_spec> sinks[2];
        for (int p = 0; p < 2; p++)
            for (int i = 0; i < (p ? ny : nx); i++) {
                names.push_back("s" + std::to_string(p) + "_" + std::to_string(i));
                // Ties in required time and load now and then.
                double r = rng() % 4 ? required(rng) : 5.0;
                sinks[p].push_back({names.back().c_str(),
                                    rng() % 4 ? load(rng) : 1.0,
                                    {r, r + (double)(rng() % 3)},
                                    (int)(rng() % 3)});
            }
        fanout_info_t groups[2] = {w.group(sinks[0]), w.group(sinks[1])};
        array_t *tree = fanout_tree_alloc();
        fanout_cost_t cost = {MINUS_INFINITY, 1073741824.0};
        ASSERT_EQ(bottom_up_optimize(groups, tree, &cost), 1);
        fanout_tree_build_rooted(tree);
        fanout_tree_check(tree, &cost, groups);
        array_t *roots = fanout_tree_get_roots(tree);
        EXPECT_EQ(array_n(roots), 1);
        array_free(roots);
        fanout_tree_free(tree, 0);
        fanout_info_free(&groups[0], 1);
        fanout_info_free(&groups[1], 1);
    }
}

// Networks with a few signals of many sinks, so that trees have depth.
network_t *hub_network(std::mt19937 &rng, int round) {
    rn::shape s;
    s.inputs = 4 + round % 4;
    s.nodes = 30 + 10 * round;
    s.outputs = 6;
    return rn::random_network(rng, s);
}

// The shell with the mapper's commands, bottom_up the only algorithm for
// two sinks or more (noalg only steps in where nothing else may).
TEST(BottomUp, MapFlowsThroughTheShellKeepTheFunction) {
    lib_set_model_reader(read_blif_model);
    lib_set_eqn_reader(read_eqn_string);
    com_history_array = array_alloc(sizeof(char *), 0);
    com_init(0);
    map_init();
    network_t *network = nullptr;
    auto run_line = [&](const std::string &line) {
        stream_capture out(stream_capture::OUT), err(stream_capture::ERR);
        int status = com_execute(&network, line.c_str());
        EXPECT_EQ(status, 0) << line << "\n" << out.take() << err.take();
    };
    const char *data = std::getenv("DATA");
    run_line(std::string("read_library ") + (data != nullptr ? data : "tests/mapping/data") +
             "/map/lib15.genlib");
    run_line("fanout_alg bottom_up");
    run_line("fanout_param noalg min_size 1000");
    std::mt19937 rng(11);
    for (int round = 0; round < 6; round++)
        for (const char *flow : {"map -W -F", "map -W -A", "map -W -m 1 -F"}) {
            SCOPED_TRACE(std::to_string(round) + " " + flow);
            network_t *source = hub_network(rng, round);
            network_free(network);
            network = network_dup(source);
            run_line(flow);
            std::string why;
            EXPECT_TRUE(ms::equivalent(source, network, &why)) << why;
            network_free(source);
        }
    network_free(network);
    map_end();
    com_end();
    array_free(com_history_array);
    com_history_array = nullptr;
}

} // namespace
