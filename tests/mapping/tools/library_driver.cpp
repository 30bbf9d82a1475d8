// Reads a genlib file into a gate library (the written forms read back by
// the BLIF model reader) and frees it. Exit status 0 after a successful
// build, 1 with the messages on standard error otherwise.
#include "mapping/genlib.h"
#include "mapping/library.h"
#include "network/io/io.h"
#include "shell/shell.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

int fail() {
    std::fprintf(stderr, "%s", error_string());
    error_cleanup();
    return 1;
}

} // namespace

int main(int argc, char **argv) {
    int nand = 0;
    if (argc == 3 && std::strcmp(argv[1], "-n") == 0) {
        nand = 1;
        argv++;
        argc--;
    }
    if (argc != 2) {
        std::fprintf(stderr, "usage: library_driver [-n] file\n");
        return 1;
    }
    FILE *in = std::fopen(argv[1], "r");
    if (in == nullptr) {
        std::perror(argv[1]);
        return 1;
    }
    char *forms = nullptr;
    size_t size = 0;
    FILE *out = open_memstream(&forms, &size);
    error_init();
    int parsed = genlib_parse_stream(in, argv[1], out, nand ? 0 : 1);
    std::fclose(in);
    std::fclose(out);
    read_register_filename(nullptr);
    if (!parsed) {
        std::free(forms);
        return fail();
    }
    lib_set_model_reader(read_blif_model);
    lib_set_eqn_reader(read_eqn_string);
    FILE *blif = size == 0 ? std::fopen("/dev/null", "r") : fmemopen(forms, size, "r");
    library_t *library = nullptr;
    int status = lib_read_blif(blif, argv[1], 0, nand, &library);
    std::fclose(blif);
    std::free(forms);
    if (library != nullptr)
        lib_free(library);
    if (status != 1)
        return fail();
    error_cleanup();
    return 0;
}
