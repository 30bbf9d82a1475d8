// Writes a random 0/1 matrix as "row col" lines: every row gets each column
// with probability per-row / cols, and at least one element.
#include <cstdio>
#include <cstdlib>
#include <random>

int main(int argc, char **argv) {
    if (argc != 5) {
        std::fprintf(stderr, "usage: %s rows cols per-row seed\n", argv[0]);
        return 1;
    }
    int rows = std::atoi(argv[1]), cols = std::atoi(argv[2]);
    double per_row = std::atof(argv[3]);
    std::mt19937 rng((unsigned)std::atoi(argv[4]));
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    if (rows < 1 || cols < 1 || per_row < 0 || per_row > cols) {
        std::fprintf(stderr, "%s: bad size\n", argv[0]);
        return 1;
    }
    for (int i = 0; i < rows; i++) {
        bool any = false;
        for (int j = 0; j < cols; j++)
            if (unit(rng) < per_row / cols) {
                std::printf("%d %d\n", i, j);
                any = true;
            }
        if (!any)
            std::printf("%d %d\n", i, (int)(rng() % cols));
    }
    return 0;
}
