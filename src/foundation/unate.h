// Unate recursion: the complement of a unate cover and the family of all
// minimal column covers, both over set families whose columns are the
// literals of a cover.
#pragma once

#include "foundation/cube.h"
#include "foundation/set.h"

// Family form of a unate cube list, after cube_list_count_parts: one column
// per active part, a set holding column k when its cube carries that literal.
// The list is not released.
set_family_t *unate_cover_to_family(cube_list_t T);
// The minimal transversals of F, without duplicates; F is consumed.
set_family_t *unate_complement_family(set_family_t *F);
// The same with bounds: only transversals of at most max_elements elements,
// columns chosen by select (abs_select_restricted's rule); when some step
// holds more than max_sets sets it gives up, releases F and returns null.
set_family_t *unate_complement_limited(set_family_t *F, int max_elements, long max_sets,
                                       int (*select)(const set_family_t *, const util_word_t *));
// Cubes of the current layout, one per set: each column clears the parts of
// its variable that no cube of the cover had at 0. The family is kept.
set_family_t *unate_family_to_cover(const set_family_t *F);
// Every minimal set of columns meeting every set of T; T is kept.
set_family_t *unate_all_minimal_covers(const set_family_t *T);

// Non-empty pairwise intersections of A's and B's sets, free of duplicates and
// of sets contained in others; with largest_only, only those of the greatest
// element count. A and B are kept.
set_family_t *sf_pairwise_intersect(const set_family_t *A, const set_family_t *B, int largest_only);
// Copies (headers included) of the sets without the column / disjoint from s.
set_family_t *sf_without_column(const set_family_t *F, int column);
set_family_t *sf_disjoint_from(const set_family_t *F, const util_word_t *s);
// The column of largest restricted weight (lowest wins ties); -1 when none
// has a positive weight.
int sf_heaviest_column(const set_family_t *F, const util_word_t *restriction);
// The same, fatal when there is none.
int abs_select_restricted(const set_family_t *F, const util_word_t *restriction);
