// Local don't-care sets: satisfiability don't cares of nodes around a node,
// the local observability don't care at its fanouts, and the bounded
// subsets chosen by support or by level.
#include "restructure/simplify.h"

#include "foundation/util.h"
#include "network/cofactor.h"
#include "network/node_algebra.h"
#include "shell/shell.h"

#include <algorithm>
#include <unordered_set>
#include <vector>

int simp_trace = 0;
int simp_debug = 0;
int simp_verbose = 0;
int simp_fanin_level = 1;
int simp_fanout_level = 0;

namespace {

constexpr int kHuge = 1 << 30;
constexpr int kMaxCandidateCubes = 100;

// r OR x, both consumed.
node_t *or_into(node_t *r, node_t *x) {
    node_t *s = node_or(r, x);
    node_free(r);
    node_free(x);
    return s;
}

int level_of(st_table *levels, node_t *node) {
    int level = 0;
    if (levels != nullptr && st_lookup(levels, node, &level))
        return level;
    return 0;
}

// A candidate too small to help (a buffer or an inverter) or too large for
// the minimizer to profit from.
bool skip_candidate(node_t *m, node_t *node) {
    if (m->type != INTERNAL)
        return true; // contributes nothing; its counts are not defined
    int cubes = node_num_cube(m);
    return node_num_literal(m) == 1 || cubes > kMaxCandidateCubes ||
           cubes > 2 * node_num_cube(node);
}

} // namespace

node_t *simp_sdc(node_t *node) {
    node_t *y = node_literal(node, 1);
    node_t *sdc = node_xor(node, y);
    node_free(y);
    return sdc;
}

node_t *simp_dc_fanin(node_t *node, int fanin_level, int fanout_level) {
    // Only the fanout cones around the fanins need to stay out of the
    // node's own fanout; without them it is not walked.
    std::unordered_set<node_t *> tfo{node};
    if (fanout_level > 0) {
        array_t *out = network_tfo(node, kHuge);
        for (int i = 0; i < array_n(out); i++)
            tfo.insert(array_fetch(node_t *, out, i));
        array_free(out);
    }

    std::vector<node_t *> cone;
    std::unordered_set<node_t *> seen;
    auto take = [&](node_t *m) {
        if (seen.insert(m).second)
            cone.push_back(m);
    };
    array_t *in = network_tfi(node, fanin_level);
    for (int i = 0; i < array_n(in); i++) {
        node_t *x = array_fetch(node_t *, in, i);
        take(x);
        if (fanout_level <= 0)
            continue;
        array_t *around = network_tfo(x, fanout_level);
        for (int j = 0; j < array_n(around); j++) {
            node_t *m = array_fetch(node_t *, around, j);
            if (tfo.count(m) == 0)
                take(m);
        }
        array_free(around);
    }
    array_free(in);

    node_t *dc = node_constant(0);
    for (node_t *m : cone)
        if (m->type == INTERNAL)
            dc = or_into(dc, simp_sdc(m));
    return dc;
}

node_t *simp_dc_fanout(node_t *node) {
    node_t *dc = node_constant(1);
    lsGenerator gen;
    node_t *g;
    foreach_fanout(node, gen, g) {
        if (g->type == PRIMARY_OUTPUT) {
            node_free(dc);
            return node_constant(0);
        }
        node_t *high = node_cofactor_literal(g, node, 1);
        node_t *low = node_cofactor_literal(g, node, 0);
        node_t *same = node_xnor(high, low);
        node_free(high);
        node_free(low);
        node_t *product = node_and(dc, same);
        node_free(dc);
        node_free(same);
        dc = product;
        if (node_function(dc) == NODE_0)
            break;
    }
    return dc;
}

array_t *simp_support_candidates(node_t *node) {
    std::vector<node_t *> cone;
    std::unordered_set<node_t *> in_cone;
    auto take = [&](node_t *m) {
        if (in_cone.insert(m).second)
            cone.push_back(m);
    };
    node_t *x;
    int i;
    foreach_fanin(node, i, x) {
        take(x);
        array_t *out = network_tfo(x, kHuge);
        for (int j = 0; j < array_n(out); j++) {
            node_t *m = array_fetch(node_t *, out, j);
            if (m->type == INTERNAL)
                take(m);
        }
        array_free(out);
    }

    std::unordered_set<node_t *> within(node->fanin, node->fanin + node->nin);
    array_t *result = array_alloc(sizeof(node_t *), 0);
    for (node_t *p : cone) {
        if (p == node)
            continue;
        bool inside = std::all_of(p->fanin, p->fanin + p->nin,
                                  [&](node_t *f) { return within.count(f) != 0; });
        if (!inside)
            continue;
        within.insert(p);
        array_insert_last(node_t *, result, p);
    }
    return result;
}

namespace {

// The support candidates without their order. The fanout walk of
// simp_support_candidates puts every node after its fanouts, so a node
// reached there before all of its fanins are taken can never be taken: a
// candidate is a node other than n whose fanins all are fanins of n, found
// among n's fanins and their direct internal fanouts. That costs the fanouts
// of n's fanins instead of their whole transitive fanout; the order is found
// by the full walk only where it can change the set (below).
std::vector<node_t *> local_candidates(node_t *node) {
    std::vector<node_t *> fanins(node->fanin, node->fanin + node->nin);
    std::sort(fanins.begin(), fanins.end());
    auto is_fanin = [&](node_t *p) { return std::binary_search(fanins.begin(), fanins.end(), p); };
    auto inside = [&](node_t *p) {
        return p->nin <= node->nin && std::all_of(p->fanin, p->fanin + p->nin, is_fanin);
    };
    std::vector<node_t *> found;
    for (int i = 0; i < node->nin; i++)
        if (inside(node->fanin[i]))
            found.push_back(node->fanin[i]);
    // Every other candidate is a fanout of its first fanin; taking it there
    // takes it once.
    for (int i = 0; i < node->nin; i++) {
        node_t *x = node->fanin[i];
        lsGenerator gen;
        node_t *g;
        foreach_fanout(x, gen, g) {
            if (g != node && g->type == INTERNAL && g->fanin[0] == x && !is_fanin(g) && inside(g))
                found.push_back(g);
        }
    }
    return found;
}

// The sum of the SDCs of the usable candidates, when the literal bound
// cannot stop it before the last one: the sum is then the same in any order
// (a sum of covers is kept with its fanins and cubes in a canonical order).
// False, with nothing built, when the bound may stop the walk early.
bool sum_when_unbounded(node_t *node, const std::vector<node_t *> &usable, long limit,
                        node_t **dc) {
    long fanins = node->nin;
    std::vector<node_t *> sdcs;
    long most = 0;
    for (node_t *m : usable) {
        sdcs.push_back(simp_sdc(m));
        most += node_num_literal(sdcs.back());
    }
    // Each literal count on the way is at most the sum of the parts.
    if (fanins > 15 && fanins * most > limit) {
        for (node_t *s : sdcs)
            node_free(s);
        return false;
    }
    *dc = node_constant(0);
    for (node_t *s : sdcs)
        *dc = or_into(*dc, s);
    return true;
}

} // namespace

node_t *simp_dc_support(node_t *node) {
    std::vector<node_t *> usable;
    for (node_t *m : local_candidates(node))
        if (!skip_candidate(m, node))
            usable.push_back(m);
    node_t *dc;
    if (sum_when_unbounded(node, usable, node->nin > 49 ? 3000 : 6000, &dc))
        return dc;

    array_t *candidates = simp_support_candidates(node);
    array_sort(candidates, simp_compare_cubes);
    long fanins = node->nin;
    long literals = 0;
    dc = node_constant(0);
    for (int i = 0; i < array_n(candidates); i++) {
        node_t *m = array_fetch(node_t *, candidates, i);
        if (skip_candidate(m, node))
            continue;
        if ((fanins > 15 && fanins * literals > 6000) || (fanins > 49 && fanins * literals > 3000))
            break;
        dc = or_into(dc, simp_sdc(m));
        literals = node_num_literal(dc);
    }
    array_free(candidates);
    return dc;
}

node_t *simp_dc_level(node_t *node, st_table *levels) {
    int own = level_of(levels, node);
    std::vector<node_t *> usable;
    for (node_t *m : local_candidates(node))
        if (!skip_candidate(m, node) && level_of(levels, m) < own)
            usable.push_back(m);
    node_t *dc;
    if (sum_when_unbounded(node, usable, 6000, &dc))
        return dc;

    array_t *candidates = simp_support_candidates(node);
    long fanins = node->nin;
    long literals = 0;
    dc = node_constant(0);
    for (int i = 0; i < array_n(candidates); i++) {
        node_t *m = array_fetch(node_t *, candidates, i);
        if (skip_candidate(m, node))
            continue;
        if (fanins > 15 && fanins * literals > 6000)
            break;
        if (level_of(levels, m) >= own)
            continue;
        dc = or_into(dc, simp_sdc(m));
        literals = node_num_literal(dc);
    }
    array_free(candidates);
    return dc;
}

node_t *simp_dc_reconvergent(node_t *node) {
    struct pair {
        node_t *y, *x;
    };
    std::vector<pair> pairs;
    auto add_pairs = [&](node_t *x) {
        for (int j = 0; j < x->nin; j++)
            pairs.push_back({x->fanin[j], x});
    };
    add_pairs(node);
    for (int i = 0; i < node->nin; i++)
        add_pairs(node->fanin[i]);
    std::stable_sort(pairs.begin(), pairs.end(),
                     [](const pair &a, const pair &b) { return a.y->id < b.y->id; });

    std::vector<node_t *> table;
    std::unordered_set<node_t *> in_table;
    auto put = [&](node_t *x) {
        if (in_table.insert(x).second)
            table.push_back(x);
    };
    for (size_t k = 1; k < pairs.size(); k++)
        if (pairs[k].y == pairs[k - 1].y) {
            put(pairs[k - 1].x);
            put(pairs[k].x);
        }

    if (simp_debug) {
        std::fputs("nodefanout_vec:\n", zebout);
        for (const pair &p : pairs)
            std::fprintf(zebout, " %s->%s", node_name(p.y), node_name(p.x));
        std::fputs("\n", zebout);
        std::fputs("fanout_table:\n", zebout);
        for (node_t *x : table)
            std::fprintf(zebout, " %s", node_name(x));
        std::fputs("\n\n", zebout);
    }

    node_t *dc = node_constant(0);
    for (node_t *x : table)
        if (x != node)
            dc = or_into(dc, simp_sdc(x));
    return dc;
}

node_t *simp_dc_of_type(node_t *node, int dctype, st_table *levels) {
    switch (dctype) {
    case SIM_DCTYPE_NONE:
        return node_constant(0);
    case SIM_DCTYPE_FANIN:
        return simp_dc_fanin(node, simp_fanin_level, simp_fanout_level);
    case SIM_DCTYPE_FANOUT:
        return simp_dc_fanout(node);
    case SIM_DCTYPE_INOUT:
        return or_into(simp_dc_fanin(node, simp_fanin_level, simp_fanout_level),
                       simp_dc_fanout(node));
    case SIM_DCTYPE_ALL:
        return or_into(simp_dc_fanin(node, kHuge, kHuge), simp_dc_fanout(node));
    case SIM_DCTYPE_SUB_FANIN:
        return simp_dc_support(node);
    case SIM_DCTYPE_LEVEL:
        return simp_dc_level(node, levels);
    default:
        util_fail("simp", "Error: unknown dctype");
    }
}
