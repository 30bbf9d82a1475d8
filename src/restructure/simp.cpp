// Simplification of one node: a don't-care set, its filter, the minimizer
// in the chosen mode, and the acceptance rule that keeps the result only
// when it is better.
#include "restructure/simplify.h"

#include "foundation/slab.h"
#include "foundation/util.h"
#include "network/factor.h"
#include "network/node_algebra.h"
#include "network/node_print.h"
#include "shell/shell.h"

#include <new>
#include <string>
#include <unordered_set>
#include <vector>

namespace {

std::string dc_counts(const char *tag, node_t *dc) {
    return std::string(tag) + "=(" + std::to_string(dc->nin) + "," +
           std::to_string(node_num_cube(dc)) + "," + std::to_string(node_num_literal(dc)) + ")";
}

void trace_field(const char *tag, node_t *dc) {
    if (!simp_trace)
        return;
    std::fprintf(zebout, "%-24s", dc_counts(tag, dc).c_str());
    std::fflush(zebout);
}

void debug_expression(const char *text, node_t *node, node_t *dc) {
    if (!simp_debug)
        return;
    std::fprintf(zebout, text, node_name(node));
    node_print_rhs(zebout, dc);
    std::fputs("\n", zebout);
    std::fflush(zebout);
}

// Whether a fresh fanin depends on the node, walking up from the fresh
// fanins: the node's own fanins and everything without fanins cannot (the
// network has no cycle), so the walk ends there. It gives up, with -1, once
// it has seen more than budget nodes.
int depends_from_below(node_t *node, const std::vector<node_t *> &fresh,
                       const std::unordered_set<node_t *> &own, size_t budget) {
    std::unordered_set<node_t *> seen;
    std::vector<node_t *> stack;
    for (node_t *f : fresh)
        if (seen.insert(f).second)
            stack.push_back(f);
    while (!stack.empty()) {
        node_t *g = stack.back();
        stack.pop_back();
        if (g == node)
            return 1;
        if (own.count(g) != 0)
            continue;
        if (seen.size() > budget)
            return -1;
        for (int j = 0; j < g->nin; j++)
            if (seen.insert(g->fanin[j]).second)
                stack.push_back(g->fanin[j]);
    }
    return 0;
}

// A minimized cover may keep a variable of the don't-care set that is not a
// fanin of the node (the exact and the OFF-set minimizers can); when that
// variable depends on the node, taking the result would close a cycle.
// Such variables mostly sit just above the node's fanins, so a short walk
// up from them settles it; the node's whole fanout is walked only when
// that walk runs long.
bool closes_cycle(node_t *node, node_t *candidate) {
    std::unordered_set<node_t *> own(node->fanin, node->fanin + node->nin);
    std::vector<node_t *> fresh;
    for (int j = 0; j < candidate->nin; j++)
        if (own.count(candidate->fanin[j]) == 0)
            fresh.push_back(candidate->fanin[j]);
    if (fresh.empty() || node->network == nullptr)
        return false;
    int below = depends_from_below(node, fresh, own, 64 + 8 * (size_t)node->nin);
    if (below >= 0)
        return below == 1;
    array_t *tfo = network_tfo(node, 1 << 30);
    std::unordered_set<node_t *> above;
    for (int i = 0; i < array_n(tfo); i++)
        above.insert(array_fetch(node_t *, tfo, i));
    array_free(tfo);
    for (node_t *f : fresh)
        if (f == node || above.count(f) != 0)
            return true;
    return false;
}

} // namespace

node_t *simp_minimize(node_t *node, node_t *dc, int method) {
    if (method < SIM_METHOD_SIMPCOMP || method > SIM_METHOD_SNOCOMP)
        util_fail("simp", "Error: unknown simplication method");
    return node_simplify(node, dc, method + 1);
}

void simp_accept_safely(node_t *node, node_t *candidate, int accept) {
    if (closes_cycle(node, candidate)) {
        if (simp_trace) {
            std::fputs("not simplified\n", zebout);
            std::fflush(zebout);
        }
        node_free(candidate);
        return;
    }
    simp_accept(node, candidate, accept);
}

namespace {

// The record's daemons. Every node gets a record while the package is
// loaded: from slabs, without an allocator header each.
util_slab<sizeof(simp_node_info_t), alignof(simp_node_info_t)>
    info_records("simp", "out of memory for a node record");

simp_node_info_t *new_info() {
    return new (info_records.take())
        simp_node_info_t{SIM_METHOD_UNKNOWN, SIM_ACCEPT_UNKNOWN, SIM_DCTYPE_UNKNOWN};
}

void info_alloc(node_t *node) {
    node->simplify = new_info();
}

void info_free(node_t *node) {
    info_records.give(node->simplify);
    node->simplify = nullptr;
}

void info_dup(node_t *old_node, node_t *new_node) {
    auto *from = (simp_node_info_t *)old_node->simplify;
    auto *to = (simp_node_info_t *)new_node->simplify;
    if (from == nullptr)
        return;
    if (to == nullptr)
        new_node->simplify = to = new_info();
    *to = *from;
}

void info_invalid(node_t *node) {
    auto *info = (simp_node_info_t *)node->simplify;
    if (info != nullptr)
        *info = {SIM_METHOD_UNKNOWN, SIM_ACCEPT_UNKNOWN, SIM_DCTYPE_UNKNOWN};
}

} // namespace

void simp_register_daemons() {
    node_register_daemon(DAEMON_FREE, info_free);
    node_register_daemon(DAEMON_ALLOC, info_alloc);
    node_register_daemon(DAEMON_DUP, info_dup);
    node_register_daemon(DAEMON_INVALID, info_invalid);
}

void simp_set_node_info(node_t *node, int method, int accept, int dctype) {
    auto *info = (simp_node_info_t *)node->simplify;
    if (info == nullptr)
        return; // made before the package started
    *info = {method, accept, dctype};
}

void simp_accept(node_t *node, node_t *candidate, int accept) {
    int a, b;
    switch (accept) {
    case SIM_ACCEPT_FCT_LITS:
        a = factor_num_literal(node);
        b = factor_num_literal(candidate);
        if (a == b) {
            a = node_num_literal(node);
            b = node_num_literal(candidate);
        }
        break;
    case SIM_ACCEPT_CUBES:
        a = node_num_cube(node);
        b = node_num_cube(candidate);
        break;
    case SIM_ACCEPT_SOP_LITS:
        a = node_num_literal(node);
        b = node_num_literal(candidate);
        break;
    case SIM_ACCEPT_ALWAYS:
        a = factor_num_literal(node);
        b = factor_num_literal(candidate);
        break;
    default:
        util_fail("simp", "Error: unknown acceptance criteria.");
    }
    if (accept == SIM_ACCEPT_ALWAYS || b < a) {
        if (simp_trace) {
            std::fputs("simplified ", zebout);
            std::fprintf(zebout, "(%d)\n", b);
            std::fflush(zebout);
        }
        node_replace(node, candidate);
    } else {
        if (simp_trace) {
            std::fputs("not simplified\n", zebout);
            std::fflush(zebout);
        }
        node_free(candidate);
    }
}

void simp_node(node_t *node, int method, int dctype, int accept, int filter, st_table *levels) {
    if (simp_trace) {
        std::fprintf(zebout, "%-6s ", node_name(node));
        std::fflush(zebout);
        std::fprintf(zebout, "(%3d): ", factor_num_literal(node));
        std::fflush(zebout);
    }
    node_t *dc = simp_dc_of_type(node, dctype, levels);
    trace_field("DCb", dc);
    debug_expression("DC(%s) = ", node, dc);
    dc = simp_dc_filter(node, dc, filter);
    trace_field("DCa", dc);
    debug_expression("simp_dc_filtered(%s) = ", node, dc);
    node_t *candidate = simp_minimize(node, dc, method);
    node_free(dc);
    simp_accept_safely(node, candidate, accept);
    simp_set_node_info(node, method, accept, dctype);
}
