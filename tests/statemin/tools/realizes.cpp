// statemin_realizes INPUT REDUCED: exit 0 when the reduced machine realizes
// the input machine, 1 (with the reason on standard error) when it does not,
// 2 when a file cannot be read.
//
// Realizing means: every state s of the input has a state t of the reduced
// machine that, on every input sequence, gives every output bit s specifies;
// and no two rows of one reduced state meet on an input and lead to different
// states. It is decided on cubes as the greatest relation R of (s, t) pairs
// such that for every row of s with cube c: the rows of t cover c, and every
// row of t meeting c gives the bits the row of s specifies and leads to a
// state related to the row's next state. A reset state named by the input
// (and having rows) must be related to the reset state of the reduced
// machine.
#include <cstdio>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct Row {
    std::string in, from, to, out;
};

struct Machine {
    int ni = -1, no = -1, ns = -1;
    std::string reset;
    std::vector<Row> rows;
    std::map<std::string, int> id; // state names, present and next
    std::vector<std::string> names;
    std::vector<std::vector<int>> rows_of;

    int state(const std::string &name) {
        auto [it, fresh] = id.emplace(name, (int)names.size());
        if (fresh) {
            names.push_back(name);
            rows_of.emplace_back();
        }
        return it->second;
    }
};

bool read_machine(const char *path, Machine &m) {
    std::ifstream f(path);
    if (!f)
        return false;
    std::string line, text;
    while (std::getline(f, line))
        if (line.empty() || line[0] != '#')
            text += line + "\n";
    std::istringstream words(text);
    std::vector<std::string> pending;
    std::string w;
    while (words >> w) {
        if (w == ".i" || w == ".o" || w == ".s" || w == ".p" || w == ".r") {
            std::string v;
            words >> v;
            if (w == ".i")
                m.ni = std::stoi(v);
            else if (w == ".o")
                m.no = std::stoi(v);
            else if (w == ".s")
                m.ns = std::stoi(v);
            else if (w == ".r")
                m.reset = v;
            continue;
        }
        if (w == ".e")
            break;
        pending.push_back(w);
        if (pending.size() == 4) {
            m.rows.push_back({pending[0], pending[1], pending[2], pending[3]});
            pending.clear();
        }
    }
    if (!pending.empty())
        return false;
    for (size_t k = 0; k < m.rows.size(); k++) {
        int s = m.state(m.rows[k].from);
        m.state(m.rows[k].to);
        m.rows_of[s].push_back((int)k);
    }
    return true;
}

bool meet(const std::string &a, const std::string &b) {
    for (size_t i = 0; i < a.size() && i < b.size(); i++)
        if ((a[i] == '0' && b[i] == '1') || (a[i] == '1' && b[i] == '0'))
            return false;
    return true;
}

// Cubes of a not in b, pairwise disjoint.
std::vector<std::string> minus(const std::string &a, const std::string &b) {
    if (!meet(a, b))
        return {a};
    std::vector<std::string> out;
    std::string fixed = a;
    for (size_t i = 0; i < a.size(); i++) {
        if (a[i] == '-' && b[i] != '-') {
            std::string q = fixed;
            q[i] = b[i] == '0' ? '1' : '0';
            out.push_back(q);
            fixed[i] = b[i];
        }
    }
    return out;
}

bool covered(const std::string &c, const std::vector<const std::string *> &cubes) {
    std::vector<std::string> left{c};
    for (const std::string *u : cubes) {
        std::vector<std::string> next;
        for (const std::string &l : left)
            for (std::string &piece : minus(l, *u))
                next.push_back(std::move(piece));
        left.swap(next);
        if (left.empty())
            return true;
    }
    return left.empty();
}

} // namespace

int main(int argc, char **argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s input.kiss reduced.kiss\n", argv[0]);
        return 2;
    }
    Machine a, b;
    if (!read_machine(argv[1], a) || !read_machine(argv[2], b)) {
        std::fprintf(stderr, "cannot read the machines\n");
        return 2;
    }
    auto fail = [](const std::string &why) {
        std::cerr << "does not realize: " << why << "\n";
        return 1;
    };
    if (a.ni != b.ni || a.no != b.no)
        return fail("widths differ");
    if (b.ns < 0 || b.ns < (int)b.names.size() - (b.id.count("*") ? 1 : 0))
        return fail(".s is missing or smaller than the states named");
    for (const Row &r : b.rows)
        if ((int)r.in.size() != b.ni || (int)r.out.size() != b.no)
            return fail("row of the wrong width: " + r.in + " " + r.out);

    // Determinism of the reduced machine.
    for (size_t t = 0; t < b.names.size(); t++)
        for (size_t x = 0; x < b.rows_of[t].size(); x++)
            for (size_t y = 0; y < x; y++) {
                const Row &u = b.rows[b.rows_of[t][x]], &v = b.rows[b.rows_of[t][y]];
                if (meet(u.in, v.in) && u.to != v.to)
                    return fail("state " + b.names[t] + " has rows " + u.in + " and " + v.in +
                                " that meet and lead to " + u.to + " and " + v.to);
            }

    size_t S = a.names.size(), T = b.names.size();
    // rel[s][t]: still possibly related. need[s][t]: pairs that must be related.
    std::vector<std::vector<char>> rel(S, std::vector<char>(T, 1));
    std::vector<std::vector<std::vector<std::pair<int, int>>>> need(
        S, std::vector<std::vector<std::pair<int, int>>>(T));
    for (size_t s = 0; s < S; s++) {
        for (size_t t = 0; t < T; t++) {
            std::vector<const std::string *> cubes;
            for (int k : b.rows_of[t])
                cubes.push_back(&b.rows[k].in);
            for (int k : a.rows_of[s]) {
                const Row &r = a.rows[k];
                if (!covered(r.in, cubes)) {
                    rel[s][t] = 0;
                    break;
                }
                for (int l : b.rows_of[t]) {
                    const Row &u = b.rows[l];
                    if (!meet(r.in, u.in))
                        continue;
                    for (size_t i = 0; i < r.out.size(); i++)
                        if (r.out[i] != '-' && u.out[i] != r.out[i])
                            rel[s][t] = 0;
                    need[s][t].emplace_back(a.id[r.to], b.id[u.to]);
                }
                if (!rel[s][t])
                    break;
            }
        }
    }
    for (bool changed = true; changed;) {
        changed = false;
        for (size_t s = 0; s < S; s++)
            for (size_t t = 0; t < T; t++) {
                if (!rel[s][t])
                    continue;
                for (auto [n, m] : need[s][t])
                    if (!rel[n][m]) {
                        rel[s][t] = 0;
                        changed = true;
                        break;
                    }
            }
    }
    for (size_t s = 0; s < S; s++) {
        bool some = false;
        for (size_t t = 0; t < T && !some; t++)
            some = rel[s][t];
        if (!some)
            return fail("no reduced state behaves like " + a.names[s]);
    }
    bool reset_has_rows =
        !a.reset.empty() && a.id.count(a.reset) && !a.rows_of[a.id[a.reset]].empty();
    if (reset_has_rows) {
        if (b.reset.empty() || !b.id.count(b.reset))
            return fail("the reset state is lost");
        if (!rel[a.id[a.reset]][b.id[b.reset]])
            return fail("reduced reset state " + b.reset + " does not behave like " + a.reset);
    } else if (!b.reset.empty()) {
        return fail("a reset state appears from nowhere");
    }
    return 0;
}
