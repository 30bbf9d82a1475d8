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
#include <unordered_map>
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

namespace an {

// A combinational network shaped like the logic between the registers of a
// circuit, and nearly free of redundancy (about 1% of its gates go when
// redundancy removal runs on it alone).
// - Inputs lie along the network: a gate reads inputs near its position and,
//   now and then, any input, as control signals are read everywhere.
// - Internal fanins come from the last `window` gates; the oldest gate that
//   nothing reads yet is read first, so no logic dangles.
// - Gates have 2 or 3 fanins: AND, OR, NAND and NOR with random input
//   phases, and an eighth of them XOR or XNOR of 2.
// - Logic depth stays below `depth` levels: a gate that reaches it drives an
//   output and a new input takes its place, as at a register.
// - Fanins reconverge, within the window and through shared inputs, but the
//   fanins of a gate share nothing within `near` levels below them: close
//   reconvergence of unate gates is what makes most random logic redundant.
inline network_t *circuit_network(int gates, std::mt19937 &rng, int window = 64, int depth = 40,
                                  int near = 4) {
    network_t *net = network_alloc();
    int n_inputs = std::max(16, gates / 16);
    std::vector<node_t *> inputs = bn::inputs(net, n_inputs);
    struct signal_t {
        node_t *node;
        int level;
    };
    std::vector<signal_t> pool;  // what later gates may read, oldest first
    std::vector<node_t *> ended; // the gates that drive outputs
    size_t unread = 0;           // the oldest pool entry nothing reads yet
    // The nodes within `near` levels below each gate, the gate included,
    // with their distances.
    std::unordered_map<node_t *, std::vector<std::pair<node_t *, int>>> below;
    auto near_of = [&](node_t *f) -> const std::vector<std::pair<node_t *, int>> & {
        auto &v = below[f];
        if (v.empty())
            v.push_back({f, 0});
        return v;
    };
    for (int k = 0; k < gates; k++) {
        bool xor_gate = rng() % 8 == 0;
        int nin = xor_gate ? 2 : 2 + (int)(rng() % 2);
        std::vector<node_t *> fanins, seen;
        int level = 0;
        auto take = [&](node_t *f, int l) {
            const auto &mine = near_of(f);
            for (auto [x, d] : mine)
                if (std::find(seen.begin(), seen.end(), x) != seen.end())
                    return;
            for (auto [x, d] : mine)
                seen.push_back(x);
            fanins.push_back(f);
            level = std::max(level, l + 1);
        };
        size_t low = pool.size() > (size_t)window ? pool.size() - window : 0;
        for (; unread < low; unread++)
            if (lsLength(pool[unread].node->fanout) == 0 && pool[unread].node->type == INTERNAL)
                ended.push_back(pool[unread].node);
        while (unread < pool.size() && lsLength(pool[unread].node->fanout) > 0)
            unread++;
        if (unread < pool.size()) {
            take(pool[unread].node, pool[unread].level);
            unread++;
        }
        int centre = (int)((long)k * n_inputs / gates);
        for (int tries = 0; (int)fanins.size() < nin && tries < 50; tries++) {
            unsigned r = rng() % 16;
            if (r < 12 && pool.size() > low) {
                const signal_t &g = pool[low + rng() % (pool.size() - low)];
                take(g.node, g.level);
            } else if (r < 15) {
                int at = centre - 48 + (int)(rng() % 97);
                take(inputs[(size_t)std::clamp(at, 0, n_inputs - 1)], 0);
            } else {
                take(inputs[rng() % n_inputs], 0);
            }
        }
        while ((int)fanins.size() < 2) {
            node_t *f = inputs[rng() % n_inputs];
            if (std::find(fanins.begin(), fanins.end(), f) == fanins.end())
                fanins.push_back(f);
        }
        nin = (int)fanins.size();
        std::vector<std::string> rows;
        if (xor_gate && nin == 2) {
            rows = rng() % 2 ? std::vector<std::string>{"10", "01"}
                             : std::vector<std::string>{"11", "00"};
        } else {
            std::string phase(nin, '1');
            for (int i = 0; i < nin; i++)
                if (rng() % 4 == 0)
                    phase[i] = '0';
            bool conj = rng() % 2 == 0;
            if (rng() % 2 == 0) { // NAND as an OR of complements, NOR as an AND
                conj = !conj;
                for (char &c : phase)
                    c = c == '1' ? '0' : '1';
            }
            if (conj) {
                rows.push_back(phase);
            } else {
                for (int i = 0; i < nin; i++) {
                    std::string row(nin, '-');
                    row[i] = phase[i];
                    rows.push_back(row);
                }
            }
        }
        node_t *g = nb::rows_node(("g" + std::to_string(k)).c_str(), fanins, rows);
        network_add_node(net, g);
        std::vector<std::pair<node_t *, int>> mine{{g, 0}};
        for (node_t *f : fanins)
            for (const auto &[x, d] : near_of(f)) {
                if (d + 1 > near)
                    continue;
                node_t *node = x;
                auto at = std::find_if(mine.begin(), mine.end(),
                                       [node](const auto &e) { return e.first == node; });
                if (at == mine.end())
                    mine.push_back({x, d + 1});
                else
                    at->second = std::min(at->second, d + 1);
            }
        below[g] = std::move(mine);
        if (level >= depth) {
            ended.push_back(g);
            pool.push_back({nb::input(net, ("q" + std::to_string(k)).c_str()), 0});
        } else {
            pool.push_back({g, level});
        }
    }
    for (size_t k = unread; k < pool.size(); k++)
        if (lsLength(pool[k].node->fanout) == 0 && pool[k].node->type == INTERNAL)
            ended.push_back(pool[k].node);
    int n = 0;
    for (node_t *g : ended)
        nb::output(net, g, ("o" + std::to_string(n++)).c_str());
    return net;
}

} // namespace an
