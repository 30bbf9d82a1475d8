// What the sources of the ASTG library share among themselves.
#pragma once

#include "astg/astg.h"

#include <string>

// A copy of a string that may be NULL.
char *astg_strsav(const char *s);
// printf into a string.
std::string astg_format(const char *format, ...) __attribute__((format(printf, 1, 2)));
// Releases the state table of the last token flow with its records.
void astg_flow_release(astg_t *stg);
// A vertex array sorted by decreasing vertex number (the component order).
void astg_sort_by_number(array_t *component);
// Only the vertices of the component are active.
void astg_activate_only(astg_t *stg, array_t *component);

// The vertex and signal lists of a graph: doubly linked through next and
// prev, with their first and last members.
template <class T> void astg_list_append(T *&first, T *&last, T *item) {
    item->prev = last;
    if (last != nullptr)
        last->next = item;
    else
        first = item;
    last = item;
}

template <class T> void astg_list_remove(T *&first, T *&last, T *item) {
    if (item->prev != nullptr)
        item->prev->next = item->next;
    else
        first = item->next;
    if (item->next != nullptr)
        item->next->prev = item->prev;
    else
        last = item->prev;
}
