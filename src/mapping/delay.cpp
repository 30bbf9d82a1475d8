// Delay records and parameters.
#include "mapping/delay.h"

#include "foundation/util.h"
#include "mapping/delay_int.h"
#include "shell/shell.h"

#include <initializer_list>

namespace delay_detail {

// Keeps the delay data given for nodes and networks in records made on first use. Numbered
// parameter codes are mapped to fields of those records, with an exact sentinel marking a value
// nobody gave. Making the first record of each kind also installs the callbacks that later release
// or copy such records. Readers of pin data fill unset fields in a fixed order: the record's own
// value, the network's default pin, then a constant fallback. Wire loads come from a per-network
// table that is extended beyond its end. Errors either unwind to the running trace or are fatal,
// depending on a shared count of running traces.
const delay_pin_t unit_pin = {{1.0, 1.0}, {0.0, 0.0}, 2, 1.0, kInfinity, {0.0, 0.0}};
// The drive of 0.2 makes delay grow with load. Without a wire load, three gate inputs load a node
// with 3 * 1.0, so a pin delays 1.0 + 0.2 * 3 = 1.6.
const delay_pin_t unit_fanout_pin = {{1.0, 1.0}, {0.2, 0.2}, 2, 1.0, kInfinity, {0.0, 0.0}};
// The phase here is 2, not 0, so a record copied from this one already counts as having a phase.
// Code that needs an unset phase must clear it afterwards, as node_params does.
const delay_pin_t not_set_pin = {
    {DELAY_NOT_SET, DELAY_NOT_SET}, {DELAY_NOT_SET, DELAY_NOT_SET}, 2, DELAY_NOT_SET, DELAY_NOT_SET,
    {DELAY_NOT_SET, DELAY_NOT_SET}};
// Last resort of delay_fill_pin_defaults: no delay, no load and no limit on the load.
const delay_pin_t fallback_pin = {{0.0, 0.0}, {0.0, 0.0}, 2, 0.0, kInfinity, {0.0, 0.0}};

// A count rather than a flag, because guarded runs can nest and leaving an inner one must not make
// the outer one look finished.
int running_traces = 0;

} // namespace delay_detail

using namespace delay_detail;

namespace {

// The records are released with their node and network: the package hangs
// its release (and copy) on them the first time it makes one.
void hook_node_records() {
    // The flag is process-wide, so one registration serves the records of all nodes.
    static bool hooked = false;
    if (!hooked) {
        node_register_daemon(DAEMON_FREE, delay_free_node_record);
        hooked = true;
    }
}

void hook_network_records() {
    static bool hooked = false;
    if (!hooked) {
        // Release and copy are installed together, since a network record owns its wire-load table
        // and a plain struct copy would leave two owners.
        network_set_delay_hooks(delay_free_network_record, delay_dup_network_record);
        hooked = true;
    }
}

// The field of a per-node code, NULL for the phase and for bad codes.
double *node_field(delay_pin_t *p, int code) {
    switch (code) {
    case DELAY_BLOCK_RISE:
        return &p->block.rise;
    case DELAY_BLOCK_FALL:
        return &p->block.fall;
    case DELAY_DRIVE_RISE:
        return &p->drive.rise;
    case DELAY_DRIVE_FALL:
        return &p->drive.fall;
    // Both load codes reach one field, just as arrival and required codes share user_time below.
    // Setting a required time therefore overwrites an arrival given on the same node; the kind of
    // node decides which meaning applies.
    case DELAY_OUTPUT_LOAD:
    case DELAY_INPUT_LOAD:
        return &p->load;
    case DELAY_MAX_INPUT_LOAD:
        return &p->max_load;
    case DELAY_ARRIVAL_RISE:
    case DELAY_REQUIRED_RISE:
        return &p->user_time.rise;
    case DELAY_ARRIVAL_FALL:
    case DELAY_REQUIRED_FALL:
        return &p->user_time.fall;
    default:
        return nullptr;
    }
}

// The field of a network-wide code 13 to 21, else NULL.
double *network_field(delay_network_t *r, int code) {
    // DELAY_ADD_WIRE_LOAD has no field here because it appends to a table. The setter handles it
    // before asking, and the getter treats it as a bad code.
    switch (code) {
    case DELAY_WIRE_LOAD_SLOPE:
        return &r->wire_load_slope;
    case DELAY_DEFAULT_DRIVE_RISE:
        return &r->default_pin.drive.rise;
    case DELAY_DEFAULT_DRIVE_FALL:
        return &r->default_pin.drive.fall;
    case DELAY_DEFAULT_OUTPUT_LOAD:
        return &r->default_pin.load;
    case DELAY_DEFAULT_ARRIVAL_RISE:
        return &r->default_arrival.rise;
    case DELAY_DEFAULT_ARRIVAL_FALL:
        return &r->default_arrival.fall;
    case DELAY_DEFAULT_REQUIRED_RISE:
        return &r->default_required.rise;
    case DELAY_DEFAULT_REQUIRED_FALL:
        return &r->default_required.fall;
    case DELAY_DEFAULT_MAX_INPUT_LOAD:
        return &r->default_pin.max_load;
    default:
        return nullptr;
    }
}

// delay_pin_t holds no pointers, so a plain assignment copies it completely. The caller owns the
// result.
delay_pin_t *pin_copy(const delay_pin_t *pin) {
    delay_pin_t *copy = ALLOC(delay_pin_t, 1);
    *copy = *pin;
    return copy;
}

// Releases the pin records, the parameters and the clock name a record holds.
void release_owned(delay_node_t *r) {
    // The individual records go first, while the array that leads to them still exists. The record
    // itself stays allocated for the caller to release or refill.
    for (int i = 0; i < r->num_pins; i++)
        FREE(r->pins[i]);
    FREE(r->pins);
    r->num_pins = 0;
    FREE(r->params);
    FREE(r->synch_clock_name);
}

// Both halves set.
bool pair_set(double rise, double fall) {
    return rise != DELAY_NOT_SET && fall != DELAY_NOT_SET;
}

} // namespace

namespace delay_detail {

delay_node_t *node_record(node_t *node) {
    if (node_slots_of(node)->delay == nullptr) {
        hook_node_records();
        delay_node_t *record = ALLOC(delay_node_t, 1);
        *record = delay_node_t{};
        // A zeroed field would read as DELAY_MODEL_UNIT, so the "none" value has to be written
        // explicitly.
        record->pin_model = kNoPinModel;
        node_slots(node)->delay = record;
    }
    return node_slots_of(node)->delay;
}

// Reading a parameter also goes through here, so a mere query allocates the node's record and its
// parameters. Code that must not allocate looks at the slot directly.
delay_pin_t *node_params(node_t *node) {
    node_record(node);
    if (node_slots_of(node)->delay->params == nullptr) {
        delay_pin_t *params = ALLOC(delay_pin_t, 1);
        *params = not_set_pin;
        // Zero is what lets delay_fill_pin_defaults see that no phase was given and take the
        // default pin's.
        params->phase = 0;
        node_slots_of(node)->delay->params = params;
    }
    return node_slots_of(node)->delay->params;
}

delay_network_t *network_record(network_t *network) {
    if (network->default_delay == nullptr) {
        hook_network_records();
        delay_network_t *record = ALLOC(delay_network_t, 1);
        *record = delay_network_t{};
        // Zero is a legitimate time and slope, so the zeroed record needs the sentinel in each
        // field that can be left ungiven.
        record->default_arrival = {DELAY_NOT_SET, DELAY_NOT_SET};
        record->default_required = {DELAY_NOT_SET, DELAY_NOT_SET};
        record->wire_load_slope = DELAY_NOT_SET;
        record->default_pin = not_set_pin;
        network->default_delay = record;
    }
    return network->default_delay;
}

void resize_pins(node_t *node) {
    delay_node_t *r = node_record(node);
    int n = node->nin;
    if (r->num_pins == n)
        return;
    // Surplus records are freed before the array shrinks, while their pointers can still be
    // reached. Going from 4 pins to 2 frees entries 2 and 3 and keeps 0 and 1; going from 2 to 3
    // keeps both and adds an unset entry 2.
    for (int i = n; i < r->num_pins; i++)
        FREE(r->pins[i]);
    r->pins = n > 0 ? REALLOC(delay_pin_t *, r->pins, n) : (FREE(r->pins), nullptr);
    for (int i = r->num_pins; i < n; i++) {
        r->pins[i] = ALLOC(delay_pin_t, 1);
        *r->pins[i] = not_set_pin;
    }
    r->num_pins = n;
}

} // namespace delay_detail

void delay_set_parameter(node_t *node, int code, double value) {
    delay_pin_t *p = node_params(node);
    if (code == DELAY_PHASE) {
        // The stored phase is the given value plus one, because 0 is reserved for "not set". A
        // given 1.0 is stored as 2, and delay_get_parameter returns 2 - 1.0 = 1.0. Other values
        // are fatal.
        if (value == 0.0)
            p->phase = 1;
        else if (value == 1.0)
            p->phase = 2;
        else if (value == 2.0)
            p->phase = 3;
        else
            util_fail("delay", "bad phase in delay_set_parameter");
        return;
    }
    double *field = node_field(p, code);
    if (field == nullptr)
        util_fail("delay", "bad enum value in delay_set_parameter");
    *field = value;
}

double delay_get_parameter(node_t *node, int code) {
    delay_pin_t *p = node_params(node);
    if (code == DELAY_PHASE) {
        // A phase that was never given is stored as 0 and ends up here as a fatal error, unlike
        // the other codes, which return DELAY_NOT_SET when unset.
        if (p->phase < 1 || p->phase > 3)
            util_fail("delay", "bad phase value in delay_get_parameter");
        return p->phase - 1.0;
    }
    double *field = node_field(p, code);
    if (field == nullptr)
        util_fail("delay", "bad enum in delay_get_parameter");
    return *field;
}

void delay_set_default_parameter(network_t *network, int code, double value) {
    delay_network_t *r = network_record(network);
    if (code == DELAY_ADD_WIRE_LOAD) {
        if (value < 0.0) {
            if (r->wire_load_table != nullptr)
                array_free(r->wire_load_table);
            // Pointer and count are reset together: compute_wire_load trusts the count alone
            // before it reads the table.
            r->wire_load_table = nullptr;
            r->wire_load_count = 0;
        } else {
            if (r->wire_load_table == nullptr)
                r->wire_load_table = array_alloc(sizeof(double), 10);
            array_insert_last(double, r->wire_load_table, value);
            r->wire_load_count++;
        }
        return;
    }
    double *field = network_field(r, code);
    if (field == nullptr)
        util_fail("delay", "bad param in delay_set_default_parameter");
    *field = value;
}

double delay_get_global_parameter(network_t *network, int code) {
    double *field = network_field(network_record(network), code);
    if (field == nullptr)
        util_fail("delay", "bad param in delay_get_global_parameter");
    return *field;
}

int delay_set_synch_edge(node_t *node, zeb_clock_t *clock, int edge, int flag) {
    delay_node_t *r = node_record(node);
    // The new name is copied before the old one is freed, so the order holds even if both are the
    // same string.
    char *name = util_strsav(clock_name(clock));
    FREE(r->synch_clock_name);
    r->synch_clock_name = name;
    r->synch_edge = edge;
    r->synch_flag = flag;
    return 1;
}

int delay_get_synch_edge(node_t *node, clock_edge_t *edge, int *flag) {
    delay_node_t *r = node_slots_of(node)->delay;
    // Looks at the slot directly, so asking about a node without a record does not create one.
    if (node->type == INTERNAL || r == nullptr || r->synch_clock_name == nullptr ||
        node->network == nullptr)
        return 0;
    // Only the name is recorded and the clock is looked up at each call, so a clock that its
    // network no longer knows yields 0 instead of a stale pointer.
    zeb_clock_t *clock = clock_get_by_name(node->network, r->synch_clock_name);
    if (clock == nullptr)
        return 0;
    edge->clock = clock;
    edge->transition = r->synch_edge;
    *flag = r->synch_flag;
    return 1;
}

void delay_copy_po_parameters(node_t *po_node) {
    util_assert(node_type(po_node) == PRIMARY_OUTPUT, "delay");
    node_t *driver = po_node->fanin[0];
    // Values the driver never got are copied too, as DELAY_NOT_SET, and replace whatever the
    // output had.
    for (int code : {DELAY_OUTPUT_LOAD, DELAY_REQUIRED_RISE, DELAY_REQUIRED_FALL})
        delay_set_parameter(po_node, code, delay_get_parameter(driver, code));
    delay_node_t *from = node_slots_of(driver)->delay;
    if (from == nullptr || from->synch_clock_name == nullptr || driver->network == nullptr)
        return;
    // Without a matching clock the output keeps the synchronisation edge it had before.
    zeb_clock_t *clock = clock_get_by_name(driver->network, from->synch_clock_name);
    if (clock != nullptr)
        delay_set_synch_edge(po_node, clock, from->synch_edge, from->synch_flag);
}

void delay_free_network_record(network_t *network) {
    delay_network_t *r = network->default_delay;
    if (r == nullptr)
        return;
    if (r->wire_load_table != nullptr)
        array_free(r->wire_load_table);
    util_release(r);
    network->default_delay = nullptr;
}

void delay_dup_network_record(network_t *new_network, network_t *old_network) {
    delay_free_network_record(new_network);
    delay_network_t *old = old_network->default_delay;
    if (old == nullptr)
        return;
    delay_network_t *r = ALLOC(delay_network_t, 1);
    *r = *old;
    // After the struct copy both records point at one table. The copy needs its own, or releasing
    // either network would free the other's.
    r->wire_load_table =
        old->wire_load_table != nullptr ? array_dup(old->wire_load_table) : nullptr;
    new_network->default_delay = r;
}

void delay_free_node_record(node_t *node) {
    delay_node_t *r = node_slots_of(node)->delay;
    if (r == nullptr)
        return;
    release_owned(r);
    util_release(r);
    node_slots(node)->delay = nullptr;
}

void delay_copy_node_record(node_t *from, node_t *to) {
    // Copying onto itself would free the very data that is to be copied.
    if (from == to)
        return;
    delay_node_t *source = node_record(from);
    delay_node_t *target = node_record(to);
    // The target's own pin records, parameters and clock name would be lost
    // once overwritten.
    release_owned(target);
    *target = *source;
    // The struct copy left the source's array in the target. It is dropped here so that the target
    // never owns, and later frees, the source's records.
    target->pins = nullptr;
    target->num_pins = 0;
    if (source->pin_model != kNoPinModel && source->num_pins > 0) {
        target->pins = ALLOC(delay_pin_t *, source->num_pins);
        for (int i = 0; i < source->num_pins; i++)
            target->pins[i] = source->pins[i] != nullptr ? pin_copy(source->pins[i]) : nullptr;
        target->num_pins = source->num_pins;
    }
    target->params = source->params != nullptr ? pin_copy(source->params) : nullptr;
    target->synch_clock_name =
        source->synch_clock_name != nullptr ? util_strsav(source->synch_clock_name) : nullptr;
}

void delay_invalidate_pin_records(node_t *node) {
    // The records stay allocated; own_pin sees that the model differs and overwrites them on the
    // next request.
    node_record(node)->pin_model = kNoPinModel;
}

array_t *delay_take_pin_parameters(network_t *network) {
    array_t *out = array_alloc(sizeof(delay_pin_t *), network_num_pi(network));
    for (ls_item *item = network->pi->first; item != nullptr; item = item->next) {
        node_t *pi = (node_t *)item->data;
        delay_pin_t *params =
            node_slots_of(pi)->delay != nullptr ? node_slots_of(pi)->delay->params : nullptr;
        if (params != nullptr) {
            // Defaults are filled in while the record still belongs to the input, whose network
            // supplies them. Clearing the pointer then hands ownership to the array, and a later
            // node_params call on the input starts from unset values.
            delay_fill_pin_defaults(params, params, pi);
            node_slots_of(pi)->delay->params = nullptr;
        }
        array_insert_last(delay_pin_t *, out, params);
    }
    return out;
}

void delay_fill_pin_defaults(delay_pin_t *target, delay_pin_t *source, node_t *node) {
    network_t *network = node != nullptr ? node->network : nullptr;
    // Reads the network's record without creating it. If there is none, each default reads as
    // unset and the fallback applies.
    const delay_pin_t &defaults = network != nullptr && network->default_delay != nullptr
                                      ? network->default_delay->default_pin
                                      : not_set_pin;
    if (target != source)
        *target = *source;
    auto fill = [](double &value, double given, double fallback) {
        // With an unset load, a network default of 3.0 gives 3.0 and an unset default gives 0.0;
        // an unset maximum load ends at 2^30. A value already given, even 0.0, is kept. The user
        // times are not filled.
        if (value == DELAY_NOT_SET)
            value = given != DELAY_NOT_SET ? given : fallback;
    };
    fill(target->block.rise, defaults.block.rise, fallback_pin.block.rise);
    fill(target->block.fall, defaults.block.fall, fallback_pin.block.fall);
    fill(target->drive.rise, defaults.drive.rise, fallback_pin.drive.rise);
    fill(target->drive.fall, defaults.drive.fall, fallback_pin.drive.fall);
    fill(target->load, defaults.load, fallback_pin.load);
    fill(target->max_load, defaults.max_load, fallback_pin.max_load);
    if (target->phase == 0)
        target->phase = defaults.phase != 0 ? defaults.phase : 2;
}

int delay_get_pi_drive(node_t *node, delay_time_t *drive) {
    if (node->type != PRIMARY_INPUT)
        return 0;
    delay_pin_t *p = node_params(node);
    // One given edge is not enough: a half-set pair is reported as not given, so callers never
    // compute with the sentinel.
    if (!pair_set(p->drive.rise, p->drive.fall))
        return 0;
    *drive = p->drive;
    return 1;
}

int delay_get_pi_arrival_time(node_t *node, delay_time_t *arrival) {
    if (node->type != PRIMARY_INPUT)
        return 0;
    delay_pin_t *p = node_params(node);
    // For a primary input user_time holds the arrival; delay_get_po_required_time reads the same
    // field as a required time.
    if (!pair_set(p->user_time.rise, p->user_time.fall))
        return 0;
    *arrival = p->user_time;
    return 1;
}

int delay_get_pi_load_limit(node_t *node, double *limit) {
    if (node->type != PRIMARY_INPUT)
        return 0;
    delay_pin_t *p = node_params(node);
    if (p->max_load == DELAY_NOT_SET)
        return 0;
    *limit = p->max_load;
    return 1;
}

int delay_get_po_required_time(node_t *node, delay_time_t *required) {
    if (node->type != PRIMARY_OUTPUT)
        return 0;
    delay_pin_t *p = node_params(node);
    if (!pair_set(p->user_time.rise, p->user_time.fall))
        return 0;
    *required = p->user_time;
    return 1;
}

int delay_get_po_load(node_t *node, double *load) {
    if (node->type != PRIMARY_OUTPUT)
        return 0;
    delay_pin_t *p = node_params(node);
    if (p->load == DELAY_NOT_SET)
        return 0;
    *load = p->load;
    return 1;
}

delay_time_t delay_pin_block(delay_pin_t *pin) {
    return pin->block;
}

delay_time_t delay_pin_drive(delay_pin_t *pin) {
    return pin->drive;
}

double delay_pin_load(delay_pin_t *pin) {
    return pin->load;
}

double delay_pin_max_load(delay_pin_t *pin) {
    return pin->max_load;
}

double compute_wire_load(network_t *network, int n) {
    // No fanout means no wire, so zero is settled before the table could be read at index -1.
    if (n == 0 || network == nullptr)
        return 0.0;
    if (n < 0)
        delay_error("compute_wire_load: node with non-positive fanout");
    delay_network_t *r = network_record(network);
    int b = r->wire_load_count;
    auto t = [r](int i) { return array_fetch(double, r->wire_load_table, i); };
    if (n <= b)
        return t(n - 1);
    // An unset slope is the negative sentinel and fails this test, as does a slope of 0. The slope
    // multiplies the whole fanout count and does not continue from the last entry.
    if (r->wire_load_slope > 0.0)
        return r->wire_load_slope * n;
    if (b == 0)
        return 0.0;
    // One point gives no line, so its value holds for all larger fanouts.
    if (b == 1)
        return t(0);
    // With entries 1.0 and 1.5 and n = 4, this is 3 * 1.5 - 2 * 1.0 = 2.5, two further steps of
    // 0.5 past the last entry.
    return (n - b + 1) * t(b - 1) - (n - b) * t(b - 2);
}

void delay_print_wire_load_parameters(network_t *network, FILE *stream) {
    delay_network_t *r = network_record(network);
    std::fputs("\t\twire_load slope= ", stream);
    if (r->wire_load_slope == DELAY_NOT_SET)
        std::fputs("UNSET \n", stream);
    else
        std::fprintf(stream, "%5.3f\n", r->wire_load_slope);
    if (r->wire_load_count > 0) {
        std::fputs("\t\tfanout(wire_load)=", stream);
        for (int i = 0; i < r->wire_load_count; i++)
            std::fprintf(stream, "  %d(%5.3f)", i + 1, array_fetch(double, r->wire_load_table, i));
        std::fputc('\n', stream);
    }
}

void delay_error(const char *message) {
    if (running_traces == 0)
        util_fail("delay", message);
    if (message != nullptr && message[0] != '\0')
        error_append(message);
    // Caught by delay_trace or delay_run_guarded. Callers rely on control not coming back here, so
    // they need no return after an error.
    throw trace_error{};
}
