// The red_removal command: redundancy removal by test generation for single
// stuck-at faults. Not a registered command: the speed-up loop calls its
// handler directly.
#pragma once

struct network_t;

// A command handler: the current network pointer, the words (the first
// the command name). 0 for success, 1 for failure.
int com_red_removal(network_t **network, int argc, char **argv);
