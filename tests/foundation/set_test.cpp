/*
 * Tests bit sets stored as a header word followed by 32-bit data words, and the growable families
 * that hold such sets side by side. Most families are built from strings of 0 and 1 and turned
 * back into strings, so an expectation shows the whole content. Ownership runs through the tests:
 * several family operations use up their argument and return the family to keep, while others
 * leave it to the caller. Fatal errors end the process and are checked in child processes by exit
 * code and message.
 */
#include "foundation/set.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// A family from rows of '0'/'1' characters (character k is element k).
set_family_t *rows(int size, const std::vector<std::string> &bits) {
    set_family_t *F = sf_new((int)bits.size(), size);
    // One scratch set serves all rows: sf_add_set copies it, so it can be cleared for the next row
    // and freed at the end.
    set_t s = set_new(size);
    for (const std::string &b : bits) {
        set_clear(s, size);
        for (int k = 0; k < (int)b.size(); k++)
            if (b[k] == '1')
                set_insert(s, k);
        sf_add_set(F, s);
    }
    set_free(s);
    return F;
}

// The family's rows, blank separated.
std::string bits_of(const set_family_t *F) {
    std::string out;
    for (int k = 0; k < F->count; k++) {
        if (k)
            out += ' ';
        out += set_to_bits(sf_set(F, k), F->sf_size);
    }
    return out;
}

set_t elements(int n, std::initializer_list<int> e) {
    set_t s = set_new(n);
    for (int i : e)
        set_insert(s, i);
    return s;
}

std::string dump_of(const set_family_t *F) {
    char *buf = nullptr;
    size_t len = 0;
    FILE *f = open_memstream(&buf, &len);
    sf_write(f, F);
    std::fclose(f);
    std::string out(buf, len);
    std::free(buf);
    return out;
}

// The cast drops const to fit fmemopen's parameter; mode "r" does not write to the text. For a
// malformed dump the reader exits the process and does not return here.
set_family_t *read_text(const std::string &text, set_family_t *(*reader)(FILE *)) {
    FILE *f = fmemopen((void *)text.data(), text.size(), "r");
    set_family_t *F = reader(f);
    std::fclose(f);
    return F;
}

} // namespace

// Word 0 is the header with the number of data words, and elements follow from the lowest bit up,
// 32 to a word. Width 0 still gets one data word. A fill must leave the unused high bits of the
// last word zero: 33 elements give ffffffff and 1.
TEST(SetLayout, WordsAndFill) {
    struct Case {
        int n, words;
        std::vector<util_word_t> filled;
    } cases[] = {
        {0, 1, {0}},
        {1, 1, {0x1}},
        {5, 1, {0x1f}},
        {32, 1, {0xffffffff}},
        {33, 2, {0xffffffff, 0x1}},
        {64, 2, {0xffffffff, 0xffffffff}},
        {65, 3, {0xffffffff, 0xffffffff, 0x1}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.n);
        EXPECT_EQ(set_words(c.n), c.words);
        set_t s = set_new(c.n);
        EXPECT_EQ(s[0], (util_word_t)c.words);
        EXPECT_TRUE(setp_empty(s));
        set_fill(s, c.n);
        for (int i = 0; i < c.words; i++)
            EXPECT_EQ(s[i + 1], c.filled[i]);
        EXPECT_TRUE(setp_full(s, c.n));
        EXPECT_EQ(set_count(s), c.n);
        set_free(s);
    }
}

// Writing a result into r keeps the flags and key already in its header, while set_clear resets
// the header to the bare word count, 2 for 40 elements.
TEST(SetLayout, HeaderKeepsFlagsAndKey) {
    set_t a = elements(40, {1, 35});
    set_t r = set_new(40);
    set_put_flag(r, ACTIVE | CUBE_PRIME);
    set_put_key(r, 777);
    set_or(r, a, a);
    EXPECT_EQ(set_word_count(r), 2);
    EXPECT_TRUE(set_test_flag(r, ACTIVE));
    EXPECT_TRUE(set_test_flag(r, CUBE_PRIME));
    EXPECT_EQ(set_key(r), 777);
    set_clear(r, 40);
    EXPECT_EQ(r[0], 2u);
    set_free(a);
    set_free(r);
}

// Width 70 takes three data words, and elements 31 to 33 straddle the first boundary. set_merge
// takes a's elements inside m and b's elements outside it: a gives 0, 3 and 32, b gives 68, and
// b's 33 is lost because m contains it.
TEST(SetOps, WordwiseOperations) {
    const int n = 70;
    set_t a = elements(n, {0, 3, 31, 32, 69});
    set_t b = elements(n, {3, 32, 33, 68});
    set_t m = elements(n, {0, 1, 2, 3, 32, 33});
    set_t r = set_new(n);
    struct Case {
        const char *name;
        std::string expect;
    };
    set_and(r, a, b);
    EXPECT_STREQ(set_to_string(r), "[3,32]");
    set_or(r, a, b);
    EXPECT_STREQ(set_to_string(r), "[0,3,31,32,33,68,69]");
    set_diff(r, a, b);
    EXPECT_STREQ(set_to_string(r), "[0,31,69]");
    set_xor(r, a, b);
    EXPECT_STREQ(set_to_string(r), "[0,31,33,68,69]");
    set_merge(r, a, b, m);
    EXPECT_STREQ(set_to_string(r), "[0,3,32,68]");
    EXPECT_EQ(set_and_nonempty(r, a, b), 1);
    set_t c = elements(n, {1, 2});
    EXPECT_EQ(set_and_nonempty(r, a, c), 0);
    EXPECT_TRUE(setp_empty(r));
    set_t e = set_new(n);
    EXPECT_EQ(set_or_nonempty(r, e, e), 0);
    EXPECT_EQ(set_or_nonempty(r, e, c), 1);
    EXPECT_EQ(set_count(a), 5);
    EXPECT_EQ(set_count_and(a, b), 2);

    EXPECT_FALSE(setp_disjoint(a, b));
    EXPECT_TRUE(setp_disjoint(a, c));
    set_and(r, a, b);
    EXPECT_TRUE(setp_subset(r, a));
    EXPECT_TRUE(setp_subset(r, b));
    EXPECT_FALSE(setp_subset(a, b));
    EXPECT_TRUE(setp_subset(e, c));
    set_copy(r, a);
    EXPECT_TRUE(setp_equal(r, a));
    set_put_flag(r, ACTIVE);
    EXPECT_TRUE(setp_equal(r, a)); // headers are not compared
    EXPECT_FALSE(setp_equal(a, b));
    EXPECT_FALSE(setp_full(a, n));
    for (set_t s : {a, b, m, r, c, e})
        set_free(s);
}

// set_bit_position finds the lowest set bit: 0x00060000 has bits 17 and 18 and yields 17, and a
// zero word yields -1. set_add_counts adds its last argument per element, so 3 and then 2 make 5.
TEST(SetOps, BitPositionCopyWordsAndCounts) {
    EXPECT_EQ(set_bit_position(0), -1);
    EXPECT_EQ(set_bit_position(1), 0);
    EXPECT_EQ(set_bit_position(0x80000000u), 31);
    EXPECT_EQ(set_bit_position(0x00060000u), 17);
    util_word_t src[3] = {1, 2, 3}, dst[3] = {0, 0, 0};
    EXPECT_EQ(set_copy_words(dst, src, 3), 3);
    EXPECT_EQ(dst[2], 3u);
    set_t a = elements(40, {0, 5, 39});
    int counts[40] = {0};
    set_add_counts(a, counts, 3);
    set_add_counts(a, counts, 2);
    EXPECT_EQ(counts[0], 5);
    EXPECT_EQ(counts[39], 5);
    EXPECT_EQ(counts[1], 0);
    set_free(a);
}

// The length is tested after an element has been written: element 37 ends at 104 characters and
// the text goes on, 38 passes the limit and is the last one shown.
TEST(SetText, ToStringTruncatesAfter105Characters) {
    set_t a = set_new(100);
    set_fill(a, 100);
    // "[0,1,...,9" is 20 characters, then three characters per two-digit element:
    // element 38 brings the text to 107, the first length past 105.
    std::string expect = "[0";
    for (int i = 1; i <= 38; i++)
        expect += "," + std::to_string(i);
    expect += "...]";
    EXPECT_EQ(set_to_string(a), expect);
    set_free(a);

    set_t e = set_new(5);
    EXPECT_STREQ(set_to_string(e), "[]");
    set_insert(e, 4);
    EXPECT_STREQ(set_to_string(e), "[4]");
    set_free(e);
}

// These elements have five digits, six characters with bracket or comma. The eighteenth brings the
// text to 108, and "...]" ends it at 112, below the tested 120.
TEST(SetText, WideSetsDoNotOverrunTheBuffer) {
    set_t a = set_new(SET_MAX_ELEMENTS);
    for (int i = SET_MAX_ELEMENTS - 30; i < SET_MAX_ELEMENTS; i++)
        set_insert(a, i);
    std::string s = set_to_string(a);
    EXPECT_EQ(s.substr(0, 7), "[32706,");
    EXPECT_EQ(s.substr(s.size() - 4), "...]");
    EXPECT_LT(s.size(), 120u);

    std::string bits = set_to_bits(a, SET_MAX_ELEMENTS);
    ASSERT_EQ(bits.size(), (size_t)SET_MAX_ELEMENTS);
    EXPECT_EQ(bits.substr(SET_MAX_ELEMENTS - 31), "0" + std::string(30, '1'));
    set_free(a);
}

// Words are printed in hexadecimal, header first: 2001 is the ACTIVE flag with word count 1, and 5
// is elements 0 and 2. Ten words need one break after the eighth; exactly eight need none. The 10
// that ends the wide set is bit 4 of its ninth data word.
TEST(SetText, WriteBreaksAfterEveryEighthWord) {
    char *buf = nullptr;
    size_t len = 0;
    FILE *f = open_memstream(&buf, &len);
    set_t small = elements(5, {0, 2});
    set_put_flag(small, ACTIVE);
    set_write(f, small);
    set_t wide = set_new(32 * 9); // header + 9 data words
    set_insert(wide, 0);
    set_insert(wide, 32 * 8 + 4);
    set_write(f, wide);
    set_t seven = set_new(32 * 7); // header + 7 data words: exactly 8 words, no break
    set_write(f, seven);
    std::fclose(f);
    EXPECT_EQ(std::string(buf, len), "2001 5 \n"
                                     "9 1 0 0 0 0 0 0 \n\t0 10 \n"
                                     "7 0 0 0 0 0 0 0 \n");
    std::free(buf);
    for (set_t s : {small, wide, seven})
        set_free(s);
}

// The capacities fit a growth from c to c + c / 2 + 1: 0, 1, 2, 4, 7. Since deletion moves the
// last set into the hole, the order is not kept and an index may name another set afterwards.
TEST(SetFamily, GrowthAndDeletion) {
    set_family_t *F = sf_new(0, 10);
    set_t s = set_new(10);
    int capacities[] = {1, 2, 4, 4, 7};
    for (int k = 0; k < 5; k++) {
        set_clear(s, 10);
        set_insert(s, k);
        sf_add_set(F, s);
        EXPECT_EQ(F->capacity, capacities[k]);
    }
    EXPECT_EQ(F->count, 5);
    EXPECT_EQ(F->words_per_set, 2);
    EXPECT_EQ(bits_of(F), "1000000000 0100000000 0010000000 0001000000 0000100000");
    sf_delete_set(F, 4); // the last: only the count drops
    EXPECT_EQ(bits_of(F), "1000000000 0100000000 0010000000 0001000000");
    sf_delete_set(F, 0); // the last set moves into the hole
    EXPECT_EQ(bits_of(F), "0001000000 0100000000 0010000000");
    set_free(s);
    sf_free(F);
}

// Large families recycle their headers; a small one is a single allocation,
// its words behind its header until it outgrows that room.
TEST(SetFamily, FreeListRecyclesRecords) {
    // G gets back the record that F released although the widths differ, so count and words per
    // set must be set anew: 40 elements take two data words plus the header.
    set_family_t *F = sf_new(300, 7);
    sf_free(F);
    set_family_t *G = sf_new(200, 40);
    EXPECT_EQ(G, F);
    EXPECT_EQ(G->count, 0);
    EXPECT_EQ(G->words_per_set, 3);
    EXPECT_NE(G->words, (util_word_t *)(G + 1));
    sf_free(G);
    sf_release_free_list();
    set_family_t *H = sf_new(1, 1);
    EXPECT_EQ(H->capacity, 1);
    sf_free(H);
}

// The address just behind the record tells whether the words are still stored there. Once they
// have moved, a set pointer taken earlier no longer points into the family and has to be fetched
// again.
TEST(SetFamily, SmallFamiliesKeepTheirSetsWhenTheyOutgrowTheirRoom) {
    set_family_t *F = sf_new(2, 40);
    EXPECT_EQ(F->words, (util_word_t *)(F + 1));
    set_t s = set_new(40);
    std::string expected;
    for (int k = 0; k < 40; k++) {
        set_clear(s, 40);
        set_insert(s, k);
        sf_add_set(F, s);
        expected += (k > 0 ? " " : "") + std::string(k, '0') + "1" + std::string(39 - k, '0');
    }
    EXPECT_NE(F->words, (util_word_t *)(F + 1));
    EXPECT_EQ(bits_of(F), expected);
    // A copy into a small family, an append to one and a reservation for one
    // move its words out the same way.
    set_family_t *R = sf_copy(sf_new(1, 40), F);
    EXPECT_EQ(bits_of(R), expected);
    set_family_t *A = sf_new(1, 40);
    sf_add_set(A, s);
    // sf_append takes over its second argument, so a copy is passed and F stays usable.
    A = sf_append(A, sf_dup(F));
    EXPECT_EQ(bits_of(A), std::string(39, '0') + "1 " + expected);
    set_family_t *B = sf_new(1, 40);
    sf_add_set(B, s);
    sf_reserve(B, 100);
    EXPECT_EQ(B->capacity, 100);
    EXPECT_EQ(bits_of(B), std::string(39, '0') + "1");
    for (set_family_t *G : {F, R, A, B})
        sf_free(G);
    set_free(s);
}

// sf_join builds a new family and leaves both arguments alone. sf_append extends A and uses up B,
// which is why B is absent from the release loop below. sf_copy gives R the source's width along
// with its sets.
TEST(SetFamily, CopyJoinAppend) {
    set_family_t *A = rows(4, {"1100", "0011"});
    set_family_t *B = rows(4, {"1010"});
    set_family_t *D = sf_dup(A);
    EXPECT_EQ(bits_of(D), "1100 0011");
    EXPECT_EQ(D->capacity, 2);
    set_family_t *J = sf_join(A, B);
    EXPECT_EQ(bits_of(J), "1100 0011 1010");
    EXPECT_EQ(J->capacity, A->capacity + B->capacity);
    EXPECT_EQ(bits_of(A), "1100 0011");
    set_family_t *W = rows(40, {std::string(40, '1')});
    set_family_t *R = sf_new(1, 4);
    sf_copy(R, W); // a narrower, smaller family takes a wider one
    EXPECT_EQ(R->sf_size, 40);
    EXPECT_EQ(R->words_per_set, 3);
    EXPECT_EQ(bits_of(R), std::string(40, '1'));
    EXPECT_EQ(sf_append(A, B), A);
    EXPECT_EQ(bits_of(A), "1100 0011 1010");
    EXPECT_EQ(A->capacity, 3);
    for (set_family_t *F : {A, D, J, W, R})
        sf_free(F);
}

TEST(SetFamily, SizeMismatchIsFatal) {
    EXPECT_EXIT(sf_join(rows(4, {}), rows(5, {})), testing::ExitedWithCode(1),
                "^calder: sf_join: sf_size mismatch\n$");
    EXPECT_EXIT(sf_free(sf_append(rows(4, {}), rows(5, {}))), testing::ExitedWithCode(1),
                "^calder: sf_append: sf_size mismatch\n$");
}

// The limit of 32736 elements is 1023 words of 32. The number of sets in a family may exceed it,
// but a transpose turns that number into the width, so 32737 one-element sets cannot be
// transposed.
TEST(SetFamily, WidthsBeyondTheHeaderAreFatal) {
    const char *message = "^calder: set width out of range \\(at most 32736 elements\\)\n$";
    EXPECT_EXIT(set_new(SET_MAX_ELEMENTS + 1), testing::ExitedWithCode(1), message);
    EXPECT_EXIT(sf_new(1, SET_MAX_ELEMENTS + 1), testing::ExitedWithCode(1), message);
    // A transpose of more sets than a set can hold elements.
    set_family_t *F = sf_new(SET_MAX_ELEMENTS + 1, 1);
    set_t s = set_new(1);
    for (int k = 0; k <= SET_MAX_ELEMENTS; k++)
        sf_add_set(F, s);
    EXPECT_EXIT(sf_free(sf_transpose(F)), testing::ExitedWithCode(1), message);
    set_free(s);
    sf_free(F);
    set_free(set_new(SET_MAX_ELEMENTS));
}

// Removal closes the gaps and keeps the remaining order, unlike sf_delete_set. n_active is not
// recounted and still says 4.
TEST(SetFamily, ActiveMarks) {
    set_family_t *F = rows(3, {"100", "010", "001", "111"});
    sf_mark_active(F);
    EXPECT_EQ(F->n_active, 4);
    set_reset_flag(sf_set(F, 0), ACTIVE);
    set_reset_flag(sf_set(F, 2), ACTIVE);
    sf_remove_inactive(F);
    EXPECT_EQ(bits_of(F), "010 111");
    EXPECT_EQ(F->n_active, 4);
    sf_free(F);
}

// Over no sets at all the union is empty and the intersection full, the neutral values of the two
// operations. The counts array belongs to the caller and is returned through util_release.
TEST(SetFamily, UnionIntersectAndColumnCounts) {
    set_family_t *F = rows(5, {"11000", "01100", "01011"});
    set_t u = sf_union_all(F), i = sf_intersect_all(F);
    EXPECT_STREQ(set_to_bits(u, 5), "11111");
    EXPECT_STREQ(set_to_bits(i, 5), "01000");
    set_free(u);
    set_free(i);
    int *counts = sf_column_counts(F);
    EXPECT_EQ(std::vector<int>(counts, counts + 5), (std::vector<int>{1, 3, 1, 1, 1}));
    util_release(counts);

    set_family_t *E = sf_new(0, 5);
    u = sf_union_all(E);
    i = sf_intersect_all(E);
    EXPECT_STREQ(set_to_bits(u, 5), "00000");
    EXPECT_STREQ(set_to_bits(i, 5), "11111");
    set_free(u);
    set_free(i);
    sf_free(E);
    sf_free(F);
}

// Column 1 collects 1024 + 512 = 1536 from the first two sets. The mask restricts which columns
// receive weight, but the divisor still uses the full set: column 3 stays at 512 although only two
// elements of 01110 are in the mask.
TEST(SetFamily, ColumnWeights) {
    // 2 elements: 1024 each; 3 elements: 512 each; 1 or 0 elements: nothing (no division by zero).
    set_family_t *F = rows(5, {"11000", "01110", "00001", "00000"});
    set_t all = set_new(5);
    set_fill(all, 5);
    int *w = sf_column_weights(F, all);
    EXPECT_EQ(std::vector<int>(w, w + 5), (std::vector<int>{1024, 1536, 512, 512, 0}));
    util_release(w);
    set_t some = elements(5, {1, 3});
    w = sf_column_weights(F, some);
    EXPECT_EQ(std::vector<int>(w, w + 5), (std::vector<int>{0, 1536, 0, 512, 0}));
    util_release(w);
    set_free(all);
    set_free(some);
    sf_free(F);
}

// The edits use up F and return the family to free, so R alone is released. sf_delete_columns
// takes a start and a count, where a negative count inserts blank columns; sf_delete_column_range
// takes the first and last column, both included. Width 45 needs 44 / 32 + 2 = 3 words with the
// header.
TEST(SetFamily, ColumnEditing) {
    struct Case {
        const char *name;
        set_family_t *(*edit)(set_family_t *);
        std::string expect;
        int size;
    } cases[] = {
        {"delete 1..2", [](set_family_t *F) { return sf_delete_columns(F, 1, 2); }, "100 011", 3},
        {"range 4..4", [](set_family_t *F) { return sf_delete_column_range(F, 4, 4); }, "1100 0001",
         4},
        {"insert 2 at 1", [](set_family_t *F) { return sf_delete_columns(F, 1, -2); },
         "1001000 0000011", 7},
        {"add 2 at end", [](set_family_t *F) { return sf_add_columns(F, 5, 2); }, "1100000 0001100",
         7},
        {"add 1 at 0", [](set_family_t *F) { return sf_add_columns(F, 0, 1); }, "011000 000011", 6},
        {"add 40 at end", [](set_family_t *F) { return sf_add_columns(F, 5, 40); },
         "11" + std::string(43, '0') + " 00011" + std::string(40, '0'), 45},
        {"transpose", sf_transpose, "10 10 00 01 01", 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        set_family_t *F = rows(5, {"11000", "00011"});
        set_family_t *R = c.edit(F);
        EXPECT_EQ(bits_of(R), c.expect);
        EXPECT_EQ(R->sf_size, c.size);
        EXPECT_EQ(R->words_per_set, c.size <= 32 ? 2 : (c.size - 1) / 32 + 2);
        sf_free(R);
    }
}

// Up to 32 columns fit the one data word, so the same family comes back. The 33rd needs another
// word, and from then on the returned pointer has to be used in place of F.
TEST(SetFamily, AddColumnsInPlaceKeepsTheFamily) {
    set_family_t *F = rows(5, {"10001"});
    set_put_flag(sf_set(F, 0), CUBE_PRIME);
    EXPECT_EQ(sf_add_columns(F, 5, 27), F);
    EXPECT_EQ(F->sf_size, 32);
    set_family_t *G = sf_add_columns(F, 32, 1);
    EXPECT_NE(G, nullptr);
    EXPECT_EQ(G->words_per_set, 3);
    EXPECT_TRUE(set_test_flag(sf_set(G, 0), CUBE_PRIME)); // flags travel with the set
    EXPECT_EQ(bits_of(G), "100010000000000000000000000000000");
    sf_free(G);
}

// Selection packs the chosen columns together: 110011 at 0, 2 and 5 gives 101. In a permutation
// new column i takes old column perm[i], so entries may repeat and the width may grow: 1100
// becomes 00111. Both use up their input, while sf_copy_column changes A and leaves B to the
// caller.
TEST(SetFamily, SelectPermuteAndCopyColumns) {
    set_family_t *F = rows(6, {"110011", "001100"});
    set_t s = elements(6, {0, 2, 5});
    set_family_t *S = sf_select_columns(F, s);
    EXPECT_EQ(bits_of(S), "101 010");
    set_free(s);
    sf_free(S);

    F = rows(4, {"1100", "0010"});
    int perm[] = {3, 2, 1, 0, 0};
    set_family_t *P = sf_permute_columns(F, perm, 5);
    EXPECT_EQ(bits_of(P), "00111 01000");
    sf_free(P);

    set_family_t *A = rows(3, {"000", "000", "000"});
    set_family_t *B = rows(2, {"01", "00", "11"});
    sf_copy_column(A, 2, B, 1);
    EXPECT_EQ(bits_of(A), "001 000 001");
    sf_free(A);
    sf_free(B);
}

TEST(SetFamily, Printers) {
    set_family_t *F = rows(5, {"10100", "00000"});
    testing::internal::CaptureStdout();
    sf_print(F);
    sf_print_bits(F);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "A[0] = [0,2]\n"
                                                      "A[1] = []\n"
                                                      "[   0] 10100\n"
                                                      "[   1] 00000\n");
    sf_free(F);
}

// The first line is decimal, count and then width; the words are hexadecimal with the set header
// first, so 01100 becomes "1 6", bits 1 and 2. Dumping what was read back must give the same text.
TEST(SetDump, WriteAndReadBack) {
    struct Case {
        int size;
        std::vector<std::string> rows;
        std::string dump;
    } cases[] = {
        {5, {"10000", "01100", "11111"}, "3 5\n1 1 \n1 6 \n1 1f \n"},
        {0, {}, "0 0\n"},
        {33, {std::string(32, '0') + "1"}, "1 33\n2 0 1 \n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.dump);
        set_family_t *F = rows(c.size, c.rows);
        std::string text = dump_of(F);
        EXPECT_EQ(text, c.dump);
        set_family_t *G = read_text(text, sf_read);
        EXPECT_EQ(G->count, F->count);
        EXPECT_EQ(G->sf_size, F->sf_size);
        EXPECT_EQ(dump_of(G), text);
        sf_free(F);
        sf_free(G);
    }
}

// The header word 12c080a holds the key 300 as 12c in its upper half, the flag as 800, and a for
// the ten data words of 300 elements.
TEST(SetDump, FlagsAndKeysTravelWithTheSets) {
    set_family_t *F = rows(300, {std::string(300, '1')});
    set_put_flag(sf_set(F, 0), CUBE_COVERED);
    set_put_key(sf_set(F, 0), 300);
    std::string text = dump_of(F);
    EXPECT_EQ(text.substr(0, 14), "1 300\n12c080a ");
    set_family_t *G = read_text(text, sf_read);
    EXPECT_EQ(sf_set(G, 0)[0], sf_set(F, 0)[0]);
    EXPECT_TRUE(setp_equal(sf_set(G, 0), sf_set(F, 0)));
    sf_free(F);
    sf_free(G);
}

// The reader compares each set's word count with the one the announced width requires, so both a
// larger and a smaller count are refused.
TEST(SetDump, BadDumpsAreErrors) {
    const char *cases[] = {
        "",              // no header line
        "-1 5\n",        // negative count
        "1 -5\n",        // negative width
        "1 40000\n",     // wider than a header can describe
        "1 5\n2 1 0 \n", // word count larger than the family's sets
        "1 40\n1 1 \n",  // word count smaller than the family's sets
        "2 5\n1 1 \n",   // fewer sets than announced
        "1 40\n2 1 \n",  // a missing data word
        "1 5\nzz\n",     // not a number
    };
    for (const char *text : cases) {
        SCOPED_TRACE(text);
        EXPECT_EXIT(read_text(text, sf_read), testing::ExitedWithCode(1),
                    "^calder: Error reading set family\n$");
    }
}

// A row needs exactly the announced number of 0 and 1 characters and then a newline. Too few, or
// another character, is a plain reading error; a fourth character at width 3 or a missing newline
// is reported as an error at the end of the line.
TEST(SetDump, ReadBits) {
    set_family_t *F = read_text("2 3\n101\n011\n", sf_read_bits);
    EXPECT_EQ(bits_of(F), "101 011");
    EXPECT_STREQ(set_to_string(sf_set(F, 0)), "[0,2]");
    EXPECT_STREQ(set_to_string(sf_set(F, 1)), "[1,2]");
    sf_free(F);
    F = read_text("0 4\n", sf_read_bits);
    EXPECT_EQ(F->count, 0);
    EXPECT_EQ(F->sf_size, 4);
    sf_free(F);

    struct Bad {
        const char *text, *message;
    } bad[] = {
        {"1 3\n1x1\n", "^calder: Error reading set family\n$"},
        {"2 3\n101\n", "^calder: Error reading set family\n$"},
        {"1 3\n10", "^calder: Error reading set family\n$"},
        {"-2 3\n", "^calder: Error reading set family\n$"},
        {"1 3\n1011\n", "^calder: Error reading set family \\(at end of line\\)\n$"},
        {"1 3\n101", "^calder: Error reading set family \\(at end of line\\)\n$"},
    };
    for (const Bad &b : bad) {
        SCOPED_TRACE(b.text);
        EXPECT_EXIT(read_text(b.text, sf_read_bits), testing::ExitedWithCode(1), b.message);
    }
}
