// Reading networks from text: the shared reader state and its helpers
// (messages with the file and line, nodes found or made by name, logical lines
// and words), the BLIF reader, the state tables of its KISS sections, its
// delay attribute lines, the table of models that a stream defines and
// instantiates with the checks every model passes, and models turned into
// library gates.
//
// One reader runs at a time: the state below is shared by all of them. A
// read that fails leaves its messages in the shared error buffer, which the
// caller starts (error_init) and prints.
#pragma once

#include "foundation/list.h"
#include "foundation/st.h"
#include "network/network.h"
#include "network/read_error.h"
#include "network/stg.h"

#include <cstdio>
#include <string>

// ---- Reader state ----

// 1 while read_blif_model runs.
extern int read_one_model;
// The name on the `.model` line that ended a one-model read, or empty.
extern std::string read_next_model_name;

// The node of that long name, made (INTERNAL, without function) and added
// when missing; a primary output stands for its driver.
node_t *read_find_or_create_node(network_t *network, const char *name);
// The same, where a new name ending in a quote is the complement of the
// name without it (output 0: x' is the literal not x; output 1: x becomes
// not x'), and "0" and "1" are the constants each time they are looked up.
node_t *read_find_or_create_node_phase(network_t *network, const char *name, int output);
// By long name: kind 0 a real primary input, 1 a real primary output, 2 the
// latch output a real output reads through buffers, 3 that latch's input.
node_t *read_find_node_of_kind(network_t *network, const char *name, int kind);
// "[n]" becomes " n": a name that the end of the read replaces by a fresh one.
void read_mark_generated_name(network_t *network, node_t *node);

// The next logical line of a BLIF text: comments dropped, backslash escapes
// and continuations applied, white space as single blanks. 0, or -1 at the
// end of the stream.
int read_line(FILE *stream, std::string *line);
// Words of a line, separated by blanks: with a text, its first word;
// with NULL, the next one. The word is terminated in place; rest gets the
// text after it, or NULL after the last word. NULL when none is left.
char *read_next_word(char *text, char **rest);

// ---- BLIF ----

// Every model of the stream; the first is the top network, the others are
// expanded where they are instantiated. 1 with the network, 0 after an error,
// -1 when the stream holds no model. Buffers that only feed outputs are
// removed from the result.
int read_blif_network(FILE *stream, network_t **network);
// One model: the next call goes on with the model after it.
int read_blif_model(FILE *stream, network_t **network);
void read_remove_po_buffers(network_t *network);

// ---- Writing BLIF ----

// The writers return 1, or 0 when the stream reported a write error; the
// network is left as they found it either way. Wrapped: a line that would pass
// column 78 ends in a backslash before the next word.
int write_blif_wrapped(FILE *stream, network_t *network, int short_names, int netlist);
// Long names, covers, no wrapping.
int write_blif_unwrapped(FILE *stream, network_t *network);
// In netlist form nodes bound to library gates are written as gates.
int write_blif_network(FILE *stream, network_t *network, int short_names, int netlist);
// The node's line when it needs one: a cover, or in gate form its gate
// (".mlatch" when it feeds a latch with a gate), without the newline.
void write_node_line(FILE *stream, node_t *node, int short_names, int gate_form);
// The ON-set rows; a buffer line for a real output.
void write_cover(FILE *stream, node_t *node);

// ---- Equations ----

// A network from equation text, or NULL with the reason in the error buffer,
// which is emptied first. Messages carry no file name: the registered one is
// released. A caller with messages of its own keeps them aside.
network_t *read_eqn_string(const char *text);
// The same from a stream; the network is named after the registered file.
network_t *read_eqn_network(FILE *stream);
// INORDER and OUTORDER lines, then the nodes' equations; 1, or 0 after a
// write error.
int write_eqn_network(FILE *stream, network_t *network, int short_names);
// "f = a*!b + c;" or, in genlib form, "f = a b' + c;"; names that the
// scanner would read otherwise are quoted in equation form.
void write_eqn_node(FILE *stream, node_t *node, int short_names, int genlib);

// ---- Structural netlists ----

// Every model of the stream, resolved as for BLIF; NULL after an error
// (messages in the error buffer) or when the stream opens no model. The
// caller registers the file name.
network_t *read_netlist(FILE *stream);
// The parser of one stream into the model table: 1, or 0 after an error.
int read_netlist_parse(FILE *stream, st_table *models, st_table *searched, network_t **first);

// ---- Model table ----

struct read_model_t {
    network_t *network; // NULL while the model is only known from an instance
    lsList po_list;     // of node_t *: the nodes named as outputs, in order
    lsList latch_order; // of node_t *, or NULL
    lsList instances;   // of read_instance_t *: every instance of this model
    int pending;        // instances inside this model not expanded yet
    int is_library;     // the model is a library gate
    st_table *po_set;   // the nodes of po_list, for lookups
};

struct read_instance_t {
    array_t *actuals; // of node_t *, in the calling model
    char **formals;   // one owned name per actual, or NULL for positional ones
    int n_inputs;     // -1 with formals, else the number of leading inputs
    char *caller;     // the calling model's name, owned
};

// A parser of one stream into the table of models: 1, 0 or -1 as above, and
// the first model it opened through first.
typedef int (*read_parser_t)(FILE *stream, st_table *models, st_table *searched, network_t **first);
int read_blif_parse_model(FILE *stream, st_table *models, st_table *searched, network_t **first);
// Runs the parser, resolves the models bottom-up with their checks, expands
// every instance and checks the top network.
int read_blif_models(FILE *stream, network_t **network, read_parser_t parser);
read_model_t *read_model_lookup(const char *name, st_table *models);
void read_free_instance(read_instance_t *instance);
// The models of another file, read into the same table, each file once.
int read_search_file(const char *name, st_table *models, st_table *searched, read_parser_t parser);
// Nodes without function become inputs (of a model that declares none) or
// constant 0; nodes without fanout become outputs (of a model that declares
// none) or are reported. 0 when a constant cannot be mapped.
int read_check_undriven(network_t *network, lsList po_list, int warn);
// An output on every node of the list; an input of an output's name becomes
// IN-name. 0 when that name is taken.
int read_rename_io_clash(network_t *network, lsList po_list);

// ---- Delay attributes ----

// keyword without its dot; mode 0 a BLIF line, 10 a netlist `.attribute`,
// 11 a `.global_attribute`. 1 done, 0 error, -1 not an attribute.
int read_delay_attribute(network_t *network, lsList po_list, const char *keyword, const char *rest,
                         int mode);

// ---- KISS sections ----

// The state table from the current position up to `.end_kiss`: 1 with it, 0
// after an error.
int read_kiss(FILE *stream, stg_t **stg);
// The next line of a section without leading and trailing white space,
// comment lines skipped. 0, or -1 at the end of the stream.
int read_kiss_line(std::string *line, FILE *stream);
int write_kiss(FILE *stream, stg_t *stg);

// ---- Models as library gates ----

// Collapses the model and appends its gate (a GATE line with the function of
// its first output, a PIN line per input) to the current gate library by
// running the library command on a temporary file. 0 when that file cannot
// be made.
int read_models_as_library(network_t *network);
