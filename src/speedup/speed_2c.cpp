// Decomposition of a node by its best two-cube divisor (or that divisor's
// quotient) for delay.
#include "speedup/speed_int.h"

#include "foundation/util.h"
#include "network/divide.h"
#include "network/factor.h"
#include "network/node_algebra.h"
#include "network/node_print.h"
#include "network/substitute.h"
#include "restructure/fast_extract.h"
#include "shell/shell.h"

namespace {

// Splits a node recursively by extracting the two-cube divisor, or the quotient it leaves, that
// gives the best time. speed_2c_decomp starts a generator that hands candidates to
// two_cube_callback; the callback rates both halves and consider keeps the best in a
// two_cube_search record. The chosen half becomes a new network node, the old node is rewritten in
// terms of it, and both are decomposed again. When no divisor is left, none is suitable or time
// has run out, and_or_fallback finishes the node.
constexpr const char *kSource = "speed_2c";

// Carries the best candidate across callbacks. The starting values are the worst possible, so the
// first candidate with a time below SPEED_HUGE wins.
struct two_cube_search {
    node_t *node;
    int kind = -1; // -1 none, 0 the divisor, 1 its quotient
    double best_time = SPEED_HUGE;
    double best_saving = -SPEED_HUGE;
    double limit;
    speed_param *sp;
};

void consider(two_cube_search *s, double time, double saving, int kind, ddivisor_t *divisor,
              lsHandle **chosen) {
    // Time decides and saving breaks exact ties: after time 5 with saving 2, a candidate with time
    // 5 and saving 3 replaces it, while time 6 loses whatever it saves.
    if (time < s->best_time || (time == s->best_time && saving > s->best_saving)) {
        *chosen = &divisor->list_handle;
        s->kind = kind;
        s->best_time = time;
        s->best_saving = saving;
    }
}

// Returns 0 on a time-out and 1 otherwise, even for a rejected divisor. The quotient belongs to
// this function and is freed on each path after the division; d is not freed here.
int two_cube_callback(ddivisor_t *divisor, node_t *d, lsHandle **chosen, void *state) {
    two_cube_search *s = (two_cube_search *)state;
    speed_param *sp = s->sp;
    if (fx_timeout_flag())
        return 0;
    if (sp->debug) {
        std::fputs("2c_kernel ", zebout);
        node_print_rhs(zebout, d);
    }
    if (sp->aggressive)
        speed_drop_late_cubes(d, sp, s->limit);
    if (node_function(d) == NODE_0 || d->nin == 1)
        return 1;
    node_t *remainder;
    node_t *q = node_div(s->node, d, &remainder);
    node_free(remainder);
    // A quotient of 1 means the divisor has no cofactor: dividing ab + cd by itself gives 1, and
    // extracting it would only move the same function into another node.
    if (node_function(q) == NODE_1) {
        node_free(q);
        return 1;
    }
    if (sp->aggressive)
        speed_drop_late_cubes(q, sp, s->limit);
    // The quotient starts with the worst time and saving, so when it is too small to be rated it
    // cannot win, not even on a tie.
    double time_d, saving_d, time_q = SPEED_HUGE, saving_q = -SPEED_HUGE;
    speed_eval_divisor(d, q, sp, &time_d, &saving_d);
    if (node_function(q) != NODE_0 && q->nin >= 2)
        speed_eval_divisor(q, d, sp, &time_q, &saving_q);
    if (sp->debug) {
        std::fputs("  RESULTS IN ", zebout);
        node_print_rhs(zebout, d);
        std::fputs(" AND ", zebout);
        node_print_rhs(zebout, q);
        std::fputs("\n", zebout);
    }
    consider(s, time_d, saving_d, 0, divisor, chosen);
    consider(s, time_q, saving_q, 1, divisor, chosen);
    node_free(q);
    return 1;
}

void and_or_fallback(network_t *network, node_t *node, speed_param *sp, const char *failure) {
    if (!speed_or_decomp(network, node, sp))
        SPEED_FAIL(kSource, failure);
    if (!sp->explicit_inverters)
        speed_collapse_into_fanouts(network, node);
}

} // namespace

int speed_2c_decomp(network_t *network, node_t *node, speed_param *sp, int attempt) {
    if (sp->debug)
        speed_detail::print_decomp_header(node, sp);
    // This divisor is a quick test for whether a search is worthwhile and is freed unused. After a
    // time-out the test is skipped, so pending recursive calls end in the AND_OR fallback.
    node_t *quick = fx_timeout_flag() ? nullptr : factor_quick_divisor(node);
    if (quick == nullptr) {
        if (sp->debug)
            std::fputs("\tNo 2-cube div -- doing AND_OR decomp\n", zebout);
        and_or_fallback(network, node, sp, "Failed to decomp 2-cube free node into AND gates");
        return 1;
    }
    node_free(quick);

    two_cube_search search;
    search.node = node;
    // Computed anew in each call, since it depends on the node being split.
    search.limit = speed_detail::lateness_limit(node, sp, attempt);
    search.sp = sp;
    node_t *chosen = two_cube_divisor_gen(node, two_cube_callback, &search);
    if (chosen == nullptr) {
        if (sp->debug)
            std::fputs("\tNo 2c-kernel appropriate -- AND_OR decomp\n", zebout);
        and_or_fallback(network, node, sp, "Failed AND_OR decomp of kernel-free function ");
        return 1;
    }
    // The generator returns the divisor even when its quotient won. Trimming, dividing and
    // trimming again follows the callback's steps, so the node extracted is the quotient that was
    // rated.
    if (search.kind == 1) {
        if (sp->aggressive)
            speed_drop_late_cubes(chosen, sp, search.limit);
        node_t *remainder;
        node_t *temp = node_div(node, chosen, &remainder);
        // Kind 1 is recorded only for a quotient that was rated, and a zero quotient is not.
        util_assert(node_function(temp) != NODE_0, kSource);
        node_free(chosen);
        node_free(remainder);
        chosen = temp;
    }
    if (sp->aggressive)
        speed_drop_late_cubes(chosen, sp, search.limit);
    network_add_node(network, chosen);
    if (sp->debug) {
        std::fputs("\tBest 2c-kernel is  ", zebout);
        node_print_eqn(zebout, chosen);
    }
    if (!node_substitute(node, chosen, 1))
        SPEED_FAIL(kSource, "Error substituting node during 2c_kernel decomp \n");
    if (!speed_2c_decomp(network, chosen, sp, attempt) ||
        !speed_2c_decomp(network, node, sp, attempt))
        SPEED_FAIL(kSource, "Failed while decomposing extracted kernel");
    return 1;
}
