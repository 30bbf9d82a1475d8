// bottom_up on single nets of N sinks with spread required times: once with
// every sink of the source's polarity and one source, once with a third of
// them inverted and a source of each polarity. Prints the tree it builds
// (gates, depth, slack, area), the time per run and the process's peak
// resident size (sizes in increasing order show what a run adds).
//
//   fanout_bottom_up_bench N...
#include "bench_library.h"
#include "bench_measure.h"
#include "mapping/fanout/bottom_up.h"
#include "mapping/fanout/fanout_delay.h"
#include "mapping/fanout/fanout_opt.h"
#include "mapping/fanout/fanout_tree.h"
#include "mapping/library.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>

namespace {

// Two buffers and two inverters of different strength.
const char *kLibrary = R"(GATE buf 2 O=a;
PIN a NONINV 1 999 1.5 0.2 1.5 0.2
GATE buf4 4 O=a;
PIN a NONINV 3 999 1.8 0.06 1.8 0.06
GATE inv1 1 O=!a;
PIN a INV 1 999 1.0 0.2 1.0 0.2
GATE inv4 2 O=!a;
PIN a INV 4 999 1.2 0.05 1.2 0.05
)";

// Rise and fall get the same drive, so the source favours neither edge. The load limit of 1e6
// stays out of reach: a sink weighs at most 2.0, so 1000 of them add up to 2000 at most.
node_t *add_input(network_t *network, const char *name, double drive) {
    node_t *input = bl::add_input(network, name);
    delay_set_parameter(input, DELAY_DRIVE_RISE, drive);
    delay_set_parameter(input, DELAY_DRIVE_FALL, drive);
    delay_set_parameter(input, DELAY_MAX_INPUT_LOAD, 1.0e6);
    return input;
}

// Counts the buffers on the longest path from node down, node included. A sink returns 0 without
// its children being read and the source adds nothing, so source, buffer, buffer, sink gives 2.
int depth(fanout_node_t *node) {
    int deepest = 0;
    if (node->type != SINK_NODE)
        for (int i = 0; i < array_n(node->children); i++)
            deepest = std::max(deepest, depth(array_fetch(fanout_node_t *, node->children, i)));
    return node->type == BUFFER_NODE ? deepest + 1 : deepest;
}

// Needs n of at least 1, since n divides the repetition count. The sources registered here are
// dropped at the end, so the next call starts with its own. rng carries on between calls, so the
// two runs of one size get different loads and required times.
void run(int n, bool both, std::mt19937 &rng, node_t *a, node_t *b) {
    fanout_delay_add_mapped_source(a, POLAR_X);
    if (both)
        fanout_delay_add_mapped_source(b, POLAR_Y);
    std::uniform_real_distribution<double> load(0.5, 2.0), required(10.0, 40.0);
    fanout_info_t groups[2] = {fanout_info_empty(), fanout_info_empty()};
    for (int i = 0; i < n; i++) {
        gate_link_t link = {nullptr, i, load(rng), {required(rng), required(rng)}};
        // With both set, sinks 0, 3, 6 and so on go to the second polarity: n = 10 splits into 6
        // and 4, and n = 1 leaves the first group empty.
        fanout_info_add_link(&groups[both && i % 3 == 0 ? POLAR_Y : POLAR_X], &link);
    }
    fanout_info_init(&groups[0]);
    fanout_info_init(&groups[1]);

    // Repetitions fall as n grows: 2000 at n = 10, 20000 / (100 * 2) = 100 at n = 100, and 1 at n
    // = 1000. The test on n avoids a zero n / 50 for small nets, and max keeps one run for large
    // ones.
    int reps = std::max(1, 20000 / (n * (n < 100 ? 1 : n / 50)));
    array_t *tree = nullptr;
    fanout_cost_t cost{};
    auto start = std::chrono::steady_clock::now();
    for (int r = 0; r < reps; r++) {
        // Earlier trees are freed inside the timed loop, so that cost counts in the time per run;
        // the last tree is kept for the figures below.
        if (tree != nullptr)
            fanout_tree_free(tree, 0);
        tree = fanout_tree_alloc();
        cost = {MINUS_INFINITY, 1073741824.0};
        bottom_up_optimize(groups, tree, &cost);
    }
    double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / reps;
    fanout_tree_build_rooted(tree);
    fanout_tree_check(tree, &cost, groups);
    // Besides the gates the tree holds the n sinks and one source: 14 entries for 10 sinks mean 3
    // gates.
    int gates = array_n(tree) - n - 1;
    array_t *roots = fanout_tree_get_roots(tree);
    int levels = depth(array_fetch(fanout_node_t *, roots, 0));
    array_free(roots);
    std::printf("bottom_up: %4d sinks (%4d + %4d), %d source%s: %4d gates, depth %2d, "
                "slack %8.3f, area %7.1f, %9.3f ms/run, peak rss %ld KB\n",
                n, groups[0].n_elts, groups[1].n_elts, both ? 2 : 1, both ? "s" : "", gates, levels,
                std::min(cost.slack.rise, cost.slack.fall), cost.area, seconds * 1e3,
                bm::peak_kb());
    fanout_tree_free(tree, 0);
    fanout_info_free(&groups[0], 1);
    fanout_info_free(&groups[1], 1);
    fanout_delay_free_sources();
}

} // namespace

int main(int argc, char **argv) {
    library_t *library = bl::build_library(kLibrary);
    lib_set_library(library);
    network_t *network = network_alloc();
    node_t *a = add_input(network, "a", 0.4);
    node_t *b = add_input(network, "b", 0.3);
    map_delay_set_network(network);
    map_options_t options{};
    options.load_estimation = 2;
    options.load_limit = 1;
    options.load_penalty = 1000;
    options.library = library;
    fanout_delay_init(&options);
    std::mt19937 rng(132);
    for (int i = 1; i < argc; i++) {
        int n = std::atoi(argv[i]);
        if (n < 1)
            continue;
        run(n, false, rng, a, b);
        run(n, true, rng, a, b);
    }
    fanout_delay_end();
    network_free(network);
    lib_set_library(nullptr);
    lib_free(library);
    return 0;
}
