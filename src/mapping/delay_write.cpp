/*
 * Turns the delay values stored on a network and its terminals into text lines on a stream.
 * write_delay_attributes drives the work: network-wide defaults and the wire-load table come
 * first, then the primary inputs, then the primary outputs. A value still equal to DELAY_NOT_SET
 * produces no output, and a rise and fall pair counts as one unit. Terminals without a parameter
 * record are passed over before any value is fetched. The two wire-load printers share one helper
 * and differ only in the keyword they hand it.
 */
#include "mapping/delay_write.h"

#include "foundation/util.h"
#include "mapping/delay.h"
#include "network/output.h"

namespace {

// Reading a value makes its record; writing must leave the network as it
// was, so values are only read where a record already exists.
bool has_values(node_t *node) {
    return node_slots_of(node)->delay != nullptr && node_slots_of(node)->delay->params != nullptr;
}

// The comparison is exact, which works because DELAY_NOT_SET is a marker to be stored and read
// back unchanged, not a computed number.
bool set(double value) {
    return value != DELAY_NOT_SET;
}

void print_wire_load_table(network_t *network, FILE *stream, const char *keyword) {
    delay_network_t *record = network->default_delay;
    // A missing or empty table writes nothing, not even the keyword. With entries 0.5 and 1.25 and
    // the keyword ".wire" the line reads ".wire 0.50 1.25".
    if (record == nullptr || record->wire_load_table == nullptr ||
        array_n(record->wire_load_table) == 0)
        return;
    io_fputs(stream, keyword);
    for (int i = 0; i < array_n(record->wire_load_table); i++)
        io_printf(stream, " %4.2f", array_fetch(double, record->wire_load_table, i));
    io_fputc(stream, '\n');
}

} // namespace

void delay_print_wire_load(network_t *network, FILE *stream) {
    print_wire_load_table(network, stream, ".wire");
}

void delay_print_global_wire_load(network_t *network, FILE *stream) {
    print_wire_load_table(network, stream, ".global_attribute wire");
}

void write_synch_edge(FILE *stream, node_t *node, int short_names) {
    clock_edge_t edge;
    int flag;
    // The record test must stay first: the short circuit keeps delay_get_synch_edge away from a
    // node without a record. The edge and flag are read only once that call has reported success.
    if (node_slots_of(node)->delay == nullptr || !delay_get_synch_edge(node, &edge, &flag))
        return;
    // The edge knows its clock, but io_name needs a node, so the clock is found by name in the
    // terminal's own network. This lets short_names apply to the clock as it does to the terminal.
    node_t *clock_node = network_find_node(node->network, clock_name(edge.clock));
    if (clock_node == nullptr)
        util_fail("delay", "Clock specified in sychronization edge is not in network");
    io_printf(stream, " %c %c'%s", flag == 0 ? 'b' : 'a', edge.transition == 0 ? 'r' : 'f',
              io_name(clock_node, short_names));
}

void write_delay_attributes(FILE *stream, network_t *network, int short_names) {
    if (network->default_delay != nullptr) {
        auto global = [&](int code) { return delay_get_global_parameter(network, code); };
        // With only one of rise and fall set, the line is dropped, since a reader could not tell
        // which of the two a lone number meant.
        auto pair = [&](const char *keyword, int rise, int fall) {
            if (set(global(rise)) && set(global(fall)))
                io_printf(stream, ".%s%s %4.2f %4.2f%c\n", "default_", keyword, global(rise),
                          global(fall), ' ');
        };
        auto one = [&](const char *prefix, const char *keyword, int code) {
            if (set(global(code)))
                io_printf(stream, ".%s%s %4.2f%c\n", prefix, keyword, global(code), ' ');
        };
        pair("input_arrival", DELAY_DEFAULT_ARRIVAL_RISE, DELAY_DEFAULT_ARRIVAL_FALL);
        pair("output_required", DELAY_DEFAULT_REQUIRED_RISE, DELAY_DEFAULT_REQUIRED_FALL);
        pair("input_drive", DELAY_DEFAULT_DRIVE_RISE, DELAY_DEFAULT_DRIVE_FALL);
        one("default_", "output_load", DELAY_DEFAULT_OUTPUT_LOAD);
        one("default_", "max_input_load", DELAY_DEFAULT_MAX_INPUT_LOAD);
        one("", "wire_load_slope", DELAY_WIRE_LOAD_SLOPE);
        delay_print_wire_load(network, stream);
    }
    // A terminal's rise and fall pair, written only when both are set; the
    // timing lines also carry the synchronisation edge.
    auto terminal_pair = [&](node_t *node, const char *name, const char *keyword, int rise_code,
                             int fall_code, bool with_edge) {
        double rise = delay_get_parameter(node, rise_code);
        double fall = delay_get_parameter(node, fall_code);
        if (!set(rise) || !set(fall))
            return;
        // Values are rounded to two decimals, so 0.004 comes out as 0.00. The edge text brings its
        // own leading blank, and the closing blank and newline follow either way: arrival 1 and 2
        // on input a with an edge gives ".input_arrival a 1.00 2.00 b r'clk" and a final blank.
        io_printf(stream, ".%s %s %4.2f %4.2f", keyword, name, rise, fall);
        if (with_edge)
            write_synch_edge(stream, node, short_names);
        io_fputs(stream, " \n");
    };
    auto terminal_one = [&](node_t *node, const char *name, const char *keyword, int code) {
        double value = delay_get_parameter(node, code);
        if (set(value))
            io_printf(stream, ".%s %s %4.2f \n", keyword, name, value);
    };
    for (ls_item *item = network->pi->first; item != nullptr; item = item->next) {
        node_t *pi = (node_t *)item->data;
        // has_values comes before the parameter reads below, because those reads would otherwise
        // create records on untouched inputs.
        if (!network_is_real_pi(network, pi) || !has_values(pi))
            continue;
        const char *name = io_name(pi, short_names);
        terminal_pair(pi, name, "input_arrival", DELAY_ARRIVAL_RISE, DELAY_ARRIVAL_FALL, true);
        terminal_pair(pi, name, "input_drive", DELAY_DRIVE_RISE, DELAY_DRIVE_FALL, false);
        terminal_one(pi, name, "max_input_load", DELAY_MAX_INPUT_LOAD);
    }
    for (ls_item *item = network->po->first; item != nullptr; item = item->next) {
        node_t *po = (node_t *)item->data;
        if (!network_is_real_po(network, po) || !has_values(po))
            continue;
        const char *name = io_name(po, short_names);
        terminal_pair(po, name, "output_required", DELAY_REQUIRED_RISE, DELAY_REQUIRED_FALL, true);
        terminal_one(po, name, "output_load", DELAY_OUTPUT_LOAD);
    }
}
