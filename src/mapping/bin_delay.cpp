// The delay-driven tree mapper: set-up, matching into load-dependent cost
// functions, the latch fall-back, selection from the outputs and release.
#include "mapping/bin_delay.h"

#include "mapping/fanout/fanout_est.h"
#include "mapping/library.h"
#include "mapping/map_int.h"
#include "mapping/prim.h"

#include "foundation/util.h"
#include "network/latch.h"
#include "network/node_algebra.h"
#include "shell/shell.h"

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

namespace {

const char *const kSource = "bin_delay";
// This is 2^30. It serves both as an arrival not yet computed and as a cost that should lose every
// minimum against a realistic one.
const double kInfinity = 1073741824.0;

// Phases of a pin record.
const int kPhaseInv = 1;
const int kPhaseNoninv = 2;
const int kPhaseUnknown = 3;

// A null leaf with both indices at -1 means that no multiple-fanout node feeds the pin. Later code
// tests the leaf alone to choose between the node's own cost and the fanout estimate.
const bin_pin_info_t kPinTemplate = {{kInfinity, kInfinity}, nullptr, nullptr, -1, -1};

// The list owns the buckets. Cost segments point at them without owning them, so a bucket must
// outlive every lookup, even when its match has lost at its own node.
bin_bucket_t *bucket_list = nullptr;
long bucket_serial = 0;
network_t *run_network = nullptr;
bin_stats_t stats;

using clock_type = std::chrono::steady_clock;

double seconds_since(clock_type::time_point start) {
    return std::chrono::duration<double>(clock_type::now() - start).count();
}

// Messages go through std::string so that no node name can overrun them.
bin_bucket_t *new_bucket(int type, lib_gate_t *gate, int ninputs) {
    // ALLOC gives raw memory, and the assignment below clears it. The rise and fall functions stay
    // null until the caller sets them, while the two input arrays are unfilled and must be written
    // by the caller.
    bin_bucket_t *bucket = ALLOC(bin_bucket_t, 1);
    *bucket = bin_bucket_t{};
    bucket->type = type;
    bucket->gate = gate;
    bucket->ninputs = ninputs;
    bucket->inputs = ninputs > 0 ? ALLOC(node_t *, ninputs) : nullptr;
    bucket->pin_info = ninputs > 0 ? ALLOC(bin_pin_info_t, ninputs) : nullptr;
    bucket->serial = ++bucket_serial;
    bucket->next = bucket_list;
    bucket_list = bucket;
    stats.buckets++;
    return bucket;
}

void free_buckets() {
    for (bin_bucket_t *bucket = bucket_list, *next; bucket != nullptr; bucket = next) {
        // The link is read first because the bucket holding it is released at the end of the pass.
        next = bucket->next;
        if (bucket->rise != nullptr)
            pwl_free(bucket->rise);
        if (bucket->fall != nullptr)
            pwl_free(bucket->fall);
        if (bucket->inputs != nullptr)
            util_release(bucket->inputs);
        if (bucket->pin_info != nullptr)
            util_release(bucket->pin_info);
        util_release(bucket);
    }
    bucket_list = nullptr;
}

// Makes the function y + slope * load. An arrival of 2 with a slope of 0.5 gives 4 at a load of 4.
pwl_t *one_line(double y, double slope) {
    pwl_point_t line = {0.0, y, slope, nullptr};
    return pwl_create_linear_max(1, &line);
}

void print_bucket_data(FILE *fp, void *data) {
    bin_bucket_t *bucket = (bin_bucket_t *)data;
    if (bucket == nullptr) {
        std::fprintf(fp, "--");
        return;
    }
    if (bucket->type == BIN_INPUT)
        return;
    std::fprintf(fp, "gate=%s [", lib_gate_name(bucket->gate));
    for (int i = 0; i < bucket->ninputs; i++)
        std::fprintf(fp, "%s ", node_name(bucket->inputs[i]));
    // The bucket's sequence number stands for both of its functions.
    std::fprintf(fp, "] 0x%lx 0x%lx", bucket->serial, bucket->serial);
}

// Folds the two output edges into the one function by which matches compete. With rise 3 and fall
// 5 at some load, cost function 0 gives 5 and any other setting gives 8. A wire's two functions
// are equal, so one copy is enough. The caller frees the result.
pwl_t *bucket_cost(bin_bucket_t *bucket) {
    pwl_t *cost;
    if (bucket->type == BIN_WIRE)
        cost = pwl_dup(bucket->rise);
    else if (map_run_options().cost_function == 0)
        cost = pwl_max(bucket->rise, bucket->fall);
    else
        cost = pwl_sum(bucket->rise, bucket->fall);
    // A wire's copied function still carries the buckets of its input node. Pointing every segment
    // at this bucket lets the selection find the wire itself and record its gate.
    pwl_set_data(cost, bucket);
    return cost;
}

// The area of the cheapest cover of the match's cone seen so far.
void note_area(node_t *root, bin_bucket_t *bucket) {
    bin_t *bin = BIN(root);
    // The sum uses the best areas already noted at the inputs, which are matched earlier. A gate
    // of area 3 over inputs of area 2 and 4 counts 9.
    double area = lib_gate_area(bucket->gate);
    for (int i = 0; i < bucket->ninputs; i++)
        if (BIN(bucket->inputs[i]) != nullptr)
            area += BIN(bucket->inputs[i])->area;
    // A null gate means nothing has been noted yet. On a tie the earlier match stays.
    if (bin->area_gate != nullptr && !(area < bin->area))
        return;
    bin->area_gate = bucket->gate;
    bin->area = area;
    if (bin->area_inputs != nullptr)
        util_release(bin->area_inputs);
    bin->area_ninputs = bucket->ninputs;
    // The node keeps its own copy, since the bucket's array is released separately with the
    // bucket.
    bin->area_inputs =
        bucket->ninputs > 0 ? node_array_dup(bucket->inputs, bucket->ninputs) : nullptr;
}

// A wire adds no delay of its own, so its arrival is its input's whole cost function. The function
// is copied for each edge because the bucket frees the two separately.
bin_bucket_t *new_wire_bucket(lib_gate_t *gate, node_t *v) {
    bin_bucket_t *bucket = new_bucket(BIN_WIRE, gate, 1);
    bucket->inputs[0] = v;
    bucket->pin_info[0] = kPinTemplate;
    // A wire never crosses a multiple-fanout point.
    if (BIN(v)->fanout == nullptr)
        bucket->rise = pwl_dup(BIN(v)->cost);
    else
        bucket->rise = one_line(kInfinity, kInfinity);
    bucket->fall = pwl_dup(bucket->rise);
    return bucket;
}

int bin_match_callback(prim_t *prim) {
    if (!map_check_match_type(prim, map_run_options().verbose))
        return 1;
    node_t *root = map_match_root(prim);
    int n = prim->ninputs;
    // At least one element is made, so that reading the first pin is valid even for a pattern
    // without inputs.
    std::vector<bin_pin_info_t> pins((size_t)std::max(n, 1), kPinTemplate);
    for (int i = 0; i < n; i++) {
        pins[(size_t)i].node = prim->inputs[i]->binding;
        fanout_est_get_pin_info(prim, i, &pins[(size_t)i]);
    }
    // Each gate listed for the pattern gets its own bucket from the same pin records. Only the
    // arrivals in them are recomputed per gate, because pin loads differ between gates.
    for (ls_item *item = prim->gates->first; item != nullptr; item = item->next) {
        lib_gate_t *gate = (lib_gate_t *)item->data;
        if (map_run_options().verbose > 2)
            std::fprintf(zebout, "trying gate %s at node %s...\n", lib_gate_name(gate),
                         node_name(root));
        bin_bucket_t *bucket = map_is_wire_gate(gate) ? new_wire_bucket(gate, pins[0].node)
                                                      : bin_new_gate_bucket(gate, n, pins.data());
        note_area(root, bucket);
        bin_update_node(root, bucket);
    }
    return 1;
}

// Success is judged by the node's cost, which starts empty and gains points as buckets are merged
// in. The latch fall-back can therefore call this again for another try.
bool match_all(node_t *node) {
    for (ls_item *item = map_run_options().library->patterns->first; item != nullptr;
         item = item->next)
        gen_all_matches(node, (prim_t *)item->data, bin_match_callback,
                        map_run_options().verbose > 5, map_run_options().allow_internal_fanout,
                        map_run_options().fanout_limit);
    return BIN(node)->cost->n_points > 0;
}

void print_estimate(node_t *node) {
    std::fprintf(zebout, "node %s: ", node_name(node));
    bin_pin_info_t pin = kPinTemplate;
    pin.leaf = node;
    pin.fanout_index = 0;
    pin.pin_polarity = POLAR_X;
    delay_time_t x = fanout_est_pin_arrival(&pin, 0.0);
    pin.pin_polarity = POLAR_Y;
    delay_time_t y = fanout_est_pin_arrival(&pin, 0.0);
    std::fprintf(zebout, "a(X)=(%2.3f,%2.3f) ", x.rise, x.fall);
    std::fprintf(zebout, "a(Y)=(%2.3f,%2.3f)\n", y.rise, y.fall);
}

// Only a node with a fanout record has a tree to estimate. This must come after the node's own
// cost is complete and before its fanouts are matched, since their pin arrivals come from the
// estimate.
void commit(node_t *node) {
    if (BIN(node)->fanout == nullptr)
        return;
    clock_type::time_point start = clock_type::now();
    fanout_est_commit_node(node, &map_run_options());
    stats.estimation_seconds += seconds_since(start);
    if (map_run_options().verbose > 1)
        print_estimate(node);
}

} // namespace

int bin_match_network(network_t *network) {
    // Fanins come first, so a match finds finished cost functions at all of its inputs.
    array_t *order = network_dfs(network);
    int result = 1;
    // One set is handed to every fall-back call, so it spans all latches of the pass.
    std::set<node_serial_t> inverted_controls;
    for (int k = 0; k < array_n(order) && result; k++) {
        node_t *node = array_fetch(node_t *, order, k);
        // An input has its one bucket from the set-up; its fanout tree is
        // estimated here like any other, before its fanouts are matched.
        if (node->type == PRIMARY_INPUT) {
            commit(node);
            continue;
        }
        bool latch_root = map_is_latch_end(node);
        // A plain output has no gate to match. An output that is a latch end goes on, because it
        // is the root of the latch's match.
        if (node->type == PRIMARY_OUTPUT && !latch_root)
            continue;
        // A constant already has its gate in the mapping record. It arrives at time 0 under any
        // load, and the selection later leaves that gate in place.
        if (node->nin == 0) {
            lib_gate_t *gate = MAP(node)->gate;
            util_assert(gate != NIL(lib_gate_t), kSource);
            bin_bucket_t *bucket = new_bucket(BIN_CONSTANT, gate, 0);
            bucket->rise = one_line(0.0, 0.0);
            bucket->fall = one_line(0.0, 0.0);
            pwl_set_data(bucket->rise, bucket);
            pwl_set_data(bucket->fall, bucket);
            note_area(node, bucket);
            bin_update_node(node, bucket);
            commit(node);
            continue;
        }
        latch_t *latch = nullptr;
        if (latch_root) {
            latch = latch_from_node(node);
            if (latch == nullptr) {
                map_append_error("latch node '%s' has no latch structure\n", node_name(node));
                result = 0;
                break;
            }
        }
        // The fall-back runs only when ordinary matching left the cost empty. It receives the
        // matcher as a callback for a further attempt at the node, and if it fails too the whole
        // pass ends with 0.
        if (!match_all(node) &&
            !map_latch_fall_back(network, node, latch, map_run_options().library, inverted_controls,
                                 [&]() { return match_all(node); })) {
            result = 0;
            break;
        }
        commit(node);
    }
    array_free(order);
    return result;
}

// Must run on fanins before fanouts: an output adds its load to its driver, and setting up the
// driver afterwards would reset that load to 0.
void bin_init_node(node_t *node) {
    int nfanout = node_num_fanout(node);
    bin_t *bin = ALLOC(bin_t, 1);
    *bin = bin_t{};
    bin->cost = pwl_create_empty();
    node_slots(node)->bin = bin;
    stats.nodes++;
    // The mapping record can survive from an earlier pass, so it is reused and its load is
    // cleared.
    if (MAP(node) == nullptr)
        map_alloc(node);
    MAP(node)->load = 0.0;
    if (node->type == PRIMARY_OUTPUT) {
        bin->needed = 1;
        MAP(node)->load = map_po_load(node);
        if (node->nin > 0) {
            node_t *driver = node->fanin[0];
            if (BIN(driver) != nullptr)
                BIN(driver)->needed = 1;
            // Loads are added rather than assigned, since one node may drive several outputs.
            MAP(driver)->load += MAP(node)->load;
        }
        return;
    }
    if (node->type == PRIMARY_INPUT) {
        delay_pwl_t functions = bin_pi_delay_pwl(node);
        bin_bucket_t *bucket = new_bucket(BIN_INPUT, nullptr, 0);
        bucket->rise = functions.rise;
        bucket->fall = functions.fall;
        // The bucket owns both functions, and their segments name it so that a lookup leads back
        // to it.
        pwl_set_data(bucket->rise, bucket);
        pwl_set_data(bucket->fall, bucket);
        bin_update_node(node, bucket);
    }
    // With fewer than two fanouts the pointer stays null, and the rest of the mapper takes that as
    // the sign of a plain tree edge.
    if (nfanout >= 2)
        bin->fanout = fanout_est_alloc(node);
}

// Must run after matching, when the costs at the latch inputs are final, and before selection,
// which chooses the latch gate at the new node.
void bin_move_latch_matches(network_t *network) {
    // The latches are gathered first, so the walk does not depend on the network's list while
    // nodes are being inserted.
    std::vector<latch_t *> latches;
    for (ls_item *item = network->latch->first; item != nullptr; item = item->next)
        latches.push_back((latch_t *)item->data);
    for (latch_t *latch : latches) {
        node_t *input = latch_get_input(latch);
        node_t *node = map_insert_latch_node(network, latch);
        bin_init_node(node);
        // The new record's empty cost gives way to a copy, because each record frees its own
        // function. The buckets behind the segments are shared by both.
        pwl_free(BIN(node)->cost);
        BIN(node)->cost = pwl_dup(BIN(input)->cost);
        BIN(node)->needed = 1;
    }
}

namespace {

// An earlier pass over the same network (map -I, _tree_map again) left its
// latch gates on buffer nodes that a subject graph never has: the buffers
// go, so that every pass starts from the subject graph.
void undo_latch_moves(network_t *network) {
    for (ls_item *item = network->latch->first; item != nullptr; item = item->next) {
        node_t *input = latch_get_input((latch_t *)item->data);
        node_t *node = input->nin == 1 ? input->fanin[0] : nullptr;
        // Only an internal buffer whose single fanout is the latch input qualifies; anything else
        // is left alone.
        if (node == nullptr || node->type != INTERNAL || node_function(node) != NODE_BUF ||
            node_num_fanout(node) != 1)
            continue;
        node_t *driver = node->fanin[0];
        // The driver takes over the buffer's name before the buffer goes. A primary input keeps
        // its own name.
        if (driver->type != PRIMARY_INPUT)
            network_swap_names(network, node, driver);
        // The latch input is moved to the driver first, so the buffer no longer feeds anything
        // when it is deleted.
        int patched = node_patch_fanin(input, node, driver);
        util_assert(patched, kSource);
        network_delete_node(network, node);
    }
}

// Clears a gate and binding that an earlier pass may have left in the mapping record of a node
// this cover does not use.
void drop_choice(map_node_t *record) {
    record->gate = nullptr;
    if (record->save_binding != nullptr)
        util_release(record->save_binding);
    record->save_binding = nullptr;
    record->ninputs = 0;
}

void take_bucket(node_t *node, bin_bucket_t *bucket) {
    map_node_t *record = MAP(node);
    if (record->pin_info != nullptr)
        util_release(record->pin_info);
    record->pin_info = nullptr;
    // An output gets no gate, and its bucket argument is null. Only the multiple-fanout node and
    // the branch that feed it are recorded.
    if (node->type == PRIMARY_OUTPUT) {
        bin_pin_info_t pin = kPinTemplate;
        pin.node = node;
        fanout_est_get_pin_info(nullptr, 0, &pin);
        record->pin_info = ALLOC(fanin_fanout_t, 1);
        record->pin_info[0] = {pin.leaf, pin.fanout_index};
        return;
    }
    record->gate = bucket->gate;
    // The arrival is read at the node's collected load, which is complete because its fanouts were
    // selected before it.
    record->arrival = bin_arrival_pwl(BIN(node)->cost, record->load);
    if (record->save_binding != nullptr)
        util_release(record->save_binding);
    record->ninputs = bucket->ninputs;
    record->save_binding = ALLOC(node_t *, std::max(bucket->ninputs, 1));
    record->pin_info = ALLOC(fanin_fanout_t, std::max(bucket->ninputs, 1));
    for (int i = 0; i < bucket->ninputs; i++) {
        record->save_binding[i] = bucket->inputs[i];
        // This is how need spreads from the outputs back to the inputs. A node that no chosen
        // bucket names stays unmarked and loses its choice when the walk reaches it.
        if (BIN(bucket->inputs[i]) != nullptr)
            BIN(bucket->inputs[i])->needed = 1;
        record->pin_info[i] = {bucket->pin_info[i].leaf, bucket->pin_info[i].fanout_index};
    }
}

// Passes load on to the inputs of the chosen bucket before the walk reaches them, since their own
// choice depends on it.
void set_input_loads(node_t *node, bin_bucket_t *bucket) {
    map_node_t *record = MAP(node);
    multi_fanout_t *fanout = BIN(node)->fanout;
    // A source of one polarity takes its load like any node.
    if (fanout != nullptr && fanout->polarity != POLAR_Y)
        fanout = nullptr;
    if (fanout != nullptr && bucket->ninputs == 1) {
        // These loads are assigned, not added. The recorded tree source takes the estimated load
        // of the X side, and any other input takes just the pin load of this gate.
        node_t *input = bucket->inputs[0];
        if (input == (node_t *)record->fanout_tree_source)
            MAP(input)->load = fanout->load[POLAR_X];
        else
            MAP(input)->load = delay_pin_load(bucket->gate->delay_info[0]);
        return;
    }
    // In this mode the node's first fanin takes the X side's load directly, which presumes that
    // the estimate settled on an inverter as the source.
    if (fanout != nullptr && map_run_options().inverter_source_mode) {
        util_assert(fanout->best_is_inverter, kSource);
        MAP(node->fanin[0])->load = fanout->load[POLAR_X];
        return;
    }
    // A wire has no pin load of its own, so the load it drives passes through: a wire driving 3
    // adds 3 to its input.
    if (bucket->type == BIN_WIRE) {
        MAP(bucket->inputs[0])->load += record->load;
        return;
    }
    // Each chosen gate adds its pin's load, so a node's total is right only after all of its
    // fanouts have been handled.
    for (int i = 0; i < bucket->ninputs; i++)
        MAP(bucket->inputs[i])->load += delay_pin_load(bucket->gate->delay_info[i]);
}

} // namespace

void bin_select_node(node_t *node) {
    bin_t *bin = BIN(node);
    if (bin == nullptr)
        return;
    map_node_t *record = MAP(node);
    // An unneeded node lies inside a larger match or feeds nothing that was chosen.
    if (!bin->needed) {
        drop_choice(record);
        return;
    }
    if (node->type == INTERNAL && node->nin == 0)
        return;
    if (node->type == PRIMARY_OUTPUT) {
        take_bucket(node, nullptr);
        if (map_run_options().verbose > 1)
            map_print_node_state(node);
        return;
    }
    if (node->type == PRIMARY_INPUT) {
        if (map_run_options().verbose > 1)
            map_print_node_state(node);
        return;
    }
    // A node with a fanout record sees the load at the root of its tree in the chosen polarity,
    // not the sum of the sink pins.
    double load = bin->fanout != nullptr ? bin->fanout->load[bin->fanout->polarity] : record->load;
    // The load decides the match. If one bucket costs 1 + 2 * load and another 3 + load, they
    // cross at 2: a load of 1 picks the first (3 against 4), and a load of 5 picks the second (8
    // against 11).
    bin_bucket_t *bucket = (bin_bucket_t *)pwl_lookup_data(bin->cost, load);
    take_bucket(node, bucket);
    util_assert(record->gate != NIL(lib_gate_t), kSource);
    if (map_run_options().verbose > 1)
        map_print_node_state(node);
    set_input_loads(node, bucket);
}

// Frees what the record owns but not the buckets its cost points at, which go together at the end
// of the run.
void bin_free_node(node_t *node) {
    bin_t *bin = BIN(node);
    if (bin == nullptr)
        return;
    pwl_free(bin->cost);
    if (bin->area_inputs != nullptr)
        util_release(bin->area_inputs);
    // The fanout record is reached through the node, so it goes while the bin record is still
    // attached.
    if (bin->fanout != nullptr)
        fanout_est_free_record(node);
    util_release(bin);
    // The null slot makes a second call harmless and tells later tests that the node has no
    // record.
    node_slots(node)->bin = nullptr;
}

// Every record and bucket of the run goes, also after a failure, so that
// the next run finds no stale record.
void bin_end_run(network_t *network) {
    // A kept tree that no estimation of this run took (its signal no longer
    // fans out, or matching stopped before it) has no later use.
    for (ls_item *item = network->nodes->first; item != nullptr; item = item->next) {
        bin_free_node((node_t *)item->data);
        fanout_est_drop_kept_tree((node_t *)item->data);
    }
    // The buckets go after the records, so no cost function is left pointing at released memory.
    free_buckets();
}

void bin_begin_run(network_t *network, library_t *library, map_options_t options) {
    options.library = library;
    map_set_run_options(options);
    // Clears buckets left by a run that was not ended. The counter then restarts, so the first
    // bucket of each run has serial 1.
    free_buckets();
    bucket_serial = 0;
    stats = bin_stats_t{};
    run_network = network;
    fanout_est_install_pin_index();
    // The patterns belong to the library and are used again from run to run, so bindings from
    // earlier matching are cleared first.
    for (ls_item *item = library->patterns->first; item != nullptr; item = item->next)
        prim_clear_binding((prim_t *)item->data);
}

const bin_pin_info_t &bin_pin_info_template() {
    return kPinTemplate;
}

bin_stats_t bin_last_stats() {
    return stats;
}

int bin_delay_tree_map(network_t *network, library_t *library, map_options_t options) {
    bin_begin_run(network, library, options);
    // The old buffers go before the records are made, so that no record is created for a node
    // about to be deleted and fanout counts are those of the subject graph.
    undo_latch_moves(network);
    clock_type::time_point start = clock_type::now();
    bin_apply_to_nodes(network, bin_init_node);
    int matched = bin_match_network(network);
    // The time covers setting up the records as well as matching.
    stats.match_seconds = seconds_since(start);
    if (!matched) {
        bin_end_run(network);
        return 0;
    }
    bin_move_latch_matches(network);
    start = clock_type::now();
    // Fanouts are selected first, which gives each node its final load and need mark before its
    // own turn.
    bin_apply_to_nodes_reverse(network, bin_select_node);
    stats.selection_seconds = seconds_since(start);
    if (map_run_options().verbose > 1)
        for (ls_item *item = network->po->first; item != nullptr; item = item->next)
            map_print_node_state((node_t *)item->data);
    bin_end_run(network);
    return 1;
}

void bin_apply_to_nodes(network_t *network, bin_node_routine_t routine) {
    array_t *order = network_dfs(network);
    for (int i = 0; i < array_n(order); i++)
        routine(array_fetch(node_t *, order, i));
    array_free(order);
}

void bin_apply_to_nodes_reverse(network_t *network, bin_node_routine_t routine) {
    array_t *order = network_dfs_from_input(network);
    for (int i = 0; i < array_n(order); i++)
        routine(array_fetch(node_t *, order, i));
    array_free(order);
}

// Merges one candidate into the node's cost. The bucket must have both functions set and stays in
// the run's list, even if it is best at no load.
void bin_update_node(node_t *node, bin_bucket_t *bucket) {
    pwl_t *cost = bucket_cost(bucket);
    bin_t *bin = BIN(node);
    if (map_run_options().verbose > 2) {
        std::fprintf(zebout, "new rise = ");
        pwl_print(zebout, bucket->rise, print_bucket_data);
        std::fprintf(zebout, "new fall = ");
        pwl_print(zebout, bucket->fall, print_bucket_data);
        std::fprintf(zebout, "max rise & fall = ");
        pwl_print(zebout, cost, print_bucket_data);
        std::fprintf(zebout, "old = ");
        pwl_print(zebout, bin->cost, print_bucket_data);
    }
    pwl_t *old = bin->cost;
    // The pointwise minimum keeps, for each load range, the segment of the better candidate
    // together with its bucket. Both operands are freed afterwards, so the result must not share
    // their storage.
    bin->cost = pwl_min(old, cost);
    if (map_run_options().verbose > 2) {
        std::fprintf(zebout, "new = ");
        pwl_print(zebout, bin->cost, print_bucket_data);
    }
    pwl_free(old);
    pwl_free(cost);
}

// Binds the pins to the nodes that would really drive them and derives the output functions from
// their arrivals. The caller's pin records are updated on the way.
bin_bucket_t *bin_new_gate_bucket(lib_gate_t *gate, int n, bin_pin_info_t *pin_info) {
    bin_bucket_t *bucket = new_bucket(BIN_GATE, gate, n);
    for (int i = 0; i < n; i++) {
        bin_pin_info_t *pin = &pin_info[i];
        node_t *input = pin->node;
        if (pin->leaf != nullptr) {
            multi_fanout_t *record = BIN(pin->leaf)->fanout;
            // A pin of the source's polarity connects to the leaf itself. For the other polarity
            // the signal comes from the leaf's fanin when the best source is an inverter, and
            // otherwise from the leaf's fanout on this pin's branch.
            if (pin->pin_polarity == record->polarity)
                input = pin->leaf;
            else if (record->best_is_inverter)
                input = pin->leaf->fanin[0];
            else
                input = node_get_fanout(pin->leaf, pin->fanout_index);
        }
        bucket->inputs[i] = input;
        double load = delay_pin_load(gate->delay_info[i]);
        // Without a leaf the pin is the only load of its node, so the node's cost at exactly this
        // pin load gives the arrival. With one, the delay depends on the whole tree and comes from
        // the estimate.
        pin->arrival = pin->leaf == nullptr ? bin_arrival_pwl(BIN(pin->node)->cost, load)
                                            : fanout_est_pin_arrival(pin, load);
        if (map_run_options().verbose > 2) {
            std::fprintf(zebout, "pin %d ", i);
            std::fprintf(zebout, "a(%2.3f,%2.3f) l(%2.3f)\n", pin->arrival.rise, pin->arrival.fall,
                         load);
        }
        // The copy is taken after the arrival is filled in, so the bucket keeps the value its
        // functions are built from.
        bucket->pin_info[i] = *pin;
    }
    delay_pwl_t functions = bin_gate_pwl(gate, n, pin_info);
    bucket->rise = functions.rise;
    bucket->fall = functions.fall;
    pwl_set_data(bucket->rise, bucket);
    pwl_set_data(bucket->fall, bucket);
    return bucket;
}

// Each pin gives a line over the load, starting at arrival plus block delay and rising with the
// drive. The output arrival is the highest line at each load.
delay_pwl_t bin_gate_pwl(lib_gate_t *gate, int n, bin_pin_info_t *pin_info) {
    int n_points = 0;
    // A pin of unknown phase counts twice, because either input edge may cause either output edge.
    for (int i = 0; i < n; i++)
        n_points += gate->delay_info[i]->phase == kPhaseUnknown ? 2 : 1;
    std::vector<pwl_point_t> rise, fall;
    for (int i = 0; i < n; i++) {
        delay_pin_t *pin = gate->delay_info[i];
        delay_time_t a = pin_info[i].arrival;
        delay_time_t block = delay_pin_block(pin), drive = delay_pin_drive(pin);
        switch (pin->phase) {
        case kPhaseNoninv:
            rise.push_back({0.0, a.rise + block.rise, drive.rise, nullptr});
            fall.push_back({0.0, a.fall + block.fall, drive.fall, nullptr});
            break;
        case kPhaseInv:
            // An inverting pin's output rises when its input falls. With an input fall at 2, a
            // rise block of 0.5 and a rise drive of 0.1, the line starts at 2.5 and reaches 3.5 at
            // a load of 10.
            rise.push_back({0.0, a.fall + block.rise, drive.rise, nullptr});
            fall.push_back({0.0, a.rise + block.fall, drive.fall, nullptr});
            break;
        case kPhaseUnknown:
            rise.push_back({0.0, a.rise + block.rise, drive.rise, nullptr});
            rise.push_back({0.0, a.fall + block.rise, drive.rise, nullptr});
            fall.push_back({0.0, a.rise + block.fall, drive.fall, nullptr});
            fall.push_back({0.0, a.fall + block.fall, drive.fall, nullptr});
            break;
        // A phase outside the three adds no line, and the count check below then stops the run.
        default:
            break;
        }
    }
    int pt = (int)rise.size();
    util_assert(pt == n_points, kSource);
    return {pwl_create_linear_max(pt, rise.data()), pwl_create_linear_max(pt, fall.data())};
}

delay_time_t bin_arrival_pwl(pwl_t *cost, double load) {
    delay_pwl_t functions = bin_find_bucket(cost, load);
    return bin_eval_pwl_pair(functions.rise, functions.fall, load);
}

// The cost functions select a bucket but may combine both edges, so the separate rise and fall
// must be fetched from the bucket itself.
delay_pwl_t bin_find_bucket(pwl_t *cost, double load) {
    pwl_t *f = cost;
    for (;;) {
        util_assert(f != NIL(pwl_t) && f->n_points > 0, kSource);
        bin_bucket_t *bucket = (bin_bucket_t *)pwl_lookup_data(f, load);
        int type = bucket != nullptr ? bucket->type : -1;
        switch (type) {
        case BIN_WIRE:
            // A wire's function is a copy of its input's cost, whose segments name the input's
            // buckets. The search goes on there with the same load until it meets something other
            // than a wire.
            f = bucket->rise;
            continue;
        case BIN_GATE:
        case BIN_INPUT:
        case BIN_CONSTANT:
            return {bucket->rise, bucket->fall};
        // A segment without a bucket has type -1 and ends here.
        default:
            util_fatal_at(kSource, 615, "unexpected bucket type");
        }
    }
}

// Each edge has its own breakpoints, so the segment holding x is looked up separately in each
// function.
delay_time_t bin_eval_pwl_pair(pwl_t *rise, pwl_t *fall, double x) {
    return {pwl_point_eval(pwl_find_segment(rise, x), x),
            pwl_point_eval(pwl_find_segment(fall, x), x)};
}

// The input's drive acts as the slope, so its arrival grows with the load put on it. The two
// functions are new, and the caller takes them over.
delay_pwl_t bin_pi_delay_pwl(node_t *node) {
    util_assert(node->type == PRIMARY_INPUT, kSource);
    delay_time_t arrival = map_pi_arrival(node);
    delay_time_t drive = map_pi_drive(node);
    return {one_line(arrival.rise, drive.rise), one_line(arrival.fall, drive.fall)};
}
