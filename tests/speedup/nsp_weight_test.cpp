// The network-level speed-up's weights and choice of nodes: which row each
// critical node keeps, the savings and the guaranteed saving, the slack gap
// of the outputs, the cheapest satisfying set of a decision diagram against
// brute force, and the selection of the node set on small networks.
#include "capture.h"
#include "net_builder.h"
#include "random_net.h"
#include "speed_support.h"

#include "bdd/bdd.h"
#include "foundation/util.h"
#include "network/sweep.h"
#include "shell/shell.h"
#include "speedup/new_speed.h"
#include "speedup/speedup.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

// ---- Rows whose trials give chosen figures ----

// A trial's result: the region with its inputs delta earlier (so the gain
// is delta under the unit model), or a fresh two-input AND of the region's
// first two inputs (one unit faster than a two-level region, and of two
// literals); with pad dangling two-literal nodes added for area.
struct trial {
    double delta = 0.0;
    int pad = 0;
    bool fresh = false;
};

std::map<const nsp_transform_t *, trial> trials;
// Added to a row's delta for the region of the node of that name.
std::map<std::string, double> node_delta;

void shift_inputs(network_t *net, double delta) {
    for (ls_item *item = net->pi->first; item != nullptr; item = item->next) {
        node_t *pi = (node_t *)item->data;
        for (int code : {DELAY_ARRIVAL_RISE, DELAY_ARRIVAL_FALL})
            delay_set_parameter(pi, code, delay_get_parameter(pi, code) - delta);
    }
}

network_t *fresh_and(network_t *region) {
    network_t *net = network_alloc();
    network_set_name(net, network_name(region));
    delay_dup_network_record(net, region);
    std::vector<node_t *> pis;
    for (ls_item *item = region->pi->first; item != nullptr; item = item->next) {
        node_t *old = (node_t *)item->data;
        node_t *pi = nb::input(net, old->name);
        for (int code : {DELAY_ARRIVAL_RISE, DELAY_ARRIVAL_FALL})
            delay_set_parameter(pi, code, delay_get_parameter(old, code));
        pis.push_back(pi);
    }
    node_t *x = pis.size() > 1 ? nb::gate(net, nullptr, {pis[0], pis[1]}, {"11"})
                               : nb::gate(net, nullptr, {pis[0]}, {"1"});
    nb::output(net, x, network_get_po(region, 0)->name);
    return net;
}

network_t *test_apply(network_t *network, nsp_transform_t *row, speed_param *sp) {
    if (network == nullptr)
        return nullptr;
    const trial &t = trials[row];
    network_t *copy = t.fresh ? fresh_and(network) : nsp_network_dup(network);
    auto extra = node_delta.find(network_name(network));
    shift_inputs(copy, t.delta + (extra != node_delta.end() ? extra->second : 0.0));
    for (int k = 0; k < t.pad && network_num_pi(copy) > 0; k++) {
        node_t *a = network_get_pi(copy, 0);
        if (network_num_pi(copy) > 1)
            nb::gate(copy, nullptr, {a, network_get_pi(copy, 1)}, {"11"});
        else
            nb::gate(copy, nullptr, {a}, {"1"});
    }
    return nsp_apply_finish(copy, sp);
}

// The region collapsed: a real speed-up of deep regions.
network_t *collapse_apply(network_t *network, nsp_transform_t *row, speed_param *sp) {
    (void)row;
    if (network == nullptr)
        return nullptr;
    network_t *copy = nsp_network_dup(network);
    network_collapse(copy);
    return nsp_apply_finish(copy, sp);
}

struct test_rows {
    std::vector<nsp_transform_t> rows;
    array_t *array = nullptr;
    explicit test_rows(const std::vector<trial> &specs, nsp_apply_t apply = test_apply) {
        rows.reserve(specs.size());
        for (size_t i = 0; i < specs.size(); i++)
            rows.push_back({"test", apply, nsp_get_arrival, 2, 1, NSP_TECH_INDEP});
        array = array_alloc(sizeof(nsp_transform_t *), (int)specs.size());
        for (size_t i = 0; i < specs.size(); i++) {
            array_insert_last(nsp_transform_t *, array, &rows[i]);
            trials[&rows[i]] = specs[i];
        }
    }
    ~test_rows() {
        for (nsp_transform_t &row : rows)
            trials.erase(&row);
        array_free(array);
        node_delta.clear();
    }
};

// a b c at 10; g1 = a b, g2 = a b c, N = g1 + g2 drives o: under the unit
// model every node is critical and N's region holds all three (seven
// literals).
struct two_level {
    network_t *net = network_alloc();
    node_t *a, *b, *c, *g1, *g2, *n;
    speed_param sp = sp_test::defaults(DELAY_MODEL_UNIT);
    two_level() {
        a = nb::input(net, "a");
        b = nb::input(net, "b");
        c = nb::input(net, "c");
        for (node_t *pi : {a, b, c})
            for (int code : {DELAY_ARRIVAL_RISE, DELAY_ARRIVAL_FALL})
                delay_set_parameter(pi, code, 10.0);
        g1 = nb::gate(net, "g1", {a, b}, {"11"});
        g2 = nb::gate(net, "g2", {a, b, c}, {"111"});
        n = nb::gate(net, "N", {g1, g2}, {"1-", "-1"});
        nb::output(net, n, "o");
        sp.threshold = 0.5;
        sp.distance = 3;
        EXPECT_TRUE(delay_trace(net, DELAY_MODEL_UNIT));
        speed_set_crit_slack(net, &sp);
    }
    ~two_level() { network_free(net); }
};

st_table *new_table() {
    return st_new_table(st_compare_pointers, st_hash_pointer);
}

new_wght_t *record(st_table *weights, node_t *node) {
    new_wght_t *w = nullptr;
    EXPECT_TRUE(st_lookup(weights, node, &w)) << node->name;
    return w;
}

TEST(NspWeights, ChoiceAmongTheRowsOfANode) {
    // N's figures per row: keep {delta, pad} gains delta at area 2 pad; the
    // fresh AND gains 1 + delta at area 2 pad - 5.
    struct row {
        const char *what;
        int benefit_cost;
        std::vector<trial> rows;
        int best;
    } table[] = {
        {"within 1e-6 the smaller area wins", 0, {{1.0, 1}, {1.0 + 4e-7, 0}}, 1},
        {"within 1e-6 equal areas keep the earlier row", 0, {{1.0, 1}, {1.0 + 4e-7, 1}}, 0},
        {"the larger gain wins", 0, {{1.0, 0}, {2.0, 3}}, 1},
        {"a gain below 1e-6 is never taken after the first", 0, {{-0.5, 0}, {5e-7, 0}}, -1},
        {"a gain below 1e-6 leaves no row", 0, {{5e-7, 0}}, -1},
        {"benefit/cost: after no gain any gain", 1, {{0.0, 0}, {0.5, 3}}, 1},
        {"benefit/cost: positive areas by ratio, kept", 1, {{1.0, 1}, {2.0, 3}}, 0},
        {"benefit/cost: positive areas by ratio, taken", 1, {{1.0, 1}, {3.0, 2}}, 1},
        {"benefit/cost: a saving beats a cost", 1, {{1.0, 1}, {0.0, 0, true}}, 1},
        {"benefit/cost: two savings, the larger share", 1, {{0.0, 0, true}, {1.0, 1, true}}, 1},
        {"benefit/cost: no area beats a cost", 1, {{1.0, 1}, {0.5, 0}}, 1},
        {"benefit/cost: after no area a saving", 1, {{1.0, 0}, {-0.5, 0, true}}, 1},
        {"benefit/cost: after no area no cost", 1, {{1.0, 0}, {2.0, 1}}, 0},
    };
    for (const row &r : table) {
        two_level fx;
        test_rows rows(r.rows);
        fx.sp.transforms = rows.array;
        fx.sp.benefit_cost = r.benefit_cost;
        st_table *weights = new_table();
        double saving = -1;
        new_wght_compute(fx.net, &fx.sp, weights, &saving);
        new_wght_t *w = record(weights, fx.n);
        EXPECT_EQ(w->best, r.best) << r.what;
        if (r.best == -1) {
            EXPECT_EQ(w->indep_net, nullptr) << r.what;
        } else {
            EXPECT_NE(w->indep_net, nullptr) << r.what;
            const trial &t = r.rows[(size_t)r.best];
            EXPECT_NEAR(nsp_best_gain(w), t.delta + (t.fresh ? 1 : 0), 1e-9) << r.what;
            EXPECT_NEAR(nsp_best_area(w), 2 * t.pad - (t.fresh ? 5 : 0), 1e-9) << r.what;
        }
        // Inputs get records whose trials yield nothing.
        EXPECT_EQ(record(weights, fx.a)->best, -1);
        nsp_wght_table_free(weights);
    }
}

// a b c d at 10; g1 = a b, h = a' d, g2 = h c, N = g1 + g2 drives o. Under
// the unit model g1, b and c have slack 1, the rest 0.
struct chain_fixture {
    network_t *net = network_alloc();
    node_t *a, *b, *c, *d, *g1, *h, *g2, *n;
    speed_param sp = sp_test::defaults(DELAY_MODEL_UNIT);
    test_rows rows{{{0.0, 0}}};
    chain_fixture() {
        a = nb::input(net, "a");
        b = nb::input(net, "b");
        c = nb::input(net, "c");
        d = nb::input(net, "d");
        for (node_t *pi : {a, b, c, d})
            for (int code : {DELAY_ARRIVAL_RISE, DELAY_ARRIVAL_FALL})
                delay_set_parameter(pi, code, 10.0);
        g1 = nb::gate(net, "g1", {a, b}, {"11"});
        h = nb::gate(net, "h", {a, d}, {"01"});
        g2 = nb::gate(net, "g2", {h, c}, {"11"});
        n = nb::gate(net, "N", {g1, g2}, {"1-", "-1"});
        nb::output(net, n, "o");
        node_delta = {{"N", 0.3}, {"g1", 2.0}, {"g2", 0.5}, {"h", 1.2}};
        sp.transforms = rows.array;
        sp.distance = 3;
        retrace(1.5);
    }
    void retrace(double threshold) {
        sp.threshold = threshold;
        EXPECT_TRUE(delay_trace(net, (delay_model_t)sp.model));
        speed_set_crit_slack(net, &sp);
    }
    ~chain_fixture() { network_free(net); }
};

TEST(NspWeights, SavingsComeFromTheNodeOrAllItsCriticalFanins) {
    chain_fixture fx;
    st_table *weights = new_table();
    double saving = -1;
    new_wght_compute(fx.net, &fx.sp, weights, &saving);
    EXPECT_EQ(st_count(weights), 8);
    // h and g1 by their own gains; g2 through h and through c's extra
    // slack of 1; N through g2 (g1's share carries its extra slack).
    struct row {
        node_t *node;
        double saving;
    } rows[] = {{fx.h, 1.2}, {fx.g1, 2.0}, {fx.g2, 1.0}, {fx.n, 1.0}, {fx.a, 0.0}, {fx.c, 0.0}};
    for (const row &r : rows)
        EXPECT_NEAR(record(weights, r.node)->saving, r.saving, 1e-9) << r.node->name;
    EXPECT_NEAR(saving, 1.0, 1e-9);
    EXPECT_EQ(record(weights, fx.n)->best, 0);
    nsp_wght_table_free(weights);

    // Without a gain of its own N's saving comes from its fanins alone.
    node_delta["N"] = 0.0;
    weights = new_table();
    new_wght_compute(fx.net, &fx.sp, weights, &saving);
    EXPECT_EQ(record(weights, fx.n)->best, -1);
    EXPECT_NEAR(record(weights, fx.n)->saving, 1.0, 1e-9);
    nsp_wght_table_free(weights);
}

TEST(NspWeights, ASecondPassOnlyAboveTheThreshold) {
    struct row {
        double crit_slack, threshold;
        int records;
        double crit_after, saving;
    } rows[] = {
        // Pass 1 sees a, d, h, g2 and N and guarantees 1.2; pass 2 widens
        // crit_slack to the new worst slack and adds g1, b and c.
        {0.5, 1.1, 8, 1.2, 1.0},
        {0.5, 1.3, 5, 0.5, 1.2},
        {1.5, 1.5, 8, 1.5, 1.0},
    };
    for (const row &r : rows) {
        chain_fixture fx;
        fx.sp.crit_slack = r.crit_slack;
        fx.sp.threshold = r.threshold;
        st_table *weights = new_table();
        double saving = -1;
        new_wght_compute(fx.net, &fx.sp, weights, &saving);
        EXPECT_EQ(st_count(weights), r.records) << r.threshold;
        EXPECT_NEAR(fx.sp.crit_slack, r.crit_after, 1e-9) << r.threshold;
        EXPECT_NEAR(saving, r.saving, 1e-9) << r.threshold;
        nsp_wght_table_free(weights);
    }
}

TEST(NspWeights, NothingLateOrNothingToTry) {
    chain_fixture fx;
    node_t *o = network_find_node(fx.net, "o");
    delay_set_parameter(o, DELAY_REQUIRED_RISE, 100.0);
    delay_set_parameter(o, DELAY_REQUIRED_FALL, 100.0);
    fx.retrace(0.5);
    st_table *weights = new_table();
    double saving = -1;
    new_wght_compute(fx.net, &fx.sp, weights, &saving);
    EXPECT_EQ(saving, 0.0);
    EXPECT_EQ(st_count(weights), 0);
    nsp_wght_table_free(weights);

    // Only the dual row in use: no trial yields a network.
    chain_fixture dual;
    nsp_transform_t row{"dualize", nullptr, nullptr, 2, 1, NSP_DUAL};
    array_t *array = array_alloc(sizeof(nsp_transform_t *), 1);
    array_insert_last(nsp_transform_t *, array, &row);
    dual.sp.transforms = array;
    weights = new_table();
    stream_capture out(stream_capture::OUT);
    new_wght_compute(dual.net, &dual.sp, weights, &saving);
    EXPECT_EQ(saving, 0.0);
    EXPECT_NE(out.text().find("Cannot yet get the dual network\n"), std::string::npos);
    st_generator *gen;
    node_t *node;
    new_wght_t *w;
    st_foreach_item(weights, gen, &node, &w) {
        EXPECT_EQ(w->best, -1);
        EXPECT_EQ(w->saving, 0.0);
    }
    nsp_wght_table_free(weights);
    array_free(array);
}

TEST(NspWeights, TranscriptOfTheComputation) {
    chain_fixture fx;
    fx.sp.debug = 3;
    st_table *weights = new_table();
    double saving;
    stream_capture out(stream_capture::OUT);
    new_wght_compute(fx.net, &fx.sp, weights, &saving);
    std::string text = out.text();
    for (const char *line : {
             "\nPass 1: Computing weigths, crit_slack = 1.50\n",
             "-|At a (-1) D=-10000.00 A=10000.00 (da=0.00 oa=0.00)\n",
             "+|At {o} (0) D=0.30 A=0.00 (da=0.00 oa=8.00)\n",
             "\nPass 1: Computed weigthts of 8 nodes\n",
             "EPS g2 (g2) -- ( 1.20+ 0.00)h ( 0.00+ 1.00)c  AND (0.50) =  1.00\n",
             "EPS {o} (N) -- ( 2.00+ 1.00)g1 ( 1.00+ 0.00)g2  AND (0.30) =  1.00\n",
             "PO {o} : new slack = 0.00 + 1.00 = 1.00\n",
             "Guaranteed saving = 1.00\n",
             "1 (0 new) critical PO's: thresh = 1.00\n",
             "At g1 0 D=2.00 A=0.00 (da=0.00 oa=2.00)\n",
         })
        EXPECT_NE(text.find(line), std::string::npos) << line << "\n---\n" << text;
    nsp_wght_table_free(weights);
}

TEST(NspWeights, OutputSlackGap) {
    struct row {
        std::vector<delay_time_t> required;
        int found;
        double gap;
    } rows[] = {
        {{{5, 5}}, 0, 0.0},
        {{{5, 5}, {5 + 5e-7, 5}}, 0, 0.0},
        // Rise: worst 5, next 6.5; fall: worst 4, next 4.5.
        {{{5, 4}, {6.5, 4.5}, {7, 4.5}}, 1, 0.5},
        {{{5, 4}, {5.2, 9}}, 1, 0.2},
        {{{5, 4}, {5, 9}}, 0, 0.0},
    };
    for (const row &r : rows) {
        network_t *net = network_alloc();
        node_t *a = nb::input(net, "a");
        for (size_t k = 0; k < r.required.size(); k++) {
            node_t *g = nb::gate(net, nullptr, {a}, {"1"});
            node_t *po = nb::output(net, g, ("o" + std::to_string(k)).c_str());
            delay_set_parameter(po, DELAY_REQUIRED_RISE, r.required[k].rise);
            delay_set_parameter(po, DELAY_REQUIRED_FALL, r.required[k].fall);
        }
        ASSERT_TRUE(delay_trace(net, DELAY_MODEL_UNIT));
        double gap = -1;
        EXPECT_EQ(new_wght_po_slack_gap(net, &gap), r.found);
        EXPECT_NEAR(gap, r.gap, 1e-9);
        network_free(net);
    }
}

// ---- The cheapest satisfying set ----

// Functions over n variables as bit tables, by assignment (bit i of m is
// variable i).
using truth = std::vector<bool>;

struct expression {
    bdd_t *f;
    truth t;
};

expression random_expression(std::mt19937 &rng, bdd_manager *mgr, int n, int depth) {
    if (depth == 0 || rng() % 4 == 0) {
        int v = (int)(rng() % n);
        truth t((size_t)1 << n);
        for (size_t m = 0; m < t.size(); m++)
            t[m] = (m >> v) & 1;
        expression e{bdd_get_variable(mgr, v), t};
        if (rng() % 3 == 0) {
            bdd_t *g = bdd_not(e.f);
            bdd_free(e.f);
            e.f = g;
            e.t.flip();
        }
        return e;
    }
    expression x = random_expression(rng, mgr, n, depth - 1);
    expression y = random_expression(rng, mgr, n, depth - 1);
    int op = (int)(rng() % 3);
    expression r;
    r.f = op == 0 ? bdd_and(x.f, y.f, 1, 1) : op == 1 ? bdd_or(x.f, y.f, 1, 0) : bdd_xor(x.f, y.f);
    r.t.resize(x.t.size());
    for (size_t m = 0; m < r.t.size(); m++)
        r.t[m] = op == 0 ? x.t[m] && y.t[m] : op == 1 ? x.t[m] || !y.t[m] : x.t[m] != y.t[m];
    bdd_free(x.f);
    bdd_free(y.f);
    return r;
}

// The cheapest path to 1 of the decision tree in variable order: a
// variable the rest of the function depends on costs its own cost when 1
// and else_cost when 0; one it does not depend on is skipped. Infinite when
// the function is 0.
long long cheapest_path(const truth &t, int n, const std::vector<long long> &cost,
                        long long else_cost, int v = 0) {
    const long long none = std::numeric_limits<long long>::max() / 4;
    bool any = false, all = true;
    for (bool bit : t) {
        any |= bit;
        all &= bit;
    }
    if (!any)
        return none;
    if (all)
        return 0;
    // t holds the function of variables v..n-1 (bit 0 of the index is v).
    truth lo(t.size() / 2), hi(t.size() / 2);
    for (size_t m = 0; m < lo.size(); m++) {
        lo[m] = t[2 * m];
        hi[m] = t[2 * m + 1];
    }
    if (lo == hi)
        return cheapest_path(lo, n, cost, else_cost, v + 1);
    return std::min(cost[(size_t)v] + cheapest_path(hi, n, cost, else_cost, v + 1),
                    else_cost + cheapest_path(lo, n, cost, else_cost, v + 1));
}

struct id_nodes {
    std::vector<node_t *> nodes;
    st_table *ids = st_new_table(st_compare_ints, st_hash_int);
    explicit id_nodes(int n) {
        for (int v = 0; v < n; v++) {
            node_t *node = node_alloc();
            node->name = util_strsav(("v" + std::to_string(v)).c_str());
            nodes.push_back(node);
            st_insert(ids, v, node);
        }
    }
    int id_of(node_t *node) const {
        return (int)(std::find(nodes.begin(), nodes.end(), node) - nodes.begin());
    }
    ~id_nodes() {
        for (node_t *node : nodes)
            node_free(node);
        st_release_table(ids);
    }
};

TEST(NspCheapestSet, AgainstBruteForceOnRandomFunctions) {
    int checked = 0;
    for (unsigned seed = 1; seed <= 60; seed++) {
        std::mt19937 rng(seed);
        const int n = 2 + (int)(seed % 11);
        bdd_manager *mgr = bdd_start(n);
        expression e = random_expression(rng, mgr, n, 2 + (int)(seed % 5));
        const bool negative = seed % 2 == 0;
        std::vector<long long> cost((size_t)n);
        std::vector<nsp_cost_t> costs((size_t)n);
        for (int v = 0; v < n; v++) {
            cost[(size_t)v] = (long long)(rng() % 20) - (negative ? 8 : 0);
            costs[(size_t)v] = cost[(size_t)v];
        }
        id_nodes ids(n);
        nsp_cost_t total = -1;
        array_t *set = new_wght_min_cost_set(e.f, ids.ids, costs.data(), 0, &total);
        const long long best = cheapest_path(e.t, n, cost, 0);
        if (set == nullptr) {
            EXPECT_TRUE(bdd_is_tautology(e.f, 0)) << seed;
            EXPECT_EQ(total, 0);
        } else {
            size_t m = 0;
            long long sum = 0;
            for (int i = 0; i < array_n(set); i++) {
                int v = ids.id_of(array_fetch(node_t *, set, i));
                m |= (size_t)1 << v;
                sum += cost[(size_t)v];
            }
            EXPECT_TRUE(e.t[m]) << "the set does not satisfy F, seed " << seed;
            EXPECT_EQ(total, sum) << seed;
            EXPECT_EQ(total, best) << seed;
            if (!negative) {
                // With costs of at least 0 no satisfying set is cheaper.
                for (size_t s = 0; s < e.t.size(); s++) {
                    if (!e.t[s])
                        continue;
                    long long c = 0;
                    for (int v = 0; v < n; v++)
                        if ((s >> v) & 1)
                            c += cost[(size_t)v];
                    EXPECT_LE(total, c) << seed;
                }
            }
            array_free(set);
            checked++;
        }
        bdd_free(e.f);
        bdd_end(mgr);
    }
    EXPECT_GT(checked, 40);
}

TEST(NspCheapestSet, ConstantsAndComplementedBranches) {
    bdd_manager *mgr = bdd_start(2);
    id_nodes ids(2);
    std::vector<nsp_cost_t> cost = {5, 1};
    nsp_cost_t total = -1;
    bdd_t *zero = bdd_zero(mgr), *one = bdd_one(mgr);
    EXPECT_EQ(new_wght_min_cost_set(zero, ids.ids, cost.data(), 0, &total), nullptr);
    EXPECT_EQ(total, 0);
    array_t *set = new_wght_min_cost_set(one, ids.ids, cost.data(), 0, &total);
    ASSERT_NE(set, nullptr);
    EXPECT_EQ(array_n(set), 0);
    array_free(set);

    // A function and its complement are one node in two polarities, and so
    // are the branches of a complemented handle.
    bdd_t *x0 = bdd_get_variable(mgr, 0), *x1 = bdd_get_variable(mgr, 1);
    bdd_t *g = bdd_and(x0, x1, 1, 0);
    bdd_t *not_g = bdd_not(g);
    int cg = -1, cn = -1;
    EXPECT_EQ(bdd_get_node(g, &cg), bdd_get_node(not_g, &cn));
    EXPECT_NE(cg, cn);
    for (auto branch : {bdd_then, bdd_else}) {
        bdd_t *b = branch(g), *nb_ = branch(not_g);
        int c1 = -1, c2 = -1;
        bdd_node *n1 = bdd_get_node(b, &c1), *n2 = bdd_get_node(nb_, &c2);
        EXPECT_EQ(n1, n2);
        EXPECT_NE(c1, c2);
        bdd_t *back = bdd_not(nb_);
        EXPECT_TRUE(bdd_equal(back, b));
        bdd_free(back);
        bdd_free(b);
        bdd_free(nb_);
    }

    // F = x0 x1 + x0' x1': x1 is reached once directly and once through a
    // complement edge; the path through the complement costs nothing.
    bdd_t *f = bdd_xnor(x0, x1);
    set = new_wght_min_cost_set(f, ids.ids, cost.data(), 0, &total);
    ASSERT_NE(set, nullptr);
    EXPECT_EQ(array_n(set), 0);
    EXPECT_EQ(total, 0);
    array_free(set);
    // With a negative cost on x0 the other path is cheaper: both variables.
    cost = {-5, 1};
    set = new_wght_min_cost_set(f, ids.ids, cost.data(), 0, &total);
    ASSERT_NE(set, nullptr);
    EXPECT_EQ(array_n(set), 2);
    EXPECT_EQ(total, -4);
    array_free(set);
    // Sums far beyond 32 bits still count as paths.
    cost = {(nsp_cost_t)1 << 40, (nsp_cost_t)1 << 41};
    bdd_t *both = bdd_and(x0, x1, 1, 1);
    set = new_wght_min_cost_set(both, ids.ids, cost.data(), 0, &total);
    ASSERT_NE(set, nullptr);
    EXPECT_EQ(array_n(set), 2);
    EXPECT_EQ(total, ((nsp_cost_t)1 << 40) + ((nsp_cost_t)1 << 41));
    array_free(set);
    for (bdd_t *h : {zero, one, x0, x1, g, not_g, f, both})
        bdd_free(h);
    bdd_end(mgr);
}

// ---- The selection ----

// Whether the set meets the requirement t at the node: t is below 1e-6, or
// the node is in the set with a chosen row that gains t, or every critical
// fanin edge into a weighted node meets t less the edge's extra slack.
bool meets(node_t *node, double t, const std::set<node_t *> &set, st_table *weights,
           speed_param *sp) {
    if (t < 1e-6)
        return true;
    new_wght_t *w = nullptr;
    st_lookup(weights, node, &w);
    if (set.count(node) && w != nullptr && w->best != -1 && nsp_best_gain(w) >= t)
        return true;
    std::vector<std::pair<node_t *, double>> edges;
    double m = 10000.0;
    for (int j = 0; j < node->nin; j++) {
        node_t *f = node->fanin[j];
        delay_time_t req;
        if (!st_is_member(weights, f) ||
            !delay_wire_required_time(node, j, (delay_model_t)sp->model, &req))
            continue;
        delay_time_t arr = delay_arrival_time(f);
        double s = std::min(req.rise - arr.rise, req.fall - arr.fall);
        if (s < sp->crit_slack - 1e-6) {
            edges.push_back({f, s});
            m = std::min(m, s);
        }
    }
    if (edges.empty())
        return false;
    for (auto [f, s] : edges)
        if (!meets(f, t - (s - m), set, weights, sp))
            return false;
    return true;
}

std::set<node_t *> as_set(array_t *nodes) {
    std::set<node_t *> out;
    for (int i = 0; i < array_n(nodes); i++)
        out.insert(array_fetch(node_t *, nodes, i));
    return out;
}

TEST(NspSelect, UnitModelTakesTheFirstCheapestSet) {
    chain_fixture fx;
    nb::output(fx.net, fx.n, "o2");
    fx.retrace(1.5);
    st_table *weights = new_table();
    double saving;
    new_wght_compute(fx.net, &fx.sp, weights, &saving);
    ASSERT_NEAR(saving, 1.0, 1e-9);
    fx.sp.debug = 2;
    stream_capture out(stream_capture::OUT);
    array_t *set = new_wght_select_nodes(fx.net, &fx.sp, weights, saving);
    ASSERT_NE(set, nullptr);
    // N passes its requirement to g2 (g1's share is off), g2 to h (c ends
    // it), and h meets it with its own row.
    EXPECT_EQ(as_set(set), std::set<node_t *>{fx.h});
    std::string text = out.text();
    // Two outputs share the driver N: one requirement, the first output's.
    EXPECT_NE(text.find("Target improvement for {o} = 1.00\n"), std::string::npos) << text;
    EXPECT_EQ(text.find("Target improvement for {o2}"), std::string::npos) << text;
    EXPECT_NE(text.find("SOLUTION (1 node) =  h \n"), std::string::npos) << text;
    EXPECT_EQ(text.find("check;"), std::string::npos) << text;
    array_free(set);

    // A target too small for any output: F = 1 and the empty set.
    set = new_wght_select_nodes(fx.net, &fx.sp, weights, 1e-6);
    ASSERT_NE(set, nullptr);
    EXPECT_EQ(array_n(set), 0);
    array_free(set);
    nsp_wght_table_free(weights);
}

TEST(NspSelect, EveryCheapestSetMeetsTheRequirements) {
    int sets = 0;
    for (unsigned seed = 1; seed <= 40; seed++) {
        std::mt19937 rng(seed);
        network_t *net = rn::random_network(rng, {6, 0, 30, 4});
        for (ls_item *item = net->pi->first; item != nullptr; item = item->next)
            for (int code : {DELAY_ARRIVAL_RISE, DELAY_ARRIVAL_FALL})
                delay_set_parameter((node_t *)item->data, code, 10.0);
        std::vector<trial> specs;
        for (int r = 0; r < 3; r++)
            specs.push_back({0.0, (int)(rng() % 3)});
        test_rows rows(specs);
        for (ls_item *item = net->nodes->first; item != nullptr; item = item->next) {
            node_t *node = (node_t *)item->data;
            if (node->type == INTERNAL && rng() % 3 != 0)
                node_delta[node->name] = (double)(rng() % 30) / 10.0 - 0.5;
        }
        speed_param sp = sp_test::defaults(DELAY_MODEL_UNIT);
        sp.transforms = rows.array;
        sp.threshold = 1.0 + (double)(rng() % 3);
        sp.distance = 1 + (int)(rng() % 3);
        sp.selection = (int)(rng() % 4);
        sp.fewest = (int)(rng() % 2);
        sp.benefit_cost = (int)(rng() % 2);
        ASSERT_TRUE(delay_trace(net, DELAY_MODEL_UNIT));
        speed_set_crit_slack(net, &sp);
        st_table *weights = new_table();
        double saving;
        new_wght_compute(net, &sp, weights, &saving);
        if (saving >= 1e-6) {
            double worst;
            speed_min_slack_output(net, &worst);
            array_t *set = new_wght_select_nodes(net, &sp, weights, saving);
            ASSERT_NE(set, nullptr);
            std::set<node_t *> chosen = as_set(set);
            std::set<node_t *> drivers;
            for (ls_item *item = net->po->first; item != nullptr; item = item->next) {
                node_t *po = (node_t *)item->data;
                if (!speed_is_critical(po, &sp) || !drivers.insert(po->fanin[0]).second)
                    continue;
                double r = (worst + saving) - GETMIN(delay_slack_time(po)) - 1e-6;
                EXPECT_TRUE(meets(po->fanin[0], r, chosen, weights, &sp))
                    << "seed " << seed << " output " << po->name;
            }
            array_free(set);
            sets++;
        }
        nsp_wght_table_free(weights);
        network_free(net);
    }
    // Not vacuous: some seeds leave a saving to select for.
    EXPECT_GT(sets, 0);
}

// The trials of a transcript at debug 3, stage by stage.
struct stage {
    std::vector<std::set<std::string>> evaluated; // "Just evaluated" sets
    std::vector<bool> slower;                     // per trial
};

std::vector<stage> stages_of(const std::string &text) {
    std::vector<stage> out(1);
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("FAILED check; IMPROVEMENT = ", 0) == 0 ||
            line.rfind("PASSED check; IMPROVEMENT = ", 0) == 0)
            out.back().slower.push_back(line[28] == '-');
        if (line.rfind("Just evaluated ## ", 0) == 0) {
            std::istringstream words(line.substr(18));
            std::set<std::string> set;
            std::string w;
            while (words >> w && w != "##")
                set.insert(w);
            out.back().evaluated.push_back(set);
        }
        if (line.rfind("REDUCING THRESHOLD TO ", 0) == 0)
            out.emplace_back();
    }
    return out;
}

bool includes(const std::set<std::string> &big, const std::set<std::string> &small) {
    return std::includes(big.begin(), big.end(), small.begin(), small.end());
}

TEST(NspSelect, TrialsExcludeSupersetsAndHalveTheTarget) {
    // Rows whose gains are only on paper: no trial helps, every stage
    // halves the target down to 0.01.
    int checked = 0;
    for (unsigned seed = 1; seed <= 16; seed++) {
        std::mt19937 rng(seed);
        network_t *net = rn::random_network(rng, {6, 0, 30, 4});
        test_rows rows({{0.0, 1}, {0.0, 0}});
        for (ls_item *item = net->nodes->first; item != nullptr; item = item->next) {
            node_t *node = (node_t *)item->data;
            if (node->type == INTERNAL)
                node_delta[node->name] = 0.5 + (double)(rng() % 20) / 10.0;
        }
        speed_param sp = sp_test::defaults(DELAY_MODEL_UNIT_FANOUT);
        sp.transforms = rows.array;
        sp.threshold = 2.0;
        sp.distance = 2;
        sp.num_cutsets = 2;
        ASSERT_TRUE(delay_trace(net, DELAY_MODEL_UNIT_FANOUT));
        speed_set_crit_slack(net, &sp);
        st_table *weights = new_table();
        double saving;
        new_wght_compute(net, &sp, weights, &saving);
        if (saving >= 1e-6) {
            sp.debug = 3;
            stream_capture out(stream_capture::OUT);
            array_t *set = new_wght_select_nodes(net, &sp, weights, saving);
            sp.debug = 0;
            ASSERT_NE(set, nullptr);
            std::vector<stage> stages = stages_of(out.text());
            std::vector<std::set<std::string>> slower_sets;
            for (const stage &st : stages) {
                EXPECT_LE(st.slower.size(), 3u) << "seed " << seed;
                for (size_t k = 0; k < st.evaluated.size(); k++) {
                    for (size_t j = 0; j < k; j++)
                        EXPECT_FALSE(includes(st.evaluated[k], st.evaluated[j]))
                            << "seed " << seed << ": a superset within a stage";
                    for (const auto &s : slower_sets)
                        EXPECT_FALSE(includes(st.evaluated[k], s))
                            << "seed " << seed << ": a superset of a slower set";
                }
                for (size_t k = 0; k < st.evaluated.size() && k < st.slower.size(); k++)
                    if (st.slower[k])
                        slower_sets.push_back(st.evaluated[k]);
            }
            array_free(set);
            checked++;
        }
        nsp_wght_table_free(weights);
        network_free(net);
    }
    EXPECT_GT(checked, 0);
}

TEST(NspSelect, ARealSpeedUpIsAcceptedAndNeverSlower) {
    // Collapsing the regions of a deep chain is a real gain under the
    // unit-fanout model.
    network_t *net = network_alloc();
    std::vector<node_t *> pis;
    for (int i = 0; i < 8; i++)
        pis.push_back(nb::input(net, ("x" + std::to_string(i)).c_str()));
    node_t *prev = pis[0];
    for (int i = 1; i < 8; i++)
        prev = nb::gate(net, ("c" + std::to_string(i)).c_str(), {prev, pis[(size_t)i]}, {"11"});
    nb::output(net, prev, "f");
    nsp_transform_t row{"collapse", collapse_apply, nsp_get_arrival, 2, 1, NSP_TECH_INDEP};
    array_t *array = array_alloc(sizeof(nsp_transform_t *), 1);
    array_insert_last(nsp_transform_t *, array, &row);
    speed_param sp = sp_test::defaults(DELAY_MODEL_UNIT_FANOUT);
    sp.transforms = array;
    sp.threshold = 1.0;
    sp.distance = 3;
    ASSERT_TRUE(delay_trace(net, DELAY_MODEL_UNIT_FANOUT));
    speed_set_crit_slack(net, &sp);
    st_table *weights = new_table();
    double saving;
    new_wght_compute(net, &sp, weights, &saving);
    ASSERT_GT(saving, 1e-6);
    sp.debug = 2;
    stream_capture out(stream_capture::OUT);
    array_t *set = new_wght_select_nodes(net, &sp, weights, saving);
    ASSERT_NE(set, nullptr);
    EXPECT_GT(array_n(set), 0);
    EXPECT_NE(out.text().find("Accepting (2) D= "), std::string::npos) << out.text();
    // Tried again, the kept set passes and is not slower.
    sp.debug = 0;
    array_t *result = nullptr;
    int accepted = 0, worse = 1;
    EXPECT_EQ(new_wght_evaluate(net, &sp, weights, 1e-6, set, 1, &result, &accepted, &worse), 1);
    EXPECT_EQ(accepted, 1);
    EXPECT_EQ(worse, 0);
    array_free(result);
    array_free(set);
    // Nothing to evaluate.
    EXPECT_EQ(new_wght_evaluate(net, &sp, weights, 0.0, nullptr, 0, &result, &accepted, &worse), 0);
    nsp_wght_table_free(weights);
    array_free(array);
    network_free(net);
}

} // namespace
