// Cube extraction: rectangles of the cube-literal matrix of many functions
// are cubes common to several of their cubes; the best ones become new
// nodes, divided into the functions they cover, and join the matrix.
#pragma once

#include "restructure/extract.h"

// One pass over a matrix of the cubes of every function to restructure
// (rows from ex_node_to_sm); the total value taken. Only rectangles of two
// rows and two columns or more, of value above the threshold, are taken.
int cube_extract(sm_matrix *matrix, int threshold, int strategy);
// Strategy 0 ping-pong, 1 exhaustive with the value of the literals saved
// (pruned), 2 exhaustive with the value by the number of functions; a new
// rectangle the caller frees.
rect_t *choose_subcube(sm_matrix *matrix, array_t *row_cost, array_t *col_cost, int strategy);
// Trace level of the pass (0 silent); traces go to zebout.
extern int cube_debug;
