// The delay models and the trace: pin records by model, loads, arrival and
// required times, slacks, and the single-node queries built on them.
#include "mapping/delay.h"

#include "foundation/util.h"
#include "mapping/delay_int.h"
#include "mapping/library.h"
#include "mapping/tdc.h"
#include "network/node_algebra.h"
#include "shell/cmd/source.h"
#include "shell/shell.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>

using namespace delay_detail;

namespace {

// The records handed out for the unit models and for terminals; each call
// overwrites its own.
delay_pin_t shared_pin;
// Kept apart from shared_pin so that fetching a terminal's record does not disturb a gate pin's
// record still in use.
delay_pin_t shared_io_pin;

// Lets the trace hold its node arrays in unique pointers, so they are also released when
// delay_error throws out of the middle of a pass.
struct array_release {
    void operator()(array_t *a) const { array_free(a); }
};
using owned_array = std::unique_ptr<array_t, array_release>;

// The trace's count of running traces, kept right however it is left.
struct running_trace {
    running_trace() { running_traces++; }
    ~running_trace() { running_traces--; }
    // A copy would lower the count on destruction without ever having raised it.
    running_trace(const running_trace &) = delete;
    running_trace &operator=(const running_trace &) = delete;
};

// Translates the function's dependence on one fanin into the phase codes of delay_pin_t. Whatever
// is neither purely positive nor purely negative counts as 3, for which both edges are propagated.
int unit_phase(node_t *node, int pin) {
    switch (node_input_phase(node, node->fanin[pin])) {
    case POS_UNATE:
        return 2;
    case NEG_UNATE:
        return 1;
    default:
        return 3;
    }
}

// The gate's record of the pin that node's fanin i reads: the node reads its
// fanins in the order of the gate's function node, whose fanins are the
// gate's input pins.
delay_pin_t *library_pin(lib_gate_t *gate, int i) {
    int k = i;
    node_t *function = lib_gate_function(gate);
    if (function != nullptr && function->type != PRIMARY_INPUT && i < function->nin) {
        // Finds the position of the function's fanin i among the gate's inputs, which is how
        // delay_info is indexed. If the function reads (b, a) while the inputs are listed (a, b),
        // fanin 0 finds b after one step and uses entry 1.
        k = 0;
        ls_item *item = gate->network->pi->first;
        while (item != nullptr && item->data != function->fanin[i]) {
            item = item->next;
            k++;
        }
    }
    // An input that was not found leaves k at the length of the input list, so the bound is tested
    // before the entry is read.
    if (gate->delay_info != nullptr && k < lib_gate_num_in(gate) && gate->delay_info[k] != nullptr)
        return gate->delay_info[k];
    // A gate without delay data adds no delay.
    shared_pin = fallback_pin;
    return &shared_pin;
}

// The node's own records of a model, computed unless they are still there
// for its present fanins.
delay_pin_t *own_pin(node_t *node, int pin, delay_model_t model) {
    delay_node_t *r = node_record(node);
    // Asking for one pin after another of the same node under the mapped model measures the node
    // only once. The test sees just the model and the fanin count; after other changes
    // delay_invalidate_pin_records forces a new computation.
    if (r->pin_model != model || r->num_pins != node->nin) {
        resize_pins(node);
        if (model == DELAY_MODEL_MAPPED) {
            delay_mapped_pin_records(node);
            r->pin_model = DELAY_MODEL_MAPPED;
        } else {
            tdc_pin_records(node, 2);
        }
    }
    return r->pins[pin];
}

bool pair_given(delay_time_t t) {
    return t.rise != DELAY_NOT_SET && t.fall != DELAY_NOT_SET;
}

// Minima of required times before a pin of the given phase.
void take_required(delay_time_t &t, int phase, delay_time_t required, delay_time_t d) {
    // An inverting pin turns a rising input into a falling output, so the input's rise is bound by
    // the output's fall. Delays are indexed by the output edge. With required (10, 8) and delay
    // (2, 1), phase 1 gives rise 8 - 1 = 7 and fall 10 - 2 = 8, phase 2 gives 8 and 7, and phase 3
    // takes the smaller of each, 7 and 7. Phase 0 changes nothing, so callers must test for it
    // first.
    if (phase == 1 || phase == 3) {
        t.rise = std::min(t.rise, required.fall - d.fall);
        t.fall = std::min(t.fall, required.rise - d.rise);
    }
    if (phase == 2 || phase == 3) {
        t.rise = std::min(t.rise, required.rise - d.rise);
        t.fall = std::min(t.fall, required.fall - d.fall);
    }
}

// Adapts the enum to the plain int codes that the hook installed at the end of this file passes
// around.
int model_code(const char *name) {
    return delay_get_model_from_name(name);
}

double latest_after_trace(network_t *network, int model) {
    double latest;
    delay_trace(network, (delay_model_t)model);
    delay_latest_output(network, &latest);
    return latest;
}

} // namespace

delay_model_t delay_get_model_from_name(const char *name) {
    static const struct {
        const char *name;
        delay_model_t model;
    } names[] = {{"unit", DELAY_MODEL_UNIT},
                 {"unit-fanout", DELAY_MODEL_UNIT_FANOUT},
                 {"library", DELAY_MODEL_LIBRARY},
                 {"mapped", DELAY_MODEL_MAPPED},
                 {"tdc", DELAY_MODEL_TDC}};
    // The comparison is exact, including case, and the name must not be NULL.
    for (auto &n : names)
        if (std::strcmp(name, n.name) == 0)
            return n.model;
    return DELAY_MODEL_UNKNOWN;
}

delay_pin_t *get_pin_delay(node_t *node, int pin, delay_model_t model) {
    // Terminals have one record whatever the pin, so the pin number is ignored for them.
    if (node->type == PRIMARY_INPUT || node->type == PRIMARY_OUTPUT)
        return io_delay(node, model);
    switch (model) {
    case DELAY_MODEL_UNIT:
    case DELAY_MODEL_UNIT_FANOUT:
        shared_pin = model == DELAY_MODEL_UNIT ? unit_pin : unit_fanout_pin;
        // The constant's phase is only a placeholder; the real one depends on how the node's
        // function uses this fanin.
        shared_pin.phase = unit_phase(node, pin);
        return &shared_pin;
    case DELAY_MODEL_LIBRARY: {
        lib_gate_t *gate = lib_gate_of(node);
        // The library model has no substitute for a missing gate, so an unmapped node ends the
        // trace, whereas the mapped model falls back on measured records.
        if (gate == nullptr) {
            std::string message = "cannot use library model: node '";
            message.append(node_name(node)).append("' not mapped\n");
            delay_error(message.c_str());
        }
        return library_pin(gate, pin);
    }
    case DELAY_MODEL_MAPPED:
        if (lib_gate_t *gate = lib_gate_of(node))
            return library_pin(gate, pin);
        return own_pin(node, pin, model);
    case DELAY_MODEL_TDC:
        return own_pin(node, pin, model);
    default:
        delay_error("get_pin_delay: bad model type");
    }
}

delay_pin_t *io_delay(node_t *node, delay_model_t model) {
    switch (model) {
    case DELAY_MODEL_UNIT:
        shared_io_pin = unit_pin;
        break;
    case DELAY_MODEL_UNIT_FANOUT: {
        shared_io_pin = unit_fanout_pin;
        delay_time_t drive;
        // Needs a primary input with both drive edges given. A primary output, or an input with
        // only one edge, takes the network defaults, where each edge is replaced separately and
        // otherwise stays 0.2.
        if (delay_get_pi_drive(node, &drive)) {
            shared_io_pin.drive = drive;
        } else if (node->network != nullptr) {
            double rise = delay_get_global_parameter(node->network, DELAY_DEFAULT_DRIVE_RISE);
            double fall = delay_get_global_parameter(node->network, DELAY_DEFAULT_DRIVE_FALL);
            if (rise != DELAY_NOT_SET)
                shared_io_pin.drive.rise = rise;
            if (fall != DELAY_NOT_SET)
                shared_io_pin.drive.fall = fall;
        }
        break;
    }
    case DELAY_MODEL_LIBRARY:
    case DELAY_MODEL_MAPPED:
    case DELAY_MODEL_TDC: {
        delay_pin_t *params =
            node_slots_of(node)->delay != nullptr ? node_slots_of(node)->delay->params : nullptr;
        // Works on a copy, so the defaults filled in below do not become given values of the node.
        // The slot is read directly to avoid making parameters just for this.
        shared_io_pin = params != nullptr ? *params : not_set_pin;
        delay_fill_pin_defaults(&shared_io_pin, &shared_io_pin, node);
        break;
    }
    default:
        util_fail("delay", "io_delay: bad model");
    }
    return &shared_io_pin;
}

delay_time_t compute_delay(node_t *node, delay_pin_t *pin, delay_model_t model) {
    // Only rejects unknown models; the formula below is the same for all of them.
    switch (model) {
    case DELAY_MODEL_UNIT:
    case DELAY_MODEL_LIBRARY:
    case DELAY_MODEL_UNIT_FANOUT:
    case DELAY_MODEL_MAPPED:
    case DELAY_MODEL_TDC:
        break;
    default:
        delay_error("compute_delay: bad model type");
    }
    // Uses the load stored in the record, not a fresh one, so the load must be stored before any
    // delay is computed.
    double load = node_record(node)->load;
    delay_time_t d = {pin->drive.rise * load, pin->drive.fall * load};
    // A primary input contributes only its drive: with drive 0.2 and load 3 it adds 0.6, even
    // though its record may carry a block delay.
    if (node->type != PRIMARY_INPUT) {
        d.rise += pin->block.rise;
        d.fall += pin->block.fall;
    }
    return d;
}

// Under the tdc model no load counts; its pin records are not asked for
// here, before the trace has the arrivals they are made from.
double delay_compute_node_load(node_t *node, delay_model_t model) {
    if (model == DELAY_MODEL_TDC)
        return 0.0;
    double load = compute_wire_load(node->network, node_num_fanout(node));
    lsGenerator gen;
    node_t *fanout;
    int pin;
    foreach_fanout_pin(node, gen, fanout, pin) {
        if (fanout->type == PRIMARY_OUTPUT) {
            double own;
            // An output's own load wins, then the network's default; if neither is given the
            // output adds nothing. The sentinel must not reach the sum, as it would swamp the real
            // loads.
            if (delay_get_po_load(fanout, &own)) {
                load += own;
            } else {
                double given =
                    delay_get_global_parameter(fanout->network, DELAY_DEFAULT_OUTPUT_LOAD);
                if (given != DELAY_NOT_SET)
                    load += given;
            }
        } else {
            // The load is read at once because the record may be a shared one that the next call
            // overwrites.
            load += get_pin_delay(fanout, pin, model)->load;
        }
    }
    return load;
}

void set_arrival_time(node_t *node, delay_model_t model) {
    delay_node_t *r = node_record(node);
    if (node->type == PRIMARY_INPUT) {
        delay_time_t a = ZERO_DELAY;
        if (!delay_get_pi_arrival_time(node, &a)) {
            delay_network_t *defaults = network_record(node->network);
            // The default counts only when both edges are given; otherwise the input arrives at 0.
            // The drive delay is added in either case.
            a = pair_given(defaults->default_arrival) ? defaults->default_arrival : ZERO_DELAY;
        }
        delay_time_t d = compute_delay(node, get_pin_delay(node, 0, model), model);
        r->arrival = {a.rise + d.rise, a.fall + d.fall};
        return;
    }
    if (node->type == PRIMARY_OUTPUT) {
        // A primary output adds no delay, so its driver must have been timed first.
        r->arrival = node_record(node->fanin[0])->arrival;
        return;
    }
    // A node without fanins never enters the loop and keeps -2^30 on both edges.
    delay_time_t t = MINUS_INFINITY;
    for (int j = 0; j < node->nin; j++) {
        delay_pin_t *p = get_pin_delay(node, j, model);
        int phase = p->phase;
        delay_time_t d = compute_delay(node, p, model);
        delay_time_t a = node_record(node->fanin[j])->arrival;
        if (phase == 0)
            delay_error("set_arrival_time: bad pin phase\n");
        // The fanin's opposite edge causes the output edge. With arrivals (3, 5) and delay (1, 2),
        // an inverting pin gives rise 5 + 1 = 6 and fall 3 + 2 = 5, a non-inverting one 4 and 7,
        // and phase 3 the later of each, 6 and 7.
        if (phase == 1 || phase == 3) {
            t.rise = std::max(t.rise, a.fall + d.rise);
            t.fall = std::max(t.fall, a.rise + d.fall);
        }
        if (phase == 2 || phase == 3) {
            t.rise = std::max(t.rise, a.rise + d.rise);
            t.fall = std::max(t.fall, a.fall + d.fall);
        }
    }
    r->arrival = t;
}

void set_required_time(node_t *node, double latest, delay_model_t model) {
    delay_node_t *r = node_record(node);
    if (node->type == PRIMARY_OUTPUT) {
        delay_time_t q;
        if (!delay_get_po_required_time(node, &q)) {
            delay_network_t *defaults = network_record(node->network);
            // With no requirement given, the output must be ready by the latest arrival in the
            // network, so the output edge that arrives last gets slack 0.
            q = pair_given(defaults->default_required) ? defaults->default_required
                                                       : delay_time_t{latest, latest};
        }
        r->required = q;
        return;
    }
    // A node that drives nothing keeps 2^30, that is, no constraint.
    delay_time_t t = PLUS_INFINITY;
    lsGenerator gen;
    node_t *fanout;
    int pin;
    foreach_fanout_pin(node, gen, fanout, pin) {
        // Read from the fanout's record, so each fanout must have been handled before the nodes
        // that drive it.
        delay_time_t q = node_record(fanout)->required;
        if (fanout->type == PRIMARY_OUTPUT) {
            t.rise = std::min(t.rise, q.rise);
            t.fall = std::min(t.fall, q.fall);
            continue;
        }
        delay_pin_t *p = get_pin_delay(fanout, pin, model);
        int phase = p->phase;
        // The delay belongs to the fanout node, so its load counts here and not the load of the
        // node being timed.
        delay_time_t d = compute_delay(fanout, p, model);
        if (phase == 0)
            delay_error("set_required_time: bad pin phase\n");
        take_required(t, phase, q, d);
    }
    r->required = t;
}

node_t *delay_latest_output(network_t *network, double *latest) {
    node_t *out = nullptr;
    double best = -kInfinity;
    for (ls_item *item = network->po->first; item != nullptr; item = item->next) {
        node_t *po = (node_t *)item->data;
        delay_time_t a = node_record(po)->arrival;
        for (double v : {a.rise, a.fall}) {
            // The strict comparison keeps the first of equal arrivals, and an output still at
            // -2^30 never qualifies.
            if (v > best) {
                best = v;
                out = po;
            }
        }
    }
    *latest = best;
    return out;
}

int delay_trace(network_t *network, delay_model_t model) {
    error_init();
    running_trace running;
    network_record(network);
    try {
        owned_array order(network_dfs(network));
        int n = array_n(order.get());
        // Loads are stored for all nodes before the first arrival, because compute_delay reads
        // them from the records.
        for (int i = 0; i < n; i++) {
            node_t *node = array_fetch(node_t *, order.get(), i);
            node_record(node)->load = delay_compute_node_load(node, model);
        }
        // Depends on the order placing fanins before the nodes they feed, since each arrival is
        // built from stored fanin arrivals.
        for (int i = 0; i < n; i++)
            set_arrival_time(array_fetch(node_t *, order.get(), i), model);
        double latest;
        delay_latest_output(network, &latest);
        // The required times run the other way, from outputs towards inputs, and need the latest
        // arrival found just before.
        owned_array backward(network_dfs_from_input(network));
        for (int i = 0; i < array_n(backward.get()); i++)
            set_required_time(array_fetch(node_t *, backward.get(), i), latest, model);
    } catch (const trace_error &) {
        return 0;
    }
    // Reached only when both passes succeeded, so a failed trace leaves the slacks from before
    // untouched.
    for (ls_item *item = network->nodes->first; item != nullptr; item = item->next) {
        delay_node_t *r = node_record((node_t *)item->data);
        r->slack = {r->required.rise - r->arrival.rise, r->required.fall - r->arrival.fall};
    }
    return 1;
}

int delay_run_guarded(int (*body)(void *data), void *data) {
    // Being counted as a running trace is what makes delay_error throw here instead of ending the
    // program. The count also drops again if some other exception passes through.
    running_trace running;
    try {
        return body(data);
    } catch (const trace_error &) {
        return 0;
    }
}

delay_time_t delay_arrival_time(node_t *node) {
    // Before any trace this creates an empty record and returns zeros, which cannot be told apart
    // from real zero times.
    return node_record(node)->arrival;
}

delay_time_t delay_required_time(node_t *node) {
    return node_record(node)->required;
}

delay_time_t delay_slack_time(node_t *node) {
    return node_record(node)->slack;
}

double delay_load(node_t *node) {
    return node_record(node)->load;
}

delay_time_t delay_node_pin(node_t *node, int pin, delay_model_t model) {
    if (node->type == PRIMARY_OUTPUT)
        return ZERO_DELAY;
    // Must come before compute_delay, which multiplies the drive by the stored load. The new load
    // stays in the record.
    node_record(node)->load = delay_compute_node_load(node, model);
    return compute_delay(node, get_pin_delay(node, pin, model), model);
}

int delay_wire_required_time(node_t *node, int pin, delay_model_t model, delay_time_t *required) {
    if (node->type == PRIMARY_OUTPUT) {
        *required = node_record(node)->required;
        return 1;
    }
    if (node->type != PRIMARY_INPUT && (pin < 0 || pin >= node->nin))
        return 0;
    delay_pin_t *p = get_pin_delay(node, pin, model);
    // A primary input passes its signal on unchanged in sense, so rise is taken from rise whatever
    // phase its parameters hold.
    int phase = node->type == PRIMARY_INPUT ? 2 : p->phase;
    if (phase == 0)
        return 0;
    // Unlike delay_node_pin, this relies on the load and required time already stored, normally by
    // a trace.
    delay_time_t d = compute_delay(node, p, model);
    delay_time_t t = PLUS_INFINITY;
    take_required(t, phase, node_record(node)->required, d);
    *required = t;
    return 1;
}

int delay_wire_slack_time(node_t *node, int pin, delay_model_t model, delay_time_t *slack) {
    delay_time_t required;
    if (!delay_wire_required_time(node, pin, model, &required))
        return 0;
    // The slack belongs to the wire into the pin, so the arrival is that of the node driving it:
    // with required 7 and a driver arriving at 5 the slack is 2.
    node_t *driver = node->type == PRIMARY_INPUT    ? node
                     : node->type == PRIMARY_OUTPUT ? node->fanin[0]
                                                    : node->fanin[pin];
    delay_time_t a = node_record(driver)->arrival;
    *slack = {required.rise - a.rise, required.fall - a.fall};
    return 1;
}

void delay_set_load_and_arrival(node_t *node, delay_model_t model, double load) {
    delay_node_t *r = node_record(node);
    r->load = load;
    // Both the load and this mark must be in place before the arrival is recomputed, which reads
    // them. Fanin arrivals are used as stored, and the node's required time and slack keep their
    // earlier values.
    r->pin_model = kNoPinModel;
    set_arrival_time(node, model);
}

void delay_print_node_delays(node_t *node, delay_model_t model) {
    std::printf("Delay calculation for node %s:\n", node_name(node));
    for (int i = 0; i < node->nin; i++) {
        delay_pin_t *p = get_pin_delay(node, i, model);
        const char *phase = p->phase == 1 ? "neg" : p->phase == 2 ? "pos" : "both";
        std::printf("pin %d br %f bf %f dr %f df %f phase %s load %f\n", i, p->block.rise,
                    p->block.fall, p->drive.rise, p->drive.fall, phase, p->load);
    }
    double calculated = compute_wire_load(node->network, node_num_fanout(node));
    // A node outside any network has a wire load of 0 and no fanout pins to add.
    if (node->network != nullptr) {
        lsGenerator gen;
        node_t *fanout;
        int pin;
        foreach_fanout_pin(node, gen, fanout, pin) {
            calculated += get_pin_delay(fanout, pin, model)->load;
        }
    }
    std::printf("load calculation for node %s: stored %f calculated %f\n", node_name(node),
                node_record(node)->load, calculated);
}

void delay_install_source_measure() {
    // Passed as function pointers, so the shell's source command can measure delays without
    // calling this package by name.
    com_set_delay_measure(model_code, latest_after_trace);
}
