// The mapper's run data that the fanout delay model reads, in a least form
// until the mapper's delay data (defaults, the run's network) is built: the
// terminal queries fall back to zero defaults. These go when that lands.
#pragma once

#include "mapping/delay.h"
#include "network/network.h"

void map_delay_set_network(network_t *network);
delay_time_t map_pi_arrival(node_t *node);
delay_time_t map_pi_drive(node_t *node);
double map_pi_load_limit(node_t *node);
double map_wire_load(int n);
delay_time_t map_compute_arrival(int n, delay_time_t **pin_arrivals, delay_pin_t **pin_records,
                                 double load);
