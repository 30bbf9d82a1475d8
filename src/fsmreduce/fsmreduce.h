// fsmreduce: state reduction of incompletely specified machines through
// compatible pairs, disjoint input cubes, isomorphic states, maximal and prime
// compatibles, covering with closure, and state mapping. The phases share one
// process-wide run state and are run in the order of a phase table.
#pragma once

#include <cstdio>
#include <string>
#include <unordered_map>
#include <vector>

// ---- states, transitions and the name table ---------------------------------

struct fsm2_state {
    std::string name;
    int mark = 0;                 // scratch of the implied-set computation
    int number = 0;               // index in fsm2_run.states
    std::vector<int> transitions; // indices into fsm2_run.edges, input order
    int paired = 0;               // has a compatible partner
};

struct fsm2_edge {
    std::string input;  // n_inputs characters
    std::string output; // n_outputs characters
    int from = -1;      // present state, -1 for a wildcard row
    int to = -1;        // next state, -1 when unspecified
    int any_present = 0;
    int any_next = 0;
};

// String-keyed table with chained buckets; the bucket of a key is the sum of
// its bytes (taken as signed) modulo the size.
struct name_entry {
    std::string key;
    int value = 0;
    name_entry *chain = nullptr;
};

struct name_table {
    std::vector<name_entry *> buckets;
    // The entries by key as well: byte sums of names and cubes fall in a
    // narrow range, so the chains grow long and a lookup through them would
    // make reading quadratic.
    std::unordered_map<std::string, name_entry *> index;
    ~name_table();
};

name_table *name_table_create(int size);
name_entry *name_table_find(const std::string &key, name_table *table);
name_entry *name_table_add(const std::string &key, int value, name_table *table);
// A new entry for a key not yet present, or nullptr when it is there already.
name_entry *install(const std::string &key, name_table *table);

// ---- pair chart --------------------------------------------------------------

enum {
    PAIR_IMPLIES = 1,      // compatible as long as every implied pair is
    PAIR_COMPATIBLE = 2,   // compatible with nothing implied
    PAIR_INCOMPATIBLE = 4, //
    PAIR_COVERED = 16      // mark of the maximal phase
};

// The implied pairs of the chart's entries are only needed while the chart
// is settled, and are kept apart from it: an entry is its status alone.
struct fsm2_pair {
    unsigned char status = 0;
};

// ---- disjoint input cubes ----------------------------------------------------

struct disjoint_cube {
    std::string key;       // the cube
    std::vector<int> refs; // edges under the cube, in reference order
    std::vector<int> rows; // rows of the reduced machine under the cube
};

// ---- iso groups ----------------------------------------------------------------

struct fsm2_iso {
    int count = 0;
    int merged = 0;
    int representative = -1;
    std::vector<int> members;
    int substitute = -1; // -1 is empty
};

// ---- classes -------------------------------------------------------------------

struct fsm2_class {
    std::vector<int> states;
    std::vector<std::vector<int>> implied;
    int count() const { return (int)states.size(); }
    int n_implied() const { return (int)implied.size(); }
};

// ---- rows of the reduced machine -----------------------------------------------

struct fsm2_row {
    std::string input;
    std::string output;
    int class_pos = 0; // present state: position in cover
    int cube = 0;      // index in disjoint_inputs
    std::vector<int> choices;
    int n_choices = 0; // 1 after the choice, 2 once merged away
    int any_next = 0;
};

// Candidates of the transitions of lone states, kept beside the edges.
struct lone_choice {
    std::vector<int> choices;
    int n_choices = 0;
};

// ---- the run state ---------------------------------------------------------------

typedef void (*fsm2_phase_t)();

struct fsm2_run_t {
    std::string input_name;
    int input_named = 0;
    int output_named = 0;
    std::string output_name;
    std::string cover_dump_name;
    int verbose = 0;
    int min_heuristic = 0;
    int map_heuristic = 4;
    int shrink_cover = 0;
    int merge_rows = 0;
    int alt_implied = 0;
    int mode = 8;

    int n_inputs = 0, n_outputs = 0;
    int n_states = 0;
    int declared_rows = 0; // the ".p" value
    std::vector<fsm2_state> states;
    std::vector<fsm2_edge> edges; // every transition record, wildcard copies included
    std::vector<int> rows;        // the rows as read
    int reset_given = 0;
    int reset_state = -1; // the state named by ".r", -1 for none
    std::string copy;     // the input as read, for the copy-through

    std::vector<fsm2_pair> pairs;
    int n_compatible_pairs = 0;

    std::vector<disjoint_cube> disjoint_inputs;
    // Per state, where its transitions stand in the cubes' reference lists:
    // (cube, place), in list order of the cubes and then of the places.
    std::vector<std::vector<std::pair<int, int>>> state_refs;
    std::vector<int> lone_states;
    int n_inputs_before_disjoint = 0, n_disjoint_inputs = 0;

    std::vector<fsm2_iso> iso;
    int n_iso_states = 0;

    std::vector<fsm2_class> classes;
    int lower_bound = 0, upper_bound = 0;
    std::vector<fsm2_class> primes;
    std::vector<int> cover;
    int n_reduced_states = 0;

    int n_shrinked_states = 0, n_alternatives = 0, n_alternative_products = 0;
    float mapping_quality = 0;
    int n_products = 0;

    std::vector<fsm2_row> map_rows;
    std::vector<std::vector<int>> class_rows; // per cover position, in cube order
    std::vector<lone_choice> lone_choices;    // per edge index

    int unfeasible = 0; // the covering routine found no solution
    // What is being allocated when memory runs out, for the panic; empty
    // for the small records of every phase.
    std::string allocating;

    long phase_start[9] = {0};
    long run_start = 0;
    fsm2_phase_t phase_table[10] = {nullptr};
};

extern fsm2_run_t fsm2_run;
extern const char *const phase_names[9];

// ---- driver --------------------------------------------------------------------

int fsmreduce_main(int argc, char **argv);
[[noreturn]] void fsmreduce_panic(const std::string &label);
[[noreturn]] void fsmreduce_usage(const char *program, int status);
// Flushes standard output and ends the run; a failed write turns the status into 1.
[[noreturn]] void fsmreduce_exit(int status);
void skip_phase(int slot);
void phase_noop();
void phase_report();

// ---- reader --------------------------------------------------------------------

void read_fsm2(FILE *in);
std::vector<std::string> tokenize_line(const std::string &line);
fsm2_state *install_state(const std::string &name, name_table *table);
void copy_input_to_output();
// The -o file (mode "w") or standard output; a file that cannot be opened ends the run.
FILE *open_output();
// Closes or flushes the output; a write error ends the run with status 1.
void close_output(FILE *fp);

// ---- phases --------------------------------------------------------------------

void phase_compatible();
// Implied pairs are pushed on implied_stack as chart positions.
int compare_state_pair(int a, int b, std::vector<long> &implied_stack);
// 0 when the cubes are disjoint, else 2 to the number of common '-' positions
// (held at 2^62 at most).
long long cube_intersect_weight(const std::string &a, const std::string &b, int width);
long pair_position(int i, int k);
int pair_compatible(int i, int k);

void phase_disjoint();

void phase_iso();
void iso_expand();
void iso_close();
void max_close();

// Sets of states as bit masks over n_states, for fast containment tests.
typedef std::vector<unsigned long long> state_mask;
state_mask mask_of(const std::vector<int> &states);
bool mask_subset(const state_mask &small, const state_mask &big);

void phase_maximal();
void add_class(const fsm2_class &c);
int class_contains(const std::vector<int> &set, const fsm2_class &c);
void implied_sets_of(std::vector<fsm2_class> &list, int index);
void implied_sets_closed(std::vector<fsm2_class> &list, int index);
void compute_all_implied();
void print_classes();

void phase_class_bound();
void phase_binate_cover();
int cover_bound(int closure);
void save_cover(const std::vector<int> &columns);
int cover_is_closed();
// Adds classes of the list to the cover until every implied set of a chosen
// class lies in a chosen class; a set that no class holds becomes a class.
void close_cover(std::vector<fsm2_class> &list);

void phase_prime();
int is_dominated(const fsm2_class &b, const fsm2_class &c);
void print_primes();

void phase_map();
void shrink_cover();
void fsm_write_kiss();
int class_flow(disjoint_cube &d, int prime, std::string &out, std::vector<int> &next);
double dash_weight(const std::string &cube, int flag);
int count_equal_char(const std::string &a, const std::string &b, int width, char c);
int merge_outputs(const std::string &a, const std::string &b, std::string &combined);
