// The BLIF reader: logical lines and words, every keyword and message, the
// node functions and latches it builds, and reads checked against an
// evaluator of flat BLIF.
#include "blif_support.h"
#include "capture.h"
#include "gate_lib.h"
#include "net_builder.h"

#include "foundation/util.h"
#include "mapping/library.h"
#include "network/check.h"
#include "network/clock.h"
#include "network/io/io.h"
#include "network/io/io_int.h"
#include "network/node_algebra.h"
#include "shell/shell.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

namespace {

using bs::read_blif;

// Reads the text to its end and gives each logical line as text@count, the count being read_lineno
// after that line. Registering a file name, null here, starts the count at 1 again, so one call
// does not affect the next. A nonzero status from read_line ends the loop.
std::vector<std::string> lines_of(const std::string &text) {
    FILE *stream = fmemopen((void *)text.data(), text.size(), "r");
    read_register_filename(nullptr);
    std::vector<std::string> lines;
    std::string line;
    while (read_line(stream, &line) == 0)
        lines.push_back(line + "@" + std::to_string(read_lineno));
    std::fclose(stream);
    return lines;
}

TEST(ReadLine, CommentsContinuationsEscapesAndBlanks) {
    EXPECT_EQ(lines_of("  .names \t a   b\n\n11 1 # on\n"),
              (std::vector<std::string>{".names a b@2", "11 1@4"}));
    EXPECT_EQ(lines_of(".inputs a \\\n b\\\n\n.end"),
              (std::vector<std::string>{".inputs a b@4", ".end@4"}));
    // An escaped character is kept as it is, a comment sign or a blank too.
    EXPECT_EQ(lines_of("a\\#b c\\ d\n"), (std::vector<std::string>{"a#b c d@2"}));
    EXPECT_EQ(lines_of("# only\n   \n# a comment at the end"), (std::vector<std::string>{}));
    EXPECT_EQ(lines_of("x # no newline at the end"), (std::vector<std::string>{"x@1"}));
    // A carriage return before the newline is dropped like a trailing space, so files with either
    // line ending give the same lines.
    EXPECT_EQ(lines_of("x\r\n y \r\n"), (std::vector<std::string>{"x@2", "y@3"}));
}

// The logical lines of the text with their words, each word's tail and the
// line count after it, either as read_line_words::read takes them or
// through read_line and split.
std::vector<std::string> words_of(const std::string &text, bool by_read) {
    FILE *stream = fmemopen((void *)text.data(), text.size(), "r");
    read_register_filename(nullptr);
    std::vector<std::string> lines;
    // One object serves all lines of the text, so words left over from a longer line would show up
    // in the entry of the next one.
    read_line_words line;
    for (;;) {
        int status;
        if (by_read) {
            // read fetches and splits in one step. The other way fills text through read_line and
            // has to call split itself, and only when a line was read.
            status = line.read(stream);
        } else {
            status = read_line(stream, &line.text);
            if (status == 0)
                line.split();
        }
        if (status != 0)
            break;
        // data() is taken up to its NUL, so a word that was not terminated would show more than
        // itself. The tail and the line count are recorded too, so the two ways have to agree on
        // more than the words.
        std::string seen = line.text + "@" + std::to_string(read_lineno) + ":";
        for (size_t i = 0; i < line.size(); i++)
            seen += "[" + std::string(line.words[i].data()) + "|" + line.rest(i) + "]";
        lines.push_back(seen);
    }
    std::fclose(stream);
    return lines;
}

TEST(ReadLine, PlainLinesSplitAsAnyOther) {
    const std::string long_name = "core/nblk/u1234567/z";
    // abcdefghijklmno has 15 letters, so its two spaces lie at offsets 15 and 16, on both sides of
    // a block edge; after 16 letters they lie at 16 and 17, inside the second block. The explicit
    // lengths 37 and 23 keep the NUL bytes and what follows them, where the bare literal would
    // stop at the NUL.
    const std::vector<std::string> texts = {
        ".names " + long_name + " " + long_name + "x " + long_name + "\n01- 1\n",
        // Two spaces, or a blank of another kind, at and across the 16-byte
        // blocks of the scan.
        "abcdefghijklmno  p\n", "abcdefghijklmnop  q\n", "abcdefghijklmnopqrstuvwxyz012345 \n",
        "abcdefghijklmnopqrstuvwxyz01234  a\n", "a\tb\n", "abcdefghijklmnopqrs\tt\n",
        "abcdefghijklmnopqrstuvw\ry\n", " lead\n", "trail \n", "x # c\n",
        "abcdefghijklmnopqrstuvwxyz\\\n more\n", "a\\ b\n", "one\n\ntwo\n", "last", "x \\\n",
        std::string("nul\0here and after the first sixteen\n", 37),
        std::string("abcdefghijklmnopqrst\0u\n", 23), "\v\f\n", "a b c d e f g h i j k l m n\n"};
    // read_line with split serves as the yardstick. The test states no expected words of its own,
    // only that both ways give the same entries for the same text.
    for (const std::string &text : texts)
        EXPECT_EQ(words_of(text, true), words_of(text, false)) << text;
}

TEST(ReadLine, WordsAreTerminatedInPlace) {
    // An array and not a pointer to a literal, since read_next_word writes a NUL behind the word
    // it returns.
    char text[] = "one two three";
    char *rest;
    EXPECT_STREQ(read_next_word(text, &rest), "one");
    EXPECT_STREQ(rest, "two three");
    // Null means go on where the last call stopped. The position is kept between calls, so two
    // scans cannot be interleaved.
    EXPECT_STREQ(read_next_word(nullptr, &rest), "two");
    EXPECT_STREQ(read_next_word(nullptr, &rest), "three");
    // After the last word the tail is null, not an empty string, and one more call returns null as
    // well.
    EXPECT_EQ(rest, nullptr);
    EXPECT_EQ(read_next_word(nullptr, &rest), nullptr);
}

// A message of the reader on line n of t.blif.
std::string at(int line, const std::string &message) {
    // The line passed in is the reader's count when it reports. For a row that ends with a newline
    // this is one more than the row's own line.
    return "\"t.blif\", line " + std::to_string(line) + ": " + message + "\n";
}

// The whole literal, NUL bytes included.
template <size_t N> std::string bytes(const char (&text)[N]) {
    // N counts the closing NUL of the literal, hence N - 1. Passing the length keeps a NUL in the
    // middle, where a plain conversion to std::string would cut the text.
    return std::string(text, N - 1);
}

TEST(ReadError, MessagesAsPrintfWritesThem) {
    // volatile keeps the compiler from seeing that a null goes to %s, which it could otherwise
    // warn about or act on.
    const char *volatile none = nullptr;
    // Each call is wrapped in a lambda so that the loop can run it once without and once with a
    // file name. The lowest int is written as -2147483647 - 1 because 2147483648 does not fit an
    // int.
    const std::vector<std::pair<std::string, std::function<void()>>> rows = {
        {"node \"n1\" does not fanout", [] { read_error("node \"%s\" does not fanout", "n1"); }},
        {"(null) and 0", [&] { read_error("%s and %d", none, 0); }},
        {"-2147483648 of x", [] { read_error("%d of %s", -2147483647 - 1, "x"); }},
        {"100% at 7: y", [] { read_error("100%% at %d: %s", 7, "y"); }},
        {"z:    42", [] { read_error("%s: %5d", "z", 42); }},
        // The message ends at a NUL that a conversion writes.
        {"a", [] { read_error("a%cb", 0); }},
        {"plain", [] { read_error("plain"); }}};
    for (const char *file : {(const char *)nullptr, "t.blif"}) {
        for (const auto &[message, call] : rows) {
            read_register_filename(file);
            // error_string is compared as a whole, so the message of the round before has to be
            // cleared first.
            error_init();
            call();
            EXPECT_EQ(error_string(), file != nullptr ? at(1, message) : message + "\n");
        }
    }
    // The file name and the error text are global and outlive this test; both are reset for the
    // tests that follow.
    read_register_filename(nullptr);
    error_init();
}

struct error_case {
    const char *name;
    std::string text;
    // The complete error text expected, with prefixes and final newlines, not just a part of it.
    std::string errors;
    // Installs the test gate library for the read. Without one, .gate and .mlatch lines stop at
    // the message that a library is needed.
    bool with_library = false;
};

class ReadErrors : public testing::TestWithParam<error_case> {};

TEST_P(ReadErrors, FailWithTheirMessage) {
    const error_case &c = GetParam();
    // Held by pointer so that the library is installed just for the cases that ask for it. Being
    // declared before r, it stays in place until r is gone.
    std::unique_ptr<gl::installed> library;
    if (c.with_library)
        library = std::make_unique<gl::installed>();
    bs::read_result r = read_blif(c.text);
    // Status 0 is a failed read, 1 a network read and -1 a text with nothing in it. A failed read
    // must not hand back a half-built network.
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.network, nullptr);
    EXPECT_EQ(r.errors, c.errors);
}

const error_case kErrorCases[] = {
    {"InputTwice", ".model m\n.inputs a\n.inputs a\n.end\n",
     at(4, "input 'a' is multiply defined")},
    {"InputOfDefinedNode", ".model m\n.names f\n1\n.inputs b f c\n.end\n",
     at(5, "input 'f' is multiply defined")},
    {"TooFewNames", ".model m\n.names\n.end\n", at(3, "Too few names following .names")},
    {"OutputTwice", ".model m\n.inputs a\n.names a f\n1 1\n.names a f\n0 1\n.end\n",
     at(6, "fatal: output 'f' is multiply defined")},
    {"OutputIsInput", ".model m\n.inputs a\n.names a\n1\n.end\n",
     at(4, "fatal: output 'a' is multiply defined")},
    {"BadCharacter", ".model m\n.inputs a b\n.names a b f\n1x 1\n.end\n",
     at(5, "bad character in PLA table")},
    {"RowTooShort", ".model m\n.inputs a b\n.names a b f\n1 1\n.end\n",
     at(5, "bad character in PLA table")},
    {"OutputPartMissing", ".model m\n.inputs a b\n.names a b f\n11\n.end\n",
     at(5, "bad character in PLA table")},
    {"OutputPartLong", ".model m\n.inputs a b\n.names a b f\n11 1 1\n.end\n",
     at(5, "bad character in PLA table")},
    {"ConstantRow", ".model m\n.names f\n2\n.end\n", at(4, "bad character in PLA table")},
    // A NUL ends no name early: wherever it stands, the read stops there.
    {"NulInName", bytes(".model m\n.inputs a\0b\n.names a y\n1 1\n.end\n"), at(3, "bad character")},
    {"NulInNamesLine", bytes(".model m\n.inputs a\n.names a\0 y\n1 1\n.end\n"),
     at(4, "bad character")},
    {"NulInRow", bytes(".model m\n.inputs a\n.names a y\n1\0 1\n.end\n"), at(5, "bad character")},
    {"OnAndOff", ".model m\n.inputs a b\n.names a b f\n11 1\n00 0\n.end\n",
     at(7, "must give F or R, but not both")},
    {"CoverCounts", ".model m\n.cover 2 1\n.end\n", at(3, ".cover requires nin, nout, nterm")},
    {"CoverOutputs", ".model m\n.cover 1 2 1 a f g\n.end\n",
     at(3, "only single-output .cover allowed")},
    {"LatchWords", ".model m\n.latch a\n.end\n", at(3, "latch input and output must be specified")},
    {"LatchTooMany", ".model m\n.latch a b re c 0 1\n.end\n",
     at(3, "too many parameters for .latch")},
    {"LatchValue", ".model m\n.latch a b 4\n.end\n",
     at(3, "latch value can only be 0, 1, 2, or 3")},
    {"LatchType", ".model m\n.latch a b xx c 0\n.end\n",
     at(3, "latch type can only be re/fe/ah/al/as")},
    {"LatchOutputDefined", ".model m\n.inputs b\n.latch a b 0\n.end\n",
     at(4, "latch output b is already defined")},
    {"GateWithoutLibrary", ".model m\n.gate inv a=x O=y\n.end\n",
     at(3, "cannot process .gate without a library")},
    {"MlatchWithoutLibrary", ".model m\n.mlatch dff D=x Q=y c 0\n.end\n",
     at(3, "cannot process .mlatch without a library")},
    {"GateName", ".model m\n.gate\n.end\n", at(3, "missing gate name in .gate"), true},
    {"GateUnknown", ".model m\n.gate nand9 a=x O=y\n.end\n",
     at(3, "cannot find gate 'nand9' in the library"), true},
    {"GatePair", ".model m\n.gate inv a= O=y\n.end\n",
     at(3, "bad format for formal=actual in .gate: a="), true},
    {"GatePin", ".model m\n.gate inv x=x O=y\n.end\n",
     "lib_set_gate: pin 'a' not in formals list\n" +
         at(3, "error loading gate 'inv' (have the correct library?)"),
     true},
    {"GatePinCount", ".model m\n.gate and2 a=x O=y\n.end\n",
     "lib_set_gate: number of inputs on gate is incorrect\n" +
         at(3, "error loading gate 'and2' (have the correct library?)"),
     true},
    {"GateOntoInput", ".model m\n.inputs y\n.gate inv a=x O=y\n.end\n",
     at(4, "node y already defined"), true},
    {"MlatchValue", ".model m\n.mlatch dff D=x Q=y c 7\n.end\n",
     at(3, "latch value can only be 0, 1, 2, or 3"), true},
    {"MlatchDefined", ".model m\n.inputs y\n.mlatch dff D=x Q=y c 1\n.end\n",
     at(4, "node y already defined"), true},
    {"SubcktName", ".model m\n.subckt\n.end\n", at(3, "missing name in subckt")},
    {"SubcktPair", ".model m\n.subckt s a=b c\n.end\n",
     at(3, "bad format for formal=actual in .subckt: c")},
    {"CodeWords", ".model m\n.code s0\n.end\n", at(3, ".code should have exactly 2 arguments")},
    {"CodeWithoutStg", ".model m\n.code s0 01\n.end\n", at(3, "stg not present, cannot set code")},
    {"CodeState",
     ".model m\n.inputs i\n.start_kiss\n.i 1\n.o 1\n- s0 s0 1\n.end_kiss\n.code s1 0\n.end\n",
     at(9, "state s1 not present, code cannot be set")},
    {"Cycle", ".model m\n.cycle fast\n.end\n", at(3, ".cycle requires single real argument")},
    {"ClockDefined", ".model m\n.inputs c\n.clock c\n.end\n", at(4, "clock c is multiply defined")},
    {"ClockEventTime", ".model m\n.clock c\n.clock_event r'c\n.end\n",
     at(4, ".clock_event must have event time as first argument")},
    {"ClockEventTransition", ".model m\n.clock c\n.clock_event 10 x'c\n.end\n",
     at(4, "transition must be r or f in .clock_event x'c")},
    {"ClockEventClock", ".model m\n.clock c\n.clock_event 10 r'd\n.end\n",
     at(4, "clock d not found in clock_list")},
    {"ClockEventBounds", ".model m\n.clock c\n.clock_event 10 (r'c 1)\n.end\n",
     at(4, "min and max values incorrectly specified for clock edge r'c")},
    {"ClockEventParenthesis", ".model m\n.clock c\n.clock_event 10 (r'c 1 2\n.end\n",
     at(4, "warning: missing parentheses in event specifcation for clock edge r'c")},
    {"ExdcOutsideModel", ".exdc\n", at(2, "external don't care w/o associated network")},
    {"ExdcEmpty", ".model m\n.inputs a\n.exdc\n", at(4, "bad/missing external don't care network")},
    {"TwoUnnamed", ".inputs a\n.end\n.inputs b\n.end\n", at(4, "too many unnamed models")},
    {"ModelTwice", ".model m\n.end\n.model m\n.end\n", at(4, "model m already defined")},
};

// The case's name becomes the last part of the test name, as in
// Keywords/ReadErrors.FailWithTheirMessage/InputTwice. GoogleTest therefore needs the names to be
// unique and made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Keywords, ReadErrors, testing::ValuesIn(kErrorCases),
                         [](const testing::TestParamInfo<error_case> &i) { return i.param.name; });

// A text without a model is told apart from a bad one by status -1 and an empty error text.
// Comments and blank lines count as nothing.
TEST(ReadBlif, NothingToRead) {
    for (const char *text : {"", "# nothing\n\n   # at all\n"}) {
        bs::read_result r = read_blif(text);
        EXPECT_EQ(r.status, -1) << text;
        EXPECT_EQ(r.network, nullptr);
        EXPECT_EQ(r.errors, "");
    }
}

TEST(ReadBlif, SkippedLinesAreNotedOnTheErrorStream) {
    bs::read_result r = read_blif(".model m\n.inputs a\nhello there world\n.frobnicate 1 2\n"
                                  ".outputs a\n.end\n");
    ASSERT_EQ(r.status, 1) << r.errors;
    EXPECT_EQ(r.err, "\"t.blif\", line 4: hello there world\n"
                     "\"t.blif\", line 5: .frobnicate 1 2\n"
                     "Warning: input and output named \"a\":  renaming input \"IN-a\"\n");
    EXPECT_EQ(r.errors, "");
}

TEST(ReadBlif, ImplicitModelIsNamedAfterTheFile) {
    // Neither .model nor .end is given: the end of the text closes the model, and its name is the
    // last part of the path with the extension kept.
    bs::read_result r = read_blif(".inputs a\n.outputs f\n.names a f\n0 1\n", "dir/sub/adder.blif");
    ASSERT_EQ(r.status, 1) << r.errors;
    EXPECT_STREQ(network_name(r.network), "adder.blif");
}

TEST(ReadBlif, LineNumbersCountTheNewlineOfTheLine) {
    // The bad row is line 3 and ends with a newline: the message says 4.
    EXPECT_EQ(read_blif(".model m\n.names a f\n1x 1\n").errors,
              at(4, "bad character in PLA table"));
    // Without one it says 3; a line joined by a continuation counts both.
    EXPECT_EQ(read_blif(".model m\n.names a f\n1x 1").errors, at(3, "bad character in PLA table"));
    EXPECT_EQ(read_blif(".model m\n.names a \\\n f\n1x 1\n").errors,
              at(5, "bad character in PLA table"));
}

TEST(ReadBlif, WithoutFileNameMessagesHaveNoPrefix) {
    // A null file name drops the line number together with the name.
    bs::read_result r = read_blif(".model m\n.inputs a\n.inputs a\n", nullptr);
    EXPECT_EQ(r.errors, "input 'a' is multiply defined\n");
}

// The cover of a node as rows over its fanins' names.
std::string cover_text(node_t *node) {
    // A primary input has no cover to show, so it is marked in words. This is what a driver looks
    // like once a buffer has given way to its input.
    if (node->type == PRIMARY_INPUT)
        return std::string("input ") + node->name;
    std::string s;
    for (int i = 0; i < node->nin; i++)
        s += std::string(i ? " " : "") + node->fanin[i]->name;
    // Each cube adds a bar and its row. Constant 1, one cube over no fanins, is therefore a blank
    // and a bar, and constant 0, with no cube at all, is the empty string.
    for (int k = 0; k < node->F->count; k++) {
        s += " |";
        // The literal's code is the index into the string: 1 is the complemented input, 2 the
        // positive one, 3 a free one. 0, which no proper cube holds, shows as a question mark.
        for (int i = 0; i < node->nin; i++)
            s += "?01-"[node_get_literal(sf_set(node->F, k), i)];
    }
    return s;
}

// Returns whatever feeds the named output, which may be an input of the network. The ASSERT_
// macros work only in functions returning void, so the checks here use EXPECT_.
node_t *driver(network_t *network, const char *output) {
    node_t *po = network_find_node(network, output);
    EXPECT_NE(po, nullptr) << output;
    EXPECT_EQ(po->type, PRIMARY_OUTPUT);
    return po->fanin[0];
}

TEST(ReadBlif, NodeFunctions) {
    // The covers are those left after unused and repeated fanins are dropped. In 0-2 over a, b, c
    // the 2 is a free input like -, so b and c go and a |0 remains. A row with output 0 lists the
    // off-set: 11 0 makes f the complement of a b, that is a' + b', shown as 0- and -0. The cube
    // 01 lies inside 0-, so those two rows come down to a |0.
    struct {
        const char *body;
        const char *cover;
    } cases[] = {
        {".names f\n1\n", " |"},
        {".names f\n", ""},
        {".names a b c f\n1-0 1\n", "a c |10"},
        {".names a b c f\n0-2 1\n", "a |0"},
        // A buffer of an input gives way to the input itself.
        {".names a b c f\n1-2 1\n", "input a"},
        {".names a b f\n11 0\n", "a b |0- |-0"},
        {".cover 2 1 1 a b f\n01 1\n", "a b |01"},
        {".names a a f\n00 1\n", "a |0"},
        {".names a b f\n0- 1\n01 1\n", "a |0"},
    };
    for (auto &c : cases) {
        // Only f changes from case to case. The .names of g follows it, so a function without
        // rows, as in the second case, is closed by the next statement and must come out as
        // constant 0.
        std::string text = std::string(".model m\n.inputs a b c\n.outputs f g\n") + c.body +
                           ".names a b g\n01 1\n.end\n";
        bs::read_result r = read_blif(text);
        ASSERT_EQ(r.status, 1) << r.errors;
        EXPECT_EQ(cover_text(driver(r.network, "f")), c.cover) << c.body;
        EXPECT_CONSISTENT(r.network);
    }
}

TEST(ReadBlif, OutputBuffersAreRemoved) {
    // h is both an output and the latch's input, and its node is a buffer of the latch output q,
    // so the loop from q back to q runs through the latch. The buffer f, by contrast, reads the
    // plain input a.
    bs::read_result r =
        read_blif(".model m\n.inputs a b\n.outputs f g h\n.names a f\n1 1\n.names f g\n0 1\n"
                  ".latch h q 1\n.names q h\n1 1\n.end\n");
    ASSERT_EQ(r.status, 1) << r.errors;
    // f was a buffer of a: the output and the inverter g read a directly.
    EXPECT_EQ(driver(r.network, "f"), network_find_node(r.network, "a"));
    EXPECT_EQ(driver(r.network, "g")->fanin[0], network_find_node(r.network, "a"));
    // A buffer of a latch output stays.
    node_t *h = driver(r.network, "h");
    EXPECT_EQ(node_function(h), NODE_BUF);
    EXPECT_EQ(h->fanin[0], network_find_node(r.network, "q"));
    EXPECT_CONSISTENT(r.network);
}

latch_t *only_latch(network_t *network) {
    // The callers use texts with a single latch; any other count is recorded as a failure before
    // the first entry is taken.
    EXPECT_EQ(lsLength(network->latch), 1);
    return (latch_t *)network->latch->first->data;
}

TEST(ReadBlif, Latches) {
    // A line without a type gives UNKNOWN, and one without a value gives 3, undefined, with a
    // warning. NIL stands for no clock: the type ACTIVE_LOW is kept while the control stays null.
    struct {
        const char *line;
        latch_type_t type;
        int value;
        const char *control;
        bool warned;
    } cases[] = {
        {".latch d q", UNKNOWN, 3, nullptr, true},
        {".latch d q 1", UNKNOWN, 1, nullptr, false},
        {".latch d q re clk", RISING_EDGE, 3, "clk", true},
        {".latch d q fe clk 0", FALLING_EDGE, 0, "clk", false},
        {".latch d q ah clk 2", ACTIVE_HIGH, 2, "clk", false},
        {".latch d q al NIL 1", ACTIVE_LOW, 1, nullptr, false},
        {".latch d q as clk 3", ASYNCH, 3, "clk", false},
    };
    for (auto &c : cases) {
        std::string text = std::string(".model m\n.inputs a clk\n.outputs o\n.names a q d\n11 1\n"
                                       ".names q o\n0 1\n") +
                           c.line + "\n.end\n";
        bs::read_result r = read_blif(text);
        ASSERT_EQ(r.status, 1) << r.errors;
        latch_t *latch = only_latch(r.network);
        EXPECT_EQ(latch->type, c.type) << c.line;
        EXPECT_EQ(latch->initial_value, c.value);
        EXPECT_EQ(latch->current_value, c.value);
        EXPECT_STREQ(latch->output->name, "q");
        // The latch's input is a primary output of the network, so the node d is reached as its
        // fanin. The control is laid out the same way, which is why clk is looked up behind
        // fanin[0] too.
        EXPECT_EQ(latch->input->fanin[0], network_find_node(r.network, "d"));
        if (c.control == nullptr) {
            EXPECT_EQ(latch->control, nullptr);
        } else {
            ASSERT_NE(latch->control, nullptr);
            EXPECT_EQ(latch->control->fanin[0], network_find_node(r.network, c.control));
            EXPECT_TRUE(network_is_control(r.network, latch->control));
        }
        std::string warning = at(9, "warning: no latch value specified (undefined assumed)");
        // find gives 0 when the warning opens the error text and npos when it is absent. Other
        // text may follow the warning without failing the case.
        EXPECT_EQ(r.errors.find(warning), c.warned ? 0 : std::string::npos) << r.errors;
        // The latch ends have fresh generated names.
        EXPECT_TRUE(name_is_generated(latch->input->name, nullptr)) << latch->input->name;
        EXPECT_CONSISTENT(r.network);
    }
}

TEST(ReadBlif, LatchesShareOneControlOutput) {
    bs::read_result r = read_blif(".model m\n.inputs a clk\n.outputs o\n.latch a q re clk 0\n"
                                  ".latch q p re clk 0\n.names p o\n1 1\n.end\n");
    ASSERT_EQ(r.status, 1) << r.errors;
    latch_t *first = (latch_t *)r.network->latch->first->data;
    latch_t *second = (latch_t *)r.network->latch->last->data;
    EXPECT_EQ(first->control, second->control);
    // The four are o, the two latch inputs and the one control output. A control for each latch
    // would make five.
    EXPECT_EQ(network_num_po(r.network), 4);
}

TEST(ReadBlif, ConstantControlsAreDisconnected) {
    // k has no inputs and the single row 1, so it is constant 1 and cannot clock anything. The
    // read still succeeds; the latch loses its control, and the warning has no file or line in
    // front.
    bs::read_result r = read_blif(".model m\n.inputs a\n.outputs o\n.names k\n1\n"
                                  ".latch a q re k 0\n.names q o\n1 1\n.end\n");
    ASSERT_EQ(r.status, 1) << r.errors;
    EXPECT_EQ(only_latch(r.network)->control, nullptr);
    EXPECT_EQ(r.errors, "Warning: network `m', latch control `k' is constant (disconnecting)\n");
    EXPECT_CONSISTENT(r.network);
}

TEST(ReadBlif, ClocksAndEvents) {
    // Edge 0 is the rising one and 1 the falling one. The first event puts r'c1 and f'c2 at 25,
    // the second puts f'c1 at 75, within a cycle of 100.
    bs::read_result r = read_blif(".model m\n.inputs a\n.outputs o\n.clock c1 c2\n.cycle 100\n"
                                  ".clock_event 25 r'c1 (f'c2 2.5 3.5)\n.clock_event 75 f'c1\n"
                                  ".latch a o re c1 0\n.end\n");
    ASSERT_EQ(r.status, 1) << r.errors;
    network_t *n = r.network;
    EXPECT_EQ(clock_get_cycletime(n), 100.0);
    zeb_clock_t *c1 = clock_get_by_name(n, "c1"), *c2 = clock_get_by_name(n, "c2");
    ASSERT_NE(c1, nullptr);
    ASSERT_NE(c2, nullptr);
    EXPECT_EQ(clock_get_parameter(c1, 0, CLOCK_EDGE_POSITION), 25.0);
    // r'c1 is given without bounds, so its minimum reads 0, while f'c2 in parentheses brings its
    // own 2.5 and 3.5.
    EXPECT_EQ(clock_get_parameter(c1, 0, CLOCK_EDGE_MIN), 0.0);
    EXPECT_EQ(clock_get_parameter(c2, 1, CLOCK_EDGE_POSITION), 25.0);
    EXPECT_EQ(clock_get_parameter(c2, 1, CLOCK_EDGE_MIN), 2.5);
    EXPECT_EQ(clock_get_parameter(c2, 1, CLOCK_EDGE_MAX), 3.5);
    EXPECT_EQ(clock_get_parameter(c1, 1, CLOCK_EDGE_POSITION), 75.0);
    // The edges of one event move together.
    EXPECT_EQ(clock_num_dependent(c1, 0), 1);
    EXPECT_EQ(clock_num_dependent(c1, 1), 0);
    // c2 is in no .inputs statement: .clock makes the primary input itself, which is also why a
    // name already in use is refused.
    EXPECT_EQ(network_find_node(n, "c2")->type, PRIMARY_INPUT);
    // A second clock of an existing name is refused.
    EXPECT_EQ(read_blif(".model m\n.clock c\n.clocks d c\n.end\n").errors,
              at(4, "clock c is multiply defined"));
}

TEST(ReadBlif, GatesAndLibraryLatches) {
    // Declared before r so that it outlives the network, whose nodes and latch point to gates of
    // this library.
    gl::installed library;
    // The and2 statement gives pin b before pin a, while the fanins are expected in the order a,
    // b. The reader has to look up each formal name and not copy the order of the text.
    bs::read_result r = read_blif(".model m\n.inputs a b clk\n.outputs f q\n"
                                  ".gate and2 b=b a=a O=x\n.gate inv a=x O=f\n"
                                  ".mlatch dff D=x Q=q clk 1\n.end\n");
    ASSERT_EQ(r.status, 1) << r.errors;
    network_t *n = r.network;
    node_t *x = network_find_node(n, "x");
    EXPECT_STREQ(lib_gate_name(lib_gate_of(x)), "and2");
    // Pins are matched by name, not by position.
    EXPECT_EQ(x->fanin[0], network_find_node(n, "a"));
    EXPECT_EQ(x->fanin[1], network_find_node(n, "b"));
    EXPECT_STREQ(lib_gate_name(lib_gate_of(driver(n, "f"))), "inv");
    latch_t *latch = only_latch(n);
    EXPECT_STREQ(lib_gate_name(latch->gate), "dff");
    // The .mlatch statement has no type word, so the rising edge comes from the library's dff.
    EXPECT_EQ(latch->type, RISING_EDGE);
    EXPECT_EQ(latch->initial_value, 1);
    EXPECT_EQ(latch->control->fanin[0], network_find_node(n, "clk"));
    // The dff shows up twice: as the latch's gate and as the gate of a node in front of it. The
    // path is x, then the dff node, then the primary output that is the latch's input.
    node_t *next = latch->input->fanin[0];
    EXPECT_STREQ(lib_gate_name(lib_gate_of(next)), "dff");
    EXPECT_EQ(next->fanin[0], x);
    EXPECT_TRUE(lib_network_is_mapped(n));
    EXPECT_CONSISTENT(n);
}

TEST(ReadBlif, LibraryLatchWithoutValueWarns) {
    gl::installed library;
    bs::read_result r =
        read_blif(".model m\n.inputs a\n.outputs q\n.mlatch dff D=a Q=q NIL\n.end\n");
    ASSERT_EQ(r.status, 1) << r.errors;
    EXPECT_EQ(r.errors, at(5, "warning: no latch value specified (undefined assumed)"));
    EXPECT_EQ(only_latch(r.network)->initial_value, 3);
    EXPECT_EQ(only_latch(r.network)->control, nullptr);
}

TEST(ReadBlif, WideNodesAreAReadError) {
    std::string text = ".model m\n.names";
    for (int i = 0; i < 16369; i++)
        text += " x" + std::to_string(i);
    text += " f\n.end\n";
    EXPECT_EQ(read_blif(text).errors,
              at(3, "node 'f' has 16369 fanins, more than a node function holds (16368)"));
}

TEST(ReadBlif, DontCareNetwork) {
    // .exdc starts a second network that runs to .end and is hung on dc_network of the first. It
    // has inputs and outputs of its own, two and one here, which belong to those of the care
    // network by name.
    bs::read_result r = read_blif(".model m\n.inputs a b\n.outputs f\n.names a b f\n11 1\n"
                                  ".exdc\n.inputs a b\n.outputs f\n.names a b f\n00 1\n.end\n");
    ASSERT_EQ(r.status, 1) << r.errors;
    network_t *dc = r.network->dc_network;
    ASSERT_NE(dc, nullptr);
    EXPECT_EQ(network_num_pi(dc), 2);
    EXPECT_EQ(network_num_po(dc), 1);
    EXPECT_CONSISTENT(dc);
    // An output of the don't-care network must be one of the care network.
    EXPECT_EQ(read_blif(".model m\n.inputs a\n.outputs f\n.names a f\n1 1\n"
                        ".exdc\n.inputs a\n.outputs g\n.names a g\n1 1\n.end\n")
                  .errors,
              "fatal: output g appears only in the external don't care network.\n\n");
    // The same rule for inputs: z is unknown to the care network, so the read fails. Both messages
    // come without file and line.
    EXPECT_EQ(read_blif(".model m\n.inputs a\n.outputs f\n.names a f\n1 1\n"
                        ".exdc\n.inputs z\n.outputs f\n.names z f\n1 1\n.end\n")
                  .errors,
              "fatal: input z appears only in the external don't care  network.\n\n");
}

TEST(ReadBlif, DontCareNetworksNestOnlySoDeep) {
    std::string text = ".model m\n.inputs a\n.outputs f\n.names a f\n1 1\n";
    // No .end stands between the blocks, so each .exdc opens a don't-care network inside the one
    // before it, twelve levels in all.
    for (int i = 0; i < 12; i++)
        text += ".exdc\n.inputs a\n.outputs f\n.names a f\n1 1\n";
    bs::read_result r = read_blif(text);
    EXPECT_EQ(r.status, 0);
    // Only part of the text is looked for, as other messages may stand around it. The test shows
    // that twelve levels are too many, not where the limit lies.
    EXPECT_NE(r.errors.find("external don't care networks nested too deeply"), std::string::npos)
        << r.errors;
}

TEST(ReadBlif, ModelsOneAtATime) {
    // Model b has no .end; the .model c statement closes it. That statement must then be kept for
    // the next call, or c would be lost.
    std::string text = ".model a\n.inputs x\n.outputs y\n.names x y\n0 1\n.end\n"
                       ".model b\n.inputs x\n.outputs y\n.names x y\n1 1\n"
                       ".model c\n.inputs x\n.outputs y\n.names x y\n1 1\n.end\n";
    FILE *stream = fmemopen(text.data(), text.size(), "r");
    read_register_filename("lib.blif");
    error_init();
    std::vector<std::string> names;
    network_t *network;
    // The stream is left open between calls and each call goes on from the model before. The loop
    // ends at the first status other than 1.
    while (read_blif_model(stream, &network) == 1) {
        // The name is stored before the check below, so a size of 1 there means model a, the one
        // with the inverter; b and c hold buffers.
        names.push_back(network_name(network));
        // No output buffers are removed from a model read alone.
        EXPECT_EQ(node_function(network_get_po(network, 0)->fanin[0]),
                  names.size() == 1 ? NODE_INV : NODE_BUF);
        network_free(network);
    }
    std::fclose(stream);
    EXPECT_EQ(names, (std::vector<std::string>{"a", "b", "c"}));
    // The global flag is back at 0 after the last call. If it stayed set, a later ordinary read
    // would be taken for a read of one model.
    EXPECT_EQ(read_one_model, 0);
}

TEST(ReadBlif, FlatTextsReadAsTheyEvaluate) {
    // The seed is fixed, so each run draws the same 150 texts, and the text is printed with a
    // failure.
    std::mt19937 rng(20260101);
    for (int round = 0; round < 150; round++) {
        // Gives 1 to 8 inputs and 0 to 4 latches, with 1 to 20 nodes below, so texts without
        // latches and with a single node occur as well.
        int inputs = 1 + (int)(rng() % 8), latches = (int)(rng() % 5);
        int nodes = 1 + (int)(rng() % 20);
        std::string text = bs::random_flat_blif(rng, inputs, nodes, latches);
        bs::read_result r = read_blif(text);
        ASSERT_EQ(r.status, 1) << r.errors << "\n" << text;
        // evaluate_flat works from the text and evaluate_network from the network built, so a slip
        // of the reader shows up as a difference between the two.
        EXPECT_EQ(bs::evaluate_network(r.network), bs::evaluate_flat(text)) << text;
        ASSERT_TRUE(nb::consistent(r.network)) << text;
        // Clears what the read and the checks before it may have left, so that the error text
        // starts empty for the search for cycles.
        error_init();
        EXPECT_TRUE(network_is_acyclic(r.network));
    }
}

} // namespace

namespace {

TEST(ReadBlif, DontCareNetworkInsideAOneModelRead) {
    // Neither the care part of a nor its .exdc part has an .end. The don't-care part is read by a
    // nested read, which has to stop at .model b as well.
    std::string text = ".model a\n.inputs x\n.outputs y\n.names x y\n0 1\n.exdc\n.inputs x\n"
                       ".outputs y\n.names x y\n1 1\n.model b\n.inputs x\n.outputs y\n"
                       ".names x y\n1 1\n.end\n";
    FILE *stream = fmemopen(text.data(), text.size(), "r");
    read_register_filename("lib.blif");
    error_init();
    network_t *network;
    ASSERT_EQ(read_blif_model(stream, &network), 1) << error_string();
    EXPECT_STREQ(network_name(network), "a");
    EXPECT_NE(network->dc_network, nullptr);
    network_free(network);
    // The don't-care read stopped at .model b, which the next read opens.
    ASSERT_EQ(read_blif_model(stream, &network), 1) << error_string();
    EXPECT_STREQ(network_name(network), "b");
    // The don't-care network went to a alone and must not carry over to the next model.
    EXPECT_EQ(network->dc_network, nullptr);
    network_free(network);
    // -1 tells the end of the stream, with no model left, from a failed read, which would give 0.
    EXPECT_EQ(read_blif_model(stream, &network), -1);
    std::fclose(stream);
}

TEST(ReadBlif, DontCareOfLatchInputs) {
    // The latch input's driver d is named in the don't-care network by d's
    // name; g drives a real output as well, so its don't care comes from
    // the output's.
    bs::read_result r = read_blif(
        ".model m\n.inputs a b\n.outputs g\n.names a b d\n11 1\n.names a b g\n10 1\n"
        ".latch d q 0\n.latch g p 0\n.names q p o\n11 1\n.exdc\n.inputs a b\n.outputs d g\n"
        ".names a b d\n00 1\n.names a g\n1 1\n.end\n");
    ASSERT_EQ(r.status, 1) << r.errors;
    network_t *dc = r.network->dc_network;
    ASSERT_NE(dc, nullptr);
    // Both latch inputs have a don't-care output of their own name now.
    for (ls_item *item = r.network->latch->first; item != nullptr; item = item->next) {
        // input->name is the generated name of the latch's end, which is not in the text. An
        // output found under it was therefore set up by the reader, from d for one latch and from
        // g for the other.
        node_t *input = ((latch_t *)item->data)->input;
        node_t *dc_output = network_find_node(dc, input->name);
        ASSERT_NE(dc_output, nullptr) << input->name;
        EXPECT_EQ(dc_output->type, PRIMARY_OUTPUT);
    }
    EXPECT_CONSISTENT(dc);
    // Here d feeds the latch and is no output of the model, and the .exdc part gives only g. There
    // is nothing to take the don't care of the latch input from, so the read fails.
    EXPECT_EQ(read_blif(".model m\n.inputs a\n.outputs g\n.names a q d\n01 1\n.names a g\n1 1\n"
                        ".latch d q 0\n.exdc\n.inputs a\n.outputs g\n.names a g\n1 1\n.end\n")
                  .errors,
              "fatal: d is not a primary output in the external don't care network\n");
}

} // namespace
