// Test support for the mapper: the fixture library, options with their
// documented defaults, networks from BLIF text, the stages run in the order
// the mapping interface uses, and the equivalence oracle.
#pragma once

#include "mapping/library.h"
#include "mapping/map.h"

#include <string>
#include <vector>

namespace ms {

// The fixture library (NAND forms with nand 1, NOR forms with 0), made
// current. The caller frees it with lib_free after lib_set_library(NULL).
library_t *read_library_file(const std::string &path, int nand = 1, int add_inverters = 0);
library_t *lib15(int nand = 1, int add_inverters = 0);
library_t *library_text(const std::string &genlib, int nand = 1, int add_inverters = 0);
void release_library(library_t *library);

// The scanner's starting values, with the library given, and
// load_estimation 0 so that no fanout delay model is needed.
map_options_t defaults(library_t *library);

network_t *read_blif(const std::string &blif);

// Premap, check, inverters when the library asks for them, constants,
// preparation, tree mapping: 1, or 0 with the error buffer's text in *errors.
// The delay setup runs first, as in a mapping run.
// Without premap the network must be a subject graph already.
int annotate(network_t *network, map_options_t options, std::string *errors = nullptr,
             bool premap = true);
// annotate, then the builder; NULL after an error.
network_t *map_network(network_t *network, map_options_t options, std::string *errors = nullptr);

// Outputs by name over inputs by name (latch ends count as terminals).
bool equivalent(network_t *a, network_t *b, std::string *why = nullptr);

// The same by simulation of random input words, for networks too deep or
// wide for the BDD check: outputs by name over inputs by name.
bool simulate_equal(network_t *a, network_t *b, int rounds = 4, unsigned seed = 1);

// Every internal node with fanins is a gate instance (a gate, no binding).
bool all_gate_instances(network_t *network);
// Total area of the gate instances of a built network.
double mapped_area(network_t *network);
// The gate of the node driving the named output in a built network.
std::string driver_gate(network_t *network, const char *output);

// A chain of `depth` two-input gates, each reading the last and a fresh
// input, driving output f (and g, its complement, when asked): a network as
// deep as it is long, for walks that must not recurse along the depth.
std::string deep_chain_blif(int depth, bool complement_output = false);

// Releases a test's library when the test leaves, however it leaves.
struct lib_guard {
    library_t *lib;
    explicit lib_guard(library_t *l) : lib(l) {}
    ~lib_guard() { release_library(lib); }
};

struct outcome {
    int status;
    std::string out, err;
};

// Runs one command handler on the network as the shell would.
outcome run(int (*handler)(network_t **, int, char **), network_t **network,
            std::vector<std::string> words);

} // namespace ms
