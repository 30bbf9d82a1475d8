// The small networks built around one critical node: its fanin region (the
// node with the critical part of its fanin cone) and its fanout region (the
// node alone with the timing of its surroundings).
#include "speedup/new_speed.h"

#include "foundation/util.h"
#include "mapping/library.h"
#include "network/check.h"
#include "network/latch.h"
#include "network/node_print.h"
#include "shell/shell.h"
#include "speedup/buffer.h"
#include "speedup/speedup.h"

#include <algorithm>
#include <unordered_map>

namespace {

const char *kSource = "new_speed";

// These values are compared with sp->selection in nsp_region_nodes. SELECT_TRANSITIVE takes
// internal fanins without asking whether they are critical, SELECT_CRIT takes the critical ones,
// SELECT_COMPROMISE does the same and then widens the set, and SELECT_TREE spends its distance on
// fanout points instead of levels.
enum { SELECT_CRIT = 0, SELECT_TRANSITIVE = 1, SELECT_COMPROMISE = 2, SELECT_TREE = 3 };

// The table holds the remaining distance of each region node and doubles as the membership test. A
// node taken from the array must therefore have an entry; a missing one is reported as a failed
// assertion under the line number the caller passes.
int distance_of(st_table *table, node_t *node, int line) {
    int d = 0;
    if (!st_lookup_int(table, node, &d))
        util_assert_failed("st_lookup(table, (char *)temp, (char **)&cur_dist)", line, kSource);
    return d;
}

// Array and table must grow together: the walks take a node from the array and then read its
// distance from the table. Nothing here rejects a duplicate, so callers test membership before
// joining a fanin.
void join(array_t *nodes, st_table *table, node_t *node, int distance) {
    st_insert(table, node, distance);
    array_insert_last(node_t *, nodes, node);
}

// The fanins of the region that lie outside it bound the window of arrival
// times within which compromise takes more nodes.
void arrival_window(array_t *nodes, st_table *table, double *lo, double *hi) {
    *lo = SPEED_HUGE;
    *hi = -SPEED_HUGE;
    // With no fanin outside the region the bounds stay crossed, lo at SPEED_HUGE and hi at
    // -SPEED_HUGE.
    for (int k = 0; k < array_n(nodes); k++) {
        node_t *x = array_fetch(node_t *, nodes, k);
        for (int i = 0; i < x->nin; i++) {
            node_t *f = x->fanin[i];
            if (st_is_member(table, f))
                continue;
            delay_time_t a = delay_arrival_time(f);
            *lo = std::min(*lo, std::min(a.rise, a.fall));
            *hi = std::max(*hi, std::max(a.rise, a.fall));
        }
    }
}

// Widens the set left by the critical walk, going on from the distances stored there. The window
// is measured once, before anything joins, so the added nodes do not shift it.
void compromise_phase(node_t *node, speed_param *sp, st_table *table, array_t *nodes) {
    double lo, hi;
    arrival_window(nodes, table, &lo, &hi);
    int before = array_n(nodes);
    int start = 0, end = before;
    // The range from start to end is the batch not yet expanded. Joins land behind end and are
    // handled in the next round; a round that adds nothing makes start equal to end.
    while (start < end) {
        for (int w = start; w < end; w++) {
            node_t *x = array_fetch(node_t *, nodes, w);
            int c = distance_of(table, x, 942);
            // From a node holding 3, fanins join with 2 and theirs with 1, and the walk stops
            // there.
            if (c <= 1)
                continue;
            for (int i = 0; i < x->nin; i++) {
                node_t *f = x->fanin[i];
                if (st_is_member(table, f))
                    continue;
                // A fanin joins as soon as one of its own fanins arrives no earlier than lo on
                // both edges. A primary input has no fanins, so it stays outside.
                for (int k = 0; k < f->nin; k++) {
                    delay_time_t a = delay_arrival_time(f->fanin[k]);
                    if (lo <= a.rise && lo <= a.fall) {
                        join(nodes, table, f, c - 1);
                        // Without leaving the loop, a second late fanin would append f to the
                        // array again.
                        break;
                    }
                }
            }
        }
        start = end;
        end = array_n(nodes);
    }
    if (sp->debug >= 3) {
        std::fprintf(zebout, "At %s COMPROMISE added %d nodes in [%.2f %.2f]\n", node_name(node),
                     array_n(nodes) - before, lo, hi);
        for (int k = before; k < array_n(nodes); k++)
            node_print_eqn(zebout, array_fetch(node_t *, nodes, k));
    }
}

// The node keeps the pointer it is given, so the caller must not release or reuse the string.
node_t *new_input(network_t *network, char *name) {
    node_t *pi = node_alloc();
    pi->name = name;
    network_add_primary_input(network, pi);
    return pi;
}

// Relies on the code of the fall parameter following directly on that of the rise parameter.
void set_pair(node_t *node, int rise_code, delay_time_t value) {
    delay_set_parameter(node, rise_code, value.rise);
    delay_set_parameter(node, rise_code + 1, value.fall);
}

} // namespace

// Walks backwards from the node in batches and returns an array the caller frees. The node itself
// is at index 0, which nsp_nodes_to_network needs to find the output. The table must come in
// empty, since a node found there counts as already taken.
array_t *nsp_region_nodes(node_t *node, speed_param *sp, st_table *table) {
    const int s = sp->selection;
    const bool tree = s == SELECT_TREE;
    array_t *nodes = array_alloc(sizeof(node_t *), 0);
    // Outside tree mode expansion stops at 1, hence the extra one: with distance 2 the node holds
    // 3, its fanins 2 and theirs 1, so two levels join. A tree counter may go down to 0 and stops
    // the walk when negative.
    join(nodes, table, node, tree ? sp->distance : sp->distance + 1);
    int start = 0, end = 1;
    while (start < end) {
        for (int w = start; w < end; w++) {
            node_t *x = array_fetch(node_t *, nodes, w);
            int c = distance_of(table, x, 815);
            if (tree ? c < 0 : c == 1)
                continue;
            for (int i = 0; i < x->nin; i++) {
                node_t *f = x->fanin[i];
                if (f->type != INTERNAL || st_is_member(table, f))
                    continue;
                bool add = true;
                int d = c;
                if (s != SELECT_TRANSITIVE) {
                    if (!speed_is_critical(f, sp)) {
                        // In tree mode a non-critical fanin used nowhere else is still taken, but
                        // with -1 so that it is not expanded. The other modes leave it out.
                        if (tree && node_num_fanout(f) < 2)
                            d = -1;
                        else
                            add = false;
                    } else if (tree && c < 1 && node_num_fanout(f) >= 2 && f->nin >= 2) {
                        // The distance is used up here, as c is 0, so another branching fanout
                        // point with several fanins stays outside and becomes an input.
                        add = false;
                    }
                }
                if (!add)
                    continue;
                if (!tree) {
                    join(nodes, table, f, d - 1);
                } else if (node_num_fanout(f) == 1) {
                    // A single-fanout fanin costs no distance.
                    join(nodes, table, f, d);
                } else if (c >= 0) {
                    // Below a node of several fanouts the walk goes on
                    // through chains of single-fanin nodes.
                    node_t *at = f;
                    // Each node of the chain gets the same d - 1, however long the chain is. The
                    // loop ends at a primary input, at a node with several fanins or at one
                    // already taken.
                    while (at->nin == 1 && !st_is_member(table, at)) {
                        join(nodes, table, at, d - 1);
                        at = at->fanin[0];
                    }
                    // The node that ended the chain joins too while distance is left: with c at 1
                    // it gets 0, with c at 0 it stays outside.
                    if (at->type != PRIMARY_INPUT && !st_is_member(table, at) && c != 0)
                        join(nodes, table, at, d - 1);
                }
            }
        }
        start = end;
        end = array_n(nodes);
    }
    if (s == SELECT_COMPROMISE)
        compromise_phase(node, sp, table, nodes);
    return nodes;
}

// Pin 0 stands for the whole node here, whereas nsp_node_drive takes the largest drive over the
// pins.
delay_time_t nsp_pin0_drive(node_t *node, int model) {
    // A constant has no pin to drive through.
    if (node->type == INTERNAL && node->nin == 0)
        return {0.0, 0.0};
    return delay_pin_drive(get_pin_delay(node, 0, (delay_model_t)model));
}

delay_time_t nsp_node_drive(node_t *node, int model) {
    if (node->type == PRIMARY_INPUT)
        return nsp_pin0_drive(node, model);
    // Rise and fall are maximised separately and may come from different pins: {1, 3} and {2, 0.5}
    // give {2, 3}.
    delay_time_t drive = {-SPEED_HUGE, -SPEED_HUGE};
    for (int i = 0; i < node->nin; i++) {
        delay_time_t d = delay_pin_drive(get_pin_delay(node, i, (delay_model_t)model));
        drive.rise = std::max(drive.rise, d.rise);
        drive.fall = std::max(drive.fall, d.fall);
    }
    return drive;
}

// Builds the network from duplicates, so the given nodes keep their fanins and the array stays
// with the caller. The node at index 0 feeds the single output.
network_t *nsp_nodes_to_network(array_t *nodes, speed_param *sp) {
    network_t *network = network_alloc();
    const int n = array_n(nodes);
    std::unordered_map<node_t *, node_t *> copies;
    std::unordered_map<node_t *, lib_gate_t *> gates;
    // Copying is finished before any wiring. A fanin absent from copies is taken to lie outside
    // the region, so a half-filled map would turn inner connections into inputs.
    for (int k = n - 1; k >= 0; k--) {
        node_t *node = array_fetch(node_t *, nodes, k);
        node_t *copy = node_dup(node);
        if (lib_gate_t *gate = lib_gate_of(node))
            gates.emplace(copy, gate);
        else if (sp->model == DELAY_MODEL_MAPPED)
            std::fputs("WARN: unmapped node in mapped opt\n", zebout);
        copies.emplace(node, copy);
    }
    std::unordered_map<node_t *, node_t *> inputs;
    for (int k = n - 1; k >= 0; k--) {
        node_t *node = array_fetch(node_t *, nodes, k);
        auto at = copies.find(node);
        if (at == copies.end())
            util_assert_failed("st_lookup(dup_table, (char *)node, (char **)&dup_node)", 1018,
                               kSource);
        node_t *copy = at->second;
        for (int j = 0; j < node->nin; j++) {
            node_t *f = node->fanin[j];
            auto inside = copies.find(f);
            if (inside != copies.end()) {
                copy->fanin[j] = inside->second;
                continue;
            }
            // An outer fanin gets one input however many region nodes use it.
            auto made = inputs.find(f);
            if (made == inputs.end()) {
                // Named after the pin of the fanin's first use.
                node_t *pi = new_input(network, nsp_terminal_name(f->name, NSP_INPUT_SEPARATOR, j));
                // The logic behind the input is not copied, so its arrival time and drive are
                // carried over as fixed values.
                set_pair(pi, DELAY_ARRIVAL_RISE, delay_arrival_time(f));
                set_pair(pi, DELAY_DRIVE_RISE, nsp_node_drive(f, sp->model));
                made = inputs.emplace(f, pi).first;
            }
            copy->fanin[j] = made->second;
        }
        network_add_node(network, copy);
        auto gate = gates.find(copy);
        if (gate != gates.end())
            buf_set_gate(copy, gate->second);
    }
    node_t *first = array_fetch(node_t *, nodes, 0);
    node_t *po = network_add_primary_output(network, copies.at(first));
    delay_set_parameter(po, DELAY_OUTPUT_LOAD, delay_load(first));
    network_set_name(network, first->name);
    delay_dup_network_record(network, first->network);
    if (!network_check(network))
        util_fatal_at(kSource, 1066, error_string());
    if (!gates.empty() && !lib_network_is_mapped(network))
        std::fputs("WARN: COLLAPSED network copy in not mapped\n", zebout);
    return network;
}

// For a node that is not internal the result is null and *extra_area is left as it was.
network_t *nsp_region_network(node_t *node, speed_param *sp, double *extra_area) {
    if (node->type != INTERNAL)
        return nullptr;
    st_table *table = st_new_table(st_compare_pointers, st_hash_pointer);
    array_t *nodes = nsp_region_nodes(node, sp, table);
    st_table *dup = st_new_table(st_compare_pointers, st_hash_pointer);
    *extra_area = speed_dup_area(nodes, table, dup, 4);
    network_t *network = nsp_nodes_to_network(nodes, sp);
    st_release_table(dup);
    st_release_table(table);
    array_free(nodes);
    return network;
}

// Finds how much load this pin may put on its fanin before the node becomes as tight as the
// tightest other fanout. With pin load 2, slack 1 here, 4 elsewhere and drive 0.5, the answer is 2
// + 3 / 0.5 = 8.
double nsp_input_max_load(node_t *node, int pin, speed_param *sp) {
    const delay_model_t model = (delay_model_t)sp->model;
    node_t *f = node->fanin[pin];
    const double load = delay_pin_load(get_pin_delay(node, pin, model));
    // No other fanout can be slowed down, so the limit is set far above the present load.
    if (node_num_fanout(f) == 1)
        return load * 10000.0;
    // A primary input has no input pins: its own pin record drives it.
    delay_time_t drive = nsp_node_drive(f, model);
    const double dmax = std::max(drive.rise, drive.fall);
    delay_time_t required;
    if (!delay_wire_required_time(node, pin, model, &required))
        util_assert_failed("delay_wire_required_time(node, fanin_index, speed_param->model, "
                           "&wire_req)",
                           1076, kSource);
    const delay_time_t arrival = delay_arrival_time(f);
    const delay_time_t own = delay_pair_sub(required, arrival);
    delay_time_t other = {SPEED_HUGE, SPEED_HUGE};
    lsGenerator gen;
    node_t *fanout;
    int p;
    foreach_fanout_pin(f, gen, fanout, p) {
        // Fanout and pin are both compared, because the node may use the same fanin on another
        // pin, and that pin counts as a competitor.
        if (fanout == node && p == pin)
            continue;
        delay_time_t r;
        // A fanout without a required time sets no limit. If none has one, other stays at
        // SPEED_HUGE.
        if (delay_wire_required_time(fanout, p, model, &r))
            other = delay_pair_min(other, delay_pair_sub(r, arrival));
    }
    const double gap = GETMIN(other) - GETMIN(own);
    // Another fanout is already as tight as this pin, so there is no room beyond the present load.
    if (gap <= 0)
        return load + SPEED_EPSILON;
    // Without a drive any load keeps the other fanouts' times.
    if (dmax <= 0)
        return PLUS_INFINITY.rise;
    return load + gap / dmax;
}

// Keeps the node alone, with one input for each of its pins and one output for each fanout pin it
// drives.
network_t *nsp_fanout_network(node_t *node, speed_param *sp) {
    const delay_model_t model = (delay_model_t)sp->model;
    network_t *network = network_alloc();
    delay_dup_network_record(network, node->network);
    node_t *copy = node_dup(node);
    // Unlike nsp_nodes_to_network, a fanin used on two pins gets two inputs, each with its own
    // load limit.
    for (int i = 0; i < node->nin; i++) {
        node_t *f = node->fanin[i];
        node_t *pi = new_input(network, nsp_terminal_name(f->name, NSP_INPUT_SEPARATOR, i));
        set_pair(pi, DELAY_DRIVE_RISE, nsp_pin0_drive(f, model));
        delay_set_parameter(pi, DELAY_MAX_INPUT_LOAD, nsp_input_max_load(node, i, sp));
        // The inputs share one constant arrival; the real arrival of the fanin enters through the
        // load limit set above.
        set_pair(pi, DELAY_ARRIVAL_RISE, {1000.0, 1000.0});
        copy->fanin[i] = pi;
    }
    if (copy->type == INTERNAL) {
        network_add_node(network, copy);
        if (lib_gate_t *gate = lib_gate_of(node))
            buf_set_gate(copy, gate);
    } else {
        network_add_primary_input(network, copy);
        // The copy carries no delay record: the node's own drive is read.
        delay_time_t drive;
        // Falls back from the node's own drive to the network default, then to 0 for each edge
        // that is not set.
        if (!delay_get_pi_drive(node, &drive)) {
            drive.rise = delay_get_global_parameter(node->network, DELAY_DEFAULT_DRIVE_RISE);
            drive.fall = delay_get_global_parameter(node->network, DELAY_DEFAULT_DRIVE_FALL);
            if (drive.rise == DELAY_NOT_SET)
                drive.rise = 0.0;
            if (drive.fall == DELAY_NOT_SET)
                drive.fall = 0.0;
        }
        set_pair(copy, DELAY_DRIVE_RISE, drive);
    }
    lsGenerator gen;
    node_t *fanout;
    int p;
    // The output name carries the fanout and its pin number, which nsp_region_cut later reads back
    // to find the pin to reconnect.
    foreach_fanout_pin(node, gen, fanout, p) {
        node_t *po = network_add_po_keep_name(network, copy);
        network_change_name(network, po, nsp_terminal_name(fanout->name, NSP_OUTPUT_SEPARATOR, p));
        delay_time_t required;
        if (delay_wire_required_time(fanout, p, model, &required))
            set_pair(po, DELAY_REQUIRED_RISE, required);
        delay_set_parameter(po, DELAY_OUTPUT_LOAD, delay_pin_load(get_pin_delay(fanout, p, model)));
    }
    return network;
}

network_t *nsp_dual_network(node_t *node, speed_param *sp) {
    (void)node;
    (void)sp;
    std::fputs("Cannot yet get the dual network\n", zebout);
    return nullptr;
}

// Sets each input of b to the summed pin load of those fanouts that also exist in a and are not in
// the table. Pins of load 1, 2 and 4 with the second in the table give 5; with no such fanout the
// value is 0.
void nsp_input_loads(network_t *a, network_t *b, st_table *table, speed_param *sp) {
    const delay_model_t model = (delay_model_t)sp->model;
    for (ls_item *item = b->pi->first; item != nullptr; item = item->next) {
        node_t *pi = (node_t *)item->data;
        double load = 0.0;
        lsGenerator gen;
        node_t *fanout;
        int p;
        foreach_fanout_pin(pi, gen, fanout, p) {
            // The table is keyed by nodes of a, so the fanout is first translated by name.
            node_t *there = network_find_node(a, fanout->name);
            if (there != nullptr && !st_is_member(table, there))
                load += delay_pin_load(get_pin_delay(fanout, p, model));
        }
        delay_set_parameter(pi, DELAY_MAX_INPUT_LOAD, load);
    }
}
