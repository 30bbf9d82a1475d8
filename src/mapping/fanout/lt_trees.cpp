// LT-trees by dynamic programming over the sorted sinks: per polarity for
// lt_trees (combined by the table-driven selection), over both polarities at
// once for mixed_lt_trees. Both rest on the two-level table of every sink
// suffix, whose entries end a chain.
#include "mapping/fanout/lt_trees.h"

#include "foundation/util.h"
#include "mapping/fanout/fanout_delay.h"
#include "mapping/fanout/fanout_tree.h"
#include "mapping/fanout/fanout_util.h"

#include <algorithm>

namespace {

// Finds buffer chains by filling a table from the last sinks backwards. An entry gives the best
// tree below a gate for the sinks from some position on: either a two-level tree, or a run of
// direct sinks plus at most one child gate whose entry covers the rest. Setup computes the
// two-level table before the chain table, selection picks a source, and the build retraces the
// stored choices to append records in pre-order. Groups, gate bounds, gap count and two-level
// table are shared state, so one optimize call must finish before the next begins.
const char *kLtSource = "lt_trees";
const char *kMixedSource = "mix_lt_trees";

// Property values, set before every run's init.
int lt_max_gaps = 5;
// Gap counts run from 0 to one below the bound, so 3 allows at most two gaps along a chain.
int mixed_max_gaps = 3;
int mixed_max_x = 10;
int mixed_max_y = 10;

// The gaps dimension of a table: a bound below 1 would leave no entry to
// look up, so it counts as 1 (no gaps at all).
int gap_slots(int max_gaps) {
    return std::max(1, max_gaps);
}

n_gates_t bounds;
fanout_info_t *groups_now; // the groups of the optimize call under way
multi_array_t *two_level_now;
int gaps_now; // the gaps dimension of the table under way

// balanced is -1 for a cell not yet computed, 0 for a chain step and 1 for a two-level tree; minus
// infinity keeps an uncomputed cell from winning as a child.
const lt_tree_t kLtInitial = {-1, nullptr, -1, -1, MINUS_INFINITY, 0.0};
const mixed_lt_tree_t kMixedInitial = {-1, nullptr, -1, -1, -1, MINUS_INFINITY, 0.0};

bool is_source(int g) {
    return g >= bounds.source_start;
}

bool is_inverter(int g) {
    return g >= bounds.inverter_start && g < bounds.inverter_end;
}

int output_polarity(int h, int q) {
    return is_inverter(h) ? 1 - q : q;
}

// A source delivers only its own polarity.
bool serves(int g, int q) {
    return !is_source(g) || fanout_delay_get_source_polarity(g) == q;
}

two_level_entry_t *two_level_cell(int g, int q, int i, int p) {
    return &multi_array_ref(two_level_entry_t, two_level_now, g, q, i, p);
}

// The larger sink count, at least 1 so that every table has storage.
int table_sinks(fanout_info_t *groups) {
    return std::max(1, std::max(groups[0].n_elts, groups[1].n_elts));
}

// What a chain step hands on: the child's area, fanout count, load and the
// required pair at its input.
struct step_t {
    double area;
    int count;
    double load;
    delay_time_t term;
};

// Neutral start for a step without a child: plus infinity never lowers the minimum, and nothing is
// added to load, count or area.
const step_t kChainEnd = {0.0, 0, 0.0, PLUS_INFINITY};

// An entry's required time holds at h's output after h's load step, so only the intrinsic delay is
// left to take off before the parent sees it.
step_t child_step(int h, delay_time_t required, double area) {
    return {area, 1, fanout_delay_get_buffer_load(h), fanout_delay_backward_intrinsic(required, h)};
}

// g drives sinks i..j-1 of the group itself besides the child: the required
// pair at g's output after its load step, and the chain's area.
delay_time_t step_required(fanout_info_t *group, int g, int i, int j, step_t *step) {
    step->area += fanout_delay_get_area(g);
    step->count += j - i;
    // The wire load is looked up after count includes both the child and the direct sinks. With i
    // = 2, j = 5 and a child, count is 4 and the sink load is cumul_load[5] - cumul_load[2], that
    // of sinks 2, 3 and 4.
    step->load += group->cumul_load[j] - group->cumul_load[i] + map_wire_load(step->count);
    // Without direct sinks only the child limits the required time; min_required[i] would charge
    // this gate for a sink it does not drive.
    if (j > i)
        step->term = delay_pair_min(step->term, group->min_required[i]);
    return fanout_delay_backward_load(step->term, g, step->load);
}

// ---- lt_trees ----

lt_tree_t &lt_cell(multi_array_t *table, int g, int q, int i, int p, int k) {
    return multi_array_ref(lt_tree_t, table, g, q, i, p, k);
}

// Fills one cell: gate g, with polarity q at its output, serving the sinks of group p from i on
// with at most k gaps. The two-level tree is the starting answer and a chain step replaces it only
// if strictly better, so ties keep the two-level tree.
void lt_trees_compute_entry(multi_array_t *table, int g, int q, int i, int p, int k) {
    fanout_info_t *group = &groups_now[p];
    int n_p = group->n_elts;
    lt_tree_t &entry = lt_cell(table, g, q, i, p, k);
    two_level_entry_t *two = two_level_cell(g, q, i, p);
    entry = {1, two, -1, -1, two->required, two->area};
    for (int j = i; j <= n_p; j++) {
        if (q != p && j != i)
            break; // a gate of the wrong polarity drives no sink itself
        for (int h = 0; h < bounds.source_start; h++) {
            int qh = output_polarity(h, q);
            // Passing all sinks on to a child that could serve them itself is a gap and uses one
            // of the k. With q == p, a buffer at j == i costs one, while an inverter is free
            // because its output has the wrong polarity; the next inverter after it pays.
            int kh = (j == i && qh == p) ? k - 1 : k;
            if (kh < 0)
                continue;
            step_t step = kChainEnd;
            if (j < n_p) {
                // A child at the same position i is usable only if lt_trees_setup has reached its
                // cell before this one; otherwise it still holds minus infinity. This also keeps
                // the stored choices from forming a cycle.
                const lt_tree_t &next = lt_cell(table, h, qh, j, p, kh);
                step = child_step(h, next.required, next.area);
            }
            delay_time_t r = step_required(group, g, i, j, &step);
            if (GETMIN(entry.required) < GETMIN(r))
                entry = {0, nullptr, h, j, r, step.area};
        }
    }
}

multi_array_t *lt_trees_setup(fanout_info_t *groups) {
    fanout_delay_get_bounds(&bounds);
    groups_now = groups;
    gaps_now = gap_slots(lt_max_gaps);
    int dims[5] = {bounds.n_delay_gates, 2, table_sinks(groups), 2, gaps_now};
    multi_array_t *table = multi_array_alloc(sizeof(lt_tree_t), 5, dims);
    std::fill((lt_tree_t *)table->data, (lt_tree_t *)table->data + table->n_elements, kLtInitial);
    // Must precede the loops below, since lt_trees_compute_entry starts each cell from its
    // two-level entry.
    two_level_now = two_level_table_all(groups);
    fanout_delay_get_bounds(&bounds);
    // Sinks run from last to first and gaps upwards because a cell reads later positions and, at
    // its own position, smaller gap counts.
    for (int p = 0; p < 2; p++)
        for (int i = groups[p].n_elts - 1; i >= 0; i--)
            for (int g = 0; g < bounds.n_delay_gates; g++)
                for (int k = 0; k < gaps_now; k++)
                    for (int q = 0; q < 2; q++)
                        if (serves(g, q))
                            lt_trees_compute_entry(table, g, q, i, p, k);
    return table;
}

void lt_trees_fill_costs(fanout_info_t *groups, multi_array_t *table, multi_array_t *costs) {
    int top = gaps_now - 1;
    for (int g = 0; g < bounds.n_delay_gates; g++)
        for (int q = 0; q < 2; q++)
            for (int p = 0; p < 2; p++) {
                fanout_entry_t &c = multi_array_ref(fanout_entry_t, costs, g, q, p);
                int n_p = groups[p].n_elts;
                if (n_p == 0) {
                    c.required = PLUS_INFINITY;
                    continue;
                }
                if (!serves(g, q))
                    continue;
                const lt_tree_t &e = lt_cell(table, g, q, 0, p, top);
                if (!is_source(g)) {
                    c.load = fanout_delay_get_buffer_load(g);
                    c.n = 1;
                    c.required = fanout_delay_backward_intrinsic(e.required, g);
                    c.area = e.area;
                    continue;
                }
                if (e.balanced == 0) {
                    if (e.index < n_p) {
                        // cumul_load[e.index] covers the sinks before e.index; the child's input
                        // adds one more load and one more fanout.
                        c.load =
                            fanout_delay_get_buffer_load(e.gate) + groups[p].cumul_load[e.index];
                        c.n = e.index + 1;
                    } else {
                        c.load = groups[p].total_load;
                        c.n = n_p;
                    }
                } else {
                    if (e.two_level == nullptr || e.two_level->gate == -1)
                        continue;
                    c.load = e.two_level->count * fanout_delay_get_buffer_load(e.two_level->gate);
                    c.n = e.two_level->count;
                }
                // The selection adds the source's own load step for the
                // combined load; take this one's out again.
                delay_time_t own =
                    fanout_delay_backward_load(ZERO_DELAY, g, c.load + map_wire_load(c.n));
                // If the load step turns 0 into -1.5, an entry of 8.5 goes back to 10.0; this
                // relies on the step subtracting the same amount at any required time.
                c.required = {e.required.rise - own.rise, e.required.fall - own.fall};
                c.area = e.area;
            }
}

int lt_trees_arity(multi_array_t *table, int g, int q, int i, int p, int kk) {
    int n_p = groups_now[p].n_elts;
    if (i == n_p)
        return 0;
    const lt_tree_t &e = lt_cell(table, g, q, i, p, kk);
    // With i = 2 and 8 sinks, a step to index 5 has 3 sinks and a child, so arity 4; a step to
    // index 8 has 6 sinks and no child.
    if (e.balanced == 0)
        return e.index == n_p ? e.index - i : e.index - i + 1;
    return e.two_level->count;
}

// Appends what hangs below g. The caller must already have appended g's own record, with the arity
// that lt_trees_arity gives for the same cell.
void lt_trees_build_rec(array_t *tree, multi_array_t *table, int g, int q, int i, int p, int kk) {
    fanout_info_t *group = &groups_now[p];
    if (i == group->n_elts)
        return;
    const lt_tree_t &e = lt_cell(table, g, q, i, p, kk);
    if (e.balanced == 0) {
        fanout_util_add_sinks(tree, group, i, e.index);
        int h = e.gate;
        int qh = output_polarity(h, q);
        // Must match the gap rule of lt_trees_compute_entry, or the arity and the recursion below
        // read a cell other than the one this choice was based on.
        if (i == e.index && qh == p)
            kk--;
        if (e.index < group->n_elts) {
            fanout_tree_add_buffer(tree, h, lt_trees_arity(table, h, qh, e.index, p, kk));
            lt_trees_build_rec(tree, table, h, qh, e.index, p, kk);
        }
    } else if (e.balanced == 1) {
        two_level_build_buffers(tree, group, i, g, e.two_level);
    } else {
        util_fail(kLtSource, "illegal value of field lt_tree_t.balanced");
    }
}

void lt_trees_build(fanout_info_t *groups, array_t *tree, fanout_util_index_t *choice,
                    multi_array_t *table) {
    int s = choice->main_source, k = choice->sink_group, h = choice->buffer;
    int sp = fanout_delay_get_source_polarity(s);
    int top = gaps_now - 1;
    // When the other group is empty its half is skipped; choice->buffer may still name a gate,
    // which then gets no record.
    if (groups[1 - k].n_elts == 0) {
        fanout_tree_add_buffer(tree, s, lt_trees_arity(table, s, sp, 0, k, top));
        lt_trees_build_rec(tree, table, s, sp, 0, k, top);
    } else if (h < bounds.source_start) {
        fanout_tree_add_buffer(tree, s, lt_trees_arity(table, s, sp, 0, k, top) + 1);
        lt_trees_build_rec(tree, table, s, sp, 0, k, top);
        int qh = output_polarity(h, sp);
        fanout_tree_add_buffer(tree, h, lt_trees_arity(table, h, qh, 0, 1 - k, top));
        lt_trees_build_rec(tree, table, h, qh, 0, 1 - k, top);
    } else {
        fanout_util_index_t *source = choice;
        util_assert(source->buffer == source->main_source, kLtSource);
        fanout_tree_add_buffer(tree, s,
                               lt_trees_arity(table, s, sp, 0, k, top) +
                                   lt_trees_arity(table, s, sp, 0, 1 - k, top));
        lt_trees_build_rec(tree, table, s, sp, 0, k, top);
        lt_trees_build_rec(tree, table, s, sp, 0, 1 - k, top);
    }
}

// ---- mixed_lt_trees ----

mixed_lt_tree_t &mixed_cell(multi_array_t *table, int g, int q, int x, int y, int k) {
    return multi_array_ref(mixed_lt_tree_t, table, g, q, x, y, k);
}

// Positions by polarity: pos[POLAR_X] is x, pos[POLAR_Y] is y.
mixed_lt_tree_t &mixed_at(multi_array_t *table, int g, int q, const int pos[2], int k) {
    return mixed_cell(table, g, q, pos[POLAR_X], pos[POLAR_Y], k);
}

bool no_sink_left(const int pos[2]) {
    return pos[POLAR_X] == groups_now[POLAR_X].n_elts && pos[POLAR_Y] == groups_now[POLAR_Y].n_elts;
}

// A cell covers the X sinks from x on and the Y sinks from y on together, so one chain can serve
// both polarities. While sinks of both are left there is no two-level candidate, and only a chain
// step can settle the cell.
void mixed_lt_trees_compute_entry(multi_array_t *table, int g, int q, int x, int y, int k) {
    const int pos[2] = {x, y};
    int n[2] = {groups_now[POLAR_X].n_elts, groups_now[POLAR_Y].n_elts};
    mixed_lt_tree_t &entry = mixed_cell(table, g, q, x, y, k);
    if (no_sink_left(pos)) {
        entry = {0, nullptr, -1, x, y, PLUS_INFINITY, 0.0};
        return;
    }
    if (x == n[POLAR_X] || y == n[POLAR_Y]) {
        int p = x == n[POLAR_X] ? POLAR_Y : POLAR_X;
        two_level_entry_t *two = two_level_cell(g, q, pos[p], p);
        entry.balanced = 1;
        entry.two_level = two;
        entry.required = two->required;
        entry.area = two->area;
    }
    fanout_info_t *group = &groups_now[q];
    int i0 = pos[q];
    for (int j = i0; j <= n[q]; j++)
        for (int h = 0; h < bounds.source_start; h++) {
            int qh = output_polarity(h, q);
            // Skipping sinks of the gate's own polarity is a gap. When none are left, passing on
            // is free, since the chain must still reach the other polarity through an inverter.
            int kh = (j == i0 && j < n[q]) ? k - 1 : k;
            if (kh < 0)
                continue;
            int next[2];
            next[q] = j;
            next[1 - q] = pos[1 - q];
            step_t step = kChainEnd;
            if (!no_sink_left(next)) {
                const mixed_lt_tree_t &child = mixed_at(table, h, qh, next, kh);
                step = child_step(h, child.required, child.area);
            }
            delay_time_t r = step_required(group, g, i0, j, &step);
            if (GETMIN(entry.required) < GETMIN(r))
                entry = {0, nullptr, h, next[POLAR_X], next[POLAR_Y], r, step.area};
        }
}

multi_array_t *mixed_lt_trees_setup(fanout_info_t *groups) {
    fanout_delay_get_bounds(&bounds);
    if (!(groups[POLAR_X].n_elts > 0 && groups[POLAR_Y].n_elts > 0))
        util_assert_failed("fanout_info[POLAR_X].n_elts > 0 && fanout_info[POLAR_Y].n_elts > 0",
                           __LINE__, kMixedSource);
    groups_now = groups;
    gaps_now = gap_slots(mixed_max_gaps);
    int n_x = groups[POLAR_X].n_elts, n_y = groups[POLAR_Y].n_elts;
    two_level_now = two_level_table_all(groups);
    fanout_delay_get_bounds(&bounds);
    // Each group gets one slot more than it has sinks, because the used-up position, n_x or n_y,
    // is itself a valid index here.
    int dims[5] = {bounds.n_delay_gates, 2, n_x + 1, n_y + 1, gaps_now};
    multi_array_t *table = multi_array_alloc(sizeof(mixed_lt_tree_t), 5, dims);
    std::fill((mixed_lt_tree_t *)table->data, (mixed_lt_tree_t *)table->data + table->n_elements,
              kMixedInitial);
    for (int x = n_x; x >= 0; x--)
        for (int y = n_y; y >= 0; y--)
            for (int g = 0; g < bounds.n_delay_gates; g++)
                for (int k = 0; k < gaps_now; k++)
                    for (int q = 0; q < 2; q++)
                        if (serves(g, q))
                            mixed_lt_trees_compute_entry(table, g, q, x, y, k);
    return table;
}

// The caller must have set the cost's slack to minus infinity. A source's entry for all sinks
// already includes its load step, so its required time is the slack and no combination with a
// second gate is needed.
int mixed_lt_trees_select(multi_array_t *table, fanout_cost_t *cost) {
    int top = gaps_now - 1, chosen = -1;
    for (int s = bounds.source_start; s < bounds.n_delay_gates; s++) {
        const mixed_lt_tree_t &e =
            mixed_cell(table, s, fanout_delay_get_source_polarity(s), 0, 0, top);
        if (GETMIN(cost->slack) < GETMIN(e.required)) {
            *cost = {e.required, e.area};
            chosen = s;
        }
    }
    if (!(GETMIN(cost->slack) > -1073741824.0))
        util_assert_failed("GETMIN(best_cost->slack) > - INFINITY", __LINE__, kMixedSource);
    return chosen;
}

int mixed_lt_trees_arity(multi_array_t *table, int g, int q, const int pos[2], int kk) {
    if (no_sink_left(pos))
        return 0;
    const mixed_lt_tree_t &e = mixed_at(table, g, q, pos, kk);
    if (e.balanced == 1)
        return e.two_level->count;
    const int next[2] = {e.x_index, e.y_index};
    return next[q] - pos[q] + (no_sink_left(next) ? 0 : 1);
}

void mixed_lt_trees_build_rec(array_t *tree, multi_array_t *table, int g, int q, const int pos[2],
                              int kk) {
    if (no_sink_left(pos))
        return;
    int p = 1 - q;
    int q_sink = pos[q], p_sink = pos[p];
    const mixed_lt_tree_t &e = mixed_at(table, g, q, pos, kk);
    if (e.balanced == 0) {
        const int next[2] = {e.x_index, e.y_index};
        // A step serves only sinks of the gate's own polarity.
        if (p_sink != next[p])
            util_assert_failed("q_sink == ((q == POLAR_X) ? entry->x_index : entry->y_index)",
                               __LINE__, kMixedSource);
        int jj = next[q];
        fanout_util_add_sinks(tree, &groups_now[q], q_sink, jj);
        if (no_sink_left(next))
            return;
        int h = e.gate, qh = output_polarity(h, q);
        // Repeats the gap rule of mixed_lt_trees_compute_entry, including the free pass when
        // polarity q has no sinks left, so that the arity and the recursion read the chosen
        // child's cell.
        if (jj == q_sink && jj < groups_now[q].n_elts)
            kk--;
        fanout_tree_add_buffer(tree, h, mixed_lt_trees_arity(table, h, qh, next, kk));
        mixed_lt_trees_build_rec(tree, table, h, qh, next, kk);
    } else if (e.balanced == 1) {
        // A two-level tree serves one group, so exactly one may have sinks left; it need not be
        // the group of the gate's own polarity.
        bool q_left = q_sink < groups_now[q].n_elts, p_left = p_sink < groups_now[p].n_elts;
        if (q_left && p_left)
            util_fail(kMixedSource, "can't use two level when sinks of both polarities remain");
        if (q_left) {
            util_assert(q_sink < groups_now[q].n_elts, kMixedSource);
            two_level_build_buffers(tree, &groups_now[q], q_sink, g, e.two_level);
        } else {
            util_assert(p_sink < groups_now[p].n_elts, kMixedSource);
            two_level_build_buffers(tree, &groups_now[p], p_sink, g, e.two_level);
        }
    } else {
        util_fail(kMixedSource, "illegal value of field lt_tree_t.balanced");
    }
}

void mixed_lt_trees_build(array_t *tree, multi_array_t *table, int s) {
    int sp = fanout_delay_get_source_polarity(s);
    const int start[2] = {0, 0};
    fanout_tree_add_buffer(tree, s, mixed_lt_trees_arity(table, s, sp, start, gaps_now - 1));
    mixed_lt_trees_build_rec(tree, table, s, sp, start, gaps_now - 1);
}

} // namespace

void lt_trees_init(network_t *, fanout_alg_t *alg) {
    alg->optimize = lt_trees_optimize;
}

void mixed_lt_trees_init(network_t *, fanout_alg_t *alg) {
    alg->optimize = mixed_lt_trees_optimize;
}

int lt_trees_optimize(fanout_info_t *groups, array_t *tree, fanout_cost_t *cost) {
    fanout_util_optimize(groups, tree, cost, lt_trees_setup, lt_trees_fill_costs, lt_trees_build);
    // Freed only now because lt_trees_build follows pointers into it; the chain table is already
    // freed by fanout_util_optimize.
    multi_array_free(two_level_now);
    two_level_now = nullptr;
    return 1;
}

int mixed_lt_trees_optimize(fanout_info_t *groups, array_t *tree, fanout_cost_t *cost) {
    *cost = {MINUS_INFINITY, 1073741824.0};
    int n_x = groups[POLAR_X].n_elts, n_y = groups[POLAR_Y].n_elts;
    if (n_x == 0 || n_y == 0)
        return 0;
    // The table grows with the product of the two counts, so one small group is enough to go
    // ahead. With both limits at 10, 40 and 8 sinks are accepted, while 12 and 11 are declined
    // with the cost left at minus infinity.
    if (n_x > mixed_max_x && n_y > mixed_max_y)
        return 0;
    multi_array_t *table = mixed_lt_trees_setup(groups);
    int s = mixed_lt_trees_select(table, cost);
    mixed_lt_trees_build(tree, table, s);
    multi_array_free(two_level_now);
    two_level_now = nullptr;
    multi_array_free(table);
    return 1;
}

void lt_trees_set_max_gaps(fanout_alg_t *, fanout_prop_t *prop) {
    lt_max_gaps = prop->value;
}

void mixed_lt_trees_set_max_gaps(fanout_alg_t *, fanout_prop_t *prop) {
    mixed_max_gaps = prop->value;
}

// A value of 0 puts every run that has X sinks over this limit, so the Y limit alone then decides.
void mixed_lt_trees_set_max_x(fanout_alg_t *, fanout_prop_t *prop) {
    mixed_max_x = prop->value;
}

void mixed_lt_trees_set_max_y(fanout_alg_t *, fanout_prop_t *prop) {
    mixed_max_y = prop->value;
}
