// The second phase of the peephole pass, bottom-up over each tree: a record
// whose subtree can be flattened drives its own polarity's sinks directly
// and at most one inverter for the others, unless that is strictly worse;
// otherwise sibling buffers of one polarity merge while the merged buffer
// keeps non-negative slack.
#include "mapping/fanout/peephole.h"

#include "foundation/util.h"
#include "mapping/fanout/fanout_delay.h"
#include "mapping/fanout/fanout_tree.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

const char *kSource = "peephole";

n_gates_t bounds;

bool is_inverter(int index) {
    return index >= bounds.inverter_start && index < bounds.inverter_end;
}

bool is_buffer(int index) {
    return index >= 0 && index < bounds.source_start;
}

fanout_node_t *child_at(fanout_node_t *node, int i) {
    return array_fetch(fanout_node_t *, node->children, i);
}

remove_opt_t *remove_at(fanout_node_t *node, int polarity) {
    (void)array_fetch(remove_opt_t, node->remove_opt, polarity); // the index check
    return (remove_opt_t *)node->remove_opt->data + polarity;
}

bool FP_EQUAL(double a, double b) {
    return std::fabs(a - b) < 0.0001;
}

bool IS_EQUAL(delay_time_t a, delay_time_t b) {
    return FP_EQUAL(a.rise, b.rise) && FP_EQUAL(a.fall, b.fall);
}

// Both polarities get a record, even if one stays empty; PLUS_INFINITY leaves a minimum unchanged,
// so empty records merge without a special case.
void alloc_remove_opt(fanout_node_t *node) {
    node->remove_opt = array_alloc(sizeof(remove_opt_t), 2);
    for (int p = POLAR_X; p <= POLAR_Y; p++)
        array_insert_last(
            remove_opt_t, node->remove_opt,
            (remove_opt_t{PLUS_INFINITY, 0.0, array_alloc(sizeof(fanout_node_t *), 0)}));
}

// Frees the old list but not the nodes on it, so anything wanted from that list must be fetched
// first.
void set_children(fanout_node_t *node, const std::vector<fanout_node_t *> &children) {
    array_free(node->children);
    node->children = array_alloc(sizeof(fanout_node_t *), (int)children.size());
    for (fanout_node_t *c : children)
        array_insert_last(fanout_node_t *, node->children, c);
    node->arity = (int)children.size();
}

// The required pair at a child's input, as its parent sees it.
delay_time_t term_of(fanout_node_t *child) {
    return child->type == SINK_NODE
               ? child->required
               : fanout_delay_backward_intrinsic(child->required, child->gate_index);
}

// Reads only the children's stored values, so they must be up to date first; that is why process
// runs bottom-up. A source presents no load, as nothing in the tree drives it.
void recompute(fanout_node_t *node) {
    delay_time_t minimum = PLUS_INFINITY;
    double load = 0.0, area = fanout_delay_get_area(node->gate_index);
    int n = array_n(node->children);
    for (int i = 0; i < n; i++) {
        fanout_node_t *child = child_at(node, i);
        minimum = delay_pair_min(minimum, term_of(child));
        load += child->load;
        area += child->area;
    }
    node->area = area;
    node->required = fanout_delay_backward_load(minimum, node->gate_index, load + map_wire_load(n));
    node->load = is_buffer(node->gate_index) ? fanout_delay_get_buffer_load(node->gate_index) : 0.0;
}

// Accepts the shapes try_collapse itself would build: sinks only, or sinks plus one inverter that
// drives nothing but sinks. A lone non-inverting buffer gives false, so that the collapse may
// remove it.
bool two_level_already(fanout_node_t *node) {
    fanout_node_t *buffer = nullptr;
    for (int i = 0; i < array_n(node->children); i++) {
        fanout_node_t *child = child_at(node, i);
        if (child->type == SINK_NODE)
            continue;
        if (buffer != nullptr)
            return false;
        buffer = child;
    }
    if (buffer == nullptr)
        return true;
    if (!is_inverter(buffer->gate_index))
        return false;
    for (int i = 0; i < array_n(buffer->children); i++)
        if (child_at(buffer, i)->type != SINK_NODE)
            return false;
    return true;
}

// Polarities are those of the tree, not relative to the child, so each one is added to its
// namesake without a flip, even below an inverter. Sinks a and b with load 3 from one child and c
// with load 1 from the next give a, b, c and load 4. Every child must still have its remove
// records.
void merge_children_remove_opt(fanout_node_t *node) {
    alloc_remove_opt(node);
    for (int i = 0; i < array_n(node->children); i++) {
        fanout_node_t *child = child_at(node, i);
        for (int p = POLAR_X; p <= POLAR_Y; p++) {
            remove_opt_t *to = remove_at(node, p), *from = remove_at(child, p);
            to->required = delay_pair_min(to->required, from->required);
            to->load += from->load;
            for (int k = 0; k < array_n(from->sinks); k++)
                array_insert_last(fanout_node_t *, to->sinks,
                                  array_fetch(fanout_node_t *, from->sinks, k));
        }
    }
}

std::vector<fanout_node_t *> sinks_of(remove_opt_t *r) {
    std::vector<fanout_node_t *> sinks;
    for (int k = 0; k < array_n(r->sinks); k++)
        sinks.push_back(array_fetch(fanout_node_t *, r->sinks, k));
    return sinks;
}

// Gives 1 when the collapse was taken or the record already was two-level.
int try_collapse(fanout_node_t *node) {
    if (two_level_already(node))
        return 1;
    int p = node->polarity, q = 1 - p;
    remove_opt_t *rp = remove_at(node, p), *rq = remove_at(node, q);
    int np = array_n(rp->sinks), nq = array_n(rq->sinks);
    fanout_cost_t current = {delay_pair_sub(node->required, node->arrival), node->area};
    fanout_cost_t best = {MINUS_INFINITY, 1073741824.0};
    int inverter = -1;
    // With no sink of the other polarity the record drives everything itself and only its own
    // gate's area remains, as sinks have area zero.
    if (nq == 0) {
        delay_time_t r = fanout_delay_backward_load(rp->required, node->gate_index,
                                                    rp->load + map_wire_load(np));
        best = {delay_pair_sub(r, node->arrival), fanout_delay_get_area(node->gate_index)};
    } else {
        for (int g = bounds.inverter_start; g < bounds.inverter_end; g++) {
            delay_time_t t = fanout_delay_backward_intrinsic(
                fanout_delay_backward_load(rq->required, g, rq->load + map_wire_load(nq)), g);
            // The inverter is one more fanout beside the np direct sinks, hence the wire load for
            // np + 1; with 4 direct sinks the record drives 5 inputs.
            delay_time_t r = fanout_delay_backward_load(
                delay_pair_min(t, rp->required), node->gate_index,
                fanout_delay_get_buffer_load(g) + rp->load + map_wire_load(np + 1));
            fanout_cost_t candidate = {delay_pair_sub(r, node->arrival),
                                       fanout_delay_get_area(g) +
                                           fanout_delay_get_area(node->gate_index)};
            if (fanout_cost_better(candidate, best)) {
                best = candidate;
                inverter = g;
            }
        }
        // Without any inverter nothing can serve the other polarity.
        if (inverter == -1)
            return 0;
    }
    // Only a strictly better current form is kept, so a tie collapses. The record's own gate
    // stays, so the load its parent sees, and with it the arrival used here, does not change.
    if (fanout_cost_better(current, best))
        return 0;
    std::vector<fanout_node_t *> children = sinks_of(rp);
    if (nq > 0) {
        fanout_node_t *reused = nullptr;
        // Sinks of polarity q can only sit below an inverter, as direct sinks take the record's
        // own polarity, so a buffer child exists here. It is turned into the new inverter instead
        // of allocating a node; the other buffers drop out of the child lists.
        for (int i = 0; i < array_n(node->children) && reused == nullptr; i++)
            if (child_at(node, i)->type == BUFFER_NODE)
                reused = child_at(node, i);
        util_assert(reused != NIL(fanout_node_t), kSource);
        reused->gate_index = inverter;
        reused->polarity = q;
        set_children(reused, sinks_of(rq));
        recompute(reused);
        children.insert(children.begin(), reused);
    }
    set_children(node, children);
    recompute(node);
    fanout_cost_t cost = best;
    delay_time_t slack = delay_pair_sub(node->required, node->arrival);
    // Checks the estimate against the rebuilt records; both follow the same delay steps, so more
    // than a rounding difference means the two calculations have diverged.
    util_assert(FP_EQUAL(node->area, cost.area), kSource);
    util_assert(IS_EQUAL(slack, cost.slack), kSource);
    return 1;
}

struct merge_entry {
    fanout_node_t *child;
    bool removed;
    bool is_sink;
};

// Merged children no longer count, neither in load nor in fanout: of loads 2, 2 and 1, dropping a
// 2 leaves 3 plus the wire load for two.
delay_time_t arrival_after_load(fanout_node_t *node, const std::vector<merge_entry> &entries) {
    double load = 0.0;
    int n = 0;
    for (const merge_entry &e : entries)
        if (!e.removed) {
            load += e.child->load;
            n++;
        }
    return fanout_delay_forward_load(node->arrival, node->gate_index, load + map_wire_load(n));
}

// Siblings of equal polarity are both inverters or both buffers, so i's gate can serve j's
// children as well. a_node still counts j as a load of the parent. The worse edge decides: slacks
// of 0.3 rising and -0.1 falling refuse the merge.
bool may_merge(fanout_node_t *i, fanout_node_t *j, delay_time_t a_node) {
    if (i->polarity != j->polarity)
        return false;
    delay_time_t a = fanout_delay_forward_intrinsic(a_node, i->gate_index);
    delay_time_t minimum = PLUS_INFINITY;
    double load = 0.0;
    for (fanout_node_t *b : {i, j})
        for (int k = 0; k < array_n(b->children); k++) {
            fanout_node_t *g = child_at(b, k);
            minimum = delay_pair_min(minimum, term_of(g));
            load += g->load;
        }
    int n = array_n(i->children) + array_n(j->children);
    delay_time_t r = fanout_delay_backward_load(minimum, i->gate_index, load + map_wire_load(n));
    return std::min(r.rise - a.rise, r.fall - a.fall) >= 0;
}

// Gives 1 when any pair merged.
int try_merge(fanout_node_t *node) {
    std::vector<merge_entry> entries;
    for (int i = 0; i < array_n(node->children); i++) {
        fanout_node_t *child = child_at(node, i);
        entries.push_back({child, false, child->type == SINK_NODE});
    }
    delay_time_t a = arrival_after_load(node, entries);
    int changed = 0;
    for (size_t i = 0; i < entries.size(); i++) {
        if (entries[i].is_sink || entries[i].removed)
            continue;
        for (size_t j = i + 1; j < entries.size(); j++) {
            if (entries[j].is_sink || entries[j].removed)
                continue;
            fanout_node_t *bi = entries[i].child, *bj = entries[j].child;
            if (!may_merge(bi, bj, a))
                continue;
            for (int k = 0; k < array_n(bj->children); k++) {
                fanout_node_t *child = child_at(bj, k);
                util_assert(child->remove_opt == NIL(array_t), kSource);
                array_insert_last(fanout_node_t *, bi->children, child);
            }
            bi->arity = array_n(bi->children);
            recompute(bi);
            entries[j].removed = true;
            changed = 1;
            // One load fewer changes the arrival for later pairs, and bi goes on with its longer
            // child list, so it can absorb several siblings in turn.
            a = arrival_after_load(node, entries);
        }
    }
    array_t *new_children = array_alloc(sizeof(fanout_node_t *), 0);
    for (const merge_entry &e : entries)
        if (!e.removed)
            array_insert_last(fanout_node_t *, new_children, e.child);
    util_assert(array_n(new_children) <= node->arity, kSource);
    array_free(node->children);
    node->children = new_children;
    node->arity = array_n(new_children);
    return changed;
}

void free_children_remove_opt(fanout_node_t *node) {
    for (int i = 0; i < array_n(node->children); i++)
        peephole_free_remove_opt(child_at(node, i));
}

bool all_children_have_remove_opt(fanout_node_t *node) {
    for (int i = 0; i < array_n(node->children); i++)
        if (child_at(node, i)->remove_opt == nullptr)
            return false;
    return true;
}

// A child without remove records could not be flattened, so nothing above it can be either. A
// taken collapse leaves this record's own remove records for its parent; a refused one frees them,
// which stops collapsing for every ancestor and lets siblings merge here instead.
void process(fanout_node_t *node) {
    recompute(node);
    if (all_children_have_remove_opt(node)) {
        merge_children_remove_opt(node);
        int taken = try_collapse(node);
        // After a taken collapse this goes over the new child list; buffers that dropped out keep
        // their remove records until free_records reaches them through the tree array.
        free_children_remove_opt(node);
        if (taken) {
            recompute(node);
            return;
        }
        peephole_free_remove_opt(node);
    }
    free_children_remove_opt(node);
    if (try_merge(node))
        recompute(node);
}

// Polarity is assigned on the way down and process runs on the way back up, so a record is handled
// after its whole subtree. process(child) rewrites the child's list, not the one being iterated.
void walk(fanout_node_t *node) {
    for (int i = 0; i < array_n(node->children); i++) {
        fanout_node_t *child = child_at(node, i);
        if (child->type == SINK_NODE) {
            child->polarity = node->polarity;
            alloc_remove_opt(child);
            remove_opt_t *own = remove_at(child, child->polarity);
            own->required = child->link->required;
            own->load = child->link->load;
            array_insert_last(fanout_node_t *, own->sinks, child);
            child->load = child->link->load;
            child->required = child->link->required;
            child->area = 0.0;
        } else if (child->type == BUFFER_NODE) {
            // Polarities are 0 and 1, so two inverters in a row restore the original: 0, 1, 0.
            child->polarity = is_inverter(child->gate_index) ? 1 - node->polarity : node->polarity;
            walk(child);
            process(child);
        } else {
            util_fail(kSource, "unexpected node type in peephole_collapse_and_merge");
        }
    }
}

} // namespace

// Does nothing on a second call, so callers need not track whether the records were already
// released. The sink nodes listed are not freed.
void peephole_free_remove_opt(fanout_node_t *node) {
    if (node->remove_opt == nullptr)
        return;
    for (int p = POLAR_X; p <= POLAR_Y; p++)
        array_free(remove_at(node, p)->sinks);
    array_free(node->remove_opt);
    node->remove_opt = nullptr;
}

void peephole_collapse_and_merge(array_t *roots, fanout_cost_t *cost) {
    fanout_delay_get_bounds(&bounds);
    cost->slack = PLUS_INFINITY;
    cost->area = 0.0;
    for (int i = 0; i < array_n(roots); i++) {
        fanout_node_t *root = array_fetch(fanout_node_t *, roots, i);
        root->polarity = fanout_delay_get_source_polarity(root->gate_index);
        walk(root);
        process(root);
        peephole_free_remove_opt(root);
        cost->slack = delay_pair_min(cost->slack, root->required);
        cost->area += root->area;
    }
}
