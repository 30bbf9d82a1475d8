// statemin_genfsm STATES INPUTS OUTPUTS DASH SEED [SPLIT]
// Writes a random incompletely specified Mealy machine in KISS form: each
// state splits the input space into disjoint cubes at random (SPLIT, in
// percent, is the chance to split a cube further; default 50), leaves about
// one cube in six unspecified, and gives each specified output bit '-' with
// probability DASH percent. States are named st0, st1, ...; st0 is the reset.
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
bool chance(int percent) {
    return pick(100) < percent;
}

void split(std::string cube, int split_percent, std::vector<std::string> &out) {
    std::vector<int> free;
    for (size_t i = 0; i < cube.size(); i++)
        if (cube[i] == '-')
            free.push_back((int)i);
    if (free.empty() || !chance(split_percent)) {
        out.push_back(cube);
        return;
    }
    int v = free[pick((int)free.size())];
    cube[v] = '0';
    split(cube, split_percent, out);
    cube[v] = '1';
    split(cube, split_percent, out);
}

} // namespace

int main(int argc, char **argv) {
    if (argc < 6) {
        std::fprintf(stderr, "usage: %s states inputs outputs dash seed [split]\n", argv[0]);
        return 2;
    }
    int states = std::atoi(argv[1]), inputs = std::atoi(argv[2]), outputs = std::atoi(argv[3]);
    int dash = std::atoi(argv[4]);
    rng.seed((unsigned)std::atoi(argv[5]));
    int split_percent = argc > 6 ? std::atoi(argv[6]) : 50;
    if (states < 1 || inputs < 1 || outputs < 1) {
        std::fprintf(stderr, "states, inputs and outputs must be positive\n");
        return 2;
    }
    std::vector<std::string> lines;
    for (int s = 0; s < states; s++) {
        std::vector<std::string> cubes;
        // at least one split level keeps every state from being a single row
        split(std::string((size_t)inputs, '-'), split_percent, cubes);
        for (const std::string &c : cubes) {
            if (cubes.size() > 1 && pick(6) == 0)
                continue;
            std::string out;
            for (int o = 0; o < outputs; o++)
                out += chance(dash) ? '-' : (char)('0' + pick(2));
            lines.push_back(c + " st" + std::to_string(s) + " st" + std::to_string(pick(states)) +
                            " " + out);
        }
    }
    std::printf(".i %d\n.o %d\n.p %zu\n.s %d\n.r st0\n", inputs, outputs, lines.size(), states);
    for (const std::string &l : lines)
        std::printf("%s\n", l.c_str());
    std::printf(".e\n");
    return 0;
}
