// The commands that run the mapper on the current network: the whole flow
// and the three partial flows.
#include "mapping/map.h"
#include "mapping/map_commands.h"

#include "network/stg.h"
#include "shell/shell.h"

#include <cstdio>

namespace {

// A failed scan prints the reason and the usage; every map command shares
// map's usage.
bool scan(map_options_t *options, int *argc, char ***argv) {
    if (map_parse_options(options, argc, argv) == 0)
        return true;
    std::fprintf(zeberr, "%s", error_string());
    map_print_usage("map");
    return false;
}

int worker_failed() {
    std::fprintf(zeberr, "%s", error_string());
    return 1;
}

// The mapped network takes the old one's place, with its don't cares,
// latches, clocks and state transition graph.
void replace_with_mapped(network_t **network, network_t *mapped) {
    network_t *old = *network;
    if (mapped->dc_network != nullptr)
        network_free(mapped->dc_network);
    mapped->dc_network = old->dc_network != nullptr ? network_dup(old->dc_network) : nullptr;
    map_copy_latches(old, mapped);
    network_free(old);
    *network = mapped;
}

// The in-place flows give the current network back; anything else takes
// its place.
void keep_or_replace(network_t **network, network_t *result) {
    if (result == *network)
        return;
    network_free(*network);
    *network = result;
}

} // namespace

int com_map(network_t **network, int argc, char **argv) {
    map_options_t options;
    if (!scan(&options, &argc, &argv))
        return 1;
    network_t *mapped = map_interface(*network, &options);
    if (mapped == nullptr)
        return worker_failed();
    replace_with_mapped(network, mapped);
    return 0;
}

int com__build_map(network_t **network, int argc, char **argv) {
    map_options_t options;
    if (!scan(&options, &argc, &argv))
        return 1;
    network_t *mapped = build_annotated_network(*network, &options);
    if (mapped == nullptr)
        return worker_failed();
    replace_with_mapped(network, mapped);
    return 0;
}

int com__tree_map(network_t **network, int argc, char **argv) {
    map_options_t options;
    if (!scan(&options, &argc, &argv))
        return 1;
    network_t *result = tree_map_interface(*network, &options);
    if (result == nullptr)
        return worker_failed();
    keep_or_replace(network, result);
    return 0;
}

int com__fanout_opt(network_t **network, int argc, char **argv) {
    map_options_t options;
    if (!scan(&options, &argc, &argv))
        return 1;
    network_t *result = fanout_opt_interface(*network, &options);
    if (result == nullptr)
        return worker_failed();
    keep_or_replace(network, result);
    return 0;
}
