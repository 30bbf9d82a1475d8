// The buffer_opt passes: critical nodes buffered one at a time, each change
// followed by a fresh trace, then area recovery, pass after pass while both
// edges improve; the listed nodes alone; and a whole-network entry for
// other packages.
#include "buf_int.h"

#include "foundation/util.h"
#include "shell/shell.h"

#include <algorithm>
#include <vector>

using namespace buf_detail;

namespace {

// Where the network stands: the reference output, its slack (slack mode)
// or arrival, and the area.
struct standing_t {
    node_t *output;
    // Slack of the output in slack mode, else its arrival. It stays 0:0 when the network yields no
    // output, so two such standings compare as equal.
    delay_time_t value;
    double area;
};

standing_t measure(network_t *network, bool use_slack) {
    double unused;
    standing_t s = {nullptr, {0.0, 0.0}, speed_network_area(network)};
    if (use_slack) {
        s.output = speed_min_slack_output(network, &unused);
        if (s.output != nullptr)
            s.value = delay_slack_time(s.output);
    } else {
        s.output = delay_latest_output(network, &unused);
        if (s.output != nullptr)
            s.value = delay_arrival_time(s.output);
    }
    return s;
}

// The figure shown: the worse edge.
double shown(const standing_t &s, bool use_slack) {
    // Slack is worst when small and arrival when large, so a pair of 2.0:3.5 shows as 2.00 in
    // slack mode and as 3.50 in delay mode.
    return use_slack ? std::min(s.value.rise, s.value.fall) : std::max(s.value.rise, s.value.fall);
}

const char *output_name(const standing_t &s) {
    return s.output != nullptr ? node_name(s.output) : "";
}

void trace(network_t *network, buf_param_t *bp) {
    delay_trace(network, (delay_model_t)bp->model);
}

st_table *pointer_table() {
    return st_new_table(st_compare_pointers, st_hash_pointer);
}

} // namespace

void buf_mark_done(st_table *done, node_t *node) {
    // The recursion of the fanouts on an explicit stack: each fanout still
    // in state 1 or 2 is reset and, unless done, expanded.
    std::vector<node_t *> stack = {node};
    // The loop ends even where fanouts reconverge: a node's state is cleared before it is pushed
    // and a cleared node is skipped when met again, so a fanout is pushed at most once.
    while (!stack.empty()) {
        node_t *top = stack.back();
        stack.pop_back();
        lsGenerator gen;
        node_t *fanout;
        foreach_fanout(top, gen, fanout) {
            buf_node_t *r = BUF(fanout);
            if (r->state == BUF_NONE)
                continue;
            // The reset comes before the table test, so a fanout already in done still loses its
            // state; only the walk through its own fanouts is spared.
            r->state = BUF_NONE;
            if (!st_is_member(done, fanout))
                stack.push_back(fanout);
        }
        st_insert(done, top, nullptr);
    }
}

int buf_opt_loop(network_t *network, buf_param_t *bp) {
    trace(network, bp);
    // Decided once for all passes, so that start, current and end are measured on the same scale.
    const bool use_slack = speed_network_has_required(network) != 0;
    const char *kind = use_slack ? "Slack" : "Delay";
    int result = 0;
    int pass = 1;
    bool again = true;
    while (again) {
        again = false;
        bool changed = false;
        // The table lives for one pass: a node buffered in this pass is not tried again until the
        // next one, which begins with an empty table.
        st_table *done = pointer_table();
        if (bp->trace)
            std::fprintf(zebout, "\nLOOP NUMBER %d\n---------------\n", pass);
        pass++;
        for (ls_item *item = network->nodes->first; item != nullptr; item = item->next)
            BUF((node_t *)item->data)->state = BUF_NONE;
        const standing_t start = measure(network, use_slack);
        standing_t current = start;

        bool buffered = true;
        while (buffered) {
            buffered = false;
            // A change alters both the network and its timing, so the threshold and the
            // depth-first order are taken anew before the search for the next node restarts.
            buf_set_crit_threshold(network, bp);
            array_t *order = network_dfs_from_input(network);
            for (int i = 0; i < array_n(order) && !buffered; i++) {
                node_t *node = array_fetch(node_t *, order, i);
                // The tests run left to right with sp_buffer_node last, so it is called just for
                // critical nodes not yet done. When it succeeds, buffered ends the for loop,
                // because the order array no longer matches the network.
                if (node->type == PRIMARY_OUTPUT || !buf_node_is_critical(node, bp) ||
                    st_is_member(done, node) || !sp_buffer_node(network, node, bp, use_slack))
                    continue;
                changed = buffered = true;
                result = 1;
                buf_mark_done(done, node);
                // The new standing can be read only after this trace; without it the figures would
                // still describe the network before the change.
                trace(network, bp);
                buf_set_crit_threshold(network, bp);
                standing_t now = measure(network, use_slack);
                const double before = shown(current, use_slack), after = shown(now, use_slack);
                if (bp->trace)
                    std::fprintf(zebout, "\t%s %.2f -> %.2f Area %.0f -> %.0f CRIT_PO %s -> %s\n",
                                 kind, before, after, current.area, now.area, output_name(current),
                                 output_name(now));
                if (use_slack ? after < before : after > before)
                    std::fprintf(zebout, "FAILED CHECK: Performance worsened when buffering %s\n",
                                 node_name(node));
                current = now;
            }
            array_free(order);
        }

        if (buf_recover_area(network, bp)) {
            standing_t now = measure(network, use_slack);
            if (bp->trace)
                std::fprintf(zebout, "\t%s %.2f -> %.2f Area %.0f -> %.0f after Area Recovery\n",
                             kind, shown(current, use_slack), shown(now, use_slack), current.area,
                             now.area);
            current = now;
        }

        const delay_time_t end = measure(network, use_slack).value;
        // The subtraction is turned round for arrivals, so a positive gain means improvement in
        // both modes. Slacks going from -3.0:-2.0 to -2.5:-2.0 gain 0.5:0.0, and the fall edge
        // ends the loop. Area recovery alone leaves changed false and brings no further pass.
        if (!bp->only_one && changed) {
            const delay_time_t gain =
                use_slack ? delay_pair_sub(end, start.value) : delay_pair_sub(start.value, end);
            again = gain.rise > SPEED_EPSILON && gain.fall > SPEED_EPSILON;
        }
        st_release_table(done);
    }
    return result;
}

int buf_opt_node_list(network_t *network, buf_param_t *bp, array_t *nodes) {
    int result = 0, traces = 0;
    // A listed node aims at all it can win, but only through a critical
    // fanin: the threshold of the loop tells which are.
    buf_set_crit_threshold(network, bp);
    for (int i = 0; i < array_n(nodes); i++) {
        node_t *node = array_fetch(node_t *, nodes, i);
        if (node->type == PRIMARY_OUTPUT)
            continue;
        bool stale = false;
        lsGenerator gen;
        node_t *fanout;
        foreach_fanout(node, gen, fanout) {
            stale = stale || st_is_member(bp->buffered, fanout);
        }
        // One buffered fanout is enough to make this node's timing out of date. Nodes without such
        // a fanout go on with the earlier trace, which saves a full trace per listed node.
        if (stale) {
            trace(network, bp);
            buf_set_crit_threshold(network, bp);
            st_release_table(bp->buffered);
            // The new trace covers the changes made so far, so the set of buffered nodes starts
            // empty again.
            bp->buffered = pointer_table();
            traces++;
        }
        if (sp_buffer_node(network, node, bp, 0)) {
            st_insert(bp->buffered, node, nullptr);
            result = 1;
        }
    }
    if (bp->debug)
        std::fprintf(zebout, "INFO: %d delay traces were required\n", traces);
    return result;
}

int buf_buffer_network(network_t *network, int fanout_limit, int trace_flag, double tolerance,
                       int only_one, int decompose) {
    buf_param_t bp;
    buf_parse_options(&bp, 0, nullptr);
    // The caller's values go on top of what the option parser set, and before the library table is
    // built with bp.
    bp.fanout_limit = fanout_limit;
    bp.trace = trace_flag;
    bp.tolerance = tolerance;
    bp.only_one = only_one;
    bp.decompose = decompose;
    buf_init_lib_table(network, 0, &bp);
    error_init();
    // Kept when the trace fails; otherwise the loop's own 0 or 1 replaces it. The library table is
    // released on both paths.
    int result = 1;
    if (!delay_trace(network, (delay_model_t)bp.model))
        std::fprintf(zebout, "%s\n", error_string());
    else
        result = buf_opt_loop(network, &bp);
    buf_free_lib_table(&bp);
    return result;
}
