/*
 * Feeds short texts to the KISS scanner and parser and hand-built graphs to the colouring, then
 * checks the results they leave in global variables. Reader tests go through Source, which points
 * the reader at a temporary file and afterwards back at standard input. Colouring tests fill
 * num_states and incompat_graph through make_graph, call color_fast, read num_colours and
 * state_colour, and free the graph. As this state is global, the set-up has to come before the
 * call that uses it.
 */
#include "statemin/incompat.h"
#include "statemin/kiss.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

// Points the reader at a text; interactive selects the line-by-line source
// that the reader uses on a terminal.
struct Source {
    FILE *f;
    Source(const std::string &text, int interactive) {
        f = std::tmpfile();
        // Writing by length keeps NUL bytes in the text. Without the rewind below, reading would
        // start at the end of the file.
        std::fwrite(text.data(), 1, text.size(), f);
        std::rewind(f);
        kiss_set_source(f, interactive);
    }
    ~Source() {
        // The reader must let go of the file before it is closed, or it would hold a dangling
        // pointer.
        kiss_set_source(stdin, 0);
        std::fclose(f);
    }
};

// Scans until yylex returns 0 and renders the tokens as one string. Keywords appear as written,
// which needs the codes from TOK_I to TOK_E to be contiguous; other codes appear in quotes, such
// as '42' for an asterisk. The text is copied at once because the next yylex call replaces yytext.
std::string tokens(const std::string &text) {
    Source src(text, 0);
    std::string out;
    for (int t; (t = yylex()) != 0;) {
        switch (t) {
        case TOK_NAME:
            out += "N(" + std::string(yytext) + ")";
            break;
        case TOK_CUBE:
            out += "C(" + std::string(yytext) + ")";
            break;
        case TOK_NUMBER:
            out += "#(" + std::string(yytext) + ")";
            break;
        default:
            if (t >= TOK_I && t <= TOK_E)
                out += yytext;
            else
                out += "'" + std::to_string(t) + "'";
        }
        out += ' ';
    }
    return out;
}

struct Lex {
    const char *text;
    const char *expected;
};

// GoogleTest finds this overload by argument-dependent lookup and shows the text instead of the
// raw bytes of the struct.
void PrintTo(const Lex &l, std::ostream *os) {
    *os << '"' << l.text << '"';
}

class Scanner : public ::testing::TestWithParam<Lex> {};

// "10" fits a cube and a number equally well and becomes a cube. In "102" the number takes three
// characters against the cube's two and wins.
TEST_P(Scanner, TakesTheLongestMatchAndCubesOnTies) {
    EXPECT_EQ(tokens(GetParam().text), GetParam().expected) << GetParam().text;
}

INSTANTIATE_TEST_SUITE_P(
    Tokens, Scanner,
    ::testing::Values(Lex{".i .o .s .r .p .e", ".i .o .s .r .p .e "},
                      Lex{"10 011 -", "C(10) C(011) C(-) "}, Lex{"12 2 102", "#(12) #(2) #(102) "},
                      Lex{"1-2", "C(1-) #(2) "}, Lex{"10-5", "C(10-) #(5) "},
                      Lex{"12-0", "#(12) C(-0) "}, Lex{".ilb", ".i N(lb) "},
                      Lex{"a_1B s2\tZ", "N(a_1B) N(s2) N(Z) "}, Lex{"_a", "'95' N(a) "},
                      Lex{".x .E", "'46' N(x) '46' N(E) "}, Lex{"a\r\n", "N(a) '13' "},
                      Lex{"# * ,", "'35' '42' '44' "}, Lex{"1a", "C(1) N(a) "}));

// The NUL byte gets a token code of its own, distinct from the 0 that ends the input. The explicit
// length 3 stops the string from being cut at the NUL.
TEST(Scanner, NulByteIsNoEndOfInput) {
    EXPECT_EQ(tokens(std::string("a\0b", 3)), "N(a) '266' N(b) ");
}

TEST(Scanner, TakesLongTokensWhole) {
    std::string name(5000, 'q'), cube(3000, '-');
    EXPECT_EQ(tokens(name + " " + cube), "N(" + name + ") C(" + cube + ") ");
}

struct Display {
    const char *text;
    const char *expected;
};

void PrintTo(const Display &d, std::ostream *os) {
    *os << '"' << d.text << '"';
}

class TerminalErrors : public ::testing::TestWithParam<Display> {};

// On a terminal the reader shows the line it stopped in and a caret under
// the last character it took.
TEST_P(TerminalErrors, ShowLineAndCaret) {
    Source src(GetParam().text, 1);
    testing::internal::CaptureStderr();
    EXPECT_EQ(yyparse(), 1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), GetParam().expected);
    EXPECT_EQ(kiss_error_count, 1);
}

// The characters taken include lookahead: in "00 1 s2 1" the offending 1 ends only when the blank
// after it is read, so the caret stands under that blank. An asterisk needs no lookahead and is
// marked itself. A tab is repeated in the caret line to keep it aligned.
INSTANTIATE_TEST_SUITE_P(
    Reader, TerminalErrors,
    ::testing::Values(Display{".i 2\n.o 1\n00 1 s2 1\n", "00 1 s2 1\n    ^\nsyntax error\n"},
                      Display{".i 2\n.o 1\n\t00 * s2 1\n", "\t00 * s2 1\n\t   ^\nsyntax error\n"},
                      Display{".i 2\n.o 1\n", "unexpected end of file \n"},
                      Display{"", "unexpected end of file \n"},
                      Display{"x\n", "x\n ^\nsyntax error\n"}));

TEST(Reader, PipedInputShowsTheCaretAlone) {
    Source src(".i 2\n.o 1\n00 1 s2 1\n", 0);
    testing::internal::CaptureStderr();
    EXPECT_EQ(yyparse(), 1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "^\nsyntax error\n");
}

TEST(Reader, LongLinesArriveInPieces) {
    // 600 characters of blanks before the bad token: the terminal source
    // holds at most 511 characters of a line at a time.
    std::string line = ".i 1\n.o 1\n" + std::string(600, ' ') + "*\n";
    Source src(line, 1);
    testing::internal::CaptureStderr();
    EXPECT_EQ(yyparse(), 1);
    std::string err = testing::internal::GetCapturedStderr();
    // The first piece takes 511 of the 600 blanks, so the second holds the other 89 and the
    // asterisk. Just this second piece is shown.
    std::string piece = std::string(600 - 511, ' ') + "*\n";
    EXPECT_EQ(err, piece + std::string(600 - 511, ' ') + "^\nsyntax error\n");
}

TEST(Reader, KeepsRowsNumbersStatesAndCountsWidthErrors) {
    // The later .i and .o replace the earlier ones, giving widths 2 and 1. The last row breaks
    // both, which counts two errors, but parsing still succeeds and the row stays with null texts.
    Source src(".i 3\n.o 2\n.i 2\n.o 1\n.r s2\n0- s2 s1 1\n1- s1 sink 0\n111 s1 s2 00\n.e\n", 0);
    testing::internal::CaptureStderr();
    EXPECT_EQ(yyparse(), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "wrong length input: x111\nwrong length output: y00\n");
    EXPECT_EQ(kiss_error_count, 2);
    EXPECT_EQ(kiss_num_inputs, 2);
    EXPECT_EQ(kiss_num_outputs, 1);
    EXPECT_STREQ(kiss_reset_name, "s2");
    ASSERT_EQ(fsm_row_count, 3);
    EXPECT_EQ(fsm_rows[2].input_text, nullptr);
    EXPECT_EQ(fsm_rows[2].output_text, nullptr);
    // Fills in the indices read below. They start at 1 while state_names starts at 0, so sink is
    // state_names[2] but has index 3.
    number_symbols();
    ASSERT_EQ(num_states, 3);
    EXPECT_STREQ(state_names[0], "s2");
    EXPECT_STREQ(state_names[1], "s1");
    EXPECT_STREQ(state_names[2], "sink");
    EXPECT_EQ(fsm_rows[0].present_index, 1);
    EXPECT_EQ(fsm_rows[0].next_index, 2);
    EXPECT_EQ(fsm_rows[1].next_index, 3);
    EXPECT_EQ(fsm_rows[2].next_index, 1);
}

// A conflict needs a position with 0 in one cube and 1 in the other; "0-" and "-1" have none, as
// both contain 01.
TEST(Cubes, ConflictAndUnspecified) {
    EXPECT_EQ(rows_conflict("0-", "-1"), 0);
    EXPECT_EQ(rows_conflict("00", "11"), 1);
    EXPECT_EQ(rows_conflict("", "1"), 0);
    EXPECT_EQ(rows_conflict("--1", "110"), 1);
    EXPECT_EQ(output_unspecified("---"), 1);
    EXPECT_EQ(output_unspecified(""), 1);
    EXPECT_EQ(output_unspecified("-1-"), 0);
}

// Builds a graph by hand: edges lists pairs of 0-based states.
void make_graph(int n, const std::vector<std::pair<int, int>> &edges) {
    num_states = n;
    // The calling test owns the graph and releases it with sf_free.
    incompat_graph = sf_new(n, n);
    for (int k = 0; k < n; k++)
        set_clear(sf_set(incompat_graph, k), n);
    incompat_graph->count = n;
    for (auto [a, b] : edges) {
        // Both directions are stored to keep the graph symmetric; a pair such as {0, 0} sets the
        // diagonal.
        set_insert(sf_set(incompat_graph, a), b);
        set_insert(sf_set(incompat_graph, b), a);
    }
}

TEST(FastColouring, ColoursTheGreatestDegreeFirst) {
    // degrees 2, 2, 0: the sort puts the state of degree 0 first, so the
    // last state of degree 2 (state 1) takes colour 1
    make_graph(3, {{0, 0}, {0, 1}, {1, 1}});
    color_fast();
    EXPECT_EQ(num_colours, 2);
    // States 0 and 1 are incompatible and need two colours, while state 2 has no edges and can
    // share colour 1.
    EXPECT_EQ(state_colour[0], 1);
    EXPECT_EQ(state_colour[1], 2);
    EXPECT_EQ(state_colour[2], 1);
    sf_free(incompat_graph);
}

TEST(FastColouring, CompleteGraphAndEmptyGraph) {
    std::vector<std::pair<int, int>> all;
    for (int a = 0; a < 6; a++)
        for (int b = 0; b < a; b++)
            all.emplace_back(a, b);
    make_graph(6, all);
    color_fast();
    EXPECT_EQ(num_colours, 6);
    // The next make_graph overwrites the pointer, so this graph has to be freed first.
    sf_free(incompat_graph);
    make_graph(5, {});
    color_fast();
    EXPECT_EQ(num_colours, 1);
    for (int k = 0; k < 5; k++)
        EXPECT_EQ(state_colour[k], 1);
    sf_free(incompat_graph);
}

TEST(FastColouring, NoIncompatibleStatesShareAColour) {
    // a ring of 7 states with chords: any proper colouring will do, but it
    // must be proper and use every colour up to num_colours
    std::vector<std::pair<int, int>> edges;
    for (int k = 0; k < 7; k++)
        edges.emplace_back(k, (k + 1) % 7);
    edges.emplace_back(0, 3);
    edges.emplace_back(2, 5);
    make_graph(7, edges);
    color_fast();
    for (auto [a, b] : edges)
        EXPECT_NE(state_colour[a], state_colour[b]);
    // Colours run from 1 to num_colours, so slot 0 stays unused.
    std::vector<bool> used((size_t)num_colours + 1);
    for (int k = 0; k < 7; k++) {
        // These bounds are assertions because the colour is used as an index just below.
        ASSERT_GE(state_colour[k], 1);
        ASSERT_LE(state_colour[k], num_colours);
        used[state_colour[k]] = true;
    }
    for (int c = 1; c <= num_colours; c++)
        EXPECT_TRUE(used[c]);
    sf_free(incompat_graph);
}

} // namespace
