// Random combinational networks for node BDD tests, and a truth-table
// evaluator of networks as their oracle.
#pragma once

#include "net_builder.h"
#include "oracle.h"

#include <map>

namespace netgen {

// Inputs i0.., gates g0.. over 1 to 3 earlier nodes with random covers,
// outputs o0.. driven by the last gates.
network_t *random_network(std::mt19937 &random, int inputs, int gates, int outputs);

// The truth table of every node over the primary inputs (input i of the
// input list is variable i).
std::map<node_t *, oracle::table> evaluate(network_t *network);
// The table of one cover over fanin tables.
oracle::table cover_table(node_t *node, const std::vector<oracle::table> &fanins);

// The leaves table of a network's inputs, input i with id i.
st_table *input_leaves(network_t *network);

} // namespace netgen
