// Stand-ins of the network-level speed-up and of the gate resizing, so that
// speed_up and its loop run whole before those exist: the speed-up reports
// that it did nothing and the resizing changes nothing.
#include "speedup/new_speed.h"

int nsp_speed_up(network_t *network, speed_param *sp) {
    (void)network;
    (void)sp;
    return -1;
}

int nsp_resize_network(network_t *network, int model) {
    (void)network;
    (void)model;
    return 0;
}
