// Sequential verification of two 30-latch machines: three 10-bit counters
// with enables built with carry chains against the same counters built with
// wide carry gates (equal), and against that second machine with one cube
// added to one next-state function (they differ only after hundreds of
// cycles). For each pair and range method: the result, the depth of the
// product machine's traversal, the states reached and the time, the error
// trace included (its cycles are counted from the vectors file).
//
// usage: seq_verify
#include "seq_nets.h"

#include "shell/shell.h"
#include "verify/verif.h"

#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>

namespace {

double now() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Counter 0's bit 5 also flips in state 511.
network_t *one_cube_off() {
    network_t *net = sn::counters(true);
    node_t *po = network_find_node(net, "d0_5");
    node_t *driver = po->fanin[0];
    std::vector<node_t *> bits;
    std::string row;
    for (int i = 0; i < 10; i++) {
        bits.push_back(network_find_node(net, ("c0_" + std::to_string(i)).c_str()));
        row += i < 9 ? '1' : '0';
    }
    node_t *cube = nb::rows_node("extra_cube", bits, {row});
    network_add_node(net, cube);
    node_t *flip = nb::rows_node("extra_flip", {driver, cube}, {"10", "01"});
    network_add_node(net, flip);
    node_patch_fanin(po, driver, flip);
    return net;
}

int count_cycles(const char *path) {
    std::ifstream in(path);
    std::string line;
    int n = 0;
    while (std::getline(in, line))
        n += line.rfind("sim ", 0) == 0;
    return n;
}

void run(const char *name, network_t *a, network_t *b, int method) {
    verif_options_t options{};
    options.depth_bound = 1073741824;
    options.no_dc_network = 1;
    verif_set_range_method(&options, method,
                           method == VERIF_PRODUCT ? &product_range_method
                                                   : &consistency_range_method);
    const char *path = "/tmp/seq_verify_bench.vectors";
    std::remove(path);
    options.sim_file_name = (char *)path;
    // The depth: one image per step of the driver's loop, counted here.
    static int steps;
    steps = 0;
    static verif_image_t image;
    image = options.image;
    options.image = [](bdd_t *s, range_data_t *d, verif_options_t *o) {
        steps++;
        return image(s, d, o);
    };
    FILE *quiet = std::fopen("/dev/null", "w");
    com_set_out_stream(quiet);
    com_set_err_stream(quiet);
    double t0 = now();
    int result = seq_verify_networks(a, b, &options);
    double t = now() - t0;
    com_set_out_stream(nullptr);
    com_set_err_stream(nullptr);
    std::fclose(quiet);
    std::printf("%-28s %-12s result %d  steps %5d  trace %4d cycles  time %7.2f s\n", name,
                method == VERIF_PRODUCT ? "product" : "consistency", result, steps,
                result ? count_cycles(path) : 0, t);
    std::remove(path);
}

} // namespace

int main() {
    for (int method : {VERIF_PRODUCT, VERIF_CONSISTENCY}) {
        network_t *a = sn::counters(false), *b = sn::counters(true);
        run("counters, equal", a, b, method);
        network_free(a);
        network_free(b);
        a = sn::counters(false);
        b = one_cube_off();
        run("counters, one cube off", a, b, method);
        network_free(a);
        network_free(b);
    }
    return 0;
}
