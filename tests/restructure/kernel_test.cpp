// The kernel package's least form: node numbering and cube-literal
// matrices, the kernels recorded from prime rectangles against a
// brute-force enumeration, the rectangle searches, and the good divisor that
// the factored forms reach through the installed hook.
#include "net_builder.h"
#include "random_net.h"

#include "network/factor.h"
#include "network/node_algebra.h"
#include "restructure/best_subk.h"
#include "restructure/kernel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>

namespace {

using strings = std::vector<std::string>;
using literal_set = std::set<int>; // literal columns 2k, 2k + 1

struct Kernels : testing::Test {
    network_t *net = network_alloc();
    std::vector<node_t *> in;
    Kernels() {
        for (const char *name : {"a", "b", "c", "d", "e", "f"})
            in.push_back(nb::input(net, name));
    }
    void TearDown() override { network_free(net); }
    // The kernels of f recorded with the flag, as (kernel cubes, co-kernel)
    // pairs of literal columns of f's own numbering.
    std::multiset<std::pair<std::set<literal_set>, literal_set>> recorded(node_t *f,
                                                                          int all_levels) {
        ex_setup_node_index(f);
        kernel_extract_init();
        sm_matrix *m = sm_alloc();
        ex_node_to_sm(f, m);
        kernel_extract(m, 0, all_levels);
        kernel_free_value_cells(m);
        sm_free(m);
        std::multiset<std::pair<std::set<literal_set>, literal_set>> out;
        for (sm_row *row = kernel_cube_matrix->first_row; row != nullptr; row = row->next) {
            std::set<literal_set> cubes;
            for (sm_element *p = row->first; p != nullptr; p = p->right) {
                literal_set cube;
                sm_row *c = array_fetch(sm_row *, kernel_cubes->cubes, p->col);
                for (sm_element *q = c->first; q != nullptr; q = q->right)
                    cube.insert(q->col);
                cubes.insert(cube);
            }
            literal_set co;
            sm_row *k = array_fetch(sm_row *, kernel_cokernels, row->index);
            for (sm_element *q = k->first; q != nullptr; q = q->right)
                co.insert(q->col);
            out.insert({cubes, co});
        }
        kernel_setup_costs();
        kernel_extract_free();
        ex_free_node_index(0);
        return out;
    }
};

// f's cubes as literal sets over the numbering ex_setup_node_index gives
// (fanin i is node i).
std::vector<literal_set> cubes_of(node_t *f) {
    std::vector<literal_set> out;
    for (int k = 0; k < f->F->count; k++) {
        literal_set cube;
        for (int i = 0; i < f->nin; i++) {
            int v = tt::literal(f->F, k, i);
            if (v == 2)
                cube.insert(2 * i);
            if (v == 1)
                cube.insert(2 * i + 1);
        }
        out.push_back(cube);
    }
    return out;
}

// Every co-kernel: a set of literals whose cubes are two or more and share
// no literal beyond it; the kernel is the quotient, which is cube-free.
std::multiset<std::pair<std::set<literal_set>, literal_set>> brute_force(node_t *f,
                                                                         bool level0_only) {
    std::vector<literal_set> cubes = cubes_of(f);
    std::set<int> all;
    for (auto &c : cubes)
        all.insert(c.begin(), c.end());
    std::vector<int> literals(all.begin(), all.end());
    std::multiset<std::pair<std::set<literal_set>, literal_set>> out;
    for (unsigned mask = 0; mask < (1u << literals.size()); mask++) {
        literal_set co;
        for (size_t i = 0; i < literals.size(); i++)
            if (mask & (1u << i))
                co.insert(literals[i]);
        std::vector<literal_set> rows;
        for (auto &c : cubes)
            if (std::includes(c.begin(), c.end(), co.begin(), co.end()))
                rows.push_back(c);
        if (rows.size() < 2)
            continue;
        literal_set common = rows[0];
        for (auto &r : rows) {
            literal_set both;
            std::set_intersection(common.begin(), common.end(), r.begin(), r.end(),
                                  std::inserter(both, both.begin()));
            common = both;
        }
        if (common != co)
            continue;
        std::set<literal_set> kernel;
        std::map<int, int> uses;
        for (auto &r : rows) {
            literal_set q;
            std::set_difference(r.begin(), r.end(), co.begin(), co.end(),
                                std::inserter(q, q.begin()));
            for (int l : q)
                uses[l]++;
            kernel.insert(q);
        }
        bool level0 = true;
        for (auto &[l, n] : uses)
            level0 &= n <= 1;
        if (!level0_only || level0)
            out.insert({kernel, co});
    }
    return out;
}

TEST_F(Kernels, MatricesAndNumbering) {
    // a b' + a' c: both phases of a give columns 0 and 1.
    node_t *f = nb::gate(net, "f1", {in[0], in[1], in[2]}, {"10-", "0-1"});
    EXPECT_EQ(ex_setup_node_index(f), 3);
    EXPECT_EQ(ex_index_insert(ex_node_index, in[0]), 0);
    EXPECT_EQ(ex_index_insert(ex_node_index, in[0]), 0);
    EXPECT_EQ(ex_index_find(ex_node_index, in[3]), -1);
    EXPECT_STREQ(ex_index_name(1), "b");
    sm_matrix *m = sm_alloc();
    ex_node_to_sm(f, m);
    EXPECT_EQ(m->n_rows, 2);
    EXPECT_NE(sm_find(m, 0, 0), nullptr);
    EXPECT_NE(sm_find(m, 0, 3), nullptr);
    EXPECT_NE(sm_find(m, 1, 1), nullptr);
    EXPECT_NE(sm_find(m, 1, 4), nullptr);
    value_cell_t *cell = (value_cell_t *)sm_find(m, 1, 4)->user_data;
    EXPECT_EQ(cell->value, 1);
    EXPECT_EQ(cell->zeb_index, 3);
    EXPECT_EQ(cell->cube_number, 1);
    node_t *back = ex_sm_to_node(m);
    EXPECT_EQ(back->nin, 3);
    EXPECT_EQ(rn::cubes(back), rn::cubes(f));
    node_free(back);
    kernel_free_value_cells(m);
    sm_free(m);

    // A constant-1 cube adds no row; an empty matrix is the constant 0.
    node_t *one = nb::gate(net, "one", {}, {""});
    ex_setup_node_index(one);
    m = sm_alloc();
    ex_node_to_sm(one, m);
    EXPECT_EQ(m->n_rows, 0);
    node_t *zero = ex_sm_to_node(m);
    EXPECT_EQ(node_function(zero), NODE_0);
    node_free(zero);
    sm_free(m);
    ex_free_node_index(0);

    // Random nodes come back with the same cubes over the same names (the
    // cube 1, which has no row, aside).
    std::mt19937 rng(3);
    for (int trial = 0; trial < 100; trial++) {
        int n_vars = 1 + (int)(rng() % 6);
        int n_cubes = 1 + (int)(rng() % 6);
        node_t *r = tt::random_node(rng, in, n_vars, n_cubes, 0.5);
        r->is_dup_free = 1;
        node_minimum_base(r);
        network_add_node(net, r);
        ex_setup_node_index(r);
        m = sm_alloc();
        ex_node_to_sm(r, m);
        back = ex_sm_to_node(m);
        strings expected = rn::cubes(r);
        expected.erase(std::remove(expected.begin(), expected.end(), "1"), expected.end());
        EXPECT_EQ(rn::cubes(back), expected) << "trial " << trial;
        node_free(back);
        kernel_free_value_cells(m);
        sm_free(m);
        ex_free_node_index(0);
    }
}

TEST_F(Kernels, DocumentedKernels) {
    using K = std::multiset<std::pair<std::set<literal_set>, literal_set>>;
    // a b + a c (fanins a, b, c at 0, 1, 2): only b + c with co-kernel a.
    node_t *f = nb::gate(net, "f1", {in[0], in[1], in[2]}, {"11-", "1-1"});
    EXPECT_EQ(recorded(f, 1), (K{{{{2}, {4}}, {0}}}));
    // A single cube has no kernel.
    node_t *g = nb::gate(net, "g1", {in[0], in[1]}, {"11"});
    EXPECT_TRUE(recorded(g, 1).empty());
    // a b + a c + d: level 0 only b + c; all levels f itself too.
    node_t *h = nb::gate(net, "h1", {in[0], in[1], in[2], in[3]}, {"11--", "1-1-", "---1"});
    EXPECT_EQ(recorded(h, 0), (K{{{{2}, {4}}, {0}}}));
    EXPECT_EQ(recorded(h, 1), (K{{{{2}, {4}}, {0}}, {{{0, 2}, {0, 4}, {6}}, {}}}));
}

TEST_F(Kernels, RandomKernelsMatchTheBruteForce) {
    std::mt19937 rng(41);
    for (int trial = 0; trial < 300; trial++) {
        SCOPED_TRACE("trial " + std::to_string(trial));
        int n_vars = 2 + (int)(rng() % 4);
        int n_cubes = 2 + (int)(rng() % 5);
        node_t *f = tt::random_node(rng, in, n_vars, n_cubes, 0.6);
        f->is_dup_free = 1;
        node_minimum_base(f);
        network_add_node(net, f);
        if (f->nin == 0)
            continue;
        for (int all_levels = 0; all_levels <= 1; all_levels++) {
            auto found = recorded(f, all_levels);
            EXPECT_EQ(found, brute_force(f, !all_levels)) << "all levels " << all_levels;
            // Each kernel is the quotient by its co-kernel, and cube-free.
            for (auto &[kernel, co] : found) {
                std::vector<std::string> expected;
                for (auto &c : cubes_of(f))
                    if (std::includes(c.begin(), c.end(), co.begin(), co.end())) {
                        literal_set q;
                        std::set_difference(c.begin(), c.end(), co.begin(), co.end(),
                                            std::inserter(q, q.begin()));
                        EXPECT_TRUE(kernel.count(q));
                    }
                literal_set common = *kernel.begin();
                for (auto &c : kernel) {
                    literal_set both;
                    std::set_intersection(common.begin(), common.end(), c.begin(), c.end(),
                                          std::inserter(both, both.begin()));
                    common = both;
                }
                EXPECT_TRUE(common.empty());
                EXPECT_GE(kernel.size(), 2u);
            }
        }
    }
}

TEST_F(Kernels, GeneratorsDescendOrPrune) {
    struct seen {
        int descend;
        std::vector<std::pair<strings, strings>> calls; // (co-kernel, kernel)
    };
    auto collect = [](node_t *kernel, node_t *cokernel, void *state) {
        seen *s = (seen *)state;
        s->calls.push_back({rn::cubes(cokernel), rn::cubes(kernel)});
        node_free(kernel);
        node_free(cokernel);
        return s->descend;
    };
    // a b x + a b y + a c x + a c y: five kernels, one of them at the top.
    node_t *f = nb::gate(net, "f1", {in[0], in[1], in[2], in[4], in[5]},
                         {"11-1-", "11--1", "1-11-", "1-1-1"});
    seen all{1, {}}, top{0, {}};
    kernel_gen(f, collect, &all);
    kernel_gen(f, collect, &top);
    EXPECT_EQ(all.calls.size(), 5u);
    ASSERT_EQ(top.calls.size(), 1u);
    EXPECT_EQ(top.calls[0].first, strings{"a"});
    EXPECT_EQ(top.calls[0].second, (strings{"b e", "b f", "c e", "c f"}));
    // Its subkernels: x + y under a b + a c, b + c under a x + a y.
    seen sub{1, {}};
    subkernel_gen(f, collect, 0, &sub);
    EXPECT_EQ(sub.calls.size(), 2u);
    // The constant 1 gives the constant-0 kernel under the co-kernel 1.
    node_t *one = nb::gate(net, "one", {}, {""});
    seen constant{1, {}};
    kernel_gen(one, collect, &constant);
    ASSERT_EQ(constant.calls.size(), 1u);
    EXPECT_EQ(constant.calls[0].first, strings{"1"});
    EXPECT_TRUE(constant.calls[0].second.empty());
}

TEST_F(Kernels, KernelCubesShareColumns) {
    node_t *f = nb::gate(net, "f1", {in[0], in[1], in[2]}, {"11-", "1-1"});
    node_t *g = nb::gate(net, "g1", {in[1], in[2], in[3]}, {"1-1", "-11"});
    ex_setup_network_index(net, 1);
    EXPECT_EQ(array_n(ex_node_copies), 8);
    kernel_extract_init();
    for (node_t *node : {f, g}) {
        sm_matrix *m = sm_alloc();
        ex_node_to_sm(node, m);
        kernel_extract(m, ex_index_find(ex_node_index, node), 1);
        kernel_free_value_cells(m);
        sm_free(m);
    }
    // Both have the kernel b + c: two rows, two columns.
    EXPECT_EQ(kernel_cube_matrix->n_rows, 2);
    EXPECT_EQ(kernel_cube_matrix->n_cols, 2);
    kernel_setup_costs();
    EXPECT_EQ(array_fetch(int, kernel_row_cost, 0), 2);
    EXPECT_EQ(array_fetch(int, kernel_col_cost, 0), 1);
    // Both kernels save the most as one divisor.
    for (int strategy = 0; strategy <= 2; strategy++) {
        rect_t *r =
            choose_subkernel(kernel_cube_matrix, kernel_row_cost, kernel_col_cost, strategy);
        EXPECT_EQ(r->rows->length, 2) << strategy;
        EXPECT_EQ(r->cols->length, 2) << strategy;
        rect_free(r);
    }
    kernel_extract_free();
    ex_free_node_index(1);
}

TEST_F(Kernels, RectangleSearchEdges) {
    sm_matrix *empty = sm_alloc();
    array_t *costs = array_alloc(sizeof(int), 0);
    rect_t *r = ping_pong(empty, costs, costs);
    EXPECT_EQ(r->rows->length, 0);
    EXPECT_EQ(r->value, 0);
    rect_free(r);
    sm_free(empty);
    array_free(costs);
    EXPECT_FATAL(choose_subkernel(nullptr, nullptr, nullptr, 3), "best_subk",
                 "bad option in choose_subkernel");
    EXPECT_FATAL(choose_subkernel(nullptr, nullptr, nullptr, -1), "best_subk",
                 "bad option in choose_subkernel");
}

TEST_F(Kernels, GoodDivisorAndGoodFactoring) {
    kernel_install_factor_divisor();
    node_t *h = nb::gate(net, "h1", {in[0], in[1], in[2], in[3]}, {"11--", "1-1-", "---1"});
    node_t *d = factor_good_divisor(h, 1, 1);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(rn::cubes(d), (strings{"b", "c"}));
    node_free(d);
    // The function itself is its only kernel: no divisor.
    node_t *g = nb::gate(net, "g1", {in[0], in[1], in[2]}, {"1--", "-11"});
    EXPECT_EQ(factor_good_divisor(g, 1, 1), nullptr);

    std::mt19937 rng(43);
    tt::evaluator e(in);
    for (int trial = 0; trial < 200; trial++) {
        SCOPED_TRACE("trial " + std::to_string(trial));
        int n_vars = 1 + (int)(rng() % 6);
        int n_cubes = (int)(rng() % 8);
        node_t *f = tt::random_node(rng, in, n_vars, n_cubes, 0.5);
        f->is_dup_free = 1;
        node_minimum_base(f);
        network_add_node(net, f);
        factor_good(f);
        ASSERT_NE(node_slots_of(f)->factored, nullptr);
        EXPECT_LE(factor_num_literal(f), std::max(node_num_literal(f), 1));
        array_t *nodes = factor_to_node_array(f);
        EXPECT_TRUE(e.of(array_fetch(node_t *, nodes, 0)) == e.of(f));
        for (int i = 0; i < array_n(nodes); i++)
            node_free(array_fetch(node_t *, nodes, i));
        array_free(nodes);
    }
    EXPECT_CONSISTENT(net);
}

} // namespace
