// The mapping record and its daemons.
#include "mapping/map.h"

#include "mapping/gate_link.h"
#include "mapping/library.h"
#include "mapping/map_int.h"
#include "restructure/decomp.h"

#include "foundation/util.h"
#include "network/node_algebra.h"
#include "shell/shell.h"

#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

constexpr double kInfinity = 1073741824.0;

// A network copy re-points bindings once records exist to re-point, and the
// records go with their nodes: a record made before the package started
// hangs the hooks and daemons itself.
void hook_network_copy() {
    map_register_daemons();
}

} // namespace

// Replaces whatever record the node had with a fresh one whose required times start at 2 to the
// 30th, a bound so large that ordinary times fall below it. The record is hung on the node before
// gate_link_init runs, because that call gets just the node and the link table lives inside the
// record.
void map_alloc(node_t *node) {
    hook_network_copy();
    // A second map_alloc on the same node would otherwise leak the old record and its arrays; for
    // a node without a record this returns at once.
    map_free(node);
    map_node_t *record = ALLOC(map_node_t, 1);
    *record = map_node_t{};
    record->required = {kInfinity, kInfinity};
    node_slots(node)->map = record;
    gate_link_init(node);
}

void map_free(node_t *node) {
    map_node_t *record = node_slots_of(node)->map;
    if (record == nullptr)
        return;
    // Must come while the record is still attached, since the links are reached through the node.
    gate_link_free(node);
    // The array counts as owned just while ninputs is nonzero, so code that sets ninputs to 0 has
    // to release the array itself first.
    if (record->ninputs != 0 && record->save_binding != nullptr)
        util_release(record->save_binding);
    if (record->pin_info != nullptr)
        util_release(record->pin_info);
    if (record->pin_arrival != nullptr)
        util_release(record->pin_arrival);
    util_release(record);
    node_slots(node)->map = nullptr;
}

// Drops the gate choice alone; ninputs, the bindings and the costs keep their values.
void map_invalidate(node_t *node) {
    if (node_slots_of(node)->map != nullptr)
        node_slots_of(node)->map->gate = nullptr;
}

// Copies the record by value, then replaces the owned pointers so that the two records never free
// the same memory. The duplicated bindings still name the old network's nodes until
// map_network_dup runs. Without an old record, the new node keeps what it has.
void map_dup(node_t *old_node, node_t *new_node) {
    map_node_t *old = node_slots_of(old_node)->map;
    if (old == nullptr)
        return;
    map_free(new_node);
    map_node_t *record = ALLOC(map_node_t, 1);
    *record = *old;
    record->save_binding = old->ninputs > 0 && old->save_binding != nullptr
                               ? node_array_dup(old->save_binding, old->ninputs)
                               : nullptr;
    record->pin_info = nullptr;
    record->pin_arrival = nullptr;
    // Cleared before gate_link_init, so the copy starts its own link table and does not share the
    // old node's.
    record->gate_link = nullptr;
    record->gate_link_gen = nullptr;
    node_slots(new_node)->map = record;
    gate_link_init(new_node);
}

void map_alloc_network(network_t *network) {
    for (ls_item *item = network->nodes->first; item != nullptr; item = item->next)
        map_alloc((node_t *)item->data);
}

// Runs on the new network while the copy fields of the old nodes still lead to their counterparts.
// It must run once per copy: a second pass would follow the copy fields of the new nodes instead.
void map_network_dup(network_t *network) {
    for (ls_item *item = network->nodes->first; item != nullptr; item = item->next) {
        map_node_t *record = node_slots_of((node_t *)item->data)->map;
        if (record == nullptr || record->ninputs == 0)
            continue;
        for (int i = 0; i < record->ninputs; i++)
            record->save_binding[i] = record->save_binding[i]->copy;
    }
}

namespace {

std::map<std::string, int> &gate_types() {
    // A function-local static is built on first use, so the table is ready no matter when the
    // first type is recorded.
    static std::map<std::string, int> table;
    return table;
}

} // namespace

void map_record_gate_type(const char *name, int type) {
    // Unlike an indexed assignment, emplace leaves an existing entry alone, which is how a name
    // keeps its first type.
    gate_types().emplace(name != nullptr ? name : "", type);
}

void map_clear_gate_types() {
    gate_types().clear();
}

int network_gate_type(network_t *network) {
    // Looks up with find, because indexing would insert an entry for a missing name and a later
    // map_record_gate_type could then not set it.
    auto found = gate_types().find(network_name(network));
    return found != gate_types().end() ? found->second : UNKNOWN;
}

int map_check_nand_nor(network_t *network, int nand_flag) {
    // By De Morgan, a NAND is the OR of complemented fanins, !(ab) = !a + !b, and a NOR is their
    // AND.
    node_function_t wanted = nand_flag ? NODE_OR : NODE_AND;
    for (ls_item *item = network->nodes->first; item != nullptr; item = item->next) {
        node_t *node = (node_t *)item->data;
        if (node->type != INTERNAL)
            continue;
        node_function_t function = node_function(node);
        bool good = node->nin <= 2;
        // Constants skip the function and literal tests but still have to meet the two-input
        // limit.
        if (good && function != NODE_0 && function != NODE_1) {
            good = function == NODE_INV || function == wanted;
            int *count = good ? node_literal_count(node) : nullptr;
            // Counts come in pairs per fanin, plain then complemented, so a 2-input NAND must show
            // 0, 1, 0, 1. Testing good first keeps the loop off the null count of a rejected
            // function.
            for (int i = 0; good && i < node->nin; i++)
                good = count[2 * i] == 0 && count[2 * i + 1] == 1;
            FREE(count);
        }
        if (!good) {
            // A node that drives an output goes by the output's name.
            const char *name = node->name;
            // The loop does not stop at the first output, so with several the last one in the
            // fanout list gives the name.
            for (ls_item *f = node->fanout->first; f != nullptr; f = f->next)
                if (((fanout_rec_t *)f->data)->fanout->type == PRIMARY_OUTPUT)
                    name = ((fanout_rec_t *)f->data)->fanout->name;
            std::string message = "\"";
            message.append(network_name(network)).append("\": '").append(name);
            message.append("' is not a 1 or 2-input ").append(nand_flag ? "nand" : "nor");
            message.append(" gate\n");
            error_append(message.c_str());
            return 0;
        }
    }
    return 1;
}

node_t *map_po_get_fanin(node_t *po) {
    util_assert(po->type == PRIMARY_OUTPUT, "map");
    map_node_t *record = MAP(po);
    if (record != nullptr && record->ninputs > 0 && !map_is_latch_end(po))
        return record->save_binding[0];
    return po->fanin[0];
}

node_t *map_get_latch_input(network_t *network) {
    for (ls_item *item = network->po->first; item != nullptr; item = item->next)
        if (map_is_latch_end((node_t *)item->data))
            return (node_t *)item->data;
    return nullptr;
}

void map_premap(network_t *network, library_t *library) {
    decomp_quick_network(network);
    if (library->nand_flag)
        decomp_tech_network(network, 0, 2);
    else
        decomp_tech_network(network, 2, 0);
    // Comes last so that it also covers the complemented fanins of the gates that the
    // decomposition has just made.
    decomp_explicit_inverters(network);
}

// Works in two passes, since deleting nodes during the walk would disturb the list being walked.
// With constants 0, 1, 0 in list order, the first two are kept and the third is doomed.
void map_merge_constants(network_t *network) {
    node_t *kept[2] = {nullptr, nullptr};
    std::vector<node_t *> doomed;
    for (ls_item *item = network->nodes->first; item != nullptr; item = item->next) {
        node_t *node = (node_t *)item->data;
        node_function_t function = node_function(node);
        if (function != NODE_0 && function != NODE_1)
            continue;
        // A reference to the slot for this value, index 0 for NODE_0 and 1 for NODE_1, so
        // assigning to it fills kept.
        node_t *&first = kept[function == NODE_1];
        if (first == nullptr)
            first = node;
        else
            doomed.push_back(node);
    }
    for (node_t *node : doomed) {
        node_t *into = kept[node_function(node) == NODE_1];
        // Readers are gathered first because each patch changes the fanout list of the doomed
        // node.
        std::vector<node_t *> readers;
        for (ls_item *f = node->fanout->first; f != nullptr; f = f->next)
            readers.push_back(((fanout_rec_t *)f->data)->fanout);
        for (node_t *reader : readers) {
            int patched = node_patch_fanin(reader, node, into);
            util_assert(patched, "map");
        }
        network_delete_node(network, node);
    }
}

// Puts an inverter between the latch's control output and its driver, and fills the mapping record
// by hand so that the inverter carries a gate and a binding like a mapped node.
void map_invert_latch_control(network_t *network, latch_t *latch, library_t *library,
                              std::set<node_serial_t> &inverted) {
    node_t *control = latch->control;
    if (control == nullptr || control->type != PRIMARY_OUTPUT)
        return;
    // Latches may share a control; the first call records its id and later ones return, since a
    // second inverter would cancel the first.
    if (!inverted.insert(control->id).second)
        return;
    node_t *fanin = control->fanin[0];
    node_t *inverter = node_literal(fanin, 0);
    network_add_node(network, inverter);
    node_patch_fanin(control, fanin, inverter);
    map_alloc(inverter);
    map_node_t *record = MAP(inverter);
    lib_gate_t *gate = lib_choose_smallest_gate(library, "f=!a;");
    record->gate = gate;
    record->area = lib_gate_area(gate);
    record->arrival = MAP(fanin) != nullptr ? MAP(fanin)->arrival : ZERO_DELAY;
    // Has to equal the length of save_binding, which map_free, map_dup and map_network_dup rely
    // on.
    record->ninputs = 1;
    record->save_binding = ALLOC(node_t *, 1);
    record->save_binding[0] = fanin;
}

int map_latch_fall_back(network_t *network, node_t *node, latch_t *latch, library_t *library,
                        std::set<node_serial_t> &inverted, const std::function<bool()> &match) {
    if (latch == nullptr || latch->type == ASYNCH) {
        map_append_error("library error: no gate matches at %s\n", node_name(node));
        return 0;
    }
    latch_type_t requested = latch->type;
    latch_type_t other = map_opposite_latch_type(requested);
    // A latch of no known type (map's library check gives it the default;
    // _tree_map checks nothing) has no other polarity to try.
    if (other == UNKNOWN) {
        map_append_error("library error: no latch matches at %s\n", node_name(node));
        return 0;
    }
    // Switched before match runs, so that a match reading the latch sees the opposite type.
    latch->type = other;
    if (!match()) {
        map_append_error("library error: no latch matches at %s\n", node_name(node));
        return 0;
    }
    if (!map_run_options().no_warning)
        std::fprintf(zeberr,
                     "warning: no %s type latch matches at %s (opposite polarity latch used)\n",
                     map_latch_type_name(requested), node_name(node));
    // An opposite latch on an inverted control behaves as requested: an ACTIVE_LOW latch is open
    // while the original control is high. The network is changed only after the match has
    // succeeded.
    map_invert_latch_control(network, latch, library, inverted);
    return 1;
}

bool map_is_wire_gate(lib_gate_t *gate) {
    const char *name = gate != nullptr ? lib_gate_name(gate) : nullptr;
    return name != nullptr && std::strcmp(name, "**wire**") == 0;
}

bool map_is_latch_end(node_t *node) {
    // The type and network tests come first and shield latch_end from nodes that are no outputs or
    // belong to no network.
    return node->type == PRIMARY_OUTPUT && node->network != nullptr && latch_end(node) != nullptr;
}

const char *map_latch_type_name(int type) {
    switch (type) {
    case ACTIVE_HIGH:
        return "ACTIVE_HIGH";
    case ACTIVE_LOW:
        return "ACTIVE_LOW";
    case RISING_EDGE:
        return "RISING_EDGE";
    case FALLING_EDGE:
        return "FALLING_EDGE";
    case COMBINATIONAL:
        return "COMBINATIONAL";
    case ASYNCH:
        return "ASYNCH";
    default:
        return "UNKNOWN";
    }
}

// Types without a polarity, such as ASYNCH and COMBINATIONAL, give UNKNOWN, which
// map_latch_fall_back takes as nothing left to try.
latch_type_t map_opposite_latch_type(latch_type_t type) {
    switch (type) {
    case ACTIVE_HIGH:
        return ACTIVE_LOW;
    case ACTIVE_LOW:
        return ACTIVE_HIGH;
    case RISING_EDGE:
        return FALLING_EDGE;
    case FALLING_EDGE:
        return RISING_EDGE;
    default:
        return UNKNOWN;
    }
}

// Places a buffer between the latch input and its driver. Unless the driver is a primary input,
// the two swap names, so the buffer takes over the signal's name.
node_t *map_insert_latch_node(network_t *network, latch_t *latch) {
    node_t *input = latch_get_input(latch);
    node_t *driver = input->fanin[0];
    node_t *node = node_literal(driver, 1);
    network_add_node(network, node);
    int patched = node_patch_fanin(input, driver, node);
    util_assert(patched, "map");
    // A primary input keeps its name: the inputs are the network's face.
    if (driver->type != PRIMARY_INPUT)
        network_swap_names(network, node, driver);
    map_alloc(node);
    return node;
}

// Substitutes the first %s by plain text replacement, so a percent sign inside a node name is
// never read as a format. The name must not be null when the format holds %s.
void map_append_error(const char *format, const char *name) {
    std::string text(format);
    size_t at = text.find("%s");
    if (at != std::string::npos)
        text.replace(at, 2, name);
    error_append(text.c_str());
}
