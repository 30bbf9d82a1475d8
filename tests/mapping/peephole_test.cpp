// The fanout tree peephole pass: on random sink groups it never hands back
// a cost worse than the one it was given and its trees pass the tree check;
// resizing, collapse and merge on hand trees worked out by hand; and the
// mapping flows with the pass on keep the network's function.
#include "fanout_support.h"
#include "map_support.h"

#include "capture.h"
#include "random_net.h"

#include "mapping/fanout/bottom_up.h"
#include "mapping/fanout/fanout_alg.h"
#include "mapping/fanout/fanout_util.h"
#include "mapping/fanout/peephole.h"
#include "mapping/fanout/two_level.h"
#include "mapping/map_commands.h"
#include "shell/shell.h"

#include <gtest/gtest.h>

#include <deque>
#include <random>
#include <string>
#include <vector>

namespace {

// One buffer and one inverter: resizing has no other gate to try, so only
// collapse and merge act. buf: load 1, block 1.0, drive 0.1, area 2; inv:
// load 2, block 0.5, drive 0.2, area 1.
const char *kSmallLibrary = R"(GATE buf 2 O=a;
PIN a NONINV 1 999 1.0 0.1 1.0 0.1
GATE inv 1 O=!a;
PIN a INV 2 999 0.5 0.2 0.5 0.2
GATE nand2 2 O=!(a*b);
PIN * INV 1 999 1.0 0.3 1.0 0.3
GATE zero 0 O=CONST0;
GATE one 0 O=CONST1;
)";

// Two buffers and three inverters of different strengths for the random
// runs.
std::string rich_library() {
    return std::string(fs::kLibrary) + "GATE buf4 4 O=a;\nPIN a NONINV 3 999 1.3 0.03 1.3 0.03\n"
                                       "GATE inv3 2 O=!a;\nPIN a INV 3 999 0.6 0.1 0.7 0.12\n";
}

struct text_node {
    std::string name;
    std::vector<text_node> children;
    bool leaf = true;
};

text_node parse(const std::string &text, size_t &pos) {
    text_node node;
    while (pos < text.size() && text[pos] != '(' && text[pos] != ',' && text[pos] != ')')
        node.name += text[pos++];
    if (pos < text.size() && text[pos] == '(') {
        node.leaf = false;
        do {
            pos++;
            node.children.push_back(parse(text, pos));
        } while (text[pos] == ',');
        pos++; // ')'
    }
    return node;
}

gate_link_t *find_sink(fanout_info_t *groups, const std::string &name) {
    for (int p = POLAR_X; p <= POLAR_Y; p++)
        for (int i = 0; i < groups[p].n_elts; i++) {
            gate_link_t *link = array_fetch(gate_link_t *, groups[p].sinks, i);
            if (name == node_long_name(link->node))
                return link;
        }
    ADD_FAILURE() << "no sink " << name;
    return nullptr;
}

void emit(fs::World &w, array_t *tree, fanout_info_t *groups, const text_node &node, bool root) {
    if (node.leaf) {
        fanout_tree_add_sink(tree, find_sink(groups, node.name));
        return;
    }
    int gate = root ? fanout_delay_get_source_index(network_find_node(w.net, node.name.c_str()))
                    : w.index_of(node.name.c_str());
    fanout_tree_add_buffer(tree, gate, (int)node.children.size());
    for (const text_node &child : node.children)
        emit(w, tree, groups, child, false);
}

// A rooted tree from text such as "a(buf(x1,x2),inv(y1))": the outer name
// is a source, inner names are gates, leaves are sinks of the groups.
array_t *tree_from_text(fs::World &w, fanout_info_t *groups, const std::string &text) {
    size_t pos = 0;
    array_t *tree = fanout_tree_alloc();
    emit(w, tree, groups, parse(text, pos), true);
    fanout_tree_build_rooted(tree);
    return tree;
}

std::string tree_shape(array_t *tree) {
    array_t *roots = fanout_tree_get_roots(tree);
    std::string text;
    for (int i = 0; i < array_n(roots); i++)
        text += fs::shape(array_fetch(fanout_node_t *, roots, i));
    array_free(roots);
    return text;
}

struct outcome {
    std::string tree, out;
    fanout_cost_t given, cost;
};

// The pass on a hand tree, with the cost the driver would hand it.
outcome run_pass(fs::World &w, fanout_info_t *groups, const std::string &text, int trace) {
    array_t *tree = tree_from_text(w, groups, text);
    outcome r;
    r.given = fanout_tree_evaluate(tree);
    fanout_tree_check(tree, &r.given, groups);
    r.cost = r.given;
    {
        stream_capture out(stream_capture::OUT);
        fanout_tree_peephole(tree, &r.cost, groups, trace);
        r.out = out.text();
    }
    fanout_tree_check(tree, &r.cost, groups);
    r.tree = tree_shape(tree);
    for (int i = 0; i < array_n(tree); i++) {
        EXPECT_EQ(fanout_tree_node(tree, i)->peephole, nullptr);
        EXPECT_EQ(fanout_tree_node(tree, i)->remove_opt, nullptr);
    }
    fanout_tree_free(tree, 0);
    return r;
}

struct hand_case {
    const char *name;
    std::vector<fs::sink_spec> x, y;
    const char *tree;
    int trace;
    const char *result;
    double slack, area; // both edges alike in these fixtures
    const char *out;
};

void run_hand_cases(const char *library, const std::vector<hand_case> &cases) {
    for (const hand_case &c : cases) {
        SCOPED_TRACE(c.name);
        fs::World w(library);
        w.source("a", POLAR_X);
        fanout_info_t groups[2] = {w.group(c.x), w.group(c.y)};
        outcome r = run_pass(w, groups, c.tree, c.trace);
        EXPECT_EQ(r.tree, c.result);
        EXPECT_NEAR(r.cost.slack.rise, c.slack, 1e-9);
        EXPECT_NEAR(r.cost.slack.fall, c.slack, 1e-9);
        EXPECT_NEAR(r.cost.area, c.area, 1e-9);
        EXPECT_EQ(r.out, c.out);
        fanout_info_free(&groups[0], 1);
        fanout_info_free(&groups[1], 1);
    }
}

std::vector<fs::sink_spec> sinks(const char *prefix, int n, double load, double required,
                                 int first_pin = 0) {
    std::vector<fs::sink_spec> out;
    static std::deque<std::string> names; // the specs keep pointers into it
    for (int i = 0; i < n; i++) {
        names.push_back(std::string(prefix) + std::to_string(i + 1));
        out.push_back({names.back().c_str(), load, {required, required}, first_pin + i});
    }
    return out;
}

// Source a: arrival 0, drive 0.5. inv: load 2, block 0.5, drive 0.2, area
// 1; inv2: load 4, block 0.8, drive 0.05, area 3; buf: load 1, block 1.0,
// drive 0.1, area 2. y sinks of load 10 and required 5 make inv miss by
// 0.5 (5 - 4 - 0.5 - 1) where inv2 meets them by 1.2 (5 - 1 - 0.8 - 2).
TEST(Peephole, Resizing) {
    run_hand_cases(fs::kLibrary,
                   {
                       {"a weak inverter grows",
                        {},
                        sinks("y", 2, 10, 5),
                        "a(inv(y1,y2))",
                        -1,
                        "a(inv2(y1,y2))",
                        1.2,
                        3,
                        "before peephole: a(1.00) s(-0.5000 -0.5000)\t"
                        "after peephole: a(3.00) s(1.2000 1.2000)\n"},
                       {"met slack keeps the smaller inverter; level 1 traces it",
                        {},
                        sinks("y", 2, 10, 10),
                        "a(inv(y1,y2))",
                        1,
                        "a(inv(y1,y2))",
                        4.5,
                        1,
                        "before peephole: a(1.00) s(4.5000 4.5000)\t"
                        "after peephole: a(1.00) s(4.5000 4.5000)\n"},
                       {"level 0 traces nothing",
                        {},
                        sinks("y", 2, 10, 10),
                        "a(inv(y1,y2))",
                        0,
                        "a(inv(y1,y2))",
                        4.5,
                        1,
                        ""},
                       {"met slack shrinks a strong inverter; level 1 is silent when it helps",
                        {},
                        sinks("y", 2, 10, 10),
                        "a(inv2(y1,y2))",
                        1,
                        "a(inv(y1,y2))",
                        4.5,
                        1,
                        ""},
                       {"no buffers: only the root is evaluated",
                        sinks("x", 2, 1, 10),
                        {},
                        "a(x1,x2)",
                        -1,
                        "a(x1,x2)",
                        9,
                        0,
                        "before peephole: a(0.00) s(9.0000 9.0000)\t"
                        "after peephole: a(0.00) s(9.0000 9.0000)\n"},
                       // Resizing grows the inner inverter (slack -1.2 to 1.3, area 3 to
                       // 5); the collapse then drops the buffer above it, since one
                       // inverter of the source meets the sinks with less area.
                       {"both phases",
                        {},
                        sinks("y", 2, 10, 5),
                        "a(buf(inv(y1,y2)))",
                        -1,
                        "a(inv2(y1,y2))",
                        1.2,
                        3,
                        "before peephole: a(3.00) s(-1.2000 -1.2000)\t"
                        "after peephole: a(5.00) s(1.3000 1.3000)\n"},
                   });
}

// Source a: arrival 0, drive 0.5; buf: load 1, block 1.0, drive 0.1, area
// 2; inv: load 2, block 0.5, drive 0.2, area 1.
TEST(Peephole, CollapseAndMerge) {
    run_hand_cases(
        kSmallLibrary,
        {
            // 10 - 0.5*4 = 8 against 10 - 0.2 - 1 - 1 = 7.8 with area 4.
            {"two buffers of sinks collapse into the source",
             sinks("x", 4, 1, 10),
             {},
             "a(buf(x1,x2),buf(x3,x4))",
             0,
             "a(x1,x2,x3,x4)",
             8,
             0,
             ""},
            // Negative slack: 2 - 2 = 0 beats 2 - 2.2.
            {"a negative slack the collapse betters",
             sinks("x", 4, 1, 2),
             {},
             "a(buf(x1,x2),buf(x3,x4))",
             0,
             "a(x1,x2,x3,x4)",
             0,
             0,
             ""},
            // Direct: 10 - 20 = -10 loses to 6; merged: 10 - 4 = 6 against
            // an arrival of 1 + 1 = 2 keeps slack 4, the tree 5 - 0.5.
            {"heavy sinks merge under one buffer",
             sinks("x", 4, 10, 10),
             {},
             "a(buf(x1,x2),buf(x3,x4))",
             0,
             "a(buf(x1,x2,x3,x4))",
             4.5,
             2,
             ""},
            // The merged buffer would miss: 5 - 4 - 2 = -1.
            {"no merge below zero slack",
             sinks("x", 4, 10, 5),
             {},
             "a(buf(x1,x2),buf(x3,x4))",
             0,
             "a(buf(x1,x2),buf(x3,x4))",
             1,
             4,
             ""},
            // One inverter for y1, y2: 10 - 0.4 - 0.5 = 9.1, then the source
            // with load 3: 7.6 against 6.5 with area 4; the first buffer
            // child is reused as that inverter.
            {"both polarities collapse into one inverter", sinks("x", 1, 1, 10),
             sinks("y", 2, 1, 10), "a(buf(x1,inv(y1)),inv(y2))", 0, "a(inv(y1,y2),x1)", 7.6, 1, ""},
            {"a lone inverter of sinks is two-level already", sinks("x", 1, 1, 10),
             sinks("y", 2, 1, 10), "a(x1,inv(y1,y2))", 0, "a(x1,inv(y1,y2))", 7.6, 1, ""},
            // The buffer's subtree is two-level and keeps its sinks listed,
            // so the source still collapses it: 9.1 - 2 = 7.1 against 6.8.
            {"the parent collapses a two-level child", sinks("x", 2, 1, 10), sinks("y", 2, 1, 10),
             "a(buf(x1,inv(y1,y2)),x2)", 0, "a(inv(y1,y2),x1,x2)", 7.1, 1, ""},
            // Direct x sinks would cost 10 - 11 - ... < 0; the buffer and the
            // inverter serve opposite polarities and never merge.
            {"opposite polarities stay apart", sinks("x", 2, 10, 10), sinks("y", 2, 1, 10),
             "a(buf(x1,x2),inv(y1,y2))", 0, "a(buf(x1,x2),inv(y1,y2))", 5.5, 3, ""},
        });
}

std::string cost_text(fanout_cost_t c) {
    return "s(" + std::to_string(c.slack.rise) + " " + std::to_string(c.slack.fall) + ") a(" +
           std::to_string(c.area) + ")";
}

struct algorithm {
    const char *name;
    fanout_optimize_t optimize;
};

// Random groups of up to six sinks a polarity under a source of either
// polarity; for each algorithm that builds trees here the pass's cost is never worse
// than the algorithm's, and the tree passes the check for it.
TEST(Peephole, NeverWorseOnRandomNets) {
    const algorithm algorithms[] = {
        {"noalg", noalg_optimize},
        {"two_level", two_level_optimize},
        {"balanced", balanced_optimize},
        {"bottom_up", bottom_up_optimize},
    };
    std::string library = rich_library();
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> load(0.2, 6.0), required(-3.0, 14.0), drive(0.05, 1.0);
    int improved = 0;
    for (int round = 0; round < 300; round++) {
        fs::World w(library.c_str());
        w.source("a", (int)(rng() % 2), drive(rng));
        std::vector<std::string> names;
        names.reserve(12);
        std::vector<fs::sink_spec> specs[2];
        int n[2] = {(int)(rng() % 7), (int)(rng() % 7)};
        if (n[0] + n[1] == 0)
            n[rng() % 2] = 1;
        int pin = 0;
        for (int p = POLAR_X; p <= POLAR_Y; p++)
            for (int i = 0; i < n[p]; i++) {
                names.push_back("s" + std::to_string(pin));
                specs[p].push_back(
                    {names.back().c_str(), load(rng), {required(rng), required(rng)}, pin++});
            }
        fanout_info_t groups[2] = {w.group(specs[0]), w.group(specs[1])};
        for (const algorithm &alg : algorithms) {
            SCOPED_TRACE(std::string(alg.name) + " round " + std::to_string(round));
            array_t *tree = fanout_tree_alloc();
            fanout_cost_t cost = {MINUS_INFINITY, 1073741824.0};
            alg.optimize(groups, tree, &cost);
            fanout_tree_build_rooted(tree);
            fanout_tree_check(tree, &cost, groups);
            fanout_cost_t given = cost;
            fanout_tree_peephole(tree, &cost, groups, 0);
            EXPECT_FALSE(fanout_cost_better(given, cost))
                << "given " << cost_text(given) << " got " << cost_text(cost);
            fanout_tree_check(tree, &cost, groups);
            improved += fanout_cost_better(cost, given);
            fanout_tree_free(tree, 0);
        }
        fanout_info_free(&groups[0], 1);
        fanout_info_free(&groups[1], 1);
    }
    // The runs exercise the pass, not only its no-change path.
    EXPECT_GT(improved, 0);
}

using ms::lib_guard;

int count(const std::string &text, const std::string &word) {
    int n = 0;
    for (size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1))
        n++;
    return n;
}

void set_peephole(const char *value) {
    network_t *none = nullptr;
    for (const char *alg :
         {"noalg", "lt_trees", "two_level", "mixed_lt_trees", "bottom_up", "balanced", "top_down"})
        ASSERT_EQ(ms::run(com_fanout_param, &none, {"fanout_param", alg, "peephole", value}).status,
                  0);
}

// The delay and area-recovery flows with the pass on, over networks whose
// few inputs feed many gates, give networks equivalent to their sources;
// the pass runs in the driver exactly for the algorithms whose peephole is
// set (at trace level -1 every tree it sees prints its two lines).
TEST(Peephole, MappingFlowsStayEquivalent) {
    lib_guard g(ms::lib15());
    std::mt19937 rng(11);
    for (int round = 0; round < 6; round++) {
        rn::shape s;
        s.inputs = 3 + round % 3;
        s.nodes = 24 + 6 * round;
        s.outputs = 6;
        network_t *source = rn::random_network(rng, s);
        for (const char *flow : {"-F", "-A"}) {
            SCOPED_TRACE("round " + std::to_string(round) + " " + flow);
            network_t *net = network_dup(source);
            ms::outcome o = ms::run(com_map, &net, {"map", "-W", flow, "-v", "-1"});
            ASSERT_EQ(o.status, 0) << o.err;
            std::string why;
            EXPECT_TRUE(ms::equivalent(source, net, &why)) << why;
            int traced = count(o.out, "before peephole: ");
            EXPECT_EQ(traced, count(o.out, "\tafter peephole: "));
            network_free(net);

            set_peephole("0");
            net = network_dup(source);
            o = ms::run(com_map, &net, {"map", "-W", flow, "-v", "-1"});
            set_peephole("1");
            ASSERT_EQ(o.status, 0) << o.err;
            EXPECT_TRUE(ms::equivalent(source, net, &why)) << why;
            EXPECT_EQ(count(o.out, "before peephole: "), 0);
            network_free(net);
            if (round == 0) {
                EXPECT_GT(traced, 0);
            }
        }
        network_free(source);
    }
}

} // namespace
