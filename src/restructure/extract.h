// What all algebraic extraction shares: the extraction node index that
// numbers nodes densely, the conversion of node functions into cube-literal
// matrices (one row per cube, columns 2k and 2k+1 for the positive and the
// complemented literal of node k) and back, the value cells the elements
// carry, and rectangles of sparse matrices. The setup is package state:
// one extraction runs at a time.
#pragma once

#include "foundation/array.h"
#include "foundation/sparse.h"
#include "foundation/st.h"
#include "network/network.h"

#include <vector>

// A two-way map between objects and dense numbers in insertion order.
struct ex_index_t {
    st_table *table;  // object address -> number
    array_t *objects; // number -> object
};

ex_index_t *ex_index_alloc();
void ex_index_free(ex_index_t *index);
// The object's number, a new one (the next free) when it is not in yet.
int ex_index_insert(ex_index_t *index, void *object);
// -1 when absent.
int ex_index_find(ex_index_t *index, void *object);
void *ex_index_object(ex_index_t *index, int i);

// The network that new divisors join (none for single-node work), the node
// index, the copies of the indexed nodes taken at setup when asked for, and
// whether division by a new divisor also tries its complement.
extern network_t *ex_network;
extern ex_index_t *ex_node_index;
extern array_t *ex_node_copies;
extern int ex_use_complement;

// Every node of the network but its outputs, in list order; with
// keep_copies a copy of each at its number.
void ex_setup_network_index(network_t *network, int keep_copies);
// The node's fanins in order, then the node; the node's number.
int ex_setup_node_index(node_t *node);
// free_copies releases the copies too; the indexed nodes stay.
void ex_free_node_index(int free_copies);
char *ex_index_name(int i);

// Shared by the elements that refer to one cube (reference counted).
struct value_cell_t {
    int value;       // literals this cell stands for
    int zeb_index;   // number of the node the cube belongs to
    int cube_number; // row of the cube in its node's matrix
    int ref_count;
};

value_cell_t *value_cell_alloc();
void value_cell_free(value_cell_t *cell);
// Drops the cells of every element; the matrix stays.
void kernel_free_value_cells(sm_matrix *matrix);

// A set of rows by a set of columns; it owns both sets.
struct rect_t {
    sm_col *rows; // row numbers, increasing
    sm_row *cols; // column numbers, increasing
    int value;
};

rect_t *rect_alloc();
void rect_free(rect_t *rect);
rect_t *rect_dup(rect_t *rect);

// One row per cube with a literal, numbered from the matrix's row count on;
// each element gets a new cell {1, node's number, row}. The node and its
// fanins must be indexed.
void ex_node_to_sm(node_t *node, sm_matrix *matrix);
// The same with the node's own literals numbered densely, in the same
// order: (*columns)[c] is the literal column that column c stands for. A
// matrix of one node then takes room for that node only.
void ex_node_to_sm_dense(node_t *node, sm_matrix *matrix, std::vector<int> *columns);
sm_matrix *ex_network_to_sm(network_t *network);
// A new node with one cube per row; its fanins are the indexed nodes of the
// literal columns, in column order, both phases of a node sharing one fanin.
node_t *ex_sm_to_node(sm_matrix *matrix);
// The same for rows of literal columns given in order.
node_t *ex_rows_to_node(const std::vector<sm_row *> &rows);

// The distinct node numbers of the cells inside the rectangle (every element
// must exist), in the generation order of an integer-keyed table. The second
// form also gives, in cubes, a parallel array of sm_row: for each function
// the cube numbers of its cells inside the rectangle.
array_t *ex_rect_functions(sm_matrix *matrix, rect_t *rect);
array_t *ex_rect_functions_and_cubes(sm_matrix *matrix, rect_t *rect, array_t **cubes);

// The step kernel and cube extraction share: the divisor matrix becomes a
// new node, every listed function (node numbers) is divided by it, and when
// one was, the node joins ex_network and the index: its number, else -1
// (the node freed). cube_sets, when given, are the cube numbers of each
// function that the divisor covers in its copy (overlap mode): they are put
// back into the function before the division. Traces at verbosity 1 to 3.
int ex_extract_divisor(sm_matrix *divisor, array_t *functions, array_t *cube_sets, int verbosity);
// The same with the divisor already a node (consumed).
int ex_extract_divisor_node(node_t *divisor, array_t *functions, array_t *cube_sets, int verbosity);
// The number of functions changed.
int ex_divide_functions(array_t *functions, array_t *cube_sets, node_t *divisor, int verbosity);
