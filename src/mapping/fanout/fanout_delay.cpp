/*
 * Models the delays of buffers, inverters and signal sources as records in one array, and answers
 * required-time, arrival and area questions by index. fanout_delay_init builds the library part,
 * sources are then added and dropped around each fanout problem, and fanout_delay_end releases the
 * rest. A query passes its index through gate_at and then calls the function pointers that
 * fanout_delay_setup_gate chose for that record. The array and its bounds are file-level state, so
 * both must change together, and any index kept across fanout_delay_free_sources may be dead. The
 * last two functions use the same methods to choose how many copies of a buffer to place.
 */
#include "mapping/fanout/fanout_delay.h"

#include "foundation/array.h"
#include "foundation/util.h"
#include "mapping/bin_delay.h"
#include "mapping/library.h"
#include "mapping/map_int.h"
#include "network/node_algebra.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

const char *const kSource = "fanout_delay";
// Serves as the max load of SOURCE_PWL gates, so that penalized leaves ordinary loads on them
// unchanged.
const double kInfinity = 1073741824.0;

// Phases of a pin record.
const int kPhaseInv = 1;
// A pin phase equal to neither constant makes fanout_delay_setup_gate fall back on the function of
// the gate's class.
const int kPhaseNoninv = 2;

array_t *delay_gates = nullptr; // of delay_gate_t *; slots at or past n_delay_gates are dead
// All zeros before the first fanout_delay_init and again after fanout_delay_end, which makes
// gate_at refuse every index in those states.
n_gates_t n_gates;

// The tolerance applies to rise and fall separately. The source methods use this to check that
// they were started from ZERO_DELAY.
bool is_equal(delay_time_t a, delay_time_t b) {
    return std::fabs(a.rise - b.rise) < 0.0001 && std::fabs(a.fall - b.fall) < 0.0001;
}
#define IS_EQUAL(a, b) is_equal((a), (b))

// A dead slot has been freed, so the index is checked against the live
// gates, not only against the array.
delay_gate_t *gate_at(int index) {
    util_assert(index >= 0 && index < n_gates.n_delay_gates, kSource);
    return array_fetch(delay_gate_t *, delay_gates, index);
}

// ---- Buffers and inverters ----

delay_time_t noninv_backward_intrinsic(delay_time_t t, delay_gate_t *g) {
    return {t.rise - g->buffer.block.rise, t.fall - g->buffer.block.fall};
}

// An input rise causes the output fall, so the required rise at the input comes from the fall at
// the output. With required (10, 8) and block (1, 2), the result is rise 8 - 2 = 6 and fall 10 - 1
// = 9.
delay_time_t inv_backward_intrinsic(delay_time_t t, delay_gate_t *g) {
    return {t.fall - g->buffer.block.fall, t.rise - g->buffer.block.rise};
}

// Works on output edges, so buffers and inverters share it without a swap; for an inverter the
// swap follows in inv_backward_intrinsic.
delay_time_t buffer_backward_load(delay_time_t t, delay_gate_t *g, double load) {
    return {t.rise - g->buffer.drive.rise * load, t.fall - g->buffer.drive.fall * load};
}

delay_time_t noninv_forward_intrinsic(delay_time_t t, delay_gate_t *g) {
    return {t.rise + g->buffer.block.rise, t.fall + g->buffer.block.fall};
}

// The mirror of inv_backward_intrinsic: block is indexed by the output edge, the arrival by the
// opposite input edge. Arrival (3, 5) with block (1, 2) gives rise 5 + 1 = 6 and fall 3 + 2 = 5.
delay_time_t inv_forward_intrinsic(delay_time_t t, delay_gate_t *g) {
    return {t.fall + g->buffer.block.rise, t.rise + g->buffer.block.fall};
}

delay_time_t buffer_forward_load(delay_time_t t, delay_gate_t *g, double load) {
    return {t.rise + g->buffer.drive.rise * load, t.fall + g->buffer.drive.fall * load};
}

// The output arrival as a line of the load from the arrival t; the pair is
// the same for an inverter, whose swap is in forward_intrinsic.
delay_pwl_t buffer_arrival_pwl(delay_time_t t, delay_gate_t *gate, double) {
    // One point per edge describes the whole line: at load 0 the value is t, and the slope is the
    // drive. No block is added here, so t counts as the arrival with the intrinsic part already in
    // it.
    util_assert(gate->type == GATE_BUFFER, kSource);
    pwl_point_t rise = {0.0, t.rise, gate->buffer.drive.rise, nullptr};
    pwl_point_t fall = {0.0, t.fall, gate->buffer.drive.fall, nullptr};
    return {pwl_create_linear_max(1, &rise), pwl_create_linear_max(1, &fall)};
}

// ---- Sources ----

[[noreturn]] delay_time_t source_intrinsic(delay_time_t, delay_gate_t *) {
    // Both intrinsic slots of a source point here, so a caller that treats a source index like a
    // buffer stops at once instead of getting a wrong time.
    util_fail(kSource, "attempt to compute the intrinsic of a source");
}

// A straight line in the load: with arrival 2, drive 0.5 and load 4 the edge arrives at 0.5 * 4 +
// 2 = 4.
delay_time_t pi_arrival(delay_gate_t *source, double load) {
    return {source->source.drive.rise * load + source->source.arrival.rise,
            source->source.drive.fall * load + source->source.arrival.fall};
}

// Subtracts the source's own arrival from the required time t, so the result is a slack: required
// 10 against an arrival of 4 leaves 6, and a negative value means the signal is late.
delay_time_t pi_backward_load(delay_time_t t, delay_gate_t *source, double load) {
    util_assert(source->type == GATE_SOURCE && source->source.type == SOURCE_PI, kSource);
    delay_time_t a = pi_arrival(source, load);
    return {t.rise - a.rise, t.fall - a.fall};
}

// A source has no input to arrive at, so the arrival argument must be ZERO_DELAY and adds nothing
// to the result.
delay_time_t pi_forward_load(delay_time_t arrival, delay_gate_t *source, double load) {
    util_assert(source->type == GATE_SOURCE && source->source.type == SOURCE_PI, kSource);
    util_assert(IS_EQUAL(arrival, ZERO_DELAY), kSource);
    return pi_arrival(source, load);
}

// The pin arrivals are read through pointers into the node's mapping record, so a change made
// there after set-up shows in the next call.
delay_time_t internal_arrival(delay_gate_t *source, double load) {
    return map_compute_arrival(source->source.ninputs, source->source.pin_arrivals,
                               source->source.delay_info, load);
}

delay_time_t internal_backward_load(delay_time_t t, delay_gate_t *source, double load) {
    util_assert(source->type == GATE_SOURCE && source->source.type == SOURCE_INTERNAL, kSource);
    delay_time_t a = internal_arrival(source, load);
    return {t.rise - a.rise, t.fall - a.fall};
}

delay_time_t internal_forward_load(delay_time_t arrival, delay_gate_t *source, double load) {
    util_assert(source->type == GATE_SOURCE && source->source.type == SOURCE_INTERNAL, kSource);
    util_assert(IS_EQUAL(arrival, ZERO_DELAY), kSource);
    return internal_arrival(source, load);
}

// The arrival functions of sources come from the delay-driven mapper: a
// primary input's lines, a gate's functions over its current pin arrivals,
// the bucket of a node's cost holding the load.
delay_time_t pwl_arrival(delay_gate_t *source, double load) {
    return bin_arrival_pwl(BIN(source->source.node)->cost, load);
}

delay_time_t pwl_backward_load(delay_time_t t, delay_gate_t *source, double load) {
    util_assert(source->type == GATE_SOURCE && source->source.type == SOURCE_PWL, kSource);
    delay_time_t a = pwl_arrival(source, load);
    return {t.rise - a.rise, t.fall - a.fall};
}

delay_time_t pwl_forward_load(delay_time_t arrival, delay_gate_t *source, double load) {
    util_assert(source->type == GATE_SOURCE && source->source.type == SOURCE_PWL, kSource);
    util_assert(IS_EQUAL(arrival, ZERO_DELAY), kSource);
    return pwl_arrival(source, load);
}

delay_pwl_t pi_arrival_pwl(delay_time_t arrival, delay_gate_t *source, double) {
    util_assert(source->type == GATE_SOURCE && source->source.type == SOURCE_PI, kSource);
    util_assert(IS_EQUAL(arrival, ZERO_DELAY), kSource);
    return bin_pi_delay_pwl(source->source.node);
}

delay_pwl_t internal_arrival_pwl(delay_time_t arrival, delay_gate_t *source, double) {
    util_assert(source->type == GATE_SOURCE && source->source.type == SOURCE_INTERNAL, kSource);
    util_assert(IS_EQUAL(arrival, ZERO_DELAY), kSource);
    // The pins are a local copy, filled with the arrivals as they stand at this call; the other
    // pin fields keep the template's values.
    int n = source->source.ninputs;
    std::vector<bin_pin_info_t> pins((size_t)n, bin_pin_info_template());
    for (int i = 0; i < n; i++)
        pins[(size_t)i].arrival = *source->source.pin_arrivals[i];
    return bin_gate_pwl(MAP(source->source.node)->gate, n, pins.data());
}

delay_pwl_t pwl_arrival_pwl(delay_time_t arrival, delay_gate_t *source, double load) {
    util_assert(source->type == GATE_SOURCE && source->source.type == SOURCE_PWL, kSource);
    util_assert(IS_EQUAL(arrival, ZERO_DELAY), kSource);
    delay_pwl_t bucket = bin_find_bucket(BIN(source->source.node)->cost, load);
    // The bucket still belongs to the node's cost while the caller owns what is returned, so the
    // pair is duplicated. Clearing the data below then touches the copies and not the mapper's
    // record.
    delay_pwl_t copy = {pwl_dup(bucket.rise), pwl_dup(bucket.fall)};
    pwl_set_data(copy.rise, nullptr);
    pwl_set_data(copy.fall, nullptr);
    return copy;
}

// Source kinds differ in three methods only; the two intrinsic slots get the failing function for
// all of them.
void set_source_methods(delay_gate_t *g, delay_load_method_t backward_load,
                        delay_load_method_t forward_load, delay_pwl_method_t arrival_pwl) {
    g->backward_intrinsic = source_intrinsic;
    g->backward_load = backward_load;
    g->forward_intrinsic = source_intrinsic;
    g->forward_load = forward_load;
    g->arrival_pwl = arrival_pwl;
}

delay_gate_t *new_delay_gate(int type) {
    // The record starts from zeros, so pin_arrivals stays null until set-up allocates it, and
    // fanout_delay_free_gate tests for that.
    delay_gate_t *g = ALLOC(delay_gate_t, 1);
    *g = delay_gate_t{};
    g->type = type;
    return g;
}

// Above the limit the whole load is scaled, not just the excess, so the delay jumps there. With
// max_load 10 and penalty 3, a load of 10 stays 10 but 12 counts as 36. A load_limit of 0 switches
// this off.
double penalized(delay_gate_t *g, double load) {
    if (map_run_options().load_limit != 0 && load > g->max_load)
        return load * map_run_options().load_penalty;
    return load;
}

} // namespace

// ---- Set-up and tear-down ----

void fanout_delay_init(map_options_t *options) {
    // A run that stopped before its end leaves its model behind.
    fanout_delay_end();
    map_set_run_options(*options);
    library_t *library = lib_get_library();
    util_assert(library != NIL(library_t), kSource);
    delay_gates = array_alloc(sizeof(delay_gate_t *), 0);
    // The order of the two calls defines the runs: the array length between them is where the
    // inverters start. Three buffers and two inverters give inverter_start 3 and inverter_end 5.
    fanout_delay_add_class_gates(library, "f=a;");
    n_gates.inverter_start = array_n(delay_gates);
    fanout_delay_add_class_gates(library, "f=!a;");
    int count = array_n(delay_gates);
    n_gates.inverter_end = n_gates.source_start = count;
    // Both source runs start empty, right behind the last inverter.
    n_gates.neg_source_start = n_gates.neg_source_end = n_gates.n_delay_gates = count;
    for (int i = 0; i < count; i++)
        fanout_delay_setup_gate(array_fetch(delay_gate_t *, delay_gates, i));
}

void fanout_delay_add_class_gates(library_t *library, const char *equation) {
    network_t *function = lib_read_eqn(equation);
    if (function == nullptr)
        return;
    // The class lookup and the inverting test both read the small network, so it can be freed only
    // after the two of them.
    lib_class_t *c = lib_get_class(function, library);
    int inverting = network_num_po(function) > 0 &&
                    node_function(network_get_po(function, 0)->fanin[0]) == NODE_INV;
    network_free(function);
    if (c == nullptr)
        return;
    for (ls_item *item = c->gates->first; item != nullptr; item = item->next) {
        delay_gate_t *g = new_delay_gate(GATE_BUFFER);
        g->buffer.gate = (lib_gate_t *)item->data;
        // What the function says, for a pin whose phase does not.
        g->buffer.is_inverter = inverting;
        array_insert_last(delay_gate_t *, delay_gates, g);
    }
}

// Returns at once when no model exists, so fanout_delay_init can call it unconditionally and a
// repeated call does nothing.
void fanout_delay_end() {
    if (delay_gates == nullptr)
        return;
    // Sources go first because their slots lie past source_start; the loop below then covers just
    // the library gates.
    fanout_delay_free_sources();
    for (int i = 0; i < n_gates.source_start; i++)
        fanout_delay_free_gate(array_fetch(delay_gate_t *, delay_gates, i));
    array_free(delay_gates);
    delay_gates = nullptr;
    n_gates = n_gates_t{};
}

void fanout_delay_add_source(node_t *node, int polarity, int source_type) {
    // A POLAR_X source goes into slot neg_source_start, which would already hold the first POLAR_Y
    // source if one had been added.
    if (polarity == POLAR_X && n_gates.neg_source_start < n_gates.neg_source_end)
        util_fail(kSource, "fanout_delay_add_source: should add positive sources first");
    if (polarity != POLAR_X && polarity != POLAR_Y)
        util_fail(kSource, "illegal polarity in fanout_delay_add_source");
    delay_gate_t *g = new_delay_gate(GATE_SOURCE);
    g->source.node = node;
    g->source.polarity = polarity;
    g->source.type = source_type;
    // Set-up reads the node, so the node's mapping data must be in place before its source is
    // added.
    fanout_delay_setup_gate(g);
    if (polarity == POLAR_X) {
        // The POLAR_Y run is still empty here, so this slot is also the end of the live gates.
        array_insert(delay_gate_t *, delay_gates, n_gates.neg_source_start, g);
        n_gates.neg_source_start++;
    } else {
        array_insert(delay_gate_t *, delay_gates, n_gates.neg_source_end, g);
    }
    // Either polarity moves the common end. From source_start 5, two POLAR_X sources and one
    // POLAR_Y source give neg_source_start 7 and neg_source_end 8.
    n_gates.neg_source_end++;
    n_gates.n_delay_gates++;
}

void fanout_delay_add_mapped_source(node_t *node, int polarity) {
    fanout_delay_add_source(node, polarity,
                            node->type == PRIMARY_INPUT ? SOURCE_PI : SOURCE_INTERNAL);
}

void fanout_delay_add_pwl_source(node_t *node, int polarity) {
    fanout_delay_add_source(node, polarity, node->type == PRIMARY_INPUT ? SOURCE_PI : SOURCE_PWL);
}

void fanout_delay_free_sources() {
    for (int i = n_gates.source_start; i < n_gates.n_delay_gates; i++) {
        fanout_delay_free_gate(array_fetch(delay_gate_t *, delay_gates, i));
        // The array keeps its length and the slot is nulled; later sources are written into the
        // same slots. Only the bounds reset below mark these slots as dead.
        array_insert(delay_gate_t *, delay_gates, i, NIL(delay_gate_t));
    }
    n_gates.neg_source_start = n_gates.neg_source_end = n_gates.n_delay_gates =
        n_gates.source_start;
}

void fanout_delay_get_bounds(n_gates_t *bounds) {
    *bounds = n_gates;
}

void fanout_delay_setup_gate(delay_gate_t *g) {
    if (g->type == GATE_BUFFER) {
        lib_gate_t *gate = g->buffer.gate;
        util_assert(gate != NIL(lib_gate_t), kSource);
        util_assert(gate->delay_info != nullptr && gate->delay_info[0] != nullptr, kSource);
        // The first pin alone supplies the load, block, drive, phase and max load of a buffer
        // gate.
        delay_pin_t *pin = gate->delay_info[0];
        g->max_load = delay_pin_max_load(pin);
        g->buffer.area = lib_gate_area(gate);
        g->buffer.load = delay_pin_load(pin);
        g->buffer.block = delay_pin_block(pin);
        g->buffer.drive = delay_pin_drive(pin);
        g->backward_load = buffer_backward_load;
        g->forward_load = buffer_forward_load;
        g->arrival_pwl = buffer_arrival_pwl;
        // A definite pin phase overrides the is_inverter value that fanout_delay_add_class_gates
        // took from the equation.
        if (pin->phase == kPhaseInv) {
            g->buffer.is_inverter = 1;
            g->backward_intrinsic = inv_backward_intrinsic;
            g->forward_intrinsic = inv_forward_intrinsic;
        } else if (pin->phase == kPhaseNoninv) {
            g->buffer.is_inverter = 0;
            g->backward_intrinsic = noninv_backward_intrinsic;
            g->forward_intrinsic = noninv_forward_intrinsic;
        } else if (g->buffer.is_inverter) {
            // A pin of phase UNKNOWN (either) on a gate of the inverter
            // class: its function fixes the phase.
            g->backward_intrinsic = inv_backward_intrinsic;
            g->forward_intrinsic = inv_forward_intrinsic;
        } else {
            g->backward_intrinsic = noninv_backward_intrinsic;
            g->forward_intrinsic = noninv_forward_intrinsic;
        }
        return;
    }
    if (g->type != GATE_SOURCE)
        util_fail(kSource, "unexpected delay_gate type");
    node_t *node = g->source.node;
    util_assert(node != NIL(node_t), kSource);
    switch (g->source.type) {
    case SOURCE_INTERNAL: {
        util_assert(MAP(node)->gate != NIL(lib_gate_t), kSource);
        util_assert(MAP(node)->ninputs > 0, kSource);
        lib_gate_t *gate = MAP(node)->gate;
        int n = MAP(node)->ninputs;
        g->max_load = delay_pin_max_load(gate->delay_info[0]);
        g->source.ninputs = n;
        g->source.delay_info = gate->delay_info;
        // The pointer array is owned by this record, but its entries point into the node's
        // pin_arrival storage, which must stay in place as long as the source lives.
        g->source.pin_arrivals = ALLOC(delay_time_t *, n);
        for (int i = 0; i < n; i++)
            g->source.pin_arrivals[i] = &MAP(node)->pin_arrival[i];
        set_source_methods(g, internal_backward_load, internal_forward_load, internal_arrival_pwl);
        break;
    }
    case SOURCE_PI:
        g->max_load = map_pi_load_limit(node);
        // Arrival and drive are copied here, unlike the pin arrivals of an internal source, so
        // later changes to the mapper's values need a new source.
        g->source.arrival = map_pi_arrival(node);
        g->source.drive = map_pi_drive(node);
        set_source_methods(g, pi_backward_load, pi_forward_load, pi_arrival_pwl);
        break;
    case SOURCE_PWL:
        util_assert(node->type != PRIMARY_INPUT, kSource);
        util_assert(BIN(node) != NIL(bin_t), kSource);
        g->max_load = kInfinity;
        set_source_methods(g, pwl_backward_load, pwl_forward_load, pwl_arrival_pwl);
        break;
    default:
        util_fail(kSource, "unexpected delay_gate type");
    }
}

void fanout_delay_free_gate(delay_gate_t *g) {
    if (g->type == GATE_SOURCE) {
        // Releases the array of pointers, not the arrivals they point to, which belong to the
        // node's mapping record.
        if (g->source.type == SOURCE_INTERNAL && g->source.pin_arrivals != nullptr)
            util_release(g->source.pin_arrivals);
    } else if (g->type != GATE_BUFFER) {
        util_fail(kSource, "unexpected delay_gate type");
    }
    util_release(g);
}

// ---- Queries ----

double fanout_delay_get_buffer_load(int index) {
    delay_gate_t *buffer = gate_at(index);
    util_assert(buffer->type == GATE_BUFFER, kSource);
    return buffer->buffer.load;
}

double fanout_delay_get_area(int index) {
    delay_gate_t *g = gate_at(index);
    return g->type == GATE_BUFFER ? g->buffer.area : 0.0;
}

node_t *fanout_delay_get_source_node(int index) {
    delay_gate_t *delay_gate = gate_at(index);
    util_assert(delay_gate->type == GATE_SOURCE, kSource);
    return delay_gate->source.node;
}

int fanout_delay_get_source_polarity(int index) {
    delay_gate_t *delay_gate = gate_at(index);
    util_assert(delay_gate->type == GATE_SOURCE, kSource);
    return delay_gate->source.polarity;
}

lib_gate_t *fanout_delay_get_buffer_gate(int index) {
    delay_gate_t *delay_gate = gate_at(index);
    util_assert(delay_gate->type == GATE_BUFFER, kSource);
    return delay_gate->buffer.gate;
}

int fanout_delay_buffer_is_inverter(int index) {
    delay_gate_t *delay_gate = gate_at(index);
    util_assert(delay_gate->type == GATE_BUFFER, kSource);
    return delay_gate->buffer.is_inverter;
}

int fanout_delay_get_buffer_index(lib_gate_t *gate) {
    // Stopping at n_delay_gates keeps the scan off the nulled slots that freed sources leave
    // behind.
    for (int i = 0; i < n_gates.n_delay_gates; i++) {
        delay_gate_t *g = array_fetch(delay_gate_t *, delay_gates, i);
        if (g->type == GATE_BUFFER && g->buffer.gate == gate)
            return i;
    }
    return -1;
}

int fanout_delay_get_source_index(node_t *node) {
    for (int i = 0; i < n_gates.n_delay_gates; i++) {
        delay_gate_t *g = array_fetch(delay_gate_t *, delay_gates, i);
        if (g->type == GATE_SOURCE && g->source.node == node)
            return i;
    }
    return -1;
}

// ---- Methods by index ----

delay_time_t fanout_delay_backward_intrinsic(delay_time_t t, int index) {
    delay_gate_t *g = gate_at(index);
    return g->backward_intrinsic(t, g);
}

delay_time_t fanout_delay_backward_load(delay_time_t t, int index, double load) {
    delay_gate_t *g = gate_at(index);
    // The penalty is applied here, before dispatch, so a method called directly on a record would
    // see the plain load.
    return g->backward_load(t, g, penalized(g, load));
}

delay_time_t fanout_delay_forward_intrinsic(delay_time_t t, int index) {
    delay_gate_t *g = gate_at(index);
    return g->forward_intrinsic(t, g);
}

delay_time_t fanout_delay_forward_load(delay_time_t t, int index, double load) {
    delay_gate_t *g = gate_at(index);
    return g->forward_load(t, g, penalized(g, load));
}

delay_pwl_t fanout_delay_arrival_pwl(int index, double load, delay_time_t t) {
    delay_gate_t *g = gate_at(index);
    // The load is passed on without a penalty; of the arrival_pwl methods only the SOURCE_PWL one
    // uses it, to pick the bucket.
    return g->arrival_pwl(t, g, load);
}

// ---- Number of buffer copies ----

int fanout_delay_get_buffer_fanout(int s, int b, double load, int max_n) {
    // For a source s no closed form is tried and every count from 1 to max_n is searched, so max_n
    // must be at least 1.
    int from = 1, to = max_n;
    if (s < n_gates.source_start) {
        delay_gate_t *source = gate_at(s);
        delay_gate_t *buffer = gate_at(b);
        util_assert(source->type == GATE_BUFFER && buffer->type == GATE_BUFFER, kSource);
        // What one more copy adds to the load of s, with the wire load taken as proportional to
        // the number of copies.
        double per_copy = map_wire_load(1) + buffer->buffer.load;
        double c_r = source->buffer.drive.rise * per_copy;
        double c_f = source->buffer.drive.fall * per_copy;
        double a_r, a_f;
        // Pairs edges as seen at the output of s: through an inverter, a rise there becomes a fall
        // at the copies' outputs, so the copies' drives are swapped.
        if (buffer->buffer.is_inverter == 0) {
            a_r = buffer->buffer.drive.rise * load;
            a_f = buffer->buffer.drive.fall * load;
        } else if (buffer->buffer.is_inverter == 1) {
            a_r = buffer->buffer.drive.fall * load;
            a_f = buffer->buffer.drive.rise * load;
        } else {
            util_fail(kSource, "unexpected buffer type");
        }
        // Where the copies' own delay and their load on s balance.
        double x_r = std::fabs(c_r) < 0.0001 ? max_n : std::sqrt(a_r / c_r);
        double x_f = std::fabs(c_f) < 0.0001 ? max_n : std::sqrt(a_f / c_f);
        // The window spans the best counts of both edges: 3 and 4.5 give lo = 3 and hi =
        // floor(5.5) = 5.
        double lo = std::floor(std::min(x_r, x_f));
        double hi = std::floor(std::max(x_r, x_f) + 1.0);
        // Clamped as doubles, so that no out-of-range value is converted.
        if (!(hi < max_n))
            hi = max_n;
        // Written as a negated test so that a NaN also ends up at 1, just as it ends up at max_n
        // for hi.
        if (!(lo > 1.0))
            lo = 1.0;
        // Happens when both optima lie beyond max_n: with 6, 7 and max_n 4, hi becomes 4 and lo
        // follows it, leaving a single candidate.
        if (lo > hi)
            lo = hi;
        from = (int)lo;
        to = (int)hi;
    }
    return fanout_delay_search_buffer_fanout(s, b, load, max_n, from, to);
}

int fanout_delay_search_buffer_fanout(int s, int b, double load, int max_n, int from, int to) {
    util_assert(from <= to && from > 0 && to <= max_n, kSource);
    if (from == to)
        return from;
    double buffer_load = fanout_delay_get_buffer_load(b);
    // The first count is the answer until a later one does better: delays
    // beyond the infinite time of the model (a library may give any) leave
    // every count below MINUS_INFINITY, and still one must be chosen.
    double best = MINUS_INFINITY.rise;
    int k = from;
    for (int n = from; n <= to; n++) {
        // Starting from a required time of zero, go back through one copy carrying its share of
        // the load, then through s driving all n inputs and their wires. This uses the real wire
        // load and the penalties, which the estimate of the window leaves out.
        delay_time_t t = fanout_delay_backward_load(ZERO_DELAY, b, load / n);
        t = fanout_delay_backward_intrinsic(t, b);
        t = fanout_delay_backward_load(t, s, n * buffer_load + map_wire_load(n));
        // The worse edge decides. The strict comparison below keeps the smaller count when two are
        // equally good.
        double value = GETMIN(t);
        if (value > best) {
            best = value;
            k = n;
        }
    }
    return k;
}
