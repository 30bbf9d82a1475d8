// Small networks cut out of a larger one for mapping on their own, and the
// mapping call with default options that the mapped delay model and the
// speed-up code use.
#include "mapping/map.h"

#include "foundation/util.h"
#include "network/node_algebra.h"
#include "shell/shell.h"

#include <unordered_map>
#include <vector>

// Builds separate networks from copies of chosen nodes, and runs the mapper on a network with a
// mostly fixed set of options. A single node is wrapped in a one-element array and takes the same
// path as a list: the copies come first, then their fanins, then their entry into the network, and
// last the outputs. The caller receives a newly allocated network.
network_t *map_network_of_node(node_t *node) {
    array_t *nodes = array_alloc(sizeof(node_t *), 1);
    array_insert_last(node_t *, nodes, node);
    network_t *network = map_network_of_nodes(nodes);
    array_free(nodes);
    return network;
}

network_t *map_network_of_nodes(array_t *nodes) {
    network_t *network = network_alloc();
    std::unordered_map<node_t *, node_t *> copies, inputs;
    // Keeps the order of the caller's list, which the hash map does not; a node listed twice is
    // copied and entered once.
    std::vector<node_t *> originals;
    for (int i = 0; i < array_n(nodes); i++) {
        node_t *node = array_fetch(node_t *, nodes, i);
        if (copies.count(node) == 0) {
            copies[node] = node_dup(node);
            originals.push_back(node);
        }
    }
    for (node_t *node : originals) {
        if (node->nin == 0)
            continue;
        node_t **fanin = ALLOC(node_t *, node->nin);
        for (int j = 0; j < node->nin; j++) {
            node_t *f = node->fanin[j];
            auto copy = copies.find(f);
            if (copy != copies.end()) {
                fanin[j] = copy->second;
                continue;
            }
            // One primary input serves an outside node however many copies read it: if x feeds
            // both a and b, the first lookup creates the input and the second finds it.
            node_t *&input = inputs[f];
            if (input == nullptr) {
                input = node_alloc();
                input->name = f->name != nullptr ? util_strsav(f->name) : nullptr;
                network_add_primary_input(network, input);
            }
            fanin[j] = input;
        }
        node_replace_internal(copies[node], fanin, node->nin,
                              node->F != nullptr ? sf_dup(node->F) : nullptr);
    }
    for (node_t *node : originals)
        network_add_node(network, copies[node]);

    // Collected before the first output is added, so that the walk and its fanout tests see the
    // network without outputs.
    std::vector<node_t *> ends;
    for (ls_item *item = network->nodes->first; item != nullptr; item = item->next) {
        node_t *node = (node_t *)item->data;
        if (node->type != PRIMARY_OUTPUT && node_num_fanout(node) == 0)
            ends.push_back(node);
    }
    for (node_t *node : ends)
        network_add_primary_output(network, node);
    return network;
}

network_t *map_with_defaults(network_t *network, library_t *library, double mode, int inverter_opt,
                             int allow_internal_fanout) {
    map_options_t options;
    int argc = 0;
    char **argv = nullptr;
    // Without a current library the scan stops early; every field read
    // below is set here all the same.
    (void)map_parse_options(&options, &argc, &argv);
    options.old_mode_value = mode;
    options.inverter_opt = inverter_opt;
    options.allow_internal_fanout = allow_internal_fanout;
    options.library = library;
    // The scan sets this itself only when it gets past the library check.
    options.remove_inverters = 1;
    options.no_warning = 1;

    return map_interface(network, &options);
}
