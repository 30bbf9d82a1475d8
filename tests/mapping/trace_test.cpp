// The delay trace under the unit, unit-fanout and library models: hand
// tables, the errors, and a longest-path oracle on random networks.
#include "mapping/delay.h"
#include "mapping/library.h"
#include "mapping/map.h"

#include "foundation/util.h"
#include "net_builder.h"
#include "network/node_algebra.h"
#include "random_net.h"
#include "shell/shell.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <string>

namespace {

// The value that stands for no limit, 2 to the power 30. The oracle starts its minima at it and
// its maxima at its negative, and the tests expect the trace to report exactly the same number.
constexpr double kInf = 1073741824.0;

// Checks both edges separately, so a failure tells which one is off. The tolerance covers rounding
// in sums of terms such as 0.2 x load.
void expect_pair(delay_time_t t, double rise, double fall, const std::string &what) {
    EXPECT_NEAR(t.rise, rise, 1e-9) << what << " rise";
    EXPECT_NEAR(t.fall, fall, 1e-9) << what << " fall";
}

// The pattern is anchored at both ends, so nothing else may be printed on standard error. Only the
// line number is left open. The message goes in unescaped, so it must not hold characters special
// to a regular expression.
std::string fatal(const std::string &message) {
    return "^Fatal error: file delay, line [0-9]+\n" + message + "\nAbort!\n$";
}

TEST(Trace, ModelNames) {
    // Names must match in full and in case: "Unit", the prefix "unit-" and the empty name all give
    // the unknown model.
    struct {
        const char *name;
        delay_model_t model;
    } cases[] = {{"unit", DELAY_MODEL_UNIT},       {"unit-fanout", DELAY_MODEL_UNIT_FANOUT},
                 {"library", DELAY_MODEL_LIBRARY}, {"mapped", DELAY_MODEL_MAPPED},
                 {"tdc", DELAY_MODEL_TDC},         {"Unit", DELAY_MODEL_UNKNOWN},
                 {"unit-", DELAY_MODEL_UNKNOWN},   {"", DELAY_MODEL_UNKNOWN}};
    for (auto &c : cases)
        EXPECT_EQ(delay_get_model_from_name(c.name), c.model) << c.name;
}

// a -> b -> c -> o, buffers, no delay data.
TEST(Trace, UnitChain) {
    network_t *net = network_alloc();
    node_t *a = nb::input(net, "a");
    node_t *b = nb::gate(net, "b", {a}, {"1"});
    node_t *c = nb::gate(net, "c", {b}, {"1"});
    node_t *o = nb::output(net, c, "o");
    ASSERT_EQ(delay_trace(net, DELAY_MODEL_UNIT), 1);
    // a and b each drive one gate pin, while the output o puts no load on c. Each gate adds 1.0
    // and the output adds nothing. Without given required times the output must be ready at the
    // latest arrival, 2.0, so required equals arrival along this single path.
    struct {
        node_t *node;
        double load, arrival;
    } rows[] = {{a, 1.0, 0.0}, {b, 1.0, 1.0}, {c, 0.0, 2.0}, {o, 0.0, 2.0}};
    for (auto &r : rows) {
        EXPECT_EQ(delay_load(r.node), r.load) << r.node->name;
        expect_pair(delay_arrival_time(r.node), r.arrival, r.arrival, r.node->name);
        expect_pair(delay_required_time(r.node), r.arrival, r.arrival, r.node->name);
        expect_pair(delay_slack_time(r.node), 0.0, 0.0, r.node->name);
    }
    double latest;
    EXPECT_EQ(delay_latest_output(net, &latest), o);
    EXPECT_EQ(latest, 2.0);
    // Single-pin queries between traces.
    delay_time_t t;
    // The required time at a pin is that of the node less the delay through it: 2.0 - 1.0 = 1.0 at
    // c, which is also when b arrives, hence slack 0.
    ASSERT_EQ(delay_wire_required_time(c, 0, DELAY_MODEL_UNIT, &t), 1);
    expect_pair(t, 1.0, 1.0, "wire required at c");
    ASSERT_EQ(delay_wire_slack_time(c, 0, DELAY_MODEL_UNIT, &t), 1);
    expect_pair(t, 0.0, 0.0, "wire slack at c");
    // At a primary output the pin number does not matter: pin 3 is accepted although o has a
    // single fanin, and the answer is the required time of o itself.
    ASSERT_EQ(delay_wire_required_time(o, 3, DELAY_MODEL_UNIT, &t), 1);
    expect_pair(t, 2.0, 2.0, "wire required at o");
    // c has just pin 0, so a number past the end or below zero returns 0 instead of a time.
    EXPECT_EQ(delay_wire_required_time(c, 1, DELAY_MODEL_UNIT, &t), 0);
    EXPECT_EQ(delay_wire_required_time(c, -1, DELAY_MODEL_UNIT, &t), 0);
    expect_pair(delay_node_pin(b, 0, DELAY_MODEL_UNIT), 1.0, 1.0, "pin of b");
    expect_pair(delay_node_pin(o, 0, DELAY_MODEL_UNIT), 0.0, 0.0, "pin of o");
    // A required time given at the output, a later arrival at the input.
    delay_set_parameter(o, DELAY_REQUIRED_RISE, 5.0);
    delay_set_parameter(o, DELAY_REQUIRED_FALL, 1.0);
    delay_set_parameter(a, DELAY_ARRIVAL_RISE, 0.5);
    delay_set_parameter(a, DELAY_ARRIVAL_FALL, 0.25);
    // Times move only with a new trace. Arrivals become 0.5 + 2 and 0.25 + 2 at o; required times
    // go back to 5 - 2 and 1 - 2 at a. At b, required 4.0 / 0.0 less arrival 1.5 / 1.25 leaves 2.5
    // / -1.25.
    ASSERT_EQ(delay_trace(net, DELAY_MODEL_UNIT), 1);
    expect_pair(delay_arrival_time(o), 2.5, 2.25, "o");
    expect_pair(delay_required_time(a), 3.0, -1.0, "a");
    expect_pair(delay_slack_time(b), 2.5, -1.25, "b");
    network_free(net);
}

TEST(Trace, UnitFanoutLoads) {
    network_t *net = network_alloc();
    node_t *a = nb::input(net, "a");
    node_t *n = nb::gate(net, "n", {a}, {"1"});
    node_t *x = nb::gate(net, "x", {n}, {"1"});
    node_t *y = nb::gate(net, "y", {n}, {"0"});
    node_t *z = nb::gate(net, "z", {n}, {"1"});
    for (node_t *m : {x, y, z})
        nb::output(net, m, (std::string("o") + m->name).c_str());
    ASSERT_EQ(delay_trace(net, DELAY_MODEL_UNIT_FANOUT), 1);
    // Each gate pin counts 1.0 whatever its phase, so the inverter y weighs as much as the buffers
    // x and z.
    EXPECT_DOUBLE_EQ(delay_load(n), 3.0);
    EXPECT_DOUBLE_EQ(delay_load(a), 1.0);
    // The input adds 0.2 x its load; n adds 1.0 + 0.2 x 3.0; x adds 1.0 at
    // load 0.0.
    expect_pair(delay_arrival_time(a), 0.2, 0.2, "a");
    expect_pair(delay_arrival_time(n), 1.8, 1.8, "n");
    expect_pair(delay_arrival_time(x), 2.8, 2.8, "x");
    // Each pin of n's fanouts adds 1.0 + 0.2 x 3.0 to n's own delay.
    expect_pair(delay_node_pin(n, 0, DELAY_MODEL_UNIT_FANOUT), 1.6, 1.6, "pin of n");
    // Drives of the input: its own pair, else each default half.
    delay_set_default_parameter(net, DELAY_DEFAULT_DRIVE_FALL, 1.0);
    // Only the fall default is given, so the rise keeps the built-in 0.2. At load 1.0 the arrival
    // equals the drive on each edge.
    ASSERT_EQ(delay_trace(net, DELAY_MODEL_UNIT_FANOUT), 1);
    expect_pair(delay_arrival_time(a), 0.2, 1.0, "a, default drive fall");
    delay_set_parameter(a, DELAY_DRIVE_RISE, 2.0);
    delay_set_parameter(a, DELAY_DRIVE_FALL, 3.0);
    // The input's own pair wins over the network default: fall arrives at 3.0 x 1.0 and no longer
    // at 1.0.
    ASSERT_EQ(delay_trace(net, DELAY_MODEL_UNIT_FANOUT), 1);
    expect_pair(delay_arrival_time(a), 2.0, 3.0, "a, own drive");
    network_free(net);
}

TEST(Trace, PhasesOfInverterAndBinatePins) {
    network_t *net = network_alloc();
    node_t *a = nb::input(net, "a");
    node_t *b = nb::input(net, "b");
    node_t *inv = nb::gate(net, "inv", {a}, {"0"});
    node_t *x = nb::gate(net, "x", {a, b}, {"10", "01"});
    nb::output(net, inv, "oi");
    nb::output(net, x, "ox");
    delay_set_parameter(a, DELAY_ARRIVAL_RISE, 1.0);
    delay_set_parameter(a, DELAY_ARRIVAL_FALL, 3.0);
    delay_set_parameter(b, DELAY_ARRIVAL_RISE, 0.0);
    delay_set_parameter(b, DELAY_ARRIVAL_FALL, 0.0);
    ASSERT_EQ(delay_trace(net, DELAY_MODEL_UNIT), 1);
    // An inverter's output rises on the input's fall: 3.0 + 1.0 = 4.0, and it falls at 1.0 + 1.0 =
    // 2.0. The exclusive or can switch on either edge of a, so both of its edges take the later
    // one, 3.0 + 1.0.
    expect_pair(delay_arrival_time(inv), 4.0, 2.0, "inverter");
    expect_pair(delay_arrival_time(x), 4.0, 4.0, "exclusive or");
    // Phase 1 is inverting, 2 non-inverting and 3 both, the same codes the oracle below returns.
    EXPECT_EQ(get_pin_delay(inv, 0, DELAY_MODEL_UNIT)->phase, 1);
    EXPECT_EQ(get_pin_delay(x, 1, DELAY_MODEL_UNIT)->phase, 3);
    // The most critical output has slack 0 without required times given.
    delay_time_t s = delay_slack_time(network_find_node(net, "ox"));
    EXPECT_EQ(std::min(s.rise, s.fall), 0.0);
    // The latest arrival over both outputs is 4.0 and sets the requirement for each of them. One
    // gate back, every edge is required at 4.0 - 1.0, through the inverter as well as through x.
    expect_pair(delay_required_time(a), 3.0, 3.0, "a");
    expect_pair(delay_required_time(b), 3.0, 3.0, "b");
    network_free(net);
}

TEST(Trace, ErrorsOfTheTrace) {
    network_t *net = network_alloc();
    node_t *a = nb::input(net, "a");
    node_t *n = nb::gate(net, "n", {a}, {"1"});
    nb::output(net, nb::gate(net, "m", {n}, {"0"}), "o");
    // An unmapped node under the library model: a message, not a stop.
    EXPECT_EQ(delay_trace(net, DELAY_MODEL_LIBRARY), 0);
    EXPECT_STREQ(error_string(), "cannot use library model: node 'n' not mapped\n");
    // Each failing trace leaves its own message alone in error_string; the text of the failure
    // before it is gone, or this comparison of the whole string would not hold.
    EXPECT_EQ(delay_trace(net, DELAY_MODEL_UNKNOWN), 0);
    EXPECT_STREQ(error_string(), "get_pin_delay: bad model type");
    // This message depends on no library being current in the process, so a test that runs earlier
    // must not leave one behind.
    EXPECT_EQ(delay_trace(net, DELAY_MODEL_MAPPED), 0);
    EXPECT_STREQ(error_string(), "Mapped Delay model: no current library\n");
    // Once the trace is over, the same error has no trace to return to.
    EXPECT_EXIT(get_pin_delay(n, 0, DELAY_MODEL_LIBRARY), testing::ExitedWithCode(1),
                fatal("cannot use library model: node 'n' not mapped\n"));
    // EXPECT_EXIT runs its statement in a child process, so net is still usable afterwards. The
    // pin is fetched under the unit model, which succeeds, so that compute_delay is the one to
    // reject the model.
    EXPECT_EXIT(compute_delay(n, get_pin_delay(n, 0, DELAY_MODEL_UNIT), DELAY_MODEL_UNKNOWN),
                testing::ExitedWithCode(1), fatal("compute_delay: bad model type"));
    // A good trace after a failed one is whole again.
    ASSERT_EQ(delay_trace(net, DELAY_MODEL_UNIT), 1);
    EXPECT_STREQ(error_string(), "");
    network_free(net);

    // With no gate between input and output, the bad model is met at a terminal. There it ends the
    // process, where the network with gates made the trace return 0.
    network_t *wires = network_alloc();
    nb::output(wires, nb::input(wires, "i"), "o");
    EXPECT_EXIT(delay_trace(wires, DELAY_MODEL_UNKNOWN), testing::ExitedWithCode(1),
                fatal("io_delay: bad model"));
    ASSERT_EQ(delay_trace(wires, DELAY_MODEL_UNIT), 1);
    network_free(wires);

    network_t *none = network_alloc();
    nb::input(none, "i");
    ASSERT_EQ(delay_trace(none, DELAY_MODEL_UNIT), 1);
    // Starts at a value other than the expected one, to show that the call writes it even when
    // there is no output to return.
    double latest = 0.0;
    EXPECT_EQ(delay_latest_output(none, &latest), nullptr);
    EXPECT_EQ(latest, -kInf);
    network_free(none);
}

TEST(Trace, TerminalsUnderTheLibraryModel) {
    network_t *net = network_alloc();
    node_t *a = nb::input(net, "a");
    node_t *o = nb::output(net, a, "o");
    delay_set_default_parameter(net, DELAY_DEFAULT_DRIVE_RISE, 0.5);
    delay_set_default_parameter(net, DELAY_DEFAULT_DRIVE_FALL, 0.25);
    delay_set_default_parameter(net, DELAY_DEFAULT_ARRIVAL_RISE, 1.0);
    delay_set_default_parameter(net, DELAY_DEFAULT_ARRIVAL_FALL, 2.0);
    delay_set_default_parameter(net, DELAY_DEFAULT_REQUIRED_RISE, 10.0);
    delay_set_default_parameter(net, DELAY_DEFAULT_REQUIRED_FALL, 20.0);
    delay_set_parameter(o, DELAY_OUTPUT_LOAD, 4.0);
    ASSERT_EQ(delay_trace(net, DELAY_MODEL_LIBRARY), 1);
    EXPECT_EQ(delay_load(a), 4.0);
    // Default arrival plus default drive times load: 1.0 + 0.5 x 4.0 on the rise and 2.0 + 0.25 x
    // 4.0 on the fall, both 3.0. The load is the output's own 4.0.
    expect_pair(delay_arrival_time(a), 3.0, 3.0, "a");
    expect_pair(delay_required_time(o), 10.0, 20.0, "o");
    // An input acts as a non-inverting pin with no block delay and no load limit; its arrival time
    // is not part of the block.
    delay_pin_t *p = io_delay(a, DELAY_MODEL_LIBRARY);
    EXPECT_EQ(p->phase, 2);
    EXPECT_EQ(p->block.rise, 0.0);
    EXPECT_EQ(p->max_load, kInf);
    // The default output load counts for an output without its own.
    delay_set_parameter(o, DELAY_OUTPUT_LOAD, DELAY_NOT_SET);
    delay_set_default_parameter(net, DELAY_DEFAULT_OUTPUT_LOAD, 1.5);
    // The load is worked out from the current parameters, so the new default shows without another
    // trace.
    EXPECT_EQ(delay_compute_node_load(a, DELAY_MODEL_LIBRARY), 1.5);
    network_free(net);
}

// o = a b' over the pins a, b, whose function node reads b first: pin
// records belong to the gate's pins, not to the function's fanin order.
lib_gate_t *and_not_gate() {
    network_t *w = network_alloc();
    node_t *a = nb::input(w, "a");
    node_t *b = nb::input(w, "b");
    // The cube is read in fanin order b, a: b must be 0 and a must be 1. Listing a first would
    // make both orders agree, and a mix-up of pins and fanins would go unseen.
    node_t *f = nb::gate(w, "f", {b, a}, {"01"});
    nb::output(w, f, "o");
    // ALLOC returns raw memory, so the whole struct is cleared first and fields not set below
    // start at zero.
    lib_gate_t *gate = ALLOC(lib_gate_t, 1);
    *gate = lib_gate_t{};
    gate->network = w;
    gate->name = util_strsav("andn");
    gate->latch_type = COMBINATIONAL;
    gate->latch_pin = -1;
    // Indexed by the order of the inputs of w, so entry 0 is pin a, although a is the second fanin
    // of f.
    gate->delay_info = ALLOC(delay_pin_t *, 2);
    // pin a: non-inverting, block 1 / 2, drive 0.5; pin b: inverting, block
    // 3 / 4, drive 1.0; both load 2.0.
    gate->delay_info[0] = ALLOC(delay_pin_t, 1);
    *gate->delay_info[0] = {{1.0, 2.0}, {0.5, 0.5}, 2, 2.0, kInf, {0.0, 0.0}};
    gate->delay_info[1] = ALLOC(delay_pin_t, 1);
    *gate->delay_info[1] = {{3.0, 4.0}, {1.0, 1.0}, 1, 2.0, kInf, {0.0, 0.0}};
    return gate;
}

TEST(Trace, LibraryPinsOfBoundGates) {
    library_t *library = lib_alloc(0, 0);
    lib_gate_t *gate = and_not_gate();
    // The gate must be in the library's list before nodes are bound to it and before the mapped
    // model is used.
    lsNewEnd(library->gates, (lsGeneric)gate, nullptr);
    network_t *net = network_alloc();
    node_t *x = nb::input(net, "x");
    node_t *y = nb::input(net, "y");
    node_t *n = nb::gate(net, "n", {x, y}, {"11"});
    node_t *m = nb::gate(net, "m", {n, y}, {"11"});
    node_t *o = nb::output(net, m, "o");
    char fa[] = "a", fb[] = "b";
    char *formals[] = {fa, fb};
    node_t *actuals_n[] = {x, y};
    // Binding replaces what the node computed: m was built on n and y but now reads n at pin a and
    // x at pin b. This is why x carries two pins of 2.0 and y just one.
    node_t *actuals_m[] = {n, x};
    ASSERT_EQ(lib_set_gate(n, gate, formals, actuals_n, 2), 1);
    ASSERT_EQ(lib_set_gate(m, gate, formals, actuals_m, 2), 1);
    delay_set_parameter(o, DELAY_OUTPUT_LOAD, 1.0);
    ASSERT_EQ(delay_trace(net, DELAY_MODEL_LIBRARY), 1);
    // m reads n at pin a: n drives 2.0; x drives pin b of n and of m.
    EXPECT_EQ(delay_load(n), 2.0);
    EXPECT_EQ(delay_load(x), 4.0);
    EXPECT_EQ(delay_load(m), 1.0);
    // n = x y': pin a (x) non-inverting 1 / 2 + 0.5 x 2.0, pin b (y)
    // inverting 3 / 4 + 1.0 x 2.0; the inputs arrive at 0.0.
    expect_pair(delay_arrival_time(n), 5.0, 6.0, "n");
    // m = n x': a is n (rise 5 + 1.5, fall 6 + 2.5), b is x (3 + 1, 4 + 1).
    expect_pair(delay_arrival_time(m), 6.5, 8.5, "m");
    // All gates are bound and a library is current by now, so the mapped model gives the times of
    // the library model.
    EXPECT_EQ(delay_trace(net, DELAY_MODEL_MAPPED), 1);
    expect_pair(delay_arrival_time(m), 6.5, 8.5, "m, mapped model");
    testing::internal::CaptureStdout();
    // n reads its fanins in the order of the gate's function node: y (pin
    // b) first.
    delay_print_node_delays(n, DELAY_MODEL_LIBRARY);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Delay calculation for node n:\n"
              "pin 0 br 3.000000 bf 4.000000 dr 1.000000 df 1.000000 phase neg load 2.000000\n"
              "pin 1 br 1.000000 bf 2.000000 dr 0.500000 df 0.500000 phase pos load 2.000000\n"
              "load calculation for node n: stored 2.000000 calculated 2.000000\n");
    // A new load and the arrival that goes with it.
    delay_set_load_and_arrival(n, DELAY_MODEL_LIBRARY, 0.0);
    // At load 0.0 only the block delays remain, and pin b decides both edges: 3.0 over 1.0 and 4.0
    // over 2.0.
    expect_pair(delay_arrival_time(n), 3.0, 4.0, "n at load 0");
    // n and m are bound to a gate held by the library, so the network is freed while the library
    // still exists.
    network_free(net);
    lib_free(library);
}

// Longest paths of the unit models written out: per-pin phases from the
// truth table of each node's function, delays 1.0 (+ 0.2 x load under
// unit-fanout), loads 1.0 per internal fanout pin.
struct oracle {
    network_t *net;
    bool fanout_model;
    // Empty at the start and filled by run in this order, since arrivals need the loads and
    // required times need the latest arrival. One oracle serves one model.
    std::map<node_t *, double> load;
    std::map<node_t *, delay_time_t> arrival, required;

    static int phase(node_t *node, int j) {
        std::vector<tt::table> vars;
        for (int i = 0; i < node->nin; i++)
            vars.push_back(tt::table::variable(node->nin, i));
        tt::table f = tt::of_cover(node->F, node->nin, vars, node->nin);
        bool pos = true, neg = true, depends = false;
        // Compares f with input j at 0 and at 1, for each setting of the other inputs. An inverter
        // has lo = 1, hi = 0, which rules out pos and returns 1. An exclusive or shows a step up
        // in one setting and a step down in the other, which rules out both and returns 3.
        for (std::uint64_t m = 0; m < (1ull << node->nin); m++) {
            if ((m >> j) & 1)
                continue;
            bool lo = f.get(m), hi = f.get(m | (1ull << j));
            pos = pos && (!lo || hi);
            neg = neg && (!hi || lo);
            depends = depends || lo != hi;
        }
        // An input without influence leaves pos and neg both true, so dependence is tested first;
        // otherwise such a pin would count as non-inverting.
        return !depends ? 3 : pos ? 2 : neg ? 1 : 3;
    }
    // Load 3.0 gives a gate 1.6 under unit-fanout and 1.0 under unit. The lookup with at throws
    // when a load is absent, so the loads must be complete before this is called.
    double pin_delay(node_t *node) const {
        return node->type == PRIMARY_INPUT ? (fanout_model ? 0.2 * load.at(node) : 0.0)
                                           : 1.0 + (fanout_model ? 0.2 * load.at(node) : 0.0);
    }
    // Expects fanins before fanouts in order. A node read too early would silently yield a pair of
    // zeros, because operator[] creates the entry.
    void run(array_t *order) {
        int n = array_n(order);
        for (int i = 0; i < n; i++) {
            node_t *v = array_fetch(node_t *, order, i);
            double l = 0.0;
            lsGenerator gen;
            node_t *f;
            foreach_fanout(v, gen, f) {
                if (f->type != PRIMARY_OUTPUT)
                    l += 1.0;
            }
            load[v] = l;
        }
        for (int i = 0; i < n; i++) {
            node_t *v = array_fetch(node_t *, order, i);
            // The neutral start for a maximum. An internal node without fanins keeps it as its
            // arrival time.
            delay_time_t t = {-kInf, -kInf};
            if (v->type == PRIMARY_INPUT) {
                t = {pin_delay(v), pin_delay(v)};
            } else if (v->type == PRIMARY_OUTPUT) {
                t = arrival[v->fanin[0]];
            } else {
                for (int j = 0; j < v->nin; j++) {
                    int p = phase(v, j);
                    delay_time_t a = arrival[v->fanin[j]];
                    double d = pin_delay(v);
                    // The two tests are not exclusive: phase 3 passes both. From a fanin at 1.0 /
                    // 3.0 with d = 1.0, the inverting step gives 4.0 / 2.0 and the straight step
                    // then lifts the fall to 4.0.
                    if (p != 2)
                        t = {std::max(t.rise, a.fall + d), std::max(t.fall, a.rise + d)};
                    if (p != 1)
                        t = {std::max(t.rise, a.rise + d), std::max(t.fall, a.fall + d)};
                }
            }
            arrival[v] = t;
        }
        // The later edge of the latest output becomes the requirement for both edges of every
        // output, as in a trace without given required times.
        double latest = -kInf;
        for (ls_item *item = net->po->first; item != nullptr; item = item->next)
            latest = std::max(
                {latest, arrival[(node_t *)item->data].rise, arrival[(node_t *)item->data].fall});
        // Walks backwards so that the required times of all fanouts are known first. A node that
        // feeds nothing keeps kInf.
        for (int i = n - 1; i >= 0; i--) {
            node_t *v = array_fetch(node_t *, order, i);
            delay_time_t t = {kInf, kInf};
            if (v->type == PRIMARY_OUTPUT) {
                t = {latest, latest};
            } else {
                lsGenerator gen;
                node_t *f;
                int pin;
                // Goes pin by pin and not node by node: a signal that enters one gate twice may
                // have a different phase at each pin.
                foreach_fanout_pin(v, gen, f, pin) {
                    delay_time_t q = required[f];
                    if (f->type == PRIMARY_OUTPUT) {
                        t = {std::min(t.rise, q.rise), std::min(t.fall, q.fall)};
                        continue;
                    }
                    int p = phase(f, pin);
                    // Phase and delay belong to the fanout f, since its delay lies between v and
                    // the time q. With q = 5.0 / 1.0, d = 1.0 and an inverting pin, v is required
                    // at 0.0 / 4.0.
                    double d = pin_delay(f);
                    if (p != 2)
                        t = {std::min(t.rise, q.fall - d), std::min(t.fall, q.rise - d)};
                    if (p != 1)
                        t = {std::min(t.rise, q.rise - d), std::min(t.fall, q.fall - d)};
                }
            }
            required[v] = t;
        }
    }
};

TEST(Trace, UnitModelsAgainstLongestPaths) {
    for (unsigned seed = 1; seed <= 40; seed++) {
        // Seeding with the loop number makes each network repeatable, and the seed is part of
        // every failure text.
        std::mt19937 rng(seed);
        rn::shape s;
        // Sizes vary with the seed: 4 to 8 inputs, 10 to 49 nodes and 1 to 4 outputs. Seed 1 gives
        // 5, 13 and 2. A fanin of at most 4 keeps the truth tables in phase at 16 rows.
        s.inputs = 4 + seed % 5;
        s.nodes = 10 + (int)(seed * 3 % 40);
        s.outputs = 1 + seed % 4;
        s.max_fanin = 4;
        network_t *net = rn::random_network(rng, s);
        // Prime covers: the phase a cover shows is its function's.
        for (ls_item *item = net->nodes->first; item != nullptr; item = item->next) {
            node_t *v = (node_t *)item->data;
            if (v->type == INTERNAL && v->nin > 0)
                node_replace(v, node_simplify(v, nullptr, NODE_SIM_CALDER));
        }
        // Fanins first, in the oracle's own order: creation order is one.
        array_t *order = array_alloc(sizeof(node_t *), 0);
        for (ls_item *item = net->pi->first; item != nullptr; item = item->next)
            array_insert_last(node_t *, order, (node_t *)item->data);
        // The type test keeps inputs and outputs out of this pass; they have loops of their own,
        // and the outputs must come last.
        for (ls_item *item = net->nodes->first; item != nullptr; item = item->next)
            if (((node_t *)item->data)->type == INTERNAL)
                array_insert_last(node_t *, order, (node_t *)item->data);
        for (ls_item *item = net->po->first; item != nullptr; item = item->next)
            array_insert_last(node_t *, order, (node_t *)item->data);
        for (delay_model_t model : {DELAY_MODEL_UNIT, DELAY_MODEL_UNIT_FANOUT}) {
            // A new oracle for each model, so no load or time of the previous one remains in its
            // maps.
            oracle want{net, model == DELAY_MODEL_UNIT_FANOUT, {}, {}, {}};
            want.run(order);
            ASSERT_EQ(delay_trace(net, model), 1);
            for (int i = 0; i < array_n(order); i++) {
                node_t *v = array_fetch(node_t *, order, i);
                std::string what = "seed " + std::to_string(seed) + " model " +
                                   std::to_string(model) + " node " + v->name;
                EXPECT_NEAR(delay_load(v), want.load[v], 1e-9) << what;
                expect_pair(delay_arrival_time(v), want.arrival[v].rise, want.arrival[v].fall,
                            what + " arrival");
                expect_pair(delay_required_time(v), want.required[v].rise, want.required[v].fall,
                            what + " required");
                // Slack is required less arrival on each edge by itself, so rise and fall are
                // never mixed.
                expect_pair(delay_slack_time(v), want.required[v].rise - want.arrival[v].rise,
                            want.required[v].fall - want.arrival[v].fall, what + " slack");
            }
        }
        // The array only holds pointers to the nodes; the nodes themselves go with the network.
        array_free(order);
        network_free(net);
    }
}

} // namespace
