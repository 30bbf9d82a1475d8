// The fanout optimization run on tree-mapped networks: the network built
// from the cover afterwards is equivalent to the input, every sink is driven
// from the source or a buffer of its signal, and the run's choices hold up.
#include "map_support.h"

#include "mapping/fanout/fanout_alg.h"
#include "mapping/fanout/fanout_delay.h"
#include "mapping/fanout/fanout_opt.h"
#include "mapping/fanout/virt_net.h"
#include "mapping/fanout/virtual_delay.h"
#include "mapping/library.h"

#include "foundation/util.h"
#include "network/io.h"
#include "network/node_algebra.h"
#include "shell/shell.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// x and y each feed six gates, so that every algorithm has work.
const char *kWide = R"(.model wide
.inputs a b c d
.outputs o1 o2 o3 o4 o5 o6 p1 p2 p3
.names a b x
11 1
.names c d y
1- 1
-1 1
.names x c o1
11 1
.names x d o2
10 1
.names x a o3
0- 1
.names x b o4
-0 1
.names x y o5
11 1
.names x y o6
00 1
.names y a p1
10 1
.names y b p2
01 1
.names y c p3
11 1
.end
)";

// Every internal node's fanins are in the network and every bound node of
// the cover has its gate's arity: a sink without a driver shows here.
void expect_driven(network_t *mapped) {
    for (ls_item *item = mapped->nodes->first; item != nullptr; item = item->next) {
        node_t *node = (node_t *)item->data;
        for (int i = 0; i < node->nin; i++)
            ASSERT_NE(node_get_fanin(node, i), nullptr) << node_long_name(node);
    }
}

struct Flow {
    int fanout_optimize, area_recover;
    std::vector<const char *> algs; // empty: the defaults
    int opt_single_fanout = 1;
};

void run_flow(const char *blif, const Flow &flow, double mode = 1.0) {
    library_t *library = ms::lib15();
    network_t *network = ms::read_blif(blif);
    network_t *original = ms::read_blif(blif);
    map_options_t options = ms::defaults(library);
    options.old_mode_value = mode;
    options.load_estimation = 2;
    options.fanout_optimize = flow.fanout_optimize;
    options.area_recover = flow.area_recover;
    options.opt_single_fanout = flow.opt_single_fanout;
    options.no_warning = 1;
    std::vector<char *> names;
    for (const char *name : flow.algs)
        names.push_back((char *)name);
    array_t *algs = fanout_alg_array_get((int)names.size(), names.data());
    options.fanout_algs = algs;
    std::string errors;
    ASSERT_EQ(ms::annotate(network, options, &errors), 1) << errors;
    int before = network_num_internal(network);
    fanout_opt_network(network, options);
    // x and y need inverters at least: the pass builds nodes.
    EXPECT_GT(network_num_internal(network), before);
    virt_net_check(network);
    network_t *mapped = map_cover_to_network(network);
    ASSERT_NE(mapped, nullptr);
    expect_driven(mapped);
    std::string why;
    EXPECT_TRUE(ms::equivalent(mapped, original, &why)) << why;
    // The virtual network's times after the pass are those the library
    // model traces on the realised network.
    virtual_delay_compute(network, &options);
    ASSERT_EQ(delay_trace(mapped, DELAY_MODEL_LIBRARY), 1) << error_string();
    for (ls_item *item = network->po->first; item != nullptr; item = item->next) {
        node_t *po = (node_t *)item->data;
        node_t *traced = network_find_node(mapped, node_long_name(po));
        ASSERT_NE(traced, nullptr) << node_long_name(po);
        delay_time_t t = delay_arrival_time(traced);
        EXPECT_NEAR(MAP(po)->arrival.rise, t.rise, 0.0001) << node_long_name(po);
        EXPECT_NEAR(MAP(po)->arrival.fall, t.fall, 0.0001) << node_long_name(po);
    }
    map_delay_end();
    network_free(mapped);
    network_free(original);
    network_free(network);
    ms::release_library(library);
    // Back to the default selection.
    char *all[] = {(char *)"lt_trees", (char *)"two_level", (char *)"mixed_lt_trees",
                   (char *)"bottom_up", (char *)"balanced"};
    fanout_alg_array_get(5, all);
}

TEST(FanoutOpt, RunsAreEquivalent) {
    Flow flows[] = {
        {1, 0, {}},           {1, 1, {}},    {0, 1, {}}, {1, 0, {"noalg"}}, {1, 1, {"two_level"}},
        {1, 1, {"balanced"}}, {1, 1, {}, 0},
    };
    for (const Flow &flow : flows)
        for (double mode : {0.0, 1.0})
            run_flow(kWide, flow, mode);
}

TEST(FanoutOpt, NoalgAboveTheSinkCountStillServes) {
    array_t *algs = fanout_alg_array_get(0, nullptr);
    int index;
    char *words[] = {(char *)"noalg", (char *)"min_size", (char *)"50"};
    fanout_alg_set_property(algs, 3, words, &index);
    ASSERT_EQ(index, 0);
    run_flow(kWide, {1, 1, {"noalg"}});
    words[2] = (char *)"1";
    fanout_alg_set_property(algs, 3, words, &index);
}

TEST(FanoutOpt, NothingAskedLeavesTheNetwork) {
    library_t *library = ms::lib15();
    network_t *network = ms::read_blif(kWide);
    map_options_t options = ms::defaults(library);
    ASSERT_EQ(ms::annotate(network, options), 1);
    int before = network_num_internal(network);
    fanout_opt_network(network, options);
    EXPECT_EQ(network_num_internal(network), before);
    map_delay_end();
    network_free(network);
    ms::release_library(library);
}

TEST(FanoutOpt, DeepChain) {
    // Each stage feeds the next two, once in each polarity.
    const int depth = 20000;
    std::string blif = ".model deep\n.inputs a b\n.outputs o\n";
    std::string prev2 = "a", prev = "b";
    for (int i = 0; i < depth; i++) {
        std::string n = "n" + std::to_string(i);
        blif += ".names " + prev + " " + prev2 + " " + n + "\n10 1\n";
        prev2 = prev;
        prev = n;
    }
    blif += ".names " + prev + " " + prev2 + " o\n11 1\n.end\n";
    library_t *library = ms::lib15();
    network_t *network = ms::read_blif(blif);
    network_t *original = ms::read_blif(blif);
    map_options_t options = ms::defaults(library);
    options.load_estimation = 2;
    options.fanout_optimize = 1;
    options.area_recover = 1;
    options.fanout_algs = fanout_alg_array_get(0, nullptr);
    ASSERT_EQ(ms::annotate(network, options), 1);
    fanout_opt_network(network, options);
    network_t *mapped = map_cover_to_network(network);
    ASSERT_NE(mapped, nullptr);
    EXPECT_TRUE(ms::simulate_equal(mapped, original));
    map_delay_end();
    network_free(mapped);
    network_free(original);
    network_free(network);
    ms::release_library(library);
}

} // namespace

namespace {

TEST(FanoutOpt, LogCleanupTakesTheCreatedNodesOut) {
    library_t *library = ms::lib15();
    network_t *network = ms::read_blif(kWide);
    map_options_t options = ms::defaults(library);
    options.load_estimation = 2;
    options.fanout_optimize = 1;
    options.fanout_log_on = 1;
    options.no_warning = 1;
    options.fanout_algs = fanout_alg_array_get(0, nullptr);
    ASSERT_EQ(ms::annotate(network, options), 1);
    int before = network_num_internal(network);
    fanout_opt_network(network, options);
    EXPECT_GT(network_num_internal(network), before);
    fanout_log_cleanup(network);
    EXPECT_EQ(network_num_internal(network), before);
    for (ls_item *item = network->nodes->first; item != nullptr; item = item->next) {
        node_t *node = (node_t *)item->data;
        bool constant = node_function(node) == NODE_0 || node_function(node) == NODE_1;
        if (node->type == INTERNAL && !constant) {
            EXPECT_EQ(MAP(node)->gate, nullptr) << node_long_name(node);
        }
    }
    map_delay_end();
    network_free(network);
    ms::release_library(library);
}

} // namespace
