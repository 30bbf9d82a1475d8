// The delay records and the mapping record as the network core meets them.
#include "mapping/delay.h"
#include "mapping/gate_link.h"
#include "mapping/map.h"

#include "foundation/util.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The pattern is anchored at both ends, so the child's whole error output must be this one message
// and nothing else. Only the line number is left open. The message goes in unescaped, so it must
// hold no character that is special in a regular expression.
std::string fatal(const char *message) {
    return std::string("^Fatal error: file delay, line [0-9]+\n") + message + "\nAbort!\n$";
}

// The name is copied to the heap because the node owns it. Once added, the node belongs to the
// network, so the tests free only the network.
node_t *input(network_t *net, const char *name) {
    node_t *node = node_alloc();
    node->name = util_strsav(name);
    network_add_primary_input(net, node);
    return node;
}

TEST(Delay, NodeParametersShareTheirFields) {
    network_t *net = network_alloc();
    node_t *a = input(net, "a");
    // Untouched: every value not set.
    for (int code : {0, 1, 2, 3, 5, 6, 7, 8, 9, 10, 11})
        EXPECT_EQ(delay_get_parameter(a, code), DELAY_NOT_SET) << code;
    // The first three rows write under one code and read under another, which works only if both
    // codes reach the same field. The other rows read back the code they set.
    struct {
        int set, read;
    } shared[] = {
        {DELAY_INPUT_LOAD, DELAY_OUTPUT_LOAD},     {DELAY_ARRIVAL_RISE, DELAY_REQUIRED_RISE},
        {DELAY_REQUIRED_FALL, DELAY_ARRIVAL_FALL}, {DELAY_BLOCK_RISE, DELAY_BLOCK_RISE},
        {DELAY_DRIVE_FALL, DELAY_DRIVE_FALL},      {DELAY_MAX_INPUT_LOAD, DELAY_MAX_INPUT_LOAD}};
    // A different value for each row, 1.0 to 6.0, keeps a value left by an earlier row from
    // satisfying a later one.
    double value = 1.0;
    for (auto &c : shared) {
        delay_set_parameter(a, c.set, value);
        EXPECT_EQ(delay_get_parameter(a, c.read), value) << c.set;
        value += 1.0;
    }
    // The loop set the rise of the block delay to 4.0; its fall must not have changed with it.
    EXPECT_EQ(delay_get_parameter(a, DELAY_BLOCK_FALL), DELAY_NOT_SET);
    for (double phase : {0.0, 1.0, 2.0}) {
        // The phase is read only after it has been set, since reading it from an untouched node is
        // fatal, unlike the other parameters.
        delay_set_parameter(a, DELAY_PHASE, phase);
        EXPECT_EQ(delay_get_parameter(a, DELAY_PHASE), phase);
    }
    network_free(net); // the record goes with its node (leak checked)
}

TEST(Delay, BadCodesAndPhasesAreFatal) {
    network_t *net = network_alloc();
    node_t *a = input(net, "a");
    // EXPECT_EXIT runs the call in a child process, so the exit leaves this process, the node and
    // the network intact for the checks that follow.
    EXPECT_EXIT(delay_get_parameter(a, DELAY_PHASE), testing::ExitedWithCode(1),
                fatal("bad phase value in delay_get_parameter"));
    EXPECT_EXIT(delay_set_parameter(a, DELAY_PHASE, 0.5), testing::ExitedWithCode(1),
                fatal("bad phase in delay_set_parameter"));
    // 21 is a valid code for the network defaults, yet a node must refuse it.
    for (int code : {-1, 12, 21}) {
        EXPECT_EXIT(delay_set_parameter(a, code, 1.0), testing::ExitedWithCode(1),
                    fatal("bad enum value in delay_set_parameter"));
        EXPECT_EXIT(delay_get_parameter(a, code), testing::ExitedWithCode(1),
                    fatal("bad enum in delay_get_parameter"));
    }
    for (int code : {11, 22}) {
        EXPECT_EXIT(delay_set_default_parameter(net, code, 1.0), testing::ExitedWithCode(1),
                    fatal("bad param in delay_set_default_parameter"));
    }
    for (int code : {12, 11, 22}) {
        EXPECT_EXIT(delay_get_global_parameter(net, code), testing::ExitedWithCode(1),
                    fatal("bad param in delay_get_global_parameter"));
    }
    network_free(net);
}

TEST(Delay, NetworkDefaultsAndTheWireLoadTable) {
    network_t *net = network_alloc();
    for (int code = 13; code <= 21; code++)
        EXPECT_EQ(delay_get_global_parameter(net, code), DELAY_NOT_SET) << code;
    // Each code gets its own value, so two codes sharing a field would show up in the next loop.
    // The value also names the code in the field checks: 114.0 in drive.rise came from code 14.
    for (int code = 13; code <= 21; code++)
        delay_set_default_parameter(net, code, 100.0 + code);
    for (int code = 13; code <= 21; code++)
        EXPECT_EQ(delay_get_global_parameter(net, code), 100.0 + code) << code;
    delay_network_t *r = net->default_delay;
    EXPECT_EQ(r->default_pin.drive.rise, 114.0);
    EXPECT_EQ(r->default_pin.load, 116.0);
    EXPECT_EQ(r->default_pin.max_load, 121.0);
    EXPECT_EQ(r->default_required.fall, 120.0);
    // Each call appends an entry instead of overwriting one: three calls give a count of 3, with
    // 4.0 at index 2.
    for (double w : {1.0, 2.0, 4.0})
        delay_set_default_parameter(net, DELAY_ADD_WIRE_LOAD, w);
    EXPECT_EQ(r->wire_load_count, 3);
    EXPECT_EQ(array_fetch(double, r->wire_load_table, 2), 4.0);

    network_t *copy = network_alloc();
    delay_set_default_parameter(copy, DELAY_WIRE_LOAD_SLOPE, 9.0); // replaced by the copy
    delay_dup_network_record(copy, net);
    EXPECT_EQ(delay_get_global_parameter(copy, DELAY_WIRE_LOAD_SLOPE), 113.0);
    // A negative wire load empties the table. Only the copy loses its entries; the source still
    // counts 3, so the two records do not share a table.
    delay_set_default_parameter(copy, DELAY_ADD_WIRE_LOAD, -1.0);
    EXPECT_EQ(copy->default_delay->wire_load_count, 0);
    EXPECT_EQ(copy->default_delay->wire_load_table, nullptr);
    EXPECT_EQ(r->wire_load_count, 3);

    network_t *none = network_alloc();
    // The source has no defaults record here, so the copy must lose the one it had and end with
    // null.
    delay_dup_network_record(copy, none);
    EXPECT_EQ(copy->default_delay, nullptr);
    delay_free_network_record(copy); // nothing to free
    network_free(none);
    network_free(copy);
    network_free(net);
}

TEST(Map, RecordDaemons) {
    network_t *net = network_alloc();
    node_t *a = input(net, "a");
    node_t *b = input(net, "b");
    map_alloc(a);
    map_node_t *first = MAP(a);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->gate, nullptr);
    EXPECT_EQ(first->required.rise, 1073741824.0);
    EXPECT_NE(first->gate_link, nullptr);
    // Any non-null pointer will do: it only gives map_invalidate something to clear and is not
    // used as a gate.
    first->gate = (lib_gate_t *)first;
    map_invalidate(a);
    EXPECT_EQ(MAP(a)->gate, nullptr);
    // The count goes with the length of save_binding: one input, one entry for map_dup to carry
    // over.
    MAP(a)->ninputs = 1;
    MAP(a)->save_binding = ALLOC(node_t *, 1);
    MAP(a)->save_binding[0] = b;
    MAP(a)->pin_arrival = ALLOC(delay_time_t, 1);
    node_t *c = node_alloc();
    map_dup(a, c);
    ASSERT_NE(MAP(c), nullptr);
    EXPECT_EQ(MAP(c)->ninputs, 1);
    EXPECT_EQ(MAP(c)->save_binding[0], b);
    // The bound node is shared but the array holding it is not, so each record can free its own.
    // The pin arrivals are not carried over, although the original has them.
    EXPECT_NE(MAP(c)->save_binding, MAP(a)->save_binding);
    EXPECT_EQ(MAP(c)->pin_arrival, nullptr);
    // The copy's links are its own.
    gate_link_t link{b, 0, 1.0, {0.0, 0.0}};
    gate_link_put(c, &link);
    EXPECT_EQ(gate_link_n_elts(c), 1);
    EXPECT_EQ(gate_link_n_elts(a), 0);
    map_free(c);
    EXPECT_EQ(MAP(c), nullptr);
    // A second free finds no record and must do nothing, as must map_invalidate on the freed node
    // further down.
    map_free(c);
    // This node was never added to the network, so network_free would not reach it.
    node_free(c);
    map_alloc(a); // replaces the old record
    map_free(a);
    map_invalidate(a);
    network_free(net);
}

} // namespace
