// What the buffering tests and benchmarks share: fanout problems of one
// mapped source driving many sinks, some of them behind an inverter, with
// spread required times and loads, built over a given gate library.
#pragma once

#include "net_rows.h"

#include "mapping/delay.h"
#include "mapping/library.h"
#include "network/node_algebra.h"
#include "shell/shell.h"
#include "speedup/buffer.h"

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

// After a trace and the table build: the records of the source and its
// inverter set up, and the source's sinks (its own first, then the
// inverter's) read as buffering reads them, with no input-load limit.
inline void read_sinks(const fanout_net &f, buf_param_t *bp, std::vector<buf_fanout_t> *sinks,
                       buf_fanout_data_t *data) {
    buf_node_setup(f.source, bp);
    if (f.inverter != nullptr)
        buf_node_setup(f.inverter, bp);
    int num_pos = 0, num_neg = 0;
    sinks->clear();
    for (node_t *driver : {f.source, f.inverter}) {
        if (driver == nullptr)
            continue;
        lsGenerator gen;
        node_t *fanout;
        int pin;
        foreach_fanout_pin(driver, gen, fanout, pin) {
            if (fanout == f.inverter)
                continue;
            buf_fanout_t sink = {pin, 0.0, fanout, {0.0, 0.0}, driver == f.source ? 2 : 1};
            buf_sink_required(fanout, bp, pin, &sink.req, &sink.load);
            sinks->push_back(sink);
            (driver == f.source ? num_pos : num_neg)++;
        }
    }
    *data = {f.source, f.source, f.inverter, sinks->data(), num_pos, num_neg, 10000.0};
}

// A fanout problem ready for buffering: built, traced under the mapped
// model, with the run's record (defaults) and its table, the sinks read;
// on request the sinks sorted with their prefix loads, and the source's
// versions.
struct fanout_problem {
    fanout_net net;
    buf_param_t bp;
    std::vector<buf_fanout_t> sinks;
    buf_fanout_data_t data{};
    bool traced = false;
    double *P = nullptr, *N = nullptr, *RP = nullptr, *RN = nullptr;
    delay_pin_t *V = nullptr;
    double *H = nullptr;
    int J = 0;

    explicit fanout_problem(const fanout_spec &spec, int debug = 0) {
        net = build(spec);
        traced = delay_trace(net.network, DELAY_MODEL_MAPPED) == 1;
        buf_parse_options(&bp, 0, nullptr);
        bp.debug = debug;
        buf_init_lib_table(net.network, 0, &bp);
        read_sinks(net, &bp, &sinks, &data);
    }
    ~fanout_problem() {
        free_prefixes();
        FREE(V);
        FREE(H);
        buf_free_lib_table(&bp);
        network_free(net.network);
    }
    fanout_problem(const fanout_problem &) = delete;
    fanout_problem &operator=(const fanout_problem &) = delete;

    // The need flag of the prefixes.
    int prefixes() {
        free_prefixes();
        buf_sort_sinks(sinks.data(), (int)sinks.size());
        return buf_load_prefixes(sinks.data(), &bp, data.num_pos, data.num_neg, &P, &N, &RP, &RN);
    }
    void versions() {
        FREE(V);
        FREE(H);
        V = buf_cell_versions(net.source, &bp, &J, &H);
    }
    // At the output of the source's driver, as the records give it.
    delay_time_t driver_required() {
        buf_node_t *r = buf_node_record(net.source);
        double load = buf_input_load(net.source, bp.model);
        return {r->req.rise - r->drive.rise * load, r->req.fall - r->drive.fall * load};
    }

    // Builds the configuration a trans3 search recorded; the new nodes (or
    // NULL) come back, gI NULL when the inverter became B.
    void build_trans3(const buf_trans3_t &found, node_t **gI, node_t **b, node_t **B) {
        int use_noninv = found.R >= bp.num_inv && found.V >= bp.num_inv;
        buf_insert_inverter(net.network, net.source, net.inverter, sinks.data(), use_noninv,
                            data.num_pos, data.num_neg, found.U, found.Q, b, B);
        *gI = *B == net.inverter ? nullptr : net.inverter;
        delay_time_t m1, m2;
        buf_choose_buffer(net.network, &bp, sinks.data(), use_noninv, net.source, *gI, *b, *B,
                          found.X, found.p, found.R, found.V, &m1, &m2);
    }

  private:
    void free_prefixes() {
        FREE(P);
        FREE(N);
        FREE(RP);
        FREE(RN);
    }
};

} // namespace bn_buf
