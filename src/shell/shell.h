// The command shell's services to the library packages: the shared buffer of
// recoverable error messages, the lookup of shell variables, and the shell's
// two output streams. The shell proper (command table, variables, command
// files) grows on top of these.
#pragma once

#include <cstdio>

// Empties the error buffer and starts a new one.
void error_init();
// Appends a copy of the text; the buffer grows as needed.
void error_append(const char *text);
// The text collected since the last error_init; the buffer keeps it.
char *error_string();

// The value of a shell variable as the set command stored it, or NULL when it
// is unset. Until a shell has started every variable is unset.
char *com_get_flag(const char *name);

// The shell's output and error streams, where packages write listings,
// notes and warnings. They are standard output and standard error from the
// start of the process until the shell points them at files; packages ask
// for the stream at each use and never keep it. Pointing one at NULL
// restores the standard stream; the shell opens and closes the files.
FILE *com_out_stream();
FILE *com_err_stream();
void com_set_out_stream(FILE *stream);
void com_set_err_stream(FILE *stream);
