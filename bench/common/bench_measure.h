// What the scale benchmarks measure besides time: the peak resident size of
// the process, and a hash of a network's BLIF text, so that two builds (or
// two orders of the same network) can be compared for identical results.
#pragma once

#include "network/io/io.h"

#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <functional>

namespace bm {

// Kilobytes; the process's peak so far, so one measurement per process.
inline long peak_kb() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// A hash of what the writer puts on a stream.
inline unsigned long long written_hash(const std::function<void(FILE *)> &write) {
    char *text = nullptr;
    size_t size = 0;
    FILE *fp = open_memstream(&text, &size);
    write(fp);
    std::fclose(fp);
    unsigned long long h = 1469598103934665603ULL;
    for (size_t i = 0; i < size; i++)
        h = (h ^ (unsigned char)text[i]) * 1099511628211ULL;
    std::free(text);
    return h;
}

inline unsigned long long network_hash(network_t *net) {
    return written_hash([&](FILE *fp) { write_blif_unwrapped(fp, net); });
}

} // namespace bm
