// Growable array of fixed-size objects held by value.
//
// Access and insertion are inline at the call site and check the index (and,
// for insertion, the object size) on every use; misuse ends the program
// through array_fatal.
#pragma once

#include <cstring>
#include <type_traits>

struct array_t {
    char *data;       // capacity * elem_size bytes; unwritten bytes are zero
    int num;          // elements in use
    int capacity;     // element slots allocated
    int elem_size;    // bytes per element
    int insert_index; // index of the insertion in progress, else -elem_size
};

// Index of the most recent array_fetch, for the error report.
extern int array_fetch_index;

array_t *array_alloc(int elem_size, int initial_number);
void array_free(array_t *a);
array_t *array_dup(array_t *a);
array_t *array_append(array_t *a, array_t *b);
array_t *array_join(array_t *a, array_t *b);
void *array_copy_data(array_t *a);
void array_resize(array_t *a, int needed);
// A stable merge sort; a comparison that is no strict weak order gives some
// order of the same elements.
void array_sort(array_t *a, int (*compare)(const void *, const void *));
void array_uniq(array_t *a, int (*compare)(const void *, const void *), void (*free_func)(void *));
[[noreturn]] void array_fatal(array_t *a, int code);

namespace array_detail {

template <class T> inline T fetch(array_t *a, int i) {
    static_assert(std::is_trivially_copyable_v<T>, "arrays hold plain objects");
    array_fetch_index = i;
    if ((unsigned)i >= (unsigned)a->num)
        array_fatal(a, 1);
    T value;
    std::memcpy((void *)&value, a->data + (long)i * a->elem_size, sizeof(T));
    return value;
}

template <class T> inline void insert(array_t *a, int i, const T &value) {
    static_assert(std::is_trivially_copyable_v<T>, "arrays hold plain objects");
    if (-a->insert_index != (int)sizeof(T))
        array_fatal(a, 4);
    a->insert_index = i;
    if (i < 0)
        array_fatal(a, 0);
    if (i >= a->capacity)
        array_resize(a, i + 1);
    std::memcpy(a->data + (long)i * a->elem_size, (const void *)&value, sizeof(T));
    if (i >= a->num)
        a->num = i + 1;
    a->insert_index = -(int)sizeof(T);
}

} // namespace array_detail

#define array_n(a) ((a)->num)
#define array_fetch(type, a, i) (array_detail::fetch<type>((a), (i)))
#define array_insert(type, a, i, value) (array_detail::insert<type>((a), (i), (value)))
#define array_insert_last(type, a, value)                                                          \
    do {                                                                                           \
        array_t *array_last_ = (a);                                                                \
        array_detail::insert<type>(array_last_, array_last_->num, (value));                        \
    } while (0)

// for each element i of the array, with data = element i read as the type.
#define arrayForEachItem(type, a, i, data)                                                         \
    for ((i) = 0; ((i) < array_n(a)) && (((data) = array_fetch(type, (a), (i))), 1); (i)++)
