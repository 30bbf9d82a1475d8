#include "foundation/cube.h"

#include <cstdio>
#include <cstdlib>

int debug_word = 0;

void calder_fatal(const char *message) {
    std::fprintf(stderr, "calder: %s\n", message);
    std::exit(1);
}
