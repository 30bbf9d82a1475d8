/*
 * Finds the minimal sets of columns that meet every set of a family, by two separate routes. The
 * complement route branches recursively on a chosen column, reading element counts from the set
 * headers, and drops non-minimal results only at the end. The covering route multiplies families
 * of complemented sets pairwise and complements the product back. Conversions to and from cubes
 * surround the first route; both read the global cdata and cube_layout, which must therefore still
 * describe the same cover when the result is turned back into cubes.
 */
#include "foundation/unate.h"

#include "foundation/contain.h"

#include <bit>
#include <climits>
#include <cstdio>
#include <utility>
#include <vector>

namespace {

// Products gather in blocks of this many sets, and each full block is reduced by containment
// before it is merged, so duplicates do not pile up across the whole product.
const int BLOCK_SIZE = 500;

// The answer for a family without sets: nothing has to be met, so the empty set is the one minimal
// transversal. It differs from a family of no sets, which means that no transversal exists.
set_family_t *one_empty_set(int size) {
    set_family_t *R = sf_new(1, size);
    set_clear(sf_set(R, 0), size);
    R->count = 1;
    return R;
}

// ORs s into every set of F (the counts in the headers go stale; nothing
// below reads them again before they are recounted).
void add_to_all(set_family_t *F, const util_word_t *s) {
    for (int k = 0; k < F->count; k++) {
        set_t p = sf_set(F, k);
        set_or(p, p, s);
    }
}

void add_column_to_all(set_family_t *F, int c) {
    for (int k = 0; k < F->count; k++)
        set_insert(sf_set(F, k), c);
}

// Shared by reference through the whole recursion. Once gave_up is set it stays set, and the calls
// still pending return empty families, so each frame can finish its own releases.
struct ComplementLimits {
    long max_sets;
    int (*select)(const set_family_t *, const util_word_t *);
    bool gave_up = false;
};

// Empties F and hands it back as the result, so ownership passes on without a new allocation.
set_family_t *no_sets(set_family_t *F) {
    F->count = 0;
    return F;
}

// A result past the set limit ends the whole recursion.
set_family_t *within(ComplementLimits &L, set_family_t *R) {
    if (R->count > L.max_sets) {
        L.gave_up = true;
        R->count = 0;
    }
    return R;
}

// Minimal transversals of F of at most limit elements, whose sets carry their
// element counts in the header; consumes F.
set_family_t *complement_recursion(ComplementLimits &L, set_family_t *F, int limit) {
    if (L.gave_up)
        return no_sets(F);
    if (F->count == 0) {
        int size = F->sf_size;
        if (limit < 0)
            return F;
        sf_free(F);
        return within(L, one_empty_set(size));
    }
    // Every set needs an element, unless one is empty and nothing lies outside.
    if (limit <= 0)
        return no_sets(F);
    // A lone set is met by any one of its elements: {1,4} gives {1} and {4}. An empty set gives no
    // result, as nothing can meet it.
    if (F->count == 1) {
        set_family_t *R = sf_new(set_count(sf_set(F, 0)), F->sf_size);
        const util_word_t *p = sf_set(F, 0);
        int nw = F->words_per_set - 1;
        for (int i = 1; i <= nw; i++)
            for (util_word_t x = p[i]; x != 0; x &= x - 1) {
                set_t r = set_clear(sf_set(R, R->count++), F->sf_size);
                // Word 0 is the header, so element words start at 1: bit 3 of word 2 is element 32
                // + 3 = 35.
                set_insert(r, (i - 1) * 32 + std::countr_zero(x));
            }
        sf_free(F);
        return within(L, R);
    }

    // m becomes the smallest element count and restriction the union of the sets having it. For
    // {1,2}, {2,3}, {1,4,5}, m is 2 and restriction is {1,2,3}.
    int m = -1;
    set_t restriction = set_new(F->sf_size);
    for (int k = 0; k < F->count; k++) {
        set_t p = sf_set(F, k);
        int c = set_key(p);
        if (m == -1 || c < m) {
            m = c;
            set_copy(restriction, p);
        } else if (c == m) {
            set_or(restriction, restriction, p);
        }
    }

    set_family_t *R;
    if (m == 0) {
        // A universal cube: nothing lies outside the cover.
        R = no_sets(F);
    } else if (m == 1) {
        // Every one-element set forces its column at once.
        int forced = set_count(restriction);
        if (forced > limit) {
            R = no_sets(F);
        } else {
            // Sets touching a forced column are already met, so only the others remain. From {2},
            // {5}, {2,3,4}, {1,3} the forced columns are {2,5}, the rest is {1,3}, and the results
            // are {1,2,5} and {2,3,5}.
            set_family_t *G = sf_disjoint_from(F, restriction);
            sf_free(F);
            R = complement_recursion(L, G, limit - forced);
            add_to_all(R, restriction);
        }
    } else {
        // Split on c: transversals with c need only meet the sets lacking it, those without c must
        // meet every set with c taken out. The first branch copies from F before the second edits
        // F in place, so this order matters. select must return a column present in some set, or
        // the second branch would recurse on an unchanged family.
        int c = L.select(F, restriction);
        R = complement_recursion(L, sf_without_column(F, c), limit - 1);
        add_column_to_all(R, c);
        for (int k = 0; k < F->count; k++) {
            set_t p = sf_set(F, k);
            if (set_member(p, c)) {
                set_remove(p, c);
                // The header count must follow the removal, since the next level finds its
                // smallest sets from it. Here m is at least 2, so no set becomes empty.
                set_put_key(p, set_key(p) - 1);
            }
        }
        set_family_t *R2 = complement_recursion(L, F, limit);
        // The sum is taken as long because two int counts could overflow.
        if ((long)R->count + R2->count > L.max_sets) {
            L.gave_up = true;
            R->count = R2->count = 0;
        }
        R = sf_append(R, R2);
    }
    set_free(restriction);
    return R;
}

// The pairwise product; keep_empty also keeps an empty intersection, which
// survives the containment passes only when it is the sole result.
set_family_t *pairwise_intersect(const set_family_t *A, const set_family_t *B, bool largest_only,
                                 bool keep_empty) {
    int size = A->sf_size;
    set_family_t *result = sf_new(0, size);
    set_family_t *block = sf_new(BLOCK_SIZE, size);
    int best = -1;
    for (int i = 0; i < A->count; i++) {
        const util_word_t *a = sf_set(A, i);
        for (int j = 0; j < B->count; j++) {
            // The candidate is built in the first unused slot and counts only once block->count is
            // raised; a skipped one is simply overwritten.
            set_t r = set_clear(sf_set(block, block->count), size);
            if (!set_and_nonempty(r, a, sf_set(B, j)) && !keep_empty)
                continue;
            if (largest_only) {
                int c = set_count(r);
                if (c < best)
                    continue;
                // A larger count makes everything kept so far obsolete, in result and block alike.
                // With three sets in the block, r sits in slot 3, moves to slot 0, and the
                // increment below leaves a count of 1.
                if (c > best) {
                    best = c;
                    result->count = 0;
                    if (block->count != 0) {
                        set_copy_words(sf_set(block, 0), r, block->words_per_set);
                        block->count = 0;
                    }
                }
            }
            if (++block->count == BLOCK_SIZE) {
                result = sf_union_maximal(result, sf_remove_contained(block));
                block = sf_new(BLOCK_SIZE, size);
            }
        }
    }
    return sf_union_maximal(result, sf_remove_contained(block));
}

} // namespace

set_family_t *unate_cover_to_family(cube_list_t T) {
    std::vector<int> active;
    for (int b = 0; b < cube_layout.n_bits; b++)
        if (cdata.bit_zeros[b] > 0)
            active.push_back(b);
    int n = cube_list_size(T);
    set_family_t *F = sf_new(n, cdata.vars_unate);
    for (int k = 0; k < n; k++)
        set_clear(sf_set(F, k), cdata.vars_unate);
    F->count = n;
    int ncol = 0;
    // Column numbers follow the order of the active bits. A column is set where the cube lacks the
    // bit, and the assertion keeps the column within the set size.
    for (int b : active) {
        ncol++;
        util_assert(ncol <= cdata.vars_unate, "unate");
        int k = 0;
        for (set_t *p = T + 2; *p != nullptr; p++, k++)
            if (!set_member(*p, b))
                set_insert(sf_set(F, k), ncol - 1);
    }
    return F;
}

set_family_t *unate_complement_family(set_family_t *F) {
    return unate_complement_limited(F, INT_MAX, LONG_MAX, abs_select_restricted);
}

set_family_t *unate_complement_limited(set_family_t *F, int max_elements, long max_sets,
                                       int (*select)(const set_family_t *, const util_word_t *)) {
    // The recursion reads these header counts instead of counting, so they must be right before it
    // starts.
    for (int k = 0; k < F->count; k++) {
        set_t p = sf_set(F, k);
        set_put_key(p, set_count(p));
    }
    ComplementLimits L{max_sets, select};
    set_family_t *R = complement_recursion(L, F, max_elements);
    if (L.gave_up) {
        sf_free(R);
        return nullptr;
    }
    // Branches can yield supersets of each other's results: splitting {1,2}, {2,3} on column 1
    // gives {1,2}, {1,3} and {2}, and {1,2} must go. The element limit does no harm here, as a
    // smaller set inside a kept one is within it too.
    return sf_remove_containing(R);
}

set_family_t *unate_family_to_cover(const set_family_t *F) {
    const cube_layout_t &L = cube_layout;
    std::vector<int> column_var;
    for (int v = 0; v < L.n_vars; v++)
        if (cdata.var_unate[v])
            column_var.push_back(v);
    set_family_t *R = sf_new(F->count, L.n_bits);
    for (int k = 0; k < F->count; k++) {
        set_t r = set_copy(sf_set(R, k), L.full_cube);
        const util_word_t *p = sf_set(F, k);
        for (int col = 0; col < F->sf_size && col < (int)column_var.size(); col++) {
            if (!set_member(p, col))
                continue;
            int v = column_var[col];
            // If only bit 4 of bits 4 and 5 has zeros, the column removes bit 5. The cube keeps
            // bit 4, which the cubes holding this column lack, and so is disjoint from them.
            for (int b = L.var_first_bit[v]; b <= L.var_last_bit[v]; b++)
                if (cdata.bit_zeros[b] == 0)
                    set_remove(r, b);
        }
    }
    R->count = F->count;
    return R;
}

// Works on complements: intersecting them unites the covers, and keeping maximal sets keeps
// minimal covers. Families on the stack merge when their levels match, which pairs products of
// similar depth. With 5 rows top_level is 3: the start family and row 0 merge to level 2, rows 1
// and 2 likewise, then both to level 1; rows 3 and 4 reach level 2, and the last row forces the
// final merge to level 0.
set_family_t *unate_all_minimal_covers(const set_family_t *T) {
    int size = T->sf_size;
    if (T->count == 0)
        return sf_new(0, size);
    long start = util_cpu_msec();
    int top_level = std::bit_width((unsigned)T->count);
    set_family_t *rows = sf_sort_descend(sf_dup(T));

    std::vector<std::pair<set_family_t *, int>> stack;
    // The full set stands for the empty cover and leaves any family it is intersected with
    // unchanged.
    set_family_t *start_family = sf_new(1, size);
    set_fill(sf_set(start_family, 0), size);
    start_family->count = 1;
    stack.push_back({start_family, top_level});

    for (int k = 0; k < rows->count; k++) {
        const util_word_t *p = sf_set(rows, k);
        set_family_t *E = sf_new(set_count(p), size);
        for (int i = 0; i < size; i++)
            if (set_member(p, i)) {
                // One set per way to meet the row: with size 4, row {0,2} gives {1,2,3} and
                // {0,1,3}.
                set_t s = set_fill(sf_set(E, E->count++), size);
                set_remove(s, i);
            }
        stack.push_back({E, top_level});
        bool last = k == rows->count - 1;
        while (stack.size() >= 2 &&
               (stack[stack.size() - 1].second == stack[stack.size() - 2].second || last)) {
            auto [top, top_lvl] = stack.back();
            stack.pop_back();
            auto [second, second_lvl] = stack.back();
            stack.pop_back();
            // A cover of every column meets as the empty intersection: keep it.
            set_family_t *product = pairwise_intersect(top, second, false, true);
            int level = std::min(top_lvl, second_lvl) - 1;
            if ((debug_word & 0x800) && level <= 9) {
                std::printf("# EXACT_MINCOV[%d]: %4d = %4d x %4d, time = %s\n", level,
                            product->count, top->count, second->count,
                            util_format_msec(util_cpu_msec() - start));
                std::fflush(stdout);
            }
            sf_free(top);
            sf_free(second);
            stack.push_back({product, level});
        }
    }

    set_family_t *R = stack[0].first;
    for (size_t i = 1; i < stack.size(); i++)
        sf_free(stack[i].first);
    set_t full = set_fill(set_new(size), size);
    for (int k = 0; k < R->count; k++) {
        set_t p = sf_set(R, k);
        // Turns complements back into covers: with size 4, {1,3} becomes {0,2}.
        set_diff(p, full, p);
    }
    set_free(full);
    if (debug_word & 0x1000) {
        std::printf("MINCOV: family of all minimal coverings is\n");
        sf_print(R);
    }
    sf_free(rows);
    return R;
}

set_family_t *sf_pairwise_intersect(const set_family_t *A, const set_family_t *B,
                                    int largest_only) {
    return pairwise_intersect(A, B, largest_only != 0, false);
}

set_family_t *sf_without_column(const set_family_t *F, int column) {
    set_family_t *R = sf_new(F->count, F->sf_size);
    for (int k = 0; k < F->count; k++) {
        const util_word_t *p = sf_set(F, k);
        // Copying whole words brings the header count along, which the recursion relies on.
        if (!set_member(p, column))
            set_copy_words(sf_set(R, R->count++), p, F->words_per_set);
    }
    return R;
}

set_family_t *sf_disjoint_from(const set_family_t *F, const util_word_t *s) {
    set_family_t *R = sf_new(F->count, F->sf_size);
    for (int k = 0; k < F->count; k++) {
        const util_word_t *p = sf_set(F, k);
        if (setp_disjoint(p, s))
            set_copy_words(sf_set(R, R->count++), p, F->words_per_set);
    }
    return R;
}

int sf_heaviest_column(const set_family_t *F, const util_word_t *restriction) {
    int *weights = sf_column_weights(F, restriction);
    int best = -1, best_weight = 0;
    for (int j = 0; j < F->sf_size; j++)
        if (weights[j] > best_weight) {
            best = j;
            best_weight = weights[j];
        }
    util_release(weights);
    return best;
}

int abs_select_restricted(const set_family_t *F, const util_word_t *restriction) {
    int best = sf_heaviest_column(F, restriction);
    // A result of -1 would otherwise be used as a column index by the caller.
    if (best == -1)
        calder_fatal("abs_select_restricted: should not have best_var == -1");
    return best;
}
