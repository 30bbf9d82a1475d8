// The network-level speed-up: how a chosen node set is prepared, and the
// recursion that cuts the chosen regions out, transforms them, speeds up
// the rest against their boundary demands, keeps each region's better
// configuration and puts them back.
#include "speedup/new_speed.h"

#include "foundation/util.h"
#include "foundation/util_file.h"
#include "mapping/library.h"
#include "network/io/io.h"
#include "network/node_algebra.h"
#include "network/sweep.h"
#include "shell/shell.h"
#include "speedup/speedup.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

// Speeds up a network by cutting chosen regions out, transforming them and putting them back.
// nsp_speed_up fixes the output targets and starts nsp_speed_up_recur, which selects nodes, cuts a
// region for each and records what each region asks of the rest. Those demands become timing
// constraints on what is left of the network, and the recursion then works on that remainder.
// Afterwards each region is judged against its old figure and either its new network or its backup
// is appended. The shared speed_param carries the model, thresholds and debug level, so code that
// changes it temporarily must restore it.
void nsp_add_area_nodes(speed_param *sp, array_t *selection, st_table *wght_table, st_table **out) {
    // Holds the chosen nodes for quick membership tests. It is handed over even when the mapped
    // model returns early, and the caller releases it.
    st_table *set = st_new_table(st_compare_pointers, st_hash_pointer);
    for (int i = 0; i < array_n(selection); i++)
        st_insert(set, array_fetch(node_t *, selection, i), 0);
    *out = set;
    if (sp->model == DELAY_MODEL_MAPPED)
        return;
    // The records in the order their nodes were made, so that runs repeat
    // whatever addresses the nodes have.
    std::vector<std::pair<node_t *, new_wght_t *>> records;
    st_generator *gen;
    node_t *node;
    new_wght_t *w;
    st_foreach_item(wght_table, gen, &node, &w) {
        records.emplace_back(node, w);
    }
    std::sort(records.begin(), records.end(),
              [](const auto &a, const auto &b) { return a.first->id < b.first->id; });
    int added = 0;
    for (const auto &[node, w] : records) {
        // A best of -1 means that no transform was picked for the node, so there is no gain or
        // area to read.
        if (st_is_member(set, node) || w->best == -1)
            continue;
        // Both conditions must hold: a gain of 0.3 with an area change of -2 is taken, while the
        // same gain with an area change of 0 is not.
        if (nsp_best_gain(w) > SPEED_EPSILON && nsp_best_area(w) < 0) {
            array_insert_last(node_t *, selection, node);
            st_insert(set, node, 0);
            added++;
        }
    }
    if (added > 0)
        std::fprintf(zebout, "INFO: Added %d nodes for area saving\n", added);
}

// Prunes, then orders. Both steps return new arrays, so the old selection is freed and replaced; a
// pointer to it kept elsewhere is no longer valid.
void nsp_order_selection(speed_param *sp, st_table *wght_table, array_t **selection) {
    array_t *pruned = speed_prune_cutset(*selection, sp, wght_table);
    array_t *ordered = speed_order_nodes(pruned, sp, wght_table);
    array_free(*selection);
    array_free(pruned);
    *selection = ordered;
}

namespace {

const char *kSource = "new_speed";

// Relies on the fall parameter's code following directly after the rise code, for arrival and
// required times alike.
void set_pair(node_t *node, int rise_code, delay_time_t value) {
    delay_set_parameter(node, rise_code, value.rise);
    delay_set_parameter(node, rise_code + 1, value.fall);
}

// Takes a snapshot of the list, so callers can change the network while they loop over the nodes.
std::vector<node_t *> nodes_of(lsList list) {
    std::vector<node_t *> out;
    for (ls_item *item = list->first; item != nullptr; item = item->next)
        out.push_back((node_t *)item->data);
    return out;
}

// Only prints the message; the run continues. For unmapped models it does nothing.
void mapped_check(speed_param *sp, network_t *network, const char *message) {
    if (sp->model == DELAY_MODEL_MAPPED && !lib_network_is_mapped(network))
        std::fputs(message, zeberr);
}

// The region's figure after a transform: the required time at the judged
// input for a mapped row, else the row's figure at the output less the
// output stage's share.
delay_time_t region_figure(nsp_region_t *r, int dual_line, const char *dual_text) {
    // The direction of the result depends on the row: a mapped row gives a required time, where
    // later is better, while the others give an output figure where smaller is better. A dual row
    // stops the program with the caller's text.
    nsp_transform_t *row = r->transform;
    if (row->kind == NSP_MAPPED)
        return delay_required_time(network_get_pi(r->network, r->pi_index));
    if (row->kind == NSP_DUAL)
        util_fatal_at(kSource, dual_line, dual_text);
    delay_time_t figure = row->delay_value(network_get_po(r->network, 0), r->param);
    nsp_region_adjust(r, r->param->model, &figure);
    return figure;
}

// The region's network replaced by its row's transform of it, quietly.
void retransform(nsp_region_t *r) {
    // Debug output is switched off only for the transform and then restored. A null result means
    // there is no new network, and the region keeps the one it has.
    speed_param *sp = r->param;
    const int debug = sp->debug;
    sp->debug = 0;
    network_t *next = nsp_apply_row(r->transform, r->network, sp);
    sp->debug = debug;
    if (next != nullptr) {
        network_free(r->network);
        r->network = next;
    }
}

// The network saved where nobody else can have put a file; the fatal text
// names the file, or says the save failed.
[[noreturn]] void save_and_stop(network_t *network, speed_param *sp) {
    char *path = nullptr;
    FILE *file = util_temp_file_named(nullptr, &path, "sp_fail.blif.");
    int written = 0;
    if (file != nullptr) {
        written = write_blif_network(file, network, sp->model == DELAY_MODEL_MAPPED ? 1 : 0, 0);
        // Buffered data may fail to reach the disk only at the close, so a failed close counts as
        // a failed save.
        if (std::fclose(file) != 0)
            written = 0;
    }
    // path is used only when the write succeeded, which implies that the file was opened.
    std::string text = written ? std::string("ERROR: no mincut :: Saved network in ") + path
                               : std::string("ERROR: no mincut :: Could not save the network");
    util_fatal_at(kSource, 146, text.c_str());
}

void print_selection(const char *head, array_t *selection) {
    std::fputs(head, zebout);
    for (int i = 0; i < array_n(selection); i++)
        std::fprintf(zebout, "  %s", node_name(array_fetch(node_t *, selection, i)));
    std::fputs("\n", zebout);
}

// The boundary demands of the regions become timing constraints of the
// network the recursion sees; 1 when some demand is positive.
bool set_constraints(std::vector<nsp_region_t *> &regions) {
    // Expects the deltas in the order nsp_region_deltas stored them, so the regions' terminals
    // must not change between the two calls.
    bool demanded = false;
    for (nsp_region_t *r : regions) {
        // Entry 0 holds the region's own change; the terminals' values start at 1.
        int k = 1;
        const bool indep = r->transform->kind == NSP_TECH_INDEP;
        for (node_t *t : nodes_of(indep ? r->network->pi : r->network->po)) {
            node_t *m = nullptr;
            st_lookup(r->name_map, t->name, &m);
            double v = k < array_n(r->deltas) ? array_fetch(double, r->deltas, k) : 0.0;
            k++;
            // A negative value means the terminal asks for nothing. It is raised to 0, so a
            // constraint only tightens the terminal's present time or repeats it.
            if (v < 0)
                v = 0.0;
            demanded |= v > 0;
            // Only the terminals the cut made take constraints: on an input
            // of the network a required time would overwrite its arrival.
            if (m == nullptr || m->type != (indep ? PRIMARY_OUTPUT : PRIMARY_INPUT))
                continue;
            if (indep) {
                delay_time_t arrival;
                if (!delay_get_pi_arrival_time(t, &arrival))
                    util_assert_failed("delay_get_pi_arrival_time(input, &old_arr)", 300, kSource);
                // The region's input is an output of the remaining network. With an arrival of 5
                // and a demand of 2, that output must be ready by 3.
                set_pair(m, DELAY_REQUIRED_RISE, {arrival.rise - v, arrival.fall - v});
            } else {
                delay_time_t required;
                if (!delay_get_po_required_time(t, &required))
                    util_assert_failed("delay_get_po_required_time(po, &old_req)", 286, kSource);
                // For a mapped region the sides swap: its output feeds an input of the remaining
                // network. With a required time of 8 and a demand of 1.5, that input is taken to
                // arrive at 9.5.
                set_pair(m, DELAY_ARRIVAL_RISE, {required.rise + v, required.fall + v});
            }
        }
    }
    return demanded;
}

// A primary output read through an unmapped buffer reads the buffer's input.
void remove_output_buffers(network_t *net) {
    // Removing a buffer may delete internal nodes while the outputs are being walked, which is why
    // the loop runs over a copied list.
    for (node_t *po : nodes_of(net->po)) {
        node_t *f = po->fanin[0];
        // A buffer with a library gate is kept, as are functions other than a plain buffer.
        if (f->type != INTERNAL || node_function(f) != NODE_BUF || lib_gate_of(f) != nullptr)
            continue;
        if (!node_patch_fanin(po, f, f->fanin[0]))
            util_assert_failed("node_patch_fanin(fo, fanin, fanin_in)", 464, kSource);
        // Readers are collected first, because collapsing the buffer into one of them changes the
        // fanout list being walked.
        std::vector<node_t *> readers;
        lsGenerator gen;
        node_t *fanout;
        foreach_fanout(f, gen, fanout) readers.push_back(fanout);
        for (node_t *reader : readers)
            if (reader->type == INTERNAL)
                node_collapse(reader, f);
        // The buffer goes only once nothing reads it. If another primary output still does, it
        // stays until that output's turn.
        if (node_num_fanout(f) == 0)
            speed_delete_node_recur(net, f);
    }
}

} // namespace

// Outputs that already have a required time of their own are skipped and left out of the table.
// The table must go to nsp_reset_po_required, which clears just the values set here and releases
// it.
st_table *nsp_set_po_required(network_t *network) {
    st_table *table = st_new_table(st_compare_pointers, st_hash_pointer);
    for (node_t *po : nodes_of(network->po)) {
        delay_time_t own;
        if (delay_get_po_required_time(po, &own))
            continue;
        // Stores the computed required time as a fixed parameter, so that it stays the target
        // while the network changes.
        set_pair(po, DELAY_REQUIRED_RISE, delay_required_time(po));
        st_insert(table, po, 0);
    }
    return table;
}

// Undoes nsp_set_po_required and frees its table, so it must be called once per table. The listed
// outputs must still exist.
void nsp_reset_po_required(st_table *table) {
    st_generator *gen;
    node_t *po;
    st_foreach_item(table, gen, &po, nullptr) {
        set_pair(po, DELAY_REQUIRED_RISE, {DELAY_NOT_SET, DELAY_NOT_SET});
    }
    st_release_table(table);
}

// Applies the transform but does not judge it: the figure is only printed, and nsp_speed_up_recur
// decides later whether to keep the result.
void nsp_region_resynthesize(nsp_region_t *region) {
    retransform(region);
    delay_time_t figure = region_figure(region, 1127, "write this");
    speed_param *sp = region->param;
    if (sp->debug)
        std::fprintf(zebout, "At %10s \"%s\" new= %.2f:%.2f old= %.2f:%.2f CS=%.2f \n",
                     network_name(region->network), region->transform->name, figure.rise,
                     figure.fall, region->old_value.rise, region->old_value.fall, sp->crit_slack);
}

// Fills the region's deltas: first its own change, then one value per input, or per output for a
// mapped row. A positive terminal value is what set_constraints turns into a demand. Needs the
// other regions already cut and transformed, as it reads their inputs.
void nsp_region_deltas(network_t *net, speed_param *sp, array_t *regions, int index) {
    const delay_model_t model = (delay_model_t)sp->model;
    nsp_region_t *r = array_fetch(nsp_region_t *, regions, index);
    if (r->deltas != nullptr)
        array_free(r->deltas);
    r->deltas = array_alloc(sizeof(double), 0);
    delay_time_t shown;
    if (r->transform->kind == NSP_TECH_INDEP) {
        node_t *po = network_get_po(r->network, 0);
        delay_time_t f = r->transform->delay_value(po->fanin[0], sp);
        nsp_region_adjust(r, sp->model, &f);
        shown = f;
        // Negative when the region got faster. From 10:9 to 8:8 the changes are -2 and -1, and -2
        // is stored.
        array_insert_last(double, r->deltas,
                          std::min(f.rise - r->old_value.rise, f.fall - r->old_value.fall));
        std::vector<double> left;
        for (node_t *input : nodes_of(r->network->pi)) {
            node_t *m = nsp_find_node(net, input->name);
            if (m == nullptr)
                util_fatal_at(kSource, 603, "Failed to find node corresponding to input ");
            // Other regions reading the same signal also load it, so the loads of their inputs of
            // that name are added up. The region itself is left out.
            double load = 0.0;
            for (int j = array_n(regions) - 1; j >= 0; j--) {
                if (j == index)
                    continue;
                network_t *other = array_fetch(nsp_region_t *, regions, j)->network;
                for (node_t *pi : nodes_of(other->pi))
                    if (std::strcmp(pi->name, input->name) == 0)
                        load += delay_load(pi);
            }
            delay_time_t drive = delay_pin_drive(get_pin_delay(input, 0, model));
            delay_time_t s = delay_slack_time(m);
            // The slack is reduced by the delay this extra load causes: with slack 4, drive 0.5
            // and load 2, 3 is left.
            left.push_back(std::min(s.fall - drive.fall * load, s.rise - drive.rise * load));
        }
        // From here the region's own timing changes, since the old figure becomes the target at
        // its output. The values read above must therefore be taken before this line.
        set_pair(po, DELAY_REQUIRED_RISE, r->old_value);
        delay_trace(r->network, model);
        size_t k = 0;
        // Compares the slack outside with the slack inside the region under the old target. With 3
        // outside and 1 inside, the entry is 2.
        for (node_t *input : nodes_of(r->network->pi))
            array_insert_last(double, r->deltas, left[k++] - GETMIN(delay_slack_time(input)));
    } else {
        node_t *pi = network_get_pi(r->network, r->pi_index);
        delay_time_t q = {0.0, 0.0};
        delay_wire_required_time(pi, 0, model, &q);
        shown = q;
        // The operands are swapped compared with the other branch because a later required time is
        // the better one. Moving from 4 to 6 gives -2, again negative for an improvement.
        array_insert_last(double, r->deltas,
                          std::min(r->old_value.fall - q.fall, r->old_value.rise - q.rise));
        // Output slacks are read before the trace below, which replaces them with those under the
        // old required time at the judged input.
        std::vector<double> left;
        for (node_t *po : nodes_of(r->network->po))
            left.push_back(GETMIN(delay_slack_time(po)));
        set_pair(pi, DELAY_ARRIVAL_RISE, r->old_value);
        delay_trace(r->network, model);
        size_t k = 0;
        for (node_t *po : nodes_of(r->network->po))
            array_insert_last(double, r->deltas, left[k++] - GETMIN(delay_slack_time(po)));
    }
    if (sp->debug > 1)
        std::fprintf(zebout, "At %s INITIAL %.2f to %.2f DELTA %.2f\n", r->name, r->old_value.rise,
                     shown.rise, array_fetch(double, r->deltas, 0));
}

// Copies the present arrivals from the remaining network onto the region's inputs, so that the
// next transform works with what the recursion achieved. A mapped region is left unchanged, and so
// is an input with no counterpart in the network.
void nsp_region_update_inputs(nsp_region_t *region, speed_param *sp, network_t *net) {
    if (region->transform->kind != NSP_TECH_INDEP)
        return;
    int improved = 0, count = 0;
    for (node_t *input : nodes_of(region->network->pi)) {
        count++;
        node_t *m = network_find_node(net, input->name);
        if (m == nullptr)
            continue;
        delay_time_t a = delay_arrival_time(m);
        // Must come before the arrival is overwritten below. Only inputs where both rise and fall
        // got earlier are counted.
        if (sp->debug > 1) {
            delay_time_t before = speed_node_arrival(input, sp);
            if (before.rise > a.rise && before.fall > a.fall)
                improved++;
        }
        delay_time_t *corr = nullptr;
        // Corrections are keyed by the network's node, not by the region's input. An arrival of
        // 7:6 with a correction of 1:1 becomes 6:5.
        if (st_lookup(region->input_corrections, m, &corr))
            a = delay_pair_sub(a, *corr);
        set_pair(input, DELAY_ARRIVAL_RISE, a);
    }
    if (sp->debug > 1)
        std::fprintf(zebout, "**** For %s --- %d of %d side paths improved\n", region->name,
                     improved, count);
}

// Returns 1 when at least one region kept its new form, 0 when none did or the level limit was
// reached, and -1 when there was nothing to gain or each selection was rejected.
int nsp_speed_up_recur(network_t *net, speed_param *sp, int level) {
    if (level >= sp->recursion_levels) {
        if (sp->debug > 1)
            std::fputs("HIT RECURSION LIMIT\n", zebout);
        return 0;
    }
    // With 2 levels allowed, level 0 may recurse and level 1 may not. The last level skips the
    // deltas and constraints, as no deeper call would use them.
    const bool may_recurse = level + 1 < sp->recursion_levels;
    if (sp->debug > 1)
        std::fprintf(zebout, "\n<<<< RECURSION LEVEL %d\n", level);
    mapped_check(sp, net, "ERROR: initial network not mapped \n");
    // The critical slack and the weights are derived from this trace, so it has to come before
    // both.
    delay_trace(net, (delay_model_t)sp->model);
    speed_set_crit_slack(net, sp);

    st_table *table = st_new_table(st_compare_pointers, st_hash_pointer);
    double saving = 0.0;
    new_wght_compute(net, sp, table, &saving);
    if (saving < SPEED_EPSILON) {
        if (sp->debug)
            std::fputs("No saving possible at this stage\n", zebout);
        nsp_wght_table_free(table);
        return -1;
    }
    array_t *selection = new_wght_select_nodes(net, sp, table, saving);
    nsp_buffer_param_free();
    // A null selection is not the same as an empty one: here no cut was found at all, and the call
    // saves the network and does not return.
    if (selection == nullptr)
        save_and_stop(net, sp);
    if (array_n(selection) == 0) {
        if (sp->debug)
            std::fputs("All selections were rejected !!!\n", zebout);
        array_free(selection);
        nsp_wght_table_free(table);
        return -1;
    }

    st_table *selected;
    // Area nodes join before the ordering below, so pruning and sorting see them too.
    nsp_add_area_nodes(sp, selection, table, &selected);
    if (sp->debug > 1)
        print_selection("Original selection\n", selection);
    nsp_order_selection(sp, table, &selection);
    if (sp->debug) {
        std::fputs("Revised selection order\n", zebout);
        for (int i = 0; i < array_n(selection); i++) {
            node_t *node = array_fetch(node_t *, selection, i);
            new_wght_t *w = nullptr;
            st_lookup(table, node, &w);
            std::fprintf(zebout, "\t%10s :d=(%.2f) a=%6.2f %s\n", node_name(node), nsp_best_gain(w),
                         nsp_best_area(w), w->no_po_fanout ? "CAN_INV" : "NO-INVERT");
        }
    }
    mapped_check(sp, net, "ERROR: network not mapped after selection\n");

    // The array and the vector hold the same regions in the same order; nsp_region_deltas takes
    // the array, while the loops here use the vector.
    array_t *regions = array_alloc(sizeof(nsp_region_t *), 0);
    std::vector<nsp_region_t *> list;
    for (int i = 0; i < array_n(selection); i++) {
        node_t *node = array_fetch(node_t *, selection, i);
        new_wght_t *w = nullptr;
        if (!st_lookup(table, node, &w))
            util_assert_failed("st_lookup(clp_table, (char *)node, (char **)&wght)", 199, kSource);
        nsp_transform_t *row = nsp_transform_get(sp, w->best);
        // Each node's own critical slack is put into the shared parameters before its region is
        // built and transformed.
        sp->crit_slack = w->crit_slack;
        nsp_region_t *r = nsp_region_new(node, w, sp, row);
        if (row->kind == NSP_MAPPED) {
            // Mapped regions are judged by the required time at the critical pin, so both the pin
            // and its old value are stored for region_figure and the deltas.
            r->pi_index = w->crit_pin;
            r->old_value = w->pin_required;
        }
        array_insert_last(nsp_region_t *, regions, r);
        list.push_back(r);
        r->name_map = nsp_name_table_new();
        // The name is copied because the node is not to be relied on after the cut.
        const std::string name = node->name;
        nsp_region_cut(sp, net, node, r->network, selected, table, r->name_map);
        if (sp->debug > 2) {
            std::fprintf(zebout, "^^^^ ORIGINAL CONFIGURATION at %s\n", name.c_str());
            nsp_print_region(r->network, "Before Initial Resynthesis");
        }
        nsp_region_resynthesize(r);
        if (sp->debug > 2)
            nsp_print_region(r->network, "After Initial Resynthesis");
    }
    nsp_buffer_param_free();
    network_cleanup_no_latch(net);
    // Waits until all regions are cut and transformed, because each region's deltas include the
    // load of the others' inputs.
    if (may_recurse)
        for (int i = array_n(regions) - 1; i >= 0; i--)
            nsp_region_deltas(net, sp, regions, i);
    if (sp->debug > 3)
        nsp_print_region(net, "After applying transforms\n");
    nsp_wght_table_free(table);
    if (sp->debug > 1)
        std::fprintf(zebout, "CUTSET TRIES improvement at %d nodes\n", array_n(regions));

    // Without a positive demand a deeper pass has nothing to work towards, so the recursion is
    // skipped and the regions are judged as they are.
    bool demanded = may_recurse && set_constraints(list);
    mapped_check(sp, net, "ERROR: network not mapped before recursion\n");
    if (demanded) {
        int r = nsp_speed_up_recur(net, sp, level + 1);
        if (sp->debug > 1)
            std::fprintf(zebout, "RECURSION %s\n", r != 0 ? "HELPED" : "DID NOT HELP AT ALL");
        // The recursion changed the network, so arrivals must be traced again before
        // nsp_region_update_inputs reads them.
        if (!delay_trace(net, (delay_model_t)sp->model))
            util_assert_failed("delay_trace(network, speed_param->model)", 327, kSource);
        if (r != 0) {
            for (nsp_region_t *region : list) {
                if (sp->debug > 1)
                    std::fprintf(zebout, "Redecomposing %s\n", region->name);
                const int debug = sp->debug;
                sp->debug = 0;
                nsp_region_update_inputs(region, sp, net);
                sp->debug = debug;
                // The transform runs a second time on the network the first one left, now with the
                // updated input arrivals.
                retransform(region);
            }
        }
        nsp_buffer_param_free();
    }
    mapped_check(sp, net, "ERROR: network not mapped before check\n");

    int result = 0;
    for (nsp_region_t *r : list) {
        delay_time_t figure = region_figure(r, 366, "Do not know how to handle DUAL networks yet");
        const nsp_transform_t *row = r->transform;
        // Rise and fall must both improve by more than the tolerance. Going from 10:9 to 9.5:9 is
        // no improvement, because fall did not move. For required times the comparison is
        // reversed.
        bool improved = row->kind == NSP_TECH_INDEP
                            ? figure.rise < r->old_value.rise - SPEED_EPSILON &&
                                  figure.fall < r->old_value.fall - SPEED_EPSILON
                            : figure.rise > r->old_value.rise + SPEED_EPSILON &&
                                  figure.fall > r->old_value.fall + SPEED_EPSILON;
        if (improved) {
            result = 1;
            if (sp->debug > 2) {
                std::fputs("++++ USING NEW CONFIGURATION\n", zebout);
                (void)com_execute(&r->network, "print");
            }
        } else {
            if (sp->debug > 2) {
                std::fputs("---- USING ORIGINAL CONFIGURATION\n", zebout);
                (void)com_execute(&r->backup, "print");
                std::fputs("---- INSTEAD OF\n", zebout);
                (void)com_execute(&r->network, "print");
            }
            network_free(r->network);
            // A copy is used so that the region's network and its backup stay separate objects.
            r->network = nsp_network_dup(r->backup);
            figure = r->old_value;
        }
        if (sp->debug > 1)
            std::fprintf(zebout, "At %s FINAL %s %s %.2f:%-.2f\n", r->name,
                         improved ? "IMPROVED" : "ORIGINAL",
                         row->kind == NSP_MAPPED ? "REQUIRED"
                         : row->kind == NSP_DUAL ? "SLACK"
                                                 : "ARRIVAL",
                         figure.rise, figure.fall);
    }
    mapped_check(sp, net, "ERROR: network not mapped before append\n");

    array_t *roots = array_alloc(sizeof(node_t *), 0);
    // One rename table serves all the appends, so it is made before the loop and released after
    // it.
    st_table *renames = nsp_name_table_new();
    for (nsp_region_t *r : list) {
        nsp_region_append(sp, net, r->network, r->transform, renames, roots);
        // The region is freed as soon as it is appended, so nothing below may use the pointers
        // still held in list or regions.
        nsp_region_free(r);
    }
    nsp_rename_table_free(renames);
    mapped_check(sp, net, "ERROR: network not mapped after append\n");
    // Roots with a single fanin are folded into their readers, except where one drives a primary
    // output. Mapped networks skip this, since collapsing would change the functions of nodes
    // bound to gates.
    if (sp->model != DELAY_MODEL_MAPPED) {
        for (int i = 0; i < array_n(roots); i++) {
            node_t *root = array_fetch(node_t *, roots, i);
            if (root->nin != 1 || nsp_node_drives_po(root))
                continue;
            if (sp->debug > 2)
                std::fputs("Collapsing added root with single fanin\n", zebout);
            speed_collapse_into_fanouts(net, root);
        }
    }
    remove_output_buffers(net);
    array_free(roots);
    st_release_table(selected);
    array_free(selection);
    array_free(regions);
    if (sp->debug > 1)
        std::fprintf(zebout, ">>>> END RECURSION LEVEL %d\n\n", level);
    return result;
}

int nsp_speed_up(network_t *network, speed_param *sp) {
    if (network_num_pi(network) == 0)
        return 0;
    // The threshold may be replaced for this run only, so it is saved here and put back at the
    // end.
    const double threshold = sp->threshold;
    double gap;
    if (sp->new_mode && new_wght_po_slack_gap(network, &gap))
        sp->threshold = 2 * gap;
    // Targets are fixed before the recursion and removed after it whatever its result, so the
    // caller's outputs do not keep required times they did not have.
    st_table *added = nsp_set_po_required(network);
    int status = nsp_speed_up_recur(network, sp, 0);
    nsp_reset_po_required(added);
    sp->threshold = threshold;
    return status;
}
