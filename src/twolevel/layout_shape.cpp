/*
 * Saves the global cube layout as a shape, derives reduced shapes from it and rebuilds the layout
 * from a shape. A caller that wants the old layout back must take its shape before the first
 * rebuild, since rebuilding overwrites the size array.
 */
#include "twolevel/layout_shape.h"

#include <algorithm>

int layout_parts(int v) {
    return cube_layout.var_last_bit[v] - cube_layout.var_first_bit[v] + 1;
}

layout_shape_t layout_shape() {
    const cube_layout_t &L = cube_layout;
    layout_shape_t s;
    s.size.assign(L.var_size, L.var_size + L.n_vars);
    s.is_mv.assign(L.var_is_mv, L.var_is_mv + L.n_vars);
    s.n_binary = L.n_binary_vars;
    s.array = L.var_size;
    s.room = L.n_vars;
    return s;
}

void layout_rebuild(const layout_shape_t &shape) {
    cube_layout_t &L = cube_layout;
    int n = (int)shape.size.size();
    int room = L.n_vars;
    // The snapshot's array is still in use, so its room counts too: saved with 10 variables and
    // now at 6, it takes 10 again without REALLOC.
    if (L.var_size == shape.array)
        room = std::max(room, shape.room);
    cube_teardown();
    if (n > room)
        L.var_size = REALLOC(int, L.var_size, n);
    std::copy(shape.size.begin(), shape.size.end(), L.var_size);
    L.n_vars = n;
    L.n_binary_vars = shape.n_binary;
    cube_layout_init();
    // Written after the initialisation, so that the saved marks are the ones that remain.
    for (int v = 0; v < n; v++)
        L.var_is_mv[v] = shape.is_mv[v];
}

layout_shape_t shape_keeping_inputs(const layout_shape_t &old, const std::vector<bool> &dropped) {
    layout_shape_t shape = old;
    shape.size.clear();
    shape.is_mv.clear();
    for (bool drop : dropped)
        if (!drop) {
            shape.size.push_back(2);
            shape.is_mv.push_back(0);
        }
    shape.n_binary = (int)shape.size.size();
    return shape;
}

set_t columns_keeping_inputs(const std::vector<bool> &dropped, int width) {
    set_t kept = set_fill(set_new(width), width);
    for (int v = 0; v < (int)dropped.size(); v++)
        if (dropped[v]) {
            // Input v owns bits 2v and 2v + 1: dropping input 1 clears bits 2 and 3.
            set_remove(kept, 2 * v);
            set_remove(kept, 2 * v + 1);
        }
    return kept;
}

void pla_replace_covers(pla_t *PLA, set_family_t *F, set_family_t *D, set_family_t *R) {
    sf_free(PLA->F);
    sf_free(PLA->D);
    sf_free(PLA->R);
    PLA->F = F;
    PLA->D = D;
    PLA->R = R;
}
