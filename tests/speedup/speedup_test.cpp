// speed_up in its fast mode through its handler, against the truth-table
// evaluator on ripple adders and random networks under three delay models;
// the node-level steps, the loop's stops and texts, the trial copy and the
// saved network.
#include "capture.h"
#include "speed_nets.h"
#include "speed_support.h"

#include "foundation/util.h"
#include "mapping/library.h"
#include "mapping/map.h"
#include "network/io/io.h"
#include "network/node_algebra.h"
#include "shell/shell.h"
#include "speedup/new_speed.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

using sp_test::function_of;

// Calls the command handler as the shell would. The words are taken by value because argv points
// into their own buffers, which stay alive until the handler returns. There is no closing null
// pointer after the last word, so the count alone bounds the list. The network goes in by address,
// so callers must go on with *net after the call.
int run(network_t **net, std::vector<std::string> words) {
    std::vector<char *> argv;
    for (std::string &w : words)
        argv.push_back(w.data());
    return com_speed_up(net, (int)argv.size(), argv.data());
}

using bn::ripple_adder;

// Nodes of two to four fanins over a pool of the inputs and the latest
// nodes; what nothing reads drives an output.
network_t *random_network(unsigned seed, int inputs, int nodes) {
    // The generator's output is fixed by the seed, so a seed with the same two sizes gives the
    // same sequence of draws on each run. Adding, dropping or reordering a draw changes the
    // networks that follow from it.
    std::mt19937 rng(seed);
    network_t *net = network_alloc();
    std::vector<node_t *> pool;
    for (int i = 0; i < inputs; i++)
        pool.push_back(nb::input(net, ("x" + std::to_string(i)).c_str()));
    for (int k = 0; k < nodes; k++) {
        int nin = 2 + (int)(rng() % 3);
        std::vector<node_t *> fanins;
        // Draws again until the fanins are distinct. The first node can only choose among the
        // inputs, so inputs must be at least 4, the largest fanin count; with fewer this loop
        // might never end.
        while ((int)fanins.size() < nin) {
            // Once a node exists, about half the draws take one of the latest nodes, at most 8
            // back, which makes the network deep rather than flat. The window is cut to the number
            // of nodes so far: with 10 inputs and 3 nodes the offset is 0 to 2, which picks index
            // 12 down to 10 and never an input.
            node_t *f =
                (int)pool.size() > inputs && rng() % 2
                    ? pool[pool.size() - 1 - rng() % std::min<size_t>(8, pool.size() - inputs)]
                    : pool[rng() % inputs];
            if (std::find(fanins.begin(), fanins.end(), f) == fanins.end())
                fanins.push_back(f);
        }
        std::vector<std::string> rows = tt::random_rows(rng, nin, 1 + (int)(rng() % 3), 0.7);
        node_t *n = nb::loose(("g" + std::to_string(k)).c_str(), fanins, rows);
        // Drops fanins the random cover does not depend on, so a node may end with fewer than were
        // drawn. This is done while the node is still loose, before the network takes it.
        node_minimum_base(n);
        network_add_node(net, n);
        pool.push_back(n);
    }
    // Without an output these nodes would be dead logic. The output takes the pool index as its
    // number, so with 10 inputs the first node could only drive o10.
    for (size_t i = (size_t)inputs; i < pool.size(); i++)
        if (node_num_fanout(pool[i]) == 0)
            nb::output(net, pool[i], ("o" + std::to_string(i)).c_str());
    return net;
}

// Each output's function over the original inputs, found by name (an input
// nothing reads any more may be gone).
std::map<std::string, tt::table> outputs_over(network_t *net, const std::vector<std::string> &pis) {
    // The leaves follow the order of pis, so a given variable has the same position in the tables
    // of each network and the tables can be compared directly.
    std::vector<node_t *> leaves;
    std::vector<node_t *> placeholders;
    for (const std::string &name : pis) {
        node_t *pi = network_find_node(net, name.c_str());
        // A missing input still needs its place among the leaves, or the later variables would
        // shift. A fresh node that nothing reads fills the gap.
        if (pi == nullptr) {
            pi = node_alloc();
            placeholders.push_back(pi);
        }
        leaves.push_back(pi);
    }
    tt::evaluator e(leaves);
    std::map<std::string, tt::table> out;
    for (ls_item *item = net->po->first; item != nullptr; item = item->next)
        out[((node_t *)item->data)->name] = e.of((node_t *)item->data);
    // The placeholders are among the evaluator's leaves, so they are freed only after the last
    // table has been computed.
    for (node_t *p : placeholders)
        node_free(p);
    return out;
}

std::vector<std::string> pi_names(network_t *net) {
    std::vector<std::string> names;
    for (ls_item *item = net->pi->first; item != nullptr; item = item->next)
        names.push_back(((node_t *)item->data)->name);
    return names;
}

// The figure the loop compares: least output slack with required times,
// else the latest arrival (negated, so that larger is always better).
double goodness(network_t *net, int model, bool slack) {
    // Traces the network again under the given model, since the figures read below depend on the
    // arrivals and required times of that trace. A latest arrival of 7 comes back as -7 and so
    // ranks above one of 8, while slack is already better when larger.
    EXPECT_TRUE(delay_trace(net, (delay_model_t)model));
    double value;
    if (slack) {
        speed_min_slack_output(net, &value);
        return value;
    }
    delay_latest_output(net, &value);
    return -value;
}

// Gives the inputs uneven arrivals, with rise and fall differing: input 5 gets rise 2 and fall 1.
// The counter k is not reset between the loops, so the required rise of the outputs, from 2.0 to
// 4.0, depends on the number of inputs too; after 9 inputs the first output gets 2.0.
void set_timing(network_t *net) {
    int k = 0;
    for (ls_item *item = net->pi->first; item != nullptr; item = item->next, k++) {
        delay_set_parameter((node_t *)item->data, DELAY_ARRIVAL_RISE, (double)(k % 3));
        delay_set_parameter((node_t *)item->data, DELAY_ARRIVAL_FALL, (double)(k % 2));
    }
    for (ls_item *item = net->po->first; item != nullptr; item = item->next, k++) {
        delay_set_parameter((node_t *)item->data, DELAY_REQUIRED_RISE, 2.0 + k % 3);
        delay_set_parameter((node_t *)item->data, DELAY_REQUIRED_FALL, 2.5);
    }
}

// Rise and fall by name: arrivals for inputs, required times for outputs. Comparing two of these
// maps also compares their names, so an input that vanished would show up here even though
// outputs_over tolerates it.
std::map<std::string, std::vector<double>> timing_of(network_t *net) {
    std::map<std::string, std::vector<double>> t;
    for (ls_item *item = net->pi->first; item != nullptr; item = item->next) {
        node_t *n = (node_t *)item->data;
        t[n->name] = {delay_get_parameter(n, DELAY_ARRIVAL_RISE),
                      delay_get_parameter(n, DELAY_ARRIVAL_FALL)};
    }
    for (ls_item *item = net->po->first; item != nullptr; item = item->next) {
        node_t *n = (node_t *)item->data;
        t[n->name] = {delay_get_parameter(n, DELAY_REQUIRED_RISE),
                      delay_get_parameter(n, DELAY_REQUIRED_FALL)};
    }
    return t;
}

// Holds the mapping library for the length of a test. The destructor also runs when a failed
// ASSERT leaves the test early. Declared first in a test, it is destroyed last, after the stream
// captures.
struct library_scope {
    library_t *library = ms::read_library_file(std::string(MAPPING_DATA) + "/map/lib15.genlib");
    ~library_scope() { ms::release_library(library); }
};

using words = std::vector<std::string>;

// One network under one delay model, with the option lists to try on it. The lists are held by
// pointer, so the vector has to outlive the call to check_variants. The model is kept as text
// because it serves both as the -m argument and as the name looked up for the test's own traces.
struct variant_row {
    std::string label;
    std::function<network_t *()> make;
    bool timing;
    std::string model;
    const std::vector<words> *variants;
};

// Every variant of speed_up on every row keeps the function and the timing
// data, and the loop never ends slower than the two-input decomposition it
// starts from.
void check_variants(const std::vector<variant_row> &rows) {
    using row = variant_row;
    for (const row &r : rows) {
        // The original is never passed to the command. Each variant works on fresh copies, so no
        // result leaks into the next one, and the expected functions and timing are computed once
        // per row.
        network_t *original = r.make();
        if (r.timing)
            set_timing(original);
        std::vector<std::string> pis = pi_names(original);
        auto want = outputs_over(original, pis);
        auto kept = timing_of(original);
        int model = delay_get_model_from_name(r.model.c_str());
        for (const words &variant : *r.variants) {
            std::string what = r.label + (r.timing ? " timed" : "") + " -m " + r.model;
            for (const std::string &w : variant)
                what += " " + w;
            words command = {"speed_up", "-m", r.model};
            command.insert(command.end(), variant.begin(), variant.end());
            network_t *net = speed_network_dup(original);
            network_t *base = speed_network_dup(original);
            // A failed ASSERT returns from check_variants and not only from this variant, so the
            // remaining variants and rows are then skipped.
            ASSERT_EQ(run(&net, command), 0) << what;
            EXPECT_EQ(outputs_over(net, pis), want) << what;
            EXPECT_EQ(timing_of(net), kept) << what;
            EXPECT_CONSISTENT(net);
            // The loop starts from the two-input decomposition and keeps
            // only what is faster; one pass (-c) keeps what it did.
            bool loop = std::find(variant.begin(), variant.end(), "-c") == variant.end() &&
                        std::find(variant.begin(), variant.end(), "-i") == variant.end();
            if (loop) {
                // The same options with -i added stop at the two-input decomposition, which gives
                // the starting point to measure against. Other options of the variant stay in
                // place, so both runs begin alike.
                command.push_back("-i");
                ASSERT_EQ(run(&base, command), 0);
                // Larger is better for either figure: an arrival of 7 against 8 compares -7 with
                // -8 and passes. The 1e-6 lets equal results pass despite rounding.
                EXPECT_GE(goodness(net, model, r.timing) + 1e-6, goodness(base, model, r.timing))
                    << what;
            }
            network_free(base);
            network_free(net);
        }
        network_free(original);
    }
}

TEST(SpeedUp, FastModeKeepsTheFunctionTheTimingDataAndNeverEndsSlower) {
    // The library must be current before any row runs, because the mapped rows need it. The
    // captures take the command's output and error text, which this test does not check.
    library_scope lib;
    stream_capture out(stream_capture::OUT);
    stream_capture err(stream_capture::ERR);
    // The variants with -c or -i are checked for function, timing data and consistency only; the
    // rest are compared with the two-input decomposition as well.
    const std::vector<words> all = {{"-f"},
                                    {"-f", "-c"},
                                    {"-f", "-i"},
                                    {"-f", "-d", "2"},
                                    {"-f", "-w", "0.5"},
                                    {"-f", "-A"},
                                    {"-f", "-r"},
                                    {"-f", "-p"},
                                    {"-f", "-R"},
                                    {"-f", "-a", "3"},
                                    {"-f", "-c", "-t", "2"}};
    const std::vector<words> some = {{"-f"}, {"-f", "-c"}, {"-f", "-p"}, {"-f", "-a", "3"}};
    const std::vector<words> few = {{"-f"}, {"-f", "-A", "-w", "1"}, {"-f", "-c"}};
    const std::vector<variant_row> rows = {
        {"adder 4", [] { return ripple_adder(4); }, true, "unit", &all},
        {"random 1", [] { return random_network(1, 10, 40); }, false, "unit", &all},
        {"adder 6", [] { return ripple_adder(6); }, true, "unit-fanout", &some},
        {"random 2", [] { return random_network(2, 12, 60); }, false, "unit-fanout", &some},
        {"adder 4", [] { return ripple_adder(4); }, false, "mapped", &few},
        {"random 1", [] { return random_network(1, 10, 40); }, true, "mapped", &few},
    };
    check_variants(rows);
}

TEST(SpeedUp, NewModeKeepsTheFunctionTheTimingDataAndNeverEndsSlower) {
    library_scope lib;
    stream_capture out(stream_capture::OUT);
    stream_capture err(stream_capture::ERR);
    // Without -f the command takes its other mode, and the empty list runs it with nothing but the
    // model. None of these lists holds -c or -i, so each one also goes through the speed
    // comparison.
    const std::vector<words> all = {
        {},     {"-l", "2"}, {"-s", "transitive"}, {"-s", "compromise"}, {"-s", "tree"},
        {"-n"}, {"-B"},      {"-d", "2", "-r"}};
    const std::vector<words> few = {{}, {"-l", "2"}, {"-B"}};
    const std::vector<variant_row> rows = {
        {"adder 4", [] { return ripple_adder(4); }, true, "unit-fanout", &all},
        {"random 2", [] { return random_network(2, 12, 60); }, false, "unit-fanout", &all},
        {"adder 4", [] { return ripple_adder(4); }, false, "mapped", &few},
        {"random 1", [] { return random_network(1, 10, 40); }, true, "mapped", &few},
    };
    check_variants(rows);
}

TEST(SpeedUp, NamedNodesAloneAreDecomposed) {
    network_t *net = ripple_adder(4);
    std::vector<std::string> pis = pi_names(net);
    auto want = outputs_over(net, pis);
    // Both nodes are looked up before the command and read after it, so the test relies on the
    // command working in place: neither the network nor these two nodes may be replaced by copies.
    node_t *s3 = network_find_node(net, "s3");
    node_t *s2 = network_find_node(net, "s2");
    int s2_fanins = s2->nin;
    stream_capture out(stream_capture::OUT);
    ASSERT_TRUE(delay_trace(net, DELAY_MODEL_UNIT));
    // The name is given twice, so the command also has to cope with meeting a node it has already
    // decomposed. Only s3 may change; s2 must keep its fanin count.
    ASSERT_EQ(run(&net, {"speed_up", "-f", "s3", "s3"}), 0);
    EXPECT_EQ(outputs_over(net, pis), want);
    EXPECT_LE(s3->nin, 2);
    EXPECT_EQ(s2->nin, s2_fanins);
    network_free(net);
}

TEST(SpeedUp, OptionAndLibraryFailures) {
    stream_capture out(stream_capture::OUT);
    stream_capture err(stream_capture::ERR);
    network_t *net = ripple_adder(2);
    EXPECT_EQ(run(&net, {"speed_up", "-m", "bogus"}), 1);
    std::string text = err.take();
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    // The usage text after it is left open.
    EXPECT_EQ(text.rfind("Unknown delay model bogus\nusage: speed_up", 0), 0u) << text;
    EXPECT_EQ(out.take().rfind("*********      General options       **********\n", 0), 0u);
    // Clears the current library, so the result does not depend on which tests ran before. The
    // request for the library model is first turned into the mapped one, on the output stream, and
    // only then fails for want of a library, on the error stream.
    lib_set_library(nullptr);
    EXPECT_EQ(run(&net, {"speed_up", "-m", "library"}), 1);
    EXPECT_EQ(out.take(), "Using MAPPED model instead of LIBRARY\n");
    EXPECT_EQ(err.take(), "Need to define a library\n");
    // A network without any node is not an error: the command returns 0 and adds no output.
    network_t *empty = network_alloc();
    EXPECT_EQ(run(&empty, {"speed_up", "-f"}), 0);
    EXPECT_EQ(network_num_po(empty), 0);
    network_free(empty);
    network_free(net);
}

TEST(SpeedUp, DefaultModeRunsTheNetworkLevelSpeedUp) {
    network_t *net = ripple_adder(4);
    std::vector<std::string> pis = pi_names(net);
    auto want = outputs_over(net, pis);
    stream_capture out(stream_capture::OUT);
    network_t *two_input = network_dup(net);
    // A copy taken only as far as the two-input decomposition supplies the starting delay. Both
    // networks are traced under unit-fanout, so that start and end are on the same scale.
    ASSERT_EQ(run(&two_input, {"speed_up", "-i"}), 0);
    ASSERT_TRUE(delay_trace(two_input, DELAY_MODEL_UNIT_FANOUT));
    double start;
    delay_latest_output(two_input, &start);
    ASSERT_EQ(run(&net, {"speed_up", "-T"}), 0);
    EXPECT_EQ(outputs_over(net, pis), want);
    ASSERT_TRUE(delay_trace(net, DELAY_MODEL_UNIT_FANOUT));
    double end;
    delay_latest_output(net, &end);
    // The carry chain gets shorter than after the two-input decomposition.
    EXPECT_LT(end, start);
    // Nothing was taken from the capture before, so the text covers both runs. The heading has to
    // be its very beginning, which means that the -i run must print nothing.
    std::string text = out.take();
    EXPECT_EQ(
        text.rfind("distance = 3 , Selection = CRITICAL, AGG-B, Transforms:  \"divisor\"\n", 0), 0u)
        << text;
    network_free(two_input);
    network_free(net);
}

TEST(SpeedLoop, TraceShowsTheDistanceScheduleAndEachAcceptance) {
    network_t *net = ripple_adder(8);
    stream_capture out(stream_capture::OUT);
    ASSERT_EQ(run(&net, {"speed_up", "-f", "-T"}), 0);
    std::string text = out.take();
    std::vector<std::string> headers;
    std::istringstream lines(text);
    std::string line, last;
    int accepted = 0, gave_up = 0;
    while (std::getline(lines, line)) {
        if (line.rfind("distance = ", 0) == 0) {
            headers.push_back(line);
        } else if (line.rfind("\tDelay  ", 0) == 0) {
            // "\tDelay  D -> D1 ...": the give-up line repeats D.
            double d, d1;
            // Blanks in the format match any run of white space, so the tab and the double blank
            // need no exact count. A line going from 9.00 to 8.00 counts as accepted, one from
            // 9.00 to 9.00 as given up.
            ASSERT_EQ(std::sscanf(line.c_str(), "\tDelay %lf -> %lf", &d, &d1), 2) << line;
            (d1 < d - 1e-6 ? accepted : gave_up)++;
            EXPECT_LE(d1, d) << line;
        }
    }
    // The distance climbs from 3 to 5 and comes back to 3, five runs in all. Each run ends with
    // one give-up line, hence the count of five below.
    EXPECT_EQ(headers, (std::vector<std::string>{
                           "distance = 3   threshold = 0.5", "distance = 4   threshold = 0.5",
                           "distance = 5   threshold = 0.5", "distance = 4   threshold = 0.5",
                           "distance = 3   threshold = 0.5"}));
    EXPECT_EQ(gave_up, 5);
    EXPECT_GT(accepted, 0) << text;
    network_free(net);
}

TEST(SpeedLoop, MetRequiredTimesStopIt) {
    network_t *net = ripple_adder(4);
    // Required times of 100 lie far beyond any arrival in a four-bit adder, so each output has
    // positive slack from the start and there is nothing to gain.
    for (ls_item *item = net->po->first; item != nullptr; item = item->next) {
        delay_set_parameter((node_t *)item->data, DELAY_REQUIRED_RISE, 100.0);
        delay_set_parameter((node_t *)item->data, DELAY_REQUIRED_FALL, 100.0);
    }
    stream_capture out(stream_capture::OUT);
    ASSERT_EQ(run(&net, {"speed_up", "-f", "-T"}), 0);
    std::string text = out.take();
    // Five runs of the schedule, each stopping before its first iteration.
    std::string header = "distance = 3   threshold = 0.5\nTiming constraints are met\n";
    EXPECT_EQ(text.rfind(header, 0), 0u) << text;
    // A line starting with a tab and Slack would report an iteration, so its absence shows that
    // none was made.
    EXPECT_EQ(text.find("\tSlack"), std::string::npos) << text;
    // A record built outside a command says nothing.
    speed_param sp = sp_test::defaults();
    sp.new_mode = 0;
    sp.use_slack = 1;
    // The loop is entered directly, past the command and its option parsing, with the network's
    // address because the loop may put another network in its place.
    speed_up_loop(&net, &sp);
    EXPECT_EQ(out.take(), "");
    network_free(net);
}

TEST(SpeedLoop, RedundancyRemovalRunsOnlyOffTheMappedModel) {
    library_scope lib;
    stream_capture out(stream_capture::OUT);
    for (const char *model : {"unit", "mapped"}) {
        network_t *net = ripple_adder(3);
        ASSERT_EQ(run(&net, {"speed_up", "-f", "-c", "-R", "-m", model}), 0);
        ASSERT_EQ(run(&net, {"speed_up", "-f", "-d", "2", "-R", "-m", model}), 0);
        // The text is taken once for both runs, the single pass and the loop. Under unit at least
        // one of them has to print the message; under mapped neither may.
        std::string text = out.take();
        EXPECT_EQ(text.find("Be patient, running red removal ...\n") != std::string::npos,
                  std::string(model) == "unit")
            << model << text;
        network_free(net);
    }
}

TEST(SpeedSteps, TwoInputAndIsLeftAloneWithItsArrival) {
    network_t *net = network_alloc();
    node_t *a = nb::input(net, "a"), *b = nb::input(net, "b");
    delay_set_parameter(a, DELAY_ARRIVAL_RISE, 2.0);
    delay_set_parameter(a, DELAY_ARRIVAL_FALL, 2.0);
    node_t *n = nb::gate(net, "n", {a, b}, {"11"});
    nb::output(net, n, "f");
    speed_param sp = sp_test::defaults();
    // A two-input AND is already as small as the decomposition makes nodes, so the same node must
    // survive with both fanins. Its arrival is still computed: 2.0 from a plus the unit delay of
    // 1.0 gives 3.0, later than anything b brings.
    speed_decomp_node(net, n, &sp, 0);
    EXPECT_EQ(network_find_node(net, "n"), n);
    EXPECT_EQ(n->nin, 2);
    EXPECT_EQ(sp_test::stored(n).rise, 3.0);
    network_free(net);
}

TEST(SpeedSteps, ResubstitutionIntoAnExistingNode) {
    // f = a b feeds h = f + c; g = a b drives an output. f becomes g, then
    // collapses into h and is left without readers.
    for (bool excluded : {false, true}) {
        network_t *net = network_alloc();
        node_t *a = nb::input(net, "a"), *b = nb::input(net, "b"), *c = nb::input(net, "c");
        node_t *g = nb::gate(net, "g", {a, b}, {"11"});
        nb::output(net, g, "og");
        node_t *f = nb::gate(net, "f", {a, b}, {"11"});
        node_t *h = nb::gate(net, "h", {f, c}, {"1-", "-1"});
        nb::output(net, h, "oh");
        auto want = tt::network_outputs(net);
        // The table is keyed by node pointer and lists nodes that must not be used as the
        // replacement. With g in it, f has no other match and the call returns 0.
        st_table *table = st_new_table(st_compare_pointers, st_hash_pointer);
        if (excluded)
            st_insert(table, g, 0);
        EXPECT_EQ(speed_resub_node(net, f, table), excluded ? 0 : 1);
        st_release_table(table);
        // Only after a successful substitution has f lost its reader, so only then may it be
        // deleted. In the excluded case h still reads f, and the network must be left as it was.
        if (!excluded) {
            EXPECT_GE(node_get_fanin_index(h, g), 0);
            network_delete_node(net, f);
        }
        EXPECT_EQ(tt::network_outputs(net), want);
        EXPECT_CONSISTENT(net);
        network_free(net);
    }
}

TEST(SpeedSteps, OutputBuffersGoAndOutputInvertersStay) {
    // A cone wide enough for a cut, ending in a buffer to f and an
    // inverter to g.
    network_t *net = network_alloc();
    std::vector<node_t *> in;
    for (int i = 0; i < 6; i++)
        in.push_back(nb::input(net, ("i" + std::to_string(i)).c_str()));
    // With m = i0 i1 + i2 and n = m i3 i4 i5, the cone has two levels and six inputs. Both output
    // gates read n, so one network tests the buffer and the inverter together.
    node_t *m = nb::gate(net, "m", {in[0], in[1], in[2]}, {"11-", "--1"});
    node_t *n = nb::gate(net, "n", {m, in[3], in[4], in[5]}, {"1111"});
    node_t *buf = nb::gate(net, "buf", {n}, {"1"});
    node_t *inv = nb::gate(net, "inv", {n}, {"0"});
    node_t *f = nb::output(net, buf, "f");
    node_t *g = nb::output(net, inv, "g");
    auto want = tt::network_outputs(net);
    // At distance 0 a cone is a node and its fanins: the one-input buffer
    // and inverter cannot be weighed, so the cut takes n or m.
    speed_param sp = sp_test::defaults();
    sp.new_mode = 0;
    sp.distance = 0;
    // The arrivals have to be in place before the network-level step, which is called here
    // directly and not through the command.
    ASSERT_TRUE(delay_trace(net, DELAY_MODEL_UNIT));
    speed_up_network(net, &sp);
    EXPECT_EQ(tt::network_outputs(net), want);
    // n, an AND, decomposes into a tree of two-input ANDs under its name.
    EXPECT_EQ(f->fanin[0], n);
    // The buffer must be gone, with f reading n itself, whereas the inverter changes the function
    // and therefore has to stay in front of g.
    EXPECT_EQ(network_find_node(net, "buf"), nullptr);
    EXPECT_EQ(node_function(g->fanin[0]), NODE_INV);
    EXPECT_CONSISTENT(net);
    network_free(net);
}

TEST(SpeedSteps, OrderPutsANodeBeforeItsFaninsAndKeepsUnrelatedOnesInPlace) {
    network_t *net = network_alloc();
    node_t *a = nb::input(net, "a"), *b = nb::input(net, "b");
    node_t *p = nb::gate(net, "p", {a, b}, {"11"});
    node_t *q = nb::gate(net, "q", {p, b}, {"10"});
    node_t *r = nb::gate(net, "r", {q, a}, {"1-", "-1"});
    node_t *u = nb::gate(net, "u", {a, b}, {"01"}); // related to none of them
    node_t *v = nb::gate(net, "v", {a, b}, {"00"});
    nb::output(net, r, "f");
    nb::output(net, u, "g");
    nb::output(net, v, "h");
    array_t *nodes = array_alloc(sizeof(node_t *), 0);
    // Here q reads p and r reads q, while u and v are tied to the others only through the shared
    // inputs. The starting order matters, because ties keep it.
    for (node_t *x : {u, p, v, r, q})
        array_insert_last(node_t *, nodes, x);
    speed_param sp = sp_test::defaults();
    // The order comes back in an array of its own: the one passed in must still hold its five
    // nodes, and each array is freed separately.
    array_t *order = speed_order_nodes(nodes, &sp, nullptr);
    std::vector<std::string> names;
    for (int i = 0; i < array_n(order); i++)
        names.push_back(array_fetch(node_t *, order, i)->name);
    // The comparison is no order: the merge of (u p) and (v r q) meets p
    // only beside u and v, which it ties with, so p stays ahead of r and q,
    // where the C library's merge sort leaves it too. Within (r q) the
    // reader r goes first.
    EXPECT_EQ(names, (std::vector<std::string>{"u", "p", "v", "r", "q"}));
    EXPECT_EQ(array_n(nodes), 5);
    array_free(order);
    array_free(nodes);
    network_free(net);
}

TEST(SpeedSteps, DelayReportOfANetworkWithoutOutputs) {
    network_t *net = network_alloc();
    nb::input(net, "a");
    stream_capture out(stream_capture::OUT);
    ASSERT_TRUE(delay_trace(net, DELAY_MODEL_UNIT));
    // No output ever updates the extremes, so they are printed at their starting values: -10000
    // for the maxima and 10000 for the minimum. The sums and counts stay at 0, and a lone input
    // has no gate area.
    speed_report_delay_data(zebout, net);
    EXPECT_EQ(out.take(), "# of outputs:          0\n"
                          "total gate area:       0.00\n"
                          "maximum arrival time: (-10000.00,-10000.00)\n"
                          "maximum po slack:     (-10000.00,-10000.00)\n"
                          "minimum po slack:     (10000.00,10000.00)\n"
                          "total neg slack:      (0.00,0.00)\n"
                          "# of failing outputs:  0\n");
    network_free(net);
}

int dup_daemon_runs = 0;
void count_dup(node_t *, node_t *) {
    dup_daemon_runs++;
}

TEST(SpeedTrial, CopyKeepsNamesOrderDelayDataAndBindingsButRunsNoDuplicationDaemon) {
    library_scope lib;
    // The test never removes the daemon again, so the static flag keeps a repeated run in the same
    // process from registering it twice, which would count each duplication double.
    static bool registered = false;
    if (!registered) {
        node_register_daemon(DAEMON_DUP, count_dup);
        registered = true;
    }
    network_t *net = ripple_adder(3);
    set_timing(net);
    map_options_t options = ms::defaults(lib.library);
    network_t *mapped = ms::map_network(net, options);
    ASSERT_NE(mapped, nullptr);
    network_free(net);
    // Building and mapping above may duplicate nodes, so the counter is cleared right before the
    // copy. It is checked straight after, before other calls can raise it.
    dup_daemon_runs = 0;
    network_t *copy = nsp_network_dup(mapped);
    EXPECT_EQ(dup_daemon_runs, 0);
    EXPECT_EQ(nsp_network_dup(nullptr), nullptr);
    EXPECT_CONSISTENT(copy);
    // Both node lists are walked in step, which compares order as well as content. The loop stops
    // at the shorter list, so the comparison of x and y after it is needed: they are equal only if
    // both reached null, meaning that the lists have the same length.
    ls_item *x = mapped->nodes->first, *y = copy->nodes->first;
    for (; x != nullptr && y != nullptr; x = x->next, y = y->next) {
        node_t *a = (node_t *)x->data, *b = (node_t *)y->data;
        EXPECT_STREQ(a->name, b->name);
        ASSERT_EQ(a->nin, b->nin);
        for (int i = 0; i < a->nin; i++)
            EXPECT_STREQ(a->fanin[i]->name, b->fanin[i]->name);
        // The gate itself is shared with the library and not copied, so the two pointers must be
        // equal.
        EXPECT_EQ(lib_gate_of(a), lib_gate_of(b)) << a->name;
        for (int code : {DELAY_ARRIVAL_RISE, DELAY_ARRIVAL_FALL, DELAY_REQUIRED_RISE})
            EXPECT_EQ(delay_get_parameter(a, code), delay_get_parameter(b, code)) << a->name;
    }
    EXPECT_EQ(x, y);
    EXPECT_EQ(timing_of(copy), timing_of(mapped));
    // The bindings name the copy's own nodes.
    EXPECT_TRUE(lib_network_is_mapped(copy));
    network_free(copy);
    network_free(mapped);
}

TEST(SpeedSave, AHostileNameWritesOnePrivateFile) {
    // The process id keeps parallel test processes apart, and a directory of its own lets the test
    // count the files written.
    std::string dir = testing::TempDir() + "speed_save_" + std::to_string(getpid());
    std::filesystem::create_directories(dir);
    const char *old = std::getenv("TMPDIR");
    // The value is copied before setenv, which may invalidate the pointer from getenv. Afterwards
    // old serves only to tell an unset variable from an empty one.
    std::string saved_tmpdir = old != nullptr ? old : "";
    setenv("TMPDIR", dir.c_str(), 1);
    stream_capture out(stream_capture::OUT);
    speed_saved_network = nullptr;
    speed_save_network();
    EXPECT_EQ(out.take(), "Nothing needs to be saved\n");

    network_t *net = ripple_adder(2);
    net->name = util_strsav("x; !rm -rf /../../y z");
    speed_saved_network = net;
    speed_save_network();
    std::string text = out.take();
    std::vector<std::filesystem::path> files;
    for (const auto &entry : std::filesystem::directory_iterator(dir))
        files.push_back(entry.path());
    // Must stop the test on failure, since files[0] is read from here on.
    ASSERT_EQ(files.size(), 1u);
    std::string file = files[0].filename();
    // Blanks, semicolon, exclamation mark and slashes each become an underscore, while letters,
    // dots and the hyphen stay. With no slash left, the dots cannot lead out of the directory.
    // What follows the last dot varies, so only the prefix is compared.
    EXPECT_EQ(file.rfind("x___rm_-rf__.._.._y_z.blif.", 0), 0u) << file;
    EXPECT_EQ(text, "Saving optimized network in " + files[0].string() + " on hostname\n");
    struct stat st;
    ASSERT_EQ(stat(files[0].c_str(), &st), 0);
    // Owner read and write only; the mask removes the file type bits from the mode.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    FILE *in = std::fopen(files[0].c_str(), "r");
    network_t *back = nullptr;
    // Reading the file back shows that it is complete BLIF and not just present under the right
    // name.
    EXPECT_EQ(read_blif_network(in, &back), 1);
    std::fclose(in);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(network_num_po(back), network_num_po(net));
    network_free(back);
    // The global still points at net, so it is cleared before net is freed.
    speed_saved_network = nullptr;
    network_free(net);
    std::filesystem::remove_all(dir);
    if (old != nullptr)
        setenv("TMPDIR", saved_tmpdir.c_str(), 1);
    else
        unsetenv("TMPDIR");
}

} // namespace
