// Buffering one node: its record, how much buffering should win and how
// much input load it may present, its sinks as a fanout set; the report of
// the nodes that drive more than their gates allow; and area recovery, which
// shrinks every gate to the smallest version that keeps the worst slack.
#include "buf_int.h"

#include "foundation/util.h"
#include "mapping/library.h"
#include "mapping/map.h"
#include "network/node_algebra.h"
#include "shell/shell.h"

#include <algorithm>
#include <cmath>
#include <vector>

using namespace buf_detail;

namespace {

const char *kSource = "sp_buffer";

// The wire-required pair at the node's pin, which the trace must have.
delay_time_t wire_required(node_t *node, int pin, int model) {
    delay_time_t req = PLUS_INFINITY;
    util_assert_text(delay_wire_required_time(node, pin, (delay_model_t)model, &req),
                     "delay_wire_required_time(node, i, model, &req)", kSource);
    return req;
}

// A terminal's own value, else the network's default pair when both halves
// are set, else zero.
delay_time_t pi_value(node_t *node, int (*own)(node_t *, delay_time_t *), int rise_code,
                      int fall_code) {
    delay_time_t value;
    if (own(node, &value))
        return value;
    // The network default applies only as a pair: if just the rise value is set, it is ignored and
    // both halves are zero.
    network_t *network = node_network(node);
    if (network != nullptr) {
        double rise = delay_get_global_parameter(network, rise_code);
        double fall = delay_get_global_parameter(network, fall_code);
        if (rise != DELAY_NOT_SET && fall != DELAY_NOT_SET)
            return {rise, fall};
    }
    return {0.0, 0.0};
}

} // namespace

// ---- Buffering one node ----

delay_time_t sp_buffer_aim(node_t *node, buf_param_t *bp, int constrained, double *max_ip_load) {
    *max_ip_load = SPEED_HUGE;
    // A huge target sets no bound on the gain; only constrained calls replace it with the amount
    // by which the slack falls short.
    delay_time_t target = huge_pair();
    if (node->type == PRIMARY_INPUT) {
        double limit = delay_get_parameter(node, DELAY_MAX_INPUT_LOAD);
        if (limit != DELAY_NOT_SET)
            *max_ip_load = limit;
        if (constrained) {
            delay_time_t slack = delay_slack_time(node);
            // The sign turns a shortfall into a gain to reach: a slack of -1.5 gives a target of
            // 1.5.
            target = {0.0 - slack.rise, 0.0 - slack.fall};
        }
        return target;
    }
    delay_time_t least = huge_pair();
    int index = -1;
    for (int i = 0; i < node->nin; i++) {
        node_t *fanin = node->fanin[i];
        if (!buf_node_is_critical(fanin, bp))
            continue;
        // The slack of this connection alone, from the requirement at the pin and the fanin's
        // arrival, not the slack of the fanin over all its sinks.
        delay_time_t s =
            delay_pair_sub(wire_required(node, i, bp->model), delay_arrival_time(fanin));
        if (GETMIN(s) < GETMIN(least))
            index = i;
        // The halves are reduced separately, so the least pair may combine the rise of one fanin
        // with the fall of another. On a tie the index stays with the earlier fanin.
        least = delay_pair_min(least, s);
    }
    // Without a critical fanin there is nothing to gain, and the input load stays unlimited.
    if (index < 0)
        return {0.0, 0.0};
    // Critical pin and drive come from the node's buffering record, so buf_node_setup must have
    // run on the node before this.
    buf_node_t *r = BUF(node);
    // A critical node's least-slack fanin is critical, so buffering that
    // follows its critical pin finds it there. A listed node need not be
    // critical: a fanin critical through other paths may then win over its
    // critical pin, which stays the one followed.
    if (constrained) {
        util_assert_text(index == r->cfi, "crit_fin_index == cfi", kSource);
        target = {0.0 - least.rise, 0.0 - least.fall};
    }

    // What the critical fanin's other sinks leave: the node may load it so
    // far without making them the critical ones.
    node_t *fanin = node->fanin[r->cfi];
    const delay_time_t arrival = delay_arrival_time(fanin);
    delay_time_t others = huge_pair();
    lsGenerator gen;
    node_t *fanout;
    int pin;
    foreach_fanout_pin(fanin, gen, fanout, pin) {
        // The node's own connections are left out, as the room being measured is what the other
        // sinks can spare.
        if (fanout == node)
            continue;
        delay_time_t req = PLUS_INFINITY;
        delay_wire_required_time(fanout, pin, (delay_model_t)bp->model, &req);
        others = delay_pair_min(others, delay_pair_sub(req, arrival));
    }
    const double margin = GETMIN(others) - GETMIN(least);
    const double drive = std::max(r->drive.rise, r->drive.fall);
    double extra = 1e-6;
    // Turns spare time into extra load. If the other sinks have a least slack of 3, the node 1,
    // and the drive is 0.5, the margin is 2 and the node may present 4 more than now. A drive of
    // zero makes load free, and without a margin only the tiny allowance remains, which absorbs
    // rounding.
    if (margin > 0)
        extra = drive > 0.0 ? margin / drive : SPEED_HUGE;
    *max_ip_load = buf_input_load(node, bp->model) + extra;
    return target;
}

// Sorts the sinks into those driven directly and those reached through a single inverter. Two
// gates plus an inverter with three sinks give num_pos 2 and num_neg 3. The caller owns the set
// and its fanouts array and must free both, the array first.
buf_fanout_data_t *buf_get_fanout_data(node_t *node) {
    buf_fanout_data_t *set = ALLOC(buf_fanout_data_t, 1);
    *set = {node, node, nullptr, nullptr, 0, 0, SPEED_HUGE};
    int inverters = 0;
    lsGenerator gen;
    node_t *fanout;
    int pin;
    foreach_fanout(node, gen, fanout) {
        if (node_function(fanout) == NODE_INV) {
            set->num_neg += node_num_fanout(fanout);
            set->inv_node = fanout;
            inverters++;
        } else {
            set->num_pos++;
        }
    }
    // Only one inverter can be seen through. With several, each is treated as an ordinary direct
    // sink: two gates and two inverters give num_pos 4 and num_neg 0.
    if (inverters > 1) {
        set->inv_node = nullptr;
        set->num_neg = 0;
        set->num_pos += inverters;
    } else if (set->inv_node != nullptr && node_num_fanout(set->inv_node) == 0) {
        set->inv_node = nullptr;
        std::fputs("CHECK THIS --- inverter has no fanouts\n", zeberr);
        set->num_pos++;
    }
    // The array is sized by the counts above, so the pass below must class every sink just as the
    // first pass did. At least one entry is allocated, even for a node without sinks.
    set->fanouts = ALLOC(buf_fanout_t, std::max(1, set->num_pos + set->num_neg));
    int k = 0;
    foreach_fanout_pin(node, gen, fanout, pin) {
        if (fanout != set->inv_node) {
            // Phase 2 marks a direct sink, and phase 1 below marks one behind the inverter.
            // Requirement and load are placeholders that sp_buffer_node fills in.
            set->fanouts[k++] = {pin, 0.0, fanout, {0.0, 0.0}, 2};
            continue;
        }
        lsGenerator inner;
        node_t *sink;
        int sink_pin;
        foreach_fanout_pin(fanout, inner, sink, sink_pin) {
            set->fanouts[k++] = {sink_pin, 0.0, sink, {0.0, 0.0}, 1};
        }
    }
    return set;
}

// Sets up the node's record, works out the aim, gathers the sinks and passes them to the recursive
// buffering, whose result it returns. A node with fewer sinks than the fanout limit is left
// unchanged and gives 0.
int sp_buffer_node(network_t *network, node_t *node, buf_param_t *bp, int constrained) {
    buf_node_setup(node, bp);
    double max_ip_load;
    delay_time_t target = sp_buffer_aim(node, bp, constrained, &max_ip_load);
    if (bp->debug)
        std::fprintf(zebout, "Buffering %s node %s\n\t (gate = %s, %s-diff = %6.2f:%-6.2f)\n",
                     node->type == INTERNAL ? "INTERNAL" : "PRIMARY_INPUT", node_long_name(node),
                     buf_node_impl_name(node), constrained ? "CONSTRAINED" : "UNCONSTRAINED",
                     target.rise, target.fall);
    buf_fanout_data_t *set = buf_get_fanout_data(node);
    set->max_ip_load = max_ip_load;
    const int n = set->num_pos + set->num_neg;
    int result = 0;
    if (n >= bp->fanout_limit) {
        // The absorbed inverter takes part in the buffering as well, so it needs a record of its
        // own.
        if (set->inv_node != nullptr)
            buf_node_setup(set->inv_node, bp);
        // Requirements and loads must be in place before the recursion starts, since the set was
        // built with zeros.
        for (int i = 0; i < n; i++) {
            buf_fanout_t *sink = &set->fanouts[i];
            buf_sink_required(sink->fanout, bp, sink->pin, &sink->req, &sink->load);
        }
        int counter = 0;
        result = buf_recursive_buffer(network, bp, set, target.rise, target.fall, &counter);
    }
    FREE(set->fanouts);
    FREE(set);
    return result;
}

// ---- The max_load report ----

int buf_load_violated(node_t *node) {
    // Each input pin has its own limit on the load at the output, and the tightest decides: a load
    // of 5 against limits of 6 and 4 is a violation. A null node or one without a gate never
    // violates.
    lib_gate_t *gate = node != nullptr ? lib_gate_of(node) : nullptr;
    if (gate == nullptr)
        return 0;
    const double load = delay_load(node);
    for (int i = lib_gate_num_in(gate) - 1; i >= 0; i--)
        if (load > delay_pin_max_load(gate_pin(gate, i)))
            return 1;
    return 0;
}

// Only reports: the network is left as it is and the result is 0. The nodes are collected first so
// that the heading appears only when there is something to list.
int buf_opt_max_load(network_t *network, buf_param_t *) {
    std::vector<node_t *> violating;
    array_t *order = network_dfs_from_input(network);
    for (int i = 0; i < array_n(order); i++) {
        node_t *node = array_fetch(node_t *, order, i);
        if (node->type == INTERNAL && buf_load_violated(node))
            violating.push_back(node);
    }
    array_free(order);
    if (!violating.empty()) {
        std::fputs("Ensuring that max_load constraints are met\n", zebout);
        for (node_t *node : violating)
            std::fprintf(zebout, "Node %s\n", node_name(node));
    }
    return 0;
}

// ---- Area recovery ----

int buf_version_better(const buf_candidate_t *candidate, const buf_candidate_t *best,
                       double threshold) {
    double a = GETMIN(candidate->slack), s = GETMIN(best->slack);
    double d = a - s;
    // Differences below SPEED_EPSILON count as none, and a slack that close to the threshold
    // counts as meeting it, so rounding cannot decide between two versions.
    if (std::fabs(d) < SPEED_EPSILON)
        d = 0.0;
    if (std::fabs(a - threshold) < SPEED_EPSILON)
        a = threshold;
    if (std::fabs(s - threshold) < SPEED_EPSILON)
        s = threshold;
    // While the best so far misses the threshold, more slack wins whatever the area. Once it meets
    // the threshold, a candidate must meet it too and be strictly smaller. With a threshold of -1,
    // a best of slack -1 and area 3 loses to slack 0 and area 2, but not to slack 0 and area 4.
    if (s < threshold)
        return d > 0;
    if (a < threshold)
        return 0;
    return candidate->area < best->area;
}

// Estimates the arrival at a node as if its load had changed by delta, without touching the
// network. A gate is evaluated again from its fanins' traced arrivals, while a primary input uses
// its arrival and drive.
delay_time_t buf_arrival_with_load(node_t *node, double delta) {
    util_assert_text(node->type != PRIMARY_OUTPUT, "node->type != PRIMARY_OUTPUT", kSource);
    const double load = delay_load(node) + delta;
    if (lib_gate_t *gate = lib_gate_of(node)) {
        const int n = lib_gate_num_in(gate);
        std::vector<delay_time_t> arrivals(n);
        std::vector<delay_time_t *> arrival_of(n);
        std::vector<delay_pin_t> pins(n);
        std::vector<delay_pin_t *> pin_of(n);
        for (int i = 0; i < n; i++) {
            arrivals[i] = i < node->nin ? delay_arrival_time(node->fanin[i]) : ZERO_DELAY;
            arrival_of[i] = &arrivals[i];
            pins[i] = *gate_pin(gate, i);
            pin_of[i] = &pins[i];
        }
        return map_compute_arrival(n, arrival_of.data(), pin_of.data(), load);
    }
    // Any other node without a gate returns its traced arrival, so delta has no effect on it.
    if (node->type != PRIMARY_INPUT)
        return delay_arrival_time(node);
    delay_time_t arrival = pi_value(node, delay_get_pi_arrival_time, DELAY_DEFAULT_ARRIVAL_RISE,
                                    DELAY_DEFAULT_ARRIVAL_FALL);
    delay_time_t drive =
        pi_value(node, delay_get_pi_drive, DELAY_DEFAULT_DRIVE_RISE, DELAY_DEFAULT_DRIVE_FALL);
    // With an arrival of 1, a drive of 0.5 and a load of 4, the result is 3.
    return {arrival.rise + drive.rise * load, arrival.fall + drive.fall * load};
}

delay_time_t buf_version_arrival(node_t *node, lib_gate_t *version, double threshold,
                                 int *violation) {
    *violation = 0;
    lib_gate_t *gate = lib_gate_of(node);
    // The gate in place needs no estimate, since the trace already describes it, and it is never
    // reported as a violation.
    if (version == gate)
        return delay_arrival_time(node);
    const double load = delay_load(node);
    const delay_time_t required = delay_required_time(node);
    const int n = lib_gate_num_in(version);
    std::vector<delay_time_t> arrivals(n);
    std::vector<delay_time_t *> arrival_of(n);
    std::vector<delay_pin_t> pins(n);
    std::vector<delay_pin_t *> pin_of(n);
    for (int i = 0; i < n; i++) {
        pins[i] = *gate_pin(version, i);
        pin_of[i] = &pins[i];
        arrival_of[i] = &arrivals[i];
        if (i >= node->nin)
            continue;
        node_t *fanin = node->fanin[i];
        // The fanin sees only the change in pin load: replacing a pin of 1.0 with one of 1.5 adds
        // 0.5 to what it drives.
        const double delta = delay_pin_load(&pins[i]) - delay_pin_load(gate_pin(gate, i));
        arrivals[i] = buf_arrival_with_load(fanin, delta);
        delay_time_t at_pin = through_pin(pins[i], load, required);
        // The traced requirement covers the fanin's sinks as they stand; the new version can only
        // tighten it here. If the fanin's slack then drops below the threshold, the version would
        // harm the logic before it and is marked.
        delay_time_t fanin_required = delay_pair_min(delay_required_time(fanin), at_pin);
        if (GETMIN(delay_pair_sub(fanin_required, arrivals[i])) < threshold)
            *violation = 1;
    }
    return map_compute_arrival(n, arrival_of.data(), pin_of.data(), load);
}

int buf_resize_node(network_t *, node_t *node, buf_param_t *, double threshold) {
    lib_gate_t *gate = lib_gate_of(node);
    if (gate == nullptr)
        return 0;
    const delay_time_t required = delay_required_time(node);
    // The worst possible candidate. It serves as the starting point and replaces each version that
    // harms a fanin, so such a version can never be chosen.
    const buf_candidate_t none = {{-SPEED_HUGE, -SPEED_HUGE}, SPEED_HUGE};
    buf_candidate_t best = none;
    int best_index = -1;
    lib_gate_t *v;
    for (int k = 0; (v = buf_gate_version(gate, k)) != nullptr; k++) {
        int violation;
        delay_time_t arrival = buf_version_arrival(node, v, threshold, &violation);
        buf_candidate_t candidate =
            violation ? none : buf_candidate_t{delay_pair_sub(required, arrival), lib_gate_area(v)};
        if (buf_version_better(&candidate, &best, threshold)) {
            best = candidate;
            best_index = k;
        }
    }
    // The present gate is never marked as a violation, so a choice exists as long as
    // buf_gate_version lists that gate among its versions.
    util_assert_text(best_index >= 0, "best_index >= 0", kSource);
    lib_gate_t *chosen = buf_gate_version(gate, best_index);
    // Returning 0 when the present gate wins spares the caller a new trace.
    if (chosen == gate)
        return 0;
    buf_replace_gate(node, gate, chosen);
    return 1;
}

int buf_recover_area(network_t *network, buf_param_t *bp) {
    if (!lib_network_is_mapped(network))
        return 0;
    // The worst output slack at the start is the floor: a gate may shrink as long as slacks stay
    // at or above it.
    double threshold;
    speed_min_slack_output(network, &threshold);
    int changed = 0;
    array_t *order = network_dfs_from_input(network);
    for (int i = 0; i < array_n(order); i++) {
        node_t *node = array_fetch(node_t *, order, i);
        if (node->type != INTERNAL || !buf_resize_node(network, node, bp, threshold))
            continue;
        changed = 1;
        // The next node is judged by arrivals, requirements and loads that this replacement has
        // changed, so both the trace and the threshold are renewed before moving on.
        delay_trace(network, (delay_model_t)bp->model);
        speed_min_slack_output(network, &threshold);
    }
    array_free(order);
    return changed;
}
