// Delay attribute lines, in BLIF models and as the netlist statements hand
// them over: the values stored, the defaults, synchronisation edges and every
// message.
#include "blif_support.h"

#include "foundation/util.h"
#include "mapping/delay.h"
#include "network/clock.h"
#include "network/io/io.h"
#include "shell/shell.h"

#include <gtest/gtest.h>

namespace {

using bs::read_blif;

const char *const kHead = ".model m\n.inputs a b\n.outputs f\n.clock clk\n"
                          ".names a b f\n11 1\n.latch f q re clk 0\n";

// Each line passed in needs its own newline, because .end is appended directly and would otherwise
// join the last attribute.
bs::read_result with(const std::string &lines) {
    return read_blif(std::string(kHead) + lines + ".end\n");
}

node_t *node(network_t *n, const char *name) {
    node_t *found = network_find_node(n, name);
    EXPECT_NE(found, nullptr) << name;
    return found;
}

TEST(ReadDelay, TerminalValues) {
    bs::read_result r = with(".input_arrival a 1 2\n.input_drive b 0.5 0.25\n"
                             ".max_input_load a 7\n.output_required f 10 11\n.output_load f 3\n"
                             ".area 42\n");
    ASSERT_EQ(r.status, 1) << r.errors;
    node_t *a = node(r.network, "a"), *b = node(r.network, "b"), *f = node(r.network, "f");
    EXPECT_EQ(delay_get_parameter(a, DELAY_ARRIVAL_RISE), 1.0);
    EXPECT_EQ(delay_get_parameter(a, DELAY_ARRIVAL_FALL), 2.0);
    EXPECT_EQ(delay_get_parameter(a, DELAY_MAX_INPUT_LOAD), 7.0);
    EXPECT_EQ(delay_get_parameter(b, DELAY_DRIVE_RISE), 0.5);
    EXPECT_EQ(delay_get_parameter(b, DELAY_DRIVE_FALL), 0.25);
    // Output values reach the output itself.
    ASSERT_EQ(f->type, PRIMARY_OUTPUT);
    EXPECT_EQ(delay_get_parameter(f, DELAY_REQUIRED_RISE), 10.0);
    EXPECT_EQ(delay_get_parameter(f, DELAY_REQUIRED_FALL), 11.0);
    EXPECT_EQ(delay_get_parameter(f, DELAY_OUTPUT_LOAD), 3.0);
    EXPECT_EQ(r.network->area, 42.0);
    EXPECT_EQ(r.network->area_given, 1);
}

TEST(ReadDelay, Defaults) {
    bs::read_result r = with(".default_input_arrival 1.0 2.0\n.default_output_required 3 4\n"
                             ".default_input_drive 5 6\n.default_output_load 7\n"
                             ".default_max_input_load 8\n.wire_load_slope 0.5\n"
                             ".wire 0.1 0.2 0.3\n");
    ASSERT_EQ(r.status, 1) << r.errors;
    network_t *n = r.network;
    // The codes follow the order of the text, not their own: 17 and 18 are the arrival pair 1 and
    // 2, 19 and 20 the required pair 3 and 4, 14 and 15 the drive pair 5 and 6, and 13 the slope
    // 0.5.
    int codes[] = {17, 18, 19, 20, 14, 15, 16, 21, 13};
    double values[] = {1, 2, 3, 4, 5, 6, 7, 8, 0.5};
    for (int i = 0; i < 9; i++)
        EXPECT_EQ(delay_get_global_parameter(n, codes[i]), values[i]) << codes[i];
    ASSERT_NE(n->default_delay, nullptr);
    EXPECT_EQ(n->default_delay->wire_load_count, 3);
    EXPECT_EQ(array_fetch(double, n->default_delay->wire_load_table, 2), 0.3);
    // A second .wire line starts the table afresh.
    bs::read_result again = with(".wire 1 2\n.wire 5\n");
    // Appending would give 3 here; a count of 1 shows that the first two entries are gone.
    EXPECT_EQ(again.network->default_delay->wire_load_count, 1);
}

TEST(ReadDelay, SynchronisationEdges) {
    // An edge follows the two times: b or a, then r or f, a quote and the clock name. r reads back
    // as transition 0 and f as 1; b gives flag 0 and a gives flag 1.
    bs::read_result r = with(".input_arrival a 1 2 b r'clk\n.output_required f 3 4 a f'clk\n");
    ASSERT_EQ(r.status, 1) << r.errors;
    clock_edge_t edge;
    int flag;
    ASSERT_EQ(delay_get_synch_edge(node(r.network, "a"), &edge, &flag), 1);
    EXPECT_STREQ(clock_name(edge.clock), "clk");
    EXPECT_EQ(edge.transition, 0);
    EXPECT_EQ(flag, 0);
    ASSERT_EQ(delay_get_synch_edge(node(r.network, "f"), &edge, &flag), 1);
    EXPECT_EQ(edge.transition, 1);
    EXPECT_EQ(flag, 1);
    EXPECT_EQ(delay_get_synch_edge(node(r.network, "b"), &edge, &flag), 0);
}

TEST(ReadDelay, PinData) {
    bs::read_result r = with(".delay a NONINV 1 2 0.5 0.2 0.6 0.3\n");
    ASSERT_EQ(r.status, 1) << r.errors;
    node_t *a = node(r.network, "a");
    // The six numbers go to these codes in turn: load 1, maximum load 2, then four delay values
    // that do not fill codes 0 to 3 in sequence, since 0.2 comes second but sits at code 2. Code 4
    // takes no number from the line; it reads 1.0 for NONINV.
    int codes[] = {6, 7, 0, 2, 1, 3, 4};
    double values[] = {1, 2, 0.5, 0.2, 0.6, 0.3, 1.0};
    for (int i = 0; i < 7; i++)
        EXPECT_EQ(delay_get_parameter(a, codes[i]), values[i]) << codes[i];
}

// line goes in without its newline, and message leaves out the file and line prefix and the
// closing newline, which the test adds.
struct delay_error {
    const char *name;
    const char *line;
    const char *message;
};

class DelayErrors : public testing::TestWithParam<delay_error> {};

TEST_P(DelayErrors, FailWithTheirMessage) {
    bs::read_result r = with(std::string(GetParam().line) + "\n");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.errors, std::string("\"t.blif\", line 9: ") + GetParam().message + "\n");
}

// An edge is valid after the two times of .input_arrival, while .input_drive rejects the same
// words as a wrong count. q2 does not exist in the model and gets the same message form as a node
// of the wrong kind.
const delay_error kDelayErrors[] = {
    {"AreaNumber", ".area big", "error reading number after area"},
    {"DelayValues", ".delay a INV 1 2 3",
     "need phase, load, max_load, and 4 delay values in delay"},
    {"DelayPhase", ".delay a POS 1 2 3 4 5 6", "bad phase specification in .delay"},
    {"DelayInput", ".delay f INV 1 2 3 4 5 6", "node 'f' not defined as input node in delay"},
    {"Slope", ".wire_load_slope steep", "expect load value in wire_load_slope"},
    {"Count", ".input_arrival a 1 2 3", "wrong number arguments to input_arrival"},
    {"CountOne", ".output_load f", "wrong number arguments to output_load"},
    {"CountDrive", ".input_drive a 1 2 b r'clk", "wrong number arguments to input_drive"},
    {"NotOutput", ".output_load a 3", "node 'a' not defined as output node in output_load"},
    {"NotInput", ".input_drive q2 1 2", "node 'q2' not defined as input node in input_drive"},
    {"Name", ".max_input_load", "missing name in max_input_load"},
    {"Transition", ".input_arrival a 1 2 b x'clk",
     "transition must be `r' or `f' in input_arrival"},
    {"Clock", ".input_arrival a 1 2 b r'elk", "clock elk not found in input_arrival"},
    {"Before", ".output_required f 1 2 c r'clk",
     "synch edge must be `b' or `a' in output_required"},
    {"DefaultEdge", ".default_input_arrival 1 2 b r'clk",
     "cannot specify transition for .global_input_arrival"},
};

// The name becomes part of the test name, so it must be unique in the table and hold only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Lines, DelayErrors, testing::ValuesIn(kDelayErrors),
                         [](const testing::TestParamInfo<delay_error> &i) { return i.param.name; });

TEST(ReadDelay, AreaTwiceIsReportedOnTheSecondLine) {
    EXPECT_EQ(with(".area 1\n.cost 2\n").errors,
              "\"t.blif\", line 10: area given twice for same model\n");
}

// The statements of the netlist format come with modes 10 and 11.
TEST(ReadDelay, NetlistModes) {
    network_t *n = network_alloc();
    for (const char *name : {"x", "y"}) {
        node_t *pi = node_alloc();
        pi->name = util_strsav(name);
        network_add_primary_input(n, pi);
    }
    lsList outputs = lsNewList();
    read_register_filename(nullptr);
    error_init();
    // Mode 10 refuses area with 0, whereas wire_load_slope below draws the same kind of message
    // yet returns 1 and stores its 2.
    EXPECT_EQ(read_delay_attribute(n, outputs, "area", "3", 10), 0);
    EXPECT_STREQ(error_string(), "area is a global attribute\n");
    error_init();
    EXPECT_EQ(read_delay_attribute(n, outputs, "wire_load_slope", "2", 10), 1);
    EXPECT_STREQ(error_string(), "wire_load_slope is a global attribute\n");
    EXPECT_EQ(delay_get_global_parameter(n, DELAY_WIRE_LOAD_SLOPE), 2.0);
    // A global pin delay goes on every input; global times are defaults.
    EXPECT_EQ(read_delay_attribute(n, outputs, "delay", "INV 1 2 3 4 5 6", 11), 1);
    // The last number, 6, is the fall drive, checked on y; the word INV is checked on x, where it
    // reads back as phase 0.0.
    EXPECT_EQ(delay_get_parameter(network_find_node(n, "y"), DELAY_DRIVE_FALL), 6.0);
    EXPECT_EQ(delay_get_parameter(network_find_node(n, "x"), DELAY_PHASE), 0.0);
    EXPECT_EQ(read_delay_attribute(n, outputs, "input_arrival", "4 5", 11), 1);
    EXPECT_EQ(delay_get_global_parameter(n, DELAY_DEFAULT_ARRIVAL_FALL), 5.0);
    // In mode 10 the value starts with the node name, so 4 and 5 go to x; the mode 11 call above
    // has no name and sets the default.
    EXPECT_EQ(read_delay_attribute(n, outputs, "input_drive", "x 4 5", 10), 1);
    EXPECT_EQ(delay_get_parameter(network_find_node(n, "x"), DELAY_DRIVE_RISE), 4.0);
    // The result -1 sets this attribute apart from area, which was refused with 0.
    EXPECT_EQ(read_delay_attribute(n, outputs, "frequency", "9", 10), -1);
    lsDestroy(outputs, nullptr);
    network_free(n);
}

} // namespace
