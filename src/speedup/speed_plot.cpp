// The _speed_plot command: the network sent to a graphical front end's plot
// window, labelled with its gates, with the critical nodes or the nodes the
// speed-up would work on highlighted. It changes nothing.
#include "foundation/util.h"
#include "mapping/delay.h"
#include "mapping/library.h"
#include "shell/cmd/graphics.h"
#include "shell/shell.h"
#include "speedup/new_speed.h"
#include "speedup/speedup.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Draws a network in the graphical front end and marks its critical nodes, the cutset the speed-up
// would pick, or both. com__speed_plot turns the options into plain values, and speed_plot_network
// puts them in a speed_param and writes the messages: the network, the gate labels if wanted, then
// the highlights, with each stream closed before the next is opened. The delay trace and
// speed_set_crit_slack have to run before the weights are computed or speed_is_critical is asked.
// Without graphics it returns before doing any of this.
const char *kSource = "speed_plot";

// The index found here is passed on as the selection code, so the order must match the list in
// speed_parse_options.
const char *const kMethods[] = {"crit", "transitive", "compromise", "tree"};

} // namespace

// Returns 1 so that a caller can print the text and fail in one return statement.
int speed_plot_usage() {
    const char *name = "_speed_plot";
    std::fprintf(zebout,
                 "usage: %s [-n name] [-t thresh] [-cHgf] [-m model] [-t n.n] [-w n.n] [-d n] [-s "
                 "method]\n",
                 name);
    std::fputs("    -n name\tPlot name to use instead of network name.\n", zebout);
    std::fputs("    -c\t\tHighlight minimum weight cutset.\n", zebout);
    std::fputs("    -g\t\tUse gate names instead of node names\n", zebout);
    std::fputs("    -f\t\tUse fast routine to compute weights\n", zebout);
    std::fputs("    -H\t\tHighlight critical path nodes.\n", zebout);
    std::fputs("    -t\tn.n\tCritical threshold (used with -f option).\n", zebout);
    std::fputs("    -w\tn.n\tRelative weight of area (used with -f option).\n", zebout);
    std::fputs("    -d\tn\tDistance for collapsing.\n", zebout);
    std::fputs("    -m\tmodel\t Delay model\n", zebout);
    std::fputs("    -s\tmethod\tMethod for selecting the region to transform.\n \t one of "
               "\"crit\"(default), \"transitive\", \"compromise\", \"tree\"\n",
               zebout);
    return 1;
}

int com__speed_plot(network_t **network, int argc, char **argv) {
    network_t *net = *network;
    // A std::string cannot be built from a null pointer, so a missing network or name becomes the
    // empty string. -n may still replace it.
    std::string name = net != nullptr && network_name(net) != nullptr ? network_name(net) : "";
    double threshold = 0.5, area_weight = 0.0;
    // These repeat values of speed_set_default_param and later overwrite the ones in the record,
    // so changing a default there does not reach this command.
    int distance = 3, new_mode = 1, selection = 0, model = DELAY_MODEL_UNIT;
    int critical = 0, cutset = 0, gate_names = 0;
    // The scanner's position is global and may be left over from an earlier command.
    util_reset_options();
    int c;
    while ((c = util_next_option(argc, argv, "Hcfgd:s:m:n:t:w:")) != -1) {
        switch (c) {
        case 'H':
            critical = 1;
            break;
        case 'c':
            cutset = 1;
            break;
        case 'f':
            new_mode = 0;
            break;
        case 'g':
            gate_names = 1;
            break;
        case 'd':
            distance = std::atoi(util_option_arg);
            break;
        case 's': {
            int found = -1;
            for (int k = 0; k < 4; k++)
                if (std::strcmp(util_option_arg, kMethods[k]) == 0)
                    found = k;
            if (found < 0) {
                std::fputs("Illegal argument to the -s flag\n", zebout);
                return speed_plot_usage();
            }
            selection = found;
            break;
        }
        case 'm':
            // LIBRARY is turned into MAPPED as in speed_parse_options, but without a message.
            model = delay_get_model_from_name(util_option_arg);
            if (model == DELAY_MODEL_LIBRARY)
                model = DELAY_MODEL_MAPPED;
            if (model == DELAY_MODEL_UNKNOWN) {
                std::fprintf(zeberr, "Unknown delay model %s\n", util_option_arg);
                return speed_plot_usage();
            }
            break;
        case 'n':
            name = util_option_arg;
            break;
        case 't':
            threshold = std::atof(util_option_arg);
            break;
        case 'w':
            area_weight = std::atof(util_option_arg);
            break;
        default:
            return speed_plot_usage();
        }
    }
    // The command takes no operands, so anything after the options is an error.
    if (util_option_index < argc)
        return speed_plot_usage();
    area_weight = std::clamp(area_weight, 0.0, 1.0);
    // Tested after the options, so a wrong option is reported even with no network loaded;
    // otherwise a missing network counts as success.
    if (net == nullptr)
        return 0;
    speed_plot_network(net, name.c_str(), threshold, critical, cutset, gate_names, model, distance,
                       area_weight, new_mode, selection);
    return 0;
}

void speed_plot_network(network_t *network, const char *name, double threshold, int critical,
                        int cutset, int gate_names, int model, int distance, double area_weight,
                        int new_mode, int selection) {
    // Leaving here skips the trace and the weight computation, whose results would have nowhere to
    // go.
    if (!com_graphics_enabled())
        return;
    speed_param sp;
    // The parser does not set interactive. Called without arguments, it supplies defaults for the
    // fields that are not overwritten below.
    sp.interactive = 0;
    speed_parse_options(&sp, 0, nullptr);
    sp.threshold = threshold;
    sp.area_weight = area_weight;
    sp.distance = distance;
    sp.new_mode = new_mode;
    sp.selection = selection;
    sp.model = model;
    if (!delay_trace(network, (delay_model_t)sp.model))
        util_assert_failed("delay_trace(network, speed_param.model)", __LINE__, kSource);
    // Must follow the trace, as slacks exist only once the delays are known.
    speed_set_crit_slack(network, &sp);
    double latest = 0.0;
    delay_latest_output(network, &latest);

    // Sent first, because the label and highlight messages below refer to this plot by the same
    // name.
    FILE *stream = com_graphics_open("blif", name, "new");
    com_plot_write_network(stream, network, 0);
    com_graphics_close(stream);
    if (gate_names) {
        stream = com_graphics_open("blif", name, "label");
        for (ls_item *item = network->nodes->first; item != nullptr; item = item->next) {
            node_t *node = (node_t *)item->data;
            // Only internal nodes are asked for a gate, and one without a gate gets no label, so
            // an unmapped network yields an empty label message.
            lib_gate_t *gate = node->type == INTERNAL ? lib_gate_of(node) : nullptr;
            if (gate != nullptr)
                std::fprintf(stream, ".label\t%s\t%s\n", node->name, lib_gate_name(gate));
        }
        com_graphics_close(stream);
    }

    stream = com_graphics_open("blif", name, "highlight");
    // With neither flag nothing is highlighted. The message instead gives the front end two
    // commands that run this one again on the same plot: for the name "adder", "_speed_plot -H -n
    // adder" and the same with -c.
    if (!critical && !cutset) {
        std::fprintf(stream, ".clear\t%s\n", network_name(network));
        std::fprintf(stream, ".command\t_speed_plot\t_speed_plot -H -n %s", name);
        std::fputs("\tCritical\tHighlight critical path(s).\n", stream);
        std::fprintf(stream, ".command\t_speed_plot\t_speed_plot -c -n %s", name);
        std::fputs("\tCutset\tHighlight minimum weight cutset.\n", stream);
    }
    // At most one .clear line goes into the message. With -H and -c together the delay line is the
    // one written, and the cutset's own is held back below.
    if (critical)
        std::fprintf(stream, ".clear\tDelay = %-5.2f\n", latest);
    if (critical || cutset) {
        std::fprintf(zebout, "Distance = %d ; Threshold = %5.2f\n", distance, threshold);
        st_table *weights = nullptr;
        array_t *cut = nullptr;
        // The two modes use different weight tables: -f yields one that is released at the end,
        // while the new mode frees its table as soon as the nodes are chosen.
        if (!new_mode) {
            weights = speed_compute_weights(network, &sp, nullptr);
            cut = speed_compute_cutset(network, weights);
        } else {
            st_table *table = st_new_table(st_compare_pointers, st_hash_pointer);
            double saving = 0.0;
            new_wght_compute(network, &sp, table, &saving);
            // A saving below SPEED_EPSILON counts as none, and no nodes are selected.
            cut = saving >= SPEED_EPSILON ? new_wght_select_nodes(network, &sp, table, saving)
                                          : nullptr;
            // An empty array stands in for no selection, so array_n and array_free below need no
            // null test.
            if (cut == nullptr)
                cut = array_alloc(sizeof(node_t *), 0);
            // The selected array holds node pointers, not table entries, so it outlives the table.
            nsp_wght_table_free(table);
        }
        if (critical) {
            std::fputs(".nodes", stream);
            for (ls_item *item = network->nodes->first; item != nullptr; item = item->next) {
                node_t *node = (node_t *)item->data;
                if (speed_is_critical(node, &sp))
                    std::fprintf(stream, "\t%s", node->name);
            }
            std::fputs("\n", stream);
        }
        if (cutset && array_n(cut) > 0) {
            if (!critical)
                std::fprintf(stream, ".clear\tCutset of %d nodes\n", array_n(cut));
            std::fputs(".nodes", stream);
            for (int i = array_n(cut) - 1; i >= 0; i--)
                std::fprintf(stream, "\t%s", array_fetch(node_t *, cut, i)->name);
            std::fputs("\n", stream);
        }
        array_free(cut);
        // Still null in the new mode, where the table is already gone.
        if (weights != nullptr)
            st_release_table(weights);
    }
    com_graphics_close(stream);
}
