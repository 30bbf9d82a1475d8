// The gate library records, the current library, gate lookups and binding.
#include "mapping/library.h"

#include "foundation/util.h"
#include "mapping/map.h"
#include "mapping/prim.h"
#include "network/node_algebra.h"
#include "shell/shell.h"

#include <cstring>
#include <string>
#include <vector>

namespace {

// Builds, queries and frees gate records and binds network nodes to them. A lookup such as
// lib_gate_function goes from a gate to its model network, where outputs, inputs and the function
// node are found. lib_set_gate uses that path to copy a gate's function into a node and to record
// the gate in the node's map record. This pointer is the one piece of state held here:
// lib_set_library replaces it without freeing the old library, and lib_free clears it when the
// current library goes.
library_t *current_library = nullptr;

// The pin count comes from the gate's network, so that network must still exist when the gate is
// freed. A gate in a class leaves the network alone, because the class owns it then.
void free_gate(lib_gate_t *gate) {
    int n = gate->network != nullptr ? network_num_pi(gate->network) : 0;
    if (gate->delay_info != nullptr) {
        for (int i = 0; i < n; i++)
            FREE(gate->delay_info[i]);
        FREE(gate->delay_info);
    }
    if (gate->latch_time_info != nullptr) {
        for (int i = 0; i < n; i++)
            FREE(gate->latch_time_info[i]);
        FREE(gate->latch_time_info);
    }
    FREE(gate->clock_delay);
    FREE(gate->control_name);
    FREE(gate->name);
    if (gate->class_p == nullptr)
        network_free(gate->network);
    util_release(gate);
}

// The null callback drops the list cells but not the gates they name; those are released
// separately, through the library's own gate list.
void free_class(lib_class_t *c) {
    network_free(c->network);
    lsDestroy(c->gates, nullptr);
    FREE(c->reserved);
    util_release(c);
}

// The gate's function as a cover over its function node's fanins; a gate
// whose output reads an input directly is a buffer of that input.
set_family_t *gate_cover(node_t *function) {
    // A copy is returned, so the node that receives the cover does not share it with the gate's
    // function node.
    if (function->type != PRIMARY_INPUT)
        return sf_dup(function->F);
    // Each variable takes two bits, the lower for the complemented literal and the upper for the
    // positive one. Setting bit 1 of the single two-bit cube therefore gives the function "a".
    set_family_t *F = sf_new(1, 2);
    set_t cube = set_new(2);
    set_insert(cube, 1);
    sf_add_set(F, cube);
    set_free(cube);
    return F;
}

} // namespace

library_t *lib_get_library() {
    return current_library;
}

void lib_set_library(library_t *library) {
    current_library = library;
}

library_t *lib_alloc(int nand_flag, int add_inverters) {
    library_t *library = ALLOC(library_t, 1);
    library->classes = lsNewList();
    library->gates = lsNewList();
    library->patterns = lsNewList();
    library->nand_flag = nand_flag;
    library->add_inverters = add_inverters;
    return library;
}

void lib_free(library_t *library) {
    if (library == nullptr)
        return;
    // A freed library must not stay reachable through lib_get_library.
    if (library == current_library)
        current_library = nullptr;
    // Gates first: their pin records are counted by their networks.
    lsDestroy(library->gates, [](lsGeneric g) { free_gate((lib_gate_t *)g); });
    lsDestroy(library->classes, [](lsGeneric c) { free_class((lib_class_t *)c); });
    lsDestroy(library->patterns, [](lsGeneric p) { prim_free((prim_t *)p); });
    // The caches may name its classes and gates.
    lib_clear_caches();
    util_release(library);
}

void lib_free_gate(lib_gate_t *gate) {
    free_gate(gate);
}

void lib_free_class(lib_class_t *c) {
    free_class(c);
}

lib_gate_t *lib_get_gate(library_t *library, const char *name) {
    if (library == nullptr || name == nullptr)
        return nullptr;
    for (ls_item *item = library->gates->first; item != nullptr; item = item->next) {
        lib_gate_t *gate = (lib_gate_t *)item->data;
        if (gate->name != nullptr && std::strcmp(gate->name, name) == 0)
            return gate;
    }
    return nullptr;
}

char *lib_gate_name(lib_gate_t *gate) {
    return gate != nullptr ? gate->name : nullptr;
}

double lib_gate_area(lib_gate_t *gate) {
    return gate != nullptr ? gate->area : 0.0;
}

int lib_gate_num_in(lib_gate_t *gate) {
    // A missing gate gives -1 because 0 is a real answer: constant gates have no input pins.
    return gate != nullptr ? network_num_pi(gate->network) : -1;
}

int lib_gate_num_out(lib_gate_t *gate) {
    return gate != nullptr ? network_num_po(gate->network) : -1;
}

// The string returned is the one stored in the gate or its network, not a copy, so it lives no
// longer than they do. The index plays no part for kind 2.
char *lib_gate_pin_name(lib_gate_t *gate, int index, int kind) {
    if (gate == nullptr)
        return nullptr;
    node_t *pin = nullptr;
    if (kind == 0)
        pin = network_get_po(gate->network, index);
    else if (kind == 1)
        pin = network_get_pi(gate->network, index);
    else if (kind == 2)
        return gate->control_name;
    return pin != nullptr ? pin->name : nullptr;
}

node_t *lib_gate_function(lib_gate_t *gate) {
    if (gate == nullptr || gate->network == nullptr)
        return nullptr;
    node_t *output = network_get_po(gate->network, 0);
    // For a gate whose output reads an input directly this is the input node itself, a case that
    // gate_cover and lib_set_gate handle separately.
    return output != nullptr ? output->fanin[0] : nullptr;
}

lib_gate_t *lib_gate_of(node_t *node) {
    return MAP(node) != nullptr ? MAP(node)->gate : nullptr;
}

int lib_network_is_mapped(network_t *network) {
    return map_get_network_type(network) == MAP_MAPPED ? 1 : 0;
}

int lib_set_gate(node_t *node, lib_gate_t *gate, char **formals, node_t **actuals, int n) {
    node_t *function = lib_gate_function(gate);
    if (function == nullptr) {
        error_append("lib_set_gate: gate has no output\n");
        return 0;
    }
    bool latch_output = node->type == PRIMARY_INPUT;
    // The caller does not supply the fed-back pin, so it is added to the count. A latch gate with
    // pins D and a present-state input has two inputs and is bound with n = 1.
    int count = n + (latch_output && gate->latch_pin >= 0 ? 1 : 0);
    if (count != lib_gate_num_in(gate)) {
        error_append("lib_set_gate: number of inputs on gate is incorrect\n");
        return 0;
    }
    if (latch_output && (node->network == nullptr || latch_from_node(node) != nullptr)) {
        error_append("lib_set_gate: node is already the output of a latch\n");
        return 0;
    }
    // Every fanin is found before anything changes.
    std::vector<node_t *> pins;
    if (function->type == PRIMARY_INPUT)
        pins.push_back(function);
    else
        for (int i = 0; i < function->nin; i++)
            pins.push_back(function->fanin[i]);
    // A constant gate has no fanins; one slot is allocated anyway to avoid a request of size zero.
    node_t **fanin = ALLOC(node_t *, pins.empty() ? 1 : pins.size());
    for (size_t i = 0; i < pins.size(); i++) {
        const char *pin = pins[i]->name;
        int k = 0;
        // Pins are matched by name, so the order of the formals is free; with a repeated formal
        // the first one is used.
        while (k < n && std::strcmp(formals[k], pin) != 0)
            k++;
        if (k < n) {
            fanin[i] = actuals[k];
        } else if (latch_output && latch_from_node(pins[i]) != nullptr) {
            // This pin is the latch output inside the gate's network, and its counterpart in the
            // mapped network is the node being bound.
            fanin[i] = node;
        } else {
            std::string message = "lib_set_gate: pin '";
            message.append(pin).append("' not in formals list\n");
            error_append(message.c_str());
            util_release(fanin);
            return 0;
        }
    }

    node_t *target = node;
    // A primary input cannot hold a function, so the gate's logic goes into a new node and the
    // primary input becomes the output of the latch created below.
    if (latch_output) {
        target = node_alloc();
        network_add_node(node->network, target);
    }
    node_replace_internal(target, fanin, (int)pins.size(), gate_cover(function));
    // The map record must exist before the gate can be stored in it.
    map_alloc(target);
    MAP(target)->gate = gate;
    if (latch_output) {
        network_t *network = node->network;
        node_t *po = network_add_primary_output(network, target);
        latch_t *latch;
        network_create_latch(network, &latch, po, node);
        // The latch carries the gate as well as the logic node, since lib_network_is_mapped looks
        // at latches too.
        latch->gate = gate;
        latch->type = (latch_type_t)gate->latch_type;
    }
    return 1;
}
