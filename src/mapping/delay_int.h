// What the delay package's files share: the records made on demand and the
// package's fixed pin records.
#pragma once

#include "mapping/delay.h"

namespace delay_detail {

inline constexpr int kNoPinModel = 4;
inline constexpr double kInfinity = 1073741824.0;

extern const delay_pin_t unit_pin;
extern const delay_pin_t unit_fanout_pin;
extern const delay_pin_t not_set_pin;
extern const delay_pin_t fallback_pin;

delay_node_t *node_record(node_t *node);
delay_pin_t *node_params(node_t *node);
delay_network_t *network_record(network_t *network);
// The node's own pin records resized to its fanin count, the first kept.
void resize_pins(node_t *node);

// Thrown by delay_error; the innermost running trace catches it.
struct trace_error {};
// Traces now running, innermost last; delay_error throws only inside one.
extern int running_traces;

} // namespace delay_detail
