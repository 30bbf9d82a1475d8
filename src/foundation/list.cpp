/*
 * Keeps doubly linked lists whose items carry one data pointer each, with records drawn from slabs
 * instead of separate allocations. Insertions go through link_between and single removals through
 * unlink, which together keep the neighbours' links, the list's first and last and its length in
 * step; clearing and sorting rebuild those fields themselves. A generator is a gap between two
 * neighbouring items, so deletions through one shift the gap off the item before unlinking it. The
 * ls_detail functions do the untyped work behind the typed templates of the header.
 */
#include "foundation/list.h"

#include "foundation/slab.h"
#include "foundation/util.h"

#include <type_traits>

namespace {

// Items, lists and generators are small and made and released by the
// million (every fanout of every node is an item, every node has a list):
// from slabs, items in cells of their own size and lists and generators in
// smaller ones.
util_slab<sizeof(ls_item), alignof(ls_item)> items("list", "out of memory for a list record");
// Lists and generators share one slab, so its cell must hold the larger of the two records.
constexpr size_t kHead = sizeof(ls_list) > sizeof(ls_generator) ? sizeof(ls_list)
                                                                : sizeof(ls_generator);
util_slab<kHead, alignof(ls_list)> heads("list", "out of memory for a list record");

// Picks the slab by record type, and release_record must mirror that choice. Callers fill in every
// field themselves.
template <class T> T *new_record() {
    if constexpr (std::is_same_v<T, ls_item>)
        return (T *)items.take();
    else
        return (T *)heads.take();
}

void release_record(ls_item *item) {
    items.give(item);
}

void release_record(ls_list *list) {
    heads.give(list);
}

void release_record(ls_generator *gen) {
    heads.give(gen);
}

// An item without a neighbour on one side is the list's end there, so first or last moves instead
// of a neighbour's link. The record is released here, so callers must read its data and move their
// generator off it beforehand.
void unlink(ls_item *item) {
    ls_list *list = item->list;
    if (item->prev != nullptr)
        item->prev->next = item->next;
    else
        list->first = item->next;
    if (item->next != nullptr)
        item->next->prev = item->prev;
    else
        list->last = item->prev;
    list->length--;
    release_record(item);
}

// Null prev means insertion at the front, null next at the back, and both null make the item the
// only one. Prev and next must be adjacent in this list, or the items between them would drop out
// of the chain.
ls_item *link_between(ls_list *list, ls_item *prev, ls_item *next, lsGeneric data) {
    ls_item *item = new_record<ls_item>();
    item->list = list;
    item->prev = prev;
    item->next = next;
    item->data = data;
    if (prev != nullptr)
        prev->next = item;
    else
        list->first = item;
    if (next != nullptr)
        next->prev = item;
    else
        list->last = item;
    list->length++;
    return item;
}

// A null item stores null through both out pointers, so a failed call never leaves an old value in
// them.
lsStatus set_outs(lsStatus status, ls_item *item, lsGeneric *data, lsHandle *handle) {
    if (data != nullptr)
        *data = item != nullptr ? item->data : nullptr;
    if (handle != nullptr)
        *handle = item;
    return status;
}

// Finished generators are kept for reuse, so that a walk over a short list
// costs no allocation. The sanitizer build frees them at once instead, so that
// a generator used after lsFinish is still caught.
#ifdef __SANITIZE_ADDRESS__
constexpr int kSpareGenerators = 0;
#else
constexpr int kSpareGenerators = 64;
#endif
// An array needs at least one element, so the size stays 1 even when nothing is kept; n_spare then
// stays 0 and the slot is unused.
ls_generator *spare[kSpareGenerators > 0 ? kSpareGenerators : 1];
int n_spare = 0;

lsGenerator new_gen(ls_list *list, ls_item *before, ls_item *after) {
    ls_generator *gen = n_spare > 0 ? spare[--n_spare] : new_record<ls_generator>();
    gen->list = list;
    gen->before = before;
    gen->after = after;
    return gen;
}

// Merge sort of a NULL-terminated chain of n items linked through next;
// ties keep their order (the second half is taken only when strictly less).
ls_item *merge_sort(ls_item *head, int n, lsCompareFunc compare) {
    // Also covers the empty list, where head is null.
    if (n <= 1)
        return head;
    int half = n / 2;
    ls_item *mid = head;
    // Stops on the last item of the first half: with n = 5, half is 2, one step reaches the second
    // item, and the halves hold 2 and 3 items.
    for (int i = 1; i < half; i++)
        mid = mid->next;
    ls_item *second = mid->next;
    // Cuts the chain so that the first half ends in null, as the merge loop expects. Only next
    // links are kept up here; lsSort repairs prev afterwards.
    mid->next = nullptr;
    ls_item *a = merge_sort(head, half, compare);
    ls_item *b = merge_sort(second, n - half, compare);
    ls_item *out = nullptr;
    // Points at the link to be filled next, first out itself and then the next field of the item
    // last taken, so the first item needs no special case.
    ls_item **tail = &out;
    while (a != nullptr && b != nullptr) {
        if (compare(a->data, b->data) > 0) {
            *tail = b;
            b = b->next;
        } else {
            *tail = a;
            a = a->next;
        }
        tail = &(*tail)->next;
    }
    *tail = a != nullptr ? a : b;
    return out;
}

} // namespace

lsList lsNewList() {
    ls_list *list = new_record<ls_list>();
    lsInitList(list);
    return list;
}

void lsInitList(ls_list *list) {
    list->first = nullptr;
    list->last = nullptr;
    list->length = 0;
}

lsStatus lsClear(lsList list, lsFreeFunc free_func) {
    ls_item *item = list->first;
    while (item != nullptr) {
        // Read before the record is released, as item must not be touched afterwards.
        ls_item *next = item->next;
        if (free_func != nullptr)
            free_func(item->data);
        release_record(item);
        item = next;
    }
    lsInitList(list);
    return LS_OK;
}

// The head goes back to the slab, so the list must have come from lsNewList.
lsStatus lsDestroy(lsList list, lsFreeFunc free_func) {
    lsClear(list, free_func);
    release_record(list);
    return LS_OK;
}

lsGeneric lsCopyIdentity(lsGeneric data) {
    return data;
}

// Without a copy function both lists hold the same data pointers, so freeing the data through both
// would free it twice.
lsList lsCopy(lsList list, lsCopyFunc copy_func) {
    if (copy_func == nullptr)
        copy_func = lsCopyIdentity;
    lsList copy = lsNewList();
    for (ls_item *item = list->first; item != nullptr; item = item->next)
        link_between(copy, copy->last, nullptr, copy_func(item->data));
    return copy;
}

lsStatus lsNewBegin(lsList list, lsGeneric data, lsHandle *handle) {
    ls_item *item = link_between(list, nullptr, list->first, data);
    if (handle != nullptr)
        *handle = item;
    return LS_OK;
}

lsStatus lsNewEnd(lsList list, lsGeneric data, lsHandle *handle) {
    ls_item *item = link_between(list, list->last, nullptr, data);
    if (handle != nullptr)
        *handle = item;
    return LS_OK;
}

int lsLength(lsList list) {
    return list->length;
}

lsGenerator lsGenFirst(lsList list) {
    return new_gen(list, nullptr, list->first);
}

lsGenerator lsGenLast(lsList list) {
    return new_gen(list, list->last, nullptr);
}

// The new item ends up behind the position: a forward walk does not meet it, while the next
// backward step returns it.
lsStatus lsInsertBefore(lsGenerator gen, lsGeneric data, lsHandle *handle) {
    gen->before = link_between(gen->list, gen->before, gen->after, data);
    if (handle != nullptr)
        *handle = gen->before;
    return LS_OK;
}

// The new item becomes the next one a forward step returns.
lsStatus lsInsertAfter(lsGenerator gen, lsGeneric data, lsHandle *handle) {
    gen->after = link_between(gen->list, gen->before, gen->after, data);
    if (handle != nullptr)
        *handle = gen->after;
    return LS_OK;
}

// The generator may be handed out again by the next new_gen, so it must not be used after this
// call.
lsStatus lsFinish(lsGenerator gen) {
    if (gen == nullptr)
        return LS_OK;
    if (n_spare < kSpareGenerators)
        spare[n_spare++] = gen;
    else
        release_record(gen);
    return LS_OK;
}

lsStatus lsWalkForward(lsList list, lsWalkFunc func, lsGeneric arg) {
    // A generator on the stack needs no lsFinish.
    ls_generator gen{list, nullptr, list->first};
    lsGeneric data;
    while (ls_detail::gen_next(&gen, &data, nullptr) == LS_OK) {
        lsStatus status = func(data, arg);
        if (status == LS_OK)
            continue;
        if (status == LS_WALK_STOP)
            return LS_WALK_STOP;
        if (status != LS_WALK_DELETE)
            return LS_BAD_CODE;
        // The step just made left the visited item right before the position, so this deletes
        // exactly that item. Its data is not freed here; func has to deal with it before returning
        // LS_WALK_DELETE.
        ls_detail::del_before(&gen, &data);
    }
    return LS_OK;
}

lsStatus lsForeachBackward(lsList list, lsWalkFunc func, lsGeneric arg) {
    ls_generator gen{list, list->last, nullptr};
    lsGeneric data;
    while (ls_detail::gen_prev(&gen, &data, nullptr) == LS_OK) {
        lsStatus status = func(data, arg);
        if (status == LS_OK)
            continue;
        if (status == LS_WALK_STOP)
            return LS_WALK_STOP;
        if (status != LS_WALK_DELETE)
            return LS_BAD_CODE;
        // Mirror case: after a backward step the visited item lies right after the position.
        ls_detail::del_after(&gen, &data);
    }
    return LS_OK;
}

lsList lsHandleList(lsHandle handle) {
    return handle != nullptr ? handle->list : nullptr;
}

lsGeneric lsHandleData(lsHandle handle) {
    return handle->data;
}

// Relinks the items without moving data between them, so handles keep their item and datum. The
// length must match the chain, because the merge sort splits by count.
lsStatus lsSort(lsList list, lsCompareFunc compare) {
    list->first = merge_sort(list->first, list->length, compare);
    // Rebuilds the prev links and last, which the sort left stale.
    ls_item *prev = nullptr;
    for (ls_item *item = list->first; item != nullptr; item = item->next) {
        item->prev = prev;
        prev = item;
    }
    list->last = prev;
    return LS_OK;
}

// Compares each item with the last one kept, so only neighbouring equals collapse: 1 1 2 1 becomes
// 1 2 1. Sort first to drop all duplicates; the first item of each run survives.
lsStatus lsUniq(lsList list, lsCompareFunc compare, lsFreeFunc free_func) {
    ls_item *kept = list->first;
    if (kept == nullptr)
        return LS_OK;
    ls_item *item = kept->next;
    while (item != nullptr) {
        ls_item *next = item->next;
        if (compare(kept->data, item->data) == 0) {
            if (free_func != nullptr)
                free_func(item->data);
            unlink(item);
        } else {
            kept = item;
        }
        item = next;
    }
    return LS_OK;
}

namespace ls_detail {

lsStatus first_item(lsList list, lsGeneric *data, lsHandle *handle) {
    return set_outs(list->first != nullptr ? LS_OK : LS_NO_ITEM, list->first, data, handle);
}

lsStatus last_item(lsList list, lsGeneric *data, lsHandle *handle) {
    return set_outs(list->last != nullptr ? LS_OK : LS_NO_ITEM, list->last, data, handle);
}

lsStatus del_begin(lsList list, lsGeneric *data) {
    ls_item *item = list->first;
    if (item == nullptr)
        return set_outs(LS_NO_ITEM, nullptr, data, nullptr);
    set_outs(LS_OK, item, data, nullptr);
    unlink(item);
    return LS_OK;
}

lsStatus del_end(lsList list, lsGeneric *data) {
    ls_item *item = list->last;
    if (item == nullptr)
        return set_outs(LS_NO_ITEM, nullptr, data, nullptr);
    set_outs(LS_OK, item, data, nullptr);
    unlink(item);
    return LS_OK;
}

// The datum is stored even when an unknown option yields a null generator.
lsGenerator gen_from_handle(lsHandle handle, lsGeneric *data, int option) {
    *data = handle->data;
    if (option == LS_POS_BEFORE)
        return new_gen(handle->list, handle->prev, handle);
    if (option == LS_POS_AFTER)
        return new_gen(handle->list, handle, handle->next);
    return nullptr;
}

lsStatus del_before(lsGenerator gen, lsGeneric *data) {
    ls_item *item = gen->before;
    if (item == nullptr)
        return set_outs(LS_NO_SUCH_ITEM, nullptr, data, nullptr);
    // Moves the gap back over the item while its links can still be read; after is unchanged, so
    // the two sides are neighbours again once the item is gone.
    gen->before = item->prev;
    set_outs(LS_OK, item, data, nullptr);
    unlink(item);
    return LS_OK;
}

lsStatus del_after(lsGenerator gen, lsGeneric *data) {
    ls_item *item = gen->after;
    if (item == nullptr)
        return set_outs(LS_NO_SUCH_ITEM, nullptr, data, nullptr);
    gen->after = item->next;
    set_outs(LS_OK, item, data, nullptr);
    unlink(item);
    return LS_OK;
}

lsStatus remove_item(lsHandle handle, lsGeneric *data) {
    // Places a temporary generator right before the item, so that removal by handle shares the
    // code of del_after.
    ls_generator gen{handle->list, handle->prev, handle};
    return del_after(&gen, data);
}

} // namespace ls_detail
