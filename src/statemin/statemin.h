// The statemin program: its run options and the run itself, from the command
// line to the reduced machine on standard output.
#pragma once

#include "foundation/cube.h" // debug_word, the -v value

extern const char *coloring_algorithm; // -a, "fast" by default
extern int print_classes_flag;         // -c

void statemin_parse_options(int argc, char **argv);
// The whole run over the machine on standard input; returns the exit status.
int statemin_main(int argc, char **argv);

// The tables statemin grows itself end the run this way when memory runs out.
[[noreturn]] void statemin_no_memory();
// A leading decimal number as the C library reads one (blanks and a sign
// allowed, 0 without digits), held to the int range.
int statemin_atoi(const char *text);
