// The satisfiability solver of the test generator: depth-first search with
// unit propagation over clause rows and stored implications, bounded
// backtracking, failed-literal learning, and a fixed table of strategies
// tried in turn until one finishes inside its backtrack limit.
//
// Variable k owns the literals 2k (the variable is 1) and 2k + 1 (it is 0);
// a literal's complement is the literal XOR 1. In the instance matrix column
// k is literal k: its mark is 1 while the literal is true, its user data the
// literal's implication tree (the literals that must be true with it). Row
// r is clause r; during a solve its mark counts the literals not yet false,
// negated while the clause is satisfied. Clauses of two literals live only
// as implications, unit clauses in the unit list. The rows' order, and each
// row's literals in increasing index, decide the search.
//
// A solve works on a flat copy of the marks, the rows and the implications
// (pointer walks over matrix elements and tree nodes dominate otherwise)
// and writes the marks back before it returns; the matrix and the trees
// stay the record of the instance.
//
// Lifecycle: sat_new -> per instance: sat_reset, variables, implications,
// units and rows, sat_solve, sat_get_value -> sat_free.
#pragma once

#include "foundation/array.h"
#include "foundation/sparse.h"

// One row of the strategy table.
struct sat_strategy_t {
    int ordering;        // 1, 2 (rows forward), 4, 5 (backward); 1 and 4 take a row's first
                         // candidate literal, 2 and 5 its last
    int backtrack_limit; // the search aborts when the backtrack count exceeds it
    int learn_passes;    // the most learning passes before the search
    int learn_flag;      // propagation during learning records new implications
    int keep_flag;       // a failed literal's complement becomes a fact
};

// The solver's working copy of the instance (see sat.cpp).
struct sat_flat;

struct sat_t {
    sm_matrix *matrix;              // rows = clauses, columns = literals
    array_t *units;                 // of int: literals that must be true
    array_t *trail;                 // of int: literals made true since the last commit
    array_t *decrement_trail;       // of int: rows counted down since the last commit
    array_t *satisfied_trail;       // of int: rows marked satisfied since the last commit
    const sat_strategy_t *strategy; // the current row of the strategy table
    int n_clauses;                  // clause rows, also the next row's number
    int next_variable;              // the next variable's even literal
    int n_backtracks;               // of the current strategy
    int n_implications;             // found by the last learning pass; -1 before any
    int aborted;                    // the backtrack limit was exceeded
    sat_flat *flat;                 // the working copy
};

// The 12 strategies, in the order they are tried.
extern const sat_strategy_t sat_strategies[12];

sat_t *sat_new();
// Empties the record for a new instance; also needed before the first.
void sat_reset(sat_t *sat);
void sat_free(sat_t *sat);
// The even literal of a new variable, both of its columns made.
int sat_new_variable(sat_t *sat);
// The column of a new literal with an empty implication tree.
void sat_new_literal(sm_matrix *matrix, int literal);
// a => b; 1 when added, 0 when a = b or already there.
int sat_add_implication(sat_t *sat, int a, int b);
// A unit clause.
void sat_add_unit(sat_t *sat, int literal);
// A clause row of the given literals (row number = the clause count). Rows
// of one or two literals are allowed; the solver handles them.
void sat_add_row(sat_t *sat, const int *literals, int n);
// 0 satisfiable, 1 unsatisfiable, 2 aborted (every strategy tried ran out of
// backtracks). The fast flag limits the strategies to the first four. With
// verbosity above 1 each learning pass that found facts prints "%d
// Implications\n" on the shell's output stream.
int sat_solve(sat_t *sat, int fast, int verbosity);
// 1 when the literal is true, 0 when its complement is, 2 when its variable
// is unassigned.
int sat_get_value(sat_t *sat, int literal);
