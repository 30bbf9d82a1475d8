// State transition graphs: the finite-state machine of a sequential network,
// as a graph with slots whose vertices are the states and whose edges are
// the transitions from present to next state, each labelled with an input
// and an output pattern over '0', '1' and '-' ('-' matches either value).
//
// The STG owns every text in its slots and its clock record. States may be
// nameless; the state named "ANY" (else "*") is the wildcard, whose
// transitions apply to every state.
#pragma once

#include "foundation/array.h"
#include "network/graph_static.h"

typedef graph_t stg_t;

// Graph slots.
inline constexpr int STG_START = 0;   // start state (vertex_t *)
inline constexpr int STG_CURRENT = 1; // current state, moved by stg_sim
// Slots 2 to 5 are words holding ints: (gGeneric)(long)n.
inline constexpr int STG_NUM_INPUTS = 2;  // length of every input pattern
inline constexpr int STG_NUM_OUTPUTS = 3; // length of every output pattern
inline constexpr int STG_NUM_EDGES = 4;   // number of transitions
inline constexpr int STG_NUM_STATES = 5;  // number of states
inline constexpr int STG_INPUT_NAMES = 6; // array_t of owned texts, or NULL
inline constexpr int STG_OUTPUT_NAMES = 7;
inline constexpr int STG_CLOCK = 8; // stg_clock_t *, or NULL
inline constexpr int STG_SPARE = 9; // not interpreted; copied as it is
// Vertex slots.
inline constexpr int STG_STATE_NAME = 0; // owned text or NULL
inline constexpr int STG_STATE_CODE = 1; // owned text of '0'/'1', one per latch, or NULL
// Edge slots.
inline constexpr int STG_INPUT = 0;  // owned input pattern
inline constexpr int STG_OUTPUT = 1; // owned output pattern

// The timing of the machine's single clock, taken from the current setting
// of its network's clock.
struct stg_clock_t {
    char *name; // owned
    double cycle_time;
    double rise_position;
    double fall_position;
    double rise_min;
    double fall_min;
    double rise_max;
    double fall_max;
};

// Every slot starts at 0 or NULL; whoever builds the machine sets the start
// state and the pattern lengths.
stg_t *stg_alloc();
void stg_free(stg_t *stg);
// The copy's start and current states are the copies of the source's. NULL
// for NULL.
stg_t *stg_dup(stg_t *stg);
// 1 when the machine is consistent and deterministic; warnings and failures
// go to the shell's error stream. Sets a missing current state to the start.
int stg_check(stg_t *stg);
void stg_reset(stg_t *stg);
// The STG takes the array and its texts, releasing the array it held.
void stg_set_names(stg_t *stg, array_t *names, int is_input);
array_t *stg_get_names(stg_t *stg, int is_input);
void stg_set_start(stg_t *stg, vertex_t *state);
void stg_set_current(stg_t *stg, vertex_t *state);

// Copies of name and code (either may be NULL); counts the state.
vertex_t *stg_create_state(stg_t *stg, const char *name, const char *code);
// Adds a transition with copies of the patterns and counts it. For code
// only: patterns of the wrong length, and an input pattern that overlaps one
// of a transition from the same state to another state, end the program.
// Readers of machine texts add their edges with g_add_edge_static and leave
// non-determinism for stg_check to report.
edge_t *stg_create_transition(vertex_t *from, vertex_t *to, const char *input, const char *output);
// The first state in list order with that name or code; NULL for NULL.
vertex_t *stg_get_state_by_name(stg_t *stg, const char *name);
vertex_t *stg_get_state_by_encoding(stg_t *stg, const char *code);
void stg_set_state_name(vertex_t *state, const char *name);
void stg_set_state_encoding(vertex_t *state, const char *code);

// 1 when every position of a matches b's ('-' matches anything); a b that
// ends first does not match.
int stg_pattern_match(const char *a, const char *b);
// Takes the first transition of the current state whose input pattern
// matches input, printing it on the shell's output stream.
void stg_sim(stg_t *stg, const char *input);
