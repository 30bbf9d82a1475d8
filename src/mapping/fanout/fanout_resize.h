// Gate resizing after fanout optimization: once the buffer trees are in
// place, every bound gate is offered the other gates of its library class
// and takes the smallest one that still meets its required time (the one
// with the best slack while the time is missed). Works on the virtual
// network with the mapped delay model and the run's load-limit penalty.
#pragma once

#include "mapping/delay.h"
#include "mapping/map.h"
#include "network/network.h"

struct lib_gate_t;

// The gates of one library class in class order; every gate of the class
// shares the one record.
struct fanout_resize_class_t {
    int n;
    lib_gate_t **gates; // owned
};

typedef void (*fanout_visit_routine_t)(node_t *node);

// The whole pass on a network whose fanout trees are built: required times
// from the latest output arrival, then every gate resized inputs first.
void fanout_resize_network(network_t *network, map_options_t *options);

// The routine runs on every node reached from the primary inputs through
// the gate links, after every node the node drives.
void fanout_visit_from_inputs(network_t *network, fanout_visit_routine_t routine);
// The routine runs on every node reached from the primary outputs through
// the bindings, after all the node's bound inputs; each output comes last
// after its driver.
void fanout_visit_from_outputs(network_t *network, fanout_visit_routine_t routine);

// The class records of the current library, alive during the pass.
void fanout_resize_build_gate_info();
void fanout_resize_free_gate_info();
// The gate's class record while the records exist, else NULL.
fanout_resize_class_t *fanout_resize_gate_class(lib_gate_t *gate);

void fanout_resize_required_node(node_t *node);
void fanout_resize_node(node_t *node);
void fanout_resize_choose_gate(node_t *node, fanout_resize_class_t *info);
// The node's output arrival were it bound to the gate, its inputs' loads
// changed by the gate's pin loads, with the load-limit penalty.
delay_time_t fanout_resize_candidate_arrival(node_t *node, lib_gate_t *gate);
// The fanin's arrival with its load changed by delta, penalised over its
// limit; nothing is stored.
delay_time_t fanout_resize_fanin_arrival(node_t *fanin, double delta);
// Binds the node to the gate (same binding and pin order) and moves its
// inputs' loads and arrivals along, without penalty.
void fanout_resize_set_gate(node_t *node, lib_gate_t *gate);
// The node's pin arrivals from its inputs' current arrivals and its output
// arrival from them.
void fanout_resize_update_arrival(node_t *node);
// The node's output arrival were it to drive the load.
delay_time_t fanout_node_arrival_at_load(node_t *node, double load);
