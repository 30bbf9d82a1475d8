// The file name and line that reader messages carry. Readers of every
// library share one registration: the network readers and the gate-library
// reader above them both report through read_error.
#pragma once

#include <cstdarg>
#include <string>

// The registered file name (owned), or NULL; messages carry it.
extern char *read_filename;
// 1 after registration; every newline a reader consumes adds 1.
extern int read_lineno;

// Replaces the registered name by a copy of name (NULL for none) and
// restarts the line count at 1.
void read_register_filename(const char *name);
// Appends the message to the error buffer, after "\"file\", line n: " while a
// file name is registered, and ends it with a newline.
void read_error(const char *format, ...) __attribute__((format(printf, 1, 2)));
// Releases the registered file name; the line count goes on.
void read_release_filename();
// printf into a string of any length.
std::string read_format(const char *format, va_list args);
std::string read_printf(const char *format, ...) __attribute__((format(printf, 1, 2)));
