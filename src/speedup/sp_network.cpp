// The small network of one node and the way back: its inputs carry the
// arrival and drive data of the node's fanins, its output the node's load;
// its nodes come back as copies whose fanins point into the real network.
#include "speedup/speed_int.h"

#include "foundation/util.h"
#include "mapping/library.h"
#include "mapping/map.h"
#include "network/node_algebra.h"
#include "network/sweep.h"

#include <algorithm>
#include <unordered_map>
#include <vector>

namespace {

// Moves the logic of one node between the real network and a small network built around it, taking
// delay data in and bringing node copies out. sp_network_of_node matches the small network's
// inputs to the node's fanins by name, and sp_network_to_nodes uses the same names to point the
// copies back, so those names have to survive whatever is done in between. Both routes that copy
// nodes out go through copy_all and redirect the fanins afterwards. speed_remove_buffers works in
// place on a network and makes no copies.
constexpr const char *kSource = "sp_network";

const int kCopiedParameters[] = {DELAY_BLOCK_RISE, DELAY_DRIVE_RISE, DELAY_BLOCK_FALL,
                                 DELAY_DRIVE_FALL, DELAY_MAX_INPUT_LOAD};

// Copies of the nodes of the order, each with its delay record.
std::unordered_map<node_t *, node_t *> copy_all(array_t *order, array_t *result, st_table *gates) {
    // A fresh duplicate still points at the fanins of its original, so callers use this map to
    // turn each such pointer into the matching copy.
    std::unordered_map<node_t *, node_t *> copies;
    for (int i = 0; i < array_n(order); i++) {
        node_t *n = array_fetch(node_t *, order, i);
        node_t *c = node_dup(n);
        if (node_slots_of(n)->delay != nullptr)
            delay_copy_node_record(n, c);
        // The gate is read from the original but filed under the copy, because the copies are what
        // the caller gets to hold.
        if (gates != nullptr)
            st_insert(gates, c, lib_gate_of(n));
        copies[n] = c;
        array_insert_last(node_t *, result, c);
    }
    return copies;
}

} // namespace

network_t *sp_network_of_node(node_t *node, speed_param *sp, int use_speed_arrivals) {
    network_t *small = map_network_of_node(node);
    for (ls_item *item = small->po->first; item != nullptr; item = item->next)
        if (!sp_copy_delay_params(node, (node_t *)item->data, sp, use_speed_arrivals))
            SPEED_FAIL(kSource, "Duplication of output parameters ");
    for (ls_item *item = small->pi->first; item != nullptr; item = item->next) {
        node_t *input = (node_t *)item->data;
        // An input whose name matches no fanin is left with the parameters it already has. The way
        // back is stricter: there a missing name ends in SPEED_FAIL.
        node_t *fanin = speed_find_fanin(node, input->name);
        if (fanin != nullptr && !sp_copy_delay_params(fanin, input, sp, use_speed_arrivals))
            SPEED_FAIL(kSource, "Duplication of input parameters ");
    }
    return small;
}

int sp_copy_delay_params(node_t *from, node_t *to, speed_param *sp, int use_speed_arrivals) {
    for (int code : kCopiedParameters)
        delay_set_parameter(to, code, delay_get_parameter(from, code));
    // The kind of the target decides what else it needs from the real network: an input takes the
    // arrival time of its source, an output the load its source drives. An internal target gets
    // the five common parameters alone.
    if (to->type == PRIMARY_INPUT) {
        delay_time_t a =
            use_speed_arrivals ? speed_node_arrival(from, sp) : delay_arrival_time(from);
        delay_set_parameter(to, DELAY_ARRIVAL_RISE, a.rise);
        delay_set_parameter(to, DELAY_ARRIVAL_FALL, a.fall);
    } else if (to->type == PRIMARY_OUTPUT) {
        delay_set_parameter(to, DELAY_OUTPUT_LOAD, delay_load(from));
    }
    return 1;
}

array_t *sp_network_to_nodes(network_t *small, node_t *node, st_table *gates) {
    array_t *order = network_dfs_from_input(small);
    // The output and its driver lead whatever the walk from the inputs met
    // first: a root left constant (a node whose cover was a tautology) comes
    // after every input, and callers take entry 0 and 1 as those two.
    if (network_num_po(small) > 0) {
        node_t *po = network_get_po(small, 0);
        std::vector<node_t *> nodes;
        for (int i = 0; i < array_n(order); i++)
            nodes.push_back(array_fetch(node_t *, order, i));
        // Two stable partitions, the second starting after entry 0, keep the rest in sequence.
        // With driver g, the order a, b, g, po becomes po, a, b, g and then po, g, a, b. This
        // relies on the output being in the walk.
        std::stable_partition(nodes.begin(), nodes.end(), [&](node_t *n) { return n == po; });
        std::stable_partition(nodes.begin() + 1, nodes.end(),
                              [&](node_t *n) { return n == po->fanin[0]; });
        for (int i = 0; i < array_n(order); i++)
            array_insert(node_t *, order, i, nodes[i]);
    }
    array_t *result = array_alloc(sizeof(node_t *), array_n(order));
    std::unordered_map<node_t *, node_t *> copies = copy_all(order, result, gates);
    for (int i = 0; i < array_n(result); i++) {
        node_t *c = array_fetch(node_t *, result, i);
        for (int k = 0; k < c->nin; k++) {
            // Still a node of the small network at this point. An internal fanin is swapped for
            // its copy, an input for the real fanin of the same name, so copies of the inputs stay
            // in the result without any copy pointing at them.
            node_t *f = c->fanin[k];
            if (f->type != PRIMARY_INPUT) {
                c->fanin[k] = copies.at(f);
                continue;
            }
            node_t *original = speed_find_fanin(node, f->name);
            if (original == nullptr)
                SPEED_FAIL(kSource, "Failed to retrieve the original node");
            c->fanin[k] = original;
        }
    }
    array_free(order);
    return result;
}

array_t *sp_network_copy_nodes(network_t *network) {
    array_t *order = network_dfs_from_input(network);
    array_t *result = array_alloc(sizeof(node_t *), array_n(order));
    std::unordered_map<node_t *, node_t *> copies = copy_all(order, result, nullptr);
    for (int i = 0; i < array_n(result); i++) {
        node_t *c = array_fetch(node_t *, result, i);
        // Here inputs map to their copies too, so the result refers to no node of the source
        // network. A fanin absent from the walk would make at() throw.
        for (int k = 0; k < c->nin; k++)
            c->fanin[k] = copies.at(c->fanin[k]);
        // Done once all fanins of c point at copies, so that linking does not see the source
        // nodes.
        fanin_link_all(c);
    }
    array_free(order);
    return result;
}

void speed_remove_buffers(network_t *network) {
    array_t *order = network_dfs_from_input(network);
    for (int i = 0; i < array_n(order); i++) {
        node_t *node = array_fetch(node_t *, order, i);
        if (node->type != INTERNAL)
            continue;
        node_function_t f = node_function(node);
        if (f != NODE_BUF && f != NODE_INV)
            continue;
        // The fanouts are gathered first because collapsing changes the very list being walked. A
        // fanout that uses the node twice is listed twice, hence the search for duplicates.
        std::vector<node_t *> fanouts;
        lsGenerator gen;
        node_t *fanout;
        foreach_fanout(node, gen, fanout) {
            if (fanout->type != PRIMARY_OUTPUT &&
                std::find(fanouts.begin(), fanouts.end(), fanout) == fanouts.end())
                fanouts.push_back(fanout);
        }
        for (node_t *fo : fanouts)
            node_collapse(fo, node);
        // A buffer or inverter that also drives a primary output keeps that fanout and stays. The
        // order array was filled beforehand, and the one node deleted is the one just visited, so
        // later entries are not affected.
        if (node_num_fanout(node) == 0)
            network_delete_node(network, node);
    }
    array_free(order);
}
