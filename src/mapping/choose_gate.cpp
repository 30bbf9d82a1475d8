// The smallest library gate for a function given as equation text.
#include "foundation/util.h"
#include "mapping/library.h"
#include "network/node_algebra.h"
#include "shell/shell.h"

#include <string>
#include <vector>

namespace {

lib_eqn_reader_t eqn_reader = nullptr;

// The function of the network's first output as a node over the given
// fanins, which stand for the network's inputs by position.
node_t *positional_function(network_t *network, node_t **fanins) {
    node_t *driver = network_get_po(network, 0)->fanin[0];
    std::vector<node_t *> inputs;
    for (ls_item *item = network->pi->first; item != nullptr; item = item->next)
        inputs.push_back((node_t *)item->data);
    int n = (int)inputs.size();
    node_t *own = driver->type == PRIMARY_INPUT ? node_literal(driver, 1) : nullptr;
    set_family_t *cover = node_express_over(own != nullptr ? own : driver, inputs.data(), n);
    if (own != nullptr)
        node_free(own);
    return node_create(cover, node_array_dup(fanins, n), n);
}

bool same_function(network_t *a, network_t *b) {
    if (network_num_po(a) == 0 || network_num_po(b) == 0 || network_num_pi(a) != network_num_pi(b))
        return false;
    std::vector<node_t *> fanins;
    for (ls_item *item = a->pi->first; item != nullptr; item = item->next)
        fanins.push_back((node_t *)item->data);
    node_t *f = positional_function(a, fanins.data());
    node_t *g = positional_function(b, fanins.data());
    bool equal = node_equal(f, g) != 0;
    node_free(f);
    node_free(g);
    return equal;
}

} // namespace

void lib_set_eqn_reader(lib_eqn_reader_t reader) {
    eqn_reader = reader;
}

lib_gate_t *lib_choose_smallest_gate(library_t *library, const char *text) {
    if (library == nullptr)
        return nullptr;
    if (eqn_reader == nullptr)
        util_fail("library", "lib_choose_smallest_gate: no equation reader installed");
    // The reader empties the error buffer: earlier messages are kept, and
    // the reader's follow them.
    std::string earlier = error_string();
    network_t *function = eqn_reader(text);
    std::string nested = error_string();
    error_init();
    error_append(earlier.c_str());
    error_append(nested.c_str());
    if (function == nullptr)
        return nullptr;
    lib_gate_t *best = nullptr;
    for (ls_item *item = library->gates->first; item != nullptr; item = item->next) {
        lib_gate_t *gate = (lib_gate_t *)item->data;
        if (gate->latch_type != COMBINATIONAL || gate->network == nullptr)
            continue;
        if ((best == nullptr || gate->area < best->area) && same_function(function, gate->network))
            best = gate;
    }
    network_free(function);
    return best;
}
