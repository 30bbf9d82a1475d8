// What the fanout benchmarks share: a gate library built from genlib text in
// NOR forms (one that does not build ends the run with its reason), wall time,
// and the small steps of building a bound network by hand.
#pragma once

#include "mapping/genlib.h"
#include "mapping/library.h"
#include "mapping/map.h"
#include "network/io/io.h"
#include "shell/shell.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace bl {

inline library_t *build_library(std::string text) {
    FILE *in = fmemopen(text.data(), text.size(), "r");
    char *blif = nullptr;
    size_t size = 0;
    FILE *out = open_memstream(&blif, &size);
    int status = genlib_parse_stream(in, "bench.genlib", out, 1);
    std::fclose(out);
    std::fclose(in);
    library_t *library = nullptr;
    if (status) {
        lib_set_model_reader(read_blif_model);
        lib_set_eqn_reader(read_eqn_string);
        FILE *models = fmemopen(blif, size, "r");
        status = lib_read_blif(models, "bench.blif", 0, 0, &library);
        std::fclose(models);
    }
    std::free(blif);
    if (!status) {
        std::fprintf(stderr, "%s", error_string());
        std::exit(1);
    }
    return library;
}

inline double seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

inline node_t *add_input(network_t *network, const std::string &name) {
    node_t *node = node_alloc();
    node->name = util_strsav(name.c_str());
    network_add_primary_input(network, node);
    return node;
}

inline node_t *add_node(network_t *network, node_t *function) {
    network_add_node(network, function);
    return function;
}

// Binds a node to a gate over the given inputs, as the tree mapper would.
inline void bind(node_t *node, lib_gate_t *gate, std::vector<node_t *> inputs) {
    MAP(node)->gate = gate;
    MAP(node)->ninputs = (int)inputs.size();
    MAP(node)->save_binding = ALLOC(node_t *, inputs.size());
    for (size_t i = 0; i < inputs.size(); i++)
        MAP(node)->save_binding[i] = inputs[i];
}

} // namespace bl
