// The NAND or NOR pattern forms of a normalized gate-function tree: trees of
// 2-input and 1-input NAND (or NOR) nodes computing the function, one per
// distinct shape; and the enumerators the generator walks them with.
#pragma once

#include "foundation/array.h"
#include "mapping/genlib.h"

// The most sons a node of a normalized tree may have.
inline constexpr int kNandMaxSons = 32;

// Every form of a normalized tree, in a new array; their number.
int nand_gate_forms(genlib_tree_t *tree, genlib_tree_t ***forms, int use_nor);
// The forms of one node or leaf, in ascending shape order.
int nand_node_forms(genlib_tree_t *node, genlib_tree_t ***forms, int use_nor);
// Every 2-input tree over the ordered list (copies of its elements); at
// depth 1 or more each tree is topped by a 1-input node. array_t of
// genlib_tree_t *.
array_t *nand_gen_forms(genlib_tree_t **list, int nleafs, int depth);
void nand_free_forms(genlib_tree_t **forms, int n);

// ---- Enumerators ----

// Digit vectors d with 0 <= d[i] < max[i], d[0] changing fastest, from all
// zeros; the monotone kinds yield only d[0] <= d[1] <= ... (1) or
// d[0] >= d[1] >= ... (2).
struct nand_counter_t {
    int n;
    int kind;
    int *max;
    int *digit;
};
nand_counter_t *nand_counter_alloc(int n, const int *max);
nand_counter_t *nand_counter_alloc_nondecreasing(int n, const int *max);
nand_counter_t *nand_counter_alloc_nonincreasing(int n, const int *max);
// 1 with the next vector in digit, 0 after the last.
int nand_counter_next(nand_counter_t *counter);
void nand_counter_free(nand_counter_t *counter);

// Non-increasing vectors of n parts below n: next gives the following one
// whose sum is at most n, next_full the following one whose sum is n (a
// partition of n into at least two parts). Both give the number of nonzero
// parts, 0 after the last. The vector starts as all zeros.
struct nand_partition_t {
    int n;
    nand_counter_t *counter;
};
nand_partition_t *nand_partition_alloc(int n);
int nand_partition_next(nand_partition_t *partition);
int nand_partition_next_full(nand_partition_t *partition);
inline const int *nand_partition_parts(const nand_partition_t *partition) {
    return partition->counter->digit;
}
void nand_partition_free(nand_partition_t *partition);

// Calls back with every ordering of the array (count! calls), each made by
// swapping element i with the first for i = 0 .. count-1 and ordering the
// rest; the array ends as it began.
typedef void (*nand_permute_func_t)(void **array, int count, void *data);
void nand_permute(void **array, int count, nand_permute_func_t callback, void *data);
