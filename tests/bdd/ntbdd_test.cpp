// Node BDDs against the network evaluator, the slot's ownership rules, and
// managers that outlive the networks holding their BDDs.
#include "bdd/ntbdd.h"
#include "netgen.h"

#include <gtest/gtest.h>

using namespace oracle;

namespace {

std::string fatal_at(const char *source, int line, const std::string &text) {
    return std::string("^Fatal error: file ") + source + ", line " + std::to_string(line) + "\n" +
           text + "\nAbort!\n$";
}

// The quoted expression holds parentheses and stars, which a regex would take as groups and
// repeats, so each metacharacter gets a backslash: (char *) becomes \(char \*\).
std::string failed_assertion(const std::string &expr, int line, const char *source) {
    std::string escaped;
    for (char ch : expr) {
        if (std::string("()*.[]\\^$|+?{}").find(ch) != std::string::npos)
            escaped += '\\';
        escaped += ch;
    }
    return "^Failed assertion " + escaped + " at line " + std::to_string(line) + " of `" + source +
           "'\\.\nAbort!\n$";
}

} // namespace

TEST(NodeBdds, MatchTheEvaluatorOnRandomNetworks) {
    for (int seed = 0; seed < 25; seed++) {
        SCOPED_TRACE(seed);
        std::mt19937 random(seed);
        // Over the 25 seeds k runs from 2 to 8 inputs, while the gates grow from 5 to 29.
        int k = 2 + seed % 7;
        network_t *network = netgen::random_network(random, k, 5 + seed, 3);
        std::map<node_t *, table> value = netgen::evaluate(network);
        st_table *leaves = netgen::input_leaves(network);
        bdd_manager *mgr = ntbdd_start_manager(k);
        for (ls_item *item = network->po->first; item != nullptr; item = item->next) {
            node_t *po = (node_t *)item->data;
            // The handle stays with the node's slot, so it is not freed here; ending mgr takes
            // care of it. The local BDDs further down belong to the caller and are freed one by
            // one.
            EXPECT_EQ(table_of(ntbdd_node_to_bdd(po, mgr, leaves), k), value[po]) << po->name;
        }
        // Local BDDs over the fanins, numbered in fanin order.
        bdd_manager *local_mgr = ntbdd_start_manager(3);
        for (ls_item *item = network->nodes->first; item != nullptr; item = item->next) {
            node_t *node = (node_t *)item->data;
            if (node->type != INTERNAL)
                continue;
            // Fanin i gets id i, so the local BDD treats the fanins as free variables and shows
            // the node's own cover alone. Three variables are enough because random_network gives
            // a gate at most three fanins.
            st_table *fanins = st_new_table(st_compare_pointers, st_hash_pointer);
            std::vector<table> vars;
            for (int i = 0; i < node->nin; i++) {
                st_insert(fanins, node->fanin[i], i);
                vars.push_back(variable(node->nin, i));
            }
            bdd_t *local = ntbdd_node_to_local_bdd(node, local_mgr, fanins);
            EXPECT_EQ(table_of(local, node->nin), netgen::cover_table(node, vars)) << node->name;
            bdd_free(local);
            st_release_table(fanins);
        }
        ntbdd_end_manager(local_mgr);
        ntbdd_end_manager(mgr);
        // Ending the manager has to empty the slots too, as the nodes live on until network_free
        // and would otherwise point at ended BDDs.
        for (ls_item *item = network->nodes->first; item != nullptr; item = item->next)
            EXPECT_EQ(node_slots_of((node_t *)item->data)->bdd, nullptr);
        st_release_table(leaves);
        network_free(network);
    }
}

TEST(NodeBdds, SlotOwnership) {
    network_t *network = network_alloc();
    node_t *a = nb::input(network, "a"), *b = nb::input(network, "b");
    node_t *g = nb::gate(network, "g", {a, b}, {"10", "01"});
    node_t *po = nb::output(network, g, "out");
    // A gate without fanins is constant 1 when its cover has a cube and constant 0 when it has
    // none. A gate with a fanin but no cubes is constant 0 as well.
    node_t *zero = nb::gate(network, "zero", {}, {});
    node_t *one = nb::gate(network, "one", {}, {""});
    node_t *empty = nb::gate(network, "empty", {a}, {});
    st_table *leaves = netgen::input_leaves(network);
    bdd_manager *m1 = ntbdd_start_manager(2);
    bdd_t *f = ntbdd_node_to_bdd(g, m1, leaves);
    EXPECT_EQ(ntbdd_node_to_bdd(g, m1, leaves), f) << "computed once";
    EXPECT_EQ(ntbdd_at_node(g), f);
    bdd_t *out = ntbdd_node_to_bdd(po, m1, leaves);
    // The output has a handle of its own for the same function, so its slot can be freed later
    // without touching g's.
    EXPECT_NE(out, f);
    EXPECT_TRUE(bdd_equal(out, f));
    EXPECT_TRUE(bdd_is_tautology(ntbdd_node_to_bdd(zero, m1, leaves), 0));
    EXPECT_TRUE(bdd_is_tautology(ntbdd_node_to_bdd(one, m1, leaves), 1));
    EXPECT_TRUE(bdd_is_tautology(ntbdd_node_to_bdd(empty, m1, leaves), 0));
    // A leaf whose id changed gets the variable of its new id.
    bdd_t *va = ntbdd_node_to_bdd(a, m1, leaves);
    EXPECT_EQ(ntbdd_node_to_bdd(a, m1, leaves), va);
    // The BDD kept at a was made for id 0. Once the table says 1 it must not be returned again, or
    // a would still stand for variable 0.
    st_insert(leaves, a, 1);
    bdd_t *va1 = ntbdd_node_to_bdd(a, m1, leaves);
    EXPECT_EQ(bdd_top_var_id(va1), 1);
    EXPECT_EQ(ntbdd_at_node(a), va1);
    // Id 0 is put back so that later BDDs of g see a and b as two different variables.
    st_insert(leaves, a, 0);

    // Another manager computes the node again; ending it clears only its own.
    bdd_manager *m2 = ntbdd_start_manager(2);
    // A slot holds one BDD, so the one of m2 takes the place of g's BDD from m1, while the output
    // keeps its own from m1.
    bdd_t *f2 = ntbdd_node_to_bdd(g, m2, leaves);
    EXPECT_EQ(bdd_get_manager(f2), m2);
    EXPECT_EQ(ntbdd_at_node(g), f2);
    ntbdd_end_manager(m2);
    EXPECT_EQ(ntbdd_at_node(g), nullptr);
    EXPECT_NE(ntbdd_at_node(po), nullptr) << "a BDD of the other manager stays";
    EXPECT_EQ(bdd_get_manager(ntbdd_at_node(po)), m1);

    ntbdd_free_at_node(po);
    EXPECT_EQ(ntbdd_at_node(po), nullptr);
    bdd_t *mine = ntbdd_node_to_bdd(g, m1, leaves);
    // Clearing empties the slot without ending the BDD; mine stays a handle of m1 until that
    // manager ends.
    ntbdd_clear_at_node(g);
    EXPECT_EQ(ntbdd_at_node(g), nullptr);
    ntbdd_end_manager(m1);
    for (node_t *n : {a, b, zero, one, empty})
        EXPECT_EQ(ntbdd_at_node(n), nullptr);
    (void)mine; // ended with its manager
    st_release_table(leaves);
    network_free(network);
}

TEST(NodeBdds, ReleasedNodesLeaveTheirManager) {
    std::mt19937 random(5);
    bdd_manager *mgr = ntbdd_start_manager(4);
    network_t *kept = netgen::random_network(random, 4, 12, 2);
    network_t *dropped = netgen::random_network(random, 4, 12, 2);
    st_table *kept_leaves = netgen::input_leaves(kept);
    st_table *dropped_leaves = netgen::input_leaves(dropped);
    for (ls_item *item = kept->po->first; item != nullptr; item = item->next)
        ntbdd_node_to_bdd((node_t *)item->data, mgr, kept_leaves);
    for (ls_item *item = dropped->po->first; item != nullptr; item = item->next)
        ntbdd_node_to_bdd((node_t *)item->data, mgr, dropped_leaves);
    // A node outside any network holds one too.
    node_t *loose = nb::loose("loose", {network_get_pi(kept, 0)}, {"0"});
    ntbdd_node_to_bdd(loose, mgr, kept_leaves);
    node_t *gone = network_get_po(kept, 1);
    // This output holds a BDD when it is deleted, so the manager has to lose track of the node at
    // the same time.
    network_delete_node(kept, gone);
    st_release_table(dropped_leaves);
    network_free(dropped);
    // The manager walks only nodes that still exist (the sanitizers see any
    // other), and the loose node's BDD goes with it.
    ntbdd_end_manager(mgr);
    EXPECT_EQ(node_slots_of(loose)->bdd, nullptr);
    for (ls_item *item = kept->nodes->first; item != nullptr; item = item->next)
        EXPECT_EQ(node_slots_of((node_t *)item->data)->bdd, nullptr);
    node_free(loose);
    st_release_table(kept_leaves);
    network_free(kept);
}

TEST(NodeBdds, DeepChain) {
    const int depth = 100000;
    network_t *network = network_alloc();
    node_t *x = nb::input(network, "x");
    node_t *last = x;
    // Each gate inverts the one before it, and 100000 inversions cancel out, so the output equals
    // x. At this depth a walk that recursed once per node could run out of stack.
    for (int i = 0; i < depth; i++)
        last = nb::gate(network, nullptr, {last}, {"0"});
    node_t *po = nb::output(network, last, "out");
    st_table *leaves = netgen::input_leaves(network);
    bdd_manager *mgr = ntbdd_start_manager(1);
    bdd_t *f = ntbdd_node_to_bdd(po, mgr, leaves);
    bdd_t *v = bdd_get_variable(mgr, 0);
    EXPECT_TRUE(bdd_equal(f, v)) << "an even number of inverters";
    bdd_free(v);
    ntbdd_end_manager(mgr);

    // The id goes back to -1 so that the 0 found below can only come from order_dfs. The order
    // then holds the 100000 gates and x, without the output node.
    st_insert(leaves, x, -1);
    array_t *roots = array_alloc(sizeof(node_t *), 1);
    array_insert_last(node_t *, roots, po);
    array_t *order = order_dfs(roots, leaves, 0);
    EXPECT_EQ(array_n(order), depth + 1);
    EXPECT_EQ(array_fetch(node_t *, order, 0), x);
    int id = -1;
    EXPECT_TRUE(st_lookup_int(leaves, x, &id));
    EXPECT_EQ(id, 0);
    array_free(order);
    array_free(roots);
    st_release_table(leaves);
    network_free(network);
}

TEST(NodeBddsDeathTest, Misuse) {
    EXPECT_EXIT(ntbdd_at_node(nullptr), testing::ExitedWithCode(1),
                fatal_at("bdd_at_node", 76, "ntbdd_at_node: NIL node"));
    // Only a is listed in leaves, so the missing b triggers the error for 0 and 1. Any other value
    // asks get_node_bdd for type 2, which it does not know. A return without an error reaches
    // exit(0), which does not match the expected code 1.
    auto run = [](int what) {
        network_t *network = network_alloc();
        node_t *a = nb::input(network, "a"), *b = nb::input(network, "b");
        node_t *g = nb::gate(network, "g", {a, b}, {"11"});
        st_table *leaves = st_new_table(st_compare_pointers, st_hash_pointer);
        st_insert(leaves, a, 0);
        bdd_manager *mgr = ntbdd_start_manager(2);
        if (what == 0)
            ntbdd_node_to_bdd(g, mgr, leaves);
        else if (what == 1)
            ntbdd_node_to_local_bdd(g, mgr, leaves);
        else
            get_node_bdd(a, mgr, leaves, 2);
        std::exit(0);
    };
    EXPECT_EXIT(run(0), testing::ExitedWithCode(1),
                fatal_at("node_to_bdd", 164, "variable not listed in the leaves table"));
    EXPECT_EXIT(
        run(1), testing::ExitedWithCode(1),
        failed_assertion("st_lookup(leaves, (char *) fanin, NIL(char *))", 70, "node_to_bdd"));
    EXPECT_EXIT(run(2), testing::ExitedWithCode(1),
                fatal_at("node_to_bdd", 373, "get_node_bdd: unknown bdd_type"));
}
