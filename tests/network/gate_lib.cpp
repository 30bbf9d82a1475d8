#include "gate_lib.h"

#include "foundation/util.h"
#include "network/io.h"
#include "network/node_algebra.h"
#include "shell/shell.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace gl {

namespace {

const char *const kModels = R"(.model inv
.inputs a
.outputs O
.names a O
0 1
.end
.model buf
.inputs a
.outputs O
.names a O
1 1
.end
.model and2
.inputs a b
.outputs O
.names a b O
11 1
.end
.model or2
.inputs a b
.outputs O
.names a b O
1- 1
-1 1
.end
.model zero
.outputs O
.names O
.end
.model one
.outputs O
.names O
1
.end
)";

lib_gate_t *new_gate(network_t *network, double area) {
    lib_gate_t *gate = ALLOC(lib_gate_t, 1);
    *gate = lib_gate_t{};
    gate->network = network;
    gate->name = util_strsav(network_name(network));
    gate->area = area;
    gate->latch_type = COMBINATIONAL;
    gate->latch_pin = -1;
    return gate;
}

// D and the fed-back Q are the pins; the latch input reads D.
network_t *flip_flop() {
    network_t *network = network_alloc();
    network_set_name(network, "dff");
    node_t *d = node_alloc();
    d->name = util_strsav("D");
    network_add_primary_input(network, d);
    node_t *q = node_alloc();
    q->name = util_strsav("Q");
    network_add_primary_input(network, q);
    node_t *next = node_literal(d, 1);
    next->name = util_strsav("next");
    network_add_node(network, next);
    node_t *po = network_add_primary_output(network, next);
    latch_t *latch;
    network_create_latch(network, &latch, po, q);
    latch->type = RISING_EDGE;
    return network;
}

} // namespace

library_t *sample_library() {
    library_t *library = lib_alloc(0, 0);
    FILE *stream = fmemopen((void *)kModels, std::strlen(kModels), "r");
    read_register_filename("sample.genlib");
    error_init();
    double area = 1.0;
    network_t *network;
    while (read_blif_model(stream, &network) == 1) {
        lsNewEnd(library->gates, new_gate(network, area));
        area += 1.0;
    }
    std::fclose(stream);
    if (lsLength(library->gates) != 6) {
        std::fprintf(stderr, "sample library: %s\n", error_string());
        std::abort();
    }
    lib_gate_t *dff = new_gate(flip_flop(), 5.0);
    dff->latch_type = RISING_EDGE;
    dff->latch_pin = 1;
    dff->control_name = util_strsav("CLK");
    lsNewEnd(library->gates, dff);
    return library;
}

installed::installed() : library_(sample_library()) {
    lib_set_library(library_);
}

installed::~installed() {
    lib_set_library(nullptr);
    lib_free(library_);
}

} // namespace gl
