#include "foundation/contain.h"

#include <algorithm>
#include <bit>
#include <unordered_map>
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

// A family of the n sets of list, copied in list order.
set_family_t *family_of(set_t *list, int n, int sf_size) {
    set_family_t *R = sf_new(n, sf_size);
    int wps = R->words_per_set;
    for (int k = 0; k < n; k++)
        set_copy_words(sf_set(R, k), list[k], wps);
    R->count = n;
    return R;
}

// F's sets in list (room for F->count + 1, the last NULL), each keyed by
// its count, in the order of cmp.
void sort_into(set_family_t *F, set_t *list, cube_cmp_t cmp) {
    for (int k = 0; k < F->count; k++) {
        set_t p = sf_set(F, k);
        set_put_key(p, set_count(p));
        list[k] = p;
    }
    list[F->count] = nullptr;
    cube_sort_pointers(list, F->count, cmp);
}

set_family_t *rebuild(set_family_t *F, set_t *list, int n) {
    set_family_t *R = sf_from_list(list, n, F->sf_size);
    sf_free(F);
    return R;
}

} // namespace

set_t *sf_sorted_list(set_family_t *F, cube_cmp_t cmp) {
    set_t *list = ALLOC(set_t, F->count + 1);
    sort_into(F, list, cmp);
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
    set_family_t *R = family_of(list, n, sf_size);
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

// Long lists: a kept set can lie around p (inside) only when its zero bits
// are zero bits of p, and inside p (not inside) only when its one bits are
// one bits of p. Each kept set is filed under a pair of those key bits (the
// two that fewest sets of the list have), so p looks only at the files of
// the pairs of its own key bits; sets with fewer than two key bits are
// always looked at. The same sets are dropped as by the plain pass.
class ContainmentIndex {
  public:
    ContainmentIndex(set_t *list, bool inside) : inside_(inside) {
        words_ = 0;
        for (set_t *p = list; *p != nullptr; p++)
            words_ = std::max(words_, set_word_count(*p));
        universe_.assign(words_ + 1, 0);
        for (set_t *p = list; *p != nullptr; p++)
            for (int i = 1; i <= set_word_count(*p); i++)
                universe_[i] |= (*p)[i];
        bits_ = 32 * words_;
        rarity_.assign(bits_, 0);
        for (set_t *p = list; *p != nullptr; p++) {
            key_bits(*p, scratch_);
            for (int b : scratch_)
                rarity_[b]++;
        }
    }

    // Whether a filed set lies around p (inside) or inside p.
    bool finds(const util_word_t *p) {
        key_bits(p, scratch_);
        const size_t k = scratch_.size();
        for (const util_word_t *q : few_)
            if (holds(p, q))
                return true;
        // Enumerating the pairs only pays while they are fewer than the sets.
        if (k * (k - 1) / 2 > filed_) {
            for (const auto &[pair, sets] : files_)
                for (const util_word_t *q : sets)
                    if (holds(p, q))
                        return true;
            return false;
        }
        for (size_t i = 0; i < k; i++)
            for (size_t j = i + 1; j < k; j++) {
                const std::vector<set_t> *sets = find(pair_key(scratch_[i], scratch_[j]));
                if (sets != nullptr)
                    for (const util_word_t *q : *sets)
                        if (holds(p, q))
                            return true;
            }
        return false;
    }

    void file(set_t q) {
        key_bits(q, scratch_);
        if (scratch_.size() < 2) {
            few_.push_back(q);
            return;
        }
        std::partial_sort(scratch_.begin(), scratch_.begin() + 2, scratch_.end(),
                          [this](int a, int b) {
                              return rarity_[a] != rarity_[b] ? rarity_[a] < rarity_[b] : a < b;
                          });
        int a = std::min(scratch_[0], scratch_[1]), b = std::max(scratch_[0], scratch_[1]);
        files_[pair_key(a, b)].push_back(q);
        filed_++;
    }

  private:
    bool inside_;
    int words_, bits_;
    size_t filed_ = 0;
    std::vector<util_word_t> universe_;
    std::vector<int> rarity_, scratch_;
    std::vector<set_t> few_;
    std::unordered_map<long, std::vector<set_t>> files_;

    long pair_key(int a, int b) const { return (long)a * bits_ + b; }

    const std::vector<set_t> *find(long key) const {
        auto it = files_.find(key);
        return it == files_.end() ? nullptr : &it->second;
    }

    bool holds(const util_word_t *p, const util_word_t *q) const {
        return inside_ ? contained(p, q) : contained(q, p);
    }

    void key_bits(const util_word_t *p, std::vector<int> &out) const {
        out.clear();
        for (int i = 1; i <= words_; i++) {
            util_word_t x = i <= set_word_count(p) ? p[i] : 0;
            util_word_t keys = inside_ ? universe_[i] & ~x : x;
            for (; keys != 0; keys &= keys - 1)
                out.push_back(32 * (i - 1) + std::countr_zero(keys));
        }
    }
};

const int INDEXED_CONTAINMENT = 512;

// One pass of both containment removals over a list sorted by element count:
// a set is compared with the kept sets of the earlier count groups only, and
// dropped when it lies inside one of them (inside = true) or holds one.
int remove_by_containment(set_t *list, bool inside) {
    int length = 0;
    while (list[length] != nullptr)
        length++;
    if (length >= INDEXED_CONTAINMENT) {
        ContainmentIndex index(list, inside);
        int n = 0, group_start = 0, group_count = -1;
        for (set_t *p = list; *p != nullptr; p++) {
            int c = count_key(*p);
            if (c != group_count) {
                // The sets of the group just ended join the files.
                for (int k = group_start; k < n; k++)
                    index.file(list[k]);
                group_count = c;
                group_start = n;
            }
            if (!index.finds(*p))
                list[n++] = *p;
        }
        list[n] = nullptr;
        return n;
    }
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

// Families of a few sets, as every node cover of a read is, keep their
// work list on the stack.
constexpr int kSmallFamily = 16;

set_family_t *sf_remove_contained(set_family_t *F) {
    set_t small[kSmallFamily + 1];
    set_t *list = F->count <= kSmallFamily ? small : ALLOC(set_t, F->count + 1);
    sort_into(F, list, cube_cmp_desc_count);
    cube_list_uniq(list, cube_cmp_desc_count);
    int n = cube_list_remove_contained(list);
    set_family_t *R = family_of(list, n, F->sf_size);
    if (list != small)
        util_release(list);
    sf_free(F);
    return R;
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
