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
// The same for an indexed node, from its own cube-literal matrix.
void kernel_extract_node(node_t *node, int all_levels);
// Row cost: the co-kernel's literals plus 1; column cost: the cube's
// literals.
void kernel_setup_costs();
void kernel_extract_free();
// The cubes of the rectangle's columns as the rows of a new matrix: the
// subkernel its kernels share.
sm_matrix *kernel_rect_to_kernel(rect_t *rect);
// That subkernel as a new node (ex_sm_to_node of the matrix, without one).
node_t *kernel_rect_to_node(rect_t *rect);
// The co-kernels of the rectangle's rows as the rows of a new matrix (an
// empty co-kernel gives no row).
sm_matrix *kernel_rect_to_cokernel(rect_t *rect);

// Generators over one node: each call hands the callback two new nodes over
// the node's fanins, which it owns; a nonzero result descends below them.
// kernel_gen gives every kernel with its co-kernel (the constant 1 for the
// function itself); subkernel_gen every prime rectangle of the node's
// kernel-cube matrix, as the subkernel and the sum of its co-kernels.
typedef int (*kernel_gen_func_t)(node_t *kernel, node_t *cokernel, void *state);
void kernel_gen(node_t *node, kernel_gen_func_t func, void *state);
void subkernel_gen(node_t *node, kernel_gen_func_t func, int all_levels, void *state);

// Kernel extraction passes over the recorded context: repeatedly the best
// rectangle of value above the threshold becomes a new node, divided into
// the functions it covers. The plain pass then removes the rectangle's node
// cubes from every kernel; the overlap pass only makes them count for
// nothing and puts them back into a function before dividing it. The total
// value taken.
int kernel_extract_greedy(int threshold, int strategy);
int kernel_extract_greedy_overlap(int threshold, int strategy);
// Trace level of the passes (0 silent); traces go to zebout.
extern int kernel_debug;
void kernel_dump();
void kernel_print_rect(rect_t *rect);

// The good divisor's kernel search for the network library, installed
// there by kernel_install_factor_divisor.
node_t *kernel_factor_divisor(node_t *f, int kernel_flag, int option);
void kernel_install_factor_divisor();
