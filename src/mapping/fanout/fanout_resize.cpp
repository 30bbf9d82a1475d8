// Gate resizing after fanout optimization: the class records, the two
// visits, the candidate arrivals with the load penalty, rebinding and the
// arrival updates.
#include "mapping/fanout/fanout_resize.h"

#include "foundation/st.h"
#include "foundation/util.h"
#include "mapping/fanout/fanout_opt.h"
#include "mapping/fanout/virtual_delay.h"
#include "mapping/gate_link.h"
#include "mapping/library.h"
#include "mapping/map_int.h"
#include "network/node_algebra.h"
#include "shell/shell.h"

#include <cstdio>
#include <vector>

namespace {

// Picks a gate for each bound node from its library class again, weighing slack against area. Two
// walks do the work: the first goes from the primary inputs and updates required times, sinks
// before drivers; the second goes from the primary outputs and tries the candidate gates, drivers
// before sinks, so a node is judged after its inputs have been settled. Changing a gate shifts the
// loads and arrivals of the node's inputs, and the node's own arrival is then recomputed. The
// class table and record list are shared state that must be built before the second walk and freed
// after it.
const char *const kSource = "fanout_opt";
const double kInfinity = 1073741824.0;

st_table *gate_info = nullptr;
// Holds each class record once, whereas gate_info holds the same record under every gate of the
// class. Freeing through the table would free a shared record several times.
std::vector<fanout_resize_class_t *> class_records;

bool is_bound(node_t *node) {
    return MAP(node) != nullptr && MAP(node)->gate != NIL(lib_gate_t);
}

// A bound gate counts as a latch unless its type is COMBINATIONAL or UNKNOWN. Both per-node
// routines test this before the node function, so a latch does not reach the gate choice.
bool is_latch_gate(node_t *node) {
    if (!is_bound(node))
        return false;
    int type = MAP(node)->gate->latch_type;
    return type != COMBINATIONAL && type != UNKNOWN;
}

bool is_constant(node_t *node) {
    node_function_t f = node_function(node);
    return f == NODE_0 || f == NODE_1;
}

// A pin without delay data (a gate of no inputs) adds no load and sets no
// limit.
double pin_load(lib_gate_t *gate, int i) {
    if (gate->delay_info == nullptr || gate->delay_info[i] == nullptr)
        return 0.0;
    return delay_pin_load(gate->delay_info[i]);
}

// The first input pin's limit stands for the whole gate. A missing gate, one without inputs or one
// without delay data gets kInfinity, which acts as no limit.
double first_pin_max_load(lib_gate_t *gate) {
    if (gate == nullptr || lib_gate_num_in(gate) < 1 || gate->delay_info == nullptr ||
        gate->delay_info[0] == nullptr)
        return kInfinity;
    return delay_pin_max_load(gate->delay_info[0]);
}

// Scales the whole load, not just the excess. With a limit of 4 and a penalty of 2, a load of 5
// becomes 10 while a load of exactly 4 stays 4.
double penalised(double load, double limit) {
    if (map_run_options().load_limit && load > limit)
        return load * map_run_options().load_penalty;
    return load;
}

void warn_constant() {
    if (!map_run_options().no_warning)
        std::fputs("WARNING: constants should have been removed earlier\n", zeberr);
}

// A sink driven through several pins appears once per link; the visited table in depth_first drops
// the repeats. A node without a map record yields an empty list.
std::vector<node_t *> link_fanouts(node_t *node) {
    std::vector<node_t *> fanouts;
    gate_link_t link;
    if (MAP(node) != nullptr && gate_link_first(node, &link)) {
        do
            fanouts.push_back(link.node);
        while (gate_link_next(node, &link));
    }
    return fanouts;
}

// Both visits walk with an explicit stack, so that a mapped network of any
// depth is done without deep calls. A node is marked on entry and handed to
// the routine once everything it leads to is done.
template <class Enter>
void depth_first(node_t *start, Enter successors, fanout_visit_routine_t routine,
                 st_table *visited) {
    struct frame {
        node_t *node;
        std::vector<node_t *> next;
        size_t index;
    };
    std::vector<frame> stack;
    auto enter = [&](node_t *node) {
        if (st_is_member(visited, node))
            return;
        // Marking on entry keeps a node from being stacked twice and also ends the walk when the
        // links form a cycle.
        st_insert(visited, node, 0);
        stack.push_back({node, successors(node), 0});
    };
    enter(start);
    while (!stack.empty()) {
        frame &top = stack.back();
        if (top.index < top.next.size()) {
            // The index advances and the pointer is copied out before enter runs, because a push
            // may reallocate the stack and leave top dangling. The loop then fetches top afresh.
            node_t *next = top.next[top.index++];
            enter(next);
            continue;
        }
        node_t *done = top.node;
        stack.pop_back();
        routine(done);
    }
}

} // namespace

void fanout_resize_network(network_t *network, map_options_t *options) {
    // The options are stored for the run first, because penalised and warn_constant read them
    // through map_run_options rather than as an argument.
    map_set_run_options(*options);
    virtual_delay_compute(network, options);
    virtual_delay_set_required_from_arrival(network);
    // Required times must be complete before any gate is chosen, since fanout_resize_choose_gate
    // measures every candidate against the stored required time.
    fanout_visit_from_inputs(network, fanout_resize_required_node);
    fanout_resize_build_gate_info();
    fanout_visit_from_outputs(network, fanout_resize_node);
    fanout_resize_free_gate_info();
}

void fanout_visit_from_inputs(network_t *network, fanout_visit_routine_t routine) {
    st_table *visited = st_new_table(st_compare_pointers, st_hash_pointer);
    auto successors = [](node_t *node) {
        if (node->type == PRIMARY_OUTPUT)
            return std::vector<node_t *>();
        util_assert(node->type == PRIMARY_INPUT || MAP(node)->gate != NIL(lib_gate_t), kSource);
        return link_fanouts(node);
    };
    // One visited table serves all starts, so a node reachable from several inputs is handled
    // once.
    for (ls_item *item = network->pi->first; item != nullptr; item = item->next)
        depth_first((node_t *)item->data, successors, routine, visited);
    st_release_table(visited);
}

void fanout_visit_from_outputs(network_t *network, fanout_visit_routine_t routine) {
    st_table *visited = st_new_table(st_compare_pointers, st_hash_pointer);
    auto successors = [](node_t *node) {
        std::vector<node_t *> inputs;
        if (node->type == PRIMARY_INPUT)
            return inputs;
        util_assert(MAP(node)->gate != NIL(lib_gate_t), kSource);
        for (int i = 0; i < MAP(node)->ninputs; i++)
            inputs.push_back(MAP(node)->save_binding[i]);
        return inputs;
    };
    for (ls_item *item = network->po->first; item != nullptr; item = item->next) {
        node_t *output = (node_t *)item->data;
        depth_first(map_po_get_fanin(output), successors, routine, visited);
        // The output is handed over directly instead of through the walk, so it gets its turn even
        // when its driver was already done for an earlier output.
        routine(output);
    }
    st_release_table(visited);
}

void fanout_resize_build_gate_info() {
    // A table left from an earlier build fails here, so each build needs its matching
    // fanout_resize_free_gate_info before the next.
    util_assert(gate_info == NIL(st_table), kSource);
    library_t *library;
    util_assert((library = lib_get_library()) != NIL(library_t), kSource);
    gate_info = st_new_table(st_compare_pointers, st_hash_pointer);
    for (ls_item *item = library->classes->first; item != nullptr; item = item->next) {
        lib_class_t *c = (lib_class_t *)item->data;
        fanout_resize_class_t *record = ALLOC(fanout_resize_class_t, 1);
        record->n = 0;
        for (ls_item *g = c->gates->first; g != nullptr; g = g->next)
            record->n++;
        record->gates = ALLOC(lib_gate_t *, record->n);
        int i = 0;
        for (ls_item *g = c->gates->first; g != nullptr; g = g->next) {
            record->gates[i++] = (lib_gate_t *)g->data;
            st_insert(gate_info, (lib_gate_t *)g->data, record);
        }
        class_records.push_back(record);
    }
}

// Frees the records and their gate arrays but not the library's gates. With nothing built, the
// list is empty and the table null, so the call has no effect.
void fanout_resize_free_gate_info() {
    for (fanout_resize_class_t *record : class_records) {
        FREE(record->gates);
        FREE(record);
    }
    class_records.clear();
    if (gate_info != nullptr)
        st_release_table(gate_info);
    gate_info = nullptr;
}

fanout_resize_class_t *fanout_resize_gate_class(lib_gate_t *gate) {
    fanout_resize_class_t *info = nullptr;
    if (gate_info == nullptr || !st_lookup(gate_info, gate, &info))
        return nullptr;
    return info;
}

void fanout_resize_required_node(node_t *node) {
    if (is_latch_gate(node)) {
        virtual_delay_update_required(node);
        return;
    }
    switch (node_function(node)) {
    case NODE_PI:
    case NODE_PO:
    case NODE_UNDEFINED:
        break;
    case NODE_0:
    case NODE_1:
        // Constant cells stay bound after mapping; like every other pass,
        // this one only warns about them.
        warn_constant();
        break;
    case NODE_BUF:
    case NODE_INV:
    case NODE_AND:
    case NODE_OR:
    case NODE_COMPLEX:
        if (is_bound(node))
            virtual_delay_update_required(node);
        break;
    }
}

void fanout_resize_node(node_t *node) {
    if (is_latch_gate(node)) {
        fanout_resize_update_arrival(node);
        return;
    }
    switch (node_function(node)) {
    case NODE_PI:
    case NODE_PO:
    case NODE_UNDEFINED:
        break;
    case NODE_0:
    case NODE_1:
        warn_constant();
        break;
    case NODE_BUF:
    case NODE_INV:
    case NODE_AND:
    case NODE_OR:
    case NODE_COMPLEX: {
        if (!is_bound(node))
            break;
        fanout_resize_class_t *info = nullptr;
        util_assert(st_lookup(gate_info, MAP(node)->gate, &info), kSource);
        // A class of one offers no alternative, but the arrival below is still refreshed because
        // the inputs may have been resized.
        if (info->n > 1)
            fanout_resize_choose_gate(node, info);
        fanout_resize_update_arrival(node);
        break;
    }
    }
}

// Slack is required minus arrival, taken separately for rise and fall: a required time of 5 and an
// arrival of 3.5 give 1.5. The loop only evaluates; loads and the binding change once, in
// fanout_resize_set_gate after it, so trying one candidate does not disturb the next. If no
// candidate beats the starting cost, the index stays -1 and the assertion fails.
void fanout_resize_choose_gate(node_t *node, fanout_resize_class_t *info) {
    delay_time_t required = MAP(node)->required;
    fanout_cost_t best = {MINUS_INFINITY, kInfinity};
    int best_index = -1;
    for (int i = 0; i < info->n; i++) {
        lib_gate_t *gate = info->gates[i];
        delay_time_t arrival = fanout_resize_candidate_arrival(node, gate);
        fanout_cost_t cost = {{required.rise - arrival.rise, required.fall - arrival.fall},
                              gate->area};
        if (fanout_cost_better(cost, best)) {
            best = cost;
            best_index = i;
        }
    }
    util_assert(best_index >= 0, kSource);
    fanout_resize_set_gate(node, info->gates[best_index]);
}

delay_time_t fanout_resize_candidate_arrival(node_t *node, lib_gate_t *gate) {
    map_node_t *record = MAP(node);
    if (gate == record->gate)
        return record->arrival;
    int n = record->ninputs;
    std::vector<delay_time_t> inputs((size_t)n);
    std::vector<delay_time_t *> arrivals((size_t)n);
    for (int i = 0; i < n; i++) {
        // The fanin's load already contains the current gate's pin, so only the difference is
        // added: a candidate pin of 3 replacing one of 2 gives +1.
        double delta = pin_load(gate, i) - pin_load(record->gate, i);
        inputs[(size_t)i] = fanout_resize_fanin_arrival(record->save_binding[i], delta);
        arrivals[(size_t)i] = &inputs[(size_t)i];
    }
    // The load at the output is the same for each candidate; the limit it is held against is the
    // candidate's own.
    double load = penalised(record->load, first_pin_max_load(gate));
    return map_compute_arrival(n, arrivals.data(), gate->delay_info, load);
}

delay_time_t fanout_resize_fanin_arrival(node_t *fanin, double delta) {
    double load = MAP(fanin)->load + delta;
    // A primary input has no gate to take a pin limit from, so its limit comes from its own
    // setting.
    double limit = fanin->type == PRIMARY_INPUT ? map_pi_load_limit(fanin)
                                                : first_pin_max_load(MAP(fanin)->gate);
    return fanout_node_arrival_at_load(fanin, penalised(load, limit));
}

// The gate field changes last because every difference is taken against the old gate's pins. An
// input bound to two pins receives both differences in turn, and its final arrival reflects their
// sum. The node's own arrival is left to fanout_resize_update_arrival, which must follow.
void fanout_resize_set_gate(node_t *node, lib_gate_t *gate) {
    map_node_t *record = MAP(node);
    if (gate == record->gate)
        return;
    for (int i = 0; i < record->ninputs; i++) {
        node_t *input = record->save_binding[i];
        MAP(input)->load += pin_load(gate, i) - pin_load(record->gate, i);
        MAP(input)->arrival = fanout_node_arrival_at_load(input, MAP(input)->load);
    }
    record->gate = gate;
}

void fanout_resize_update_arrival(node_t *node) {
    map_node_t *record = MAP(node);
    int n = record->ninputs;
    delay_time_t *pins = ALLOC(delay_time_t, n);
    std::vector<delay_time_t *> arrivals((size_t)n);
    for (int i = 0; i < n; i++) {
        pins[i] = MAP(record->save_binding[i])->arrival;
        arrivals[(size_t)i] = &pins[i];
    }
    if (record->pin_arrival != nullptr)
        FREE(record->pin_arrival);
    // The record owns this array, which is why the previous one is freed before the new one is
    // stored.
    record->pin_arrival = pins;
    record->arrival =
        map_compute_arrival(n, arrivals.data(), record->gate->delay_info, record->load);
}

// Works from stored arrivals without changing anything. A primary input is linear in its load:
// arrival 1, drive 0.5 and load 4 give 3. A bound gate reuses its recorded pin arrivals, so these
// must be up to date before a load change is evaluated.
delay_time_t fanout_node_arrival_at_load(node_t *node, double load) {
    util_assert(node->type != PRIMARY_OUTPUT, kSource);
    if (node->type == PRIMARY_INPUT) {
        delay_time_t arrival = map_pi_arrival(node), drive = map_pi_drive(node);
        return {arrival.rise + drive.rise * load, arrival.fall + drive.fall * load};
    }
    // A constant arrives at time zero whatever it drives, as the delay
    // computation has it; its gate has no pin to time.
    if (is_constant(node))
        return ZERO_DELAY;
    map_node_t *record = MAP(node);
    util_assert(record->gate != NIL(lib_gate_t), kSource);
    int n = record->ninputs;
    std::vector<delay_time_t *> arrivals((size_t)n);
    for (int i = 0; i < n; i++)
        arrivals[(size_t)i] = record->pin_arrival != nullptr ? &record->pin_arrival[i] : nullptr;
    return map_compute_arrival(n, arrivals.data(), record->gate->delay_info, load);
}
