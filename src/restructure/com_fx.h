// The fx command: fast extraction of double-cube and two-literal divisors
// over the whole network, with an optional bound on the work of one pass
// and preservation of the levels the nodes had before.
#pragma once

#include "foundation/st.h"
#include "network/network.h"

int com_fx(network_t **network, int argc, char **argv);
// The passes of fx under the current fx_options.
void fx_run(network_t *network, int preserve_levels);

// Node -> the level it may have at most, for every node but the inputs.
st_table *fx_required_levels(network_t *network, int largest);
// Collapses new nodes back into the nodes they made deeper than their
// required level; the level table follows.
void fx_restore_levels(network_t *network, st_table *level_table, st_table *required_table);

// What the last fx run did, for measurements.
struct fx_pass_stats_t {
    int passes;
    long long pairs;
    int bound_mode;
    int double_cube;
    int single_cube;
};
extern fx_pass_stats_t fx_last_run;
