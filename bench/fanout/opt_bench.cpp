// Fanout optimization at scale: a random annotated network of N two-input
// gates (each bound over its fanins, every signal with a bound inverter),
// where hub signals feed many gates, so that nets range from 2 to about 1000
// sinks. Runs the delay pass alone (-F) and with area recovery (-A) on the
// same network, each from scratch, and prints bound area and worst output
// slack before and after, the time of each run, and which algorithm won the
// competitions of each range of net sizes.
//
//   fanout_opt_bench [N ...]     (default 10000)
#include "bench_library.h"
#include "mapping/fanout/fanout_alg.h"
#include "mapping/fanout/fanout_delay.h"
#include "mapping/fanout/fanout_opt.h"
#include "mapping/fanout/virt_net.h"
#include "mapping/fanout/virtual_delay.h"
#include "mapping/gate_link.h"
#include "mapping/genlib.h"
#include "mapping/library.h"
#include "network/io/io.h"
#include "network/node_algebra.h"
#include "shell/shell.h"

#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace {

using bl::add_node;
using bl::bind;
using bl::seconds_since;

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

double bound_area(network_t *network) {
    double area = 0.0;
    for (ls_item *item = network->nodes->first; item != nullptr; item = item->next) {
        node_t *node = (node_t *)item->data;
        if (MAP(node) != nullptr && MAP(node)->gate != nullptr)
            area += MAP(node)->gate->area;
    }
    return area;
}

// Every row's optimize is wrapped to see each competition of one source:
// the calls of one source and sink groups come in table order; the winner is
// the first best by the driver's comparison of the costs the algorithms
// report, noalg when none produced a tree.
constexpr int kRows = 8, kBuckets = 11; // sink counts 1, 2-3, 4-7, ... 1024-
struct call_t {
    int row, produced;
    fanout_cost_t cost;
};
struct competition_t {
    const void *groups = nullptr;
    node_t *source = nullptr;
    int polarity = 0, sinks = 0;
    std::vector<call_t> calls;
};
competition_t current;
std::array<std::array<long, kRows + 1>, kBuckets> wins{}; // last column: competitions
std::array<void (*)(network_t *, fanout_alg_t *), kRows> inner_init{};
std::array<fanout_optimize_t, kRows> inner_optimize{};

int bucket_of(int sinks) {
    int b = 0;
    while (b + 1 < kBuckets && (2 << b) <= sinks)
        b++;
    return b;
}

void close_competition() {
    if (current.calls.empty())
        return;
    int winner = 0;
    fanout_cost_t best = {MINUS_INFINITY, 1073741824.0};
    for (const call_t &call : current.calls)
        if (call.produced && fanout_cost_better(call.cost, best)) {
            best = call.cost;
            winner = call.row;
        }
    int b = bucket_of(current.sinks);
    wins[(size_t)b][(size_t)winner]++;
    wins[(size_t)b][kRows]++;
    current.calls.clear();
}

template <int Row> int watched_optimize(fanout_info_t *groups, array_t *tree, fanout_cost_t *cost) {
    n_gates_t bounds;
    fanout_delay_get_bounds(&bounds);
    node_t *source = fanout_delay_get_source_node(bounds.source_start);
    int polarity = fanout_delay_get_source_polarity(bounds.source_start);
    int sinks = groups[0].n_elts + groups[1].n_elts;
    if (current.calls.empty() || current.groups != groups || current.source != source ||
        current.polarity != polarity || current.sinks != sinks || current.calls.back().row >= Row) {
        close_competition();
        current.groups = groups;
        current.source = source;
        current.polarity = polarity;
        current.sinks = sinks;
    }
    int produced = inner_optimize[Row](groups, tree, cost);
    current.calls.push_back({Row, produced, *cost});
    return produced;
}

template <int Row> void watched_init(network_t *network, fanout_alg_t *alg) {
    inner_init[Row](network, alg);
    inner_optimize[Row] = alg->optimize;
    alg->optimize = alg->optimize != nullptr ? watched_optimize<Row> : nullptr;
}

template <int... Rows> void watch_rows(std::integer_sequence<int, Rows...>) {
    array_t *algs = fanout_alg_array_get(0, nullptr);
    ((Rows < array_n(algs) && ((fanout_alg_t *)algs->data)[Rows].init != nullptr
          ? (inner_init[Rows] = ((fanout_alg_t *)algs->data)[Rows].init,
             ((fanout_alg_t *)algs->data)[Rows].init = watched_init<Rows>, 0)
          : 0),
     ...);
}

bool shown(array_t *algs, int r) {
    return inner_init[(size_t)r] != nullptr && ((fanout_alg_t *)algs->data)[r].on;
}

void print_wins() {
    array_t *algs = fanout_alg_array_get(0, nullptr);
    std::printf("  %-9s %12s", "sinks", "competitions");
    for (int r = 0; r < kRows && r < array_n(algs); r++)
        if (shown(algs, r))
            std::printf(" %10s", ((fanout_alg_t *)algs->data)[r].name);
    std::printf("\n");
    for (int b = 0; b < kBuckets; b++) {
        if (wins[(size_t)b][kRows] == 0)
            continue;
        std::string range = std::to_string(1 << b) + "-" + std::to_string((2 << b) - 1);
        std::printf("  %-9s %12ld",
                    b == kBuckets - 1 ? (std::to_string(1 << b) + "-").c_str() : range.c_str(),
                    wins[(size_t)b][kRows]);
        for (int r = 0; r < kRows && r < array_n(algs); r++)
            if (shown(algs, r))
                std::printf(" %10ld", wins[(size_t)b][(size_t)r]);
        std::printf("\n");
    }
}

// The smallest output slack, every output required at the same time.
double worst_slack(network_t *network, map_options_t *options, double required) {
    virtual_delay_compute(network, options);
    double worst = 1073741824.0;
    for (ls_item *item = network->po->first; item != nullptr; item = item->next) {
        delay_time_t arrival = MAP((node_t *)item->data)->arrival;
        worst = std::min(worst, required - std::max(arrival.rise, arrival.fall));
    }
    return worst;
}

struct bench_net {
    network_t *network;
    int largest;
};

// Hubs: a new hub signal after 250, 500, 1000 or 2000 gates in turn, and
// half of the gates read the newest in one polarity or the other, so that
// hub nets have about 125 to 1000 sinks at any N.
bench_net build_network(int n, library_t *library) {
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
    for (int i = 0; i < 32; i++)
        add_signal(bl::add_input(network, "i" + std::to_string(i)));
    const int gaps[] = {250, 500, 1000, 2000};
    size_t hub = 0;
    for (int g = 0, next = 0, k = 0; g < n; g++) {
        if (g == next) {
            hub = signals.size() - 1;
            next += gaps[k++ % 4];
        }
        node_t *fanin[2];
        size_t span = std::min<size_t>(signals.size(), 64);
        size_t first = rng() % span, second = (first + 1 + rng() % (span - 1)) % span;
        for (int k = 0; k < 2; k++) {
            auto &s = signals[signals.size() - 1 - (k == 0 ? first : second)];
            fanin[k] = rng() % 2 ? s.first : s.second;
        }
        if (rng() % 2 == 0) {
            node_t *read = rng() % 2 ? signals[hub].first : signals[hub].second;
            if (read != fanin[1])
                fanin[0] = read;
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
    return {network, largest};
}

struct pass_mode_t {
    const char *name;
    int area_recover;
};

// One run from scratch; outputs are required at 0.8 of the latest arrival
// before the run.
void run_mode(int n, library_t *library, pass_mode_t mode) {
    bench_net net = build_network(n, library);
    network_t *network = net.network;
    map_options_t options{};
    options.library = library;
    options.no_warning = 1;
    options.load_limit = 1;
    options.load_penalty = 1000;
    options.opt_single_fanout = 1;
    options.fanout_optimize = 1;
    options.area_recover = mode.area_recover;
    options.fanout_algs = fanout_alg_array_get(0, nullptr);
    map_delay_setup(network, &options);

    virt_net_build(network, &options);
    virt_net_remove_wires(network);
    double area_before = bound_area(network);
    double required = std::floor(0.8 * -worst_slack(network, &options, 0.0));
    for (ls_item *item = network->po->first; item != nullptr; item = item->next)
        for (int p : {DELAY_REQUIRED_RISE, DELAY_REQUIRED_FALL})
            delay_set_parameter((node_t *)item->data, p, required);
    double slack_before = worst_slack(network, &options, required);
    wins = {};
    auto start = std::chrono::steady_clock::now();
    fanout_opt_network(network, options);
    double run = seconds_since(start);
    close_competition();
    double area_after = bound_area(network);
    double slack_after = worst_slack(network, &options, required);
    std::printf("fanout optimization %s: %d gates, largest net %d sinks, outputs required at "
                "%.0f: area %.0f -> %.0f, worst slack %.2f -> %.2f, %.3f s (%.2f us/gate)\n",
                mode.name, n, net.largest, required, area_before, area_after, slack_before,
                slack_after, run, run * 1e6 / n);
    print_wins();
    map_delay_end();
    network_free(network);
}

} // namespace

int main(int argc, char **argv) {
    std::vector<int> sizes;
    for (int i = 1; i < argc; i++)
        sizes.push_back(std::atoi(argv[i]));
    if (sizes.empty())
        sizes.push_back(10000);
    for (int n : sizes)
        if (n <= 0) {
            std::fprintf(stderr, "usage: fanout_opt_bench [GATES ...]\n");
            return 2;
        }
    library_t *library = build_library();
    lib_set_library(library);
    watch_rows(std::make_integer_sequence<int, kRows>{});
    // The delay pass alone, then with area recovery: the difference of the
    // two times is the area-recovery pass.
    const pass_mode_t modes[] = {{"-F", 0}, {"-A", 1}};
    for (int n : sizes)
        for (const pass_mode_t &mode : modes)
            run_mode(n, library, mode);
    lib_set_library(nullptr);
    lib_free(library);
    fanout_alg_array_free();
    return 0;
}
