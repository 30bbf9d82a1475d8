// What the ASTG benchmarks share: wall-clock time and reading a generated
// net.
#pragma once

#include "astg/astg.h"
#include "astg/astg_read.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace ab {

inline double seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The graph of a generated net; one that does not read ends the benchmark,
// the message naming the program.
inline astg_t *read_net(const std::string &text, const char *program) {
    FILE *in = fmemopen((void *)text.data(), text.size(), "r");
    astg_t *stg = astg_read_stream(in, "bench");
    std::fclose(in);
    if (stg == nullptr) {
        std::fprintf(stderr, "%s: a generated net did not read\n", program);
        std::exit(1);
    }
    return stg;
}

} // namespace ab
