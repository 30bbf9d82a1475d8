// Delay data written back as BLIF attribute lines, through the network
// writers' output layer.
#pragma once

#include "network/network.h"

#include <cstdio>

// ".wire" and the table's entries, when the network has a wire-load table.
void delay_print_wire_load(network_t *network, FILE *stream);
// The same table as ".global_attribute wire", for writers of other formats.
void delay_print_global_wire_load(network_t *network, FILE *stream);
// Every attribute line whose values are set: the defaults, the slope and
// wire loads, then the inputs' and the outputs' values in list order.
void write_delay_attributes(FILE *stream, network_t *network, int short_names);
// " b r'clk": the synchronisation edge of a terminal, when it has one. A
// clock missing from the network stops the program.
void write_synch_edge(FILE *stream, node_t *node, int short_names);
