// The fanout tree peephole pass on the trees noalg, two_level, balanced and
// bottom_up give: for nets of N sinks (random loads, required times and polarities)
// under a primary-input source, each algorithm's tree is rooted and checked,
// then the pass runs on it. Prints per algorithm the time of the algorithm
// and of the pass per tree, how many trees the pass improved, and the mean
// worst slack and area before and after.
//
//   fanout_peephole_bench N [TREES]
#include "bench_library.h"
#include "mapping/fanout/bottom_up.h"
#include "mapping/fanout/fanout_delay.h"
#include "mapping/fanout/fanout_opt.h"
#include "mapping/fanout/fanout_tree.h"
#include "mapping/fanout/fanout_util.h"
#include "mapping/fanout/peephole.h"
#include "mapping/fanout/two_level.h"
#include "mapping/library.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>

namespace {

using bl::add_input;
using bl::seconds_since;

// Three buffers and four inverters of growing strength.
std::string library_text() {
    // Seeds the text with a nand2 gate; the loop then appends one GATE entry and one PIN entry per
    // strength.
    std::string text = "GATE nand2 2 O=!(a*b);\nPIN * INV 1 999 1.0 0.3 1.0 0.3\n";
    for (int i = 0; i < 7; i++) {
        bool inverter = i >= 3;
        // The i % 4 restarts the ladder at the inverters after index 3: buffers get 1, 2.5 and 4,
        // and inverters 3 to 6 get 5.5, 1, 2.5 and 4.
        double strength = 1.0 + 1.5 * (i % 4);
        char line[200];
        // Strength serves as both area and pin load, while the load-dependent delay shrinks with
        // it. Strength 2.5 gives load 2.5, rise block 0.55 and rise slope 0.16, so a stronger gate
        // costs its own driver more.
        std::snprintf(line, sizeof line, "GATE g%d %g O=%sa;\nPIN a %s %g 999 %g %g %g %g\n", i,
                      strength, inverter ? "!" : "", inverter ? "INV" : "NONINV", strength,
                      0.3 + 0.1 * strength, 0.4 / strength, 0.35 + 0.1 * strength, 0.45 / strength);
        text += line;
    }
    return text;
}

// One signature for all the optimizers lets the loop in main run them through a pointer.
struct algorithm {
    const char *name;
    fanout_optimize_t optimize;
};

// Plain sums over the trees of one algorithm, divided by the tree count only when printed.
struct totals {
    double alg_time = 0, pass_time = 0;
    double slack_before = 0, slack_after = 0, area_before = 0, area_after = 0;
    int improved = 0;
};

} // namespace

int main(int argc, char **argv) {
    // Text that is not a number comes out of atoi as 0 and so ends in the usage message.
    int n = argc > 1 ? std::atoi(argv[1]) : 100;
    int trees = argc > 2 ? std::atoi(argv[2]) : 20;
    if (n <= 0 || trees <= 0) {
        std::fprintf(stderr, "usage: fanout_peephole_bench N [TREES]\n");
        return 2;
    }
    library_t *library = bl::build_library(library_text());
    lib_set_library(library);
    network_t *network = network_alloc();
    node_t *source = add_input(network, "a");
    delay_set_parameter(source, DELAY_ARRIVAL_RISE, 0.0);
    delay_set_parameter(source, DELAY_ARRIVAL_FALL, 0.0);
    delay_set_parameter(source, DELAY_DRIVE_RISE, 0.4);
    delay_set_parameter(source, DELAY_DRIVE_FALL, 0.5);
    delay_set_parameter(source, DELAY_MAX_INPUT_LOAD, 1.0e6);
    std::vector<node_t *> sink_nodes;
    for (int i = 0; i < n; i++)
        sink_nodes.push_back(add_input(network, "s" + std::to_string(i)));
    map_options_t options{};
    options.library = library;
    options.load_estimation = 2;
    options.load_limit = 1;
    options.load_penalty = 1000;
    options.no_warning = 1;
    map_delay_setup(network, &options);
    fanout_delay_add_mapped_source(source, POLAR_X);

    const algorithm algorithms[] = {
        {"noalg", noalg_optimize},
        {"two_level", two_level_optimize},
        {"balanced", balanced_optimize},
        {"bottom_up", bottom_up_optimize},
    };
    const int n_algorithms = (int)(sizeof algorithms / sizeof algorithms[0]);
    totals sums[n_algorithms];
    // A fixed seed makes the same arguments draw the same nets on each run.
    std::mt19937 rng(5);
    // The window for required times moves up with the logarithm of the net size: 100 sinks draw
    // from 12 to 22, 10 sinks from 6 to 16.
    std::uniform_real_distribution<double> load(0.5, 4.0),
        required(6.0 * std::log10(n), 6.0 * std::log10(n) + 10.0);
    for (int t = 0; t < trees; t++) {
        fanout_info_t groups[2] = {fanout_info_empty(), fanout_info_empty()};
        for (int i = 0; i < n; i++) {
            // Braced initializers are evaluated left to right, so the load is drawn before the two
            // required times and the random sequence stays fixed.
            gate_link_t link = {
                sink_nodes[(size_t)i], i, load(rng), {required(rng), required(rng)}};
            // About one sink in four goes to POLAR_Y. A small net can leave one group empty, and a
            // single sink always does.
            fanout_info_add_link(&groups[rng() % 4 == 0 ? POLAR_Y : POLAR_X], &link);
        }
        // Both groups are initialized only once all their links are in.
        fanout_info_init(&groups[0]);
        fanout_info_init(&groups[1]);
        // Every algorithm works from the same two groups, with a tree and a cost of its own, so
        // the rows printed compare like with like.
        for (int a = 0; a < n_algorithms; a++) {
            array_t *tree = fanout_tree_alloc();
            // Starts from the worst slack and a huge area, 2 to the power 30.
            fanout_cost_t cost = {MINUS_INFINITY, 1073741824.0};
            auto start = std::chrono::steady_clock::now();
            algorithms[a].optimize(groups, tree, &cost);
            // Rooting and checking fall inside the algorithm's time, not the pass's.
            fanout_tree_build_rooted(tree);
            fanout_tree_check(tree, &cost, groups);
            sums[a].alg_time += seconds_since(start);
            // The pass is handed the address of cost, so the figures before it have to be copied
            // here for the comparison below.
            fanout_cost_t given = cost;
            start = std::chrono::steady_clock::now();
            fanout_tree_peephole(tree, &cost, groups, 0);
            sums[a].pass_time += seconds_since(start);
            sums[a].improved += fanout_cost_better(cost, given);
            sums[a].slack_before += GETMIN(given.slack);
            sums[a].slack_after += GETMIN(cost.slack);
            sums[a].area_before += given.area;
            sums[a].area_after += cost.area;
            fanout_tree_free(tree, 0);
        }
        // Freed after the last algorithm, since all of them read these groups.
        fanout_info_free(&groups[0], 1);
        fanout_info_free(&groups[1], 1);
    }
    for (int a = 0; a < n_algorithms; a++) {
        const totals &s = sums[a];
        // Times and qualities are means per tree, but improved is a plain count out of the trees
        // run.
        std::printf("peephole: %4d sinks %-9s %3d trees: algorithm %9.3f ms/tree, pass %9.3f "
                    "ms/tree, improved %3d, slack %8.3f -> %8.3f, area %8.2f -> %8.2f\n",
                    n, algorithms[a].name, trees, s.alg_time * 1e3 / trees,
                    s.pass_time * 1e3 / trees, s.improved, s.slack_before / trees,
                    s.slack_after / trees, s.area_before / trees, s.area_after / trees);
    }
    fanout_delay_free_sources();
    map_delay_end();
    network_free(network);
    // The current library is unset before it is freed, so the global setting does not keep
    // pointing at released memory.
    lib_set_library(nullptr);
    lib_free(library);
    return 0;
}
