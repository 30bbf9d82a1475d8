// Kernel and cube extraction: the passes and the commands that run them
// keep every network's behaviour under each option, find the divisors of
// the small cases exactly, and end where a rectangle is not worth taking.
#include "ex_nets.h"
#include "test_net.h"

#include "restructure/com_ex.h"
#include "restructure/cube.h"
#include "restructure/kernel.h"

#include <gtest/gtest.h>

namespace {

using ex::rhs;

// Runs one extraction command line on the network.
int run(network_t **net, const std::string &line) {
    std::string name = line.substr(0, line.find(' '));
    if (name == "gkx")
        return nb::run_command_line(net, line, com_gkx);
    if (name == "gcx")
        return nb::run_command_line(net, line, com_gcx);
    ADD_FAILURE() << "no such command " << name;
    return -1;
}

struct Extraction : ex::gates {
    Extraction() : ex::gates({"a", "b", "c", "d", "e", "x", "y"}) {}
};

TEST_F(Extraction, EveryOptionKeepsTheBehaviour) {
    const char *lines[] = {"gkx",       "gkx -a",       "gkx -b",    "gkx -f",
                           "gkx -c",    "gkx -1",       "gkx -o",    "gkx -o -a -t -5",
                           "gkx -t -1", "gkx -b -a -c", "gcx",       "gcx -b",
                           "gcx -f",    "gcx -c",       "gcx -t -1", "gcx -b -t -3"};
    std::mt19937 rng(7);
    for (int trial = 0; trial < 12; trial++) {
        ex::shape s;
        s.inputs = 6 + (int)(rng() % 6);
        s.nodes = 4 + (int)(rng() % 10);
        network_t *original = ex::kernel_network(rng, s);
        for (const char *line : lines) {
            SCOPED_TRACE(std::string(line) + ", trial " + std::to_string(trial));
            network_t *work = network_dup(original);
            ASSERT_EQ(run(&work, line), 0);
            EXPECT_TRUE(ex::same_behaviour(original, work));
            // The value model counts cover literals: the plain passes never
            // add any.
            if (std::string(line) == "gkx" || std::string(line) == "gcx" ||
                std::string(line) == "gkx -b") {
                EXPECT_LE(ex::sop_literals(work), ex::sop_literals(original));
            }
            network_free(work);
        }
        network_free(original);
    }
}

TEST_F(Extraction, SharedKernelBecomesOneNode) {
    // a b + a c + d and a b + a c + e share b + c under the co-kernel a.
    gate("f", {0, 1, 2, 3}, {"11--", "1-1-", "---1"});
    gate("g", {0, 1, 2, 4}, {"11--", "1-1-", "---1"});
    int nodes = lsLength(net->nodes);
    ASSERT_EQ(run(&net, "gkx"), 0);
    ASSERT_EQ(lsLength(net->nodes), nodes + 1);
    node_t *k = (node_t *)net->nodes->last->data;
    std::string name = k->name;
    EXPECT_EQ(rhs(net, name.c_str()), "b + c");
    // Generated names sort before letters.
    EXPECT_EQ(rhs(net, "f"), name + " a + d");
    EXPECT_EQ(rhs(net, "g"), name + " a + e");
    // Nothing is shared any more: another pass changes nothing.
    network_t *before = network_dup(net);
    ASSERT_EQ(run(&net, "gkx"), 0);
    EXPECT_EQ(tn::dump(net), tn::dump(before));
    network_free(before);
}

TEST_F(Extraction, SharedCubeBecomesOneNode) {
    // a b c x + d' and a b c y + e' share a b c.
    gate("f", {0, 1, 2, 3, 5}, {"111-1", "---0-"});
    gate("g", {0, 1, 2, 4, 6}, {"111-1", "---0-"});
    ASSERT_EQ(run(&net, "gcx"), 0);
    node_t *k = (node_t *)net->nodes->last->data;
    std::string name = k->name;
    EXPECT_EQ(rhs(net, name.c_str()), "a b c");
    EXPECT_EQ(rhs(net, "f"), name + " x + d'");
    EXPECT_EQ(rhs(net, "g"), name + " y + e'");
}

TEST_F(Extraction, ThresholdIsExclusive) {
    // The kernel b + c of a b + a c saves nothing (value 0), nor does the
    // cube a b of a b x + a b y: taken only below threshold 0. (Ping-pong
    // never offers a rectangle of value 0; the exhaustive searches do.)
    for (const char *line : {"gkx -b -t 0", "gcx -b -t 0", "gkx -b -t -1 -1", "gcx -b -t -1"}) {
        SCOPED_TRACE(line);
        network_t *n = network_alloc();
        std::vector<node_t *> i;
        for (const char *name : {"a", "b", "c", "x", "y"})
            i.push_back(nb::input(n, name));
        node_t *f = line[1] == 'k' ? nb::gate(n, "f", {i[0], i[1], i[2]}, {"11-", "1-1"})
                                   : nb::gate(n, "f", {i[0], i[1], i[3], i[4]}, {"111-", "11-1"});
        nb::output(n, f, "o");
        network_t *before = network_dup(n);
        ASSERT_EQ(run(&n, line), 0);
        bool taken = std::string(line).find("-1") != std::string::npos;
        EXPECT_EQ(lsLength(n->nodes), lsLength(before->nodes) + (taken ? 1 : 0));
        EXPECT_TRUE(ex::same_behaviour(before, n));
        network_free(before);
        network_free(n);
    }
}

TEST_F(Extraction, NothingSharedNothingTaken) {
    gate("f", {0, 1, 2}, {"11-", "--1"});
    gate("g", {3, 4}, {"1-", "-1"});
    ex_setup_network_index(net, 0);
    kernel_extract_init();
    for (node_t *node : {network_find_node(net, "f"), network_find_node(net, "g")}) {
        sm_matrix *m = sm_alloc();
        ex_node_to_sm(node, m);
        kernel_extract(m, ex_index_find(ex_node_index, node), 0);
        kernel_free_value_cells(m);
        sm_free(m);
    }
    EXPECT_EQ(kernel_extract_greedy(0, 0), 0);
    kernel_extract_free();
    ex_free_node_index(0);
    // A cube pass with any threshold takes no rectangle of one row or one
    // column: a b + a c only offers the column a.
    network_t *n = network_alloc();
    node_t *a = nb::input(n, "a"), *b = nb::input(n, "b"), *c = nb::input(n, "c");
    nb::output(n, nb::gate(n, "h", {a, b, c}, {"11-", "1-1"}), "o");
    std::string before = tn::dump(n);
    ASSERT_EQ(run(&n, "gcx -t -100"), 0);
    EXPECT_EQ(tn::dump(n), before);
    network_free(n);
}

TEST_F(Extraction, DivisorThatDividesNothingIsDropped) {
    node_t *f = gate("f", {0, 1}, {"11"});
    ex_setup_network_index(net, 0);
    sm_matrix *divisor = sm_alloc();
    // c d: literal columns of nodes 2 and 3.
    sm_insert(divisor, 0, 4);
    sm_insert(divisor, 0, 6);
    array_t *functions = array_alloc(sizeof(int), 1);
    array_insert_last(int, functions, ex_index_find(ex_node_index, f));
    int nodes = lsLength(net->nodes), indexed = array_n(ex_node_index->objects);
    tn::capture out(tn::capture::OUT);
    EXPECT_EQ(ex_extract_divisor(divisor, functions, nullptr, 1), -1);
    EXPECT_EQ(out.take(), "warning: divided only 0 of 1\n");
    EXPECT_EQ(lsLength(net->nodes), nodes);
    EXPECT_EQ(array_n(ex_node_index->objects), indexed);
    array_free(functions);
    sm_free(divisor);
    ex_free_node_index(0);
}

TEST_F(Extraction, CubePassGoesOnWhenItsCubeDividesNothing) {
    // The matrix shows f as a b x + a b y, but f has changed since: the cube
    // a b divides nothing, and the pass must neither make a node for it nor
    // take the rectangle again.
    node_t *f = gate("f", {0, 1, 5, 6}, {"111-", "11-1"});
    ex_setup_network_index(net, 0);
    sm_matrix *m = sm_alloc();
    ex_node_to_sm(f, m);
    node_replace(f, tt::node_of({in[2], in[3]}, {"11"}));
    int nodes = lsLength(net->nodes);
    cube_debug = 1;
    tn::capture out(tn::capture::OUT);
    EXPECT_EQ(cube_extract(m, -1, 1), 0);
    cube_debug = 0;
    EXPECT_EQ(out.take(), "cube_extract: cube literal matrix is 2 by 4 cols, 6 literals\n"
                          "warning: divided only 0 of 1\n"
                          "2 by 2 value=0 literals=2\n");
    EXPECT_EQ(lsLength(net->nodes), nodes);
    EXPECT_EQ(sm_num_elements(m), 2);
    kernel_free_value_cells(m);
    sm_free(m);
    ex_free_node_index(0);
}

TEST_F(Extraction, OverlapPassLetsCubesServeTwoDivisors) {
    // f = a c + a d + b c + b d + a e: kernels c + d (a, b), a + b (c, d),
    // c + d + e (a); with overlap the cubes a c and a d can join both c + d
    // and c + d + e. Whatever is taken, the function stays.
    gate("f", {0, 1, 2, 3, 4}, {"1-1--", "1--1-", "-11--", "-1-1-", "1---1"});
    gate("g", {0, 1, 2, 3}, {"1-1-", "1--1", "-11-", "-1-1"});
    network_t *before = network_dup(net);
    // Under -b every rectangle can win, even one of cubes already taken and
    // worth nothing: with a low threshold only that ends the pass.
    for (const char *line :
         {"gkx -o", "gkx -o -t -3", "gkx -o -a -b", "gkx -o -b -t -100", "gkx -o -f -a -t -100"}) {
        SCOPED_TRACE(line);
        network_t *work = network_dup(before);
        ASSERT_EQ(run(&work, line), 0);
        EXPECT_GT(lsLength(work->nodes), lsLength(before->nodes));
        EXPECT_TRUE(ex::same_behaviour(before, work));
        network_free(work);
    }
    network_free(before);
}

TEST_F(Extraction, CubeOfOneFunctionUnderTheFactoredValue) {
    // a b x + a b y + c: the cube a b serves one function only, so its
    // factored value is -1; below that threshold it is taken.
    gate("f", {0, 1, 5, 6, 2}, {"111--", "11-1-", "----1"});
    network_t *before = network_dup(net);
    ASSERT_EQ(run(&net, "gcx -f -t -2"), 0);
    EXPECT_EQ(lsLength(net->nodes), lsLength(before->nodes) + 1);
    EXPECT_TRUE(ex::same_behaviour(before, net));
    network_free(before);
}

TEST_F(Extraction, UsageAndLeftOverWords) {
    tn::capture err(tn::capture::ERR);
    network_t *before = network_dup(net);
    EXPECT_EQ(run(&net, "gkx -t 5 extra"), 1);
    EXPECT_EQ(err.take().rfind("usage: gkx [-1abcdfo] [-t thresh]\n", 0), 0u);
    EXPECT_EQ(run(&net, "gcx -x"), 1);
    EXPECT_NE(err.take().find("usage: gcx [-bcdf] [-t thresh]\n"), std::string::npos);
    EXPECT_EQ(tn::dump(net), tn::dump(before));
    network_free(before);
    network_t *none = nullptr;
    EXPECT_EQ(run(&none, "gkx"), 0);
    EXPECT_EQ(run(&none, "gcx"), 0);
}

} // namespace
