// The priority queue against a reference ordered set under seeded random
// operations, its printer's layout, and the checker's reports.
#include "capture.h"

#include "shell/shell.h"
#include "verify/prioqueue.h"

#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdio>
#include <random>
#include <set>
#include <utility>
#include <vector>

namespace {

// The queue orders by key alone. The id is the item's index in its vector, so a popped pointer can
// be traced back to its reference entry and to the queued and idle lists.
struct item {
    int key;
    int id;
};

// The smallest key ranks first. Comparing instead of subtracting cannot overflow, and ids are
// ignored, so items with equal keys tie.
int compare_items(void *a, void *b) {
    item *x = (item *)a, *y = (item *)b;
    return x->key < y->key ? -1 : x->key > y->key ? 1 : 0;
}

void print_item(void *a) {
    std::fprintf(zebout, "%d", ((item *)a)->key);
}

TEST(PrioQueue, AgreesWithAReferenceUnderRandomOperations) {
    std::mt19937 rng(3);
    for (int round = 0; round < 20; round++) {
        int capacity = 1 + (int)(rng() % 64);
        // The queue holds pointers into this vector, so it gets its full size here and must not
        // grow while the queue lives.
        std::vector<item> items(capacity);
        for (int i = 0; i < capacity; i++)
            items[i] = {0, i};
        prioqueue_t *q = prioqueue_create(capacity, compare_items, print_item);
        std::set<std::pair<int, int>> ref; // (key, id) of queued items
        std::vector<int> queued;
        std::vector<int> idle;
        for (int i = 0; i < capacity; i++)
            idle.push_back(i);
        for (int step = 0; step < 400; step++) {
            // 0 inserts, 1 pops, 2 and 3 change a key. With no idle item left, a 0 falls through
            // to the last branch and acts like a 3; with nothing queued, 2 and 3 change nothing
            // and only the checks below run.
            int op = (int)(rng() % 4);
            if (op == 0 && !idle.empty()) {
                int pos = (int)(rng() % idle.size());
                item &it = items[idle[pos]];
                // The key may be set freely here because the item is idle. Only 20 values for up
                // to 64 items makes ties common.
                it.key = (int)(rng() % 20);
                prioqueue_insert(q, &it);
                ref.insert({it.key, it.id});
                queued.push_back(it.id);
                idle.erase(idle.begin() + pos);
            } else if (op == 1) {
                item *top = (item *)prioqueue_pop(q);
                if (ref.empty()) {
                    ASSERT_EQ(top, nullptr);
                    continue;
                }
                ASSERT_NE(top, nullptr);
                // Equal keys come out in no fixed order: only the key counts.
                ASSERT_EQ(top->key, ref.begin()->first);
                // Erased by the popped item's own pair, not by ref.begin(), because a tie may hand
                // out a different id than the set's first.
                ref.erase({top->key, top->id});
                for (size_t k = 0; k < queued.size(); k++)
                    if (queued[k] == top->id) {
                        queued.erase(queued.begin() + (long)k);
                        break;
                    }
                idle.push_back(top->id);
            } else if (!queued.empty()) {
                item &it = items[queued[rng() % queued.size()]];
                // The reference entry is found by its old key, so it has to go before the key is
                // overwritten.
                ref.erase({it.key, it.id});
                int old = it.key;
                it.key = (int)(rng() % 20);
                ref.insert({it.key, it.id});
                // Op 2 leaves the direction to the queue; otherwise the caller names it, and an
                // unchanged key counts as increased.
                if (op == 2)
                    prioqueue_change_key(q, &it);
                else if (it.key < old)
                    prioqueue_key_decreased(q, &it);
                else
                    prioqueue_key_increased(q, &it);
            }
            ASSERT_EQ(prioqueue_count(q), (int)ref.size());
            item *top = (item *)prioqueue_top(q);
            if (ref.empty())
                ASSERT_EQ(top, nullptr);
            else
                ASSERT_EQ(top->key, ref.begin()->first);
            ASSERT_EQ(prioqueue_check(q), 1);
        }
        prioqueue_free(q);
    }
}

TEST(PrioQueue, DecreasedKeyComesToTheTop) {
    std::vector<item> items = {{5, 0}, {3, 1}, {8, 2}, {4, 3}};
    prioqueue_t *q = prioqueue_create(4, compare_items, print_item);
    for (item &it : items)
        prioqueue_insert(q, &it);
    EXPECT_EQ(prioqueue_top(q), &items[1]);
    items[2].key = 1;
    prioqueue_change_key(q, &items[2]);
    EXPECT_EQ(prioqueue_top(q), &items[2]);
    prioqueue_free(q);
}

TEST(PrioQueue, PrintsOneLevelPerLine) {
    std::vector<item> items;
    // Ascending keys never have to move up on insertion, so the levels read 1, then 2 3, then 4 5
    // 6 7.
    for (int i = 0; i < 7; i++)
        items.push_back({i + 1, i});
    prioqueue_t *q = prioqueue_create(7, compare_items, print_item);
    for (item &it : items)
        prioqueue_insert(q, &it);
    stream_capture out(stream_capture::OUT);
    prioqueue_print(q);
    EXPECT_EQ(out.take(), "priority queue\n\t1 \n\t2 3 \n\t4 5 6 7 \n");
    prioqueue_free(q);
}

// A corrupted queue: the checker reports each broken invariant, addresses
// at the full pointer width.
TEST(PrioQueue, CheckReportsBrokenInvariants) {
    std::vector<item> items = {{1, 0}, {2, 1}, {3, 2}};
    prioqueue_t *q = prioqueue_create(3, compare_items, print_item);
    for (item &it : items)
        prioqueue_insert(q, &it);
    // Break the ordering behind the queue's back.
    items[0].key = 9;
    stream_capture out(stream_capture::OUT);
    EXPECT_EQ(prioqueue_check(q), 0);
    EXPECT_EQ(out.take(), "\nQueue Ordering Mixup:\n\tPosn   1, Entry 9\n\tPosn   2, Entry 2\n"
                          "\nQueue Ordering Mixup:\n\tPosn   1, Entry 9\n\tPosn   3, Entry 3\n");
    // The order is repaired first so that the next check meets position faults alone.
    items[0].key = 1;

    // An entry whose slot holds another entry, and a wrong stored position.
    std::swap(q->Queue[2], q->Queue[3]);
    // The position lines are expected on the error stream and the entry mixup on the output
    // stream, which is still being captured by out.
    stream_capture err(stream_capture::ERR);
    EXPECT_EQ(prioqueue_check(q), 0);
    EXPECT_EQ(err.take(), "\nQueue Position, Computed=2, Stored=3.\nQueue Position, Computed=3, "
                          "Stored=2.");
    std::string text = out.take();
    char expected[128];
    // The addresses differ from run to run, so the expected line is built from the swapped slots
    // and searched for within the text.
    std::snprintf(expected, sizeof expected,
                  "\nEntry Mixup: entry->0x%" PRIxPTR ", actual->0x%" PRIxPTR "\n",
                  (std::uintptr_t)q->Queue[3], (std::uintptr_t)q->Queue[2]);
    EXPECT_NE(text.find(expected), std::string::npos) << text;
    std::swap(q->Queue[2], q->Queue[3]);
    EXPECT_EQ(prioqueue_check(q), 1);
    prioqueue_free(q);
}

TEST(PrioQueueDeathTest, FullQueueAndUnknownItem) {
    item a{1, 0}, b{2, 1};
    prioqueue_t *q = prioqueue_create(1, compare_items, print_item);
    prioqueue_insert(q, &a);
    // A death test runs its statement in a child process, so the queue here still holds just a,
    // and the pops below return a and then null.
    EXPECT_DEATH(prioqueue_insert(q, &b), "Failed assertion .* of `prioqueue'");
    EXPECT_DEATH(prioqueue_change_key(q, &b), "Failed assertion .* of `prioqueue'");
    EXPECT_EQ(prioqueue_pop(q), &a);
    EXPECT_EQ(prioqueue_pop(q), nullptr);
    prioqueue_free(q);
}

} // namespace
