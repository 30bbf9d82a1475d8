// Regions of the network-level speed-up: the record of one selected node's
// region, cutting its place out of the network, putting the transformed
// region back (sharing nodes equal to existing ones), the output-stage
// correction, the region printout and the release of the weight table.
#include "speedup/new_speed.h"

#include "bdd/ntbdd.h"
#include "foundation/util.h"
#include "mapping/library.h"
#include "mapping/map.h"
#include "network/latch.h"
#include "network/node_print.h"
#include "shell/shell.h"
#include "speedup/buffer.h"
#include "speedup/speedup.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

const char *kSource = "nsp_util";

// This is a plain function, so the look-ups written inside its argument run each time, and callers
// count on the values they fill in.
void check(bool holds, const char *text, int line) {
    if (!holds)
        util_assert_failed(text, line, kSource);
}

// The fall code must be the rise code plus one.
void set_pair(node_t *node, int rise_code, delay_time_t value) {
    delay_set_parameter(node, rise_code, value.rise);
    delay_set_parameter(node, rise_code + 1, value.fall);
}

// The part of a terminal name before its last separator, and whether it has
// one.
std::string base_name(const char *name, char separator, bool *has) {
    // The cut is made at the last separator, so a base that contains the character itself
    // survives. Without one the whole text comes back and *has is false.
    std::string text = name;
    size_t cut = text.rfind(separator);
    *has = cut != std::string::npos;
    if (*has)
        text.resize(cut);
    return text;
}

// A key the table owns; an entry already there keeps its key and takes the
// record.
void insert_owned(st_table *table, const char *key, void *record) {
    char **slot;
    // The key is duplicated for a new entry alone, so each key in the table is one string that the
    // table's release can free once.
    if (st_lookup_slot(table, key, &slot)) {
        *slot = (char *)record;
        return;
    }
    st_insert(table, util_strsav(key), record);
}

// Takes a snapshot of the pointers; the nodes still belong to their network.
std::vector<node_t *> nodes_of(lsList list) {
    std::vector<node_t *> out;
    for (ls_item *item = list->first; item != nullptr; item = item->next)
        out.push_back((node_t *)item->data);
    return out;
}

// The node's one-node network with its output under a name both sides of
// a comparison share.
network_t *comparable(node_t *node) {
    network_t *network = map_network_of_node(node);
    node_t *po = network_get_po(network, 0);
    network_change_name(network, po, util_strsav("po-_-# name"));
    return network;
}

// The cut's driver when the boundary's node is selected with a row that is
// not technology-independent: its fanout region already put an input in
// front of this region, which the output feeding the region names.
node_t *special_driver(network_t *network, network_t *region, node_t *pi, node_t *m,
                       st_table *wght_table) {
    // Looks among the outputs of m's mapped network for the one whose fanout pin, inside this
    // region, is fed by pi. That output's name is also the name of the input that cutting m's
    // region added to the network, and this input is the driver wanted.
    new_wght_t *w = nullptr;
    check(st_lookup(wght_table, m, &w) && w->mapped_net != nullptr,
          "st_lookup(clp_table, (char *)fanin, (char **)&fanin_wght)", 676);
    node_t *found = nullptr;
    for (node_t *o : nodes_of(w->mapped_net->po)) {
        node_t *r = nsp_find_node(region, o->name);
        // An output in the region stands for the node that drives it.
        if (r != nullptr && r->type == PRIMARY_OUTPUT)
            r = r->fanin[0];
        const char *cut = std::strrchr(o->name, NSP_OUTPUT_SEPARATOR);
        if (r == nullptr || cut == nullptr)
            continue;
        // The number behind the separator is the pin of the fanout, so the candidate fits when
        // that very pin is connected to pi.
        int index = std::atoi(cut + 1);
        if (index >= 0 && index < r->nin && std::strcmp(r->fanin[index]->name, pi->name) == 0) {
            found = o;
            break;
        }
    }
    check(found != nullptr, "po != NIL(node_t)", 684);
    node_t *driver = network_find_node(network, found->name);
    // Holds if m's own region has been cut before this one, because that cut creates the input.
    check(driver != nullptr && driver->type == PRIMARY_INPUT,
          "driver != NIL(node_t) && driver->type == PRIMARY_INPUT", 690);
    return driver;
}

} // namespace

double nsp_best_gain(const new_wght_t *w) {
    // An entry without a rating returns the lowest gain, while nsp_best_area returns the highest
    // cost, so it loses in both comparisons.
    if (w == nullptr || w->best < 0 || w->delay_gain == nullptr)
        return -SPEED_HUGE;
    return array_fetch(double, w->delay_gain, w->best);
}

// The caller gets a borrowed pointer: the record keeps the network, and nsp_wght_table_free frees
// it. A kind other than the two tested means the technology-independent network.
network_t *nsp_kind_network(new_wght_t *w, int kind) {
    if (kind == NSP_MAPPED)
        return w->mapped_net;
    if (kind == NSP_DUAL)
        return w->dual_net;
    return w->indep_net;
}

double nsp_best_area(const new_wght_t *w) {
    if (w == nullptr || w->best < 0 || w->area_cost == nullptr)
        return SPEED_HUGE;
    return array_fetch(double, w->area_cost, w->best);
}

// Keys are compared by content but stored as pointers, so they must outlive the table;
// insert_owned gives it copies for this reason.
st_table *nsp_name_table_new() {
    return st_new_table((st_compare_func_t)std::strcmp, st_hash_string);
}

// Frees the keys but not the records, which nsp_region_cut fills with nodes owned by the network.
void nsp_name_map_free(st_table *name_map) {
    if (name_map == nullptr)
        return;
    st_generator *gen;
    char *key;
    st_foreach_item(name_map, gen, &key, nullptr) {
        FREE(key);
    }
    st_release_table(name_map);
}

// Here both key and value are strings of the table's own, unlike in a name map.
void nsp_rename_table_free(st_table *renames) {
    if (renames == nullptr)
        return;
    st_generator *gen;
    char *key, *value;
    st_foreach_item(renames, gen, &key, &value) {
        FREE(key);
        FREE(value);
    }
    st_release_table(renames);
}

// The record works on duplicates of the networks in w, so changes to the region do not reach the
// weight table. It is released with nsp_region_free.
nsp_region_t *nsp_region_new(node_t *node, new_wght_t *w, speed_param *sp, nsp_transform_t *row) {
    const delay_model_t model = (delay_model_t)sp->model;
    nsp_region_t *r = ALLOC(nsp_region_t, 1);
    *r = nsp_region_t{};
    r->name = util_strsav(node->name);
    r->node = node;
    r->param = sp;
    r->input_corrections = st_new_table(st_compare_pointers, st_hash_pointer);
    // Kept for nsp_region_adjust, which leaves the figure alone when the node drives a primary
    // output.
    r->no_po_fanout = !nsp_node_drives_po(node);
    r->transform = row;
    r->pi_index = 0;
    if (row->kind == NSP_MAPPED) {
        r->network = nsp_network_dup(w->mapped_net);
    } else if (row->kind == NSP_DUAL) {
        r->network = nsp_network_dup(w->dual_net);
        std::fputs("Was rec->old set properly\n", stdout);
    } else {
        r->network = nsp_network_dup(w->indep_net);
        r->old_value = delay_arrival_time(node);
    }
    if (r->network != nullptr)
        network_set_name(r->network, node->name);
    // The second copy stays unchanged: the loop below reads fanouts and loads from it while it
    // writes arrival times into r->network.
    r->backup = nsp_network_dup(r->network);
    if (row->kind == NSP_MAPPED || r->backup == nullptr)
        return r;

    // A boundary input arrives as its node drove the whole network; the part
    // of its load on nodes the main network does not have is taken off.
    network_t *main = node->network;
    for (node_t *p : nodes_of(r->backup->pi)) {
        node_t *q = network_find_node(r->network, p->name);
        if (q == nullptr)
            continue;
        delay_time_t old;
        check(delay_get_pi_arrival_time(q, &old), "delay_get_pi_arrival_time(new, &old_arr)", 198);
        node_t *m = nsp_find_node(main, p->name);
        check(m != nullptr, "orig != NIL(node_t)", 200);
        double total = 0.0;
        lsGenerator gen;
        node_t *fanout;
        foreach_fanout(p, gen, fanout) {
            // A fanout that exists in the main network already loads the boundary node there, so
            // its load stays in the arrival time.
            if (nsp_find_node(main, fanout->name) != nullptr)
                continue;
            int index = node_get_fanin_index(fanout, p);
            check(index >= 0, "(pin = node_get_fanin_index(fo, pi)) >= 0", 210);
            total += delay_pin_load(get_pin_delay(fanout, index, model));
        }
        delay_time_t drive = nsp_pin0_drive(m, model);
        // Drive times load is the delay to take off. New fanouts of load 1.0 and 0.5 behind a
        // drive of 2.0 give 3.0, and an arrival of 10 becomes 7.
        delay_time_t corr = {drive.rise * total, drive.fall * total};
        set_pair(q, DELAY_ARRIVAL_RISE, delay_pair_sub(old, corr));
        // For primary inputs of the main network the correction is also remembered, keyed by the
        // main network's node. A second correction for the same node overwrites the first record.
        if (m->type == PRIMARY_INPUT) {
            delay_time_t *kept;
            if (st_lookup(r->input_corrections, m, &kept)) {
                *kept = corr;
            } else {
                kept = ALLOC(delay_time_t, 1);
                *kept = corr;
                st_insert(r->input_corrections, m, kept);
            }
        }
    }
    return r;
}

// Releases what the record owns: both networks, the deltas, the correction records, the name map
// and the name. Node, parameters and transform row are borrowed and stay.
void nsp_region_free(nsp_region_t *region) {
    if (region == nullptr)
        return;
    network_free(region->network);
    network_free(region->backup);
    if (region->deltas != nullptr)
        array_free(region->deltas);
    st_generator *gen;
    node_t *input;
    delay_time_t *corr;
    st_foreach_item(region->input_corrections, gen, &input, &corr) {
        FREE(corr);
    }
    st_release_table(region->input_corrections);
    nsp_name_map_free(region->name_map);
    FREE(region->name);
    util_release(region);
}

// Turns the region's boundary into terminals: an output for each input that internal logic feeds,
// and inputs where the region's results are used. nsp_region_append later finds these terminals by
// name and joins the new logic there.
void nsp_region_cut(speed_param *sp, network_t *network, node_t *node, network_t *region,
                    st_table *selected, st_table *wght_table, st_table *name_map) {
    new_wght_t *w = nullptr;
    check(st_lookup(wght_table, node, &w), "st_lookup(clp_table, (char *)node, (char **)&wght)",
          606);
    // The weight table is keyed by the node passed in, so it has to be read before node is
    // switched to its namesake in a duplicated network.
    if (node->network != network) {
        node = network_find_node(network, node->name);
        if (node == nullptr)
            util_fatal_at(kSource, 615, "Unable to find node in duplicated network\n");
    }
    nsp_transform_t *row = nsp_transform_get(sp, w->best);
    check(row != nullptr, "transform != NIL(nsp_transform_t)", 618);

    for (node_t *p : nodes_of(region->pi)) {
        bool suffix;
        std::string base = base_name(p->name, NSP_INPUT_SEPARATOR, &suffix);
        node_t *m = network_find_node(network, base.c_str());
        if (m == nullptr) {
            std::fprintf(zeberr, "Unable to find node %s\n", p->name);
            util_fatal_at(kSource, 634, "SERIOUS ERROR: fix it please !!!");
        }
        const bool m_selected = suffix && st_is_member(selected, m);
        // An unselected node that is not internal is a terminal already, so it needs no new output
        // and is entered in the map directly.
        if (m->type != INTERNAL && !m_selected) {
            if (name_map != nullptr)
                insert_owned(name_map, p->name, m);
            continue;
        }
        node_t *driver = m;
        if (m_selected) {
            new_wght_t *mw = nullptr;
            check(st_lookup(wght_table, m, &mw),
                  "st_lookup(clp_table, (char *)fanin, (char **)&fanin_wght)", 676);
            nsp_transform_t *mrow = nsp_transform_get(sp, mw->best);
            // When the neighbouring node is selected with a mapped or dual row, the output must
            // hang on the input its cut created and not on the node itself.
            if (mrow != nullptr && mrow->kind != NSP_TECH_INDEP) {
                if (sp->debug)
                    std::fputs("FOUND SPECIAL CASE\n", zebout);
                driver = special_driver(network, region, p, m, wght_table);
            }
        }
        // Time and load are read from m even when the output will be attached to a different
        // driver.
        const delay_time_t req = delay_required_time(m);
        const double load = delay_load(m);
        node_t *po = network_find_node(network, p->name);
        if (po != nullptr && po->type == PRIMARY_OUTPUT) {
            // An earlier region shares this boundary input.
            double rise = delay_get_parameter(po, DELAY_REQUIRED_RISE);
            double fall = delay_get_parameter(po, DELAY_REQUIRED_FALL);
            // The tighter requirement wins on each edge: 8 from the earlier region and 6 from this
            // one leave 6.
            delay_set_parameter(po, DELAY_REQUIRED_RISE, std::min(rise, req.rise));
            delay_set_parameter(po, DELAY_REQUIRED_FALL, std::min(fall, req.fall));
            double old_load = delay_get_parameter(po, DELAY_OUTPUT_LOAD);
            delay_set_parameter(po, DELAY_OUTPUT_LOAD, old_load + load);
        } else {
            po = network_add_po_keep_name(network, driver);
            network_change_name(network, po, util_strsav(p->name));
            set_pair(po, DELAY_REQUIRED_RISE, req);
            delay_set_parameter(po, DELAY_OUTPUT_LOAD, load);
        }
        if (name_map != nullptr)
            insert_owned(name_map, p->name, po);
    }

    // The region replaces the node itself, so a new input takes over its fanouts, and its name
    // once the node is gone.
    if (row->kind == NSP_TECH_INDEP) {
        node_t *pi = node_alloc();
        network_add_primary_input(network, pi);
        nsp_replace_fanouts(node, pi);
        // The name is copied first because deleting the node ends the life of its string. The
        // input can be renamed after the deletion, when the name is free again.
        std::string name = node->name;
        network_delete_node(network, node);
        check(network_find_node(network, name.c_str()) == nullptr, "np == NIL(node_t)", 776);
        network_change_name(network, pi, util_strsav(name.c_str()));
        return;
    }
    // For the other kinds the node stays in the network, and each of its fanout pins is given an
    // input of its own, named after fanout and pin.
    for (node_t *o : nodes_of(region->po)) {
        bool has;
        std::string base = base_name(o->name, NSP_OUTPUT_SEPARATOR, &has);
        check(has, "(ptr = strrchr(name, NSP_OUTPUT_SEPARATOR)) != NIL(char)", 744);
        const char *cut = std::strrchr(o->name, NSP_OUTPUT_SEPARATOR);
        node_t *f = network_find_node(network, base.c_str());
        check(f != nullptr, "fo != NIL(node_t)", 747);
        int index = std::atoi(cut + 1);
        node_t *pi = node_alloc();
        pi->name = util_strsav(o->name);
        network_add_primary_input(network, pi);
        // A fanout that a cut has already turned into a primary input has no pins left to patch.
        if (f->type != PRIMARY_INPUT)
            node_patch_fanin_index(f, index, pi);
        if (name_map != nullptr)
            insert_owned(name_map, o->name, pi);
    }
}

// Undoes the cut with the new logic: copies the region, connects the copies to the network by
// terminal name, moves the fanouts of the placeholder inputs over and removes the placeholders. At
// most one root is added to roots.
void nsp_region_append(speed_param *sp, network_t *network, network_t *region, nsp_transform_t *row,
                       st_table *renames, array_t *roots) {
    array_t *order = network_dfs_from_input(region);
    const int n = array_n(order);
    std::vector<node_t *> copies((size_t)n);
    std::unordered_map<node_t *, lib_gate_t *> gates;
    // The copy links must be complete before the next loop, which follows f->copy for fanins
    // inside the region.
    for (int k = 0; k < n; k++) {
        node_t *node = array_fetch(node_t *, order, k);
        node_t *copy = node_dup(node);
        node->copy = copy;
        copies[(size_t)k] = copy;
        if (lib_gate_t *gate = lib_gate_of(node))
            gates.emplace(copy, gate);
    }
    for (int k = 0; k < n; k++) {
        node_t *node = array_fetch(node_t *, order, k);
        node_t *copy = copies[(size_t)k];
        for (int j = 0; j < node->nin; j++) {
            node_t *f = node->fanin[j];
            if (f->type != PRIMARY_INPUT) {
                copy->fanin[j] = f->copy;
                continue;
            }
            node_t *m = nsp_find_node(network, f->name);
            // The boundary name may be gone, for instance because its node was merged into an
            // equal one. The base name is then resolved through the renames recorded earlier.
            if (m == nullptr) {
                bool has;
                std::string base = base_name(f->name, NSP_INPUT_SEPARATOR, &has);
                if (!has)
                    util_fatal_at(kSource, 858, "Failed(2) to find node corresponding to input");
                m = nsp_find_merged_node(network, renames, base.c_str());
                if (m == nullptr)
                    util_fatal_at(kSource, 855, "Failed(1) to find node corresponding to input");
            }
            // The output made by the cut marks the place; the signal itself comes from its driver.
            if (m->type == PRIMARY_OUTPUT)
                m = m->fanin[0];
            copy->fanin[j] = m;
        }
    }

    node_t *root = nullptr;
    std::vector<node_t *> added;
    // Internal copies are entered in added on the way, and the branch for outputs searches it, so
    // a root has to be reached before its output.
    for (int k = n - 1; k >= 0; k--) {
        node_t *node = array_fetch(node_t *, order, k);
        node_t *copy = copies[(size_t)k];
        if (node->type == INTERNAL) {
            // A name already taken in the network is dropped, so that the copy does not claim it.
            if (network_find_node(network, copy->name) != nullptr)
                FREE(copy->name);
            network_add_node(network, copy);
            added.push_back(copy);
            auto gate = gates.find(copy);
            if (gate != gates.end())
                buf_set_gate(copy, gate->second);
        } else if (node->type == PRIMARY_OUTPUT) {
            root = copy->fanin[0];
            node_t *orig = network_find_node(network, node->name);
            check(orig != nullptr && orig->type == PRIMARY_INPUT,
                  "orig != NIL(node_t) && orig->type == PRIMARY_INPUT", 911);
            // The placeholder must lose its fanouts before it is deleted, and must be deleted
            // before the root can take over its name.
            nsp_replace_fanouts(orig, root);
            network_delete_node(network, orig);
            if (row->kind == NSP_TECH_INDEP) {
                bool own = std::find(added.begin(), added.end(), root) != added.end();
                if (own)
                    network_change_name(network, root, util_strsav(node->name));
                else if (renames != nullptr)
                    // A region that came down to one of its inputs: later
                    // look-ups of the node's name find that input.
                    insert_owned(renames, node->name, util_strsav(root->name));
            }
            // Copies of terminals served the wiring and do not enter the network.
            node_free(copy);
        } else {
            // The boundary output has done its work once the copies are wired to its driver. It
            // may be missing if another region with the same input was appended earlier.
            node_t *po = network_find_node(network, node->name);
            if (po != nullptr && po->type == PRIMARY_OUTPUT)
                network_delete_node(network, po);
            node_free(copy);
        }
    }
    array_free(order);

    bool merged = false;
    // Sharing is tried after the whole region is in place, since the search goes through the
    // fanouts of a node's fanins.
    if (row->kind == NSP_TECH_INDEP && sp->reclaim_area) {
        for (node_t *a : added) {
            node_t *e = nsp_find_equivalent_node(network, a, sp->model);
            if (e == nullptr)
                continue;
            // The fanouts move to the equal node first, then the old name is recorded so that
            // later regions find the survivor, and the duplicate is deleted last.
            nsp_replace_fanouts(a, e);
            insert_owned(renames, a->name, util_strsav(e->name));
            if (a == root)
                merged = true;
            network_delete_node(network, a);
        }
    }
    // A merged root has been deleted, so its pointer must not reach the caller.
    if (root != nullptr && !merged)
        array_insert_last(node_t *, roots, root);
}

// Narrows the search cheaply before proving equality: a candidate must be a fanout of the first
// fanin, use the second one too and have as many fanins. The proof then compares the functions.
// The first match is returned, or null.
node_t *nsp_find_equivalent_node(network_t *network, node_t *node, int model) {
    (void)network;
    if (node->type != INTERNAL || node->nin < 2)
        return nullptr;
    node_t *f0 = node->fanin[0], *f1 = node->fanin[1];
    // Two nodes that both carry a load above 1.0 are not paired, so loads of 3.0 and 0.5 may be
    // shared but 3.0 and 2.0 may not.
    const bool loaded = delay_compute_node_load(node, (delay_model_t)model) > 1.0;
    std::vector<node_t *> candidates;
    lsGenerator gen;
    node_t *fanout;
    foreach_fanout(f0, gen, fanout) {
        if (fanout == node || fanout->type == PRIMARY_OUTPUT || fanout->nin != node->nin)
            continue;
        // A node using f0 on several pins can turn up more than once among the fanouts.
        if (std::find(candidates.begin(), candidates.end(), fanout) != candidates.end())
            continue;
        // The second fanin may sit on any pin, so nodes with their fanins in another order remain
        // candidates.
        if (node_get_fanin_index(fanout, f1) < 0)
            continue;
        if (loaded && delay_compute_node_load(fanout, (delay_model_t)model) > 1.0)
            continue;
        candidates.push_back(fanout);
    }
    // Leaving here avoids building any network and leaves the error buffer untouched.
    if (candidates.empty())
        return nullptr;
    // The comparison explains a difference in the error buffer; the caller's
    // text there is kept instead.
    std::string saved = error_string();
    network_t *mine = comparable(node);
    node_t *found = nullptr;
    for (node_t *c : candidates) {
        network_t *theirs = comparable(c);
        int same = ntbdd_verify_network(mine, theirs, 0, 1);
        network_free(theirs);
        if (same) {
            found = c;
            break;
        }
    }
    network_free(mine);
    error_init();
    error_append(saved.c_str());
    return found;
}

// Computes what the root stage costs net of the load it shields: its own delay minus the delay its
// fanin would gain by driving the output directly. With stage delay 1.5, output load 4, pin load 1
// and drive 0.3 this gives 1.5 - 3 * 0.3 = 0.6. The driver must have at least one fanin.
delay_time_t nsp_output_stage_correction(node_t *po, node_t *driver, int model) {
    const delay_model_t m = (delay_model_t)model;
    const delay_time_t d = delay_node_pin(driver, 0, m);
    const double l = delay_pin_load(get_pin_delay(driver, 0, m));
    const delay_time_t drive = nsp_pin0_drive(driver->fanin[0], model);
    double big_l = 0.0;
    check(delay_get_po_load(po, &big_l), "delay_get_po_load(po, &po_load)", 132);
    return {d.rise - (big_l - l) * drive.rise, d.fall - (big_l - l) * drive.fall};
}

// Subtracts the correction from *figure, so 10 with a correction of 0.6 becomes 9.4. Mapped
// models, roots without exactly one fanin and nodes that drive a primary output leave it
// unchanged.
void nsp_region_adjust(nsp_region_t *region, int model, delay_time_t *figure) {
    if (model == DELAY_MODEL_MAPPED)
        return;
    node_t *po = network_get_po(region->network, 0);
    node_t *root = po->fanin[0];
    if (!region->no_po_fanout || root->nin != 1)
        return;
    delay_time_t c = nsp_output_stage_correction(po, root, model);
    if (region->param->debug > 1)
        std::fprintf(zebout, "\tINVERTER at the root adjusts %.2f:%-.2f\n", c.rise, c.fall);
    *figure = delay_pair_sub(*figure, c);
}

void nsp_print_region(network_t *network, const char *title) {
    std::fprintf(zebout, "%s\n", title);
    std::fputs("--in/outs\n    ", zebout);
    for (node_t *pi : nodes_of(network->pi))
        std::fprintf(zebout, "%s ", node_name(pi));
    std::fputs(" -- ", zebout);
    for (node_t *po : nodes_of(network->po))
        std::fprintf(zebout, "%s ", node_name(po));
    std::fputs("\n--network\n", zebout);
    array_t *order = network_dfs_from_input(network);
    for (int k = 0; k < array_n(order); k++) {
        node_t *node = array_fetch(node_t *, order, k);
        // The gate name goes to one stream and the equation to the other, so each is flushed in
        // turn to keep a node's line together.
        if (lib_gate_t *gate = lib_gate_of(node))
            std::fprintf(zebout, "%s\t", lib_gate_name(gate));
        // The shell's stream and standard output may be one terminal.
        std::fflush(zebout);
        node_print_eqn(stdout, node);
        std::fflush(stdout);
    }
    array_free(order);
}

// Each record owns its two arrays and four networks, while the node keys belong to their network.
// Region records hold duplicates and stay usable after this call.
void nsp_wght_table_free(st_table *wght_table) {
    if (wght_table == nullptr)
        return;
    st_generator *gen;
    node_t *node;
    new_wght_t *w;
    st_foreach_item(wght_table, gen, &node, &w) {
        // The arrays may be absent, a case nsp_best_gain and nsp_best_area also allow for.
        if (w->delay_gain != nullptr)
            array_free(w->delay_gain);
        if (w->area_cost != nullptr)
            array_free(w->area_cost);
        network_free(w->indep_net);
        network_free(w->mapped_net);
        network_free(w->dual_net);
        network_free(w->result_net);
        util_release(w);
    }
    st_release_table(wght_table);
}
