// Reads a genlib file and writes the pattern models of its gates on standard
// output (NOR forms; NAND forms with -n). Exit status 0 after a successful
// read, 1 with the messages on standard error otherwise.
#include "mapping/genlib.h"
#include "shell/shell.h"

#include <cstdio>
#include <cstring>

int main(int argc, char **argv) {
    int use_nor = 1;
    if (argc == 3 && std::strcmp(argv[1], "-n") == 0) {
        use_nor = 0;
        argv++;
        argc--;
    }
    if (argc != 2) {
        std::fprintf(stderr, "usage: genlib_driver [-n] file\n");
        return 1;
    }
    if (!genlib_parse_file(argv[1], use_nor)) {
        std::fprintf(stderr, "%s", error_string());
        error_cleanup();
        return 1;
    }
    error_cleanup();
    return 0;
}
