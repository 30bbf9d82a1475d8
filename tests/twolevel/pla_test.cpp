// The PLA reader and writer: keywords, terms, the completed covers, every
// output type, round trips, and the refusal of malformed input.
#include "twolevel/calder.h"
#include "twolevel/pla.h"
#include "twolevel/verify.h"

#include "truth_table.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

namespace {

using testing::internal::CaptureStderr;
using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStderr;
using testing::internal::GetCapturedStdout;

using tt::cubes_of;
using tt::text_stream;

// Reads keep the layout as it stands: a record read after another shares
// its layout unless reread starts from scratch.
struct Pla : tt::PlaText {
    // Hides the base fixture's read and frees the old record but not the layout. It returns
    // pla_read's result, which is 1 for a record and -1 when there is none.
    int read(const std::string &text, int type = FD_TYPE, int needs_dcset = 0,
             int needs_offset = 0) {
        pla_free(pla);
        // Cleared before the next read, so a read that yields no record cannot leave the freed one
        // behind.
        pla = nullptr;
        FILE *f = text_stream(text);
        int r = pla_read(f, needs_dcset, needs_offset, type, &pla);
        std::fclose(f);
        return r;
    }
    // Reads again from scratch, as a separate run would.
    int reread(const std::string &text, int type = FD_TYPE) {
        // A new .i or .mv would otherwise meet the layout of the previous read, where size lines
        // are ignored as extra.
        drop();
        return read(text, type);
    }
};

TEST_F(Pla, EndOfInputWithoutTermsOrEndLineIsNoPla) {
    EXPECT_EQ(read(".i 2\n.o 1\n"), -1);
    EXPECT_EQ(reread(""), -1);
    EXPECT_EQ(reread("# only a comment\n"), -1);
    // The .e line alone makes a record. Its three covers exist but are empty, so callers need not
    // test them for null.
    EXPECT_EQ(reread(".i 2\n.o 1\n.e\n"), 1);
    ASSERT_NE(pla->F, nullptr);
    EXPECT_EQ(pla->F->count, 0);
    EXPECT_EQ(pla->D->count, 0);
    EXPECT_EQ(pla->R->count, 0);
}

TEST_F(Pla, ReadingStopsAtTheEndLine) {
    FILE *f = text_stream(".i 1\n.o 1\n1 1\n.e\nrest\n");
    // Calls pla_read directly because read would close the stream. The next fgets shows that
    // nothing beyond the .e line was consumed, so a caller can go on reading from there.
    ASSERT_EQ(pla_read(f, 0, 0, F_TYPE, &pla), 1);
    char rest[16] = {};
    ASSERT_NE(std::fgets(rest, sizeof rest, f), nullptr);
    EXPECT_STREQ(rest, "rest\n");
    std::fclose(f);
}

TEST_F(Pla, TypeKeyword) {
    // The .type line wins over the FD_TYPE passed by read. The word tablo selects EQN_TYPE.
    ASSERT_EQ(read(".type fr\n.i 1\n.o 1\n.e\n"), 1);
    EXPECT_EQ(pla->pla_type, FR_TYPE);
    ASSERT_EQ(reread(".type f\n.i 1\n.o 1\n.e\n"), 1);
    EXPECT_EQ(pla->pla_type, F_TYPE);
    ASSERT_EQ(reread(".type tablo\n.i 1\n.o 1\n.e\n"), 1);
    EXPECT_EQ(pla->pla_type, EQN_TYPE);
}

TEST_F(Pla, TermsSkipBarsAndReportBadCharacters) {
    CaptureStderr();
    CaptureStdout();
    ASSERT_EQ(read(".i 3\n.o 1\n10-|1\n1x0 1\n0-1 1\n", F_TYPE), 1);
    std::string out = GetCapturedStdout();
    std::string err = GetCapturedStderr();
    EXPECT_EQ(cubes_of(pla->F), "10- 1\n0-1 1\n");
    EXPECT_EQ(err, "(warning): input line #4 ignored\n");
    EXPECT_EQ(out, "0 1\n");
}

TEST_F(Pla, RowOfALayoutWithoutColumnsIsReportedAndSkipped) {
    CaptureStderr();
    CaptureStdout();
    // With no inputs and no outputs a row has no column to fill, so the whole row is echoed and a
    // warning follows. The .e line still ends the record normally.
    ASSERT_EQ(read(".i 0\n.o 0\n1\n-\n.e\n", F_TYPE), 1);
    EXPECT_EQ(GetCapturedStdout(), "1\n-\n");
    EXPECT_EQ(GetCapturedStderr(),
              "(warning): input line #3 ignored\n(warning): input line #4 ignored\n");
    EXPECT_EQ(pla->F->count, 0);
}

TEST_F(Pla, TermCutOffByEndOfInputIsDropped) {
    CaptureStderr();
    CaptureStdout();
    // The term needs 3 + 2 = 5 characters but the input ends after four. A partly filled cube must
    // not reach F.
    ASSERT_EQ(read(".i 3\n.o 2\n101 1", F_TYPE), 1);
    GetCapturedStdout();
    EXPECT_EQ(GetCapturedStderr(), "(warning): input line #3 ignored\n");
    EXPECT_EQ(pla->F->count, 0);
}

TEST_F(Pla, SplitTermsWarnOncePerParse) {
    CaptureStderr();
    // The first term is spread over two lines and the second over three, yet the warning appears
    // once. Line ends inside a term do not separate it.
    ASSERT_EQ(read(".i 2\n.o 1\n1\n0 1\n0\n1\n1\n", F_TYPE), 1);
    EXPECT_EQ(GetCapturedStderr(), "product term(s) span more than one line (warning only)\n");
    EXPECT_EQ(cubes_of(pla->F), "10 1\n01 1\n");
}

TEST_F(Pla, OutputCharactersGoToTheSetsOfTheType) {
    // 1 and 4 put the output into F and - puts it into D, while ~ and 3 belong to no set. A 0
    // counts for R only when the type includes R, as the second read shows.
    ASSERT_EQ(read(".i 2\n.o 3\n11 1-0\n00 4~3\n", FD_TYPE), 1);
    EXPECT_EQ(cubes_of(pla->F), "11 100\n00 100\n");
    EXPECT_EQ(cubes_of(pla->D), "11 010\n");
    EXPECT_EQ(pla->R->count, 0);
    ASSERT_EQ(reread(".i 2\n.o 3\n11 1-0\n", FDR_TYPE), 1);
    EXPECT_EQ(cubes_of(pla->R), "11 001\n");
}

TEST_F(Pla, MissingCoversAreCompletedByComplement) {
    // Type f with an OFF-set asked for: the three covers partition the space.
    ASSERT_EQ(read(".i 3\n.o 2\n1-- 10\n-11 01\n000 -1\n", FD_TYPE, 0, 1), 1);
    // The output of the check is captured only to keep it out of the test log.
    CaptureStdout();
    EXPECT_EQ(pla_check_partition(pla), 0);
    GetCapturedStdout();
    // Type r: the ON-set is what the OFF-set leaves.
    ASSERT_EQ(reread(".type r\n.i 2\n.o 1\n11 0\n00 0\n"), 1);
    // Both given terms land in R, so F can have come only from the complement.
    ASSERT_EQ(pla->R->count, 2);
    CaptureStdout();
    EXPECT_EQ(pla_check_partition(pla), 0);
    GetCapturedStdout();
    // Type fr with a don't-care set asked for.
    pla_free(pla);
    pla = nullptr;
    // Freeing the record, clearing the pointer and releasing the layout are spelled out here
    // because reread takes no request for a don't-care set.
    pla_layout_release();
    FILE *f = text_stream(".type fr\n.i 2\n.o 2\n11 10\n00 01\n10 00\n");
    // The .type fr line replaces the FD_TYPE argument, so D is the set that was not given and must
    // be computed.
    ASSERT_EQ(pla_read(f, 1, 0, FD_TYPE, &pla), 1);
    std::fclose(f);
    CaptureStdout();
    EXPECT_EQ(pla_check_partition(pla), 0);
    GetCapturedStdout();
}

TEST_F(Pla, InputAndOutputLabels) {
    ASSERT_EQ(read(".i 2\n.o 2\n.ilb a b\n.ob f g\n.e\n"), 1);
    std::vector<std::string> labels;
    // A binary input has two bits, the complemented label first, and an output has one. Two inputs
    // and two outputs therefore give six labels.
    for (int k = 0; k < cube_layout.n_bits; k++)
        labels.push_back(pla->label[k] ? pla->label[k] : "(none)");
    EXPECT_EQ(labels, (std::vector<std::string>{"a.bar", "a", "b.bar", "b", "f", "g"}));
}

TEST_F(Pla, PairsResolveLabelsToVariableNumbers) {
    ASSERT_EQ(read(".i 4\n.o 1\n.ilb a b c d\n.pair 2 (a b) (c d)\n.e\n"), 1);
    ASSERT_NE(pla->pair, nullptr);
    EXPECT_EQ(pla->pair->count, 2);
    // Labels become variable numbers counted from 1, so a is 1 and d is 4.
    EXPECT_EQ(pla->pair->first_var[0], 1);
    EXPECT_EQ(pla->pair->second_var[0], 2);
    EXPECT_EQ(pla->pair->first_var[1], 3);
    EXPECT_EQ(pla->pair->second_var[1], 4);
}

TEST_F(Pla, SymbolicVariablesTakeNames) {
    // The size -3 announces a variable whose values are names, and each new name takes the next
    // free part: red is 100 and blue is 010. A - fills all three parts and a ~ leaves them empty.
    ASSERT_EQ(read(".mv 3 1 -3 2\n0 red 10\n1 blue 01\n- red 11\n1 - 10\n0 ~ 01\n", F_TYPE), 1);
    EXPECT_EQ(cubes_of(pla->F), "0 100 10\n1 010 01\n- 100 11\n1 111 10\n0 000 01\n");
    EXPECT_STREQ(pla->label[2], "red");
    EXPECT_STREQ(pla->label[3], "blue");
    // Bits 2 to 4 belong to the symbolic variable. Only two names occurred, so its third part has
    // no label.
    EXPECT_EQ(pla->label[4], nullptr);
    EXPECT_EQ(cube_layout.var_size[1], 3); // the size is made positive after reading
}

TEST_F(Pla, KissModeSharesStateNamesAndMergesNextStateWithOutputs) {
    // The next state (2 parts) and the output (1 part) merge into one last variable of size 3. In
    // the first row s1 gives 01 and the output 1, hence 011.
    ASSERT_EQ(read(".kiss\n.mv 4 1 -2 -2 1\n0 s0 s1 1\n1 s1 s0 0\n", F_TYPE), 1);
    EXPECT_EQ(cube_layout.n_vars, 3);
    EXPECT_EQ(cube_layout.var_size[2], 3);
    // Bits 4 and 5 are the next-state parts. They carry the same names as the present state, so a
    // state has the same part number in both places.
    EXPECT_STREQ(pla->label[4], "s0");
    EXPECT_STREQ(pla->label[5], "s1");
    EXPECT_EQ(cubes_of(pla->F), "0 10 011\n1 01 100\n");
    EXPECT_EQ(pla->R->count, 2);
}

TEST_F(Pla, KissModeNeedsEqualStateSizes) {
    CaptureStderr();
    // Unequal state sizes are reported and make the read return -1, unlike most malformed input,
    // which ends the program.
    EXPECT_EQ(read(".kiss\n.mv 4 1 -2 -3 1\n0 s0 s1 1\n", F_TYPE), -1);
    EXPECT_EQ(GetCapturedStderr(), " with .kiss option, third to last and second\n"
                                   "to last variables must be the same size.\n");
}

TEST_F(Pla, RepeatedSizeLinesAreIgnoredWithANote) {
    CaptureStderr();
    // Once the layout is built a further .i is ignored, even with another number. The second
    // .phase is ignored too, so output 0 stays positive.
    ASSERT_EQ(read(".i 2\n.o 1\n.i 3\n.phase 1\n.phase 0\n11 1\n.e\n"), 1);
    EXPECT_EQ(GetCapturedStderr(), "extra .i ignored\nextra .phase ignored\n");
    EXPECT_EQ(cube_layout.n_binary_vars, 2);
    EXPECT_EQ(cubes_of(pla->F), "11 1\n");
    // Before .o the same count again builds no second layout.
    CaptureStderr();
    ASSERT_EQ(reread(".i 2\n.i 2\n.o 1\n11 1\n.e\n"), 1);
    EXPECT_EQ(GetCapturedStderr(), "extra .i ignored\n");
    // Two binary inputs and one output give 2 * 2 + 1 = 5 bits, which rules out a layout built
    // twice.
    EXPECT_EQ(cube_layout.n_bits, 5);
}

TEST_F(Pla, UnknownKeywordAloneOnItsLineKeepsTheNextLine) {
    // .foo has no arguments, so skipping to the end of its line must not swallow the term that
    // follows. For .bar the arguments x and y are dropped.
    ASSERT_EQ(read(".i 2\n.o 1\n.foo\n11 1\n.bar x y\n01 1\n.e\n", F_TYPE), 1);
    EXPECT_EQ(cubes_of(pla->F), "11 1\n01 1\n");
}

TEST_F(Pla, Summary) {
    // The negative phase makes the OFF-set the ON-set.
    ASSERT_EQ(read(".i 2\n.o 1\n.phase 0\n11 1\n.e\n", F_TYPE), 1);
    CaptureStdout();
    pla_summary(pla);
    // The function is an AND, whose OFF-set 0-, -0 becomes F: two cubes with one input literal and
    // one output each, in total 4. R is the single cube 11 with 2 + 1 = 3.
    EXPECT_EQ(GetCapturedStdout(), "# PLA is (unnamed) with 2 inputs and 1 outputs\n"
                                   "# ON-set cost is  c=2(2) in=2 out=2 tot=4\n"
                                   "# OFF-set cost is c=1(1) in=2 out=1 tot=3\n"
                                   "# DC-set cost is  c=0(0) in=0 out=0 tot=0\n"
                                   "# phase is -- 0\n");
}

// Malformed input ends the run with a message, never with a crash.
struct BadInput {
    // The whole PLA text. A line number in the message counts from 1 within it.
    const char *text;
    // A regular expression, so literal parentheses are escaped. It is matched behind the "calder:
    // " prefix.
    const char *message;
};

class PlaBadInput : public Pla, public testing::WithParamInterface<BadInput> {};

TEST_P(PlaBadInput, IsFatal) {
    const BadInput &b = GetParam();
    // The read runs in a child process that must exit with status 1, so a crash or a normal return
    // fails the test.
    EXPECT_EXIT(read(b.text), testing::ExitedWithCode(1), std::string("calder: ") + b.message);
}

// Most rows break one rule each: sizes that are missing, fractional, zero, negative or too large,
// keywords before the size they depend on, and bad names or numbers in .pair, .label and
// .symbolic. Numbers with trailing characters, such as 0x2 or 1e9, are refused rather than cut
// short. Add a row here for each new refusal that exits with status 1.
const BadInput bad_inputs[] = {
    {".mv 2 2\n", "num_vars \\(1st field of .mv\\) must exceed num_binary_vars"},
    {".mv 3 -1 2\n", "num_binary_vars \\(second field of .mv\\) cannot be negative"},
    {".mv 3 1 2\n", "error reading .mv"},
    {".mv 99999999 1\n", "number of variables in .mv is too large"},
    {".mv 3 1 2 99999999\n", "variable size in .mv is too large"},
    {".mv 3 1 2 -99999999\n", "variable size in .mv is too large"},
    {".mv 3 1 2 99999999999999999999\n", "variable size in .mv is too large"},
    {".i 2\n.mv 3 1 2 2\n", "cannot mix .i and .mv"},
    {".type frd\n", "unknown type in .type command"},
    {".i x\n", "error reading .i"},
    {".i -3\n", "number of inputs in .i is negative or too large"},
    {".i 100000\n", "number of inputs in .i is negative or too large"},
    {".o 1\n", ".o cannot appear before .i"},
    {".i 2\n.o -1\n", "number of outputs in .o is negative or too large"},
    {".i 2\n.o\n", "error reading .o"},
    {".i 2\n.i 3\n", "a second .i changes the number of inputs \\(line 2\\)"},
    {".i 0x2\n", "number of inputs in .i is not a whole number \\(line 1\\)"},
    {".i 1e9\n", "number of inputs in .i is not a whole number \\(line 1\\)"},
    {".i 2\n.o 10000000:0\n", "number of outputs in .o is not a whole number \\(line 2\\)"},
    {".mv 3 1 3.5 2\n", "variable size in .mv is not a whole number \\(line 1\\)"},
    {".mv 3 1 0 2\n", "variable size in .mv cannot be zero \\(line 1\\)"},
    {".i 2\n.o 1\n.p -3\n", "number of terms in .p is negative or too large \\(line 3\\)"},
    {".i 2\n.o 1\n.p x\n", "error reading .p \\(line 3\\)"},
    {".i 2\n.o 1\n.p 4x\n", "number of terms in .p is not a whole number \\(line 3\\)"},
    {".i 2\n.o 1\n11 1\n.kiss\n", ".kiss must come before the first product term \\(line 4\\)"},
    {".kiss\n.i 2\n.o 1\n", ".kiss needs a multiple-valued next-state variable \\(line 3\\)"},
    {".mv 4 3 1\n.kiss\n", ".kiss needs a multiple-valued next-state variable \\(line 2\\)"},
    {".ilb a\n", "PLA size must be declared before .ilb or .ob"},
    {".ob a\n", "PLA size must be declared before .ilb or .ob"},
    {".label var=1 a\n", "PLA size must be declared before .label"},
    {".i 2\n.o 1\n.label x=1 a\n", "Error reading labels"},
    {".mv 3 1 2 2\n.label var=7 a b\n", "variable number out of range in .label"},
    {".mv 3 1 2 2\n.label var=-1 a b\n", "variable number out of range in .label"},
    {".phase 1\n", "PLA size must be declared before .phase"},
    {".i 1\n.o 2\n.phase 12\n", "only 0 or 1 allowed in phase description"},
    {".i 2\n.o 1\n.ilb a b\n.pair 1 (a z)\n", "syntax error in .pair"},
    {".i 2\n.o 1\n.pair x\n", "syntax error in .pair"},
    {".i 2\n.o 1\n.pair -4\n", "syntax error in .pair"},
    {".i 2\n.o 1\n.pair 1 (0 1x)\n", "syntax error in .pair"},
    {".i 2\n.o 1\n.pair 1 (0 7)\n.e\n", "variable number out of range in .pair \\(line 3\\)"},
    {".pair 1 (-1 0)\n.i 2\n.o 1\n", "variable number out of range in .pair \\(line 1\\)"},
    {".i 2\n.o 1\n.pair 1 (0 2147483647)\n", "variable number out of range in .pair \\(line 3\\)"},
    {".i 2\n.o 1\n.ilb a b\n.symbolic a z ; x ;\n", "error reading .symbolic"},
    {".i 0\n.o 0\n.symbolic 0 ; ;\n.e\n", ".symbolic requires binary variables"},
    {".i 2\n.o 1\n.ilb a b\n.symbolic a b ; x\n", "error reading .symbolic"},
    {".i 2\n.o 2\n.ob f g\n.symbolic-output ; ;\n", "error reading .symbolic-output"},
    {".i 1\n.o 1\n.ilb "
     "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa"
     "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa"
     "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa\n",
     "word longer than 255 characters \\(line 3\\)"},
};

INSTANTIATE_TEST_SUITE_P(Table, PlaBadInput, testing::ValuesIn(bad_inputs));

TEST_F(Pla, SymbolicValueBeyondTheDeclaredSize) {
    // Variable 0 has room for two names and c would be the third. This case stands outside the
    // table because its exit status is 255, not 1.
    EXPECT_EXIT(read(".mv 2 0 -2 1\na 1\nb 1\nc 1\n", F_TYPE), testing::ExitedWithCode(255),
                "declared size of variable 0 \\(counting from variable 0\\) is too small");
}

// ---- writer ----

const char *three_sets = ".i 3\n.o 2\n.ilb a b c\n.ob f g\n"
                         "1-0 10\n-11 01\n000 -1\n11- 0-\n";

TEST_F(Pla, WriteOnSetOnly) {
    ASSERT_EQ(read(three_sets, FDR_TYPE), 1);
    // Type f writes no .type line and ends with .e. The - of 000 -1 and the whole term 11- 0- are
    // missing, since they belong to D and R.
    EXPECT_EQ(write(F_TYPE), ".i 3\n.o 2\n.ilb a b c\n.ob f g\n.p 3\n"
                             "1-0 10\n-11 01\n000 01\n.e\n");
}

TEST_F(Pla, WriteSelectedSets) {
    ASSERT_EQ(read(three_sets, FDR_TYPE), 1);
    // Three ON cubes and two don't-care cubes make .p 5. Don't-care outputs are written as 2, and
    // ~ stands where a cube says nothing about an output.
    EXPECT_EQ(write(FD_TYPE), ".type fd\n.i 3\n.o 2\n.ilb a b c\n.ob f g\n.p 5\n"
                              "1-0 1~\n-11 ~1\n000 ~1\n000 2~\n11- ~2\n.end\n");
    // A 0 among the outputs puts that part into the OFF-set cube.
    EXPECT_EQ(write(FDR_TYPE), ".type fdr\n.i 3\n.o 2\n.ilb a b c\n.ob f g\n.p 8\n"
                               "1-0 1~\n-11 ~1\n000 ~1\n000 2~\n11- ~2\n"
                               "1-0 ~0\n-11 0~\n11- 0~\n.end\n");
    EXPECT_EQ(write(R_TYPE), ".type r\n.i 3\n.o 2\n.ilb a b c\n.ob f g\n.p 3\n"
                             "1-0 ~0\n-11 0~\n11- 0~\n.end\n");
}

TEST_F(Pla, RoundTripPerOutputType) {
    const int types[] = {F_TYPE, FD_TYPE, FR_TYPE, FDR_TYPE, D_TYPE, DR_TYPE};
    for (int type : types) {
        // The source is read again for each type, since the loop ends with the record made from
        // the written text.
        ASSERT_EQ(reread(three_sets, FDR_TYPE), 1);
        std::string F = cubes_of(pla->F), D = cubes_of(pla->D), R = cubes_of(pla->R);
        std::string text = write(type);
        ASSERT_EQ(reread(text, FDR_TYPE), 1) << text;
        // Only the sets named by the type are in the text, so only those can be compared.
        if (type & F_TYPE) {
            EXPECT_EQ(cubes_of(pla->F), F) << type;
        }
        if (type & D_TYPE) {
            EXPECT_EQ(cubes_of(pla->D), D) << type;
        }
        if (type & R_TYPE) {
            EXPECT_EQ(cubes_of(pla->R), R) << type;
        }
        // Writing the reread record once more must give the same text, which also covers the
        // header and the labels.
        EXPECT_EQ(write(type), text) << type;
    }
}

TEST_F(Pla, RoundTripOfMultipleValuedLayouts) {
    const char *text = ".mv 4 1 3 -2 2\n.label var=1 x y z\n.label var=2 p q\n"
                       "1 101 p 10\n0 010 - 01\n- 111 q 11\n";
    // The names p and q come from the .label line, so p is 10 and q is 01 although the size is
    // given as -2.
    ASSERT_EQ(read(text, F_TYPE), 1);
    std::string F = cubes_of(pla->F);
    std::string written = write(F_TYPE);
    // The size is written as 2 and the values as parts, not names, so the text can be read back
    // without a symbolic variable. The names survive in the .label line.
    EXPECT_EQ(written, ".mv 4 1 3 2 2\n.label var=1 x y z\n.label var=2 p q\n.p 3\n"
                       "1 101 10 10\n0 010 11 01\n- 111 01 11\n.e\n");
    ASSERT_EQ(reread(written, F_TYPE), 1);
    EXPECT_EQ(cubes_of(pla->F), F);
}

TEST_F(Pla, HeaderOfAnAllBinaryLayoutHasNoOutputs) {
    // A layout of four binary variables with no output is set up by hand, as the keywords .i and
    // .o always add an output variable.
    std::vector<int> sizes(4, 2);
    cube_layout.n_vars = cube_layout.n_binary_vars = 4;
    cube_layout.var_size = sizes.data();
    cube_layout_init();
    pla = pla_new();
    pla_labels_init(pla);
    char *buffer = nullptr;
    size_t size = 0;
    FILE *f = open_memstream(&buffer, &size);
    pla_write_header(f, pla, F_TYPE);
    // The stream must be closed before buffer and size are used, as open_memstream sets them on a
    // flush or close. The buffer is then freed by the caller.
    std::fclose(f);
    EXPECT_EQ(std::string(buffer, size), ".i 4\n");
    std::free(buffer);
    pla_free(pla);
    pla = nullptr;
    cube_teardown();
    // The sizes are a local vector, so the layout must not keep pointing to them after the test.
    cube_layout.var_size = nullptr;
}

TEST_F(Pla, IlbOnlyWhenTheFirstInputHasALabel) {
    // The labels given here belong to variable 1 and the binary input has none, so no .ilb line
    // appears.
    ASSERT_EQ(read(".mv 3 1 2 1\n.label var=1 p q\n1 10 1\n", F_TYPE), 1);
    EXPECT_EQ(write(F_TYPE), ".mv 3 1 2 1\n.label var=1 p q\n.p 1\n1 10 1\n.e\n");
}

TEST_F(Pla, PhaseIsWrittenAsAComment) {
    // The reader applies the phase: the middle output takes its OFF-set.
    ASSERT_EQ(read(".i 1\n.o 3\n.phase 101\n1 111\n", F_TYPE), 1);
    // The middle output is 1 for input 1, so its OFF-set is input 0, which gives the row 0 010. As
    // the covers are already exchanged, the phase is written behind a #, and reading the text
    // again does not exchange them twice.
    EXPECT_EQ(write(F_TYPE), ".i 1\n.o 3\n#.phase 101\n.p 2\n1 101\n0 010\n.e\n");
}

TEST_F(Pla, Creaser) {
    ASSERT_EQ(read(".mv 3 1 3 2\n.ob f g\n1 010 10\n- 101 01\n", F_TYPE), 1);
    // In a multiple-valued field the cube's own parts become ~ and the others 1, so 010 is written
    // 1~1. A binary input set to 1 is ~1 and an open one is 11. Unlabelled variables get the names
    // v0.bar, v0, v1.0 and so on.
    EXPECT_EQ(write(CREASER_TYPE), ".option unmerged\n"
                                   ".label v0.bar v0 v1.0 v1.1 v1.2 f g\n"
                                   ".group (v0.bar v0) ( v1.0 v1.1 v1.2)\n"
                                   ".p 2\n"
                                   "~11~1 1~\n"
                                   "11~1~ ~1\n"
                                   ".end\n");
}

TEST_F(Pla, CreaserNegativePhaseAndLongLabelLines) {
    std::string ilb = ".ilb";
    // Eight long names with their complements give sixteen labels, far more than one line can
    // hold.
    for (int k = 0; k < 8; k++)
        ilb += " input_number_" + std::to_string(k);
    ASSERT_EQ(read(".i 8\n.o 2\n" + ilb + "\n.phase 01\n1------0 11\n", F_TYPE), 1);
    std::string text = write(CREASER_TYPE);
    // Each line of the creaser text stays within 75 columns plus " \".
    size_t start = 0;
    // Walks through the text line by line. The limit of 77 is the 75 columns plus the two
    // characters of the continuation mark.
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        EXPECT_LE(end - start, 77u) << text.substr(start, end - start);
        start = end + 1;
    }
    EXPECT_NE(text.find(".label input_number_0.bar input_number_0"), std::string::npos);
    // At least one line must really have been continued, or the length check above would prove
    // little.
    EXPECT_NE(text.find(" \\\n"), std::string::npos);
    // Output f is negative: its cubes are those of its OFF-set, written with '0'.
    EXPECT_NE(text.find("\n~11111111111111~ ~1\n1~11111111111111 0~\n"), std::string::npos) << text;
}

TEST_F(Pla, CreaserWritesToTheGivenStream) {
    ASSERT_EQ(read(".i 1\n.o 1\n1 1\n", F_TYPE), 1);
    CaptureStdout();
    std::string text = write(CREASER_TYPE);
    // The creaser text must go to the stream passed in, with nothing on stdout.
    EXPECT_EQ(GetCapturedStdout(), "");
    EXPECT_FALSE(text.empty());
}

TEST_F(Pla, Equations) {
    ASSERT_EQ(read(".i 3\n.o 3\n.ilb a b c\n.ob f g h\n10- 100\n-01 110\n--- 010\n", F_TYPE), 1);
    CaptureStdout();
    std::string text = write(EQN_TYPE);
    EXPECT_EQ(GetCapturedStdout(), "");
    // Each output lists its cubes as products joined by |. A cube without literals is written as
    // (), and h, which has no cubes, has nothing before the semicolon.
    EXPECT_EQ(text, "f = (a&!b) | (!b&c);\n\n"
                    "g = (!b&c) | ();\n\n"
                    "h = ;\n\n");
}

TEST_F(Pla, EquationsBreakLongLines) {
    std::string ilb = ".ilb";
    std::string term;
    for (int k = 0; k < 12; k++) {
        ilb += " signal_" + std::to_string(k);
        // Even signals get 0 and odd ones 1, so negated and plain names alternate in the one
        // product.
        term += k % 2 ? '1' : '0';
    }
    ASSERT_EQ(read(".i 12\n.o 1\n.ob out\n" + ilb + "\n" + term + " 1\n", F_TYPE), 1);
    std::string text = write(EQN_TYPE);
    // The break comes before an &, so no name is split, and the continuation line is indented by
    // four spaces.
    EXPECT_EQ(text, "out = (!signal_0&signal_1&!signal_2&signal_3&!signal_4&signal_5&!signal_6\n"
                    "    &signal_7&!signal_8&signal_9&!signal_10&signal_11);\n\n");
}

TEST_F(Pla, EquationsNeedABinaryFunction) {
    // Variable 1 has just two values but is declared multiple-valued, which is enough for the
    // equation form to refuse it.
    ASSERT_EQ(read(".mv 3 1 2 1\n1 10 1\n", F_TYPE), 1);
    EXPECT_EXIT(write(EQN_TYPE), testing::ExitedWithCode(1),
                "calder: Must have binary-valued function for TABLO output mode");
}

TEST_F(Pla, KissRows) {
    ASSERT_EQ(read(".mv 4 1 -3 -2 2\n0 s0 a 10\n1 - b -1\n- ~ a 01\n", FD_TYPE), 1);
    // The term 1 - b -1 has a don't-care for output 0 and a 1 for output 1, so it gives two rows:
    // ~1 among the ON rows and 2~ after them. Single parts are written by name, a full field as -
    // and an empty one as ~.
    EXPECT_EQ(write(KISS_TYPE), "0 s0 a 1~\n1 - b ~1\n- ~ a ~1\n1 - b 2~\n");
}

TEST_F(Pla, KissRowsRefuseSeveralParts) {
    // 110 selects two of three parts. A kiss field can hold one name, a - for the full field or a
    // ~ for none, so this cube cannot be written.
    ASSERT_EQ(read(".mv 3 1 3 1\n0 110 1\n", F_TYPE), 1);
    EXPECT_EXIT(write(KISS_TYPE), testing::ExitedWithCode(1),
                "calder: more than 1 part in a symbolic variable");
}

TEST_F(Pla, Constraints) {
    ASSERT_EQ(read(".mv 3 1 4 1\n"
                   "0 0110 1\n1 0110 1\n0 1000 1\n- 1111 1\n1 1011 1\n0 0110 1\n",
                   F_TYPE),
              1);
    // Numeric form, then the ON-set as a plain PLA.
    std::string numeric = "# Symbolic constraints for variable 1 (Numeric form)\n"
                          "# unconstrained weight = 2\n"
                          "num_codes=4\n"
                          "weight=3:  1 2\n"
                          "weight=1:  0 2 3\n";
    EXPECT_EQ(write(CONSTRAINTS_TYPE), numeric);
    std::string with_f = write(F_TYPE | CONSTRAINTS_TYPE);
    EXPECT_EQ(with_f.substr(0, numeric.size()), numeric);
    // The constraints gave every part a label, so the header names them.
    EXPECT_EQ(with_f.substr(numeric.size(), 20), ".mv 3 1 4 1\n.ilb v0\n");
    EXPECT_EQ(write(SYMBOLIC_CONSTRAINTS_TYPE),
              "# Symbolic constraints for variable 1 (Symbolic form)\n"
              "#   w=3: ( v1.1 v1.2 )\n"
              "#   w=1: ( v1.0 v1.2 v1.3 )\n");
}

TEST_F(Pla, WriteErrorsAreReported) {
    ASSERT_EQ(read(".i 1\n.o 1\n1 1\n", F_TYPE), 1);
    // On Linux a write to /dev/full fails for lack of space. Where the device does not exist the
    // test is skipped.
    FILE *full = std::fopen("/dev/full", "w");
    if (full == nullptr)
        GTEST_SKIP() << "no /dev/full";
    // Without a buffer the failure reaches pla_write itself instead of appearing first at fclose.
    // pla_write then reports it by returning 0.
    std::setvbuf(full, nullptr, _IONBF, 0);
    EXPECT_EQ(pla_write(full, pla, F_TYPE), 0);
    std::fclose(full);
}

// Generated functions: reading the written text gives the same covers back.
TEST_F(Pla, GeneratedRoundTrips) {
    // The fixed seed gives the same sequence of functions in each run, so a failure can be
    // repeated.
    std::mt19937 rng(7);
    for (int round = 0; round < 20; round++) {
        // One to nine inputs and one to five outputs, with 0 to 29 terms below.
        int n = 1 + (int)(rng() % 9), m = 1 + (int)(rng() % 5);
        std::string text = ".i " + std::to_string(n) + "\n.o " + std::to_string(m) + "\n";
        int terms = (int)(rng() % 30);
        for (int t = 0; t < terms; t++) {
            for (int i = 0; i < n; i++)
                text += "01-"[rng() % 3];
            text += ' ';
            for (int j = 0; j < m; j++)
                text += "01-~"[rng() % 4];
            text += '\n';
        }
        // A round may have no terms, and without the .e line the reader would then return -1.
        text += ".e\n";
        // With type fdr the output characters 0, 1 and - each go to their own set and ~ to none,
        // so the three covers can be compared cube by cube.
        ASSERT_EQ(reread(text, FDR_TYPE), 1);
        std::string F = cubes_of(pla->F), D = cubes_of(pla->D), R = cubes_of(pla->R);
        std::string written = write(FDR_TYPE);
        ASSERT_EQ(reread(written, FDR_TYPE), 1);
        EXPECT_EQ(cubes_of(pla->F), F);
        EXPECT_EQ(cubes_of(pla->D), D);
        EXPECT_EQ(cubes_of(pla->R), R);
    }
}

} // namespace

namespace {

TEST_F(Pla, PerOutputMinimizationKeepsEachOutput) {
    const char *text = ".i 3\n.o 2\n11- 10\n1-1 10\n0-- 01\n100 01\n.e\n";
    for (int strategy = 0; strategy < 2; strategy++) {
        ASSERT_EQ(reread(text), 1);
        pla_free(pla);
        pla = nullptr;
        pla_layout_release();
        FILE *f = text_stream(text);
        // Reads the same text a second time, now asking for the OFF-set, which reread cannot
        // request. The layout was released before, so it is built afresh.
        ASSERT_EQ(pla_read(f, 0, 1, FD_TYPE, &pla), 1);
        std::fclose(f);
        // A copy of the original ON-set, because the minimization replaces pla->F and the result
        // is verified against it.
        set_family_t *F = sf_dup(pla->F);
        calder_per_output(pla, strategy);
        // Every result cube feeds exactly one output.
        for (int k = 0; k < pla->F->count; k++) {
            set_t c = sf_set(pla->F, k);
            // Three binary inputs use bits 0 to 5, so bits 6 and 7 are the two outputs. Minimizing
            // each output by itself must not leave a cube shared by both.
            EXPECT_EQ((int)set_member(c, 6) + (int)set_member(c, 7), 1) << cube_text(c);
        }
        CaptureStdout();
        EXPECT_EQ(cover_verify(pla->F, F, pla->D), 0) << strategy;
        EXPECT_EQ(GetCapturedStdout(), "");
        // Two cubes for each output: 11- and 1-1 for output 0, and 0-- with -00 for output 1,
        // where 100 grows into the first cube.
        EXPECT_EQ(pla->F->count, 4) << cubes_of(pla->F);
        sf_free(F);
    }
}

TEST_F(Pla, BothPhasesTakeTheSmallerSideAndClearItsPhase) {
    // Output 0 is a NAND (two ON cubes, one OFF cube); output 1 a single cube.
    FILE *f = text_stream(".i 2\n.o 2\n0- 10\n-0 10\n11 01\n.e\n");
    ASSERT_EQ(pla_read(f, 0, 1, FD_TYPE, &pla), 1);
    std::fclose(f);
    calder_per_output_both_phases(pla, 0);
    ASSERT_NE(pla->phase, nullptr);
    // Bits 4 and 5 are the outputs behind two binary inputs. Output 0 turns negative because its
    // OFF-set is the one cube 11, against two cubes in the ON-set.
    EXPECT_FALSE(set_member(pla->phase, 4));
    EXPECT_TRUE(set_member(pla->phase, 5));
    // Both rows have the input part 11 but stay separate, since the outputs are minimized one at a
    // time.
    EXPECT_EQ(cubes_of(pla->F), "11 10\n11 01\n");
    EXPECT_EQ(write(F_TYPE), ".i 2\n.o 2\n#.phase 01\n.p 2\n11 10\n11 01\n.e\n");
}

} // namespace

namespace {

TEST_F(Pla, TracedReadRecordsTheReadAndTheComplement) {
    calder_switches.trace_steps = 1;
    CaptureStdout();
    FILE *f = text_stream(".i 2\n.o 1\n11 1\n.e\n");
    // The OFF-set is requested, so a complement is computed and the trace has a second line.
    ASSERT_EQ(pla_read(f, 0, 1, F_TYPE, &pla), 1);
    std::fclose(f);
    std::string out = GetCapturedStdout();
    // The switch is global and this fixture does not reset it in the code above, so the test turns
    // it off itself.
    calder_switches.trace_steps = 0;
    // The names are padded to 11 columns: READ with seven spaces, COMPL with six. The function 11
    // costs 2 + 1 = 3, and its complement, two cubes of one literal each, costs 2 + 2 = 4.
    EXPECT_TRUE(testing::internal::RE::FullMatch(
        out, "# READ {7}\tTime was [0-9.]+ sec, cost is c=1\\(1\\) in=2 out=1 tot=3\n"
             "# COMPL {6}\tTime was [0-9.]+ sec, cost is c=2\\(2\\) in=2 out=2 tot=4\n"))
        << out;
}

} // namespace
