// Signal transition graphs: Petri nets whose transitions are edges of circuit
// signals. The records of the graph, its places, transitions, edges and
// signals, with their lookup, naming, walks, copy and release; edge guards
// kept as nodes of a small network; the structural tests and searches with
// the highlight set; the state-machine and marked-graph components; token
// flow with the state assignment it yields. A network owns the ASTG in its
// `astg` slot and copies and frees it through the hooks below.
#pragma once

#include "foundation/array.h"
#include "foundation/list.h"
#include "foundation/st.h"
#include "network/network.h"

#include <cstdint>
#include <cstdio>
#include <string>

// A state code: one bit per non-dummy signal. Token flow refuses a net
// whose signals do not fit.
typedef std::uint32_t astg_scode;
constexpr int ASTG_CODE_BITS = 32;

struct astg_t;
struct astg_vertex_t;
struct astg_edge_t;
struct astg_signal_t;
struct astg_io_t;
struct astg_index_t;
struct sm_matrix;

enum astg_vertex_enum { ASTG_PLACE = 1, ASTG_TRANS = 2 };
enum astg_trans_enum {
    ASTG_RISE_X = 1,
    ASTG_FALL_X = 2,
    ASTG_TOGGLE_X = 3,
    ASTG_ANY_X = 4,
    ASTG_DUMMY_X = 5
};
enum astg_signal_enum {
    ASTG_INPUT_SIG = 1,
    ASTG_OUTPUT_SIG = 2,
    ASTG_INTERNAL_SIG = 3,
    ASTG_DUMMY_SIG = 4
};

// Results of token flow and of the component checks.
enum {
    ASTG_OK = 0,
    ASTG_UNFIRED = 2,
    ASTG_BAD_STATE = 4,
    ASTG_PHASE_ERROR = 6,
    ASTG_NO_MARKING = 7,
    ASTG_NO_SIGNAL = 8,
    ASTG_TOO_MANY_SIGNALS = 9,
    ASTG_NOT_COVERED = 10
};

enum astg_daemon_enum {
    ASTG_DAEMON_CREATE = 0,
    ASTG_DAEMON_DUP = 1,
    ASTG_DAEMON_SET_CURRENT = 2,
    ASTG_DAEMON_FREE = 3
};

// The package debug level: messages printed "above level n" go to standard
// output when it exceeds n.
extern int astg_debug_flag;

struct astg_trans_t {
    char *io_name; // the name as a node name
    astg_signal_t *sig;
    astg_trans_enum trans_type;
    int copy_n;
    astg_vertex_t *next_t;   // next older transition of the same signal
    astg_vertex_t *opposite; // next transition of the signal along a cycle
    float delay;
};

struct astg_place_t {
    int index;                // bit of the place in a marking; -1: counts as marked
    unsigned is_explicit : 1; // began a .graph line
    unsigned token : 1;       // marked in the initial marking
};

struct astg_vertex_t {
    char *name; // NULL for an unnamed place
    astg_vertex_t *orig;
    astg_vertex_t *next, *prev;
    astg_t *stg;
    astg_edge_t *out_edges; // newest first through next_out
    astg_edge_t *in_edges;  // newest first through next_in
    // Marks of the algorithms.
    unsigned seen : 1;
    unsigned start : 1;
    unsigned active : 1;
    unsigned on_cycle : 1;
    unsigned tmp : 1;
    unsigned reduced : 1;
    unsigned covered : 1;
    unsigned fired : 1;
    unsigned highlight : 1;
    unsigned user : 1;
    float x, y;
    // Scratch of the algorithms: a vertex (the copy of astg_dup), an edge
    // (the search path) or a number (finishing order, component index).
    union {
        astg_vertex_t *v;
        astg_edge_t *e;
        long n;
    } alg;
    int number;
    void *user_data;
    astg_vertex_enum vtype;
    astg_place_t place;
    astg_trans_t trans;
};

struct astg_edge_t {
    astg_vertex_t *tail;
    astg_edge_t *next_out, *prev_out;
    astg_vertex_t *head;
    astg_edge_t *next_in, *prev_in;
    char *guard_eqn; // as written, or NULL
    int guard_n;
    node_t *guard;   // in the graph's guards network
    array_t *points; // of float: x1, y1, x2, y2, ...; or NULL
    int edge_flags;  // bit 0: highlight
    long serial;     // creation order within the graph
};

struct astg_signal_t {
    char *name;
    astg_signal_t *next, *prev;
    astg_signal_t *copy;
    int index;
    astg_signal_enum sig_type;
    astg_scode state_bit;
    astg_vertex_t *first_trans; // newest first through next_t
    int n_trans, n_seen, complete;
    astg_vertex_t *last_trans;
    int keep;
    array_t *lock_adj; // of astg_signal_t *
    int dist, unvisited;
    astg_signal_t *parent;
    void *queue_handle;
};

// Results of the last token flow, valid while `stamp` equals the change count.
struct astg_flow_t {
    int stamp;
    int status;
    st_table *states;   // relative code -> astg_state_t *
    astg_scode state;   // code of the initial state
    astg_scode phase;   // signals whose initial value is 1
    int width;          // state bits
    int out_width;      // state bits of output and internal signals
    astg_scode decided; // signals whose initial value a firing has shown
};

typedef int (*astg_cycle_fn)(astg_t *stg, void *data);
typedef void (*astg_comp_fn)(array_t *component, int index, void *data);
typedef void (*astg_daemon)(astg_t *stg, astg_t *other);

struct astg_t {
    astg_vertex_t *vertices, *last_vertex;
    int change_count;
    astg_cycle_fn cycle_fn;
    void *cycle_data;
    char *name;
    astg_t *parent;
    int n_vertex, n_edge;
    astg_vertex_t *path_start;
    int place_counter, sig_counter, guard_counter;
    network_t *guards;
    lsList notes; // of char *
    char *file_name;
    int load_change_count;
    int n_sig, n_noninput;
    astg_signal_t *signals, *last_signal;
    char *highlight_title;
    int has_marking;
    array_t *sm_comps; // of array_t * of astg_vertex_t *
    int sm_stamp;
    array_t *mg_comps;
    int mg_stamp;
    astg_flow_t flow_info;
    void *slots[2];
    astg_index_t *index; // places by name
    long edge_counter;
};

// A walk that has saved its next element before giving the current one, so
// that the current one may be deleted. Set `first` before the first call.
struct astg_generator_t {
    int first;
    void *next;
    void *next2;
    int pos;
    st_generator *table_gen;
};

// ---- Graph ----

astg_t *astg_new(const char *name);
void astg_delete(astg_t *stg);
astg_t *astg_dup(astg_t *stg, const char *name);
char *astg_name(astg_t *stg);
int astg_change_count(astg_t *stg);
int astg_n_vertex(astg_t *stg);
int astg_n_states(astg_t *stg);
void *astg_get_slot(astg_t *stg, int i);
void astg_set_slot(astg_t *stg, int i, void *value);

// ---- Vertices ----

astg_vertex_t *astg_new_vertex(astg_t *stg, astg_vertex_enum vtype, const char *name,
                               void *user_data);
astg_vertex_t *astg_new_place(astg_t *stg, const char *name, void *user_data);
astg_vertex_t *astg_new_trans(astg_t *stg, const char *name, void *user_data);
void astg_delete_vertex(astg_vertex_t *v);
astg_vertex_t *astg_find_place(astg_t *stg, const char *name, int create);
astg_vertex_t *astg_find_trans(astg_t *stg, const char *sig_name, astg_trans_enum trans_type,
                               int copy_n, int create);
void astg_place_name_gen(astg_t *stg, astg_vertex_t *place);
const char *astg_v_name(astg_vertex_t *v);
const char *astg_trans_name(astg_vertex_t *t);
// "<t1,t2>" for an implicit place, else the name.
std::string astg_place_name(astg_vertex_t *p);
// A place that did not begin a .graph line, with one in and one out edge.
int astg_is_implicit(astg_vertex_t *p);
int astg_in_degree(astg_vertex_t *v);
int astg_out_degree(astg_vertex_t *v);
int astg_degree(astg_vertex_t *v);
void astg_set_xy(astg_vertex_t *v, float x, float y);
void astg_get_xy(astg_vertex_t *v, float *x, float *y);
void astg_set_sel(astg_vertex_t *v, int on);
int astg_get_sel(astg_vertex_t *v);
void astg_set_user_flag(astg_vertex_t *v, int on);
int astg_get_user_flag(astg_vertex_t *v);
void astg_set_hilite(astg_vertex_t *v, int on);
int astg_get_hilite(astg_vertex_t *v);
astg_vertex_enum astg_vtype(astg_vertex_t *v);
int astg_v_index(astg_vertex_t *v);
astg_trans_t *astg_trx(astg_vertex_t *t);
astg_place_t *astg_plx(astg_vertex_t *p);
astg_trans_enum astg_trans_type(astg_vertex_t *t);
astg_signal_t *astg_trans_sig(astg_vertex_t *t);
int astg_is_grandparent(astg_vertex_t *v, astg_vertex_t *w);
int astg_is_rel(astg_vertex_t *t, astg_vertex_t *u);

// ---- Edges ----

astg_edge_t *astg_add_edge(astg_vertex_t *tail, astg_vertex_t *head);
astg_edge_t *astg_find_edge(astg_vertex_t *tail, astg_vertex_t *head, int create);
void astg_delete_edge(astg_edge_t *e);
astg_vertex_t *astg_tail(astg_edge_t *e);
astg_vertex_t *astg_head(astg_edge_t *e);
std::string astg_edge_name(astg_edge_t *e);
void astg_set_edge_hilite(astg_edge_t *e, int on);
void astg_add_constraint(astg_vertex_t *t1, astg_vertex_t *t2, int check);
int astg_edge_points(astg_edge_t *e, astg_generator_t *gen, float *x, float *y);

// ---- Signals ----

astg_signal_t *astg_alloc_sig(astg_t *stg, const char *name);
astg_signal_t *astg_find_sig(astg_t *stg, const char *name);
astg_signal_t *astg_find_or_add_sig(astg_t *stg, const char *name, astg_signal_enum kind,
                                    int create);
astg_signal_t *astg_new_internal_sig(astg_t *stg, astg_signal_enum kind);
astg_signal_enum astg_sig_type(astg_signal_t *s);
int astg_is_input(astg_signal_t *s);
int astg_is_noninput(astg_signal_t *s);
int astg_is_dummy(astg_signal_t *s);
const char *astg_sig_name(astg_signal_t *s);
astg_scode astg_state_bit(astg_signal_t *s);
int astg_sig_level(astg_signal_t *s, astg_scode code);
void astg_set_level(astg_signal_t *s, astg_scode *code, int on);

// ---- Generators (0 at the end) ----

struct astg_state_t;
struct astg_marking_t;

int astg_vertex_gen(astg_t *stg, astg_generator_t *gen, int skip_kind, astg_vertex_t **v);
int astg_sig_trans_gen(astg_signal_t *sig, astg_generator_t *gen, int type, astg_vertex_t **t);
int astg_path_gen(astg_t *stg, astg_generator_t *gen, astg_vertex_t **v);
int astg_edge_gen(astg_t *stg, astg_generator_t *gen, astg_edge_t **e);
int astg_out_edge_gen(astg_vertex_t *v, astg_generator_t *gen, astg_edge_t **e);
int astg_in_edge_gen(astg_vertex_t *v, astg_generator_t *gen, astg_edge_t **e);
int astg_out_vertex_gen(astg_vertex_t *v, astg_generator_t *gen, astg_vertex_t **w);
int astg_in_vertex_gen(astg_vertex_t *v, astg_generator_t *gen, astg_vertex_t **w);
int astg_sig_gen(astg_t *stg, astg_generator_t *gen, astg_signal_t **s);
int astg_state_gen(astg_t *stg, astg_generator_t *gen, astg_state_t **state);
int astg_marking_gen(astg_state_t *state, astg_generator_t *gen, astg_marking_t **m);

#define astg_foreach_vertex(stg, gen, v)                                                           \
    for ((gen).first = 1; astg_vertex_gen((stg), &(gen), 0, &(v));)
#define astg_foreach_place(stg, gen, p)                                                            \
    for ((gen).first = 1; astg_vertex_gen((stg), &(gen), ASTG_TRANS, &(p));)
#define astg_foreach_trans(stg, gen, t)                                                            \
    for ((gen).first = 1; astg_vertex_gen((stg), &(gen), ASTG_PLACE, &(t));)
#define astg_foreach_sig_trans(sig, gen, type, t)                                                  \
    for ((gen).first = 1; astg_sig_trans_gen((sig), &(gen), (type), &(t));)
#define astg_foreach_path_vertex(stg, gen, v)                                                      \
    for ((gen).first = 1; astg_path_gen((stg), &(gen), &(v));)
#define astg_foreach_edge(stg, gen, e) for ((gen).first = 1; astg_edge_gen((stg), &(gen), &(e));)
#define astg_foreach_out_edge(v, gen, e)                                                           \
    for ((gen).first = 1; astg_out_edge_gen((v), &(gen), &(e));)
#define astg_foreach_in_edge(v, gen, e) for ((gen).first = 1; astg_in_edge_gen((v), &(gen), &(e));)
#define astg_foreach_output(v, gen, w)                                                             \
    for ((gen).first = 1; astg_out_vertex_gen((v), &(gen), &(w));)
#define astg_foreach_input(v, gen, w) for ((gen).first = 1; astg_in_vertex_gen((v), &(gen), &(w));)
#define astg_foreach_signal(stg, gen, s) for ((gen).first = 1; astg_sig_gen((stg), &(gen), &(s));)
// A loop over the states that ends early must release the generator:
// astg_state_gen_release.
#define astg_foreach_state(stg, gen, st)                                                           \
    for ((gen).first = 1; astg_state_gen((stg), &(gen), &(st));)
#define astg_foreach_marking(state, gen, m)                                                        \
    for ((gen).first = 1; astg_marking_gen((state), &(gen), &(m));)
void astg_state_gen_release(astg_generator_t *gen);

// ---- Guards ----

// "guard_<tail place>_<head io_name>".
std::string astg_guard_name(astg_edge_t *e);
// 1, or 0 when the text does not parse or names something that is no signal
// (reported through the reader when one is given).
int astg_set_guard(astg_edge_t *e, const char *text, astg_io_t *reader);
node_t *astg_guard_node(astg_t *stg, astg_edge_t *e);

// ---- Daemons ----

void astg_register_daemon(astg_daemon_enum kind, astg_daemon fn);
void astg_do_daemons(astg_t *stg, astg_t *other, astg_daemon_enum kind);
void astg_discard_daemons();

// ---- Network hooks ----

// A copy of the ASTG attached to a network; NULL for NULL.
astg_t *astg_network_dup(astg_t *astg);
// Releases the ASTG attached to a network; NULL is ignored.
void astg_network_free(astg_t *astg);
// The ASTG in the network's slot; NULL for a NULL network.
astg_t *network_astg(network_t *network);
// Lets network copy and release carry ASTGs. Every new ASTG installs them,
// so a network can hold none before they are in place.
void astg_attach_network_hooks();

// ---- Structural tests, searches, highlighting ----

int astg_is_marked_graph(astg_t *stg);
int astg_is_state_machine(astg_t *stg);
int astg_is_free_choice(astg_t *stg);
int astg_is_place_simple(astg_t *stg);
int astg_is_pure(astg_t *stg);
int astg_connected_comp(astg_t *stg, astg_comp_fn fn, void *data, int keep_marks);
int astg_strong_comp(astg_t *stg, astg_comp_fn fn, void *data, int keep_marks);
int astg_enum_cycles(astg_t *stg, astg_vertex_t *from, astg_cycle_fn fn, void *data,
                     int keep_marks);
int astg_has_cycle(astg_t *stg);
int astg_mark_reachable(astg_t *stg, astg_vertex_t *v);
void astg_set_highlight(astg_t *stg, const char *title, int on);
void astg_highlight(astg_t *stg);
void astg_print(astg_t *stg, FILE *stream);
void astg_print_path(astg_t *stg, FILE *stream);

// ---- State-machine and marked-graph components ----

int astg_sm_components(astg_t *stg, int verbose);
int astg_mg_components(astg_t *stg, int verbose);
void astg_gen_components(astg_t *stg, astg_vertex_enum kind);
int astg_check_components(astg_t *stg, astg_vertex_enum kind, int verbose);
void astg_print_component(astg_t *stg, array_t *component, const char *label, int n);
void astg_print_vertices(int n, array_t *component, FILE *stream);
// Releases an array of vertex arrays; NULL is ignored.
void astg_free_components(array_t *components);

// ---- Markings, token flow, state assignment ----

struct astg_bitvec_t {
    int max_index;
    int n_words;
    std::uint32_t *words;
};

struct astg_marking_t {
    astg_scode code;    // relative to the initial marking
    astg_scode enabled; // state bits of the enabled transitions
    astg_bitvec_t *places;
    int dummy_enabled;
};

struct astg_state_index_t;

struct astg_state_t {
    array_t *markings; // of astg_marking_t *, in the order reached
    astg_t *stg;
    astg_state_index_t *index; // the markings by place bits
};

astg_bitvec_t *astg_bitvec_new(int max_index);
void astg_bitvec_free(astg_bitvec_t *bv);
void astg_bitvec_set(astg_bitvec_t *bv, int i);
void astg_bitvec_clear(astg_bitvec_t *bv, int i);
int astg_bitvec_get(astg_bitvec_t *bv, int i);
int astg_bitvec_equal(astg_bitvec_t *a, astg_bitvec_t *b);

int astg_token_flow(astg_t *stg, int verbose);
int astg_flow_setup(astg_t *stg);
int astg_initial_marking(astg_t *stg);
int astg_initial_code(astg_t *stg, astg_scode *code);
int set_marking(astg_t *stg, astg_scode values, astg_scode mask);
// table: signal name (char *) -> value (int).
int astg_set_marking_by_signals(astg_t *stg, st_table *table);
int astg_unique_code(astg_t *stg, astg_scode *code);

astg_scode astg_fire(astg_marking_t *marking, astg_vertex_t *t);
astg_scode astg_unfire(astg_marking_t *marking, astg_vertex_t *t);
int astg_missing_tokens(astg_vertex_t *t, astg_marking_t *marking);
int astg_eval_guard(node_t *node, astg_t *stg, astg_marking_t *marking);

astg_marking_t *astg_marking_from_places(astg_t *stg);
void astg_set_initial_from(astg_t *stg, astg_marking_t *marking);
astg_marking_t *astg_marking_dup(astg_marking_t *marking);
void astg_marking_free(astg_marking_t *marking);
// The absolute code of a state, and the OR of its markings' enabled sets.
astg_scode astg_state_code(astg_state_t *state);
astg_scode astg_state_enabled(astg_state_t *state);
int astg_flow_status(astg_t *stg);
void astg_set_flow_status(astg_t *stg, int status);

void astg_print_state_signals(astg_t *stg, astg_scode code);
void astg_print_marking(int n, astg_t *stg, astg_marking_t *marking);

// ---- BLIF and PLA of the derived circuit ----

// The circuit of the last token flow as BLIF: a latch per output or internal
// signal, its next-state function over the state codes reached, and a
// don't-care network that is 1 on every code not reached.
void astg_to_blif(FILE *stream, astg_t *stg, const char *latch_type);
// The same table as a PLA after a token flow of its own; 1 when that flow
// reports a problem.
int astg_to_pla(astg_t *stg, FILE *stream);
// base + suffix, or base + suffix + a count, whichever no signal is named.
char *astg_unique_name(astg_t *stg, const char *base, const char *suffix);

// ---- Redundant constraints and cycle selection ----

int astg_irred(astg_t *stg, int do_delete);
void astg_simple_cycles(astg_t *stg, astg_vertex_t *through, int index, int longest, int append);
float astg_longest_cycle(astg_t *stg);
// The delays summed along the cycle being reported.
float astg_cycle_delay(astg_t *stg);
void astg_print_cycle(astg_t *stg, const char *label);

// ---- Persistency ----

int astg_pair_opposites(astg_t *stg, int subgraph_only);
int astg_persist_check(astg_t *stg, int add);
int astg_persist_component(astg_t *stg, int add);
astg_vertex_t *astg_trigger(astg_vertex_t *t);

// ---- Lock graph ----

struct astg_lock_class_t {
    array_t *members; // of astg_signal_t *
    int key;
};

struct astg_lc_info_t {
    array_t *classes;       // of astg_lock_class_t *; NULL with at most one class
    sm_matrix *lock_matrix; // signal index pairs, only while the graph is built
    astg_t *stg;
};

typedef void (*astg_lock_fn)(array_t *members, int index, void *data);

int astg_lock_graph(astg_t *stg, int lock);
int astg_build_lock_graph(astg_t *stg, astg_lc_info_t *lc_info);
void astg_free_lock_classes(astg_lc_info_t *lc_info);
int astg_lock_classes(astg_t *stg, astg_lock_fn fn, void *data);
int astg_select_two_signals(astg_lc_info_t *lc_info, astg_signal_t **s1, astg_signal_t **s2);
int astg_lock_signals(astg_signal_t *s1, astg_signal_t *s2, int do_it);
int can_lock(astg_vertex_t *t, astg_vertex_t *u);
int astg_lock_cost(astg_t *stg, astg_signal_t *s1, astg_signal_t *s2);
void astg_lock_distances(astg_t *stg, astg_signal_t *root);
void astg_print_lock_graph(astg_t *stg);

// ---- Contraction for one non-input signal ----

astg_t *astg_contract_sig(astg_t *stg, astg_signal_t *sig, int free_choice);
int astg_can_contract(astg_t *stg, astg_signal_t *s, int free_choice);
void elim_trans(astg_t *stg, astg_vertex_t *t);
void astg_contract_signal(astg_t *stg, astg_signal_t *s);
