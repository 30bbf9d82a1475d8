// Weights of the network-level speed-up: what each transform in use would
// gain at every critical node and at what area, condensed into one saving
// per node and the saving guaranteed for the whole network.
#include "speedup/new_speed.h"

#include "foundation/util.h"
#include "mapping/library.h"
#include "network/latch.h"
#include "shell/shell.h"
#include "speedup/buffer.h"
#include "speedup/speedup.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

const char *kSource = "new_speed";

// A parameter record without a run-time array counts as having no rows, so loops over rows simply
// do not run.
int row_count(speed_param *sp) {
    return sp->transforms != nullptr ? array_n(sp->transforms) : 0;
}

// Takes the smaller of rise and fall at each output. A network without outputs yields SPEED_HUGE,
// which new_wght_compute treats like a network that already meets its timing.
double worst_output_slack(network_t *network) {
    double worst = SPEED_HUGE;
    for (ls_item *item = network->po->first; item != nullptr; item = item->next)
        worst = std::min(worst, GETMIN(delay_slack_time((node_t *)item->data)));
    return worst;
}

// An unset slope becomes 0.0, so that the DELAY_NOT_SET marker never enters a load sum as if it
// were a real figure.
double wire_load_slope(network_t *network) {
    double slope = delay_get_global_parameter(network, DELAY_WIRE_LOAD_SLOPE);
    return slope == DELAY_NOT_SET ? 0.0 : slope;
}

// Filled once per new_wght_compute call and read by make_record, so that a region is cut out only
// for the kinds of row in use.
struct which_regions {
    bool fanin;
    bool fanout;
    bool dual;
};

// Builds the record that try_transforms then fills in; the weight table takes it over, and
// nsp_wght_table_free releases it.
new_wght_t *make_record(node_t *node, speed_param *sp, const which_regions &regions) {
    const delay_model_t model = (delay_model_t)sp->model;
    new_wght_t *w = ALLOC(new_wght_t, 1);
    *w = new_wght_t{};
    // Index 0 is a real row, so the zeroed record needs -1 to mean that nothing is chosen.
    w->best = -1;
    lib_gate_t *gate = lib_gate_of(node);
    // Latch gates, and under selection 3 nodes with at most one fanout that drive no primary
    // output, keep a bare record: no networks, NULL arrays, best at -1. With no network to work
    // on, every trial fails, yet the node can still pass on the saving of its fanins.
    if ((gate != nullptr && gate->latch_type != COMBINATIONAL) ||
        (sp->selection == 3 && node_num_fanout(node) <= 1 && !nsp_node_drives_po(node)))
        return w;
    if (regions.fanin)
        w->indep_net = nsp_region_network(node, sp, &w->extra_area);
    if (regions.fanout) {
        w->mapped_net = nsp_fanout_network(node, sp);
        w->crit_pin = buf_crit_fanin(node, sp->model);
        // The load is what the critical fanin sees at this pin: the pin itself plus one wire's
        // share. A primary input has no fanin pin, so its whole driven load stands in;
        // mapped_trial makes the same distinction when it computes the change.
        if (node->type == INTERNAL)
            w->pin_load = delay_pin_load(get_pin_delay(node, w->crit_pin, model)) +
                          wire_load_slope(node->network);
        else
            w->pin_load = delay_load(node);
        delay_wire_required_time(node, w->crit_pin, model, &w->pin_required);
    }
    if (regions.dual)
        w->dual_net = nsp_dual_network(node, sp);
    w->orig_area = speed_network_area(w->indep_net);
    w->arrival = delay_arrival_time(node);
    w->slack = delay_slack_time(node);
    w->load = delay_load(node);
    w->crit_slack = sp->crit_slack;
    w->no_po_fanout = 1 - nsp_node_drives_po(node);
    const int rows = row_count(sp);
    // One zero entry per row is laid down first, so a row that is off or whose trial fails reads
    // as 0.0 and the table index can be used directly as the array index.
    w->delay_gain = array_alloc(sizeof(double), rows);
    w->area_cost = array_alloc(sizeof(double), rows);
    for (int r = 0; r < rows; r++) {
        array_insert_last(double, w->delay_gain, 0.0);
        array_insert_last(double, w->area_cost, 0.0);
    }
    return w;
}

// A mapped row is judged at the node's critical pin: the required time
// there, corrected for the load the transformed node now presents.
void mapped_trial(node_t *node, new_wght_t *w, network_t *result, speed_param *sp, double *gain,
                  double *area) {
    const delay_model_t model = (delay_model_t)sp->model;
    *area = speed_network_area(result);
    // Input 0 serves two purposes: for a primary input it is the point judged, otherwise it is the
    // way to the transformed gate.
    node_t *pi = network_num_pi(result) > 0 ? network_get_pi(result, 0) : nullptr;
    delay_time_t required = {0.0, 0.0};
    double change = 0.0;
    node_t *driver = pi;
    // Without an input there is nothing to measure. A gain of -SPEED_HUGE leaves the row looking
    // untried, so the next row judged replaces it.
    if (pi == nullptr) {
        *gain = -SPEED_HUGE;
        return;
    }
    if (node->type == PRIMARY_INPUT) {
        delay_wire_required_time(pi, 0, model, &required);
        change = delay_compute_node_load(pi, model) - w->pin_load;
    } else {
        // The transformed node is found as the first fanout of input 0. When there is none, or it
        // has too few pins for the old critical pin index, the trial cannot be compared with the
        // record and counts as failed.
        node_t *transformed = node_num_fanout(pi) > 0 ? node_get_fanout(pi, 0) : nullptr;
        if (transformed == nullptr || w->crit_pin >= transformed->nin) {
            *gain = -SPEED_HUGE;
            return;
        }
        driver = transformed->fanin[w->crit_pin];
        delay_wire_required_time(transformed, w->crit_pin, model, &required);
        // Mirrors the sum in make_record, wire slope plus pin load, so that the subtraction leaves
        // only what the transform altered.
        change = wire_load_slope(result) +
                 delay_pin_load(get_pin_delay(transformed, w->crit_pin, model)) - w->pin_load;
    }
    delay_time_t drive;
    if (!delay_get_pi_drive(driver, &drive))
        util_assert_failed("delay_get_pi_drive(pi, &drive)", __LINE__, kSource);
    // A heavier pin slows its driver by drive times the added load, which comes off the required
    // time. With required 5.0, drive 0.5 and a change of 2.0, the corrected time is 4.0; against a
    // recorded pin_required of 3.0 the gain is 1.0. The worse of rise and fall counts.
    delay_time_t now = {required.rise - drive.rise * change, required.fall - drive.fall * change};
    *gain = std::min(now.fall - w->pin_required.fall, now.rise - w->pin_required.rise);
}

// Judges a technology-independent row by how much earlier the region's output arrives than the
// node did. The area is the net cost: a result of 12 with 3 of duplicated logic, replacing 10,
// costs 5, and a negative figure means area is saved.
void indep_trial(new_wght_t *w, nsp_transform_t *row, network_t *result, speed_param *sp,
                 double *gain, double *area) {
    *area = speed_network_area(result) + w->extra_area - w->orig_area;
    // At least one internal node with two or more inputs must remain. A result without one gets a
    // gain of -1.0, which is below SPEED_EPSILON and so cannot survive as the chosen row.
    bool decomposed = false;
    for (ls_item *item = result->nodes->first; item != nullptr && !decomposed; item = item->next) {
        node_t *n = (node_t *)item->data;
        decomposed = n->type == INTERNAL && n->nin >= 2;
    }
    if (!decomposed || row->delay_value == nullptr || network_num_po(result) == 0) {
        *gain = -1.0;
        return;
    }
    node_t *po = network_get_po(result, 0);
    delay_time_t figure = row->delay_value(po, sp);
    // Off the mapped model, a single-input driver at the output has its stage correction taken off
    // the figure, provided the node feeds no primary output.
    node_t *driver = po->fanin[0];
    if (driver->nin == 1 && w->no_po_fanout && sp->model != DELAY_MODEL_MAPPED)
        figure = delay_pair_sub(figure, nsp_output_stage_correction(po, driver, sp->model));
    *gain = std::min(w->arrival.rise - figure.rise, w->arrival.fall - figure.fall);
}

// Whether a candidate of gain d and area a beats the best so far.
bool better(double d, double a, double bd, double ba, int benefit_cost) {
    // Without benefit_cost the area is ignored here; it then decides only between gains that
    // try_transforms finds equal.
    if (!benefit_cost)
        return d > bd;
    // The best so far has no real gain, while the caller has already checked that the candidate
    // does, so area does not matter yet.
    if (bd < SPEED_EPSILON)
        return true;
    bool take = false;
    // With both areas nonzero, saving area beats costing it, and otherwise the larger gain per
    // unit of area wins. Gain 4 at area 2 gives 2.0 and beats gain 3 at area 3, which gives 1.0.
    // When both save area the ratios are negative, so the smaller one is taken: 4 at -1 gives -4.0
    // and beats 3 at -3, which gives -1.0.
    if (std::fabs(a) >= SPEED_EPSILON && std::fabs(ba) >= SPEED_EPSILON) {
        if (a < 0 && ba > 0)
            take = true;
        else if (a > 0 && ba > 0 && d / a > bd / ba)
            take = true;
        else if (a < 0 && ba < 0 && d / a < bd / ba)
            take = true;
    } else if (std::fabs(a) < SPEED_EPSILON) {
        // A candidate that costs no area beats only one that does; the ratios are avoided here
        // because they would divide by nearly zero.
        take = ba > 0;
    }
    if (!take && std::fabs(ba) < SPEED_EPSILON)
        take = a < 0;
    return take;
}

void print_record_line(const char *format, node_t *node, new_wght_t *w) {
    std::fprintf(zebout, format, node_name(node), w->best, nsp_best_gain(w), nsp_best_area(w),
                 w->extra_area, w->orig_area);
}

// Prints one character per trial and counts them, so that try_transforms can break the line after
// a node once more than 70 are out. One instance is shared by the nodes of a pass.
struct progress {
    int count = 0;
    void put(char c) {
        std::fputc(c, zebout);
        std::fflush(zebout);
        count++;
    }
};

void try_transforms(node_t *node, new_wght_t *w, speed_param *sp, progress *trace) {
    double bd = -SPEED_HUGE, ba = SPEED_HUGE;
    for (int r = 0; r < row_count(sp); r++) {
        nsp_transform_t *row = nsp_transform_get(sp, r);
        if (!row->on)
            continue;
        // Debug output is silenced while the row works on its trial network and restored straight
        // after, since the progress marks below depend on it.
        const int debug = sp->debug;
        sp->debug = 0;
        network_t *result = nsp_apply_row(row, nsp_kind_network(w, row->kind), sp);
        sp->debug = debug;
        double candidate = -SPEED_HUGE;
        if (result != nullptr) {
            double d, a;
            if (row->kind == NSP_MAPPED)
                mapped_trial(node, w, result, sp, &d, &a);
            else
                indep_trial(w, row, result, sp, &d, &a);
            array_insert(double, w->delay_gain, r, d);
            array_insert(double, w->area_cost, r, a);
            candidate = d;
            // The first row judged is taken whatever its gain, so that later ones have something
            // to be compared with; a choice without real gain is undone after the loop.
            if (bd == -SPEED_HUGE) {
                // Gains within SPEED_EPSILON count as equal and the smaller area wins. This test
                // comes before better() so that such ties are settled the same way with or without
                // benefit_cost.
                w->best = r, bd = d, ba = a;
            } else if (std::fabs(d - bd) < SPEED_EPSILON) {
                if (a < ba)
                    w->best = r, ba = a;
            } else if (d > SPEED_EPSILON && better(d, a, bd, ba, sp->benefit_cost)) {
                w->best = r, bd = d, ba = a;
            }
        }
        if (sp->debug)
            trace->put(candidate > 0 ? '+' : '-');
        network_free(result);
    }
    if (sp->debug) {
        trace->put('|');
        if (trace->count > 70) {
            std::fputc('\n', zebout);
            trace->count = 0;
        }
    }
    if (sp->debug > 1)
        print_record_line("At %s (%d) D=%.2f A=%.2f (da=%.2f oa=%.2f)\n", node, w);
    // No row brought a real gain, so the choice is withdrawn and the region networks go. The
    // record stays in the table, because compute_savings may still give the node a saving through
    // its fanins.
    if (bd < SPEED_EPSILON) {
        w->best = -1;
        network_free(w->indep_net);
        network_free(w->mapped_net);
        w->indep_net = w->mapped_net = nullptr;
    }
    if (w->best != -1 && nsp_best_gain(w) > SPEED_EPSILON) {
        // Only the chosen row's network is needed from now on.
        const int kind = nsp_transform_get(sp, w->best)->kind;
        if (kind != NSP_TECH_INDEP) {
            network_free(w->indep_net);
            w->indep_net = nullptr;
        }
        if (kind != NSP_MAPPED) {
            network_free(w->mapped_net);
            w->mapped_net = nullptr;
        }
        if (kind != NSP_DUAL) {
            network_free(w->dual_net);
            w->dual_net = nullptr;
        }
    }
}

// A node's saving: its own gain, or what speeding up every critical fanin
// gives, whichever is larger.
void compute_savings(network_t *network, speed_param *sp, st_table *table) {
    const delay_model_t model = (delay_model_t)sp->model;
    // Fanins have to come before the nodes that read them, because each saving below is built from
    // the finished savings of the fanins.
    array_t *order = network_dfs(network);
    struct edge {
        node_t *fanin;
        double slack;
    };
    std::vector<edge> edges;
    for (int k = 0; k < array_n(order); k++) {
        node_t *node = array_fetch(node_t *, order, k);
        new_wght_t *w;
        if (!st_lookup(table, node, &w))
            continue;
        edges.clear();
        double m = SPEED_HUGE;
        for (int j = 0; j < node->nin; j++) {
            node_t *f = node->fanin[j];
            // Only nodes with a record can contribute; the others were not critical when the
            // records were made.
            if (!st_is_member(table, f))
                continue;
            delay_time_t required;
            if (!delay_wire_required_time(node, j, model, &required))
                util_assert_failed("delay_wire_required_time(node, i, speed_param->model, &req)",
                                   __LINE__, kSource);
            // The slack of this one wire, not of the fanin as a whole: a critical fanin may reach
            // this node over a wire that has time to spare.
            double s = GETMIN(delay_pair_sub(required, delay_arrival_time(f)));
            if (s < sp->crit_slack - SPEED_EPSILON) {
                edges.push_back({f, s});
                m = std::min(m, s);
            }
        }
        double fanin_saving = 0.0;
        if (!edges.empty()) {
            fanin_saving = SPEED_HUGE;
            // A less critical wire needs less speeding up, so its extra slack over the worst wire
            // counts as saving. Fanins with savings 2.0 and 1.0 over wires of slack -3.0 and -1.5
            // give m = -3.0 and the sums 2.0 and 2.5, so the node can rely on 2.0.
            for (const edge &e : edges) {
                new_wght_t *fw = nullptr;
                st_lookup(table, e.fanin, &fw);
                fanin_saving = std::min(fanin_saving, fw->saving + e.slack - m);
            }
            if (fanin_saving >= SPEED_HUGE)
                util_fail(kSource, "error in the computation of improvement\n");
        }
        // Without a chosen row the fanin figure always wins. That figure is 0.0 when no fanin wire
        // is critical, so a saving never becomes negative.
        const double own = w->best == -1 ? -SPEED_HUGE : nsp_best_gain(w);
        w->saving = own >= fanin_saving ? own : fanin_saving;
        if (sp->debug > 1) {
            std::fprintf(zebout, "EPS %s (%s) --", node_name(node), node->name);
            for (const edge &e : edges) {
                new_wght_t *fw = nullptr;
                st_lookup(table, e.fanin, &fw);
                std::fprintf(zebout, " (%5.2f+%5.2f)%s", fw->saving, e.slack - m,
                             node_name(e.fanin));
            }
            std::fprintf(zebout, "  AND (%.2f) = %5.2f\n", own, w->saving);
        }
    }
    array_free(order);
}

} // namespace

void new_wght_compute(network_t *network, speed_param *sp, st_table *wght_table, double *saving) {
    *saving = 0.0;
    // When the worst slack is clearly positive nothing is computed: the table stays as it came and
    // the saving is 0.0.
    const double worst = worst_output_slack(network);
    if (worst > SPEED_EPSILON)
        return;
    which_regions regions;
    regions.fanin = nsp_transforms_count_kind(sp, NSP_TECH_INDEP) >= 1;
    // Mapped rows are judged by pin loads and drives, so their regions are made only under the
    // mapped model, even if such rows are on.
    regions.fanout =
        nsp_transforms_count_kind(sp, NSP_MAPPED) >= 1 && sp->model == DELAY_MODEL_MAPPED;
    regions.dual = nsp_transforms_count_kind(sp, NSP_DUAL) >= 1;
    // The second pass runs only when the first promises more than the threshold. crit_slack then
    // moves to the worst slack expected afterwards, which brings in nodes that would become the
    // limiting ones. Records from the first pass are kept, but the savings are computed anew for
    // the whole table and *saving is overwritten.
    for (int pass = 1; pass <= 2; pass++) {
        progress trace;
        if (sp->debug)
            std::fprintf(zebout, "\nPass %d: Computing weigths, crit_slack = %.2f\n", pass,
                         sp->crit_slack);
        int made = 0;
        for (ls_item *item = network->nodes->first; item != nullptr; item = item->next) {
            node_t *node = (node_t *)item->data;
            if (node->type == PRIMARY_OUTPUT || !speed_is_critical(node, sp) ||
                st_is_member(wght_table, node))
                continue;
            new_wght_t *w = make_record(node, sp, regions);
            // The record enters the table before its trials, so the table owns it from then on and
            // the membership test above skips the node in the next pass.
            st_insert(wght_table, node, w);
            try_transforms(node, w, sp, &trace);
            made++;
        }
        if (sp->debug)
            std::fprintf(zebout, "\nPass %d: Computed weigthts of %d nodes\n", pass, made);
        compute_savings(network, sp, wght_table);

        // Collects the worst slack to expect at the critical outputs once their drivers' savings
        // are realized. Outputs at -5.0 and -3.0 with savings 3.0 and 0.5 end at -2.0 and -2.5;
        // the worst goes from -5.0 to -2.5, a guaranteed saving of 2.5.
        delay_time_t least = {SPEED_HUGE, SPEED_HUGE};
        for (ls_item *item = network->po->first; item != nullptr; item = item->next) {
            node_t *po = (node_t *)item->data;
            if (!speed_is_critical(po, sp))
                continue;
            node_t *driver = po->fanin[0];
            double improvement = 0.0;
            // An internal driver of a critical output must have a record, hence the assertion.
            // Another kind of driver, such as a primary input, contributes no improvement.
            if (driver->type == INTERNAL) {
                new_wght_t *w = nullptr;
                util_assert_text(st_lookup(wght_table, driver, &w),
                                 "st_lookup(wght_table, (char *)fanin, (char **)&wght)", kSource);
                improvement = w->saving;
            }
            delay_time_t slack = delay_slack_time(po);
            least.rise = std::min(least.rise, slack.rise + improvement);
            least.fall = std::min(least.fall, slack.fall + improvement);
            if (sp->debug > 1)
                std::fprintf(zebout, "PO %s : new slack = %.2f + %.2f = %.2f\n", node_name(po),
                             GETMIN(slack), improvement, GETMIN(slack) + improvement);
        }
        const double new_worst = GETMIN(least);
        double guaranteed = new_worst - worst;
        if (sp->debug)
            std::fprintf(zebout, "Guaranteed saving = %.2f\n", guaranteed);
        if (guaranteed < 0)
            guaranteed = 0.0;
        // Counts for the debug line: fresh are outputs not critical now whose slack lies below the
        // expected new worst, so they would limit the network next.
        int critical = 0, fresh = 0;
        for (ls_item *item = network->po->first; item != nullptr; item = item->next) {
            node_t *po = (node_t *)item->data;
            delay_time_t slack = delay_slack_time(po);
            if (speed_is_critical(po, sp))
                critical++;
            else if (slack.rise < least.rise - SPEED_EPSILON ||
                     slack.fall < least.fall - SPEED_EPSILON)
                fresh++;
        }
        if (sp->debug)
            std::fprintf(zebout, "%d (%d new) critical PO's: thresh = %.2f\n", critical + fresh,
                         fresh, guaranteed);
        *saving = guaranteed;
        if (pass == 1 && guaranteed > sp->threshold)
            sp->crit_slack = new_worst;
        else
            break;
    }
    if (sp->debug > 2) {
        for (ls_item *item = network->nodes->first; item != nullptr; item = item->next) {
            new_wght_t *w;
            if (st_lookup(wght_table, item->data, &w))
                print_record_line("At %s %d D=%.2f A=%.2f (da=%.2f oa=%.2f)\n",
                                  (node_t *)item->data, w);
        }
    }
    // The trials may have built the shared buffering record for this network. Releasing it makes
    // the next request build one for the network and model it is then given.
    nsp_buffer_param_free();
}

int new_wght_po_slack_gap(network_t *network, double *gap) {
    *gap = 0.0;
    // A lone output has no other to stand out from.
    if (network_num_po(network) == 1)
        return 0;
    delay_time_t worst = {SPEED_HUGE, SPEED_HUGE};
    for (ls_item *item = network->po->first; item != nullptr; item = item->next)
        worst = delay_pair_min(worst, delay_slack_time((node_t *)item->data));
    // Outputs within SPEED_EPSILON of the worst count as being at it and are passed over. With
    // (rise, fall) slacks of (-4.0, -3.0) and (-2.5, -2.0) the margins are 1.5 and 1.0, so the gap
    // is 1.0.
    delay_time_t least = {SPEED_HUGE, SPEED_HUGE};
    for (ls_item *item = network->po->first; item != nullptr; item = item->next) {
        delay_time_t above = delay_pair_sub(delay_slack_time((node_t *)item->data), worst);
        if (above.rise > SPEED_EPSILON)
            least.rise = std::min(least.rise, above.rise);
        if (above.fall > SPEED_EPSILON)
            least.fall = std::min(least.fall, above.fall);
    }
    // Both rise and fall need an output above their worst; if either has none, no gap is reported.
    if (least.rise == SPEED_HUGE || least.fall == SPEED_HUGE)
        return 0;
    *gap = GETMIN(least);
    return 1;
}
