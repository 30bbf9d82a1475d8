// The speed-up benchmarks' networks: ripple-carry adders, whose carry chain
// is the late path, and generated networks of small random covers; and a
// count of transcript lines.
#pragma once

#include "bench_nets.h"
#include "net_rows.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace bn {

inline network_t *ripple_adder(int bits) {
    network_t *net = network_alloc();
    std::vector<node_t *> a, b;
    for (int i = 0; i < bits; i++) {
        a.push_back(nb::input(net, ("a" + std::to_string(i)).c_str()));
        b.push_back(nb::input(net, ("b" + std::to_string(i)).c_str()));
    }
    node_t *carry = nullptr;
    for (int i = 0; i < bits; i++) {
        std::string k = std::to_string(i);
        node_t *s, *c;
        if (carry == nullptr) {
            s = nb::rows_node(("s" + k).c_str(), {a[i], b[i]}, {"10", "01"});
            c = nb::rows_node(("c" + k).c_str(), {a[i], b[i]}, {"11"});
        } else {
            s = nb::rows_node(("s" + k).c_str(), {a[i], b[i], carry}, {"100", "010", "001", "111"});
            c = nb::rows_node(("c" + k).c_str(), {a[i], b[i], carry}, {"11-", "1-1", "-11"});
        }
        network_add_node(net, s);
        network_add_node(net, c);
        nb::output(net, s, ("S" + k).c_str());
        carry = c;
    }
    nb::output(net, carry, "cout");
    return net;
}

// Nodes of two to four fanins with one to three random cubes over nearby
// signals; what nothing reads drives an output.
inline network_t *generated(int nodes) {
    std::mt19937 rng((unsigned)nodes);
    network_t *net = network_alloc();
    const int inputs = 64;
    std::vector<node_t *> pool = bn::inputs(net, inputs);
    std::uniform_real_distribution<double> u(0, 1);
    for (int k = 0; k < nodes; k++) {
        int nin = 2 + (int)(rng() % 3);
        std::vector<node_t *> fanins;
        while ((int)fanins.size() < nin) {
            node_t *f = bn::pick(rng, pool, inputs, 60);
            if (std::find(fanins.begin(), fanins.end(), f) == fanins.end())
                fanins.push_back(f);
        }
        std::vector<std::string> rows;
        for (int c = 1 + (int)(rng() % 3); c > 0; c--) {
            std::string row(nin, '-');
            for (char &ch : row)
                if (u(rng) < 0.7)
                    ch = rng() & 1 ? '1' : '0';
            rows.push_back(row);
        }
        node_t *n = nb::rows_node(("n" + std::to_string(k)).c_str(), fanins, rows);
        node_minimum_base(n);
        network_add_node(net, n);
        pool.push_back(n);
    }
    bn::dangling_outputs(net, pool, inputs);
    return net;
}

// Lines of a transcript that start with the prefix.
inline int count_lines(FILE *text, const char *prefix) {
    std::rewind(text);
    char line[4096];
    int count = 0;
    bool at_start = true;
    while (std::fgets(line, sizeof line, text) != nullptr) {
        if (at_start && std::strncmp(line, prefix, std::strlen(prefix)) == 0)
            count++;
        at_start = std::strchr(line, '\n') != nullptr;
    }
    return count;
}

} // namespace bn
