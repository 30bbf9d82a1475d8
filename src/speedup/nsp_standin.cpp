// A stand-in of the network-level speed-up, so that speed_up and its loop
// run whole before it exists: it reports that it did nothing.
#include "speedup/new_speed.h"

int nsp_speed_up(network_t *network, speed_param *sp) {
    (void)network;
    (void)sp;
    return -1;
}
