// The peephole pass as a whole and its resizing phase: candidate gates per
// record, arrivals pushed down from the sources, then, children before
// parents, the best choice of the children's candidates for each candidate
// of a record, kept for the whole tree only when its cost improves.
#include "mapping/fanout/peephole.h"

#include "foundation/util.h"
#include "mapping/fanout/fanout_delay.h"
#include "mapping/fanout/fanout_tree.h"
#include "shell/shell.h"

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

const char *kSource = "peephole";

int trace_level = 0;
n_gates_t n_gates;

bool is_buffer(const n_gates_t &bounds, int index) {
    return index >= 0 && index < bounds.source_start;
}

bool is_inverter(int index) {
    return index >= n_gates.inverter_start && index < n_gates.inverter_end;
}

fanout_node_t *child_at(fanout_node_t *node, int i) {
    return array_fetch(fanout_node_t *, node->children, i);
}

// Gives a pointer into the array's own storage, so callers can write results in place. It stays
// valid because records are appended only while the array is being built, before anyone calls this
// on it.
peephole_rec_t *cand(fanout_node_t *node, int i) {
    (void)array_fetch(peephole_rec_t, node->peephole, i); // the index check
    return (peephole_rec_t *)node->peephole->data + i;
}

int choice_at(peephole_rec_t *rec, int i) {
    return array_fetch(int, rec->choice, i);
}

peephole_rec_t new_rec(delay_time_t required, delay_time_t arrival, double load, double area,
                       int gate) {
    return {required, arrival, load, area, gate, nullptr};
}

// A sink gets a single fixed candidate, so later steps can index the candidates of sinks and
// buffers alike; a buffer gets one per gate of its own class. A buffer's required times, areas and
// choices are placeholders until resize_candidate fills them.
void alloc_peephole_rec(fanout_node_t *node) {
    node->peephole = array_alloc(sizeof(peephole_rec_t), 0);
    if (node->type == SINK_NODE) {
        array_insert_last(peephole_rec_t, node->peephole,
                          new_rec(node->link->required, PLUS_INFINITY, node->link->load, 0.0, -1));
        return;
    }
    if (node->type != BUFFER_NODE)
        util_fail(kSource, "unexpected node type in alloc_peephole_rec");
    util_assert(is_buffer(n_gates, node->gate_index), kSource);
    // Staying within the class keeps the polarity of everything below unchanged. With
    // inverter_start 3 and inverter_end 5, a record on gate 1 gets gates 0 to 2 and one on gate 4
    // gets 3 and 4, so candidate k is gate from + k.
    int from = is_inverter(node->gate_index) ? n_gates.inverter_start : 0;
    int to = is_inverter(node->gate_index) ? n_gates.inverter_end : n_gates.inverter_start;
    for (int g = from; g < to; g++)
        array_insert_last(peephole_rec_t, node->peephole,
                          new_rec(MINUS_INFINITY, PLUS_INFINITY, fanout_delay_get_buffer_load(g),
                                  1073741824.0, g));
    for (int i = 0; i < array_n(node->children); i++)
        alloc_peephole_rec(child_at(node, i));
}

// The source's gate is fixed, so a root has this one candidate. With an arrival of zero, the
// required time later computed for it is directly the slack.
void alloc_root_rec(fanout_node_t *root) {
    root->peephole = array_alloc(sizeof(peephole_rec_t), 0);
    array_insert_last(peephole_rec_t, root->peephole,
                      new_rec(MINUS_INFINITY, ZERO_DELAY, 0.0, 1073741824.0, root->gate_index));
    for (int i = 0; i < array_n(root->children); i++)
        alloc_peephole_rec(child_at(root, i));
}

// Every candidate of a child sees the parent's arrival under the load the
// parent would drive if the child took that candidate.
void propagate_rec(fanout_node_t *node, double load) {
    delay_time_t a = fanout_delay_forward_load(node->arrival, node->gate_index, load);
    for (int i = 0; i < array_n(node->children); i++) {
        fanout_node_t *child = child_at(node, i);
        if (child->type == SINK_NODE) {
            cand(child, 0)->arrival = a;
            child->arrival = a;
            continue;
        }
        double own = fanout_delay_get_buffer_load(child->gate_index);
        for (int k = 0; k < array_n(child->peephole); k++) {
            peephole_rec_t *o = cand(child, k);
            // Swaps the child's current input load for the candidate's while the siblings keep
            // theirs: with a total of 10, an own load of 2 and a candidate load of 3, the parent
            // drives 11.
            double lo = load - own + o->load;
            o->arrival = fanout_delay_forward_intrinsic(
                fanout_delay_forward_load(node->arrival, node->gate_index, lo), o->gate);
        }
        // The recursion goes on from the current gate, not from a candidate, so arrivals further
        // down assume that everything above them stays as it is.
        child->arrival = fanout_delay_forward_intrinsic(a, child->gate_index);
        propagate_rec(child, fanout_tree_get_node_load(child));
    }
}

void propagate_arrivals(array_t *roots) {
    for (int i = 0; i < array_n(roots); i++) {
        fanout_node_t *root = array_fetch(fanout_node_t *, roots, i);
        cand(root, 0)->arrival = ZERO_DELAY;
        root->arrival = ZERO_DELAY;
        propagate_rec(root, fanout_tree_get_node_load(root));
    }
}

// Post-order: when resize_candidate reaches a record, the candidates of all its children already
// carry their final required times and areas.
void list_rec(fanout_node_t *node, std::vector<fanout_node_t *> &list) {
    if (node->type != SINK_NODE && node->type != BUFFER_NODE && node->type != SOURCE_NODE)
        util_fail(kSource, "unexpected node type");
    for (int i = 0; i < array_n(node->children); i++)
        list_rec(child_at(node, i), list);
    list.push_back(node);
}

// A child's candidate as its parent sees it: the required pair at the
// candidate's input.
delay_time_t term_of(peephole_rec_t *rec) {
    return rec->gate == -1 ? rec->required
                           : fanout_delay_backward_intrinsic(rec->required, rec->gate);
}

struct evaluation {
    delay_time_t required;
    double area;
};

// choice holds one candidate index per child. The required time is taken after the gate's load
// step, with the wire load for n fanouts added to the children's input loads; the area covers the
// gate and everything below it.
evaluation evaluate(fanout_node_t *node, int gate, const std::vector<int> &choice) {
    delay_time_t minimum = PLUS_INFINITY;
    double load = 0.0, area = 0.0;
    int n = array_n(node->children);
    for (int i = 0; i < n; i++) {
        peephole_rec_t *rec = cand(child_at(node, i), choice[(size_t)i]);
        minimum = delay_pair_min(minimum, term_of(rec));
        load += rec->load;
        area += rec->area;
    }
    return {fanout_delay_backward_load(minimum, gate, load + map_wire_load(n)),
            fanout_delay_get_area(gate) + area};
}

// The critical child, or -1 when no child's term is finite.
int critical_child(fanout_node_t *node, const std::vector<int> &choice) {
    int critical = -1;
    double smallest = 1073741824.0;
    for (int i = 0; i < array_n(node->children); i++) {
        double t = GETMIN(term_of(cand(child_at(node, i), choice[(size_t)i])));
        if (t < smallest) {
            smallest = t;
            critical = i;
        }
    }
    return critical;
}

// Upgrades the critical child one candidate at a time and keeps the best
// configuration met; on equal scores the later, upgraded one.
void resize_candidate(fanout_node_t *node, peephole_rec_t *o) {
    int n = array_n(node->children);
    std::vector<int> choice((size_t)n, 0);
    evaluation start = evaluate(node, o->gate, choice);
    fanout_cost_t best = {delay_pair_sub(start.required, o->arrival), start.area};
    std::vector<int> steps; // the advanced child of each step
    size_t best_steps = 0;
    for (;;) {
        int c = critical_child(node, choice);
        // Upgrading another child cannot raise the minimum, so the search ends once the critical
        // child has no further candidate; a critical sink, with its single candidate, ends it at
        // once. Each step advances one index, which bounds the loop.
        if (c < 0 || choice[(size_t)c] + 1 >= array_n(child_at(node, c)->peephole))
            break;
        choice[(size_t)c]++;
        steps.push_back(c);
        evaluation e = evaluate(node, o->gate, choice);
        fanout_cost_t score = {delay_pair_sub(e.required, o->arrival), e.area};
        if (!fanout_cost_better(best, score)) {
            best = score;
            best_steps = steps.size();
        }
    }
    // Replays the steps up to the best one. If children 2, 0 and 2 were advanced in turn and the
    // best score came after two steps, chosen becomes 1, 0, 1 for three children.
    std::vector<int> chosen((size_t)n, 0);
    for (size_t k = 0; k < best_steps; k++)
        chosen[(size_t)steps[k]]++;
    if (o->choice != nullptr)
        array_free(o->choice);
    o->choice = array_alloc(sizeof(int), n);
    for (int k : chosen)
        array_insert_last(int, o->choice, k);
    // best holds a slack, while the parent needs the required time itself, hence the second
    // evaluation.
    evaluation e = evaluate(node, o->gate, chosen);
    o->required = e.required;
    o->area = e.area;
}

// Walks down from the root's candidate: the chosen candidate of a child in turn holds the choices
// for its own children. Arrivals are not updated here, which is why they are propagated again
// afterwards.
void apply_rec(fanout_node_t *node, peephole_rec_t *rec) {
    for (int i = 0; i < array_n(node->children); i++) {
        fanout_node_t *child = child_at(node, i);
        if (child->type != BUFFER_NODE)
            continue;
        peephole_rec_t *c = cand(child, choice_at(rec, i));
        child->gate_index = c->gate;
        child->required = c->required;
        child->area = c->area;
        apply_rec(child, c);
    }
}

// Goes through the tree array instead of down from the roots, because collapsing and merging
// unlink buffers from their parents while their records still have to be freed.
void free_records(array_t *tree) {
    for (int i = 0; i < array_n(tree); i++) {
        fanout_node_t *node = fanout_tree_node(tree, i);
        if (node->peephole != nullptr) {
            for (int k = 0; k < array_n(node->peephole); k++)
                if (cand(node, k)->choice != nullptr)
                    array_free(cand(node, k)->choice);
            array_free(node->peephole);
            node->peephole = nullptr;
        }
        peephole_free_remove_opt(node);
    }
}

} // namespace

// The tree's slack is the worst over its roots and its area their sum: slacks 1.0 and 0.4 with
// areas 3 and 5 give 0.4 and 8. new_cost is filled in even when 0 is returned.
int peephole_resize_cost(array_t *roots, fanout_cost_t *old_cost, fanout_cost_t *new_cost) {
    new_cost->slack = PLUS_INFINITY;
    new_cost->area = 0.0;
    for (int i = 0; i < array_n(roots); i++) {
        peephole_rec_t *rec = cand(array_fetch(fanout_node_t *, roots, i), 0);
        new_cost->slack = delay_pair_min(new_cost->slack, rec->required);
        new_cost->area += rec->area;
    }
    int better = fanout_cost_better(*new_cost, *old_cost);
    if (trace_level == -1 || (trace_level != 0 && !better)) {
        std::fprintf(zebout, "before peephole: a(%2.2f) s(%2.4f %2.4f)\t", old_cost->area,
                     old_cost->slack.rise, old_cost->slack.fall);
        std::fprintf(zebout, "after peephole: a(%2.2f) s(%2.4f %2.4f)\n", new_cost->area,
                     new_cost->slack.rise, new_cost->slack.fall);
    }
    return better;
}

void fanout_tree_peephole(array_t *tree, fanout_cost_t *cost, fanout_info_t *fanout_info,
                          int trace) {
    array_t *roots = fanout_tree_get_roots(tree);
    trace_level = trace;
    fanout_delay_get_bounds(&n_gates);
    for (int i = 0; i < array_n(roots); i++)
        alloc_root_rec(array_fetch(fanout_node_t *, roots, i));
    propagate_arrivals(roots);

    std::vector<fanout_node_t *> list;
    for (int i = 0; i < array_n(roots); i++)
        list_rec(array_fetch(fanout_node_t *, roots, i), list);
    for (fanout_node_t *node : list) {
        if (node->type == SINK_NODE)
            continue;
        for (int k = 0; k < array_n(node->peephole); k++)
            resize_candidate(node, cand(node, k));
    }
    fanout_cost_t resized;
    // The nodes' gates, required times and areas are untouched up to here, as resizing wrote only
    // to candidates, so a result that is not better needs no undoing.
    if (peephole_resize_cost(roots, cost, &resized)) {
        *cost = resized;
        for (int i = 0; i < array_n(roots); i++) {
            fanout_node_t *root = array_fetch(fanout_node_t *, roots, i);
            peephole_rec_t *rec = cand(root, 0);
            apply_rec(root, rec);
            root->required = rec->required;
            root->area = rec->area;
        }
        fanout_tree_check(tree, cost, fanout_info);
    }

    // The collapse phase measures slack against the nodes' arrivals, which must match the gates
    // just applied; after a rejected resizing this gives the same values again.
    propagate_arrivals(roots);
    peephole_collapse_and_merge(roots, cost);
    fanout_tree_check(tree, cost, fanout_info);
    free_records(tree);
    array_free(roots);
}
