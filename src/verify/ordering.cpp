// The search keeps, per set of placed sets, the best next set and the cost of
// completing from there, so that a completion found below the exact depth
// (greedily) is reused wherever the same sets are placed.
#include "verify/ordering.h"

#include "foundation/st.h"
#include "foundation/util.h"
#include "verify/verif.h"

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

const char *const kSource = "ordering";
// Twice this value is 1073741822, which still fits a 32-bit int, so adding a step cost to an
// infinite completion does not overflow.
const int kInfinity = 0x1fffffff;

struct cache_value {
    int index; // the set to place next
    int cost;  // best cost of completing from the key
};

struct candidate {
    int index;
    // Stays 0 for a greedy or sole candidate, so such a candidate is not pruned.
    int lower_bound;
    int cost;
    int new_vars;
};

var_set_t *set_of(order_info_t *problem, int i) {
    return array_fetch(var_set_t *, problem->sets, i);
}

// The hash table expects 0 for equal keys, so the equality test is negated.
int key_compare(const char *a, const char *b) {
    return !var_set_equal((var_set_t *)a, (var_set_t *)b);
}

int key_hash(const char *key, int modulus) {
    // The remainder is taken in unsigned arithmetic, so the bucket lies between 0 and modulus - 1.
    return (int)(var_set_hash((var_set_t *)key) % (unsigned)modulus);
}

// placed has one bit per set, unlike the used and fresh sets, which have one bit per variable.
int count_placed(var_set_t *placed) {
    return var_set_n_elements(placed);
}

// What the search knows at one key: the union of the placed sets and the
// variables not yet used.
struct frontier {
    var_set_t *used;
    var_set_t *fresh;
    var_set_t *scratch;
    frontier(order_info_t *problem, var_set_t *placed) {
        used = var_set_new(problem->n_vars);
        // The union is rebuilt from the key, so the search need not pass it down.
        for (int i = 0; i < problem->n_sets; i++)
            if (var_set_get_elt(placed, i))
                var_set_or(used, used, set_of(problem, i));
        fresh = var_set_not(var_set_new(problem->n_vars), used);
        scratch = var_set_new(problem->n_vars);
    }
    ~frontier() {
        var_set_free(used);
        var_set_free(fresh);
        var_set_free(scratch);
    }
    // The destructor frees the three sets, so a copy would free them twice.
    frontier(const frontier &) = delete;
    frontier &operator=(const frontier &) = delete;
    // Set i AND fresh, into the scratch set.
    var_set_t *new_vars(order_info_t *problem, int i) {
        // The next call overwrites the result, so a caller that keeps it must copy it.
        return var_set_and(scratch, set_of(problem, i), fresh);
    }
};

// The unplaced set whose union with the used variables is smallest, the
// first in index order on ties.
candidate greedy_choice(order_info_t *problem, var_set_t *placed, var_set_t *used) {
    // The index stays -1 if every set is placed, so callers ask only while one is left. With a
    // used, {a,b} gives a union of 2 and {b,c} one of 3, so {a,b} wins with one new variable.
    candidate best{-1, 0, kInfinity, 0};
    int best_size = kInfinity;
    int used_size = var_set_n_elements(used);
    var_set_t *joined = var_set_new(problem->n_vars);
    for (int i = 0; i < problem->n_sets; i++) {
        if (var_set_get_elt(placed, i))
            continue;
        int size = var_set_n_elements(var_set_or(joined, used, set_of(problem, i)));
        if (size < best_size) {
            best_size = size;
            best.index = i;
            best.new_vars = size - used_size;
        }
    }
    var_set_free(joined);
    return best;
}

// The unplaced sets that no other unplaced set dominates: j dominates i when
// new(j) is a proper subset of new(i), or equal to it with j < i.
std::vector<candidate> dominators(order_info_t *problem, var_set_t *placed, frontier &here,
                                  int remaining) {
    int n = problem->n_sets;
    std::vector<var_set_t *> fresh_of(n, nullptr);
    // Placed sets keep a null entry, which the loops below use to skip them.
    for (int i = 0; i < n; i++)
        if (!var_set_get_elt(placed, i))
            fresh_of[i] = var_set_copy(here.new_vars(problem, i));
    var_set_t *meet = var_set_new(problem->n_vars);
    std::vector<candidate> out;
    for (int i = 0; i < n; i++) {
        if (fresh_of[i] == nullptr)
            continue;
        bool dominated = false;
        for (int j = 0; j < n && !dominated; j++) {
            if (j == i || fresh_of[j] == nullptr)
                continue;
            // new(j) within new(i)?
            if (!var_set_equal(var_set_and(meet, fresh_of[j], fresh_of[i]), fresh_of[j]))
                continue;
            // Equal sets must not remove each other, so the lowest index survives. For new
            // variables {a}, {a,b}, {a}, only the first set remains.
            dominated = !var_set_equal(fresh_of[j], fresh_of[i]) || j < i;
        }
        if (!dominated)
            out.push_back({i, 0, kInfinity, var_set_n_elements(fresh_of[i])});
    }
    if (out.size() > 1) {
        // Trying cheap candidates first tends to give a low best cost early, which prunes more.
        // The stable sort keeps index order on ties.
        std::stable_sort(out.begin(), out.end(), [](const candidate &a, const candidate &b) {
            return a.new_vars < b.new_vars;
        });
        // Each new variable of the candidate counts at every remaining
        // position; each variable only the others still need counts once.
        var_set_t *others = var_set_new(problem->n_vars);
        // With 3 positions remaining, 2 new variables and 1 more needed only by others, the bound
        // is 2 * 3 + 1 = 7. It cannot exceed the true cost, as that other variable is in the union
        // at the last position at least.
        for (candidate &c : out) {
            var_set_clear(others);
            for (int j = 0; j < n; j++)
                if (j != c.index && fresh_of[j] != nullptr)
                    var_set_or(others, others, fresh_of[j]);
            var_set_and(others, others, here.fresh);
            // meet is no longer needed for the dominance test and holds the complement here.
            var_set_and(others, others, var_set_not(meet, set_of(problem, c.index)));
            c.lower_bound = c.new_vars * remaining + var_set_n_elements(others);
        }
        var_set_free(others);
    }
    var_set_free(meet);
    for (var_set_t *s : fresh_of)
        if (s != nullptr)
            var_set_free(s);
    return out;
}

// Returns the cost of completing from key and takes ownership of key, which is either freed on an
// early return or kept by the cache. A new variable is charged at once for all remaining
// positions: placing {b} then {a,b} costs 1 * 2 + 1 * 1 = 3.
int order_search(order_info_t *problem, var_set_t *key, st_table *cache, int depth, int bound) {
    int remaining = problem->n_sets - count_placed(key);
    if (remaining == 0) {
        var_set_free(key);
        return 0;
    }
    // The step before this call already cost more than the best known completion. The result is
    // not cached, because nothing was learned about this key.
    if (bound < 0) {
        var_set_free(key);
        return kInfinity;
    }
    cache_value *cached;
    if (st_lookup(cache, key, &cached)) {
        var_set_free(key);
        return cached->cost;
    }
    frontier here(problem, key);
    std::vector<candidate> candidates;
    // Once depth reaches 0 it keeps falling, so the rest of the path is completed greedily with
    // one candidate per level.
    if (depth > 0)
        candidates = dominators(problem, key, here, remaining);
    else
        candidates.push_back(greedy_choice(problem, key, here.used));
    util_assert(!candidates.empty(), kSource);

    candidate best{-1, 0, kInfinity, 0};
    for (candidate &c : candidates) {
        // Candidates are sorted by new variables, not by bound, so a later one may still be worth
        // trying and the loop goes on.
        if (c.lower_bound >= best.cost)
            continue;
        int step = var_set_n_elements(here.new_vars(problem, c.index)) * remaining;
        // A copy is extended because key is still needed for the other candidates and as the cache
        // key. The call below takes over the copy.
        var_set_t *next = var_set_copy(key);
        var_set_set_elt(next, c.index);
        int sub = order_search(problem, next, cache, depth - 1, best.cost - step);
        c.cost = step + sub;
        if (c.cost < best.cost) {
            best.index = c.index;
            best.cost = c.cost;
        }
    }
    util_assert(best.index >= 0 && !var_set_get_elt(key, best.index), kSource);
    cache_value *value = ALLOC(cache_value, 1);
    value->index = best.index;
    value->cost = best.cost;
    // The cache now owns both key and value, and free_cache releases them.
    st_insert(cache, key, value);
    return best.cost;
}

array_t *order_extract(order_info_t *problem, st_table *cache) {
    array_t *order = array_alloc(sizeof(int), problem->n_sets);
    var_set_t *placed = var_set_new(problem->n_sets);
    cache_value *value;
    // Starts at the empty key and follows the stored choices: {} -> 1 and {1} -> 0 give the order
    // 1, 0. The full key has no entry, as the search returns before caching it.
    while (array_n(order) < problem->n_sets && st_lookup(cache, placed, &value)) {
        util_assert(value->index >= 0 && value->index < problem->n_sets, kSource);
        util_assert(!var_set_get_elt(placed, value->index), kSource);
        array_insert_last(int, order, value->index);
        var_set_set_elt(placed, value->index);
    }
    // If the chain breaks off early, the sets left over follow in index order, so the result still
    // names each set once.
    for (int i = 0; i < problem->n_sets; i++)
        if (!var_set_get_elt(placed, i))
            array_insert_last(int, order, i);
    var_set_free(placed);
    return order;
}

// Makes the same choices as order_search does at depth 0, but carries the union along and needs no
// cache.
array_t *greedy_order(order_info_t *problem) {
    array_t *order = array_alloc(sizeof(int), problem->n_sets);
    var_set_t *placed = var_set_new(problem->n_sets);
    var_set_t *used = var_set_new(problem->n_vars);
    for (int k = 0; k < problem->n_sets; k++) {
        candidate c = greedy_choice(problem, placed, used);
        array_insert_last(int, order, c.index);
        var_set_set_elt(placed, c.index);
        var_set_or(used, used, set_of(problem, c.index));
    }
    var_set_free(placed);
    var_set_free(used);
    return order;
}

void free_cache(st_table *cache) {
    st_generator *gen;
    var_set_t *key;
    cache_value *value;
    st_foreach_item(cache, gen, &key, &value) {
        // The keys are freed while the table still refers to them, so after this loop the table
        // may only be released.
        var_set_free(key);
        util_release(value);
    }
    st_release_table(cache);
}

} // namespace

// Sums the size of the union after each placement. Sets {a}, {a,b}, {c} cost 1 + 2 + 3 = 6 in that
// order and 1 + 3 + 3 = 7 in reverse.
int compute_order_cost(order_info_t *problem, array_t *order) {
    var_set_t *used = var_set_new(problem->n_vars);
    int cost = 0;
    for (int k = 0; k < array_n(order); k++) {
        var_set_or(used, used, set_of(problem, array_fetch(int, order, k)));
        cost += var_set_n_elements(used);
    }
    var_set_free(used);
    return cost;
}

array_t *order_var_sets(order_info_t *problem, verif_options_t *options) {
    for (int i = 0; i < problem->n_sets; i++) {
        var_set_t *set = set_of(problem, i);
        // The set operations combine these sets with ones of n_vars elements, so the widths must
        // agree.
        util_assert(set->n_elts == problem->n_vars, kSource);
        if (options->verbosity > 3) {
            for (int k = 0; k < set->n_elts; k++)
                std::printf("%d%s", var_set_get_elt(set, k), k + 1 < set->n_elts ? " " : "");
            std::printf("\n");
        }
    }
    array_t *order;
    int cost;
    // A negative depth skips the search altogether. Otherwise the depth is the number of levels at
    // which all undominated sets are tried.
    if (options->ordering_depth < 0) {
        order = greedy_order(problem);
        cost = compute_order_cost(problem, order);
    } else {
        st_table *cache = st_new_table(key_compare, key_hash);
        cost = order_search(problem, var_set_new(problem->n_sets), cache, options->ordering_depth,
                            kInfinity);
        order = order_extract(problem, cache);
        // The search charges variables ahead by remaining positions, while compute_order_cost adds
        // up union sizes. Both must reach the same total for the extracted order.
        util_assert(cost == compute_order_cost(problem, order), kSource);
        free_cache(cache);
    }
    if (options->verbosity > 1)
        std::printf("ordering cost is: %d\n", cost);
    if (options->verbosity > 2) {
        for (int k = 0; k < array_n(order); k++)
            std::printf("%d ", array_fetch(int, order, k));
        std::printf("\n");
    }
    return order;
}
