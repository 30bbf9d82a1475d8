// Bounded elimination and its cube estimate.
#include "restructure/eliminate.h"

#include "foundation/st.h"
#include "network/factor.h"
#include "network/node_algebra.h"
#include "network/sweep.h"
#include "restructure/simplify.h"

#include <unordered_map>
#include <vector>

namespace {

// Cubes of the complement of a factored form, by De Morgan.
int complement_cubes(ft_node_t *tree) {
    // The complement of a product is the sum of its children's complements, so counts add; the
    // complement of a sum is their product, so counts multiply. For (a + b)c this gives 1 * 1 + 1
    // = 2, matching a'b' + c'. Cubes that would merge or vanish are not taken out, and an unknown
    // tree type yields -1.
    switch (tree->type) {
    case FT_ONE:
        return 0;
    case FT_AND: {
        int n = 0;
        for (ft_node_t *c = tree->child; c != nullptr; c = c->sibling)
            n += complement_cubes(c);
        return n;
    }
    case FT_OR: {
        int n = 1;
        for (ft_node_t *c = tree->child; c != nullptr; c = c->sibling)
            n *= complement_cubes(c);
        return n;
    }
    case FT_ZERO:
    case FT_INV:
    case FT_LEAF:
        return 1;
    default:
        return -1;
    }
}

// Where a sub-tree stands in its parent. Only the fallback case of estimate looks at it, counting
// 1 inside a sum and 0 elsewhere.
enum context_t { AT_TOP, IN_PRODUCT, IN_SUM };

// Multiplies out the factored form of f by counts alone, with n replaced by its cover or by its
// complement. If n has 2 cubes and its complement 1, then nc + n'd gives 2 * 1 + 1 * 1 = 3.
int estimate(node_t *f, node_t *n, ft_node_t *tree, int complement, context_t context) {
    switch (tree->type) {
    case FT_AND: {
        int c = 1;
        for (ft_node_t *t = tree->child; t != nullptr; t = t->sibling)
            c *= estimate(f, n, t, complement, IN_PRODUCT);
        return c;
    }
    case FT_OR: {
        int c = 0;
        for (ft_node_t *t = tree->child; t != nullptr; t = t->sibling)
            c += estimate(f, n, t, complement, IN_SUM);
        return c;
    }
    case FT_LEAF:
        return f->fanin[tree->index] == n ? node_num_cube(n) : 1;
    // An inverted leaf that is n costs the cube count of its complement, worked out beforehand by
    // the caller; any other inverted child counts as one cube.
    case FT_INV: {
        ft_node_t *leaf = tree->child;
        bool is_n = leaf != nullptr && leaf->type == FT_LEAF && f->fanin[leaf->index] == n;
        return is_n ? complement : 1;
    }
    default:
        return context == IN_SUM ? 1 : 0;
    }
}

int count_leaves(node_t *, ft_node_t *t, void *data) {
    std::vector<int> &counts = *(std::vector<int> *)data;
    if (t->type == FT_LEAF && t->index >= 0) {
        // The vector starts with one counter per fanin and grows if a leaf index lies beyond them,
        // so its final size must be read after the traversal.
        if ((size_t)t->index >= counts.size())
            counts.resize((size_t)t->index + 1, 0);
        counts[(size_t)t->index]++;
    }
    return 0;
}

// node_value with the leaf counts of each reader's factored form kept for
// one round: a node's value reads the form of every fanout, so a form with
// n fanins was walked n times. A collapse into a node drops its counts.
class value_cache {
  public:
    // Literals gained by collapsing the node everywhere: a uses of a form with b literals cost a +
    // b now and a * b afterwards. For a = 2 and b = 3 the value is 6 - 2 - 3 = 1. A primary output
    // keeps the node alive, so its b literals are not saved and the value is 4. Without an
    // internal reader there is nothing to collapse into, hence the infinite value.
    int value(node_t *node) {
        if (node->type == PRIMARY_INPUT || node->type == PRIMARY_OUTPUT)
            return NODE_VALUE_INFINITE;
        int a = 0;
        bool internal_reader = false, output_reader = false;
        lsGenerator gen;
        node_t *fanout;
        foreach_fanout(node, gen, fanout) {
            if (fanout->type == PRIMARY_OUTPUT) {
                output_reader = true;
                continue;
            }
            internal_reader = true;
            int pin = node_get_fanin_index(fanout, node);
            if (pin < 0)
                continue;
            std::pair<size_t, size_t> counts = counts_of(fanout);
            if ((size_t)pin < counts.second)
                a += arena_[counts.first + (size_t)pin];
        }
        if (!internal_reader)
            return NODE_VALUE_INFINITE;
        int b = factor_num_literal(node);
        int value = a * b - a - b;
        if (output_reader)
            value += b;
        return value;
    }
    // Only the table entry goes; the old counts stay in the arena until the round ends, and the
    // next lookup appends new ones.
    void changed(node_t *node) { counts_.erase(node); }

  private:
    // Where the node's counts start in the arena, and how many there are.
    std::pair<size_t, size_t> counts_of(node_t *f) {
        auto it = counts_.find(f);
        if (it != counts_.end())
            return it->second;
        scratch_.assign((size_t)f->nin, 0);
        factor_traverse(f, count_leaves, &scratch_, 0);
        std::pair<size_t, size_t> place{arena_.size(), scratch_.size()};
        arena_.insert(arena_.end(), scratch_.begin(), scratch_.end());
        counts_.emplace(f, place);
        return place;
    }
    // Places are offsets and not pointers, because the arena may move when it grows.
    std::unordered_map<node_t *, std::pair<size_t, size_t>> counts_;
    std::vector<int> arena_;
    std::vector<int> scratch_;
};

} // namespace

int eliminate_cube_estimate(node_t *fanout, node_t *node) {
    input_phase_t phase = node_input_phase(fanout, node);
    if (phase == PHASE_UNKNOWN)
        return node_num_cube(fanout);
    int complement = 0;
    // The complement is needed only if fanout reads node complemented; for a purely positive use
    // estimate never asks for it.
    if (phase == NEG_UNATE || phase == BINATE) {
        factor_ensure(node);
        complement = node_slots_of(node)->factored != nullptr
                         ? complement_cubes(node_slots_of(node)->factored)
                         : 1;
    }
    factor_ensure(fanout);
    if (node_slots_of(fanout)->factored == nullptr)
        return 0;
    return estimate(fanout, node, node_slots_of(fanout)->factored, complement, AT_TOP);
}

void network_eliminate_bounded(network_t *network, int value_limit, int cube_limit) {
    // Nodes turned down once, kept across rounds so that their estimates are not repeated until
    // something they depend on changes.
    st_table *rejected = st_new_table(st_compare_pointers, st_hash_pointer);
    bool changed = true;
    while (changed) {
        network_cleanup(network);
        changed = false;
        array_t *order = simp_order_nodes(network);
        // A new cache each round, since the cleanup above may remove nodes whose addresses serve
        // as keys.
        value_cache values;
        int largest = 0;
        for (int i = 0; i < array_n(order); i++) {
            int c = node_num_cube(array_fetch(node_t *, order, i));
            if (c > largest)
                largest = c;
        }
        // The limit can only shrink over the rounds. A limit of 1000 with a largest node of 40
        // cubes becomes 80, and stays 80 even if a later round finds a node of 60.
        if (2 * largest < cube_limit)
            cube_limit = 2 * largest;
        for (int i = 0; i < array_n(order); i++) {
            node_t *node = array_fetch(node_t *, order, i);
            if (node->type == PRIMARY_INPUT)
                continue;
            if (values.value(node) > value_limit || st_is_member(rejected, node))
                continue;
            // Copied first because each collapse changes the fanout list. The walk runs to its end
            // even after a rejection; only the further estimates are skipped.
            std::vector<node_t *> fanouts;
            bool reject = false;
            lsGenerator gen;
            node_t *fanout;
            foreach_fanout(node, gen, fanout) {
                fanouts.push_back(fanout);
                if (!reject && (fanout->type == PRIMARY_OUTPUT ||
                                eliminate_cube_estimate(fanout, node) > cube_limit))
                    reject = true;
            }
            if (reject) {
                st_insert(rejected, node, 0);
                continue;
            }
            for (node_t *f : fanouts) {
                // Collapsing changes the fanout's factored form, so its cached counts must go
                // before another node's value reads them.
                values.changed(f);
                if (!node_collapse(f, node))
                    continue;
                changed = true;
                node_t *key = f;
                // The fanout has a new function, which affects the estimates for collapsing it and
                // for collapsing its fanins into it. Their rejections are lifted, including those
                // of fanins just taken over from the collapsed node.
                st_delete(rejected, &key, nullptr);
                for (int j = 0; j < f->nin; j++) {
                    key = f->fanin[j];
                    st_delete(rejected, &key, nullptr);
                }
            }
        }
        array_free(order);
    }
    st_release_table(rejected);
}
