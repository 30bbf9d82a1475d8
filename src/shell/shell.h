// The command shell's services to the library packages: the shared buffer of
// recoverable error messages, the shell variables, file opening along the
// search path, the shell's two output streams, and the way into the command
// interpreter. These sit below the network library, which calls them; the
// command machinery itself (shell/command.h) sits above it.
#pragma once

#include <cstdio>

struct avl_tree;
struct network_t;

// Empties the error buffer and starts a new one.
void error_init();
// Appends a copy of the text; the buffer grows as needed.
void error_append(const char *text);
// The text collected since the last error_init; the buffer keeps it. Never
// NULL: an unstarted buffer reads as the empty text.
char *error_string();
// Releases the buffer.
void error_cleanup();

// Shell variables, name -> value, both owned by the table. Created by
// com_init and released by com_end; NULL outside a running shell.
extern avl_tree *com_variable_table;

// The value of a shell variable as the set command stored it, or NULL when it
// is unset. Until a shell has started every variable is unset.
char *com_get_flag(const char *name);

// The library directory: $ZEB_LIB, else the built-in site default, with a
// leading tilde expanded. The caller frees it.
char *com_lib_directory();

// Opens a file by the shell's rules: "-" is standard output for mode "w" and
// standard input otherwise; a file read with mode "r" is searched along
// open_path and then the library directory; otherwise the name is opened
// with a leading tilde expanded. Unless silent, a failed open prints the
// name and the system's reason on standard error. The name actually used is
// stored through used_name (the caller frees it), or freed when that is NULL.
FILE *com_open_file(const char *name, const char *mode, char **used_name, int silent);

// The shell's output and error streams, where packages write listings,
// notes and warnings. They are standard output and standard error from the
// start of the process until the shell points them at files; packages ask
// for the stream at each use and never keep it. Pointing one at NULL
// restores the standard stream; the shell opens and closes the files.
FILE *com_out_stream();
FILE *com_err_stream();
void com_set_out_stream(FILE *stream);
void com_set_err_stream(FILE *stream);
#define zebout (com_out_stream())
#define zeberr (com_err_stream())

// Runs a command line as if typed at the prompt, on the current network
// (which the commands may replace), and gives the status of the last command
// run: 0 success, -1 or -2 quit, anything else failure. Without a running
// shell no command exists and the status is 1.
int com_execute(network_t **network, const char *line);
// The command interpreter behind com_execute, installed by com_init.
typedef int (*com_execute_hook_t)(network_t **network, const char *line);
void com_set_execute_hook(com_execute_hook_t hook);
