// The reduced machine: one state "s%d" per chosen class, its rows built from
// the rows of the class's states, and the KISS text of it and of the classes.
#pragma once

#include <string>
#include <vector>

struct reduced_row {
    char *input;
    char *present;
    char *next;
    char *output;
};

extern reduced_row *reduced_rows;
extern int reduced_row_count;
extern int reset_class; // class holding the reset state, -1 when none

void print_classes();
void build_reduced_machine();
// Class numbers m count from 1 in the order of class_cover; k is a row.
int find_reset_class(int m);
int next_state_class(int m, int k);
int output_row_for_class(int m, int k);
void print_reduced_machine();

// The rows of class m's states that make one reduced row, in table order,
// and the input cube of that row. Rows are grouped by their input text;
// when the class's states use cubes that overlap without being equal, the
// cubes are cut into disjoint pieces instead, a piece taking every row
// whose cube holds it.
struct class_input_group {
    std::string input;
    std::vector<int> rows;
};
std::vector<class_input_group> class_input_groups(int m);
// The first chosen class that holds the next states of all the rows; -1
// when there is none (or no row).
int class_holding_next_states(const std::vector<int> &rows);
