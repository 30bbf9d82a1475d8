#include "buf_support.h"

#include "bdd/ntbdd.h"
#include "foundation/util.h"
#include "mapping/map.h"
#include "shell/shell.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <string>

namespace buf_test {

library_t *buffer_library(const std::string &extra, bool constants) {
    std::ifstream in(std::string(MAPPING_DATA) + "/map/lib15.genlib");
    EXPECT_TRUE(in.good());
    std::string text, line;
    while (std::getline(in, line))
        if (constants || line.find("CONST") == std::string::npos)
            text += line + "\n";
    return ms::library_text(text + bn_buf::kSecondBuffer + extra);
}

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
