// Joining a copy of one network into another by names: an input of the
// appended network named like a node of the growing one reads that node, and
// an output named like an input of the growing one drives that input.
#pragma once

#include "network/network.h"

// 1 on success. 0 after appending messages to the error buffer (started by
// the caller): "already driven" for an output of network2 whose name a node
// of network1 drives already (its copy stays under a suffixed name, "%s-%d"),
// and the cycle messages of network_is_acyclic, in which case network1 is
// left exactly as it was. network2 is not changed. network1's state
// transition graph goes once the networks are joined.
int network_append(network_t *network1, network_t *network2);
