// Bit sets and set families: the bit-vector layer under covers, incompatibility
// graphs and node functions.
//
// A set is a word array: word 0 is the header (bits 0-9 the number of data
// words that follow, bits 10-15 flags, bits 16-31 a count or sort key owned by
// the sorting routines); element i is bit i % 32 of word 1 + i / 32.
// A family stores equal-width sets back to back in one word array.
#pragma once

#include "foundation/util.h"

#include <cstdio>

typedef util_word_t *set_t;

// Header fields.
#define SET_WORD_COUNT_MASK 0x3ffu
#define SET_FLAG_MASK 0xfc00u
#define SET_KEY_SHIFT 16
// 1023 data words of 32 bits.
#define SET_MAX_ELEMENTS 32736

// Header flags (one vocabulary for the whole system).
#define CUBE_REL_ESSENTIAL 0x400u
#define CUBE_COVERED 0x800u
#define CUBE_REDUNDANT 0x1000u
#define ACTIVE 0x2000u
#define CUBE_NOT_ESSENTIAL 0x4000u
#define CUBE_PRIME 0x8000u

struct set_family_t {
    int words_per_set;  // data words plus the header
    int sf_size;        // elements (bits) of each set
    int capacity;       // sets the word array has room for
    int count;          // sets present
    int n_active;       // sets marked ACTIVE, as far as the maintaining routines know
    int inline_room;    // words the header's own allocation holds after it; -1: none
    util_word_t *words; // in the header's room while they fit there; on the free list, the next
};

// Number of data words of a set of n elements (at least 1).
inline int set_words(int n) {
    return n <= 32 ? 1 : (n - 1) / 32 + 1;
}
// Data words recorded in a set's header.
inline int set_word_count(const util_word_t *s) {
    return (int)(s[0] & SET_WORD_COUNT_MASK);
}

inline bool set_member(const util_word_t *s, int i) {
    return (s[1 + (i >> 5)] >> (i & 31)) & 1u;
}
inline void set_insert(set_t s, int i) {
    s[1 + (i >> 5)] |= (util_word_t)1 << (i & 31);
}
inline void set_remove(set_t s, int i) {
    s[1 + (i >> 5)] &= ~((util_word_t)1 << (i & 31));
}

inline bool set_test_flag(const util_word_t *s, util_word_t flag) {
    return (s[0] & flag) != 0;
}
inline void set_put_flag(set_t s, util_word_t flag) {
    s[0] |= flag;
}
inline void set_reset_flag(set_t s, util_word_t flag) {
    s[0] &= ~flag;
}
// The count or sort key kept in header bits 16-31.
inline int set_key(const util_word_t *s) {
    return (int)(s[0] >> SET_KEY_SHIFT);
}
inline void set_put_key(set_t s, int key) {
    s[0] = (s[0] & 0xffffu) | ((util_word_t)key << SET_KEY_SHIFT);
}

// Set k of a family.
inline set_t sf_set(const set_family_t *F, int k) {
    return F->words + (long)k * F->words_per_set;
}

// A fresh cleared set of n elements, released with set_free.
set_t set_new(int n);
// A fresh copy of a (header and data words).
set_t set_dup(const util_word_t *a);
inline void set_free(set_t s) {
    util_release(s);
}

// Inline: the reader clears a cube for every row it reads.
inline set_t set_clear(set_t r, int n) {
    int w = set_words(n);
    r[0] = (util_word_t)w;
    for (int i = 1; i <= w; i++)
        r[i] = 0;
    return r;
}
set_t set_fill(set_t r, int n);
set_t set_copy(set_t r, const util_word_t *a);
set_t set_and(set_t r, const util_word_t *a, const util_word_t *b);
set_t set_or(set_t r, const util_word_t *a, const util_word_t *b);
set_t set_diff(set_t r, const util_word_t *a, const util_word_t *b);
set_t set_xor(set_t r, const util_word_t *a, const util_word_t *b);
set_t set_merge(set_t r, const util_word_t *a, const util_word_t *b, const util_word_t *mask);
int set_and_nonempty(set_t r, const util_word_t *a, const util_word_t *b);
int set_or_nonempty(set_t r, const util_word_t *a, const util_word_t *b);

int setp_empty(const util_word_t *a);
int setp_full(const util_word_t *a, int n);
int setp_equal(const util_word_t *a, const util_word_t *b);
int setp_disjoint(const util_word_t *a, const util_word_t *b);
int setp_subset(const util_word_t *a, const util_word_t *b);

int set_count(const util_word_t *a);
int set_count_and(const util_word_t *a, const util_word_t *b);
int set_bit_position(util_word_t w);
int set_copy_words(util_word_t *dst, const util_word_t *src, int n);
void set_add_counts(const util_word_t *a, int *counts, int w);

// A cleared set of n elements for the span of a scope, as set_new gives it:
// in the object itself while it is small (the work sets of node covers,
// made by the million), else from the allocator.
class scoped_set {
  public:
    explicit scoped_set(int n) : set_(set_words(n) <= kRoom ? room_ : set_new(n)) {
        if (set_ == room_)
            set_clear(room_, n);
    }
    ~scoped_set() {
        if (set_ != room_)
            set_free(set_);
    }
    scoped_set(const scoped_set &) = delete;
    scoped_set &operator=(const scoped_set &) = delete;
    operator set_t() const { return set_; }

  private:
    static constexpr int kRoom = 8;
    util_word_t room_[1 + kRoom];
    set_t set_;
};

// Texts share one process-wide buffer, overwritten by the next call of either.
char *set_to_string(const util_word_t *a);
char *set_to_bits(const util_word_t *a, int n);
void set_write(FILE *stream, const util_word_t *a);

// Who owns a family after a call. The calls marked [[nodiscard]] take a family
// and return the one that replaces it (write F = sf_transpose(F)); the
// argument must not be used again, whether or not the result is the same
// pointer. The others leave their arguments as they were, or change the one
// they name in place and return it (sf_copy fills R, sf_add_set appends to F,
// sf_copy_column sets columns of A).
set_family_t *sf_new(int capacity, int sf_size);
void sf_free(set_family_t *F);
// Room for capacity sets; the sets present are kept.
void sf_reserve(set_family_t *F, int capacity);
void sf_release_free_list();
set_family_t *sf_dup(const set_family_t *F);
set_family_t *sf_copy(set_family_t *R, const set_family_t *F);
set_family_t *sf_join(const set_family_t *A, const set_family_t *B);
// A with B's sets after its own (A itself, its word array resized); B is freed.
[[nodiscard]] set_family_t *sf_append(set_family_t *A, set_family_t *B);
// Appends a copy of s, growing the word array when full; returns F itself.
set_family_t *sf_add_set(set_family_t *F, const util_word_t *s);
void sf_delete_set(set_family_t *F, int i);
void sf_mark_active(set_family_t *F);
void sf_remove_inactive(set_family_t *F);
set_t sf_union_all(const set_family_t *F);
set_t sf_intersect_all(const set_family_t *F);
// The same intersection in r, a set of F's size, which it returns.
set_t sf_intersect_into(const set_family_t *F, set_t r);
int *sf_column_counts(const set_family_t *F);
int *sf_column_weights(const set_family_t *F, const util_word_t *s);
// A new family without columns [first, first + n) (n < 0 inserts -n empty
// columns there); F is freed.
[[nodiscard]] set_family_t *sf_delete_columns(set_family_t *F, int first, int n);
// sf_delete_columns of the columns first to last; F is freed.
[[nodiscard]] set_family_t *sf_delete_column_range(set_family_t *F, int first, int last);
// F with n empty columns at first: F itself when they fit at its end, else a
// new family and F is freed.
[[nodiscard]] set_family_t *sf_add_columns(set_family_t *F, int first, int n);
set_family_t *sf_copy_column(set_family_t *A, int i, const set_family_t *B, int j);
// A new family of the columns that s holds, in order; F is freed.
[[nodiscard]] set_family_t *sf_select_columns(set_family_t *F, const util_word_t *s);
// A new family whose set j holds k where set k of F held j; F is freed.
[[nodiscard]] set_family_t *sf_transpose(set_family_t *F);
// A new family of n columns, column i being F's column perm[i]; F is freed.
[[nodiscard]] set_family_t *sf_permute_columns(set_family_t *F, const int *perm, int n);

void sf_print(const set_family_t *F);
void sf_print_bits(const set_family_t *F);
void sf_write(FILE *stream, const set_family_t *F);
set_family_t *sf_read(FILE *stream);
set_family_t *sf_read_bits(FILE *stream);
