// Fanin arrays and the fanout lists kept in step with them.
#include "foundation/slab.h"
#include "foundation/util.h"
#include "network/node.h"

namespace {

// One record per edge of every network: from slabs, without an allocator
// header each.
util_slab<sizeof(fanout_rec_t), alignof(fanout_rec_t)> records("fan",
                                                               "out of memory for a fanout record");

} // namespace

fanout_rec_t *fanout_rec_alloc() {
    return (fanout_rec_t *)records.take();
}

// The record goes back to the slab, so it must have come from fanout_rec_alloc and must already be
// out of its fanout list.
void fanout_rec_free(lsGeneric rec) {
    records.give(rec);
}

// Appends one record to the fanin's fanout list and keeps the list handle in fanin_fanout[i]. The
// fanin pointer and the handle array must be in place first, and the pin must not be linked
// already.
void fanin_link(node_t *node, int i) {
    fanout_rec_t *rec = fanout_rec_alloc();
    rec->fanout = node;
    rec->pin = i;
    lsNewEnd(node->fanin[i]->fanout, rec, &node->fanin_fanout[i]);
}

void fanin_unlink(node_t *node, int i) {
    fanout_rec_t *rec;
    // The stored handle finds the list item directly, so no fanout list is searched however long
    // it is.
    lsStatus status = lsRemoveItem(node->fanin_fanout[i], &rec);
    util_assert(status == LS_OK, "fan");
    node->fanin_fanout[i] = nullptr;
    fanout_rec_free(rec);
}

// Only the old handle array is freed here, not the records it led to, so pins already linked must
// be unlinked before the call.
void fanin_link_all(node_t *node) {
    FREE(node->fanin_fanout);
    // Most nodes have two to four fanins: their arrays are small blocks,
    // without an allocator header each.
    node->fanin_fanout = (lsHandle *)util_alloc_small((long)node->nin * (long)sizeof(lsHandle));
    // Pins are linked from last to first, which fixes the record order. A node reading one signal
    // on pins 0 and 2 has the record of pin 2 ahead of that of pin 0.
    for (int i = node->nin - 1; i >= 0; i--)
        fanin_link(node, i);
}

void fanin_unlink_all(node_t *node) {
    for (int i = node->nin - 1; i >= 0; i--)
        fanin_unlink(node, i);
}

// Returns the network the node was in, so a caller can change the fanins and hand it to
// fanin_attach. The node's own fanout list is left as it is.
network_t *fanin_detach(node_t *node) {
    network_t *network = node->network;
    // Outside a network an input would change its type another way.
    util_assert(network == nullptr || node->type != PRIMARY_INPUT, "fan");
    // The records go before the handle array is freed, since the handles are the way to them. A
    // node outside a network has none to remove.
    if (network != nullptr)
        fanin_unlink_all(node);
    FREE(node->fanin_fanout);
    node->network = nullptr;
    return network;
}

void fanin_attach(node_t *node, network_t *network) {
    node->network = network;
    if (network != nullptr)
        fanin_link_all(node);
}

// Appending a record writes to the last item of each fanout list, so those items are fetched for
// writing ahead of fanin_link. This is only a hint and changes no data.
void fanin_prefetch_ends(node_t *const *fanin, int n) {
    for (int i = 0; i < n; i++) {
        const ls_item *last = fanin[i]->fanout->last;
        if (last != nullptr)
            __builtin_prefetch(last, 1);
    }
}

int node_num_fanin(node_t *node) {
    return node->nin;
}

node_t *node_get_fanin(node_t *node, int i) {
    if (i < 0 || i >= node->nin)
        util_fail("fan", "node_get_fanin: bad fanin index");
    return node->fanin[i];
}

// Gives the first position when a fanin occurs more than once, and -1 when it does not occur.
int node_get_fanin_index(node_t *node, node_t *fanin) {
    for (int i = 0; i < node->nin; i++)
        if (node->fanin[i] == fanin)
            return i;
    return -1;
}

int node_num_fanout(node_t *node) {
    if (node->network == nullptr)
        util_fail("fan", "node_num_fanout: node is not in a network, fanout undefined");
    return lsLength(node->fanout);
}

// Walks the list from its front, so asking for each index in turn takes quadratic time; the
// foreach_fanout pair goes through it once.
node_t *node_get_fanout(node_t *node, int i) {
    if (i < 0 || i >= node_num_fanout(node))
        util_fail("fan", "node_get_fanout: bad fanout index");
    ls_item *item = node->fanout->first;
    while (i-- > 0)
        item = item->next;
    return ((fanout_rec_t *)item->data)->fanout;
}

// Changes only the first pin that reads old_fanin; a second pin on the same signal keeps it.
// Returns 0 when there is no such pin.
int node_patch_fanin(node_t *node, node_t *old_fanin, node_t *new_fanin) {
    int i = node_get_fanin_index(node, old_fanin);
    if (i < 0)
        return 0;
    return node_patch_fanin_index(node, i, new_fanin);
}

int node_patch_fanin_index(node_t *node, int i, node_t *new_fanin) {
    if (i < 0 || i >= node->nin)
        return 0;
    util_assert(node->fanin_fanout != nullptr, "fan");
    fanin_unlink(node, i);
    // The new pointer must be stored before fanin_link, which reads it to choose the fanout list.
    node->fanin[i] = new_fanin;
    fanin_link(node, i);
    // The new fanin may already feed another pin, so the node can no longer be taken as free of
    // duplicates.
    node->is_dup_free = 0;
    return 1;
}

lsGenerator foreach_fanout_start(node_t *node) {
    if (node->network == nullptr)
        util_fail("fan", "foreach_fanout: node is not in a network, fanout undefined");
    return lsGenFirst(node->fanout);
}

// The generator is finished here when the list runs out, so a loop that leaves early has to finish
// it itself. A null pin means the caller does not need the pin number.
node_t *foreach_fanout_next(lsGenerator gen, int *pin) {
    fanout_rec_t *rec;
    if (lsGenNext(gen, &rec) != LS_OK) {
        lsFinish(gen);
        return nullptr;
    }
    if (pin != nullptr)
        *pin = rec->pin;
    return rec->fanout;
}
