/*
 * Builds the libraries, fanout problems and mapped networks that the buffering tests start from,
 * and judges the result. A test makes a library current first, because hub_network maps over
 * whatever library is current. It then keeps a copy of the network, runs a pass, and hands both to
 * the checks. The checks that concern timing run a new delay trace, so they compare against values
 * computed from the network as it now stands.
 */
#include "buf_support.h"
#include "map_nets.h"

#include "bdd/ntbdd.h"
#include "foundation/util.h"
#include "mapping/map.h"
#include "network/node_algebra.h"
#include "shell/shell.h"
#include "speedup/speedup.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <random>
#include <string>

namespace buf_test {

// Filters line by line: without constants, a line that mentions CONST is dropped and its
// neighbours stay, so a constant cell must fit on one line. getline strips the newline, hence the
// one added back.
library_t *buffer_library(const std::string &extra, bool constants) {
    std::ifstream in(std::string(MAPPING_DATA) + "/map/lib15.genlib");
    EXPECT_TRUE(in.good());
    std::string text, line;
    while (std::getline(in, line))
        if (constants || line.find("CONST") == std::string::npos)
            text += line + "\n";
    return ms::library_text(text + bn_buf::kSecondBuffer + extra);
}

// The comma expression registers the daemons and starts the package before the base class builds
// its network; the constructor body would be too late for that. Its value is spec, which is what
// the base receives.
problem::problem(const bn_buf::fanout_spec &spec, int debug)
    : bn_buf::fanout_problem((map_register_daemons(), buf_init_package(), spec), debug) {
    original = network_dup(net.network);
    EXPECT_TRUE(traced) << error_string();
    EXPECT_EQ(bp.model, DELAY_MODEL_MAPPED);
    for (ls_item *item = net.network->nodes->first; item != nullptr; item = item->next)
        nodes_before.push_back((node_t *)item->data);
}

problem::~problem() {
    network_free(original);
}

// Compares addresses, not names, so a node that was renamed or given another gate does not count
// as new.
std::vector<node_t *> problem::new_nodes() const {
    std::vector<node_t *> added;
    for (ls_item *item = net.network->nodes->first; item != nullptr; item = item->next)
        if (std::find(nodes_before.begin(), nodes_before.end(), (node_t *)item->data) ==
            nodes_before.end())
            added.push_back((node_t *)item->data);
    return added;
}

// Equivalence is tested first, so a network that fails both checks is reported as not equivalent.
// Clearing the error text beforehand keeps older messages out of the report.
testing::AssertionResult equivalent_and_mapped(network_t *original, network_t *network) {
    error_init();
    if (ntbdd_verify_network(original, network, 0, 1) != 1)
        return testing::AssertionFailure() << "not equivalent: " << error_string();
    if (!lib_network_is_mapped(network))
        return testing::AssertionFailure() << "not mapped";
    return testing::AssertionSuccess();
}

testing::AssertionResult records_agree(network_t *network, const std::vector<written> &nodes) {
    error_init();
    if (!delay_trace(network, DELAY_MODEL_MAPPED))
        return testing::AssertionFailure() << "trace: " << error_string();
    for (const written &w : nodes) {
        buf_node_t *r = buf_node_record(w.node);
        // A primary input has no fanins and so no critical one; its required time is read at pin
        // 0.
        int pin = w.node->type == PRIMARY_INPUT ? 0 : r->cfi;
        delay_time_t want;
        if (!delay_wire_required_time(w.node, pin, DELAY_MODEL_MAPPED, &want))
            return testing::AssertionFailure() << node_name(w.node) << ": no required time";
        // Both edges must agree. A difference of 5e-7 passes and one of 2e-6 fails.
        if (std::fabs(r->req.rise - want.rise) > 1e-6 || std::fabs(r->req.fall - want.fall) > 1e-6)
            return testing::AssertionFailure()
                   << node_name(w.node) << ": required " << r->req.rise << ":" << r->req.fall
                   << ", traced " << want.rise << ":" << want.fall;
        if (w.load && std::fabs(r->load - delay_load(w.node)) > 1e-6)
            return testing::AssertionFailure() << node_name(w.node) << ": load " << r->load
                                               << ", traced " << delay_load(w.node);
    }
    return testing::AssertionSuccess();
}

// The random choices come from one generator seeded by seed, so the order of the draws is part of
// the result: adding or moving one changes the networks that follow. The generated network needs
// at least one internal node, since hubs are drawn modulo their number. Returns null when mapping
// fails; otherwise the caller frees the result.
network_t *hub_network(int gates, int hubs, int fanout, unsigned seed, bool required) {
    network_t *net = mn::generate(gates, seed);
    std::mt19937 rng(seed * 7 + 1);
    std::vector<node_t *> internal, pool;
    // Both lists are filled before gates are added, so new gates read the generated nodes and not
    // each other, and no cycle can arise.
    for (ls_item *item = net->nodes->first; item != nullptr; item = item->next) {
        node_t *node = (node_t *)item->data;
        if (node->type == INTERNAL)
            internal.push_back(node);
        if (node->type != PRIMARY_OUTPUT)
            pool.push_back(node);
    }
    for (int h = 0; h < hubs; h++) {
        node_t *hub = internal[rng() % internal.size()];
        for (int j = 0; j < fanout; j++) {
            node_t *other = pool[rng() % pool.size()];
            // A skipped draw is not repeated: with a fanout of 25 and one draw that hits the hub,
            // 24 gates are added. The same hub may also be drawn twice and collect both sets.
            if (other == hub)
                continue;
            node_t *x = node_literal(hub, (int)(rng() % 2));
            node_t *y = node_literal(other, (int)(rng() % 2));
            node_t *both = rng() % 2 ? node_and(x, y) : node_or(x, y);
            // The gate is a new node built from the two literals, which remain ours to free.
            node_free(x);
            node_free(y);
            network_add_node(net, both);
            network_add_primary_output(net, both);
        }
    }
    error_init();
    network_t *mapped = map_with_defaults(net, lib_get_library(), 0.0, 1, 1);
    EXPECT_NE(mapped, nullptr) << error_string();
    // The mapped network is a separate one, so the source goes before the null test and is
    // released on failure too.
    network_free(net);
    if (mapped == nullptr)
        return nullptr;
    delay_set_default_parameter(mapped, DELAY_WIRE_LOAD_SLOPE, 0.1);
    // The mapper leaves its default required time on the network.
    delay_set_default_parameter(mapped, DELAY_DEFAULT_REQUIRED_RISE, DELAY_NOT_SET);
    delay_set_default_parameter(mapped, DELAY_DEFAULT_REQUIRED_FALL, DELAY_NOT_SET);
    for (ls_item *item = mapped->pi->first; item != nullptr; item = item->next) {
        node_t *pi = (node_t *)item->data;
        for (int code : {DELAY_DRIVE_RISE, DELAY_DRIVE_FALL})
            delay_set_parameter(pi, code, 0.2);
        for (int code : {DELAY_ARRIVAL_RISE, DELAY_ARRIVAL_FALL})
            delay_set_parameter(pi, code, 0.0);
    }
    std::uniform_real_distribution<double> load(0.5, 2.0), share(0.6, 1.0);
    for (ls_item *item = mapped->po->first; item != nullptr; item = item->next)
        delay_set_parameter((node_t *)item->data, DELAY_OUTPUT_LOAD, load(rng));
    if (required) {
        // This trace has to follow the drives, arrivals and loads set above, because the latest
        // arrival depends on them. With a latest arrival of 10 and a share of 0.6, an output gets
        // 6.0 for rise and 6.1 for fall.
        EXPECT_TRUE(delay_trace(mapped, DELAY_MODEL_MAPPED)) << error_string();
        double latest = 0.0;
        delay_latest_output(mapped, &latest);
        for (ls_item *item = mapped->po->first; item != nullptr; item = item->next) {
            double r = latest * share(rng);
            delay_set_parameter((node_t *)item->data, DELAY_REQUIRED_RISE, r);
            delay_set_parameter((node_t *)item->data, DELAY_REQUIRED_FALL, r + 0.1);
        }
    }
    // Holds without required times because the mapper's defaults were cleared above.
    EXPECT_EQ(speed_network_has_required(mapped), required ? 1 : 0);
    return mapped;
}

// A larger slack is better but a larger arrival is worse, so callers must compare according to the
// flag. Without a latest output the arrival figure is 0.0; otherwise it is the later edge, so a
// rise of 4.0 and a fall of 4.5 give 4.5.
double traced_figure(network_t *network, bool slack) {
    error_init();
    EXPECT_TRUE(delay_trace(network, DELAY_MODEL_MAPPED)) << error_string();
    double value = 0.0;
    if (slack) {
        speed_min_slack_output(network, &value);
        return value;
    }
    node_t *latest = delay_latest_output(network, &value);
    if (latest == nullptr)
        return 0.0;
    delay_time_t a = delay_arrival_time(latest);
    return std::max(a.rise, a.fall);
}

} // namespace buf_test
