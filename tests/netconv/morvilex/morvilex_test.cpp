// Unit tests of the morvilex pieces that the end-to-end cases reach only indirectly.
#include "netconv/morvilex/morvilex.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

// Runs the scanner over text held in memory and gathers its tokens until the empty one, which
// marks the end. A line end is a token of its own and is listed as "NL" to keep expected lists
// readable. The settings are global and hold the line counter, so they are reset before each
// start.
std::vector<std::string> tokens_of(const std::string &text, unsigned *lines = nullptr) {
    FILE *f = fmemopen(const_cast<char *>(text.data()), text.size(), "r");
    morvilex_settings = morvilex_settings_t{};
    morvilex_scanner_start(f);
    std::vector<std::string> out;
    std::string t;
    for (;;) {
        morvilex_next_token(t);
        if (t.empty())
            break;
        out.push_back(t == "\n" ? "NL" : t);
    }
    EXPECT_TRUE(morvilex_next_token(t).empty()); // stays at the end
    if (lines)
        *lines = morvilex_settings.line;
    std::fclose(f);
    return out;
}

// The comment is dropped but the line end after it still gives NL. The backslash discards the rest
// of its line together with the line end, so O follows [12] directly. The carriage return
// vanishes, and brackets stay inside a word while parentheses split it.
TEST(MorvilexScanner, SplitsWordsPunctuationCommentsAndContinuations) {
    unsigned lines = 0;
    std::vector<std::string> t =
        tokens_of(".gate nand2 a=x(3) # note = here\n  b=[12] \\ ignored\nO=y\r\n.end", &lines);
    std::vector<std::string> want = {".gate", "nand2", "a",    "=", "x", "(", "3",  ")",   "NL",
                                     "b",     "=",     "[12]", "O", "=", "y", "NL", ".end"};
    EXPECT_EQ(t, want);
    EXPECT_EQ(lines, 3u); // the continued line end counts too
}

// A quote starts a new token even without a blank before it, so a"b c" gives two.
TEST(MorvilexScanner, QuotedNamesAndLongNamesStayWhole) {
    std::string longname(1000, 'n');
    std::vector<std::string> t = tokens_of("\"q x\" a\"b c\" " + longname + "=");
    std::vector<std::string> want = {"\"q x\"", "a", "\"b c\"", longname, "="};
    EXPECT_EQ(t, want);
}

TEST(MorvilexStrieq, QuotesOnTheLibrarySideAndFoldedLetters) {
    EXPECT_TRUE(morvilex_strieq("NAND2", "nand2"));
    EXPECT_TRUE(morvilex_strieq("\"nand2\"", "NAND2"));
    EXPECT_FALSE(morvilex_strieq("nand2", "nand3"));
    EXPECT_FALSE(morvilex_strieq("nand", "nand2"));
    EXPECT_FALSE(morvilex_strieq("", ""));     // an empty name equals nothing
    EXPECT_FALSE(morvilex_strieq("\"\"", "")); // nor does an empty string
}

// Rejected are a leading digit, a leading, trailing or doubled underscore, characters outside
// letters, digits and underscore, and VHDL's reserved or predefined words in either case.
TEST(MorvilexNames, BasicIdentifiersAndExtendedOnes) {
    for (const char *ok : {"a", "n1", "a_b", "Clock_2", "intrnl12"})
        EXPECT_TRUE(morvilex_basic_identifier(ok)) << ok;
    for (const char *bad : {"", "1a", "_a", "a_", "a__b", "d[3]", "n$1", "x(3)", "in", "OUT",
                            "Signal", "bit", "BIT_VECTOR", "\"q\"", "caf\xe9"})
        EXPECT_FALSE(morvilex_basic_identifier(bad)) << bad;
    // The name goes between backslashes, and a backslash within it is doubled.
    EXPECT_EQ(morvilex_extended("d[3]"), "\\d[3]\\");
    EXPECT_EQ(morvilex_extended("a\\b"), "\\a\\\\b\\");
}

// Elements of b and c come interleaved, and are grouped by name in order of first appearance. b
// arrives as 0, 1, 2 and is ascending; c arrives as 2, 1, 0 and is not, yet lo stays the smaller
// bound for both.
TEST(MorvilexMerge, RangesAndDirectionFromTheElementOrder) {
    std::vector<io_vector> raw = {{"b", 0, 0, false}, {"c", 2, 2, false}, {"b", 1, 1, false},
                                  {"c", 1, 1, false}, {"b", 2, 2, false}, {"c", 0, 0, false},
                                  {"d", 5, 5, false}};
    std::vector<io_vector> merged;
    morvilex_merge_vectors(raw, merged);
    ASSERT_EQ(merged.size(), 3u);
    EXPECT_EQ(merged[0].name, "b");
    EXPECT_EQ(merged[0].lo, 0);
    EXPECT_EQ(merged[0].hi, 2);
    EXPECT_TRUE(merged[0].ascending);
    EXPECT_EQ(merged[1].name, "c");
    EXPECT_EQ(merged[1].lo, 0);
    EXPECT_EQ(merged[1].hi, 2);
    EXPECT_FALSE(merged[1].ascending);
    EXPECT_EQ(merged[2].lo, 5); // a single element: one bit, written downto
    EXPECT_EQ(merged[2].hi, 5);
    EXPECT_FALSE(merged[2].ascending);
}

// Element 1 returns after 0, so the range cannot be formed and the process exits with 1.
TEST(MorvilexMerge, RepeatedFirstElementIsFatal) {
    std::vector<io_vector> raw = {{"b", 1, 1, false}, {"b", 0, 0, false}, {"b", 1, 1, false}};
    std::vector<io_vector> merged;
    EXPECT_EXIT(morvilex_merge_vectors(raw, merged), testing::ExitedWithCode(1),
                "Two elements of an i/o vector with the same number not allowed!");
}

} // namespace
