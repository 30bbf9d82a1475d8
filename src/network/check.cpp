// Consistency checks of networks and of node functions.
#include "network/check.h"

#include "foundation/cube.h"
#include "network/network_int.h"
#include "network/node_algebra.h"
#include "shell/shell.h"
#include "twolevel/calder.h"

#include <vector>

namespace {

const char *const kNetwork = "network_check: inconsistency detected";
const char *const kNode = "node_check: inconsistency detected";

int fail(const char *who, node_t *node, const char *text) {
    error_append(who);
    if (node != nullptr) {
        error_append(" at ");
        error_append(node_name(node));
    }
    error_append(" -- ");
    error_append(text);
    error_append("\n");
    return 0;
}

inline int literal_at(const util_word_t *cube, int i) {
    return (int)((cube[1 + ((2 * i) >> 5)] >> ((2 * i) & 31)) & 3u);
}

bool has_zero_literal(const set_family_t *F, int nin) {
    for (int k = 0; k < F->count; k++)
        for (int i = 0; i < nin; i++)
            if (literal_at(sf_set(F, k), i) == 0)
                return true;
    return false;
}

inline bool in_network(node_t *node, network_t *network) {
    return node != nullptr && node->network == network;
}

// Steps 6 and 7, as if each node's name were removed from a copy of the
// table: a lookup that finds the node itself removes that entry, and only
// the same node listed twice could meet a removed entry again. Whatever
// entries no node removed are superfluous. Each lookup runs behind loads
// started for the nodes after it (the node, its name, the name's slot), a
// stage further for each node further on: a million names
// in a table far larger than the cache are otherwise a million waits in a
// row.
int check_names(network_t *network, const std::vector<node_t *> &nodes, const names_table_t *table,
                bool long_names, bool listed_twice) {
    node_marks seen = listed_twice ? node_marks(network->nodes) : node_marks();
    auto key_of = [long_names](node_t *node) { return long_names ? node->name : node->short_name; };
    constexpr size_t kStep = 8;
    const size_t n = nodes.size();
    // The hashes of the slots fetched, by node position, for the searches
    // kStep nodes later: a name is hashed once.
    struct fetched {
        size_t position = ~(size_t)0;
        std::uint32_t sum = 0;
    };
    fetched sums[kStep];
    auto prefetch = [&](size_t i, int stage) {
        if (i >= n)
            return;
        node_t *node = nodes[i];
        if (stage == 0) {
            __builtin_prefetch(node);
            return;
        }
        char *key = key_of(node);
        if (key == nullptr)
            return;
        if (stage == 1) {
            __builtin_prefetch(key);
            return;
        }
        fetched &f = sums[i % kStep];
        f.position = i;
        f.sum = names_hash(key);
        names_table_prefetch_hashed(table, f.sum);
    };
    for (size_t i = 0; i < 3 * kStep; i++)
        prefetch(i, 0);
    int removed = 0;
    for (size_t i = 0; i < n; i++) {
        prefetch(i + 3 * kStep, 0);
        prefetch(i + 2 * kStep, 1);
        node_t *node = nodes[i];
        char *key = key_of(node);
        node_t *found = nullptr;
        if (key != nullptr) {
            const fetched &f = sums[i % kStep];
            found = names_table_find_hashed(table, key, f.position == i ? f.sum : names_hash(key));
        }
        prefetch(i + kStep, 2);
        if (found == nullptr || (listed_twice && seen.get(node) >= 0))
            return fail(kNetwork, node,
                        long_names ? "node name is not in name_table"
                                   : "node short_name is not in short_name_table");
        if (found != node)
            return fail(kNetwork, node,
                        long_names ? "node doesn't match in name_table"
                                   : "node doesn't match in short_name_table");
        if (listed_twice)
            seen.set(node, 1);
        removed++;
    }
    if (names_table_count(table) != removed)
        return fail(kNetwork, nullptr,
                    long_names ? "name_table contains superfluous entries"
                               : "short_name_table contains superfluous entries");
    return 1;
}

// Whether some fanin has the value 3 in every cube (a cover without cubes
// included), without building the intersection.
bool has_unused_fanin(const set_family_t *F, int nin) {
    const int words = set_words(2 * nin);
    for (int w = 0; w < words; w++) {
        util_word_t common = ~(util_word_t)0;
        for (int k = 0; k < F->count && common != 0; k++)
            common &= sf_set(F, k)[1 + w];
        int first = 16 * w, count = nin - first < 16 ? nin - first : 16;
        util_word_t valid =
            count == 16 ? 0x55555555u : (((util_word_t)1 << (2 * count)) - 1) & 0x55555555u;
        if ((common & (common >> 1) & valid) != 0)
            return true;
    }
    return false;
}

constexpr int kInPo = 1, kInPi = 2;
constexpr size_t kNowhere = ~(size_t)0;

// The fanout lists in list order of their nodes, from the first up to the
// one at position limit; returns the position of the first list that holds
// a record of a node outside the network (or off its list), or kNowhere. Records are counted
// as {reader, pin} in records, and a record that does not lead back to its
// node marks the node's position in bad_record (when not listed_twice).
//
// The lists of a net read by thousands of nodes are long chains of items
// far apart: one walked after the other, each item is a wait. Several
// lists are walked side by side instead, an item of each in turn, their
// records gathered into a batch; the records are then checked behind
// loads started for the records further on (the record, its reader, the
// reader's fanin array and counts), as the name checks do. Which list is
// found at fault first does not depend on the order: every list before the
// first one found is still walked to its end.
size_t walk_fanout_lists(network_t *network, const std::vector<node_t *> &listed, size_t limit,
                         bool listed_twice, node_marks &first_pin,
                         std::vector<unsigned char> &records,
                         std::vector<unsigned char> &bad_record) {
    struct lane {
        ls_item *item;
        size_t position;
    };
    struct met {
        const fanout_rec_t *rec;
        size_t position;
    };
    constexpr size_t kLanes = 16, kBatch = 2048, kStep = 8;
    node_marks counted = listed_twice ? node_marks(network->nodes) : node_marks();
    size_t fault = kNowhere;
    size_t next = 0; // the next list to start
    lane lanes[kLanes];
    size_t active = 0;
    // The next non-empty list before the limit, or none.
    auto start = [&](lane &l) {
        for (; next < listed.size() && next < limit; next++) {
            node_t *node = listed[next];
            if (listed_twice) {
                // A node listed again has the same fanouts: nothing new to find.
                if (counted.get(node) >= 0)
                    continue;
                counted.set(node, 1);
            }
            if (node->fanout->first != nullptr) {
                l = lane{node->fanout->first, next++};
                return true;
            }
        }
        return false;
    };
    while (active < kLanes && start(lanes[active]))
        active++;
    std::vector<met> batch;
    batch.reserve(kBatch + kLanes);
    while (active > 0) {
        batch.clear();
        while (active > 0 && batch.size() < kBatch) {
            for (size_t k = 0; k < active;) {
                lane &l = lanes[k];
                ls_item *item = l.item;
                batch.push_back(met{(const fanout_rec_t *)item->data, l.position});
                l.item = item->next;
                if (l.item != nullptr) {
                    __builtin_prefetch(l.item);
                    k++;
                } else if (!start(l)) {
                    lanes[k] = lanes[--active];
                }
            }
        }
        const size_t n = batch.size();
        auto prefetch = [&](size_t i, int stage) {
            if (i >= n)
                return;
            const fanout_rec_t *rec = batch[i].rec;
            if (stage == 0) {
                __builtin_prefetch(rec);
                return;
            }
            node_t *reader = rec->fanout;
            if (reader == nullptr)
                return;
            if (stage == 1) {
                __builtin_prefetch(&reader->nin);
                __builtin_prefetch(&reader->network);
                return;
            }
            if (!in_network(reader, network) || rec->pin < 0 || rec->pin >= reader->nin)
                return;
            __builtin_prefetch(&reader->fanin[rec->pin]);
            first_pin.prefetch(reader);
        };
        for (size_t i = 0; i < 3 * kStep; i++)
            prefetch(i, 0);
        for (size_t i = 0; i < 2 * kStep; i++)
            prefetch(i, 1);
        for (size_t i = 0; i < kStep; i++)
            prefetch(i, 2);
        for (size_t i = 0; i < n; i++) {
            prefetch(i + 3 * kStep, 0);
            prefetch(i + 2 * kStep, 1);
            prefetch(i + kStep, 2);
            const met &m = batch[i];
            const fanout_rec_t *rec = m.rec;
            node_t *reader = rec->fanout;
            if (!in_network(reader, network)) {
                fault = m.position < fault ? m.position : fault;
                continue;
            }
            node_t *node = listed[m.position];
            if (rec->pin < 0 || rec->pin >= reader->nin || reader->fanin[rec->pin] != node) {
                if (!listed_twice)
                    bad_record[m.position] = 1;
                continue;
            }
            // A reader that names the network but is not on its list has no
            // pins to count: it is outside the network as much as one that
            // names another.
            int base = first_pin.get(reader);
            if (base < 0) {
                fault = m.position < fault ? m.position : fault;
                continue;
            }
            unsigned char &count = records[(size_t)base + rec->pin];
            if (count < 2)
                count++;
        }
        if (fault != kNowhere) {
            // Only the lists before the one at fault can hold an earlier fault.
            limit = fault;
            for (size_t k = 0; k < active;) {
                if (lanes[k].position >= limit)
                    lanes[k] = lanes[--active];
                else
                    k++;
            }
        }
    }
    return fault;
}

} // namespace

int node_check(node_t *node) {
    if (node->type != INTERNAL)
        return 1;
    const set_family_t *F = node->F;
    if (F == nullptr)
        return fail(kNode, node, "internal node does not have a logic function");
    int nin = node->nin;
    if (nin > 0) {
        if (has_unused_fanin(F, nin))
            return fail(kNode, node, "node is not minimum base");
        for (int a = 0; a < F->count; a++)
            for (int b = 0; b < F->count; b++)
                if (a != b && setp_subset(sf_set(F, a), sf_set(F, b)))
                    return fail(kNode, node, "node is not SCC-minimal");
    }
    if (has_zero_literal(F, nin))
        return fail(kNode, node, "node cube has a bad literal");
    const set_family_t *R = node->R;
    if (R != nullptr) {
        if (has_zero_literal(R, nin))
            return fail(kNode, node, "node offset cube has a bad literal");
        node_cube_setup(nin);
        for (int a = 0; a < F->count; a++)
            for (int b = 0; b < R->count; b++)
                if (cube_distance_zero(sf_set(F, a), sf_set(R, b)))
                    return fail(kNode, node, "node onset and offset are not disjoint");
        // Without fanins the union is the constant 1 exactly when it has a cube.
        bool full =
            nin == 0 ? F->count + R->count > 0 : tautology(cube_list_from_2covers(F, R)) != 0;
        if (!full)
            return fail(kNode, node, "missing minterms from onset union offset");
    }
    return 1;
}

int network_check(network_t *network) {
    lsList nodes = network->nodes;
    const size_t n_nodes = (size_t)lsLength(nodes);

    // One pass for the node checks, the membership of each node with its
    // fanins, and the numbering of the pins; the membership of the fanouts
    // comes with the fanout records below. A membership fault is only
    // noted: every node check still runs before one is reported, and the
    // first fault in list order is the one reported, a node's own faults
    // before those of its fanouts.
    const char *member_fault = nullptr;
    size_t member_position = kNowhere;
    node_marks first_pin(nodes);
    first_pin.reserve(n_nodes);
    long pins = 0;
    bool listed_twice = false;
    std::vector<node_t *> listed;
    listed.reserve(n_nodes);
    // The membership test reads each fanin's network, while it runs.
    fanin_lookahead ahead(nodes);
    size_t position = 0;
    for (ls_item *item = nodes->first; item != nullptr; item = item->next, position++) {
        ahead.step([](const node_t *fanin) { return &fanin->network; }, member_fault == nullptr);
        node_t *node = (node_t *)item->data;
        listed.push_back(node);
        if (!node_check(node))
            return 0;
        if (member_fault == nullptr) {
            if (node->network != network)
                member_fault = "node on network list not in network";
            else if (node->net_handle == nullptr || lsHandleData(node->net_handle) != node)
                member_fault = "net handle messed up";
            for (int i = 0; member_fault == nullptr && i < node->nin; i++)
                if (!in_network(node->fanin[i], network))
                    member_fault = "a fanin of a node is not in network";
            if (member_fault != nullptr)
                member_position = position;
        }
        listed_twice |= first_pin.get(node) >= 0;
        first_pin.set(node, (int)pins);
        pins += node->nin;
    }

    // How many records of fanin i's fanout list read it as {node, i}, for
    // every pin of every node, from one pass over all fanout lists; a
    // search of the list per pin would be quadratic on a net that 10^5
    // nodes read. The same pass finds a fanout outside the network, up to
    // the first node with a membership fault.
    std::vector<unsigned char> records((size_t)pins);
    // Per list position, whether some record of the node's fanout list does
    // not lead back to it; the last pass asks this of INTERNAL nodes, and
    // finding it here saves walking every fanout list once more. With a node
    // listed twice that pass walks the lists itself.
    std::vector<unsigned char> bad_record(listed_twice ? 0 : n_nodes);
    const char *fanout_fault = "a fanout of a node is not in network";
    size_t fanout_position = walk_fanout_lists(network, listed, member_position, listed_twice,
                                               first_pin, records, bad_record);
    if (fanout_position != kNowhere || member_fault != nullptr) {
        bool fanout = fanout_position < member_position;
        return fail(kNetwork, listed[fanout ? fanout_position : member_position],
                    fanout ? fanout_fault : member_fault);
    }

    // Membership of the terminal lists, gathered while they are checked.
    node_marks terminal;
    terminal.reserve((size_t)lsLength(network->pi) + (size_t)lsLength(network->po));
    for (ls_item *item = network->po->first; item != nullptr; item = item->next) {
        node_t *node = (node_t *)item->data;
        if (node->type != PRIMARY_OUTPUT)
            return fail(kNetwork, node, "node on PO list is not type PO");
        if (node->nin != 1)
            return fail(kNetwork, node, "node on PO list has fanin not 1");
        if (lsLength(node->fanout) != 0)
            return fail(kNetwork, node, "node on PO list has fanout not 0");
        terminal.set(node, kInPo);
    }
    for (ls_item *item = network->pi->first; item != nullptr; item = item->next) {
        node_t *node = (node_t *)item->data;
        if (node->type != PRIMARY_INPUT)
            return fail(kNetwork, node, "node on PI list is not type PI");
        if (node->nin != 0)
            return fail(kNetwork, node, "node on PI list has fanin not 0");
        int mark = terminal.get(node);
        terminal.set(node, (mark < 0 ? 0 : mark) | kInPi);
    }

    position = 0;
    size_t pin_base = 0;
    for (ls_item *item = nodes->first; item != nullptr; item = item->next, position++) {
        node_t *node = (node_t *)item->data;
        size_t own_pins = pin_base;
        pin_base += (size_t)node->nin;
        switch (node->type) {
        case PRIMARY_OUTPUT: {
            int mark = terminal.get(node);
            if (mark < 0 || !(mark & kInPo))
                return fail(kNetwork, node, "node has type PO, but is not on PO list");
            break;
        }
        case PRIMARY_INPUT: {
            int mark = terminal.get(node);
            if (mark < 0 || !(mark & kInPi))
                return fail(kNetwork, node, "node has type PI, but is not on PI list");
            break;
        }
        case INTERNAL: {
            // Without a node listed twice, pins were numbered in list order.
            size_t base = listed_twice ? (size_t)first_pin.get(node) : own_pins;
            for (int i = 0; i < node->nin; i++) {
                if (records[base + i] > 1)
                    return fail(kNetwork, node, "fanout duplicated for some node");
                if (records[base + i] == 0)
                    return fail(kNetwork, node, "fanout list of some fanin is corrupted");
            }
            if (!listed_twice) {
                if (bad_record[position])
                    return fail(kNetwork, node, "fanin list of some fanout is corrupted");
                break;
            }
            for (ls_item *f = node->fanout->first; f != nullptr; f = f->next) {
                const fanout_rec_t *rec = (const fanout_rec_t *)f->data;
                node_t *reader = rec->fanout;
                if (rec->pin < 0 || rec->pin >= reader->nin || reader->fanin[rec->pin] != node)
                    return fail(kNetwork, node, "fanin list of some fanout is corrupted");
            }
            break;
        }
        default:
            return fail(kNetwork, node, "node type is not PI, PO, or INTERNAL");
        }
    }

    if (!check_names(network, listed, network->name_table, true, listed_twice))
        return 0;
    if (!check_names(network, listed, network->short_name_table, false, listed_twice))
        return 0;
    return 1;
}
