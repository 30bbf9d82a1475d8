// The external don't-care network: the pairing table, one output's
// don't-care function, and the folded copy checked by exhaustive simulation.
#include "net_builder.h"
#include "truth_eval.h"

#include "network/check.h"
#include "network/node_algebra.h"
#include "shell/shell.h"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <string>
#include <vector>

namespace {

using tables = std::map<std::string, tt::table>;

// The don't-care function of every output of the don't-care network, over
// the care network's inputs matched by name.
tables dc_outputs(network_t *care) {
    // The leaves follow the care network's input order, not the don't-care network's. Variable i
    // of each table is thus the same input on both sides, and the tables can be compared or joined
    // directly.
    network_t *dc = care->dc_network;
    std::vector<node_t *> leaves;
    for (ls_item *item = care->pi->first; item != nullptr; item = item->next) {
        node_t *match = network_find_node(dc, ((node_t *)item->data)->name);
        // An input the don't-care network lacks still needs its place among the leaves, or the
        // later variables would shift. A fresh node holds that place.
        leaves.push_back(match != nullptr ? match : node_alloc());
    }
    tt::evaluator e(leaves);
    tables out;
    for (ls_item *item = dc->po->first; item != nullptr; item = item->next) {
        node_t *po = (node_t *)item->data;
        out[po->name] = e.of(po);
    }
    // Only the placeholders are outside any network. The other leaves belong to the don't-care
    // network and must stay.
    for (size_t i = 0; i < leaves.size(); i++)
        if (leaves[i]->network == nullptr)
            node_free(leaves[i]);
    return out;
}

// Care network: inputs a, b, c; o1 = a·b, o2 = b + c, o3 = a (fed by the
// input itself). Don't-care network: o1 through two internal nodes,
// o2 fed by its input b, o3 = c'.
struct Pair : testing::Test {
    // Members are initialised in the order written, so net has to stay above the nodes that are
    // built into it.
    network_t *net = network_alloc();
    node_t *a = nb::input(net, "a"), *b = nb::input(net, "b"), *c = nb::input(net, "c");
    node_t *o1 = nb::output(net, nb::gate(net, "g1", {a, b}, {"11"}), "o1");
    node_t *o2 = nb::output(net, nb::gate(net, "g2", {b, c}, {"1-", "-1"}), "o2");
    node_t *o3 = nb::output(net, a, "o3");
    network_t *dc = network_alloc();

    void SetUp() override {
        // Inputs in another order than the care network's.
        node_t *dc_c = nb::input(dc, "c"), *dc_b = nb::input(dc, "b"), *dc_a = nb::input(dc, "a");
        // t is a', so u = a'c + a, which is a + c: cube 11 gives a'c and cube 0- gives a. The
        // don't-care set of o1 is therefore a + c.
        node_t *t = nb::gate(dc, "t", {dc_a}, {"0"});
        node_t *u = nb::gate(dc, "u", {t, dc_c}, {"11", "0-"});
        nb::output(dc, u, "o1");
        nb::output(dc, dc_b, "o2");
        nb::output(dc, nb::gate(dc, "v", {dc_c}, {"0"}), "o3");
        // From here net owns the don't-care network, and TearDown frees both through net.
        net->dc_network = dc;
    }
    void TearDown() override { network_free(net); }
};

// The table runs in two directions: an output of the care network leads to its don't-care output,
// while an input of the don't-care network leads to the care input.
TEST_F(Pair, TablePairsTerminalsByName) {
    st_table *table = network_dc_table(net);
    ASSERT_NE(table, nullptr);
    // Three outputs and three inputs, one entry for each pair.
    EXPECT_EQ(st_count(table), 6);
    node_t *found;
    ASSERT_TRUE(st_lookup(table, o2, &found));
    EXPECT_STREQ(found->name, "o2");
    EXPECT_EQ(found->network, dc);
    ASSERT_TRUE(st_lookup(table, network_find_node(dc, "b"), &found));
    EXPECT_EQ(found, b);
    st_release_table(table);

    network_t *plain = network_alloc();
    // Without a don't-care network there is no table but null, and a null table is accepted below:
    // it gives the constant 0. That node still belongs to the caller.
    EXPECT_EQ(network_dc_table(plain), nullptr);
    EXPECT_EQ(network_dc_table(nullptr), nullptr);
    node_t *zero = network_dc_po_function(o1, nullptr);
    EXPECT_EQ(node_function(zero), NODE_0);
    node_free(zero);
    network_free(plain);
}

TEST_F(Pair, OutputFunctionsOverTheCareInputs) {
    st_table *table = network_dc_table(net);
    tables expected = dc_outputs(net);
    // The same input order as in dc_outputs, which the table comparison relies on.
    tt::evaluator e({a, b, c});
    for (node_t *po : {o1, o2, o3}) {
        node_t *f = network_dc_po_function(po, table);
        // The function comes back as a node outside any network, with fanins that are all nodes of
        // the care network. The caller frees it.
        EXPECT_EQ(f->network, nullptr);
        EXPECT_TRUE(e.of(f) == expected[po->name]) << po->name;
        for (int i = 0; i < f->nin; i++)
            EXPECT_EQ(f->fanin[i]->network, net) << po->name;
        node_free(f);
    }
    // An output without a don't-care output gets the constant 0.
    node_t *o4 = nb::output(net, c, "o4");
    node_t *f = network_dc_po_function(o4, table);
    EXPECT_EQ(node_function(f), NODE_0);
    node_free(f);
    st_release_table(table);
}

TEST_F(Pair, FoldedCopyComputesCareOrDontCare) {
    // Both sets of tables are taken before the fold, so the expected values can't be affected by
    // it; the source is compared with them again below.
    tables care = tt::network_outputs(net), dcs = dc_outputs(net);
    network_t *folded = network_dup_dc_folded(net);
    tables out = tt::network_outputs(folded);
    // Each folded output is the care function or its don't-care function. For o1 that is ab + a +
    // c, which is a + c; for o3 it is a + c'.
    for (const auto &[name, t] : care)
        EXPECT_TRUE(out.at(name) == (t | dcs.at(name))) << name;
    EXPECT_NE(folded->dc_network, nullptr);
    EXPECT_TRUE(tt::network_outputs(net) == care);
    EXPECT_CONSISTENT(folded);
    // The fold must leave no work record behind on the nodes of the copied don't-care network.
    for (ls_item *item = folded->dc_network->nodes->first; item != nullptr; item = item->next)
        EXPECT_EQ(node_slots_of((node_t *)item->data)->work_slot, nullptr);
    network_free(folded);
}

// A random network over inputs i0 .. i(n-1) with outputs o0 .. o(m-1), its
// internal nodes minimum-base.
network_t *random_network(std::mt19937 &rng, int inputs, int gates, int outputs,
                          std::vector<int> input_order) {
    network_t *net = network_alloc();
    // The pool is indexed by input number, so input_order changes only the order of the network's
    // input list and not which input a pool index means.
    std::vector<node_t *> pool(inputs);
    for (int i : input_order)
        pool[i] = nb::input(net, ("i" + std::to_string(i)).c_str());
    for (int g = 0; g < gates; g++) {
        int k = 1 + (int)(rng() % 3);
        // A gate takes one to three fanins, or one if the pool is too small for more. Fanins come
        // from the pool as it stands, before the gate joins it, so no cycle can arise.
        node_t *node = tt::random_node(rng, pool, k < (int)pool.size() ? k : 1, 1 + rng() % 3, 0.7);
        node_minimum_base(node);
        network_add_node(net, node);
        pool.push_back(node);
    }
    // The pool also holds the inputs, so an output may be fed by an input directly, and several
    // outputs may share a driver.
    for (int o = 0; o < outputs; o++)
        nb::output(net, pool[rng() % pool.size()], ("o" + std::to_string(o)).c_str());
    return net;
}

TEST(DontCareFold, RandomNetworksBySimulation) {
    // The fixed seed repeats the same networks in each run, so the trial number in a failure is
    // enough to find the case again.
    std::mt19937 rng(11);
    for (int trial = 0; trial < 40; trial++) {
        SCOPED_TRACE("trial " + std::to_string(trial));
        network_t *net = random_network(rng, 5, 6, 3, {0, 1, 2, 3, 4});
        // The inputs are created in another order here, so pairing them by position instead of by
        // name would give wrong functions.
        net->dc_network = random_network(rng, 5, 1 + rng() % 4, 3, {4, 2, 0, 1, 3});
        tables care = tt::network_outputs(net), dcs = dc_outputs(net);
        st_table *table = network_dc_table(net);
        std::vector<node_t *> inputs;
        for (ls_item *item = net->pi->first; item != nullptr; item = item->next)
            inputs.push_back((node_t *)item->data);
        tt::evaluator e(inputs);
        for (ls_item *item = net->po->first; item != nullptr; item = item->next) {
            node_t *po = (node_t *)item->data;
            node_t *f = network_dc_po_function(po, table);
            EXPECT_TRUE(e.of(f) == dcs.at(po->name)) << po->name;
            node_free(f);
        }
        st_release_table(table);
        network_t *folded = network_dup_dc_folded(net);
        tables out = tt::network_outputs(folded);
        for (const auto &[name, t] : care)
            EXPECT_TRUE(out.at(name) == (t | dcs.at(name))) << name;
        EXPECT_CONSISTENT(folded);
        network_free(folded);
        network_free(net);
    }
}

// With nothing to fold, the result must have the same functions and the same number of nodes as
// its source.
TEST(DontCareFold, WithoutDontCareNetworkIsACopy) {
    network_t *net = network_alloc();
    node_t *a = nb::input(net, "a");
    nb::output(net, nb::gate(net, "g", {a}, {"0"}), "o");
    network_t *folded = network_dup_dc_folded(net);
    EXPECT_TRUE(tt::network_outputs(folded) == tt::network_outputs(net));
    EXPECT_EQ(lsLength(folded->nodes), lsLength(net->nodes));
    network_free(folded);
    network_free(net);
}

} // namespace
