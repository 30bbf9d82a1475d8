// Creating and deleting latches, cutting a wire into a latch's two ends and
// joining them again.
#include "foundation/util.h"
#include "network/network_int.h"

#include <vector>

namespace {

constexpr const char *kSource = "net_seq";

bool is_fanout_of(node_t *node, node_t *fanout) {
    for (ls_item *item = node->fanout->first; item != nullptr; item = item->next)
        if (((fanout_rec_t *)item->data)->fanout == fanout)
            return true;
    return false;
}

} // namespace

// Takes either a wire, where node1 feeds node2 directly and is cut into a new output and input, or
// an existing output and input that become the two ends as they are.
void network_create_latch(network_t *network, latch_t **out, node_t *node1, node_t *node2) {
    if (node1->network != network || node2->network != network)
        util_fail(kSource, "network_create_latch: nodes must both belong to the given network");
    latch_t *latch;
    if (is_fanout_of(node1, node2)) {
        node_t *po, *pi;
        network_disconnect(node1, node2, &po, &pi);
        latch = latch_alloc();
        latch->input = po;
        latch->output = pi;
    } else {
        if (node1->type != PRIMARY_OUTPUT || node2->type != PRIMARY_INPUT)
            util_fail(kSource,
                      "network_create_latch: latch cannot be added between those two node types");
        latch_t *existing = latch_from_node(node1);
        // Asking again for the same pair returns the record already there, with no second table or
        // list entry.
        if (existing != nullptr && latch_end(node1) == node2) {
            *out = existing;
            return;
        }
        if (existing != nullptr)
            util_fail(kSource, "network_create_latch: input node is already part of a latch");
        if (latch_from_node(node2) != nullptr)
            util_fail(kSource, "network_create_latch: output node is already part of a latch");
        latch = latch_alloc();
        latch->input = node1;
        latch->output = node2;
    }
    // Both ends are keys to one record. That lets latch_end step from either to the other, and
    // stops both from counting as real terminals.
    st_insert(network->latch_table, latch->input, latch);
    st_insert(network->latch_table, latch->output, latch);
    lsNewEnd(network->latch, latch, &latch->handle);
    *out = latch;
}

// Only the pairing goes: the two end nodes stay in the network and, with their table entries
// removed, count as a real output and a real input again.
void network_delete_latch(network_t *network, latch_t *latch) {
    if (latch->input == nullptr)
        util_fail(kSource, "network_delete_latch: attempt to delete latch with no input");
    if (latch->input->network != network)
        util_fail(kSource, "network_delete_latch: attempt to delete latch not in network");
    // The latch keeps its item in the list, so finding it costs no search.
    util_assert(latch->handle != nullptr && lsHandleList(latch->handle) == network->latch, kSource);
    latch_t *data;
    // The generator must stand just after the latch's item, because network_delete_latch_gen
    // removes the item before it.
    lsGenerator gen = lsGenFromHandle(latch->handle, &data, LS_POS_AFTER);
    network_delete_latch_gen(network, gen);
    lsFinish(gen);
}

// For a caller walking the latch list: the latch removed is the one the generator has just passed,
// and the generator remains the caller's to finish.
void network_delete_latch_gen(network_t *network, lsGenerator gen) {
    latch_t *latch;
    lsStatus status = lsDelBefore(gen, &latch);
    util_assert(status == LS_OK, kSource);
    // st_delete takes the key by address, so it is handed a local copy and not the record's own
    // field.
    node_t *key = latch->input;
    if (!st_delete(network->latch_table, &key, nullptr))
        util_fail(kSource, "network_delete_latch_gen: latch input not in the table");
    key = latch->output;
    if (!st_delete(network->latch_table, &key, nullptr))
        util_fail(kSource, "network_delete_latch_gen: latch_output not in the table");
    // Freed last, since both table keys are read from the record.
    latch_free(latch);
}

// Only node2 is moved to the new input. If a feeds b and c, cutting a from b leaves a driving c
// and the new output, while b reads the new input. No latch is made here; network_create_latch
// adds the record afterwards. The result is that of node_patch_fanin.
int network_disconnect(node_t *node1, node_t *node2, node_t **po, node_t **pi) {
    if (node1->network != node2->network)
        util_fail(kSource, "network_disconnect: node1 and node2 do not belong to the same network");
    network_t *network = node1->network;
    if (network == nullptr)
        util_fail(kSource, "network_disconnect: node1 and node2 do not belong to a network");
    *po = network_add_po_keep_name(network, node1);
    *pi = node_alloc();
    network_add_primary_input(network, *pi);
    return node_patch_fanin(node2, node1, *pi);
}

// The reverse of network_disconnect: the output's driver takes the input's place in each reader,
// and both terminals are then deleted, so neither pointer may be used afterwards.
void network_connect(node_t *po, node_t *pi) {
    if (po->network != pi->network)
        util_fail(kSource, "network_connect: node1 and node2 do not belong to the same network");
    network_t *network = po->network;
    if (network == nullptr)
        util_fail(kSource, "network_connect: node1 and node2 do not belong to a network");
    if (po->type != PRIMARY_OUTPUT)
        util_fail(kSource, "network_connect: node1 not a PRIMARY OUTPUT");
    if (pi->type != PRIMARY_INPUT)
        util_fail(kSource, "network_connect: node2 not a PRIMARY INPUT");
    node_t *driver = po->fanin[0];

    // One walk over everything the input's fanouts reach, the fanouts
    // themselves included: a driver that reads the input directly would read
    // itself after the join, and so would an input that drives the output.
    std::vector<node_t *> readers;
    // The marks are shared by the walks from all readers, so logic that several of them reach is
    // not walked again for each.
    node_marks reached;
    int depth = lsLength(network->nodes);
    for (ls_item *item = pi->fanout->first; item != nullptr; item = item->next) {
        node_t *reader = ((fanout_rec_t *)item->data)->fanout;
        // The readers are copied out because patching them later changes the very fanout list this
        // loop walks.
        readers.push_back(reader);
        if (!dfs_visit(reader, depth, DFS_FANOUTS, reached, nullptr))
            util_fail("dfs", "network_tfo: network contains a cycle\n");
    }
    // A node the walk never met has a negative mark. If the input feeds g, g feeds h and h drives
    // the output, the walk marks g and h, so the driver h is found and the join refused. The input
    // itself is not a starting point, hence the separate test for it.
    bool cycle = driver == pi || reached.get(driver) >= 0;
    // Tested before the first patch, so a refused join has changed no connection.
    if (cycle)
        util_fail(kSource, "network_connect: connection would result in combinational cycles");

    for (node_t *reader : readers)
        node_patch_fanin(reader, pi, driver);
    // The terminals go only now, when the readers have been moved to the driver and none depends
    // on the input any more.
    network_delete_node(network, po);
    network_delete_node(network, pi);
}
