// Fanout optimization at scale: a random annotated network of N two-input
// gates (each bound over its fanins, every signal with a bound inverter),
// where a few hub signals feed many gates, so that nets range from 2 to
// about 1000 sinks. Runs the delay and area-recovery passes and prints the
// net sizes, bound area and latest output arrival before and after, and the
// time per gate.
//
//   fanout_opt_bench N
#include "bench_library.h"
#include "mapping/fanout/fanout_alg.h"
#include "mapping/fanout/fanout_delay.h"
#include "mapping/fanout/fanout_opt.h"
#include "mapping/fanout/virt_net.h"
#include "mapping/fanout/virtual_delay.h"
#include "mapping/gate_link.h"
#include "mapping/genlib.h"
#include "mapping/library.h"
#include "network/io.h"
#include "network/node_algebra.h"
#include "shell/shell.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

namespace {

const char *kLibrary = R"(GATE inv1 1 O=!a;
PIN a INV 1 999 1.0 0.2 1.0 0.2
GATE inv4 2 O=!a;
PIN a INV 4 999 1.2 0.05 1.2 0.05
GATE buf 2 O=a;
PIN a NONINV 1 999 1.5 0.2 1.5 0.2
GATE nand2 2 O=!(a*b);
PIN * INV 1 999 1.0 0.3 1.0 0.3
)";

library_t *build_library() {
    return bl::build_library(kLibrary);
}

node_t *add_node(network_t *network, node_t *function) {
    network_add_node(network, function);
    return function;
}

void bind(node_t *node, lib_gate_t *gate, std::vector<node_t *> inputs) {
    MAP(node)->gate = gate;
    MAP(node)->ninputs = (int)inputs.size();
    MAP(node)->save_binding = ALLOC(node_t *, inputs.size());
    for (size_t i = 0; i < inputs.size(); i++)
        MAP(node)->save_binding[i] = inputs[i];
}

double seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double bound_area(network_t *network) {
    double area = 0.0;
    for (ls_item *item = network->nodes->first; item != nullptr; item = item->next) {
        node_t *node = (node_t *)item->data;
        if (MAP(node) != nullptr && MAP(node)->gate != nullptr)
            area += MAP(node)->gate->area;
    }
    return area;
}

double latest_output(network_t *network, map_options_t *options) {
    virtual_delay_compute(network, options);
    double latest = 0;
    for (ls_item *item = network->po->first; item != nullptr; item = item->next)
        latest = std::max(latest, std::max(MAP((node_t *)item->data)->arrival.rise,
                                           MAP((node_t *)item->data)->arrival.fall));
    return latest;
}

} // namespace

int main(int argc, char **argv) {
    int n = argc > 1 ? std::atoi(argv[1]) : 10000;
    if (n <= 0) {
        std::fprintf(stderr, "usage: fanout_opt_bench GATES\n");
        return 2;
    }
    library_t *library = build_library();
    lib_set_library(library);
    lib_gate_t *nand2 = lib_get_gate(library, "nand2"), *inv1 = lib_get_gate(library, "inv1");

    network_t *network = network_alloc();
    std::mt19937 rng(33);
    std::vector<std::pair<node_t *, node_t *>> signals;
    std::vector<std::pair<node_t *, std::vector<node_t *>>> bindings;
    auto add_signal = [&](node_t *node) {
        node_t *inverter = add_node(network, node_literal(node, 0));
        bindings.push_back({inverter, {node}});
        signals.push_back({node, inverter});
    };
    for (int i = 0; i < 32; i++) {
        node_t *input = node_alloc();
        input->name = util_strsav(("i" + std::to_string(i)).c_str());
        network_add_primary_input(network, input);
        add_signal(input);
    }
    // Hubs: every 1000 gates a signal that the next gates read often.
    std::vector<size_t> hubs;
    for (int g = 0; g < n; g++) {
        if (g % 1000 == 0)
            hubs.push_back(signals.size() - 1);
        node_t *fanin[2];
        size_t span = std::min<size_t>(signals.size(), 64);
        size_t first = rng() % span, second = (first + 1 + rng() % (span - 1)) % span;
        for (int k = 0; k < 2; k++) {
            auto &s = signals[signals.size() - 1 - (k == 0 ? first : second)];
            fanin[k] = rng() % 2 ? s.first : s.second;
        }
        // A quarter of the gates read a hub in place of their first fanin.
        if (rng() % 4 == 0) {
            auto &h = signals[hubs[rng() % hubs.size()]];
            node_t *hub = rng() % 2 ? h.first : h.second;
            if (hub != fanin[1])
                fanin[0] = hub;
        }
        node_t *l0 = node_literal(fanin[0], 0), *l1 = node_literal(fanin[1], 0);
        node_t *node = add_node(network, node_or(l0, l1));
        node_free(l0);
        node_free(l1);
        bindings.push_back({node, {fanin[0], fanin[1]}});
        add_signal(node);
    }
    for (auto &[node, inverter] : signals)
        for (node_t *signal : {node, inverter})
            if (node_num_fanout(signal) == 0)
                network_add_primary_output(network, signal);
    map_alloc_network(network);
    for (auto &[node, inputs] : bindings)
        bind(node, inputs.size() == 1 ? inv1 : nand2, inputs);
    int largest = 0;
    for (auto &[node, inverter] : signals)
        largest = std::max(largest, node_num_fanout(node) + node_num_fanout(inverter));

    map_options_t options{};
    options.library = library;
    options.no_warning = 1;
    options.load_limit = 1;
    options.load_penalty = 1000;
    options.opt_single_fanout = 1;
    options.fanout_optimize = 1;
    options.area_recover = 1;
    options.fanout_algs = fanout_alg_array_get(0, nullptr);
    map_delay_setup(network, &options);

    virt_net_build(network, &options);
    virt_net_remove_wires(network);
    double area_before = bound_area(network);
    double latest_before = latest_output(network, &options);
    auto start = std::chrono::steady_clock::now();
    fanout_opt_network(network, options);
    double run = seconds_since(start);
    double area_after = bound_area(network);
    double latest_after = latest_output(network, &options);
    std::printf("fanout optimization: %d gates, largest net %d sinks: area %.0f -> %.0f, latest "
                "output %.2f -> %.2f, delay + area passes %.3f s (%.2f us/gate)\n",
                n, largest, area_before, area_after, latest_before, latest_after, run,
                run * 1e6 / n);

    map_delay_end();
    network_free(network);
    lib_set_library(nullptr);
    lib_free(library);
    fanout_alg_array_free();
    return 0;
}
