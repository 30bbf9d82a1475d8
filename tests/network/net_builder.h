// Test helpers: networks built in code from covers written as rows (see
// net_rows.h), a consistency checker of everything the core keeps in step,
// and matchers for fatal messages.
#pragma once

#include "net_rows.h"
#include "network/network.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace nb {

// A cover over nin fanins, one cube per row. A row that does not fit fails
// the test and gives the empty cover.
set_family_t *cover(int nin, const std::vector<std::string> &rows);

// An internal node computing the rows over the fanins.
node_t *gate(network_t *network, const char *name, const std::vector<node_t *> &fanins,
             const std::vector<std::string> &rows);
// A node built the same way but left outside any network.
node_t *loose(const char *name, const std::vector<node_t *> &fanins,
              const std::vector<std::string> &rows);

// The long names of a list's nodes, or of an array's (which is freed).
std::vector<std::string> names(lsList list);
std::vector<std::string> names(array_t *nodes);
// "node:pin" for each record of a node's fanout list, in order.
std::vector<std::string> fanout_records(node_t *node);

// Every invariant the core maintains: node list and handles, both name
// tables, the terminal lists against the node types, fanin arrays against
// fanout records, the latch list and table; and network_check.
testing::AssertionResult consistent(network_t *network);

// A regular expression matching the fatal-error report of message from the
// given source file.
std::string fatal(const char *source, const std::string &message);
// The same for a failed assertion from a source file.
std::string failed_assertion(const char *source);

} // namespace nb

#define EXPECT_CONSISTENT(network) EXPECT_TRUE(nb::consistent(network))
#define EXPECT_FATAL(statement, source, message)                                                   \
    EXPECT_EXIT(statement, testing::ExitedWithCode(1), nb::fatal(source, message))
