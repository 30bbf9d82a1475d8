// The ASTG a network carries: copied and released with the network.
#pragma once

#include "network/network.h"

struct astg_t;

// A copy of the ASTG attached to a network; NULL for NULL.
astg_t *astg_network_dup(astg_t *astg);
// Releases the ASTG attached to a network; NULL is ignored.
void astg_network_free(astg_t *astg);
// The ASTG in the network's slot; NULL for a NULL network.
astg_t *network_astg(network_t *network);
// Lets network copy and release carry ASTGs. Whatever first hangs an ASTG on
// a network calls it.
void astg_attach_network_hooks();
