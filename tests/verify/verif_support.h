// Test helpers of the verification machinery: generated machines with
// initial values 0, 1 and 2, their next-state and output tables by
// simulation (truth tables over the inputs in list order, no code of the
// package), BDDs evaluated at full assignments, and state sets as BDDs.
#pragma once

#include "random_net.h"
#include "truth_eval.h"

#include "bdd/bdd.h"
#include "bdd/ntbdd.h"
#include "network/latch.h"
#include "verify/verif.h"

#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace vs {

inline std::vector<node_t *> list_nodes(lsList list) {
    std::vector<node_t *> out;
    for (ls_item *item = list->first; item != nullptr; item = item->next)
        out.push_back((node_t *)item->data);
    return out;
}

inline std::vector<latch_t *> latches(network_t *network) {
    std::vector<latch_t *> out;
    for (ls_item *item = network->latch->first; item != nullptr; item = item->next)
        out.push_back((latch_t *)item->data);
    return out;
}

// Inputs i0.., latch outputs q0.., latch inputs d0.., outputs o0..; every
// initial value 0, 1 or 2.
inline network_t *machine(std::mt19937 &rng, int inputs, int n_latches, int nodes, int outputs) {
    rn::shape s;
    s.inputs = inputs;
    s.latches = n_latches;
    s.nodes = nodes;
    s.outputs = outputs;
    network_t *net = rn::random_network(rng, s);
    for (latch_t *latch : latches(net))
        latch->initial_value = (int)(rng() % 3);
    return net;
}

// A machine by simulation: inputs in list order, the minterm's bit k is
// input k; the real inputs come first in machine(), the latch outputs after.
struct tables {
    std::vector<node_t *> inputs;
    std::vector<int> latch_bit;     // per latch: bit of its output in a minterm
    std::vector<tt::table> next;    // per latch: its next-state function
    std::vector<tt::table> outputs; // per real output, in output order
    std::vector<std::string> out_names;
    std::vector<int> initial;

    explicit tables(network_t *net) {
        inputs = list_nodes(net->pi);
        tt::evaluator e(inputs);
        for (latch_t *latch : latches(net)) {
            for (int k = 0; k < (int)inputs.size(); k++)
                if (inputs[k] == latch->output)
                    latch_bit.push_back(k);
            next.push_back(e.of(latch->input));
            initial.push_back(latch->initial_value);
        }
        for (node_t *po : list_nodes(net->po)) {
            latch_t *latch = latch_from_node(po);
            if (latch != nullptr && latch->input == po)
                continue;
            outputs.push_back(e.of(po));
            out_names.push_back(po->name);
        }
    }
    int n_latches() const { return (int)latch_bit.size(); }
    int n_real() const { return (int)inputs.size() - n_latches(); }
    // The minterm of a state (bit j: latch j) and an input word (bit k: the
    // k-th real input).
    std::uint64_t minterm(std::uint64_t state, std::uint64_t input) const {
        std::uint64_t m = 0;
        int r = 0;
        for (int k = 0; k < (int)inputs.size(); k++) {
            int j = -1;
            for (int l = 0; l < n_latches(); l++)
                if (latch_bit[l] == k)
                    j = l;
            std::uint64_t bit = j >= 0 ? (state >> j) & 1 : (input >> r++) & 1;
            m |= bit << k;
        }
        return m;
    }
    std::uint64_t successor(std::uint64_t state, std::uint64_t input) const {
        std::uint64_t m = minterm(state, input), t = 0;
        for (int j = 0; j < n_latches(); j++)
            t |= (std::uint64_t)next[j].get(m) << j;
        return t;
    }
    bool initial_state(std::uint64_t state) const {
        for (int j = 0; j < n_latches(); j++)
            if (initial[j] != 2 && (int)((state >> j) & 1) != initial[j])
                return false;
        return true;
    }
};

// The value of f under an assignment by variable id.
inline bool eval(bdd_t *f, const std::vector<int> &value) {
    bdd_t *g = bdd_dup(f);
    while (bdd_top_var_id(g) >= 0) {
        int id = bdd_top_var_id(g);
        bdd_t *next = value[id] ? bdd_then(g) : bdd_else(g);
        bdd_free(g);
        g = next;
    }
    bool one = bdd_is_tautology(g, 1) != 0;
    bdd_free(g);
    return one;
}

// The cube fixing each listed variable id to the value's bits (bit i for
// ids[i]).
inline bdd_t *cube(bdd_manager *mgr, const std::vector<int> &ids, std::uint64_t value) {
    bdd_t *f = bdd_one(mgr);
    for (int i = 0; i < (int)ids.size(); i++) {
        bdd_t *v = bdd_get_variable(mgr, ids[i]);
        bdd_t *g = bdd_and(f, v, 1, (int)((value >> i) & 1));
        bdd_free(v);
        bdd_free(f);
        f = g;
    }
    return f;
}

// The set of the listed values, as a BDD over the ids.
inline bdd_t *set_of(bdd_manager *mgr, const std::vector<int> &ids,
                     const std::vector<std::uint64_t> &values) {
    bdd_t *f = bdd_zero(mgr);
    for (std::uint64_t v : values) {
        bdd_t *c = cube(mgr, ids, v);
        bdd_t *g = bdd_or(f, c, 1, 1);
        bdd_free(c);
        bdd_free(f);
        f = g;
    }
    return f;
}

inline std::vector<int> support_ids(bdd_t *f) {
    var_set_t *s = bdd_get_support(f);
    std::vector<int> out;
    for (int i = 0; i < s->n_elts; i++)
        if (var_set_get_elt(s, i))
            out.push_back(i);
    var_set_free(s);
    return out;
}

inline int index_of(st_table *pi_ordering, node_t *node) {
    int index = -1;
    st_lookup_int(pi_ordering, node, &index);
    return index;
}

// Options of a product-method run, as test generation fills them.
inline void product_options(verif_options_t *options, verif_output_info_t *info) {
    *options = verif_options_t{};
    verif_output_info_init(info);
    options->output_info = info;
    options->no_dc_network = 1;
    options->depth_bound = 1073741824;
    verif_set_range_method(options, VERIF_PRODUCT, &product_range_method);
}

} // namespace vs
