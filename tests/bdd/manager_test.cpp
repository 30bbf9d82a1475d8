// Managers sharing the one library instance, variable orders, complement
// marks, and the port's fatal errors and warnings.
#include "oracle.h"

#include <gtest/gtest.h>

#include <set>

using namespace oracle;

namespace {

// The anchors make the pattern cover all that the child wrote to stderr, so an extra message fails
// the match. The text goes in unescaped, so it must hold no regex metacharacters.
std::string library_error(const std::string &text) {
    return "^BDD library: error: " + text + "\n$";
}

std::string fatal_at(const char *source, int line, const std::string &text) {
    return std::string("^Fatal error: file ") + source + ", line " + std::to_string(line) + "\n" +
           text + "\nAbort!\n$";
}

// Each element is a new handle from bdd_get_variable, so the caller gives the array back through
// free_variables before ending the manager. The fatal cases skip this because their process exits.
array_t *variables(bdd_manager *mgr, std::vector<int> ids) {
    array_t *a = array_alloc(sizeof(bdd_t *), 0);
    for (int id : ids)
        array_insert_last(bdd_t *, a, bdd_get_variable(mgr, id));
    return a;
}

void free_variables(array_t *a) {
    for (int i = 0; i < array_n(a); i++)
        bdd_free(array_fetch(bdd_t *, a, i));
    array_free(a);
}

// Every level of the manager names one id, and that id's variable reports
// the level back.
void expect_level_map(bdd_manager *mgr) {
    std::set<int> ids;
    for (int level = 0; level < bdd_num_vars(mgr); level++) {
        int id = bdd_get_id_from_level(mgr, level);
        ids.insert(id);
        bdd_t *v = bdd_get_variable(mgr, id);
        EXPECT_EQ(bdd_top_var_level(mgr, v), level);
        EXPECT_EQ(bdd_top_var_id(v), id);
        bdd_free(v);
    }
    // A set drops repeats, so an id found at two levels leaves it smaller than the number of
    // variables: ids 0, 1, 1 on three levels give size 2 and fail.
    EXPECT_EQ((int)ids.size(), bdd_num_vars(mgr));
}

} // namespace

TEST(Port, SmallCases) {
    bdd_manager *mgr = bdd_start(3);
    bdd_t *x = bdd_get_variable(mgr, 0), *y = bdd_get_variable(mgr, 1);
    // The last two arguments are the phases of the operands: 1 takes an operand as it is and 0
    // complements it. So below, xy AND NOT xy is constant 0 and xy OR NOT xy is constant 1.
    bdd_t *xy = bdd_and(x, y, 1, 1);
    bdd_t *none = bdd_and(xy, xy, 1, 0), *all = bdd_or(xy, xy, 1, 0);
    EXPECT_TRUE(bdd_is_tautology(none, 0));
    EXPECT_FALSE(bdd_is_tautology(none, 1));
    EXPECT_TRUE(bdd_is_tautology(all, 1));
    EXPECT_EQ(bdd_leq(xy, x, 1, 1), 1);
    EXPECT_EQ(bdd_leq(x, xy, 1, 1), 0);
    bdd_t *n1 = bdd_not(xy), *n2 = bdd_not(n1);
    EXPECT_TRUE(bdd_equal(xy, n2));
    array_t *three = variables(mgr, {0, 1, 2});
    // x is 1 in half of the 8 assignments to three variables, hence 4, although it depends on one
    // variable.
    EXPECT_EQ(bdd_count_onset(x, three), 4.0);
    for (int id = 0; id < 3; id++) {
        bdd_t *v = bdd_get_variable(mgr, id);
        EXPECT_EQ(bdd_top_var_id(v), id);
        bdd_free(v);
    }
    EXPECT_EQ(bdd_num_vars(mgr), 3);
    // The two constants are one node of opposite marks.
    int c0, c1;
    EXPECT_EQ(bdd_get_node(all, &c1), bdd_get_node(none, &c0));
    EXPECT_EQ(c1, 0);
    EXPECT_EQ(c0, 1);
    EXPECT_EQ(bdd_size(all), 1);
    // One node tests x, one tests y, and the shared constant is the third.
    EXPECT_EQ(bdd_size(xy), 3);
    bdd_stats stats{};
    bdd_get_stats(mgr, &stats);
    EXPECT_EQ(stats.manager, mgr);
    EXPECT_GT(stats.nodes.used, 0);
    EXPECT_EQ(stats.nodes.total, stats.nodes.used);
    for (bdd_t *f : {x, y, xy, none, all, n1, n2})
        bdd_free(f);
    free_variables(three);
    bdd_end(mgr);
}

TEST(Port, NodeMarksFollowComplements) {
    std::mt19937 random(7);
    bdd_manager *mgr = bdd_start(6);
    std::set<bdd_node *> nodes;
    std::set<std::string> classes;
    for (int i = 0; i < 30; i++) {
        table t = random_table(6, random);
        bdd_t *f = build(mgr, t), *nf = bdd_not(f);
        int mark, nmark;
        bdd_node *node = bdd_get_node(f, &mark);
        EXPECT_EQ(bdd_get_node(nf, &nmark), node);
        EXPECT_NE(mark, nmark);
        // Of a function and its complement exactly one is 1 when all variables are 1, and that one
        // carries mark 0. Constant 1 therefore has mark 0 and constant 0 has mark 1.
        EXPECT_EQ(mark, t.v.back() ? 0 : 1) << "the regular member is 1 on all ones";
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(node) & 7u, 0u);
        // Distinct functions up to complement have distinct nodes.
        std::string a = t.text(), b = (!t).text();
        // The smaller of the two texts serves as one key for t and its complement. The insert
        // reports true on the first sight of a key, and the node set must agree: a new node for a
        // new key, the old node for a repeated one.
        bool fresh = classes.insert(a < b ? a : b).second;
        EXPECT_EQ(nodes.insert(node).second, fresh);
        bdd_free(f);
        bdd_free(nf);
    }
    bdd_end(mgr);
}

TEST(Port, WarningsOfNoOps) {
    testing::internal::CaptureStderr();
    bdd_manager *mgr = bdd_start_with_params(2, nullptr);
    bdd_set_mgr_init_dflts(nullptr);
    bdd_set_gc_mode(mgr, 1);
    bdd_register_daemon(mgr, nullptr);
    // GetCapturedStderr also ends the capture, which began before the manager because starting it
    // already warns. The comparison is exact, so the four warnings must come in call order with
    // nothing between them.
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "BDD library: warning: bdd_start_with_params: translated to bdd_start(nvariables) in "
              "CMU package\n"
              "BDD library: warning: bdd_set_mgr_init_dflts: translated to no-op in CMU package\n"
              "BDD library: warning: bdd_set_gc_mode: translated to no-op in CMU package\n"
              "BDD library: warning: bdd_register_daemon: translated to no-op in CMU package\n");
    EXPECT_EQ(bdd_num_vars(mgr), 2);
    bdd_end(mgr);
}

TEST(PortDeathTest, MisuseIsFatal) {
    struct fatal_case {
        const char *name;
        void (*run)(bdd_manager *mgr, bdd_t *x);
        std::string expect;
    };
    // The manager has two variables, so ids and levels run from 0 to 1 and 2 is the first value
    // out of range. Arrays made in a case are not released, as the process ends inside the call.
    const fatal_case cases[] = {
        {"variable beyond the last", [](bdd_manager *m, bdd_t *) { bdd_get_variable(m, 2); },
         library_error("bdd_get_variable: assumption violated")},
        {"level beyond the last", [](bdd_manager *m, bdd_t *) { bdd_get_id_from_level(m, 2); },
         library_error("bdd_get_id_from_level: assumption violated")},
        {"reordering type", [](bdd_manager *m, bdd_t *) { bdd_dynamic_reordering(m, 3); },
         library_error("bdd_dynamic_reordering: unknown algorithm type")},
        {"smooth over nothing",
         [](bdd_manager *, bdd_t *x) { bdd_smooth(x, array_alloc(sizeof(bdd_t *), 0)); },
         library_error("bdd_smooth: no smoothing variables")},
        {"consensus over nothing",
         [](bdd_manager *, bdd_t *x) { bdd_consensus(x, array_alloc(sizeof(bdd_t *), 0)); },
         library_error("bdd_consensus: no quantifying variables")},
        {"and-smooth over nothing",
         [](bdd_manager *, bdd_t *x) { bdd_and_smooth(x, x, array_alloc(sizeof(bdd_t *), 0)); },
         library_error("bdd_and_smooth: no smoothing variables")},
        {"projection onto nothing",
         [](bdd_manager *, bdd_t *x) { bdd_cproject(x, array_alloc(sizeof(bdd_t *), 0)); },
         library_error("bdd_cproject: no projection variables")},
        {"projection of nothing",
         [](bdd_manager *m, bdd_t *) { bdd_cproject(nullptr, variables(m, {0})); },
         fatal_at("bddport", 333, "bdd_cproject: invalid BDD")},
        {"substitution counts",
         [](bdd_manager *m, bdd_t *x) {
             bdd_substitute(x, variables(m, {0, 1}), variables(m, {1}));
         },
         library_error("bdd_substitute: mismatch of number of new and old variables")},
        {"release of NIL", [](bdd_manager *, bdd_t *) { bdd_free(nullptr); },
         fatal_at("bddport", 173, "bdd_free: trying to free a NIL bdd_t")},
        {"second release",
         [](bdd_manager *, bdd_t *x) {
             bdd_t *y = bdd_dup(x);
             bdd_free(y);
             // Released handles in between do not hide the second release.
             for (int i = 0; i < 100; i++)
                 bdd_free(bdd_not(x));
             bdd_free(y);
         },
         fatal_at("bddport", 177, "bdd_free: trying to free a freed bdd_t")},
        {"operands of two managers",
         [](bdd_manager *, bdd_t *x) {
             // Even constant 1 belongs to the manager that made it, so mixing managers is fatal
             // although this operand has no variables.
             bdd_manager *other = bdd_start(1);
             bdd_and(x, bdd_one(other), 1, 1);
         },
         library_error("bdd_and: operands of different managers")},
        {"no node", [](bdd_manager *m, bdd_t *) { bdd_construct_bdd_t(m, nullptr); },
         library_error("bdd_construct_bdd_t: possible memory overflow")},
        {"cube of nothing",
         [](bdd_manager *, bdd_t *) {
             array_t *cube;
             bdd_first_cube(nullptr, &cube);
         },
         library_error("bdd_first_cube: invalid BDD")},
        {"nodes of nothing",
         [](bdd_manager *, bdd_t *) {
             bdd_node *node;
             bdd_first_node(nullptr, &node);
         },
         library_error("bdd_first_node: invalid BDD")},
    };
    for (const fatal_case &c : cases) {
        SCOPED_TRACE(c.name);
        // The statement runs in a child process, so each case gets its own manager and a fatal
        // error cannot disturb the next one. Should a misuse go unnoticed, exit(0) ends the child
        // with a code other than the expected 1, and the case fails.
        EXPECT_EXIT(
            {
                bdd_manager *mgr = bdd_start(2);
                bdd_t *x = bdd_get_variable(mgr, 0);
                c.run(mgr, x);
                std::exit(0);
            },
            testing::ExitedWithCode(1), c.expect);
    }
}

TEST(Managers, InterleavedAndEndedWhileOthersLive) {
    std::mt19937 random(11);
    // Each function is kept as a truth table and a handle. The record owns the handles until end
    // releases them, and the table does not depend on the library, so it can serve as the oracle
    // at any later point.
    struct live {
        bdd_manager *mgr;
        int n;
        std::vector<std::pair<table, bdd_t *>> functions;
    };
    auto start = [&](int n) {
        live l{bdd_start(n), n, {}};
        for (int level = 0; level < n; level++)
            EXPECT_EQ(bdd_get_id_from_level(l.mgr, level), level) << "ids in level order at start";
        return l;
    };
    // Table and BDD take the same steps, so the stored pair must agree: f becomes f xor f0 while t
    // becomes t ^ t0. The first call finds no earlier function and stores the random one as it is.
    auto grow = [&](live &l) {
        table t = random_table(l.n, random);
        bdd_t *f = build(l.mgr, t);
        if (!l.functions.empty()) {
            // Combined with an earlier function of the same manager.
            auto &[t0, f0] = l.functions[random() % l.functions.size()];
            bdd_t *g = bdd_xor(f, f0);
            bdd_free(f);
            f = g;
            t = t ^ t0;
        }
        l.functions.push_back({t, f});
    };
    auto check = [](live &l) {
        for (auto &[t, f] : l.functions)
            EXPECT_EQ(table_of(f, l.n), t);
        expect_level_map(l.mgr);
    };
    auto end = [](live &l) {
        for (auto &[t, f] : l.functions)
            bdd_free(f);
        bdd_end(l.mgr);
    };
    live a = start(4), b = start(6);
    for (int i = 0; i < 6; i++) {
        grow(a);
        grow(b);
    }
    check(a);
    check(b);
    end(a);
    // b goes on over the variables it had, while c takes a's back and more.
    live c = start(7);
    for (int i = 0; i < 6; i++) {
        grow(b);
        grow(c);
    }
    check(b);
    check(c);
    // x and y both have id 0 in their managers, so ids cannot tell them apart; the error has to
    // come from comparing the managers.
    bdd_t *x = bdd_get_variable(c.mgr, 0);
    EXPECT_EXIT(
        {
            bdd_t *y = bdd_get_variable(b.mgr, 0);
            bdd_or(x, y, 1, 1);
        },
        testing::ExitedWithCode(1), library_error("bdd_or: operands of different managers"));
    bdd_free(x);
    end(c);
    end(b);
    // With no manager left a new one starts over in level order.
    live d = start(3);
    grow(d);
    check(d);
    end(d);
}

TEST(Managers, NewVariablesAfterAnId) {
    bdd_manager *other = bdd_start(2);
    bdd_manager *mgr = bdd_start(3);
    table t = variable(3, 0) & !variable(3, 2);
    bdd_t *f = build(mgr, t);
    // Another manager's new variables come between ours in the library order.
    bdd_t *o = bdd_create_variable(other);
    // The new variable takes the next id, 3, but the level right after id 0. From here on ids and
    // levels differ, and the ids by level read 0, 3, 1, 2.
    bdd_t *v3 = bdd_create_variable_after(mgr, 0);
    EXPECT_EQ(bdd_top_var_id(v3), 3);
    EXPECT_EQ(bdd_num_vars(mgr), 4);
    std::vector<int> order;
    for (int level = 0; level < 4; level++)
        order.push_back(bdd_get_id_from_level(mgr, level));
    EXPECT_EQ(order, (std::vector<int>{0, 3, 1, 2}));
    // A plain new variable goes to the last level, so 4 lands at the end. Variable 5 is then
    // placed after id 2 and pushes 4 down, which gives 0, 3, 1, 2, 5, 4.
    bdd_t *v4 = bdd_create_variable(mgr);
    bdd_t *v5 = bdd_create_variable_after(mgr, 2);
    order.clear();
    for (int level = 0; level < 6; level++)
        order.push_back(bdd_get_id_from_level(mgr, level));
    EXPECT_EQ(order, (std::vector<int>{0, 3, 1, 2, 5, 4}));
    expect_level_map(mgr);
    expect_level_map(other);
    // f depends on ids 0 and 2 alone, so reading it over three variables is enough despite the new
    // ones.
    EXPECT_EQ(table_of(f, 3), t) << "moving variables keeps functions";
    // g is x0 AND NOT x2 AND x3. Its top is variable 0, and with x0 at 1 the rest tests x3 before
    // x2, since 3 lies above 2 in the order.
    bdd_t *g = bdd_and(f, v3, 1, 1);
    EXPECT_EQ(bdd_top_var_id(g), 0);
    bdd_t *g_then = bdd_then(g);
    EXPECT_EQ(bdd_top_var_id(g_then), 3) << "variable 3 now lies right after 0";
    for (bdd_t *h : {f, o, v3, v4, v5, g, g_then})
        bdd_free(h);
    bdd_end(mgr);
    bdd_end(other);
}

TEST(Managers, ReorderingKeepsFunctions) {
    bdd_manager *mgr = bdd_start(8);
    // x0 x4 + x1 x5 + x2 x6 + x3 x7 is large in the interleaving-free order.
    table t(8);
    for (int i = 0; i < 4; i++)
        t = t | (variable(8, i) & variable(8, i + 4));
    bdd_t *f = build(mgr, t);
    // With x0 to x3 above x4 to x7 the BDD must remember which of the first four are 1: 15 nodes
    // above, 15 below and the constant make 31. With each variable next to its partner 9 are
    // enough, so reordering has room to shrink it.
    int before = bdd_size(f);
    bdd_dynamic_reordering(mgr, 0);
    bdd_reorder(mgr);
    EXPECT_LT(bdd_size(f), before);
    EXPECT_EQ(table_of(f, 8), t);
    expect_level_map(mgr);
    bdd_dynamic_reordering(mgr, 1);
    bdd_reorder(mgr);
    bdd_dynamic_reordering(mgr, 2);
    EXPECT_EQ(table_of(f, 8), t);
    expect_level_map(mgr);
    // Reordering may have moved variable 0 to another level, so the check compares the new level
    // with that of variable 0 and not with a fixed order.
    bdd_t *extra = bdd_create_variable_after(mgr, 0);
    bdd_t *x0 = bdd_get_variable(mgr, 0);
    EXPECT_EQ(bdd_top_var_level(mgr, extra), bdd_top_var_level(mgr, x0) + 1);
    bdd_free(x0);
    EXPECT_EQ(table_of(f, 8), t);
    bdd_free(extra);
    bdd_free(f);
    bdd_end(mgr);
}

TEST(Generators, Cubes) {
    bdd_manager *mgr = bdd_start(3);
    // Each cube becomes a string with one digit per variable: 0 and 1 are the value the cube
    // demands, 2 means that the variable is free.
    auto cubes = [](bdd_t *f) {
        std::vector<std::string> out;
        array_t *cube;
        // The first call already delivers a cube, so the loop tests the status before it reads
        // one. For constant 0 the body never runs, yet the generator still has to be freed.
        bdd_gen *gen = bdd_first_cube(f, &cube);
        for (; gen->status == BDD_NONEMPTY; bdd_next_cube(gen, &cube)) {
            std::string s;
            for (int i = 0; i < array_n(cube); i++)
                s += char('0' + array_fetch(int, cube, i));
            out.push_back(s);
        }
        bdd_gen_free(gen);
        return out;
    };
    bdd_t *zero = bdd_zero(mgr), *one = bdd_one(mgr);
    bdd_t *x0 = bdd_get_variable(mgr, 0), *x1 = bdd_get_variable(mgr, 1);
    bdd_t *x2 = bdd_get_variable(mgr, 2);
    // a is x0 AND NOT x2, which is the cube 120. o is x0 OR x1 and comes as 012 and then 122:
    // first the side with x0 at 0, then x0 at 1, where x1 no longer matters.
    bdd_t *a = bdd_and(x0, x2, 1, 0), *o = bdd_or(x0, x1, 1, 1);
    EXPECT_EQ(cubes(zero), std::vector<std::string>{});
    EXPECT_EQ(cubes(one), std::vector<std::string>{"222"});
    EXPECT_EQ(cubes(a), std::vector<std::string>{"120"});
    EXPECT_EQ(cubes(o), (std::vector<std::string>{"012", "122"}));
    array_t *cube;
    // An empty generator is still a real object: its cube array has the full width, and a further
    // step returns 0.
    bdd_gen *gen = bdd_first_cube(zero, &cube);
    EXPECT_EQ(gen->status, BDD_EMPTY);
    EXPECT_EQ(array_n(cube), 3);
    EXPECT_EQ(bdd_next_cube(gen, &cube), 0);
    bdd_gen_free(gen);
    for (bdd_t *f : {zero, one, x0, x1, x2, a, o})
        bdd_free(f);
    bdd_end(mgr);
}

TEST(Generators, NodesOnceChildrenFirst) {
    bdd_manager *mgr = bdd_start(8);
    bdd_t *x = bdd_get_variable(mgr, 3);
    std::vector<bdd_node *> seen;
    bdd_node *node;
    bdd_gen *gen = bdd_first_node(x, &node);
    for (; gen->status == BDD_NONEMPTY; bdd_next_node(gen, &node))
        seen.push_back(node);
    bdd_gen_free(gen);
    bdd_t *one = bdd_one(mgr);
    int mark;
    // An ASSERT stops the test on a wrong count, because the next lines index seen[0] and seen[1].
    // A single variable has two nodes, its own and the constant.
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0], bdd_get_node(one, &mark)) << "the constant first";
    EXPECT_EQ(seen[1], bdd_get_node(x, &mark));
    std::mt19937 random(3);
    for (int i = 0; i < 20; i++) {
        bdd_t *f = build(mgr, random_table(8, random));
        std::set<bdd_node *> handed;
        gen = bdd_first_node(f, &node);
        for (; gen->status == BDD_NONEMPTY; bdd_next_node(gen, &node)) {
            EXPECT_TRUE(handed.insert(node).second) << "each node once";
            bdd_node *then_node, *else_node;
            bdd_get_branches(node, &then_node, &else_node);
            if (node != bdd_get_node(one, &mark)) {
                // Branch pointers can carry a mark in their low bits, while the generator hands
                // out nodes without one. Unmasked, a complemented branch would not be found in
                // handed.
                auto untagged = [](bdd_node *n) {
                    return reinterpret_cast<bdd_node *>(reinterpret_cast<std::uintptr_t>(n) &
                                                        ~std::uintptr_t(7));
                };
                EXPECT_TRUE(handed.count(untagged(then_node))) << "children first";
                EXPECT_TRUE(handed.count(untagged(else_node))) << "children first";
            }
        }
        bdd_gen_free(gen);
        EXPECT_EQ((int)handed.size(), bdd_size(f));
        EXPECT_TRUE(handed.count(bdd_get_node(f, &mark)));
        bdd_free(f);
    }
    bdd_free(one);
    bdd_free(x);
    bdd_end(mgr);
}

// The numbering against a walk over handles: children first, the
// then-branch before the else-branch, equal functions numbered once.
TEST(Generators, FunctionsNumberedOnceChildrenFirst) {
    struct reference {
        std::vector<bdd_t *> seen;
        bdd_function_list list;
        // Returns the index of f in seen, or -1 for constant 0, which gets no entry. For variable
        // 6 the then-branch, constant 1, becomes entry 0 with var, then and else all -1 and sets
        // list.one to 0. The else-branch gives -1, and the variable itself becomes entry 1 with
        // var 6, then 0, else -1.
        int number(bdd_t *f) {
            if (bdd_is_tautology(f, 0))
                return -1;
            for (size_t i = 0; i < seen.size(); i++)
                if (bdd_equal(seen[i], f))
                    return (int)i;
            int t = -1, e = -1, var = -1;
            if (!bdd_is_tautology(f, 1)) {
                bdd_t *then_branch = bdd_then(f), *else_branch = bdd_else(f);
                t = number(then_branch);
                e = number(else_branch);
                var = bdd_top_var_id(f);
                bdd_free(then_branch);
                bdd_free(else_branch);
            }
            // The caller releases its branch handle after the call, so seen keeps a duplicate of
            // its own, which the destructor frees.
            seen.push_back(bdd_dup(f));
            list.var.push_back(var);
            list.then_of.push_back(t);
            list.else_of.push_back(e);
            if (var == -1)
                list.one = (int)seen.size() - 1;
            return (int)seen.size() - 1;
        }
        ~reference() {
            for (bdd_t *f : seen)
                bdd_free(f);
        }
    };
    // A second manager, so that ids are not the library's variables.
    bdd_manager *other = bdd_start(5);
    bdd_manager *mgr = bdd_start(8);
    std::mt19937 random(5);
    std::vector<bdd_t *> functions{bdd_zero(mgr), bdd_one(mgr), bdd_get_variable(mgr, 6)};
    for (int i = 0; i < 30; i++) {
        bdd_t *f = build(mgr, random_table(8, random));
        functions.push_back(bdd_not(f));
        functions.push_back(f);
    }
    for (bdd_t *f : functions) {
        reference expected;
        expected.number(f);
        bdd_function_list got;
        // The preset 7 has to be overwritten. For constant 0 nothing is numbered and the reference
        // keeps the initial value of list.one, which the call must then write as well.
        got.one = 7;
        bdd_number_functions(f, &got);
        EXPECT_EQ(got.var, expected.list.var);
        EXPECT_EQ(got.then_of, expected.list.then_of);
        EXPECT_EQ(got.else_of, expected.list.else_of);
        EXPECT_EQ(got.one, expected.list.one);
        bdd_free(f);
    }
    bdd_end(mgr);
    bdd_end(other);
}
