// realizes IN OUT [REPORT]: checks that the reduced machine OUT realizes the
// machine IN. Input state s is realized by output state T when, for every
// transition of s, the rows of T that meet its input cube give every output
// bit the transition specifies over the whole cube (and no other value), and
// lead, over the whole cube, to output states that realize the transition's
// next state. With REPORT (the -v
// statistics on standard error) every input state must be realized by each
// class the report puts it in; without, by some output state. The reset state
// of IN must be realized by the reset state of OUT. Exit 0 when it holds.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct Row {
    std::string in, out;
    int from = -1, to = -1; // -1: wildcard / unspecified
};

struct Machine {
    int ni = -1, no = -1, p = -1, s = -1;
    std::vector<std::string> names;
    std::map<std::string, int> index;
    std::vector<Row> rows;
    std::string reset; // empty: none; "*": unspecified
    int state(const std::string &n) {
        auto it = index.find(n);
        if (it != index.end())
            return it->second;
        index[n] = (int)names.size();
        names.push_back(n);
        return (int)names.size() - 1;
    }
    std::vector<std::vector<int>> by_state; // rows of each state, wildcards included
};

[[noreturn]] void fail(const std::string &msg) {
    std::cerr << "realizes: " << msg << "\n";
    std::exit(1);
}

bool wild(const std::string &s) {
    return s == "*" || s == "ANY";
}

Machine read(const char *path) {
    std::ifstream f(path);
    if (!f)
        fail(std::string("cannot open ") + path);
    Machine m;
    std::string line;
    std::vector<int> wildrows;
    while (std::getline(f, line)) {
        std::istringstream ls(line);
        std::vector<std::string> w;
        std::string x;
        while (ls >> x)
            w.push_back(x);
        if (w.empty() || w[0][0] == '#')
            continue;
        if (w[0][0] == '.') {
            if (w[0] == ".e" || w[0] == ".end")
                break;
            if (w.size() < 2)
                continue;
            if (w[0] == ".i")
                m.ni = std::stoi(w[1]);
            else if (w[0] == ".o")
                m.no = std::stoi(w[1]);
            else if (w[0] == ".p")
                m.p = std::stoi(w[1]);
            else if (w[0] == ".s")
                m.s = std::stoi(w[1]);
            else if (w[0] == ".r") {
                m.reset = w[1];
                if (!wild(w[1]))
                    m.state(w[1]);
            }
            continue;
        }
        if (w.size() < 4)
            fail(std::string(path) + ": short row: " + line);
        Row r;
        r.in = w[0];
        r.out = w[3];
        if ((int)r.in.size() != m.ni || (int)r.out.size() != m.no)
            fail(std::string(path) + ": cube width: " + line);
        if (!wild(w[1]))
            r.from = m.state(w[1]);
        if (!wild(w[2]))
            r.to = m.state(w[2]);
        if (r.from < 0)
            wildrows.push_back((int)m.rows.size());
        m.rows.push_back(r);
    }
    m.by_state.assign(m.names.size(), {});
    for (int i = 0; i < (int)m.rows.size(); i++)
        if (m.rows[i].from >= 0)
            m.by_state[m.rows[i].from].push_back(i);
    for (int w : wildrows)
        for (auto &v : m.by_state)
            v.push_back(w);
    return m;
}

bool intersects(const std::string &a, const std::string &b) {
    for (size_t i = 0; i < a.size(); i++)
        if ((a[i] == '0' && b[i] == '1') || (a[i] == '1' && b[i] == '0'))
            return false;
    return true;
}

bool contains(const std::string &big, const std::string &small) {
    for (size_t i = 0; i < big.size(); i++)
        if (big[i] != '-' && big[i] != small[i])
            return false;
    return true;
}

// Is cube c covered by the union of the cubes?
bool covered(const std::string &c, const std::vector<std::string> &cubes) {
    std::vector<std::string> meet;
    for (const std::string &x : cubes) {
        if (contains(x, c))
            return true;
        if (intersects(x, c))
            meet.push_back(x);
    }
    if (meet.empty())
        return false;
    for (size_t i = 0; i < c.size(); i++) {
        if (c[i] != '-')
            continue;
        for (const std::string &x : meet) {
            if (x[i] == '-')
                continue;
            std::string lo = c, hi = c;
            lo[i] = '0';
            hi[i] = '1';
            return covered(lo, meet) && covered(hi, meet);
        }
    }
    return false;
}

} // namespace

int main(int argc, char **argv) {
    if (argc < 3)
        fail("usage: realizes IN OUT [REPORT]");
    Machine in = read(argv[1]), out = read(argv[2]);
    if (in.ni != out.ni || in.no != out.no)
        fail("widths differ");
    if (out.p >= 0 && out.p != (int)out.rows.size())
        fail(".p " + std::to_string(out.p) + " but " + std::to_string(out.rows.size()) + " rows");
    if (out.s >= 0 && out.s < (int)out.names.size())
        fail(".s smaller than the number of states");

    // The output machine must be deterministic: overlapping rows of one state
    // agree on the next state and on every output bit.
    for (auto &rows : out.by_state)
        for (size_t a = 0; a < rows.size(); a++)
            for (size_t b = a + 1; b < rows.size(); b++) {
                const Row &x = out.rows[rows[a]], &y = out.rows[rows[b]];
                if (!intersects(x.in, y.in))
                    continue;
                if ((x.to >= 0 && y.to >= 0 && x.to != y.to) || !intersects(x.out, y.out))
                    fail("output rows overlap and disagree: " + x.in + " " + y.in);
            }

    // Report lines "state %2d: (a,b,...)": the members of output state S<k>.
    std::vector<std::pair<int, std::string>> listed;
    if (argc > 3) {
        std::ifstream f(argv[3]);
        if (!f)
            fail(std::string("cannot open ") + argv[3]);
        std::string line;
        while (std::getline(f, line)) {
            int k;
            char open;
            if (std::sscanf(line.c_str(), "state %d: %c", &k, &open) != 2 || open != '(')
                continue;
            std::string list = line.substr(line.find('(') + 1);
            list = list.substr(0, list.rfind(')'));
            std::string tname = "S" + std::to_string(k);
            if (out.index.find(tname) == out.index.end()) {
                out.state(tname); // a class without rows
                out.by_state.push_back({});
            }
            std::stringstream ss(list);
            std::string name;
            while (std::getline(ss, name, ',')) {
                if (in.index.find(name) == in.index.end())
                    fail("report names unknown state " + name);
                listed.push_back({out.index[tname], name});
            }
        }
        if (listed.empty())
            fail("no classes in the report");
    }
    int ns = (int)in.names.size(), nt = (int)out.names.size();
    std::vector<std::vector<char>> R(ns, std::vector<char>(nt, argc > 3 ? 0 : 1));
    std::vector<std::pair<int, int>> members;
    for (auto &[t, name] : listed) {
        R[in.index[name]][t] = 1;
        members.push_back({in.index[name], t});
    }

    bool changed = true;
    while (changed) {
        changed = false;
        for (int s = 0; s < ns; s++)
            for (int t = 0; t < nt; t++) {
                if (!R[s][t])
                    continue;
                bool ok = true;
                for (int ri : in.by_state[s]) {
                    const Row &tr = in.rows[ri];
                    // Rows of t that give a next state, and per output bit the
                    // rows that give that bit, must each cover the cube.
                    std::vector<std::string> with_next;
                    std::vector<std::vector<std::string>> with_bit(in.no);
                    for (int oi : out.by_state[t]) {
                        const Row &o = out.rows[oi];
                        if (!intersects(o.in, tr.in))
                            continue;
                        for (int b = 0; b < in.no; b++) {
                            if (tr.out[b] == '-' || o.out[b] == '-')
                                continue;
                            if (o.out[b] != tr.out[b])
                                ok = false;
                            with_bit[b].push_back(o.in);
                        }
                        if (tr.to >= 0 && o.to >= 0) {
                            if (!R[tr.to][o.to])
                                ok = false;
                            with_next.push_back(o.in);
                        }
                    }
                    for (int b = 0; ok && b < in.no; b++)
                        if (tr.out[b] != '-' && !covered(tr.in, with_bit[b]))
                            ok = false;
                    if (ok && tr.to >= 0 && !covered(tr.in, with_next))
                        ok = false;
                    if (!ok)
                        break;
                }
                if (!ok) {
                    R[s][t] = 0;
                    changed = true;
                }
            }
    }

    int bad = 0;
    for (auto [s, t] : members)
        if (!R[s][t]) {
            std::cerr << "realizes: " << in.names[s] << " is not realized by its class "
                      << out.names[t] << "\n";
            bad = 1;
        }
    for (int s = 0; s < ns; s++) {
        bool any = false;
        for (int t = 0; t < nt; t++)
            any = any || R[s][t];
        if (!any) {
            std::cerr << "realizes: no output state realizes " << in.names[s] << "\n";
            bad = 1;
        }
    }
    if (!in.reset.empty() && !wild(in.reset)) {
        auto t = out.index.find(out.reset);
        if (out.reset.empty() || t == out.index.end())
            std::cerr << "realizes: the output has no usable reset state\n", bad = 1;
        else if (!R[in.index[in.reset]][t->second])
            std::cerr << "realizes: reset " << out.reset << " does not realize " << in.reset
                      << "\n",
                bad = 1;
    }
    return bad;
}
