// Depth-first and random orders of network leaves.
#include "bdd/ntbdd.h"
#include "netgen.h"

#include <gtest/gtest.h>

#include <set>

namespace {

// Owns a network together with the leaf table and root list that an ordering call takes. The array
// and the table hold only pointers to nodes, and the nodes themselves go with network_free.
struct fixture {
    network_t *network = network_alloc();
    st_table *leaves = st_new_table(st_compare_pointers, st_hash_pointer);
    array_t *roots = array_alloc(sizeof(node_t *), 0);

    node_t *leaf(const char *name) {
        node_t *node = nb::input(network, name);
        // A leaf starts at -1, and the ordering call replaces that with the position at which it
        // reached the leaf.
        st_insert(leaves, node, -1);
        return node;
    }
    void root(node_t *node) { array_insert_last(node_t *, roots, node); }
    int id(node_t *node) {
        // The -99 survives only when the node is no key of the table, which tells a non-leaf from
        // a leaf still at -1.
        int value = -99;
        st_lookup_int(leaves, node, &value);
        return value;
    }
    std::vector<std::string> order(int flag) { return nb::names(order_dfs(roots, leaves, flag)); }
    ~fixture() {
        array_free(roots);
        st_release_table(leaves);
        network_free(network);
    }
};

} // namespace

TEST(OrderDfs, OutputOfAnAnd) {
    fixture f;
    node_t *a = f.leaf("a"), *b = f.leaf("b");
    node_t *g = nb::gate(f.network, "g", {a, b}, {"11"});
    // The root is the output node, yet the expected list ends with its driver g and has no entry
    // for the output itself.
    f.root(nb::output(f.network, g, "out"));
    EXPECT_EQ(f.order(0), (std::vector<std::string>{"a", "b", "g"}));
    // Ids count leaves alone; g is listed but takes no number.
    EXPECT_EQ(f.id(a), 0);
    EXPECT_EQ(f.id(b), 1);
}

TEST(OrderDfs, DeeperRootFirstUnlessRootOrder) {
    for (int flag : {0, 1}) {
        SCOPED_TRACE(flag);
        // Each flag gets a fresh fixture, because a run writes its ids into the leaf table.
        fixture f;
        node_t *a = f.leaf("a"), *b = f.leaf("b"), *c = f.leaf("c"), *d = f.leaf("d");
        node_t *e = f.leaf("e"), *unused = f.leaf("unused");
        // Inserting an existing key replaces its value, so the leaf now holds 42 instead of -1.
        st_insert(f.leaves, unused, 42);
        node_t *shallow = nb::gate(f.network, "shallow", {a, b}, {"11"});
        node_t *inner = nb::gate(f.network, "inner", {c, d}, {"11"});
        node_t *deep = nb::gate(f.network, "deep", {inner, e}, {"1-", "-1"});
        // The shallow root is added first so that root order and depth disagree, and the two flags
        // must give different lists.
        f.root(shallow);
        f.root(deep);
        std::vector<std::string> order = f.order(flag);
        if (flag == 0) {
            // Within deep, inner lies further from the leaves' level than e, so c, d and inner
            // precede e. Skipping the gates, the ids run c 0, d 1, e 2, a 3, b 4.
            EXPECT_EQ(order, (std::vector<std::string>{"c", "d", "inner", "e", "deep", "a", "b",
                                                       "shallow"}));
            EXPECT_EQ(std::vector<int>({f.id(c), f.id(d), f.id(e), f.id(a), f.id(b)}),
                      std::vector<int>({0, 1, 2, 3, 4}));
        } else {
            EXPECT_EQ(order, (std::vector<std::string>{"a", "b", "shallow", "c", "d", "inner", "e",
                                                       "deep"}));
            EXPECT_EQ(std::vector<int>({f.id(a), f.id(b), f.id(c), f.id(d), f.id(e)}),
                      std::vector<int>({0, 1, 2, 3, 4}));
        }
        EXPECT_EQ(f.id(unused), 42) << "a leaf no root reaches keeps its value";
    }
}

// Levels count the gates of the nodes' factored forms, not of their flat
// covers: in a·b + a·c = a·(b + c) the literal a sits one gate nearer the
// output than b and c, and a complemented literal sits behind an inverter.
TEST(OrderDfs, LevelsCountTheGatesOfFactoredForms) {
    fixture f;
    node_t *a = f.leaf("a"), *b = f.leaf("b"), *c = f.leaf("c"), *d = f.leaf("d");
    // The two rows read a·b and a·c, whose common literal a is what factoring pulls out.
    node_t *g = nb::gate(f.network, "g", {a, b, c}, {"11-", "1-1"});
    f.root(nb::gate(f.network, "r", {g, d}, {"11"}));
    // r: g and d at level 1; g = a·(b + c): a at 2, b and c at 3. The search
    // takes the deeper fanins first.
    EXPECT_EQ(f.order(0), (std::vector<std::string>{"b", "c", "a", "g", "d", "r"}));
    EXPECT_EQ(std::vector<int>({f.id(b), f.id(c), f.id(a), f.id(d)}),
              std::vector<int>({0, 1, 2, 3}));

    fixture h;
    node_t *p = h.leaf("p"), *q = h.leaf("q"), *x = h.leaf("x"), *y = h.leaf("y");
    // This root comes first in the array, so its leaves getting the later ids 2 and 3 shows that
    // depth outweighs root order under flag 0.
    h.root(nb::gate(h.network, "plain", {x, y}, {"11"}));
    h.root(nb::gate(h.network, "inverted", {p, q}, {"00"}));
    // p' · q' puts p and q behind an inverter each, one level below x and y.
    EXPECT_EQ(h.order(0), (std::vector<std::string>{"p", "q", "inverted", "x", "y", "plain"}));
    EXPECT_EQ(std::vector<int>({h.id(p), h.id(q), h.id(x), h.id(y)}),
              std::vector<int>({0, 1, 2, 3}));
}

TEST(OrderDfs, ConstantsListedWithoutId) {
    fixture f;
    node_t *a = f.leaf("a");
    // A gate without fanins whose cover has one empty row is the constant 1.
    node_t *one = nb::gate(f.network, "one", {}, {""});
    node_t *g = nb::gate(f.network, "g", {one, a}, {"11"});
    f.root(g);
    // The leaf lies deeper than the constant, so it comes first.
    EXPECT_EQ(f.order(0), (std::vector<std::string>{"a", "one", "g"}));
    EXPECT_EQ(f.id(a), 0);
    // The constant was never entered in the leaf table, and ordering must not add it.
    EXPECT_EQ(f.id(one), -99);
}

// Random networks have no list written out by hand, so the test checks properties instead: fanins
// come before their node, no node is listed twice, and the inputs carry consecutive ids.
TEST(OrderDfs, EveryReachedLeafOnceOnRandomNetworks) {
    for (int seed = 0; seed < 10; seed++) {
        std::mt19937 random(seed);
        network_t *network = netgen::random_network(random, 12, 40, 4);
        st_table *leaves = netgen::input_leaves(network);
        array_t *roots = array_alloc(sizeof(node_t *), 0);
        // The roots are the output nodes in the order the network lists them.
        for (ls_item *item = network->po->first; item != nullptr; item = item->next)
            array_insert_last(node_t *, roots, (node_t *)item->data);
        array_t *order = order_dfs(roots, leaves, 0);
        std::set<node_t *> done;
        std::set<int> ids;
        int reached = 0;
        for (int i = 0; i < array_n(order); i++) {
            node_t *node = array_fetch(node_t *, order, i);
            // The set holds the nodes already passed, so a gate listed ahead of one of its fanins
            // fails here.
            for (int j = 0; j < node->nin && node->type != PRIMARY_INPUT; j++)
                EXPECT_TRUE(done.count(node->fanin[j])) << "fanins first";
            EXPECT_TRUE(done.insert(node).second);
            if (node->type == PRIMARY_INPUT) {
                int id = -1;
                st_lookup_int(leaves, node, &id);
                // The counter moves on only at inputs, so the third input in the list must have id
                // 2 however many gates stand before it.
                EXPECT_EQ(id, reached++) << "ids in the order reached";
                ids.insert(id);
            }
        }
        array_free(order);
        array_free(roots);
        st_release_table(leaves);
        network_free(network);
    }
}

TEST(OrderDfsDeathTest, LeavesWithoutRoots) {
    fixture f;
    f.leaf("a");
    // The call runs in a child process, so the exit ends only the child and the fixture is still
    // destroyed normally here.
    EXPECT_EXIT(
        order_dfs(f.roots, f.leaves, 0), testing::ExitedWithCode(1),
        "^Failed assertion st_count\\(leaves\\) == 0 at line 88 of `dfs_order'\\.\nAbort!\n$");
    // With neither leaves nor roots there is nothing to order, and the result is null, not an
    // empty array.
    fixture empty;
    EXPECT_EQ(order_dfs(empty.roots, empty.leaves, 0), nullptr);
    fixture loose;
    node_t *a = loose.leaf("a");
    node_t *b = nb::input(loose.network, "b"); // not a leaf
    // Input b has no fanins and is not in the leaf table, so the search can neither stop at it nor
    // go below it. That trips the fanin assertion.
    loose.root(nb::gate(loose.network, "g", {a, b}, {"11"}));
    EXPECT_EXIT(order_dfs(loose.roots, loose.leaves, 0), testing::ExitedWithCode(1),
                "^Failed assertion node_num_fanin\\(node\\) > 0 at line 244 of `dfs_order'\\.");
}

// Both runs build new nodes, so the ids may depend only on the sequence of leaves, not on anything
// left from the run before.
TEST(OrderRandom, APermutationThatRepeats) {
    std::vector<int> first;
    for (int run = 0; run < 2; run++) {
        fixture f;
        std::vector<node_t *> leaves;
        for (const char *name : {"a", "b", "c", "d", "e"})
            leaves.push_back(f.leaf(name));
        // The result is null even on success; the order is found only in the ids written to the
        // leaf table. Unlike the depth-first order, this one accepts leaves without roots.
        EXPECT_EQ(order_random(f.roots, f.leaves, 0), nullptr);
        std::vector<int> ids;
        for (node_t *leaf : leaves)
            ids.push_back(f.id(leaf));
        // Five ids can fill the set 0 to 4 only if none repeats, so equal sets prove a
        // permutation.
        std::set<int> distinct(ids.begin(), ids.end());
        EXPECT_EQ(distinct, (std::set<int>{0, 1, 2, 3, 4}));
        if (run == 0)
            first = ids;
        else
            EXPECT_EQ(ids, first) << "runs repeat";
    }
    EXPECT_EQ(order_random_permutation(nullptr, 0), nullptr);
}
