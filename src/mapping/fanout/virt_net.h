// The virtual network of an annotated (tree-mapped) network: bound nodes,
// primary inputs and outputs joined by gate links, each bound input pin
// being a link stored at the node that drives it. Fanout optimization edits
// only this graph. Wires, existing buffers and dead gates are taken out, and
// every multi-fanout signal becomes a source pair: the signal (POLAR_X) and
// one inverter of it (its fanout_twin, POLAR_Y), every sink hanging on the
// source of its polarity.
#pragma once

#include "foundation/array.h"
#include "mapping/delay.h"
#include "mapping/gate_link.h"
#include "mapping/map.h"
#include "network/network.h"

// Links every bound node (gate links cleared first), then removes the gates
// that no bound node or output uses, with the drivers that fed only them.
void virt_net_build(network_t *network, map_options_t *options);
// Links a node's bound inputs at their drivers; a bound node without links
// is appended to dead (an array of node_t *).
void virt_net_link_node(node_t *node, array_t *dead);
// The links of every "**wire**" node go to its input; the wire leaves the
// virtual network.
void virt_net_remove_wires(network_t *network);
// Buffers are deleted from the network, then the sources are paired.
void virt_net_prepare_sources(network_t *network);
void virt_net_remove_buffer(node_t *node);
void virt_net_pair_sources(node_t *node);
// Unbinds an internal bound node and removes its links; with recursive, a
// driver left without links goes the same way.
void virt_net_remove_node(node_t *node, int recursive);
// The link's fanout is bound to new_driver instead, and the link moves there.
void virt_net_rebind_link(node_t *new_driver, gate_link_t *link);
// Stores the node's required times into the links at its drivers: an
// output's own required time, a gate's pin_required pairs in pin order.
void virt_net_set_link_required(node_t *node, delay_time_t *pin_required);
// Binds dest to the default inverter driven by driver.
void virt_net_make_inverter(node_t *driver, node_t *dest);
// Every link matches a binding and every binding a link; fatal otherwise.
void virt_net_check(network_t *network);
