// A binary min-heap of opaque items under the caller's comparison, with a
// table from each item to its heap entry, so that an item whose key changed
// is re-sifted where it stands. The queue never frees the items.
#pragma once

#include "foundation/st.h"

// Negative when the first item must come out first.
typedef int (*prioqueue_compare_t)(void *a, void *b);
typedef void (*prioqueue_print_t)(void *item);

struct prioqueue_entry_t {
    void *item;
    int position; // its slot in Queue
};

struct prioqueue_t {
    int MaxQSize;   // capacity
    int NumInQueue; // items queued
    prioqueue_compare_t compare;
    prioqueue_print_t print;
    prioqueue_entry_t **Queue; // slots 1 .. MaxQSize; slot 1 is the top
    st_table *table;           // item -> its entry
};

prioqueue_t *prioqueue_create(int capacity, prioqueue_compare_t compare, prioqueue_print_t print);
// Releases the table, the slots and the record, and the entries of any
// items still queued.
void prioqueue_free(prioqueue_t *queue);
void prioqueue_insert(prioqueue_t *queue, void *item);
// The top item, removed; NULL when the queue is empty.
void *prioqueue_pop(prioqueue_t *queue);
void *prioqueue_top(prioqueue_t *queue);
int prioqueue_count(prioqueue_t *queue);
// Re-sifts a queued item whose key changed either way, or only one way.
void prioqueue_change_key(prioqueue_t *queue, void *item);
void prioqueue_key_decreased(prioqueue_t *queue, void *item);
void prioqueue_key_increased(prioqueue_t *queue, void *item);
// One heap level per line on the shell's output stream.
void prioqueue_print(prioqueue_t *queue);
// 1 when every invariant holds; each broken one is reported.
int prioqueue_check(prioqueue_t *queue);
