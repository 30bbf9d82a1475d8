// Package-internal access to the options of the running mapping.
#pragma once

#include "mapping/map.h"

// The options that map_delay_setup kept for the run (all zero before any).
const map_options_t &map_run_options();
