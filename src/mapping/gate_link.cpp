// Gate links kept in a hash table on the mapping record.
#include "mapping/gate_link.h"

#include "foundation/st.h"
#include "foundation/util.h"
#include "mapping/library.h"
#include "mapping/map.h"
#include "shell/shell.h"

#include <algorithm>
#include <cstdint>

namespace {

constexpr const char *kSource = "gate_link";

// The serial number travels with the key, so that comparing and hashing
// never reach into a node (a stale link to a deleted node stays harmless).
struct link_key_t {
    // Carried along to be handed back to callers; it takes no part in comparing or hashing.
    node_t *node;
    node_serial_t id;
    int pin;
};

// Kept apart from the key, so that gate_link_put can overwrite it in place without disturbing the
// table.
struct link_data_t {
    double load;
    delay_time_t required;
};

int compare_keys(const char *a, const char *b) {
    const link_key_t *x = (const link_key_t *)a;
    const link_key_t *y = (const link_key_t *)b;
    // Orders by serial number, then by pin. The second comparison yields 1 or 0, so equal pins
    // give 0, and no subtraction can overflow.
    if (x->id == y->id)
        return x->pin < y->pin ? -1 : x->pin > y->pin;
    return x->id < y->id ? -1 : 1;
}

int hash_key(const char *key, int modulus) {
    const link_key_t *k = (const link_key_t *)key;
    // Unsigned arithmetic keeps the remainder within 0 to modulus - 1 even for pin -1: id 7 with
    // pin -1 sums to 6. Ids 7 and 8 with pins 1 and 0 both sum to 8, and compare_keys tells them
    // apart.
    std::uint64_t sum = (std::uint64_t)k->id + (std::uint64_t)(std::int64_t)k->pin;
    return (int)(sum % (std::uint64_t)modulus);
}

map_node_t *record_of(node_t *node) {
    util_assert(MAP(node) != nullptr, kSource);
    return MAP(node);
}

// Most records never get a link (the subject graph's nodes, most gates of
// a mapped network outside fanout optimization), and a table each would be
// a large part of the mapper's memory: every record starts with one shared
// empty table, which no call changes, and gets its own at its first link.
st_table *no_links() {
    static st_table *empty = st_new_table(compare_keys, hash_key);
    return empty;
}

// For callers that add nothing. The table may be the shared empty one, where lookups and deletions
// find no entry and so leave it unchanged.
st_table *table_of(node_t *node) {
    map_node_t *record = record_of(node);
    util_assert(record->gate_link != nullptr, kSource);
    return record->gate_link;
}

// The node's own table, made now if it still shares the empty one.
st_table *own_table_of(node_t *node) {
    map_node_t *record = record_of(node);
    util_assert(record->gate_link != nullptr, kSource);
    if (record->gate_link == no_links())
        record->gate_link = st_new_table(compare_keys, hash_key);
    return record->gate_link;
}

void copy_out(const link_key_t *key, const link_data_t *data, gate_link_t *link) {
    link->node = key->node;
    link->pin = key->pin;
    link->load = data->load;
    link->required = data->required;
}

// The serial number is printed where an address might be expected, so the output does not depend
// on allocation.
unsigned long long identity(node_t *node) {
    return (unsigned long long)node->id;
}

} // namespace

// Has to run before the other link calls, which assert that a table is present. The assertion here
// keeps an attached table from being overwritten and lost.
void gate_link_init(node_t *node) {
    map_node_t *record = record_of(node);
    util_assert(MAP(node)->gate_link == NIL(st_table), kSource);
    record->gate_link = no_links();
    record->gate_link_gen = nullptr;
}

void gate_link_free(node_t *node) {
    map_node_t *record = record_of(node);
    // An unfinished iteration still refers to the table, so its generator goes first.
    if (record->gate_link_gen != nullptr) {
        st_gen_release(record->gate_link_gen);
        record->gate_link_gen = nullptr;
    }
    if (record->gate_link == nullptr)
        return;
    // The shared table is only detached, never released, because other records still point to it.
    if (record->gate_link == no_links()) {
        record->gate_link = nullptr;
        return;
    }
    st_generator *gen;
    char *key, *data;
    // Keys and data were allocated one by one in gate_link_put and belong to this table, so they
    // are released before it.
    st_foreach_item(record->gate_link, gen, &key, &data) {
        util_release(key);
        util_release(data);
    }
    st_release_table(record->gate_link);
    record->gate_link = nullptr;
}

// The free leaves a null table, which the init requires; the node ends up on the shared empty
// table again.
void gate_link_delete_all(node_t *node) {
    gate_link_free(node);
    gate_link_init(node);
}

void gate_link_put(node_t *node, gate_link_t *link) {
    st_table *table = own_table_of(node);
    link_key_t probe{link->node, link->node->id, link->pin};
    char *data = nullptr;
    if (st_lookup(table, (char *)&probe, &data)) {
        // Both fields are replaced, so a caller that wants to change only one has to fetch the
        // link first.
        link_data_t *d = (link_data_t *)data;
        d->load = link->load;
        d->required = link->required;
        return;
    }
    // The table keeps the pointers it is given, so a new entry needs allocated copies; the probe
    // ends with this call.
    link_key_t *key = ALLOC(link_key_t, 1);
    *key = probe;
    link_data_t *d = ALLOC(link_data_t, 1);
    *d = {link->load, link->required};
    st_insert(table, (char *)key, (char *)d);
}

int gate_link_get(node_t *node, gate_link_t *link) {
    // Only node and pin are read from the link. When nothing is found, the caller's load and
    // required time stay as they were.
    link_key_t probe{link->node, link->node->id, link->pin};
    char *data = nullptr;
    if (!st_lookup(table_of(node), (char *)&probe, &data))
        return 0;
    copy_out(&probe, (link_data_t *)data, link);
    return 1;
}

void gate_link_delete(node_t *node, gate_link_t *link) {
    link_key_t probe{link->node, link->node->id, link->pin};
    char *key = (char *)&probe;
    char *data = nullptr;
    // The key pointer goes in aimed at the probe and comes back aimed at the stored key, which is
    // the one to release.
    if (st_delete(table_of(node), &key, &data)) {
        util_release(key);
        util_release(data);
    }
}

int gate_link_n_elts(node_t *node) {
    return st_count(table_of(node));
}

int gate_link_is_empty(node_t *node) {
    return gate_link_n_elts(node) == 0;
}

int gate_link_first(node_t *node, gate_link_t *link) {
    map_node_t *record = record_of(node);
    // An earlier iteration that was left before its end still holds its generator, which is
    // released here before a new one starts.
    if (record->gate_link_gen != nullptr)
        st_gen_release(record->gate_link_gen);
    record->gate_link_gen = st_gen_start(table_of(node));
    return gate_link_next(node, link);
}

int gate_link_next(node_t *node, gate_link_t *link) {
    map_node_t *record = record_of(node);
    if (record->gate_link_gen == nullptr)
        return 0;
    char *key, *data;
    if (st_gen_next(record->gate_link_gen, &key, &data)) {
        copy_out((link_key_t *)key, (link_data_t *)data, link);
        return 1;
    }
    st_gen_release(record->gate_link_gen);
    record->gate_link_gen = nullptr;
    return 0;
}

double gate_link_compute_load(node_t *node) {
    double load = 0.0;
    st_generator *gen;
    char *key, *data;
    // Uses a generator of its own, so an iteration begun with gate_link_first is not disturbed.
    // Links of 1.0 and 2.5 give 3.5 plus the wire load for two links.
    st_foreach_item(table_of(node), gen, &key, &data) {
        load += ((link_data_t *)data)->load;
    }
    return load + map_wire_load(gate_link_n_elts(node));
}

delay_time_t gate_link_compute_min_required(node_t *node) {
    delay_time_t least = PLUS_INFINITY;
    st_generator *gen;
    char *key, *data;
    st_foreach_item(table_of(node), gen, &key, &data) {
        const link_data_t *d = (const link_data_t *)data;
        // Rise and fall may come from different links: (5, 9) and (7, 6) give (5, 6).
        least.rise = std::min(least.rise, d->required.rise);
        least.fall = std::min(least.fall, d->required.fall);
    }
    return least;
}

void gate_link_print_node(FILE *stream, node_t *node) {
    map_node_t *record = record_of(node);
    std::fprintf(stream, "node: %s(0x%llx)\n", node_name(node), identity(node));
    std::fprintf(stream, "l(%2.2f) ", record->load);
    std::fprintf(stream, "a(%2.2f,%2.2f) ", record->arrival.rise, record->arrival.fall);
    std::fprintf(stream, "r(%2.2f,%2.2f)\n", record->required.rise, record->required.fall);
    if (node->type == PRIMARY_INPUT) {
        std::fprintf(stream, "PI\n");
    } else if (node->type == PRIMARY_OUTPUT) {
        std::fprintf(stream, "PO\n");
    } else if (record->gate == nullptr) {
        std::fprintf(stream, "no gate\n");
    } else {
        std::fprintf(stream, "gate(%s) ", lib_gate_name(record->gate));
        for (int i = 0; i < record->ninputs; i++) {
            node_t *input = record->save_binding[i];
            std::fprintf(stream, "%s(0x%llx) ", node_name(input), identity(input));
        }
        std::fprintf(stream, "\n");
    }
    // The field is read directly, not through table_of, so a record without a table is printed
    // instead of failing the assertion.
    if (record->gate_link == nullptr) {
        std::fprintf(stream, "no gate link\n");
        return;
    }
    if (st_count(record->gate_link) == 0) {
        std::fprintf(stream, "empty gate link\n");
        return;
    }
    st_generator *gen;
    char *key, *data;
    st_foreach_item(record->gate_link, gen, &key, &data) {
        const link_key_t *k = (const link_key_t *)key;
        const link_data_t *d = (const link_data_t *)data;
        // Unlike a lookup, this reaches through the stored node pointer for the name, so the
        // linked node must still exist.
        std::fprintf(stream, "--> node: %s(0x%llx) ", node_name(k->node),
                     (unsigned long long)k->id);
        std::fprintf(stream, "pin: %d ", k->pin);
        std::fprintf(stream, "l(%2.2f) ", d->load);
        std::fprintf(stream, "r(%2.2f,%2.2f)\n", d->required.rise, d->required.fall);
    }
}

// Each node in the list needs a mapping record, as record_of asserts one.
void gate_link_print_network(FILE *stream, network_t *network) {
    for (ls_item *item = network->nodes->first; item != nullptr; item = item->next)
        gate_link_print_node(stream, (node_t *)item->data);
}
