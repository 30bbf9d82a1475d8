// Dense array of fixed-size objects with any number of dimensions, in
// row-major order (the last index varies fastest). Element access is inline at
// the call site and checks the object size and every index.
#pragma once

#include <array>

struct multi_array_t {
    int n_dims;
    int *dims;      // extent of each dimension
    int n_elements; // product of the extents
    int elem_size;  // bytes per object
    char *data;     // n_elements * elem_size bytes, no initial values
};

multi_array_t *multi_array_alloc(int elem_size, int n_dims, const int *dims);
void multi_array_free(multi_array_t *array);
[[noreturn]] void multi_array_error(int code);

namespace multi_array_detail {

template <class T, class... I> inline T &ref(multi_array_t *a, I... index) {
    if (a->elem_size != (int)sizeof(T))
        multi_array_error(0);
    if ((int)sizeof...(I) != a->n_dims)
        multi_array_error(1);
    const std::array<long, sizeof...(I)> indices{(long)index...};
    long offset = 0;
    const int *dim = a->dims;
    for (long i : indices) {
        if (i < 0 || i >= *dim)
            multi_array_error(1);
        offset = offset * *dim++ + i;
    }
    return *(T *)(a->data + offset * (long)sizeof(T));
}

} // namespace multi_array_detail

// The storage of element (i1, ..., in), read or written as the type.
#define multi_array_ref(type, array, ...) (multi_array_detail::ref<type>((array), __VA_ARGS__))
