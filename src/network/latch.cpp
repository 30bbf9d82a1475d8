// Latch records and the predicates that tell real terminals from latch ends
// and controls.
#include "foundation/util.h"
#include "network/network.h"

// The empty initializer nulls both ends, the gate, the control and the list handle, so a new
// record belongs to no network until its maker links it. Both values then start at 3, undefined,
// rather than at a valid 0.
latch_t *latch_alloc() {
    latch_t *latch = ALLOC(latch_t, 1);
    *latch = latch_t{};
    latch->initial_value = 3;
    latch->current_value = 3;
    latch->type = UNKNOWN;
    return latch;
}

void latch_free(latch_t *latch) {
    if (latch != nullptr)
        util_release(latch);
}

void latch_set_control(latch_t *latch, node_t *control) {
    if (control != nullptr) {
        if (control->network == nullptr)
            util_fail("latch", "latch_set_control:  node not part of network");
        // The null value is what marks a control: latch_from_node gives null for the node,
        // network_is_control accepts it, and network_is_real_po no longer does.
        st_insert(control->network->latch_table, control, nullptr);
    }
    latch->control = control;
}

// Null has two meanings here: the node is absent from the table, or it is there as a control.
// network_is_control tells them apart.
latch_t *latch_from_node(node_t *node) {
    if (node->network == nullptr)
        util_fail("latch", "latch_from_node: node not part of a network");
    latch_t *latch;
    if (st_lookup(node->network->latch_table, node, &latch))
        return latch;
    return nullptr;
}

// Compares how two latches behave, not where they sit: the ends and the current value are left
// out, and control and gate must be the same objects.
int latch_equal(latch_t *a, latch_t *b) {
    return a->initial_value == b->initial_value && a->type == b->type && a->control == b->control &&
           a->gate == b->gate;
}

node_t *latch_end(node_t *node) {
    if (node->network == nullptr)
        util_fail("latch", "latch_end: node not part of a network");
    if (node->type != PRIMARY_INPUT && node->type != PRIMARY_OUTPUT)
        return nullptr;
    latch_t *latch;
    if (!st_lookup(node->network->latch_table, node, &latch) || latch == nullptr)
        return nullptr;
    // Both ends map to the same record, so the end that is not the node is its partner.
    return latch->input == node ? latch->output : latch->input;
}

// Realness is absence from latch_table, whatever the node's type, so an internal node counts as
// real too. The latch argument is written only when an entry is found; a caller that reads it must
// set it beforehand.
int network_is_real_node(network_t *network, node_t *node, latch_t **latch) {
    util_assert(node->network == network, "latch");
    latch_t *found;
    if (!st_lookup(network->latch_table, node, &found))
        return 1;
    if (latch != nullptr)
        *latch = found;
    return 0;
}

int network_is_real_pi(network_t *network, node_t *node) {
    return network_is_real_node(network, node, nullptr) && node->type == PRIMARY_INPUT;
}

int network_is_real_po(network_t *network, node_t *node) {
    return network_is_real_node(network, node, nullptr) && node->type == PRIMARY_OUTPUT;
}

int network_is_control(network_t *network, node_t *node) {
    latch_t *latch = nullptr;
    return !network_is_real_node(network, node, &latch) && latch == nullptr;
}

// An output is replaced by its driver, whose fanout list holds the outputs to search. The first
// control in list order is returned.
node_t *network_get_control(network_t *network, node_t *node) {
    if (node->type == PRIMARY_OUTPUT)
        node = node->fanin[0];
    for (ls_item *item = node->fanout->first; item != nullptr; item = item->next) {
        node_t *fanout = ((fanout_rec_t *)item->data)->fanout;
        if (fanout->type == PRIMARY_OUTPUT && network_is_control(network, fanout))
            return fanout;
    }
    return nullptr;
}

// After the swap the new output carries the node's former long and short names, and the node has
// those the output was given on joining.
node_t *network_add_po_keep_name(network_t *network, node_t *node) {
    node_t *po = network_add_primary_output(network, node);
    network_swap_names(network, node, po);
    return po;
}
