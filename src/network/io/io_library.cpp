// A model that stands for a library gate: its gate entry in the text of the
// gate-library package, appended to the current library through the shell.
#include "foundation/util.h"
#include "foundation/util_file.h"
#include "mapping/delay.h"
#include "network/io/io_int.h"
#include "network/output.h"
#include "network/sweep.h"
#include "shell/cmd/command.h"

#include <cstdlib>
#include <string>

namespace {

void write_gate(FILE *file, network_t *network) {
    std::fputs(read_printf("GATE\t\"%s\"\t%g\t", network_name(network),
                           network->area_given ? network->area : 1.0)
                   .c_str(),
               file);
    node_t *output = network_get_po(network, 0);
    if (output != nullptr) {
        // An output read straight off an input is its own line: the input
        // gets none.
        node_t *driver = output->fanin[0];
        io_set_wrap(nullptr, 32000);
        write_eqn_node(file, driver->type == PRIMARY_INPUT ? output : driver, 0, 1);
    }
    std::string text;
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
        int phase = node_slots_of(pi)->delay->params->phase;
        text += read_printf(
            "%s %g %g %g %g %g %g\n", kPhases[phase >= 0 && phase <= 3 ? phase : 0], load,
            delay_get_parameter(pi, DELAY_MAX_INPUT_LOAD),
            delay_get_parameter(pi, DELAY_BLOCK_RISE), delay_get_parameter(pi, DELAY_DRIVE_RISE),
            delay_get_parameter(pi, DELAY_BLOCK_FALL), delay_get_parameter(pi, DELAY_DRIVE_FALL));
    }
    std::fputs(text.c_str(), file);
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
    write_gate(file, network);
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
