// A stand-in reader for the mutation harness's own tests: it reads its input
// and then behaves as its first argument says, so that each way a run can end
// is seen by the harness at least once.
//
//   mutate_probe reader IN|- OUT DIR   counts lines into OUT; refuses NUL bytes
//   mutate_probe crash|leak|loop|silent|huge IN|-
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <new>
#include <string>

namespace {

std::string read_input(const char *path) {
    if (std::strcmp(path, "-") == 0)
        return std::string(std::istreambuf_iterator<char>(std::cin), {});
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

volatile int *volatile nowhere = nullptr;
void *volatile kept;

} // namespace

int main(int argc, char **argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: mutate_probe mode input [out dir]\n");
        return 2;
    }
    std::string mode = argv[1];
    std::string text = read_input(argv[2]);
    if (mode == "reader") {
        // The harness gives a fresh output path inside the run's directory.
        if (argc < 5 || std::strncmp(argv[3], argv[4], std::strlen(argv[4])) != 0)
            return 4;
        if (text.find('\0') != std::string::npos) {
            std::fprintf(stderr, "NUL byte in the input\n");
            return 1;
        }
        std::ofstream out(argv[3]);
        out << std::count(text.begin(), text.end(), '\n') << "\n";
        return 0;
    }
    if (mode == "crash")
        return *nowhere;
    if (mode == "leak") {
        kept = std::malloc(text.size() + 16);
        kept = nullptr;
        return 0;
    }
    if (mode == "loop") {
        volatile unsigned long spins = 0;
        for (;;)
            spins = spins + 1;
    }
    if (mode == "silent")
        return 3;
    if (mode == "huge") {
        try {
            kept = new char[(size_t)1 << 40];
        } catch (const std::bad_alloc &) {
            std::fprintf(stderr, "out of memory\n");
            return 1;
        }
        return 0;
    }
    std::fprintf(stderr, "mutate_probe: unknown mode %s\n", mode.c_str());
    return 2;
}
