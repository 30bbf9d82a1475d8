// The sequential record of one red_removal setup on a network with latches:
// the good machine and the good/faulty product machine with their state sets,
// the caches of justification and propagation sequences already found, and
// the vector buffers into which a test sequence is assembled.
//
// Vector words in the buffers are 0 or ALL_ONE, one word per real primary
// input, so that all 32 patterns of a word carry the same value.
#pragma once

#include "foundation/array.h"
#include "foundation/st.h"
#include "network/network.h"

struct bdd_t;
struct verif_options_t;
struct range_data_t;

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
