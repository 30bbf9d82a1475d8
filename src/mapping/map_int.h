// Package-internal access to the options of the running mapping.
#pragma once

#include "mapping/map.h"
#include "network/latch.h"

#include <set>

// The options that map_delay_setup kept for the run (all zero before any).
const map_options_t &map_run_options();

// A latch mapped with the opposite polarity needs its control inverted. The
// BLIF reader gives latches on one clock a single control output, so each
// control is inverted once per run: `inverted` remembers which were.
void map_invert_latch_control(network_t *network, latch_t *latch, library_t *library,
                              std::set<node_serial_t> &inverted);
