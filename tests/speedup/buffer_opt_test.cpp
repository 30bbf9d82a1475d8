// The buffer_opt passes through the command: the loop and its options on
// generated mapped networks with high-fanout nets (function kept, still
// mapped, the last trace line what a fresh trace gives), the node-list mode,
// the max_load report against a load check of its own, area recovery
// against the worst slack, buffering one node and recursive buffering.
#include "buf_support.h"
#include "capture.h"
#include "command_line.h"
#include "map_nets.h"
#include "net_builder.h"

#include "foundation/util.h"
#include "mapping/library.h"
#include "mapping/map.h"
#include "network/node_algebra.h"
#include "shell/shell.h"
#include "speedup/speedup.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

using buf_test::buffer_library;
using buf_test::equivalent_and_mapped;
using buf_test::hub_network;
using buf_test::problem;
using buf_test::traced_figure;

struct library_scope {
    library_t *library;
    explicit library_scope(library_t *l) : library(l) {}
    ~library_scope() { ms::release_library(library); }
};

// The buffering package's daemons and hooks for one test.
struct package_scope {
    package_scope() {
        map_register_daemons();
        buf_init_package();
    }
    ~package_scope() { buf_end_package(); }
};

struct ran {
    int status;
    std::string out, err;
};

// The command as typed: "buffer_opt" and the words.
ran buffer_opt(network_t **network, const std::string &words) {
    stream_capture out(stream_capture::OUT), err(stream_capture::ERR);
    int status = nb::run_command_line(network, "buffer_opt " + words, com_buffer_opt);
    return {status, out.text(), err.text()};
}

std::vector<std::string> lines_of(const std::string &text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

int count(const std::string &text, const std::string &needle) {
    int n = 0;
    for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1))
        n++;
    return n;
}

// The value after "->" of the last trace line, or NAN without one.
double last_traced(const std::string &out) {
    double value = NAN;
    for (const std::string &line : lines_of(out)) {
        if (line.rfind("\tSlack ", 0) != 0 && line.rfind("\tDelay ", 0) != 0)
            continue;
        double before, after;
        char kind[8];
        if (std::sscanf(line.c_str(), "\t%7s %lf -> %lf", kind, &before, &after) == 3)
            value = after;
    }
    return value;
}

std::vector<node_t *> node_list(network_t *network) {
    std::vector<node_t *> nodes;
    for (ls_item *item = network->nodes->first; item != nullptr; item = item->next)
        nodes.push_back((node_t *)item->data);
    return nodes;
}

// Nodes of the network that are not in the list: each must be a buffer or an
// inverter of the library.
testing::AssertionResult new_nodes_are_buffers(network_t *network,
                                               const std::vector<node_t *> &before) {
    std::set<node_t *> old(before.begin(), before.end());
    for (node_t *node : node_list(network)) {
        if (old.count(node) != 0)
            continue;
        node_function_t f = node_function(node);
        if (f != NODE_BUF && f != NODE_INV)
            return testing::AssertionFailure()
                   << node_name(node) << " is new and neither buffer nor inverter";
    }
    return testing::AssertionSuccess();
}

// ---- The loop through the command ----

// On mapped networks with high-fanout nets, with and without required
// times: the function is kept, the network stays mapped, what buffering
// adds are buffers and inverters, and the last trace line reports what a
// fresh trace gives.
TEST(BufferOpt, LoopKeepsTheFunctionAndReportsTheFreshTrace) {
    package_scope package;
    library_scope lib(buffer_library());
    struct row {
        const char *words;
        bool no_new_nodes; // repowering only
        bool one_pass;
        bool improves; // the hubs are critical and heavily loaded
    } rows[] = {
        {"-T", false, false, true},       {"-T -c", false, true, true},
        {"-T -f 1", true, false, false},  {"-T -f 2", false, false, true},
        {"-T -f 4", false, false, false}, {"-T -f 7 -d", false, false, true},
        {"-T -l 6", false, false, false}, {"-T -l 1 -f 3", false, false, true},
    };
    for (bool required : {true, false}) {
        for (unsigned seed : {1u, 2u}) {
            for (const row &r : rows) {
                SCOPED_TRACE(std::string(r.words) + (required ? " slack" : " delay") + " seed " +
                             std::to_string(seed));
                network_t *net = hub_network(60, 3, 25, seed, required);
                ASSERT_NE(net, nullptr);
                network_t *original = network_dup(net);
                std::vector<node_t *> before = node_list(net);
                double start = traced_figure(net, required);
                ran result = buffer_opt(&net, r.words);
                ASSERT_EQ(result.status, 0) << result.out << result.err;
                EXPECT_EQ(result.out.find("WARNING"), std::string::npos) << result.out;
                EXPECT_TRUE(equivalent_and_mapped(original, net));
                EXPECT_TRUE(new_nodes_are_buffers(net, before));
                if (r.no_new_nodes) {
                    EXPECT_EQ(node_list(net).size(), before.size());
                }
                int passes = count(result.out, "LOOP NUMBER");
                if (r.one_pass)
                    EXPECT_EQ(passes, 1);
                else
                    EXPECT_GE(passes, 1);
                double reported = last_traced(result.out);
                double fresh = traced_figure(net, required);
                if (!std::isnan(reported))
                    EXPECT_NEAR(reported, fresh, 0.005 + 1e-9) << result.out;
                else
                    EXPECT_NEAR(fresh, start, 1e-9);
                if (r.improves) {
                    EXPECT_TRUE(required ? fresh > start : fresh < start)
                        << start << " -> " << fresh;
                }
                network_free(original);
                network_free(net);
            }
        }
    }
}

// Every output meeting its required time: no node is critical, one pass
// runs and nothing changes.
TEST(BufferOpt, NothingCriticalMeansOnePassAndNoChange) {
    package_scope package;
    library_scope lib(buffer_library());
    bn_buf::fanout_net f = bn_buf::build({"nand2", 30, 10, 3, 200.0, 220.0});
    network_t *net = f.network;
    size_t nodes = node_list(net).size();
    ran result = buffer_opt(&net, "-T");
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out, "\nLOOP NUMBER 1\n---------------\n");
    EXPECT_EQ(node_list(net).size(), nodes);
    network_free(net);
}

// Listed nodes are buffered unconstrained, outputs skipped; a listed node
// that feeds one buffered before it costs one more trace. The listed nodes
// need not be critical: s, whose critical pin reads an input that no
// critical path uses, is buffered through that pin.
TEST(BufferOpt, NodeListBuffersTheNamedNodesOnly) {
    package_scope package;
    library_scope lib(buffer_library());
    network_t *net = network_alloc();
    delay_set_default_parameter(net, DELAY_WIRE_LOAD_SLOPE, 0.1);
    node_t *a = nb::input(net, "a"), *b = nb::input(net, "b");
    node_t *s = bn_buf::gate_node(net, "nand2", {a, b});
    node_t *t = bn_buf::gate_node(net, "inv1", {s});
    network_change_name(net, s, util_strsav("s"));
    network_change_name(net, t, util_strsav("t"));
    for (int k = 0; k < 24; k++) {
        node_t *driver = k % 2 ? s : t;
        node_t *sink = bn_buf::gate_node(net, "nand2", {driver, k % 3 ? a : b});
        node_t *po = nb::output(net, sink, ("o" + std::to_string(k)).c_str());
        delay_set_parameter(po, DELAY_OUTPUT_LOAD, 2.0);
    }
    network_t *original = network_dup(net);
    ran result = buffer_opt(&net, "-D t s o0");
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_NE(result.out.find("Buffering INTERNAL node t\n"), std::string::npos) << result.out;
    EXPECT_NE(result.out.find("Buffering INTERNAL node s\n"), std::string::npos) << result.out;
    EXPECT_NE(result.out.find("UNCONSTRAINED-diff = 10000.00:10000.00"), std::string::npos);
    EXPECT_EQ(result.out.find("node o0"), std::string::npos);
    EXPECT_NE(result.out.find("INFO: 1 delay traces were required\n"), std::string::npos)
        << result.out;
    EXPECT_TRUE(equivalent_and_mapped(original, net));
    EXPECT_LT(node_num_fanout(s), 13);
    EXPECT_LT(node_num_fanout(t), 12);
    network_free(original);
    network_free(net);
}

// A node whose one sink is an inverter driving one heavy sink: repowering
// it sees that inverter once, as its sink, and leaves it as it is.
TEST(BufferOpt, SingleSinkThroughAnInverter) {
    package_scope package;
    library_scope lib(
        buffer_library("GATE nand2x 3 O=!(a*b);\nPIN * INV 2 999 0.7 0.12 0.7 0.12\n"));
    network_t *net = network_alloc();
    delay_set_default_parameter(net, DELAY_WIRE_LOAD_SLOPE, 0.1);
    node_t *a = nb::input(net, "a"), *b = nb::input(net, "b");
    node_t *s = bn_buf::gate_node(net, "nand2", {a, b});
    node_t *inv = bn_buf::gate_node(net, "inv4", {s});
    node_t *po = nb::output(net, inv, "o");
    delay_set_parameter(po, DELAY_OUTPUT_LOAD, 40.0);
    delay_set_parameter(po, DELAY_REQUIRED_RISE, 1.0);
    delay_set_parameter(po, DELAY_REQUIRED_FALL, 1.0);
    network_t *original = network_dup(net);
    ran result = buffer_opt(&net, "-T -l 1 -f 1");
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out.find("FAILED CHECK"), std::string::npos) << result.out;
    EXPECT_STREQ(lib_gate_name(lib_gate_of(inv)), "inv4");
    EXPECT_STREQ(lib_gate_name(lib_gate_of(s)), "nand2x");
    EXPECT_TRUE(equivalent_and_mapped(original, net));
    network_free(original);
    network_free(net);
}

TEST(BufferOpt, OptionErrorsAndEmptyNetworks) {
    package_scope package;
    library_scope lib(buffer_library());
    bn_buf::fanout_net f = bn_buf::build({});
    network_t *net = f.network;
    for (const char *words : {"-f 0", "-f 8", "-x"}) {
        SCOPED_TRACE(words);
        ran result = buffer_opt(&net, words);
        EXPECT_EQ(result.status, 1);
        std::vector<std::string> lines = lines_of(result.out);
        ASSERT_EQ(lines.size(), 10u) << result.out;
        EXPECT_EQ(lines[0], std::string(words).rfind("-f", 0) == 0
                                ? "ERROR: Valid range of -f option is 1 to 7"
                                : "buffering: Unknown option");
        EXPECT_EQ(lines[1], "Usage: buffer_opt [-l #] [-cdTDL] [-f #] [-v #] [node_list]");
    }
    network_t *empty = network_alloc();
    EXPECT_EQ(buffer_opt(&empty, "").status, 0);
    network_free(empty);
    network_free(net);
}

// ---- The max_load report ----

// The nodes whose load exceeds a pin limit of their gate, by a check of the
// test's own: the loads of the sinks' pins and outputs plus the wire load.
std::vector<std::string> overloaded(network_t *network) {
    std::vector<std::string> names;
    array_t *order = network_dfs_from_input(network);
    for (int i = 0; i < array_n(order); i++) {
        node_t *node = array_fetch(node_t *, order, i);
        lib_gate_t *gate = lib_gate_of(node);
        if (node->type != INTERNAL || gate == nullptr)
            continue;
        double load = compute_wire_load(network, node_num_fanout(node));
        lsGenerator gen;
        node_t *fanout;
        int pin;
        foreach_fanout_pin(node, gen, fanout, pin) {
            load += fanout->type == PRIMARY_OUTPUT
                        ? delay_get_parameter(fanout, DELAY_OUTPUT_LOAD)
                        : delay_pin_load(get_pin_delay(fanout, pin, DELAY_MODEL_MAPPED));
        }
        double limit = BUF_NO_REQUIREMENT;
        for (int p = 0; p < lib_gate_num_in(gate); p++)
            limit = std::min(limit, delay_pin_max_load(get_pin_delay(node, p, DELAY_MODEL_MAPPED)));
        if (load > limit + 1e-9)
            names.push_back(node_name(node));
    }
    array_free(order);
    return names;
}

std::vector<std::string> reported(const std::string &out) {
    std::vector<std::string> names;
    for (const std::string &line : lines_of(out))
        if (line.rfind("Node ", 0) == 0)
            names.push_back(line.substr(5));
    return names;
}

TEST(BufferMaxLoad, ReportsExactlyTheOverloadedNodesAndChangesNothing) {
    package_scope package;
    std::string text = "GATE zero 0 O=CONST0;\nGATE one 0 O=CONST1;\n"
                       "GATE inv1 1 O=!a;\nPIN a INV 1 4.5 1.0 0.2 1.0 0.2\n"
                       "GATE inv4 2 O=!a;\nPIN a INV 4 999 1.2 0.05 1.2 0.05\n"
                       "GATE buf 2 O=a;\nPIN a NONINV 1 6 1.5 0.2 1.5 0.2\n"
                       "GATE nand2 2 O=!(a*b);\nPIN * INV 1 3.5 1.0 0.3 1.0 0.3\n"
                       "GATE nor2 2 O=!(a+b);\nPIN * INV 1 999 1.4 0.5 1.4 0.5\n"
                       "GATE aoi21 3 O=!(a*b+c);\nPIN * INV 1 5 1.6 0.4 1.6 0.4\n";
    library_scope lib(ms::library_text(text));
    for (unsigned seed : {1u, 2u, 3u}) {
        SCOPED_TRACE(seed);
        network_t *net = hub_network(40, 2, 6, seed, true);
        ASSERT_NE(net, nullptr);
        ASSERT_TRUE(delay_trace(net, DELAY_MODEL_MAPPED));
        std::vector<std::string> expected = overloaded(net);
        EXPECT_FALSE(expected.empty());
        network_t *original = network_dup(net);
        size_t nodes = node_list(net).size();
        ran result = buffer_opt(&net, "-L");
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(lines_of(result.out).at(0), "Ensuring that max_load constraints are met");
        EXPECT_EQ(reported(result.out), expected);
        EXPECT_EQ(node_list(net).size(), nodes);
        EXPECT_TRUE(equivalent_and_mapped(original, net));
        network_free(original);
        network_free(net);
    }
    // Within every limit: nothing is printed.
    bn_buf::fanout_net f = bn_buf::build({"nor2", 2, 0, 1});
    ran quiet = buffer_opt(&f.network, "-L");
    EXPECT_EQ(quiet.out, "");
    EXPECT_FALSE(buf_load_violated(nullptr));
    network_free(f.network);
}

// ---- Area recovery ----

TEST(BufferArea, VersionBetter) {
    struct row {
        double c, c_area, b, b_area, T;
        int better;
    } rows[] = {
        {-1.0, 5.0, -10000.0, 10000.0, 0.0, 1}, // anything beats the start while below T
        {-2.0, 1.0, -1.0, 9.0, 0.0, 0},         // below T only better slack counts
        {-0.5, 9.0, -1.0, 1.0, 0.0, 1},
        {1.0, 2.0, 2.0, 3.0, 0.0, 1},   // both meet T: the smaller area
        {3.0, 3.0, 2.0, 3.0, 0.0, 0},   // equal areas: the first stays
        {-1e-7, 1.0, 2.0, 3.0, 0.0, 1}, // within 1e-6 of T counts as T
        {-1e-5, 1.0, 2.0, 3.0, 0.0, 0},
        {0.5 + 5e-7, 9.0, 0.5, 9.0, 1.0, 0}, // a difference below 1e-6 is none
    };
    for (const row &r : rows) {
        buf_candidate_t c = {{r.c, r.c + 1.0}, r.c_area}, b = {{r.b + 1.0, r.b}, r.b_area};
        EXPECT_EQ(buf_version_better(&c, &b, r.T), r.better)
            << r.c << "/" << r.c_area << " against " << r.b << "/" << r.b_area;
    }
}

// Gates mapped for delay shrink where the slack allows it: the worst slack
// of a fresh trace never drops below the threshold, the function stays, and
// the area goes down.
TEST(BufferArea, RecoveryKeepsTheWorstSlack) {
    package_scope package;
    library_scope lib(buffer_library("GATE nand2x 3 O=!(a*b);\nPIN * INV 2 999 0.7 0.12 0.7 0.12\n"
                                     "GATE nor2x 3 O=!(a+b);\nPIN * INV 2 999 1.0 0.2 1.0 0.2\n"
                                     "GATE inv2 1.5 O=!a;\nPIN a INV 2 999 1.1 0.1 1.1 0.1\n"));
    int shrunk = 0;
    for (bool required : {true, false}) {
        for (unsigned seed : {1u, 2u, 3u}) {
            SCOPED_TRACE(seed);
            network_t *net = mn::generate(80, seed);
            error_init();
            network_t *mapped = map_with_defaults(net, lib.library, 1.0, 1, 1);
            network_free(net);
            ASSERT_NE(mapped, nullptr) << error_string();
            if (required)
                for (ls_item *item = mapped->po->first; item != nullptr; item = item->next) {
                    delay_set_parameter((node_t *)item->data, DELAY_REQUIRED_RISE, 40.0);
                    delay_set_parameter((node_t *)item->data, DELAY_REQUIRED_FALL, 40.0);
                }
            buf_param_t bp;
            buf_parse_options(&bp, 0, nullptr);
            buf_init_lib_table(mapped, 0, &bp);
            st_table *po, *pi;
            buf_set_default_io(mapped, &bp, &po, &pi);
            double threshold = traced_figure(mapped, true), area = speed_network_area(mapped);
            network_t *original = network_dup(mapped);
            int changed = buf_recover_area(mapped, &bp);
            double after = traced_figure(mapped, true);
            EXPECT_GE(after, threshold - 1e-6);
            EXPECT_TRUE(equivalent_and_mapped(original, mapped));
            EXPECT_EQ(changed != 0, speed_network_area(mapped) < area);
            shrunk += changed;
            buf_reset_default_io(po, pi);
            buf_free_lib_table(&bp);
            network_free(original);
            network_free(mapped);
        }
    }
    EXPECT_GT(shrunk, 0);
}

// ---- Buffering one node ----

struct fanout_case {
    const char *name;
    void (*build)(network_t *, node_t *); // the node's fanouts
    int num_pos, num_neg;
    bool inverter, warned;
};

void add_outputs(network_t *net, node_t *driver, int n) {
    for (int k = 0; k < n; k++)
        nb::output(net, bn_buf::gate_node(net, "nand2", {driver, network_get_pi(net, 1)}));
}

TEST(BufferNode, FanoutData) {
    package_scope package;
    library_scope lib(buffer_library());
    fanout_case cases[] = {
        {"an inverter with three fanouts",
         [](network_t *net, node_t *s) {
             add_outputs(net, bn_buf::gate_node(net, "inv1", {s}), 3);
         },
         0, 3, true, false},
        {"two inverters",
         [](network_t *net, node_t *s) {
             add_outputs(net, bn_buf::gate_node(net, "inv1", {s}), 2);
             add_outputs(net, bn_buf::gate_node(net, "inv1", {s}), 1);
             add_outputs(net, s, 2);
         },
         4, 0, false, false},
        {"an inverter without fanouts",
         [](network_t *net, node_t *s) {
             bn_buf::gate_node(net, "inv1", {s});
             add_outputs(net, s, 2);
         },
         3, 0, false, true},
        {"a sink reading it twice",
         [](network_t *net, node_t *s) {
             nb::output(net, bn_buf::gate_node(net, "nand2", {s, s}));
             add_outputs(net, bn_buf::gate_node(net, "inv1", {s}), 2);
         },
         2, 2, true, false},
    };
    for (const fanout_case &c : cases) {
        SCOPED_TRACE(c.name);
        network_t *net = network_alloc();
        node_t *a = nb::input(net, "a");
        nb::input(net, "b");
        node_t *s = bn_buf::gate_node(net, "inv1", {a});
        c.build(net, s);
        stream_capture err(stream_capture::ERR);
        buf_fanout_data_t *set = buf_get_fanout_data(s);
        EXPECT_EQ(err.text().empty(), !c.warned) << err.text();
        EXPECT_EQ(set->num_pos, c.num_pos);
        EXPECT_EQ(set->num_neg, c.num_neg);
        EXPECT_EQ(set->inv_node != nullptr, c.inverter);
        EXPECT_EQ(set->root, s);
        for (int i = 0; i < set->num_pos + set->num_neg; i++) {
            const buf_fanout_t &sink = set->fanouts[i];
            node_t *driver = sink.phase == 1 ? set->inv_node : s;
            ASSERT_NE(driver, nullptr);
            EXPECT_EQ(sink.fanout->fanin[sink.pin], driver);
        }
        FREE(set->fanouts);
        FREE(set);
        network_free(net);
    }
}

TEST(BufferNode, AimAndInputLoadLimit) {
    package_scope package;
    library_scope lib(buffer_library());
    problem p({"nand2", 12, 4, 5, 1.0, 6.0});
    double limit;
    // Unconstrained buffering aims at all it can.
    delay_time_t aim = sp_buffer_aim(p.net.source, &p.bp, 0, &limit);
    EXPECT_EQ(aim.rise, 10000.0);
    EXPECT_EQ(aim.fall, 10000.0);
    // A primary input without a limit may present 10000.0; with one, that.
    node_t *a = network_get_pi(p.net.network, 0);
    buf_set_crit_threshold(p.net.network, &p.bp);
    delay_time_t slack = delay_slack_time(a);
    aim = sp_buffer_aim(a, &p.bp, 1, &limit);
    EXPECT_EQ(limit, 10000.0);
    EXPECT_DOUBLE_EQ(aim.rise, -slack.rise);
    delay_set_parameter(a, DELAY_MAX_INPUT_LOAD, 2.5);
    sp_buffer_aim(a, &p.bp, 1, &limit);
    EXPECT_EQ(limit, 2.5);
    // Constrained, the critical source aims at the slack it lacks at its
    // critical fanin, and may load that fanin as far as its other sinks allow.
    ASSERT_TRUE(buf_node_is_critical(p.net.source, &p.bp));
    aim = sp_buffer_aim(p.net.source, &p.bp, 1, &limit);
    int cfi = buf_node_record(p.net.source)->cfi;
    delay_time_t wire;
    ASSERT_TRUE(delay_wire_required_time(p.net.source, cfi, DELAY_MODEL_MAPPED, &wire));
    delay_time_t s = delay_pair_sub(wire, delay_arrival_time(p.net.source->fanin[cfi]));
    EXPECT_NEAR(aim.rise, -s.rise, 1e-9);
    EXPECT_NEAR(aim.fall, -s.fall, 1e-9);
    EXPECT_GT(limit, buf_input_load(p.net.source, p.bp.model));
    // Nothing critical at the fanins: no target.
    p.bp.crit_slack = -10000.0;
    aim = sp_buffer_aim(p.net.source, &p.bp, 1, &limit);
    EXPECT_EQ(aim.rise, 0.0);
    EXPECT_EQ(aim.fall, 0.0);
}

// A node with fewer sinks than the limit is left alone.
TEST(BufferNode, FanoutLimit) {
    package_scope package;
    library_scope lib(buffer_library());
    for (int limit : {2, 5}) {
        problem p({"nand2", limit - 1, 0, 2, 0.0, 1.0});
        p.bp.fanout_limit = limit;
        buf_set_crit_threshold(p.net.network, &p.bp);
        size_t nodes = node_list(p.net.network).size();
        EXPECT_EQ(sp_buffer_node(p.net.network, p.net.source, &p.bp, 1), 0);
        EXPECT_EQ(node_list(p.net.network).size(), nodes);
    }
}

void mark(node_t *node, int state) {
    buf_node_record(node)->state = state;
}

// The buffered node and what hangs below it in state 1 or 2 are done; a
// node already done stops the walk, an original sink (state 0) is not
// entered.
TEST(BufferLoop, MarkDone) {
    package_scope package;
    network_t *net = network_alloc();
    node_t *a = nb::input(net, "a");
    node_t *n = nb::gate(net, "n", {a}, {"1"});
    node_t *b = nb::gate(net, "b", {n}, {"1"}), *c = nb::gate(net, "c", {b}, {"0"});
    node_t *d = nb::gate(net, "d", {b}, {"1"}), *e = nb::gate(net, "e", {n}, {"0"});
    node_t *f = nb::gate(net, "f", {e}, {"1"}), *g = nb::gate(net, "g", {d}, {"1"});
    for (node_t *x : {c, f, g})
        nb::output(net, x);
    mark(n, 2);
    mark(b, 2);
    mark(c, 1);
    mark(d, 0);
    mark(g, 1);
    mark(e, 2);
    mark(f, 1);
    st_table *done = st_new_table(st_compare_pointers, st_hash_pointer);
    st_insert(done, e, nullptr);
    buf_mark_done(done, n);
    for (node_t *x : {n, b, c, e})
        EXPECT_TRUE(st_is_member(done, x)) << node_name(x);
    for (node_t *x : {d, f, g})
        EXPECT_FALSE(st_is_member(done, x)) << node_name(x);
    for (node_t *x : {b, c, e})
        EXPECT_EQ(buf_node_record(x)->state, BUF_NONE) << node_name(x);
    EXPECT_EQ(buf_node_record(f)->state, 1); // below a node already done
    EXPECT_EQ(buf_node_record(g)->state, 1); // below an original sink
    st_release_table(done);
    network_free(net);
}

// ---- Recursive buffering ----

int recursive(problem &p, delay_time_t target, int *counter) {
    for (buf_fanout_t &sink : p.sinks)
        buf_sink_required(sink.fanout, &p.bp, sink.pin, &sink.req, &sink.load);
    *counter = 0;
    return buf_recursive_buffer(p.net.network, &p.bp, &p.data, target.rise, target.fall, counter);
}

std::vector<std::string> gates_of(network_t *network) {
    std::vector<std::string> names;
    for (node_t *node : node_list(network)) {
        lib_gate_t *g = lib_gate_of(node);
        names.push_back(g != nullptr ? lib_gate_name(g) : "-");
    }
    return names;
}

// Each transform mask on sets with and without inverted sinks: the function
// is kept, the network stays mapped, only buffers and inverters are added
// (none by repowering alone), and the required time at the source's driver
// does not get worse.
TEST(BufferRecursive, TransformMasks) {
    package_scope package;
    library_scope lib(buffer_library());
    for (int transforms : {1, 2, 3, 4, 6, 7}) {
        for (unsigned seed = 1; seed <= 6; seed++) {
            for (int inverted : {0, 5, 20}) {
                SCOPED_TRACE("transforms " + std::to_string(transforms) + " seed " +
                             std::to_string(seed) + " inverted " + std::to_string(inverted));
                problem p({"nand2", 40, inverted, seed, 0.0, 6.0});
                p.bp.transforms = transforms;
                p.bp.interactive = seed % 2;
                delay_time_t before = p.driver_required();
                int counter;
                int changes = recursive(p, {10000.0, 10000.0}, &counter);
                EXPECT_TRUE(equivalent_and_mapped(p.original, p.net.network));
                EXPECT_TRUE(new_nodes_are_buffers(p.net.network, p.nodes_before));
                if (transforms == 1 || changes == 0) {
                    EXPECT_TRUE(p.new_nodes().empty());
                }
                EXPECT_GE(counter, 1);
                EXPECT_GE(GETMIN(p.driver_required()), GETMIN(before) - 1e-6);
            }
        }
    }
}

TEST(BufferRecursive, SmallTargetsAndSingleSinks) {
    package_scope package;
    library_scope lib(buffer_library());
    {
        problem p({"nand2", 30, 10, 1, 0.0, 6.0});
        std::vector<std::string> gates = gates_of(p.net.network);
        int counter;
        stream_capture out(stream_capture::OUT);
        p.bp.debug = 1;
        EXPECT_EQ(recursive(p, {5e-7, -3.0}, &counter), 0);
        EXPECT_EQ(out.text(), "REQUIRED TIME DATA DOES NOT WARRANT BUFFERING\n");
        EXPECT_EQ(counter, 0);
        EXPECT_EQ(gates_of(p.net.network), gates);
    }
    // One heavy sink: only repowering, which at the top needs bit 1 for
    // versions to choose from.
    for (int transforms : {7, 2}) {
        problem p({"inv1", 1, 0, 1, 0.0, 1.0});
        delay_set_parameter(network_get_po(p.net.network, 0), DELAY_OUTPUT_LOAD, 40.0);
        ASSERT_TRUE(delay_trace(p.net.network, DELAY_MODEL_MAPPED));
        buf_node_setup(p.net.source, &p.bp);
        p.bp.transforms = transforms;
        int counter;
        int changes = recursive(p, {10000.0, 10000.0}, &counter);
        EXPECT_TRUE(p.new_nodes().empty());
        EXPECT_STREQ(lib_gate_name(lib_gate_of(p.net.source)), transforms == 7 ? "inv4" : "inv1");
        EXPECT_EQ(changes, transforms == 7 ? 1 : 0);
    }
}

// A limit on the input load the source may present keeps every version
// above it out, whatever it would win.
TEST(BufferRecursive, InputLoadLimitHolds) {
    package_scope package;
    library_scope lib(buffer_library());
    for (unsigned seed = 1; seed <= 4; seed++) {
        problem p({"inv1", 30, 10, seed, 0.0, 4.0});
        p.data.max_ip_load = 2.0; // inv4 presents 4
        int counter;
        recursive(p, {10000.0, 10000.0}, &counter);
        EXPECT_STREQ(lib_gate_name(lib_gate_of(p.net.source)), "inv1");
        EXPECT_TRUE(equivalent_and_mapped(p.original, p.net.network));
    }
}

} // namespace

namespace {

// top_down's scratch network is never traced: a single sink's timing comes
// from the entry top_down filled, or for its inverter from the inverter's
// record, as the repowering's debug line shows.
TEST(BufferTopDown, SingleSinkTimingComesFromTheEntries) {
    package_scope package;
    library_scope lib(buffer_library());
    for (bool inverted : {false, true}) {
        SCOPED_TRACE(inverted ? "inverted" : "direct");
        network_t *scratch = network_alloc();
        node_t *x = nb::input(scratch, "x"), *y = nb::input(scratch, "y");
        node_t *root = bn_buf::gate_node(scratch, "nand2", {x, y});
        node_t *inv = inverted ? bn_buf::gate_node(scratch, "inv1", {root}) : nullptr;
        node_t *po = network_add_primary_output(scratch, inverted ? inv : root);
        stream_capture out(stream_capture::OUT);
        buf_init_top_down(scratch, 6, 11);
        out.take();
        std::vector<buf_fanout_t> sinks = {{0, 2.0, po, {3.0, 3.5}, inverted ? 1 : 2}};
        buf_fanout_data_t data = {
            root, root, inv, sinks.data(), inverted ? 0 : 1, inverted ? 1 : 0, BUF_NO_REQUIREMENT};
        buf_set_drive(root, 0.0, 0.0);
        buf_set_phase(root, 2);
        if (inv != nullptr)
            buf_set_required_time(inv, 2.25, 1.75);
        EXPECT_EQ(buf_top_down_recur(scratch, &data), 0);
        EXPECT_NE(out.text().find(inverted ? "(+)1.000 at  2.250:1.750  and (-)0.000"
                                           : "(+)2.000 at  3.000:3.500  and (-)0.000"),
                  std::string::npos)
            << out.text();
        EXPECT_EQ(buf_node_record(root)->cfi, 0);
        network_free(scratch);
    }
}

TEST(BufferRecursive, NodeOverloaded) {
    package_scope package;
    library_scope lib(buffer_library());
    problem p({"inv1", 6, 0, 1});
    EXPECT_EQ(buf_node_overloaded(nullptr), 1);
    node_t *s = p.net.source;
    buf_node_record(s)->state = BUF_NONE;
    EXPECT_EQ(buf_node_overloaded(s), 1);
    buf_node_setup(s, &p.bp);
    buf_node_t *r = buf_node_record(s);
    r->load = 998.0;
    EXPECT_EQ(buf_node_overloaded(s), 0);
    r->load = 1000.0;
    EXPECT_EQ(buf_node_overloaded(s), 1);
    r->state = BUF_TABLE;
    r->impl = p.bp.gates[0];
    EXPECT_EQ(buf_node_overloaded(s), 1);
    r->load = p.bp.gates[0]->max_load;
    EXPECT_EQ(buf_node_overloaded(s), 0);
}

// The whole-network entry: its own table, the loop, the table freed.
TEST(BufferOpt, BufferNetworkEntry) {
    package_scope package;
    library_scope lib(buffer_library());
    network_t *net = hub_network(40, 2, 20, 4, true);
    ASSERT_NE(net, nullptr);
    network_t *original = network_dup(net);
    double start = traced_figure(net, true);
    stream_capture out(stream_capture::OUT);
    EXPECT_EQ(buf_buffer_network(net, 2, 1, 2e-6, 0, 0), 1);
    EXPECT_NE(out.text().find("LOOP NUMBER 1"), std::string::npos);
    EXPECT_TRUE(equivalent_and_mapped(original, net));
    EXPECT_GT(traced_figure(net, true), start);
    network_free(original);
    network_free(net);
}

} // namespace
