// The state transition graph of a network: attaching it, naming its inputs
// and outputs after the network's terminals (and the other way round),
// printing it, and checking with BDDs that the network's logic makes every
// transition. Latch outputs stand for present-state bits and latch inputs
// for next-state bits, in the order of the network's terminals.
#pragma once

#include "foundation/array.h"
#include "network/network.h"
#include "network/stg.h"

stg_t *network_stg(network_t *network);
// Stores the STG (the one held before is not released) and names it.
void network_set_stg(network_t *network, stg_t *stg);
// Gives the STG the names of the network's real terminals where it has none
// (defaults when the network has none) and the timing of the network's only
// clock. 1 when a count did not match; the input messages only when verbose.
int stg_set_network_names(network_t *network, stg_t *stg, int verbose);
// n owned names IN_0 .. or OUT_0 ..; NULL when n <= 0.
array_t *stg_default_names(int is_input, int n);
// The network's real terminals take the STG's names; latch ends are renamed
// LatchOut_ and LatchIn_ after their old names.
void network_names_from_stg(network_t *network, stg_t *stg);
void stg_rename_dc_node(network_t *dc_network, node_t *node, const char *name);
void stg_print(stg_t *stg, network_t *network);
// 1 when every transition of the STG is made by the network's logic, else 0
// with the reason on the shell's error stream.
int network_stg_check(network_t *network);
