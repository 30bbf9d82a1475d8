/*
 * Pins the memory layout of a run-time sized multi-dimensional array and its refusal of bad
 * accesses and sizes. Allocation fixes the element size and the extents against which later
 * accesses are checked. A failed check ends the process, so those cases run as death tests in a
 * child process whose stderr text is matched.
 */
#include "foundation/multi_array.h"

#include <gtest/gtest.h>

#include <climits>

namespace {

struct Obj24 {
    char bytes[24];
};
struct Obj36 {
    char bytes[36];
};

TEST(MultiArray, RowMajorLayout) {
    const int dims[] = {3, 2, 4};
    multi_array_t *a = multi_array_alloc(sizeof(Obj24), 3, dims);
    EXPECT_EQ(a->n_elements, 24);
    EXPECT_EQ(a->n_dims, 3);
    // The last index varies fastest: (2 * 2 + 1) * 4 + 3 = 23 elements of 24 bytes put this one at
    // byte 552.
    Obj24 &e = multi_array_ref(Obj24, a, 2, 1, 3);
    EXPECT_EQ((char *)&e - a->data, 552);
    e.bytes[0] = 'q';
    EXPECT_EQ(a->data[552], 'q');
    multi_array_free(a);

    const int d2[] = {5, 7};
    multi_array_t *m = multi_array_alloc(sizeof(double), 2, d2);
    for (int i = 0; i < 5; i++)
        for (int j = 0; j < 7; j++)
            multi_array_ref(double, m, i, j) = i * 10 + j;
    EXPECT_EQ(multi_array_ref(double, m, 3, 6), 36.0);
    EXPECT_EQ(((double *)m->data)[3 * 7 + 6], 36.0);
    multi_array_free(m);
}

// The closing $ requires that nothing is printed after the abort text.
const char *kTail = "Fatal error: file multi_array, line [0-9]+\n\n\nAbort!\n$";

TEST(MultiArrayDeathTest, AccessChecks) {
    const int dims[] = {3, 2, 4};
    multi_array_t *a = multi_array_alloc(sizeof(Obj24), 3, dims);
    const std::string bounds = std::string("^multidim array error: index out of bounds ") + kTail;
    EXPECT_EXIT(multi_array_ref(Obj24, a, 3, 0, 0), ::testing::ExitedWithCode(1), bounds);
    EXPECT_EXIT(multi_array_ref(Obj24, a, 0, 2, 0), ::testing::ExitedWithCode(1), bounds);
    EXPECT_EXIT(multi_array_ref(Obj24, a, 0, 0, -1), ::testing::ExitedWithCode(1), bounds);
    // A wrong number of indices cannot address an element either.
    EXPECT_EXIT(multi_array_ref(Obj24, a, 0, 0), ::testing::ExitedWithCode(1), bounds);
    // The indices are valid here; the access fails because 36 bytes differ from the 24 given at
    // allocation.
    EXPECT_EXIT(multi_array_ref(Obj36, a, 0, 0, 0), ::testing::ExitedWithCode(1),
                std::string("^multidim array error: inconsistent object size") + kTail);
    EXPECT_EXIT(multi_array_error(7), ::testing::ExitedWithCode(1),
                std::string("^multidim array error: unknown error") + kTail);
    multi_array_free(a);
}

TEST(MultiArrayDeathTest, SizeAssertions) {
    const std::string positive = "^Failed assertion size > 0 at line [0-9]+ of `multi_array'";
    const int zero[] = {3, 0, 4}, negative[] = {-2, -3};
    EXPECT_EXIT(multi_array_alloc(8, 3, zero), ::testing::ExitedWithCode(1), positive);
    // Two negative extents have a positive product: still refused.
    EXPECT_EXIT(multi_array_alloc(8, 2, negative), ::testing::ExitedWithCode(1), positive);
    // A product beyond an int is refused rather than wrapped.
    const int huge[] = {65536, 65536, 4};
    EXPECT_EXIT(multi_array_alloc(1, 3, huge), ::testing::ExitedWithCode(1),
                "^Failed assertion size_fits at line [0-9]+ of `multi_array'");
    // In 32-bit arithmetic the first two factors multiply to 1 and the full product to INT_MAX, so
    // the overflow cannot be seen from the wrapped result.
    const int wraps_to_small[] = {INT_MAX, INT_MAX, INT_MAX};
    EXPECT_EXIT(multi_array_alloc(8, 3, wraps_to_small), ::testing::ExitedWithCode(1), "size_fits");
}

} // namespace
