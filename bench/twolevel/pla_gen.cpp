// Writes a random PLA of type fd: ON-set terms with '1' and '0' outputs and
// don't-care terms with '-' outputs.
//
// usage: pla_gen inputs outputs on_terms dc_terms literals_per_term seed
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>

int main(int argc, char **argv) {
    if (argc != 7) {
        std::fprintf(stderr, "usage: %s inputs outputs on_terms dc_terms literals seed\n", argv[0]);
        return 1;
    }
    int n = std::atoi(argv[1]), m = std::atoi(argv[2]), non = std::atoi(argv[3]),
        ndc = std::atoi(argv[4]), lits = std::atoi(argv[5]);
    std::mt19937 rng((unsigned)std::atoi(argv[6]));
    std::printf(".i %d\n.o %d\n", n, m);
    std::string line;
    for (int t = 0; t < non + ndc; t++) {
        line.assign(n, '-');
        for (int l = 0; l < lits; l++)
            line[rng() % n] = (char)('0' + rng() % 2);
        line += ' ';
        bool any = false;
        for (int j = 0; j < m; j++) {
            bool on = rng() % 3 == 0;
            any = any || on;
            line += on ? (t < non ? '1' : '-') : (t < non ? '0' : '~');
        }
        if (!any)
            line[n + 1 + rng() % m] = t < non ? '1' : '-';
        line += '\n';
        std::fputs(line.c_str(), stdout);
    }
    std::printf(".e\n");
    return 0;
}
