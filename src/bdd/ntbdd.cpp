// Network BDD managers, the bdd slot of nodes, and node BDDs.
#include "bdd/ntbdd.h"

#include "foundation/util.h"

#include <unordered_set>
#include <vector>

namespace {

// Builds BDDs for network nodes and keeps one per node in its bdd slot, with a per-manager record
// of the nodes that hold one. Every store goes through ntbdd_set_at_node, which updates slot and
// record together, and detach undoes both. Global BDDs are built bottom-up and cached in the
// slots, down to the nodes listed in the leaves table. Local BDDs use the same cover and cube code
// but treat the fanins as variables and are never cached. A manager has to come from
// ntbdd_start_manager before its BDDs can be stored at nodes.
ntbdd_manager_info *info_of(bdd_manager *mgr) {
    return static_cast<ntbdd_manager_info *>(bdd_get_hooks(mgr)->network);
}

// Forgets the slot's BDD in its manager's record and empties the slot.
bdd_t *detach(node_t *node) {
    bdd_t *f = node_slots_of(node)->bdd;
    if (f != nullptr) {
        node->slots->bdd = nullptr;
        ntbdd_manager_info *info = info_of(bdd_get_manager(f));
        // st_delete takes the key by address and may write to it, so it gets a copy.
        node_t *key = node;
        if (info != nullptr)
            st_delete(info->nodes, &key, nullptr);
    }
    return f;
}

void release_slot(node_t *node) {
    bdd_t *f = detach(node);
    if (f != nullptr)
        bdd_free(f);
}

// A released node takes its BDD along, so no manager keeps a dead node.
void on_node_free(node_t *node) {
    release_slot(node);
}

// The node daemon serves all managers, so only the first ntbdd_start_manager registers it.
bool daemon_registered = false;

bool leaf_id(st_table *leaves, node_t *node, int *id) {
    return st_lookup_int(leaves, node, id) != 0;
}

bdd_t *leaf_bdd(node_t *node, bdd_manager *mgr, int id) {
    bdd_t *c = node_slots_of(node)->bdd;
    bdd_t *var = bdd_get_variable(mgr, id);
    // The slot may hold a BDD of another manager or another function, so it is reused only if it
    // equals this leaf's variable. Either way the slot ends up owning the returned BDD, and the
    // spare handle is freed.
    if (c != nullptr && bdd_get_manager(c) == mgr && bdd_equal(var, c)) {
        bdd_free(var);
        return c;
    }
    ntbdd_set_at_node(node, var);
    return var;
}

bool done(node_t *node, bdd_manager *mgr) {
    return node_slots_of(node)->bdd != nullptr && bdd_get_manager(node_slots_of(node)->bdd) == mgr;
}

// Without fanins, a cover with at least one cube is constant 1 and an empty cover is constant 0;
// -1 means there is no cover.
int constant_value(node_t *node) {
    if (node->F == nullptr)
        return -1;
    return node->F->count > 0 ? 1 : 0;
}

// The variable of a node listed in the leaves table; one that is not fails
// the check named by its text and line.
bdd_t *leaf_variable(node_t *node, bdd_manager *mgr, st_table *leaves, const char *check,
                     int line) {
    int id;
    if (!leaf_id(leaves, node, &id))
        util_assert_failed(check, line, "node_to_bdd");
    return bdd_get_variable(mgr, id);
}

// The BDD of a node's cover over its fanins, or of its constant function
// when it has no fanins; null when it has neither.
bdd_t *cover_bdd(node_t *node, bdd_manager *mgr, st_table *leaves, int bdd_type) {
    if (node->nin > 0)
        return ntbdd_sop_to_bdd(node, mgr, leaves, bdd_type);
    switch (constant_value(node)) {
    case 0:
        return bdd_zero(mgr);
    case 1:
        return bdd_one(mgr);
    default:
        return nullptr;
    }
}

// The BDD of a node whose fanins have theirs.
bdd_t *compute(node_t *node, bdd_manager *mgr, st_table *leaves) {
    // An output has the same function as its driver, but each slot frees its own BDD, hence the
    // duplicate.
    if (node->type == PRIMARY_OUTPUT && node->nin == 1)
        return bdd_dup(ntbdd_node_to_bdd(node->fanin[0], mgr, leaves));
    if (bdd_t *f = cover_bdd(node, mgr, leaves, BDD_TYPE_GLOBAL))
        return f;
    util_fatal_at("node_to_bdd", 164, "variable not listed in the leaves table");
}

} // namespace

bdd_manager *ntbdd_start_manager(int num_vars) {
    if (!daemon_registered) {
        node_register_daemon(DAEMON_FREE, on_node_free);
        daemon_registered = true;
    }
    bdd_manager *mgr = bdd_start(num_vars);
    ntbdd_manager_info *info = ALLOC(ntbdd_manager_info, 1);
    info->last_network = nullptr;
    info->networks = st_new_table(st_compare_pointers, st_hash_pointer);
    info->nodes = st_new_table(st_compare_pointers, st_hash_pointer);
    bdd_get_hooks(mgr)->network = info;
    return mgr;
}

void ntbdd_end_manager(bdd_manager *mgr) {
    ntbdd_manager_info *info = info_of(mgr);
    if (info != nullptr) {
        // The record holds live nodes only: a released node left it.
        st_generator *gen;
        node_t *node;
        st_foreach_item(info->nodes, gen, &node, nullptr) {
            if (node_slots_of(node)->bdd != nullptr &&
                bdd_get_manager(node_slots_of(node)->bdd) == mgr) {
                bdd_free(node_slots_of(node)->bdd);
                // An emptied slot keeps the node daemon from reaching into the ended manager when
                // the node is freed later. The record itself is left unchanged during the walk and
                // released afterwards.
                node_slots(node)->bdd = nullptr;
            }
        }
        st_release_table(info->nodes);
        st_release_table(info->networks);
        util_release(info);
        bdd_get_hooks(mgr)->network = nullptr;
    }
    bdd_end(mgr);
}

bdd_t *ntbdd_at_node(node_t *node) {
    if (node == nullptr)
        util_fatal_at("bdd_at_node", 76, "ntbdd_at_node: NIL node");
    return node_slots_of(node)->bdd;
}

void ntbdd_set_at_node(node_t *node, bdd_t *f) {
    // Storing the same BDD again must stop here, or release_slot below would free it just before
    // it is stored.
    if (node_slots_of(node)->bdd == f)
        return;
    ntbdd_manager_info *info = info_of(bdd_get_manager(f));
    if (info == nullptr)
        util_fail("bdd_at_node", "ntbdd_set_at_node: manager not started by ntbdd_start_manager");
    // The old BDD may belong to another manager; detach removes the node from that manager's
    // record, not from this one.
    release_slot(node);
    node_slots(node)->bdd = f;
    st_insert(info->nodes, node, nullptr);
    network_t *network = node_network(node);
    // Consecutive stores mostly hit the same network, so last_network saves a table insert.
    if (network != nullptr && network != info->last_network) {
        info->last_network = network;
        st_insert(info->networks, network, nullptr);
    }
}

void ntbdd_free_at_node(node_t *node) {
    release_slot(node);
}

void ntbdd_release_at_node(node_t *node) {
    release_slot(node);
}

void ntbdd_clear_at_node(node_t *node) {
    // The pointer is dropped here, so a caller that wants the BDD must read it with ntbdd_at_node
    // beforehand.
    detach(node);
}

bdd_t *ntbdd_node_to_bdd(node_t *node, bdd_manager *mgr, st_table *leaves) {
    int id;
    // Leaves are tested before the cache, so a listed node yields its variable even if its slot
    // holds another function of this manager.
    if (leaf_id(leaves, node, &id))
        return leaf_bdd(node, mgr, id);
    if (done(node, mgr))
        return node_slots_of(node)->bdd;
    // Fanins first, on an explicit stack: a network may be far deeper than
    // the call stack.
    std::vector<node_t *> stack{node};
    std::unordered_set<node_t *> expanded;
    while (!stack.empty()) {
        node_t *n = stack.back();
        // A fanin shared by several nodes can be pushed more than once; later copies are dropped
        // here.
        if (done(n, mgr)) {
            stack.pop_back();
            continue;
        }
        // The first visit pushes the fanins that are not ready, the second computes the node. If n
        // has a leaf a and an unfinished b, b goes on top, is computed and popped, and then n is
        // computed.
        if (expanded.insert(n).second) {
            for (int i = n->nin - 1; i >= 0; i--) {
                node_t *fanin = n->fanin[i];
                if (leaf_id(leaves, fanin, &id) || done(fanin, mgr))
                    continue;
                // An expanded node without a BDD is still waiting further down the stack, so
                // meeting it as a fanin closes a loop.
                if (expanded.count(fanin))
                    util_fail("node_to_bdd", "ntbdd_node_to_bdd: the network has a cycle");
                stack.push_back(fanin);
            }
            if (stack.back() != n)
                continue;
        }
        // All fanins are now leaves or done, so the calls back into ntbdd_node_to_bdd return at
        // once and do not recurse deeper.
        ntbdd_set_at_node(n, compute(n, mgr, leaves));
        stack.pop_back();
    }
    return node_slots_of(node)->bdd;
}

bdd_t *ntbdd_node_to_local_bdd(node_t *node, bdd_manager *mgr, st_table *leaves) {
    for (int i = 0; i < node->nin; i++) {
        if (!st_lookup(leaves, node->fanin[i], nullptr))
            util_assert_failed("st_lookup(leaves, (char *) fanin, NIL(char *))", 70, "node_to_bdd");
    }
    if (node->type == PRIMARY_OUTPUT && node->nin == 1)
        return leaf_variable(node->fanin[0], mgr, leaves,
                             "st_lookup_int(leaves, (char *) fanin, (int *) &varid)", 237);
    if (bdd_t *f = cover_bdd(node, mgr, leaves, BDD_TYPE_LOCAL))
        return f;
    // Reached with neither fanins nor a cover; the node must then be a leaf itself.
    return leaf_variable(node, mgr, leaves, "st_lookup_int(leaves, (char *) node, (int *) &varid)",
                         224);
}

// Ownership depends on the type: a local result is a new handle the caller frees, a global one
// stays owned by the node's slot.
bdd_t *get_node_bdd(node_t *node, bdd_manager *mgr, st_table *leaves, int bdd_type) {
    switch (bdd_type) {
    case BDD_TYPE_LOCAL:
        return leaf_variable(node, mgr, leaves,
                             "st_lookup_int(leaves, (char *) node, (int *) &varid)", 365);
    case BDD_TYPE_GLOBAL:
        return ntbdd_node_to_bdd(node, mgr, leaves);
    default:
        util_fatal_at("node_to_bdd", 373, "get_node_bdd: unknown bdd_type");
    }
}

bdd_t *ntbdd_sop_to_bdd(node_t *node, bdd_manager *mgr, st_table *leaves, int bdd_type) {
    // Zero is neutral for OR, so a cover without cubes gives constant 0.
    bdd_t *result = bdd_zero(mgr);
    int cubes = node->F != nullptr ? node->F->count : 0;
    for (int j = 0; j < cubes; j++) {
        bdd_t *cube = ntbdd_cube_to_bdd(node, mgr, j, leaves, bdd_type);
        bdd_t *next = bdd_or(result, cube, 1, 1);
        bdd_free(result);
        bdd_free(cube);
        result = next;
    }
    return result;
}

bdd_t *ntbdd_cube_to_bdd(node_t *node, bdd_manager *mgr, int cube_index, st_table *leaves,
                         int bdd_type) {
    bdd_t *result = bdd_one(mgr);
    set_t cube = node_get_cube(node, cube_index);
    for (int i = 0; i < node->nin; i++) {
        int code = node_get_literal(cube, i);
        // Code 2 takes the fanin as it is, code 1 its complement, and other codes leave it out.
        // Codes 2, 1, 0 over fanins a, b, c give a AND NOT b; a cube with no literal stays
        // constant 1.
        if (code != 1 && code != 2)
            continue;
        bdd_t *fanin = get_node_bdd(node->fanin[i], mgr, leaves, bdd_type);
        bdd_t *next = bdd_and(result, fanin, 1, code == 2 ? 1 : 0);
        bdd_free(result);
        // A global fanin BDD is still cached at its node, so freeing it here would leave a
        // dangling slot.
        if (bdd_type == BDD_TYPE_LOCAL)
            bdd_free(fanin);
        result = next;
    }
    return result;
}
