/*
 * Estimates the arrival a match pin will see behind a node with several fanouts, before the real
 * fanout tree exists. The per-node state is the record in BIN(node)->fanout, which holds two
 * entries per sink, one for each polarity, with arrival curves hanging from them. fanout_est_alloc
 * makes the record empty; fanout_est_commit_node then obtains a tree, reads the curves off it and
 * frees it. fanout_est_get_pin_info translates a match pin into a node, a fanout index and a
 * polarity, and fanout_est_pin_arrival evaluates the curves found there. The commit has to come
 * before the arrival query, which asserts that the entry has a leaf.
 */
#include "mapping/fanout/fanout_est.h"

#include "foundation/util.h"
#include "mapping/fanout/fanout_alg.h"
#include "mapping/fanout/fanout_delay.h"
#include "mapping/fanout/fanout_tree.h"
#include "mapping/fanout/fanout_util.h"
#include "mapping/fanout/two_level.h"
#include "mapping/library.h"
#include "mapping/map_int.h"
#include "mapping/prim.h"
#include "network/node_algebra.h"

#include <cmath>
#include <vector>

namespace {

const char *const kSource = "fanout_est";
const double kInfinity = 1073741824.0;

// The result may be null when the node has a BIN record but no fanout record yet, so callers that
// need one assert it themselves.
multi_fanout_t *record_of(node_t *node) {
    util_assert(BIN(node) != NIL(bin_t), kSource);
    return BIN(node)->fanout;
}

// Such an inverter is no branching point; fanout_est_get_pin_info walks through it and just flips
// the polarity.
bool is_single_fanout_inverter(node_t *node) {
    return node->type == INTERNAL && node->nin == 1 && node_function(node) == NODE_INV &&
           node_num_fanout(node) == 1;
}

// Callback for fanout_tree_extract_leaves, which hands back the record as target. The curves pass
// to a leaf on the record's list, so fanout_est_free releases them. The entry keeps the sink's own
// load and the leaf the load of the gate driving it; fanout_est_pin_arrival needs both.
void take_leaf(void *target, int index, int polarity, double sink_load, fanout_leaf_t leaf) {
    multi_fanout_t *record = (multi_fanout_t *)target;
    util_assert(index >= 0 && index < record->n, kSource);
    util_assert(polarity == POLAR_X || polarity == POLAR_Y, kSource);
    fanout_est_leaf_t *kept = fanout_est_new_leaf(record);
    kept->load = leaf.load;
    kept->rise = leaf.arrival.rise;
    kept->fall = leaf.arrival.fall;
    record->entries[polarity][index] = {sink_load, kept};
}

// The sink of the other polarity sees its partner's curves, through the
// best inverter unless polarity delays are ignored.
void fanout_est_fill_polarity(multi_fanout_t *record, fanout_est_entry_t *target,
                              fanout_est_entry_t *existing) {
    target->load = existing->load;
    fanout_est_leaf_t *leaf = fanout_est_new_leaf(record);
    leaf->load = existing->load;
    target->leaf = leaf;
    fanout_est_leaf_t *from = existing->leaf;
    // The curves are duplicated, not shared, because fanout_est_free releases the curves of every
    // leaf and would otherwise free the same pair twice.
    if (map_run_options().polarity_delay == 0) {
        leaf->rise = pwl_dup(from->rise);
        leaf->fall = pwl_dup(from->fall);
        return;
    }
    n_gates_t bounds;
    fanout_delay_get_bounds(&bounds);
    delay_time_t best = {kInfinity, kInfinity};
    for (int i = bounds.inverter_start; i < bounds.source_start; i++) {
        // The inverter takes the sink's place on the existing tree gate, so the sink's load is
        // swapped for the inverter's input load. With a gate load of 5.0, a sink of 1.0 and an
        // inverter input of 1.5, the gate is evaluated at 1.5 + (5.0 - 1.0) = 5.5.
        double input_load = fanout_delay_get_buffer_load(i) + (from->load - existing->load);
        bin_pin_info_t pin = bin_pin_info_template();
        pin.arrival = bin_eval_pwl_pair(from->rise, from->fall, input_load);
        delay_pwl_t out = bin_gate_pwl(fanout_delay_get_buffer_gate(i), 1, &pin);
        // The new inverter drives this one sink, hence the evaluation at the sink's load, which is
        // also the load stored in the new leaf.
        delay_time_t at = bin_eval_pwl_pair(out.rise, out.fall, existing->load);
        double d = std::max(at.rise, at.fall);
        // Inverters are ranked by the later of their two edges, and on a tie the earlier index
        // stays. Whichever pair of curves loses is freed at once, so the leaf ends up owning a
        // single pair.
        if (d < std::max(best.rise, best.fall)) {
            best = {d, d};
            if (leaf->rise != nullptr) {
                pwl_free(leaf->rise);
                pwl_free(leaf->fall);
            }
            leaf->rise = out.rise;
            leaf->fall = out.fall;
        } else {
            pwl_free(out.rise);
            pwl_free(out.fall);
        }
    }
    // Fails when the library offers no inverter, or none with an arrival below kInfinity.
    util_assert(leaf->rise != nullptr, kSource);
}

// A tree that an iterated fanout pass kept at the node serves the node's
// estimation when its source is one of the node's and its sinks are the
// node's fanouts, each once. Covers that overlap (internal fanout) give
// sinks that reach the signal elsewhere than through its own fanouts.
bool fits_record(node_t *node) {
    multi_fanout_t *record = BIN(node)->fanout;
    node_t *source = (node_t *)MAP(node)->fanout_tree_source;
    bool inverter_point = fanout_est_inverter_point(node);
    if (source != node && !(inverter_point && source == node->fanin[0]))
        return false;
    array_t *tree = (array_t *)MAP(node)->fanout_tree;
    // Rejecting repeats here and comparing the count at the end together make the sinks a
    // permutation of the fanout indices. For n = 3, indices 0, 0, 1 fail at the second 0, and
    // indices 0, 2 fail because 2 sinks are not 3.
    std::vector<char> seen((size_t)record->n, 0);
    int sinks = 0;
    for (int i = 0; i < array_n(tree); i++) {
        fanout_node_t *sink = fanout_tree_node(tree, i);
        if (sink->type != SINK_NODE)
            continue;
        // In these trees the link's pin holds a fanout index of the node, not a gate pin number,
        // which is why it is checked against record->n.
        int k = sink->link->pin;
        if (k < 0 || k >= record->n || seen[(size_t)k])
            return false;
        seen[(size_t)k] = 1;
        sinks++;
    }
    return sinks == record->n;
}

int pin_index_of(node_t *sink, int entry) {
    return MAP(sink)->pin_info[entry].fanout_index;
}

} // namespace

// In a chain of an input and two inverters only the first inverter qualifies, since the fanin of
// the second is itself an inverter.
bool fanout_est_inverter_point(node_t *node) {
    if (node->nin != 1 || node_function(node) != NODE_INV)
        return false;
    node_function_t f = node_function(node->fanin[0]);
    return f == NODE_PI || f == NODE_0 || f == NODE_1 || f == NODE_AND || f == NODE_OR;
}

// The caller stores the record in BIN(node)->fanout. The index given to a fanout is its position
// in node_get_fanout order, so the record is valid only while the node's fanouts stay as they are.
multi_fanout_t *fanout_est_alloc(node_t *node) {
    int n = node_num_fanout(node);
    util_assert(n >= 2, kSource);
    multi_fanout_t *record = ALLOC(multi_fanout_t, 1);
    record->n = n;
    record->leaves = nullptr;
    record->index_table = st_new_table(st_compare_pointers, st_hash_pointer);
    for (int i = 0; i < n; i++)
        st_insert(record->index_table, node_get_fanout(node, i), i);
    for (int p = POLAR_X; p <= POLAR_Y; p++) {
        // kInfinity and a null leaf mean "not known yet"; fanout_est_build_tree relies on the null
        // leaves to tell which polarity the tree served.
        record->load[p] = kInfinity;
        record->entries[p] = ALLOC(fanout_est_entry_t, n);
        for (int i = 0; i < n; i++)
            record->entries[p][i] = {kInfinity, nullptr};
    }
    record->best_is_inverter = 0;
    record->polarity = fanout_est_inverter_point(node) ? POLAR_Y : POLAR_X;
    return record;
}

void fanout_est_free_record(node_t *node) {
    multi_fanout_t *record = record_of(node);
    // The leaves go first, because the head of their list lives in the record released below.
    fanout_est_free(node);
    st_release_table(record->index_table);
    util_release(record->entries[POLAR_X]);
    util_release(record->entries[POLAR_Y]);
    util_release(record);
    BIN(node)->fanout = nullptr;
}

// Finds the branching point behind a match pin and which of its fanouts leads there. Without a
// match, pin_info->node is a primary output and pin is ignored; with one, pin_info->node is the
// node bound to the pin. The answer is left in leaf, fanout_index and pin_polarity.
void fanout_est_get_pin_info(prim_t *match, int pin, bin_pin_info_t *pin_info) {
    node_t *v, *w = nullptr;
    if (match == nullptr) {
        node_t *input_fanout = pin_info->node;
        util_assert(input_fanout->type == PRIMARY_OUTPUT, kSource);
        v = input_fanout->fanin[0];
        w = input_fanout;
    } else {
        prim_t *prim = match;
        util_assert(pin >= 0 && pin < prim->ninputs, kSource);
        v = pin_info->node;
        // A pattern input read twice (a gate of a pin used twice, in a
        // library without inverter pairs) meets the signal at its first
        // reader: the pin's arrival is that branch's.
        prim_node_t *node = prim->inputs[pin];
        for (prim_edge_t *edge = prim->edges; edge != nullptr; edge = edge->next)
            if (edge->this_node == node && edge->connected != nullptr) {
                w = edge->connected->binding;
                break;
            }
    }
    int flip = 0;
    // w trails one step behind v, so it ends as the direct fanout of v on this path, the key of
    // index_table. If a primary output reads an inverter a, whose fanin g has 3 fanouts, the walk
    // stops with v = g, w = a and flip = 1.
    while (is_single_fanout_inverter(v)) {
        w = v;
        v = v->fanin[0];
        flip = 1 - flip;
    }
    // A signal with one fanout gets no tree, so there is nothing to estimate; the null leaf and
    // the -1 values mark that.
    if (node_num_fanout(v) == 1) {
        pin_info->leaf = nullptr;
        pin_info->fanout_index = -1;
        pin_info->pin_polarity = -1;
        return;
    }
    multi_fanout_t *record = record_of(v);
    util_assert(record != NIL(multi_fanout_t), kSource);
    int index = -1;
    int found = w != nullptr && st_lookup_int(record->index_table, w, &index);
    util_assert(found, kSource);
    pin_info->leaf = v;
    pin_info->fanout_index = index;
    // An odd number of inverters on the way asks for the polarity opposite to the node's own.
    pin_info->pin_polarity = flip ? 1 - record->polarity : record->polarity;
}

// The tree was built with a default load for the sink; here that share is replaced by the load
// asked for. With a leaf load of 6, an entry load of 2 and a real load of 3, the curves are
// evaluated at 6 + (3 - 2) = 7.
delay_time_t fanout_est_pin_arrival(bin_pin_info_t *pin_info, double load) {
    util_assert(pin_info->leaf != NIL(node_t), kSource);
    util_assert(pin_info->pin_polarity == POLAR_X || pin_info->pin_polarity == POLAR_Y, kSource);
    multi_fanout_t *record = record_of(pin_info->leaf);
    util_assert(record != NIL(multi_fanout_t), kSource);
    util_assert(pin_info->fanout_index >= 0 && pin_info->fanout_index < record->n, kSource);
    fanout_est_entry_t *entry = &record->entries[pin_info->pin_polarity][pin_info->fanout_index];
    fanout_est_leaf_t *leaf = entry->leaf;
    util_assert(leaf != NIL(fanout_est_leaf_t), kSource);
    return bin_eval_pwl_pair(leaf->rise, leaf->fall, leaf->load + (load - entry->load));
}

// Fills the record's curves, then settles the load on each polarity's source and whether the node
// is treated as an inverter. It needs a node with at least two fanouts whose record is already
// allocated.
void fanout_est_commit_node(node_t *node, const map_options_t *options) {
    util_assert(node_num_fanout(node) >= 2 && BIN(node)->fanout != NIL(multi_fanout_t), kSource);
    multi_fanout_t *record = BIN(node)->fanout;
    fanout_est_build_tree(node);
    // fanout_est_build_tree has freed the tree by now but leaves the source pointer set, and the
    // cases below depend on it.
    node_t *source = (node_t *)MAP(node)->fanout_tree_source;
    if (options->inverter_source_mode == 0 || record->polarity == POLAR_X) {
        if (source == node) {
            record->best_is_inverter = 0;
            return;
        }
        util_assert(node->nin == 1 && node_function(node) == NODE_INV, kSource);
        util_assert(record->polarity == POLAR_Y, kSource);
        record->best_is_inverter = 1;
        // The tree starts at the node's fanin, so the node itself is reduced to a default
        // inverter: its earlier cost is discarded before the update, and no tree load remains on
        // POLAR_Y.
        pwl_free(BIN(node)->cost);
        BIN(node)->cost = pwl_create_empty();
        bin_pin_info_t pin = bin_pin_info_template();
        pin.node = node->fanin[0];
        bin_update_node(node, bin_new_gate_bucket(lib_default_inverter(), 1, &pin));
        record->load[POLAR_Y] = 0.0;
        return;
    }
    record->best_is_inverter = 1;
    // The tree gave a load for its own source only; the other polarity is given the same figure.
    // The node is POLAR_Y here, as POLAR_X returned above.
    if (source == node)
        record->load[POLAR_X] = record->load[POLAR_Y];
    else
        record->load[POLAR_Y] = record->load[POLAR_X];
}

// Reuses a kept tree if it fits the record, otherwise builds one, and turns it into curves for
// both polarities of every sink. The tree is consumed: it is freed and the pointer cleared, so a
// later call has to build again.
void fanout_est_build_tree(node_t *node) {
    map_node_t *map = MAP(node);
    if (map->fanout_tree != nullptr && !fits_record(node))
        fanout_est_drop_kept_tree(node);
    if (map->fanout_tree == nullptr)
        fanout_est_optimize_trees(node);
    node_t *source = (node_t *)map->fanout_tree_source;
    array_t *fanout_tree = (array_t *)map->fanout_tree;
    util_assert(source != NIL(node_t), kSource);
    util_assert(fanout_tree != NIL(array_t), kSource);
    multi_fanout_t *record = BIN(node)->fanout;
    util_assert(node_num_fanout(node) >= 2, kSource);
    // A tree rooted at the fanin of an inverter point starts from the opposite polarity.
    int q = source == node ? record->polarity : 1 - record->polarity;
    // The source stays registered while the leaves and the load are read from the tree, and is
    // removed before the tree is freed.
    fanout_delay_add_pwl_source(source, q);
    fanout_tree_extract_leaves(record, take_leaf, fanout_tree);
    record->load[q] = fanout_tree_get_load(fanout_tree);
    fanout_delay_free_sources();
    fanout_tree_free(fanout_tree, 1);
    map->fanout_tree = nullptr;
    for (int k = 0; k < record->n; k++) {
        fanout_est_entry_t *x = &record->entries[POLAR_X][k];
        fanout_est_entry_t *y = &record->entries[POLAR_Y][k];
        // The tree serves each sink in one polarity; the assertion guards that before the missing
        // one is derived from it.
        int existing_leaves = (x->leaf != nullptr) + (y->leaf != nullptr);
        util_assert(existing_leaves == 1, kSource);
        if (x->leaf != nullptr)
            fanout_est_fill_polarity(record, y, x);
        else
            fanout_est_fill_polarity(record, x, y);
    }
}

// Tries up to four trees, indexed [p][q]: p is the polarity in which all sinks want the signal, q
// that of the source. Away from an inverter point there is no second source, and the two
// combinations without one keep the worst cost.
void fanout_est_optimize_trees(node_t *node) {
    node_t *sources[2] = {node, nullptr};
    if (fanout_est_inverter_point(node)) {
        sources[POLAR_X] = node->fanin[0];
        sources[POLAR_Y] = node;
    }
    fanout_alg_t alg{};
    if (map_run_options().load_estimation == 1)
        noalg_init(nullptr, &alg);
    else
        balanced_init(nullptr, &alg);
    fanout_info_t fanout_info[2][2];
    array_t *trees[2][2];
    fanout_cost_t costs[2][2];
    for (int p = POLAR_X; p <= POLAR_Y; p++) {
        fanout_est_default_nand2(node, fanout_info[p], p);
        for (int q = POLAR_X; q <= POLAR_Y; q++) {
            trees[p][q] = fanout_tree_alloc();
            costs[p][q] = {MINUS_INFINITY, kInfinity};
            if (sources[q] == nullptr)
                continue;
            fanout_delay_add_pwl_source(sources[q], q);
            int produced = (*alg.optimize)(fanout_info[p], trees[p][q], &costs[p][q]);
            util_assert(produced, kSource);
            fanout_tree_build_rooted(trees[p][q]);
            fanout_delay_free_sources();
        }
    }
    fanout_cost_t best[2];
    // First the better sink polarity is taken for each source, then the better source; p is looked
    // up again for the chosen q.
    for (int q = POLAR_X; q <= POLAR_Y; q++)
        best[q] = fanout_cost_better(costs[POLAR_X][q], costs[POLAR_Y][q]) ? costs[POLAR_X][q]
                                                                           : costs[POLAR_Y][q];
    int q = fanout_cost_better(best[POLAR_X], best[POLAR_Y]) ? POLAR_X : POLAR_Y;
    int p = fanout_cost_better(costs[POLAR_X][q], costs[POLAR_Y][q]) ? POLAR_X : POLAR_Y;
    MAP(node)->fanout_tree_source = sources[q];
    // Sinks are indexed before the groups below free their links. Trees that went through
    // fanout_tree_index_sinks are later freed with 1, the plain ones with 0.
    MAP(node)->fanout_tree = fanout_tree_index_sinks(trees[p][q]);
    for (int i = POLAR_X; i <= POLAR_Y; i++) {
        fanout_info_free(&fanout_info[i][0], 1);
        fanout_info_free(&fanout_info[i][1], 1);
        for (int j = POLAR_X; j <= POLAR_Y; j++)
            if (i != p || j != q)
                fanout_tree_free(trees[i][j], 0);
    }
}

// Describes n identical sinks, all in the given polarity, because the gates that will read the
// signal are not chosen yet. Link k carries fanout index k as its pin and no node; the other group
// stays empty.
void fanout_est_default_nand2(node_t *node, fanout_info_t *groups, int polarity) {
    static const char *const kDefaults[] = {"f=!(a*b);", "f=(a*b);", "f=!(a+b);", "f=(a+b);"};
    lib_gate_t *default_nand2 = nullptr;
    // The texts are in order of preference: the first one the library can match supplies the load,
    // and the remaining ones are skipped.
    for (const char *text : kDefaults)
        if (default_nand2 == nullptr)
            default_nand2 = lib_choose_smallest_gate(map_run_options().library, text);
    util_assert(default_nand2 != NIL(lib_gate_t), kSource);
    groups[0] = fanout_info_empty();
    groups[1] = fanout_info_empty();
    double load = delay_pin_load(default_nand2->delay_info[0]);
    int n = BIN(node)->fanout->n;
    for (int k = 0; k < n; k++) {
        gate_link_t link = {nullptr, k, load, ZERO_DELAY};
        fanout_info_add_link(&groups[polarity], &link);
    }
    fanout_info_init(&groups[0]);
    fanout_info_init(&groups[1]);
}

void fanout_est_drop_kept_tree(node_t *node) {
    map_node_t *map = MAP(node);
    if (map == nullptr || map->fanout_tree == nullptr)
        return;
    fanout_tree_free((array_t *)map->fanout_tree, 1);
    map->fanout_tree = nullptr;
    map->fanout_tree_source = nullptr;
}

// The curves start out null, which fanout_est_free accepts. The leaf belongs to the record's list
// from here on; entries merely point at it.
fanout_est_leaf_t *fanout_est_new_leaf(multi_fanout_t *record) {
    fanout_est_leaf_t *leaf = ALLOC(fanout_est_leaf_t, 1);
    *leaf = {0.0, nullptr, nullptr, record->leaves};
    record->leaves = leaf;
    return leaf;
}

void fanout_est_free(node_t *node) {
    util_assert(BIN(node)->fanout != NIL(multi_fanout_t), kSource);
    multi_fanout_t *record = BIN(node)->fanout;
    for (fanout_est_leaf_t *leaf = record->leaves, *next; leaf != nullptr; leaf = next) {
        next = leaf->next;
        if (leaf->rise != nullptr)
            pwl_free(leaf->rise);
        if (leaf->fall != nullptr)
            pwl_free(leaf->fall);
        util_release(leaf);
    }
    record->leaves = nullptr;
}

// The bindings are compared before anything is replaced, so a result of 1 leaves the root's
// pin_info as it was.
int fanout_est_refresh_pin_info(prim_t *match) {
    match->latch_type = (latch_type_t)-1;
    node_t *root = map_match_root(match);
    map_node_t *map = MAP(root);
    if (map->ninputs != match->ninputs)
        return 1;
    for (int i = 0; i < match->ninputs; i++)
        if (map->save_binding[i] != match->inputs[i]->binding)
            return 1;
    if (map->pin_info != nullptr)
        util_release(map->pin_info);
    // A match without inputs still gets room for one element, so the array is not requested with
    // size zero.
    map->pin_info = ALLOC(fanin_fanout_t, match->ninputs > 0 ? match->ninputs : 1);
    for (int i = 0; i < match->ninputs; i++) {
        bin_pin_info_t pin = bin_pin_info_template();
        pin.node = match->inputs[i]->binding;
        fanout_est_get_pin_info(match, i, &pin);
        map->pin_info[i] = {pin.leaf, pin.fanout_index};
    }
    return 0;
}

void fanout_est_install_pin_index() {
    fanout_tree_set_pin_index(pin_index_of);
}
