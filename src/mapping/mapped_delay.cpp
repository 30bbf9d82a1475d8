// The mapped delay model: a node without a gate is measured by mapping it
// alone onto the current library and tracing the result input by input.
#include "delay_int.h"
#include "mapping/delay.h"
#include "mapping/library.h"
#include "mapping/map.h"

#include "foundation/util.h"
#include "network/cofactor.h"
#include "network/node_algebra.h"
#include "shell/shell.h"

#include <cstring>
#include <string>

using namespace delay_detail;

namespace {

// Inside a trace a failure ends it; outside one it ends the program, with the
// mapper's reason when the failure brings none of its own.
[[noreturn]] void fail(const char *message) {
    if (running_traces == 0)
        util_fail("mapped_delay", message[0] != '\0' ? message : error_string());
    delay_error(message);
}

// 2 when the function never needs the fanin low, 1 when it never needs it
// high, else 3.
int cofactor_phase(node_t *node, node_t *fanin) {
    node_t *positive, *negative, *rest;
    node_algebraic_cofactor(node, fanin, &positive, &negative, &rest);
    int phase = node_function(negative) == NODE_0 ? 2 : node_function(positive) == NODE_0 ? 1 : 3;
    node_free(positive);
    node_free(negative);
    node_free(rest);
    return phase;
}

void set_arrival(node_t *input, double time) {
    delay_set_parameter(input, DELAY_ARRIVAL_RISE, time);
    delay_set_parameter(input, DELAY_ARRIVAL_FALL, time);
}

int fanin_named(node_t *node, node_t *input, bool printable) {
    std::string name = printable ? node_name(input) : node_long_name(input);
    for (int i = 0; i < node->nin; i++) {
        const char *fanin = printable ? node_name(node->fanin[i]) : node_long_name(node->fanin[i]);
        if (fanin != nullptr && name == fanin)
            return i;
    }
    return -1;
}

// Each pin's block delay is the longest path from its input to the output
// of the mapped circuit with every other input arriving at minus infinity.
void measure_pins(node_t *node, network_t *mapped, bool printable) {
    resize_pins(node);
    delay_node_t *record = node_record(node);
    for (ls_item *item = mapped->po->first; item != nullptr; item = item->next)
        delay_set_parameter((node_t *)item->data, DELAY_OUTPUT_LOAD, 0.0);
    for (ls_item *item = mapped->pi->first; item != nullptr; item = item->next)
        set_arrival((node_t *)item->data, MINUS_INFINITY.rise);
    for (ls_item *item = mapped->pi->first; item != nullptr; item = item->next) {
        node_t *input = (node_t *)item->data;
        int i = fanin_named(node, input, printable);
        if (i < 0) {
            network_free(mapped);
            fail("Severe internal error in mapped delay model");
        }
        delay_pin_t *pin = record->pins[i];
        pin->phase = cofactor_phase(node, node->fanin[i]);
        set_arrival(input, 0.0);
        (void)delay_trace(mapped, DELAY_MODEL_LIBRARY);
        for (ls_item *out = mapped->po->first; out != nullptr; out = out->next) {
            node_t *output = (node_t *)out->data;
            pin->block = delay_arrival_time(output);
            pin->drive = get_pin_delay(output, 0, DELAY_MODEL_LIBRARY)->drive;
        }
        pin->load = delay_load(input);
        set_arrival(input, MINUS_INFINITY.rise);
    }
}

} // namespace

network_t *delay_map_node(node_t *node, double mode) {
    library_t *library = lib_get_library();
    if (library == nullptr)
        fail("Mapped Delay model: no current library\n");
    network_t *alone = map_network_of_node(node);
    network_t *mapped = map_with_defaults(alone, library, mode, 1, 0);
    network_free(alone);
    return mapped;
}

void delay_mapped_pin_records(node_t *node) {
    network_t *mapped = delay_map_node(node, 0.0);
    if (mapped == nullptr)
        fail("");
    measure_pins(node, mapped, false);
    network_free(mapped);
}

network_t *delay_mapped_model_delay(node_t *node, double mode) {
    resize_pins(node);
    network_t *mapped = delay_map_node(node, mode);
    if (mapped == nullptr)
        fail("");
    measure_pins(node, mapped, true);
    return mapped;
}
