// The mapping package's start: its commands, the mapping record's daemons,
// the gate-type table and the measure of source -t; and the latches, clocks
// and state graph that a freshly mapped network takes over from its source.
#include "mapping/delay.h"
#include "mapping/library.h"
#include "mapping/map.h"
#include "mapping/map_commands.h"

#include "foundation/util.h"
#include "network/clock.h"
#include "network/factor.h"
#include "network/node_algebra.h"
#include "network/stg.h"
#include "shell/cmd/command.h"

namespace {

// Connects the mapping package to the shell and the network code at start, and later gives a
// mapped network the sequential parts of its source. map_init adds the commands and, through
// map_register_daemons, the hooks that keep mapping records in step with their nodes.
// map_copy_latches is a separate step for each new network: it pairs latch ends by name and gets
// control nodes from control_copy. The latch ends must therefore already exist in the new network
// under their old names.
constexpr const char *kSource = "map";

// The new network's copy of a latch's control node.
node_t *control_copy(node_t *control, network_t *new_network) {
    if (control == nullptr)
        return nullptr;
    // Latches may share a control; the first one makes the copy and the others find it here by
    // name.
    if (node_t *same = network_find_node(new_network, control->name))
        return same;
    // Only a control output driven directly by a primary input can be copied; logic in between
    // stops the program.
    util_assert(control->type == PRIMARY_OUTPUT && control->nin == 1, kSource);
    node_t *input = control->fanin[0];
    util_assert(input->type == PRIMARY_INPUT, kSource);
    node_t *new_input = network_find_node(new_network, input->name);
    if (new_input == nullptr || new_input->type != PRIMARY_INPUT) {
        new_input = node_dup(input);
        network_add_primary_input(new_network, new_input);
    }
    node_t *copy = node_dup(control);
    node_t **fanin = ALLOC(node_t *, 1);
    fanin[0] = new_input;
    // The function is taken out of the copy first, so that the copy does not hold the very set
    // family that is being handed to it along with the new fanin.
    set_family_t *function = copy->F;
    copy->F = nullptr;
    node_replace_internal(copy, fanin, 1, function);
    network_add_node(new_network, copy);
    return copy;
}

} // namespace

void map_register_daemons() {
    // Daemons are registered once per process, so that a repeated call does not make them run
    // twice for one event.
    static bool registered = false;
    if (registered)
        return;
    network_set_map_hook(map_network_dup);
    // Factoring treats a node as bound as soon as it has a library gate.
    factor_set_bound_test([](node_t *node) { return lib_gate_of(node) != nullptr ? 1 : 0; });
    node_register_daemon(DAEMON_FREE, map_free);
    node_register_daemon(DAEMON_INVALID, map_invalidate);
    node_register_daemon(DAEMON_DUP, map_dup);
    registered = true;
}

void map_init() {
    com_add_command("replace", com_replace, 1);
    com_add_command("reduce_depth", com_reduce_depth, 1);
    com_add_command("map", com_map, 1);
    com_add_command("_build_map", com__build_map, 1);
    com_add_command("_tree_map", com__tree_map, 1);
    com_add_command("_fanout_opt", com__fanout_opt, 1);
    com_add_command("fanout_alg", com_fanout_alg, 0);
    com_add_command("fanout_param", com_fanout_param, 0);
    com_add_command("read_library", com_read_library, 0);
    com_add_command("print_gate", com_print_gate, 0);
    com_add_command("print_library", com_print_library, 0);
    com_add_command("print_map_stats", com_print_map_stats, 0);
    com_add_command("_dump_patterns", com__dump_patterns, 0);
    com_add_command("_addinv", com__addinv, 1);
    com_add_command("_eat_buffer", com__eat_buffer, 1);
    com_add_command("_reminv", com__reminv, 1);
    com_add_command("_treesize", com__treesize, 0);
    com_add_command("_premap", com__premap, 1);
    com_add_command("_buffer", com__buffer, 1);
    com_add_command("timeout", com_timeout, 0);
    com_add_command("_check_load_limit", com__check_load_limit, 0);
    map_register_daemons();
    map_clear_gate_types();
    delay_install_source_measure();
}

void map_copy_latches(network_t *old_network, network_t *new_network) {
    // network_create_latch below works on this table and list, so both are made when the new
    // network has none.
    if (new_network->latch_table == nullptr)
        new_network->latch_table = st_new_table(st_compare_pointers, st_hash_pointer);
    if (new_network->latch == nullptr)
        new_network->latch = lsNewList();
    for (ls_item *item = old_network->latch->first; item != nullptr; item = item->next) {
        latch_t *old_latch = (latch_t *)item->data;
        node_t *input = network_find_node(new_network, old_latch->input->name);
        node_t *output = network_find_node(new_network, old_latch->output->name);
        util_assert(input != nullptr && output != nullptr, kSource);
        latch_t *latch;
        network_create_latch(new_network, &latch, input, output);
        latch->initial_value = old_latch->initial_value;
        latch->current_value = old_latch->current_value;
        latch->type = old_latch->type;
        // The latch's gate is the one recorded at the driver of its input in the new network, not
        // the old latch's gate. An input without a driver gives no gate.
        latch->gate = input->nin > 0 ? lib_gate_of(input->fanin[0]) : nullptr;
        latch_set_control(latch, control_copy(old_latch->control, new_network));
    }
    // The caller may have given the new network a copy already.
    stg_free(new_network->stg);
    // The state graph is duplicated, so each network owns its own.
    new_network->stg = stg_dup(old_network->stg);
    network_clock_dup(old_network, new_network);
}
