// Colouring the incompatibility graph by two-level minimization: one binary
// variable per state, an ON-set cube per state, an OFF-set cube per
// incompatible pair, everything else don't-care. A cube of the minimized
// cover meets no OFF-set cube, so the states it holds are pairwise compatible.
#include "statemin/incompat.h"
#include "statemin/kiss.h"
#include "statemin/statemin.h"

#include "foundation/contain.h"
#include "foundation/cube.h"
#include "foundation/mincov.h"
#include "foundation/sparse.h"
#include "twolevel/calder.h"

#include <cstdlib>
#include <cstring>

set_family_t *expand_and_cover(set_family_t *F, set_family_t *R) {
    set_family_t *copy = sf_dup(F);
    set_family_t *P = expand(F, R, 0);
    sm_matrix *table = sm_alloc();
    for (int i = 0; i < copy->count; i++)
        for (int j = 0; j < P->count; j++)
            if (setp_subset(sf_set(copy, i), sf_set(P, j)))
                sm_insert(table, i, j);
    sm_row *cover = mincov(table, nullptr, 0, 0);
    sf_free(copy);
    set_family_t *result = sf_new(cover->length, P->sf_size);
    for (sm_element *e = cover->first; e != nullptr; e = e->right)
        result = sf_add_set(result, sf_set(P, e->col));
    sm_row_free(cover);
    sm_free(table);
    sf_free(P);
    return result;
}

namespace {

// The don't-care set: every set of pairwise compatible states except the
// single states, as one cube per compatible pair i < j: i and j at 1, free
// every later state compatible with both, every other state at 0. Each set
// of two or more compatible states lies in the cube of its two first
// members, and each single state is outside them all. A cube may also hold
// sets with an incompatible pair among its free states, but those lie in the
// OFF-set, and no step of the minimizer asks about a don't-care point that
// the OFF-set holds: expansion stops at the OFF-set, the other steps only
// look inside cubes of the cover, and a cover cube holds a single state,
// which no such set of up to three states does. No cover of the don't-care
// set is smaller: each compatible pair needs a cube of its own. Got by
// complementing the ON- and OFF-sets instead, the free states of every
// OFF-set cube would be copied into both halves at every split.
set_family_t *dont_care_set(const util_word_t *start) {
    int n = num_states;
    set_t loops = set_new(n);
    for (int k = 0; k < n; k++)
        if (set_member(sf_set(incompat_graph, k), k))
            set_insert(loops, k);
    set_family_t *D = sf_new(n + 1, cube_layout.n_bits);
    D = sf_add_set(D, start);
    set_t later = set_new(n); // compatible with i and j, after j
    set_t c = set_new(cube_layout.n_bits);
    int words = set_words(n);
    for (int i = 0; i < n; i++) {
        const util_word_t *row_i = sf_set(incompat_graph, i);
        if (set_member(loops, i))
            continue;
        for (int j = i + 1; j < n; j++) {
            if (set_member(row_i, j) || set_member(loops, j))
                continue;
            const util_word_t *row_j = sf_set(incompat_graph, j);
            set_copy(c, start);
            set_remove(c, 2 * i);
            set_insert(c, 2 * i + 1);
            set_remove(c, 2 * j);
            set_insert(c, 2 * j + 1);
            set_or(later, row_i, row_j);
            set_or(later, later, loops);
            for (int w = 0; w < words; w++) {
                // the states after j outside the union
                util_word_t bits = ~later[1 + w];
                int first = w * 32;
                if (first + 32 > n)
                    bits &= ((util_word_t)1 << (n - first)) - 1;
                if (first <= j)
                    bits &= j - first >= 31 ? 0 : ~(util_word_t)0 << (j - first + 1);
                for (; bits != 0; bits &= bits - 1)
                    set_insert(c, 2 * (first + set_bit_position(bits)) + 1);
            }
            D = sf_add_set(D, c);
        }
    }
    set_free(c);
    set_free(later);
    set_free(loops);
    return D;
}

enum method_t { BY_CALDER, BY_CALDER_EXACT, BY_EXPAND_AND_COVER };

void color_with(method_t method) {
    int n = num_states;
    cube_layout.n_vars = cube_layout.n_binary_vars = n;
    // The layout stays in place after the colouring, with its size array.
    cube_layout.var_size = (int *)std::calloc((size_t)(n > 0 ? n : 1), sizeof(int));
    if (cube_layout.var_size == nullptr)
        statemin_no_memory();
    cube_layout_init();
    int bits = cube_layout.n_bits;

    // Every state's variable at 0.
    set_t start = set_new(bits);
    for (int k = 0; k < n; k++)
        set_insert(start, 2 * k);

    set_family_t *F = sf_new(n, bits);
    set_t c = set_new(bits);
    for (int i = 0; i < n; i++) {
        set_copy(c, start);
        set_remove(c, 2 * i);
        set_insert(c, 2 * i + 1);
        F = sf_add_set(F, c);
    }
    // The OFF-set holds every set of states that contains an incompatible
    // pair, not just the pair itself: with the pairs alone, every larger set
    // would be don't-care, and a cube such as a=1 with b and c free could
    // avoid the OFF-set while giving the incompatible b and c one colour.
    set_family_t *R = sf_new(n, bits);
    for (int j = 0; j < n; j++) {
        const util_word_t *row = sf_set(incompat_graph, j);
        for (int k = 0; k < n; k++) {
            if (!set_member(row, k))
                continue;
            set_copy(c, cube_layout.full_cube);
            set_remove(c, 2 * j);
            set_insert(c, 2 * j + 1);
            set_remove(c, 2 * k);
            set_insert(c, 2 * k + 1);
            R = sf_add_set(R, c);
        }
    }
    set_free(c);
    F = sf_remove_contained(F);
    R = sf_remove_contained(R);

    set_family_t *result;
    if (method == BY_EXPAND_AND_COVER) {
        result = expand_and_cover(F, R);
    } else {
        set_family_t *D = dont_care_set(start);
        if (method == BY_CALDER) {
            result = calder_minimize(F, D, R);
        } else {
            result = calder_exact_minimize(F, D, R, 1);
            sf_free(F);
        }
        sf_free(D);
    }

    std::free(state_colour);
    state_colour = (int *)std::calloc((size_t)(n > 0 ? n : 1), sizeof(int));
    if (state_colour == nullptr)
        statemin_no_memory();
    for (int r = 0; r < result->count; r++) {
        const util_word_t *cube = sf_set(result, r);
        for (int k = 0; k < n; k++)
            // A field other than "value 0 only" lets the state's variable be 1.
            if (!(set_member(cube, 2 * k) && !set_member(cube, 2 * k + 1)))
                state_colour[k] = r + 1;
    }
    num_colours = 0;
    for (int k = 0; k < n; k++)
        if (state_colour[k] > num_colours)
            num_colours = state_colour[k];

    sf_free(result);
    sf_free(R);
    set_free(start);
}

} // namespace

void color_by_calder() {
    color_with(BY_CALDER);
}

void color_by_calder_exact() {
    color_with(BY_CALDER_EXACT);
}

void color_by_expand_and_cover() {
    color_with(BY_EXPAND_AND_COVER);
}
