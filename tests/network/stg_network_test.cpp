// The state transition graph of a network: names from the terminals and back,
// the clock record, the listing, and the check of the logic against it.
#include "blif_support.h"
#include "capture.h"
#include "net_builder.h"

#include "foundation/util.h"
#include "network/clock.h"
#include "network/io/io.h"
#include "network/io/stg_network.h"
#include "shell/shell.h"

#include <gtest/gtest.h>

namespace {

using bs::read_blif;

// o = q, next q = i xor q; s0 is q = 0 and s1 is q = 1 unless codes say
// otherwise.
std::string machine(const char *code0 = "0", const char *code1 = "1",
                    const char *rows = "0 s0 s0 0\n1 s0 s1 0\n0 s1 s1 1\n1 s1 s0 1\n") {
    // The rows go in verbatim right before .end_kiss, so each row, the last one included, must end
    // with a newline. Only the rows and the two codes vary; the latch and the logic stay the same,
    // which lets a test make the table disagree with the gates.
    return std::string(".model fsm\n.inputs i\n.outputs o\n.start_kiss\n.i 1\n.o 1\n") + rows +
           ".end_kiss\n.latch_order q\n.code s0 " + code0 + "\n.code s1 " + code1 +
           "\n.latch n q 0\n.names i q n\n10 1\n01 1\n.names q o\n1 1\n.end\n";
}

// One run of the check: its return value, then what it wrote to standard output, to standard error
// and to the error string.
struct check_run {
    int result;
    std::string out, err, errors;
};

// Both streams are captured before the check starts, and error_init comes before it while
// error_string is read after it, so the texts in the result belong to this run. The texts are
// copied out before the captures end with the function.
check_run check(network_t *network) {
    stream_capture out(stream_capture::OUT), err(stream_capture::ERR);
    read_register_filename(nullptr);
    error_init();
    check_run run;
    run.result = network_stg_check(network);
    run.out = out.text();
    run.err = err.text();
    run.errors = error_string();
    return run;
}

// A null array gives an empty vector, so a list that was never set fails a comparison instead of
// crashing the test. The strings are copied, so the result stays usable after the array is freed.
std::vector<std::string> names(array_t *a) {
    std::vector<std::string> v;
    for (int i = 0; a != nullptr && i < array_n(a); i++)
        v.push_back(array_fetch(char *, a, i));
    return v;
}

// With codes 0 and 1 every row agrees with the gates. For example, row "1 s0 s1 0" has q = 0 and i
// = 1, so n = 1, the code of s1, and o = 0 as listed.
TEST(StgNetwork, CheckAcceptsTheRightCodes) {
    bs::read_result r = read_blif(machine());
    ASSERT_EQ(r.status, 1) << r.errors;
    check_run run = check(r.network);
    EXPECT_EQ(run.result, 1) << run.err;
    EXPECT_EQ(run.out, "Checking to see that the STG covers the network...\n");
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(names(stg_get_names(r.network->stg, 1)), (std::vector<std::string>{"i"}));
    EXPECT_EQ(names(stg_get_names(r.network->stg, 0)), (std::vector<std::string>{"o"}));
}

// Swapping the codes breaks the first row already: "0 s0 s0 0" is simulated with q = 1 and i = 0.
// Later rows are wrong too, but the expected text holds a single failure.
TEST(StgNetwork, CheckFindsTheFirstWrongTransition) {
    bs::read_result r = read_blif(machine("1", "0"));
    ASSERT_EQ(r.status, 1) << r.errors;
    check_run run = check(r.network);
    EXPECT_EQ(run.result, 0);
    // s0 now has code 1: o = 1 where the table says 0.
    EXPECT_EQ(run.err,
              "failed on output node ({o}) (should have been 0)\nPresent state: 1 Input: 0\n");
    EXPECT_EQ(run.errors, "One of the STG edges did not simulate correctly\n");
    // The next state alone wrong: s0 -1-> s0 would need q' = 0.
    bs::read_result next =
        read_blif(machine("0", "1", "0 s0 s0 0\n1 s0 s0 0\n0 s1 s1 1\n1 s1 s0 1\n"));
    // The output of row "1 s0 s0 0" is right here, as o = q = 0, so the failure has to come from
    // the latch input: n = 0 xor 1 = 1. The node's name is not pinned down, hence the two searches
    // around it.
    ASSERT_EQ(next.status, 1) << next.errors;
    run = check(next.network);
    EXPECT_EQ(run.result, 0);
    EXPECT_EQ(run.err.find("failed on latch output node ("), 0u) << run.err;
    EXPECT_NE(run.err.find("(should have been 0)\nPresent state: 0 Input: 1\n"), std::string::npos);
}

TEST(StgNetwork, DontCarePlacesConstrainNothing) {
    // With - for the input, the rows of s0 hold whatever the input: q' must
    // be 0 and 1 at once, and the check says which it wanted.
    bs::read_result r = read_blif(machine("0", "1", "- s0 s0 0\n0 s1 s1 1\n1 s1 s0 1\n"));
    ASSERT_EQ(r.status, 1) << r.errors;
    check_run run = check(r.network);
    EXPECT_EQ(run.result, 0);
    // Output - is never wrong.
    bs::read_result free_output =
        read_blif(machine("0", "1", "0 s0 s0 -\n1 s0 s1 -\n0 s1 s1 -\n1 s1 s0 -\n"));
    ASSERT_EQ(free_output.status, 1) << free_output.errors;
    // The next states in these rows are still the right ones, so the run shows that only the
    // outputs were freed.
    EXPECT_EQ(check(free_output.network).result, 1);
}

// A missing code is reported with different text depending on where the state is first met, so the
// order of the rows is what each case tests.
TEST(StgNetwork, StatesWithoutCodes) {
    struct {
        const char *rows;
        const char *err;
    } cases[] = {
        // s1 is the start state; s0 is first met as a next state.
        {"0 s1 s1 1\n1 s1 s0 1\n0 s0 s0 0\n1 s0 s1 0\n",
         "Network_stg_check:  State s0 is missing its encoding\n"},
        // Here an edge leaves s0 before any edge reaches it.
        {"0 s1 s1 1\n0 s0 s0 0\n1 s0 s1 0\n1 s1 s0 1\n",
         "Network_stg_check:  \nState s0 is missing its encoding\n"},
    };
    for (auto &c : cases) {
        bs::read_result r = read_blif(machine("0", "1", c.rows));
        ASSERT_EQ(r.status, 1) << r.errors;
        // The code is removed after reading because machine() writes a .code line for both states.
        stg_set_state_encoding(stg_get_state_by_name(r.network->stg, "s0"), nullptr);
        check_run run = check(r.network);
        EXPECT_EQ(run.result, 0);
        EXPECT_EQ(run.err, c.err);
    }
    // Without the start state's code the latch count no longer matches.
    bs::read_result r = read_blif(machine());
    ASSERT_EQ(r.status, 1) << r.errors;
    // In the default rows s0 comes first and is the start state, so the number of encoding bits
    // drops to 0 against one latch.
    stg_set_state_encoding(stg_get_state_by_name(r.network->stg, "s0"), nullptr);
    check_run run = check(r.network);
    EXPECT_EQ(run.result, 0);
    EXPECT_EQ(run.err,
              "network_stg_check: number of latches does not match number of encoding bits");
}

// Each half breaks one thing only. The start state s0 keeps its one-bit code, so the latch count
// still matches, and the two-bit code of s1 shows up only at the transition from s0 that leads to
// it.
TEST(StgNetwork, CodesThatDoNotFitTheNetworkFailTheCheck) {
    bs::read_result r = read_blif(machine());
    ASSERT_EQ(r.status, 1) << r.errors;
    stg_set_state_encoding(stg_get_state_by_name(r.network->stg, "s1"), "10");
    check_run run = check(r.network);
    EXPECT_EQ(run.result, 0);
    EXPECT_EQ(run.err, "network_stg_check: the transition from state s0 does not fit the network's "
                       "latches and terminals\n");
    // The good code goes back first, so that the input count is the only thing wrong in the next
    // run.
    stg_set_state_encoding(stg_get_state_by_name(r.network->stg, "s1"), "1");
    // The slot stores a plain number in a pointer-sized value. The network's count of 1 covers
    // only i: the latch output q is an input node too but is not counted.
    g_set_g_slot_static(r.network->stg, STG_NUM_INPUTS, (gGeneric)2L);
    run = check(r.network);
    EXPECT_EQ(run.result, 0);
    EXPECT_EQ(run.err,
              "network_stg_check: the network has 1 inputs and 1 outputs, the STG 2 and 1\n");
}

// The output is listed as {o}, in braces, although the name list kept with the table holds plain
// o. The second call shows that a null graph is accepted and gets a line of its own.
TEST(StgNetwork, Listing) {
    bs::read_result r = read_blif(machine());
    ASSERT_EQ(r.status, 1) << r.errors;
    stream_capture out(stream_capture::OUT);
    stg_print(r.network->stg, r.network);
    stg_print(nullptr, nullptr);
    EXPECT_EQ(out.text(), "\nInitial state s0\nPI list: i  \nPO list: {o}  \n"
                          "PresentState input  output NextState\n"
                          "s0 0 0 s0\ns0 1 0 s1\ns1 0 1 s1\ns1 1 1 s0\n\nNIL stg\n");
}

// A table of `inputs` inputs on a network with 2 real inputs, a latch and a
// clock.
network_t *clocked(stg_t **stg, int inputs, int outputs, int clocks = 1) {
    // The network has 3 + clocks input nodes: a, b, the clocks and q. It has two output nodes, d
    // for the latch and f. With one clock that leaves 4 - 1 - 1 = 2 real inputs and 2 - 1 = 1 real
    // output. The caller frees both the network and the graph, which is not attached to it.
    network_t *n = network_alloc();
    node_t *a = nb::input(n, "a"), *b = nb::input(n, "b");
    for (int c = 0; c < clocks; c++) {
        std::string name = "clk" + std::to_string(c);
        nb::input(n, name.c_str());
        zeb_clock_t *clock = clock_create(name.c_str());
        clock_add_to_network(n, clock);
        // Each clock gets its own edge position, 10.0 for clk0 and 11.0 for clk1, so a test can
        // tell which one was recorded.
        clock_set_parameter(clock, 0, CLOCK_EDGE_POSITION, 10.0 + c);
    }
    clock_set_cycletime(n, 50.0);
    node_t *q = nb::input(n, "q");
    node_t *d = nb::gate(n, "d", {a, b, q}, {"111"});
    node_t *po = network_add_po_keep_name(n, d);
    latch_t *latch;
    // The latch joins the output node of d to the input node q, which takes both out of the count
    // of real terminals.
    network_create_latch(n, &latch, po, q);
    nb::output(n, nb::gate(n, "f", {a, q}, {"11"}));
    *stg = stg_alloc();
    // The counts come from the caller and need not fit the network; the mismatch tests depend on
    // that.
    g_set_g_slot_static(*stg, STG_NUM_INPUTS, (gGeneric)(long)inputs);
    g_set_g_slot_static(*stg, STG_NUM_OUTPUTS, (gGeneric)(long)outputs);
    return n;
}

TEST(StgNetwork, NamesFromTheNetwork) {
    stg_t *stg;
    network_t *n = clocked(&stg, 2, 1);
    stream_capture err(stream_capture::ERR);
    EXPECT_EQ(stg_set_network_names(n, stg, 1), 0);
    EXPECT_EQ(names(stg_get_names(stg, 1)), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(names(stg_get_names(stg, 0)), (std::vector<std::string>{"f"}));
    // With exactly one clock its data is recorded with the graph: the cycle time of 50.0 set for
    // the network and the rise at 10.0 + 0.
    stg_clock_t *clock = (stg_clock_t *)g_get_g_slot_static(stg, STG_CLOCK);
    ASSERT_NE(clock, nullptr);
    EXPECT_STREQ(clock->name, "clk0");
    EXPECT_EQ(clock->cycle_time, 50.0);
    EXPECT_EQ(clock->rise_position, 10.0);
    EXPECT_EQ(err.text(), "");
    stg_free(stg);
    network_free(n);
}

// The last argument decides whether an input mismatch is reported: the same failing call is silent
// with 0 and prints with 1. An output mismatch is printed even with 0.
TEST(StgNetwork, CountsThatDoNotMatch) {
    stream_capture err(stream_capture::ERR);
    stg_t *stg;
    network_t *n = clocked(&stg, 3, 1);
    EXPECT_EQ(stg_set_network_names(n, stg, 0), 1);
    EXPECT_EQ(err.take(), "");
    EXPECT_EQ(stg_set_network_names(n, stg, 1), 1);
    EXPECT_EQ(err.take(), "Number of inputs in the STG and the BLIF file do not match.\n"
                          "Input names from the BLIF file are ignored.\n");
    // After a mismatch the graph has no input names at all, not a partial list.
    EXPECT_EQ(stg_get_names(stg, 1), nullptr);
    stg_free(stg);
    network_free(n);
    // The two inputs now match, so the comparison gets as far as the outputs, where the graph's 2
    // meets the network's 1.
    n = clocked(&stg, 2, 2);
    EXPECT_EQ(stg_set_network_names(n, stg, 0), 1);
    EXPECT_EQ(err.take(), "Number of outputs in the STG and the BLIF file do not match.\n"
                          "Output names from the BLIF file are ignored.\n");
    stg_free(stg);
    network_free(n);
}

TEST(StgNetwork, TwoClocksLeaveTheClockRecord) {
    stg_t *stg;
    network_t *n = clocked(&stg, 1, 1, 2);
    // 5 inputs less 1 latch less 2 clocks.
    g_set_g_slot_static(stg, STG_NUM_INPUTS, (gGeneric)2L);
    EXPECT_EQ(stg_set_network_names(n, stg, 1), 0);
    // The names are still taken with two clocks; only the clock record is left out.
    EXPECT_EQ(g_get_g_slot_static(stg, STG_CLOCK), nullptr);
    stg_free(stg);
    network_free(n);
}

TEST(StgNetwork, DefaultNames) {
    array_t *d = stg_default_names(0, 3);
    EXPECT_EQ(names(d), (std::vector<std::string>{"OUT_0", "OUT_1", "OUT_2"}));
    // The caller owns the strings as well as the array, so each string is released before the
    // array that holds it.
    for (int i = 0; i < array_n(d); i++)
        util_release(array_fetch(char *, d, i));
    array_free(d);
    // A count of zero gives null, not an empty array.
    EXPECT_EQ(stg_default_names(1, 0), nullptr);
    // A network whose only outputs feed latches gets them.
    network_t *n = network_alloc();
    node_t *q = nb::input(n, "q");
    node_t *po = network_add_po_keep_name(n, nb::gate(n, "d", {q}, {"0"}));
    latch_t *latch;
    network_create_latch(n, &latch, po, q);
    stg_t *stg = stg_alloc();
    // The network's only input and output nodes belong to the latch, so it has 0 real terminals of
    // either kind. That is not treated as a mismatch with 1 and 2: the graph gets default names.
    g_set_g_slot_static(stg, STG_NUM_OUTPUTS, (gGeneric)2L);
    g_set_g_slot_static(stg, STG_NUM_INPUTS, (gGeneric)1L);
    EXPECT_EQ(stg_set_network_names(n, stg, 1), 0);
    EXPECT_EQ(names(stg_get_names(stg, 0)), (std::vector<std::string>{"OUT_0", "OUT_1"}));
    EXPECT_EQ(names(stg_get_names(stg, 1)), (std::vector<std::string>{"IN_0"}));
    stg_free(stg);
    network_free(n);
}

TEST(StgNetwork, TerminalsTakeTheTablesNames) {
    bs::read_result r = read_blif(machine());
    ASSERT_EQ(r.status, 1) << r.errors;
    // The new names go into a copy, so the attached table can only show them later if
    // network_names_from_stg passed them on.
    stg_t *stg = stg_dup(r.network->stg);
    stg_set_names(stg, stg_default_names(1, 1), 1);
    stg_set_names(stg, stg_default_names(0, 1), 0);
    network_names_from_stg(r.network, stg);
    // Only real terminals take the table's names. The latch's two nodes keep names of their own,
    // LatchOut_q among the inputs and one starting with LatchIn_ among the outputs.
    EXPECT_EQ(nb::names(r.network->pi), (std::vector<std::string>{"IN_0", "LatchOut_q"}));
    std::vector<std::string> outputs = nb::names(r.network->po);
    ASSERT_EQ(outputs.size(), 2u);
    EXPECT_EQ(outputs[0].rfind("LatchIn_", 0), 0u) << outputs[0];
    EXPECT_EQ(outputs[1], "OUT_0");
    // The attached table's names follow.
    EXPECT_EQ(names(stg_get_names(r.network->stg, 1)), (std::vector<std::string>{"IN_0"}));
    EXPECT_CONSISTENT(r.network);
    stg_free(stg);
    // A network without terminals gets one per name.
    network_t *empty = network_alloc();
    // The count slots of this graph are never set, so the lengths of the two name lists decide how
    // many terminals appear.
    stg = stg_alloc();
    stg_set_names(stg, stg_default_names(1, 2), 1);
    stg_set_names(stg, stg_default_names(0, 1), 0);
    network_names_from_stg(empty, stg);
    EXPECT_EQ(nb::names(empty->pi), (std::vector<std::string>{"IN_0", "IN_1"}));
    EXPECT_EQ(nb::names(empty->po), (std::vector<std::string>{"OUT_0"}));
    stg_free(stg);
    network_free(empty);
}

TEST(StgNetwork, NoNetworkIsFatal) {
    EXPECT_FATAL(network_stg(nullptr), "net_seq", "network_stg: no network");
    EXPECT_FATAL(network_set_stg(nullptr, nullptr), "net_seq", "network_set_stg: no network");
}

} // namespace
