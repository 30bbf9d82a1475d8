// The mapper's option scanner and usage, the latches a mapped network takes
// over, the networks cut out for mapping, and the mapped delay model's
// failure paths.
#include "net_builder.h"
#include "truth_eval.h"

#include "foundation/util.h"
#include "mapping/delay.h"
#include "mapping/fanout/fanout_alg.h"
#include "mapping/library.h"
#include "mapping/map.h"
#include "network/clock.h"
#include "network/io/io.h"
#include "shell/shell.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// A library only needs to exist for the scanner to go on; mapping onto this
// empty one fails at the library check.
struct current_library {
    // The member initializer allocates the library before the constructor body runs, so the body
    // already has a pointer to make current.
    library_t *library = lib_alloc(0, 0);
    current_library() {
        lib_set_eqn_reader(read_eqn_string);
        lib_set_library(library);
    }
    ~current_library() {
        // The library stops being current before it is freed, so the global pointer is not left on
        // freed memory.
        lib_set_library(nullptr);
        lib_free(library);
    }
};

// What the shell's error stream receives while it lives.
struct err_capture {
    char *text = nullptr;
    size_t size = 0;
    // open_memstream keeps the addresses of text and size and stores through them. Both must be
    // declared before file, or their own initializers would run after it, and the object must stay
    // where it was built, since the stream would not update a copy.
    FILE *file = open_memstream(&text, &size);
    err_capture() { com_set_err_stream(file); }
    std::string take() {
        // text and size are brought up to date on a flush or a close. Nothing is rewound, so a
        // second take returns the first text again with whatever came later.
        std::fflush(file);
        return std::string(text, size);
    }
    ~err_capture() {
        // The shell lets go of the stream before it is closed. The buffer is freed last, because
        // closing may still write to it and its memory belongs to the caller.
        com_set_err_stream(nullptr);
        std::fclose(file);
        std::free(text);
    }
};

struct scan {
    int status;
    map_options_t options;
    std::string errors;
};

// Runs the scanner with "map" put in front as the command name. The scanner gets argc and argv by
// address, and the two checks require it to leave both as they were, whether it succeeds or stops
// early.
scan parse(const std::vector<std::string> &words) {
    std::vector<std::string> copy = {"map"};
    copy.insert(copy.end(), words.begin(), words.end());
    std::vector<char *> argv;
    // argv points into the strings of copy, so copy must be complete before this loop: a later
    // insertion could move the strings.
    for (std::string &w : copy)
        argv.push_back(w.data());
    int argc = (int)argv.size();
    char **args = argv.data();
    scan s;
    s.status = map_parse_options(&s.options, &argc, &args);
    EXPECT_EQ(argc, (int)argv.size());
    EXPECT_EQ(args, argv.data());
    // Nothing here empties the error buffer first. The exact comparisons in OptionLines, where one
    // failing line follows another, therefore also show that no message carries over into the next
    // scan.
    s.errors = error_string();
    return s;
}

TEST(MapOptions, Defaults) {
    current_library lib;
    scan s = parse({});
    ASSERT_EQ(s.status, 0) << s.errors;
    const map_options_t &o = s.options;
    EXPECT_EQ(o.library, lib.library);
    EXPECT_EQ(o.fanout_algs, fanout_alg_array_get(0, nullptr));
    EXPECT_EQ(o.new_mode, 0);
    EXPECT_EQ(o.old_mode_value, 0.0);
    EXPECT_EQ(o.inverter_opt, 1);
    // Together with new_mode 0, old_mode_value 0.0 and remove_inverters 1, this is the same result
    // that the "-n 0" row of OptionLines expects.
    EXPECT_EQ(o.allow_internal_fanout, 11);
    EXPECT_EQ(o.remove_inverters, 1);
    EXPECT_EQ(o.load_estimation, 2);
    EXPECT_EQ(o.polarity_delay, 1);
    EXPECT_EQ(o.opt_single_fanout, 1);
    // 1 << 30 is 1073741824, in effect no limit and still within a 32-bit int.
    EXPECT_EQ(o.fanout_limit, 1 << 30);
    EXPECT_EQ(o.load_limit, 1);
    EXPECT_EQ(o.load_penalty, 1000);
    // One sum covers five flags that must all be 0. A failure shows the sum, not which flag was
    // set.
    EXPECT_EQ(o.fanout_optimize + o.area_recover + o.resize_gates + o.no_warning + o.raw_map, 0);
}

// The fields each line decides, -1 (or -1.0) where the line does not care.
struct option_case {
    std::vector<std::string> words;
    const char *message; // NULL: the scan succeeds
    // The rows below fill these fields by position, so a new field belongs at the end; one put in
    // the middle would shift the values of the existing rows. Because -1 means "not checked", an
    // expected value of -1 cannot be expressed.
    int new_mode = -1;
    double old_mode_value = -1.0;
    int remove_inverters = -1;
    int allow_internal_fanout = -1;
    int polarity_delay = -1;
    int fanout_optimize = -1;
    int area_recover = -1;
    int resize_gates = -1;
    double threshold = -1.0;
    int load_estimation = -1;
};

TEST(MapOptions, OptionLines) {
    // Later options win: "-m 0.3 -n 0" ends with old_mode_value 0.0 and internal fanout 11, as "-n
    // 0" alone does. "-f 5" after "-F" replaces the 0 that "-A" shows without it, and "-P" flips
    // its flag, so giving it twice restores 1. "-t 3" sets the threshold to 3.0 and also
    // old_mode_value to 2.0. A value may be joined to its letter, as in "-l2", while "-v" without
    // one ends as an unknown option.
    const option_case cases[] = {
        {{"-n", "0"}, nullptr, 0, 0.0, 1, 11},
        {{"-n", "1", "-f", "3"}, nullptr, 1, -1.0, 0, 3},
        {{"-m", "0.5"}, nullptr, 0, 0.5, 1, 0},
        {{"-m", "0.3", "-n", "0"}, nullptr, 0, 0.0, 1, 11},
        {{"-m", "1"}, nullptr, 0, 1.0, 1, 0},
        {{"-P"}, nullptr, -1, -1.0, -1, -1, 0},
        {{"-P", "-P"}, nullptr, -1, -1.0, -1, -1, 1},
        {{"-G"}, nullptr, 0, 0.0, 0, 0, 1, 1, 1, 1},
        {{"-A"}, nullptr, -1, -1.0, 0, 0, -1, 1, 1, 0},
        {{"-F", "-f", "5"}, nullptr, -1, -1.0, 0, 5, -1, 1, 0, 0},
        {{"-t", "3"}, nullptr, 0, 2.0, 1, 0, -1, 0, -1, -1, 3.0},
        {{"-l", "0"}, nullptr, -1, -1.0, -1, -1, -1, -1, -1, -1, -1.0, 0},
        {{"-l2"}, nullptr, -1, -1.0, -1, -1, -1, -1, -1, -1, -1.0, 2},
        {{"-l", "3"}, "map_interface: -l n: n should be 0, 1, 2 or 3\n"},
        {{"-l", "-1"}, "map_interface: -l n: n should be 0, 1, 2 or 3\n"},
        {{"-L", "0"}, "map_interface: -L n: n should be >= 1\n"},
        {{"-m", "1.5"}, "map_interface: -m n: n should be in interval (0,1)\n"},
        {{"-n", "-0.1"}, "map_interface: -n n: n should be in interval (0,1)\n"},
        {{"-b", "-1"}, "map_interface: -b n: n should be non negative\n"},
        {{"-B", "2"}, "map_interface: -B n: n should be 0 or 1\n"},
        {{"-c", "2"}, "map_interface: -c n: n should be 0 or 1\n"},
        {{"-x"}, "map_interface: unknown option\n"},
        {{"-v"}, "map_interface: unknown option\n"},
        // The scan stops at the first bad option, whatever follows.
        {{"-L", "0", "-x"}, "map_interface: -L n: n should be >= 1\n"},
    };
    // One library stays current for all rows, since without it the scanner would stop before
    // reading any option.
    current_library lib;
    for (const option_case &c : cases) {
        std::string line;
        for (const std::string &w : c.words)
            line += w + " ";
        // The rows share the same check lines, so the words in the trace are what tells which row
        // failed.
        SCOPED_TRACE(line);
        scan s = parse(c.words);
        // A failing row compares the status and message and leaves the options alone, because the
        // scan stopped partway through filling them.
        if (c.message != nullptr) {
            EXPECT_EQ(s.status, 1);
            EXPECT_EQ(s.errors, c.message);
            continue;
        }
        // ASSERT leaves the whole test, so the rows after a failed scan are not tried.
        ASSERT_EQ(s.status, 0) << s.errors;
        EXPECT_EQ(s.errors, "");
        const map_options_t &o = s.options;
        // Compares a field unless the row has -1 for it. The field name goes into the message
        // because the int checks all fail at the same line.
        auto check = [](int want, int got, const char *field) {
            if (want != -1) {
                EXPECT_EQ(got, want) << field;
            }
        };
        check(c.new_mode, o.new_mode, "new_mode");
        // Exact comparison of doubles works because the expected values, such as 0.5 and 2.0, have
        // exact binary forms.
        if (c.old_mode_value != -1.0) {
            EXPECT_EQ(o.old_mode_value, c.old_mode_value);
        }
        check(c.remove_inverters, o.remove_inverters, "remove_inverters");
        check(c.allow_internal_fanout, o.allow_internal_fanout, "allow_internal_fanout");
        check(c.polarity_delay, o.polarity_delay, "polarity_delay");
        check(c.fanout_optimize, o.fanout_optimize, "fanout_optimize");
        check(c.area_recover, o.area_recover, "area_recover");
        check(c.resize_gates, o.resize_gates, "resize_gates");
        if (c.threshold != -1.0) {
            EXPECT_EQ(o.threshold, c.threshold);
        }
        check(c.load_estimation, o.load_estimation, "load_estimation");
    }
}

TEST(MapOptions, EveryOtherFieldAndTrailingWords) {
    current_library lib;
    // The values differ from the ones in Defaults where both tests look at a field, for example 5
    // against 1000 for -b and 7 against 1 << 30 for -L, so an ignored option would show. "left" is
    // not an option and ends the scan.
    scan s = parse({"-d", "-I", "4", "-i", "-p", "-r", "-s", "-W", "-v",  "3",    "-b",
                    "5",  "-B", "0", "-c", "1",  "-L", "7",  "-n", "0.5", "left", "-x"});
    // Success also shows that the "-x" after "left" was not read, since as an option it would be
    // rejected.
    ASSERT_EQ(s.status, 0) << s.errors;
    const map_options_t &o = s.options;
    EXPECT_EQ(o.inverter_source_mode, 1);
    EXPECT_EQ(o.n_iterations, 4);
    EXPECT_EQ(o.inverter_opt, 0);
    EXPECT_EQ(o.ignore_pipo_data, 1);
    EXPECT_EQ(o.raw_map, 1);
    EXPECT_EQ(o.print_stats, 1);
    EXPECT_EQ(o.no_warning, 1);
    EXPECT_EQ(o.verbose, 3);
    EXPECT_EQ(o.load_penalty, 5);
    EXPECT_EQ(o.load_limit, 0);
    EXPECT_EQ(o.cost_function, 1);
    EXPECT_EQ(o.fanout_limit, 7);
    // A fraction above 0 is enough to switch to the new mode, and 0.5 itself is kept in
    // new_mode_value. The switch also takes remove_inverters from 1 to 0 and allow_internal_fanout
    // from 11 to 0.
    EXPECT_EQ(o.new_mode, 1);
    EXPECT_EQ(o.new_mode_value, 0.5);
    EXPECT_EQ(o.remove_inverters, 0);
    EXPECT_EQ(o.allow_internal_fanout, 0);
}

TEST(MapOptions, NoLibraryStopsBeforeTheScan) {
    lib_set_library(nullptr);
    // "-x" would give "unknown option" if it were read, so the library message proves that the
    // library is checked first.
    scan s = parse({"-x"});
    EXPECT_EQ(s.status, 1);
    EXPECT_EQ(s.errors, "map_interface: need to load a library with read_library\n");
    // The fanout algorithms are expected to be set even when the library check ends the call.
    EXPECT_NE(s.options.fanout_algs, nullptr);
}

TEST(MapOptions, UsageText) {
    // The usage text goes to the shell's error stream and not to the error buffer, so the capture
    // must be in place before the call. The text is compared whole, tabs and trailing blanks
    // included.
    err_capture err;
    map_print_usage("_tree_map");
    EXPECT_EQ(
        err.take(),
        "usage: _tree_map\n"
        "############################## VERBOSE OPTIONS ##############################\n"
        "\t-v n\tselect verbosity level; for debugging\n"
        "\t-W\tsuppresses warning messages\n"
        "\t-s\tprint stats at the end\n"
        "############################## BASIC OPTIONS ##############################\n"
        "\t-m n\told map mode: n=0.0: minimize area; n=1.0 minimize delay\n"
        "\t-n n\tnew map mode: n=1.0: better delay minimization\n"
        "\t-F\tfanout optimization for delay\n"
        "\t-A\tsecond fanout optimization pass: less area for no cost in delay\n"
        "\t-G\trecovers area after fanout optimization at no cost in delay by resizing all gates\n"
        "############################## ADVANCED OPTIONS ##############################\n"
        "\t-p\tignore PI/PO delay declarations; use global delay declarations instead\n"
        "\t-B n\tenforce load limit during fanout optimization: 0=no enforcement "
        "1(default)=enforcement\n"
        "\t-b n\t use with -B: multiply load by n when load limit exceeded; default n=1000\n"
        "\t-c n\tcost function in '-n 1': n=0->MAX(rise,fall), n=1->AVER(rise,fall)\n"
        "\t-f n\tallow internal fanout (n = 0: none)\n"
        "\t-i\tinverter optimization\n"
        "############################## EXPERIMENTAL OPTIONS ##############################\n"
        "\t-l n\tn=0->load=load; n=1->load=load*n_fanouts; n=2->load=load*sqrt(n_fanouts)\n"
        "\t-L n\tn = fanout limit when allowing overlaps between covers \n"
        "\t-P\tadd inverter delay if difft polarity than source at fanout node\n"
        "\t-r\traw map\n"
        "\t-t n\told_mode with threshold n\n");
}

// ---- Latches of a mapped network ----

// The source: q' = a*q latched from d to q, with out = a*q too; clk drives
// the control output clkc. The copy has the same logic without the latch.
struct latch_networks {
    network_t *old_network = network_alloc();
    network_t *new_network = network_alloc();
    // A zeroed gate used for its address alone: the test checks that the latch ends up pointing at
    // it. As a member it outlives both networks, which the destructor body frees first.
    lib_gate_t gate{};
    latch_t *old_latch = nullptr;

    // control_kind: 0 none, 1 the copy lacks clk and clkc, 2 it has clk,
    // 3 it has clkc as well.
    explicit latch_networks(int control_kind) {
        node_t *a = nb::input(old_network, "a");
        node_t *q = nb::input(old_network, "q");
        node_t *clk = nb::input(old_network, "clk");
        node_t *n = nb::gate(old_network, "n", {a, q}, {"11"});
        node_t *d = nb::output(old_network, n, "d");
        nb::output(old_network, n, "out");
        network_create_latch(old_network, &old_latch, d, q);
        // The initial and current values differ, so a copy that swapped them or used one for both
        // would fail.
        old_latch->initial_value = 1;
        old_latch->current_value = 3;
        old_latch->type = RISING_EDGE;
        // The control is a primary output driven by clk, not clk itself, which is why the copy
        // needs both an input and an output for it.
        if (control_kind != 0)
            latch_set_control(old_latch, nb::output(old_network, clk, "clkc"));
        zeb_clock_t *clock = clock_create("clk");
        clock_add_to_network(old_network, clock);

        node_t *na = nb::input(new_network, "a");
        node_t *nq = nb::input(new_network, "q");
        node_t *nn = nb::gate(new_network, "n", {na, nq}, {"11"});
        nb::output(new_network, nn, "d");
        nb::output(new_network, nn, "out");
        // map_alloc must come before the gate is set, because it provides the record that MAP(nn)
        // refers to. nn drives the output d, and the copied latch is expected to take its gate
        // from there.
        map_alloc(nn);
        MAP(nn)->gate = &gate;
        if (control_kind >= 2) {
            node_t *nclk = nb::input(new_network, "clk");
            if (control_kind == 3)
                nb::output(new_network, nclk, "clkc");
        }
    }
    ~latch_networks() {
        network_free(old_network);
        network_free(new_network);
    }
};

TEST(MapCopyLatches, LatchesControlsAndClocks) {
    for (int kind = 0; kind <= 3; kind++) {
        SCOPED_TRACE(kind);
        latch_networks nets(kind);
        // Looked up before the copy, so that kind 3 can show that the clkc already present is
        // reused and not replaced.
        node_t *existing_control = network_find_node(nets.new_network, "clkc");
        int inputs_before = network_num_pi(nets.new_network);
        map_copy_latches(nets.old_network, nets.new_network);
        EXPECT_CONSISTENT(nets.new_network);
        // An ASSERT, because the next line reads the first list item and would follow a null
        // pointer on an empty list.
        ASSERT_EQ(lsLength(nets.new_network->latch), 1);
        latch_t *latch = (latch_t *)nets.new_network->latch->first->data;
        // The ends must be the nodes of the new network that carry the names d and q, not the
        // source's own nodes.
        EXPECT_EQ(latch->input, network_find_node(nets.new_network, "d"));
        EXPECT_EQ(latch->output, network_find_node(nets.new_network, "q"));
        EXPECT_EQ(latch->initial_value, 1);
        EXPECT_EQ(latch->current_value, 3);
        EXPECT_EQ(latch->type, RISING_EDGE);
        EXPECT_EQ(latch->gate, &nets.gate);
        // The clock is carried over in every kind, even in 0 and 1, where the copy starts without
        // an input named clk.
        EXPECT_EQ(clock_num(nets.new_network), 1);
        if (kind == 0) {
            EXPECT_EQ(latch->control, nullptr);
            continue;
        }
        node_t *control = latch->control;
        ASSERT_NE(control, nullptr);
        EXPECT_EQ(control->network, nets.new_network);
        EXPECT_EQ(control->type, PRIMARY_OUTPUT);
        EXPECT_STREQ(control->name, "clkc");
        ASSERT_EQ(control->nin, 1);
        EXPECT_EQ(control->fanin[0], network_find_node(nets.new_network, "clk"));
        EXPECT_EQ(control->fanin[0]->type, PRIMARY_INPUT);
        EXPECT_TRUE(network_is_control(nets.new_network, control));
        if (kind == 3) {
            EXPECT_EQ(control, existing_control);
        }
        // Kind 1 starts with inputs a and q and must gain clk, going from 2 to 3. Kinds 2 and 3
        // already have clk and stay at 3.
        EXPECT_EQ(network_num_pi(nets.new_network), inputs_before + (kind == 1 ? 1 : 0));
    }
}

// ---- Networks cut out for mapping ----

TEST(MapNetworkOfNodes, Shapes) {
    network_t *source = network_alloc();
    node_t *a = nb::input(source, "a");
    node_t *b = nb::input(source, "b");
    node_t *c = nb::input(source, "c");
    node_t *g = nb::gate(source, "g", {a, b}, {"10"});            // a b'
    node_t *h = nb::gate(source, "h", {g, c, a}, {"1--", "-11"}); // g + c a
    node_t *k = nb::gate(source, "k", {b}, {"0"});
    node_t *one = nb::gate(source, "one", {}, {""});
    nb::output(source, h, "oh");
    nb::output(source, k, "ok");
    nb::output(source, one, "oone");

    struct shape {
        std::vector<node_t *> nodes;
        std::vector<std::string> inputs, outputs;
    };
    // Inputs are listed in the order they are first met, once each. For {h, g}, the fanins of h
    // give c and a, since g is in the cut itself, and then g adds b. For {g, h} the order is a, b,
    // c. A node becomes an output when no other listed node reads it, so g is an output alone or
    // beside k, but not beside h.
    const shape shapes[] = {
        {{g}, {"a", "b"}, {"g"}},
        {{h, g}, {"c", "a", "b"}, {"h"}},
        {{g, h}, {"a", "b", "c"}, {"h"}},
        {{g, k}, {"a", "b"}, {"g", "k"}},
        {{k}, {"b"}, {"k"}},
        {{one}, {}, {"one"}},
    };
    tt::evaluator whole({a, b, c});
    for (const shape &s : shapes) {
        array_t *nodes = array_alloc(sizeof(node_t *), 0);
        std::string trace;
        for (node_t *n : s.nodes) {
            array_insert_last(node_t *, nodes, n);
            trace += std::string(n->name) + " ";
        }
        SCOPED_TRACE(trace);
        network_t *cut = map_network_of_nodes(nodes);
        // The cut is still used below, so it must not depend on the array that named its nodes.
        array_free(nodes);
        EXPECT_CONSISTENT(cut);
        EXPECT_EQ(nb::names(cut->pi), s.inputs);
        EXPECT_EQ(nb::names(cut->po), s.outputs);
        EXPECT_EQ(network_num_internal(cut), (int)s.nodes.size());
        // Each output computes its node's function over the inputs of the
        // same names.
        std::vector<node_t *> by_name;
        // The order a, b, c matches the one given to whole, so the two truth tables line up. A
        // name the cut lacks still takes its place in the list.
        for (const char *n : {"a", "b", "c"})
            by_name.push_back(network_find_node(cut, n));
        tt::evaluator part(by_name);
        for (const std::string &name : s.outputs) {
            node_t *original = network_find_node(source, name.c_str());
            // The same name finds an output in the cut and the original node in the source. Their
            // functions must agree.
            EXPECT_EQ(part.of(network_find_node(cut, name.c_str())), whole.of(original)) << name;
        }
        network_free(cut);
    }
    network_t *single = map_network_of_node(g);
    EXPECT_EQ(nb::names(single->po), std::vector<std::string>{"g"});
    network_free(single);
    network_free(source);
}

// ---- The mapped delay model without a mapping ----

network_t *and_not_network() {
    // Builds f = a b'. The caller frees the network.
    network_t *network = network_alloc();
    node_t *a = nb::input(network, "a");
    node_t *b = nb::input(network, "b");
    node_t *f = nb::gate(network, "f", {a, b}, {"10"});
    nb::output(network, f);
    return network;
}

TEST(MappedDelay, NoLibraryEndsTheTrace) {
    // Cleared explicitly, so that the result does not depend on what ran before.
    lib_set_library(nullptr);
    network_t *network = and_not_network();
    // Inside a trace the failure comes back as 0 with the reason in the error buffer. The death
    // test below covers the same failure outside a trace, where the process ends.
    EXPECT_EQ(delay_trace(network, DELAY_MODEL_MAPPED), 0);
    EXPECT_STREQ(error_string(), "Mapped Delay model: no current library\n");
    network_free(network);
}

// Until the mapping flow can map a node alone the mapper fails; either way a
// failure ends the trace with the mapper's reason left in the buffer.
TEST(MappedDelay, MappingFailureEndsTheTrace) {
    current_library lib;
    network_t *network = and_not_network();
    EXPECT_EQ(delay_trace(network, DELAY_MODEL_MAPPED), 0);
    EXPECT_STRNE(error_string(), "");
    network_t *alone = map_network_of_node(network_find_node(network, "f")->fanin[0]);
    // A null result is the failure signal. The network handed in still belongs to the test, which
    // frees it below.
    EXPECT_EQ(map_with_defaults(alone, lib.library, 0.0, 1, 0), nullptr);
    EXPECT_STRNE(error_string(), "");
    network_free(alone);
    network_free(network);
}

TEST(MappedDelayDeathTest, OutsideATraceFailuresAreFatal) {
    network_t *network = and_not_network();
    node_t *f = network_find_node(network, "f")->fanin[0];
    lib_set_library(nullptr);
    // The call runs in a child process, so its exit leaves this process and the network intact for
    // the next check.
    EXPECT_FATAL(delay_mapped_model_delay(f, 0.0), "mapped_delay",
                 "Mapped Delay model: no current library\n");
    {
        current_library lib;
        // With a library present the failure comes from the mapper, so the pattern fixes the frame
        // of the message and leaves the line number and the reason open.
        EXPECT_EXIT(delay_mapped_model_delay(f, 0.0), testing::ExitedWithCode(1),
                    "^Fatal error: file mapped_delay, line [0-9]+\n.+\nAbort!\n$");
    }
    network_free(network);
}

} // namespace
