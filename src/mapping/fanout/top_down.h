// top_down: a fanout algorithm that builds no tree of its own. Each fanout
// problem becomes a small scratch network (the source gate, an inverter of
// it when the other polarity has sinks, one primary output per sink) that
// the buffering package buffers recursively; the buffered network is read
// back as a fanout tree.
//
// The buffering package stands above this library and calls into it, so it
// reaches top_down only through the hook record below, which it installs
// when it starts. Without it top_down offers nothing: its optimize slot
// stays empty and selecting it changes no result.
#pragma once

#include "foundation/array.h"
#include "foundation/st.h"
#include "mapping/delay.h"
#include "mapping/fanout/fanout_alg.h"
#include "mapping/fanout/fanout_opt.h"
#include "network/network.h"

struct lib_gate_t;

// One sink of a fanout problem as the buffering package sees it.
struct buf_fanout_t {
    int pin;          // input pin of the sink fed by the signal
    double load;      // what the sink puts on its driver
    node_t *fanout;   // the sink (a primary output of the scratch network)
    delay_time_t req; // required at the sink's pin
    int phase;        // 2 fed by node, 1 fed through inv_node
};

// One fanout problem: node drives num_pos sinks itself and num_neg through
// inv_node; fanouts holds the num_pos ones first.
struct buf_fanout_data_t {
    node_t *root;
    node_t *node;
    node_t *inv_node; // or NULL
    buf_fanout_t *fanouts;
    int num_pos;
    int num_neg;
    double max_ip_load;
};

// What top_down needs of the buffering package. Every node, also one of a
// scratch network, is expected to carry the package's buffer record.
struct top_down_buffering_t {
    // Default buffering parameters with the given transformation mask and
    // verbosity, and the table of the library's buffers for a mapped network.
    int (*buf_init_top_down)(network_t *network, int mode, int debug);
    // Buffers the problem's root inside the scratch network.
    int (*buf_top_down_recur)(network_t *network, buf_fanout_data_t *fanout_data);
    // Binds the node to the gate, its fanins in pin order.
    void (*buf_set_gate)(node_t *node, lib_gate_t *gate);
    int (*buf_get_model)();
    double (*buf_get_wire_load)();
    void (*buf_set_required_time)(node_t *node, double rise, double fall);
    // Drive and pin phase of the cell driving the node.
    void (*buf_set_drive)(node_t *node, double rise, double fall);
    void (*buf_set_phase)(node_t *node, int phase);
    // req becomes the required pair at a pin of that phase (1 inverting, 2
    // not, 3 either) of a cell whose delay is block + drive x load.
    void (*buf_required_through)(int phase, double block_rise, double block_fall, double drive_rise,
                                 double drive_fall, double load, delay_time_t *req);
};

// The record is copied; NULL uninstalls.
void top_down_set_buffering(const top_down_buffering_t *hooks);

void top_down_init(network_t *network, fanout_alg_t *alg);
void top_down_set_mode(fanout_alg_t *alg, fanout_prop_t *prop);
void top_down_set_debug(fanout_alg_t *alg, fanout_prop_t *prop);
int top_down_optimize(fanout_info_t *groups, array_t *tree, fanout_cost_t *cost);
// Appends the subtree of the scratch network below node in pre-order: a
// sink for every node of the sink table (keys: the scratch outputs, values:
// their gate_link_t *), a buffer otherwise, the root as delay gate s. The
// buffers' areas are added to *area.
void top_down_build_tree(array_t *tree, node_t *node, node_t *root, int s, st_table *sink_table,
                         double *area);
