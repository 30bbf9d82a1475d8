// The local transforms of the network-level speed-up and the figures their
// trials are judged by. Each works on a copy and leaves its argument alone.
#include "speedup/new_speed.h"

#include "foundation/util.h"
#include "mapping/library.h"
#include "mapping/tdc.h"
#include "network/invert.h"
#include "network/node_algebra.h"
#include "network/sweep.h"
#include "restructure/decomp.h"
#include "restructure/fast_extract.h"
#include "shell/cmd/command.h"
#include "shell/shell.h"
#include "speedup/buffer.h"
#include "speedup/gbx.h"
#include "speedup/speedup.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace {

const char *kSource = "nsp_util";

// Roots of more cubes are not decomposed: the kernel and two-cube searches
// grow too fast with them.
const int kMostCubes = 199;

enum decomposition { BY_KERNEL, BY_TWO_CUBE };

// Which decomposition a row runs and whether it decomposes the complement.
struct decomposition_row {
    decomposition by;
    bool complement;
};

// Reads the node behind the first primary output. The pointer belongs to the network it was read
// from, so it is fetched anew for each copy, and only after the collapse, which rebuilds the logic
// behind that output.
node_t *region_root(network_t *network) {
    return network_get_po(network, 0)->fanin[0];
}

// The interrupt flag of the row's decomposition; the handler that would set
// it is inert here, so every decomposition runs to completion.
void clear_interrupt(decomposition by) {
    if (by == BY_KERNEL)
        speed_kernel_interrupt = 0;
    else
        fx_set_timeout_flag(0);
}

// Shared body of the four kernel and two-cube rows. It collapses a copy of the region into its
// root, complements the root if the row asks for it, breaks it up by the row's method, then maps
// and traces the outcome. The caller gets a network of its own, or null for a null argument.
network_t *decompose(network_t *network, speed_param *sp, decomposition_row how) {
    if (network == nullptr)
        return nullptr;
    network_t *copy = nsp_network_dup(network);
    network_collapse(copy);
    node_t *root = region_root(copy);
    if (how.complement)
        node_invert(root);
    node_replace(root, node_simplify(root, nullptr, 6));
    // The count is taken after simplification, which may bring a large cover under the limit: 199
    // cubes are still decomposed, 200 are not. On refusal the collapsed copy is dropped for a
    // fresh duplicate, so the result keeps the structure the region came with.
    if (node_num_cube(root) > kMostCubes) {
        network_free(copy);
        copy = nsp_network_dup(network);
    } else {
        // The timer covers the decomposition only; the zero further down disarms it before mapping
        // and tracing begin.
        util_alarm((unsigned)sp->timeout);
        clear_interrupt(how.by);
        speed_set_gate_estimate(sp, 1);
        if (how.by == BY_KERNEL)
            speed_kernel_decomp(copy, root, sp, 0);
        else
            speed_2c_decomp(copy, root, sp, 0);
        clear_interrupt(how.by);
        if (how.complement)
            network_sweep_no_latch(copy);
        util_alarm(0);
    }
    copy = nsp_apply_finish(copy, sp);
    // The estimate stays on through the mapping and tracing of nsp_apply_finish and is switched
    // off only here. Leaving by another path would carry it over into the next trial.
    speed_set_gate_estimate(sp, 0);
    if (how.by == BY_TWO_CUBE)
        fx_set_timeout_flag(0);
    return copy;
}

// An output of the root with what it asks of it, for the split's order.
struct required_output {
    node_t *po;
    delay_time_t required;
};

} // namespace

// Mapping may put another network in place of the copy, so callers must go on with the returned
// pointer and forget the one they passed. The trace comes last because a freshly mapped network
// needs its own delay figures.
network_t *nsp_apply_finish(network_t *copy, speed_param *sp) {
    nsp_map_if_needed(&copy, sp);
    delay_trace(copy, (delay_model_t)sp->model);
    return copy;
}

// The row goes along to its own function because one function can serve two rows and tell them
// apart by name, as nsp_apply_repower_fanout does. Null means that there was nothing to apply, or
// that the row was given no network.
network_t *nsp_apply_row(nsp_transform_t *row, network_t *network, speed_param *sp) {
    if (row == nullptr || row->apply == nullptr)
        return nullptr;
    return row->apply(network, row, sp);
}

network_t *nsp_apply_noalg(network_t *network, nsp_transform_t *row, speed_param *sp) {
    (void)row;
    if (network == nullptr)
        return nullptr;
    return nsp_apply_finish(nsp_network_dup(network), sp);
}

network_t *nsp_apply_divisor(network_t *network, nsp_transform_t *row, speed_param *sp) {
    (void)row;
    return decompose(network, sp, {BY_KERNEL, false});
}

network_t *nsp_apply_comp_div(network_t *network, nsp_transform_t *row, speed_param *sp) {
    (void)row;
    return decompose(network, sp, {BY_KERNEL, true});
}

network_t *nsp_apply_2c_kernel(network_t *network, nsp_transform_t *row, speed_param *sp) {
    (void)row;
    return decompose(network, sp, {BY_TWO_CUBE, false});
}

network_t *nsp_apply_comp_2c(network_t *network, nsp_transform_t *row, speed_param *sp) {
    (void)row;
    return decompose(network, sp, {BY_TWO_CUBE, true});
}

// Same pattern as decompose, but without simplification or timer: the limit is held against the
// cover exactly as the collapse left it.
network_t *nsp_apply_and_or(network_t *network, nsp_transform_t *row, speed_param *sp) {
    (void)row;
    if (network == nullptr)
        return nullptr;
    network_t *copy = nsp_network_dup(network);
    network_collapse(copy);
    node_t *root = region_root(copy);
    if (node_num_cube(root) > kMostCubes) {
        network_free(copy);
        copy = nsp_network_dup(network);
    } else {
        speed_set_gate_estimate(sp, 1);
        speed_or_decomp(copy, root, sp);
    }
    copy = nsp_apply_finish(copy, sp);
    speed_set_gate_estimate(sp, 0);
    return copy;
}

network_t *nsp_apply_cofactor(network_t *network, nsp_transform_t *row, speed_param *sp) {
    (void)row;
    if (network == nullptr)
        return nullptr;
    network_t *copy = nsp_network_dup(network);
    network_collapse(copy);
    // The collapsed copy serves only as the source of the second network. It is released once that
    // network is complete, and the second network alone is mapped, traced and returned.
    network_t *second = tdc_build_network(copy);
    speed_resub_fixpoint(second, 0);
    // An OR limit of 0 leaves no OR nodes: they become ANDs.
    decomp_tech_network(second, 2, 0);
    network_sweep_no_latch(second);
    network_free(copy);
    return nsp_apply_finish(second, sp);
}

network_t *nsp_apply_bypass(network_t *network, nsp_transform_t *row, speed_param *sp) {
    (void)row;
    if (network == nullptr)
        return nullptr;
    network_t *copy = nsp_network_dup(network);
    // The address of the copy is passed here and to the command below, so either may exchange the
    // network. Later steps must read the variable again and not keep an older pointer to it.
    gbx_speed_up(&copy, 1.0, 0, 2.0, sp->model, 2, sp->debug, 0);
    speed_resub_fixpoint(copy, 0);
    // A fixed command line; without a shell it does nothing.
    (void)com_execute(&copy, "full_simplify -l");
    return nsp_apply_finish(copy, sp);
}

network_t *nsp_apply_repower_fanout(network_t *network, nsp_transform_t *row, speed_param *sp) {
    if (network == nullptr)
        return nullptr;
    network_t *copy = nsp_network_dup(network);
    // Only a mapped copy has gates to resize or buffer; any other is returned merely traced.
    if (lib_network_is_mapped(copy)) {
        buf_param_t *bp = nsp_buffer_param_get(network, sp->model);
        // The record is shared between calls and outlives this one, so the value must be set on
        // each call. Otherwise a fanout trial that follows a repower trial would run with 1 in
        // place of 7.
        bp->transforms = std::string(row->name) == "repower" ? 1 : 7;
        buf_opt_loop(copy, bp);
    }
    delay_trace(copy, (delay_model_t)sp->model);
    return copy;
}

network_t *nsp_apply_duplicate(network_t *network, nsp_transform_t *row, speed_param *sp) {
    (void)row;
    if (network == nullptr)
        return nullptr;
    network_t *copy = nsp_network_dup(network);
    nsp_duplicate_root(copy, sp);
    // nsp_duplicate_root moves outputs back after its last trial trace, so the figures are stale
    // until this trace.
    delay_trace(copy, (delay_model_t)sp->model);
    return copy;
}

network_t *nsp_apply_dualize(network_t *network, nsp_transform_t *row, speed_param *sp) {
    (void)row;
    if (network == nullptr)
        return nullptr;
    network_t *copy = nsp_network_dup(network);
    std::fputs("Not yet implemeted dualizing\n", zebout);
    delay_trace(copy, (delay_model_t)sp->model);
    return copy;
}

delay_time_t nsp_get_arrival(node_t *node, speed_param *sp) {
    (void)sp;
    return delay_arrival_time(node);
}

delay_time_t nsp_get_required(node_t *node, speed_param *sp) {
    (void)sp;
    return delay_required_time(node);
}

delay_time_t nsp_get_dual_delay(node_t *node, speed_param *sp) {
    (void)node;
    (void)sp;
    util_fatal_at(kSource, 1943, "Not yet implemented");
}

// Gives, for rise and fall separately, the least time left at the primary inputs after each has
// driven its load. With a wire requirement of 5, a load of 2 and a drive of 0.5, an input
// contributes 5 - 2 * 0.5 = 4. The two halves may come from different inputs, and without inputs
// both stay SPEED_HUGE.
delay_time_t nsp_split_measure(network_t *network, int model) {
    delay_time_t least = {SPEED_HUGE, SPEED_HUGE};
    for (ls_item *item = network->pi->first; item != nullptr; item = item->next) {
        node_t *pi = (node_t *)item->data;
        delay_time_t wire = {SPEED_HUGE, SPEED_HUGE};
        delay_wire_required_time(pi, 0, (delay_model_t)model, &wire);
        delay_time_t drive;
        // An input must have a drive of its own here; there is no fallback to a network default.
        if (!delay_get_pi_drive(pi, &drive))
            util_assert_failed("delay_get_pi_drive(pi, &drive)", 1291, kSource);
        const double load = delay_load(pi);
        least.rise = std::min(least.rise, wire.rise - load * drive.rise);
        least.fall = std::min(least.fall, wire.fall - load * drive.fall);
    }
    return least;
}

int nsp_compare_required(const void *a, const void *b) {
    const delay_time_t &x = ((const required_output *)a)->required;
    const delay_time_t &y = ((const required_output *)b)->required;
    if (std::fabs(x.rise - y.rise) < SPEED_EPSILON && std::fabs(x.fall - y.fall) < SPEED_EPSILON)
        return 0;
    // Outputs are ordered by the smaller of their two halves, so a requirement of 3 and 7 sorts
    // before one of 4 and 4.
    return GETMIN(x) < GETMIN(y) ? -1 : 1;
}

void nsp_duplicate_root(network_t *network, speed_param *sp) {
    const delay_model_t model = (delay_model_t)sp->model;
    if (model == DELAY_MODEL_UNIT)
        return;
    node_t *root = nullptr;
    // Picks the last internal node with two or more inputs. The first internal node is the
    // fallback when no later one has that many.
    for (ls_item *item = network->nodes->first; item != nullptr; item = item->next) {
        node_t *node = (node_t *)item->data;
        if (node->type == INTERNAL && (root == nullptr || node->nin >= 2))
            root = node;
    }
    if (root == nullptr || node_num_fanout(root) <= 2)
        return;
    // An unmapped root under the mapped model has no gate to repeat: the
    // copy stays as it is.
    if (model == DELAY_MODEL_MAPPED && lib_gate_of(root) == nullptr)
        return;
    delay_trace(network, model);
    delay_time_t best = nsp_split_measure(network, model);
    array_t *outputs = array_alloc(sizeof(required_output), 0);
    lsGenerator gen;
    node_t *fanout;
    foreach_fanout(root, gen, fanout) {
        if (fanout->type == PRIMARY_OUTPUT)
            array_insert_last(required_output, outputs,
                              (required_output{fanout, delay_required_time(fanout)}));
    }
    // The trials below move outputs in this order, so each one tests a leading group of the list
    // and not an arbitrary subset.
    array_sort(outputs, nsp_compare_required);
    const int n = array_n(outputs);
    node_t *dup = node_dup(root);
    // The duplicate must not enter the network under the root's name, which is already taken
    // there.
    FREE(dup->name);
    network_add_node(network, dup);
    if (model == DELAY_MODEL_MAPPED)
        buf_set_gate(dup, lib_gate_of(root));
    int split = -1;
    // The moves add up: after step i, outputs 0 to i hang on the duplicate and the rest on the
    // root. Each step needs a new trace, because the loads of both nodes have changed.
    for (int i = 0; i < n; i++) {
        node_patch_fanin(array_fetch(required_output, outputs, i).po, root, dup);
        delay_trace(network, model);
        delay_time_t m = nsp_split_measure(network, model);
        if (best.rise - m.rise > SPEED_EPSILON && best.fall - m.fall > SPEED_EPSILON) {
            split = i;
            best = m;
        }
    }
    // Moving every listed output counts as no split at all.
    if (split == n - 1)
        split = -1;
    // Undoes the moves beyond the chosen split. With four outputs and a split of 1, outputs 0 and
    // 1 stay on the duplicate while 2 and 3 return to the root; with -1 all return, and the
    // duplicate, left without fanout, can be deleted.
    for (int i = split + 1; i < n; i++)
        node_patch_fanin(array_fetch(required_output, outputs, i).po, dup, root);
    if (split == -1)
        network_delete_node(network, dup);
    array_free(outputs);
}
