// Node records and daemons.
#include "net_builder.h"

#include "foundation/util.h"
#include "network/factor.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

// Daemons stay registered for the life of the process, so the test ones are
// registered once and record only while a test listens.
std::vector<std::string> *heard = nullptr;

// Writes down who ran and whether it was given one node or two. Pointers are left out so that the
// lines can be compared with fixed text.
void hear(const char *who, node_t *node, node_t *other) {
    if (heard == nullptr)
        return;
    std::string line = who;
    line += other != nullptr ? " two" : " one";
    (void)node;
    heard->push_back(line);
}

// A and B are two daemons of the same kind. Only with a pair can a test see the order in which
// they run.
void alloc_a(node_t *n) {
    hear("alloc A", n, nullptr);
}
void alloc_b(node_t *n) {
    hear("alloc B", n, nullptr);
}
void invalid_a(node_t *n) {
    hear("invalid A", n, nullptr);
}
// A duplication daemon receives the old node first and the new one second, which shows up as "two"
// in the record.
void dup_a(node_t *o, node_t *n) {
    hear("dup A", o, n);
}
void dup_b(node_t *o, node_t *n) {
    hear("dup B", o, n);
}

// What a release daemon sees of the node.
struct free_view {
    // All but the last flag are true when that part is already gone or zero. The flag slots is the
    // reverse: true while both package pointers are still in place.
    bool names, fanins, fanout, handles, covers, nin, slots;
};
// Recording is on only while this points to a vector. Its own address also serves as the mark put
// into the package slots.
std::vector<free_view> *freed = nullptr;
void note_free(node_t *n) {
    if (freed == nullptr)
        return;
    // The values fill free_view by position, so their order must follow the declaration of its
    // fields.
    freed->push_back({n->name == nullptr && n->short_name == nullptr, n->fanin == nullptr,
                      n->fanout == nullptr, n->fanin_fanout == nullptr,
                      n->F == nullptr && n->D == nullptr && n->R == nullptr, n->nin == 0,
                      n->simplify == (void *)&freed && n->buffer == (void *)&freed});
}

// A second registration would make each daemon run twice and double the recorded lines. B is
// registered after A, so B is expected first.
void register_once() {
    static bool done = false;
    if (done)
        return;
    node_register_daemon(DAEMON_ALLOC, alloc_a);
    node_register_daemon(DAEMON_ALLOC, alloc_b);
    node_register_daemon(DAEMON_INVALID, invalid_a);
    node_register_daemon(DAEMON_DUP, dup_a);
    node_register_daemon(DAEMON_DUP, dup_b);
    node_register_daemon(DAEMON_FREE, note_free);
    done = true;
}

// Listening ends in TearDown because lines dies with the fixture, while the daemons go on running
// for nodes of later tests.
struct Daemons : testing::Test {
    std::vector<std::string> lines;
    void SetUp() override {
        register_once();
        heard = &lines;
    }
    void TearDown() override { heard = nullptr; }
};

// A duplicate takes a new id from the same counter instead of the id of its original.
TEST(Node, IdsGrowByOneAndCompareThreeWay) {
    node_t *a = node_alloc();
    node_t *b = node_alloc();
    node_t *c = node_dup(a);
    EXPECT_EQ(b->id, a->id + 1);
    EXPECT_EQ(c->id, b->id + 1);
    EXPECT_EQ(a->type, UNASSIGNED);
    // Ids far apart must not wrap through a subtraction.
    node_t big{}, small{};
    // The two ids differ by 2^41, whose low 32 bits are all zero. A difference cut down to a
    // 32-bit int would call them equal.
    big.id = (node_serial_t)1 << 40;
    small.id = -((node_serial_t)1 << 40);
    // The comparison takes pointers to array elements, as a sort of node pointers needs. The first
    // and last entries are the same node and give 0.
    node_t *pair[] = {&big, &small, &big};
    EXPECT_EQ(node_compare_id(&pair[0], &pair[1]), 1);
    EXPECT_EQ(node_compare_id(&pair[1], &pair[0]), -1);
    EXPECT_EQ(node_compare_id(&pair[0], &pair[2]), 0);
    node_free(a);
    node_free(b);
    node_free(c);
    node_free(nullptr);
    EXPECT_EQ(node_dup(nullptr), nullptr);
}

// The copy owns its names, fanin array and covers, but points to the same fanin nodes. Scratch
// values and package data start empty.
TEST(Node, DupCopiesNamesFunctionAndFaninsButNoFanoutsOrNetwork) {
    network_t *net = network_alloc();
    node_t *a = nb::input(net, "a");
    node_t *b = nb::input(net, "b");
    node_t *g = nb::gate(net, "g", {a, b}, {"1-", "01"});
    g->D = nb::cover(2, {"11"});
    g->is_dup_free = 1;
    g->fanout_changed = 1;
    g->work_index = 7;
    node_slots(g)->atpg =
        (atpg_clause_info_t *)g; // any non-null mark: the copy must not take it over
    nb::output(net, g, "out");

    node_t *c = node_dup(g);
    EXPECT_EQ(c->work_index, 0);
    EXPECT_EQ(node_slots_of(c)->atpg, nullptr);
    EXPECT_STREQ(c->name, g->name);
    EXPECT_NE(c->name, g->name);
    EXPECT_STREQ(c->short_name, g->short_name);
    EXPECT_EQ(c->type, INTERNAL);
    ASSERT_EQ(c->nin, 2);
    EXPECT_NE(c->fanin, g->fanin);
    EXPECT_EQ(c->fanin[0], a);
    EXPECT_EQ(c->fanin[1], b);
    // The original drives one output, so an empty list shows that fanouts were not copied.
    EXPECT_EQ(lsLength(c->fanout), 0);
    EXPECT_EQ(c->fanin_fanout, nullptr);
    EXPECT_EQ(c->network, nullptr);
    EXPECT_EQ(c->copy, nullptr);
    EXPECT_EQ(c->is_dup_free, 1u);
    EXPECT_EQ(c->fanout_changed, 1u);
    ASSERT_NE(c->F, nullptr);
    EXPECT_NE(c->F, g->F);
    EXPECT_EQ(c->F->count, 2);
    ASSERT_NE(c->D, nullptr);
    EXPECT_EQ(c->R, nullptr);
    // The copy has a and b as fanins without being entered in their fanout lists; otherwise the
    // network would hold links to a node outside it.
    EXPECT_CONSISTENT(net);
    // The mark is no real clause record, so it is taken out before the network releases the node.
    node_slots(g)->atpg = nullptr;
    node_free(c);
    network_free(net);
}

TEST_F(Daemons, EachKindRunsNewestFirstWithItsArguments) {
    node_t *n = node_alloc();
    EXPECT_EQ(lines, (std::vector<std::string>{"alloc B one", "alloc A one"}));
    lines.clear();
    // A duplicate is allocated before it is filled, so the allocation daemons run ahead of the
    // duplication daemons.
    node_t *m = node_dup(n);
    EXPECT_EQ(lines,
              (std::vector<std::string>{"alloc B one", "alloc A one", "dup B two", "dup A two"}));
    lines.clear();
    n->F = nb::cover(0, {""});
    n->D = nb::cover(0, {});
    n->R = nb::cover(0, {});
    n->is_dup_free = n->is_scc_minimal = 1;
    // Invalidation drops what was derived from the function, the covers D and R and the two flags,
    // but keeps F.
    node_invalidate(n);
    EXPECT_EQ(lines, (std::vector<std::string>{"invalid A one"}));
    EXPECT_EQ(n->D, nullptr);
    EXPECT_EQ(n->R, nullptr);
    EXPECT_NE(n->F, nullptr);
    EXPECT_EQ(n->is_dup_free, 0u);
    EXPECT_EQ(n->is_scc_minimal, 0u);
    node_free(n);
    node_free(m);
}

// Daemons of the release kind run last, when names, fanins, fanouts and covers are gone, yet can
// still reach the package pointers to release what hangs there.
TEST_F(Daemons, ReleaseDaemonsFindEverythingReleasedButThePackageSlots) {
    std::vector<free_view> views;
    freed = &views;
    network_t *net = network_alloc();
    node_t *a = nb::input(net, "a");
    // The same fanin twice gives the node two links to one driver, and both have to be undone by
    // the deletion.
    node_t *g = nb::loose("g", {a, a}, {"11"});
    g->D = nb::cover(2, {"1-"});
    g->R = nb::cover(2, {"0-"});
    network_add_node(net, g);
    g->simplify = &freed;
    g->buffer = &freed;
    network_delete_node(net, g);
    // Switched off before the network is freed, since the release of the remaining nodes would add
    // more views.
    freed = nullptr;
    ASSERT_EQ(views.size(), 1u);
    const free_view &v = views[0];
    EXPECT_TRUE(v.names && v.fanins && v.fanout && v.handles && v.covers && v.nin);
    EXPECT_TRUE(v.slots);
    EXPECT_CONSISTENT(net);
    network_free(net);
}

TEST(NodeDeath, BadDaemonKindsAreFatal) {
    // 4 and -1 try both ends of the range, and 100 lies far outside it.
    for (int kind : {4, -1, 100}) {
        EXPECT_FATAL(node_register_daemon(kind, alloc_a), "nodeutil",
                     "node_register_daemon: bad daemon type");
    }
}

// The body runs in a child process. In this one the daemons must stay, because register_once would
// not register them again. Exit code 0 means no daemon spoke, 2 means one did.
TEST(NodeDeath, DiscardingDaemonsEmptiesEveryList) {
    EXPECT_EXIT(
        {
            register_once();
            std::vector<std::string> lines;
            heard = &lines;
            node_discard_all_daemons();
            node_t *n = node_alloc();
            node_t *m = node_dup(n);
            node_invalidate(n);
            node_free(n);
            node_free(m);
            std::exit(lines.empty() ? 0 : 2);
        },
        testing::ExitedWithCode(0), "");
}

TEST(Node, WorkSlotHoldsOneWordUntilFreed) {
    node_t *n = node_alloc();
    node_work_slot_free(n); // nothing attached: nothing happens
    node_work_slot_alloc(n);
    ASSERT_NE(node_slots_of(n)->work_slot, nullptr);
    // The slot points to one pointer-sized word, which has to start out null.
    EXPECT_EQ(*(void **)node_slots_of(n)->work_slot, nullptr);
    node_work_slot_free(n);
    EXPECT_EQ(node_slots_of(n)->work_slot, nullptr);
    node_free(n);
}

// A plain node carries no package record: reading the slots, invalidating
// and releasing must not make one (every released node passes there), and
// the first slot set makes one that its release takes along.
TEST(Node, PackageRecordIsMadeOnlyWhenASlotIsSet) {
    node_t *n = node_alloc();
    // Reading gives a usable record with all fields null even though the node has none, so callers
    // need no null test.
    const node_slots_t *none = node_slots_of(n);
    EXPECT_TRUE(none->factored == nullptr && none->delay == nullptr && none->map == nullptr &&
                none->bdd == nullptr && none->atpg == nullptr && none->work_slot == nullptr &&
                none->bin == nullptr);
    node_invalidate(n);
    factor_free(n);
    node_work_slot_free(n);
    EXPECT_EQ(n->slots, nullptr);
    // Unlike node_slots_of, this access creates the record, so it belongs only where something is
    // to be stored. The address of a local is just a non-null mark.
    node_slots(n)->bin = &none;
    ASSERT_NE(n->slots, nullptr);
    EXPECT_EQ(node_slots_of(n), n->slots);
    EXPECT_EQ(node_slots_of(n)->bin, &none);
    EXPECT_EQ(node_slots_of(n)->map, nullptr);
    // The mark is cleared so that the release does not meet a pointer to a local variable.
    node_slots(n)->bin = nullptr;
    node_free(n);
}

TEST(Node, ArrayDupCopiesThePointers) {
    node_t *a = node_alloc(), *b = node_alloc();
    node_t *arr[] = {a, b, a};
    // Repeated entries are copied as they are. Only the array is new, so it is released apart from
    // the nodes.
    node_t **copy = node_array_dup(arr, 3);
    EXPECT_EQ(copy[0], a);
    EXPECT_EQ(copy[1], b);
    EXPECT_EQ(copy[2], a);
    util_release(copy);
    node_free(a);
    node_free(b);
}

TEST(Node, CubeAndLiteralAccess) {
    // The fanins can be null because only the cover is read. The codes are 1 for '0', 2 for '1'
    // and 3 for '-', so "10-" reads as 2, 1, 3.
    node_t *n = nb::loose("n", {nullptr, nullptr, nullptr}, {"10-", "-01"});
    EXPECT_EQ(node_get_literal(node_get_cube(n, 0), 0), 2);
    EXPECT_EQ(node_get_literal(node_get_cube(n, 0), 1), 1);
    EXPECT_EQ(node_get_literal(node_get_cube(n, 0), 2), 3);
    EXPECT_EQ(node_get_literal(node_get_cube(n, 1), 1), 1);
    EXPECT_EQ(node_get_literal(node_get_cube(n, 1), 2), 2);
    // Two cubes allow the indices 0 and 1, so 2 is the first one past the end.
    EXPECT_FATAL(node_get_cube(n, 2), "node", "node_get_cube: cube index out of bounds");
    EXPECT_FATAL(node_get_cube(n, -1), "node", "node_get_cube: cube index out of bounds");
    EXPECT_FATAL(node_get_literal(nullptr, 0), "node", "node_get_literal: bad cube");
    sf_free(n->F);
    // Must be set to null after the release, both to reach the missing-function case and to keep
    // node_free from releasing the cover again.
    n->F = nullptr;
    EXPECT_FATAL(node_get_cube(n, 0), "node", "node_get_cube: node does not have a function");
    EXPECT_FATAL(node_macro_error(3), "node", "error code unused");
    node_free(n);
}

} // namespace
