// Networks built in code from covers written as rows ("1-0": fanin 0
// positive, fanin 1 absent, fanin 2 complemented; '?' the empty literal,
// which voids its cube). Free of the test framework, so that the test
// tools and the benchmarks build their networks the same way the unit
// tests do.
#pragma once

#include "network/network.h"

#include <string>
#include <vector>

namespace nb {

// A cover over nin fanins, one cube per row; NULL when a row is not nin
// characters of "?01-".
set_family_t *rows_cover(int nin, const std::vector<std::string> &rows);
// A node outside any network computing the rows over the fanins, named when
// a name is given; NULL when a row does not fit.
node_t *rows_node(const char *name, const std::vector<node_t *> &fanins,
                  const std::vector<std::string> &rows);

// A primary input of the given name.
node_t *input(network_t *network, const char *name);
// A primary output driven by driver. Without a name it takes the driver's
// names, as network_add_primary_output gives them; with one the driver keeps
// its own.
node_t *output(network_t *network, node_t *driver, const char *name = nullptr);

} // namespace nb
