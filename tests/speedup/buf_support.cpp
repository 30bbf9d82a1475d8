#include "buf_support.h"

#include "bdd/ntbdd.h"
#include "foundation/util.h"
#include "mapping/map.h"
#include "shell/shell.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <sstream>

namespace buf_test {

library_t *buffer_library(const std::string &extra) {
    std::ifstream in(std::string(MAPPING_DATA) + "/map/lib15.genlib");
    EXPECT_TRUE(in.good());
    std::stringstream text;
    text << in.rdbuf();
    return ms::library_text(text.str() + bn_buf::kSecondBuffer + extra);
}

problem::problem(const bn_buf::fanout_spec &spec, int debug) {
    map_register_daemons();
    buf_init_package();
    net = bn_buf::build(spec);
    original = network_dup(net.network);
    EXPECT_EQ(delay_trace(net.network, DELAY_MODEL_MAPPED), 1) << error_string();
    buf_parse_options(&bp, 0, nullptr);
    bp.debug = debug;
    buf_init_lib_table(net.network, 0, &bp);
    EXPECT_EQ(bp.model, DELAY_MODEL_MAPPED);
    buf_node_setup(net.source, &bp);
    if (net.inverter != nullptr)
        buf_node_setup(net.inverter, &bp);
    int num_pos = 0, num_neg = 0;
    for (node_t *driver : {net.source, net.inverter}) {
        if (driver == nullptr)
            continue;
        lsGenerator gen;
        node_t *fanout;
        int pin;
        foreach_fanout_pin(driver, gen, fanout, pin) {
            if (fanout == net.inverter)
                continue;
            buf_fanout_t sink = {pin, 0.0, fanout, {0.0, 0.0}, driver == net.source ? 2 : 1};
            buf_sink_required(fanout, &bp, pin, &sink.req, &sink.load);
            sinks.push_back(sink);
            (driver == net.source ? num_pos : num_neg)++;
        }
    }
    data = {net.source, net.source, net.inverter, sinks.data(), num_pos, num_neg, 10000.0};
    for (ls_item *item = net.network->nodes->first; item != nullptr; item = item->next)
        nodes_before.push_back((node_t *)item->data);
}

problem::~problem() {
    FREE(P);
    FREE(N);
    FREE(RP);
    FREE(RN);
    FREE(V);
    FREE(H);
    buf_free_lib_table(&bp);
    network_free(net.network);
    network_free(original);
}

int problem::prefixes() {
    buf_sort_sinks(sinks.data(), (int)sinks.size());
    return buf_load_prefixes(sinks.data(), &bp, data.num_pos, data.num_neg, &P, &N, &RP, &RN);
}

void problem::versions() {
    V = buf_cell_versions(net.source, &bp, &J, &H);
}

std::vector<node_t *> problem::new_nodes() const {
    std::vector<node_t *> added;
    for (ls_item *item = net.network->nodes->first; item != nullptr; item = item->next)
        if (std::find(nodes_before.begin(), nodes_before.end(), (node_t *)item->data) ==
            nodes_before.end())
            added.push_back((node_t *)item->data);
    return added;
}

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
        int pin = w.node->type == PRIMARY_INPUT ? 0 : r->cfi;
        delay_time_t want;
        if (!delay_wire_required_time(w.node, pin, DELAY_MODEL_MAPPED, &want))
            return testing::AssertionFailure() << node_name(w.node) << ": no required time";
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

} // namespace buf_test
