// Commands whose stages are not in this build yet: each refuses to run, so a
// command file that reaches one stops there with a reason.
#include "mapping/map_commands.h"
#include "shell/shell.h"

#include <cstdio>

static int pending(char **argv) {
    std::fprintf(com_err_stream(), "%s: this stage is not part of this build\n", argv[0]);
    return 1;
}

#define PENDING(handler)                                                                           \
    int handler(network_t **, int, char **argv) {                                                  \
        return pending(argv);                                                                      \
    }

PENDING(com__reminv)
PENDING(com__premap)
