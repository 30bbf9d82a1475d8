// Consistency checks: one corrupted fixture per message, the error buffer
// compared whole.
#include "net_builder.h"
#include "truth_eval.h"

#include "network/check.h"
#include "network/node_algebra.h"
#include "shell/shell.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

// a, b -> g = a·b -> h = g + b' -> output o (h keeps its name, so its
// printable name is "{o}").
struct fixture {
    network_t *net = network_alloc();
    node_t *a = nb::input(net, "a");
    node_t *b = nb::input(net, "b");
    node_t *g = nb::gate(net, "g", {a, b}, {"11"});
    node_t *h = nb::gate(net, "h", {g, b}, {"1-", "-0"});
    node_t *o = nb::output(net, h, "o");
    // Things the network does not own: nodes that were never added to it, and covers and records
    // that a corruption took out of it. The destructor releases them.
    std::vector<node_t *> loose;
    std::vector<set_family_t *> covers;
    std::vector<fanout_rec_t *> records;

    ~fixture() {
        // The network goes first, while the stray nodes that its fanins and fanout lists may still
        // point at exist.
        network_free(net);
        for (node_t *n : loose)
            node_free(n);
        for (set_family_t *F : covers)
            sf_free(F);
        for (fanout_rec_t *rec : records)
            fanout_rec_free(rec);
    }
    // A named node that belongs to no network; the fixture frees it.
    node_t *stray() {
        node_t *n = node_alloc();
        n->name = util_strsav("stray");
        loose.push_back(n);
        return n;
    }
    // The node takes another node's name behind the tables' back.
    void rename(node_t *node, char *node_t::*field, const char *name) {
        // The field is chosen by a member pointer, so this serves both name and short_name. The
        // text is copied, which lets two nodes carry equal names and still free their own strings.
        FREE(node->*field);
        node->*field = util_strsav(name);
    }
    // Makes a one-sided link: the record says that reader takes this node at the given pin, while
    // reader's own fanins stay as they were.
    void add_record(node_t *to, node_t *reader, int pin) {
        fanout_rec_t *rec = fanout_rec_alloc();
        rec->fanout = reader;
        rec->pin = pin;
        lsNewEnd(to->fanout, rec);
    }
    // The other one-sided case: the reader keeps its fanin, but the fanin's list loses the record.
    // The handle is cleared because it points at a list item that is gone.
    void remove_record(node_t *reader, int pin) {
        fanout_rec_t *rec;
        lsRemoveItem(reader->fanin_fanout[pin], &rec);
        reader->fanin_fanout[pin] = nullptr;
        records.push_back(rec);
    }
    // Replaces g's function, keeping the old one for release.
    void set_function(node_t *node, std::vector<std::string> rows) {
        covers.push_back(node->F);
        node->F = tt::cover_of(node->nin, rows);
    }
};

// Builds the whole expected line, for instance "network_check: inconsistency detected at g -- net
// handle messed up". Without a node the " at " part is left out.
std::string message(const char *who, const char *node, const char *text) {
    std::string m = who;
    if (node != nullptr)
        m += std::string(" at ") + node;
    return m + " -- " + text + "\n";
}

const char *const kNet = "network_check: inconsistency detected";
const char *const kNode = "node_check: inconsistency detected";

// A corruption of the fixture and the one report network_check must give.
struct check_case {
    const char *node; // printable name in the message, or none
    const char *text;
    std::function<void(fixture &)> corrupt;
};

// Each case gets its own fixture, so corruptions do not add up. The buffer is compared whole,
// which means a second report after the first would fail the test too.
void expect_reports(const std::vector<check_case> &cases) {
    for (const check_case &r : cases) {
        fixture f;
        r.corrupt(f);
        error_init();
        EXPECT_EQ(network_check(f.net), 0) << r.text;
        // This one message comes from the node check that network_check runs, so it carries that
        // check's prefix.
        const char *who = std::string(r.text) == "node is not SCC-minimal" ? kNode : kNet;
        EXPECT_EQ(error_string(), message(who, r.node, r.text));
    }
}

TEST(Check, ConsistentNetworksPass) {
    fixture f;
    error_init();
    EXPECT_EQ(network_check(f.net), 1);
    EXPECT_STREQ(error_string(), "");
    network_t *copy = network_dup(f.net);
    EXPECT_EQ(network_check(copy), 1);
    network_free(copy);
    // Complementing h gives it an offset beside its onset, so the node check must accept a
    // consistent pair as well.
    node_complement(f.h);
    EXPECT_EQ(node_check(f.h), 1);
    EXPECT_EQ(network_check(f.net), 1);
    EXPECT_STREQ(error_string(), "");
    // Terminals always pass the node check.
    EXPECT_EQ(node_check(f.a), 1);
    EXPECT_EQ(node_check(f.o), 1);
}

TEST(Check, EachNetworkMessage) {
    // The expected name is the one printed after the corruption: o turned into an input prints as
    // "o", and a turned into an output prints as "{a}". For the corrupted fanin list, h's pin 1
    // exists but reads b, not g, while pin 7 lies beyond its two fanins.
    const std::vector<check_case> cases = {
        {"g", "node is not SCC-minimal",
         [](fixture &f) {
             // The cube 11 lies inside 1-, so it is redundant.
             f.set_function(f.g, {"1-", "11"});
         }},
        {"a", "node on network list not in network",
         [](fixture &f) {
             // Static, so that the network a points at outlives the fixture.
             static network_t other;
             f.a->network = &other;
         }},
        {"g", "net handle messed up", [](fixture &f) { f.g->net_handle = f.h->net_handle; }},
        {"g", "a fanin of a node is not in network", [](fixture &f) { f.g->fanin[0] = f.stray(); }},
        {"a", "a fanout of a node is not in network",
         [](fixture &f) { f.add_record(f.a, f.stray(), 0); }},
        // The reader names the network but is not on its list.
        {"a", "a fanout of a node is not in network",
         [](fixture &f) {
             node_t *reader = f.stray();
             reader->network = f.net;
             // The reader's own side is filled in to match the record, leaving its absence from
             // the node list as the fault.
             reader->nin = 1;
             reader->fanin = ALLOC(node_t *, 1);
             reader->fanin[0] = f.a;
             f.add_record(f.a, reader, 0);
         }},
        {"o", "node on PO list is not type PO", [](fixture &f) { f.o->type = PRIMARY_INPUT; }},
        {"{o}", "node on PO list has fanin not 1", [](fixture &f) { f.o->nin = 0; }},
        {"{o}", "node on PO list has fanout not 0", [](fixture &f) { f.add_record(f.o, f.h, 0); }},
        {"{a}", "node on PI list is not type PI", [](fixture &f) { f.a->type = PRIMARY_OUTPUT; }},
        {"a", "node on PI list has fanin not 0",
         [](fixture &f) {
             // The added fanin b is a member of the network, so the earlier membership check
             // passes and the PI list check is the one to report.
             f.a->nin = 1;
             f.a->fanin = ALLOC(node_t *, 1);
             f.a->fanin[0] = f.b;
         }},
        {"{o}", "node has type PO, but is not on PO list",
         [](fixture &f) {
             // The handle takes o off the output list, while the node stays in the network with
             // its type unchanged.
             node_t *data;
             lsRemoveItem(f.o->term_handle, &data);
         }},
        {"a", "node has type PI, but is not on PI list",
         [](fixture &f) {
             node_t *data;
             lsRemoveItem(f.a->term_handle, &data);
         }},
        {"g", "fanout duplicated for some node", [](fixture &f) { f.add_record(f.a, f.g, 0); }},
        {"g", "fanout list of some fanin is corrupted",
         [](fixture &f) { f.remove_record(f.g, 0); }},
        {"g", "fanin list of some fanout is corrupted",
         [](fixture &f) { f.add_record(f.g, f.h, 1); }},
        {"g", "fanin list of some fanout is corrupted",
         [](fixture &f) { f.add_record(f.g, f.h, 7); }},
        {"g", "node type is not PI, PO, or INTERNAL", [](fixture &f) { f.g->type = UNASSIGNED; }},
        {"g", "node name is not in name_table",
         [](fixture &f) { names_table_remove(f.net->name_table, f.g->name); }},
        // g now prints under the name it took.
        {"h", "node doesn't match in name_table",
         [](fixture &f) { f.rename(f.g, &node_t::name, f.h->name); }},
        {nullptr, "name_table contains superfluous entries",
         [](fixture &f) { names_table_add(f.net->name_table, f.stray()); }},
        {"g", "node short_name is not in short_name_table",
         [](fixture &f) { names_table_remove(f.net->short_name_table, f.g->short_name); }},
        {"g", "node doesn't match in short_name_table",
         [](fixture &f) { f.rename(f.g, &node_t::short_name, f.h->short_name); }},
        {nullptr, "short_name_table contains superfluous entries",
         [](fixture &f) {
             // stray() sets only the long name, so the node needs a short name of its own before
             // it goes into this table.
             node_t *n = f.stray();
             n->short_name = util_strsav("zz");
             names_table_add(f.net->short_name_table, n);
         }},
    };
    expect_reports(cases);
}

// With several faults the report is the first in the order of the checks:
// every node check, then membership node by node (a node's own fanins before
// its fanouts), then the terminal lists.
TEST(Check, TheFirstFaultInOrderIsReported) {
    // Each corruption plants two faults and expects the report of the one that is checked first.
    const std::vector<check_case> cases = {
        {"a", "a fanout of a node is not in network",
         [](fixture &f) {
             // Both are membership faults, and a is visited before g.
             f.g->fanin[0] = f.stray();
             f.add_record(f.a, f.stray(), 0);
         }},
        {"g", "a fanin of a node is not in network",
         [](fixture &f) {
             // The fault at h is planted first, but g is visited before h.
             f.add_record(f.h, f.stray(), 0);
             f.g->fanin[1] = f.stray();
         }},
        {"g", "a fanin of a node is not in network",
         [](fixture &f) {
             // Both faults are in g, where the fanins are looked at before the fanouts.
             f.add_record(f.g, f.stray(), 0);
             f.g->fanin[1] = f.stray();
         }},
        {"g", "net handle messed up",
         [](fixture &f) {
             // Within one node the net handle is checked even before the fanouts.
             f.add_record(f.g, f.stray(), 0);
             f.g->net_handle = f.h->net_handle;
         }},
        {"{o}", "node is not SCC-minimal",
         [](fixture &f) {
             // h comes after a in the network, yet its fault wins, since the node checks are
             // finished before membership is looked at.
             f.add_record(f.a, f.stray(), 0);
             f.set_function(f.h, {"1-", "11"});
         }},
        {"b", "a fanout of a node is not in network",
         [](fixture &f) {
             // Membership of b's fanouts comes before the type check on the output list.
             f.add_record(f.b, f.stray(), 0);
             f.o->type = PRIMARY_INPUT;
         }},
    };
    expect_reports(cases);
}

// The fanout lists are walked side by side: a fault at the end of a long
// list is still reported ahead of one in a short list after it.
TEST(Check, AFaultLateInALongListComesFirst) {
    fixture f;
    // With g this gives a 3001 good fanouts ahead of the bad one, against two for b. A walk that
    // stopped at the first bad record it met would name b.
    for (int i = 0; i < 3000; i++)
        nb::gate(f.net, ("r" + std::to_string(i)).c_str(), {f.a}, {"1"});
    f.add_record(f.a, f.stray(), 0);
    f.add_record(f.b, f.stray(), 0);
    error_init();
    EXPECT_EQ(network_check(f.net), 0);
    EXPECT_EQ(error_string(), message(kNet, "a", "a fanout of a node is not in network"));
}

TEST(Check, ANodeListedTwiceFindsItsNameGone) {
    fixture f;
    // The first visit to g accounts for its name, so the second visit finds the name missing
    // although the table itself was never touched.
    lsNewEnd(f.net->nodes, f.g);
    error_init();
    EXPECT_EQ(network_check(f.net), 0);
    EXPECT_EQ(error_string(), message(kNet, "g", "node name is not in name_table"));
    node_t *last;
    // Takes the extra entry off again, so that the network lists g once when it is freed.
    lsDelEnd(f.net->nodes, &last);
}

TEST(Check, EachNodeMessage) {
    struct row {
        const char *text;
        std::function<void(fixture &)> corrupt;
    };
    // g is a AND b. The cover {"1-"} does not depend on b and the empty cover depends on neither
    // fanin, so both fail the minimum base check. As an offset, {"0-"} leaves the minterm 10 in
    // neither cover.
    const std::vector<row> cases = {
        {"internal node does not have a logic function",
         [](fixture &f) {
             // The cover is kept for release before the pointer is cleared; otherwise it would
             // leak.
             f.covers.push_back(f.g->F);
             f.g->F = nullptr;
         }},
        {"node is not minimum base", [](fixture &f) { f.set_function(f.g, {"1-"}); }},
        {"node is not minimum base", [](fixture &f) { f.set_function(f.g, {}); }},
        {"node is not SCC-minimal",
         [](fixture &f) {
             f.set_function(f.g, {"1-", "11"});
         }},
        {"node is not SCC-minimal",
         [](fixture &f) {
             // Two equal cubes contain each other, so a duplicate counts as not minimal.
             f.set_function(f.g, {"10", "10"});
         }},
        {"node cube has a bad literal",
         [](fixture &f) {
             // A cube holds two elements per variable, 2 and 3 being those of b. Removing both
             // leaves b with no allowed value, which is different from the don't care, where both
             // are present.
             f.set_function(f.g, {"1-", "01"});
             set_remove(sf_set(f.g->F, 0), 2);
             set_remove(sf_set(f.g->F, 0), 3);
         }},
        {"node offset cube has a bad literal",
         [](fixture &f) {
             // Elements 0 and 1 belong to a, so here the second offset cube loses both values of
             // a.
             f.g->R = tt::cover_of(2, {"0-", "10"});
             set_remove(sf_set(f.g->R, 1), 0);
             set_remove(sf_set(f.g->R, 1), 1);
         }},
        {"node onset and offset are not disjoint",
         [](fixture &f) {
             // The first two cubes are the right complement of a AND b; the third is the onset
             // cube itself, so the covers overlap.
             f.g->R = tt::cover_of(2, {"0-", "-0", "11"});
         }},
        {"missing minterms from onset union offset",
         [](fixture &f) { f.g->R = tt::cover_of(2, {"0-"}); }},
    };
    for (const row &r : cases) {
        fixture f;
        r.corrupt(f);
        error_init();
        EXPECT_EQ(node_check(f.g), 0) << r.text;
        EXPECT_EQ(error_string(), message(kNode, "g", r.text));
        // The network check reports the same first failure.
        error_init();
        // The check runs again on the same corrupted node, after the buffer has been cleared, so
        // the first report does not show up twice.
        EXPECT_EQ(network_check(f.net), 0) << r.text;
        EXPECT_EQ(error_string(), message(kNode, "g", r.text));
    }
    // The buffer is appended to, not started.
    fixture f;
    f.set_function(f.g, {"1-"});
    error_init();
    error_append("before\n");
    node_check(f.g);
    EXPECT_EQ(error_string(),
              std::string("before\n") + message(kNode, "g", "node is not minimum base"));
}

TEST(Check, ConstantsWithTheirComplements) {
    network_t *net = network_alloc();
    // With no fanins, a cover of one cube without literals is constant one and a cover without
    // cubes is constant zero.
    node_t *one = nb::gate(net, "one", {}, {""});
    node_t *zero = nb::gate(net, "zero", {}, {});
    node_complement(one);
    node_complement(zero);
    error_init();
    EXPECT_EQ(network_check(net), 1) << error_string();
    // The offset of zero is replaced by a cover without cubes. Onset and offset are then both
    // empty, and the single minterm of a constant is in neither.
    sf_free(zero->R);
    zero->R = sf_new(1, 0);
    EXPECT_EQ(node_check(zero), 0);
    EXPECT_EQ(error_string(), message(kNode, "zero", "missing minterms from onset union offset"));
    network_free(net);
}

} // namespace
