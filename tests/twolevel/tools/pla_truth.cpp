// Test tool for the calder program, by truth tables and independent of the
// minimizer and its reader:
//   pla_truth gen SEED INPUTS OUTPUTS TERMS   writes a random PLA of type fd
//   pla_truth check INPUT RESULT              exit 0 when RESULT is a plain
//     PLA (.i, .o, .p, cubes, .e) whose cover contains the ON-set of INPUT
//     and lies inside its ON-set and don't-care set
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

// n and m stay -1 until .i and .o are seen, which load reports as failure. lines keeps the raw
// text because check judges the exact form of a result.
struct Table {
    int n = -1, m = -1;
    std::string type = "fd";
    std::vector<std::pair<std::string, std::string>> terms;
    std::vector<std::string> lines;
};

bool load(const char *path, Table &t) {
    std::ifstream in(path);
    if (!in)
        return false;
    std::string line;
    while (std::getline(in, line)) {
        // The line is stored before blank and comment lines are skipped, so these count in the
        // line total that check uses.
        t.lines.push_back(line);
        std::istringstream words(line);
        std::string w;
        if (!(words >> w) || w[0] == '#')
            continue;
        if (w == ".i")
            words >> t.n;
        else if (w == ".o")
            words >> t.m;
        else if (w == ".type")
            words >> t.type;
        else if (w == ".e" || w == ".end")
            break;
        else if (w[0] != '.') {
            std::string out;
            words >> out;
            // Terms the reader refuses count for nothing.
            if ((int)w.size() == t.n && (int)out.size() == t.m &&
                w.find_first_not_of("01-") == std::string::npos &&
                out.find_first_not_of("01-~") == std::string::npos)
                t.terms.push_back({w, out});
        }
    }
    // values builds tables of 2^n * m entries, so n stops at 20, about a million input points.
    return t.n >= 0 && t.m >= 0 && t.n <= 20;
}

// Character i of the term goes with bit i of x, lowest bit first, so 01- covers 2 and 6. A -
// accepts both values.
bool covers(const std::string &in, int x) {
    for (size_t i = 0; i < in.size(); i++) {
        int bit = (x >> i) & 1;
        if ((in[i] == '0' && bit) || (in[i] == '1' && !bit))
            return false;
    }
    return true;
}

// value[x * m + j]: 0 OFF, 1 ON, 2 don't care.
std::vector<int> values(const Table &t) {
    // The letters decide what a point named by no term is: OFF for f and fd, ON for r without f,
    // don't care for f and r together.
    bool has_f = t.type.find('f') != std::string::npos;
    bool has_d = t.type.find('d') != std::string::npos;
    bool has_r = t.type.find('r') != std::string::npos;
    std::vector<int> on((size_t)(1 << t.n) * t.m, 0), dc(on.size(), 0), off(on.size(), 0);
    for (auto &[in, out] : t.terms)
        for (int x = 0; x < (1 << t.n); x++)
            if (covers(in, x))
                for (int j = 0; j < t.m; j++) {
                    char c = out[j];
                    size_t k = (size_t)x * t.m + j;
                    if (has_f && (c == '1' || c == '4'))
                        on[k] = 1;
                    if (has_d && (c == '-' || c == '2'))
                        dc[k] = 1;
                    if (has_r && (c == '0' || c == '3'))
                        off[k] = 1;
                }
    std::vector<int> v(on.size());
    for (size_t k = 0; k < v.size(); k++) {
        // A point both in the ON-set and in the don't-care set is free.
        if (has_r && !has_f)
            v[k] = off[k] ? 0 : dc[k] ? 2 : 1;
        else if (has_r)
            v[k] = on[k] ? 1 : off[k] ? 0 : 2;
        else
            v[k] = dc[k] ? 2 : on[k] ? 1 : 0;
    }
    return v;
}

int check(const char *input, const char *result) {
    Table a, b;
    if (!load(input, a) || !load(result, b)) {
        std::cerr << "cannot read the PLAs\n";
        return 1;
    }
    const auto &L = b.lines;
    // Four lines frame the cubes: .i, .o, .p and .e. With seven lines p is 3 and three terms must
    // have been stored. A comment line, or a term that load refused, leaves too few and the result
    // is rejected.
    int p = (int)b.lines.size() - 4;
    if (L.size() != (size_t)p + 4 || L[0] != ".i " + std::to_string(a.n) ||
        L[1] != ".o " + std::to_string(a.m) || L[2] != ".p " + std::to_string(p) ||
        L.back() != ".e" || (int)b.terms.size() != p) {
        std::cerr << "not a plain PLA of the input's size\n";
        return 1;
    }
    // load also takes - and ~ in an output field, but a result may use just 0 and 1 there.
    for (auto &[in, out] : b.terms)
        if ((int)in.size() != a.n || (int)out.size() != a.m ||
            in.find_first_not_of("01-") != std::string::npos ||
            out.find_first_not_of("01") != std::string::npos) {
            std::cerr << "bad result cube " << in << " " << out << "\n";
            return 1;
        }
    std::vector<int> v = values(a);
    // Tries every input point for every output and stops at the first mismatch. The cost grows
    // with 2^n times outputs times cubes.
    for (int x = 0; x < (1 << a.n); x++)
        for (int j = 0; j < a.m; j++) {
            bool got = false;
            for (auto &[in, out] : b.terms)
                if (out[j] == '1' && covers(in, x))
                    got = true;
            // A value of 2 is a don't care and passes whether the result covers the point or not.
            int want = v[(size_t)x * a.m + j];
            if (want == 1 && !got) {
                std::cerr << "ON minterm " << x << " output " << j << " not covered\n";
                return 1;
            }
            if (want == 0 && got) {
                std::cerr << "OFF minterm " << x << " output " << j << " covered\n";
                return 1;
            }
        }
    return 0;
}

int gen(unsigned seed, int n, int m, int terms) {
    // mt19937 gives the same sequence with every standard library, and % is used in place of a
    // library distribution, whose results may differ. A seed therefore names the same PLA
    // everywhere.
    std::mt19937 rng(seed);
    std::printf(".i %d\n.o %d\n", n, m);
    for (int t = 0; t < terms; t++) {
        std::string in, out;
        // The letters make 0, 1 and - equally likely. In the outputs below, 1 and 0 come up twice
        // as often as - and ~. The 6 must match the length of both strings.
        for (int i = 0; i < n; i++)
            in += "01-0-1"[rng() % 6];
        for (int j = 0; j < m; j++)
            out += "1100-~"[rng() % 6];
        // No .type line is written, so load reads the result with its default, fd.
        std::printf("%s %s\n", in.c_str(), out.c_str());
    }
    std::printf(".e\n");
    return 0;
}

} // namespace

// check ends with 0 or 1 and wrong arguments end with 2, so a script can tell a failed check from
// a bad call.
int main(int argc, char **argv) {
    if (argc == 6 && std::string(argv[1]) == "gen")
        return gen((unsigned)std::atoi(argv[2]), std::atoi(argv[3]), std::atoi(argv[4]),
                   std::atoi(argv[5]));
    if (argc == 4 && std::string(argv[1]) == "check")
        return check(argv[2], argv[3]);
    std::cerr << "usage: pla_truth gen SEED INPUTS OUTPUTS TERMS | check INPUT RESULT\n";
    return 2;
}
