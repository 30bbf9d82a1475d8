// Delay records and parameters.
#include "mapping/delay.h"

#include "foundation/util.h"

#include <initializer_list>

namespace {

constexpr int kNoPinModel = 4;

const delay_pin_t kNotSetPin = {
    {DELAY_NOT_SET, DELAY_NOT_SET}, {DELAY_NOT_SET, DELAY_NOT_SET}, 2, DELAY_NOT_SET, DELAY_NOT_SET,
    {DELAY_NOT_SET, DELAY_NOT_SET}};

// The records are released with their node and network: the package hangs
// its release (and copy) on them the first time it makes one.
void hook_node_records() {
    static bool hooked = false;
    if (!hooked) {
        node_register_daemon(DAEMON_FREE, delay_free_node_record);
        hooked = true;
    }
}

void hook_network_records() {
    static bool hooked = false;
    if (!hooked) {
        network_set_delay_hooks(delay_free_network_record, delay_dup_network_record);
        hooked = true;
    }
}

delay_node_t *node_record(node_t *node) {
    if (node->delay == nullptr) {
        hook_node_records();
        delay_node_t *record = ALLOC(delay_node_t, 1);
        *record = delay_node_t{};
        record->pin_model = kNoPinModel;
        node->delay = record;
    }
    return node->delay;
}

delay_pin_t *node_params(node_t *node) {
    node_record(node);
    if (node->delay->params == nullptr) {
        delay_pin_t *params = ALLOC(delay_pin_t, 1);
        *params = kNotSetPin;
        params->phase = 0;
        node->delay->params = params;
    }
    return node->delay->params;
}

delay_network_t *network_record(network_t *network) {
    if (network->default_delay == nullptr) {
        hook_network_records();
        delay_network_t *record = ALLOC(delay_network_t, 1);
        *record = delay_network_t{};
        record->default_arrival = {DELAY_NOT_SET, DELAY_NOT_SET};
        record->default_required = {DELAY_NOT_SET, DELAY_NOT_SET};
        record->wire_load_slope = DELAY_NOT_SET;
        record->default_pin = kNotSetPin;
        network->default_delay = record;
    }
    return network->default_delay;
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

} // namespace

void delay_set_parameter(node_t *node, int code, double value) {
    delay_pin_t *p = node_params(node);
    if (code == DELAY_PHASE) {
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
    char *name = util_strsav(clock_name(clock));
    FREE(r->synch_clock_name);
    r->synch_clock_name = name;
    r->synch_edge = edge;
    r->synch_flag = flag;
    return 1;
}

int delay_get_synch_edge(node_t *node, clock_edge_t *edge, int *flag) {
    delay_node_t *r = node->delay;
    if (node->type == INTERNAL || r == nullptr || r->synch_clock_name == nullptr ||
        node->network == nullptr)
        return 0;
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
    for (int code : {DELAY_OUTPUT_LOAD, DELAY_REQUIRED_RISE, DELAY_REQUIRED_FALL})
        delay_set_parameter(po_node, code, delay_get_parameter(driver, code));
    delay_node_t *from = driver->delay;
    if (from == nullptr || from->synch_clock_name == nullptr || driver->network == nullptr)
        return;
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
    r->wire_load_table =
        old->wire_load_table != nullptr ? array_dup(old->wire_load_table) : nullptr;
    new_network->default_delay = r;
}

void delay_free_node_record(node_t *node) {
    delay_node_t *r = node->delay;
    if (r == nullptr)
        return;
    if (r->params != nullptr)
        util_release(r->params);
    for (int i = 0; i < r->num_pins; i++)
        if (r->pins[i] != nullptr)
            util_release(r->pins[i]);
    if (r->pins != nullptr)
        util_release(r->pins);
    if (r->synch_clock_name != nullptr)
        util_release(r->synch_clock_name);
    util_release(r);
    node->delay = nullptr;
}
