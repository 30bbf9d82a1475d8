// The network core per node, on three shapes at each size:
//   chain:  one input, then gates each reading the one before (a buffer);
//   tree:   a balanced tree of two-input ANDs over n/2 inputs;
//   random: gates of 2 to 4 fanins, mostly near ones, over n/100 inputs,
//           with n/100 outputs and one on every gate nobody reads.
// For each: building it with network_add_node, network_check, network_dup,
// writing it as BLIF (write_blif_network, MB/s of its text), releasing the
// copy and the original, and reading the same network as BLIF
// text with read_blif_network (its checks included). Times are CPU
// microseconds per node (user and system: steadier than the wall clock on a
// shared machine); "read" also gives MB/s. A step that stays linear shows the
// same figure at every size.
//
// usage: core_bench [largest size [seed]]   (sizes 10^4 up to it)
#include "foundation/util.h"
#include "network/check.h"
#include "network/io/io.h"
#include "network/network.h"
#include "shell/shell.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <random>
#include <string>
#include <vector>

namespace {

double seconds_since(std::clock_t t0) {
    return (double)(std::clock() - t0) / CLOCKS_PER_SEC;
}

set_family_t *and_cover(int nin) {
    set_family_t *F = sf_new(1, 2 * nin);
    set_t cube = set_new(2 * nin);
    for (int i = 0; i < nin; i++)
        set_insert(cube, 2 * i + 1);
    sf_add_set(F, cube);
    set_free(cube);
    return F;
}

// One shape as a list of gates over numbered signals: signals 0 .. inputs-1
// are the inputs, signal inputs+g is gate g.
struct shape {
    const char *name = "";
    int inputs = 0;
    std::vector<std::vector<int>> gates; // fanin signals of each gate
    std::vector<int> outputs;            // signals driving outputs
};

shape make_chain(int n) {
    shape s;
    s.name = "chain";
    s.inputs = 1;
    for (int g = 0; g + 2 < n; g++)
        s.gates.push_back({g});
    s.outputs.push_back((int)s.gates.size());
    return s;
}

shape make_tree(int n) {
    shape s;
    s.name = "tree";
    s.inputs = n / 2;
    std::vector<int> level;
    for (int i = 0; i < s.inputs; i++)
        level.push_back(i);
    while (level.size() > 1) {
        std::vector<int> next;
        for (size_t i = 0; i + 1 < level.size(); i += 2) {
            s.gates.push_back({level[i], level[i + 1]});
            next.push_back(s.inputs + (int)s.gates.size() - 1);
        }
        if (level.size() % 2 == 1)
            next.push_back(level.back());
        level = next;
    }
    s.outputs.push_back(level[0]);
    return s;
}

shape make_random(int n, std::mt19937 &rng) {
    shape s;
    s.name = "random";
    s.inputs = n / 100 > 4 ? n / 100 : 4;
    int n_gates = n - s.inputs - n / 100;
    for (int g = 0; g < n_gates; g++) {
        int signals = s.inputs + g;
        int k = 2 + (int)(rng() % 3);
        std::vector<int> fanins;
        while ((int)fanins.size() < k) {
            int span = signals < 2000 ? signals : 2000;
            int pick = rng() % 4 == 0 ? (int)(rng() % signals) : signals - 1 - (int)(rng() % span);
            bool again = false;
            for (int f : fanins)
                again |= f == pick;
            if (!again || signals < k)
                fanins.push_back(pick);
        }
        s.gates.push_back(fanins);
    }
    // Gates nobody reads drive outputs too, so that the text reads back
    // without warnings.
    std::vector<char> read((size_t)(s.inputs + n_gates));
    for (const std::vector<int> &fanins : s.gates)
        for (int f : fanins)
            read[(size_t)f] = 1;
    for (int i = 0; i < n / 100; i++) {
        int o = s.inputs + (int)(rng() % n_gates);
        s.outputs.push_back(o);
        read[(size_t)o] = 1;
    }
    for (int g = 0; g < n_gates; g++)
        if (!read[(size_t)(s.inputs + g)])
            s.outputs.push_back(s.inputs + g);
    return s;
}

network_t *build(const shape &s) {
    network_t *net = network_alloc();
    std::vector<node_t *> signal;
    for (int i = 0; i < s.inputs; i++) {
        node_t *pi = node_alloc();
        network_add_primary_input(net, pi);
        signal.push_back(pi);
    }
    for (const std::vector<int> &fanins : s.gates) {
        node_t *node = node_alloc();
        node->nin = (int)fanins.size();
        node->fanin = ALLOC(node_t *, node->nin);
        for (int i = 0; i < node->nin; i++)
            node->fanin[i] = signal[(size_t)fanins[(size_t)i]];
        node->F = and_cover(node->nin);
        network_add_node(net, node);
        signal.push_back(node);
    }
    for (int o : s.outputs)
        network_add_primary_output(net, signal[(size_t)o]);
    return net;
}

std::string signal_name(const shape &s, int i) {
    return (i < s.inputs ? "in/" + std::to_string(i) : "g/" + std::to_string(i - s.inputs)) + "/z";
}

// The same network as BLIF text; returns its size in bytes.
size_t write_text(const shape &s, FILE *f) {
    std::string text = ".model " + std::string(s.name) + "\n.inputs";
    for (int i = 0; i < s.inputs; i++)
        text += (i % 16 == 15 ? " \\\n " : " ") + signal_name(s, i);
    text += "\n.outputs";
    for (size_t i = 0; i < s.outputs.size(); i++)
        text += (i % 16 == 15 ? " \\\n " : " ") + signal_name(s, s.outputs[i]);
    text += "\n";
    size_t bytes = 0;
    for (size_t g = 0; g < s.gates.size(); g++) {
        text += ".names";
        for (int f : s.gates[g])
            text += " " + signal_name(s, f);
        text += " " + signal_name(s, s.inputs + (int)g) + "\n" +
                std::string(s.gates[g].size(), '1') + " 1\n";
        if (text.size() > 1 << 16) {
            bytes += std::fwrite(text.data(), 1, text.size(), f);
            text.clear();
        }
    }
    text += ".end\n";
    bytes += std::fwrite(text.data(), 1, text.size(), f);
    return bytes;
}

void run(const shape &s) {
    std::clock_t t0 = std::clock();
    network_t *net = build(s);
    double create = seconds_since(t0);
    double nodes = lsLength(net->nodes);

    error_init();
    t0 = std::clock();
    int checked = network_check(net);
    double check = seconds_since(t0);
    if (!checked)
        std::printf("%s", error_string());

    t0 = std::clock();
    network_t *copy = network_dup(net);
    double dup = seconds_since(t0);

    FILE *out = std::tmpfile();
    if (out == nullptr) {
        std::perror("tmpfile");
        std::exit(1);
    }
    t0 = std::clock();
    int written = write_blif_network(out, net, 0, 0);
    std::fflush(out);
    double write = seconds_since(t0);
    double written_mb = (double)std::ftell(out) / 1e6;
    std::fclose(out);
    if (!written)
        std::printf("%s: write failed\n", s.name);

    t0 = std::clock();
    network_free(copy);
    double free_copy = seconds_since(t0);
    t0 = std::clock();
    network_free(net);
    double free_net = seconds_since(t0);

    FILE *f = std::tmpfile();
    if (f == nullptr) {
        std::perror("tmpfile");
        std::exit(1);
    }
    double mb = (double)write_text(s, f) / 1e6;
    std::rewind(f);
    read_register_filename(s.name);
    error_init();
    network_t *read = nullptr;
    t0 = std::clock();
    int status = read_blif_network(f, &read);
    double read_time = seconds_since(t0);
    std::fclose(f);
    if (status != 1)
        std::printf("%s: read failed\n%s", s.name, error_string());
    int read_nodes = read != nullptr ? lsLength(read->nodes) : 0;
    t0 = std::clock();
    network_free(read);
    double free_read = seconds_since(t0);

    auto us = [&](double t) { return t * 1e6 / nodes; };
    std::printf("%-6s %8.0f nodes %s | create %5.2f check %5.2f dup %5.2f write %5.2f (%5.1f "
                "MB/s) free copy %5.2f free %5.2f | read %6.1f MB %5.2f (%5.1f MB/s, %d nodes) "
                "free %5.2f  us/node\n",
                s.name, nodes, checked ? "ok" : "FAILED", us(create), us(check), us(dup), us(write),
                write > 0 ? written_mb / write : 0.0, us(free_copy), us(free_net), mb,
                us(read_time), read_time > 0 ? mb / read_time : 0.0, read_nodes, us(free_read));
    std::fflush(stdout);
}

} // namespace

int main(int argc, char **argv) {
    int largest = argc > 1 ? std::atoi(argv[1]) : 1000000;
    std::mt19937 rng(argc > 2 ? (unsigned)std::atoi(argv[2]) : 1u);
    for (int n = 10000; n <= largest; n *= 10) {
        run(make_chain(n));
        run(make_tree(n));
        run(make_random(n, rng));
    }
    return 0;
}
