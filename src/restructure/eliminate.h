// Bounded elimination: cheap nodes are collapsed into their fanouts as long
// as no fanout grows beyond a cube limit.
#pragma once

#include "network/network.h"

// Collapses every node whose value is at most value_limit into all its
// fanouts, unless one is a primary output or would exceed the cube limit
// (at most twice the largest cube count of the network); repeated until
// nothing changes.
void network_eliminate_bounded(network_t *network, int value_limit, int cube_limit);
// The cubes fanout would have with node collapsed into it, from the
// factored forms of both.
int eliminate_cube_estimate(node_t *fanout, node_t *node);
