// speed_decomp on wide generated nodes, and the speed-up's arrival trace on
// large generated networks.
#include "bench_nets.h"
#include "net_rows.h"

#include "speedup/speedup.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

namespace {

// The default options are parsed first and would overwrite anything set earlier, so the number of
// attempts is put in afterwards.
speed_param params(int attempts) {
    speed_param sp;
    speed_parse_options(&sp, 0, nullptr);
    sp.attempts = attempts;
    return sp;
}

// A node over `fanins` inputs with `cubes` random cubes of 6 + fanins / 4
// literals on average (at most all but one input), so that even the
// narrowest nodes are far from the constant 1; the inputs arrive spread over
// 0..9.
network_t *wide_node(std::mt19937 &rng, int fanins, int cubes, node_t **node) {
    network_t *net = network_alloc();
    std::vector<node_t *> in = bn::inputs(net, fanins);
    for (node_t *pi : in) {
        // Rise and fall are drawn separately, so one input may have quite different times for the
        // two.
        delay_set_parameter(pi, DELAY_ARRIVAL_RISE, (double)(rng() % 10));
        delay_set_parameter(pi, DELAY_ARRIVAL_FALL, (double)(rng() % 10));
    }
    std::vector<std::string> rows;
    // The division by 4 is an integer one. For 8 fanins the wish is 8 literals, capped at 7, so
    // the density is 7/8; for 16 it is 10/16 and for 24 it is 12/24.
    double density = std::min(fanins - 1.0, 6.0 + fanins / 4) / fanins;
    std::uniform_real_distribution<double> u(0, 1);
    for (int k = 0; k < cubes; k++) {
        // One character per input: a dash leaves the input out of the cube, and a drawn literal is
        // positive or negative with equal chance.
        std::string row(fanins, '-');
        for (int i = 0; i < fanins; i++)
            if (u(rng) < density)
                row[i] = rng() & 1 ? '1' : '0';
        rows.push_back(row);
    }
    *node = nb::rows_node("n", in, rows);
    // Drops inputs the function does not depend on, so the node may have fewer fanins than were
    // asked for.
    node_minimum_base(*node);
    network_add_node(net, *node);
    nb::output(net, *node, "f");
    return net;
}

double max_arrival(delay_time_t t) {
    return std::max(t.rise, t.fall);
}

// Prints one row: the arrival at the node before, the arrival at the root of its decomposition
// after, and the size of the result.
void decomp_row(int fanins, int cubes, int attempts) {
    // The seed leaves out the attempts, so the rows for 1 and 3 attempts decompose the same node
    // and differ only by the search.
    std::mt19937 rng(fanins * 1000 + cubes);
    node_t *node;
    network_t *net = wide_node(rng, fanins, cubes, &node);
    speed_param sp = params(attempts);
    // The arrival read on the next line comes from this trace, so it must run first.
    speed_delay_trace(net, &sp);
    double before = max_arrival(speed_node_arrival(node, &sp));
    std::clock_t t0 = std::clock();
    array_t *result = speed_decomp(node, &sp, 1);
    double seconds = bn::seconds_since(t0);
    // The root of the decomposition sits at index 1, and the count below starts there too, leaving
    // out entry 0. Primary inputs in the array are leaves and add neither nodes nor literals.
    node_t *root = array_fetch(node_t *, result, 1);
    double after = max_arrival(speed_node_arrival(root, &sp));
    int internal = 0;
    long literals = 0;
    for (int i = 1; i < array_n(result); i++) {
        node_t *c = array_fetch(node_t *, result, i);
        if (c->type != PRIMARY_INPUT) {
            internal++;
            literals += node_num_literal(c);
        }
    }
    std::printf("%7d %6d %6d %8d %9.2f %9.2f %7d %9ld %9.3f\n", fanins, node_num_cube(node),
                attempts, node_num_literal(node), before, after, internal, literals, seconds);
    // The caller owns the returned nodes as well as the array, so each entry is freed, entry 0
    // included; the original node goes with its network.
    for (int i = 0; i < array_n(result); i++)
        node_free(array_fetch(node_t *, result, i));
    array_free(result);
    network_free(net);
}

// Two-input nodes over nearby signals, every node read or driving an
// output.
network_t *random_network(std::mt19937 &rng, int nodes) {
    network_t *net = network_alloc();
    std::vector<node_t *> pool = bn::inputs(net, 64);
    // In order: AND, OR, XOR and NOR of the two inputs.
    const std::vector<std::vector<std::string>> functions = {
        {"11"}, {"1-", "-1"}, {"10", "01"}, {"00"}};
    for (int k = 0; k < nodes; k++) {
        node_t *a = bn::pick(rng, pool, 64, 100);
        node_t *b = bn::pick(rng, pool, 64, 100);
        // A node needs two different fanins. The redraw takes one of the 64 inputs, of which at
        // least 63 differ from the first fanin, so the loop ends quickly.
        while (b == a)
            b = pool[rng() % 64];
        node_t *n = nb::rows_node(("n" + std::to_string(k)).c_str(), {a, b},
                                  functions[rng() % functions.size()]);
        network_add_node(net, n);
        pool.push_back(n);
    }
    bn::dangling_outputs(net, pool, 64);
    return net;
}

// The size is also the seed, so a given size measures the same network on every run. Only the
// trace is timed, not the building.
void trace_row(int nodes) {
    std::mt19937 rng(nodes);
    network_t *net = random_network(rng, nodes);
    speed_param sp = params(1);
    // Replaces the default model and has to be set before the trace, which reads it from these
    // parameters.
    sp.model = DELAY_MODEL_UNIT_FANOUT;
    std::clock_t t0 = std::clock();
    int ok = speed_delay_trace(net, &sp);
    double seconds = bn::seconds_since(t0);
    double latest = 0.0;
    for (ls_item *item = net->po->first; item != nullptr; item = item->next)
        latest = std::max(latest, max_arrival(speed_node_arrival((node_t *)item->data, &sp)));
    std::printf("%8d %6d %9.2f %9.3f %10.3f\n", nodes, network_num_po(net), latest, seconds,
                seconds * 1e6 / nodes);
    (void)ok;
    network_free(net);
}

} // namespace

int main(int argc, char **argv) {
    // Line buffering makes each row appear as soon as it is finished, even when the output goes to
    // a pipe or a file.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    // A single row: fanins cubes attempts, or trace nodes.
    if (argc == 3 && std::string(argv[1]) == "trace") {
        trace_row(std::atoi(argv[2]));
        return 0;
    }
    // A single row is printed without the column headings.
    if (argc == 4) {
        decomp_row(std::atoi(argv[1]), std::atoi(argv[2]), std::atoi(argv[3]));
        return 0;
    }
    std::printf("speed_decomp (unit model)\n");
    std::printf("%7s %6s %6s %8s %9s %9s %7s %9s %9s\n", "fanins", "cubes", "tries", "literals",
                "arr_in", "arr_out", "nodes", "lits_out", "seconds");
    // Three widths, three cube counts and two attempt counts give 18 rows.
    for (int fanins : {8, 16, 24})
        for (int cubes : {10, 50, 200})
            for (int attempts : {1, 3})
                decomp_row(fanins, cubes, attempts);
    std::printf("\nspeed_delay_trace (unit-fanout model)\n");
    std::printf("%8s %6s %9s %9s %10s\n", "nodes", "outs", "latest", "seconds", "us/node");
    for (int nodes : {10000, 100000})
        trace_row(nodes);
    return 0;
}
