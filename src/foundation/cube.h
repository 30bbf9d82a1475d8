// The cube layout of the two-level minimizer: how the bits of a set split into
// binary and multiple-valued variables, the cube lists that complement and
// tautology recurse on, single-cube tests and comparators, cube texts, and the
// fatal stop of the minimizer and the cube library.
//
// A binary variable i owns bits 2i (may be 0) and 2i + 1 (may be 1); binary
// variables come first, multiple-valued ones after, and when there is at least
// one multiple-valued variable the last variable is the output variable.
#pragma once

#include "foundation/set.h"

#include <bit>
#include <cstdint>

// The process-wide debug bit word (the -v value of statemin), read bit by bit
// by the cube library and the two-level minimizer.
extern int debug_word;

// "calder: %s\n" on standard error, then exit status 1.
[[noreturn]] void calder_fatal(const char *message);

struct cube_layout_t {
    int n_bits;        // parts of a cube
    int n_vars;        // variables
    int n_binary_vars; // the first n_binary_vars variables are binary
    int *var_first_bit;
    int *var_last_bit;
    int *var_size; // filled by the caller (negative = size of its absolute value); caller owns it
    int *var_first_word; // word index of the first part, header = word 0
    int *var_last_word;
    set_t binary_mask;
    set_t mv_mask;
    set_t *var_mask;
    set_t *scratch; // 10 work cubes; scratch[0] also carries the mask of the masked merges
    set_t full_cube;
    set_t empty_cube;
    util_word_t binary_last_word_mask; // even bits of the binary variables in binary_last_word
    int binary_last_word;              // -1 without binary variables
    int *var_is_mv;
    int n_mv_vars;
    int output_var; // -1 without multiple-valued variables
};

struct cdata_t {
    int *bit_zeros;        // per part: cubes in which the part is 0 (cofactor not restoring it)
    int *var_sums;         // per variable: sum of bit_zeros over its parts
    int *var_active_parts; // per variable: parts with nonzero bit_zeros
    int *var_unate;        // per variable: exactly one active part
    int n_active_vars;
    int vars_unate;
    int split_var; // -1 when nothing is active
};

extern cube_layout_t cube_layout;
extern cdata_t cdata;

// The two distance tests are the minimizer's inner loops (every OFF cube
// against every expanding cube), so they are inline.
namespace cube_detail {
// Mask of the binary variables' even bits in data word i.
inline util_word_t binary_word_mask(int i) {
    return i < cube_layout.binary_last_word ? 0x55555555u : cube_layout.binary_last_word_mask;
}
// Even bits of the binary variables of w = a AND b that have no common part.
inline util_word_t binary_conflicts(util_word_t w, util_word_t mask) {
    return ~(w | (w >> 1)) & mask;
}
// Whether multiple-valued variable v has a part common to a and b.
inline bool mv_intersect(const util_word_t *a, const util_word_t *b, int v) {
    const util_word_t *m = cube_layout.var_mask[v];
    for (int w = cube_layout.var_first_word[v]; w <= cube_layout.var_last_word[v]; w++)
        if ((a[w] & b[w] & m[w]) != 0)
            return true;
    return false;
}
} // namespace cube_detail

inline int cube_distance_zero(const util_word_t *a, const util_word_t *b) {
    using namespace cube_detail;
    const int last = cube_layout.binary_last_word;
    for (int i = 1; i < last; i++)
        if (binary_conflicts(a[i] & b[i], 0x55555555u) != 0)
            return 0;
    if (last >= 1 && binary_conflicts(a[last] & b[last], cube_layout.binary_last_word_mask) != 0)
        return 0;
    for (int v = cube_layout.n_binary_vars; v < cube_layout.n_vars; v++)
        if (!mv_intersect(a, b, v))
            return 0;
    return 1;
}

inline int cube_distance_01(const util_word_t *a, const util_word_t *b) {
    using namespace cube_detail;
    const int last = cube_layout.binary_last_word;
    int d = 0;
    for (int i = 1; i <= last; i++) {
        util_word_t x = binary_conflicts(a[i] & b[i], binary_word_mask(i));
        if (x != 0) {
            d += std::popcount(x);
            if (d >= 2)
                return 2;
        }
    }
    for (int v = cube_layout.n_binary_vars; v < cube_layout.n_vars; v++)
        if (!mv_intersect(a, b, v) && ++d >= 2)
            return 2;
    return d;
}

// Whether some variable is not full both in a OR c and in b OR c; inline,
// as the component search of the recursions tests every pair of cubes.
inline int cube_common_restriction(const util_word_t *a, const util_word_t *b,
                                   const util_word_t *c) {
    using namespace cube_detail;
    const int last = cube_layout.binary_last_word;
    for (int i = 1; i <= last; i++) {
        util_word_t x = a[i] | c[i], y = b[i] | c[i];
        if ((~(x & (x >> 1)) & ~(y & (y >> 1)) & binary_word_mask(i)) != 0)
            return 1;
    }
    for (int v = cube_layout.n_binary_vars; v < cube_layout.n_vars; v++) {
        const util_word_t *m = cube_layout.var_mask[v];
        bool a_full = true, b_full = true;
        for (int w = cube_layout.var_first_word[v]; w <= cube_layout.var_last_word[v]; w++) {
            if (((a[w] | c[w]) & m[w]) != m[w])
                a_full = false;
            if (((b[w] | c[w]) & m[w]) != m[w])
                b_full = false;
        }
        if (!a_full && !b_full)
            return 1;
    }
    return 0;
}

#define CUBE_SCRATCH_COUNT 10

void cube_layout_init();
void cube_teardown();
void cube_save();
void cube_restore();
// A number that each of the four routines above changes: a user that keeps a
// layout it built can tell whether the layout in place is still that one.
std::uint64_t cube_layout_serial();

// Cube lists: slot 0 the cofactor cube (owned by the list), slot 1 a pointer
// just past the terminating null, then the cube pointers (shared with their
// families) and a null.
typedef set_t *cube_list_t;

inline set_t *cube_list_end(cube_list_t T) {
    return reinterpret_cast<set_t *>(T[1]);
}
inline int cube_list_size(cube_list_t T) {
    return (int)(cube_list_end(T) - T) - 3;
}
// Releases the pointer array and the cofactor cube, never the cubes.
void cube_list_free(cube_list_t T);

cube_list_t cube_list_from_cover(const set_family_t *A);
cube_list_t cube_list_from_2covers(const set_family_t *A, const set_family_t *B);
cube_list_t cube_list_from_3covers(const set_family_t *A, const set_family_t *B,
                                   const set_family_t *C);
set_family_t *cube_list_to_cover(cube_list_t T);
cube_list_t cube_list_cofactor(cube_list_t T, const util_word_t *c);
cube_list_t cube_list_var_cofactor(cube_list_t T, const util_word_t *c, int var);
// The same two cofactors written into R, a list whose slot 0 holds a cube and
// that has room for every cube of T (recursions reuse such storage per depth).
cube_list_t cube_list_cofactor_into(cube_list_t R, cube_list_t T, const util_word_t *c);
cube_list_t cube_list_var_cofactor_into(cube_list_t R, cube_list_t T, const util_word_t *c,
                                        int var);
void cube_list_count_parts(cube_list_t T);
int binate_split_select(cube_list_t T, set_t left, set_t right, int trace_bit);

int cube_union_full(const util_word_t *a, const util_word_t *b);
int cube_distance(const util_word_t *a, const util_word_t *b);
set_t cube_raise_conflicts(set_t r, const util_word_t *a, const util_word_t *b);
set_t cube_consensus(set_t r, const util_word_t *a, const util_word_t *b);
int cube_only_active_var(const util_word_t *a);

// Comparators over arrays of set pointers (each argument points at a set_t),
// returning -1, 0 or 1.
typedef int (*cube_cmp_t)(const void *, const void *);
int cube_cmp_desc_count(const void *a, const void *b);
int cube_cmp_asc_count(const void *a, const void *b);
int cube_cmp_lex(const void *a, const void *b);
int cube_cmp_masked(const void *a, const void *b);
// Takes the sets themselves; a null set sorts after everything.
int cube_cmp_list(const util_word_t *a, const util_word_t *b);
// Sorts n set pointers with a comparator; sets that compare equal keep their
// order, so results never depend on the library's sort.
void cube_sort_pointers(set_t *list, int n, cube_cmp_t cmp);

// Cube text: binary variables as "?01-", then each multiple-valued variable
// but the output one as a blank and '0'/'1' per part, then a blank and the
// output parts through the two-character alphabet (absent, present).
// The buffer must hold cube_format_size() characters.
int cube_format_size();
char *cube_format(const util_word_t *cube, const char *alphabet, char *buffer);
// The same with the alphabet "01", in one of two buffers of the library
// (each overwritten by its next call), so two cubes fit in one message.
char *cube_text(const util_word_t *a);
char *cube_text2(const util_word_t *a);
