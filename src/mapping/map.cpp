// The mapping record and its daemons.
#include "mapping/map.h"

#include "foundation/util.h"

namespace {

constexpr double kInfinity = 1073741824.0;

st_table *new_gate_links() {
    return st_new_table(st_compare_pointers, st_hash_pointer);
}

void free_gate_links(map_node_t *record) {
    if (record->gate_link == nullptr)
        return;
    st_generator *gen;
    char *key, *data;
    st_foreach_item(record->gate_link, gen, &key, &data) {
        util_release(key);
        util_release(data);
    }
    st_release_table(record->gate_link);
    record->gate_link = nullptr;
}

// A network copy re-points bindings once records exist to re-point, and the
// records go with their nodes: the package hangs its hooks and daemons the
// first time it makes a record.
void hook_network_copy() {
    static bool hooked = false;
    if (!hooked) {
        network_set_map_hook(map_network_dup);
        node_register_daemon(DAEMON_FREE, map_free);
        node_register_daemon(DAEMON_INVALID, map_invalidate);
        node_register_daemon(DAEMON_DUP, map_dup);
        hooked = true;
    }
}

} // namespace

void map_alloc(node_t *node) {
    hook_network_copy();
    map_free(node);
    map_node_t *record = ALLOC(map_node_t, 1);
    *record = map_node_t{};
    record->required = {kInfinity, kInfinity};
    record->gate_link = new_gate_links();
    node->map = record;
}

void map_free(node_t *node) {
    map_node_t *record = node->map;
    if (record == nullptr)
        return;
    free_gate_links(record);
    if (record->ninputs != 0 && record->save_binding != nullptr)
        util_release(record->save_binding);
    if (record->pin_info != nullptr)
        util_release(record->pin_info);
    if (record->pin_arrival != nullptr)
        util_release(record->pin_arrival);
    util_release(record);
    node->map = nullptr;
}

void map_invalidate(node_t *node) {
    if (node->map != nullptr)
        node->map->gate = nullptr;
}

void map_dup(node_t *old_node, node_t *new_node) {
    map_node_t *old = old_node->map;
    if (old == nullptr)
        return;
    map_free(new_node);
    map_node_t *record = ALLOC(map_node_t, 1);
    *record = *old;
    record->save_binding = old->ninputs > 0 && old->save_binding != nullptr
                               ? node_array_dup(old->save_binding, old->ninputs)
                               : nullptr;
    record->pin_info = nullptr;
    record->pin_arrival = nullptr;
    record->gate_link = new_gate_links();
    record->gate_link_gen = nullptr;
    new_node->map = record;
}

void map_alloc_network(network_t *network) {
    for (ls_item *item = network->nodes->first; item != nullptr; item = item->next)
        map_alloc((node_t *)item->data);
}

void map_network_dup(network_t *network) {
    for (ls_item *item = network->nodes->first; item != nullptr; item = item->next) {
        map_node_t *record = ((node_t *)item->data)->map;
        if (record == nullptr || record->ninputs == 0)
            continue;
        for (int i = 0; i < record->ninputs; i++)
            record->save_binding[i] = record->save_binding[i]->copy;
    }
}
