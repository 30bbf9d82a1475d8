// The builder: a new network of gate instances from the cover recorded on a
// subject graph, one instance per match root reached from the outputs.
#include "mapping/library.h"
#include "mapping/map.h"
#include "mapping/map_int.h"

#include "foundation/util.h"
#include "network/node_algebra.h"

#include <vector>

namespace {

// Makes a separate network of gate instances from the gate and save_binding choices held in the
// records of a subject graph. map_cover_to_network clears the built_node links, copies the primary
// inputs, then has build make the cone of each output's driver before that output's copy is
// attached. The built_node field is the shared state: it marks what is already made, so
// overlapping cones share their instances. Clearing and input copying have to come first, because
// build stops only at nodes whose built_node is set.
constexpr const char *kSource = "map_build";

// A terminal's copy carries no choice of its own.
node_t *terminal_copy(node_t *node) {
    node_t *copy = node_dup(node);
    // A duplicate that comes with a mapping record loses its gate and binding, so the terminal
    // does not look like a node with a chosen gate.
    if (MAP(copy) != nullptr) {
        map_node_t *record = MAP(copy);
        record->gate = nullptr;
        if (record->ninputs != 0 && record->save_binding != nullptr)
            util_release(record->save_binding);
        record->save_binding = nullptr;
        record->ninputs = 0;
    }
    return copy;
}

void copy_parameters(node_t *from, node_t *to, std::initializer_list<int> codes) {
    for (int code : codes) {
        double value = delay_get_parameter(from, code);
        if (value != DELAY_NOT_SET)
            delay_set_parameter(to, code, value);
    }
}

int gate_inputs(lib_gate_t *gate) {
    return network_num_pi(gate->network);
}

node_t *built(node_t *node) {
    return MAP(node) != nullptr ? MAP(node)->built_node : nullptr;
}

node_t *make_instance(network_t *target, node_t *node) {
    map_node_t *record = MAP(node);
    lib_gate_t *gate = record->gate;
    int n = gate_inputs(gate);
    std::vector<char *> formals;
    // Pins are matched by position: save_binding[i] has to belong to the i-th primary input of the
    // gate's own network.
    for (ls_item *item = gate->network->pi->first; item != nullptr; item = item->next)
        formals.push_back(((node_t *)item->data)->name);
    // A constant cell has no inputs; one spare element still gives data() a real array to point
    // at.
    std::vector<node_t *> actuals(n > 0 ? n : 1);
    for (int i = 0; i < n; i++)
        actuals[i] = built(record->save_binding[i]);
    node_t *instance = node_alloc();
    instance->name = util_strsav(node->name);
    if (!lib_set_gate(instance, gate, formals.data(), actuals.data(), n))
        util_fail(kSource, "lib_set_gate cannot fail");
    network_add_node(target, instance);
    return instance;
}

// The built node of a driver, its cone built first. Deep covers are walked
// with a stack; each node is made once, after its inputs, in the order a
// recursion over the bound inputs would make them.
node_t *build(network_t *target, node_t *root) {
    std::vector<node_t *> stack{root};
    while (!stack.empty()) {
        node_t *node = stack.back();
        // A node bound to two pins can be on the stack twice; the second time it is already built
        // and is just popped.
        if (built(node) != nullptr) {
            stack.pop_back();
            continue;
        }
        util_assert(node->type == INTERNAL, kSource);
        map_node_t *record = MAP(node);
        util_assert(record != nullptr && record->gate != nullptr, kSource);
        int n = map_is_wire_gate(record->gate) ? 1 : gate_inputs(record->gate);
        size_t before = stack.size();
        // Pushed from last to first, so input 0 ends on top and is built first. With inputs a and
        // b the stack grows by b, then a, and the node itself waits below them for a second look.
        for (int i = n - 1; i >= 0; i--)
            if (built(record->save_binding[i]) == nullptr)
                stack.push_back(record->save_binding[i]);
        if (stack.size() != before)
            continue;
        stack.pop_back();
        // A wire gate makes no instance: the node stands for whatever was built for its single
        // input.
        record->built_node = map_is_wire_gate(record->gate) ? built(record->save_binding[0])
                                                            : make_instance(target, node);
    }
    return built(root);
}

} // namespace

network_t *map_cover_to_network(network_t *network) {
    for (ls_item *item = network->nodes->first; item != nullptr; item = item->next)
        if (MAP((node_t *)item->data) != nullptr)
            MAP((node_t *)item->data)->built_node = nullptr;
    network_t *mapped = network_alloc();
    network_set_name(mapped, network_name(network));
    delay_dup_network_record(mapped, network);
    mapped->astg = network_dup_astg(network->astg);

    for (ls_item *item = network->pi->first; item != nullptr; item = item->next) {
        node_t *pi = (node_t *)item->data;
        node_t *copy = terminal_copy(pi);
        network_add_primary_input(mapped, copy);
        // An input without a record gets one here, since build finds the copy only through
        // built_node.
        if (MAP(pi) == nullptr)
            map_alloc(pi);
        MAP(pi)->built_node = copy;
        copy_parameters(
            pi, copy, {DELAY_DRIVE_RISE, DELAY_DRIVE_FALL, DELAY_ARRIVAL_RISE, DELAY_ARRIVAL_FALL});
    }
    for (ls_item *item = network->po->first; item != nullptr; item = item->next) {
        node_t *po = (node_t *)item->data;
        node_t *driver = build(mapped, map_po_get_fanin(po));
        node_t *copy = terminal_copy(po);
        node_t **fanin = ALLOC(node_t *, 1);
        fanin[0] = driver;
        node_replace_internal(copy, fanin, 1, po->F != nullptr ? sf_dup(po->F) : nullptr);
        network_add_node(mapped, copy);
        copy_parameters(po, copy, {DELAY_REQUIRED_RISE, DELAY_REQUIRED_FALL, DELAY_OUTPUT_LOAD});
    }
    return mapped;
}
