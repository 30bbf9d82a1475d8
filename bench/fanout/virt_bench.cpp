// The virtual network and its delays at scale: a random annotated network
// of N two-input gates (each bound over its fanins, every signal with a
// bound inverter, whatever nothing reads an output), built, cleared of
// wires, paired and timed. Prints sizes and times; the time per gate stays flat when each
// stage is linear.
//
//   fanout_virt_bench N
#include "bench_library.h"
#include "mapping/fanout/fanout_delay.h"
#include "mapping/fanout/virt_net.h"
#include "mapping/fanout/virtual_delay.h"
#include "mapping/gate_link.h"
#include "mapping/genlib.h"
#include "mapping/library.h"
#include "network/io/io.h"
#include "network/node_algebra.h"
#include "shell/shell.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

namespace {

using bl::add_node;
using bl::bind;
using bl::seconds_since;

const char *kLibrary = R"(GATE inv1 1 O=!a;
PIN a INV 1 999 1.0 0.2 1.0 0.2
GATE inv4 2 O=!a;
PIN a INV 4 999 1.2 0.05 1.2 0.05
GATE nand2 2 O=!(a*b);
PIN * INV 1 999 1.0 0.3 1.0 0.3
)";

library_t *build_library() {
    return bl::build_library(kLibrary);
}

} // namespace

int main(int argc, char **argv) {
    int n = argc > 1 ? std::atoi(argv[1]) : 10000;
    if (n <= 0) {
        std::fprintf(stderr, "usage: fanout_virt_bench GATES\n");
        return 2;
    }
    library_t *library = build_library();
    lib_set_library(library);
    lib_gate_t *nand2 = lib_get_gate(library, "nand2"), *inv1 = lib_get_gate(library, "inv1");

    // Signals come in pairs (the node, its inverter); each gate reads two
    // earlier signals of either polarity, near ones more often, so that the
    // network is deep as well as wide.
    network_t *network = network_alloc();
    std::mt19937 rng(31);
    std::vector<std::pair<node_t *, node_t *>> signals;
    std::vector<std::pair<node_t *, std::vector<node_t *>>> bindings;
    auto add_signal = [&](node_t *node) {
        node_t *inverter = add_node(network, node_literal(node, 0));
        bindings.push_back({inverter, {node}});
        signals.push_back({node, inverter});
    };
    for (int i = 0; i < 32; i++)
        add_signal(bl::add_input(network, "i" + std::to_string(i)));
    for (int g = 0; g < n; g++) {
        node_t *fanin[2];
        // Two different signals, so that no gate reads one signal twice.
        size_t span = std::min<size_t>(signals.size(), 64);
        size_t first = rng() % span, second = (first + 1 + rng() % (span - 1)) % span;
        for (int k = 0; k < 2; k++) {
            auto &s = signals[signals.size() - 1 - (k == 0 ? first : second)];
            fanin[k] = rng() % 2 ? s.first : s.second;
        }
        node_t *l0 = node_literal(fanin[0], 0), *l1 = node_literal(fanin[1], 0);
        node_t *node = add_node(network, node_or(l0, l1));
        node_free(l0);
        node_free(l1);
        bindings.push_back({node, {fanin[0], fanin[1]}});
        add_signal(node);
    }
    // Whatever nothing reads is an output, so that no gate is dead.
    for (auto &[node, inverter] : signals)
        for (node_t *signal : {node, inverter})
            if (node_num_fanout(signal) == 0)
                network_add_primary_output(network, signal);
    map_alloc_network(network);
    for (auto &[node, inputs] : bindings)
        bind(node, inputs.size() == 1 ? inv1 : nand2, inputs);

    map_options_t options{};
    options.library = library;
    options.no_warning = 1;
    options.load_limit = 1;
    options.load_penalty = 1000;
    map_delay_setup(network, &options);

    auto start = std::chrono::steady_clock::now();
    virt_net_build(network, &options);
    double build = seconds_since(start);
    start = std::chrono::steady_clock::now();
    virt_net_remove_wires(network);
    virt_net_prepare_sources(network);
    double prepare = seconds_since(start);
    start = std::chrono::steady_clock::now();
    virtual_delay_compute(network, &options);
    double delays = seconds_since(start);
    virt_net_check(network);

    long links = 0;
    for (ls_item *item = network->nodes->first; item != nullptr; item = item->next)
        links += gate_link_n_elts((node_t *)item->data);
    double latest = 0;
    for (ls_item *item = network->po->first; item != nullptr; item = item->next)
        latest = std::max(latest, MAP((node_t *)item->data)->arrival.rise);
    std::printf("virtual network: %d gates, %d nodes, %ld links: build %.3f s (%.2f us/gate), "
                "prepare %.3f s (%.2f us/gate), delays %.3f s (%.2f us/gate), latest output %.2f\n",
                n, network->nodes->length, links, build, build * 1e6 / n, prepare,
                prepare * 1e6 / n, delays, delays * 1e6 / n, latest);

    map_delay_end();
    network_free(network);
    lib_set_library(nullptr);
    lib_free(library);
    return 0;
}
