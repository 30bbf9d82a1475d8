// Division, substitution and cofactors of node functions: the documented
// cases exactly, and seeded random functions against truth tables and the
// algebraic conditions (f's cubes are the products of q and g with disjoint
// literals, plus the cubes of r).
#include "net_builder.h"
#include "random_net.h"

#include "foundation/cube.h"
#include "network/cofactor.h"
#include "network/divide.h"
#include "network/node_algebra.h"
#include "network/substitute.h"

#include <gtest/gtest.h>

#include <set>
#include <sstream>

namespace {

using strings = std::vector<std::string>;

// Leaves a .. h (primary inputs outside any network) and functions written
// as sums of products over them: "a b' + c", "1" or "0".
struct Nodes : testing::Test {
    // Indexed by letter in leaf(), so the order of creation matters: 'a' is entry 0 and 'h' is
    // entry 7. It is also the variable order of every table made by of().
    std::vector<node_t *> leaves;
    // Nodes handed over through keep(), freed by the destructor. Register a node once only, since
    // a second entry would free it twice.
    std::vector<node_t *> owned;
    // The fixture is built anew for each test, so each test draws the same numbers whichever other
    // tests run.
    std::mt19937 rng{11};
    Nodes() {
        for (char c = 'a'; c <= 'h'; c++) {
            node_t *leaf = node_alloc();
            // The temporary string dies at the end of this statement, so the leaf needs a name of
            // its own.
            leaf->name = util_strsav(std::string(1, c).c_str());
            leaf->type = PRIMARY_INPUT;
            leaves.push_back(leaf);
        }
    }
    ~Nodes() override {
        // Functions go before the leaves, so no owned node is ever left with fanins that are
        // already freed.
        for (node_t *n : owned)
            node_free(n);
        for (node_t *n : leaves)
            node_free(n);
    }
    // Returns its argument, so that a call that makes a node can be wrapped in place and still be
    // freed when the test ends.
    node_t *keep(node_t *node) {
        owned.push_back(node);
        return node;
    }
    // The index is not checked: c must lie in 'a' to 'h'.
    node_t *leaf(char c) { return leaves[c - 'a']; }
    // Fanins in order of first appearance.
    node_t *sop(const std::string &text, const char *name = nullptr) {
        std::vector<node_t *> fanins;
        // Each term is a list of pairs of fanin position and phase. "a b' + c" gives fanins a, b,
        // c and the terms {(0,true),(1,false)} and {(2,true)}, which become the rows "10-" and
        // "--1".
        std::vector<std::vector<std::pair<int, bool>>> terms;
        std::stringstream in(text);
        std::string term;
        while (std::getline(in, term, '+')) {
            std::stringstream words(term);
            std::string w;
            std::vector<std::pair<int, bool>> lits;
            bool zero = false;
            while (words >> w) {
                // A "1" adds no literal, so a term of nothing else becomes a row without literals,
                // the constant 1.
                if (w == "1")
                    continue;
                // A "0" drops its whole term, so the text "0" leaves no rows at all, which is the
                // constant 0.
                if (w == "0") {
                    zero = true;
                    continue;
                }
                node_t *l = leaf(w[0]);
                auto at = std::find(fanins.begin(), fanins.end(), l);
                if (at == fanins.end())
                    fanins.push_back(l);
                // The position is searched again because the leaf may just have been appended.
                // Only the first character names the leaf; a one-character word is positive, and a
                // longer one such as "b'" counts as complemented.
                lits.emplace_back(
                    (int)(std::find(fanins.begin(), fanins.end(), l) - fanins.begin()),
                    w.size() == 1);
            }
            if (!zero)
                terms.push_back(lits);
        }
        // Rows wait until all terms are read, because their width is the final number of fanins:
        // in "a + b" the row for a must already have a place for b.
        strings rows;
        for (auto &lits : terms) {
            std::string row(fanins.size(), '-');
            for (auto [i, positive] : lits)
                row[i] = positive ? '1' : '0';
            rows.push_back(row);
        }
        node_t *node = keep(tt::node_of(fanins, rows));
        // A divisor that is to become a fanin needs a name, since expected cubes such as "a g"
        // spell literals by fanin name.
        if (name != nullptr)
            node->name = util_strsav(name);
        return node;
    }
    tt::table of(node_t *node) {
        // A fresh evaluator for each call, so nothing is carried over when a node is changed in
        // place between two calls. All tables are over the same eight leaves, so nodes with
        // different fanins compare directly.
        tt::evaluator e(leaves);
        return e.of(node);
    }
    // Cube k of a node alone, over the node's fanins.
    node_t *cube_of(node_t *node, int k) {
        // The result keeps all of the node's fanins in their order, even those the cube does not
        // use, so a position means the same in both. It gets its own fanin array, or null when
        // there are no fanins.
        node_t *c = keep(node_alloc());
        c->nin = node->nin;
        c->fanin = node->nin > 0 ? node_array_dup(node->fanin, node->nin) : nullptr;
        c->F = sf_new(1, 2 * node->nin);
        sf_add_set(c->F, sf_set(node->F, k));
        return c;
    }
    // A random function over up to max leaves.
    node_t *random(int max, int cubes, double density = 0.5) {
        // The number of leaves is 1 to max, never 0; a constant can still come out when cubes is
        // 0.
        int k = 1 + (int)(rng() % max);
        return keep(tt::random_node(rng, leaves, k, cubes, density));
    }
};

// Sorting lets the expected cubes be written in any order in the tests.
strings texts(std::initializer_list<const char *> cubes) {
    strings out(cubes.begin(), cubes.end());
    std::sort(out.begin(), out.end());
    return out;
}

using Division = Nodes;

// The quotient holds the cubes left in common after each divisor cube is taken out of f's cubes.
// For a b + a c + d by b + c, both b and c leave {a}, so q is a and r is d. For a b c + c by a +
// c, a leaves {b c} but c leaves {a b, 1}; nothing is common, so q is 0 and r is all of f.
TEST_F(Division, DocumentedCases) {
    struct row {
        const char *f, *g;
        strings q, r;
    } rows[] = {
        {"a b + a c + d", "b + c", texts({"a"}), texts({"d"})},
        {"a b + a c", "b + c + e", {}, texts({"a b", "a c"})},
        {"a b e + a c e + d", "b e + c e", texts({"a"}), texts({"d"})},
        {"a b c + c", "a + c", {}, texts({"c"})},
        {"a b + b c", "a + c", texts({"b"}), {}},
        {"a b c + a b d + e", "a b", texts({"c", "d"}), texts({"e"})},
        {"a", "b + c", {}, texts({"a"})},
        {"a b + c", "1", texts({"a b", "c"}), {}},
        {"a b + c", "0", {}, texts({"a b", "c"})},
        // Literal divisors.
        {"a b d + c d", "d", texts({"a b", "c"}), {}},
        {"a b d + c d", "d'", {}, texts({"a b d", "c d"})},
        {"a d' + c", "d'", texts({"a"}), texts({"c"})},
        {"a + c", "e", {}, texts({"a", "c"})},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(std::string(r.f) + " / " + r.g);
        node_t *f = sop(r.f), *g = sop(r.g);
        node_t *rem = nullptr;
        // The remainder comes back through the pointer as a new node, which the test must keep
        // just like the quotient.
        node_t *q = keep(node_div(f, g, &rem));
        keep(rem);
        EXPECT_EQ(rn::cubes(q), r.q);
        EXPECT_EQ(rn::cubes(rem), r.r);
        // The quotient is a free-standing node: no type assigned, no name, and no fanin listed
        // twice.
        EXPECT_EQ(q->type, UNASSIGNED);
        EXPECT_EQ(q->name, nullptr);
        EXPECT_FALSE(node_has_dup_fanins(q));
        // A null remainder pointer is allowed and must not change the quotient.
        node_t *alone = keep(node_div(f, g, nullptr));
        EXPECT_EQ(rn::cubes(alone), r.q);
    }
}

// A one-fanin divisor whose cube does not use its fanin is the constant 1.
TEST_F(Division, OneFaninDivisorWithoutItsLiteralIsOne) {
    // The divisor lists d as a fanin, but its one row is "-", so it does not depend on d. Taking
    // it for the literal d would give quotient 0; the right answer is all of f with remainder 0.
    node_t *f = sop("a b + c");
    node_t *g = keep(tt::node_of({leaf('d')}, {"-"}));
    node_t *r;
    node_t *q = keep(node_div(f, g, &r));
    keep(r);
    EXPECT_EQ(rn::cubes(q), texts({"a b", "c"}));
    EXPECT_EQ(node_function(r), NODE_0);
}

TEST_F(Division, RandomQuotientsAreAlgebraic) {
    // Counts quotients other than 0. A division that always answered q = 0 and r = f would pass
    // the checks in the loop, so the count is tested at the end.
    int nontrivial = 0;
    for (int trial = 0; trial < 400; trial++) {
        SCOPED_TRACE("trial " + std::to_string(trial));
        // f = q0·g + r0 over leaves, so that the quotient is often not 0.
        node_t *g = random(4, 1 + (int)(rng() % 3));
        node_minimum_base(g);
        node_t *q0 = random(5, 1 + (int)(rng() % 3));
        // The remainder part has 0 to 2 cubes, so it is sometimes the constant 0.
        node_t *r0 = random(6, (int)(rng() % 3));
        node_t *prod = keep(node_and(q0, g));
        // Trials 0, 3, 6 and so on use an f that is not built from g, to cover divisors that may
        // not fit. The others contain the product q0·g.
        node_t *f = keep(trial % 3 == 0 ? node_or(random(6, 4), r0) : node_or(prod, r0));
        // As a network holds it: a constant operand above gives a raw copy.
        node_minimum_base(f);
        node_t *r;
        node_t *q = keep(node_div(f, g, &r));
        keep(r);
        tt::table tf = of(f), tq = of(q), tg = of(g), tr = of(r);
        // Checks the identity as Boolean functions only. It would also hold for a Boolean quotient
        // that shares literals with g, so the cube checks below are stricter.
        EXPECT_TRUE(((tq & tg) | tr) == tf);
        if (node_function(q) != NODE_0)
            nontrivial++;
        // Cube by cube: f is exactly the products plus r.
        std::multiset<std::string> products;
        // A multiset keeps repeats: if two pairs gave the same product, it would be counted twice
        // and no longer match f's cubes.
        for (int i = 0; i < q->F->count; i++)
            for (int j = 0; j < g->F->count; j++) {
                node_t *qi = cube_of(q, i), *gj = cube_of(g, j);
                // Both bits of a fanin's pair set, the value 3, means that the cube has no literal
                // of it. Two cubes clash when the same leaf has a literal in both, whatever the
                // phases.
                for (int a = 0; a < qi->nin; a++)
                    for (int b = 0; b < gj->nin; b++)
                        if (qi->fanin[a] == gj->fanin[b] && tt::literal(qi->F, 0, a) != 3 &&
                            tt::literal(gj->F, 0, b) != 3)
                            ADD_FAILURE() << "a quotient cube shares " << qi->fanin[a]->name
                                          << " with the divisor";
                // With disjoint literals the product of two cubes is again one cube, so each pair
                // adds one entry.
                for (const std::string &c : rn::cubes(keep(node_and(qi, gj))))
                    products.insert(c);
            }
        std::multiset<std::string> expected;
        for (const std::string &c : rn::cubes(f))
            expected.insert(c);
        for (const std::string &c : rn::cubes(r))
            products.insert(c);
        // Used for the failure message only: the cubes a b and c print as "[a b][c]".
        auto join = [](const auto &v) {
            std::string t;
            for (const std::string &c : v)
                t += "[" + c + "]";
            return t;
        };
        EXPECT_TRUE(products == expected)
            << "f " << join(rn::cubes(f)) << " g " << join(rn::cubes(g)) << " q "
            << join(rn::cubes(q)) << " r " << join(rn::cubes(r));
    }
    EXPECT_GT(nontrivial, 100);
}

TEST_F(Division, RecordSortIsStable) {
    // Keys 2, 1, 2, 1, 0 over one-word cubes: equal keys keep their order.
    set_family_t *K = sf_new(5, 2);
    // Chosen with two tied pairs, entries 0 and 2 and entries 1 and 3, so that an unstable sort
    // can show up.
    int values[] = {2, 1, 2, 1, 0};
    cube_record_t recs[5];
    for (int i = 0; i < 5; i++) {
        set_t s = set_new(2);
        // Writes the bits straight into the set's first data word, which follows the header word
        // at index 0. The values 0 to 2 fit in a set of two elements.
        s[1] = (util_word_t)values[i];
        sf_add_set(K, s);
        set_free(s);
    }
    // The pointers into K are taken only after every set is added. Since the key does not tell
    // tied records apart, is_divisor carries the original position through the sort.
    for (int i = 0; i < 5; i++)
        recs[i] = {sf_set(K, i), sf_set(K, i), i, i < 4 ? &recs[i + 1] : nullptr};
    // The comparison takes the addresses of the keys, as a qsort function would.
    cube_record_t *sorted =
        cube_record_sort(recs, [](const cube_record_t *a, const cube_record_t *b) {
            return cube_cmp_lex(&a->key, &b->key);
        });
    std::vector<int> order;
    for (cube_record_t *p = sorted; p != nullptr; p = p->next)
        order.push_back(p->is_divisor);
    // The larger key comes first: both 2s (0, 2), both 1s (1, 3), then the 0 (4).
    EXPECT_EQ(order, (std::vector<int>{0, 2, 1, 3, 4}));
    sf_free(K);
}

TEST_F(Division, WithoutAFunctionIsFatal) {
    // g is allocated but never given a function; it is tried once as divisor and once as dividend.
    node_t *f = sop("a b"), *g = keep(node_alloc());
    EXPECT_FATAL(node_div(f, g, nullptr), "divide", "node_div: node does not have a function");
    EXPECT_FATAL(node_div(g, f, nullptr), "divide", "node_div: node does not have a function");
}

using Substitution = Nodes;

TEST_F(Substitution, DocumentedCases) {
    node_t *f = sop("a b + a c + d", "f");
    node_t *g = sop("b + c", "g");
    // Works on f in place and returns 1 when f changed. The name of f has to survive the change.
    EXPECT_EQ(node_substitute(f, g, 0), 1);
    EXPECT_EQ(rn::cubes(f), texts({"a g", "d"}));
    EXPECT_STREQ(f->name, "f");

    node_t *f2 = sop("a b + a c + d", "f2");
    node_t *g2 = sop("b + e", "g2");
    // No cube of f2 has e, so the quotient by b + e is 0 and f2 must stay as it was.
    EXPECT_EQ(node_substitute(f2, g2, 0), 0);
    EXPECT_EQ(rn::cubes(f2), texts({"a b", "a c", "d"}));
    // A node into itself, a primary input as divisor and a primary input as target are all refused
    // with 0 rather than a fatal error.
    EXPECT_EQ(node_substitute(f2, f2, 1), 0);
    EXPECT_EQ(node_substitute(f2, leaf('a'), 1), 0);
    EXPECT_EQ(node_substitute(leaf('a'), f2, 1), 0);
}

TEST_F(Substitution, TheComplementToo) {
    node_t *g = sop("a + b", "g");
    node_t *f = sop("a' b' c + d", "f");
    // f holds a' b', the complement of a + b, and nothing divisible by g itself. So the call does
    // nothing until its last argument asks for the complement too.
    EXPECT_EQ(node_substitute(f, g, 0), 0);
    EXPECT_EQ(node_substitute(f, g, 1), 1);
    EXPECT_EQ(rn::cubes(f), texts({"c g'", "d"}));
    node_t *out;
    node_t *h = sop("a b + a c", "h");
    // Unlike node_substitute, this leaves h alone and puts the result in out: the second call
    // still finds a b + a c in h. The result must be kept even when the return value is 0.
    EXPECT_EQ(substitute_once(h, sop("b + c", "k"), &out, 1), 1);
    EXPECT_EQ(rn::cubes(keep(out)), texts({"a k"}));
    EXPECT_EQ(substitute_once(h, sop("e", "e1"), &out, 1), 0);
    EXPECT_EQ(rn::cubes(keep(out)), texts({"a b", "a c"}));
}

TEST_F(Substitution, RandomSubstitutionsKeepTheFunction) {
    int changed = 0;
    for (int trial = 0; trial < 300; trial++) {
        SCOPED_TRACE("trial " + std::to_string(trial));
        node_t *g = random(3, 1 + (int)(rng() % 3));
        node_minimum_base(g);
        // A divisor reduced to a constant has no fanins left and is skipped.
        if (g->nin == 0)
            continue;
        g->name = util_strsav("g");
        node_t *q0 = random(5, 1 + (int)(rng() % 2));
        node_t *f = keep(node_or(keep(node_and(q0, g)), random(6, 2)));
        // Even trials add a term with g's complement. As the flag below follows trial % 4, all
        // four mixes occur: 0 has the term and the flag, 1 only the flag, 2 only the term, 3
        // neither.
        if (trial % 2 == 0) {
            node_t *ng = keep(node_not(g));
            f = keep(node_or(f, keep(node_and(random(3, 1), ng))));
        }
        tt::table before = of(f);
        int fanins_before = f->nin;
        int done = node_substitute(f, g, trial % 4 < 2);
        // The table is over the leaves, so it must be the same whether f uses them directly or
        // through g.
        EXPECT_TRUE(of(f) == before);
        // The return value and the fanin list must agree: g is a fanin of f exactly when a change
        // was reported.
        EXPECT_EQ(done != 0, node_get_fanin_index(f, g) >= 0);
        if (!done) {
            EXPECT_EQ(f->nin, fanins_before);
        }
        changed += done;
    }
    // Without this the loop could pass with no substitution ever made.
    EXPECT_GT(changed, 60);
}

TEST_F(Substitution, WithoutAFunctionIsFatal) {
    node_t *f = sop("a b"), *g = keep(node_alloc());
    EXPECT_FATAL(node_substitute(f, g, 0), "substitute",
                 "node_substitute: node does not have a function");
}

using Cofactor = Nodes;

TEST_F(Cofactor, DocumentedCases) {
    node_t *f = sop("d a + d' b + c");
    // The constant 1 is a cube without literals, so the cofactor is a copy of f, but without a
    // name.
    node_t *copy = keep(node_cofactor(f, keep(node_constant(1))));
    EXPECT_EQ(rn::cubes(copy), rn::cubes(f));
    EXPECT_EQ(copy->name, nullptr);
    // With d = 0 the cube d a vanishes and d' b loses its literal, leaving b + c. With a = d = 1
    // the first cube becomes 1 and absorbs c.
    EXPECT_EQ(rn::cubes(keep(node_cofactor(f, sop("d'")))), texts({"b", "c"}));
    EXPECT_EQ(rn::cubes(keep(node_cofactor(f, sop("d")))), texts({"a", "c"}));
    EXPECT_EQ(rn::cubes(keep(node_cofactor(f, sop("a d")))), texts({"1"}));
    EXPECT_EQ(rn::cubes(keep(node_cofactor_literal(f, leaf('e'), 1))), rn::cubes(f));

    node_t *g = sop("a b + a' c + d");
    node_t *p, *n, *r;
    // Splits g by the literal of a in each cube: p gets the cubes with a, n those with a', both
    // without that literal, and r those that have neither. For a leaf not in g, all cubes go to r.
    node_algebraic_cofactor(g, leaf('a'), &p, &n, &r);
    EXPECT_EQ(rn::cubes(keep(p)), texts({"b"}));
    EXPECT_EQ(rn::cubes(keep(n)), texts({"c"}));
    EXPECT_EQ(rn::cubes(keep(r)), texts({"d"}));
    node_algebraic_cofactor(g, leaf('e'), &p, &n, &r);
    EXPECT_EQ(node_function(keep(p)), NODE_0);
    EXPECT_EQ(node_function(keep(n)), NODE_0);
    EXPECT_EQ(rn::cubes(keep(r)), rn::cubes(g));
}

TEST_F(Cofactor, RandomCofactorsRestrictTheFunction) {
    for (int trial = 0; trial < 300; trial++) {
        SCOPED_TRACE("trial " + std::to_string(trial));
        node_t *f = random(6, (int)(rng() % 5));
        // A cube of one to three literals over the leaves.
        node_t *c = keep(tt::random_node(rng, leaves, 1 + (int)(rng() % 3), 1, 1.0));
        tt::table tf = of(f), tc = of(c);
        node_t *h = keep(node_cofactor(f, c));
        // The cofactor has to agree with f only where the cube holds, so both sides are masked
        // with tc.
        EXPECT_TRUE((of(h) & tc) == (tf & tc));
        for (int i = 0; i < c->nin; i++)
            EXPECT_EQ(node_get_fanin_index(h, c->fanin[i]), -1);

        // f may have as few as one leaf, so x is sometimes absent from it; that case must work
        // too.
        node_t *x = leaves[rng() % 6];
        tt::table tx = of(x);
        for (int phase = 0; phase <= 1; phase++) {
            node_t *l = keep(node_cofactor_literal(f, x, phase));
            // Phase 1 is compared on the half where x is 1, phase 0 on the half where it is 0.
            tt::table side = phase ? tx : ~tx;
            EXPECT_TRUE((of(l) & side) == (tf & side));
            EXPECT_EQ(node_get_fanin_index(l, x), -1);
        }
        node_t *p, *n, *r;
        node_algebraic_cofactor(f, x, &p, &n, &r);
        keep(p), keep(n), keep(r);
        // The three parts must rebuild f as x·p + x'·n + r.
        EXPECT_TRUE(((tx & of(p)) | (~tx & of(n)) | of(r)) == tf);
        for (node_t *part : {p, n, r})
            EXPECT_EQ(node_get_fanin_index(part, x), -1);
    }
}

TEST_F(Cofactor, Fatal) {
    node_t *f = sop("a b + c");
    // A cofactor needs exactly one cube, so both no cube and two cubes are fatal.
    EXPECT_FATAL(node_cofactor(f, keep(node_constant(0))), "cofct",
                 "node_cofactor: not defined for the 0 function");
    EXPECT_FATAL(node_cofactor(f, sop("a + b")), "cofct",
                 "node_cofactor: defined for a single cube only");
    // A cube with no value at all for its first fanin.
    node_t *bad = keep(tt::node_of({leaf('a'), leaf('b')}, {"?1"}));
    EXPECT_FATAL(node_cofactor_literal(bad, leaf('a'), 1), "cofct", "node_cofactor: bad cube");
    // The outputs stay unset and are not kept, as the call is expected to stop at the bad cube.
    node_t *p, *n, *r;
    EXPECT_FATAL(node_algebraic_cofactor(bad, leaf('a'), &p, &n, &r), "cofct",
                 "node_algebraic_cofactor: bad cube");
}

} // namespace
