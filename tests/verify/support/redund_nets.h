// Redundancies put into a network on purpose, for the tests and the
// bench of redundancy removal. Free of the test framework.
#pragma once

#include "command_line.h"
#include "net_rows.h"

#include "network/latch.h"
#include "network/node_algebra.h"
#include "shell/shell.h"
#include "verify/red_removal.h"

#include <cstdio>
#include <ctime>
#include <random>
#include <string>
#include <vector>

namespace rr {

// red_removal with the options of `line`, as the shell would call it.
inline int run_red_removal(network_t **net, const std::string &line) {
    return nb::run_command_line(net, "red_removal " + line, com_red_removal);
}

// red_removal with the options on the network, what it writes to the output
// stream as text, its status in `status` and its CPU time in `seconds`.
inline std::string red_removal_transcript(network_t **net, const char *options, int *status,
                                          double *seconds) {
    std::FILE *log = std::tmpfile();
    com_set_out_stream(log);
    std::clock_t start = std::clock();
    *status = run_red_removal(net, options);
    *seconds = (double)(std::clock() - start) / CLOCKS_PER_SEC;
    com_set_out_stream(nullptr);
    std::fflush(log);
    std::string text;
    std::rewind(log);
    char buffer[4096];
    size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, log)) > 0)
        text.append(buffer, got);
    std::fclose(log);
    return text;
}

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

// Sequential redundancies, `count` times (names tagged by k): a latch z
// that starts at 0 and holds it, whose output gates a term ORed into an
// output (logic only unreachable states use), and two latches that always
// hold the same value, meeting in an XOR ORed into another output (a
// difference that never shows).
inline void inject_sequential(network_t *net, std::mt19937 &rng, int count) {
    std::vector<node_t *> pool, outs;
    for (node_t *n : all_nodes(net)) {
        if (n->type != PRIMARY_OUTPUT)
            pool.push_back(n);
        else if (network_is_real_po(net, n))
            outs.push_back(n);
    }
    if (pool.empty() || outs.empty())
        return;
    auto any = [&]() { return pool[rng() % pool.size()]; };
    for (int k = 0; k < count; k++) {
        std::string tag = k == 0 ? "" : std::to_string(k);
        latch_t *latch;
        node_t *z = nb::input(net, ("z" + tag).c_str());
        node_t *zin = gate(net, "zin" + tag, {z, any()}, {"11"});
        network_create_latch(net, &latch, nb::output(net, zin, ("zd" + tag).c_str()), z);
        latch->initial_value = 0;

        node_t *r1 = nb::input(net, ("r1" + tag).c_str());
        node_t *r2 = nb::input(net, ("r2" + tag).c_str());
        node_t *f = gate(net, "rf" + tag, {any(), any()}, {"10", "01"});
        network_create_latch(net, &latch, nb::output(net, f, ("rd1" + tag).c_str()), r1);
        latch->initial_value = 1;
        node_t *f2 = gate(net, "rf2" + tag, {f}, {"1"});
        network_create_latch(net, &latch, nb::output(net, f2, ("rd2" + tag).c_str()), r2);
        latch->initial_value = 1;

        node_t *o0 = outs[rng() % outs.size()], *o1 = outs[rng() % outs.size()];
        node_t *t = gate(net, "zt" + tag, {z, any()}, {"11"});
        node_t *g0 = gate(net, "zo" + tag, {o0->fanin[0], t}, {"1-", "-1"});
        node_patch_fanin(o0, o0->fanin[0], g0);
        node_t *x = gate(net, "rx" + tag, {r1, r2}, {"10", "01"});
        node_t *g1 = gate(net, "ro" + tag, {o1->fanin[0], x}, {"1-", "-1"});
        node_patch_fanin(o1, o1->fanin[0], g1);
    }
}

} // namespace rr
