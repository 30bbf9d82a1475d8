// Sequential verification against explicit searches over the product of two
// machines: equal and differing pairs under both range methods, the error
// trace replayed on both machines, the messages of the comparison checks,
// and the network of the unreachable states of one machine.
#include "capture.h"
#include "seq_support.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>

#include <unistd.h>

namespace {

// Resets all options to zero before setting its own, so anything a test wants to differ must be
// assigned after this call. A code other than VERIF_PRODUCT selects the consistency methods.
void set_method(verif_options_t *options, int code) {
    *options = verif_options_t{};
    // With this set, seq_compute_range hands back the network it was given; at 0 it returns a
    // separate network of the unreachable states.
    options->no_dc_network = 1;
    // This is 2^30, far above the number of steps any machine here can take before its states
    // repeat, so the search is in effect unbounded.
    options->depth_bound = 1073741824;
    verif_set_range_method(
        options, code, code == VERIF_PRODUCT ? &product_range_method : &consistency_range_method);
}

// Every initial value 0 or 1, so that the trace starts from one state pair.
void fix_initial_values(network_t *net, std::mt19937 &rng) {
    // Replaces free initial values too, which leaves exactly one initial state.
    for (latch_t *latch : vs::latches(net))
        latch->initial_value = (int)(rng() % 2);
}

// A copy with one internal node complemented (or none).
network_t *variant(network_t *net, std::mt19937 &rng, bool change) {
    // Without a change the copy is returned before anything is drawn, so the random stream stays
    // where it was.
    network_t *copy = network_dup(net);
    if (!change)
        return copy;
    std::vector<node_t *> inner;
    for (node_t *n : vs::list_nodes(copy->nodes))
        if (n->type == INTERNAL && node_num_fanout(n) > 0)
            inner.push_back(n);
    node_t *n = inner[rng() % inner.size()];
    // The complement may still be masked on its way to the outputs, so a changed copy is not
    // necessarily a different machine; the callers ask the explicit search.
    node_replace(n, node_not(n));
    return copy;
}

// A trace as read back: the input names of the heading, and one row of values per cycle in the
// same order.
struct trace_file {
    std::vector<std::string> names;
    std::vector<std::vector<int>> cycles;
};

// The lines "Input nodes: i0 i1" and "sim 1 0" give names {i0, i1} and cycles {{1, 0}}. If the
// file cannot be opened, both lists stay empty, and the caller's comparison of names or of the
// cycle count fails.
trace_file read_trace(const std::string &path) {
    trace_file t;
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    std::istringstream head(line);
    std::string word;
    head >> word >> word; // "Input nodes:"
    while (head >> word)
        t.names.push_back(word);
    while (std::getline(in, line)) {
        std::istringstream row(line);
        row >> word;
        EXPECT_EQ(word, "sim");
        std::vector<int> v;
        int x;
        while (row >> x)
            v.push_back(x);
        // Row and heading must be equally long, because values are matched to inputs by position.
        EXPECT_EQ(v.size(), t.names.size());
        t.cycles.push_back(v);
    }
    return t;
}

// The parameter is the code of the range method, as set_method takes it.
class Verify : public testing::TestWithParam<int> {};

TEST_P(Verify, AgreesWithAProductSearchAndItsTraceShowsTheDifferenceLast) {
    int method = GetParam();
    // The method and the process id keep tests that run at the same time from sharing one file.
    std::string path = testing::TempDir() + "seq_verify_vectors" + std::to_string(method) + "_" +
                       std::to_string(getpid());
    int equal = 0, differ = 0;
    for (unsigned seed = 1; seed <= 10; seed++) {
        std::mt19937 rng(seed * 4409 + (unsigned)method);
        network_t *net1 = vs::machine(rng, 2, 3, 14, 2);
        // Even seeds get definite initial values, so their traces can be replayed from a known
        // start. Odd seeds keep what the generator gave them and are checked by verdict and
        // messages only.
        bool traced = seed % 2 == 0;
        if (traced)
            fix_initial_values(net1, rng);
        // Seeds 3, 6 and 9 compare plain copies and the others a copy with one complemented node.
        // The copy is made after the initial values are fixed, so both machines start alike.
        network_t *net2 = variant(net1, rng, seed % 3 != 0);
        // The tables and the input names are taken before the verifier sees the networks, so they
        // describe exactly what it was given.
        vs::tables a(net1), b(net2);
        std::vector<std::string> inputs;
        for (node_t *pi : vs::list_nodes(net1->pi))
            if (network_is_real_pi(net1, pi))
                inputs.push_back(pi->name);
        bool oracle = ss::distinguishable(a, b, ss::initial_pairs(a, b));
        verif_options_t options;
        set_method(&options, method);
        // Removes the file of the previous seed, so that a trace found later must come from this
        // run.
        std::remove(path.c_str());
        options.sim_file_name = (char *)path.c_str();
        int result;
        std::string out, err;
        {
            // Both streams are captured because the verdict of equality goes to the error stream,
            // while the failure warning and the notes on the trace go to standard output.
            stream_capture o(stream_capture::OUT), e(stream_capture::ERR);
            result = seq_verify_networks(net1, net2, &options);
            out = o.text();
            err = e.text();
        }
        EXPECT_EQ(result, oracle ? 1 : 0) << "seed " << seed;
        if (!oracle) {
            equal++;
            EXPECT_EQ(err, "The finite state machines have the same sequential behavior.\n");
        } else {
            differ++;
            EXPECT_NE(out.find("WARNING: verification failed"), std::string::npos);
        }
        // The consistency method finds the difference but gives no trace, just this note.
        if (oracle && method == VERIF_CONSISTENCY) {
            EXPECT_NE(out.find("error trace only reported for product method\n"),
                      std::string::npos);
        }
        if (oracle && method == VERIF_PRODUCT && traced) {
            trace_file t = read_trace(path);
            // The order of names must match the machine's inputs, since the words built below use
            // position j as bit j.
            ASSERT_EQ(t.names, inputs);
            std::vector<ss::state_t> words;
            for (auto &v : t.cycles) {
                ss::state_t w = 0;
                // Value j of a cycle becomes bit j, so the row {0, 1} gives the word 2.
                for (size_t j = 0; j < v.size(); j++)
                    w |= (ss::state_t)v[j] << j;
                words.push_back(w);
            }
            auto start = ss::initial_pairs(a, b);
            // Both machines have one initial state each, so there is one pair to replay from.
            ASSERT_EQ(start.size(), 1u);
            // The machines must agree in all cycles before the last and differ in the last.
            EXPECT_EQ(ss::first_difference(a, b, start[0].first, start[0].second, words),
                      (int)words.size() - 1)
                << "seed " << seed;
            EXPECT_NE(out.find("Simulation vectors saved in file " + path), std::string::npos);
        }
        network_free(net1);
        network_free(net2);
    }
    // The seeds have to yield both verdicts for either branch to mean anything.
    EXPECT_GT(equal, 0);
    EXPECT_GT(differ, 0);
    std::remove(path.c_str());
}

INSTANTIATE_TEST_SUITE_P(Methods, Verify, testing::Values(VERIF_PRODUCT, VERIF_CONSISTENCY),
                         [](const testing::TestParamInfo<int> &i) {
                             return std::string(i.param == VERIF_PRODUCT ? "product"
                                                                         : "consistency");
                         });

// One way of spoiling a pair of equal machines. The change is a plain function pointer, so its
// lambda cannot capture; expected is the whole of the error output and not a part of it.
struct message_case {
    const char *name;
    void (*change)(network_t *net1, network_t *net2);
    const char *expected;
};
void PrintTo(const message_case &c, std::ostream *os) {
    *os << c.name;
}

node_t *add_input(network_t *net, const char *name) {
    node_t *pi = node_alloc();
    pi->name = util_strsav(name);
    network_add_primary_input(net, pi);
    return pi;
}

// Apart from the first, each entry breaks one condition and leaves the others intact, so that a
// single check can answer. The texts are compared exactly, and the messages for a bad latch differ
// between the first and the second network.
const message_case kMessages[] = {
    {"same", [](network_t *, network_t *) {},
     "The finite state machines have the same sequential behavior.\n"},
    {"latch1", [](network_t *n1, network_t *) { vs::latches(n1)[0]->initial_value = 3; },
     "Latch with input d0 and output q0 is not properly initialized.\n"
     "Its value should be 0, 1, or 2.\n"},
    {"latch2", [](network_t *, network_t *n2) { vs::latches(n2)[1]->initial_value = 3; },
     "Latch with input d1 and output q1 is not properly initialized.\n"
     "Its value should be 0, 1, or 2 (don't care).\n"},
    {"input",
     [](network_t *, network_t *n2) {
         // Renaming leaves the number of inputs equal, so the difference lies in the names alone.
         network_change_name(n2, network_find_node(n2, "i0"), util_strsav("x"));
     },
     "input i0 appears in network1 but not network2.\nFinite state machines are not equal.\n"},
    {"inputs", [](network_t *, network_t *n2) { add_input(n2, "extra"); },
     "The number of inputs in the networks are not equal.\n"
     "Finite state machines are not equal.\n"},
    {"output",
     [](network_t *, network_t *n2) {
         network_change_name(n2, network_find_node(n2, "o1"), util_strsav("y"));
     },
     "output o1 appears in network1 but not network2.\nFinite state machines are not equal.\n"},
    {"outputs",
     [](network_t *, network_t *n2) {
         // A second output on an existing node changes the number of outputs without touching the
         // logic.
         node_t *po = network_add_po_keep_name(n2, network_find_node(n2, "n3"));
         network_change_name(n2, po, util_strsav("extra"));
     },
     "The number of outputs in the networks are not equal.\n"
     "Finite state machines are not equal.\n"},
    {"no outputs",
     [](network_t *n1, network_t *n2) {
         // The outputs go from both networks; taken from one alone, they would make the counts
         // differ instead.
         for (network_t *n : {n1, n2}) {
             for (const char *o : {"o0", "o1"})
                 network_delete_node(n, network_find_node(n, o));
         }
     },
     "Verification not performed: no outputs in the network.\n"},
};

class Messages : public testing::TestWithParam<message_case> {};

TEST_P(Messages, EachCheckSaysWhyAndReturnsOne) {
    const message_case &c = GetParam();
    std::mt19937 rng(99);
    network_t *net1 = vs::machine(rng, 2, 3, 12, 2);
    // Done before the copy, so that the case "same" compares identical machines and each other
    // case differs only by its own change.
    fix_initial_values(net1, rng);
    network_t *net2 = network_dup(net1);
    c.change(net1, net2);
    verif_options_t options;
    set_method(&options, VERIF_PRODUCT);
    int result;
    std::string err;
    {
        stream_capture o(stream_capture::OUT), e(stream_capture::ERR);
        result = seq_verify_networks(net1, net2, &options);
        err = e.text();
    }
    // The name is turned into a string because comparing two char pointers with == would compare
    // addresses.
    EXPECT_EQ(result, std::string(c.name) == "same" ? 0 : 1);
    EXPECT_EQ(err, c.expected);
    network_free(net1);
    network_free(net2);
}

INSTANTIATE_TEST_SUITE_P(Cases, Messages, testing::ValuesIn(kMessages),
                         [](const testing::TestParamInfo<message_case> &i) {
                             // Test names may hold letters, digits and underscores only, so "no
                             // outputs" becomes "no_outputs".
                             std::string n = i.param.name;
                             for (char &ch : n)
                                 if (ch == ' ')
                                     ch = '_';
                             return n;
                         });

TEST(Verify, LatchFreeNetworksThatDifferFailAtOnceWithOneCycle) {
    std::mt19937 rng(5);
    // Without latches there is a single state, 0, which is why the search below starts from the
    // pair {0, 0}.
    network_t *net1 = vs::machine(rng, 3, 0, 10, 2);
    network_t *net2 = variant(net1, rng, true);
    vs::tables a(net1), b(net2);
    bool oracle = ss::distinguishable(a, b, {{0, 0}});
    std::string path = testing::TempDir() + "seq_verify_comb_" + std::to_string(getpid());
    verif_options_t options;
    set_method(&options, VERIF_PRODUCT);
    options.sim_file_name = (char *)path.c_str();
    int result;
    {
        stream_capture o(stream_capture::OUT), e(stream_capture::ERR);
        result = seq_verify_networks(net1, net2, &options);
    }
    EXPECT_EQ(result, oracle ? 1 : 0);
    // If the complemented node is masked, the networks are equal and only the result is checked.
    // If they differ, no state has to be reached first, so one cycle is enough.
    if (oracle) {
        EXPECT_EQ(read_trace(path).cycles.size(), 1u);
    }
    std::remove(path.c_str());
    network_free(net1);
    network_free(net2);
}

TEST(Range, TheUnreachableStateNetworkIsOneExactlyOffTheReachableStates) {
    for (unsigned seed = 1; seed <= 4; seed++) {
        std::mt19937 rng(seed * 271);
        network_t *net = vs::machine(rng, 2, 5, 20, 2);
        vs::tables sim(net);
        auto layers = ss::layers(sim);
        std::set<ss::state_t> reachable;
        for (auto &l : layers)
            reachable.insert(l.begin(), l.end());
        verif_options_t options;
        set_method(&options, VERIF_PRODUCT);
        // Has to follow set_method, which turns the separate network off.
        options.no_dc_network = 0;
        network_t *dc;
        std::string out;
        {
            stream_capture o(stream_capture::OUT);
            dc = seq_compute_range(net, &options);
            out = o.text();
        }
        ASSERT_NE(dc, nullptr);
        // The result is a network of its own, so it and net are each freed once.
        ASSERT_NE(dc, net);
        char line[200];
        // The depth printed here is the number of layers, the initial one included: a start
        // followed by two layers of new states prints 3. The count of states is padded to two
        // characters, which the exact comparison depends on.
        std::snprintf(line, sizeof line,
                      "\nnumber of latches = 5     depth = %d     states visited = %2.0f\n",
                      (int)layers.size(), (double)reachable.size());
        EXPECT_EQ(out, line);
        ASSERT_EQ(network_num_po(dc), 1);
        node_t *foo = (node_t *)dc->po->first->data;
        EXPECT_STREQ(foo->name, "foo");
        // Internal nodes must carry names that begin with "dc"; inputs and outputs are exempt.
        for (node_t *n : vs::list_nodes(dc->nodes))
            EXPECT_TRUE(n->type != INTERNAL || std::string(n->name).substr(0, 2) == "dc");
        std::vector<node_t *> leaves = vs::list_nodes(dc->pi);
        tt::evaluator e(leaves);
        tt::table t = e.of(foo);
        // Five latches give 32 states, and all of them are tried, since the network must be right
        // on both sides of the boundary.
        for (ss::state_t s = 0; s < 32; s++) {
            // Sets the bit of each leaf named after a latch that is 1 in s, so the order of the
            // inputs does not matter.
            std::uint64_t m = 0;
            for (int k = 0; k < (int)leaves.size(); k++)
                for (int j = 0; j < 5; j++)
                    if (leaves[k]->name == "q" + std::to_string(j) && ((s >> j) & 1))
                        m |= 1ull << k;
            // The sense is inverted: the output is 1 where the state was not reached.
            EXPECT_EQ(t.get(m), reachable.count(s) == 0) << "state " << s;
        }
        network_free(dc);

        // No image within a depth bound of 0: the initial states only.
        network_t *copy = network_dup(net);
        // This call also clears the options of the first half, so no_dc_network is 1 again, and
        // the depth bound has to be set after it.
        set_method(&options, VERIF_CONSISTENCY);
        options.depth_bound = 0;
        {
            stream_capture o(stream_capture::OUT);
            // The argument itself comes back, so there is one network to free and not two.
            EXPECT_EQ(seq_compute_range(copy, &options), copy);
            out = o.text();
        }
        // Here the depth is 0 and the states visited are those of layer 0, which may be several
        // when latches have free initial values.
        std::snprintf(line, sizeof line,
                      "\nnumber of latches = 5     depth = 0     states visited = %2.0f\n",
                      (double)layers[0].size());
        EXPECT_EQ(out, line);
        network_free(copy);
        network_free(net);
    }
}

TEST(Range, ABadlyInitialisedLatchGivesNoRange) {
    std::mt19937 rng(3);
    network_t *net = vs::machine(rng, 2, 2, 8, 1);
    vs::latches(net)[1]->initial_value = 3;
    verif_options_t options;
    set_method(&options, VERIF_PRODUCT);
    stream_capture o(stream_capture::OUT);
    // The failure shows as a null result along with the message, so there is no second network to
    // free.
    EXPECT_EQ(seq_compute_range(net, &options), nullptr);
    EXPECT_EQ(o.text(), "Latch with input: d1 and output: q1 is not properly initialized. \n");
    network_free(net);
}

} // namespace
