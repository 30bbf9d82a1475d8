// Two-level fanout trees with their two ways of distributing sinks.
#include "mapping/fanout/two_level.h"

#include "foundation/util.h"
#include "mapping/fanout/fanout_delay.h"
#include "mapping/fanout/fanout_tree.h"
#include "mapping/fanout/fanout_util.h"
#include "shell/shell.h"

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

const char *kSource = "two_level";

// Set by every setup; the table build and the emission that follows use it.
two_level_row_t row_callback = two_level_assign_sinks;
// two_level_table_build fills this first, and is_source, the cost fill and the tree build read it,
// so they must follow a table build.
n_gates_t bounds;

// Running state of one copy while sinks are handed out. The required time starts at PLUS_INFINITY
// so that the first sink's own time wins the minimum.
struct copy_t {
    delay_time_t required = PLUS_INFINITY;
    double load = 0.0;
    int n = 0;
};

bool is_source(int k) {
    return k >= bounds.source_start;
}

gate_link_t *sink_at(fanout_info_t *group, int t) {
    return array_fetch(gate_link_t *, group->sinks, t);
}

two_level_entry_t &cell(multi_array_t *table, int g, int q, int i, int p) {
    return multi_array_ref(two_level_entry_t, table, g, q, i, p);
}

void join(copy_t &copy, gate_link_t *sink) {
    copy.required = delay_pair_min(copy.required, sink->required);
    copy.load += sink->load;
    copy.n++;
}

// Closes a row for both strategies: overall is the worst required time at the copies before b's
// intrinsic delay, which is charged here, followed by g's delay for driving them. *m is lowered
// first because g's load counts used copies: 5 offered and 3 used gives 3 buffer loads plus the
// wire load of 3.
delay_time_t two_level_finish(std::vector<copy_t> &copies, int *m, delay_time_t overall, int g,
                              int b, int n_sinks) {
    int used = 0, num_assigned_sinks = 0;
    for (const copy_t &c : copies) {
        used += c.n > 0;
        num_assigned_sinks += c.n;
    }
    util_assert(num_assigned_sinks == n_sinks, kSource);
    if (used != *m) {
        std::fputs("balanced: Some buffers in the two-level tree are not assigned sinks\n", zebout);
        *m = used;
    }
    double load = *m * fanout_delay_get_buffer_load(b) + map_wire_load(*m);
    return fanout_delay_backward_load(fanout_delay_backward_intrinsic(overall, b), g, load);
}

// Tries each gate of the needed kind below g for sinks i onward and keeps the one whose smaller of
// rise and fall is largest. The strict comparison keeps the earlier gate on a tie. The callback
// may lower m, and the entry stores the lowered count.
void two_level_best_buffer(fanout_info_t *group, two_level_entry_t *e, int g, int i,
                           int inverting) {
    int from = inverting ? bounds.inverter_start : 0;
    int to = inverting ? bounds.inverter_end : bounds.inverter_start;
    int s = group->n_elts - i;
    double load = group->total_load - group->cumul_load[i] + map_wire_load(s);
    for (int b = from; b < to; b++) {
        int m = fanout_delay_get_buffer_fanout(g, b, load, s);
        delay_time_t r = row_callback(group, g, i, b, &m, nullptr);
        if (GETMIN(e->required) < GETMIN(r)) {
            e->gate = b;
            e->count = m;
            e->required = r;
            e->area = fanout_delay_get_area(b) * m + fanout_delay_get_area(g);
        }
    }
}

multi_array_t *two_level_setup(fanout_info_t *groups) {
    row_callback = two_level_assign_sinks;
    return two_level_table_build(groups, 0);
}

multi_array_t *balanced_setup(fanout_info_t *groups) {
    row_callback = balanced_assign_sinks;
    return two_level_table_build(groups, 0);
}

void two_level_fill_costs(fanout_info_t *groups, multi_array_t *table, multi_array_t *costs) {
    for (int g = 0; g < bounds.n_delay_gates; g++)
        for (int q = 0; q < 2; q++)
            for (int p = 0; p < 2; p++) {
                fanout_entry_t &c = multi_array_ref(fanout_entry_t, costs, g, q, p);
                if (groups[p].n_elts == 0) {
                    // An absent polarity must not constrain the other, so it gets the neutral
                    // value of a minimum.
                    c.required = PLUS_INFINITY;
                    continue;
                }
                two_level_entry_t e = cell(table, g, q, 0, p);
                if (e.gate == -1 || (is_source(g) && q != fanout_delay_get_source_polarity(g)))
                    continue;
                if (is_source(g)) {
                    c.load = e.count * fanout_delay_get_buffer_load(e.gate);
                    c.n = e.count;
                    // The table entry already carries the source's delay for this group's load.
                    // Starting from ZERO_DELAY yields that step alone, and subtracting it takes
                    // the delay back out: an entry of 8 with a step of -2 becomes 10.
                    delay_time_t step =
                        fanout_delay_backward_load(ZERO_DELAY, g, c.load + map_wire_load(c.n));
                    c.required = {e.required.rise - step.rise, e.required.fall - step.fall};
                    c.area = e.area;
                } else {
                    // A buffer or inverter shows its driver one input pin, whatever it drives, so
                    // the required time is also moved back to that input.
                    c.load = fanout_delay_get_buffer_load(g);
                    c.n = 1;
                    c.required = fanout_delay_backward_intrinsic(e.required, g);
                    c.area = e.area;
                }
            }
}

// Emits each gate before what it drives. The child count is given when the gate is added, so it
// must match the subtrees that follow.
void two_level_build(fanout_info_t *groups, array_t *tree, fanout_util_index_t *source,
                     multi_array_t *table) {
    int s = source->main_source, k = source->sink_group, h = source->buffer;
    int sp = fanout_delay_get_source_polarity(s);
    two_level_entry_t e = cell(table, s, sp, 0, k);
    // The cell of an empty group still holds count -1. Zero in this local copy keeps the fanout
    // sums right and makes two_level_build_buffers return at once.
    if (groups[k].n_elts == 0)
        e.count = 0;
    if (groups[1 - k].n_elts == 0) {
        fanout_tree_add_buffer(tree, s, e.count);
        two_level_build_buffers(tree, &groups[k], 0, s, &e);
    } else if (h < bounds.source_start) {
        fanout_tree_add_buffer(tree, s, e.count + 1);
        two_level_build_buffers(tree, &groups[k], 0, s, &e);
        // An inverter at h flips the polarity: with sp 0 its table row is 1, while a buffer keeps
        // 0.
        int qh = h >= bounds.inverter_start ? 1 - sp : sp;
        two_level_entry_t e2 = cell(table, h, qh, 0, 1 - k);
        fanout_tree_add_buffer(tree, h, e2.count);
        two_level_build_buffers(tree, &groups[1 - k], 0, h, &e2);
    } else {
        util_assert(source->buffer == source->main_source, kSource);
        two_level_entry_t e2 = cell(table, s, sp, 0, 1 - k);
        fanout_tree_add_buffer(tree, s, e.count + e2.count);
        two_level_build_buffers(tree, &groups[k], 0, s, &e);
        two_level_build_buffers(tree, &groups[1 - k], 0, s, &e2);
    }
}

} // namespace

// Greedy: each sink, in group order, joins the copy that has the best required time once the
// sink's load and wire are added. *m must be at least 1 when there are sinks to place.
delay_time_t two_level_assign_sinks(fanout_info_t *group, int g, int i, int b, int *m,
                                    int *assignment) {
    std::vector<copy_t> copies((size_t)*m);
    delay_time_t overall = PLUS_INFINITY;
    for (int t = i; t < group->n_elts; t++) {
        gate_link_t *sink = sink_at(group, t);
        delay_time_t best = MINUS_INFINITY;
        int winner = 0;
        for (int j = 0; j < *m; j++) {
            const copy_t &c = copies[(size_t)j];
            delay_time_t candidate =
                fanout_delay_backward_load(delay_pair_min(sink->required, c.required), b,
                                           c.load + sink->load + map_wire_load(c.n + 1));
            // Ties go to the lowest index, so empty copies are filled in order and the used ones
            // form a prefix. That lets two_level_build_buffers repeat the row with the lowered
            // count and get the same assignment.
            if (GETMIN(candidate) > GETMIN(best)) {
                best = candidate;
                winner = j;
            }
        }
        join(copies[(size_t)winner], sink);
        if (assignment != nullptr)
            assignment[t] = winner;
        // best already includes this sink, and the last sink to join a copy gives that copy's
        // final value, so the running minimum covers every used copy.
        overall = delay_pair_min(overall, best);
    }
    return two_level_finish(copies, m, overall, g, b, group->n_elts - i);
}

// Sinks are placed by load alone; required times enter afterwards. Loads 3, 2, 2 on two copies go
// to copies 0, 1, 1 and leave 3 and 4. Ties go to the lowest index here too, so used copies again
// form a prefix.
delay_time_t balanced_assign_sinks(fanout_info_t *group, int g, int i, int b, int *m,
                                   int *assignment) {
    std::vector<copy_t> copies((size_t)*m);
    for (int t = i; t < group->n_elts; t++) {
        double smallest = 1073741824.0;
        int winner = 0;
        for (int j = 0; j < *m; j++)
            if (copies[(size_t)j].load < smallest) {
                smallest = copies[(size_t)j].load;
                winner = j;
            }
        join(copies[(size_t)winner], sink_at(group, t));
        if (assignment != nullptr)
            assignment[t] = winner;
    }
    delay_time_t overall = PLUS_INFINITY;
    for (const copy_t &c : copies)
        overall = delay_pair_min(
            overall, fanout_delay_backward_load(c.required, b, c.load + map_wire_load(c.n)));
    return two_level_finish(copies, m, overall, g, b, group->n_elts - i);
}

multi_array_t *two_level_table_build(fanout_info_t *groups, int all_suffixes) {
    fanout_delay_get_bounds(&bounds);
    // With both groups empty the suffix dimension is still 1, so the cells for suffix 0 exist for
    // the cost fill and the tree build.
    int n = std::max(1, std::max(groups[0].n_elts, groups[1].n_elts));
    int dims[4] = {bounds.n_delay_gates, 2, n, 2};
    multi_array_t *table = multi_array_alloc(sizeof(two_level_entry_t), 4, dims);
    for (int g = 0; g < bounds.n_delay_gates; g++)
        for (int q = 0; q < 2; q++)
            for (int i = 0; i < n; i++)
                for (int p = 0; p < 2; p++)
                    cell(table, g, q, i, p) = {-1, -1, MINUS_INFINITY, 0.0};
    for (int g = 0; g < bounds.n_delay_gates; g++)
        for (int q = 0; q < 2; q++) {
            // A source offers one output polarity; its other row stays at gate -1, which
            // two_level_fill_costs skips.
            if (is_source(g) && q != fanout_delay_get_source_polarity(g))
                continue;
            for (int p = 0; p < 2; p++) {
                int n_p = groups[p].n_elts;
                // Without all_suffixes just i = 0 is computed, and nothing for an empty group. A
                // sink polarity p unlike g's output polarity q calls for inverters as the second
                // level.
                for (int i = 0; i < (all_suffixes ? n_p : std::min(n_p, 1)); i++)
                    two_level_best_buffer(&groups[p], &cell(table, g, q, i, p), g, i, p != q);
            }
        }
    return table;
}

multi_array_t *two_level_table_all(fanout_info_t *groups) {
    row_callback = two_level_assign_sinks;
    return two_level_table_build(groups, 1);
}

// The table stores no assignment, so it is computed again here. The row callback, group, i and g
// must be the ones the entry was made with, or the sinks land on other copies.
void two_level_build_buffers(array_t *tree, fanout_info_t *group, int i, int g,
                             two_level_entry_t *e) {
    if (e->count == 0)
        return;
    int n = group->n_elts;
    std::vector<int> assignment((size_t)n, -1);
    int m = e->count;
    (void)row_callback(group, g, i, e->gate, &m, assignment.data());
    for (int j = 0; j < e->count; j++) {
        std::vector<gate_link_t *> sinks;
        for (int t = i; t < n; t++)
            if (assignment[(size_t)t] == j)
                sinks.push_back(sink_at(group, t));
        if (sinks.empty())
            continue;
        fanout_tree_add_buffer(tree, e->gate, (int)sinks.size());
        for (gate_link_t *sink : sinks)
            fanout_tree_add_sink(tree, sink);
    }
}

void two_level_init(network_t *, fanout_alg_t *alg) {
    alg->optimize = two_level_optimize;
}

void balanced_init(network_t *, fanout_alg_t *alg) {
    alg->optimize = balanced_optimize;
}

// Setup has to run before the other two callbacks, as it chooses the row callback and fills
// bounds. Both are shared with balanced_optimize, so the two runs must not overlap.
int two_level_optimize(fanout_info_t *groups, array_t *tree, fanout_cost_t *cost) {
    fanout_util_optimize(groups, tree, cost, two_level_setup, two_level_fill_costs,
                         two_level_build);
    return 1;
}

int balanced_optimize(fanout_info_t *groups, array_t *tree, fanout_cost_t *cost) {
    fanout_util_optimize(groups, tree, cost, balanced_setup, two_level_fill_costs, two_level_build);
    return 1;
}
