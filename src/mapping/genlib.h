// Gate libraries in genlib text: the gate-function tree and its operations,
// the records of a parsed gate or latch statement, the writers that turn a
// statement into BLIF models of its NAND or NOR pattern forms, and the
// reader of the text.
#pragma once

#include <cstdio>

enum {
    GENLIB_OR = 0,
    GENLIB_AND = 1,
    GENLIB_NOR = 2,
    GENLIB_NAND = 3,
    GENLIB_ZERO = 4,
    GENLIB_ONE = 5,
    GENLIB_LEAF = 6,
};

// One node of a gate-function tree. A tree owns its sons and names.
struct genlib_tree_t {
    int nsons;            // 0 for a leaf or a constant
    unsigned type : 3;    // GENLIB_*
    unsigned phase : 1;   // 1 plain, 0 the complement of the node
    genlib_tree_t **sons; // nsons owned sons, NULL when there are none
    char *name;           // owned: a leaf's pin, "0" or "1", a signal, or NULL
};

struct genlib_function_t {
    char *name; // the output, owned
    genlib_tree_t *tree;
};

// One pin statement; the list holds the statements in reverse order.
struct genlib_pin_t {
    char *name;      // "*" for every pin
    char *phase;     // "INV", "NONINV" or "UNKNOWN"
    double value[6]; // input load, max load, rise block, rise fanout, fall block, fall fanout
    genlib_pin_t *next;
};

struct genlib_latch_t {
    char *in;   // the next-state signal
    char *out;  // the state signal
    char *type; // "re", "fe", "ah", "al" or "as"
};

struct genlib_constraint_t {
    char *name; // "*" for every pin
    double setup;
    double hold;
    genlib_constraint_t *next;
};

// ---- Trees ----

genlib_tree_t *genlib_tree_alloc(int nsons);
genlib_tree_t *genlib_tree_leaf(const char *name);
// Every copied node is plain.
genlib_tree_t *genlib_tree_copy(const genlib_tree_t *tree);
void genlib_tree_free(genlib_tree_t *tree);
// The node, its son array and its name, not the sons.
void genlib_tree_free_node(genlib_tree_t *node);
void genlib_tree_swap_and_or(genlib_tree_t *node);
void genlib_tree_swap_and_or_tree(genlib_tree_t *tree);
void genlib_tree_complement(genlib_tree_t *tree);
// Complemented internal nodes pushed down, AND and OR levels alternating,
// each leaf typed as the swap of its father's type.
void genlib_tree_normalize(genlib_tree_t *tree);
// 1 when no constant stands below the root; else the message through
// read_error and 0.
int genlib_tree_check_constants(genlib_tree_t *tree, int depth);
// The distinct leaves, one per name (the last of a name wins), in a new
// array the caller frees; their number.
int genlib_tree_leaves(genlib_tree_t *tree, genlib_tree_t ***leaves);
void genlib_tree_name_internal(genlib_tree_t *tree);
void genlib_tree_name_leaves(genlib_tree_t *tree);
// The equation of the writers' comment lines.
void genlib_tree_print(FILE *stream, genlib_tree_t *tree);
// With "*" and "+" between sons.
void genlib_tree_print_infix(FILE *stream, genlib_tree_t *tree);
void genlib_tree_dump(FILE *stream, genlib_tree_t *tree);
// Son counts compared, first by the node, then son by son.
int genlib_tree_shape_cmp(const genlib_tree_t *a, const genlib_tree_t *b);
// Sons of every node sorted by shape, bottom up.
void genlib_tree_canonical(genlib_tree_t *tree);

void genlib_free_function(genlib_function_t *function);
void genlib_free_pins(genlib_pin_t *pins);
void genlib_free_latch(genlib_latch_t *latch);
void genlib_free_constraints(genlib_constraint_t *constraints);

// ---- Writers ----

// The stream the writers write to (the output of the current parse).
void genlib_set_output(FILE *stream);
// 1 after writing every form of the gate, releasing name, function and
// pins; 0 with the message through read_error, releasing nothing.
int genlib_write_gate_forms(char *name, double area, genlib_function_t *function,
                            genlib_pin_t *pins, int use_nor);
// The same for a latch; clock and constraints may be NULL. On success latch,
// clock and constraints are released as well.
int genlib_write_latch_forms(char *name, double area, genlib_function_t *function,
                             genlib_pin_t *pins, int use_nor, genlib_latch_t *latch,
                             genlib_pin_t *clock, genlib_constraint_t *constraints);

// ---- Reader ----

// Writes every statement of the stream as BLIF models to out: 1, or 0 with
// the message in the error buffer (models written before stay in out).
int genlib_parse_stream(FILE *stream, const char *file_name, FILE *out, int use_nor);
// The same from the named file to standard output.
int genlib_parse_file(const char *file_name, int use_nor);
// One function "name = expression ;": 1 with its tree and output name (both
// the caller's), or 0 with the message in the error buffer.
int genlib_parse_string(const char *text, genlib_tree_t **tree, char **name);
