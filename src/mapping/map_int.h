// Package-internal access to the options of the running mapping.
#pragma once

#include "mapping/map.h"
#include "network/latch.h"

#include <functional>
#include <set>

// The options of the running mapping, one record for every stage: each stage
// that starts a run (the delay set-up, either mapper, the fanout optimizer
// and its parts) keeps its options here, and all of them read them here.
// All zero before any run.
const map_options_t &map_run_options();
void map_set_run_options(const map_options_t &options);

// Appends a message to the error buffer with the name put in place of its
// one "%s", however long the name.
void map_append_error(const char *format, const char *name);

// The library's "**wire**" gate (false for no gate).
bool map_is_wire_gate(lib_gate_t *gate);

// A primary output that is the input end of one of its network's latches.
bool map_is_latch_end(node_t *node);

// The name of a latch type as the mapper's messages and dumps print it
// ("RISING_EDGE", ...), "UNKNOWN" for a value outside the types.
const char *map_latch_type_name(int type);
// The type of the other polarity (high and low levels, rising and falling
// edges swap); UNKNOWN for a type that has none.
latch_type_t map_opposite_latch_type(latch_type_t type);

// Puts a new node between a latch's input and its driver, taking the
// driver's name unless the driver is a primary input, with an empty mapping
// record: the latch gate chosen at the input moves onto it.
node_t *map_insert_latch_node(network_t *network, latch_t *latch);

// A latch mapped with the opposite polarity needs its control inverted. The
// BLIF reader gives latches on one clock a single control output, so each
// control is inverted once per run: `inverted` remembers which were.
void map_invert_latch_control(network_t *network, latch_t *latch, library_t *library,
                              std::set<node_serial_t> &inverted);

// No pattern matched at the node. For a latch input of a type that has an
// opposite polarity, the latch takes that type and match runs the patterns
// again: 1 when one matched (the warning printed unless -W, the clock
// inverted); 0 otherwise, with the reason in the error buffer.
int map_latch_fall_back(network_t *network, node_t *node, latch_t *latch, library_t *library,
                        std::set<node_serial_t> &inverted, const std::function<bool()> &match);
