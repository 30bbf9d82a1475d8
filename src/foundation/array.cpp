/*
 * Implements the out-of-line part of a growable array whose elements are raw bytes of one fixed
 * size. The inline fetch and insert in the header do the checking and call in here to grow the
 * storage or to report misuse. Growth, shrinking and allocation cooperate to keep unused slots
 * zero, so an insertion past the end leaves zeroed elements in the gap. The insert_index field
 * doubles as a busy mark and as a record of the element size, which is why each constructor sets
 * it to the negated size.
 */
#include "foundation/array.h"

#include "foundation/util.h"

#include <climits>
#include <cstdio>
#include <cstdlib>

int array_fetch_index = 0;

namespace {

char *alloc_zeroed(long bytes) {
    char *p = (char *)util_alloc(bytes);
    if (p != nullptr && bytes > 0)
        std::memset(p, 0, (size_t)bytes);
    return p;
}

// Multiplies in long: 300000000 elements of 8 bytes make 2400000000, too much for an int but not
// for a 64-bit long.
long bytes_of(const array_t *a, long n) {
    return n * (long)a->elem_size;
}

} // namespace

array_t *array_alloc(int elem_size, int initial_number) {
    array_t *a = ALLOC(array_t, 1);
    a->num = 0;
    // At least 3 slots are allocated, even when 0 are asked for.
    a->capacity = initial_number > 3 ? initial_number : 3;
    a->elem_size = elem_size;
    // A negative value means that no insertion is in progress, and its magnitude is compared with
    // the size of each inserted type: 8-byte elements give -8.
    a->insert_index = -elem_size;
    a->data = alloc_zeroed(bytes_of(a, a->capacity));
    return a;
}

void array_free(array_t *a) {
    if (a == nullptr)
        return;
    // A value of 0 or more means an insertion is still under way and would write to the storage
    // being released.
    if (a->insert_index >= 0)
        array_fatal(a, 4);
    util_release(a->data);
    util_release(a);
}

array_t *array_dup(array_t *a) {
    array_t *d = ALLOC(array_t, 1);
    d->num = a->num;
    // Capacity equals the element count, so there are no unused slots to zero. A later insertion
    // at the end has to grow the copy first.
    d->capacity = a->num;
    d->elem_size = a->elem_size;
    d->insert_index = -a->elem_size;
    d->data = (char *)util_alloc(bytes_of(a, a->num));
    std::memcpy(d->data, a->data, (size_t)bytes_of(a, a->num));
    return d;
}

array_t *array_append(array_t *a, array_t *b) {
    if (a->insert_index >= 0)
        array_fatal(a, 4);
    if (a->elem_size != b->elem_size)
        array_fatal(a, 2);
    int na = a->num, nb = b->num;
    if ((long)a->capacity < (long)na + nb)
        array_resize(a, na + nb);
    // b may be a itself: read its storage only after the resize.
    std::memcpy(a->data + bytes_of(a, na), b->data, (size_t)bytes_of(a, nb));
    a->num = na + nb;
    return a;
}

// Builds a new array and leaves both arguments unchanged, unlike array_append, which extends its
// first argument.
array_t *array_join(array_t *a, array_t *b) {
    if (a->elem_size != b->elem_size)
        array_fatal(a, 3);
    array_t *j = ALLOC(array_t, 1);
    j->num = a->num + b->num;
    j->capacity = j->num;
    j->elem_size = a->elem_size;
    j->insert_index = -a->elem_size;
    j->data = (char *)util_alloc(bytes_of(a, j->num));
    std::memcpy(j->data, a->data, (size_t)bytes_of(a, a->num));
    std::memcpy(j->data + bytes_of(a, a->num), b->data, (size_t)bytes_of(a, b->num));
    return j;
}

void *array_copy_data(array_t *a) {
    void *p = util_alloc(bytes_of(a, a->num));
    std::memcpy(p, a->data, (size_t)bytes_of(a, a->num));
    return p;
}

// Doubles the capacity unless more is needed: from 3 slots, a need of 4 gives 6 and a need of 10
// gives 10. The storage may move, so pointers into the old data must not be kept across a call.
void array_resize(array_t *a, int needed) {
    long grown = 2L * a->capacity;
    long cap = grown > needed ? grown : needed;
    if (cap > INT_MAX)
        cap = INT_MAX;
    long old_bytes = bytes_of(a, a->capacity);
    long new_bytes = bytes_of(a, cap);
    a->data = (char *)util_alloc_resize(a->data, new_bytes);
    // Resizing leaves the added bytes unset, and the rule that unwritten slots read as zero
    // depends on clearing them.
    if (new_bytes > old_bytes)
        std::memset(a->data + old_bytes, 0, (size_t)(new_bytes - old_bytes));
    a->capacity = (int)cap;
}

namespace {

// Top-down merge sort: the first half is n / 2 elements, and on a tie the
// element of the first half goes first. A comparison that is no strict weak
// order still only reorders the elements, never reads outside them.
void merge_sort(char *base, long n, long size, int (*compare)(const void *, const void *),
                char *scratch) {
    if (n <= 1)
        return;
    long n1 = n / 2, n2 = n - n1;
    char *b1 = base, *b2 = base + n1 * size;
    // Both halves can share one scratch buffer because each recursive call has copied its result
    // back before the merge here begins to write.
    merge_sort(b1, n1, size, compare, scratch);
    merge_sort(b2, n2, size, compare, scratch);
    char *out = scratch;
    while (n1 > 0 && n2 > 0) {
        if (compare(b1, b2) <= 0) {
            std::memcpy(out, b1, (size_t)size);
            b1 += size;
            n1--;
        } else {
            std::memcpy(out, b2, (size_t)size);
            b2 += size;
            n2--;
        }
        out += size;
    }
    if (n1 > 0) {
        std::memcpy(out, b1, (size_t)(n1 * size));
        out += n1 * size;
    }
    // What is left of the second half is already in place.
    std::memcpy(base, scratch, (size_t)(out - scratch));
}

} // namespace

void array_sort(array_t *a, int (*compare)(const void *, const void *)) {
    if (a->num <= 1)
        return;
    char *scratch = (char *)util_alloc(bytes_of(a, a->num));
    merge_sort(a->data, a->num, a->elem_size, compare, scratch);
    util_release(scratch);
}

// Drops neighbours that compare equal, so equal elements must be adjacent, as after a sort. The
// last of each run stays and the earlier ones go to free_func: 1 1 2 keeps the second 1 and the 2,
// and the freed third slot is zeroed.
void array_uniq(array_t *a, int (*compare)(const void *, const void *), void (*free_func)(void *)) {
    int size = a->elem_size;
    char *dest = a->data;
    for (int i = 0; i < a->num; i++) {
        char *obj = a->data + bytes_of(a, i);
        // The last element has no successor to compare with and is kept. dest never gets ahead of
        // obj, so the comparison still sees original elements.
        if (i == a->num - 1 || compare(obj, obj + size) != 0) {
            if (dest != obj)
                std::memcpy(dest, obj, (size_t)size);
            dest += size;
        } else if (free_func != nullptr) {
            free_func(obj);
        }
    }
    int kept = (int)((dest - a->data) / size);
    // Keep the rule that slots past the end read as zero when an insertion
    // skips over them.
    std::memset(dest, 0, (size_t)bytes_of(a, a->num - kept));
    a->num = kept;
}

void array_fatal(array_t *a, int code) {
    std::fputs("array: ", stderr);
    switch (code) {
    case 0:
        std::fprintf(stderr, "insert of %d\n", a->insert_index);
        break;
    case 1:
        std::fprintf(stderr, "fetch index %d not in [0,%d]\n", array_fetch_index, a->num - 1);
        break;
    case 2:
        std::fputs("append undefined for arrays of different sizes\n", stderr);
        break;
    case 3:
        std::fputs("join not defined for arrays of different sizes\n", stderr);
        break;
    case 4:
        // Code 4 covers two cases, told apart by the sign: a negative index means idle, so the
        // size was wrong; otherwise an insertion was in progress.
        if (a->insert_index < 0)
            std::fputs("object size mismatch\n", stderr);
        else
            std::fputs("nested insert, append, or free operations\n", stderr);
        break;
    default:
        std::fputs("unknown error\n", stderr);
        break;
    }
    util_fatal_at("array", __LINE__, "array package error");
}
