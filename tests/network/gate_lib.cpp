/*
 * Turns BLIF text held in memory into a gate library and appends a flip-flop gate built by hand.
 * The readers are registered first, then the text is parsed, and a failure aborts the program, so
 * a caller never gets a partial library. The installed class makes such a library the current one
 * and withdraws it when destroyed. Its destructor sets the current library to null whatever it
 * was, so the lifetimes of two such objects must not overlap.
 */
#include "gate_lib.h"

#include "foundation/util.h"
#include "network/io/io.h"
#include "network/node_algebra.h"
#include "shell/shell.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace gl {

namespace {

// NOR forms with their areas and pin data, as the library reader takes them.
const char *const kModels = R"(.model inv
.inputs a
.outputs O
.names a O
0 1
.area 1
.delay a INV 1 999 1 .2 1 .2
.end
.model buf
.inputs a
.outputs O
.names a _0
0 1
.names _0 O
0 1
.area 2
.delay a NONINV 1 999 1 .2 1 .2
.end
.model and2
.inputs a b
.outputs O
.names a _0
0 1
.names b _1
0 1
.names _0 _1 O
00 1
.area 3
.delay a NONINV 1 999 1 .2 1 .2
.delay b NONINV 1 999 1 .2 1 .2
.end
.model or2
.inputs a b
.outputs O
.names a b _0
00 1
.names _0 O
0 1
.area 4
.delay a NONINV 1 999 1 .2 1 .2
.delay b NONINV 1 999 1 .2 1 .2
.end
)";

const char *const kConstants = R"(.model zero
.outputs O
.names O
.area 5
.end
.model one
.outputs O
.names O
1
.area 6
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
    // The positive literal of D, so the latch stores D unchanged.
    node_t *next = node_literal(d, 1);
    next->name = util_strsav("next");
    network_add_node(network, next);
    node_t *po = network_add_primary_output(network, next);
    latch_t *latch;
    // The latch joins the output fed by next to the input Q, so both must be in the network by
    // now.
    network_create_latch(network, &latch, po, q);
    latch->type = RISING_EDGE;
    return network;
}

} // namespace

library_t *sample_library(bool constants) {
    lib_set_model_reader(read_blif_model);
    lib_set_eqn_reader(read_eqn_string);
    std::string text = std::string(kModels) + (constants ? kConstants : "");
    // The stream reads straight from text, which must outlive it; it is opened for reading only,
    // so the cast leads to no write.
    FILE *stream = fmemopen((void *)text.data(), text.size(), "r");
    error_init();
    library_t *library = nullptr;
    int status = lib_read_blif(stream, "sample.genlib", 0, 0, &library);
    std::fclose(stream);
    if (status != 1) {
        std::fprintf(stderr, "sample library: %s\n", error_string());
        std::abort();
    }
    lib_gate_t *dff = new_gate(flip_flop(), 5.0);
    dff->latch_type = RISING_EDGE;
    // Q was added after D, so it is input 1.
    dff->latch_pin = 1;
    dff->control_name = util_strsav("CLK");
    lsNewEnd(library->gates, dff);
    return library;
}

installed::installed(bool constants) : library_(sample_library(constants)) {
    lib_set_library(library_);
}

installed::~installed() {
    // Withdrawn before it is freed, so the current library never points to freed memory.
    lib_set_library(nullptr);
    lib_free(library_);
}

} // namespace gl
