// Delay records: the per-node record, the network's delay defaults with the
// wire-load table, and the numbered parameters through which other packages
// read and write them; the delay models and the trace that fills arrival,
// required and slack times.
#pragma once

#include "foundation/array.h"
#include "network/clock.h"
#include "network/network.h"

#include <algorithm>
#include <cstdio>

// A value that was never given; tests compare with it exactly.
#define DELAY_NOT_SET (-1234567.0)

struct delay_time_t {
    double rise;
    double fall;
};

// The infinite time 2^30 starts maxima and minima and is the load without
// limit.
inline constexpr delay_time_t PLUS_INFINITY = {1073741824.0, 1073741824.0};
inline constexpr delay_time_t MINUS_INFINITY = {-1073741824.0, -1073741824.0};
inline constexpr delay_time_t ZERO_DELAY = {0.0, 0.0};

// The smaller of a pair's two times.
inline double GETMIN(delay_time_t t) {
    return std::min(t.rise, t.fall);
}

// Each edge the smaller of the two pairs'.
inline delay_time_t delay_pair_min(delay_time_t a, delay_time_t b) {
    return {std::min(a.rise, b.rise), std::min(a.fall, b.fall)};
}

// Edge by edge a - b: a slack when a is required and b arrives.
inline delay_time_t delay_pair_sub(delay_time_t a, delay_time_t b) {
    return {a.rise - b.rise, a.fall - b.fall};
}

enum delay_param_t {
    DELAY_BLOCK_RISE = 0,
    DELAY_BLOCK_FALL = 1,
    DELAY_DRIVE_RISE = 2,
    DELAY_DRIVE_FALL = 3,
    DELAY_PHASE = 4,
    DELAY_OUTPUT_LOAD = 5,
    DELAY_INPUT_LOAD = 6,
    DELAY_MAX_INPUT_LOAD = 7,
    DELAY_ARRIVAL_RISE = 8,
    DELAY_ARRIVAL_FALL = 9,
    DELAY_REQUIRED_RISE = 10,
    DELAY_REQUIRED_FALL = 11,
    DELAY_ADD_WIRE_LOAD = 12,
    DELAY_WIRE_LOAD_SLOPE = 13,
    DELAY_DEFAULT_DRIVE_RISE = 14,
    DELAY_DEFAULT_DRIVE_FALL = 15,
    DELAY_DEFAULT_OUTPUT_LOAD = 16,
    DELAY_DEFAULT_ARRIVAL_RISE = 17,
    DELAY_DEFAULT_ARRIVAL_FALL = 18,
    DELAY_DEFAULT_REQUIRED_RISE = 19,
    DELAY_DEFAULT_REQUIRED_FALL = 20,
    DELAY_DEFAULT_MAX_INPUT_LOAD = 21
};

// Delay data of one gate pin, terminal or default pin. phase: 0 not set, 1
// inverting, 2 non-inverting, 3 either.
struct delay_pin_t {
    delay_time_t block;
    delay_time_t drive;
    int phase;
    double load;
    double max_load;
    delay_time_t user_time; // arrival of an input, required time of an output
};

// Owned by its node, made when first needed, not carried by node_dup.
struct delay_node_t {
    delay_time_t arrival;
    delay_time_t required;
    delay_time_t slack;
    int pin_model; // model whose pin records `pins` holds; 4: none
    int num_pins;
    delay_pin_t **pins;  // one per fanin, owned
    delay_pin_t *params; // the node's given values, NULL until first accessed
    double load;
    char *synch_clock_name;
    int synch_edge; // 0 rising, 1 falling
    int synch_flag; // 0 before the edge, 1 after
};

// Owned by its network (default_delay).
struct delay_network_t {
    delay_time_t default_arrival;
    delay_time_t default_required;
    double wire_load_slope;
    int wire_load_count;
    array_t *wire_load_table; // of double: entry i for i + 1 fanouts; NULL when empty
    delay_pin_t default_pin;  // drive, load and max load are the defaults
};

// Per-node values, codes 0 to 11. DELAY_PHASE is given as 0.0 (inverting),
// 1.0 (non-inverting) or 2.0 (unknown).
void delay_set_parameter(node_t *node, int code, double value);
double delay_get_parameter(node_t *node, int code);
// Network-wide values: set codes 12 to 21, read codes 13 to 21. Code 12
// appends a wire load; a negative value empties the table.
void delay_set_default_parameter(network_t *network, int code, double value);
double delay_get_global_parameter(network_t *network, int code);

// Synchronisation edges of terminals: a copy of the clock's name, the edge (0
// rising, 1 falling) and the flag (0 before the edge, 1 after). Setting one
// replaces the node's earlier one.
int delay_set_synch_edge(node_t *node, zeb_clock_t *clock, int edge, int flag);
// 1 with the clock, edge and flag when the node is a terminal whose recorded
// clock is a clock of its network, else 0 (the outputs untouched).
int delay_get_synch_edge(node_t *node, clock_edge_t *edge, int *flag);
// The output load, the required times and the synchronisation edge of a
// primary output's driver, copied onto the output.
void delay_copy_po_parameters(node_t *po);

void delay_free_network_record(network_t *network);
// Replaces the new network's record by a copy of the old one's (with its own
// wire-load table), or by none.
void delay_dup_network_record(network_t *new_network, network_t *old_network);
void delay_free_node_record(node_t *node);

// Replaces the target's record by a copy of the source's: the pin records
// only when the source holds some, the parameters and the clock name when
// present. What the target held before is released.
void delay_copy_node_record(node_t *from, node_t *to);
// The node's pin records count as none, so that the next use recomputes them.
void delay_invalidate_pin_records(node_t *node);
// One entry per primary input in order: the input's parameters completed by
// delay_fill_pin_defaults and detached from the input (the array owns them),
// or NULL for an input without parameters.
array_t *delay_take_pin_parameters(network_t *network);
// The target gets the source's values, each unset block, drive, load and max
// load from the node's network's default pin when set there, else from the
// fallback record; an unset phase becomes the default pin's, else 2. Target
// and source may be the same record.
void delay_fill_pin_defaults(delay_pin_t *target, delay_pin_t *source, node_t *node);

// Each gives 1 and writes the value when the node is of the named kind and
// the value (both halves of a pair) is set; otherwise 0, the output untouched.
int delay_get_pi_drive(node_t *node, delay_time_t *drive);
int delay_get_pi_arrival_time(node_t *node, delay_time_t *arrival);
int delay_get_pi_load_limit(node_t *node, double *limit);
int delay_get_po_required_time(node_t *node, delay_time_t *required);
int delay_get_po_load(node_t *node, double *load);

delay_time_t delay_pin_block(delay_pin_t *pin);
delay_time_t delay_pin_drive(delay_pin_t *pin);
double delay_pin_load(delay_pin_t *pin);
double delay_pin_max_load(delay_pin_t *pin);

// Wire load of a node with n fanouts: the table entry, beyond the table the
// slope times n, or without a slope the line through the last two entries.
// A negative n is an error of the running trace.
double compute_wire_load(network_t *network, int n);
// The slope and the table in readable form.
void delay_print_wire_load_parameters(network_t *network, FILE *stream);

// Ends the running trace, which gives 0, after appending the message (none
// when empty) to the shared error buffer. Outside any trace it is a fatal
// internal error with the message.
[[noreturn]] void delay_error(const char *message);

enum delay_model_t {
    DELAY_MODEL_UNIT = 0,
    DELAY_MODEL_LIBRARY = 1,
    DELAY_MODEL_UNIT_FANOUT = 2,
    DELAY_MODEL_MAPPED = 3,
    DELAY_MODEL_UNKNOWN = 4,
    DELAY_MODEL_TDC = 5
};

// "unit", "unit-fanout", "library", "mapped", "tdc"; anything else 4.
delay_model_t delay_get_model_from_name(const char *name);

// Loads, arrivals, required times and slacks of every node under the model:
// 1, or 0 with the message in the shared error buffer (times written so far
// stay).
int delay_trace(network_t *network, delay_model_t model);
// Runs body as a trace runs its steps: an error of the delay package inside
// it (a node the model cannot time) ends body, and the result is 0 with the
// message in the shared error buffer; otherwise body's own result.
int delay_run_guarded(int (*body)(void *data), void *data);
// What the last trace stored.
delay_time_t delay_arrival_time(node_t *node);
delay_time_t delay_required_time(node_t *node);
delay_time_t delay_slack_time(node_t *node);
double delay_load(node_t *node);
// The primary output arriving latest (rise, then fall, first one wins) and
// that arrival; NULL and -2^30 when none arrives later.
node_t *delay_latest_output(network_t *network, double *latest);

// The pin record of input pin i of the node under the model. The records of
// the unit models and of terminals are shared: the next call overwrites them.
delay_pin_t *get_pin_delay(node_t *node, int pin, delay_model_t model);
// The pin record of a primary input or output.
delay_pin_t *io_delay(node_t *node, delay_model_t model);
// The delay through the pin at the node's stored load (the block delays
// apart from primary inputs).
delay_time_t compute_delay(node_t *node, delay_pin_t *pin, delay_model_t model);
// Stores the node's load anew and gives the delay through pin i; zero for a
// primary output.
delay_time_t delay_node_pin(node_t *node, int pin, delay_model_t model);
// The load the node drives, not stored.
double delay_compute_node_load(node_t *node, delay_model_t model);
// The required time of the signal at input pin i, before the pin's delay
// (pin 0 of a primary input): 0 for a pin out of range or without a phase.
int delay_wire_required_time(node_t *node, int pin, delay_model_t model, delay_time_t *required);
// That required time less the arrival of the pin's driver (of a primary
// input itself).
int delay_wire_slack_time(node_t *node, int pin, delay_model_t model, delay_time_t *slack);
// Stores the load, drops the node's pin records and recomputes its arrival.
void delay_set_load_and_arrival(node_t *node, delay_model_t model, double load);
// Pin records and loads of the node, on standard output.
void delay_print_node_delays(node_t *node, delay_model_t model);
// The trace's per-node steps.
void set_arrival_time(node_t *node, delay_model_t model);
void set_required_time(node_t *node, double latest, delay_model_t model);

// The mapped model's pin records of a node without a gate (model 3), measured
// on the node mapped alone; failures end the running trace.
void delay_mapped_pin_records(node_t *node);
// The node alone mapped onto the current library with that cost mode: a new
// network, or NULL with the mapper's reason in the error buffer. No current
// library is an error of the running trace.
network_t *delay_map_node(node_t *node, double mode);
// The node's own pin records (one per fanin) measured as the mapped model
// does, with that cost mode; the mapped network goes to the caller. The
// pin-record model stays as it was. Failures end the running trace, or the
// program outside one.
network_t *delay_mapped_model_delay(node_t *node, double mode);

// Lets the shell's source -t and -m measure with the trace: the model codes
// by name and the latest output arrival after a trace.
void delay_install_source_measure();
