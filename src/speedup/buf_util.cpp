// The buffer records, the parameters of a buffering run, the gate table of
// buffers and inverters, the timing and gate operations that buffering
// shares, default terminal drives and loads, and the top_down entry points.
#include "buf_int.h"

#include "foundation/util.h"
#include "mapping/library.h"
#include "mapping/map.h"
#include "network/node_algebra.h"
#include "shell/shell.h"

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

using namespace buf_detail;

namespace {

const char *kSource = "buf_util";

// The record the top_down entry points work with; its table is rebuilt by
// each buf_init_top_down.
buf_param_t top_down_param;
// True from the first buf_init_top_down until buf_end_package; both test it before freeing the
// table of top_down_param.
bool top_down_table = false;

// Reference load of the last table build, for the printed delays.
double reference_load = 0.0;

// Reached from buf_init_package and from the first record made by buf_node_record, whichever comes
// first; the static flag keeps the second call from registering the same daemons again.
void register_daemons() {
    static bool registered = false;
    if (registered)
        return;
    registered = true;
    node_register_daemon(DAEMON_ALLOC, buf_node_alloc_daemon);
    node_register_daemon(DAEMON_FREE, buf_node_free_daemon);
}

// Phase 3 (unknown) counts as inverting here too, so such an entry sits in the front part of the
// table.
bool inverting(const buf_gate_t *e) {
    return e->phase != 2;
}

// An entry owns its array of gate pointers but not the library gates these point to.
void free_entry(lsGeneric data) {
    buf_gate_t *e = (buf_gate_t *)data;
    FREE(e->gates);
    FREE(e);
}

// The non-inverting unit-fanout entry, then its inverting copy, both in
// front.
void add_unit_entries(buf_param_t *bp) {
    buf_add_gate(bp->gate_list, bp, nullptr, nullptr);
    buf_gate_t *buffer;
    lsFirstItem(bp->gate_list, &buffer);
    // The struct copy would leave both entries pointing at one gates array, and free_entry would
    // then free it twice; hence the separate array below.
    buf_gate_t *inverter = ALLOC(buf_gate_t, 1);
    *inverter = *buffer;
    inverter->gates = ALLOC(lib_gate_t *, 1);
    inverter->gates[0] = nullptr;
    inverter->phase = 1;
    // This path skips the sort, so the inverter must go in front by hand. The index then has
    // gates[0] inverting, gates[1] not, and num_inv = 1.
    lsNewBegin(bp->gate_list, inverter);
}

// Each size in the gate's class becomes an entry of its own; a gate without a class is entered
// alone.
void add_class(lsList list, buf_param_t *bp, lib_gate_t *gate) {
    lib_class_t *c = lib_gate_class(gate);
    if (c == nullptr) {
        buf_add_gate(list, bp, nullptr, gate);
        return;
    }
    for (ls_item *item = c->gates->first; item != nullptr; item = item->next)
        buf_add_gate(list, bp, nullptr, (lib_gate_t *)item->data);
}

// The gate's input pin names in pin order.
std::vector<char *> pin_names(lib_gate_t *gate) {
    std::vector<char *> names;
    for (int i = 0; i < lib_gate_num_in(gate); i++)
        names.push_back(lib_gate_pin_name(gate, i, 1));
    return names;
}

// Pairs formals[i] with actuals[i], so both lists must be in the same pin order. They are passed
// by value because lib_set_gate takes plain mutable arrays.
void bind(node_t *node, lib_gate_t *gate, std::vector<char *> formals,
          std::vector<node_t *> actuals) {
    int bound = lib_set_gate(node, gate, formals.data(), actuals.data(), (int)actuals.size());
    util_assert(bound, kSource);
}

// The worse of the two edges: required 5:4 against arrival 3:3 gives min(2, 1) = 1.
double slack_of(delay_time_t required, delay_time_t arrival) {
    return std::min(required.rise - arrival.rise, required.fall - arrival.fall);
}

int top_down_init_entry(network_t *network, int mode, int debug) {
    return buf_init_top_down(network, mode, debug);
}

// The initializers are positional, so their order must follow the members of top_down_buffering_t.
const top_down_buffering_t kTopDownHooks = {
    top_down_init_entry, buf_top_down_recur, buf_set_gate,
    buf_get_model,       buf_get_wire_load,  buf_set_required_time,
    buf_set_drive,       buf_set_phase,      buf_required_through};

} // namespace

namespace buf_detail {

// Value form of buf_required_through: req is a copy, so the caller's pair stays as it was and the
// result can be used inside an expression.
delay_time_t through(int phase, delay_time_t block, delay_time_t drive, double load,
                     delay_time_t req) {
    buf_required_through(phase, block.rise, block.fall, drive.rise, drive.fall, load, &req);
    return req;
}

// A recorded critical fanin wins over a fresh computation. A computed one is returned without
// being stored, so the record keeps its -1 until buf_node_setup or a gate operation sets it.
int crit_pin(node_t *node, int model) {
    buf_node_t *r = BUF(node);
    if (r->cfi >= 0)
        return r->cfi;
    if (node->nin == 0)
        return 0;
    return buf_crit_fanin(node, model);
}

// Carries the requirement from the critical input back over the load-dependent part of the
// driver's delay that this input causes. With req 10, drive 0.2 and an input load of 3 the result
// is 10 - 0.6 = 9.4.
delay_time_t driver_required(node_t *node, buf_param_t *bp) {
    buf_node_t *r = BUF(node);
    double load = buf_input_load(node, bp->model);
    return {r->req.rise - r->drive.rise * load, r->req.fall - r->drive.fall * load};
}

delay_pin_t *gate_pin(lib_gate_t *gate, int i) {
    static delay_pin_t no_delay;
    int k = i;
    node_t *function = lib_gate_function(gate);
    // delay_info follows the order of the gate network's primary inputs, while i counts the fanins
    // of the gate's function. The two orders may differ, so fanin i is looked up in the input list
    // and its position becomes k.
    if (function != nullptr && function->type != PRIMARY_INPUT && i < function->nin) {
        k = 0;
        ls_item *item = gate->network->pi->first;
        while (item != nullptr && item->data != function->fanin[i]) {
            item = item->next;
            k++;
        }
    }
    if (gate->delay_info != nullptr && k < lib_gate_num_in(gate) && gate->delay_info[k] != nullptr)
        return gate->delay_info[k];
    // The static record is handed out by pointer, so it is filled again on each call; a change
    // made through an earlier pointer cannot leak into a later answer.
    no_delay = {{0.0, 0.0}, {0.0, 0.0}, 2, 0.0, BUF_NO_REQUIREMENT, {0.0, 0.0}};
    return &no_delay;
}

// Version x counts within the entry's own phase, so a change of version never flips the signal.
// With num_inv = 3 and num_gates = 5, a buffer's x = 1 gives gates[4], while x = 2 would be index
// 5 and gives NULL.
buf_gate_t *version_entry(buf_param_t *bp, buf_gate_t *entry, int x) {
    int first = inverting(entry) ? 0 : bp->num_inv;
    int end = inverting(entry) ? bp->num_inv : bp->num_gates;
    return x >= 0 && first + x < end ? bp->gates[first + x] : nullptr;
}

// Puts version x on the node and returns the timing of the resulting cell, which callers need to
// carry required times on. A bound library gate takes precedence over the record's state; *changed
// reports whether the cell differs from the one before.
cell_t give_version(network_t *network, buf_param_t *bp, node_t *node, int x, bool replace,
                    const char *source, bool *changed) {
    *changed = false;
    if (node->type == PRIMARY_INPUT)
        return {{0.0, 0.0}, {0.0, 0.0}, 2, BUF_NO_REQUIREMENT};
    buf_node_t *r = BUF(node);
    if (lib_gate_t *gate = lib_gate_of(node)) {
        lib_gate_t *root = gate;
        // Without replace a bound gate stays and x is ignored; the timing returned is that of the
        // present gate. Table entries below take x in either case.
        if (replace) {
            root = buf_gate_version(gate, x);
            util_assert_text(root != NIL(lib_gate_t), "root_gate != NIL(lib_gate_t)", source);
            r->impl = root;
            buf_replace_gate(node, gate, root);
            *changed = root != gate;
        }
        delay_pin_t *p = gate_pin(root, crit_pin(node, bp->model));
        return {p->block, p->drive, p->phase, p->max_load};
    }
    if (r->state == BUF_TABLE) {
        buf_gate_t *entry = version_entry(bp, (buf_gate_t *)r->impl, x);
        util_assert_text(entry != nullptr, "version != NIL(buf_gate_t)", source);
        *changed = entry != r->impl;
        r->impl = entry;
        // buf_implement_node sets cfi to 0 when it binds gates, so the critical fanin is saved
        // around the call. The entry's own numbers are returned afterwards because they cover a
        // whole chain, whereas the node then holds just its first gate.
        int cfi = r->cfi;
        buf_implement_node(network, node);
        r->cfi = cfi;
        return {entry->block, entry->drive, entry->phase, entry->max_load};
    }
    // Neither a gate nor a table entry: the same unit-fanout figures that buf_add_gate gives an
    // entry without a gate.
    return {{1.0, 1.0}, {0.2, 0.2}, 2, BUF_NO_REQUIREMENT};
}

// The recorded pin is used as long as it still reads from, which keeps the move exact when a sink
// reads the same node on several pins. A stale or unset pin falls back to a search by node.
void move_sink(buf_fanout_t *sink, node_t *from, node_t *to, const char *text, const char *source) {
    node_t *fo = sink->fanout;
    int moved;
    if (sink->pin >= 0 && sink->pin < fo->nin && fo->fanin[sink->pin] == from)
        moved = node_patch_fanin_index(fo, sink->pin, to);
    else
        moved = node_patch_fanin(fo, from, to);
    util_assert_text(moved, text, source);
}

// The range is half open, [from, to), so an empty one gives 0 and neighbouring ranges can share a
// bound.
double sink_load(const buf_fanout_t *sinks, int from, int to) {
    double load = 0.0;
    for (int i = from; i < to; i++)
        load += sinks[i].load;
    return load;
}

// Each edge gets its own minimum, so rise and fall may come from different sinks. An empty range
// returns the huge_pair() start value.
delay_time_t sink_min_req(const buf_fanout_t *sinks, int from, int to) {
    delay_time_t req = huge_pair();
    for (int i = from; i < to; i++)
        req = delay_pair_min(req, sinks[i].req);
    return req;
}

// Records the choice without touching the network; the gates are bound later, by
// buf_implement_node.
void set_table_entry(node_t *node, buf_gate_t *entry) {
    buf_node_t *r = BUF(node);
    r->state = BUF_TABLE;
    r->impl = entry;
}

// Compares addresses, not contents: a copy of the top_down record does not qualify.
bool buf_reads_records(const buf_param_t *bp) {
    return bp == &top_down_param;
}

} // namespace buf_detail

// ---- Package start and stop ----

void buf_init_package() {
    register_daemons();
    top_down_set_buffering(&kTopDownHooks);
}

void buf_end_package() {
    // The hooks go first, so that nothing can reach the table through them once it is freed.
    top_down_set_buffering(nullptr);
    if (top_down_table)
        buf_free_lib_table(&top_down_param);
    top_down_table = false;
}

// ---- Buffer records ----

buf_node_t *buf_node_record(node_t *node) {
    if (node->buffer == nullptr) {
        // Nodes made before the daemons existed get their record here; the
        // release daemon must then exist too.
        register_daemons();
        buf_node_alloc_daemon(node);
    }
    return (buf_node_t *)node->buffer;
}

// The critical fanin starts at -1, which makes crit_pin compute one, and the state at BUF_NONE,
// which lets buf_node_setup pick a table entry.
void buf_node_alloc_daemon(node_t *node) {
    buf_node_t *r = ALLOC(buf_node_t, 1);
    *r = {BUF_NONE, nullptr, -1, 0.0, {0.0, 0.0}, {0.0, 0.0}, 0};
    node->buffer = r;
}

// Clearing the slot matters: buf_node_record takes any non-null pointer there for a live record.
void buf_node_free_daemon(node_t *node) {
    if (node->buffer != nullptr)
        util_release(node->buffer);
    node->buffer = nullptr;
}

delay_time_t buf_get_required_time(node_t *node) {
    return BUF(node)->req;
}

void buf_set_required_time(node_t *node, double rise, double fall) {
    BUF(node)->req = {rise, fall};
}

void buf_set_drive(node_t *node, double rise, double fall) {
    BUF(node)->drive = {rise, fall};
}

void buf_set_phase(node_t *node, int phase) {
    BUF(node)->phase = phase;
}

// Before the first buf_init_top_down this is the member default, 0; the same goes for the wire
// load below.
int buf_get_model() {
    return top_down_param.model;
}

double buf_get_wire_load() {
    return top_down_param.wire_load;
}

// ---- Parameters and options ----

void buf_set_default_param(buf_param_t *bp) {
    // Settings alone are reset. The gate table, model, wire load and critical slack keep their
    // values, so a built table is neither freed nor lost here.
    bp->trace = 0;
    bp->tolerance = 2e-06;
    bp->only_one = 0;
    bp->decompose = 0;
    bp->debug = 0;
    bp->fanout_limit = 2;
    // The sum of the three transformation bits: 1 + 2 + 4.
    bp->transforms = 7;
    bp->only_max_load = 0;
    bp->interactive = 0;
}

int buf_parse_options(buf_param_t *bp, int argc, char **argv) {
    buf_set_default_param(bp);
    // Without arguments the defaults stand and the parse succeeds.
    if (argc == 0 || argv == nullptr)
        return 0;
    int c;
    while ((c = util_next_option(argc, argv, "cdLTDf:v:l:")) != -1) {
        switch (c) {
        case 'c':
            bp->only_one = 1;
            break;
        case 'd':
            bp->decompose = 1;
            break;
        case 'L':
            bp->only_max_load = 1;
            break;
        case 'T':
            bp->trace = 1;
            break;
        case 'D':
            bp->debug = 1;
            break;
        case 'f': {
            // atoi gives 0 for text that is no number, which the range test below rejects. A valid
            // value is a bit set: 5 = 4 + 1 selects trans2 and repowering.
            int n = std::atoi(util_option_arg);
            if (n < 1 || n > 7) {
                error_append("ERROR: Valid range of -f option is 1 to 7\n");
                return 1;
            }
            bp->transforms = n;
            break;
        }
        // Shares its field with -D, so the later of the two options on the command line wins.
        case 'v':
            bp->debug = std::atoi(util_option_arg);
            break;
        case 'l':
            bp->fanout_limit = std::atoi(util_option_arg);
            break;
        default:
            error_append("buffering: Unknown option\n");
            return 1;
        }
    }
    return 0;
}

void buf_usage() {
    for (const char *line :
         {"Usage: buffer_opt [-l #] [-cdTDL] [-f #] [-v #] [node_list]\n",
          "\t-l \t#\t: Fanout limit (default = 2)\n",
          "\t-c \t\t: Buffer only one node in the pass\n",
          "\t-d \t\t: Docompose complex gates as part of buffering\n",
          "\t-T \t\t: Print the delay as algorithm proceeds\n",
          "\t-L \t\t: Only satisfy the max_load constraints\n", "\t-D \t\t: Debugging option\n",
          "\t-f \t#\t: Fanout transformations to use (default = 7)\n",
          "\t-v \t#\t: Verbosity level (1-100)\n"})
        std::fputs(line, zebout);
}

// ---- Gate table ----

int buf_init_lib_table(network_t *network, int force_mapped, buf_param_t *bp) {
    // Set before the table is built, because buf_add_gate adds the wire load to the pin load
    // between the gates of a chain.
    bp->wire_load = compute_wire_load(network, 1);
    bp->buffered = st_new_table(st_compare_pointers, st_hash_pointer);
    library_t *library = nullptr;
    if (force_mapped || lib_network_is_mapped(network)) {
        library = lib_get_library();
        bp->model = DELAY_MODEL_MAPPED;
    } else {
        bp->model = DELAY_MODEL_UNIT_FANOUT;
    }
    double min_block;
    // The factor 2.0 affects just the reference load behind the printed delays, not the entries
    // themselves.
    int fallback = buf_build_lib_table(library, 2.0, bp, &min_block);
    bp->min_block = min_block;
    buf_index_lib_table(bp);
    return fallback;
}

// The entries are freed through the list, their owner; the gates array merely indexes them, so
// freeing it releases no entry. The counts and pointers are cleared so that the record can take a
// new table.
void buf_free_lib_table(buf_param_t *bp) {
    if (bp->gate_list != nullptr)
        buf_free_gate_list(bp->gate_list);
    bp->gate_list = nullptr;
    FREE(bp->gates);
    bp->num_gates = bp->num_inv = 0;
    if (bp->buffered != nullptr)
        st_release_table(bp->buffered);
    bp->buffered = nullptr;
}

int buf_build_lib_table(library_t *library, double factor, buf_param_t *bp, double *min_block) {
    *min_block = 0.0;
    bp->gate_list = lsNewList();
    lib_gate_t *inverter = speed_get_inverter(library);
    // Without an inverter the library's buffers are not looked at either: the table is the two
    // unit entries, and min_block stays 0.
    if (inverter == nullptr) {
        add_unit_entries(bp);
        return 1;
    }
    reference_load = factor * gate_pin(inverter, 0)->load;
    add_class(bp->gate_list, bp, inverter);
    if (lib_gate_t *buffer = speed_get_buffer(library))
        add_class(bp->gate_list, bp, buffer);
    // Brings the inverting entries to the front and the larger areas first within each phase.
    // buf_index_lib_table, version_entry and buf_set_default_io all depend on this order.
    lsSort(bp->gate_list, buf_gate_compare);
    // The smallest block delay, over both edges, of the non-inverting entries. A table of
    // inverters alone leaves least at SPEED_HUGE, and min_block then keeps its 0.
    double least = SPEED_HUGE;
    for (ls_item *item = bp->gate_list->first; item != nullptr; item = item->next) {
        buf_gate_t *e = (buf_gate_t *)item->data;
        if (!inverting(e))
            least = std::min({least, e->block.rise, e->block.fall});
    }
    if (bp->debug > 10)
        buf_print_lib_table(zebout, bp->gate_list);
    if (least != SPEED_HUGE)
        *min_block = least;
    return 0;
}

// Makes one entry and puts it at the front of the list, which then owns it. A NULL chain gives a
// single-gate entry, of unit figures if the gate is NULL too; otherwise the gate is appended to a
// copy of the chain, and the chain itself stays as it was.
void buf_add_gate(lsList list, buf_param_t *bp, buf_gate_t *chain, lib_gate_t *gate) {
    buf_gate_t *e = ALLOC(buf_gate_t, 1);
    if (chain == nullptr) {
        e->n_gates = 1;
        e->gates = ALLOC(lib_gate_t *, 1);
        e->gates[0] = gate;
        if (gate == nullptr) {
            e->area = 1.0;
            e->ipcap = 1.0;
            e->max_load = SPEED_HUGE;
            e->phase = 2;
            e->block = {1.0, 1.0};
            e->drive = {0.2, 0.2};
        } else {
            delay_pin_t *pin = gate_pin(gate, 0);
            e->area = lib_gate_area(gate);
            e->ipcap = pin->load;
            e->max_load = pin->max_load;
            e->phase = pin->phase;
            e->block = pin->block;
            e->drive = pin->drive;
        }
    } else {
        delay_pin_t *pin = gate_pin(gate, 0);
        e->n_gates = chain->n_gates + 1;
        e->gates = ALLOC(lib_gate_t *, e->n_gates);
        for (int i = 0; i < chain->n_gates; i++)
            e->gates[i] = chain->gates[i];
        e->gates[chain->n_gates] = gate;
        // The chain is taken to invert and the new gate to invert back, so the pair counts as
        // non-inverting.
        e->phase = 2;
        e->area = chain->area + lib_gate_area(gate);
        double load = bp->wire_load + pin->load;
        // A rising output needs the last gate's input to fall, so the chain contributes its fall
        // figures, and the reverse below. With wire load 0.5, pin load 1.5, chain drive 0.2 and
        // both blocks 1.0, the result is 0.2 * 2 + 1 + 1 = 2.4.
        e->block.rise = chain->drive.fall * load + chain->block.fall + pin->block.rise;
        e->block.fall = chain->drive.rise * load + chain->block.rise + pin->block.fall;
        // The output side comes from the last gate, whereas ipcap stays that of the first, the one
        // the chain's driver sees.
        e->drive = pin->drive;
        e->ipcap = chain->ipcap;
        e->max_load = pin->max_load;
    }
    lsNewBegin(list, e);
}

// Requires a list with the inverting entries in front: num_inv is a plain count, yet it serves as
// the index where the non-inverting part begins.
void buf_index_lib_table(buf_param_t *bp) {
    int n = lsLength(bp->gate_list);
    // At least one slot is allocated, so an empty list still gets an array.
    bp->gates = ALLOC(buf_gate_t *, n > 0 ? n : 1);
    bp->num_inv = 0;
    int i = 0;
    for (ls_item *item = bp->gate_list->first; item != nullptr; item = item->next) {
        buf_gate_t *e = (buf_gate_t *)item->data;
        bp->gates[i++] = e;
        if (inverting(e))
            bp->num_inv++;
    }
    bp->num_gates = n;
}

// With larger areas first, gates[num_inv - 1] is the smallest inverter and gates[num_gates - 1]
// the smallest buffer, if the table has any.
int buf_gate_compare(lsGeneric a, lsGeneric b) {
    const buf_gate_t *x = (const buf_gate_t *)a, *y = (const buf_gate_t *)b;
    if (inverting(x) != inverting(y))
        return inverting(x) ? -1 : 1;
    if (x->area > y->area)
        return -1;
    if (x->area < y->area)
        return 1;
    return 0;
}

void buf_print_lib_table(FILE *stream, lsList list) {
    std::fputs("type        name       area ipcap  blck_r blck_f drve_r drve_f rise   fall\n",
               stream);
    std::fprintf(stream, "%s\n", std::string(74, '-').c_str());
    for (ls_item *item = list->first; item != nullptr; item = item->next) {
        buf_gate_t *e = (buf_gate_t *)item->data;
        // The last two columns are block + drive * load at the reference load of the last table
        // build: block 1.0, drive 0.2 and load 2.0 print as 1.4.
        std::fprintf(stream, "%s    %-14s %5.1f %-6.3f %-6.3f %-6.3f %-6.3f %-6.3f %-6.3f %-6.3f\n",
                     e->phase == 1 ? "INV" : "BUF", buf_gate_name(e), e->area, e->ipcap,
                     e->block.rise, e->block.fall, e->drive.rise, e->drive.fall,
                     reference_load * e->drive.rise + e->block.rise,
                     reference_load * e->drive.fall + e->block.fall);
    }
}

void buf_free_gate_list(lsList list) {
    lsDestroy(list, free_entry);
}

// A chain's gate names are joined with '-', input side first.
const char *buf_gate_name(buf_gate_t *entry) {
    static std::string name;
    if (entry == nullptr)
        name = "NONE";
    else if (entry->gates[0] == nullptr)
        name = "UNIT_FAN";
    else {
        name.clear();
        for (int i = 0; i < entry->n_gates; i++) {
            if (i > 0)
                name += '-';
            name += lib_gate_name(entry->gates[i]);
        }
    }
    return name.c_str();
}

const char *buf_node_impl_name(node_t *node) {
    // A string separate from that of buf_gate_name, whose text is copied here. The record's state
    // decides which type impl is cast to, so the two must be set together.
    static std::string name;
    if (node == nullptr)
        name = "--NONE--";
    else if (node->type == PRIMARY_INPUT)
        name = "NODE_PI";
    else if (BUF(node)->state == BUF_TABLE)
        name = buf_gate_name((buf_gate_t *)BUF(node)->impl);
    else if (BUF(node)->state == BUF_GATE)
        name = lib_gate_name((lib_gate_t *)BUF(node)->impl);
    else
        name = "-NONE-";
    return name.c_str();
}

// ---- Timing operations ----

void buf_required_at_input(int phase, delay_time_t *req, double delay_rise, double delay_fall) {
    // An inverting pin turns an input rise into an output fall, so its edges cross. For req 10:8
    // and delays 2:1, phase 1 gives 7:8, phase 2 gives 8:7, and phase 3 takes the tighter of both,
    // 7:7. Locals hold the result because both old values are still needed.
    double rise = BUF_NO_REQUIREMENT, fall = BUF_NO_REQUIREMENT;
    if (phase == 1 || phase == 3) {
        rise = std::min(rise, req->fall - delay_fall);
        fall = std::min(fall, req->rise - delay_rise);
    }
    if (phase == 2 || phase == 3) {
        rise = std::min(rise, req->rise - delay_rise);
        fall = std::min(fall, req->fall - delay_fall);
    }
    *req = {rise, fall};
}

// The delay per edge is block + drive * load, so block 1.0, drive 0.2 and load 5 take 2.0 off the
// requirement before the phase decides which edge it lands on.
void buf_required_through(int phase, double block_rise, double block_fall, double drive_rise,
                          double drive_fall, double load, delay_time_t *req) {
    buf_required_at_input(phase, req, block_rise + drive_rise * load,
                          block_fall + drive_fall * load);
}

// Returns the pin with the least slack; on a tie the lowest index stays, since the test is strict.
// Pins without a required time are passed over, and 0 is returned if none has one.
int buf_crit_fanin(node_t *node, int model) {
    if (node->nin == 1)
        return 0;
    int index = 0;
    double best = SPEED_HUGE;
    for (int i = 0; i < node->nin; i++) {
        delay_time_t required;
        if (!delay_wire_required_time(node, i, (delay_model_t)model, &required))
            continue;
        double slack = slack_of(required, delay_arrival_time(node->fanin[i]));
        if (slack < best) {
            best = slack;
            index = i;
        }
    }
    return index;
}

void buf_set_crit_threshold(network_t *network, buf_param_t *bp) {
    double least = SPEED_HUGE;
    for (ls_item *item = network->po->first; item != nullptr; item = item->next)
        least = std::min(least, GETMIN(delay_slack_time((node_t *)item->data)));
    // A positive worst slack, or a network without outputs, sets the bar at -1. Otherwise nodes
    // within the tolerance of the worst slack count as critical: a worst slack of -3 with
    // tolerance 2e-06 gives -2.999998, which absorbs rounding.
    bp->crit_slack = least > 0 ? -1.0 : least + bp->tolerance;
}

// One edge at or below the threshold is enough.
int buf_node_is_critical(node_t *node, buf_param_t *bp) {
    delay_time_t slack = delay_slack_time(node);
    return slack.rise <= bp->crit_slack || slack.fall <= bp->crit_slack;
}

void buf_sink_required(node_t *node, buf_param_t *bp, int pin, delay_time_t *req, double *load) {
    *req = PLUS_INFINITY;
    // The result is ignored on purpose: the infinite pair set above stands for a pin that has no
    // required time.
    delay_wire_required_time(node, pin, (delay_model_t)bp->model, req);
    *load = get_pin_delay(node, pin, (delay_model_t)bp->model)->load + bp->wire_load;
}

double buf_input_load(node_t *node, int model) {
    if (node->type == PRIMARY_INPUT)
        return 0.0;
    buf_node_t *r = BUF(node);
    // A node in table state may have no gate bound yet, so its load comes from the entry rather
    // than from the delay model.
    if (r->state == BUF_TABLE)
        return ((buf_gate_t *)r->impl)->ipcap;
    return get_pin_delay(node, crit_pin(node, model), (delay_model_t)model)->load;
}

// Looks at the cell behind the critical fanin, not at the node itself. A node without a driver
// gets a zero drive and phase 2, so its load costs nothing upstream.
delay_time_t buf_driver_drive(node_t *node, int model, int *phase) {
    if (node->type == PRIMARY_INPUT || node->nin == 0) {
        *phase = 2;
        return {0.0, 0.0};
    }
    node_t *fanin = node->fanin[crit_pin(node, model)];
    buf_node_t *r = BUF(fanin);
    if (fanin->type != PRIMARY_INPUT && r->state == BUF_TABLE) {
        buf_gate_t *e = (buf_gate_t *)r->impl;
        *phase = e->phase;
        return e->drive;
    }
    delay_pin_t *p = get_pin_delay(fanin, 0, (delay_model_t)model);
    *phase = p->phase;
    return p->drive;
}

// Fills the record from the network's current timing, so the delay trace must be up to date. A
// bound gate overrides whatever the record said; a node without gate or earlier choice starts with
// the last table entry.
void buf_node_setup(node_t *node, buf_param_t *bp) {
    delay_model_t model = (delay_model_t)bp->model;
    buf_node_t *r = BUF(node);
    if (lib_gate_t *gate = lib_gate_of(node)) {
        r->state = BUF_GATE;
        r->impl = gate;
    } else if (r->state == BUF_NONE) {
        r->state = BUF_TABLE;
        r->impl = bp->gates[bp->num_gates - 1];
    }
    // Must precede the rest: the phase and delay are those of this pin, and buf_driver_drive finds
    // the driver through the recorded index.
    r->cfi = buf_crit_fanin(node, model);
    int phase = get_pin_delay(node, r->cfi, model)->phase;
    delay_time_t d = delay_node_pin(node, r->cfi, model);
    // Starts as the requirement at the node's output; the next call carries it back through the
    // critical pin, which is where req is defined to hold.
    r->req = delay_required_time(node);
    buf_required_at_input(phase, &r->req, d.rise, d.fall);
    r->load = delay_load(node);
    r->drive = buf_driver_drive(node, model, &r->phase);
}

// Guards the non-critical inputs: a version that helps the critical pin may slow another one.
// Returns 1 when the worst slack over all inputs would drop, say from 1.5 to 1.2, given the output
// requirement and load passed in.
int buf_other_input_check(node_t *node, buf_param_t *bp, int version, double req_rise,
                          double req_fall, double load) {
    lib_gate_t *gate = lib_gate_of(node);
    if (gate == nullptr || node->nin <= 1)
        return 0;
    lib_gate_t *root = buf_gate_version(gate, version);
    util_assert_text(root != NIL(lib_gate_t), "root_gate != NIL(lib_gate_t)", kSource);
    double before = SPEED_HUGE, after = SPEED_HUGE;
    for (int i = 0; i < node->nin; i++) {
        delay_time_t arrival = delay_arrival_time(node->fanin[i]);
        delay_time_t wire = PLUS_INFINITY;
        delay_wire_required_time(node, i, (delay_model_t)bp->model, &wire);
        before = std::min(before, slack_of(wire, arrival));
        // The requirement at input i as it would be with the new version, through that version's
        // own pin i.
        delay_time_t req = through_pin(*gate_pin(root, i), load, {req_rise, req_fall});
        after = std::min(after, slack_of(req, arrival));
    }
    if (after < before) {
        if (bp->debug > 10) {
            std::fputs("WARNING: slack increase at other input\n", zebout);
            std::fprintf(zebout, "\tNode %s, gate %s, R=%.3f:%.3f, L=%.3f\n", node_name(node),
                         lib_gate_name(root), req_rise, req_fall, load);
        }
        return 1;
    }
    return 0;
}

// ---- Gate operations ----

lib_gate_t *buf_gate_version(lib_gate_t *gate, int k) {
    // k is a position in the class list. A gate without a class has itself as version 0 and no
    // others; a k outside the list gives NULL, which callers must test.
    lib_class_t *c = lib_gate_class(gate);
    if (c == nullptr)
        return k == 0 ? gate : nullptr;
    int i = 0;
    for (ls_item *item = c->gates->first; item != nullptr; item = item->next, i++)
        if (i == k)
            return (lib_gate_t *)item->data;
    return nullptr;
}

// Fanin i is bound to pin i of the gate. The record follows, with the critical fanin back at 0, so
// a caller that needs the old index must save it.
void buf_set_gate(node_t *node, lib_gate_t *gate) {
    bind(node, gate, pin_names(gate), std::vector<node_t *>(node->fanin, node->fanin + node->nin));
    buf_node_t *r = BUF(node);
    r->state = BUF_GATE;
    r->impl = gate;
    r->cfi = 0;
}

// Rebinds the same fanins and leaves the record alone; give_version updates impl itself. Two gates
// without a class pass the test as well, which covers a gate replaced by itself.
void buf_replace_gate(node_t *node, lib_gate_t *gate, lib_gate_t *new_gate) {
    util_assert_text(lib_gate_class(gate) == lib_gate_class(new_gate),
                     "lib_gate_class(gate) == lib_gate_class(pref_gate)", kSource);
    bind(node, new_gate, pin_names(new_gate),
         std::vector<node_t *>(node->fanin, node->fanin + node->nin));
}

void buf_set_single_gate(node_t *node, node_t *fanin, lib_gate_t *gate) {
    bind(node, gate, {lib_gate_pin_name(gate, 0, 1)}, {fanin});
}

// Turns a recorded table entry into bound gates, adding a node for each gate of a chain after the
// first. Unit entries and nodes not in table state are left as they are. The node returned is the
// input end of the chain, not its output.
node_t *buf_implement_node(network_t *network, node_t *node) {
    if (node == nullptr || node->type == PRIMARY_INPUT)
        return node;
    buf_node_t *r = BUF(node);
    if (r->state != BUF_TABLE)
        return node;
    buf_gate_t *e = (buf_gate_t *)r->impl;
    if (e->gates[0] == nullptr)
        return node;
    std::vector<node_t *> fanouts;
    // The readers must be collected before the chain grows: later the node's fanouts include the
    // next chain node, which has to keep reading it.
    if (e->n_gates > 1) {
        lsGenerator gen;
        node_t *fanout;
        foreach_fanout(node, gen, fanout) {
            fanouts.push_back(fanout);
        }
    }
    buf_set_single_gate(node, node->fanin[0], e->gates[0]);
    r->state = BUF_GATE;
    r->cfi = 0;
    r->impl = e->gates[0];
    node_t *last = node;
    for (int j = 1; j < e->n_gates; j++) {
        node_t *next = node_literal(last, 1);
        network_add_node(network, next);
        buf_set_single_gate(next, last, e->gates[j]);
        buf_node_t *rn = BUF(next);
        rn->state = BUF_GATE;
        rn->cfi = 0;
        rn->impl = e->gates[j];
        last = next;
    }
    // Just the readers saved earlier move to the chain's output; moving the second gate too would
    // make a loop.
    for (node_t *fanout : fanouts)
        util_assert_text(node_patch_fanin(fanout, node, last),
                         "node_patch_fanin(fanouts[i], node, fanin)", kSource);
    return node;
}

// ---- Primary input drives and output loads ----

void buf_set_default_io(network_t *network, buf_param_t *bp, st_table **po_table,
                        st_table **pi_table) {
    *po_table = st_new_table(st_compare_pointers, st_hash_pointer);
    *pi_table = st_new_table(st_compare_pointers, st_hash_pointer);
    // The table runs from large to small, so this is the second smallest inverter, or the only
    // one: num_inv 4 gives index 2, 1 gives 0, and 0 gives -1, which selects the fixed defaults.
    int k = bp->num_inv > 1 ? bp->num_inv - 2 : bp->num_inv - 1;
    bool from_table = bp->model == DELAY_MODEL_MAPPED && k >= 0;
    double load = from_table ? bp->gates[k]->ipcap : 1.0;
    for (ls_item *item = network->po->first; item != nullptr; item = item->next) {
        node_t *po = (node_t *)item->data;
        // A negative value means not set. The outputs given a default are noted in the table, so
        // that the undo leaves loads set by others alone.
        if (delay_get_parameter(po, DELAY_OUTPUT_LOAD) < 0) {
            delay_set_parameter(po, DELAY_OUTPUT_LOAD, load);
            st_insert(*po_table, po, nullptr);
        }
    }
    if (st_count(*po_table) > 0 && bp->interactive)
        std::fprintf(zebout, "WARNING: Unspecified primary output loads assumed to be %6.4f\n",
                     load);
    delay_time_t drive = from_table ? bp->gates[k]->drive : delay_time_t{0.2, 0.2};
    for (ls_item *item = network->pi->first; item != nullptr; item = item->next) {
        node_t *pi = (node_t *)item->data;
        // One missing edge is enough for the pair to count as unset, and both edges are then
        // written.
        if (delay_get_parameter(pi, DELAY_DRIVE_RISE) < 0 ||
            delay_get_parameter(pi, DELAY_DRIVE_FALL) < 0) {
            delay_set_parameter(pi, DELAY_DRIVE_RISE, drive.rise);
            delay_set_parameter(pi, DELAY_DRIVE_FALL, drive.fall);
            st_insert(*pi_table, pi, nullptr);
        }
    }
    if (st_count(*pi_table) > 0 && bp->interactive)
        std::fprintf(zebout,
                     "WARNING: Unspecified primary input drive assumed to be  (%6.4f:%6.4f)\n",
                     drive.rise, drive.fall);
}

void buf_reset_default_io(st_table *po_table, st_table *pi_table) {
    st_generator *gen;
    node_t *node;
    char *unused;
    // The keys alone carry information; the values were stored as NULL.
    st_foreach_item(po_table, gen, &node, &unused) {
        delay_set_parameter(node, DELAY_OUTPUT_LOAD, DELAY_NOT_SET);
    }
    st_foreach_item(pi_table, gen, &node, &unused) {
        delay_set_parameter(node, DELAY_DRIVE_RISE, DELAY_NOT_SET);
        delay_set_parameter(node, DELAY_DRIVE_FALL, DELAY_NOT_SET);
    }
    st_release_table(po_table);
    st_release_table(pi_table);
}

// ---- The top_down entry points ----

int buf_init_top_down(network_t *network, int mode, int debug) {
    // The old table must go before the build below overwrites the pointers to it.
    if (top_down_table)
        buf_free_lib_table(&top_down_param);
    buf_set_default_param(&top_down_param);
    top_down_param.transforms = mode;
    top_down_param.debug = debug;
    top_down_table = true;
    // The 1 forces the mapped model and a library lookup even if the network is not mapped yet.
    return buf_init_lib_table(network, 1, &top_down_param);
}

int buf_top_down_recur(network_t *network, buf_fanout_data_t *fanout_data) {
    // top_down carried the root's required time back through its pin 0; the
    // fresh root has no critical pin of its own yet.
    buf_node_t *r = BUF(fanout_data->root);
    if (r->cfi < 0)
        r->cfi = 0;
    // Starts at zero for each top-level call and is shared by the nested ones. The two SPEED_HUGE
    // targets set no bound that could be met early, so the call aims for as large a saving as it
    // can get.
    int counter = 0;
    return buf_recursive_buffer(network, &top_down_param, fanout_data, SPEED_HUGE, SPEED_HUGE,
                                &counter);
}
