// PLA text: the record that holds a function for the minimizer, its reader
// and its writer in every output type.
//
// The reader builds the global cube layout from the size keywords (.i/.o or
// .mv); a second read in the same process meets the layout of the first unless
// the caller first runs pla_layout_release.
//
// The rewrites below rebuild the layout through cube_teardown and
// cube_layout_init and write the new sizes into the layout's size array. One
// that gains variables (disassemble_pla, a symbolic group sharing members with
// another, a variable paired twice) grows that array with REALLOC, so the
// layout must then be one whose array came from ALLOC, as the reader's does.
//
// Who owns the covers. A record owns its F, D and R (and its labels, phase,
// pair and symbolic lists); pla_free releases them all. pla_read stores a new
// record through its last argument whatever it returns, and the caller frees
// it; the covers it completes by complement replace the ones the text gave,
// which it frees. calder_per_output and calder_per_output_both_phases free
// the record's F (and, for both phases, its phase) and put the result in its
// place; so do the rewrites below (phase, pairing, symbolic mappings, the
// don't-care input) with every cover they change. for_each_output hands its
// callbacks a temporary record over fresh output cofactors, freed after
// collect_one, so a callback that keeps one of its covers takes it out of the
// record (sets the field to NULL). opo_select and minimize_cover consume the
// F they are given and return the cover that replaces it ([[nodiscard]]), as
// calder_minimize does: PLA->F = calder_minimize(PLA->F, PLA->D, PLA->R).
// output_cofactor returns a new cover. The writer and the printers only read
// the record.
#pragma once

#include "foundation/cube.h"
#include "foundation/set.h"

#include <cstdio>

// Output-type codes.
#define F_TYPE 1
#define D_TYPE 2
#define R_TYPE 4
#define CREASER_TYPE 8
#define EQN_TYPE 16
#define KISS_TYPE 128
#define CONSTRAINTS_TYPE 256
#define SYMBOLIC_CONSTRAINTS_TYPE 512
#define FD_TYPE (F_TYPE | D_TYPE)
#define FR_TYPE (F_TYPE | R_TYPE)
#define DR_TYPE (D_TYPE | R_TYPE)
#define FDR_TYPE (F_TYPE | D_TYPE | R_TYPE)

struct pla_type_entry_t {
    const char *name; // with its leading dash; NULL ends the table
    int code;
};
extern const pla_type_entry_t pla_type_table[];

struct symbolic_var_t {
    int variable;
    int position; // part index within the variable
    symbolic_var_t *next;
};

struct symbolic_label_t {
    char *text;
    symbolic_label_t *next;
};

struct symbolic_t {
    symbolic_var_t *var_list;
    int var_count;
    symbolic_label_t *label_list;
    int label_count;
    symbolic_t *next;
};

struct pla_pair_t {
    int count;
    int *first_var; // variables numbered from 1
    int *second_var;
};

struct pla_t {
    set_family_t *F, *D, *R;
    char *filename;
    int pla_type;
    set_t phase; // output bits: 1 implement the ON-set, 0 the OFF-set
    pla_pair_t *pair;
    char **label; // n_bits entries, any of which may be NULL
    symbolic_t *symbolic;
    symbolic_t *symbolic_output;
    int label_count; // entries of label, so it can be released whatever the layout is by then
};

// Set by a .kiss line, never cleared.
extern int pla_kiss_mode;

// Where the reader echoes the rest of a term line it ignores: standard output
// by default; a program that writes its product on standard output sends it
// elsewhere so the product stays clean.
extern FILE *pla_echo_stream;

// When set, pla_read gives up an OFF-set complement that grows past
// cover_cube_bound () and leaves the record's R null, unless the PLA asks for
// a rewrite (.phase, .pair, .symbolic, .symbolic-output) that needs it.
extern bool pla_offset_bounded;

// Reader. pla_read returns 1 when a PLA was read, -1 at end of input; the new
// record is stored through PLA in every case. Malformed keyword lines end the
// program through calder_fatal.
int pla_read(FILE *fp, int needs_dcset, int needs_offset, int pla_type, pla_t **PLA);
void pla_parse(FILE *fp, pla_t *PLA);
int pla_getc(FILE *fp);
void pla_skip_line(FILE *fp, FILE *echo, int echo_flag);
// Reads one word into a buffer of PLA_WORD_SIZE characters; returns 0 when
// end of input came before any character (the word is then empty). A longer
// word ends the program through calder_fatal.
#define PLA_WORD_SIZE 256
int pla_get_word(FILE *fp, char *word);
void pla_read_cube(FILE *fp, pla_t *PLA);
int pla_read_symbolic(FILE *fp, pla_t *PLA, char *word, symbolic_t **result);
int pla_find_variable(const pla_t *PLA, const char *word, int *variable, int *part);

pla_t *pla_new();
void pla_labels_init(pla_t *PLA);
void pla_free(pla_t *PLA);
void pla_summary(const pla_t *PLA);
// Tears down a cube layout that the reader built and releases its size array,
// so that the next read starts from nothing.
void pla_layout_release();

// Writer. pla_write returns 1, or 0 when the stream reported a write error.
int pla_write(FILE *fp, pla_t *PLA, int output_type);
void pla_write_header(FILE *fp, const pla_t *PLA, int output_type);
void pla_write_creaser(FILE *fp, pla_t *PLA);
void pla_write_tablo(FILE *fp, pla_t *PLA);
void pla_write_kiss(FILE *fp, const pla_t *PLA);
void pla_write_constraints(FILE *fp, pla_t *PLA, int symbolic_form);
void pla_write_label_line(const pla_t *PLA, FILE *fp);
void pla_write_group(const pla_t *PLA, FILE *fp);
void pla_print_cube(FILE *fp, const util_word_t *c, const char *out_map);
void pla_print_creaser_cube(FILE *fp, const util_word_t *c, const util_word_t *phase);
void pla_print_kiss_cube(FILE *fp, const pla_t *PLA, const util_word_t *c, const char *out_map);
void pla_makeup_labels(pla_t *PLA);

// Minimizing one output at a time; strategy 0 is calder_minimize, any other
// value the exact minimizer. The record's F (and, for both phases, its phase)
// is replaced by the result.
void calder_per_output(pla_t *PLA, int strategy);
void calder_per_output_both_phases(pla_t *PLA, int strategy);
// For each output part: temp holds the output cofactors of the record's
// covers; either callback returning 0 stops the walk.
void for_each_output(pla_t *PLA, int (*minimize_one)(pla_t *, int),
                     int (*collect_one)(pla_t *, int));
// The cubes of A that feed output part (counted within the output variable),
// each with its whole output field and CUBE_PRIME cleared.
set_family_t *output_cofactor(const set_family_t *A, int part);

// Output phase assignment. The output parts of a phase set say per output 1
// (positive: implement the ON-set) or 0 (negative: implement the OFF-set);
// its other parts are 1. These routines need all three covers of the record.
//
// apply_phase rewrites F and R by the record's phase (D stays).
void apply_phase(pla_t *PLA);
// F := the minimized F, heuristic or exact as the last phase_assignment or
// phase_exhaustive chose.
void phase_minimize(pla_t *PLA);
// Doubles the outputs from first_output on: each gets a twin part whose ON-set
// is its OFF-set and the other way round; the layout is rebuilt for it.
void output_phase_setup(pla_t *PLA, int first_output);
// A new phase set deciding the outputs from first_output on (the others stay
// 1), made by minimizing copies of the covers (the given phase applied first)
// over the doubled layout; the caller's layout is back on return.
set_t opo(pla_t *PLA, int first_output, const util_word_t *phase);
// Decides the outputs one at a time into the record's phase.
void opo_loop(pla_t *PLA);
// On the doubled layout: keeps the largest choice of cubes of F (consumed)
// that one phase per output can do without, clears in phase the bits of the
// outputs that it implements in negative phase, and returns the kept cover.
[[nodiscard]] set_family_t *opo_select(set_t phase, set_family_t *F, set_family_t *D,
                                       set_family_t *R, int first_output);
// Option bits of phase_assignment.
#define PHASE_SKIP_SPARSIFY 1 // minimize without sparsify during the call
#define PHASE_PER_OUTPUT 2    // decide the outputs one at a time (kept for later calls)
#define PHASE_EXACT 4         // exact minimization (kept for later calls)
// Chooses the record's phase, applies it and minimizes the record.
void phase_assignment(pla_t *PLA, int options);
// Tries every phase of the outputs first_output..last_output (at most 62 of
// them) and keeps the one with the fewest cubes.
void phase_exhaustive(pla_t *PLA, int first_output, int last_output, int exact);

// Input variable pairing: each pair (a, b) of binary inputs becomes one
// four-valued variable whose parts stand for (a, b) = (1, 1), (1, 0), (0, 1)
// and (0, 0). The layout becomes the unpaired binary inputs, the pair
// variables, then the old non-binary variables.
pla_pair_t *pair_new(int capacity);
pla_pair_t *pair_copy(const pla_pair_t *pairing, int capacity);
void pair_free(pla_pair_t *pairing);
// "pair is", " (%d %d)" per pair and a newline on standard output.
void print_pair(const pla_pair_t *pairing);
// Applies the record's pair to its covers, its phase and the layout, and,
// with make_labels, to the labels (missing ones made up first).
void pla_pair_apply(pla_t *PLA, int make_labels);
void pla_pair_setup(pla_t *PLA); // pla_pair_apply (PLA, 1)
// Gains of pairing binary variables i < j: gain[i * n + j].
struct pair_table_t {
    int n;
    int *gain;
};
// Strategy 0 counts the merges that the pair allows; 1 pairs and runs reduce,
// expand and irredundant; 2 calder_minimize; any other the exact minimizer.
// The record is left as it was, with its pair cleared.
pair_table_t *pair_cost_matrix(pla_t *PLA, int strategy);
void pair_table_free(pair_table_t *table);
// Greedy pairing by largest gain; returns the total gain.
int pair_greedy(const pair_table_t *table, pla_pair_t **pairing);
// The pairing of largest total gain over every way of pairing up the
// variables; no pairing at all when each of them loses.
pla_pair_t *pair_best_by_cost(const pair_table_t *table);
// Calls visit once for each way of pairing up the variables that available
// (a set of n elements) holds, extending pairing (which is kept).
typedef void (*pair_visit_t)(pla_pair_t *pairing);
void pair_enumerate(const pla_pair_t *pairing, int n, const util_word_t *available,
                    pair_visit_t visit);
// Choose a pairing (by the gain table / by minimizing under every pairing),
// apply it and minimize; the record is left paired.
void pair_by_cost(pla_t *PLA, int strategy);
void pair_exhaustive(pla_t *PLA, int strategy);

// Symbolic variables and the don't-care input. A group of k members makes 2^k
// parts; the code of a part is the members' values in list order, the first
// member the most significant bit.
//
// Each .symbolic group of binary inputs becomes one input variable, placed
// before the output variable.
void pla_map_symbolic(pla_t *PLA);
// Sets in cube the parts base + code of the codes its members allow.
void form_bitvector(set_t cube, int base, int code, const symbolic_var_t *list);
// Each .symbolic-output group of outputs becomes a block of output parts, one
// per code, at the start of the output variable; R becomes empty.
void pla_map_output_symbolic(pla_t *PLA);
// The label array after a mapping: kept holds the columns (of the old width
// with inserted columns before the output variable) that stay.
void pla_symbolic_labels(pla_t *PLA, const symbolic_t *groups, const util_word_t *kept,
                         int new_width, int old_width, int inserted);
// Removes the first binary input labelled as a don't-care input ("DONT_CARE",
// "DONTCARE", "dont_care" or "dontcare" at the start of a part label); the
// points where F depends on it become the new D, and R is recomputed.
void pla_remove_dont_care_input(pla_t *PLA);
// Rewrites a PLA of a present-state variable and an output variable whose
// first parts are the next state as kiss rows on standard output.
void disassemble_pla(pla_t *PLA, int verbose);
// calder_minimize (F, no don't-cares, the complement of F); F is consumed.
[[nodiscard]] set_family_t *minimize_cover(set_family_t *F);
