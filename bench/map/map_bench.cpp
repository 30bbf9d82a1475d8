// The tree mapper through its stages on generated networks:
//   sweep and delay set-up (as the mapping interface runs them), premap (decomposition into 2-input
//   NANDs with explicit inverters), preparation (binding, delay trace, starting costs), matching
//   (the covering loop) and build (the network of gate instances),
// for networks of 10^3, 10^4 and 10^5 gates against a library of 30 gates,
// in area mode, delay mode (-m 1) and threshold mode (-t, the nodes in the
// last fifth of the subject graph's latest arrival critical).
// Prints the CPU time of each stage (seconds), the mapped area, the
// mapper's own estimate of the latest output arrival (over the subject
// graph's loads) and the latest output arrival of the mapped network under
// the library model; then the whole flow through map_interface on a fresh
// copy (CPU time and the area of its result, inverters removed).
//
// usage: map_bench [largest [seed]]
#include "../common/map_nets.h"

#include "mapping/fanout/fanout_delay.h"
#include "mapping/genlib.h"
#include "mapping/library.h"
#include "mapping/map.h"

#include "network/io/io.h"
#include "network/node_algebra.h"
#include "network/sweep.h"
#include "shell/shell.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <random>
#include <string>
#include <vector>

namespace {

double seconds_since(std::clock_t start) {
    return (double)(std::clock() - start) / CLOCKS_PER_SEC;
}

map_options_t options_for(library_t *library, double mode, double threshold) {
    map_options_t o{};
    o.old_mode_value = mode;
    o.inverter_opt = 1;
    o.allow_internal_fanout = 0;
    o.threshold = threshold;
    o.library = library;
    o.no_warning = 1;
    o.load_estimation = 0;
    o.polarity_delay = 1;
    o.opt_single_fanout = 1;
    o.fanout_limit = 1073741824;
    o.load_limit = 1;
    o.load_penalty = 1000;
    return o;
}

// The latest output arrival of the prepared subject graph (outputs are
// required at 0, so slacks are minus arrivals).
double run(library_t *library, int gates, unsigned seed, const char *label, double mode,
           double threshold) {
    network_t *net = mn::generate(gates, seed);
    network_t *copy = network_dup(net);
    map_options_t o = options_for(library, mode, threshold);
    std::clock_t t = std::clock();
    (void)network_sweep_no_latch(net);
    double sweep = seconds_since(t);
    t = std::clock();
    map_delay_setup(net, &o);
    double setup = seconds_since(t);
    t = std::clock();
    map_premap(net, library);
    double premap = seconds_since(t);
    error_init();
    if (!map_check_nand_nor(net, library->nand_flag)) {
        std::fprintf(stderr, "premap: %s", error_string());
        std::exit(1);
    }
    int subject = network_num_internal(net);
    t = std::clock();
    map_merge_constants(net);
    int ok = tree_map_check_library(net, library);
    double preparation = seconds_since(t);
    double subject_latest = 0.0;
    delay_latest_output(net, &subject_latest);
    t = std::clock();
    ok = ok && tree_map_network(net, library, o);
    double matching = seconds_since(t);
    if (!ok) {
        std::fprintf(stderr, "mapping: %s", error_string());
        std::exit(1);
    }
    double estimate = 0.0;
    for (ls_item *item = net->po->first; item != nullptr; item = item->next) {
        map_node_t *driver = MAP(map_po_get_fanin((node_t *)item->data));
        if (driver != nullptr)
            estimate = std::max({estimate, driver->arrival.rise, driver->arrival.fall});
    }
    t = std::clock();
    network_t *mapped = map_cover_to_network(net);
    double build = seconds_since(t);
    double area = 0.0;
    for (ls_item *item = mapped->nodes->first; item != nullptr; item = item->next)
        area += lib_gate_area(lib_gate_of((node_t *)item->data));
    double latest = 0.0;
    if (!delay_trace(mapped, DELAY_MODEL_LIBRARY) ||
        delay_latest_output(mapped, &latest) == nullptr)
        latest = -1.0;
    int mapped_n = network_num_internal(mapped);
    map_delay_end();
    network_free(mapped);

    map_options_t flow = o;
    flow.remove_inverters = 1;
    t = std::clock();
    network_t *through = map_interface(copy, &flow);
    double whole = seconds_since(t);
    if (through == nullptr) {
        std::fprintf(stderr, "map_interface: %s", error_string());
        std::exit(1);
    }
    double flow_area = 0.0;
    for (ls_item *item = through->nodes->first; item != nullptr; item = item->next)
        flow_area += lib_gate_area(lib_gate_of((node_t *)item->data));
    network_free(through);
    network_free(copy);

    std::printf("%7d %-9s %8d %8d %7.3f %7.3f %8.3f %8.3f %8.3f %8.3f %11.1f %9.2f %9.2f %8.3f "
                "%11.1f\n",
                gates, label, subject, mapped_n, sweep, setup, premap, preparation, matching, build,
                area, estimate, latest, whole, flow_area);
    std::fflush(stdout);
    network_free(net);
    return subject_latest;
}

} // namespace

int main(int argc, char **argv) {
    int largest = argc > 1 ? std::atoi(argv[1]) : 100000;
    unsigned seed = argc > 2 ? (unsigned)std::atoi(argv[2]) : 1;
    library_t *library = mn::read_library(0);
    std::printf("library: %d gates, %d patterns\n", lsLength(library->gates),
                lsLength(library->patterns));
    std::printf("%7s %-9s %8s %8s %7s %7s %8s %8s %8s %8s %11s %9s %9s %8s %11s\n", "gates", "mode",
                "subject", "mapped", "sweep", "setup", "premap", "prepare", "match", "build",
                "area", "estimate", "delay", "flow", "flow-area");
    for (int gates = 1000; gates <= largest; gates *= 10) {
        double latest = run(library, gates, seed, "area", 0.0, 0.0);
        run(library, gates, seed, "delay", 1.0, 0.0);
        // Nodes arriving within the last fifth of the latest arrival are
        // mapped for delay, the others for area.
        run(library, gates, seed, "threshold", 2.0, -0.8 * latest);
    }
    lib_set_library(nullptr);
    lib_free(library);
    return 0;
}
