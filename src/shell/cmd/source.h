// Command files and interactive input: the source command, line reading,
// the prompt, and the history of interactive lines.
#pragma once

#include <cstdio>
#include <string>

struct array_t;
struct network_t;
struct node_t;

// Own copies of the interactive command lines; event k is entry k-1. The
// host creates it empty; NULL counts as empty.
extern array_t *com_history_array;
// Receives every interactive line when the history variable names a file.
extern FILE *com_history_file;

int com_source(network_t **network, int argc, char **argv);
// The -l and -t loops: 0 while the network improves, else 1 after the best
// network kept has become the current one.
int com_source_check_progress(network_t **network, int literal_loop, int time_loop, int model);
// Prints the prompt (when not NULL), reads one whole line into the buffer
// without its line end, and gives the buffer's text, or NULL at end of input.
const char *com_read_line(std::string &buffer, FILE *stream, const char *prompt);
// The prompt, unbuffered on standard output, with every history character
// replaced by the next event number.
void com_print_prompt(const char *prompt);

// Measures that source -l, -t and _best take from the packages that own
// them: the literal count of a node's factored form, which com_init
// installs, and the latest output arrival of a network under a delay model
// with the model code of a name (4: unknown), which the delay package
// installs. Without them the options that need them give the usage text and
// _best keeps nothing.
typedef int (*com_literal_count_t)(node_t *node);
typedef int (*com_delay_model_t)(const char *name);
typedef double (*com_latest_arrival_t)(network_t *network, int model);
void com_set_literal_counter(com_literal_count_t count);
void com_set_delay_measure(com_delay_model_t model_from_name, com_latest_arrival_t arrival);
// The sum of the literal counts of the internal nodes, or -1 without a
// literal counter.
int com_network_literals(network_t *network);
