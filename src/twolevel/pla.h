// PLA text: the record that holds a function for the minimizer, its reader
// and its writer in every output type.
//
// The reader builds the global cube layout from the size keywords (.i/.o or
// .mv); a second read in the same process meets the layout of the first unless
// the caller first runs pla_layout_release.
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
