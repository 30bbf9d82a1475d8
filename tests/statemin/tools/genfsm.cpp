// statemin_genfsm STATES INPUTS OUTPUTS DASH SEED [SPLIT [CORE]]
// Writes a random incompletely specified Mealy machine in KISS form: each
// state splits the input space into disjoint cubes at random (SPLIT, in
// percent, is the chance to split a cube further; default 50), leaves about
// one cube in six unspecified, and gives each output bit '-' with
// probability DASH percent. States are named st0, st1, ...; st0 is the reset.
//
// With CORE > 0 the machine is made reducible: a random completely specified
// machine of CORE states is drawn first, and state s is a blurred copy of
// core state s % CORE (rows dropped or cut into smaller cubes, output bits
// turned into '-', next states any copy of the right core state), so CORE
// states suffice to realize it.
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
    int core = argc > 7 ? std::atoi(argv[7]) : 0;
    std::vector<std::string> lines;
    if (core > 0) {
        struct Row {
            std::string in, out;
            int next;
        };
        std::vector<std::vector<Row>> machine((size_t)core);
        for (int c = 0; c < core; c++) {
            std::vector<std::string> cubes;
            split(std::string((size_t)inputs, '-'), split_percent, cubes);
            for (const std::string &cube : cubes) {
                std::string out;
                for (int o = 0; o < outputs; o++)
                    out += (char)('0' + pick(2));
                machine[c].push_back({cube, out, pick(core)});
            }
        }
        for (int s = 0; s < states; s++) {
            for (const Row &r : machine[s % core]) {
                if (machine[s % core].size() > 1 && pick(6) == 0)
                    continue;
                std::vector<std::string> pieces;
                split(r.in, split_percent / 2, pieces);
                for (const std::string &piece : pieces) {
                    std::string out = r.out;
                    for (char &bit : out)
                        if (chance(dash))
                            bit = '-';
                    int copies = (states - 1 - r.next) / core + 1;
                    int next = r.next + core * pick(copies);
                    lines.push_back(piece + " st" + std::to_string(s) + " st" +
                                    std::to_string(next) + " " + out);
                }
            }
        }
    }
    for (int s = 0; core <= 0 && s < states; s++) {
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
