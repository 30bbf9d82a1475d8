// An order of n variable sets that brings variables in as late as possible:
// the cost of an order is the sum, over its positions, of the number of
// variables used by the sets up to that position. Exact (branch and bound
// with memoisation on the placed sets) up to a depth, greedy below it.
#pragma once

#include "foundation/array.h"
#include "foundation/var_set.h"

struct verif_options_t;

struct order_info_t {
    int n_vars;    // size of the universe
    int n_sets;    // number of sets
    array_t *sets; // of var_set_t *, each of exactly n_vars elements
};

// The set indices in the chosen order; reads the options' verbosity and
// ordering_depth (negative: the greedy order alone).
array_t *order_var_sets(order_info_t *problem, verif_options_t *options);
int compute_order_cost(order_info_t *problem, array_t *order);
