// Expansion of cubes into primes against the OFF-set, and the cube orderings
// that expand and reduce share.
#include "twolevel/calder.h"

#include "foundation/contain.h"
#include "foundation/mincov.h"
#include "foundation/unate.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <optional>
#include <vector>

namespace {

inline int nb() {
    return cube_layout.n_bits;
}

// Marks the flags of an indexed family as unknown, or as no longer those its
// last indexed pass left (defined with the index).
void forget_flags(const set_family_t *F);
void flags_changed(const set_family_t *F);

void make_inactive(set_family_t *F, set_t p) {
    set_reset_flag(p, ACTIVE);
    F->n_active--;
    flags_changed(F);
}

// Makes inactive the active cubes of CC (if any) that r does not contain:
// they can no longer be covered.
void drop_uncoverable(set_family_t *CC, const util_word_t *r) {
    if (CC != nullptr)
        for (int k = 0; k < CC->count; k++) {
            set_t p = sf_set(CC, k);
            if (set_test_flag(p, ACTIVE) && !setp_subset(p, r))
                make_inactive(CC, p);
        }
}

// The family rebuilt in the order of a sorted pointer list.
set_family_t *rebuild(set_family_t *F, set_t *list) {
    set_family_t *R = sf_from_list(list, F->count, F->sf_size);
    sf_free(F);
    return R;
}

// For each active OFF cube, the parts of it that conflict with RAISE: the
// sets that a choice of parts to keep lowered must meet.
set_family_t *blocking_sets(set_family_t *BB, const util_word_t *RAISE) {
    set_family_t *B = sf_new(BB->n_active, nb());
    set_t t = set_new(nb());
    for (int k = 0; k < BB->count; k++) {
        set_t p = sf_set(BB, k);
        if (!set_test_flag(p, ACTIVE))
            continue;
        set_clear(t, nb());
        cube_raise_conflicts(t, p, RAISE);
        B = sf_add_set(B, t);
    }
    set_free(t);
    return B;
}

// The unravelled blocking sets that still call for a choice. A set that holds
// a part outside FREESET is met already: that part is not in RAISE and is
// never raised, so the OFF cube stays apart through it. Counting such a part
// as a choice would let the covering lower a free part for nothing and leave
// the expanded cube short of a prime.
set_family_t *sets_to_meet(set_family_t *B, const util_word_t *FREESET) {
    set_t fixed = set_diff(set_new(nb()), cube_layout.full_cube, FREESET);
    B->n_active = 0;
    for (int k = 0; k < B->count; k++) {
        set_t s = sf_set(B, k);
        if (setp_disjoint(s, fixed)) {
            set_put_flag(s, ACTIVE);
            B->n_active++;
        } else {
            set_reset_flag(s, ACTIVE);
        }
    }
    if (B->n_active < B->count)
        sf_remove_inactive(B);
    set_free(fixed);
    return B;
}

// The cover holding one prime: RAISE with every part of FREESET raised.
set_family_t *raise_all(const util_word_t *RAISE, const util_word_t *FREESET) {
    set_family_t *P = sf_new(1, nb());
    sf_add_set(P, RAISE);
    set_or(sf_set(P, 0), sf_set(P, 0), FREESET);
    set_put_flag(sf_set(P, 0), CUBE_PRIME);
    return P;
}

} // namespace

namespace {

// F's cubes as a pointer list in the order of sort_by_column_weight.
set_t *column_weight_order(set_family_t *F, int (*compare)(const void *, const void *)) {
    int *counts = sf_column_counts(F);
    set_t *list = sf_pointer_list(F);
    for (int k = 0; k < F->count; k++) {
        set_t p = list[k];
        // Only the low 16 bits are kept; the sum itself may pass an int.
        long key = 0;
        for (int b = 0; b < F->sf_size; b++)
            if (set_member(p, b))
                key += counts[b];
        set_put_key(p, (int)(key & 0xffff));
    }
    util_release(counts);
    cube_sort_pointers(list, F->count, compare);
    return list;
}

// The swaps of shuffle_cubes, on one cover.
void shuffle_swaps(set_family_t *F) {
    set_t tmp = set_new(F->sf_size);
    for (int n = F->count - 1; n >= 1; n--) {
        int m = (int)(((long)n * 23 + 997) % n);
        if (m == n)
            continue;
        set_copy(tmp, sf_set(F, n));
        set_copy(sf_set(F, n), sf_set(F, m));
        set_copy(sf_set(F, m), tmp);
    }
    set_free(tmp);
}

} // namespace

set_family_t *sort_by_column_weight(set_family_t *F, int (*compare)(const void *, const void *)) {
    return rebuild(F, column_weight_order(F, compare));
}

set_family_t *sort_by_column_weight2(set_family_t *F, set_family_t **Fold,
                                     int (*compare)(const void *, const void *)) {
    set_t *list = column_weight_order(F, compare);
    set_family_t *old = *Fold;
    set_family_t *moved = sf_new(F->count, old->sf_size);
    for (int k = 0; k < F->count; k++)
        sf_add_set(moved, sf_set(old, (int)((list[k] - F->words) / F->words_per_set)));
    sf_free(old);
    *Fold = moved;
    return rebuild(F, list);
}

set_family_t *sort_by_distance(set_family_t *F) {
    int best = -1, best_count = -1;
    for (int k = 0; k < F->count; k++) {
        int n = set_count(sf_set(F, k));
        if (n > best_count) {
            best_count = n;
            best = k;
        }
    }
    if (best < 0)
        return F;
    set_t largest = set_dup(sf_set(F, best));
    set_t *list = sf_pointer_list(F);
    for (int k = 0; k < F->count; k++) {
        set_t p = list[k];
        int ones = set_count(p);
        int key =
            (cube_layout.n_vars - cube_distance(largest, p)) * 128 + (ones < 127 ? ones : 127);
        set_put_key(p, key & 0xffff);
    }
    set_free(largest);
    cube_sort_pointers(list, F->count, cube_cmp_desc_count);
    return rebuild(F, list);
}

set_family_t *shuffle_cubes(set_family_t *F) {
    shuffle_swaps(F);
    return F;
}

set_family_t *shuffle_cubes2(set_family_t *F, set_family_t *Fold) {
    shuffle_swaps(F);
    shuffle_swaps(Fold);
    return F;
}

set_family_t *sf_sort_by_size(set_family_t *F) {
    return rebuild(F, sf_sorted_list(F, cube_cmp_desc_count));
}

void setup_blocking(set_family_t *BB, set_family_t *CC) {
    forget_flags(BB);
    if (BB != nullptr) {
        for (int k = 0; k < BB->count; k++)
            set_put_flag(sf_set(BB, k), ACTIVE);
        BB->n_active = BB->count;
    }
    if (CC != nullptr) {
        CC->n_active = 0;
        for (int k = 0; k < CC->count; k++) {
            set_t p = sf_set(CC, k);
            if (set_test_flag(p, CUBE_COVERED) || set_test_flag(p, CUBE_PRIME)) {
                set_reset_flag(p, ACTIVE);
            } else {
                set_put_flag(p, ACTIVE);
                CC->n_active++;
            }
        }
    }
}

void elim_lowering(set_family_t *BB, set_family_t *CC, set_t RAISE, set_t FREESET) {
    set_t r = set_or(set_new(nb()), RAISE, FREESET);
    for (int k = 0; k < BB->count; k++) {
        set_t p = sf_set(BB, k);
        if (set_test_flag(p, ACTIVE) && !cube_distance_zero(p, r))
            make_inactive(BB, p);
    }
    drop_uncoverable(CC, r);
    set_free(r);
}

void essen_parts(set_family_t *BB, set_family_t *CC, set_t RAISE, set_t FREESET) {
    set_t xlower = set_clear(set_new(nb()), nb());
    for (int k = 0; k < BB->count; k++) {
        set_t p = sf_set(BB, k);
        if (!set_test_flag(p, ACTIVE))
            continue;
        int d = cube_distance_01(p, RAISE);
        if (d == 0)
            calder_fatal("ON-set and OFF-set are not orthogonal");
        if (d == 1) {
            cube_raise_conflicts(xlower, p, RAISE);
            make_inactive(BB, p);
        }
    }
    if (!setp_empty(xlower)) {
        set_diff(FREESET, FREESET, xlower);
        elim_lowering(BB, CC, RAISE, FREESET);
    }
    set_free(xlower);
    if (debug_word & 0x8)
        std::printf("ESSEN_PARTS:\tRAISE=%s FREESET=%s\n", cube_text(RAISE), cube_text2(FREESET));
}

// ---- the OFF-set as bit columns ----

namespace {

// A family's parts as bit columns, for passes that take whole words of cubes
// at a time: bit k of column b is set when cube k has part b.
struct cube_columns_t {
    int count = 0, words = 0; // cubes, 64-bit words per column
    bool degenerate = false;  // some cube has no part in some variable
    std::vector<std::uint64_t> column;
};

struct BlockingIndex {
    const set_family_t *family = nullptr;
    cube_columns_t columns;
    std::vector<std::uint64_t> ones, twos, miss;
    // The cubes last made active here. Until setup_blocking runs on the
    // family again, every other cube of it is inactive (the passes between
    // only make cubes inactive), so the next pass rewrites just these flags
    // and those of its own survivors.
    std::vector<std::uint64_t> written;
    bool flags_known = false;
    // The active cubes are exactly those of written: no pass has made one
    // inactive since the indexed pass.
    bool flags_exact = false;
};

BlockingIndex *current_index = nullptr;

void forget_flags(const set_family_t *F) {
    if (current_index != nullptr && current_index->family == F)
        current_index->flags_known = current_index->flags_exact = false;
}

void flags_changed(const set_family_t *F) {
    if (current_index != nullptr && current_index->family == F)
        current_index->flags_exact = false;
}

// Smaller families are cheaper to scan than to index.
const int INDEX_MIN_CUBES = 1024;

inline bool var_full(const util_word_t *s, int v) {
    const util_word_t *m = cube_layout.var_mask[v];
    for (int w = cube_layout.var_first_word[v]; w <= cube_layout.var_last_word[v]; w++)
        if ((s[w] & m[w]) != m[w])
            return false;
    return true;
}

// Whether some variable of p has no part.
bool cube_degenerate(const util_word_t *p) {
    for (int i = 1; i <= cube_layout.binary_last_word; i++)
        if (cube_detail::binary_conflicts(p[i], cube_detail::binary_word_mask(i)) != 0)
            return true;
    for (int v = cube_layout.n_binary_vars; v < cube_layout.n_vars; v++) {
        const util_word_t *m = cube_layout.var_mask[v];
        bool any = false;
        for (int w = cube_layout.var_first_word[v]; w <= cube_layout.var_last_word[v] && !any; w++)
            any = (p[w] & m[w]) != 0;
        if (!any)
            return true;
    }
    return false;
}

void cube_columns_build(cube_columns_t &C, const set_family_t *F) {
    C.count = F->count;
    C.words = (F->count + 63) / 64;
    C.degenerate = false;
    const int n = nb(), nw = set_words(n);
    C.column.assign((size_t)n * C.words, 0);
    // 64 cubes at a time into one word per part, then one store per part:
    // the columns are far apart, the block's words are not.
    std::vector<std::uint64_t> block(n);
    for (int w = 0; w < C.words; w++) {
        std::fill(block.begin(), block.end(), 0);
        const int first = 64 * w, last = std::min(C.count, first + 64);
        for (int k = first; k < last; k++) {
            const util_word_t *p = sf_set(F, k);
            const std::uint64_t bit = 1ull << (k - first);
            for (int i = 1; i <= nw; i++)
                for (util_word_t x = p[i]; x != 0; x &= x - 1) {
                    int b = 32 * (i - 1) + std::countr_zero(x);
                    if (b < n)
                        block[b] |= bit;
                }
            if (!C.degenerate)
                C.degenerate = cube_degenerate(p);
        }
        for (int b = 0; b < n; b++)
            C.column[(size_t)b * C.words + w] = block[b];
    }
}

// The cubes that have a part of s in variable v, into out (C.words words).
void cube_columns_meeting(const cube_columns_t &C, const util_word_t *s, int v,
                          std::uint64_t *out) {
    std::fill(out, out + C.words, 0);
    for (int b = cube_layout.var_first_bit[v]; b <= cube_layout.var_last_bit[v]; b++)
        if (set_member(s, b)) {
            const std::uint64_t *col = C.column.data() + (size_t)b * C.words;
            for (int w = 0; w < C.words; w++)
                out[w] |= col[w];
        }
}

// Whether a variable needs no test: s is full in v and no cube is degenerate.
bool cube_columns_skip(const cube_columns_t &C, const util_word_t *s, int v) {
    return !C.degenerate && var_full(s, v);
}

// Whether some cube of the set `which` (C.words words) has part b.
bool cube_columns_any(const cube_columns_t &C, int b, const std::uint64_t *which) {
    const std::uint64_t *col = C.column.data() + (size_t)b * C.words;
    for (int w = 0; w < C.words; w++)
        if ((col[w] & which[w]) != 0)
            return true;
    return false;
}

} // namespace

blocking_index_scope::blocking_index_scope(const set_family_t *R)
    : saved_(current_index), own_(nullptr) {
    if (R->count < INDEX_MIN_CUBES)
        return;
    BlockingIndex *I = new BlockingIndex;
    I->family = R;
    cube_columns_build(I->columns, R);
    I->ones.resize(I->columns.words);
    I->twos.resize(I->columns.words);
    I->miss.resize(I->columns.words);
    I->written.resize(I->columns.words);
    own_ = I;
    current_index = I;
}

blocking_index_scope::~blocking_index_scope() {
    BlockingIndex *own = static_cast<BlockingIndex *>(own_),
                  *saved = static_cast<BlockingIndex *>(saved_);
    // An outer index of the same family no longer knows its flags.
    if (own != nullptr && saved != nullptr && saved->family == own->family)
        saved->flags_known = false;
    delete own;
    current_index = saved;
}

bool blocking_indexed(const set_family_t *BB) {
    return current_index != nullptr && current_index->family == BB &&
           current_index->columns.count == BB->count;
}

void essen_parts_all_active(set_family_t *BB, set_family_t *CC, set_t RAISE, set_t FREESET) {
    if (!blocking_indexed(BB)) {
        setup_blocking(BB, nullptr);
        essen_parts(BB, CC, RAISE, FREESET);
        return;
    }
    BlockingIndex &I = *current_index;
    const cube_columns_t &C = I.columns;
    const int W = C.words;
    const std::uint64_t last_valid = C.count % 64 == 0 ? ~0ull : (1ull << (C.count % 64)) - 1;
    std::uint64_t *ones = I.ones.data(), *twos = I.twos.data(), *miss = I.miss.data();
    std::fill(ones, ones + W, 0);
    std::fill(twos, twos + W, 0);
    // Conflicts with RAISE counted per cube up to two, variable by variable:
    // a cube conflicts in v when it has none of RAISE's parts there.
    for (int v = 0; v < cube_layout.n_vars; v++) {
        if (cube_columns_skip(C, RAISE, v))
            continue;
        cube_columns_meeting(C, RAISE, v, miss);
        for (int w = 0; w < W; w++) {
            std::uint64_t conflict = ~miss[w] & (w == W - 1 ? last_valid : ~0ull);
            twos[w] |= ones[w] & conflict;
            ones[w] |= conflict;
        }
    }
    for (int w = 0; w < W; w++)
        if ((~ones[w] & (w == W - 1 ? last_valid : ~0ull)) != 0)
            calder_fatal("ON-set and OFF-set are not orthogonal");
    // The cubes at distance 1 lower their parts in the variable where they
    // conflict: a part b joins xlower when a cube conflicting in b's variable
    // has it (b is never one of RAISE's parts there).
    set_t xlower = set_clear(set_new(nb()), nb());
    for (int w = 0; w < W; w++)
        ones[w] &= ~twos[w];
    for (int v = 0; v < cube_layout.n_vars; v++) {
        if (cube_columns_skip(C, RAISE, v))
            continue;
        cube_columns_meeting(C, RAISE, v, miss);
        bool any = false;
        for (int w = 0; w < W; w++)
            any |= (miss[w] = ones[w] & ~miss[w]) != 0;
        if (!any)
            continue;
        for (int b = cube_layout.var_first_bit[v]; b <= cube_layout.var_last_bit[v]; b++)
            if (!set_member(RAISE, b) && cube_columns_any(C, b, miss))
                set_insert(xlower, b);
    }
    // The cubes at distance 2 or more stay, unless the lowering leaves them
    // without a part of r = RAISE OR FREESET in some variable.
    if (!setp_empty(xlower)) {
        set_diff(FREESET, FREESET, xlower);
        set_t r = set_or(set_new(nb()), RAISE, FREESET);
        for (int v = 0; v < cube_layout.n_vars; v++) {
            if (cube_columns_skip(C, r, v))
                continue;
            cube_columns_meeting(C, r, v, miss);
            for (int w = 0; w < W; w++)
                twos[w] &= miss[w];
        }
        drop_uncoverable(CC, r);
        set_free(r);
    }
    set_free(xlower);
    int active = 0;
    std::uint64_t *written = I.written.data();
    const int stride = BB->words_per_set;
    for (int w = 0; w < W; w++) {
        const std::uint64_t stay = twos[w];
        active += std::popcount(stay);
        if (I.flags_known) {
            for (std::uint64_t touch = stay | written[w]; touch != 0; touch &= touch - 1) {
                int j = std::countr_zero(touch);
                util_word_t *p = BB->words + (long)(64 * w + j) * stride;
                p[0] = (p[0] & ~(util_word_t)ACTIVE) | ((util_word_t)((stay >> j) & 1) * ACTIVE);
            }
        } else {
            util_word_t *p = BB->words + (long)64 * w * stride;
            const int n = std::min(64, C.count - 64 * w);
            for (int j = 0; j < n; j++, p += stride)
                p[0] = (p[0] & ~(util_word_t)ACTIVE) | ((util_word_t)((stay >> j) & 1) * ACTIVE);
        }
        written[w] = stay;
    }
    I.flags_known = I.flags_exact = true;
    BB->n_active = active;
    if (debug_word & 0x8)
        std::printf("ESSEN_PARTS:\tRAISE=%s FREESET=%s\n", cube_text(RAISE), cube_text2(FREESET));
}

void essen_raising(set_family_t *BB, set_t RAISE, set_t FREESET) {
    set_t u = set_clear(set_new(nb()), nb());
    if (blocking_indexed(BB) && current_index->flags_exact) {
        // Only the free parts matter: those no active cube has are raised.
        const BlockingIndex &I = *current_index;
        for (int b = 0; b < nb(); b++)
            if (set_member(FREESET, b) && cube_columns_any(I.columns, b, I.written.data()))
                set_insert(u, b);
    } else {
        for (int k = 0; k < BB->count; k++)
            if (set_test_flag(sf_set(BB, k), ACTIVE))
                set_or(u, u, sf_set(BB, k));
    }
    set_t xraise = set_diff(set_new(nb()), FREESET, u);
    set_or(RAISE, RAISE, xraise);
    set_diff(FREESET, FREESET, xraise);
    set_free(xraise);
    set_free(u);
    if (debug_word & 0x8)
        std::printf("ESSEN_RAISING:\tRAISE=%s FREESET=%s\n", cube_text(RAISE), cube_text2(FREESET));
}

int most_frequent(set_family_t *CC, set_t FREESET) {
    std::vector<int> count(nb(), 0);
    if (CC != nullptr)
        for (int k = 0; k < CC->count; k++) {
            set_t p = sf_set(CC, k);
            if (set_test_flag(p, ACTIVE))
                set_add_counts(p, count.data(), 1);
        }
    int best = -1, best_count = -1;
    for (int b = 0; b < nb(); b++)
        if (set_member(FREESET, b) && count[b] > best_count) {
            best = b;
            best_count = count[b];
        }
    if (debug_word & 0x8)
        std::printf("MOST_FREQUENT:\tbest=%d FREESET=%s\n", best, cube_text(FREESET));
    return best;
}

int feasibly_covered(set_family_t *BB, const util_word_t *c, const util_word_t *RAISE,
                     set_t new_lower) {
    set_t r = set_or(set_new(nb()), RAISE, c);
    set_clear(new_lower, nb());
    int ok = 1;
    for (int k = 0; k < BB->count && ok; k++) {
        set_t p = sf_set(BB, k);
        if (!set_test_flag(p, ACTIVE))
            continue;
        int d = cube_distance_01(p, r);
        if (d == 0)
            ok = 0;
        else if (d == 1)
            cube_raise_conflicts(new_lower, p, r);
    }
    set_free(r);
    return ok;
}

void select_feasible(set_family_t *BB, set_family_t *CC, set_t RAISE, set_t FREESET,
                     set_t SUPER_CUBE, int *num_covered) {
    std::vector<set_t> cand;
    for (int k = 0; k < CC->count; k++)
        if (set_test_flag(sf_set(CC, k), ACTIVE))
            cand.push_back(sf_set(CC, k));
    std::vector<set_t> lower;
    for (size_t k = 0; k < cand.size(); k++)
        lower.push_back(set_new(nb()));
    size_t ncand = cand.size();
    for (;;) {
        essen_raising(BB, RAISE, FREESET);
        size_t kept = 0;
        for (size_t i = 0; i < ncand; i++) {
            set_t p = cand[i];
            if (!set_test_flag(p, ACTIVE))
                continue;
            if (setp_subset(p, RAISE)) {
                (*num_covered)++;
                set_or(SUPER_CUBE, SUPER_CUBE, p);
                make_inactive(CC, p);
                set_put_flag(p, CUBE_COVERED);
            } else if (feasibly_covered(BB, p, RAISE, lower[kept])) {
                cand[kept++] = p;
            }
        }
        if (debug_word & 0x8)
            std::printf("SELECT_FEASIBLE: started with %d pfcc, ended with %d fcc\n", (int)ncand,
                        (int)kept);
        ncand = kept;
        if (kept == 0)
            break;
        int best = -1, best_score = 0, best_size = 9999;
        for (size_t i = 0; i < kept; i++) {
            int score = 0;
            for (size_t j = 0; j < kept; j++)
                if (setp_disjoint(cand[j], lower[i]))
                    score++;
            int size = set_count_and(cand[i], FREESET);
            if (score > best_score || (score == best_score && size < best_size)) {
                best = (int)i;
                best_score = score;
                best_size = size;
            }
        }
        if (best < 0)
            break;
        set_or(RAISE, RAISE, cand[best]);
        set_diff(FREESET, FREESET, RAISE);
        if (debug_word & 0x8)
            std::printf("FEASIBLE:  \tRAISE=%s FREESET=%s\n", cube_text(RAISE),
                        cube_text2(FREESET));
        essen_parts(BB, CC, RAISE, FREESET);
    }
    for (set_t s : lower)
        set_free(s);
}

void expand_mincov(set_family_t *BB, set_t RAISE, set_t FREESET) {
    set_family_t *B = blocking_sets(BB, RAISE);
    set_t t = set_new(nb());
    long sum = 0;
    bool too_big = false;
    for (int k = 0; k < B->count && !too_big; k++) {
        long product = 1;
        for (int v = cube_layout.n_binary_vars; v < cube_layout.n_vars; v++) {
            int n = set_and_nonempty(t, sf_set(B, k), cube_layout.var_mask[v]) ? set_count(t) : 0;
            if (n > 1)
                product *= n;
            if (product > 500)
                break;
        }
        sum += product;
        too_big = product > 500 || sum > 500;
    }
    set_free(t);
    if (too_big) {
        sf_free(B);
        for (int b = 0; b < nb(); b++)
            if (set_member(FREESET, b)) {
                set_insert(RAISE, b);
                break;
            }
        set_diff(FREESET, FREESET, RAISE);
        essen_parts(BB, nullptr, RAISE, FREESET);
        return;
    }
    B = sets_to_meet(unravel_from(B, cube_layout.n_binary_vars), FREESET);
    set_t xlower = sf_mincov(B);
    sf_free(B);
    set_t xraise = set_diff(set_new(nb()), FREESET, xlower);
    set_or(RAISE, RAISE, xraise);
    set_free(xraise);
    set_free(xlower);
    set_clear(FREESET, nb());
    BB->n_active = 0;
    if (debug_word & 0x8)
        std::printf("MINCOV:    \tRAISE=%s FREESET=%s\n", cube_text(RAISE), cube_text2(FREESET));
}

void expand1(set_family_t *BB, set_family_t *CC, set_t RAISE, set_t FREESET,
             set_t OVEREXPANDED_CUBE, set_t SUPER_CUBE, set_t INIT_LOWER, int *num_covered,
             set_t c) {
    if (debug_word & 0x8)
        std::printf("\nEXPAND1:    \t%s\n", cube_text(c));
    set_put_flag(c, CUBE_PRIME);
    *num_covered = 0;
    set_copy(SUPER_CUBE, c);
    set_copy(RAISE, c);
    set_diff(FREESET, cube_layout.full_cube, RAISE);
    if (setp_empty(INIT_LOWER)) {
        setup_blocking(nullptr, CC);
        essen_parts_all_active(BB, CC, RAISE, FREESET);
    } else {
        setup_blocking(BB, CC);
        set_diff(FREESET, FREESET, INIT_LOWER);
        elim_lowering(BB, CC, RAISE, FREESET);
        essen_parts(BB, CC, RAISE, FREESET);
    }
    set_or(OVEREXPANDED_CUBE, RAISE, FREESET);
    if (CC->n_active > 0)
        select_feasible(BB, CC, RAISE, FREESET, SUPER_CUBE, num_covered);
    while (CC->n_active > 0) {
        int b = most_frequent(CC, FREESET);
        if (b < 0)
            break;
        set_insert(RAISE, b);
        set_remove(FREESET, b);
        essen_parts(BB, CC, RAISE, FREESET);
    }
    while (BB->n_active > 0)
        expand_mincov(BB, RAISE, FREESET);
    set_or(RAISE, RAISE, FREESET);
}

namespace {

// The working cubes of one expand pass.
struct ExpandWork {
    set_t RAISE, FREESET, OVER, SUPER, INIT_LOWER;
};

// With nonsparse, the parts of the multiple-valued variables stay lowered.
set_t init_lower(set_t r, int nonsparse) {
    set_clear(r, nb());
    if (nonsparse)
        for (int v = 0; v < cube_layout.n_vars; v++)
            if (cube_layout.var_is_mv[v])
                set_or(r, r, cube_layout.var_mask[v]);
    return r;
}

// The pass of expand over an ordered F: one (k, p, w) expands cube k (p)
// through expand1 and returns the number of cubes it covered, or returns -1
// when it settled p and its flags itself.
template <class ExpandOne>
set_family_t *expand_cubes(set_family_t *F, int nonsparse, ExpandOne &&one) {
    int n = nb();
    ExpandWork w{set_new(n), set_new(n), set_new(n), set_new(n), init_lower(set_new(n), nonsparse)};
    for (int k = 0; k < F->count; k++) {
        set_reset_flag(sf_set(F, k), CUBE_COVERED);
        set_reset_flag(sf_set(F, k), CUBE_NOT_ESSENTIAL);
    }
    for (int k = 0; k < F->count; k++) {
        set_t p = sf_set(F, k);
        if (set_test_flag(p, CUBE_PRIME) || set_test_flag(p, CUBE_COVERED))
            continue;
        int num_covered = one(k, p, w);
        if (num_covered < 0)
            continue;
        if (debug_word & 0x4)
            std::printf("EXPAND: %s (covered %d)\n", cube_text(p), num_covered);
        set_copy(p, w.RAISE);
        set_put_flag(p, CUBE_PRIME);
        set_reset_flag(p, CUBE_COVERED);
        if (num_covered == 0 && !setp_equal(p, w.OVER))
            set_put_flag(p, CUBE_NOT_ESSENTIAL);
    }
    F->n_active = 0;
    for (int k = 0; k < F->count; k++) {
        set_t p = sf_set(F, k);
        if (set_test_flag(p, CUBE_COVERED)) {
            set_reset_flag(p, ACTIVE);
        } else {
            set_put_flag(p, ACTIVE);
            F->n_active++;
        }
    }
    if (F->n_active < F->count)
        sf_remove_inactive(F);
    for (set_t c : {w.RAISE, w.FREESET, w.OVER, w.SUPER, w.INIT_LOWER})
        set_free(c);
    return F;
}

// Every cube of F inside p is covered; p itself stays, as a prime.
void cover_inside(set_family_t *F, set_t p) {
    for (int k = 0; k < F->count; k++)
        if (setp_subset(sf_set(F, k), p))
            set_put_flag(sf_set(F, k), CUBE_COVERED);
    set_put_flag(p, CUBE_PRIME);
    set_reset_flag(p, CUBE_COVERED);
}

set_family_t *expand_order(set_family_t *F) {
    if (calder_switches.shuffle_order)
        return shuffle_cubes(F);
    return sort_by_column_weight(F, cube_cmp_asc_count);
}

} // namespace

set_family_t *expand(set_family_t *F, set_family_t *R, int nonsparse) {
    F = expand_order(F);
    std::optional<blocking_index_scope> index;
    set_t lower = init_lower(set_new(nb()), nonsparse);
    if (setp_empty(lower) && F->count >= 4)
        index.emplace(R);
    set_free(lower);
    return expand_cubes(F, nonsparse, [&](int, set_t p, ExpandWork &w) {
        int num_covered;
        expand1(R, F, w.RAISE, w.FREESET, w.OVER, w.SUPER, w.INIT_LOWER, &num_covered, p);
        return num_covered;
    });
}

set_family_t *nc_expand(set_family_t *F, set_family_t *Fold, int nonsparse) {
    if (calder_switches.shuffle_order)
        F = Fold != nullptr ? shuffle_cubes2(F, Fold) : shuffle_cubes(F);
    else if (Fold != nullptr)
        F = sort_by_column_weight2(F, &Fold, cube_cmp_asc_count);
    else
        F = sort_by_column_weight(F, cube_cmp_asc_count);
    F = expand_cubes(F, nonsparse, [&](int k, set_t p, ExpandWork &w) {
        set_family_t *R = ro_reduced_offset(k, F, Fold);
        int num_covered;
        nc_expand1(R, F, w.RAISE, w.FREESET, w.OVER, w.SUPER, w.INIT_LOWER, &num_covered, p);
        return num_covered;
    });
    sf_free(Fold);
    return F;
}

set_family_t *nc_expand_small(set_family_t *F, int nonsparse) {
    F = expand_order(F);
    set_t X = set_new(nb()), lower = set_new(nb()), t = set_new(nb());
    F = expand_cubes(F, nonsparse, [&](int, set_t p, ExpandWork &w) {
        ro_overexpanded_cube(p, X, nullptr);
        if (setp_equal(X, p)) {
            cover_inside(F, p);
            return -1;
        }
        if (nonsparse) {
            set_diff(t, w.INIT_LOWER, p);
            set_diff(X, X, t);
        }
        set_family_t *R = ro_compute_offset(p, X);
        if (R->count == 0) {
            set_copy(p, X);
            cover_inside(F, p);
            return -1;
        }
        set_diff(lower, cube_layout.full_cube, X);
        int num_covered;
        nc_expand1(R, F, w.RAISE, w.FREESET, w.OVER, w.SUPER, lower, &num_covered, p);
        return num_covered;
    });
    for (set_t c : {X, lower, t})
        set_free(c);
    return F;
}

set_family_t *find_all_primes(set_family_t *BB, set_t RAISE, set_t FREESET) {
    // Nothing blocks any more: every free part is raised, as the general
    // case does with an empty cover of no blocking sets.
    if (BB->n_active == 0)
        return raise_all(RAISE, FREESET);
    set_family_t *B = blocking_sets(BB, RAISE);
    B = sets_to_meet(unravel_from(B, cube_layout.n_binary_vars), FREESET);
    if (B->count == 0) {
        sf_free(B);
        return raise_all(RAISE, FREESET);
    }
    B = sf_remove_containing(B);
    set_t t = set_new(nb());
    set_family_t *B1 = unate_all_minimal_covers(B);
    sf_free(B);
    for (int k = 0; k < B1->count; k++) {
        set_t s = sf_set(B1, k);
        set_diff(t, FREESET, s);
        set_or(t, t, RAISE);
        set_copy(s, t);
        set_put_flag(s, CUBE_PRIME);
    }
    set_free(t);
    return B1;
}

namespace {

// all_primes with the blocking cover of each cube that is not yet prime
// given by blocking (p).
template <class Blocking> set_family_t *primes_each(set_family_t *F, Blocking &&blocking) {
    set_family_t *Fall = sf_new(F->count, nb());
    set_t RAISE = set_new(nb()), FREESET = set_new(nb());
    for (int k = 0; k < F->count; k++) {
        set_t p = sf_set(F, k);
        if (set_test_flag(p, CUBE_PRIME)) {
            Fall = sf_add_set(Fall, p);
            continue;
        }
        set_family_t *R = blocking(p);
        set_copy(RAISE, p);
        set_diff(FREESET, cube_layout.full_cube, RAISE);
        setup_blocking(R, nullptr);
        essen_parts(R, nullptr, RAISE, FREESET);
        Fall = sf_append(Fall, find_all_primes(R, RAISE, FREESET));
    }
    set_free(RAISE);
    set_free(FREESET);
    return Fall;
}

} // namespace

set_family_t *all_primes(set_family_t *F, set_family_t *R) {
    return primes_each(F, [R](set_t) { return R; });
}

set_family_t *nc_all_primes(set_family_t *G) {
    return primes_each(G, [](set_t p) { return ro_compute_offset(p, cube_layout.full_cube); });
}
