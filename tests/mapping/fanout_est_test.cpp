// Fanout estimation inside a delay-driven mapping run: the trees of inputs
// and inverters, the estimation algorithm by -l, the partner polarity with
// and without its inverter, and pin polarities through inverter chains.
#include "map_support.h"

#include "foundation/util.h"
#include "mapping/bin_delay.h"
#include "mapping/fanout/fanout_delay.h"
#include "mapping/fanout/fanout_est.h"
#include "mapping/library.h"
#include "shell/shell.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace {

using ms::lib_guard;

// A subject graph matched by the mapper, its records kept for a look.
struct matched {
    network_t *net;
    // The steps depend on their order: the run is begun before bin_init_node gives the nodes their
    // records, and matching reads those records. The checks use EXPECT because the fatal ASSERT
    // macros return from the function and cannot be used in a constructor, so a failed check is
    // reported and the remaining steps still run.
    explicit matched(const std::string &blif, map_options_t options) {
        net = ms::read_blif(blif);
        error_init();
        map_delay_setup(net, &options);
        EXPECT_TRUE(map_check_nand_nor(net, options.library->nand_flag)) << error_string();
        EXPECT_TRUE(tree_map_check_library(net, options.library)) << error_string();
        bin_begin_run(net, options.library, options);
        bin_apply_to_nodes(net, bin_init_node);
        EXPECT_EQ(bin_match_network(net), 1) << error_string();
    }
    // The run is closed while the network still exists, since bin_end_run takes it as its
    // argument. The struct owns net, so node pointers and records taken from it end with this
    // object.
    ~matched() {
        bin_end_run(net);
        network_free(net);
        map_delay_end();
    }
    node_t *node(const char *name) { return network_find_node(net, name); }
};

// a drives three nands.
const char *kInputFanout = ".model p\n.inputs a b c d\n.outputs f g h\n"
                           ".names a b f\n11 0\n.names a c g\n11 0\n.names a d h\n11 0\n.end\n";

// Builds a network in which input a feeds n nands, the i-th with its own second input bi and
// output fi. The cover row "11 0" lists the off-set: the output is 0 when both inputs are 1, which
// is a nand. With n = 30 there are 31 inputs and a has 30 fanouts.
std::string wide_input(int n) {
    std::string blif = ".model w\n.inputs a";
    for (int i = 0; i < n; i++)
        blif += " b" + std::to_string(i);
    blif += "\n.outputs";
    for (int i = 0; i < n; i++)
        blif += " f" + std::to_string(i);
    blif += "\n";
    for (int i = 0; i < n; i++)
        blif += ".names a b" + std::to_string(i) + " f" + std::to_string(i) + "\n11 0\n";
    return blif + ".end\n";
}

TEST(FanoutEst, InputWithThreeFanoutsFeedsItsOwnTree) {
    lib_guard g(ms::lib15());
    matched m(kInputFanout, ms::defaults(g.lib));
    node_t *a = m.node("a");
    multi_fanout_t *record = BIN(a)->fanout;
    ASSERT_NE(record, nullptr);
    // One entry for each of the three nands that a feeds.
    EXPECT_EQ(record->n, 3);
    EXPECT_EQ(record->polarity, POLAR_X);
    // An input can be the root of its own tree. The inverter test further down shows the other
    // case, where the source is a different node.
    EXPECT_EQ(MAP(a)->fanout_tree_source, a);
    EXPECT_EQ(record->best_is_inverter, 0);
    EXPECT_LT(record->load[POLAR_X], 1000.0);
    for (int k = 0; k < 3; k++) {
        // Leaves are filled in for both polarities, although the tree itself is built for the one
        // in record->polarity.
        EXPECT_NE(record->entries[POLAR_X][k].leaf, nullptr);
        EXPECT_NE(record->entries[POLAR_Y][k].leaf, nullptr);
    }
}

// The three kinds of source answer from the mapper's functions: an input
// its line, a mapped gate its pins' arrivals through the gate, any other
// node the bucket of its cost that holds the load.
TEST(FanoutEst, SourcesOfTheFanoutDelayModel) {
    // Declared before the matched object, so it is destroyed after it: the library outlives the
    // run that points into it. The other tests keep the same order.
    lib_guard g(ms::lib15());
    const char *blif = ".model i\n.inputs a b c d\n.outputs f g h\n.names a y\n0 1\n"
                       ".names y b f\n11 0\n.names y c g\n11 0\n.names y d h\n11 0\n.end\n";
    matched m(blif, ms::defaults(g.lib));
    // The gate under test is the driver of output f, not the node found by that name, hence the
    // step to fanin[0].
    node_t *a = m.node("a"), *f = m.node("f")->fanin[0];
    n_gates_t bounds;
    fanout_delay_get_bounds(&bounds);
    // The sources are freed before another is added, so the one under test always sits in the
    // first source slot and this index stays right throughout.
    int index = bounds.source_start;
    for (double load : {0.0, 2.0, 7.5}) {
        SCOPED_TRACE(load);
        fanout_delay_add_pwl_source(f, POLAR_X);
        delay_time_t expected = bin_arrival_pwl(BIN(f)->cost, load);
        // Starting from ZERO_DELAY, the forward result is the source's own arrival at this load
        // and can be compared directly.
        delay_time_t forward = fanout_delay_forward_load(ZERO_DELAY, index, load);
        EXPECT_DOUBLE_EQ(forward.rise, expected.rise);
        EXPECT_DOUBLE_EQ(forward.fall, expected.fall);
        // Backward takes the source's delay off the required times. The unequal values 10 and 20
        // would expose a mix-up of rise and fall.
        delay_time_t slack = fanout_delay_backward_load({10.0, 20.0}, index, load);
        EXPECT_DOUBLE_EQ(slack.rise, 10.0 - expected.rise);
        EXPECT_DOUBLE_EQ(slack.fall, 20.0 - expected.fall);
        delay_pwl_t curves = fanout_delay_arrival_pwl(index, load, ZERO_DELAY);
        // Points of a source curve carry no bucket, unlike those of a node's cost curve, whose
        // data the inverter test reads.
        for (int i = 0; i < curves.rise->n_points; i++)
            EXPECT_EQ(curves.rise->points[i].data, nullptr);
        delay_time_t at = bin_eval_pwl_pair(curves.rise, curves.fall, load);
        EXPECT_DOUBLE_EQ(at.rise, expected.rise);
        EXPECT_DOUBLE_EQ(at.fall, expected.fall);
        // The curves belong to the caller and are released separately from the source slot.
        pwl_free(curves.rise);
        pwl_free(curves.fall);
        fanout_delay_free_sources();

        fanout_delay_add_pwl_source(a, POLAR_X);
        curves = fanout_delay_arrival_pwl(index, load, ZERO_DELAY);
        // An input is linear in its load: arrival plus drive times load, for rise and fall
        // separately.
        delay_time_t line = {map_pi_arrival(a).rise + map_pi_drive(a).rise * load,
                             map_pi_arrival(a).fall + map_pi_drive(a).fall * load};
        at = bin_eval_pwl_pair(curves.rise, curves.fall, load);
        EXPECT_DOUBLE_EQ(at.rise, line.rise);
        EXPECT_DOUBLE_EQ(at.fall, line.fall);
        pwl_free(curves.rise);
        pwl_free(curves.fall);
        fanout_delay_free_sources();
    }
    // f bound to nand2 (inverting pins: block 1.0, drive 0.3) with its pin
    // arrivals.
    map_node_t *record = MAP(f);
    record->gate = lib_get_gate(g.lib, "nand2");
    record->ninputs = 2;
    record->save_binding = ALLOC(node_t *, 2);
    record->save_binding[0] = f->fanin[0];
    record->save_binding[1] = f->fanin[1];
    record->pin_arrival = ALLOC(delay_time_t, 2);
    // The pins invert, so the output's rise follows the latest falling pin, max(2.0, 0.5) = 2.0,
    // and its fall the latest rising pin, max(1.0, 3.0) = 3.0. The arrivals are chosen so that a
    // different pin decides each edge.
    record->pin_arrival[0] = {1.0, 2.0};
    record->pin_arrival[1] = {3.0, 0.5};
    fanout_delay_add_mapped_source(f, POLAR_X);
    // Asked for once at load 0 and then evaluated at 4.0 too: a mapped gate's curve holds for
    // other loads. At 4.0 the rise is 2.0 + 1.0 + 1.2 = 4.2 and the fall 5.2.
    delay_pwl_t curves = fanout_delay_arrival_pwl(index, 0.0, ZERO_DELAY);
    for (double load : {0.0, 4.0}) {
        delay_time_t at = bin_eval_pwl_pair(curves.rise, curves.fall, load);
        EXPECT_DOUBLE_EQ(at.rise, 2.0 + 1.0 + 0.3 * load);
        EXPECT_DOUBLE_EQ(at.fall, 3.0 + 1.0 + 0.3 * load);
    }
    pwl_free(curves.rise);
    pwl_free(curves.fall);
    fanout_delay_free_sources();
}

// y = !a drives three nands; its tree is driven best from a.
TEST(FanoutEst, InverterFedFromItsInputBecomesOneInverterBucket) {
    lib_guard g(ms::lib15());
    const char *blif = ".model i\n.inputs a b c d\n.outputs f g h\n.names a y\n0 1\n"
                       ".names y b f\n11 0\n.names y c g\n11 0\n.names y d h\n11 0\n.end\n";
    matched m(blif, ms::defaults(g.lib));
    node_t *y = m.node("y"), *a = m.node("a");
    multi_fanout_t *record = BIN(y)->fanout;
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->polarity, POLAR_Y);
    ASSERT_EQ(MAP(y)->fanout_tree_source, a);
    EXPECT_EQ(record->best_is_inverter, 1);
    // The sinks hang on the tree driven from a, so the load recorded here is exactly zero.
    EXPECT_EQ(record->load[POLAR_Y], 0.0);
    pwl_t *cost = BIN(y)->cost;
    ASSERT_GT(cost->n_points, 0);
    bin_bucket_t *bucket = (bin_bucket_t *)cost->points[0].data;
    // Pointers are compared, not contents: the whole cost curve shares a single bucket, so the
    // choice is the same at any load.
    for (int i = 0; i < cost->n_points; i++)
        EXPECT_EQ(cost->points[i].data, bucket);
    EXPECT_EQ(bucket->type, BIN_GATE);
    EXPECT_EQ(bucket->gate, lib_default_inverter());
    ASSERT_EQ(bucket->ninputs, 1);
    EXPECT_EQ(bucket->inputs[0], a);
    EXPECT_EQ(bucket->pin_info[0].leaf, nullptr);
}

// With -l 1 the source drives every sink itself; balanced buffers a wide
// fanout.
TEST(FanoutEst, LoadEstimationChoosesTheAlgorithm) {
    lib_guard g(ms::lib15());
    for (int estimation : {1, 0}) {
        SCOPED_TRACE(estimation);
        map_options_t o = ms::defaults(g.lib);
        o.load_estimation = estimation;
        matched m(wide_input(30), o);
        multi_fanout_t *record = BIN(m.node("a"))->fanout;
        ASSERT_NE(record, nullptr);
        int direct = 0;
        // A sink counts as direct when its leaf sees the whole load at the root, which means no
        // buffer stands between. With 30 sinks, -l 1 must give 30 and balanced at most 29.
        for (int k = 0; k < record->n; k++)
            direct += record->entries[POLAR_X][k].leaf->load == record->load[POLAR_X];
        if (estimation == 1)
            EXPECT_EQ(direct, record->n);
        else
            EXPECT_LT(direct, record->n);
    }
}

// Without polarity delays the other polarity sees its partner's curves as
// they are; with them, through an inverter.
TEST(FanoutEst, PartnerPolarityWithAndWithoutItsInverter) {
    lib_guard g(ms::lib15());
    for (int polarity_delay : {0, 1}) {
        SCOPED_TRACE(polarity_delay);
        map_options_t o = ms::defaults(g.lib);
        o.polarity_delay = polarity_delay;
        matched m(kInputFanout, o);
        multi_fanout_t *record = BIN(m.node("a"))->fanout;
        for (int k = 0; k < record->n; k++) {
            fanout_est_entry_t &x = record->entries[POLAR_X][k];
            fanout_est_entry_t &y = record->entries[POLAR_Y][k];
            // The load is common to both polarities of a sink, whichever way the delay option is
            // set.
            EXPECT_EQ(y.load, x.load);
            for (double load : {0.0, 1.0, 5.0}) {
                if (polarity_delay == 0) {
                    delay_time_t ax = bin_eval_pwl_pair(x.leaf->rise, x.leaf->fall, load);
                    delay_time_t ay = bin_eval_pwl_pair(y.leaf->rise, y.leaf->fall, load);
                    EXPECT_EQ(ay.rise, ax.rise);
                    EXPECT_EQ(ay.fall, ax.fall);
                    continue;
                }
                // Here the arrival is asked for as a mapped pin would ask: leaf names the source
                // node, fanout_index the sink, and pin_polarity picks the entry.
                bin_pin_info_t pin = bin_pin_info_template();
                pin.leaf = m.node("a");
                pin.fanout_index = k;
                pin.pin_polarity = POLAR_X;
                delay_time_t ax = fanout_est_pin_arrival(&pin, load);
                pin.pin_polarity = POLAR_Y;
                delay_time_t ay = fanout_est_pin_arrival(&pin, load);
                // The tree serves one polarity; the other is an inverter
                // delay apart from it.
                EXPECT_GT(std::fabs(std::max(ay.rise, ay.fall) - std::max(ax.rise, ax.fall)), 0.5);
            }
        }
    }
}

// a drives the inverters f and j1 and a nand: the output behind one inverter
// needs a's other polarity, the one behind two (j1, g) its own.
TEST(FanoutEst, PinPolarityThroughInverterChains) {
    lib_guard g(ms::lib15());
    const char *blif = ".model c\n.inputs a b\n.outputs f g h\n.names a f\n0 1\n"
                       ".names a j1\n0 1\n.names j1 g\n0 1\n.names a b h\n11 0\n.end\n";
    network_t *net = ms::read_blif(blif);
    map_options_t o = ms::defaults(g.lib);
    map_delay_setup(net, &o);
    bin_begin_run(net, g.lib, o);
    // The network is not matched here: the pin lookup is tested on freshly initialised records, so
    // the matched struct is not used.
    bin_apply_to_nodes(net, bin_init_node);
    node_t *a = network_find_node(net, "a");
    struct row {
        const char *output;
        const char *first; // the inverter next to a; NULL: the output's driver
        int polarity;
    };
    for (const row &r : {row{"f", nullptr, POLAR_Y}, row{"g", "j1", POLAR_X}}) {
        SCOPED_TRACE(r.output);
        bin_pin_info_t pin = bin_pin_info_template();
        node_t *po = nullptr;
        // An output is accepted by either its printed name or its stored one, since the two may
        // differ.
        for (ls_item *item = net->po->first; item != nullptr; item = item->next)
            if (std::string(node_name((node_t *)item->data)) == r.output ||
                std::string(((node_t *)item->data)->name) == r.output)
                po = (node_t *)item->data;
        ASSERT_NE(po, nullptr);
        pin.node = po;
        // The walk starts at the output and goes back through the inverters to a, flipping the
        // polarity at each: one flip for f gives POLAR_Y, two for g give POLAR_X again.
        fanout_est_get_pin_info(nullptr, 0, &pin);
        EXPECT_EQ(pin.leaf, a);
        EXPECT_EQ(pin.pin_polarity, r.polarity);
        ASSERT_GE(pin.fanout_index, 0);
        // The index must name the branch leaving a, not the gate at the output. For g that is j1,
        // two steps back; for f the output's driver is itself the inverter next to a.
        node_t *first = r.first != nullptr ? network_find_node(net, r.first) : po->fanin[0];
        EXPECT_EQ(node_get_fanout(a, pin.fanout_index), first);
    }
    bin_end_run(net);
    network_free(net);
    map_delay_end();
}

} // namespace
