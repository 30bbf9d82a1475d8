// The option parser with its messages, the usage text on its two streams,
// and the transform table as speedup_alg switches it.
#include "capture.h"
#include "speed_support.h"

#include "foundation/util.h"
#include "speedup/new_speed.h"
#include "speedup/speedup.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

// Result of one parser run: the returned status, the parameter block it filled, and the text each
// stream received meanwhile.
struct parsed {
    int status;
    speed_param sp;
    std::string out, err;
};

// Runs speed_parse_options on words as a command line would. The vector is taken by value because
// the command name is inserted in front and the parser receives writable pointers into these
// strings; {"-d", "0"} becomes an argc of 3.
parsed parse(std::vector<std::string> words, int interactive = 1) {
    words.insert(words.begin(), "speed_up");
    std::vector<char *> argv;
    // The pointers refer to the strings' own buffers, so words must not grow or change from here
    // until the parser has returned.
    for (std::string &w : words)
        argv.push_back(w.data());
    parsed p;
    // Set before the call because filling in the defaults leaves interactive alone, and some
    // messages depend on it.
    p.sp.interactive = interactive;
    // Both captures must exist before the parser runs, or its messages would miss out and err.
    stream_capture out(stream_capture::OUT), err(stream_capture::ERR);
    // Option scanning keeps its position between calls, so without this reset a second parse in
    // the same process would not start at the first word.
    util_reset_options();
    p.status = speed_parse_options(&p.sp, (int)argv.size(), argv.data());
    p.out = out.text();
    p.err = err.text();
    return p;
}

TEST(SpeedOptions, Defaults) {
    speed_param sp = sp_test::defaults();
    EXPECT_EQ(sp.reclaim_area, 1);
    EXPECT_EQ(sp.aggressive, 1);
    EXPECT_EQ(sp.attempts, 1);
    EXPECT_EQ(sp.threshold, 0.5);
    EXPECT_EQ(sp.distance, 3);
    EXPECT_EQ(sp.auto_distance, 1);
    EXPECT_EQ(sp.iterate, 1);
    EXPECT_EQ(sp.model, DELAY_MODEL_UNIT);
    EXPECT_EQ(sp.recursion_levels, 1);
    EXPECT_EQ(sp.timeout, 1073741824);
    EXPECT_EQ(sp.new_mode, 1);
    EXPECT_EQ(sp.num_cutsets, 50);
    // Checked apart from the equality below, which would also hold if both pointers were null.
    EXPECT_NE(sp.transforms, nullptr);
    EXPECT_EQ(sp.transforms, speed_transforms);
}

// These three fields are set beforehand to recognisable values, so a default setter that wrote to
// them would show up here.
TEST(SpeedOptions, DefaultsKeepCritSlackInteractiveAndPins) {
    speed_param sp;
    sp.crit_slack = 7.5;
    sp.interactive = 1;
    sp.inv_pin.load = 3.0;
    speed_set_default_param(&sp);
    EXPECT_EQ(sp.crit_slack, 7.5);
    EXPECT_EQ(sp.interactive, 1);
    EXPECT_EQ(sp.inv_pin.load, 3.0);
}

// One row of the table: the words after the command name, the interactive flag, and what must come
// back. The holds predicate judges the parameter block, while out and err must match the complete
// text of each stream, so an empty string demands silence.
struct option_case {
    std::vector<std::string> words;
    int interactive;
    int status;
    std::function<bool(const speed_param &)> holds;
    std::string out, err;
};

TEST(SpeedOptions, Table) {
    // Used by rows with status 1, where the parameter block after the failed parse is left
    // unjudged.
    auto yes = [](const speed_param &) { return true; };
    const std::vector<option_case> cases = {
        {{"-d", "0"}, 1, 0, [](auto &s) { return s.distance == 0 && !s.auto_distance; }, "", ""},
        {{"-d", "-1"}, 1, 0, [](auto &s) { return s.distance == 3 && !s.auto_distance; }, "", ""},
        {{"-a", "0", "-l", "0", "-C", "0"},
         1,
         0,
         [](auto &s) {
             // Zero is not taken for these three options: the values stay at the defaults 1, 1 and
             // 50. Unlike -d, -t, -c and -i, they also leave auto_distance on.
             return s.attempts == 1 && s.recursion_levels == 1 && s.num_cutsets == 50 &&
                    s.auto_distance;
         },
         "",
         ""},
        {{"-a", "4", "-l", "2", "-C", "9"},
         1,
         0,
         [](auto &s) { return s.attempts == 4 && s.recursion_levels == 2 && s.num_cutsets == 9; },
         "",
         ""},
        {{"-w", "7"}, 1, 0, [](auto &s) { return s.area_weight == 1.0; }, "", ""},
        {{"-w", "-2"}, 1, 0, [](auto &s) { return s.area_weight == 0.0; }, "", ""},
        {{"-w", "0.25"}, 1, 0, [](auto &s) { return s.area_weight == 0.25; }, "", ""},
        {{"-t", "0.2"},
         1,
         0,
         [](auto &s) { return s.threshold == 0.2 && !s.auto_distance; },
         "",
         ""},
        {{"-m", "library"},
         1,
         0,
         [](auto &s) { return s.model == DELAY_MODEL_MAPPED; },
         "Using MAPPED model instead of LIBRARY\n",
         ""},
        {{"-m", "library"}, 0, 0, [](auto &s) { return s.model == DELAY_MODEL_MAPPED; }, "", ""},
        {{"-m", "unit-fanout"},
         1,
         0,
         [](auto &s) { return s.model == DELAY_MODEL_UNIT_FANOUT; },
         "",
         ""},
        {{"-m", "fast"}, 1, 1, yes, "", "Unknown delay model fast\n"},
        {{"-s", "tree"}, 1, 0, [](auto &s) { return s.selection == 3; }, "", ""},
        {{"-s", "transitive"}, 1, 0, [](auto &s) { return s.selection == 1; }, "", ""},
        {{"-s", "Crit"}, 1, 1, yes, "Illegal argument to the -s flag\n", ""},
        {{"-D", "-3"}, 1, 0, [](auto &s) { return s.debug == 0; }, "", ""},
        {{"-D", "4", "-v"}, 1, 0, [](auto &s) { return s.debug == 1; }, "", ""},
        {{"-I", "5"},
         1,
         0,
         [](auto &s) { return s.timeout == 5; },
         "INFO: optimization limit = 5 seconds\n",
         ""},
        {{"-ABRTnfpr"},
         1,
         0,
         [](auto &s) {
             // Eight flags packed into one word must each take effect. The last two conditions
             // check that none of them disturbs auto_distance or iterate, which the -c and -i rows
             // below do change.
             return !s.aggressive && s.benefit_cost && s.red_removal && s.trace && s.fewest &&
                    !s.new_mode && s.explicit_inverters && !s.reclaim_area && s.auto_distance &&
                    s.iterate;
         },
         "",
         ""},
        {{"-c"}, 1, 0, [](auto &s) { return !s.iterate && !s.auto_distance; }, "", ""},
        {{"-i"}, 1, 0, [](auto &s) { return s.only_two_input && !s.auto_distance; }, "", ""},
        {{"-x"}, 1, 1, yes, "", "ERROR: Unknown option\n"},
        {{"-a"}, 1, 1, yes, "", "ERROR: Unknown option\n"},
    };
    // The checks are EXPECT rather than ASSERT, so one failing row does not hide the later ones;
    // the label names the row by its words.
    for (const option_case &c : cases) {
        std::string label;
        for (const std::string &w : c.words)
            label += w + " ";
        parsed p = parse(c.words, c.interactive);
        EXPECT_EQ(p.status, c.status) << label;
        EXPECT_TRUE(c.holds(p.sp)) << label;
        EXPECT_EQ(p.out, c.out) << label;
        EXPECT_EQ(p.err, c.err) << label;
    }
}

TEST(SpeedOptions, NoWordsGiveDefaultsAtOnce) {
    speed_param sp;
    // A value other than the default, so that reading 3 afterwards proves the defaults were
    // written even with no argument vector at all.
    sp.distance = 9;
    EXPECT_EQ(speed_parse_options(&sp, 0, nullptr), 0);
    EXPECT_EQ(sp.distance, 3);
}

TEST(SpeedOptions, UsageTitlesOnOutputRestOnError) {
    stream_capture out(stream_capture::OUT), err(stream_capture::ERR);
    speed_usage();
    EXPECT_EQ(out.text(), "*********      General options       **********\n"
                          "********* Options for fast mode, -f  **********\n"
                          "*********     Options for new mode   **********\n");
    std::string e = err.text();
    // Searching backwards from position 0 can match only at index 0, so a result of 0 means the
    // text starts with this string.
    EXPECT_EQ(e.rfind("usage: speed_up [-cinprvABIRT] [-a n] [-d n] [-w n] [-s method] [-t n.n] "
                      "[-l n] [-D n] [-m model] [node-list]\n"
                      "The options -s, -a, -l, -C are ignored when -f is specified\n"
                      "    -c\t\tOnly one pass of speed_up.\n",
                      0),
              0u);
    // Two neighbouring lines in one search string pin their order as well as their wording.
    EXPECT_NE(e.find("    -T\t\tPrint the delays as the speed_up proceeds.\n"
                     "    -t\tn.n\tCritical threshold.\n"),
              std::string::npos);
    // Compares the tail of the text, so nothing may follow the -C line.
    const std::string last = "    -C\tn\t Set the number of cutsets to generate (default = 50).\n";
    EXPECT_EQ(e.substr(e.size() - last.size()), last);
}

// ---- The transform table ----

class TransformTable : public ::testing::Test {
  protected:
    void SetUp() override { fresh(); }
    void TearDown() override { fresh(); }
    // Drops the process-wide table so the next request builds it with its default switches. It
    // runs before and after each test because switches set by name would otherwise carry over.
    // Asking for the array first yields a pointer to free even when a test has already freed its
    // own.
    static void fresh() {
        array_t *a = nsp_transforms_get(0, nullptr);
        nsp_transforms_free(&a);
    }
    // Wraps an array, or null, in a parameter block, since the lookup and count functions reach
    // the table through sp.transforms.
    speed_param with(array_t *transforms) {
        speed_param sp;
        sp.transforms = transforms;
        return sp;
    }
    std::string listing(array_t *transforms) {
        stream_capture out(stream_capture::OUT);
        nsp_transforms_print(transforms);
        return out.text();
    }
};

TEST_F(TransformTable, OnlyDivisorByDefault) {
    array_t *a = nsp_transforms_get(0, nullptr);
    // An ASSERT, because the lookups below dereference rows up to index 11.
    ASSERT_EQ(array_n(a), 12);
    speed_param sp = with(a);
    EXPECT_EQ(nsp_transforms_count_on(&sp), 1);
    EXPECT_STREQ(nsp_transform_get(&sp, 5)->name, "divisor");
    EXPECT_EQ(nsp_transform_get(&sp, 5)->kind, NSP_TECH_INDEP);
    EXPECT_EQ(nsp_transform_get(&sp, 11)->kind, NSP_DUAL);
    EXPECT_EQ(nsp_transform_get(&sp, 1)->region, 0);
    EXPECT_EQ(nsp_transform_get(&sp, 2)->region, 1);
    // The eleven unused names and "divisor" account for the twelve rows. Both headings say
    // Tech-Indep although rows of other kinds are listed too, and every name is followed by a
    // space, even the last before the newline.
    EXPECT_EQ(listing(a), "Tech-Indep methods in use: \"divisor\" \n"
                          "Tech-Indep methods not in use: \"noalg\" \"repower\" \"fanout\" "
                          "\"duplicate\" \"and_or\" \"2c_kernel\" \"comp_div\" \"comp_2c\" "
                          "\"cofactor\" \"bypass\" \"dualize\" \n");
    EXPECT_EQ(nsp_transforms_get(0, nullptr), a) << "one array per process";
}

TEST_F(TransformTable, NamesSwitchExactlyThoseRows) {
    std::vector<std::string> words = {"bypass", "repower"};
    std::vector<char *> names = {words[0].data(), words[1].data()};
    array_t *a = nsp_transforms_get(2, names.data());
    speed_param sp = with(a);
    // Naming rows replaces the default selection instead of adding to it: with "divisor" still on
    // the count would be 3.
    EXPECT_EQ(nsp_transforms_count_on(&sp), 2);
    EXPECT_EQ(nsp_transforms_count_kind(&sp, NSP_TECH_INDEP), 1);
    EXPECT_EQ(nsp_transforms_count_kind(&sp, NSP_MAPPED), 1);
    EXPECT_EQ(nsp_transforms_count_kind(&sp, NSP_DUAL), 0);
    // A kind outside the known ones gives -1, which keeps it apart from a valid kind with no rows
    // on, such as NSP_DUAL above.
    EXPECT_EQ(nsp_transforms_count_kind(&sp, 3), -1);
    EXPECT_EQ(nsp_transform_get(&sp, 5)->on, 0);
    EXPECT_EQ(nsp_transforms_get(0, nullptr), a);
    EXPECT_EQ(nsp_transforms_count_on(&sp), 2) << "no names leave the rows as they are";
}

// Giving names clears the default row even if none of them matches, and matching is
// case-sensitive, so "Divisor" does not select "divisor".
TEST_F(TransformTable, UnknownOrCaseDifferentNamesLeaveEveryRowOff) {
    std::vector<std::string> words = {"Divisor", "nothing"};
    std::vector<char *> names = {words[0].data(), words[1].data()};
    array_t *a = nsp_transforms_get(2, names.data());
    speed_param sp = with(a);
    EXPECT_EQ(nsp_transforms_count_on(&sp), 0);
    std::string text = listing(a);
    // Keeps the first line with its newline. If there were no newline, npos + 1 would wrap to 0
    // and the comparison would fail against an empty string.
    EXPECT_EQ(text.substr(0, text.find('\n') + 1), "Tech-Indep methods in use: \n");
}

TEST_F(TransformTable, BoundsAndNullArray) {
    speed_param sp = with(nsp_transforms_get(0, nullptr));
    // Valid indexes run from 0 to 11, so -1 and 12 are the nearest misses on either side.
    EXPECT_EQ(nsp_transform_get(&sp, -1), nullptr);
    EXPECT_EQ(nsp_transform_get(&sp, 12), nullptr);
    // With no array, lookup gives null, both counts give 0 and printing writes nothing.
    speed_param none = with(nullptr);
    EXPECT_EQ(nsp_transform_get(&none, 0), nullptr);
    EXPECT_EQ(nsp_transforms_count_on(&none), 0);
    EXPECT_EQ(nsp_transforms_count_kind(&none, 0), 0);
    EXPECT_EQ(listing(nullptr), "");
}

TEST_F(TransformTable, FreeForgetsTheSwitchesAndTheSharedPointer) {
    std::vector<std::string> words = {"noalg"};
    std::vector<char *> names = {words[0].data()};
    speed_param sp = sp_test::defaults();
    // Establishes that the parameter block and the global share one array, so the free through
    // speed_transforms below concerns the same table.
    ASSERT_EQ(sp.transforms, speed_transforms);
    // The returned pointer is not needed: the call switches the shared table in place, turning
    // "noalg" on and "divisor" off.
    nsp_transforms_get(1, names.data());
    // The address is passed so that the call can null the global itself. The copy in sp.transforms
    // is not reached by that, so the later checks use a new parameter block.
    nsp_transforms_free(&speed_transforms);
    EXPECT_EQ(speed_transforms, nullptr);
    speed_param again = sp_test::defaults();
    EXPECT_EQ(nsp_transforms_count_on(&again), 1);
    EXPECT_STREQ(nsp_transform_get(&again, 5)->name, "divisor");
    // The count of 1 alone would also fit a table with only "noalg" on; this shows that the
    // default row is the one switched on.
    EXPECT_EQ(nsp_transform_get(&again, 5)->on, 1);
}

} // namespace
