// The seeded generator of the test generators: a splitmix sequence of its
// own, so that one seed makes the same input on every platform and library.
#pragma once

#include <cstdint>

namespace tg {

inline std::uint64_t random_state;

inline std::uint64_t next_random() {
    std::uint64_t z = (random_state += 0x9e3779b97f4a7c15ull);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
    return z ^ (z >> 31);
}

// 0 .. n-1.
inline int below(int n) {
    return (int)(next_random() % (std::uint64_t)n);
}

} // namespace tg
