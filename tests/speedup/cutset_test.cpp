// The fast mode's choice of nodes: cone figures and weights against values
// worked out by hand, minimum-weight cuts of small weighted networks, and the
// collapsing of a chosen node's critical region.
#include "capture.h"
#include "speed_support.h"

#include "foundation/util.h"
#include "mapping/library.h"
#include "network/latch.h"
#include "network/node_algebra.h"
#include "speedup/maxflow.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>
#include <vector>

namespace {

using sp_test::function_of;

array_t *doubles(const std::vector<double> &v) {
    array_t *a = array_alloc(sizeof(double), 0);
    for (double x : v)
        array_insert_last(double, a, x);
    return a;
}

std::vector<std::string> names_of(array_t *nodes) {
    std::vector<std::string> out;
    for (int i = 0; i < array_n(nodes); i++)
        out.push_back(array_fetch(node_t *, nodes, i)->name);
    return out;
}

// Traced under the unit model with the critical slack set.
speed_param traced(network_t *net) {
    speed_param sp = sp_test::defaults();
    EXPECT_TRUE(delay_trace(net, DELAY_MODEL_UNIT));
    speed_set_crit_slack(net, &sp);
    return sp;
}

TEST(SpeedCone, RankSlope) {
    struct row {
        std::vector<double> x, y;
        double slope;
    };
    const double r = 1.0 / std::sqrt(1.25); // ranks (1 2 3 4) against (1 3 2 4)
    for (const row &c : std::vector<row>{
             {{1, 2, 3, 4}, {5, 6, 7, 8}, std::sqrt(1.25)},
             {{1, 2, 3, 4}, {8, 7, 6, 5}, -std::sqrt(1.25)},
             {{10, 20, 30, 40}, {1, 3, 2, 4}, r},
             // Ties share the mean rank: x ranks (1.5 1.5 3), y ranks (1 2 3):
             // (13.5/3 - 36/9) / sqrt(13.5/3 - 36/9).
             {{0, 0, 5}, {1, 2, 3}, std::sqrt(0.5)},
             {{1, 2, 3}, {4, 4, 4}, 0.0},
         }) {
        array_t *x = doubles(c.x), *y = doubles(c.y);
        double slope;
        speed_rank_slope(x, y, 0.5, -3.0, &slope);
        EXPECT_NEAR(slope, c.slope, 1e-12);
        array_free(x);
        array_free(y);
    }
}

// n reads four inputs arriving at 0, 1, 2, 3: the root arrives at 4, every
// input's margin is 1, the points spread by sqrt(5)/4 along x with slope 0;
// only d is critical.
TEST(SpeedCone, WeightOfSpreadInputsWorkedByHand) {
    network_t *net = network_alloc();
    std::vector<node_t *> in;
    for (int i = 0; i < 4; i++) {
        node_t *pi = nb::input(net, std::string(1, (char)('a' + i)).c_str());
        delay_set_parameter(pi, DELAY_ARRIVAL_RISE, (double)i);
        delay_set_parameter(pi, DELAY_ARRIVAL_FALL, (double)i);
        in.push_back(pi);
    }
    node_t *n = nb::gate(net, "n", in, {"11--", "--11"});
    nb::output(net, n, "f");
    speed_param sp = traced(net);
    double weight;
    int area;
    EXPECT_EQ(speed_cone_weight(n, &sp, &weight, &area), 1);
    // f = 2 (angle 0), w = 2 (sqrt(5)/4 / 3)^2 = 10/144, weight = 1/4 · 1000 / w.
    EXPECT_NEAR(weight, 3600.0, 1e-6);
    EXPECT_EQ(area, 0);
    network_free(net);
}

// Inputs all arrive at 0, but a also starts a three-node chain to another
// output: its margin differs, the x spread is 0, so the angle is pi/2.
TEST(SpeedCone, InputsArrivingTogetherGiveAQuarterTurn) {
    network_t *net = network_alloc();
    std::vector<node_t *> in;
    for (const char *name : {"a", "b", "c", "d"})
        in.push_back(nb::input(net, name));
    node_t *n = nb::gate(net, "n", in, {"1111"});
    nb::output(net, n, "f");
    node_t *chain = in[0];
    for (const char *name : {"g1", "g2", "g3"})
        chain = nb::gate(net, name, {chain}, {"0"});
    nb::output(net, chain, "h");
    speed_param sp = traced(net);
    stream_capture out(stream_capture::OUT);
    sp.debug = 1;
    double weight;
    int area;
    EXPECT_EQ(speed_cone_weight(n, &sp, &weight, &area), 1);
    // y is 1 for a and -1 for the others: spread sqrt(3)/4, f = 2,
    // w = 2 (sqrt(3)/4 / 3)^2 = 6/144, one critical input of four.
    EXPECT_NEAR(weight, 6000.0, 1e-6);
    // n drives output f, so it prints under the output's name.
    EXPECT_EQ(out.take(), "{f}        T_comp =(  90:0.43) Area = 0     4 d_fanin inputs \n");
    network_free(net);
}

TEST(SpeedCone, FewerThanThreeInputsSayNothing) {
    network_t *net = network_alloc();
    node_t *a = nb::input(net, "a"), *b = nb::input(net, "b");
    node_t *n = nb::gate(net, "n", {a, b}, {"11"});
    nb::output(net, n, "f");
    speed_param sp = traced(net);
    double weight = 0;
    int area = -1;
    EXPECT_EQ(speed_cone_weight(n, &sp, &weight, &area), 0);
    EXPECT_EQ(weight, 10000.0);
    EXPECT_EQ(area, 0);
    network_free(net);
}

TEST(SpeedCone, DistanceBoundsTheCone) {
    // m = a b c feeds n = m d; distance 0 stops at n's own fanins (two
    // inputs: nothing to say), distance 1 reaches through m to four.
    network_t *net = network_alloc();
    node_t *a = nb::input(net, "a"), *b = nb::input(net, "b"), *c = nb::input(net, "c");
    node_t *d = nb::input(net, "d");
    node_t *m = nb::gate(net, "m", {a, b, c}, {"111"});
    node_t *n = nb::gate(net, "n", {m, d}, {"11"});
    nb::output(net, n, "f");
    speed_param sp = traced(net);
    double weight;
    int area;
    sp.distance = 0;
    EXPECT_EQ(speed_cone_weight(n, &sp, &weight, &area), 0);
    sp.distance = 1;
    EXPECT_EQ(speed_cone_weight(n, &sp, &weight, &area), 1);
    network_free(net);
}

TEST(SpeedCone, DuplicationAreaCountsWhatFeedsOutsideTheCone) {
    // r = m c with m = a b; m also drives output o2 in one variant.
    for (bool shared : {false, true}) {
        network_t *net = network_alloc();
        node_t *a = nb::input(net, "a"), *b = nb::input(net, "b"), *c = nb::input(net, "c");
        node_t *m = nb::gate(net, "m", {a, b}, {"11"});
        node_t *r = nb::gate(net, "r", {m, c}, {"11", "00"});
        nb::output(net, r, "o1");
        if (shared)
            nb::output(net, m, "o2");
        array_t *list = array_alloc(sizeof(node_t *), 0);
        array_insert_last(node_t *, list, r);
        array_insert_last(node_t *, list, m);
        st_table *cone = st_new_table(st_compare_pointers, st_hash_pointer);
        for (node_t *x : {r, m, a, b, c})
            st_insert(cone, x, 0);
        st_table *dup = st_new_table(st_compare_pointers, st_hash_pointer);
        EXPECT_EQ(speed_dup_area(list, cone, dup, 4), shared ? 2.0 : 0.0) << shared;
        EXPECT_EQ(st_is_member(dup, m), shared ? 1 : 0);
        st_release_table(dup);
        st_release_table(cone);
        array_free(list);
        network_free(net);
    }
}

// A chain a -> n1 -> n2 -> n3 -> f, or two branches x, y into z.
struct weighted_net {
    network_t *net;
    std::map<std::string, node_t *> node;
};

weighted_net chain() {
    weighted_net w{network_alloc(), {}};
    node_t *prev = nb::input(w.net, "a");
    for (const char *name : {"n1", "n2", "n3"})
        prev = w.node[name] = nb::gate(
            w.net, name, {prev, nb::input(w.net, (std::string(name) + "i").c_str())}, {"11"});
    nb::output(w.net, prev, "f");
    return w;
}

weighted_net branches() {
    weighted_net w{network_alloc(), {}};
    node_t *a = nb::input(w.net, "a"), *b = nb::input(w.net, "b");
    w.node["x"] = nb::gate(w.net, "x", {a, b}, {"10"});
    w.node["y"] = nb::gate(w.net, "y", {a, b}, {"01"});
    w.node["z"] = nb::gate(w.net, "z", {w.node["x"], w.node["y"]}, {"1-", "-1"});
    nb::output(w.net, w.node["z"], "f");
    return w;
}

TEST(SpeedCutset, MinimumWeightCut) {
    struct row {
        weighted_net (*make)();
        std::map<std::string, int> weights;
        std::vector<std::string> cut;
    };
    for (const row &r : std::vector<row>{
             {chain, {{"n1", 5}, {"n2", 2}, {"n3", 7}}, {"n2"}},
             {chain, {{"n1", 1}, {"n2", 9}, {"n3", 9}}, {"n1"}},
             {chain, {{"n2", 4}, {"n3", 3}}, {"n3"}},
             {branches, {{"x", 3}, {"y", 4}, {"z", 6}}, {"z"}},
             {branches, {{"x", 3}, {"y", 4}, {"z", 8}}, {"x", "y"}},
             {branches, {}, {}},
         }) {
        weighted_net w = r.make();
        st_table *weights = st_new_table(st_compare_pointers, st_hash_pointer);
        for (const auto &[name, weight] : r.weights)
            st_insert(weights, w.node.at(name), weight);
        array_t *cut = speed_compute_cutset(w.net, weights);
        EXPECT_EQ(names_of(cut), r.cut);
        array_free(cut);
        st_release_table(weights);
        network_free(w.net);
    }
}

TEST(SpeedCutset, NetworkNamesThatClashWithFlowNodeNames) {
    // Nodes named x, x_dup and maxflow_source, all weighted: the flow graph
    // must still have one node per name, and the cut name the right node.
    network_t *net = network_alloc();
    node_t *a = nb::input(net, "a"), *b = nb::input(net, "b");
    node_t *x = nb::gate(net, "x", {a, b}, {"11"});
    node_t *xd = nb::gate(net, "x_dup", {x, b}, {"10"});
    node_t *ms = nb::gate(net, "maxflow_source", {xd, a}, {"1-", "-0"});
    nb::output(net, ms, "f");
    struct row {
        int wx, wxd, wms;
        std::string cut;
    };
    for (const row &r :
         std::vector<row>{{5, 1, 7, "x_dup"}, {1, 5, 7, "x"}, {5, 7, 1, "maxflow_source"}}) {
        st_table *weights = st_new_table(st_compare_pointers, st_hash_pointer);
        st_insert(weights, x, r.wx);
        st_insert(weights, xd, r.wxd);
        st_insert(weights, ms, r.wms);
        array_t *cut = speed_compute_cutset(net, weights);
        EXPECT_EQ(names_of(cut), std::vector<std::string>{r.cut});
        array_free(cut);
        st_release_table(weights);
    }
    network_free(net);
}

TEST(SpeedWeights, EqualFiguresGiveTheLevelShare) {
    // Two identical cones side by side: both roots on level 1, equal figures.
    network_t *net = network_alloc();
    for (const char *side : {"p", "q"}) {
        std::vector<node_t *> in;
        for (int i = 0; i < 4; i++) {
            node_t *pi = nb::input(net, (std::string(side) + std::to_string(i)).c_str());
            delay_set_parameter(pi, DELAY_ARRIVAL_RISE, (double)i);
            delay_set_parameter(pi, DELAY_ARRIVAL_FALL, (double)i);
            in.push_back(pi);
        }
        nb::output(net, nb::gate(net, (std::string(side) + "n").c_str(), in, {"11--", "--11"}),
                   (std::string(side) + "f").c_str());
    }
    for (double area_weight : {0.0, 1.0}) {
        speed_param sp = traced(net);
        sp.area_weight = area_weight;
        st_table *weights = speed_compute_weights(net, &sp, nullptr);
        EXPECT_EQ(st_count(weights), 2);
        for (const char *name : {"pn", "qn"}) {
            int w = 0;
            EXPECT_TRUE(st_lookup_int(weights, network_find_node(net, name), &w));
            EXPECT_EQ(w, 1) << name; // ceil((1 + area_weight * 0) / 2)
        }
        st_release_table(weights);
    }
    network_free(net);
}

TEST(SpeedWeights, MetRequiredTimesLeaveNothingCritical) {
    weighted_net w = chain();
    delay_time_t late = {100.0, 100.0};
    node_t *f = network_get_po(w.net, 0);
    delay_set_parameter(f, DELAY_REQUIRED_RISE, late.rise);
    delay_set_parameter(f, DELAY_REQUIRED_FALL, late.fall);
    speed_param sp = traced(w.net);
    EXPECT_EQ(sp.crit_slack, -1.0);
    st_table *weights = speed_compute_weights(w.net, &sp, nullptr);
    EXPECT_EQ(st_count(weights), 0);
    array_t *cut = speed_compute_cutset(w.net, weights);
    EXPECT_EQ(array_n(cut), 0);
    array_free(cut);
    st_release_table(weights);
    network_free(w.net);
}

TEST(SpeedWeights, ListedNodesPrintTheirWeights) {
    // n1 reads two inputs (avoided); n3 has a wide enough cone.
    weighted_net w = chain();
    speed_param sp = traced(w.net);
    array_t *list = array_alloc(sizeof(node_t *), 0);
    array_insert_last(node_t *, list, w.node["n1"]);
    array_insert_last(node_t *, list, w.node["n3"]);
    stream_capture out(stream_capture::OUT);
    st_release_table(speed_compute_weights(w.net, &sp, list));
    EXPECT_EQ(out.take(), "n1         Weight( NEEDS TO BE AVOIDED  )   = 100000\n");
    sp.debug = 1;
    st_release_table(speed_compute_weights(w.net, &sp, list));
    std::string text = out.take();
    EXPECT_NE(text.find("n1         Weight( NEEDS TO BE AVOIDED  )   = 100000\n"),
              std::string::npos);
    EXPECT_NE(text.find("{f}        Weight(t="), std::string::npos) << text; // n3
    array_free(list);
    network_free(w.net);
}

TEST(SpeedRegion, AbsorbCollapsesCriticalFaninsWithinTheDistance) {
    for (int distance : {1, 2, 3}) {
        weighted_net w = chain();
        std::vector<node_t *> leaves = sp_test::inputs(w.net);
        node_t *f = network_get_po(w.net, 0);
        tt::table want = function_of(f, leaves);
        speed_param sp = traced(w.net);
        sp.distance = distance;
        speed_absorb_region(w.node["n3"], &sp);
        EXPECT_EQ(function_of(f, leaves), want);
        EXPECT_CONSISTENT(w.net);
        // n2 always goes, n1 only from distance 2 on.
        EXPECT_EQ(network_find_node(w.net, "n2"), nullptr) << distance;
        EXPECT_EQ(network_find_node(w.net, "n1") != nullptr, distance == 1) << distance;
        EXPECT_EQ(w.node["n3"]->nin, distance == 1 ? 3 : 4) << distance;
        network_free(w.net);
    }
    network_t *net = network_alloc();
    node_t *a = nb::input(net, "a");
    nb::output(net, nb::gate(net, "n", {a}, {"0"}), "f");
    speed_param sp = traced(net);
    stream_capture out(stream_capture::OUT);
    speed_absorb_region(a, &sp);
    EXPECT_EQ(out.take(), "Can only absorb internal nodes \n");
    network_free(net);
}

TEST(SpeedRegion, CollapsingKeepsLatchEnds) {
    // n = r x' with r = l x: collapsed, n is 0 and r, x lose their readers;
    // the latch output l must stay, x (a plain input) goes.
    network_t *net = network_alloc();
    node_t *l = nb::input(net, "l");
    node_t *x = nb::input(net, "x");
    node_t *r = nb::gate(net, "r", {l, x}, {"11"});
    node_t *n = nb::gate(net, "n", {r, x}, {"10"});
    node_t *f = nb::output(net, n, "f");
    node_t *y = nb::input(net, "y");
    node_t *next = nb::output(net, nb::gate(net, "d", {y}, {"0"}), "next");
    latch_t *latch;
    network_create_latch(net, &latch, next, l);
    array_t *region = array_alloc(sizeof(node_t *), 0);
    array_insert_last(node_t *, region, n);
    array_insert_last(node_t *, region, r);
    speed_param sp = sp_test::defaults();
    speed_collapse_region(n, &sp, region, nullptr);
    array_free(region);
    EXPECT_EQ(node_function(f->fanin[0]), NODE_0);
    EXPECT_EQ(network_find_node(net, "l"), l);
    EXPECT_EQ(network_find_node(net, "x"), nullptr);
    EXPECT_EQ(lsLength(net->latch), 1);
    EXPECT_CONSISTENT(net);
    network_free(net);
}

} // namespace
