// Delay records: wire loads beyond the table, terminal values, defaults
// filled into pin records, parameters taken for gate pins, record copies.
#include "mapping/delay.h"
#include "mapping/delay_write.h"

#include "foundation/util.h"
#include "network/clock.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

// The node joins the network at once, so a test frees the network and not the node. Inputs keep
// the order of these calls, which the array checks on a, b and c rely on.
node_t *input(network_t *net, const char *name) {
    node_t *node = node_alloc();
    node->name = util_strsav(name);
    network_add_primary_input(net, node);
    return node;
}

// Lets a test compare the output of a function that can write only to a FILE as one string: the
// function writes to a temporary file, which is read back whole and disappears when closed.
std::string printed(void (*print)(network_t *, FILE *), network_t *net) {
    FILE *f = std::tmpfile();
    print(net, f);
    // C requires a repositioning call between writing and reading the same stream; without it the
    // loop would also start at the end of the text.
    std::rewind(f);
    std::string out;
    // The character is held in an int so that EOF stays distinct from a byte of value 255.
    for (int c; (c = std::fgetc(f)) != EOF;)
        out.push_back((char)c);
    std::fclose(f);
    return out;
}

// Entry n of the table, counted from 1, is the load for n fanouts. Past the end, a set slope gives
// slope times n, so 0.5 * 5 = 2.5 even though the last entry is 4.0. Without a slope the last step
// is continued: 4.0 + 2 * (4.0 - 2.0) = 8.0 for five fanouts. A single entry has no step and stays
// constant.
TEST(Records, WireLoadBeyondTheTable) {
    struct {
        std::vector<double> table;
        double slope; // 0.0: not set
        int n;
        double load;
    } cases[] = {
        {{1.0, 2.0, 4.0}, 0.0, 0, 0.0},
        {{1.0, 2.0, 4.0}, 0.0, 1, 1.0},
        {{1.0, 2.0, 4.0}, 0.0, 3, 4.0},
        {{1.0, 2.0, 4.0}, 0.0, 5, 8.0},
        {{1.0, 2.0, 4.0}, 0.5, 3, 4.0},
        {{1.0, 2.0, 4.0}, 0.5, 5, 2.5},
        {{1.5}, 0.0, 2, 1.5},
        {{1.5}, 0.0, 7, 1.5},
        {{}, 0.0, 4, 0.0},
        {{}, 0.5, 4, 2.0},
        {{}, -1.0, 4, 0.0},
    };
    for (auto &c : cases) {
        // A fresh network for each case, because added entries accumulate in the network's
        // defaults and would lengthen the next table.
        network_t *net = network_alloc();
        for (double w : c.table)
            delay_set_default_parameter(net, DELAY_ADD_WIRE_LOAD, w);
        // Skipping the call leaves the slope truly unset, which is what selects continuation by
        // the last step.
        if (c.slope != 0.0)
            delay_set_default_parameter(net, DELAY_WIRE_LOAD_SLOPE, c.slope);
        EXPECT_DOUBLE_EQ(compute_wire_load(net, c.n), c.load)
            << c.table.size() << " entries, slope " << c.slope << ", n " << c.n;
        network_free(net);
    }
    // Without a network there are no defaults to consult, and the load is zero instead of an
    // error.
    EXPECT_EQ(compute_wire_load(nullptr, 3), 0.0);
    // Emptied by a negative entry: only the slope is left.
    network_t *net = network_alloc();
    delay_set_default_parameter(net, DELAY_ADD_WIRE_LOAD, 1.0);
    delay_set_default_parameter(net, DELAY_ADD_WIRE_LOAD, -1.0);
    EXPECT_EQ(compute_wire_load(net, 1), 0.0);
    // With the table empty the slope applies from the first fanout on: 0.25 * 4 = 1.0.
    delay_set_default_parameter(net, DELAY_WIRE_LOAD_SLOPE, 0.25);
    EXPECT_EQ(compute_wire_load(net, 4), 1.0);
    // Outside a trace the error ends the program.
    EXPECT_EXIT(compute_wire_load(net, -1), testing::ExitedWithCode(1),
                "^Fatal error: file delay, line [0-9]+\ncompute_wire_load: node with non-positive "
                "fanout\nAbort!\n$");
    // The death test exits in a child process, so the network is still alive in this one and has
    // to be released.
    network_free(net);
}

// An unset slope is printed as UNSET and an empty table gives no fanout line. Once filled, the
// entries are numbered from 1, the fanout count they stand for.
TEST(Records, WireLoadParametersPrinted) {
    network_t *net = network_alloc();
    EXPECT_EQ(printed(delay_print_wire_load_parameters, net), "\t\twire_load slope= UNSET \n");
    delay_set_default_parameter(net, DELAY_WIRE_LOAD_SLOPE, 0.5);
    delay_set_default_parameter(net, DELAY_ADD_WIRE_LOAD, 1.0);
    delay_set_default_parameter(net, DELAY_ADD_WIRE_LOAD, 2.25);
    EXPECT_EQ(printed(delay_print_wire_load_parameters, net),
              "\t\twire_load slope= 0.500\n\t\tfanout(wire_load)=  1(1.000)  2(2.250)\n");
    network_free(net);
}

// A rise and fall pair is reported only when both values are set. The getters return 0 otherwise
// and leave the caller's variable alone, which the -7.0 marker makes visible.
TEST(Records, TerminalValuesNeedBothHalves) {
    network_t *net = network_alloc();
    node_t *a = input(net, "a");
    node_t *o = network_add_primary_output(net, a);
    delay_time_t pair = {-7.0, -7.0};
    double value = -7.0;
    // Untouched, then half set: nothing reported, the outputs untouched.
    EXPECT_EQ(delay_get_pi_drive(a, &pair), 0);
    // One half of each pair is set here and the other half below, with rise first for drive and
    // required time but fall first for arrival, so neither half alone may count as enough.
    delay_set_parameter(a, DELAY_DRIVE_RISE, 0.5);
    delay_set_parameter(a, DELAY_ARRIVAL_FALL, 2.0);
    delay_set_parameter(o, DELAY_REQUIRED_RISE, 9.0);
    EXPECT_EQ(delay_get_pi_drive(a, &pair), 0);
    EXPECT_EQ(delay_get_pi_arrival_time(a, &pair), 0);
    EXPECT_EQ(delay_get_po_required_time(o, &pair), 0);
    EXPECT_EQ(delay_get_pi_load_limit(a, &value), 0);
    EXPECT_EQ(delay_get_po_load(o, &value), 0);
    EXPECT_EQ(pair.rise, -7.0);
    EXPECT_EQ(value, -7.0);
    delay_set_parameter(a, DELAY_DRIVE_FALL, 0.75);
    delay_set_parameter(a, DELAY_ARRIVAL_RISE, 1.0);
    delay_set_parameter(a, DELAY_MAX_INPUT_LOAD, 3.0);
    delay_set_parameter(o, DELAY_REQUIRED_FALL, 8.0);
    delay_set_parameter(o, DELAY_OUTPUT_LOAD, 4.0);
    // The return value is asserted because pair still holds the marker, or the previous answer,
    // when a getter reports nothing.
    ASSERT_EQ(delay_get_pi_drive(a, &pair), 1);
    EXPECT_EQ(pair.rise, 0.5);
    EXPECT_EQ(pair.fall, 0.75);
    ASSERT_EQ(delay_get_pi_arrival_time(a, &pair), 1);
    EXPECT_EQ(pair.fall, 2.0);
    ASSERT_EQ(delay_get_po_required_time(o, &pair), 1);
    EXPECT_EQ(pair.rise, 9.0);
    ASSERT_EQ(delay_get_pi_load_limit(a, &value), 1);
    EXPECT_EQ(value, 3.0);
    ASSERT_EQ(delay_get_po_load(o, &value), 1);
    EXPECT_EQ(value, 4.0);
    // The wrong kind of terminal: the output's required times share the
    // fields of arrivals, yet an output has no arrival to give.
    EXPECT_EQ(delay_get_pi_arrival_time(o, &pair), 0);
    // The input has a complete arrival pair by now, and it must not be passed off as a required
    // time.
    EXPECT_EQ(delay_get_po_required_time(a, &pair), 0);
    EXPECT_EQ(delay_get_pi_drive(o, &pair), 0);
    network_free(net);
}

TEST(Records, DefaultsFilledAndParametersTaken) {
    network_t *net = network_alloc();
    node_t *a = input(net, "a");
    node_t *b = input(net, "b");
    node_t *c = input(net, "c");
    // No network record: every unset value comes from the fallback record.
    delay_pin_t pin;
    // Only the block fall and the user fall time carry values. The phase of 0 counts as unset too,
    // since filling turns it into 2.
    delay_pin_t given = {
        {DELAY_NOT_SET, 2.0}, {DELAY_NOT_SET, DELAY_NOT_SET}, 0, DELAY_NOT_SET, DELAY_NOT_SET,
        {DELAY_NOT_SET, 5.0}};
    // Set values are carried over, so block.fall stays 2.0, while the unset block.rise beside it
    // becomes 0.0: the halves of a pair are filled separately.
    delay_fill_pin_defaults(&pin, &given, a);
    EXPECT_EQ(pin.block.rise, 0.0);
    EXPECT_EQ(pin.block.fall, 2.0);
    EXPECT_EQ(pin.drive.fall, 0.0);
    EXPECT_EQ(pin.load, 0.0);
    EXPECT_EQ(pin.max_load, 1073741824.0);
    EXPECT_EQ(pin.phase, 2);
    EXPECT_EQ(pin.user_time.rise, DELAY_NOT_SET); // user times are not filled
    EXPECT_EQ(pin.user_time.fall, 5.0);
    // Filling must work without creating a default record in the network as a side effect.
    EXPECT_EQ(net->default_delay, nullptr);
    // The network's defaults come before the fallback.
    delay_set_default_parameter(net, DELAY_DEFAULT_DRIVE_RISE, 0.3);
    delay_set_default_parameter(net, DELAY_DEFAULT_OUTPUT_LOAD, 1.5);
    delay_set_default_parameter(net, DELAY_DEFAULT_MAX_INPUT_LOAD, 6.0);
    // Source and target are the same record here, so filling has to work in place, without
    // clearing the target before reading the source.
    delay_fill_pin_defaults(&given, &given, a);
    EXPECT_EQ(given.drive.rise, 0.3);
    // No default fall drive was set in the network, so this half comes from the fallback although
    // its rise half came from the network.
    EXPECT_EQ(given.drive.fall, 0.0);
    EXPECT_EQ(given.load, 1.5);
    EXPECT_EQ(given.max_load, 6.0);
    EXPECT_EQ(given.block.fall, 2.0);

    delay_set_parameter(a, DELAY_BLOCK_RISE, 1.0);
    delay_set_parameter(a, DELAY_PHASE, 0.0);
    delay_set_parameter(c, DELAY_INPUT_LOAD, 2.0);
    // The result has one entry for each primary input, in input order, with a null for b, which
    // was given no parameters. The values are already filled with the network's defaults, hence
    // a's drive of 0.3.
    array_t *pins = delay_take_pin_parameters(net);
    ASSERT_EQ(array_n(pins), 3);
    delay_pin_t *pa = array_fetch(delay_pin_t *, pins, 0);
    delay_pin_t *pc = array_fetch(delay_pin_t *, pins, 2);
    EXPECT_EQ(array_fetch(delay_pin_t *, pins, 1), nullptr);
    ASSERT_NE(pa, nullptr);
    EXPECT_EQ(pa->block.rise, 1.0);
    EXPECT_EQ(pa->drive.rise, 0.3);
    // A phase parameter of 0.0 arrives as 1 in the pin record, whereas c, which was given no
    // phase, gets 2.
    EXPECT_EQ(pa->phase, 1);
    EXPECT_EQ(pc->load, 2.0);
    EXPECT_EQ(pc->phase, 2);
    // Detached: the inputs start over, the array owns the records.
    EXPECT_EQ(delay_get_parameter(a, DELAY_BLOCK_RISE), DELAY_NOT_SET);
    EXPECT_EQ(node_slots_of(b)->delay, nullptr);
    // The caller releases the records one by one before the array, since freeing the array does
    // not free what its entries point to. The null entry for b goes through the same call.
    for (int i = 0; i < array_n(pins); i++)
        util_release(array_fetch(delay_pin_t *, pins, i));
    array_free(pins);
    network_free(net);
}

// The target's own pin records, parameters and clock name are replaced
// without a leak (checked under the sanitizers), and the copy owns its own.
TEST(Records, NodeRecordCopiedOverAnother) {
    network_t *net = network_alloc();
    node_t *a = input(net, "a");
    node_t *b = input(net, "b");
    zeb_clock_t *clock = clock_create("clk");
    clock_add_to_network(net, clock);
    // Both nodes get full records with different values, so that the copy has something to replace
    // and a value left over from b would show: loads are 10 and 11 in a, 20 and 21 in b.
    for (node_t *n : {a, b}) {
        delay_set_parameter(n, DELAY_ARRIVAL_RISE, n == a ? 1.0 : 2.0);
        delay_set_synch_edge(n, clock, n == a ? 1 : 0, 1);
        // Fetched after the parameter is set, because an untouched node has no record yet and the
        // pointer would be null.
        delay_node_t *r = node_slots_of(n)->delay;
        r->num_pins = 2;
        r->pins = ALLOC(delay_pin_t *, 2);
        for (int i = 0; i < 2; i++) {
            r->pins[i] = ALLOC(delay_pin_t, 1);
            // Load is the one pin field given a value, so it is the only one the checks below may
            // compare.
            r->pins[i]->load = n == a ? 10.0 + i : 20.0 + i;
        }
        r->pin_model = 5;
    }
    // The computed arrival is separate from the arrival parameter of 1.0, and the two differ so
    // that a mix-up between them would show.
    node_slots_of(a)->delay->arrival = {3.0, 4.0};
    delay_copy_node_record(a, b);
    EXPECT_EQ(delay_get_parameter(b, DELAY_ARRIVAL_RISE), 1.0);
    EXPECT_EQ(node_slots_of(b)->delay->arrival.fall, 4.0);
    EXPECT_EQ(node_slots_of(b)->delay->synch_edge, 1);
    ASSERT_EQ(node_slots_of(b)->delay->num_pins, 2);
    EXPECT_EQ(node_slots_of(b)->delay->pins[1]->load, 11.0);
    // The copy must have its own pins, parameters and clock name. Shared pointers would be
    // released twice when the network frees both nodes.
    EXPECT_NE(node_slots_of(b)->delay->pins[1], node_slots_of(a)->delay->pins[1]);
    EXPECT_NE(node_slots_of(b)->delay->params, node_slots_of(a)->delay->params);
    EXPECT_NE(node_slots_of(b)->delay->synch_clock_name, node_slots_of(a)->delay->synch_clock_name);
    // A source without pin records (model 4) gives none.
    delay_invalidate_pin_records(a);
    delay_copy_node_record(a, b);
    EXPECT_EQ(node_slots_of(b)->delay->num_pins, 0);
    EXPECT_EQ(node_slots_of(b)->delay->pins, nullptr);
    EXPECT_EQ(node_slots_of(b)->delay->pin_model, 4);
    // Onto a node without a record, and from one.
    node_t *c = input(net, "c");
    delay_copy_node_record(a, c);
    EXPECT_EQ(delay_get_parameter(c, DELAY_ARRIVAL_RISE), 1.0);
    node_t *d = input(net, "d");
    // Copying from a node without a record empties the target's fields but leaves its record in
    // place, so the checks can still read through it.
    delay_copy_node_record(d, c);
    EXPECT_EQ(node_slots_of(c)->delay->params, nullptr);
    EXPECT_EQ(node_slots_of(c)->delay->synch_clock_name, nullptr);
    network_free(net);
}

} // namespace

// An empty table prints nothing, not even the keyword. Entries appear in the order added, rounded
// to two decimals, so 12.345 becomes 12.35.
TEST(Records, WireLoadTableLines) {
    network_t *net = network_alloc();
    EXPECT_EQ(printed(delay_print_wire_load, net), "");
    EXPECT_EQ(printed(delay_print_global_wire_load, net), "");
    for (double w : {0.1, 2.0, 12.345})
        delay_set_default_parameter(net, DELAY_ADD_WIRE_LOAD, w);
    EXPECT_EQ(printed(delay_print_wire_load, net), ".wire 0.10 2.00 12.35\n");
    EXPECT_EQ(printed(delay_print_global_wire_load, net),
              ".global_attribute wire 0.10 2.00 12.35\n");
    network_free(net);
}
