// The delay-driven mapper through the mapping interface, as map runs it:
//   map -n 1 on generated networks of 10^3, 10^4 and 10^5 gates, and
//   map -n 1 -F -A -G on 10^3 and 10^4,
// against a library of 30 gates with inverter pairs. Prints the subject
// graph's size, the mapped area, the worst output arrival of the mapped
// network under the library model, the buckets made per subject node, and
// the wall time of the mapper's stages (matching without estimation,
// fanout estimation, selection), of the whole flow, and of matching per
// node in microseconds, which must not grow with the network.
//
// usage: map_delay_bench [largest [seed]]
#include "../common/map_nets.h"

#include "mapping/bin_delay.h"
#include "mapping/map.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

map_options_t options_from(std::vector<std::string> words) {
    std::vector<char *> argv;
    for (std::string &w : words)
        argv.push_back(w.data());
    argv.push_back(nullptr);
    int argc = (int)words.size();
    char **args = argv.data();
    map_options_t o{};
    error_init();
    if (map_parse_options(&o, &argc, &args) != 0) {
        std::fprintf(stderr, "options: %s", error_string());
        std::exit(1);
    }
    return o;
}

void run(int gates, unsigned seed, const char *label, const std::vector<std::string> &words) {
    network_t *net = mn::generate(gates, seed);
    map_options_t o = options_from(words);
    auto start = std::chrono::steady_clock::now();
    network_t *mapped = map_interface(net, &o);
    double whole = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (mapped == nullptr) {
        std::fprintf(stderr, "map_interface: %s", error_string());
        std::exit(1);
    }
    // The last pass of the run.
    bin_stats_t stats = bin_last_stats();
    double area = 0.0;
    for (ls_item *item = mapped->nodes->first; item != nullptr; item = item->next)
        area += lib_gate_area(lib_gate_of((node_t *)item->data));
    double latest = 0.0;
    if (!delay_trace(mapped, DELAY_MODEL_LIBRARY) ||
        delay_latest_output(mapped, &latest) == nullptr)
        latest = -1.0;
    double nodes = stats.nodes > 0 ? (double)stats.nodes : 1.0;
    double matching = stats.match_seconds - stats.estimation_seconds;
    std::printf("%7d %-8s %8ld %8d %11.1f %9.2f %8.2f %8.3f %8.3f %8.3f %8.3f %8.2f\n", gates,
                label, stats.nodes, network_num_internal(mapped), area, latest,
                (double)stats.buckets / nodes, matching, stats.estimation_seconds,
                stats.selection_seconds, whole, 1e6 * stats.match_seconds / nodes);
    std::fflush(stdout);
    network_free(mapped);
    network_free(net);
}

} // namespace

int main(int argc, char **argv) {
    int largest = argc > 1 ? std::atoi(argv[1]) : 100000;
    unsigned seed = argc > 2 ? (unsigned)std::atoi(argv[2]) : 1;
    library_t *library = mn::read_library(1);
    std::printf("library: %d gates, %d patterns\n", lsLength(library->gates),
                lsLength(library->patterns));
    std::printf("%7s %-8s %8s %8s %11s %9s %8s %8s %8s %8s %8s %8s\n", "gates", "flow", "nodes",
                "mapped", "area", "arrival", "buckets", "match", "estimate", "select", "flow",
                "us/node");
    for (int gates = 1000; gates <= largest; gates *= 10) {
        run(gates, seed, "-n1", {"map", "-W", "-n", "1"});
        if (gates <= 10000)
            run(gates, seed, "-n1FAG", {"map", "-W", "-n", "1", "-F", "-A", "-G"});
    }
    lib_set_library(nullptr);
    lib_free(library);
    return 0;
}
