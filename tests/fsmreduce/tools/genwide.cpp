// fsmreduce_genwide SEED STATES ROWS INPUTS [MAX_LITERALS [OUTPUTS]]
// Writes an incompletely specified machine with wide inputs in KISS form:
// every row's input cube fixes only a few positions (1 to MAX_LITERALS,
// default 4) and leaves the rest '-', so the cubes of different states
// overlap in many ways. The rows of one state are kept disjoint (each later
// row flips a literal of the state's first row), outputs are mostly '-', and
// next states are drawn at random, so many states stay compatible.
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

namespace {

std::mt19937 rng;

int pick(int n) {
    return (int)(rng() % (unsigned)n);
}

} // namespace

int main(int argc, char **argv) {
    if (argc < 5) {
        std::fprintf(stderr, "usage: %s SEED STATES ROWS INPUTS [MAX_LITERALS [OUTPUTS]]\n",
                     argv[0]);
        return 2;
    }
    rng.seed((unsigned)std::atoi(argv[1]));
    int n = std::atoi(argv[2]), rows = std::atoi(argv[3]), ni = std::atoi(argv[4]);
    int max_lits = argc > 5 ? std::atoi(argv[5]) : 4;
    int no = argc > 6 ? std::atoi(argv[6]) : 2;
    if (n < 1 || rows < n || ni < 1 || max_lits < 1 || max_lits > ni || no < 1) {
        std::fprintf(stderr, "need STATES >= 1, ROWS >= STATES, 1 <= MAX_LITERALS <= INPUTS\n");
        return 2;
    }
    // Rows of a state stay disjoint: a new row takes one half of an older
    // row of its state, split at a free position, and fixes a few more.
    std::vector<std::vector<std::string>> cubes(n);
    std::vector<int> row_state(rows);
    for (int r = 0; r < rows; r++) {
        int s = r < n ? r : pick(n);
        row_state[r] = s;
        std::string cube(ni, '-');
        if (!cubes[s].empty()) {
            std::string &old = cubes[s][pick((int)cubes[s].size())];
            std::vector<int> free;
            for (int i = 0; i < ni; i++)
                if (old[i] == '-')
                    free.push_back(i);
            if (free.empty()) {
                row_state[r] = -1; // the state's space is used up
                continue;
            }
            int at = free[pick((int)free.size())];
            cube = old;
            old[at] = '0';
            cube[at] = '1';
        }
        int lits = 1 + pick(max_lits);
        for (int k = 0; k < lits; k++) {
            int at = pick(ni);
            if (cube[at] == '-')
                cube[at] = pick(2) ? '1' : '0';
        }
        cubes[s].push_back(cube);
    }
    std::vector<size_t> next_cube(n, 0);
    int written = 0;
    for (int r = 0; r < rows; r++)
        written += row_state[r] >= 0;
    std::printf(".i %d\n.o %d\n.p %d\n.s %d\n.r s0\n", ni, no, written, n);
    for (int r = 0; r < rows; r++) {
        int s = row_state[r];
        if (s < 0)
            continue;
        std::string out(no, '-');
        if (pick(4) == 0)
            out[pick(no)] = pick(2) ? '1' : '0';
        std::printf("%s s%d s%d %s\n", cubes[s][next_cube[s]++].c_str(), s, pick(n), out.c_str());
    }
    std::printf(".e\n");
    return 0;
}
