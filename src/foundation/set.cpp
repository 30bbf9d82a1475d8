/*
 * Implements bit sets packed into 32-bit words, and families that store sets of one width back to
 * back in a single word array. Word 0 of a set holds its word count and flags, and element e is
 * bit e % 32 of word e / 32 + 1. Two-operand set routines take their length from the first operand
 * without comparing widths, so the other arguments must be at least as wide. Growing a family may
 * move its words, which makes earlier pointers to its sets stale. The list of free headers and the
 * text buffer are shared by all callers without locking.
 */
#include "foundation/set.h"

#include "foundation/cube.h"

#include <bit>
#include <climits>
#include <cstring>

namespace {

// Families recycled by sf_free and reused by sf_new.
set_family_t *free_families = nullptr;

// The one text buffer of set_to_string and set_to_bits; it grows to fit, so
// wide sets never run past its end.
char *text_buffer = nullptr;
long text_room = 0;

// The buffer is reused, so a returned text lasts only until the next set_to_string or set_to_bits
// call; two results cannot be used side by side without copying the first.
char *text_reserve(long n) {
    if (n > text_room) {
        text_room = n < 120 ? 120 : n;
        text_buffer = (char *)util_alloc_resize(text_buffer, text_room);
    }
    return text_buffer;
}

inline util_word_t last_word_mask(int n) {
    // A multiple of 32 needs the whole word and is handled apart, because shifting a 32-bit word
    // by 32 is undefined. For n = 40, r is 8 and the mask is 0xff. n = 0 also yields all ones, so
    // callers must treat the empty width themselves.
    int r = n & 31;
    return r == 0 ? ~(util_word_t)0 : (((util_word_t)1 << r) - 1);
}

inline int words_per_set_of(int sf_size) {
    // Counts the header word plus the data words: widths 0 to 32 take 2, 33 to 64 take 3, and 65
    // takes 4. Even width 0 keeps one data word.
    return sf_size <= 32 ? 2 : (sf_size - 1) / 32 + 2;
}

inline void put_word_count(set_t r, const util_word_t *a) {
    // Only the count comes from a; the flags already in r survive. r must therefore have a
    // meaningful header before it is used as a result, unlike in set_copy, which overwrites the
    // header whole.
    r[0] = (r[0] & ~SET_WORD_COUNT_MASK) | (a[0] & SET_WORD_COUNT_MASK);
}

// Family of `count` cleared sets of `sf_size` elements.
set_family_t *sf_cleared(int count, int sf_size) {
    set_family_t *R = sf_new(count, sf_size);
    // sf_new leaves the count at 0 and the words unset. Clearing each set also stores its word
    // count, which the column routines below rely on when they merge in the flags of the source
    // set.
    R->count = count;
    for (int k = 0; k < count; k++)
        set_clear(sf_set(R, k), sf_size);
    return R;
}

// The header's 10-bit word count cannot describe a wider set; storing one
// would spill into the flags.
void check_width(int n) {
    if (n < 0 || n > SET_MAX_ELEMENTS)
        calder_fatal("set width out of range (at most 32736 elements)");
}

[[noreturn]] void read_error() {
    calder_fatal("Error reading set family");
}

// Reads the "%d %d\n" line of both dumps and checks that a family of that
// shape can be built.
void read_shape(FILE *stream, int *count, int *sf_size) {
    // The newline in the format matches any run of white space, so the stream is left at the first
    // character of the first set.
    if (std::fscanf(stream, "%d %d\n", count, sf_size) != 2)
        read_error();
    if (*count < 0 || *sf_size < 0 || *sf_size > SET_MAX_ELEMENTS)
        read_error();
}

} // namespace

set_t set_new(int n) {
    check_width(n);
    // One word more than set_words for the header. The caller owns the block.
    set_t s = (set_t)util_alloc((long)sizeof(util_word_t) * (set_words(n) + 1));
    return set_clear(s, n);
}

set_t set_dup(const util_word_t *a) {
    // The header is copied along with the data, so the duplicate carries the flags of a as well.
    int w = set_word_count(a) + 1;
    set_t s = (set_t)util_alloc((long)sizeof(util_word_t) * w);
    std::memcpy(s, a, sizeof(util_word_t) * w);
    return s;
}

set_t set_fill(set_t r, int n) {
    int w = set_words(n);
    // Writing the whole header drops any flags r had, and r needs no valid contents beforehand.
    r[0] = (util_word_t)w;
    for (int i = 1; i < w; i++)
        r[i] = ~(util_word_t)0;
    // Bits past n in the last word stay zero. Counting, comparison and the emptiness test look at
    // whole words and would otherwise see elements that do not exist.
    r[w] = n == 0 ? 0 : last_word_mask(n);
    return r;
}

set_t set_copy(set_t r, const util_word_t *a) {
    // The length is read before the loop starts, and word 0 is copied too, so the flags of r are
    // replaced by those of a.
    int w = set_word_count(a);
    for (int i = 0; i <= w; i++)
        r[i] = a[i];
    return r;
}

set_t set_and(set_t r, const util_word_t *a, const util_word_t *b) {
    // Each word is read before the same word is written, so r may be a or b. The same holds for
    // the other word-by-word operations below.
    int w = set_word_count(a);
    put_word_count(r, a);
    for (int i = 1; i <= w; i++)
        r[i] = a[i] & b[i];
    return r;
}

set_t set_or(set_t r, const util_word_t *a, const util_word_t *b) {
    int w = set_word_count(a);
    put_word_count(r, a);
    for (int i = 1; i <= w; i++)
        r[i] = a[i] | b[i];
    return r;
}

set_t set_diff(set_t r, const util_word_t *a, const util_word_t *b) {
    int w = set_word_count(a);
    put_word_count(r, a);
    for (int i = 1; i <= w; i++)
        r[i] = a[i] & ~b[i];
    return r;
}

set_t set_xor(set_t r, const util_word_t *a, const util_word_t *b) {
    int w = set_word_count(a);
    put_word_count(r, a);
    for (int i = 1; i <= w; i++)
        r[i] = a[i] ^ b[i];
    return r;
}

set_t set_merge(set_t r, const util_word_t *a, const util_word_t *b, const util_word_t *mask) {
    int w = set_word_count(a);
    put_word_count(r, a);
    // Takes a where mask has a 1 and b where it has a 0. With a = 1100, b = 1010 and mask = 0110
    // the result is 1100.
    for (int i = 1; i <= w; i++)
        r[i] = (a[i] & mask[i]) | (b[i] & ~mask[i]);
    return r;
}

int set_and_nonempty(set_t r, const util_word_t *a, const util_word_t *b) {
    int w = set_word_count(a);
    put_word_count(r, a);
    // Gathers the result bits instead of stopping at the first nonzero word, because r has to be
    // written completely.
    util_word_t any = 0;
    for (int i = 1; i <= w; i++)
        any |= (r[i] = a[i] & b[i]);
    return any != 0;
}

int set_or_nonempty(set_t r, const util_word_t *a, const util_word_t *b) {
    int w = set_word_count(a);
    put_word_count(r, a);
    util_word_t any = 0;
    for (int i = 1; i <= w; i++)
        any |= (r[i] = a[i] | b[i]);
    return any != 0;
}

int setp_empty(const util_word_t *a) {
    int w = set_word_count(a);
    for (int i = 1; i <= w; i++)
        if (a[i] != 0)
            return 0;
    return 1;
}

int setp_full(const util_word_t *a, int n) {
    int w = set_words(n);
    for (int i = 1; i < w; i++)
        if (a[i] != ~(util_word_t)0)
            return 0;
    if (n == 0)
        return 1;
    // The last word is compared under the mask, since a full set of 40 elements has only 8 bits
    // there and never equals all ones.
    util_word_t m = last_word_mask(n);
    return (a[w] & m) == m;
}

int setp_equal(const util_word_t *a, const util_word_t *b) {
    // Starts at word 1, so sets that differ only in their flags are equal.
    int w = set_word_count(a);
    for (int i = 1; i <= w; i++)
        if (a[i] != b[i])
            return 0;
    return 1;
}

int setp_disjoint(const util_word_t *a, const util_word_t *b) {
    int w = set_word_count(a);
    for (int i = 1; i <= w; i++)
        if ((a[i] & b[i]) != 0)
            return 0;
    return 1;
}

int setp_subset(const util_word_t *a, const util_word_t *b) {
    int w = set_word_count(a);
    // A bit left in a after removing b is an element b lacks. An empty a is a subset of every b.
    for (int i = 1; i <= w; i++)
        if ((a[i] & ~b[i]) != 0)
            return 0;
    return 1;
}

int set_count(const util_word_t *a) {
    int w = set_word_count(a);
    int c = 0;
    for (int i = 1; i <= w; i++)
        c += std::popcount(a[i]);
    return c;
}

int set_count_and(const util_word_t *a, const util_word_t *b) {
    int w = set_word_count(a);
    int c = 0;
    for (int i = 1; i <= w; i++)
        c += std::popcount(a[i] & b[i]);
    return c;
}

int set_bit_position(util_word_t w) {
    // Gives the lowest set bit, so 12 (binary 1100) yields 2. Zero is caught first to return -1
    // instead of 32.
    return w == 0 ? -1 : std::countr_zero(w);
}

int set_copy_words(util_word_t *dst, const util_word_t *src, int n) {
    // memmove permits overlapping ranges. Copying a whole set this way takes its header and flags
    // along.
    if (n > 0)
        std::memmove(dst, src, sizeof(util_word_t) * n);
    return n;
}

void set_add_counts(const util_word_t *a, int *counts, int w) {
    int nw = set_word_count(a);
    // x &= x - 1 clears the lowest set bit, so the inner loop runs once per element. Bit 3 of word
    // 2 is element 35. The counts are added to and never reset here, so the caller must zero them
    // and provide an entry for each element that can occur.
    for (int i = 1; i <= nw; i++)
        for (util_word_t x = a[i]; x != 0; x &= x - 1)
            counts[(i - 1) * 32 + std::countr_zero(x)] += w;
}

char *set_to_string(const util_word_t *a) {
    // An element takes at most 5 digits, so the text stops well inside 120.
    char *buf = text_reserve(120);
    int len = 0;
    buf[len++] = '[';
    bool first = true;
    int nw = set_word_count(a);
    for (int i = 1; i <= nw; i++) {
        for (util_word_t x = a[i]; x != 0; x &= x - 1) {
            if (!first)
                buf[len++] = ',';
            first = false;
            len += std::snprintf(buf + len, 120 - len, "%d", (i - 1) * 32 + std::countr_zero(x));
            // Up to 105 characters are in place before an element is added. A comma and 5 digits
            // make 111, the dots 114, the bracket 115 and the terminator 116, which fits in the
            // 120 reserved.
            if (len > 105) {
                std::memcpy(buf + len, "...", 3);
                len += 3;
                goto done;
            }
        }
    }
done:
    buf[len++] = ']';
    buf[len] = '\0';
    return buf;
}

char *set_to_bits(const util_word_t *a, int n) {
    char *buf = text_reserve((long)n + 1);
    for (int i = 0; i < n; i++)
        buf[i] = set_member(a, i) ? '1' : '0';
    buf[n] = '\0';
    return buf;
}

void set_write(FILE *stream, const util_word_t *a) {
    int nw = set_word_count(a);
    for (int i = 0; i <= nw; i++) {
        std::fprintf(stream, "%x ", (unsigned)a[i]);
        // Breaks the line after every eighth word unless it is the last. sf_read uses %x, which
        // skips white space, so the breaks do not matter when reading back.
        if (i % 8 == 7 && i != nw)
            std::fputs("\n\t", stream);
    }
    std::fputc('\n', stream);
}

namespace {

// Small families keep their words in the header's own allocation: one
// allocator call and one header instead of two, for the millions of node
// functions of a large network. Larger ones take a header from the free
// list and a word array of their own.
constexpr long kInlineWords = 64;

inline util_word_t *inline_words(set_family_t *F) {
    return reinterpret_cast<util_word_t *>(F + 1);
}

// Room for n words, the first keep of them kept. A family outgrowing the
// room of its header moves its words out (the room stays unused).
void resize_words(set_family_t *F, long n, long keep) {
    // The words count as inline only while they still point just behind the header. Once moved
    // out, inline_room stays nonnegative, which tells sf_free that the header is not one for the
    // free list, and later calls take the reallocation below.
    if (F->inline_room >= 0 && F->words == inline_words(F)) {
        if (n <= F->inline_room)
            return;
        util_word_t *words = ALLOC(util_word_t, n);
        if (keep > 0)
            std::memcpy(words, F->words, sizeof(util_word_t) * (size_t)keep);
        F->words = words;
        return;
    }
    F->words = REALLOC(util_word_t, F->words, n);
}

} // namespace

set_family_t *sf_new(int capacity, int sf_size) {
    check_width(sf_size);
    set_family_t *F;
    const int words_per_set = words_per_set_of(sf_size);
    const long need = (long)capacity * words_per_set;
    // With 32 elements a set takes 2 words, so up to 32 sets share the header's block, while 33
    // sets need 66 words and get their own array.
    if (need <= kInlineWords) {
        F = (set_family_t *)util_alloc_small((long)sizeof(set_family_t) +
                                             (long)sizeof(util_word_t) * need);
        // The room is exactly what was asked for, not kInlineWords, so adding a set beyond the
        // capacity moves the words out.
        F->inline_room = (int)need;
        F->words = inline_words(F);
    } else {
        if (free_families != nullptr) {
            F = free_families;
            // While a header is on the free list its words field holds the next free header. The
            // link must be taken before words is assigned below.
            free_families = reinterpret_cast<set_family_t *>(F->words);
        } else {
            F = ALLOC(set_family_t, 1);
        }
        F->inline_room = -1;
        // The words are not initialised. A slot has to be cleared, filled or copied into before
        // its header can be used.
        F->words = ALLOC(util_word_t, need);
    }
    F->words_per_set = words_per_set;
    F->sf_size = sf_size;
    F->capacity = capacity;
    F->count = 0;
    F->n_active = 0;
    return F;
}

void sf_free(set_family_t *F) {
    if (F == nullptr)
        return;
    const bool own_room = F->inline_room >= 0;
    // Inline words are part of the header's block and must not be released separately; only words
    // that moved out or were never inline are.
    if (!own_room || F->words != inline_words(F))
        util_release(F->words);
    F->words = nullptr;
    if (own_room) {
        // Headers with inline room go straight back to the allocator. The free list thus holds
        // only plain headers, which sf_new pairs with a separate word array.
        util_release(F);
        return;
    }
    // A free header links the list through its word pointer.
    F->words = reinterpret_cast<util_word_t *>(free_families);
    free_families = F;
}

void sf_reserve(set_family_t *F, int capacity) {
    if (capacity <= F->capacity)
        return;
    // Only the sets in use are kept when the words move. A smaller capacity is ignored, so this
    // never shrinks a family.
    resize_words(F, (long)capacity * F->words_per_set, (long)F->count * F->words_per_set);
    F->capacity = capacity;
}

void sf_release_free_list() {
    while (free_families != nullptr) {
        set_family_t *next = reinterpret_cast<set_family_t *>(free_families->words);
        util_release(free_families);
        free_families = next;
    }
}

set_family_t *sf_dup(const set_family_t *F) {
    return sf_copy(sf_new(F->count, F->sf_size), F);
}

set_family_t *sf_copy(set_family_t *R, const set_family_t *F) {
    // Room is compared in words because the two families may differ in width, and R keeps its
    // storage if that is large enough. With room for 10 sets of 2 words, R can take sets of 3
    // words and its capacity becomes 20 / 3 = 6.
    long need = (long)F->count * F->words_per_set;
    long have = (long)R->capacity * R->words_per_set;
    if (have < need) {
        resize_words(R, need, 0);
        have = need;
    }
    R->capacity = (int)(have / F->words_per_set);
    R->sf_size = F->sf_size;
    R->words_per_set = F->words_per_set;
    R->count = F->count;
    R->n_active = F->n_active;
    set_copy_words(R->words, F->words, (int)need);
    return R;
}

set_family_t *sf_join(const set_family_t *A, const set_family_t *B) {
    if (A->sf_size != B->sf_size)
        calder_fatal("sf_join: sf_size mismatch");
    // The sum of the capacities covers both counts and keeps the spare room of both. A and B are
    // left unchanged, unlike in sf_append.
    set_family_t *R = sf_new(A->capacity + B->capacity, A->sf_size);
    long na = (long)A->count * A->words_per_set;
    set_copy_words(R->words, A->words, (int)na);
    set_copy_words(R->words + na, B->words, B->count * B->words_per_set);
    R->count = A->count + B->count;
    R->n_active = A->n_active + B->n_active;
    return R;
}

set_family_t *sf_append(set_family_t *A, set_family_t *B) {
    if (A->sf_size != B->sf_size)
        calder_fatal("sf_append: sf_size mismatch");
    int total = A->count + B->count;
    // Must run before the copy and before A->count changes: the old count tells how many words to
    // keep and where the sets of B start.
    resize_words(A, (long)total * A->words_per_set, (long)A->count * A->words_per_set);
    A->capacity = total;
    set_copy_words(A->words + (long)A->count * A->words_per_set, B->words,
                   B->count * B->words_per_set);
    A->count = total;
    A->n_active += B->n_active;
    // B is consumed and must not be used by the caller afterwards.
    sf_free(B);
    return A;
}

set_family_t *sf_add_set(set_family_t *F, const util_word_t *s) {
    if (F->count >= F->capacity) {
        // Grows by about half; the + 1 lets a family of capacity 0 start. Adding sets one at a
        // time gives capacities 0, 1, 2, 4, 7.
        F->capacity = F->capacity + F->capacity / 2 + 1;
        resize_words(F, (long)F->capacity * F->words_per_set, (long)F->count * F->words_per_set);
    }
    set_copy_words(sf_set(F, F->count), s, F->words_per_set);
    F->count++;
    return F;
}

void sf_delete_set(set_family_t *F, int i) {
    F->count--;
    // The last set fills the hole, so the order of the sets changes. A loop that deletes while
    // walking upwards must look at index i again.
    if (i != F->count)
        set_copy_words(sf_set(F, i), sf_set(F, F->count), F->words_per_set);
}

void sf_mark_active(set_family_t *F) {
    for (int k = 0; k < F->count; k++)
        set_put_flag(sf_set(F, k), ACTIVE);
    F->n_active = F->count;
}

void sf_remove_inactive(set_family_t *F) {
    int kept = 0;
    for (int k = 0; k < F->count; k++) {
        set_t p = sf_set(F, k);
        if (set_test_flag(p, ACTIVE)) {
            // kept never exceeds k, so a set is only moved down over a slot already examined, and
            // the survivors keep their order.
            if (kept != k)
                set_copy_words(sf_set(F, kept), p, F->words_per_set);
            kept++;
        }
    }
    F->count = kept;
}

set_t sf_union_all(const set_family_t *F) {
    // Starts empty, so a family without sets gives the empty set. The caller owns the result.
    set_t r = set_new(F->sf_size);
    for (int k = 0; k < F->count; k++)
        set_or(r, r, sf_set(F, k));
    return r;
}

set_t sf_intersect_into(const set_family_t *F, set_t r) {
    // Starts from the full set, so a family without sets gives all sf_size elements. r must have
    // room for that width.
    set_fill(r, F->sf_size);
    for (int k = 0; k < F->count; k++)
        set_and(r, r, sf_set(F, k));
    return r;
}

set_t sf_intersect_all(const set_family_t *F) {
    return sf_intersect_into(F, set_new(F->sf_size));
}

int *sf_column_counts(const set_family_t *F) {
    // One entry per column, owned by the caller. The sets must have no bits past sf_size, because
    // set_add_counts does not check the position.
    int *counts = ALLOC(int, F->sf_size);
    for (int j = 0; j < F->sf_size; j++)
        counts[j] = 0;
    for (int k = 0; k < F->count; k++)
        set_add_counts(sf_set(F, k), counts, 1);
    return counts;
}

int *sf_column_weights(const set_family_t *F, const util_word_t *s) {
    int *weights = ALLOC(int, F->sf_size);
    for (int j = 0; j < F->sf_size; j++)
        weights[j] = 0;
    int nw = F->words_per_set - 1;
    for (int k = 0; k < F->count; k++) {
        set_t p = sf_set(F, k);
        int c = set_count(p);
        // A set of fewer than two elements has no weight to share.
        if (c < 2)
            continue;
        // c counts the whole set, not just its part in s. A set of 2 elements adds 1024 to each of
        // its columns in s, one of 3 adds 512 and one of 4 adds 341, so small sets weigh more. The
        // test above also keeps the divisor from being zero.
        int w = 1024 / (c - 1);
        for (int i = 1; i <= nw; i++)
            for (util_word_t x = p[i] & s[i]; x != 0; x &= x - 1)
                weights[(i - 1) * 32 + std::countr_zero(x)] += w;
    }
    return weights;
}

set_family_t *sf_delete_columns(set_family_t *F, int first, int n) {
    // A negative n inserts -n empty columns before first, which is how sf_add_columns uses it. The
    // result is a new family and F is freed, so callers must continue with the returned pointer.
    int size = F->sf_size - n;
    set_family_t *R = sf_cleared(F->count, size);
    R->n_active = F->n_active;
    // With first = 3 and n = 2, columns 3 and 4 vanish and column 5 becomes 3. With n = -2 the gap
    // is empty and column 3 becomes 5.
    int gap_end = n > 0 ? first + n : first; // old columns [first, gap_end) are dropped
    for (int k = 0; k < F->count; k++) {
        set_t p = sf_set(F, k);
        set_t r = sf_set(R, k);
        // Flags come from the old set, but the word count must stay that of the new width.
        r[0] = (p[0] & ~SET_WORD_COUNT_MASK) | (r[0] & SET_WORD_COUNT_MASK);
        int nw = F->words_per_set - 1;
        for (int i = 1; i <= nw; i++)
            for (util_word_t x = p[i]; x != 0; x &= x - 1) {
                int j = (i - 1) * 32 + std::countr_zero(x);
                // Bits come in increasing order, so the rest of this word is past the width too.
                if (j >= F->sf_size)
                    break;
                if (j < first)
                    set_insert(r, j);
                else if (j >= gap_end)
                    set_insert(r, j - n);
            }
    }
    sf_free(F);
    return R;
}

set_family_t *sf_delete_column_range(set_family_t *F, int first, int last) {
    // Both ends are included, so last = first - 1 removes nothing.
    return sf_delete_columns(F, first, last - first + 1);
}

set_family_t *sf_add_columns(set_family_t *F, int first, int n) {
    // New columns at the end need no copying if the words already have room: with one data word,
    // 30 columns can grow to 32 but not to 33. They read as empty because bits past the old width
    // are zero.
    if (first == F->sf_size && F->sf_size + n <= 32 * (F->words_per_set - 1)) {
        F->sf_size += n;
        return F;
    }
    return sf_delete_columns(F, first, -n);
}

set_family_t *sf_copy_column(set_family_t *A, int i, const set_family_t *B, int j) {
    // Bits are only added: an element i already in a set of A stays even if B lacks j there. A
    // must have at least as many sets as B.
    for (int k = 0; k < B->count; k++)
        if (set_member(sf_set(B, k), j))
            set_insert(sf_set(A, k), i);
    return A;
}

set_family_t *sf_select_columns(set_family_t *F, const util_word_t *s) {
    int *rank = ALLOC(int, F->sf_size);
    int n = 0;
    // rank maps an old column to its new position, or -1 if dropped. Selecting columns 1, 4 and 6
    // gives them ranks 0, 1 and 2, so their order is kept.
    for (int j = 0; j < F->sf_size; j++)
        rank[j] = set_member(s, j) ? n++ : -1;
    set_family_t *R = sf_cleared(F->count, n);
    R->n_active = F->n_active;
    for (int k = 0; k < F->count; k++) {
        set_t p = sf_set(F, k);
        set_t r = sf_set(R, k);
        r[0] = (p[0] & ~SET_WORD_COUNT_MASK) | (r[0] & SET_WORD_COUNT_MASK);
        int nw = F->words_per_set - 1;
        for (int i = 1; i <= nw; i++)
            for (util_word_t x = p[i] & s[i]; x != 0; x &= x - 1) {
                int j = (i - 1) * 32 + std::countr_zero(x);
                if (j < F->sf_size && rank[j] >= 0)
                    set_insert(r, rank[j]);
            }
    }
    util_release(rank);
    sf_free(F);
    return R;
}

set_family_t *sf_transpose(set_family_t *F) {
    // The number of sets becomes the width, so sf_new refuses a family of more than
    // SET_MAX_ELEMENTS sets. Flags and n_active are not carried over, since the new sets stand for
    // columns.
    set_family_t *R = sf_cleared(F->sf_size, F->count);
    for (int k = 0; k < F->count; k++) {
        set_t p = sf_set(F, k);
        int nw = F->words_per_set - 1;
        for (int i = 1; i <= nw; i++)
            for (util_word_t x = p[i]; x != 0; x &= x - 1) {
                int j = (i - 1) * 32 + std::countr_zero(x);
                if (j < F->sf_size)
                    set_insert(sf_set(R, j), k);
            }
    }
    sf_free(F);
    return R;
}

set_family_t *sf_permute_columns(set_family_t *F, const int *perm, int n) {
    set_family_t *R = sf_cleared(F->count, n);
    R->n_active = F->n_active;
    for (int k = 0; k < F->count; k++) {
        set_t p = sf_set(F, k);
        set_t r = sf_set(R, k);
        r[0] = (p[0] & ~SET_WORD_COUNT_MASK) | (r[0] & SET_WORD_COUNT_MASK);
        // perm names the source of each new column: with perm = {2, 0}, the set {2} becomes {0}. A
        // column may be listed twice or left out, but each entry must be a valid column of F.
        for (int i = 0; i < n; i++)
            if (set_member(p, perm[i]))
                set_insert(r, i);
    }
    sf_free(F);
    return R;
}

void sf_print(const set_family_t *F) {
    for (int k = 0; k < F->count; k++)
        std::printf("A[%d] = %s\n", k, set_to_string(sf_set(F, k)));
}

void sf_print_bits(const set_family_t *F) {
    for (int k = 0; k < F->count; k++)
        std::printf("[%4d] %s\n", k, set_to_bits(sf_set(F, k), F->sf_size));
}

void sf_write(FILE *stream, const set_family_t *F) {
    // The shape line comes first because sf_read needs it to size the family. Each set follows
    // with its header word, so flags are written too, while n_active is not.
    std::fprintf(stream, "%d %d\n", F->count, F->sf_size);
    for (int k = 0; k < F->count; k++)
        set_write(stream, sf_set(F, k));
    std::fflush(stream);
}

set_family_t *sf_read(FILE *stream) {
    int count, sf_size;
    read_shape(stream, &count, &sf_size);
    set_family_t *F = sf_new(count, sf_size);
    int nw = F->words_per_set - 1;
    for (int k = 0; k < count; k++) {
        set_t p = sf_set(F, k);
        unsigned word;
        if (std::fscanf(stream, "%x", &word) != 1)
            read_error();
        // A set whose word count differs from the family's would not fit its slot.
        if ((int)(word & SET_WORD_COUNT_MASK) != nw)
            read_error();
        // The header is stored as read, including its flags, once its word count has been checked.
        p[0] = (util_word_t)word;
        for (int i = 1; i <= nw; i++) {
            if (std::fscanf(stream, "%x", &word) != 1)
                read_error();
            p[i] = (util_word_t)word;
        }
        F->count = k + 1;
    }
    return F;
}

set_family_t *sf_read_bits(FILE *stream) {
    int count, sf_size;
    read_shape(stream, &count, &sf_size);
    set_family_t *F = sf_new(count, sf_size);
    for (int k = 0; k < count; k++) {
        set_t p = set_clear(sf_set(F, k), sf_size);
        for (int j = 0; j < sf_size; j++) {
            // Characters are read one by one with no white space skipped, so a row must be exactly
            // sf_size digits followed directly by a newline.
            int c = std::getc(stream);
            if (c == '1')
                set_insert(p, j);
            else if (c != '0')
                read_error();
        }
        if (std::getc(stream) != '\n')
            calder_fatal("Error reading set family (at end of line)");
        F->count = k + 1;
    }
    return F;
}
