// The tdc model: blocks by arrival with their BDD counts, the network of the
// decomposition, and the parameter file.
#include "mapping/delay.h"
#include "mapping/tdc.h"

#include "bdd/ntbdd.h"
#include "foundation/util.h"
#include "net_builder.h"
#include "random_net.h"
#include "shell/shell.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <unistd.h>

namespace {

// The divisor is a rounded log10(2), so lg(2) is about 1.4e-8 below 1. The expected delays are
// compared within 1e-9, and std::log2 here would move a term such as 0.6 * lg(2) by about 9e-9,
// enough to fail them.
double lg(double x) {
    return std::log10(x) / 0.30103;
}

// Rise and fall get the same time, so a test may check either edge against one expected number.
void arrive(node_t *pi, double t) {
    delay_set_parameter(pi, DELAY_ARRIVAL_RISE, t);
    delay_set_parameter(pi, DELAY_ARRIVAL_FALL, t);
}

TEST(Tdc, OneFaninIsOneBlock) {
    network_t *net = network_alloc();
    node_t *a = nb::input(net, "a");
    node_t *n = nb::gate(net, "n", {a}, {"1"});
    nb::output(net, n, "o1");
    nb::output(net, nb::gate(net, "m", {n}, {"0"}), "o2");
    ASSERT_EQ(delay_trace(net, DELAY_MODEL_TDC), 1);
    delay_pin_t *p = get_pin_delay(n, 0, DELAY_MODEL_TDC);
    EXPECT_DOUBLE_EQ(p->block.rise, 0.35 + 0.2 * 2);
    EXPECT_DOUBLE_EQ(p->block.fall, 0.35 + 0.2 * 2);
    EXPECT_EQ(p->drive.rise, 1.0);
    EXPECT_EQ(p->phase, 1);
    EXPECT_EQ(node_slots_of(n)->delay->pin_model, DELAY_MODEL_TDC);
    // No load counts, so only block delays add up.
    EXPECT_EQ(delay_load(n), 0.0);
    EXPECT_EQ(delay_load(a), 0.0);
    EXPECT_DOUBLE_EQ(delay_arrival_time(n).rise, 0.75);
    network_free(net);
}

// Fanins a, b, c arriving at 0.0, 0.0 and 5.0: a and b share the first
// block, c starts the second; the BDD puts c (latest) on top.
TEST(Tdc, BlocksByArrival) {
    struct {
        const char *what;
        std::vector<std::string> rows;
        double first, second; // block delays
    } cases[] = {
        // One node per level and one signal between the blocks.
        {"and", {"111"}, 0.35 + 0.6 * lg(2), 0.35 + 0.6 * lg(2)},
        {"xor", {"100", "010", "001", "111"}, 0.35 + 0.6 * lg(2), 0.35 + 0.6 * lg(2)},
        // c ? ab : a + b: b's level holds ab and a + b (width 2), both
        // passed to c's block (2 connections, 3 inputs there).
        {"select", {"111", "1-0", "-10"}, 0.35 + 0.6 * lg(2) + 0.5 * lg(2), 0.35 + 0.6 * lg(3)},
    };
    // For "and" both blocks take 0.95, so pins a and b see 0.95 + 0.95 + 0.2 = 2.1, pin c sees
    // 0.95 + 0.2 = 1.15, and the output arrives at 5.0 + 1.15 = 6.15.
    for (auto &c : cases) {
        network_t *net = network_alloc();
        node_t *a = nb::input(net, "a");
        node_t *b = nb::input(net, "b");
        node_t *x = nb::input(net, "c");
        arrive(a, 0.0);
        arrive(b, 0.0);
        arrive(x, 5.0);
        node_t *n = nb::gate(net, "n", {a, b, x}, c.rows);
        nb::output(net, n, "o");
        ASSERT_EQ(delay_trace(net, DELAY_MODEL_TDC), 1) << c.what;
        // n drives a single output, so the fanout term is counted once.
        double fanout = 0.2;
        // The early signals pass through both blocks, so their pin delay is the sum of the two.
        for (int pin : {0, 1})
            EXPECT_NEAR(get_pin_delay(n, pin, DELAY_MODEL_TDC)->block.rise,
                        c.first + c.second + fanout, 1e-9)
                << c.what << " pin " << pin;
        // The latest fanin enters at the second block and skips the delay of the first.
        EXPECT_NEAR(get_pin_delay(n, 2, DELAY_MODEL_TDC)->block.fall, c.second + fanout, 1e-9)
            << c.what;
        // The path through c decides the arrival: 5.0 plus one block is later than 0.0 plus two
        // blocks in each case.
        EXPECT_NEAR(delay_arrival_time(n).rise, 5.0 + c.second + fanout, 1e-9) << c.what;
        network_free(net);
    }
}

TEST(Tdc, RecordsFollowFaninChanges) {
    network_t *net = network_alloc();
    node_t *a = nb::input(net, "a");
    node_t *b = nb::input(net, "b");
    // The first trace must see a single fanin, so that a record for one pin exists before the node
    // grows.
    node_t *n = nb::gate(net, "n", {a}, {"1"});
    nb::output(net, n, "o");
    ASSERT_EQ(delay_trace(net, DELAY_MODEL_TDC), 1);
    // The node now reads two fanins: its cached single record must not be
    // read past its end.
    node_t **fanin = ALLOC(node_t *, 2);
    fanin[0] = a;
    fanin[1] = b;
    node_replace_internal(n, fanin, 2, nb::cover(2, {"11"}));
    ASSERT_EQ(delay_trace(net, DELAY_MODEL_TDC), 1);
    EXPECT_EQ(node_slots_of(n)->delay->num_pins, 2);
    // With equal arrivals both fanins share one block: 0.35 + 0.6 * lg(2) for its two inputs and
    // 0.2 for the one fanout, about 1.15.
    EXPECT_NEAR(get_pin_delay(n, 1, DELAY_MODEL_TDC)->block.rise, 0.35 + 0.6 * lg(2) + 0.2, 1e-9);
    network_free(net);
}

// One output over the inputs, of a random function.
network_t *one_output(std::mt19937 &rng, int k) {
    network_t *net = network_alloc();
    std::vector<node_t *> inputs;
    for (int i = 0; i < k; i++) {
        node_t *pi = nb::input(net, ("i" + std::to_string(i)).c_str());
        // Only the times 0 to 3 occur, so inputs often tie and share an arrival. The order of the
        // draws from rng fixes the network of a seed; an extra draw changes the later ones.
        arrive(pi, (double)(rng() % 4));
        inputs.push_back(pi);
    }
    node_t *n = tt::random_node(rng, inputs, k, 2 + (int)(rng() % 4), 0.7);
    // Fanins on which the random function does not depend are dropped before the node joins the
    // network; their primary inputs stay.
    node_minimum_base(n);
    network_add_node(net, n);
    nb::output(net, n, "out");
    return net;
}

TEST(Tdc, NetworkOfTheDecompositionComputesTheOutput) {
    for (unsigned seed = 1; seed <= 30; seed++) {
        std::mt19937 rng(seed);
        // The seeds cycle through 2 to 6 inputs: seed 5 gives 2, seed 4 gives 6.
        network_t *net = one_output(rng, 2 + (int)(seed % 5));
        node_t *out = network_get_po(net, 0);
        // Rise and fall differ so that the check of the fall time below would notice a copy taken
        // from the rise time.
        delay_set_parameter(out, DELAY_REQUIRED_RISE, 7.0);
        delay_set_parameter(out, DELAY_REQUIRED_FALL, 8.0);
        delay_set_default_parameter(net, DELAY_WIRE_LOAD_SLOPE, 0.5);
        network_t *result = tdc_build_network(net);
        ASSERT_NE(result, nullptr);
        // Clears earlier error text, so that the message printed on a failure comes from this
        // comparison.
        error_init();
        EXPECT_EQ(ntbdd_verify_network(net, result, 0, 1), 1)
            << "seed " << seed << ": " << error_string();
        node_t *copy = network_get_po(result, 0);
        ASSERT_NE(copy, nullptr);
        EXPECT_STREQ(copy->name, "out");
        EXPECT_EQ(delay_get_parameter(copy, DELAY_REQUIRED_FALL), 8.0);
        EXPECT_EQ(delay_get_global_parameter(result, DELAY_WIRE_LOAD_SLOPE), 0.5);
        // Inputs are matched by name, so the result must keep the names of the source network.
        for (ls_item *item = result->pi->first; item != nullptr; item = item->next) {
            node_t *pi = (node_t *)item->data;
            EXPECT_EQ(delay_get_parameter(pi, DELAY_ARRIVAL_RISE),
                      delay_get_parameter(network_find_node(net, pi->name), DELAY_ARRIVAL_RISE));
        }
        network_free(result);
        network_free(net);
    }
}

// One output is driven straight by an input, the other by a node without fanins whose single empty
// cube makes it constant 1.
TEST(Tdc, NothingToDecomposeGivesACopy) {
    network_t *wire = network_alloc();
    node_t *a = nb::input(wire, "a");
    nb::output(wire, a, "o");
    arrive(a, 2.0);
    network_t *constant = network_alloc();
    nb::input(constant, "a");
    nb::output(constant, nb::gate(constant, "one", {}, {""}), "o");
    for (network_t *net : {wire, constant}) {
        network_t *result = tdc_build_network(net);
        // The result must be a network of its own: both are freed below, and a shared pointer
        // would be freed twice.
        ASSERT_NE(result, net);
        EXPECT_EQ(nb::names(result->nodes), nb::names(net->nodes));
        EXPECT_EQ(ntbdd_verify_network(net, result, 0, 1), 1);
        if (net == wire) {
            EXPECT_EQ(delay_get_parameter(network_find_node(result, "a"), DELAY_ARRIVAL_FALL), 2.0);
        }
        network_free(result);
        network_free(net);
    }
}

// mkstemp fills in the X characters, so name has to be a writable array. Closing the stream also
// closes fd. The caller unlinks the file.
std::string temp_file(const std::string &text) {
    char name[] = "/tmp/tdc_paramsXXXXXX";
    int fd = mkstemp(name);
    EXPECT_GE(fd, 0);
    FILE *f = fdopen(fd, "w");
    std::fputs(text.c_str(), f);
    std::fclose(f);
    return name;
}

struct run_result {
    std::string out, err;
};

// Returns what the call printed on each stream. The parameters it sets outlive the call, so tests
// that change them end by passing null, which restores the defaults.
run_result read_parameters(const char *name) {
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    tdc_read_parameters(name);
    run_result r;
    r.out = testing::internal::GetCapturedStdout();
    r.err = testing::internal::GetCapturedStderr();
    return r;
}

const char *kDefaults = "TDC parameters are 0.350000 0.600000 0.500000\n";
const char *kUnparsed = "Could not parse parameters: Using defaults\n";

TEST(Tdc, ParameterFiles) {
    // The padding fills exactly one read, so "4 5 6" starts the next one and parses. With 252
    // spaces the first read ends after "7 " and leaves "8 9", so neither piece holds three
    // numbers.
    std::string pad(254, 'p');
    struct {
        const char *what;
        std::string text;
        const char *out, *err;
    } cases[] = {
        {"later line", "# tdc\n1 2\n1 2 3\n4 5 6\n",
         "TDC parameters are 1.000000 2.000000 3.000000\n", ""},
        {"none", "one two three\n1 2\n", kDefaults, kUnparsed},
        {"empty", "", kDefaults, kUnparsed},
        // A line is read 254 characters at a time: the rest is read on its
        // own.
        {"long line", pad + "4 5 6\n", "TDC parameters are 4.000000 5.000000 6.000000\n", ""},
        {"long line split", std::string(252, ' ') + "7 8 9\n", kDefaults, kUnparsed},
    };
    for (auto &c : cases) {
        // Starts each case from the defaults instead of the values parsed by the case before.
        read_parameters(nullptr);
        std::string name = temp_file(c.text);
        run_result r = read_parameters(name.c_str());
        EXPECT_EQ(r.out, c.out) << c.what;
        EXPECT_EQ(r.err, c.err) << c.what;
        unlink(name.c_str());
    }
    // The parameters read stay in force for the model.
    std::string name = temp_file("2 0 0\n");
    read_parameters(name.c_str());
    unlink(name.c_str());
    network_t *net = network_alloc();
    node_t *n = nb::gate(net, "n", {nb::input(net, "a")}, {"1"});
    nb::output(net, n, "o");
    ASSERT_EQ(delay_trace(net, DELAY_MODEL_TDC), 1);
    // 2 replaces the 0.35 of the block, the two logarithmic terms vanish, and the 0.2 for the
    // fanout remains, as it is not among the three parameters.
    EXPECT_DOUBLE_EQ(get_pin_delay(n, 0, DELAY_MODEL_TDC)->block.rise, 2.2);
    network_free(net);

    // The values 2 0 0 are still in force here, so the report shows that a failed open brings the
    // defaults back.
    run_result missing = read_parameters("/nonexistent/tdc.params");
    EXPECT_EQ(missing.out, kDefaults);
    EXPECT_EQ(missing.err, "ERROR: cannot open /nonexistent/tdc.params for TDC parameters\n"
                           "       Using the default TDC parameters\n");
    EXPECT_EQ(read_parameters(nullptr).out, kDefaults);
}

// Mutated parameter files: every one ends in the report line, with parsed
// or default values, never a crash (run under the sanitizers).
TEST(Tdc, MutatedParameterFiles) {
    // The run of 300 nines is longer than one read, and 1e308 lies close to the largest double, so
    // a small edit to the exponent can overflow it.
    const std::string seeds[] = {"1 2 3\n", "# x\n0.35 0.6 0.5\n", std::string(300, '9') + " 1 2\n",
                                 "1e308 -1e308 nan\n"};
    const char alphabet[] = "0123456789 .-+eEn\n\t#x";
    // The fixed seed makes the run number printed on a failure enough to reproduce it.
    std::mt19937 rng(28);
    for (int run = 0; run < 300; run++) {
        std::string text = seeds[rng() % 4];
        for (int k = 1 + (int)(rng() % 6); k > 0; k--) {
            // An empty text would mean a modulo by zero. Position 0 is still valid for the
            // inserting cases; the other two check for emptiness themselves.
            size_t at = text.empty() ? 0 : rng() % text.size();
            switch (rng() % 4) {
            case 0:
                // The subtraction keeps the terminating null of the alphabet out of the draw.
                text.insert(at, 1, alphabet[rng() % (sizeof alphabet - 1)]);
                break;
            case 1:
                if (!text.empty())
                    text.erase(at, 1 + rng() % 8);
                break;
            case 2:
                // The new byte may be null, in which case fputs in temp_file writes only the text
                // before it.
                if (!text.empty())
                    text[at] = (char)(rng() % 256);
                break;
            default: {
                // Up to 399 digits can cross the 254 character read and exceed the range of a
                // double.
                size_t len = rng() % 400;
                char digit = (char)('0' + rng() % 10);
                text.insert(at, std::string(len, digit));
            }
            }
        }
        std::string name = temp_file(text);
        run_result r = read_parameters(name.c_str());
        unlink(name.c_str());
        // rfind with position 0 matches only at the start, so this is a prefix test.
        ASSERT_EQ(r.out.rfind("TDC parameters are ", 0), 0u) << run;
        ASSERT_TRUE(r.err.empty() || r.err == kUnparsed) << run;
    }
    // Keeps the last mutated values from reaching tests that run later in the same process.
    read_parameters(nullptr);
}

} // namespace
