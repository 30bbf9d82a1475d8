// The small world every fanout algorithm reasons about: the library's
// buffers and inverters and the sources of the signal being buffered, kept
// in one array of delay gates addressed by index. Each delay gate carries its
// electrical data and five delay methods, so an algorithm computes required
// times, arrivals and areas by index without asking what kind the index is.
//
// The array holds four runs, in order: the non-inverting buffers, the
// inverters, the sources delivering POLAR_X and the sources delivering
// POLAR_Y. The library runs are built once per mapping run; sources come and
// go around each fanout problem. One run is active at a time.
#pragma once

#include "mapping/delay.h"
#include "mapping/fanout/pwl.h"
#include "mapping/map.h"

struct lib_gate_t;

// The two polarities of a signal: sources, sink groups and trees come in
// such pairs.
enum { POLAR_X = 0, POLAR_Y = 1 };

enum delay_gate_type_t { GATE_BUFFER = 0, GATE_SOURCE = 1 };
// What a source's arrival is computed from: the primary input's data, the
// bound gate and its current pin arrivals, or the load-dependent mapper's
// arrival functions.
enum delay_source_type_t { SOURCE_PI = 0, SOURCE_INTERNAL = 1, SOURCE_PWL = 2 };

// A (rise, fall) pair of arrival functions of the load, owned by the caller.
struct delay_pwl_t {
    pwl_t *rise;
    pwl_t *fall;
};

struct delay_gate_t;
typedef delay_time_t (*delay_intrinsic_method_t)(delay_time_t t, delay_gate_t *gate);
typedef delay_time_t (*delay_load_method_t)(delay_time_t t, delay_gate_t *gate, double load);
typedef delay_pwl_t (*delay_pwl_method_t)(delay_time_t t, delay_gate_t *gate, double load);

struct delay_gate_t {
    int type; // delay_gate_type_t
    struct {
        int is_inverter; // 1 when the first input pin inverts
        double area;
        double load;        // what the buffer presents to its driver
        delay_time_t block; // intrinsic delay of the first input pin
        delay_time_t drive; // delay per unit load of the first input pin
        lib_gate_t *gate;
    } buffer;
    struct {
        int type; // delay_source_type_t
        node_t *node;
        int polarity;
        delay_time_t arrival; // SOURCE_PI: the mapper's arrival of the input
        delay_time_t drive;   // SOURCE_PI: the mapper's drive of the input
        int ninputs;          // SOURCE_INTERNAL: the bound inputs
        delay_pin_t **delay_info;
        delay_time_t **pin_arrivals; // SOURCE_INTERNAL: into MAP(node), owned array
        // SOURCE_PWL reads the arrival functions of the node's BIN record.
    } source;
    double max_load;
    delay_intrinsic_method_t backward_intrinsic;
    delay_load_method_t backward_load;
    delay_intrinsic_method_t forward_intrinsic;
    delay_load_method_t forward_load;
    delay_pwl_method_t arrival_pwl;
};

// The bounds of the four runs: buffers [0, inverter_start), inverters
// [inverter_start, inverter_end), POLAR_X sources [source_start,
// neg_source_start), POLAR_Y sources [neg_source_start, neg_source_end).
// source_start is inverter_end; n_delay_gates is neg_source_end, the number
// of live delay gates.
struct n_gates_t {
    int inverter_start;
    int inverter_end;
    int source_start;
    int neg_source_start;
    int neg_source_end;
    int n_delay_gates;
};

// Builds the library runs from the current library's classes of "f=a;" and
// "f=!a;" (either may be missing) and makes the options the run's, whose
// load_limit and load_penalty the load methods read.
void fanout_delay_init(map_options_t *options);
// Appends one buffer delay gate per gate of the class with the equation's
// function, in class order; nothing when no class has it.
void fanout_delay_add_class_gates(library_t *library, const char *equation);
void fanout_delay_end();

// POLAR_X sources must all come before the first POLAR_Y source.
void fanout_delay_add_source(node_t *node, int polarity, int source_type);
// SOURCE_PI for a primary input, SOURCE_INTERNAL otherwise.
void fanout_delay_add_mapped_source(node_t *node, int polarity);
// SOURCE_PI for a primary input, SOURCE_PWL otherwise.
void fanout_delay_add_pwl_source(node_t *node, int polarity);
// Frees every source; the library runs stay.
void fanout_delay_free_sources();
void fanout_delay_get_bounds(n_gates_t *bounds);

void fanout_delay_setup_gate(delay_gate_t *gate);
void fanout_delay_free_gate(delay_gate_t *gate);

// Queries by live index.
double fanout_delay_get_buffer_load(int index);
double fanout_delay_get_area(int index); // 0.0 for a source
node_t *fanout_delay_get_source_node(int index);
int fanout_delay_get_source_polarity(int index);
lib_gate_t *fanout_delay_get_buffer_gate(int index);
int fanout_delay_buffer_is_inverter(int index);
// The smallest live index of a buffer or inverter with the gate, of a
// source with the node; -1 for none.
int fanout_delay_get_buffer_index(lib_gate_t *gate);
int fanout_delay_get_source_index(node_t *node);

// Required at a buffer input = backward_intrinsic (backward_load (required
// at its output, load)); for a source, backward_load gives its slack at that
// load. Arrival at a buffer output = forward_load (forward_intrinsic
// (arrival at its input), load); a source's forward_load, from ZERO_DELAY,
// gives its arrival at that load. A source has no intrinsic part. A load
// above the gate's max load counts load_penalty times when load_limit is on.
delay_time_t fanout_delay_backward_intrinsic(delay_time_t t, int index);
delay_time_t fanout_delay_backward_load(delay_time_t t, int index, double load);
delay_time_t fanout_delay_forward_intrinsic(delay_time_t t, int index);
delay_time_t fanout_delay_forward_load(delay_time_t t, int index, double load);
// The gate's output arrival functions of the load, from the arrival t at its
// input (ZERO_DELAY for a source).
delay_pwl_t fanout_delay_arrival_pwl(int index, double load, delay_time_t t);

// How many copies k (1..max_n) of buffer b the source or buffer s should
// drive, the copies sharing the total load equally.
int fanout_delay_get_buffer_fanout(int s, int b, double load, int max_n);
int fanout_delay_search_buffer_fanout(int s, int b, double load, int max_n, int from, int to);

// The mapping run's side of the model: the estimated load of n fanouts under
// the run's load_estimation, and the end of the run's delay data.
double map_load_estimate(int n);
void map_delay_end();
