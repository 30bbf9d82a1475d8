// The writers and the other readers at scale:
//   BLIF: a flat model of about 10^6 .names (about 100 MB) is read, written
//         wrapped and read back; MB, CPU time and MB/s each way.
//   equations: read_eqn_string on "f=!a;" 10^5 times; microseconds a call.
//   netlists: a model of n equation statements spread over included files,
//         read at n and n/10 statements; the times compare as the sizes do.
//   shared drivers: one node driving n outputs, and one node read by n
//         nodes and one output, written as BLIF and as equations at n and
//         2n; the times double as n does.
//
// usage: write_blif_bench [nodes [calls [statements [seed [shared]]]]]
#include "network/io/io.h"
#include "network/node_algebra.h"
#include "shell/shell.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <random>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Processor time, so waiting for the disk does not count in the MB/s figures.
double cpu() {
    return (double)std::clock() / CLOCKS_PER_SEC;
}

// Gives long, hierarchical names, which make up much of the file size: sig('n', 42) is
// "core/nblk/u42/z". The kind letter keeps inputs, nodes and latch outputs apart.
std::string sig(char kind, long i) {
    return std::string("core/") + kind + "blk/u" + std::to_string(i) + "/z";
}

// Writes the model to f and returns its size in bytes. The outputs are the last 1000 nodes, or all
// of them if there are fewer. At least one node is needed, since latch inputs are drawn modulo the
// node count.
size_t flat_text(FILE *f, long nodes, std::mt19937 &rng) {
    const long inputs = 1000, outputs = 1000, latches = nodes / 100 + 1;
    std::string text = ".model flat\n.inputs";
    for (long i = 0; i < inputs; i++)
        text += " " + sig('i', i);
    text += "\n.outputs";
    for (long i = 0; i < outputs && i < nodes; i++)
        text += " " + sig('n', nodes - 1 - i);
    text += "\n";
    size_t bytes = 0;
    auto flush = [&]() {
        bytes += std::fwrite(text.data(), 1, text.size(), f);
        text.clear();
    };
    // Chooses a fanin for node k: an input one time in eight, a latch output one time in eight,
    // otherwise one of the 64 nodes before it. For k = 1000 these are nodes 936 to 999. Reading
    // only earlier nodes keeps the logic free of cycles, and node 0 can read inputs only. Nothing
    // keeps two fanins of a node apart, so the reader also meets repeated names.
    auto source = [&](long k) {
        unsigned r = rng() % 8;
        if (k == 0 || r == 0)
            return sig('i', (long)(rng() % inputs));
        if (r == 1)
            return sig('q', (long)(rng() % latches));
        return sig('n', k - 1 - (long)(rng() % (k < 64 ? k : 64)));
    };
    for (long k = 0; k < nodes; k++) {
        int nin = 2 + (int)(rng() % 3);
        text += ".names";
        for (int i = 0; i < nin; i++)
            text += " " + source(k);
        text += " " + sig('n', k) + "\n";
        int rows = 1 + (int)(rng() % 4);
        for (int r = 0; r < rows; r++) {
            for (int i = 0; i < nin; i++)
                text += "01-"[rng() % 3];
            text += " 1\n";
        }
        // The text is gathered in memory and written about a megabyte at a time, so that the whole
        // model is never held as one string.
        if (text.size() > (1 << 20))
            flush();
    }
    // Latch inputs may be any node, even one that depends on the latch's own output, because the
    // latch breaks the cycle.
    for (long l = 0; l < latches; l++)
        text += ".latch " + sig('n', (long)(rng() % nodes)) + " " + sig('q', l) + " 0\n";
    text += ".end\n";
    flush();
    return bytes;
}

network_t *read_timed(FILE *f, const char *what, double mb) {
    // The stream has just been written, so it must be repositioned before it can be read.
    std::rewind(f);
    read_register_filename(what);
    error_init();
    double start = cpu();
    network_t *network = nullptr;
    int status = read_blif_network(f, &network);
    double t = cpu() - start;
    // Any status but 1 ends the program, so callers get a valid network, which they must free.
    if (status != 1) {
        std::fprintf(stderr, "%s: read failed: %s\n", what, error_string());
        std::exit(1);
    }
    std::printf("  read %-8s %8.1f MB %8.2f s %8.1f MB/s, %d nodes\n", what, mb, t, mb / t,
                lsLength(network->nodes));
    return network;
}

void blif(long nodes, std::mt19937 &rng) {
    std::printf("BLIF, %ld nodes:\n", nodes);
    FILE *in = std::tmpfile();
    double mb = (double)flat_text(in, nodes, rng) / 1e6;
    network_t *network = read_timed(in, "input", mb);
    std::fclose(in);
    FILE *out = std::tmpfile();
    double start = cpu();
    int ok = write_blif_wrapped(out, network, 0, 0);
    double t = cpu() - start;
    // The temporary file was empty before the write, so the position after it is the number of
    // bytes written.
    double written = (double)std::ftell(out) / 1e6;
    std::printf("  write %-7s %8.1f MB %8.2f s %8.1f MB/s%s\n", "wrapped", written, t, written / t,
                ok ? "" : " (write error)");
    // The first network is freed before the second read, so that the two are not in memory
    // together. The stream stays open until that read is done, because a tmpfile is gone once
    // closed.
    network_free(network);
    network = read_timed(out, "written", written);
    network_free(network);
    std::fclose(out);
}

void equations(long calls) {
    double start = cpu();
    // Each round also frees the network it parsed, so the time per call covers both. Half a second
    // for 100000 calls prints as 5 us.
    for (long i = 0; i < calls; i++)
        network_free(read_eqn_string("f=!a;"));
    double t = cpu() - start;
    std::printf("read_eqn_string(\"f=!a;\") x %ld: %.2f us a call\n", calls, t * 1e6 / calls);
}

// A model whose n equations sit in eight included files.
double netlist(long statements, const std::string &dir) {
    const int files = 8;
    std::string top = dir + "/top.net";
    FILE *f = std::fopen(top.c_str(), "w");
    std::fprintf(f, ".model big;\n.inputs a b c;\n");
    for (int k = 0; k < files; k++)
        std::fprintf(f, ".include %s/part%d.net;\n", dir.c_str(), k);
    std::fprintf(f, ".endmodel;\n");
    std::fclose(f);
    for (int k = 0; k < files; k++) {
        FILE *part = std::fopen((dir + "/part" + std::to_string(k) + ".net").c_str(), "w");
        // Statement i goes to part i mod 8 and reads statement i - 1, which therefore sits in
        // another file. Statement 8 in part 0 reads n7 from part 7, included later, so the reader
        // has to cope with names used before they are defined.
        for (long i = k; i < statements; i += files) {
            std::string prev = i == 0 ? "a" : "n" + std::to_string(i - 1);
            // Every third statement has one more term: n3 = n2 * b + !c + a, but n4 = n3 * b + !c.
            std::fprintf(part, "n%ld = %s * b + !c %s;\n", i, prev.c_str(),
                         i % 3 == 0 ? "+ a" : "");
        }
        std::fclose(part);
    }
    FILE *in = std::fopen(top.c_str(), "r");
    read_register_filename(top.c_str());
    error_init();
    // The reader opens the included parts itself, so the time covers all nine files.
    double start = cpu();
    network_t *network = read_netlist(in);
    double t = cpu() - start;
    std::fclose(in);
    if (network == nullptr) {
        std::fprintf(stderr, "netlist read failed: %s\n", error_string());
        std::exit(1);
    }
    std::printf("netlist of %ld statements in %d includes: %.2f s, %d nodes\n", statements, files,
                t, lsLength(network->nodes));
    network_free(network);
    return t;
}

// f = a b, with n outputs of f (wide_outputs), or with n nodes g_i = f + c
// and one output each for f and the g_i's OR (wide_fanouts).
network_t *shared_driver(long n, bool wide_outputs) {
    network_t *network = network_alloc();
    node_t *in[3];
    for (int i = 0; i < 3; i++) {
        in[i] = node_alloc();
        in[i]->name = util_strsav(std::string(1, (char)('a' + i)).c_str());
        network_add_primary_input(network, in[i]);
    }
    // The literals are temporary nodes outside the network. node_and builds a new node from them,
    // so they are freed at once and only f is added.
    node_t *a = node_literal(in[0], 1), *b = node_literal(in[1], 1);
    node_t *f = node_and(a, b);
    node_free(a);
    node_free(b);
    f->name = util_strsav("f");
    network_add_node(network, f);
    auto output = [&](node_t *driver, const std::string &name) {
        node_t *po = network_add_primary_output(network, driver);
        network_change_name(network, po, util_strsav(name.c_str()));
    };
    // All n outputs have the same driver but names of their own, so the writers must give one
    // signal n names.
    if (wide_outputs) {
        for (long i = 0; i < n; i++)
            output(f, "o" + std::to_string(i));
        return network;
    }
    // With this output f is read both by a primary output and by all the g nodes.
    output(f, "of");
    node_t *sum = node_constant(0);
    for (long i = 0; i < n; i++) {
        node_t *fl = node_literal(f, 1), *c = node_literal(in[2], 1);
        node_t *g = node_or(fl, c);
        node_free(fl);
        node_free(c);
        g->name = util_strsav(("g" + std::to_string(i)).c_str());
        network_add_node(network, g);
        // Only every 64th g enters the OR, which keeps its cover small beside the fanout of f: 313
        // terms for n = 20000. The other g nodes have no reader and serve only as fanouts of f.
        if (i % 64 == 0) {
            node_t *gl = node_literal(g, 1);
            // node_or returns a new node, so the old sum is freed once the next one is built.
            node_t *next = node_or(sum, gl);
            node_free(sum);
            node_free(gl);
            sum = next;
        }
    }
    sum->name = util_strsav("sum");
    network_add_node(network, sum);
    output(sum, "osum");
    return network;
}

void shared_drivers(long n) {
    for (bool wide_outputs : {true, false}) {
        std::printf("shared driver, %s:\n", wide_outputs
                                                ? "n outputs of one node"
                                                : "one node read by n nodes and an output");
        for (long size : {n, 2 * n}) {
            network_t *network = shared_driver(size, wide_outputs);
            FILE *out = std::tmpfile();
            double start = cpu();
            int ok = write_blif_wrapped(out, network, 0, 0);
            double blif_t = cpu() - start;
            // The equations are written over the BLIF text in the same temporary file. The rewind
            // comes before the clock is read again, so it is not timed.
            std::rewind(out);
            start = cpu();
            // The result is combined with the earlier one, so that a failed BLIF write is still
            // reported.
            ok &= write_eqn_network(out, network, 0);
            double eqn_t = cpu() - start;
            std::fclose(out);
            std::printf("  n = %7ld: BLIF %8.3f s, equations %8.3f s%s\n", size, blif_t, eqn_t,
                        ok ? "" : " (write error)");
            network_free(network);
        }
    }
}

} // namespace

int main(int argc, char **argv) {
    long nodes = argc > 1 ? std::atol(argv[1]) : 1000000;
    long calls = argc > 2 ? std::atol(argv[2]) : 100000;
    long statements = argc > 3 ? std::atol(argv[3]) : 100000;
    std::mt19937 rng(argc > 4 ? (unsigned)std::atol(argv[4]) : 19u);
    long shared = argc > 5 ? std::atol(argv[5]) : 20000;
    shared_drivers(shared);
    blif(nodes, rng);
    equations(calls);
    // mkdtemp puts the chosen name into this array, so it has to be writable and not a string
    // literal.
    char pattern[] = "/tmp/netlist_benchXXXXXX";
    if (mkdtemp(pattern) == nullptr) {
        std::perror("mkdtemp");
        return 1;
    }
    std::string dir = pattern;
    double small = netlist(statements / 10, dir);
    double large = netlist(statements, dir);
    // A ratio near 10 means linear time. If the small run was too short for the clock to measure,
    // 0 is printed in place of a division by zero.
    std::printf("netlist time ratio for 10x the statements: %.1f\n", small > 0 ? large / small : 0);
    std::system(("rm -rf '" + dir + "'").c_str());
    return 0;
}
