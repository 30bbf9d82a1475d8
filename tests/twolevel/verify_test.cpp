// Cover verification: equivalence within a don't-care set, the comparison of
// two PLAs by their labels, and the partition check.
#include "twolevel/pla.h"
#include "twolevel/verify.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace {

using testing::internal::CaptureStderr;
using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStderr;
using testing::internal::GetCapturedStdout;

// Holds two PLA records that live in one global cube layout, so covers taken from a can be
// compared bit for bit with covers from b. A test fills them through read2, and TearDown frees
// both records before it releases the layout they share.
struct Verify : testing::Test {
    pla_t *a = nullptr, *b = nullptr;
    void SetUp() override {
        cube_teardown();
        // With the size array cleared, the first read builds its layout from its own .i and .o
        // lines.
        cube_layout.var_size = nullptr;
        pla_kiss_mode = 0;
    }
    void TearDown() override {
        pla_free(a);
        pla_free(b);
        pla_layout_release();
    }
    // Both texts are read into one layout: the second read keeps the first's.
    void read2(const std::string &t1, const std::string &t2, int type = FD_TYPE) {
        for (int k = 0; k < 2; k++) {
            const std::string &t = k == 0 ? t1 : t2;
            FILE *f = std::tmpfile();
            std::fwrite(t.data(), 1, t.size(), f);
            std::rewind(f);
            CaptureStderr(); // the second read's repeated size lines
            // The third argument, needs_offset, is 0: no OFF-set is asked for, which the partition
            // test relies on.
            ASSERT_EQ(pla_read(f, 0, 0, type, k == 0 ? &a : &b), 1);
            GetCapturedStderr();
            std::fclose(f);
        }
    }
};

// The cube lists differ, but both cover exactly 10, 11 and 01.
TEST_F(Verify, EqualCoversVerifySilently) {
    read2(".i 2\n.o 1\n1- 1\n-1 1\n", ".i 2\n.o 1\n1- 1\n01 1\n");
    CaptureStdout();
    EXPECT_EQ(cover_verify(b->F, a->F, a->D), 0);
    EXPECT_EQ(GetCapturedStdout(), "");
}

// b covers 10 and 11, while a has 11 in its ON-set and 10 as a don't care, so 10 is the only
// minterm that decides each result.
TEST_F(Verify, AddedMintermMustLieInTheDontCareSet) {
    read2(".i 2\n.o 1\n11 1\n10 -\n", ".i 2\n.o 1\n1- 1\n");
    CaptureStdout();
    EXPECT_EQ(cover_verify(b->F, a->F, a->D), 0);
    EXPECT_EQ(GetCapturedStdout(), "");
    sf_free(a->D);
    // An empty don't-care set leaves 10 unexcused: it is extra when b is the new cover, and
    // missing once the arguments are swapped.
    a->D = sf_new(1, cube_layout.n_bits);
    CaptureStdout();
    EXPECT_EQ(cover_verify(b->F, a->F, a->D), 1);
    EXPECT_EQ(GetCapturedStdout(), "some minterm in F is not covered by Fold u Dold\n");
    CaptureStdout();
    EXPECT_EQ(cover_verify(a->F, b->F, a->D), 1);
    EXPECT_EQ(GetCapturedStdout(), "some minterm in Fold is not covered by F u Dold\n");
}

TEST_F(Verify, PartitionCheckReportsEachPair) {
    read2(".i 2\n.o 1\n11 1\n10 -\n", ".i 2\n.o 1\n1- 1\n");
    CaptureStdout();
    // The three covers are pairwise disjoint, yet the result is 1 because 00 and 01 lie in none of
    // them.
    EXPECT_EQ(pla_check_partition(a), 1);
    EXPECT_EQ(GetCapturedStdout(), "ON-SET and DC-SET are disjoint\n"
                                   "ON-SET and OFF-SET are disjoint\n"
                                   "DC-SET and OFF-SET are disjoint\n"
                                   "There are minterms left unspecified !\n");
    sf_free(b->D);
    // A copy of the ON-set as DC-set makes the two overlap on 10 and 11.
    b->D = sf_dup(b->F);
    CaptureStdout();
    EXPECT_EQ(pla_check_partition(b), 1);
    // The first message is 55 characters long with its newline; the rest of the report is not
    // compared.
    EXPECT_EQ(GetCapturedStdout().substr(0, 55),
              "Some minterm(s) belong to both the ON-SET and DC-SET !\n");
}

// The covers are identical, so the result 1 comes from the absent .ilb and .ob names alone.
TEST_F(Verify, PlaVerifyNeedsLabels) {
    read2(".i 2\n.o 1\n11 1\n", ".i 2\n.o 1\n11 1\n");
    CaptureStderr();
    EXPECT_EQ(PLA_verify(a, b), 1);
    EXPECT_EQ(GetCapturedStderr(), "Warning: cannot permute columns without names\n");
}

TEST_F(Verify, PlaVerifyAlignsColumnsByLabel) {
    // b names the inputs in the other order: a's columns are swapped first.
    read2(".i 2\n.o 1\n.ilb x y\n.ob f\n10 1\n", ".i 2\n.o 1\n.ilb y x\n.ob f\n01 1\n");
    CaptureStdout();
    EXPECT_EQ(PLA_verify(a, b), 0);
    EXPECT_EQ(GetCapturedStdout(), "");
    // Labels are stored per part, two to a binary input, so input i has its plain name at 2i + 1:
    // index 1 is the first column, index 3 the second.
    EXPECT_STREQ(a->label[1], "y");
    EXPECT_STREQ(a->label[3], "x");
}

// Both records have two inputs and one output; it is y, absent from b's labels, that leads to this
// message.
TEST_F(Verify, PlaVerifyRefusesWhenAColumnHasNoMatch) {
    read2(".i 2\n.o 1\n.ilb x y\n.ob f\n10 1\n", ".i 2\n.o 1\n.ilb x z\n.ob f\n10 1\n");
    CaptureStderr();
    EXPECT_EQ(PLA_verify(a, b), 1);
    EXPECT_EQ(GetCapturedStderr(), "PLA_verify: PLA's are not the same size\n");
}

} // namespace
