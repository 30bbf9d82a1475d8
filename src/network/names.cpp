// Long and short names of nodes, kept unique per network.
#include "foundation/util.h"
#include "network/network_int.h"

#include <cctype>
#include <charconv>
#include <cstring>
#include <limits>
#include <string>
#include <utility>

int node_short_names = 0;

namespace {

node_serial_t long_name_counter = 0;
node_serial_t short_name_counter = 0;

// The printable name of the last node_name call.
std::string printable;

bool name_in_use(network_t *network, const char *name) {
    if (st_is_member(network->name_table, name))
        return true;
    return network->dc_network != nullptr && st_is_member(network->dc_network->name_table, name);
}

void remove_names(st_table *table, st_table *short_table, node_t *node) {
    char *key = node->name;
    int found = st_delete(table, &key, nullptr);
    util_assert(found, "names");
    key = node->short_name;
    found = st_delete(short_table, &key, nullptr);
    util_assert(found, "names");
}

void enter_names(st_table *table, st_table *short_table, node_t *node) {
    int present = st_insert(table, node->name, node);
    util_assert(!present, "names");
    present = st_insert(short_table, node->short_name, node);
    util_assert(!present, "names");
}

// Rebuilds one table from the node list, a name met twice being an error.
st_table *table_from_nodes(network_t *network, bool long_names) {
    st_table *table = names_new_table(lsLength(network->nodes));
    for (ls_item *item = network->nodes->first; item != nullptr; item = item->next) {
        node_t *node = (node_t *)item->data;
        int present = st_insert(table, long_names ? node->name : node->short_name, node);
        util_assert(!present, "names");
    }
    return table;
}

void give_short_name(lsList list, node_type_t skip_a, node_type_t skip_b) {
    for (ls_item *item = list->first; item != nullptr; item = item->next) {
        node_t *node = (node_t *)item->data;
        if (node->type != skip_a && node->type != skip_b)
            node_assign_short_name(node);
    }
}

} // namespace

// Names are looked up on every join, so chains are kept short. With the
// standard string functions themselves the table searches by the sums kept
// beside its entries: no call per probe, a string compared only when the
// sums agree, and no string hashed again when the table grows.
st_table *names_new_table(int size) {
    return st_new_table_sized(std::strcmp, st_hash_string, size < 11 ? 11 : size | 1, 1, 2.0, 0);
}

// Names are formatted by hand: every node that joins a network without one
// gets one, and a formatted print costs more than the rest of the join.
void node_assign_name(node_t *node) {
    char buf[32];
    char *end = buf;
    *end++ = '[';
    end = std::to_chars(end, buf + sizeof buf - 2, (std::int64_t)long_name_counter++).ptr;
    *end++ = ']';
    *end = '\0';
    FREE(node->name);
    node->name = util_strsav(buf);
}

void node_assign_short_name(node_t *node) {
    static const char letters[] = "abcdefghijklmnopqrstuvwxyz";
    node_serial_t n = short_name_counter++;
    char buf[32];
    char *end = buf;
    *end++ = letters[n % 26];
    if (n >= 26)
        end = std::to_chars(end, buf + sizeof buf - 1, (std::int64_t)(n / 26 - 1)).ptr;
    *end = '\0';
    FREE(node->short_name);
    node->short_name = util_strsav(buf);
}

// The test of a file's names against the generated form: '[' first, ']' last
// and a number read as "[%d]" reads it (blanks, a sign, digits). A number out
// of range is no generated name.
int name_is_generated(const char *name, node_serial_t *number) {
    size_t n = std::strlen(name);
    if (n < 2 || name[0] != '[' || name[n - 1] != ']')
        return 0;
    const char *p = name + 1;
    while (std::isspace((unsigned char)*p))
        p++;
    bool negative = *p == '-';
    if (*p == '-' || *p == '+')
        p++;
    if (!std::isdigit((unsigned char)*p))
        return 0;
    constexpr node_serial_t kMax = std::numeric_limits<node_serial_t>::max();
    node_serial_t value = 0;
    for (; std::isdigit((unsigned char)*p); p++) {
        int digit = *p - '0';
        if (value > (kMax - digit) / 10)
            return 0;
        value = value * 10 + digit;
    }
    if (number != nullptr)
        *number = negative ? -value : value;
    return 1;
}

char *node_long_name(node_t *node) {
    return node->name;
}

char *node_name(node_t *node) {
    if (node->name == nullptr)
        node_assign_name(node);
    network_t *network = node->network;
    if (node->type == UNASSIGNED || network == nullptr || node->type == PRIMARY_INPUT)
        return node->name;
    if (node->type == PRIMARY_OUTPUT) {
        if (node->nin > 0 && !network_is_real_po(network, node)) {
            node_t *driver = node->fanin[0];
            int outputs = 0;
            for (ls_item *item = driver->fanout->first; item != nullptr; item = item->next)
                if (((fanout_rec_t *)item->data)->fanout->type == PRIMARY_OUTPUT)
                    outputs++;
            if (outputs == 1)
                return driver->name;
        }
        printable.assign("{").append(node->name).append("}");
        return printable.data();
    }
    bool any = false;
    for (ls_item *item = node->fanout->first; item != nullptr; item = item->next) {
        node_t *fanout = ((fanout_rec_t *)item->data)->fanout;
        if (fanout->type != PRIMARY_OUTPUT || !network_is_real_po(network, fanout))
            continue;
        if (any)
            printable.append(",");
        else
            printable.assign("{");
        printable.append(fanout->name);
        any = true;
    }
    if (!any)
        return node->name;
    printable.append("}");
    return printable.data();
}

void names_on_join(network_t *network, node_t *node) {
    if (node->name == nullptr)
        node_assign_name(node);
    if (node->short_name == nullptr)
        node_assign_short_name(node);
    // A given name is looked up and entered in one search; generated ones
    // are also tested against the don't-care network first.
    node_t **slot;
    if (name_is_generated(node->name, nullptr)) {
        while (name_in_use(network, node->name))
            node_assign_name(node);
        st_add_unchecked(network->name_table, node->name, node);
    } else if (st_lookup_or_add(network->name_table, node->name, &slot)) {
        util_fail("network_util", "attempt to add node with same name as some existing node");
    } else {
        *slot = node;
    }
    while (st_lookup_or_add(network->short_name_table, node->short_name, &slot))
        node_assign_short_name(node);
    *slot = node;
}

void network_change_name(network_t *network, node_t *node, char *name) {
    char *key = node->name;
    if (!st_delete(network->name_table, &key, nullptr))
        util_fail("network_util", "network_change_name: node not found in name table");
    FREE(node->name);
    node->name = name;
    if (st_is_member(network->name_table, name))
        util_fail("network_util", "network_change_name: node with same name already exists");
    st_add_unchecked(network->name_table, name, node);
}

void change_short_name(network_t *network, node_t *node, char *short_name) {
    char *key = node->short_name;
    if (!st_delete(network->short_name_table, &key, nullptr))
        util_fail("names", "change_short_name: node not found in name table");
    FREE(node->short_name);
    node->short_name = short_name;
    if (st_is_member(network->short_name_table, short_name))
        util_fail("names", "change_short_name: node with same name already exists");
    st_add_unchecked(network->short_name_table, short_name, node);
}

void network_swap_names(network_t *network, node_t *a, node_t *b) {
    remove_names(network->name_table, network->short_name_table, a);
    remove_names(network->name_table, network->short_name_table, b);
    std::swap(a->name, b->name);
    std::swap(a->short_name, b->short_name);
    enter_names(network->name_table, network->short_name_table, a);
    enter_names(network->name_table, network->short_name_table, b);
}

void network_rehash_names(network_t *network, int long_names, int short_names) {
    if (long_names) {
        st_release_table(network->name_table);
        network->name_table = table_from_nodes(network, true);
    }
    if (short_names) {
        st_release_table(network->short_name_table);
        network->short_name_table = table_from_nodes(network, false);
    }
}

void network_reset_long_names(network_t *network) {
    long_name_counter = 0;
    for (ls_item *item = network->nodes->first; item != nullptr; item = item->next) {
        node_t *node = (node_t *)item->data;
        if (name_is_generated(node->name, nullptr))
            node_assign_name(node);
    }
    network_rehash_names(network, 1, 0);
}

void network_reset_short_names(network_t *network) {
    short_name_counter = 0;
    give_short_name(network->pi, UNASSIGNED, UNASSIGNED);
    give_short_name(network->po, UNASSIGNED, UNASSIGNED);
    give_short_name(network->nodes, PRIMARY_INPUT, PRIMARY_OUTPUT);
    network_rehash_names(network, 0, 1);
}

void network_uniquify_names(network_t *network) {
    for (ls_item *item = network->nodes->first; item != nullptr; item = item->next) {
        node_t *node = (node_t *)item->data;
        if (node->name == nullptr || node->name[0] != ' ')
            continue;
        node_t fresh{};
        do
            node_assign_name(&fresh);
        while (name_in_use(network, fresh.name));
        network_change_name(network, node, fresh.name);
    }
}
