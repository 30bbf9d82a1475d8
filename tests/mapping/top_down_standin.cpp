/*
 * Logs what top_down hands to its buffering hook and adds at most one buffer behind each driver
 * per call. While a problem is set up, the callbacks gather gate, phase, drive and required time
 * in records, keyed by node. top_down_recur copies the entries of the root and the inverter into a
 * call, splits the sinks, logs the call and clears the records for the next problem. Log and
 * records are shared by the whole file, so install empties both before it sets the hook.
 */
#include "top_down_standin.h"

#include "foundation/util.h"
#include "mapping/library.h"
#include "mapping/map.h"
#include "network/node_algebra.h"

#include <algorithm>
#include <map>

namespace tds {

namespace {

log_t the_log;
std::map<node_t *, record> records; // of the problem being set up

int init_top_down(network_t *network, int mode, int debug) {
    the_log.inits.push_back({mode, debug});
    the_log.wire_load = compute_wire_load(network, 1);
    return 0;
}

void set_gate(node_t *node, lib_gate_t *gate) {
    std::vector<char *> formals;
    // Formals follow the gate's pin order, so fanin i of the node is bound to pin i.
    for (int i = 0; i < node->nin; i++)
        formals.push_back(lib_gate_pin_name(gate, i, 1));
    util_assert(lib_set_gate(node, gate, formals.data(), node->fanin, node->nin), "standin");
    record &r = records[node];
    r.gate = lib_gate_name(gate);
    r.gate_inputs = lib_gate_num_in(gate);
    r.pin = *gate->delay_info[0];
}

// All but the first of the driver's sinks move behind a new buffer.
int split(network_t *network, node_t *driver, buf_fanout_t *sinks, int n) {
    if (n < 3)
        return 0;
    lib_gate_t *buffer = lib_choose_smallest_gate(lib_get_library(), "f=a;");
    util_assert(buffer != NIL(lib_gate_t), "standin");
    node_t *node = node_literal(driver, 1);
    network_add_node(network, node);
    set_gate(node, buffer);
    // Sink 0 stays on the driver: with five sinks, the driver ends up feeding that sink and the
    // buffer, which feeds four.
    for (int i = 1; i < n; i++)
        util_assert(node_patch_fanin(sinks[i].fanout, driver, node), "standin");
    return 1;
}

int top_down_recur(network_t *network, buf_fanout_data_t *data) {
    call c;
    node_t *root = data->root;
    c.root_is_pi = root->type == PRIMARY_INPUT;
    if (c.root_is_pi)
        c.root_pi_drive = {delay_get_parameter(root, DELAY_DRIVE_RISE),
                           delay_get_parameter(root, DELAY_DRIVE_FALL)};
    c.root_fanins = root->nin;
    c.has_inverter = data->inv_node != nullptr;
    c.same_root = data->node == root;
    c.num_pos = data->num_pos;
    c.num_neg = data->num_neg;
    c.max_ip_load = data->max_ip_load;
    c.sinks.assign(data->fanouts, data->fanouts + data->num_pos + data->num_neg);
    // Copied before split runs, which adds records of its own. A root that no setter touched gets
    // a default record with an empty gate name.
    c.root = records[root];
    if (data->inv_node != nullptr)
        c.inverter = records[data->inv_node];
    // Positive sinks come first in fanouts and negative ones start at num_pos. Four of each give
    // one buffer per driver, so 2 is returned.
    c.buffers_added = split(network, root, data->fanouts, data->num_pos);
    if (data->inv_node != nullptr)
        c.buffers_added +=
            split(network, data->inv_node, data->fanouts + data->num_pos, data->num_neg);
    the_log.calls.push_back(c);
    records.clear();
    return c.buffers_added;
}

int get_model() {
    return DELAY_MODEL_MAPPED;
}

double get_wire_load() {
    return the_log.wire_load;
}

void set_required_time(node_t *node, double rise, double fall) {
    records[node].req = {rise, fall};
}

void set_drive(node_t *node, double rise, double fall) {
    records[node].drive = {rise, fall};
}

void set_phase(node_t *node, int phase) {
    records[node].phase = phase;
}

void through(int phase, double block_rise, double block_fall, double drive_rise, double drive_fall,
             double load, delay_time_t *req) {
    *req = required_through(phase, {block_rise, block_fall}, {drive_rise, drive_fall}, load, *req);
}

const top_down_buffering_t kStandin = {init_top_down, top_down_recur, set_gate,
                                       get_model,     get_wire_load,  set_required_time,
                                       set_drive,     set_phase,      through};

} // namespace

delay_time_t required_through(int phase, delay_time_t block, delay_time_t drive, double load,
                              delay_time_t req) {
    double d_r = block.rise + drive.rise * load, d_f = block.fall + drive.fall * load;
    double r = 1073741824.0, f = 1073741824.0;
    // An inverting pin swaps the edges: a rising input must meet the output's fall requirement.
    // With delays 2 / 3 and required 10 / 20, phase 1 gives 17 / 8; phase 3 also takes the
    // straight pair 8 / 17, leaving 8 / 8.
    if (phase == 1 || phase == 3) {
        r = std::min(r, req.fall - d_f);
        f = std::min(f, req.rise - d_r);
    }
    if (phase == 2 || phase == 3) {
        r = std::min(r, req.rise - d_r);
        f = std::min(f, req.fall - d_f);
    }
    return {r, f};
}

void install() {
    the_log = log_t{};
    records.clear();
    top_down_set_buffering(&kStandin);
}

void uninstall() {
    top_down_set_buffering(nullptr);
    records.clear();
}

log_t &journal() {
    return the_log;
}

} // namespace tds
