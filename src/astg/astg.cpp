// The network's hooks into the ASTG package. No ASTG can be built yet, so
// the only record these meet is NULL.
#include "astg/astg.h"

#include "foundation/util.h"

astg_t *astg_network_dup(astg_t *astg) {
    util_assert(astg == nullptr, "astg_core1");
    return nullptr;
}

void astg_network_free(astg_t *astg) {
    util_assert(astg == nullptr, "astg_core1");
}

astg_t *network_astg(network_t *network) {
    return network != nullptr ? network->astg : nullptr;
}

void astg_attach_network_hooks() {
    network_set_astg_hooks(astg_network_dup, astg_network_free);
}
