// Command files: line reading, the loops of -l and -t, and _best.
#include "session.h"

#include "shell/cmd/alias.h"

#include <cstdio>

namespace {

TEST(ReadLine, WholeLinesWithoutTheirEnd) {
    scratch_dir d;
    std::string long_line(5000, 'x');
    std::string f = d.file("lines", "short\n" + long_line + "\n\nlast without end");
    FILE *stream = std::fopen(f.c_str(), "r");
    std::string buffer;
    std::vector<std::string> lines;
    while (const char *line = com_read_line(buffer, stream, nullptr))
        lines.push_back(line);
    std::fclose(stream);
    EXPECT_EQ(lines, (std::vector<std::string>{"short", long_line, "", "last without end"}));
}

// The measures of the loops, standing in for factored forms and the delay
// trace: a node's "literals" are its fanins, and the arrival is set by a
// test command.
int fanins(node_t *node) {
    return node->nin;
}

double arrival = 0;
double measured_arrival(network_t *, int model) {
    return arrival + model;
}

int model_code(const char *name) {
    return std::string(name) == "slow" ? 1 : 4;
}

// step: each run takes the next of the steps, which says how many fanins
// the node "n" gets and what the arrival is; a negative width drops the
// network.
std::vector<std::pair<int, double>> steps;
size_t step = 0;
int next_step(network_t **network, int, char **) {
    if (*network == nullptr) {
        *network = network_alloc();
        for (const char *name : {"a", "b", "c", "d"})
            tn::input(*network, name);
    }
    auto [width, at] = steps[std::min(step, steps.size() - 1)];
    step++;
    if (width < 0) {
        network_free(*network);
        *network = nullptr;
        return 0;
    }
    node_t *old = network_find_node(*network, "n");
    if (old != nullptr)
        network_delete_node(*network, old);
    std::vector<node_t *> in;
    for (int i = 0; i < width; i++)
        in.push_back(network_get_pi(*network, i));
    tn::node(*network, "n", in, {std::string(width, '1')});
    arrival = at;
    return 0;
}

std::string width_of_n(network_t *network) {
    node_t *n = network_find_node(network, "n");
    return n != nullptr ? std::to_string(n->nin) : "none";
}

struct loop_session : session {
    scratch_dir d;
    std::string script;
    loop_session() {
        com_add_command("step", next_step, 1);
        script = d.file("script", "step\n");
        step = 0;
    }
    ~loop_session() {
        com_set_literal_counter(nullptr);
        com_set_delay_measure(nullptr, nullptr);
    }
};

TEST(SourceLoops, WithoutMeasuresTheOptionsGiveTheUsage) {
    loop_session s;
    // com_init installs the count of factored literals; the delay measure
    // waits for its package.
    com_set_literal_counter(nullptr);
    tn::capture err(tn::capture::ERR);
    for (const char *option : {"-l", "-t", "-m slow"}) {
        EXPECT_EQ(s.run(std::string("source ") + option + " " + s.script), 1) << option;
        EXPECT_EQ(err.take().substr(0, 24), "source [-psx] filename\n\t") << option;
    }
    EXPECT_EQ(step, 0u);
    EXPECT_EQ(s.run("_best"), 0);
    EXPECT_EQ(s.network, nullptr);
}

TEST(SourceLoops, LiteralLoopKeepsTheBestOfPassOneOnward) {
    loop_session s;
    com_set_literal_counter(fanins);
    // Pass 0 gives 1 literal, but pass 0 never counts; passes 1..3 give 4,
    // 3, 3: the third pass does not lower the count and the loop returns to
    // the network of pass 2.
    steps = {{1, 0}, {4, 0}, {3, 0}, {3, 0}, {2, 0}};
    ASSERT_EQ(s.run("source -l " + s.script), 0);
    EXPECT_EQ(step, 4u);
    EXPECT_EQ(width_of_n(s.network), "3");
    // The record was reset: the next loop starts afresh.
    step = 0;
    steps = {{4, 0}, {4, 0}, {4, 0}};
    ASSERT_EQ(s.run("source -l " + s.script), 0);
    EXPECT_EQ(step, 3u) << "at least three passes";
}

TEST(SourceLoops, TimeLoopTiesGoToFewerLiterals) {
    loop_session s;
    com_set_literal_counter(fanins);
    com_set_delay_measure(model_code, measured_arrival);
    steps = {{1, 9}, {4, 5.0}, {3, 4.0}, {2, 4.0005}, {2, 4.0009}, {1, 1.0}};
    ASSERT_EQ(s.run("source -t " + s.script), 0);
    EXPECT_EQ(step, 5u) << "a tie with fewer literals goes on, with as many it stops";
    EXPECT_EQ(width_of_n(s.network), "2");
    tn::capture err(tn::capture::ERR);
    EXPECT_EQ(s.run("source -t -m fast " + s.script), 1);
    EXPECT_EQ(err.take().find("Unknown delay model fast\nsource [-psx] filename\n"), 0u);
    step = 0;
    steps = {{3, 4}, {3, 4}, {3, 3.5}, {3, 4}};
    ASSERT_EQ(s.run("source -t -m slow " + s.script), 0);
    EXPECT_EQ(step, 4u);
}

TEST(SourceLoops, ANetworkThatGoesAwayEndsTheLoopOnTheBest) {
    loop_session s;
    com_set_literal_counter(fanins);
    steps = {{-1, 0}};
    EXPECT_EQ(s.run("source -l " + s.script), 0);
    EXPECT_EQ(s.network, nullptr);
    EXPECT_EQ(step, 2u);
    step = 0;
    steps = {{2, 0}, {3, 0}, {-1, 0}};
    EXPECT_EQ(s.run("source -l " + s.script), 0);
    EXPECT_EQ(width_of_n(s.network), "3");
}

TEST(Best, KeepsTheSmallestNetwork) {
    loop_session s;
    com_set_literal_counter(fanins);
    steps = {{3, 0}, {4, 0}, {2, 0}, {2, 0}};
    EXPECT_EQ(s.run("step; _best"), 0) << "the first is kept";
    EXPECT_EQ(s.run("step; _best"), 0);
    EXPECT_EQ(width_of_n(s.network), "3") << "more literals: the kept network comes back";
    EXPECT_EQ(s.run("undo"), 0);
    EXPECT_EQ(width_of_n(s.network), "4") << "_best changes the network: undo has the one before";
    EXPECT_EQ(s.run("step; _best; step; _best"), 0);
    EXPECT_EQ(width_of_n(s.network), "2");
    network_free(s.network);
    s.network = nullptr;
    EXPECT_EQ(s.run("_best"), 0);
    EXPECT_EQ(s.network, nullptr) << "no network: nothing to do";
}

} // namespace
