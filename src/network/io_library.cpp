// A model that stands for a library gate: its gate entry in the text of the
// gate-library package, appended to the current library through the shell.
#include "foundation/util.h"
#include "foundation/util_file.h"
#include "mapping/delay.h"
#include "network/io_int.h"
#include "network/sweep.h"
#include "shell/command.h"

#include <cstdlib>
#include <string>

namespace {

bool is_real_output(network_t *network, node_t *node) {
    return node->type == PRIMARY_OUTPUT && network_is_real_po(network, node);
}

// The name a node goes by in written text: that of its only real output
// when it drives exactly one and is no real input, else its own.
const char *written_name(network_t *network, node_t *node) {
    if (node->type == PRIMARY_OUTPUT || network_is_real_pi(network, node))
        return node->name;
    node_t *output = nullptr;
    int outputs = 0;
    for (ls_item *item = node->fanout->first; item != nullptr; item = item->next) {
        node_t *fanout = ((fanout_rec_t *)item->data)->fanout;
        if (is_real_output(network, fanout)) {
            output = fanout;
            outputs++;
        }
    }
    return outputs == 1 ? output->name : node->name;
}

// "f = a b' + c;": the cubes from the last, literals in fanin order, a
// complemented one followed by a quote.
std::string genlib_equation(network_t *network, node_t *output) {
    node_t *node = output->fanin[0];
    if (node->type == PRIMARY_INPUT)
        return std::string(output->name) + " = " + node->name + ";\n";
    std::string text = std::string(written_name(network, node)) + " = ";
    if (node->nin == 0)
        return text + (node->F->count > 0 ? "1" : "0") + ";\n";
    for (int k = node->F->count - 1; k >= 0; k--) {
        set_t cube = sf_set(node->F, k);
        bool first = true;
        for (int i = 0; i < node->nin; i++) {
            int literal = node_get_literal(cube, i);
            if (literal == 3)
                continue;
            if (!first)
                text += " ";
            text += written_name(network, node->fanin[i]);
            if (literal == 1)
                text += "'";
            first = false;
        }
        if (k > 0)
            text += " + ";
    }
    return text + ";\n";
}

std::string gate_text(network_t *network) {
    std::string text = read_printf("GATE\t\"%s\"\t%g\t", network_name(network),
                                   network->area_given ? network->area : 1.0);
    node_t *output = network_get_po(network, 0);
    if (output != nullptr)
        text += genlib_equation(network, output);
    for (ls_item *item = network->pi->first; item != nullptr; item = item->next) {
        node_t *pi = (node_t *)item->data;
        text += read_printf("PIN\t%s ", pi->name);
        double load = delay_get_parameter(pi, DELAY_INPUT_LOAD);
        if (load == DELAY_NOT_SET) {
            text += "INV 1 999 1 .2 1 .2\n";
            continue;
        }
        // A load set without the pin data (an output load on an input) has
        // no phase; the library takes such a pin as non-inverting.
        static const char *const kPhases[] = {"NONINV", "INV", "NONINV", "UNKNOWN"};
        int phase = pi->delay->params->phase;
        text += read_printf(
            "%s %g %g %g %g %g %g\n", kPhases[phase >= 0 && phase <= 3 ? phase : 0], load,
            delay_get_parameter(pi, DELAY_MAX_INPUT_LOAD),
            delay_get_parameter(pi, DELAY_BLOCK_RISE), delay_get_parameter(pi, DELAY_DRIVE_RISE),
            delay_get_parameter(pi, DELAY_BLOCK_FALL), delay_get_parameter(pi, DELAY_DRIVE_FALL));
    }
    return text;
}

} // namespace

int read_models_as_library(network_t *network) {
    int line = read_lineno;
    network_collapse(network);
    char *name = nullptr;
    FILE *file = util_temp_file_named(std::getenv("TEMP"), &name);
    if (file == nullptr) {
        read_error("error opening temporary file");
        read_lineno = line;
        return 0;
    }
    std::string text = gate_text(network);
    std::fputs(text.c_str(), file);
    std::fclose(file);
    // The name is one word of the command, whatever characters it holds.
    char command[] = "read_library", append[] = "-a";
    char *argv[] = {command, append, name};
    network_t *current = network;
    com_dispatch(&current, 3, argv);
    std::remove(name);
    util_release(name);
    read_lineno = line;
    return 1;
}
