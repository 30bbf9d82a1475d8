// The mapping flows: the order of the stages from a technology-independent
// network to a network of library gates, the three partial flows behind the
// debugging commands, the network's mapping state, the library check and the
// reports of a run.
#include "mapping/bin_delay.h"
#include "mapping/fanout/fanout_delay.h"
#include "mapping/fanout/fanout_opt.h"
#include "mapping/fanout/virtual_delay.h"
#include "mapping/gate_link.h"
#include "mapping/inverter.h"
#include "mapping/library.h"
#include "mapping/map.h"
#include "mapping/map_int.h"

#include "foundation/util.h"
#include "network/latch.h"
#include "network/node_algebra.h"
#include "network/sweep.h"
#include "restructure/decomp.h"
#include "shell/shell.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <unordered_set>
#include <vector>

namespace {

// Takes a network through the library check, delay set-up, premapping, tree mapping, optional
// fanout optimization and the building of the result. map_interface runs the whole path; the
// partial flows enter or leave it midway and use map_get_network_type to turn away a network in
// the wrong state. The stages pass their results on in the nodes' mapping records, and the
// caller's options record is adjusted along the way. Once map_delay_setup has run, a flow has to
// leave through end_run or fail_run, which close the delay data.
constexpr const char *kSource = "map_interface";

// The tolerance absorbs rounding in the option's value: 0.99995 counts as one, 0.999 does not.
bool near_one(double value) {
    return std::fabs(value - 1.0) < 0.0001;
}

// Each wrapper is the one spot where its stage is called: 1 done, 0 failed
// with the reason in the error buffer.
int run_bin_delay_tree_map(network_t *network, library_t *library, map_options_t options) {
    return bin_delay_tree_map(network, library, options);
}

int run_fanout_opt_network(network_t *network, map_options_t options) {
    fanout_opt_network(network, options);
    return 1;
}

int run_fanout_log_cleanup(network_t *network) {
    fanout_log_cleanup(network);
    return 1;
}

// Passes its argument through, so a flow can close the delay data and return in one statement, on
// success and on failure alike.
network_t *end_run(network_t *result) {
    map_delay_end();
    return result;
}

// A null message means that this level has nothing to add to the error buffer. The result is null
// either way.
network_t *fail_run(const char *message) {
    if (message != nullptr)
        error_append(message);
    return end_run(nullptr);
}

// The single pass of step 6 shared by map and _tree_map: 1 annotated, 0
// failed (the caller adds its own line), -1 a stage missing.
int tree_map_pass(network_t *network, map_options_t *options) {
    library_t *library = options->library;
    // Mode 0 is the plain tree mapper. In any other mode only a value of one is accepted, which
    // selects the bin delay mapper; the rest fail with a message.
    if (options->new_mode == 0)
        return tree_map_network(network, library, *options) ? 1 : 0;
    if (near_one(options->new_mode_value))
        return run_bin_delay_tree_map(network, library, *options);
    std::fprintf(zeberr, "ERROR: '-n x' with 0 < x < 1 no longer supported\n");
    return 0;
}

// Makes the record on first use, so reports can also store loads and arrivals on nodes that no
// mapper has touched.
map_node_t *record_of(node_t *node) {
    if (MAP(node) == nullptr)
        map_alloc(node);
    return MAP(node);
}

} // namespace

// Tells the state from the records alone. A gate without a binding is a finished instance, while a
// gate with a binding is a choice still waiting to be built.
int map_get_network_type(network_t *network) {
    if (network == nullptr)
        return MAP_NO_NETWORK;
    bool mapped = true, annotated = true, empty = true;
    for (ls_item *item = network->nodes->first; item != nullptr; item = item->next) {
        node_t *node = (node_t *)item->data;
        // Terminals and constants say nothing about the state and are passed over.
        if (node->type != INTERNAL || node->nin == 0)
            continue;
        empty = false;
        map_node_t *record = MAP(node);
        if (record == nullptr) {
            mapped = annotated = false;
            break;
        }
        // A node without a gate rules out a mapped network but not an annotated one, since
        // map_drop_unreached_gates leaves such nodes in a valid cover.
        if (record->gate == nullptr)
            mapped = false;
        else if (record->save_binding == nullptr)
            annotated = false;
        else
            mapped = false;
    }
    // With no internal node that has inputs there is nothing to judge by, and the latches are not
    // consulted.
    if (empty)
        return MAP_UNMAPPED;
    for (ls_item *item = network->latch->first; item != nullptr; item = item->next) {
        latch_t *latch = (latch_t *)item->data;
        // Latches are held to the same distinction: a mapped network has the gate on the latch, an
        // annotated one has it on the driver of the latch's input.
        if (latch->gate == nullptr)
            mapped = false;
        node_t *input = latch_get_input(latch);
        if (input->nin == 0 || lib_gate_of(input->fanin[0]) == nullptr)
            annotated = false;
    }
    // The two flags cannot both be true here, because each node that was counted cleared at least
    // one of them.
    return mapped ? MAP_MAPPED : annotated ? MAP_ANNOTATED : MAP_UNMAPPED;
}

void map_reset_network_type(network_t *network, map_options_t *options) {
    (void)network;
    // Only the type in the options changes; the nodes keep their records.
    options->network_type = MAP_UNMAPPED;
}

// Checks that the library can cover whatever may turn up: an inverter, a two-input gate, both
// constants and, if a network is given, its latch types. The first need not met puts its reason in
// the error buffer and gives 0.
int map_check_library(network_t *network, map_options_t *options) {
    library_t *library = options->library;
    if (library == nullptr) {
        error_append("map_interface: need to load a library with read_library\n");
        return 0;
    }
    if (lib_choose_smallest_gate(library, "f=!a;") == nullptr) {
        error_append("library_error: no inverter in the library\n");
        return 0;
    }
    const char *two_input[] = {"f=!(a*b);", "f=!(a+b);", "f=a*b;", "f=a+b;"};
    bool any = false;
    // Any one of the four functions is enough, and once one is found the other lookups are
    // skipped.
    for (const char *text : two_input)
        if (!any && lib_choose_smallest_gate(library, text) != nullptr)
            any = true;
    if (!any) {
        error_append("library error: no 2-input nand in the library\n");
        return 0;
    }
    if (lib_choose_smallest_gate(library, "f=0;") == nullptr) {
        error_append("library error: no constant 0 cell in the library\n");
        return 0;
    }
    if (lib_choose_smallest_gate(library, "f=1;") == nullptr) {
        error_append("library error: no constant 1 cell in the library\n");
        return 0;
    }

    // The order is also the preference for latches of unknown type: the first type with a D-type
    // cell becomes the default. A library with only falling-edge and active-high cells gives
    // falling edge.
    const int order[] = {RISING_EDGE, FALLING_EDGE, ACTIVE_HIGH, ACTIVE_LOW, ASYNCH};
    // Indexed by latch type, so the values of the types listed above have to stay below 7.
    bool has[7] = {};
    int default_type = UNKNOWN;
    for (int type : order) {
        has[type] = lib_choose_smallest_by_type(library, "q=d;", type) != nullptr;
        if (has[type] && default_type == UNKNOWN)
            default_type = type;
    }
    // Without a network there are no latches to check, and the combinational checks have already
    // passed.
    if (network == nullptr)
        return 1;
    for (ls_item *item = network->latch->first; item != nullptr; item = item->next) {
        latch_t *latch = (latch_t *)item->data;
        switch (latch->type) {
        case ACTIVE_HIGH:
        case ACTIVE_LOW:
            // One polarity is enough for either kind, because map_latch_fall_back can give a latch
            // the opposite type and invert its control.
            if (!has[ACTIVE_HIGH] && !has[ACTIVE_LOW]) {
                error_append("library error: no D-type transparent latches in the library\n");
                return 0;
            }
            break;
        case RISING_EDGE:
        case FALLING_EDGE:
            if (!has[RISING_EDGE] && !has[FALLING_EDGE]) {
                error_append("library error: no D-type edge-triggered flip-flops in the library\n");
                return 0;
            }
            break;
        case ASYNCH:
            // The one missing cell that does not fail the check: it gives a warning at most.
            if (!has[ASYNCH] && !options->no_warning)
                std::fprintf(zeberr, "warning: no asynch delay in the library\n");
            break;
        case UNKNOWN:
            if (default_type == UNKNOWN) {
                error_append("library error: no D-type flip-flops/latches/delays in the library\n");
                return 0;
            }
            if (!options->no_warning)
                std::fprintf(zeberr, "warning: unknown latch type at node '%s' (%s assumed)\n",
                             node_name(latch_get_input(latch)), map_latch_type_name(default_type));
            // The assumed type is written into the network's latch, so later stages see a definite
            // type. It stays there even if a later latch fails the check.
            latch->type = (latch_type_t)default_type;
            break;
        default:
            error_append("library_error: impossible latch type?\n");
            return 0;
        }
    }
    return 1;
}

// Works on the network in place and returns that same network, so the result serves only as a
// success sign; null means that the nand/nor check or the tree mapper's library check failed.
network_t *map_premap_interface(network_t *network, map_options_t *options) {
    library_t *library = options->library;
    // A raw mapping keeps the network's own decomposition and only makes the inverters explicit.
    if (options->raw_map)
        decomp_explicit_inverters(network);
    else
        map_premap(network, library);
    if (!map_check_nand_nor(network, library->nand_flag))
        return nullptr;
    if (library->add_inverters)
        map_add_inverter(network, 1);
    map_merge_constants(network);
    if (!tree_map_check_library(network, library))
        return nullptr;
    return network;
}

// Leaves the source network changed, as sweeping and premapping work in place, and returns a new
// network of gates or null.
network_t *map_interface(network_t *network, map_options_t *options) {
    error_init();
    // This return and those of the type switch come before map_delay_setup, so they leave directly
    // and not through fail_run.
    if (!map_check_library(network, options))
        return nullptr;
    options->network_type = map_get_network_type(network);
    switch (options->network_type) {
    case MAP_UNMAPPED:
        break;
    case MAP_ANNOTATED:
    case MAP_MAPPED:
        // A network that already has gates is mapped afresh, as if it were unmapped.
        map_reset_network_type(network, options);
        break;
    case MAP_NO_NETWORK:
        return nullptr;
    default:
        error_append("map_interface: bad network type\n");
        return nullptr;
    }

    (void)network_sweep_no_latch(network);
    map_delay_setup(network, options);
    if (map_premap_interface(network, options) == nullptr)
        return fail_run("map_interface: can't premap the network\n");

    library_t *library = options->library;
    if (options->n_iterations > 0) {
        if (options->new_mode != 1 && !near_one(options->new_mode_value))
            return fail_run("map_interface: can't iterate any other option than '-n 1'\n");
        // The iterated flow overrules the caller's settings for these options, and the changes
        // remain in the caller's record. The passes in the loop leave area recovery off; only the
        // closing pass turns it on.
        options->fanout_optimize = 1;
        options->area_recover = 0;
        options->fanout_iterate = 1;
        options->opt_single_fanout = 1;
        options->fanout_log_on = 1;
        // Each round is a tree mapping followed by a fanout optimization, and one more of each
        // comes after the loop. With n_iterations at 2, each stage therefore runs three times. The
        // count is used up in the caller's record.
        while (options->n_iterations > 0) {
            // A failed pass leaves no choices to carry on with.
            if (run_bin_delay_tree_map(network, library, *options) <= 0)
                return fail_run("map_interface: can't treemap the network\n");
            // A new cover can leave gates on nodes that no output reaches any more; without this
            // step the report would add their area to the total.
            map_drop_unreached_gates(network);
            map_step_report(network, options);
            // Cleared after the first tree mapping, so the setting the caller chose affects that
            // one alone.
            options->polarity_delay = 0;
            if (run_fanout_opt_network(network, *options) < 0)
                return fail_run(nullptr);
            map_drop_unreached_gates(network);
            map_step_report(network, options);
            // The fanout log is cleared at the end of each round, so the next one starts with an
            // empty log.
            if (run_fanout_log_cleanup(network) < 0)
                return fail_run(nullptr);
            options->n_iterations--;
        }
        // The closing pass recovers area and is neither iterated nor logged, since no further
        // round would use its log.
        options->area_recover = 1;
        options->fanout_iterate = 0;
        options->opt_single_fanout = 1;
        options->fanout_log_on = 0;
        if (run_bin_delay_tree_map(network, library, *options) <= 0)
            return fail_run("map_interface: can't treemap the network\n");
        map_drop_unreached_gates(network);
        map_step_report(network, options);
        if (run_fanout_opt_network(network, *options) < 0)
            return fail_run(nullptr);
    } else {
        // Below zero the flow ends without a line of its own; zero adds the general message.
        int mapped = tree_map_pass(network, options);
        if (mapped < 0)
            return fail_run(nullptr);
        if (mapped == 0)
            return fail_run("map_interface: can't treemap the network\n");
        if (options->fanout_optimize && run_fanout_opt_network(network, *options) < 0)
            return fail_run(nullptr);
    }
    // The network is built before end_run is entered, so a final report can still use the run's
    // default required times. Unreached gates need no dropping here, because the builder follows
    // only the bindings that lead from the outputs.
    return end_run(map_build_network(network, options));
}

network_t *build_annotated_network(network_t *network, map_options_t *options) {
    error_init();
    options->network_type = map_get_network_type(network);
    // The builder reads both the gate and the binding of each node it reaches, and only an
    // annotated network has them.
    if (options->network_type != MAP_ANNOTATED) {
        error_append("build_annotated_network:  expects an ANNOTATED network\n");
        return nullptr;
    }
    return map_build_network(network, options);
}

network_t *tree_map_interface(network_t *network, map_options_t *options) {
    error_init();
    int type = map_get_network_type(network);
    options->network_type = type;
    // Unlike map_interface, this flow turns away a mapped network instead of mapping it again.
    if (type == MAP_MAPPED) {
        error_append("map_interface: network is already mapped\n");
        return nullptr;
    }
    if (type == MAP_NO_NETWORK)
        return nullptr;
    if (type != MAP_UNMAPPED && type != MAP_ANNOTATED) {
        error_append("map_interface: bad network type\n");
        return nullptr;
    }
    map_delay_setup(network, options);
    // An annotated network skips premapping, because its choices refer to the subject graph as it
    // stands.
    if (type == MAP_UNMAPPED && map_premap_interface(network, options) == nullptr)
        return fail_run("map_interface: can't premap the network\n");
    // Unsuitable options are replaced in the caller's record and the run goes on, with a warning
    // unless warnings are off.
    if (type == MAP_ANNOTATED && (options->new_mode == 0 || !near_one(options->new_mode_value))) {
        if (!options->no_warning)
            std::fprintf(zebout, "WARNING: only '_tree_map -n 1' supported after fanout opt\n");
        options->new_mode = 1;
        options->new_mode_value = 1.0;
    }
    int mapped = tree_map_pass(network, options);
    if (mapped < 0)
        return fail_run(nullptr);
    if (mapped == 0)
        return fail_run("map_interface: can't treemap the network\n");
    map_drop_unreached_gates(network);
    map_step_report(network, options);
    // The result is the caller's own network, now annotated; build_annotated_network makes the
    // gates from it.
    return end_run(network);
}

// Works on the cover recorded by an earlier tree mapping and leaves the network annotated, so the
// result can be mapped again or built.
network_t *fanout_opt_interface(network_t *network, map_options_t *options) {
    error_init();
    int type = map_get_network_type(network);
    if (type == MAP_NO_NETWORK)
        return nullptr;
    if (type != MAP_ANNOTATED) {
        error_append("fanout_opt_interface: expects an annotated network\n");
        return nullptr;
    }
    map_delay_setup(network, options);
    if (run_fanout_opt_network(network, *options) < 0)
        return fail_run(nullptr);
    map_drop_unreached_gates(network);
    map_step_report(network, options);
    return end_run(network);
}

network_t *map_build_network(network_t *network, map_options_t *options) {
    // From here on the work is on the new network, and the report below comes last so that its
    // numbers describe what is returned.
    network_t *result = map_cover_to_network(network);
    if (options->remove_inverters)
        map_remove_inverters(result, options->print_stats ? map_final_report : nullptr);
    if (options->print_stats)
        map_final_report(result);
    return result;
}

void map_final_report(network_t *network) {
    int traced = delay_trace(network, DELAY_MODEL_LIBRARY);
    util_assert(traced, kSource);
    for (ls_item *item = network->po->first; item != nullptr; item = item->next) {
        node_t *po = (node_t *)item->data;
        // map_print_network_stats reads arrivals from the mapping records, so the traced times are
        // copied there first.
        record_of(po)->arrival = delay_arrival_time(po);
    }
    map_print_network_stats(network);
}

// Deep subject graphs are walked with an explicit stack; each node is
// entered once.
void map_drop_unreached_gates(network_t *network) {
    // Finds the nodes in use by following bindings back from the outputs, then clears the choice
    // on the rest. Bindings are followed, not fanins, because a gate can cover several nodes and
    // the inner ones are then not needed.
    std::unordered_set<node_t *> reached;
    std::vector<node_t *> stack;
    auto reach = [&](node_t *node) {
        // The insert succeeds only the first time, so a node with many readers is pushed once.
        if (node != nullptr && reached.insert(node).second)
            stack.push_back(node);
    };
    for (ls_item *item = network->po->first; item != nullptr; item = item->next)
        reach(map_po_get_fanin((node_t *)item->data));
    while (!stack.empty()) {
        node_t *node = stack.back();
        stack.pop_back();
        // Inputs and constants end the walk and need no binding.
        node_function_t function = node_function(node);
        if (function == NODE_PI || function == NODE_0 || function == NODE_1)
            continue;
        map_node_t *record = MAP(node);
        // Any other node that is reached must have a binding; an incomplete cover stops the
        // program here.
        util_assert(record != nullptr && record->save_binding != nullptr, kSource);
        for (int i = 0; i < record->ninputs; i++)
            reach(record->save_binding[i]);
    }
    for (ls_item *item = network->nodes->first; item != nullptr; item = item->next) {
        node_t *node = (node_t *)item->data;
        // Outputs are never entered in the set, which holds their drivers, so they are excluded by
        // type.
        if (node->type == PRIMARY_OUTPUT || reached.count(node) != 0 || MAP(node) == nullptr)
            continue;
        map_node_t *record = MAP(node);
        record->gate = nullptr;
        record->ninputs = 0;
        if (record->save_binding != nullptr)
            util_release(record->save_binding);
        record->save_binding = nullptr;
        gate_link_delete_all(node);
    }
}

// One line per node: load, arrival as rise and fall, then what drives it. For an internal node
// this is the gate and the nodes bound to its pins, not its fanins.
void map_print_node_state(node_t *node) {
    map_node_t *record = record_of(node);
    std::fprintf(zebout, "node %s ", node_name(node));
    std::fprintf(zebout, "l(%2.3f) a(%2.3f,%2.3f) ", record->load, record->arrival.rise,
                 record->arrival.fall);
    switch (node->type) {
    case PRIMARY_OUTPUT:
        if (node->nin == 0)
            std::fprintf(zebout, "PO\n");
        else
            std::fprintf(zebout, "PO -> %s\n", node_name(map_po_get_fanin(node)));
        break;
    case PRIMARY_INPUT:
        std::fprintf(zebout, "PI\n");
        break;
    default:
        std::fprintf(zebout, "%s -> ", lib_gate_name(record->gate));
        for (int i = 0; i < record->ninputs; i++)
            std::fprintf(zebout, "%s ", node_name(record->save_binding[i]));
        std::fprintf(zebout, "\n");
        break;
    }
}

// Recomputes loads and arrivals for the present cover and prints the totals; without print_stats
// nothing is touched.
void map_step_report(network_t *network, map_options_t *options) {
    if (!options->print_stats)
        return;
    // Clears the sums of an earlier report and makes sure that each node has a record, on which
    // the direct uses of MAP below rely.
    for (ls_item *item = network->nodes->first; item != nullptr; item = item->next)
        record_of((node_t *)item->data)->load = 0.0;

    // Every node comes after all of its fanouts, so a node's load is whole
    // before it passes it on to its bound inputs.
    array_t *order = network_dfs_from_input(network);
    for (int i = 0; i < array_n(order); i++) {
        node_t *node = array_fetch(node_t *, order, i);
        map_node_t *record = MAP(node);
        if (node->type == PRIMARY_OUTPUT) {
            record->load = map_po_load(node);
            // An output adds its external load to its driver. A node read by that output with load
            // 1.0 and by pins of load 1.0 and 2.0 ends with 4.0.
            if (node->nin > 0)
                record_of(map_po_get_fanin(node))->load += record->load;
            continue;
        }
        lib_gate_t *gate = record->gate;
        if (gate == nullptr || record->save_binding == nullptr)
            continue;
        // A wire gate has no pin load of its own: everything it drives is charged to the node
        // behind it.
        if (map_is_wire_gate(gate)) {
            record_of(record->save_binding[0])->load += record->load;
            continue;
        }
        // A real gate shields its inputs from its own load, so each bound node gets only the load
        // of the pin it feeds. A node bound to two pins is charged for both.
        for (int pin = 0; pin < record->ninputs; pin++)
            record_of(record->save_binding[pin])->load += delay_pin_load(gate->delay_info[pin]);
    }
    array_free(order);

    // One table serves all the outputs, so what was visited for one output is known when the next
    // one is handled.
    st_table *visited = st_new_table(st_compare_pointers, st_hash_pointer);
    for (ls_item *item = network->po->first; item != nullptr; item = item->next) {
        node_t *po = (node_t *)item->data;
        if (po->nin == 0)
            continue;
        node_t *driver = map_po_get_fanin(po);
        virtual_delay_compute_arrival_rec(visited, driver);
        // An output adds no delay, so it has the arrival of its driver.
        MAP(po)->arrival = MAP(driver)->arrival;
    }
    st_release_table(visited);

    if (options->verbose > 1) {
        array_t *nodes = network_dfs(network);
        for (int i = 0; i < array_n(nodes); i++) {
            node_t *node = array_fetch(node_t *, nodes, i);
            // Internal nodes without a gate are covered by another gate or were dropped, and have
            // no binding to show.
            if (node->type == INTERNAL && MAP(node)->gate == nullptr)
                continue;
            map_print_node_state(node);
        }
        array_free(nodes);
    }
    map_print_network_stats(network);
}

// Takes arrivals from the records as they are, so the caller has to bring them up to date first,
// as both report functions do.
void map_print_network_stats(network_t *network) {
    double area = 0.0;
    for (ls_item *item = network->nodes->first; item != nullptr; item = item->next)
        area += lib_gate_area(lib_gate_of((node_t *)item->data));
    const double infinity = 1073741824.0;
    // The starting values lie beyond any expected time, so the first output replaces them. A
    // network without outputs prints them unchanged.
    delay_time_t latest = {-infinity, -infinity}, max_slack = latest;
    delay_time_t min_slack = {infinity, infinity}, neg_slack = {0.0, 0.0};
    int failing = 0;
    for (ls_item *item = network->po->first; item != nullptr; item = item->next) {
        node_t *po = (node_t *)item->data;
        delay_time_t arrival = record_of(po)->arrival;
        delay_time_t required = map_po_required(po);
        // Slack is negative when an edge comes too late: required 10 and arrival 12 give -2.
        delay_time_t slack = {required.rise - arrival.rise, required.fall - arrival.fall};
        latest = {std::max(latest.rise, arrival.rise), std::max(latest.fall, arrival.fall)};
        max_slack = {std::max(max_slack.rise, slack.rise), std::max(max_slack.fall, slack.fall)};
        min_slack = {std::min(min_slack.rise, slack.rise), std::min(min_slack.fall, slack.fall)};
        // An output counts as failing once even if both edges are late, while the negative sums
        // are kept per edge. Slacks (-2,3) and (-1,-4) give two failing outputs, a total of
        // (-3,-4), a minimum of (-2,-4) and a maximum of (-1,3).
        if (std::min(slack.rise, slack.fall) < 0.0) {
            failing++;
            if (slack.rise < 0.0)
                neg_slack.rise += slack.rise;
            if (slack.fall < 0.0)
                neg_slack.fall += slack.fall;
        }
    }
    std::fprintf(zebout, "# of outputs:          %d\n", network_num_po(network));
    std::fprintf(zebout, "total gate area:       %2.2f\n", area);
    std::fprintf(zebout, "maximum arrival time: (%2.2f,%2.2f)\n", latest.rise, latest.fall);
    std::fprintf(zebout, "maximum po slack:     (%2.2f,%2.2f)\n", max_slack.rise, max_slack.fall);
    std::fprintf(zebout, "minimum po slack:     (%2.2f,%2.2f)\n", min_slack.rise, min_slack.fall);
    std::fprintf(zebout, "total neg slack:      (%2.2f,%2.2f)\n", neg_slack.rise, neg_slack.fall);
    std::fprintf(zebout, "# of failing outputs:  %d\n", failing);
}
