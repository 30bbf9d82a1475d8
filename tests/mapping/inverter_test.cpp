// Inverter pairs added and removed: the structures the rewrites leave, and
// networks equivalent to their sources throughout.
#include "mapping/inverter.h"

#include "bdd/ntbdd.h"
#include "network/io/io.h"
#include "network/node_algebra.h"
#include "shell/shell.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace {

network_t *read(const std::string &blif) {
    FILE *in = fmemopen((void *)blif.data(), blif.size(), "r");
    error_init();
    network_t *network = nullptr;
    int status = read_blif_model(in, &network);
    std::fclose(in);
    EXPECT_EQ(status, 1) << error_string();
    return network;
}

int inverters(network_t *network) {
    int n = 0;
    for (ls_item *item = network->nodes->first; item != nullptr; item = item->next) {
        node_t *node = (node_t *)item->data;
        n += node->type == INTERNAL && node_function(node) == NODE_INV;
    }
    return n;
}

int inverter_fanouts(node_t *node) {
    int n = 0;
    for (ls_item *item = node->fanout->first; item != nullptr; item = item->next) {
        node_t *g = ((fanout_rec_t *)item->data)->fanout;
        n += g->type == INTERNAL && node_function(g) == NODE_INV;
    }
    return n;
}

void expect_equivalent(network_t *a, network_t *b) {
    error_init();
    EXPECT_EQ(ntbdd_verify_network(a, b, 0, 1), 1) << error_string();
}

// a reaches two NORs; b one; x = nor(a, b) has two inverters read by gates
// and a third read by an output.
const char *kNet = ".model n\n.inputs a b c\n.outputs f g h\n"
                   ".names a b x\n00 1\n.names a c y\n00 1\n"
                   ".names x i1\n0 1\n.names x i2\n0 1\n.names i2 y f\n00 1\n"
                   ".names i1 c g\n00 1\n.names x h\n0 1\n.end\n";

TEST(Inverters, AddPairsThenRemoveThem) {
    for (int at_outputs : {0, 1}) {
        network_t *source = read(kNet);
        network_t *net = network_dup(source);
        map_add_inverter(net, at_outputs);
        expect_equivalent(source, net);
        // Every signal that was treated has exactly one inverter fanout.
        node_t *a = network_find_node(net, "a");
        EXPECT_EQ(inverter_fanouts(a), 1);
        node_t *b = network_find_node(net, "b");
        EXPECT_EQ(inverter_fanouts(b), at_outputs); // one fanout: pairs only at outputs
        node_t *x = network_find_node(net, "x");
        EXPECT_EQ(inverter_fanouts(x), 1); // the second inverter is gone
        EXPECT_EQ(network_find_node(net, "i2"), nullptr);
        map_remove_inverters(net, nullptr);
        expect_equivalent(source, net);
        EXPECT_LE(inverters(net), inverters(source));
        network_free(net);
        network_free(source);
    }
}

TEST(Inverters, SerialAndParallel) {
    struct {
        const char *blif;
        int left; // inverters after removal
    } cases[] = {
        // two in series before a gate: the gate reads the first one's input
        {".model s\n.inputs a b\n.outputs f\n.names a i\n0 1\n.names i j\n0 1\n"
         ".names j b f\n00 1\n.end\n",
         0},
        // three in series leave one
        {".model s\n.inputs a b\n.outputs f\n.names a i\n0 1\n.names i j\n0 1\n"
         ".names j k\n0 1\n.names k b f\n00 1\n.end\n",
         1},
        // two in parallel merge
        {".model p\n.inputs a b\n.outputs f g\n.names a i\n0 1\n.names a j\n0 1\n"
         ".names i b f\n00 1\n.names j b g\n11 1\n.end\n",
         1},
        // a reader of the signal and of its double inverse reads it once
        {".model d\n.inputs a b\n.outputs f\n.names a i\n0 1\n.names i j\n0 1\n"
         ".names a j b f\n11- 1\n--1 1\n.end\n",
         0},
        // the same over a constant, whose merged cover is a tautology
        {".model c\n.outputs f\n.names z\n.names z i\n0 1\n.names i j\n0 1\n"
         ".names z j f\n11 1\n10 1\n00 1\n.end\n",
         0},
        // a reader of two parallel inverters reads the one kept once
        {".model q\n.inputs a b\n.outputs f\n.names a i\n0 1\n.names a j\n0 1\n"
         ".names i j b f\n11- 1\n--1 1\n.end\n",
         1},
    };
    for (auto &c : cases) {
        network_t *source = read(c.blif);
        network_t *net = network_dup(source);
        int reports = 0;
        static int *counter;
        counter = &reports;
        char *text = nullptr;
        size_t size = 0;
        FILE *out = open_memstream(&text, &size);
        FILE *saved = com_out_stream();
        com_set_out_stream(out);
        map_remove_inverters(net, [](network_t *) { ++*counter; });
        com_set_out_stream(saved);
        std::fclose(out);
        std::string trace(text, size);
        free(text);
        EXPECT_EQ(reports, 2);
        EXPECT_EQ(trace, ">>> before removing serial inverters <<<\n"
                         ">>> before removing parallel inverters <<<\n");
        EXPECT_EQ(inverters(net), c.left) << c.blif;
        for (ls_item *item = net->nodes->first; item != nullptr; item = item->next)
            EXPECT_FALSE(node_has_dup_fanins((node_t *)item->data)) << c.blif;
        expect_equivalent(source, net);
        network_free(net);
        network_free(source);
    }
}

// Two-input ORs merged: the verbose trace names each merge, the merged
// node's reader reads the kept node, and the network stays equivalent.
TEST(Inverters, ReplaceMergesEqualTwoInputOrs) {
    const std::string head = ".model r\n.inputs a b c\n.outputs f g\n";
    struct {
        std::string body;
        const char *trace;
        bool shared; // f and g read one node afterwards
    } cases[] = {
        // two NANDs of a and b, the second with its fanins in the other
        // order: the second stays; then the gates behind them are equal too
        {".names a b x1\n0- 1\n-0 1\n.names b a x2\n0- 1\n-0 1\n"
         ".names x1 c f\n1- 1\n-0 1\n.names x2 c g\n1- 1\n-0 1\n.end\n",
         "replace node x1 by x2\nreplace node {f} by {g}\n", true},
        // other phases are another function
        {".names a b x1\n0- 1\n-0 1\n.names a b x2\n1- 1\n-0 1\n"
         ".names x1 c f\n1- 1\n-0 1\n.names x2 c g\n1- 1\n-0 1\n.end\n",
         "", false},
        // a node with two fanouts is no candidate
        {".names a b x1\n0- 1\n-0 1\n.names a b x2\n0- 1\n-0 1\n"
         ".names x1 x2 f\n1- 1\n-0 1\n.names x1 c g\n1- 1\n-0 1\n.end\n",
         "", false},
    };
    for (auto &c : cases) {
        network_t *source = read(head + c.body);
        network_t *net = network_dup(source);
        char *text = nullptr;
        size_t size = 0;
        FILE *out = open_memstream(&text, &size);
        FILE *saved = com_out_stream();
        com_set_out_stream(out);
        map_replace(net, 1);
        com_set_out_stream(saved);
        std::fclose(out);
        EXPECT_EQ(std::string(text, size), c.trace) << c.body;
        free(text);
        node_t *f = network_find_node(net, "f");
        node_t *g = network_find_node(net, "g");
        ASSERT_TRUE(f != nullptr && g != nullptr);
        EXPECT_EQ(f->fanin[0] == g->fanin[0], c.shared) << c.body;
        expect_equivalent(source, net);
        network_free(net);
        network_free(source);
    }
}

} // namespace
