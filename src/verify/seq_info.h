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
    st_table *product_copies;     // run's node -> its first-machine counterpart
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

// ---------------------------------------------------------------------------
// The sequential machines and the sequential test generator
//
// The good machine and its tables, the reachable states (1 when a fixed
// point was reached within the depth bound), the one-output network of a
// set of good-machine states, and the product machine with its saved
// functions.
void seq_setup_good_machine(seq_info_t *seq_info, atpg_info_t *info);
void seq_init_tables(seq_info_t *seq_info, atpg_info_t *info);
int calculate_reachable_states(seq_info_t *seq_info);
network_t *atpg_bdd_to_network(seq_info_t *seq_info, bdd_t *f);
void seq_setup_product_machine(atpg_info_t *info, seq_info_t *seq_info, network_t *network);
void seq_save_product_functions(seq_info_t *seq_info);
// A test from the SAT solution of the first n SAT inputs: justification of
// the excitation state, the excitation vector, propagation; packed into
// pattern bit n_tests. NULL when no test was found.
atpg_sequence_t *generate_seq_test(atpg_fault_t *fault, atpg_info_t *info, atpg_sim_info_t *ss_info,
                                   seq_info_t *seq_info, int n, int n_tests);
atpg_sequence_t *generate_seq_test_tables(atpg_fault_t *fault, atpg_info_t *info,
                                          atpg_sim_info_t *ss_info, seq_info_t *seq_info, int n,
                                          int n_tests);
// The product-machine traversal of a fault: sets its status; the test when
// one was found.
atpg_sequence_t *generate_test_by_pmt(atpg_fault_t *fault, atpg_info_t *info,
                                      atpg_sim_info_t *ss_info, seq_info_t *seq_info, int n_tests);

// ---------------------------------------------------------------------------
// Machines, justification, propagation and the traversal in detail
// (seq_machine.cpp, seq_justify.cpp, seq_pmt.cpp)

// The product-method options of test generation; output_info is kept.
void seq_set_product_method(verif_options_t *options);

// The present states the SAT solution of the first n SAT inputs allows, over
// the good machine's present-state variables.
bdd_t *seq_excitation_states(atpg_sim_info_t *ss_info, seq_info_t *seq_info, int n);
// A justification of some state of E from the start set in just_vectors:
// the number of vectors, or -1 when none was found.
int seq_justify(atpg_info_t *info, seq_info_t *seq_info, bdd_t *E);
// The stored vectors of a justified state of T into just_vectors; their
// number, or -1 when the state's key has no entry.
int seq_justify_from_table(int words, seq_info_t *seq_info, bdd_t *T);
// The backward walk from a state of T over d frontiers; the number of
// vectors recorded (fewer than d when the walk met the start set early), or
// -1 when the walk found no way back.
int seq_justify_backward(atpg_info_t *info, seq_info_t *seq_info, int d, bdd_t *T);
int seq_justify_from_known_states(atpg_info_t *info, seq_info_t *seq_info, bdd_t *E);
// The n step cubes of input_cubes as vectors into the buffer (and a copy
// into the table under the key when the table has none).
void seq_record_sequence(atpg_info_t *info, seq_info_t *seq_info, st_table *table, array_t *buffer,
                         array_t *input_order, int n, seq_state_key_t key);
// A distinguishing sequence over the product machine from P0 in
// prop_vectors: its length; 0 when the traversal closed without one; -1
// when the walk back failed (no proof either way).
int seq_propagate(atpg_info_t *info, seq_info_t *seq_info, bdd_t *P0, int record);
int seq_propagate_by_search(atpg_info_t *info, seq_info_t *seq_info);
int seq_propagate_from_table(int words, seq_info_t *seq_info, seq_state_key_t key);
// 1 when S lies in every comparison function; else 0 and the index of the
// first that does not contain S.
int seq_distinguishing_output(bdd_t *S, range_data_t *data, int *index);
// f with the variables quantified away; no variables leave f as it is.
bdd_t *seq_smooth(bdd_t *f, array_t *vars);

// What an insertion of a fault into the product machine changed.
struct saved_nodes_t {
    int which;          // 1 to 4
    node_t *node;       // the fault node's counterpart
    node_t *fanin;      // the fault fanin's counterpart, NULL for an output fault
    node_t *node_copy;  // kind 1
    node_t *fanin_copy; // kind 2
    node_t *changed;    // the node itself, the fanin, or the new constant
    int n_fanouts;      // kind 4
    node_t **fanouts;   // kind 4
};
void seq_insert_fault(seq_info_t *seq_info, atpg_fault_t *fault, saved_nodes_t *saved);
void seq_remove_fault(network_t *network, saved_nodes_t *saved);
// The length of a sequence (in prop_vectors) that shows the fault against
// the good machine from the initial pair; 0 when none exists; -1 when the
// traversal could not say.
int seq_pmt_traverse(atpg_fault_t *fault, atpg_info_t *info, seq_info_t *seq_info);
