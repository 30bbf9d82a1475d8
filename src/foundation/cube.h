// The cube layout of the two-level minimizer: how the bits of a set split into
// binary and multiple-valued variables, the cube lists that complement and
// tautology recurse on, single-cube tests and comparators, cube texts, and the
// fatal stop of the minimizer and the cube library.
#pragma once

#include "foundation/set.h"

// The process-wide debug bit word (the -v value of statemin), read bit by bit
// by the cube library and the two-level minimizer.
extern int debug_word;

// "calder: %s\n" on standard error, then exit status 1.
[[noreturn]] void calder_fatal(const char *message);
