// The choice of one rectangle of a matrix whose elements carry value cells,
// with per-row and per-column costs (arrays of int by number): the greedy
// ping-pong search, or an exhaustive one over every prime rectangle.
#pragma once

#include "restructure/extract.h"

// Strategy 0 ping-pong, 1 exhaustive with the linear value, 2 exhaustive
// with the factored value; a new rectangle the caller frees.
rect_t *choose_subkernel(sm_matrix *matrix, array_t *row_cost, array_t *col_cost, int strategy);
rect_t *ping_pong(sm_matrix *matrix, array_t *row_cost, array_t *col_cost);
rect_t *greedy_row(sm_matrix *matrix, array_t *row_cost, array_t *col_cost, int seed);
// The cost arrays come own dimension first.
rect_t *greedy_col(sm_matrix *matrix, array_t *col_cost, array_t *row_cost, int seed);
