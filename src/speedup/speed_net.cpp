// Decomposition of a node by its best kernel divisor for delay: late inputs
// pass through few levels. Also the divisor value shared with the two-cube
// decomposition, and the resubstitution fixpoint of the new mode.
#include "speedup/speed_int.h"

#include "foundation/util.h"
#include "network/divide.h"
#include "network/factor.h"
#include "network/node_algebra.h"
#include "network/node_print.h"
#include "network/substitute.h"
#include "restructure/kernel.h"
#include "shell/shell.h"

#include <algorithm>
#include <string>
#include <vector>

// While nonzero, kernel_callback drops each kernel it is given and returns 0, and
// speed_kernel_decomp goes straight to the AND-OR decomposition.
int speed_kernel_interrupt = 0;

namespace {

constexpr const char *kSource = "speed_net";

// Holds the divisor until select_candidate frees it or keeps it as the best. SPEED_HUGE as time or
// saving marks a divisor that must not be chosen.
struct candidate {
    node_t *divisor;
    double saving;
    double time;
};

// Collects candidates and their ranges over both kernel generators. The ranges start inverted, so
// the first usable candidate sets both ends.
struct kernel_search {
    node_t *node;
    std::vector<candidate> candidates;
    double max_saving = -SPEED_HUGE, min_saving = SPEED_HUGE;
    double max_time = -SPEED_HUGE, min_time = SPEED_HUGE;
    double limit;
    speed_param *sp;
};

void widen(kernel_search *s, double time, double saving) {
    // An unusable candidate must not stretch the ranges, or the differences between the real ones
    // would scale to almost nothing.
    if (time >= SPEED_HUGE && saving >= SPEED_HUGE)
        return;
    s->max_time = std::max(s->max_time, time);
    s->min_time = std::min(s->min_time, time);
    s->max_saving = std::max(s->max_saving, saving);
    s->min_saving = std::min(s->min_saving, saving);
}

// Takes over both nodes: each path frees them or moves the kernel into the candidates. The result
// is 0 only on an interrupt and 1 otherwise, also for kernels that are passed over.
int kernel_callback(node_t *kernel, node_t *cokernel, void *state) {
    kernel_search *s = (kernel_search *)state;
    if (speed_kernel_interrupt) {
        node_free(kernel);
        node_free(cokernel);
        return 0;
    }
    if (s->sp->aggressive) {
        speed_drop_late_cubes(kernel, s->sp, s->limit);
        // Dropping late cubes may leave the constant 0, which cannot divide anything.
        if (node_function(kernel) == NODE_0) {
            node_free(kernel);
            node_free(cokernel);
            return 1;
        }
    }
    node_t *remainder;
    node_t *q = node_div(s->node, kernel, &remainder);
    node_free(remainder);
    // A quotient of 1 means the node is just the kernel plus a remainder, so pulling the kernel
    // out shares nothing.
    if (node_function(q) == NODE_1) {
        node_free(q);
        node_free(kernel);
        node_free(cokernel);
        return 1;
    }
    if (s->sp->aggressive)
        speed_drop_late_cubes(q, s->sp, s->limit);
    // A quotient that lost all its cubes keeps these marks. It is still pushed below, so that
    // select_candidate frees it.
    double time_k, saving_k, time_q = SPEED_HUGE, saving_q = SPEED_HUGE;
    speed_eval_divisor(kernel, q, s->sp, &time_k, &saving_k);
    if (node_function(q) != NODE_0)
        speed_eval_divisor(q, kernel, s->sp, &time_q, &saving_q);
    // Kernel and quotient are two ways to split the same product, so both compete, each valued
    // with the other as codivisor.
    s->candidates.push_back({kernel, saving_k, time_k});
    s->candidates.push_back({q, saving_q, time_q});
    widen(s, time_k, saving_k);
    widen(s, time_q, saving_q);
    node_free(cokernel);
    return 1;
}

// The running choice with the ranges and scales of the whole search. best is owned here until
// speed_kernel_decomp copies and frees it.
struct selection {
    double area_weight;
    double best_cost = SPEED_HUGE;
    node_t *best = nullptr;
    double min_time, max_time, time_scale;
    double min_saving, max_saving, saving_scale;
};

// Consumes the candidate: its divisor is freed or becomes the best one, whose predecessor is then
// freed.
void select_candidate(selection &sel, candidate &c, speed_param *sp) {
    if (c.time >= SPEED_HUGE || c.saving >= SPEED_HUGE) {
        node_free(c.divisor);
        return;
    }
    // Time spans 0 to 100000 and saving 0 to 100 before its weight, so time usually decides. With
    // times from 2 to 4 and savings from 0 to 10, a candidate at time 3 saving 5 with weight 0.1
    // costs 1 * 50000 - 5 * 0.1 * 10 = 49995. If all times are equal, the largest saving wins.
    double cost = sel.max_time == sel.min_time
                      ? -c.saving
                      : (c.time - sel.min_time) * sel.time_scale -
                            (c.saving - sel.min_saving) * sel.area_weight * sel.saving_scale;
    if (sp->debug) {
        std::fprintf(zebout, "\t\tt = %-5.2f ,a = %-3d for  ", c.time, (int)c.saving);
        node_print_rhs(zebout, c.divisor);
        std::fputs("\n", zebout);
    }
    // The strict comparison keeps the earlier of two equal candidates.
    if (cost < sel.best_cost) {
        if (sel.best != nullptr)
            node_free(sel.best);
        sel.best = c.divisor;
        sel.best_cost = cost;
    } else {
        node_free(c.divisor);
    }
}

// The AND-OR decomposition taken when no divisor serves.
void and_or_fallback(network_t *network, node_t *node, speed_param *sp, const char *failure) {
    if (!speed_or_decomp(network, node, sp))
        SPEED_FAIL(kSource, failure);
    if (!sp->explicit_inverters)
        speed_collapse_into_fanouts(network, node);
}

} // namespace

namespace speed_detail {

void fail(const char *source, int line, const char *message) {
    std::string text = error_string();
    text += message;
    util_fatal_at(source, line, text.c_str());
}

node_t *unnamed_dup(node_t *node) {
    node_t *copy = node_dup(node);
    FREE(copy->name);
    FREE(copy->short_name);
    return copy;
}

double lateness_limit(node_t *node, speed_param *sp, int attempt) {
    double latest = -SPEED_HUGE, earliest = SPEED_HUGE;
    for (int i = 0; i < node->nin; i++) {
        delay_time_t a = speed_node_arrival(node->fanin[i], sp);
        latest = std::max({latest, a.rise, a.fall});
        earliest = std::min({earliest, a.rise, a.fall});
    }
    // Each attempt lowers the limit by 5% of the spread, so more inputs count as late. Arrivals
    // from 0 to 10 give 9.999 at attempt 0 and 7.999 at attempt 4. With a spread under 0.001, or
    // no fanins, the limit is SPEED_HUGE and nothing is late.
    if (latest - earliest >= 0.001)
        return latest - (latest - earliest) * (attempt * 0.05 + 0.0001);
    return SPEED_HUGE;
}

void print_decomp_header(node_t *node, speed_param *sp) {
    std::fputs("   Decomposing node \n", zebout);
    node_print_eqn(zebout, node);
    std::fputs("\tInput arrival times ", zebout);
    for (int i = 0; i < node->nin; i++) {
        if (i % 3 == 0)
            std::fputs("\n\t", zebout);
        std::fprintf(zebout, "%s at %-5.2f, ", node_name(node->fanin[i]),
                     speed_node_arrival(node->fanin[i], sp).rise);
    }
    std::fputs("\n", zebout);
}

} // namespace speed_detail

// Time leans on the latest input: arrivals of 1 and 5 give 0.9 * 5 + 0.1 * 1 = 4.6. A divisor with
// fewer than two fanins gets SPEED_HUGE for both figures, as it would only rename a signal.
void speed_eval_divisor(node_t *divisor, node_t *codivisor, speed_param *sp, double *time,
                        double *saving) {
    double latest = -SPEED_HUGE, earliest = SPEED_HUGE;
    for (int i = 0; i < divisor->nin; i++) {
        delay_time_t a = speed_node_arrival(divisor->fanin[i], sp);
        latest = std::max({latest, a.rise, a.fall});
        earliest = std::min({earliest, a.rise, a.fall});
    }
    double s = 0.0;
    if (node_function(codivisor) != NODE_0) {
        double cd = node_num_cube(divisor), ld = node_num_literal(divisor);
        double cq = node_num_cube(codivisor), lq = node_num_literal(codivisor);
        // Literals saved by the split. For (a+b)(c+d) each factor has 2 cubes and 2 literals: 4 +
        // 4 - 2 - 2 - 2 = 2, the step from 8 literals flat to 6 with a+b as its own node.
        s = cd * lq + cq * ld - ld - lq - cq;
    }
    if (divisor->nin > 1) {
        *time = 0.9 * latest + 0.1 * earliest;
        *saving = s;
    } else {
        *time = SPEED_HUGE;
        *saving = SPEED_HUGE;
    }
}

// Splits off the best divisor, then treats divisor and remaining node the same way until neither
// has a divisor left. It returns 1 or ends in a fatal error.
int speed_kernel_decomp(network_t *network, node_t *node, speed_param *sp, int attempt) {
    if (sp->debug)
        speed_detail::print_decomp_header(node, sp);
    // Serves only as a quick test that some divisor exists before the costly kernel search; the
    // divisor used is chosen below.
    node_t *quick = speed_kernel_interrupt ? nullptr : factor_quick_divisor(node);
    if (quick == nullptr) {
        if (sp->debug)
            std::fputs("\tNo divisors -- doing AND_OR decomp\n", zebout);
        and_or_fallback(network, node, sp, "Failed to decomp if no kernel ");
        return 1;
    }

    kernel_search search;
    search.node = node;
    search.limit = speed_detail::lateness_limit(node, sp, attempt);
    search.sp = sp;
    kernel_gen(node, kernel_callback, &search);
    subkernel_gen(node, kernel_callback, 0, &search);

    selection sel;
    sel.area_weight = sp->area_weight;
    sel.min_time = search.min_time;
    sel.max_time = search.max_time;
    sel.min_saving = search.min_saving;
    sel.max_saving = search.max_saving;
    double spread = search.max_time - search.min_time;
    // The scales need the full ranges, which is why the candidates are stored first and compared
    // only now. Without any usable candidate the spread is negative and the fixed scale avoids a
    // senseless division.
    sel.time_scale = spread > 0.0 ? 100000.0 / spread : 100000.0;
    spread = search.max_saving - search.min_saving;
    sel.saving_scale = spread > 0.0 ? 100.0 / spread : 100.0;
    if (sp->debug)
        std::fputs("\t    Evaluating the cost of divisors\n", zebout);
    for (candidate &c : search.candidates)
        select_candidate(sel, c, sp);

    // Reached when every candidate was marked unusable, for instance when all late cubes were
    // dropped.
    if (sel.best == nullptr) {
        if (sp->debug)
            std::fputs("\tNo divisor appropriate -- AND_OR decomp\n", zebout);
        and_or_fallback(network, node, sp, "Failed to decomp if no non_crit kernel ");
    } else {
        node_t *divisor = speed_detail::unnamed_dup(sel.best);
        node_free(sel.best);
        // The divisor has to belong to the network before the substitution makes it a fanin of the
        // node.
        network_add_node(network, divisor);
        if (sp->debug) {
            std::fputs("\tBest divisor is  ", zebout);
            node_print_eqn(zebout, divisor);
        }
        // Carrying on after a failed substitution would leave the node unchanged, and the
        // recursion below could pick the same divisor without end.
        if (!node_substitute(node, divisor, 0))
            SPEED_FAIL(kSource, "Error decomposing node during speedup \n");
        // Goes before the node itself, which now has the divisor as a fanin and reads its arrival
        // when its own lateness limit is worked out.
        if (!speed_kernel_decomp(network, divisor, sp, attempt))
            SPEED_FAIL(kSource, "Failed while decomposing kernel  ");
        if (!speed_kernel_decomp(network, node, sp, attempt))
            SPEED_FAIL(kSource, "Failed after kernel extraction");
    }
    node_free(quick);
    return 1;
}

// Candidates are the nodes one level out from each fanin, those most likely to share logic with
// this node. Returns 1 if at least one substitution succeeded.
int speed_resub_fanouts(node_t *node, int use_complement) {
    if (node->type == PRIMARY_INPUT || node->type == PRIMARY_OUTPUT)
        return 0;
    std::vector<node_t *> candidates;
    for (int i = 0; i < node->nin; i++) {
        array_t *fanouts = network_tfo(node->fanin[i], 1);
        for (int k = 0; k < array_n(fanouts); k++)
            candidates.push_back(array_fetch(node_t *, fanouts, k));
        array_free(fanouts);
    }
    // Sorting by id and not by address keeps the order of substitutions, and so the result, the
    // same from run to run. It also brings duplicates from several shared fanins together for
    // unique.
    std::sort(candidates.begin(), candidates.end(),
              [](node_t *a, node_t *b) { return a->id < b->id; });
    candidates.erase(std::unique(candidates.begin(), candidates.end()), candidates.end());
    int changed = 0;
    for (node_t *candidate : candidates)
        if (node_substitute(node, candidate, use_complement))
            changed = 1;
    return changed;
}

// A substitution changes fanins and can open the way for another in a node already passed, so full
// sweeps repeat until one changes nothing.
void speed_resub_fixpoint(network_t *network, int use_complement) {
    bool changed = true;
    while (changed) {
        changed = false;
        for (ls_item *item = network->nodes->first; item != nullptr; item = item->next)
            if (speed_resub_fanouts((node_t *)item->data, use_complement))
                changed = true;
    }
}
