// What the speed-up package's files share and nobody else needs.
#pragma once

#include "speedup/speedup.h"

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

} // namespace speed_detail
