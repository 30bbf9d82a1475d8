/*
 * Stores a set of small integers as an array of 32-bit words, so that union, intersection,
 * complement and comparison handle 32 elements at a step. Bits past n_elts in the last word are
 * kept zero, because counting, emptiness, equality and hashing read whole words without masking.
 * Operations that combine sets write into a result the caller has already allocated at the same
 * width and return it; the result may also be an operand, since each word is read before it is
 * written.
 */
#include "foundation/var_set.h"

#include <bit>
#include <cstring>

namespace {

constexpr const char *kSource = "var_set";

// The used bits of the last word.
util_word_t last_mask(const var_set_t *set) {
    int used = set->n_elts % 32;
    // A width of 35 leaves 3 used bits and the mask 0x7. A multiple of 32 needs its own case: the
    // shift formula would give (1 << 0) - 1 = 0, dropping a completely used word.
    return used == 0 ? ~(util_word_t)0 : (((util_word_t)1 << used) - 1);
}

} // namespace

var_set_t *var_set_new(int n_elts) {
    var_set_t *set = ALLOC(var_set_t, 1);
    set->n_elts = n_elts;
    // 33 elements give (33 + 31) / 32 = 2 words; a width of 0 gives none.
    set->n_words = (n_elts + 31) / 32;
    set->words = ALLOC(util_word_t, set->n_words);
    // Clearing makes the set empty and also establishes the zero bits past n_elts.
    std::memset(set->words, 0, sizeof(util_word_t) * (size_t)set->n_words);
    return set;
}

var_set_t *var_set_copy(var_set_t *set) {
    var_set_t *copy = var_set_new(set->n_elts);
    std::memcpy(copy->words, set->words, sizeof(util_word_t) * (size_t)set->n_words);
    return copy;
}

var_set_t *var_set_copy_into(var_set_t *result, var_set_t *set) {
    util_assert(result->n_elts == set->n_elts, kSource);
    std::memcpy(result->words, set->words, sizeof(util_word_t) * (size_t)set->n_words);
    return result;
}

void var_set_free(var_set_t *set) {
    util_release(set->words);
    util_release(set);
}

int var_set_n_elements(var_set_t *set) {
    int n = 0;
    for (int i = 0; i < set->n_words; i++)
        n += std::popcount(set->words[i]);
    return n;
}

var_set_t *var_set_or(var_set_t *result, var_set_t *a, var_set_t *b) {
    util_assert(result->n_elts == a->n_elts, kSource);
    util_assert(result->n_elts == b->n_elts, kSource);
    for (int i = 0; i < result->n_words; i++)
        result->words[i] = a->words[i] | b->words[i];
    return result;
}

var_set_t *var_set_and(var_set_t *result, var_set_t *a, var_set_t *b) {
    util_assert(result->n_elts == a->n_elts, kSource);
    util_assert(result->n_elts == b->n_elts, kSource);
    for (int i = 0; i < result->n_words; i++)
        result->words[i] = a->words[i] & b->words[i];
    return result;
}

var_set_t *var_set_not(var_set_t *result, var_set_t *a) {
    util_assert(result->n_elts == a->n_elts, kSource);
    for (int i = 0; i < result->n_words; i++)
        result->words[i] = ~a->words[i];
    // Complementing turns the unused high bits into ones, so they are masked off again. With 3
    // elements, {0} is 0x1, its complement 0xFFFFFFFE, and the mask 0x7 leaves 0x6, which is {1,
    // 2}. A set of width 0 has no last word to mask.
    if (result->n_words > 0)
        result->words[result->n_words - 1] &= last_mask(result);
    return result;
}

int var_set_get_elt(var_set_t *set, int index) {
    util_assert(index >= 0 && index < set->n_elts, kSource);
    // Index 37 is bit 5 of word 1.
    return (int)((set->words[index / 32] >> (index % 32)) & 1u);
}

void var_set_set_elt(var_set_t *set, int index) {
    util_assert(index >= 0 && index < set->n_elts, kSource);
    set->words[index / 32] |= (util_word_t)1 << (index % 32);
}

void var_set_clear_elt(var_set_t *set, int index) {
    util_assert(index >= 0 && index < set->n_elts, kSource);
    set->words[index / 32] &= ~((util_word_t)1 << (index % 32));
}

var_set_t *var_set_clear(var_set_t *set) {
    std::memset(set->words, 0, sizeof(util_word_t) * (size_t)set->n_words);
    return set;
}

int var_set_meets(var_set_t *a, var_set_t *b) {
    util_assert(a->n_elts == b->n_elts, kSource);
    for (int i = 0; i < a->n_words; i++)
        if ((a->words[i] & b->words[i]) != 0)
            return 1;
    return 0;
}

int var_set_is_empty(var_set_t *set) {
    for (int i = 0; i < set->n_words; i++)
        if (set->words[i] != 0)
            return 0;
    return 1;
}

int var_set_is_full(var_set_t *set) {
    // A set of no elements has no last word to test; it is full (and empty).
    if (set->n_words == 0)
        return 1;
    for (int i = 0; i < set->n_words - 1; i++)
        if (set->words[i] != ~(util_word_t)0)
            return 0;
    // Plain equality is enough because the bits outside the mask are zero.
    return set->words[set->n_words - 1] == last_mask(set);
}

// Writes a 0 or 1 for every position, not the members' numbers: {0, 2} of width 3 prints as "1 0 1
// ".
void var_set_print(FILE *stream, var_set_t *set) {
    for (int i = 0; i < set->n_elts; i++)
        std::fprintf(stream, "%d ", var_set_get_elt(set, i));
    std::fputs("\n", stream);
}

int var_set_equal(var_set_t *a, var_set_t *b) {
    util_assert(a->n_elts == b->n_elts, kSource);
    for (int i = 0; i < a->n_words; i++)
        if (a->words[i] != b->words[i])
            return 0;
    return 1;
}

int var_set_differs(var_set_t *a, var_set_t *b) {
    util_assert(a->n_elts == b->n_elts, kSource);
    return !var_set_equal(a, b);
}

// Equal sets hash alike, but the sum, taken modulo 2^32, ignores word order: {0} and {32} both
// give 1.
unsigned int var_set_hash(var_set_t *set) {
    util_word_t sum = 0;
    for (int i = 0; i < set->n_words; i++)
        sum += set->words[i];
    return sum;
}
