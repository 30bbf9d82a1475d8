/*
 * Holds the process-wide cube layout and the operations on cubes and cube lists that depend on it.
 * cube_layout_init turns variable counts and sizes into bit ranges, word ranges, masks and work
 * arrays, so it must run before the rest and again when the variables change. A cube list borrows
 * its cubes from covers and carries in slot 0 the parts already cofactored away. Splitting a list
 * takes three steps in order: cube_list_count_parts fills cdata from it, binate_split_select turns
 * cdata.split_var into two half cubes, and the cofactor functions build a list for each half. The
 * comparators at the end serve cube_sort_pointers and the list passes built on it.
 */
#include "foundation/cube.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

// Bit set of trace switches; binate_split_select prints its choice when its trace_bit is set here.
int debug_word = 0;

// The caller fills n_vars, n_binary_vars and var_size; cube_layout_init derives the other members.
// The scratch cubes are shared work space: the cofactor functions overwrite scratch[0] or
// scratch[1], and cube_cmp_masked reads its mask from scratch[0].
cube_layout_t cube_layout;
cdata_t cdata;

// Ends the process with status 1, so callers carry on as if the failed condition cannot hold
// afterwards.
void calder_fatal(const char *message) {
    std::fprintf(stderr, "calder: %s\n", message);
    std::exit(1);
}

namespace {

// Marks the lower of the two bits of each binary variable.
const util_word_t EVEN_BITS = 0x55555555u;

// There is one save slot, so a second cube_save before cube_restore would overwrite the pointers
// held here.
cube_layout_t saved_layout;
cdata_t saved_cdata;
// Variables whose masks the current (and the saved) layout allocated; the
// caller may already have changed n_vars for the next layout.
int mask_count = 0, saved_mask_count = 0;

// Goes up whenever the layout is built, released, saved or restored, so an unchanged number means
// that data derived from the layout still fits it.
std::uint64_t layout_serial = 0;

// Room for the per-word masks of cube_consensus, which must not disturb the
// scratch cubes its callers may be holding.
std::vector<util_word_t> consensus_mask;

// The two text buffers of cube_text and cube_text2, grown to the layout.
std::vector<char> text_buffer[2];

using cube_detail::binary_conflicts;
using cube_detail::binary_word_mask;
using cube_detail::mv_intersect;

// Whether multiple-valued variable v is full in a.
inline bool mv_full(const util_word_t *a, int v) {
    // The first and last words may also hold bits of neighbouring variables, hence the mask in
    // each comparison.
    const util_word_t *m = cube_layout.var_mask[v];
    for (int w = cube_layout.var_first_word[v]; w <= cube_layout.var_last_word[v]; w++)
        if ((a[w] & m[w]) != m[w])
            return false;
    return true;
}

inline int data_words() {
    return set_words(cube_layout.n_bits);
}

// The three extra slots are the cofactor cube, the end pointer and the closing null. The list is
// not usable until list_close has run.
cube_list_t list_alloc(int room) {
    cube_list_t T = ALLOC(set_t, room + 3);
    T[0] = set_new(cube_layout.n_bits);
    return T;
}

// T[1] points one past the null, so the length follows without a scan: with 5 cubes the null is in
// T[7], T[1] is T + 8, and (T + 8) - T - 3 gives 5.
inline void list_close(cube_list_t T, set_t *end) {
    *end++ = nullptr;
    T[1] = reinterpret_cast<set_t>(end);
}

// The list stores pointers into the covers and copies no cube, so the covers must outlive it and
// their storage must not move meanwhile. The cofactor cube stays empty, as nothing has been
// cofactored yet.
cube_list_t list_from_covers(const set_family_t *const *covers, int n) {
    int total = 0;
    for (int k = 0; k < n; k++)
        total += covers[k]->count;
    cube_list_t T = list_alloc(total);
    set_t *out = T + 2;
    for (int k = 0; k < n; k++)
        for (int i = 0; i < covers[k]->count; i++)
            *out++ = sf_set(covers[k], i);
    list_close(T, out);
    return T;
}

// Leaves var_size alone because the caller provides it and may already have filled it for the next
// layout.
void release_layout() {
    cube_layout_t &L = cube_layout;
    // After cube_save these arrays are null, and there is nothing of the current layout to
    // release.
    if (L.var_mask != nullptr)
        for (int v = 0; v < mask_count; v++)
            set_free(L.var_mask[v]);
    mask_count = 0;
    if (L.scratch != nullptr)
        for (int k = 0; k < CUBE_SCRATCH_COUNT; k++)
            set_free(L.scratch[k]);
    FREE(L.var_mask);
    FREE(L.scratch);
    FREE(L.var_first_bit);
    FREE(L.var_last_bit);
    FREE(L.var_first_word);
    FREE(L.var_last_word);
    FREE(L.var_is_mv);
    set_free(L.binary_mask);
    set_free(L.mv_mask);
    set_free(L.full_cube);
    set_free(L.empty_cube);
    // Cleared so that a later call does not free the same cubes again.
    L.binary_mask = L.mv_mask = L.full_cube = L.empty_cube = nullptr;
    FREE(cdata.bit_zeros);
    FREE(cdata.var_sums);
    FREE(cdata.var_active_parts);
    FREE(cdata.var_unate);
}

} // namespace

// Needs n_vars, n_binary_vars and the sizes of the multiple-valued variables in var_size, which
// must have room for all variables because the binary entries are written here. Binary variables
// come first, then the multiple-valued ones.
void cube_layout_init() {
    cube_layout_t &L = cube_layout;
    if (L.n_binary_vars < 0 || L.n_binary_vars > L.n_vars)
        calder_fatal("cube size is silly, error in .i/.o or .mv");
    // A layout left in place by an earlier computation is replaced.
    release_layout();
    layout_serial++;
    L.n_mv_vars = L.n_vars - L.n_binary_vars;
    // The last multiple-valued variable acts as the output; -1 says that all variables are binary.
    L.output_var = L.n_mv_vars >= 1 ? L.n_vars - 1 : -1;

    int n = L.n_vars;
    L.var_first_bit = ALLOC(int, n);
    L.var_last_bit = ALLOC(int, n);
    L.var_first_word = ALLOC(int, n);
    L.var_last_word = ALLOC(int, n);
    L.var_is_mv = ALLOC(int, n);
    long bits = 0;
    for (int v = 0; v < n; v++) {
        if (v < L.n_binary_vars)
            L.var_size[v] = 2;
        // The size may be given as a negative number; only its magnitude sets the width.
        int size = std::abs(L.var_size[v]);
        L.var_first_bit[v] = (int)bits;
        bits += size;
        // A set header counts at most 1023 data words; a wider cube cannot be stored.
        if (bits > SET_MAX_ELEMENTS)
            calder_fatal("cube size is silly, error in .i/.o or .mv");
        L.var_last_bit[v] = (int)bits - 1;
        // Word 0 is the set header, hence the + 1. With 3 binary variables and one of 40 parts,
        // the last variable takes bits 6 to 45, that is words 1 to 2, and n_bits becomes 46.
        L.var_first_word[v] = L.var_first_bit[v] / 32 + 1;
        L.var_last_word[v] = L.var_last_bit[v] / 32 + 1;
    }
    L.n_bits = (int)bits;

    L.binary_mask = set_new(L.n_bits);
    L.mv_mask = set_new(L.n_bits);
    L.var_mask = ALLOC(set_t, n);
    mask_count = n;
    for (int v = 0; v < n; v++) {
        set_t m = L.var_mask[v] = set_new(L.n_bits);
        for (int b = L.var_first_bit[v]; b <= L.var_last_bit[v]; b++)
            set_insert(m, b);
        if (v < L.n_binary_vars) {
            set_or(L.binary_mask, L.binary_mask, m);
            L.var_is_mv[v] = 0;
        } else {
            set_or(L.mv_mask, L.mv_mask, m);
            L.var_is_mv[v] = 1;
        }
    }
    if (L.n_binary_vars > 0) {
        L.binary_last_word = L.var_last_word[L.n_binary_vars - 1];
        // This word can also hold the first parts of a multiple-valued variable, which must not be
        // taken for binary pairs. With 3 binary variables in one word the mask is 0x3f &
        // 0x55555555 = 0x15.
        L.binary_last_word_mask = L.binary_mask[L.binary_last_word] & EVEN_BITS;
    } else {
        // With -1 the loops running from word 1 to binary_last_word do nothing.
        L.binary_last_word = -1;
        L.binary_last_word_mask = 0;
    }
    L.scratch = ALLOC(set_t, CUBE_SCRATCH_COUNT);
    for (int k = 0; k < CUBE_SCRATCH_COUNT; k++)
        L.scratch[k] = set_new(L.n_bits);
    L.full_cube = set_fill(set_new(L.n_bits), L.n_bits);
    L.empty_cube = set_new(L.n_bits);

    cdata.bit_zeros = ALLOC(int, L.n_bits);
    cdata.var_sums = ALLOC(int, n);
    cdata.var_active_parts = ALLOC(int, n);
    cdata.var_unate = ALLOC(int, n);
    cdata.n_active_vars = cdata.vars_unate = 0;
    // No variable is chosen until cube_list_count_parts has run.
    cdata.split_var = -1;
}

void cube_teardown() {
    release_layout();
    layout_serial++;
}

std::uint64_t cube_layout_serial() {
    return layout_serial;
}

// Hands the arrays over to the saved copy. The pointers are nulled so that the next
// cube_layout_init does not free them; var_size is nulled too, so the caller must supply a new
// array before that call.
void cube_save() {
    layout_serial++;
    saved_layout = cube_layout;
    saved_cdata = cdata;
    saved_mask_count = mask_count;
    mask_count = 0;
    cube_layout_t &L = cube_layout;
    L.var_first_bit = L.var_last_bit = L.var_size = L.var_first_word = L.var_last_word = nullptr;
    L.var_is_mv = nullptr;
    L.binary_mask = L.mv_mask = L.full_cube = L.empty_cube = nullptr;
    L.var_mask = L.scratch = nullptr;
    cdata.bit_zeros = cdata.var_sums = cdata.var_active_parts = cdata.var_unate = nullptr;
}

// Overwrites the current pointers without freeing them. A layout built since cube_save must go
// through cube_teardown first, or its arrays are lost.
void cube_restore() {
    layout_serial++;
    cube_layout = saved_layout;
    cdata = saved_cdata;
    mask_count = saved_mask_count;
}

// Frees the cofactor cube and the pointer array, which the list owns; the cubes belong to their
// covers.
void cube_list_free(cube_list_t T) {
    if (T == nullptr)
        return;
    set_free(T[0]);
    util_release(T);
}

cube_list_t cube_list_from_cover(const set_family_t *A) {
    return list_from_covers(&A, 1);
}

cube_list_t cube_list_from_2covers(const set_family_t *A, const set_family_t *B) {
    const set_family_t *covers[] = {A, B};
    return list_from_covers(covers, 2);
}

cube_list_t cube_list_from_3covers(const set_family_t *A, const set_family_t *B,
                                   const set_family_t *C) {
    const set_family_t *covers[] = {A, B, C};
    return list_from_covers(covers, 3);
}

// Copies the cubes into a new family, adding the cofactored parts to each one, since a cofactor
// treats those parts as present.
set_family_t *cube_list_to_cover(cube_list_t T) {
    int n = cube_list_size(T);
    set_family_t *F = sf_new(n, cube_layout.n_bits);
    for (set_t *p = T + 2; *p != nullptr; p++) {
        set_t r = sf_set(F, F->count++);
        set_clear(r, cube_layout.n_bits);
        set_or(r, *p, T[0]);
        // Keeps the word count alone in the header, so that no sort key from an earlier count is
        // carried along.
        r[0] = (util_word_t)set_word_count(r);
    }
    return F;
}

// R must have a cube in slot 0 and room for all of T's cubes. Parts missing from c join the
// cofactor cube, and cubes that share no part with c in some variable are dropped. c itself is
// recognised by address, so an equal copy elsewhere stays. c must not be scratch[0], which is
// overwritten before c is read again.
cube_list_t cube_list_cofactor_into(cube_list_t R, cube_list_t T, const util_word_t *c) {
    set_t temp = cube_layout.scratch[0];
    set_diff(temp, cube_layout.full_cube, c);
    set_or(R[0], T[0], temp);
    set_t *out = R + 2;
    for (set_t *p = T + 2; *p != nullptr; p++)
        if (*p != c && cube_distance_zero(*p, c))
            *out++ = *p;
    list_close(R, out);
    return R;
}

cube_list_t cube_list_cofactor(cube_list_t T, const util_word_t *c) {
    return cube_list_cofactor_into(list_alloc(cube_list_size(T)), T, c);
}

// Tests the parts of var alone, so c should be full in the other variables: a conflict there goes
// unnoticed. It works in scratch[1], which c must therefore not be.
cube_list_t cube_list_var_cofactor_into(cube_list_t R, cube_list_t T, const util_word_t *c,
                                        int var) {
    set_t temp = cube_layout.scratch[1];
    set_diff(temp, cube_layout.full_cube, c);
    set_or(R[0], T[0], temp);
    const util_word_t *m = cube_layout.var_mask[var];
    int first = cube_layout.var_first_word[var], last = cube_layout.var_last_word[var];
    set_t *out = R + 2;
    if (first == last) {
        // The common case (binary variables above all): one word to test.
        // Whether a cube stays is not predictable: it is stored in any case
        // and the end advanced by the test (the slot is within R's room).
        const util_word_t mc = m[first] & c[first];
        for (set_t *p = T + 2; *p != nullptr; p++) {
            set_t q = *p;
            *out = q;
            out += ((q[first] & mc) != 0) & (q != c);
        }
    } else {
        for (set_t *p = T + 2; *p != nullptr; p++) {
            if (*p == c)
                continue;
            const util_word_t *q = *p;
            for (int w = first; w <= last; w++)
                if ((q[w] & m[w] & c[w]) != 0) {
                    *out++ = *p;
                    // One common part is enough; going on could store the cube again for a later
                    // word.
                    break;
                }
        }
    }
    list_close(R, out);
    return R;
}

cube_list_t cube_list_var_cofactor(cube_list_t T, const util_word_t *c, int var) {
    return cube_list_var_cofactor_into(list_alloc(cube_list_size(T)), T, c, var);
}

namespace {

// Byte lane k of acc[j] counts part first + 8k + j; the counts of the parts
// first .. first + bits - 1 are stored (assign) or added to them.
inline void flush_lanes(int *out, int bits, const std::uint64_t *acc, bool assign) {
    for (int k = 0; 8 * k < bits; k++)
        for (int j = 0; j < 8 && 8 * k + j < bits; j++) {
            // Part 19, for example, has k = 2 and j = 3 and is read from bits 16 to 23 of acc[3].
            int n = (int)((acc[j] >> (8 * k)) & 0xff);
            out[8 * k + j] = assign ? n : out[8 * k + j] + n;
        }
}

} // namespace

// First counts, for each part, the cubes that lack it, then sums these counts by variable and
// picks the variable to split on. Parts in the cofactor cube count as present everywhere. The
// results replace what cdata held before, so they describe the last list counted.
void cube_list_count_parts(cube_list_t T) {
    const cube_layout_t &L = cube_layout;
    int *const zeros = cdata.bit_zeros;
    const int n_bits = L.n_bits;
    const int nw = data_words();
    const util_word_t *full = L.full_cube, *cof = T[0];
    // Two data words at a time as one 64-bit word. The cubes' zero bits are
    // summed in nibble lanes first (nib[j], lane n: bit 4n + j; 15 cubes at
    // most), those in byte lanes (acc[j], lane k: bit 8k + j; 240 cubes at
    // most), and those into the part counts: a few shifts, masks and adds
    // per cube instead of one increment per zero bit.
    const std::uint64_t NIBBLES = 0x1111111111111111ull, LOW_NIBBLES = 0x0f0f0f0f0f0f0f0full;
    for (int i = 1; i <= nw; i += 2) {
        const bool pair = i + 1 <= nw;
        int *out = zeros + (i - 1) * 32;
        const int bits = std::min(64, n_bits - (i - 1) * 32);
        // Only parts of the layout that are not cofactored away can count as zeros. Without a
        // second word the upper half stays 0, which also silences the upper half of ~w.
        std::uint64_t live = full[i] & ~cof[i];
        if (pair)
            live |= (std::uint64_t)(full[i + 1] & ~cof[i + 1]) << 32;
        if (live == 0) {
            // The counts still have to be written, as the array may hold those of an earlier list.
            std::fill(out, out + bits, 0);
            continue;
        }
        std::uint64_t acc[8] = {0, 0, 0, 0, 0, 0, 0, 0}, nib[4] = {0, 0, 0, 0};
        int pending = 0;
        bool assign = true;
        for (set_t *p = T + 2;; p++) {
            const bool end = *p == nullptr;
            if (!end) {
                const util_word_t *q = *p;
                std::uint64_t w = q[i];
                if (pair)
                    w |= (std::uint64_t)q[i + 1] << 32;
                const std::uint64_t z = ~w & live;
                for (int j = 0; j < 4; j++)
                    nib[j] += (z >> j) & NIBBLES;
                pending++;
            }
            // A nibble holds at most 15, so the lanes are emptied after every 15 cubes and once
            // more at the end.
            if (end || pending % 15 == 0) {
                for (int j = 0; j < 4; j++) {
                    // Even nibbles go to acc[j] and odd ones to acc[j + 4]. Lane 3 of nib[1]
                    // counts bit 13 and lands in lane 1 of acc[5], since 8 + 5 = 13.
                    acc[j] += nib[j] & LOW_NIBBLES;
                    acc[j + 4] += (nib[j] >> 4) & LOW_NIBBLES;
                    nib[j] = 0;
                }
            }
            // 240 is the largest multiple of 15 that fits a byte, so the nibbles have just been
            // emptied here. An empty list also passes through once and stores zeros.
            if (end || pending == 240) {
                flush_lanes(out, bits, acc, assign);
                for (int j = 0; j < 8; j++)
                    acc[j] = 0;
                pending = 0;
                assign = false;
            }
            if (end)
                break;
        }
    }

    const int n_vars = L.n_vars;
    const int *first_bit = L.var_first_bit, *last_bit = L.var_last_bit;
    // Binary by position: a pair variable is not marked multiple-valued, yet
    // it has four parts to count.
    const int n_binary = L.n_binary_vars;
    int *var_sums = cdata.var_sums, *var_active = cdata.var_active_parts,
        *var_unate = cdata.var_unate;
    int best_active = 0, best_sum = 0, best_balance = 32000;
    // Stays -1 when no part has a zero, as with an empty list.
    int split_var = -1, n_active_vars = 0, vars_unate = 0;
    for (int v = 0; v < n_vars; v++) {
        int sum, active, balance;
        if (v < n_binary) {
            int c0 = zeros[first_bit[v]], c1 = zeros[first_bit[v] + 1];
            sum = c0 + c1;
            active = (c0 > 0) + (c1 > 0);
            // A smaller maximum means a more even split: counts 3 and 3 beat 5 and 1, which have
            // the same sum and the same number of active parts.
            balance = std::max(c0, c1);
        } else {
            sum = active = 0;
            for (int b = first_bit[v]; b <= last_bit[v]; b++) {
                sum += zeros[b];
                active += zeros[b] > 0;
            }
            balance = active;
        }
        var_sums[v] = sum;
        var_active[v] = active;
        // Unate here means that exactly one part of the variable is ever missing from a cube.
        var_unate[v] = active == 1;
        n_active_vars += active > 0;
        vars_unate += active == 1;
        // The first variable with the most active parts, then the largest
        // sum, then the smallest balance figure; branch-free, since which
        // variable wins is not predictable.
        const bool wins =
            (active > 0) & ((active > best_active) |
                            ((active == best_active) &
                             ((sum > best_sum) | ((sum == best_sum) & (balance < best_balance)))));
        split_var = wins ? v : split_var;
        best_active = wins ? active : best_active;
        best_sum = wins ? sum : best_sum;
        best_balance = wins ? balance : best_balance;
    }
    cdata.split_var = split_var;
    cdata.n_active_vars = n_active_vars;
    cdata.vars_unate = vars_unate;
}

// Call it after cube_list_count_parts on the same T and only when split_var is not -1. Both
// results are full in the other variables and divide the parts of the split variable that are not
// yet cofactored away; parts in the cofactor cube go to neither.
int binate_split_select(cube_list_t T, set_t left, set_t right, int trace_bit) {
    int v = cdata.split_var;
    set_diff(left, cube_layout.full_cube, cube_layout.var_mask[v]);
    set_copy(right, left);
    const util_word_t *cof = T[0];
    int m = 0;
    for (int b = cube_layout.var_first_bit[v]; b <= cube_layout.var_last_bit[v]; b++)
        if (!set_member(cof, b))
            m++;
    int k = 0;
    for (int b = cube_layout.var_first_bit[v]; b <= cube_layout.var_last_bit[v]; b++) {
        if (set_member(cof, b))
            continue;
        // The first m / 2 live parts go left and the rest right: 5 parts give 2 and 3, a binary
        // variable gives one each.
        set_insert(k < m / 2 ? left : right, b);
        k++;
    }
    if (debug_word & trace_bit)
        std::printf("BINATE_SPLIT_SELECT: split against %d\n", v);
    return v;
}

// Compares whole words, so bits beyond n_bits must be clear in both cubes.
int cube_union_full(const util_word_t *a, const util_word_t *b) {
    const util_word_t *full = cube_layout.full_cube;
    int nw = data_words();
    for (int i = 1; i <= nw; i++)
        if ((a[i] | b[i]) != full[i])
            return 0;
    return 1;
}

// Counts the variables in which a and b have no common part; 0 means that the cubes intersect.
// Binary variables are counted a word at a time, the others one by one.
int cube_distance(const util_word_t *a, const util_word_t *b) {
    const cube_layout_t &L = cube_layout;
    int d = 0;
    for (int i = 1; i <= L.binary_last_word; i++)
        d += std::popcount(binary_conflicts(a[i] & b[i], binary_word_mask(i)));
    for (int v = L.n_binary_vars; v < L.n_vars; v++)
        d += !mv_intersect(a, b, v);
    return d;
}

// Adds to r the parts of a in those variables where a and b have none in common. r is not cleared,
// so calls for several b accumulate.
set_t cube_raise_conflicts(set_t r, const util_word_t *a, const util_word_t *b) {
    const cube_layout_t &L = cube_layout;
    for (int i = 1; i <= L.binary_last_word; i++) {
        util_word_t x = binary_conflicts(a[i] & b[i], binary_word_mask(i));
        // x marks a conflict in the lower bit of a pair; the shift widens the mark to both bits.
        r[i] |= a[i] & (x | (x << 1));
    }
    for (int v = L.n_binary_vars; v < L.n_vars; v++)
        if (!mv_intersect(a, b, v)) {
            const util_word_t *m = L.var_mask[v];
            for (int w = L.var_first_word[v]; w <= L.var_last_word[v]; w++)
                r[w] |= a[w] & m[w];
        }
    return r;
}

// Takes the union in the variables without a common part and the intersection in the others. There
// is no distance test: with several conflicting variables, all of them are joined. The mask is
// complete before r is written, so r may be a or b.
set_t cube_consensus(set_t r, const util_word_t *a, const util_word_t *b) {
    const cube_layout_t &L = cube_layout;
    int nw = data_words();
    if ((int)consensus_mask.size() < nw + 1)
        consensus_mask.resize(nw + 1);
    util_word_t *u = consensus_mask.data(); // parts of the variables without a common part
    for (int i = 1; i <= nw; i++)
        u[i] = 0;
    for (int i = 1; i <= L.binary_last_word; i++) {
        util_word_t x = binary_conflicts(a[i] & b[i], binary_word_mask(i));
        u[i] = x | (x << 1);
    }
    for (int v = L.n_binary_vars; v < L.n_vars; v++)
        if (!mv_intersect(a, b, v)) {
            const util_word_t *m = L.var_mask[v];
            for (int w = L.var_first_word[v]; w <= L.var_last_word[v]; w++)
                u[w] |= m[w];
        }
    // Sets the word count and leaves the other header bits of r as they were.
    r[0] = (r[0] & ~SET_WORD_COUNT_MASK) | (util_word_t)nw;
    for (int i = 1; i <= nw; i++)
        r[i] = ((a[i] & b[i]) & ~u[i]) | ((a[i] | b[i]) & u[i]);
    return r;
}

// Gives the one variable in which a is not full, or -1 when there is none or more than one.
int cube_only_active_var(const util_word_t *a) {
    const cube_layout_t &L = cube_layout;
    int found = -1;
    for (int i = 1; i <= L.binary_last_word; i++) {
        util_word_t x = ~(a[i] & (a[i] >> 1)) & binary_word_mask(i);
        if (x == 0)
            continue;
        // x & (x - 1) drops the lowest mark; a remainder means two such variables in this word
        // alone.
        if (found != -1 || (x & (x - 1)) != 0)
            return -1;
        // Each word holds 16 binary variables: a mark at bit 6 of word 2 gives 16 + 3 = 19.
        found = (i - 1) * 16 + std::countr_zero(x) / 2;
    }
    for (int v = L.n_binary_vars; v < L.n_vars; v++)
        if (!mv_full(a, v)) {
            if (found != -1)
                return -1;
            found = v;
        }
    return found;
}

namespace {

// Puts the larger set first, reading words as unsigned numbers from the last one down. The length
// comes from a, so both sets must be equally wide.
inline int cmp_words(const util_word_t *a, const util_word_t *b) {
    for (int i = set_word_count(a); i > 0; i--)
        if (a[i] != b[i])
            return a[i] > b[i] ? -1 : 1;
    return 0;
}

// The element count must already be in the header key, as sort_into arranges. Ties are settled by
// the words, so equal sets end up next to each other.
inline int cmp_desc(const util_word_t *a, const util_word_t *b) {
    util_word_t ka = a[0] >> SET_KEY_SHIFT, kb = b[0] >> SET_KEY_SHIFT;
    if (ka != kb)
        return ka > kb ? -1 : 1;
    return cmp_words(a, b);
}

inline const util_word_t *deref(const void *p) {
    return *static_cast<const set_t *>(p);
}

} // namespace

int cube_cmp_desc_count(const void *a, const void *b) {
    return cmp_desc(deref(a), deref(b));
}

int cube_cmp_asc_count(const void *a, const void *b) {
    return -cmp_desc(deref(a), deref(b));
}

int cube_cmp_lex(const void *a, const void *b) {
    return cmp_words(deref(a), deref(b));
}

// Bits inside the mask are forced to 1 on both sides, so sets that differ only there compare as
// equal. The mask must stay in scratch[0] for the whole sort and any merge pass after it.
int cube_cmp_masked(const void *pa, const void *pb) {
    const util_word_t *a = deref(pa), *b = deref(pb), *m = cube_layout.scratch[0];
    for (int i = set_word_count(a); i > 0; i--) {
        util_word_t x = a[i] | m[i], y = b[i] | m[i];
        if (x != y)
            return x > y ? -1 : 1;
    }
    return 0;
}

// A null sorts after any set, so in a merge an exhausted list is never preferred to one with sets
// left.
int cube_cmp_list(const util_word_t *a, const util_word_t *b) {
    if (a == nullptr || b == nullptr)
        return a == b ? 0 : (a == nullptr ? 1 : -1);
    return cmp_desc(a, b);
}

namespace {

// A stable sort: short lists (the covers of single nodes, sorted by the
// million) by insertion, without the merge sort's buffer.
template <class Less> void stable_sort_sets(set_t *list, int n, Less less) {
    if (n > 16) {
        std::stable_sort(list, list + n, less);
        return;
    }
    for (int k = 1; k < n; k++) {
        set_t p = list[k];
        int j = k;
        // The strict test stops at an equal element, which keeps the sort stable.
        for (; j > 0 && less(p, list[j - 1]); j--)
            list[j] = list[j - 1];
        list[j] = p;
    }
}

} // namespace

// Stability decides which duplicate survives: cube_list_uniq keeps the last of an equal run, so
// sf_remove_contained_labels keeps the label of the one latest in the family.
void cube_sort_pointers(set_t *list, int n, cube_cmp_t cmp) {
    // The common orders get an inlined comparison; any other goes through the pointer.
    if (cmp == cube_cmp_desc_count)
        stable_sort_sets(list, n, [](set_t x, set_t y) { return cmp_desc(x, y) < 0; });
    else if (cmp == cube_cmp_asc_count)
        stable_sort_sets(list, n, [](set_t x, set_t y) { return cmp_desc(x, y) > 0; });
    else if (cmp == cube_cmp_lex)
        stable_sort_sets(list, n, [](set_t x, set_t y) { return cmp_words(x, y) < 0; });
    else
        stable_sort_sets(list, n, [cmp](set_t x, set_t y) { return cmp(&x, &y) < 0; });
}

// An upper bound, since a binary variable has two bits but prints one character. Three binary
// variables and one of 4 parts need 3 + 1 + 4 + 1 = 9 bytes, and this gives 15.
int cube_format_size() {
    return cube_layout.n_bits + cube_layout.n_vars + 1;
}

// buffer needs cube_format_size() bytes. alphabet holds the characters for an absent and a present
// output part, in that order.
char *cube_format(const util_word_t *cube, const char *alphabet, char *buffer) {
    const cube_layout_t &L = cube_layout;
    char *out = buffer;
    for (int v = 0; v < L.n_binary_vars; v++) {
        // The two bits form an index: the lower alone prints 0, the upper alone 1, both a dash,
        // and neither a question mark.
        int b = L.var_first_bit[v];
        *out++ = "?01-"[set_member(cube, b) | (set_member(cube, b + 1) << 1)];
    }
    for (int v = L.n_binary_vars; v < L.n_vars; v++) {
        *out++ = ' ';
        bool output = v == L.output_var;
        for (int b = L.var_first_bit[v]; b <= L.var_last_bit[v]; b++) {
            bool in = set_member(cube, b);
            *out++ = output ? alphabet[in] : (in ? '1' : '0');
        }
    }
    *out = '\0';
    return buffer;
}

// The text lasts until the next cube_text call, which reuses the buffer and may move it.
char *cube_text(const util_word_t *a) {
    text_buffer[0].resize(std::max(cube_format_size(), 256));
    return cube_format(a, "01", text_buffer[0].data());
}

// Has its own buffer, so that one print statement can show two cubes.
char *cube_text2(const util_word_t *a) {
    text_buffer[1].resize(std::max(cube_format_size(), 256));
    return cube_format(a, "01", text_buffer[1].data());
}
