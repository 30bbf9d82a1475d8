// Delays on the virtual network: the load each source drives, arrival times
// at bound nodes and their pins, and required times at the gate links, all
// under the mapped delay model of the mapping run.
#pragma once

#include "foundation/st.h"
#include "mapping/map.h"
#include "network/network.h"

// Loads from the primary inputs forward through the links, then arrivals
// from the outputs back through the bindings.
void virtual_delay_compute(network_t *network, map_options_t *options);
// The node and every node it reaches through links, unless visited.
void virtual_delay_compute_load_rec(st_table *visited, node_t *node);
// The node after its bound inputs, unless visited.
void virtual_delay_compute_arrival_rec(st_table *visited, node_t *node);
void virtual_delay_node_arrival(node_t *node);
// Output required times shifted down by the smallest power of ten (at least
// 1) not below the latest of them, so that none is above 0.
void virtual_delay_set_output_required(network_t *network);
// Outputs without a required time of their own are required at the latest
// output arrival (area recovery: no output may get later).
void virtual_delay_set_required_from_arrival(network_t *network);
// The node's required time from its links, and the required times at its
// pins stored into the links at its drivers.
void virtual_delay_update_required(node_t *node);
