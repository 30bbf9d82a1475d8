// speed_up -f under the unit-fanout model on ripple-carry adders and on
// generated networks: nodes, levels, delay and area before and after, and the
// time of the two-input decomposition and of each pass of the distance
// schedule; then the max-flow on a layered graph of about 10^5 edges.
#include "bench_nets.h"
#include "speed_nets.h"

#include "speedup/maxflow.h"
#include "speedup/speedup.h"

#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

namespace {

// One set of measurements of a network. speed_row takes it twice, before the decomposition and
// after the last pass, and prints the pairs side by side.
struct figures {
    int nodes, levels;
    double delay, area;
};

figures measure(network_t *net) {
    // The braces evaluate left to right, so levels and area are taken before the delay trace runs;
    // the 0.0 only holds the place of the delay until delay_latest_output writes it.
    figures f{network_num_internal(net), speed_print_levels(net, nullptr, 0.5, 0, 0), 0.0,
              speed_network_area(net)};
    // The trace has to come before the query below, and it uses the same model as the
    // optimization, so that the printed delay is the quantity being optimized.
    delay_trace(net, DELAY_MODEL_UNIT_FANOUT);
    delay_latest_output(net, &f.delay);
    return f;
}

// Takes ownership of net: speed_up_loop receives its address and may put another network there,
// and whatever it points to at the end is freed here. Callers must not use their pointer
// afterwards.
void speed_row(const std::string &name, network_t *net) {
    speed_param sp;
    sp.interactive = 0;
    speed_parse_options(&sp, 0, nullptr);
    // These settings follow the parse call so that they override what it stored; new_mode 0 is
    // what selects the -f behaviour.
    sp.new_mode = 0;
    sp.model = DELAY_MODEL_UNIT_FANOUT;
    speed_set_library_params(&sp, 0);
    sp.use_slack = speed_network_has_required(net);
    figures before = measure(net);
    std::clock_t t0 = std::clock();
    speed_two_input_decomp(net, &sp);
    // to_string gives six decimals and substr cuts without rounding, so 0.123456 shows as 0.123
    // and 12.345678 as 12.34.
    std::string passes = "  2-input " + std::to_string(bn::seconds_since(t0)).substr(0, 5);
    double total = bn::seconds_since(t0);
    // Each pass starts from the network the previous one left, so the order of distances matters.
    // The total adds the decomposition and the five passes, without the measurements around them.
    for (int distance : {3, 4, 5, 4, 3}) {
        std::clock_t t1 = std::clock();
        sp.distance = distance;
        speed_up_loop(&net, &sp);
        double s = bn::seconds_since(t1);
        total += s;
        char text[64];
        std::snprintf(text, sizeof text, "  d%d %.3f", distance, s);
        passes += text;
    }
    figures after = measure(net);
    std::printf("%-10s %6d -> %6d %5d -> %5d %8.2f -> %8.2f %9.1f -> %9.1f %8.3f s\n%s\n",
                name.c_str(), before.nodes, after.nodes, before.levels, after.levels, before.delay,
                after.delay, before.area, after.area, total, passes.c_str());
    network_free(net);
}

// A source, layers of nodes joined to random nodes of the next layer, a
// sink: about `edges` edges.
void maxflow_row(int edges) {
    // The fixed seed makes repeated runs of one build time the same graph.
    std::mt19937 rng(11);
    const int width = 500, fanout = 4;
    // Each layer sends out width * fanout = 2000 edges, so 100000 edges give 50 layers. At least
    // 2000 are needed to get one layer.
    int layers = edges / (width * fanout);
    mf_graph_t *g = mf_alloc_graph();
    // The last argument marks the role: 1 for the source, 2 for the sink, 0 for the inner nodes.
    // All nodes are entered before the edges that name them.
    mf_read_node(g, "source", 1);
    mf_read_node(g, "sink", 2);
    auto name = [](int layer, int i) {
        return "v" + std::to_string(layer) + "_" + std::to_string(i);
    };
    for (int l = 0; l < layers; l++)
        for (int i = 0; i < width; i++)
            mf_read_node(g, name(l, i).c_str(), 0);
    // Counts the edges handed to mf_read_edge, including repeats when a node draws the same target
    // twice. For 100000 requested it ends at 1000 + 49 * 500 * 4 = 99000, as the last layer has
    // only its sink edges.
    int count = 0;
    for (int i = 0; i < width; i++, count += 2) {
        mf_read_edge(g, "source", name(0, i).c_str(), 1 + (int)(rng() % 50));
        mf_read_edge(g, name(layers - 1, i).c_str(), "sink", 1 + (int)(rng() % 50));
    }
    for (int l = 0; l + 1 < layers; l++)
        for (int i = 0; i < width; i++)
            for (int k = 0; k < fanout; k++, count++)
                mf_read_edge(g, name(l, i).c_str(), name(l + 1, (int)(rng() % width)).c_str(),
                             1 + (int)(rng() % 20));
    std::clock_t t0 = std::clock();
    mf_maxflow(g, 0);
    double s = bn::seconds_since(t0);
    // No edge enters the source, so the sum over its outgoing edges is the whole flow.
    long long flow = 0;
    for (int k = 0; k < g->source->num_out; k++)
        flow += g->source->out_edges[k]->flow;
    std::printf("mf_maxflow: %d nodes, %d edges, flow %lld, %d cut edges, %.3f s\n", g->num_nodes,
                count, flow, mf_count_cut_edges(g), s);
    mf_free_graph(g);
}

} // namespace

int main(int argc, char **argv) {
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    // A single row: "adder bits", "net nodes" or "flow edges".
    if (argc == 3) {
        // Any first word other than "adder" or "net" selects the max-flow row.
        std::string what = argv[1];
        int n = std::atoi(argv[2]);
        if (what == "adder")
            speed_row("adder" + std::to_string(n), bn::ripple_adder(n));
        else if (what == "net")
            speed_row("net" + std::to_string(n), bn::generated(n));
        else
            maxflow_row(n);
        return 0;
    }
    std::printf("speed_up -f, unit-fanout model (nodes, levels, delay, area: before -> after)\n");
    for (int bits : {16, 32, 64})
        speed_row("adder" + std::to_string(bits), bn::ripple_adder(bits));
    for (int nodes : {500, 2000, 5000})
        speed_row("net" + std::to_string(nodes), bn::generated(nodes));
    maxflow_row(100000);
    return 0;
}
