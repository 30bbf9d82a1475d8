// Fanout tree records: building, rooting, evaluation, the consistency check,
// copying, printing and freeing; realisation in the network, indexed sink
// copies and leaf extraction.
#include "mapping/fanout/fanout_tree.h"

#include "foundation/util.h"
#include "mapping/fanout/fanout_delay.h"
#include "mapping/fanout/virt_net.h"
#include "mapping/fanout/virtual_delay.h"
#include "mapping/library.h"
#include "network/node_algebra.h"
#include "shell/shell.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

// Represents a fanout tree as one flat array of nodes in pre-order and turns it into linked,
// evaluated and finally real network structure. Sinks and buffers are appended first, then
// fanout_tree_build_rooted links the children and marks the roots; the later steps start from
// those roots. Evaluation carries required times from the sinks up to the source, while leaf
// extraction carries arrivals the other way. Child pointers refer into the array's own storage, so
// nothing may be appended once they are set. Inverter tests in the checking and printing walks
// depend on file-level bounds that have to be loaded beforehand.
const char *kSource = "fanout_tree";

// Starts out as a sink, so fanout_tree_add_sink only fills in the link, while
// fanout_tree_add_buffer overrides the type, gate index and arity.
const fanout_node_t kTemplate = {
    SINK_NODE,      nullptr,       -1,           0,       nullptr, nullptr, 0, 0.0,
    MINUS_INFINITY, PLUS_INFINITY, 1073741824.0, nullptr, nullptr};

fanout_pin_index_t pin_index_hook = nullptr;

// The bounds the walks use, refreshed by every check.
n_gates_t bounds;

// The range is half open: with a start of 3 and an end of 5, indices 3 and 4 are inverters. The
// answer relies on bounds having been loaded by an earlier call.
bool is_inverter_index(int index) {
    return index >= bounds.inverter_start && index < bounds.inverter_end;
}

fanout_node_t *child_at(fanout_node_t *node, int i) {
    return array_fetch(fanout_node_t *, node->children, i);
}

int do_build_rooted_tree(array_t *tree, int i);

// The node's children are the subtrees that follow it in pre-order, one per
// unit of its arity; gives the index after the last of them.
int take_children(array_t *tree, fanout_node_t *node, int i) {
    for (int k = 0; k < node->arity; k++) {
        if (i >= array_n(tree))
            break;
        array_insert_last(fanout_node_t *, node->children, fanout_tree_node(tree, i));
        i = do_build_rooted_tree(tree, i);
    }
    // Fails when the array ran out before the arity was met, the case in which the loop above
    // breaks off early.
    util_assert(node->arity == array_n(node->children), kSource);
    return i;
}

int do_build_rooted_tree(array_t *tree, int i) {
    fanout_node_t *node = fanout_tree_node(tree, i);
    // Sinks get an array too, though it stays empty; fanout_tree_free releases it along with the
    // others.
    node->children = array_alloc(sizeof(fanout_node_t *), 0);
    i++;
    if (node->type == SINK_NODE)
        return i;
    if (node->type != BUFFER_NODE)
        util_fail(kSource, "unexpected node type in do_build_rooted_tree");
    return take_children(tree, node, i);
}

// Stores in each buffer and source the area of its whole subtree, its own gate included. A buffer
// of area 2 driving two buffers of area 1 that feed only sinks records 4.
double subtree_area(fanout_node_t *node) {
    if (node->type == SINK_NODE)
        return 0.0;
    double area = fanout_delay_get_area(node->gate_index);
    for (int i = 0; i < array_n(node->children); i++)
        area += subtree_area(child_at(node, i));
    node->area = area;
    return area;
}

// Each sink is struck from the table when reached, so a sink that occurs twice in the tree fails
// the lookup the second time, and one that is missing stays behind for the count in
// fanout_tree_check.
void check_polarity_rec(st_table *sink_table, fanout_node_t *fanout_node, int source_polarity) {
    if (fanout_node->type == SINK_NODE) {
        int sink_polarity;
        util_assert(st_lookup_int(sink_table, (char *)fanout_node->link, &sink_polarity), kSource);
        util_assert(sink_polarity == source_polarity, kSource);
        // st_delete takes the address of the key, so it is given a local copy rather than the
        // tree's own link field.
        gate_link_t *key = fanout_node->link;
        st_delete(sink_table, &key, nullptr);
        return;
    }
    if (fanout_node->type != BUFFER_NODE && fanout_node->type != SOURCE_NODE)
        util_fail(kSource, "unexpected node type in check_polarity_rec");
    for (int i = 0; i < array_n(fanout_node->children); i++) {
        fanout_node_t *child = child_at(fanout_node, i);
        int p = source_polarity;
        // Each inverter on the path flips the polarity: starting from 0, one gives 1 and a second
        // gives 0 again. Plain buffers leave it as it is.
        if (child->type == BUFFER_NODE && is_inverter_index(child->gate_index))
            p = 1 - p;
        check_polarity_rec(sink_table, child, p);
    }
}

// The tolerance is absolute, not relative: 2.00005 equals 2.0 here, while 2.001 does not.
bool FP_EQUAL(double a, double b) {
    return std::fabs(a - b) < 0.0001;
}

bool IS_EQUAL(delay_time_t a, delay_time_t b) {
    return FP_EQUAL(a.rise, b.rise) && FP_EQUAL(a.fall, b.fall);
}

// Prints required times already stored in the nodes, so the tree should have been evaluated
// before. The n_tabs argument counts spaces and grows by 4 with each level.
void print_rec(fanout_node_t *node, int polarity, int n_tabs) {
    util_assert(n_tabs >= 0, kSource);
    for (int i = 0; i < array_n(node->children); i++) {
        fanout_node_t *child = child_at(node, i);
        for (int k = 0; k < n_tabs; k++)
            std::fputc(' ', zebout);
        if (child->type == SINK_NODE) {
            if (child->link->node != nullptr)
                std::fprintf(zebout, "sink(%s,p(%d),", node_long_name(child->link->node), polarity);
            else
                std::fprintf(zebout, "sink(-%d-,p(%d),", child->link->pin, polarity);
            std::fprintf(zebout, "l(%2.3f),", child->link->load);
            std::fprintf(zebout, "r(%2.3f,%2.3f))\n", child->required.rise, child->required.fall);
        } else if (child->type == BUFFER_NODE) {
            int p = is_inverter_index(child->gate_index) ? 1 - polarity : polarity;
            std::fprintf(zebout, "buffer(%s,p(%d),",
                         lib_gate_name(fanout_delay_get_buffer_gate(child->gate_index)), p);
            std::fprintf(zebout, "l(%2.3f),", fanout_delay_get_buffer_load(child->gate_index));
            // Applies the same intrinsic step as fanout_tree_compute_required, so the printed time
            // is the one the buffer contributes to its parent's minimum.
            delay_time_t r = fanout_delay_backward_intrinsic(child->required, child->gate_index);
            std::fprintf(zebout, "r(%2.3f,%2.3f))\n", r.rise, r.fall);
            print_rec(child, p, n_tabs + 4);
        } else {
            util_fail(kSource, "unexpected node type in print_rec");
        }
    }
}

// Expects source->node to be set already: roots get theirs in fanout_tree_build_network and
// buffers just before the recursive call. A node without children fails the assertion.
void build_rec(fanout_node_t *source) {
    util_assert(array_n(source->children) > 0, kSource);
    for (int i = 0; i < array_n(source->children); i++) {
        fanout_node_t *child = child_at(source, i);
        if (child->type == SINK_NODE) {
            virt_net_rebind_link(source->node, child->link);
        } else if (child->type == BUFFER_NODE) {
            child->node = fanout_tree_new_buffer_node(source->node, child->gate_index);
            build_rec(child);
        } else {
            util_fail(kSource, "unexpected node type in build_rec");
        }
    }
    // Comes after the loop, when the node's links are all in place and the buffers below have had
    // their own update.
    virtual_delay_update_required(source->node);
}

// Walks from driver to sinks; node->arrival and load must be set by the caller. The value a adds
// the effect of the load to the node's arrival and is what the children start from, with a buffer
// child adding its intrinsic step.
void extract_fanout_leaves_rec(void *target, fanout_leaf_sink_t sink, fanout_node_t *node,
                               double load, int polarity) {
    delay_time_t a = fanout_delay_forward_load(node->arrival, node->gate_index, load);
    for (int i = 0; i < array_n(node->children); i++) {
        fanout_node_t *child = child_at(node, i);
        if (child->type == SINK_NODE) {
            fanout_leaf_t leaf;
            leaf.load = load;
            // The curve is given the load itself, so it starts from node->arrival and not from a,
            // which already includes that load.
            leaf.arrival = fanout_delay_arrival_pwl(node->gate_index, load, node->arrival);
            // The pin is passed on as the sink's index, which is what fanout_tree_index_sinks
            // stores there. The sink's own load goes separately, as leaf.load is the total its
            // driver sees.
            sink(target, child->link->pin, polarity, child->link->load, leaf);
            child->arrival = a;
        } else if (child->type == BUFFER_NODE) {
            child->arrival = fanout_delay_forward_intrinsic(a, child->gate_index);
            int p = fanout_delay_buffer_is_inverter(child->gate_index) ? 1 - polarity : polarity;
            extract_fanout_leaves_rec(target, sink, child, fanout_tree_get_node_load(child), p);
        } else {
            util_fail(kSource, "unexpected node type in extract_fanout_leaves_rec");
        }
    }
}

} // namespace

array_t *fanout_tree_alloc() {
    fanout_delay_get_bounds(&bounds);
    return array_alloc(sizeof(fanout_node_t), 0);
}

// The pointer leads into the array's storage, so it holds only until the array grows.
fanout_node_t *fanout_tree_node(array_t *tree, int i) {
    (void)array_fetch(fanout_node_t, tree, i); // the index check
    return (fanout_node_t *)tree->data + i;
}

// Stores the pointer and not a copy of the link. Whether the tree owns it is settled when
// fanout_tree_free is called.
void fanout_tree_add_sink(array_t *tree, gate_link_t *link) {
    fanout_node_t node = kTemplate;
    node.link = link;
    array_insert_last(fanout_node_t, tree, node);
}

// The subtrees for the arity given here must be appended right after this node, in order. Roots
// are added the same way and become sources in fanout_tree_build_rooted.
void fanout_tree_add_buffer(array_t *tree, int gate_index, int arity) {
    util_assert(arity > 0, kSource);
    fanout_node_t node = kTemplate;
    node.type = BUFFER_NODE;
    node.gate_index = gate_index;
    node.arity = arity;
    array_insert_last(fanout_node_t, tree, node);
}

// Several trees may follow one another in the array: each pass takes the node at i as a root,
// consumes its subtrees and continues behind them. A sink at the top level fails the assertion.
void fanout_tree_build_rooted(array_t *tree) {
    int i = 0;
    while (i < array_n(tree)) {
        fanout_node_t *node = fanout_tree_node(tree, i);
        util_assert(node->type == BUFFER_NODE, kSource);
        node->type = SOURCE_NODE;
        node->children = array_alloc(sizeof(fanout_node_t *), 0);
        i = take_children(tree, node, i + 1);
    }
}

// The caller frees the returned array, but the nodes in it still belong to the tree. Before
// fanout_tree_build_rooted there are no source nodes and the result is empty.
array_t *fanout_tree_get_roots(array_t *tree) {
    array_t *roots = array_alloc(sizeof(fanout_node_t *), 0);
    for (int i = 0; i < array_n(tree); i++)
        if (fanout_tree_node(tree, i)->type == SOURCE_NODE)
            array_insert_last(fanout_node_t *, roots, fanout_tree_node(tree, i));
    return roots;
}

// Takes the tightest time among the children, then moves it back through the node's gate under the
// total load. Sinks requiring 5 and 4 with loads 1 and 2 give a minimum of 4 and a load of 3, plus
// the wire load for two branches.
delay_time_t fanout_tree_compute_required(fanout_node_t *node) {
    delay_time_t minimum = PLUS_INFINITY;
    double load = 0.0;
    int n = array_n(node->children);
    for (int i = 0; i < n; i++) {
        fanout_node_t *child = child_at(node, i);
        if (child->type == SINK_NODE) {
            child->required = child->link->required;
            minimum = delay_pair_min(minimum, child->required);
            load += child->link->load;
        } else if (child->type == BUFFER_NODE) {
            child->required = fanout_tree_compute_required(child);
            minimum = delay_pair_min(
                minimum, fanout_delay_backward_intrinsic(child->required, child->gate_index));
            load += fanout_delay_get_buffer_load(child->gate_index);
        } else {
            util_fail(kSource, "unexpected node type in fanout_tree_compute_required");
        }
    }
    load += map_wire_load(n);
    return fanout_delay_backward_load(minimum, node->gate_index, load);
}

// Must add up the same parts as fanout_tree_compute_required, wire load by child count included,
// or extracted leaves would disagree with the evaluated cost.
double fanout_tree_get_node_load(fanout_node_t *node) {
    double load = 0.0;
    int n = array_n(node->children);
    for (int i = 0; i < n; i++) {
        fanout_node_t *child = child_at(node, i);
        if (child->type == SINK_NODE)
            load += child->link->load;
        else if (child->type == BUFFER_NODE)
            load += fanout_delay_get_buffer_load(child->gate_index);
        else
            util_fail(kSource, "unexpected node type in fanout_tree_get_node_load");
    }
    return load + map_wire_load(n);
}

// The slack is the worst over the roots and the area is their sum. It also leaves required times
// and areas in the nodes. An array without roots yields infinite slack and zero area.
fanout_cost_t fanout_tree_evaluate(array_t *tree) {
    fanout_cost_t cost = {PLUS_INFINITY, 0.0};
    array_t *roots = fanout_tree_get_roots(tree);
    for (int i = 0; i < array_n(roots); i++) {
        fanout_node_t *root = array_fetch(fanout_node_t *, roots, i);
        root->required = fanout_tree_compute_required(root);
        cost.slack = delay_pair_min(cost.slack, root->required);
        cost.area += subtree_area(root);
    }
    array_free(roots);
    return cost;
}

void fanout_tree_check(array_t *tree, fanout_cost_t *cost, fanout_info_t *groups) {
    fanout_delay_get_bounds(&bounds);
    st_table *sink_table = st_new_table(st_compare_pointers, st_hash_pointer);
    for (int p = POLAR_X; p <= POLAR_Y; p++)
        for (int i = 0; i < groups[p].n_elts; i++)
            st_insert(sink_table, array_fetch(gate_link_t *, groups[p].sinks, i), p);
    array_t *roots = fanout_tree_get_roots(tree);
    for (int i = 0; i < array_n(roots); i++) {
        fanout_node_t *root = array_fetch(fanout_node_t *, roots, i);
        check_polarity_rec(sink_table, root, fanout_delay_get_source_polarity(root->gate_index));
    }
    array_free(roots);
    util_assert(st_count(sink_table) == 0, kSource);
    st_release_table(sink_table);

    fanout_cost_t actual = fanout_tree_evaluate(tree);
    delay_time_t ref_required = cost->slack, required = actual.slack;
    util_assert(IS_EQUAL(ref_required, required), kSource);
    double area = actual.area, ref_area = cost->area;
    util_assert(FP_EQUAL(area, ref_area), kSource);
}

// Links are shared with the source tree and not duplicated, so free_links may be set for only one
// of the two when they are freed.
void fanout_tree_copy(array_t *dest, array_t *source) {
    fanout_node_t *base = (fanout_node_t *)source->data;
    for (int i = 0; i < array_n(source); i++)
        array_insert(fanout_node_t, dest, i, *fanout_tree_node(source, i));
    // The children point into the copy's own storage.
    for (int i = 0; i < array_n(dest); i++) {
        fanout_node_t *node = fanout_tree_node(dest, i);
        if (node->children == nullptr)
            continue;
        array_t *children = array_alloc(sizeof(fanout_node_t *), array_n(node->children));
        for (int k = 0; k < array_n(node->children); k++) {
            // The child's position in the source array is its position in the copy as well: a
            // child at index 3 becomes the copy's node 3. All nodes are inserted before this loop,
            // so the storage no longer moves.
            long offset = child_at(node, k) - base;
            array_insert_last(fanout_node_t *, children, fanout_tree_node(dest, (int)offset));
        }
        node->children = children;
    }
}

void fanout_tree_print(array_t *tree) {
    array_t *roots = fanout_tree_get_roots(tree);
    for (int i = 0; i < array_n(roots); i++) {
        fanout_node_t *root = array_fetch(fanout_node_t *, roots, i);
        int p = fanout_delay_get_source_polarity(root->gate_index);
        std::fprintf(zebout, "source(%s,p(%d),",
                     node_long_name(fanout_delay_get_source_node(root->gate_index)), p);
        std::fprintf(zebout, "s(%2.3f,%2.3f))\n", root->required.rise, root->required.fall);
        print_rec(root, p, 4);
    }
    array_free(roots);
}

void fanout_tree_free(array_t *tree, int free_links) {
    for (int i = 0; i < array_n(tree); i++) {
        fanout_node_t *node = fanout_tree_node(tree, i);
        if (node->children != nullptr)
            array_free(node->children);
        node->children = nullptr;
        // Set free_links only if the tree owns its links, as it does after fanout_tree_index_sinks
        // has replaced them with copies.
        if (free_links && node->type == SINK_NODE && node->link != nullptr) {
            FREE(node->link);
            node->link = nullptr;
        }
    }
    array_free(tree);
}

void fanout_tree_build_network(array_t *tree) {
    array_t *roots = fanout_tree_get_roots(tree);
    for (int i = 0; i < array_n(roots); i++) {
        fanout_node_t *root = array_fetch(fanout_node_t *, roots, i);
        root->node = fanout_delay_get_source_node(root->gate_index);
        // All roots are cleared before any subtree is built, so no clearing can drop a link that
        // build_rec has just added.
        gate_link_delete_all(root->node);
    }
    for (int i = 0; i < array_n(roots); i++)
        build_rec(array_fetch(fanout_node_t *, roots, i));
    fanout_delay_get_bounds(&bounds);
    // The winning tree need not use every available source; those that are no root of it are taken
    // out of the virtual network.
    for (int g = bounds.source_start; g < bounds.n_delay_gates; g++) {
        node_t *node = fanout_delay_get_source_node(g);
        bool used = false;
        for (int i = 0; i < array_n(roots) && !used; i++)
            used = array_fetch(fanout_node_t *, roots, i)->node == node;
        if (!used)
            virt_net_remove_node(node, 1);
    }
    array_free(roots);
}

node_t *fanout_tree_new_buffer_node(node_t *fanin, int gate_index) {
    // The phase decides the logic function: 0 gives the complemented literal for an inverter, 1
    // the plain one for a buffer.
    node_t *literal = node_literal(fanin, fanout_delay_buffer_is_inverter(gate_index) ? 0 : 1);
    node_t *node = node_alloc();
    node_replace(node, literal);
    network_add_node(node_network(fanin), node);
    // Logging the node lets fanout_log_cleanup delete it again later.
    fanout_log_add_node(node);
    if (MAP(node) == nullptr)
        map_alloc(node);
    map_node_t *record = MAP(node);
    record->gate = fanout_delay_get_buffer_gate(gate_index);
    record->ninputs = 1;
    if (record->save_binding != nullptr)
        FREE(record->save_binding);
    record->save_binding = ALLOC(node_t *, 1);
    record->save_binding[0] = fanin;
    // The arrival here and the required time in the link below are placeholder extremes; no timing
    // has been worked out for the new node yet.
    record->arrival = PLUS_INFINITY;
    gate_link_t link = {node, 0, fanout_delay_get_buffer_load(gate_index), MINUS_INFINITY};
    gate_link_put(fanin, &link);
    return node;
}

// A single hook serves the whole program, and passing null removes it. Without one, sinks that
// still have a node get no index.
void fanout_tree_set_pin_index(fanout_pin_index_t hook) {
    pin_index_hook = hook;
}

int fanout_tree_has_pin_index() {
    return pin_index_hook != nullptr;
}

namespace {

// The fanout index of a sink link, -1 for none.
int sink_index(const gate_link_t *link) {
    if (link->node == nullptr)
        return link->pin;
    node_t *sink = link->node;
    if (MAP(sink)->pin_info == nullptr || pin_index_hook == nullptr)
        return -1;
    return pin_index_hook(sink, sink->type == PRIMARY_OUTPUT ? 0 : link->pin);
}

} // namespace

// Gives each sink its own link copy that carries an index instead of a node; the original links
// are left unchanged. Every sink must have an index or the assertion fails, which
// fanout_tree_sinks_have_index can tell beforehand.
array_t *fanout_tree_index_sinks(array_t *tree) {
    for (int i = 0; i < array_n(tree); i++) {
        fanout_node_t *node = fanout_tree_node(tree, i);
        if (node->type != SINK_NODE)
            continue;
        if (node->link->node != nullptr)
            util_assert(MAP(node->link->node)->pin_info != NIL(fanin_fanout_t), kSource);
        gate_link_t *copy = ALLOC(gate_link_t, 1);
        *copy = *node->link;
        copy->node = nullptr;
        // The index is taken from the original link: the copy has lost its node by now, so
        // sink_index would just return its raw pin.
        copy->pin = sink_index(node->link);
        node->link = copy;
        util_assert(node->link->pin != -1, kSource);
    }
    return tree;
}

int fanout_tree_sinks_have_index(array_t *tree) {
    for (int i = 0; i < array_n(tree); i++) {
        fanout_node_t *node = fanout_tree_node(tree, i);
        if (node->type == SINK_NODE && sink_index(node->link) == -1)
            return 0;
    }
    return 1;
}

// Only meant for a tree with exactly one root; two sources or none fail the assertion.
double fanout_tree_get_load(array_t *tree) {
    array_t *trees = fanout_tree_get_roots(tree);
    util_assert(array_n(trees) == 1, kSource);
    double load = fanout_tree_get_node_load(array_fetch(fanout_node_t *, trees, 0));
    array_free(trees);
    return load;
}

void fanout_tree_extract_leaves(void *target, fanout_leaf_sink_t sink, array_t *tree) {
    fanout_delay_get_bounds(&bounds);
    array_t *roots = fanout_tree_get_roots(tree);
    for (int i = 0; i < array_n(roots); i++) {
        fanout_node_t *root = array_fetch(fanout_node_t *, roots, i);
        double load = fanout_tree_get_node_load(root);
        int p = fanout_delay_get_source_polarity(root->gate_index);
        // Starting at zero makes the leaf arrivals relative to the source, without the time at
        // which the source's own signal arrives.
        root->arrival = ZERO_DELAY;
        extract_fanout_leaves_rec(target, sink, root, load, p);
    }
    array_free(roots);
}
