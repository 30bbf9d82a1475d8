// A network and its external don't-care network: the table that pairs their
// terminals by name, one output's don't-care function over the care inputs,
// and a copy whose outputs are widened by their don't-cares.
#include "foundation/util.h"
#include "network/network_int.h"
#include "network/node_algebra.h"

#include <unordered_map>

namespace {

constexpr const char *kSource = "network_util";

inline int literal_at(const util_word_t *cube, int i) {
    return (int)((cube[1 + ((2 * i) >> 5)] >> ((2 * i) & 31)) & 3u);
}

void replace(node_t *&slot, node_t *value) {
    node_free(slot);
    slot = value;
}

// OR over the cubes of node's function of the AND of one literal per fanin
// that the cube uses; literal (j, phase) is a new node for fanin j.
template <class Literal> node_t *sum_of_cubes(node_t *node, Literal literal) {
    node_t *sum = node_constant(0);
    const set_family_t *F = node->F;
    for (int k = 0; F != nullptr && k < F->count; k++) {
        node_t *product = node_constant(1);
        for (int j = 0; j < node->nin; j++) {
            int value = literal_at(sf_set(F, k), j);
            if (value != 1 && value != 2)
                continue;
            node_t *lit = literal(j, value == 2);
            replace(product, node_and(product, lit));
            node_free(lit);
        }
        replace(sum, node_or(sum, product));
        node_free(product);
    }
    return sum;
}

node_t *care_input(st_table *table, node_t *dc_input) {
    node_t *care = nullptr;
    int found = st_lookup(table, dc_input, &care);
    util_assert(found, kSource);
    return care;
}

} // namespace

st_table *network_dc_table(network_t *network) {
    if (network == nullptr || network->dc_network == nullptr)
        return nullptr;
    network_t *dc = network->dc_network;
    st_table *table = st_new_table(st_compare_pointers, st_hash_pointer);
    for (ls_item *item = network->po->first; item != nullptr; item = item->next) {
        node_t *po = (node_t *)item->data;
        node_t *match = network_find_node(dc, po->name);
        if (match != nullptr && match->type == PRIMARY_OUTPUT)
            st_insert(table, po, match);
    }
    for (ls_item *item = dc->pi->first; item != nullptr; item = item->next) {
        node_t *pi = (node_t *)item->data;
        node_t *match = network_find_node(network, pi->name);
        if (match != nullptr && match->type == PRIMARY_INPUT)
            st_insert(table, pi, match);
    }
    return table;
}

// A driver that reads internal don't-care nodes is collapsed through them,
// and one that is a don't-care input gives the literal of its care input: the
// table names care counterparts of the inputs only.
node_t *network_dc_po_function(node_t *po, st_table *table) {
    node_t *dc_po = nullptr;
    if (table == nullptr || !st_lookup(table, po, &dc_po))
        return node_constant(0);
    node_t *driver = dc_po->fanin[0];
    if (driver->type == PRIMARY_INPUT)
        return node_literal(care_input(table, driver), 1);

    // The driver's transitive fanin, every node after its fanins.
    node_marks marks;
    array_t *order = array_alloc(sizeof(node_t *), 0);
    (void)dfs_visit(driver, 0x40000000, DFS_FANINS, marks, order);
    // Each internal don't-care node's function over the care inputs, and its
    // complement when some cube needs it.
    std::unordered_map<node_t *, node_t *> positive, negative;
    auto function_of = [&](node_t *fanin, bool phase) -> node_t * {
        if (fanin->type == PRIMARY_INPUT)
            return node_literal(care_input(table, fanin), phase ? 1 : 0);
        node_t *f = positive.at(fanin);
        if (phase)
            return node_dup(f);
        node_t *&g = negative[fanin];
        if (g == nullptr)
            g = node_not(f);
        return node_dup(g);
    };
    for (int i = 0; i < array_n(order); i++) {
        node_t *node = array_fetch(node_t *, order, i);
        if (node->type == PRIMARY_INPUT)
            continue;
        positive[node] = sum_of_cubes(
            node, [&](int j, bool phase) { return function_of(node->fanin[j], phase); });
    }
    array_free(order);
    node_t *result = positive.at(driver);
    positive.erase(driver);
    for (auto &entry : positive)
        node_free(entry.second);
    for (auto &entry : negative)
        node_free(entry.second);
    return result;
}

network_t *network_dup_dc_folded(network_t *network) {
    network_t *copy = network_dup(network);
    network_t *dc = copy->dc_network;
    if (dc == nullptr)
        return copy;
    st_table *table = network_dc_table(copy);
    array_t *order = network_dfs(dc);
    auto counterpart = [](node_t *node) { return *(node_t **)node_slots_of(node)->work_slot; };
    for (int i = 0; i < array_n(order); i++) {
        node_t *node = array_fetch(node_t *, order, i);
        node_work_slot_alloc(node);
        node_t *mate;
        if (node->type == PRIMARY_INPUT) {
            mate = care_input(table, node);
        } else if (node->type == PRIMARY_OUTPUT) {
            mate = counterpart(node->fanin[0]);
        } else {
            mate = sum_of_cubes(node, [&](int j, bool phase) {
                return node_literal(counterpart(node->fanin[j]), phase ? 1 : 0);
            });
            network_add_node(copy, mate);
        }
        *(node_t **)node_slots(node)->work_slot = mate;
    }
    for (ls_item *item = copy->po->first; item != nullptr; item = item->next) {
        node_t *po = (node_t *)item->data;
        node_t *dc_po = nullptr;
        int found = st_lookup(table, po, &dc_po);
        util_assert(found, kSource);
        // A don't-care output fed straight by an input has that care input as
        // counterpart: OR its literal, an input has no function to merge.
        node_t *f = counterpart(dc_po);
        node_t *f_literal = f->type == PRIMARY_INPUT ? node_literal(f, 1) : nullptr;
        node_t *driver = po->fanin[0];
        node_t *d_literal = driver->type == PRIMARY_INPUT ? node_literal(driver, 1) : nullptr;
        node_t *folded = node_or(f_literal != nullptr ? f_literal : f,
                                 d_literal != nullptr ? d_literal : driver);
        node_free(f_literal);
        node_free(d_literal);
        network_add_node(copy, folded);
        node_patch_fanin(po, driver, folded);
    }
    for (int i = 0; i < array_n(order); i++)
        node_work_slot_free(array_fetch(node_t *, order, i));
    array_free(order);
    st_release_table(table);
    return copy;
}
