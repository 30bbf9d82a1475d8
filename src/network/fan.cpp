// Fanin arrays and the fanout lists kept in step with them.
#include "foundation/slab.h"
#include "foundation/util.h"
#include "network/node.h"

namespace {

// One record per edge of every network: from slabs, without an allocator
// header each.
util_slab<sizeof(fanout_rec_t), alignof(fanout_rec_t)> records("fan",
                                                               "out of memory for a fanout record");

// Handle arrays of a few fanins (most nodes have two to four) from slabs of
// their length, without an allocator header each; longer ones from the
// allocator. The node keeps which store its array came from, so the array
// goes back there whatever nin has become meanwhile.
template <int N> using handle_slab = util_slab<N * sizeof(lsHandle), alignof(lsHandle)>;
handle_slab<1> handles1("fan", "out of memory for fanout handles");
handle_slab<2> handles2("fan", "out of memory for fanout handles");
handle_slab<3> handles3("fan", "out of memory for fanout handles");
handle_slab<4> handles4("fan", "out of memory for fanout handles");
handle_slab<6> handles6("fan", "out of memory for fanout handles");
handle_slab<8> handles8("fan", "out of memory for fanout handles");

lsHandle *take_handles(node_t *node, int n) {
    static constexpr unsigned char kStore[9] = {0, 1, 2, 3, 4, 5, 5, 6, 6};
    unsigned store = n >= 1 && n <= 8 ? kStore[n] : 0;
    node->handle_store = store;
    switch (store) {
    case 1:
        return (lsHandle *)handles1.take();
    case 2:
        return (lsHandle *)handles2.take();
    case 3:
        return (lsHandle *)handles3.take();
    case 4:
        return (lsHandle *)handles4.take();
    case 5:
        return (lsHandle *)handles6.take();
    case 6:
        return (lsHandle *)handles8.take();
    default:
        return ALLOC(lsHandle, n);
    }
}

} // namespace

void fanin_handles_free(node_t *node) {
    lsHandle *handles = node->fanin_fanout;
    if (handles == nullptr)
        return;
    switch (node->handle_store) {
    case 1:
        handles1.give(handles);
        break;
    case 2:
        handles2.give(handles);
        break;
    case 3:
        handles3.give(handles);
        break;
    case 4:
        handles4.give(handles);
        break;
    case 5:
        handles6.give(handles);
        break;
    case 6:
        handles8.give(handles);
        break;
    default:
        util_release(handles);
        break;
    }
    node->fanin_fanout = nullptr;
    node->handle_store = 0;
}

fanout_rec_t *fanout_rec_alloc() {
    return (fanout_rec_t *)records.take();
}

void fanout_rec_free(lsGeneric rec) {
    records.give(rec);
}

void fanin_link(node_t *node, int i) {
    fanout_rec_t *rec = fanout_rec_alloc();
    rec->fanout = node;
    rec->pin = i;
    lsNewEnd(node->fanin[i]->fanout, rec, &node->fanin_fanout[i]);
}

void fanin_unlink(node_t *node, int i) {
    fanout_rec_t *rec;
    lsStatus status = lsRemoveItem(node->fanin_fanout[i], &rec);
    util_assert(status == LS_OK, "fan");
    node->fanin_fanout[i] = nullptr;
    fanout_rec_free(rec);
}

void fanin_link_all(node_t *node) {
    fanin_handles_free(node);
    node->fanin_fanout = take_handles(node, node->nin);
    for (int i = node->nin - 1; i >= 0; i--)
        fanin_link(node, i);
}

void fanin_unlink_all(node_t *node) {
    for (int i = node->nin - 1; i >= 0; i--)
        fanin_unlink(node, i);
}

int node_num_fanin(node_t *node) {
    return node->nin;
}

node_t *node_get_fanin(node_t *node, int i) {
    if (i < 0 || i >= node->nin)
        util_fail("fan", "node_get_fanin: bad fanin index");
    return node->fanin[i];
}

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

node_t *node_get_fanout(node_t *node, int i) {
    if (i < 0 || i >= node_num_fanout(node))
        util_fail("fan", "node_get_fanout: bad fanout index");
    ls_item *item = node->fanout->first;
    while (i-- > 0)
        item = item->next;
    return ((fanout_rec_t *)item->data)->fanout;
}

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
    node->fanin[i] = new_fanin;
    fanin_link(node, i);
    node->is_dup_free = 0;
    return 1;
}

lsGenerator foreach_fanout_start(node_t *node) {
    if (node->network == nullptr)
        util_fail("fan", "foreach_fanout: node is not in a network, fanout undefined");
    return lsGenFirst(node->fanout);
}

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
