// The incompatibility graph of the states and its colourings: a colour class
// is a set of pairwise compatible states.
#pragma once

#include "foundation/set.h"

// Set i holds element j when states i + 1 and j + 1 can never be merged; kept
// symmetric, the diagonal marks a state in conflict with itself.
extern set_family_t *incompat_graph;
extern int *state_colour; // colour of state k + 1 at index k, from 1; 0 uncoloured
extern int num_colours;

void build_incompatibility();
// 1 when some position of a holds '0' in one text and '1' in the other.
int rows_conflict(const char *a, const char *b);
// 1 when every character is '-'.
int output_unspecified(const char *text);

// The greedy colouring ("fast").
void color_fast();
// The colourings by the two-level minimizer, chosen by coloring_algorithm;
// a name it does not know ends the run.
void color_by_minimizer();
