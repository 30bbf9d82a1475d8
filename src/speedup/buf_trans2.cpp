// The balanced partition called trans2: the inverted sinks in k groups of
// nearly equal size, each behind an inverter on the node, and the
// non-inverted ones in j groups, each behind an inverter on one common
// inverter g; applied again to the node while the target is not reached.
#include "buf_int.h"

#include "foundation/util.h"
#include "mapping/library.h"
#include "network/node_algebra.h"
#include "shell/shell.h"

#include <algorithm>
#include <utility>
#include <vector>

using namespace buf_detail;

namespace {

const char *kSource = "buf_trans2";

// n sorted sinks in m groups, in order: with F the start of the remaining
// sinks and G the groups left, the next group is [F, F + (n - F) / G).
std::vector<std::pair<int, int>> groups(int n, int m) {
    // The remainder of the division drifts to the later groups: 7 sinks in 3 groups give [0, 2),
    // [2, 4) and [4, 7), and the last group takes what is left because it divides by 1. The
    // search, the moving of sinks and the building of records all cut through this function, so
    // their groups agree as long as the sinks keep their order and the counts match. With m above
    // n the first groups would be empty.
    std::vector<std::pair<int, int>> result;
    int first = 0;
    for (int left = m; left >= 1; left--) {
        int end = first + (n - first) / left;
        result.push_back({first, end});
        first = end;
    }
    return result;
}

// The timing of one side of a partition: the minimum required pair at the
// group inverters' inputs, their area and the load they put on their driver.
struct side_t {
    delay_time_t req;
    double area;
    double load;
};

// Sinks [offset, offset + n) in m groups behind entry e; prefix loads L
// over those sinks.
side_t time_groups(buf_param_t *bp, const buf_fanout_t *sinks, int offset, int n, int m,
                   const double *L, const buf_gate_t *e) {
    // Without sinks the huge pair stays, so this side never decides a minimum taken with the other
    // one.
    side_t side = {huge_pair(), 0.0, 0.0};
    if (n == 0)
        return side;
    // A lone sink is timed from its own load; neither m nor the prefix loads are read.
    if (n == 1) {
        side.req = through_entry(e, sinks[offset].load, sinks[offset].req);
        side.area = e->area;
        side.load = e->ipcap + bp->wire_load;
        return side;
    }
    for (auto [from, to] : groups(n, m)) {
        delay_time_t out = sink_min_req(sinks, offset + from, offset + to);
        // L covers this side alone, so from and to index it directly, while the sinks need the
        // offset added. The difference of two prefixes is the load of the group.
        side.req = delay_pair_min(side.req, through_entry(e, L[to] - L[from], out));
    }
    side.area = m * e->area;
    side.load = m * (e->ipcap + bp->wire_load);
    return side;
}

// The group counts to try for n sinks: 2 up to max(2, n / 2), a single
// sink as its own group, none without sinks.
std::vector<int> group_counts(int n) {
    // For n = 0 this is the single count 0, so a loop over the counts still runs once and the
    // other side gets searched.
    if (n <= 1)
        return {n};
    std::vector<int> counts;
    // Nine sinks try 2, 3 and 4 groups; two or three sinks try only 2. The count never exceeds n,
    // so no group comes out empty.
    for (int m = 2; m <= std::max(2, n / 2); m++)
        counts.push_back(m);
    return counts;
}

// One point of the search: X indexes the versions of the node's cell, while C, a and b index
// bp->gates for the inverted groups, the non-inverted groups and the common inverter g. The group
// counts k and j belong to the inverted and non-inverted sinks.
struct choice_t {
    int X = -1, C = 0, k = 0, j = 0, a = 0, b = 0;
    delay_time_t out = {0.0, 0.0}; // at the node's output
    double load = 0.0;             // on the node
};

// Each group node takes entry e; its record gets the group's load and the
// required pair through e. The minimum of those pairs, and the load the
// group inverters put on their driver.
delay_time_t build_groups(network_t *network, buf_param_t *bp, const buf_fanout_t *sinks,
                          int offset, int n, int m, node_t **nodes, int e_index, delay_time_t drive,
                          int phase, double *load) {
    buf_gate_t *e = bp->gates[e_index];
    delay_time_t least = huge_pair();
    *load = 0.0;
    // Must give the same ranges as the split that moved the sinks, since the records below are
    // computed from the sinks array and not from the network.
    std::vector<std::pair<int, int>> ranges =
        n == 1 ? std::vector<std::pair<int, int>>{{0, 1}} : groups(n, m);
    for (size_t l = 0; l < ranges.size(); l++) {
        auto [from, to] = ranges[l];
        node_t *g = nodes[l];
        set_table_entry(g, e);
        buf_implement_node(network, g);
        buf_node_t *r = BUF(g);
        r->load = sink_load(sinks, offset + from, offset + to);
        r->req = through_entry(e, r->load, sink_min_req(sinks, offset + from, offset + to));
        r->cfi = 0;
        // Phase and drive describe what drives the group, not the group's own entry: the node's
        // cell for inverted groups, g's entry for the others.
        r->phase = phase;
        r->drive = drive;
        least = delay_pair_min(least, r->req);
        *load += e->ipcap + bp->wire_load;
    }
    return least;
}

} // namespace

// Rewires the network only; entries and timing follow in buf_trans2_build. The two arrays are
// allocated here and left to the caller to free, and a side without sinks or groups leaves its
// outputs null.
void buf_trans2_split_fanouts(network_t *network, buf_param_t *bp, node_t *node, node_t *inv,
                              buf_fanout_t *sinks, int num_pos, int num_neg, int k, int j,
                              node_t ***pos_nodes, node_t **g, node_t ***neg_nodes) {
    *pos_nodes = *neg_nodes = nullptr;
    *g = nullptr;
    if (num_neg < 1 || k < 1) {
        if (bp->debug > 10)
            std::fputs("No partion of negative fanouts\n", zebout);
    } else {
        std::vector<std::pair<int, int>> ranges = groups(num_neg, k);
        *neg_nodes = ALLOC(node_t *, k);
        for (int l = 0; l < k; l++) {
            // The existing inverter serves as the last group. Its sinks already hang on it, so
            // nothing moves: with 7 inverted sinks in 3 groups, the first four move to new nodes
            // and the last three stay.
            if (l == k - 1) {
                (*neg_nodes)[l] = inv;
                continue;
            }
            node_t *group = node_literal(node, 0);
            network_add_node(network, group);
            (*neg_nodes)[l] = group;
            for (int i = ranges[l].first; i < ranges[l].second; i++)
                move_sink(&sinks[num_pos + i], inv, group,
                          "node_patch_fanin(fanouts[num_pos+l].fanout, inv_node, new_node)",
                          kSource);
        }
    }
    if (num_pos < 1 || j < 1) {
        if (bp->debug > 10)
            std::fputs("No partion of positive fanouts\n", zebout);
        return;
    }
    *g = node_literal(node, 0);
    network_add_node(network, *g);
    std::vector<std::pair<int, int>> ranges = groups(num_pos, j);
    *pos_nodes = ALLOC(node_t *, j);
    for (int l = 0; l < j; l++) {
        // A complement of g, itself a complement of the node, so the moved sinks still see the
        // node's own polarity.
        node_t *group = node_literal(*g, 0);
        network_add_node(network, group);
        (*pos_nodes)[l] = group;
        for (int i = ranges[l].first; i < ranges[l].second; i++)
            move_sink(&sinks[i], node, group, "node_patch_fanin(fanouts[l].fanout, node, new_node)",
                      kSource);
    }
}

// Works from the node outwards for the cell, then from the sinks back for the required times: the
// cell comes first because the groups and g record its drive and phase, and the node's own record
// comes last because it needs the loads and required pairs of both sides. The sinks must be in the
// same order as when they were split.
void buf_trans2_build(network_t *network, buf_param_t *bp, buf_fanout_t *sinks, int num_pos,
                      int num_neg, node_t *node, node_t **pos_nodes, node_t *g, node_t **neg_nodes,
                      int X, int C, int a, int b, int k, int j) {
    const double w = bp->wire_load;
    bool changed;
    cell_t cell = give_version(network, bp, node, X, (bp->transforms & 1) != 0, kSource, &changed);

    delay_time_t E = huge_pair();
    double load_neg = 0.0;
    if (k > 0 && neg_nodes != nullptr)
        E = build_groups(network, bp, sinks, num_pos, num_neg, k, neg_nodes, C, cell.drive,
                         cell.phase, &load_neg);

    delay_time_t A = huge_pair();
    double load_g = 0.0;
    if (j > 0 && num_pos > 0) {
        util_assert_text(g != NIL(node_t), "new_b != NIL(node_t)", kSource);
        buf_gate_t *eb = bp->gates[b];
        double load_a;
        A = build_groups(network, bp, sinks, 0, num_pos, j, pos_nodes, a, eb->drive, eb->phase,
                         &load_a);
        set_table_entry(g, eb);
        buf_implement_node(network, g);
        buf_node_t *r = BUF(g);
        // The load and the required pair of g come from its group inverters, so those have to be
        // built before it.
        r->load = load_a;
        r->req = through_entry(eb, load_a, A);
        r->cfi = 0;
        r->phase = cell.phase;
        r->drive = cell.drive;
        load_g = eb->ipcap + w;
    }

    buf_node_t *r = BUF(node);
    r->load = load_g + load_neg;
    // Without g the huge pair leaves the inverted groups alone to set the node's required time.
    delay_time_t g_req = g != nullptr ? BUF(g)->req : huge_pair();
    r->req = through(cell.phase, cell.block, cell.drive, r->load, delay_pair_min(g_req, E));

    if (bp->debug > 10) {
        std::fputs("Trans2 data ---\n", zebout);
        std::fprintf(zebout, "\t%d groups of positive signals - a=%d, b=%d\n", j, a, b);
        std::fprintf(zebout, "\t%d partitions of negative signals -- gI=%d\n", k, C);
        std::fprintf(zebout, "\treq_a = %6.3f:%-6.3f, req_b = %6.3f:%-6.3f\n", A.rise, A.fall,
                     g_req.rise, g_req.fall);
        std::fprintf(zebout, "\treq_gI = %6.3f:%-6.3f, req_g = %6.3f:%-6.3f\n", E.rise, E.fall,
                     r->req.rise, r->req.fall);
    }
}

// Searches the combinations of cell version, inverter entries and group counts, applies the chosen
// one to the network, and calls itself on the new structure while the target is missed. It stops
// when the target is met, when neither side has two sinks to divide, or when no choice beats the
// present required time. The result counts the partitions applied, 0 meaning the network was left
// alone.
int buf_trans2_iterate(network_t *network, buf_param_t *bp, buf_fanout_data_t *data,
                       delay_pin_t *versions, double *areas, int count, double *P, double *N,
                       double target_rise, double target_fall, int *counter) {
    node_t *node = data->node;
    buf_fanout_t *sinks = data->fanouts;
    const int np = data->num_pos, nn = data->num_neg;
    const int it = ++*counter;
    // The search takes the non-inverted sinks from [0, np) and the inverted ones from np on, and P
    // and N must match this order.
    buf_sort_sinks(sinks, np + nn);
    if (bp->debug > 10) {
        std::fprintf(zebout, "******Trans2-Iteration %d -- aim to save %.3f:%.3f\n", it,
                     target_rise, target_fall);
        std::fputs("\tRequired time and Load distribution \n", zebout);
        buf_print_sinks(zebout, sinks, np + nn);
    }
    // Integer halves: the sum is zero only when each side has at most one sink.
    if (nn / 2 + np / 2 == 0) {
        if (bp->debug > 10)
            std::fputs("No possibility of balanced partitions\n", zebout);
        return 0;
    }
    const delay_time_t R0 = driver_required(node, bp);
    // The targets are savings, so they are added to the present required time to give the level to
    // reach.
    const delay_time_t T = {R0.rise + target_rise, R0.fall + target_fall};
    const delay_time_t drive = BUF(node)->drive;
    const double w = bp->wire_load;

    delay_time_t best = {-SPEED_HUGE, -SPEED_HUGE};
    double best_area = SPEED_HUGE;
    bool found = false;
    choice_t chosen;
    // Without inverted sinks the entry C has no effect on timing, load or area, so one pass is
    // enough.
    const int c_end = nn == 0 ? 1 : bp->num_inv;
    const int ab_end = np <= 1 ? 1 : bp->num_inv;
    for (int X = 0; X < count; X++) {
        if (versions[X].load > data->max_ip_load)
            continue;
        for (int C = 0; C < c_end; C++) {
            for (int k : group_counts(nn)) {
                side_t neg = time_groups(bp, sinks, np, nn, k, N, bp->gates[C]);
                for (int j : group_counts(np)) {
                    for (int a = 0; a < ab_end; a++) {
                        side_t pos = time_groups(bp, sinks, 0, np, j, P, bp->gates[a]);
                        for (int b = 0; b < ab_end; b++) {
                            // The group inverters load g, not the node; the node sees just the
                            // input of g and its wire. Without non-inverted sinks there is no g,
                            // and load and area stay zero.
                            side_t common = {pos.req, 0.0, 0.0};
                            if (np > 0) {
                                const buf_gate_t *eb = bp->gates[b];
                                common = {through_entry(eb, pos.load, pos.req), eb->area,
                                          eb->ipcap + w};
                            }
                            delay_time_t out = delay_pair_min(common.req, neg.req);
                            double load = common.load + neg.load;
                            delay_time_t C0 = through_pin(versions[X], load, out);
                            // A version with a larger input slows the driver before it, so that
                            // cost is taken off to compare versions at the driver's output, where
                            // R0 is measured.
                            C0.rise -= drive.rise * versions[X].load;
                            C0.fall -= drive.fall * versions[X].load;
                            double area = areas[X] + common.area + pos.area + neg.area;
                            // Once some choice reaches the target, only a smaller area replaces
                            // it. Until then the best required time is kept, and it serves as the
                            // fallback.
                            if (exceeds(C0, T) && area < best_area) {
                                found = true;
                                best_area = area;
                                chosen = {X, C, k, j, a, b, out, load};
                            } else if (!found && exceeds(C0, best)) {
                                best = C0;
                                chosen = {X, C, k, j, a, b, out, load};
                            }
                        }
                    }
                }
            }
        }
    }
    if (bp->debug > 10)
        std::fprintf(zebout, "Without root dupliction balanced trans2 achieves %6.3f:%-6.3f\n",
                     best.rise, best.fall);

    if (bp->interactive && !found && exceeds(best, R0) && node->nin > 1 &&
        buf_other_input_check(node, bp, chosen.X, chosen.out.rise, chosen.out.fall, chosen.load)) {
        if (bp->debug > 10)
            std::fputs("SLACK CHECK during balanced xform\n", zebout);
        // Dropping best below R0 makes the next test reject the choice, so the network is not
        // touched.
        best = {-SPEED_HUGE, -SPEED_HUGE};
    }
    if (!found && !exceeds(best, R0))
        return 0;

    int result = 1;
    node_t **pos_nodes, **neg_nodes, *g;
    buf_trans2_split_fanouts(network, bp, node, data->inv_node, sinks, np, nn, chosen.k, chosen.j,
                             &pos_nodes, &g, &neg_nodes);
    buf_trans2_build(network, bp, sinks, np, nn, node, pos_nodes, g, neg_nodes, chosen.X, chosen.C,
                     chosen.a, chosen.b, chosen.k, chosen.j);
    if (found) {
        if (bp->debug > 10)
            std::fputs("\t--- Trans2 ACHIEVES DESIRED REQUIRED TIME---\n", zebout);
    } else {
        // The node's sinks are now the group inverters: the inverted groups'
        // on the node itself, the non-inverted groups' behind g.
        std::vector<buf_fanout_t> next;
        // The sides change roles for the next round: the k inverted groups hang directly on the
        // node and count as its non-inverted sinks, while the j others hang on g, which takes the
        // place of the inverter.
        for (int l = 0; l < chosen.k; l++)
            next.push_back({0, buf_input_load(neg_nodes[l], bp->model) + w, neg_nodes[l],
                            BUF(neg_nodes[l])->req, 2});
        for (int l = 0; l < chosen.j; l++)
            next.push_back({0, buf_input_load(pos_nodes[l], bp->model) + w, pos_nodes[l],
                            BUF(pos_nodes[l])->req, 1});
        // Prefix loads describe the sinks in the order the search reads them.
        buf_sort_sinks(next.data(), (int)next.size());
        // Points into next, which therefore must not grow or go away until the nested call
        // returns.
        buf_fanout_data_t again = {data->root,       node, g, next.data(), chosen.k, chosen.j,
                                   data->max_ip_load};
        double *P2, *N2, *RP2, *RN2;
        buf_load_prefixes(next.data(), bp, chosen.k, chosen.j, &P2, &N2, &RP2, &RN2);
        // Only the missing part of the target is passed on: with R0 at 1, a target of 3 and 2
        // achieved, the next round aims to save 3 - 2 + 1 = 2.
        result += buf_trans2_iterate(network, bp, &again, versions, areas, count, P2, N2,
                                     target_rise - best.rise + R0.rise,
                                     target_fall - best.fall + R0.fall, counter);
        FREE(P2);
        FREE(N2);
        FREE(RP2);
        FREE(RN2);
    }
    // Frees only the arrays; the group nodes in them belong to the network by now.
    FREE(pos_nodes);
    FREE(neg_nodes);
    return result;
}
