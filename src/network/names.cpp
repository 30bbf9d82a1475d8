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

// A name's hash, never 0 (the mark of an empty slot). The table keeps it
// beside each node: a search compares a string only when the hashes agree,
// and growing reads no string. Eight characters at a time: names of a
// generated netlist run to twenty and more, and a byte at a time the hash
// was a chain of dependent multiplications per character.
inline std::uint32_t name_hash(const char *name) {
    const std::size_t n = std::strlen(name);
    std::uint64_t h = 0x9e3779b97f4a7c15ULL ^ n;
    std::size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        std::uint64_t w;
        std::memcpy(&w, name + i, 8);
        h = (h ^ w) * 0xff51afd7ed558ccdULL;
        h ^= h >> 29;
    }
    if (i < n) {
        // The last eight characters, overlapping the words before; a short
        // name a character at a time.
        std::uint64_t w = 0;
        if (n >= 8)
            std::memcpy(&w, name + n - 8, 8);
        else
            for (std::size_t j = 0; j < n; j++)
                w |= (std::uint64_t)(unsigned char)name[j] << (8 * j);
        h = (h ^ w) * 0xff51afd7ed558ccdULL;
        h ^= h >> 29;
    }
    h *= 0xc4ceb9fe1a85ec53ULL;
    h ^= h >> 32;
    std::uint32_t sum = (std::uint32_t)h;
    return sum != 0 ? sum : 1;
}

} // namespace

// Open addressing with linear probing, the entries of a run ordered by the
// distance from their home slot (no entry is further from home than the one
// it displaced): a search for a missing name ends where an entry nearer its
// home than the probe stands, not at the end of the run, so a read's many
// failed searches for new names cost one cache line like the found ones. A
// slot holds a node and its name's hash side by side. Removal shifts the
// later slots of a run back, so no slot is ever a tombstone.
struct names_slot {
    std::uint32_t sum; // 0: the slot is empty
    node_t *node;
};

struct names_table_t {
    bool short_names;
    std::uint32_t capacity;
    std::uint32_t count;
    names_slot *slots;
};

namespace {

inline const char *key_of(const names_table_t *t, const node_t *node) {
    return t->short_names ? node->short_name : node->name;
}

inline std::uint32_t home_of(const names_table_t *t, std::uint32_t sum) {
    return (std::uint32_t)(((std::uint64_t)sum * t->capacity) >> 32);
}

// At most four fifths of the slots are used; the table grows by half.
inline std::uint32_t capacity_for(std::uint64_t count) {
    std::uint64_t n = count + count / 4 + 1;
    return (std::uint32_t)(n < 16 ? 16 : n);
}

void make_slots(names_table_t *t, std::uint32_t capacity) {
    t->capacity = capacity;
    t->slots = (names_slot *)util_alloc_pages((long)(sizeof(names_slot) * capacity));
}

void free_slots(names_slot *slots, std::uint32_t capacity) {
    util_release_pages(slots, (long)(sizeof(names_slot) * capacity));
}

// How far slot i lies past the home of the hash it holds.
inline std::uint32_t distance_at(const names_table_t *t, std::uint32_t i) {
    std::uint32_t home = home_of(t, t->slots[i].sum);
    return i >= home ? i - home : i + t->capacity - home;
}

// Enters a name not in the table from slot i on, at distance d from its
// home: past the entries at least as far from their homes, the later ones
// of the run moving up a slot.
void put_from(names_table_t *t, std::uint32_t i, std::uint32_t d, names_slot entry) {
    for (;; d++) {
        if (t->slots[i].sum == 0) {
            t->slots[i] = entry;
            return;
        }
        std::uint32_t there = distance_at(t, i);
        if (there < d) {
            std::swap(entry, t->slots[i]);
            d = there;
        }
        i = i + 1 == t->capacity ? 0 : i + 1;
    }
}

void put_slot(names_table_t *t, std::uint32_t sum, node_t *node) {
    put_from(t, home_of(t, sum), 0, names_slot{sum, node});
}

void grow(names_table_t *t) {
    std::uint32_t old_capacity = t->capacity;
    names_slot *old = t->slots;
    make_slots(t, old_capacity + old_capacity / 2);
    for (std::uint32_t i = 0; i < old_capacity; i++)
        if (old[i].sum != 0)
            put_slot(t, old[i].sum, old[i].node);
    free_slots(old, old_capacity);
}

// Where a search for the name ends: the slot holding it, or the slot it
// would take (where put_slot would put it), at the distance from its home.
struct probe_end {
    std::uint32_t slot;
    std::uint32_t distance;
    bool found;
};

probe_end probe(const names_table_t *t, const char *name, std::uint32_t sum) {
    std::uint32_t i = home_of(t, sum);
    for (std::uint32_t d = 0;; d++) {
        std::uint32_t s = t->slots[i].sum;
        if (s == 0)
            return probe_end{i, d, false};
        if (s == sum) {
            if (std::strcmp(key_of(t, t->slots[i].node), name) == 0)
                return probe_end{i, d, true};
        } else if (distance_at(t, i) < d) {
            return probe_end{i, d, false};
        }
        i = i + 1 == t->capacity ? 0 : i + 1;
    }
}

// The slot holding the name, or the capacity when none does.
std::uint32_t find_slot(const names_table_t *t, const char *name, std::uint32_t sum) {
    probe_end end = probe(t, name, sum);
    return end.found ? end.slot : t->capacity;
}

// names_table_add with the hash of the node's name; a name not there goes
// where its search ended, unless the table must grow first.
node_t *add_hashed(names_table_t *table, node_t *node, std::uint32_t sum) {
    probe_end end = probe(table, key_of(table, node), sum);
    if (end.found)
        return table->slots[end.slot].node;
    if ((std::uint64_t)(table->count + 1) * 5 > (std::uint64_t)table->capacity * 4) {
        grow(table);
        put_slot(table, sum, node);
    } else {
        put_from(table, end.slot, end.distance, names_slot{sum, node});
    }
    table->count++;
    return nullptr;
}

bool name_in_use(network_t *network, const char *name) {
    if (names_table_find(network->name_table, name) != nullptr)
        return true;
    return network->dc_network != nullptr &&
           names_table_find(network->dc_network->name_table, name) != nullptr;
}

void remove_names(network_t *network, node_t *node) {
    int found = names_table_remove(network->name_table, node->name);
    util_assert(found, "names");
    found = names_table_remove(network->short_name_table, node->short_name);
    util_assert(found, "names");
}

void enter_names(network_t *network, node_t *node) {
    node_t *present = names_table_add(network->name_table, node);
    util_assert(present == nullptr, "names");
    present = names_table_add(network->short_name_table, node);
    util_assert(present == nullptr, "names");
}

// Rebuilds one table from the node list, a name met twice being an error.
names_table_t *table_from_nodes(network_t *network, bool long_names) {
    names_table_t *table = names_table_alloc(!long_names, lsLength(network->nodes));
    for (ls_item *item = network->nodes->first; item != nullptr; item = item->next) {
        node_t *present = names_table_add(table, (node_t *)item->data);
        util_assert(present == nullptr, "names");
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

names_table_t *names_table_alloc(int short_names, int size) {
    names_table_t *t = ALLOC(names_table_t, 1);
    t->short_names = short_names != 0;
    t->count = 0;
    make_slots(t, capacity_for(size > 0 ? (std::uint64_t)size : 0));
    return t;
}

void names_table_free(names_table_t *table) {
    if (table == nullptr)
        return;
    free_slots(table->slots, table->capacity);
    FREE(table);
}

node_t *names_table_find(const names_table_t *table, const char *name) {
    return names_table_find_hashed(table, name, name_hash(name));
}

node_t *names_table_add(names_table_t *table, node_t *node) {
    return add_hashed(table, node, name_hash(key_of(table, node)));
}

int names_table_remove(names_table_t *table, const char *name) {
    std::uint32_t i = find_slot(table, name, name_hash(name));
    const std::uint32_t n = table->capacity;
    if (i == n)
        return 0;
    // The later entries of the run, up to one at its home, move back a slot.
    for (;;) {
        std::uint32_t j = i + 1 == n ? 0 : i + 1;
        if (table->slots[j].sum == 0 || distance_at(table, j) == 0)
            break;
        table->slots[i] = table->slots[j];
        i = j;
    }
    table->slots[i].sum = 0;
    table->count--;
    return 1;
}

int names_table_count(const names_table_t *table) {
    return (int)table->count;
}

std::uint32_t names_hash(const char *name) {
    return name_hash(name);
}

void names_table_prefetch_hashed(const names_table_t *table, std::uint32_t sum) {
    __builtin_prefetch(&table->slots[home_of(table, sum)]);
}

node_t *names_table_find_hashed(const names_table_t *table, const char *name, std::uint32_t sum) {
    std::uint32_t i = find_slot(table, name, sum);
    return i < table->capacity ? table->slots[i].node : nullptr;
}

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
    node->name = util_small_strsav(buf);
}

namespace {

// The short name of serial number n: a letter, then from the second round
// of the alphabet on the round's number.
void format_short_name(node_serial_t n, char (&buf)[32]) {
    static const char letters[] = "abcdefghijklmnopqrstuvwxyz";
    char *end = buf;
    *end++ = letters[n % 26];
    if (n >= 26)
        end = std::to_chars(end, buf + sizeof buf - 1, (std::int64_t)(n / 26 - 1)).ptr;
    *end = '\0';
}

// The short name of the latest serial asked for, with its hash: the join
// fetches the slot of the next short name ahead, and the node that takes
// that name finds its text and hash made.
struct short_name_text {
    node_serial_t serial = -1;
    char text[32];
    std::uint32_t sum = 0;
} short_text;

inline const short_name_text &short_name_of(node_serial_t n) {
    if (short_text.serial != n) {
        short_text.serial = n;
        format_short_name(n, short_text.text);
        short_text.sum = name_hash(short_text.text);
    }
    return short_text;
}

// node_assign_short_name, giving the new name's hash.
inline std::uint32_t assign_short_name(node_t *node) {
    const short_name_text &name = short_name_of(short_name_counter++);
    // A joining node has none yet: no release call for it.
    if (node->short_name != nullptr)
        FREE(node->short_name);
    node->short_name = util_small_strsav(name.text);
    return name.sum;
}

// The hash of the long name of the node that joins next, from
// names_expect_hash; good only while the node has that name string.
struct expected_hash {
    const node_t *node = nullptr;
    const char *name = nullptr;
    std::uint32_t sum = 0;
} expected;

} // namespace

void names_expect_hash(const node_t *node, std::uint32_t sum) {
    expected = expected_hash{node, node->name, sum};
}

void node_assign_short_name(node_t *node) {
    assign_short_name(node);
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
    std::uint32_t long_sum =
        expected.node == node && expected.name == node->name && node->name != nullptr ? expected.sum
                                                                                      : 0;
    expected = expected_hash{};
    if (node->name == nullptr)
        node_assign_name(node);
    std::uint32_t short_sum =
        node->short_name == nullptr ? assign_short_name(node) : name_hash(node->short_name);
    // Generated names are also tested against the don't-care network first.
    if (name_is_generated(node->name, nullptr)) {
        long_sum = 0;
        while (name_in_use(network, node->name))
            node_assign_name(node);
    }
    if (long_sum == 0)
        long_sum = name_hash(node->name);
    if (add_hashed(network->name_table, node, long_sum) != nullptr)
        util_fail("network_util", "attempt to add node with same name as some existing node");
    while (add_hashed(network->short_name_table, node, short_sum) != nullptr)
        short_sum = assign_short_name(node);
    // The next node to join most likely takes the next short name: its slot
    // is fetched now, while the caller goes on with other work.
    names_table_prefetch_hashed(network->short_name_table, short_name_of(short_name_counter).sum);
}

void network_change_name(network_t *network, node_t *node, char *name) {
    if (!names_table_remove(network->name_table, node->name))
        util_fail("network_util", "network_change_name: node not found in name table");
    FREE(node->name);
    node->name = name;
    if (names_table_add(network->name_table, node) != nullptr)
        util_fail("network_util", "network_change_name: node with same name already exists");
}

void change_short_name(network_t *network, node_t *node, char *short_name) {
    if (!names_table_remove(network->short_name_table, node->short_name))
        util_fail("names", "change_short_name: node not found in name table");
    FREE(node->short_name);
    node->short_name = short_name;
    if (names_table_add(network->short_name_table, node) != nullptr)
        util_fail("names", "change_short_name: node with same name already exists");
}

void network_swap_names(network_t *network, node_t *a, node_t *b) {
    remove_names(network, a);
    remove_names(network, b);
    std::swap(a->name, b->name);
    std::swap(a->short_name, b->short_name);
    enter_names(network, a);
    enter_names(network, b);
}

void network_rehash_names(network_t *network, int long_names, int short_names) {
    if (long_names) {
        names_table_free(network->name_table);
        network->name_table = table_from_nodes(network, true);
    }
    if (short_names) {
        names_table_free(network->short_name_table);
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
