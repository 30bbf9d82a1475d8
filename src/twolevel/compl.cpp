// Complement, simplification, tautology, prime generation and the smallest
// cube containing a complement: one recursive scheme over cube lists (special
// cases first, then a binate split and a merge).
//
// The public entries consume their list; the recursive workers below leave the
// list to their caller, so that a special case may rewrite its cofactor cube
// and recurse on the same list.
#include "twolevel/calder.h"

#include "foundation/contain.h"
#include "foundation/unate.h"

#include <algorithm>
#include <bit>
#include <climits>
#include <cstdint>
#include <deque>
#include <vector>

namespace {

enum { LIFT_EACH_OTHER, LIFT_ONSET };

int compl_level = 0, simplify_level = 0, simpcomp_level = 0, taut_level = 0, sccc_level = 0,
    nc_sccc_level = 0;

inline int nb() {
    return cube_layout.n_bits;
}
inline int list_size(set_t *T) {
    return cube_list_size(T);
}

// ---- work cubes and lists of the hot recursions ----
//
// Tautology and the reduction visit millions of small lists. Their work cubes
// come from a pool and their cofactor lists from buffers kept per recursion
// depth, so a node allocates nothing. A buffer holds one live list at a time:
// the children of a node are built one after the other into the node's own
// buffers, and each child list is dead before the next one is built.

struct ListBuffer {
    std::vector<set_t> slots;
    set_t cofactor = nullptr;
};

struct WorkArea {
    int words = -1; // data words of the layout the cubes were made for
    std::vector<set_t> spare;
    // Two per depth; a deque keeps references stable while deeper levels grow it.
    std::deque<ListBuffer> taut_lists, sccc_lists, compl_lists;
};
// Never destroyed: the cubes stay reachable, and in use, until the process
// ends, whatever order static destructors run in.
WorkArea &work = *new WorkArea;

// Drops cubes made for another layout; called on entry to each recursion.
void work_begin() {
    int w = set_words(nb());
    if (w == work.words)
        return;
    for (set_t c : work.spare)
        set_free(c);
    work.spare.clear();
    for (auto *lists : {&work.taut_lists, &work.sccc_lists, &work.compl_lists})
        for (ListBuffer &b : *lists)
            if (b.cofactor != nullptr) {
                set_free(b.cofactor);
                b.cofactor = nullptr;
            }
    work.words = w;
}

// A work cube with stale contents: the caller writes it in full.
set_t take() {
    if (work.spare.empty())
        return set_new(nb());
    set_t c = work.spare.back();
    work.spare.pop_back();
    return c;
}

void give(set_t c) {
    work.spare.push_back(c);
}

ListBuffer &buffer(std::deque<ListBuffer> &lists, int depth, int role) {
    size_t k = (size_t)depth * 2 + role;
    if (lists.size() <= k)
        lists.resize(k + 1);
    return lists[k];
}

// An empty list in the buffer with room for n cubes.
set_t *list_in(ListBuffer &b, int n) {
    if (b.slots.size() < (size_t)n + 3)
        b.slots.resize((size_t)n + 3);
    if (b.cofactor == nullptr)
        b.cofactor = set_new(nb());
    set_t *R = b.slots.data();
    R[0] = b.cofactor;
    R[2] = nullptr;
    R[1] = (set_t)(R + 3);
    return R;
}

inline void list_close(set_t *R, set_t *end) {
    *end++ = nullptr;
    R[1] = (set_t)end;
}

// The two cofactors into a per-depth buffer.
set_t *cofactor_in(ListBuffer &b, set_t *T, const util_word_t *c) {
    return cube_list_cofactor_into(list_in(b, list_size(T)), T, c);
}

set_t *var_cofactor_in(ListBuffer &b, set_t *T, const util_word_t *c, int var) {
    return cube_list_var_cofactor_into(list_in(b, list_size(T)), T, c, var);
}

// The full-row test and the ceiling in one pass over the list: true at the
// first cube that with the cofactor cube is full (ceil is then unfinished),
// else false with ceil = T[0] OR every cube.
bool scan_rows(set_t *T, set_t ceil) {
    const int nw = set_words(nb());
    const util_word_t *full = cube_layout.full_cube, *c0 = T[0];
    set_copy(ceil, c0);
    for (set_t *p = T + 2; *p != nullptr; p++) {
        const util_word_t *q = *p;
        util_word_t short_of_full = 0;
        for (int i = 1; i <= nw; i++) {
            short_of_full |= (q[i] | c0[i]) ^ full[i];
            ceil[i] |= q[i];
        }
        if (short_of_full == 0)
            return true;
    }
    return false;
}

void ceiling_of(set_t *T, set_t ceil) {
    const int nw = set_words(nb());
    set_copy(ceil, T[0]);
    for (set_t *p = T + 2; *p != nullptr; p++)
        for (int i = 1; i <= nw; i++)
            ceil[i] |= (*p)[i];
}

// Marks with CUBE_COVERED the component of the first cube: the cubes linked
// to it through chains of cubes that restrict a common variable. Returns its
// size and writes the trace line.
int component_mark(set_t *T, int trace) {
    for (set_t *p = T + 2; *p != nullptr; p++)
        set_reset_flag(*p, CUBE_COVERED);
    int size = list_size(T);
    set_t seed = set_copy(take(), T[2]);
    set_put_flag(T[2], CUBE_COVERED);
    int count = 1;
    // Passes until one adds nothing; none is needed once every cube is in.
    for (bool changed = true; changed && count < size;) {
        changed = false;
        for (set_t *p = T + 2; *p != nullptr; p++)
            if (!set_test_flag(*p, CUBE_COVERED) && cube_common_restriction(*p, seed, T[0])) {
                set_and(seed, seed, *p);
                set_put_flag(*p, CUBE_COVERED);
                count++;
                changed = true;
            }
    }
    give(seed);
    if (trace)
        std::printf("COMPONENT_REDUCTION: split into %d %d\n", count, size - count);
    return count;
}

// The marked cubes into A, the others into B, both in the order of T.
void component_lists(set_t *T, set_t *A, set_t *B) {
    set_t *a = A + 2, *b = B + 2;
    for (set_t *p = T + 2; *p != nullptr; p++)
        *(set_test_flag(*p, CUBE_COVERED) ? a : b)++ = *p;
    list_close(A, a);
    list_close(B, b);
}

// A new list with room for n cubes and a copy of the cofactor cube.
set_t *list_new(int n, const util_word_t *cofactor) {
    set_t *T = ALLOC(set_t, n + 3);
    T[0] = set_copy(set_new(nb()), cofactor);
    T[2] = nullptr;
    T[1] = (set_t)(T + 3);
    return T;
}

set_t list_ceiling(set_t *T) {
    set_t ceil = set_copy(set_new(nb()), T[0]);
    for (set_t *p = T + 2; *p != nullptr; p++)
        set_or(ceil, ceil, *p);
    return ceil;
}

bool list_has_full_row(set_t *T) {
    for (set_t *p = T + 2; *p != nullptr; p++)
        if (cube_union_full(*p, T[0]))
            return true;
    return false;
}

set_family_t *cover_of(const util_word_t *c) {
    set_family_t *F = sf_new(1, nb());
    sf_add_set(F, c);
    return F;
}

set_family_t *empty_cover() {
    return sf_new(0, nb());
}

// T[0] gains every part that no cube of the list has.
void raise_cofactor(set_t *T, const util_word_t *ceil) {
    scoped_set missing(nb());
    set_diff(missing, cube_layout.full_cube, ceil);
    set_or(T[0], T[0], missing);
}

void and_every_cube(set_family_t *F, const util_word_t *c) {
    for (int k = 0; k < F->count; k++)
        set_and(sf_set(F, k), sf_set(F, k), c);
}

// The bound of complement_within: past it the complement gives up.
long compl_max_cubes = LONG_MAX;
bool compl_gave_up = false;

set_family_t *unate_list_complement(set_t *T) {
    set_family_t *fam = unate_complement_limited(unate_cover_to_family(T), INT_MAX, compl_max_cubes,
                                                 abs_select_restricted);
    if (fam == nullptr) {
        compl_gave_up = true;
        return empty_cover();
    }
    set_family_t *R = unate_family_to_cover(fam);
    sf_free(fam);
    return R;
}

void lift_each_other(set_t *A, set_t *B, const util_word_t *bcube, int var) {
    scoped_set liftor(nb()), lift(nb());
    set_and(liftor, bcube, cube_layout.var_mask[var]);
    for (set_t *a = A; *a != nullptr; a++) {
        if (!set_test_flag(*a, ACTIVE))
            continue;
        set_merge(lift, bcube, *a, cube_layout.var_mask[var]);
        for (set_t *b = B; *b != nullptr; b++)
            if (setp_subset(lift, *b)) {
                set_or(*a, *a, liftor);
                break;
            }
    }
}

void lift_onset(set_t *A, const set_family_t *T, const util_word_t *bcube, int var) {
    scoped_set liftor(nb()), raise(nb());
    set_and(liftor, bcube, cube_layout.var_mask[var]);
    for (set_t *a = A; *a != nullptr; a++) {
        if (!set_test_flag(*a, ACTIVE))
            continue;
        set_or(raise, *a, liftor);
        bool meets = false;
        for (int k = 0; k < T->count && !meets; k++)
            meets = cube_distance_zero(raise, sf_set(T, k));
        if (!meets)
            set_or(*a, *a, liftor); // the raise, keeping the cube active
    }
}

set_family_t *compl_merge(set_t *T, set_family_t *L, set_family_t *R, const util_word_t *cl,
                          const util_word_t *cr, int var, int lifting) {
    if (debug_word & 0x1) {
        std::printf("compl_merge: left %d, right %d\n", L->count, R->count);
        std::printf("%s (cl)\n%s (cr)\nLeft is\n", cube_text(cl), cube_text2(cr));
        cover_print(L);
        std::printf("Right is\n");
        cover_print(R);
    }
    for (int k = 0; k < L->count; k++) {
        set_and(sf_set(L, k), sf_set(L, k), cl);
        set_put_flag(sf_set(L, k), ACTIVE);
    }
    for (int k = 0; k < R->count; k++) {
        set_and(sf_set(R, k), sf_set(R, k), cr);
        set_put_flag(sf_set(R, k), ACTIVE);
    }
    set_copy(cube_layout.scratch[0], cube_layout.var_mask[var]);
    set_t *L1 = sf_sorted_list(L, cube_cmp_masked);
    set_t *R1 = sf_sorted_list(R, cube_cmp_masked);
    for (set_t *pl = L1, *pr = R1; *pl != nullptr && *pr != nullptr;) {
        switch (cube_cmp_masked(pl, pr)) {
        case -1:
            pl++;
            break;
        case 1:
            pr++;
            break;
        default:
            set_or(*pl, *pl, *pr);
            set_reset_flag(*pr, ACTIVE);
            pr++;
            break;
        }
    }
    if (lifting == LIFT_ONSET) {
        set_family_t *Tc = cube_list_to_cover(T);
        lift_onset(L1, Tc, cr, var);
        lift_onset(R1, Tc, cl, var);
        sf_free(Tc);
    } else {
        lift_each_other(L1, R1, cr, var);
        lift_each_other(R1, L1, cl, var);
    }
    set_family_t *result = sf_new(L->count + R->count, nb());
    for (set_t *p = L1; *p != nullptr; p++)
        sf_add_set(result, *p);
    for (set_t *p = R1; *p != nullptr; p++)
        if (set_test_flag(*p, ACTIVE))
            sf_add_set(result, *p);
    if (debug_word & 0x1)
        std::printf("Result %d\n", result->count);
    util_release(L1);
    util_release(R1);
    sf_free(L);
    sf_free(R);
    return result;
}

// ---- complement ----

set_family_t *compl_rec(set_t *T) {
    if (compl_gave_up)
        return empty_cover();
    compl_level++;
    if (debug_word & 0x1)
        cube_list_debug_print(T, "COMPLEMENT", compl_level);
    set_family_t *Tbar = nullptr;
    if (T[2] == nullptr) {
        Tbar = cover_of(cube_layout.full_cube);
    } else if (T[3] == nullptr) {
        set_t c = set_or(set_clear(take(), nb()), T[0], T[2]);
        Tbar = cube_complement(c);
        give(c);
    } else if (list_has_full_row(T)) {
        Tbar = empty_cover();
    } else {
        set_t ceil = take();
        ceiling_of(T, ceil);
        if (!setp_equal(ceil, cube_layout.full_cube)) {
            raise_cofactor(T, ceil);
            Tbar = sf_append(compl_rec(T), cube_complement(ceil));
        } else {
            cube_list_count_parts(T);
            if (cdata.n_active_vars == 1) {
                Tbar = empty_cover();
            } else if (cdata.vars_unate == cdata.n_active_vars) {
                Tbar = unate_list_complement(T);
            } else {
                set_t cl = set_clear(take(), nb()), cr = set_clear(take(), nb());
                int var = binate_split_select(T, cl, cr, 0x1);
                // The cofactor lists of this depth: each is dead once its
                // complement is made.
                int depth = compl_level;
                set_family_t *L =
                    compl_rec(var_cofactor_in(buffer(work.compl_lists, depth, 0), T, cl, var));
                set_family_t *R =
                    compl_rec(var_cofactor_in(buffer(work.compl_lists, depth, 1), T, cr, var));
                long nl = L->count, nr = R->count;
                int lifting =
                    nl * nr > (nl + nr) * (long)list_size(T) ? LIFT_ONSET : LIFT_EACH_OTHER;
                if (compl_gave_up) {
                    sf_free(L);
                    sf_free(R);
                    Tbar = empty_cover();
                } else {
                    Tbar = compl_merge(T, L, R, cl, cr, var, lifting);
                }
                give(cl);
                give(cr);
            }
        }
        give(ceil);
    }
    if (Tbar->count > compl_max_cubes) {
        compl_gave_up = true;
        Tbar->count = 0;
    }
    compl_level--;
    if (debug_word & 0x1)
        cover_debug_print(Tbar, "exit COMPLEMENT", compl_level);
    return Tbar;
}

// ---- simplify ----

set_family_t *simplify_rec(set_t *T) {
    simplify_level++;
    if (debug_word & 0x1)
        cube_list_debug_print(T, "SIMPLIFY", simplify_level);
    set_family_t *F = nullptr;
    if (T[2] == nullptr) {
        F = empty_cover();
    } else if (T[3] == nullptr) {
        F = sf_new(1, nb());
        set_t c = set_or(set_new(nb()), T[0], T[2]);
        sf_add_set(F, c);
        set_free(c);
    } else if (list_has_full_row(T)) {
        F = cover_of(cube_layout.full_cube);
    } else {
        set_t ceil = list_ceiling(T);
        if (!setp_equal(ceil, cube_layout.full_cube)) {
            raise_cofactor(T, ceil);
            F = simplify_rec(T);
            and_every_cube(F, ceil);
        } else {
            cube_list_count_parts(T);
            if (cdata.n_active_vars == 1) {
                F = cover_of(cube_layout.full_cube);
            } else if (cdata.vars_unate == cdata.n_active_vars) {
                F = sf_remove_contained(cube_list_to_cover(T));
            } else {
                set_t cl = set_new(nb()), cr = set_new(nb());
                int var = binate_split_select(T, cl, cr, 0x1);
                set_t *Tl = cube_list_var_cofactor(T, cl, var);
                set_family_t *L = simplify_rec(Tl);
                cube_list_free(Tl);
                set_t *Tr = cube_list_var_cofactor(T, cr, var);
                set_family_t *R = simplify_rec(Tr);
                cube_list_free(Tr);
                F = compl_merge(T, L, R, cl, cr, var, LIFT_EACH_OTHER);
                if (F->count > list_size(T)) {
                    sf_free(F);
                    F = cube_list_to_cover(T);
                }
                set_free(cl);
                set_free(cr);
            }
        }
        set_free(ceil);
    }
    simplify_level--;
    if (debug_word & 0x1)
        cover_debug_print(F, "exit SIMPLIFY", simplify_level);
    return F;
}

// ---- simpcomp ----

void simpcomp_rec(set_t *T, set_family_t **Fnew, set_family_t **Fbar) {
    simpcomp_level++;
    if (debug_word & 0x1)
        cube_list_debug_print(T, "SIMPCOMP", simpcomp_level);
    if (T[2] == nullptr) {
        *Fnew = empty_cover();
        *Fbar = cover_of(cube_layout.full_cube);
    } else if (T[3] == nullptr) {
        set_or(T[0], T[0], T[2]);
        *Fnew = cover_of(T[0]);
        *Fbar = cube_complement(T[0]);
    } else if (list_has_full_row(T)) {
        *Fnew = cover_of(cube_layout.full_cube);
        *Fbar = empty_cover();
    } else {
        set_t ceil = list_ceiling(T);
        if (!setp_equal(ceil, cube_layout.full_cube)) {
            raise_cofactor(T, ceil);
            simpcomp_rec(T, Fnew, Fbar);
            and_every_cube(*Fnew, ceil);
            *Fbar = sf_append(*Fbar, cube_complement(ceil));
        } else {
            cube_list_count_parts(T);
            if (cdata.n_active_vars == 1) {
                *Fnew = cover_of(cube_layout.full_cube);
                *Fbar = empty_cover();
            } else if (cdata.vars_unate == cdata.n_active_vars) {
                *Fnew = sf_remove_contained(cube_list_to_cover(T));
                *Fbar = unate_list_complement(T);
            } else {
                set_t cl = set_new(nb()), cr = set_new(nb());
                int var = binate_split_select(T, cl, cr, 0x1);
                set_family_t *Ln, *Lb, *Rn, *Rb;
                set_t *Tl = cube_list_var_cofactor(T, cl, var);
                simpcomp_rec(Tl, &Ln, &Lb);
                cube_list_free(Tl);
                set_t *Tr = cube_list_var_cofactor(T, cr, var);
                simpcomp_rec(Tr, &Rn, &Rb);
                cube_list_free(Tr);
                *Fnew = compl_merge(T, Ln, Rn, cl, cr, var, LIFT_EACH_OTHER);
                *Fbar = compl_merge(T, Lb, Rb, cl, cr, var, LIFT_EACH_OTHER);
                if ((*Fnew)->count > list_size(T)) {
                    sf_free(*Fnew);
                    *Fnew = cube_list_to_cover(T);
                }
                set_free(cl);
                set_free(cr);
            }
        }
        set_free(ceil);
    }
    if (debug_word & 0x1) {
        cover_debug_print(*Fnew, "exit SIMPCOMP (new)", simpcomp_level);
        cover_debug_print(*Fbar, "exit SIMPCOMP (compl)", simpcomp_level);
    }
    simpcomp_level--;
}

// ---- tautology ----

int taut_rec(set_t *T) {
    int depth = ++taut_level;
    if (debug_word & 0x200)
        cube_list_debug_print(T, "TAUTOLOGY", depth);
    set_t ceil = take();
    int result = scan_rows(T, ceil) ? 1 : -1;
    while (result < 0) {
        if (!setp_equal(ceil, cube_layout.full_cube)) {
            result = 0;
            break;
        }
        cube_list_count_parts(T);
        if (cdata.vars_unate == cdata.n_active_vars) {
            result = 0;
        } else if (cdata.n_active_vars == 1) {
            result = 1;
        } else if (cdata.vars_unate != 0) {
            unate_reduction(T, 0x200);
            ceiling_of(T, ceil);
        } else if (cdata.var_sums[cdata.split_var] < list_size(T) / 2 &&
                   component_mark(T, debug_word & 0x200) < list_size(T)) {
            int size = list_size(T);
            set_t *A = list_in(buffer(work.taut_lists, depth, 0), size);
            set_t *B = list_in(buffer(work.taut_lists, depth, 1), size);
            set_copy(A[0], T[0]);
            set_copy(B[0], T[0]);
            component_lists(T, A, B);
            // The components share no variable, so their union covers
            // the space only when one of them does.
            result = taut_rec(A);
            if (!result)
                result = taut_rec(B);
        } else {
            set_t cl = take(), cr = take();
            int var = binate_split_select(T, cl, cr, 0x200);
            ListBuffer &b = buffer(work.taut_lists, depth, 0);
            result = taut_rec(var_cofactor_in(b, T, cl, var));
            if (result)
                result = taut_rec(var_cofactor_in(b, T, cr, var));
            give(cl);
            give(cr);
        }
    }
    give(ceil);
    taut_level--;
    if (debug_word & 0x200)
        std::printf("exit TAUTOLOGY[%d]: %s\n", taut_level, result ? "TRUE" : "FALSE");
    return result;
}

// ---- the space of one cube as a truth table ----
//
// Whether the cubes of a list cover a cube c, and the smallest cube holding
// what they leave of c, depend only on the function, not on the recursion
// that finds them. When c spans few minterms both are read off a truth table
// of c's subspace, one bit per minterm, 64 to a word. Its dimensions are c's
// free binary variables (the first six index the bits of a word; when there
// are fewer, dummy ones repeat every minterm) and the multiple-valued
// variables in which c has several parts (their digits index the words,
// above the remaining binary variables).

struct Subspace {
    int n_free = 0;                         // free binary variables of c
    std::vector<int> free_bit;              // the first bit of each, in order
    std::vector<int> mv_var;                // multiple-valued dimensions
    std::vector<std::vector<int>> mv_parts; // c's parts in each, in bit order
    std::vector<util_word_t> fixed;         // c's parts in every other variable
    int bin_words = 1, combos = 1;
    std::vector<unsigned char> digits; // per combination, a digit per dimension
    std::vector<std::uint64_t> table;
    std::vector<util_word_t> q;         // a list cube with the cofactor cube added
    std::vector<util_word_t> free_even; // the first bits of the free variables
    std::vector<int> free_index;        // by first bit: the free variable's position
};

Subspace &subspace = *new Subspace;

const std::uint64_t VALUE1_BITS[6] = {0xaaaaaaaaaaaaaaaaull, 0xccccccccccccccccull,
                                      0xf0f0f0f0f0f0f0f0ull, 0xff00ff00ff00ff00ull,
                                      0xffff0000ffff0000ull, 0xffffffff00000000ull};

// Beyond this many table words the recursion is the cheaper way.
const long SUBSPACE_MAX_WORDS = 4096;

// Sets up the empty table of c's subspace; false when c is empty in some
// variable or the table would be too large.
bool subspace_setup(const util_word_t *c) {
    Subspace &S = subspace;
    const cube_layout_t &L = cube_layout;
    const int nw = set_words(nb());
    S.free_bit.clear();
    S.mv_var.clear();
    S.mv_parts.clear();
    S.fixed.assign((size_t)nw + 1, 0);
    S.q.assign((size_t)nw + 1, 0);
    S.free_even.assign((size_t)nw + 1, 0);
    S.free_index.resize((size_t)nb());
    for (int v = 0; v < L.n_binary_vars; v++) {
        int b = L.var_first_bit[v];
        bool zero = set_member(c, b), one = set_member(c, b + 1);
        if (zero && one) {
            S.free_index[b] = (int)S.free_bit.size();
            S.free_bit.push_back(b);
            set_insert(S.free_even.data(), b);
        } else if (zero || one)
            set_insert(S.fixed.data(), zero ? b : b + 1);
        else
            return false;
    }
    S.n_free = (int)S.free_bit.size();
    if (S.n_free > 6 + 8)
        return false;
    S.bin_words = S.n_free > 6 ? 1 << (S.n_free - 6) : 1;
    long words = S.bin_words;
    for (int v = L.n_binary_vars; v < L.n_vars; v++) {
        std::vector<int> parts;
        for (int b = L.var_first_bit[v]; b <= L.var_last_bit[v]; b++)
            if (set_member(c, b))
                parts.push_back(b);
        if (parts.empty())
            return false;
        if (parts.size() == 1) {
            set_insert(S.fixed.data(), parts[0]);
            continue;
        }
        words *= (long)parts.size();
        if (parts.size() > 64 || words > SUBSPACE_MAX_WORDS || S.mv_var.size() == 64)
            return false;
        S.mv_var.push_back(v);
        S.mv_parts.push_back(std::move(parts));
    }
    S.combos = (int)(words / S.bin_words);
    const size_t n_mv = S.mv_var.size();
    S.digits.assign((size_t)S.combos * std::max<size_t>(n_mv, 1), 0);
    for (int r = 0; r < S.combos; r++) {
        int rest = r;
        for (size_t j = 0; j < n_mv; j++) {
            int k = (int)S.mv_parts[j].size();
            S.digits[(size_t)r * n_mv + j] = (unsigned char)(rest % k);
            rest /= k;
        }
    }
    S.table.assign((size_t)words, 0);
    return true;
}

// ORs into the table the minterms of c that p, with the cofactor cube c0
// added, covers; true when p alone covers all of c (the table is then left
// as it was).
bool subspace_add(const util_word_t *p, const util_word_t *c0) {
    Subspace &S = subspace;
    const int nw = set_words(nb());
    const int last_binary = cube_layout.binary_last_word;
    util_word_t *q = S.q.data();
    std::uint64_t low = ~0ull;
    int high_mask = 0, high_value = 0;
    for (int i = 1; i <= nw; i++) {
        util_word_t x = p[i] | c0[i];
        q[i] = x;
        if ((S.fixed[i] & ~x) != 0)
            return false; // misses c in a fixed variable
        if (i > last_binary)
            continue;
        // The free variables in which q has one part: the even bit of each
        // pair that is not full.
        for (util_word_t r = S.free_even[i] & ~(x & (x >> 1)); r != 0; r &= r - 1) {
            int b = 32 * (i - 1) + std::countr_zero(r);
            int k = S.free_index[b];
            bool one = (x >> ((b + 1) & 31)) & 1;
            if (!one && !((x >> (b & 31)) & 1))
                return false;
            if (k < 6) {
                low &= one ? VALUE1_BITS[k] : ~VALUE1_BITS[k];
            } else {
                high_mask |= 1 << (k - 6);
                high_value |= (one ? 1 : 0) << (k - 6);
            }
        }
    }
    const size_t n_mv = S.mv_var.size();
    std::uint64_t ok[64]; // setup allows 64 dimensions at most
    bool whole = low == ~0ull && high_mask == 0;
    for (size_t j = 0; j < n_mv; j++) {
        ok[j] = 0;
        const std::vector<int> &parts = S.mv_parts[j];
        for (size_t d = 0; d < parts.size(); d++)
            if (set_member(q, parts[d]))
                ok[j] |= 1ull << d;
        if (ok[j] == 0)
            return false;
        whole = whole && ok[j] == (parts.size() == 64 ? ~0ull : (1ull << parts.size()) - 1);
    }
    if (whole)
        return true;
    std::uint64_t *t = S.table.data();
    const unsigned char *dig = S.digits.data();
    // The words of the other free variables' values, high_value fixed.
    const int spare = (S.bin_words - 1) & ~high_mask;
    for (int r = 0; r < S.combos; r++, dig += n_mv) {
        bool in = true;
        for (size_t j = 0; j < n_mv && in; j++)
            in = (ok[j] >> dig[j]) & 1;
        if (!in)
            continue;
        std::uint64_t *row = t + (size_t)r * S.bin_words;
        if (high_mask == 0) {
            for (int w = 0; w < S.bin_words; w++)
                row[w] |= low;
            continue;
        }
        for (int sub = spare;; sub = (sub - 1) & spare) {
            row[sub | high_value] |= low;
            if (sub == 0)
                break;
        }
    }
    return false;
}

bool subspace_full() {
    for (std::uint64_t w : subspace.table)
        if (w != ~0ull)
            return false;
    return true;
}

// Fills T's cubes into the table; with skip, only those that the cofactor
// against skip keeps (skip itself and cubes disjoint from it are left out).
// True as soon as the cubes cover all of c (the table is then unfinished).
// Fullness is looked at every few cubes: a table that is not full usually
// shows it in its first words.
bool subspace_fill(set_t *T, const util_word_t *skip) {
    int added = 0;
    for (set_t *p = T + 2; *p != nullptr; p++)
        if (skip == nullptr || (*p != skip && cube_distance_zero(*p, skip))) {
            if (subspace_add(*p, T[0]))
                return true;
            if (++added % 16 == 0 && subspace_full())
                return true;
        }
    return subspace_full();
}

// The smallest cube holding the minterms of c that the table leaves out
// (the empty cube when there are none) into r.
void subspace_uncovered(set_t r) {
    Subspace &S = subspace;
    const size_t n_mv = S.mv_var.size();
    std::uint64_t low = 0;
    int high_one = 0, high_zero = 0;
    std::uint64_t digit_seen[64] = {}; // setup allows 64 dimensions at most
    const std::uint64_t *t = S.table.data();
    const unsigned char *dig = S.digits.data();
    for (int k = 0; k < S.combos; k++, dig += n_mv) {
        std::uint64_t any = 0;
        for (int w = 0; w < S.bin_words; w++) {
            std::uint64_t left = ~t[(size_t)k * S.bin_words + w];
            if (left == 0)
                continue;
            any |= left;
            high_one |= w;
            high_zero |= ~w;
        }
        if (any == 0)
            continue;
        low |= any;
        for (size_t j = 0; j < n_mv; j++)
            digit_seen[j] |= 1ull << dig[j];
    }
    set_clear(r, nb());
    if (low == 0)
        return;
    const int nw = set_words(nb());
    for (int i = 1; i <= nw; i++)
        r[i] = S.fixed[i];
    for (int i = 0; i < S.n_free; i++) {
        int b = S.free_bit[i];
        bool one = i < 6 ? (low & VALUE1_BITS[i]) != 0 : ((high_one >> (i - 6)) & 1) != 0;
        bool zero = i < 6 ? (low & ~VALUE1_BITS[i]) != 0 : ((high_zero >> (i - 6)) & 1) != 0;
        if (zero)
            set_insert(r, b);
        if (one)
            set_insert(r, b + 1);
    }
    for (size_t j = 0; j < n_mv; j++)
        for (size_t d = 0; d < S.mv_parts[j].size(); d++)
            if ((digit_seen[j] >> d) & 1)
                set_insert(r, S.mv_parts[j][d]);
}

// ---- smallest cube containing the complement ----

// result := result AND (p XOR the mask of its only restricted variable).
void sccc_cube_in(set_t result, const util_word_t *p) {
    int v = cube_only_active_var(p);
    if (v < 0)
        return;
    set_t t = set_xor(take(), p, cube_layout.var_mask[v]);
    set_and(result, result, t);
    give(t);
}

// The reduction asks only for the smallest cube containing the complement,
// a cube that does not depend on how the recursion reaches it. Each node's
// result, restricted to the subspace the node works in (region: the halves
// and ceilings on the way down), is ORed into the answer; acc holds the part
// of the answer found so far. A node whose whole region acc already holds
// cannot add to the answer and returns the empty cube without recursing. A
// null acc runs the whole recursion (the trace shows every node).
//
// With thin (the reduction without an OFF-set) long lists are thinned first
// at depth: always from 201 cubes on, at depths that are multiples of the
// frequency from 51 cubes on. Its trace has a level counter of its own.
struct SccThin {
    int frequency;
};

bool thin_now(set_t *T, const SccThin *thin, int depth) {
    if (thin == nullptr)
        return false;
    int n = list_size(T);
    return n >= 201 || (thin->frequency > 0 && depth % thin->frequency == 0 && n >= 51);
}

set_t sccc_rec(set_t *T, const util_word_t *region, set_t acc, const SccThin *thin = nullptr,
               int thin_depth = 0) {
    if (acc != nullptr && setp_subset(region, acc))
        return set_clear(take(), nb());
    int &level_counter = thin != nullptr ? nc_sccc_level : sccc_level;
    int depth = ++level_counter;
    if (debug_word & 0x80)
        cube_list_debug_print(T, "SCCC", depth);
    const util_word_t *full = cube_layout.full_cube;
    set_t r;
    if (T[2] == nullptr) {
        r = set_copy(take(), full);
    } else {
        set_t ceil = take();
        if (scan_rows(T, ceil)) {
            r = set_clear(take(), nb());
        } else {
            if (thin_now(T, thin, thin_depth)) {
                sccc_list_thin(T);
                ceiling_of(T, ceil);
            }
            cube_list_count_parts(T);
            ListBuffer &b0 = buffer(work.sccc_lists, depth, 0);
            if (cdata.vars_unate == cdata.n_active_vars || T[3] == nullptr) {
                r = set_copy(take(), full);
                set_t t = take();
                for (set_t *p = T + 2; *p != nullptr; p++)
                    sccc_cube_in(r, set_or(t, *p, T[0]));
                give(t);
            } else if (!setp_equal(ceil, full)) {
                r = set_copy(take(), full);
                sccc_cube_in(r, ceil);
                if (!setp_equal(r, full)) {
                    // (sccc of the cofactor AND ceil) OR (full AND r)
                    set_t sub = nullptr;
                    if (acc != nullptr) {
                        set_t part = set_and(take(), r, region);
                        set_or(acc, acc, part);
                        set_and(part, region, ceil);
                        sub = part;
                    }
                    set_t left = sccc_rec(cofactor_in(b0, T, ceil), sub, acc, thin, thin_depth + 1);
                    if (sub != nullptr)
                        give(sub);
                    set_and(left, left, ceil);
                    set_or(left, left, r);
                    give(r);
                    r = left;
                }
            } else if (cdata.n_active_vars == 1) {
                r = set_clear(take(), nb());
            } else if (cdata.var_sums[cdata.split_var] < list_size(T) / 2 &&
                       component_mark(T, debug_word & 0x80) < list_size(T)) {
                int size = list_size(T);
                set_t *A = list_in(b0, size);
                set_t *B = list_in(buffer(work.sccc_lists, depth, 1), size);
                set_copy(A[0], T[0]);
                set_copy(B[0], T[0]);
                component_lists(T, A, B);
                // Each component's answer is whole before the two meet: each
                // gathers its own.
                set_t own = acc != nullptr ? set_clear(take(), nb()) : nullptr;
                r = sccc_rec(A, full, own, thin, thin_depth + 1);
                if (own != nullptr)
                    set_clear(own, nb());
                set_t r2 = sccc_rec(B, full, own, thin, thin_depth + 1);
                if (own != nullptr)
                    give(own);
                set_and(r, r, r2);
                give(r2);
            } else {
                set_t cl = take(), cr = take();
                int var = binate_split_select(T, cl, cr, 0x80);
                set_t sub = acc != nullptr ? take() : nullptr;
                // The right half first.
                if (sub != nullptr)
                    set_and(sub, region, cr);
                set_t right =
                    sccc_rec(var_cofactor_in(b0, T, cr, var), sub, acc, thin, thin_depth + 1);
                set_and(right, right, cr);
                if (sub != nullptr) {
                    set_and(sub, region, cl);
                    set_t part = set_and(take(), right, region);
                    set_or(acc, acc, part);
                    give(part);
                }
                set_t left =
                    sccc_rec(var_cofactor_in(b0, T, cl, var), sub, acc, thin, thin_depth + 1);
                if (sub != nullptr)
                    give(sub);
                set_and(left, left, cl);
                set_or(left, left, right);
                give(right);
                give(cl);
                give(cr);
                r = left;
            }
        }
        give(ceil);
    }
    if (acc != nullptr) {
        set_t part = set_and(take(), r, region);
        set_or(acc, acc, part);
        give(part);
    }
    level_counter--;
    if (debug_word & 0x80)
        std::printf("SCCC[%d]: result is %s\n", level_counter, cube_text(r));
    return r;
}

// A whole reduction of the list from a fresh work area, its result cut to c
// where clip asks; the list is consumed.
set_t sccc_run(set_t *T, const util_word_t *c, bool clip, const SccThin *thin, int depth) {
    work_begin();
    set_t acc = (debug_word & 0x80) ? nullptr : set_clear(take(), nb());
    set_t r = sccc_rec(T, c, acc, thin, depth);
    if (acc != nullptr)
        give(acc);
    if (clip)
        set_and(r, r, c);
    r[0] &= SET_WORD_COUNT_MASK;
    cube_list_free(T);
    return r;
}

// ---- primes ----

// Drops the cubes left without a part in some variable.
void restrict_to_part(set_family_t *F, const util_word_t *c) {
    set_t t = set_new(nb());
    for (int k = 0; k < F->count; k++) {
        set_t p = sf_set(F, k);
        set_and(p, p, c);
        bool keep = true;
        for (int v = 0; v < cube_layout.n_vars && keep; v++)
            keep = set_and_nonempty(t, p, cube_layout.var_mask[v]);
        if (keep)
            set_put_flag(p, ACTIVE);
        else
            set_reset_flag(p, ACTIVE);
    }
    set_free(t);
    sf_remove_inactive(F);
}

set_family_t *primes_rec(set_t *T) {
    if (T[2] == nullptr)
        return empty_cover();
    if (T[3] == nullptr) {
        set_family_t *F = sf_new(1, nb());
        set_t c = set_or(set_new(nb()), T[0], T[2]);
        sf_add_set(F, c);
        set_free(c);
        return F;
    }
    if (list_has_full_row(T))
        return cover_of(cube_layout.full_cube);
    set_t ceil = list_ceiling(T);
    set_family_t *result;
    if (!setp_equal(ceil, cube_layout.full_cube)) {
        raise_cofactor(T, ceil);
        result = primes_rec(T);
        and_every_cube(result, ceil);
        set_free(ceil);
        return result;
    }
    set_free(ceil);
    cube_list_count_parts(T);
    if (cdata.n_active_vars == 1)
        return cover_of(cube_layout.full_cube);
    if (cdata.vars_unate == cdata.n_active_vars)
        return sf_remove_contained(cube_list_to_cover(T));
    set_t cl = set_new(nb()), cr = set_new(nb());
    int var = binate_split_select(T, cl, cr, 0x1);
    set_t *Tl = cube_list_var_cofactor(T, cl, var);
    set_family_t *L = primes_rec(Tl);
    cube_list_free(Tl);
    set_t *Tr = cube_list_var_cofactor(T, cr, var);
    set_family_t *R = primes_rec(Tr);
    cube_list_free(Tr);
    restrict_to_part(L, cl);
    restrict_to_part(R, cr);
    result = sf_remove_contained(sf_join(L, R));
    const int block_size = 500;
    set_family_t *block = sf_new(block_size, nb());
    set_t t = set_new(nb());
    for (int i = 0; i < L->count; i++)
        for (int j = 0; j < R->count; j++) {
            if (cube_distance_01(sf_set(L, i), sf_set(R, j)) != 1)
                continue;
            cube_consensus(t, sf_set(L, i), sf_set(R, j));
            sf_add_set(block, t);
            if (block->count >= block_size) {
                result = sf_union_maximal(result, sf_remove_contained(block));
                block = sf_new(block_size, nb());
            }
        }
    result = sf_union_maximal(result, sf_remove_contained(block));
    set_free(t);
    sf_free(L);
    sf_free(R);
    set_free(cl);
    set_free(cr);
    return result;
}

} // namespace

set_family_t *cube_complement(const util_word_t *c) {
    scoped_set d(nb()), t(nb()), rest(nb());
    set_diff(d, cube_layout.full_cube, c);
    set_family_t *R = sf_new(cube_layout.n_vars, nb());
    for (int v = 0; v < cube_layout.n_vars; v++) {
        if (!set_and_nonempty(t, d, cube_layout.var_mask[v]))
            continue;
        // d's parts in v, all parts elsewhere.
        set_diff(rest, cube_layout.full_cube, cube_layout.var_mask[v]);
        set_or(t, t, rest);
        sf_add_set(R, t);
    }
    return R;
}

set_family_t *complement(set_t *T) {
    work_begin();
    set_family_t *R = compl_rec(T);
    cube_list_free(T);
    return R;
}

set_family_t *complement_within(set_t *T, long max_cubes) {
    compl_max_cubes = max_cubes;
    compl_gave_up = false;
    work_begin();
    set_family_t *R = compl_rec(T);
    cube_list_free(T);
    compl_max_cubes = LONG_MAX;
    if (compl_gave_up) {
        compl_gave_up = false;
        sf_free(R);
        return nullptr;
    }
    return R;
}

set_family_t *simplify_cubelist(set_t *T) {
    set_family_t *F = simplify_rec(T);
    cube_list_free(T);
    return F;
}

void simpcomp(set_t *T, set_family_t **Fnew, set_family_t **Fbar) {
    simpcomp_rec(T, Fnew, Fbar);
    cube_list_free(T);
}

int tautology(set_t *T) {
    work_begin();
    int r = taut_rec(T);
    cube_list_free(T);
    return r;
}

int cube_is_covered(set_t *T, const util_word_t *c) {
    if (!(debug_word & 0x200) && subspace_setup(c))
        return subspace_fill(T, c);
    return tautology(cube_list_cofactor(T, c));
}

set_family_t *primes_by_consensus(set_t *T) {
    set_family_t *F = primes_rec(T);
    cube_list_free(T);
    return F;
}

int component_reduction(set_t *T, set_t **A, set_t **B, int trace) {
    work_begin();
    int size = list_size(T);
    int count = component_mark(T, trace);
    if (count < size) {
        *A = list_new(count, T[0]);
        *B = list_new(size - count, T[0]);
        component_lists(T, *A, *B);
    }
    return size - count;
}

set_t sccc(set_t *T) {
    return sccc_within(T, cube_layout.full_cube);
}

set_t sccc_within(set_t *T, const util_word_t *c) {
    if (!(debug_word & 0x80) && subspace_setup(c)) {
        set_t r = set_new(nb());
        if (!subspace_fill(T, nullptr))
            subspace_uncovered(r);
        cube_list_free(T);
        return r;
    }
    return sccc_run(T, c, true, nullptr, 0);
}

set_t nc_sccc(set_t *T, int depth) {
    const SccThin thin{ro_test_frequency()};
    return sccc_run(T, cube_layout.full_cube, false, &thin, depth);
}

set_t nc_sccc_within(set_t *T, const util_word_t *c) {
    // No list below 51 cubes is ever thinned: the plain reduction answers.
    if (list_size(T) < 51)
        return sccc_within(T, c);
    const SccThin thin{ro_test_frequency()};
    return sccc_run(T, c, true, &thin, 1);
}

void sccc_list_thin(set_t *T) {
    if (list_size(T) < 2)
        return;
    work_begin();
    const int nw = set_words(nb());
    set_t a = set_copy(take(), T[2]);
    for (set_t *p = T + 3; *p != nullptr; p++)
        for (int i = 1; i <= nw; i++)
            a[i] &= (*p)[i];
    set_or(a, a, T[0]);
    // s: the other value where a holds one value of a binary variable, both
    // values elsewhere, every part of the other variables.
    set_t s = set_copy(take(), cube_layout.full_cube);
    int zeros = 0;
    for (int i = 1; i <= cube_layout.binary_last_word; i++) {
        const util_word_t even = cube_detail::binary_word_mask(i);
        const util_word_t lo = a[i] & even, hi = (a[i] >> 1) & even, one = lo ^ hi;
        s[i] &= ~((one & lo) | ((one & hi) << 1));
        zeros += std::popcount(one);
    }
    if (zeros >= 2) {
        set_t *out = T + 2;
        for (set_t *p = T + 2; *p != nullptr; p++)
            if (cube_distance_01(*p, s) < 2)
                *out++ = *p;
        list_close(T, out);
    }
    give(s);
    give(a);
}

set_t sccc_cube(set_t result, const util_word_t *p) {
    int v = cube_only_active_var(p);
    if (v >= 0) {
        set_t t = set_xor(set_new(nb()), p, cube_layout.var_mask[v]);
        set_and(result, result, t);
        set_free(t);
    }
    return result;
}

set_t sccc_merge(set_t left, set_t right, set_t cl, set_t cr) {
    set_and(left, left, cl);
    set_and(right, right, cr);
    set_or(left, left, right);
    set_free(right);
    set_free(cl);
    set_free(cr);
    return left;
}

// Keeps the cubes that are full in every unate variable (cdata as counted).
void unate_reduction(set_t *T, int debug_bit) {
    set_t mask = set_clear(take(), nb());
    int nunate = 0;
    for (int v = 0; v < cube_layout.n_vars; v++)
        if (cdata.var_unate[v]) {
            set_or(mask, mask, cube_layout.var_mask[v]);
            nunate++;
        }
    const int nw = set_words(nb());
    const util_word_t *c0 = T[0];
    set_t *out = T + 2;
    for (set_t *p = T + 2; *p != nullptr; p++) {
        util_word_t missing = 0;
        for (int i = 1; i <= nw; i++)
            missing |= mask[i] & ~((*p)[i] | c0[i]);
        if (missing == 0)
            *out++ = *p;
    }
    *out++ = nullptr;
    T[1] = (set_t)out;
    give(mask);
    if (debug_word & debug_bit)
        std::printf("UNATE_REDUCTION: %d unate variables, reduced to %d\n", nunate, list_size(T));
}
