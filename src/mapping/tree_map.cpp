// The tree mapper: preparation of the subject graph, the covering loop with
// its cost modes, inverter reuse at multiple-fanout points and the latch
// matching with its fall-back to the opposite polarity.
#include "mapping/library.h"
#include "mapping/map.h"
#include "mapping/map_int.h"
#include "mapping/prim.h"

#include "foundation/util.h"
#include "network/node_algebra.h"
#include "network/node_print.h"
#include "shell/shell.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <set>
#include <string>
#include <vector>

namespace {

// Covers a network with library gates, working from the inputs towards the outputs and keeping the
// best match in each node's map record. tree_map_check_library prepares those records, taking
// loads and critical marks from a trace with provisional gates. do_tree_match then visits the
// nodes: match_all offers the patterns, match_callback filters the matches found, and consider
// prices them from the records of the bound inputs. These steps share the run options through
// map_run_options. Once the walk has succeeded, latch gates move to nodes of their own.
constexpr const char *kSource = "treemap";
constexpr double kInfinity = 1073741824.0;
constexpr double kTolerance = 0.0001;

// The options of the run, kept from one tree_map_network call to the next.

bool equal(double a, double b) {
    // The tolerance is absolute, whatever the size of the values: 5.00005 counts as 5 here, 5.001
    // does not. It serves for mode values as well as for areas, arrivals and costs.
    return std::fabs(a - b) < kTolerance;
}

double larger(delay_time_t t) {
    return std::max(t.rise, t.fall);
}

bool is_inverter(node_t *node) {
    return node->type == INTERNAL && node->nin == 1 && node_function(node) == NODE_INV;
}

// The choice at the node has one input, the node's own fanin.
bool inverts_own_fanin(node_t *node) {
    map_node_t *record = MAP(node);
    return record->ninputs == 1 && node->nin >= 1 && record->save_binding != nullptr &&
           record->save_binding[0] == node->fanin[0];
}

const char *first_gate_name(prim_t *prim) {
    if (lsLength(prim->gates) == 0)
        return "";
    return lib_gate_name((lib_gate_t *)prim->gates->first->data);
}

// Returns a copy, because node_name reuses one buffer and a message may need two names at once.
std::string name_of(node_t *node) {
    return node != nullptr ? node_name(node) : "NIL";
}

// Whether target lies in the fanin cone of node (node included).
bool cone_contains(node_t *node, node_t *target) {
    // An explicit stack keeps deep cones off the call stack, and seen stops shared fanins from
    // being expanded twice.
    std::vector<node_t *> stack{node};
    std::set<node_serial_t> seen;
    while (!stack.empty()) {
        node_t *n = stack.back();
        stack.pop_back();
        if (n == target)
            return true;
        if (!seen.insert(n->id).second)
            continue;
        for (int i = 0; i < n->nin; i++)
            stack.push_back(n->fanin[i]);
    }
    return false;
}

// Keeps the match in the root's record with an array of its own, since the bindings in prim belong
// to the pattern and change with later matches. On entry ninputs must still describe the old
// array, as it decides whether that array is released.
void store_choice(node_t *root, lib_gate_t *gate, prim_t *prim, double area, delay_time_t arrival) {
    map_node_t *record = MAP(root);
    if (record->ninputs != 0 && record->save_binding != nullptr)
        util_release(record->save_binding);
    record->gate = gate;
    record->area = area;
    record->arrival = arrival;
    record->ninputs = prim->ninputs;
    record->save_binding = ALLOC(node_t *, prim->ninputs > 0 ? prim->ninputs : 1);
    for (int i = 0; i < prim->ninputs; i++)
        record->save_binding[i] = prim->inputs[i]->binding;
}

// The first candidate always wins, so the placeholder area and arrival left by the preparation are
// never compared. After that the mode value selects the rule: 0 is area, 1 is delay, 2 is delay on
// critical nodes and area elsewhere, and other values weigh the two.
bool better(node_t *root, double area, double arrival) {
    map_node_t *record = MAP(root);
    if (record->gate == nullptr)
        return true;
    double current_area = record->area;
    double current_arrival = larger(record->arrival);
    double m = map_run_options().old_mode_value;
    // A smaller area wins outright; the tolerance only lets a slightly larger one win by arriving
    // earlier. Thus area 3.00005 with arrival 2 replaces area 3 with arrival 4.
    auto area_mode = [&] {
        return area < current_area || (equal(area, current_area) && arrival < current_arrival);
    };
    auto delay_mode = [&] {
        return arrival < current_arrival ||
               (equal(arrival, current_arrival) && area < current_area);
    };
    if (equal(m, 2.0))
        return record->critical ? delay_mode() : area_mode();
    if (equal(m, 0.0))
        return area_mode();
    if (equal(m, 1.0))
        return delay_mode();
    // With m = 0.5, area 4 and arrival 3 cost 3.5 and replace area 3 and arrival 5, which cost 4.
    // Costs within the tolerance are decided by area, then by arrival. Mode 2 must be dealt with
    // before this point, as the formula would give area a weight of -1.
    double cost = (1 - m) * area + m * arrival;
    double current = (1 - m) * current_area + m * current_arrival;
    if (cost < current)
        return true;
    if (!equal(cost, current))
        return false;
    return area < current_area || (equal(area, current_area) && arrival < current_arrival);
}

// Prices one gate for the current match and stores it if it is better. The area is cumulative: the
// gate's own plus what the records of its inputs already hold. Those records must be settled by
// now, which the fanin-first walk in do_tree_match provides.
void consider(prim_t *prim, lib_gate_t *gate, node_t *root) {
    int n = prim->ninputs;
    double area;
    delay_time_t arrival;
    node_t *fanin = root->nin >= 1 ? root->fanin[0] : nullptr;
    // When the other polarity of the root's fanin is already marked as available, a one-input
    // match on that fanin costs no area and takes the arrival recorded with the mark.
    if (map_run_options().inverter_opt && n == 1 && fanin != nullptr &&
        prim->inputs[0]->binding == fanin && MAP(fanin)->inv_available) {
        area = 0.0;
        arrival = MAP(fanin)->inv_arrival;
    } else {
        area = lib_gate_area(gate);
        for (int i = n - 1; i >= 0; i--) {
            node_t *input = prim->inputs[i]->binding;
            if (input->type == PRIMARY_INPUT)
                continue;
            // With the low bit of allow_internal_fanout set, an input's area is split among its
            // fanouts: area 6 with 3 fanouts adds 2. Without it, an input with several fanouts
            // adds nothing and one with a single fanout adds its full area.
            int fanouts = node_num_fanout(input);
            if (map_run_options().allow_internal_fanout & 1)
                area += MAP(input)->area / fanouts;
            else if (fanouts <= 1)
                area += MAP(input)->area;
        }
        // A wire gate passes on the arrival of its only relevant input, the first. Other gates are
        // timed from all input arrivals and from the load stored for the root during preparation.
        if (map_is_wire_gate(gate)) {
            arrival = MAP(prim->inputs[0]->binding)->arrival;
        } else {
            std::vector<delay_time_t *> arrivals(n > 0 ? n : 1);
            for (int i = 0; i < n; i++)
                arrivals[i] = &MAP(prim->inputs[i]->binding)->arrival;
            arrival = map_compute_arrival(n, arrivals.data(), gate->delay_info, MAP(root)->load);
        }
    }
    if (map_run_options().verbose > 1) {
        std::string root_name = node_name(root);
        std::fprintf(zebout, "    match of %s at %s (area=%5.2f arrival=%5.2f)\n",
                     lib_gate_name(gate), root_name.c_str(), area, larger(arrival));
        if (map_run_options().verbose > 2) {
            for (int i = 0; i < n; i++)
                std::fprintf(zebout, "        Graph node=%10s <---> (in)  prim_node=%10s\n",
                             node_name(prim->inputs[i]->binding), prim->inputs[i]->name);
            for (int i = 0; i < prim->noutputs; i++)
                std::fprintf(zebout, "        Graph node=%10s <---> (out) prim_node=%10s\n",
                             name_of(prim->outputs[i]->binding).c_str(), prim->outputs[i]->name);
        }
    }
    if (better(root, area, larger(arrival)))
        store_choice(root, gate, prim, area, arrival);
}

// Returns 1 for a rejected match as well as for an accepted one, so a rejection merely skips the
// pricing. The gates listed on one pattern share its bindings and are priced one after another.
int match_callback(prim_t *prim) {
    if (!map_check_match_type(prim, map_run_options().verbose))
        return 1;
    node_t *root = map_match_root(prim);
    for (ls_item *item = prim->gates->first; item != nullptr; item = item->next)
        consider(prim, (lib_gate_t *)item->data, root);
    return 1;
}

bool match_all(node_t *node, library_t *library) {
    // Clearing the gate lets the first new candidate win, so an earlier choice or a provisional
    // gate cannot compete. The old binding array stays in the record for store_choice to release.
    MAP(node)->gate = nullptr;
    for (ls_item *item = library->patterns->first; item != nullptr; item = item->next)
        gen_all_matches(node, (prim_t *)item->data, match_callback, map_run_options().verbose > 5,
                        map_run_options().allow_internal_fanout, map_run_options().fanout_limit);
    return MAP(node)->gate != nullptr && MAP(node)->area >= 0.0;
}

// After the choice at a node with several fanouts: the inverters of its
// cover make the other polarity of their signals free for later matches.
// Walked with a stack, in the order a recursion would take.
void inverter_marks(node_t *node) {
    map_node_t *record = MAP(node);
    if (inverts_own_fanin(node)) {
        record->inv_available = 1;
        record->inv_arrival = record->arrival;
    }
    std::vector<node_t *> stack;
    // Pushed in reverse, so input 0 is popped first. The order matters because the first mark on a
    // signal is the one that stays.
    for (int i = record->ninputs - 1; i >= 0; i--)
        stack.push_back(record->save_binding[i]);
    while (!stack.empty()) {
        node_t *m = stack.back();
        stack.pop_back();
        // Stops at primary inputs and multiple-fanout nodes, where this cover ends; what lies
        // beyond has a cover of its own.
        if (m->type == PRIMARY_INPUT || node_num_fanout(m) > 1 || MAP(m) == nullptr)
            continue;
        map_node_t *mr = MAP(m);
        if (inverts_own_fanin(m)) {
            node_t *f = m->fanin[0];
            // Only signals at the edge of a cover are marked. A signal marked earlier keeps its
            // arrival, even if this inverter would be faster.
            if ((f->type == PRIMARY_INPUT || node_num_fanout(f) > 1) && !MAP(f)->inv_available) {
                MAP(f)->inv_available = 1;
                MAP(f)->inv_arrival = mr->arrival;
            }
        }
        for (int i = mr->ninputs - 1; i >= 0; i--)
            stack.push_back(mr->save_binding[i]);
    }
}

// The latch gate chosen at a latch's input moves onto a new node between
// the input and its driver, which takes the driver's name (a primary
// input keeps its own).
void move_latch_gates(network_t *network) {
    // The latches are listed before the first insertion, so the loop does not depend on what an
    // insertion does to the network's own list.
    std::vector<latch_t *> latches;
    for (ls_item *item = network->latch->first; item != nullptr; item = item->next)
        latches.push_back((latch_t *)item->data);
    for (latch_t *latch : latches) {
        node_t *p = latch_get_input(latch);
        node_t *node = map_insert_latch_node(network, latch);
        map_node_t *from = MAP(p);
        map_node_t *to = MAP(node);
        to->gate = from->gate;
        to->area = from->area;
        to->arrival = from->arrival;
        to->ninputs = from->ninputs;
        // The new record gets its own copy of the bindings, because store_choice releases a
        // record's array when it replaces a choice; a shared array could be released through
        // either record.
        to->save_binding =
            from->ninputs > 0 ? node_array_dup(from->save_binding, from->ninputs) : nullptr;
        from->gate = nullptr;
    }
}

} // namespace

int map_check_match_type(prim_t *match, int verbosity) {
    // Accepts a match in two stages. The kind must fit: a combinational pattern at an ordinary
    // root, or the latch's own type at a latch end. Then, if the pattern has a latch output pin,
    // that pin must be bound to the output of the same latch. Reasons for a rejection are printed
    // only at a verbosity of -4 or below.
    node_t *root = map_match_root(match);
    bool verbose = verbosity <= -4;
    const char *gate = first_gate_name(match);
    std::string root_name = node_name(root);
    latch_t *latch = nullptr;
    if (!map_is_latch_end(root)) {
        if (match->latch_type != COMBINATIONAL) {
            if (verbose)
                std::fprintf(zebout, "\t--REJECT %s: Need combinational gate at %s\n", gate,
                             root_name.c_str());
            return 0;
        }
    } else {
        latch = latch_from_node(root);
        if (latch == nullptr || latch->type != match->latch_type) {
            if (verbose)
                std::fprintf(zebout, "\t--REJECT %s: Gate type mismatch at %s\n", gate,
                             root_name.c_str());
            return 0;
        }
    }
    int pin = -1;
    for (int i = 0; i < match->ninputs && pin < 0; i++)
        if (match->inputs[i]->latch_output)
            pin = i;
    if (pin < 0)
        return 1;
    node_t *bound = match->inputs[pin]->binding;
    node_t *output = latch != nullptr ? latch_get_output(latch) : nullptr;
    // The feedback may also come through two inverters in a row, which restore its polarity.
    // is_inverter is tested before each step back, so the fanin read next exists.
    bool through_pair =
        is_inverter(bound) && is_inverter(bound->fanin[0]) && bound->fanin[0]->fanin[0] == output;
    if (bound != output && !through_pair) {
        if (verbose) {
            std::fprintf(zebout, "\t--REJECT %s at %s: Latch outputs don't match\n", gate,
                         root_name.c_str());
            std::string graph = name_of(output);
            std::fprintf(zebout, "\t\t[[Graph latch output = %s, Prim latch output = %s]]\n",
                         graph.c_str(), name_of(bound).c_str());
        }
        return 0;
    }
    // The latch output may enter the match through the feedback pin alone. Another input is
    // refused even when the output lies deep in its cone, not just when it is bound to it
    // directly.
    for (int i = 0; i < match->ninputs; i++) {
        node_t *other = match->inputs[i]->binding;
        if (i == pin || !cone_contains(other, output))
            continue;
        if (verbose) {
            std::fprintf(zebout, "\t--REJECT %s at %s: Latch output is not unique\n", gate,
                         root_name.c_str());
            std::string first = name_of(bound);
            std::fprintf(zebout, "\t\t[[Multiple latch ouputs are %s and %s]]\n", first.c_str(),
                         name_of(other).c_str());
        }
        return 0;
    }
    return 1;
}

int tree_map_check_library(network_t *network, library_t *library) {
    // Comes before the searches because the later steps write to the map records it sets up.
    map_alloc_network(network);
    lib_gate_t *two = nullptr;
    // Takes the first function in this order for which the library has a gate, so a NAND is
    // preferred even to a smaller OR. The check fails only if none of the four is found.
    for (const char *text : {"f=!(a*b);", "f=!(a+b);", "f=a*b;", "f=a+b;"})
        if (two == nullptr)
            two = lib_choose_smallest_gate(library, text);
    if (two == nullptr) {
        error_append("library error: cannot find 2-input nand-gate\n");
        return 0;
    }
    lib_gate_t *inverter = lib_choose_smallest_gate(library, "f=!a;");
    if (inverter == nullptr) {
        error_append("library error: cannot find inverter\n");
        return 0;
    }
    // Both constant cells are required, even when the network contains no constants.
    lib_gate_t *zero = lib_choose_smallest_gate(library, "f=0;");
    if (zero == nullptr) {
        error_append("library error: cannot find constant 0 cell\n");
        return 0;
    }
    lib_gate_t *one = lib_choose_smallest_gate(library, "f=1;");
    if (one == nullptr) {
        error_append("library error: cannot find constant 1 cell\n");
        return 0;
    }
    // The names still belong to the gate's network; the vector holds only pointers to them, in the
    // order of its primary inputs.
    auto formals = [](lib_gate_t *gate) {
        std::vector<char *> names;
        for (ls_item *item = gate->network->pi->first; item != nullptr; item = item->next)
            names.push_back(((node_t *)item->data)->name);
        return names;
    };
    std::vector<char *> inverter_pins = formals(inverter), two_pins = formals(two);

    std::vector<node_t *> internal;
    for (ls_item *item = network->nodes->first; item != nullptr; item = item->next)
        if (((node_t *)item->data)->type == INTERNAL)
            internal.push_back((node_t *)item->data);
    for (node_t *node : internal) {
        int bound;
        // Nodes have at most two fanins at this stage, and a larger count ends in util_fail. A
        // node without fanins that is not constant 0 gets the constant 1 cell.
        switch (node->nin) {
        case 0:
            bound =
                lib_set_gate(node, node_function(node) == NODE_0 ? zero : one, nullptr, nullptr, 0);
            break;
        case 1:
            bound = lib_set_gate(node, inverter, inverter_pins.data(), node->fanin, 1);
            break;
        case 2: {
            // The subject graph of a NOR library is made of NORs while the
            // gate chosen for its delays is the NAND when the library has
            // one: the gate's delays, not its function, are what the trace
            // needs, and the node keeps its own function.
            if (node_function(node) != node_function(lib_gate_function(two))) {
                MAP(node)->gate = two;
                bound = 1;
                break;
            }
            node_t *fanins[2] = {node->fanin[0], node->fanin[1]};
            bound = lib_set_gate(node, two, two_pins.data(), fanins, 2);
            break;
        }
        default:
            util_fail(kSource, "bad node degree; should have been caught before here");
        }
        util_assert(bound, kSource);
    }
    // The library model takes its delays from gates, so each internal node needs its provisional
    // gate before the trace.
    int traced = delay_trace(network, DELAY_MODEL_LIBRARY);
    util_assert(traced, kSource);

    double threshold = map_run_options().threshold;
    for (ls_item *item = network->nodes->first; item != nullptr; item = item->next) {
        node_t *node = (node_t *)item->data;
        map_node_t *record = MAP(node);
        if (node->type == PRIMARY_INPUT) {
            record->area = 0.0;
            record->arrival = delay_arrival_time(node);
        } else {
            // These values mean that nothing has been chosen yet; match_all takes a negative area
            // as failure. The loads and slacks of the provisional gates do carry over into the
            // covering.
            record->area = -1.0;
            record->arrival = {kInfinity, kInfinity};
        }
        record->load = delay_load(node);
        delay_time_t slack = delay_slack_time(node);
        // The worse of the two edges decides: with threshold 0, slacks of 0.3 on rise and -0.1 on
        // fall make the node critical.
        record->critical = std::min(slack.rise, slack.fall) < threshold ? 1 : 0;
    }
    return 1;
}

int tree_map_network(network_t *network, library_t *library, map_options_t options) {
    map_set_run_options(options);
    return do_tree_match(network, library, options);
}

int do_tree_match(network_t *network, library_t *library, map_options_t options) {
    map_set_run_options(options);
    // Bindings from earlier matching are removed, so that each pattern starts unbound.
    for (ls_item *item = library->patterns->first; item != nullptr; item = item->next)
        prim_clear_binding((prim_t *)item->data);
    std::set<node_serial_t> inverted_controls;
    // Fanins come before their fanouts in this order, so the area and arrival of a node's inputs
    // are settled when consider reads them.
    array_t *order = network_dfs(network);
    int result = 1;
    for (int k = 0; k < array_n(order) && result; k++) {
        node_t *node = array_fetch(node_t *, order, k);
        if (node->type == PRIMARY_INPUT)
            continue;
        bool latch_root = map_is_latch_end(node);
        // An output that ends at a latch is matched like an internal node, since it is the root
        // for the latch gate; other outputs need no gate.
        if (node->type == PRIMARY_OUTPUT && !latch_root)
            continue;
        // Constants keep the cells that tree_map_check_library gave them.
        if (node->nin == 0)
            continue;
        latch_t *latch = nullptr;
        if (latch_root) {
            latch = latch_from_node(node);
            if (latch == nullptr) {
                map_append_error("latch node '%s' has no latch structure\n", node_name(node));
                result = 0;
                break;
            }
        }
        // The fall-back is tried only after ordinary matching fails, and it is handed the same
        // matching step to repeat. inverted_controls lives for the whole walk, so fall-backs at
        // different latches share it.
        if (!match_all(node, library) &&
            !map_latch_fall_back(network, node, latch, library, inverted_controls,
                                 [&]() { return match_all(node, library); })) {
            result = 0;
            break;
        }
        // Follows the choice, because the marks are read from the stored cover; they then lower
        // the price of inverters at nodes visited later.
        if (map_run_options().inverter_opt && node_num_fanout(node) > 1)
            inverter_marks(node);
        if (map_run_options().verbose > 0) {
            map_node_t *record = MAP(node);
            std::fprintf(zebout, "Best match at %s is %s area=%5.2f arrival=(%5.2f %5.2f)\n",
                         node_name(node), lib_gate_name(record->gate), record->area,
                         record->arrival.rise, record->arrival.fall);
        }
    }
    // Failures leave the loop by break instead of returning, so the order array is released on
    // every path. Latch gates are moved only when the walk succeeded, as the move copies finished
    // choices.
    array_free(order);
    if (result)
        move_latch_gates(network);
    return result;
}

void map_print_network(network_t *network) {
    // Prints in depth-first order, so a node's equation follows those of its fanins.
    array_t *order = network_dfs(network);
    for (int i = 0; i < array_n(order); i++)
        node_print_eqn(zebout, array_fetch(node_t *, order, i));
    array_free(order);
}
