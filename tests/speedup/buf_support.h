// Fixtures of the buffering tests: the mapping tests' library with a second
// buffer, a traced fanout problem with its set of sinks read as buffering
// reads them, and the oracles: the function kept, the network still mapped,
// and the records written agreeing with a fresh trace.
#pragma once

#include "buf_nets.h"
#include "map_support.h"

#include "speedup/buffer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace buf_test {

// lib15 with buf2 (and whatever extra genlib text is given), made current;
// without its constant cells on request.
library_t *buffer_library(const std::string &extra = "", bool constants = true);

// A fanout problem with a copy of its network as it came and the nodes it
// had then.
struct problem : bn_buf::fanout_problem {
    network_t *original = nullptr;
    std::vector<node_t *> nodes_before;

    explicit problem(const bn_buf::fanout_spec &spec, int debug = 0);
    ~problem();

    // The nodes that were not there when the problem was built.
    std::vector<node_t *> new_nodes() const;
};

// The network computes what the original does and every internal node is
// bound to a library gate.
testing::AssertionResult equivalent_and_mapped(network_t *original, network_t *network);

// After a fresh mapped trace: each node's record holds the required pair at
// its critical pin (pin 0 of a primary input) and, where asked, its load,
// within 1e-6.
struct written {
    node_t *node;
    bool load;
};
testing::AssertionResult records_agree(network_t *network, const std::vector<written> &nodes);

// A generated network (the mapping benchmarks' generator) with hubs: each of
// `hubs` internal nodes feeds `fanout` more two-input gates, each driving an
// output; mapped over the current library, with every input's drive and
// arrival, every output's load and a wire-load slope set and, when asked,
// output required times spread over 60 to 100 per cent of the latest
// arrival.
network_t *hub_network(int gates, int hubs, int fanout, unsigned seed, bool required);

// The worst slack (with required times) or the latest arrival, of a fresh
// mapped trace.
double traced_figure(network_t *network, bool slack);

} // namespace buf_test
