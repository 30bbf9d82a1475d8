// speed_up in its default (network-level) mode and with -f under the
// unit-fanout model on ripple-carry adders and generated networks: delay
// and area before and after, the recursion levels entered (summed over the
// loop's passes) and the regions kept transformed (from a debug transcript
// of one more run), and time.
// Then the bypass row alone on the 64-bit adder, with the ratio of the
// carry chain's delay before and after.
#include "speed_nets.h"

#include "shell/shell.h"
#include "speedup/new_speed.h"
#include "speedup/speedup.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

struct figures {
    double delay, area;
};

figures measure(network_t *net) {
    figures f{0.0, speed_network_area(net)};
    delay_trace(net, DELAY_MODEL_UNIT_FANOUT);
    delay_latest_output(net, &f.delay);
    return f;
}

speed_param params(bool fast) {
    speed_param sp;
    sp.interactive = 0;
    speed_parse_options(&sp, 0, nullptr);
    sp.new_mode = fast ? 0 : 1;
    sp.model = DELAY_MODEL_UNIT_FANOUT;
    speed_set_library_params(&sp, 0);
    return sp;
}

// The two-input decomposition, then the loop over the distances.
double run(network_t **net, speed_param *sp) {
    std::clock_t t0 = std::clock();
    speed_two_input_decomp(*net, sp);
    speed_up_loop(net, sp);
    return bn::seconds_since(t0);
}

void row(const std::string &name, network_t *(*make)(int), int size) {
    for (bool fast : {false, true}) {
        network_t *net = make(size);
        speed_param sp = params(fast);
        sp.use_slack = speed_network_has_required(net);
        figures before = measure(net);
        double seconds = run(&net, &sp);
        figures after = measure(net);
        network_free(net);
        std::string levels = "", regions = "";
        if (!fast) {
            // The counts from a transcript of the same run.
            network_t *again = make(size);
            speed_param dp = params(false);
            dp.debug = 2;
            FILE *text = std::tmpfile();
            com_set_out_stream(text);
            run(&again, &dp);
            com_set_out_stream(nullptr);
            levels = std::to_string(bn::count_lines(text, "<<<< RECURSION LEVEL"));
            int improved = 0;
            std::rewind(text);
            char line[4096];
            while (std::fgets(line, sizeof line, text) != nullptr)
                improved += std::strstr(line, " FINAL IMPROVED ") != nullptr;
            regions = std::to_string(improved);
            std::fclose(text);
            network_free(again);
        }
        std::printf("%-10s %-8s delay %7.2f -> %7.2f  area %8.1f -> %8.1f  steps %4s  regions "
                    "%4s  %8.3f s\n",
                    name.c_str(), fast ? "-f" : "default", before.delay, after.delay, before.area,
                    after.area, levels.c_str(), regions.c_str(), seconds);
    }
}

// The bypass row alone on the 64-bit adder.
void bypass_row() {
    char *names[] = {(char *)"bypass"};
    speed_transforms = nsp_transforms_get(1, names);
    network_t *net = bn::ripple_adder(64);
    speed_param sp = params(false);
    speed_two_input_decomp(net, &sp);
    figures before = measure(net);
    std::clock_t t0 = std::clock();
    speed_up_loop(&net, &sp);
    double seconds = bn::seconds_since(t0);
    figures after = measure(net);
    std::printf("adder64 bypass row alone: delay %.2f -> %.2f (ratio %.2f)  area %.1f -> %.1f  "
                "%.3f s\n",
                before.delay, after.delay, after.delay > 0 ? before.delay / after.delay : 0.0,
                before.area, after.area, seconds);
    network_free(net);
    nsp_transforms_free(&speed_transforms);
}

} // namespace

int main(int argc, char **argv) {
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    // A single row: "adder bits", "net nodes" or "bypass".
    if (argc >= 2) {
        std::string what = argv[1];
        int n = argc > 2 ? std::atoi(argv[2]) : 0;
        if (what == "adder")
            row("adder" + std::to_string(n), bn::ripple_adder, n);
        else if (what == "net")
            row("net" + std::to_string(n), bn::generated, n);
        else
            bypass_row();
        return 0;
    }
    std::printf("speed_up, unit-fanout model (delay, area: before -> after)\n");
    for (int bits : {16, 32, 64})
        row("adder" + std::to_string(bits), bn::ripple_adder, bits);
    for (int nodes : {500, 1000, 3000})
        row("net" + std::to_string(nodes), bn::generated, nodes);
    bypass_row();
    return 0;
}
