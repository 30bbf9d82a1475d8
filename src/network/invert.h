// Inverting a node in place while every reader keeps its function.
#pragma once

#include "network/node.h"

// The node's function becomes its complement (the old function stays as
// its cached complement). Internal readers read the pin complemented, and
// outputs read a new inverter of the node. 1 when done, 0 for a primary
// input or output.
int node_invert(node_t *node);
