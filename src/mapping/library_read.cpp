// Building a library from gate models: patterns, gates, classes and duals,
// the clock data of latch models, and the lookups by function.
#include "foundation/util.h"
#include "mapping/inverter.h"
#include "mapping/library.h"
#include "mapping/map.h"
#include "mapping/prim.h"
#include "network/node_algebra.h"
#include "network/node_print.h"
#include "network/read_error.h"
#include "network/sweep.h"
#include "restructure/decomp.h"
#include "shell/shell.h"

#include <cmath>
#include <cstring>
#include <map>
#include <string>

namespace {

// Turns a stream of gate models into a library and answers lookups by function against it.
// lib_read_blif passes each model to read_one, which brings it into pattern form; add_model then
// finds or builds its pattern, makes or finds its gate, and puts the gate in a class. Steps must
// keep that order: the pattern is taken from the decomposed network before gate_of collapses it,
// and class_of may then replace the gate's network by the class's. Duals are computed last, when
// the classes are complete. The callbacks and helpers share this reader, the covered flag and the
// clock table.
lib_model_reader_t model_reader = nullptr;

// The clock pin's name and delay data, kept aside because record_clock deletes the clock's nodes
// from the model before its gate is made.
struct clock_info_t {
    std::string pin;
    delay_pin_t delay;
};
// Keyed by model name. It points at a map local to lib_read_blif and is null outside that call, so
// record_clock and gate_of may run only during a read.
std::map<std::string, clock_info_t> *clock_table = nullptr;

// The comparison with latch->input is needed because finding a latch from an output does not by
// itself say which end of the latch that output is.
node_t *first_latch_input(network_t *network) {
    for (ls_item *item = network->po->first; item != nullptr; item = item->next) {
        node_t *po = (node_t *)item->data;
        latch_t *latch = latch_from_node(po);
        if (latch != nullptr && latch->input == po)
            return po;
    }
    return nullptr;
}

// Reads the type from the latch itself. read_one records the result under the model's name before
// anything is rewritten, because prepare_latch_model may delete the latch.
int model_type(network_t *network) {
    node_t *po = first_latch_input(network);
    return po != nullptr ? latch_from_node(po)->type : COMBINATIONAL;
}

// Searching for a pattern that covers a whole network.
bool covered;
// Callback of gen_all_matches. A match counts only when each pattern input is bound to a primary
// input; if one lands on an internal node, the pattern covers just the part of the network above
// it. The verdict goes into covered, since the callback receives nothing but the pattern.
int whole_match(prim_t *prim) {
    for (int i = 0; i < prim->ninputs; i++)
        if (prim->inputs[i]->binding == nullptr || prim->inputs[i]->binding->type != PRIMARY_INPUT)
            return 1;
    covered = true;
    return 0;
}

// Tells whether one match of the pattern, rooted at the first output, reaches down to the primary
// inputs. The pin counts are compared first, which spares the match search for patterns that
// cannot fit.
bool matches_entirely(prim_t *prim, network_t *network, int type) {
    if (prim->ninputs != network_num_pi(network) || prim->noutputs != network_num_po(network))
        return false;
    node_t *root = network_get_po(network, 0);
    // Combinational patterns are matched from the node driving the output, those of latch types
    // from the output node itself.
    if (type == COMBINATIONAL)
        root = root->fanin[0];
    // The flag keeps its value between calls, so a hit from an earlier pattern has to be cleared.
    covered = false;
    gen_all_matches(root, prim, whole_match, 0, 0, 0);
    return covered;
}

// Outputs are paired by name and their drivers compared by fanin names, so two gates with the same
// logic but different pin names count as different. With equal output counts, going through the
// outputs of one side is enough. The drivers are compared as they stand, so callers pass networks
// already collapsed to their inputs.
bool same_function(network_t *a, int type_a, network_t *b, int type_b) {
    if (network_num_pi(a) != network_num_pi(b) || network_num_po(a) != network_num_po(b) ||
        type_a != type_b)
        return false;
    for (ls_item *item = a->po->first; item != nullptr; item = item->next) {
        node_t *po = (node_t *)item->data;
        node_t *other = network_find_node(b, po->name);
        // The name may also belong to an internal node or an input, which has to be ruled out
        // before its fanin is read.
        if (other == nullptr || other->type != PRIMARY_OUTPUT ||
            !node_equal_by_name(po->fanin[0], other->fanin[0]))
            return false;
    }
    return true;
}

// A class stores no type of its own. class_of admits only gates of equal type, so the first gate
// speaks for the class; an empty class counts as combinational.
int class_type(lib_class_t *c) {
    lib_gate_t *first = c->gates->first != nullptr ? (lib_gate_t *)c->gates->first->data : nullptr;
    return first != nullptr ? first->latch_type : COMBINATIONAL;
}

// Converts a phase held as a delay parameter into the numbering of delay_pin_t, which is one
// higher: 2.0 becomes 3. Any other value gives 0. Exact comparison works because these small whole
// numbers are represented exactly in a double.
int pin_phase(double value) {
    if (value == 0.0)
        return 1;
    if (value == 1.0)
        return 2;
    if (value == 2.0)
        return 3;
    return 0;
}

// Moves the clock out of the model: its name and delays go into the clock table, its two nodes are
// deleted. Pattern and gate then have no clock among their input pins. The clock must be a primary
// input read by the control output alone, or deleting it would take a signal from other logic.
void record_clock(network_t *network, latch_t *latch) {
    node_t *clock = latch->control;
    util_assert(clock->type == PRIMARY_OUTPUT && node_num_fanin(clock) == 1, "library");
    node_t *clock_fanin = clock->fanin[0];
    util_assert(clock_fanin->type == PRIMARY_INPUT && node_num_fanout(clock_fanin) == 1, "library");
    std::string name = network_name(network);
    // A gate may arrive in several forms under one name; the first form's clock data is kept,
    // while the clock nodes are removed from each form.
    if (clock_table->count(name) == 0) {
        std::string pin = clock_fanin->name;
        size_t len = pin.size();
        if (len > 0 && (pin[0] == '{' || pin[0] == '[')) {
            util_assert(pin[len - 1] == '}' || pin[len - 1] == ']', "library");
            // Drops the enclosing brackets: "{CLK}" has length 5, and substr(1, 3) leaves "CLK".
            pin = pin.substr(1, len >= 2 ? len - 2 : 0);
        }
        clock_info_t info;
        info.pin = pin;
        info.delay = delay_pin_t{};
        info.delay.block = {delay_get_parameter(clock_fanin, DELAY_BLOCK_RISE),
                            delay_get_parameter(clock_fanin, DELAY_BLOCK_FALL)};
        info.delay.drive = {delay_get_parameter(clock_fanin, DELAY_DRIVE_RISE),
                            delay_get_parameter(clock_fanin, DELAY_DRIVE_FALL)};
        info.delay.load = delay_get_parameter(clock_fanin, DELAY_INPUT_LOAD);
        info.delay.max_load = delay_get_parameter(clock_fanin, DELAY_MAX_INPUT_LOAD);
        info.delay.phase = pin_phase(delay_get_parameter(clock_fanin, DELAY_PHASE));
        clock_table->emplace(name, info);
    }
    // The latch must let go of the control output before that node is deleted. The output goes
    // before the input, as it is the input's only reader.
    latch->control = nullptr;
    network_delete_node(network, clock);
    network_delete_node(network, clock_fanin);
}

// Readies a latch model for its pattern; 0 after a read error.
int prepare_latch_model(network_t *network, int type) {
    if (type == COMBINATIONAL)
        return 1;
    node_t *po = first_latch_input(network);
    if (po == nullptr) {
        read_error("latch network '%s' has no latch input", network_name(network));
        return 0;
    }
    // Gives the output the name its driver had. Output names matter later, since same_function
    // pairs outputs by name.
    network_swap_names(network, po, po->fanin[0]);
    latch_t *latch = latch_from_node(po);
    if (latch == nullptr) {
        read_error("latch network '%s' has no latch", network_name(network));
        return 0;
    }
    // The clock has to be saved before the "ANY" branch deletes the latch that leads to it.
    if (latch->control != nullptr)
        record_clock(network, latch);
    // "ANY" is an output reading the latch output, and goes with the latch.
    // Where the next state reads the present one, "ANY" is the latch output
    // itself: it stays an input without pin data, and the gate is refused
    // as such below rather than by an abort.
    node_t *any = network_find_node(network, "ANY");
    if (any != nullptr) {
        network_delete_latch(network, latch);
        if (node_num_fanin(any) == 0)
            return 1;
        util_assert(node_num_fanin(any) == 1, "library");
        node_t *fanin = any->fanin[0];
        if (node_num_fanout(any) == 0) {
            network_delete_node(network, any);
            // The present-state input goes too when nothing else reads it, so it does not count as
            // a pin of the gate.
            if (node_num_fanout(fanin) == 0)
                network_delete_node(network, fanin);
        }
        // A model left with one input may be little more than a path through single-input nodes.
        // Sweeping can reduce it to a direct connection, which pattern_of then handles as a
        // network without internal nodes.
        if (network_num_pi(network) == 1)
            network_sweep_no_latch(network);
    }
    return 1;
}

// Returns the first pattern of the same type that covers the whole model, or builds one and
// appends it. Gates of like structure thus share a pattern, and the list order stays the order of
// creation, which decides the first hit in lib_get_class_by_type. Null means that the pattern
// could not be built.
prim_t *pattern_of(library_t *library, network_t *network) {
    int type = network_gate_type(network);
    util_assert(type != UNKNOWN, "library");
    prim_t *found = nullptr;
    for (ls_item *item = library->patterns->first; item != nullptr && found == nullptr;
         item = item->next) {
        prim_t *prim = (prim_t *)item->data;
        if (prim->latch_type == type && matches_entirely(prim, network, type))
            found = prim;
    }
    if (found == nullptr) {
        if (!prim_build(network, &found))
            return nullptr;
        lsNewEnd(library->patterns, found);
    }
    // A model whose output reads its input directly gets a buffer node, but only after its pattern
    // is settled, so the pattern reflects the bare connection. The buffer needs its own map_alloc
    // because add_model allocated the records before this node existed.
    if (network_num_internal(network) == 0) {
        util_assert(network_num_po(network) == 1, "library");
        node_t *po = network_get_po(network, 0);
        node_t *pi = po->fanin[0];
        util_assert(node_type(pi) == PRIMARY_INPUT, "library");
        node_t *buffer = node_literal(pi, 1);
        network_add_node(network, buffer);
        node_patch_fanin(po, pi, buffer);
        map_alloc(buffer);
    }
    return found;
}

bool is_latch_end(node_t *node) {
    return latch_from_node(node) != nullptr;
}

// The mapper's times count 2^30 as infinite. A delay or load a thousand
// times below that keeps a path of a thousand of the slowest gates a time
// the mapper can still tell from infinite; beyond it a library is refused.
const double kLargestDelayValue = 1048576.0;

// The bound itself is refused: 1048575 passes and 1048576 does not. Negative values are judged by
// magnitude, and a NaN fails the comparison and is refused too.
bool in_range(double value) {
    return std::fabs(value) < kLargestDelayValue;
}

// A null record passes. For an input pin gate_of reports the missing record before it gets here,
// and a gate without a clock simply has none.
bool pin_in_range(const delay_pin_t *pin) {
    return pin == nullptr || (in_range(pin->block.rise) && in_range(pin->block.fall) &&
                              in_range(pin->drive.rise) && in_range(pin->drive.fall) &&
                              in_range(pin->load));
}

// The gate of the model, made when the name is new; NULL after a read
// error, which leaves a new gate in the library.
lib_gate_t *gate_of(library_t *library, network_t *network, bool *failed) {
    *failed = false;
    // Takes over the network in each outcome: it is freed when the name is already known, and
    // otherwise belongs to the new gate even if a check below fails. The caller must not free it
    // after this call.
    lib_gate_t *gate = lib_get_gate(library, network_name(network));
    if (gate != nullptr) {
        // A further form of the gate. A model of that name with another
        // function is another gate the models cannot tell apart (a genlib
        // name repeated, or two names that read as one model name).
        network_t *function = network_dup(network);
        // The stored gate was collapsed to its primary inputs when it was made, so the new form
        // has to be collapsed before the two can be compared.
        network_collapse_pi_base(function);
        // The same type is passed for both sides, so this compares only pins and functions.
        bool same = same_function(function, gate->latch_type, gate->network, gate->latch_type);
        network_free(function);
        if (!same) {
            read_error("'%s': a second gate of this name with another function",
                       network_name(network));
            network_free(network);
            *failed = true;
            return nullptr;
        }
        network_free(network);
        return gate;
    }
    // From here the network is the gate's function written directly over its pins, no longer the
    // decomposed form used for the pattern. lib_set_gate depends on this when it reads the
    // function node's fanins as pins.
    network_collapse_pi_base(network);
    gate = ALLOC(lib_gate_t, 1);
    *gate = lib_gate_t{};
    gate->network = network;
    gate->name = util_strsav(network_name(network));
    gate->area = network->area_given ? network->area : 0.0;
    gate->latch_type = network_gate_type(network);
    gate->latch_pin = -1;
    // The gate joins the library before it is checked, so lib_free releases it and its network
    // when a check fails.
    lsNewEnd(library->gates, gate);
    int n = network_num_pi(network);
    int i = 0;
    for (ls_item *item = network->pi->first; item != nullptr; item = item->next, i++)
        if (gate->latch_pin < 0 && is_latch_end((node_t *)item->data))
            gate->latch_pin = i;
    // Asynchronous gates count as sequential for the pin defaults below, but they need no setup
    // and hold times.
    bool latch = gate->latch_type != COMBINATIONAL && gate->latch_type != ASYNCH;
    if (gate->latch_type != COMBINATIONAL)
        for (ls_item *item = network->pi->first; item != nullptr; item = item->next) {
            node_t *pi = (node_t *)item->data;
            if (!is_latch_end(pi))
                continue;
            // The input fed by the latch is internal to the gate, and models need not give delays
            // for it. Zeros let it pass the missing-delay test below, and they must be set before
            // the pin records are taken from the network.
            for (int code : {DELAY_BLOCK_RISE, DELAY_BLOCK_FALL, DELAY_DRIVE_RISE, DELAY_DRIVE_FALL,
                             DELAY_INPUT_LOAD, DELAY_MAX_INPUT_LOAD})
                delay_set_parameter(pi, code, 0.0);
            delay_set_parameter(pi, DELAY_PHASE, 2.0);
        }
    if (latch) {
        gate->latch_time_info = ALLOC(delay_time_t *, n > 0 ? n : 1);
        i = 0;
        for (ls_item *item = network->pi->first; item != nullptr; item = item->next, i++) {
            node_t *pi = (node_t *)item->data;
            gate->latch_time_info[i] = nullptr;
            // Setup and hold travel in the model as the rise and fall arrival times of the pin,
            // and are stored in that order: rise is setup, fall is hold.
            double setup = delay_get_parameter(pi, DELAY_ARRIVAL_RISE);
            double hold = delay_get_parameter(pi, DELAY_ARRIVAL_FALL);
            // If either number is absent the entry stays null; for an ordinary pin of a latch gate
            // this is reported below.
            if (is_latch_end(pi) || setup == DELAY_NOT_SET || hold == DELAY_NOT_SET)
                continue;
            gate->latch_time_info[i] = ALLOC(delay_time_t, 1);
            *gate->latch_time_info[i] = {setup, hold};
        }
    }
    array_t *pins = delay_take_pin_parameters(network);
    gate->delay_info = ALLOC(delay_pin_t *, n > 0 ? n : 1);
    // The records pass to the gate, which frees them in free_gate; only the array that carried
    // them is released here.
    for (i = 0; i < n; i++)
        gate->delay_info[i] = array_fetch(delay_pin_t *, pins, i);
    array_free(pins);
    // record_clock stored the entry under the model's name, which is also the gate's name. Gates
    // without a recorded clock keep the null fields set at creation.
    auto clock = clock_table->find(gate->name);
    if (clock != clock_table->end()) {
        gate->control_name = util_strsav(clock->second.pin.c_str());
        gate->clock_delay = ALLOC(delay_pin_t, 1);
        *gate->clock_delay = clock->second.delay;
    }

    *failed = true;
    // The failure flag is raised ahead of these checks, so each early return reports an error; it
    // is lowered only once they have passed.
    if (!network->area_given) {
        read_error("'%s': area not given", gate->name);
        return nullptr;
    }
    // The wire gate is built from an equation without delay data, so its pins are exempt. The loop
    // runs backwards, which means that with several faulty pins the last one is named in the
    // message.
    if (std::strcmp(gate->name, "**wire**") != 0)
        for (i = n - 1; i >= 0; i--) {
            const char *pin = network_get_pi(network, i)->name;
            if (gate->delay_info[i] == nullptr) {
                read_error("'%s': missing delay information for pin '%s'", gate->name, pin);
                return nullptr;
            }
            const delay_time_t *times = latch ? gate->latch_time_info[i] : nullptr;
            if (!pin_in_range(gate->delay_info[i]) ||
                (times != nullptr && !(in_range(times->rise) && in_range(times->fall)))) {
                read_error("'%s': delay or load of pin '%s' too large (%.0f or more)", gate->name,
                           pin, kLargestDelayValue);
                return nullptr;
            }
            // The fed-back pin is excused, because its time entry was left null on purpose above.
            if (latch && i != gate->latch_pin && gate->latch_time_info[i] == nullptr) {
                read_error("'%s': missing latch time for pin '%s'", gate->name, pin);
                return nullptr;
            }
        }
    if (!pin_in_range(gate->clock_delay)) {
        read_error("'%s': delay or load of pin '%s' too large (%.0f or more)", gate->name,
                   gate->control_name, kLargestDelayValue);
        return nullptr;
    }
    *failed = false;
    return gate;
}

// A gate that already has a class is a further form of a known gate and needs no search. Otherwise
// the gate joins the first class of equal function and type, or starts one with its own network.
lib_class_t *class_of(library_t *library, lib_gate_t *gate) {
    if (gate->class_p != nullptr)
        return gate->class_p;
    lib_class_t *found = nullptr;
    for (ls_item *item = library->classes->first; item != nullptr && found == nullptr;
         item = item->next) {
        lib_class_t *c = (lib_class_t *)item->data;
        if (same_function(c->network, class_type(c), gate->network, gate->latch_type))
            found = c;
    }
    if (found != nullptr) {
        // The gate's copy is dropped in favour of the class's network. Pointers into the old
        // network, such as its pin nodes, are invalid after this.
        network_free(gate->network);
        gate->network = found->network;
    } else {
        found = ALLOC(lib_class_t, 1);
        *found = lib_class_t{};
        // The class now owns the network. Setting class_p below is what stops free_gate from
        // releasing it a second time.
        found->network = gate->network;
        found->gates = lsNewList();
        found->library = library;
        lsNewEnd(library->classes, found);
    }
    // Order matters here: the first gate of the list supplies the class's name and type.
    lsNewEnd(found->gates, gate);
    gate->class_p = found;
    return found;
}

// The dual of f(a, b) is !f(!a, !b). Each class's network is copied, inverted at inputs and
// outputs, collapsed and looked up among the classes. For !(a b) this gives !(!(!a !b)) = !a !b =
// !(a + b), so a NAND finds the NOR whose pins and output have the same names.
void compute_duals(library_t *library) {
    for (ls_item *item = library->classes->first; item != nullptr; item = item->next) {
        lib_class_t *c = (lib_class_t *)item->data;
        network_t *copy = network_dup(c->network);
        for (ls_item *pi_item = copy->pi->first; pi_item != nullptr; pi_item = pi_item->next) {
            node_t *pi = (node_t *)pi_item->data;
            node_t *inv = node_literal(pi, 0);
            // Each patch removes the first fanout record, so the loop ends when no reader is left.
            // The inverter is added to the network afterwards; as a registered reader of the input
            // it would be redirected to itself.
            while (pi->fanout->first != nullptr)
                node_patch_fanin(((fanout_rec_t *)pi->fanout->first->data)->fanout, pi, inv);
            network_add_node(copy, inv);
        }
        for (ls_item *po_item = copy->po->first; po_item != nullptr; po_item = po_item->next) {
            node_t *po = (node_t *)po_item->data;
            node_t *driver = po->fanin[0];
            node_t *inv = node_literal(driver, 0);
            network_add_node(copy, inv);
            node_patch_fanin(po, driver, inv);
        }
        network_collapse(copy);
        // Duals are computed again when a library is extended, so an earlier answer is cleared in
        // case none is found now.
        c->dual_class = nullptr;
        // The class itself is among the candidates: an inverter is its own dual, as !(!(!a)) = !a.
        for (ls_item *other = library->classes->first; other != nullptr; other = other->next) {
            lib_class_t *d = (lib_class_t *)other->data;
            if (same_function(d->network, class_type(d), copy, class_type(c))) {
                c->dual_class = d;
                break;
            }
        }
        network_free(copy);
    }
}

// Adds one model; 0 after an error.
int add_model(library_t *library, network_t *network, bool with_pattern) {
    // The map records are needed first, since the pattern search works on the network's nodes
    // through them.
    map_alloc_network(network);
    prim_t *prim = nullptr;
    if (with_pattern) {
        // Until gate_of is called the network still belongs to this function, so both failures up
        // to there free it. After gate_of that duty has passed on.
        if (!prepare_latch_model(network, network_gate_type(network))) {
            network_free(network);
            return 0;
        }
        prim = pattern_of(library, network);
        if (prim == nullptr) {
            network_free(network);
            return 0;
        }
    }
    bool failed;
    lib_gate_t *gate = gate_of(library, network, &failed);
    if (failed)
        return 0;
    class_of(library, gate);
    // This link is what leads lib_get_class_by_type from a matched pattern to a gate and its
    // class. A gate given in several forms can be listed under several patterns.
    if (prim != nullptr)
        lsNewEnd(prim->gates, gate);
    return 1;
}

// Takes ownership of the network: each failure here frees it, and add_model takes care of it
// otherwise. Returns 0 after an error.
int read_one(library_t *library, network_t *network) {
    map_record_gate_type(network_name(network), model_type(network));
    // A model without inputs must be a single constant output. There is no structure to match, so
    // it gets a gate and a class but no pattern.
    if (network_num_pi(network) == 0) {
        if (network_num_po(network) != 1) {
            error_append("no-input function is not single-output ?\n");
            network_free(network);
            return 0;
        }
        node_function_t f = node_function(network_get_po(network, 0)->fanin[0]);
        if (f != NODE_0 && f != NODE_1) {
            error_append("no-input function is not a constant ?\n");
            network_free(network);
            return 0;
        }
        return add_model(library, network, false);
    }
    if (!map_check_nand_nor(network, library->nand_flag)) {
        network_free(network);
        return 0;
    }
    // lib_get_class_by_type rewrites its network with the same flag and the same argument 0. The
    // two calls must stay in step, or a query would no longer have the shape of the stored
    // patterns.
    if (library->add_inverters)
        map_add_inverter(network, 0);
    return add_model(library, network, true);
}

int add_wire(library_t *library) {
    if (lib_get_gate(library, "**wire**") != nullptr)
        return 1;
    // A plain connection is written as two inverters in series, the form that
    // lib_get_class_by_type gives a feed-through before matching.
    network_t *wire = lib_read_eqn("NAME = \"**wire**\"; Z = ! o1; o1 = ! a;");
    if (wire == nullptr)
        return 0;
    wire->area = 0.0;
    // A zero area has to be marked as given, or gate_of would refuse the gate.
    wire->area_given = 1;
    return read_one(library, wire);
}

} // namespace

void lib_set_model_reader(lib_model_reader_t reader) {
    model_reader = reader;
}

int lib_read_blif(FILE *stream, const char *filename, int add_inverters, int nand_flag,
                  library_t **library) {
    if (model_reader == nullptr)
        util_fail("library", "lib_read_blif: no model reader installed");
    // Cached choices may no longer hold once gates are added to an existing library.
    lib_clear_caches();
    std::map<std::string, clock_info_t> clocks;
    clock_table = &clocks;
    // When extending a library its own flags stay in force, and the two arguments are ignored. The
    // pointer is handed back before any model is read, so the caller has something to free after
    // an error.
    library_t *lib = *library != nullptr ? *library : lib_alloc(nand_flag, add_inverters);
    *library = lib;
    read_register_filename(filename);
    int result = 1;
    bool added = false;
    for (;;) {
        network_t *network = nullptr;
        int status = model_reader(stream, &network);
        // The model reader lets go of the registered name at its end.
        int line = read_lineno;
        // Registering the name again disturbs the line counter, so the line is saved and put back,
        // and errors found by read_one still refer to the right place in the stream.
        read_register_filename(filename);
        read_lineno = line;
        if (status == -1)
            break;
        if (status == 0 || network == nullptr) {
            result = 0;
            break;
        }
        if (!read_one(lib, network)) {
            result = 0;
            break;
        }
        added = true;
    }
    if (result == 1) {
        // Reading the wire's equation may replace the registered file name and line. A copy of the
        // name is kept, because the registered string may not survive that.
        char *name = read_filename != nullptr ? util_strsav(read_filename) : nullptr;
        int line = read_lineno;
        if (!add_wire(lib))
            result = 0;
        read_register_filename(name);
        read_lineno = line;
        FREE(name);
        added = true;
    }
    // This waits for the last model, as the dual of an early class may be read much later.
    if (result == 1 && added)
        compute_duals(lib);
    // The map is about to go out of scope, so the pointer to it must not outlive this call.
    clock_table = nullptr;
    return result;
}

lsGenerator lib_gen_classes(library_t *library) {
    return lsGenFirst(library->classes);
}

lsGenerator lib_gen_gates(lib_class_t *c) {
    return lsGenFirst(c->gates);
}

lib_class_t *lib_get_class(network_t *network, library_t *library) {
    return lib_get_class_by_type(network, library, COMBINATIONAL);
}

// Rewrites a copy of the network into the form the library's patterns have and returns the class
// of a gate on the first pattern that covers it. Null means no match, or a null network or
// library, or a network without outputs. The caller's network is not changed.
lib_class_t *lib_get_class_by_type(network_t *network, library_t *library, int type) {
    if (library == nullptr || network == nullptr || network_num_po(network) == 0)
        return nullptr;
    // Constants were stored without a pattern, so they are looked up by comparing functions class
    // by class.
    if (network_num_pi(network) == 0) {
        node_t *driver = network_get_po(network, 0)->fanin[0];
        for (ls_item *item = library->classes->first; item != nullptr; item = item->next) {
            lib_class_t *c = (lib_class_t *)item->data;
            if (network_num_pi(c->network) == 0 && network_num_po(c->network) > 0 &&
                node_equal_by_name(network_get_po(c->network, 0)->fanin[0], driver))
                return c;
        }
        return nullptr;
    }
    network_t *copy = network_dup(network);
    decomp_quick_network(copy);
    // nand_flag selects which kind of two-input node the network is broken into. Models were
    // checked against the same flag on reading, so both sides use one kind of base function.
    if (library->nand_flag)
        decomp_tech_network(copy, 0, 2);
    else
        decomp_tech_network(copy, 2, 0);
    decomp_explicit_inverters(copy);
    if (library->add_inverters)
        map_add_inverter(copy, 0);
    // A bare connection has no node to match, so it becomes an inverter pair, the shape of the
    // wire gate's pattern.
    if (type == COMBINATIONAL && network_num_pi(copy) == 1 && network_num_internal(copy) == 0) {
        node_t *po = network_get_po(copy, 0);
        node_t *pi = po->fanin[0];
        node_t *first = node_literal(pi, 0);
        network_add_node(copy, first);
        node_t *second = node_literal(first, 0);
        network_add_node(copy, second);
        node_patch_fanin(po, pi, second);
    }
    // This comes after the last node is added, so that the new inverters get map records too.
    map_alloc_network(copy);
    lib_class_t *found = nullptr;
    for (ls_item *item = library->patterns->first; item != nullptr && found == nullptr;
         item = item->next) {
        prim_t *prim = (prim_t *)item->data;
        // A pattern may have no gates, for instance when the gate it was built for was refused.
        // The cheap tests stand before the match search.
        if (prim->latch_type != type || prim->gates->first == nullptr ||
            !matches_entirely(prim, copy, type))
            continue;
        // The "**wire**" gate is skipped, not its pattern: buffers appended
        // to a library (read_library -a) join the wire's pattern after it.
        for (ls_item *g = prim->gates->first; g != nullptr && found == nullptr; g = g->next) {
            lib_gate_t *gate = (lib_gate_t *)g->data;
            if (std::strcmp(gate->name, "**wire**") != 0)
                found = gate->class_p;
        }
    }
    // The class found belongs to the library, so it stays valid after the copy is gone.
    network_free(copy);
    return found;
}

// A class has no name of its own and borrows that of its first gate; the string still belongs to
// that gate. An empty class gives null.
char *lib_class_name(lib_class_t *c) {
    if (c == nullptr || c->gates->first == nullptr)
        return nullptr;
    return ((lib_gate_t *)c->gates->first->data)->name;
}

lib_class_t *lib_class_dual(lib_class_t *c) {
    return c->dual_class;
}

network_t *lib_class_network(lib_class_t *c) {
    return c->network;
}

lib_class_t *lib_gate_class(lib_gate_t *gate) {
    return gate != nullptr ? gate->class_p : nullptr;
}

char *lib_node_gate_name(node_t *node) {
    return lib_gate_name(lib_gate_of(node));
}

double lib_node_gate_area(node_t *node) {
    return lib_gate_area(lib_gate_of(node));
}

char *lib_node_input_name(node_t *node, int i) {
    return lib_gate_pin_name(lib_gate_of(node), i, 1);
}

char *lib_node_output_name(node_t *node, int i) {
    return lib_gate_pin_name(lib_gate_of(node), i, 0);
}

// An out-of-range pin gives null, and so may a valid one: the wire gate is accepted without pin
// delays. The record stays the gate's property.
delay_pin_t *lib_node_pin_delay(node_t *node, int pin) {
    lib_gate_t *gate = lib_gate_of(node);
    if (gate == nullptr || gate->delay_info == nullptr || pin < 0 || pin >= lib_gate_num_in(gate))
        return nullptr;
    return gate->delay_info[pin];
}

void lib_dump(FILE *stream, library_t *library, int detail) {
    for (ls_item *item = library->classes->first; item != nullptr; item = item->next)
        lib_dump_class(stream, (lib_class_t *)item->data);
    std::fputc('\n', stream);
    for (ls_item *item = library->patterns->first; item != nullptr; item = item->next)
        prim_dump(stream, (prim_t *)item->data, detail);
}

void lib_dump_class(FILE *stream, lib_class_t *c) {
    std::fprintf(stream, "class: %s\n", lib_class_name(c) != nullptr ? lib_class_name(c) : "");
    for (ls_item *item = c->gates->first; item != nullptr; item = item->next) {
        lib_gate_t *gate = (lib_gate_t *)item->data;
        // Guards the two-way link that class_of sets up: a gate listed in a class must point back
        // to it.
        util_assert(gate->class_p == c, "library");
        std::fprintf(stream, "    gate: %-10s  area: %5.2f  dual_class: %s\n", gate->name,
                     gate->area,
                     c->dual_class != nullptr ? lib_class_name(c->dual_class) : "<none>");
        // These are the outputs of the class's shared network, so each gate of a class prints the
        // same equations.
        for (ls_item *po = gate->network->po->first; po != nullptr; po = po->next) {
            std::fputs("      ", stream);
            node_print_negative_eqn(stream, (node_t *)po->data);
        }
    }
    std::fputc('\n', stream);
}

void lib_dump_latch(lib_gate_t *gate) {
    // Indexed by latch_type, so the order of the words must follow the values of latch_type_t; the
    // range test keeps other values out of the array.
    static const char *words[] = {"ah", "al", "re", "fe", "comb", "as"};
    FILE *out = zebout;
    std::fprintf(out, "%s : type=%s", gate->name,
                 gate->latch_type >= 0 && gate->latch_type <= 5 ? words[gate->latch_type]
                                                                : "unknown");
    std::fprintf(out, ", latch_pin # = %d, clock = %s\n", gate->latch_pin,
                 gate->control_name != nullptr ? gate->control_name : "NIL");
    int n = lib_gate_num_in(gate);
    for (int i = 0; i < n && gate->latch_time_info != nullptr; i++) {
        delay_time_t *t = gate->latch_time_info[i];
        // Pins without setup and hold data, such as the one fed back from the latch, are passed
        // over.
        if (t != nullptr)
            std::fprintf(out, "  pin %d : setup = %4.2f, hold = %4.2f\n", i, t->rise, t->fall);
    }
    if (gate->clock_delay != nullptr) {
        delay_pin_t *d = gate->clock_delay;
        std::fprintf(out, "  clock delay = %4.2f %4.2f %4.2f %4.2f %4.2f %4.2f\n", d->block.rise,
                     d->block.fall, d->drive.rise, d->drive.fall, d->load, d->max_load);
    }
}

// The table holds untyped pointers, so this works only when both keys and values are
// null-terminated strings. It writes to standard output, unlike lib_dump_latch, which uses zebout.
void lib_dump_string_table(st_table *table) {
    st_generator *gen;
    char *key, *value;
    st_foreach_item(table, gen, &key, &value) {
        std::printf("key = %s, value = %s\n", key, value);
    }
}
