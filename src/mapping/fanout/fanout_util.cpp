// The table-driven fanout algorithms' driver and selection, and noalg.
#include "mapping/fanout/fanout_util.h"

#include "foundation/util.h"
#include "mapping/fanout/fanout_delay.h"
#include "mapping/fanout/fanout_tree.h"

#include <algorithm>

namespace {

// Runs a fanout algorithm supplied as three callbacks, and holds the simplest such algorithm. The
// setup callback prices gates against the two sink groups, the fill callback turns the prices into
// a cost table, the selection picks a source and the gate for the group it does not serve itself,
// and the build callback appends the matching tree. A source's entry stops short of its load step,
// which is applied once both halves are known. The gate bounds are shared state and must be loaded
// before a table is read.
const char *kSource = "fanout_util";

// An entry that fill leaves untouched keeps minus infinity as its required time, so a gate that
// cannot serve a group loses the selection without a separate flag.
const fanout_entry_t kTemplate = {MINUS_INFINITY, 0.0, 0, 0.0};

n_gates_t bounds;

fanout_entry_t &entry(multi_array_t *table, int k, int r, int q) {
    return multi_array_ref(fanout_entry_t, table, k, r, q);
}

bool is_source(int k) {
    return k >= bounds.source_start;
}

int source_polarity(int g) {
    return g >= bounds.neg_source_start ? POLAR_Y : POLAR_X;
}

// ---- noalg ----

struct noalg_cost_t {
    delay_time_t slack;
    double area;
};

noalg_cost_t noalg_direct_cost(fanout_info_t *group, int k) {
    // An empty group puts no bound on slack and costs no area; returning here also avoids reading
    // min_required[0] when there is no sink.
    if (group->n_elts == 0)
        return {PLUS_INFINITY, 0.0};
    double load = map_wire_load(group->n_elts) + group->total_load;
    return {fanout_delay_backward_load(group->min_required[0], k, load), fanout_delay_get_area(k)};
}

multi_array_t *noalg_setup(fanout_info_t *groups) {
    int dims[2] = {bounds.n_delay_gates, 2};
    multi_array_t *d = multi_array_alloc(sizeof(noalg_cost_t), 2, dims);
    for (int k = 0; k < bounds.n_delay_gates; k++)
        for (int p = 0; p < 2; p++) {
            noalg_cost_t &cell = multi_array_ref(noalg_cost_t, d, k, p);
            cell = {MINUS_INFINITY, 0.0};
            if (is_source(k) && source_polarity(k) != p)
                continue;
            cell = noalg_direct_cost(&groups[p], k);
        }
    return d;
}

void noalg_fill(fanout_info_t *groups, multi_array_t *d, multi_array_t *table) {
    for (int k = 0; k < bounds.source_start; k++)
        for (int p = 0; p < 2; p++) {
            // Only the diagonal is filled: without further gates, a gate delivering p can serve
            // just the sinks of group p.
            fanout_entry_t &e = entry(table, k, p, p);
            if (groups[p].n_elts == 0) {
                e.required = PLUS_INFINITY;
                continue;
            }
            noalg_cost_t cell = multi_array_ref(noalg_cost_t, d, k, p);
            // The load of the group is already charged in cell.slack, so only the gate's intrinsic
            // delay is left to take off before its driver sees it.
            e.required = fanout_delay_backward_intrinsic(cell.slack, k);
            e.load = fanout_delay_get_buffer_load(k);
            e.n = 1;
            e.area = cell.area;
        }
    for (int g = bounds.source_start; g < bounds.n_delay_gates; g++) {
        int p = source_polarity(g);
        fanout_entry_t &e = entry(table, g, p, p);
        if (groups[p].n_elts == 0) {
            e.required = PLUS_INFINITY;
            continue;
        }
        // The source's raw requirement and load go in, without wire load, because
        // fanout_util_combine charges the source for both halves in one step; charging it here too
        // would count it twice.
        e.required = groups[p].min_required[0];
        e.load = groups[p].total_load;
        e.n = groups[p].n_elts;
    }
}

void noalg_build(fanout_info_t *groups, array_t *tree, fanout_util_index_t *index,
                 multi_array_t *) {
    int q = index->sink_group;
    fanout_info_t *own = &groups[q], *other = &groups[1 - q];
    if (other->n_elts == 0) {
        fanout_tree_add_buffer(tree, index->main_source, own->n_elts);
        fanout_util_add_sinks(tree, own, 0, own->n_elts);
    } else if (index->buffer < bounds.source_start) {
        // Pre-order puts the source's own sinks before the inverter's subtree, and the inverter
        // takes one of the source's fanouts. With 3 own and 2 other sinks the source has arity 4
        // and the inverter arity 2.
        fanout_tree_add_buffer(tree, index->main_source, own->n_elts + 1);
        fanout_util_add_sinks(tree, own, 0, own->n_elts);
        fanout_tree_add_buffer(tree, index->buffer, other->n_elts);
        fanout_util_add_sinks(tree, other, 0, other->n_elts);
    } else {
        util_fail("noalg", "can't service two polarities from same output");
    }
}

} // namespace

void fanout_util_optimize(fanout_info_t *groups, array_t *tree, fanout_cost_t *cost,
                          fanout_util_setup_t setup, fanout_util_fill_t fill,
                          fanout_util_build_t build) {
    fanout_delay_get_bounds(&bounds);
    multi_array_t *alg_table = setup(groups);
    int dims[3] = {bounds.n_delay_gates, 2, 2};
    multi_array_t *table = multi_array_alloc(sizeof(fanout_entry_t), 3, dims);
    for (int k = 0; k < bounds.n_delay_gates; k++)
        for (int r = 0; r < 2; r++)
            for (int q = 0; q < 2; q++)
                entry(table, k, r, q) = kTemplate;
    fill(groups, alg_table, table);
    fanout_util_index_t index;
    fanout_util_select_best(table, &index, cost);
    // The tables are freed only after this, since build may retrace the chosen solution through
    // alg_table.
    build(groups, tree, &index, alg_table);
    multi_array_free(table);
    multi_array_free(alg_table);
}

void fanout_util_select_best(multi_array_t *table, fanout_util_index_t *index,
                             fanout_cost_t *best_cost) {
    fanout_delay_get_bounds(&bounds);
    *best_cost = {MINUS_INFINITY, 1073741824.0};
    for (int g = bounds.source_start; g < bounds.n_delay_gates; g++) {
        fanout_util_index_t candidate_index;
        fanout_cost_t candidate = fanout_util_best_for_source(table, g, &candidate_index);
        // The strict comparison keeps the first source on a tie, and index is written only when
        // some source beats minus infinity.
        if (GETMIN(candidate.slack) > GETMIN(best_cost->slack)) {
            *best_cost = candidate;
            *index = candidate_index;
        }
    }
    if (!(GETMIN(best_cost->slack) > -1073741824.0))
        util_assert_failed("GETMIN(best_cost->slack) > - INFINITY", __LINE__, kSource);
}

fanout_cost_t fanout_util_best_for_source(multi_array_t *table, int g, fanout_util_index_t *index) {
    fanout_cost_t best = {MINUS_INFINITY, 1073741824.0};
    *index = {g, 0, g};
    int p = source_polarity(g);
    for (int q = 0; q < 2; q++) {
        fanout_entry_t a = entry(table, g, p, q);
        for (int k = 0; k < bounds.n_delay_gates; k++) {
            fanout_entry_t b;
            if (k < bounds.source_start) {
                // The gate is fed with the source's polarity p, so an inverter must be looked up
                // under 1 - p, the polarity it puts out.
                int r = k >= bounds.inverter_start ? 1 - p : p;
                b = entry(table, k, r, 1 - q);
            } else if (k == g) {
                // Here the source serves the second group itself; a different source cannot take
                // the buffer's place.
                b = entry(table, g, p, 1 - q);
            } else {
                continue;
            }
            fanout_cost_t candidate = fanout_util_combine(g, a, b);
            if (GETMIN(candidate.slack) > GETMIN(best.slack)) {
                best = candidate;
                *index = {g, q, k};
            }
        }
    }
    return best;
}

fanout_cost_t fanout_util_combine(int g, fanout_entry_t a, fanout_entry_t b) {
    // Rise and fall are limited separately: {5, 7} with {6, 4} gives {5, 4}.
    delay_time_t required = {std::min(a.required.rise, b.required.rise),
                             std::min(a.required.fall, b.required.fall)};
    // Wire load is looked up for the joint fanout count: halves with 3 fanouts and 1 fanout cost
    // map_wire_load(4), not map_wire_load(3) + map_wire_load(1).
    double load = a.load + b.load + map_wire_load(a.n + b.n);
    return {fanout_delay_backward_load(required, g, load), a.area + b.area};
}

void fanout_util_add_sinks(array_t *tree, fanout_info_t *group, int from, int to) {
    for (int i = from; i < to; i++)
        fanout_tree_add_sink(tree, array_fetch(gate_link_t *, group->sinks, i));
}

void noalg_init(network_t *, fanout_alg_t *alg) {
    alg->optimize = noalg_optimize;
}

int noalg_optimize(fanout_info_t *groups, array_t *tree, fanout_cost_t *cost) {
    fanout_util_optimize(groups, tree, cost, noalg_setup, noalg_fill, noalg_build);
    return 1;
}
