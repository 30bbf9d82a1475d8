// Consistency checks of networks and node functions. Each reports the first
// violation found by appending one message to the shared error buffer (not
// started here) and returning 0; 1 when all is well. Nothing is changed.
#pragma once

#include "network/network.h"

int network_check(network_t *network);
// Nodes other than INTERNAL ones always pass.
int node_check(node_t *node);
