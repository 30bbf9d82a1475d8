// The mapping package's command handlers, registered by map_init in this
// order. Each takes the shell's handler arguments and gives 0 or 1.
#pragma once

#include "network/network.h"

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
