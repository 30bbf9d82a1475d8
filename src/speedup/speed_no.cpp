// Speed decomposition of one node: the node lifted into a small network of
// its own, decomposed once per attempt with a wider late window each time,
// the fastest result kept and turned back into nodes.
#include "speedup/speed_int.h"

#include "foundation/util.h"
#include "restructure/decomp.h"
#include "shell/shell.h"

#include <algorithm>

namespace {

constexpr const char *kSource = "speed_no";

node_t *first_internal(network_t *network) {
    for (ls_item *item = network->nodes->first; item != nullptr; item = item->next)
        if (((node_t *)item->data)->type == INTERNAL)
            return (node_t *)item->data;
    return nullptr;
}

} // namespace

array_t *speed_decomp(node_t *node, speed_param *sp, int use_speed_arrivals) {
    network_t *small = sp_network_of_node(node, sp, use_speed_arrivals);
    if (!speed_delay_trace(small, sp))
        SPEED_FAIL(kSource, "");
    speed_set_gate_estimate(sp, 1);
    // Each attempt starts from the node as it came. Collapsing the last
    // attempt's nodes back into the root would undo it too, but multiplies
    // out the complemented cube nodes of an AND-OR decomposition: a node of
    // a few dozen cubes then takes minutes and one of a few hundred never
    // ends.
    network_t *initial = speed_network_dup(small);

    network_t *best = nullptr;
    double best_delay = SPEED_HUGE;
    int best_index = -1;
    // A record that never saw the defaults still makes one attempt.
    int attempts = std::max(sp->attempts, 1);
    for (int i = 0; i < attempts; i++) {
        if (i > 0) {
            network_free(small);
            small = speed_network_dup(initial);
        }
        if (!speed_kernel_decomp(small, first_internal(small), sp, i)) {
            error_append("Failed trying to speed_decomp network");
            SPEED_FAIL(kSource, "");
        }
        delay_time_t a = speed_node_arrival(network_get_po(small, 0), sp);
        double d = std::max(a.rise, a.fall);
        if (attempts > 1 && sp->debug)
            std::fprintf(zebout, "%d => %.2f\t", i, d);
        if (i == 0 || d < best_delay) {
            network_free(best);
            best = speed_network_dup(small);
            best_delay = d;
            best_index = i;
        }
    }
    if (attempts > 1 && sp->debug)
        std::fprintf(zebout, " BEST is %d\n", best_index);
    network_free(small);
    network_free(initial);
    speed_set_gate_estimate(sp, 0);

    if (sp->explicit_inverters) {
        decomp_explicit_inverters(best);
        speed_delay_trace(best, sp);
    }
    if (sp->debug) {
        std::fputs("After decomposition ----- \n", zebout);
        (void)com_execute(&best, "p");
    }
    array_t *result = sp_network_to_nodes(best, node, nullptr);
    network_free(best);
    return result;
}

array_t *speed_decomp_with(node_t *node, double area_weight, int model) {
    speed_param sp;
    sp.interactive = 0;
    speed_parse_options(&sp, 0, nullptr);
    sp.area_weight = area_weight;
    sp.model = model;
    if (!speed_set_library_params(&sp, 0))
        return nullptr;
    return speed_decomp(node, &sp, 0);
}
