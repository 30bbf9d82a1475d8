// Sparse 0/1 matrices stored by their 1-entries. Every element sits in the
// list of its row (by column number) and of its column (by row number); the
// row and column headers are chained in index order and reachable through two
// index arrays. A lone row or column header doubles as a sorted integer set.
//
// Elements and headers are recycled through three process-wide free lists, so
// the covering search can copy and shrink matrices cheaply; `sm_cleanup`
// hands them back to the allocator. Not thread-safe.
#pragma once

#include <cstdio>

struct sm_element {
    int row;                  // row number
    int col;                  // column number
    sm_element *down, *up;    // next / previous element of the column
    sm_element *right, *left; // next / previous element of the row
    void *user_data;
};

// Row header; its elements run first..last through right/left.
struct sm_row {
    int index;  // row number
    int length; // number of elements
    int mark;   // scratch flag for traversals
    sm_element *first, *last;
    sm_row *next, *prev; // neighbouring rows of the matrix
    void *user_data;
};

// Column header; its elements run first..last through down/up.
struct sm_col {
    int index;  // column number
    int length; // number of elements
    int mark;
    sm_element *first, *last;
    sm_col *next, *prev; // neighbouring columns of the matrix
    void *user_data;
};

struct sm_matrix {
    sm_row **row_index; // by row number; NULL where the row has no element
    int row_index_size;
    sm_col **col_index;
    int col_index_size;
    sm_row *first_row, *last_row;
    int n_rows;
    sm_col *first_col, *last_col;
    int n_cols;
    void *user_data;
};

// Matrix operations.
sm_matrix *sm_alloc();
sm_matrix *sm_alloc_size(int rows, int cols);
void sm_free(sm_matrix *A);
sm_matrix *sm_dup(sm_matrix *A);
void sm_resize(sm_matrix *A, int row, int col);
sm_element *sm_insert(sm_matrix *A, int row, int col);
sm_element *sm_find(sm_matrix *A, int row, int col);
void sm_remove(sm_matrix *A, int row, int col);
void sm_remove_element(sm_matrix *A, sm_element *p);
void sm_delete_row(sm_matrix *A, int i);
void sm_delete_col(sm_matrix *A, int j);
void sm_insert_row_at(sm_matrix *A, int i, sm_row *row);
void sm_insert_col_at(sm_matrix *A, int j, sm_col *col);
sm_row *sm_longest_row(sm_matrix *A);
sm_col *sm_longest_col(sm_matrix *A);
int sm_num_elements(sm_matrix *A);
void sm_cleanup();

// Rows as sorted sets of column numbers.
sm_row *sm_row_alloc();
void sm_row_free(sm_row *row);
sm_row *sm_row_dup(sm_row *row);
sm_element *sm_row_insert(sm_row *row, int col);
void sm_row_remove(sm_row *row, int col);
sm_element *sm_row_find(sm_row *row, int col);
int sm_row_is_subset(sm_row *a, sm_row *b);
int sm_row_intersects(sm_row *a, sm_row *b);
int sm_row_compare(sm_row *a, sm_row *b);
sm_row *sm_row_and(sm_row *a, sm_row *b);
int sm_row_hash(sm_row *row, int modulus);
void sm_row_remove_element(sm_row *row, sm_element *p);
void sm_row_print(FILE *fp, sm_row *row);

// Columns as sorted sets of row numbers.
sm_col *sm_col_alloc();
void sm_col_free(sm_col *col);
sm_col *sm_col_dup(sm_col *col);
sm_element *sm_col_insert(sm_col *col, int row);
void sm_col_remove(sm_col *col, int row);
sm_element *sm_col_find(sm_col *col, int row);
int sm_col_is_subset(sm_col *a, sm_col *b);
int sm_col_intersects(sm_col *a, sm_col *b);
int sm_col_compare(sm_col *a, sm_col *b);
sm_col *sm_col_and(sm_col *a, sm_col *b);
int sm_col_hash(sm_col *col, int modulus);
void sm_col_remove_element(sm_col *col, sm_element *p);
void sm_col_print(FILE *fp, sm_col *col);

// Text forms. The readers store a new matrix through the out argument even
// when they fail (result 0); the caller frees it. Row and column numbers read
// from a file must lie in 0..SM_READ_MAX_INDEX.
#define SM_READ_MAX_INDEX 16777215
void sm_write(FILE *fp, sm_matrix *A);
int sm_read(FILE *fp, sm_matrix **A);
int sm_read_bitmap(FILE *fp, sm_matrix **A);
void sm_print(FILE *fp, sm_matrix *A);
void sm_dump(sm_matrix *A, const char *s, int max);
