// The sequential record of one red_removal setup on a network with latches:
// the good machine and the good/faulty product machine with their state sets,
// the caches of justification and propagation sequences already found, and
// the vector buffers into which a test sequence is assembled.
//
// Vector words in the buffers are 0 or ALL_ONE, one word per real primary
// input, so that all 32 patterns of a word carry the same value.
//
// Also the small BDD and state utilities the generator shares: state keys,
// one minterm of a set, product-state BDDs, frontier updates, variable
// tables.
//
// Lifecycle: seq_info_init after the numbering of the network; the good
// machine is set up, then seq_setup_good_arrays; on first need the product
// machine, then seq_setup_product_arrays; seq_free_product_machine when the
// loop returns; seq_info_free at the next setup or the end of the run.
#pragma once

#include "foundation/array.h"
#include "foundation/st.h"
#include "network/network.h"
#include "verify/atpg.h"
#include "verify/verif.h"

#include <cstdint>

// A lossy state key: shift counts are taken modulo 32 and sums wrap modulo
// 2^32, so different states may share a key.
typedef std::int32_t seq_state_key_t;

struct seq_info_t {
    int product_machine_built;        // 1 while the product machine exists
    verif_options_t *good_options;    // range method of the good machine
    verif_options_t *product_options; // the same for the product machine
    range_data_t *good_range;         // reached states, manager, initial states, variables
    range_data_t *product_range;
    network_t *good_network;          // copy of the network for the good machine
    network_t *product_network;       // the good and faulty machines joined
    bdd_t *known_states;              // table-driven mode: states a stored sequence ends in
    bdd_t *diagonal_states;           // table-driven mode with product machines: pairs (s, s)
    bdd_t *start_state;               // table-driven mode: start of the last sequence traced
    array_t *latch_positions;         // of int: latch variables of the good machine, latch order
    array_t *product_latch_positions; // of int: the same for the product machine
    array_t *product_outputs;         // of bdd_t *: the product machine's comparison functions
    array_t *product_next_states;     // of bdd_t *: its next-state functions
    array_t *frontiers;               // of bdd_t *: states first reached at each depth
    array_t *accumulated;             // of bdd_t *: with product machines, reached by depth
    st_table *state_sequence_table;   // table-driven mode: state key -> list of sequences
    st_table *just_sequence_table;    // state key -> array of justification vectors
    st_table *prop_sequence_table;    // state-pair key -> array of propagation vectors, or NULL
    array_t *just_vectors;            // of atpg_word_t *: the justification buffer
    array_t *input_cubes;             // of bdd_t *: input cube of each step traced back
    array_t *prop_vectors;            // of atpg_word_t *: the propagation buffer
    array_t *good_input_vars;         // of bdd_t *: real-input variables of the good machine
    st_table *good_var_ids;           // present-state and real-input variable ids
    array_t *good_input_order;        // of int: variable id of each real input
    array_t *product_input_vars;      // the same three for the product machine
    st_table *product_var_ids;
    array_t *product_input_order;
    bdd_t *justified_states;      // states with a recorded justification sequence
    array_t *good_latch_values;   // of int (0, 1, 2): good latch values of the current state
    array_t *faulty_latch_values; // of int: the faulty machine's
    network_t *reachable_network; // one output: the reachable states, a SAT constraint
};

// ---------------------------------------------------------------------------
// The record (seq_info.cpp)

seq_info_t *seq_info_init(atpg_info_t *info);
// The vector buffers (depth + 1 vectors each) and the good machine's input
// variables and tables; after the reachable states are known.
void seq_setup_good_arrays(atpg_info_t *info, seq_info_t *seq_info, int depth);
// The product machine's input variables and tables; sets product_machine_built.
void seq_setup_product_arrays(seq_info_t *seq_info);
void seq_free_product_machine(seq_info_t *seq_info);
void seq_info_free(atpg_info_t *info, seq_info_t *seq_info);

// ---------------------------------------------------------------------------
// BDD and state utilities (atpg_s_u.cpp)

seq_state_key_t convert_bdd_to_int(bdd_t *f);
seq_state_key_t seq_product_state_key(atpg_info_t *info, seq_info_t *seq_info, bdd_t *f);
seq_state_key_t seq_pair_key_faulty_first(seq_info_t *seq_info);
seq_state_key_t seq_pair_key_good_first(seq_info_t *seq_info);
// A minterm of the non-zero f over exactly the variable ids of the table
// (int keys); a free listed variable comes out 0.
bdd_t *get_one_minterm(bdd_manager *manager, bdd_t *f, st_table *var_ids);
// (f, r) becomes (op(f, NOT r), f OR r); the old handles are released.
void seq_frontier_update(bdd_t **f, bdd_t **r, bdd_t *(*op)(bdd_t *, bdd_t *));
// The product-network state with latch k at a[k], then at b[k - length of a];
// a value of 2 leaves the latch free.
bdd_t *seq_product_state_bdd(seq_info_t *seq_info, array_t *a, array_t *b);
bdd_t *seq_good_state_bdd(seq_info_t *seq_info, array_t *values);
// Each node of the output information's pi_ordering -> its own variable
// (new handles, the caller's).
st_table *seq_node_var_table(bdd_manager *manager, verif_output_info_t *info);
void seq_add_var_ids(array_t *vars, st_table *ids);
// diagonal_states = the product states in which both machines are in the
// same known state, over the first n latch positions.
void seq_diagonal_states(seq_info_t *seq_info, int n);
// Frees every BDD of the array, not the array.
void seq_free_bdd_array(array_t *fns);
