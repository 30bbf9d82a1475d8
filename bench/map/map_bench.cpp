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
#include "mapping/fanout/fanout_delay.h"
#include "mapping/genlib.h"
#include "mapping/library.h"
#include "mapping/map.h"

#include "network/io.h"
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

const char *kLibrary = R"(GATE zero 0 O=CONST0;
GATE one 0 O=CONST1;
GATE inv1 1 O=!a;
PIN * INV 1 999 1.0 0.2 1.0 0.2
GATE inv2 2 O=!a;
PIN * INV 2 999 0.9 0.1 0.9 0.1
GATE inv4 3 O=!a;
PIN * INV 4 999 0.8 0.05 0.8 0.05
GATE buf1 2 O=a;
PIN * NONINV 1 999 1.6 0.2 1.6 0.2
GATE buf2 3 O=a;
PIN * NONINV 2 999 1.4 0.1 1.4 0.1
GATE nand2 2 O=!(a*b);
PIN * INV 1 999 1.0 0.3 1.0 0.3
GATE nand3 3 O=!(a*b*c);
PIN * INV 1 999 1.3 0.4 1.3 0.4
GATE nand4 4 O=!(a*b*c*d);
PIN * INV 1 999 1.6 0.5 1.6 0.5
GATE nor2 2 O=!(a+b);
PIN * INV 1 999 1.4 0.5 1.4 0.5
GATE nor3 3 O=!(a+b+c);
PIN * INV 1 999 1.9 0.6 1.9 0.6
GATE nor4 4 O=!(a+b+c+d);
PIN * INV 1 999 2.4 0.7 2.4 0.7
GATE and2 3 O=a*b;
PIN * NONINV 1 999 1.9 0.3 1.9 0.3
GATE and3 4 O=a*b*c;
PIN * NONINV 1 999 2.2 0.3 2.2 0.3
GATE and4 5 O=a*b*c*d;
PIN * NONINV 1 999 2.5 0.3 2.5 0.3
GATE or2 3 O=a+b;
PIN * NONINV 1 999 2.1 0.3 2.1 0.3
GATE or3 4 O=a+b+c;
PIN * NONINV 1 999 2.5 0.3 2.5 0.3
GATE or4 5 O=a+b+c+d;
PIN * NONINV 1 999 2.9 0.3 2.9 0.3
GATE aoi21 3 O=!(a*b+c);
PIN * INV 1 999 1.6 0.4 1.6 0.4
GATE aoi22 4 O=!(a*b+c*d);
PIN * INV 1 999 1.8 0.4 1.8 0.4
GATE oai21 3 O=!((a+b)*c);
PIN * INV 1 999 1.6 0.4 1.6 0.4
GATE oai22 4 O=!((a+b)*(c+d));
PIN * INV 1 999 1.8 0.4 1.8 0.4
GATE ao21 4 O=a*b+c;
PIN * NONINV 1 999 2.2 0.3 2.2 0.3
GATE oa21 4 O=(a+b)*c;
PIN * NONINV 1 999 2.2 0.3 2.2 0.3
GATE aoi211 4 O=!(a*b+c+d);
PIN * INV 1 999 2.0 0.5 2.0 0.5
GATE oai211 4 O=!((a+b)*c*d);
PIN * INV 1 999 2.0 0.5 2.0 0.5
GATE xor2 5 O=a*!b+!a*b;
PIN * UNKNOWN 2 999 2.5 0.4 2.5 0.4
GATE xnor2 5 O=a*b+!a*!b;
PIN * UNKNOWN 2 999 2.5 0.4 2.5 0.4
GATE mux21 5 O=a*s+b*!s;
PIN * UNKNOWN 1 999 2.4 0.4 2.4 0.4
)";

library_t *read_library() {
    std::string text = kLibrary;
    FILE *in = fmemopen(text.data(), text.size(), "r");
    char *buffer = nullptr;
    size_t size = 0;
    FILE *out = open_memstream(&buffer, &size);
    int status = genlib_parse_stream(in, "bench.genlib", out, 0);
    std::fclose(out);
    std::fclose(in);
    if (!status) {
        std::fprintf(stderr, "library: %s", error_string());
        std::exit(1);
    }
    lib_set_model_reader(read_blif_model);
    lib_set_eqn_reader(read_eqn_string);
    FILE *forms = fmemopen(buffer, size, "r");
    library_t *library = nullptr;
    error_init();
    if (!lib_read_blif(forms, "bench.blif", 0, 1, &library)) {
        std::fprintf(stderr, "library: %s", error_string());
        std::exit(1);
    }
    std::fclose(forms);
    std::free(buffer);
    lib_set_library(library);
    return library;
}

// Random gates over recent signals (so that depth grows with the size but
// stays far below it), each an AND, OR, XOR or complex sum of products of
// 2 to 4 fanins; the last signals and a sample of the others drive outputs.
network_t *generate(int gates, unsigned seed) {
    std::mt19937 rng(seed);
    network_t *net = network_alloc();
    network_set_name(net, "bench");
    std::vector<node_t *> pool;
    int inputs = 32;
    for (int i = 0; i < inputs; i++) {
        node_t *pi = node_alloc();
        pi->name = util_strsav(("i" + std::to_string(i)).c_str());
        network_add_primary_input(net, pi);
        pool.push_back(pi);
    }
    std::vector<node_t *> internal;
    for (int k = 0; k < gates; k++) {
        int nin = 2 + (int)(rng() % 3);
        std::vector<node_t *> fanins;
        while ((int)fanins.size() < nin) {
            int window = std::min((int)pool.size(), 64);
            node_t *f = pool[pool.size() - 1 - rng() % window];
            bool dup = false;
            for (node_t *g : fanins)
                dup |= g == f;
            if (!dup)
                fanins.push_back(f);
        }
        node_t *node = node_literal(fanins[0], (int)(rng() % 2));
        for (int i = 1; i < nin; i++) {
            node_t *lit = node_literal(fanins[i], (int)(rng() % 2));
            node_t *next;
            switch (rng() % 4) {
            case 0:
            case 1:
                next = node_and(node, lit);
                break;
            case 2:
                next = node_or(node, lit);
                break;
            default:
                next = node_xor(node, lit);
                break;
            }
            node_free(node);
            node_free(lit);
            node = next;
        }
        network_add_node(net, node);
        pool.push_back(node);
        internal.push_back(node);
    }
    for (node_t *node : internal)
        if (node_num_fanout(node) == 0 || rng() % 50 == 0)
            network_add_primary_output(net, node);
    return net;
}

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
    network_t *net = generate(gates, seed);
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
    library_t *library = read_library();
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
