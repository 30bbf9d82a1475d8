// Minimum-weight unate covering: choose columns of a sparse 0/1 matrix of
// least total weight so that every row has an element in a chosen column.
// Exact branch and bound with dominance, essential columns, Gimpel's
// reduction, splitting into independent blocks and an independent-set lower
// bound; the heuristic mode follows the first branch only.
#pragma once

#include "foundation/set.h"
#include "foundation/sparse.h"
#include "foundation/util.h"

// A partial or complete solution: the chosen columns in increasing order and
// the sum of their weights. The independent-set bound reuses it with row
// numbers in `columns`.
struct mincov_solution_t {
    sm_row *columns;
    int cost;
};

// Statistics and trace control of one `mincov` call.
struct mincov_stats_t {
    int trace;           // debug level above 0
    int trace_depth;     // search nodes up to this depth are traced
    int deepest;         // greatest depth reached
    int node_count;      // search calls
    int in_component;    // nesting of component solving
    int component_count; // splits performed
    int gimpel_count;    // Gimpel reductions applied
    int gimpel_offset;   // Gimpel reductions in progress, added to printed costs
    long start_msec;     // CPU time at the start
    int heuristic;       // no second branch
    int lower_bound;     // bound found at depth 0, plus the offset
};

// Weights: indexed by column number, or NULL for weight 1 everywhere. The
// matrix is not changed. The result belongs to the caller (sm_row_free).
sm_row *mincov(sm_matrix *A, int *weights, int heuristic, int debug_level);

// Set i of F is row i, its elements the columns; heuristic, unweighted.
// Returns a new set of F's width holding the chosen columns.
set_t sf_mincov(set_family_t *F);

mincov_solution_t *mincov_solution_new();
void mincov_solution_free(mincov_solution_t *sol);
mincov_solution_t *mincov_solution_dup(mincov_solution_t *sol);
void mincov_solution_add(mincov_solution_t *sol, int *weights, int col);
void mincov_solution_take_column(mincov_solution_t *sol, sm_matrix *A, int *weights, int col);
void mincov_solution_drop_column(mincov_solution_t *sol, sm_matrix *A, int *weights, int col);
mincov_solution_t *mincov_solution_cheaper(mincov_solution_t *a, mincov_solution_t *b);

// Matrix operations of the search.
int sm_remove_dominated_rows(sm_matrix *A);
int sm_remove_dominated_cols(sm_matrix *A, int *weights);
int sm_split_components(sm_matrix *A, sm_matrix **first, sm_matrix **second);
sm_matrix *mincov_row_graph(sm_matrix *A);
void sm_insert_row(sm_matrix *A, sm_row *row);
int mincov_verify(sm_matrix *A, sm_row *cover);
mincov_solution_t *mincov_independent_set(sm_matrix *A, int *weights);
int mincov_select_column(sm_matrix *A, int *weights, mincov_solution_t *indep);
