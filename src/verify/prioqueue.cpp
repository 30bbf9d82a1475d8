// The heap keeps each entry's slot in the entry, so the table lookup of an
// item leads straight to the place from which it must sift.
#include "verify/prioqueue.h"

#include "foundation/util.h"
#include "shell/shell.h"

#include <cinttypes>
#include <cstdint>
#include <cstdio>

namespace {

const char *const kSource = "prioqueue";

// Slot and stored position change together here, because later re-sifts start from the position
// that the table lookup finds in the entry.
void place(prioqueue_t *queue, prioqueue_entry_t *entry, int slot) {
    queue->Queue[slot] = entry;
    entry->position = slot;
}

// An item equal to its parent stays below it.
void sift_up(prioqueue_t *queue, int slot) {
    // The moving entry is held aside while larger parents drop one level, and is written once at
    // the end. That last write also covers the case where nothing moved.
    prioqueue_entry_t *entry = queue->Queue[slot];
    while (slot > 1 && queue->compare(entry->item, queue->Queue[slot / 2]->item) < 0) {
        place(queue, queue->Queue[slot / 2], slot);
        slot /= 2;
    }
    place(queue, entry, slot);
}

// The mirror of sift_up: the smaller child rises while it must come out before the moving entry.
// An equal child stays below, so ties cause no moves.
void sift_down(prioqueue_t *queue, int slot) {
    prioqueue_entry_t *entry = queue->Queue[slot];
    while (2 * slot <= queue->NumInQueue) {
        int child = 2 * slot;
        // A slot may have a left child only: with 4 items, slot 2 has child 4 and no slot 5, so
        // the right child is compared only when it exists.
        if (child + 1 <= queue->NumInQueue &&
            queue->compare(queue->Queue[child + 1]->item, queue->Queue[child]->item) < 0)
            child++;
        if (queue->compare(entry->item, queue->Queue[child]->item) <= 0)
            break;
        place(queue, queue->Queue[child], slot);
        slot = child;
    }
    place(queue, entry, slot);
}

// The item must be queued; the assertion catches one that was never inserted or has already been
// popped.
prioqueue_entry_t *entry_of(prioqueue_t *queue, void *item) {
    prioqueue_entry_t *entry = nullptr;
    int found = st_lookup(queue->table, item, &entry);
    util_assert(found, kSource);
    return entry;
}

std::uintmax_t address(const void *p) {
    return (std::uintmax_t)(std::uintptr_t)p;
}

} // namespace

prioqueue_t *prioqueue_create(int capacity, prioqueue_compare_t compare, prioqueue_print_t print) {
    prioqueue_t *queue = ALLOC(prioqueue_t, 1);
    queue->MaxQSize = capacity;
    queue->NumInQueue = 0;
    queue->compare = compare;
    queue->print = print;
    // One slot more than the capacity, as slot 0 stays unused: with the top at 1, the parent of a
    // slot is slot / 2 and its children are 2 * slot and 2 * slot + 1.
    queue->Queue = ALLOC(prioqueue_entry_t *, capacity + 1);
    for (int i = 0; i <= capacity; i++)
        queue->Queue[i] = nullptr;
    queue->table = st_new_table(st_compare_pointers, st_hash_pointer);
    return queue;
}

void prioqueue_free(prioqueue_t *queue) {
    for (int i = 1; i <= queue->NumInQueue; i++)
        util_release(queue->Queue[i]);
    st_release_table(queue->table);
    util_release(queue->Queue);
    util_release(queue);
}

// The capacity is fixed, so a full queue fails the assertion. An item may be queued only once at a
// time: the table holds one entry per item, and a second insert would replace the mapping that the
// first entry's pop checks.
void prioqueue_insert(prioqueue_t *queue, void *item) {
    util_assert(queue->NumInQueue < queue->MaxQSize, kSource);
    prioqueue_entry_t *entry = ALLOC(prioqueue_entry_t, 1);
    entry->item = item;
    queue->NumInQueue++;
    // The entry needs a valid slot and position before sift_up reads it back from the array.
    place(queue, entry, queue->NumInQueue);
    st_insert(queue->table, item, entry);
    sift_up(queue, queue->NumInQueue);
}

void *prioqueue_pop(prioqueue_t *queue) {
    if (queue->NumInQueue == 0)
        return nullptr;
    prioqueue_entry_t *top = queue->Queue[1];
    void *item = top->item;
    prioqueue_entry_t *stored = nullptr;
    // st_delete receives the address of the key, so it gets a copy and the item to be returned
    // stays untouched.
    void *key = item;
    int found = st_delete(queue->table, &key, &stored);
    util_assert(found && stored == top, kSource);
    util_release(top);
    // The last entry fills the hole at the top and then sinks. With a single item both slots are
    // slot 1, which ends up NULL.
    queue->Queue[1] = queue->Queue[queue->NumInQueue];
    queue->Queue[queue->NumInQueue] = nullptr;
    queue->NumInQueue--;
    if (queue->NumInQueue > 0) {
        queue->Queue[1]->position = 1;
        sift_down(queue, 1);
    } else {
        queue->Queue[1] = nullptr;
    }
    return item;
}

void *prioqueue_top(prioqueue_t *queue) {
    return queue->NumInQueue == 0 ? nullptr : queue->Queue[1]->item;
}

int prioqueue_count(prioqueue_t *queue) {
    return queue->NumInQueue;
}

void prioqueue_change_key(prioqueue_t *queue, void *item) {
    // At most one of the two sifts moves the entry. The position is read again for the second,
    // since sift_up may have changed it. Only this item may be out of order: change one key,
    // re-sift, then change the next.
    prioqueue_entry_t *entry = entry_of(queue, item);
    sift_up(queue, entry->position);
    sift_down(queue, entry->position);
}

void prioqueue_key_decreased(prioqueue_t *queue, void *item) {
    sift_up(queue, entry_of(queue, item)->position);
}

void prioqueue_key_increased(prioqueue_t *queue, void *item) {
    sift_down(queue, entry_of(queue, item)->position);
}

void prioqueue_print(prioqueue_t *queue) {
    std::fputs("priority queue\n\t", zebout);
    for (int slot = 1; slot <= queue->NumInQueue; slot++) {
        // A slot that is a power of two starts a new level: 4 & 3 is 0 and breaks the line, 6 & 5
        // is 4 and does not.
        if (slot > 1 && (slot & (slot - 1)) == 0)
            std::fputs("\n\t", zebout);
        queue->print(queue->Queue[slot]->item);
        std::fputs(" ", zebout);
    }
    std::fputs("\n", zebout);
}

// Addresses print at the full pointer width.
int prioqueue_check(prioqueue_t *queue) {
    int ok = 1;
    for (int slot = 1; slot <= queue->NumInQueue; slot++) {
        if (queue->Queue[slot]->position != slot) {
            std::fprintf(zeberr, "\nQueue Position, Computed=%d, Stored=%d.", slot,
                         queue->Queue[slot]->position);
            ok = 0;
        }
    }
    for (int slot = 2; slot <= queue->NumInQueue; slot++) {
        void *parent = queue->Queue[slot / 2]->item;
        void *item = queue->Queue[slot]->item;
        if (queue->compare(parent, item) > 0) {
            std::fputs("\nQueue Ordering Mixup:", zebout);
            std::fprintf(zebout, "\n\tPosn %3d, Entry ", slot / 2);
            queue->print(parent);
            std::fprintf(zebout, "\n\tPosn %3d, Entry ", slot);
            queue->print(item);
            std::fputs("\n", zebout);
            ok = 0;
        }
    }
    // Heap and table must hold the same number of entries; an item queued twice would count twice
    // in the heap and once in the table.
    if (st_count(queue->table) != queue->NumInQueue) {
        std::fprintf(zebout, "\nQueue Accounting Mixup: queue->%d, table->%d\n", queue->NumInQueue,
                     st_count(queue->table));
        ok = 0;
    }
    st_generator *gen;
    void *item;
    prioqueue_entry_t *entry;
    st_foreach_item(queue->table, gen, &item, &entry) {
        if (entry->item != item) {
            std::fprintf(zebout, "\nEntry Mixup: entry->0x%" PRIxMAX ", ptr->0x%" PRIxMAX "\n",
                         address(entry->item), address(item));
            ok = 0;
        }
        // The range is tested before the position is used as an index, so a corrupt position is
        // reported and not followed.
        if (entry->position < 1 || entry->position > queue->NumInQueue) {
            std::fprintf(zebout, "\nEntry Mixup: out of range: 1 <= %d <= %d\n", entry->position,
                         queue->NumInQueue);
            ok = 0;
        } else if (queue->Queue[entry->position] != entry) {
            std::fprintf(zebout, "\nEntry Mixup: entry->0x%" PRIxMAX ", actual->0x%" PRIxMAX "\n",
                         address(entry), address(queue->Queue[entry->position]));
            ok = 0;
        }
    }
    return ok;
}
