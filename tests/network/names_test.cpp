// Node names: generation, uniqueness on joining a network, renaming, and the
// printable form.
#include "net_builder.h"

#include "foundation/util.h"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <string>
#include <vector>

namespace {

using strings = std::vector<std::string>;

// Resetting on an empty network sets a counter back to 0 without naming.
void reset_counters() {
    // The counters are shared by all networks, so a throwaway one is enough to reset them. Tests
    // that expect exact generated names depend on this, since earlier tests have moved the
    // counters on.
    network_t *empty = network_alloc();
    network_reset_long_names(empty);
    network_reset_short_names(empty);
    network_free(empty);
}

// The table against a map, through growth and removals that shift runs of
// slots back (also across the end of the slots).
TEST(Names, TableKeepsEveryNodeUnderItsOwnName) {
    names_table_t *table = names_table_alloc(0, 0);
    std::vector<node_t *> nodes;
    std::map<std::string, node_t *> expected;
    // A fixed seed gives the same sequence of names on every run, so a failure can be repeated.
    std::mt19937 rng(7);
    for (int k = 0; k < 3000; k++) {
        node_t *node = node_alloc();
        node->name = util_strsav(("n" + std::to_string(rng() % 5000)).c_str());
        // This list keeps every node, including those the table refused, so that all of them can
        // be freed at the end.
        nodes.push_back(node);
        // Adding returns null when the node went in, or the node that already holds the name. With
        // 3000 draws from 5000 names duplicates do occur, and the first holder has to stay.
        node_t *present = names_table_add(table, node);
        auto it = expected.find(node->name);
        EXPECT_EQ(present, it != expected.end() ? it->second : nullptr);
        if (present == nullptr)
            expected[node->name] = node;
        // After every third addition a random name is removed, whether present or not. The result
        // must be 1 or 0, just like the count from map::erase.
        if (k % 3 == 2) {
            std::string gone = "n" + std::to_string(rng() % 5000);
            EXPECT_EQ(names_table_remove(table, gone.c_str()), (int)expected.erase(gone));
        }
    }
    EXPECT_EQ(names_table_count(table), (int)expected.size());
    // Tries every name the generator can produce, so names that were removed or never added must
    // be missing as well.
    for (int k = 0; k < 5000; k++) {
        std::string name = "n" + std::to_string(k);
        auto it = expected.find(name);
        EXPECT_EQ(names_table_find(table, name.c_str()),
                  it != expected.end() ? it->second : nullptr)
            << name;
    }
    // The table only points to the nodes; freeing it leaves them to the loop below.
    names_table_free(table);
    for (node_t *node : nodes)
        node_free(node);
}

// Short names run through the 26 letters first and then repeat them with a number. Index 79 is 3 *
// 26 + 1, so it is the second letter in the third numbered round: b2.
TEST(Names, GeneratedSequences) {
    reset_counters();
    node_t *n = node_alloc();
    strings shorts;
    for (int i = 0; i < 80; i++) {
        node_assign_short_name(n);
        // The string is copied here because the next round replaces n->short_name.
        shorts.push_back(n->short_name);
    }
    EXPECT_EQ(shorts[0], "a");
    EXPECT_EQ(shorts[25], "z");
    EXPECT_EQ(shorts[26], "a0");
    EXPECT_EQ(shorts[51], "z0");
    EXPECT_EQ(shorts[52], "a1");
    EXPECT_EQ(shorts[79], "b2");
    // Assigning again replaces a name the node already has and moves the counter on by one.
    node_assign_name(n);
    EXPECT_STREQ(n->name, "[0]");
    node_assign_name(n);
    EXPECT_STREQ(n->name, "[1]");
    node_free(n);
}

TEST(Names, GeneratedTest) {
    // A generated name needs both brackets and a number directly after the opening one. Text
    // between the number and the closing bracket is tolerated, as in [12x]. The two values around
    // 9223372036854775807 mark the upper end of a signed 64-bit count.
    struct {
        const char *name;
        int generated;
        node_serial_t number;
    } cases[] = {
        {"[12]", 1, 12},
        {"[0]", 1, 0},
        {"[99999999999]", 1, 99999999999LL}, // wider than an int, still a count
        {"[9223372036854775807]", 1, 9223372036854775807LL},
        {"[9223372036854775808]", 0, 0}, // out of range: not generated
        {"[99999999999999999999999]", 0, 0},
        {"[ 7]", 1, 7}, // read as "[%d]" reads it
        {"[-3]", 1, -3},
        {"[12x]", 1, 12},
        {"[x]", 0, 0},
        {"12", 0, 0},
        {"[12", 0, 0},
        {"12]", 0, 0},
        {"[]", 0, 0},
        {"[", 0, 0},
        {"", 0, 0},
    };
    for (auto &c : cases) {
        // The number is compared only for generated names; for the others no value is promised.
        node_serial_t number = -99;
        EXPECT_EQ(name_is_generated(c.name, &number), c.generated) << c.name;
        if (c.generated) {
            EXPECT_EQ(number, c.number) << c.name;
        }
    }
}

// Starts each test with an empty network, and checks it for consistency before it is freed.
struct NamesIn : testing::Test {
    network_t *net = network_alloc();
    void TearDown() override {
        EXPECT_CONSISTENT(net);
        network_free(net);
    }
};

TEST_F(NamesIn, JoiningGivesMissingNamesAndRenamesGeneratedClashes) {
    node_t *a = node_alloc();
    network_add_primary_input(net, a);
    node_serial_t n;
    EXPECT_TRUE(name_is_generated(a->name, &n));
    ASSERT_NE(a->short_name, nullptr);

    // A file may name nodes like generated ones; the newcomer moves. (A
    // number no counter reaches in a test run.)
    node_t *x = nb::input(net, "[900000000000]");
    node_t *y = nb::input(net, "[900000000000]");
    EXPECT_STREQ(x->name, "[900000000000]");
    EXPECT_STRNE(y->name, "[900000000000]");
    EXPECT_TRUE(name_is_generated(y->name, nullptr));

    // Short names given by a reader move on a clash too.
    node_t *s = node_alloc();
    s->name = util_strsav("s");
    // s gets its own copy of a's short name, since each node holds a separate string.
    s->short_name = util_strsav(a->short_name);
    network_add_primary_input(net, s);
    EXPECT_STRNE(s->short_name, a->short_name);
}

TEST_F(NamesIn, GeneratedNamesStayClearOfTheDontCareNetwork) {
    network_t *dc = network_alloc();
    // The link has to be in place before x is added. net itself has no node called [5], so only
    // the look into dc can make x move.
    net->dc_network = dc;
    nb::input(dc, "[5]");
    node_t *x = nb::input(net, "[5]");
    EXPECT_STRNE(x->name, "[5]");
    EXPECT_CONSISTENT(dc);
}

// A name that does not look generated is never changed silently; the second node that asks for it
// ends the program.
TEST_F(NamesIn, AddingAGivenNameTwiceIsFatal) {
    nb::input(net, "out");
    EXPECT_FATAL(nb::input(net, "out"), "network_util",
                 "attempt to add node with same name as some existing node");
}

TEST_F(NamesIn, AnOutputTakesItsDriversNames) {
    node_t *a = nb::input(net, "a");
    node_t *g = nb::gate(net, "g", {a}, {"0"});
    // The short name is copied first because it moves to the output, after which g has another
    // one.
    char *short_name = util_strsav(g->short_name);
    // The output takes over both names and the driver gets generated ones, so looking up "g" now
    // finds o and no longer the gate.
    node_t *o = network_add_primary_output(net, g);
    EXPECT_STREQ(o->name, "g");
    EXPECT_STREQ(o->short_name, short_name);
    EXPECT_TRUE(name_is_generated(g->name, nullptr));
    EXPECT_EQ(network_find_node(net, "g"), o);
    util_release(short_name);
    // This variant works the other way round: the driver keeps its name and the new output gets a
    // generated one.
    node_t *k = network_add_po_keep_name(net, a);
    EXPECT_STREQ(a->name, "a");
    EXPECT_TRUE(name_is_generated(k->name, nullptr));
}

TEST_F(NamesIn, PrintableNames) {
    node_t *a = nb::input(net, "a");
    node_t *b = nb::input(net, "b");
    node_t *g = nb::gate(net, "g", {a, b}, {"11"});
    node_t *x = nb::output(net, g, "x");
    // y first takes the name g from the gate and is then renamed. The gate is left with a
    // generated name, which does not show because it prints as the list of its real outputs.
    node_t *y = network_add_primary_output(net, g);
    network_change_name(net, y, util_strsav("y"));
    node_t *h = nb::gate(net, "h", {a}, {"0"});
    EXPECT_STREQ(node_name(g), "{x,y}");
    EXPECT_STREQ(node_name(x), "{x}");
    EXPECT_STREQ(node_name(a), "a");
    EXPECT_STREQ(node_name(h), "h");
    // The buffer is shared: the next call overwrites the last.
    char *first = node_name(g);
    node_name(x);
    EXPECT_STREQ(first, "{x}");

    // A latch input is not a real output: it shows its driver when it is
    // the driver's only output, and a driver shows only its real outputs.
    node_t *l = nb::gate(net, "l", {b}, {"1"});
    // lin is the only output of l at first, so it prints as its driver does. l has no real output,
    // because lin belongs to a latch, and prints its own name.
    node_t *lin = nb::output(net, l, "lin");
    node_t *lout = nb::input(net, "lout");
    latch_t *latch;
    network_create_latch(net, &latch, lin, lout);
    EXPECT_STREQ(node_name(lin), l->name);
    EXPECT_STREQ(node_name(l), l->name);
    // The new output takes the name of l and gives l a second output. lin therefore no longer
    // stands for its driver and prints itself in braces, while l prints its one real output.
    node_t *z = network_add_primary_output(net, l);
    EXPECT_STREQ(node_name(lin), "{lin}");
    EXPECT_STREQ(node_name(l), ("{" + std::string(z->name) + "}").c_str());

    // Outside a network: the long name, generated when missing.
    node_t *loose = node_alloc();
    EXPECT_TRUE(name_is_generated(node_name(loose), nullptr));
    // The call above has already given the node a name, so this one returns that same string and
    // not the shared buffer.
    EXPECT_EQ(node_name(loose), loose->name);
    node_free(loose);

    // A printable name of any length.
    std::string long_name(5000, 'q');
    node_t *w = nb::gate(net, "w", {a}, {"1"});
    node_t *wo = network_add_primary_output(net, w);
    network_change_name(net, wo, util_strsav(long_name.c_str()));
    EXPECT_EQ(std::string(node_name(w)), "{" + long_name + "}");
}

TEST_F(NamesIn, RenamingKeepsTheTablesInStep) {
    node_t *a = nb::input(net, "a");
    node_t *b = nb::input(net, "b");
    network_change_name(net, a, util_strsav("alpha"));
    EXPECT_EQ(network_find_node(net, "alpha"), a);
    EXPECT_EQ(network_find_node(net, "a"), nullptr);
    change_short_name(net, b, util_strsav("zz"));
    EXPECT_EQ(names_table_find(net->short_name_table, "zz"), b);
    // Before the swap a is alpha, while b is b with the short name zz. Both kinds of name change
    // places, and each table must then find the other node under them.
    network_swap_names(net, a, b);
    EXPECT_STREQ(a->name, "b");
    EXPECT_STREQ(b->name, "alpha");
    EXPECT_STREQ(a->short_name, "zz");
    EXPECT_CONSISTENT(net);
}

TEST_F(NamesIn, RenamingErrorsAreFatal) {
    node_t *a = nb::input(net, "a");
    nb::input(net, "b");
    EXPECT_FATAL(network_change_name(net, a, util_strsav("b")), "network_util",
                 "network_change_name: node with same name already exists");
    // This node has both names but stands in no table of net, so renaming it fails at the lookup
    // of the old name.
    node_t *loose = node_alloc();
    loose->name = util_strsav("nowhere");
    loose->short_name = util_strsav("nw");
    EXPECT_FATAL(network_change_name(net, loose, util_strsav("c")), "network_util",
                 "network_change_name: node not found in name table");
    EXPECT_FATAL(change_short_name(net, loose, util_strsav("c")), "names",
                 "change_short_name: node not found in name table");
    EXPECT_FATAL(change_short_name(net, a, util_strsav(network_find_node(net, "b")->short_name)),
                 "names", "change_short_name: node with same name already exists");
    EXPECT_EXIT(network_swap_names(net, a, loose), testing::ExitedWithCode(1),
                nb::failed_assertion("names"));
    node_free(loose);
}

TEST_F(NamesIn, RehashFindsDuplicates) {
    node_t *a = nb::input(net, "a");
    node_t *b = nb::input(net, "b");
    network_rehash_names(net, 1, 1);
    EXPECT_CONSISTENT(net);
    // The duplicate is made in a child process by writing to b->name directly, past the functions
    // that keep the table in step. In this process b keeps its name and TearDown finds net
    // consistent.
    EXPECT_EXIT(
        {
            util_release(b->name);
            b->name = util_strsav(a->name);
            network_rehash_names(net, 1, 0);
        },
        testing::ExitedWithCode(1), nb::failed_assertion("names"));
}

TEST_F(NamesIn, ResetsRenameInListOrder) {
    // g0 is created before the inputs and so comes first in the node list. This separates the two
    // orders: the short reset serves it fourth, as d, while the long reset names it [0].
    node_t *g0 = nb::gate(net, nullptr, {}, {""});
    node_t *a = nb::input(net, "a");
    node_t *b = nb::input(net, "b");
    node_t *g = nb::gate(net, nullptr, {a, b}, {"11"});
    node_t *o = nb::output(net, g, "o");
    network_reset_short_names(net);
    // Inputs, then outputs, then the rest in list order.
    EXPECT_STREQ(a->short_name, "a");
    EXPECT_STREQ(b->short_name, "b");
    EXPECT_STREQ(o->short_name, "c");
    EXPECT_STREQ(g0->short_name, "d");
    EXPECT_STREQ(g->short_name, "e");
    // Only generated long names are replaced. a and o keep theirs and use up no number, so g
    // follows g0 directly as [1].
    network_reset_long_names(net);
    EXPECT_STREQ(g0->name, "[0]");
    EXPECT_STREQ(g->name, "[1]");
    EXPECT_STREQ(a->name, "a");
    EXPECT_STREQ(o->name, "o");
}

// A leading blank in a name marks the node for renaming. Both marked nodes get distinct generated
// names, while a, which has no blank, is left alone.
TEST_F(NamesIn, UniquifyRenamesBlankMarkedNodes) {
    node_t *a = nb::input(net, "a");
    node_t *aux = nb::gate(net, " aux", {a}, {"1"});
    node_t *aux2 = nb::gate(net, " aux2", {a}, {"0"});
    network_uniquify_names(net);
    EXPECT_TRUE(name_is_generated(aux->name, nullptr));
    EXPECT_TRUE(name_is_generated(aux2->name, nullptr));
    EXPECT_STRNE(aux->name, aux2->name);
    EXPECT_STREQ(a->name, "a");
}

} // namespace
