// fsmreduce_genfsm SEED STATES INPUTS OUTPUTS [DC_PERCENT] [BASE_STATES]
// Writes a random incompletely specified machine in KISS form. The states are
// noisy copies of a smaller base machine (so many of them are compatible):
// each copy leaves rows, output bits and next states unspecified with the
// given percentage, splits some rows into two, and sends each next state to
// a random copy of the base target. Once in a while an output bit is flipped,
// which makes copies of one base state incompatible.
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

struct Leaf {
    std::string cube;
    int next;
    std::string out;
};

void partition(std::string cube, int depth, std::vector<std::string> &leaves) {
    std::vector<int> dashes;
    for (size_t i = 0; i < cube.size(); i++)
        if (cube[i] == '-')
            dashes.push_back((int)i);
    if (dashes.empty() || (depth > 0 && chance(35))) {
        leaves.push_back(cube);
        return;
    }
    int at = dashes[pick((int)dashes.size())];
    cube[at] = '0';
    partition(cube, depth + 1, leaves);
    cube[at] = '1';
    partition(cube, depth + 1, leaves);
}

} // namespace

int main(int argc, char **argv) {
    if (argc < 5) {
        std::fprintf(stderr, "usage: %s SEED STATES INPUTS OUTPUTS [DC_PERCENT] [BASE]\n", argv[0]);
        return 2;
    }
    rng.seed((unsigned)std::atoi(argv[1]));
    int n = std::atoi(argv[2]), ni = std::atoi(argv[3]), no = std::atoi(argv[4]);
    int dc = argc > 5 ? std::atoi(argv[5]) : 30;
    int nb = argc > 6 ? std::atoi(argv[6]) : (n + 2) / 3;
    if (nb < 1)
        nb = 1;
    if (nb > n)
        nb = n;

    std::vector<std::vector<Leaf>> base(nb);
    for (auto &b : base) {
        std::vector<std::string> cubes;
        partition(std::string(ni, '-'), 0, cubes);
        for (auto &c : cubes) {
            Leaf l{c, pick(nb), std::string(no, '0')};
            for (auto &ch : l.out)
                ch = chance(50) ? '1' : '0';
            b.push_back(l);
        }
    }
    std::vector<int> of(n);
    std::vector<std::vector<int>> copies(nb);
    for (int s = 0; s < n; s++) {
        of[s] = s < nb ? s : pick(nb);
        copies[of[s]].push_back(s);
    }

    std::vector<std::string> rows;
    for (int s = 0; s < n; s++) {
        for (const Leaf &l : base[of[s]]) {
            if (chance(dc / 2))
                continue;
            std::string out = l.out;
            for (auto &ch : out) {
                if (chance(dc))
                    ch = '-';
                else if (chance(3))
                    ch = ch == '0' ? '1' : '0';
            }
            std::string next;
            if (chance(dc / 4))
                next = "*";
            else {
                const auto &c = copies[l.next];
                next = "s" + std::to_string(c[pick((int)c.size())]);
            }
            std::vector<std::string> cubes = {l.cube};
            size_t dash = l.cube.find('-');
            if (dash != std::string::npos && chance(20)) {
                cubes[0][dash] = '0';
                cubes.push_back(l.cube);
                cubes[1][dash] = '1';
            }
            for (auto &c : cubes)
                rows.push_back(c + " s" + std::to_string(s) + " " + next + " " + out);
        }
    }
    bool reset_first = chance(50);
    std::printf(".i %d\n.o %d\n.p %d\n.s %d\n", ni, no, (int)rows.size(), n);
    if (reset_first)
        std::printf(".r s%d\n", pick(n));
    for (auto &r : rows)
        std::printf("%s\n", r.c_str());
    if (!reset_first)
        std::printf(".r s%d\n", pick(n));
    std::printf(".e\n");
    return 0;
}
