// Writes a gate library and a mapped BLIF netlist of n gates and latches:
//   morvilex_gen <n> <dir>   ->  <dir>/lib.genlib, <dir>/design.blif
// Each gate reads nets made earlier (or the inputs), so the netlist is what a
// mapper would write: vector and scalar ports, internal nets, flip-flops.
// Seven in eight fanins come from the 256 nets made last, the rest from
// anywhere, so lookups of far nets are part of the measure.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char **argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s <gates> <dir>\n", argv[0]);
        return 1;
    }
    long n = std::atol(argv[1]);
    std::string dir = argv[2];
    if (n < 64) {
        std::fprintf(stderr, "morvilex_gen: at least 64 gates\n");
        return 1;
    }
    FILE *lib = std::fopen((dir + "/lib.genlib").c_str(), "w");
    FILE *out = std::fopen((dir + "/design.blif").c_str(), "w");
    if (!lib || !out) {
        std::perror("morvilex_gen");
        return 1;
    }
    std::fputs("GATE inv 1 O=!a;\nPIN a INV 1 999 1 0.2 1 0.2\n"
               "GATE nand2 2 O=!(a*b);\nPIN * INV 1 999 1 0.2 1 0.2\n"
               "GATE nor3 3 O=!(a+b+c);\nPIN * INV 1 999 1 0.2 1 0.2\n"
               "LATCH dff 4 Q=D;\nPIN D NONINV 1 999 1 0.2 1 0.2\nSEQ Q ANY RISING_EDGE\n"
               "CONTROL CK 1 999 1 0.2 1 0.2\n",
               lib);
    std::fclose(lib);

    const int inputs = 64, outputs = 32;
    std::uint64_t seed = 88172645463325252ull;
    auto rnd = [&seed]() {
        seed ^= seed << 13;
        seed ^= seed >> 7;
        seed ^= seed << 17;
        return seed;
    };
    // Net k < inputs is the input in(k); later nets are gate outputs, the last
    // of them the outputs out(j).
    auto net = [&](long k) {
        if (k < inputs)
            return "in(" + std::to_string(k) + ")";
        long g = k - inputs;
        return g >= n - outputs ? "out(" + std::to_string(g - (n - outputs)) + ")"
                                : "n" + std::to_string(g);
    };
    // Mostly nets made shortly before, as a mapper writes them; some from anywhere.
    auto pick = [&](long made) {
        std::uint64_t r = rnd();
        if (r % 8 != 0 && made > 256)
            return net(made - 1 - (long)((r >> 8) % 256));
        return net((long)((r >> 8) % (std::uint64_t)made));
    };

    std::fprintf(out, ".model bench%ld\n.inputs rst", n);
    for (int k = 0; k < inputs; k++)
        std::fprintf(out, " in(%d)", k);
    std::fputs("\n.clock clk\n.outputs", out);
    for (int k = 0; k < outputs; k++)
        std::fprintf(out, " out(%d)", k);
    std::fputs("\n", out);
    for (long i = 0; i < n; i++) {
        long made = inputs + i;
        std::string o = net(made);
        switch (rnd() % 8) {
        case 0:
        case 1:
        case 2:
        case 3:
            std::fprintf(out, ".gate nand2 a=%s b=%s O=%s\n", pick(made).c_str(),
                         pick(made).c_str(), o.c_str());
            break;
        case 4:
            std::fprintf(out, ".gate nor3 a=%s b=%s \\\n  c=%s O=%s\n", pick(made).c_str(),
                         pick(made).c_str(), pick(made).c_str(), o.c_str());
            break;
        case 5:
        case 6:
            std::fprintf(out, ".gate inv a=%s O=%s\n", pick(made).c_str(), o.c_str());
            break;
        default:
            std::fprintf(out, ".mlatch dff D=%s Q=%s clk %d\n", pick(made).c_str(), o.c_str(),
                         (int)(rnd() % 2));
            break;
        }
    }
    std::fputs(".end\n", out);
    if (std::fclose(out) != 0) {
        std::perror("morvilex_gen");
        return 1;
    }
    return 0;
}
