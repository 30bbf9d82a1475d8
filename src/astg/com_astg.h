// The shell commands of the ASTG package and the current ASTG, which hangs in
// the current network's astg slot.
#pragma once

#include "astg/astg.h"

// Registers the twelve commands (flag nonzero) or frees the daemon list (0).
void astg_init(int flag);
// Puts the ASTG into the current network. With fresh the network is first
// replaced by a new one, so that the shell's undo copy keeps the ASTG as it
// was; without fresh another ASTG in the slot is freed (a NULL ASTG only
// detaches it). Gives the ASTG.
astg_t *astg_set_current(network_t **net_ptr, astg_t *stg, int fresh);
// Each line, with the command name for its %s, on standard output; NULL ends
// the lines.
void astg_usage(const char *const *lines, const char *name);

int com_read_astg(network_t **net_ptr, int argc, char **argv);
int com__astg_flow(network_t **net_ptr, int argc, char **argv);
int com_astg_current(network_t **net_ptr, int argc, char **argv);
int com_astg_persist(network_t **net_ptr, int argc, char **argv);
int com_astg_lockgraph(network_t **net_ptr, int argc, char **argv);
int com__astg_cycle(network_t **net_ptr, int argc, char **argv);
int com_write_astg(network_t **net_ptr, int argc, char **argv);
int com_astg_marking(network_t **net_ptr, int argc, char **argv);
int com__astg_irred(network_t **net_ptr, int argc, char **argv);
int com_astg_contract(network_t **net_ptr, int argc, char **argv);
int com__astg_smc(network_t **net_ptr, int argc, char **argv);
int com__astg_mgc(network_t **net_ptr, int argc, char **argv);
