// Node printing: the documented texts, the special forms, the cube order,
// and the same text whatever order the fanins were added in.
#include "net_builder.h"
#include "random_net.h"

#include "network/node_algebra.h"
#include "network/node_print.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <functional>

namespace {

// The text is copied only after fclose, which flushes the stream and settles buffer and size. The
// buffer comes from malloc and is freed here.
std::string printed(const std::function<void(FILE *)> &print) {
    char *buffer = nullptr;
    size_t size = 0;
    FILE *fp = open_memstream(&buffer, &size);
    print(fp);
    std::fclose(fp);
    std::string text(buffer, size);
    std::free(buffer);
    return text;
}

// Gates and outputs added to net are freed with it in TearDown; a loose node, from node_alloc or
// node_create, must be freed by the test that makes it.
struct Print : testing::Test {
    network_t *net = network_alloc();
    node_t *a = nb::input(net, "a");
    node_t *b = nb::input(net, "b");
    node_t *c = nb::input(net, "c");
    void TearDown() override { network_free(net); }
    std::string rhs(node_t *node) {
        return printed([&](FILE *fp) { node_print_rhs(fp, node); });
    }
    std::string eqn(node_t *node) {
        return printed([&](FILE *fp) { node_print_eqn(fp, node); });
    }
    std::string negative(node_t *node) {
        return printed([&](FILE *fp) { node_print_negative_eqn(fp, node); });
    }
};

TEST_F(Print, DocumentedTexts) {
    node_t *one = nb::gate(net, "one", {}, {""});
    node_t *zero = nb::gate(net, "zero", {}, {});
    node_t *inv = nb::gate(net, "inv", {a}, {"0"});
    node_t *buf = nb::gate(net, "buf", {a}, {"1"});
    node_t *ab = nb::gate(net, "ab", {a, b}, {"11"});
    // b + a'·c + a, added as (b, c, a).
    node_t *f = nb::gate(net, "f", {b, c, a}, {"1--", "-10", "--1"});
    node_t *o = nb::output(net, a, "o");
    node_t *p = nb::output(net, f, "p");
    EXPECT_EQ(rhs(one), "-1-");
    EXPECT_EQ(eqn(one), "     one = -1-\n");
    EXPECT_EQ(rhs(zero), "-0-");
    EXPECT_EQ(negative(one), "     one = -1-\n");
    EXPECT_EQ(negative(zero), "     zero = -0-\n");
    EXPECT_EQ(rhs(inv), "a'");
    EXPECT_EQ(negative(inv), "     inv = a'\n");
    EXPECT_EQ(rhs(buf), "a");
    EXPECT_EQ(negative(buf), "     buf = a\n");
    EXPECT_EQ(negative(ab), "     ab = (a' + b')'\n");
    EXPECT_EQ(rhs(f), "a + a' c + b");
    EXPECT_EQ(eqn(f), "     {p} = a + a' c + b\n"); // f's printable name is its output's
    EXPECT_EQ(eqn(o), "     {o} = a\n");
    EXPECT_EQ(negative(o), "     {o} = a\n");
    EXPECT_EQ(rhs(o), "a");
    // p's driver f is internal, and f's own equation already carries the name {p}, so p prints
    // nothing. o reads the input a, which has no equation of its own, so o prints one.
    EXPECT_EQ(eqn(p), "");
    EXPECT_EQ(rhs(p), "");
    EXPECT_EQ(eqn(a), "");
    EXPECT_EQ(negative(a), "");
    // A last argument of 0 prints the complement: the inverter a' comes out as a, constant 1 as
    // -0-, and a b as (a b)'.
    EXPECT_EQ(printed([&](FILE *fp) { node_print(fp, inv, 0); }), "a");
    EXPECT_EQ(printed([&](FILE *fp) { node_print(fp, one, 0); }), "-0-");
    EXPECT_EQ(printed([&](FILE *fp) { node_print(fp, zero, 0); }), "-1-");
    EXPECT_EQ(printed([&](FILE *fp) { node_print(fp, buf, 0); }), "a'");
    EXPECT_EQ(printed([&](FILE *fp) { node_print(fp, ab, 0); }), "(a b)'");
}

TEST_F(Print, CubeOrderAtTheFirstDifference) {
    // Positive, then complemented, then absent, fanin by fanin.
    node_t *f = nb::gate(net, "f", {c, b, a}, {"0-1", "--0", "1-1", "-0-", "11-"});
    // The rows are over (c, b, a): 0-1 is a c', --0 is a', 1-1 is a c, -0- is b' and 11- is b c.
    // The cubes a c and a c' part at c, positive first; a' comes before b c because at fanin a
    // complemented goes before absent.
    EXPECT_EQ(rhs(f), "a c + a c' + a' + b c + b'");
}

TEST_F(Print, SameTextWhateverTheFaninOrder) {
    std::mt19937 rng(3);
    std::vector<node_t *> inputs = {a, b, c};
    for (char name = 'd'; name <= 'h'; name++)
        inputs.push_back(nb::input(net, std::string(1, name).c_str()));
    for (int trial = 0; trial < 100; trial++) {
        int n_vars = 1 + (int)(rng() % 6);
        int n_cubes = 1 + (int)(rng() % 4);
        node_t *f = tt::random_node(rng, inputs, n_vars, n_cubes, 0.6);
        // Tells node_minimum_base that there are no repeated fanins to merge, which holds as long
        // as the inputs drawn are distinct.
        f->is_dup_free = 1;
        node_minimum_base(f);
        // The same cover over a shuffled fanin array, cubes reversed.
        std::vector<int> perm(f->nin);
        for (int i = 0; i < f->nin; i++)
            perm[i] = i;
        std::shuffle(perm.begin(), perm.end(), rng);
        // A cover reduced to a constant has no fanins; the array still gets one entry then.
        node_t **fanin = ALLOC(node_t *, f->nin > 0 ? f->nin : 1);
        for (int i = 0; i < f->nin; i++)
            fanin[perm[i]] = f->fanin[i];
        // perm[i] is the new place of old fanin i, in the array and in the cover columns alike. If
        // the two disagreed, g would be another function.
        set_family_t *moved = do_sf_permute(f->F, perm.data(), f->nin, 0);
        set_family_t *reversed = sf_new(moved->count, moved->sf_size);
        for (int k = moved->count - 1; k >= 0; k--)
            sf_add_set(reversed, sf_set(moved, k));
        sf_free(moved);
        // g takes over reversed and fanin, so neither is freed on its own.
        node_t *g = node_create(reversed, fanin, f->nin);
        std::string text = rhs(f);
        EXPECT_EQ(rhs(g), text);
        EXPECT_EQ(rn::cubes(f), rn::cubes(g));
        // A constant prints as -0- or -1-, so a node left without fanins must give text too.
        EXPECT_NE(text, "");
        node_free(f);
        node_free(g);
    }
}

TEST_F(Print, Fatal) {
    node_t *undefined = node_alloc();
    undefined->type = INTERNAL;
    EXPECT_FATAL(rhs(undefined), "node", "node_sort_for_printing: node does not have a function");
    node_free(undefined);
    // The ? leaves fanin b with none of the values 0, 1 and free, so there is no literal to print
    // for it.
    node_t *bad = nb::gate(net, "bad", {a, b}, {"1?", "01"});
    EXPECT_FATAL(printed([&](FILE *fp) { node_print(fp, bad, 1); }), "print",
                 "node_print: corrupt function");
}

} // namespace
