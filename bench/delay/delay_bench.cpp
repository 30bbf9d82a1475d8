// Delay traces of random two-input networks, wire loads beyond the table,
// and tdc pin records of wide nodes.
#include "bdd/ntbdd.h"
#include "foundation/util.h"
#include "mapping/delay.h"
#include "mapping/library.h"
#include "mapping/tdc.h"
#include "net_rows.h"

#include <chrono>
#include <cstdio>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

// Seconds on a clock that never runs backwards. Its starting point is arbitrary, so only the
// difference of two readings means anything.
double now() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

node_t *input(network_t *net, const std::string &name) {
    return nb::input(net, name.c_str());
}

// Each row has one character per fanin, in the order of fanins, and the rows together are an OR of
// cubes. The node is added to the network, so freeing the network covers it.
node_t *gate_node(network_t *net, const std::string &name, const std::vector<node_t *> &fanins,
                  const std::vector<std::string> &rows) {
    node_t *node = nb::rows_node(name.c_str(), fanins, rows);
    network_add_node(net, node);
    return node;
}

// AND, OR, XOR and NOR, in that order. The index is also the gate's position in the library, so
// this table, the names in bench_traces and the order of appending must change together.
const std::vector<std::vector<std::string>> kFunctions = {
    {"11"}, {"1-", "-1"}, {"10", "01"}, {"00"}};

// The function of each generated node, an index into kFunctions.
std::unordered_map<node_t *, int> function_of;

// Two-input nodes over nearby earlier signals; every node without a reader
// drives an output.
network_t *random_network(std::mt19937 &rng, int nodes) {
    network_t *net = network_alloc();
    std::vector<node_t *> pool;
    for (int i = 0; i < 64; i++)
        pool.push_back(input(net, "i" + std::to_string(i)));
    for (int k = 0; k < nodes; k++) {
        // Fanins come from the 200 newest signals, a window that starts at the 64 inputs and is
        // full after 136 nodes. If b repeats a, it is drawn again from the whole pool, so a few
        // edges reach much further back.
        size_t window = std::min<size_t>(pool.size(), 200);
        node_t *a = pool[pool.size() - 1 - rng() % window];
        node_t *b = pool[pool.size() - 1 - rng() % window];
        while (b == a)
            b = pool[rng() % pool.size()];
        int f = (int)(rng() % 4);
        pool.push_back(gate_node(net, "n" + std::to_string(k), {a, b}, kFunctions[f]));
        function_of[pool.back()] = f;
    }
    int outputs = 0;
    // Inputs share the pool with the nodes, so the type test keeps an unread input from getting an
    // output.
    for (node_t *node : pool) {
        if (node->type == INTERNAL && node_num_fanout(node) == 0) {
            node_t *po = network_add_primary_output(net, node);
            network_change_name(net, po, util_strsav(("o" + std::to_string(outputs++)).c_str()));
        }
    }
    return net;
}

// Builds the gate as a small network of its own with inputs a and b and output o. The formal names
// in bind_all must match those inputs.
lib_gate_t *make_gate(const char *name, const std::vector<std::string> &rows, double block) {
    network_t *w = network_alloc();
    node_t *a = input(w, "a");
    node_t *b = input(w, "b");
    node_t *f = gate_node(w, "f", {a, b}, rows);
    node_t *o = network_add_primary_output(w, f);
    network_change_name(w, o, util_strsav("o"));
    lib_gate_t *gate = ALLOC(lib_gate_t, 1);
    *gate = lib_gate_t{};
    gate->network = w;
    gate->name = util_strsav(name);
    gate->latch_type = COMBINATIONAL;
    gate->latch_pin = -1;
    gate->delay_info = ALLOC(delay_pin_t *, 2);
    // Each input gets its own record, with a second block value 0.1 above the first. For xor2,
    // index 2, the caller passes 1.0 + 2 * 0.2 = 1.4, so the pair is 1.4 and 1.5.
    for (int i = 0; i < 2; i++) {
        gate->delay_info[i] = ALLOC(delay_pin_t, 1);
        *gate->delay_info[i] = {{block, block + 0.1}, {0.3, 0.4}, 3, 1.0, 1e9, {0.0, 0.0}};
    }
    return gate;
}

void bind_all(network_t *net, library_t *library) {
    // Copies the gate list into a vector so that a function index selects its gate directly.
    std::vector<lib_gate_t *> gates;
    for (ls_item *item = library->gates->first; item != nullptr; item = item->next)
        gates.push_back((lib_gate_t *)item->data);
    // Writable arrays, since the formals are passed as char * and a string literal can't be.
    char fa[] = "a", fb[] = "b";
    char *formals[] = {fa, fb};
    std::vector<node_t *> internal;
    for (ls_item *item = net->nodes->first; item != nullptr; item = item->next)
        if (((node_t *)item->data)->type == INTERNAL)
            internal.push_back((node_t *)item->data);
    for (node_t *node : internal) {
        // The gate of the node's own function keeps the network's logic.
        int f = function_of.at(node);
        // actuals[i] connects to formals[i]. All four functions are symmetric, so the order of the
        // two fanins doesn't affect the logic. A node missing from function_of would make at()
        // throw.
        node_t *actuals[] = {node->fanin[0], node->fanin[1]};
        lib_set_gate(node, gates[f], formals, actuals, 2);
    }
}

void bench_traces() {
    library_t *library = lib_alloc(0, 0);
    const char *names[] = {"and2", "or2", "xor2", "nor2"};
    for (int f = 0; f < 4; f++)
        lsNewEnd(library->gates, (lsGeneric)make_gate(names[f], kFunctions[f], 1.0 + f * 0.2),
                 nullptr);
    std::printf("%-12s %8s %8s %10s %12s\n", "model", "nodes", "edges", "ms/trace", "ns/node");
    for (int nodes : {10000, 100000}) {
        std::mt19937 rng(nodes);
        network_t *net = random_network(rng, nodes);
        long edges = 0;
        for (ls_item *item = net->nodes->first; item != nullptr; item = item->next)
            edges += ((node_t *)item->data)->nin;
        // Counts inputs and outputs as well as internal nodes; the ns/node column divides by this
        // total.
        int total = network_num_internal(net) + network_num_pi(net) + network_num_po(net);
        // The library model comes last, so the two unit models are timed before any gate is bound.
        // Binding happens ahead of the clock and isn't part of the trace time.
        for (delay_model_t model :
             {DELAY_MODEL_UNIT, DELAY_MODEL_UNIT_FANOUT, DELAY_MODEL_LIBRARY}) {
            if (model == DELAY_MODEL_LIBRARY)
                bind_all(net, library);
            int runs = nodes >= 100000 ? 3 : 20;
            double start = now();
            for (int r = 0; r < runs; r++) {
                if (!delay_trace(net, model)) {
                    std::printf("trace failed\n");
                    return;
                }
            }
            double each = (now() - start) / runs;
            const char *name = model == DELAY_MODEL_UNIT          ? "unit"
                               : model == DELAY_MODEL_UNIT_FANOUT ? "unit-fanout"
                                                                  : "library";
            std::printf("%-12s %8d %8ld %10.2f %12.1f\n", name, total, edges, each * 1e3,
                        each * 1e9 / total);
        }
        // The keys are pointers to nodes that network_free is about to release, so the map is
        // emptied first; the next network fills it afresh.
        function_of.clear();
        network_free(net);
    }
    // Freed after the networks, whose nodes were bound to its gates.
    lib_free(library);
}

void bench_wire_load() {
    network_t *net = network_alloc();
    for (double w : {1.0, 2.0, 4.0})
        delay_set_default_parameter(net, DELAY_ADD_WIRE_LOAD, w);
    double sum = 0.0;
    const int calls = 10000000;
    double start = now();
    // The argument cycles through 3 to 1002: n = 1 asks for 4, n = 999 for 1002 and n = 1000 for
    // 3. Printing the sum keeps the calls from being optimised away.
    for (int n = 1; n <= calls; n++)
        sum += compute_wire_load(net, 3 + n % 1000);
    double t = now() - start;
    std::printf("\ncompute_wire_load beyond a 3-entry table: %.1f ns/call (checksum %.0f)\n",
                t * 1e9 / calls, sum);
    network_free(net);
}

void bench_tdc() {
    std::printf("\n%-8s %8s %10s %12s\n", "fanins", "cubes", "bdd nodes", "us/records");
    std::mt19937 rng(16);
    for (int k = 4; k <= 16; k += 2) {
        network_t *net = network_alloc();
        std::vector<node_t *> fanins;
        for (int i = 0; i < k; i++) {
            node_t *pi = input(net, "x" + std::to_string(i));
            // Whole arrival times from 0 to 7, the same for rise and fall, so the inputs of the
            // node arrive at different moments.
            double t = (double)(rng() % 8);
            delay_set_parameter(pi, DELAY_ARRIVAL_RISE, t);
            delay_set_parameter(pi, DELAY_ARRIVAL_FALL, t);
            fanins.push_back(pi);
        }
        std::vector<std::string> rows;
        // The cover grows with the width: 4 fanins get 8 cubes and 16 get 32. Each position is a
        // literal two times in three, of either phase with equal chance.
        int cubes = 2 * k;
        for (int c = 0; c < cubes; c++) {
            std::string row(k, '-');
            for (int i = 0; i < k; i++)
                if (rng() % 3 != 0)
                    row[i] = rng() % 2 ? '1' : '0';
            rows.push_back(row);
        }
        node_t *node = gate_node(net, "f", fanins, rows);
        node_t *po = network_add_primary_output(net, node);
        network_change_name(net, po, util_strsav("o"));
        // Runs once the arrival times are set and before the records are timed, outside the
        // measured loop.
        delay_trace(net, DELAY_MODEL_UNIT);
        st_table *leaves = st_new_table(st_compare_pointers, st_hash_pointer);
        // Maps each fanin to its BDD variable, 0 to k - 1, matching the k variables the manager
        // starts with. This BDD serves only the size column.
        for (int i = 0; i < k; i++)
            st_insert(leaves, fanins[i], i);
        bdd_manager *mgr = ntbdd_start_manager(k);
        bdd_t *f = ntbdd_node_to_local_bdd(node, mgr, leaves);
        int size = bdd_size(f);
        // The BDD lives in its manager, so it must be released before the manager is ended.
        bdd_free(f);
        ntbdd_end_manager(mgr);
        st_release_table(leaves);
        const int runs = 200;
        double start = now();
        // Repeats the call on an unchanged node and reports the mean of 200 runs in microseconds.
        for (int r = 0; r < runs; r++)
            tdc_pin_records(node, 2);
        double t = (now() - start) / runs;
        std::printf("%-8d %8d %10d %12.1f\n", k, cubes, size, t * 1e6);
        network_free(net);
    }
}

} // namespace

// The three parts build their own networks and can run in any order; function_of is used by the
// traces alone.
int main() {
    bench_traces();
    bench_wire_load();
    bench_tdc();
    return 0;
}
