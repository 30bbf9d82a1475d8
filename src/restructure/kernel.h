// Kernels: cube-free quotients of a function by a cube (the co-kernel),
// found as prime rectangles of its cube-literal matrix and recorded in the
// kernel-cube matrix (one row per kernel, one column per distinct kernel
// cube), with the costs that value rectangles of that matrix. The kernel
// extraction context is package state, from kernel_extract_init to
// kernel_extract_free.
#pragma once

#include "restructure/extract.h"

// Calls visit for every prime rectangle of the matrix, with a fresh
// sub-matrix (the rows of the rectangle without its columns) and rectangle
// that are released afterwards; a nonzero result descends below it. Last,
// when no column is in every row, the whole matrix with no column.
typedef int (*rect_visit_t)(sm_matrix *sub, rect_t *rect, void *data);
void rect_enumerate_prime(sm_matrix *matrix, rect_visit_t visit, void *data);

// Kernel cubes by content, and by column number.
struct kernel_cube_table_t {
    st_table *table; // sm_row, compared by content -> column
    array_t *cubes;  // column -> sm_row (owned)
};

extern sm_matrix *kernel_cube_matrix;
extern kernel_cube_table_t *kernel_cubes;
extern array_t *kernel_cokernels; // kernel row -> sm_row of literal columns (owned)
extern array_t *kernel_row_cost;  // of int, by kernel row
extern array_t *kernel_col_cost;  // of int, by cube column

sm_matrix *kernel_extract_init();
// Records the kernels of one node from its cube-literal matrix; with
// all_levels 0 only those in which no literal is shared by two cubes.
void kernel_extract(sm_matrix *matrix, int node_index, int all_levels);
// Row cost: the co-kernel's literals plus 1; column cost: the cube's
// literals.
void kernel_setup_costs();
void kernel_extract_free();
// The cubes of the rectangle's columns as the rows of a new matrix.
sm_matrix *kernel_rect_to_kernel(rect_t *rect);

// The good divisor's kernel search for the network library, installed
// there by kernel_install_factor_divisor.
node_t *kernel_factor_divisor(node_t *f, int kernel_flag, int option);
void kernel_install_factor_divisor();
