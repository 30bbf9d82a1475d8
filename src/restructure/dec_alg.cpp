// The algebraic decompositions: by quick divisors, by good divisors, and
// into blocks of disjoint support.
#include "restructure/decomp.h"

#include "foundation/util.h"
#include "network/factor.h"
#include "network/node_algebra.h"
#include "network/substitute.h"
#include "restructure/kernel.h"

#include <vector>

namespace {

// Breaks a node's function into a root and smaller nodes and puts them into the network. The
// functions that return an array add nothing to the network: slot 0 holds the root, written in
// terms of nodes after it, and a single slot means nothing was split. install then moves the
// array's nodes into the network, and the node and network variants wrap these two steps.
constexpr const char *kSource = "dec_alg";

array_t *single(node_t *node) {
    array_t *result = array_alloc(sizeof(node_t *), 1);
    array_insert_last(node_t *, result, node);
    return result;
}

// Installs a decomposition result in the network.
void install(network_t *network, node_t *node, array_t *result) {
    // With one slot there is only a copy of the node, so it is freed and the network keeps its
    // own.
    if (array_n(result) < 2) {
        node_free(array_fetch(node_t *, result, 0));
    } else {
        node_replace(node, array_fetch(node_t *, result, 0));
        for (int i = 1; i < array_n(result); i++)
            network_add_node(network, array_fetch(node_t *, result, i));
    }
    array_free(result);
}

node_t *good_divisor(node_t *f) {
    return factor_good_divisor(f, 1, 1);
}

// The node list as it is now: the nodes a decomposition adds are final.
std::vector<node_t *> nodes_of(network_t *network) {
    std::vector<node_t *> nodes;
    for (ls_item *item = network->nodes->first; item != nullptr; item = item->next)
        nodes.push_back((node_t *)item->data);
    return nodes;
}

array_t *by_divisor(node_t *node, decomp_divisor_t divisor) {
    // This changes the caller's node itself. The division works on a copy, since decomp_recur
    // rewrites f in place and returns it in slot 0.
    node_force_minimum_base(node);
    return decomp_recur(node_dup(node), divisor);
}

} // namespace

array_t *decomp_recur(node_t *f, decomp_divisor_t divisor) {
    // f is divided until no divisor is left; the divisors' own
    // decompositions follow, the last divisor found first.
    std::vector<node_t *> divisors;
    for (node_t *d; (d = divisor(f)) != nullptr;) {
        // A failed substitution is fatal: f would stay as it was, and the loop could get the same
        // divisor again without end.
        if (!node_substitute(f, d, 1))
            util_fail(kSource, "Internal error: divisor can't be substituted\n");
        divisors.push_back(d);
    }
    array_t *result = single(f);
    // With d1 found before d2 the result is f, d2, parts of d2, d1, parts of d1.
    for (size_t i = divisors.size(); i-- > 0;) {
        array_t *part = decomp_recur(divisors[i], divisor);
        array_append(result, part);
        array_free(part);
    }
    return result;
}

array_t *decomp_quick(node_t *node) {
    return by_divisor(node, factor_quick_divisor);
}

array_t *decomp_good(node_t *node) {
    kernel_install_factor_divisor();
    return by_divisor(node, good_divisor);
}

array_t *decomp_disj(node_t *node) {
    sm_matrix *m = dec_node_to_sm(node);
    sm_matrix *first, *rest;
    // A cube without literals has no row: such a cover is not split.
    if (m->n_rows != node->F->count || !dec_sm_split(m, &first, &rest)) {
        sm_free(m);
        return single(node_dup(node));
    }
    sm_free(m);
    // Slot 0 waits for the sum, which is complete only after the last block.
    array_t *result = single(nullptr);
    node_t *sum = nullptr;
    auto add_block = [&](sm_matrix *block) {
        node_t *b = dec_sm_to_node(block);
        sm_free(block);
        array_insert_last(node_t *, result, b);
        node_t *literal = node_literal(b, 1);
        if (sum == nullptr) {
            sum = literal;
        } else {
            node_t *both = node_or(sum, literal);
            node_free(sum);
            node_free(literal);
            sum = both;
        }
    };
    add_block(first);
    m = rest;
    // Each round takes one component off m; on a return of 0, first and rest are untouched and m
    // is the last block. For ab + cd + ae the blocks are ab + ae and cd, and slot 0 is their OR.
    while (dec_sm_split(m, &first, &rest)) {
        sm_free(m);
        add_block(first);
        m = rest;
    }
    add_block(m);
    array_insert(node_t *, result, 0, sum);
    return result;
}

void decomp_quick_node(network_t *network, node_t *node) {
    if (node->type == INTERNAL)
        install(network, node, decomp_quick(node));
}

void decomp_good_node(network_t *network, node_t *node) {
    if (node->type == INTERNAL)
        install(network, node, decomp_good(node));
}

void decomp_disj_node(network_t *network, node_t *node) {
    if (node->type == INTERNAL)
        install(network, node, decomp_disj(node));
}

void decomp_quick_network(network_t *network) {
    for (node_t *node : nodes_of(network))
        decomp_quick_node(network, node);
}

void decomp_good_network(network_t *network) {
    for (node_t *node : nodes_of(network))
        decomp_good_node(network, node);
}

void decomp_disj_network(network_t *network) {
    for (node_t *node : nodes_of(network))
        decomp_disj_node(network, node);
}
