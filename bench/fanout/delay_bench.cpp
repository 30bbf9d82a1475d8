// The fanout delay model at the rate the fanout algorithms call it: the
// backward and forward methods by index over every gate and source, and the
// number of buffer copies for max_n up to 1000 (a source's count is an
// exhaustive search, a buffer's a range around the balance point). Prints
// sizes and times.
//
//   fanout_delay_bench
#include "bench_library.h"
#include "mapping/fanout/fanout_delay.h"
#include "mapping/genlib.h"
#include "mapping/library.h"
#include "network/io/io.h"
#include "shell/shell.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

using bl::seconds_since;

// Four buffers and six inverters of growing strength.
std::string library_text() {
    // strength is 1 + i % 5, so the buffers get 1 to 4 and the inverters 5, 1, 2, 3, 4, 5. A
    // stronger gate has a larger area, input load and intrinsic delay but a smaller delay per unit
    // of load: g2, at strength 3, has input load 3, rise 0.5 + 0.133 per unit and fall 0.6 + 0.167
    // per unit.
    std::string text;
    for (int i = 0; i < 10; i++) {
        bool inverter = i >= 4;
        double strength = 1.0 + i % 5;
        char line[200];
        std::snprintf(line, sizeof line, "GATE g%d %g O=%sa;\nPIN a %s %g 999 %g %g %g %g\n", i,
                      strength, inverter ? "!" : "", inverter ? "INV" : "NONINV", strength,
                      0.2 + 0.1 * strength, 0.4 / strength, 0.3 + 0.1 * strength, 0.5 / strength);
        text += line;
    }
    return text;
}

library_t *build_library() {
    return bl::build_library(library_text());
}

} // namespace

int main() {
    library_t *library = build_library();
    lib_set_library(library);
    network_t *network = network_alloc();
    node_t *input = bl::add_input(network, "a");
    delay_set_parameter(input, DELAY_DRIVE_RISE, 0.3);
    delay_set_parameter(input, DELAY_DRIVE_FALL, 0.4);
    delay_set_parameter(input, DELAY_MAX_INPUT_LOAD, 1.0e6);
    map_delay_set_network(network);

    map_options_t options{};
    options.load_estimation = 2;
    options.load_limit = 1;
    options.load_penalty = 1000;
    options.library = library;
    fanout_delay_init(&options);
    fanout_delay_add_mapped_source(input, POLAR_X);
    n_gates_t bounds;
    // Read after the source is added, because source_start serves below both as the source's index
    // and as the count of buffers and inverters before it.
    fanout_delay_get_bounds(&bounds);
    int n = bounds.n_delay_gates;

    // Every buffer and inverter, both directions, both parts of each.
    const long rounds = 2000000;
    // Collects results from the timed calls; printing it at the end keeps the compiler from
    // dropping them as unused.
    double sink = 0;
    auto start = std::chrono::steady_clock::now();
    for (long r = 0; r < rounds; r++) {
        int g = (int)(r % bounds.source_start);
        double load = 1.0 + (double)(r % 17);
        delay_time_t t = {10.0, 12.0};
        // Backward applies the load part, then the intrinsic part, going from output to input;
        // forward goes the other way with the same gate and load. Each result feeds the next call,
        // so the four run in sequence.
        t = fanout_delay_backward_intrinsic(fanout_delay_backward_load(t, g, load), g);
        t = fanout_delay_forward_load(fanout_delay_forward_intrinsic(t, g), g, load);
        sink += t.rise + t.fall;
    }
    double buffers = seconds_since(start);
    start = std::chrono::steady_clock::now();
    for (long r = 0; r < rounds; r++) {
        double load = 1.0 + (double)(r % 17);
        // The source is charged for its load alone, with no intrinsic call, so a round here makes
        // two calls instead of four.
        delay_time_t t = fanout_delay_backward_load({10.0, 12.0}, bounds.source_start, load);
        sink += t.rise + fanout_delay_forward_load(ZERO_DELAY, bounds.source_start, load).fall;
    }
    double sources = seconds_since(start);
    std::printf("methods: %d delay gates, %ld buffer rounds (4 calls) %.1f ns/call, "
                "%ld source rounds (2 calls) %.1f ns/call\n",
                n, rounds, buffers * 1e9 / (4.0 * rounds), rounds, sources * 1e9 / (2.0 * rounds));

    for (int max_n : {10, 100, 1000}) {
        double load = 1.5 * max_n;
        const int reps = 10000;
        int from_source = 0;
        start = std::chrono::steady_clock::now();
        // The exhaustive search gets 1000 rounds against 10000 for the ranged case, and each time
        // is divided by its own count. The arguments do not change between rounds, so keeping the
        // last result is enough.
        for (int r = 0; r < reps / 10; r++)
            from_source = fanout_delay_get_buffer_fanout(bounds.source_start, 5, load, max_n);
        double search = seconds_since(start) / (reps / 10);
        int from_buffer = 0;
        start = std::chrono::steady_clock::now();
        for (int r = 0; r < reps; r++)
            from_buffer = fanout_delay_get_buffer_fanout(5, 5, load, max_n);
        double ranged = seconds_since(start) / reps;
        std::printf("buffer fanout: max_n %4d load %7.1f: from the source %d copies in %.2f us, "
                    "from a buffer %d copies in %.3f us\n",
                    max_n, load, from_source, search * 1e6, from_buffer, ranged * 1e6);
    }
    std::printf("(checksum %.1f)\n", sink);

    // The delay model is ended before the network and library it was set up with are freed.
    fanout_delay_end();
    network_free(network);
    lib_set_library(nullptr);
    lib_free(library);
    return 0;
}
