// Writes a KISS machine: kudu_bench_gen STATES INPUTS OUTPUTS SEED.
// Every state has one row per input value; next states favour a few nearby
// states so that the machine has structure for an encoder to find.
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

int main(int argc, char **argv) {
    if (argc != 5) {
        std::fprintf(stderr, "usage: kudu_bench_gen states inputs outputs seed\n");
        return 2;
    }
    int states = std::atoi(argv[1]), inputs = std::atoi(argv[2]), outputs = std::atoi(argv[3]);
    std::mt19937 rng((unsigned)std::atoi(argv[4]));
    // A third of the states ignore their last input bit, so the similarity
    // weights (half matches on don't cares) differ from the product weights.
    std::vector<std::string> rows;
    for (int s = 0; s < states; s++) {
        bool merge = inputs > 0 && rng() % 3 == 0;
        for (int v = 0; v < (1 << inputs); v += merge ? 2 : 1) {
            int next = rng() % 4 == 0 ? (int)(rng() % states) : (s + 1 + (int)(rng() % 3)) % states;
            std::string row;
            for (int k = inputs - 1; k >= 0; k--)
                row += k == 0 && merge ? '-' : (v >> k) & 1 ? '1' : '0';
            row += " s" + std::to_string(s) + " s" + std::to_string(next) + " ";
            for (int k = 0; k < outputs; k++)
                row += "01-"[rng() % 3];
            rows.push_back(row);
        }
    }
    std::printf(".i %d\n.o %d\n.s %d\n.p %zu\n", inputs, outputs, states, rows.size());
    for (const std::string &row : rows)
        std::printf("%s\n", row.c_str());
    std::printf(".e\n");
    return 0;
}
