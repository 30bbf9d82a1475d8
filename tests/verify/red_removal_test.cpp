// red_removal end to end on generated networks with redundancies put in:
// the network keeps its function on the care set (BDDs of don't-care
// folded copies, truth tables, and for latches simulation from the initial
// state), every fault left is testable, literals do not grow; the loops'
// postponement and the removals that change nothing; the faults a test from
// the initial state cannot show; the don't-care network checked, rebuilt and
// dropped; the test file.
#include "capture.h"
#include "redund_support.h"
#include "truth_eval.h"

#include "bdd/ntbdd.h"
#include "network/latch.h"
#include "shell/shell.h"
#include "verify/red_removal.h"

#include <cstdio>
#include <fcntl.h>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <unistd.h>

namespace {

constexpr atpg_word_t ONE = ALL_ONE;

int run(network_t **net, const std::string &line) {
    return rr::run_red_removal(net, line);
}

int literals(network_t *net) {
    int n = 0;
    for (node_t *node : av::list_nodes(net->nodes))
        if (node->type == INTERNAL)
            n += node_num_literal(node);
    return n;
}

std::string read_file(const std::string &path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

std::vector<latch_t *> latches_of(network_t *net) {
    std::vector<latch_t *> out;
    for (ls_item *item = net->latch->first; item != nullptr; item = item->next)
        out.push_back((latch_t *)item->data);
    return out;
}

// The checkpoint faults of a network outside its latch-control cone.
std::vector<fo::stuck> checkpoint_faults(network_t *net) {
    stream_capture notes(stream_capture::OUT);
    av::compiled c(net);
    atpg_create_fault_list(c.info);
    std::vector<fo::stuck> out;
    for (ls_item *item = c.info->faults->first; item != nullptr; item = item->next)
        out.push_back(fo::stuck::of((atpg_fault_t *)item->data));
    lsDestroy(c.info->faults, atpg_fault_free);
    c.info->faults = nullptr;
    return out;
}

// Every real output agrees on the care set, frame after frame from the
// initial states, on random input sequences (the don't cares of the first
// network, in its state).
testing::AssertionResult same_machine(network_t *before, network_t *after) {
    fo::machine a(before), b(after);
    fo::dont_care *dc =
        before->dc_network != nullptr ? new fo::dont_care(a, before->dc_network) : nullptr;
    std::map<std::string, size_t> at;
    for (size_t i = 0; i < b.real_po.size(); i++)
        at[b.real_po[i]->name] = i;
    std::map<std::string, size_t> input_at;
    for (size_t i = 0; i < b.real_pi.size(); i++)
        input_at[b.real_pi[i]->name] = i;
    std::mt19937 rng(5);
    testing::AssertionResult result = testing::AssertionSuccess();
    for (int run = 0; run < 8 && result; run++) {
        fo::vec sa = a.init, sb = b.init;
        for (int t = 0; t < 12 && result; t++) {
            fo::vec in(a.real_pi.size()), in_b(b.real_pi.size());
            for (size_t i = 0; i < in.size(); i++) {
                in[i] = (fo::word)rng();
                in_b[input_at.at(a.real_pi[i]->name)] = in[i];
            }
            fo::vec care;
            if (dc != nullptr)
                care = dc->frame(in, sa);
            fo::vec oa = a.frame(in, sa), ob = b.frame(in_b, sb);
            for (size_t i = 0; i < oa.size(); i++) {
                fo::word differ = oa[i] ^ ob[at.at(a.real_po[i]->name)];
                if (dc != nullptr)
                    differ &= ~care[i];
                if (differ != 0)
                    result = testing::AssertionFailure()
                             << a.real_po[i]->name << " differs at frame " << t;
            }
        }
    }
    delete dc;
    return result;
}

// Combinational: the don't-care folded copies agree, by BDDs and by truth
// tables.
testing::AssertionResult same_on_care_set(network_t *before, network_t *after) {
    network_t *x = network_dup_dc_folded(before), *y = network_dup_dc_folded(after);
    error_init();
    testing::AssertionResult result = testing::AssertionSuccess();
    if (ntbdd_verify_network(x, y, 0, 1) != 1)
        result = testing::AssertionFailure() << "BDDs differ: " << error_string();
    else if (network_num_pi(x) <= 16 && tt::network_outputs(x) != tt::network_outputs(y))
        result = testing::AssertionFailure() << "truth tables differ";
    network_free(x);
    network_free(y);
    return result;
}

struct removal_case {
    const char *name;
    const char *options;
    int latches;
    bool with_dc;
};

class RedundancyRemoval : public testing::TestWithParam<removal_case> {};

TEST_P(RedundancyRemoval, KeepsTheFunctionAndLeavesOnlyTestableFaults) {
    const removal_case &p = GetParam();
    std::string options = p.options;
    bool decomposed = options.find("-t") != std::string::npos;
    std::mt19937 rng(4300 + p.latches + (p.with_dc ? 10 : 0) + (int)options.size());
    for (int trial = 0; trial < 5; trial++) {
        network_t *net = p.latches == 0 ? rr::live_network(rng, 7, 36)
                                        : av::atpg_network(rng, {6, p.latches, 32, 8, 3});
        rr::inject(net, rng, 3, 2);
        // A sweep may tie a latch of unknown initial value to the constant
        // it is fed; simulation reads such a start as 1.
        for (latch_t *l : latches_of(net))
            l->initial_value %= 2;
        if (p.with_dc) {
            // Padded beforehand, so that the folded copy of the network as
            // it was pairs every output with a don't care.
            net->dc_network = av::dc_over(net, rng);
            stream_capture notes(stream_capture::OUT);
            atpg_info_t *info = atpg_info_init(net);
            atpg_setup_exdc(net->dc_network, info);
            atpg_info_free(info);
        }
        network_t *before = network_dup(net);
        int old_literals = literals(net);
        {
            stream_capture out(stream_capture::OUT);
            ASSERT_EQ(run(&net, options), 0) << out.text();
        }
        ASSERT_TRUE(nb::consistent(net));
        std::string what = std::string(p.name) + " trial " + std::to_string(trial);
        if (p.latches == 0) {
            EXPECT_TRUE(same_on_care_set(before, net)) << what;
        } else {
            EXPECT_TRUE(same_machine(before, net)) << what;
        }
        if (!decomposed) {
            EXPECT_LT(literals(net), old_literals) << what;
        }

        fo::machine m(net);
        fo::dont_care *dc =
            net->dc_network != nullptr ? new fo::dont_care(m, net->dc_network) : nullptr;
        for (const fo::stuck &s : checkpoint_faults(net))
            EXPECT_TRUE(rr::comb_testable(m, dc, s))
                << what << ": " << s.node->name << " pin " << s.pin << " sa" << s.value;
        delete dc;
        network_free(before);
        network_free(net);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Modes, RedundancyRemoval,
    testing::Values(
        removal_case{"full", "", 0, false}, removal_case{"quick", "-q", 0, false},
        removal_case{"full_t", "-t", 0, false}, removal_case{"quick_t", "-q -t", 0, false},
        removal_case{"full_dc", "", 0, true}, removal_case{"quick_dc", "-q", 0, true},
        removal_case{"full_n1", "-n 1", 0, false}, removal_case{"latches", "", 3, false},
        removal_case{"latches_quick", "-q", 3, false}, removal_case{"latches_c_dc", "-c", 3, true},
        removal_case{"latches_quick_dc", "-q -c", 3, true}),
    [](const testing::TestParamInfo<removal_case> &info) { return info.param.name; });

// With -n 1 every test of the quick loop is fault-simulated at once, so
// fewer faults reach the solver than when 32 tests wait for a joint run.
TEST(RedundancyRemovalGroups, OneTestAtATimeDropsFaultsSooner) {
    std::mt19937 rng(12);
    network_t *net = rr::live_network(rng, 10, 120);
    network_t *copy = network_dup(net);
    auto solved = [](network_t **n, const std::string &opts) {
        stream_capture out(stream_capture::OUT);
        EXPECT_EQ(run(n, opts), 0);
        std::string text = out.text();
        int count = 0;
        for (size_t at = text.find("S_A_"); at != std::string::npos; at = text.find("S_A_", at + 1))
            count++;
        return count;
    };
    int one = solved(&net, "-q -v 1 -n 1"), all = solved(&copy, "-q -v 1");
    EXPECT_LT(one, all);
    EXPECT_GT(one, 0);
    network_free(net);
    network_free(copy);
}

// Worked as combinational (-c), a SAT answer that needs a present state
// other than the initial one, or that shows the fault only in the next
// state, is no test from the initial state: the fault stays untested and
// the network as it was.
struct unshown_case {
    const char *name;
    bool at_latch_input; // f = q, q' = a.b; else f = a.q, q' = q
};

class UnshownFaults : public testing::TestWithParam<unshown_case> {};

TEST_P(UnshownFaults, StayUntestedAndInPlace) {
    network_t *net = network_alloc();
    node_t *a = nb::input(net, "a"), *b = nb::input(net, "b");
    node_t *q = nb::input(net, "q");
    node_t *d;
    if (GetParam().at_latch_input) {
        d = nb::output(net, nb::gate(net, "g", {a, b}, {"11"}), "d");
        nb::output(net, nb::gate(net, "h", {q, b}, {"1-", "-0"}), "f");
    } else {
        nb::output(net, nb::gate(net, "g", {a, q, b}, {"11-", "1-0"}), "f");
        d = nb::output(net, nb::gate(net, "h", {q, b}, {"10"}), "d");
    }
    latch_t *latch;
    network_create_latch(net, &latch, d, q);
    latch->initial_value = 0;
    network_t *before = network_dup(net);
    int old_literals = literals(net);
    stream_capture out(stream_capture::OUT);
    EXPECT_EQ(run(&net, "-c -v 1"), 0);
    std::string text = out.text();
    EXPECT_NE(text.find("Untested\n"), std::string::npos) << text;
    EXPECT_EQ(text.find("Redundant\n"), std::string::npos) << text;
    EXPECT_EQ(literals(net), old_literals);
    EXPECT_EQ(lsLength(net->latch), 1);
    EXPECT_TRUE(same_machine(before, net));
    network_free(before);
    network_free(net);
}

INSTANTIATE_TEST_SUITE_P(Latches, UnshownFaults,
                         testing::Values(unshown_case{"present_state", false},
                                         unshown_case{"next_state", true}),
                         [](const testing::TestParamInfo<unshown_case> &info) {
                             return info.param.name;
                         });

// A don't-care input or output without its namesake: the message, status
// 1, and the network untouched by -t and the sweep.
TEST(RedundancyRemovalDontCares, AForeignNameIsAnErrorBeforeAnyChange) {
    for (bool input : {true, false}) {
        network_t *net = network_alloc();
        node_t *a = nb::input(net, "a"), *b = nb::input(net, "b"), *c = nb::input(net, "c");
        node_t *g = nb::gate(net, "g", {a, b, c}, {"1--", "-1-", "--1"});
        nb::output(net, nb::gate(net, "k", {g}, {"1"}), "o");
        network_t *dc = network_alloc();
        node_t *da = nb::input(dc, "a");
        if (input)
            nb::output(dc, nb::gate(dc, "x", {da, nb::input(dc, "zz")}, {"11"}), "o");
        else
            nb::output(dc, nb::gate(dc, "x", {da}, {"1"}), "nope");
        net->dc_network = dc;
        stream_capture out(stream_capture::OUT), err(stream_capture::ERR);
        EXPECT_EQ(run(&net, "-t"), 1);
        EXPECT_EQ(err.take(), input ? "external don't care network input 'zz' is not an input "
                                      "of the network\n"
                                    : "external don't care network output 'nope' is not an "
                                      "output of the network\n");
        EXPECT_EQ(network_num_internal(net), 2);
        EXPECT_EQ(g->nin, 3);
        EXPECT_EQ(lsLength(dc->pi), input ? 2 : 1);
        network_free(net);
    }
}

// -c on a network with latches: a removal that leaves a latch unread makes
// the sweep drop the latch and with it the don't-care network; the run goes
// on without it.
TEST(RedundancyRemovalDontCares, DroppedWithALatch) {
    network_t *net = network_alloc();
    node_t *a = nb::input(net, "a"), *b = nb::input(net, "b"), *q = nb::input(net, "q");
    node_t *t = nb::gate(net, "t", {a, q}, {"11"});
    nb::output(net, nb::gate(net, "f", {a, t}, {"1-", "-1"}), "o"); // a + a.q
    node_t *u = nb::gate(net, "u", {b, a}, {"11"});
    nb::output(net, nb::gate(net, "g", {b, u}, {"1-", "-1"}), "p"); // b + b.a
    node_t *d = nb::output(net, nb::gate(net, "e", {b, a}, {"10"}), "d");
    latch_t *latch;
    network_create_latch(net, &latch, d, q);
    latch->initial_value = 1;
    network_t *dc = network_alloc();
    nb::output(dc, nb::gate(dc, "x", {nb::input(dc, "a"), nb::input(dc, "b")}, {"00"}), "o");
    net->dc_network = dc;
    network_t *before = network_dup(net);
    stream_capture out(stream_capture::OUT);
    EXPECT_EQ(run(&net, "-c"), 0);
    EXPECT_TRUE(same_machine(before, net));
    EXPECT_EQ(lsLength(net->latch), 0);
    EXPECT_EQ(net->dc_network, nullptr);
    EXPECT_EQ(literals(net), 0); // o = a, p = b
    network_free(before);
    network_free(net);
}

// The loops over a fault list of their own: in the second pass a fault that
// failed before waits behind the others once; a redundant fault on an input
// without readers changes nothing and the loop goes on.
TEST(RedundancyRemovalLoops, PostponeFailedFaultsAndSkipReaderlessInputs) {
    for (bool quick : {false, true}) {
        network_t *net = network_alloc();
        node_t *a = nb::input(net, "a"), *b = nb::input(net, "b");
        node_t *u = nb::input(net, "u");
        nb::output(net, nb::gate(net, "g", {a, b}, {"11"}), "o");
        av::compiled c(net);
        atpg_info_t *info = c.info;
        info->options->verbosity = 1;
        info->options->quick = quick ? 1 : 0;
        info->faults = lsNewList();
        atpg_fault_t *x = atpg_fault_alloc(a, nullptr, 0, info);
        atpg_fault_t *y = atpg_fault_alloc(b, nullptr, 1, info);
        atpg_fault_t *z = atpg_fault_alloc(u, nullptr, 0, info);
        for (atpg_fault_t *f : {x, y, z})
            lsNewEnd(info->faults, f);
        st_table *tests = st_new_table(fault_info_compare, fault_info_hash);
        st_table *aborted = st_new_table(fault_info_compare, fault_info_hash);
        st_table *prev = st_new_table(fault_info_compare, fault_info_hash);
        fault_info_t kx = fault_info_of(x), ky = fault_info_of(y);
        st_insert(prev, &kx, 0);
        st_insert(prev, &ky, 0);
        st_insert(aborted, &kx, 1); // the loop clears the mark first
        int setup = 1;
        stream_capture out(stream_capture::OUT);
        int result =
            quick ? red_removal_quick_loop(info, c.sim, nullptr, nullptr, tests, aborted, prev,
                                           &setup)
                  : red_removal_loop(info, c.sim, nullptr, nullptr, tests, aborted, prev, &setup);
        EXPECT_EQ(result, 0);
        std::string text = out.take();
        // u first (never seen), then b, then a.
        std::string expected = "S_A_0: NODE: u \tOUTPUT\nRedundant\n";
        if (quick)
            expected += "2 faults remaining\n";
        expected += "2 faults remaining after using previous tests\n";
        expected += std::string("S_A_1: NODE: b \tOUTPUT\n") + (quick ? "" : "Tested\n");
        EXPECT_EQ(text.substr(0, expected.size()), expected) << text;
        EXPECT_NE(text.find("S_A_0: NODE: a \tOUTPUT\n", expected.size()), std::string::npos)
            << text;
        EXPECT_EQ(network_num_internal(net), 1);
        EXPECT_EQ(node_num_fanout(u), 0);
        EXPECT_EQ(setup, 1);
        EXPECT_EQ(lsLength(info->faults), 0);
        for (st_table *t : {tests, prev}) {
            st_generator *gen;
            fault_info_t *key;
            st_foreach_item(t, gen, &key, nullptr) if (key != &kx && key != &ky) util_release(key);
            st_release_table(t);
        }
        st_release_table(aborted);
        lsDestroy(info->faults, atpg_fault_free);
        info->faults = nullptr;
        av::release_sequences(info);
        network_free(net);
    }
}

// The test file of an irredundant network: one iteration that removes
// nothing; the columns are the real inputs in order; its tests and the
// all-ones vector detect every fault.
TEST(RedundancyRemovalTestFile, ReplaysToEveryFault) {
    for (const char *mode : {"", "-q"}) {
        std::mt19937 rng(88);
        network_t *net = av::atpg_network(rng, {7, 0, 30, 3, 3});
        rr::inject(net, rng, 2, 1);
        {
            stream_capture out(stream_capture::OUT);
            ASSERT_EQ(run(&net, mode), 0);
        }
        int settled = literals(net);
        std::string path =
            testing::TempDir() + "red_removal_tests_" + std::to_string(getpid()) + ".txt";
        {
            stream_capture out(stream_capture::OUT);
            ASSERT_EQ(run(&net, std::string(mode) + " -v 1 " + path), 0);
            std::string text = out.text();
            EXPECT_EQ(text.find("Redundant"), std::string::npos);
            EXPECT_EQ(text.find("total faults"), text.rfind("total faults")) << "one iteration";
        }
        EXPECT_EQ(literals(net), settled);

        std::istringstream file(read_file(path));
        std::string line;
        std::getline(file, line);
        EXPECT_EQ(line, std::string("atpg test sequences for ") + network_name(net));
        std::getline(file, line);
        EXPECT_EQ(line, "inputs:");
        fo::machine m(net);
        std::string names;
        for (node_t *pi : m.real_pi)
            names += std::string(pi->name) + " ";
        std::getline(file, line);
        EXPECT_EQ(line, names);
        std::getline(file, line);
        EXPECT_EQ(line, "");
        std::vector<std::vector<fo::vec>> tests{{fo::vec(m.real_pi.size(), ONE)}};
        std::vector<fo::vec> current;
        while (std::getline(file, line)) {
            if (line.empty()) {
                tests.push_back(current);
                current.clear();
                continue;
            }
            ASSERT_EQ(line.size(), 2 * m.real_pi.size()) << line;
            fo::vec v;
            for (size_t i = 0; i < m.real_pi.size(); i++) {
                EXPECT_EQ(line[2 * i + 1], ' ');
                v.push_back(line[2 * i] == '1' ? ONE : 0);
            }
            current.push_back(v);
        }
        EXPECT_TRUE(current.empty());
        EXPECT_GT(tests.size(), 2u);
        for (const fo::stuck &s : checkpoint_faults(net)) {
            bool detected = false;
            for (const auto &t : tests)
                detected = detected || fo::sequence_detects(m, t, s) >= 0;
            EXPECT_TRUE(detected) << mode << ": " << s.node->name << " pin " << s.pin << " sa"
                                  << s.value;
        }
        std::remove(path.c_str());
        network_free(net);
    }
}

// The writer alone: the title, the note of a control cone, the header of
// real inputs, a quick test's columns from its first real input on, the
// counts; standard output left open; a write that fails is reported.
TEST(RedundancyRemovalTestFile, WriterColumnsCountsAndFailures) {
    network_t *net = network_alloc();
    net->name = util_strsav("m");
    node_t *a = nb::input(net, "a"), *b = nb::input(net, "b"), *q = nb::input(net, "q");
    node_t *d = nb::output(net, nb::gate(net, "g", {a, q}, {"11"}), "d");
    nb::output(net, nb::gate(net, "h", {b, q}, {"1-", "-1"}), "f");
    node_t *clock = nb::output(net, nb::gate(net, "k", {b}, {"0"}), "clk");
    latch_t *latch;
    network_create_latch(net, &latch, d, q);
    latch_set_control(latch, clock);
    struct writer_case {
        int quick;
        std::vector<atpg_word_t> words;
        const char *row;
    };
    for (const writer_case &w :
         {writer_case{1, {0, ONE, 0}, "1 0 \n"}, writer_case{0, {ONE, ONE}, "1 1 \n"}}) {
        stream_capture notes(stream_capture::OUT);
        atpg_info_t *info = atpg_info_init(net);
        std::string path =
            testing::TempDir() + "red_removal_writer_" + std::to_string(getpid()) + ".txt";
        std::string name = "red_removal";
        char *argv[] = {name.data(), path.data()};
        ASSERT_EQ(atpg_parse_options(info, 2, argv), 1);
        info->options->quick = w.quick;
        atpg_sequence_t *s = ALLOC(atpg_sequence_t, 1);
        s->vectors = array_alloc(sizeof(atpg_word_t *), 0);
        for (int t = 0; t < 2; t++) {
            atpg_word_t *v = ALLOC(atpg_word_t, w.words.size());
            std::copy(w.words.begin(), w.words.end(), v);
            array_insert_last(atpg_word_t *, s->vectors, v);
        }
        st_insert(info->sequence_table, s, 0);
        EXPECT_EQ(atpg_write_test_sequences(info), 1);
        EXPECT_EQ(read_file(path),
                  std::string("atpg test sequences for m\n\nNOTE: Ignore setting of clock and "
                              "other latch control inputs.\n\ninputs:\na b \n\n") +
                      w.row + w.row + "\n");
        EXPECT_EQ(info->statistics->n_tests, 1);
        EXPECT_EQ(info->statistics->n_vectors, 2);
        EXPECT_EQ(info->options->tests_file_name, nullptr);
        atpg_info_free(info);
        std::remove(path.c_str());
    }

    // "-" is standard output, which stays open for the rest of the run.
    {
        stream_capture notes(stream_capture::OUT);
        atpg_info_t *info = atpg_info_init(net);
        char name[] = "red_removal", dash[] = "-";
        char *argv[] = {name, dash};
        ASSERT_EQ(atpg_parse_options(info, 2, argv), 1);
        EXPECT_EQ(info->options->tests_file, stdout);
        EXPECT_EQ(atpg_write_test_sequences(info), 1);
        EXPECT_NE(fcntl(1, F_GETFD), -1);
        atpg_info_free(info);
    }

    // A full device: the message and 0.
    std::FILE *full = std::fopen("/dev/full", "w");
    if (full != nullptr) {
        std::fclose(full);
        stream_capture notes(stream_capture::OUT), err(stream_capture::ERR);
        atpg_info_t *info = atpg_info_init(net);
        char name[] = "red_removal", dev[] = "/dev/full";
        char *argv[] = {name, dev};
        ASSERT_EQ(atpg_parse_options(info, 2, argv), 1);
        EXPECT_EQ(atpg_write_test_sequences(info), 0);
        EXPECT_EQ(err.take(), "red_removal: write error on '/dev/full'\n");
        atpg_info_free(info);
    }
    network_free(net);
}

// Nothing to do: no network, or no internal node, is success whatever the
// words; bad words print the usage and fail.
TEST(RedundancyRemovalOptions, NothingToDoAndUsage) {
    network_t *none = nullptr;
    EXPECT_EQ(run(&none, "-x"), 0);
    network_t *net = network_alloc();
    nb::output(net, nb::input(net, "a"), "o");
    stream_capture out(stream_capture::OUT);
    EXPECT_EQ(run(&net, "-x"), 0);
    EXPECT_EQ(out.take(), "");
    nb::output(net, nb::gate(net, "g", {nb::input(net, "b")}, {"0"}), "p");
    EXPECT_EQ(run(&net, "-n 33"), 1);
    EXPECT_EQ(out.take().rfind("usage: red_removal [-dhnqrRptvy]\n", 0), 0u);
    EXPECT_EQ(network_num_internal(net), 1);
    network_free(net);
}

} // namespace
