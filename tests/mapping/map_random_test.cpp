// Every mapping flow on many small random networks, over the three forms
// of the library that read_library makes (NOR forms with inverter pairs,
// -n for NAND forms, -i for none): each run gives a mapped network of the
// source's function, never a stop. Small networks reach the corners (a
// signal that fans out only inside overlapping covers, two real sources of
// one signal, multiple-fanout gates without inverter pairs) that a few
// large ones pass by.
#include "map_support.h"

#include "random_net.h"

#include "mapping/map_commands.h"
#include "network/latch.h"
#include "network/network.h"
#include "network/sweep.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace {

using ms::lib_guard;
using ms::outcome;
using ms::run;

typedef int (*handler_t)(network_t **, int, char **);

struct step {
    handler_t handler;
    std::vector<std::string> words;
};

struct flow {
    const char *name;
    std::vector<step> steps;
    bool mapped; // the result is a mapped network
};

std::vector<flow> flows() {
    auto map = [](std::vector<std::string> options) {
        std::vector<std::string> words = {"map", "-W"};
        words.insert(words.end(), options.begin(), options.end());
        return std::vector<step>{{com_map, words}};
    };
    return {
        {"area", map({}), true},
        {"delay", map({"-m", "1"}), true},
        {"internal fanout", map({"-i", "-f", "2"}), true},
        {"threshold", map({"-t", "-2"}), true},
        {"-n 1", map({"-n", "1"}), true},
        {"-n 1 average, noalg", map({"-n", "1", "-c", "1", "-l", "1"}), true},
        {"-n 1 internal fanout", map({"-n", "1", "-f", "2"}), true},
        {"-n 1 inverter sources", map({"-n", "1", "-d"}), true},
        {"fanout", map({"-F"}), true},
        {"area recovery, internal fanout", map({"-A", "-f", "11"}), true},
        {"resize, no polarity delay", map({"-G", "-P"}), true},
        {"-n 1 all fanout passes", map({"-n", "1", "-F", "-A", "-G"}), true},
        {"-n 1 iterated", map({"-n", "1", "-I", "1"}), true},
        {"-n 1 iterated, internal fanout", map({"-n", "1", "-I", "1", "-f", "2"}), true},
        {"-n 1 iterated, inverter sources", map({"-n", "1", "-I", "1", "-d"}), true},
        {"-n 1 iterated twice, both", map({"-n", "1", "-I", "2", "-d", "-f", "2"}), true},
        {"partial flows",
         {{com__tree_map, {"_tree_map", "-W"}},
          {com__fanout_opt, {"_fanout_opt", "-W", "-A"}},
          {com__build_map, {"_build_map", "-W"}}},
         true},
        {"partial flows -n 1",
         {{com__tree_map, {"_tree_map", "-W", "-n", "1", "-f", "2"}},
          {com__fanout_opt, {"_fanout_opt", "-W", "-F", "-d"}},
          {com__build_map, {"_build_map", "-W"}}},
         true},
        {"map after _tree_map",
         {{com__tree_map, {"_tree_map", "-W"}}, {com_map, {"map", "-W"}}},
         true},
        {"map after _tree_map and _reminv",
         {{com__tree_map, {"_tree_map", "-W", "-n", "1"}},
          {com__reminv, {"_reminv"}},
          {com_map, {"map", "-W", "-n", "1"}}},
         true},
        {"replace", {{com_replace, {"replace"}}}, false},
    };
}

// Networks that come out as constants count as unmapped.
bool has_gate_nodes(network_t *net) {
    for (ls_item *item = net->nodes->first; item != nullptr; item = item->next) {
        node_t *node = (node_t *)item->data;
        if (node->type == INTERNAL && node->nin > 0)
            return true;
    }
    return false;
}

TEST(MapRandom, EveryFlowOnEveryLibraryForm) {
    struct form {
        const char *name;
        int nand, add_inverters;
    } forms[] = {{"plain", 0, 1}, {"-n", 1, 1}, {"-i", 0, 0}};
    const std::vector<flow> all = flows();
    std::mt19937 rng(54);
    for (const form &f : forms) {
        lib_guard g(ms::lib15(f.nand, f.add_inverters));
        for (int round = 0; round < 100; round++) {
            rn::shape s;
            s.inputs = 2 + (int)(rng() % 5);
            s.nodes = 2 + (int)(rng() % 12);
            s.outputs = 1 + (int)(rng() % 3);
            s.latches = rng() % 5 == 0 ? 1 : 0;
            network_t *source = rn::random_network(rng, s);
            // The partial flows do not give a latch the library's default
            // type, as map does: each latch has its own.
            for (ls_item *item = source->latch->first; item != nullptr; item = item->next)
                ((latch_t *)item->data)->type = rng() % 2 ? RISING_EDGE : FALLING_EDGE;
            for (const flow &fl : all) {
                SCOPED_TRACE(std::string(f.name) + " round " + std::to_string(round) + " " +
                             fl.name);
                network_t *net = network_dup(source);
                for (const step &st : fl.steps) {
                    // What _tree_map leaves without a gate node (constants
                    // and wires) counts as unmapped, not annotated.
                    if (st.handler != fl.steps[0].handler && !has_gate_nodes(net))
                        break;
                    outcome o = run(st.handler, &net, st.words);
                    ASSERT_EQ(o.status, 0) << st.words[0] << ": " << o.err;
                }
                if (fl.mapped) {
                    EXPECT_TRUE(ms::all_gate_instances(net));
                    EXPECT_EQ(map_get_network_type(net),
                              has_gate_nodes(net) ? MAP_MAPPED : MAP_UNMAPPED);
                }
                // The decomposition's sweep may drop latches that reach no
                // output: then the swept source is the reference.
                network_t *swept = network_dup(source);
                network_sweep(swept);
                network_t *reference =
                    network_num_po(net) == network_num_po(source) ? source : swept;
                std::string why;
                EXPECT_TRUE(ms::equivalent(reference, net, &why)) << why;
                network_free(swept);
                network_free(net);
            }
            network_free(source);
        }
    }
}

} // namespace
