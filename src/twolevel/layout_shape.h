// What the PLA rewrites (phase doubling, pairing, symbolic mappings) share:
// rebuilding the global cube layout for new variable sizes and back again,
// dropping binary inputs, and handing a record new covers. Private to the
// two-level library.
#pragma once

#include "foundation/cube.h"
#include "twolevel/pla.h"

#include <vector>

struct layout_shape_t {
    std::vector<int> size;  // var_size entries as their owner wrote them
    std::vector<int> is_mv; // var_is_mv entries (pair variables count as not multiple-valued)
    int n_binary;
    int *array; // the size array the entries came from, and how many it held
    int room;
};

// The current layout.
layout_shape_t layout_shape();
// Tears the layout down and builds it for the shape. The sizes are written
// into the layout's size array, which keeps its owner: in place while it has
// room (a shape taken from the same array had that room), grown with REALLOC
// otherwise, so a layout that gains variables needs an array from ALLOC.
void layout_rebuild(const layout_shape_t &shape);
// Parts of variable v of the current layout.
int layout_parts(int v);

// The old shape's binary inputs that are not marked dropped (one mark per
// binary input), as the only variables of a new shape; the caller adds the
// rest.
layout_shape_t shape_keeping_inputs(const layout_shape_t &old, const std::vector<bool> &dropped);
// The columns of a cube of width bits without the two of each binary input
// marked dropped, as a new set.
set_t columns_keeping_inputs(const std::vector<bool> &dropped, int width);

// Frees the record's ON-set, don't-care set and OFF-set and gives it F, D
// and R in their place.
void pla_replace_covers(pla_t *PLA, set_family_t *F, set_family_t *D, set_family_t *R);
