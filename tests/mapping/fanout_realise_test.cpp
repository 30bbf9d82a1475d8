// The realised network after fanout optimization, walked link by link: from
// every signal through the buffers and inverters that now stand between it
// and its readers, each reader's pin is reached exactly once, from the
// signal it read before the pass and with the polarity it read it in; the
// network built afterwards keeps the function.
#include "map_support.h"

#include "capture.h"
#include "random_net.h"

#include "mapping/fanout/virt_net.h"
#include "mapping/gate_link.h"
#include "mapping/library.h"
#include "mapping/map_commands.h"
#include "network/node_algebra.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace {

// x feeds two dozen gates and two outputs in both polarities, y a few, and
// the inputs feed one another's readers in both polarities, some straight
// to outputs.
std::string hub_network() {
    std::string blif = ".model hub\n.inputs a b c d e\n.outputs xo xn ao";
    for (int i = 0; i < 24; i++)
        blif += " h" + std::to_string(i);
    blif += "\n.names a b x\n11 1\n.names c d e y\n1-- 1\n-11 1\n";
    blif += ".names x xo\n1 1\n.names x xn\n0 1\n.names a ao\n1 1\n";
    const char *others[] = {"a", "b", "c", "d", "e", "y"};
    const char *covers[] = {"11 1\n", "10 1\n", "01 1\n", "00 1\n"};
    for (int i = 0; i < 24; i++)
        blif += ".names x " + std::string(others[i % 6]) + " h" + std::to_string(i) + "\n" +
                covers[(i / 6) % 4];
    return blif + ".end\n";
}

const char *kShared = R"(.model shared
.inputs a b c
.outputs f g h k
.names a b p
11 1
.names p c f
10 1
.names p c g
01 1
.names p a h
00 1
.names p b k
1- 1
-1 1
.end
)";

// A latch whose output and input signals both have several readers.
const char *kLatched = R"(.model latched
.inputs a b clk
.outputs f g h
.latch d q re clk 0
.names a q d
11 1
.names q b f
1- 1
-1 1
.names q a g
00 1
.names d b h
10 1
.end
)";

using pin_key = std::pair<node_t *, int>; // reader, pin (-1 for an output)

struct need {
    node_t *root;
    int inverted;
};

// The bound gate's own function: the node's may be any cover the gate's
// pattern matched.
node_function_t gate_function(node_t *node) {
    node_t *f = lib_gate_function(MAP(node)->gate);
    if (f == nullptr)
        return std::strcmp(lib_gate_name(MAP(node)->gate), "**wire**") == 0 ? NODE_BUF
                                                                            : NODE_UNDEFINED;
    return node_function(f);
}

// A node that only repeats or inverts its one bound input.
bool passes_through(node_t *node) {
    if (node->type != INTERNAL || MAP(node) == nullptr || MAP(node)->gate == nullptr ||
        MAP(node)->ninputs != 1)
        return false;
    node_function_t f = gate_function(node);
    return f == NODE_INV || f == NODE_BUF;
}

bool inverts(node_t *node) {
    return gate_function(node) == NODE_INV;
}

// What every bound pin reads: the first driver behind its chain of
// inverters and buffers, and whether the chain inverts.
std::map<pin_key, need> needs_of(network_t *network) {
    std::map<pin_key, need> needs;
    auto trace = [&](pin_key key, node_t *driver) {
        int inverted = 0;
        for (int steps = 0; passes_through(driver); steps++) {
            EXPECT_LT(steps, network_num_internal(network)) << "a cycle of buffers";
            inverted ^= inverts(driver);
            driver = MAP(driver)->save_binding[0];
        }
        needs[key] = {driver, inverted};
    };
    for (ls_item *item = network->nodes->first; item != nullptr; item = item->next) {
        node_t *node = (node_t *)item->data;
        if (node->type == PRIMARY_OUTPUT)
            trace({node, -1}, map_po_get_fanin(node));
        else if (node->type == INTERNAL && MAP(node) != nullptr && MAP(node)->gate != nullptr &&
                 !passes_through(node))
            for (int i = 0; i < MAP(node)->ninputs; i++)
                trace({node, i}, MAP(node)->save_binding[i]);
    }
    return needs;
}

std::string name_of(pin_key key) {
    return std::string(node_long_name(key.first)) + "." + std::to_string(key.second);
}

// Walks the links down from every signal that some pin needs; every pin it
// meets must need that signal in the polarity the walk carries, and every
// needed pin must be met once.
void expect_realised(network_t *network, const std::map<pin_key, need> &needs) {
    virt_net_check(network);
    std::set<node_t *> roots;
    for (const auto &[key, n] : needs)
        roots.insert(n.root);
    std::map<pin_key, int> reached;
    for (node_t *root : roots) {
        std::vector<std::pair<node_t *, int>> stack = {{root, 0}};
        while (!stack.empty()) {
            auto [driver, inverted] = stack.back();
            stack.pop_back();
            gate_link_t link;
            if (!gate_link_first(driver, &link)) {
                EXPECT_FALSE(driver != root) << node_long_name(driver) << " drives nothing";
                continue;
            }
            do {
                node_t *reader = link.node;
                if (passes_through(reader)) {
                    ASSERT_EQ(MAP(reader)->save_binding[0], driver) << node_long_name(reader);
                    stack.push_back({reader, inverted ^ inverts(reader)});
                    continue;
                }
                pin_key key = {reader, reader->type == PRIMARY_OUTPUT ? -1 : link.pin};
                reached[key]++;
                auto it = needs.find(key);
                if (it == needs.end()) {
                    ADD_FAILURE() << name_of(key) << " was read by nobody before";
                    continue;
                }
                EXPECT_EQ(it->second.root, root) << name_of(key) << " now reads another signal";
                EXPECT_EQ(it->second.inverted, inverted)
                    << name_of(key) << " reads " << node_long_name(root)
                    << " in the wrong polarity";
            } while (gate_link_next(driver, &link));
        }
    }
    for (const auto &[key, n] : needs)
        EXPECT_EQ(reached[key], 1) << name_of(key) << " from " << node_long_name(n.root);
}

int run(int (*handler)(network_t **, int, char **), network_t **network,
        std::vector<std::string> words, std::string *err) {
    std::vector<char *> argv;
    for (std::string &w : words)
        argv.push_back(w.data());
    argv.push_back(nullptr);
    stream_capture errors(stream_capture::ERR);
    int status = handler(network, (int)words.size(), argv.data());
    *err = errors.text();
    return status;
}

// The map flow of the given options in its three steps, with the walk
// between the fanout pass and the build.
void check_flow(network_t *source, std::vector<std::string> options) {
    network_t *net = network_dup(source);
    std::string err;
    std::vector<std::string> words = {"_tree_map"};
    words.insert(words.end(), options.begin(), options.end());
    ASSERT_EQ(run(com__tree_map, &net, words, &err), 0) << err;
    std::map<pin_key, need> needs = needs_of(net);
    int before = network_num_internal(net);
    words[0] = "_fanout_opt";
    ASSERT_EQ(run(com__fanout_opt, &net, words, &err), 0) << err;
    EXPECT_GE(network_num_internal(net), before);
    expect_realised(net, needs);
    words[0] = "_build_map";
    ASSERT_EQ(run(com__build_map, &net, words, &err), 0) << err;
    std::string why;
    EXPECT_TRUE(ms::equivalent(source, net, &why)) << why;
    network_free(net);
}

const std::vector<std::vector<std::string>> kFlows = {{"-W", "-F"},
                                                      {"-W", "-F", "-A"},
                                                      {"-W", "-m", "1", "-F"},
                                                      {"-W", "-m", "1", "-F", "-A"},
                                                      {"-W", "-G"}};

TEST(FanoutRealise, EverySinkReachedOnceInItsPolarity) {
    for (int add_inverters : {1, 0}) {
        library_t *library = ms::lib15(1, add_inverters);
        for (const std::string &blif :
             {hub_network(), std::string(kShared), std::string(kLatched)}) {
            network_t *source = ms::read_blif(blif);
            for (const auto &flow : kFlows) {
                SCOPED_TRACE(std::string(network_name(source)) + " " + flow[flow.size() - 1] +
                             (flow.size() > 3 ? " -m 1" : "") + " inverters " +
                             std::to_string(add_inverters));
                check_flow(source, flow);
            }
            network_free(source);
        }
        ms::release_library(library);
    }
}

TEST(FanoutRealise, RandomNetworks) {
    library_t *library = ms::lib15(1, 1);
    std::mt19937 rng(33);
    for (int round = 0; round < 6; round++) {
        rn::shape s;
        s.inputs = 4 + round % 4;
        s.nodes = 16 + 6 * round;
        s.outputs = 4;
        network_t *source = rn::random_network(rng, s);
        for (const auto &flow : kFlows) {
            SCOPED_TRACE("round " + std::to_string(round) + " " + flow[flow.size() - 1]);
            check_flow(source, flow);
        }
        network_free(source);
    }
    ms::release_library(library);
}

} // namespace
