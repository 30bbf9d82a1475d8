// The tree mapper through its stages: covers equivalent to their sources,
// the cost modes and their ties, inverter reuse, latches, the builder on a
// copied annotation, and deep chains.
#include "map_support.h"

#include "capture.h"
#include "random_net.h"

#include "mapping/map_commands.h"
#include "mapping/prim.h"
#include "shell/shell.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace {

using ms::lib_guard;

// Maps a copy of the source and checks the result against it; where the
// premap's sweep dropped unobservable latches, against the swept copy.
void expect_maps_equivalently(network_t *source, map_options_t o) {
    // The mapping stages change the network they are given, so they work on a copy and the source
    // stays as the reference.
    network_t *net = network_dup(source);
    std::string errors;
    network_t *mapped = ms::map_network(net, o, &errors);
    // A failed assertion leaves only this helper, so the calling test goes on with its next mode
    // or round.
    ASSERT_NE(mapped, nullptr) << errors;
    EXPECT_TRUE(ms::all_gate_instances(mapped));
    std::string why;
    // Latch inputs count as primary outputs, so a swept latch shows up as a smaller output count.
    // With equal counts the untouched source is the reference; otherwise it is net, which has lost
    // the same latches as the mapped result.
    network_t *reference = network_num_po(mapped) == network_num_po(source) ? source : net;
    EXPECT_TRUE(ms::equivalent(reference, mapped, &why)) << why;
    network_free(mapped);
    network_free(net);
}

// Each random network is mapped six times, so a failure in one mode only points at that mode's
// cost rule or option rather than at the network.
TEST(TreeMap, RandomNetworksMapEquivalentlyInEveryMode) {
    lib_guard g(ms::lib15());
    struct mode {
        double value;
        double threshold;
        int inverter_opt;
        int internal_fanout;
    };
    // The entries are value, threshold, inverter_opt and internal_fanout. Value 0 goes by area, 1
    // by delay, 0.5 weighs both, and 2 chooses between area and delay by comparing slack with the
    // threshold, here -3.
    const mode modes[] = {{0.0, 0.0, 1, 0}, {0.0, 0.0, 0, 0},  {1.0, 0.0, 1, 0},
                          {0.5, 0.0, 1, 1}, {2.0, -3.0, 1, 0}, {1.0, 0.0, 0, 1}};
    // The fixed seed makes a failure repeatable. The generator runs on from round to round, so
    // adding, removing or reordering rounds changes the networks that come after.
    std::mt19937 rng(30);
    for (int round = 0; round < 12; round++) {
        rn::shape s;
        // Inputs cycle through 4 to 8 while nodes grow from 10 to 43, so the later rounds have
        // more logic over about the same number of inputs.
        s.inputs = 4 + round % 5;
        s.nodes = 10 + 3 * round;
        s.outputs = 3;
        s.max_fanin = 4;
        network_t *source = rn::random_network(rng, s);
        for (const mode &m : modes) {
            map_options_t o = ms::defaults(g.lib);
            o.old_mode_value = m.value;
            o.threshold = m.threshold;
            o.inverter_opt = m.inverter_opt;
            o.allow_internal_fanout = m.internal_fanout;
            SCOPED_TRACE("round " + std::to_string(round) + " mode " + std::to_string(m.value));
            expect_maps_equivalently(source, o);
        }
        network_free(source);
    }
}

// The same over the NOR forms of the library.
TEST(TreeMap, NorSubjectGraphsMapEquivalently) {
    // The argument 0 gives the library whose subject graphs are built from NORs; the other tests
    // here that use lib15 take its default.
    lib_guard g(ms::lib15(0));
    std::mt19937 rng(33);
    for (int round = 0; round < 6; round++) {
        rn::shape s;
        s.inputs = 5;
        s.nodes = 12 + 4 * round;
        network_t *source = rn::random_network(rng, s);
        // Only the pure area and pure delay modes run here; the remaining options keep their
        // defaults.
        for (double mode : {0.0, 1.0}) {
            map_options_t o = ms::defaults(g.lib);
            o.old_mode_value = mode;
            expect_maps_equivalently(source, o);
        }
        network_free(source);
    }
}

// f = a*b over gates of one class that differ in area and delay; the inverter
// over the NAND costs area 3.5 at arrival 4.
const char *kAndGates = R"(GATE zero 0 O=CONST0;
GATE one 0 O=CONST1;
GATE inv 1 O=!a;
PIN * INV 1 999 1 0 1 0
GATE nand2 2.5 O=!(a*b);
PIN * INV 1 999 3 0 3 0
GATE and_slow 3 O=a*b;
PIN * NONINV 1 999 5 0 5 0
GATE and_fast 3.00005 O=a*b;
PIN * NONINV 1 999 4 0 4 0
GATE and_mid 4 O=a*b;
PIN * NONINV 1 999 2.9 0 2.9 0
GATE and_big 9 O=a*b;
PIN * NONINV 1 999 1 0 1 0
)";

// Equal weighted cost at mode 0.5 (4.0 both), and a pair equal in area and
// arrival.
const char *kTieGates = R"(GATE zero 0 O=CONST0;
GATE one 0 O=CONST1;
GATE inv 1 O=!a;
PIN * INV 1 999 1 0 1 0
GATE nand2 5 O=!(a*b);
PIN * INV 1 999 5 0 5 0
GATE and_p 3 O=a*b;
PIN * NONINV 1 999 5 0 5 0
GATE and_q 4 O=a*b;
PIN * NONINV 1 999 4 0 4 0
GATE and_r 3 O=a*b;
PIN * NONINV 1 999 5 0 5 0
)";

// Two ANDs that share no input and no gate, so f and g can be given different required times and
// end up with different gates in one run.
const char *kTwoAnds = ".model m\n.inputs a b c d\n.outputs f g\n"
                       ".names a b f\n11 1\n.names c d g\n11 1\n.end\n";

// At mode 0.5 over kAndGates the costs are (3 + 5) / 2 = 4 for and_slow, about 3.5 for and_fast,
// 3.45 for and_mid, 5 for and_big and 3.75 for the inverter over the NAND, so and_mid wins by a
// narrow margin. Changing one area or delay in the library can move the expected gate of several
// rows.
TEST(TreeMap, CostModesAndTheirTies) {
    struct row {
        // The three threshold rows share mode 2 and f's required time of 100. With f's slack near
        // 100 and g's just below 0, threshold 0 splits them, -200 lies below both and 1000 above
        // both. An output under the threshold is mapped for delay, the other for area.
        const char *name;
        const char *library;
        double mode;
        double threshold;
        double f_required; // required time of f; g's is 0
        const char *f_gate;
        const char *g_gate;
    } rows[] = {
        // Areas within the tolerance: the earlier arrival decides.
        {"area", kAndGates, 0.0, 0.0, 0.0, "and_fast", "and_fast"},
        {"delay", kAndGates, 1.0, 0.0, 0.0, "and_big", "and_big"},
        {"weighted", kAndGates, 0.5, 0.0, 0.0, "and_mid", "and_mid"},
        // Equal weighted costs fall back to the smaller area.
        {"weighted tie", kTieGates, 0.5, 0.0, 0.0, "and_p", "and_p"},
        // Equal area and arrival: the first found stays.
        {"area tie", kTieGates, 0.0, 0.0, 0.0, "and_p", "and_p"},
        // Threshold: only g's slack (required 0) is below the threshold.
        {"threshold", kAndGates, 2.0, 0.0, 100.0, "and_fast", "and_big"},
        {"threshold none", kAndGates, 2.0, -200.0, 100.0, "and_fast", "and_fast"},
        {"threshold all", kAndGates, 2.0, 1000.0, 100.0, "and_big", "and_big"},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.name);
        // The guard is made anew for each row and lives to the end of the iteration, so the
        // library outlasts the networks that refer to its gates.
        lib_guard g(ms::library_text(r.library));
        network_t *source = ms::read_blif(kTwoAnds);
        network_t *net = network_dup(source);
        node_t *f = network_find_node(net, "f");
        // The required time goes on the copy before mapping, since the slack is needed while gates
        // are being chosen. Rise and fall get the same value, so neither edge alone decides the
        // slack.
        delay_set_parameter(f, DELAY_REQUIRED_RISE, r.f_required);
        delay_set_parameter(f, DELAY_REQUIRED_FALL, r.f_required);
        map_options_t o = ms::defaults(g.lib);
        o.old_mode_value = r.mode;
        o.threshold = r.threshold;
        std::string errors;
        network_t *mapped = ms::map_network(net, o, &errors);
        ASSERT_NE(mapped, nullptr) << errors;
        EXPECT_EQ(ms::driver_gate(mapped, "f"), r.f_gate);
        EXPECT_EQ(ms::driver_gate(mapped, "g"), r.g_gate);
        // The gate names show which cost rule won; this shows that the cover built from them still
        // computes a*b and c*d.
        EXPECT_TRUE(ms::equivalent(source, mapped));
        network_free(mapped);
        network_free(net);
        network_free(source);
    }
}

// A subject graph already in NAND form: x has three readers, two of them
// separate inverters; n1 reads the first and has two fanouts, n2 the second.
const char *kInverters = ".model v\n.inputs a b c d\n.outputs x n1 m n2\n"
                         ".names a b x\n0- 1\n-0 1\n"
                         ".names x i1\n0 1\n.names x i2\n0 1\n"
                         ".names i1 c n1\n0- 1\n-0 1\n"
                         ".names n1 d m\n0- 1\n-0 1\n"
                         ".names i2 d n2\n0- 1\n-0 1\n.end\n";

// Both settings run on the same graph: with inverter_opt the second inverter of x costs nothing,
// without it the inverter is paid for like other gates.
TEST(TreeMap, InverterReuseAtMultipleFanouts) {
    lib_guard g(ms::lib15());
    for (int inverter_opt : {1, 0}) {
        SCOPED_TRACE(inverter_opt);
        network_t *source = ms::read_blif(kInverters);
        network_t *net = network_dup(source);
        map_options_t o = ms::defaults(g.lib);
        o.inverter_opt = inverter_opt;
        std::string errors;
        // The checks below look up i1 and i2 by name and expect both to read x directly, so the
        // graph has to be annotated as it was written, with its two inverters still separate.
        ASSERT_EQ(ms::annotate(net, o, &errors, false), 1) << errors;
        // The name x belongs to the primary output, so the NAND itself is that node's fanin. The
        // assertion on i2's fanin below confirms that this is the right node.
        node_t *x = network_find_node(net, "x")->fanin[0];
        node_t *i1 = network_find_node(net, "i1");
        node_t *i2 = network_find_node(net, "i2");
        ASSERT_NE(i2, nullptr);
        ASSERT_EQ(i2->fanin[0], x);
        EXPECT_STREQ(lib_gate_name(MAP(i2)->gate), "inv1");
        // The flag sits on the node being inverted, not on the inverter, and takes the value 1 or
        // 0 just as the option does.
        EXPECT_EQ(MAP(x)->inv_available, inverter_opt);
        // A reused inverter adds no area and its output arrives exactly when i1's does, hence the
        // comparison of both edges. Without reuse i2 is charged its own area of 1.
        if (inverter_opt) {
            EXPECT_EQ(MAP(i2)->area, 0.0);
            EXPECT_EQ(MAP(i2)->arrival.rise, MAP(i1)->arrival.rise);
            EXPECT_EQ(MAP(i2)->arrival.fall, MAP(i1)->arrival.fall);
        } else {
            EXPECT_EQ(MAP(i2)->area, 1.0);
        }
        // The builder reads the choices from the annotated network, so net must stay alive until
        // this call returns.
        network_t *mapped = map_cover_to_network(net);
        EXPECT_TRUE(ms::equivalent(source, mapped));
        network_free(mapped);
        network_free(net);
        network_free(source);
    }
}

// Latches: a flip-flop or latch with a clock (of the type word given), over
// a library that may lack that type.
std::string latch_net(const char *type) {
    // The network computes d = a*q and f = q + b, so the latch feeds its own input. The type word
    // is pasted into the .latch line in front of the clock name.
    return std::string(".model l\n.inputs a b clk\n.outputs f\n.latch d q ") + type +
           " clk 0\n.names a q d\n11 1\n.names q b f\n1- 1\n-1 1\n.end\n";
}
const std::string kLatchNet = latch_net("re");

// There is no AND, OR or buffer here, so such functions must be composed from the three inverting
// gates. Tests look for inv1 by name, and the preparation test cuts this text line by line,
// relying on a GATE line first, pins right after their gate and a newline at the end.
const char *kCombinational = R"(GATE zero 0 O=CONST0;
GATE one 0 O=CONST1;
GATE inv1 1 O=!a;
PIN a INV 1 999 1.0 0.2 1.0 0.2
GATE nand2 2 O=!(a*b);
PIN * INV 1 999 1.0 0.3 1.0 0.3
GATE nor2 2 O=!(a+b);
PIN * INV 1 999 1.4 0.5 1.4 0.5
)";

// Exactly one latch gate is added to the combinational ones, so a network latch of another type
// can match only through the fallback to the opposite polarity, or not at all.
std::string with_latch(const char *type, const char *name) {
    std::string text = kCombinational;
    text += std::string("LATCH ") + name + " 6 Q=D;\nPIN D NONINV 1 999 1 .2 1 .2\nSEQ Q ANY " +
            type + "\n";
    // An asynchronous latch has no clock, so its description gets no control pin.
    if (std::string(type) != "ASYNCH")
        text += "CONTROL clk 1 999 .5 .2 .5 .2\n";
    text += "CONSTRAINT D 0.2 0.3\n";
    return text;
}

// This returns the head of the latch list, so it fits only networks that hold at least one latch
// and, for a meaningful answer, no more than one.
latch_t *only_latch(network_t *net) {
    return (latch_t *)net->latch->first->data;
}

// Each of the four types maps directly onto its own gate and, with only the
// other polarity in the library, onto that one with the clock inverted. The
// gate-type table keeps a model name's first type, so each type has a gate
// name of its own.
TEST(TreeMap, LatchesAndTheOppositePolarity) {
    struct row {
        const char *name;
        const char *net_type; // the latch's type in the network
        int requested;
        // The row owns its text because with_latch returns a temporary; a plain character pointer
        // into it would dangle once the table is built.
        std::string library;
        int no_warning;
        int status;
        const char *gate; // the latch gate chosen
        int type;         // the latch's type afterwards
        bool control_inverted;
        const char *message; // warning or error
    } rows[] = {
        {"re direct", "re", RISING_EDGE, with_latch("RISING_EDGE", "ff_re"), 0, 1, "ff_re",
         RISING_EDGE, false, ""},
        {"fe direct", "fe", FALLING_EDGE, with_latch("FALLING_EDGE", "ff_fe"), 0, 1, "ff_fe",
         FALLING_EDGE, false, ""},
        {"ah direct", "ah", ACTIVE_HIGH, with_latch("ACTIVE_HIGH", "lat_ah"), 0, 1, "lat_ah",
         ACTIVE_HIGH, false, ""},
        {"al direct", "al", ACTIVE_LOW, with_latch("ACTIVE_LOW", "lat_al"), 0, 1, "lat_al",
         ACTIVE_LOW, false, ""},
        {"re fallback", "re", RISING_EDGE, with_latch("FALLING_EDGE", "ff_fe"), 0, 1, "ff_fe",
         FALLING_EDGE, true,
         "warning: no RISING_EDGE type latch matches at %s (opposite polarity latch used)\n"},
        {"fe fallback", "fe", FALLING_EDGE, with_latch("RISING_EDGE", "ff_re"), 0, 1, "ff_re",
         RISING_EDGE, true,
         "warning: no FALLING_EDGE type latch matches at %s (opposite polarity latch used)\n"},
        {"ah fallback", "ah", ACTIVE_HIGH, with_latch("ACTIVE_LOW", "lat_al"), 0, 1, "lat_al",
         ACTIVE_LOW, true,
         "warning: no ACTIVE_HIGH type latch matches at %s (opposite polarity latch used)\n"},
        {"al fallback", "al", ACTIVE_LOW, with_latch("ACTIVE_HIGH", "lat_ah"), 0, 1, "lat_ah",
         ACTIVE_HIGH, true,
         "warning: no ACTIVE_LOW type latch matches at %s (opposite polarity latch used)\n"},
        {"fallback quiet", "re", RISING_EDGE, with_latch("FALLING_EDGE", "ff_fe"), 1, 1, "ff_fe",
         FALLING_EDGE, true, ""},
        {"no latch", "re", RISING_EDGE, with_latch("ACTIVE_HIGH", "lat_ah"), 0, 0, nullptr,
         FALLING_EDGE, false, "library error: no latch matches at %s\n"},
    };
    // Each row checks the annotation first, then the built network without latches, and last the
    // same network with its latches copied back.
    for (const row &r : rows) {
        SCOPED_TRACE(r.name);
        lib_guard g(ms::library_text(r.library));
        network_t *source = ms::read_blif(latch_net(r.net_type));
        network_t *net = network_dup(source);
        latch_t *latch = only_latch(net);
        // This confirms that the type word was read as the intended type, so that a changed type
        // further down can only come from the mapper.
        ASSERT_EQ(latch->type, r.requested);
        ASSERT_NE(latch->control, nullptr);
        // The control is a terminal node whose fanin is the clock signal. Remembering that driver
        // now lets the test see later whether an inverter was put between them.
        node_t *clock_driver = latch->control->fanin[0];
        map_options_t o = ms::defaults(g.lib);
        o.no_warning = r.no_warning;
        std::string errors;
        // The fallback warning goes to standard error while the library error comes back in the
        // errors string, so the two are checked separately. The capture has to start before
        // annotate.
        stream_capture err(stream_capture::ERR);
        int status = ms::annotate(net, o, &errors);
        EXPECT_EQ(status, r.status);
        // In the row without any match the type is still FALLING_EDGE at the end: the latch is
        // switched to the opposite polarity for the second try and is not switched back when that
        // fails too.
        EXPECT_EQ(latch->type, r.type);
        std::string message = r.message;
        // The latch input's name is not fixed by the test, so it is filled in from the network;
        // rows with an empty message skip this.
        if (message.find("%s") != std::string::npos)
            message.replace(message.find("%s"), 2, node_name(latch_get_input(latch)));
        if (r.status) {
            EXPECT_EQ(err.text(), message);
            // The latch gate is not recorded on the latch's input terminal but on a buffer just in
            // front of it, which stands for the path from D to Q. The terminal itself carries no
            // gate.
            node_t *mover = latch_get_input(latch)->fanin[0];
            ASSERT_NE(MAP(mover)->gate, nullptr);
            EXPECT_STREQ(lib_gate_name(MAP(mover)->gate), r.gate);
            EXPECT_EQ(node_function(mover), NODE_BUF);
            EXPECT_EQ(MAP(latch_get_input(latch))->gate, nullptr);
            node_t *now = latch->control->fanin[0];
            // Inequality alone would accept another node as the clock; the checks below also
            // require it to be an inverter that reads the old driver directly.
            EXPECT_EQ(now != clock_driver, r.control_inverted);
            if (r.control_inverted) {
                EXPECT_EQ(now->fanin[0], clock_driver);
                EXPECT_STREQ(lib_gate_name(MAP(now)->gate), "inv1");
            }
            network_t *mapped = map_cover_to_network(net);
            std::string why;
            // The built network has the latch ends as terminals; the inverted
            // clock is the control's business.
            network_t *expected = network_dup(source);
            // The control counts as an output in the comparison, so after a fallback the mapped
            // network differs from the source there. The same inversion is made by hand in the
            // reference: a literal of phase 0 over the clock replaces the clock as the control's
            // fanin.
            if (r.control_inverted) {
                node_t *control = only_latch(expected)->control;
                node_t *inverse = node_literal(control->fanin[0], 0);
                network_add_node(expected, inverse);
                node_patch_fanin(control, control->fanin[0], inverse);
            }
            EXPECT_TRUE(ms::equivalent(expected, mapped, &why)) << why;
            // With its latches back the result is a mapped network whose
            // latch carries the gate chosen.
            map_copy_latches(net, mapped);
            EXPECT_EQ(lib_network_is_mapped(mapped), 1);
            ASSERT_EQ(lsLength(mapped->latch), 1);
            EXPECT_STREQ(lib_gate_name(only_latch(mapped)->gate), r.gate);
            EXPECT_EQ(only_latch(mapped)->type, r.type);
            network_free(expected);
            network_free(mapped);
        } else {
            // A failed annotation leaves net intact, so it is still freed below, and no cover is
            // built from it.
            EXPECT_EQ(errors, message);
        }
        network_free(net);
        network_free(source);
    }
}

// Two flip-flops on one clock both fall back: the shared control is
// inverted once, so both see the same (inverted) clock.
TEST(TreeMap, SharedControlIsInvertedOnce) {
    // The library has only a falling-edge gate while both flip-flops ask for a rising edge, so
    // each of them has to fall back.
    lib_guard g(ms::library_text(with_latch("FALLING_EDGE", "ff_fe")));
    // The flip-flops stand in series: d = a*p feeds q, q feeds p, and p drives f.
    network_t *net = ms::read_blif(".model l\n.inputs a clk\n.outputs f\n"
                                   ".latch d q re clk 0\n.latch q p re clk 0\n"
                                   ".names a p d\n11 1\n.names p f\n1 1\n.end\n");
    latch_t *first = (latch_t *)net->latch->first->data;
    latch_t *second = (latch_t *)net->latch->last->data;
    // The test means something only if the two latches really share one control node, so this is
    // settled before mapping.
    ASSERT_EQ(first->control, second->control);
    node_t *clk = network_find_node(net, "clk");
    map_options_t o = ms::defaults(g.lib);
    ASSERT_EQ(ms::annotate(net, o), 1);
    EXPECT_EQ(first->type, FALLING_EDGE);
    EXPECT_EQ(second->type, FALLING_EDGE);
    // If each fallback inverted the shared control in turn, the second inversion would undo the
    // first and both latches would be falling-edge on the true clock. One inverter whose fanin is
    // clk itself rules this out.
    node_t *inverter = first->control->fanin[0];
    ASSERT_NE(inverter, clk);
    EXPECT_EQ(inverter->fanin[0], clk);
    EXPECT_EQ(node_function(inverter), NODE_INV);
    network_free(net);
}

// A latch of no known type (only map's library check gives it one; _tree_map
// checks nothing) has no opposite polarity to fall back on: an error, in both
// mappers.
TEST(TreeMap, LatchOfUnknownTypeIsNotMatched) {
    lib_guard g(ms::library_text(with_latch("RISING_EDGE", "ff_re")));
    // The second word list adds -n 1 and so runs the other mapper; both must give the same message
    // and status.
    for (const std::vector<std::string> &words :
         {std::vector<std::string>{"_tree_map", "-W"}, {"_tree_map", "-W", "-n", "1"}}) {
        SCOPED_TRACE(words.size());
        network_t *net = ms::read_blif(kLatchNet);
        only_latch(net)->type = UNKNOWN;
        // The command takes the address of the network pointer and may replace the network, so the
        // latch is looked up again through net afterwards.
        ms::outcome o = ms::run(com__tree_map, &net, words);
        std::string input = node_name(latch_get_input(only_latch(net)));
        // Here 1 means failure, the opposite of ms::annotate, which returns 1 on success.
        EXPECT_EQ(o.status, 1);
        EXPECT_EQ(o.err, "library error: no latch matches at " + input +
                             "\nmap_interface: can't treemap the network\n");
        // With no opposite polarity to try, the type is left as it was, unlike the failing row of
        // the polarity test, where it changes.
        EXPECT_EQ(only_latch(net)->type, UNKNOWN);
        network_free(net);
    }
}

// The library does hold a latch gate, but a clocked one. The message speaks of a gate rather than
// a latch, and no opposite polarity is tried.
TEST(TreeMap, AsynchronousLatchWithoutItsGateFails) {
    lib_guard g(ms::library_text(with_latch("RISING_EDGE", "ff_re")));
    network_t *net = ms::read_blif(".model l\n.inputs a\n.outputs f\n.latch d q as 0\n"
                                   ".names a q d\n11 1\n.names q f\n1 1\n.end\n");
    ASSERT_EQ(only_latch(net)->type, ASYNCH);
    std::string errors;
    EXPECT_EQ(ms::annotate(net, ms::defaults(g.lib), &errors), 0);
    EXPECT_EQ(errors, "library error: no gate matches at " +
                          std::string(node_name(latch_get_input(only_latch(net)))) + "\n");
    network_free(net);
}

TEST(TreeMap, SequentialNetworksMapWithTheirLatchEnds) {
    lib_guard g(ms::lib15());
    std::mt19937 rng(31);
    for (int round = 0; round < 6; round++) {
        rn::shape s;
        s.inputs = 4;
        s.latches = 2;
        s.nodes = 15 + 4 * round;
        network_t *source = rn::random_network(rng, s);
        int k = 0;
        // The types are set on the source, before the helper copies it, so the network being
        // mapped has them too. Counting starts anew each round: the first latch gets enum value 0,
        // the second 1.
        for (ls_item *item = source->latch->first; item != nullptr; item = item->next)
            ((latch_t *)item->data)->type = (latch_type_t)(k++ % 4);
        map_options_t o = ms::defaults(g.lib);
        // Even rounds map for area and odd ones for delay.
        o.old_mode_value = round % 2;
        expect_maps_equivalently(source, o);
        network_free(source);
    }
}

// Annotation and building are split by a network_dup here, which must carry over each node's
// record and not only the logic.
TEST(TreeMap, BuildingFromACopiedAnnotation) {
    lib_guard g(ms::lib15());
    network_t *source = ms::read_blif(kInverters);
    network_t *net = network_dup(source);
    ASSERT_EQ(ms::annotate(net, ms::defaults(g.lib)), 1);
    network_t *copy = network_dup(net);
    int bindings = 0;
    for (ls_item *item = copy->nodes->first; item != nullptr; item = item->next) {
        node_t *node = (node_t *)item->data;
        map_node_t *record = MAP(node);
        ASSERT_NE(record, nullptr);
        for (int i = 0; i < record->ninputs; i++, bindings++) {
            // Each saved binding points at the node that feeds one input of the chosen gate. In
            // the copy it must point at the copy's own node; the lookup by name shows that this
            // node is really listed there and is not a leftover of net.
            EXPECT_EQ(record->save_binding[i]->network, copy);
            EXPECT_EQ(network_find_node(copy, record->save_binding[i]->name),
                      record->save_binding[i]);
        }
    }
    // Without a single binding the loop above would pass having checked nothing.
    EXPECT_GT(bindings, 0);
    network_free(net); // the copy's choices stand on their own
    // With net gone, a binding still pointing into it would be read after being freed, so this
    // build relies on the copy alone.
    network_t *mapped = map_cover_to_network(copy);
    EXPECT_TRUE(ms::equivalent(source, mapped));
    network_free(mapped);
    network_free(copy);
    network_free(source);
}

TEST(TreeMap, ConstantsMergeAndKeepTheirCells) {
    lib_guard g(ms::lib15());
    // The functions come to f = 0, g = 0 + 1 = 1 and h = 1, from two separate nodes for each
    // constant.
    network_t *net = ms::read_blif(".model c\n.inputs a\n.outputs f g h\n"
                                   ".names z1\n.names z2\n.names o1\n1\n.names o2\n1\n"
                                   ".names z1 f\n1 1\n.names z2 o1 g\n1- 1\n-1 1\n"
                                   ".names o2 h\n1 1\n.end\n");
    // The copy is taken before merging, because map_merge_constants rewires net in place.
    network_t *source = network_dup(net);
    map_merge_constants(net);
    int zeros = 0, ones = 0;
    for (ls_item *item = net->nodes->first; item != nullptr; item = item->next) {
        node_function_t fn = node_function((node_t *)item->data);
        // Each comparison adds 0 or 1, so the sums count the nodes whose function is a constant.
        // Nodes such as f that merely read a constant are not counted.
        zeros += fn == NODE_0;
        ones += fn == NODE_1;
    }
    EXPECT_EQ(zeros, 1);
    EXPECT_EQ(ones, 1);
    EXPECT_TRUE(ms::equivalent(source, net));
    network_t *mapped = ms::map_network(net, ms::defaults(g.lib));
    ASSERT_NE(mapped, nullptr);
    EXPECT_EQ(ms::driver_gate(mapped, "f"), "zero");
    EXPECT_TRUE(ms::equivalent(source, mapped));
    network_free(mapped);
    network_free(net);
    network_free(source);
}

// The library check is called directly, without mapping. The network has no constants, yet a
// library lacking a constant cell is still refused.
TEST(TreeMap, PreparationNamesWhatTheLibraryLacks) {
    struct row {
        const char *drop;
        const char *message;
    } rows[] = {
        {"nand2", "library error: cannot find 2-input nand-gate\n"},
        {"inv1", "library error: cannot find inverter\n"},
        {"zero", "library error: cannot find constant 0 cell\n"},
        {"one", "library error: cannot find constant 1 cell\n"},
    };
    for (const row &r : rows) {
        std::string text;
        std::string all = kCombinational;
        // Drop the named gate and its pin line; the NOR goes for nand2's row.
        size_t at = 0;
        // Each line is taken together with its newline. The text ends in a newline, so find
        // succeeds for every line and at finally reaches the size.
        while (at < all.size()) {
            size_t end = all.find('\n', at);
            std::string line = all.substr(at, end - at + 1);
            bool gate_line = line.rfind("GATE ", 0) == 0;
            // The flag must outlive a line so that the PIN line after a dropped gate goes with it.
            // It is static and so also outlives a row, but the text starts with a GATE line, which
            // sets it afresh.
            static bool skipping = false;
            if (gate_line) {
                std::string name = line.substr(5, line.find(' ', 5) - 5);
                // A NOR can serve as the base gate in place of the NAND, so both have to go before
                // the message about the missing NAND appears.
                skipping = name == r.drop || (std::string(r.drop) == "nand2" && name == "nor2");
            }
            if (!skipping)
                text += line;
            at = end + 1;
        }
        if (std::string(r.drop) == "inv1")
            text += "GATE buf 2 O=a;\nPIN a NONINV 1 999 1 0 1 0\n";
        lib_guard g(ms::library_text(text));
        network_t *net = ms::read_blif(kTwoAnds);
        map_options_t o = ms::defaults(g.lib);
        // This clears the error text, so that error_string below holds the current row's message
        // alone.
        error_init();
        if (std::string(r.drop) != "inv1")
            map_delay_setup(net, &o);
        // The mapping records are attached to the nodes before the library check is given the
        // network.
        map_alloc_network(net);
        EXPECT_EQ(tree_map_check_library(net, g.lib), 0);
        EXPECT_EQ(std::string(error_string()), r.message);
        network_free(net);
    }
}

TEST(TreeMap, RejectLinesAtVerbosityMinusFour) {
    lib_guard g(ms::lib15());
    network_t *net = ms::read_blif(kLatchNet);
    map_options_t o = ms::defaults(g.lib);
    o.verbose = -4;
    // The reject lines go to standard output, so the capture has to be in place before annotate
    // runs.
    stream_capture out(stream_capture::OUT);
    ASSERT_EQ(ms::annotate(net, o), 1);
    std::string text = out.text();
    // The flip-flop is turned down at an ordinary logic node, and the search leaves out which one.
    // The two lines below do name the latch input, where an inverter and the flip-flop of the
    // other edge are both the wrong type.
    EXPECT_NE(text.find("\t--REJECT dff_r: Need combinational gate at "), std::string::npos)
        << text;
    std::string at = node_name(latch_get_input(only_latch(net)));
    EXPECT_NE(text.find("\t--REJECT inv1: Gate type mismatch at " + at + "\n"), std::string::npos);
    EXPECT_NE(text.find("\t--REJECT dff_f: Gate type mismatch at " + at + "\n"), std::string::npos);
    network_free(net);
}

// A chain of single-fanout NANDs, each with its own side input, under a
// node with two fanouts: the inverter marks and the builder walk all of it.
TEST(TreeMap, DeepChainMaps) {
    lib_guard g(ms::lib15());
    // A walk that called itself once per node would nest 100000 calls deep here, so both
    // annotating and building must cope with this depth. The side inputs make the network about as
    // wide in inputs as it is deep.
    const int depth = 100000;
    network_t *source = ms::read_blif(ms::deep_chain_blif(depth, true));
    network_t *net = network_dup(source);
    std::string errors;
    ASSERT_EQ(ms::annotate(net, ms::defaults(g.lib), &errors), 1) << errors;
    network_t *mapped = map_cover_to_network(net);
    ASSERT_NE(mapped, nullptr);
    // A gate may cover several nodes of the chain, so the exact count is left open. More than
    // 50000 internal nodes show that the builder went down the chain and did not stop early.
    EXPECT_GT(network_num_internal(mapped), depth / 2);
    EXPECT_TRUE(ms::simulate_equal(source, mapped));
    network_free(mapped);
    network_free(net);
    network_free(source);
}

} // namespace
