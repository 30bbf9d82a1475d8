// The cube layout of node computations: the kept 100-variable layout
// narrowed in place must equal, field by field, a layout built from scratch,
// and a layout that someone else rebuilt in between must not be narrowed.
#include "truth_eval.h"

#include "foundation/cube.h"
#include "network/node_algebra.h"
#include "twolevel/pla.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

namespace {

using words = std::vector<std::uint32_t>;

// A set as its header and the data words the header counts.
words set_words_of(const util_word_t *s) {
    return words(s, s + 1 + set_word_count(s));
}

// Every field of the layout, arrays cut to the variables in use.
struct snapshot {
    int n_bits, n_vars, n_binary_vars, n_mv_vars, output_var, binary_last_word;
    util_word_t binary_last_word_mask;
    std::vector<int> first_bit, last_bit, first_word, last_word, is_mv;
    words binary_mask, mv_mask, full_cube, empty_cube;
    std::vector<words> var_mask, scratch;
    int n_active_vars, vars_unate, split_var;

    bool operator==(const snapshot &) const = default;
};

snapshot take() {
    const cube_layout_t &L = cube_layout;
    snapshot s{};
    s.n_bits = L.n_bits;
    s.n_vars = L.n_vars;
    s.n_binary_vars = L.n_binary_vars;
    s.n_mv_vars = L.n_mv_vars;
    s.output_var = L.output_var;
    s.binary_last_word = L.binary_last_word;
    s.binary_last_word_mask = L.binary_last_word_mask;
    int n = L.n_vars;
    s.first_bit.assign(L.var_first_bit, L.var_first_bit + n);
    s.last_bit.assign(L.var_last_bit, L.var_last_bit + n);
    s.first_word.assign(L.var_first_word, L.var_first_word + n);
    s.last_word.assign(L.var_last_word, L.var_last_word + n);
    s.is_mv.assign(L.var_is_mv, L.var_is_mv + n);
    s.binary_mask = set_words_of(L.binary_mask);
    s.mv_mask = set_words_of(L.mv_mask);
    s.full_cube = set_words_of(L.full_cube);
    s.empty_cube = set_words_of(L.empty_cube);
    for (int v = 0; v < n; v++)
        s.var_mask.push_back(set_words_of(L.var_mask[v]));
    for (int k = 0; k < CUBE_SCRATCH_COUNT; k++)
        s.scratch.push_back(set_words_of(L.scratch[k]));
    s.n_active_vars = cdata.n_active_vars;
    s.vars_unate = cdata.vars_unate;
    s.split_var = cdata.split_var;
    return s;
}

// A layout of n binary variables built by cube_layout_init, then released.
snapshot fresh(int n) {
    std::vector<int> sizes(n > 0 ? n : 1, 2);
    int *theirs = cube_layout.var_size;
    cube_layout.n_vars = cube_layout.n_binary_vars = n;
    cube_layout.var_size = sizes.data();
    cube_layout_init();
    snapshot s = take();
    cube_teardown();
    cube_layout.var_size = theirs;
    return s;
}

const std::vector<snapshot> &fresh_layouts() {
    static std::vector<snapshot> all = [] {
        std::vector<snapshot> v;
        for (int n = 0; n <= 150; n++)
            v.push_back(fresh(n));
        return v;
    }();
    return all;
}

struct CubeSetup : testing::Test {
    void SetUp() override {
        fresh_layouts();
        node_cube_teardown();
    }
    void TearDown() override { node_cube_teardown(); }
};

TEST_F(CubeSetup, NarrowedLayoutsMatchFreshOnes) {
    std::vector<int> order;
    for (int n = 0; n <= 100; n++)
        order.push_back(n);
    std::shuffle(order.begin(), order.end(), std::mt19937(3));
    order.insert(order.end(), {100, 0, 100, 1, 99, 32, 33, 16, 17, 15});
    node_cube_setup(order[0]);
    std::uint64_t serial = cube_layout_serial();
    for (int n : order) {
        node_cube_setup(n);
        EXPECT_TRUE(take() == fresh_layouts()[n]) << "n = " << n;
    }
    EXPECT_EQ(cube_layout_serial(), serial) << "a narrowing rebuilt the layout";
}

TEST_F(CubeSetup, FiveThreeHundredFiftyThree) {
    struct step {
        int n;
        bool rebuilds;
    } steps[] = {{5, true},    {3, false}, {3, false},  {150, true},
                 {150, false}, {3, true},  {100, false}};
    for (const step &s : steps) {
        std::uint64_t before = cube_layout_serial();
        node_cube_setup(s.n);
        EXPECT_EQ(cube_layout_serial() != before, s.rebuilds) << "n = " << s.n;
        EXPECT_TRUE(take() == fresh_layouts()[s.n]) << "n = " << s.n;
    }
}

// Two wide nodes ANDed, checked against the oracle.
void wide_and(int width) {
    std::vector<node_t *> leaves;
    for (int i = 0; i < 16; i++)
        leaves.push_back(node_alloc());
    // Fanins beyond the oracle's 16 leaves are kept out of the cubes (and
    // are constants, so the oracle can read them all the same).
    std::vector<node_t *> fanins(leaves.begin(), leaves.begin() + std::min(width, 16));
    std::vector<node_t *> extra;
    while ((int)fanins.size() < width) {
        extra.push_back(tt::node_of({}, {}));
        fanins.push_back(extra.back());
    }
    std::mt19937 rng(width);
    auto rows = [&] {
        std::vector<std::string> r = tt::random_rows(rng, width, 4, 0.3);
        for (std::string &row : r)
            for (int i = 16; i < width; i++)
                row[i] = '-';
        return r;
    };
    node_t *f = tt::node_of(fanins, rows()), *g = tt::node_of(fanins, rows());
    tt::evaluator e(leaves);
    node_t *h = node_and(f, g);
    EXPECT_TRUE(e.of(h) == (e.of(f) & e.of(g)));
    node_t *c = node_not(f);
    EXPECT_TRUE(e.of(c) == ~e.of(f));
    for (node_t *n : {f, g, h, c})
        node_free(n);
    for (node_t *n : leaves)
        node_free(n);
    for (node_t *n : extra)
        node_free(n);
}

TEST_F(CubeSetup, APlaReadBetweenTwoNodeOperations) {
    wide_and(20);
    node_cube_setup(5);
    // The reader builds its own layout (3 inputs, one output variable) in
    // place of the kept one.
    pla_layout_release();
    const char text[] = ".i 3\n.o 2\n1-0 10\n-11 01\n.e\n";
    FILE *stream = std::tmpfile();
    std::fputs(text, stream);
    std::rewind(stream);
    pla_t *pla = nullptr;
    ASSERT_EQ(pla_read(stream, 0, 0, FD_TYPE, &pla), 1);
    std::fclose(stream);
    EXPECT_EQ(cube_layout.n_vars, 4);
    node_cube_setup(40);
    EXPECT_TRUE(take() == fresh_layouts()[40]);
    wide_and(40);
    wide_and(60);
    pla_free(pla);
    pla_layout_release();
}

TEST_F(CubeSetup, ASavedAndRestoredLayoutIsBuiltAgain) {
    node_cube_setup(8);
    cube_save();
    // Someone else's layout: two binary variables and a four-valued one.
    int sizes[] = {2, 2, 4};
    cube_layout.n_vars = 3;
    cube_layout.n_binary_vars = 2;
    cube_layout.var_size = sizes;
    cube_layout_init();
    cube_layout.var_size = nullptr;
    node_cube_setup(30);
    EXPECT_TRUE(take() == fresh_layouts()[30]);
    wide_and(30);
    node_cube_teardown();
    cube_restore();
    node_cube_setup(12);
    EXPECT_TRUE(take() == fresh_layouts()[12]);
    wide_and(12);
}

} // namespace
