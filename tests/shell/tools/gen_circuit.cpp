// A random multi-level sequential circuit as BLIF, the same for the same
// arguments on every platform (its own generator, no library distributions).
//
//   gen_circuit seed nodes inputs latches
//
// Nodes take two to four fanins among the signals before them, mostly the
// recent ones (depth) and often a shared pair of signals in a fixed phase
// (common cubes and kernels for the extraction commands); their covers have
// one to four cubes, a few are given by their OFF-set, one node is the
// constant 1. Every node without fanout is an output; the latches close
// loops from late nodes back to signals that early nodes read.
#include "../../tools/splitmix.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using tg::below;

bool chance(int percent) {
    return below(100) < percent;
}

struct pair_t {
    int a, b;
    char pa, pb;
};

} // namespace

int main(int argc, char **argv) {
    if (argc != 5) {
        std::fprintf(stderr, "usage: gen_circuit seed nodes inputs latches\n");
        return 2;
    }
    tg::random_state = std::strtoull(argv[1], nullptr, 10);
    int nodes = std::atoi(argv[2]), inputs = std::atoi(argv[3]), latches = std::atoi(argv[4]);
    if (nodes < 4 || inputs < 2 || latches < 0) {
        std::fprintf(stderr, "gen_circuit: need at least 4 nodes and 2 inputs\n");
        return 2;
    }

    std::vector<std::string> names;
    for (int i = 0; i < inputs; i++)
        names.push_back("i" + std::to_string(i));
    for (int i = 0; i < latches; i++)
        names.push_back("l" + std::to_string(i));
    int sources = (int)names.size();
    std::vector<int> fanouts(sources, 0);
    std::string body;

    names.push_back("one");
    fanouts.push_back(0);
    body += ".names one\n1\n";

    std::vector<pair_t> shared;
    for (int n = 0; n < nodes; n++) {
        int here = (int)names.size();
        auto pick = [&]() {
            if (chance(60))
                return here - 1 - below(std::min(here, 30));
            return below(here);
        };
        std::vector<int> fanin;
        std::vector<char> phase; // the shared pair's literals, '-' for none
        auto add = [&](int s, char p) {
            for (int f : fanin)
                if (f == s)
                    return;
            fanin.push_back(s);
            phase.push_back(p);
        };
        if (!shared.empty() && chance(40)) {
            const pair_t &p = shared[below((int)shared.size())];
            add(p.a, p.pa);
            add(p.b, p.pb);
        }
        int want = 2 + below(3);
        for (int tries = 0; (int)fanin.size() < want && tries < 20; tries++)
            add(pick(), '-');
        if (chance(1) || (n == nodes / 2))
            add(sources, '-'); // the constant
        if (fanin.size() < 2)
            add(fanin.empty() || fanin[0] != 0 ? 0 : 1, '-');
        if (fanin.size() >= 2 && chance(30) && shared.size() < 24)
            shared.push_back({fanin[0], fanin[1], chance(50) ? '1' : '0', chance(50) ? '1' : '0'});

        int k = (int)fanin.size();
        int cubes = 1 + below(4);
        std::vector<std::string> rows;
        std::vector<bool> used(k, false);
        for (int c = 0; c < cubes; c++) {
            std::string row(k, '-');
            for (int i = 0; i < k; i++) {
                if (phase[i] != '-' && chance(80))
                    row[i] = phase[i];
                else if (chance(55))
                    row[i] = chance(50) ? '1' : '0';
            }
            if (row.find_first_not_of('-') == std::string::npos)
                row[below(k)] = '1';
            rows.push_back(row);
            for (int i = 0; i < k; i++)
                used[i] = used[i] || row[i] != '-';
        }
        for (int i = 0; i < k; i++)
            if (!used[i])
                rows[below(cubes)][i] = chance(50) ? '1' : '0';
        bool offset = chance(10);

        std::string name = "n" + std::to_string(n);
        body += ".names";
        for (int f : fanin) {
            body += " " + names[f];
            fanouts[f]++;
        }
        body += " " + name + "\n";
        for (const std::string &row : rows)
            body += row + (offset ? " 0\n" : " 1\n");
        names.push_back(name);
        fanouts.push_back(0);
    }

    // Latch inputs from the last third of the nodes.
    std::vector<int> latch_input;
    int first = (int)names.size() - nodes;
    for (int i = 0; i < latches; i++) {
        int s = (int)names.size() - 1 - below(nodes / 3);
        latch_input.push_back(s);
        fanouts[s]++;
    }
    std::printf(".model gen%s\n.inputs", argv[1]);
    for (int i = 0; i < inputs; i++)
        std::printf(" %s", names[i].c_str());
    std::printf("\n.outputs");
    for (int s = first; s < (int)names.size(); s++)
        if (fanouts[s] == 0)
            std::printf(" %s", names[s].c_str());
    std::printf("\n");
    for (int i = 0; i < latches; i++)
        std::printf(".latch %s l%d %d\n", names[latch_input[i]].c_str(), i, below(2));
    std::fputs(body.c_str(), stdout);
    std::printf(".end\n");
    return 0;
}
