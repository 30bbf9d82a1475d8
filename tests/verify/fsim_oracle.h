// A scalar fault simulator for the simulation tests, written from the
// definitions alone: covers read from the network and evaluated one pattern
// at a time, one stuck line per machine, frames from the latches' initial
// values (2 and 3 read as 1), inputs and outputs found through the network's
// own lists. It shares nothing with the simulator under test.
#pragma once

#include "truth_eval.h"

#include "network/latch.h"
#include "verify/atpg.h"

#include <bit>
#include <cstdint>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

namespace fo {

typedef std::uint32_t word;
typedef std::vector<word> vec;

// One stuck line: the output of `node` (pin -1) or its input at `pin`.
struct stuck {
    node_t *node = nullptr;
    int pin = -1;
    int value = 0;
    static stuck of(const atpg_fault_t *f) { return {f->node, f->fanin_index, f->value}; }
};

class scalar_net {
  public:
    explicit scalar_net(network_t *net) {
        array_t *order = network_dfs(net);
        for (int i = 0; i < array_n(order); i++) {
            node_t *n = array_fetch(node_t *, order, i);
            pos_[n] = nodes_.size();
            nodes_.push_back(n);
        }
        array_free(order);
        for (node_t *n : nodes_) {
            rec r;
            r.input = n->type == PRIMARY_INPUT;
            r.output = n->type == PRIMARY_OUTPUT;
            for (int i = 0; i < n->nin; i++)
                r.fanins.push_back(pos_.at(n->fanin[i]));
            if (!r.input && !r.output) {
                r.cubes = n->F->count;
                for (int c = 0; c < n->F->count; c++)
                    for (int i = 0; i < n->nin; i++)
                        r.lits.push_back((char)tt::literal(n->F, c, i));
            }
            recs_.push_back(r);
        }
    }
    size_t size() const { return nodes_.size(); }
    size_t position(node_t *n) const { return pos_.at(n); }
    // Values of every node for 32 patterns, pattern by pattern; the leaves'
    // words are given by position, other entries are overwritten.
    void run(std::vector<word> &values, stuck s = {}) const {
        size_t stuck_at = s.node != nullptr ? pos_.at(s.node) : nodes_.size();
        for (size_t k = 0; k < nodes_.size(); k++)
            if (!recs_[k].input)
                values[k] = 0;
        std::vector<char> bit(nodes_.size());
        char in[64];
        for (int b = 0; b < 32; b++)
            for (size_t k = 0; k < nodes_.size(); k++) {
                const rec &r = recs_[k];
                bool x;
                if (r.input) {
                    x = (values[k] >> b) & 1;
                } else {
                    size_t n = r.fanins.size();
                    for (size_t i = 0; i < n; i++)
                        in[i] = k == stuck_at && s.pin == (int)i ? (char)(s.value != 0)
                                                                 : bit[r.fanins[i]];
                    x = r.output ? in[0] : cover(r, in);
                }
                if (k == stuck_at && s.pin == -1)
                    x = s.value != 0;
                bit[k] = x;
                if (!r.input)
                    values[k] |= (word)x << b;
                else if (k == stuck_at && s.pin == -1)
                    values[k] = (values[k] & ~((word)1 << b)) | ((word)x << b);
            }
    }
    word at(const std::vector<word> &values, node_t *n) const { return values[pos_.at(n)]; }

  private:
    struct rec {
        bool input = false, output = false;
        std::vector<size_t> fanins;
        int cubes = 0;
        std::vector<char> lits; // [cube][fanin]: 1 complemented, 2 positive, 3 absent
    };
    static bool cover(const rec &r, const char *in) {
        size_t n = r.fanins.size();
        for (int c = 0; c < r.cubes; c++) {
            const char *row = r.lits.data() + (size_t)c * n;
            bool product = true;
            for (size_t i = 0; i < n && product; i++)
                product = !(row[i] == 0 || (row[i] == 1 && in[i]) || (row[i] == 2 && !in[i]));
            if (product)
                return true;
        }
        return false;
    }
    std::vector<node_t *> nodes_;
    std::unordered_map<node_t *, size_t> pos_;
    std::vector<rec> recs_;
};

// The machine of a network: latch ends in latch order, real inputs and real
// outputs in list order.
struct machine {
    network_t *net;
    scalar_net sim;
    std::vector<node_t *> latch_out, latch_in, real_pi, real_po;
    vec init;

    explicit machine(network_t *n) : net(n), sim(n) {
        for (ls_item *it = n->latch->first; it != nullptr; it = it->next) {
            latch_t *l = (latch_t *)it->data;
            latch_out.push_back(l->output);
            latch_in.push_back(l->input);
            init.push_back(l->initial_value == 0 ? 0 : ~0u);
        }
        for (ls_item *it = n->pi->first; it != nullptr; it = it->next)
            if (network_is_real_pi(n, (node_t *)it->data))
                real_pi.push_back((node_t *)it->data);
        for (ls_item *it = n->po->first; it != nullptr; it = it->next)
            if (network_is_real_po(n, (node_t *)it->data))
                real_po.push_back((node_t *)it->data);
    }

    // One frame: the real outputs; `state` advances to the next state.
    vec frame(const vec &inputs, vec &state, stuck s = {}) const {
        std::vector<word> v(sim.size(), 0);
        for (size_t i = 0; i < real_pi.size(); i++)
            v[sim.position(real_pi[i])] = inputs[i];
        for (size_t k = 0; k < latch_out.size(); k++)
            v[sim.position(latch_out[k])] = state[k];
        sim.run(v, s);
        for (size_t k = 0; k < latch_in.size(); k++)
            state[k] = sim.at(v, latch_in[k]);
        vec out;
        for (node_t *po : real_po)
            out.push_back(sim.at(v, po));
        return out;
    }
    // The numbered inputs (latch outputs, then real inputs) from one vector,
    // the numbered outputs (latch inputs, then real outputs) back.
    vec comb(const vec &numbered, stuck s = {}) const {
        std::vector<word> v(sim.size(), 0);
        for (size_t k = 0; k < latch_out.size(); k++)
            v[sim.position(latch_out[k])] = numbered[k];
        for (size_t i = 0; i < real_pi.size(); i++)
            v[sim.position(real_pi[i])] = numbered[latch_out.size() + i];
        sim.run(v, s);
        vec out;
        for (node_t *po : latch_in)
            out.push_back(sim.at(v, po));
        for (node_t *po : real_po)
            out.push_back(sim.at(v, po));
        return out;
    }
};

// A don't-care network read through names: its words for the care
// machine's real outputs, given the care machine's real inputs and present
// state (or, for `comb`, its numbered inputs and outputs).
struct dont_care {
    const machine &care;
    network_t *net;
    scalar_net sim;
    dont_care(const machine &c, network_t *dc) : care(c), net(dc), sim(dc) {}

    std::vector<word> values(const std::map<std::string, word> &by_name) const {
        std::vector<word> v(sim.size(), 0);
        for (ls_item *it = net->pi->first; it != nullptr; it = it->next) {
            node_t *pi = (node_t *)it->data;
            auto found = by_name.find(pi->name);
            v[sim.position(pi)] = found == by_name.end() ? 0 : found->second;
        }
        sim.run(v);
        return v;
    }
    word output(const std::vector<word> &v, node_t *care_po) const {
        node_t *po = network_find_node(net, care_po->name);
        return po == nullptr ? 0 : sim.at(v, po);
    }
    vec frame(const vec &inputs, const vec &state) const {
        std::map<std::string, word> by_name;
        for (size_t i = 0; i < care.real_pi.size(); i++)
            by_name[care.real_pi[i]->name] = inputs[i];
        for (size_t k = 0; k < care.latch_out.size(); k++)
            by_name[care.latch_out[k]->name] = state[k];
        std::vector<word> v = values(by_name);
        vec out;
        for (node_t *po : care.real_po)
            out.push_back(output(v, po));
        return out;
    }
    vec comb(const vec &numbered) const {
        std::map<std::string, word> by_name;
        size_t n_latch = care.latch_out.size();
        for (size_t k = 0; k < n_latch; k++)
            by_name[care.latch_out[k]->name] = numbered[k];
        for (size_t i = 0; i < care.real_pi.size(); i++)
            by_name[care.real_pi[i]->name] = numbered[n_latch + i];
        std::vector<word> v = values(by_name);
        vec out;
        for (node_t *po : care.latch_in)
            out.push_back(output(v, po));
        for (node_t *po : care.real_po)
            out.push_back(output(v, po));
        return out;
    }
};

// The detection rule: the highest word with a difference outside the
// don't cares among the allowed bits, its lowest bit; -1 when none.
inline int detecting_bit(const vec &good, const vec &faulty, const vec *dc, word allowed = ~0u) {
    for (size_t w = good.size(); w-- > 0;) {
        word d = (good[w] ^ faulty[w]) & allowed;
        if (dc != nullptr)
            d &= ~(*dc)[w];
        if (d != 0)
            return std::countr_zero(d);
    }
    return -1;
}

// Where a fault is first seen over a frame array: frame and bit, or -1.
struct detection {
    int frame = -1;
    int bit = -1;
};

inline detection first_detection(const machine &m, const dont_care *dc,
                                 const std::vector<vec> &frames, stuck s) {
    vec good_state = m.init, faulty_state = m.init;
    for (size_t t = 0; t < frames.size(); t++) {
        vec present = good_state;
        vec good = m.frame(frames[t], good_state);
        vec faulty = m.frame(frames[t], faulty_state, s);
        vec words;
        if (dc != nullptr)
            words = dc->frame(frames[t], present);
        int bit = detecting_bit(good, faulty, dc != nullptr ? &words : nullptr);
        if (bit >= 0)
            return {(int)t, bit};
    }
    return {};
}

// A single-pattern sequence (words 0 or ALL_ONE): the first vector after
// which a real output differs, or -1.
inline int sequence_detects(const machine &m, const std::vector<vec> &vectors, stuck s) {
    vec good_state = m.init, faulty_state = m.init;
    for (size_t t = 0; t < vectors.size(); t++) {
        vec good = m.frame(vectors[t], good_state);
        vec faulty = m.frame(vectors[t], faulty_state, s);
        if (good != faulty)
            return (int)t;
    }
    return -1;
}

// The frames of a frame array as vectors of `width` words.
inline std::vector<vec> frames_of(array_t *frames, int width) {
    std::vector<vec> out;
    for (int t = 0; t < array_n(frames); t++) {
        atpg_word_t *v = array_fetch(atpg_word_t *, frames, t);
        out.emplace_back(v, v + width);
    }
    return out;
}

} // namespace fo
