// The port's operations and phases against truth tables on seeded random
// functions of up to 10 variables.
#include "oracle.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <set>

using namespace oracle;

namespace {

// One random test case: three functions held both as tables (tf, tg, th) and as BDDs (f, g, h)
// over the same n variables. BDDs that the checks create pass through keep into owned, and the
// test frees them together at the end.
struct context {
    bdd_manager *mgr;
    int n;
    table tf, tg, th;
    bdd_t *f, *g, *h;
    std::mt19937 *random;
    std::vector<bdd_t *> owned;

    bdd_t *keep(bdd_t *b) {
        owned.push_back(b);
        return b;
    }
    // Takes over the reference it is given, so pass a fresh result. Passing c.f, which is already
    // kept, would free it twice.
    table of(bdd_t *b) { return table_of(keep(b), n); }
    bdd_t *var(int id) { return keep(bdd_get_variable(mgr, id)); }
    // A non-empty random subset of the variables, as ids and as an array.
    std::vector<int> subset() {
        // Ids come out ascending, an order that projection relies on to make variable 0 the most
        // significant.
        std::vector<int> ids;
        for (int i = 0; i < n; i++)
            if ((*random)() % 2)
                ids.push_back(i);
        if (ids.empty())
            ids.push_back((*random)() % n);
        return ids;
    }
    // The caller frees only the array; the variables in it stay owned by the context.
    array_t *array_of(const std::vector<int> &ids) {
        array_t *a = array_alloc(sizeof(bdd_t *), 0);
        for (int id : ids)
            array_insert_last(bdd_t *, a, var(id));
        return a;
    }
};

// Removes one variable after another by joining its two cofactors. For x0·x1 and ids {0} the
// cofactors are 0 and x1, so the result is x1.
table exists(table t, const std::vector<int> &ids) {
    for (int v : ids)
        t = t.fixed(v, 0) | t.fixed(v, 1);
    return t;
}

// The dual of exists: both cofactors must hold, so x0·x1 with ids {0} gives 0.
table forall(table t, const std::vector<int> &ids) {
    for (int v : ids)
        t = t.fixed(v, 0) & t.fixed(v, 1);
    return t;
}

// True when no assignment satisfies a without b; a constant 0 therefore implies everything.
bool implies(const table &a, const table &b) {
    return (a & !b).count() == 0;
}

// Differences outside care are ignored, and an all-zero care accepts any r.
bool agrees_where(const table &r, const table &f, const table &care) {
    return ((r ^ f) & care).count() == 0;
}

// For each assignment of the unlisted variables, only the least satisfying
// assignment of the listed ones (variable 0 most significant, 0 first).
table projection(const table &f, const std::vector<int> &listed) {
    table r(f.n);
    std::uint32_t mask = 0;
    for (int v : listed)
        mask |= 1u << v;
    // Packs the listed bits into a number with the first listed variable on top. For listed {0,
    // 2}, assignment 4 has key 1 and assignment 1 has key 2, so 4 is the lesser although its index
    // is larger.
    auto key = [&](std::uint32_t a) {
        std::uint32_t k = 0;
        for (int v : listed)
            k = (k << 1) | ((a >> v) & 1);
        return k;
    };
    for (std::uint32_t a = 0; a < r.size(); a++) {
        if (!f.v[a])
            continue;
        bool least = true;
        // Only assignments that agree with a on the unlisted variables compete. No two of them
        // share a key, so exactly one wins in each group that f satisfies at all.
        for (std::uint32_t b = 0; b < r.size() && least; b++)
            if ((b & ~mask) == (a & ~mask) && f.v[b] && key(b) < key(a))
                least = false;
        r.v[a] = least;
    }
    return r;
}

// Nodes of the complement-edge form: distinct cofactors up to complement that
// depend on their top variable, and the constant.
int brute_size(const table &f) {
    std::set<std::string> nodes;
    // Before round var the level holds the cofactors of f for all values of the variables below
    // var, so it doubles each round, up to 1024 tables for n = 10.
    std::vector<table> level{f};
    for (int var = 0; var < f.n; var++) {
        std::vector<table> next;
        for (const table &t : level) {
            // The variables below var are already fixed, so depending on var means that var is the
            // top variable of t.
            if (t.depends_on(var)) {
                // A function and its complement share a node, so the smaller text stands for both.
                // For n = 1, x0 is 01 and its complement 10, and either one is entered as 01.
                std::string a = t.text(), b = (!t).text();
                nodes.insert(a < b ? a : b);
            }
            next.push_back(t.fixed(var, 0));
            next.push_back(t.fixed(var, 1));
        }
        level = std::move(next);
    }
    // The one added is the constant node, so a constant function has size 1.
    return (int)nodes.size() + 1;
}

// Only 1 means uncomplemented. The 0 and the 5 both ask for the complement, which checks that any
// other value is treated alike.
const int kPhases[] = {1, 0, 5};

// The name goes into the failure trace. Checks draw from the shared generator, so inserting or
// moving a case changes the random choices of those after it.
struct op_case {
    const char *name;
    std::function<void(context &)> check;
};

const op_case kCases[] = {
    {"not", [](context &c) { EXPECT_EQ(c.of(bdd_not(c.f)), !c.tf); }},
    {"and",
     [](context &c) {
         for (int p : kPhases)
             for (int q : kPhases)
                 EXPECT_EQ(c.of(bdd_and(c.f, c.g, p, q)), phased(c.tf, p) & phased(c.tg, q))
                     << p << q;
     }},
    {"or",
     [](context &c) {
         for (int p : kPhases)
             for (int q : kPhases)
                 EXPECT_EQ(c.of(bdd_or(c.f, c.g, p, q)), phased(c.tf, p) | phased(c.tg, q))
                     << p << q;
     }},
    {"ite",
     [](context &c) {
         for (int p : kPhases)
             for (int q : {1, 0})
                 for (int r : {1, 2}) {
                     table s = phased(c.tf, p);
                     // The definition of if-then-else: g where the condition holds, h elsewhere,
                     // each after its own phase.
                     table want = (s & phased(c.tg, q)) | ((!s) & phased(c.th, r));
                     EXPECT_EQ(c.of(bdd_ite(c.f, c.g, c.h, p, q, r)), want) << p << q << r;
                 }
     }},
    {"xor xnor",
     [](context &c) {
         EXPECT_EQ(c.of(bdd_xor(c.f, c.g)), c.tf ^ c.tg);
         EXPECT_EQ(c.of(bdd_xnor(c.f, c.g)), !(c.tf ^ c.tg));
     }},
    {"leq",
     [](context &c) {
         // The product implies f by construction, so the comparison meets a true implication even
         // when f and g are unrelated.
         bdd_t *fg = c.keep(bdd_and(c.f, c.g, 1, 1));
         table tfg = c.tf & c.tg;
         for (int p : kPhases)
             for (int q : kPhases) {
                 EXPECT_EQ(bdd_leq(c.f, c.g, p, q), implies(phased(c.tf, p), phased(c.tg, q)));
                 EXPECT_EQ(bdd_leq(fg, c.f, p, q), implies(phased(tfg, p), phased(c.tf, q)));
             }
     }},
    {"equal tautology",
     [](context &c) {
         // Building the same table again must lead to an equal BDD, not merely to one with equal
         // values.
         EXPECT_EQ(bdd_equal(c.f, c.keep(build(c.mgr, c.tf))), 1);
         EXPECT_EQ(bdd_equal(c.f, c.g), c.tf == c.tg);
         EXPECT_EQ(bdd_is_tautology(c.f, 1), c.tf.count() == (int)c.tf.size());
         EXPECT_EQ(bdd_is_tautology(c.f, 0), c.tf.count() == 0);
         EXPECT_EQ(bdd_is_tautology(c.f, 3), c.tf.count() == 0);
     }},
    {"branches",
     [](context &c) {
         int id = bdd_top_var_id(c.f);
         // A constant has no top variable and reports -2; the branch functions below are then not
         // called.
         if (id < 0) {
             EXPECT_EQ(id, -2);
             EXPECT_TRUE(c.tf.count() == 0 || c.tf.count() == (int)c.tf.size());
             return;
         }
         // The top variable must be the lowest id that f depends on, and in this manager its level
         // equals its id.
         EXPECT_TRUE(c.tf.depends_on(id));
         for (int v = 0; v < id; v++)
             EXPECT_FALSE(c.tf.depends_on(v));
         EXPECT_EQ(bdd_top_var_level(c.mgr, c.f), id);
         EXPECT_EQ(c.of(bdd_then(c.f)), c.tf.fixed(id, 1));
         EXPECT_EQ(c.of(bdd_else(c.f)), c.tf.fixed(id, 0));
         EXPECT_EQ(c.of(bdd_top_var(c.f)), variable(c.n, id));
     }},
    {"cofactor",
     [](context &c) {
         // With g constant 0 there is no assignment to agree on, so the cofactor is requested only
         // when g has a minterm.
         if (c.tg.count() > 0) {
             EXPECT_TRUE(agrees_where(c.of(bdd_cofactor(c.f, c.g)), c.tf, c.tg));
         }
         int v = (*c.random)() % c.n;
         // For a single variable the result is fully determined, so the whole table is compared
         // and not just the part where v is 1.
         EXPECT_EQ(c.of(bdd_cofactor(c.f, c.var(v))), c.tf.fixed(v, 1));
     }},
    {"compose",
     [](context &c) {
         int v = (*c.random)() % c.n;
         // Expands f on v and puts g in the place of v.
         table want = (c.tg & c.tf.fixed(v, 1)) | ((!c.tg) & c.tf.fixed(v, 0));
         EXPECT_EQ(c.of(bdd_compose(c.f, c.var(v), c.g)), want);
     }},
    {"minimize between",
     [](context &c) {
         // The result is free wherever g is 0, so no particular table can be expected.
         EXPECT_TRUE(agrees_where(c.of(bdd_minimize(c.f, c.g)), c.tf, c.tg));
         EXPECT_TRUE(agrees_where(c.of(bdd_minimize_with_params(c.f, c.g, nullptr)), c.tf, c.tg));
         // The product implies the sum for any f and g, so there is always a function between the
         // bounds.
         bdd_t *lo = c.keep(bdd_and(c.f, c.g, 1, 1));
         bdd_t *hi = c.keep(bdd_or(c.f, c.g, 1, 1));
         table r = c.of(bdd_between(lo, hi));
         EXPECT_TRUE(implies(c.tf & c.tg, r));
         EXPECT_TRUE(implies(r, c.tf | c.tg));
     }},
    {"quantification",
     [](context &c) {
         std::vector<int> ids = c.subset();
         array_t *vars = c.array_of(ids);
         EXPECT_EQ(c.of(bdd_smooth(c.f, vars)), exists(c.tf, ids));
         EXPECT_EQ(c.of(bdd_consensus(c.f, vars)), forall(c.tf, ids));
         // Conjunction and quantification in one step must equal doing one after the other.
         EXPECT_EQ(c.of(bdd_and_smooth(c.f, c.g, vars)), exists(c.tf & c.tg, ids));
         array_free(vars);
     }},
    {"substitute",
     [](context &c) {
         std::vector<int> perm(c.n);
         for (int i = 0; i < c.n; i++)
             perm[i] = i;
         std::shuffle(perm.begin(), perm.end(), *c.random);
         std::vector<int> olds(c.n);
         for (int i = 0; i < c.n; i++)
             olds[i] = i;
         array_t *old_vars = c.array_of(olds);
         array_t *new_vars = c.array_of(perm);
         table want(c.n);
         for (std::uint32_t a = 0; a < want.size(); a++) {
             std::uint32_t b = 0;
             // Variable i of f takes the value of variable perm[i]. With perm {1, 2, 0} and a = 2,
             // only i = 0 sees a set bit, so b = 1. All bits come from a, which makes the
             // replacement simultaneous.
             for (int i = 0; i < c.n; i++)
                 b |= ((a >> perm[i]) & 1) << i;
             want.v[a] = c.tf.v[b];
         }
         EXPECT_EQ(c.of(bdd_substitute(c.f, old_vars, new_vars)), want);
         array_free(old_vars);
         array_free(new_vars);
     }},
    {"intersects",
     [](context &c) {
         table r = c.of(bdd_intersects(c.f, c.g));
         // Any function inside the product will do, but it may be zero only when the product is.
         EXPECT_TRUE(implies(r, c.tf & c.tg));
         EXPECT_EQ(r.count() == 0, (c.tf & c.tg).count() == 0);
     }},
    {"count support",
     [](context &c) {
         std::vector<int> all(c.n);
         for (int i = 0; i < c.n; i++)
             all[i] = i;
         array_t *vars = c.array_of(all);
         EXPECT_EQ(bdd_count_onset(c.f, vars), (double)c.tf.count());
         array_free(vars);
         var_set_t *support = bdd_get_support(c.f);
         // The set has a place for each of the n variables, whether f depends on it or not.
         ASSERT_EQ(support->n_elts, c.n);
         for (int i = 0; i < c.n; i++)
             EXPECT_EQ(var_set_get_elt(support, i) != 0, c.tf.depends_on(i)) << i;
         var_set_free(support);
     }},
    {"cproject",
     [](context &c) {
         std::vector<int> ids = c.subset();
         array_t *vars = c.array_of(ids);
         EXPECT_EQ(c.of(bdd_cproject(c.f, vars)), projection(c.tf, ids));
         array_free(vars);
     }},
    {"size", [](context &c) { EXPECT_EQ(bdd_size(c.f), brute_size(c.tf)); }},
    {"cubes",
     [](context &c) {
         table cover(c.n);
         array_t *cube;
         bdd_gen *gen = bdd_first_cube(c.f, &cube);
         while (gen->status == BDD_NONEMPTY) {
             ASSERT_EQ(array_n(cube), c.n);
             // Starts from constant 1 and narrows by each literal: 1 is the plain variable, 0 its
             // complement, and 2 leaves the variable out. The cube 1, 2, 0 is x0·x2', which holds
             // on assignments 1 and 3.
             table t(c.n, 1);
             for (int i = 0; i < c.n; i++) {
                 int e = array_fetch(int, cube, i);
                 ASSERT_TRUE(e >= 0 && e <= 2);
                 if (e != 2)
                     t = t & (e ? variable(c.n, i) : !variable(c.n, i));
             }
             EXPECT_EQ((t & cover).count(), 0) << "cubes overlap";
             cover = cover | t;
             bdd_next_cube(gen, &cube);
         }
         EXPECT_EQ(bdd_gen_free(gen), 0);
         // With the overlap check above, this proves that the cubes split the onset of f into
         // disjoint parts.
         EXPECT_EQ(cover, c.tf);
     }},
};

} // namespace

TEST(PortOperations, AgreeWithTruthTables) {
    for (int seed = 0; seed < 40; seed++) {
        std::mt19937 random(seed);
        // The 40 seeds pass through every n from 1 to 10 four times.
        int n = 1 + seed % 10;
        context c;
        c.mgr = bdd_start(n);
        c.n = n;
        c.random = &random;
        c.tf = random_table(n, random);
        c.tg = random_table(n, random);
        c.th = random_table(n, random);
        c.f = c.keep(build(c.mgr, c.tf));
        c.g = c.keep(build(c.mgr, c.tg));
        c.h = c.keep(build(c.mgr, c.th));
        // The later checks rest on build and table_of, so a failure of this round trip ends the
        // test at once.
        ASSERT_EQ(table_of(c.f, n), c.tf);
        // A fatal assertion inside a check leaves only that function, and the remaining operations
        // still run.
        for (const op_case &op : kCases) {
            SCOPED_TRACE(testing::Message() << "seed " << seed << " n " << n << " " << op.name);
            op.check(c);
        }
        // The references are given back before the manager they belong to is ended.
        for (bdd_t *b : c.owned)
            bdd_free(b);
        bdd_end(c.mgr);
    }
}
