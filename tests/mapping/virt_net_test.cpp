// The virtual network of hand-annotated networks: dead gates, wires,
// buffers, source pairs with their inverter tables, the consistency check
// after each; and the virtual delays on it: loads, arrivals, the output
// shift, the constant warning, required times through a gate.
#include "../network/net_builder.h"
#include "fanout_support.h"
#include "map_support.h"
#include "mapping/fanout/fanout_delay.h"
#include "mapping/fanout/virt_net.h"
#include "mapping/fanout/virtual_delay.h"
#include "mapping/gate_link.h"
#include "mapping/library.h"
#include "mapping/map.h"

#include "foundation/util.h"
#include "shell/shell.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace {

// In each timing entry here rise equals fall, so a test can work out a delay by hand as block
// delay plus drive times load. A nand2 driving a load of 2 takes 1.0 + 0.3 x 2 = 1.6 for both
// edges. The two inverters differ on purpose: inv4 loads its driver with 4 where inv1 loads it
// with 1, but its own delay grows only 0.05 per unit of load.
const char *kLibrary = R"(GATE inv1 1 O=!a;
PIN a INV 1 999 1.0 0.2 1.0 0.2
GATE inv4 2 O=!a;
PIN a INV 4 999 1.2 0.05 1.2 0.05
GATE buf 2 O=a;
PIN a NONINV 1 999 1.5 0.2 1.5 0.2
GATE nand2 2 O=!(a*b);
PIN * INV 1 999 1.0 0.3 1.0 0.3
GATE and2 3 O=a*b;
PIN * NONINV 1 999 1.9 0.3 1.9 0.3
GATE zero 0 O=CONST0;
LATCH dff_r 6 Q=D;
PIN D NONINV 1 999 1 .2 1 .2
SEQ Q ANY RISING_EDGE
CONTROL clk 1 999 .5 .2 .5 .2
CONSTRAINT D 0.2 0.3
)";

// The braces zero every option not set below, so a test changes just the field it is about. The
// library is borrowed, and the fixture frees it.
map_options_t default_options(library_t *library) {
    map_options_t o{};
    o.inverter_opt = 1;
    o.allow_internal_fanout = 0;
    o.library = library;
    o.load_estimation = 2;
    o.polarity_delay = 1;
    o.opt_single_fanout = 1;
    o.fanout_limit = 1073741824;
    o.load_limit = 1;
    o.load_penalty = 1000;
    o.no_warning = 1;
    return o;
}

// A test makes its nodes, fills bindings and calls build(); only then do the nodes have mapping
// records, links and delay data to look at. The network's functions and the gate bindings are
// given separately and may disagree on purpose.
class VirtNet : public testing::Test {
  protected:
    // The library becomes a process-wide setting as well as a member, so TearDown has to take it
    // back.
    void SetUp() override {
        library = fs::read_library(kLibrary);
        lib_clear_caches();
        lib_set_library(library);
        net = network_alloc();
    }
    // Delay data goes first, then the network whose records point at gates, then the library that
    // owns those gates. The global library pointer is cleared before the library is freed, or the
    // next user would find a dangling one. OutputShiftIsAPowerOfTen has already called
    // map_delay_end when it gets here, so that call must bear being repeated.
    void TearDown() override {
        map_delay_end();
        network_free(net);
        lib_clear_caches();
        lib_set_library(nullptr);
        lib_free(library);
    }
    node_t *input(const char *name) { return nb::input(net, name); }
    // The cover "0" is true when the fanin is 0, which makes the node an inverter by function. It
    // has no gate until bind gives it one, and several tests rely on such unbound inverters.
    node_t *inv(const char *name, node_t *fanin) { return nb::gate(net, name, {fanin}, {"0"}); }
    node_t *buffer(const char *name, node_t *fanin) { return nb::gate(net, name, {fanin}, {"1"}); }
    node_t *output(const char *name, node_t *fanin) { return nb::output(net, fanin, name); }
    // The node is bound to the gate over the inputs, in pin order.
    void bind(node_t *node, const char *gate, std::vector<node_t *> inputs) {
        // The name is also looked up for "**wire**", which kLibrary does not define, so the lookup
        // has to answer for it too. A failed assertion returns from bind alone, not from the test
        // that called build().
        MAP(node)->gate = lib_get_gate(library, gate);
        ASSERT_NE(MAP(node)->gate, nullptr) << gate;
        MAP(node)->ninputs = (int)inputs.size();
        // A constant gate has no inputs and gets a null binding instead of an empty array.
        MAP(node)->save_binding = inputs.empty() ? nullptr : ALLOC(node_t *, inputs.size());
        for (size_t i = 0; i < inputs.size(); i++)
            MAP(node)->save_binding[i] = inputs[i];
    }
    // Every node gets its record, the run its delay data; then the build.
    void build() {
        // The order matters: MAP(node) can be written only once the records exist, and the
        // bindings must be in place before virt_net_build, which turns them into links and drops
        // the dead gates. Nodes absent from bindings keep a record without a gate.
        map_alloc_network(net);
        for (auto &[node, gate, inputs] : bindings)
            bind(node, gate, inputs);
        options = default_options(library);
        map_delay_setup(net, &options);
        virt_net_build(net, &options);
    }
    // "fanout:pin" of each link of the node, sorted.
    std::set<std::string> links(node_t *node) {
        // Pin -1 stands for the link to a primary output, as in "o:-1". Names make the expected
        // sets readable, but a set would show two links with the same name and pin as one.
        std::set<std::string> out;
        gate_link_t link;
        if (gate_link_first(node, &link)) {
            do
                out.insert(std::string(node_long_name(link.node)) + ":" + std::to_string(link.pin));
            while (gate_link_next(node, &link));
        }
        return out;
    }
    // The fanout and the pin are the key; gate_link_get fills in the rest, such as load and
    // required time. If there is no such link the expectation fails, yet the test goes on with
    // zeros.
    gate_link_t link_of(node_t *driver, node_t *fanout, int pin) {
        gate_link_t link{};
        link.node = fanout;
        link.pin = pin;
        EXPECT_TRUE(gate_link_get(driver, &link));
        return link;
    }
    struct binding {
        node_t *node;
        const char *gate;
        std::vector<node_t *> inputs;
    };
    // The inputs need not be the node's fanins. In UnboundTwinOfARealSourceBecomesItsInverter, v
    // has the fanin u but is bound over g, and the links follow the binding.
    std::vector<binding> bindings;
    library_t *library = nullptr;
    network_t *net = nullptr;
    map_options_t options{};
};

using Links = std::set<std::string>;

// g2 has no fanout and loses its gate during the build. That leaves g1 without a sink, so it goes
// as well, and a and b keep their links to g3 alone.
TEST_F(VirtNet, DeadGateGoesWithTheDriversThatFedOnlyIt) {
    node_t *a = input("a"), *b = input("b");
    node_t *g1 = nb::gate(net, "g1", {a, b}, {"0-", "-0"});
    node_t *g2 = inv("g2", g1); // drives nothing
    node_t *g3 = nb::gate(net, "g3", {a, b}, {"11"});
    output("o", g3);
    bindings = {{g1, "nand2", {a, b}}, {g2, "inv1", {g1}}, {g3, "and2", {a, b}}};
    build();
    EXPECT_EQ(MAP(g2)->gate, nullptr);
    EXPECT_EQ(MAP(g1)->gate, nullptr);
    EXPECT_EQ(MAP(g1)->ninputs, 0);
    EXPECT_EQ(links(a), (Links{"g3:0"}));
    EXPECT_EQ(links(b), (Links{"g3:1"}));
    EXPECT_EQ(links(g3), (Links{"o:-1"}));
    EXPECT_TRUE(gate_link_is_empty(g1));
    // A link fresh from the build carries no timing yet: load 0 and a required time of minus
    // infinity, until the virtual delay functions fill them in.
    gate_link_t link = link_of(a, g3, 0);
    EXPECT_DOUBLE_EQ(link.load, 0.0);
    EXPECT_DOUBLE_EQ(link.required.rise, MINUS_INFINITY.rise);
    virt_net_check(net);
}

// The build still treats the wire as a gate, so g first links to w. Removing wires hands all three
// outputs to g and clears the wire's gate, while the node w stays in the network.
TEST_F(VirtNet, WireIsBypassed) {
    node_t *a = input("a");
    node_t *g = inv("g", a), *w = buffer("w", g);
    node_t *o1 = output("o1", w), *o2 = output("o2", w), *o3 = output("o3", w);
    bindings = {{g, "inv1", {a}}, {w, "**wire**", {g}}};
    build();
    EXPECT_EQ(links(g), (Links{"w:0"}));
    virt_net_remove_wires(net);
    EXPECT_EQ(links(g), (Links{"o1:-1", "o2:-1", "o3:-1"}));
    EXPECT_EQ(MAP(w)->gate, nullptr);
    EXPECT_TRUE(gate_link_is_empty(w));
    for (node_t *o : {o1, o2, o3})
        EXPECT_EQ(map_po_get_fanin(o), g);
    virt_net_check(net);
}

// Unlike a wire, a buffer loses its node as well, so the outputs' real fanins have to be moved to
// g along with the links. The lookup by name avoids using bf after its deletion.
TEST_F(VirtNet, BufferIsDeletedAndItsSinksPatched) {
    node_t *a = input("a"), *b = input("b");
    node_t *g = nb::gate(net, "g", {a, b}, {"0-", "-0"});
    node_t *bf = buffer("bf", g);
    node_t *o1 = output("o1", bf), *o2 = output("o2", bf);
    // The explicit inverters every signal has after premapping, unbound.
    inv("ia", a);
    inv("ib", b);
    inv("ig", g);
    bindings = {{g, "nand2", {a, b}}, {bf, "buf", {g}}};
    build();
    virt_net_prepare_sources(net);
    EXPECT_EQ(network_find_node(net, "bf"), nullptr);
    EXPECT_EQ(node_get_fanin(o1, 0), g);
    EXPECT_EQ(node_get_fanin(o2, 0), g);
    EXPECT_EQ(links(g), (Links{"o1:-1", "o2:-1"}));
    EXPECT_STREQ(node_long_name(MAP(g)->fanout_twin), "ig");
    virt_net_check(net);
}

// Of two inverters on the same source, the one with a gate is taken as the twin, although i1 was
// made first. The output already hangs on i2, so no link has to move.
TEST_F(VirtNet, BoundInverterIsTheTwin) {
    node_t *a = input("a");
    node_t *i1 = inv("i1", a), *i2 = inv("i2", a);
    output("o", i2);
    (void)i1;
    bindings = {{i2, "inv1", {a}}};
    build();
    virt_net_prepare_sources(net);
    EXPECT_EQ(MAP(a)->fanout_twin, i2);
    EXPECT_EQ(links(a), (Links{"i2:0"}));
    EXPECT_EQ(links(i2), (Links{"o:-1"}));
    virt_net_check(net);
}

TEST_F(VirtNet, InverterChainCollapsesOntoTheSource) {
    // X -> I1 -> I2 -> S: I1 is the twin, S hangs on X, both inverters go.
    node_t *x = input("x");
    node_t *i1 = inv("i1", x), *i2 = inv("i2", i1);
    node_t *s = output("s", i2);
    bindings = {{i1, "inv1", {x}}, {i2, "inv1", {i1}}};
    build();
    virt_net_prepare_sources(net);
    // Two inversions cancel, so s needs x in its own phase. With no sink left for the complement,
    // i1 stays recorded as the twin but needs no gate.
    EXPECT_EQ(MAP(x)->fanout_twin, i1);
    EXPECT_EQ(links(x), (Links{"s:-1"}));
    EXPECT_EQ(map_po_get_fanin(s), x);
    EXPECT_EQ(MAP(i1)->gate, nullptr);
    EXPECT_EQ(MAP(i2)->gate, nullptr);
    EXPECT_TRUE(gate_link_is_empty(i1));
    virt_net_check(net);
}

TEST_F(VirtNet, UnboundTwinOfARealSourceBecomesItsInverter) {
    // g -> t -> u -> v -> o, v bound over g through the three inverters: the
    // sink needs g's complement, so it moves to the twin t, which becomes
    // the default inverter of g; v goes.
    node_t *a = input("a"), *b = input("b");
    node_t *g = nb::gate(net, "g", {a, b}, {"0-", "-0"});
    node_t *t = inv("t", g), *u = inv("u", t), *v = inv("v", u);
    node_t *o = output("o", v);
    inv("ia", a);
    inv("ib", b);
    bindings = {{g, "nand2", {a, b}}, {v, "inv1", {g}}};
    build();
    // Links come from the binding, so v hangs directly on g here even though t and u lie between
    // them in the network.
    EXPECT_EQ(links(g), (Links{"v:0"}));
    virt_net_prepare_sources(net);
    EXPECT_EQ(MAP(g)->fanout_twin, t);
    ASSERT_NE(MAP(t)->gate, nullptr);
    EXPECT_STREQ(lib_gate_name(MAP(t)->gate), "inv4"); // the default inverter
    EXPECT_EQ(links(g), (Links{"t:0"}));
    EXPECT_EQ(links(t), (Links{"o:-1"}));
    EXPECT_EQ(map_po_get_fanin(o), t);
    EXPECT_EQ(MAP(v)->gate, nullptr);
    virt_net_check(net);
}

// The node d is a plain buffer by function; its binding to dff_r is what makes it a latch. The
// source a is then left without a twin.
TEST_F(VirtNet, SourceFeedingALatchIsNotPaired) {
    node_t *a = input("a");
    node_t *d = buffer("d", a);
    output("q", d);
    bindings = {{d, "dff_r", {a}}};
    build();
    virt_net_prepare_sources(net); // a has no inverter: pairing would fail
    EXPECT_EQ(MAP(a)->fanout_twin, nullptr);
    virt_net_check(net);
}

// Removing the last inverter makes the one before it dead, and so on back to the input. At this
// depth a removal that recursed once per stage would risk running out of stack, so the walk has to
// be iterative. The first, middle and last nodes stand for the rest.
TEST_F(VirtNet, DeepDeadChainIsRemoved) {
    const int depth = 100000;
    node_t *a = input("a");
    node_t *last = a;
    std::vector<node_t *> chain;
    for (int i = 0; i < depth; i++) {
        node_t *n = inv(("c" + std::to_string(i)).c_str(), last);
        bindings.push_back({n, "inv1", {last}});
        chain.push_back(n);
        last = n;
    }
    build();
    for (node_t *n : {chain.front(), chain[depth / 2], chain.back()})
        EXPECT_EQ(MAP(n)->gate, nullptr);
    EXPECT_TRUE(gate_link_is_empty(a));
    virt_net_check(net);
}

using VirtNetDeathTest = VirtNet;

// A stray link is put on b by hand, first for pin 0, which the binding gives to a, then for pin 1,
// which lies past g's single input. The check exits in a child process, so the parent must delete
// each stray link itself; the final check shows that the net is consistent again.
TEST_F(VirtNetDeathTest, CheckFindsALinkWithoutItsBinding) {
    node_t *a = input("a"), *b = input("b");
    node_t *g = inv("g", a);
    output("o", g);
    bindings = {{g, "inv1", {a}}};
    build();
    // b claims g's pin, and a pin g does not have.
    for (int pin : {0, 1}) {
        gate_link_t stray = {g, pin, 0.0, ZERO_DELAY};
        gate_link_put(b, &stray);
        EXPECT_EXIT(virt_net_check(net), testing::ExitedWithCode(1),
                    nb::failed_assertion("virt_net"));
        gate_link_delete(b, &stray);
    }
    virt_net_check(net);
}

// ---- Virtual delays ----

TEST_F(VirtNet, LoadsArrivalsAndRequiredTimes) {
    node_t *a = input("a"), *b = input("b");
    node_t *g = nb::gate(net, "g", {a, b}, {"0-", "-0"});
    node_t *o = output("o", g);
    bindings = {{g, "nand2", {a, b}}};
    delay_set_parameter(a, DELAY_ARRIVAL_RISE, 1.0);
    delay_set_parameter(a, DELAY_ARRIVAL_FALL, 2.0);
    delay_set_parameter(a, DELAY_DRIVE_RISE, 0.5);
    delay_set_parameter(a, DELAY_DRIVE_FALL, 0.25);
    delay_set_parameter(o, DELAY_OUTPUT_LOAD, 2.0);
    delay_set_parameter(o, DELAY_REQUIRED_RISE, 7.0);
    delay_set_parameter(o, DELAY_REQUIRED_FALL, 7.0);
    build();
    virtual_delay_compute(net, &options);
    // Loads travel against the signal: the output's load of 2.0 becomes g's, and the nand2 pin's
    // load of 1 becomes that of a.
    EXPECT_DOUBLE_EQ(link_of(g, o, -1).load, 2.0);
    EXPECT_DOUBLE_EQ(MAP(g)->load, 2.0);
    EXPECT_DOUBLE_EQ(MAP(a)->load, 1.0);
    EXPECT_DOUBLE_EQ(link_of(a, g, 0).load, 1.0);
    // a: (1, 2) + (0.5, 0.25) x 1; b: the defaults (0, 0) + inv4's drive
    // (0.05, 0.05) x 1. nand2 inverts, each pin adds 1.0 + 0.3 x 2.
    EXPECT_DOUBLE_EQ(MAP(a)->arrival.rise, 1.5);
    EXPECT_DOUBLE_EQ(MAP(a)->arrival.fall, 2.25);
    // The output's rise comes from the latest input fall, max(2.25, 0.05) + 1.6 = 3.85, and its
    // fall from the latest input rise, 1.5 + 1.6 = 3.1. A swap of the two phases would show, since
    // a rises and falls at different times.
    EXPECT_DOUBLE_EQ(MAP(g)->arrival.rise, 2.25 + 1.6);
    EXPECT_DOUBLE_EQ(MAP(g)->arrival.fall, 1.5 + 1.6);
    EXPECT_DOUBLE_EQ(MAP(o)->arrival.rise, 2.25 + 1.6);
    ASSERT_NE(MAP(g)->pin_arrival, nullptr);
    EXPECT_DOUBLE_EQ(MAP(g)->pin_arrival[1].rise, 0.05);

    // Required 7.0 shifted by 10: -3.0 at the output's link; through nand2
    // the pins are required 1.6 earlier.
    virtual_delay_set_output_required(net);
    EXPECT_DOUBLE_EQ(link_of(g, o, -1).required.rise, -3.0);
    // Required times go from sinks to drivers: g first gathers them from its own links and then
    // writes them to the links that feed it. Updating a before g would read links not yet set.
    virtual_delay_update_required(g);
    EXPECT_DOUBLE_EQ(MAP(g)->required.fall, -3.0);
    for (node_t *in : {a, b}) {
        gate_link_t link = link_of(in, g, in == a ? 0 : 1);
        EXPECT_DOUBLE_EQ(link.required.rise, -4.6);
        EXPECT_DOUBLE_EQ(link.required.fall, -4.6);
    }
    virtual_delay_update_required(a);
    EXPECT_DOUBLE_EQ(MAP(a)->required.rise, -4.6);

    // Area recovery: the outputs are required at the latest arrival.
    delay_set_parameter(o, DELAY_REQUIRED_RISE, DELAY_NOT_SET);
    // Only the rise was unset, yet both phases now take the arrival; the 7.0 still stored for the
    // fall is not used.
    virtual_delay_set_required_from_arrival(net);
    gate_link_t latest = link_of(g, o, -1);
    EXPECT_DOUBLE_EQ(latest.required.rise, 2.25 + 1.6);
    EXPECT_DOUBLE_EQ(latest.required.fall, 1.5 + 1.6);
}

// The shift is the smallest power of ten not below the largest required time, and it is taken from
// every output. For 3 and 47 it is 100, giving -97 and -53. The other two cases fix the boundary:
// a largest value of exactly 1 or 100 is shifted by itself and ends at 0.
TEST_F(VirtNet, OutputShiftIsAPowerOfTen) {
    struct {
        std::vector<double> required;
        std::vector<double> shifted;
    } cases[] = {{{3.0, 47.0}, {-97.0, -53.0}}, {{1.0, 0.5}, {0.0, -0.5}}, {{100.0}, {0.0}}};
    for (auto &c : cases) {
        SCOPED_TRACE(c.required.size());
        // Each case needs its own network, so the fixture's is replaced. The bindings are cleared
        // with it because they point at the freed nodes.
        network_free(net);
        net = network_alloc();
        bindings.clear();
        node_t *a = input("a");
        std::vector<node_t *> outputs;
        for (size_t i = 0; i < c.required.size(); i++) {
            node_t *g = inv(("g" + std::to_string(i)).c_str(), a);
            bindings.push_back({g, "inv1", {a}});
            node_t *o = output(("o" + std::to_string(i)).c_str(), g);
            delay_set_parameter(o, DELAY_REQUIRED_RISE, c.required[i]);
            delay_set_parameter(o, DELAY_REQUIRED_FALL, c.required[i]);
            outputs.push_back(o);
        }
        build();
        virtual_delay_set_output_required(net);
        for (size_t i = 0; i < outputs.size(); i++) {
            gate_link_t link = link_of(map_po_get_fanin(outputs[i]), outputs[i], -1);
            EXPECT_DOUBLE_EQ(link.required.rise, c.shifted[i]);
            EXPECT_DOUBLE_EQ(link.required.fall, c.shifted[i]);
        }
        // The delay data of this case must end before the next pass frees the network, the same
        // order as in TearDown.
        map_delay_end();
    }
}

TEST_F(VirtNet, WireHasItsInputsArrivalAndConstantsWarn) {
    node_t *a = input("a");
    node_t *g = inv("g", a), *w = buffer("w", g);
    node_t *z = nb::gate(net, "z", {}, {});
    output("o", w);
    output("oz", z);
    bindings = {{g, "inv1", {a}}, {w, "**wire**", {g}}, {z, "zero", {}}};
    build();
    // Warnings are switched on after the build, so the captured text comes from the delay
    // computation alone. The constant z is the single node to warn about.
    options.no_warning = 0;
    testing::internal::CaptureStderr();
    virtual_delay_compute(net, &options);
    std::string warned = testing::internal::GetCapturedStderr();
    EXPECT_EQ(warned, "WARNING: arrival time at constant node is (0.00,0.00) \n");
    EXPECT_DOUBLE_EQ(MAP(w)->arrival.rise, MAP(g)->arrival.rise);
    EXPECT_DOUBLE_EQ(MAP(w)->arrival.fall, MAP(g)->arrival.fall);
    EXPECT_EQ(MAP(w)->pin_arrival, nullptr);
    EXPECT_DOUBLE_EQ(MAP(z)->arrival.rise, 0.0);
}

// The input contributes 0.05, the first 99999 stages 1.2 each and the last 1.8, in all 120000.65.
// The tolerance of 0.1 absorbs rounding but is well below one stage, so a stage skipped or counted
// twice fails. Depth also tests that neither loads nor arrivals need a deep call stack.
TEST_F(VirtNet, DeepChainLoadsAndArrivals) {
    const int depth = 100000;
    node_t *a = input("a");
    node_t *last = a;
    for (int i = 0; i < depth; i++) {
        node_t *n = inv(("c" + std::to_string(i)).c_str(), last);
        bindings.push_back({n, "inv1", {last}});
        last = n;
    }
    node_t *o = output("o", last);
    build();
    virtual_delay_compute(net, &options);
    // inv1 drives one inv1 pin (load 1) per stage: 1.0 + 0.2 each; the last
    // stage drives the output's default load, inv4's 4.
    double expected = 0.05 + (depth - 1) * 1.2 + (1.0 + 0.2 * 4);
    EXPECT_NEAR(MAP(o)->arrival.rise, expected, 1e-6 * depth);
    virt_net_check(net);
}

// ---- A second computation of the same times ----

const char *kLogic = R"(.model t
.inputs a b c d
.outputs x y z
.names a b n1
11 1
.names n1 c n2
1- 1
-1 1
.names n2 d x
10 1
01 1
.names n1 d y
0- 1
-0 1
.names n2 b z
11 1
.end
)";

// On a tree-mapped network without wire load, the virtual network's output
// arrivals are those the library model traces on the network built from the
// same cover.
// Rise and fall apart everywhere, so that a swapped phase shows.
const char *kSkewedLibrary = R"(GATE zero 0 O=CONST0;
GATE one 0 O=CONST1;
GATE inv1 1 O=!a;
PIN a INV 1 999 1.0 0.2 0.6 0.35
GATE inv4 2 O=!a;
PIN a INV 4 999 1.2 0.05 0.9 0.07
GATE buf 2 O=a;
PIN a NONINV 1 999 1.5 0.2 1.1 0.3
GATE nand2 2 O=!(a*b);
PIN * INV 1 999 1.0 0.3 0.7 0.45
GATE nor2 2 O=!(a+b);
PIN * INV 1 999 1.4 0.5 0.8 0.25
GATE and2 3 O=a*b;
PIN * NONINV 1.5 999 1.9 0.3 1.3 0.4
GATE xor2 5 O=a*!b+!a*b;
PIN * UNKNOWN 2 999 2.5 0.4 2.1 0.5
)";

// Two ways of timing the same cover must agree. Runs 0 and 1 use the first library and runs 2 and
// 3 the skewed one, each with both mode values, so all four combinations are covered.
TEST(VirtualDelay, OutputArrivalsMatchTheTraceOfTheBuiltNetwork) {
    for (int run = 0; run < 4; run++) {
        double mode = run % 2;
        library_t *library = run < 2 ? ms::lib15() : ms::library_text(kSkewedLibrary);
        network_t *network = ms::read_blif(kLogic);
        map_options_t options = ms::defaults(library);
        options.old_mode_value = mode;
        options.load_estimation = 2;
        std::string errors;
        ASSERT_EQ(ms::annotate(network, options, &errors), 1) << errors;
        // The ordinary network has to be made before the virtual one, since building that and
        // removing its wires clear gates from the annotations this copy is read from.
        network_t *mapped = map_cover_to_network(network);
        ASSERT_NE(mapped, nullptr);
        ASSERT_EQ(delay_trace(mapped, DELAY_MODEL_LIBRARY), 1) << error_string();

        virt_net_build(network, &options);
        virt_net_remove_wires(network);
        virt_net_check(network);
        virtual_delay_compute(network, &options);
        for (ls_item *item = network->po->first; item != nullptr; item = item->next) {
            node_t *po = (node_t *)item->data;
            // The two networks share no nodes, so outputs are paired by name.
            node_t *traced = network_find_node(mapped, node_long_name(po));
            ASSERT_NE(traced, nullptr) << node_long_name(po);
            delay_time_t t = delay_arrival_time(traced);
            EXPECT_NEAR(MAP(po)->arrival.rise, t.rise, 0.0001) << node_long_name(po) << " " << run;
            EXPECT_NEAR(MAP(po)->arrival.fall, t.fall, 0.0001) << node_long_name(po) << " " << run;
        }
        map_delay_end();
        network_free(mapped);
        network_free(network);
        ms::release_library(library);
    }
}

} // namespace
