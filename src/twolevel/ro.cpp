// Reduced offsets: for a cube of an ON-set cover, the OFF-set cubes that can
// block its expansion, computed from F ∪ D over a cofactor tree and cached by
// key; and the fast minimizer of node functions built on them.
#include "twolevel/calder.h"
#include "twolevel/verify.h"

#include "foundation/contain.h"
#include "foundation/unate.h"

#include <algorithm>
#include <bit>
#include <climits>
#include <cstdio>
#include <vector>

// Finds, for a cube of a cover, the OFF-set cubes that can block its expansion, using just F and
// D. ro_setup copies both and builds a tree of cofactors; ro_reduced_offset then serves a held
// offset whose key lies inside the cube, or takes a key from a run of cubes and walks the tree
// within an overexpanded cube. The state is global and serves one setup at a time; offsets belong
// to it until ro_cleanup. The recursions report a full result or an exceeded budget through flags,
// to be read right after the call. ro_minimize runs the whole sequence.
set_family_t *ro_current_offset = nullptr;
set_t ro_current_key = nullptr;
int ro_depth_threshold = 0;
// Set when the offset just returned is the full cover, which lets a parent drop or skip the other
// half. The next call overwrites it.
int ro_universe_flag = 0;
// Lets a search beside the key go on into a second half; a leaf clears it once the binary variable
// in question has been settled.
int ro_continue_flag = 0;
long cover_cube_limit = 0;

long cover_cube_bound() {
    if (cover_cube_limit > 0)
        return cover_cube_limit;
    // The bound falls as cubes get longer: where set_words gives 3 it is 4194304 / 4, or 1048576
    // cubes, and offset_bound takes a quarter of that, 262144.
    return (1L << 22) / (set_words(cube_layout.n_bits) + 1);
}

namespace {

// Offsets are computed again and again: a run gives way to a shorter one
// before its offset would take much memory (a quarter of the bound).
long offset_bound() {
    return cover_cube_limit > 0 ? cover_cube_limit : cover_cube_bound() / 4;
}

} // namespace

namespace {

inline int nb() {
    return cube_layout.n_bits;
}

// The tree, the cache and the current offset of the setup in force. The lists in the tree borrow
// the cubes of copy, and the current offset belongs either to the cache or, with current_owned, to
// this state, so that it is freed once.
struct RoState {
    bool live = false;
    set_family_t *copy = nullptr; // F's cubes, then D's: every list of the tree points into it
    ro_tree_node_t *root = nullptr;
    int level = 1, frequency = 3, key_bound = 0;
    std::vector<ro_cache_entry_t> cache;
    int used = 0;
    long size_limit = 0;
    // The current offset: owned here when the cache does not hold it;
    // reusable by the lookup unless it covers only an overexpanded cube.
    bool current_owned = false, current_reusable = false;
    // A bound on the covers of one offset computation; past it the
    // computation gives up (overflow) and the caller takes a shorter run.
    long budget = LONG_MAX;
    bool overflow = false, shortened = false;
    // Statistics, kept while trace_steps is set.
    int offsets = 0, max_offset = 0, overexpansions = 0;
    long offset_msec = 0, overexpand_msec = 0;
};
RoState ro;

// ---- small helpers ----

// A work cube released at the end of its scope.
struct Cube {
    set_t s;
    Cube() : s(set_new(nb())) {}
    explicit Cube(const util_word_t *a) : s(set_copy(set_new(nb()), a)) {}
    ~Cube() { set_free(s); }
    Cube(const Cube &) = delete;
    Cube &operator=(const Cube &) = delete;
    operator set_t() const { return s; }
};

inline int list_size(cube_list_t T) {
    return cube_list_size(T);
}

// Slot 0 owns the cofactor cube, slot 1 holds the end pointer, the cubes follow and a null closes
// them; the 3 extra slots are the two in front and that null. The cubes are borrowed, not copied.
cube_list_t list_new(int room, const util_word_t *cofactor) {
    cube_list_t T = ALLOC(set_t, room + 3);
    T[0] = set_copy(set_new(nb()), cofactor);
    T[2] = nullptr;
    T[1] = reinterpret_cast<set_t>(T + 3);
    return T;
}

// Has to be called whenever a list was filled or shortened, since both the null and the end
// pointer mark its length.
inline void list_close(cube_list_t T, set_t *end) {
    *end++ = nullptr;
    T[1] = reinterpret_cast<set_t>(end);
}

// Copies the pointers so that a recursion can filter and free its list while the tree keeps its
// own.
cube_list_t list_copy(cube_list_t T) {
    cube_list_t R = list_new(list_size(T), T[0]);
    set_t *out = R + 2;
    for (set_t *p = T + 2; *p != nullptr; p++)
        *out++ = *p;
    list_close(R, out);
    return R;
}

set_family_t *empty_cover() {
    return sf_new(0, nb());
}

set_family_t *full_cover() {
    set_family_t *F = sf_new(1, nb());
    sf_add_set(F, cube_layout.full_cube);
    return F;
}

// The list's region: the parts its cofactor cube leaves free.
void region_of(set_t r, const util_word_t *cofactor) {
    set_diff(r, cube_layout.full_cube, cofactor);
}

// Whether a has a part of variable v inside h.
bool meets_in_var(const util_word_t *a, const util_word_t *h, int v) {
    const util_word_t *m = cube_layout.var_mask[v];
    for (int w = cube_layout.var_first_word[v]; w <= cube_layout.var_last_word[v]; w++)
        if ((a[w] & h[w] & m[w]) != 0)
            return true;
    return false;
}

bool var_empty(const util_word_t *a, int v) {
    const util_word_t *m = cube_layout.var_mask[v];
    for (int w = cube_layout.var_first_word[v]; w <= cube_layout.var_last_word[v]; w++)
        if ((a[w] & m[w]) != 0)
            return false;
    return true;
}

bool is_binary(int v) {
    return v < cube_layout.n_binary_vars;
}

// Whether the list counts as unate (after cube_list_count_parts when it has
// two cubes or more).
bool list_unate(cube_list_t T) {
    // Shorter lists return before the count, so cdata is fresh only when two cubes or more were
    // looked at. binate_split_select is called after this has said no, when the counts belong to
    // the same list.
    if (list_size(T) < 2)
        return true;
    cube_list_count_parts(T);
    return cdata.n_active_vars == cdata.vars_unate;
}

// Holds when the family is within the budget of the computation.
bool within_budget(long count) {
    if (count > ro.budget) {
        ro.overflow = true;
        return false;
    }
    return true;
}

// r0 then r1; past the budget both give way to an empty cover.
set_family_t *join(set_family_t *r0, set_family_t *r1) {
    // Both covers are used up. The sum is taken as a long, and past the budget r0 is handed back
    // with no cubes, so callers get a valid cover in either case.
    if (!within_budget((long)r0->count + r1->count)) {
        sf_free(r1);
        r0->count = 0;
        return r0;
    }
    return sf_append(r0, r1);
}

// Each cube keeps only h's parts in v; cubes left without a part there go.
void cover_restrict_var(set_family_t *R, const util_word_t *h, int v) {
    int out = 0;
    for (int k = 0; k < R->count; k++) {
        set_t p = sf_set(R, k);
        set_and(p, p, h);
        if (var_empty(p, v))
            continue;
        if (out != k)
            set_copy(sf_set(R, out), p);
        out++;
    }
    R->count = out;
}

// ---- list operations ----

// Every other cube contained in (p OR cofactor) goes, for each p in order.
void ro_list_containment(cube_list_t T) {
    int n = list_size(T);
    std::vector<char> gone(n, 0);
    set_t *c = T + 2;
    Cube pc;
    for (int i = 0; i < n; i++) {
        if (gone[i])
            continue;
        // Parts outside the list's region count as present, so containment is judged within it. Of
        // two equal cubes the first removes the second and stays itself, because removed cubes are
        // skipped as i.
        set_or(pc, c[i], T[0]);
        for (int j = 0; j < n; j++)
            if (j != i && !gone[j] && setp_subset(c[j], pc))
                gone[j] = 1;
    }
    set_t *out = T + 2;
    for (int i = 0; i < n; i++)
        if (!gone[i])
            *out++ = c[i];
    list_close(T, out);
}

// The two lists of a split on binary variable v.
void ro_binary_split(cube_list_t T, int v, const util_word_t *h0, const util_word_t *h1,
                     cube_list_t *L0, cube_list_t *L1) {
    const util_word_t *half[2] = {h0, h1};
    cube_list_t L[2];
    Cube t, lit0, lit1;
    set_and(lit0, h0, cube_layout.var_mask[v]);
    set_and(lit1, h1, cube_layout.var_mask[v]);
    const util_word_t *lit[2] = {lit0, lit1};
    for (int h = 0; h < 2; h++) {
        region_of(t, half[h]);
        set_or(t, T[0], t);
        L[h] = list_new(list_size(T), t);
    }
    set_t *out[2] = {L[0] + 2, L[1] + 2};
    std::vector<set_t> stay;
    for (set_t *p = T + 2; *p != nullptr; p++) {
        set_and(t, *p, cube_layout.var_mask[v]);
        if (setp_equal(t, lit[0]))
            *out[0]++ = *p;
        else if (setp_equal(t, lit[1]))
            *out[1]++ = *p;
        else
            stay.push_back(*p);
    }
    set_t *literal_end[2] = {out[0], out[1]};
    for (set_t p : stay) {
        set_diff(t, p, cube_layout.var_mask[v]);
        set_diff(t, t, T[0]);
        for (int h = 0; h < 2; h++) {
            bool inside = false;
            // A cube without a literal of v is dropped from a half where a literal cube contains
            // it apart from v. With p as -1 and q as 1-, p adds nothing to the half of 1 and goes
            // just to the half of 0.
            for (set_t *q = L[h] + 2; q < literal_end[h] && !inside; q++)
                inside = setp_subset(t, *q);
            if (!inside)
                *out[h]++ = p;
        }
    }
    list_close(L[0], out[0]);
    list_close(L[1], out[1]);
    *L0 = L[0];
    *L1 = L[1];
}

// The two lists of a split on v: the binary split, or the cofactors of the
// halves without contained cubes. T is released.
void split_lists(cube_list_t T, int v, const util_word_t *h0, const util_word_t *h1,
                 cube_list_t *L0, cube_list_t *L1) {
    if (is_binary(v)) {
        ro_binary_split(T, v, h0, h1, L0, L1);
    } else {
        *L0 = cube_list_var_cofactor(T, h0, v);
        ro_list_containment(*L0);
        *L1 = cube_list_var_cofactor(T, h1, v);
        ro_list_containment(*L1);
    }
    cube_list_free(T);
}

// The key filter: where every cube holds one value of a binary variable
// (or lacks one part of another variable) that the key holds beyond it,
// only the cubes that have the key's parts there can matter.
void ro_key_filter(const util_word_t *key, cube_list_t T) {
    if (list_size(T) < 2)
        return;
    const cube_layout_t &L = cube_layout;
    Cube d(T[2]), s, t;
    for (set_t *p = T + 3; *p != nullptr; p++)
        set_and(d, d, *p);
    // d holds the parts common to the cubes, those of the cofactor included; s collects what a
    // cube has to hold to be kept.
    set_or(d, d, T[0]);
    set_clear(s, nb());
    for (int v = 0; v < L.n_vars; v++) {
        set_and(t, d, L.var_mask[v]);
        int held = set_count(t);
        if (is_binary(v)) {
            // If the common part of binary v is 1 and the key holds both 0 and 1, the cubes with a
            // literal in v go and those free in v stay.
            if (held == 1) {
                set_and(t, key, L.var_mask[v]);
                set_or(s, s, t);
            }
        } else if (held == L.var_last_bit[v] - L.var_first_bit[v]) {
            // One part short of the whole variable: with bits 8 to 11, three are common. The
            // missing part is required just when the key holds it.
            set_diff(t, L.var_mask[v], d);
            if (!setp_disjoint(t, key))
                set_or(s, s, t);
        }
    }
    if (setp_subset(s, d))
        return;
    set_t *out = T + 2;
    for (set_t *p = T + 2; *p != nullptr; p++)
        if (setp_subset(s, *p))
            *out++ = *p;
    list_close(T, out);
}

// Keeps the cubes that contain the key outside the cofactor.
void ro_keep_key_cubes(const util_word_t *key, cube_list_t T) {
    Cube k;
    set_diff(k, key, T[0]);
    set_t *out = T + 2;
    for (set_t *p = T + 2; *p != nullptr; p++)
        if (setp_subset(k, *p))
            *out++ = *p;
    list_close(T, out);
}

// ---- offsets ----

set_family_t *ro_unate_complement(cube_list_t T) {
    if (list_size(T) == 0)
        return full_cover();
    if (list_size(T) == 1) {
        Cube c;
        set_or(c, T[0], T[2]);
        return cube_complement(c);
    }
    for (set_t *p = T + 2; *p != nullptr; p++)
        if (cube_union_full(*p, T[0]))
            return empty_cover();
    Cube s(T[0]);
    for (set_t *p = T + 2; *p != nullptr; p++)
        set_or(s, s, *p);
    if (setp_equal(s, cube_layout.full_cube)) {
        // The union reaches every part. If a single variable is active the cubes then cover it
        // whole and nothing is left over; otherwise the family complement runs within the budget,
        // and null means that it was passed.
        cube_list_count_parts(T);
        if (cdata.n_active_vars == 1)
            return empty_cover();
        set_family_t *fam = unate_complement_limited(unate_cover_to_family(T), INT_MAX, ro.budget,
                                                     abs_select_restricted);
        if (fam == nullptr) {
            ro.overflow = true;
            return empty_cover();
        }
        set_family_t *R = unate_family_to_cover(fam);
        sf_free(fam);
        return R;
    }
    // Parts found in neither the cubes nor the cofactor split off: the complement of s belongs to
    // the offset as it stands. Adding them to T's cofactor makes the union full, so the call below
    // goes one level deeper at most; T itself is changed by this.
    set_family_t *c = cube_complement(s);
    Cube missing;
    region_of(missing, s);
    set_or(T[0], T[0], missing);
    return join(ro_unate_complement(T), c);
}

set_family_t *ro_offset_recur(const util_word_t *key, const util_word_t *oc, cube_list_t T,
                              int depth);

// The split step of the offset recursion on variable v: child (h) computes
// the result of half h, drop (h) releases a half that is not visited.
template <class Child, class Drop>
set_family_t *offset_split(const util_word_t *key, int v, const util_word_t *h0,
                           const util_word_t *h1, Child &&child, Drop &&drop) {
    const util_word_t *half[2] = {h0, h1};
    // A half the key meets gives its cubes as they are; the cubes of the other are cut to that
    // half's parts in v before the covers are joined.
    bool meets[2] = {meets_in_var(key, h0, v), meets_in_var(key, h1, v)};
    // The result of half h joined to r0, that of the half visited first.
    auto then_half = [&](set_family_t *r0, int h) {
        set_family_t *r1 = child(h);
        if (meets[h]) {
            if (ro_universe_flag) {
                sf_free(r0);
                return r1;
            }
            return join(r0, r1);
        }
        if (r1->count == 0) {
            sf_free(r1);
            return r0;
        }
        // Cut to one half, a full result is no longer full, so the flag has to go before a parent
        // reads it.
        ro_universe_flag = 0;
        cover_restrict_var(r1, half[h], v);
        return join(r0, r1);
    };
    if (is_binary(v)) {
        if (!meets[0] && !meets[1]) {
            set_family_t *r0 = child(0);
            // Child 1 overwrites the flag, so that of child 0 is saved. Two full halves make a
            // full whole, and one of them can stand uncut for both.
            int flag0 = ro_universe_flag;
            set_family_t *r1 = child(1);
            set_family_t *R;
            if (flag0 && ro_universe_flag) {
                sf_free(r1);
                R = r0;
            } else {
                cover_restrict_var(r0, h0, v);
                cover_restrict_var(r1, h1, v);
                R = join(r0, r1);
            }
            ro_universe_flag = 0;
            return R;
        }
        // The half the key meets goes first: if its offset is full, the other is dropped
        // uncomputed.
        int first = meets[0] ? 0 : 1, second = 1 - first;
        set_family_t *r0 = child(first);
        if (ro_universe_flag) {
            drop(second);
            return r0;
        }
        return then_half(r0, second);
    }
    set_family_t *r0 = child(0);
    if (meets[0] && ro_universe_flag) {
        drop(1);
        return r0;
    }
    if (!meets[0] && r0->count > 0)
        cover_restrict_var(r0, h0, v);
    return then_half(r0, 1);
}

// Splits the list into the component of its first cube that restricts
// something (ignoring the literals every cube holds) and the rest; false
// when it does not split.
bool ro_split_components(cube_list_t T, cube_list_t *A, cube_list_t *B) {
    const cube_layout_t &L = cube_layout;
    Cube a(T[2]), b, saved(T[0]);
    for (set_t *p = T + 3; *p != nullptr; p++)
        set_and(a, a, *p);
    set_or(a, a, T[0]);
    set_copy(b, a);
    for (int v = 0; v < L.n_vars; v++) {
        bool full_it = !is_binary(v);
        if (!full_it) {
            int b0 = L.var_first_bit[v];
            // A binary variable of which the common parts hold exactly one is not to link cubes.
            // Its other part is added to the cofactor while components are sought, and saved
            // restores the cofactor afterwards.
            full_it = set_member(a, b0) == set_member(a, b0 + 1);
        }
        if (full_it)
            set_or(b, b, L.var_mask[v]);
    }
    Cube lift;
    region_of(lift, b);
    set_or(T[0], T[0], lift);
    set_t *seed = nullptr;
    for (set_t *p = T + 2; *p != nullptr && seed == nullptr; p++)
        if (!cube_union_full(*p, T[0]))
            seed = p;
    int n = list_size(T), count = 0;
    if (seed != nullptr) {
        for (set_t *p = T + 2; *p != nullptr; p++)
            set_reset_flag(*p, CUBE_COVERED);
        Cube inter(*seed);
        set_put_flag(*seed, CUBE_COVERED);
        count = 1;
        // Passes repeat because a cube taken in can link one passed over earlier. From a cube on
        // a, b, with others on c, d and on b, c, the first pass takes the third cube and the
        // second pass the second.
        for (bool changed = true; changed && count < n;) {
            changed = false;
            for (set_t *p = T + 2; *p != nullptr; p++)
                if (!set_test_flag(*p, CUBE_COVERED) && cube_common_restriction(*p, inter, T[0])) {
                    set_and(inter, inter, *p);
                    set_put_flag(*p, CUBE_COVERED);
                    count++;
                    changed = true;
                }
        }
    }
    set_copy(T[0], saved);
    bool split = seed != nullptr && count < n;
    if (split) {
        *A = list_new(count, saved);
        *B = list_new(n - count, saved);
        set_t *a_out = *A + 2, *b_out = *B + 2;
        for (set_t *p = T + 2; *p != nullptr; p++)
            *(set_test_flag(*p, CUBE_COVERED) ? a_out : b_out)++ = *p;
        list_close(*A, a_out);
        list_close(*B, b_out);
    }
    if (seed != nullptr)
        for (set_t *p = T + 2; *p != nullptr; p++)
            set_reset_flag(*p, CUBE_COVERED);
    return split;
}

// The offset of a list that splits into components: the product of the
// components' offsets. T is released when it splits.
bool ro_component_reduction(const util_word_t *key, const util_word_t *oc, int depth, cube_list_t T,
                            set_family_t **result) {
    cube_list_t A = nullptr, B = nullptr;
    if (!ro_split_components(T, &A, &B))
        return false;
    cube_list_free(T);
    set_family_t *r0 = ro_offset_recur(key, oc, A, depth);
    // The OFF-set of a union is the product of the OFF-sets: an empty factor makes it empty, and B
    // is freed unused.
    if (r0->count == 0) {
        cube_list_free(B);
        ro_universe_flag = 0;
        *result = r0;
        return true;
    }
    if (ro_universe_flag) {
        sf_free(r0);
        *result = ro_offset_recur(key, oc, B, depth);
        return true;
    }
    set_family_t *r1 = ro_offset_recur(key, oc, B, depth);
    ro_universe_flag = 0;
    if (r1->count == 0 || ro.overflow) {
        // The product of an empty cover is empty (r0 has cubes here).
        sf_free(r0);
        *result = r1;
        r1->count = 0;
        return true;
    }
    r0 = sf_remove_contained(r0);
    r1 = sf_remove_contained(r1);
    if (!within_budget((long)r0->count * r1->count)) {
        sf_free(r1);
        r0->count = 0;
        *result = r0;
        return true;
    }
    *result = multiply2_sf(r0, r1);
    return true;
}

set_family_t *ro_offset_recur(const util_word_t *key, const util_word_t *oc, cube_list_t T,
                              int depth) {
    // T is used up on each path. After an overflow the remaining calls just free their lists and
    // return, which ends the recursion fast.
    if (ro.overflow) {
        cube_list_free(T);
        return empty_cover();
    }
    // The costlier tests run at multiples of frequency: at 3, depths 3, 6, 9. A region that lies
    // inside the key has nothing to offer against it and gives an empty cover; the depth is
    // compared first since that is cheap.
    if (depth % ro.frequency == 0) {
        Cube region;
        region_of(region, T[0]);
        if (depth > ro_depth_threshold && setp_subset(region, key)) {
            cube_list_free(T);
            ro_universe_flag = 0;
            return empty_cover();
        }
        ro_key_filter(key, T);
    }
    if (list_unate(T)) {
        ro_keep_key_cubes(key, T);
        // No cube holds the key's parts here, so the full cover stands for this region and is
        // flagged as such.
        if (list_size(T) == 0) {
            cube_list_free(T);
            ro_universe_flag = 1;
            return full_cover();
        }
        ro_universe_flag = 0;
        Cube outside;
        region_of(outside, oc);
        set_or(T[0], T[0], outside);
        set_family_t *R = ro_unate_complement(T);
        cube_list_free(T);
        if (!within_budget(R->count))
            R->count = 0;
        return R;
    }
    if (depth % ro.frequency != 0) {
        set_family_t *R;
        // Components are tried at the levels that skip the key filter; with a frequency of 1 there
        // are none.
        if (ro_component_reduction(key, oc, depth, T, &R))
            return R;
    }
    Cube h0, h1;
    int v = binate_split_select(T, h0, h1, 1);
    cube_list_t L[2];
    split_lists(T, v, h0, h1, &L[0], &L[1]);
    return offset_split(
        key, v, h0, h1, [&](int h) { return ro_offset_recur(key, oc, L[h], depth + 1); },
        [&](int h) { cube_list_free(L[h]); });
}

// The walk of the tree for an offset; internal nodes take the split their
// children hold.
set_family_t *offset_walk(ro_tree_node_t *N, const util_word_t *key, const util_word_t *oc,
                          int depth) {
    Cube region;
    region_of(region, N->cofactor);
    if (depth % ro.frequency == 0 && depth > ro_depth_threshold && setp_subset(region, key)) {
        ro_universe_flag = 0;
        return empty_cover();
    }
    if (N->list != nullptr) {
        // The tree serves many walks, so a leaf hands out a fresh list. When its region lies
        // inside oc a cofactor by oc would change nothing and a copy will do.
        cube_list_t T =
            setp_subset(region, oc) ? list_copy(N->list) : cube_list_cofactor(N->list, oc);
        return ro_offset_recur(key, oc, T, depth + 1);
    }
    return offset_split(
        key, N->var, N->half[0], N->half[1],
        [&](int h) { return offset_walk(N->child[h], key, oc, depth + 1); }, [](int) {});
}

// ---- overexpanded cubes ----

void ro_overexpand_recur(const util_word_t *key, set_t oc, cube_list_t T, const util_word_t *q,
                         int flag, int row, int depth);

// The split step of the overexpansion on variable v; child (h, q, flag, row)
// runs half h, drop (h) releases a half that is not visited.
template <class Child, class Drop>
void overexpand_split(const util_word_t *key, set_t oc, int v, const util_word_t *h0,
                      const util_word_t *h1, const util_word_t *q, int flag, int row, Child &&child,
                      Drop &&drop) {
    const util_word_t *half[2] = {h0, h1};
    // With flag set the search is inside a half the key does not meet: row is the variable split
    // there and q the sibling half. It follows the key's halves in other variables, and both
    // halves of row itself.
    if (flag) {
        if (row == v) {
            child(0, q, flag, row);
            child(1, q, flag, row);
            return;
        }
        if (meets_in_var(key, h0, v))
            child(0, q, flag, row);
        else
            drop(0);
        if (meets_in_var(key, h1, v) && ro_continue_flag)
            child(1, q, flag, row);
        else
            drop(1);
        return;
    }
    for (int h = 0; h < 2; h++) {
        if (meets_in_var(key, half[h], v)) {
            child(h, nullptr, 0, -1);
        } else if (meets_in_var(oc, half[h], v)) {
            // The key misses this half but oc still has parts in it; the search has to show
            // whether oc may keep them. The flag is set before the call because a leaf below may
            // clear it.
            ro_continue_flag = 1;
            child(h, half[1 - h], 1, v);
        } else {
            drop(h);
        }
    }
}

// Lowers oc in place through ANDs, so parts once lost stay lost, and uses up T. Without flag it
// stops as soon as oc's parts in the region lie inside the key, for nothing is left to lower.
void ro_overexpand_recur(const util_word_t *key, set_t oc, cube_list_t T, const util_word_t *q,
                         int flag, int row, int depth) {
    Cube t;
    set_diff(t, oc, T[0]);
    if (!flag && setp_subset(t, key)) {
        cube_list_free(T);
        return;
    }
    if (depth % ro.frequency == 0)
        ro_key_filter(key, T);
    if (list_unate(T)) {
        // r becomes the union of the cubes that hold the key in this region, or the full cube when
        // there is none, so that an AND with it leaves oc unchanged.
        Cube k, r(T[0]);
        set_diff(k, key, T[0]);
        bool any = false;
        for (set_t *p = T + 2; *p != nullptr; p++)
            if (setp_subset(k, *p)) {
                set_or(r, r, *p);
                any = true;
            }
        if (!any)
            set_copy(r, cube_layout.full_cube);
        if (!flag) {
            set_and(oc, oc, r);
        } else if (!is_binary(row)) {
            set_diff(t, cube_layout.full_cube, cube_layout.var_mask[row]);
            set_or(t, t, r);
            set_and(oc, oc, t);
        } else if (!any) {
            // No cube holds the key on this side of binary row, so oc falls back to the sibling
            // half q and the search there ends.
            ro_continue_flag = 0;
            set_and(oc, oc, q);
        }
        cube_list_free(T);
        return;
    }
    Cube h0, h1;
    int v = binate_split_select(T, h0, h1, 1);
    cube_list_t L[2];
    split_lists(T, v, h0, h1, &L[0], &L[1]);
    overexpand_split(
        key, oc, v, h0, h1, q, flag, row,
        [&](int h, const util_word_t *qq, int f, int rw) {
            ro_overexpand_recur(key, oc, L[h], qq, f, rw, depth + 1);
            L[h] = nullptr;
        },
        [&](int h) {
            cube_list_free(L[h]);
            L[h] = nullptr;
        });
}

void overexpand_walk(ro_tree_node_t *N, const util_word_t *key, set_t oc, const util_word_t *q,
                     int flag, int row, int depth) {
    Cube t;
    set_diff(t, oc, N->cofactor);
    if (!flag && setp_subset(t, key))
        return;
    if (N->list != nullptr) {
        region_of(t, N->cofactor);
        cube_list_t T;
        if (setp_subset(t, oc)) {
            T = list_copy(N->list);
        } else {
            T = cube_list_cofactor(N->list, oc);
            ro_list_containment(T);
        }
        ro_overexpand_recur(key, oc, T, q, flag, row, depth + 1);
        return;
    }
    overexpand_split(
        key, oc, N->var, N->half[0], N->half[1], q, flag, row,
        [&](int h, const util_word_t *qq, int f, int rw) {
            overexpand_walk(N->child[h], key, oc, qq, f, rw, depth + 1);
        },
        [](int) {});
}

// ---- the tree ----

ro_tree_node_t *ro_build_tree(cube_list_t T, int depth) {
    ro_tree_node_t *N = ALLOC(ro_tree_node_t, 1);
    N->child[0] = N->child[1] = nullptr;
    N->half[0] = N->half[1] = nullptr;
    N->list = nullptr;
    N->cofactor = set_copy(set_new(nb()), T[0]);
    N->var = -1;
    // At the last level, or when the list is unate, the node keeps T as a leaf; with level 1 the
    // root is already one. Otherwise the split releases T, which is why the node holds a copy of
    // the cofactor.
    if (depth != ro.level && !list_unate(T)) {
        N->half[0] = set_new(nb());
        N->half[1] = set_new(nb());
        N->var = binate_split_select(T, N->half[0], N->half[1], 1);
        cube_list_t L0, L1;
        split_lists(T, N->var, N->half[0], N->half[1], &L0, &L1);
        N->child[0] = ro_build_tree(L0, depth + 1);
        N->child[1] = ro_build_tree(L1, depth + 1);
    } else {
        N->list = T;
    }
    return N;
}

void tree_free(ro_tree_node_t *N) {
    if (N == nullptr)
        return;
    tree_free(N->child[0]);
    tree_free(N->child[1]);
    set_free(N->half[0]);
    set_free(N->half[1]);
    cube_list_free(N->list);
    set_free(N->cofactor);
    util_release(N);
}

// ---- the current offset and the cache ----

void set_current(set_family_t *offset, bool owned, bool reusable, const util_word_t *key) {
    // The old offset is freed just when this state owns it and it is not the one being set again,
    // which would leave a dangling pointer.
    if (ro.current_owned && ro_current_offset != offset)
        sf_free(ro_current_offset);
    ro_current_offset = offset;
    ro.current_owned = owned;
    ro.current_reusable = reusable;
    set_copy(ro_current_key, key);
}

set_family_t *ro_cache_lookup(const util_word_t *c) {
    // An offset made for a key serves the cubes that contain it. The current one is tried first,
    // without touching a use count.
    if (ro_current_offset != nullptr && ro.current_reusable && setp_subset(ro_current_key, c))
        return ro_current_offset;
    for (int k = 0; k < ro.used; k++) {
        ro_cache_entry_t &e = ro.cache[k];
        if (setp_subset(e.key, c)) {
            set_current(e.offset, false, true, e.key);
            e.use_count++;
            return e.offset;
        }
    }
    return nullptr;
}

void ro_cache_insert(set_family_t *offset, const util_word_t *key) {
    if (offset->count > ro.size_limit || ro.cache.empty())
        return;
    ro_cache_entry_t *e;
    if (ro.used < (int)ro.cache.size()) {
        e = &ro.cache[ro.used++];
    } else {
        // The least used entry gives way, the first among equals. If it holds the current offset,
        // that pointer is cleared before the memory goes.
        e = &ro.cache[0];
        for (ro_cache_entry_t &x : ro.cache)
            if (x.use_count < e->use_count)
                e = &x;
        if (e->offset == ro_current_offset && ro_current_offset != offset)
            ro_current_offset = nullptr;
        sf_free(e->offset);
        set_free(e->key);
    }
    e->offset = offset;
    e->key = set_copy(set_new(nb()), key);
    e->use_count = 1;
    ro.current_owned = false;
}

// The offset of the run's key within oc, or null past the budget.
set_family_t *offset_within(const util_word_t *key, const util_word_t *oc, long budget) {
    // The budget holds for this one computation. After an overflow the partial cover remains owned
    // by the state but is barred from lookup, and a later set_current frees it.
    ro.budget = budget;
    ro.overflow = false;
    set_family_t *R = ro_compute_offset(key, oc);
    ro.budget = LONG_MAX;
    if (!ro.overflow)
        return R;
    ro.overflow = false;
    ro.current_reusable = false;
    return nullptr;
}

} // namespace

void ro_setup(set_family_t *F, set_family_t *D, int level, int frequency, int bound) {
    // One computation at a time: a second setup would pull the state from
    // under the first.
    util_assert(!ro.live, "ro_setup");
    long start = util_cpu_msec();
    ro.live = true;
    ro.level = level;
    ro.frequency = frequency > 0 ? frequency : 1;
    // A run stops growing once its key has this many parts or fewer: 40 bits and a bound of 10
    // give 30.
    ro.key_bound = nb() - bound;
    ro_current_offset = nullptr;
    ro_current_key = set_copy(set_new(nb()), cube_layout.full_cube);
    ro.current_owned = ro.current_reusable = false;
    ro.offsets = ro.max_offset = ro.overexpansions = 0;
    ro.offset_msec = ro.overexpand_msec = 0;
    ro.cache.assign((size_t)2 * F->count, ro_cache_entry_t{nullptr, nullptr, 0});
    ro.used = 0;
    // Two entries per cube and this limit hold the cache to a million cubes in total: 100 cubes
    // give 200 entries of at most 5000.
    ro.size_limit = F->count > 0 ? 1000000 / (2L * F->count) : 0;
    ro.budget = LONG_MAX;
    ro.overflow = ro.shortened = false;
    // The tree points into this copy, which has to outlive it; ro_cleanup frees the tree first.
    ro.copy = sf_join(F, D);
    ro.root = ro_build_tree(cube_list_from_cover(ro.copy), 1);
    if (calder_switches.trace_steps) {
        std::printf("# COFACTOR TREE\tTime was %s, level=%d\n",
                    util_format_msec(util_cpu_msec() - start), level);
        std::fflush(stdout);
    }
}

void ro_cleanup() {
    if (!ro.live)
        return;
    if (calder_switches.trace_steps) {
        std::printf("# OVEREXPANDED CUBES\tTime was %s, count=%d\n",
                    util_format_msec(ro.overexpand_msec), ro.overexpansions);
        std::printf("# REDUCED OFFSETS\tTime was %s, count=%d, maximum size=%d\n",
                    util_format_msec(ro.offset_msec), ro.offsets, ro.max_offset);
        std::fflush(stdout);
    }
    tree_free(ro.root);
    ro.root = nullptr;
    sf_free(ro.copy);
    ro.copy = nullptr;
    for (int k = 0; k < ro.used; k++) {
        sf_free(ro.cache[k].offset);
        set_free(ro.cache[k].key);
    }
    ro.cache.clear();
    ro.used = 0;
    if (ro.current_owned)
        sf_free(ro_current_offset);
    ro_current_offset = nullptr;
    set_free(ro_current_key);
    ro_current_key = nullptr;
    ro.current_owned = ro.current_reusable = false;
    ro.live = false;
}

int ro_test_frequency() {
    return ro.live ? ro.frequency : 0;
}

const ro_cache_entry_t *ro_cache_entries(int *used, int *capacity, long *size_limit) {
    *used = ro.used;
    *capacity = (int)ro.cache.size();
    *size_limit = ro.size_limit;
    return ro.cache.data();
}

bool ro_run_was_shortened() {
    return ro.shortened;
}

set_family_t *ro_compute_offset(const util_word_t *key, const util_word_t *oc) {
    util_assert(ro.live, "ro_compute_offset");
    long start = calder_switches.trace_steps ? util_cpu_msec() : 0;
    Cube t;
    set_or(t, key, cube_layout.mv_mask);
    // Counts the key's missing binary parts plus one per non-binary variable. A key with 3 binary
    // literals and one non-binary variable gives 4, and the containment tests wait until the walk
    // is deeper than that.
    ro_depth_threshold = nb() - set_count(t) + (cube_layout.n_vars - cube_layout.n_binary_vars);
    ro_universe_flag = 0;
    set_family_t *R = sf_remove_contained(offset_walk(ro.root, key, oc, 1));
    // Confined to a smaller oc the offset lacks the cubes beyond it, so it is not reusable until
    // ro_reduced_offset adds them.
    set_current(R, true, setp_equal(oc, cube_layout.full_cube), key);
    if (calder_switches.trace_steps && !ro.overflow) {
        ro.offsets++;
        if (R->count > ro.max_offset)
            ro.max_offset = R->count;
        ro.offset_msec += util_cpu_msec() - start;
    }
    return R;
}

void ro_overexpanded_cube(const util_word_t *key, set_t result, const util_word_t *supercube) {
    util_assert(ro.live, "ro_overexpanded_cube");
    long start = calder_switches.trace_steps ? util_cpu_msec() : 0;
    if (supercube != nullptr) {
        // The search starts from the key plus the parts outside supercube, so its work concerns
        // just those; supercube's own parts are added back at the end.
        set_diff(result, cube_layout.full_cube, supercube);
        set_or(result, result, key);
    } else {
        set_copy(result, cube_layout.full_cube);
    }
    ro_continue_flag = 0;
    overexpand_walk(ro.root, key, result, nullptr, 0, -1, 1);
    if (supercube != nullptr)
        set_or(result, result, supercube);
    result[0] &= SET_WORD_COUNT_MASK;
    if (calder_switches.trace_steps) {
        ro.overexpansions++;
        ro.overexpand_msec += util_cpu_msec() - start;
    }
}

// Works for a run of cubes from i on: key is their intersection, super the union of their cubes in
// H (G when H is null), and one offset serves the run. The cover returned stays with the state or
// its cache; callers do not free it, and a later insertion may evict it.
set_family_t *ro_reduced_offset(int i, set_family_t *G, set_family_t *H) {
    set_t c = sf_set(G, i);
    ro.shortened = false;
    if (set_family_t *hit = ro_cache_lookup(c))
        return hit;
    if (H == nullptr)
        H = G;
    Cube key(c), super(sf_set(H, i)), oc;
    int end = i;
    for (int j = i + 1; j < G->count; j++) {
        if (set_count(key) <= ro.key_bound)
            break;
        set_and(key, key, sf_set(G, j));
        set_or(super, super, sf_set(H, j));
        end = j;
    }
    // The offset of a long run can pass what memory holds (an OR of many
    // disjoint products has exponentially many OFF cubes): the run is then
    // halved, down to the cube alone, whose offset is taken whatever its size.
    for (;;) {
        if (setp_equal(super, cube_layout.full_cube))
            set_copy(oc, cube_layout.full_cube);
        else
            ro_overexpanded_cube(key, oc, super);
        set_family_t *R;
        if (setp_equal(oc, c) || setp_equal(oc, sf_set(H, i))) {
            R = cube_complement(oc);
            set_current(R, true, true, key);
        } else {
            R = offset_within(key, oc, end > i ? offset_bound() : LONG_MAX);
            if (R == nullptr) {
                ro.shortened = true;
                // From i = 4 and end = 11 the end becomes 7, then 5, then 4. Key and super are
                // built anew, as an AND or OR cannot be undone.
                end = i + (end - i) / 2;
                set_copy(key, c);
                set_copy(super, sf_set(H, i));
                for (int j = i + 1; j <= end; j++) {
                    set_and(key, key, sf_set(G, j));
                    set_or(super, super, sf_set(H, j));
                }
                continue;
            }
            // The complement of oc blocks everything outside it; with that the offset holds for
            // each cube containing the key and may be reused. The append can move the cover, so
            // the current pointer is set again.
            if (!setp_equal(oc, cube_layout.full_cube))
                R = sf_append(R, cube_complement(oc));
            ro.current_reusable = true;
            ro_current_offset = R;
        }
        ro_cache_insert(R, key);
        return R;
    }
}

// Uses up A and B and returns the pairwise intersections. An empty factor is returned itself as
// the empty product. The result can hold contained cubes, which ro_compute_offset removes at the
// end.
set_family_t *multiply2_sf(set_family_t *A, set_family_t *B) {
    if (A->count == 0) {
        sf_free(B);
        return A;
    }
    if (B->count == 0) {
        sf_free(A);
        return B;
    }
    if (A->sf_size != B->sf_size)
        calder_fatal("multiply2_sf: sf_size mismatch");
    A = sf_remove_contained(A);
    B = sf_remove_contained(B);
    const set_family_t *outer = A->count <= B->count ? A : B, *inner = outer == A ? B : A;
    long n = (long)A->count * B->count;
    if (n > INT_MAX)
        calder_fatal("multiply2_sf: the product has too many cubes");
    set_family_t *R = sf_new((int)n, A->sf_size);
    for (int i = 0; i < outer->count; i++)
        for (int j = 0; j < inner->count; j++)
            set_and(sf_set(R, R->count++), sf_set(outer, i), sf_set(inner, j));
    // The containment-free inputs are active throughout: so is the product.
    R->n_active = R->count;
    sf_free(A);
    sf_free(B);
    return R;
}

// ---- the minimizer ----

namespace {

// A containment-minimal cover of F within D by unate recursion: unate lists
// are reduced against D, binate ones split.
set_family_t *ro_unate_reduce(cube_list_t TF, cube_list_t TD) {
    if (list_size(TF) == 0)
        return empty_cover();
    cube_list_count_parts(TF);
    if (cdata.n_active_vars == cdata.vars_unate) {
        // TF and TD stay with the caller; the cofactor lists made below are freed in the loop. A
        // unate list is cleared of contained cubes and, if D has cubes here, reduced against them.
        set_family_t *G = sf_remove_contained(cube_list_to_cover(TF));
        if (list_size(TD) > 0) {
            set_family_t *Dc = cube_list_to_cover(TD);
            G = reduce(G, Dc);
            sf_free(Dc);
        }
        return G;
    }
    Cube h[2];
    int v = binate_split_select(TF, h[0], h[1], 1);
    set_family_t *R[2];
    for (int k = 0; k < 2; k++) {
        cube_list_t F1 = cube_list_var_cofactor(TF, h[k], v);
        cube_list_t D1 = cube_list_var_cofactor(TD, h[k], v);
        R[k] = ro_unate_reduce(F1, D1);
        cube_list_free(F1);
        cube_list_free(D1);
        // Cofactor cubes are raised outside their half, so they are cut back to it before the
        // halves are joined.
        for (int j = 0; j < R[k]->count; j++)
            set_and(sf_set(R[k], j), sf_set(R[k], j), h[k]);
    }
    return sf_append(R[1], R[0]);
}

// Binary variables in which s is not full and q differs from s.
int binary_distance(const util_word_t *s, const util_word_t *q) {
    int d = 0;
    for (int i = 1; i <= cube_layout.binary_last_word; i++) {
        // One bit per variable is kept, the first of its pair. s as 01 against q as 10 counts 1; s
        // as 11 counts 0 against q as 01, since a free variable of s needs no raising.
        const util_word_t even = cube_detail::binary_word_mask(i);
        const util_word_t pairs = even | (even << 1);
        const util_word_t x = (s[i] ^ q[i]) & pairs, full = s[i] & (s[i] >> 1) & even;
        d += std::popcount(((x | (x >> 1)) & even) & ~full);
    }
    return d;
}

bool meets_offset(const util_word_t *t) {
    const set_family_t *R = ro_current_offset;
    for (int k = 0; k < R->count; k++)
        if (cube_distance_zero(t, sf_set(R, k)))
            return true;
    return false;
}

// Merges each cube with the later ones within binary distance k of it, as
// long as the union meets no cube of the current offset.
set_family_t *ro_merge_cubes(set_family_t *G, int k) {
    set_t *list = sf_pointer_list(G);
    for (int j = 0; j < G->count; j++) {
        set_t p = list[j];
        int dc = 0;
        for (int v = 0; v < cube_layout.n_binary_vars; v++) {
            int b = cube_layout.var_first_bit[v];
            dc += set_member(p, b) && set_member(p, b + 1);
        }
        set_put_key(p, dc);
        set_put_flag(p, ACTIVE);
    }
    std::stable_sort(list, list + G->count,
                     [](set_t a, set_t b) { return set_key(a) > set_key(b); });
    set_family_t *R = sf_new(G->count, nb());
    Cube s, t;
    for (int j = 0; j < G->count; j++) {
        set_t p = list[j];
        if (!set_test_flag(p, ACTIVE))
            continue;
        set_reset_flag(p, ACTIVE);
        set_copy(s, p);
        set_copy(t, p);
        for (int m = 0; m < G->count; m++) {
            set_t q = list[m];
            // Distance is measured from s, the cube before merging, and has to stay below k.
            if (!set_test_flag(q, ACTIVE) || binary_distance(s, q) >= k)
                continue;
            set_or(t, t, q);
            // On success p takes the union and q is spent; on failure t returns to the last good
            // union.
            if (!meets_offset(t)) {
                set_copy(p, t);
                set_reset_flag(q, ACTIVE);
            } else {
                set_copy(t, p);
            }
        }
        set_put_key(t, 0);
        sf_add_set(R, t);
    }
    util_release(list);
    sf_free(G);
    return R;
}

// Each cube raised to a prime against R by the covering of its blocking sets.
set_family_t *ro_expand_all(set_family_t *G, set_family_t *R) {
    Cube raise, freeset;
    for (int k = 0; k < G->count; k++) {
        set_t c = sf_set(G, k);
        for (int j = 0; j < R->count; j++)
            set_put_flag(sf_set(R, j), ACTIVE);
        R->n_active = R->count;
        set_copy(raise, c);
        set_diff(freeset, cube_layout.full_cube, raise);
        essen_parts(R, nullptr, raise, freeset);
        // Runs until no blocking cube is active; what then remains free can be raised without
        // meeting R.
        while (R->n_active > 0)
            expand_mincov(R, raise, freeset);
        set_or(c, raise, freeset);
        set_put_flag(c, CUBE_PRIME);
        set_reset_flag(c, CUBE_COVERED);
    }
    return G;
}

} // namespace

set_family_t *ro_minimize(set_family_t *F, set_family_t *D) {
    // essential removes cubes from its F and replaces its D, so it gets copies; F itself is needed
    // for the check at the end.
    set_family_t *F1 = sf_dup(F), *D1 = sf_dup(D);
    // A bound of all bits makes the key bound 0: the run from cube 0 ends with the cubes or with
    // an empty key, and either way, unless it is shortened, the key lies inside each cube of G.
    ro_setup(F1, D1, 1, 3, nb());
    for (int k = 0; k < F1->count; k++) {
        set_put_flag(sf_set(F1, k), CUBE_REL_ESSENTIAL);
        set_reset_flag(sf_set(F1, k), CUBE_NOT_ESSENTIAL);
    }
    cost_t cost;
    long start = util_cpu_msec();
    set_family_t *E = essential(&F1, &D1);
    trace_step(start, STEP_ESSEN, E, &cost);
    cube_list_t TF = cube_list_from_cover(F1), TD = cube_list_from_cover(D1);
    set_family_t *G = ro_unate_reduce(TF, TD);
    cube_list_free(TF);
    cube_list_free(TD);
    if (G->count > 0) {
        ro_current_offset = ro_reduced_offset(0, G, nullptr);
        // An offset of a shortened run serves its run only, not every cube.
        if (!ro_run_was_shortened()) {
            if (G->count > 20) {
                // A tight limit comes first, 7 for 20 binary variables, then a loose one after the
                // cubes have been reduced again.
                G = ro_merge_cubes(G, (cube_layout.n_binary_vars + 1) / 3);
                G = reduce(G, D1);
            }
            if (G->count > 1)
                G = ro_merge_cubes(G, cube_layout.n_binary_vars);
            G = ro_expand_all(G, ro_current_offset);
        }
    }
    G = sf_append(G, E);
    // If the check reports a difference the result is thrown away and a copy of the given cover
    // returned, as F is freed below.
    if (cover_verify(G, F, D1)) {
        sf_free(G);
        G = sf_dup(F);
    }
    sf_free(F);
    sf_free(F1);
    sf_free(D1);
    ro_cleanup();
    return G;
}
