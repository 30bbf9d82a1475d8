// Network append.
#include "network/append.h"

#include "foundation/util.h"
#include "network/stg.h"
#include "shell/shell.h"

#include <string>
#include <vector>

namespace {

// A copy of m joins the network under the given name (m's own when NULL).
// Its fanins still point into m's network: it joins without them, so that
// no fanout record is made until the fanins are final.
node_t *join_copy(network_t *network, node_t *m, char *name) {
    node_t *n = node_dup(m);
    if (name != nullptr) {
        FREE(n->name);
        n->name = name;
    }
    node_t **fanin = n->fanin;
    int nin = n->nin;
    n->fanin = nullptr;
    n->nin = 0;
    network_add_node(network, n);
    n->fanin = fanin;
    n->nin = nin;
    return n;
}

char *free_suffixed_name(network_t *network, const char *name) {
    for (int k = 0;; k++) {
        std::string candidate = std::string(name) + "-" + std::to_string(k);
        if (network_find_node(network, candidate.c_str()) == nullptr)
            return util_strsav(candidate.c_str());
    }
}

bool is_latch_output(network_t *network, node_t *node) {
    latch_t *latch;
    return node->type == PRIMARY_INPUT && st_lookup(network->latch_table, node, &latch) &&
           latch != nullptr && latch->output == node;
}

struct pin_change {
    node_t *node;
    int pin;
    node_t *old;
};

} // namespace

int network_append(network_t *A, network_t *B) {
    network_t *C = network_dup(B);
    for (ls_item *item = A->nodes->first; item != nullptr; item = item->next) {
        node_t *node = (node_t *)item->data;
        node->copy = node;
    }
    ls_item *last_old = A->nodes->last;

    int ok = 1;
    std::vector<node_t *> added;
    std::vector<std::pair<node_t *, node_t *>> swapped;
    for (ls_item *item = C->nodes->first; item != nullptr; item = item->next) {
        node_t *m = (node_t *)item->data;
        node_t *x = network_find_node(A, m->name);
        if (x == nullptr) {
            node_t *n = join_copy(A, m, nullptr);
            m->copy = n->copy = n;
            added.push_back(n);
            continue;
        }
        // A latch output is driven by its latch: it can join only a real
        // input, and nothing else may drive one; nor may two nodes drive
        // one input (x got a driver already when its copy is another node).
        bool drives_latch_output = is_latch_output(C, m) && !network_is_real_pi(A, x);
        if (m->type == PRIMARY_INPUT && !drives_latch_output) {
            m->copy = x;
            continue;
        }
        node_t *n = join_copy(A, m, free_suffixed_name(A, m->name));
        m->copy = n->copy = n;
        added.push_back(n);
        if (x->type != PRIMARY_INPUT || is_latch_output(A, x) || drives_latch_output ||
            x->copy != x) {
            error_append("network_append: node '");
            error_append(m->name);
            error_append("' already driven\n");
            ok = 0;
        } else {
            x->copy = n;
            network_swap_names(A, x, n);
            swapped.emplace_back(x, n);
        }
    }

    // Fanins through copy, then through outputs to their drivers; the old
    // nodes' pins are remembered, so a cycle can be undone.
    std::vector<pin_change> changes;
    auto repoint = [&](bool through_outputs) {
        bool old = last_old != nullptr;
        for (ls_item *item = A->nodes->first; item != nullptr; item = item->next) {
            node_t *node = (node_t *)item->data;
            for (int i = 0; i < node->nin; i++) {
                node_t *from = node->fanin[i];
                // A node of the copy may stand for an input that a node of
                // the copy now drives: copy is followed twice.
                node_t *to = through_outputs
                                 ? (from->type == PRIMARY_OUTPUT ? from->fanin[0] : from)
                                 : from->copy->copy;
                if (to == from)
                    continue;
                if (old)
                    changes.push_back({node, i, from});
                node->fanin[i] = to;
            }
            if (item == last_old)
                old = false;
        }
    };
    repoint(false);
    repoint(true);

    if (!network_is_acyclic(A)) {
        for (size_t k = changes.size(); k-- > 0;)
            changes[k].node->fanin[changes[k].pin] = changes[k].old;
        for (size_t k = swapped.size(); k-- > 0;)
            network_swap_names(A, swapped[k].first, swapped[k].second);
        for (node_t *n : added) {
            FREE(n->fanin);
            n->nin = 0;
            network_delete_node(A, n);
        }
        network_free(C);
        return 0;
    }

    stg_free(A->stg);
    A->stg = nullptr;
    // Fanout lists rebuilt from the final fanin arrays; the inputs that are
    // driven now go first.
    for (ls_item *item = A->nodes->first; item != nullptr; item = item->next) {
        node_t *node = (node_t *)item->data;
        lsClear(node->fanout, fanout_rec_free);
        FREE(node->fanin_fanout);
    }
    lsGenerator gen = lsGenFirst(A->nodes);
    node_t *node;
    while (lsGenNext(gen, &node) == LS_OK)
        if (node->type == PRIMARY_INPUT && node->copy != node)
            network_delete_node_gen(A, gen);
    lsFinish(gen);
    for (ls_item *item = A->nodes->first; item != nullptr; item = item->next)
        fanin_link_all((node_t *)item->data);

    network_dup_latches(C, A);
    network_free(C);
    return ok;
}
