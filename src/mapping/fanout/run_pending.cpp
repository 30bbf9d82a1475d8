/*
 * Supplies delay figures for terminals and wires and computes a gate's output arrival from its
 * pins. The wire load query reads the network held in file-wide state, so map_delay_set_network
 * has to run before it; the other functions work from their arguments alone.
 */
#include "mapping/fanout/run_pending.h"

#include "foundation/util.h"

#include <algorithm>

namespace {
// Borrowed pointer, replaced by each set call and not freed here.
network_t *run_network = nullptr;
}

void map_delay_set_network(network_t *network) {
    util_assert(network != NIL(network_t), "map_delay");
    run_network = network;
}

delay_time_t map_pi_arrival(node_t *node) {
    delay_time_t t = ZERO_DELAY;
    delay_get_pi_arrival_time(node, &t);
    return t;
}

delay_time_t map_pi_drive(node_t *node) {
    delay_time_t t = ZERO_DELAY;
    delay_get_pi_drive(node, &t);
    return t;
}

double map_pi_load_limit(node_t *node) {
    double limit = 0.0;
    delay_get_pi_load_limit(node, &limit);
    return limit;
}

double map_wire_load(int n) {
    return compute_wire_load(run_network, n);
}

// Takes the latest rise and fall over the n pins; with n of 0 the result stays at MINUS_INFINITY.
delay_time_t map_compute_arrival(int n, delay_time_t **pin_arrivals, delay_pin_t **pin_records,
                                 double load) {
    delay_time_t result = MINUS_INFINITY;
    if (pin_records == nullptr)
        util_fail("mapdelay", "no delay model -- should have been caught earlier");
    for (int i = n - 1; i >= 0; i--) {
        delay_pin_t *p = pin_records[i];
        if (p == nullptr)
            util_fail("mapdelay", "no pin delay -- should have been caught earlier");
        if (pin_arrivals[i] == nullptr)
            util_fail("mapdelay", "no pin_arrival time ?");
        delay_time_t a = *pin_arrivals[i];
        // Indexed by the output edge: block 1, drive 0.5 and load 4 give a delay of 3.
        delay_time_t d = {p->block.rise + p->drive.rise * load,
                          p->block.fall + p->drive.fall * load};
        if (p->phase == 2 || p->phase == 3) {
            result.rise = std::max(result.rise, a.rise + d.rise);
            result.fall = std::max(result.fall, a.fall + d.fall);
        }
        // An inverting pin swaps edges: input fall 2 plus rise delay 3 gives output rise 5. Phase
        // 3 takes both branches, so the worse input edge counts.
        if (p->phase == 1 || p->phase == 3) {
            result.rise = std::max(result.rise, a.fall + d.rise);
            result.fall = std::max(result.fall, a.rise + d.fall);
        }
    }
    return result;
}
