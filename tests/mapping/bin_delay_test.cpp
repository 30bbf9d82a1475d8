// The delay-driven tree mapper: node costs against the minimum over their
// buckets computed here, the cost functions' choice, wires over multiple
// fanouts, the latch fall-back, failed runs that leave nothing behind, the
// verbose bucket line, and every map -n 1 flow giving an equivalent network.
#include "map_support.h"

#include "capture.h"
#include "random_net.h"

#include "mapping/bin_delay.h"
#include "mapping/library.h"
#include "mapping/map_commands.h"
#include "network/latch.h"
#include "network/node_algebra.h"
#include "shell/shell.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <regex>
#include <string>
#include <vector>

namespace {

using ms::lib_guard;

using ms::outcome;

using ms::run;

// The mapping interface's stages up to the mapper, on a fresh subject graph.
bool prepare(network_t *network, map_options_t *options, bool premap = true) {
    error_init();
    map_delay_setup(network, options);
    if (premap)
        map_premap(network, options->library);
    if (!map_check_nand_nor(network, options->library->nand_flag))
        return false;
    map_merge_constants(network);
    return tree_map_check_library(network, options->library) == 1;
}

bool no_bin_records(network_t *network) {
    for (ls_item *item = network->nodes->first; item != nullptr; item = item->next)
        if (node_slots_of((node_t *)item->data)->bin != nullptr)
            return false;
    return true;
}

const char *kSmall = ".model s\n.inputs a b c d\n.outputs f g\n"
                     ".names a b c x\n11- 1\n--1 1\n"
                     ".names x d f\n10 1\n01 1\n"
                     ".names a d g\n00 1\n.end\n";

// A constant output, a latch and a shared signal.
const char *kSequential = ".model l\n.inputs a b clk\n.outputs f k z\n"
                          ".latch d q re clk 0\n"
                          ".names a q d\n11 1\n.names q b f\n1- 1\n-1 1\n"
                          ".names a b k\n10 1\n01 1\n.names z\n.end\n";

const std::vector<std::vector<std::string>> kFlows = {
    {"map", "-W", "-n", "1"},
    {"map", "-W", "-n", "1", "-I", "2"},
    {"map", "-W", "-n", "1", "-F", "-A", "-G"},
    {"map", "-W", "-n", "1", "-c", "1", "-l", "1"},
};

void flows_keep_function(network_t *source) {
    for (const auto &words : kFlows) {
        std::string line;
        for (const auto &w : words)
            line += w + " ";
        SCOPED_TRACE(line);
        network_t *net = network_dup(source);
        outcome o = run(com_map, &net, words);
        ASSERT_EQ(o.status, 0) << o.err;
        EXPECT_TRUE(ms::all_gate_instances(net));
        std::string why;
        EXPECT_TRUE(ms::equivalent(source, net, &why)) << why;
        EXPECT_TRUE(no_bin_records(net));
        network_free(net);
    }
}

TEST(BinDelay, EveryFlowGivesAnEquivalentNetwork) {
    // Libraries add inverter pairs unless asked not to, which leaves only
    // inputs and inverters with several fanouts. Both pattern forms.
    for (int nand : {1, 0}) {
        SCOPED_TRACE(nand);
        lib_guard g(ms::lib15(nand, 1));
        for (const char *blif : {kSmall, kSequential}) {
            network_t *source = ms::read_blif(blif);
            flows_keep_function(source);
            network_free(source);
        }
    }
    lib_guard g(ms::lib15(1, 1));
    std::mt19937 rng(7);
    for (int round = 0; round < 6; round++) {
        SCOPED_TRACE("round " + std::to_string(round));
        rn::shape s;
        s.inputs = 4 + round;
        s.nodes = 15 + 6 * round;
        // Latches come from the fixture above: a sweep may drop those of a
        // random network, which the name check counts as a difference.
        network_t *source = rn::random_network(rng, s);
        flows_keep_function(source);
        network_free(source);
    }
}

// No walk of the mapper recurses along the network's depth.
TEST(BinDelay, DeepChainMaps) {
    lib_guard g(ms::lib15(1, 1));
    const int depth = 20000;
    network_t *source = ms::read_blif(ms::deep_chain_blif(depth));
    network_t *net = network_dup(source);
    outcome o = run(com_map, &net, {"map", "-W", "-n", "1"});
    ASSERT_EQ(o.status, 0) << o.err;
    EXPECT_TRUE(ms::simulate_equal(source, net));
    network_free(net);
    network_free(source);
}

// What a gate bucket's output arrival is at load L, from the pin delay
// records and the input functions at the pins' loads.
delay_time_t direct_arrival(lib_gate_t *gate, const std::vector<delay_time_t> &at, double load) {
    delay_time_t out = {-1e30, -1e30};
    for (size_t i = 0; i < at.size(); i++) {
        delay_pin_t *pin = gate->delay_info[i];
        double r = pin->block.rise + pin->drive.rise * load;
        double f = pin->block.fall + pin->drive.fall * load;
        std::vector<double> rise_from, fall_from;
        if (pin->phase == 2 || pin->phase == 3) {
            rise_from.push_back(at[i].rise);
            fall_from.push_back(at[i].fall);
        }
        if (pin->phase == 1 || pin->phase == 3) {
            rise_from.push_back(at[i].fall);
            fall_from.push_back(at[i].rise);
        }
        for (double a : rise_from)
            out.rise = std::max(out.rise, a + r);
        for (double a : fall_from)
            out.fall = std::max(out.fall, a + f);
    }
    return out;
}

struct input_line {
    delay_time_t arrival, drive;
    delay_time_t at(double load) const {
        return {arrival.rise + drive.rise * load, arrival.fall + drive.fall * load};
    }
};

// Inputs with their own lines, every one- and two-input gate of the fixture
// library entered as a bucket at one node: the node's cost at each sampled
// load is the best bucket's cost there, under both cost functions.
TEST(BinDelay, NodeCostIsTheMinimumOverItsBuckets) {
    lib_guard g(ms::lib15());
    const std::vector<input_line> lines = {
        {{0.0, 0.5}, {1.0, 0.2}}, {{2.0, 1.0}, {0.1, 0.1}}, {{0.5, 3.0}, {0.4, 0.05}}};
    const char *gates[] = {"inv1", "inv4", "buf", "nand2", "nor2", "and2", "or2", "xor2"};
    for (int cost_function : {0, 1}) {
        SCOPED_TRACE(cost_function);
        network_t *net = network_alloc();
        std::vector<node_t *> inputs;
        for (size_t i = 0; i < lines.size(); i++) {
            node_t *pi = node_alloc();
            network_add_primary_input(net, pi);
            inputs.push_back(pi);
        }
        node_t *root = node_alloc();
        network_add_node(net, root);
        map_options_t o = ms::defaults(g.lib);
        o.cost_function = cost_function;
        bin_begin_run(net, g.lib, o);
        // Inputs carry records made here: their buckets are the lines above.
        std::vector<bin_bucket_t> input_buckets(inputs.size());
        std::vector<bin_t> records(inputs.size());
        for (size_t i = 0; i < inputs.size(); i++) {
            bin_bucket_t &b = input_buckets[i];
            b = bin_bucket_t{};
            b.type = BIN_INPUT;
            pwl_point_t r = {0.0, lines[i].arrival.rise, lines[i].drive.rise, &b};
            pwl_point_t f = {0.0, lines[i].arrival.fall, lines[i].drive.fall, &b};
            b.rise = pwl_create_linear_max(1, &r);
            b.fall = pwl_create_linear_max(1, &f);
            records[i] = bin_t{};
            records[i].cost = pwl_max(b.rise, b.fall);
            pwl_set_data(records[i].cost, &b);
            node_slots(inputs[i])->bin = &records[i];
        }
        bin_init_node(root);
        struct candidate {
            bin_bucket_t *bucket;
            lib_gate_t *gate;
            std::vector<int> pins;
        };
        std::vector<candidate> made;
        for (const char *name : gates) {
            lib_gate_t *gate = lib_get_gate(g.lib, name);
            ASSERT_NE(gate, nullptr) << name;
            int n = lib_gate_num_in(gate);
            for (int first = 0; first < 3; first++) {
                std::vector<int> pins;
                for (int k = 0; k < n; k++)
                    pins.push_back((first + k) % 3);
                std::vector<bin_pin_info_t> info(n, bin_pin_info_template());
                for (int k = 0; k < n; k++)
                    info[k].node = inputs[pins[k]];
                bin_bucket_t *bucket = bin_new_gate_bucket(gate, n, info.data());
                bin_update_node(root, bucket);
                made.push_back({bucket, gate, pins});
            }
        }
        for (double load : {0.0, 0.3, 1.0, 2.5, 4.0, 9.0, 40.0, 300.0}) {
            SCOPED_TRACE(load);
            double best = 1e30;
            for (const candidate &c : made) {
                std::vector<delay_time_t> at;
                for (size_t k = 0; k < c.pins.size(); k++)
                    at.push_back(lines[c.pins[k]].at(delay_pin_load(c.gate->delay_info[k])));
                delay_time_t a = direct_arrival(c.gate, at, load);
                double cost = cost_function == 0 ? std::max(a.rise, a.fall) : a.rise + a.fall;
                best = std::min(best, cost);
            }
            pwl_point_t *segment = pwl_find_segment(BIN(root)->cost, load);
            EXPECT_NEAR(pwl_point_eval(segment, load), best, 1e-6);
            // The arrival taken from the segment's bucket has that cost too.
            delay_time_t a = bin_arrival_pwl(BIN(root)->cost, load);
            EXPECT_NEAR(cost_function == 0 ? std::max(a.rise, a.fall) : a.rise + a.fall, best,
                        1e-6);
        }
        for (size_t i = 0; i < inputs.size(); i++) {
            pwl_free(records[i].cost);
            pwl_free(input_buckets[i].rise);
            pwl_free(input_buckets[i].fall);
            node_slots(inputs[i])->bin = nullptr;
        }
        bin_end_run(net);
        EXPECT_TRUE(no_bin_records(net));
        network_free(net);
    }
}

// Two candidates with flat arrivals (3, 1) and (2, 2.5): the sum prefers the
// first, the larger edge the second.
TEST(BinDelay, CostFunctionChoosesBetweenEdges) {
    lib_guard g(ms::lib15());
    struct row {
        int cost_function;
        int winner; // 0 the (3, 1) candidate
    };
    for (const row &r : std::vector<row>{{1, 0}, {0, 1}}) {
        SCOPED_TRACE(r.cost_function);
        network_t *net = network_alloc();
        node_t *node = node_alloc();
        network_add_node(net, node);
        map_options_t o = ms::defaults(g.lib);
        o.cost_function = r.cost_function;
        bin_begin_run(net, g.lib, o);
        bin_init_node(node);
        const delay_time_t values[] = {{3.0, 1.0}, {2.0, 2.5}};
        bin_bucket_t buckets[2];
        for (int k = 0; k < 2; k++) {
            buckets[k] = bin_bucket_t{};
            buckets[k].type = BIN_GATE;
            buckets[k].gate = lib_get_gate(g.lib, "nand2");
            pwl_point_t rise = {0.0, values[k].rise, 0.0, nullptr};
            pwl_point_t fall = {0.0, values[k].fall, 0.0, nullptr};
            buckets[k].rise = pwl_create_linear_max(1, &rise);
            buckets[k].fall = pwl_create_linear_max(1, &fall);
            pwl_set_data(buckets[k].rise, &buckets[k]);
            pwl_set_data(buckets[k].fall, &buckets[k]);
            bin_update_node(node, &buckets[k]);
        }
        EXPECT_EQ(pwl_lookup_data(BIN(node)->cost, 1.0), &buckets[r.winner]);
        delay_time_t a = bin_arrival_pwl(BIN(node)->cost, 1.0);
        EXPECT_EQ(a.rise, values[r.winner].rise);
        EXPECT_EQ(a.fall, values[r.winner].fall);
        bin_end_run(net);
        for (bin_bucket_t &b : buckets) {
            pwl_free(b.rise);
            pwl_free(b.fall);
        }
        network_free(net);
    }
}

// z = !!a: the wire over a wins when a has no other fanout and loses when a
// drives several.
TEST(BinDelay, WireOverMultipleFanoutInputLoses) {
    lib_guard g(ms::lib15(1, 0));
    struct row {
        const char *name;
        const char *blif;
        bool wire;
    };
    const std::vector<row> rows = {
        {"single", ".model w\n.inputs a\n.outputs z\n.names a y\n0 1\n.names y z\n0 1\n.end\n",
         true},
        {"shared",
         ".model w\n.inputs a b\n.outputs z g\n.names a y\n0 1\n.names y z\n0 1\n"
         ".names a b g\n11 0\n.end\n",
         false},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.name);
        network_t *net = ms::read_blif(r.blif);
        map_options_t o = ms::defaults(g.lib);
        ASSERT_TRUE(prepare(net, &o, false)) << error_string();
        ASSERT_EQ(bin_delay_tree_map(net, g.lib, o), 1) << error_string();
        node_t *z = network_find_node(net, "z");
        ASSERT_NE(z, nullptr);
        node_t *driver = map_po_get_fanin(z);
        ASSERT_NE(MAP(driver)->gate, nullptr);
        EXPECT_EQ(std::string(lib_gate_name(MAP(driver)->gate)) == "**wire**", r.wire);
        network_free(net);
    }
}

const char *kLatchGates = "GATE zero 0 O=CONST0;\nGATE one 0 O=CONST1;\n"
                          "GATE inv1 1 O=!a;\nPIN a INV 1 999 1.0 0.2 1.0 0.2\n"
                          "GATE nand2 2 O=!(a*b);\nPIN * INV 1 999 1.0 0.3 1.0 0.3\n";

std::string falling_latch() {
    return "LATCH dff_f 6 Q=D;\nPIN D NONINV 1 999 1 .2 1 .2\nSEQ Q ANY FALLING_EDGE\n"
           "CONTROL clk 1 999 .5 .2 .5 .2\nCONSTRAINT D 0.2 0.3\n";
}

const char *kRisingLatch = ".model l\n.inputs a clk\n.outputs f\n.latch d q re clk 0\n"
                           ".names a q d\n11 1\n.names q f\n0 1\n.end\n";

// A rising-edge latch in a library of falling-edge ones: the opposite latch
// and an inverter on the clock, with the warning unless -W.
TEST(BinDelay, LatchMapsToTheOppositeTypeWithAnInvertedClock) {
    lib_guard g(ms::library_text(std::string(kLatchGates) + falling_latch(), 1, 1));
    for (bool quiet : {false, true}) {
        SCOPED_TRACE(quiet);
        network_t *source = ms::read_blif(kRisingLatch);
        network_t *net = network_dup(source);
        std::vector<std::string> words = {"map", "-n", "1"};
        if (quiet)
            words.insert(words.begin() + 1, "-W");
        outcome o = run(com_map, &net, words);
        ASSERT_EQ(o.status, 0) << o.err;
        EXPECT_EQ(std::regex_search(o.err, std::regex("warning: no RISING_EDGE type latch "
                                                      "matches at [^ ]+ \\(opposite polarity "
                                                      "latch used\\)\n")),
                  !quiet)
            << o.err;
        latch_t *latch = (latch_t *)net->latch->first->data;
        EXPECT_EQ(latch->type, FALLING_EDGE);
        ASSERT_NE(latch->gate, nullptr);
        EXPECT_STREQ(lib_gate_name(latch->gate), "dff_f");
        node_t *clock = latch->control->fanin[0];
        ASSERT_NE(lib_gate_of(clock), nullptr);
        EXPECT_STREQ(lib_gate_name(lib_gate_of(clock)), "inv1");
        EXPECT_STREQ(node_name(clock->fanin[0]), "clk");
        network_free(net);
        network_free(source);
    }
}

// Two flip-flops on one clock both fall back: their shared control is
// inverted once, so both still see the same clock.
TEST(BinDelay, SharedClockIsInvertedOnce) {
    lib_guard g(ms::library_text(std::string(kLatchGates) + falling_latch(), 1, 1));
    network_t *net = ms::read_blif(".model l\n.inputs a clk\n.outputs f\n"
                                   ".latch d q re clk 0\n.latch q p re clk 0\n"
                                   ".names a p d\n11 1\n.names p f\n0 1\n.end\n");
    latch_t *first = (latch_t *)net->latch->first->data;
    latch_t *second = (latch_t *)net->latch->last->data;
    ASSERT_EQ(first->control, second->control);
    outcome o = run(com_map, &net, {"map", "-W", "-n", "1"});
    ASSERT_EQ(o.status, 0) << o.err;
    first = (latch_t *)net->latch->first->data;
    second = (latch_t *)net->latch->last->data;
    for (latch_t *latch : {first, second}) {
        node_t *clock = latch->control->fanin[0];
        ASSERT_NE(lib_gate_of(clock), nullptr);
        EXPECT_STREQ(lib_gate_name(lib_gate_of(clock)), "inv1");
        EXPECT_STREQ(node_name(clock->fanin[0]), "clk");
    }
    network_free(net);
}

// A match that fails leaves no record behind, names the node in full however
// long its name, and the next run maps as if nothing had happened.
TEST(BinDelay, FailedMatchReleasesEverything) {
    lib_guard bare(ms::library_text(kLatchGates, 1, 1));
    const std::string long_name(3000, 'n');
    network_t *net = ms::read_blif(kRisingLatch);
    map_options_t o = ms::defaults(bare.lib);
    ASSERT_TRUE(prepare(net, &o)) << error_string();
    node_t *input = latch_get_input((latch_t *)net->latch->first->data);
    // An output that feeds a latch goes by its driver's name.
    network_change_name(net, input->fanin[0], util_strsav(long_name.c_str()));
    error_init();
    EXPECT_EQ(bin_delay_tree_map(net, bare.lib, o), 0);
    EXPECT_EQ(std::string(error_string()),
              "library error: no latch matches at " + long_name + "\n");
    EXPECT_TRUE(no_bin_records(net));
    network_free(net);
    map_delay_end();

    lib_guard full(ms::lib15(1, 1));
    network_t *source = ms::read_blif(kSmall);
    network_t *good = network_dup(source);
    outcome out = run(com_map, &good, {"map", "-W", "-n", "1"});
    ASSERT_EQ(out.status, 0) << out.err;
    EXPECT_TRUE(ms::equivalent(source, good));
    network_free(good);
    network_free(source);
}

// The verbose bucket line names buckets by their sequence numbers: two runs
// on equal networks print the same text.
TEST(BinDelay, VerboseBucketLinesAreStable) {
    lib_guard g(ms::lib15(1, 1));
    std::string texts[2];
    for (std::string &text : texts) {
        network_t *net = ms::read_blif(kSmall);
        outcome o = run(com_map, &net, {"map", "-W", "-n", "1", "-v", "3"});
        ASSERT_EQ(o.status, 0) << o.err;
        // Generated node names count on across networks.
        text = std::regex_replace(o.out, std::regex("\\[[0-9]+\\]"), "[n]");
        network_free(net);
    }
    EXPECT_EQ(texts[0], texts[1]);
    EXPECT_NE(texts[0].find("trying gate nand2 at node "), std::string::npos);
    for (const char *line : {"pin 0 a(", "new rise = ", "max rise & fall = ", "old = ", "new = "})
        EXPECT_NE(texts[0].find(line), std::string::npos) << line;
    std::smatch m;
    ASSERT_TRUE(std::regex_search(texts[0], m, std::regex("\\] 0x([0-9a-f]+) 0x([0-9a-f]+)")));
    EXPECT_EQ(m[1], m[2]);
    EXPECT_LT(std::stol(m[1].str(), nullptr, 16), 100000);
}

} // namespace
