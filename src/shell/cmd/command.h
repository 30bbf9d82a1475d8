// The command shell: the command table the packages register their commands
// in, the execution of command lines (shell escape, splitting, aliases,
// dispatch with the undo copy and the autoexec hook), the keyboard-interrupt
// guard, the start and end of the shell, and the base commands.
#pragma once

#include "shell/shell.h"

#include <cstdio>

struct avl_tree;
struct network_t;

// A command procedure: the address of the current network pointer (which it
// may replace, freeing the old network itself), the word count and the words,
// the first being the command name. Status 0 success, 1 failure (its message
// printed), -1 quit, -2 quit -s.
typedef int (*com_handler_t)(network_t **network, int argc, char **argv);

struct com_command_t {
    char *name; // own copy; the key in command_table
    com_handler_t handler;
    int changes_network; // an undo copy is taken before every run
};

// name -> com_command_t, in byte order of the names.
extern avl_tree *command_table;

// Registers a command; a name already present is replaced after a warning.
void com_add_command(const char *name, com_handler_t handler, int changes_network);
void com_free_command(com_command_t *command);
// Runs one split and alias-expanded command.
int com_dispatch(network_t **network, int argc, char **argv);
// Splits the first ';'-segment of the line into new words (the caller frees
// them with com_free_args) and gives where the rest of the line begins.
const char *com_split_args(const char *line, int *argc, char ***argv);
// 1 when the line is a shell escape, which has then run with its status in
// *status.
int com_check_shell_escape(const char *line, int *status);

// Starts the shell: mode 0 without graphics, 1 with the graphics stream on
// standard output, anything else on standard error. The host sets the
// streams and the history list first and runs the packages' start routines
// after it.
void com_init(int mode);
// Releases the shell's tables, the undo network and the error buffer.
void com_end();

// "<credit> (compiled <date>)" in static storage, rebuilt on each call.
char *com_version();
// A date text as the C library prints one, shortened to "21-May-95 at 10:22
// AM"; a text of another form is given back unchanged.
const char *com_format_compile_date(const char *date);

// The keyboard-interrupt guard. The handler only notes the interrupt; the
// dispatcher acts on it when the command returns (the undo copy comes back
// for a network-changing command, status 1). Long loops poll it.
void com_interrupt_handler(int signal_number);
int com_interrupted();

// Runs the text with /bin/sh -c, as one argument, after flushing the shell's
// streams and standard output; the child's exit status, 128 plus the signal
// number when a signal killed it, 127 when no shell could be started.
int com_system(const char *text);
// Prints the trace line "system(<text>)" on standard output and runs the
// text as com_system does.
int util_system(const char *text);
// Arms no timer: every time limit of the system is inert.
void util_alarm(unsigned int seconds);

// The executable save looks for; hosts that know theirs set it. NULL (the
// start value) means unknown.
void com_set_program_name(const char *name);

// Base commands.
int com_set(network_t **network, int argc, char **argv);
int com_unset(network_t **network, int argc, char **argv);
int com_echo(network_t **network, int argc, char **argv);
int com_help(network_t **network, int argc, char **argv);
int com_quit(network_t **network, int argc, char **argv);
int com_save(network_t **network, int argc, char **argv);
int com_undo(network_t **network, int argc, char **argv);
int com_time(network_t **network, int argc, char **argv);
int com_usage(network_t **network, int argc, char **argv);
int com_history(network_t **network, int argc, char **argv);
int com__iloop(network_t **network, int argc, char **argv);
int com__which(network_t **network, int argc, char **argv);
int com__best(network_t **network, int argc, char **argv);
