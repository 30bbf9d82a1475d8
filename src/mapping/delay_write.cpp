#include "mapping/delay_write.h"

#include "foundation/util.h"
#include "mapping/delay.h"
#include "network/output.h"

namespace {

// Reading a value makes its record; writing must leave the network as it
// was, so values are only read where a record already exists.
bool has_values(node_t *node) {
    return node->delay != nullptr && node->delay->params != nullptr;
}

bool set(double value) {
    return value != DELAY_NOT_SET;
}

void print_wire_load_table(network_t *network, FILE *stream, const char *keyword) {
    delay_network_t *record = network->default_delay;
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
    if (node->delay == nullptr || !delay_get_synch_edge(node, &edge, &flag))
        return;
    node_t *clock_node = network_find_node(node->network, clock_name(edge.clock));
    if (clock_node == nullptr)
        util_fail("delay", "Clock specified in sychronization edge is not in network");
    io_printf(stream, " %c %c'%s", flag == 0 ? 'b' : 'a', edge.transition == 0 ? 'r' : 'f',
              io_name(clock_node, short_names));
}

void write_delay_attributes(FILE *stream, network_t *network, int short_names) {
    if (network->default_delay != nullptr) {
        auto global = [&](int code) { return delay_get_global_parameter(network, code); };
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
    for (ls_item *item = network->pi->first; item != nullptr; item = item->next) {
        node_t *pi = (node_t *)item->data;
        if (!network_is_real_pi(network, pi) || !has_values(pi))
            continue;
        const char *name = io_name(pi, short_names);
        double rise = delay_get_parameter(pi, DELAY_ARRIVAL_RISE);
        double fall = delay_get_parameter(pi, DELAY_ARRIVAL_FALL);
        if (set(rise) && set(fall)) {
            io_printf(stream, ".%sinput_arrival %s %4.2f %4.2f", "", name, rise, fall);
            write_synch_edge(stream, pi, short_names);
            io_fputs(stream, " \n");
        }
        rise = delay_get_parameter(pi, DELAY_DRIVE_RISE);
        fall = delay_get_parameter(pi, DELAY_DRIVE_FALL);
        if (set(rise) && set(fall))
            io_printf(stream, ".%sinput_drive %s %4.2f %4.2f%c\n", "", name, rise, fall, ' ');
        double load = delay_get_parameter(pi, DELAY_MAX_INPUT_LOAD);
        if (set(load))
            io_printf(stream, ".%smax_input_load %s %4.2f%c\n", "", name, load, ' ');
    }
    for (ls_item *item = network->po->first; item != nullptr; item = item->next) {
        node_t *po = (node_t *)item->data;
        if (!network_is_real_po(network, po) || !has_values(po))
            continue;
        const char *name = io_name(po, short_names);
        double rise = delay_get_parameter(po, DELAY_REQUIRED_RISE);
        double fall = delay_get_parameter(po, DELAY_REQUIRED_FALL);
        if (set(rise) && set(fall)) {
            io_printf(stream, ".%soutput_required %s %4.2f %4.2f", "", name, rise, fall);
            write_synch_edge(stream, po, short_names);
            io_fputs(stream, " \n");
        }
        double load = delay_get_parameter(po, DELAY_OUTPUT_LOAD);
        if (set(load))
            io_printf(stream, ".%soutput_load %s %4.2f%c\n", "", name, load, ' ');
    }
}
