/*
 * Checks a converter from structural VHDL to BLIF from the inside out: first its scanner, then its
 * genlib reader, then whole runs of its main function. The first two are called directly and
 * compared with expected tokens or a dump of the library, with standard error captured. Whole runs
 * go through run_in, which forks, since an error ends the process; their inputs are written to a
 * fresh scratch directory and the exit status and output files are read back. The converter's
 * settings are global, so tests that start the scanner reset them first. Most cases are rows of
 * tables, in which messages are matched to the last character.
 */
#include "netconv/tarvinex/tarvinex.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

// The directory comes from the environment variable DATA when that is set. Whole runs need an
// absolute path there, because run_in changes the current directory before the program opens the
// library.
std::string data_dir() {
    const char *d = std::getenv("DATA");
    return d ? d : "tests/netconv/tarvinex/data";
}

// A file that cannot be opened reads as an empty string, so a missing output shows up as a failed
// comparison and not as an error here.
std::string slurp(const std::string &path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

// An existing file is replaced. Writing a std::string in binary mode keeps NUL bytes, which two of
// the error cases depend on.
void spit(const std::string &path, const std::string &text) {
    std::ofstream f(path, std::ios::binary);
    f << text;
}

// mkdtemp writes the unique name over the six X's, so it needs a writable, NUL-terminated copy of
// the template. If it fails, the expectation is recorded and the current directory is used
// instead.
std::string scratch_dir() {
    std::string templ = ::testing::TempDir() + "tarvinexXXXXXX";
    std::vector<char> buf(templ.begin(), templ.end());
    buf.push_back('\0');
    const char *d = mkdtemp(buf.data());
    EXPECT_NE(d, nullptr);
    return d ? d : ".";
}

// ---------------------------------------------------------------- scanner

struct Scan {
    std::string input;
    // True folds names to upper case, false to lower case; the scanner never leaves them as
    // written in these cases.
    bool upper;
    std::string tokens; // joined by '|'
    std::string warnings;
};

// The table's cases run under the suite name Tokens/Scanner, which leaves the plain name Scanner
// free for the separate tests further down.
class Scanner : public ::testing::TestWithParam<Scan> {};

TEST_P(Scanner, SplitsFoldsAndWarns) {
    const Scan &s = GetParam();
    tarvinex_settings = tarvinex_settings_t{};
    tarvinex_settings.fold_upper = s.upper;
    // fmemopen wants a writable buffer and the parameter is const, so the scanner reads a copy,
    // which has to outlive the stream.
    std::string input = s.input;
    FILE *f = fmemopen(input.data(), input.size(), "r");
    ASSERT_NE(f, nullptr);
    tarvinex_scanner_start(f);
    testing::internal::CaptureStderr();
    std::string got;
    // The limit is far above the longest row and keeps a scanner that never reports the end from
    // hanging the test.
    for (int n = 0; n < 100; n++) {
        std::string t = tarvinex_next_token();
        if (t.empty())
            break;
        got += (got.empty() ? "" : "|") + t;
    }
    EXPECT_TRUE(tarvinex_at_end());
    EXPECT_EQ(tarvinex_next_token(), "") << "the end state is sticky";
    // Standard error is collected after the extra read at the end, so a warning repeated there
    // would fail the case too.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), s.warnings);
    EXPECT_EQ(got, s.tokens);
    std::fclose(f);
}

// The longest token the scanner returns whole. With three more letters the word is cut after 255,
// a warning is given, and the rest, xyz, comes back as the next token, so no text is lost.
const std::string long_word = std::string(255, 'w');

// A dash has three readings. Two in a row start a comment, and so does a single one directly after
// a word, which is why "abc-rest of line" gives only abc before the next line. After a blank or at
// the start of the text, a single dash is a token. Quoted text stays one token but its letters are
// folded as well, and a quote still open at the end returns what was read, with a warning. Lines
// count from 0.
INSTANTIATE_TEST_SUITE_P(
    Tokens, Scanner,
    ::testing::Values(Scan{"a:b", false, "a|:|b", ""}, Scan{"x <= y", false, "x|<|=|y", ""},
                      Scan{"p=>(q)&r,s;", false, "p|=|>|(|q|)|&|r|,|s|;", ""},
                      Scan{"[a]|#*+", false, "[|a|]|||#|*|+", ""},
                      Scan{"-- whole line\nabc\n", false, "abc", ""},
                      Scan{"abc-- rest of line\ndef\n", false, "abc|def", ""},
                      Scan{"abc-rest of line\ndef\n", false, "abc|def", ""},
                      Scan{"a - b\n", false, "a|-|b", ""}, Scan{"-(x", false, "-|(|x", ""},
                      Scan{"-x ", false, "-|x", ""}, Scan{"Abc MiXed\n", false, "abc|mixed", ""},
                      Scan{"Abc MiXed\n", true, "ABC|MIXED", ""},
                      Scan{"\"Hi There\";", false, "\"hi there\"|;", ""},
                      // The last word of a file without a line end is still read.
                      Scan{"end last", false, "end|last", ""}, Scan{"a -", false, "a|-", ""},
                      Scan{long_word + "xyz ", false, long_word + "|xyz",
                           "*Parse Warning* Line 0: token too long !\n"},
                      Scan{"\n\"abc", false, "\"abc", "*Parse Warning* Line 1: unespected Eof\n"},
                      Scan{"", false, "", ""}));

// tarvinex_parse_warning hands the current token back, so a is read a second time; the read after
// that moves on to b, which shows that just one token is held.
TEST(Scanner, PushBackReturnsTheSameTokenOnce) {
    tarvinex_settings = tarvinex_settings_t{};
    char text[] = "a b\nc";
    // The size leaves out the terminating NUL of the array, which would otherwise be part of the
    // input.
    FILE *f = fmemopen(text, sizeof text - 1, "r");
    tarvinex_scanner_start(f);
    EXPECT_EQ(tarvinex_next_token(), "a");
    tarvinex_parse_warning("ignored");
    EXPECT_EQ(tarvinex_next_token(), "a");
    EXPECT_EQ(tarvinex_line(), 0u);
    EXPECT_EQ(tarvinex_next_token(), "b");
    EXPECT_EQ(tarvinex_line(), 1u) << "the line end after b has been read";
    EXPECT_EQ(tarvinex_next_token(), "c");
    std::fclose(f);
}

TEST(Scanner, ErrorRecoverySkipsPastTheKeyword) {
    tarvinex_settings = tarvinex_settings_t{};
    char text[] = "junk\nmore ENTITY top";
    FILE *f = fmemopen(text, sizeof text - 1, "r");
    tarvinex_scanner_start(f);
    EXPECT_EQ(tarvinex_next_token(), "junk");
    testing::internal::CaptureStderr();
    tarvinex_parse_error("No Entity ???", "ENTITY");
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "*Error* Line 1 : No Entity ???\n"
              "*Error* Line 1 : skipping text until the keyword ENTITY is reached\n");
    EXPECT_EQ(tarvinex_next_token(), "top");
    std::fclose(f);
}

// An empty string counts as 0, while a letter after the digits ends the process with status 1. The
// expected message is a regular expression, hence the escaped asterisks.
TEST(Scanner, NumbersAreDecimalDigitsOnly) {
    EXPECT_EQ(tarvinex_read_number("0"), 0);
    EXPECT_EQ(tarvinex_read_number("1234"), 1234);
    EXPECT_EQ(tarvinex_read_number(""), 0);
    EXPECT_EXIT(tarvinex_read_number("12a"), ::testing::ExitedWithCode(1),
                "\\*\\*\\* Error : \\*Error Line 0 : Expected decimal integer number");
}

// Two empty names are unequal, so a name that was never filled in cannot match another one. A name
// that is a prefix of the other does not match either.
TEST(Names, CompareIgnoringCaseButNeverEmpty) {
    EXPECT_TRUE(tarvinex_strieq("Entity", "ENTITY"));
    EXPECT_TRUE(tarvinex_strieq("a_1", "A_1"));
    EXPECT_FALSE(tarvinex_strieq("", ""));
    EXPECT_FALSE(tarvinex_strieq("ab", "abc"));
    EXPECT_FALSE(tarvinex_strieq("ab", "ac"));
}

// ---------------------------------------------------------------- library

struct Lib {
    // Becomes part of the test's name, so it must be unique in the table and made of letters,
    // digits and underscores.
    std::string name;
    std::string text;
    std::string dump; // tarvinex_dump_library, then reader warnings first
};

class Library : public ::testing::TestWithParam<Lib> {};

// The capture spans reading and dumping, which puts the reader's warnings ahead of the cells in
// the expected text.
TEST_P(Library, ReadsEveryCell) {
    const Lib &l = GetParam();
    std::string path = scratch_dir() + "/lib.genlib";
    spit(path, l.text);
    tarvinex_library lib;
    testing::internal::CaptureStderr();
    tarvinex_read_library(path.c_str(), lib);
    tarvinex_dump_library(lib);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), l.dump);
}

// Longer than the 255 characters a cell name keeps. The other 45 are then read as the next word,
// in the place of the area. That moves the following words along by one: 1 is taken as the output
// and O joins a among the inputs, which gives the three pins expected in the last row.
const std::string long_name(300, 'n');

// Input pins are listed in order of first appearance and the output comes last. A pin used twice
// counts once, ignoring case, so O=a*A has two pins. A constant is listed as if it were an input.
// The clock of a latch is kept apart from its pins and is not counted; a latch without a CONTROL
// line has an empty clock, and the search for one must stop at the next cell instead of swallowing
// it.
INSTANTIATE_TEST_SUITE_P(
    Cells, Library,
    ::testing::Values(
        Lib{"nand", "GATE nand2 2 O=!(a*b);\n",
            "Cell name: nand2, num pins : 3\n\tpin 0 : a\n\tpin 1 : b\n\tpin 2 : O\n"},
        Lib{"latch_with_control",
            "LATCH dl 4 Q=D;\nPIN D NONINV 1 999 1 0 1 0\nSEQ Q ANY ACTIVE_HIGH\n"
            "CONTROL CLK 1 999 1 0 1 0\n",
            "Latch name: dl, num pins : 2\n\tpin 0 : D\n\tpin 1 : Q\n\tclock : CLK\n"},
        Lib{"statement_over_two_lines", "GATE and2 2 O=a*\n  b;\n",
            "Cell name: and2, num pins : 3\n\tpin 0 : a\n\tpin 1 : b\n\tpin 2 : O\n"},
        Lib{"two_gates_on_one_line", "GATE i1 1 O=!a; GATE i2 1 Z=!b;\n",
            "Cell name: i1, num pins : 2\n\tpin 0 : a\n\tpin 1 : O\n"
            "Cell name: i2, num pins : 2\n\tpin 0 : b\n\tpin 1 : Z\n"},
        Lib{"latch_without_control_keeps_next_cells",
            "LATCH bad 4 Q=D;\nGATE inv 1 O=!a;\nLATCH dl 4 Q=D;\nCONTROL G 1\n",
            "Latch name: bad, num pins : 2\n\tpin 0 : D\n\tpin 1 : Q\n\tclock : \n"
            "Cell name: inv, num pins : 2\n\tpin 0 : a\n\tpin 1 : O\n"
            "Latch name: dl, num pins : 2\n\tpin 0 : D\n\tpin 1 : Q\n\tclock : G\n"},
        Lib{"quoted_name_and_constant", "GATE \"zero\" 0 O=CONST0;\n",
            "Cell name: \"zero\", num pins : 2\n\tpin 0 : CONST0\n\tpin 1 : O\n"},
        Lib{"repeated_pin_and_comment", "# GATE fake 1 O=a;\nGATE buf 1 O=a*A; # same pin\n",
            "Cell name: buf, num pins : 2\n\tpin 0 : a\n\tpin 1 : O\n"},
        Lib{"last_statement_without_line_end", "GATE x 1 O=!a;",
            "Cell name: x, num pins : 2\n\tpin 0 : a\n\tpin 1 : O\n"},
        Lib{"long_name_is_cut", "GATE " + long_name + " 1 O=!a;\n",
            "Sorry, exeeded max name len of 256Cell name: " + long_name.substr(0, 255) +
                ", num pins : 3\n\tpin 0 : O\n\tpin 1 : a\n\tpin 2 : 1\n"}),
    [](const auto &info) { return info.param.name; });

// G is a gate, L a latch and S a name the library does not hold. Lookup ignores case, but the cell
// found keeps its spelling from the library: INV finds Inv. The final gate has no line end after
// it and must still be stored.
TEST(Library, LookupAndKinds) {
    std::string path = scratch_dir() + "/lib.genlib";
    spit(path, "GATE Inv 1 O=!a;\nLATCH dl 1 Q=D;\nCONTROL C\nGATE last 1 O=a;");
    tarvinex_library lib;
    tarvinex_read_library(path.c_str(), lib);
    EXPECT_EQ(lib_cell_kind(lib, "inv"), 'G');
    EXPECT_EQ(lib_cell_kind(lib, "DL"), 'L');
    EXPECT_EQ(lib_cell_kind(lib, "last"), 'G');
    EXPECT_EQ(lib_cell_kind(lib, "other"), 'S');
    ASSERT_NE(find_lib_cell("INV", lib), nullptr);
    EXPECT_EQ(find_lib_cell("INV", lib)->name, "Inv");
}

// ---------------------------------------------------------------- whole runs

struct Result {
    // The exit status, or -1 if the child was ended by a signal.
    int status;
    std::string out;
    std::string err;
};

// Expected at the very start of standard error in each run, even those that fail at once. run_in
// checks it and cuts it off, so the tables need not repeat it.
const char *const banner = "\tTarvinex v 1.5 : structural VHDL to BLIF converter\n"
                           "\tWritten for the netlist converters of the synthesis suite\n"
                           "\tLogic synthesis tools group\n";

// Printed after command line errors and for the help option. It is a std::string so that the table
// can join it to a message with +. The comparison is exact, so a change to the program's help has
// to be made here as well.
const std::string usage_text = "\tUsage: tarvinex [options] <library> [infile [outfile]]\n"
                               "\t\t if outfile is not given will be used stdout, if also\n"
                               "\t\t infile is not given will be used stdin instead.\n"
                               "\t<library>\t is the name of the library file to use\n"
                               "\tOptions :\n\t-s <name>\t <name> will be used for VSS net\n"
                               "\t-d <name>\t <name> will be used for VDD net\n"
                               "\t-c <name>\t .clock <name>  will be added to the blif file\n"
                               "\t-i <value>\t default value for latches, must be between 0 and 3\n"
                               "\t-l <in/out>\t sets the direction for linkage ports\n"
                               "\t\t\t the default value is \"in\"\n"
                               "\t-u\t\t converts all names to uppercase\n"
                               "\t-n\t\t no VSS or VDD to skip.\n"
                               "\t-h\t\t prints these lines"
                               "\n\tIf no VDD or VSS nets are given VDD and VSS will be used\n";

// Runs the program in a child process inside dir; standard error comes back
// without the banner.
Result run_in(const std::string &dir, std::vector<std::string> args) {
    std::string out = dir + "/stdout.txt", err = dir + "/stderr.txt";
    // Text still in stdio buffers would be copied by the fork and written by both processes, so it
    // is flushed first.
    std::fflush(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        // Reading from /dev/null keeps a run without an input file from waiting on the terminal.
        // Status 99 tells a failed setup apart from the program's own 0 or 1.
        if (chdir(dir.c_str()) != 0 || !std::freopen("/dev/null", "r", stdin) ||
            !std::freopen(out.c_str(), "w", stdout) || !std::freopen(err.c_str(), "w", stderr))
            _exit(99);
        args.insert(args.begin(), "tarvinex");
        // The pointers refer to the strings in args, so they are taken after the program name has
        // been inserted, which may move those strings. The null at the end is what a main function
        // expects after its arguments.
        std::vector<char *> argv;
        for (std::string &a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        int rc = tarvinex_main((int)args.size(), argv.data());
        // _exit does not write out stdio buffers, hence the flush. It is used because exit would
        // run the exit handlers and static destructors inherited from the test program.
        std::fflush(nullptr);
        _exit(rc);
    }
    int st = 0;
    // The output files are complete only once the child has ended, so the wait comes before they
    // are read.
    waitpid(pid, &st, 0);
    Result r{WIFEXITED(st) ? WEXITSTATUS(st) : -1, slurp(out), slurp(err)};
    // A child that crashed early or failed its setup has no banner; its text is then left as it is
    // and reported.
    if (r.err.compare(0, std::string(banner).size(), banner) == 0)
        r.err.erase(0, std::string(banner).size());
    else
        ADD_FAILURE() << "no banner in: " << r.err;
    return r;
}

struct Failure {
    std::string name;
    std::string vhdl;         // written to in.vhd
    // Split at blanks by words(), with no quoting, so a single argument cannot contain a blank.
    std::string args;         // words before the library and in.vhd
    std::string expected_err; // after the banner
    int status;
    // Empty means the shared test library and "-" means that no library argument is passed. Other
    // text is written to own.genlib and used as the library.
    std::string library = "";     // replaces the test library when given
    // Normally just the input file. An output name may follow it, and with "-" above it holds the
    // whole rest of the command line.
    std::string after = "in.vhd"; // words after the library
};

class Errors : public ::testing::TestWithParam<Failure> {};

std::vector<std::string> words(const std::string &s) {
    std::istringstream in(s);
    std::vector<std::string> w;
    for (std::string x; in >> x;)
        w.push_back(x);
    return w;
}

// Builds the command line in the order the program expects: options, library, then files. Both the
// message and the status are compared, since recovered errors print a message but still end with
// 0.
TEST_P(Errors, MessageAndStatus) {
    const Failure &f = GetParam();
    std::string dir = scratch_dir();
    spit(dir + "/in.vhd", f.vhdl);
    std::string lib = data_dir() + "/lib.genlib";
    if (!f.library.empty()) {
        lib = dir + "/own.genlib";
        spit(lib, f.library);
    }
    std::vector<std::string> args = words(f.args);
    // With "-" the words in after stand where the library would be, so ". in.vhd" offers a
    // directory as the library and an empty string gives none.
    if (f.library != "-")
        args.push_back(lib);
    for (const std::string &w : words(f.after))
        args.push_back(w);
    Result r = run_in(dir, args);
    EXPECT_EQ(r.err, f.expected_err);
    EXPECT_EQ(r.status, f.status);
}

const std::string head = "entity e is port ( a, b : in bit; d : in bit_vector(3 downto 0);"
                         " y : out bit ); end e;\n"
                         "architecture s of e is\n"
                         "component inv port ( a : in bit; O : out bit ); end component;\n"
                         "component sub port ( x : in bit_vector(1 downto 0); z : out bit );"
                         " end component;\n"
                         "signal t : bit;\n"
                         "begin\n";
// Closes the architecture that head opens. Cases about input that ends too soon use head on its
// own.
std::string body(const std::string &statements) {
    return head + statements + "\nend s;\n";
}

// The common ending of several fatal messages; the text before it tells the cause.
const std::string not_declared = "*** Error : Could not continue\n";

// Vector cases turn on sub's x being two bits wide: a has one bit, d has four, and neither fits.
// Strings with a NUL byte are given with their length, 40 and 18, because a plain literal would
// stop at the NUL. The case in which library and input are both missing expects a complaint about
// the library alone, which fixes the order of opening. Rows with status 0 show errors after which
// the conversion goes on by skipping to a keyword.
INSTANTIATE_TEST_SUITE_P(
    Table, Errors,
    ::testing::Values(
        // Input problems.
        Failure{"empty_input", "", "", "*** Error : No entity found in the input\n", 1},
        Failure{"unknown_direction", "entity e is port ( a : sideways bit ); end e;", "",
                "* Error * Line 0 : unknown direction of a port\n" + not_declared, 1},
        Failure{"end_inside_generic", "entity e is generic ( n : integer := (3 ", "",
                "*** Error : Unespected EoF\n", 1},
        Failure{"end_while_looking_for_bit", "entity e is port ( a : in std_logic", "",
                "*** Error : Unespected EoF\n", 1},
        Failure{"end_inside_architecture", head + "u1 : inv port map ( a => a, O => y );", "",
                "*** Error : Unespected EoF\n", 1},
        Failure{"end_after_entity_name", "entity e is", "", "*** Error : Unespected EoF\n", 1},
        Failure{"end_inside_port_clause", "entity e is port ( a : in bit", "",
                "*Error* Line 0 : Missing ')' or ';'\n"
                "*Error* Line 0 : skipping text until the keyword END is reached\n"
                "*** Error : Unespected Eof!\n",
                1},
        Failure{"end_before_last_semicolon", "entity e is port ( a : in bit ); end e", "",
                "*** Error : Unespected EoF\n", 1},
        Failure{"end_inside_port_map", head + "u1 : inv port map ( a => a", "",
                "*** Error : Unespected EoF\n", 1},
        Failure{"nul_byte", std::string("entity e is\nport\0 ( a : in bit ); end e;", 40), "",
                "*** Error : Line 1 : NUL byte in the input\n", 1},
        Failure{"no_entity_then_end", "garbage here", "",
                "*Error* Line 0 : No Entity ???\n"
                "*Error* Line 0 : skipping text until the keyword ENTITY is reached\n"
                "*** Error : Unespected Eof!\n",
                1},
        Failure{"not_a_number", "entity e is port ( d : in bit_vector(n downto 0) ); end e;", "",
                "*** Error : *Error Line 0 : Expected decimal integer number \n\n", 1},
        Failure{"absurd_range", "entity e is port (\nd : in bit_vector(0 to 2000000000) ); end e;",
                "", "*** Error : Line 1 : vector range 0 to 2000000000 is too large\n", 1},
        Failure{"absurd_actual_range", body("u : sub port map ( x => d(0 to 999999999), z => y );"),
                "", "*** Error : Line 6 : vector range 0 to 999999999 is too large\n", 1},
        Failure{"unknown_signal_type",
                "entity e is port ( a : in bit ); end e;\n"
                "architecture s of e is signal t : std_logic; begin end s;",
                "", " Unknown signal type : std\n*** Error : could not continue.\n", 1},
        Failure{"undeclared_actual", body("u1 : inv port map ( a => zz, O => y );"), "",
                "Signal name zz not declared" + not_declared, 1},
        Failure{"actual_index_outside_declaration",
                body("u1 : inv port map ( a => d(7), O => y );"), "",
                "Signal name d(7) not declared" + not_declared, 1},
        Failure{"undeclared_component", body("u1 : nand2 port map ( a => a, b => b, O => y );"), "",
                "*** Error : Component nand2 not declared\n", 1},
        Failure{"formal_not_a_pin", body("u1 : inv port map ( zz => a, O => y );"), "",
                "*** Error : Pin zz not found in component inv\n", 1},
        Failure{"formal_index_outside_pin", body("u1 : sub port map ( x(2) => a, z => y );"), "",
                "*** Error : Pin x(2) not found in component sub\n", 1},
        Failure{"gate_pin_names_differ",
                "entity e is port ( a : in bit ); end e; architecture s of e is\n"
                "component nand2 port ( a, c : in bit; O : out bit ); end component; begin end s;",
                "", "*** Error : Mismatch between COMPONENT declaration and library one\n", 1},
        Failure{"gate_pin_count_differs",
                "entity e is port ( a : in bit ); end e; architecture s of e is\n"
                "component inv port ( a, b : in bit; O : out bit ); end component; begin end s;",
                "", "*** Error : Mismatch between COMPONENT declaration and library one\n", 1},
        Failure{"latch_control_differs",
                "entity e is port ( a : in bit ); end e; architecture s of e is\n"
                "component dlatch port ( D, G : in bit; Q : out bit ); end component; begin end s;",
                "", "*** Error : Mismatch between COMPONENT declaration and libray one\n", 1},
        Failure{"latch_without_control_in_library",
                "entity e is port ( a : in bit ); end e; architecture s of e is\n"
                "component dl port ( D, CLK : in bit; Q : out bit ); end component; begin end s;",
                "", "*** Error : Mismatch between COMPONENT declaration and libray one\n", 1,
                "LATCH dl 1 Q=D;\nGATE inv 1 O=!a;\n"},
        Failure{"too_few_actual_bits", body("u : sub port map ( x => a, z => y );"), "",
                "*** Error : Wrong vector size in assignement\n", 1},
        Failure{"too_many_actual_bits", body("u : sub port map ( x => d, z => y );"), "",
                "*** Error : Wrong vector size in assignement\n", 1},
        Failure{"vector_on_a_bit_formal", body("u1 : inv port map ( a => d(1 downto 0), O => y );"),
                "", "*** Error : Wrong vector size in assignement\n", 1},
        Failure{"bad_formal_index", body("u : sub port map ( x(1 , z => y );"), "",
                "*** Error : expected ')' or 'TO' or 'DOWNTO', could not continue\n", 1},
        Failure{"association_not_closed", body("u1 : inv port map ( a => a ; O => y );"), "",
                "*** Error : Expected ')' or ','\n", 1},
        // Recovered errors: the run goes on.
        Failure{
            "missing_end_is_recovered",
            "entity e is port ( a : in bit ); junk end e;\narchitecture s of e is begin end s;\n",
            "",
            "*Error* Line 0 : Missing END keyword\n"
            "*Error* Line 0 : skipping text until the keyword END is reached\n",
            0},
        Failure{"missing_architecture_is_recovered",
                "entity e is port ( a : in bit ); end e;\nstray words\n"
                "architecture s of e is begin end s;\n",
                "",
                "*Error* Line 1 : No Architecture ???\n"
                "*Error* Line 1 : skipping text until the keyword ARCHITECTURE is reached\n",
                0},
        // Command line and files.
        Failure{"no_library_argument", "", "", "No Library file specified\n\n" + usage_text, 1, "-",
                ""},
        Failure{"library_missing_is_read_first", "", "", "*** Error : Couldn't open library file\n",
                1, "-", "no.genlib no.vhd"},
        Failure{"empty_library", "", "", "*** Error : could not continue with an empy library\n", 1,
                "PIN a INV 1 999 1 0 1 0\n"},
        Failure{"library_is_a_directory", "", "", "*** Error : Couldn't open library file\n", 1,
                "-", ". in.vhd"},
        Failure{"nul_byte_in_library", "", "", "*** Error : NUL byte in the library file\n", 1,
                std::string("GATE inv 1 O=!a;\0\n", 18)},
        Failure{"output_is_the_input", "entity e is port ( a : in bit ); end e;", "",
                "*** Error : The output file is the input file\n", 1, "", "in.vhd in.vhd"},
        Failure{"output_is_the_library", "entity e is port ( a : in bit ); end e;", "",
                "*** Error : The output file is the library file\n", 1, "GATE inv 1 O=!a;\n",
                "in.vhd own.genlib"},
        Failure{"latch_init_out_of_range", "", "-i 7", "Wrong latch init value" + usage_text, 1},
        Failure{"linkage_direction_unknown", "", "-l sideways",
                "\tUnknow direction for a port of type linkage\n" + usage_text, 1},
        Failure{"input_unreadable", "", "", "Couldn't read input file" + usage_text, 1, "",
                "missing.vhd"},
        Failure{"input_is_a_directory", "", "", "Couldn't read input file" + usage_text, 1, "",
                "."},
        Failure{"output_unopenable", "entity e is port ( a : in bit ); end e;", "",
                "Could'n make opuput file" + usage_text, 1, "", "in.vhd no/such/dir/out.blif"},
        Failure{"output_unwritable", "entity e is port ( a : in bit ); end e;", "",
                "*** Error : Couldn't write output file\n", 1, "", "in.vhd /dev/full"},
        Failure{"help", "", "-H", usage_text, 0}),
    [](const auto &info) { return info.param.name; });

// A failed conversion must not cost the user an earlier result. The port direction is invalid, so
// the run ends with 1, and the old text shows that the output file had not been emptied by then.
TEST(Run, BadInputLeavesTheOutputFileAlone) {
    std::string dir = scratch_dir();
    spit(dir + "/in.vhd", "entity e is port ( a : sideways bit ); end e;");
    spit(dir + "/out.blif", "earlier result\n");
    Result r = run_in(dir, {data_dir() + "/lib.genlib", "in.vhd", "out.blif"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(slurp(dir + "/out.blif"), "earlier result\n");
}

TEST(Run, AnOutputThatIsAnInputUnderAnotherNameIsRefused) {
    std::string dir = scratch_dir();
    const std::string vhdl = "entity e is port ( a : in bit ); end e;\n";
    spit(dir + "/in.vhd", vhdl);
    // A hard link gives one file two unrelated names, so comparing the paths as text would not
    // notice the clash. The program has to compare the files themselves, and do so before it opens
    // the output for writing.
    ASSERT_EQ(link((dir + "/in.vhd").c_str(), (dir + "/alias.blif").c_str()), 0);
    Result r = run_in(dir, {data_dir() + "/lib.genlib", "in.vhd", "alias.blif"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "*** Error : The output file is the input file\n");
    // An output opened too early would already have emptied the source.
    EXPECT_EQ(slurp(dir + "/in.vhd"), vhdl);
}

TEST(Run, OneSpellingPerNet) {
    // A scalar signal keeps its name on bit and vector formals; a port bit keeps
    // its bracket form with -u, as in the port list; a one-element vector is a
    // bare name wherever it is used.
    std::string dir = scratch_dir();
    // k and v are vectors of a single element, one with index 0 and the other with index 3, so
    // that dropping the index cannot depend on its being 0. v is used both as v(3) and as v, and
    // the two must come out as the same net.
    spit(dir + "/in.vhd",
         "entity e is port ( k : in bit_vector(0 to 0); d : in bit_vector(1 downto 0);"
         " y : out bit ); end e;\n"
         "architecture s of e is\n"
         "component inv port ( a : in bit; O : out bit ); end component;\n"
         "component sub port ( x : in bit_vector(1 downto 0); z : out bit ); end component;\n"
         "signal t1 : bit; signal v : bit_vector(3 to 3);\n"
         "begin\n"
         "g : inv port map ( a => k(0), O => t1 );\n"
         "h : sub port map ( x => t1 & d(1), z => v(3) );\n"
         "i : inv port map ( a => v, O => y );\n"
         "end s;\n");
    Result r = run_in(dir, {data_dir() + "/lib.genlib", "in.vhd"});
    EXPECT_EQ(r.status, 0);
    // Bits are listed in the declared direction, so d(1 downto 0) gives d[1] before d[0].
    EXPECT_NE(r.out.find(".inputs k d[1] d[0] \n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(".gate inv a=k O=t1 \n"), std::string::npos) << r.out;
    // The joined value is dealt out from the left: x runs from 1 down to 0, so x[1] takes t1 and
    // x[0] takes d(1). The component sub is written as a .subckt, while inv, a gate of the
    // library, is written as a .gate.
    EXPECT_NE(r.out.find(".subckt sub x[1]=t1 x[0]=d[1] z=v \n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(".gate inv a=v O=y \n"), std::string::npos) << r.out;
    // The same input with upper case folding. Component, pin and net names all change together,
    // and the brackets stay, so ports and connections still agree. The second run replaces the
    // captured files of the first in the same directory.
    r = run_in(dir, {"-u", data_dir() + "/lib.genlib", "in.vhd"});
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find(".inputs K D[1] D[0] \n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(".subckt SUB X[1]=T1 X[0]=D[1] Z=V \n"), std::string::npos) << r.out;
}

TEST(Run, LongNamesAndAnEntityNamedLikeALibraryGate) {
    // Names are not held in fixed fields, and the entity being converted is a
    // model of its own, not an instance of the library cell of the same name.
    std::string dir = scratch_dir();
    // Long enough to overflow a short fixed field; with the suffix _s the signal's name grows
    // further.
    const std::string wide(60, 'w');
    spit(dir + "/in.vhd",
         "entity inv is port ( " + wide +
             " : in bit; y : out bit ); end inv;\n"
             "architecture s of inv is\n"
             "component nand2 port ( a, b : in bit; O : out bit ); end component;\n"
             "signal " +
             wide +
             "_s : bit_vector(1 downto 0);\n"
             "begin\n"
             "g : nand2 port map ( a => " +
             wide + ", b => " + wide +
             "_s(1), O => y );\n"
             "end s;\n");
    Result r = run_in(dir, {data_dir() + "/lib.genlib", "in.vhd"});
    EXPECT_EQ(r.status, 0) << r.err;
    // The leading line end in the pattern makes sure that .model begins a line. Finding it shows
    // that the entity inv was written as a model although the library has a gate of that name.
    EXPECT_NE(r.out.find("\n.model inv\n.inputs " + wide + " \n"), std::string::npos) << r.out;
    // An element of an internal vector is spelled differently from a port bit: the first letter
    // becomes a capital and the index goes between underscores, so the signal's element 1 ends in
    // _s_1_ instead of _s[1]. The port with nearly the same long name keeps its own spelling on
    // pin a.
    EXPECT_NE(r.out.find(".gate nand2 a=" + wide + " b=W" + wide.substr(1) + "_s_1_ O=y \n"),
              std::string::npos)
        << r.out;
}

} // namespace
