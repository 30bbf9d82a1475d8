// A gate library built from genlib text in NOR forms, for the fanout
// benchmarks; a library that does not build ends the run with its reason.
#pragma once

#include "mapping/genlib.h"
#include "mapping/library.h"
#include "network/io.h"
#include "shell/shell.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace bl {

inline library_t *build_library(std::string text) {
    FILE *in = fmemopen(text.data(), text.size(), "r");
    char *blif = nullptr;
    size_t size = 0;
    FILE *out = open_memstream(&blif, &size);
    int status = genlib_parse_stream(in, "bench.genlib", out, 1);
    std::fclose(out);
    std::fclose(in);
    library_t *library = nullptr;
    if (status) {
        lib_set_model_reader(read_blif_model);
        lib_set_eqn_reader(read_eqn_string);
        FILE *models = fmemopen(blif, size, "r");
        status = lib_read_blif(models, "bench.blif", 0, 0, &library);
        std::fclose(models);
    }
    std::free(blif);
    if (!status) {
        std::fprintf(stderr, "%s", error_string());
        std::exit(1);
    }
    return library;
}

} // namespace bl
