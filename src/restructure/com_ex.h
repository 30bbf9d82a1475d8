// The extraction commands of the shell: gkx (greedy kernel extraction), gcx
// (greedy cube extraction), print_kernel, and _gdiv / _qdiv (the good or
// quick divisor of nodes).
#pragma once

struct network_t;

// Registers the commands, and the literal count that source -l measures
// networks by; ex_end releases what the sparse matrices keep for reuse.
void ex_init();
void ex_end();

int com_gkx(network_t **network, int argc, char **argv);
int com_gcx(network_t **network, int argc, char **argv);
int com_print_kernel(network_t **network, int argc, char **argv);
// _gdiv and _qdiv: the command name decides which divisor.
int com__gdiv(network_t **network, int argc, char **argv);
