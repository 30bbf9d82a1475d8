// Buffering of the fanout of mapped networks: the package's start and end.
#pragma once

// Registers the buffer record's node daemons and installs the buffering of
// the top_down fanout algorithm.
void buf_init_package();
void buf_end_package();
