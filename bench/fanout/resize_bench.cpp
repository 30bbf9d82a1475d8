// The fanout flows of the mapper at scale: a random network of N two-input
// nodes is mapped onto a library with several sizes per cell by plain tree
// mapping, map -F (the delay pass), map -A (plus area recovery) and map -G
// (plus gate resizing). Prints the mapped area and the worst output slack
// (outputs required at 0) of each flow and the CPU time of each pass.
//
//   fanout_resize_bench N...
#include "bench_library.h"
#include "bench_nets.h"
#include "mapping/fanout/fanout_alg.h"
#include "mapping/library.h"
#include "mapping/map.h"
#include "network/node_algebra.h"
#include "shell/shell.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <random>
#include <string>
#include <vector>

namespace {

const char *kLibrary = R"(GATE zero 0 O=CONST0;
GATE one 0 O=CONST1;
GATE inv1 1 O=!a;
PIN a INV 1 999 1.0 0.2 1.0 0.2
GATE inv2 2 O=!a;
PIN a INV 2 999 0.9 0.1 0.9 0.1
GATE inv4 3 O=!a;
PIN a INV 4 999 1.2 0.05 1.2 0.05
GATE buf 2 O=a;
PIN a NONINV 1 999 1.5 0.2 1.5 0.2
GATE buf4 4 O=a;
PIN a NONINV 3 999 1.6 0.06 1.6 0.06
GATE nand2 2 O=!(a*b);
PIN * INV 1 999 1.0 0.3 1.0 0.3
GATE nand2x 3 O=!(a*b);
PIN * INV 2 999 0.8 0.12 0.8 0.12
GATE nor2 2 O=!(a+b);
PIN * INV 1 999 1.4 0.5 1.4 0.5
GATE nor2x 3 O=!(a+b);
PIN * INV 2 999 1.1 0.2 1.1 0.2
GATE and2 3 O=a*b;
PIN * NONINV 1 999 1.9 0.3 1.9 0.3
GATE or2 3 O=a+b;
PIN * NONINV 1 999 2.1 0.3 2.1 0.3
GATE aoi21 3 O=!(a*b+c);
PIN * INV 1 999 1.6 0.4 1.6 0.4
GATE aoi21x 4 O=!(a*b+c);
PIN * INV 2 999 1.3 0.15 1.3 0.15
)";

// Nodes over a pool of recent signals, and every signal that feeds nothing
// is an output.
network_t *random_network(int n, unsigned seed) {
    std::mt19937 rng(seed);
    network_t *net = network_alloc();
    const int inputs = 64;
    std::vector<node_t *> pool = bn::inputs(net, inputs);
    for (int i = 0; i < n; i++) {
        node_t *a = bn::pick(rng, pool, inputs, 200), *b = bn::pick(rng, pool, inputs, 200);
        if (a == b)
            b = pool[(size_t)(rng() % inputs)];
        if (a == b)
            continue;
        node_t *la = node_literal(a, (int)(rng() % 2)), *lb = node_literal(b, (int)(rng() % 2));
        node_t *node = rng() % 2 ? bn::and_of(la, lb) : bn::or_of(la, lb);
        network_add_node(net, node);
        pool.push_back(node);
    }
    for (size_t i = inputs; i < pool.size(); i++)
        if (node_num_fanout(pool[i]) == 0)
            network_add_primary_output(net, pool[i]);
    return net;
}

struct quality {
    int gates;
    double area;
    double worst_slack;
};

// Area and worst slack of a mapped network, its outputs required at 0.
quality measure(network_t *mapped) {
    quality q{0, 0.0, 1073741824.0};
    for (ls_item *item = mapped->nodes->first; item != nullptr; item = item->next) {
        node_t *node = (node_t *)item->data;
        if (node->type == INTERNAL && lib_gate_of(node) != nullptr) {
            q.gates++;
            q.area += lib_gate_area(lib_gate_of(node));
        }
    }
    if (!delay_trace(mapped, DELAY_MODEL_LIBRARY)) {
        std::fprintf(stderr, "%s", error_string());
        std::exit(1);
    }
    for (ls_item *item = mapped->po->first; item != nullptr; item = item->next) {
        delay_time_t arrival = delay_arrival_time((node_t *)item->data);
        q.worst_slack = std::min({q.worst_slack, -arrival.rise, -arrival.fall});
    }
    return q;
}

map_options_t parse(std::vector<std::string> words) {
    std::vector<char *> argv;
    for (std::string &w : words)
        argv.push_back(w.data());
    int argc = (int)argv.size();
    char **args = argv.data();
    map_options_t options{};
    if (map_parse_options(&options, &argc, &args) != 0) {
        std::fprintf(stderr, "%s", error_string());
        std::exit(1);
    }
    return options;
}

// Each flow is the whole of map on its own copy, so that every pass sees
// the delay data of one run; a pass's time is its flow's less the flow
// before it. Tree mapping alone keeps internal fanout out, as the fanout
// flows do. Each flow's time is its best of a few runs.
void run(int n) {
    network_t *source = random_network(n, 126u + (unsigned)n);
    const char *names[4] = {"tree map", "-F delay pass", "-A area recovery", "-G gate resizing"};
    const char *flags[4] = {"-f", "-F", "-A", "-G"};
    quality results[4];
    double times[4];
    // The best of a few runs, so that the differences between flows stand.
    const int rounds = n <= 2000 ? 7 : 3;
    for (int flow = 0; flow < 4; flow++) {
        std::vector<std::string> words = {"map", "-W", flags[flow]};
        if (flow == 0)
            words.push_back("0");
        times[flow] = 1e30;
        for (int round = 0; round < rounds; round++) {
            map_options_t options = parse(words);
            network_t *copy = network_dup(source);
            std::clock_t t0 = std::clock();
            network_t *mapped = map_interface(copy, &options);
            times[flow] = std::min(times[flow], bn::seconds_since(t0));
            if (mapped == nullptr) {
                std::fprintf(stderr, "%s", error_string());
                std::exit(1);
            }
            results[flow] = measure(mapped);
            network_free(mapped);
            network_free(copy);
        }
    }
    std::printf("map -F -A -G, %d nodes:\n", n);
    for (int k = 0; k < 4; k++) {
        double pass = k == 0 ? times[0] : std::max(0.0, times[k] - times[k - 1]);
        std::printf(
            "  %-17s %6d gates, area %8.0f, worst slack %8.2f, pass %.3f s (%.2f us/gate)\n",
            names[k], results[k].gates, results[k].area, results[k].worst_slack, pass,
            pass * 1e6 / std::max(1, results[k].gates));
    }
    network_free(source);
}

} // namespace

int main(int argc, char **argv) {
    std::vector<int> sizes;
    for (int i = 1; i < argc; i++)
        sizes.push_back(std::atoi(argv[i]));
    if (sizes.empty())
        sizes = {1000, 10000};
    for (int n : sizes)
        if (n <= 0) {
            std::fprintf(stderr, "usage: fanout_resize_bench N...\n");
            return 2;
        }
    library_t *library = bl::build_library(kLibrary);
    lib_set_library(library);
    for (int n : sizes)
        run(n);
    lib_set_library(nullptr);
    lib_free(library);
    fanout_alg_array_free();
    return 0;
}
