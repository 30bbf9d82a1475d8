// Substitution of one node function into another.
#include "network/substitute.h"

#include "foundation/util.h"
#include "network/divide.h"
#include "network/node_algebra.h"

#include <algorithm>
#include <vector>

namespace {

// Rewrites one node's function so that it reads another node as a fanin, where algebraic division
// finds a quotient. node_substitute screens the pair, then runs substitute_once and, if asked,
// runs it again with the complement on the first result; f itself changes only when some pass
// succeeded. Each pass hands back a node that the caller must free or pass to node_replace.
constexpr const char *kSource = "substitute";

// Whether every node g reads is one that f reads, both taken as sets.
bool reads_all_of(node_t *f, node_t *g) {
    auto by_id = [](node_t *a, node_t *b) { return a->id < b->id; };
    auto same = [](node_t *a, node_t *b) { return a == b; };
    std::vector<node_t *> x(f->fanin, f->fanin + f->nin), y(g->fanin, g->fanin + g->nin);
    // std::includes needs both lists in one common order, here by id.
    std::sort(x.begin(), x.end(), by_id);
    std::sort(y.begin(), y.end(), by_id);
    x.erase(std::unique(x.begin(), x.end(), same), x.end());
    y.erase(std::unique(y.begin(), y.end(), same), y.end());
    return std::includes(x.begin(), x.end(), y.begin(), y.end(), by_id);
}

bool is_terminal(node_t *node) {
    return node->type == PRIMARY_INPUT || node->type == PRIMARY_OUTPUT;
}

} // namespace

int node_substitute(node_t *f, node_t *g, int use_complement) {
    if (is_terminal(f) || is_terminal(g) || f == g)
        return 0;
    if (f->F == nullptr || g->F == nullptr)
        util_fail(kSource, "node_substitute: node does not have a function");
    if (!reads_all_of(f, g))
        return 0;
    node_t *out;
    int changed = substitute_once(f, g, &out, 1);
    if (use_complement) {
        node_t *out2;
        changed |= substitute_once(out, g, &out2, 0);
        node_free(out);
        out = out2;
    }
    if (changed)
        node_replace(f, out);
    else
        node_free(out);
    return changed;
}

int substitute_once(node_t *f, node_t *g, node_t **result, int phase) {
    node_t *r, *q;
    if (phase != 0) {
        q = node_div(f, g, &r);
    } else {
        node_t *not_g = node_not(g);
        q = node_div(f, not_g, &r);
        node_free(not_g);
    }
    int changed = 0;
    // A zero quotient passes r on to the caller, so only the other branch frees it.
    if (node_function(q) == NODE_0) {
        *result = r;
    } else {
        // For f = a·c + b·c + d and g = a + b, q is c and r is d: the result is c·g + d, with g as
        // a single literal.
        node_t *literal = node_literal(g, phase);
        node_t *term = node_and(q, literal);
        *result = node_or(term, r);
        node_free(literal);
        node_free(term);
        node_free(r);
        changed = 1;
    }
    node_free(q);
    return changed;
}
