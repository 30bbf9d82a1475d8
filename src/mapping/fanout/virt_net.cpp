/*
 * Records the connections of the mapped network twice, as the sink's save_binding entry and as a
 * gate link at its driver, and keeps the two in step. virt_net_build makes the links from the
 * bindings and drops unused gates; virt_net_prepare_sources then deletes buffers and gathers the
 * sinks below chains of inverters onto a signal and its twin. These edits rest on
 * virt_net_rebind_link, which attaches a sink to a new driver, and virt_net_remove_node, which
 * clears the node left behind. virt_net_check compares the two records in both directions.
 */
#include "mapping/fanout/virt_net.h"

#include "foundation/util.h"
#include "mapping/fanout/fanout_delay.h"
#include "mapping/library.h"
#include "mapping/map_int.h"
#include "network/latch.h"
#include "network/node_algebra.h"

#include <algorithm>
#include <cstring>
#include <unordered_set>
#include <utility>
#include <vector>

namespace {

const char *const kSource = "virt_net";

// The texts of these assertions keep their own spelling.
#define assert_as(cond, text) ((cond) ? (void)0 : util_assert_failed(text, __LINE__, kSource))

bool has_gate(node_t *node) {
    return MAP(node)->gate != NIL(lib_gate_t);
}

// The links of a node as they are now, in table order, so that callers may
// change the tables while they walk.
std::vector<gate_link_t> links_of(node_t *node) {
    std::vector<gate_link_t> links;
    gate_link_t link;
    if (gate_link_first(node, &link)) {
        do
            links.push_back(link);
        while (gate_link_next(node, &link));
    }
    return links;
}

// The load and required time are placeholders; virt_net_set_link_required later fills in the
// latter.
void put_new_link(node_t *driver, node_t *fanout, int pin) {
    gate_link_t link = {fanout, pin, 0.0, MINUS_INFINITY};
    gate_link_put(driver, &link);
}

std::vector<node_t *> fanouts_of(node_t *node) {
    std::vector<node_t *> fanouts;
    lsGenerator gen;
    node_t *fanout;
    foreach_fanout(node, gen, fanout) fanouts.push_back(fanout);
    return fanouts;
}

// Inputs and outputs of the network stay, and a node already stripped of its gate is turned away,
// so removing the same node twice does nothing.
bool removable(node_t *node) {
    return node->type != PRIMARY_INPUT && node->type != PRIMARY_OUTPUT && has_gate(node);
}

void bypass_wire(node_t *node) {
    if (!has_gate(node) || std::strcmp(lib_gate_name(MAP(node)->gate), "**wire**") != 0)
        return;
    assert_as(!gate_link_is_empty(node), "! gate_link_is_empty(node)");
    node_t *input = MAP(node)->save_binding[0];
    // The sinks move before the wire goes, since removal drops every link stored at the wire.
    // Removal is not recursive: the input has just taken over the sinks and must stay.
    for (gate_link_t link : links_of(node))
        virt_net_rebind_link(input, &link);
    virt_net_remove_node(node, 0);
}

// ---- Source pairing ----

struct inverter_table {
    std::vector<node_t *> order; // as the walk met them
    std::unordered_set<node_t *> members;
    void add(node_t *node) {
        if (members.insert(node).second)
            order.push_back(node);
    }
    void remove(node_t *node) {
        if (members.erase(node) != 0)
            order.erase(std::find(order.begin(), order.end(), node));
    }
    bool has(node_t *node) const { return members.count(node) != 0; }
};

// Every inverter below the node, through chains of inverters: those with a
// gate at odd depth invert the node, at even depth they repeat it. An
// explicit stack keeps the walk's order (fanout order, depth first) at any
// chain length.
void collect_inverters(node_t *source, inverter_table tables[2]) {
    struct frame {
        std::vector<node_t *> fanouts;
        size_t next;
        int depth; // of the fanouts
    };
    std::vector<frame> stack;
    stack.push_back({fanouts_of(source), 0, 1});
    while (!stack.empty()) {
        frame &top = stack.back();
        if (top.next == top.fanouts.size()) {
            stack.pop_back();
            continue;
        }
        // next is advanced and depth copied before the push below, which may reallocate the stack
        // and leave top dangling.
        node_t *fanout = top.fanouts[top.next++];
        int depth = top.depth;
        if (node_function(fanout) != NODE_INV)
            continue;
        // An unbound inverter is not recorded but still counts for depth. In a chain source, a, b,
        // c with b unbound, a and c land in the POLAR_Y table and nothing in POLAR_X.
        if (has_gate(fanout))
            tables[depth % 2 == 1 ? POLAR_Y : POLAR_X].add(fanout);
        stack.push_back({fanouts_of(fanout), 0, depth + 1});
    }
}

// Links to inverters of the other table do not count as sinks, because virt_net_pair_sources
// removes those inverters at its end. The twin has been taken out of its table, so a link to it
// does count.
bool is_empty_source(node_t *source, const inverter_table &other) {
    if (source == nullptr || gate_link_is_empty(source))
        return true;
    for (const gate_link_t &link : links_of(source))
        if (!other.has(link.node))
            return false;
    return true;
}

// A real source makes its signal itself: a gate with two or more inputs, a primary input or a
// constant. Having a one-input gate is not enough.
bool is_real_source(node_t *source) {
    if (source == nullptr)
        return false;
    if (has_gate(source) && MAP(source)->ninputs >= 2)
        return true;
    node_function_t f = node_function(source);
    return f == NODE_PI || f == NODE_0 || f == NODE_1;
}

// After pairing, one of the two may be a real source and the other its
// inverter, or (with internal fanout or inverter sources allowed) both may
// be real; a missing inverter is made.
void virt_net_check_sources(node_t *sources[2], inverter_table tables[2]) {
    node_t *source = sources[POLAR_X];
    int is_empty[2], is_source[2];
    for (int p : {POLAR_X, POLAR_Y}) {
        is_empty[p] = is_empty_source(sources[p], tables[1 - p]);
        is_source[p] = is_real_source(sources[p]);
    }
    (void)is_source[POLAR_Y];
    node_t *twin = sources[POLAR_Y];
    if (!has_gate(twin)) {
        util_assert(is_source[POLAR_X] || (is_empty[POLAR_X] && is_empty[POLAR_Y]), kSource);
        if (!is_empty[POLAR_Y])
            virt_net_make_inverter(source, twin);
    } else if (MAP(twin)->ninputs == 1) {
        assert_as(!is_empty[POLAR_X] && is_source[POLAR_X],
                  "! is_empty[POLAR_X] && is_source[POLAR_X]");
        util_assert(MAP(sources[POLAR_Y])->save_binding[0] == source, kSource);
    } else if (!has_gate(source)) {
        // Here the twin is not a one-input gate and the signal node has no gate, so the roles turn
        // round: the signal is made by inverting the twin.
        if (!is_empty[POLAR_X])
            virt_net_make_inverter(twin, source);
    } else if (!map_run_options().inverter_source_mode &&
               !map_run_options().allow_internal_fanout && !is_source[POLAR_X]) {
        // Both real sources is what internal fanout or inverter sources
        // give; an annotation made with either (_tree_map -f, then
        // _fanout_opt without) keeps both, as the run with the option does.
        util_assert(MAP(source)->ninputs == 1, kSource);
        util_assert(MAP(source)->save_binding[0] == sources[POLAR_Y], kSource);
        assert_as(!is_empty[POLAR_X], "! is_empty[POLAR_X]");
    }
}

// A source that is active without sinks, or inactive with them, can only be
// a primary input feeding one dangling node.
void virt_net_check_source(node_t *node) {
    bool active = node->type == PRIMARY_INPUT || has_gate(node);
    bool empty = gate_link_is_empty(node);
    if (active != empty)
        return;
    util_assert(node->type == PRIMARY_INPUT, kSource);
    util_assert(node_num_fanout(node) == 1, kSource);
    node_t *fanout = node_get_fanout(node, 0);
    util_assert(node_num_fanout(fanout) == 0, kSource);
}

} // namespace

void virt_net_build(network_t *network, map_options_t *options) {
    map_set_run_options(*options);
    // All links go before any is made, because linking one node stores links at others.
    for (ls_item *item = network->nodes->first; item != nullptr; item = item->next)
        gate_link_delete_all((node_t *)item->data);
    array_t *order = network_dfs_from_input(network);
    array_t *dead = array_alloc(sizeof(node_t *), 0);
    // A node counts as dead if no link has reached it yet, so this order has to present the users
    // of a node before the node itself.
    for (int i = 0; i < array_n(order); i++)
        virt_net_link_node(array_fetch(node_t *, order, i), dead);
    // Removing one dead gate can take others on the list with it; those have lost their gate by
    // then, and virt_net_remove_node returns at once.
    for (int i = 0; i < array_n(dead); i++)
        virt_net_remove_node(array_fetch(node_t *, dead, i), 1);
    array_free(dead);
    array_free(order);
}

void virt_net_link_node(node_t *node, array_t *dead) {
    if (node->type == PRIMARY_OUTPUT) {
        put_new_link(map_po_get_fanin(node), node, -1);
        return;
    }
    if (!has_gate(node))
        return;
    // Returning before the inputs are linked means a driver that feeds nothing but this gate is
    // found dead in the same pass.
    if (gate_link_is_empty(node)) {
        array_insert_last(node_t *, dead, node);
        return;
    }
    // One link per pin: a driver bound to pins 0 and 1 of the same gate gets two.
    for (int i = 0; i < MAP(node)->ninputs; i++)
        put_new_link(MAP(node)->save_binding[i], node, i);
}

void virt_net_remove_wires(network_t *network) {
    array_t *order = network_dfs_from_input(network);
    for (int i = 0; i < array_n(order); i++)
        bypass_wire(array_fetch(node_t *, order, i));
    array_free(order);
}

// Buffers go first because the walk over inverters stops at any other function and would miss
// inverters behind a buffer. The order is computed anew, since the old array still points at
// deleted nodes.
void virt_net_prepare_sources(network_t *network) {
    array_t *order = network_dfs(network);
    for (int i = 0; i < array_n(order); i++)
        virt_net_remove_buffer(array_fetch(node_t *, order, i));
    array_free(order);
    order = network_dfs(network);
    for (int i = 0; i < array_n(order); i++)
        virt_net_pair_sources(array_fetch(node_t *, order, i));
    array_free(order);
}

// Unlike the wire bypass, this changes the real network as well: links and bindings move to the
// fanin, node_patch_fanin redirects the real fanouts, and the node is deleted last.
void virt_net_remove_buffer(node_t *node) {
    if (node->type != INTERNAL || node_function(node) != NODE_BUF || !has_gate(node) ||
        MAP(node)->gate->latch_type != COMBINATIONAL)
        return;
    node_t *fanin = node_get_fanin(node, 0);
    util_assert(MAP(node)->gate != NIL(lib_gate_t) && MAP(node)->ninputs == 1, kSource);
    util_assert(fanin == MAP(node)->save_binding[0], kSource);
    gate_link_t own = {node, 0, 0.0, ZERO_DELAY};
    gate_link_delete(fanin, &own);
    assert_as(!gate_link_is_empty(node), "! gate_link_is_empty(node)");
    for (gate_link_t link : links_of(node))
        virt_net_rebind_link(fanin, &link);
    for (node_t *fanout : fanouts_of(node))
        node_patch_fanin(fanout, node, fanin);
    network_delete_node(node_network(node), node);
}

void virt_net_pair_sources(node_t *node) {
    switch (node_function(node)) {
    case NODE_PI:
    case NODE_AND:
    case NODE_OR:
    case NODE_COMPLEX:
        break;
    case NODE_PO:
    case NODE_0:
    case NODE_1:
    case NODE_BUF:
    case NODE_INV:
        return;
    default:
        util_fail(kSource, "unexpected node function");
    }
    std::vector<node_t *> fanouts = fanouts_of(node);
    for (node_t *fanout : fanouts) {
        lib_gate_t *gate = MAP(fanout) != nullptr ? MAP(fanout)->gate : nullptr;
        // One fanout bound to a latch of known type is enough to leave the signal unpaired.
        if (gate != nullptr && gate->latch_type != COMBINATIONAL && gate->latch_type != UNKNOWN)
            return;
    }
    node_t *sources[2] = {node, nullptr};
    // The first inverter is a provisional twin. It gives way while it has no gate, and a bound one
    // with several inputs replaces any choice: unbound a, then one-input b and c, gives b; a
    // two-input d after them gives d.
    for (node_t *fanout : fanouts) {
        if (node_function(fanout) != NODE_INV)
            continue;
        if (sources[POLAR_Y] == nullptr || !has_gate(sources[POLAR_Y]) ||
            (has_gate(fanout) && MAP(fanout)->ninputs > 1))
            sources[POLAR_Y] = fanout;
    }
    // A signal used in one polarity only has no inverter to pair with when the
    // library adds no inverters; it stays a lone source rather than stopping
    // the program.
    if (sources[POLAR_Y] == NIL(node_t))
        return;
    MAP(node)->fanout_twin = sources[POLAR_Y];

    inverter_table tables[2];
    collect_inverters(node, tables);
    // Taken out of the table, the twin keeps its own sinks and escapes the removal at the end.
    tables[POLAR_Y].remove(sources[POLAR_Y]);

    for (int p : {POLAR_X, POLAR_Y}) {
        // Sinks of a recorded inverter move to the source of the same polarity. Links to inverters
        // in the opposite table stay behind, as those inverters are about to go.
        for (node_t *inverter : tables[p].order)
            for (gate_link_t link : links_of(inverter))
                if (!tables[1 - p].has(link.node))
                    virt_net_rebind_link(sources[p], &link);
    }
    // This precedes the removal because a newly made inverter adds a link at its driver, which
    // keeps that driver from being removed as unused.
    virt_net_check_sources(sources, tables);
    if (!map_run_options().inverter_source_mode)
        for (int p : {POLAR_X, POLAR_Y})
            virt_net_check_source(sources[p]);
    for (int p : {POLAR_X, POLAR_Y})
        for (node_t *inverter : tables[p].order)
            virt_net_remove_node(inverter, 1);
}

// The removal of a driver left without links happens right after the link
// that emptied it goes, before the next input: frames keep each node's next
// input, so that any depth of dead cone is walked in that order.
void virt_net_remove_node(node_t *node, int recursive) {
    if (!removable(node))
        return;
    std::vector<std::pair<node_t *, int>> stack = {{node, 0}};
    while (!stack.empty()) {
        node_t *top = stack.back().first;
        int &next = stack.back().second;
        map_node_t *record = MAP(top);
        if (next < record->ninputs) {
            node_t *driver = record->save_binding[next];
            gate_link_t link = {top, next, 0.0, ZERO_DELAY};
            // next refers into the stack, so it is advanced before push_back can move the frames.
            next++;
            gate_link_delete(driver, &link);
            // A driver linked to two pins of top still has its second link after the first goes,
            // so it is pushed when the last one is deleted.
            if (recursive && gate_link_is_empty(driver) && removable(driver))
                stack.push_back({driver, 0});
            continue;
        }
        record->load = 0.0;
        record->required = MINUS_INFINITY;
        record->gate = NIL(lib_gate_t);
        record->ninputs = 0;
        if (record->save_binding != nullptr)
            FREE(record->save_binding);
        // Links still stored here are dropped, so sinks worth keeping must have been rebound
        // beforehand.
        gate_link_delete_all(top);
        stack.pop_back();
    }
}

// The link stored at the former driver is not deleted here, so the caller has to clear that node,
// as the wire, buffer and inverter removals do.
void virt_net_rebind_link(node_t *new_driver, gate_link_t *link) {
    node_t *fanout = link->node;
    if (fanout->type == PRIMARY_OUTPUT) {
        // An output's link has pin -1, which is no index, so outputs use a one-entry binding, made
        // on first need.
        if (MAP(fanout)->ninputs == 0 || MAP(fanout)->save_binding == nullptr) {
            if (MAP(fanout)->save_binding != nullptr)
                FREE(MAP(fanout)->save_binding);
            MAP(fanout)->save_binding = ALLOC(node_t *, 1);
            MAP(fanout)->ninputs = 1;
        }
        MAP(fanout)->save_binding[0] = new_driver;
    } else {
        MAP(fanout)->save_binding[link->pin] = new_driver;
    }
    gate_link_put(new_driver, link);
}

// Each link is fetched before it is put back, so its load is kept and just the required time
// changes. A missing link is fatal. pin_required is not read for outputs and needs one pair per
// bound pin for gates.
void virt_net_set_link_required(node_t *node, delay_time_t *pin_required) {
    gate_link_t link;
    if (node->type == PRIMARY_OUTPUT) {
        if (node_num_fanin(node) == 0)
            return;
        node_t *input = map_po_get_fanin(node);
        link.node = node;
        link.pin = -1;
        util_assert(gate_link_get(input, &link), kSource);
        link.required = MAP(node)->required;
        gate_link_put(input, &link);
    } else if (node->type == INTERNAL) {
        util_assert(MAP(node)->gate != NIL(lib_gate_t), kSource);
        for (int i = 0; i < MAP(node)->ninputs; i++) {
            node_t *input = MAP(node)->save_binding[i];
            link.node = node;
            link.pin = i;
            util_assert(gate_link_get(input, &link), kSource);
            link.required = pin_required[i];
            gate_link_put(input, &link);
        }
    }
}

// dest must be unbound. Links already stored at it stay, so sinks moved there beforehand become
// the sinks of the new inverter.
void virt_net_make_inverter(node_t *driver, node_t *dest) {
    util_assert(MAP(dest)->gate == NIL(lib_gate_t), kSource);
    MAP(dest)->gate = lib_default_inverter();
    if (MAP(dest)->save_binding != nullptr)
        FREE(MAP(dest)->save_binding);
    MAP(dest)->save_binding = ALLOC(node_t *, 1);
    MAP(dest)->save_binding[0] = driver;
    MAP(dest)->ninputs = 1;
    put_new_link(driver, dest, 0);
}

void virt_net_check(network_t *network) {
    for (ls_item *item = network->nodes->first; item != nullptr; item = item->next) {
        node_t *node = (node_t *)item->data;
        gate_link_t link;
        switch (node->type) {
        case PRIMARY_OUTPUT: {
            node_t *fanin = map_po_get_fanin(node);
            link.node = node;
            link.pin = -1;
            util_assert(gate_link_get(fanin, &link), kSource);
            break;
        }
        case INTERNAL:
            if (!has_gate(node))
                break;
            for (int i = 0; i < MAP(node)->ninputs; i++) {
                node_t *input = MAP(node)->save_binding[i];
                link.node = node;
                link.pin = i;
                util_assert(gate_link_get(input, &link), kSource);
            }
            // A bound gate is a driver too, so it goes on to the check of the links stored at it;
            // an unbound one has already left the switch.
            [[fallthrough]];
        case PRIMARY_INPUT:
            for (const gate_link_t &l : links_of(node)) {
                if (l.node->type == PRIMARY_OUTPUT) {
                    util_assert(node == map_po_get_fanin(l.node), kSource);
                } else {
                    util_assert(MAP(l.node)->gate != NIL(lib_gate_t), kSource);
                    // A pin the gate does not have is a mismatch too, not a read
                    // past the binding.
                    util_assert(l.pin >= 0 && l.pin < MAP(l.node)->ninputs, kSource);
                    util_assert(node == MAP(l.node)->save_binding[l.pin], kSource);
                }
            }
            break;
        default:
            util_fail(kSource, "unexpected node type");
        }
    }
}
