// The shell at scale: sourcing long command files (variables, comments,
// aliases), the undo copy that dispatch takes before each network-changing
// command, history listings and references after many interactive lines,
// node lists on a large network, and networks typed in with the test
// commands. Times are CPU seconds.
//
// usage: shell_bench [lines [small_nodes [large_nodes [typed_nodes]]]]
#include "foundation/array.h"
#include "foundation/util.h"
#include "network/network.h"
#include "shell/cmd/alias.h"
#include "shell/cmd/command.h"
#include "shell/cmd/get_nodes.h"
#include "shell/cmd/source.h"
#include "test_net.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

double seconds_since(std::clock_t t0) {
    return (double)(std::clock() - t0) / CLOCKS_PER_SEC;
}

// The process id in the name keeps benchmarks running at the same time from overwriting each
// other's files.
std::string scratch_file(const std::string &name) {
    const char *dir = std::getenv("TMPDIR");
    return std::string(dir != nullptr ? dir : "/tmp") + "/shell_bench_" + std::to_string(getpid()) +
           "_" + name;
}

// The line maker is a plain function pointer, so the lambdas passed in cannot capture anything and
// must hold their own constants. The caller removes the file.
std::string write_lines(const std::string &name, long n, std::string (*line)(long)) {
    std::string path = scratch_file(name);
    FILE *f = std::fopen(path.c_str(), "w");
    for (long k = 0; k < n; k++)
        std::fprintf(f, "%s\n", line(k).c_str());
    std::fclose(f);
    return path;
}

// Inputs, then nodes over two earlier nodes each; one input feeds every
// tenth node, so that its fanout list is long; 1% of the nodes drive
// outputs.
network_t *random_network(long nodes, unsigned seed) {
    std::mt19937 rng(seed);
    network_t *net = network_alloc();
    std::vector<node_t *> all;
    // At least two inputs exist, so the draw of b below, which leaves out entry 0, has something
    // to choose from.
    long inputs = nodes / 100 + 2;
    for (long i = 0; i < inputs; i++)
        all.push_back(tn::input(net, ("i" + std::to_string(i)).c_str()));
    // The size counts inputs too: 10000 gives 102 inputs and 9898 gates. Outputs come on top of
    // that.
    for (long k = 0; all.size() < (size_t)nodes; k++) {
        // Gates 0, 10, 20 and so on read i0, which builds the long fanout list that o(i0) walks in
        // bench_get_nodes.
        node_t *a = k % 10 == 0 ? all[0] : all[rng() % all.size()];
        node_t *b = all[1 + rng() % (all.size() - 1)];
        if (a == b)
            b = all[1];
        node_t *n = tn::node(net, ("n" + std::to_string(k)).c_str(), {a, b}, {"11", "00"});
        all.push_back(n);
        if (k % 100 == 0)
            tn::output(net, n, ("o" + std::to_string(k)).c_str());
    }
    return net;
}

// Does nothing, so that a timed call costs little more than the undo copy. It gets that copy
// because main registers it as a command that changes the network.
int touch(network_t **, int, char **) {
    return 0;
}

void bench_sourcing(network_t **net, long lines) {
    // The lines go round in threes: "set v0 value0", "unset v501", "# comment 2". Names repeat
    // modulo 1000, so the variable table stays small however long the file is. Some unsets come
    // before their variable was ever set, as v501 on the second line.
    std::string vars = write_lines("vars", lines, [](long k) {
        switch (k % 3) {
        case 0:
            return "set v" + std::to_string(k % 1000) + " value" + std::to_string(k);
        case 1:
            return "unset v" + std::to_string((k + 500) % 1000);
        default:
            return "# comment " + std::to_string(k);
        }
    });
    std::string source = "source " + vars;
    std::clock_t t0 = std::clock();
    int status = com_execute(net, source.c_str());
    double t = seconds_since(t0);
    // A run too short for the clock to measure is taken as a nanosecond, to avoid dividing by
    // zero.
    std::printf("source set/unset/comment: %ld lines in %.3f s, %.0f lines/s (status %d)\n", lines,
                t, lines / (t > 0 ? t : 1e-9), status);
    std::remove(vars.c_str());

    std::string aliased =
        write_lines("alias", lines, [](long k) { return "e word" + std::to_string(k); });
    // The alias has to exist before the file is sourced; then "e word7" runs as "echo word7".
    com_execute(net, "alias e echo");
    // The echoed words go to /dev/null, so that the speed of a terminal does not enter the time.
    FILE *null = std::fopen("/dev/null", "w");
    com_set_out_stream(null);
    source = "source " + aliased;
    t0 = std::clock();
    status = com_execute(net, source.c_str());
    t = seconds_since(t0);
    // The shell lets go of the stream before it is closed.
    com_set_out_stream(nullptr);
    std::fclose(null);
    std::printf("source alias-expanded:    %ld lines in %.3f s, %.0f lines/s (status %d)\n", lines,
                t, lines / (t > 0 ? t : 1e-9), status);
    std::remove(aliased.c_str());
}

void bench_undo(long nodes) {
    network_t *net = random_network(nodes, 7);
    const int runs = 200;
    std::clock_t t0 = std::clock();
    // Every call makes dispatch copy the whole network. If 200 calls on 10000 nodes take 0.4 s,
    // that is 2 ms a copy and 200 ns a node; main runs two sizes, and the time per node should be
    // about the same for both.
    for (int i = 0; i < runs; i++)
        com_execute(&net, "touch");
    double t = seconds_since(t0);
    std::printf(
        "undo copy: %6ld nodes, %d commands in %.3f s: %.3f ms per copy, %.1f ns per node\n", nodes,
        runs, t, 1e3 * t / runs, 1e9 * t / runs / nodes);
    network_free(net);
}

// A network typed in through the test driver's commands: inputs, nodes over
// two earlier signals, an output per hundred nodes. Building takes no undo
// copy, so the time per node must stay flat.
void bench_type_in(long nodes) {
    std::string typed = write_lines("typed_in", nodes + 2, [](long k) {
        long inputs = 20;
        if (k == 0)
            return std::string("_net_new typed");
        if (k == 1) {
            std::string line = "_net_input";
            for (long i = 0; i < inputs; i++)
                line += " i" + std::to_string(i);
            return line;
        }
        long n = k - 2;
        // Numbers all signals in one sequence, the inputs first: 19 is i19 and 20 is n0.
        auto signal = [&](long j) {
            return j < inputs ? "i" + std::to_string(j) : "n" + std::to_string(j - inputs);
        };
        // The fanins are the signal just before this one and one chosen by a fixed formula. The
        // remainder by here - 1 is at most here - 2, so the two always differ and both are already
        // defined. For n0, here is 20 and the fanins are i19 and i15.
        long here = inputs + n;
        std::string line = "_net_node n" + std::to_string(n) + " " + signal(here - 1) + "," +
                           signal((here * 7919) % (here - 1)) + " 11 00";
        // The output is a second command on the same line, after a semicolon.
        if (n % 100 == 0)
            line += "; _net_output n" + std::to_string(n);
        return line;
    });
    network_t *net = nullptr;
    std::string source = "source " + typed;
    std::clock_t t0 = std::clock();
    int status = com_execute(&net, source.c_str());
    double t = seconds_since(t0);
    std::printf("type-in: %6ld nodes in %.3f s, %.1f us per node (status %d, %d nodes)\n", nodes, t,
                1e6 * t / nodes, status, net != nullptr ? network_num_internal(net) : 0);
    network_free(net);
    std::remove(typed.c_str());
}

void bench_history(network_t **net, long lines) {
    // Only the first line begins with e and the rest are comments, so a search back for %e has to
    // pass all the later lines.
    std::string typed = write_lines("typed", lines, [](long k) {
        return k == 0 ? std::string("echo first of all") : "# typed line " + std::to_string(k);
    });
    // With -i the lines are read as if typed, which puts them into the history.
    std::string source = "source -i " + typed;
    FILE *null = std::fopen("/dev/null", "w");
    com_set_out_stream(null);
    com_set_err_stream(null);
    std::clock_t t0 = std::clock();
    com_execute(net, source.c_str());
    double t = seconds_since(t0);
    // The results go through printf straight to standard output, so they show although the shell's
    // streams are turned to /dev/null.
    std::printf("history: %d interactive lines read in %.3f s\n", array_n(com_history_array), t);
    std::remove(typed.c_str());

    const int runs = 100;
    t0 = std::clock();
    for (int i = 0; i < runs; i++)
        com_execute(net, "history 30");
    t = seconds_since(t0);
    com_set_out_stream(nullptr);
    com_set_err_stream(nullptr);
    std::fclose(null);
    std::printf("  history 30: %.1f us per call\n", 1e6 * t / runs);
    for (const char *ref : {"%-1", "%e", "%:2"}) {
        int changed;
        std::string result;
        t0 = std::clock();
        for (int i = 0; i < runs; i++) {
            const char *r = com_history_expand(ref, &changed);
            result = r != nullptr ? r : "(failed)";
        }
        t = seconds_since(t0);
        std::printf("  %-4s -> %-20s %.1f us per call\n", ref, result.c_str(), 1e6 * t / runs);
    }
}

void bench_get_nodes(long nodes) {
    network_t *net = random_network(nodes, 11);
    const int runs = 20;
    // The first word lists the whole network, the second the fanout of i0. With 100000 nodes, at
    // least 9900 gates read i0.
    for (const char *word : {"*", "o(i0)"}) {
        char *argv[] = {(char *)"cmd", (char *)word};
        long found = 0;
        std::clock_t t0 = std::clock();
        for (int i = 0; i < runs; i++) {
            array_t *list = com_get_nodes(net, 2, argv);
            found = array_n(list);
            // Only the list is freed; its nodes belong to the network.
            array_free(list);
        }
        double t = seconds_since(t0);
        std::printf("com_get_nodes %-6s on %ld nodes: %ld nodes in %.3f ms\n", word, nodes, found,
                    1e3 * t / runs);
    }
    network_free(net);
}

} // namespace

int main(int argc, char **argv) {
    long lines = argc > 1 ? std::atol(argv[1]) : 100000;
    long small = argc > 2 ? std::atol(argv[2]) : 10000;
    long large = argc > 3 ? std::atol(argv[3]) : 100000;
    long typed = argc > 4 ? std::atol(argv[4]) : 15000;
    // The history array is set up here, before the shell starts, since the interactive lines of
    // bench_history are counted in it.
    com_history_array = array_alloc(sizeof(char *), 0);
    com_init(0);
    com_add_command("touch", touch, 1);
    network_t *net = nullptr;
    bench_sourcing(&net, lines);
    bench_undo(small);
    bench_undo(large);
    bench_history(&net, lines);
    bench_get_nodes(large);
    // The _net_ commands must be registered before bench_type_in sources a file that uses them.
    tn::register_commands();
    // The size doubles each time, by default 1875, 3750, 7500 and 15000 nodes, so that a rise in
    // the time per node shows.
    for (long n = typed / 8; n <= typed; n *= 2)
        bench_type_in(n);
    com_end();
    network_free(net);
    return 0;
}
