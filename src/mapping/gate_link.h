// Gate links: for each signal, the gate input pins it drives, each with the
// load of the pin and the time the signal is required there.
#pragma once

#include "mapping/delay.h"
#include "network/network.h"

#include <cstdio>

struct gate_link_t {
    node_t *node; // the fanout whose input is driven
    int pin;      // its input pin; -1 for a primary output
    double load;
    delay_time_t required;
};

// The table lives in MAP(node)->gate_link. Entries are keyed by (node, pin)
// through the node's serial number, so the walk order depends only on the
// network, never on where nodes happen to be allocated.
void gate_link_init(node_t *node);
void gate_link_free(node_t *node);
void gate_link_delete_all(node_t *node);
// Adds the link, or overwrites the data of an existing (node, pin).
void gate_link_put(node_t *node, gate_link_t *link);
// 1 and the data filled in when (link->node, link->pin) is present, else 0.
int gate_link_get(node_t *node, gate_link_t *link);
void gate_link_delete(node_t *node, gate_link_t *link);
int gate_link_n_elts(node_t *node);
int gate_link_is_empty(node_t *node);
// Iteration in table order; one per node at a time (the generator lives in
// the mapping record). next gives 0 at the end, releasing the generator,
// and 0 when no iteration is in progress.
int gate_link_first(node_t *node, gate_link_t *link);
int gate_link_next(node_t *node, gate_link_t *link);
// The links' loads plus the wire load of their number.
double gate_link_compute_load(node_t *node);
// The earliest rise and fall required times, from 2^30 each.
delay_time_t gate_link_compute_min_required(node_t *node);
void gate_link_print_node(FILE *stream, node_t *node);
void gate_link_print_network(FILE *stream, network_t *network);
