#include "foundation/contain.h"

#include <algorithm>
#include <vector>

namespace {

// Whether a is contained in b, testing from the last data word down.
inline bool contained(const util_word_t *a, const util_word_t *b) {
    for (int i = set_word_count(a); i > 0; i--)
        if ((a[i] & ~b[i]) != 0)
            return false;
    return true;
}

inline int count_key(const util_word_t *s) {
    return set_key(s);
}

// cube_cmp_list, inlined for the three-way merge.
inline int list_order(const util_word_t *a, const util_word_t *b) {
    if (a == nullptr || b == nullptr)
        return a == b ? 0 : (a == nullptr ? 1 : -1);
    util_word_t ka = a[0] >> SET_KEY_SHIFT, kb = b[0] >> SET_KEY_SHIFT;
    if (ka != kb)
        return ka > kb ? -1 : 1;
    for (int i = set_word_count(a); i > 0; i--)
        if (a[i] != b[i])
            return a[i] > b[i] ? -1 : 1;
    return 0;
}

set_family_t *rebuild(set_family_t *F, set_t *list, int n) {
    set_family_t *R = sf_from_list(list, n, F->sf_size);
    sf_free(F);
    return R;
}

} // namespace

set_t *sf_sorted_list(set_family_t *F, cube_cmp_t cmp) {
    set_t *list = ALLOC(set_t, F->count + 1);
    for (int k = 0; k < F->count; k++) {
        set_t p = sf_set(F, k);
        set_put_key(p, set_count(p));
        list[k] = p;
    }
    list[F->count] = nullptr;
    cube_sort_pointers(list, F->count, cmp);
    return list;
}

set_t *sf_pointer_list(const set_family_t *F) {
    set_t *list = ALLOC(set_t, F->count + 1);
    for (int k = 0; k < F->count; k++)
        list[k] = sf_set(F, k);
    list[F->count] = nullptr;
    return list;
}

set_family_t *sf_from_list(set_t *list, int n, int sf_size) {
    set_family_t *R = sf_new(n, sf_size);
    int wps = R->words_per_set;
    for (int k = 0; k < n; k++)
        set_copy_words(sf_set(R, k), list[k], wps);
    R->count = n;
    util_release(list);
    return R;
}

set_family_t *sf_from_list_labels(set_t *list, int n, int sf_size, int *labels,
                                  const util_word_t *base) {
    set_family_t *R = sf_new(n, sf_size);
    int wps = R->words_per_set;
    std::vector<int> moved(n);
    for (int k = 0; k < n; k++) {
        set_copy_words(sf_set(R, k), list[k], wps);
        moved[k] = labels[(list[k] - base) / wps];
    }
    std::copy(moved.begin(), moved.end(), labels);
    R->count = n;
    util_release(list);
    return R;
}

set_family_t *sf_from_3lists(set_t *A, set_t *B, set_t *C, int n, int sf_size) {
    set_family_t *R = sf_new(n, sf_size);
    int wps = R->words_per_set;
    set_t *a = A, *b = B, *c = C;
    for (int k = 0; k < n; k++) {
        set_t *take;
        if (list_order(*a, *b) <= 0)
            take = list_order(*a, *c) <= 0 ? a : c;
        else
            take = list_order(*b, *c) <= 0 ? b : c;
        if (*take == nullptr)
            break;
        set_copy_words(sf_set(R, R->count++), *take, wps);
        if (take == a)
            a++;
        else if (take == b)
            b++;
        else
            c++;
    }
    util_release(A);
    util_release(B);
    util_release(C);
    return R;
}

int cube_list_uniq(set_t *list, cube_cmp_t cmp) {
    int n = 0;
    for (set_t *p = list; *p != nullptr; p++) {
        // Of a run of equal neighbours the last one stays.
        if (p[1] != nullptr && cmp(p, p + 1) == 0)
            continue;
        list[n++] = *p;
    }
    list[n] = nullptr;
    return n;
}

namespace {

// One pass of both containment removals over a list sorted by element count:
// a set is compared with the kept sets of the earlier count groups only, and
// dropped when it lies inside one of them (inside = true) or holds one.
int remove_by_containment(set_t *list, bool inside) {
    int n = 0, group_start = 0, group_count = -1;
    for (set_t *p = list; *p != nullptr; p++) {
        int c = count_key(*p);
        if (c != group_count) {
            group_count = c;
            group_start = n;
        }
        bool keep = true;
        for (int k = 0; k < group_start; k++)
            if (inside ? contained(*p, list[k]) : contained(list[k], *p)) {
                keep = false;
                break;
            }
        if (keep)
            list[n++] = *p;
    }
    list[n] = nullptr;
    return n;
}

} // namespace

int cube_list_remove_contained(set_t *list) {
    return remove_by_containment(list, true);
}

int cube_list_remove_containing(set_t *list) {
    return remove_by_containment(list, false);
}

int cube_list_split_common(set_t *A, set_t *B, set_t *common, cube_cmp_t cmp) {
    set_t *a = A, *b = B;
    int na = 0, nb = 0, nc = 0;
    while (*a != nullptr && *b != nullptr) {
        int d = cmp(a, b);
        if (d == 0) {
            common[nc++] = *a++;
            b++;
        } else if (d < 0) {
            A[na++] = *a++;
        } else {
            B[nb++] = *b++;
        }
    }
    while (*a != nullptr)
        A[na++] = *a++;
    while (*b != nullptr)
        B[nb++] = *b++;
    A[na] = B[nb] = common[nc] = nullptr;
    return nc;
}

int cube_list_remove_contained_by(set_t *A, set_t *B) {
    int n = 0;
    for (set_t *p = A; *p != nullptr; p++) {
        int c = count_key(*p);
        bool keep = true;
        for (set_t *q = B; *q != nullptr && count_key(*q) > c; q++)
            if (contained(*p, *q)) {
                keep = false;
                break;
            }
        if (keep)
            A[n++] = *p;
    }
    A[n] = nullptr;
    return n;
}

int cube_list_merge_masked(set_t *list, cube_cmp_t cmp) {
    if (*list == nullptr)
        return 0;
    int n = 1;
    for (set_t *p = list + 1; *p != nullptr; p++) {
        set_t rep = list[n - 1];
        if (cmp(&rep, p) == 0)
            set_or(rep, rep, *p);
        else
            list[n++] = *p;
    }
    list[n] = nullptr;
    return n;
}

set_family_t *sf_remove_contained(set_family_t *F) {
    set_t *list = sf_sorted_list(F, cube_cmp_desc_count);
    cube_list_uniq(list, cube_cmp_desc_count);
    int n = cube_list_remove_contained(list);
    return rebuild(F, list, n);
}

set_family_t *sf_remove_containing(set_family_t *F) {
    set_t *list = sf_sorted_list(F, cube_cmp_asc_count);
    cube_list_uniq(list, cube_cmp_asc_count);
    int n = cube_list_remove_containing(list);
    return rebuild(F, list, n);
}

set_family_t *sf_remove_contained_labels(set_family_t *F, int *labels) {
    set_t *list = sf_sorted_list(F, cube_cmp_desc_count);
    cube_list_uniq(list, cube_cmp_desc_count);
    int n = cube_list_remove_contained(list);
    set_family_t *R = sf_from_list_labels(list, n, F->sf_size, labels, F->words);
    sf_free(F);
    return R;
}

set_family_t *sf_remove_duplicates(set_family_t *F) {
    set_t *list = sf_sorted_list(F, cube_cmp_desc_count);
    int n = cube_list_uniq(list, cube_cmp_desc_count);
    return rebuild(F, list, n);
}

set_family_t *sf_union_maximal(set_family_t *A, set_family_t *B) {
    set_t *la = sf_pointer_list(A), *lb = sf_pointer_list(B);
    set_t *common = ALLOC(set_t, std::min(A->count, B->count) + 1);
    int nc = cube_list_split_common(la, lb, common, cube_cmp_desc_count);
    int na = cube_list_remove_contained_by(la, lb);
    int nb = cube_list_remove_contained_by(lb, la);
    set_family_t *R = sf_from_3lists(la, lb, common, na + nb + nc, A->sf_size);
    sf_free(A);
    sf_free(B);
    return R;
}

set_family_t *sf_merge_distance1_mask(set_family_t *F, const util_word_t *mask) {
    set_copy(cube_layout.scratch[0], mask);
    set_t *list = sf_sorted_list(F, cube_cmp_masked);
    int n = cube_list_merge_masked(list, cube_cmp_masked);
    return rebuild(F, list, n);
}

set_family_t *sf_merge_distance1_var(set_family_t *F, int var) {
    return sf_merge_distance1_mask(F, cube_layout.var_mask[var]);
}

set_family_t *sf_sort_descend(set_family_t *F) {
    set_t *list = sf_sorted_list(F, cube_cmp_lex);
    return rebuild(F, list, F->count);
}
