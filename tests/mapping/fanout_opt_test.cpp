// The fanout optimization run on tree-mapped networks: the network built
// from the cover afterwards is equivalent to the input, every sink is driven
// from the source or a buffer of its signal, and the run's choices hold up,
// ties included.
#include "fanout_support.h"
#include "map_support.h"

#include "mapping/fanout/fanout_alg.h"
#include "mapping/fanout/fanout_delay.h"
#include "mapping/fanout/fanout_opt.h"
#include "mapping/fanout/fanout_tree.h"
#include "mapping/fanout/fanout_util.h"
#include "mapping/fanout/virt_net.h"
#include "mapping/fanout/virtual_delay.h"
#include "mapping/gate_link.h"
#include "mapping/library.h"

#include "foundation/util.h"
#include "network/io/io.h"
#include "network/node_algebra.h"
#include "shell/shell.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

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

// The competition inside one signal, watched through what it builds: stand-in
// algorithms in two registry rows each put one buffer before the sinks of
// their source's polarity and one inverter before the others, with gates the
// test names. Twin gates of equal delay and area make equal costs; outputs
// required late make every slack non-negative, so that only area decides.
namespace {

struct stand_in {
    const char *buf, *inv;
};
stand_in stand_ins[8];

void emit_stand_in(const stand_in &gates, fanout_info_t *groups, array_t *tree) {
    n_gates_t bounds;
    fanout_delay_get_bounds(&bounds);
    int source = bounds.source_start, p = fanout_delay_get_source_polarity(source);
    library_t *library = lib_get_library();
    fanout_info_t *own = &groups[p], *other = &groups[1 - p];
    fanout_tree_add_buffer(tree, source, (own->n_elts > 0) + (other->n_elts > 0));
    if (own->n_elts > 0) {
        fanout_tree_add_buffer(
            tree, fanout_delay_get_buffer_index(lib_get_gate(library, gates.buf)), own->n_elts);
        fanout_util_add_sinks(tree, own, 0, own->n_elts);
    }
    if (other->n_elts > 0) {
        fanout_tree_add_buffer(
            tree, fanout_delay_get_buffer_index(lib_get_gate(library, gates.inv)), other->n_elts);
        fanout_util_add_sinks(tree, other, 0, other->n_elts);
    }
}

template <int Row>
int stand_in_optimize(fanout_info_t *groups, array_t *tree, fanout_cost_t *cost) {
    emit_stand_in(stand_ins[Row], groups, tree);
    // The cost the driver checks: the same records, rooted and evaluated.
    array_t *scratch = fanout_tree_alloc();
    emit_stand_in(stand_ins[Row], groups, scratch);
    fanout_tree_build_rooted(scratch);
    *cost = fanout_tree_evaluate(scratch);
    fanout_tree_free(scratch, 0);
    return 1;
}

template <int Row> void stand_in_init(network_t *, fanout_alg_t *alg) {
    alg->optimize = stand_in_optimize<Row>;
}

// buf and bufb, inv and invb are twins; bufc is a buf of half the area.
std::string stand_in_library(double nand_area, double inv_area) {
    std::string inv = std::to_string(inv_area), nand = std::to_string(nand_area);
    return "GATE buf 1 O=a;\nPIN a NONINV 1 999 1.0 0.1 1.0 0.1\n"
           "GATE bufb 1 O=a;\nPIN a NONINV 1 999 1.0 0.1 1.0 0.1\n"
           "GATE bufc 0.5 O=a;\nPIN a NONINV 1 999 1.0 0.1 1.0 0.1\n"
           "GATE inv " +
           inv + " O=!a;\nPIN a INV 1 999 0.5 0.2 0.5 0.2\nGATE invb " + inv +
           " O=!a;\nPIN a INV 1 999 0.5 0.2 0.5 0.2\nGATE nand2 " + nand +
           " O=!(a*b);\nPIN * INV 1 999 1.0 0.3 1.0 0.3\n"
           "GATE zero 0 O=CONST0;\nGATE one 0 O=CONST1;\n";
}

fanout_alg_t *row(const char *name) {
    array_t *algs = fanout_alg_array_get(0, nullptr);
    for (int i = 0; i < array_n(algs); i++)
        if (std::strcmp(((fanout_alg_t *)algs->data)[i].name, name) == 0)
            return (fanout_alg_t *)algs->data + i;
    return nullptr;
}

// lt_trees and mixed_lt_trees stand in, alone with noalg, which is kept out
// by its min_size; no peephole pass reworks their trees.
struct stand_ins_on {
    fanout_alg_t saved[2];
    stand_ins_on(stand_in first, stand_in second) {
        saved[0] = *row("lt_trees");
        saved[1] = *row("mixed_lt_trees");
        stand_ins[1] = first;
        stand_ins[4] = second;
        row("lt_trees")->init = stand_in_init<1>;
        row("mixed_lt_trees")->init = stand_in_init<4>;
        char *names[] = {(char *)"lt_trees", (char *)"mixed_lt_trees"};
        fanout_alg_array_get(2, names);
        fs::set_property("noalg", "min_size", "50");
        fs::set_property("lt_trees", "peephole", "0");
        fs::set_property("mixed_lt_trees", "peephole", "0");
    }
    ~stand_ins_on() {
        *row("lt_trees") = saved[0];
        *row("mixed_lt_trees") = saved[1];
        fs::set_property("lt_trees", "peephole", "1");
        fs::set_property("mixed_lt_trees", "peephole", "1");
        fs::set_property("noalg", "min_size", "1");
        char *all[] = {(char *)"lt_trees", (char *)"two_level", (char *)"mixed_lt_trees",
                       (char *)"bottom_up", (char *)"balanced"};
        fanout_alg_array_get(5, all);
    }
};

node_t *input(network_t *net, const char *name, double arrival) {
    node_t *node = node_alloc();
    node->name = util_strsav(name);
    network_add_primary_input(net, node);
    delay_set_parameter(node, DELAY_ARRIVAL_RISE, arrival);
    delay_set_parameter(node, DELAY_ARRIVAL_FALL, arrival);
    delay_set_parameter(node, DELAY_DRIVE_RISE, 0.5);
    delay_set_parameter(node, DELAY_DRIVE_FALL, 0.5);
    return node;
}

void outputs(network_t *net, node_t *driver, std::vector<const char *> names) {
    for (const char *name : names) {
        node_t *po = network_add_primary_output(net, driver);
        network_change_name(net, po, util_strsav(name));
        delay_set_parameter(po, DELAY_REQUIRED_RISE, 100.0);
        delay_set_parameter(po, DELAY_REQUIRED_FALL, 100.0);
        delay_set_parameter(po, DELAY_OUTPUT_LOAD, 1.0);
    }
}

// What a node drives through its links: outputs by name, new gates by gate
// name with what they drive.
std::string drives(node_t *node) {
    std::vector<std::string> parts;
    gate_link_t link;
    if (gate_link_first(node, &link)) {
        do
            parts.push_back(link.node->type == PRIMARY_OUTPUT
                                ? std::string(node_long_name(link.node))
                                : std::string(lib_gate_name(MAP(link.node)->gate)) + "(" +
                                      drives(link.node) + ")");
        while (gate_link_next(node, &link));
    }
    std::sort(parts.begin(), parts.end());
    std::string text;
    for (const std::string &part : parts)
        text += (text.empty() ? "" : ",") + part;
    return text;
}

struct pair_case {
    const char *name;
    stand_in first, second;
    double nand_area, inv_area;
    int twin;            // 0 none, 1 an input, 2 a nand2 gate
    double twin_arrival; // of the input twin
    bool y_sinks;        // the twin feeds outputs q1, q2
    const char *a_drives, *twin_drives;
    bool one_sink = false; // a feeds o1 only
    int opt_single_fanout = 1;
};

// A nand2 of two new inputs, bound once the records exist.
node_t *nand_of_inputs(network_t *net, const char *name, const char *x, const char *y) {
    node_t *lx = node_literal(input(net, x, 0.0), 0), *ly = node_literal(input(net, y, 0.0), 0);
    node_t *node = node_or(lx, ly);
    node_free(lx);
    node_free(ly);
    node->name = util_strsav(name);
    network_add_node(net, node);
    return node;
}

void bind_nand(node_t *node, library_t *library) {
    MAP(node)->gate = lib_get_gate(library, "nand2");
    MAP(node)->ninputs = 2;
    MAP(node)->save_binding = ALLOC(node_t *, 2);
    for (int i = 0; i < 2; i++)
        MAP(node)->save_binding[i] = node_get_fanin(node, i);
}

std::string run_pair(const pair_case &c) {
    stand_ins_on on(c.first, c.second);
    fs::World w(stand_in_library(c.nand_area, c.inv_area).c_str());
    network_t *net = w.net;
    node_t *a = nand_of_inputs(net, "a", "c", "d"), *twin = nullptr;
    outputs(net, a,
            c.one_sink ? std::vector<const char *>{"o1"} : std::vector<const char *>{"o1", "o2"});
    if (c.twin == 1)
        twin = input(net, "b", c.twin_arrival);
    else if (c.twin == 2)
        twin = nand_of_inputs(net, "b", "e", "f");
    if (twin != nullptr && c.y_sinks)
        outputs(net, twin, {"q1", "q2"});
    map_alloc_network(net);
    bind_nand(a, w.library);
    if (c.twin == 2)
        bind_nand(twin, w.library);
    MAP(a)->fanout_twin = twin;
    map_options_t options = w.options;
    options.fanout_algs = fanout_alg_array_get(0, nullptr);
    options.opt_single_fanout = c.opt_single_fanout;
    fanout_log_init(&options);
    fanout_alg_init_all(net);
    virt_net_build(net, &options);
    virtual_delay_compute(net, &options);
    virtual_delay_set_required_from_arrival(net);
    int optimized = c.one_sink && c.opt_single_fanout == 0 ? 0 : 1;
    EXPECT_EQ(fanout_opt_optimize_sources(a), optimized) << c.name;
    virt_net_check(net);
    std::string text = "a:" + drives(a);
    if (twin != nullptr)
        text += " b:" + drives(twin);
    return text;
}

TEST(FanoutOpt, OneSignalsCompetition) {
    const stand_in plain = {"buf", "inv"}, twin = {"bufb", "invb"}, cheap = {"bufc", "invb"};
    const pair_case cases[] = {
        // Between algorithms the earlier row keeps a tie, whatever its gates.
        {"algorithms tie", plain, twin, 1, 1, 0, 0, false, "buf(o1,o2)", ""},
        {"algorithms tie, rows swapped", twin, plain, 1, 1, 0, 0, false, "bufb(o1,o2)", ""},
        {"later algorithm cheaper", plain, cheap, 1, 1, 0, 0, false, "bufc(o1,o2)", ""},
        // a through a buffer against its twin through an inverter, both of
        // area 1: the twin's candidate comes later and wins the tie...
        {"sources tie", plain, plain, 1, 1, 1, 0.0, false, "", "inv(o1,o2)"},
        // ...unless it misses its requirement.
        {"twin late", plain, plain, 1, 1, 1, 1000.0, false, "buf(o1,o2)", ""},
        // Both polarities, source gates of area 0: candidates 0 and 1 cost 2,
        // each source on its own polarity 2, each on the other's 2: the last
        // of the tied candidates wins.
        {"four candidates tie", plain, plain, 0, 1, 2, 0.0, true, "inv(q1,q2)", "inv(o1,o2)"},
        // The source gates' areas count against the split candidates only.
        {"split candidates dearer", plain, plain, 0.25, 1, 2, 0.0, true, "",
         "buf(q1,q2),inv(o1,o2)"},
        // Buffers cheaper than inverters: each source serving its own
        // polarity is strictly best and the crossed one does not displace it.
        {"own polarities cheaper", plain, plain, 0, 1.5, 2, 0.0, true, "buf(o1,o2)", "buf(q1,q2)"},
    };
    for (const pair_case &c : cases) {
        std::string expected = std::string("a:") + c.a_drives;
        if (c.twin != 0)
            expected += std::string(" b:") + c.twin_drives;
        EXPECT_EQ(run_pair(c), expected) << c.name;
    }
}

} // namespace
