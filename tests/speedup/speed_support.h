// Fixtures of the speed-up tests: small networks built in code, the mapping
// tests' library with a second two-input NOR, and an arrival calculator that
// follows the formulas on its own.
#pragma once

#include "map_support.h"
#include "net_builder.h"
#include "truth_eval.h"

#include "mapping/delay.h"
#include "network/node_algebra.h"
#include "speedup/speedup.h"

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace sp_test {

// lib15 with nor2s, a smaller-area two-input NOR of input load 2 (block 0.8,
// drive 0.1 rise; 0.9, 0.15 fall), made current.
library_t *library_with_second_nor();

// Defaults as speed_parse_options gives them, interactive 0.
speed_param defaults(int model = DELAY_MODEL_UNIT);

// The phase of fanin i in the node's cover read from the literal bits.
input_phase_t phase_of(node_t *node, int i);

// Arrivals of every node the outputs reach, by the speed-up's rules, with
// the given pin delay; inputs take their own arrival (a negative one as 0).
using pin_delay_fn = std::function<delay_time_t(node_t *, int)>;
std::map<node_t *, delay_time_t> expected_arrivals(network_t *network, const pin_delay_fn &pin);

// The stored speed-up arrival of a node.
delay_time_t stored(node_t *node);

// The function of node over the given leaves.
tt::table function_of(node_t *node, const std::vector<node_t *> &leaves);
std::vector<node_t *> inputs(network_t *network);

// The two networks compute the same outputs from the same inputs (by
// name), through the BDD verifier; its message otherwise.
testing::AssertionResult same_function(network_t *a, network_t *b);

// The network as BLIF text.
std::string blif_of(network_t *network);

// A chain input -> n1 -> ... -> n<depth> -> output of buffers.
network_t *buffer_chain(int depth);

} // namespace sp_test
