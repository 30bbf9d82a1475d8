// State tables of KISS sections: header options, transitions, the start
// state, every message, and the table written back.
#include "capture.h"

#include "network/io/io.h"
#include "network/stg.h"
#include "shell/shell.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace {

// Owns the graph. A copy would free it twice, so results are passed around by unique_ptr. The
// destructor also runs with a null stg, which is what a failed read leaves.
struct kiss_read {
    int status;
    stg_t *stg = nullptr;
    std::string errors, out, err, rest;
    int lineno;
    ~kiss_read() { stg_free(stg); }
};

// read_kiss on the text of a section, as it follows a `.start_kiss` line;
// rest is what the read left in the stream.
std::unique_ptr<kiss_read> read_section(const std::string &text) {
    auto r = std::make_unique<kiss_read>();
    stream_capture out(stream_capture::OUT), err(stream_capture::ERR);
    FILE *stream = fmemopen((void *)text.data(), text.size(), "r");
    read_register_filename("k.blif");
    error_init();
    r->status = read_kiss(stream, &r->stg);
    // The line count is a global that the next read changes, so it is saved at once. Draining the
    // stream below uses plain fgetc and does not advance it.
    r->lineno = read_lineno;
    for (int c; (c = std::fgetc(stream)) != EOF;)
        r->rest += (char)c;
    std::fclose(stream);
    r->errors = error_string();
    r->out = out.text();
    r->err = err.text();
    return r;
}

int slot(stg_t *stg, int i) {
    // The slot holds a small integer stored as a pointer; going through long avoids a direct cast
    // from a pointer to a narrower int, which C++ rejects.
    return (int)(long)g_get_g_slot_static(stg, i);
}

const char *start_name(stg_t *stg) {
    // Two steps: the graph's slot holds the start vertex, and that vertex's own slot holds the
    // name.
    return (const char *)g_get_v_slot_static((vertex_t *)g_get_g_slot_static(stg, STG_START),
                                             STG_STATE_NAME);
}

std::string written(stg_t *stg) {
    stream_capture err(stream_capture::ERR);
    FILE *f = std::tmpfile();
    write_kiss(f, stg);
    std::rewind(f);
    std::string s;
    for (int c; (c = std::fgetc(f)) != EOF;)
        s += (char)c;
    std::fclose(f);
    // Messages are appended to the file text, so a null graph, which writes no table, yields the
    // message alone.
    return s + err.text();
}

TEST(ReadKiss, TwoStates) {
    auto r = read_section(".i 2\n.o 1\n1- s0 s1 0\n0- s1 s0 1\n.end_kiss\n.end\n");
    ASSERT_EQ(r->status, 1) << r->errors;
    EXPECT_EQ(slot(r->stg, STG_NUM_INPUTS), 2);
    EXPECT_EQ(slot(r->stg, STG_NUM_OUTPUTS), 1);
    EXPECT_EQ(slot(r->stg, STG_NUM_STATES), 2);
    EXPECT_EQ(slot(r->stg, STG_NUM_EDGES), 2);
    // Without a .r line the start is the present state of the first row.
    EXPECT_STREQ(start_name(r->stg), "s0");
    EXPECT_EQ(g_get_g_slot_static(r->stg, STG_CURRENT), g_get_g_slot_static(r->stg, STG_START));
    // The section is read up to and including its last line.
    EXPECT_EQ(r->rest, ".end\n");
    // The count starts at 1 and five lines were consumed, .end_kiss being the last.
    EXPECT_EQ(r->lineno, 6);
    EXPECT_EQ(r->out + r->err + r->errors, "");
}

TEST(ReadKiss, WrittenBackGroupedByPresentState) {
    auto r = read_section("# a table\n.i 1\n.o 1\n.s 3\n.p 4\n.r b\n  0 a b 1\n0 b c 0\n"
                          "1 a a 0\n1 c a 1\n.end_kiss\n");
    ASSERT_EQ(r->status, 1) << r->errors;
    // The rows came in as a, b, a, c and go out as a, a, b, c, keeping their order within a state.
    // The comment, the leading blanks and .end_kiss are not written.
    EXPECT_EQ(written(r->stg),
              ".i 1\n.o 1\n.p 4\n.s 3\n.r b\n0 a b 1\n1 a a 0\n0 b c 0\n1 c a 1\n");
    EXPECT_EQ(written(nullptr), "write_kiss: no stg specified\n");
}

TEST(ReadKiss, WidthsComeFromTheRows) {
    auto r = read_section(".i 3\n.o 1\n10 s0 s0 1\n.end_kiss\n");
    ASSERT_EQ(r->status, 1) << r->errors;
    // The row 10 has two input columns, which override the 3 of .i; the mismatch only prints a
    // note and the read still succeeds.
    EXPECT_EQ(slot(r->stg, STG_NUM_INPUTS), 2);
    EXPECT_EQ(r->out, "Number of inputs given is not correct.\n.i line ignored\n");
    r = read_section(".i 1\n.o 2\n1 s0 s0 1\n.end_kiss\n");
    EXPECT_EQ(r->out, "Number of outputs given is not correct.\n.o line ignored\n");
}

TEST(ReadKiss, WildcardStartIsTheFirstOtherState) {
    auto r = read_section(".i 1\n.o 1\n.r ANY\n0 ANY s1 0\n1 s1 s2 1\n0 s2 s1 0\n.end_kiss\n");
    ASSERT_EQ(r->status, 1) << r->errors;
    EXPECT_STREQ(start_name(r->stg), "s1");
}

TEST(ReadKiss, LongerKeywordsAreEchoedAndSkipped) {
    // .x without an argument is echoed and skipped, while .x 3 in the table below is an error. The
    // section may also end with .e.
    auto r = read_section(".i 2\n.ilb a b\n.o 1\n.x\n-- s s 1\n.e\n");
    ASSERT_EQ(r->status, 1) << r->errors;
    EXPECT_EQ(r->err, ".ilb a b\n.x\n");
}

TEST(ReadKiss, LongLinesAndNames) {
    // The row comes to 6705 characters with its newline, so a fixed line or name buffer would show
    // up as a cut name or width.
    std::string state(3000, 's'), pattern(700, '1');
    auto r =
        read_section(".i 700\n.o 1\n" + pattern + " " + state + " " + state + " 1\n.end_kiss\n");
    ASSERT_EQ(r->status, 1) << r->errors;
    EXPECT_EQ(slot(r->stg, STG_NUM_INPUTS), 700);
    EXPECT_EQ(std::string(start_name(r->stg)), state);
}

struct kiss_error {
    const char *name;
    const char *text;
    const char *message; // after the file and line
    int line;
};

class KissErrors : public testing::TestWithParam<kiss_error> {};

TEST_P(KissErrors, FailWithTheirMessage) {
    const kiss_error &c = GetParam();
    auto r = read_section(c.text);
    EXPECT_EQ(r->status, 0);
    EXPECT_EQ(r->stg, nullptr);
    EXPECT_EQ(r->errors, "\"k.blif\", line " + std::to_string(c.line) + ": " + c.message + "\n");
}

// Each line number is the count of lines consumed plus one: Fields fails on its third line and
// reports 4. Start and NotDeterministic are found only after .end_kiss, hence 6. Some messages
// carry newlines of their own, in addition to the one the test appends.
const kiss_error kKissErrors[] = {
    {"ResetWord", ".r\n", "Missing argument to header option .r", 2},
    {"Option", ".i 1\n.x 3\n", "Invalid header option .x", 3},
    {"Twice", ".i 1\n.i 2\n", "Header option .i specified twice", 3},
    {"Argument", ".o x\n", "Missing/bad argument to header option .o", 2},
    {"Zero", ".s 0\n", "Missing/bad argument to header option .s", 2},
    {"NoInputs", ".o 1\n0 a a 1\n", "inputs not specified in header", 3},
    {"NoOutputs", ".i 1\n0 a a 1\n", "outputs not specified in header", 3},
    {"Fields", ".i 1\n.o 1\n0 a a 1 1\n", "Invalid line: 0 a a 1 1", 4},
    {"FewFields", ".i 1\n.o 1\n0 a a\n", "Invalid line: 0 a a", 4},
    {"InputWidth", ".i 1\n.o 1\n0 a a 1\n00 a b 1\n", "\nInvalid number of inputs, line: 00 a b 1",
     5},
    {"OutputWidth", ".i 1\n.o 1\n0 a a 1\n1 a b 11\n",
     "\nInvalid number of outputs, line: 1 a b 11", 5},
    {"Ending", ".i 1\n.o 1\n0 a a 1\n.model x\n",
     "kiss input must end with .end_kiss\n  reading aborted", 5},
    {"EndingInHeader", ".i 1\n.o 1\n", "kiss input must end with .end_kiss\n  reading aborted", 3},
    {"Start", ".i 1\n.o 1\n.r z\n0 a a 1\n.end_kiss\n", "Start state given is not a valid state",
     6},
    {"NotDeterministic", ".i 1\n.o 1\n- a a 1\n1 a b 1\n.end_kiss\n", "STG failed stg_check\n", 6},
};

INSTANTIATE_TEST_SUITE_P(Sections, KissErrors, testing::ValuesIn(kKissErrors),
                         [](const testing::TestParamInfo<kiss_error> &i) { return i.param.name; });

TEST(ReadKiss, NondeterminismIsReportedByTheCheck) {
    auto r = read_section(".i 1\n.o 1\n- a a 1\n1 a b 1\n.end_kiss\n");
    // The dash matches both 0 and 1, so input 1 in state a leads to a and to b. The check names
    // the state on stderr, while the error string holds only the general failure.
    EXPECT_EQ(r->err, "Fatal error in stg_check: machine is not deterministic (see state a)\n");
}

} // namespace
