// noalg, two_level and balanced on small sink groups against trees and
// costs worked out by hand; every result passes the tree check.
#include "fanout_support.h"

#include "mapping/fanout/fanout_util.h"
#include "mapping/fanout/two_level.h"
#include "shell/shell.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace {

using fs::shape;

// The shapes of all roots joined into one text, with the cost the optimizer reported. Neither
// refers to the tree, which is gone by the time the caller looks.
struct Result {
    std::string tree;
    fanout_cost_t cost;
};

Result run(fanout_optimize_t optimize, fanout_info_t *groups) {
    array_t *tree = fanout_tree_alloc();
    // Starts from the worst slack and a huge area, so a cost the optimizer failed to fill in
    // cannot match an expected one.
    fanout_cost_t cost = {MINUS_INFINITY, 1073741824.0};
    EXPECT_EQ(optimize(groups, tree, &cost), 1);
    // The optimizer leaves a flat array of nodes; they must be linked into a rooted tree before it
    // can be checked or its roots read.
    fanout_tree_build_rooted(tree);
    fanout_tree_check(tree, &cost, groups);
    array_t *roots = fanout_tree_get_roots(tree);
    std::string text;
    for (int i = 0; i < array_n(roots); i++)
        text += shape(array_fetch(fanout_node_t *, roots, i));
    array_free(roots);
    fanout_tree_free(tree, 0);
    return {text, cost};
}

// The sinks in x want the signal in the source's own polarity, those in y want it inverted. The
// slacks are required times at the source, after its own drive delay.
struct Case {
    const char *name;
    std::vector<fs::sink_spec> x, y;
    const char *tree;
    double slack_rise, slack_fall, area;
};

void run_cases(fanout_optimize_t optimize, const std::vector<Case> &cases) {
    for (const Case &c : cases) {
        // Each case gets its own world and source, so indices and loads do not depend on the cases
        // before it.
        fs::World w;
        w.source("a", POLAR_X);
        fanout_info_t groups[2] = {w.group(c.x), w.group(c.y)};
        Result r = run(optimize, groups);
        EXPECT_EQ(r.tree, c.tree) << c.name;
        EXPECT_PAIR(r.cost.slack, c.slack_rise, c.slack_fall);
        EXPECT_NEAR(r.cost.area, c.area, 1e-9) << c.name;
        fanout_info_free(&groups[0], 1);
        fanout_info_free(&groups[1], 1);
    }
}

// Source a: arrival 0, drive 0.5. buf: load 1, block 1.0, drive 0.1; inv:
// load 2, block 0.5, drive 0.2, area 1; inv2: load 4, block 0.8, drive 0.05.
TEST(Noalg, ThreeCases) {
    // In the last case the inverter branch decides: 9.1 at its input less 0.5 * 3 gives 7.6, while
    // s1 alone would leave 10 - 1.5 = 8.5. The area counts only the inverter added.
    run_cases(noalg_optimize,
              {
                  // a drives both (load 2): the tightest (8, 9) less 1.
                  {"own", {{"s1", 1, {10, 10}, 0}, {"s2", 1, {8, 9}, 0}}, {}, "a(s2,s1)", 7, 8, 0},
                  // inv: 10 - 0.2 * 2 - 0.5 = 9.1 at its input, a drives 2:
                  // 8.1; inv2 gets 9.1 too but loads a with 4.
                  {"other", {}, {{"s3", 2, {10, 10}, 0}}, "a(inv(s3))", 8.1, 8.1, 1},
                  // a drives s1 and inv: load 3.
                  {"both",
                   {{"s1", 1, {10, 10}, 0}},
                   {{"s3", 2, {10, 10}, 0}},
                   "a(s1,inv(s3))",
                   7.6,
                   7.6,
                   1},
              });
}

// With one buf, 10 - 0.1 * 2 - 1.0 = 8.8 at its input and 8.8 - 0.5 = 8.3 at the source. With two,
// 8.9 - 1.0 = 7.9. Driving both sinks directly would give 9, so two_level does not weigh its tree
// against having none; that is the tree noalg offers.
TEST(TwoLevel, HandTrees) {
    // One buf copy (two would load a twice as much): buf drives 2 at 0.1,
    // block 1, a drives buf's 1 at 0.5.
    run_cases(two_level_optimize, {
                                      {"own",
                                       {{"s1", 1, {10, 10}, 0}, {"s2", 1, {10, 10}, 0}},
                                       {},
                                       "a(buf(s1,s2))",
                                       8.3,
                                       8.3,
                                       2},
                                      // Inverters only for the other polarity: inv drives 1 + 1,
                                      // (10 - 0.4) - 0.5, a drives 2: 8.1; inv2: 9.9 - 0.8 - 2.
                                      {"other",
                                       {},
                                       {{"s3", 1, {10, 10}, 0}, {"s4", 1, {10, 10}, 0}},
                                       "a(inv(s3,s4))",
                                       8.1,
                                       8.1,
                                       1},
                                  });
    // For the same pair of sinks balanced must arrive at the same single buffer and the same cost
    // as two_level.
    run_cases(balanced_optimize, {
                                     {"own",
                                      {{"s1", 1, {10, 10}, 0}, {"s2", 1, {10, 10}, 0}},
                                      {},
                                      "a(buf(s1,s2))",
                                      8.3,
                                      8.3,
                                      2},
                                 });
}

TEST(TwoLevel, UnusedCopiesAreDropped) {
    fs::World w;
    w.source("a", POLAR_X);
    // With loads of zero a buffer pays nothing for taking another sink, so both can share one copy
    // and the others stay empty.
    fanout_info_t g = w.group({{"s1", 0, {10, 10}, 0}, {"s2", 0, {9, 9}, 0}});
    int buf = w.index_of("buf");
    std::FILE *out = std::tmpfile();
    com_set_out_stream(out);
    // The count goes in as the copies asked for and comes back as the copies used. The assignments
    // start at -1, so an entry never written would show.
    int m = 3, assignment[2] = {-1, -1};
    delay_time_t r = balanced_assign_sinks(&g, w.bounds().source_start, 0, buf, &m, assignment);
    com_set_out_stream(nullptr);
    std::rewind(out);
    char line[200] = {0};
    ASSERT_NE(std::fgets(line, sizeof line, out), nullptr);
    std::fclose(out);
    EXPECT_STREQ(line, "balanced: Some buffers in the two-level tree are not assigned sinks\n");
    // The returned time must be worked out with the reduced count: three copies would load a with
    // 3 and give 8 - 1.5 = 6.5 instead of 7.5.
    EXPECT_EQ(m, 1);
    EXPECT_EQ(assignment[0], 0);
    EXPECT_EQ(assignment[1], 0);
    // (9 - 0) - 1.0 at buf's input; a drives one buf: 0.5.
    EXPECT_PAIR(r, 7.5, 7.5);
    fanout_info_free(&g, 1);
}

} // namespace

#include "mapping/fanout/fanout_dump.h"
#include "network/io/io.h"

#include <deque>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <unistd.h>

namespace {

// A file that cannot be opened reads as an empty string, so a search for text that must be there
// then fails.
std::string read_file(const std::string &path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST(FanoutDump, FilesNumberedHereUnderTheBaseName) {
    namespace fsys = std::filesystem;
    // The dump writes to the current directory, so the test moves into one of its own, with the
    // process id in its name to keep parallel runs apart. The alias is fsys because fs is already
    // the test support namespace.
    fsys::path saved = fsys::current_path();
    fsys::path dir = fsys::temp_directory_path() / ("fanout_dump_" + std::to_string(getpid()));
    fsys::create_directories(dir);
    fsys::current_path(dir);
    {
        fs::World w;
        // The slashes matter: the files must be named after the last part only, t, while the
        // .model line keeps the whole name. No directory called some may appear.
        network_set_name(w.net, "some/dir/t");
        fanout_alg_t alg{};
        fanout_dump_init(w.net, &alg);
        ASSERT_EQ(alg.optimize, fanout_dump_optimize);
        fanout_prop_t threshold = {"dump_threshold", 20, nullptr};
        // Hands the threshold over directly, without going through the registry's set-up.
        fanout_dump_set_dump_threshold(&alg, &threshold);
        fanout_dump_set_writer(write_blif_wrapped);
        w.source("a", POLAR_X);
        auto sinks = [](const char *prefix, int n) {
            std::vector<fs::sink_spec> out;
            for (int i = 0; i < n; i++) {
                // A vector would move its strings as it grew, and the characters of a short string
                // move with it. A deque leaves its elements in place when appending, and static
                // keeps them alive after the lambda returns, so the pointers in the sink specs
                // stay valid.
                static std::deque<std::string> names; // stable addresses
                names.push_back(prefix + std::to_string(i));
                out.push_back({names.back().c_str(), 1.0, {5.0, 5.0}, 0});
            }
            return out;
        };
        // Three passes: 14 + 5 sinks, one short of the threshold, write nothing; 15 + 5 reach it
        // and write t.0.fanout; 20 + 0 write t.1.fanout. The threshold thus counts both groups
        // together, and 20 itself is enough.
        for (int n : {19, 20, 20}) {
            fanout_info_t groups[2] = {w.group(sinks("x", n - 5)),
                                       w.group(sinks(n == 20 ? "y" : "z", 5))};
            // Once the first dump exists this is the last pass, which needs sinks of one polarity
            // only. The groups built above are freed before they are replaced.
            if (n == 20 && fsys::exists("t.0.fanout")) {
                fanout_info_free(&groups[0], 1);
                fanout_info_free(&groups[1], 1);
                groups[0] = w.group(sinks("x", 20));
                groups[1] = w.group({});
            }
            array_t *tree = fanout_tree_alloc();
            fanout_cost_t cost{};
            // Dumping never yields a tree: it returns 0, leaves the array empty and raises the
            // area, zero on entry, to a huge value.
            EXPECT_EQ(fanout_dump_optimize(groups, tree, &cost), 0);
            EXPECT_DOUBLE_EQ(cost.area, 1073741824.0);
            EXPECT_EQ(array_n(tree), 0);
            fanout_tree_free(tree, 0);
            fanout_info_free(&groups[0], 1);
            fanout_info_free(&groups[1], 1);
            if (n == 19) {
                EXPECT_TRUE(fsys::is_empty(dir));
            }
        }
        fanout_dump_set_writer(nullptr);
    }
    // Numbering starts at the first group actually written; the pass below the threshold uses up
    // no number.
    std::string first = read_file("t.0.fanout"), second = read_file("t.1.fanout");
    EXPECT_NE(first.find(".model some/dir/t.0.fanout"), std::string::npos) << first;
    EXPECT_NE(first.find(".inputs a\n"), std::string::npos) << first;
    // The y sinks need the inverted signal, so the first file has an inverter fed by a. The second
    // has no such sinks and must not mention one.
    EXPECT_NE(first.find(".gate inv2 a=a O=.inv."), std::string::npos) << first;
    EXPECT_NE(first.find("y4(0)"), std::string::npos) << first;
    EXPECT_EQ(second.find(".inv."), std::string::npos) << second;
    EXPECT_FALSE(fsys::exists("some"));
    // Leaves the directory before deleting it, and puts the process back where later tests expect
    // to run.
    fsys::current_path(saved);
    fsys::remove_all(dir);
}

} // namespace
