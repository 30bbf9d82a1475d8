// The network record: creation, deep copy, release, nodes, terminal lists.
#include "foundation/util.h"
#include "network/clock.h"
#include "network/network_int.h"
#include "network/stg.h"

namespace {

// Builds, copies and frees networks, and keeps the node list, terminal lists, name tables and
// latch table in step as nodes come and go. A node's net_handle and term_handle remember its list
// places, so removal needs no search. Copying runs on the source nodes' copy pointers: the first
// loop sets them, and terminals, fanins and latches are then translated through them. Data of
// upper packages is handled through the process-wide hooks below; a hook still null is skipped.
struct package_hooks {
    network_release_hook_t delay_free = nullptr;
    network_copy_hook_t delay_dup = nullptr;
    void (*map_dup)(network_t *) = nullptr;
    astg_t *(*astg_dup)(astg_t *) = nullptr;
    void (*astg_free)(astg_t *) = nullptr;
} hooks;

constexpr const char *kSource = "network_util";

// Terminals keep their item in `pi` or `po`, so leaving the list costs no
// search; the list holds each terminal once, so the item found is the one a
// search from the front would find.
void leave_terminal_list(lsList list, node_t *node, const char *message) {
    // The null test must come first, as the list is read through the handle. A terminal sitting in
    // the other list is caught here too.
    if (node->term_handle == nullptr || lsHandleList(node->term_handle) != list)
        util_fail(kSource, message);
    node_t *data;
    lsRemoveItem(node->term_handle, &data);
    node->term_handle = nullptr;
}

// Goes by the type the node has now, so the type must be set before the call; other types join no
// list.
void join_terminal_list(network_t *network, node_t *node) {
    if (node->type == PRIMARY_INPUT)
        lsNewEnd(network->pi, node, &node->term_handle);
    else if (node->type == PRIMARY_OUTPUT)
        lsNewEnd(network->po, node, &node->term_handle);
}

// Counts i down along the list: for i = 1 the first item sees 1 and the second sees 0 and is
// returned. An index past the end gives NULL.
node_t *nth(lsList list, int i) {
    if (i < 0)
        return nullptr;
    for (ls_item *item = list->first; item != nullptr; item = item->next)
        if (i-- == 0)
            return (node_t *)item->data;
    return nullptr;
}

void free_latch(lsGeneric latch) {
    util_release(latch);
}

void free_node(lsGeneric node) {
    node_free((node_t *)node);
}

} // namespace

void network_set_delay_hooks(network_release_hook_t release, network_copy_hook_t copy) {
    hooks.delay_free = release;
    hooks.delay_dup = copy;
}

void network_set_map_hook(void (*map_network_dup)(network_t *)) {
    hooks.map_dup = map_network_dup;
}

void network_set_astg_hooks(astg_t *(*dup)(astg_t *), void (*release)(astg_t *)) {
    hooks.astg_dup = dup;
    hooks.astg_free = release;
}

astg_t *network_dup_astg(astg_t *astg) {
    return hooks.astg_dup != nullptr ? hooks.astg_dup(astg) : nullptr;
}

network_t *network_alloc() {
    // The assignment below nulls every field not built here, which network_free and network_dup
    // rely on to tell absent parts.
    network_t *network = ALLOC(network_t, 1);
    *network = network_t{};
    network->name_table = names_table_alloc(0, 0);
    network->short_name_table = names_table_alloc(1, 0);
    network->nodes = lsNewList();
    network->pi = lsNewList();
    network->po = lsNewList();
    network->bdd_list = lsNewList();
    network->latch_table = st_new_table(st_compare_pointers, st_hash_pointer);
    network->latch = lsNewList();
    network_clock_alloc(network);
    return network;
}

// Accepting NULL ends the recursion into the owned and don't-care networks.
void network_free(network_t *network) {
    if (network == nullptr)
        return;
    FREE(network->name);
    names_table_free(network->name_table);
    names_table_free(network->short_name_table);
    // The terminal lists only refer to nodes, so no release function is given; each node is freed
    // once, through the node list.
    lsDestroy(network->pi, nullptr);
    lsDestroy(network->po, nullptr);
    lsDestroy(network->nodes, free_node);
    network_free(network->owned_network);
    network_free(network->dc_network);
    lsDestroy(network->bdd_list, nullptr);
    // The nodes are already freed at this point, so the hook must not walk them.
    if (hooks.delay_free != nullptr)
        hooks.delay_free(network);
    st_release_table(network->latch_table);
    lsDestroy(network->latch, free_latch);
    stg_free(network->stg);
    network_clock_free(network);
    // Called even when the network has no ASTG, so an installed hook must accept NULL.
    if (hooks.astg_free != nullptr)
        hooks.astg_free(network->astg);
    util_release(network);
}

network_t *network_dup(network_t *old) {
    return network_dup_with(old, node_dup);
}

network_t *network_dup_with(network_t *old, node_copy_t copy_node) {
    if (old == nullptr)
        return nullptr;
    network_t *network = network_alloc();
    network->name = old->name != nullptr ? util_strsav(old->name) : nullptr;

    // All copies are made before any fanin is re-pointed, since a node may stand in the list ahead
    // of its fanins.
    for (ls_item *item = old->nodes->first; item != nullptr; item = item->next) {
        node_t *node = (node_t *)item->data;
        node_t *copy = copy_node(node);
        node->copy = copy;
        lsNewEnd(network->nodes, copy, &copy->net_handle);
        copy->network = network;
    }
    // Walked separately because terminal order can differ from node order: an old node turned into
    // an input late stands last in pi.
    for (ls_item *item = old->pi->first; item != nullptr; item = item->next) {
        node_t *copy = ((node_t *)item->data)->copy;
        lsNewEnd(network->pi, copy, &copy->term_handle);
    }
    for (ls_item *item = old->po->first; item != nullptr; item = item->next) {
        node_t *copy = ((node_t *)item->data)->copy;
        lsNewEnd(network->po, copy, &copy->term_handle);
    }
    // The copies were appended without names_on_join, so both name tables are still empty.
    network_rehash_names(network, 1, 1);
    for (ls_item *item = network->nodes->first; item != nullptr; item = item->next) {
        node_t *node = (node_t *)item->data;
        node->fanin_changed = 0;
        // Each entry still names a source node, whose copy is the counterpart here. Linking must
        // wait for this, or the source nodes would gain the new fanouts.
        for (int i = 0; i < node->nin; i++)
            node->fanin[i] = node->fanin[i]->copy;
        fanin_link_all(node);
    }

    // The hooks see finished nodes, names and links, but no don't-care network, latches, area or
    // clock copy yet.
    if (hooks.delay_dup != nullptr)
        hooks.delay_dup(network, old);
    if (hooks.map_dup != nullptr)
        hooks.map_dup(network);

    network->owned_network = network_dup(old->owned_network);
    network->dc_network = network_dup(old->dc_network);
    network->area = old->area;
    network->area_given = old->area_given;

    network_dup_latches(old, network);

    network->stg = stg_dup(old->stg);
    network->astg = network_dup_astg(old->astg);
    network_clock_dup(old, network);
    return network;
}

// Needs the copy pointers of the old nodes to lead into the new network. Each latch is entered
// under both its ends, so either one finds it.
void network_dup_latches(network_t *old, network_t *network) {
    for (ls_item *item = old->latch->first; item != nullptr; item = item->next) {
        latch_t *from = (latch_t *)item->data;
        latch_t *latch = latch_alloc();
        latch->input = from->input->copy;
        latch->output = from->output->copy;
        latch->initial_value = from->initial_value;
        latch->current_value = from->current_value;
        latch->type = from->type;
        latch->gate = from->gate;
        if (from->control != nullptr)
            latch_set_control(latch, from->control->copy);
        st_insert(network->latch_table, latch->input, latch);
        st_insert(network->latch_table, latch->output, latch);
        lsNewEnd(network->latch, latch, &latch->handle);
    }
}

// Fanins must be filled in beforehand, because linking reads them. Names come first, so a fatal
// clash occurs before the node is in any list.
void network_add_node(network_t *network, node_t *node) {
    if (node->type == UNASSIGNED)
        node->type = INTERNAL;
    names_on_join(network, node);
    join_terminal_list(network, node);
    lsNewEnd(network->nodes, node, &node->net_handle);
    node->network = network;
    fanin_link_all(node);
}

// The fanin array is dropped without unlinking, so the node must not be linked to its fanins yet.
void network_add_primary_input(network_t *network, node_t *node) {
    node->type = PRIMARY_INPUT;
    node->nin = 0;
    FREE(node->fanin);
    network_add_node(network, node);
}

node_t *network_add_primary_output(network_t *network, node_t *driver) {
    node_t *node = node_alloc();
    node->type = PRIMARY_OUTPUT;
    node->nin = 1;
    node->fanin = ALLOC(node_t *, 1);
    node->fanin[0] = driver;
    network_add_node(network, node);
    // The output takes the driver's name: with driver "f" and a new node named "[7]", the output
    // ends as "f" and the driver as "[7]". The swap follows the join, which gives the new node its
    // name.
    network_swap_names(network, driver, node);
    return node;
}

void network_delete_node(network_t *network, node_t *node) {
    if (node->network != network)
        util_fail(kSource, "network_delete_node: attempt to delete node not in network");
    node_t *data;
    // The generator is placed just after the node, so that the deletion before it hits this node.
    lsGenerator gen = lsGenFromHandle(node->net_handle, &data, LS_POS_AFTER);
    network_delete_node_gen(network, gen);
    lsFinish(gen);
}

void network_delete_node_gen(network_t *network, lsGenerator gen) {
    node_t *node;
    lsStatus status = lsDelBefore(gen, &node);
    util_assert(status == LS_OK, kSource);
    // Turning a terminal into INTERNAL takes it out of pi or po before it is freed.
    if (node->type == PRIMARY_INPUT || node->type == PRIMARY_OUTPUT)
        network_change_node_type(network, node, INTERNAL);
    if (!names_table_remove(network->name_table, node->name))
        util_fail(kSource, "network_delete_node_gen: node name not in name table");
    if (!names_table_remove(network->short_name_table, node->short_name))
        util_fail(kSource, "network_delete_node_gen: node short name not in name table");
    // A control keeps its entry while it lives; a later node at the same
    // address must not inherit it, and no latch may go on naming it.
    latch_t *latch;
    // A NULL value marks a control; a latch end maps to its latch and skips this branch.
    if (st_lookup(network->latch_table, node, &latch) && latch == nullptr) {
        // st_delete takes the key by address, so a local is passed and node stays intact for the
        // comparison below.
        node_t *control = node;
        st_delete(network->latch_table, &control, nullptr);
        for (ls_item *item = network->latch->first; item != nullptr; item = item->next) {
            latch_t *user = (latch_t *)item->data;
            if (user->control == node)
                user->control = nullptr;
        }
    }
    fanin_unlink_all(node);
    node->network = nullptr;
    node->net_handle = nullptr;
    node_free(node);
}

node_t *network_find_node(network_t *network, const char *name) {
    return names_table_find(network->name_table, name);
}

// Leaves by the old type and joins by the new one, so the assignment must stay between the two.
// Setting an input to PRIMARY_INPUT again moves it to the end of pi.
void network_change_node_type(network_t *network, node_t *node, node_type_t type) {
    if (node->type == PRIMARY_INPUT)
        leave_terminal_list(network->pi, node, "network_change_node_type: PI node not in PI list");
    else if (node->type == PRIMARY_OUTPUT)
        leave_terminal_list(network->po, node, "network_change_node_type: PO node not in PO list");
    node->type = type;
    join_terminal_list(network, node);
}

int network_num_pi(network_t *network) {
    return lsLength(network->pi);
}

int network_num_po(network_t *network) {
    return lsLength(network->po);
}

// Terminals are in the node list too: 10 nodes with 3 inputs and 2 outputs leave 5.
int network_num_internal(network_t *network) {
    return lsLength(network->nodes) - lsLength(network->pi) - lsLength(network->po);
}

node_t *network_get_pi(network_t *network, int i) {
    return nth(network->pi, i);
}

node_t *network_get_po(network_t *network, int i) {
    return nth(network->po, i);
}

// The fallback is a string literal, so callers must neither write to the result nor free it.
char *network_name(network_t *network) {
    return network->name != nullptr ? network->name : (char *)"unknown";
}

// The old string is freed before the new one is copied, so name must not point to the network's
// current name.
void network_set_name(network_t *network, const char *name) {
    FREE(network->name);
    network->name = name != nullptr ? util_strsav(name) : nullptr;
}

lsList network_bdd_list(network_t *network) {
    return network->bdd_list;
}

// New items go to the front, so the list runs from newest to oldest.
lsHandle network_add_bdd(network_t *network, void *item) {
    lsHandle handle;
    lsNewBegin(network->bdd_list, item, &handle);
    return handle;
}

network_t *network_dc_network(network_t *network) {
    return network->dc_network;
}
