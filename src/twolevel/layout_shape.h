// Rebuilding the global cube layout for new variable sizes, as the PLA
// rewrites (phase doubling, pairing, symbolic mappings) do, and back again.
// Private to the two-level library.
#pragma once

#include "foundation/cube.h"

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
