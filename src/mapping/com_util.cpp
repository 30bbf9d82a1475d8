// The mapper's report and single-step commands: print_map_stats, replace,
// _check_load_limit, _addinv, _eat_buffer, _treesize, _buffer and timeout.
#include "foundation/util.h"
#include "mapping/delay.h"
#include "mapping/inverter.h"
#include "mapping/library.h"
#include "mapping/map.h"
#include "mapping/map_commands.h"
#include "network/node_algebra.h"
#include "network/sweep.h"
#include "shell/cmd/command.h"
#include "shell/shell.h"

#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

// Measures the current network or applies one small mapping step to it, each handler returning 0
// on success and 1 after printing a reason. The handlers edit the network in place and never put
// another in its slot; most treat a missing network as nothing to do. Option scanning uses shared
// state, so util_reset_options comes before each scan, and the error buffer is emptied before work
// whose messages are to be printed. Input buffering is the largest step: it takes a snapshot of
// the readers, adds inverters, then moves the readers over.
int usage(const char *text) {
    std::fputs(text, zeberr);
    return 1;
}

// Returns a copy because callers change fanins while walking the readers, which alters the live
// fanout list.
std::vector<node_t *> fanouts_of(node_t *node) {
    std::vector<node_t *> fanouts;
    for (ls_item *item = node->fanout->first; item != nullptr; item = item->next)
        fanouts.push_back(((fanout_rec_t *)item->data)->fanout);
    return fanouts;
}

// A new inverter node of the gate reading x, already in the network.
node_t *new_inverter(network_t *network, lib_gate_t *gate, node_t *x) {
    node_t *inverter = node_alloc();
    char *formal = lib_gate_pin_name(gate, 0, 1);
    // The input is bound by the gate's own name for pin 0, so the gate must have exactly one
    // input.
    int bound = lib_set_gate(inverter, gate, &formal, &x, 1);
    util_assert(bound, "com_util");
    network_add_node(network, inverter);
    return inverter;
}

// Every reader of `from` that is not an inverter reads `to` instead.
void repoint_readers(node_t *from, node_t *to) {
    for (node_t *reader : fanouts_of(from)) {
        // Leaving inverters alone keeps the new chain intact: the first inverter must go on
        // reading the input, and the second must go on reading the first. Moving either would make
        // a loop.
        if (node_function(reader) == NODE_INV)
            continue;
        int patched = node_patch_fanin(reader, from, to);
        util_assert(patched, "com_util");
    }
}

} // namespace

int com_print_map_stats(network_t **network, int, char **) {
    if (*network == nullptr || !lib_network_is_mapped(*network)) {
        std::fputs("Network not mapped\n", zebout);
        return 1;
    }
    // The slacks read from the outputs further down come from this trace, so it has to run first.
    int traced = delay_trace(*network, DELAY_MODEL_LIBRARY);
    util_assert(traced, "com_util");
    int gates = 0, inverters = 0, buffers = 0;
    double area = 0.0;
    for (ls_item *item = (*network)->nodes->first; item != nullptr; item = item->next) {
        node_t *node = (node_t *)item->data;
        if (node->type != INTERNAL)
            continue;
        // Counts every internal node, so the inverters and buffers reported separately are
        // included in the gate count.
        gates++;
        area += lib_gate_area(lib_gate_of(node));
        node_function_t f = node_function(node);
        if (f == NODE_INV)
            inverters++;
        else if (f == NODE_BUF)
            buffers++;
    }
    int critical = 0;
    double most_negative = 100000.0, negative_sum = 0.0;
    for (ls_item *item = (*network)->po->first; item != nullptr; item = item->next) {
        delay_time_t slack = delay_slack_time((node_t *)item->data);
        // An output is judged by the worse of its two edges. Slacks (-1.5, 0.5), (2, -0.5) and (1,
        // 3) give -1.5, -0.5 and 1: two critical outputs, a sum of -2.0 and a most negative slack
        // of -1.5.
        double least = slack.rise < slack.fall ? slack.rise : slack.fall;
        if (least < 0.0) {
            critical++;
            negative_sum += least;
            if (least < most_negative)
                most_negative = least;
        }
    }
    FILE *out = zebout;
    std::fprintf(out, "Total Area\t\t= %6.2f\n", area);
    std::fprintf(out, "Gate Count\t\t= %d\n", gates);
    std::fprintf(out, "Buffer Count\t\t= %d\n", buffers);
    std::fprintf(out, "Inverter Count \t\t= %d\n", inverters);
    std::fprintf(out, "Most Negative Slack\t= %6.2f\n", critical > 0 ? most_negative : 0.0);
    std::fprintf(out, "Sum of Negative Slacks\t= %6.2f\n", critical > 0 ? negative_sum : 0.0);
    std::fprintf(out, "Number of Critical PO\t= %d\n", critical);
    return 0;
}

int com__check_load_limit(network_t **network, int, char **) {
    if (*network == nullptr)
        return 0;
    for (ls_item *item = (*network)->nodes->first; item != nullptr; item = item->next) {
        node_t *node = (node_t *)item->data;
        if (node->type == PRIMARY_INPUT || node->type == PRIMARY_OUTPUT)
            continue;
        if (lib_gate_of(node) == nullptr) {
            std::fputs("network not mapped\n", zeberr);
            return 1;
        }
        // The loads are summed with += below, so each must start from zero or a second run would
        // add to the first. The same pass makes sure that every node other than inputs and outputs
        // has a gate before pin data is read.
        MAP(node)->load = 0.0;
    }
    array_t *order = network_dfs(*network);
    for (int k = 0; k < array_n(order); k++) {
        node_t *node = array_fetch(node_t *, order, k);
        if (node->type == PRIMARY_INPUT)
            continue;
        for (int i = 0; i < node->nin; i++) {
            node_t *fanin = node->fanin[i];
            if (fanin->type == PRIMARY_INPUT)
                continue;
            // Each reading pin adds its load to the node that drives it. Pins with loads 1.0 and
            // 2.5 on one node leave 3.5 there. A primary output adds nothing here, while the input
            // check below counts map_po_load for it.
            MAP(fanin)->load +=
                node->type == PRIMARY_OUTPUT ? 0.0 : delay_pin_load(lib_node_pin_delay(node, i));
        }
    }
    array_free(order);
    FILE *out = zebout;
    for (ls_item *item = (*network)->nodes->first; item != nullptr; item = item->next) {
        node_t *node = (node_t *)item->data;
        // The limit is taken from the record of pin 0, so a node without inputs has none to
        // compare with and is skipped.
        if (node->type != INTERNAL || node->nin == 0)
            continue;
        double allowed = delay_pin_max_load(lib_node_pin_delay(node, 0));
        if (MAP(node)->load > allowed)
            std::fprintf(out, "Load at node %s for gate %s exceeded: allowed %2.3f actual %2.3f\n",
                         node_name(node), lib_gate_name(lib_gate_of(node)), allowed,
                         MAP(node)->load);
    }
    for (ls_item *item = (*network)->pi->first; item != nullptr; item = item->next) {
        node_t *pi = (node_t *)item->data;
        double load = 0.0;
        for (ls_item *f = pi->fanout->first; f != nullptr; f = f->next) {
            fanout_rec_t *rec = (fanout_rec_t *)f->data;
            if (rec->fanout->type == PRIMARY_OUTPUT) {
                load += map_po_load(rec->fanout);
                // An output has no gate, so it must not reach the pin lookup below.
                continue;
            }
            util_assert(lib_gate_of(rec->fanout) != nullptr, "com_util");
            load += delay_pin_load(lib_node_pin_delay(rec->fanout, rec->pin));
        }
        // Primary inputs have no gate to supply a limit, so theirs comes from map_pi_load_limit.
        // Exceeding a limit is only reported; the command still returns 0.
        double allowed = map_pi_load_limit(pi);
        if (load > allowed)
            std::fprintf(out, "Load at PI %s exceeded: allowed %2.3f actual %2.3f\n", node_name(pi),
                         allowed, load);
    }
    return 0;
}

int com_replace(network_t **network, int argc, char **argv) {
    int verbose = 0;
    util_reset_options();
    int c;
    while ((c = util_next_option(argc, argv, "v:")) != -1) {
        if (c != 'v')
            return usage("replace [-v verbosity level]\n");
        verbose = std::atoi(util_option_arg);
    }
    if (*network != nullptr)
        map_replace(*network, verbose);
    return 0;
}

int com__addinv(network_t **network, int argc, char **argv) {
    int at_outputs = 0;
    util_reset_options();
    int c;
    while ((c = util_next_option(argc, argv, "p")) != -1) {
        if (c != 'p')
            return usage("usage: _addinv [-p]\n");
        at_outputs = 1;
    }
    // Words left after the options are refused before the network is touched.
    if (util_option_index != argc)
        return usage("usage: _addinv [-p]\n");
    if (*network != nullptr)
        map_add_inverter(*network, at_outputs);
    return 0;
}

int com__eat_buffer(network_t **network, int argc, char **) {
    if (argc != 1)
        return usage("usage: _eat_buffer\n");
    if (*network == nullptr)
        return 0;
    for (ls_item *item = (*network)->po->first; item != nullptr; item = item->next)
        sweep_node((node_t *)item->data);
    network_cleanup(*network);
    return 0;
}

int com__treesize(network_t **network, int argc, char **) {
    if (argc != 1)
        return usage("usage: _treesize\n");
    if (*network != nullptr)
        map_print_tree_sizes(zebout, *network);
    return 0;
}

// Puts two inverters between each primary input and its readers that are not inverters, which
// keeps the polarity. An inverter already on the input is reused as the first of the pair. Returns
// 0 with a message in the error buffer, and the network unchanged, when the library has no
// inverter.
int map_buffer_inputs(network_t *network, library_t *library) {
    lib_gate_t *gate = nullptr;
    network_t *function = lib_read_eqn("f = !a;");
    lib_class_t *inverters = function != nullptr ? lib_get_class(function, library) : nullptr;
    network_free(function);
    if (inverters != nullptr)
        for (ls_item *item = inverters->gates->first; item != nullptr; item = item->next) {
            lib_gate_t *g = (lib_gate_t *)item->data;
            // Picks the inverter with the largest area; the strict comparison keeps the first of
            // equals.
            if (gate == nullptr || g->area > gate->area)
                gate = g;
        }
    if (gate == nullptr) {
        error_append("map_buffer_inputs: no inverter in the library\n");
        return 0;
    }
    std::vector<node_t *> inputs;
    for (ls_item *item = network->pi->first; item != nullptr; item = item->next)
        inputs.push_back((node_t *)item->data);
    for (node_t *pi : inputs) {
        node_t *existing = nullptr;
        for (node_t *reader : fanouts_of(pi))
            if (node_function(reader) == NODE_INV) {
                existing = reader;
                break;
            }
        // For input a read by inverter i and gate g, first is i and second reads i, so second
        // carries a again and g is moved to it.
        node_t *first = existing != nullptr ? existing : new_inverter(network, gate, pi);
        node_t *second = new_inverter(network, gate, first);
        repoint_readers(pi, second);
        // The readers of the reused inverter need the complement, so they move to a third inverter
        // fed by second. That third inverter is built before the readers are listed, and second
        // stays on the old one because it is an inverter itself.
        if (existing != nullptr)
            repoint_readers(existing, new_inverter(network, gate, second));
    }
    // An input without readers to move still received its pair, whose last inverter drives
    // nothing, so cleaning up waits until all inputs are done.
    network_cleanup(network);
    return 1;
}

int com__buffer(network_t **network, int argc, char **) {
    if (argc != 1)
        return usage("usage: _buffer\n");
    // Checked before the network, so a missing library is an error even when there is no network.
    library_t *library = lib_get_library();
    if (library == nullptr)
        return usage("print_library: no current library\n");
    if (*network == nullptr)
        return 0;
    error_init();
    if (!map_buffer_inputs(*network, library)) {
        std::fprintf(zeberr, "%s", error_string());
        return 1;
    }
    return 0;
}

// Nothing is ever installed: a time-out that killed or interrupted the
// process would end a command half done, and the alarm cannot fire anyway.
int com_timeout(network_t **, int argc, char **argv) {
    if (argc == 1)
        return 0;
    long limit = 0;
    util_reset_options();
    int c;
    while ((c = util_next_option(argc, argv, "t:k")) != -1) {
        if (c == 'k')
            continue;
        if (c == 't') {
            limit = std::strtol(util_option_arg, nullptr, 10);
            // Text without leading digits converts to 0 and is refused, while "10s" counts as 10.
            // When -t is repeated, the last value stands.
            if (limit >= 1 && limit <= 31536000)
                continue;
        }
        std::fputs("usage: timeout [-t time_limit (seconds)] [-k]\n", zeberr);
        std::fputs("     -k\t kill the process instead of coming back to the prompt\n", zeberr);
        return 1;
    }
    util_alarm((unsigned int)limit);
    return 0;
}

int com__reminv(network_t **network, int argc, char **) {
    if (argc != 1)
        return usage("usage: _reminv\n");
    if (*network == nullptr)
        return 0;
    if (lib_network_is_mapped(*network)) {
        // A mapped network also passes the report function into the removal and prints a report
        // once more at the end; an unmapped one has no gate figures to report and passes NULL.
        map_remove_inverters(*network, map_final_report);
        map_final_report(*network);
    } else {
        std::fprintf(com_out_stream(), ">>> removing extra series and parallel inverters <<<\n");
        map_remove_inverters(*network, nullptr);
    }
    return 0;
}

// Checks a network for the mapper without changing it: the subject-graph
// form, then the preparation against the current library.
int com__premap(network_t **network, int, char **) {
    library_t *library = lib_get_library();
    if (library == nullptr) {
        std::fprintf(com_err_stream(), "_premap: no current library\n");
        return 1;
    }
    // The library check runs only on a network that passes the form check for the library's gate
    // kind. Otherwise the command ends here with 0, so a result of 0 does not mean that the
    // network is fit for mapping.
    if (*network == nullptr || !map_check_nand_nor(*network, library->nand_flag))
        return 0;
    error_init();
    // A failed check is printed but does not make the command fail; only a missing library returns
    // 1.
    if (!tree_map_check_library(*network, library))
        std::fprintf(com_err_stream(), "%s", error_string());
    return 0;
}
