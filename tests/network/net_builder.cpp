/*
 * Builds small networks from rows of covers for tests, turns node lists into strings that compare
 * easily, and checks that all links inside a network agree. The checker first gathers the nodes
 * into a set and then hands it to separate passes over the name tables, terminals, fanin and
 * fanout links and latches. All passes write into one report, so a single failure can list several
 * problems. The library's own check comes last, and the network passes only if the report is
 * empty. Two further functions produce the patterns that tests match against the output of a fatal
 * exit.
 */
#include "net_builder.h"

#include "foundation/util.h"
#include "network/check.h"
#include "shell/shell.h"

#include <cstring>
#include <map>
#include <set>
#include <sstream>

namespace nb {

// Null from rows_cover means that a row does not fit. The test is then marked as failed but goes
// on with an empty cover, so callers never receive null. The cover has two columns per fanin, so 3
// fanins give 6.
set_family_t *cover(int nin, const std::vector<std::string> &rows) {
    set_family_t *F = rows_cover(nin, rows);
    EXPECT_NE(F, nullptr) << "a row does not fit " << nin << " fanins";
    return F != nullptr ? F : sf_new(0, 2 * nin);
}

// Builds a node that belongs to no network yet. If a row does not fit, the failure is recorded and
// the node is built again without rows, which still gives the caller something to work with.
node_t *loose(const char *name, const std::vector<node_t *> &fanins,
              const std::vector<std::string> &rows) {
    node_t *node = rows_node(name, fanins, rows);
    if (node == nullptr) {
        ADD_FAILURE() << "a row does not fit " << fanins.size() << " fanins";
        node = rows_node(name, fanins, {});
    }
    return node;
}

// The network may change the name while the node joins, and a null name is replaced by a generated
// one. Read node->name afterwards instead of relying on the argument.
node_t *gate(network_t *network, const char *name, const std::vector<node_t *> &fanins,
             const std::vector<std::string> &rows) {
    node_t *node = loose(name, fanins, rows);
    network_add_node(network, node);
    return node;
}

// Copies the names in list order, so the result stays valid when nodes are renamed or freed later.
// Every item must be a node with a name.
std::vector<std::string> names(lsList list) {
    std::vector<std::string> out;
    for (ls_item *item = list->first; item != nullptr; item = item->next)
        out.push_back(((node_t *)item->data)->name);
    return out;
}

// Unlike the list version this one frees the array, so it can be called directly on a function's
// result. The caller must not use the array afterwards; the nodes are left alone.
std::vector<std::string> names(array_t *nodes) {
    std::vector<std::string> out;
    for (int i = 0; i < array_n(nodes); i++)
        out.push_back(array_fetch(node_t *, nodes, i)->name);
    array_free(nodes);
    return out;
}

// Gives one entry per record as reader and pin, in list order. If h reads the node at pins 0 and
// 1, the result is h:0 and h:1.
std::vector<std::string> fanout_records(node_t *node) {
    std::vector<std::string> out;
    for (ls_item *item = node->fanout->first; item != nullptr; item = item->next) {
        fanout_rec_t *rec = (fanout_rec_t *)item->data;
        out.push_back(std::string(rec->fanout->name) + ":" + std::to_string(rec->pin));
    }
    return out;
}

namespace {

struct problems {
    std::ostringstream text;
    int count = 0;
    // Returning the object itself lets a whole chain of values go into the same line of the
    // report; next() then ends the line and counts it.
    template <class T> problems &operator<<(const T &v) {
        text << v;
        return *this;
    }
    void next() {
        text << "\n";
        count++;
    }
};

// The argument may be a chain joined by <<, which simply continues the one that starts at p. The
// do-while wrapper makes the macro a single statement, so it can stand in an if without braces and
// before an else.
#define PROBLEM(p, what)                                                                           \
    do {                                                                                           \
        (p) << what;                                                                               \
        (p).next();                                                                                \
    } while (0)

void check_terminals(network_t *network, lsList list, node_type_t type, const char *label,
                     const std::set<node_t *> &members, problems &p) {
    std::set<node_t *> seen;
    for (ls_item *item = list->first; item != nullptr; item = item->next) {
        node_t *node = (node_t *)item->data;
        // Membership is tested by pointer alone, before anything is read through the node, because
        // a stale entry may point to freed memory.
        if (!members.count(node)) {
            PROBLEM(p, label << " entry not in nodes");
            continue;
        }
        if (!seen.insert(node).second)
            PROBLEM(p, label << " holds " << node->name << " twice");
        if (node->type != type)
            PROBLEM(p, label << " entry " << node->name << " has type " << node->type);
        if (node->term_handle != item)
            PROBLEM(p, node->name << ": terminal handle is not its " << label << " item");
        if (type == PRIMARY_INPUT && node->nin != 0)
            PROBLEM(p, "input " << node->name << " has fanins");
        if (type == PRIMARY_OUTPUT && node->nin != 1)
            PROBLEM(p, "output " << node->name << " has " << node->nin << " fanins");
        if (type == PRIMARY_OUTPUT && lsLength(node->fanout) != 0)
            PROBLEM(p, "output " << node->name << " has fanouts");
    }
    // The loop above finds only wrong entries. Counting the nodes of this type finds the missing
    // ones: with 3 inputs in the network and 2 in the list, the sizes differ.
    int typed = 0;
    for (node_t *node : members)
        typed += node->type == type;
    if (typed != (int)seen.size())
        PROBLEM(p, typed << " nodes of type " << type << " but " << seen.size() << " in " << label);
    (void)network;
}

// The size and the lookups work together. If 5 nodes are each found under their own name and the
// table holds 5 entries, there is no room for a leftover one.
void check_table(const names_table_t *table, bool long_names, const std::set<node_t *> &members,
                 problems &p) {
    if (names_table_count(table) != (int)members.size())
        PROBLEM(p, (long_names ? "name" : "short name")
                       << " table holds " << names_table_count(table) << " of " << members.size()
                       << " nodes");
    for (node_t *node : members) {
        const char *name = long_names ? node->name : node->short_name;
        if (name == nullptr)
            PROBLEM(p, "a node has no " << (long_names ? "name" : "short name"));
        else if (names_table_find(table, name) != node)
            PROBLEM(p, name << " is not in the " << (long_names ? "name" : "short name")
                            << " table under its own name");
    }
}

void check_fans(network_t *network, const std::set<node_t *> &members, problems &p) {
    long pins = 0, records = 0;
    for (node_t *node : members) {
        // Without the handle array the pins cannot be checked, so the node is reported and skipped
        // before the loop would index it.
        if (node->nin > 0 && node->fanin_fanout == nullptr) {
            PROBLEM(p, node->name << " has no fanout handles");
            continue;
        }
        for (int i = 0; i < node->nin; i++) {
            pins++;
            node_t *fanin = node->fanin[i];
            if (!members.count(fanin)) {
                PROBLEM(p, node->name << " reads a node outside the network at pin " << i);
                continue;
            }
            lsHandle h = node->fanin_fanout[i];
            fanout_rec_t *rec = h != nullptr ? (fanout_rec_t *)lsHandleData(h) : nullptr;
            // The handle must lie in the fanin's own list, and its record must lead back to this
            // node and pin. The null test comes first because rec is null in that case.
            if (h == nullptr || lsHandleList(h) != fanin->fanout || rec->fanout != node ||
                rec->pin != i)
                PROBLEM(p, node->name << " pin " << i << ": handle is not its record in "
                                      << fanin->name << "'s fanouts");
        }
        for (ls_item *item = node->fanout->first; item != nullptr; item = item->next) {
            records++;
            fanout_rec_t *rec = (fanout_rec_t *)item->data;
            node_t *reader = rec->fanout;
            // This is the opposite direction, from record to pin. The reader and the pin range are
            // checked before the pin is used as an index, and the handle must be this very item.
            if (!members.count(reader) || rec->pin < 0 || rec->pin >= reader->nin ||
                reader->fanin[rec->pin] != node || reader->fanin_fanout[rec->pin] != item)
                PROBLEM(p, node->name << " lists a fanout record that no fanin pin matches");
        }
    }
    // Each pin has one record, so a node that reads the same fanin twice counts as 2 pins and 2
    // records.
    if (pins != records)
        PROBLEM(p, pins << " fanin pins but " << records << " fanout records");
    (void)network;
}

void check_latches(network_t *network, const std::set<node_t *> &members, problems &p) {
    std::set<latch_t *> latches;
    std::set<node_t *> controls;
    for (ls_item *item = network->latch->first; item != nullptr; item = item->next) {
        latch_t *latch = (latch_t *)item->data;
        latches.insert(latch);
        if (latch->handle != item)
            PROBLEM(p, "a latch's handle is not its list item");
        if (!members.count(latch->input) || latch->input->type != PRIMARY_OUTPUT)
            PROBLEM(p, "a latch input is not an output of the network");
        if (!members.count(latch->output) || latch->output->type != PRIMARY_INPUT)
            PROBLEM(p, "a latch output is not an input of the network");
        // Both ends must lead to this latch in the table, since latch lookups by node depend on
        // these entries.
        for (node_t *end : {latch->input, latch->output}) {
            latch_t *found = nullptr;
            if (!st_lookup(network->latch_table, end, &found) || found != latch)
                PROBLEM(p, "a latch end is not in the latch table under its latch");
        }
        if (latch->control != nullptr) {
            controls.insert(latch->control);
            // Starts as a non-null value, so a null found afterwards must come from the table. A
            // null latch is what marks an entry as a control.
            latch_t *found = latch;
            if (!st_lookup(network->latch_table, latch->control, &found) || found != nullptr)
                PROBLEM(p, "a latch control is not in the latch table as a control");
        }
    }
    st_generator *gen;
    node_t *key;
    latch_t *latch;
    int ends = 0;
    st_foreach_item(network->latch_table, gen, &key, &latch) {
        if (!members.count(key))
            PROBLEM(p, "the latch table holds a node outside the network");
        // Control entries are not counted as ends. No latch has to name them, because a control
        // keeps its entry after its latch has let go of it.
        if (latch == nullptr)
            continue;
        ends++;
        if (!latches.count(latch) || (latch->input != key && latch->output != key))
            PROBLEM(p, "the latch table maps a node to a latch it is no end of");
    }
    // Every latch has two ends, so 3 latches need 6 entries with a latch. A surplus entry shows up
    // here.
    if (ends != 2 * (int)latches.size())
        PROBLEM(p, ends << " latch ends in the table for " << latches.size() << " latches");
}

} // namespace

testing::AssertionResult consistent(network_t *network) {
    problems p;
    // The set is filled completely before any pass runs, because the passes use it to tell nodes
    // of this network from foreign or stale pointers.
    std::set<node_t *> members;
    for (ls_item *item = network->nodes->first; item != nullptr; item = item->next) {
        node_t *node = (node_t *)item->data;
        if (!members.insert(node).second)
            PROBLEM(p, "nodes holds a node twice");
        // A missing name is replaced by a question mark, since the name check comes only later and
        // a null string must not reach the stream.
        if (node->network != network)
            PROBLEM(p, (node->name ? node->name : "?") << " does not point to its network");
        if (node->net_handle != item)
            PROBLEM(p, (node->name ? node->name : "?") << ": net_handle is not its item");
        if (node->type == UNASSIGNED)
            PROBLEM(p, "an unassigned node is in the network");
    }
    check_table(network->name_table, true, members, p);
    check_table(network->short_name_table, false, members, p);
    check_terminals(network, network->pi, PRIMARY_INPUT, "pi", members, p);
    check_terminals(network, network->po, PRIMARY_OUTPUT, "po", members, p);
    check_fans(network, members, p);
    check_latches(network, members, p);
    // The library's own check must agree (it also asks minimum-base,
    // containment-free covers of every internal node).
    error_init();
    if (!network_check(network))
        PROBLEM(p, error_string());
    // The result carries the whole report as its message, so a test that expects true prints one
    // line per problem.
    if (p.count == 0)
        return testing::AssertionSuccess();
    return testing::AssertionFailure() << p.text.str();
}

namespace {

// Puts a backslash before each character that has a meaning in a regular expression, so a message
// is matched literally. For example, a(b) becomes a\(b\).
std::string escape(const std::string &text) {
    std::string out;
    for (char c : text) {
        if (std::strchr(".[]{}()*+?^$|\\", c) != nullptr)
            out += '\\';
        out += c;
    }
    return out;
}

} // namespace

// The pattern is anchored at both ends, so any other output around the message makes the match
// fail. The line number is left open, which keeps tests valid when the source file shifts.
std::string fatal(const char *source, const std::string &message) {
    return "^Fatal error: file " + escape(source) + ", line [0-9]+\n" + escape(message) +
           "\nAbort!\n$";
}

// The asserted expression and the line number are left open and only the source name is fixed.
// There is no anchor at the start, so other output may come before the message.
std::string failed_assertion(const char *source) {
    return "Failed assertion .* at line [0-9]+ of `" + escape(source) + "'\\.\nAbort!\n$";
}

} // namespace nb
