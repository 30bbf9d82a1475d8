// Node inversion.
#include "network/invert.h"

#include "foundation/util.h"
#include "network/factor.h"
#include "network/network.h"
#include "network/node_algebra.h"

#include <utility>
#include <vector>

namespace {

constexpr const char *kSource = "invert";

// The reader's literals of the pin change phase in every cube.
void flip_pin(node_t *reader, int pin) {
    // Each pin has two bits, at 2*pin and 2*pin+1, in the words after the cube's first. Pin 17
    // starts at bit 34, so it lies in word 1 + 1 = 2 at shift 2.
    set_family_t *F = reader->F;
    for (int k = 0; k < F->count; k++) {
        set_t cube = sf_set(F, k);
        util_word_t &word = cube[1 + ((2 * pin) >> 5)];
        int shift = (2 * pin) & 31;
        int v = (int)((word >> shift) & 3u);
        if (v == 0)
            util_fail(kSource, "node_invert: bad cube literal");
        // Exclusive or with 3 swaps the values 1 and 2; a 3 lets both phases through and stays.
        if (v != 3)
            word ^= (util_word_t)3 << shift;
    }
}

} // namespace

int node_invert(node_t *node) {
    if (node->type == PRIMARY_INPUT || node->type == PRIMARY_OUTPUT)
        return 0;
    if (node->F == nullptr)
        util_fail(kSource, "node_invert: node does not have a function");
    // The cached complement is dropped so that it is made afresh; after the swap it is the
    // function and the old function is the cache.
    sf_free(node->R);
    node->R = nullptr;
    node_complement(node);
    std::swap(node->F, node->R);
    node->is_scc_minimal = 1;
    node_minimum_base(node);

    network_t *network = node->network;
    if (network != nullptr) {
        // Patching an output changes the fanout list, so outputs are only collected during the
        // walk. The inverter is also made afterwards, so that flip_pin does not treat it as a
        // reader.
        std::vector<node_t *> outputs;
        lsGenerator gen;
        node_t *fanout;
        int pin;
        foreach_fanout_pin(node, gen, fanout, pin) {
            if (fanout->type == INTERNAL) {
                flip_pin(fanout, pin);
                node_invalidate(fanout);
            } else if (fanout->type == PRIMARY_OUTPUT) {
                outputs.push_back(fanout);
            } else {
                util_fail(kSource, "node_invert: bad node type");
            }
        }
        if (!outputs.empty()) {
            node_t *inverter = node_literal(node, 0);
            network_add_node(network, inverter);
            for (node_t *po : outputs) {
                int patched = node_patch_fanin(po, node, inverter);
                util_assert(patched, kSource);
            }
        }
    }
    factor_invalidate(node);
    return 1;
}
