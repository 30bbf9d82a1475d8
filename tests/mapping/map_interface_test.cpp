// The mapping flows through their commands: results equivalent to their
// sources, the network types, the library check's messages, the flows'
// failures with the current network kept, the reports, the mapped delay
// model over the whole flow, and deep chains.
#include "map_support.h"

#include "capture.h"
#include "random_net.h"

#include "mapping/map_commands.h"
#include "network/latch.h"
#include "network/node_algebra.h"
#include "shell/shell.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

namespace {

using ms::lib_guard;

using ms::outcome;

using ms::run;

// Two outputs over shared inputs: x = ab + c, f = x XOR d, and g = 1 only when a and d are both 0.
// g has a node of its own and does not read x, so a test can delete output g and still expect the
// whole cone of f to stay.
const char *kSmall = ".model s\n.inputs a b c d\n.outputs f g\n"
                     ".names a b c x\n11- 1\n--1 1\n"
                     ".names x d f\n10 1\n01 1\n"
                     ".names a d g\n00 1\n.end\n";

// The state feeds back: d = a AND q is stored on the rising edge of clk, and q drives both d and f
// = q OR b. So the latch output is read inside the logic as well as on the way to an output, and
// the latch starts at 0.
const char *kSequential = ".model l\n.inputs a b clk\n.outputs f\n"
                          ".latch d q re clk 0\n"
                          ".names a q d\n11 1\n.names q b f\n1- 1\n-1 1\n.end\n";

// Each random source is kept untouched as the reference, and every option set maps its own copy,
// so a failure under one set can't spill into the next.
TEST(MapInterface, MapGivesEquivalentNetworksUnderItsOptions) {
    lib_guard g(ms::lib15());
    const std::vector<std::vector<std::string>> option_sets = {{"map", "-W"},
                                                               {"map", "-W", "-m", "1"},
                                                               {"map", "-W", "-i", "-f", "2"},
                                                               {"map", "-W", "-t", "-2"}};
    // The fixed seed makes the rounds repeatable: a failing round number always refers to the same
    // network.
    std::mt19937 rng(32);
    for (int round = 0; round < 8; round++) {
        rn::shape s;
        // Inputs run 4 to 9 and then wrap, while the node count keeps growing: round 7 has 4 + 7 %
        // 6 = 5 inputs and 12 + 28 = 40 nodes.
        s.inputs = 4 + round % 6;
        s.nodes = 12 + 4 * round;
        network_t *source = rn::random_network(rng, s);
        for (const auto &words : option_sets) {
            // The modulo keeps the index in range for the set without extra options: {"map", "-W"}
            // gives 2 % 2 = 0 and traces "map", while a longer set traces its third word, such as
            // "-m".
            SCOPED_TRACE("round " + std::to_string(round) + " " + words[2 % words.size()]);
            network_t *net = network_dup(source);
            // The command gets the address of the pointer and may put another network there, so
            // from here on only net is used, never a saved copy of the pointer.
            outcome o = run(com_map, &net, words);
            ASSERT_EQ(o.status, 0) << o.err;
            EXPECT_TRUE(ms::all_gate_instances(net));
            // Networks that come out as constants count as unmapped.
            int expected = MAP_UNMAPPED;
            // The expected type is worked out from the result itself. One internal node with a
            // fanin is enough to expect MAP_MAPPED; internal nodes with nin == 0 are constants and
            // don't count.
            for (ls_item *item = net->nodes->first; item != nullptr; item = item->next) {
                node_t *node = (node_t *)item->data;
                if (node->type == INTERNAL && node->nin > 0)
                    expected = MAP_MAPPED;
            }
            EXPECT_EQ(map_get_network_type(net), expected);
            // The library's own yes/no answer has to agree with the mapper's type: nonzero exactly
            // when the type is MAP_MAPPED.
            EXPECT_EQ(lib_network_is_mapped(net), expected == MAP_MAPPED);
            std::string why;
            EXPECT_TRUE(ms::equivalent(source, net, &why)) << why;
            network_free(net);
        }
        network_free(source);
    }
}

// Runs the sequential network through map in one go and then through _tree_map and _build_map,
// checking that the latch survives both ways.
TEST(MapInterface, LatchesCarryOverByName) {
    lib_guard g(ms::lib15());
    network_t *source = ms::read_blif(kSequential);
    network_t *net = network_dup(source);
    outcome o = run(com_map, &net, {"map", "-W"});
    ASSERT_EQ(o.status, 0) << o.err;
    // This has to be an ASSERT: the next statement takes the first latch of the list and would
    // dereference null if the list were empty.
    ASSERT_EQ(lsLength(net->latch), 1);
    latch_t *latch = (latch_t *)net->latch->first->data;
    // The latch input takes the name of its new driver; the output keeps its own.
    EXPECT_EQ(latch_get_input(latch)->type, PRIMARY_OUTPUT);
    EXPECT_STREQ(node_name(latch_get_output(latch)), "q");
    EXPECT_EQ(latch->type, RISING_EDGE);
    // Mapping a latch means binding a library gate to it. For the "re" latch the gate picked from
    // this library is dff_r, and the latch type stays RISING_EDGE.
    EXPECT_STREQ(lib_gate_name(latch->gate), "dff_r");
    std::string why;
    EXPECT_TRUE(ms::equivalent(source, net, &why)) << why;
    network_free(net);

    // The reports walk latch ends as terminals.
    net = network_dup(source);
    // The same net goes on to _build_map below, because that command accepts only the annotated
    // network that this step leaves behind.
    o = run(com__tree_map, &net, {"_tree_map", "-W", "-s", "-v", "2"});
    ASSERT_EQ(o.status, 0) << o.err;
    // q is a latch output, not an input named in the model, yet it must get a line of its own in
    // the report.
    EXPECT_NE(o.out.find("node q "), std::string::npos) << o.out;
    o = run(com__build_map, &net, {"_build_map", "-W", "-s"});
    ASSERT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(lsLength(net->latch), 1);
    EXPECT_TRUE(ms::equivalent(source, net, &why)) << why;
    network_free(net);
    network_free(source);
}

// Follows one network through its states: unmapped, annotated by _tree_map, mapped by _build_map,
// and mapped again by map. At each stage the type is checked before the next command relies on it.
TEST(MapInterface, NetworkTypes) {
    lib_guard g(ms::lib15());
    // A null pointer is a valid argument here and has a type of its own, distinct from that of a
    // network that is merely unmapped.
    EXPECT_EQ(map_get_network_type(nullptr), MAP_NO_NETWORK);

    // The only logic is f = a, so there is hardly anything to bind; it still has to count as
    // unmapped rather than as already mapped.
    network_t *empty = ms::read_blif(".model e\n.inputs a\n.outputs f\n.names a f\n1 1\n.end\n");
    EXPECT_EQ(map_get_network_type(empty), MAP_UNMAPPED);
    EXPECT_EQ(lib_network_is_mapped(empty), 0);
    // Mapped like any other unmapped network.
    network_t *source = network_dup(empty);
    outcome o = run(com_map, &empty, {"map", "-W"});
    ASSERT_EQ(o.status, 0) << o.err;
    EXPECT_TRUE(ms::equivalent(source, empty));
    network_free(source);
    network_free(empty);

    source = ms::read_blif(kSmall);
    network_t *net = network_dup(source);
    EXPECT_EQ(map_get_network_type(net), MAP_UNMAPPED);
    // _tree_map only records its gate choices on the nodes. The network is then annotated, but the
    // library does not yet see it as mapped, hence the 0 below.
    o = run(com__tree_map, &net, {"_tree_map", "-W"});
    ASSERT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(map_get_network_type(net), MAP_ANNOTATED);
    EXPECT_EQ(lib_network_is_mapped(net), 0);

    // An annotated network given to map is mapped afresh.
    network_t *again = network_dup(net);
    o = run(com_map, &again, {"map", "-W"});
    ASSERT_EQ(o.status, 0) << o.err;
    EXPECT_TRUE(ms::equivalent(source, again));
    network_free(again);

    o = run(com__build_map, &net, {"_build_map", "-W"});
    ASSERT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(map_get_network_type(net), MAP_MAPPED);
    EXPECT_TRUE(ms::equivalent(source, net));
    // A mapped network is mapped afresh too.
    o = run(com_map, &net, {"map", "-W", "-m", "1"});
    ASSERT_EQ(o.status, 0) << o.err;
    EXPECT_TRUE(ms::equivalent(source, net));

    // A latch whose input is driven by an unbound node keeps the network
    // from counting as annotated.
    network_t *seq = ms::read_blif(kSequential);
    o = run(com__tree_map, &seq, {"_tree_map", "-W"});
    ASSERT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(map_get_network_type(seq), MAP_ANNOTATED);
    latch_t *latch = (latch_t *)seq->latch->first->data;
    // fanin[0] of the latch's input terminal is the node computing d. Clearing its gate alone
    // turns the answer from MAP_ANNOTATED to MAP_UNMAPPED, so one unbound driver is enough.
    MAP(latch_get_input(latch)->fanin[0])->gate = nullptr;
    EXPECT_EQ(map_get_network_type(seq), MAP_UNMAPPED);
    network_free(seq);
    network_free(net);
    network_free(source);
}

// Fanout optimization after tree mapping, whole or in steps, keeps the
// function, with the inverters that read_library adds by default and
// without them (signals then have no inverter to pair with).
void fanout_flows_keep_function();

// The guard lives for one pass of the loop, so each call of the helper runs with the library built
// for that value of add_inverters.
TEST(MapInterface, FanoutFlowsGiveEquivalentNetworks) {
    for (int add_inverters : {1, 0}) {
        SCOPED_TRACE(add_inverters);
        lib_guard g(ms::lib15(1, add_inverters));
        fanout_flows_keep_function();
    }
}

// Expects the caller to have set up the library. An ASSERT that fails in here leaves only this
// function, so the caller still goes on to its next library.
void fanout_flows_keep_function() {
    network_t *source = ms::read_blif(kSmall);
    // The fanout options are tried one at a time, the first also together with "-m 1". The last
    // word of each line serves as its trace label.
    const std::vector<std::vector<std::string>> lines = {{"map", "-W", "-F"},
                                                         {"map", "-W", "-A"},
                                                         {"map", "-W", "-G"},
                                                         {"map", "-W", "-m", "1", "-F"}};
    for (const auto &words : lines) {
        SCOPED_TRACE(words.back());
        network_t *net = ms::read_blif(kSmall);
        auto o = run(com_map, &net, words);
        ASSERT_EQ(o.status, 0) << o.err;
        EXPECT_EQ(map_get_network_type(net), MAP_MAPPED);
        EXPECT_TRUE(ms::equivalent(source, net));
        network_free(net);
    }
    network_t *net = ms::read_blif(kSmall);
    ASSERT_EQ(run(com__tree_map, &net, {"_tree_map", "-W"}).status, 0);
    auto o = run(com__fanout_opt, &net, {"_fanout_opt", "-W"});
    ASSERT_EQ(o.status, 0) << o.err;
    // Fanout optimization must leave the network annotated, not mapped and not unmapped; otherwise
    // _build_map in the next step would refuse it.
    EXPECT_EQ(map_get_network_type(net), MAP_ANNOTATED);
    ASSERT_EQ(run(com__build_map, &net, {"_build_map", "-W"}).status, 0);
    EXPECT_TRUE(ms::equivalent(source, net));
    network_free(net);
    network_free(source);
}

// An inverter whose pin phase is UNKNOWN (either): the fanout optimizer
// takes the phase from its function.
TEST(MapInterface, FanoutWithAnInverterOfUnknownPhase) {
    // The nand2 and nor2 pins are plainly INV, so the inverter is the only gate whose phase can't
    // be read from its pin and has to come from O=!a.
    lib_guard g(ms::library_text("GATE zero 0 O=CONST0;\nGATE one 0 O=CONST1;\n"
                                 "GATE nand2 2 O=!(a*b);\nPIN * INV 1 999 1 .2 1 .2\n"
                                 "GATE nor2 2 O=!(a+b);\nPIN * INV 1 999 1 .2 1 .2\n"
                                 "GATE inv 1 O=!a;\nPIN a UNKNOWN 1 999 1 .2 1 .3\n"));
    network_t *source = ms::read_blif(kSmall);
    // Only the first element spells out its type: the loop deduces the type of the list from it,
    // and the other braces convert to that type.
    for (const std::vector<std::string> &words : {std::vector<std::string>{"map", "-W", "-F"},
                                                  {"map", "-W", "-n", "1", "-F", "-A", "-G"},
                                                  {"map", "-W", "-n", "1", "-I", "1"}}) {
        SCOPED_TRACE(words.back());
        network_t *net = network_dup(source);
        outcome o = run(com_map, &net, words);
        ASSERT_EQ(o.status, 0) << o.err;
        EXPECT_EQ(map_get_network_type(net), MAP_MAPPED);
        EXPECT_TRUE(ms::equivalent(source, net));
        network_free(net);
    }
    network_free(source);
}

// The flows that fail leave the current network in place with the reason
// on the error stream.
TEST(MapInterface, FlowFailures) {
    lib_guard g(ms::lib15());
    // One failing command. setup is the state the network is brought to first; out and err are the
    // complete texts expected on the two streams.
    struct row {
        const char *name;
        int setup; // 0 unmapped, 1 annotated, 2 mapped
        int (*handler)(network_t **, int, char **);
        std::vector<std::string> words;
        const char *out, *err;
    };
    // A refused "-n 0.5" gives two lines: the reason, then the message of the flow that gave up.
    // "-I 2" fails because "-n 1" is missing; the unknown phase test above passes "-n 1 -I 1" and
    // succeeds.
    const std::vector<row> rows = {
        {"map -n 0.5",
         0,
         com_map,
         {"map", "-W", "-n", "0.5"},
         "",
         "ERROR: '-n x' with 0 < x < 1 no longer supported\n"
         "map_interface: can't treemap the network\n"},
        {"map -I 2",
         0,
         com_map,
         {"map", "-W", "-I", "2"},
         "",
         "map_interface: can't iterate any other option than '-n 1'\n"},
        {"_tree_map -n 0.5 unmapped",
         0,
         com__tree_map,
         {"_tree_map", "-W", "-n", "0.5"},
         "",
         "ERROR: '-n x' with 0 < x < 1 no longer supported\n"
         "map_interface: can't treemap the network\n"},
        {"_tree_map mapped",
         2,
         com__tree_map,
         {"_tree_map", "-W"},
         "",
         "map_interface: network is already mapped\n"},
        {"_fanout_opt unmapped",
         0,
         com__fanout_opt,
         {"_fanout_opt", "-W"},
         "",
         "fanout_opt_interface: expects an annotated network\n"},
        {"_fanout_opt mapped",
         2,
         com__fanout_opt,
         {"_fanout_opt", "-W"},
         "",
         "fanout_opt_interface: expects an annotated network\n"},
        {"_build_map unmapped",
         0,
         com__build_map,
         {"_build_map", "-W"},
         "",
         "build_annotated_network:  expects an ANNOTATED network\n"},
        {"_build_map mapped",
         2,
         com__build_map,
         {"_build_map"},
         "",
         "build_annotated_network:  expects an ANNOTATED network\n"},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.name);
        network_t *net = ms::read_blif(kSmall);
        if (r.setup == 1) {
            ASSERT_EQ(run(com__tree_map, &net, {"_tree_map", "-W"}).status, 0);
        } else if (r.setup == 2) {
            ASSERT_EQ(run(com_map, &net, {"map", "-W"}).status, 0);
        }
        // Taken after the setup commands, since those may replace the network themselves. Only the
        // command under test must leave the pointer as it is.
        network_t *before = net;
        outcome o = run(r.handler, &net, r.words);
        EXPECT_EQ(o.status, 1);
        EXPECT_EQ(o.out, r.out);
        // The whole stream is compared, not searched, so extra lines, a changed order or different
        // spacing, such as the two blanks after "build_annotated_network:", fail the row.
        EXPECT_EQ(o.err, r.err);
        EXPECT_EQ(net, before);
        network_free(net);
    }

    // No network: nothing to say, but that no annotated one is there.
    network_t *none = nullptr;
    // The four commands share one signature, so a plain list of them works. All get "map" as their
    // word zero; what differs is only the expected message, chosen by comparing the handler.
    for (auto handler : {com_map, com__build_map, com__tree_map, com__fanout_opt}) {
        outcome o = run(handler, &none, {"map"});
        EXPECT_EQ(o.status, 1);
        EXPECT_EQ(o.err, handler == com__build_map
                             ? "build_annotated_network:  expects an ANNOTATED network\n"
                             : "");
        EXPECT_EQ(none, nullptr);
    }
}

// A small library that passes the combinational part of the check: both constants, an inverter and
// a two-input gate. The latch rows append their latch gates to it, so that only the latches decide
// the outcome.
const char *kGates = "GATE zero 0 O=CONST0;\nGATE one 0 O=CONST1;\n"
                     "GATE inv1 1 O=!a;\nPIN a INV 1 999 1.0 0.2 1.0 0.2\n"
                     "GATE nand2 2 O=!(a*b);\nPIN * INV 1 999 1.0 0.3 1.0 0.3\n";

// Builds the library text of one D-type latch cell. type goes into the SEQ line as it stands, so
// it must be a word that the library format knows.
std::string latch_gate(const char *name, const char *type) {
    std::string text = std::string("LATCH ") + name + " 6 Q=D;\nPIN D NONINV 1 999 1 .2 1 .2\n" +
                       "SEQ Q ANY " + type + "\n";
    // The conversion to std::string compares the characters; comparing the pointers would not. An
    // asynchronous cell gets no CONTROL line, as it has no clock pin.
    if (std::string(type) != "ASYNCH")
        text += "CONTROL clk 1 999 .5 .2 .5 .2\n";
    return text + "CONSTRAINT D 0.2 0.3\n";
}

// type fills the gap between the latch's output and its initial value: latched("re clk") gives
// ".latch d q re clk 0", while latched("") names neither type nor clock and yields a latch of
// unknown type. The logic is d = a AND q and f = NOT q.
std::string latched(const char *type) {
    return std::string(".model l\n.inputs a clk\n.outputs f\n.latch d q ") + type +
           " 0\n.names a q d\n11 1\n.names q f\n0 1\n.end\n";
}

// Calls map_check_library directly, without a command around it, so that the error string and the
// warnings on the error stream can be told apart.
TEST(MapInterface, LibraryCheckMessages) {
    // One library and network pair. result is 1 when the library will do and 0 when it is refused;
    // errors is the expected error string and warnings the expected text on the error stream.
    // type_after is the latch type once the check has run, as the check may change it.
    struct row {
        const char *name;
        std::string genlib;
        std::string network;
        int no_warning;
        int result;
        const char *errors, *warnings;
        int type_after; // -1: not checked
    };
    const std::string seq_gates = std::string(kGates) + latch_gate("dff", "RISING_EDGE");
    // There is no latch here, so the rows using it depend on the combinational gates alone.
    const std::string comb = ".model c\n.inputs a b\n.outputs f\n.names a b f\n11 1\n.end\n";
    // A gate of the opposite level will do for a transparent latch, and the latch keeps its own
    // type. A missing asynch gate only warns. For unknown latches the types have a rank: with "as"
    // listed before "ll", ACTIVE_LOW is still chosen, and ASYNCH only when it is the sole type on
    // offer.
    const std::vector<row> rows = {
        {"no inverter",
         "GATE zero 0 O=CONST0;\nGATE one 0 O=CONST1;\n"
         "GATE nand2 2 O=!(a*b);\nPIN * INV 1 999 1.0 0.3 1.0 0.3\n",
         comb, 1, 0, "library_error: no inverter in the library\n", "", -1},
        {"no two-input gate",
         "GATE zero 0 O=CONST0;\nGATE one 0 O=CONST1;\n"
         "GATE inv1 1 O=!a;\nPIN a INV 1 999 1.0 0.2 1.0 0.2\n"
         "GATE nand3 3 O=!(a*b*c);\nPIN * INV 1 999 1.5 0.4 1.5 0.4\n",
         comb, 1, 0, "library error: no 2-input nand in the library\n", "", -1},
        {"nor only",
         "GATE zero 0 O=CONST0;\nGATE one 0 O=CONST1;\n"
         "GATE inv1 1 O=!a;\nPIN a INV 1 999 1.0 0.2 1.0 0.2\n"
         "GATE nor2 2 O=!(a+b);\nPIN * INV 1 999 1.4 0.5 1.4 0.5\n",
         comb, 1, 1, "", "", -1},
        {"no constant 0",
         "GATE one 0 O=CONST1;\nGATE inv1 1 O=!a;\nPIN a INV 1 999 1.0 0.2 1.0 0.2\n"
         "GATE nand2 2 O=!(a*b);\nPIN * INV 1 999 1.0 0.3 1.0 0.3\n",
         comb, 1, 0, "library error: no constant 0 cell in the library\n", "", -1},
        {"no constant 1",
         "GATE zero 0 O=CONST0;\nGATE inv1 1 O=!a;\nPIN a INV 1 999 1.0 0.2 1.0 0.2\n"
         "GATE nand2 2 O=!(a*b);\nPIN * INV 1 999 1.0 0.3 1.0 0.3\n",
         comb, 1, 0, "library error: no constant 1 cell in the library\n", "", -1},
        {"transparent latch, flip-flops only", seq_gates, latched("ah clk"), 1, 0,
         "library error: no D-type transparent latches in the library\n", "", -1},
        {"active low, one of the two", std::string(kGates) + latch_gate("lh", "ACTIVE_HIGH"),
         latched("al clk"), 1, 1, "", "", ACTIVE_LOW},
        {"flip-flop, latches only", std::string(kGates) + latch_gate("lh", "ACTIVE_HIGH"),
         latched("fe clk"), 1, 0,
         "library error: no D-type edge-triggered flip-flops in the library\n", "", -1},
        {"asynch without its gate", seq_gates, latched("as NIL"), 0, 1, "",
         "warning: no asynch delay in the library\n", ASYNCH},
        {"asynch without its gate, quiet", seq_gates, latched("as NIL"), 1, 1, "", "", ASYNCH},
        {"unknown, no latch gates", kGates, latched(""), 1, 0,
         "library error: no D-type flip-flops/latches/delays in the library\n", "", -1},
        {"unknown takes the first type", seq_gates, latched(""), 0, 1, "",
         "warning: unknown latch type at node 'd' (RISING_EDGE assumed)\n", RISING_EDGE},
        {"unknown, quiet", seq_gates, latched(""), 1, 1, "", "", RISING_EDGE},
        {"unknown, the order of the types",
         std::string(kGates) + latch_gate("as", "ASYNCH") + latch_gate("ll", "ACTIVE_LOW"),
         latched(""), 0, 1, "", "warning: unknown latch type at node 'd' (ACTIVE_LOW assumed)\n",
         ACTIVE_LOW},
        {"unknown, asynch only", std::string(kGates) + latch_gate("as", "ASYNCH"), latched(""), 0,
         1, "", "warning: unknown latch type at node 'd' (ASYNCH assumed)\n", ASYNCH},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.name);
        lib_guard g(ms::library_text(r.genlib));
        network_t *net = ms::read_blif(r.network);
        map_options_t o = ms::defaults(g.lib);
        o.no_warning = r.no_warning;
        // Empties the error string first, so that what is compared below comes from this check and
        // not from an earlier row.
        error_init();
        // Capturing starts after the library and the network have been read, so only what the
        // check prints is compared with the warnings.
        stream_capture err(stream_capture::ERR);
        EXPECT_EQ(map_check_library(net, &o), r.result);
        EXPECT_EQ(std::string(error_string()), r.errors);
        EXPECT_EQ(err.text(), r.warnings);
        // Rows with -1 must skip this: the combinational ones have an empty latch list, and its
        // first item would be null.
        if (r.type_after >= 0) {
            EXPECT_EQ(((latch_t *)net->latch->first->data)->type, r.type_after);
        }
        network_free(net);
    }

    // A type outside the known ones.
    lib_guard g(ms::library_text(seq_gates));
    // The network is read with a valid type and the latch is then altered by hand. The library
    // does have a rising edge cell, so the refusal comes from the type alone.
    network_t *net = ms::read_blif(latched("re clk"));
    ((latch_t *)net->latch->first->data)->type = COMBINATIONAL;
    map_options_t o = ms::defaults(g.lib);
    error_init();
    EXPECT_EQ(map_check_library(net, &o), 0);
    EXPECT_STREQ(error_string(), "library_error: impossible latch type?\n");
    network_free(net);
}

// An UNKNOWN latch maps with the library's first latch type, saying so
// unless -W is given.
TEST(MapInterface, UnknownLatchMapsWithTheDefaultType) {
    // The only latch cell is ACTIVE_LOW, so that is the type an unknown latch has to end up with.
    lib_guard g(ms::library_text(std::string(kGates) + latch_gate("ll", "ACTIVE_LOW")));
    for (bool quiet : {false, true}) {
        network_t *source = ms::read_blif(latched(""));
        network_t *net = network_dup(source);
        std::vector<std::string> words = {"map"};
        if (quiet)
            words.push_back("-W");
        outcome o = run(com_map, &net, words);
        ASSERT_EQ(o.status, 0) << o.err;
        const std::string warning =
            "warning: unknown latch type at node 'd' (ACTIVE_LOW assumed)\n";
        // One line covers both cases: the warning must be there without -W and absent with it. The
        // text is searched for because other output may surround it; with -W the stream must be
        // entirely empty.
        EXPECT_EQ(o.err.find(warning) != std::string::npos, !quiet) << o.err;
        if (quiet) {
            EXPECT_EQ(o.err, "");
        }
        latch_t *latch = (latch_t *)net->latch->first->data;
        // The assumed type is written into the mapped network's latch, and the bound gate matches
        // it.
        EXPECT_EQ(latch->type, ACTIVE_LOW);
        EXPECT_STREQ(lib_gate_name(latch->gate), "ll");
        EXPECT_TRUE(ms::equivalent(source, net));
        network_free(net);
        network_free(source);
    }
}

// Returns the number that follows the first occurrence of label. std::stod skips blanks and stops
// at the first character that can't belong to the number, so "area: 12.5 x" with label "area: "
// gives 12.5. A missing label fails the test and gives -1, letting the caller go on.
double parse_after(const std::string &text, const std::string &label) {
    size_t at = text.find(label);
    EXPECT_NE(at, std::string::npos) << label;
    return at == std::string::npos ? -1.0 : std::stod(text.substr(at + label.size()));
}

TEST(MapInterface, StatisticsOfTheMappedNetwork) {
    lib_guard g(ms::lib15());
    network_t *net = ms::read_blif(kSmall);
    outcome o = run(com_map, &net, {"map", "-W", "-s"});
    ASSERT_EQ(o.status, 0) << o.err;
    EXPECT_NE(o.out.find("# of outputs:          2\n"), std::string::npos) << o.out;
    // The report prints a rounded figure while mapped_area computes it from the gates, so they are
    // compared with a tolerance; 0.006 covers rounding to two decimals, which is off by at most
    // 0.005.
    EXPECT_NEAR(parse_after(o.out, "total gate area:       "), ms::mapped_area(net), 0.006);
    // The block's lines in their order, once per report.
    const char *labels[] = {
        "# of outputs:",           "total gate area:",        "maximum arrival time: (",
        "maximum po slack:     (", "minimum po slack:     (", "total neg slack:      (",
        "# of failing outputs:  "};
    size_t at = 0;
    for (const char *label : labels) {
        // Each search starts where the previous label was found, so a label that appears only
        // earlier in the text is not accepted. This is what checks the order.
        at = o.out.find(label, at);
        ASSERT_NE(at, std::string::npos) << label;
    }
    // Outputs required at 0 all fail: the negative slacks add up.
    network_t *late = ms::read_blif(kSmall);
    // Slack is required time minus arrival time. With 0 required for both edges it becomes the
    // negated arrival, so both outputs fail as soon as their arrival is above 0.
    delay_set_default_parameter(late, DELAY_DEFAULT_REQUIRED_RISE, 0.0);
    delay_set_default_parameter(late, DELAY_DEFAULT_REQUIRED_FALL, 0.0);
    o = run(com_map, &late, {"map", "-W", "-s"});
    ASSERT_EQ(o.status, 0) << o.err;
    // The output may hold more than one report; rfind picks the last block, which describes the
    // final network.
    std::string last = o.out.substr(o.out.rfind("# of outputs:"));
    EXPECT_NE(last.find("# of failing outputs:  2\n"), std::string::npos) << last;
    double max_arrival = parse_after(last, "maximum arrival time: (");
    EXPECT_NEAR(parse_after(last, "minimum po slack:     ("), -max_arrival, 0.006);
    // The total adds up the slacks of both failing outputs, so it can't lie above the worst one.
    // With arrivals 3 and 2 the minimum is -3 and the total -5, which is below -3 + 0.006.
    EXPECT_LT(parse_after(last, "total neg slack:      ("), -max_arrival + 0.006);
    network_free(late);
    network_free(net);
}

// _tree_map -s -v 2 prints every chosen node's state and the block.
TEST(MapInterface, StepReportNamesEveryChoice) {
    lib_guard g(ms::lib15());
    network_t *net = ms::read_blif(kSmall);
    outcome o = run(com__tree_map, &net, {"_tree_map", "-W", "-s", "-v", "2"});
    ASSERT_EQ(o.status, 0) << o.err;
    int chosen = 0;
    for (ls_item *item = net->nodes->first; item != nullptr; item = item->next) {
        node_t *node = (node_t *)item->data;
        if (node->type == INTERNAL && MAP(node)->gate != nullptr) {
            chosen++;
            std::string line = std::string("node ") + node_name(node) + " l(";
            size_t at = o.out.find(line);
            ASSERT_NE(at, std::string::npos) << line << o.out;
            // Cuts the text down to this node's line, so the gate name can't be matched in the
            // line of some other node.
            std::string rest = o.out.substr(at, o.out.find('\n', at) - at);
            EXPECT_NE(rest.find(std::string(") ") + lib_gate_name(MAP(node)->gate) + " -> "),
                      std::string::npos)
                << rest;
        }
    }
    // Without this the test would pass if no node had a gate, since the loop would then check
    // nothing.
    EXPECT_GT(chosen, 0);
    EXPECT_NE(o.out.find(" PI\n"), std::string::npos);
    EXPECT_NE(o.out.find(" PO -> "), std::string::npos);
    EXPECT_NE(o.out.find("# of failing outputs:"), std::string::npos);
    network_free(net);
}

// Only choices that the outputs reach through bindings survive.
TEST(MapInterface, UnreachedChoicesAreDropped) {
    lib_guard g(ms::lib15());
    network_t *source = ms::read_blif(kSmall);
    network_t *net = network_dup(source);
    ASSERT_EQ(run(com__tree_map, &net, {"_tree_map", "-W"}).status, 0);
    // The driver has to be fetched before the output is deleted, because it is found through the
    // output node.
    node_t *g_out = network_find_node(net, "g");
    node_t *g_driver = map_po_get_fanin(g_out);
    network_delete_node(net, g_out);
    map_drop_unreached_gates(net);
    // What f reaches keeps its choice, everything else has none.
    std::vector<node_t *> stack = {map_po_get_fanin(network_find_node(net, "f"))};
    std::vector<node_t *> kept;
    // Follows the saved bindings, the inputs of each chosen gate, rather than the fanins. Nodes
    // covered inside a gate are therefore not visited and must not keep a choice of their own.
    while (!stack.empty()) {
        node_t *n = stack.back();
        stack.pop_back();
        // Primary inputs have no gate to follow and end the walk. The search in kept stops a
        // shared node from being entered twice, which the count below relies on.
        if (n->type == PRIMARY_INPUT || std::find(kept.begin(), kept.end(), n) != kept.end())
            continue;
        kept.push_back(n);
        for (int i = 0; i < MAP(n)->ninputs; i++)
            stack.push_back(MAP(n)->save_binding[i]);
    }
    int with_gate = 0;
    for (ls_item *item = net->nodes->first; item != nullptr; item = item->next) {
        node_t *n = (node_t *)item->data;
        if (n->type == INTERNAL && MAP(n) != nullptr && MAP(n)->gate != nullptr) {
            with_gate++;
            EXPECT_NE(std::find(kept.begin(), kept.end(), n), kept.end()) << node_name(n);
        }
    }
    // Every node with a gate was found in kept, and kept has no duplicates, so equal counts mean
    // the two sets are the same: nothing extra survives and nothing needed is lost.
    EXPECT_EQ(with_gate, (int)kept.size());
    EXPECT_EQ(MAP(g_driver)->gate, nullptr);
    // Dropping a choice clears the binding array as well as the gate, so no later walk can follow
    // the old bindings.
    EXPECT_EQ(MAP(g_driver)->save_binding, nullptr);
    network_free(net);
    network_free(source);
}

// The mapped delay model runs the whole flow on each node.
TEST(MapInterface, MappedModelThroughTheFlow) {
    {
        lib_guard g(ms::lib15());
        network_t *net =
            ms::read_blif(".model m\n.inputs a b\n.outputs f\n.names a b f\n10 1\n.end\n");
        // f is looked up as the output terminal; its only fanin is the node that computes a AND
        // NOT b.
        node_t *node = network_find_node(net, "f")->fanin[0];
        error_init();
        ASSERT_EQ(delay_trace(net, DELAY_MODEL_MAPPED), 1) << error_string();
        // The order of the fanins is not taken for granted: a is found by name, and with two
        // fanins the other index is 1 - a.
        int a = std::string(node_name(node->fanin[0])) == "a" ? 0 : 1;
        // f rises with a and falls with b, so the two pins must report different phases, 2 for a
        // and 1 for b.
        EXPECT_EQ(get_pin_delay(node, a, DELAY_MODEL_MAPPED)->phase, 2);
        EXPECT_EQ(get_pin_delay(node, 1 - a, DELAY_MODEL_MAPPED)->phase, 1);
        EXPECT_GT(delay_arrival_time(network_find_node(net, "f")).rise, 0.0);
        network_free(net);
    }
    // A library the mapper refuses: the trace gives 0 with the reason.
    lib_guard g(ms::library_text(
        "GATE zero 0 O=CONST0;\nGATE inv1 1 O=!a;\nPIN a INV 1 999 1.0 0.2 1.0 0.2\n"
        "GATE nand2 2 O=!(a*b);\nPIN * INV 1 999 1.0 0.3 1.0 0.3\n"));
    // The logic is the same as above, but this library has no constant 1 cell. The failure thus
    // comes from the library check, whose message must arrive unchanged through delay_trace.
    network_t *net = ms::read_blif(".model m\n.inputs a b\n.outputs f\n.names a b f\n10 1\n.end\n");
    error_init();
    EXPECT_EQ(delay_trace(net, DELAY_MODEL_MAPPED), 0);
    EXPECT_STREQ(error_string(), "library error: no constant 1 cell in the library\n");
    network_free(net);
}

// A chain 10^5 deep: the flows walk it without deep calls.
TEST(MapInterface, DeepChainThroughTheFlows) {
    // The chain is mapped twice from the same source, first by map and then by _tree_map with
    // _build_map, so both routes have to cope with the depth.
    lib_guard g(ms::lib15());
    const int depth = 100000;
    network_t *source = ms::read_blif(ms::deep_chain_blif(depth));
    network_t *net = network_dup(source);
    // -s brings the report in too, so its walk over the network is tried at this depth along with
    // the mapping.
    outcome o = run(com_map, &net, {"map", "-W", "-s"});
    ASSERT_EQ(o.status, 0) << o.err;
    EXPECT_TRUE(ms::simulate_equal(source, net));
    network_free(net);

    net = network_dup(source);
    o = run(com__tree_map, &net, {"_tree_map", "-W", "-s"});
    ASSERT_EQ(o.status, 0) << o.err;
    o = run(com__build_map, &net, {"_build_map", "-W"});
    ASSERT_EQ(o.status, 0) << o.err;
    EXPECT_TRUE(ms::simulate_equal(source, net));
    network_free(net);
    network_free(source);
}

} // namespace
