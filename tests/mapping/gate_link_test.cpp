// Gate links: entries by (node, pin), their summaries, the walk and the
// debug print.
#include "mapping/gate_link.h"
#include "mapping/map.h"

#include "capture.h"
#include "net_builder.h"

#include "shell/shell.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

namespace {

struct fixture {
    network_t *net = network_alloc();
    node_t *a, *b, *f, *g;
    fixture() {
        a = node_alloc();
        a->name = util_strsav("a");
        network_add_primary_input(net, a);
        b = node_alloc();
        b->name = util_strsav("b");
        network_add_primary_input(net, b);
        f = nb::gate(net, "f", {a, b}, {"11"});
        g = nb::gate(net, "g", {a, f}, {"1-", "-1"});
        map_alloc_network(net);
    }
    ~fixture() { network_free(net); }
};

gate_link_t link(node_t *node, int pin, double load, delay_time_t required) {
    return gate_link_t{node, pin, load, required};
}

TEST(GateLink, PutGetDeleteAndCounts) {
    fixture x;
    map_delay_set_network(x.net);
    EXPECT_TRUE(gate_link_is_empty(x.a));
    gate_link_t l = link(x.f, 0, 1.0, {5.0, 6.0});
    gate_link_put(x.a, &l);
    // The same pin again overwrites; another pin of the same node is another link.
    l = link(x.f, 0, 2.0, {3.0, 4.0});
    gate_link_put(x.a, &l);
    l = link(x.f, 1, 0.5, {7.0, 1.0});
    gate_link_put(x.a, &l);
    l = link(x.g, 0, 0.25, {9.0, 9.0});
    gate_link_put(x.a, &l);
    EXPECT_EQ(gate_link_n_elts(x.a), 3);
    EXPECT_FALSE(gate_link_is_empty(x.a));

    gate_link_t probe{x.f, 0, -1.0, {-1.0, -1.0}};
    ASSERT_EQ(gate_link_get(x.a, &probe), 1);
    EXPECT_EQ(probe.load, 2.0);
    EXPECT_EQ(probe.required.rise, 3.0);
    EXPECT_EQ(probe.required.fall, 4.0);
    gate_link_t absent{x.g, 1, -1.0, {-1.0, -1.0}};
    EXPECT_EQ(gate_link_get(x.a, &absent), 0);
    EXPECT_EQ(absent.load, -1.0); // left as it was

    EXPECT_DOUBLE_EQ(gate_link_compute_load(x.a), 2.75);
    delay_time_t least = gate_link_compute_min_required(x.a);
    EXPECT_EQ(least.rise, 3.0);
    EXPECT_EQ(least.fall, 1.0);

    gate_link_delete(x.a, &probe);
    gate_link_delete(x.a, &absent); // nothing happens
    EXPECT_EQ(gate_link_n_elts(x.a), 2);
    gate_link_delete_all(x.a);
    EXPECT_TRUE(gate_link_is_empty(x.a));
}

TEST(GateLink, EmptySummaries) {
    fixture x;
    // The wire load of no fanout is 0, whatever the slope.
    map_delay_set_network(x.net);
    delay_set_default_parameter(x.net, DELAY_WIRE_LOAD_SLOPE, 0.5);
    EXPECT_EQ(gate_link_compute_load(x.b), compute_wire_load(x.net, 0));
    EXPECT_EQ(gate_link_compute_load(x.b), 0.0);
    delay_time_t least = gate_link_compute_min_required(x.b);
    EXPECT_EQ(least.rise, 1073741824.0);
    EXPECT_EQ(least.fall, 1073741824.0);
    // Two links pay the wire load of two fanouts.
    gate_link_t l = link(x.f, 0, 1.0, {0.0, 0.0});
    gate_link_put(x.b, &l);
    l = link(x.g, 1, 1.0, {0.0, 0.0});
    gate_link_put(x.b, &l);
    EXPECT_DOUBLE_EQ(gate_link_compute_load(x.b), 2.0 + 0.5 * 2);
}

TEST(GateLink, WalkVisitsEachLinkOnceAndEndsClean) {
    fixture x;
    std::set<std::pair<std::string, int>> put;
    for (node_t *n : {x.f, x.g})
        for (int pin : {-1, 0, 1, 2}) {
            gate_link_t l = link(n, pin, 1.0, {0.0, 0.0});
            gate_link_put(x.a, &l);
            put.insert({n->name, pin});
        }
    std::set<std::pair<std::string, int>> seen;
    gate_link_t l;
    for (int more = gate_link_first(x.a, &l); more; more = gate_link_next(x.a, &l))
        EXPECT_TRUE(seen.insert({l.node->name, l.pin}).second);
    EXPECT_EQ(seen, put);
    EXPECT_EQ(MAP(x.a)->gate_link_gen, nullptr);
    EXPECT_EQ(gate_link_next(x.a, &l), 0); // after the end
    EXPECT_EQ(gate_link_next(x.b, &l), 0); // never started
    // A walk abandoned halfway is replaced by the next start, and the
    // record's release takes the generator too.
    EXPECT_EQ(gate_link_first(x.a, &l), 1);
    EXPECT_EQ(gate_link_first(x.a, &l), 1);
    EXPECT_NE(MAP(x.a)->gate_link_gen, nullptr);
}

// A link left behind by a deleted fanout is never looked into: the table's
// searches compare serial numbers kept in the keys.
TEST(GateLink, StaleLinkToADeletedNode) {
    fixture x;
    map_delay_set_network(x.net);
    gate_link_t l = link(x.g, 0, 1.0, {0.0, 0.0});
    gate_link_put(x.a, &l);
    network_delete_node(x.net, x.g);
    for (int pin = 0; pin < 40; pin++) {
        l = link(x.f, pin, 1.0, {0.0, 0.0});
        gate_link_put(x.a, &l);
        EXPECT_EQ(gate_link_get(x.a, &l), 1);
    }
    EXPECT_EQ(gate_link_n_elts(x.a), 41);
    for (int pin = 0; pin < 40; pin++) {
        l = link(x.f, pin, 0.0, {0.0, 0.0});
        gate_link_delete(x.a, &l);
    }
    EXPECT_EQ(gate_link_n_elts(x.a), 1);
}

// The walk and the print depend on the nodes' serial numbers only: two
// builds of the same network give the same text.
TEST(GateLink, PrintIsReproducible) {
    std::vector<std::string> prints;
    for (int round = 0; round < 2; round++) {
        // Allocations in between move the second network elsewhere.
        std::vector<void *> spacers;
        for (int i = 0; i < round * 50; i++)
            spacers.push_back(util_alloc(64 + 16 * i));
        fixture x;
        for (node_t *n : {x.g, x.f})
            for (int pin : {1, 0}) {
                gate_link_t l = link(n, pin, 0.5 + pin, {1.0, 2.0});
                gate_link_put(x.a, &l);
            }
        MAP(x.f)->gate = nullptr;
        stream_capture out(stream_capture::OUT);
        gate_link_print_network(zebout, x.net);
        std::string text = out.text();
        // Identities are relative to the first node of the network.
        for (node_t *n : {x.a, x.b, x.f, x.g}) {
            char from[64], to[64];
            std::snprintf(from, sizeof from, "(0x%llx)", (unsigned long long)n->id);
            std::snprintf(to, sizeof to, "(#%lld)", (long long)(n->id - x.a->id));
            for (size_t at; (at = text.find(from)) != std::string::npos;)
                text.replace(at, std::strlen(from), to);
        }
        prints.push_back(text);
        for (void *p : spacers)
            util_release(p);
    }
    EXPECT_EQ(prints[0], prints[1]);
    EXPECT_NE(prints[0].find("node: a(#0)\nl(0.00) a(0.00,0.00) r(1073741824.00,1073741824.00)\n"
                             "PI\n"),
              std::string::npos)
        << prints[0];
    EXPECT_NE(prints[0].find("node: b(#1)\nl(0.00) a(0.00,0.00) r(1073741824.00,1073741824.00)\n"
                             "PI\nempty gate link\n"),
              std::string::npos);
    EXPECT_NE(prints[0].find("--> node: g(#3) pin: 1 l(1.50) r(1.00,2.00)\n"), std::string::npos);
    EXPECT_NE(prints[0].find("node: f(#2)\nl(0.00) a(0.00,0.00) r(1073741824.00,1073741824.00)\n"
                             "no gate\nempty gate link\n"),
              std::string::npos);
}

} // namespace
