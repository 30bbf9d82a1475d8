// reduce_depth: the levels of the result against a labelling and a level
// count of the test's own, the size searches against what they promise,
// equivalence with the source throughout, and the command's options.
#include "capture.h"

#include "bdd/ntbdd.h"
#include "foundation/array.h"
#include "mapping/cluster.h"
#include "mapping/map_commands.h"
#include "network/io/io.h"
#include "shell/cmd/command.h"
#include "shell/cmd/source.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace {

// Parses the text directly from the string's memory, which therefore has to outlive the call; the
// cast is harmless because the stream is opened for reading. The caller owns the network returned.
// A failed parse is recorded but does not stop the test.
network_t *read(const std::string &blif) {
    FILE *in = fmemopen((void *)blif.data(), blif.size(), "r");
    // Clears earlier messages, so that the text shown on failure belongs to this read.
    error_init();
    network_t *network = nullptr;
    int status = read_blif_model(in, &network);
    std::fclose(in);
    EXPECT_EQ(status, 1) << error_string();
    return network;
}

// Nodes of two or three fanins over earlier signals, random covers; three
// outputs.
std::string random_blif(std::mt19937 &rng, int inputs, int nodes) {
    std::string blif = ".model r\n.inputs";
    // Holds the inputs and then the nodes in order of creation. Fanins are drawn from it alone,
    // which keeps the network free of cycles.
    std::vector<std::string> signals;
    for (int i = 0; i < inputs; i++) {
        signals.push_back("i" + std::to_string(i));
        blif += " " + signals.back();
    }
    blif += "\n.outputs o0 o1 o2\n";
    for (int k = 0; k < nodes; k++) {
        int nin = 2 + (int)(rng() % 2);
        // A set, so that the fanins are distinct. The loop below ends only if there are at least
        // three signals, so callers must ask for three inputs or more.
        std::set<size_t> picked;
        // Mostly recent signals, so that the network grows deep.
        while ((int)picked.size() < nin) {
            // Two draws in three come from the last six signals, the rest from all of them. With
            // ten signals the recent ones are indices 4 to 9.
            size_t span = std::min<size_t>(signals.size(), 6);
            size_t pick =
                rng() % 3 == 0 ? rng() % signals.size() : signals.size() - 1 - rng() % span;
            picked.insert(pick);
        }
        blif += ".names";
        for (size_t p : picked)
            blif += " " + signals[p];
        std::string name = "n" + std::to_string(k);
        blif += " " + name + "\n";
        int cubes = 1 + (int)(rng() % 2);
        for (int c = 0; c < cubes; c++) {
            std::string row;
            for (int i = 0; i < nin; i++)
                row += "01-"[rng() % 3];
            // A row of dashes alone would make the node constant 1, so its first column is forced:
            // "---" becomes "1--".
            if (row.find_first_not_of('-') == std::string::npos)
                row[0] = '1';
            blif += row + " 1\n";
        }
        // Added only after the node's fanins are chosen, so that it cannot pick itself.
        signals.push_back(name);
    }
    // The outputs are buffers on the last signal and on those three and six places before it: with
    // 16 signals, indices 15, 12 and 9. The modulo keeps the index in range for short lists.
    for (int k = 0; k < 3; k++)
        blif += ".names " + signals[signals.size() - 1 - (size_t)k * 3 % signals.size()] + " o" +
                std::to_string(k) + "\n1 1\n";
    return blif + ".end\n";
}

// Levels of internal nodes: 1 over inputs only, else one more than the
// deepest internal fanin.
int levels(network_t *network) {
    // Filled in depth-first order, where fanins come before the nodes they feed, so each level is
    // known before it is looked up. Without internal nodes the result is 0.
    std::map<node_t *, int> level;
    array_t *order = network_dfs(network);
    int deepest = 0;
    for (int k = 0; k < array_n(order); k++) {
        node_t *v = array_fetch(node_t *, order, k);
        if (v->type != INTERNAL)
            continue;
        int l = 1;
        for (int i = 0; i < v->nin; i++)
            if (v->fanin[i]->type == INTERNAL)
                l = std::max(l, level[v->fanin[i]] + 1);
        level[v] = l;
        deepest = std::max(deepest, l);
    }
    array_free(order);
    return deepest;
}

// The labelling as the test sees it: a node takes the highest label of its
// internal fanins and moves one up when the cluster it would join there
// (itself and the fanins of that label, transitively) is over the bound.
int reference_highest_label(network_t *network, int bound, bool by_inputs) {
    // Labels start at 0, so the number of levels is the highest label plus one, and -1 for a
    // network without internal nodes gives zero levels.
    std::map<node_t *, int> label;
    array_t *order = network_dfs(network);
    int highest = -1;
    for (int k = 0; k < array_n(order); k++) {
        node_t *v = array_fetch(node_t *, order, k);
        if (v->type != INTERNAL)
            continue;
        int l = -1;
        for (int i = 0; i < v->nin; i++)
            if (v->fanin[i]->type == INTERNAL)
                l = std::max(l, label[v->fanin[i]]);
        // A node over inputs only gets label 0 without any check against the bound.
        if (l < 0) {
            label[v] = 0;
        } else {
            // Walks back from v through fanins of label l. What it meets outside that region,
            // primary inputs and nodes of lower label, becomes an input of the cluster. Sets count
            // a shared node or signal once.
            std::set<node_t *> members{v}, inputs;
            std::vector<node_t *> todo{v};
            while (!todo.empty()) {
                node_t *u = todo.back();
                todo.pop_back();
                for (int i = 0; i < u->nin; i++) {
                    node_t *f = u->fanin[i];
                    if (f->type == INTERNAL && label[f] >= l) {
                        // Only a node seen for the first time is queued, so reconvergent paths are
                        // not expanded again.
                        if (members.insert(f).second)
                            todo.push_back(f);
                    } else {
                        inputs.insert(f);
                    }
                }
            }
            int size = (int)(by_inputs ? inputs.size() : members.size());
            // In a chain of four with a bound of 3, the first three nodes keep label 0 with
            // clusters of up to three; the fourth would make it four and moves to label 1, giving
            // two levels.
            label[v] = size > bound ? l + 1 : l;
        }
        highest = std::max(highest, label[v]);
    }
    array_free(order);
    return highest;
}

// Sets up the command interpreter around each test and owns the network under test. A test that
// frees the network itself must assign a new one or nullptr, or TearDown would free it twice.
struct ReduceDepth : testing::Test {
    network_t *network = nullptr;
    void SetUp() override {
        com_history_array = array_alloc(sizeof(char *), 0);
        com_init(0);
        com_add_command("reduce_depth", com_reduce_depth, 1);
    }
    void TearDown() override {
        network_free(network);
        com_end();
        array_free(com_history_array);
        com_history_array = nullptr;
    }
    struct ran {
        int status;
        std::string out, err;
    };
    // The command gets the address of the network pointer and may replace the network, so tests
    // must read the member again afterwards instead of keeping an older pointer. Both streams are
    // captured before the command starts.
    ran run(const std::string &line) {
        stream_capture out(stream_capture::OUT), err(stream_capture::ERR);
        int status = com_execute(&network, line.c_str());
        return {status, out.take(), err.take()};
    }
};

// Reads the number that follows the first occurrence of the prefix. A missing line gives -1, which
// no expected level count or cluster size can equal.
int printed(const std::string &out, const char *prefix) {
    size_t at = out.find(prefix);
    return at == std::string::npos ? -1 : std::atoi(out.c_str() + at + std::strlen(prefix));
}

// The 24 rounds use each of the eight option sets three times, on networks growing from 12 to 58
// nodes.
TEST_F(ReduceDepth, LevelsAndEquivalenceOnRandomNetworks) {
    std::mt19937 rng(11);
    for (int round = 0; round < 24; round++) {
        network = read(random_blif(rng, 4 + round % 4, 12 + 2 * round));
        // The command rewrites the network, so an untouched copy is kept for the equivalence check
        // and the reference labelling.
        network_t *original = network_dup(network);
        int depth = levels(original);
        const char *options[] = {"-s 1", "-s 2", "-s 4", "-s 8", "-f 3", "-f 5", "-r -s 3", "-b"};
        std::string option = options[round % 8];
        // Only -f bounds the inputs of a cluster. For "-r -s 3" the second character is r, which
        // rightly selects counting by nodes.
        bool by_inputs = option[1] == 'f';
        // The bound follows the last space, so "-r -s 3" gives 3. With -b the command picks the
        // size itself and there is no number to read.
        int bound = option == "-b" ? 0 : std::atoi(option.c_str() + option.rfind(' '));
        ran r = run("reduce_depth -v 1 " + option);
        ASSERT_EQ(r.status, 0) << option << r.err;
        EXPECT_EQ(ntbdd_verify_network(original, network, 0, 1), 1) << option << error_string();
        int after = levels(network);
        EXPECT_LE(after, depth) << option;
        if (option != "-b") {
            int expected = reference_highest_label(original, bound, by_inputs) + 1;
            EXPECT_EQ(printed(r.out, "*** # levels = "), expected) << option << r.out;
            // The printed count comes from the labels and is matched exactly; the collapsed
            // network may turn out shallower, so here it is only an upper limit.
            EXPECT_LE(after, expected) << option;
        }
        if (option == "-s 1") {
            // Every internal node with an internal fanin starts a level.
            EXPECT_EQ(printed(r.out, "*** # levels = "), depth);
        }
        network_free(original);
        network_free(network);
        network = nullptr;
    }
}

// Checks each size found from both sides: it reaches the depth asked for, and the next smaller
// size does not.
TEST_F(ReduceDepth, DepthSearchesKeepTheirPromise) {
    std::mt19937 rng(5);
    for (int round = 0; round < 12; round++) {
        network = read(random_blif(rng, 5, 20 + 3 * round));
        network_t *original = network_dup(network);
        int n = network_num_internal(original);
        int wanted = 1 + round % 4;
        ran r = run("reduce_depth -v 1 -d " + std::to_string(wanted));
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(ntbdd_verify_network(original, network, 0, 1), 1);
        int size = printed(r.out, "*** max cluster size = ");
        ASSERT_GE(size, 1) << r.out;
        // Labels count from 0, so a depth of 3 means a highest label of 2.
        int target = wanted - 1;
        int reached = reference_highest_label(original, size, false);
        // With a bound of n no cluster can be too large and the reference label is 0 anyway, so
        // the check matters for smaller sizes.
        if (size < n) {
            EXPECT_LE(reached, target) << size;
        }
        // The size must also be the smallest that works; a size of 1 has nothing below it to
        // compare with.
        if (size > 1 && reached <= target) {
            EXPECT_GT(reference_highest_label(original, size - 1, false), target) << size;
        }
        if (reached <= target) {
            EXPECT_LE(levels(network), wanted);
        }

        // -S: the smallest bound up to n that reaches the depth of n.
        network_free(network);
        // Starts again from the source, since the first command has already restructured the
        // network.
        network = network_dup(original);
        int cap = 2 + round % 6;
        r = run("reduce_depth -v 1 -S " + std::to_string(cap));
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(ntbdd_verify_network(original, network, 0, 1), 1);
        size = printed(r.out, "*** max cluster size = ");
        ASSERT_GE(size, 1);
        ASSERT_LE(size, cap);
        // The best depth allowed by the cap, between 2 and 7 nodes here. The chosen size has to
        // match it, and one node less has to miss it.
        int reach = reference_highest_label(original, cap, false);
        EXPECT_EQ(reference_highest_label(original, size, false), reach);
        if (size > 1) {
            EXPECT_GT(reference_highest_label(original, size - 1, false), reach);
        }
        network_free(original);
        network_free(network);
        network = nullptr;
    }
}

TEST_F(ReduceDepth, SmallCases) {
    // Nodes over inputs only: one level, nothing collapsed.
    network = read(".model m\n.inputs a b c\n.outputs f g\n.names a b f\n11 1\n"
                   ".names b c g\n1- 1\n-1 1\n.end\n");
    ran r = run("reduce_depth -v 1");
    EXPECT_EQ(r.out, "*** # levels = 1\n");
    // Both nodes have label 0, yet neither feeds the other, so they stay separate nodes.
    EXPECT_EQ(network_num_internal(network), 2);

    // A chain of four: with -s 3 the fourth node is one too many.
    const std::string chain = ".model m\n.inputs a b\n.outputs f\n.names a b x1\n11 1\n"
                              ".names x1 b x2\n1- 1\n-1 1\n.names x2 a x3\n10 1\n"
                              ".names x3 b f\n11 1\n.end\n";
    network_free(network);
    network = read(chain);
    network_t *original = network_dup(network);
    // The exact text fixes the order of the phases and the contents of the clusters: f alone, and
    // x1 to x3 together as the largest group the bound allows.
    r = run("reduce_depth -v 2 -s 3");
    EXPECT_EQ(r.out, "------ labelling nodes-------\n"
                     "*** # levels = 2\n"
                     "------ forming clusters-------\n"
                     "------ printing clusters-------\n"
                     "cluster#0 (number of nodes = 1) => {f} \n\n"
                     "cluster#1 (number of nodes = 3) => x3  x2  x1 \n\n"
                     "------ collapsing clusters-------\n");
    EXPECT_EQ(levels(network), 2);
    EXPECT_EQ(network_num_internal(network), 2);
    EXPECT_EQ(ntbdd_verify_network(original, network, 0, 1), 1);
    network_free(network);
    network = read(chain);
    // One node more in the bound takes in the whole chain, which becomes a single node.
    run("reduce_depth -s 4");
    EXPECT_EQ(levels(network), 1);
    EXPECT_EQ(ntbdd_verify_network(original, network, 0, 1), 1);
    // The check does tell networks apart.
    network_t *other = read(".model m\n.inputs a b\n.outputs f\n.names a b f\n11 1\n.end\n");
    // The chain computes b and not a, while this network computes a and b, so the comparison has
    // to fail.
    EXPECT_EQ(ntbdd_verify_network(original, other, 0, 1), 0);
    network_free(other);

    // -d 1 gives a single level when the largest bound allows it.
    network_free(network);
    network = read(chain);
    // Three nodes per cluster would leave two levels, as shown above, so the search has to settle
    // on 4, the whole chain.
    r = run("reduce_depth -v 1 -d 1");
    EXPECT_EQ(r.out, "*** max cluster size = 4\n*** # levels = 1\n");
    EXPECT_EQ(levels(network), 1);

    // Relabelling moves the early node up and says so.
    network_free(network);
    network = read(".model m\n.inputs a b c\n.outputs f\n.names a b x\n11 1\n"
                   ".names x b y\n11 1\n.names y c f\n1- 1\n-1 1\n.names a c z\n11 1\n"
                   ".names z f g\n11 1\n.outputs g\n.end\n");
    // With one node per cluster the labels are x 0, y 1, f 2 and g 3. Only g uses z, so z can rise
    // from 0 to 2 without adding a level; x feeds y at label 1 and has to stay.
    r = run("reduce_depth -v 1 -r -s 1");
    EXPECT_NE(r.out.find("label of z = 0 -> 2\n\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("label of x = 0\n"), std::string::npos) << r.out;
    network_free(original);
}

// For a chain of three, clusters of one, two and three nodes give three, two and one levels. Every
// internal node feeds a single place, so nothing is duplicated and the ratios stay 1.00.
TEST_F(ReduceDepth, StatisticsTableLeavesTheNetwork) {
    network = read(".model m\n.inputs a b\n.outputs f\n.names a b x1\n11 1\n"
                   ".names x1 b x2\n1- 1\n-1 1\n.names x2 a f\n10 1\n.end\n");
    ran r = run("reduce_depth -g");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "cluster_size =    1 # levels =    3 dup_ratio = 1.00 red_dup_ratio = 1.00\n"
                     "cluster_size =    2 # levels =    2 dup_ratio = 1.00 red_dup_ratio = 1.00\n"
                     "cluster_size =    3 # levels =    1 dup_ratio = 1.00 red_dup_ratio = 1.00\n");
    EXPECT_EQ(network_num_internal(network), 3);
    // A command file goes on after the table.
    EXPECT_EQ(run("reduce_depth -g; reduce_depth -s 3").status, 0);
    // A single node left proves that the second command ran after the table and collapsed the
    // chain.
    EXPECT_EQ(network_num_internal(network), 1);
}

// Bad values and leftover words must give status 1 and exactly the usage text on the error stream.
// The rejected and accepted lists meet at the limits: -f 1 against -f 2, and -R 1073741825 against
// 1073741824.
TEST_F(ReduceDepth, Options) {
    const char *usage =
        "usage: reduce_depth [-S n | -s n | -f n | -d n | -b | -g] [-R n.n] [-r] [-v n]\n"
        "     -S n=max_cluster_size\tmaximum value of cluster_size; pick up the smallest one "
        "yielding the same depth\n"
        "     -s n=cluster_size\tmaximum number of nodes in a cluster (Default = 8)\n"
        "     -f n=fanin\tmaximum number of inputs (fanins) for a cluster\n"
        "     -d n=max_level\tmaximum level of nodes in final network\n"
        "     -b\tuses the best cluster size for dup ratio less than specified with -R\n"
        "     -g\tprints out statistics on a cluster size basis; no clustering done\n"
        "     -R n.n\tspecifies max dup ratio; default 2.0\n"
        "     -r\trelabeling to reduce logic duplication without increasing # levels\n"
        "     -v n=verbosity_level\tdebug mode\n";
    network = read(".model m\n.inputs a b\n.outputs f\n.names a b f\n11 1\n.end\n");
    for (const char *bad :
         {"-R 0.5", "-R 1073741825", "-d 0", "-f 1", "-s 0", "-S 0", "extra", "-s 2 extra"}) {
        ran r = run(std::string("reduce_depth ") + bad);
        EXPECT_EQ(r.status, 1) << bad;
        EXPECT_EQ(r.err, usage) << bad;
    }
    // These run one after another on the same single-node network, where there is nothing to
    // cluster, so the status reflects the options alone.
    for (const char *good : {"-R 1073741824", "-R 1", "-b -R 1.5", "-f 2", "-S 1 -s 2"})
        EXPECT_EQ(run(std::string("reduce_depth ") + good).status, 0) << good;
}

} // namespace
