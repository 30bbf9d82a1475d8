// The set ordering: with the exact depth covering every set its cost is the
// optimum over all permutations; at depth 0 it is the greedy order; and the
// small cases the order must get right.
#include "verify/ordering.h"
#include "verify/verif.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <random>
#include <vector>

namespace {

// Builds the input of the ordering from lists of element numbers and owns it. The helpers turn the
// library's arrays into vectors, so the tests handle no array_t.
struct problem {
    order_info_t info;
    problem(int n_vars, const std::vector<std::vector<int>> &sets) {
        info.n_vars = n_vars;
        info.n_sets = (int)sets.size();
        // The array starts empty with room for n_sets entries; the loop then appends the sets, so
        // position i holds set i.
        info.sets = array_alloc(sizeof(var_set_t *), info.n_sets);
        for (const auto &s : sets) {
            var_set_t *v = var_set_new(n_vars);
            for (int e : s)
                var_set_set_elt(v, e);
            array_insert_last(var_set_t *, info.sets, v);
        }
    }
    // The sets are freed one by one before the array, which holds only pointers to them.
    ~problem() {
        for (int i = 0; i < info.n_sets; i++)
            var_set_free(array_fetch(var_set_t *, info.sets, i));
        array_free(info.sets);
    }
    // Returns set indices in the chosen order. The options start zeroed, so just the depth and the
    // verbosity vary between calls. The library's array is copied and freed here.
    std::vector<int> order(int depth, int verbosity = 0) {
        verif_options_t options{};
        options.ordering_depth = depth;
        options.verbosity = verbosity;
        array_t *a = order_var_sets(&info, &options);
        std::vector<int> out;
        for (int i = 0; i < array_n(a); i++)
            out.push_back(array_fetch(int, a, i));
        array_free(a);
        return out;
    }
    // Asks the library for the cost of any given order, not just one it chose itself, so it can be
    // held against cost_of.
    int cost(const std::vector<int> &order) {
        array_t *a = array_alloc(sizeof(int), 0);
        for (int i : order)
            array_insert_last(int, a, i);
        int c = compute_order_cost(&info, a);
        array_free(a);
        return c;
    }
};

// The cost and the greedy order, computed here from the sets themselves.
int cost_of(const std::vector<std::vector<bool>> &sets, const std::vector<int> &order) {
    // The union of the sets placed so far. With no sets there is no sets[0] to take the width
    // from, so it is left empty.
    std::vector<bool> used(sets.empty() ? 0 : sets[0].size(), false);
    int cost = 0;
    for (int i : order) {
        for (size_t v = 0; v < used.size(); v++)
            used[v] = used[v] || sets[i][v];
        // Each step adds the size of the union so far. For {0}, {0, 1}, {2} the order 0 1 2 costs
        // 1 + 2 + 3 = 6, and 1 0 2 costs 2 + 2 + 3 = 7.
        cost += (int)std::count(used.begin(), used.end(), true);
    }
    return cost;
}

std::vector<int> greedy(const std::vector<std::vector<bool>> &sets, int n_vars) {
    std::vector<bool> used(n_vars, false), placed(sets.size(), false);
    std::vector<int> order;
    for (size_t k = 0; k < sets.size(); k++) {
        // The start value is above any possible union size, so the first unplaced set is taken and
        // best is a valid index after the scan.
        int best = -1, best_size = 1 << 30;
        for (size_t i = 0; i < sets.size(); i++) {
            if (placed[i])
                continue;
            int size = 0;
            for (int v = 0; v < n_vars; v++)
                size += used[v] || sets[i][v];
            // The strict comparison keeps the lowest index on a tie. The test compares whole
            // orders with this one, so the tie rule matters.
            if (size < best_size) {
                best_size = size;
                best = (int)i;
            }
        }
        placed[best] = true;
        order.push_back(best);
        for (int v = 0; v < n_vars; v++)
            used[v] = used[v] || sets[best][v];
    }
    return order;
}

// Sorting must give exactly 0 to n - 1, which rules out a repeated, missing or foreign index and a
// wrong length.
bool is_permutation_of(const std::vector<int> &order, int n) {
    std::vector<int> sorted = order;
    std::sort(sorted.begin(), sorted.end());
    std::vector<int> id(n);
    std::iota(id.begin(), id.end(), 0);
    return sorted == id;
}

TEST(OrderVarSets, ExactDepthFindsTheOptimumAndDepthZeroIsGreedy) {
    // The fixed seed makes each run see the same problems, so a reported round can be repeated.
    std::mt19937 rng(17);
    for (int round = 0; round < 120; round++) {
        // At most 7 sets, so the search over all permutations below stays within 5040 orders.
        int n = 1 + (int)(rng() % 7);
        int n_vars = 1 + (int)(rng() % 9);
        std::vector<std::vector<int>> lists(n);
        std::vector<std::vector<bool>> sets(n, std::vector<bool>(n_vars, false));
        for (int i = 0; i < n; i++)
            for (int v = 0; v < n_vars; v++)
                if (rng() % 3 == 0) {
                    // Both forms are filled together: lists feeds the library, sets feeds the
                    // reference functions. A set may come out empty.
                    lists[i].push_back(v);
                    sets[i][v] = true;
                }
        problem p(n_vars, lists);
        std::vector<int> perm(n);
        // next_permutation reaches all orders only when it starts from the sorted one.
        std::iota(perm.begin(), perm.end(), 0);
        int best = 1 << 30;
        do
            best = std::min(best, cost_of(sets, perm));
        while (std::next_permutation(perm.begin(), perm.end()));

        // The depth runs from n to n + 2, so a depth beyond the number of sets must also be
        // accepted.
        std::vector<int> exact = p.order(n + (int)(rng() % 3));
        ASSERT_TRUE(is_permutation_of(exact, n));
        // Several orders can share the optimum, so costs are compared and not orders. Using both
        // cost functions also checks compute_order_cost.
        EXPECT_EQ(p.cost(exact), best) << "round " << round;
        EXPECT_EQ(cost_of(sets, exact), best) << "round " << round;

        std::vector<int> g = greedy(sets, n_vars);
        EXPECT_EQ(p.order(0), g) << "round " << round;
        // A negative depth must behave like 0.
        EXPECT_EQ(p.order(-1), g) << "round " << round;
        // A depth between explores part of the tree: never worse than greedy.
        std::vector<int> partial = p.order(2);
        ASSERT_TRUE(is_permutation_of(partial, n));
        EXPECT_LE(p.cost(partial), cost_of(sets, g)) << "round " << round;
    }
}

TEST(OrderVarSets, SmallCases) {
    // {a}, {a, b}, {c}: set 1 is dominated by set 0; starting with it would
    // cost 7.
    {
        problem p(3, {{0}, {0, 1}, {2}});
        std::vector<int> order = p.order(3);
        // Orders such as 0 1 2 and 2 0 1 both cost 6, so the test does not ask for a particular
        // one.
        EXPECT_NE(order[0], 1);
        EXPECT_EQ(p.cost(order), 6);
        EXPECT_EQ(p.cost({1, 0, 2}), 7);
    }
    // Two equal sets follow one another, the lower index first.
    {
        problem p(3, {{0, 1, 2}, {1}, {1}});
        std::vector<int> order = p.order(3);
        EXPECT_EQ(order, (std::vector<int>{1, 2, 0}));
        EXPECT_EQ(p.cost(order), 1 + 1 + 3);
    }
    // No sets.
    {
        // Even without sets order_var_sets must return an array, since order() reads its length
        // and frees it.
        problem p(4, {});
        EXPECT_TRUE(p.order(2).empty());
        EXPECT_TRUE(p.order(-1).empty());
        EXPECT_EQ(p.cost({}), 0);
    }
}

TEST(OrderVarSets, VerbosePrintsOnStandardOutput) {
    problem p(3, {{0}, {0, 1}, {2}});
    testing::internal::CaptureStdout();
    p.order(3, 4);
    std::string text = testing::internal::GetCapturedStdout();
    // The sets come first, a row for each with a 1 where the element is present. Three rows of 6
    // characters make the 18.
    EXPECT_EQ(text.substr(0, 18), "1 0 0\n1 1 0\n0 0 1\n");
    // The cost line is only searched for, so other output at this verbosity is left open; at
    // verbosity 2 it must be the whole output.
    EXPECT_NE(text.find("ordering cost is: 6\n"), std::string::npos) << text;
    testing::internal::CaptureStdout();
    p.order(3, 2);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "ordering cost is: 6\n");
}

} // namespace
