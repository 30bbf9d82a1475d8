// Decomposition of a node function by divisors, and the quick and good
// divisors.
#include "network/factor.h"

#include "foundation/util.h"
#include "network/divide.h"
#include "network/node_algebra.h"
#include "network/substitute.h"

#include <vector>

namespace {

factor_kernel_divisor_t kernel_divisor = nullptr;

bool is_constant(node_t *node) {
    return node->nin == 0;
}

// Nodes to decompose after f: the ones just substituted into f. One that
// did not become a fanin hangs nowhere and is released instead.
std::vector<node_t *> hung_under(node_t *f, std::initializer_list<node_t *> nodes) {
    std::vector<node_t *> out;
    for (node_t *n : nodes) {
        if (node_get_fanin_index(f, n) >= 0)
            out.push_back(n);
        else
            node_free(n);
    }
    return out;
}

// The cube case: f is divided by the best literal of the one-cube quotient
// q and the largest cube common to what that leaves.
std::vector<node_t *> cube_step(node_t *f, node_t *q) {
    node_t *l = best_cube_literal(f, q);
    util_assert(l != nullptr, "factor");
    node_t *q1 = node_div(f, l, nullptr);
    node_t *c = node_largest_cube_divisor(q1);
    node_t *cube = node_and(l, c);
    node_t *b = node_div(f, cube, nullptr);
    node_free(q1);
    node_free(c);
    node_free(cube);
    node_free(l);
    node_substitute(f, b, 0);
    return hung_under(f, {b});
}

// The kernel case: the cube-free part k of q, and the cube-free quotient a
// of f by k, both substituted into f.
std::vector<node_t *> kernel_step(node_t *f, node_t *q) {
    node_t *c = node_largest_cube_divisor(q);
    node_t *k = node_div(q, c, nullptr);
    node_t *d2 = node_div(f, k, nullptr);
    node_t *c2 = node_largest_cube_divisor(d2);
    node_t *a = node_div(d2, c2, nullptr);
    node_free(c);
    node_free(d2);
    node_free(c2);
    node_substitute(f, k, 0);
    node_substitute(f, a, 0);
    return hung_under(f, {k, a});
}

// One division of f; false when f is not divided further. The nodes hung
// under f are added to later, to be decomposed once f is done.
bool divide_once(node_t *f, factor_divisor_t divisor, std::vector<std::vector<node_t *>> &later) {
    node_t *d = divisor(f);
    if (d == nullptr)
        return false;
    node_t *q = node_div(f, d, nullptr);
    node_free(d);
    // A divisor equal to f (or dividing nothing) leaves no literal to
    // factor out.
    if (is_constant(q)) {
        node_free(q);
        return false;
    }
    later.push_back(q->F->count == 1 ? cube_step(f, q) : kernel_step(f, q));
    node_free(q);
    return true;
}

void decompose_later(std::vector<std::vector<node_t *>> &later, factor_divisor_t divisor) {
    for (size_t k = later.size(); k-- > 0;)
        for (node_t *n : later[k])
            factor_recur(n, divisor);
}

} // namespace

// Dividing f again goes on in a loop rather than by recursion: f's own
// chain of divisions is as long as its cover allows, while the nodes hung
// under it, decomposed afterwards (the latest first), nest only as deep as
// their literals.
void factor_recur(node_t *f, factor_divisor_t divisor) {
    std::vector<std::vector<node_t *>> later;
    while (divide_once(f, divisor, later)) {
    }
    decompose_later(later, divisor);
}

void factor_cube_case(node_t *f, node_t *q, factor_divisor_t divisor) {
    std::vector<std::vector<node_t *>> later{cube_step(f, q)};
    factor_recur(f, divisor);
    decompose_later(later, divisor);
}

void factor_kernel_case(node_t *f, node_t *q, factor_divisor_t divisor) {
    std::vector<std::vector<node_t *>> later{kernel_step(f, q)};
    factor_recur(f, divisor);
    decompose_later(later, divisor);
}

node_t *best_cube_literal(node_t *f, node_t *c) {
    int *fc = node_literal_count(f), *cc = node_literal_count(c);
    int best = -1, phase = 1;
    node_t *chosen = nullptr;
    for (int i = 0; i < f->nin; i++) {
        int j = node_get_fanin_index(c, f->fanin[i]);
        if (j < 0)
            continue;
        if (cc[2 * j] > 0 && fc[2 * i] > best) {
            best = fc[2 * i];
            chosen = f->fanin[i];
            phase = 1;
        }
        if (cc[2 * j + 1] > 0 && fc[2 * i + 1] > best) {
            best = fc[2 * i + 1];
            chosen = f->fanin[i];
            phase = 0;
        }
    }
    FREE(fc);
    FREE(cc);
    return chosen != nullptr ? node_literal(chosen, phase) : nullptr;
}

node_t *factor_quick_divisor(node_t *f) {
    if (f->F == nullptr || f->type == PRIMARY_INPUT || f->type == PRIMARY_OUTPUT)
        return nullptr;
    node_t *r = node_dup(f);
    int rounds = 0;
    for (;;) {
        int *counts = node_literal_count(r);
        int best = -1, at = -1;
        for (int i = 2 * r->nin - 1; i >= 0; i--)
            if (counts[i] > best) {
                best = counts[i];
                at = i;
            }
        FREE(counts);
        if (best <= 1)
            break;
        node_t *literal = node_literal(r->fanin[at / 2], at % 2 == 0 ? 1 : 0);
        node_t *next = node_div(r, literal, nullptr);
        node_free(literal);
        node_free(r);
        r = next;
        rounds++;
    }
    if (rounds == 0) {
        node_free(r);
        return nullptr;
    }
    return r;
}

node_t *factor_good_divisor(node_t *f, int kernel_flag, int option) {
    if (kernel_divisor == nullptr)
        util_fail("factor", "factor_good_divisor: kernel extraction is not available");
    return kernel_divisor(f, kernel_flag, option);
}

void factor_set_kernel_divisor(factor_kernel_divisor_t divisor) {
    kernel_divisor = divisor;
}
