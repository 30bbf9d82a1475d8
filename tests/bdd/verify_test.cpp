// The equivalence check of two combinational networks and its report.
#include "bdd/ntbdd.h"
#include "netgen.h"
#include "shell/shell.h"

#include <gtest/gtest.h>

#include <sstream>

namespace {

int verify(network_t *a, network_t *b, int order, int method) {
    // Resets the error text so that error_string() afterwards holds the report of this call alone.
    error_init();
    return ntbdd_verify_network(a, b, order, method);
}

// Two inputs and one output "f" computing rows over them.
network_t *two_input(const std::vector<std::string> &rows) {
    // Rows {"11"} give the AND of a and b, and {"1-", "-1"} their OR. The caller frees the
    // network.
    network_t *network = network_alloc();
    node_t *a = nb::input(network, "a"), *b = nb::input(network, "b");
    nb::output(network, nb::gate(network, "g", {a, b}, rows), "f");
    return network;
}

// The value of every output on one assignment of the inputs by name.
std::map<std::string, int> outputs_on(network_t *network, const std::map<std::string, int> &in) {
    // The tables are indexed by the inputs in the network's own order, so the loop below turns
    // names into bit positions.
    std::map<node_t *, oracle::table> value = netgen::evaluate(network);
    std::uint32_t a = 0;
    int i = 0;
    for (ls_item *item = network->pi->first; item != nullptr; item = item->next, i++) {
        auto it = in.find(((node_t *)item->data)->name);
        // An input missing from the map counts as 0, and a name the network lacks is ignored.
        if (it != in.end() && it->second)
            a |= 1u << i;
    }
    std::map<std::string, int> out;
    for (ls_item *item = network->po->first; item != nullptr; item = item->next) {
        node_t *po = (node_t *)item->data;
        out[po->name] = value[po].v[a];
    }
    return out;
}

} // namespace

TEST(Verify, EquivalentNetworks) {
    std::mt19937 random(1);
    network_t *a = netgen::random_network(random, 8, 40, 5);
    network_t *b = network_dup(a);
    // Every pairing of the two leaf orders and the two methods must agree, and success must leave
    // the error text empty.
    for (int order : {0, 1})
        for (int method : {0, 1}) {
            EXPECT_EQ(verify(a, b, order, method), 1) << order << method;
            EXPECT_STREQ(error_string(), "");
        }
    // A network may also be compared with itself.
    EXPECT_EQ(verify(a, a, 0, 1), 1);
    // Networks without outputs have nothing that could differ.
    network_t *e1 = network_alloc(), *e2 = network_alloc();
    // The input names differ on purpose: with no outputs to compare, that must not matter.
    nb::input(e1, "a");
    nb::input(e2, "b");
    EXPECT_EQ(verify(e1, e2, 0, 1), 1);
    EXPECT_EQ(verify(e1, e2, 0, 0), 1);
    network_free(e1);
    network_free(e2);
    // A missing second network counts as a mismatch and returns 0 instead of ending the program.
    EXPECT_EQ(verify(a, nullptr, 0, 1), 0);
    // The same outputs listed in another order.
    network_t *c = network_alloc();
    node_t *x = nb::input(c, "a"), *y = nb::input(c, "b");
    node_t *g = nb::gate(c, "g", {x, y}, {"11"}), *h = nb::gate(c, "h", {x, y}, {"1-", "-1"});
    nb::output(c, g, "and");
    nb::output(c, h, "or");
    network_t *d = network_alloc();
    // Network d reverses both its inputs and its outputs and renames its gates, so the check
    // passes only if inputs and outputs are paired by name and not by position.
    y = nb::input(d, "b");
    x = nb::input(d, "a");
    h = nb::gate(d, "h2", {y, x}, {"1-", "-1"});
    g = nb::gate(d, "g2", {y, x}, {"11"});
    nb::output(d, h, "or");
    nb::output(d, g, "and");
    EXPECT_EQ(verify(c, d, 0, 1), 1);
    EXPECT_EQ(verify(c, d, 1, 0), 1);
    for (network_t *n : {a, b, c, d})
        network_free(n);
}

TEST(Verify, OutputsThatDoNotMatch) {
    network_t *a = two_input({"11"});
    network_t *b = network_alloc();
    node_t *x = nb::input(b, "a"), *y = nb::input(b, "b");
    // Both networks have one output with the same function, so the name alone causes the mismatch.
    nb::output(b, nb::gate(b, "g", {x, y}, {"11"}), "other");
    EXPECT_EQ(verify(a, b, 0, 1), 0);
    EXPECT_STREQ(error_string(), "The name/number of outputs of the two networks don't match.\n");
    // Now b has an output f that equals the one of a, but two outputs stand against one.
    nb::output(b, nb::gate(b, "h", {x, y}, {"11"}), "f");
    EXPECT_EQ(verify(a, b, 0, 1), 0) << "a count that differs";
    network_free(a);
    network_free(b);
}

TEST(Verify, ReportOfAndAgainstOr) {
    network_t *a = two_input({"11"});
    network_t *b = two_input({"1-", "-1"});
    // AND and OR differ on two assignments, 0 1 and 1 0. The test pins the first for both methods,
    // so a change in how a witness is picked shows up here.
    for (int method : {0, 1}) {
        EXPECT_EQ(verify(a, b, 0, method), 0);
        EXPECT_STREQ(error_string(), "Networks differ on (at least) primary output {f}\n"
                                     "Incorrect input is:\n"
                                     "0 a\n"
                                     "1 b\n"
                                     "\n");
    }
    network_free(a);
    network_free(b);
}

TEST(Verify, ExtraInputOfTheSecondNetwork) {
    network_t *a = two_input({"11"});
    network_t *b = two_input({"11"});
    // The networks need not have the same inputs as long as their outputs compute the same
    // functions.
    node_t *extra = nb::input(b, "c");
    EXPECT_EQ(verify(a, b, 0, 1), 1) << "an input no output uses";
    network_t *c = network_alloc();
    node_t *x = nb::input(c, "a"), *y = nb::input(c, "b");
    node_t *z = nb::input(c, "c");
    // The row is a·b·c', which differs from a·b only where all three are 1. The report therefore
    // has a single possible witness, and it must list c although the first network has no such
    // input.
    nb::output(c, nb::gate(c, "g", {x, y, z}, {"110"}), "f");
    EXPECT_EQ(verify(a, c, 0, 1), 0);
    EXPECT_STREQ(error_string(), "Networks differ on (at least) primary output {f}\n"
                                 "Incorrect input is:\n"
                                 "1 a\n"
                                 "1 b\n"
                                 "1 c\n"
                                 "\n");
    (void)extra;
    for (network_t *n : {a, b, c})
        network_free(n);
}

TEST(Verify, PlantedDifferenceAndItsWitness) {
    for (int seed = 0; seed < 12; seed++) {
        SCOPED_TRACE(seed);
        std::mt19937 random(100 + seed);
        network_t *a = netgen::random_network(random, 7, 30, 4);
        network_t *b = network_dup(a);
        std::map<node_t *, oracle::table> before = netgen::evaluate(b);
        // Flip one output's driver to its complement by a new inverter.
        node_t *po = network_get_po(b, seed % 4);
        node_t *driver = po->fanin[0];
        node_t *inv = nb::gate(b, "planted", {driver}, {"0"});
        // Only this output is moved to the inverter, and other users of the driver keep the old
        // value. The output is now wrong on every assignment.
        node_patch_fanin(po, driver, inv);
        for (int method : {0, 1}) {
            EXPECT_EQ(verify(a, b, seed % 2, method), 0);
            // Copied into a string because the next call to verify resets the error text.
            std::string report = error_string();
            // The report's assignment must tell the two networks apart.
            std::map<std::string, int> in;
            size_t at = report.find("Incorrect input is:\n");
            ASSERT_NE(at, std::string::npos) << report;
            // The heading is 20 characters long with its line break, so the stream starts at the
            // first pair of value and name.
            std::istringstream lines(report.substr(at + 20));
            int value;
            std::string name;
            // Reading skips the line breaks and ends by itself after the last pair.
            while (lines >> value >> name)
                in[name] = value;
            // All seven inputs must be listed, including those on which the output does not
            // depend.
            EXPECT_EQ((int)in.size(), 7);
            EXPECT_NE(outputs_on(a, in), outputs_on(b, in)) << report;
        }
        network_free(a);
        network_free(b);
    }
}

TEST(Verify, LongNamesInTheReport) {
    // A name of 5000 characters would expose a report written through a buffer of fixed size.
    std::string name(5000, 'n');
    network_t *a = network_alloc();
    node_t *x = nb::input(a, name.c_str());
    nb::output(a, nb::gate(a, (name + "g").c_str(), {x}, {"1"}), "f");
    network_t *b = network_alloc();
    x = nb::input(b, name.c_str());
    // The cover {"0"} makes b an inverter against the plain buffer in a, so either value of the
    // input is a witness; the expected text pins 0.
    nb::output(b, nb::gate(b, "g", {x}, {"0"}), "f");
    EXPECT_EQ(verify(a, b, 0, 1), 0);
    // The driver's printable name is that of the output it feeds.
    std::string want =
        "Networks differ on (at least) primary output {f}\nIncorrect input is:\n0 " + name + "\n\n";
    // Compared as a plain condition so that a failure prints the length and not the thousands of
    // characters.
    EXPECT_TRUE(error_string() == want)
        << "report of " << std::string(error_string()).size() << " characters";
    network_free(a);
    network_free(b);
}

TEST(VerifyDeathTest, UnknownMethods) {
    network_t *a = two_input({"11"});
    network_t *b = two_input({"11"});
    // The exit happens in a child process, so both networks are still there for the second case.
    EXPECT_EXIT(verify(a, b, 0, 2), testing::ExitedWithCode(1),
                "^Fatal error: file verify_ntwk, line 152\nntbdd_verify_network: unknown verify "
                "method\nAbort!\n$");
    // Method 1 leads to verify_all_together, whose own message reports the order it does not know.
    EXPECT_EXIT(verify(a, b, 2, 1), testing::ExitedWithCode(1),
                "^Fatal error: file verify_ntwk, line 242\nverify_all_together: unknown order "
                "method\nAbort!\n$");
    network_free(a);
    network_free(b);
}
