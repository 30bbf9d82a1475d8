// The buffering ground floor: records and their daemons, the buffer_opt
// options, the gate table and its text, the timing and gate operations, the
// default terminal drives and loads with their undo, and the entry points
// the top_down fanout algorithm reaches through its hook.
#include "buf_support.h"
#include "capture.h"
#include "net_builder.h"

#include "foundation/util.h"
#include "mapping/fanout/fanout_alg.h"
#include "mapping/fanout/fanout_delay.h"
#include "mapping/fanout/fanout_opt.h"
#include "mapping/fanout/top_down.h"
#include "mapping/library.h"
#include "mapping/map.h"
#include "network/node_algebra.h"
#include "shell/shell.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

using buf_test::buffer_library;

// Holds the library for one test and releases it on scope exit. It is declared ahead of the
// networks, and a failed ASSERT, which returns early, still runs the destructor.
struct library_scope {
    library_t *library;
    explicit library_scope(library_t *l) : library(l) {}
    ~library_scope() { ms::release_library(library); }
};

// Options parsed from words after the command name.
int parse(buf_param_t *bp, std::vector<std::string> words, std::string *errors) {
    // The vector was taken by value, so adding the command name does not touch the caller's row.
    // It has to come before argv is filled, because an insert can move the strings and leave the
    // collected pointers dangling.
    words.insert(words.begin(), "buffer_opt");
    std::vector<char *> argv;
    for (std::string &w : words)
        argv.push_back(w.data());
    // The option scanner and the error text both keep state between calls. Without the two resets
    // a second parse would go on from the old scan position, and its errors would be appended to
    // those of the row before.
    util_reset_options();
    error_init();
    int status = buf_parse_options(bp, (int)argv.size(), argv.data());
    *errors = error_string();
    return status;
}

// Each row gives the words, the status, the exact error text and then the seven option fields in
// declaration order. A rejected value leaves the default in place: "-f 0" returns 1 and transforms
// is still 7. Flags may be bundled as in "-cdTL", a value may be attached as in "-f7", and debug
// is set by two options, to 1 by -D and to the given number by -v.
TEST(BufferOptions, ParseTable) {
    struct row {
        std::vector<std::string> words;
        int status;
        const char *errors;
        int transforms, fanout_limit, debug, only_one, decompose, trace, only_max_load;
    } rows[] = {
        {{}, 0, "", 7, 2, 0, 0, 0, 0, 0},
        {{"-f", "0"}, 1, "ERROR: Valid range of -f option is 1 to 7\n", 7, 2, 0, 0, 0, 0, 0},
        {{"-f", "8"}, 1, "ERROR: Valid range of -f option is 1 to 7\n", 7, 2, 0, 0, 0, 0, 0},
        {{"-f", "1", "-l", "-3", "-v", "12"}, 0, "", 1, -3, 12, 0, 0, 0, 0},
        {{"-cdTL", "-D", "-f7"}, 0, "", 7, 2, 1, 1, 1, 1, 1},
        {{"-x"}, 1, "buffering: Unknown option\n", 7, 2, 0, 0, 0, 0, 0},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(testing::PrintToString(r.words));
        buf_param_t bp;
        // Preset to the opposite of the expected value, so the check for 0 below shows that
        // parsing itself clears the field.
        bp.interactive = 1;
        std::string errors;
        EXPECT_EQ(parse(&bp, r.words, &errors), r.status);
        EXPECT_EQ(errors, r.errors);
        EXPECT_EQ(bp.transforms, r.transforms);
        EXPECT_EQ(bp.fanout_limit, r.fanout_limit);
        EXPECT_EQ(bp.debug, r.debug);
        EXPECT_EQ(bp.only_one, r.only_one);
        EXPECT_EQ(bp.decompose, r.decompose);
        EXPECT_EQ(bp.trace, r.trace);
        EXPECT_EQ(bp.only_max_load, r.only_max_load);
        EXPECT_EQ(bp.interactive, 0);
        EXPECT_DOUBLE_EQ(bp.tolerance, 2e-06);
    }
    buf_param_t bp;
    // No words at all, not even a command name, is accepted and yields the defaults. The other
    // tests rely on this call to fill a record before they change single fields.
    EXPECT_EQ(buf_parse_options(&bp, 0, nullptr), 0);
    EXPECT_EQ(bp.transforms, 7);
}

// The text is compared whole, tabs included, and it repeats the defaults 2 and 7 that ParseTable
// checks, so changing a default means changing both tests.
TEST(BufferOptions, Usage) {
    stream_capture out(stream_capture::OUT);
    buf_usage();
    EXPECT_EQ(out.text(), "Usage: buffer_opt [-l #] [-cdTDL] [-f #] [-v #] [node_list]\n"
                          "\t-l \t#\t: Fanout limit (default = 2)\n"
                          "\t-c \t\t: Buffer only one node in the pass\n"
                          "\t-d \t\t: Docompose complex gates as part of buffering\n"
                          "\t-T \t\t: Print the delay as algorithm proceeds\n"
                          "\t-L \t\t: Only satisfy the max_load constraints\n"
                          "\t-D \t\t: Debugging option\n"
                          "\t-f \t#\t: Fanout transformations to use (default = 7)\n"
                          "\t-v \t#\t: Verbosity level (1-100)\n");
}

// Fresh records on allocation and on duplication; a node that lost its
// record (as one made before the daemons existed) gets one on first use.
TEST(BufferRecord, FreshOnAllocationDuplicationAndFirstUse) {
    // Comes before the first node is made, so that allocation and duplication already run the
    // package's daemons.
    buf_init_package();
    network_t *net = network_alloc();
    node_t *a = nb::input(net, "a");
    node_t *n = nb::gate(net, "n", {a}, {"0"});
    buf_node_t *r = buf_node_record(n);
    EXPECT_EQ(r, (buf_node_t *)n->buffer);
    EXPECT_EQ(r->state, BUF_NONE);
    EXPECT_EQ(r->cfi, -1);
    // State, cfi and required time get values unlike the fresh ones. A copy that shared or cloned
    // the record would show BUF_GATE and 0 in place of BUF_NONE and -1.
    r->state = BUF_GATE;
    r->cfi = 0;
    buf_set_required_time(n, 3.0, 4.0);
    node_t *copy = node_dup(n);
    EXPECT_NE(copy->buffer, n->buffer);
    EXPECT_EQ(buf_node_record(copy)->state, BUF_NONE);
    EXPECT_EQ(buf_node_record(copy)->cfi, -1);
    node_free(copy);

    // Calling the daemon by hand takes the record away while the node lives on. The next accessor
    // then has to make a new one, which is why the required time reads 0.0 and not the 3.0 set
    // above.
    buf_node_free_daemon(n);
    EXPECT_EQ(n->buffer, nullptr);
    EXPECT_EQ(buf_get_required_time(n).rise, 0.0);
    EXPECT_EQ(buf_node_record(n)->cfi, -1);
    EXPECT_EQ(buf_input_load(n, DELAY_MODEL_UNIT_FANOUT), 1.0); // pin 0 of the only fanin
    network_free(net);
    // Ends the package after the network is gone, so the nodes are freed while the daemons are
    // still in place.
    buf_end_package();
}

// Shared by both expected dumps. The last two columns are block + drive * load at a reference load
// of 2.0: for inv4, 1.2 + 0.05 * 2 = 1.3, and for buf, 1.5 + 0.2 * 2 = 1.9.
const char *kTableHeader =
    "type        name       area ipcap  blck_r blck_f drve_r drve_f rise   fall\n"
    "--------------------------------------------------------------------------\n";

// Inverters come before buffers, and within each group the larger area comes first. Code that
// takes an entry by position, such as the smallest inverter, depends on this order.
TEST(BufferTable, WithTheLibrary) {
    library_scope lib(buffer_library());
    bn_buf::fanout_net f = bn_buf::build({});
    buf_param_t bp;
    buf_parse_options(&bp, 0, nullptr);
    // Set after parsing, which would put it back to 0. The raised level makes the table build
    // print what is compared below.
    bp.debug = 11;
    std::string text;
    {
        stream_capture out(stream_capture::OUT);
        EXPECT_EQ(buf_init_lib_table(f.network, 0, &bp), 0);
        text = out.text();
    }
    EXPECT_EQ(text,
              std::string(kTableHeader) +
                  "INV    inv4             2.0 4.000  1.200  1.200  0.050  0.050  1.300  1.300 \n"
                  "INV    inv1             1.0 1.000  1.000  1.000  0.200  0.200  1.400  1.400 \n"
                  "BUF    buf2             3.0 2.000  1.200  1.200  0.100  0.100  1.400  1.400 \n"
                  "BUF    buf              2.0 1.000  1.500  1.500  0.200  0.200  1.900  1.900 \n");
    EXPECT_EQ(bp.model, DELAY_MODEL_MAPPED);
    EXPECT_EQ(bp.num_gates, 4);
    EXPECT_EQ(bp.num_inv, 2);
    // This is the block delay of buf2, the faster of the two BUF rows. inv1 has a lower one, 1.0,
    // but does not set the minimum; with inverters alone the value stays 0.0, as
    // InvertersOnlyAndEqualAreas shows.
    EXPECT_DOUBLE_EQ(bp.min_block, 1.2);
    EXPECT_DOUBLE_EQ(bp.wire_load, 0.1);
    EXPECT_STREQ(buf_gate_name(bp.gates[3]), "buf");

    // The same printed after a fall-back build: the unit-fanout entries,
    // with the reference load of the last library build.
    buf_param_t unit;
    buf_parse_options(&unit, 0, nullptr);
    // Starts at an impossible value, so the 0.0 expected at the end proves that the fall-back
    // build writes it.
    double min_block = -1.0;
    // The result 1 reports the unit-fanout fall-back, as it does from buf_init_lib_table; 0 means
    // that the entries came from the library.
    EXPECT_EQ(buf_build_lib_table(nullptr, 2.0, &unit, &min_block), 1);
    // A separate step after a direct build; buf_init_lib_table leaves the gates array ready by
    // itself.
    buf_index_lib_table(&unit);
    stream_capture out(stream_capture::OUT);
    buf_print_lib_table(zebout, unit.gate_list);
    EXPECT_EQ(out.text(),
              std::string(kTableHeader) +
                  "INV    UNIT_FAN         1.0 1.000  1.000  1.000  0.200  0.200  1.400  1.400 \n"
                  "BUF    UNIT_FAN         1.0 1.000  1.000  1.000  0.200  0.200  1.400  1.400 \n");
    EXPECT_EQ(min_block, 0.0);
    buf_free_lib_table(&unit);
    buf_free_lib_table(&bp);
    network_free(f.network);
}

// A network that is not mapped gets the two unit-fanout entries, inverting
// first, and the unit-fanout defaults for terminals.
TEST(BufferTable, UnmappedNetworkFallsBackToUnitFanout) {
    library_scope lib(buffer_library());
    network_t *net = network_alloc();
    node_t *a = nb::input(net, "a");
    node_t *n = nb::gate(net, "n", {a}, {"0"});
    nb::output(net, n, "o");
    buf_param_t bp;
    buf_parse_options(&bp, 0, nullptr);
    // Parsing has just cleared this field. It must be 1 for the warnings about assumed loads and
    // drives to be printed.
    bp.interactive = 1;
    EXPECT_EQ(buf_init_lib_table(net, 0, &bp), 1);
    ASSERT_EQ(bp.num_gates, 2);
    EXPECT_EQ(bp.num_inv, 1);
    // Phase 1 marks an inverting entry and phase 2 a non-inverting one, the same codes that
    // buf_required_at_input takes.
    EXPECT_EQ(bp.gates[0]->phase, 1);
    EXPECT_EQ(bp.gates[1]->phase, 2);
    EXPECT_STREQ(buf_gate_name(bp.gates[0]), "UNIT_FAN");
    EXPECT_EQ(bp.model, DELAY_MODEL_UNIT_FANOUT);
    EXPECT_EQ(bp.min_block, 0.0);
    // The two tables note which outputs and inputs received a default. They have to be handed to
    // buf_reset_default_io, which uses them to undo exactly those settings.
    st_table *po, *pi;
    stream_capture out(stream_capture::OUT);
    buf_set_default_io(net, &bp, &po, &pi);
    EXPECT_EQ(out.text(),
              "WARNING: Unspecified primary output loads assumed to be 1.0000\n"
              "WARNING: Unspecified primary input drive assumed to be  (0.2000:0.2000)\n");
    // The load 1.0 and the drive 0.2 are the input capacitance and the drive of the UNIT_FAN
    // entries, as printed in WithTheLibrary.
    EXPECT_EQ(delay_get_parameter(network_get_po(net, 0), DELAY_OUTPUT_LOAD), 1.0);
    EXPECT_EQ(delay_get_parameter(a, DELAY_DRIVE_FALL), 0.2);
    buf_reset_default_io(po, pi);
    buf_free_lib_table(&bp);
    network_free(net);
}

// Without a buffer class only inverters; entries enter at the front and the
// sort keeps ties, so of equal areas the later library gate comes first.
// The smallest inverter is then the last entry, the one a node without a
// gate stands for.
TEST(BufferTable, InvertersOnlyAndEqualAreas) {
    // The constants and nand2 belong to the library but must not show up in the table. invA and
    // invB share area 1 to force a tie, which invB, the later one, wins.
    library_scope lib(
        ms::library_text("GATE zero 0 O=CONST0;\n"
                         "GATE one 0 O=CONST1;\n"
                         "GATE invA 1 O=!a;\nPIN a INV 1 999 1.0 0.2 1.0 0.2\n"
                         "GATE invB 1 O=!a;\nPIN a INV 2 999 0.9 0.1 0.9 0.1\n"
                         "GATE invC 3 O=!a;\nPIN a INV 3 999 0.8 0.1 0.8 0.1\n"
                         "GATE nand2 2 O=!(a*b);\nPIN * INV 1 999 1.0 0.3 1.0 0.3\n"));
    network_t *net = network_alloc();
    node_t *a = nb::input(net, "a");
    node_t *n = bn_buf::gate_node(net, "invA", {a});
    // Has a logic function but no library gate, unlike n, so its setup has to fall back on a table
    // entry.
    node_t *loose = nb::gate(net, "loose", {a}, {"1"});
    nb::output(net, n, "o");
    nb::output(net, loose, "p");
    buf_param_t bp;
    buf_parse_options(&bp, 0, nullptr);
    // Passes 1 where the other tests pass 0. The result is still 0, a table from the library, even
    // though loose has no gate.
    EXPECT_EQ(buf_init_lib_table(net, 1, &bp), 0);
    std::vector<std::string> names;
    for (int i = 0; i < bp.num_gates; i++)
        names.push_back(buf_gate_name(bp.gates[i]));
    EXPECT_EQ(names, (std::vector<std::string>{"invC", "invB", "invA"}));
    EXPECT_EQ(bp.num_inv, 3);
    EXPECT_EQ(bp.min_block, 0.0);
    // The setup of a node reads arrival and required times, so the network must be traced first.
    ASSERT_EQ(delay_trace(net, DELAY_MODEL_MAPPED), 1) << error_string();
    buf_node_setup(loose, &bp);
    EXPECT_EQ(buf_node_record(loose)->state, BUF_TABLE);
    EXPECT_STREQ(buf_node_impl_name(loose), "invA");
    buf_free_lib_table(&bp);
    network_free(net);
}

// The delays are 1.0 for rise and 2.0 for fall. An inverting gate crosses the edges: the input
// rise is bound by the output fall, 20 - 2 = 18, and the input fall by the output rise, 10 - 1 =
// 9. Phase 2 keeps them straight at 9 and 18, and phase 3 takes the tighter value, 9, for both.
// Phase 0 gives no constraint, and times beyond huge, which is 2^30, are cut to it.
TEST(BufferTiming, RequiredAtInputByPhase) {
    const double huge = 1073741824.0;
    struct row {
        int phase;
        delay_time_t req, want;
    } rows[] = {
        {1, {10, 20}, {18, 9}},      {2, {10, 20}, {9, 18}},          {3, {10, 20}, {9, 9}},
        {0, {10, 20}, {huge, huge}}, {3, {1e12, 1e12}, {huge, huge}},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.phase);
        delay_time_t req = r.req;
        buf_required_at_input(r.phase, &req, 1.0, 2.0);
        EXPECT_EQ(req.rise, r.want.rise);
        EXPECT_EQ(req.fall, r.want.fall);
    }
    delay_time_t req = {10, 20};
    // Each delay is block + drive * load: 0.5 + 0.25 * 2 = 1.0 for rise and 1.0 + 0.5 * 2 = 2.0
    // for fall.
    buf_required_through(2, 0.5, 1.0, 0.25, 0.5, 2.0, &req); // delays 1.0 and 2.0
    EXPECT_EQ(req.rise, 9.0);
    EXPECT_EQ(req.fall, 18.0);
}

// The critical fanin, the threshold and the setup of a node from a trace.
TEST(BufferTiming, CriticalFaninThresholdAndSetup) {
    // The two pins carry different loads, 1 and 3, so a load read from the wrong pin is noticed.
    library_scope lib(buffer_library("GATE nand2x 2 O=!(a*b);\n"
                                     "PIN a INV 1 999 1.0 0.3 1.0 0.3\n"
                                     "PIN b INV 3 999 1.0 0.3 1.0 0.3\n"));
    network_t *net = network_alloc();
    node_t *a = nb::input(net, "a"), *b = nb::input(net, "b");
    // The late arrival makes pin 1 the critical one. The unequal drives, 0.7 and 0.9, reveal any
    // mix-up of rise and fall or of the two inputs.
    delay_set_parameter(b, DELAY_ARRIVAL_RISE, 5.0);
    delay_set_parameter(b, DELAY_ARRIVAL_FALL, 5.0);
    delay_set_parameter(b, DELAY_DRIVE_RISE, 0.7);
    delay_set_parameter(b, DELAY_DRIVE_FALL, 0.9);
    node_t *n = bn_buf::gate_node(net, "nand2x", {a, b});
    node_t *i = bn_buf::gate_node(net, "inv1", {n});
    node_t *o = nb::output(net, i, "o");
    delay_set_parameter(o, DELAY_REQUIRED_RISE, 100.0);
    delay_set_parameter(o, DELAY_REQUIRED_FALL, 100.0);
    buf_param_t bp;
    buf_parse_options(&bp, 0, nullptr);
    buf_init_lib_table(net, 0, &bp);
    ASSERT_EQ(delay_trace(net, DELAY_MODEL_MAPPED), 1) << error_string();

    EXPECT_EQ(buf_crit_fanin(n, bp.model), 1);
    EXPECT_EQ(buf_crit_fanin(i, bp.model), 0);
    // cfi not set yet: the critical fanin's pin, not pin -1.
    EXPECT_EQ(buf_node_record(n)->cfi, -1);
    EXPECT_EQ(buf_input_load(n, bp.model), 3.0);

    // With 100 required at the output every slack is positive. The threshold then becomes -1.0,
    // which no node's slack falls below, so nothing counts as critical.
    buf_set_crit_threshold(net, &bp);
    EXPECT_EQ(bp.crit_slack, -1.0);
    EXPECT_FALSE(buf_node_is_critical(n, &bp));
    // Input b alone arrives at 5, so a required rise of 2 cannot be met. Slacks come from the last
    // trace, hence the new trace before the threshold is set again.
    delay_set_parameter(o, DELAY_REQUIRED_RISE, 2.0);
    ASSERT_EQ(delay_trace(net, DELAY_MODEL_MAPPED), 1);
    buf_set_crit_threshold(net, &bp);
    // Under violation the threshold is the worst slack plus the default tolerance of 2e-06. The
    // margin lets nodes on the worst path pass the comparison in spite of rounding.
    EXPECT_NEAR(bp.crit_slack, GETMIN(delay_slack_time(o)) + 2e-06, 1e-12);
    EXPECT_TRUE(buf_node_is_critical(n, &bp));

    // Setup gathers in the record what the transformations start from: the bound gate, the
    // critical pin, the required time at that pin, the output load and the drive of whatever feeds
    // the pin.
    buf_node_setup(n, &bp);
    buf_node_t *r = buf_node_record(n);
    EXPECT_EQ(r->state, BUF_GATE);
    EXPECT_STREQ(buf_node_impl_name(n), "nand2x");
    EXPECT_EQ(r->cfi, 1);
    delay_time_t wire;
    // The required time is the one at the input side of pin 1, beyond the gate's own delay, and
    // not the one at the node's output.
    ASSERT_EQ(delay_wire_required_time(n, 1, DELAY_MODEL_MAPPED, &wire), 1);
    EXPECT_NEAR(r->req.rise, wire.rise, 1e-9);
    EXPECT_NEAR(r->req.fall, wire.fall, 1e-9);
    EXPECT_EQ(r->load, delay_load(n));
    EXPECT_EQ(r->drive.rise, 0.7); // input b's own drive
    EXPECT_EQ(r->drive.fall, 0.9);
    // The driver is a primary input, which does not invert, so the phase is 2.
    EXPECT_EQ(r->phase, 2);

    // A primary input as the node.
    buf_node_setup(a, &bp);
    EXPECT_STREQ(buf_node_impl_name(a), "NODE_PI");
    EXPECT_EQ(buf_input_load(a, bp.model), 0.0);
    // Preset to a value that is no answer, so the 2 below must have been written by the call. A
    // primary input has no driver of its own and reports a zero drive.
    int phase = 0;
    delay_time_t drive = buf_driver_drive(a, bp.model, &phase);
    EXPECT_EQ(drive.rise, 0.0);
    EXPECT_EQ(phase, 2);
    buf_free_lib_table(&bp);
    network_free(net);
}

// Names of any length, each valid until the next call of its function.
TEST(BufferNames, EntriesAndNodes) {
    // The joined name has 300 + 1 + 200 = 501 characters, which makes a truncated or overrun name
    // visible.
    std::string long_a(300, 'a'), long_b(200, 'b');
    library_scope lib(
        ms::library_text("GATE zero 0 O=CONST0;\nGATE one 0 O=CONST1;\n"
                         "GATE " +
                         long_a +
                         " 1 O=!a;\nPIN a INV 1 999 1.0 0.2 1.0 0.2\n"
                         "GATE " +
                         long_b +
                         " 2 O=!a;\nPIN a INV 2 999 0.9 0.1 0.9 0.1\n"
                         "GATE nand2 2 O=!(a*b);\nPIN * INV 1 999 1.0 0.3 1.0 0.3\n"));
    buf_param_t bp;
    lsList list = lsNewList();
    // A null third argument starts an entry with one gate; an existing entry there is extended by
    // the gate into a new, longer one. New entries go to the front of the list, so lsFirstItem
    // returns the one just added.
    buf_add_gate(list, &bp, nullptr, lib_get_gate(lib.library, long_a.c_str()));
    buf_gate_t *first;
    lsFirstItem(list, &first);
    buf_add_gate(list, &bp, first, lib_get_gate(lib.library, long_b.c_str()));
    buf_gate_t *chain;
    lsFirstItem(list, &chain);
    EXPECT_EQ(chain->n_gates, 2);
    // Two inversions cancel, so the chain of two inverters is non-inverting.
    EXPECT_EQ(chain->phase, 2);
    EXPECT_EQ(std::string(buf_gate_name(chain)), long_a + "-" + long_b);
    EXPECT_STREQ(buf_gate_name(nullptr), "NONE");

    network_t *net = network_alloc();
    node_t *a = nb::input(net, "a");
    node_t *n = nb::gate(net, "n", {a}, {"1"});
    EXPECT_STREQ(buf_node_impl_name(nullptr), "--NONE--");
    EXPECT_STREQ(buf_node_impl_name(n), "-NONE-");
    buf_node_record(n)->state = BUF_TABLE;
    // The record borrows the entry. The list still owns it, and buf_free_gate_list releases it at
    // the end.
    buf_node_record(n)->impl = chain;
    EXPECT_EQ(std::string(buf_node_impl_name(n)), long_a + "-" + long_b);
    network_free(net);
    buf_free_gate_list(list);
}

// Gates in place: another version of the class keeps the fanins, a gate of
// another class is refused; a chain entry becomes a chain of gates that
// takes over the node's fanouts; a unit-fanout entry stays in the table.
TEST(BufferGates, ReplaceAndImplement) {
    library_scope lib(buffer_library());
    bn_buf::fanout_net f = bn_buf::build({"inv1", 6, 0, 3});
    // A copy taken before any gate is changed, as the reference for the equivalence check after
    // the edits in place.
    network_t *original = network_dup(f.network);
    lib_gate_t *inv1 = lib_get_gate(lib.library, "inv1"), *inv4 = lib_get_gate(lib.library, "inv4");
    // Versions of a class are counted from 0, and an index past the last one gives null, which is
    // how a loop over them can end.
    EXPECT_EQ(buf_gate_version(inv1, 0), inv1);
    EXPECT_EQ(buf_gate_version(inv1, 1), inv4);
    EXPECT_EQ(buf_gate_version(inv1, 2), nullptr);
    node_t *fanin = f.source->fanin[0];
    buf_replace_gate(f.source, inv1, inv4);
    EXPECT_EQ(lib_gate_of(f.source), inv4);
    EXPECT_EQ(f.source->fanin[0], fanin);
    // The death test runs the call in a child process, so the source here keeps inv4. The expected
    // text is a regular expression, hence the escaped parentheses.
    EXPECT_DEATH(buf_replace_gate(f.source, inv4, lib_get_gate(lib.library, "buf")),
                 "lib_gate_class\\(gate\\) == lib_gate_class\\(pref_gate\\)");

    // inv1 then inv1 as one entry, on a buffer node in the table.
    buf_param_t bp;
    lsList list = lsNewList();
    buf_add_gate(list, &bp, nullptr, inv1);
    buf_gate_t *single;
    lsFirstItem(list, &single);
    buf_add_gate(list, &bp, single, inv1);
    buf_gate_t *chain;
    lsFirstItem(list, &chain);
    // The positive literal of the source is a plain buffer node. It has to be in the network
    // before sinks are moved to it, and a non-inverting entry is what fits it.
    node_t *b = node_literal(f.source, 1);
    network_add_node(f.network, b);
    int moved = 0;
    lsGenerator gen;
    node_t *fanout;
    int pin;
    // The sinks are collected first and patched afterwards, since patching a fanin changes the
    // very fanout list the generator walks.
    std::vector<std::pair<node_t *, int>> sinks;
    foreach_fanout_pin(f.source, gen, fanout, pin) {
        // b is itself a fanout of the source now; moving it as well would make it feed itself. The
        // counter stops the collection at three sinks.
        if (fanout != b && moved++ < 3)
            sinks.push_back({fanout, pin});
    }
    for (auto [sink, at] : sinks)
        node_patch_fanin_index(sink, at, b);
    buf_node_record(b)->state = BUF_TABLE;
    buf_node_record(b)->impl = chain;
    // The node itself becomes the first inv1 of the chain. A second inv1 is added behind it and
    // takes over the three sinks, which leaves b with a single fanout.
    EXPECT_EQ(buf_implement_node(f.network, b), b);
    EXPECT_EQ(lib_gate_of(b), inv1);
    EXPECT_EQ(buf_node_record(b)->state, BUF_GATE);
    EXPECT_EQ(node_num_fanout(b), 1);
    node_t *second = node_get_fanout(b, 0);
    EXPECT_EQ(lib_gate_of(second), inv1);
    EXPECT_EQ(node_num_fanout(second), 3);
    EXPECT_TRUE(buf_test::equivalent_and_mapped(original, f.network));

    buf_param_t unit;
    double min_block;
    buf_build_lib_table(nullptr, 2.0, &unit, &min_block);
    buf_index_lib_table(&unit);
    node_t *u = node_literal(f.source, 1);
    network_add_node(f.network, u);
    buf_node_record(u)->state = BUF_TABLE;
    // The second unit entry is the non-inverting one, matching the positive literal. No library
    // gate stands behind it, so the node keeps BUF_TABLE and stays unbound.
    buf_node_record(u)->impl = unit.gates[1];
    buf_implement_node(f.network, u);
    EXPECT_EQ(buf_node_record(u)->state, BUF_TABLE);
    EXPECT_EQ(lib_gate_of(u), nullptr);
    buf_free_lib_table(&unit);
    buf_free_gate_list(list);
    network_free(original);
    network_free(f.network);
}

// Defaults only where nothing is set, from the second smallest inverter of
// a mapped table, and taken back exactly there.
TEST(BufferDefaults, TerminalDrivesAndLoadsWithTheUndo) {
    library_scope lib(buffer_library());
    bn_buf::fanout_net f = bn_buf::build({"nand2", 4});
    node_t *a = network_find_node(f.network, "a"), *b = network_find_node(f.network, "b");
    // Unsetting the fall drive alone is enough for b to count as unspecified: both its edges are
    // replaced, and the undo leaves both unset.
    delay_set_parameter(b, DELAY_DRIVE_FALL, DELAY_NOT_SET);
    node_t *o0 = network_find_node(f.network, "o0"), *o1 = network_find_node(f.network, "o1");
    delay_set_parameter(o1, DELAY_OUTPUT_LOAD, DELAY_NOT_SET);
    double o0_load = delay_get_parameter(o0, DELAY_OUTPUT_LOAD);
    buf_param_t bp;
    buf_parse_options(&bp, 0, nullptr);
    buf_init_lib_table(f.network, 0, &bp);
    st_table *po, *pi;
    // The same defaults are applied in both modes; the flag decides only whether the warnings are
    // printed.
    for (int interactive : {0, 1}) {
        bp.interactive = interactive;
        stream_capture out(stream_capture::OUT);
        buf_set_default_io(f.network, &bp, &po, &pi);
        EXPECT_EQ(out.text(),
                  interactive ? "WARNING: Unspecified primary output loads assumed to be 4.0000\n"
                                "WARNING: Unspecified primary input drive assumed to be  "
                                "(0.0500:0.0500)\n"
                              : "");
        EXPECT_EQ(st_count(po), 1);
        EXPECT_EQ(st_count(pi), 1);
        // The values are those of inv4, the inverter above inv1 in area: input load 4.0 and drive
        // 0.05.
        EXPECT_EQ(delay_get_parameter(o1, DELAY_OUTPUT_LOAD), 4.0);
        EXPECT_EQ(delay_get_parameter(b, DELAY_DRIVE_RISE), 0.05);
        EXPECT_EQ(delay_get_parameter(b, DELAY_DRIVE_FALL), 0.05);
        buf_reset_default_io(po, pi);
        EXPECT_EQ(delay_get_parameter(o1, DELAY_OUTPUT_LOAD), DELAY_NOT_SET);
        EXPECT_EQ(delay_get_parameter(b, DELAY_DRIVE_RISE), DELAY_NOT_SET);
        EXPECT_EQ(delay_get_parameter(b, DELAY_DRIVE_FALL), DELAY_NOT_SET);
        EXPECT_EQ(delay_get_parameter(o0, DELAY_OUTPUT_LOAD), o0_load);
        EXPECT_EQ(delay_get_parameter(a, DELAY_DRIVE_RISE), 0.2);
        // The undo also cleared the rise drive, which was set before. Putting it back lets the
        // second pass start from the same half-set state as the first.
        delay_set_parameter(b, DELAY_DRIVE_RISE, 0.2);
    }
    buf_free_lib_table(&bp);
    network_free(f.network);
}

// The package installs top_down's buffering and takes it away again; the
// entry points keep the package-wide record.
TEST(BufferTopDown, HookInstalledAndRemoved) {
    library_scope lib(buffer_library());
    bn_buf::fanout_net f = bn_buf::build({"nand2", 4});
    fanout_alg_t alg{};
    // Clears a hook that may still be installed, so that the first check sees top_down without
    // buffering.
    buf_end_package();
    top_down_init(f.network, &alg);
    EXPECT_EQ(alg.optimize, nullptr);
    buf_init_package();
    // The record takes the hook at the moment of top_down_init, so it has to be initialised again
    // after each change of the package.
    top_down_init(f.network, &alg);
    EXPECT_NE(alg.optimize, nullptr);
    EXPECT_EQ(buf_get_model(), DELAY_MODEL_MAPPED);
    EXPECT_DOUBLE_EQ(buf_get_wire_load(), 0.1);
    EXPECT_EQ(buf_init_top_down(f.network, 4, 0), 0);
    buf_end_package();
    top_down_init(f.network, &alg);
    EXPECT_EQ(alg.optimize, nullptr);
    network_free(f.network);
}

// Passes the number as text, since the property setter takes words like those of a command. A
// negative index afterwards means that the property was not accepted. The ASSERT leaves just this
// helper, and the calling test goes on.
void set_property(const char *alg, const char *name, int value) {
    std::string text = std::to_string(value);
    char *words[] = {(char *)alg, (char *)name, text.data()};
    int index;
    fanout_alg_set_property(fanout_alg_array_get(0, nullptr), 3, words, &index);
    ASSERT_GE(index, 0);
}

// Fanout optimization with top_down alone, through the package's entries:
// the trees read back keep the function and bind library gates.
TEST(BufferTopDown, FanoutOptimizationKeepsTheFunction) {
    const char *blif = ".model td\n.inputs a b c d\n.outputs o1 o2 o3 o4 o5 p1 p2 p3\n"
                       ".names a b x\n11 1\n.names a c o1\n11 1\n.names a d o2\n10 1\n"
                       ".names a b o3\n01 1\n.names a c o4\n00 1\n.names a d o5\n1- 1\n-1 1\n"
                       ".names x c p1\n11 1\n.names x d p2\n00 1\n.names x b p3\n01 1\n.end\n";
    // Must come before the algorithm array is built, because top_down picks up its optimize
    // function when it is initialised.
    buf_init_package();
    library_t *library = buffer_library();
    network_t *network = ms::read_blif(blif);
    // Read a second time as the reference, since annotation and fanout optimization work on the
    // first network.
    network_t *original = ms::read_blif(blif);
    char *names[] = {(char *)"top_down"};
    map_options_t options = ms::defaults(library);
    options.fanout_algs = fanout_alg_array_get(1, names);
    // No signal in this small circuit has anywhere near 1000 sinks, so the limit keeps noalg out
    // and leaves the work to top_down.
    set_property("noalg", "min_size", 1000);
    // Turns on the "Done top_down -- Area" line, which is the evidence below that the algorithm
    // really ran.
    set_property("top_down", "debug", 1);
    options.load_estimation = 2;
    options.fanout_optimize = 1;
    std::string errors;
    ASSERT_EQ(ms::annotate(network, options, &errors), 1) << errors;
    {
        stream_capture out(stream_capture::OUT);
        fanout_opt_network(network, options);
        EXPECT_NE(out.text().find("Done top_down -- Area"), std::string::npos) << out.text();
    }
    // The chosen cover is still an annotation on the old network; this builds the separate network
    // of gates that the checks examine.
    network_t *mapped = map_cover_to_network(network);
    ASSERT_NE(mapped, nullptr);
    std::string why;
    EXPECT_TRUE(ms::equivalent(mapped, original, &why)) << why;
    EXPECT_TRUE(ms::all_gate_instances(mapped));
    EXPECT_EQ(buf_get_model(), DELAY_MODEL_MAPPED);
    map_delay_end();
    // The networks go before the library whose gates they refer to, and the package ends last.
    network_free(mapped);
    network_free(original);
    network_free(network);
    ms::release_library(library);
    fanout_alg_array_free();
    buf_end_package();
}

} // namespace
