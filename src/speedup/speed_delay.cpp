// The speed-up package's own arrival times, kept in the delay package's
// per-node arrival parameters; the pin delay with the library estimate of
// the mapped model; the critical slack bound and the critical-node test.
#include "speedup/speedup.h"

#include "foundation/util.h"
#include "mapping/library.h"
#include "network/node_algebra.h"
#include "network/node_print.h"
#include "shell/shell.h"

#include <algorithm>
#include <unordered_map>
#include <vector>

namespace {

// Appended once per level whose callee failed, so the number of copies in the error buffer tells
// how deep the failure lay: a failing input pin directly below the starting node leaves one copy,
// a failure in the starting node's own pins none.
constexpr const char *kRecurFailure = "Failed in speed_update_arrival_time_recur";

delay_time_t stored_arrival(node_t *node) {
    return {delay_get_parameter(node, DELAY_ARRIVAL_RISE),
            delay_get_parameter(node, DELAY_ARRIVAL_FALL)};
}

// Reports and nothing more: callers go on using the negative delay as it is.
void warn_negative(delay_time_t pin, speed_param *sp, const char *warning) {
    if (sp->debug && (pin.rise < 0.0 || pin.fall < 0.0))
        std::fputs(warning, zebout);
}

// Pin delays of the inputs met during one recursion or trace. An input is
// read once per fanout and its pin delay walks all its fanouts for the load,
// so without them a trace grows with the square of an input's fanout; the
// network does not change meanwhile, so each pin delay is computed once.
using input_pins = std::unordered_map<node_t *, delay_time_t>;

// Without a map every call computes the delay afresh, which is what speed_node_arrival gets. Under
// the library estimate an input has no fanins, so speed_delay_node_pin gives ZERO_DELAY and only
// the input's own arrival counts.
delay_time_t input_pin(node_t *node, speed_param *sp, input_pins *pins) {
    if (pins == nullptr)
        return speed_delay_node_pin(node, 0, sp);
    auto known = pins->find(node);
    if (known != pins->end())
        return known->second;
    delay_time_t pin = speed_delay_node_pin(node, 0, sp);
    pins->emplace(node, pin);
    return pin;
}

// A primary input: its own arrival (a negative one reads as 0) plus the
// delay through its pin. Nothing is stored on the node.
delay_time_t input_arrival(node_t *node, speed_param *sp, const char *warning,
                           input_pins *pins = nullptr) {
    delay_time_t pin = input_pin(node, sp, pins);
    warn_negative(pin, sp, warning);
    delay_time_t given = stored_arrival(node);
    // The clamp covers the given arrival only. A given rise of -1 with a pin rise of 0.5 yields
    // 0.5, while a negative pin delay can still pull the sum below 0.
    return {std::max(given.rise, 0.0) + pin.rise, std::max(given.fall, 0.0) + pin.fall};
}

// The contribution of one fanin of the given phase.
void combine(delay_time_t &t, input_phase_t phase, delay_time_t a, delay_time_t p) {
    switch (phase) {
    // With a = {2, 5} and p = {1, 1}, a positive phase offers {3, 6} to the running maximum, a
    // negative one {6, 3}, because a falling input makes the output rise, and a binate one {6, 6}.
    case POS_UNATE:
        t.rise = std::max(t.rise, a.rise + p.rise);
        t.fall = std::max(t.fall, a.fall + p.fall);
        break;
    case NEG_UNATE:
        t.rise = std::max(t.rise, a.fall + p.rise);
        t.fall = std::max(t.fall, a.rise + p.fall);
        break;
    case BINATE: {
        double worse = std::max(a.rise, a.fall);
        t.rise = std::max(t.rise, worse + p.rise);
        t.fall = std::max(t.fall, worse + p.fall);
        break;
    }
    // Other phases contribute nothing. A node whose fanins all end here keeps the starting
    // -SPEED_HUGE.
    default:
        break;
    }
}

// One node under evaluation. For a primary output acc is simply its fanin's arrival; for other
// nodes it is the maximum over the fanins combined so far.
struct frame {
    node_t *node;
    int next; // fanin to visit next
    delay_time_t acc;
};

// Handed through delay_run_guarded as the untyped argument. It lives in update_arrival, not in
// arrival_recur, so failed_levels can still be read after a failed run.
struct recur_state {
    node_t *node;
    speed_param *sp;
    input_pins *pins;
    delay_time_t result;
    std::vector<frame> stack;
    // Frames of the recursion whose callee failed: each appends the text.
    size_t failed_levels;
};

// The arrival of a node that needs no recursion, or false.
bool immediate(node_t *node, speed_param *sp, input_pins *pins, delay_time_t *result) {
    // Must come before the memo test: what is stored on an input is its given arrival, without the
    // pin delay, and would be mistaken for a finished result.
    if (node->type == PRIMARY_INPUT) {
        *result = input_arrival(node, sp, "WARNING-1: speed_delay_node_pin\n", pins);
        return true;
    }
    if (node->type == PRIMARY_OUTPUT)
        return false;
    // A stored pair counts as final only when both edges are non-negative. If either is negative,
    // the node is computed again.
    delay_time_t stored = stored_arrival(node);
    if (stored.rise >= 0.0 && stored.fall >= 0.0) {
        *result = stored;
        return true;
    }
    // A function without literals depends on no input, so its arrival is 0. Storing it makes the
    // next visit end at the memo test.
    if (node_num_literal(node) == 0) {
        *result = ZERO_DELAY;
        speed_set_arrival(node, 0.0, 0.0);
        return true;
    }
    return false;
}

// The recursion of the arrival on an explicit stack, deep networks being
// chains as long as they are: each frame visits its fanins in order, the
// memo being the stored arrival.
int arrival_recur(void *data) {
    recur_state *s = (recur_state *)data;
    std::vector<frame> &stack = s->stack;
    const delay_time_t start = {-SPEED_HUGE, -SPEED_HUGE};
    if (immediate(s->node, s->sp, s->pins, &s->result))
        return 1;
    stack.push_back({s->node, 0, start});
    bool have_child = false;
    delay_time_t child = start;
    for (;;) {
        // This reference is good only until the stack changes. A push is therefore followed at
        // once by continue, which fetches the top frame again.
        frame &f = stack.back();
        bool output = f.node->type == PRIMARY_OUTPUT;
        // While the top frame works on its own pins, only the frames below it have a failing
        // callee, hence one less than the depth.
        s->failed_levels = stack.size() - 1;
        if (have_child) {
            have_child = false;
            if (output) {
                // An output adds no delay of its own; it passes on the arrival of its driver.
                f.acc = child;
            } else {
                // The index was advanced when the fanin was fetched, so the arrival now in child
                // belongs to the fanin before it.
                int i = f.next - 1;
                delay_time_t p = speed_delay_node_pin(f.node, i, s->sp);
                warn_negative(p, s->sp, "WARNING-2: speed_delay_node_pin\n");
                combine(f.acc, node_input_phase(f.node, f.node->fanin[i]), child, p);
            }
        }
        if (f.next < (output ? 1 : f.node->nin)) {
            node_t *fanin = f.node->fanin[f.next++];
            // The fanin is now the callee, so the top frame counts as a level too if its
            // evaluation fails.
            s->failed_levels = stack.size();
            if (immediate(fanin, s->sp, s->pins, &child)) {
                // No frame is needed for a fanin that is already known. The next turn of the loop
                // combines it into the same frame.
                have_child = true;
                continue;
            }
            stack.push_back({fanin, 0, start});
            continue;
        }
        // Copied out first, because pop_back ends the life of the frame that f refers to.
        delay_time_t r = f.acc;
        // Storing the result is what makes shared logic cheap: a second fanout finds it in
        // immediate and does not descend again. Outputs are returned but not stored.
        if (!output)
            speed_set_arrival(f.node, r.rise, r.fall);
        stack.pop_back();
        if (stack.empty()) {
            s->result = r;
            return 1;
        }
        child = r;
        have_child = true;
    }
}

} // namespace

// Returns 1 on success and 0 with a text in the error buffer. The flag is stored in either case,
// and models other than the mapped one need no library at all.
int speed_set_library_params(speed_param *sp, int flag) {
    sp->gate_estimate = flag;
    if (sp->model != DELAY_MODEL_MAPPED)
        return 1;
    library_t *library = lib_get_library();
    if (library == nullptr) {
        error_append("Need to define a library\n");
        return 0;
    }
    delay_pin_t *inv = speed_smallest_gate_pin("f=!a;", library);
    delay_pin_t *nor = inv != nullptr ? speed_smallest_gate_pin("f=!(a+b);", library) : nullptr;
    if (inv == nullptr || nor == nullptr) {
        error_append("The library needs an inverter and a two-input NOR gate for the mapped "
                     "delay model\n");
        return 0;
    }
    sp->inv_pin = *inv;
    sp->nor2_pin = *nor;
    // The larger of the two input loads stands for every fanout in the estimate: loads of 1.0 and
    // 1.5 give 1.5.
    sp->max_input_load = std::max({-1.0, inv->load, nor->load});
    return 1;
}

// Gives the data of the gate's first pin, or null when there is no such gate, no delay data or no
// input. The pointer leads into the gate, so speed_set_library_params copies the contents.
delay_pin_t *speed_smallest_gate_pin(const char *equation, library_t *library) {
    lib_gate_t *gate = lib_choose_smallest_gate(library, equation);
    if (gate == nullptr || gate->delay_info == nullptr || lib_gate_num_in(gate) < 1)
        return nullptr;
    return gate->delay_info[0];
}

// Changes the flag alone. In the mapped model the estimate also reads inv_pin, nor2_pin and
// max_input_load, so speed_set_library_params must have succeeded earlier.
void speed_set_gate_estimate(speed_param *sp, int flag) {
    sp->gate_estimate = flag;
}

int speed_get_gate_estimate(speed_param *sp) {
    return sp->gate_estimate;
}

// The estimate serves the mapped model with the flag set and at most two fanins; all else goes to
// the delay package. In the estimate the pin number plays no part, so both inputs of a node get
// the same delay.
delay_time_t speed_delay_node_pin(node_t *node, int pin, speed_param *sp) {
    if (sp->model != DELAY_MODEL_MAPPED || sp->gate_estimate == 0 || node->nin > 2)
        return delay_node_pin(node, pin, (delay_model_t)sp->model);
    if (node->nin == 0)
        return ZERO_DELAY;
    // The choice rests on the fanin count alone, not on the function: one fanin is timed as the
    // inverter, two as the NOR gate.
    const delay_pin_t &data = node->nin == 1 ? sp->inv_pin : sp->nor2_pin;
    int f = node_num_fanout(node);
    // With 3 fanouts, a maximum input load of 1.0 and a wire load of 0.5 the load is 3.5; a drive
    // of 0.2 and a block delay of 1.0 then give 0.2 * 3.5 + 1.0 = 1.7.
    double load = compute_wire_load(node->network, f) + f * sp->max_input_load;
    return {data.drive.rise * load + data.block.rise, data.drive.fall * load + data.block.fall};
}

namespace {

// On failure the caller's arrival is left unwritten and the error text grows by one copy per
// failed level.
int update_arrival(node_t *node, speed_param *sp, delay_time_t *arrival, input_pins *pins) {
    recur_state state{node, sp, pins, {-SPEED_HUGE, -SPEED_HUGE}, {}, 0};
    if (!delay_run_guarded(arrival_recur, &state)) {
        for (size_t k = 0; k < state.failed_levels; k++)
            error_append(kRecurFailure);
        return 0;
    }
    *arrival = state.result;
    return 1;
}

} // namespace

// The map lasts for this one call, so pin delays are not carried over to a time when the network
// may have changed.
int speed_update_arrival_time_recur(node_t *node, speed_param *sp, delay_time_t *arrival) {
    input_pins pins;
    return update_arrival(node, sp, arrival, &pins);
}

// Run for its effect on the stored arrivals. A node that already holds a non-negative pair is not
// recomputed, so a stale one has to be reset first.
int speed_update_arrival(node_t *node, speed_param *sp) {
    delay_time_t arrival;
    return speed_update_arrival_time_recur(node, sp, &arrival);
}

int speed_delay_trace(network_t *network, speed_param *sp) {
    // Only internal nodes are reset. The parameters of the inputs hold their given arrivals, which
    // the trace needs and could not restore.
    for (ls_item *item = network->nodes->first; item != nullptr; item = item->next) {
        node_t *node = (node_t *)item->data;
        if (node->type == INTERNAL)
            speed_reset_arrival(node);
    }
    // Shared by all outputs, so an input reached from several of them is computed once. The first
    // failing output ends the trace with later ones unvisited.
    input_pins pins;
    for (ls_item *item = network->po->first; item != nullptr; item = item->next) {
        delay_time_t arrival;
        if (!update_arrival((node_t *)item->data, sp, &arrival, &pins))
            return 0;
    }
    return 1;
}

// Reads what is stored and computes no internal node, so the arrivals must be up to date. Negative
// values are reported and returned as 0, but the node keeps them.
delay_time_t speed_node_arrival(node_t *node, speed_param *sp) {
    while (node->type == PRIMARY_OUTPUT)
        node = node->fanin[0];
    if (node->type == PRIMARY_INPUT)
        return input_arrival(node, sp, "WARNING-3: speed_delay_node_pin\n");
    delay_time_t t = stored_arrival(node);
    if (t.fall < 0.0) {
        std::fputs("negative fall arrival time for", zebout);
        node_print_eqn(zebout, node);
        t.fall = 0.0;
    }
    if (t.rise < 0.0) {
        std::fputs("negative rise arrival time for", zebout);
        node_print_eqn(zebout, node);
        t.rise = 0.0;
    }
    return t;
}

// Computes one internal node from its fanins' present arrivals without descending, so fanins have
// to be updated before their fanouts. Other node types yield -SPEED_HUGE and store nothing.
delay_time_t speed_update_node_arrival(node_t *node, speed_param *sp) {
    delay_time_t t = {-SPEED_HUGE, -SPEED_HUGE};
    if (node->type != INTERNAL)
        return t;
    if (node_num_literal(node) == 0) {
        t = ZERO_DELAY;
    } else {
        for (int i = 0; i < node->nin; i++) {
            node_t *fanin = node->fanin[i];
            delay_time_t a = speed_node_arrival(fanin, sp);
            delay_time_t p = speed_delay_node_pin(node, i, sp);
            warn_negative(p, sp, "WARNING-4: speed_delay_node_pin\n");
            input_phase_t phase = node_input_phase(node, fanin);
            if (phase == PHASE_UNKNOWN)
                std::fputs("Unknown phase\n", zebout);
            combine(t, phase, a, p);
        }
    }
    speed_set_arrival(node, t.rise, t.fall);
    return t;
}

// A negative value is reported but still stored, and arrival_recur will then treat the node as not
// yet computed.
void speed_set_arrival(node_t *node, double rise, double fall) {
    if (rise < 0.0 || fall < 0.0) {
        std::fprintf(zebout, "Setting negative arrival time %7.2f:%-7.2f for ", rise, fall);
        node_print_eqn(zebout, node);
    }
    delay_set_parameter(node, DELAY_ARRIVAL_FALL, fall);
    delay_set_parameter(node, DELAY_ARRIVAL_RISE, rise);
}

void speed_reset_arrival(node_t *node) {
    delay_set_parameter(node, DELAY_ARRIVAL_FALL, DELAY_NOT_SET);
    delay_set_parameter(node, DELAY_ARRIVAL_RISE, DELAY_NOT_SET);
}

// The bound lies threshold above the worst output slack: slacks of 2 and -3 with a threshold of
// 0.5 give -2.5. When the worst slack is positive beyond the tolerance, or there are no outputs,
// it is -1.
void speed_set_crit_slack(network_t *network, speed_param *sp) {
    double m = SPEED_HUGE;
    for (ls_item *item = network->po->first; item != nullptr; item = item->next)
        m = std::min(m, GETMIN(delay_slack_time((node_t *)item->data)));
    sp->crit_slack = m > SPEED_EPSILON ? -1.0 : m + sp->threshold;
}

// One late edge is enough. The tolerance is taken off the bound, so a slack exactly on it is not
// critical.
int speed_is_critical(node_t *node, speed_param *sp) {
    delay_time_t slack = delay_slack_time(node);
    double bound = sp->crit_slack - SPEED_EPSILON;
    return slack.rise < bound || slack.fall < bound;
}

// Ties go to the first output in the list. With no outputs the result is null and the slack
// SPEED_HUGE.
node_t *speed_min_slack_output(network_t *network, double *slack) {
    node_t *best = nullptr;
    double least = SPEED_HUGE;
    for (ls_item *item = network->po->first; item != nullptr; item = item->next) {
        node_t *po = (node_t *)item->data;
        double s = GETMIN(delay_slack_time(po));
        if (s < least) {
            least = s;
            best = po;
        }
    }
    *slack = least;
    return best;
}

// A single default, rise or fall, settles it; otherwise one output with a required time of its own
// does.
int speed_network_has_required(network_t *network) {
    if (delay_get_global_parameter(network, DELAY_DEFAULT_REQUIRED_RISE) != DELAY_NOT_SET ||
        delay_get_global_parameter(network, DELAY_DEFAULT_REQUIRED_FALL) != DELAY_NOT_SET)
        return 1;
    for (ls_item *item = network->po->first; item != nullptr; item = item->next) {
        delay_time_t required;
        if (delay_get_po_required_time((node_t *)item->data, &required))
            return 1;
    }
    return 0;
}

// Looks at direct fanouts only; an output behind another node does not count.
int speed_fanout_is_po(node_t *node) {
    lsGenerator gen;
    node_t *fanout;
    foreach_fanout(node, gen, fanout) {
        if (node_function(fanout) == NODE_PO)
            return 1;
    }
    return 0;
}
