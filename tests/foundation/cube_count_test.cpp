// cube_list_count_parts against a plain per-bit count, on layouts of one to
// several 64-bit word pairs (odd and even data word counts) and on lists long
// enough to pass every flush point of the lane counters.
#include "foundation/cube.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

namespace {

struct CountCase {
    int binary;
    std::vector<int> mv;
    int cubes;
    bool unmarked = false; // the four-part variables not marked multiple-valued, as pairs are
};

// The selection rules, restated over plain counts.
struct Expected {
    std::vector<int> zeros, sums, active;
    int split = -1, n_active = 0, unate = 0;
};

Expected reference(cube_list_t T) {
    const cube_layout_t &L = cube_layout;
    Expected e;
    e.zeros.assign(L.n_bits, 0);
    for (set_t *p = T + 2; *p != nullptr; p++)
        for (int b = 0; b < L.n_bits; b++)
            if (!set_member(*p, b) && !set_member(T[0], b))
                e.zeros[b]++;
    int best_active = 0, best_sum = 0, best_balance = 32000;
    for (int v = 0; v < L.n_vars; v++) {
        int sum = 0, active = 0, largest = 0;
        for (int b = L.var_first_bit[v]; b <= L.var_last_bit[v]; b++) {
            sum += e.zeros[b];
            active += e.zeros[b] > 0;
            largest = std::max(largest, e.zeros[b]);
        }
        int balance = v >= L.n_binary_vars ? active : largest;
        e.sums.push_back(sum);
        e.active.push_back(active);
        e.n_active += active > 0;
        e.unate += active == 1;
        if (active == 0)
            continue;
        if (active > best_active ||
            (active == best_active &&
             (sum > best_sum || (sum == best_sum && balance < best_balance)))) {
            e.split = v;
            best_active = active;
            best_sum = sum;
            best_balance = balance;
        }
    }
    return e;
}

} // namespace

TEST(CubeCountParts, MatchesPlainCount) {
    const CountCase cases[] = {
        {3, {}, 7},          // one data word
        {8, {4}, 300},       // one word, past the byte-lane flush
        {16, {8}, 17},       // two words, one pair
        {20, {8}, 241},      // 48 bits: the last word of the pair half used
        {40, {5, 8}, 520},   // three words: one pair and a single word
        {70, {30, 10}, 256}, // six words, three pairs
        {5, {70}, 1000},     // a wide multiple-valued variable across words
        {6, {4, 4, 3}, 50, true},
    };
    std::mt19937 rng(11);
    for (const CountCase &c : cases) {
        std::vector<int> sizes(c.binary, 0);
        sizes.insert(sizes.end(), c.mv.begin(), c.mv.end());
        cube_layout.n_vars = (int)sizes.size();
        cube_layout.n_binary_vars = c.binary;
        cube_layout.var_size = sizes.data();
        cube_layout_init();
        for (int v = c.binary; v < cube_layout.n_vars && c.unmarked; v++)
            if (sizes[v] == 4)
                cube_layout.var_is_mv[v] = 0;
        const int n = cube_layout.n_bits;
        set_family_t *F = sf_new(c.cubes, n);
        set_t t = set_new(n);
        for (int k = 0; k < c.cubes; k++) {
            set_copy(t, cube_layout.full_cube);
            // Some parts 0 in every cube (counts up to the list's size, past
            // every lane's limit), the others now and then.
            for (int b = 0; b < n; b++)
                if (b % 7 == 3 || rng() % 4 == 0)
                    set_remove(t, b);
            F = sf_add_set(F, t);
        }
        for (int round = 0; round < 3; round++) {
            cube_list_t T = cube_list_from_cover(F);
            // Round 0: no cofactor; then cofactors that restore some parts.
            for (int b = 0; b < n && round > 0; b++)
                if (rng() % (round == 1 ? 3 : 1) == 0)
                    set_insert(T[0], b);
            Expected e = reference(T);
            cube_list_count_parts(T);
            SCOPED_TRACE(testing::Message()
                         << "bits " << n << " cubes " << c.cubes << " round " << round);
            for (int b = 0; b < n; b++)
                ASSERT_EQ(cdata.bit_zeros[b], e.zeros[b]) << "part " << b;
            for (int v = 0; v < cube_layout.n_vars; v++) {
                ASSERT_EQ(cdata.var_sums[v], e.sums[v]) << "variable " << v;
                ASSERT_EQ(cdata.var_active_parts[v], e.active[v]) << "variable " << v;
                ASSERT_EQ(cdata.var_unate[v], e.active[v] == 1 ? 1 : 0) << "variable " << v;
            }
            EXPECT_EQ(cdata.split_var, e.split);
            EXPECT_EQ(cdata.n_active_vars, e.n_active);
            EXPECT_EQ(cdata.vars_unate, e.unate);
            cube_list_free(T);
        }
        set_free(t);
        sf_free(F);
        cube_teardown();
    }
}
