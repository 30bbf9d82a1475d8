// The node-level machinery of speed_up: the two-input decomposition of a
// whole network, a node's speed decomposition spliced in with the
// resubstitution that recovers area, one pass of the fast (cutset) mode, the
// order in which chosen nodes are transformed, and the delay report.
#include "speedup/speed_int.h"

#include "foundation/util.h"
#include "network/node_algebra.h"
#include "network/node_print.h"
#include "network/substitute.h"
#include "network/sweep.h"
#include "restructure/decomp.h"
#include "shell/shell.h"
#include "speedup/new_speed.h"

#include <algorithm>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace {

constexpr const char *kSource = "speedup";

// Frees the nodes only; the array itself stays with the caller.
void free_nodes(array_t *nodes) {
    for (int i = 0; i < array_n(nodes); i++)
        node_free(array_fetch(node_t *, nodes, i));
}

// Runs both before and after the two-input decomposition, so the network has the same inverter
// style at either end.
void sweep_or_explicit(network_t *network, speed_param *sp) {
    if (sp->explicit_inverters)
        decomp_explicit_inverters(network);
    else
        network_sweep_no_latch(network);
}

// A reader met more than once in the fanout list is kept once, in first-seen order. The vector is
// a snapshot, so callers can collapse the node into its readers while they walk it, though that
// alters the fanout list.
std::vector<node_t *> distinct_fanouts(node_t *node) {
    std::vector<node_t *> fanouts;
    lsGenerator gen;
    node_t *fanout;
    foreach_fanout(node, gen, fanout) {
        if (std::find(fanouts.begin(), fanouts.end(), fanout) == fanouts.end())
            fanouts.push_back(fanout);
    }
    return fanouts;
}

// The transformation order: for each pair of the array, whether one lies in
// the other's transitive fanin, found once per node.
struct order_context {
    // Node to its position in the array being sorted; that position is the row and column of
    // in_tfi and the index into kind.
    std::unordered_map<node_t *, int> index;
    std::vector<std::vector<bool>> in_tfi; // [a][b]: b in the fanin cone of a
    std::vector<int> kind;                 // class of the node's transform
};
// The sort's comparison receives two element pointers and nothing else, so its tables reach it
// through this pointer, set only while speed_order_nodes sorts.
order_context *sorting = nullptr;

// The arguments point at array elements, hence the extra dereference. Both nodes must be in the
// index, since at() throws for a stranger.
int compare_order(const void *x, const void *y) {
    node_t *a = *(node_t *const *)x, *b = *(node_t *const *)y;
    util_assert_text(node_network(a) == node_network(b), "network == node_network(node2)", kSource);
    int ia = sorting->index.at(a), ib = sorting->index.at(b);
    int ka = sorting->kind[(size_t)ia], kb = sorting->kind[(size_t)ib];
    // Kinds 2 and 0 give -1: the node with a nonzero kind goes first, whatever the fanin relation
    // says.
    if ((ka != 0) != (kb != 0))
        return ka != 0 ? -1 : 1;
    // Past the test above the two kinds are both zero or both nonzero, so this picks the direction
    // for the pair.
    bool fanins_first = ka != 0 && kb != 0;
    // Here b feeds a. With zero kinds a goes first (-1); with nonzero kinds b does (1).
    if (sorting->in_tfi[(size_t)ia][(size_t)ib])
        return fanins_first ? 1 : -1;
    if (sorting->in_tfi[(size_t)ib][(size_t)ia])
        return fanins_first ? -1 : 1;
    return 0;
}

} // namespace

namespace speed_detail {

// Takes each name while its node is still alive, because still_there may be asked about a node
// that has since been freed.
std::vector<tracked_node> track(array_t *nodes) {
    std::vector<tracked_node> result;
    for (int i = 0; i < array_n(nodes); i++) {
        node_t *node = array_fetch(node_t *, nodes, i);
        result.push_back({node, node->name != nullptr ? node->name : ""});
    }
    return result;
}

// Compares the pointer without following it, so a deleted node does no harm here. The lookup by
// name must lead back to the same node; an unnamed node counts as gone.
bool still_there(network_t *network, const tracked_node &t) {
    return !t.name.empty() && network_find_node(network, t.name.c_str()) == t.node;
}

} // namespace speed_detail

int speed_two_input_decomp(network_t *network, speed_param *sp) {
    if (sp->new_mode && sp->model == DELAY_MODEL_MAPPED) {
        if (sp->interactive)
            std::fputs("INFO: For mapped network, 2-input decomp BYPASSED\n", zebout);
        return 0;
    }
    sweep_or_explicit(network, sp);
    util_assert_text(speed_delay_trace(network, sp), "speed_delay_trace(network, speed_param)",
                     kSource);
    // The three settings are overridden for the loop and put back after it; a return added in
    // between would leave the caller's record changed.
    int attempts = sp->attempts, debug = sp->debug, aggressive = sp->aggressive;
    sp->attempts = 1;
    sp->debug = 0;
    sp->aggressive = 1;
    // A decomposition deletes only the node itself and nodes before it in
    // this order (fanins that nothing reads any more), so the order stays
    // good for the nodes still to come.
    array_t *order = network_dfs(network);
    for (int i = 0; i < array_n(order); i++) {
        node_t *node = array_fetch(node_t *, order, i);
        if (node->type != INTERNAL)
            continue;
        // The simplified function moves into the existing node, so the pointers held in the order
        // array stay valid.
        node_replace(node, node_simplify(node, nullptr, 1));
        // The final 1 makes the decomposition use the stored arrivals. Fanins come earlier in the
        // order, so their arrivals already reflect their own decomposition.
        speed_decomp_node(network, node, sp, 1);
    }
    array_free(order);
    sp->attempts = attempts;
    sp->debug = debug;
    sp->aggressive = aggressive;
    if (sp->reclaim_area)
        speed_resub_network(network);
    sweep_or_explicit(network, sp);
    return 0;
}

void speed_decomp_node(network_t *network, node_t *node, speed_param *sp, int two_input) {
    // Constants and single cubes of at most two inputs need no split: ab is left alone, while
    // ab'+a'b has two cubes and goes on.
    if (node->type != INTERNAL || node_num_literal(node) == 0 ||
        (node->nin <= 2 && node_num_cube(node) <= 1)) {
        // The fanins may have been rebuilt already, so the arrival is refreshed for the readers
        // that come later.
        speed_update_node_arrival(node, sp);
        return;
    }
    array_t *nodes = speed_decomp(node, sp, two_input);
    if (nodes == nullptr)
        util_fail(kSource, "Speed_decomp returned a null array");
    // The splice takes over the nodes, which leaves just the array to free here.
    speed_replace_by_decomp(network, node, nodes, sp);
    array_free(nodes);
}

// Relies on the array layout of speed_decomp: output copy, root, then the rest with fanouts before
// fanins. The node may be collapsed away at the end, so a caller must check that it is still there
// before using it again.
void speed_replace_by_decomp(network_t *network, node_t *node, array_t *nodes, speed_param *sp) {
    int n = array_n(nodes);
    // Three entries are the output copy, the root and one more node, which is no real split. The
    // copies are dropped and the node is merely simplified.
    if (n < 4) {
        free_nodes(nodes);
        node_replace(node, node_simplify(node, nullptr, 1));
        speed_update_arrival(node, sp);
        return;
    }
    node_free(array_fetch(node_t *, nodes, 0));
    node_t *root = array_fetch(node_t *, nodes, 1);
    // Read now, because the root is given up to node_replace below.
    delay_time_t arrival = speed_node_arrival(root, sp);

    // Holds the entries not yet in the network. With n = 5 the walk goes 4, 3, 2, and the copies
    // saved for them hold {2,3}, {2} and {}. Each node thus gets the entries on its fanout side as
    // excluded candidates, so it is not rewritten in terms of its own readers.
    st_table *unplaced = st_new_table(st_compare_pointers, st_hash_pointer);
    for (int i = 2; i < n; i++)
        st_insert(unplaced, array_fetch(node_t *, nodes, i), 0);
    std::vector<node_t *> single;
    std::vector<std::pair<node_t *, st_table *>> resub;
    // Backwards through a fanout-first array, so fanins join the network before the nodes that
    // read them.
    for (int i = n - 1; i >= 2; i--) {
        node_t *c = array_fetch(node_t *, nodes, i);
        node_t *key = c;
        st_delete(unplaced, &key, nullptr);
        // Copies of inputs can go, since the other copies already point at the decomposed node's
        // real fanins.
        if (node_function(c) == NODE_PI) {
            node_free(c);
            continue;
        }
        network_add_node(network, c);
        if (c->nin <= 1)
            single.push_back(c);
        else if (sp->reclaim_area)
            resub.push_back({c, st_copy(unplaced)});
    }
    // The node keeps its identity and its readers and takes over the root's function, so it must
    // come after the root's fanins have joined the network.
    node_replace(node, root);
    speed_set_arrival(node, arrival.rise, arrival.fall);
    st_release_table(unplaced);

    for (auto &[c, excluded] : resub) {
        if (sp->debug) {
            std::fputs("Trying resub for", zebout);
            node_print_eqn(zebout, c);
        }
        if (speed_resub_node(network, c, excluded)) {
            network_delete_node(network, c);
        } else if (sp->debug) {
            std::fputs("After resub", zebout);
            node_print_eqn(zebout, c);
        }
        st_release_table(excluded);
    }
    // In fanin-first order: collapsing one deletes only it and nodes before it.
    if (!sp->explicit_inverters)
        for (node_t *c : single)
            speed_collapse_into_fanouts(network, c);
    // The root itself may have come out as a buffer or inverter; it is folded into its readers
    // unless it drives an output.
    if (node->nin == 1 && !speed_fanout_is_po(node))
        speed_collapse_into_fanouts(network, node);
}

// Looks for small nodes sharing a fanin with this one and tries to express it through them.
// Success means it shrank to a single input and its readers absorbed it; deletion is left to the
// caller.
int speed_resub_node(network_t *network, node_t *node, st_table *excluded) {
    (void)network;
    if (node->type == PRIMARY_INPUT || node->type == PRIMARY_OUTPUT ||
        node_num_literal(node) == 0 || node_num_fanout(node) > 1)
        return 0;
    array_t *candidates = array_alloc(sizeof(node_t *), 0);
    for (int i = 0; i < node->nin; i++) {
        lsGenerator gen;
        node_t *fanout;
        foreach_fanout(node->fanin[i], gen, fanout) {
            if (fanout->nin <= 2 && (excluded == nullptr || !st_is_member(excluded, fanout)))
                array_insert_last(node_t *, candidates, fanout);
        }
    }
    // A node that reads two of the fanins was gathered twice; sorting by id brings the copies
    // together for array_uniq.
    array_sort(candidates, node_compare_id);
    array_uniq(candidates, node_compare_id, nullptr);
    int result = 0;
    for (int i = 0; i < array_n(candidates) && result == 0; i++) {
        node_t *candidate = array_fetch(node_t *, candidates, i);
        if (node_num_fanout(candidate) > 1 || !node_substitute(node, candidate, 0))
            continue;
        // A partial gain is kept: abc with candidate ab becomes that candidate and c, still two
        // inputs, and the next candidate is tried. Plain ab becomes one input and goes on to be
        // collapsed.
        if (node->nin > 1)
            continue;
        for (node_t *fanout : distinct_fanouts(node))
            node_collapse(fanout, node);
        // A reader that still holds on to the node keeps the result at 0, so the node is not
        // deleted under it.
        if (node_num_fanout(node) == 0)
            result = 1;
    }
    array_free(candidates);
    return result;
}

void speed_resub_network(network_t *network) {
    // One deletion can open the way for another, so passes repeat until one deletes nothing. Each
    // further pass costs at least one node, which bounds the loop.
    for (bool deleted = true; deleted;) {
        deleted = false;
        // Resubstituting a node changes only it and its readers; the node
        // itself is the only one deleted.
        std::vector<node_t *> nodes;
        // Copied out first, because deleting a node unlinks its item from the list being walked.
        for (ls_item *item = network->nodes->first; item != nullptr; item = item->next)
            nodes.push_back((node_t *)item->data);
        for (node_t *node : nodes) {
            if (speed_resub_node(network, node, nullptr)) {
                network_delete_node(network, node);
                deleted = true;
            }
        }
    }
}

// Needs a current delay trace, on which the critical slack, the weights and the cut all rest.
void speed_up_network(network_t *network, speed_param *sp) {
    speed_set_crit_slack(network, sp);
    st_table *weights = speed_compute_weights(network, sp, nullptr);
    array_t *cutset = speed_compute_cutset(network, weights);
    array_t *order = speed_order_nodes(cutset, sp, nullptr);
    array_free(cutset);

    // Absorbing one chosen node may collapse and delete another that lies in
    // its region; such a node is passed over.
    std::vector<speed_detail::tracked_node> chosen = speed_detail::track(order);
    // Every region is absorbed before the first decomposition starts, and each node is checked
    // again just before use.
    for (const auto &t : chosen)
        if (speed_detail::still_there(network, t))
            speed_absorb_region(t.node, sp);
    for (const auto &t : chosen) {
        if (!speed_detail::still_there(network, t) || t.node->type != INTERNAL)
            continue;
        if (sp->debug) {
            std::fputs("\nSPEED DECOMPOSING NODE \t ", zebout);
            node_print_eqn(zebout, t.node);
        }
        speed_decomp_node(network, t.node, sp, 0);
    }

    for (ls_item *item = network->po->first; item != nullptr; item = item->next) {
        node_t *po = (node_t *)item->data;
        node_t *d = po->fanin[0];
        node_function_t f = node_function(d);
        if (f != NODE_BUF && f != NODE_INV)
            continue;
        // The output is wired to the buffer's source, which takes one reader away from the buffer;
        // the other readers absorb it below.
        if (f == NODE_BUF)
            util_assert_text(node_patch_fanin(po, d, d->fanin[0]),
                             "node_patch_fanin(fo, fanin, fanin_in)", kSource);
        for (node_t *fanout : distinct_fanouts(d))
            node_collapse(fanout, d);
        // Also removes fanins that only this node read, on down the cone.
        if (node_num_fanout(d) == 0)
            speed_delete_node_recur(network, d);
    }
    array_free(order);
    st_release_table(weights);
}

// Sorts a duplicate: the given array is untouched and the caller frees the result.
array_t *speed_order_nodes(array_t *nodes, speed_param *sp, st_table *weights) {
    array_t *result = array_dup(nodes);
    order_context context;
    int n = array_n(result);
    for (int i = 0; i < n; i++)
        context.index.emplace(array_fetch(node_t *, result, i), i);
    context.in_tfi.assign((size_t)n, std::vector<bool>((size_t)n, false));
    context.kind.assign((size_t)n, 0);
    for (int i = 0; i < n; i++) {
        node_t *node = array_fetch(node_t *, result, i);
        if (weights != nullptr) {
            // The class of a node is the kind of its chosen transform.
            new_wght_t *w = nullptr;
            util_assert_text(st_lookup(weights, node, &w),
                             "st_lookup(sort_info_table, (char *)node1, (char **)&wght1)", kSource);
            nsp_transform_t *row = w != nullptr ? nsp_transform_get(sp, w->best) : nullptr;
            context.kind[(size_t)i] = row != nullptr ? row->kind : 0;
        }
        // The level limit is large enough to take in the whole fanin cone.
        array_t *tfi = network_tfi(node, 1073741824);
        for (int k = 0; k < array_n(tfi); k++) {
            auto at = context.index.find(array_fetch(node_t *, tfi, k));
            // The node itself is left out, so it never counts as its own fanin.
            if (at != context.index.end() && at->second != i)
                context.in_tfi[(size_t)i][(size_t)at->second] = true;
        }
        array_free(tfi);
    }
    // The context is a local, so the pointer must not outlive the sort; the earlier value is
    // restored rather than cleared.
    order_context *outer = sorting;
    sorting = &context;
    array_sort(result, compare_order);
    sorting = outer;
    return result;
}

// Without outputs the starting values are printed as they stand, 10000 or its negation.
void speed_report_delay_data(FILE *stream, network_t *network) {
    delay_time_t latest = {-SPEED_HUGE, -SPEED_HUGE}, max_slack = latest;
    delay_time_t min_slack = {SPEED_HUGE, SPEED_HUGE}, negative = {0.0, 0.0};
    int failing = 0;
    for (ls_item *item = network->po->first; item != nullptr; item = item->next) {
        node_t *po = (node_t *)item->data;
        delay_time_t arrival = delay_arrival_time(po);
        delay_time_t slack = delay_slack_time(po);
        // An output fails when either edge is late. Slack (-1, 2) counts as one failure and adds
        // -1 to the rise total and nothing to the fall total.
        if (std::min(slack.rise, slack.fall) < 0)
            failing++;
        negative.rise += std::min(slack.rise, 0.0);
        negative.fall += std::min(slack.fall, 0.0);
        // Rise and fall are maximised apart, so the pair may mix outputs: arrivals (3,5) and (4,2)
        // report (4,5).
        latest = {std::max(latest.rise, arrival.rise), std::max(latest.fall, arrival.fall)};
        max_slack = {std::max(max_slack.rise, slack.rise), std::max(max_slack.fall, slack.fall)};
        min_slack = {std::min(min_slack.rise, slack.rise), std::min(min_slack.fall, slack.fall)};
    }
    std::fprintf(stream, "# of outputs:          %d\n", network_num_po(network));
    std::fprintf(stream, "total gate area:       %2.2f\n", speed_network_area(network));
    std::fprintf(stream, "maximum arrival time: (%2.2f,%2.2f)\n", latest.rise, latest.fall);
    std::fprintf(stream, "maximum po slack:     (%2.2f,%2.2f)\n", max_slack.rise, max_slack.fall);
    std::fprintf(stream, "minimum po slack:     (%2.2f,%2.2f)\n", min_slack.rise, min_slack.fall);
    std::fprintf(stream, "total neg slack:      (%2.2f,%2.2f)\n", negative.rise, negative.fall);
    std::fprintf(stream, "# of failing outputs:  %d\n", failing);
}

void speed_decomp_node_with(network_t *network, node_t *node, double area_weight, int model) {
    speed_param sp;
    sp.interactive = 0;
    // With no arguments this just fills in the defaults, so the caller's area weight and model
    // must be set after it.
    speed_parse_options(&sp, 0, nullptr);
    sp.area_weight = area_weight;
    sp.model = model;
    // Comes after the model is set, since the model decides whether a library is needed. On
    // failure the node is left as it was and the reason is in the error buffer.
    if (!speed_set_library_params(&sp, 0))
        return;
    speed_decomp_node(network, node, &sp, 0);
}
