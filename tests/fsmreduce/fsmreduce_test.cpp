/*
 * Checks the helpers of a state machine reducer: input cube overlap, name lookup, line splitting,
 * output merging and the dominance test between state classes. Each function is called directly
 * with small literal inputs, so a failure points at one rule.
 */
#include "fsmreduce/fsmreduce.h"

#include <gtest/gtest.h>

// The weight counts the input combinations two cubes share. A position doubles it when both hold a
// dash, and 0 against 1 makes it 0, so 1-1 and --1 share two.
TEST(CubeIntersectWeight, DisjointOnlyForZeroAgainstOne) {
    EXPECT_EQ(cube_intersect_weight("01", "00", 2), 0);
    EXPECT_EQ(cube_intersect_weight("0-", "00", 2), 1);
    EXPECT_EQ(cube_intersect_weight("--", "--", 2), 4);
    EXPECT_EQ(cube_intersect_weight("1-1", "--1", 3), 2);
}

TEST(CubeIntersectWeight, WideCubesDoNotOverflow) {
    std::string wide(70, '-');
    long long w = cube_intersect_weight(wide, wide, 70);
    EXPECT_GT(w, 0);
    // Seventy shared dashes would mean 2^70, beyond 64 bits, so the result stops at 2^62.
    EXPECT_EQ(w, 1LL << 62);
}

TEST(NameTable, FindAddAndInstall) {
    name_table *t = name_table_create(0); // a missing size still gives a table
    EXPECT_EQ(name_table_find("s1", t), nullptr);
    name_entry *a = name_table_add("s1", 7, t);
    EXPECT_EQ(a->value, 7);
    // Adding a known name returns the existing entry, whereas install returns null for it.
    EXPECT_EQ(name_table_add("s1", 9, t), a);
    EXPECT_EQ(install("s1", t), nullptr);
    name_entry *b = install("1s", t); // same byte sum, same bucket
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(name_table_find("1s", t), b);
    EXPECT_EQ(name_table_find("s1", t), a);
    delete t;
}

TEST(NameTable, KeysWithNegativeByteSums) {
    name_table *t = name_table_create(3);
    std::string key = "\xe9\xe9t";
    name_table_add(key, 1, t);
    ASSERT_NE(name_table_find(key, t), nullptr);
    EXPECT_EQ(name_table_find(key, t)->value, 1);
    delete t;
}

TEST(Tokenize, FieldsAreRunsOfPrintableBytes) {
    // Byte 0x80 separates fields, but 0x7f stays part of one. The trailing line ending adds no
    // empty field.
    std::vector<std::string> f = tokenize_line("  0-\ts1 \x80s2\x7f 1\r\n");
    ASSERT_EQ(f.size(), 4u);
    EXPECT_EQ(f[0], "0-");
    EXPECT_EQ(f[1], "s1");
    EXPECT_EQ(f[2], "s2\x7f");
    EXPECT_EQ(f[3], "1");
    EXPECT_TRUE(tokenize_line(" \t\r\n").empty());
}

TEST(MapHelpers, WeightsAndOutputMerging) {
    // Three dashes give 2^3 = 8; a second argument of 1 lowers the exponent to 2.
    EXPECT_EQ(dash_weight("0--1-", 0), 8);
    EXPECT_EQ(dash_weight("0--1-", 1), 4);
    EXPECT_EQ(count_equal_char("1-01", "1-11", 4, '1'), 2);
    EXPECT_EQ(count_equal_char("1-01", "1-11", 4, '-'), 1);
    std::string combined;
    // A dash yields to the other output's value, and the result is 0 unless a 1 meets a 0.
    EXPECT_EQ(merge_outputs("1-0", "-10", combined), 0);
    EXPECT_EQ(combined, "110");
    EXPECT_EQ(merge_outputs("1-0", "0--", combined), 1);
}

TEST(Dominance, SubsetWithoutImpliedSetsIsKept) {
    fsm2_class b, c;
    b.states = {0, 1, 2};
    b.implied = {{3, 4}};
    c.states = {0, 1};
    EXPECT_EQ(is_dominated(b, c), 0); // c demands nothing, b demands {3,4}
    c.implied = {{3, 4}};
    EXPECT_EQ(is_dominated(b, c), 1);
    c.implied = {{3, 5}};
    EXPECT_EQ(is_dominated(b, c), 0);
    b.implied.clear();
    // With nothing implied by b, c cannot be better, so it is dominated whatever it implies
    // itself.
    EXPECT_EQ(is_dominated(b, c), 1);
    c.states = {0, 5};
    EXPECT_EQ(is_dominated(b, c), 0); // not a subset
}
