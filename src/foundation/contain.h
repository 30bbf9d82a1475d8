// Whole-family clean-ups: duplicates, single-set containment, the union of
// two containment-free families, and the merging of sets that differ only
// inside a mask. They sort null-terminated arrays of set pointers with the
// cube comparators and rebuild a family from the survivors in one copy.
//
// Sorting by element count writes each set's count into header bits 16-31 of
// the input family; the count travels with the set into the result. A count
// never exceeds 32,736 (the widest set), so it always fits those 16 bits.
#pragma once

#include "foundation/cube.h"
#include "foundation/set.h"

// Pointer lists: n set pointers and a null, allocated with util_alloc.
set_t *sf_sorted_list(set_family_t *F, cube_cmp_t cmp);
set_t *sf_pointer_list(const set_family_t *F);
set_family_t *sf_from_list(set_t *list, int n, int sf_size);
set_family_t *sf_from_list_labels(set_t *list, int n, int sf_size, int *labels,
                                  const util_word_t *base);
set_family_t *sf_from_3lists(set_t *A, set_t *B, set_t *C, int n, int sf_size);

// List passes: each returns the new length and ends the list with a null.
int cube_list_uniq(set_t *list, cube_cmp_t cmp);
int cube_list_remove_contained(set_t *list);
int cube_list_remove_containing(set_t *list);
int cube_list_split_common(set_t *A, set_t *B, set_t *common, cube_cmp_t cmp);
int cube_list_remove_contained_by(set_t *A, set_t *B);
int cube_list_merge_masked(set_t *list, cube_cmp_t cmp);

// Family operations: each releases its input family (or families) and returns
// the family that replaces it (write F = sf_remove_contained(F)).
[[nodiscard]] set_family_t *sf_remove_contained(set_family_t *F);
[[nodiscard]] set_family_t *sf_remove_containing(set_family_t *F);
[[nodiscard]] set_family_t *sf_remove_contained_labels(set_family_t *F, int *labels);
[[nodiscard]] set_family_t *sf_remove_duplicates(set_family_t *F);
[[nodiscard]] set_family_t *sf_union_maximal(set_family_t *A, set_family_t *B);
[[nodiscard]] set_family_t *sf_merge_distance1_mask(set_family_t *F, const util_word_t *mask);
[[nodiscard]] set_family_t *sf_merge_distance1_var(set_family_t *F, int var);
[[nodiscard]] set_family_t *sf_sort_descend(set_family_t *F);
