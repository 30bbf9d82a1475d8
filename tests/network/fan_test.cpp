// Fanin arrays, fanout lists and their iteration.
#include "net_builder.h"

#include "foundation/util.h"
#include "network/node_algebra.h"

#include <gtest/gtest.h>

#include <iterator>
#include <string>
#include <vector>

namespace {

using strings = std::vector<std::string>;

// Each test starts with a network of its own holding two inputs, and whatever it builds there is
// checked for consistency and freed in TearDown. A node kept outside the network is not covered by
// that, so the test that makes one must free it.
struct Fans : testing::Test {
    network_t *net = network_alloc();
    node_t *a = nb::input(net, "a");
    node_t *b = nb::input(net, "b");
    void TearDown() override {
        EXPECT_CONSISTENT(net);
        network_free(net);
    }
};

// Gate g reads a at pins 0 and 2, and its records in the fanout list of a come as g:2 then g:0,
// because the pins of a gate are linked from the highest down. Gates follow each other in creation
// order, so the full list is g:2, g:0, h:1, h:0 and index 2 gives h. Looking up a pin by its fanin
// goes the other way and gives the lowest match, 0 for a in g, or -1 if there is none.
TEST_F(Fans, PinsAreLinkedFromTheLast) {
    node_t *g = nb::gate(net, "g", {a, b, a}, {"111"});
    node_t *h = nb::gate(net, "h", {a, a}, {"11"});
    EXPECT_EQ(nb::fanout_records(a), (strings{"g:2", "g:0", "h:1", "h:0"}));
    EXPECT_EQ(nb::fanout_records(b), (strings{"g:1"}));
    EXPECT_EQ(node_num_fanout(a), 4);
    EXPECT_EQ(node_get_fanout(a, 2), h);
    EXPECT_EQ(node_get_fanin_index(g, a), 0);
    EXPECT_EQ(node_get_fanin_index(g, b), 1);
    EXPECT_EQ(node_get_fanin_index(g, h), -1);
    EXPECT_EQ(node_get_fanin(g, 2), a);
    EXPECT_EQ(node_num_fanin(g), 3);
}

// One call replaces one pin only. With g reading {a, b, a}, the first patch gives {c, b, a}, the
// second {c, b, c}, and the third returns 0 because no pin reads a any more.
TEST_F(Fans, PatchingMovesTheFirstMatchingPinToTheEndOfTheNewList) {
    node_t *c = nb::input(net, "c");
    node_t *g = nb::gate(net, "g", {a, b, a}, {"111"});
    nb::gate(net, "h", {c}, {"1"});
    // Set by hand so that the clearing can be seen: a patch may make two pins read the same node,
    // so the flag cannot be kept across it.
    g->is_dup_free = 1;
    EXPECT_EQ(node_patch_fanin(g, a, c), 1);
    EXPECT_EQ(g->fanin[0], c);
    EXPECT_EQ(g->fanin[2], a);
    EXPECT_EQ(g->is_dup_free, 0u);
    EXPECT_EQ(g->fanin_changed, 0u);
    EXPECT_EQ(nb::fanout_records(c), (strings{"h:0", "g:0"}));
    EXPECT_CONSISTENT(net);
    EXPECT_EQ(node_patch_fanin(g, a, c), 1);
    EXPECT_EQ(g->fanin[2], c);
    EXPECT_EQ(nb::fanout_records(a), strings{});
    EXPECT_EQ(node_patch_fanin(g, a, c), 0);
    // Pin 3 is one past the last pin of g and -1 is below the first; both are refused with 0
    // rather than a fatal error.
    EXPECT_EQ(node_patch_fanin_index(g, 3, a), 0);
    EXPECT_EQ(node_patch_fanin_index(g, -1, a), 0);
    EXPECT_EQ(node_patch_fanin_index(g, 1, a), 1);
    EXPECT_EQ(nb::fanout_records(a), (strings{"g:1"}));
}

// Asking an output for its fanout count is allowed and gives 0, unlike asking a node outside a
// network, which is fatal. The output itself counts as a fanout of g.
TEST_F(Fans, OutputsHaveNoFanouts) {
    node_t *g = nb::gate(net, "g", {a}, {"0"});
    node_t *o = nb::output(net, g);
    EXPECT_EQ(node_num_fanout(o), 0);
    EXPECT_EQ(node_num_fanout(g), 1);
}

TEST_F(Fans, FanoutLoopsGiveListOrderWithPinsAndReleaseOnBreak) {
    node_t *g = nb::gate(net, "g", {b, a}, {"11"});
    node_t *h = nb::gate(net, "h", {a}, {"1"});
    lsGenerator gen;
    node_t *p;
    int pin;
    strings seen;
    // Here a is the second fanin of g, so the pin reported with g is 1, and 0 with h.
    foreach_fanout_pin(a, gen, p, pin)
        seen.push_back(std::string(p->name) + ":" + std::to_string(pin));
    EXPECT_EQ(seen, (strings{"g:1", "h:0"}));
    // Leaving early must not leak the generator (the sanitizer build checks).
    foreach_fanout(a, gen, p) {
        // The loop is left while the record of h is still to come, so the generator is dropped
        // before its end.
        if (p == g)
            break;
    }
    int i;
    node_t *fanin;
    seen.clear();
    foreach_fanin(g, i, fanin) seen.push_back(fanin->name);
    EXPECT_EQ(seen, (strings{"b", "a"}));
    (void)h;
}

TEST_F(Fans, DirectGeneratorsFinishAtTheEnd) {
    nb::gate(net, "g", {a}, {"1"});
    // The generator is driven by hand here, with no loop macro to release it. The test relies on
    // the call that returns null to do so, and must not use gen afterwards.
    lsGenerator gen = foreach_fanout_start(a);
    int pin = -1;
    EXPECT_STREQ(foreach_fanout_next(gen, &pin)->name, "g");
    EXPECT_EQ(pin, 0);
    EXPECT_EQ(foreach_fanout_next(gen, nullptr), nullptr); // finished here
}

// A node whose function is set and minimized while detached, then attached,
// ends as the same steps leave it in the network: its fanins and cover, and
// every fanout list in the same order (the edges of dropped or merged fanins
// gone), also for the links made after it.
TEST(FanDetach, StepsWhileDetachedGiveTheSameNetwork) {
    // Column i of a row belongs to fanins[i]. In the second case the fanins are c, a, b and the
    // rows 1-0 and 0-1 leave column 1 open, so a is not needed. In the third, a·d + a'·d is just
    // d, so both pins on a become needless. In the eighth, 10- wants c to be 1 and 0 at once and
    // adds nothing to the OFF-set.
    struct Case {
        std::vector<int> fanins; // of the inputs a, b, c, d
        std::vector<std::string> rows;
        bool off; // the rows are an OFF-set, complemented first
    } cases[] = {
        {{0, 1}, {"11"}, false},
        {{2, 0, 1}, {"1-0", "0-1"}, false}, // an unused fanin
        {{0, 0, 3}, {"1-1", "-01"}, false}, // a fanin read twice
        {{3, 1, 3, 0}, {"1-1-", "-0-1", "1111"}, false},
        {{0, 1, 2}, {"---"}, false}, // constant 1 over fanins
        {{1, 2}, {}, false},         // constant 0
        {{0, 1, 2}, {"11-", "0-1"}, true},
        {{2, 2, 0}, {"10-", "0-1"}, true},
        {{3, 0}, {"--"}, true},
    };
    for (size_t k = 0; k < std::size(cases); k++) {
        const Case &c = cases[k];
        std::vector<std::string> seen[2];
        // Both runs build a fresh network by the same steps, so only the detaching can make their
        // records differ.
        for (int detached = 0; detached < 2; detached++) {
            network_t *net = network_alloc();
            std::vector<node_t *> in;
            for (const char *name : {"a", "b", "c", "d"})
                in.push_back(nb::input(net, name));
            // Made before t, so the fanout lists already hold records that the edges of t must
            // follow.
            nb::gate(net, "g1", {in[0], in[1], in[2]}, {"111"});
            nb::gate(net, "g2", {in[2], in[3], in[0]}, {"101"});
            node_t *t = node_alloc();
            t->name = util_strsav("t");
            network_add_node(net, t);
            int n = (int)c.fanins.size();
            // Neither this array nor the cover is freed in the loop, as both are handed over to t
            // by the replacement below.
            node_t **fanin = ALLOC(node_t *, n);
            for (int i = 0; i < n; i++)
                fanin[i] = in[(size_t)c.fanins[(size_t)i]];
            // The network that t leaves is kept because fanin_attach needs it to link t again; in
            // the plain run there is none to keep.
            network_t *home = detached ? fanin_detach(t) : nullptr;
            node_replace_internal(t, fanin, n, nb::cover(n, c.rows));
            if (c.off)
                node_replace(t, node_not(t));
            // This step changes the fanin array, so it is where stale or missing fanout records
            // would arise. When t is detached, they are left to be put right by the attach.
            node_force_minimum_base(t);
            if (detached)
                fanin_attach(t, home);
            // Made only after t is attached again. It reads all four inputs, so its records show
            // whether later links still land behind those of t in every list.
            nb::gate(net, "g3", {in[3], in[2], in[1], in[0]}, {"1111"});
            EXPECT_CONSISTENT(net);
            // Names and bit strings are recorded instead of pointers, since the two runs have
            // different nodes.
            std::vector<std::string> &out = seen[detached];
            for (int i = 0; i < t->nin; i++)
                out.push_back(std::string("fanin ") + t->fanin[i]->name);
            for (int j = 0; j < t->F->count; j++)
                out.push_back(set_to_bits(sf_set(t->F, j), t->F->sf_size));
            for (node_t *x : in)
                for (const std::string &r : nb::fanout_records(x))
                    out.push_back(std::string(x->name) + " " + r);
            network_free(net);
        }
        EXPECT_EQ(seen[1], seen[0]) << "case " << k;
    }
}

using FansDeath = Fans;

// The loose node reads a too but has no record in its fanout list, which holds g alone; that is
// why index 1 is already out of range.
TEST_F(FansDeath, IndexAndNetworkChecksAreFatal) {
    node_t *g = nb::gate(net, "g", {a}, {"1"});
    node_t *loose = nb::loose("l", {a}, {"1"});
    EXPECT_FATAL(node_get_fanin(g, 1), "fan", "node_get_fanin: bad fanin index");
    EXPECT_FATAL(node_get_fanin(g, -1), "fan", "node_get_fanin: bad fanin index");
    EXPECT_FATAL(node_get_fanout(a, -1), "fan", "node_get_fanout: bad fanout index");
    EXPECT_FATAL(node_get_fanout(a, 1), "fan", "node_get_fanout: bad fanout index");
    EXPECT_FATAL(node_num_fanout(loose), "fan",
                 "node_num_fanout: node is not in a network, fanout undefined");
    lsGenerator gen;
    node_t *p;
    EXPECT_FATAL({foreach_fanout(loose, gen, p){}}, "fan",
                 "foreach_fanout: node is not in a network, fanout undefined");
    node_free(loose);
}

// The loops notice a change through flags on the node, and stop the program on the step that
// follows the change.
TEST_F(FansDeath, ChangesDuringALoopStopTheProgram) {
    node_t *g = nb::gate(net, "g", {a, b}, {"11"});
    int i;
    node_t *fanin;
    EXPECT_FATAL(
        {
            foreach_fanin(g, i, fanin) {
                g->fanin_changed = 1; // what replacing the fanin array does
}
} // namespace
,
        "node", "foreach_fanin: node changed during generation");
lsGenerator gen;
node_t *p;
    EXPECT_FATAL(
        {
            foreach_fanout(a, gen, p) { a->fanout_changed = 1;
    }
    },
        "node", "foreach_fanout: node changed during generation");
    }

    } // namespace
