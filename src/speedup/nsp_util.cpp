// The transform table of the network-level speed-up and its run-time copy,
// and the copies of networks that trials work on.
#include "speedup/new_speed.h"

#include "foundation/util.h"
#include "mapping/library.h"
#include "mapping/map.h"
#include "network/node_algebra.h"
#include "shell/shell.h"
#include "speedup/buffer.h"
#include "speedup/speedup.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace {

// The index of a row is its place here; rows are switched only in the copies.
const nsp_transform_t transform_table[] = {
    {"noalg", nsp_apply_noalg, nsp_get_arrival, 0, 0, NSP_TECH_INDEP},
    {"repower", nsp_apply_repower_fanout, nsp_get_required, 0, 0, NSP_MAPPED},
    {"fanout", nsp_apply_repower_fanout, nsp_get_required, 1, 0, NSP_MAPPED},
    {"duplicate", nsp_apply_duplicate, nsp_get_required, 1, 0, NSP_MAPPED},
    {"and_or", nsp_apply_and_or, nsp_get_arrival, 2, 0, NSP_TECH_INDEP},
    {"divisor", nsp_apply_divisor, nsp_get_arrival, 2, 1, NSP_TECH_INDEP},
    {"2c_kernel", nsp_apply_2c_kernel, nsp_get_arrival, 2, 0, NSP_TECH_INDEP},
    {"comp_div", nsp_apply_comp_div, nsp_get_arrival, 2, 0, NSP_TECH_INDEP},
    {"comp_2c", nsp_apply_comp_2c, nsp_get_arrival, 2, 0, NSP_TECH_INDEP},
    {"cofactor", nsp_apply_cofactor, nsp_get_arrival, 2, 0, NSP_TECH_INDEP},
    {"bypass", nsp_apply_bypass, nsp_get_arrival, 2, 0, NSP_TECH_INDEP},
    {"dualize", nsp_apply_dualize, nsp_get_dual_delay, 2, 0, NSP_DUAL},
    {nullptr, nullptr, nullptr, 0, 0, 0},
};

// Built by the first nsp_transforms_get and shared by everyone who asks for it;
// nsp_transforms_free sets it back to null, so the next request starts again from the table.
array_t *run_time_transforms = nullptr;

const char *kSource = "nsp_util";

// The transforms' buffering record while one is held.
buf_param_t buffer_record;
// False makes the next nsp_buffer_param_get fill the record anew; true makes it return the record
// untouched.
bool buffer_record_held = false;

nsp_transform_t *row_at(array_t *transforms, int i) {
    return array_fetch(nsp_transform_t *, transforms, i);
}

} // namespace

// With n of 0 the switches stay as they are. Otherwise the names are the complete selection: a row
// not named is switched off, and a name that matches no row is ignored, so a list of unknown names
// turns everything off. The array is the shared one, so the change shows to all who hold it.
array_t *nsp_transforms_get(int n, char **names) {
    if (run_time_transforms == nullptr) {
        run_time_transforms = array_alloc(sizeof(nsp_transform_t *), 12);
        // The row with the null name ends the table and is not copied. Rows are appended in table
        // order, which keeps a row's index equal to its place there.
        for (const nsp_transform_t *row = transform_table; row->name != nullptr; row++) {
            nsp_transform_t *copy = ALLOC(nsp_transform_t, 1);
            *copy = *row;
            array_insert_last(nsp_transform_t *, run_time_transforms, copy);
        }
    }
    if (n == 0)
        return run_time_transforms;
    for (int i = 0; i < array_n(run_time_transforms); i++) {
        nsp_transform_t *row = row_at(run_time_transforms, i);
        row->on = 0;
        for (int k = 0; k < n; k++)
            if (names[k] != nullptr && std::strcmp(names[k], row->name) == 0)
                row->on = 1;
    }
    return run_time_transforms;
}

void nsp_transforms_print(array_t *transforms) {
    if (transforms == nullptr)
        return;
    // Two passes over the same rows: first those that are on, then those that are off.
    for (int on = 1; on >= 0; on--) {
        std::fputs(on ? "Tech-Indep methods in use: " : "Tech-Indep methods not in use: ", zebout);
        for (int i = 0; i < array_n(transforms); i++) {
            nsp_transform_t *row = row_at(transforms, i);
            if ((row->on != 0) == (on != 0))
                std::fprintf(zebout, "\"%s\" ", row->name);
        }
        std::fputs("\n", zebout);
    }
}

void nsp_transforms_free(array_t **transforms) {
    if (transforms == nullptr || *transforms == nullptr)
        return;
    // The pointer is saved first because the argument may be the address of one of the globals
    // cleared below, and the array would then be lost before its rows are released.
    array_t *array = *transforms;
    // Whoever else holds the array must not keep it past its release.
    if (array == run_time_transforms)
        run_time_transforms = nullptr;
    if (array == speed_transforms)
        speed_transforms = nullptr;
    *transforms = nullptr;
    // Each row was allocated separately, so the rows go before the array that holds their
    // pointers.
    for (int i = 0; i < array_n(array); i++)
        util_release(row_at(array, i));
    array_free(array);
}

// The row still belongs to the array: a change to it affects later trials, and it must not be
// released by the caller. Null answers a missing table or an index out of range.
nsp_transform_t *nsp_transform_get(speed_param *sp, int index) {
    if (sp->transforms == nullptr || index < 0 || index >= array_n(sp->transforms))
        return nullptr;
    return row_at(sp->transforms, index);
}

// A kind outside the range from NSP_TECH_INDEP to NSP_DUAL gives -1, which callers can tell from
// 0, the answer when no such row is on or no table is set.
int nsp_transforms_count_kind(speed_param *sp, int kind) {
    if (kind < NSP_TECH_INDEP || kind > NSP_DUAL)
        return -1;
    if (sp->transforms == nullptr)
        return 0;
    int count = 0;
    for (int i = 0; i < array_n(sp->transforms); i++) {
        nsp_transform_t *row = row_at(sp->transforms, i);
        count += row->on && row->kind == kind;
    }
    return count;
}

int nsp_transforms_count_on(speed_param *sp) {
    if (sp->transforms == nullptr)
        return 0;
    int count = 0;
    for (int i = 0; i < array_n(sp->transforms); i++)
        count += row_at(sp->transforms, i)->on != 0;
    return count;
}

// Carries the delay record and the mapping over to the duplicate by hand. The delay record is
// copied only where the old node has one.
node_t *nsp_node_copy(node_t *old) {
    node_t *node = node_dup_no_daemons(old);
    if (node_slots_of(old)->delay != nullptr)
        delay_copy_node_record(old, node);
    map_dup(old, node);
    return node;
}

// Each node goes through nsp_node_copy, so that a trial starts with the delay and mapping data of
// the network it came from.
network_t *nsp_network_dup(network_t *network) {
    return network_dup_with(network, nsp_node_copy);
}

// Acts only under the mapped model. On success the old network is freed and the caller's pointer
// replaced, so node pointers taken earlier are no longer valid.
void nsp_map_if_needed(network_t **network, speed_param *sp) {
    if (*network == nullptr || sp->model != DELAY_MODEL_MAPPED)
        return;
    network_t *mapped = map_with_defaults(*network, lib_get_library(), 0.0, 1, 1);
    // A refusal leaves the network as it was, with the mapper's reason.
    if (mapped == nullptr) {
        std::fprintf(zeberr, "%s", error_string());
        return;
    }
    network_free(*network);
    *network = mapped;
}

// ---- Buffering for the transforms ----

buf_param_t *nsp_buffer_param_get(network_t *network, int model) {
    // While the record is held, the network and model arguments have no effect. To use another
    // model, nsp_buffer_param_free must be called first.
    if (buffer_record_held)
        return &buffer_record;
    buffer_record = buf_param_t{};
    // The option parser runs first, with no arguments, and the settings below then override what
    // it left. In the reverse order it could overwrite them.
    buf_parse_options(&buffer_record, 0, nullptr);
    // sp_buffer_node compares the number of sinks with this limit, so a node with one sink is left
    // alone and one with two is tried.
    buffer_record.fanout_limit = 2;
    buffer_record.trace = 0;
    buffer_record.tolerance = 0.5;
    buffer_record.only_one = 1;
    buffer_record.decompose = 0;
    const int mapped = model == DELAY_MODEL_MAPPED || model == DELAY_MODEL_LIBRARY;
    buf_init_lib_table(network, mapped, &buffer_record);
    buffer_record_held = true;
    return &buffer_record;
}

// Releases the library table and lets the next request build a new one. Calling it with nothing
// held does no harm.
void nsp_buffer_param_free() {
    if (!buffer_record_held)
        return;
    buf_free_lib_table(&buffer_record);
    buffer_record_held = false;
}

// Drops the record afterwards even if it was already held before the call, so a pointer to it from
// an earlier nsp_buffer_param_get must not be used past this point.
int nsp_resize_network(network_t *network, int model) {
    int changed = buf_recover_area(network, nsp_buffer_param_get(network, model));
    nsp_buffer_param_free();
    return changed;
}

// ---- Names and nodes ----

char *nsp_terminal_name(const char *name, char separator, int pin) {
    // A null name counts as empty. Name n12 with separator '#' and pin 3 gives n12#3. The string
    // is newly allocated and belongs to the caller.
    std::string text = name != nullptr ? name : "";
    text += separator;
    text += std::to_string(pin);
    return util_strsav(text.c_str());
}

node_t *nsp_find_node(network_t *network, const char *name) {
    // A copy is cut, never the caller's string.
    std::string base = name;
    // Searching from the end removes only the suffix, even if the name itself contains the
    // separator. The output separator is tried only when no input separator is found, and a name
    // with neither is looked up whole.
    size_t cut = base.rfind(NSP_INPUT_SEPARATOR);
    if (cut == std::string::npos)
        cut = base.rfind(NSP_OUTPUT_SEPARATOR);
    if (cut != std::string::npos)
        base.resize(cut);
    return network_find_node(network, base.c_str());
}

node_t *nsp_find_merged_node(network_t *network, st_table *renames, const char *name) {
    if (node_t *node = network_find_node(network, name))
        return node;
    const char *last = name;
    char *next;
    // Follows the renames to the end of the chain: with a renamed to b and b to c, the node c is
    // looked up. The table must hold no cycle, since the walk stops only at a name without an
    // entry.
    while (st_lookup(renames, last, &next))
        last = next;
    return network_find_node(network, last);
}

void nsp_split_output_name(network_t *network, const char *name, node_t **node, int *index) {
    std::string base = name;
    size_t cut = base.rfind(NSP_OUTPUT_SEPARATOR);
    util_assert_text(cut != std::string::npos,
                     "(ptr = strrchr(name, NSP_OUTPUT_SEPARATOR)) != NIL(char)", kSource);
    *index = std::atoi(base.c_str() + cut + 1);
    base.resize(cut);
    *node = network_find_node(network, base.c_str());
}

void nsp_replace_fanouts(node_t *node, node_t *replacement) {
    std::vector<std::pair<node_t *, int>> fanouts;
    lsGenerator gen;
    node_t *fanout;
    int pin;
    // The fanouts are collected first because patching changes the very list this walk runs over.
    foreach_fanout_pin(node, gen, fanout, pin) {
        fanouts.push_back({fanout, pin});
    }
    for (size_t i = fanouts.size(); i-- > 0;) {
        auto [fo, at] = fanouts[i];
        // A fanout that uses the node on several pins is patched more than once, and an earlier
        // patch may have moved its pins. The recorded pin is therefore used only if it still holds
        // the node; otherwise the fanin is found by pointer.
        if (at < fo->nin && fo->fanin[at] == node)
            node_patch_fanin_index(fo, at, replacement);
        else
            node_patch_fanin(fo, node, replacement);
    }
}

// Looks at direct fanouts only: an output reached through an inverter does not count.
int nsp_node_drives_po(node_t *node) {
    lsGenerator gen;
    node_t *fanout;
    foreach_fanout(node, gen, fanout) {
        if (node_function(fanout) == NODE_PO)
            return 1;
    }
    return 0;
}
