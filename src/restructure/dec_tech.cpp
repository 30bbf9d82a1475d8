// Technology decomposition into AND and OR nodes of limited fanin, the
// balanced trees it builds, and explicit inverters.
#include "restructure/decomp.h"

#include "foundation/util.h"
#include "network/divide.h"
#include "network/invert.h"
#include "network/node_algebra.h"
#include "network/sweep.h"

#include <algorithm>
#include <vector>

namespace {

// Rewrites the logic nodes of a network in successive passes, each over its own snapshot of the
// node order, so nodes a pass creates are left to the next one. Complex nodes are first split into
// AND and OR nodes, then a kind that has no allowed fanin is inverted into the other. What remains
// is broken into trees, where the root function goes back into the original node and the rest join
// the network as new nodes. A separate pass gives signals with positive uses an inverter and
// rewrites those uses to read it. Temporary nodes are freed by the helper that combines them,
// while nodes handed to the network or to node_replace are not freed here.
constexpr const char *kSource = "dec_tech";

node_t *fetch(array_t *nodes, int i) {
    return array_fetch(node_t *, nodes, i);
}

// (a + b) for both node operands, which stay the caller's.
node_t *combine_into(node_t *sum, node_t *term, decomp_combine_t combine) {
    // The first term becomes the sum itself. After that both operands are freed, so a caller must
    // use only the returned node.
    if (sum == nullptr)
        return term;
    node_t *both = combine(sum, term);
    node_free(sum);
    node_free(term);
    return both;
}

// An OR that reads a fanin in both phases is the constant 1.
bool reads_both_phases(node_t *node) {
    // Counts come in pairs per fanin, at 2 * i and 2 * i + 1; a fanin is read in both phases when
    // both of its counts are above zero.
    int *counts = node_literal_count(node);
    bool both = false;
    for (int i = 0; i < node->nin && !both; i++)
        both = counts[2 * i] > 0 && counts[2 * i + 1] > 0;
    util_release(counts);
    return both;
}

// The complex node becomes the OR of new AND nodes, one per cube, made
// from its last cube to its first.
void split_into_cubes(network_t *network, node_t *node) {
    node_t *sum = nullptr;
    for (int k = node->F->count - 1; k >= 0; k--) {
        set_t cube = sf_set(node->F, k);
        node_t *product = node_constant(1);
        for (int i = 0; i < node->nin; i++) {
            // Value 2 is the positive literal and 1 the complemented one; other values put no
            // literal of this fanin into the product.
            int v = node_get_literal(cube, i);
            if (v != 1 && v != 2)
                continue;
            node_t *literal = node_literal(node->fanin[i], v == 2 ? 1 : 0);
            product = combine_into(product, literal, node_and);
        }
        // The product now belongs to the network, so the sum gets a fresh literal that reads it;
        // combine_into frees that literal and not the product. For ab + c', the node ends as the
        // OR of two new nodes, one for c' and one for ab.
        network_add_node(network, product);
        sum = combine_into(sum, node_literal(product, 1), node_or);
    }
    node_replace(node, sum);
}

// The order is taken once before any visit, so a visitor may add nodes to the network without
// having them visited in the same pass.
template <class Visit> void over_dfs_backwards(network_t *network, Visit visit) {
    array_t *order = network_dfs(network);
    for (int i = array_n(order) - 1; i >= 0; i--) {
        node_t *node = fetch(order, i);
        if (node->type == INTERNAL)
            visit(node);
    }
    array_free(order);
}

// What differs between the AND and the OR decomposition, so that decomp_gate can serve both.
struct gate_kind {
    node_function_t function;
    decomp_combine_t combine;
    const char *limit_message, *type_message, *phase_message;
};

const gate_kind and_gate{NODE_AND, node_and, "Error: wrong fanin limit for AND gate",
                         "Error: function type is not AND in decomp_and",
                         "Error: wrong phase of a input in decomp_and"};
const gate_kind or_gate{NODE_OR, node_or, "Error: wrong fanin limit for OR gate",
                        "Error: function type is not OR in decomp_or",
                        "Error: wrong phase of a input in decomp_or"};

// Builds a blank tree with one leaf per fanin, fills the leaves with fanin literals and then moves
// the tree into the network. The node must already be a plain gate of the given kind.
void decomp_gate(network_t *network, node_t *node, int limit, const gate_kind &kind) {
    if (limit <= 0)
        util_fail(kSource, kind.limit_message);
    if (node_function(node) != kind.function)
        util_fail(kSource, kind.type_message);
    decomp_tree_t *tree = decomp_tree(node->nin, limit, kind.combine);
    for (int i = array_n(tree->leaves) - 1; i >= 0; i--) {
        int phase;
        // A gate input is used in one phase only, and the leaf takes that phase. Inner tree nodes
        // then combine positive literals, so complementation occurs only at the leaves.
        switch (node_input_phase(node, node->fanin[i])) {
        case POS_UNATE:
            phase = 1;
            break;
        case NEG_UNATE:
            phase = 0;
            break;
        default:
            util_fail(kSource, kind.phase_message);
        }
        node_replace(fetch(tree->leaves, i), node_literal(node->fanin[i], phase));
    }
    // Entry 0 is the root and is handled last: replacing the node overwrites the fanins that the
    // loop above still had to read. Leaves are in this array too, so they also become network
    // nodes, except a leaf that is itself the root.
    for (int i = array_n(tree->nodes) - 1; i >= 0; i--) {
        if (i == 0)
            node_replace(node, tree->root);
        else
            network_add_node(network, fetch(tree->nodes, i));
    }
    decomp_tree_free(tree);
}

void build_tree(decomp_tree_t *tree, int n, int limit, decomp_combine_t combine) {
    if (n == 1) {
        node_t *leaf = node_alloc();
        tree->root = leaf;
        array_insert_last(node_t *, tree->nodes, leaf);
        array_insert_last(node_t *, tree->leaves, leaf);
        return;
    }
    // A limit of 1 would make groups as large as the whole: the tree would
    // never shrink.
    if (limit <= 1)
        util_fail(kSource, combine == node_and ? and_gate.limit_message : or_gate.limit_message);
    // This is n / limit rounded up, which gives at most limit groups. For n = 10 and limit = 3 the
    // group is 9 / 3 + 1 = 4, so the sub-trees have 4, 4 and 2 leaves.
    int group = (n - 1) / limit + 1;
    // Holds the root's place before its sub-trees append theirs, because the root can only be
    // built afterwards. With n = 4 and limit = 2 the array ends as root, first pair, its two
    // leaves, second pair, its two leaves.
    int root_at = array_n(tree->nodes);
    array_insert_last(node_t *, tree->nodes, (node_t *)nullptr);
    node_t *root = nullptr;
    for (int start = 0; start < n; start += group) {
        // The sub-tree shares both arrays with its parent and has only its own root, so leaves are
        // appended in input order across the recursion.
        decomp_tree_t sub{nullptr, tree->nodes, tree->leaves};
        build_tree(&sub, std::min(group, n - start), limit, combine);
        root = combine_into(root, node_literal(sub.root, 1), combine);
    }
    array_insert(node_t *, tree->nodes, root_at, root);
    tree->root = root;
}

} // namespace

decomp_tree_t *decomp_tree(int n, int limit, decomp_combine_t combine) {
    decomp_tree_t *tree = ALLOC(decomp_tree_t, 1);
    tree->root = nullptr;
    tree->nodes = array_alloc(sizeof(node_t *), 0);
    tree->leaves = array_alloc(sizeof(node_t *), 0);
    build_tree(tree, n, limit, combine);
    return tree;
}

void decomp_tree_free(decomp_tree_t *tree) {
    array_free(tree->nodes);
    array_free(tree->leaves);
    util_release(tree);
}

void decomp_and(network_t *network, node_t *node, int limit) {
    decomp_gate(network, node, limit, and_gate);
}

void decomp_or(network_t *network, node_t *node, int limit) {
    decomp_gate(network, node, limit, or_gate);
}

void decomp_tech_network(network_t *network, int and_limit, int or_limit) {
    // Such an OR has a binate input, which decomp_gate rejects. The ORs made by the split below
    // read only positive literals of new nodes, so checking before the split is enough.
    std::vector<node_t *> ors;
    for (ls_item *item = network->nodes->first; item != nullptr; item = item->next) {
        node_t *node = (node_t *)item->data;
        if (node->type == INTERNAL && node_function(node) == NODE_OR && reads_both_phases(node))
            ors.push_back(node);
    }
    for (node_t *node : ors)
        node_replace(node, node_constant(1));

    over_dfs_backwards(network, [&](node_t *node) {
        if (node_function(node) == NODE_COMPLEX)
            split_into_cubes(network, node);
    });
    over_dfs_backwards(network, [&](node_t *node) {
        // With no ORs allowed, each OR is inverted into an AND; ANDs are inverted only if ORs are
        // allowed. If both limits are 0 or less, an AND that remains makes decomp_gate fail on its
        // limit.
        node_function_t f = node_function(node);
        if (or_limit <= 0) {
            if (f == NODE_OR)
                node_invert(node);
        } else if (and_limit <= 0 && f == NODE_AND) {
            node_invert(node);
        }
    });
    over_dfs_backwards(network, [&](node_t *node) {
        node_function_t f = node_function(node);
        if (f == NODE_AND)
            decomp_and(network, node, and_limit);
        else if (f == NODE_OR)
            decomp_or(network, node, or_limit);
    });
    // Runs after the trees are in place, when each decomposed fanin has a one-literal leaf node in
    // front of it.
    network_sweep(network);
}

void decomp_explicit_inverters(network_t *network) {
    array_t *order = network_dfs(network);
    for (int k = 0; k < array_n(order); k++) {
        node_t *x = fetch(order, k);
        // The fanouts as they are now; the rewrites below change the list.
        std::vector<node_t *> fanouts;
        for (ls_item *item = x->fanout->first; item != nullptr; item = item->next) {
            node_t *f = ((fanout_rec_t *)item->data)->fanout;
            // A node can show up in the list more than once, and it must be rewritten only once.
            if (std::find(fanouts.begin(), fanouts.end(), f) == fanouts.end())
                fanouts.push_back(f);
        }
        node_t *inverter = nullptr;
        // An inverter that already reads x is reused; otherwise one is created at the first
        // positive use, so a signal without such uses gets none.
        for (node_t *f : fanouts)
            if (f->type != PRIMARY_OUTPUT && node_function(f) == NODE_INV) {
                inverter = f;
                break;
            }
        for (node_t *f : fanouts) {
            if (f->type == PRIMARY_OUTPUT)
                continue;
            node_t *literal = node_literal(x, 1), *r;
            // Splits f into q * x + r. For f = ab + c and x = a, q is b and r is c, so f becomes b
            // * i' + c, where i is the inverter. The inverter itself has no positive x, so its
            // quotient is 0 and it stays as it is.
            node_t *q = node_div(f, literal, &r);
            node_free(literal);
            if (node_function(q) != NODE_0) {
                if (inverter == nullptr) {
                    inverter = node_literal(x, 0);
                    // The inverter joins the network before any literal reads it. It is not in the
                    // order taken at the start, so the outer loop does not visit it.
                    network_add_node(network, inverter);
                }
                node_t *through = node_literal(inverter, 0);
                node_t *term = node_and(q, through);
                node_replace(f, node_or(term, r));
                node_free(through);
                node_free(term);
            }
            node_free(q);
            node_free(r);
        }
    }
    array_free(order);
}
