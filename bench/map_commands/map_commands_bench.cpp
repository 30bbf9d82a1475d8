// The mapper's report commands on a large mapped network: print_map_stats
// and _treesize over random two-input NAND gates and inverters of the
// fixture library, with their CPU times.
#include "foundation/array.h"
#include "mapping/library.h"
#include "mapping/map.h"
#include "mapping/map_commands.h"
#include "network/io/io.h"
#include "shell/cmd/command.h"
#include "shell/cmd/source.h"
#include "shell/shell.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <random>
#include <string>
#include <vector>

namespace {

// Commands get the address of this pointer through run(), so one may put another network in its
// place; main frees whatever it holds at the end.
network_t *current = nullptr;

// Takes the words by value because argv needs writable char pointers. They point into this copy,
// so they are valid only until run() returns.
int run(std::vector<std::string> words) {
    std::vector<char *> argv;
    for (std::string &w : words)
        argv.push_back(w.data());
    return com_dispatch(&current, (int)argv.size(), argv.data());
}

// Returns the CPU seconds of one command, not wall time, and passes its exit status back through
// the pointer.
double timed(const std::vector<std::string> &words, int *status) {
    std::clock_t t0 = std::clock();
    *status = run(words);
    return (double)(std::clock() - t0) / CLOCKS_PER_SEC;
}

// Builds the network gate by gate, taking fanins only from signals already in the pool, so it can
// have no cycle. The library must be read first, since both gates are looked up in it.
network_t *mapped_network(int gates, unsigned seed) {
    std::mt19937 rng(seed);
    library_t *library = lib_get_library();
    lib_gate_t *nand2 = lib_get_gate(library, "nand2"), *inv = lib_get_gate(library, "inv1");
    network_t *network = network_alloc();
    std::vector<node_t *> pool;
    for (int i = 0; i < 64; i++) {
        node_t *pi = node_alloc();
        pi->name = util_strsav(("i" + std::to_string(i)).c_str());
        network_add_primary_input(network, pi);
        pool.push_back(pi);
    }
    char a[] = "a", b[] = "b";
    char *formals[] = {a, b};
    for (int k = 0; k < gates; k++) {
        node_t *node = node_alloc();
        // x comes from the 32 newest signals, which makes the network deep, while y may be any
        // earlier one. For the first gate the pool holds 64 inputs, so x is one of i32 to i63.
        node_t *x = pool[pool.size() - 1 - rng() % std::min<size_t>(pool.size(), 32)];
        node_t *y = pool[rng() % pool.size()];
        int ok;
        // Equal picks become an inverter of x, so no NAND gets the same signal on both pins.
        if (x == y || rng() % 4 == 0) {
            ok = lib_set_gate(node, inv, formals, &x, 1);
        } else {
            node_t *actuals[] = {x, y};
            ok = lib_set_gate(node, nand2, formals, actuals, 2);
        }
        if (!ok) {
            std::fprintf(stderr, "%s", error_string());
            std::exit(1);
        }
        network_add_node(network, node);
        pool.push_back(node);
    }
    // Starts past the 64 inputs. Each gate that drives nothing becomes an output, so no gate is
    // left dangling.
    for (size_t i = 64; i < pool.size(); i++)
        if (node_num_fanout(pool[i]) == 0)
            network_add_primary_output(network, pool[i]);
    return network;
}

} // namespace

int main(int argc, char **argv) {
    if (argc != 3) {
        std::fputs("usage: map_commands_bench library.genlib gates\n", stderr);
        return 2;
    }
    com_history_array = array_alloc(sizeof(char *), 0);
    com_init(0);
    map_init();
    lib_set_model_reader(read_blif_model);
    lib_set_eqn_reader(read_eqn_string);
    if (run({"read_library", argv[1]}) != 0)
        return 1;
    int gates = std::atoi(argv[2]);
    current = mapped_network(gates, 1);
    std::printf("mapped network: %d gates, %d outputs\n", network_num_internal(current),
                network_num_po(current));
    FILE *sink = std::tmpfile();
    com_set_out_stream(sink);
    int status;
    double stats = timed({"print_map_stats"}, &status);
    // Read before _treesize runs, so the size covers the output of print_map_stats alone.
    long stats_bytes = std::ftell(sink);
    int treesize_status;
    double trees = timed({"_treesize"}, &treesize_status);
    // Detach the sink before closing it, so that no later command output goes to a closed file.
    com_set_out_stream(nullptr);
    std::fclose(sink);
    std::printf("print_map_stats: status %d, %ld bytes, %.3f s\n", status, stats_bytes, stats);
    std::printf("_treesize: status %d, %.3f s\n", treesize_status, trees);
    network_free(current);
    map_end();
    com_end();
    array_free(com_history_array);
    return status | treesize_status;
}
