// Fanout sets (sink order, prefix loads, cell versions) and the unbalanced
// rebuild called trans3: the search over its configurations, the insertion
// of the new buffer or inverter nodes, and the choice of their entries with
// the records and margins that steer further buffering.
#include "buf_int.h"

#include "foundation/util.h"
#include "mapping/library.h"
#include "network/node_algebra.h"
#include "shell/shell.h"

#include <algorithm>
#include <cmath>
#include <vector>

using namespace buf_detail;

namespace {

const char *kSource = "buf_recur";

// The start value of a search for the largest pair, as huge_pair is for the smallest.
delay_time_t minus_huge() {
    return {-SPEED_HUGE, -SPEED_HUGE};
}

bool within(delay_time_t a, delay_time_t b) {
    // Both edges must agree; the trans3 search treats such pairs as equal and lets the area
    // decide.
    return std::fabs(a.rise - b.rise) <= SPEED_EPSILON &&
           std::fabs(a.fall - b.fall) <= SPEED_EPSILON;
}

// Both the rise and the fall required times of sinks [from, to) spread
// wider than the limit.
bool spread(const buf_fanout_t *sinks, int from, int to, double limit) {
    // An empty range has no spread, and sinks[from] below must not be read for it.
    if (from >= to)
        return false;
    double lo_r = sinks[from].req.rise, hi_r = lo_r, lo_f = sinks[from].req.fall, hi_f = lo_f;
    for (int i = from + 1; i < to; i++) {
        lo_r = std::min(lo_r, sinks[i].req.rise);
        hi_r = std::max(hi_r, sinks[i].req.rise);
        lo_f = std::min(lo_f, sinks[i].req.fall);
        hi_f = std::max(hi_f, sinks[i].req.fall);
    }
    // One wide edge is not enough. With a limit of 1.0, rises from 2.0 to 5.0 and falls from 3.0
    // to 3.5 spread by 3.0 and 0.5, so the answer is false.
    return hi_r - lo_r > limit && hi_f - lo_f > limit;
}

// kept[q]: the minimum required pair of sinks [from, from + q); rest[q] that
// of [from + q, from + n).
void split_minima(const buf_fanout_t *sinks, int from, int n, std::vector<delay_time_t> *kept,
                  std::vector<delay_time_t> *rest) {
    // One entry more than there are sinks, so that a split at either end has a value. kept[0] and
    // rest[n] stay huge, which leaves a later minimum unchanged. On one edge, required times 4, 2,
    // 7 give kept = huge, 4, 2, 2 and rest = 2, 2, 7, huge.
    kept->assign(n + 1, huge_pair());
    rest->assign(n + 1, huge_pair());
    for (int q = 0; q < n; q++)
        (*kept)[q + 1] = delay_pair_min((*kept)[q], sinks[from + q].req);
    for (int q = n - 1; q >= 0; q--)
        (*rest)[q] = delay_pair_min((*rest)[q + 1], sinks[from + q].req);
}

delay_pin_t version_of_entry(const buf_gate_t *e) {
    return {e->block, e->drive, e->phase, e->ipcap, e->max_load, {0.0, 0.0}};
}

void print_node(node_t *node, const char *label, int fanouts, delay_time_t req) {
    std::fprintf(zebout, "\t%s is %s driving %d -- t_r = %6.3f:%-6.3f\n", label,
                 buf_node_impl_name(node), fanouts, req.rise, req.fall);
}

} // namespace

// ---- Fanout sets ----

int buf_sink_compare(const void *a, const void *b) {
    const buf_fanout_t *x = (const buf_fanout_t *)a, *y = (const buf_fanout_t *)b;
    // Sinks of phase 1 sort behind all others, whatever their required times; this puts the
    // non-inverted sinks in [0, num_pos) and the inverted ones after them. Within a phase the
    // smaller GETMIN comes first, so a prefix holds the most urgent sinks and a suffix those that
    // can wait behind a buffer.
    bool x_inv = x->phase == 1, y_inv = y->phase == 1;
    if (x_inv != y_inv)
        return x_inv ? 1 : -1;
    double mx = GETMIN(x->req), my = GETMIN(y->req);
    return mx < my ? -1 : mx > my ? 1 : 0;
}

void buf_sort_sinks(buf_fanout_t *sinks, int n) {
    // A stable sort keeps sinks that compare equal in their incoming order, so the same set gives
    // the same splits each time.
    std::stable_sort(sinks, sinks + n, [](const buf_fanout_t &a, const buf_fanout_t &b) {
        return buf_sink_compare(&a, &b) < 0;
    });
}

// Builds the load sums that let the search price a split without adding up sinks again: P[k] and
// N[k] are the loads of the first k sinks of each phase, RP[k] and RN[k] those of the rest. Loads
// 1, 2, 3 give P = 0, 1, 3, 6 and RP = 6, 5, 3, 0. The sinks must be sorted already. The caller
// owns the four arrays and frees them. The result tells whether either phase spreads wider than
// min_block.
int buf_load_prefixes(buf_fanout_t *sinks, buf_param_t *bp, int num_pos, int num_neg, double **P,
                      double **N, double **RP, double **RN) {
    *P = ALLOC(double, num_pos + 1);
    *RP = ALLOC(double, num_pos + 1);
    *N = ALLOC(double, num_neg + 1);
    *RN = ALLOC(double, num_neg + 1);
    (*P)[0] = 0.0;
    for (int k = 0; k < num_pos; k++)
        (*P)[k + 1] = (*P)[k] + sinks[k].load;
    (*N)[0] = 0.0;
    for (int k = 0; k < num_neg; k++)
        (*N)[k + 1] = (*N)[k] + sinks[num_pos + k].load;
    for (int k = 0; k <= num_pos; k++)
        (*RP)[k] = (*P)[num_pos] - (*P)[k];
    for (int k = 0; k <= num_neg; k++)
        (*RN)[k] = (*N)[num_neg] - (*N)[k];
    return spread(sinks, 0, num_pos, bp->min_block) ||
           spread(sinks, num_pos, num_pos + num_neg, bp->min_block);
}

void buf_print_sinks(FILE *stream, buf_fanout_t *sinks, int n) {
    for (int i = 0; i < n; i++) {
        std::fprintf(stream, "%6.3f:%-6.3f @ (%s)%6.3f   ", sinks[i].req.rise, sinks[i].req.fall,
                     sinks[i].phase == 1 ? "-" : "+", sinks[i].load);
        // Two sinks go on a line; the last one is left out here because the line end after the
        // loop follows it.
        if (i % 2 == 1 && i != n - 1)
            std::fputs("\n", stream);
    }
    std::fputs("\n", stream);
}

// Lists the timing and area of the cells the node could be built from. The position in the list is
// the X that the search returns and that give_version later turns into a cell, so both must count
// the versions in the same order. The caller frees the result and *areas, which run in parallel.
delay_pin_t *buf_cell_versions(node_t *node, buf_param_t *bp, int *count, double **areas) {
    std::vector<delay_pin_t> versions;
    std::vector<double> area;
    if (node->type == PRIMARY_INPUT) {
        versions.push_back(*get_pin_delay(node, 0, (delay_model_t)bp->model));
        area.push_back(0.0);
    } else if (lib_gate_t *gate = lib_gate_of(node)) {
        // The pin is found once on the present gate and its number is used for each gate of the
        // class.
        int pin = crit_pin(node, bp->model);
        lib_gate_t *v;
        for (int k = 0; (v = buf_gate_version(gate, k)) != nullptr; k++) {
            versions.push_back(*gate_pin(v, pin));
            area.push_back(lib_gate_area(v));
        }
    } else if (BUF(node)->state == BUF_TABLE) {
        buf_gate_t *e;
        for (int k = 0; (e = version_entry(bp, (buf_gate_t *)BUF(node)->impl, k)) != nullptr; k++) {
            versions.push_back(version_of_entry(e));
            area.push_back(e->area);
        }
    } else {
        // Neither gate nor table entry: a single default cell without area, so the list is not
        // empty and the search has a version to try.
        versions.push_back({{1.0, 1.0}, {0.2, 0.2}, 2, 1.0, BUF_NO_REQUIREMENT, {0.0, 0.0}});
        area.push_back(0.0);
    }
    *count = (int)versions.size();
    delay_pin_t *result = ALLOC(delay_pin_t, *count);
    *areas = ALLOC(double, *count);
    std::copy(versions.begin(), versions.end(), result);
    std::copy(area.begin(), area.end(), *areas);
    return result;
}

// ---- Trans3 ----

void buf_trans3_search(buf_param_t *bp, buf_fanout_data_t *data, delay_pin_t *versions,
                       double *areas, int count, double *P, double *N, double *RP, double *RN,
                       delay_time_t target, buf_trans3_t *result) {
    // Tries each way to split the sinks. The node keeps the non-inverted sinks [0, Q) and b takes
    // the rest; gI keeps the inverted sinks [0, U) and B takes the rest. p, R and V index the
    // entries of gI, b and B, and X the node's own version. With inverters, B hangs on the node
    // and b on B; with non-inverting entries, b hangs on the node and B on gI.
    const int np = data->num_pos, nn = data->num_neg;
    const buf_fanout_t *sinks = data->fanouts;
    const double w = bp->wire_load;
    const delay_time_t drive = BUF(data->node)->drive;
    std::vector<delay_time_t> keptpos, restpos, keptneg, restneg;
    split_minima(sinks, 0, np, &keptpos, &restpos);
    split_minima(sinks, np, nn, &keptneg, &restneg);

    *result = {};
    // Minus one marks that no configuration was recorded, so the indices may be used only once
    // best has risen or found is set.
    result->p = result->Q = result->R = result->U = result->V = result->X = -1;
    result->best = minus_huge();
    double reach_area = SPEED_HUGE, effort_area = SPEED_HUGE;
    // Without inverted sinks the choice of gI is not varied, and without non-inverted sinks that
    // of b is not: one round of each loop is enough.
    const int p_end = nn == 0 ? 1 : bp->num_inv;
    const int r_end = np == 0 ? 1 : bp->num_gates;
    for (int p = 0; p < p_end; p++) {
        const buf_gate_t *gi_entry = bp->gates[p];
        for (int Q = 0; Q <= np; Q++) {
            for (int R = 0; R < r_end; R++) {
                const buf_gate_t *b_entry = bp->gates[R];
                const bool r_inv = R < bp->num_inv;
                delay_time_t b_in = huge_pair();
                double b_load = 0.0, b_area = 0.0;
                if (Q != np) {
                    // b drives the moved suffix, so its load is RP[Q] and its output is required
                    // at restpos[Q]. With Q == np there is no b: the huge pair and the zero load
                    // and area drop out of the sums below.
                    b_in = through_entry(b_entry, RP[Q], restpos[Q]);
                    b_load = b_entry->ipcap + w;
                    b_area = b_entry->area;
                }
                for (int U = 0; U <= nn; U++) {
                    for (int V = 0; V < bp->num_gates; V++) {
                        const buf_gate_t *B_entry = bp->gates[V];
                        const bool v_inv = V < bp->num_inv;
                        // The table holds its inverters first, so once V reaches a non-inverting
                        // entry the later ones are non-inverting too. None of them pairs with an
                        // inverter as b, hence break and not continue.
                        if (!v_inv && r_inv)
                            break;
                        delay_time_t B_in = huge_pair();
                        double B_load = 0.0, B_area = 0.0;
                        // B is left out when it would drive nothing: no inverted sink is moved,
                        // and it either is no inverter or has no b to feed.
                        if (!(U == nn && (!v_inv || Q == np))) {
                            delay_time_t out =
                                v_inv ? delay_pair_min(b_in, restneg[U]) : restneg[U];
                            double load = RN[U] + (v_inv ? b_load : 0.0);
                            B_in = through_entry(B_entry, load, out);
                            B_load = B_entry->ipcap + w;
                            B_area = B_entry->area;
                        }
                        delay_time_t gi_in = huge_pair();
                        double gi_load = 0.0, gi_area = 0.0;
                        // With U == 0 and an inverter as B, B serves all inverted sinks straight
                        // from the node and gI is not needed.
                        if (!(U == 0 && v_inv)) {
                            delay_time_t out =
                                v_inv ? keptneg[U] : delay_pair_min(keptneg[U], B_in);
                            double load = N[U] + (v_inv ? 0.0 : B_load);
                            gi_in = through_entry(gi_entry, load, out);
                            gi_load = gi_entry->ipcap + w;
                            gi_area = gi_entry->area;
                        }
                        // b and B must be of the same kind, or a sink would get the wrong
                        // polarity. A mixed pair still counts in tried but is not recorded.
                        const bool valid = r_inv == v_inv;
                        // The node sees gI, its kept sinks and only one of the two new cells: B if
                        // they are inverters, since b then hangs on B, and b otherwise.
                        const double load = gi_load + (r_inv ? B_load : b_load) + P[Q];
                        delay_time_t out = delay_pair_min(gi_in, r_inv ? B_in : b_in);
                        if (Q > 0)
                            out = delay_pair_min(out, keptpos[Q]);
                        for (int X = 0; X < count; X++) {
                            // A version with too large an input load would slow the node's own
                            // driver beyond what the caller allows.
                            if (versions[X].load > data->max_ip_load)
                                continue;
                            result->tried++;
                            delay_time_t C = through_pin(versions[X], load, out);
                            // Moves the figure from the node's input back to its driver's output,
                            // where the target is given. Required 5.0 at the input, a drive of 0.2
                            // and an input load of 2.0 make 4.6. Without this, versions with large
                            // input loads would look better than they are.
                            C.rise -= drive.rise * versions[X].load;
                            C.fall -= drive.fall * versions[X].load;
                            const double area = areas[X] + b_area + B_area + gi_area;
                            bool record = false;
                            // Among the configurations that beat the target on both edges the
                            // smallest area wins, not the best time. Once one is found, those that
                            // miss the target are no longer recorded.
                            if (valid && exceeds(C, target) && area < reach_area) {
                                result->found = 1;
                                reach_area = area;
                                record = true;
                            } else if (!result->found && valid) {
                                if (exceeds(C, result->best)) {
                                    record = true;
                                } else if (within(C, result->best) && area < effort_area) {
                                    record = true;
                                    // On a tie the cheaper configuration is taken but the old
                                    // figure stays. Otherwise a row of ties, each a little lower
                                    // than the one before, could pull best down step by step.
                                    C = result->best;
                                }
                                if (record)
                                    effort_area = area;
                            }
                            if (record)
                                *result = {result->found,
                                           p,
                                           Q,
                                           R,
                                           U,
                                           V,
                                           X,
                                           C,
                                           b_in,
                                           B_in,
                                           gi_in,
                                           out,
                                           load,
                                           result->tried};
                        }
                    }
                }
            }
        }
    }
}

// Builds the structure the search chose and hangs the moved sinks on it. The counts and indices
// must be those of the sorted set, as the suffixes from Q and U are what moves. A new node that is
// not needed comes back as NULL; *new_B may also be inv itself, which the caller has to tell from
// a fresh node.
void buf_insert_inverter(network_t *network, node_t *node, node_t *inv, buf_fanout_t *sinks,
                         int use_noninv, int num_pos, int num_neg, int U, int Q, node_t **new_b,
                         node_t **new_B) {
    const bool pos_move = Q != num_pos, neg_move = U != num_neg;
    *new_b = *new_B = nullptr;
    // B is needed for moved inverted sinks and, in the inverting form, also for moved non-inverted
    // ones alone: b inverts B and so restores the node's polarity.
    if (neg_move || (pos_move && !use_noninv)) {
        // With U == 0 the old inverter would keep no sink, so it takes the part of B and no node
        // is added.
        if (inv != nullptr && U == 0 && !use_noninv) {
            *new_B = inv;
        } else {
            if (use_noninv) {
                // A non-inverting B follows inv, because the sinks it takes want the inverted
                // signal; an inverting B reads the node itself.
                util_assert_text(inv != NIL(node_t), "node_inv != NIL(node_t)", kSource);
                *new_B = node_literal(inv, 1);
            } else {
                *new_B = node_literal(node, 0);
            }
            network_add_node(network, *new_B);
        }
        // If B is the old inverter, the sinks hang on it already and nothing has to move.
        if (neg_move && *new_B != inv)
            for (int i = U; i < num_neg; i++)
                move_sink(&sinks[num_pos + i], inv, *new_B,
                          "node_patch_fanin(fo, node_inv, *new_B)", kSource);
    }
    // In the inverting form *new_B is set here, since a positive move was one of the reasons to
    // build it above.
    if (pos_move) {
        *new_b = use_noninv ? node_literal(node, 1) : node_literal(*new_B, 0);
        network_add_node(network, *new_b);
        for (int i = Q; i < num_pos; i++)
            move_sink(&sinks[i], node, *new_b, "node_patch_fanin(fo, node, *new_b)", kSource);
    }
}

// Gives the nodes of a trans3 structure their entries and rebuilds the records of load, required
// time and driver, working from the far cells back to the node. It needs the sinks in the order
// buf_insert_inverter used. inv must be NULL when B took its place, or it would be counted twice.
// The margins tell the caller how far the new branches lag behind what stayed.
int buf_choose_buffer(network_t *network, buf_param_t *bp, buf_fanout_t *sinks, int use_noninv,
                      node_t *node, node_t *inv, node_t *new_b, node_t *new_B, int X, int p, int R,
                      int V, delay_time_t *m1, delay_time_t *m2) {
    const double w = bp->wire_load;
    int violations = 0;
    // The sinks as they hang now: kept and moved non-inverted ones, then kept
    // and moved inverted ones.
    const int k = node_num_fanout(node) - (inv != nullptr ? 1 : 0) -
                  ((use_noninv ? new_b : new_B) != nullptr ? 1 : 0);
    const int nb = new_b != nullptr ? node_num_fanout(new_b) : 0;
    const int nB =
        new_B != nullptr ? node_num_fanout(new_B) - (!use_noninv && new_b != nullptr ? 1 : 0) : 0;
    const int ng =
        inv != nullptr ? node_num_fanout(inv) - (use_noninv && new_B != nullptr ? 1 : 0) : 0;
    const int num_pos = k + nb;

    bool changed;
    // The node's version comes first, because its phase and drive go into the records of the cells
    // it drives.
    cell_t cell = give_version(network, bp, node, X, true, kSource, &changed);

    delay_time_t Rb = huge_pair();
    double b_in_load = 0.0;
    if (new_b != nullptr) {
        util_assert(use_noninv || (R >= 0 && new_B != nullptr), kSource);
        buf_gate_t *e = bp->gates[R];
        set_table_entry(new_b, e);
        // The kept sinks come first, so those of b are [k, num_pos).
        double load = sink_load(sinks, k, num_pos);
        Rb = through_entry(e, load, sink_min_req(sinks, k, num_pos));
        b_in_load = e->ipcap + w;
        BUF(new_b)->req = Rb;
        BUF(new_b)->load = load;
        if (load > e->max_load)
            violations++;
    }

    delay_time_t RB = huge_pair();
    double B_in_load = 0.0;
    if (new_B != nullptr) {
        buf_gate_t *e = bp->gates[V];
        set_table_entry(new_B, e);
        // In the inverting form b is a load of B, so b had to be timed before. Without a b, Rb is
        // still huge and its load 0, which changes nothing.
        delay_time_t out = use_noninv ? huge_pair() : Rb;
        double load = use_noninv ? 0.0 : b_in_load;
        load += sink_load(sinks, num_pos + ng, num_pos + ng + nB);
        out = delay_pair_min(out, sink_min_req(sinks, num_pos + ng, num_pos + ng + nB));
        RB = through_entry(e, load, out);
        B_in_load = e->ipcap + w;
        buf_node_t *r = BUF(new_B);
        r->load = load;
        r->req = RB;
        r->phase = cell.phase;
        r->drive = cell.drive;
        if (load > e->max_load)
            violations++;
    }

    if (new_b != nullptr) {
        buf_node_t *r = BUF(new_b);
        if (use_noninv) {
            r->phase = cell.phase;
            r->drive = cell.drive;
        } else {
            util_assert_text(new_B != NIL(node_t), "new_B != NIL(node_t)", kSource);
            // Here b hangs on B, so its driver is B's entry and not the node's cell.
            r->phase = bp->gates[V]->phase;
            r->drive = bp->gates[V]->drive;
        }
    }

    delay_time_t RgI = huge_pair(), D = huge_pair();
    double gi_in_load = 0.0;
    if (inv != nullptr) {
        buf_gate_t *e = bp->gates[p];
        set_table_entry(inv, e);
        // A non-inverting B hangs on gI and adds to its load; D leaves B out, so that it can be
        // compared with B below.
        double load = use_noninv ? B_in_load : 0.0;
        load += sink_load(sinks, num_pos, num_pos + ng);
        D = sink_min_req(sinks, num_pos, num_pos + ng);
        delay_time_t out = use_noninv ? delay_pair_min(D, RB) : D;
        RgI = through_entry(e, load, out);
        gi_in_load = e->ipcap + w;
        buf_node_t *r = BUF(inv);
        r->load = load;
        r->req = RgI;
        r->phase = cell.phase;
        r->drive = cell.drive;
        if (load > e->max_load)
            violations++;
    }

    // K collects what remains beside the moved branch. gI takes part only in the inverting form;
    // in the other form its kept sinks are compared with B through D.
    delay_time_t K = use_noninv ? huge_pair() : RgI;
    delay_time_t out = delay_pair_min(use_noninv ? Rb : RB, RgI);
    double load = (use_noninv ? b_in_load : B_in_load) + gi_in_load;
    for (int i = 0; i < k; i++) {
        load += sinks[i].load;
        K = delay_pair_min(K, sinks[i].req);
        out = delay_pair_min(out, sinks[i].req);
    }
    buf_node_t *r = BUF(node);
    r->load = load;
    r->req = through(cell.phase, cell.block, cell.drive, load, out);
    // A primary input has no cell whose limit could be exceeded.
    if (node->type != PRIMARY_INPUT && load > cell.max_load)
        violations++;

    if (use_noninv) {
        *m1 = delay_pair_sub(K, Rb);
        if (m2 != nullptr)
            *m2 = delay_pair_sub(D, RB);
    } else {
        *m1 = delay_pair_sub(K, RB);
    }

    // The gates are made only after the records are filled. Each of these cells has a single
    // input, hence critical pin 0.
    for (node_t *n : {inv, new_b, new_B}) {
        if (n == nullptr)
            continue;
        buf_implement_node(network, n);
        BUF(n)->cfi = 0;
    }

    if (bp->debug > 10) {
        std::fputs("Transformation 3 data ----\n", zebout);
        std::fprintf(zebout, "\troot node %s driving %d -- t_r =%6.3f:%-6.3f\n",
                     buf_node_impl_name(node), k, r->req.rise, r->req.fall);
        print_node(inv, "gI", inv != nullptr ? node_num_fanout(inv) : 0, RgI);
        print_node(new_b, "b", nb, Rb);
        print_node(new_B, "B", nB, RB);
        if (use_noninv)
            std::fprintf(
                zebout, "\tAfter Trans3: margin_pos =  %6.3f:%-6.f margin_neg =  %6.3f:%-6.f\n",
                m1->rise, m1->fall, m2 != nullptr ? m2->rise : 0.0, m2 != nullptr ? m2->fall : 0.0);
        else
            std::fprintf(zebout, "\tAfter Trans3: margin =  %6.3f:%-6.3f\n", m1->rise, m1->fall);
        std::fprintf(zebout, "NOTE: There are %d load_limit violations\n", violations);
    }
    // Overloads are counted and reported, not undone.
    return violations;
}

// ---- Recursive buffering ----

namespace {

// The timing of the node's cell at its critical pin: a primary input drives
// through nothing of its own, a node with a gate through that gate's pin, a
// node in state 1 through its entry; else the unit-fanout default.
delay_pin_t cell_pin(node_t *node, buf_param_t *bp) {
    if (node->type == PRIMARY_INPUT)
        return {{0.0, 0.0}, {0.0, 0.0}, 2, 0.0, BUF_NO_REQUIREMENT, {0.0, 0.0}};
    if (lib_gate_t *gate = lib_gate_of(node))
        return *gate_pin(gate, crit_pin(node, bp->model));
    if (BUF(node)->state == BUF_TABLE)
        return version_of_entry((buf_gate_t *)BUF(node)->impl);
    return {{1.0, 1.0}, {0.2, 0.2}, 2, 1.0, BUF_NO_REQUIREMENT, {0.0, 0.0}};
}

// The one version of the top of a recursion without repowering: the cell as
// it is.
delay_pin_t *present_version(node_t *node, buf_param_t *bp, int *count, double **areas) {
    // A primary input has just one version in any case.
    if (node->type == PRIMARY_INPUT)
        return buf_cell_versions(node, bp, count, areas);
    *count = 1;
    // Allocated like the full list, so that the caller frees both kinds in the same way.
    delay_pin_t *version = ALLOC(delay_pin_t, 1);
    *areas = ALLOC(double, 1);
    lib_gate_t *gate = lib_gate_of(node);
    version[0] = cell_pin(node, bp);
    if (gate == nullptr)
        version[0] = {{1.0, 1.0}, {0.2, 0.2}, 2, 1.0, BUF_NO_REQUIREMENT, {0.0, 0.0}};
    (*areas)[0] = gate != nullptr ? lib_gate_area(gate) : 0.0;
    return version;
}

bool below(delay_time_t a, double limit) {
    // This is not the opposite of positive(): a margin of 2.0:-1.0 passes neither test.
    return a.rise < limit && a.fall < limit;
}

// The sink of a single-sink set and its timing: the node's fanout 0 at the
// pin through which it reads the node. The scratch network of top_down is
// never traced, so there the entry top_down filled (or, for the inverter,
// its record) gives the timing.
buf_fanout_t single_sink(buf_param_t *bp, buf_fanout_data_t *data) {
    node_t *node = data->node;
    node_t *fanout = node_get_fanout(node, 0);
    buf_fanout_t sink = {node_get_fanin_index(fanout, node), 0.0, fanout, {0.0, 0.0}, 2};
    if (!buf_reads_records(bp)) {
        buf_sink_required(fanout, bp, sink.pin, &sink.req, &sink.load);
    } else if (fanout == data->inv_node) {
        sink.req = BUF(fanout)->req;
        sink.load = buf_input_load(fanout, bp->model) + bp->wire_load;
    } else {
        sink.req = data->fanouts[0].req;
        sink.load = data->fanouts[0].load;
    }
    return sink;
}

// A nested set over the given sinks; its result.
int recur_on(network_t *network, buf_param_t *bp, buf_fanout_data_t *data, node_t *node,
             node_t *inv, std::vector<buf_fanout_t> sinks, int num_pos, double max_ip_load,
             delay_time_t target, int *counter) {
    // The sinks come in by value because the nested call sorts its array in place; the caller
    // still needs its own order for Q and U. The root is handed down, so the top node is
    // recognised in nested calls, and the shared counter keeps them from passing as the first one.
    buf_fanout_data_t nested = {
        data->root, node, inv, sinks.data(), num_pos, (int)sinks.size() - num_pos, max_ip_load};
    return buf_recursive_buffer(network, bp, &nested, target.rise, target.fall, counter);
}

// The sinks [from, to) as sinks of the given phase.
void append_sinks(std::vector<buf_fanout_t> *to, const buf_fanout_t *sinks, int from, int end,
                  int phase) {
    for (int i = from; i < end; i++) {
        to->push_back(sinks[i]);
        // The phase is relative to the new driver, so the same sink may change from 1 to 2 when it
        // moves behind an inverter.
        to->back().phase = phase;
    }
}

// A node made by buffering as a sink of the node it hangs on.
buf_fanout_t new_node_sink(node_t *node, buf_param_t *bp, int phase) {
    // The required time is read from the node's record, which must be up to date when this is
    // called.
    return {0, buf_input_load(node, bp->model) + bp->wire_load, node, BUF(node)->req, phase};
}

bool positive(delay_time_t m) {
    return m.rise > SPEED_EPSILON && m.fall > SPEED_EPSILON;
}

// The recursion on the nodes that trans3 built, with the margins that
// buf_choose_buffer left: what the branch behind each new node may still
// win.
int recur_on_new_nodes(network_t *network, buf_param_t *bp, buf_fanout_data_t *data, int use_noninv,
                       const buf_trans3_t &t3, node_t *new_b, node_t *new_B, delay_time_t m1,
                       delay_time_t m2, const delay_pin_t &version, int *counter) {
    const bool verbose = bp->debug > 10;
    const int num_pos = data->num_pos, n = data->num_pos + data->num_neg;
    const buf_fanout_t *sinks = data->fanouts;
    const bool pos_moved = t3.Q < num_pos, neg_moved = t3.U < data->num_neg;
    // Ends the recursion only if no margin has an edge left to win; in the inverting form there is
    // just m1.
    if (use_noninv ? below(m1, SPEED_EPSILON) && below(m2, SPEED_EPSILON)
                   : below(m1, SPEED_EPSILON)) {
        if (verbose)
            std::fputs("\t--- RECURSION ON NEW NODES WONT HELP ---\n", zebout);
        return 0;
    }
    if (!pos_moved && !neg_moved) {
        if (verbose)
            std::fputs("\t -- NO FANOUTS TO RECUR ON --\n", zebout);
        return 0;
    }
    // The input load a new node may present: its entry's, plus what its
    // driver's drive lets the margin pay for.
    const double bF = std::max(version.drive.rise, version.drive.fall);
    // The smaller margin over the larger drive is the extra load that both edges can bear. With an
    // ipcap of 1.0, a margin of 1.5:0.9 and a drive of 0.3 the limit is 1.0 + 0.9 / 0.3 = 4.0.
    // Without drive, load costs nothing and there is no limit.
    auto limit = [&](delay_time_t m) {
        if (bF <= 0.0)
            return BUF_NO_REQUIREMENT;
        return bp->gates[t3.V]->ipcap + std::min(m.rise, m.fall) / bF;
    };
    int result = 0;
    std::vector<buf_fanout_t> moved;
    // The two branches are independent here, each with its own margin. The sinks of B count as
    // phase 2 because they already want the polarity that B delivers.
    if (use_noninv) {
        if (pos_moved && positive(m1)) {
            append_sinks(&moved, sinks, t3.Q, num_pos, 2);
            result += recur_on(network, bp, data, new_b, nullptr, moved, (int)moved.size(),
                               limit(m1), m1, counter);
        }
        if (neg_moved && positive(m2)) {
            moved.clear();
            append_sinks(&moved, sinks, num_pos + t3.U, n, 2);
            result += recur_on(network, bp, data, new_B, nullptr, moved, (int)moved.size(),
                               limit(m2), m2, counter);
        }
        return result;
    }
    // Seen from B the phases swap: the inverted sinks are driven directly and come first, while
    // the non-inverted ones lie behind b, which acts as the inverter of the nested set.
    append_sinks(&moved, sinks, num_pos + t3.U, n, 2);
    const int pos = (int)moved.size();
    append_sinks(&moved, sinks, t3.Q, num_pos, 1);
    return recur_on(network, bp, data, new_B, new_b, moved, pos, limit(m1), m1, counter);
}

// The node's own set after trans3: its kept sinks, the new node on it and,
// through gI, the kept inverted sinks and B when B hangs on gI. The node's
// record is rebuilt from them and the node buffered again for what is still
// missing of the target.
int recur_on_node(network_t *network, buf_param_t *bp, buf_fanout_data_t *data, int use_noninv,
                  const buf_trans3_t &t3, node_t *gI, node_t *new_b, node_t *new_B,
                  delay_time_t target, int *counter) {
    node_t *node = data->node;
    const int num_pos = data->num_pos;
    const buf_fanout_t *sinks = data->fanouts;
    std::vector<buf_fanout_t> own;
    append_sinks(&own, sinks, 0, t3.Q, 2);
    // Only the new node that hangs directly on this one is a sink of it; the other lies behind it
    // or behind gI.
    if (node_t *on_node = use_noninv ? new_b : new_B)
        own.push_back(new_node_sink(on_node, bp, 2));
    const int pos = (int)own.size();
    if (gI != nullptr) {
        append_sinks(&own, sinks, num_pos, num_pos + t3.U, 1);
        if (use_noninv && new_B != nullptr)
            own.push_back(new_node_sink(new_B, bp, 1));
    }
    // With nothing left behind gI, it is not passed on as the inverter of the nested set.
    const bool inverted = (int)own.size() > pos;

    double load = sink_load(own.data(), 0, pos);
    delay_time_t out = sink_min_req(own.data(), 0, pos);
    if (inverted) {
        // The inverted sinks act on the node only through gI, so they are first brought back to
        // gI's input and then enter as one load and one required time.
        delay_time_t neg = through_pin(cell_pin(gI, bp), sink_load(own.data(), pos, own.size()),
                                       sink_min_req(own.data(), pos, own.size()));
        out = delay_pair_min(out, neg);
        load += buf_input_load(gI, bp->model) + bp->wire_load;
    }
    // The record must be renewed before driver_required reads it. If the driver then stands at 7.2
    // and the target is 8.0, the nested call aims at 0.8; if nothing is missing, it returns at
    // once.
    BUF(node)->req = through_pin(cell_pin(node, bp), load, out);
    delay_time_t rest = delay_pair_sub(target, driver_required(node, bp));
    return recur_on(network, bp, data, node, inverted ? gI : nullptr, own, pos, data->max_ip_load,
                    rest, counter);
}

// The last repowering of a top-level call that missed its target, with
// re-mapping allowed: the node's fanouts as they hang now are its sinks.
int final_repower(network_t *network, buf_param_t *bp, buf_fanout_data_t *data, delay_pin_t *V,
                  int J) {
    node_t *node = data->node;
    double load = 0.0;
    delay_time_t req = huge_pair();
    lsGenerator gen;
    node_t *fanout;
    int pin;
    // The walk goes by pin, so a fanout that reads the node twice adds its load twice.
    foreach_fanout_pin(node, gen, fanout, pin) {
        delay_time_t r;
        double l;
        // A fanout in state BUF_NONE has no record to rely on and is asked through
        // buf_sink_required; the others were rebuilt here and carry their required time in the
        // record.
        if (BUF(fanout)->state == BUF_NONE) {
            buf_sink_required(fanout, bp, pin, &r, &l);
        } else {
            r = BUF(fanout)->req;
            l = buf_input_load(fanout, bp->model);
        }
        req = delay_pair_min(req, r);
        load += l;
    }
    // All fanouts, the inverter too, are already in req and load, so the inverted part is passed
    // as empty. This changes the caller's set, which is why the step comes last.
    data->inv_node = nullptr;
    delay_time_t s;
    int result = buf_repower(network, bp, data, V, J, req, huge_pair(), load, 0.0, &s);
    if (bp->debug > 10 && s.rise > 0 && s.fall > 0)
        std::fprintf(zebout, "Saved %6.3f:%-6.3f in the end for node %s\n", s.rise, s.fall,
                     node_name(node));
    return result;
}
} // namespace

// Buffers one fanout set and returns nonzero if something changed. The order is from cheap to
// costly: a new version of the cell, then trans3 or buf_trans2_iterate, then recursion on the new
// nodes and on the node itself, and a last repowering. The target is a saving relative to the
// present state. The sinks are sorted in place. The caller starts *counter at 0 so that the top
// call gets number 1.
int buf_recursive_buffer(network_t *network, buf_param_t *bp, buf_fanout_data_t *data,
                         double target_rise, double target_fall, int *counter) {
    // Gives up only when both edges have too little to win. This comes before the counter and the
    // allocations, so such a call leaves no trace.
    if (std::max(target_rise, target_fall) < SPEED_EPSILON) {
        if (bp->debug)
            std::fputs("REQUIRED TIME DATA DOES NOT WARRANT BUFFERING\n", zebout);
        return 0;
    }
    node_t *node = data->node;
    buf_fanout_t *sinks = data->fanouts;
    const int num_pos = data->num_pos, num_neg = data->num_neg, n = num_pos + num_neg;
    const int it = ++*counter;
    const bool verbose = bp->debug > 10;
    delay_time_t aim = {target_rise, target_fall};
    int result = 0;

    int J = 0;
    double *H = nullptr;
    // Without the repowering transform the root must stay as it is, while nodes made by buffering
    // may still choose among all versions.
    delay_pin_t *V = data->root == node && !(bp->transforms & 1)
                         ? present_version(node, bp, &J, &H)
                         : buf_cell_versions(node, bp, &J, &H);

    // One sink leaves nothing to split, so only the cell's version is in question. In nested calls
    // a single sink takes the normal path.
    if (n == 1 && it == 1) {
        if (verbose) {
            std::fprintf(zebout, "********Iteration %d -- %d nodes -- aim to save %.3f:%.3f\n", it,
                         n, aim.rise, aim.fall);
            std::fputs("\tSingle fanout node -- TERMINATE \n", zebout);
        }
        buf_fanout_t sink = single_sink(bp, data);
        // The inverter is the sink itself here: it is not a second load.
        buf_fanout_data_t alone = *data;
        if (sink.fanout == data->inv_node)
            alone.inv_node = nullptr;
        delay_time_t saving;
        // The lone sink is passed as the direct part whatever its phase, with an empty inverted
        // part.
        result =
            buf_repower(network, bp, &alone, V, J, sink.req, huge_pair(), sink.load, 0.0, &saving);
        FREE(V);
        FREE(H);
        return result;
    }

    // The prefix loads, the minima and the splits at Q and U all rely on this order.
    buf_sort_sinks(sinks, n);
    if (verbose) {
        std::fprintf(zebout, "******Iteration %d -- %d nodes -- aim to save %.3f:%.3f\n", it, n,
                     aim.rise, aim.fall);
        std::fprintf(zebout, "\tRequired time and Load distribution (max_ip_load = %.3f) \n",
                     data->max_ip_load);
        buf_print_sinks(zebout, sinks, n);
    }
    double *P, *N, *RP, *RN;
    const int need = buf_load_prefixes(sinks, bp, num_pos, num_neg, &P, &N, &RP, &RN);
    const double Lp = P[num_pos], Ln = N[num_neg];
    const delay_time_t minpos = sink_min_req(sinks, 0, num_pos);
    const delay_time_t minneg = sink_min_req(sinks, num_pos, n);

    delay_time_t R0 = driver_required(node, bp);
    // T is a fixed point in time, while R0 and aim move as savings are made. R0 = 5.0 with an aim
    // of 1.5 gives T = 6.5; after a saving of 0.6 they are 5.6 and 0.9, and T is the same.
    const delay_time_t T = {R0.rise + aim.rise, R0.fall + aim.fall};
    if (verbose)
        std::fprintf(zebout, "Initial req_time %6.3f:%-6.3f , Target %6.3f:%-6.3f\n", R0.rise,
                     R0.fall, T.rise, T.fall);

    // Each branch below ends in one of two ways: done, or the final
    // repowering.
    bool done = false;
    if (it == 1 && (bp->transforms & 1)) {
        if (verbose)
            std::fputs("\tCOMPUTING BEST VERSION OF CELL\n", zebout);
        const int decompose = bp->decompose;
        // Re-mapping is held back in this first repowering and restored afterwards for the final
        // one, which runs only if the target is still missed.
        bp->decompose = 0;
        delay_time_t s;
        result = buf_repower(network, bp, data, V, J, minpos, minneg, Lp, Ln, &s);
        bp->decompose = decompose;
        R0 = {R0.rise + s.rise, R0.fall + s.fall};
        aim = delay_pair_sub(aim, s);
        if (verbose)
            std::fprintf(zebout, "Required time after powering %6.3f:%-6.3f\n", R0.rise, R0.fall);
        done = exceeds(R0, T);
    }

    if (!done) {
        buf_trans3_t t3;
        if (need && (bp->transforms & 2)) {
            buf_trans3_search(bp, data, V, H, J, P, N, RP, RN, T, &t3);
        } else {
            t3 = {};
            // A search that was not run looks like one that found nothing: best lies below any R0,
            // so no structure is built from these indices.
            t3.p = t3.Q = t3.R = t3.U = t3.V = t3.X = -1;
            t3.best = {-SPEED_HUGE, -SPEED_HUGE};
        }
        const int use_noninv = t3.R >= bp->num_inv && t3.V >= bp->num_inv;
        if ((bp->transforms & 2) && verbose) {
            if (need)
                std::fprintf(zebout, "Trans3 can get %6.3f:%-6.3f at %d fanin\n", t3.best.rise,
                             t3.best.fall, BUF(node)->cfi);
            else
                std::fputs("NO NEED TO DO THE UNBALANCED DECOMP\n", zebout);
        }
        // A configuration that only improves, without reaching the target, can be turned down for
        // the sake of the node's other inputs. Resetting best sends it down the path without gain.
        if (bp->interactive && !t3.found && exceeds(t3.best, R0) && node->nin > 1 &&
            buf_other_input_check(node, bp, t3.X, t3.root_req.rise, t3.root_req.fall,
                                  t3.root_load)) {
            if (verbose)
                std::fputs("SLACK CHECK during unbalanced xform\n", zebout);
            t3.best = {-SPEED_HUGE, -SPEED_HUGE};
        }

        bool build = true;
        // Trans3 brings nothing beyond the present state, so buf_trans2_iterate gets what is still
        // missing. Whether that was enough is read from the node's record.
        if (!t3.found && !exceeds(t3.best, R0)) {
            build = false;
            if (bp->transforms & 4) {
                result += buf_trans2_iterate(network, bp, data, V, H, J, P, N, T.rise - R0.rise,
                                             T.fall - R0.fall, counter);
                done = exceeds(driver_required(node, bp), T);
            }
        } else if (!t3.found && (bp->transforms & 4) && num_pos == 0 && !use_noninv) {
            // All sinks are inverted and B is an inverter, so gI and B hang side by side on the
            // node. Unless gI's required time is later than B's on both edges, the split is
            // dropped for buf_trans2_iterate. With U == 0 gI_req is huge, so the structure is
            // built.
            const delay_pin_t &x = V[t3.X];
            const buf_gate_t *gi = bp->gates[t3.p], *B = bp->gates[t3.V];
            const double gi_in = gi->ipcap + bp->wire_load, B_in = B->ipcap + bp->wire_load;
            const delay_time_t gi_m = {t3.gI_req.rise - x.drive.rise * gi_in,
                                       t3.gI_req.fall - x.drive.fall * gi_in};
            const delay_time_t B_m = {t3.B_req.rise - x.drive.rise * B_in,
                                      t3.B_req.fall - x.drive.fall * B_in};
            if (gi_m.rise - B_m.rise < SPEED_EPSILON || gi_m.fall - B_m.fall < SPEED_EPSILON) {
                result += buf_trans2_iterate(network, bp, data, V, H, J, P, N, aim.rise, aim.fall,
                                             counter);
                build = false;
                done = true;
            }
        }

        if (build) {
            result = 1;
            node_t *new_b, *new_B;
            buf_insert_inverter(network, node, data->inv_node, sinks, use_noninv, num_pos, num_neg,
                                t3.U, t3.Q, &new_b, &new_B);
            // When the old inverter became B it must not also be treated as gI.
            node_t *gI = new_B == data->inv_node ? nullptr : data->inv_node;
            delay_time_t m1, m2 = {0.0, 0.0};
            buf_choose_buffer(network, bp, sinks, use_noninv, node, gI, new_b, new_B, t3.X, t3.p,
                              t3.R, t3.V, &m1, &m2);
            if (t3.found) {
                if (verbose)
                    std::fputs("\t--- ACHIEVED DESIRED SAVING ---\n", zebout);
                // No new node and no inverter: only the version changed, so a recursion would meet
                // the same set again.
                done = true;
            } else if (new_b == nullptr && new_B == nullptr && gI == nullptr) {
                if (verbose)
                    std::fputs("--- NO CHANGE IN FANOUT SET ---\n", zebout);
                done = true;
            } else {
                // The new nodes go first, because recur_on_node takes their required times from
                // the records that this step may improve. It gets T and not aim, as it works out
                // the rest itself.
                result += recur_on_new_nodes(network, bp, data, use_noninv, t3, new_b, new_B, m1,
                                             m2, V[t3.X], counter);
                result +=
                    recur_on_node(network, bp, data, use_noninv, t3, gI, new_b, new_B, T, counter);
                done = exceeds(driver_required(node, bp), T);
            }
        }
    }

    // Nested calls leave this to the top call, which sees the final fanouts.
    if (!done && it == 1 && bp->decompose)
        result += final_repower(network, bp, data, V, J);

    FREE(V);
    FREE(H);
    FREE(P);
    FREE(N);
    FREE(RP);
    FREE(RN);
    return result;
}

// Tells whether the recorded load is above the cell's limit; a load equal to the limit passes. A
// NULL node or one without a buffering state counts as overloaded, so a caller cannot take missing
// data for a good result.
int buf_node_overloaded(node_t *node) {
    if (node == nullptr)
        return 1;
    buf_node_t *r = BUF(node);
    // Without a critical fanin yet, pin 0 stands in, as a negative index must not reach gate_pin.
    if (r->state == BUF_GATE)
        return r->load > gate_pin((lib_gate_t *)r->impl, r->cfi >= 0 ? r->cfi : 0)->max_load;
    if (r->state == BUF_TABLE)
        return r->load > ((buf_gate_t *)r->impl)->max_load;
    return 1;
}
