/*
 * Exercises a doubly linked list that holds its data as untyped pointers. Many tests carry small
 * integers inside those pointers with word() and value(), and check the state with contents(),
 * which walks the list both ways. The list is driven through its ends, through handles that name
 * items, and through generators, which stand between two items and serve for stepping, inserting
 * and deleting. Further tests cover walks steered by callback codes, sorting, dropping repeats,
 * copying, and a head kept inside another record. Generators are finished before their list is
 * destroyed.
 */
#include "foundation/list.h"

#include "foundation/util.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace {

// The integer itself is stored in the pointer, so there is no memory behind a datum to free, and
// word(0) is the null pointer.
lsGeneric word(long v) {
    return (lsGeneric)(std::intptr_t)v;
}
long value(lsGeneric d) {
    return (long)(std::intptr_t)d;
}

lsList make(const std::vector<long> &values) {
    lsList list = lsNewList();
    for (long v : values)
        lsNewEnd(list, word(v));
    return list;
}

// The data front to back, checked against the back-to-front order and the
// length so that the prev links and last pointer are verified as well.
std::vector<long> contents(lsList list) {
    // back grows at its front, so both vectors come out in list order and can be compared
    // directly.
    std::vector<long> fwd, back;
    lsGenerator gen = lsGenFirst(list);
    lsGeneric d;
    while (lsGenNext(gen, &d) == LS_OK)
        fwd.push_back(value(d));
    lsFinish(gen);
    gen = lsGenLast(list);
    while (lsGenPrev(gen, &d) == LS_OK)
        back.insert(back.begin(), value(d));
    lsFinish(gen);
    EXPECT_EQ(fwd, back);
    EXPECT_EQ((int)fwd.size(), lsLength(list));
    return fwd;
}

TEST(List, EndsOfAnEmptyList) {
    lsList list = lsNewList();
    // d and h start out non-null so that the checks below prove that a failed call writes null to
    // them.
    lsGeneric d = word(5);
    lsHandle h = (lsHandle)&d;
    EXPECT_EQ(lsFirstItem(list, &d, &h), LS_NO_ITEM);
    EXPECT_EQ(d, nullptr);
    EXPECT_EQ(h, nullptr);
    d = word(5);
    EXPECT_EQ(lsLastItem(list, &d), LS_NO_ITEM);
    EXPECT_EQ(d, nullptr);
    d = word(5);
    EXPECT_EQ(lsDelBegin(list, &d), LS_NO_ITEM);
    EXPECT_EQ(d, nullptr);
    EXPECT_EQ(lsDelEnd(list, &d), LS_NO_ITEM);
    lsGenerator gen = lsGenFirst(list);
    // Stepping off either end gives LS_NO_ITEM, whereas deleting where the generator has no
    // neighbour gives LS_NO_SUCH_ITEM.
    EXPECT_EQ(lsGenNext(gen, &d), LS_NO_ITEM);
    EXPECT_EQ(lsGenPrev(gen, &d), LS_NO_ITEM);
    EXPECT_EQ(lsDelBefore(gen, &d), LS_NO_SUCH_ITEM);
    EXPECT_EQ(lsDelAfter(gen, &d), LS_NO_SUCH_ITEM);
    lsFinish(gen);
    EXPECT_EQ(lsDestroy(list, nullptr), LS_OK);
}

TEST(List, EndOperationsTable) {
    struct Op {
        const char *op;
        long arg;
        lsStatus status;
        long out; // datum given back, when any
        std::vector<long> after;
    };
    // The steps share one list, so each row starts from the after column of the row above it. d is
    // reset to null for each step, which is why calls that give back no datum expect out to be 0.
    const std::vector<Op> ops = {
        {"end", 2, LS_OK, 0, {2}},        {"begin", 1, LS_OK, 0, {1, 2}},
        {"end", 3, LS_OK, 0, {1, 2, 3}},  {"first", 0, LS_OK, 1, {1, 2, 3}},
        {"last", 0, LS_OK, 3, {1, 2, 3}}, {"delbegin", 0, LS_OK, 1, {2, 3}},
        {"delend", 0, LS_OK, 3, {2}},     {"delend", 0, LS_OK, 2, {}},
        {"delend", 0, LS_NO_ITEM, 0, {}},
    };
    lsList list = lsNewList();
    for (const Op &o : ops) {
        std::string op = o.op;
        lsGeneric d = nullptr;
        lsStatus st;
        if (op == "end")
            st = lsNewEnd(list, word(o.arg));
        else if (op == "begin")
            st = lsNewBegin(list, word(o.arg));
        else if (op == "first")
            st = lsFirstItem(list, &d);
        else if (op == "last")
            st = lsLastItem(list, &d);
        else if (op == "delbegin")
            st = lsDelBegin(list, &d);
        else
            st = lsDelEnd(list, &d);
        EXPECT_EQ(st, o.status) << op;
        EXPECT_EQ(value(d), o.out) << op;
        EXPECT_EQ(contents(list), o.after) << op;
    }
    lsDestroy(list, nullptr);
}

TEST(List, HandlesNameTheirItems) {
    lsList list = lsNewList();
    lsHandle h1, h2, h3;
    lsNewEnd(list, word(1), &h1);
    lsNewEnd(list, word(2), &h2);
    lsNewBegin(list, word(0), &h3);
    EXPECT_EQ(lsHandleList(h2), list);
    EXPECT_EQ(lsHandleList(nullptr), nullptr);
    EXPECT_EQ(value(lsHandleData(h2)), 2);

    long d = 0;
    // The list is {0, 1, 2}. The generator starts just before item 2, so lsGenNext gives 2, and
    // the call itself also hands back the datum of the handle.
    lsGenerator gen = lsGenFromHandle(h2, (lsGeneric *)&d, LS_POS_BEFORE);
    EXPECT_EQ(d, 2);
    lsGeneric g;
    EXPECT_EQ(lsGenNext(gen, &g), LS_OK);
    EXPECT_EQ(value(g), 2);
    lsFinish(gen);
    // After item 2 is the end of the list, so there is no next item and 2 is reached backwards.
    gen = lsGenFromHandle(h2, &g, LS_POS_AFTER);
    EXPECT_EQ(lsGenNext(gen, &g), LS_NO_ITEM);
    EXPECT_EQ(lsGenPrev(gen, &g), LS_OK);
    EXPECT_EQ(value(g), 2);
    lsFinish(gen);
    // A position that is neither of the two codes gives a null generator, so there is nothing to
    // finish.
    EXPECT_EQ(lsGenFromHandle(h2, &g, 3), nullptr);

    // Removal by handle, from the middle and both ends.
    EXPECT_EQ(lsRemoveItem(h1, &g), LS_OK);
    EXPECT_EQ(value(g), 1);
    EXPECT_EQ(contents(list), (std::vector<long>{0, 2}));
    EXPECT_EQ(lsRemoveItem(h3, &g), LS_OK);
    EXPECT_EQ(lsRemoveItem(h2, &g), LS_OK);
    EXPECT_EQ(contents(list), std::vector<long>{});
    lsNewEnd(list, word(9), &h1);
    EXPECT_EQ(contents(list), std::vector<long>{9});
    lsDestroy(list, nullptr);
}

TEST(List, InsertionsThroughAGenerator) {
    lsList list = make({1, 2});
    lsGeneric d;
    // At the end: lsInsertBefore appends, lsGenPrev then gives the new datum.
    lsGenerator gen = lsGenLast(list);
    // With a bar for the generator, 1 2 | becomes 1 2 3 |, so the new item lies behind it.
    lsInsertBefore(gen, word(3));
    EXPECT_EQ(lsGenPrev(gen, &d), LS_OK);
    EXPECT_EQ(value(d), 3);
    EXPECT_EQ(lsGenNext(gen, &d), LS_OK); // back over 3
    EXPECT_EQ(lsGenNext(gen, &d), LS_NO_ITEM);
    lsFinish(gen);
    // At the front: lsInsertAfter prepends, lsGenNext then gives it.
    gen = lsGenFirst(list);
    lsInsertAfter(gen, word(0));
    EXPECT_EQ(lsGenNext(gen, &d), LS_OK);
    EXPECT_EQ(value(d), 0);
    // In the middle (between 0 and 1): before leaves lsGenNext alone.
    lsHandle h;
    lsInsertBefore(gen, word(10), &h);
    EXPECT_EQ(value(lsHandleData(h)), 10);
    EXPECT_EQ(lsGenNext(gen, &d), LS_OK);
    EXPECT_EQ(value(d), 1);
    // The insertion before made 0 10 | 1 and the step over 1 made 0 10 1 | 2 3; this call gives 0
    // 10 1 | 11 2 3, so the new item is the next one.
    lsInsertAfter(gen, word(11));
    EXPECT_EQ(lsGenNext(gen, &d), LS_OK);
    EXPECT_EQ(value(d), 11);
    lsFinish(gen);
    EXPECT_EQ(contents(list), (std::vector<long>{0, 10, 1, 11, 2, 3}));
    lsDestroy(list, nullptr);
}

TEST(List, DeletionsThroughAGenerator) {
    lsList list = make({1, 2, 3, 4});
    lsGeneric d;
    lsGenerator gen = lsGenFirst(list);
    EXPECT_EQ(lsDelBefore(gen, &d), LS_NO_SUCH_ITEM);
    EXPECT_EQ(d, nullptr);
    EXPECT_EQ(lsDelAfter(gen, &d), LS_OK); // the first item
    EXPECT_EQ(value(d), 1);
    lsGenNext(gen, &d);
    lsGenNext(gen, &d); // between 3 and 4
    // The list goes from 2 3 | 4 to 2 | 4 and then to 2 |. The generator stays usable when either
    // neighbour is deleted, and lsGenPrev afterwards finds 2.
    EXPECT_EQ(lsDelBefore(gen, &d), LS_OK);
    EXPECT_EQ(value(d), 3);
    EXPECT_EQ(lsDelAfter(gen, &d), LS_OK); // the last item
    EXPECT_EQ(value(d), 4);
    EXPECT_EQ(lsDelAfter(gen, &d), LS_NO_SUCH_ITEM);
    EXPECT_EQ(lsGenPrev(gen, &d), LS_OK);
    EXPECT_EQ(value(d), 2);
    lsFinish(gen);
    EXPECT_EQ(contents(list), std::vector<long>{2});
    lsDestroy(list, nullptr);
}

// Both the instructions for walker and its record. The data run from 1 to 4, so a field left at
// 1000 has no effect.
struct Walk {
    std::vector<long> seen;
    long delete_from = 1000, stop_at = 1000, bad_at = 1000;
};
lsStatus walker(lsGeneric data, lsGeneric arg) {
    Walk *w = (Walk *)arg;
    long v = value(data);
    // The value is recorded before a code is chosen, so the item that ends a walk is in seen too.
    w->seen.push_back(v);
    if (v == w->stop_at)
        return LS_WALK_STOP;
    if (v == w->bad_at)
        return 17;
    return v >= w->delete_from ? LS_WALK_DELETE : LS_OK;
}

TEST(List, WalksAndTheirCodes) {
    struct Case {
        bool backward;
        Walk w;
        lsStatus result;
        std::vector<long> seen, after;
    };
    // LS_WALK_DELETE removes the current item and the walk goes on, so delete_from 3 leaves {1, 2}
    // in either direction. LS_WALK_STOP ends the walk, is returned, and keeps the item. A code
    // that the walk does not know, here 17, ends it with LS_BAD_CODE and also keeps the item.
    Case cases[] = {
        {false, Walk{{}, 0, 1000, 1000}, LS_OK, {1, 2, 3, 4}, {}},
        {true, Walk{{}, 0, 1000, 1000}, LS_OK, {4, 3, 2, 1}, {}},
        {false, Walk{{}, 3, 1000, 1000}, LS_OK, {1, 2, 3, 4}, {1, 2}},
        {true, Walk{{}, 3, 1000, 1000}, LS_OK, {4, 3, 2, 1}, {1, 2}},
        {false, Walk{{}, 1000, 2, 1000}, LS_WALK_STOP, {1, 2}, {1, 2, 3, 4}},
        {true, Walk{{}, 1000, 2, 1000}, LS_WALK_STOP, {4, 3, 2}, {1, 2, 3, 4}},
        {false, Walk{{}, 1000, 1000, 3}, LS_BAD_CODE, {1, 2, 3}, {1, 2, 3, 4}},
    };
    for (Case &c : cases) {
        lsList list = make({1, 2, 3, 4});
        lsStatus r =
            c.backward ? lsForeachBackward(list, walker, &c.w) : lsWalkForward(list, walker, &c.w);
        EXPECT_EQ(r, c.result);
        EXPECT_EQ(c.w.seen, c.seen);
        EXPECT_EQ(contents(list), c.after);
        lsDestroy(list, nullptr);
    }
}

struct Rec {
    int key;
    int id;
};
// The sign of the difference gives the order and 0 means equal. id takes no part, so it can mark
// the original position. The keys must stay small, since a wide spread would overflow the int
// subtraction.
int by_key(lsGeneric a, lsGeneric b) {
    return ((Rec *)a)->key - ((Rec *)b)->key;
}
// The free function receives nothing but the datum, so it reports through a global that the test
// clears before use.
std::vector<int> freed_ids;
void note_free(lsGeneric d) {
    freed_ids.push_back(((Rec *)d)->id);
}

TEST(List, MergeSortIsStable) {
    const std::vector<std::vector<int>> inputs = {
        {}, {5}, {2, 1}, {3, 1, 2, 1, 3, 1}, {4, 4, 4, 4}, {9, 8, 7, 6, 5, 4, 3, 2, 1, 0, 0}};
    for (const auto &keys : inputs) {
        std::vector<Rec> recs;
        for (int i = 0; i < (int)keys.size(); i++)
            recs.push_back({keys[i], i});
        lsList list = lsNewList();
        // recs is complete before the list takes addresses of its elements, because a later
        // push_back could move them.
        for (Rec &r : recs)
            lsNewEnd(list, &r);
        EXPECT_EQ(lsSort(list, by_key), LS_OK);
        // For keys {3, 1, 2, 1, 3, 1} the expected ids are 1, 3, 5, 2, 0, 4: equal keys keep their
        // input order.
        std::vector<Rec> expect = recs;
        std::stable_sort(expect.begin(), expect.end(),
                         [](const Rec &a, const Rec &b) { return a.key < b.key; });
        std::vector<int> got_ids, want_ids;
        Rec *r;
        lsGenerator gen;
        lsForeachItem(list, gen, r) got_ids.push_back(r->id);
        for (const Rec &e : expect)
            want_ids.push_back(e.id);
        EXPECT_EQ(got_ids, want_ids);
        // prev links and the last item are rebuilt.
        if (!recs.empty()) {
            EXPECT_EQ(lsLastItem(list, &r), LS_OK);
            EXPECT_EQ(r->id, expect.back().id);
            std::vector<int> back;
            gen = lsGenLast(list);
            while (lsGenPrev(gen, &r) == LS_OK)
                back.insert(back.begin(), r->id);
            lsFinish(gen);
            EXPECT_EQ(back, want_ids);
        }
        lsDestroy(list, nullptr);
    }
}

TEST(List, UniqKeepsTheFirstOfEachRun) {
    Rec recs[] = {{1, 0}, {1, 1}, {2, 2}, {2, 3}, {3, 4}, {1, 5}};
    lsList list = lsNewList();
    for (Rec &r : recs)
        lsNewEnd(list, &r);
    freed_ids.clear();
    EXPECT_EQ(lsUniq(list, by_key, note_free), LS_OK);
    // Repeats are dropped only within a run. Ids 1 and 3 have the key of the item before them and
    // are freed, while id 5 stays although key 1 occurred earlier, because key 3 stands in
    // between.
    EXPECT_EQ(freed_ids, (std::vector<int>{1, 3}));
    std::vector<int> kept;
    Rec *r;
    lsGenerator gen;
    lsForeachItem(list, gen, r) kept.push_back(r->id);
    EXPECT_EQ(kept, (std::vector<int>{0, 2, 4, 5}));
    EXPECT_EQ(lsLength(list), 4);
    lsDestroy(list, nullptr);
}

lsGeneric twice(lsGeneric d) {
    return word(value(d) * 2);
}
std::vector<long> destroyed;
void note_destroy(lsGeneric d) {
    destroyed.push_back(value(d));
}

TEST(List, CopyAndDestroy) {
    lsList list = make({1, 2, 3});
    // Without a copy function the new list takes the data as they are; with one, each datum passes
    // through it, so 1, 2, 3 become 2, 4, 6.
    lsList same = lsCopy(list, nullptr);
    lsList doubled = lsCopy(list, twice);
    EXPECT_EQ(contents(same), (std::vector<long>{1, 2, 3}));
    EXPECT_EQ(contents(doubled), (std::vector<long>{2, 4, 6}));
    EXPECT_EQ(lsCopyIdentity(word(8)), word(8));
    destroyed.clear();
    // The copy has its own items, so destroying it leaves list intact for the loop below.
    lsDestroy(doubled, note_destroy);
    EXPECT_EQ(destroyed, (std::vector<long>{2, 4, 6}));
    lsDestroy(same, nullptr);
    // Leaving a foreach loop early finishes its generator.
    lsGenerator gen;
    lsGeneric d;
    int n = 0;
    lsForeachItem(list, gen, d) if (++n == 2) break;
    EXPECT_EQ(n, 2);
    lsDestroy(list, nullptr);
}

// A head that lives inside another record: emptied in place, its items
// released (each datum through the free function, in order), and usable
// again afterwards.
TEST(List, HeadInsideARecord) {
    struct Holder {
        long before;
        ls_list head;
        long after;
    } holder{7, {}, 9};
    // The head is part of holder, on the stack, so it is set up in place with lsInitList and
    // emptied with lsClear instead of lsDestroy. The values in before and after would reveal a
    // write beyond either end of the head.
    lsInitList(&holder.head);
    lsList list = &holder.head;
    EXPECT_EQ(lsLength(list), 0);
    lsHandle middle;
    lsNewEnd(list, word(1));
    lsNewEnd(list, word(2), &middle);
    lsNewBegin(list, word(0));
    EXPECT_EQ(contents(list), (std::vector<long>{0, 1, 2}));
    EXPECT_EQ(lsHandleList(middle), list);
    destroyed.clear();
    lsClear(list, note_destroy);
    EXPECT_EQ(destroyed, (std::vector<long>{0, 1, 2}));
    EXPECT_EQ(lsLength(list), 0);
    EXPECT_EQ(list->first, nullptr);
    EXPECT_EQ(list->last, nullptr);
    lsNewEnd(list, word(5));
    EXPECT_EQ(contents(list), (std::vector<long>{5}));
    lsClear(list, nullptr);
    EXPECT_EQ(holder.before, 7);
    EXPECT_EQ(holder.after, 9);
}

TEST(List, TypedFrontEndsTakeTheUsualCallForms) {
    // Typed pointers are passed both as they are and cast to the generic type, with the handle
    // argument given, null or left out, and each form has to compile and work. The nodes live on
    // the stack, so the list is destroyed without a free function.
    struct Node {
        lsHandle handle;
    } a, b;
    lsList list = lsNewList();
    lsNewEnd(list, (lsGeneric)&a, &a.handle);
    lsNewEnd(list, &b, NIL(lsHandle));
    Node *n = NULL;
    EXPECT_EQ(lsFirstItem(list, &n, NIL(lsHandle)), LS_OK);
    EXPECT_EQ(n, &a);
    EXPECT_EQ(lsLastItem(list, (lsGeneric *)&n, NULL), LS_OK);
    EXPECT_EQ(n, &b);
    lsGenerator gen = lsGenFirst(list);
    int count = 0;
    while (lsGenNext(gen, (lsGeneric *)&n, NIL(lsHandle)) == LS_OK)
        count++;
    lsFinish(gen);
    EXPECT_EQ(count, 2);
    // a leaves through the handle that lsNewEnd stored in it, which makes b the only item for
    // lsDelEnd to take.
    EXPECT_EQ(lsRemoveItem(a.handle, &n), LS_OK);
    EXPECT_EQ(n, &a);
    EXPECT_EQ(lsDelEnd(list, (lsGeneric *)&n), LS_OK);
    EXPECT_EQ(lsLength(list), 0);
    lsDestroy(list, NULL);
}

} // namespace
