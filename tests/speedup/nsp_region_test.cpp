// The network-level speed-up's local networks and regions: which nodes a
// region takes under each selection method, the region and fanout networks,
// pruning and ordering a selection, and cutting regions out and putting
// them back, which must give back the network's function.
#include "capture.h"
#include "net_builder.h"
#include "random_net.h"
#include "speed_support.h"

#include "bdd/ntbdd.h"
#include "foundation/util.h"
#include "network/sweep.h"
#include "shell/shell.h"
#include "speedup/new_speed.h"
#include "speedup/speedup.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace {

// a b c d e f h
// g1 = a b, g2 = g1 c, g3 = g2' (two fanouts), g4 = g3 d, s1 = e f,
// s2 = h + e (two fanouts), N = g4 s1 s2; outputs N, g3, s2. Under the unit
// model with d at 1 and h at 1.2, the critical nodes (threshold 0.5) are
// N, g4, g3, g2, g1, a and b.
struct region_fixture {
    network_t *net = network_alloc();
    node_t *a, *b, *c, *d, *e, *f, *h, *g1, *g2, *g3, *g4, *s1, *s2, *n;
    speed_param sp = sp_test::defaults(DELAY_MODEL_UNIT);

    region_fixture() {
        a = nb::input(net, "a");
        b = nb::input(net, "b");
        c = nb::input(net, "c");
        d = nb::input(net, "d");
        e = nb::input(net, "e");
        f = nb::input(net, "f");
        h = nb::input(net, "h");
        g1 = nb::gate(net, "g1", {a, b}, {"11"});
        g2 = nb::gate(net, "g2", {g1, c}, {"11"});
        g3 = nb::gate(net, "g3", {g2}, {"0"});
        g4 = nb::gate(net, "g4", {g3, d}, {"11"});
        s1 = nb::gate(net, "s1", {e, f}, {"11"});
        s2 = nb::gate(net, "s2", {h, e}, {"1-", "-1"});
        n = nb::gate(net, "N", {g4, s1, s2}, {"111"});
        nb::output(net, n, "o1");
        nb::output(net, g3, "o3");
        nb::output(net, s2, "o4");
        delay_set_parameter(d, DELAY_ARRIVAL_RISE, 1.0);
        delay_set_parameter(d, DELAY_ARRIVAL_FALL, 1.0);
        delay_set_parameter(h, DELAY_ARRIVAL_RISE, 1.2);
        delay_set_parameter(h, DELAY_ARRIVAL_FALL, 1.2);
        sp.threshold = 0.5;
        retrace();
    }
    void retrace() {
        EXPECT_TRUE(delay_trace(net, (delay_model_t)sp.model));
        speed_set_crit_slack(net, &sp);
    }
    ~region_fixture() { network_free(net); }
};

std::vector<std::string> names_of(array_t *nodes) {
    std::vector<std::string> out;
    for (int i = 0; i < array_n(nodes); i++)
        out.push_back(array_fetch(node_t *, nodes, i)->name);
    return out;
}

std::set<std::string> terminal_names(lsList list) {
    std::set<std::string> out;
    for (ls_item *item = list->first; item != nullptr; item = item->next)
        out.insert(((node_t *)item->data)->name);
    return out;
}

TEST(NspLocal, RegionNodesPerSelectionMethod) {
    struct row {
        int selection, distance;
        std::vector<std::string> nodes;
    } rows[] = {
        // crit stops at the non-critical fanins.
        {0, 2, {"N", "g4", "g3"}},
        {0, 0, {"N"}},
        // transitive takes every internal fanin within the distance.
        {1, 2, {"N", "g4", "s1", "s2", "g3"}},
        // compromise adds s2, whose input h arrives within the window.
        {2, 2, {"N", "g4", "g3", "s2"}},
        // tree: fanout-free fanins whatever the distance, the non-critical
        // s1 as a leaf, and through the chain below g3 (two fanouts, one
        // fanin) down to g2 and its fanout-free fanin g1.
        {3, 1, {"N", "g4", "s1", "g3", "g2", "g1"}},
        {3, 0, {"N", "g4", "s1", "g3"}},
    };
    region_fixture fx;
    for (const row &r : rows) {
        fx.sp.selection = r.selection;
        fx.sp.distance = r.distance;
        st_table *table = st_new_table(st_compare_pointers, st_hash_pointer);
        array_t *nodes = nsp_region_nodes(fx.n, &fx.sp, table);
        EXPECT_EQ(names_of(nodes), r.nodes) << r.selection << " " << r.distance;
        EXPECT_EQ(st_count(table), array_n(nodes));
        array_free(nodes);
        st_release_table(table);
    }

    fx.sp.selection = 2;
    fx.sp.distance = 2;
    fx.sp.debug = 3;
    stream_capture out(stream_capture::OUT);
    st_table *table = st_new_table(st_compare_pointers, st_hash_pointer);
    array_free(nsp_region_nodes(fx.n, &fx.sp, table));
    st_release_table(table);
    EXPECT_EQ(out.text().rfind("At {o1} COMPROMISE added 1 nodes in [1.00 2.20]\n", 0), 0u)
        << out.text();
}

TEST(NspLocal, RegionNetworkOfANode) {
    region_fixture fx;
    fx.sp.selection = 1;
    fx.sp.distance = 2;
    double extra = -1;
    EXPECT_EQ(nsp_region_network(fx.a, &fx.sp, &extra), nullptr);
    EXPECT_EQ(nsp_region_network(network_get_po(fx.net, 0), &fx.sp, &extra), nullptr);

    network_t *region = nsp_region_network(fx.n, &fx.sp, &extra);
    ASSERT_NE(region, nullptr);
    EXPECT_STREQ(network_name(region), "N");
    // e feeds s1 at pin 0 and s2 at pin 1; s2 comes first (the nodes are
    // taken from the last), so e's one input is named after pin 1.
    EXPECT_EQ(terminal_names(region->pi),
              (std::set<std::string>{"g2#0", "h#0", "e#1", "f#1", "d#1"}));
    EXPECT_EQ(terminal_names(region->po), (std::set<std::string>{"N"}));
    // s2 and g3 also drive outputs: their area is what the region
    // duplicates.
    EXPECT_DOUBLE_EQ(extra, 3.0);
    node_t *d_in = network_find_node(region, "d#1");
    delay_time_t arrival;
    ASSERT_TRUE(delay_get_pi_arrival_time(d_in, &arrival));
    EXPECT_DOUBLE_EQ(arrival.rise, 1.0);
    node_t *po = network_get_po(region, 0);
    double load;
    ASSERT_TRUE(delay_get_po_load(po, &load));
    EXPECT_DOUBLE_EQ(load, delay_load(fx.n));

    std::vector<node_t *> outside = {fx.g2, fx.h, fx.e, fx.f, fx.d};
    std::vector<node_t *> inside;
    for (const char *name : {"g2#0", "h#0", "e#1", "f#1", "d#1"})
        inside.push_back(network_find_node(region, name));
    EXPECT_TRUE(sp_test::function_of(po, inside) == sp_test::function_of(fx.n, outside));
    network_free(region);
}

TEST(NspLocal, FanoutNetworkCarriesTheSurroundings) {
    region_fixture fx;
    fx.sp.model = DELAY_MODEL_UNIT_FANOUT;
    delay_set_parameter(fx.e, DELAY_DRIVE_RISE, 0.3);
    delay_set_parameter(fx.e, DELAY_DRIVE_FALL, 0.4);
    delay_set_default_parameter(fx.net, DELAY_DEFAULT_DRIVE_RISE, 0.05);
    delay_set_default_parameter(fx.net, DELAY_DEFAULT_DRIVE_FALL, 0.06);
    // o4 is due early: s2, and so e at s2, has less time than e at s1.
    node_t *o4 = network_find_node(fx.net, "o4");
    delay_set_parameter(o4, DELAY_REQUIRED_RISE, 2.0);
    delay_set_parameter(o4, DELAY_REQUIRED_FALL, 2.0);
    fx.retrace();

    struct row {
        node_t *node;
        delay_time_t drive;
    } rows[] = {
        // An input with a drive of its own keeps it; one without takes the
        // network's default.
        {fx.e, {0.3, 0.4}},
        {fx.f, {0.05, 0.06}},
    };
    for (const row &r : rows) {
        network_t *region = nsp_fanout_network(r.node, &fx.sp);
        node_t *copy = network_find_node(region, r.node->name);
        ASSERT_NE(copy, nullptr);
        EXPECT_EQ(copy->type, PRIMARY_INPUT);
        delay_time_t drive;
        ASSERT_TRUE(delay_get_pi_drive(copy, &drive));
        EXPECT_DOUBLE_EQ(drive.rise, r.drive.rise) << r.node->name;
        EXPECT_DOUBLE_EQ(drive.fall, r.drive.fall) << r.node->name;
        network_free(region);
    }

    // s2: an input per fanin with arrival 1000 and an output per fanout pin
    // with the pin's required time.
    network_t *region = nsp_fanout_network(fx.s2, &fx.sp);
    EXPECT_EQ(terminal_names(region->pi), (std::set<std::string>{"h#0", "e#1"}));
    EXPECT_EQ(terminal_names(region->po), (std::set<std::string>{"N%2", "o4%0"}));
    node_t *h_in = network_find_node(region, "h#0");
    delay_time_t arrival;
    ASSERT_TRUE(delay_get_pi_arrival_time(h_in, &arrival));
    EXPECT_DOUBLE_EQ(arrival.fall, 1000.0);
    double limit;
    ASSERT_TRUE(delay_get_pi_load_limit(h_in, &limit));
    // h feeds s2 alone: ten thousand times the pin's load.
    EXPECT_DOUBLE_EQ(limit,
                     delay_pin_load(get_pin_delay(fx.s2, 0, DELAY_MODEL_UNIT_FANOUT)) * 10000.0);
    node_t *to_n = network_find_node(region, "N%2");
    delay_time_t required, wire;
    ASSERT_TRUE(delay_get_po_required_time(to_n, &required));
    ASSERT_TRUE(delay_wire_required_time(fx.n, 2, DELAY_MODEL_UNIT_FANOUT, &wire));
    EXPECT_DOUBLE_EQ(required.rise, wire.rise);
    network_free(region);

    // e, an input, feeds two nodes: the limit is the pin's load plus the
    // other fanout's spare time over e's own larger drive.
    const double load = delay_pin_load(get_pin_delay(fx.s2, 1, DELAY_MODEL_UNIT_FANOUT));
    delay_time_t own, other;
    ASSERT_TRUE(delay_wire_required_time(fx.s2, 1, DELAY_MODEL_UNIT_FANOUT, &own));
    ASSERT_TRUE(delay_wire_required_time(fx.s1, 0, DELAY_MODEL_UNIT_FANOUT, &other));
    const double spare = GETMIN(other) - GETMIN(own);
    ASSERT_GT(spare, 0.0);
    EXPECT_NEAR(nsp_input_max_load(fx.s2, 1, &fx.sp), load + spare / 0.4, 1e-9);

    stream_capture out(stream_capture::OUT);
    EXPECT_EQ(nsp_dual_network(fx.n, &fx.sp), nullptr);
    EXPECT_EQ(out.text(), "Cannot yet get the dual network\n");
}

// ---- Records made by hand: every listed node chosen with noalg ----

// Row 0 noalg, row 1 a mapped row without a transform.
struct noalg_rows {
    nsp_transform_t row{"noalg", nsp_apply_noalg, nsp_get_arrival, 0, 1, NSP_TECH_INDEP};
    nsp_transform_t mapped{"mapped", nullptr, nsp_get_required, 0, 0, NSP_MAPPED};
    array_t *array = array_alloc(sizeof(nsp_transform_t *), 2);
    noalg_rows() {
        array_insert_last(nsp_transform_t *, array, &row);
        array_insert_last(nsp_transform_t *, array, &mapped);
    }
    ~noalg_rows() { array_free(array); }
};

new_wght_t *noalg_record(node_t *node, speed_param *sp, double gain, double area = 0.0,
                         int best = 0) {
    new_wght_t *w = ALLOC(new_wght_t, 1);
    *w = new_wght_t{};
    w->indep_net = nsp_region_network(node, sp, &w->extra_area);
    w->best = best;
    w->delay_gain = array_alloc(sizeof(double), 2);
    w->area_cost = array_alloc(sizeof(double), 2);
    for (int r = 0; r < 2; r++) {
        array_insert_last(double, w->delay_gain, gain);
        array_insert_last(double, w->area_cost, area);
    }
    w->crit_slack = sp->crit_slack;
    w->no_po_fanout = !nsp_node_drives_po(node);
    return w;
}

TEST(NspSelection, PruneDropsCoveredAndGainlessNodes) {
    region_fixture fx;
    noalg_rows rows;
    fx.sp.transforms = rows.array;
    fx.sp.distance = 4;
    st_table *weights = st_new_table(st_compare_pointers, st_hash_pointer);
    // g4 lies in N's region and feeds only N; g3 lies there too but also
    // drives o3; g2 gains nothing (and feeds g3 alone); g1 is chosen with
    // the mapped row.
    st_insert(weights, fx.g4, noalg_record(fx.g4, &fx.sp, 1.0, -1.0));
    st_insert(weights, fx.g3, noalg_record(fx.g3, &fx.sp, 1.0));
    st_insert(weights, fx.g2, noalg_record(fx.g2, &fx.sp, 0.0));
    st_insert(weights, fx.n, noalg_record(fx.n, &fx.sp, 2.0));
    st_insert(weights, fx.g1, noalg_record(fx.g1, &fx.sp, 0.5, 0.0, 1));
    array_t *cut = array_alloc(sizeof(node_t *), 0);
    for (node_t *node : {fx.g4, fx.g3, fx.g2, fx.n})
        array_insert_last(node_t *, cut, node);
    fx.sp.debug = 1;
    stream_capture out(stream_capture::OUT);
    array_t *kept = speed_prune_cutset(cut, &fx.sp, weights);
    EXPECT_EQ(names_of(kept), (std::vector<std::string>{"N", "g3"}));
    // Drivers of outputs print under the output's name.
    EXPECT_EQ(out.take(), "g4 (1.00) in TFI of {o1} (2.00)\ng2 (0.00) in TFI of {o3} (1.00)\n"
                          "NOTE: 2 spurious nodes deleted from cut\n");
    array_free(kept);
    array_free(cut);

    // Preparing a selection: g4 joins for its area; g1, chosen with a row of
    // a nonzero kind, goes first although g4 reads it.
    fx.sp.debug = 0;
    array_t *selection = array_alloc(sizeof(node_t *), 0);
    array_insert_last(node_t *, selection, fx.g1);
    st_table *selected;
    nsp_add_area_nodes(&fx.sp, selection, weights, &selected);
    EXPECT_EQ(out.take(), "INFO: Added 1 nodes for area saving\n");
    EXPECT_TRUE(st_is_member(selected, fx.g4));
    EXPECT_EQ(st_count(selected), 2);
    nsp_order_selection(&fx.sp, weights, &selection);
    EXPECT_EQ(names_of(selection), (std::vector<std::string>{"g1", "g4"}));
    st_release_table(selected);
    array_free(selection);

    // Under the mapped model no node joins for its area.
    fx.sp.model = DELAY_MODEL_MAPPED;
    selection = array_alloc(sizeof(node_t *), 0);
    nsp_add_area_nodes(&fx.sp, selection, weights, &selected);
    EXPECT_EQ(array_n(selection), 0);
    EXPECT_EQ(out.take(), "");
    st_release_table(selected);
    array_free(selection);
    nsp_wght_table_free(weights);
}

// ---- Cut out and put back ----

// A trial as the evaluation makes it: every selected region cut from a
// copy, then put back transformed by noalg; with clean, what the cuts left
// dangling goes first, as in a recursion step.
network_t *cut_and_append(network_t *net, speed_param *sp, st_table *weights,
                          const std::vector<node_t *> &chosen, bool clean) {
    network_t *copy = nsp_network_dup(net);
    array_t *selection = array_alloc(sizeof(node_t *), 0);
    for (node_t *node : chosen)
        array_insert_last(node_t *, selection, node);
    st_table *selected;
    nsp_add_area_nodes(sp, selection, weights, &selected);
    nsp_order_selection(sp, weights, &selection);
    for (int i = 0; i < array_n(selection); i++) {
        node_t *node = array_fetch(node_t *, selection, i);
        new_wght_t *w = nullptr;
        EXPECT_TRUE(st_lookup(weights, node, &w));
        if (w->result_net == nullptr)
            w->result_net = nsp_apply_noalg(w->indep_net, nullptr, sp);
        nsp_region_cut(sp, copy, node, w->indep_net, selected, weights, nullptr);
    }
    st_release_table(selected);
    if (clean)
        network_cleanup_no_latch(copy);
    st_table *renames = nsp_name_table_new();
    array_t *roots = array_alloc(sizeof(node_t *), 0);
    for (int i = 0; i < array_n(selection); i++) {
        new_wght_t *w = nullptr;
        st_lookup(weights, array_fetch(node_t *, selection, i), &w);
        nsp_region_append(sp, copy, w->result_net, nsp_transform_get(sp, 0), renames, roots);
    }
    array_free(roots);
    nsp_rename_table_free(renames);
    array_free(selection);
    return copy;
}

TEST(NspRegion, CutAndAppendOfNoalgKeepsTheFunction) {
    size_t cut = 0;
    for (unsigned seed = 1; seed <= 12; seed++) {
        std::mt19937 rng(seed);
        network_t *net = rn::random_network(rng, {8, 0, 80, 8, 4});
        noalg_rows rows;
        speed_param sp = sp_test::defaults(seed % 2 ? DELAY_MODEL_UNIT_FANOUT : DELAY_MODEL_UNIT);
        sp.transforms = rows.array;
        sp.threshold = 6.0;
        sp.distance = 1 + (int)(seed % 3);
        sp.selection = (int)(seed % 4);
        sp.reclaim_area = (int)((seed / 2) % 2);
        ASSERT_TRUE(delay_trace(net, (delay_model_t)sp.model));
        speed_set_crit_slack(net, &sp);
        st_table *weights = st_new_table(st_compare_pointers, st_hash_pointer);
        std::vector<node_t *> chosen;
        for (ls_item *item = net->nodes->first; item != nullptr; item = item->next) {
            node_t *node = (node_t *)item->data;
            if (node->type != INTERNAL || !speed_is_critical(node, &sp))
                continue;
            st_insert(weights, node, noalg_record(node, &sp, 1.0));
            if (rng() % 2)
                chosen.push_back(node);
        }
        network_t *copy = cut_and_append(net, &sp, weights, chosen, seed % 3 == 0);
        EXPECT_TRUE(sp_test::same_function(net, copy)) << "seed " << seed;
        EXPECT_CONSISTENT(copy);
        cut += chosen.size();
        network_free(copy);
        nsp_wght_table_free(weights);
        network_free(net);
    }
    // The seeds choose regions enough to overlap and share boundaries.
    EXPECT_GT(cut, 80u);
}

// E = a b drives o1; N = b a (its fanins the other way round) feeds
// M = N + c, which drives o2. G = a xor b, over the same fanins, comes
// first among b's fanouts and drives o0.
struct sharing_fixture {
    network_t *net = network_alloc();
    node_t *a, *b, *c, *g, *e, *n, *m;
    noalg_rows rows;
    speed_param sp = sp_test::defaults(DELAY_MODEL_UNIT);
    st_table *weights = st_new_table(st_compare_pointers, st_hash_pointer);

    sharing_fixture() {
        a = nb::input(net, "a");
        b = nb::input(net, "b");
        c = nb::input(net, "c");
        g = nb::gate(net, "G", {a, b}, {"10", "01"});
        e = nb::gate(net, "E", {a, b}, {"11"});
        n = nb::gate(net, "N", {b, a}, {"11"});
        m = nb::gate(net, "M", {n, c}, {"1-", "-1"});
        nb::output(net, g, "o0");
        nb::output(net, e, "o1");
        nb::output(net, m, "o2");
        sp.transforms = rows.array;
        sp.threshold = 5.0;
        sp.distance = 0;
        EXPECT_TRUE(delay_trace(net, DELAY_MODEL_UNIT));
        speed_set_crit_slack(net, &sp);
        for (node_t *node : {n, m})
            st_insert(weights, node, noalg_record(node, &sp, 1.0));
    }
    ~sharing_fixture() {
        nsp_wght_table_free(weights);
        network_free(net);
    }
};

TEST(NspRegion, AnEqualNodeIsSharedAndLaterLookupsFollowTheRename) {
    for (int reclaim : {1, 0}) {
        sharing_fixture fx;
        fx.sp.reclaim_area = reclaim;
        network_t *copy = nsp_network_dup(fx.net);
        st_table *selected = st_new_table(st_compare_pointers, st_hash_pointer);
        st_insert(selected, fx.n, 0);
        st_insert(selected, fx.m, 0);
        new_wght_t *wn = nullptr, *wm = nullptr;
        st_lookup(fx.weights, fx.n, &wn);
        st_lookup(fx.weights, fx.m, &wm);
        nsp_region_cut(&fx.sp, copy, fx.m, wm->indep_net, selected, fx.weights, nullptr);
        nsp_region_cut(&fx.sp, copy, fx.n, wn->indep_net, selected, fx.weights, nullptr);
        // M's region reads N through an output made for it.
        node_t *boundary = network_find_node(copy, "N#0");
        ASSERT_NE(boundary, nullptr);
        EXPECT_EQ(boundary->type, PRIMARY_OUTPUT);

        // N goes back first, then M, whose input names N.
        st_table *renames = nsp_name_table_new();
        array_t *roots = array_alloc(sizeof(node_t *), 0);
        nsp_transform_t *row = nsp_transform_get(&fx.sp, 0);
        nsp_region_append(&fx.sp, copy, wn->indep_net, row, renames, roots);
        char *renamed = nullptr;
        if (reclaim) {
            ASSERT_TRUE(st_lookup(renames, "N", &renamed));
            EXPECT_STREQ(renamed, "E");
            EXPECT_EQ(network_find_node(copy, "N"), nullptr);
            EXPECT_EQ(array_n(roots), 0);
        } else {
            EXPECT_EQ(st_count(renames), 0);
            EXPECT_EQ(array_n(roots), 1);
        }
        nsp_region_append(&fx.sp, copy, wm->indep_net, row, renames, roots);
        node_t *m = network_find_node(copy, "M");
        ASSERT_NE(m, nullptr);
        EXPECT_STREQ(m->fanin[0]->name, reclaim ? "E" : "N");
        EXPECT_EQ(network_find_node(copy, "N#0"), nullptr);
        EXPECT_TRUE(sp_test::same_function(fx.net, copy));
        EXPECT_CONSISTENT(copy);
        array_free(roots);
        nsp_rename_table_free(renames);
        st_release_table(selected);
        network_free(copy);
    }
}

TEST(NspRegion, SharedBoundaryInputTakesTheTighterRequirementAndBothLoads) {
    sharing_fixture fx;
    // Two regions reading E at pin 0: the second finds the first one's
    // output.
    node_t *p = nb::gate(fx.net, "P", {fx.e, fx.c}, {"10"});
    node_t *q = nb::gate(fx.net, "Q", {fx.e, fx.a}, {"11"});
    nb::output(fx.net, p, "o3");
    nb::output(fx.net, q, "o4");
    fx.sp.model = DELAY_MODEL_UNIT_FANOUT;
    ASSERT_TRUE(delay_trace(fx.net, DELAY_MODEL_UNIT_FANOUT));
    speed_set_crit_slack(fx.net, &fx.sp);
    for (node_t *node : {p, q})
        st_insert(fx.weights, node, noalg_record(node, &fx.sp, 1.0));
    st_table *selected = st_new_table(st_compare_pointers, st_hash_pointer);
    st_table *name_map = nsp_name_table_new();
    for (node_t *node : {p, q}) {
        new_wght_t *w = nullptr;
        st_lookup(fx.weights, node, &w);
        nsp_region_cut(&fx.sp, fx.net, node, w->indep_net, selected, fx.weights, name_map);
    }
    node_t *po = network_find_node(fx.net, "E#0");
    ASSERT_NE(po, nullptr);
    node_t *shared;
    ASSERT_TRUE(st_lookup(name_map, "E#0", &shared));
    EXPECT_EQ(shared, po);
    delay_time_t required;
    ASSERT_TRUE(delay_get_po_required_time(po, &required));
    EXPECT_DOUBLE_EQ(required.rise, delay_required_time(fx.e).rise);
    double load;
    ASSERT_TRUE(delay_get_po_load(po, &load));
    EXPECT_DOUBLE_EQ(load, 2 * delay_load(fx.e));
    // An input of the network is no cut point: the map leads to it.
    node_t *input;
    ASSERT_TRUE(st_lookup(name_map, "c#1", &input));
    EXPECT_EQ(input, fx.c);
    nsp_name_map_free(name_map);
    st_release_table(selected);
}

TEST(NspRegion, RegionRecordsOutliveTheirFirstNetworks) {
    // As a recursion step does it: regions cut with their name maps, the
    // network cleaned, each region network replaced by a fresh transform
    // before the names are looked up, then all put back.
    size_t cut = 0;
    for (unsigned seed = 21; seed <= 26; seed++) {
        std::mt19937 rng(seed);
        network_t *net = rn::random_network(rng, {7, 0, 40, 5});
        network_t *original = nsp_network_dup(net);
        noalg_rows rows;
        speed_param sp = sp_test::defaults(DELAY_MODEL_UNIT_FANOUT);
        sp.transforms = rows.array;
        sp.threshold = 6.0;
        sp.distance = 2;
        sp.reclaim_area = 1;
        ASSERT_TRUE(delay_trace(net, DELAY_MODEL_UNIT_FANOUT));
        speed_set_crit_slack(net, &sp);
        st_table *weights = st_new_table(st_compare_pointers, st_hash_pointer);
        array_t *selection = array_alloc(sizeof(node_t *), 0);
        for (ls_item *item = net->nodes->first; item != nullptr; item = item->next) {
            node_t *node = (node_t *)item->data;
            if (node->type == INTERNAL && speed_is_critical(node, &sp)) {
                st_insert(weights, node, noalg_record(node, &sp, 1.0));
                if (rng() % 3 == 0)
                    array_insert_last(node_t *, selection, node);
            }
        }
        st_table *selected;
        nsp_add_area_nodes(&sp, selection, weights, &selected);
        nsp_order_selection(&sp, weights, &selection);
        std::vector<nsp_region_t *> regions;
        for (int i = 0; i < array_n(selection); i++) {
            node_t *node = array_fetch(node_t *, selection, i);
            new_wght_t *w = nullptr;
            st_lookup(weights, node, &w);
            nsp_region_t *r = nsp_region_new(node, w, &sp, nsp_transform_get(&sp, 0));
            r->name_map = nsp_name_table_new();
            nsp_region_cut(&sp, net, node, r->network, selected, weights, r->name_map);
            network_t *fresh = nsp_apply_noalg(r->network, nullptr, &sp);
            network_free(r->network);
            r->network = fresh;
            regions.push_back(r);
        }
        network_cleanup_no_latch(net);
        for (nsp_region_t *r : regions) {
            for (ls_item *item = r->network->pi->first; item != nullptr; item = item->next) {
                node_t *stand_in;
                const char *name = ((node_t *)item->data)->name;
                ASSERT_TRUE(st_lookup(r->name_map, name, &stand_in)) << name;
                EXPECT_EQ(network_find_node(net, stand_in->name), stand_in) << name;
            }
        }
        cut += regions.size();
        st_table *renames = nsp_name_table_new();
        array_t *roots = array_alloc(sizeof(node_t *), 0);
        for (nsp_region_t *r : regions) {
            nsp_region_append(&sp, net, r->network, r->transform, renames, roots);
            nsp_region_free(r);
        }
        EXPECT_TRUE(sp_test::same_function(original, net)) << "seed " << seed;
        EXPECT_CONSISTENT(net);
        array_free(roots);
        nsp_rename_table_free(renames);
        st_release_table(selected);
        array_free(selection);
        nsp_wght_table_free(weights);
        network_free(original);
        network_free(net);
    }
    EXPECT_GT(cut, 15u);
}

TEST(NspRegion, RecordCorrectionsAndTheInverterAtTheRoot) {
    region_fixture fx;
    noalg_rows rows;
    fx.sp.transforms = rows.array;
    fx.sp.model = DELAY_MODEL_UNIT_FANOUT;
    fx.sp.distance = 0;
    delay_set_parameter(fx.e, DELAY_DRIVE_RISE, 0.5);
    delay_set_parameter(fx.e, DELAY_DRIVE_FALL, 0.5);
    fx.retrace();
    // s1's region reads the input e, whose drive is corrected for the load
    // of the region's root (a node the network does not have).
    new_wght_t *w = noalg_record(fx.s1, &fx.sp, 1.0);
    nsp_region_t *r = nsp_region_new(fx.s1, w, &fx.sp, nsp_transform_get(&fx.sp, 0));
    EXPECT_STREQ(r->name, "s1");
    EXPECT_STREQ(network_name(r->network), "s1");
    EXPECT_NE(r->backup, r->network);
    delay_time_t *corr;
    ASSERT_TRUE(st_lookup(r->input_corrections, fx.e, &corr));
    const double pin_load = delay_pin_load(get_pin_delay(fx.s1, 0, DELAY_MODEL_UNIT_FANOUT));
    EXPECT_DOUBLE_EQ(corr->rise, 0.5 * pin_load);
    delay_time_t arrival;
    ASSERT_TRUE(delay_get_pi_arrival_time(network_find_node(r->network, "e#0"), &arrival));
    EXPECT_DOUBLE_EQ(arrival.rise, delay_arrival_time(fx.e).rise - 0.5 * pin_load);
    nsp_region_free(r);
    st_table *weights = st_new_table(st_compare_pointers, st_hash_pointer);
    st_insert(weights, fx.s1, w);
    nsp_wght_table_free(weights);

    // g3 is an inverter that drives an output; g4 gets a region whose root
    // is one, through a node that drives none.
    fx.sp.model = DELAY_MODEL_UNIT;
    fx.retrace();
    node_t *inv = nb::gate(fx.net, "inv", {fx.g4}, {"0"});
    node_t *last = nb::gate(fx.net, "last", {inv, fx.a}, {"11"});
    nb::output(fx.net, last, "o5");
    fx.retrace();
    w = noalg_record(inv, &fx.sp, 1.0);
    r = nsp_region_new(inv, w, &fx.sp, nsp_transform_get(&fx.sp, 0));
    ASSERT_TRUE(delay_trace(r->network, DELAY_MODEL_UNIT));
    delay_time_t figure = {5.0, 5.0};
    nsp_region_adjust(r, DELAY_MODEL_UNIT, &figure);
    // Unit delay through the inverter, no drive: exactly its delay is off.
    EXPECT_DOUBLE_EQ(figure.rise, 4.0);
    nsp_region_adjust(r, DELAY_MODEL_MAPPED, &figure);
    EXPECT_DOUBLE_EQ(figure.rise, 4.0);
    r->no_po_fanout = 0;
    nsp_region_adjust(r, DELAY_MODEL_UNIT, &figure);
    EXPECT_DOUBLE_EQ(figure.rise, 4.0);
    nsp_region_free(r);
    weights = st_new_table(st_compare_pointers, st_hash_pointer);
    st_insert(weights, inv, w);
    nsp_wght_table_free(weights);
}

TEST(NspRegion, PrintoutOfARegion) {
    sharing_fixture fx;
    new_wght_t *w = nullptr;
    st_lookup(fx.weights, fx.m, &w);
    stream_capture out(stream_capture::OUT);
    testing::internal::CaptureStdout();
    nsp_print_region(w->indep_net, "Before");
    std::string equations = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out.text(), "Before\n--in/outs\n    N#0 c#1  -- {M} \n--network\n");
    EXPECT_NE(equations.find("M"), std::string::npos) << equations;
}

// ---- Inconsistencies are fatal, with the source and line ----

std::string fatal_at(const char *source, int line, const std::string &message) {
    return "^Fatal error: file " + std::string(source) + ", line " + std::to_string(line) + "\n" +
           message + "\nAbort!\n$";
}

std::string assertion_at(const char *source, int line) {
    return "Failed assertion .* at line " + std::to_string(line) + " of `" + source +
           "'\\.\nAbort!\n$";
}

TEST(NspRegionDeathTest, InconsistenciesNameTheirPlace) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    sharing_fixture fx;
    new_wght_t *wm = nullptr;
    st_lookup(fx.weights, fx.m, &wm);
    st_table *selected = st_new_table(st_compare_pointers, st_hash_pointer);
    EXPECT_EXIT(nsp_region_cut(&fx.sp, fx.net, fx.e, wm->indep_net, selected, fx.weights, nullptr),
                testing::ExitedWithCode(1), assertion_at("nsp_util", 606));
    network_t *other = network_alloc();
    EXPECT_EXIT(nsp_region_cut(&fx.sp, other, fx.m, wm->indep_net, selected, fx.weights, nullptr),
                testing::ExitedWithCode(1),
                fatal_at("nsp_util", 615, "Unable to find node in duplicated network\n"));
    network_free(other);
    // A region input whose node the network no longer has, under any name.
    network_t *copy = nsp_network_dup(fx.net);
    nsp_region_cut(&fx.sp, copy, fx.m, wm->indep_net, selected, fx.weights, nullptr);
    node_t *boundary = network_find_node(copy, "N#0");
    network_delete_node(copy, boundary);
    node_t *n = network_find_node(copy, "N");
    node_t *stand_in = node_alloc();
    network_add_primary_input(copy, stand_in);
    nsp_replace_fanouts(n, stand_in);
    network_delete_node(copy, n);
    st_table *renames = nsp_name_table_new();
    array_t *roots = array_alloc(sizeof(node_t *), 0);
    EXPECT_EXIT(nsp_region_append(&fx.sp, copy, wm->indep_net, nsp_transform_get(&fx.sp, 0),
                                  renames, roots),
                testing::ExitedWithCode(1),
                fatal_at("nsp_util", 855, "Failed\\(1\\) to find node corresponding to input"));
    array_free(roots);
    nsp_rename_table_free(renames);
    network_free(copy);
    st_release_table(selected);
}

} // namespace
