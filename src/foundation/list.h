// Doubly linked list with handles on items and two-way generators.
//
// A handle stays valid until its item is removed; a generator stands between
// two items, and insertions and deletions made through it keep it valid.
// Data are one pointer-sized word each, never interpreted or freed by the list
// unless a free function is given.
#pragma once

#include <cstddef>
#include <cstring>

typedef void *lsGeneric;
typedef int lsStatus;

struct ls_item {
    struct ls_list *list;
    ls_item *prev;
    ls_item *next;
    lsGeneric data;
};

struct ls_list {
    ls_item *first;
    ls_item *last;
    int length;
};

struct ls_generator {
    ls_list *list;
    ls_item *before; // item just before the position, NULL at the front
    ls_item *after;  // item just after the position, NULL at the end
};

typedef ls_list *lsList;
typedef ls_item *lsHandle;
typedef ls_generator *lsGenerator;

inline constexpr lsStatus LS_OK = 0;
inline constexpr lsStatus LS_NO_ITEM = -1;
inline constexpr lsStatus LS_BAD_CODE = -2;
inline constexpr lsStatus LS_NO_SUCH_ITEM = -3;
inline constexpr lsStatus LS_WALK_STOP = 3;
inline constexpr lsStatus LS_WALK_DELETE = 4;
inline constexpr int LS_POS_BEFORE = 1;
inline constexpr int LS_POS_AFTER = 2;

typedef void (*lsFreeFunc)(lsGeneric);
typedef lsGeneric (*lsCopyFunc)(lsGeneric);
typedef int (*lsCompareFunc)(lsGeneric, lsGeneric);
typedef lsStatus (*lsWalkFunc)(lsGeneric data, lsGeneric arg);

lsList lsNewList();
lsStatus lsDestroy(lsList list, lsFreeFunc free_func);
// A list whose head is a member of another record (a node's fanout list
// sits in the node, which its readers touch anyway): made empty in place by
// lsInitList and emptied by lsClear, never given to lsDestroy.
void lsInitList(ls_list *list);
lsStatus lsClear(lsList list, lsFreeFunc free_func);
lsGeneric lsCopyIdentity(lsGeneric data);
lsList lsCopy(lsList list, lsCopyFunc copy_func);
lsStatus lsNewBegin(lsList list, lsGeneric data, lsHandle *handle = nullptr);
lsStatus lsNewEnd(lsList list, lsGeneric data, lsHandle *handle = nullptr);
int lsLength(lsList list);
lsGenerator lsGenFirst(lsList list);
lsGenerator lsGenLast(lsList list);
lsStatus lsInsertBefore(lsGenerator gen, lsGeneric data, lsHandle *handle = nullptr);
lsStatus lsInsertAfter(lsGenerator gen, lsGeneric data, lsHandle *handle = nullptr);
lsStatus lsFinish(lsGenerator gen);
lsStatus lsWalkForward(lsList list, lsWalkFunc func, lsGeneric arg);
lsStatus lsForeachBackward(lsList list, lsWalkFunc func, lsGeneric arg);
lsList lsHandleList(lsHandle handle);
lsGeneric lsHandleData(lsHandle handle);
lsStatus lsSort(lsList list, lsCompareFunc compare);
lsStatus lsUniq(lsList list, lsCompareFunc compare, lsFreeFunc free_func);

namespace ls_detail {

lsStatus first_item(lsList list, lsGeneric *data, lsHandle *handle);
lsStatus last_item(lsList list, lsGeneric *data, lsHandle *handle);
lsStatus del_begin(lsList list, lsGeneric *data);
lsStatus del_end(lsList list, lsGeneric *data);
lsGenerator gen_from_handle(lsHandle handle, lsGeneric *data, int option);

// Stepping is inline: every walk over a node's fanouts or a network's nodes
// goes through it.
inline lsStatus gen_next(lsGenerator gen, lsGeneric *data, lsHandle *handle) {
    ls_item *item = gen->after;
    if (item != nullptr) {
        gen->before = item;
        gen->after = item->next;
    }
    *data = item != nullptr ? item->data : nullptr;
    if (handle != nullptr)
        *handle = item;
    return item != nullptr ? LS_OK : LS_NO_ITEM;
}

inline lsStatus gen_prev(lsGenerator gen, lsGeneric *data, lsHandle *handle) {
    ls_item *item = gen->before;
    if (item != nullptr) {
        gen->after = item;
        gen->before = item->prev;
    }
    *data = item != nullptr ? item->data : nullptr;
    if (handle != nullptr)
        *handle = item;
    return item != nullptr ? LS_OK : LS_NO_ITEM;
}
lsStatus del_before(lsGenerator gen, lsGeneric *data);
lsStatus del_after(lsGenerator gen, lsGeneric *data);
lsStatus remove_item(lsHandle handle, lsGeneric *data);

// Byte-wise: callers pass the address of a node_t * as an lsGeneric * and the
// like, and a typed store through the cast pointer would not be seen by later
// reads of the variable.
template <class T> inline lsStatus give(lsStatus status, lsGeneric d, T **data) {
    if (data != nullptr)
        std::memcpy((void *)data, &d, sizeof d);
    return status;
}

struct gen_guard {
    lsGenerator gen;
    ~gen_guard() { lsFinish(gen); }
};

} // namespace ls_detail

// The out datum may be any pointer variable (node_t *, char *, lsGeneric).
template <class T> inline lsStatus lsFirstItem(lsList list, T **data, lsHandle *handle = nullptr) {
    lsGeneric d;
    lsStatus status = ls_detail::first_item(list, &d, handle);
    return ls_detail::give(status, d, data);
}
template <class T> inline lsStatus lsLastItem(lsList list, T **data, lsHandle *handle = nullptr) {
    lsGeneric d;
    lsStatus status = ls_detail::last_item(list, &d, handle);
    return ls_detail::give(status, d, data);
}
template <class T> inline lsStatus lsDelBegin(lsList list, T **data) {
    lsGeneric d;
    lsStatus status = ls_detail::del_begin(list, &d);
    return ls_detail::give(status, d, data);
}
template <class T> inline lsStatus lsDelEnd(lsList list, T **data) {
    lsGeneric d;
    lsStatus status = ls_detail::del_end(list, &d);
    return ls_detail::give(status, d, data);
}
template <class T> inline lsGenerator lsGenFromHandle(lsHandle handle, T **data, int option) {
    lsGeneric d;
    lsGenerator gen = ls_detail::gen_from_handle(handle, &d, option);
    ls_detail::give(LS_OK, d, data);
    return gen;
}
template <class T>
inline lsStatus lsGenNext(lsGenerator gen, T **data, lsHandle *handle = nullptr) {
    lsGeneric d;
    lsStatus status = ls_detail::gen_next(gen, &d, handle);
    return ls_detail::give(status, d, data);
}
template <class T>
inline lsStatus lsGenPrev(lsGenerator gen, T **data, lsHandle *handle = nullptr) {
    lsGeneric d;
    lsStatus status = ls_detail::gen_prev(gen, &d, handle);
    return ls_detail::give(status, d, data);
}
template <class T> inline lsStatus lsDelBefore(lsGenerator gen, T **data) {
    lsGeneric d;
    lsStatus status = ls_detail::del_before(gen, &d);
    return ls_detail::give(status, d, data);
}
template <class T> inline lsStatus lsDelAfter(lsGenerator gen, T **data) {
    lsGeneric d;
    lsStatus status = ls_detail::del_after(gen, &d);
    return ls_detail::give(status, d, data);
}
template <class T> inline lsStatus lsRemoveItem(lsHandle handle, T **data) {
    lsGeneric d;
    lsStatus status = ls_detail::remove_item(handle, &d);
    return ls_detail::give(status, d, data);
}

// for every datum front to back, with data a pointer variable. The generator
// is released when the loop ends, by break or return as well; do not finish
// it yourself. Only deletions through the generator are allowed inside.
#define lsForeachItem(list, gen, data)                                                             \
    for (ls_detail::gen_guard ls_guard_{(gen) = lsGenFirst(list)};                                 \
         lsGenNext((gen), &(data), nullptr) == LS_OK;)
