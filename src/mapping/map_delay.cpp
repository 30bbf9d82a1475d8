// The delay data of one mapping run: defaults of the terminals, wire and
// estimated loads, and the arithmetic of arrival and required times through
// a gate's pins.
#include "mapping/fanout/fanout_delay.h"
#include "mapping/library.h"
#include "mapping/map.h"
#include "mapping/map_int.h"

#include "foundation/util.h"
#include "shell/shell.h"

#include <algorithm>
#include <cstdio>

namespace {

// Keeps the defaults and options of the current mapping run and does the delay arithmetic for it.
// map_delay_setup starts from the pin data of the default inverter, lets values set on the network
// take precedence, and writes the chosen defaults back to the network. The terminal lookups then
// give a node's own value or else the default, so set-up has to run before them. The arrival and
// required calculations work from their arguments alone and share one delay formula, linear in the
// load.
struct map_delay_defaults_t {
    lib_gate_t *default_gate;
    delay_time_t arrival;
    delay_time_t drive;
    double load;
    double max_load;
    delay_time_t required;
    // 1 when the network had no default required time at set-up; only then may
    // map_set_default_required replace it.
    int required_defaulted;
    // Entry n is the estimate for n fanouts, with n from 1 to 19; entry 0 stays zero.
    double load_estimates[20];
};

map_delay_defaults_t defaults;
map_options_t run_options;
// Borrowed, not owned: map_wire_load and map_set_default_required use it, so the network has to
// outlive those calls.
network_t *run_network;

bool not_set(double value) {
    return value == DELAY_NOT_SET;
}

void warn_pair(const char *label, delay_time_t value) {
    if (!run_options.no_warning)
        std::fprintf(zeberr, "WARNING: uses as primary %s the value (%2.2f,%2.2f)\n", label,
                     value.rise, value.fall);
}

// A pair default: the network's when its first code is set, else ours,
// which the network then takes.
void default_pair(network_t *network, const char *label, int code_rise, int code_fall,
                  delay_time_t *value) {
    if (not_set(delay_get_global_parameter(network, code_rise))) {
        warn_pair(label, *value);
        delay_set_default_parameter(network, code_rise, value->rise);
        delay_set_default_parameter(network, code_fall, value->fall);
    } else {
        value->rise = delay_get_global_parameter(network, code_rise);
        value->fall = delay_get_global_parameter(network, code_fall);
    }
}

// Wipes the settings from the network itself, not from a copy. default_pair then finds nothing set
// and falls back on the inverter's values, and the terminal lookups fall back on the defaults.
void ignore_terminal_data(network_t *network) {
    for (int code : {DELAY_DEFAULT_DRIVE_RISE, DELAY_DEFAULT_DRIVE_FALL, DELAY_DEFAULT_ARRIVAL_RISE,
                     DELAY_DEFAULT_ARRIVAL_FALL, DELAY_DEFAULT_REQUIRED_RISE,
                     DELAY_DEFAULT_REQUIRED_FALL, DELAY_DEFAULT_OUTPUT_LOAD})
        delay_set_default_parameter(network, code, DELAY_NOT_SET);
    delay_set_default_parameter(network, DELAY_ADD_WIRE_LOAD, DELAY_NOT_SET);
    delay_set_default_parameter(network, DELAY_WIRE_LOAD_SLOPE, DELAY_NOT_SET);
    for (ls_item *item = network->pi->first; item != nullptr; item = item->next)
        for (int code : {DELAY_DRIVE_RISE, DELAY_DRIVE_FALL, DELAY_ARRIVAL_RISE, DELAY_ARRIVAL_FALL,
                         DELAY_MAX_INPUT_LOAD})
            delay_set_parameter((node_t *)item->data, code, DELAY_NOT_SET);
    for (ls_item *item = network->po->first; item != nullptr; item = item->next)
        for (int code : {DELAY_REQUIRED_RISE, DELAY_REQUIRED_FALL, DELAY_OUTPUT_LOAD})
            delay_set_parameter((node_t *)item->data, code, DELAY_NOT_SET);
}

// With block 1.0, drive 0.5 and load 2.0 an edge takes 1.0 + 0.5 * 2.0 = 2.0.
delay_time_t pin_delay(delay_pin_t *pin, double load) {
    return {pin->block.rise + pin->drive.rise * load, pin->block.fall + pin->drive.fall * load};
}

} // namespace

const map_options_t &map_run_options() {
    return run_options;
}

void map_set_run_options(const map_options_t &options) {
    run_options = options;
}

void map_delay_setup(network_t *network, map_options_t *options) {
    // The options have to be in place before the defaults are chosen, because warn_pair reads
    // no_warning from run_options.
    run_options = *options;
    map_delay_set_network(network);
    // Nothing of an earlier run may remain: arrival and required have no source in the inverter
    // and start from zero here.
    defaults = map_delay_defaults_t{};
    defaults.default_gate = lib_default_inverter();
    // Without pin data for the inverter, drive, load and max_load simply stay zero. The inverter
    // itself has to exist, as it is dereferenced at once.
    delay_pin_t *pin = defaults.default_gate->delay_info != nullptr
                           ? defaults.default_gate->delay_info[0]
                           : nullptr;
    if (pin != nullptr) {
        defaults.drive = pin->drive;
        defaults.load = pin->load;
        defaults.max_load = pin->max_load;
    }
    // Has to come before the defaults are read below, or the values to be ignored would already
    // have been taken over.
    if (run_options.ignore_pipo_data)
        ignore_terminal_data(network);

    default_pair(network, "input drive", DELAY_DEFAULT_DRIVE_RISE, DELAY_DEFAULT_DRIVE_FALL,
                 &defaults.drive);
    default_pair(network, "input arrival", DELAY_DEFAULT_ARRIVAL_RISE, DELAY_DEFAULT_ARRIVAL_FALL,
                 &defaults.arrival);
    if (not_set(delay_get_global_parameter(network, DELAY_DEFAULT_MAX_INPUT_LOAD))) {
        if (!run_options.no_warning)
            std::fprintf(zeberr,
                         "WARNING: uses as primary input max load limit the value (%2.2f)\n",
                         defaults.max_load);
        delay_set_default_parameter(network, DELAY_DEFAULT_MAX_INPUT_LOAD, defaults.max_load);
    } else {
        defaults.max_load = delay_get_global_parameter(network, DELAY_DEFAULT_MAX_INPUT_LOAD);
    }
    // Tested before the call of default_pair, which writes the default to the network and would
    // make it look as if it had been set all along.
    if (not_set(delay_get_global_parameter(network, DELAY_DEFAULT_REQUIRED_RISE)))
        defaults.required_defaulted = 1;
    default_pair(network, "output required", DELAY_DEFAULT_REQUIRED_RISE,
                 DELAY_DEFAULT_REQUIRED_FALL, &defaults.required);
    if (not_set(delay_get_global_parameter(network, DELAY_DEFAULT_OUTPUT_LOAD))) {
        if (!run_options.no_warning)
            std::fprintf(zeberr, "WARNING: uses as primary output load the value %2.2f\n",
                         defaults.load);
        delay_set_default_parameter(network, DELAY_DEFAULT_OUTPUT_LOAD, defaults.load);
    } else {
        defaults.load = delay_get_global_parameter(network, DELAY_DEFAULT_OUTPUT_LOAD);
    }
    fanout_delay_init(options);
    for (int n = 1; n < 20; n++)
        defaults.load_estimates[n] = map_load_estimate(n);
}

void map_delay_set_network(network_t *network) {
    util_assert(network != NIL(network_t), "map_delay");
    run_network = network;
}

// A required time that came from the network is kept, and the call does nothing. Otherwise the new
// value goes both to the run's defaults and to the network, so that map_po_required and readers of
// the network's parameters agree.
void map_set_default_required(delay_time_t required) {
    if (!defaults.required_defaulted)
        return;
    defaults.required = required;
    warn_pair("output required", required);
    delay_set_default_parameter(run_network, DELAY_DEFAULT_REQUIRED_RISE, required.rise);
    delay_set_default_parameter(run_network, DELAY_DEFAULT_REQUIRED_FALL, required.fall);
}

// The getter's result tells whether the node carries a value of its own, and the local variable is
// read only in that case. The four lookups that follow work the same way.
delay_time_t map_pi_arrival(node_t *node) {
    delay_time_t value;
    return delay_get_pi_arrival_time(node, &value) ? value : defaults.arrival;
}

delay_time_t map_pi_drive(node_t *node) {
    delay_time_t value;
    return delay_get_pi_drive(node, &value) ? value : defaults.drive;
}

double map_pi_load_limit(node_t *node) {
    double value;
    return delay_get_pi_load_limit(node, &value) ? value : defaults.max_load;
}

delay_time_t map_po_required(node_t *node) {
    delay_time_t value;
    return delay_get_po_required_time(node, &value) ? value : defaults.required;
}

double map_po_load(node_t *node) {
    double value;
    return delay_get_po_load(node, &value) ? value : defaults.load;
}

int map_pin_phase(delay_pin_t *pin) {
    return pin->phase;
}

double map_wire_load(int n) {
    return compute_wire_load(run_network, n);
}

// Counts below 20 come from the table filled at set-up, larger ones are computed on each call.
// Zero or a negative count stops the program.
double map_estimated_load(int n_fanouts) {
    util_assert(n_fanouts > 0, "map_delay");
    if (n_fanouts < 20)
        return defaults.load_estimates[n_fanouts];
    return map_load_estimate(n_fanouts);
}

// The latest time at which each output edge can occur, over all pins. With no pins the result
// stays at minus infinity. Missing pins or arrivals end the run with a message.
delay_time_t map_compute_arrival(int n, delay_time_t **arrivals, delay_pin_t **pins, double load) {
    delay_time_t result = MINUS_INFINITY;
    if (n > 0 && pins == nullptr)
        util_fail("mapdelay", "no delay model -- should have been caught earlier");
    for (int i = n - 1; i >= 0; i--) {
        delay_pin_t *pin = pins[i];
        if (pin == nullptr)
            util_fail("mapdelay", "no pin delay -- should have been caught earlier");
        if (arrivals == nullptr || arrivals[i] == nullptr)
            util_fail("mapdelay", "no pin_arrival time ?");
        delay_time_t a = *arrivals[i];
        delay_time_t d = pin_delay(pin, load);
        // Phase 2 keeps the edge, phase 1 inverts it, and phase 3 lets either input edge cause
        // either output edge. For arrival (3,5) and delay (1,2), written as rise and fall, phase 2
        // gives (4,7), phase 1 gives (6,5) and phase 3 gives (6,7). A pin of another phase adds
        // nothing.
        switch (pin->phase) {
        case 2:
            result.rise = std::max(result.rise, a.rise + d.rise);
            result.fall = std::max(result.fall, a.fall + d.fall);
            break;
        case 1:
            result.rise = std::max(result.rise, a.fall + d.rise);
            result.fall = std::max(result.fall, a.rise + d.fall);
            break;
        case 3:
            result.rise = std::max({result.rise, a.rise + d.rise, a.fall + d.rise});
            result.fall = std::max({result.fall, a.fall + d.fall, a.rise + d.fall});
            break;
        default:
            break;
        }
    }
    return result;
}

// The reverse of map_compute_arrival: how early each pin has to settle for the output to meet its
// required time. The pins must be present, and an entry whose pin has another phase is left as the
// caller had it.
void map_compute_pin_required(int n, delay_pin_t **pins, delay_time_t required, double load,
                              delay_time_t *pin_required) {
    for (int i = n - 1; i >= 0; i--) {
        delay_pin_t *pin = pins[i];
        delay_time_t d = pin_delay(pin, load);
        switch (pin->phase) {
        case 2:
            pin_required[i] = {required.rise - d.rise, required.fall - d.fall};
            break;
        case 1:
            // An input rise causes the output fall here, so the pin's rise gets the output's fall
            // budget. For required (10,10) and delay (1,2) the pin needs (8,9).
            pin_required[i] = {required.fall - d.fall, required.rise - d.rise};
            break;
        case 3: {
            // Either input edge can cause both output edges, so both take the tighter limit: for
            // the same numbers min(9,8) = 8.
            double m = std::min(required.rise - d.rise, required.fall - d.fall);
            pin_required[i] = {m, m};
            break;
        }
        default:
            break;
        }
    }
}
