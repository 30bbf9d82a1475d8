// Framed messages for a graphical front end, and the plot of a network.
#include "shell/cmd/graphics.h"

#include "foundation/avl.h"
#include "foundation/util.h"
#include "network/network.h"
#include "shell/cmd/command.h"

#include <cstdio>
#include <cstring>

// Writes messages for a graphical front end to one shared stream, each between a start and an end
// marker line. A sender calls com_graphics_open, prints its payload to the returned stream and
// calls com_graphics_close, which flushes; messages cannot nest. A null stream means graphics are
// off. com_plot uses the same framing to send a network as text, or to close or replace an earlier
// plot.
FILE *com_graphics_stream = nullptr;
// 1 from open to close. A sender that returns without closing makes the next open fail its
// assertion.
int com_graphics_is_opened = 0;

namespace {

// Hands back the given status, so a caller can print the usage and return in one step: 1 after a
// bad option, 0 when there is no network to plot.
int plot_usage(const char *command, int status) {
    std::fprintf(zebout, "usage: %s [-n name] [-i] [-k] [-g geom] [-r]\n", command);
    std::fputs("    -k\t\tclose plot window.\n", zebout);
    std::fputs("    -r\t\treplace plot with updated network.\n", zebout);
    std::fputs("    -i\t\tuse internal node names.\n", zebout);
    std::fputs("    -g geom\tinitial geometry, WxH+X+Y formats\n", zebout);
    std::fputs("    -n name\tuse name instead of network name.\n", zebout);
    return status;
}

} // namespace

int com_graphics_enabled() {
    return com_graphics_stream != nullptr;
}

// The stream must be set, so callers test com_graphics_enabled first. The header puts the command
// before the name: type blif, name adder and command new give blif, new, adder, separated by tabs.
FILE *com_graphics_open(const char *type, const char *name, const char *command) {
    util_assert(com_graphics_stream != nullptr, "commisc");
    util_assert(!com_graphics_is_opened, "commisc");
    com_graphics_is_opened = 1;
    std::fputs("#START-GRAPHICS-COMMAND\n", com_graphics_stream);
    std::fprintf(com_graphics_stream, "%s\t%s\t%s\n", type, command, name);
    return com_graphics_stream;
}

void com_graphics_close(FILE *stream) {
    util_assert(stream == com_graphics_stream, "commisc");
    std::fputs("#END-GRAPHICS-COMMAND\n", stream);
    // Without the flush the front end could be left waiting for the rest of a message still in the
    // buffer.
    std::fflush(stream);
    com_graphics_is_opened = 0;
}

void com_graphics_send(const char *type, const char *name, const char *command,
                       const char *payload) {
    if (!com_graphics_enabled())
        return;
    FILE *stream = com_graphics_open(type, name, command);
    std::fprintf(stream, "%s\n", payload != nullptr ? payload : "");
    com_graphics_close(stream);
}

void com_graphics_send_commands() {
    if (!com_graphics_enabled())
        return;
    FILE *stream = com_graphics_open("zeb", "zeb", "commands");
    avl_generator *gen;
    char *name;
    avl_foreach_item(command_table, gen, 0, &name, nullptr) std::fprintf(stream, "%s\n", name);
    com_graphics_close(stream);
}

// Nodes are identified by node->name throughout, so that .node, .label and .latch lines refer to
// the same keys; the printable name appears only as a label.
void com_plot_write_network(FILE *stream, network_t *network, int internal_names) {
    lsGenerator gen;
    node_t *node;
    std::fprintf(stream, ".model\t%s\n", network_name(network));
    std::fputs(".inputs", stream);
    lsForeachItem(network->pi, gen, node) {
        if (network_is_real_pi(network, node))
            std::fprintf(stream, "\t%s", node->name);
    }
    std::fputs("\n.outputs", stream);
    lsForeachItem(network->po, gen, node) {
        if (network_is_real_po(network, node))
            std::fprintf(stream, "\t%s", node->name);
    }
    std::fputc('\n', stream);
    lsForeachItem(network->nodes, gen, node) {
        // A node without fanins gets no .node line of its own, but still appears as a fanin of the
        // nodes it feeds.
        if (node->nin == 0)
            continue;
        std::fprintf(stream, ".node\t%s", node->name);
        for (int i = 0; i < node->nin; i++)
            std::fprintf(stream, "\t%s", node->fanin[i]->name);
        std::fputc('\n', stream);
        if (!internal_names) {
            const char *printable = node_name(node);
            // A label is sent only where the printable name differs from the key.
            if (std::strcmp(printable, node->name) != 0)
                std::fprintf(stream, ".label\t%s\t%s\n", node->name, printable);
        }
    }
    latch_t *latch;
    lsForeachItem(network->latch, gen, latch) {
        std::fprintf(stream, ".latch\t%s\t%s\n", latch->input->name, latch->output->name);
    }
}

int com_plot(network_t **network, int argc, char **argv) {
    const char *name = nullptr, *geometry = nullptr;
    int dont_care = 0, internal_names = 0, close = 0, replace = 0;
    util_reset_options();
    int c;
    while ((c = util_next_option(argc, argv, "n:dikrg:")) != -1) {
        switch (c) {
        case 'n':
            name = util_option_arg;
            break;
        case 'd':
            dont_care = 1;
            break;
        case 'i':
            internal_names = 1;
            break;
        case 'k':
            close = 1;
            break;
        case 'r':
            replace = 1;
            break;
        case 'g':
            geometry = util_option_arg;
            break;
        default:
            return plot_usage(argv[0], 1);
        }
    }
    network_t *plotted = *network;
    if (plotted != nullptr && dont_care)
        plotted = network_dc_network(plotted);
    // Also reached when the don't-care network requested by -d comes back null. Since the test
    // precedes the choice of action, -k needs a current network too, even with -n.
    if (plotted == nullptr)
        return plot_usage(argv[0], 0);
    // The default name comes from the current network even when the don't-care network is the one
    // drawn.
    if (name == nullptr)
        name = network_name(*network);
    FILE *stream;
    // Closing takes precedence over replacing when both are given, and a geometry is sent only
    // with a new plot. A close message carries an empty line in place of a network.
    if (close) {
        stream = com_graphics_open("blif", name, "close");
        std::fputc('\n', stream);
    } else if (replace) {
        stream = com_graphics_open("blif", name, "replace");
        com_plot_write_network(stream, plotted, internal_names);
    } else {
        stream = com_graphics_open("blif", name, "new");
        if (geometry != nullptr)
            std::fprintf(stream, ".geometry\t%s\n", geometry);
        com_plot_write_network(stream, plotted, internal_names);
    }
    com_graphics_close(stream);
    return 0;
}
