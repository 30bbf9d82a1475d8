// Common base, minimum base and node replacement.
#include "net_builder.h"
#include "truth_eval.h"

#include "network/check.h"
#include "network/node_algebra.h"
#include "shell/shell.h"
#include "twolevel/calder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using rows_t = std::vector<std::string>;

// Leaves named x, y, z, w created in that order, so their ids ascend.
struct Leaves : testing::Test {
    node_t *x = leaf("x"), *y = leaf("y"), *z = leaf("z"), *w = leaf("w");
    std::vector<node_t *> owned{x, y, z, w};
    tt::evaluator eval{{x, y, z, w}};

    static node_t *leaf(const char *name) {
        node_t *node = node_alloc();
        node->name = util_strsav(name);
        return node;
    }
    node_t *keep(node_t *node) {
        owned.push_back(node);
        return node;
    }
    node_t *make(std::vector<node_t *> fanins, rows_t rows) {
        return keep(tt::node_of(std::move(fanins), rows));
    }
    // The function of a cover over an array of fanins.
    tt::table over(const set_family_t *F, node_t **fanin, int n) {
        std::vector<tt::table> t;
        for (int i = 0; i < n; i++)
            t.push_back(eval.of(fanin[i]));
        return tt::of_cover(F, n, t, eval.nvars());
    }
    std::vector<node_t *> fanins(node_t *node) {
        return std::vector<node_t *>(node->fanin, node->fanin + node->nin);
    }
    void TearDown() override {
        for (auto it = owned.rbegin(); it != owned.rend(); ++it)
            node_free(*it);
    }
};

// Node check of a loose result: checked as an internal node would be.
testing::AssertionResult checks(node_t *node) {
    node_type_t type = node->type;
    node->type = INTERNAL;
    error_init();
    int ok = node_check(node);
    node->type = type;
    if (ok)
        return testing::AssertionSuccess();
    return testing::AssertionFailure() << error_string();
}

TEST_F(Leaves, CommonBaseWidthsAndFunctions) {
    struct row {
        std::vector<node_t *> f, g;
        rows_t f_rows, g_rows;
        std::vector<node_t *> base;
    };
    const std::vector<row> cases = {
        {{x, y}, {y, z}, {"1-", "01"}, {"10"}, {x, y, z}},
        {{z, x}, {}, {"10"}, {""}, {x, z}},
        {{}, {}, {""}, {}, {}},
        {{y, x, y}, {w}, {"111", "0-1"}, {"0"}, {x, y, w}},
        {{x, x}, {x}, {"10", "11"}, {"1"}, {x}},
        {{w, z, y, x}, {x, y, z, w}, {"1---", "-0-1"}, {"11--"}, {x, y, z, w}},
    };
    for (size_t c = 0; c < cases.size(); c++) {
        const row &r = cases[c];
        node_t *f = make(r.f, r.f_rows), *g = make(r.g, r.g_rows);
        tt::table tf = eval.of(f), tg = eval.of(g);
        node_t **fanin;
        int n;
        set_family_t *fc, *gc;
        node_make_common_base(f, g, &fanin, &n, &fc, &gc);
        EXPECT_EQ(std::vector<node_t *>(fanin, fanin + n), r.base) << "case " << c;
        EXPECT_EQ(fc->sf_size, 2 * n) << "case " << c;
        EXPECT_EQ(gc->sf_size, 2 * n) << "case " << c;
        EXPECT_TRUE(over(fc, fanin, n) == tf) << "case " << c;
        EXPECT_TRUE(over(gc, fanin, n) == tg) << "case " << c;
        sf_free(fc);
        sf_free(gc);
        FREE(fanin);
    }
}

TEST_F(Leaves, DuplicateFaninsMergeAndDropVoidCubes) {
    // x·x' is void and disappears; x·x is x.
    node_t *f = make({x, x, y}, {"10-", "11-", "--1"});
    EXPECT_TRUE(node_has_dup_fanins(f));
    node_t *array[] = {x, y};
    set_family_t *F = node_express_over(f, array, 2);
    EXPECT_EQ(F->count, 2);
    EXPECT_TRUE(over(F, array, 2) == eval.of(f));
    EXPECT_TRUE(f->is_dup_free == 0);
    sf_free(F);

    // The same array as the node's own gives a plain copy.
    node_t *g = make({y, x}, {"10", "01"});
    F = node_express_over(g, g->fanin, 2);
    ASSERT_EQ(F->count, 2);
    EXPECT_TRUE(setp_equal(sf_set(F, 0), sf_set(g->F, 0)));
    EXPECT_TRUE(g->is_dup_free == 1);
    sf_free(F);

    // Last equal entry wins; a fanin not in the array loses its literals.
    node_t *h = make({x, y}, {"10"});
    node_t *twice[] = {x, z, x};
    F = node_express_over(h, twice, 3);
    EXPECT_EQ(tt::literal(F, 0, 0), 3);
    EXPECT_EQ(tt::literal(F, 0, 2), 2);
    sf_free(F);
}

TEST_F(Leaves, ExpressOverByNameAcrossNetworks) {
    node_t *x2 = keep(leaf("x")), *y2 = keep(leaf("y"));
    node_t *f = make({y, x}, {"10", "-1"});
    node_t *array[] = {x2, y2};
    set_family_t *F = node_express_over_by_name(f, array, 2);
    tt::evaluator other({x2, y2, z, w});
    std::vector<tt::table> t{other.of(x2), other.of(y2)};
    EXPECT_TRUE(tt::of_cover(F, 2, t, 4) == eval.of(f));
    sf_free(F);

    // Merged by name, the first collected of equal names stays: the last
    // node's fanins are collected first.
    node_t *a = make({x}, {"1"}), *b = make({x2, z}, {"11"});
    node_t *nodes[] = {a, b};
    node_t **merged;
    int m = node_merge_fanins(nodes, 2, &merged, node_compare_name);
    EXPECT_EQ(std::vector<node_t *>(merged, merged + m), (std::vector<node_t *>{x2, z}));
    FREE(merged);
    EXPECT_TRUE(node_equal_by_name(a, make({x2}, {"1"})));
}

TEST_F(Leaves, MinimumBaseTable) {
    struct row {
        std::vector<node_t *> fanins;
        rows_t rows;
        std::vector<node_t *> base;
        int cubes;
    };
    const std::vector<row> cases = {
        {{x, x}, {"10"}, {}, 0},                // x·x' is constant 0
        {{x, x}, {"11"}, {x}, 1},               // x·x is x
        {{x, y, z}, {"1-0", "0-1"}, {x, z}, 2}, // y unused, order kept
        {{x, y}, {}, {}, 0},                    // no cube over fanins
        {{}, {"", ""}, {}, 1},                  // two empty cubes: constant 1
        {{x, y}, {"1-", "11"}, {x}, 1},         // contained cube, then y unused
        {{z, y, z, x}, {"1-1-", "-0-1"}, {x, y, z}, 2},
        {{y, x}, {"--"}, {}, 1}, // constant 1 over fanins
    };
    for (size_t c = 0; c < cases.size(); c++) {
        const row &r = cases[c];
        node_t *f = make(r.fanins, r.rows);
        tt::table before = eval.of(f);
        node_minimum_base(f);
        EXPECT_EQ(fanins(f), r.base) << "case " << c;
        EXPECT_EQ(f->F->count, r.cubes) << "case " << c;
        EXPECT_EQ(f->F->sf_size, 2 * f->nin) << "case " << c;
        EXPECT_TRUE(eval.of(f) == before) << "case " << c;
        EXPECT_TRUE(checks(f)) << "case " << c;
        EXPECT_FALSE(node_has_dup_fanins(f)) << "case " << c;
    }
    // A node that trusts stale marks keeps what they hide; forcing clears them.
    node_t *g = make({x, x}, {"11", "1-"});
    g->is_dup_free = g->is_scc_minimal = 1;
    node_minimum_base(g);
    EXPECT_EQ(g->nin, 2);
    node_force_minimum_base(g);
    EXPECT_EQ(fanins(g), std::vector<node_t *>{x});
    EXPECT_EQ(g->F->count, 1);
}

// Past a hundred or so fanins the work sets no longer fit the room kept on
// the stack; the result is the same kind either way.
TEST_F(Leaves, MinimumBaseOfAWideNode) {
    for (int n : {100, 140, 300}) {
        std::vector<node_t *> wide;
        for (int i = 0; i < n; i++)
            wide.push_back(keep(leaf(("v" + std::to_string(i)).c_str())));
        // Fanins 0, n/2 and n-1 are read; the last cube is contained.
        std::string a(n, '-'), b(n, '-'), c(n, '-');
        a[0] = '1', a[n / 2] = '0';
        b[n - 1] = '1';
        c[0] = '1', c[n / 2] = '0', c[n - 1] = '1';
        node_t *f = make(wide, {a, b, c});
        node_force_minimum_base(f);
        EXPECT_EQ(fanins(f), (std::vector<node_t *>{wide[0], wide[n / 2], wide[n - 1]})) << n;
        ASSERT_EQ(f->F->count, 2) << n;
        EXPECT_EQ(f->F->sf_size, 6);
        // The cube of one literal first (more free parts); x = 1 is the
        // pair 01, x = 0 is 10, a free input 11.
        EXPECT_STREQ(set_to_bits(sf_set(f->F, 0), 6), "111101") << n;
        EXPECT_STREQ(set_to_bits(sf_set(f->F, 1), 6), "011011") << n;
    }
}

TEST_F(Leaves, MinimumBaseLeavesTerminalsAndStopsWithoutFunction) {
    node_t *p = keep(leaf("p"));
    p->type = PRIMARY_INPUT;
    node_minimum_base(p);
    EXPECT_EQ(p->F, nullptr);
    node_t *bare = keep(leaf("bare"));
    EXPECT_FATAL(node_minimum_base(bare), "nodemisc",
                 "node_minimum_base: node does not have a function");
    EXPECT_FATAL(node_replace(make({x}, {"1"}), bare), "nodemisc",
                 "node_replace: node does not have a function");
    node_t *bad = make({x, y}, {"1-"});
    set_remove(sf_set(bad->F, 0), 2); // fanin y: 11 -> 00
    set_remove(sf_set(bad->F, 0), 3);
    int perm[] = {0, 1};
    EXPECT_FATAL(do_sf_permute(bad->F, perm, 2, 0), "nodemisc",
                 "do_sf_permute: improper set encountered\n");
    // A dropped fanin is not looked at.
    int drop[] = {0, -1};
    set_family_t *F = do_sf_permute(bad->F, drop, 2, 0);
    EXPECT_EQ(tt::literal(F, 0, 0), 2);
    EXPECT_EQ(tt::literal(F, 0, 1), 3);
    sf_free(F);
}

TEST_F(Leaves, BaseContainsTable) {
    struct row {
        std::vector<node_t *> a, b;
        int expected;
    };
    const std::vector<row> cases = {
        {{x, y, z}, {z, x}, 1}, {{x, y}, {x, x}, 0}, {{x, x, y}, {x, x}, 1},
        {{x}, {x, y}, 0},       {{x, y}, {}, 1},     {{y, z}, {x}, 0},
    };
    for (size_t c = 0; c < cases.size(); c++) {
        node_t *a = make(cases[c].a, {}), *b = make(cases[c].b, {});
        EXPECT_EQ(node_base_contains(a, b), cases[c].expected) << "case " << c;
    }
    // More fanins in b: 0 without looking at them.
    node_t *a = make({x}, {});
    node_t *b = make({x, y}, {});
    b->fanin[0] = b->fanin[1] = nullptr;
    EXPECT_EQ(node_base_contains(a, b), 0);
}

TEST(NodeReplace, InANetwork) {
    network_t *net = network_alloc();
    node_t *a = nb::input(net, "a"), *b = nb::input(net, "b"), *c = nb::input(net, "c");
    node_t *g = nb::gate(net, "g", {a, b}, {"11"});
    node_t *h = nb::gate(net, "h", {g, c}, {"1-", "-1"});
    nb::output(net, h, "o");
    node_t *r = nb::loose(nullptr, {b, c}, {"10", "01"});
    node_replace(g, r);
    EXPECT_EQ(g->nin, 2);
    EXPECT_EQ(g->fanin[0], b);
    EXPECT_EQ(g->F->count, 2);
    EXPECT_STREQ(g->name, "g");
    EXPECT_EQ(g->fanin_changed, 1u);
    EXPECT_EQ(nb::fanout_records(a), std::vector<std::string>{});
    EXPECT_EQ(nb::fanout_records(g), std::vector<std::string>{"h:0"});
    EXPECT_CONSISTENT(net);

    // A primary input given a function becomes internal and leaves the
    // input list; outside a network it becomes unassigned.
    node_t **fanin = ALLOC(node_t *, 1);
    fanin[0] = a;
    node_replace_internal(c, fanin, 1, tt::cover_of(1, {"0"}));
    EXPECT_EQ(c->type, INTERNAL);
    EXPECT_EQ(nb::names(net->pi), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(nb::fanout_records(a), std::vector<std::string>{"c:0"});
    EXPECT_CONSISTENT(net);
    network_free(net);

    node_t *p = node_alloc();
    p->type = PRIMARY_INPUT;
    node_t *q = node_alloc();
    fanin = ALLOC(node_t *, 1);
    fanin[0] = q;
    node_replace_internal(p, fanin, 1, tt::cover_of(1, {"1"}));
    EXPECT_EQ(p->type, UNASSIGNED);
    EXPECT_EQ(p->fanin_fanout, nullptr);
    node_free(p);
    node_free(q);
}

TEST(NodeMinimizerDefaults, SetsTheUsualSwitches) {
    calder_switches_t saved = calder_switches;
    calder_switches = calder_switches_t{};
    calder_switches.skip_sparsify = 1;
    calder_switches.trace_steps = 1;
    node_minimizer_defaults();
    EXPECT_EQ(calder_switches.remove_essentials, 1);
    EXPECT_EQ(calder_switches.unravel_outputs, 1);
    EXPECT_EQ(calder_switches.sparsify_repeat, 1);
    EXPECT_EQ(calder_switches.trace_steps, 0);
    EXPECT_EQ(calder_switches.skip_sparsify, 1);
    calder_switches = saved;
}

} // namespace
