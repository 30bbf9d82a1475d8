// The choice of one rectangle of a matrix whose elements carry value cells,
// with per-row and per-column costs (arrays of int by number): the greedy
// ping-pong search, or an exhaustive one over every prime rectangle.
#pragma once

#include "restructure/extract.h"

// Strategy 0 ping-pong, 1 exhaustive with the linear value, 2 exhaustive
// with the factored value; a new rectangle the caller frees.
rect_t *choose_subkernel(sm_matrix *matrix, array_t *row_cost, array_t *col_cost, int strategy);
// Where the exhaustive search (strategies 1 and 2) met its choice: a prime
// rectangle from its first column, or a single row. Among rectangles of
// equal value the search keeps the first it meets: primes by first column,
// then single rows by row.
struct ex_search_place_t {
    bool single_row;
    int at; // the column, or the row
};
// The exhaustive choice with its place (left as it is when the matrix has
// no row).
rect_t *ex_search_all_placed(sm_matrix *matrix, array_t *row_cost, array_t *col_cost, int strategy,
                             ex_search_place_t *place);
rect_t *ping_pong(sm_matrix *matrix, array_t *row_cost, array_t *col_cost);
rect_t *greedy_row(sm_matrix *matrix, array_t *row_cost, array_t *col_cost, int seed);
// The cost arrays come own dimension first.
rect_t *greedy_col(sm_matrix *matrix, array_t *col_cost, array_t *row_cost, int seed);

// The row and column weights of a matrix, kept up to date by a pass that
// changes the matrix element by element, so that each ping-pong search of
// the pass starts from the heaviest row and column without weighing the
// whole matrix again. The pass reports each element just before it leaves
// the matrix (its cell still alive) and just after it joins (its cell set,
// the costs of a new row or column already set). Cell values must not
// change otherwise.
struct ex_weights_t;
ex_weights_t *ex_weights_alloc(sm_matrix *matrix, array_t *row_cost, array_t *col_cost);
void ex_weights_free(ex_weights_t *weights);
void ex_weights_remove(ex_weights_t *weights, sm_element *p);
void ex_weights_insert(ex_weights_t *weights, sm_element *p);
// ping_pong over the matrix the weights were made for: the same rectangle.
rect_t *ex_weights_ping_pong(ex_weights_t *weights);
