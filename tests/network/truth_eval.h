// Test oracle: truth tables of node functions computed from nothing but the
// fanin arrays and the two-bit literals of the covers (1 complemented, 2
// positive, 3 absent), over up to 16 leaf variables; and seeded random
// covers to feed the operations under test.
#pragma once

#include "net_rows.h"
#include "network/network.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace tt {

// Bit m is the value on minterm m; variable i is bit i of m.
struct table {
    int nvars = 0;
    std::vector<std::uint64_t> w;

    table() = default;
    table(int n, bool value) : nvars(n), w(words(n), value ? ~0ull : 0ull) { trim(); }

    static int words(int n) { return n <= 6 ? 1 : 1 << (n - 6); }
    static table variable(int n, int i) {
        table t(n, false);
        for (std::uint64_t m = 0; m < (1ull << n); m++)
            if ((m >> i) & 1)
                t.w[m >> 6] |= 1ull << (m & 63);
        return t;
    }
    void trim() {
        if (nvars < 6)
            w[0] &= (1ull << (1 << nvars)) - 1;
    }
    bool get(std::uint64_t m) const { return (w[m >> 6] >> (m & 63)) & 1; }
    table operator&(const table &o) const {
        table r = *this;
        for (size_t k = 0; k < w.size(); k++)
            r.w[k] &= o.w[k];
        return r;
    }
    table operator|(const table &o) const {
        table r = *this;
        for (size_t k = 0; k < w.size(); k++)
            r.w[k] |= o.w[k];
        return r;
    }
    table operator~() const {
        table r = *this;
        for (auto &x : r.w)
            x = ~x;
        r.trim();
        return r;
    }
    bool operator==(const table &o) const { return nvars == o.nvars && w == o.w; }
    // Every minterm of this one is a minterm of o.
    bool implies(const table &o) const {
        for (size_t k = 0; k < w.size(); k++)
            if (w[k] & ~o.w[k])
                return false;
        return true;
    }
    bool is_zero() const {
        for (auto x : w)
            if (x)
                return false;
        return true;
    }
};

inline int literal(const set_family_t *F, int cube, int i) {
    const std::uint32_t *c = F->words + (long)cube * F->words_per_set;
    return (int)((c[1 + (2 * i) / 32] >> ((2 * i) % 32)) & 3u);
}

// The cover's function given one table per fanin.
inline table of_cover(const set_family_t *F, int nin, const std::vector<table> &fanins, int nvars) {
    table sum(nvars, false);
    for (int k = 0; k < F->count; k++) {
        table product(nvars, true);
        for (int i = 0; i < nin; i++) {
            int v = literal(F, k, i);
            if (v == 0)
                product = table(nvars, false);
            else if (v == 1)
                product = product & ~fanins[i];
            else if (v == 2)
                product = product & fanins[i];
        }
        sum = sum | product;
    }
    return sum;
}

// Evaluates nodes down to a set of leaves: leaf i is variable i. A primary
// output stands for its fanin; any other node is its cover over its fanins.
class evaluator {
  public:
    explicit evaluator(std::vector<node_t *> leaves) : nvars_((int)leaves.size()) {
        for (int i = 0; i < nvars_; i++)
            leaf_[leaves[i]] = i;
    }
    int nvars() const { return nvars_; }
    table variable(int i) const { return table::variable(nvars_, i); }
    table of(node_t *node) {
        std::map<node_t *, table> memo;
        return eval(node, memo);
    }

  private:
    table eval(node_t *node, std::map<node_t *, table> &memo) {
        auto l = leaf_.find(node);
        if (l != leaf_.end())
            return table::variable(nvars_, l->second);
        auto m = memo.find(node);
        if (m != memo.end())
            return m->second;
        table t;
        if (node->type == PRIMARY_OUTPUT) {
            t = eval(node->fanin[0], memo);
        } else if (node->F == nullptr) {
            ADD_FAILURE() << "a node without function under the leaves";
            t = table(nvars_, false);
        } else {
            std::vector<table> fanins;
            for (int i = 0; i < node->nin; i++)
                fanins.push_back(eval(node->fanin[i], memo));
            t = of_cover(node->F, node->nin, fanins, nvars_);
        }
        memo[node] = t;
        return t;
    }
    int nvars_;
    std::map<node_t *, int> leaf_;
};

// Every primary output of a network by name, over its primary inputs in
// list order.
inline std::map<std::string, table> network_outputs(network_t *network) {
    std::vector<node_t *> inputs;
    for (ls_item *item = network->pi->first; item != nullptr; item = item->next)
        inputs.push_back((node_t *)item->data);
    evaluator e(inputs);
    std::map<std::string, table> out;
    for (ls_item *item = network->po->first; item != nullptr; item = item->next) {
        node_t *po = (node_t *)item->data;
        out[po->name] = e.of(po);
    }
    return out;
}

// Rows of a random cover over nin fanins: each literal present with
// probability density, positive or complemented alike.
inline std::vector<std::string> random_rows(std::mt19937 &rng, int nin, int cubes, double density) {
    std::uniform_real_distribution<double> u(0, 1);
    std::vector<std::string> rows;
    for (int k = 0; k < cubes; k++) {
        std::string row(nin, '-');
        for (int i = 0; i < nin; i++)
            if (u(rng) < density)
                row[i] = rng() & 1 ? '1' : '0';
        rows.push_back(row);
    }
    return rows;
}

// A cover from rows ("1-0": fanin 0 positive, fanin 1 absent, fanin 2
// complemented).
inline set_family_t *cover_of(int nin, const std::vector<std::string> &rows) {
    return nb::rows_cover(nin, rows);
}

// A node outside any network over the given fanins.
inline node_t *node_of(const std::vector<node_t *> &fanins, const std::vector<std::string> &rows) {
    return nb::rows_node(nullptr, fanins, rows);
}

// A random node reading k of the leaves (repeats allowed when dups is set).
inline node_t *random_node(std::mt19937 &rng, const std::vector<node_t *> &leaves, int k, int cubes,
                           double density, bool dups = false) {
    std::vector<node_t *> pool = leaves, fanins;
    for (int i = 0; i < k; i++) {
        if (dups) {
            fanins.push_back(pool[rng() % pool.size()]);
        } else {
            size_t j = rng() % pool.size();
            fanins.push_back(pool[j]);
            pool.erase(pool.begin() + (long)j);
        }
    }
    return node_of(fanins, random_rows(rng, k, cubes, density));
}

} // namespace tt
