// The red_removal options: defaults, each letter, the bounds, the operand
// count and the test file, and the usage text.
#include "capture.h"

#include "verify/atpg.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// The option words of a run record that parsed the given words.
struct parsed {
    // The record is owned here: it is made in the constructor, read through o() and freed in the
    // destructor.
    atpg_info_t *info;
    // The parser's own answer, 1 when the words were accepted and 0 when they were refused. The
    // options can be read in both cases.
    int ok;
    // The words are taken by value because argv needs writable char pointers into them. They do
    // not outlive the construction, so what a test reads later, such as tests_file_name, must not
    // point into them.
    explicit parsed(std::vector<std::string> words) {
        network_t *net = network_alloc();
        info = atpg_info_init(net);
        // Each entry points into a string of words, so words must not change while argv is in use.
        // With no words argv is empty and the parser gets a count of 0.
        std::vector<char *> argv;
        for (std::string &w : words)
            argv.push_back(w.data());
        ok = atpg_parse_options(info, (int)argv.size(), argv.data());
        // The network is freed here while the record lives on until the destructor, so the pointer
        // is cleared first. Otherwise the record would keep a dangling pointer into its own
        // teardown.
        info->network = nullptr;
        network_free(net);
    }
    // The file and its name hang off the options, which are reached through info, so both are
    // released before info itself. The file is null when no operand was given or the open failed,
    // and fclose must not be given null.
    ~parsed() {
        atpg_options_t *o = info->options;
        if (o->tests_file != nullptr)
            std::fclose(o->tests_file);
        util_release(o->tests_file_name);
        atpg_info_free(info);
    }
    const atpg_options_t &o() const { return *info->options; }
};

TEST(AtpgOptions, DefaultsWithoutOptions) {
    parsed p({"red_removal"});
    ASSERT_EQ(p.ok, 1);
    const atpg_options_t &o = p.o();
    // The two arrays are matched by position, 19 entries each: index 4 pairs 32 with n_patterns
    // and index 7 pairs -1 with rtg_depth. A new field goes into both at the same place, as the
    // loop takes its length from expect alone.
    const int expect[] = {0, 1, 0, 0, 32, 1, 1, -1, 20, 1, 1, 0, 1, 1, 0, 0, 0, 0, 0};
    const int got[] = {o.quick,
                       o.F_flag,
                       o.use_tables,
                       o.spare,
                       o.n_patterns,
                       o.deterministic_prop,
                       o.random_prop,
                       o.rtg_depth,
                       o.random_prop_length,
                       o.random_prop_tries,
                       o.f_flag,
                       o.fast_sat,
                       o.rtg,
                       o.product_machines,
                       o.tech_decomp,
                       o.timeout,
                       o.verbosity,
                       o.write_tests,
                       o.combinational};
    for (size_t i = 0; i < sizeof expect / sizeof expect[0]; i++)
        EXPECT_EQ(got[i], expect[i]) << "field " << i;
    // Without an operand nothing is opened, and the destructor relies on the null to skip the
    // fclose.
    EXPECT_EQ(o.tests_file, nullptr);
    EXPECT_EQ(o.tests_file_name, nullptr);
}

TEST(AtpgOptions, EachLetterSetsItsField) {
    // One command line and one field to look at afterwards. The member pointer lets a single loop
    // check different fields.
    struct row {
        std::vector<std::string> words;
        int atpg_options_t::*field;
        int value;
    };
    // A letter that touches two fields has a row for each: -q sets quick and also clears
    // product_machines. "-d 7" and "-d7" must read alike, and "-ct" must act as two letters. The
    // expected value differs from the default except in the quick rows of -r and -p and the "-v x"
    // row, which check that 0 stays 0.
    const row rows[] = {
        {{"-c"}, &atpg_options_t::combinational, 1},
        {{"-d", "7"}, &atpg_options_t::rtg_depth, 7},
        {{"-d7"}, &atpg_options_t::rtg_depth, 7},
        {{"-D"}, &atpg_options_t::deterministic_prop, 0},
        {{"-f"}, &atpg_options_t::f_flag, 0},
        {{"-F"}, &atpg_options_t::F_flag, 0},
        {{"-h"}, &atpg_options_t::fast_sat, 1},
        {{"-n", "5"}, &atpg_options_t::n_patterns, 5},
        {{"-q"}, &atpg_options_t::quick, 1},
        {{"-q"}, &atpg_options_t::product_machines, 0},
        {{"-r"}, &atpg_options_t::rtg, 0},
        {{"-r"}, &atpg_options_t::quick, 0}, // -r alone leaves random test generation on
        {{"-R"}, &atpg_options_t::random_prop, 0},
        {{"-p"}, &atpg_options_t::product_machines, 0},
        {{"-p"}, &atpg_options_t::quick, 0},
        {{"-t"}, &atpg_options_t::tech_decomp, 1},
        {{"-T", "5"}, &atpg_options_t::timeout, 5},
        {{"-v", "3"}, &atpg_options_t::verbosity, 3},
        {{"-v", "x"}, &atpg_options_t::verbosity, 0}, // not a number: 0
        {{"-y", "9"}, &atpg_options_t::random_prop_length, 9},
        {{"-z", "4"}, &atpg_options_t::random_prop_tries, 4},
        {{"-ct"}, &atpg_options_t::tech_decomp, 1},
        {{"-ct"}, &atpg_options_t::combinational, 1},
    };
    for (const row &r : rows) {
        // The scan starts after the command name, so it has to come first.
        std::vector<std::string> words = {"red_removal"};
        words.insert(words.end(), r.words.begin(), r.words.end());
        // A fresh record for each row, so no setting carries over from the row before.
        parsed p(words);
        EXPECT_EQ(p.ok, 1) << r.words[0];
        EXPECT_EQ(p.o().*r.field, r.value) << r.words[0];
    }
}

TEST(AtpgOptions, BoundsAndOperandCounts) {
    struct row {
        std::vector<std::string> words;
        int ok;
    };
    // Both limits of a range are accepted and the next value outside is refused: 1 to 32 for -n, 0
    // to 31536000 for -T. One operand is the most allowed, and "--" does not count as one.
    const row rows[] = {
        {{"red_removal", "-n", "1"}, 1},
        {{"red_removal", "-n", "32"}, 1},
        {{"red_removal", "-n", "33"}, 0},
        {{"red_removal", "-n", "0"}, 0},
        {{"red_removal", "-n", "-4"}, 0},
        {{"red_removal", "-n", "many"}, 0}, // reads as 0
        {{"red_removal", "-T", "0"}, 1},
        {{"red_removal", "-T", "31536000"}, 1},
        {{"red_removal", "-T", "31536001"}, 0},
        {{"red_removal", "-T", "-1"}, 0},
        {{"red_removal", "-x"}, 0},
        {{"red_removal", "-n"}, 0}, // missing argument
        {{"red_removal", "a", "b"}, 0},
        {{}, 0}, // not even the command name
        {{"red_removal", "--"}, 1},
    };
    for (const row &r : rows) {
        // The capture has to start before the parser runs, and it must be ended in every round
        // because googletest allows only one stderr capture at a time. The text itself is dropped.
        testing::internal::CaptureStderr(); // the scanner's messages
        parsed p(r.words);
        testing::internal::GetCapturedStderr();
        std::string text;
        for (const std::string &w : r.words)
            text += w + " ";
        EXPECT_EQ(p.ok, r.ok) << text;
        // No row has exactly one operand, so the flag must stay 0. The row with two operands shows
        // that a refused count leaves it unset as well.
        EXPECT_EQ(p.o().write_tests, 0) << text;
    }
}

TEST(AtpgOptions, OneOperandOpensTheTestFile) {
    // mkdtemp writes the chosen name over the X characters, so this must be a writable array and
    // not a pointer to a literal.
    char dir[] = "/tmp/atpg_optsXXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    std::string name = std::string(dir) + "/tests.out";
    {
        // The 1 belongs to -v and must not be counted as an operand. The block ends p, and so
        // closes the file, before the file is looked for and removed below.
        parsed p({"red_removal", "-v", "1", name});
        ASSERT_EQ(p.ok, 1);
        EXPECT_EQ(p.o().write_tests, 1);
        ASSERT_NE(p.o().tests_file, nullptr);
        EXPECT_EQ(std::string(p.o().tests_file_name), name);
        EXPECT_EQ(p.o().verbosity, 1);
    }
    // Opening alone creates the file; the test writes nothing to it.
    EXPECT_EQ(access(name.c_str(), F_OK), 0);
    std::remove(name.c_str());
    {
        // The directories in between do not exist, so the file cannot be created and the parse has
        // to fail.
        std::string missing = std::string(dir) + "/no/such/dir/tests.out";
        // Text still buffered from earlier is pushed out first, so that the capture holds the
        // parser's message alone.
        std::fflush(stderr);
        testing::internal::CaptureStderr();
        parsed p({"red_removal", missing});
        std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(p.ok, 0);
        EXPECT_EQ(p.o().tests_file, nullptr);
        EXPECT_NE(err.find(missing), std::string::npos) << err;
    }
    // rmdir takes only an empty directory, which is why the test file was removed above.
    rmdir(dir);
}

TEST(AtpgOptions, UsageText) {
    stream_capture out(stream_capture::OUT);
    red_removal_usage();
    // The whole text is compared, so tabs count too, as does the space before the line break after
    // "propagation or".
    EXPECT_EQ(out.text(), "usage: red_removal [-dhnqrRptvy]\n"
                          "-d\tdepth of RTG sequences (default is STG depth)\n"
                          "-h\tuse fast SAT; no non-local implications\n"
                          "-n\tnumber of sequences to fault simulate at one time\n"
                          "\t(default is system word length; n must be less than this length)\n"
                          "-r\tno RTG\n"
                          "-R\tno random propagation\n"
                          "-q\tquick redundancy removal--remove only SNE redundancies\n"
                          "-p\tno product machines, i.e. no fault-free propagation or \n"
                          "\tgood/faulty PMT\n"
                          "-t\tperform tech decomp of network\n"
                          "-v\tverbosity\n"
                          "-y\tlength of random prop sequences (default is 20)\n");
}

} // namespace
