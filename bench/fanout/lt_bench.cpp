// lt_trees and mixed_lt_trees on one net of N sinks driven by a weak primary
// input: the time per optimization, the memory of the tables it fills (the
// LT or mixed table and the two-level table of every sink suffix) and the
// worst slack and area of the tree, next to noalg's. lt_trees runs on one
// polarity and on an even split; mixed_lt_trees on a split its size bounds
// accept (a handful of the second polarity) and on an even split with the
// bounds lifted, which is where its table outgrows the machine.
//
//   fanout_lt_bench [N...]   (default 10 100 1000)
#include "bench_library.h"
#include "mapping/fanout/fanout_alg.h"
#include "mapping/fanout/fanout_delay.h"
#include "mapping/fanout/fanout_opt.h"
#include "mapping/fanout/fanout_tree.h"
#include "mapping/fanout/fanout_util.h"
#include "mapping/fanout/lt_trees.h"
#include "mapping/fanout/two_level.h"
#include "mapping/library.h"
#include "mapping/map.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

namespace {

using bl::add_input;
using bl::seconds_since;

const char *kLibrary = R"(GATE inv1 1 O=!a;
PIN a INV 1 999 1.0 0.2 1.0 0.2
GATE inv4 2 O=!a;
PIN a INV 4 999 1.2 0.05 1.2 0.05
GATE buf1 2 O=a;
PIN a NONINV 1 999 1.5 0.2 1.5 0.2
GATE buf4 3 O=a;
PIN a NONINV 4 999 1.8 0.05 1.8 0.05
GATE nand2 2 O=!(a*b);
PIN * INV 1 999 1.0 0.3 1.0 0.3
)";

// Above this the even mixed split is only sized, not run.
const double kMixedLimitBytes = 64.0 * 1024 * 1024;

// Adds count primary inputs to the network as sinks, so prefix must be new on each call to keep
// the names distinct. The required fall time is 1.05 times the rise time (20 gives 21), which
// makes rise the tighter edge. A count of 0 gives an empty but initialised group, as the
// one-polarity split needs.
fanout_info_t make_group(network_t *network, std::mt19937 &rng, const char *prefix, int count) {
    std::uniform_real_distribution<double> load(0.5, 2.0), required(5.0, 40.0);
    fanout_info_t group = fanout_info_empty();
    for (int i = 0; i < count; i++) {
        node_t *sink = add_input(network, prefix + std::to_string(i));
        double r = required(rng);
        gate_link_t link = {sink, 0, load(rng), {r, r * 1.05}};
        fanout_info_add_link(&group, &link);
    }
    fanout_info_init(&group);
    return group;
}

struct outcome {
    bool produced;
    double seconds; // per run
    fanout_cost_t cost;
};

// Repeats the optimizer until 0.2 s have passed, and at least once, so reps is never 0. The time
// per run includes allocating, rooting, checking and freeing the tree. When the optimizer
// declines, the tree is still freed, and report() then leaves the cost unread.
outcome run(fanout_optimize_t optimize, fanout_info_t *groups) {
    outcome result = {false, 0.0, {}};
    int reps = 0;
    auto start = std::chrono::steady_clock::now();
    do {
        array_t *tree = fanout_tree_alloc();
        result.produced = optimize(groups, tree, &result.cost);
        if (result.produced) {
            fanout_tree_build_rooted(tree);
            fanout_tree_check(tree, &result.cost, groups);
        }
        fanout_tree_free(tree, 0);
        reps++;
    } while (seconds_since(start) < 0.2);
    result.seconds = seconds_since(start) / reps;
    return result;
}

// Both records are locals that die on return, so this suits settings that the setter stores
// elsewhere; main relies on them staying in force until they are set again.
void set_property(void (*setter)(fanout_alg_t *, fanout_prop_t *), int value) {
    fanout_alg_t alg{};
    fanout_prop_t prop = {"", value, nullptr};
    setter(&alg, &prop);
}

double megabytes(double bytes) {
    return bytes / (1024.0 * 1024.0);
}

// The part of a run that builds the two-level table of every suffix.
double two_level_seconds(fanout_info_t *groups) {
    // A single build, not an average, and freeing the table counts in the time.
    auto start = std::chrono::steady_clock::now();
    multi_array_free(two_level_table_all(groups));
    return seconds_since(start);
}

void report(const char *name, int n_x, int n_y, double table_bytes, const outcome &o,
            const outcome &plain, double two_level) {
    std::printf("%-15s %5d X %5d Y  tables %9.2f MB  ", name, n_x, n_y, megabytes(table_bytes));
    if (!o.produced) {
        std::printf("declined\n");
        return;
    }
    std::printf("%10.3f ms (two-level %9.3f)  slack %8.2f area %4.0f  (noalg slack %8.2f)\n",
                o.seconds * 1e3, two_level * 1e3, GETMIN(o.cost.slack), o.cost.area,
                GETMIN(plain.cost.slack));
}

} // namespace

int main(int argc, char **argv) {
    std::vector<int> sizes;
    for (int i = 1; i < argc; i++)
        sizes.push_back(std::atoi(argv[i]));
    if (sizes.empty())
        sizes = {10, 100, 1000};
    // Sizes are checked before any setup, so a bad one leaves no library or network to release.
    // With n = 1, n / 2 would be 0 and the second polarity empty in the split cases. atoi turns
    // non-numeric text into 0, which is refused too.
    for (int n : sizes)
        if (n < 2) {
            std::fprintf(stderr, "usage: fanout_lt_bench [N...] (N >= 2)\n");
            return 2;
        }

    library_t *library = bl::build_library(kLibrary);
    lib_set_library(library);
    network_t *network = network_alloc();
    map_options_t options{};
    options.library = library;
    options.load_estimation = 2;
    options.load_limit = 1;
    options.load_penalty = 1000;
    options.no_warning = 1;
    options.opt_single_fanout = 1;
    options.fanout_limit = 1073741824;
    map_delay_setup(network, &options);
    node_t *a = add_input(network, "a");
    delay_set_parameter(a, DELAY_ARRIVAL_RISE, 0.0);
    delay_set_parameter(a, DELAY_ARRIVAL_FALL, 0.0);
    delay_set_parameter(a, DELAY_DRIVE_RISE, 0.6);
    delay_set_parameter(a, DELAY_DRIVE_FALL, 0.6);
    delay_set_parameter(a, DELAY_MAX_INPUT_LOAD, 1.0e6);
    fanout_delay_add_mapped_source(a, POLAR_X);
    // Read after the source is registered, so that the gate count used to size the tables includes
    // it.
    n_gates_t bounds;
    fanout_delay_get_bounds(&bounds);
    // The same constants configure the algorithms and enter the table sizes below; changing one
    // use alone would make the printed memory wrong.
    const int lt_gaps = 5, mixed_gaps = 3;
    set_property(lt_trees_set_max_gaps, lt_gaps);
    set_property(mixed_lt_trees_set_max_gaps, mixed_gaps);
    std::printf("%d delay gates (buffers, inverters, one source); lt_trees max_gaps %d, "
                "mixed_lt_trees max_gaps %d\n",
                bounds.n_delay_gates, lt_gaps, mixed_gaps);

    std::mt19937 rng(130);
    int serial = 0;
    for (int n : sizes) {
        struct split {
            const char *alg;
            int n_x, n_y;
            bool lifted; // mixed_lt_trees with max_x and max_y at n
        };
        // few is 1 at n = 2 and stays at 5 from n = 10 on, under the bound of 10 set below. In the
        // even splits the first polarity takes the odd sink: 7 becomes 4 and 3.
        int few = std::min(5, n / 2);
        std::vector<split> splits = {{"lt_trees", n, 0, false},
                                     {"lt_trees", n - n / 2, n / 2, false},
                                     {"mixed_lt_trees", n - few, few, false},
                                     {"mixed_lt_trees", n - n / 2, n / 2, true}};
        for (const split &s : splits) {
            std::string tag = "s" + std::to_string(serial++) + "_";
            fanout_info_t groups[2] = {make_group(network, rng, (tag + "x").c_str(), s.n_x),
                                       make_group(network, rng, (tag + "y").c_str(), s.n_y)};
            double gates = bounds.n_delay_gates;
            double larger = std::max(s.n_x, s.n_y);
            double two_level = gates * 2 * larger * 2 * sizeof(two_level_entry_t);
            bool lt = s.alg[0] == 'l';
            // The lt table grows with the larger group, the mixed one with the product of both.
            // With 5 delay gates and 500 sinks of each polarity that is 5 * 2 * 500 * 2 * 5 =
            // 50000 entries against 5 * 2 * 501 * 501 * 3 = 7530030, where 9 bytes an entry
            // already pass the 64 MB limit.
            double table = lt ? gates * 2 * larger * 2 * lt_gaps * sizeof(lt_tree_t)
                              : gates * 2 * (s.n_x + 1.0) * (s.n_y + 1.0) * mixed_gaps *
                                    sizeof(mixed_lt_tree_t);
            const char *name = s.lifted ? "mixed (lifted)" : s.alg;
            // The limit is tested against the mixed table alone; the printed size adds the
            // two-level table.
            if (s.lifted && table > kMixedLimitBytes) {
                std::printf("%-15s %5d X %5d Y  tables %9.2f MB  not run: above %.0f MB\n", name,
                            s.n_x, s.n_y, megabytes(table + two_level),
                            megabytes(kMixedLimitBytes));
            } else {
                // The bounds outlast a run, so they are set anew for each split that runs;
                // otherwise a lifted split would leave its n in force for the next size.
                set_property(mixed_lt_trees_set_max_x, s.lifted ? n : 10);
                set_property(mixed_lt_trees_set_max_y, s.lifted ? n : 10);
                outcome plain = run(noalg_optimize, groups);
                outcome o = run(lt ? lt_trees_optimize : mixed_lt_trees_optimize, groups);
                report(name, s.n_x, s.n_y, table + two_level, o, plain, two_level_seconds(groups));
            }
            fanout_info_free(&groups[0], 1);
            fanout_info_free(&groups[1], 1);
        }
    }

    fanout_delay_free_sources();
    map_delay_end();
    network_free(network);
    // The current library is cleared first, so that it does not point at freed memory.
    lib_set_library(nullptr);
    lib_free(library);
    return 0;
}
