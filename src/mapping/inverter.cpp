// Inverter pairs added before mapping and removed after it.
#include "mapping/inverter.h"

#include "foundation/util.h"
#include "mapping/library.h"
#include "mapping/map.h"
#include "network/node_algebra.h"
#include "network/substitute.h"
#include "network/sweep.h"
#include "shell/shell.h"

#include <map>
#include <set>
#include <string>
#include <tuple>
#include <vector>

namespace {

std::vector<node_t *> fanouts_of(node_t *node) {
    std::vector<node_t *> result;
    for (ls_item *item = node->fanout->first; item != nullptr; item = item->next)
        result.push_back(((fanout_rec_t *)item->data)->fanout);
    return result;
}

bool is_inverter(node_t *node) {
    return node->type == INTERNAL && node_function(node) == NODE_INV;
}

node_t *new_inverter(network_t *network, node_t *of) {
    node_t *inv = node_literal(of, 0);
    network_add_node(network, inv);
    return inv;
}

void redirect(node_t *reader, node_t *from, node_t *to) {
    int patched = node_patch_fanin(reader, from, to);
    util_assert(patched, "inverter");
}

// Redirecting a reader that already reads the new fanin leaves it reading
// it twice; a node without a gate then merges the two. A gate instance keeps
// its pins: two pins of a gate may read one signal.
void redirect_merging(node_t *reader, node_t *from, node_t *to) {
    redirect(reader, from, to);
    if (reader->type == INTERNAL && lib_gate_of(reader) == nullptr && node_has_dup_fanins(reader))
        node_remove_dup_fanins(reader);
}

// The choices of an annotated network name the nodes of its covers, which
// the removal may delete: the records go, and the network is an unmapped
// one. A mapped network (gate instances, no bindings) keeps its gates.
void drop_annotation(network_t *network) {
    bool annotated = false;
    for (ls_item *item = network->nodes->first; item != nullptr && !annotated; item = item->next) {
        map_node_t *record = MAP((node_t *)item->data);
        annotated = record != nullptr && record->save_binding != nullptr;
    }
    if (!annotated)
        return;
    for (ls_item *item = network->nodes->first; item != nullptr; item = item->next)
        map_free((node_t *)item->data);
}

void add_at(network_t *network, node_t *n, std::set<node_t *> &deleted) {
    std::vector<node_t *> fanouts = fanouts_of(n);
    std::vector<node_t *> inverters;
    for (node_t *g : fanouts)
        if (is_inverter(g))
            inverters.push_back(g);
    node_t *inv = inverters.empty() ? new_inverter(network, n) : inverters[0];
    for (node_t *g : fanouts)
        if (!is_inverter(g))
            redirect(g, n, new_inverter(network, inv));
    for (node_t *o : inverters) {
        for (node_t *h : fanouts_of(o)) {
            if (is_inverter(h) || h->type == PRIMARY_OUTPUT) {
                if (o != inv)
                    redirect(h, o, inv);
            } else {
                node_t *first = new_inverter(network, inv);
                redirect(h, o, new_inverter(network, first));
            }
        }
        if (o != inv) {
            util_assert(node_num_fanout(o) == 0 && is_inverter(o), "inverter");
            deleted.insert(o);
        }
    }
}

bool feeds_latch(node_t *po) {
    latch_t *latch = latch_from_node(po);
    return latch != nullptr && latch->input == po;
}

} // namespace

void map_add_inverter(network_t *network, int at_outputs) {
    std::set<node_t *> deleted;
    // New inverters join the end of the node list in creation order; the
    // walk covers the nodes that were there before.
    std::vector<node_t *> nodes;
    for (ls_item *item = network->nodes->first; item != nullptr; item = item->next)
        nodes.push_back((node_t *)item->data);
    for (node_t *n : nodes) {
        if (deleted.count(n) != 0)
            continue;
        bool add = false;
        switch (node_function(n)) {
        case NODE_PI:
            add = node_num_fanout(n) > 1 || at_outputs == 1;
            break;
        case NODE_PO:
        case NODE_INV:
        case NODE_0:
        case NODE_1:
            break;
        case NODE_AND:
        case NODE_OR:
            if (node_num_fanout(n) == 1 && node_get_fanout(n, 0)->type == PRIMARY_OUTPUT)
                add = !feeds_latch(node_get_fanout(n, 0)) && at_outputs == 1;
            else
                add = true;
            break;
        default:
            util_fail("inverter", "map_add_inverter: what is this doing here ?");
        }
        if (add)
            add_at(network, n, deleted);
    }
    for (node_t *o : deleted)
        network_delete_node(network, o);
}

void map_remove_inverters(network_t *network, map_report_t report) {
    drop_annotation(network);
    if (report != nullptr) {
        std::fprintf(zebout, ">>> before removing serial inverters <<<\n");
        report(network);
    }
    array_t *order = network_dfs(network);
    for (int i = 0; i < array_n(order); i++) {
        node_t *n = array_fetch(node_t *, order, i);
        if (!is_inverter(n) || !is_inverter(n->fanin[0]))
            continue;
        node_t *source = n->fanin[0]->fanin[0];
        for (node_t *g : fanouts_of(n))
            redirect_merging(g, n, source);
        network_delete_node(network, n);
    }
    array_free(order);
    if (report != nullptr) {
        std::fprintf(zebout, ">>> before removing parallel inverters <<<\n");
        report(network);
    }
    order = network_dfs_from_input(network);
    std::set<node_t *> gone;
    for (int i = 0; i < array_n(order); i++) {
        node_t *n = array_fetch(node_t *, order, i);
        if (gone.count(n) != 0 || is_inverter(n))
            continue;
        node_t *first = nullptr;
        for (node_t *g : fanouts_of(n)) {
            if (!is_inverter(g))
                continue;
            if (first == nullptr) {
                first = g;
                continue;
            }
            for (node_t *h : fanouts_of(g))
                redirect_merging(h, g, first);
            gone.insert(g);
            network_delete_node(network, g);
        }
    }
    array_free(order);
    network_cleanup(network);
}

namespace {

// A two-input OR as (a, b, phase of a, phase of b), a before b by identity.
struct or_record_t {
    node_t *a;
    node_t *b;
    int phase_a;
    int phase_b;
    auto key() const { return std::make_tuple(a->id, b->id, phase_a, phase_b); }
    bool operator<(const or_record_t &other) const { return key() < other.key(); }
};

void canonical(or_record_t &r) {
    if (r.b->id <= r.a->id) {
        std::swap(r.a, r.b);
        std::swap(r.phase_a, r.phase_b);
    }
}

// The literal of fanin i in cube k: 1 complemented, 2 positive, 3 absent.
int literal(node_t *node, int k, int i) {
    set_t cube = sf_set(node->F, k);
    return (set_member(cube, 2 * i) ? 1 : 0) | (set_member(cube, 2 * i + 1) ? 2 : 0);
}

bool two_input_or(node_t *node, or_record_t &r) {
    if (node->type != INTERNAL || node_function(node) != NODE_OR || node->nin != 2 ||
        node_num_fanout(node) != 1)
        return false;
    // An OR whose cover is not one literal of each fanin (b + b' + a, which
    // the sweep may leave, is one) has no record: it stays as it is.
    if (node->F->count != 2)
        return false;
    int phase[2] = {-1, -1};
    for (int k = 0; k < 2; k++)
        for (int i = 0; i < 2; i++) {
            int lit = literal(node, k, i);
            if (lit == 3)
                continue;
            if (phase[i] != -1 || lit == 0)
                return false;
            phase[i] = lit == 2 ? 1 : 0;
        }
    if (phase[0] == -1 || phase[1] == -1)
        return false;
    r = {node->fanin[0], node->fanin[1], phase[0], phase[1]};
    canonical(r);
    return true;
}

} // namespace

void map_replace(network_t *network, int verbose) {
    network_sweep_no_latch(network);
    array_t *order = network_dfs(network);
    std::vector<node_t *> candidates;
    std::map<node_t *, or_record_t> records;
    for (int i = 0; i < array_n(order); i++) {
        node_t *node = array_fetch(node_t *, order, i);
        or_record_t r;
        if (two_input_or(node, r)) {
            candidates.push_back(node);
            records[node] = r;
        }
    }
    array_free(order);
    std::map<or_record_t, node_t *> functions;
    for (bool changed = true; changed;) {
        changed = false;
        for (node_t *n : candidates) {
            auto own = records.find(n);
            if (own == records.end())
                continue;
            auto entry = functions.find(own->second);
            if (entry == functions.end()) {
                functions[own->second] = n;
                continue;
            }
            node_t *m = entry->second;
            if (m == n)
                continue;
            if (verbose) {
                // node_name may return one shared buffer.
                std::string replaced = node_name(m);
                std::fprintf(zebout, "replace node %s by %s\n", replaced.c_str(), node_name(n));
            }
            functions.erase(entry);
            records.erase(m);
            records.erase(n);
            util_assert(node_num_fanout(m) == 1, "replace");
            node_t *g = node_get_fanout(m, 0);
            int substituted = node_substitute(m, n, 0);
            util_assert(substituted, "replace");
            auto reader = records.find(g);
            if (reader != records.end()) {
                or_record_t &r = reader->second;
                auto held = functions.find(r);
                bool entered = held != functions.end() && held->second == g;
                if (entered)
                    functions.erase(held);
                if (r.a == m)
                    r.a = n;
                if (r.b == m)
                    r.b = n;
                canonical(r);
                // Under a record another node already holds, g meets it in
                // the next pass and is merged then.
                if (entered)
                    functions.emplace(r, g);
            }
            sweep_node(g);
            changed = true;
        }
    }
}
