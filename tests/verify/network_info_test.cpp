// The network preparation and the product machine: the nodes added for each
// method, the comparison outputs against simulation of both copies, the
// machine of every node, and names that stay unique whatever the user's
// names are.
#include "capture.h"
#include "net_builder.h"
#include "verif_support.h"

#include "network/node_algebra.h"

#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <unordered_set>

namespace {

int machine_of(verif_output_info_t *info, node_t *node) {
    int m = -1;
    st_lookup_int(info->node_machine, node, &m);
    return m;
}

struct run {
    verif_options_t options;
    verif_output_info_t info;
    explicit run(int method = VERIF_PRODUCT) {
        vs::product_options(&options, &info);
        options.range_method = method;
    }
    ~run() { verif_output_info_free(&info); }
};

// A latch from a new input q (initial value v) fed by the output named d.
latch_t *add_latch(network_t *net, const char *q, node_t *next, const char *d, int v) {
    node_t *out = network_find_node(net, q);
    if (out == nullptr)
        out = nb::input(net, q);
    node_t *po = nb::output(net, next, d);
    latch_t *latch;
    network_create_latch(net, &latch, po, out);
    latch->initial_value = v;
    return latch;
}

// Two latches and one input: q0' = a, q1' = q0 XOR q1; output o = q1.
network_t *two_latch_machine(int v0, int v1) {
    network_t *net = network_alloc();
    node_t *a = nb::input(net, "a");
    node_t *q0 = nb::input(net, "q0");
    node_t *q1 = nb::input(net, "q1");
    add_latch(net, "q0", nb::gate(net, "n0", {a}, {"1"}), "d0", v0);
    add_latch(net, "q1", nb::gate(net, "n1", {q0, q1}, {"10", "01"}), "d1", v1);
    nb::output(net, nb::gate(net, "n2", {q1}, {"1"}), "o");
    return net;
}

TEST(Preparation, ProductMethodNodes) {
    network_t *net = two_latch_machine(1, 2);
    run r;
    extract_network_info(net, &r.options);
    verif_output_info_t &info = r.info;
    EXPECT_CONSISTENT(net);
    ASSERT_NE(info.init_node, nullptr);
    EXPECT_STREQ(info.init_node->name, "initial_state");
    EXPECT_EQ(info.init_node->type, PRIMARY_OUTPUT);
    EXPECT_EQ(array_n(info.all_pis), 3);
    EXPECT_EQ(nb::names(array_dup(info.real_pis)), (std::vector<std::string>{"a"}));
    ASSERT_EQ(array_n(info.next_state_pis), 2);
    std::set<std::string> ns_names;
    for (int i = 0; i < 2; i++) {
        node_t *y = array_fetch(node_t *, info.next_state_pis, i);
        node_t *d = array_fetch(node_t *, info.latch_inputs, i);
        EXPECT_EQ(std::string(y->name), std::string(d->name) + ":y" + std::to_string(i));
        EXPECT_EQ(y->type, PRIMARY_INPUT);
    }
    EXPECT_EQ(info.consistency_node, nullptr);
    EXPECT_EQ(st_count(info.pi_ordering), 5);
    std::set<int> indices;
    st_generator *gen;
    node_t *node;
    int index;
    st_foreach_item_int(info.pi_ordering, gen, &node, &index) indices.insert(index);
    EXPECT_EQ(indices, (std::set<int>{0, 1, 2, 3, 4}));

    // Over the network's inputs (a, q0, q1, y.., y..) in list order: the
    // initial states are q0 = 1 (q1 is free), each partition node is
    // y_i == next-state function i.
    std::vector<node_t *> inputs = vs::list_nodes(net->pi);
    tt::evaluator e(inputs);
    tt::table q0 = e.variable(1), a = e.variable(0), q1 = e.variable(2);
    EXPECT_TRUE(e.of(info.init_node) == q0);
    ASSERT_EQ(array_n(info.partition_nodes), 2);
    for (int i = 0; i < 2; i++) {
        node_t *y = array_fetch(node_t *, info.next_state_pis, i);
        node_t *d = array_fetch(node_t *, info.latch_inputs, i);
        int k = 0;
        while (inputs[k] != y)
            k++;
        tt::table yv = e.variable(k), f = e.of(d);
        tt::table expected = (yv & f) | (~yv & ~f);
        EXPECT_TRUE(e.of(array_fetch(node_t *, info.partition_nodes, i)) == expected) << i;
    }
    (void)a;
    (void)q1;
    network_free(net);
}

// Each row: initial values of the two latches (or one latch), the method, and
// what must come out.
TEST(Preparation, EdgeCases) {
    // No latches: the initial-state output is the constant 1, nothing else.
    {
        network_t *net = network_alloc();
        node_t *a = nb::input(net, "a");
        nb::output(net, nb::gate(net, "g", {a}, {"0"}), "o");
        run r;
        extract_network_info(net, &r.options);
        ASSERT_NE(r.info.init_node, nullptr);
        EXPECT_EQ(node_function(r.info.init_node->fanin[0]), NODE_1);
        EXPECT_EQ(array_n(r.info.next_state_pis), 0);
        EXPECT_EQ(array_n(r.info.partition_nodes), 0);
        EXPECT_CONSISTENT(net);
        network_free(net);
    }
    // One latch: the partition is the equality node itself, over the
    // next-state input and the next-state function's driver.
    {
        network_t *net = network_alloc();
        node_t *a = nb::input(net, "a");
        node_t *q = nb::input(net, "q");
        add_latch(net, "q", nb::gate(net, "n", {a, q}, {"11"}), "d", 0);
        run r;
        extract_network_info(net, &r.options);
        ASSERT_EQ(array_n(r.info.partition_nodes), 1);
        node_t *p = array_fetch(node_t *, r.info.partition_nodes, 0);
        ASSERT_EQ(p->nin, 2);
        std::set<std::string> fanins{p->fanin[0]->name, p->fanin[1]->name};
        EXPECT_EQ(fanins, (std::set<std::string>{"n", "d:y0"}));
        network_free(net);
    }
    // Initial value 3: the message, no initial-state node.
    {
        network_t *net = two_latch_machine(0, 3);
        run r;
        stream_capture out(stream_capture::OUT);
        extract_network_info(net, &r.options);
        EXPECT_EQ(out.take(),
                  "Latch with input: d1 and output: q1 is not properly initialized. \n");
        EXPECT_EQ(r.info.init_node, nullptr);
        EXPECT_EQ(network_find_node(net, "initial_state"), nullptr);
        network_free(net);
    }
    // Order only: the latch order and nothing more.
    {
        network_t *net = two_latch_machine(0, 0);
        run r(VERIF_ORDER_ONLY);
        extract_network_info(net, &r.options);
        EXPECT_EQ(array_n(r.info.latch_inputs), 2);
        EXPECT_EQ(r.info.next_state_pis, nullptr);
        EXPECT_EQ(r.info.pi_ordering, nullptr);
        EXPECT_EQ(network_num_pi(net), 3);
        network_free(net);
    }
    // Consistency on one machine: the output is the AND of the equalities.
    {
        network_t *net = two_latch_machine(0, 1);
        run r(VERIF_CONSISTENCY);
        extract_network_info(net, &r.options);
        ASSERT_NE(r.info.consistency_node, nullptr);
        EXPECT_STREQ(r.info.consistency_node->name, "consistency:output");
        std::vector<node_t *> inputs = vs::list_nodes(net->pi);
        tt::evaluator e(inputs);
        tt::table expected(e.nvars(), true);
        for (int i = 0; i < 2; i++) {
            node_t *y = array_fetch(node_t *, r.info.next_state_pis, i);
            int k = 0;
            while (inputs[k] != y)
                k++;
            tt::table yv = e.variable(k);
            tt::table f = e.of(array_fetch(node_t *, r.info.latch_inputs, i));
            expected = expected & ((yv & f) | (~yv & ~f));
        }
        EXPECT_TRUE(e.of(r.info.consistency_node) == expected);
        network_free(net);
    }
}

TEST(PreparationDeathTest, UnknownMethodIsFatal) {
    network_t *net = two_latch_machine(0, 0);
    run r(7);
    EXPECT_FATAL(extract_network_info(net, &r.options), "network_info",
                 "unregistered range computation method");
    verif_check_range_method(1, "verif_util");
    EXPECT_FATAL(verif_check_range_method(-1, "verif_util"), "verif_util",
                 "unregistered range computation method");
    network_free(net);
}

// Names the preparation makes that a user node holds are extended; the
// user's nodes keep their names and functions.
TEST(Preparation, MadeNamesAvoidUserNames) {
    network_t *net = two_latch_machine(0, 1);
    node_t *a = network_find_node(net, "a");
    node_t *user_init = nb::gate(net, "initial_state", {a}, {"0"});
    node_t *user_y = nb::gate(net, "d0:y0", {a}, {"1"});
    node_t *user_c = nb::gate(net, "consistency:output", {a}, {"0"});
    node_t *user_c0 = nb::gate(net, "consistency:output:0", {a}, {"1"});
    run r(VERIF_CONSISTENCY);
    extract_network_info(net, &r.options);
    EXPECT_CONSISTENT(net);
    EXPECT_STREQ(user_init->name, "initial_state");
    EXPECT_STREQ(user_y->name, "d0:y0");
    EXPECT_STREQ(user_c->name, "consistency:output");
    EXPECT_STREQ(user_c0->name, "consistency:output:0");
    EXPECT_STREQ(r.info.init_node->name, "initial_state:0");
    std::set<std::string> ys;
    for (int i = 0; i < 2; i++)
        ys.insert(array_fetch(node_t *, r.info.next_state_pis, i)->name);
    EXPECT_TRUE(ys.count("d0:y0:0") || ys.count("d0:y1")) << *ys.begin();
    EXPECT_STREQ(r.info.consistency_node->name, "consistency:output:0:0");
    network_free(net);
}

// The product of two generated machines over the same input and output
// names: every comparison output is 1 exactly where the two copies' outputs
// agree, every latch input computes its machine's next state, the initial
// states are the pairs of initial states, and each node belongs to the
// machine whose logic it is.
TEST(ProductNetwork, AgreesWithBothCopies) {
    for (unsigned seed = 1; seed <= 8; seed++) {
        std::mt19937 rng(seed * 104729);
        int I = 2 + (int)(seed % 2);
        int L1 = 1 + (int)(rng() % 3), L2 = 1 + (int)(rng() % 3);
        network_t *net1 = vs::machine(rng, I, L1, 14, 3);
        network_t *net2 = vs::machine(rng, I, L2, 14, 3);
        // Names the product and the preparation would make, held by users.
        // Names the product and the preparation would make, held by users;
        // a latch of their own keeps them in the copied logic.
        node_t *i0 = network_find_node(net1, "i0");
        const char *user_names[] = {"initial_state", "equiv:output", "consistency:output", "d0:y0",
                                    "n3:0"};
        std::vector<node_t *> users;
        for (const char *name : user_names)
            users.push_back(nb::gate(net1, name, {i0}, {users.size() % 2 ? "1" : "0"}));
        add_latch(net1, "qu",
                  nb::gate(net1, "nu", users, {"1----", "-1---", "--1--", "---1-", "----1"}), "du",
                  1);
        L1++;
        nb::gate(net2, "n3:0", {network_find_node(net2, "n3")}, {"0"});
        nb::gate(net2, "n3:0:0", {network_find_node(net2, "i0")}, {"1"});
        network_t *p1 = network_dup(net1);
        network_t *p2 = network_dup(net2);
        vs::tables t1(p1), t2(p2);

        run r;
        r.options.is_verification = 1;
        r.info.is_product = 1;
        r.info.single_output = (int)(seed % 2);
        compute_product_network(net1, net2, &r.options);
        verif_output_info_t &info = r.info;
        EXPECT_CONSISTENT(net1);
        EXPECT_CONSISTENT(net2);

        // Node membership.
        std::unordered_set<node_t *> product_nodes;
        for (node_t *n : vs::list_nodes(net2->nodes))
            product_nodes.insert(n);
        st_generator *gen;
        node_t *key;
        int m;
        st_foreach_item_int(info.node_machine, gen, &key, &m) {
            EXPECT_TRUE(product_nodes.count(key)) << "a released node in the machine table";
            EXPECT_TRUE(m == 0 || m == 1);
        }
        std::vector<latch_t *> latches = vs::latches(net2);
        ASSERT_EQ((int)latches.size(), L1 + L2);
        std::vector<node_t *> shared;
        for (int k = 0; k < I; k++) {
            node_t *in = network_find_node(net2, ("i" + std::to_string(k)).c_str());
            ASSERT_NE(in, nullptr);
            EXPECT_EQ(machine_of(&info, in), -1);
            shared.push_back(in);
        }
        std::unordered_set<node_t *> shared_set(shared.begin(), shared.end());
        for (int k = 0; k < L1 + L2; k++) {
            int want = k < L2 ? 1 : 0;
            EXPECT_EQ(machine_of(&info, latches[k]->output), want);
            // The whole cone of the latch input belongs to its machine.
            std::vector<node_t *> stack{latches[k]->input};
            std::unordered_set<node_t *> seen;
            while (!stack.empty()) {
                node_t *n = stack.back();
                stack.pop_back();
                if (!seen.insert(n).second || shared_set.count(n))
                    continue;
                EXPECT_EQ(machine_of(&info, n), want) << n->name;
                for (int i = 0; i < n->nin; i++)
                    stack.push_back(n->fanin[i]);
            }
        }
        // The user's nodes are copied under their names, except n3:0, which
        // meets the second machine's renamed n3, n3:0 and n3:0:0.
        for (node_t *user : users) {
            node_t *copy = network_find_node(net2, user->name);
            ASSERT_NE(copy, nullptr) << user->name;
            EXPECT_EQ(machine_of(&info, copy), 0) << user->name;
        }
        EXPECT_STREQ(users[0]->name, "initial_state");
        EXPECT_STREQ(users[4]->name, "n3:0:0:0:0");

        // Functions, by simulation over the shared inputs and both machines'
        // latch outputs.
        std::vector<node_t *> leaves = shared;
        for (latch_t *latch : latches)
            leaves.push_back(latch->output);
        tt::evaluator e(leaves);
        int n_pairs = (int)t1.outputs.size();
        ASSERT_EQ(array_n(info.compare_nodes), n_pairs);
        std::vector<tt::table> compare;
        for (int k = 0; k < n_pairs; k++)
            compare.push_back(e.of(array_fetch(node_t *, info.compare_nodes, k)));
        tt::table equiv = info.single_output ? e.of(info.equiv_node) : tt::table();
        std::vector<tt::table> next;
        for (latch_t *latch : latches)
            next.push_back(e.of(latch->input));
        tt::table init = e.of(info.init_node);
        for (std::uint64_t mt = 0; mt < (1ull << e.nvars()); mt++) {
            std::uint64_t w = mt & ((1ull << I) - 1);
            std::uint64_t s2 = (mt >> I) & ((1ull << L2) - 1);
            std::uint64_t s1 = mt >> (I + L2);
            std::uint64_t a1 = t1.minterm(s1, w), a2 = t2.minterm(s2, w);
            bool all = true;
            for (int k = 0; k < n_pairs; k++) {
                int k2 = 0;
                while (t2.out_names[k2] != t1.out_names[k])
                    k2++;
                bool agree = t1.outputs[k].get(a1) == t2.outputs[k2].get(a2);
                all = all && agree;
                ASSERT_EQ(compare[k].get(mt), agree) << "seed " << seed << " pair " << k;
            }
            if (info.single_output) {
                ASSERT_EQ(equiv.get(mt), all) << seed;
            }
            for (int k = 0; k < L1 + L2; k++) {
                bool want = k < L2 ? t2.next[k].get(a2) : t1.next[k - L2].get(a1);
                ASSERT_EQ(next[k].get(mt), want) << "seed " << seed << " latch " << k;
                EXPECT_EQ(latches[k]->initial_value, k < L2 ? t2.initial[k] : t1.initial[k - L2]);
            }
            ASSERT_EQ(init.get(mt), t1.initial_state(s1) && t2.initial_state(s2)) << seed;
        }

        // The equivalence output takes a free name; without it no output is
        // named so.
        if (info.single_output) {
            EXPECT_STREQ(info.equiv_node->name, "equiv:output:0");
        } else {
            EXPECT_EQ(info.equiv_node, nullptr);
            for (node_t *po : vs::list_nodes(net2->po))
                EXPECT_STRNE(po->name, "equiv:output");
        }
        // Both machines' outputs by name.
        for (int k = 0; k < L1 + L2; k++) {
            int mach = -1;
            EXPECT_TRUE(st_lookup_int(info.name_table, latches[k]->input->name, &mach));
            EXPECT_EQ(mach, k < L2 ? 1 : 0);
        }
        network_free(net1);
        network_free(net2);
        network_free(p1);
        network_free(p2);
    }
}

// The consistency method on a product: one consistency node per machine
// over that machine's latches, and their AND as the output.
TEST(ProductNetwork, ConsistencyPerMachine) {
    network_t *net1 = two_latch_machine(0, 1);
    network_t *net2 = two_latch_machine(1, 2);
    run r(VERIF_CONSISTENCY);
    r.info.is_product = 1;
    r.info.single_output = 1;
    compute_product_network(net1, net2, &r.options);
    EXPECT_CONSISTENT(net2);
    verif_output_info_t &info = r.info;
    ASSERT_NE(info.consistency_node, nullptr);
    EXPECT_STREQ(info.consistency_node->name, "consistency:output");
    std::vector<node_t *> inputs = vs::list_nodes(net2->pi);
    ASSERT_LE(inputs.size(), 16u);
    tt::evaluator e(inputs);
    tt::table machine[2] = {tt::table(e.nvars(), true), tt::table(e.nvars(), true)};
    for (int i = 0; i < array_n(info.latch_inputs); i++) {
        node_t *d = array_fetch(node_t *, info.latch_inputs, i);
        node_t *y = array_fetch(node_t *, info.next_state_pis, i);
        int k = 0;
        while (inputs[k] != y)
            k++;
        tt::table yv = e.variable(k), f = e.of(d);
        int m = machine_of(&info, d);
        ASSERT_TRUE(m == 0 || m == 1);
        machine[m] = machine[m] & ((yv & f) | (~yv & ~f));
    }
    EXPECT_TRUE(e.of(info.machine_consistency[0]) == machine[0]);
    EXPECT_TRUE(e.of(info.machine_consistency[1]) == machine[1]);
    EXPECT_TRUE(e.of(info.consistency_node) == (machine[0] & machine[1]));
    ASSERT_NE(info.equiv_node, nullptr);
    EXPECT_STREQ(info.equiv_node->name, "equiv:output");
    network_free(net1);
    network_free(net2);
}

// The second machine's names gain ":0" per renaming; names that are taken
// are extended until they are free, in both networks.
TEST(ProductNetwork, RenamingRules) {
    network_t *net2 = network_alloc();
    node_t *in = nb::input(net2, "x");
    node_t *a = nb::gate(net2, "a", {in}, {"1"});
    node_t *a0 = nb::gate(net2, "a:0", {a}, {"0"});
    node_t *q = nb::input(net2, "q");
    add_latch(net2, "q", nb::gate(net2, "b", {a0, q}, {"11"}), "d", 0);
    // An internal node named like the other machine's latch output, and one
    // holding that name with ":0".
    network_t *net1 = network_dup(net2);
    node_t *p = nb::gate(net2, "p", {q}, {"1"});
    node_t *p0 = nb::gate(net2, "p:0", {q}, {"0"});
    node_t *latch1_out = network_find_node(net1, "q");
    network_change_name(net1, latch1_out, util_strsav("p"));
    node_t *a0_1 = network_find_node(net1, "a:0");
    node_t *q2 = q;

    run r;
    r.info.is_product = 1;
    compute_product_network(net1, net2, &r.options);
    EXPECT_CONSISTENT(net1);
    EXPECT_CONSISTENT(net2);
    EXPECT_STREQ(a->name, "a:0");
    EXPECT_STREQ(a0->name, "a:0:0");
    // Network1's a:0 meets network2's renamed a:0 and a:0:0.
    EXPECT_STREQ(a0_1->name, "a:0:0:0");
    EXPECT_EQ(machine_of(&r.info, network_find_node(net2, "a:0:0:0")), 0);
    EXPECT_EQ(machine_of(&r.info, network_find_node(net2, "a")), 0);
    // p: renamed as network1's latch output's namesake, then as an internal
    // node; p:0 once, then extended past p's name.
    EXPECT_STREQ(p->name, "p:0:0");
    EXPECT_STREQ(p0->name, "p:0:0:0");
    EXPECT_STREQ(q2->name, "q");
    node_t *new_latch_out = network_find_node(net2, "p");
    ASSERT_NE(new_latch_out, nullptr);
    EXPECT_EQ(new_latch_out->type, PRIMARY_INPUT);
    EXPECT_EQ(machine_of(&r.info, new_latch_out), 0);
    EXPECT_EQ(machine_of(&r.info, q2), 1);
    network_free(net1);
    network_free(net2);
}

TEST(Records, OutputInfoAndStepReports) {
    verif_output_info_t info;
    verif_output_info_init(&info);
    verif_output_info_free(&info);
    EXPECT_EQ(info.all_pis, nullptr);

    verif_options_t options{};
    options.last_time = (int)util_cpu_msec();
    stream_capture out(stream_capture::OUT);
    verif_report_step(&options, "first");
    verif_report_step(&options, nullptr);
    std::string text = out.take();
    std::regex form(R"(\*\*\* \[elapsed\(\d+\.\d\),total\(\d+\.\d\)\] \*\*\*\nfirst\.\.\.\n)"
                    R"(\*\*\* \[elapsed\(0\.0\),total\((\d+\.\d)\)\] \*\*\*\n)");
    EXPECT_TRUE(std::regex_match(text, form)) << text;
}

} // namespace
