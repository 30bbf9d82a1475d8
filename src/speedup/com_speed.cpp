// The speed-up package's start and end and its command handlers. Each
// handler builds its own parameter record from its words.
#include "speedup/speed_int.h"

#include "foundation/util.h"
#include "mapping/library.h"
#include "network/node_algebra.h"
#include "shell/cmd/command.h"
#include "shell/cmd/get_nodes.h"
#include "shell/cmd/graphics.h"
#include "shell/shell.h"
#include "speedup/buffer.h"
#include "speedup/new_speed.h"

#include <algorithm>
#include <cstdlib>
#include <initializer_list>
#include <string>

namespace {

// The nodes named after the options (every node when none is named).
array_t *listed_nodes(network_t *network, int argc, char **argv) {
    // The slice starts one word before the first operand, so the place that normally holds the
    // command's name is filled here too. For "speed_up -m x a b" the option index is 3, first is
    // 2, and the words handed on are "x", "a" and "b". Without options first is 0 and the whole
    // command line goes through.
    int first = util_option_index - 1;
    return com_get_nodes(network, argc - first, argv + first);
}

// This reads the option scanner's shared index, so it is meaningful only once the scan of this
// command's options has reached its end.
bool names_given(int argc) {
    return util_option_index < argc;
}

// Options as speed_up takes them: 0, or 1 after the error text and the
// usage lines.
int parse(speed_param *sp, int argc, char **argv, void (*usage)()) {
    // The scanner's position is shared by the commands, so it goes back to the start before this
    // command's words are read.
    util_reset_options();
    error_init();
    // The flag is set before the parser runs, so the record already carries it while the options
    // are read.
    sp->interactive = 1;
    if (speed_parse_options(sp, argc, argv) == 0)
        return 0;
    // The usage printer comes in as a pointer because each command lists its own options, while
    // the error text comes first for all of them.
    std::fprintf(zebout, "%s", error_string());
    usage();
    return 1;
}

// The library estimate of the mapped model; 0 after its reason when the
// library cannot give it.
int library_params(speed_param *sp) {
    // The return value runs opposite to parse: 1 means the parameters are set and 0 means the
    // caller must give up. Callers that already hold a node array free it before they return.
    error_init();
    if (speed_set_library_params(sp, 0))
        return 1;
    std::fprintf(zeberr, "%s", error_string());
    return 0;
}

// Runs the delay trace that the slack and arrival readers in these handlers depend on. It returns
// 1 on success, and on failure 0 after the error text, so a handler can stop before it reads any
// timing.
int traced(network_t *network, int model) {
    error_init();
    if (delay_trace(network, (delay_model_t)model))
        return 1;
    std::fprintf(zeberr, "%s\n", error_string());
    return 0;
}

void print_lines(FILE *stream, std::initializer_list<const char *> lines) {
    for (const char *line : lines)
        std::fputs(line, stream);
}

void part_collapse_usage() {
    print_lines(zeberr,
                {"usage: _part_collapse [-m model] [-d n] [-t n.n] list-of-nodes\n",
                 "    -d\tn\tDistance for collapsing.\n", "    -t\tn.n\tCritical threshold.\n",
                 "    -m\tmodel\tDelay model. default (\"unit-fanout\").\n"});
}

void print_cutset_usage() {
    print_lines(zeberr,
                {"usage: _print_cutset [-t n.n] [-d n] [-w n] [-m model]\n",
                 "    -d\tn\tDistance for collapsing.\n", "    -w\tn\tRelative weight of area.\n",
                 "    -t\tn.n\tCritical threshold.\n",
                 "    -m\tmodel\tDelay model. default (\"unit-fanout\").\n"});
}

void print_weight_usage() {
    print_lines(zeberr,
                {"usage: print_weight [-m model] [-w n.n] [-d n] [-t n.n] list-of-nodes\n",
                 "    -d\tn\tDistance for collapsing.\n", "    -t\tn.n\tCritical threshold.\n",
                 "    -w\tn\tRelative weight of area. \n",
                 "    -m\tmodel\tDelay model. default (\"unit-fanout\").\n"});
}

void speed_delay_usage() {
    std::fputs("Usage:  _speed_delay [-m model]\n", zebout);
}

// Returns 1 so that a handler can print the usage and fail in a single return statement. The usage
// printers handed to parse return nothing, because parse supplies the 1 itself.
int print_level_usage() {
    print_lines(zebout,
                {"Usage:  print_level [-m model] [-t thresh] [-l] [-c] [node_list]\n",
                 "    -l\t\tPrint only a summary.\n", "    -c\t\tPrint only critical nodes.\n",
                 "\t-m \tmodel\t: model for computing delays - default \"unit_fanout\"\n",
                 "\t-t \t#.#\t: Threshold defining critical paths\n",
                 "\tnode-list\t: Print nodes in transitive-fanin of list.\n"});
    return 1;
}

int print_fanout_usage() {
    print_lines(zebout, {"Usage: print_fanout [-s] [-t #.#] [-n #]\n",
                         "\t-s \t\t: Print maximum slack on critical path \n",
                         "\t-m \tmodel\t: Delay model to find critical path \n",
                         "\t-t \t#.#\t: Threshold of slack defining critical path\n",
                         "\t-n \t#\t: Print nodes with fanout greater than n\n"});
    return 1;
}

// The -m word of print_level and _print_fanout: the model, or -1 after the
// message for a name no model has.
int model_word(const char *name) {
    int model = delay_get_model_from_name(name);
    // The library model is replaced by the mapped one with a notice, so the two commands that
    // share this helper never trace with DELAY_MODEL_LIBRARY after a -m option.
    if (model == DELAY_MODEL_LIBRARY) {
        std::fputs("Notice: Using the mapped model instead\n", zebout);
        return DELAY_MODEL_MAPPED;
    }
    if (model == DELAY_MODEL_UNKNOWN) {
        std::fputs("Unknown delay model \n", zebout);
        // The negative value is the failure mark that threshold_or_model tests for, so it must
        // stay distinct from each real model number.
        return -1;
    }
    return model;
}

// The -t and -m options that print_level and _print_fanout share: 1 when
// the option was one of them, 0 for any other, -1 for a model word that
// names no model.
int threshold_or_model(int c, double *threshold, int *model) {
    // A word that is no number reads as 0.0 through atof and is accepted as the threshold; no
    // error comes from here.
    if (c == 't') {
        *threshold = std::atof(util_option_arg);
        return 1;
    }
    if (c != 'm')
        return 0;
    *model = model_word(util_option_arg);
    // On failure the caller's model has already been overwritten with -1, so the caller must leave
    // on a negative result and not go on to trace.
    return *model < 0 ? -1 : 1;
}

// The figure speed_up's single pass reports: least slack or latest arrival,
// its output's name and the area; zero and no name when the trace failed.
struct pass_measure {
    double value = 0.0;
    // Held as a string of its own: the name from before the pass is printed after the network has
    // been reworked, when the node it came from may be gone.
    std::string name;
    double area = 0.0;
};

// Traces the network afresh on each call, because the pass between the two measurements changes
// the structure and with it the timing. A failed trace leaves the default zeros and an empty name.
pass_measure measure_pass(network_t *network, speed_param *sp) {
    pass_measure m;
    if (!delay_trace(network, (delay_model_t)sp->model))
        return m;
    node_t *output = sp->use_slack ? speed_min_slack_output(network, &m.value)
                                   : delay_latest_output(network, &m.value);
    if (output != nullptr)
        m.name = node_name(output);
    m.area = speed_network_area(network);
    return m;
}

void single_pass(network_t *network, speed_param *sp) {
    // The decomposition comes before the first measurement, so the figures on the left of each
    // arrow describe the two-input network and not the one the user had before the command.
    speed_two_input_decomp(network, sp);
    pass_measure before = measure_pass(network, sp);
    if (sp->new_mode)
        nsp_speed_up(network, sp);
    else
        speed_up_network(network, sp);
    pass_measure after = measure_pass(network, sp);
    std::fprintf(zebout, "\t%s  %5.2f -> %5.2f Area %.1f -> %.1f  %s -> %s\n",
                 sp->use_slack ? "Slack" : "Delay", before.value, after.value, before.area,
                 after.area, before.name.c_str(), after.name.c_str());
}

} // namespace

void speed_init() {
    // A null list means that no transforms have been chosen yet; com_speedup_alg fetches the
    // default set when it finds it so.
    speed_transforms = nullptr;
    // The last argument is 1 for speed_up, buffer_opt and _part_collapse, whose handlers rework
    // the network, and 0 for those that report or choose settings. A new command that edits the
    // network belongs with the first group.
    com_add_command("speed_up", com_speed_up, 1);
    com_add_command("speedup_alg", com_speedup_alg, 0);
    com_add_command("buffer_opt", com_buffer_opt, 1);
    com_add_command("print_level", com_print_level, 0);
    com_add_command("_print_fanout", com__print_fanout, 0);
    com_add_command("_report_delay_data", com__report_delay_data, 0);
    com_add_command("_part_collapse", com__part_collapse, 1);
    com_add_command("_print_cutset", com__print_cutset, 0);
    com_add_command("_print_weight", com__print_weight, 0);
    com_add_command("_speed_delay", com__speed_delay, 0);
    com_add_command("_is_2ip_and", com__is_2ip_and, 0);
    if (com_graphics_enabled() == 1)
        com_add_command("_speed_plot", com__speed_plot, 0);
    buf_init_package();
}

// Undoes speed_init for the state the package holds. The list pointer is cleared after the free,
// so nothing can follow it into released memory and a later speedup_alg would fetch the list
// again.
void speed_end() {
    nsp_transforms_free(&speed_transforms);
    speed_transforms = nullptr;
    buf_end_package();
}

// The first mode that applies wins, in this order: named nodes, automatic distance, two-input
// decomposition only, iteration, single pass. With nodes named, the other mode options therefore
// have no effect. A missing network, or one without primary inputs, is no error and returns 0.
int com_speed_up(network_t **network, int argc, char **argv) {
    speed_param sp;
    if (parse(&sp, argc, argv, speed_usage))
        return 1;
    network_t *net = *network;
    if (net == nullptr || network_num_pi(net) == 0)
        return 0;
    // Kept apart from the array, because listed_nodes falls back to all nodes when none is named
    // and the array alone no longer tells the two cases apart.
    bool named = names_given(argc);
    array_t *nodes = listed_nodes(net, argc, argv);
    int status = 0;
    if (array_n(nodes) == 0) {
        array_free(nodes);
        return 0;
    }
    // The mapped model needs a library to take its delays from, so this is settled before
    // library_params and before any node is touched.
    if (sp.model == DELAY_MODEL_MAPPED && lib_get_library() == nullptr) {
        std::fputs("Need to define a library\n", zeberr);
        array_free(nodes);
        return 1;
    }
    if (sp.model != DELAY_MODEL_MAPPED && lib_network_is_mapped(net))
        std::fputs("WARNING: Mapped network will be decomposed into 2-input gates\n", zebout);
    if (!library_params(&sp)) {
        array_free(nodes);
        return 1;
    }
    // Required times on the network switch the goal from latest arrival to least slack, which also
    // decides what measure_pass reports.
    sp.use_slack = speed_network_has_required(net);

    if (named) {
        // Decomposing one listed node may delete another.
        for (const auto &t : speed_detail::track(nodes))
            if (speed_detail::still_there(net, t) && t.node->type == INTERNAL)
                speed_decomp_node(net, t.node, &sp, 0);
    } else if (sp.auto_distance) {
        // A nonzero result from the decomposition keeps the distance search from running and
        // becomes the status of the command.
        if (speed_two_input_decomp(net, &sp) != 0)
            status = 1;
        else
            speed_auto_distance(network, &sp);
    } else if (sp.only_two_input) {
        speed_two_input_decomp(net, &sp);
    } else if (sp.iterate) {
        // The loop receives the address of the network pointer, as the automatic distance search
        // does, and may put another network there. From here on net may be stale and must not be
        // used.
        speed_two_input_decomp(net, &sp);
        speed_up_loop(network, &sp);
    } else {
        single_pass(net, &sp);
    }
    // Only the array is released. Its entries may name nodes that the work above has already
    // deleted, so they must not be followed here.
    array_free(nodes);
    return status;
}

int com__part_collapse(network_t **network, int argc, char **argv) {
    speed_param sp;
    if (parse(&sp, argc, argv, part_collapse_usage))
        return 1;
    network_t *net = *network;
    if (net == nullptr)
        return 0;
    if (!library_params(&sp))
        return 1;
    // Unlike speed_up, this command does nothing when no node is named, so it returns before the
    // trace and before listed_nodes could widen an empty list to all nodes.
    if (!names_given(argc))
        return 0;
    // The trace comes before speed_set_crit_slack and before the regions are absorbed, since both
    // work from the timing it leaves on the nodes.
    if (!traced(net, sp.model))
        return 1;
    speed_set_crit_slack(net, &sp);
    array_t *nodes = listed_nodes(net, argc, argv);
    // Absorbing one listed node may collapse another into it.
    for (const auto &t : speed_detail::track(nodes))
        if (speed_detail::still_there(net, t))
            speed_absorb_region(t.node, &sp);
    array_free(nodes);
    return 0;
}

int com__print_cutset(network_t **network, int argc, char **argv) {
    speed_param sp;
    if (parse(&sp, argc, argv, print_cutset_usage))
        return 1;
    network_t *net = *network;
    if (net == nullptr)
        return 0;
    if (!traced(net, sp.model))
        return 1;
    speed_set_crit_slack(net, &sp);
    // The null node list asks for weights without restricting them to named nodes, where
    // _print_weight hands over its list. The table feeds the cutset and is released only after
    // that is done.
    st_table *weights = speed_compute_weights(net, &sp, nullptr);
    (void)com_execute(network, "_maxflow");
    array_t *cutset = speed_compute_cutset(net, weights);
    array_free(cutset);
    (void)com_execute(network, "_maxflow");
    st_release_table(weights);
    return 0;
}

int com__print_weight(network_t **network, int argc, char **argv) {
    speed_param sp;
    if (parse(&sp, argc, argv, print_weight_usage))
        return 1;
    network_t *net = *network;
    if (net == nullptr)
        return 0;
    array_t *nodes = listed_nodes(net, argc, argv);
    int status = 0;
    // An empty list skips the trace as well and still returns 0; only a failed trace gives 1.
    if (array_n(nodes) > 0) {
        if (traced(net, sp.model)) {
            speed_set_crit_slack(net, &sp);
            // The table is released as soon as it is built, because this handler has no further
            // use for the weights themselves.
            st_release_table(speed_compute_weights(net, &sp, nodes));
        } else {
            status = 1;
        }
    }
    array_free(nodes);
    return status;
}

int com__speed_delay(network_t **network, int argc, char **argv) {
    speed_param sp;
    if (parse(&sp, argc, argv, speed_delay_usage))
        return 1;
    network_t *net = *network;
    if (net == nullptr)
        return 0;
    if (!library_params(&sp))
        return 1;
    (void)speed_delay_trace(net, &sp);
    // The arrivals are asked for with the same parameter record the trace used, so both go by the
    // same delay model. Rise and fall are printed side by side for each node in the network's
    // list.
    for (ls_item *item = net->nodes->first; item != nullptr; item = item->next) {
        node_t *node = (node_t *)item->data;
        delay_time_t a = speed_node_arrival(node, &sp);
        std::fprintf(zebout, " %-10s : arrival=(%-5.2f %5.2f)\n", node_name(node), a.rise, a.fall);
    }
    return 0;
}

int com__report_delay_data(network_t **network, int argc, char **argv) {
    error_init();
    util_reset_options();
    // The unknown model doubles as the mark for "no -m given". That works because a name that
    // matches no model is refused inside the loop, so after it the value can only mean that the
    // option was absent.
    int model = DELAY_MODEL_UNKNOWN;
    int c;
    while ((c = util_next_option(argc, argv, "m:")) != -1) {
        if (c != 'm') {
            std::fputs("Usage:  _report_delay_data [-m model]\n", zeberr);
            return 1;
        }
        // The name is taken as it stands here, without the change from library to mapped that
        // model_word makes.
        model = delay_get_model_from_name(util_option_arg);
        if (model == DELAY_MODEL_UNKNOWN) {
            std::fputs("Usage: _report_delay_data [-m model]\n", zeberr);
            return 1;
        }
    }
    network_t *net = *network;
    if (net == nullptr)
        return 0;
    // Without -m a mapped network is traced with its library delays and any other network with
    // unit delays.
    if (model == DELAY_MODEL_UNKNOWN)
        model = lib_network_is_mapped(net) ? DELAY_MODEL_LIBRARY : DELAY_MODEL_UNIT;
    if (delay_trace(net, (delay_model_t)model))
        speed_report_delay_data(zebout, net);
    else
        std::fprintf(zeberr, "%s\n", error_string());
    return 0;
}

int com_speedup_alg(network_t **network, int argc, char **argv) {
    (void)network;
    // The default list is fetched on first use, so a call without words has something to print.
    if (speed_transforms == nullptr)
        speed_transforms = nsp_transforms_get(0, nullptr);
    int first = 1;
    bool verbose = false;
    // Stops at the first word without a leading dash, which begins the algorithm names. Only the
    // letter after the dash is looked at, so "-verbose" counts as -v.
    for (; first < argc && argv[first][0] == '-'; first++) {
        if (argv[first][1] != 'v') {
            print_lines(zeberr, {"usage: speedup_alg [-v] speedup_alg1 speedup_alg2 ...\n",
                                 "       -v\t verbose mode\n"});
            return 1;
        }
        verbose = true;
    }
    // Any word at all replaces the list. With "-v" alone argc and first are both 2, so zero names
    // are passed, just as in the default fetch above.
    if (argc > 1)
        speed_transforms = nsp_transforms_get(argc - first, argv + first);
    // Comes after the replacement, so the list shown is the one now in force.
    if (verbose || argc <= 1)
        nsp_transforms_print(speed_transforms);
    return 0;
}

int com_print_level(network_t **network, int argc, char **argv) {
    util_reset_options();
    error_init();
    int model = DELAY_MODEL_UNIT_FANOUT;
    double threshold = 0.5;
    bool summary = false, critical = false;
    int c;
    while ((c = util_next_option(argc, argv, "m:t:lc")) != -1) {
        const int shared = threshold_or_model(c, &threshold, &model);
        if (shared < 0)
            return print_level_usage();
        if (shared > 0)
            continue;
        switch (c) {
        case 'l':
            summary = true;
            break;
        case 'c':
            critical = true;
            break;
        default:
            return print_level_usage();
        }
    }
    network_t *net = *network;
    if (net == nullptr)
        return 0;
    // Only the critical view depends on slacks, so the plain level listing runs without a delay
    // trace.
    if (critical && !traced(net, model))
        return 1;
    // A null list, rather than the every-node fallback of listed_nodes, tells speed_print_levels
    // that no nodes were named.
    array_t *nodes = names_given(argc) ? listed_nodes(net, argc, argv) : nullptr;
    // The last argument asks for the full listing and is 0 only for -l without -c. With -l and -c
    // together the critical nodes are listed and the total line below stays out.
    int levels =
        speed_print_levels(net, nodes, threshold, critical ? 1 : 0, !summary || critical ? 1 : 0);
    if (summary && !critical)
        std::fprintf(zebout, "Total number of levels = %d\n", levels);
    if (nodes != nullptr)
        array_free(nodes);
    return 0;
}

int com__is_2ip_and(network_t **network, int argc, char **argv) {
    (void)argc;
    (void)argv;
    network_t *net = *network;
    if (net == nullptr)
        return 0;
    // Starts true and falls at the first offending node, which also ends the loop, so a network
    // without nodes reports success.
    bool two_input_and = true;
    for (ls_item *item = net->nodes->first; item != nullptr && two_input_and; item = item->next) {
        node_t *node = (node_t *)item->data;
        node_function_t f = node_function(node);
        if (node->nin > 2 || f == NODE_OR || f == NODE_COMPLEX)
            two_input_and = false;
    }
    std::fputs(two_input_and ? "Network is in 2 input and gates\n"
                             : "Network is NOT in 2 input and gates\n",
               zebout);
    return 0;
}

int com__print_fanout(network_t **network, int argc, char **argv) {
    util_reset_options();
    int bound = 5, model = DELAY_MODEL_MAPPED;
    double threshold = 0.5;
    bool max_only = false;
    int c;
    while ((c = util_next_option(argc, argv, "sn:t:m:")) != -1) {
        const int shared = threshold_or_model(c, &threshold, &model);
        if (shared < 0)
            return print_fanout_usage();
        if (shared > 0)
            continue;
        switch (c) {
        case 's':
            max_only = true;
            break;
        case 'n':
            // A word that is no number reads as 0, which then lists each node with at least one
            // fanout.
            bound = std::atoi(util_option_arg);
            break;
        default:
            return print_fanout_usage();
        }
    }
    network_t *net = *network;
    if (net == nullptr)
        return 0;
    if (!traced(net, model))
        return 1;
    if (!max_only) {
        std::fprintf(zebout, "Nodes with fanout >= %d\n", bound);
        std::fputs("type     node    fo  slack\n", zebout);
    }
    // Stays -1 when no node is critical, so -1 in the closing line means that nothing lay below
    // the threshold.
    int largest = -1;
    for (ls_item *item = net->nodes->first; item != nullptr; item = item->next) {
        node_t *node = (node_t *)item->data;
        if (node->type == PRIMARY_OUTPUT)
            continue;
        int fanout = node_num_fanout(node);
        delay_time_t slack = delay_slack_time(node);
        if (max_only) {
            // One late edge is enough to make a node critical: with threshold 0.5, slacks of 0.4
            // rising and 2.0 falling count. The comparison is strict, so a slack of exactly 0.5
            // does not.
            if (slack.rise < threshold || slack.fall < threshold)
                largest = std::max(largest, fanout);
        } else if (fanout > bound) {
            // The slack column shows the rising edge only.
            std::fprintf(zebout, "%s   %-10s %-3d %-5.2f\n", node->type == INTERNAL ? "INT" : "PI ",
                         node_name(node), fanout, slack.rise);
        }
    }
    if (max_only)
        std::fprintf(zebout, "Maximum fanout on crit path = %d\n", largest);
    return 0;
}

int com_buffer_opt(network_t **network, int argc, char **argv) {
    buf_param_t bp;
    util_reset_options();
    error_init();
    int failed = buf_parse_options(&bp, argc, argv);
    // Set after the parser has run, so whatever the parser stores in this field does not last.
    bp.interactive = 1;
    if (failed) {
        std::fprintf(zebout, "%s", error_string());
        buf_usage();
        return 1;
    }
    network_t *net = *network;
    if (net == nullptr)
        return 0;
    bool named = names_given(argc);
    array_t *nodes = listed_nodes(net, argc, argv);
    if (array_n(nodes) == 0) {
        array_free(nodes);
        return 0;
    }
    // The library table and the assumed loads and drives are set up in this order and taken down
    // in reverse at the end. Each path below this point must reach that cleanup.
    buf_init_lib_table(net, 0, &bp);
    st_table *po_table, *pi_table;
    // The two tables hand back what was assumed, which buf_reset_default_io needs in order to undo
    // it. The trace must come after this call to see those loads and drives.
    buf_set_default_io(net, &bp, &po_table, &pi_table);
    int status = 0;
    // The assumed loads and drives go again, also after a failed trace.
    if (!traced(net, bp.model))
        status = 1;
    else if (named)
        buf_opt_node_list(net, &bp, nodes);
    else if (bp.only_max_load)
        buf_opt_max_load(net, &bp);
    else
        buf_opt_loop(net, &bp);
    buf_reset_default_io(po_table, pi_table);
    buf_free_lib_table(&bp);
    array_free(nodes);
    return status;
}
