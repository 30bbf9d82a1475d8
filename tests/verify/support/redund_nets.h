// Redundancies put into a network on purpose, for the tests and the
// bench of redundancy removal. Free of the test framework.
#pragma once

#include "net_rows.h"

#include "network/node_algebra.h"

#include <random>
#include <string>
#include <vector>

namespace rr {

inline node_t *gate(network_t *net, const std::string &name, const std::vector<node_t *> &fanins,
                    const std::vector<std::string> &rows) {
    node_t *node = nb::rows_node(name.c_str(), fanins, rows);
    network_add_node(net, node);
    return node;
}

inline std::vector<node_t *> all_nodes(network_t *net) {
    std::vector<node_t *> out;
    for (ls_item *item = net->nodes->first; item != nullptr; item = item->next)
        out.push_back((node_t *)item->data);
    return out;
}

inline std::vector<node_t *> readers(node_t *node) {
    std::vector<node_t *> out;
    for (ls_item *item = node->fanout->first; item != nullptr; item = item->next)
        out.push_back(((fanout_rec_t *)item->data)->fanout);
    return out;
}

// Redundancies put into a network without changing what it computes:
// `pairs` times an internal node n with readers is replaced, for its
// readers, by n + n.x (x an input), and `consensus` new outputs r0, r1, ...
// compute p.x + p'.y + x.y over three signals, whose last term is
// redundant.
inline void inject(network_t *net, std::mt19937 &rng, int pairs, int consensus) {
    std::vector<node_t *> inputs, internal;
    for (node_t *n : all_nodes(net)) {
        if (n->type == PRIMARY_INPUT)
            inputs.push_back(n);
        else if (n->type == INTERNAL && node_num_fanout(n) > 0 && n->nin > 0)
            internal.push_back(n);
    }
    int made = 0;
    for (int k = 0; k < pairs && !internal.empty(); k++) {
        node_t *n = internal[rng() % internal.size()];
        node_t *x = inputs[rng() % inputs.size()];
        std::vector<node_t *> old = readers(n);
        std::string tag = std::to_string(made++);
        node_t *t = gate(net, "rt" + tag, {n, x}, {"11"});
        node_t *m = gate(net, "rm" + tag, {n, t}, {"1-", "-1"});
        for (node_t *r : old)
            node_patch_fanin(r, n, m);
    }
    std::vector<node_t *> signals = inputs;
    signals.insert(signals.end(), internal.begin(), internal.end());
    for (int k = 0; k < consensus && signals.size() >= 3; k++) {
        node_t *p = signals[rng() % signals.size()], *x, *y;
        do
            x = signals[rng() % signals.size()];
        while (x == p);
        do
            y = signals[rng() % signals.size()];
        while (y == p || y == x);
        std::string tag = std::to_string(made++);
        node_t *u = gate(net, "ru" + tag, {p, x}, {"11"});
        node_t *v = gate(net, "rv" + tag, {p, y}, {"01"});
        node_t *w = gate(net, "rw" + tag, {x, y}, {"11"});
        node_t *m = gate(net, "rc" + tag, {u, v, w}, {"1--", "-1-", "--1"});
        nb::output(net, m, ("r" + std::to_string(k)).c_str());
    }
}

} // namespace rr
