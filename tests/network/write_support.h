// Test support for the writers: a network written to a string, texts with
// generated names blanked, and networks named so that two reads of one
// design compare by simulation.
#pragma once

#include "network/network.h"

#include <functional>
#include <string>

namespace ws {

// What a writer put on a memory stream.
std::string capture(const std::function<void(FILE *)> &write);
// write_blif_network (wrapped or not) into a string.
std::string blif_text(network_t *network, int short_names = 0, int netlist = 0,
                      bool wrapped = false);
// Generated names "[n]" become "[]".
std::string blank_generated(const std::string &text);
// The text as a sorted list of blocks (a keyword line, its continuations
// joined, with the rows after it), generated names blanked: the reader
// makes nodes in order of first mention, so a re-read network lists its
// nodes in another order.
std::string canonical(const std::string &text);
// Latch outputs renamed by their place in the latch list: an output read
// off a latch leaves the latch output a generated name, which differs
// between two reads of one text.
void name_latch_outputs(network_t *network);

} // namespace ws
