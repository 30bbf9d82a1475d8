#include "foundation/multi_array.h"

#include "foundation/util.h"

#include <climits>
#include <cstdio>
#include <cstring>

multi_array_t *multi_array_alloc(int elem_size, int n_dims, const int *dims) {
    // The byte size is computed wide so that large extents cannot wrap it
    // into a small positive number; an element count beyond an int is
    // refused, and so is any extent that is not positive.
    long size = elem_size > 0 ? elem_size : 0;
    bool size_fits = true;
    for (int i = 0; i < n_dims && size > 0; i++) {
        if (dims[i] <= 0) {
            size = 0;
        } else if (__builtin_mul_overflow(size, (long)dims[i], &size) ||
                   size / elem_size > INT_MAX) {
            size_fits = false;
            break;
        }
    }
    util_assert(size_fits, "multi_array");
    util_assert(size > 0, "multi_array");
    multi_array_t *a = ALLOC(multi_array_t, 1);
    a->n_dims = n_dims;
    a->dims = ALLOC(int, n_dims);
    std::memcpy(a->dims, dims, sizeof(int) * (size_t)n_dims);
    a->n_elements = (int)(size / elem_size);
    a->elem_size = elem_size;
    a->data = (char *)util_alloc(size);
    return a;
}

void multi_array_free(multi_array_t *array) {
    util_release(array->data);
    util_release(array->dims);
    util_release(array);
}

void multi_array_error(int code) {
    std::fputs("multidim array error: ", stderr);
    switch (code) {
    case 0:
        std::fputs("inconsistent object size", stderr);
        break;
    case 1:
        std::fputs("index out of bounds ", stderr);
        break;
    default:
        std::fputs("unknown error", stderr);
        break;
    }
    util_fatal_at("multi_array", __LINE__, "\n");
}
