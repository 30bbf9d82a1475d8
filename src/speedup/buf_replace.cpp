// Repowering: the version of the driving cell and the entry of its inverter
// that give the latest required time at the input of the cell's driver,
// sinks untouched; with decomposition allowed, a complex cell mapped anew.
#include "buf_int.h"

#include "foundation/util.h"
#include "mapping/library.h"
#include "mapping/map.h"
#include "network/node_algebra.h"
#include "shell/shell.h"

#include <vector>

using namespace buf_detail;

namespace {

const char *kSource = "buf_replace";

struct inverter_option {
    double load;
    delay_time_t req;
};

// The inverter options of the set: each inverting entry for the inverted
// sinks, or the one option without an inverter.
std::vector<inverter_option> inverter_options(buf_param_t *bp, node_t *inv, delay_time_t neg_req,
                                              double neg_load) {
    std::vector<inverter_option> options;
    if (inv == nullptr) {
        options.push_back({0.0, huge_pair()});
        return options;
    }
    for (int i = 0; i < bp->num_inv; i++) {
        buf_gate_t *e = bp->gates[i];
        options.push_back(
            {e->ipcap + bp->wire_load, through(1, e->block, e->drive, neg_load, neg_req)});
    }
    return options;
}

// The required pair at the driver's output with the pin driving the sinks
// through that option.
delay_time_t at_driver(const delay_pin_t &pin, delay_time_t drive, delay_time_t pos_req,
                       double pos_load, const inverter_option &option) {
    delay_time_t r = through_pin(pin, pos_load + option.load, delay_pair_min(pos_req, option.req));
    return {r.rise - drive.rise * pin.load, r.fall - drive.fall * pin.load};
}

// Whether giving the node entry e would change its implementation.
bool differs(node_t *node, buf_gate_t *e) {
    buf_node_t *r = BUF(node);
    if (r->state == BUF_TABLE)
        return r->impl != e;
    return e->n_gates != 1 || lib_gate_of(node) != e->gates[0];
}

// Would the accepted version change the cell: the x-th gate of its class,
// or the x-th entry of its phase, differs from what it has.
bool cell_differs(buf_param_t *bp, node_t *node, int x) {
    if (node->type == PRIMARY_INPUT)
        return false;
    if (lib_gate_t *gate = lib_gate_of(node))
        return buf_gate_version(gate, x) != gate;
    buf_node_t *r = BUF(node);
    return r->state == BUF_TABLE && version_entry(bp, (buf_gate_t *)r->impl, x) != r->impl;
}

struct remap_call {
    node_t *node;
    network_t *mapped;
};

int remap(void *data) {
    remap_call *call = (remap_call *)data;
    call->mapped = delay_mapped_model_delay(call->node, 1.0);
    return 1;
}

// Copies the mapped network of the node into the network: its nodes with
// their gates, the node itself taking the root's function and gate.
void copy_mapped(network_t *network, node_t *node, network_t *mapped) {
    st_table *gates = st_new_table(st_compare_pointers, st_hash_pointer);
    array_t *copies = sp_network_to_nodes(mapped, node, gates);
    for (int i = array_n(copies) - 1; i >= 2; i--) {
        node_t *copy = array_fetch(node_t *, copies, i);
        if (copy->type == PRIMARY_INPUT) {
            node_free(copy);
            continue;
        }
        lib_gate_t *gate = nullptr;
        util_assert_text(st_lookup(gates, copy, &gate),
                         "st_lookup(gate_table, (char *)temp, (char **)&new_gate)", kSource);
        // The small network's names mean nothing here.
        FREE(copy->name);
        FREE(copy->short_name);
        network_add_node(network, copy);
        buf_set_gate(copy, gate);
    }
    node_t *root = array_fetch(node_t *, copies, 1);
    lib_gate_t *gate = nullptr;
    util_assert_text(st_lookup(gates, root, &gate),
                     "st_lookup(gate_table,(char *)root_node, (char **)&new_gate)", kSource);
    node_replace(node, root);
    buf_set_gate(node, gate);
    node_free(array_fetch(node_t *, copies, 0));
    array_free(copies);
    st_release_table(gates);
}

// Re-mapping of a complex cell whose versions could not help: 1 when the
// mapped form, with the best inverter option, wins.
int repower_by_mapping(network_t *network, buf_param_t *bp, buf_fanout_data_t *data,
                       delay_time_t R0, delay_time_t pos_req, double pos_load,
                       const std::vector<inverter_option> &options, delay_time_t *best) {
    node_t *node = data->node, *inv = data->inv_node;
    lib_gate_t *g0 = lib_gate_of(node);
    remap_call call = {node, nullptr};
    // A library the mapper refuses leaves the cell as it is.
    if (!delay_run_guarded(remap, &call) || call.mapped == nullptr)
        return 0;
    map_invalidate(node);
    int pin_index = crit_pin(node, bp->model);
    delay_pin_t pin;
    if (bp->model == DELAY_MODEL_MAPPED && node_slots_of(node)->delay != nullptr &&
        pin_index < node_slots_of(node)->delay->num_pins)
        pin = *node_slots_of(node)->delay->pins[pin_index];
    else
        pin = *get_pin_delay(node, pin_index, (delay_model_t)bp->model);
    int chosen = -1;
    for (size_t t = 0; t < options.size(); t++) {
        delay_time_t c = at_driver(pin, BUF(node)->drive, pos_req, pos_load, options[t]);
        if (c.rise > best->rise && c.fall > best->fall) {
            *best = c;
            chosen = (int)t;
        }
    }
    if (chosen < 0 || !exceeds(*best, R0) || !(pin.load < data->max_ip_load)) {
        buf_set_gate(node, g0);
        network_free(call.mapped);
        return 0;
    }
    if (inv != nullptr && bp->gates[chosen]->gates[0] != nullptr) {
        lib_gate_t *gate = bp->gates[chosen]->gates[0];
        buf_set_single_gate(inv, node, gate);
        buf_node_t *r = BUF(inv);
        r->state = BUF_GATE;
        r->cfi = 0;
        r->impl = gate;
        r->req = options[chosen].req;
    }
    copy_mapped(network, node, call.mapped);
    network_free(call.mapped);
    return 1;
}

} // namespace

int buf_repower(network_t *network, buf_param_t *bp, buf_fanout_data_t *data, delay_pin_t *versions,
                int count, delay_time_t pos_req, delay_time_t neg_req, double pos_load,
                double neg_load, delay_time_t *saving) {
    node_t *node = data->node, *inv = data->inv_node;
    if (bp->debug > 10) {
        std::fprintf(zebout, "\tRepowering cell %s \n", buf_node_impl_name(node));
        std::fprintf(zebout, "\t (+)%5.3f at %6.3f:%-6.3f and (-)%5.3f at %6.3f:%-6.3f\n", pos_load,
                     pos_req.rise, pos_req.fall, neg_load, neg_req.rise, neg_req.fall);
    }
    const delay_time_t R0 = driver_required(node, bp);
    const delay_time_t drive = BUF(node)->drive;
    std::vector<inverter_option> options = inverter_options(bp, inv, neg_req, neg_load);

    delay_time_t best = {-SPEED_HUGE, -SPEED_HUGE};
    int bx = -1, bt = -1;
    for (int x = 0; x < count; x++) {
        if (versions[x].load > data->max_ip_load)
            continue;
        for (size_t t = 0; t < options.size(); t++) {
            delay_time_t c = at_driver(versions[x], drive, pos_req, pos_load, options[t]);
            if (c.rise > best.rise && c.fall > best.fall) {
                best = c;
                bx = x;
                bt = (int)t;
            }
        }
    }

    int result = 0;
    // The cell and the inverter as they are can look better than the record
    // says (a wire-load table that grows faster than the sinks' count adds
    // less load here than in the trace): only a change is a saving. A
    // primary input keeps itself, so only its inverter can change.
    bool accept = bx >= 0 && exceeds(best, R0) &&
                  (cell_differs(bp, node, bx) || (inv != nullptr && differs(inv, bp->gates[bt])));
    if (accept) {
        result = 1;
        if (bp->debug > 10) {
            std::fprintf(zebout, "REPOWER: Repowering achieves %6.3f:%-6.3f\n", best.rise,
                         best.fall);
            std::fprintf(zebout, "\tRoot version = %d, Inverter index is %d\n", bx, bt);
        }
        bool cell_changed = false;
        cell_t cell;
        if (node->type == PRIMARY_INPUT) {
            const delay_pin_t &v = versions[bx];
            cell = {v.block, v.drive, v.phase, v.max_load};
        } else {
            cell_changed = cell_differs(bp, node, bx);
            bool unused;
            cell = give_version(network, bp, node, bx, true, kSource, &unused);
        }
        bool inv_changed = false;
        delay_time_t inv_req = huge_pair();
        double inv_load = 0.0;
        if (inv != nullptr) {
            buf_gate_t *e = bp->gates[bt];
            inv_changed = differs(inv, e);
            set_table_entry(inv, e);
            buf_node_t *r = BUF(inv);
            r->req = inv_req = options[bt].req;
            inv_load = options[bt].load;
            buf_implement_node(network, inv);
            r->cfi = 0;
            r->phase = cell.phase;
            r->drive = cell.drive;
        }
        BUF(node)->req = through(cell.phase, cell.block, cell.drive, pos_load + inv_load,
                                 delay_pair_min(pos_req, inv_req));
        if (!cell_changed && !inv_changed) {
            std::fputs("Reporting changed when nothing happened\n", zebout);
            util_fail(kSource, "ERROR in computation");
        }
    } else if (bp->decompose && count < 2 && node->nin > 2 && lib_gate_of(node) != nullptr) {
        best = {-SPEED_HUGE, -SPEED_HUGE};
        result = repower_by_mapping(network, bp, data, R0, pos_req, pos_load, options, &best);
    }

    *saving = result ? delay_pair_sub(best, R0) : ZERO_DELAY;
    if (bp->debug > 10) {
        if (result)
            std::fprintf(zebout, "Saving achieved %7.3f:%-7.3f\n", saving->rise, saving->fall);
        else
            std::fputs("No saving from repowering\n", zebout);
    }
    return result;
}
