// Node records, their daemons, and the reporter of the node macros.
#include "network/node.h"

#include "foundation/slab.h"
#include "foundation/util.h"
#include "network/factor.h"

namespace {

// The registering overload fills one of the two pointers and passes null for the other, and
// run_daemons tells the callback's form by whether `one` is set.
struct daemon_rec {
    node_daemon_t one;     // called with the node
    node_dup_daemon_t two; // called with (node, other)
    daemon_rec *next;
};

// Must match node_daemon_type_t, whose values 0 to 3 index the array of lists.
constexpr int kDaemonKinds = 4;
daemon_rec *daemons[kDaemonKinds];

node_serial_t next_id = 0;

// Nodes are made and released by the million (a read makes one per name,
// and the node algebra one per intermediate result): from slabs, without an
// allocator header each.
util_slab<sizeof(node_t), alignof(node_t)> records("node", "out of memory for a node");
util_slab<sizeof(node_slots_t), alignof(node_slots_t)> slot_records("node",
                                                                    "out of memory for a node");

// Except for DAEMON_DUP, `other` is null. A callback that registers another daemon of the same
// kind puts it at the head, already passed, so it first runs at the next event.
void run_daemons(int kind, node_t *node, node_t *other) {
    for (daemon_rec *d = daemons[kind]; d != nullptr; d = d->next) {
        if (d->one != nullptr)
            d->one(kind == DAEMON_DUP ? other : node);
        else
            d->two(node, other);
    }
}

void add_daemon(int kind, node_daemon_t one, node_dup_daemon_t two) {
    if (kind < 0 || kind >= kDaemonKinds)
        util_fail("nodeutil", "node_register_daemon: bad daemon type");
    daemon_rec *d = ALLOC(daemon_rec, 1);
    d->one = one;
    d->two = two;
    // Inserting at the head is what makes the latest registration run first.
    d->next = daemons[kind];
    daemons[kind] = d;
}

} // namespace

const node_slots_t node_no_slots{};

node_slots_t *node_slots(node_t *node) {
    if (node->slots == nullptr) {
        // The slab record is cleared before use, since package code reads a null slot as "nothing
        // stored". Once made, the record stays with the node until node_free, even if its slots
        // become null again.
        node->slots = (node_slots_t *)slot_records.take();
        *node->slots = node_slots_t{};
    }
    return node->slots;
}

node_t *node_alloc() {
    node_t *node = (node_t *)records.take();
    *node = node_t{};
    node->type = UNASSIGNED;
    node->id = next_id++;
    lsInitList(&node->fanout_head);
    // The node points into its own record here, so a node must not be moved or copied byte by
    // byte: the copy's `fanout` would still lead to the old node's list.
    node->fanout = &node->fanout_head;
    // The daemons run last, so that they find a cleared node with its id and an empty, usable
    // fanout list.
    run_daemons(DAEMON_ALLOC, node, nullptr);
    return node;
}

void node_free(node_t *node) {
    if (node == nullptr)
        return;
    FREE(node->name);
    FREE(node->short_name);
    FREE(node->fanin);
    // With the array gone, a count of zero keeps a daemon that loops over the fanins from reading
    // through a null pointer.
    node->nin = 0;
    if (node->fanout != nullptr)
        lsClear(node->fanout, fanout_rec_free);
    node->fanout = nullptr;
    FREE(node->fanin_fanout);
    sf_free(node->F);
    sf_free(node->D);
    sf_free(node->R);
    node->F = node->D = node->R = nullptr;
    factor_free(node);
    // Must come before the slot record goes back to its slab, because the packages find the
    // records they have to release through it.
    run_daemons(DAEMON_FREE, node, nullptr);
    slot_records.give(node->slots);
    records.give(node);
}

node_t *node_dup(node_t *old) {
    node_t *node = node_dup_no_daemons(old);
    // The new node sees two rounds of daemons: the allocation ones while it was still empty, then
    // these, once the whole function has been copied.
    if (node != nullptr)
        run_daemons(DAEMON_DUP, old, node);
    return node;
}

// The copy has its own id, covers and fanin array, but the array points to the same fanin nodes.
// Network, list handles and fanouts are not copied, so the new node stands outside any network and
// its fanins do not list it.
node_t *node_dup_no_daemons(node_t *old) {
    if (old == nullptr)
        return nullptr;
    node_t *node = node_alloc();
    node->name = old->name != nullptr ? util_small_strsav(old->name) : nullptr;
    node->short_name = old->short_name != nullptr ? util_small_strsav(old->short_name) : nullptr;
    node->type = old->type;
    node->fanin_changed = old->fanin_changed;
    node->fanout_changed = old->fanout_changed;
    node->is_dup_free = old->is_dup_free;
    node->is_scc_minimal = old->is_scc_minimal;
    node->nin = old->nin;
    node->fanin = old->nin > 0 ? node_array_dup(old->fanin, old->nin) : nullptr;
    node->F = old->F != nullptr ? sf_dup(old->F) : nullptr;
    node->D = old->D != nullptr ? sf_dup(old->D) : nullptr;
    node->R = old->R != nullptr ? sf_dup(old->R) : nullptr;
    return node;
}

node_t **node_array_dup(node_t **array, int n) {
    node_t **copy = (node_t **)util_alloc_small((long)sizeof(node_t *) * n);
    for (int i = 0; i < n; i++)
        copy[i] = array[i];
    return copy;
}

void node_invalidate(node_t *node) {
    sf_free(node->D);
    sf_free(node->R);
    node->D = node->R = nullptr;
    // The tree names fanins by position: it describes the old function.
    factor_invalidate(node);
    // The callbacks still see the old is_dup_free and is_scc_minimal flags, which are cleared only
    // afterwards. F is left as it is.
    run_daemons(DAEMON_INVALID, node, nullptr);
    node->is_dup_free = 0;
    node->is_scc_minimal = 0;
}

void node_register_daemon(int kind, node_daemon_t daemon) {
    add_daemon(kind, daemon, nullptr);
}

void node_register_daemon(int kind, node_dup_daemon_t daemon) {
    add_daemon(kind, nullptr, daemon);
}

void node_discard_all_daemons() {
    // Taking each head by reference leaves the array entries null, so daemons can be registered
    // again afterwards.
    for (daemon_rec *&head : daemons) {
        while (head != nullptr) {
            daemon_rec *next = head->next;
            util_release(head);
            head = next;
        }
    }
}

network_t *node_network(node_t *node) {
    return node->network;
}

node_type_t node_type(node_t *node) {
    return node->type;
}

// Written for sorting arrays of node pointers, so each argument points to a pointer. Ids 2^32
// apart, subtracted and cut to an int, would compare as equal; the two comparisons give 1 or -1.
int node_compare_id(const void *a, const void *b) {
    node_serial_t x = (*(node_t *const *)a)->id;
    node_serial_t y = (*(node_t *const *)b)->id;
    return (x > y) - (x < y);
}

void node_work_slot_alloc(node_t *node) {
    // The slot holds the address of a one-pointer cell, and the borrowing algorithm keeps its data
    // behind that cell. Only the cell is released by node_work_slot_free, not what it points to.
    void **record = ALLOC(void *, 1);
    *record = nullptr;
    node_slots(node)->work_slot = record;
}

void node_work_slot_free(node_t *node) {
    // Reading through node_slots_of avoids making a slot record just to find it empty, and lets a
    // second release pass without effect.
    if (node_slots_of(node)->work_slot == nullptr)
        return;
    util_release(node_slots_of(node)->work_slot);
    node_slots(node)->work_slot = nullptr;
}

set_t node_get_cube(node_t *node, int j) {
    if (node->F == nullptr)
        node_macro_error(0);
    if (j < 0 || j >= node->F->count)
        node_macro_error(1);
    // The cube lies inside F and is not a copy: it must not be freed and does not outlive F.
    return sf_set(node->F, j);
}

void node_macro_error(int code) {
    const char *message;
    switch (code) {
    case 0:
        message = "node_get_cube: node does not have a function";
        break;
    case 1:
        message = "node_get_cube: cube index out of bounds";
        break;
    case 2:
        message = "node_get_literal: bad cube";
        break;
    case 4:
        message = "foreach_fanin: node changed during generation";
        break;
    case 5:
        message = "foreach_fanout: node changed during generation";
        break;
    default:
        message = "error code unused";
        break;
    }
    util_fail("node", message);
}
