// red_removal while redundancy removal is not built: it removes nothing and
// succeeds, so that callers run as they will with it.
#include "verify/red_removal.h"

int com_red_removal(network_t **network, int argc, char **argv) {
    (void)network;
    (void)argc;
    (void)argv;
    return 0;
}
