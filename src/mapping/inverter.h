// Inverter rewrites around tree mapping: inverter pairs on the signals of a
// premapped network, and the removal of serial and parallel inverters.
#pragma once

#include "network/network.h"

// Every signal that may need either polarity (multiple fanouts; with
// at_outputs also single-fanout inputs and output drivers) gets one inverter
// and reaches its other readers through inverter pairs.
void map_add_inverter(network_t *network, int at_outputs);
// Removes inverter pairs in series and merges parallel inverters; the
// report callback, when given, sees the network before each pass.
typedef void (*map_report_t)(network_t *network);
void map_remove_inverters(network_t *network, map_report_t report);
// Merges two-input OR nodes with one fanout each that compute the same
// function of the same two signals: the reader of one reads the other.
void map_replace(network_t *network, int verbose);
