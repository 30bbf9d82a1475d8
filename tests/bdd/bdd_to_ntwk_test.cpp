// Networks of multiplexers built from BDDs, and back.
#include "bdd/ntbdd.h"
#include "netgen.h"
#include "network/node_algebra.h"

#include <gtest/gtest.h>

#include <set>

using namespace oracle;

namespace {

// The array holds pointers into the strings of text, so text must not change while the array is in
// use, and an object must not be copied: both copies would free one array.
struct names {
    std::vector<std::string> text;
    array_t *array = array_alloc(sizeof(char *), 0);
    explicit names(std::vector<std::string> t) : text(std::move(t)) {
        // Runs over the member, not the parameter, which the move has left empty.
        for (std::string &s : text)
            array_insert_last(char *, array, s.data());
    }
    ~names() { array_free(array); }
};

// Variable i is named "x" followed by i, the form leaves_by_name parses back. The result is built
// in place in the caller, so no copy shares the array.
names input_names(int n) {
    std::vector<std::string> t;
    for (int i = 0; i < n; i++)
        t.push_back("x" + std::to_string(i));
    return names(t);
}

// The leaves table mapping the network's inputs back to the ids of their
// names.
st_table *leaves_by_name(network_t *network) {
    st_table *leaves = st_new_table(st_compare_pointers, st_hash_pointer);
    for (ls_item *item = network->pi->first; item != nullptr; item = item->next) {
        node_t *pi = (node_t *)item->data;
        // Skips the leading x, so "x12" gives 12. The position in the input list would not do,
        // because inputs may be made in another order than the ids.
        st_insert(leaves, pi, std::stoi(pi->name + 1));
    }
    return leaves;
}

node_t *only_output_driver(network_t *network) {
    // EXPECT rather than ASSERT, because a fatal assertion can only stand in a function returning
    // void.
    EXPECT_EQ(network_num_po(network), 1);
    return network_get_po(network, 0)->fanin[0];
}

} // namespace

TEST(BddToNetwork, RoundTrip) {
    // The fixed seed gives the same functions in every run.
    std::mt19937 random(9);
    for (int round = 0; round < 15; round++) {
        SCOPED_TRACE(round);
        // From 2 to 8 variables: round 0 has 2, round 6 has 8, round 7 starts again at 2.
        int n = 2 + round % 7;
        bdd_manager *mgr = ntbdd_start_manager(n);
        std::vector<table> tables;
        array_t *fns = array_alloc(sizeof(bdd_t *), 0);
        std::vector<std::string> outs;
        for (int k = 0; k < 4; k++) {
            tables.push_back(random_table(n, random));
            array_insert_last(bdd_t *, fns, build(mgr, tables.back()));
            outs.push_back("f" + std::to_string(k));
        }
        // Shared parts: the last function reuses the first.
        bdd_t *shared = bdd_xor(array_fetch(bdd_t *, fns, 0), array_fetch(bdd_t *, fns, 1));
        // The XOR of the first two truth tables is worked out apart from the BDD operation, so it
        // serves as the expected value for the shared function.
        tables.push_back(tables[0] ^ tables[1]);
        array_insert_last(bdd_t *, fns, shared);
        outs.push_back("shared");
        names po(outs), pi = input_names(n);
        network_t *network = ntbdd_bdd_array_to_network(fns, po.array, pi.array);
        EXPECT_CONSISTENT(network);
        st_table *leaves = leaves_by_name(network);
        int i = 0;
        for (ls_item *item = network->po->first; item != nullptr; item = item->next, i++) {
            node_t *out = (node_t *)item->data;
            EXPECT_EQ(out->name, outs[i]);
            // The way back uses the same manager, with the leaves tying each input to its variable
            // id; the two BDDs can be compared only within one manager.
            bdd_t *f = ntbdd_node_to_bdd(out, mgr, leaves);
            EXPECT_EQ(table_of(f, n), tables[i]);
            EXPECT_TRUE(bdd_equal(f, array_fetch(bdd_t *, fns, i)));
        }
        // One multiplexer per BDD node (up to complement) with a branch that
        // is not constant, shared by every output, and one driver per output
        // (a buffer, an inverter or a constant).
        std::set<bdd_node *> muxes;
        int buffers = 0;
        bdd_t *constant = bdd_one(mgr);
        int mark;
        // The constants 0 and 1 are one node up to complement, so this one pointer stands for
        // both; mark is not needed.
        bdd_node *constant_node = bdd_get_node(constant, &mark);
        for (int k = 0; k < array_n(fns); k++) {
            bdd_t *f = array_fetch(bdd_t *, fns, k);
            buffers++;
            bdd_node *node;
            bdd_gen *gen = bdd_first_node(f, &node);
            for (; gen->status == BDD_NONEMPTY; bdd_next_node(gen, &node)) {
                if (node == constant_node)
                    continue;
                bdd_node *t, *e;
                bdd_get_branches(node, &t, &e);
                auto untag = [](bdd_node *b) {
                    // A branch pointer may carry flags in its low three bits; clearing them gives
                    // the plain node address, as 0x1009 becomes 0x1008.
                    return (bdd_node *)((std::uintptr_t)b & ~std::uintptr_t(7));
                };
                // With two constant branches the node is just a variable, which a network input
                // supplies directly. The set counts a node met from several functions once.
                if (untag(t) != constant_node || untag(e) != constant_node)
                    muxes.insert(node);
            }
            bdd_gen_free(gen);
        }
        // For x0 AND x1, the x0 node has the x1 node as a branch and counts, the x1 node does not:
        // one multiplexer plus one driver makes 2.
        EXPECT_EQ(network_num_internal(network), (int)muxes.size() + buffers);
        bdd_free(constant);
        for (int k = 0; k < array_n(fns); k++)
            bdd_free(array_fetch(bdd_t *, fns, k));
        array_free(fns);
        ntbdd_end_manager(mgr);
        st_release_table(leaves);
        network_free(network);
    }
}

TEST(BddToNetwork, SmallFunctions) {
    bdd_manager *mgr = bdd_start(2);
    names pi = input_names(2);
    bdd_t *x0 = bdd_get_variable(mgr, 0), *x1 = bdd_get_variable(mgr, 1);
    // The last two arguments are phases: 1 takes the operand as it is, 0 its complement.
    bdd_t *nx0 = bdd_not(x0), *one = bdd_one(mgr), *both = bdd_and(x0, x1, 1, 1);

    network_t *n = ntbdd_bdd_to_network(x0, "bdd_out", pi.array);
    EXPECT_CONSISTENT(n);
    node_t *d = only_output_driver(n);
    EXPECT_EQ(nb::names(n->nodes).size(), 3u) << "input, buffer, output";
    ASSERT_EQ(d->nin, 1);
    EXPECT_EQ(d->fanin[0]->type, PRIMARY_INPUT);
    EXPECT_STREQ(d->fanin[0]->name, "x0");
    // In a cube, literal 2 is the fanin itself and 1 its complement.
    EXPECT_EQ(node_get_literal(node_get_cube(d, 0), 0), 2) << "a buffer";
    EXPECT_STREQ(network_get_po(n, 0)->name, "bdd_out");
    network_free(n);

    n = ntbdd_bdd_to_network(nx0, "bdd_out", pi.array);
    EXPECT_CONSISTENT(n);
    d = only_output_driver(n);
    EXPECT_EQ(node_get_literal(node_get_cube(d, 0), 0), 1) << "an inverter";
    network_free(n);

    n = ntbdd_bdd_to_network(one, "bdd_out", pi.array);
    EXPECT_CONSISTENT(n);
    d = only_output_driver(n);
    EXPECT_EQ(network_num_pi(n), 0);
    EXPECT_EQ(d->nin, 0);
    // One cube without literals is the constant 1; an empty cover would be 0.
    EXPECT_EQ(d->F->count, 1) << "the constant 1";
    network_free(n);

    n = ntbdd_bdd_to_network(both, "bdd_out", pi.array);
    EXPECT_CONSISTENT(n);
    d = only_output_driver(n);
    ASSERT_EQ(d->nin, 1) << "a buffer of the multiplexer";
    node_t *mux = d->fanin[0];
    // The else branch is 0, so its product vanishes and leaves the single cube x0 x1, with no
    // fanin for the constant.
    ASSERT_EQ(mux->nin, 2);
    EXPECT_EQ(mux->F->count, 1);
    for (int i = 0; i < 2; i++) {
        EXPECT_EQ(mux->fanin[i]->type, PRIMARY_INPUT);
        EXPECT_EQ(node_get_literal(node_get_cube(mux, 0), i), 2) << "their AND";
    }
    EXPECT_EQ(network_num_internal(n), 2);
    network_free(n);

    // A NULL function gives no output; its name is still there.
    array_t *fns = array_alloc(sizeof(bdd_t *), 0);
    // Functions and names pair up by index, so the second function must get "kept" although it is
    // the first output made.
    array_insert_last(bdd_t *, fns, (bdd_t *)nullptr);
    array_insert_last(bdd_t *, fns, x1);
    names po({"skipped", "kept"});
    n = ntbdd_bdd_array_to_network(fns, po.array, pi.array);
    EXPECT_CONSISTENT(n);
    EXPECT_EQ(network_num_po(n), 1);
    EXPECT_STREQ(network_get_po(n, 0)->name, "kept");
    EXPECT_EQ(network_num_pi(n), 1) << "inputs only for variables met";
    network_free(n);
    array_free(fns);
    // The array of functions only borrowed x1, so it is freed once, here, and before its manager
    // ends.
    for (bdd_t *f : {x0, x1, nx0, one, both})
        bdd_free(f);
    bdd_end(mgr);
}

// One top BDD node over variables: the multiplexer node and its reader, for
// each way the branches can be constant or not.
TEST(BddToNetwork, MultiplexerShapes) {
    bdd_manager *mgr = bdd_start(3);
    names pi = input_names(3);
    bdd_t *x0 = bdd_get_variable(mgr, 0), *x1 = bdd_get_variable(mgr, 1);
    bdd_t *x2 = bdd_get_variable(mgr, 2);
    struct shape {
        const char *what;
        bdd_t *f;
        // In these rows the reader is an inverter where f is 0 with all inputs at 1: the
        // multiplexer then computes the complement. NOT x0 OR NOT x1 gives a multiplexer with the
        // row 11, inverted by its reader.
        node_function_t reader;
        std::vector<std::string> inputs; // in the order they were made
        // Columns follow inputs, not variable ids: over x0, x2, x1 the row "01-" means x0 = 0 and
        // x2 = 1.
        std::vector<std::string> rows;   // over the inputs, in that order
    };
    const shape shapes[] = {
        {"NOT x0 OR NOT x1: an inverter of the AND",
         bdd_or(x0, x1, 0, 0),
         NODE_INV,
         {"x0", "x1"},
         {"11"}},
        {"x0 OR x1: a constant-1 branch",
         bdd_or(x0, x1, 1, 1),
         NODE_BUF,
         {"x0", "x1"},
         {"1-", "-1"}},
        {"x0 ? x1 : x2: two branches, the else branch's input made first",
         bdd_ite(x0, x1, x2, 1, 1, 1),
         NODE_BUF,
         {"x0", "x2", "x1"},
         {"01-", "1-1"}},
        {"x0 XOR x1, 0 on all ones: an inverter of XNOR, whose branches read one input",
         bdd_xor(x0, x1),
         NODE_INV,
         {"x0", "x1"},
         {"00", "11"}},
    };
    for (const shape &c : shapes) {
        SCOPED_TRACE(c.what);
        network_t *n = ntbdd_bdd_to_network(c.f, "bdd_out", pi.array);
        EXPECT_CONSISTENT(n);
        EXPECT_EQ(nb::names(n->pi), c.inputs);
        EXPECT_EQ(network_num_internal(n), 2) << "the multiplexer and its reader";
        node_t *d = only_output_driver(n);
        EXPECT_EQ(node_function(d), c.reader);
        ASSERT_EQ(d->nin, 1);
        node_t *mux = d->fanin[0];
        EXPECT_EQ(mux->type, INTERNAL);
        // The expected node is built on the network's own input nodes, so that both functions have
        // the same fanins to compare.
        std::vector<node_t *> inputs;
        for (ls_item *item = n->pi->first; item != nullptr; item = item->next)
            inputs.push_back((node_t *)item->data);
        node_t *expected = nb::loose(nullptr, inputs, c.rows);
        // Checked apart from the function, since node_equal would accept an extra fanin that the
        // function does not depend on.
        EXPECT_EQ(mux->nin, expected->nin) << "no fanin beyond the inputs used";
        EXPECT_TRUE(node_equal(mux, expected));
        node_free(expected);
        network_free(n);
        // Each row owns its BDD, freed once its network has been checked.
        bdd_free(c.f);
    }
    for (bdd_t *f : {x0, x1, x2})
        bdd_free(f);
    bdd_end(mgr);
}
