// Test generation for single stuck-at faults: the records of one red_removal
// run, the options that fill them, the network compiled for word-parallel
// simulation, the per-node clause records of the SAT instance builder, and
// the fault list built on checkpoints.
//
// Lifecycle of one run (the handler drives it):
//   atpg_info_init -> atpg_parse_options -> atpg_sim_info_init
//   per setup:     [atpg_sim_info_reset] atpg_number_pi_po
//   per iteration: atpg_create_fault_list, atpg_compile_network ...
//                  atpg_free_compiled_network, lsDestroy(faults, atpg_fault_free)
//   at the end:    atpg_sim_info_reset, atpg_sim_info_free, atpg_info_free
// Between simulations every simulation node has its masks in the no-fault
// state (or masks 0, and masks ALL_ONE) and `visited` 0.
#pragma once

#include "foundation/array.h"
#include "foundation/list.h"
#include "foundation/st.h"
#include "foundation/util.h"
#include "network/network.h"

#include <cstdio>

struct sat_t;
struct atpg_sequence_t;
struct atpg_fault_t;
struct atpg_info_t;

// One simulation word: bit b holds pattern b. Stored test vectors hold only
// the words 0 and ALL_ONE.
typedef util_word_t atpg_word_t;
constexpr atpg_word_t ALL_ONE = ~(atpg_word_t)0;
constexpr int ATPG_WORD_BITS = 32;

// ---------------------------------------------------------------------------
// Options (atpg_options.cpp)

struct atpg_options_t {
    int quick;              // -q: quick loop, no random test generation
    int F_flag;             // -F sets 0; stored only
    int use_tables;         // no option: the table-driven sequential generator
    int spare;              // stored only
    int n_patterns;         // -n N (1 to 32): new tests collected before a joint simulation
    int deterministic_prop; // -D sets 0
    int random_prop;        // -R sets 0
    int rtg_depth;          // -d N; -1: replaced in the first iteration
    int random_prop_length; // -y N: vectors of a random propagation sequence
    int random_prop_tries;  // -z N: random propagation attempts per fault
    int f_flag;             // -f sets 0; stored only
    int fast_sat;           // -h sets 1: the fast flag of the solver
    int rtg;                // -r sets 0; stored only (random test generation stays on)
    int product_machines;   // -p and -q set 0
    int tech_decomp;        // -t sets 1
    int timeout;            // -T N (0 to 31536000); inert on this target
    int verbosity;          // -v N
    int write_tests;        // 1 when a test file was named
    char *tests_file_name;  // the name the file was opened under; the test writer frees it
    FILE *tests_file;       // the opened test file; the test writer closes it
    int combinational;      // -c: treat a network with latches as combinational
};

// Fills the run record's options from the command's words (argv[0] is the
// command name) and opens the test file when one operand is given. 1 when
// the words are acceptable, 0 otherwise (the caller prints the usage text).
int atpg_parse_options(atpg_info_t *info, int argc, char **argv);
// The usage text on the shell's output stream.
void red_removal_usage();

// ---------------------------------------------------------------------------
// Run record and simulation record (atpg_init.cpp)

// Counters of one run, all 0 at creation.
struct atpg_statistics_t {
    int n_faults;
    int stg_depth;
    int rtg_tested;
    int comb_redundant;
    int verified_redundant;
    int random_prop_success;
    int ff_prop_not_test;
    int ff_prop_test;
    int reused_just;
    int reused_prop;
    int random_props;
    int deterministic_props;
    int untested_main;
    int verifications;
    int n_vectors;
    int n_tests;
};

// CPU milliseconds per phase, all 0 at creation.
struct atpg_time_info_t {
    int time_setup;
    int time_stg_traversal;
    int time_rtg;
    int time_sat_clauses;
    int time_sat_solve;
    int time_justification;
    int time_ff_propagation;
    int time_random_propagation;
    int time_fault_simulation;
    int time_pmt;
    int time_reverse_fault_simulation;
    int time_total;
};

struct atpg_info_t {
    int sequential; // set by the handler: latches and no -c
    atpg_options_t *options;
    atpg_time_info_t *time_info;
    atpg_statistics_t *statistics;
    lsList faults;                  // of atpg_fault_t *: the current iteration's list, or NULL
    lsList tested;                  // of atpg_fault_t *, empty at creation
    lsList redundant;               // of atpg_fault_t *
    lsList untested;                // of atpg_fault_t *
    lsList aborted;                 // of atpg_fault_t *
    st_table *sequence_table;       // atpg_sequence_t * keys, pointer hash; records unused
    st_table *excluded_fault_table; // fault_info_t * keys (owned), fault_info_compare/hash
    st_table *control_nodes;        // node keys: the transitive fanin of every latch control output
    int n_pi, n_po;
    int n_real_pi,
        n_real_po; // inputs that are not latch outputs, outputs that are not latch inputs
    int n_latch;
    network_t *network;
};

struct atpg_node_t;
typedef void (*atpg_eval_t)(atpg_node_t *nodes, int index);

// One node of the simulation network. Fanin values are read through
// pointers into the node array, so the array never moves once compiled. The
// per-fanin and per-cube arrays of a node share one block (at
// fanin_or_mask), released by atpg_node_free.
struct atpg_node_t {
    node_t *node;
    int n_fanout;
    int *fanout_index; // simulation indices of the fanouts, ascending
    int index;         // own simulation index (DFS position)
    int type;          // node_function of the node (NODE_PI .. NODE_COMPLEX)
    atpg_word_t value;
    atpg_word_t *fanin_or_mask;  // per fanin: ORed into the fanin value (stuck-at-1)
    atpg_word_t *fanin_and_mask; // per fanin: ANDed into the fanin value (stuck-at-0)
    atpg_word_t or_mask;         // ORed into the output
    atpg_word_t and_mask;        // ANDed into the output
    atpg_eval_t eval;
    int n_fanin;
    atpg_word_t **fanin_value; // address of each fanin's `value` (gates and outputs)
    int n_cubes;
    int **literals; // [cube][fanin]: 0 complemented, 1 positive, 2 absent (gates)
    // [0] complemented fanin values, [1] fanin values, [2] all ALL_ONE; each
    // n_fanin words, filled by the evaluation
    atpg_word_t *literal_words[3];
    int visited; // mark of the cone walks; 0 between walks
};

// One entry of `sat_inputs`.
struct atpg_sat_input_t {
    int literal;
    node_t *node;
};

struct atpg_sim_info_t {
    int n_nodes;
    int n_pi, n_po;
    int n_real_pi, n_real_po;
    int n_latch;
    network_t *network;
    sat_t *sat;                 // the SAT record while one exists
    array_t *sat_inputs;        // of atpg_sat_input_t: the primary inputs of the current instance
    atpg_node_t *nodes;         // n_nodes records in DFS order
    st_table *pi_po_table;      // node -> number (see atpg_number_pi_po)
    int *pi_index;              // number -> simulation index of that input
    int *po_index;              // number -> simulation index of that output
    atpg_word_t *latch_init;    // per latch: 0 for initial value 0, ALL_ONE for 1, 2 and 3
    array_t *word_vectors;      // of atpg_word_t *: packed tests, frame t one word per input
    array_t *random_vectors;    // of atpg_word_t *: random_prop_length frames of n_real_pi words
    atpg_word_t *faulty_po;     // n_real_po words
    atpg_word_t *good_po;       // n_real_po words
    atpg_word_t *good_state;    // n_latch words
    atpg_word_t *faulty_state;  // n_latch words
    atpg_word_t *all_good_po;   // n_po words
    atpg_word_t *all_faulty_po; // n_po words
    int *bit_used;              // 32 entries
    atpg_sequence_t **bit_sequences; // 32 entries
    atpg_fault_t **bit_faults;       // 32 entries, NULL for none
    int *events;                     // n_latch + 2 simulation indices
    int *eval_order;                 // n_nodes simulation indices
};

// Per-node record of the SAT instance builder, kept in the node's `atpg`
// slot while a SAT record exists.
struct atpg_clause_info_t {
    int good, faulty, difference, current; // SAT literals, -1 when unset
    int *fanin_order;      // the node's fanin indices sorted by the fanins' DFS positions
    node_t **fanout_order; // the fanouts sorted by DFS position
    int n_fanin;
    int n_fanout;
    int dfs_position;
    int visited;
    int spare; // nothing sets it
};

// A new run record over the network: counts, control cone (with its NOTE on
// the shell's output stream), empty lists and tables, zeroed options.
atpg_info_t *atpg_info_init(network_t *network);
// Releases the run record, its options and counters, the lists `tested`,
// `redundant`, `untested` and `aborted` with their faults, and the tables
// (the keys of `excluded_fault_table`; not the stored sequences). `faults`
// is the caller's.
void atpg_info_free(atpg_info_t *info);

// A new simulation record; the options must have been parsed (the random
// propagation frames take their length from them).
atpg_sim_info_t *atpg_sim_info_init(network_t *network, atpg_info_t *info);
// Latch k gives number k to both its ends; real inputs and real outputs are
// numbered from n_latch on in list order; latch control outputs get none.
void atpg_number_pi_po(atpg_sim_info_t *ss_info);
// Releases the numbering and the arrays sized by it, so that
// atpg_number_pi_po can run again.
void atpg_sim_info_reset(atpg_sim_info_t *ss_info);
// Releases the remaining arrays of the record, not the record itself.
void atpg_sim_info_free(atpg_sim_info_t *ss_info);

// The simulation network in DFS order; each node's DFS position is left in
// its `work_index`. Needs the numbering of the current setup. A caller that
// holds network_dfs of the network as it is passes it as `order`.
void atpg_compile_network(atpg_sim_info_t *ss_info, array_t *order = nullptr);
void atpg_free_compiled_network(atpg_sim_info_t *ss_info);
void atpg_compile_node(node_t *node, atpg_node_t *nodes, node_t **scratch);
void atpg_compile_cover(atpg_node_t *sim_node);
// The simulation indices of the node's fanouts, ascending; scratch holds at
// least node_num_fanout(node) pointers.
int *atpg_fanout_indices(node_t *node, node_t **scratch);
// Orders node pointers (the addresses of two node_t *) by `work_index`.
int atpg_compare_node_index(const void *a, const void *b);
void atpg_node_free(atpg_node_t *sim_node);

// The evaluation rules, the only place where a value is computed.
void atpg_eval_source(atpg_node_t *nodes, int index);
void atpg_eval_po(atpg_node_t *nodes, int index);
void atpg_eval_cover(atpg_node_t *nodes, int index);

// A clause record on every node of the network (in its `atpg` slot), with
// the literals -1 and the fanin and fanout orders by DFS position (one block
// per node). `order`, when given, is network_dfs of the network as it is.
void atpg_clause_info_alloc(network_t *network, array_t *order = nullptr);
// Releases every node's clause record and clears the slots.
void atpg_clause_info_free(network_t *network);
// A fanin and its index, the scratch of atpg_fanin_order (room for the
// node's fanins).
struct atpg_fanin_pair_t {
    node_t *node;
    int index;
};
int *atpg_fanin_order(node_t *node, atpg_fanin_pair_t *scratch);
node_t **atpg_fanout_order(node_t *node);
// Orders node pointers (the addresses of two node_t *) by the DFS position
// of their clause records.
int atpg_compare_dfs_position(const void *a, const void *b);

// The SAT record of a loop: clause records on every node of the network,
// empty clause buffers, a new solver record and room for n_pi SAT inputs.
// `order`, when given, is network_dfs of the network as it is.
void atpg_sat_setup(atpg_sim_info_t *ss_info, array_t *order = nullptr);
// Releases what atpg_sat_setup made; with `network` cleared (the network is
// gone) the clause records are not walked.
void atpg_sat_free(atpg_sim_info_t *ss_info);

// Pads the don't-care network with the inputs and outputs of the run's
// network that it lacks (dummy inputs, constant-0 outputs), with a NOTE on
// the shell's output stream when it added any.
void atpg_setup_exdc(network_t *dc_network, atpg_info_t *info);
// Re-points the don't-care record's index arrays at the care numbering, so a
// vector in the care numbering drives the don't-care network and its outputs
// come out in the care numbering. Both records must be numbered and
// compiled. A don't-care input or output without a numbered namesake in the
// care network (a care latch control output is left alone), or a count that
// differs, gives 0 with the cause in the error buffer; 1 on success.
int atpg_match_exdc(atpg_sim_info_t *exdc_info, atpg_sim_info_t *info);
// The name checks of atpg_match_exdc alone, against a numbered care record:
// 1 when every don't-care input and output has its namesake, else 0 with the
// cause in the error buffer. Nothing is changed.
int atpg_check_exdc_names(network_t *dc_network, atpg_sim_info_t *info);

// ---------------------------------------------------------------------------
// Faults (atpg_faults.cpp)

enum atpg_fault_status_t { REDUNDANT = 0, ABORTED = 1, TESTED = 2, UNTESTED = 3 };
enum atpg_redund_type_t { EXCITE = 0, OBSERVE = 1 };

// One single stuck-at fault, owned by the list that holds it.
struct atpg_fault_t {
    node_t *node;    // whose output (stem fault) or fanin connection (branch fault) is faulty
    node_t *fanin;   // the fanin of a branch fault; NULL for a stem fault
    int fanin_index; // position of fanin among the node's fanins; -1 for a stem fault
    int detected;    // 1 once a known sequence detects the fault
    int value;       // the stuck value, 0 or 1
    int status;      // atpg_fault_status_t, UNTESTED at creation
    int redund_type; // atpg_redund_type_t of a redundant fault
    atpg_sequence_t *sequence; // the detecting test, owned by the run's sequence_table
    int detect_bit;            // first detecting pattern bit of the last parallel simulation
    atpg_word_t *state;        // n_latch words: the faulty machine's state
};

// The key of a fault in the fault tables.
struct fault_info_t {
    node_t *node;
    node_t *fanin; // NULL for a stem fault
    int value;     // 0 or 1
};

// The fault's key.
inline fault_info_t fault_info_of(const atpg_fault_t *fault) {
    return fault_info_t{fault->node, fault->fanin, fault->value != 0 ? 1 : 0};
}

// A three-way order of keys (0 when node, fanin and value are all equal) and
// their hash, both in the st_table signatures.
int fault_info_compare(const char *a, const char *b);
int fault_info_hash(const char *key, int modulus);

// The fault list of the current iteration into info->faults (which must be
// destroyed already): checkpoints with AND/OR collapsing, outputs before the
// nodes that feed them, no fault in the latch control cone. `order`, when
// given, is network_dfs of the network as it is.
void atpg_create_fault_list(atpg_info_t *info, array_t *order = nullptr);
// Every fault of every node of the array, from the last node to the first.
void atpg_create_full_fault_list(atpg_info_t *info, array_t *nodes);
atpg_fault_t *atpg_fault_alloc(node_t *node, node_t *fanin, int value, atpg_info_t *info);
// Also the release function for lsDestroy of fault lists.
void atpg_fault_free(lsGeneric fault);
void atpg_node_faults(lsList list, node_t *node, atpg_info_t *info);
void atpg_stem_faults(lsList list, node_t *node, atpg_info_t *info);
void atpg_branch_faults(lsList list, node_t *node, node_t *fanin, atpg_info_t *info);
void atpg_all_node_faults(lsList list, node_t *node, atpg_info_t *info);

// ---------------------------------------------------------------------------
// Test sequences (atpg_seq.cpp)

struct seq_info_t;

// One test: input vectors applied from the initial state, first applied
// first. Every word is 0 or ALL_ONE, so all 32 patterns of a word carry the
// same input value. Owned by the run's sequence_table once stored there.
struct atpg_sequence_t {
    array_t *vectors; // of atpg_word_t *: n_real_pi words each (n_pi in the quick loop)
    int n_covered;    // faults recorded as detected by this test
    int serial;       // from the caller's counter, when one was given
};

// Releases the vectors, their array and the record.
void atpg_sequence_free(atpg_sequence_t *sequence);

// One test per pattern bit that detected a fault of the list (the faults'
// detect_bit), cut out of the frames with `width` words per vector, stored
// in bit_sequences and in sequence_table; every fault is credited to its
// bit's test. With a counter, each new test takes its next value as serial.
void atpg_extract_test_sequences(atpg_info_t *info, atpg_sim_info_t *ss_info, lsList detected,
                                 array_t *frames, int *serial, int width);
// 1 when the sequence, simulated from the initial state with the fault in
// bit 0, shows a real output that differs from the good machine's.
int atpg_verify_test(atpg_sim_info_t *ss_info, atpg_fault_t *fault, atpg_sequence_t *sequence);
// A one-vector test of n_pi words from the first n SAT inputs (an unassigned
// input reads 1), also packed into the pattern bit of word vector 0.
atpg_sequence_t *atpg_comb_test_from_sat(atpg_sim_info_t *ss_info, int n, int bit);
// n_real_pi words from the first n SAT inputs; latch outputs are ignored.
void atpg_vector_from_sat(atpg_sim_info_t *ss_info, int n, atpg_word_t *vector);
// A test of the first just_length justification vectors followed by the
// first prop_length propagation vectors, also packed into the pattern bit.
atpg_sequence_t *atpg_make_seq_test(atpg_sim_info_t *ss_info, seq_info_t *seq_info, int just_length,
                                    int prop_length, int width, int bit);
// Puts the m stored vectors in front of the first n justification vectors.
void seq_prepend_vectors(seq_info_t *seq_info, int n, array_t *stored, int width);
// Simulates the justification buffer with the fault in bit 0: the number of
// vectors up to the first that shows the fault at a real output (the fault
// is then marked detected) or in the next state (both states are then
// recorded); -1 when none does.
int atpg_simulate_propagation(atpg_sim_info_t *ss_info, atpg_fault_t *fault, seq_info_t *seq_info);
// Records the good and faulty states after the vectors, the fault in bit 0.
void atpg_simulate_sequence_states(atpg_sim_info_t *ss_info, atpg_fault_t *fault,
                                   seq_info_t *seq_info, array_t *vectors);
// The good machine's state after the sequence, into good_latch_values.
void atpg_sequence_end_state(atpg_sim_info_t *ss_info, atpg_sequence_t *sequence,
                             seq_info_t *seq_info);
// Latch values from parallel-fault state words: bit 1 good, bit 0 faulty.
void seq_record_states(seq_info_t *seq_info, atpg_word_t *state, int n_latch);
// Tests first .. end - 1 of the array into pattern bits (test k in bit k mod
// 32) of the word vectors, grown to `length` vectors of `width` words.
void atpg_pack_tests(atpg_sim_info_t *ss_info, array_t *sequences, int first, int end, int length,
                     int width);
// The sequence of every fault of bit_faults into its bit.
void atpg_pack_fault_sequences(atpg_sim_info_t *ss_info, int length, int width);
// Appends count vectors of `width` ALL_ONE words to the word vectors.
void atpg_grow_word_vectors(atpg_sim_info_t *ss_info, int count, int width);
// Every word vector's first n_real_pi words back to ALL_ONE.
void atpg_reset_word_vectors(atpg_sim_info_t *ss_info);

// ---------------------------------------------------------------------------
// Fault clauses and test generation per fault (atpg_cla.cpp, atpg_gen_test.cpp)
//
// The instance of one fault over the clause records of atpg_sat_setup:
// variables in the order good cone, faulty cone, fault site, differences,
// don't-care cones, reachable-state cone. The SAT inputs of the instance go
// to entries 0 .. n-1 of sat_inputs; n is returned. The solver record must
// have been reset.
int atpg_fault_clauses(atpg_sim_info_t *ss_info, atpg_sim_info_t *exdc_info,
                       network_t *reachable_network, atpg_fault_t *fault);
// The node's `current` literal tied to its fanins' by its function.
void atpg_function_clauses(node_t *node, sat_t *sat);
// The clauses of the node's sum-of-products cover, output literal y.
void atpg_node_clauses(sat_t *sat, node_t *node, int y);
// a equals the OR of the n literals.
void atpg_or_clauses(sat_t *sat, const int *literals, int n, int a);
void atpg_clause_buffers_alloc();
void atpg_clause_buffers_free();
// Clause records were made or released: the next instance clears every
// record of its network, not only those the last one wrote.
void atpg_clause_records_changed();
// Builds and solves the fault's instance and sets its status (REDUNDANT of
// kind EXCITE, TESTED, ABORTED; UNTESTED left when a sequential search finds
// no test), `detected`, the statistics and the SAT times. The new test when
// the fault is TESTED, else NULL. `n_tests` is the pattern bit a sequential
// test is packed into.
atpg_sequence_t *generate_test(atpg_fault_t *fault, atpg_info_t *info, atpg_sim_info_t *ss_info,
                               seq_info_t *seq_info, atpg_sim_info_t *exdc_info, int n_tests);

// ---------------------------------------------------------------------------
// Reuse of earlier tests and compaction (atpg_reuse.cpp)

// Every fault of `faults` against its own earlier test (from test_table),
// then every stored test against `faults` and `untested`; detected faults
// are released. The sequential simulator, n_real_pi words per vector.
void atpg_simulate_previous_tests(atpg_info_t *info, atpg_sim_info_t *ss_info,
                                  atpg_sim_info_t *exdc_info, st_table *test_table,
                                  lsList untested);
// The same with the single-vector simulator, n_pi words per vector.
void atpg_quick_fault_simulate(atpg_info_t *info, atpg_sim_info_t *ss_info,
                               atpg_sim_info_t *exdc_info, st_table *test_table, lsList untested);
// Groups of 32 faults of `faults`, each against its own sequence in its bit;
// detected faults are released.
void atpg_simulate_own_tests(atpg_info_t *info, atpg_sim_info_t *ss_info);
void atpg_comb_simulate_own_tests(atpg_info_t *info, atpg_sim_info_t *ss_info);
// Sets `detected` of every fault of bit_faults whose bit differs at some real
// output (the comb form: at some numbered output).
void atpg_parallel_compare(atpg_sim_info_t *ss_info, atpg_word_t *good, atpg_word_t *faulty);
void atpg_comb_parallel_compare(atpg_sim_info_t *ss_info, atpg_word_t *good, atpg_word_t *faulty);
// Rebuilds the (empty) fault list and keeps, newest first, only the stored
// tests that detect a fault no newer test detects.
void atpg_reverse_fault_simulation(atpg_info_t *info, atpg_sim_info_t *ss_info);
// The faults of the list that the sequence detects, 31 per pass with bit 31
// the good machine; moved to the returned list, TESTED and credited.
lsList atpg_sequence_fault_simulate(atpg_sim_info_t *ss_info, atpg_sequence_t *sequence,
                                    lsList faults);
// Sets `detected` of every fault of bits 0 .. 30 whose bit differs from bit
// 31 in some of the n words.
void atpg_parallel_detect(atpg_word_t *outputs, atpg_fault_t **bit_faults, int n_words);
// qsort orders over atpg_sequence_t pointers: decreasing serial, decreasing
// number of vectors.
int atpg_compare_sequence_index(const void *a, const void *b);
int atpg_compare_sequence_length(const void *a, const void *b);

// ---------------------------------------------------------------------------
// Simulation (atpg_sim.cpp)
//
// A frame array is an array_t of vectors (atpg_word_t *), frame 0 first. The
// sequential simulator's vectors hold one word per real input (input number
// minus n_latch); the single-vector simulator's one word per numbered input
// (latch outputs first).

// One clock frame of the good machine: the state words (NULL without
// latches) drive the latch outputs and receive the next state; the real
// outputs go to `outputs`.
void atpg_sim_evaluate_network(atpg_sim_info_t *ss_info, atpg_word_t *vector, atpg_word_t *state,
                               atpg_word_t *outputs);
// Masks of one fault in all patterns, and back to the no-fault state.
void atpg_inject_fault(atpg_sim_info_t *ss_info, atpg_fault_t *fault);
void atpg_remove_fault(atpg_sim_info_t *ss_info, atpg_fault_t *fault);
// Masks of the faults of bit_faults, fault b in bit b.
void atpg_inject_parallel_faults(atpg_sim_info_t *ss_info);
void atpg_remove_parallel_faults(atpg_sim_info_t *ss_info);
// The fanout cone of a node in post-order into eval_order from `counter` on;
// the new counter.
int atpg_cone_order(atpg_sim_info_t *ss_info, int index, int counter);
// The cones of the first n events, from the last event to the first.
int atpg_events_order(atpg_sim_info_t *ss_info, int counter, int n_events);
// Re-evaluates the union of the events' cones in simulation order.
void atpg_evaluate_events(atpg_sim_info_t *ss_info, int n_events);
// The real outputs into `outputs`, the next state into `state`.
void atpg_read_outputs(atpg_sim_info_t *ss_info, atpg_word_t *outputs, atpg_word_t *state);
// The detection rule: over the words from the last to the first, the lowest
// bit of the first word that differs outside the don't cares (and, with
// per-bit sequences, whose sequence is longer than the frame index) goes to
// the fault's detect_bit; 1 when there is one.
int atpg_fault_detected(atpg_fault_t *fault, atpg_word_t *good, atpg_word_t *faulty,
                        atpg_word_t *dont_care, int n_words, int frame, atpg_sequence_t **sequences,
                        int n_sequences);
// Parallel patterns, one fault at a time, frame after frame from the initial
// state: the detected faults, removed from the list, in order of detection.
lsList atpg_fault_simulate(atpg_sim_info_t *ss_info, atpg_sim_info_t *exdc_info, array_t *frames,
                           lsList faults, atpg_sequence_t **sequences, int n_sequences);

// The single-vector simulator of the quick loop: numbered inputs in,
// numbered outputs (latch inputs first) out.
void atpg_comb_evaluate(atpg_sim_info_t *ss_info, atpg_word_t *vector, atpg_word_t *outputs);
void atpg_comb_restore_inputs(atpg_sim_info_t *ss_info, atpg_word_t *vector);
// The cone of one node in post-order into eval_order; its length.
int atpg_comb_cone_order(atpg_sim_info_t *ss_info, int index);
void atpg_comb_evaluate_cone(atpg_sim_info_t *ss_info, int index);
void atpg_comb_read_outputs(atpg_sim_info_t *ss_info, atpg_word_t *outputs);
int atpg_comb_fault_detected(atpg_fault_t *fault, atpg_word_t *good, atpg_word_t *faulty,
                             atpg_word_t *dont_care, int n_words);
lsList atpg_comb_fault_simulate(atpg_sim_info_t *ss_info, atpg_sim_info_t *exdc_info,
                                array_t *frames, lsList faults);
// The packed tests (word vectors, bit_sequences) against `faults` and
// `untested`: each detected fault is credited to its bit's test and moved
// to the run's `tested` list.
void atpg_fault_simulate_tests(atpg_info_t *info, atpg_sim_info_t *ss_info,
                               atpg_sim_info_t *exdc_info, int n_tests);

// ---------------------------------------------------------------------------
// Random test generation (atpg_rtg.cpp)

// (r1 << 16) | (r2 & 0xFFFF) of two successive results of rand, r1 first;
// rand keeps its default seed, so runs repeat.
atpg_word_t atpg_random_word();
// Passes of 32 random sequences against `faults` and `untested` until two
// passes in a row detect fewer than 10 faults or `faults` is empty; the
// detected faults, with tests cut out of the patterns when `extract` is set.
lsList atpg_random_test_generation(atpg_info_t *info, atpg_sim_info_t *ss_info,
                                   atpg_sim_info_t *exdc_info, int extract, int *serial);
// Random continuations from the sequential record's good and faulty latch
// values: the length of the first that shows the fault at a real output
// (its vectors in prop_vectors), or 0.
int atpg_random_propagation(atpg_fault_t *fault, atpg_info_t *info, atpg_sim_info_t *ss_info,
                            seq_info_t *seq_info);

// ---------------------------------------------------------------------------
// Statistics and printing (atpg_util.cpp)

// The counters (more of them above verbosity 1, then the times) on the
// shell's output stream; seq_info gives the sequential lines.
void atpg_print_stats(atpg_info_t *info, seq_info_t *seq_info);
void atpg_print_times(atpg_time_info_t *time_info);
void atpg_print_fault(FILE *fp, atpg_fault_t *fault);
void atpg_print_sequence(FILE *fp, atpg_sequence_t *sequence, int n_words);
void atpg_print_vectors(FILE *fp, array_t *vectors, int n_words, int n_vectors);
struct bdd_t;
void atpg_print_bdd(const char *label, bdd_t *bdd);
// Moves every item of b to the end of a, then destroys b.
void atpg_list_append(lsList a, lsList b);
