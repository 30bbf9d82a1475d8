// The genlib reader: tokens, the precedence grammar, the records it hands to
// the writers, every message with its file and line, the stack limit, and
// the file and string entry points.
#include "genlib_support.h"

#include "network/read_error.h"
#include "shell/shell.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <string>
#include <unistd.h>

namespace {

// (+ x y), (* x y), a leaf by name; "!" before a complemented node.
std::string sexpr(const genlib_tree_t *t) {
    // Phase 0 marks a complemented node, leaf or not. Constants are leaves too, and their names
    // are what the cases below show as 0 and 1.
    std::string s = t->phase == 0 ? "!" : "";
    if (t->nsons == 0)
        return s + t->name;
    s += t->type == GENLIB_OR ? "(+" : "(*";
    for (int i = 0; i < t->nsons; i++)
        s += " " + sexpr(t->sons[i]);
    return s + ")";
}

// Puts the result or the message into one string, so that good and bad inputs are tested by the
// same comparison. Messages accumulate, hence error_init before each parse. The name is only
// stored when the parse succeeds, and tree and name are freed only then.
std::string parse_string(const std::string &text, std::string *name = nullptr) {
    genlib_tree_t *tree = nullptr;
    char *out = nullptr;
    error_init();
    if (!genlib_parse_string(text.c_str(), &tree, &out))
        return std::string("error: ") + error_string();
    std::string s = sexpr(tree);
    if (name != nullptr)
        *name = out;
    genlib_tree_free(tree);
    std::free(out);
    return s;
}

TEST(GenlibRead, ExpressionsByPrecedence) {
    struct {
        const char *text;
        const char *tree;
    } cases[] = {
        {"O=a+b*c;", "(+ a (* b c))"},
        {"O=a b+c;", "(+ (* a b) c)"},
        {"O=!a*b;", "(* !a b)"},
        {"O=!a b;", "(* !a b)"},
        {"O=a*b';", "(* a !b)"},
        {"O=!a';", "a"},
        {"O=!!a;", "a"},
        {"O=a*b c;", "(* (* a b) c)"},
        {"O=a+b+c;", "(+ (+ a b) c)"},
        {"O=!(a+b)c;", "(* !(+ a b) c)"},
        {"O=a !b;", "(* a !b)"},
        {"O=(a)(b)';", "(* a !b)"},
        {"O=(a+b)';", "!(+ a b)"},
        {"O = CONST0 + CONST1 ;", "(+ 0 1)"},
        // Names: keywords only as whole tokens, digits and minus signs.
        {"O=GATE1*PINx;", "(* GATE1 PINx)"},
        {"O=-a*b-c;", "(* -a b-c)"},
        {"O=12x*3a;", "(* 12x 3a)"},
        // A number is a name with the blank that ends it; +1 is a number.
        {"O=12 x;", "(* 12  x)"},
        {"O=a+1 b;", "(* (* a +1 ) b)"},
        {"O=\"a b\"*\"*\";", "(* a b *)"},
        {"O=a # comment\n + b;", "(+ a b)"},
    };
    // Grouping is to the left for each operator, and two complements cancel, whether written !! or
    // as ! with a quote. In "a+1 b" the scanner takes "+1 " as a single name, so no sum is left:
    // a, +1 and b are joined as products.
    for (const auto &c : cases)
        EXPECT_EQ(parse_string(c.text), c.tree) << c.text;
    // The quotes are not part of an output name, but the blank between them is.
    std::string name;
    EXPECT_EQ(parse_string("\"my out\"=x;", &name), "x");
    EXPECT_EQ(name, "my out");
}

TEST(GenlibRead, StringParseErrorsHaveNoPrefix) {
    read_register_filename("registered.genlib");
    // A whole gate statement is refused here because a string must hold just one assignment. The
    // file grammar has it the other way round: there a bare "O=a*b;" is the syntax error.
    EXPECT_EQ(parse_string("GATE inv 1 O=!a;\n"), "error: syntax error\n");
    EXPECT_EQ(parse_string(""), "error: syntax error\n");
    EXPECT_EQ(parse_string("O=a*;"), "error: parse error\n");
    EXPECT_EQ(parse_string("O=a; P=b;"), "error: parse error\n");
    EXPECT_EQ(parse_string("O=a"), "error: parse error\n");
    EXPECT_EQ(parse_string("O=(a;"), "error: parse error\n");
    EXPECT_EQ(parse_string("O=a);"), "error: parse error\n");
    EXPECT_EQ(parse_string("O=a&b;"), "error: bad character\n");
    // The registration is left as it was.
    EXPECT_STREQ(read_filename, "registered.genlib");
    // The registered name is global state, so it is cleared for the tests that follow.
    read_register_filename(nullptr);
}

TEST(GenlibRead, StatementTexts) {
    struct {
        const char *text;
        int status;
        const char *errors; // exact
        const char *out;    // a part of the output
    } cases[] = {
        {"GATE inv 1 O=!a;\nPIN * INV 1 999 1 .2 1 .2\n", 1, "",
         ".delay a INV 1.000 999.000 1.000 0.200 1.000 0.200\n.end\n"},
        // Without the final newline the last number ends in no blank.
        {"GATE inv 1 O=!a;\nPIN * INV 1 999 1 .2 1 .2", 0, "\"t.genlib\", line 2: bad character\n",
         ""},
        {"", 1, "", ""},
        {"# nothing but a comment\n\n", 1, "", ""},
        {"GATE GATE1 1 O=PINx;\n", 1, "", ".model GATE1\n.inputs PINx\n"},
        {"GATE \"a * b\" 1.5e1 O=\"in 1\";\n", 1, "", ".model a * b\n.inputs in 1\n"},
        // Pin statements come out last first.
        {"GATE g 1 O=a*b;\nPIN a INV 1 1 1 1 1 1\nPIN b NONINV 2 2 2 2 2 2\n", 1, "",
         ".delay b NONINV 2.000 2.000 2.000 2.000 2.000 2.000\n"
         ".delay a INV 1.000 1.000 1.000 1.000 1.000 1.000\n"},
        {"GATE g 1 O=a;\nPIN a INVERT 1 1 1 1 1 1\n", 0, "\"t.genlib\", line 2: bad pin phase\n",
         ""},
        {"LATCH l 1 Q=D;\nSEQ Q ANY re\n", 0,
         "\"t.genlib\", line 3: latch type can only be re/fe/ah/al/as\n", ""},
        {"LATCH l 1 Q=D;\nSEQ Q ANY FALLING_EDGE CONTROL C 1 1 1 1 1 1\n", 1, "",
         ".latch Q ANY fe C 0\n"},
        {"LATCH l 1 Q=D;\nSEQ Q ANY ACTIVE_LOW CONTROL C 1 1 1 1 1 1\n", 1, "",
         ".latch Q ANY al C 0\n"},
        {"O=a*b;\n", 0, "\"t.genlib\", line 2: syntax error\n", ""},
        {"GATE g 1 O=a\n", 0, "\"t.genlib\", line 2: parse error\n", ""},
        {"GATE g x O=a;\n", 0, "\"t.genlib\", line 1: parse error\n", ""},
        {"GATE g 1 O=a&b;\n", 0, "\"t.genlib\", line 1: bad character\n", ""},
        {"GATE g& 1 O=a;\n", 0, "\"t.genlib\", line 1: bad character\n", ""},
        {"GATE g 1\n\n# c\nO=a+;\n", 0, "\"t.genlib\", line 4: parse error\n", ""},
        {"GATE g 1 O=a;\r\n", 0, "\"t.genlib\", line 1: bad character\n", ""},
        {"GATE g 1 O=a;\nPIN a INV 1 1 1 1 1\n", 0, "\"t.genlib\", line 3: parse error\n", ""},
        {"LATCH l 1 Q=D;\nPIN D INV 1 1 1 1 1 1\n", 0, "\"t.genlib\", line 3: parse error\n", ""},
        {"GATE a 1 O=x;\nGATE b 1 O=\"unclosed;\n", 0, "\"t.genlib\", line 3: bad character\n",
         ".model a\n"},
    };
    for (const auto &c : cases) {
        gs::parse_result r = gs::parse(c.text);
        EXPECT_EQ(r.status, c.status) << c.text;
        EXPECT_EQ(r.errors, c.errors) << c.text;
        EXPECT_NE(r.out.find(c.out), std::string::npos) << c.text << "\n" << r.out;
    }
}

// The parentheses add no nodes to the tree, so the depth loads the parser's stack and nothing
// else.
std::string nested(int depth) {
    return "GATE g 1 O=" + std::string(depth, '(') + "a" + std::string(depth, ')') + ";\n";
}

TEST(GenlibRead, ParserStackLimit) {
    // The stack holds the statement's six symbols and the starting state
    // below the parentheses; the innermost needs two entries more.
    EXPECT_EQ(gs::parse(nested(9990)).status, 1);
    gs::parse_result r = gs::parse(nested(9991));
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.errors, "\"t.genlib\", line 1: parser stack overflow\n");
    // Each '!' has to wait on the stack until its operand has been read, so a long run of them
    // fills it just as parentheses do.
    r = gs::parse("GATE g 1 O=" + std::string(200000, '!') + "a;\n");
    EXPECT_EQ(r.errors, "\"t.genlib\", line 1: parser stack overflow\n");
    // 9995 is odd, so after cancelling in pairs one complement remains. One more '!' would cancel
    // completely but no longer fits on the stack.
    EXPECT_EQ(parse_string("O=" + std::string(9995, '!') + "a;"), "!a");
    EXPECT_EQ(parse_string("O=" + std::string(9996, '!') + "a;"), "error: parser stack overflow\n");
}

// The count includes the entries "." and ".." and the descriptor that opendir itself uses. They
// are there on every call, so only the difference between two counts has a meaning. It relies on
// Linux's /proc.
int open_descriptors() {
    int n = 0;
    DIR *dir = opendir("/proc/self/fd");
    while (readdir(dir) != nullptr)
        n++;
    closedir(dir);
    return n;
}

TEST(GenlibRead, ParseFileClosesItsFile) {
    // Writable arrays are needed because mkstemp puts the real name in place of the X's; the tests
    // below then use the same arrays as file names. The bad text lacks only its semicolon.
    char good[] = "/tmp/genlib_goodXXXXXX", bad[] = "/tmp/genlib_badXXXXXX";
    for (char *name : {good, bad}) {
        int fd = mkstemp(name);
        const char *text = name == good ? "GATE inv 1 O=!a;\n" : "GATE inv 1 O=!a\n";
        ASSERT_EQ(write(fd, text, std::strlen(text)), (ssize_t)std::strlen(text));
        close(fd);
    }
    // Taken before the output capture starts, and compared after it has ended, because the capture
    // keeps descriptors open of its own. Both the successful and the failing parse lie in between,
    // so a file left open on either path shows up.
    int before = open_descriptors();
    testing::internal::CaptureStdout();
    EXPECT_EQ(genlib_parse_file(good, 1), 1);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find(".model inv\n"), std::string::npos);
    EXPECT_EQ(genlib_parse_file(bad, 1), 0);
    EXPECT_EQ(std::string(error_string()), "\"" + std::string(bad) + "\", line 2: parse error\n");
    EXPECT_EQ(open_descriptors(), before);
    std::remove(good);
    std::remove(bad);

    testing::internal::CaptureStderr();
    // The file has just been removed, so opening it fails. This message goes straight to stderr,
    // in the form of the file name followed by the system's error text, while parse errors are
    // collected in error_string.
    EXPECT_EQ(genlib_parse_file(good, 1), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              std::string(good) + ": No such file or directory\n");
    read_register_filename(nullptr);
}

TEST(GenlibReadDeathTest, TokenTooLargeEndsTheProgram) {
    // 8191 characters is the longest token accepted. Quotes count towards it: 8189 characters
    // between two quotes just fit, and 8190 make 8192, which is one too many.
    std::string name(8191, 'n');
    EXPECT_EQ(parse_string("O=" + name + ";"), name);
    EXPECT_EQ(parse_string("O=\"" + name.substr(2) + "\";"), name.substr(2));
    // The scanner ends the whole process here instead of returning an error. EXPECT_EXIT runs the
    // statement in a child process, so the test itself goes on and can check both exit code 2 and
    // the message.
    EXPECT_EXIT(parse_string("O=" + name + "n;"), testing::ExitedWithCode(2),
                "^token too large, exceeds YYLMAX\n$");
    EXPECT_EXIT(parse_string("O=\"" + name.substr(1) + "\";"), testing::ExitedWithCode(2),
                "token too large");
}

} // namespace
