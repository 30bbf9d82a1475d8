// The command shell's services to the library packages: the shared buffer of
// recoverable error messages and the lookup of shell variables. The shell
// proper (command table, variables, command files) grows on top of these.
#pragma once

// Empties the error buffer and starts a new one.
void error_init();
// Appends a copy of the text; the buffer grows as needed.
void error_append(const char *text);
// The text collected since the last error_init; the buffer keeps it.
char *error_string();

// The value of a shell variable as the set command stored it, or NULL when it
// is unset. Until a shell has started every variable is unset.
char *com_get_flag(const char *name);
