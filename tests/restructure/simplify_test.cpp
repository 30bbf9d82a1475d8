// Node simplification: the local don't-care sets are true don't cares (by
// exhaustive simulation), every method, don't-care type and filter keeps
// the network's behaviour, the acceptance rules and the filters keep what
// their rules say, and the commands map their words to the codes.
#include "capture.h"
#include "ex_nets.h"
#include "test_net.h"
#include "truth_eval.h"

#include "network/cofactor.h"
#include "network/factor.h"
#include "network/node_print.h"
#include "restructure/simplify.h"
#include "shell/cmd/command.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace {

using tt::table;

// The registration runs from a googletest environment, so it happens once per program run and
// before any fixture here allocates a network. A fixture constructor would repeat it for each
// test.
struct Daemons : testing::Environment {
    void SetUp() override { simp_register_daemons(); }
};
// Googletest takes ownership of the environment, so nothing deletes it here. The variable exists
// to make the call run during static initialisation, before the tests are started.
const testing::Environment *const daemons = testing::AddGlobalTestEnvironment(new Daemons);

// The order of the primary input list is what numbers the table variables in simulate: the i-th
// input of this vector is variable i.
std::vector<node_t *> inputs_of(network_t *net) {
    std::vector<node_t *> in;
    for (ls_item *item = net->pi->first; item != nullptr; item = item->next)
        in.push_back((node_t *)item->data);
    return in;
}

// The nodes are gathered into a vector first, so callers can simplify or rewire nodes while they
// go through the result without walking a list that changes under them.
std::vector<node_t *> internals(network_t *net) {
    std::vector<node_t *> out;
    for (ls_item *item = net->nodes->first; item != nullptr; item = item->next)
        if (((node_t *)item->data)->type == INTERNAL)
            out.push_back((node_t *)item->data);
    return out;
}

// Every node's table over the primary inputs, with the node `flipped`
// (when given) complemented before its fanouts read it.
std::map<node_t *, table> simulate(network_t *net, node_t *flipped = nullptr) {
    // With n inputs each table has one entry per input vector, so the values are exact and not
    // sampled. The cost doubles with each further input, which is why the networks that use this
    // have few inputs.
    std::vector<node_t *> in = inputs_of(net);
    int n = (int)in.size();
    std::map<node_t *, table> value;
    for (int i = 0; i < n; i++)
        value[in[i]] = table::variable(n, i);
    // The loop needs fanins ahead of their fanouts, and the depth-first order gives that. A fanin
    // met too late would be read through operator[] as a fresh default table. The array belongs to
    // this function and is freed below.
    array_t *order = network_dfs(net);
    for (int k = 0; k < array_n(order); k++) {
        node_t *node = array_fetch(node_t *, order, k);
        if (node->type == PRIMARY_INPUT)
            continue;
        std::vector<table> fanins;
        for (int i = 0; i < node->nin; i++)
            fanins.push_back(value[node->fanin[i]]);
        // A primary output has no cover to evaluate and simply carries the value of its one fanin.
        value[node] =
            node->type == PRIMARY_OUTPUT ? fanins[0] : tt::of_cover(node->F, node->nin, fanins, n);
        // The complement is stored before the loop moves on, so the nodes later in the order are
        // computed from the flipped value and the change travels up to the outputs.
        if (node == flipped)
            value[node] = ~value[node];
    }
    array_free(order);
    return value;
}

// Where the don't-care node (over network nodes) is 1.
table dc_points(node_t *dc, std::map<node_t *, table> &value, int n) {
    // The tables are fetched with at(), so a don't-care node that reads something outside the
    // simulated network throws here instead of quietly counting as an empty table.
    std::vector<table> fanins;
    for (int i = 0; i < dc->nin; i++)
        fanins.push_back(value.at(dc->fanin[i]));
    return tt::of_cover(dc->F, dc->nin, fanins, n);
}

bool is_zero(const table &t) {
    return t == table(t.nvars, false);
}

// The generator is seeded afresh on each call, so equal arguments give the same network and a
// failure can be repeated from the seed in its message.
network_t *small_network(unsigned seed, int inputs = 6, int nodes = 9) {
    std::mt19937 rng(seed);
    ex::shape s;
    s.inputs = inputs;
    s.nodes = nodes;
    s.kernels = 3;
    return ex::kernel_network(rng, s);
}

// ---- Local don't-care sets ----

struct dc_kind {
    // The name appears in failure messages and tells apart entries that call the same function
    // with different depths.
    const char *name;
    std::function<node_t *(node_t *)> make;
    bool observability; // else only satisfiability don't cares
};

// The depths of 1 << 30 exceed the depth of any network built here, so that entry sets no
// practical limit on the cone. The last two entries mix both sorts of don't cares and are marked
// as observability, since the stricter test would be wrong for them.
const std::vector<dc_kind> kDcKinds = {
    {"fanin 1:0", [](node_t *n) { return simp_dc_fanin(n, 1, 0); }, false},
    {"fanin 2:1", [](node_t *n) { return simp_dc_fanin(n, 2, 1); }, false},
    {"fanin all", [](node_t *n) { return simp_dc_fanin(n, 1 << 30, 1 << 30); }, false},
    {"support", [](node_t *n) { return simp_dc_support(n); }, false},
    {"reconvergent", [](node_t *n) { return simp_dc_reconvergent(n); }, false},
    {"fanout", [](node_t *n) { return simp_dc_fanout(n); }, true},
    {"inout", [](node_t *n) { return simp_dc_of_type(n, SIM_DCTYPE_INOUT, nullptr); }, true},
    {"all", [](node_t *n) { return simp_dc_of_type(n, SIM_DCTYPE_ALL, nullptr); }, true},
};

// No input vector reaches a satisfiability don't-care point, and flipping
// the node where its observability set holds changes no output.
TEST(LocalDontCares, AreTrueDontCares) {
    for (unsigned seed = 1; seed <= 6; seed++) {
        network_t *net = small_network(seed);
        int n = network_num_pi(net);
        std::map<node_t *, table> value = simulate(net);
        for (node_t *node : internals(net)) {
            // One flipped simulation is made per node and shared by all the kinds, as it depends
            // on the node and not on the don't-care set.
            std::map<node_t *, table> flipped = simulate(net, node);
            // This collects the input vectors on which flipping the node is seen at one or more
            // outputs: the exclusive or of the plain and the flipped value, joined over all
            // outputs. A vector outside it is one where the node's value does not matter.
            table changes(n, false);
            for (ls_item *item = net->po->first; item != nullptr; item = item->next) {
                node_t *po = (node_t *)item->data;
                changes = changes | (value[po] & ~flipped[po]) | (~value[po] & flipped[po]);
            }
            for (const dc_kind &kind : kDcKinds) {
                node_t *dc = kind.make(node);
                // The set is evaluated with the plain values of its fanins, so a 1 means that a
                // real input vector brings the network to that don't-care point.
                table points = dc_points(dc, value, n);
                // A satisfiability point is a combination of values that cannot occur, so its
                // table must be all 0. An observability point may occur, and then it must miss the
                // vectors in changes. Satisfiability points inside a mixed set pass this weaker
                // test too, because they contribute no vectors at all.
                if (kind.observability)
                    EXPECT_TRUE(is_zero(points & changes))
                        << kind.name << " of " << node->name << " seed " << seed;
                else
                    EXPECT_TRUE(is_zero(points)) << kind.name << " of " << node->name;
                node_free(dc);
            }
        }
        network_free(net);
    }
}

// The support and level subsets, taken straight from the ordered candidate
// walk over each fanin's whole fanout.
node_t *walked_subset(node_t *node, st_table *levels) {
    // The order of the candidates matters, since the walk can break off part way and the set then
    // depends on who came first. The support subset sorts them by simp_compare_cubes, while the
    // level subset keeps the order in which they were returned.
    array_t *candidates = simp_support_candidates(node);
    if (levels == nullptr)
        array_sort(candidates, simp_compare_cubes);
    long fanins = node->nin, literals = 0;
    int own = 0;
    if (levels != nullptr)
        st_lookup(levels, node, &own);
    node_t *dc = node_constant(0);
    for (int i = 0; i < array_n(candidates); i++) {
        node_t *m = array_fetch(node_t *, candidates, i);
        // Passed over are primary inputs and outputs, nodes of a single literal, nodes of more
        // than 100 cubes and nodes with over twice the cubes of the node itself. For a node of 3
        // cubes, a candidate of 6 still counts and one of 7 does not.
        if (m->type != INTERNAL || node_num_literal(m) == 1 || node_num_cube(m) > 100 ||
            node_num_cube(m) > 2 * node_num_cube(node))
            continue;
        // The product is tested before a candidate is added, so the one that crosses the bound
        // stays in the set. With 20 fanins the walk stops once the set holds 301 literals (20 *
        // 301 = 6020). A support set for 50 fanins stops at 61 (50 * 61 = 3050).
        if ((fanins > 15 && fanins * literals > 6000) ||
            (levels == nullptr && fanins > 49 && fanins * literals > 3000))
            break;
        int level = 0;
        // Nodes at the same level or higher are skipped, which keeps out everything that could
        // depend on the node. A candidate missing from the table is not skipped, because the
        // lookup fails.
        if (levels != nullptr && st_lookup(levels, m, &level) && level >= own)
            continue;
        dc = ex::or_of(dc, simp_sdc(m));
        literals = node_num_literal(dc);
    }
    array_free(candidates);
    return dc;
}

// This is stricter than equality of functions: the fanins must stand in the same order and the
// cubes must match one by one. Two covers of one function with their cubes swapped count as
// different, so the test also pins the order in which a subset was built.
bool same_cover(node_t *f, node_t *g) {
    if (f->nin != g->nin || node_num_cube(f) != node_num_cube(g))
        return false;
    for (int j = 0; j < f->nin; j++)
        if (f->fanin[j] != g->fanin[j])
            return false;
    for (int k = 0; k < node_num_cube(f); k++)
        for (int j = 0; j < f->nin; j++)
            if (node_get_literal(node_get_cube(f, k), j) !=
                node_get_literal(node_get_cube(g, k), j))
                return false;
    return true;
}

// Nodes over small neighbourhoods of earlier signals, some of them wide
// (up to 60 fanins, many cubes) with many small nodes over their fanins, so
// that the literal bounds stop the subsets part way.
network_t *wide_network(std::mt19937 &rng) {
    // The pool starts with 70 inputs and each new node joins it, so later nodes can read earlier
    // ones and no cycle can arise.
    network_t *net = network_alloc();
    std::vector<node_t *> pool;
    for (int i = 0; i < 70; i++)
        pool.push_back(nb::input(net, ("i" + std::to_string(i)).c_str()));
    for (int n = 0; n < 160; n++) {
        // The window of 60 signals must fit in the pool. With the first 70 signals the base is 0
        // to 9, and the range grows by one with each node added.
        int base = (int)(rng() % (pool.size() - 60));
        std::vector<node_t *> near(pool.begin() + base, pool.begin() + base + 60);
        bool wide = rng() % 6 == 0;
        // About one node in six is wide, with 16 to 60 signals to draw from, which starts just
        // above the 15 fanins where the first literal bound applies. The others draw from 2 to 5.
        // The width never passes the 60 signals of the window, so the resize below only shortens
        // it.
        int width = wide ? 16 + (int)(rng() % 45) : 2 + (int)(rng() % 4);
        std::shuffle(near.begin(), near.end(), rng);
        near.resize(width);
        node_t *f = node_constant(0);
        int cubes = wide ? width / 2 + (int)(rng() % width) : 1 + (int)(rng() % 4);
        for (int c = 0; c < cubes; c++)
            f = ex::or_of(f, ex::random_cube(rng, near, wide ? 4 : 3));
        // The cubes may join to a constant or leave no fanin at all. Such a node would have no
        // neighbourhood to search, so a single random cube takes its place.
        if (f->nin == 0) {
            node_free(f);
            f = ex::random_cube(rng, near, 3);
        }
        f->name = util_strsav(("n" + std::to_string(n)).c_str());
        network_add_node(net, f);
        pool.push_back(f);
    }
    // Each gate that nothing reads gets a primary output, so no part of the network dangles. The
    // loop starts at 70 to pass over the inputs.
    for (size_t i = 70; i < pool.size(); i++)
        if (node_num_fanout(pool[i]) == 0)
            network_add_primary_output(net, pool[i]);
    return net;
}

// The subsets look only at the fanouts of the node's fanins; they must
// still give exactly the sets of the walk over the whole fanout, bounds
// and all.
TEST(LocalDontCares, SubsetsEqualTheWholeFanoutWalk) {
    int stopped = 0;
    for (unsigned seed = 1; seed <= 4; seed++) {
        std::mt19937 rng(seed);
        network_t *net = wide_network(rng);
        // One level table serves the whole network, which is possible because the loop builds
        // separate don't-care nodes and leaves the network as it is.
        st_table *levels = simp_node_levels(net);
        for (node_t *node : internals(net)) {
            // A null table selects the support subset and the real one the level subset, in
            // walked_subset as well as in the call being tested.
            for (st_table *table_of_levels : {(st_table *)nullptr, levels}) {
                node_t *expected = walked_subset(node, table_of_levels);
                node_t *dc = table_of_levels == nullptr ? simp_dc_support(node)
                                                        : simp_dc_level(node, levels);
                EXPECT_TRUE(same_cover(dc, expected))
                    << node_name(node) << (table_of_levels ? " level" : " support") << " seed "
                    << seed;
                if (node->nin > 15 && node->nin * node_num_literal(dc) > 3000)
                    stopped++;
                node_free(dc);
                node_free(expected);
            }
        }
        st_release_table(levels);
        network_free(net);
    }
    EXPECT_GT(stopped, 0); // the bounds were reached
}

// The members are initialised in the order of their declaration, so net must stay ahead of the
// inputs that are created in it. Gates made with nb::gate go away with the network, while loose
// nodes and don't-care sets have to be freed or handed on by the test.
struct Small : testing::Test {
    network_t *net = network_alloc();
    node_t *a = nb::input(net, "a"), *b = nb::input(net, "b"), *c = nb::input(net, "c"),
           *d = nb::input(net, "d");
    ~Small() override { network_free(net); }
    node_t *output(node_t *driver) { return network_add_primary_output(net, driver); }
};

TEST_F(Small, DontCareSetsOfTheEdgeCases) {
    node_t *n = nb::gate(net, "n", {a, b}, {"11"});
    node_t *m = nb::gate(net, "m", {a, b}, {"1-", "-1"});
    node_t *g = nb::gate(net, "g", {n, c}, {"11"});
    node_t *lone = nb::gate(net, "lone", {m, c}, {"10"});
    output(g);
    output(n);
    // Fanins all primary inputs: the default fanin set is empty.
    node_t *dc = simp_dc_fanin(n, 1, 0);
    EXPECT_EQ(node_function(dc), NODE_0);
    node_free(dc);
    // A node that drives a primary output: no observability don't care.
    dc = simp_dc_fanout(n);
    EXPECT_EQ(node_function(dc), NODE_0);
    node_free(dc);
    // Without fanouts: everything is a don't care.
    dc = simp_dc_fanout(lone);
    EXPECT_EQ(node_function(dc), NODE_1);
    node_free(dc);
    // m = a + b is a support candidate of n = a b; its SDC is the set.
    dc = simp_dc_support(n);
    // m has 2 cubes and n has 1, so m sits exactly at the limit of twice the node's cubes and is
    // still taken.
    node_t *expected = simp_sdc(m);
    EXPECT_TRUE(node_equal(dc, expected));
    node_free(expected);
    node_free(dc);
    // A buffer is never a candidate worth using.
    node_t *buffer = nb::gate(net, "buf", {a}, {"1"});
    (void)buffer;
    dc = simp_dc_support(n);
    EXPECT_EQ(dc->nin, 3); // a, b, m
    node_free(dc);
    // The level subset takes only lower levels.
    st_table *levels = st_new_table(st_compare_pointers, st_hash_pointer);
    // With n and m both at level 1 the set is empty, as equal levels do not count as lower.
    // Inserting n again below overwrites its level with 2, and then m at level 1 is taken and
    // brings the fanins a, b and m.
    st_insert(levels, n, 1);
    st_insert(levels, m, 1);
    dc = simp_dc_level(n, levels);
    EXPECT_EQ(node_function(dc), NODE_0);
    node_free(dc);
    st_insert(levels, n, 2);
    dc = simp_dc_level(n, levels);
    EXPECT_EQ(dc->nin, 3);
    node_free(dc);
    st_release_table(levels);
}

TEST_F(Small, ReconvergentDebugText) {
    // The signal a reaches n through both x and y, which is the reconvergence looked for, while b
    // and c each have one path. Both x and y therefore belong to the expected set.
    node_t *x = nb::gate(net, "x", {a, b}, {"11"});
    node_t *y = nb::gate(net, "y", {a, c}, {"1-", "-1"});
    node_t *n = nb::gate(net, "n", {x, y}, {"11"});
    output(n);
    stream_capture out(stream_capture::OUT);
    // The flag is global, so it is on for this one call and cleared at once. Otherwise later calls
    // would print into the capture as well.
    simp_debug = 1;
    node_t *dc = simp_dc_reconvergent(n);
    simp_debug = 0;
    EXPECT_EQ(out.text(), "nodefanout_vec:\n a->x a->y b->x c->y x->{n} y->{n}\n"
                          "fanout_table:\n x y\n\n");
    node_t *sx = simp_sdc(x), *sy = simp_sdc(y);
    node_t *expected = node_or(sx, sy);
    node_free(sx);
    node_free(sy);
    EXPECT_TRUE(node_equal(dc, expected));
    node_free(expected);
    node_free(dc);
}

// ---- Acceptance ----

TEST_F(Small, AcceptanceRules) {
    // The candidates are written over a, b, c, d, so they may bring in d, which the node does not
    // read. The node factors as a (b + c), hence 3 factored literals against 4 in the cover.
    struct row {
        int rule;
        std::vector<std::string> candidate;
        bool replaced;
    };
    // The node: a b + a c (3 factored literals, 4 in the cover, 2 cubes).
    const std::vector<row> rows = {
        {SIM_ACCEPT_FCT_LITS, {"111-"}, true},          // 3 = 3, then 3 < 4
        {SIM_ACCEPT_FCT_LITS, {"11--", "1--1"}, false}, // equal in both
        {SIM_ACCEPT_FCT_LITS, {"1111"}, false},         // 4 > 3
        {SIM_ACCEPT_SOP_LITS, {"111-"}, true},
        {SIM_ACCEPT_SOP_LITS, {"1111"}, false}, // 4 = 4
        {SIM_ACCEPT_CUBES, {"1111"}, true},     // 1 < 2
        {SIM_ACCEPT_CUBES, {"11--", "-01-"}, false},
        {SIM_ACCEPT_ALWAYS, {"11--", "0-1-", "--01"}, true},
        {SIM_ACCEPT_ALWAYS, {"11--", "1--1"}, true},
    };
    // Each row starts from a new node, since an accepted candidate changes it. The candidate is
    // given up to simp_accept, so a copy made beforehand is what the node is compared with
    // afterwards.
    for (const row &r : rows) {
        node_t *n = nb::gate(net, nullptr, {a, b, c}, {"11-", "1-1"});
        node_t *candidate = nb::loose(nullptr, {a, b, c, d}, r.candidate);
        node_t *copy = node_dup(candidate);
        simp_accept(n, candidate, r.rule);
        EXPECT_EQ(node_equal(n, copy) != 0, r.replaced) << r.rule << " " << r.candidate[0];
        node_free(copy);
    }
}

// A result that reads a node depending on the node itself is refused, near
// or far above it; one reading nodes far below is taken.
TEST_F(Small, ResultsClosingACycleAreRefused) {
    node_t *below = nb::gate(net, "l0", {a, b}, {"10"});
    std::vector<node_t *> lower{below};
    // The chains below and above n are 300 gates long, so that a search for the node with a
    // limited depth would miss the far ends. The inputs alternate to keep neighbouring gates from
    // reading the same pair.
    for (int i = 1; i <= 300; i++)
        lower.push_back(below = nb::gate(net, nullptr, {below, i % 2 ? c : d}, {"1-", "-1"}));
    node_t *n = nb::gate(net, "n", {below, a}, {"11"});
    node_t *above = n;
    std::vector<node_t *> upper;
    for (int i = 1; i <= 300; i++)
        upper.push_back(above = nb::gate(net, nullptr, {above, i % 2 ? b : c}, {"11"}));
    output(above);
    struct row {
        node_t *fresh;
        bool taken;
    };
    for (const row &r : {row{upper.front(), false}, row{upper.back(), false},
                         row{upper[150], false}, row{lower[150], true}, row{lower[0], true}}) {
        // The candidate reads r.fresh in both cubes, so it cannot drop out as a fanin. If that is
        // a node of the upper chain, taking the candidate would make n depend on itself.
        node_t *candidate = nb::loose(nullptr, {below, a, r.fresh}, {"1-1", "-11"});
        node_t *copy = node_dup(candidate);
        node_t *old = node_dup(n);
        // The rule is to accept always, so a refusal can have no other cause than the cycle.
        simp_accept_safely(n, candidate, SIM_ACCEPT_ALWAYS);
        EXPECT_EQ(node_equal(n, copy) != 0, r.taken) << node_name(r.fresh);
        EXPECT_TRUE(r.taken || node_equal(n, old));
        node_replace(n, old); // back to its own function
        node_free(copy);
    }
    EXPECT_TRUE(nb::consistent(net));
}

TEST_F(Small, TraceLineOfOneNode) {
    node_t *m = nb::gate(net, "m", {a, b}, {"1-", "-1"});
    // Since m = a + b is 1 whenever a is 1, f = a b + a m shrinks to a, the single literal in the
    // trace. The don't-care set is m' a + m' b + m a' b', which has 3 variables, 3 cubes and 7
    // literals: the (3,3,7) printed.
    node_t *f = nb::gate(net, "f", {a, b, m}, {"11-", "1-1"});
    output(f);
    stream_capture out(stream_capture::OUT);
    simp_trace = 1;
    simp_node(f, SIM_METHOD_SNOCOMP, SIM_DCTYPE_FANIN, SIM_ACCEPT_FCT_LITS, SIM_FILTER_EXACT,
              nullptr);
    simp_node(m, SIM_METHOD_SNOCOMP, SIM_DCTYPE_NONE, SIM_ACCEPT_FCT_LITS, SIM_FILTER_EXACT,
              nullptr);
    simp_trace = 0;
    // The driver of an output shows as {f}: the output took its name.
    EXPECT_EQ(out.text(), "{f}    (  3): DCb=(3,3,7)             DCa=(3,3,7)             "
                          "simplified (1)\n"
                          "m      (  2): DCb=(0,0,0)             DCa=(0,0,0)             "
                          "not simplified\n");
    // simp_node leaves the codes it ran with on the node, and the WordsToCodes test relies on this
    // to see what a command chose.
    auto *info = (simp_node_info_t *)f->simplify;
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->method, SIM_METHOD_SNOCOMP);
    EXPECT_EQ(info->dctype, SIM_DCTYPE_FANIN);
    EXPECT_EQ(info->accept, SIM_ACCEPT_FCT_LITS);
}

TEST_F(Small, UnknownCodesAreFatal) {
    node_t *f = nb::gate(net, "f", {a, b}, {"11"});
    // Each call has one code out of range and the others valid, so the message shows which check
    // fired. Methods run from 0 to 6 and acceptance rules from 0 to 3, which makes 7 and 4 the
    // first unknown ones.
    EXPECT_FATAL(simp_node(f, 7, 0, 0, 1, nullptr), "simp", "Error: unknown simplication method");
    EXPECT_FATAL(simp_node(f, 6, 8, 0, 1, nullptr), "simp", "Error: unknown dctype");
    EXPECT_FATAL(simp_accept(f, node_dup(f), 4), "simp", "Error: unknown acceptance criteria.");
    node_t *dc = nb::loose(nullptr, {a, c}, {"1-", "-1"});
    EXPECT_FATAL(simp_dc_filter(f, dc, 6), "dc_filter", "Wrong filter type");
    node_free(dc);
}

// ---- The oracle over methods, types and filters ----

struct setting {
    // The filter comes before the acceptance rule here, but simp_node takes them the other way
    // round. All four are plain ints, so a swap would compile without a word.
    int method, dctype, filter, accept;
};

void simplify_all(network_t *net, const setting &s) {
    for (node_t *node : internals(net))
        simp_node(node, s.method, s.dctype, s.accept, s.filter, nullptr);
}

TEST(SimpNode, KeepsBehaviourForEveryMethodTypeAndFilter) {
    // The full product would be large, so the axes are varied in turn: 42 pairs of method and
    // type, 12 of filter and type, and 3 acceptance rules, each on two networks. Type 6, which
    // simplify gets from -l, is left to the command tests.
    std::vector<setting> settings;
    for (int method = 0; method <= 6; method++)
        for (int dctype = 0; dctype <= 5; dctype++)
            settings.push_back({method, dctype, SIM_FILTER_EXACT, SIM_ACCEPT_FCT_LITS});
    for (int filter : {0, 2, 3, 4, 5, 7})
        for (int dctype : {SIM_DCTYPE_ALL, SIM_DCTYPE_SUB_FANIN})
            settings.push_back({SIM_METHOD_SNOCOMP, dctype, filter, SIM_ACCEPT_FCT_LITS});
    for (int accept = 1; accept <= 3; accept++)
        settings.push_back({SIM_METHOD_CALDER, SIM_DCTYPE_INOUT, SIM_FILTER_EXACT, accept});
    // The cone depths are global settings. They are raised to reach beyond the nearest nodes and
    // reset at the end, so that later tests find the defaults.
    simp_fanin_level = 2;
    simp_fanout_level = 1;
    for (const setting &s : settings)
        for (unsigned seed : {3u, 11u}) {
            network_t *net = small_network(seed, 7, 12);
            // Simplification rewrites the nodes in place, so the copy has to be taken first to
            // have something to compare with.
            network_t *before = network_dup(net);
            simplify_all(net, s);
            EXPECT_TRUE(ex::same_behaviour(before, net))
                << "method " << s.method << " dctype " << s.dctype << " filter " << s.filter
                << " accept " << s.accept << " seed " << seed;
            network_free(before);
            network_free(net);
        }
    simp_reset_settings();
}

TEST(SimpNode, DontCaresShrinkTheNetwork) {
    network_t *net = small_network(5, 7, 14);
    int before = ex::sop_literals(net);
    simplify_all(net, {SIM_METHOD_SNOCOMP, SIM_DCTYPE_ALL, SIM_FILTER_NONE, SIM_ACCEPT_FCT_LITS});
    EXPECT_LT(ex::sop_literals(net), before);
    network_free(net);
}

// ---- Filters ----

// The rows of a matrix that survive, as "index" strings of d rows.
std::set<int> dc_rows(sm_matrix *m) {
    std::set<int> out;
    for (sm_row *row = m->first_row; row != nullptr; row = row->next)
        if ((std::intptr_t)row->user_data == 2)
            out.insert(row->index);
    return out;
}

// The filter rules on plain rows of (column, phase) pairs.
struct plain {
    // A row maps a column to its phase, 1 for a positive literal and 0 for a negative one, and a
    // variable the cube does not use has no entry. Row k stays cube k, even when it is empty.
    std::vector<std::map<int, int>> f, d;
    std::set<int> support() const {
        std::set<int> s;
        for (auto &row : f)
            for (auto [col, phase] : row)
                s.insert(col);
        return s;
    }
    // Counts the literals of a row whose column no row of the node uses. Three of the four rules
    // rest on this number or on the same support.
    int outside(const std::map<int, int> &row) const {
        std::set<int> s = support();
        int k = 0;
        for (auto [col, phase] : row)
            k += s.count(col) == 0;
        return k;
    }
    // Distance as the rule counts it, from both rows in full.
    int distance(const std::map<int, int> &dr, const std::map<int, int> &nr) const {
        // Past the last column of nr every literal of dr counts, even one inside the support. Up
        // to that column, a shared column counts when the phases differ and an unshared one when
        // it is outside the support. With support {0, 1, 3}, nr = 0 1 and dr = 0' 1 3, the
        // distance is 2: one for the phase of 0 and one for column 3.
        std::set<int> s = support();
        int last = nr.empty() ? -1 : nr.rbegin()->first, k = 0;
        for (auto [col, phase] : dr) {
            if (col > last)
                k++;
            else if (nr.count(col))
                k += nr.at(col) != phase;
            else
                k += s.count(col) == 0;
        }
        return k;
    }
};

plain plain_of(node_t *n, node_t *dc, std::map<node_t *, int> &column) {
    plain p;
    // The size is read before the insertion, so a new fanin gets the next free number, and emplace
    // leaves a fanin that is already there alone. The node's fanins go first because distance
    // depends on the order of the columns.
    for (int j = 0; j < n->nin; j++)
        column.emplace(n->fanin[j], (int)column.size());
    for (int j = 0; j < dc->nin; j++)
        column.emplace(dc->fanin[j], (int)column.size());
    auto rows = [&](node_t *x, std::vector<std::map<int, int>> &out) {
        for (int k = 0; k < x->F->count; k++) {
            std::map<int, int> row;
            for (int j = 0; j < x->nin; j++) {
                int v = node_get_literal(node_get_cube(x, k), j);
                if (v == 1 || v == 2)
                    row[column[x->fanin[j]]] = v == 2;
            }
            out.push_back(row);
        }
    };
    rows(n, p.f);
    rows(dc, p.d);
    return p;
}

TEST(Filters, EachRuleAgainstAnIndependentCount) {
    std::mt19937 rng(7);
    network_t *net = network_alloc();
    std::vector<node_t *> leaves;
    for (int i = 0; i < 8; i++)
        leaves.push_back(nb::input(net, ("v" + std::to_string(i)).c_str()));
    for (int trial = 0; trial < 200; trial++) {
        node_t *n = tt::random_node(rng, leaves, 4, 3, 0.6);
        node_t *dc = tt::random_node(rng, leaves, 6, 6, 0.5);
        std::map<node_t *, int> column;
        plain p = plain_of(n, dc, column);
        // The matrix numbers the don't-care rows after the node's c cubes, so cube k of the set is
        // row c + k. With 3 cubes in the node, don't-care cube 2 is row 5.
        int c = n->F->count;
        struct rule {
            const char *name;
            std::function<void(sm_matrix *)> run;
            std::function<bool(const std::map<int, int> &)> keep;
        };
        // Each rule pairs the filter with a predicate that says which rows should survive it. The
        // predicates look at p, the plain copy of the rows, so they share no code with the matrix
        // version.
        const std::vector<rule> rules = {
            {"disjoint", simp_sm_filter_disjoint_support,
             [&](auto &r) { return p.outside(r) < (int)r.size(); }},
            {"size", simp_sm_filter_size,
             [&](auto &r) { return !(p.outside(r) > 0 && r.size() > 3); }},
            {"fdist", [](sm_matrix *m) { simp_sm_filter_fanin_distance(m, 2); },
             [&](auto &r) { return p.outside(r) <= 2; }},
            {"sdist", [](sm_matrix *m) { simp_sm_filter_cube_distance(m, 2); },
             [&](auto &r) {
                 // Being near one cube of the node is enough to keep the row.
                 for (auto &nr : p.f)
                     if (p.distance(r, nr) <= 2)
                         return true;
                 return false;
             }},
        };
        for (const rule &r : rules) {
            // A filter deletes rows from the matrix it is given, so each rule gets a new one.
            sm_matrix *m = simp_sm_build(n, dc);
            r.run(m);
            std::set<int> expected;
            // A cube without literals has no elements and therefore no row in the matrix, so it is
            // not expected whatever the rule says.
            for (int k = 0; k < (int)p.d.size(); k++)
                if (!p.d[k].empty() && r.keep(p.d[k]))
                    expected.insert(c + k);
            EXPECT_EQ(dc_rows(m), expected) << r.name << " trial " << trial;
            simp_sm_free(m);
        }
        node_free(n);
        node_free(dc);
    }
    network_free(net);
}

// The exact filter keeps the d rows connected to the node's rows without
// the excluded column, for each column in turn.
TEST(Filters, ExactAgainstReachability) {
    std::mt19937 rng(9);
    network_t *net = network_alloc();
    std::vector<node_t *> leaves;
    for (int i = 0; i < 8; i++)
        leaves.push_back(nb::input(net, ("v" + std::to_string(i)).c_str()));
    for (int trial = 0; trial < 200; trial++) {
        node_t *n = tt::random_node(rng, leaves, 3, 2, 0.7);
        node_t *dc = tt::random_node(rng, leaves, 6, 5, 0.35);
        std::map<node_t *, int> column;
        plain p = plain_of(n, dc, column);
        int c = n->F->count;
        std::set<int> alive;
        for (int k = 0; k < (int)p.d.size(); k++)
            if (!p.d[k].empty())
                alive.insert(k);
        // This records which columns have had their turn. A column is left out of the search just
        // for its own round and connects rows again in later ones.
        std::set<int> excluded;
        for (;;) {
            std::map<int, int> length;
            for (auto &r : p.f)
                for (auto [col, phase] : r)
                    length[col]++;
            for (int k : alive)
                for (auto [col, phase] : p.d[k])
                    length[col]++;
            // The longest column not yet tried goes next, and on a tie the lowest number wins,
            // because the map is in ascending order and the comparison is strict. The lengths are
            // counted anew each round, so rows already dropped no longer weigh in.
            int pick = -1;
            for (auto [col, len] : length)
                if (!excluded.count(col) && (pick < 0 || len > length[pick]))
                    pick = col;
            if (pick < 0)
                break;
            excluded.insert(pick);
            // The search starts from the node's columns without the picked one and spreads through
            // shared columns. Take a node row 0 1 and don't-care rows 0 and 1 2. Leaving out
            // column 0 drops the first row, and leaving out column 1 then drops the second. A row
            // 0 1 would survive both rounds.
            std::set<int> cols, reached;
            for (auto &r : p.f)
                for (auto [col, phase] : r)
                    if (col != pick)
                        cols.insert(col);
            // A row may be joined to the node only through a row that comes later, so the passes
            // repeat until one of them adds nothing.
            for (bool grew = true; grew;) {
                grew = false;
                for (int k : alive)
                    if (!reached.count(k))
                        for (auto [col, phase] : p.d[k])
                            if (cols.count(col)) {
                                reached.insert(k);
                                for (auto [c2, ph2] : p.d[k])
                                    if (c2 != pick)
                                        cols.insert(c2);
                                grew = true;
                                break;
                            }
            }
            // Dropped rows stay out for good, so the order in which columns are picked can affect
            // later rounds.
            alive = reached;
        }
        std::set<int> expected;
        for (int k : alive)
            expected.insert(c + k);
        sm_matrix *m = simp_sm_build(n, dc);
        simp_sm_filter_exact(m);
        EXPECT_EQ(dc_rows(m), expected) << "trial " << trial;
        simp_sm_free(m);
        node_free(n);
        node_free(dc);
    }
    network_free(net);
}

TEST_F(Small, FilterEdgeCases) {
    node_t *n = nb::gate(net, "n", {a, b}, {"11"});
    // A constant passes every filter.
    for (int filter : {0, 1, 2, 3, 4, 5, 7}) {
        // Filter code 6 is missing from the list because it is the unknown one that ends in a
        // fatal error.
        node_t *one = simp_dc_filter(n, node_constant(1), filter);
        EXPECT_EQ(node_function(one), NODE_1);
        node_free(one);
    }
    // a' b is within distance 1 of a b.
    node_t *dc = simp_dc_filter(n, nb::loose(nullptr, {a, b}, {"01"}), SIM_FILTER_SDIST);
    EXPECT_EQ(node_num_cube(dc), 1);
    node_free(dc);
    // A cube over c and d alone: disj_sup drops it, size keeps it (2 literals).
    node_t *cd = nb::loose(nullptr, {c, d}, {"11"});
    sm_matrix *m = simp_sm_build(n, cd);
    simp_sm_filter_disjoint_support(m);
    EXPECT_TRUE(dc_rows(m).empty());
    simp_sm_free(m);
    // The first filter emptied its matrix, so the second needs a new one built from the same cube.
    m = simp_sm_build(n, cd);
    simp_sm_filter_size(m);
    EXPECT_EQ(dc_rows(m).size(), 1u);
    simp_sm_free(m);
    node_free(cd);
}

TEST_F(Small, MatrixPrintAndLimits) {
    // The columns are the node's fanins a and b followed by the new ones c and d. In the print, 1
    // is a positive literal, 0 a negative one and a dot an absent variable.
    node_t *n = nb::gate(net, "n", {a, b}, {"11", "0-"});
    node_t *dc = nb::loose(nullptr, {b, c, d}, {"10-", "011"});
    sm_matrix *m = simp_sm_build(n, dc);
    stream_capture out(stream_capture::OUT);
    simp_sm_print(m);
    EXPECT_EQ(out.text(), "\n     a  b  c  d\n f   1  1  .  .\n f   0  .  .  .\n"
                          " d   .  1  0  .\n d   .  0  1  1\n");
    simp_sm_free(m);
    node_t *limited = simp_dc_limit_outside(node_dup(dc), n, 1);
    // The cube b c' has one literal outside the fanins of n and b' c d has two, so a limit of 1
    // keeps the first, and the result reads just b and c.
    EXPECT_EQ(node_num_cube(limited), 1);
    EXPECT_EQ(limited->nin, 2);
    node_free(limited);
    // Restricted to a set: c counts as inside, d does not.
    st_table *set = st_new_table(st_compare_pointers, st_hash_pointer);
    st_insert(set, c, 0);
    node_t *restricted = simp_dc_restrict_to_set(node_dup(dc), set, 0, nullptr);
    EXPECT_EQ(node_num_cube(restricted), 0);
    node_free(restricted);
    st_insert(set, b, 0);
    st_insert(set, d, 0);
    restricted = simp_dc_restrict_to_set(node_dup(dc), set, 0, nullptr);
    EXPECT_EQ(node_num_cube(restricted), 2);
    node_free(restricted);
    st_release_table(set);
    // The fanins of an extra node count as inside too, after the set's
    // members and in the extra node's order, whether an index pins it or not.
    set = st_new_table(st_compare_pointers, st_hash_pointer);
    st_insert(set, b, 0);
    // The fanins are given as d, c on purpose. The result must then read b, d, c, which differs
    // from the order b, c, d in dc and shows where the order comes from.
    node_t *extra = nb::loose(nullptr, {d, c}, {"11"});
    for (bool pinned : {false, true}) {
        // The index is not passed to the call. It only has to exist while the call runs, and the
        // result must be the same with and without it.
        simp_extra_index *index = pinned ? new simp_extra_index(extra) : nullptr;
        restricted = simp_dc_restrict_to_set(node_dup(dc), set, 0, extra);
        EXPECT_EQ(node_num_cube(restricted), 2) << pinned;
        ASSERT_EQ(restricted->nin, 3) << pinned;
        EXPECT_EQ(std::string(node_name(restricted->fanin[0])) + node_name(restricted->fanin[1]) +
                      node_name(restricted->fanin[2]),
                  "bdc")
            << pinned;
        node_free(restricted);
        delete index;
    }
    // Without the extra node, c and d are outside again and both cubes go, so nothing from the
    // earlier calls or the deleted index lingers.
    restricted = simp_dc_restrict_to_set(node_dup(dc), set, 0, nullptr);
    EXPECT_EQ(node_num_cube(restricted), 0);
    node_free(restricted);
    node_free(extra);
    st_release_table(set);
    node_free(dc);
}

// ---- Commands ----

TEST(Commands, ParseCone) {
    // The last two numbers are the depths expected after the call, starting from 1 and 0. A
    // missing side keeps its start value, as in ":3", which gives 1 and 3, and a rejected word
    // leaves both untouched.
    struct row {
        const char *word;
        int ok, in, out;
    };
    const std::vector<row> rows = {{"2", 1, 2, 0}, {"2:1", 1, 2, 1}, {":3", 1, 1, 3},
                                   {"", 0, 1, 0},  {"2 1", 0, 1, 0}, {nullptr, 0, 1, 0},
                                   {"4:", 1, 4, 0}};
    for (const row &r : rows) {
        int in = 1, out = 0;
        EXPECT_EQ(simp_parse_cone(r.word, &in, &out), r.ok) << (r.word ? r.word : "(null)");
        EXPECT_EQ(in, r.in);
        EXPECT_EQ(out, r.out);
    }
}

// The words are taken by value because argv needs writable characters. The strings live until the
// command has returned, so the pointers stay valid throughout the call.
int run(int (*command)(network_t **, int, char **), network_t **net, std::vector<std::string> w) {
    std::vector<char *> argv;
    for (std::string &s : w)
        argv.push_back(s.data());
    return command(net, (int)argv.size(), argv.data());
}

TEST(Commands, WordsToCodes) {
    struct row {
        std::vector<std::string> words;
        int status, method, accept, dctype, fanin, fanout;
    };
    // S serves only to name the function pointer type for the table, through decltype.
    auto S = com__simp;
    // The order of the words counts: -i after -d fanout is expected to turn type 2 into 3, while
    // -o before it leaves 2. In the rows with status 1 the 7, 4, 7 are the codes the nodes hold
    // when the command stops at a bad word before simplifying any of them.
    const std::vector<std::pair<decltype(S), row>> rows = {
        {com__simp, {{"_simp", "-d", "fanout", "-i", "3"}, 0, 6, 0, 3, 3, 0}},
        {com__simp, {{"_simp", "-d", "all", "-o", "2"}, 0, 6, 0, 4, 1, 2}},
        {com__simp, {{"_simp", "-o", "2", "-d", "fanout"}, 0, 6, 0, 2, 1, 2}},
        {com__simp, {{"_simp", "-m", "calder", "-a", "always"}, 0, 1, 3, 1, 1, 0}},
        {com__simp, {{"_simp", "-m", "min_lit", "-a", "cubes", "-d", "support"}, 0, 3, 1, 5, 1, 0}},
        {com__simp, {{"_simp", "-f", "level"}, 1, 7, 4, 7, 1, 0}},
        {com__simp, {{"_simp", "-a", "best"}, 1, 7, 4, 7, 1, 0}},
        {com_simplify, {{"simplify", "-i", "2:1"}, 0, 6, 0, 1, 2, 1}},
        {com_simplify, {{"simplify", "-i", "2", "-d", "-m", "dcsimp"}, 0, 4, 0, 0, 2, 0}},
        {com_simplify, {{"simplify", "-m", "nocomp"}, 0, 5, 0, 5, 1, 0}},
        {com_simplify, {{"simplify", "-d", "-l"}, 0, 6, 0, 6, 1, 0}},
        {com_simplify, {{"simplify", "-m", "calder"}, 1, 7, 4, 7, 1, 0}},
        {com_simplify, {{"simplify", "-i", ""}, 1, 7, 4, 7, 1, 0}},
    };
    for (auto &[command, r] : rows) {
        network_t *net = small_network(2);
        // Bad words make the command complain on the error stream, and the capture keeps that out
        // of the test log.
        stream_capture err(stream_capture::ERR);
        EXPECT_EQ(run(command, &net, r.words), r.status) << r.words[1];
        for (node_t *node : internals(net)) {
            auto *info = (simp_node_info_t *)node->simplify;
            ASSERT_NE(info, nullptr);
            EXPECT_EQ(info->method, r.method) << r.words[1];
            EXPECT_EQ(info->accept, r.accept) << r.words[1];
            EXPECT_EQ(info->dctype, r.dctype) << r.words[1];
        }
        // The depths are compared for successful commands alone. They are not reset between rows,
        // so expecting 1 in the second row after 3 in the first also checks that a command starts
        // from the defaults.
        if (r.status == 0) {
            EXPECT_EQ(simp_fanin_level, r.fanin) << r.words[1];
            EXPECT_EQ(simp_fanout_level, r.fanout) << r.words[1];
        }
        network_free(net);
    }
    simp_reset_settings();
}

TEST(Commands, SimplifyKeepsBehaviour) {
    for (const std::vector<std::string> &words :
         std::vector<std::vector<std::string>>{{"simplify"},
                                               {"simplify", "-m", "nocomp", "-f", "disj_sup"},
                                               {"simplify", "-l"},
                                               {"_simp", "-d", "all", "-m", "exact"},
                                               {"_simp", "-d", "inout", "-i", "2", "-o", "1"}}) {
        // The command works on the network through a pointer to it, so the copy for the comparison
        // is made before the run and both are freed separately.
        network_t *net = small_network(21, 8, 16);
        network_t *before = network_dup(net);
        EXPECT_EQ(run(words[0] == "simplify" ? com_simplify : com__simp, &net, words), 0);
        EXPECT_TRUE(ex::same_behaviour(before, net)) << words[0] << " " << words.size();
        network_free(before);
        network_free(net);
    }
}

} // namespace
