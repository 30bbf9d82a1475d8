// The genlib reader and the form writers at scale:
//   library: a generated library of N gates (default 100) of up to 6 inputs,
//            read with NOR and with NAND forms;
//   wide:    single gates of 6 to 10 inputs whose top node has sons of mixed
//            shapes (leaves and sums alternating), where every ordering of
//            the sons is tried.
// Prints gates, forms written, bytes and CPU time.
//
// usage: library_bench [gates [seed]]
#include "mapping/genlib.h"
#include "shell/shell.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <random>
#include <string>

namespace {

std::string expression(std::mt19937 &rng, int inputs, int depth) {
    if (depth == 0 || rng() % 4 == 0) {
        std::string leaf(1, (char)('a' + rng() % inputs));
        return rng() % 3 == 0 ? "!" + leaf : leaf;
    }
    std::string l = expression(rng, inputs, depth - 1), r = expression(rng, inputs, depth - 1);
    switch (rng() % 3) {
    case 0:
        return "(" + l + "+" + r + ")";
    case 1:
        return l + "*" + r;
    default:
        return "!(" + l + " " + r + ")";
    }
}

struct run {
    long forms = 0;
    size_t bytes = 0;
    double seconds = 0;
    int status = 0;
};

run parse(const std::string &text, int use_nor) {
    std::string copy = text;
    FILE *in = fmemopen(copy.data(), copy.size(), "r");
    char *buffer = nullptr;
    size_t size = 0;
    FILE *out = open_memstream(&buffer, &size);
    run r;
    std::clock_t start = std::clock();
    r.status = genlib_parse_stream(in, "bench.genlib", out, use_nor);
    std::fclose(out);
    r.seconds = (double)(std::clock() - start) / CLOCKS_PER_SEC;
    std::fclose(in);
    r.bytes = size;
    for (const char *p = buffer; (p = std::strstr(p, "\n.model ")) != nullptr; p++)
        r.forms++;
    std::free(buffer);
    if (!r.status)
        std::fprintf(stderr, "%s", error_string());
    return r;
}

} // namespace

int main(int argc, char **argv) {
    int gates = argc > 1 ? std::atoi(argv[1]) : 100;
    std::mt19937 rng(argc > 2 ? (unsigned)std::atoi(argv[2]) : 29u);
    std::string text;
    for (int g = 0; g < gates; g++) {
        int inputs = 1 + g % 6;
        text += "GATE g" + std::to_string(g) + " " + std::to_string(1 + g % 7) +
                " O=" + expression(rng, inputs, 3) + ";\nPIN * INV 1 999 1 .2 1 .2\n";
    }
    for (int use_nor = 1; use_nor >= 0; use_nor--) {
        run r = parse(text, use_nor);
        std::printf("library %s: %d gates, %ld forms, %zu bytes, %.3f s\n",
                    use_nor ? "NOR " : "NAND", gates, r.forms, r.bytes, r.seconds);
        if (!r.status)
            return 1;
    }
    for (int k = 6; k <= 10; k++) {
        // a*(b+c)*d*(e+f)*...: a leaf, then a sum of two, alternating.
        std::string f;
        int used = 0, sons = 0;
        while (used < k) {
            if (!f.empty())
                f += "*";
            if (sons % 2 == 1 && used + 2 <= k) {
                f += std::string("(") + (char)('a' + used) + "+" + (char)('a' + used + 1) + ")";
                used += 2;
            } else {
                f += (char)('a' + used);
                used++;
            }
            sons++;
        }
        for (int use_nor = 1; use_nor >= 0; use_nor--) {
            run r = parse("GATE wide 1 O=" + f + ";\n", use_nor);
            std::printf("wide %2d inputs, %d sons, %s: %ld forms, %.3f s   O=%s\n", k, sons,
                        use_nor ? "NOR " : "NAND", r.forms, r.seconds, f.c_str());
            if (!r.status)
                return 1;
        }
    }
    return 0;
}
