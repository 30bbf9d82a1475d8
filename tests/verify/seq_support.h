// Oracles of the sequential machines: explicit breadth-first searches by
// simulation over one machine, over the product of two machines, replays of
// input sequences, and a network with one stuck-at fault put in by hand, so
// that nothing of the package under test decides what the tests check.
#pragma once

#include "verif_support.h"

#include "network/node_algebra.h"
#include "verify/atpg.h"
#include "verify/seq_info.h"

#include <cstdint>
#include <map>
#include <set>
#include <utility>
#include <vector>

namespace ss {

typedef std::uint64_t state_t;

inline std::vector<state_t> initial_states(const vs::tables &m) {
    std::vector<state_t> out;
    for (state_t s = 0; s < (1ull << m.n_latches()); s++)
        if (m.initial_state(s))
            out.push_back(s);
    return out;
}

// The layers of a breadth-first search: layer d holds the states first
// reached after d steps.
inline std::vector<std::vector<state_t>> layers(const vs::tables &m) {
    std::vector<std::vector<state_t>> out;
    std::set<state_t> seen;
    std::vector<state_t> layer = initial_states(m);
    for (state_t s : layer)
        seen.insert(s);
    while (!layer.empty()) {
        out.push_back(layer);
        std::vector<state_t> next;
        for (state_t s : layer)
            for (state_t in = 0; in < (1ull << m.n_real()); in++) {
                state_t t = m.successor(s, in);
                if (seen.insert(t).second)
                    next.push_back(t);
            }
        layer = next;
    }
    return out;
}

inline std::vector<bool> outputs(const vs::tables &m, state_t s, state_t in) {
    std::vector<bool> out;
    std::uint64_t x = m.minterm(s, in);
    for (const tt::table &o : m.outputs)
        out.push_back(o.get(x));
    return out;
}

// Whether some input sequence from some start pair makes the two machines'
// outputs differ (both machines have the same real inputs in the same
// order, and their outputs correspond by position).
inline bool distinguishable(const vs::tables &a, const vs::tables &b,
                            const std::vector<std::pair<state_t, state_t>> &starts) {
    std::set<std::pair<state_t, state_t>> seen(starts.begin(), starts.end());
    std::vector<std::pair<state_t, state_t>> work(starts.begin(), starts.end());
    while (!work.empty()) {
        auto [s, t] = work.back();
        work.pop_back();
        for (state_t in = 0; in < (1ull << a.n_real()); in++) {
            if (outputs(a, s, in) != outputs(b, t, in))
                return true;
            std::pair<state_t, state_t> next{a.successor(s, in), b.successor(t, in)};
            if (seen.insert(next).second)
                work.push_back(next);
        }
    }
    return false;
}

inline std::vector<std::pair<state_t, state_t>> initial_pairs(const vs::tables &a,
                                                              const vs::tables &b) {
    std::vector<std::pair<state_t, state_t>> out;
    for (state_t s : initial_states(a))
        for (state_t t : initial_states(b))
            out.push_back({s, t});
    return out;
}

// The state after the vectors (one word per real input, 0 or ALL_ONE).
inline state_t run(const vs::tables &m, state_t s, const std::vector<state_t> &inputs) {
    for (state_t in : inputs)
        s = m.successor(s, in);
    return s;
}

inline std::vector<state_t> input_words(array_t *vectors, int n, int width) {
    std::vector<state_t> out;
    for (int t = 0; t < n; t++) {
        atpg_word_t *v = array_fetch(atpg_word_t *, vectors, t);
        state_t in = 0;
        for (int j = 0; j < width; j++)
            if (v[j] != 0)
                in |= 1ull << j;
        out.push_back(in);
    }
    return out;
}

// The first cycle at which the two machines' outputs differ along the
// inputs, from the given states; -1 when none.
inline int first_difference(const vs::tables &a, const vs::tables &b, state_t s, state_t t,
                            const std::vector<state_t> &inputs) {
    for (int k = 0; k < (int)inputs.size(); k++) {
        if (outputs(a, s, inputs[k]) != outputs(b, t, inputs[k]))
            return k;
        s = a.successor(s, inputs[k]);
        t = b.successor(t, inputs[k]);
    }
    return -1;
}

// A copy of the network with the fault put in by hand: the line tied to a
// constant node. The fault names nodes of the original.
inline network_t *faulty_copy(network_t *net, const atpg_fault_t *fault) {
    network_t *copy = network_dup(net);
    node_t *node = fault->node->copy;
    node_t *c = node_constant(fault->value);
    network_add_node(copy, c);
    if (fault->fanin != nullptr) {
        // Every connection from the fanin (a swept node may read it twice).
        while (node_patch_fanin(node, fault->fanin->copy, c))
            ;
    } else {
        std::vector<node_t *> readers;
        for (ls_item *item = node->fanout->first; item != nullptr; item = item->next)
            readers.push_back(((fanout_rec_t *)item->data)->fanout);
        for (node_t *r : readers)
            node_patch_fanin(r, node, c);
    }
    return copy;
}

// The run record of a sequential setup on the network, with the options of
// the full loop's defaults for the sequential generator.
struct seq_setup {
    atpg_info_t *info;
    seq_info_t *seq;
    explicit seq_setup(network_t *net, bool product = true) {
        info = atpg_info_init(net);
        info->sequential = 1;
        info->options->product_machines = 1;
        info->options->deterministic_prop = 1;
        info->options->random_prop = 0;
        info->options->n_patterns = 32;
        seq = seq_info_init(info);
        seq_setup_good_machine(seq, info);
        seq_init_tables(seq, info);
        calculate_reachable_states(seq);
        seq_setup_good_arrays(info, seq, array_n(seq->frontiers));
        if (product) {
            seq_setup_product_machine(info, seq, net);
            seq_save_product_functions(seq);
            seq_setup_product_arrays(seq);
        }
    }
    ~seq_setup() {
        seq_info_free(info, seq);
        atpg_info_free(info);
    }
    // The good machine's present-state variable of each latch.
    std::vector<int> latch_ids() const {
        std::vector<int> out;
        for (int i = 0; i < array_n(seq->latch_positions); i++)
            out.push_back(array_fetch(int, seq->latch_positions, i));
        return out;
    }
};

} // namespace ss
