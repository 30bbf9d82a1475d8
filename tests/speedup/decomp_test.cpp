// The timing-driven decompositions and the speed decomposition of one node:
// every result keeps the node's function (by the truth-table evaluator), the
// AND tree joins the earliest inputs first, and a decomposed node comes back
// with the arrival of its small network.
#include "capture.h"
#include "speed_support.h"

#include "foundation/util.h"
#include "mapping/library.h"
#include "network/node_algebra.h"
#include "network/node_print.h"
#include "shell/shell.h"
#include "speedup/speed_int.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <random>
#include <string>

namespace {

using sp_test::function_of;
using sp_test::stored;

// One random node of up to ten fanins over ten inputs with spread arrivals,
// driving output f.
struct one_node {
    network_t *net;
    node_t *node;
    std::vector<node_t *> leaves;
    tt::table want;
};

one_node random_node(unsigned seed, int cubes = 0) {
    std::mt19937 rng(seed);
    one_node r;
    r.net = network_alloc();
    for (int i = 0; i < 10; i++) {
        node_t *pi = nb::input(r.net, ("x" + std::to_string(i)).c_str());
        delay_set_parameter(pi, DELAY_ARRIVAL_RISE, (double)(rng() % 6));
        delay_set_parameter(pi, DELAY_ARRIVAL_FALL, (double)(rng() % 6));
        r.leaves.push_back(pi);
    }
    int k = 2 + (int)(rng() % 9);
    int n_cubes = cubes > 0 ? cubes : 1 + (int)(rng() % 8);
    do {
        r.node = tt::random_node(rng, r.leaves, k, n_cubes, 0.55);
        node_minimum_base(r.node);
        if (node_num_literal(r.node) >= 2)
            break;
        node_free(r.node);
    } while (true);
    r.node->name = util_strsav("n");
    network_add_node(r.net, r.node);
    nb::output(r.net, r.node, "f");
    r.want = function_of(r.node, r.leaves);
    return r;
}

void expect_kept(const one_node &r, const std::string &label) {
    EXPECT_EQ(function_of(network_get_po(r.net, 0), r.leaves), r.want) << label;
    EXPECT_CONSISTENT(r.net);
    for (ls_item *item = r.net->nodes->first; item != nullptr; item = item->next) {
        node_t *n = (node_t *)item->data;
        if (n->type == INTERNAL) {
            EXPECT_GE(std::min(stored(n).rise, stored(n).fall), 0.0) << label << node_name(n);
        }
    }
}

TEST(SpeedDecompositions, KeepTheFunction) {
    using decomp = std::function<void(network_t *, node_t *, speed_param *)>;
    const std::vector<std::pair<std::string, decomp>> kinds = {
        {"kernel 0", [](auto n, auto x, auto sp) { speed_kernel_decomp(n, x, sp, 0); }},
        {"kernel 2", [](auto n, auto x, auto sp) { speed_kernel_decomp(n, x, sp, 2); }},
        {"2c 0", [](auto n, auto x, auto sp) { speed_2c_decomp(n, x, sp, 0); }},
        {"2c 1", [](auto n, auto x, auto sp) { speed_2c_decomp(n, x, sp, 1); }},
        {"or", [](auto n, auto x, auto sp) { speed_or_decomp(n, x, sp); }},
    };
    stream_capture out(stream_capture::OUT);
    for (auto &[name, run] : kinds) {
        for (unsigned seed = 1; seed <= 40; seed++) {
            one_node r = random_node(seed);
            speed_param sp = sp_test::defaults();
            sp.aggressive = seed % 2;
            sp.explicit_inverters = seed % 5 == 0;
            sp.area_weight = (seed % 3) * 0.5;
            ASSERT_EQ(speed_delay_trace(r.net, &sp), 1);
            run(r.net, r.node, &sp);
            expect_kept(r, name + " seed " + std::to_string(seed));
            network_free(r.net);
        }
    }
    EXPECT_EQ(out.text(), "") << "nothing is printed without debug";
}

TEST(SpeedDecompositions, AndOfOneCubeKeepsTheFunction) {
    for (unsigned seed = 1; seed <= 20; seed++) {
        one_node r = random_node(seed, 1);
        speed_param sp = sp_test::defaults();
        ASSERT_EQ(speed_delay_trace(r.net, &sp), 1);
        speed_and_decomp(r.net, r.node, &sp, seed % 2);
        if (seed % 2)
            r.want = ~r.want;
        expect_kept(r, "seed " + std::to_string(seed));
        network_free(r.net);
    }
}

// The number of nodes from the node down to the leaf along the shortest
// path.
int depth(node_t *node, node_t *leaf) {
    if (node == leaf)
        return 0;
    int best = 1 << 20;
    for (int i = 0; i < node->nin; i++)
        best = std::min(best, 1 + depth(node->fanin[i], leaf));
    return best;
}

TEST(SpeedDecompositions, AndJoinsTheEarliestInputsFirst) {
    struct row {
        std::vector<double> arrivals;
        std::vector<int> depths;
        double arrival;
    };
    for (const row &r : std::vector<row>{{{0, 0, 1, 2, 3}, {4, 4, 3, 2, 1}, 4.0},
                                         {{3, 2, 1, 0, 0}, {1, 2, 3, 4, 4}, 4.0},
                                         {{1, 1, 1, 1}, {2, 2, 2, 2}, 3.0},
                                         {{5, 0, 0}, {1, 2, 2}, 6.0}}) {
        network_t *net = network_alloc();
        std::vector<node_t *> in;
        for (size_t i = 0; i < r.arrivals.size(); i++) {
            node_t *pi = nb::input(net, ("x" + std::to_string(i)).c_str());
            delay_set_parameter(pi, DELAY_ARRIVAL_RISE, r.arrivals[i]);
            delay_set_parameter(pi, DELAY_ARRIVAL_FALL, r.arrivals[i]);
            in.push_back(pi);
        }
        node_t *node = nb::gate(net, "n", in, {std::string(in.size(), '1')});
        nb::output(net, node, "f");
        speed_param sp = sp_test::defaults();
        speed_and_decomp(net, node, &sp, 0);
        for (size_t i = 0; i < in.size(); i++)
            EXPECT_EQ(depth(node, in[i]), r.depths[i]) << "input " << i;
        EXPECT_EQ(stored(node).rise, r.arrival);
        for (ls_item *item = net->nodes->first; item != nullptr; item = item->next) {
            node_t *n = (node_t *)item->data;
            if (n->type == INTERNAL) {
                EXPECT_LE(n->nin, 2);
            }
        }
        network_free(net);
    }
}

TEST(SpeedDecompositions, LatenessWindow) {
    struct row {
        std::vector<std::pair<double, double>> arrivals;
        int attempt;
        double limit;
    };
    for (const row &r : std::vector<row>{{{{2, 2}, {2, 2}}, 0, 10000.0},
                                         {{{0, 10}, {4, 4}}, 0, 10.0 - 10.0 * 0.0001},
                                         {{{0, 10}, {4, 4}}, 2, 10.0 - 10.0 * 0.1001},
                                         {{{1, 1.0005}, {1, 1}}, 3, 10000.0}}) {
        network_t *net = network_alloc();
        std::vector<node_t *> in;
        for (size_t i = 0; i < r.arrivals.size(); i++) {
            node_t *pi = nb::input(net, ("x" + std::to_string(i)).c_str());
            delay_set_parameter(pi, DELAY_ARRIVAL_RISE, r.arrivals[i].first);
            delay_set_parameter(pi, DELAY_ARRIVAL_FALL, r.arrivals[i].second);
            in.push_back(pi);
        }
        node_t *node = nb::gate(net, "n", in, {"11"});
        speed_param sp = sp_test::defaults();
        EXPECT_DOUBLE_EQ(speed_detail::lateness_limit(node, &sp, r.attempt), r.limit);
        network_free(net);
    }
}

TEST(SpeedDecompositions, DivisorValue) {
    network_t *net = network_alloc();
    node_t *a = nb::input(net, "a"), *b = nb::input(net, "b"), *c = nb::input(net, "c");
    node_t *d = nb::input(net, "d"), *e = nb::input(net, "e");
    delay_set_parameter(a, DELAY_ARRIVAL_RISE, 4.0);
    delay_set_parameter(b, DELAY_ARRIVAL_FALL, 1.0);
    speed_param sp = sp_test::defaults();
    node_t *div = nb::loose("div", {a, b}, {"1-", "-1"});
    node_t *quo = nb::loose("quo", {c, d, e}, {"11-", "--1"});
    double time = 0.0, saving = 0.0;
    speed_eval_divisor(div, quo, &sp, &time, &saving);
    EXPECT_DOUBLE_EQ(time, 0.9 * 4.0 + 0.1 * 0.0);
    EXPECT_EQ(saving, 2 * 3 + 2 * 2 - 2 - 3 - 2);
    node_t *zero = node_constant(0);
    speed_eval_divisor(div, zero, &sp, &time, &saving);
    EXPECT_EQ(saving, 0.0);
    node_t *lit = nb::loose("lit", {a}, {"1"});
    speed_eval_divisor(lit, quo, &sp, &time, &saving);
    EXPECT_EQ(time, 10000.0);
    EXPECT_EQ(saving, 10000.0);
    for (node_t *n : {div, quo, zero, lit})
        node_free(n);
    network_free(net);
}

TEST(SpeedDecompositions, OrOfCubesFoldsSingleLiteralsUnlessExplicit) {
    for (int explicit_inverters : {0, 1}) {
        network_t *net = network_alloc();
        std::vector<node_t *> in;
        for (const char *name : {"a", "b", "c", "d", "e"})
            in.push_back(nb::input(net, name));
        node_t *node = nb::gate(net, "n", in, {"11---", "--11-", "----1"});
        nb::output(net, node, "f");
        auto before = tt::network_outputs(net);
        speed_param sp = sp_test::defaults();
        sp.explicit_inverters = explicit_inverters;
        speed_or_decomp(net, node, &sp);
        EXPECT_EQ(tt::network_outputs(net), before);
        int single = 0;
        for (ls_item *item = net->nodes->first; item != nullptr; item = item->next) {
            node_t *n = (node_t *)item->data;
            if (n != node && n->type == INTERNAL && n->nin == 1)
                single++;
        }
        // The node itself ends as the complement of the AND of the cube
        // complements; the cube node of e alone stays only when explicit.
        EXPECT_EQ(node->nin, 1);
        EXPECT_EQ(single, explicit_inverters);
        network_free(net);
    }
}

TEST(SpeedDecompositions, ResubstitutionFixpoint) {
    network_t *net = network_alloc();
    node_t *a = nb::input(net, "a"), *b = nb::input(net, "b"), *c = nb::input(net, "c");
    node_t *d = nb::input(net, "d");
    node_t *g = nb::gate(net, "g", {a, b}, {"11"});
    node_t *f = nb::gate(net, "f0", {a, b, c, d}, {"111-", "---1"});
    node_t *h = nb::gate(net, "h", {a, b, c}, {"0--", "-0-", "--1"});
    nb::output(net, g, "og");
    nb::output(net, f, "of");
    nb::output(net, h, "oh");
    auto before = tt::network_outputs(net);
    EXPECT_EQ(speed_resub_fanouts(network_get_pi(net, 0), 0), 0);
    speed_resub_fixpoint(net, 1);
    EXPECT_GE(node_get_fanin_index(f, g), 0);
    EXPECT_GE(node_get_fanin_index(h, g), 0) << "the complement serves with the flag";
    EXPECT_EQ(tt::network_outputs(net), before);
    EXPECT_CONSISTENT(net);
    network_free(net);
}

// ---- Speed decomposition through the small network ----

// The arrival of a decomposition copy under the unit model, its leaves
// being the decomposed node's fanins.
delay_time_t unit_arrival(node_t *n, speed_param *sp, const std::vector<node_t *> &leaves) {
    if (std::find(leaves.begin(), leaves.end(), n) != leaves.end())
        return speed_node_arrival(n, sp);
    if (node_num_literal(n) == 0)
        return {0.0, 0.0};
    delay_time_t t = {-10000.0, -10000.0};
    for (int i = 0; i < n->nin; i++) {
        delay_time_t a = unit_arrival(n->fanin[i], sp, leaves);
        input_phase_t ph = sp_test::phase_of(n, i);
        double r = ph == NEG_UNATE ? a.fall : ph == POS_UNATE ? a.rise : std::max(a.rise, a.fall);
        double f = ph == NEG_UNATE ? a.rise : ph == POS_UNATE ? a.fall : std::max(a.rise, a.fall);
        t.rise = std::max(t.rise, r + 1.0);
        t.fall = std::max(t.fall, f + 1.0);
    }
    return t;
}

struct decomp_run {
    double arrival;
};

decomp_run check_decomp(const one_node &r, speed_param &sp, const std::string &label) {
    array_t *result = speed_decomp(r.node, &sp, 1);
    EXPECT_GE(array_n(result), 2) << label;
    node_t *po = array_fetch(node_t *, result, 0);
    node_t *root = array_fetch(node_t *, result, 1);
    EXPECT_EQ(node_function(po), NODE_PO) << label;
    EXPECT_EQ(po->fanin[0], root) << label;
    std::vector<node_t *> fanins(r.node->fanin, r.node->fanin + r.node->nin);
    for (int i = 2; i < array_n(result); i++) {
        node_t *c = array_fetch(node_t *, result, i);
        if (node_function(c) == NODE_PI) {
            EXPECT_NE(speed_find_fanin(r.node, c->name), nullptr) << label;
        }
    }
    EXPECT_EQ(function_of(root, r.leaves), r.want) << label;
    delay_time_t got = stored(root);
    delay_time_t want = unit_arrival(root, &sp, fanins);
    EXPECT_DOUBLE_EQ(got.rise, want.rise) << label;
    EXPECT_DOUBLE_EQ(got.fall, want.fall) << label;
    for (int i = 0; i < array_n(result); i++)
        node_free(array_fetch(node_t *, result, i));
    array_free(result);
    return {std::max(got.rise, got.fall)};
}

TEST(SpeedDecomp, AttemptsAndAggressionKeepTheFunctionAndTheArrival) {
    stream_capture out(stream_capture::OUT);
    for (unsigned seed = 1; seed <= 30; seed++) {
        for (int aggressive : {0, 1}) {
            std::string label =
                "seed " + std::to_string(seed) + " -A " + std::to_string(aggressive);
            one_node r = random_node(seed);
            speed_param sp = sp_test::defaults();
            sp.aggressive = aggressive;
            ASSERT_EQ(speed_delay_trace(r.net, &sp), 1);
            decomp_run one = check_decomp(r, sp, label + " a1");
            sp.attempts = 3;
            decomp_run three = check_decomp(r, sp, label + " a3");
            EXPECT_LE(three.arrival, one.arrival) << label;
            EXPECT_EQ(sp.gate_estimate, 0);
            EXPECT_EQ(function_of(network_get_po(r.net, 0), r.leaves), r.want)
                << "the node itself stays";
            network_free(r.net);
        }
    }
    EXPECT_EQ(out.text(), "");
}

// Fourteen cubes of three inputs each, no input shared: every attempt
// starts from this cover again. Collapsing the AND-OR decomposition back
// would multiply out fourteen complemented cubes, 3^14 products (twelve
// already take a minute).
TEST(SpeedDecomp, EveryAttemptStartsFromTheNodeAsItCame) {
    network_t *net = network_alloc();
    std::vector<node_t *> in;
    std::vector<std::string> rows;
    for (int k = 0; k < 14; k++) {
        for (int j = 0; j < 3; j++)
            in.push_back(nb::input(net, ("x" + std::to_string(3 * k + j)).c_str()));
    }
    for (int k = 0; k < 14; k++) {
        std::string row(42, '-');
        row.replace(3 * k, 3, "111");
        rows.push_back(row);
    }
    node_t *node = nb::gate(net, "n", in, rows);
    nb::output(net, node, "f");
    std::vector<int> sizes;
    for (int attempts : {1, 3}) {
        speed_param sp = sp_test::defaults();
        sp.attempts = attempts;
        ASSERT_EQ(speed_delay_trace(net, &sp), 1);
        array_t *result = speed_decomp(node, &sp, 1);
        sizes.push_back(array_n(result));
        // Two levels per cube, four to join fourteen, one for the final inverter.
        EXPECT_EQ(stored(array_fetch(node_t *, result, 1)).rise, 7.0) << attempts;
        for (int i = 0; i < array_n(result); i++)
            node_free(array_fetch(node_t *, result, i));
        array_free(result);
    }
    EXPECT_EQ(sizes[0], sizes[1]);
    network_free(net);
}

TEST(SpeedDecomp, ExplicitInvertersAndTheMappedEstimate) {
    ms::lib_guard lib(sp_test::library_with_second_nor());
    for (unsigned seed = 50; seed <= 55; seed++) {
        one_node r = random_node(seed);
        speed_param sp = sp_test::defaults(seed % 2 ? DELAY_MODEL_MAPPED : DELAY_MODEL_UNIT);
        ASSERT_EQ(speed_set_library_params(&sp, 0), 1);
        sp.explicit_inverters = 1;
        ASSERT_EQ(speed_delay_trace(r.net, &sp), 1) << error_string();
        array_t *result = speed_decomp(r.node, &sp, 0);
        EXPECT_EQ(function_of(array_fetch(node_t *, result, 1), r.leaves), r.want) << seed;
        for (int i = 0; i < array_n(result); i++)
            node_free(array_fetch(node_t *, result, i));
        array_free(result);
        network_free(r.net);
    }
}

TEST(SpeedDecomp, DebugTexts) {
    one_node r = random_node(7);
    speed_param sp = sp_test::defaults();
    sp.attempts = 3;
    sp.debug = 1;
    ASSERT_EQ(speed_delay_trace(r.net, &sp), 1);
    stream_capture out(stream_capture::OUT);
    array_t *result = speed_decomp(r.node, &sp, 1);
    std::string text = out.text();
    EXPECT_EQ(text.find("   Decomposing node \n"), 0u);
    EXPECT_NE(text.find("\tInput arrival times \n\tx"), std::string::npos);
    EXPECT_NE(text.find("0 => "), std::string::npos);
    EXPECT_NE(text.find("\t BEST is "), std::string::npos);
    EXPECT_EQ(text.substr(text.size() - 27), "After decomposition ----- \n")
        << "the p line runs no command without a shell";
    for (int i = 0; i < array_n(result); i++)
        node_free(array_fetch(node_t *, result, i));
    array_free(result);
    network_free(r.net);
}

TEST(SpeedDecomp, SmallNetworkCarriesTheTimingData) {
    network_t *net = network_alloc();
    node_t *a = nb::input(net, "a"), *b = nb::input(net, "b");
    delay_set_parameter(a, DELAY_ARRIVAL_RISE, 2.0);
    delay_set_parameter(a, DELAY_ARRIVAL_FALL, 3.0);
    node_t *n = nb::gate(net, "n", {a, b}, {"11"});
    delay_set_parameter(n, DELAY_DRIVE_RISE, 0.7);
    nb::output(net, n, "f");
    speed_param sp = sp_test::defaults(DELAY_MODEL_UNIT_FANOUT);
    ASSERT_EQ(delay_trace(net, DELAY_MODEL_UNIT_FANOUT), 1);
    ASSERT_EQ(speed_delay_trace(net, &sp), 1);
    speed_set_arrival(n, 1.0, 1.0); // so that the two sources differ

    for (int flag : {0, 1}) {
        network_t *small = sp_network_of_node(n, &sp, flag);
        node_t *sa = network_find_node(small, "a");
        ASSERT_NE(sa, nullptr);
        delay_time_t want = flag ? speed_node_arrival(a, &sp) : delay_arrival_time(a);
        EXPECT_EQ(delay_get_parameter(sa, DELAY_ARRIVAL_RISE), want.rise) << flag;
        EXPECT_EQ(delay_get_parameter(sa, DELAY_ARRIVAL_FALL), want.fall) << flag;
        node_t *out = network_get_po(small, 0);
        EXPECT_EQ(delay_get_parameter(out, DELAY_OUTPUT_LOAD), delay_load(n));
        EXPECT_EQ(delay_get_parameter(out, DELAY_DRIVE_RISE), 0.7);
        network_free(small);
    }
    network_free(net);
}

TEST(SpeedDecomp, CopiesOfWholeNetworksAndBufferRemoval) {
    network_t *net = network_alloc();
    node_t *a = nb::input(net, "a"), *b = nb::input(net, "b");
    node_t *buf = nb::gate(net, "buf", {a}, {"1"});
    node_t *inv = nb::gate(net, "inv", {b}, {"0"});
    node_t *x = nb::gate(net, "x", {buf, inv}, {"11"});
    nb::output(net, x, "f");
    nb::output(net, inv, "g");
    auto before = tt::network_outputs(net);

    array_t *copies = sp_network_copy_nodes(net);
    ASSERT_EQ(array_n(copies), lsLength(net->nodes));
    std::vector<node_t *> pis;
    node_t *fcopy = nullptr;
    for (int i = 0; i < array_n(copies); i++) {
        node_t *c = array_fetch(node_t *, copies, i);
        if (c->type == PRIMARY_INPUT)
            pis.push_back(c);
        if (c->type == PRIMARY_OUTPUT && std::string(c->name) == "f")
            fcopy = c;
        for (int k = 0; k < c->nin; k++)
            EXPECT_GE(node_get_fanin_index(c, c->fanin[k]), 0);
    }
    std::sort(pis.begin(), pis.end(),
              [](node_t *p, node_t *q) { return std::string(p->name) < std::string(q->name); });
    ASSERT_NE(fcopy, nullptr);
    EXPECT_EQ(function_of(fcopy, pis), before.at("f"));
    EXPECT_EQ(lsLength(pis[0]->fanout), 1) << "the copies' fanout links are rebuilt";
    for (int i = 0; i < array_n(copies); i++) {
        node_t *c = array_fetch(node_t *, copies, i);
        fanin_unlink_all(c);
    }
    for (int i = 0; i < array_n(copies); i++)
        node_free(array_fetch(node_t *, copies, i));
    array_free(copies);

    speed_remove_buffers(net);
    EXPECT_EQ(network_find_node(net, "buf"), nullptr);
    EXPECT_EQ(network_find_node(net, "inv"), inv) << "it still drives an output";
    EXPECT_EQ(tt::network_outputs(net), before);
    EXPECT_CONSISTENT(net);
    network_free(net);
}

} // namespace
