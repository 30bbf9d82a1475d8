// The gate library as the readers meet it: lookups, pin names, binding nodes
// and latch outputs to gates, the mapped test; and the synchronisation edges
// and output parameters of the delay records.
#include "map_support.h"
#include "mapping/library.h"
#include "mapping/map.h"

#include "foundation/util.h"
#include "network/clock.h"
#include "network/factor.h"
#include "network/node_algebra.h"
#include "shell/shell.h"

#include <gtest/gtest.h>

#include <string>

namespace {

node_t *input(network_t *net, const char *name) {
    node_t *node = node_alloc();
    node->name = util_strsav(name);
    network_add_primary_input(net, node);
    return node;
}

// A node without a function, read by an output: ready to be bound.
node_t *unbound_output(network_t *net, const char *name) {
    node_t *node = node_alloc();
    node->name = util_strsav(name);
    network_add_node(net, node);
    network_add_primary_output(net, node);
    return node;
}

// o = a b' over the pins a, b; the gate's function node reads them in the
// order b, a so that binding by position would be wrong.
lib_gate_t *and_not_gate() {
    network_t *w = network_alloc();
    node_t *a = input(w, "a"), *b = input(w, "b");
    node_t *f = node_alloc();
    f->nin = 2;
    f->fanin = ALLOC(node_t *, 2);
    f->fanin[0] = b;
    f->fanin[1] = a;
    f->F = sf_new(1, 4);
    set_t cube = set_new(4);
    set_insert(cube, 0); // b complemented
    set_insert(cube, 3); // a positive
    sf_add_set(f->F, cube);
    set_free(cube);
    network_add_node(w, f);
    node_t *o = network_add_primary_output(w, f);
    network_change_name(w, o, util_strsav("o"));
    lib_gate_t *gate = ALLOC(lib_gate_t, 1);
    *gate = lib_gate_t{};
    gate->network = w;
    gate->name = util_strsav("andn");
    gate->area = 2.0;
    gate->latch_type = COMBINATIONAL;
    gate->latch_pin = -1;
    return gate;
}

// A flip-flop whose next state is d xor q: pins d and the fed-back q.
lib_gate_t *toggle_gate() {
    network_t *w = network_alloc();
    node_t *d = input(w, "d"), *q = input(w, "q");
    node_t *dl = node_literal(d, 1), *ql = node_literal(q, 1);
    node_t *next = node_xor(dl, ql);
    node_free(dl);
    node_free(ql);
    network_add_node(w, next);
    node_t *po = network_add_primary_output(w, next);
    latch_t *latch;
    network_create_latch(w, &latch, po, q);
    lib_gate_t *gate = ALLOC(lib_gate_t, 1);
    *gate = lib_gate_t{};
    gate->network = w;
    gate->name = util_strsav("tff");
    gate->latch_type = FALLING_EDGE;
    gate->latch_pin = 1;
    gate->control_name = util_strsav("CK");
    return gate;
}

struct fixture {
    library_t *library = lib_alloc(0, 0);
    lib_gate_t *andn = and_not_gate(), *tff = toggle_gate();
    fixture() {
        lsNewEnd(library->gates, andn);
        lsNewEnd(library->gates, tff);
        lib_set_library(library);
    }
    ~fixture() { lib_free(library); }
};

TEST(Library, Lookups) {
    fixture f;
    EXPECT_EQ(lib_get_library(), f.library);
    EXPECT_EQ(lib_get_gate(f.library, "tff"), f.tff);
    EXPECT_EQ(lib_get_gate(f.library, "nand"), nullptr);
    EXPECT_EQ(lib_get_gate(nullptr, "tff"), nullptr);
    EXPECT_STREQ(lib_gate_name(f.andn), "andn");
    EXPECT_EQ(lib_gate_name(nullptr), nullptr);
    EXPECT_STREQ(lib_gate_pin_name(f.andn, 1, 1), "b");
    EXPECT_STREQ(lib_gate_pin_name(f.andn, 0, 0), "o");
    EXPECT_EQ(lib_gate_pin_name(f.andn, 2, 1), nullptr);
    EXPECT_STREQ(lib_gate_pin_name(f.tff, 0, 2), "CK");
    EXPECT_EQ(lib_gate_pin_name(f.andn, 0, 3), nullptr);
    EXPECT_EQ(lib_gate_num_in(f.tff), 2);
    EXPECT_EQ(lib_gate_num_out(nullptr), -1);
}

TEST(Library, BindingMatchesPinsByName) {
    fixture f;
    network_t *n = network_alloc();
    node_t *x = input(n, "x"), *y = input(n, "y");
    node_t *v = unbound_output(n, "v");
    EXPECT_EQ(lib_network_is_mapped(n), 0);
    char b[] = "b", a[] = "a";
    char *formals[] = {b, a};
    node_t *actuals[] = {y, x};
    error_init();
    ASSERT_EQ(lib_set_gate(v, f.andn, formals, actuals, 2), 1) << error_string();
    EXPECT_EQ(lib_gate_of(v), f.andn);
    EXPECT_EQ(v->fanin[0], y); // the function node's first fanin is pin b
    EXPECT_EQ(v->fanin[1], x);
    EXPECT_EQ(node_function(v), NODE_AND);
    EXPECT_EQ(lib_network_is_mapped(n), 1);

    // Failures leave the node as it was.
    error_init();
    EXPECT_EQ(lib_set_gate(v, f.andn, formals, actuals, 1), 0);
    EXPECT_STREQ(error_string(), "lib_set_gate: number of inputs on gate is incorrect\n");
    char c[] = "c";
    char *wrong[] = {b, c};
    error_init();
    EXPECT_EQ(lib_set_gate(v, f.andn, wrong, actuals, 2), 0);
    EXPECT_STREQ(error_string(), "lib_set_gate: pin 'a' not in formals list\n");
    EXPECT_EQ(v->fanin[1], x);
    EXPECT_EQ(lib_gate_of(v), f.andn);
    network_free(n);
}

TEST(Library, LatchOutputsMakeTheirLatch) {
    fixture f;
    network_t *n = network_alloc();
    node_t *x = input(n, "x"), *q = input(n, "q");
    char d[] = "d";
    char *formals[] = {d};
    node_t *actuals[] = {x};
    error_init();
    ASSERT_EQ(lib_set_gate(q, f.tff, formals, actuals, 1), 1) << error_string();
    latch_t *latch = latch_from_node(q);
    ASSERT_NE(latch, nullptr);
    EXPECT_EQ(latch->output, q);
    EXPECT_EQ(latch->gate, f.tff);
    EXPECT_EQ(latch->type, FALLING_EDGE);
    node_t *next = latch->input->fanin[0];
    EXPECT_EQ(lib_gate_of(next), f.tff);
    // The fed-back pin reads the latch output itself.
    EXPECT_EQ(next->fanin[0], x);
    EXPECT_EQ(next->fanin[1], q);
    EXPECT_EQ(lib_network_is_mapped(n), 1);
    // Once a latch output, no second latch.
    error_init();
    EXPECT_EQ(lib_set_gate(q, f.tff, formals, actuals, 1), 0);
    network_t *copy = network_dup(n);
    EXPECT_EQ(lib_gate_of(((latch_t *)copy->latch->first->data)->input->fanin[0]), f.tff);
    network_free(copy);
    network_free(n);
}

TEST(Delay, SynchronisationEdgesAndOutputParameters) {
    network_t *n = network_alloc();
    node_t *a = input(n, "a");
    zeb_clock_t *clock = clock_create("ck");
    clock_add_to_network(n, clock);
    clock_edge_t edge{};
    int flag = -1;
    EXPECT_EQ(delay_get_synch_edge(a, &edge, &flag), 0);
    EXPECT_EQ(delay_set_synch_edge(a, clock, 1, 0), 1);
    EXPECT_EQ(delay_set_synch_edge(a, clock, 0, 1), 1);
    ASSERT_EQ(delay_get_synch_edge(a, &edge, &flag), 1);
    EXPECT_EQ(edge.clock, clock);
    EXPECT_EQ(edge.transition, 0);
    EXPECT_EQ(flag, 1);

    node_t *buffer = node_literal(a, 1);
    network_add_node(n, buffer);
    delay_set_parameter(buffer, DELAY_OUTPUT_LOAD, 2.5);
    delay_set_parameter(buffer, DELAY_REQUIRED_FALL, 7.0);
    delay_set_synch_edge(buffer, clock, 1, 1);
    node_t *po = network_add_primary_output(n, buffer);
    delay_copy_po_parameters(po);
    EXPECT_EQ(delay_get_parameter(po, DELAY_OUTPUT_LOAD), 2.5);
    EXPECT_EQ(delay_get_parameter(po, DELAY_REQUIRED_FALL), 7.0);
    EXPECT_EQ(delay_get_parameter(po, DELAY_REQUIRED_RISE), DELAY_NOT_SET);
    ASSERT_EQ(delay_get_synch_edge(po, &edge, &flag), 1);
    EXPECT_EQ(edge.transition, 1);
    // An internal node has no edge to give.
    EXPECT_EQ(delay_get_synch_edge(buffer, &edge, &flag), 0);
    // Without its clock an edge is gone.
    clock_delete_from_network(n, clock);
    EXPECT_EQ(delay_get_synch_edge(a, &edge, &flag), 0);
    EXPECT_DEATH(delay_copy_po_parameters(a), "node_type\\(po_node\\) == PRIMARY_OUTPUT");
    network_free(n);
}

} // namespace

namespace {

// A gate of pins a and b whose function reads only a: the bound node gets
// one fanin, none left without a value.
TEST(Library, BindingSizesFaninsByTheFunction) {
    network_t *w = network_alloc();
    node_t *a = input(w, "a");
    input(w, "b");
    node_t *f = node_literal(a, 1);
    network_add_node(w, f);
    network_add_primary_output(w, f);
    lib_gate_t *gate = ALLOC(lib_gate_t, 1);
    *gate = lib_gate_t{};
    gate->network = w;
    gate->name = util_strsav("half");
    gate->latch_type = COMBINATIONAL;
    gate->latch_pin = -1;
    library_t *library = lib_alloc(0, 0);
    lsNewEnd(library->gates, gate);

    network_t *n = network_alloc();
    node_t *x = input(n, "x"), *y = input(n, "y");
    node_t *v = node_alloc();
    network_add_node(n, v);
    char pa[] = "a", pb[] = "b";
    char *formals[] = {pb, pa};
    node_t *actuals[] = {y, x};
    error_init();
    ASSERT_EQ(lib_set_gate(v, gate, formals, actuals, 2), 1) << error_string();
    EXPECT_EQ(v->nin, 1);
    EXPECT_EQ(v->fanin[0], x);
    EXPECT_EQ(lib_gate_of(v), gate);
    network_free(n);
    lib_free(library);
}

} // namespace

namespace {

// A gate whose pins a and c read one signal: x' = !(x y + x) over the pins
// (x, y, x). Counting its literals factors a minimum-base copy; the node
// keeps its three fanins and its gate.
TEST(Library, FactoringABoundNodeKeepsItsPins) {
    library_t *library = ms::lib15();
    ms::lib_guard guard(library);
    lib_gate_t *aoi21 = lib_get_gate(library, "aoi21");
    ASSERT_NE(aoi21, nullptr);
    network_t *n = network_alloc();
    node_t *x = input(n, "x"), *y = input(n, "y");
    node_t *v = unbound_output(n, "v");
    char pa[] = "a", pb[] = "b", pc[] = "c";
    char *formals[] = {pa, pb, pc};
    node_t *actuals[] = {x, y, x};
    error_init();
    ASSERT_EQ(lib_set_gate(v, aoi21, formals, actuals, 3), 1) << error_string();
    ASSERT_EQ(v->nin, 3);
    EXPECT_EQ(factor_num_literal(v), 1);
    EXPECT_EQ(lib_gate_of(v), aoi21);
    EXPECT_EQ(v->nin, 3);
    EXPECT_EQ(lib_network_is_mapped(n), 1);
    network_free(n);
}

} // namespace
