// Cube-set difference (sharp, disjoint sharp) and intersection of covers.
#include "twolevel/calder.h"

#include "foundation/contain.h"

namespace {

// Subtracts cubes and covers from one another and intersects covers, building new set families
// over the current cube_layout. The plain form lets result cubes overlap: cube_sharp removes one
// cube, sharp_recur halves a cover and joins the halves with cover_intersect, and cover_sharp
// merges the results for a whole cover. The disjoint form removes the cubes one after another
// through cube_disjoint_sharp, which keeps the pieces apart. sharp_start is shared state:
// cube_sharp_cover sets it before the recursion, which reads it only for debug timing.
long sharp_start = 0;
inline int nb() {
    return cube_layout.n_bits;
}

// For each variable in which d has parts, emit one cube from make(v).
template <class Make> set_family_t *per_variable(const util_word_t *d, Make make) {
    // At most one cube per variable is added, so this capacity is enough. An empty d gives an
    // empty cover.
    set_family_t *R = sf_new(cube_layout.n_vars, nb());
    set_t t = set_new(nb());
    for (int v = 0; v < cube_layout.n_vars; v++) {
        if (!set_and_nonempty(t, d, cube_layout.var_mask[v]))
            continue;
        make(t, v);
        sf_add_set(R, t);
    }
    set_free(t);
    return R;
}

// Removing a union is the same as intersecting the separate differences, so the halves can be
// computed alone. first must not exceed last, because an empty range would never reach the base
// case.
set_family_t *sharp_recur(const util_word_t *c, const set_family_t *T, int first, int last,
                          int level) {
    if (first == last)
        return cube_sharp(c, sf_set(T, first));
    int middle = (first + last) / 2;
    set_family_t *left = sharp_recur(c, T, first, middle, level + 1);
    set_family_t *right = sharp_recur(c, T, middle + 1, last, level + 1);
    set_family_t *result = cover_intersect(left, right);
    if ((debug_word & 0x2000) && level <= 3) {
        std::printf("# SHARP[%d]: %4d = %4d x %4d, time = %s\n", level, result->count, left->count,
                    right->count, util_format_msec(util_cpu_msec() - sharp_start));
        std::fflush(stdout);
    }
    sf_free(left);
    sf_free(right);
    return result;
}

set_family_t *cover_with(const util_word_t *c) {
    set_family_t *R = sf_new(1, nb());
    sf_add_set(R, c);
    return R;
}

} // namespace

set_family_t *cover_intersect(const set_family_t *A, const set_family_t *B) {
    const int block_size = 500;
    set_family_t *result = nullptr;
    set_family_t *block = sf_new(block_size, nb());
    set_t t = set_new(nb());
    // Gives the block away and leaves it null, so a new one must be allocated before more cubes
    // are added.
    auto flush = [&]() {
        set_family_t *clean = sf_remove_contained(block);
        result = result == nullptr ? clean : sf_union_maximal(result, clean);
        block = nullptr;
    };
    for (int i = 0; i < A->count; i++)
        for (int j = 0; j < B->count; j++) {
            if (!cube_distance_zero(sf_set(A, i), sf_set(B, j)))
                continue;
            set_and(t, sf_set(A, i), sf_set(B, j));
            sf_add_set(block, t);
            if (block->count >= block_size) {
                flush();
                block = sf_new(block_size, nb());
            }
        }
    // Runs even when the block is empty, so result is a cover and not null when no two cubes meet.
    flush();
    set_free(t);
    return result;
}

// With two binary variables, a = 11 11 and b = 10 10 give d = 01 01 and the cubes 01 11 and 11 01,
// which overlap in 01 01. If a lies inside b, the result is empty.
set_family_t *cube_sharp(const util_word_t *a, const util_word_t *b) {
    if (!cube_distance_zero(a, b))
        return cover_with(a);
    set_t d = set_diff(set_new(nb()), a, b);
    set_t outside = set_new(nb());
    set_family_t *R = per_variable(d, [&](set_t t, int v) {
        // d's parts in v, a's parts elsewhere.
        set_diff(outside, a, cube_layout.var_mask[v]);
        set_or(t, t, outside);
    });
    set_free(outside);
    set_free(d);
    return R;
}

set_family_t *cube_sharp_cover(const util_word_t *c, const set_family_t *T) {
    if (T->count == 0)
        return cover_with(c);
    sharp_start = util_cpu_msec();
    return sharp_recur(c, T, 0, T->count - 1, 0);
}

set_family_t *cover_sharp(const set_family_t *A, const set_family_t *B) {
    set_family_t *R = sf_new(0, nb());
    for (int i = 0; i < A->count; i++)
        R = sf_union_maximal(R, cube_sharp_cover(sf_set(A, i), B));
    return R;
}

// For a = 11 11 and b = 10 10 the first cube is 01 11 and the second 10 01: the second takes m's
// part in the first variable, so the two cannot meet.
set_family_t *cube_disjoint_sharp(const util_word_t *a, const util_word_t *b) {
    if (!cube_distance_zero(a, b))
        return cover_with(a);
    set_t d = set_diff(set_new(nb()), a, b);
    set_t m = set_and(set_new(nb()), a, b);
    set_t mask = set_clear(set_new(nb()), nb());
    set_t tmp = set_new(nb());
    set_family_t *R = per_variable(d, [&](set_t t, int v) {
        // d's parts in v, m's parts in the variables already done, a's elsewhere.
        set_and(tmp, m, mask);
        set_or(t, t, tmp);
        set_diff(tmp, a, mask);
        set_diff(tmp, tmp, cube_layout.var_mask[v]);
        set_or(t, t, tmp);
        // Must follow the construction of v's cube. Variables that per_variable skips never enter
        // mask, but there a and m have the same parts.
        set_or(mask, mask, cube_layout.var_mask[v]);
    });
    set_free(tmp);
    set_free(mask);
    set_free(m);
    set_free(d);
    return R;
}

set_family_t *disjoint_sharp_each(const set_family_t *T, const util_word_t *c) {
    set_family_t *R = sf_new(T->count, nb());
    for (int i = 0; i < T->count; i++)
        R = sf_append(R, cube_disjoint_sharp(sf_set(T, i), c));
    return R;
}

// Y starts as one cube and stays pairwise disjoint, because each step only splits its cubes into
// disjoint pieces.
set_family_t *cube_disjoint_sharp_cover(const util_word_t *c, const set_family_t *T) {
    set_family_t *Y = cover_with(c);
    for (int i = 0; i < T->count; i++) {
        set_family_t *next = disjoint_sharp_each(Y, sf_set(T, i));
        sf_free(Y);
        Y = next;
    }
    return Y;
}

set_family_t *cover_disjoint_sharp(const set_family_t *A, const set_family_t *B) {
    set_family_t *R = sf_new(A->count, nb());
    for (int i = 0; i < A->count; i++)
        R = sf_append(R, cube_disjoint_sharp_cover(sf_set(A, i), B));
    return R;
}

// Each cube loses what R already covers before it is appended, so earlier cubes stay whole and
// later ones are cut.
set_family_t *cover_make_disjoint(const set_family_t *A) {
    set_family_t *R = sf_new(A->count, nb());
    for (int i = 0; i < A->count; i++)
        R = sf_append(R, cube_disjoint_sharp_cover(sf_set(A, i), R));
    return R;
}
