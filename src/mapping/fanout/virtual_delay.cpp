/*
 * Computes loads, arrival times and required times on a mapped network, going forward along gate
 * links (driver to the pins it feeds) and backward along save_binding (pin to its driver). The
 * load pass comes first, because arrivals read the load kept in the mapping record. Both passes go
 * depth first with a visited table, so a node reached by several paths is computed once. Required
 * times run the other way: the two output routines start them at the primary outputs, and
 * virtual_delay_update_required then expects a node's links to hold the times of its fanouts
 * already.
 */
#include "mapping/fanout/virtual_delay.h"

#include "foundation/util.h"
#include "mapping/fanout/virt_net.h"
#include "mapping/gate_link.h"
#include "mapping/library.h"
#include "mapping/map_int.h"
#include "network/node_algebra.h"
#include "shell/shell.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <utility>
#include <vector>

namespace {

const char *const kSource = "virtual_del";

void mark(st_table *visited, node_t *node) {
    st_insert(visited, node, 0);
}

// Rise and fall are maximised apart, so the result may equal neither argument: (3, 1) and (2, 5)
// give (3, 5).
delay_time_t componentwise_max(delay_time_t a, delay_time_t b) {
    return {std::max(a.rise, b.rise), std::max(a.fall, b.fall)};
}

// The load step of one node once every node its links reach is done.
void finish_load(st_table *visited, node_t *node) {
    // Sums the loads that the fanouts' own load steps wrote into this node's links, which is why
    // the fanouts have to come first.
    MAP(node)->load = gate_link_compute_load(node);
    if (node->type == PRIMARY_INPUT) {
        mark(visited, node);
        return;
    }
    util_assert(MAP(node)->gate, kSource);
    lib_gate_t *gate = MAP(node)->gate;
    for (int i = 0; i < MAP(node)->ninputs; i++) {
        node_t *input = MAP(node)->save_binding[i];
        gate_link_t link;
        link.node = node;
        link.pin = i;
        // The link is read before it is written because gate_link_put replaces both load and
        // required time; the get brings back the stored required time, so that only the load
        // changes.
        util_assert(gate_link_get(input, &link), kSource);
        // A pin without delay data (the wire's) adds no load of its own.
        delay_pin_t *pin = gate->delay_info != nullptr ? gate->delay_info[i] : nullptr;
        link.load = pin != nullptr ? delay_pin_load(pin) : 0.0;
        gate_link_put(input, &link);
    }
    mark(visited, node);
}

// A primary output's load is its own; the link at its driver carries it.
void output_load(st_table *visited, node_t *node) {
    MAP(node)->load = map_po_load(node);
    node_t *input = map_po_get_fanin(node);
    gate_link_t link;
    link.node = node;
    // The pin is part of the key, so an output's link is found only under -1.
    link.pin = -1;
    util_assert(gate_link_get(input, &link), kSource);
    link.load = MAP(node)->load;
    gate_link_put(input, &link);
    mark(visited, node);
}

// Takes the whole list at once, since a node holds only one iteration at a time. A gate fed at two
// pins appears twice; the walk drops the second entry as visited.
std::vector<node_t *> link_fanouts(node_t *node) {
    std::vector<node_t *> fanouts;
    gate_link_t link;
    if (gate_link_first(node, &link)) {
        do
            fanouts.push_back(link.node);
        while (gate_link_next(node, &link));
    }
    return fanouts;
}

} // namespace

void virtual_delay_compute(network_t *network, map_options_t *options) {
    map_set_run_options(*options);
    st_table *visited = st_new_table(st_compare_pointers, st_hash_pointer);
    for (ls_item *item = network->pi->first; item != nullptr; item = item->next) {
        node_t *input = (node_t *)item->data;
        virtual_delay_compute_load_rec(visited, input);
        // The walk leaves an input without links untouched, so its load is set here; for an input
        // with links this repeats the same sum.
        MAP(input)->load = gate_link_compute_load(input);
    }
    st_release_table(visited);
    // The arrival pass has to reach nodes the load pass has marked, so it starts with an empty
    // table.
    visited = st_new_table(st_compare_pointers, st_hash_pointer);
    for (ls_item *item = network->po->first; item != nullptr; item = item->next) {
        node_t *output = (node_t *)item->data;
        node_t *driver = map_po_get_fanin(output);
        virtual_delay_compute_arrival_rec(visited, driver);
        MAP(output)->arrival = MAP(driver)->arrival;
    }
    st_release_table(visited);
}

// Walked with an explicit stack in the order of the links, each node
// finished after everything it reaches, so that a mapped network of any
// depth is done without deep calls.
void virtual_delay_compute_load_rec(st_table *visited, node_t *node) {
    struct frame {
        node_t *node;
        std::vector<node_t *> fanouts;
        // Index of the fanout to enter next; the node is finished once this reaches the size of
        // the list.
        size_t next;
    };
    std::vector<frame> stack;
    // Nodes are marked when finished, not when entered, so the links must form no cycle. For
    // input, gate, output in a chain, the output's load is stored first, then the gate's, then the
    // input's.
    auto enter = [&](node_t *n) {
        if (st_is_member(visited, n))
            return;
        if (n->type == PRIMARY_OUTPUT) {
            output_load(visited, n);
            return;
        }
        // A node that drives nothing is neither marked nor finished: its load and the loads in the
        // links at its drivers stay as they were.
        if (gate_link_is_empty(n))
            return;
        stack.push_back({n, link_fanouts(n), 0});
    };
    enter(node);
    while (!stack.empty()) {
        frame &top = stack.back();
        if (top.next < top.fanouts.size()) {
            // The index moves on before enter, whose push may reallocate the stack and leave top
            // dangling; top is not used after the call.
            node_t *fanout = top.fanouts[top.next++];
            enter(fanout);
            continue;
        }
        node_t *done = top.node;
        stack.pop_back();
        finish_load(visited, done);
    }
}

void virtual_delay_compute_arrival_rec(st_table *visited, node_t *node) {
    // Each entry pairs a node with the index of its next bound input to enter, and the node is
    // computed once that index reaches ninputs.
    std::vector<std::pair<node_t *, int>> stack;
    auto enter = [&](node_t *n) {
        if (st_is_member(visited, n))
            return;
        if (n->type != PRIMARY_INPUT)
            util_assert(MAP(n)->gate, kSource);
        stack.push_back({n, 0});
    };
    enter(node);
    while (!stack.empty()) {
        node_t *top = stack.back().first;
        int &next = stack.back().second;
        if (next < MAP(top)->ninputs) {
            // The reference next points into the stack, so it is advanced before enter can push
            // and move the entries.
            node_t *input = MAP(top)->save_binding[next++];
            enter(input);
            continue;
        }
        stack.pop_back();
        if (st_is_member(visited, top))
            continue;
        virtual_delay_node_arrival(top);
        mark(visited, top);
    }
}

void virtual_delay_node_arrival(node_t *node) {
    map_node_t *record = MAP(node);
    switch (node_function(node)) {
    case NODE_PI: {
        delay_time_t arrival = map_pi_arrival(node), drive = map_pi_drive(node);
        // The load must be known by now. An arrival of 1.0 with a drive of 0.5 and a load of 4.0
        // gives 3.0.
        record->arrival = {arrival.rise + drive.rise * record->load,
                           arrival.fall + drive.fall * record->load};
        break;
    }
    case NODE_PO:
        record->arrival = MAP(map_po_get_fanin(node))->arrival;
        break;
    case NODE_0:
    case NODE_1:
        if (!map_run_options().no_warning)
            std::fprintf(zeberr, "WARNING: arrival time at constant node is (0.00,0.00) \n");
        record->arrival = ZERO_DELAY;
        break;
    case NODE_BUF:
    case NODE_INV:
    case NODE_AND:
    case NODE_OR:
    case NODE_COMPLEX: {
        // A wire adds no delay: the arrival of its single input is passed on and pin_arrival is
        // left alone.
        if (map_is_wire_gate(record->gate)) {
            record->arrival = MAP(record->save_binding[0])->arrival;
            break;
        }
        int n = record->ninputs;
        // Pointers into the input records, so the inputs must have their arrivals before this node
        // is computed.
        std::vector<delay_time_t *> arrivals((size_t)n);
        for (int i = 0; i < n; i++)
            arrivals[(size_t)i] = &MAP(record->save_binding[i])->arrival;
        record->arrival =
            map_compute_arrival(n, arrivals.data(), record->gate->delay_info, record->load);
        // The record owns this array, so the one from an earlier run is freed before a new one is
        // made.
        if (record->pin_arrival != nullptr)
            FREE(record->pin_arrival);
        record->pin_arrival = ALLOC(delay_time_t, n);
        for (int i = 0; i < n; i++)
            record->pin_arrival[i] = *arrivals[(size_t)i];
        break;
    }
    default:
        util_fail(kSource, "illegal node type");
    }
}

void virtual_delay_set_output_required(network_t *network) {
    delay_time_t latest = MINUS_INFINITY;
    for (ls_item *item = network->po->first; item != nullptr; item = item->next)
        latest = componentwise_max(latest, map_po_required((node_t *)item->data));
    double most = std::max(latest.rise, latest.fall);
    double shift = 1.0;
    // With a latest time of 37.5 the shift grows 1, 10, 100, and that output becomes -62.5; a
    // latest time of exactly 10 stops at 10 and gives 0. The shift needs the maximum over the
    // outputs, hence the second loop.
    while (shift < most)
        shift *= 10.0;
    for (ls_item *item = network->po->first; item != nullptr; item = item->next) {
        node_t *output = (node_t *)item->data;
        delay_time_t required = map_po_required(output);
        MAP(output)->required = {required.rise - shift, required.fall - shift};
        virt_net_set_link_required(output, nullptr);
    }
}

void virtual_delay_set_required_from_arrival(network_t *network) {
    delay_time_t latest = MINUS_INFINITY;
    // The output arrivals must be computed beforehand. Arrivals of (3, 5) and (4, 2) make the
    // latest (4, 5).
    for (ls_item *item = network->po->first; item != nullptr; item = item->next)
        latest = componentwise_max(latest, MAP((node_t *)item->data)->arrival);
    map_set_default_required(latest);
    for (ls_item *item = network->po->first; item != nullptr; item = item->next) {
        node_t *output = (node_t *)item->data;
        delay_time_t required = map_po_required(output);
        // Only an output with both rise and fall at MINUS_INFINITY counts as having no time of its
        // own; if just one of them is, both are kept as given.
        if (std::fabs(required.rise - MINUS_INFINITY.rise) < 0.0001 &&
            std::fabs(required.fall - MINUS_INFINITY.fall) < 0.0001)
            required = latest;
        MAP(output)->required = required;
        virt_net_set_link_required(output, nullptr);
    }
}

void virtual_delay_update_required(node_t *node) {
    util_assert(node->type == PRIMARY_INPUT || MAP(node)->gate != NIL(lib_gate_t), kSource);
    map_node_t *record = MAP(node);
    // The minimum over the links, so the times must have been stored there by the fanouts before
    // this call; a node without links gets PLUS_INFINITY.
    record->required = gate_link_compute_min_required(node);
    if (node->type == PRIMARY_INPUT)
        return;
    double load = gate_link_compute_load(node);
    int n = record->ninputs;
    // A pin of no known phase keeps the required time its link has.
    std::vector<delay_time_t> pin_required((size_t)n, MINUS_INFINITY);
    for (int i = 0; i < n; i++) {
        gate_link_t link;
        link.node = node;
        link.pin = i;
        // A pin whose link is not found at its driver starts from MINUS_INFINITY instead.
        if (gate_link_get(record->save_binding[i], &link))
            pin_required[(size_t)i] = link.required;
    }
    map_compute_pin_required(n, record->gate->delay_info, record->required, load,
                             pin_required.data());
    virt_net_set_link_required(node, pin_required.data());
}
