// Test helpers: networks built in code from covers written as rows ("1-0":
// fanin 0 positive, fanin 1 absent, fanin 2 complemented), a consistency
// checker of everything the core keeps in step, and matchers for fatal
// messages.
#pragma once

#include "network/network.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

namespace nb {

// A cover over nin fanins, one cube per row.
set_family_t *cover(int nin, std::initializer_list<const char *> rows);

// A primary input of the given name.
node_t *input(network_t *network, const char *name);
// An internal node computing the rows over the fanins.
node_t *gate(network_t *network, const char *name, std::vector<node_t *> fanins,
             std::initializer_list<const char *> rows);
// A node built the same way but left outside any network.
node_t *loose(const char *name, std::vector<node_t *> fanins,
              std::initializer_list<const char *> rows);
// A primary output driven by driver. Without a name it takes the driver's
// names, as network_add_primary_output gives them; with one the driver keeps
// its own.
node_t *output(network_t *network, node_t *driver, const char *name = nullptr);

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
