// The variable order of the verification BDDs: latch by latch, each latch's
// next-state variable after the inputs its function is first to need; the
// manual order read from a network; the printer; and the supports on deep
// networks.
#include "capture.h"
#include "net_builder.h"
#include "verif_support.h"

#include <gtest/gtest.h>

#include <map>
#include <set>

namespace {

// Latches: d0 = a q0, d1 = a (covered by latch 0), d2 = b + q2; output
// o = c; input u feeds nothing.
struct fixture {
    // Owns the nodes; the two arrays below only point at nodes, so the destructor frees the arrays
    // themselves and leaves the nodes alone.
    network_t *net;
    // The outputs d0, d1, d2 that drive the latches. Entry i belongs to latch i, and the order
    // tests count on this sequence.
    array_t *latch_inputs;
    // One next-state input per entry of latch_inputs, in the same order, with names such as
    // "d0:y0" built from the latch input's name and its index.
    array_t *ys;
    fixture() {
        net = network_alloc();
        node_t *a = nb::input(net, "a");
        node_t *b = nb::input(net, "b");
        node_t *c = nb::input(net, "c");
        nb::input(net, "u");
        node_t *q[3];
        // The latch outputs are created after u, so u precedes q1 in input order. The test of the
        // unused inputs relies on this.
        for (int i = 0; i < 3; i++)
            q[i] = nb::input(net, ("q" + std::to_string(i)).c_str());
        node_t *next[3] = {nb::gate(net, "n0", {a, q[0]}, {"11"}), nb::gate(net, "n1", {a}, {"1"}),
                           nb::gate(net, "n2", {b, q[2]}, {"1-", "-1"})};
        latch_inputs = array_alloc(sizeof(node_t *), 3);
        for (int i = 0; i < 3; i++) {
            node_t *po = nb::output(net, next[i], ("d" + std::to_string(i)).c_str());
            latch_t *latch;
            network_create_latch(net, &latch, po, q[i]);
            latch->initial_value = 0;
            array_insert_last(node_t *, latch_inputs, po);
        }
        nb::output(net, nb::gate(net, "n3", {c}, {"1"}), "o");
        // Needs latch_inputs complete, since it makes one next-state input for each entry.
        ys = create_next_state_inputs(net, latch_inputs);
    }
    ~fixture() {
        array_free(latch_inputs);
        array_free(ys);
        network_free(net);
    }
    // Turns a table from node to index into a map from name to index, so that a test can compare
    // whole orders. Names must be unique, as a repeated one would overwrite the earlier entry. The
    // table stays with the caller, who releases it.
    std::map<std::string, int> positions(st_table *ordering) {
        std::map<std::string, int> out;
        st_generator *gen;
        node_t *node;
        int index;
        st_foreach_item_int(ordering, gen, &node, &index) out[node->name] = index;
        return out;
    }
};

TEST(VerifOrder, LatchByLatchThenOutputsThenUnused) {
    fixture f;
    st_table *ordering = verif_order_pis(f.net, f.latch_inputs, f.ys);
    std::map<std::string, int> pos = f.positions(ordering);
    // Seven network inputs plus three next-state inputs. The size is checked before any lookup
    // because pos[...] adds a missing name with index 0, which would hide its absence.
    ASSERT_EQ(pos.size(), 10u);
    // Compared as a set: a and q0 must fill places 0 and 1, but which of them comes first is left
    // open.
    EXPECT_EQ((std::set<int>{pos["a"], pos["q0"]}), (std::set<int>{0, 1}));
    EXPECT_EQ(pos["d0:y0"], 2);
    // Latch 1 needs nothing new: its next-state variable follows at once.
    EXPECT_EQ(pos["d1:y1"], 3);
    // n2 reads b and q2, both new after latches 0 and 1, so they take the next two places ahead of
    // d2:y2.
    EXPECT_EQ((std::set<int>{pos["b"], pos["q2"]}), (std::set<int>{4, 5}));
    EXPECT_EQ(pos["d2:y2"], 6);
    // Only the output o reads c, so it waits until all three latches are placed.
    EXPECT_EQ(pos["c"], 7);
    EXPECT_EQ(pos["u"], 8);
    // q1 feeds nothing either; both come last in input order.
    EXPECT_EQ(pos["q1"], 9);
    st_release_table(ordering);
}

TEST(VerifOrder, NoLatches) {
    network_t *net = network_alloc();
    node_t *a = nb::input(net, "a");
    node_t *b = nb::input(net, "b");
    nb::input(net, "u");
    nb::output(net, nb::gate(net, "g", {b}, {"1"}), "o1");
    nb::output(net, nb::gate(net, "h", {a}, {"0"}), "o2");
    array_t *none = array_alloc(sizeof(node_t *), 0);
    // The same empty array serves as latch inputs and as next-state inputs, so it is freed once.
    // With no latches the outputs alone decide: o1 brings in b before o2 brings in a, although a
    // was created first.
    st_table *ordering = verif_order_pis(net, none, none);
    std::map<std::string, int> pos;
    st_generator *gen;
    node_t *node;
    int index;
    st_foreach_item_int(ordering, gen, &node, &index) pos[node->name] = index;
    EXPECT_EQ(pos, (std::map<std::string, int>{{"b", 0}, {"a", 1}, {"u", 2}}));
    st_release_table(ordering);
    array_free(none);
    network_free(net);
}

TEST(VerifOrder, LatchOrderPutsFewNewInputsFirst) {
    // d0 needs a, b, c; d1 needs a; d2 needs a, b: the order is d1, d2, d0.
    network_t *net = network_alloc();
    node_t *a = nb::input(net, "a");
    node_t *b = nb::input(net, "b");
    node_t *c = nb::input(net, "c");
    array_t *li = array_alloc(sizeof(node_t *), 3);
    // The latch inputs go in as d0, d1, d2, so an order that merely copied the array would fail.
    // After d1 has brought in a, d2 adds only b, while d0 would add both b and c.
    array_insert_last(node_t *, li, nb::output(net, nb::gate(net, "x", {a, b, c}, {"111"}), "d0"));
    array_insert_last(node_t *, li, nb::output(net, nb::gate(net, "y", {a}, {"1"}), "d1"));
    array_insert_last(node_t *, li, nb::output(net, nb::gate(net, "z", {a, b}, {"11"}), "d2"));
    verif_options_t options{};
    options.ordering_depth = 2;
    array_t *order = verif_order_variables(net, li, &options);
    EXPECT_EQ(nb::names(order), (std::vector<std::string>{"d1", "d2", "d0"}));
    array_free(li);
    network_free(net);
}

TEST(VerifOrder, ManualOrderWithAMissingName) {
    fixture f;
    st_table *ordering = verif_order_pis(f.net, f.latch_inputs, f.ys);
    network_t *order_net = network_alloc();
    // u is missing; the next-state inputs take their latch inputs' places.
    for (const char *name : {"d2", "d1", "d0", "q2", "q1", "q0", "c", "b", "a"})
        nb::input(order_net, name);
    verif_options_t options{};
    options.use_manual_order = 1;
    options.order_network = order_net;
    stream_capture err(stream_capture::ERR);
    // Overwrites the indices in the existing table with places in order_net: d2 is 0 and a is 8.
    // The entry for u goes from its computed 8 to 0, the same index as d2:y2.
    order_manual(ordering, &options);
    EXPECT_EQ(err.take(), "can't find ordering information in file\n");
    std::map<std::string, int> pos = f.positions(ordering);
    EXPECT_EQ(pos, (std::map<std::string, int>{{"a", 8},
                                               {"b", 7},
                                               {"c", 6},
                                               {"u", 0},
                                               {"q0", 5},
                                               {"q1", 4},
                                               {"q2", 3},
                                               {"d0:y0", 2},
                                               {"d1:y1", 1},
                                               {"d2:y2", 0}}));
    st_release_table(ordering);
    network_free(order_net);
}

// In the fixture "d0:y0" is looked up as d0. Here the first colon of "d:0:y0" is followed by 0, so
// the whole name is kept and becomes "d_0_y0", which stands at place 1.
TEST(VerifOrder, ManualNamesTurnColonsIntoUnderscores) {
    network_t *net = network_alloc();
    node_t *x = nb::input(net, "x:0");
    node_t *q = nb::input(net, "q:0");
    node_t *po = nb::output(net, nb::gate(net, "g", {x, q}, {"11"}), "d:0");
    latch_t *latch;
    network_create_latch(net, &latch, po, q);
    array_t *li = array_alloc(sizeof(node_t *), 1);
    array_insert_last(node_t *, li, po);
    array_t *ys = create_next_state_inputs(net, li); // "d:0:y0": its first ':' is not before y
    st_table *ordering = verif_order_pis(net, li, ys);
    network_t *order_net = network_alloc();
    for (const char *name : {"q_0", "d_0_y0", "x_0"})
        nb::input(order_net, name);
    verif_options_t options{};
    options.use_manual_order = 1;
    options.order_network = order_net;
    order_manual(ordering, &options);
    EXPECT_EQ(vs::index_of(ordering, x), 2);
    EXPECT_EQ(vs::index_of(ordering, q), 0);
    EXPECT_EQ(vs::index_of(ordering, array_fetch(node_t *, ys, 0)), 1);
    st_release_table(ordering);
    network_free(order_net);
    array_free(li);
    array_free(ys);
    network_free(net);
}

TEST(VerifOrder, PrinterAndNodeVariables) {
    fixture f;
    st_table *ordering = st_new_table(st_compare_pointers, st_hash_pointer);
    // Ties by name.
    st_insert(ordering, network_find_node(f.net, "b"), 1);
    // Inserted after b with the same index, yet expected before it in the printed line.
    st_insert(ordering, network_find_node(f.net, "a"), 1);
    st_insert(ordering, network_find_node(f.net, "c"), 0);
    stream_capture out(stream_capture::OUT);
    verif_print_pi_ordering(ordering);
    EXPECT_EQ(out.take(), "c=>0 a=>1 b=>1 \n");

    // Two variables are enough, since the indices in the table are just 0 and 1.
    bdd_manager *mgr = ntbdd_start_manager(2);
    array_t *nodes = array_alloc(sizeof(node_t *), 0);
    array_insert_last(node_t *, nodes, network_find_node(f.net, "c"));
    // A null entry is skipped and leaves no gap: three nodes give two variables.
    array_insert_last(node_t *, nodes, (node_t *)nullptr);
    array_insert_last(node_t *, nodes, network_find_node(f.net, "a"));
    array_t *vars = verif_node_vars(mgr, nodes, ordering);
    ASSERT_EQ(array_n(vars), 2);
    EXPECT_EQ(bdd_top_var_id(array_fetch(bdd_t *, vars, 0)), 0);
    EXPECT_EQ(bdd_top_var_id(array_fetch(bdd_t *, vars, 1)), 1);
    // The variables stay at the nodes, which own them.
    EXPECT_EQ(ntbdd_at_node(network_find_node(f.net, "a")), array_fetch(bdd_t *, vars, 1));
    // Frees the array alone; releasing its BDDs here as well would free what the nodes still hold.
    array_free(vars);
    array_free(nodes);
    ntbdd_end_manager(mgr);
    st_release_table(ordering);
}

// The walks over fanins run on explicit stacks: a chain far deeper than
// the call stack allows.
TEST(VerifOrder, DeepChains) {
    network_t *net = network_alloc();
    node_t *a = nb::input(net, "a");
    node_t *b = nb::input(net, "b");
    node_t *q = nb::input(net, "q");
    node_t *prev = nb::gate(net, "c0", {a, q}, {"11"});
    // Adds 59999 inverters in a row behind c0, so a walk that recursed once per fanin would go
    // about 60000 calls deep.
    for (int i = 1; i < 60000; i++)
        prev = nb::gate(net, ("c" + std::to_string(i)).c_str(), {prev}, {"0"});
    node_t *po = nb::output(net, prev, "d");
    latch_t *latch;
    network_create_latch(net, &latch, po, q);
    latch->initial_value = 1;
    nb::output(net, nb::gate(net, "g", {b}, {"1"}), "o");
    array_t *li = array_alloc(sizeof(node_t *), 1);
    array_insert_last(node_t *, li, po);
    array_t *sets = verif_compute_supports(net, li);
    var_set_t *s = array_fetch(var_set_t *, sets, 0);
    // Elements follow input order: a is 0, b is 1, q is 2. The chain reaches a and q through c0,
    // while b feeds only the output o and must be absent.
    EXPECT_TRUE(var_set_get_elt(s, 0) && !var_set_get_elt(s, 1) && var_set_get_elt(s, 2));
    var_set_free(s);
    array_free(sets);
    array_free(li);

    // The product of the chain with a copy of itself.
    network_t *other = network_dup(net);
    verif_options_t options;
    verif_output_info_t info;
    vs::product_options(&options, &info);
    info.is_product = 1;
    compute_product_network(other, net, &options);
    // The product is built into net, which now holds its own latch and the one from the copy. The
    // copy remains the caller's to free.
    EXPECT_EQ(lsLength(net->latch), 2);
    EXPECT_EQ(array_n(info.partition_nodes), 2);
    verif_output_info_free(&info);
    network_free(other);
    network_free(net);
}

} // namespace
