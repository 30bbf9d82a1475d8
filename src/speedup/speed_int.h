// What the speed-up package's files share and nobody else needs.
#pragma once

#include "speedup/speedup.h"

#include <string>
#include <vector>

namespace speed_detail {

// The fatal-error report from the source file, with the text the error
// buffer holds before the message.
[[noreturn]] void fail(const char *source, int line, const char *message);
#define SPEED_FAIL(source, message) speed_detail::fail(source, __LINE__, message)

// The lateness limit of a decomposition attempt from the node's fanin
// arrivals: inputs arriving after it count as late.
double lateness_limit(node_t *node, speed_param *sp, int attempt);

// The progress header of a decomposition under debug.
void print_decomp_header(node_t *node, speed_param *sp);

// A copy of the node without its names, so that it joins the node's
// network under a fresh name.
node_t *unnamed_dup(node_t *node);

// Nodes held across steps that may delete them: a node collapsed into
// another or deleted as dangling is no longer found under its name at its
// address, and generated names never come back, so no later node passes for
// it.
struct tracked_node {
    node_t *node;
    std::string name;
};
std::vector<tracked_node> track(array_t *nodes);
bool still_there(network_t *network, const tracked_node &t);

} // namespace speed_detail
