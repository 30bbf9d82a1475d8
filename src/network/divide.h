// Algebraic division of node functions: f = q·g + r with the largest q such
// that every product of a cube of q and a cube of g is a cube of f with
// disjoint literals. Literals are independent variables here: a fanin's two
// literals are unrelated, and no cube of q holds a literal that g uses.
#pragma once

#include "network/node.h"

// The quotient, a new node; the remainder is stored through r unless r is
// NULL. f and g stay as they are. Both results are minimum-base.
node_t *node_div(node_t *f, node_t *g, node_t **r);
// g is one cube of several literals (or the constant 1).
node_t *node_div_cube(node_t *f, node_t *g, node_t **r);
// g is one literal of its single fanin.
node_t *node_div_literal(node_t *f, node_t *g, node_t **r);

// Sort record of the general division: one per cube of f or g.
struct cube_record_t {
    set_t cube;     // the cube it stands for, in f's or g's cover
    set_t key;      // a divisor cube is its own key; a cube of f owns its key
    int is_divisor; // 1 for a cube of g
    cube_record_t *next;
};
typedef int (*cube_record_compare_t)(const cube_record_t *a, const cube_record_t *b);
// Merge sort of a linked list; records that compare equal keep their order.
cube_record_t *cube_record_sort(cube_record_t *list, cube_record_compare_t compare);
