// The fanout_dump algorithm: fanout problems written out as networks.
#include "mapping/fanout/fanout_dump.h"

#include "foundation/util.h"
#include "mapping/fanout/fanout_delay.h"
#include "mapping/library.h"
#include "network/node_algebra.h"
#include "shell/shell.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

const char *kSource = "fanout_dump";

// Prefix of the dump names; fanout_dump_init replaces it with the network's name.
std::string stem = "unknown";
int dump_threshold = 20;
int dump_counter = 0; // numbers the dumps of every run of the program
fanout_dump_writer_t writer = nullptr;

node_t *new_input(network_t *network, const char *name) {
    node_t *node = node_alloc();
    node->name = util_strsav(name);
    network_add_primary_input(network, node);
    return node;
}

void set_pair(node_t *node, int rise_code, int fall_code, delay_time_t t) {
    delay_set_parameter(node, rise_code, t.rise);
    delay_set_parameter(node, fall_code, t.fall);
}

// Hangs one primary output on the driver per sink, in the order of group->sinks, so the group must
// have been through fanout_info_init. An empty group adds nothing: its n_elts is 0 and sinks is
// not read.
void add_outputs(network_t *network, node_t *driver, fanout_info_t *group) {
    for (int i = 0; i < group->n_elts; i++) {
        gate_link_t *link = array_fetch(gate_link_t *, group->sinks, i);
        node_t *po = network_add_primary_output(network, driver);
        // The driver keeps its own name; the output gets the sink's.
        network_swap_names(network, driver, po);
        // Pin 2 of a node g gives "g(2)"; a link without a node gives "(2)".
        std::string name = std::string(link->node != nullptr ? node_long_name(link->node) : "") +
                           "(" + std::to_string(link->pin) + ")";
        network_change_name(network, po, util_strsav(name.c_str()));
        set_pair(po, DELAY_REQUIRED_RISE, DELAY_REQUIRED_FALL, link->required);
        delay_set_parameter(po, DELAY_OUTPUT_LOAD, link->load);
    }
}

// Rebuilds the source alone, cut off from the logic behind it: a primary input becomes an input
// with the same drive and arrival, and a gate becomes a copy of that gate with one new input per
// pin. The returned node is the one the sinks hang on.
node_t *dump_source(network_t *network, node_t *node) {
    if (node->type == PRIMARY_INPUT) {
        node_t *pi = new_input(network, node_long_name(node));
        set_pair(pi, DELAY_DRIVE_RISE, DELAY_DRIVE_FALL, map_pi_drive(node));
        set_pair(pi, DELAY_ARRIVAL_RISE, DELAY_ARRIVAL_FALL, map_pi_arrival(node));
        return pi;
    }
    int n_pi = MAP(node)->ninputs;
    lib_gate_t *gate = MAP(node)->gate;
    std::vector<node_t *> new_nodes((size_t)n_pi);
    std::vector<char *> formals((size_t)n_pi);
    for (int i = 0; i < n_pi; i++) {
        node_t *pi = new_input(network, std::to_string(i).c_str());
        // Asked of a fresh input, the run gives its default drive.
        set_pair(pi, DELAY_DRIVE_RISE, DELAY_DRIVE_FALL, map_pi_drive(pi));
        // Pin arrivals recorded on the source itself take precedence; without them the arrival
        // stored at the node bound to pin i is used.
        delay_time_t arrival = MAP(node)->pin_arrival != nullptr
                                   ? MAP(node)->pin_arrival[i]
                                   : MAP(MAP(node)->save_binding[i])->arrival;
        set_pair(pi, DELAY_ARRIVAL_RISE, DELAY_ARRIVAL_FALL, arrival);
        new_nodes[(size_t)i] = pi;
        formals[(size_t)i] = lib_gate_pin_name(gate, i, 1);
    }
    node_t *new_node = node_alloc();
    new_node->name = util_strsav(node_long_name(node));
    network_add_node(network, new_node);
    util_assert(lib_set_gate(new_node, MAP(node)->gate, formals.data(), new_nodes.data(), n_pi),
                kSource);
    return new_node;
}

void write_dump(network_t *network) {
    if (writer == nullptr)
        return;
    // With stem "lib/adder" and counter 3 the network is named "lib/adder.3.fanout" and the file
    // opened is "adder.3.fanout".
    std::string name = stem + "." + std::to_string(dump_counter) + ".fanout";
    // The file lands here whatever directories the network's name holds.
    const char *slash = std::strrchr(name.c_str(), '/');
    const char *base = slash != nullptr ? slash + 1 : name.c_str();
    FILE *file = std::fopen(base, "w");
    if (file == nullptr) {
        std::fprintf(zeberr, "can't open file %s\n", name.c_str());
        return;
    }
    network_set_name(network, name.c_str());
    writer(file, network, 0, 1);
    std::fclose(file);
    // Reached only after a file was written, so a failed open leaves its number for the next dump.
    dump_counter++;
}

} // namespace

void fanout_dump_set_writer(fanout_dump_writer_t hook) {
    writer = hook;
}

void fanout_dump_init(network_t *network, fanout_alg_t *alg) {
    stem = network_name(network);
    alg->optimize = fanout_dump_optimize;
}

void fanout_dump_set_dump_threshold(fanout_alg_t *, fanout_prop_t *prop) {
    dump_threshold = prop->value;
}

// Returns 0 on every path, so fanout_opt_try_algorithms does not count it as having produced a
// tree and the cost set here is not compared. The source must be registered with fanout_delay
// before the call, since it is looked up at bounds.source_start.
int fanout_dump_optimize(fanout_info_t *groups, array_t *, fanout_cost_t *cost) {
    *cost = {MINUS_INFINITY, 1073741824.0};
    // The sinks of both polarities count together: with a threshold of 20, groups of 12 and 7 are
    // skipped, 12 and 8 are dumped.
    if (groups[0].n_elts + groups[1].n_elts < dump_threshold)
        return 0;
    n_gates_t bounds;
    fanout_delay_get_bounds(&bounds);
    node_t *node = fanout_delay_get_source_node(bounds.source_start);
    int p = fanout_delay_get_source_polarity(bounds.source_start);
    network_t *network = network_alloc();
    node_t *source = dump_source(network, node);
    add_outputs(network, source, &groups[p]);
    // Sinks of the polarity opposite to the source's need the complemented signal, so they hang on
    // an inverter, added only when there are such sinks.
    if (groups[1 - p].n_elts > 0) {
        node_t *inv = node_alloc();
        node_t *literal = node_literal(source, 0);
        node_replace(inv, literal);
        inv->name = util_strsav(".inv.");
        network_add_node(network, inv);
        if (MAP(inv) == nullptr)
            map_alloc(inv);
        // The binding is filled in by hand, with the source as the inverter's single bound input.
        MAP(inv)->gate = lib_default_inverter();
        MAP(inv)->ninputs = 1;
        MAP(inv)->save_binding = ALLOC(node_t *, 1);
        MAP(inv)->save_binding[0] = source;
        add_outputs(network, inv, &groups[1 - p]);
    }
    write_dump(network);
    network_free(network);
    return 0;
}
