// The mapping package's command handlers, registered by map_init in this
// order. Each takes the shell's handler arguments and gives 0 or 1.
#pragma once

#include "network/network.h"

#include <cstdio>

int com_replace(network_t **network, int argc, char **argv);
int com_reduce_depth(network_t **network, int argc, char **argv);
int com_map(network_t **network, int argc, char **argv);
int com__build_map(network_t **network, int argc, char **argv);
int com__tree_map(network_t **network, int argc, char **argv);
int com__fanout_opt(network_t **network, int argc, char **argv);
int com_fanout_alg(network_t **network, int argc, char **argv);
int com_fanout_param(network_t **network, int argc, char **argv);
int com_read_library(network_t **network, int argc, char **argv);
int com_print_gate(network_t **network, int argc, char **argv);
int com_print_library(network_t **network, int argc, char **argv);
int com_print_map_stats(network_t **network, int argc, char **argv);
int com__dump_patterns(network_t **network, int argc, char **argv);
int com__addinv(network_t **network, int argc, char **argv);
int com__eat_buffer(network_t **network, int argc, char **argv);
int com__reminv(network_t **network, int argc, char **argv);
int com__treesize(network_t **network, int argc, char **argv);
int com__premap(network_t **network, int argc, char **argv);
int com__buffer(network_t **network, int argc, char **argv);
int com_timeout(network_t **network, int argc, char **argv);
int com__check_load_limit(network_t **network, int argc, char **argv);

// The package's end: the current library, the fanout algorithm selection
// and the gate-type table.
void map_end();
// How many trees of each size the mapper would cover one at a time.
void map_print_tree_sizes(FILE *stream, network_t *network);
// Every primary input reaches its readers through two inverters of the
// largest inverter of the library: 1, or 0 with the reason in the error
// buffer and the network unchanged.
int map_buffer_inputs(network_t *network, struct library_t *library);
