// Factored-form trees from scratch nodes, and new nodes from trees.
#include "network/factor.h"

#include "foundation/contain.h"
#include "foundation/util.h"
#include "network/node_algebra.h"

#include <algorithm>
#include <unordered_map>
#include <vector>

namespace {

constexpr const char *kSource = "ft_util";

// Reads the two bits of variable i, which start after one header word, 16 variables to a word. For
// i = 17 the bit offset is 34, so they are bits 2 and 3 of cube[2]. The result is 1 for a
// complemented literal, 2 for a positive one and 3 when the variable is absent.
inline int literal_at(const util_word_t *cube, int i) {
    return (int)((cube[1 + ((2 * i) >> 5)] >> ((2 * i) & 31)) & 3u);
}

// Fanin positions of the node being factored: the nodes that become leaves.
// Any other node met is a scratch operator of the decomposition (a node's
// own fanins may be unassigned nodes outside a network, so their type
// cannot tell).
struct leaf_positions {
    std::unordered_map<node_t *, int> at;
    explicit leaf_positions(node_t *node) {
        // Going downwards lets the lowest position win for a repeated fanin, as in
        // node_get_fanin_index: with fanins a, b, a the entry for a ends at 0.
        for (int i = node->nin - 1; i >= 0; i--)
            at[node->fanin[i]] = i;
    }
};

// Turns s into a leaf if it is a fanin of the factored node, otherwise into an OR of ANDs over its
// own fanins, built the same way. A scratch node read twice is expanded twice, so the result is a
// true tree. A cover of ab' and c, in that order, becomes OR(c, AND(a, INV(b))).
ft_node_t *build(const leaf_positions &leaves, node_t *s) {
    auto leaf = leaves.at.find(s);
    if (leaf != leaves.at.end())
        return ft_alloc(FT_LEAF, leaf->second, 0, nullptr, nullptr);
    // Constants cannot be expressed here: an empty cover stops the program, as does a cube without
    // literals further down. ft_from_node handles a constant root before calling.
    if (s->F == nullptr || s->F->count == 0)
        util_fail(kSource, "Error: function is not SCC minimum");
    ft_node_t *cubes = nullptr, **ctail = &cubes;
    // Cubes are taken last to first, which sets the operand order of the OR.
    for (int k = s->F->count - 1; k >= 0; k--) {
        const util_word_t *cube = sf_set(s->F, k);
        ft_node_t *operands = nullptr, **otail = &operands;
        int count = 0;
        for (int i = 0; i < s->nin; i++) {
            int v = literal_at(cube, i);
            if (v == 3)
                continue;
            ft_node_t *operand = build(leaves, s->fanin[i]);
            if (v == 1)
                operand = ft_alloc(FT_INV, -1, 0, nullptr, operand);
            *otail = operand;
            // Taken after any FT_INV wrapping, so the next operand is chained to the inverter and
            // not to the node below it.
            otail = &operand->sibling;
            count++;
        }
        if (count == 0)
            util_fail(kSource, "Error: function is not SCC minimum");
        // A single literal stands for itself without an AND around it, just as a single cube is
        // returned without an OR.
        ft_node_t *term = count > 1 ? ft_alloc(FT_AND, -1, 0, nullptr, operands) : operands;
        *ctail = term;
        ctail = &term->sibling;
    }
    if (cubes->sibling != nullptr)
        return ft_alloc(FT_OR, -1, 0, nullptr, cubes);
    return cubes;
}

array_t *new_node_array() {
    return array_alloc(sizeof(node_t *), 0);
}

// The OR (or AND) of the positive literals of the roots, as folding
// node_or (node_and) from the constant would give it: the distinct roots
// by id as fanins, one single-literal cube each (one cube of all of them),
// the cubes in the order containment removal leaves.
node_t *combine(std::vector<node_t *> roots, bool is_or) {
    // An OR of nothing is 0 and an AND of nothing is 1.
    if (roots.empty())
        return node_constant(is_or ? 0 : 1);
    std::stable_sort(roots.begin(), roots.end(),
                     [](node_t *a, node_t *b) { return node_compare_id(&a, &b) < 0; });
    // Sorting has put equal nodes side by side, so this leaves each root once and no fanin is
    // repeated.
    roots.erase(std::unique(roots.begin(), roots.end()), roots.end());
    int n = (int)roots.size();
    set_family_t *F = sf_new(is_or ? n : 1, 2 * n);
    set_t cube = set_new(2 * n);
    if (is_or) {
        for (int i = 0; i < n; i++) {
            // A full set means that no variable appears. Removing bit 2 * i leaves variable i with
            // the value 2, its positive literal: for n = 2 and i = 0 the pairs read 2 and 3.
            set_fill(cube, 2 * n);
            set_remove(cube, 2 * i);
            sf_add_set(F, cube);
        }
        if (n > 1)
            F = sf_remove_contained(F);
    } else {
        set_fill(cube, 2 * n);
        for (int i = 0; i < n; i++)
            set_remove(cube, 2 * i);
        sf_add_set(F, cube);
    }
    set_free(cube);
    // roots is a local vector, so the node gets its own copy of the fanin array.
    node_t *node = node_create(F, node_array_dup(roots.data(), n), n);
    node->is_dup_free = 1;
    node->is_scc_minimal = 1;
    node_minimum_base(node);
    return node;
}

void append_all(array_t *to, array_t *from) {
    for (int i = 0; i < array_n(from); i++)
        array_insert_last(node_t *, to, array_fetch(node_t *, from, i));
}

} // namespace

// Constants are decided on s before build is called, because build stops the program on them.
// Leaves refer to node's fanins, whatever order s has them in.
ft_node_t *ft_from_node(node_t *node, node_t *s) {
    switch (node_function(s)) {
    case NODE_0:
        return ft_alloc(FT_ZERO, -1, 0, nullptr, nullptr);
    case NODE_1:
        return ft_alloc(FT_ONE, -1, 0, nullptr, nullptr);
    default:
        return build(leaf_positions(node), s);
    }
}

array_t *factor_to_node_array(node_t *node) {
    factor_ensure(node);
    // The tree of a buffer is a lone leaf, for which factor_to_nodes creates no node. A literal
    // node is made here so that the array still has a root to put first.
    if (node_function(node) == NODE_BUF) {
        array_t *out = new_node_array();
        array_insert_last(node_t *, out, node_literal(node->fanin[0], 1));
        return out;
    }
    node_t *root;
    return factor_to_nodes(node, node_slots_of(node)->factored, &root);
}

// Builds operands before their operator, as the operator needs their roots as fanins, but lists
// the operator ahead of them. The root is also passed back because a leaf's array is empty.
array_t *factor_to_nodes(node_t *node, ft_node_t *t, node_t **root) {
    array_t *out = new_node_array();
    if (t == nullptr)
        util_fail(kSource, "factor_to_nodes: wrong node type");
    switch (t->type) {
    case FT_ZERO:
    case FT_ONE:
        *root = node_constant(t->type == FT_ONE ? 1 : 0);
        array_insert_last(node_t *, out, *root);
        return out;
    case FT_LEAF:
        *root = node_get_fanin(node, t->index);
        // The root is a fanin that already exists, so it stays out of the array and the caller
        // does not free it with the new nodes.
        return out;
    case FT_OR:
    case FT_AND: {
        std::vector<node_t *> roots;
        std::vector<array_t *> parts;
        // The operand arrays are held back until the operator exists, since its node must come
        // first in the result.
        for (ft_node_t *s = t->child; s != nullptr; s = s->sibling) {
            node_t *sub;
            parts.push_back(factor_to_nodes(node, s, &sub));
            roots.push_back(sub);
        }
        *root = combine(roots, t->type == FT_OR);
        array_insert_last(node_t *, out, *root);
        for (array_t *part : parts) {
            append_all(out, part);
            // Only the array goes; its nodes are now listed in out.
            array_free(part);
        }
        return out;
    }
    case FT_INV: {
        node_t *sub;
        array_t *part = factor_to_nodes(node, t->child, &sub);
        *root = node_literal(sub, 0);
        array_insert_last(node_t *, out, *root);
        append_all(out, part);
        array_free(part);
        return out;
    }
    default:
        util_fail(kSource, "factor_to_nodes: wrong node type");
    }
}
