// Sweep, cleanup and collapse.
#include "network/sweep.h"

#include "foundation/util.h"
#include "network/cofactor.h"
#include "network/node_algebra.h"

#include <algorithm>
#include <vector>

namespace {

// Simplifies networks by folding constants, buffers and inverters into their readers and by
// deleting nodes and latches that nothing reads. sweep repeats sweep_node and sweep_latch until a
// round changes nothing, then merges equal latches and ends with cleanup, whose worklist removes
// what folding left dangling. node_collapse does the folding for sweep_node and also the full
// flattening of network_collapse. An outcome keeps the loss of a latch apart from other changes,
// because it also costs the network its dc_network.
struct outcome {
    bool changed = false;
    bool latch_removed = false;
};

// A cube holds two bits per fanin after a leading word that is skipped here. For i = 17 the field
// starts at bit 34: word 1 + 1, shift 2.
inline int literal_at(const util_word_t *cube, int i) {
    return (int)((cube[1 + ((2 * i) >> 5)] >> ((2 * i) & 31)) & 3u);
}

// Whether node_function would call the node a constant, buffer or inverter.
// A node of two or more fanins and two or more cubes is an OR or complex,
// which spares counting the literals of every cube of every fanin.
bool is_foldable(node_t *node) {
    if (node->type != INTERNAL && node->type != UNASSIGNED)
        return false;
    if (node->nin >= 2 && node->F != nullptr && node->F->count >= 2)
        return false;
    switch (node_function(node)) {
    case NODE_0:
    case NODE_1:
    case NODE_BUF:
    case NODE_INV:
        return true;
    default:
        return false;
    }
}

node_function_t class_of(node_t *node) {
    if (node->nin >= 2 && node->F != nullptr && node->F->count >= 2 &&
        (node->type == INTERNAL || node->type == UNASSIGNED))
        return NODE_COMPLEX;
    return node_function(node);
}

// A snapshot of the readers, because patching one changes the fanout list being walked.
std::vector<node_t *> fanouts_of(node_t *node) {
    std::vector<node_t *> out;
    for (ls_item *item = node->fanout->first; item != nullptr; item = item->next)
        out.push_back(((fanout_rec_t *)item->data)->fanout);
    return out;
}

// Every reader of from reads to instead, the last reader first.
void patch_readers(node_t *from, node_t *to) {
    std::vector<node_t *> readers = fanouts_of(from);
    for (size_t k = readers.size(); k-- > 0;)
        node_patch_fanin(readers[k], from, to);
}

// Both end nodes are read out before the latch goes. The output should have no readers left by
// then: callers patch them away or find none.
void delete_latch_and_ends(network_t *network, latch_t *latch) {
    node_t *input = latch->input, *output = latch->output;
    network_delete_latch(network, latch);
    network_delete_node(network, input);
    network_delete_node(network, output);
}

// One round of merging latches that share a driver and agree in every
// setting; true when some latch went.
bool merge_equal_latches(network_t *network) {
    st_table *seen = st_new_table(st_compare_pointers, st_hash_pointer);
    std::vector<std::pair<latch_t *, node_t *>> marked;
    for (ls_item *item = network->latch->first; item != nullptr; item = item->next) {
        latch_t *latch = (latch_t *)item->data;
        node_t *driver = latch->input->fanin[0];
        // One group per driver: the first latch met collects all that share its driver, the later
        // ones are skipped.
        if (st_is_member(seen, driver))
            continue;
        st_insert(seen, driver, nullptr);
        std::vector<latch_t *> group;
        for (node_t *reader : fanouts_of(driver)) {
            if (reader->type != PRIMARY_OUTPUT)
                continue;
            latch_t *l = latch_from_node(reader);
            if (l != nullptr && l->input == reader)
                group.push_back(l);
        }
        std::vector<bool> dropped(group.size(), false);
        for (size_t i = 0; i < group.size(); i++) {
            if (dropped[i])
                continue;
            for (size_t j = i + 1; j < group.size(); j++)
                if (!dropped[j] && latch_equal(group[i], group[j])) {
                    // A dropped latch never becomes the model for others. With three equal latches
                    // the second and third both go to the first one's output, so no replacement is
                    // itself deleted.
                    dropped[j] = true;
                    marked.emplace_back(group[j], group[i]->output);
                }
        }
    }
    st_release_table(seen);
    // Deleting waits until here because the walk above runs over network->latch itself.
    for (auto &[latch, replacement] : marked) {
        patch_readers(latch->output, replacement);
        delete_latch_and_ends(network, latch);
    }
    return !marked.empty();
}

// The cleanup on a worklist: a node goes when it has no fanout, and its
// fanins follow once they lose their last one, so a dangling chain goes in
// one walk. What goes is what repeated passes over the node list delete:
// deleting only ever takes readers away.
outcome cleanup(network_t *network, bool latches) {
    outcome result;
    std::vector<node_t *> nodes;
    std::vector<latch_t *> latch_work;
    // To be called after a reader of node went. A node is queued only when its fanout has reached
    // 0, and a primary input matters only as the output of a latch.
    auto dropped_reader = [&](node_t *node) {
        if (node->fanout->length != 0)
            return;
        if (node->type == INTERNAL) {
            nodes.push_back(node);
        } else if (latches && node->type == PRIMARY_INPUT) {
            latch_t *latch = latch_from_node(node);
            if (latch != nullptr && latch->output == node)
                latch_work.push_back(latch);
        }
    };
    for (ls_item *item = network->nodes->first; item != nullptr; item = item->next) {
        node_t *node = (node_t *)item->data;
        if (node->type == INTERNAL && node->fanout->length == 0)
            nodes.push_back(node);
    }
    if (latches)
        for (ls_item *item = network->latch->first; item != nullptr; item = item->next) {
            latch_t *latch = (latch_t *)item->data;
            if (latch->output->fanout->length == 0)
                latch_work.push_back(latch);
        }
    std::vector<node_t *> fanins;
    while (!nodes.empty() || !latch_work.empty()) {
        if (!nodes.empty()) {
            node_t *node = nodes.back();
            nodes.pop_back();
            // The fanins are saved because the node is gone after the deletion, and made unique
            // because one read twice would be queued, and then deleted, twice.
            fanins.assign(node->fanin, node->fanin + node->nin);
            std::sort(fanins.begin(), fanins.end());
            fanins.erase(std::unique(fanins.begin(), fanins.end()), fanins.end());
            network_delete_node(network, node);
            result.changed = true;
            for (node_t *fanin : fanins)
                dropped_reader(fanin);
            continue;
        }
        latch_t *latch = latch_work.back();
        latch_work.pop_back();
        node_t *driver = latch->input->fanin[0];
        delete_latch_and_ends(network, latch);
        result.changed = result.latch_removed = true;
        dropped_reader(driver);
    }
    // The dc_network gets a full sweep, not just a cleanup, and its changes do not count in the
    // result.
    if (network->dc_network != nullptr)
        network_sweep(network->dc_network);
    return result;
}

outcome sweep(network_t *network, bool latches) {
    outcome result;
    for (;;) {
        bool round = false;
        array_t *order = network_dfs(network);
        // sweep_node rewires nodes but deletes none, so the nodes in order stay valid for the
        // whole pass; what falls out of use waits for cleanup.
        for (int i = 0; i < array_n(order); i++)
            round |= sweep_node(array_fetch(node_t *, order, i)) != 0;
        array_free(order);
        // Without latches there is nothing for the live table to keep.
        if (latches && network->latch->first != nullptr) {
            st_table *live = network_latch_tfi_table(network);
            std::vector<latch_t *> all;
            for (ls_item *item = network->latch->first; item != nullptr; item = item->next)
                all.push_back((latch_t *)item->data);
            // Works on a copied list, since sweep_latch deletes latches from the network.
            for (latch_t *latch : all)
                if (sweep_latch(latch, live)) {
                    round = true;
                    result.latch_removed = true;
                }
            st_release_table(live);
        }
        if (!round)
            break;
        result.changed = true;
    }
    if (network->dc_network != nullptr)
        network_sweep(network->dc_network);
    // One merge can enable another: once latches A and B merge, a latch fed by B's output shares
    // its driver with one fed by A's and may be equal in the next round.
    if (latches)
        while (merge_equal_latches(network))
            result.changed = result.latch_removed = true;
    outcome last = cleanup(network, latches);
    result.changed |= last.changed;
    result.latch_removed |= last.latch_removed;
    return result;
}

void drop_dc_network_after(network_t *network, const outcome &result) {
    if (result.latch_removed && network->dc_network != nullptr) {
        network_free(network->dc_network);
        network->dc_network = nullptr;
    }
}

} // namespace

int node_collapse(node_t *f, node_t *g) {
    if (f->type == PRIMARY_INPUT || f->type == PRIMARY_OUTPUT || g->type == PRIMARY_INPUT ||
        g->type == PRIMARY_OUTPUT)
        return 0;
    int pin = node_get_fanin_index(f, g);
    if (pin < 0)
        return 0;
    switch (class_of(g)) {
    case NODE_0:
        node_collapse_constant(f, pin, 2);
        return 1;
    case NODE_1:
        node_collapse_constant(f, pin, 1);
        return 1;
    default:
        break;
    }
    node_t *p, *n, *result;
    // Splits f into p·g + n·g' + result. For f = a·g + b·g' + c and g = d·e the parts are a, b and
    // c, and multiplying out gives a·d·e + b·(d·e)' + c. The products use g's function, not a
    // literal of g, which is how g disappears from f.
    node_algebraic_cofactor(f, g, &p, &n, &result);
    if (node_function(p) != NODE_0) {
        node_t *term = node_and(p, g);
        node_t *sum = node_or(result, term);
        node_free(term);
        node_free(result);
        result = sum;
    }
    if (node_function(n) != NODE_0) {
        node_t *not_g = node_not(g);
        node_t *term = node_and(n, not_g);
        node_t *sum = node_or(result, term);
        node_free(not_g);
        node_free(term);
        node_free(result);
        result = sum;
    }
    node_free(p);
    node_free(n);
    node_replace(f, result);
    return 1;
}

// value is the two-bit field at pin that makes a cube impossible: node_collapse passes 2 when the
// fanin is constant 0 and 1 when it is constant 1. For f = a·x + b·x' + c and x = 0, a·x is
// dropped, b·x' loses its literal and f becomes b + c. If every cube is dropped, the function is
// constant 0.
void node_collapse_constant(node_t *f, int pin, int value) {
    set_family_t *F = f->F;
    set_family_t *R = sf_new(F->count, F->sf_size);
    for (int k = 0; k < F->count; k++) {
        const util_word_t *cube = sf_set(F, k);
        if (literal_at(cube, pin) == value)
            continue;
        sf_add_set(R, cube);
        set_t kept = sf_set(R, R->count - 1);
        // Setting both bits makes the field 3, so the cube no longer depends on pin. The change is
        // made on R's copy, the source cube being read-only.
        set_insert(kept, 2 * pin);
        set_insert(kept, 2 * pin + 1);
    }
    sf_free(F);
    f->F = R;
    node_invalidate(f);
    node_minimum_base(f);
}

int node_collapse_all_fanins(node_t *node) {
    int changed = 0;
    for (int i = 0; i < node->nin; i++)
        if (node_collapse(node, node->fanin[i])) {
            changed = 1;
            // The rewrite can replace the fanin list, so the scan starts over; the loop's i++
            // turns -1 into 0.
            i = -1;
        }
    return changed;
}

// node_collapse refuses terminals, so each internal node ends up reading only primary inputs; the
// internal nodes that nothing reads any more then go in the cleanup.
int network_collapse(network_t *network) {
    int changed = 0;
    array_t *order = network_dfs(network);
    for (int i = 0; i < array_n(order); i++) {
        node_t *node = array_fetch(node_t *, order, i);
        if (node->type == INTERNAL)
            changed |= node_collapse_all_fanins(node);
    }
    array_free(order);
    changed |= network_cleanup(network);
    return changed;
}

void network_collapse_pi_base(network_t *network) {
    network_collapse(network);
    for (ls_item *item = network->nodes->first; item != nullptr; item = item->next) {
        node_t *node = (node_t *)item->data;
        if (node->type == INTERNAL)
            node_simplify_replace(node, nullptr, NODE_SIM_CALDER);
    }
    std::vector<node_t *> inputs;
    for (ls_item *item = network->pi->first; item != nullptr; item = item->next)
        inputs.push_back((node_t *)item->data);
    int n = (int)inputs.size();
    for (ls_item *item = network->nodes->first; item != nullptr; item = item->next) {
        node_t *node = (node_t *)item->data;
        if (node->type != INTERNAL)
            continue;
        set_family_t *F = node_express_over(node, inputs.data(), n);
        // Each node gets its own copy of the array. All end with the same n fanins in the same
        // order, so position i means the same input in every node.
        node_replace_internal(node, node_array_dup(inputs.data(), n), n, F);
    }
}

int sweep_node(node_t *node) {
    if (node->type == PRIMARY_OUTPUT) {
        node_t *fanin = node->fanin[0];
        // Only a buffer is skipped; an inverter or a constant stays as the output's driver. One
        // buffer goes per call, and the returned 1 makes sweep run another round for a longer
        // chain.
        if (class_of(fanin) != NODE_BUF)
            return 0;
        node_patch_fanin(node, fanin, fanin->fanin[0]);
        return 1;
    }
    int changed = 0;
    for (int i = 0; i < node->nin; i++)
        if (is_foldable(node->fanin[i]) && node_collapse(node, node->fanin[i])) {
            changed = 1;
            i = -1;
        }
    return changed;
}

int sweep_latch(latch_t *latch, st_table *live) {
    node_t *input = latch->input, *output = latch->output;
    network_t *network = input->network;
    node_t *driver = input->fanin[0];
    int v = latch->initial_value;
    node_function_t kind = class_of(driver);
    node_t *constant;
    // A constant driver can replace the latch when the initial value is the same constant or 2: a
    // NODE_1 driver qualifies with value 1 or 2, but not with 0.
    if ((kind == NODE_0 && (v == 0 || v == 2)) || (kind == NODE_1 && (v == 1 || v == 2))) {
        constant = driver;
    } else if (!st_is_member(live, output)) {
        // An output missing from live gets a new constant 0 node, whatever the latch's initial
        // value.
        constant = node_constant(0);
        network_add_node(network, constant);
    } else {
        return 0;
    }
    patch_readers(output, constant);
    delete_latch_and_ends(network, latch);
    return 1;
}

int network_sweep(network_t *network) {
    outcome result = sweep(network, true);
    drop_dc_network_after(network, result);
    return result.changed;
}

// No latch of this network goes here, so latch_removed stays false and the dc_network is kept,
// though still swept.
int network_sweep_no_latch(network_t *network) {
    return sweep(network, false).changed;
}

int network_cleanup(network_t *network) {
    outcome result = cleanup(network, true);
    drop_dc_network_after(network, result);
    return result.changed;
}

int network_cleanup_no_latch(network_t *network) {
    return cleanup(network, false).changed;
}
