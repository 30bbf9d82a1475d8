// Helpers of the test-generation and redundancy-removal tests: exhaustive
// single-vector detection by the scalar machines of fsim_oracle.h, and
// generated networks with redundancies put in on purpose.
#pragma once

#include "atpg_support.h"
#include "fsim_oracle.h"
#include "redund_nets.h"

#include "network/latch.h"
#include "network/node_algebra.h"
#include "truth_eval.h"

#include <algorithm>

#include <random>
#include <string>
#include <vector>

namespace rr {

// Every assignment of k numbered inputs (latch outputs, then real inputs),
// 32 to a group of k words; fewer than 32 assignments repeat.
inline std::vector<fo::vec> exhaustive(int k) {
    long total = 1L << k;
    std::vector<fo::vec> groups;
    for (long first = 0; first < total || first == 0; first += 32) {
        fo::vec words((size_t)k, 0);
        for (int b = 0; b < 32; b++) {
            long p = (first + b) % total;
            for (int i = 0; i < k; i++)
                if ((p >> i) & 1)
                    words[(size_t)i] |= (fo::word)1 << b;
        }
        groups.push_back(words);
    }
    return groups;
}

// The patterns of one group of numbered inputs that show the stuck line at
// a numbered output (latch inputs and real outputs) where no don't care
// covers it.
inline fo::word comb_detecting(const fo::machine &m, const fo::dont_care *dc,
                               const fo::vec &numbered, fo::stuck s) {
    fo::vec good = m.comb(numbered), faulty = m.comb(numbered, s);
    fo::vec care;
    if (dc != nullptr)
        care = dc->comb(numbered);
    fo::word any = 0;
    for (size_t i = 0; i < good.size(); i++)
        any |= (good[i] ^ faulty[i]) & (dc != nullptr ? ~care[i] : ~(fo::word)0);
    return any;
}

inline bool comb_testable(const fo::machine &m, const fo::dont_care *dc, fo::stuck s) {
    int k = (int)(m.latch_out.size() + m.real_pi.size());
    for (const fo::vec &group : exhaustive(k))
        if (comb_detecting(m, dc, group, s) != 0)
            return true;
    return false;
}

// Which of up to 32 single-pattern sequences (words 0 or ALL_ONE, real
// inputs), each applied from the initial state, show the stuck line at a
// real output: bit b for sequence b, counting only its own frames.
inline fo::word detecting_sequences(const fo::machine &m,
                                    const std::vector<std::vector<fo::vec>> &seqs, fo::stuck s) {
    size_t length = 0;
    for (const auto &q : seqs)
        length = std::max(length, q.size());
    fo::vec good_state = m.init, faulty_state = m.init;
    fo::word found = 0;
    for (size_t t = 0; t < length; t++) {
        fo::vec in(m.real_pi.size(), ~(fo::word)0);
        fo::word allowed = 0;
        for (size_t b = 0; b < seqs.size(); b++) {
            if (t >= seqs[b].size())
                continue;
            allowed |= (fo::word)1 << b;
            for (size_t j = 0; j < in.size(); j++)
                if (seqs[b][t][j] == 0)
                    in[j] &= ~((fo::word)1 << b);
        }
        fo::vec good = m.frame(in, good_state), faulty = m.frame(in, faulty_state, s);
        for (size_t i = 0; i < good.size(); i++)
            found |= (good[i] ^ faulty[i]) & allowed;
    }
    return found;
}

// The same for any number of sequences: some detects.
inline bool some_sequence_detects(const fo::machine &m,
                                  const std::vector<std::vector<fo::vec>> &seqs, fo::stuck s) {
    for (size_t first = 0; first < seqs.size(); first += 32) {
        std::vector<std::vector<fo::vec>> group(
            seqs.begin() + (long)first, seqs.begin() + (long)std::min(seqs.size(), first + 32));
        if (detecting_sequences(m, group, s) != 0)
            return true;
    }
    return false;
}

// Some of the numbered single vectors (words 0 or ALL_ONE) shows the stuck
// line at a numbered output.
inline bool some_vector_detects(const fo::machine &m, const std::vector<fo::vec> &vectors,
                                fo::stuck s) {
    size_t k = m.latch_out.size() + m.real_pi.size();
    for (size_t first = 0; first < vectors.size(); first += 32) {
        fo::vec in(k, 0);
        size_t end = std::min(vectors.size(), first + 32);
        for (size_t b = first; b < end; b++)
            for (size_t j = 0; j < k; j++)
                if (vectors[b][j] != 0)
                    in[j] |= (fo::word)1 << (b - first);
        fo::word mask = end - first == 32 ? ~(fo::word)0 : (((fo::word)1 << (end - first)) - 1);
        if ((comb_detecting(m, nullptr, in, s) & mask) != 0)
            return true;
    }
    return false;
}

// A stored vector (words 0 or ALL_ONE) as a group of numbered inputs.
inline fo::vec words_of(const atpg_word_t *vector, int n) {
    return fo::vec(vector, vector + n);
}

// A network in which every node is read: each of `nodes` covers over two or
// three recent signals (its fanins' literals dense, as gates' are), made
// minimum-base; every node nothing reads is an output.
inline network_t *live_network(std::mt19937 &rng, int inputs, int nodes) {
    network_t *net = network_alloc();
    std::vector<node_t *> pool;
    for (int i = 0; i < inputs; i++)
        pool.push_back(nb::input(net, ("i" + std::to_string(i)).c_str()));
    for (int k = 0; k < nodes; k++) {
        size_t window = std::min<size_t>(pool.size(), 12);
        std::vector<node_t *> recent(pool.end() - (long)window, pool.end());
        int fanins = std::min<int>(2 + (int)(rng() % 2), (int)recent.size());
        node_t *node = tt::random_node(rng, recent, fanins, 1 + (int)(rng() % 3), 0.8);
        node->is_dup_free = 1;
        node_minimum_base(node);
        if (node->nin == 0) {
            node_free(node);
            continue;
        }
        node->name = util_strsav(("n" + std::to_string(k)).c_str());
        network_add_node(net, node);
        pool.push_back(node);
    }
    for (node_t *n : pool)
        if (n->type == INTERNAL && node_num_fanout(n) == 0)
            nb::output(net, n, ("o" + std::string(n->name)).c_str());
    return net;
}

} // namespace rr
