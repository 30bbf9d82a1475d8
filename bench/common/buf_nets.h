// What the buffering tests and benchmarks share: fanout problems of one
// mapped source driving many sinks, some of them behind an inverter, with
// spread required times and loads, built over a given gate library.
#pragma once

#include "net_rows.h"

#include "mapping/delay.h"
#include "mapping/library.h"
#include "network/node_algebra.h"
#include "shell/shell.h"

#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

namespace bn_buf {

// A second, stronger buffer beside the one of the mapping tests' library.
inline const char *const kSecondBuffer = "GATE buf2 3 O=a;\n"
                                         "PIN a NONINV 2 999 1.2 0.1 1.2 0.1\n";

// A node over the inputs bound to the named gate of the current library, in
// the network; the gate must exist and take that many inputs.
inline node_t *gate_node(network_t *network, const char *gate_name,
                         const std::vector<node_t *> &inputs) {
    lib_gate_t *gate = lib_get_gate(lib_get_library(), gate_name);
    if (gate == nullptr || lib_gate_num_in(gate) != (int)inputs.size()) {
        std::fprintf(stderr, "no gate %s of %zu inputs\n", gate_name, inputs.size());
        std::exit(1);
    }
    node_t *node = node_literal(inputs[0], 1);
    for (size_t i = 1; i < inputs.size(); i++) {
        node_t *literal = node_literal(inputs[i], 1);
        node_t *both = node_and(node, literal);
        node_free(node);
        node_free(literal);
        node = both;
    }
    network_add_node(network, node);
    std::vector<char *> formals;
    for (size_t i = 0; i < inputs.size(); i++)
        formals.push_back(lib_gate_pin_name(gate, (int)i, 1));
    std::vector<node_t *> actuals = inputs;
    if (!lib_set_gate(node, gate, formals.data(), actuals.data(), (int)actuals.size())) {
        std::fprintf(stderr, "%s", error_string());
        std::exit(1);
    }
    return node;
}

struct fanout_net {
    network_t *network = nullptr;
    node_t *source = nullptr;
    node_t *inverter = nullptr; // NULL without inverted sinks
};

struct fanout_spec {
    const char *source_gate = "nand2"; // over inputs a, b (and c for three pins)
    int sinks = 10;
    int inverted = 0; // the last ones hang on an inverter of the source
    unsigned seed = 1;
    double required_low = 2.0; // required times spread over [low, high]
    double required_high = 12.0;
    double wire_slope = 0.1;      // wire load per fanout
    bool source_is_input = false; // input a itself is the source
};

// Each sink is a primary output, an inverter or a NAND with input c feeding
// one; outputs get spread required times and loads, inputs a drive of
// (0.2, 0.2) and arrival 0.
inline fanout_net build(const fanout_spec &spec) {
    std::mt19937 rng(spec.seed);
    std::uniform_real_distribution<double> required(spec.required_low, spec.required_high);
    std::uniform_real_distribution<double> jitter(-0.5, 0.5);
    std::uniform_real_distribution<double> load(0.5, 3.0);
    fanout_net f;
    f.network = network_alloc();
    delay_set_default_parameter(f.network, DELAY_WIRE_LOAD_SLOPE, spec.wire_slope);
    std::vector<node_t *> in;
    for (const char *name : {"a", "b", "c"}) {
        node_t *pi = nb::input(f.network, name);
        delay_set_parameter(pi, DELAY_DRIVE_RISE, 0.2);
        delay_set_parameter(pi, DELAY_DRIVE_FALL, 0.2);
        delay_set_parameter(pi, DELAY_ARRIVAL_RISE, 0.0);
        delay_set_parameter(pi, DELAY_ARRIVAL_FALL, 0.0);
        in.push_back(pi);
    }
    if (spec.source_is_input) {
        f.source = in[0];
    } else {
        lib_gate_t *gate = lib_get_gate(lib_get_library(), spec.source_gate);
        int n = gate != nullptr ? lib_gate_num_in(gate) : 0;
        f.source = gate_node(f.network, spec.source_gate,
                             std::vector<node_t *>(in.begin(), in.begin() + std::max(1, n)));
    }
    if (spec.inverted > 0)
        f.inverter = gate_node(f.network, "inv1", {f.source});
    for (int k = 0; k < spec.sinks; k++) {
        node_t *driver = k < spec.sinks - spec.inverted ? f.source : f.inverter;
        std::string name = "o" + std::to_string(k);
        int kind = (int)(rng() % 5);
        node_t *po;
        if (kind < 3)
            po = nb::output(f.network, driver, name.c_str());
        else if (kind == 3)
            po = nb::output(f.network, gate_node(f.network, "inv1", {driver}), name.c_str());
        else
            po =
                nb::output(f.network, gate_node(f.network, "nand2", {driver, in[2]}), name.c_str());
        double r = required(rng);
        delay_set_parameter(po, DELAY_REQUIRED_RISE, r);
        delay_set_parameter(po, DELAY_REQUIRED_FALL, r + jitter(rng));
        delay_set_parameter(po, DELAY_OUTPUT_LOAD, load(rng));
    }
    return f;
}

} // namespace bn_buf
