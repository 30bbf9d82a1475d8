// The buffer_opt passes on one mapped source driving 10, 100 and 1,000
// sinks with spread required times, and on generated mapped networks of
// 2,000 gates: nodes, largest fanout, delay (or worst slack) and area before
// and after, passes, the nodes buffered (each costs one trace) and time.
#include "bench_library.h"
#include "buf_nets.h"
#include "map_nets.h"

#include "mapping/delay.h"
#include "mapping/library.h"
#include "mapping/map.h"
#include "speedup/buffer.h"
#include "speedup/speedup.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

namespace {

// The text of the mapping fixture's genlib file and the extra buffer are joined before parsing, so
// both end up in one library. An unreadable file ends the process, since no row could be measured
// without gates.
library_t *fixture_library() {
    std::ifstream in(std::string(MAPPING_DATA) + "/map/lib15.genlib");
    if (!in) {
        std::fprintf(stderr, "cannot read %s/map/lib15.genlib\n", MAPPING_DATA);
        std::exit(1);
    }
    std::stringstream text;
    text << in.rdbuf();
    return bl::build_library(text.str() + bn_buf::kSecondBuffer);
}

// Takes the maximum over inputs and internal nodes alike, because an input can be the widest
// source too; primary outputs drive nothing and are skipped. A network without nodes gives 0.
int largest_fanout(network_t *network) {
    int largest = 0;
    for (ls_item *item = network->nodes->first; item != nullptr; item = item->next) {
        node_t *node = (node_t *)item->data;
        if (node->type != PRIMARY_OUTPUT)
            largest = std::max(largest, node_num_fanout(node));
    }
    return largest;
}

// The figure the loop steers by: worst slack with required times, else the
// latest arrival.
double figure(network_t *network, bool slack) {
    double value;
    if (slack) {
        speed_min_slack_output(network, &value);
        return value;
    }
    // Needs the arrival times of an earlier trace. The worse of rise and fall counts, and a
    // network with no latest output gives 0.
    node_t *latest = delay_latest_output(network, &value);
    return latest != nullptr
               ? std::max(delay_arrival_time(latest).rise, delay_arrival_time(latest).fall)
               : 0.0;
}

// The search resumes one character past each match.
int count(const char *text, const char *needle) {
    int n = 0;
    for (const char *p = text; (p = std::strstr(p, needle)) != nullptr; p++)
        n++;
    return n;
}

// The command's steps on the network with -T, the trace lines counted.
void run(const char *label, network_t *network) {
    // Defaults come first, then the trace switch, because the counts further down are read from
    // the trace lines.
    buf_param_t bp;
    buf_parse_options(&bp, 0, nullptr);
    bp.trace = 1;
    buf_init_lib_table(network, 0, &bp);
    st_table *po, *pi;
    buf_set_default_io(network, &bp, &po, &pi);
    delay_trace(network, (delay_model_t)bp.model);
    // Decided once, before the loop, so that the figures before and after are of the same kind and
    // can be compared.
    const bool slack = speed_network_has_required(network) != 0;
    const int nodes = network_num_internal(network), fanout = largest_fanout(network);
    const double value = figure(network, slack), area = speed_network_area(network);

    char *text = nullptr;
    size_t size = 0;
    // The trace goes to memory instead of the terminal; writing it is part of the measured time.
    FILE *lines = open_memstream(&text, &size);
    com_set_out_stream(lines);
    auto start = std::chrono::steady_clock::now();
    buf_opt_loop(network, &bp);
    double time = bl::seconds_since(start);
    // The stream is detached before it is closed, so nothing can print to a closed file, and the
    // text is complete only after the close.
    com_set_out_stream(nullptr);
    std::fclose(lines);
    // These counts depend on the exact wording of the trace messages: a reworded message would
    // show up as 0, not as an error.
    const int passes = count(text, "LOOP NUMBER"), buffered = count(text, "CRIT_PO"),
              recoveries = count(text, "after Area Recovery");
    std::free(text);

    std::printf("%-22s nodes %5d -> %5d  fanout %4d -> %3d  %s %9.2f -> %9.2f  area %7.0f -> %7.0f"
                "  passes %d  buffered %4d  recoveries %d  %.2f s\n",
                label, nodes, network_num_internal(network), fanout, largest_fanout(network),
                slack ? "slack" : "delay", value, figure(network, slack), area,
                speed_network_area(network), passes, buffered, recoveries, time);
    // Comes after the printed row, whose final figures still read the required times and arrivals
    // under the default settings.
    buf_reset_default_io(po, pi);
    buf_free_lib_table(&bp);
}

} // namespace

int main() {
    map_register_daemons();
    buf_init_package();
    library_t *library = fixture_library();
    lib_set_library(library);
    // Each size runs without inverted sinks and with a third of them, rounded down: 3, 33 and 333.
    // The last field of the spec grows with the size, from 4.5 for 10 sinks to 54 for 1,000.
    for (int n : {10, 100, 1000}) {
        for (int inverted : {0, n / 3}) {
            bn_buf::fanout_net f = bn_buf::build({"nand2", n, inverted, 7, 0.0, 4.0 + n * 0.05});
            std::string label =
                "source, " + std::to_string(n) + " sinks (" + std::to_string(inverted) + " inv)";
            run(label.c_str(), f.network);
            network_free(f.network);
        }
    }
    for (unsigned seed : {1u, 2u}) {
        network_t *net = mn::generate(500, seed);
        // Mapping gives a network of its own, so the source network is freed at once, whether or
        // not the mapping succeeded.
        network_t *mapped = map_with_defaults(net, library, 0.0, 1, 1);
        network_free(net);
        if (mapped == nullptr) {
            std::fprintf(stderr, "mapping: %s", error_string());
            return 1;
        }
        std::string label = "mapped, seed " + std::to_string(seed);
        run(label.c_str(), mapped);
        network_free(mapped);
    }
    buf_end_package();
    return 0;
}
