// The outside BDD library behind a handful of plain C calls. One library
// instance serves the whole process; functions are library node numbers
// (ints) and variables library variable numbers. Only bdd_lib.c sees the
// library's own header: under C++ it defines a class and macros over names
// that the port itself declares.
#pragma once

#include <stdio.h>

#ifdef __cplusplus
extern "C" {
#endif

// Binary operators of lib_apply.
enum {
    LIB_AND = 0,
    LIB_XOR = 1,
    LIB_OR = 2,
    LIB_NAND = 3,
    LIB_NOR = 4,
    LIB_IMP = 5,   // !a | b
    LIB_BIIMP = 6, // a == b
    LIB_DIFF = 7,  // a & !b
    LIB_LESS = 8,  // !a & b
    LIB_INVIMP = 9 // a | !b
};
enum { LIB_FALSE = 0, LIB_TRUE = 1 };
// Reordering methods of lib_reorder and lib_autoreorder.
enum { LIB_REORDER_NONE = 0, LIB_REORDER_SIFT = 1, LIB_REORDER_WINDOW = 2 };

// Starts the instance unless it runs; the error hook never returns.
void lib_start(int nodes, int cache);
// Called after the library reordered on its own.
void lib_set_reorder_hook(void (*hook)(void));

int lib_varnum(void);
// n new variables at the end of the order.
void lib_extvarnum(int n);
int lib_ithvar(int var);
int lib_var(int f);
int lib_low(int f);
int lib_high(int f);
int lib_var2level(int var);
int lib_level2var(int level);

void lib_addref(int f);
void lib_delref(int f);

// Every result below is unreferenced: the caller references what it keeps
// before the next call that may collect garbage.
int lib_not(int f);
int lib_apply(int f, int g, int op);
int lib_ite(int f, int g, int h);
int lib_constrain(int f, int c);
int lib_simplify(int f, int c);
int lib_compose(int f, int g, int var);
// Simultaneous substitution of funcs[i] for vars[i].
int lib_veccompose(int f, int n, const int *vars, const int *funcs);
// Quantification over the variables of a set made by lib_makeset.
int lib_makeset(const int *vars, int n);
int lib_exist(int f, int set);
int lib_forall(int f, int set);
int lib_and_exist(int f, int g, int set);

int lib_nodecount(int f);
// Nodes of the whole instance's table in use (collected nodes excluded,
// dead ones not yet collected included).
int lib_nodes_in_use(void);
// Node numbers are below this (the size of the instance's node table).
int lib_table_size(void);
// Frees every dead node now.
void lib_collect_garbage(void);

// Moves a variable to the level right below another's (up the order), the
// others keeping their relative order.
void lib_move_after(int var, int after);
void lib_reorder(int method);
void lib_autoreorder(int method);

void lib_print(FILE *stream, int f);
void lib_print_stats(FILE *stream);

#ifdef __cplusplus
}
#endif
