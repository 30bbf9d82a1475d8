// The random networks of the test-generation benchmarks: gates of 2 to 4
// fanins reading recent signals (an AND, an OR, or a cover of two-literal
// cubes), 1% of the gates as outputs, and latches (initial values 0 to 3)
// whose inputs read random gates.
#pragma once

#include "bench_nets.h"
#include "net_rows.h"

#include "network/latch.h"

#include <algorithm>
#include <random>
#include <string>
#include <vector>

namespace an {

// `latch_share` latches per 1000 gates. A `testable` network has no
// dangling logic (each new gate reads the oldest gate that nothing reads
// yet, and the gates still unread at the end are outputs too) and keeps its
// signals random (a quarter of its gates are parity functions, unless
// `parity` is clear, the others ANDs and ORs of 2 or 3 fanins), as circuits
// that random patterns test well do.
inline network_t *random_network(int gates, int latch_share, std::mt19937 &rng,
                                 bool testable = false, bool parity = true) {
    network_t *net = network_alloc();
    int n_inputs = std::max(8, gates / 100);
    int n_latches = (int)((long)gates * latch_share / 1000);
    std::vector<node_t *> pool = bn::inputs(net, n_inputs);
    std::vector<node_t *> latch_outputs;
    for (int i = 0; i < n_latches; i++) {
        node_t *q = nb::input(net, ("q" + std::to_string(i)).c_str());
        latch_outputs.push_back(q);
        pool.push_back(q);
    }
    int leaves = (int)pool.size();
    size_t unread = pool.size(); // the oldest gate nothing reads yet
    for (int k = 0; k < gates; k++) {
        int nin = 2 + (int)(rng() % (testable ? 2 : 3));
        std::vector<node_t *> fanins;
        if (testable) {
            while (unread < pool.size() && lsLength(pool[unread]->fanout) > 0)
                unread++;
            if (unread < pool.size())
                fanins.push_back(pool[unread++]);
        }
        while ((int)fanins.size() < nin) {
            node_t *f = bn::pick(rng, pool, leaves, 500);
            if (std::find(fanins.begin(), fanins.end(), f) == fanins.end())
                fanins.push_back(f);
        }
        // One cube of every fanin (AND), one literal per cube (OR), or a
        // random cover over all of them.
        std::vector<std::string> rows;
        int shape = (int)(rng() % 3);
        if (testable && parity && rng() % 4 == 0) {
            for (int m = 0; m < (1 << nin); m++)
                if (__builtin_popcount((unsigned)m) % 2 == 1) {
                    std::string row;
                    for (int i = 0; i < nin; i++)
                        row += (m >> i) & 1 ? '1' : '0';
                    rows.push_back(row);
                }
        } else if (shape == 0) {
            std::string row;
            for (int i = 0; i < nin; i++)
                row += rng() % 4 ? '1' : '0';
            rows.push_back(row);
        } else {
            for (int i = 0; i < nin; i++) {
                std::string row(nin, '-');
                row[i] = rng() % 4 ? '1' : '0';
                if (shape == 2)
                    row[(i + 1) % nin] = rng() % 2 ? '1' : '0';
                rows.push_back(row);
            }
        }
        node_t *g = nb::rows_node(("g" + std::to_string(k)).c_str(), fanins, rows);
        network_add_node(net, g);
        pool.push_back(g);
    }
    for (int i = 0; i < gates / 100; i++)
        nb::output(net, pool[pool.size() - 1 - rng() % (gates / 2)],
                   ("o" + std::to_string(i)).c_str());
    for (int i = 0; i < n_latches; i++) {
        node_t *d =
            nb::output(net, pool[leaves + rng() % gates], ("d" + std::to_string(i)).c_str());
        latch_t *latch;
        network_create_latch(net, &latch, d, latch_outputs[i]);
        latch->initial_value = (int)(rng() % 4);
    }
    if (testable)
        for (int k = leaves; k < (int)pool.size(); k++)
            if (lsLength(pool[k]->fanout) == 0)
                nb::output(net, pool[k], ("x" + std::to_string(k)).c_str());
    return net;
}

} // namespace an
