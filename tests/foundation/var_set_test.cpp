/*
 * Checks fixed-width sets of small integers stored as bits in 32-bit words. Sets are built with a
 * given width and element list, combined, and compared by count, equality or raw words. Operations
 * on several sets need equal widths, and the death tests check that breaking this, or using an
 * index out of range, ends the process with the matching message.
 */
#include "foundation/var_set.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Returns a new set of width n holding elts; the caller must free it, and each element must lie in
// 0 to n - 1.
var_set_t *with(int n, const std::vector<int> &elts) {
    var_set_t *s = var_set_new(n);
    for (int e : elts)
        var_set_set_elt(s, e);
    return s;
}

TEST(VarSet, WidthsAndWords) {
    // Pairs of width and expected word count, rounded up: 32 elements fit in one word and 33 need
    // two. Width 0 has no words and counts as both empty and full.
    const int cases[][2] = {{0, 0}, {1, 1}, {31, 1}, {32, 1}, {33, 2}, {64, 2}, {65, 3}};
    for (auto &c : cases) {
        var_set_t *s = var_set_new(c[0]);
        EXPECT_EQ(s->n_words, c[1]) << c[0];
        EXPECT_TRUE(var_set_is_empty(s));
        EXPECT_EQ(var_set_n_elements(s), 0);
        // var_set_not returns its result argument, so the new set can be created in the call. The
        // count below also shows that unused bits stay out: for width 33 it must be 33, not 64.
        var_set_t *full = var_set_not(var_set_new(c[0]), s);
        EXPECT_EQ(var_set_n_elements(full), c[0]) << c[0];
        EXPECT_TRUE(var_set_is_full(full)) << c[0];
        var_set_free(full);
        var_set_free(s);
    }
}

TEST(VarSet, ElementsAndFullness) {
    var_set_t *s = var_set_new(64);
    // The set is cleared and then complemented in place, so source and result may be the same set.
    var_set_not(s, var_set_clear(s));
    EXPECT_TRUE(var_set_is_full(s));
    // Element 63 is the top bit of the second word, the edge of the width.
    var_set_clear_elt(s, 63);
    EXPECT_FALSE(var_set_is_full(s));
    EXPECT_EQ(var_set_get_elt(s, 63), 0);
    EXPECT_EQ(var_set_get_elt(s, 62), 1);
    EXPECT_EQ(var_set_n_elements(s), 63);
    var_set_free(s);

    var_set_t *t = with(33, {0, 32});
    // Element 32 is bit 0 of the second word, so both words hold 1.
    EXPECT_EQ(t->words[0], 1u);
    EXPECT_EQ(t->words[1], 1u);
    EXPECT_FALSE(var_set_is_full(t));
    var_set_free(t);
}

TEST(VarSet, BinaryOperations) {
    var_set_t *a = with(40, {1, 5, 33});
    var_set_t *b = with(40, {5, 39});
    var_set_t *r = var_set_new(40);
    var_set_or(r, a, b);
    EXPECT_EQ(var_set_n_elements(r), 4);
    var_set_t *expect_or = with(40, {1, 5, 33, 39});
    EXPECT_TRUE(var_set_equal(r, expect_or));
    EXPECT_FALSE(var_set_differs(r, expect_or));
    var_set_and(r, a, b);
    var_set_t *five = with(40, {5});
    EXPECT_TRUE(var_set_equal(r, five));
    EXPECT_TRUE(var_set_meets(a, b));
    // From here on b is {39}, which no longer shares an element with a; the checks below rely on
    // this.
    var_set_clear_elt(b, 5);
    EXPECT_FALSE(var_set_meets(a, b));
    EXPECT_TRUE(var_set_differs(a, b));

    var_set_t *c = var_set_copy(a);
    EXPECT_TRUE(var_set_equal(c, a));
    var_set_copy_into(c, b);
    EXPECT_TRUE(var_set_equal(c, b));
    // The hash is the sum of the words: 2 + 32 from elements 1 and 5, and 2 from element 33, which
    // is bit 1 of its word.
    EXPECT_EQ(var_set_hash(a), (1u << 1) + (1u << 5) + (1u << 1));
    var_set_t *big = with(64, {31, 63});
    EXPECT_EQ(var_set_hash(big), 0u); // 2^31 + 2^31 wraps
    for (var_set_t *s : {a, b, r, expect_or, five, c, big})
        var_set_free(s);
}

// Prints one digit per element from index 0, each followed by a space, even the last.
TEST(VarSet, Print) {
    var_set_t *s = with(3, {1});
    testing::internal::CaptureStdout();
    var_set_print(stdout, s);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "0 1 0 \n");
    var_set_free(s);
}

// Builds the pattern for a failed assertion. The expression goes in unescaped, so it must not
// contain characters special to regular expressions, such as parentheses.
std::string failed(const std::string &expr) {
    return "^Failed assertion " + expr + " at line [0-9]+ of `var_set'\\.\nAbort!\n$";
}

TEST(VarSetDeathTest, WidthAndIndexAssertions) {
    // The widths differ by one, so 10 is the first bad index for a. The failing calls run in child
    // processes, leaving both sets usable here.
    var_set_t *a = var_set_new(10), *b = var_set_new(11);
    EXPECT_EXIT(var_set_get_elt(a, 10), ::testing::ExitedWithCode(1),
                failed("index >= 0 && index < set->n_elts"));
    EXPECT_EXIT(var_set_set_elt(a, -1), ::testing::ExitedWithCode(1),
                failed("index >= 0 && index < set->n_elts"));
    // The result and the first operand agree, so the check on the second operand is the one that
    // fires.
    EXPECT_EXIT(var_set_or(a, a, b), ::testing::ExitedWithCode(1),
                failed("result->n_elts == b->n_elts"));
    EXPECT_EXIT(var_set_and(b, a, b), ::testing::ExitedWithCode(1),
                failed("result->n_elts == a->n_elts"));
    EXPECT_EXIT(var_set_not(b, a), ::testing::ExitedWithCode(1),
                failed("result->n_elts == a->n_elts"));
    EXPECT_EXIT(var_set_copy_into(b, a), ::testing::ExitedWithCode(1),
                failed("result->n_elts == set->n_elts"));
    EXPECT_EXIT(var_set_meets(a, b), ::testing::ExitedWithCode(1),
                failed("a->n_elts == b->n_elts"));
    EXPECT_EXIT(var_set_equal(a, b), ::testing::ExitedWithCode(1),
                failed("a->n_elts == b->n_elts"));
    var_set_free(a);
    var_set_free(b);
}

} // namespace
