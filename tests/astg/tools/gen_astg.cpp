// A random live, safe marked graph as an ASTG file, and a checker of the
// circuit it stands for, worked out here by a token game of its own (it
// shares no code with the suite):
//
//   gen_astg seed signals net.g
//   gen_astg -c seed signals circuit.blif
//
// The net is a ring: s0's first transition, a block, s0's second one, a
// second block, back to the start. A block is a series of single
// transitions and of forks into two or three parallel chains that join
// again; every other signal moves once in each block, so it rises in one and
// falls in the other (a signal whose fall comes first starts at 1). s0 and
// about a fifth of the others are inputs.
//
// The circuit must have a latch per output signal s, from s_next to s_,
// starting at the signal's initial value, the output s repeating s_, and a
// next-state function that in every reached state is 1 exactly where s is 1
// and not enabled or 0 and enabled, and 0 on other codes; its don't-care
// network (.exdc) must be 1 for s_next exactly on the codes not reached
// (every reached code and 4,096 others are tried). Exit status 0 when all
// holds, 1 with the first difference, 2 for bad arguments or a file that
// cannot be read or written, 3 when the construction went wrong (two
// markings of one code enable different signals).
#include "../../tools/splitmix.h"

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

using tg::below;

struct transition {
    int signal;
    bool rise;
    std::vector<int> in, out; // places
    std::vector<int> next;    // successor transitions, in file order
};

// An element of the ring: its chains of signals (a single transition is one
// chain of one). Groups only ever stand between single transitions.
using element = std::vector<std::vector<int>>;

std::vector<element> make_block(const std::vector<int> &signals) {
    std::vector<element> block;
    size_t at = 0;
    while (at < signals.size()) {
        size_t left = signals.size() - at;
        if (left >= 3 && below(3) > 0) {
            int chains = 2 + below(2);
            size_t take = std::min(left - 1, (size_t)(chains + below(chains + 1)));
            element group((size_t)std::min<size_t>((size_t)chains, take));
            for (size_t k = 0; k < take; k++)
                group[k % group.size()].push_back(signals[at++]);
            block.push_back(group);
        }
        block.push_back({{signals[at++]}});
    }
    return block;
}

struct net_t {
    int n = 0;
    std::vector<bool> input, initial;
    std::vector<transition> trans;
    int n_places = 0, marked = -1;
    std::string sig(int s) const { return "s" + std::to_string(s); }
    std::string name(int t) const {
        return sig(trans[(size_t)t].signal) + (trans[(size_t)t].rise ? "+" : "-");
    }
};

net_t make_net(std::uint64_t seed, int n) {
    tg::random_state = seed;
    net_t net;
    net.n = n;
    net.input.resize((size_t)n);
    net.initial.resize((size_t)n);
    net.input[0] = true;
    for (int s = 1; s < n; s++) {
        net.input[(size_t)s] = below(5) == 0;
        net.initial[(size_t)s] = below(4) == 0;
    }
    auto shuffled = [&]() {
        std::vector<int> order;
        for (int s = 1; s < n; s++)
            order.push_back(s);
        for (size_t i = order.size(); i > 1; i--)
            std::swap(order[i - 1], order[(size_t)below((int)i)]);
        return order;
    };
    std::vector<element> ring{{{0}}};
    for (const element &e : make_block(shuffled()))
        ring.push_back(e);
    ring.push_back({{0}});
    for (const element &e : make_block(shuffled()))
        ring.push_back(e);

    // Transitions, element by element; the first half moves each signal
    // away from its initial value.
    std::vector<std::vector<int>> starts, ends; // per element
    bool second_half = false;
    for (size_t i = 0; i < ring.size(); i++) {
        if (i > 0 && ring[i][0][0] == 0)
            second_half = true;
        std::vector<int> s_of, e_of;
        for (const auto &chain : ring[i]) {
            int prev = -1;
            for (int s : chain) {
                transition t;
                t.signal = s;
                t.rise = second_half == net.initial[(size_t)s];
                net.trans.push_back(t);
                int id = (int)net.trans.size() - 1;
                if (prev < 0)
                    s_of.push_back(id);
                else
                    net.trans[(size_t)prev].next.push_back(id);
                prev = id;
            }
            e_of.push_back(prev);
        }
        starts.push_back(s_of);
        ends.push_back(e_of);
    }
    for (size_t i = 0; i < ring.size(); i++)
        for (int a : ends[i])
            for (int b : starts[(i + 1) % ring.size()])
                net.trans[(size_t)a].next.push_back(b);
    for (size_t t = 0; t < net.trans.size(); t++)
        for (int u : net.trans[t].next) {
            net.trans[t].out.push_back(net.n_places);
            net.trans[(size_t)u].in.push_back(net.n_places);
            if (u == 0)
                net.marked = net.n_places;
            net.n_places++;
        }
    return net;
}

bool write_net(const net_t &net, const char *path, const char *seed) {
    FILE *g = std::fopen(path, "w");
    if (g == nullptr)
        return false;
    std::fprintf(g, ".model gen%s\n.inputs", seed);
    for (int s = 0; s < net.n; s++)
        if (net.input[(size_t)s])
            std::fprintf(g, " %s", net.sig(s).c_str());
    std::fprintf(g, "\n.outputs");
    for (int s = 0; s < net.n; s++)
        if (!net.input[(size_t)s])
            std::fprintf(g, " %s", net.sig(s).c_str());
    std::fprintf(g, "\n.graph\n");
    int last = -1;
    for (size_t t = 0; t < net.trans.size(); t++) {
        std::fprintf(g, "%s", net.name((int)t).c_str());
        for (int u : net.trans[t].next) {
            std::fprintf(g, " %s", net.name(u).c_str());
            if (u == 0)
                last = (int)t;
        }
        std::fprintf(g, "\n");
    }
    std::fprintf(g, ".marking {<%s,%s>}\n.end\n", net.name(last).c_str(), net.name(0).c_str());
    return std::fclose(g) == 0;
}

// The token game: each reached code with the signals it enables; false when
// two markings of one code disagree.
bool reach(const net_t &net, std::map<std::vector<bool>, std::vector<bool>> *enabled_of) {
    std::vector<bool> start((size_t)net.n_places);
    start[(size_t)net.marked] = true;
    std::set<std::vector<bool>> seen{start};
    std::deque<std::pair<std::vector<bool>, std::vector<bool>>> todo{{start, net.initial}};
    while (!todo.empty()) {
        auto [m, values] = todo.front();
        todo.pop_front();
        std::vector<bool> enabled((size_t)net.n);
        for (const transition &t : net.trans) {
            bool on = true;
            for (int p : t.in)
                on = on && m[(size_t)p];
            if (!on)
                continue;
            enabled[(size_t)t.signal] = true;
            std::vector<bool> after = m;
            for (int p : t.in)
                after[(size_t)p] = false;
            for (int p : t.out)
                after[(size_t)p] = true;
            std::vector<bool> v = values;
            v[(size_t)t.signal] = !v[(size_t)t.signal];
            if (seen.insert(after).second)
                todo.push_back({after, v});
        }
        auto found = enabled_of->find(values);
        if (found != enabled_of->end() && found->second != enabled)
            return false;
        (*enabled_of)[values] = enabled;
    }
    return true;
}

// ---- the circuit -------------------------------------------------------------

struct cover_t {
    std::vector<std::string> fanins;
    std::vector<std::string> rows; // input parts
    bool onset = true;
};

struct model_t {
    std::set<std::string> inputs, outputs;
    std::map<std::string, std::pair<std::string, int>> latches; // output -> input, initial
    std::map<std::string, cover_t> nodes;
};

std::vector<std::string> words_of(const std::string &line) {
    std::vector<std::string> out;
    size_t at = 0;
    while (at < line.size()) {
        while (at < line.size() && std::isspace((unsigned char)line[at]))
            at++;
        size_t end = at;
        while (end < line.size() && !std::isspace((unsigned char)line[end]))
            end++;
        if (end > at)
            out.push_back(line.substr(at, end - at));
        at = end;
    }
    return out;
}

[[noreturn]] void bad_file(const std::string &why) {
    std::fprintf(stderr, "gen_astg: %s\n", why.c_str());
    std::exit(2);
}

// The care model and the don't-care model of a BLIF file of .inputs,
// .outputs, .latch and .names lines.
std::pair<model_t, model_t> read_circuit(const char *path) {
    FILE *f = std::fopen(path, "r");
    if (f == nullptr)
        bad_file(std::string("cannot read ") + path);
    std::pair<model_t, model_t> both;
    model_t *m = &both.first;
    cover_t *cover = nullptr;
    std::string line, logical;
    int c;
    std::vector<std::string> lines;
    while ((c = std::fgetc(f)) != EOF) {
        if (c != '\n') {
            line += (char)c;
            continue;
        }
        size_t hash = line.find('#');
        if (hash != std::string::npos)
            line.erase(hash);
        if (!line.empty() && line.back() == '\\') {
            line.pop_back();
            logical += line + " ";
        } else {
            lines.push_back(logical + line);
            logical.clear();
        }
        line.clear();
    }
    std::fclose(f);
    for (const std::string &text : lines) {
        std::vector<std::string> w = words_of(text);
        if (w.empty())
            continue;
        if (w[0][0] != '.') {
            if (cover == nullptr)
                bad_file("a row outside .names");
            std::string in = w.size() == 2 ? w[0] : "", out = w.size() == 2 ? w[1] : w[0];
            if (in.size() != cover->fanins.size())
                bad_file("bad row: " + text);
            cover->onset = out == "1";
            cover->rows.push_back(in);
            continue;
        }
        cover = nullptr;
        if (w[0] == ".exdc") {
            m = &both.second;
        } else if (w[0] == ".inputs") {
            m->inputs.insert(w.begin() + 1, w.end());
        } else if (w[0] == ".outputs") {
            m->outputs.insert(w.begin() + 1, w.end());
        } else if (w[0] == ".latch") {
            if (w.size() < 3)
                bad_file("bad .latch: " + text);
            m->latches[w[2]] = {w[1], w.size() == 4   ? std::atoi(w[3].c_str())
                                      : w.size() == 6 ? std::atoi(w[5].c_str())
                                                      : 3};
        } else if (w[0] == ".names") {
            if (w.size() < 2)
                bad_file("bad .names: " + text);
            cover = &m->nodes[w.back()];
            cover->fanins.assign(w.begin() + 1, w.end() - 1);
        }
    }
    return both;
}

// A model with its names resolved: every node reads leaves (the code's
// signals) or other nodes by number.
struct compiled_t {
    std::map<std::string, int> node_no;
    struct node {
        std::vector<int> fanins; // >= 0 a node, < 0 the leaf -1 - k
        const cover_t *cover;
    };
    std::vector<node> nodes;
};

compiled_t compile(const model_t &m, const std::map<std::string, int> &leaf_no) {
    compiled_t c;
    for (auto &[name, cover] : m.nodes)
        if (!leaf_no.count(name)) {
            c.node_no[name] = (int)c.nodes.size();
            c.nodes.push_back({{}, &cover});
        }
    for (auto &[name, k] : c.node_no)
        for (const std::string &f : c.nodes[(size_t)k].cover->fanins) {
            auto leaf = leaf_no.find(f);
            auto node = c.node_no.find(f);
            if (leaf != leaf_no.end())
                c.nodes[(size_t)k].fanins.push_back(-1 - leaf->second);
            else if (node != c.node_no.end())
                c.nodes[(size_t)k].fanins.push_back(node->second);
            else
                bad_file("no function for " + f);
        }
    return c;
}

// 0 or 1; memo holds -1 for a node not yet evaluated.
int value_of(const compiled_t &c, int k, const std::vector<bool> &code, std::vector<int> &memo) {
    if (memo[(size_t)k] >= 0)
        return memo[(size_t)k];
    const compiled_t::node &n = c.nodes[(size_t)k];
    bool any = false;
    for (const std::string &row : n.cover->rows) {
        bool match = true;
        for (size_t i = 0; i < row.size() && match; i++) {
            if (row[i] == '-')
                continue;
            int f = n.fanins[i];
            bool v = f < 0 ? code[(size_t)(-1 - f)] : value_of(c, f, code, memo) == 1;
            match = v == (row[i] == '1');
        }
        if (match) {
            any = true;
            break;
        }
    }
    return memo[(size_t)k] = (n.cover->onset ? any : !any) ? 1 : 0;
}

int check_circuit(const net_t &net, const char *path) {
    std::map<std::vector<bool>, std::vector<bool>> enabled_of;
    if (!reach(net, &enabled_of))
        return 3;
    auto [care, dc] = read_circuit(path);
    auto differ = [](const std::string &why) {
        std::fprintf(stderr, "gen_astg: %s\n", why.c_str());
        return 1;
    };
    for (int s = 0; s < net.n; s++) {
        std::string name = net.sig(s);
        if (net.input[(size_t)s]) {
            if (!care.inputs.count(name))
                return differ("input " + name + " missing");
            continue;
        }
        auto latch = care.latches.find(name + "_");
        if (latch == care.latches.end() || latch->second.first != name + "_next")
            return differ("no latch from " + name + "_next to " + name + "_");
        if (latch->second.second != (int)net.initial[(size_t)s])
            return differ("latch " + name + "_ starts at " + std::to_string(latch->second.second));
        if (!care.outputs.count(name))
            return differ("output " + name + " missing");
    }
    std::map<std::string, int> leaf_no;
    for (int s = 0; s < net.n; s++)
        leaf_no[net.sig(s) + (net.input[(size_t)s] ? "" : "_")] = s;
    compiled_t cc = compile(care, leaf_no), dcc = compile(dc, leaf_no);
    auto node = [](const compiled_t &c, const std::string &name) {
        auto found = c.node_no.find(name);
        if (found == c.node_no.end())
            bad_file("no function for " + name);
        return found->second;
    };
    auto code_text = [&](const std::vector<bool> &code) {
        std::string t;
        for (bool b : code)
            t += b ? '1' : '0';
        return t;
    };
    // Every reached code, then codes drawn at random.
    std::vector<std::vector<bool>> codes;
    for (auto &[code, enabled] : enabled_of)
        codes.push_back(code);
    tg::random_state = 12345;
    for (int k = 0; k < 4096; k++) {
        std::vector<bool> code((size_t)net.n);
        for (int s = 0; s < net.n; s++)
            code[(size_t)s] = below(2) == 1;
        codes.push_back(code);
    }
    for (const std::vector<bool> &code : codes) {
        auto reached = enabled_of.find(code);
        std::vector<int> memo(cc.nodes.size(), -1), dc_memo(dcc.nodes.size(), -1);
        for (int s = 0; s < net.n; s++) {
            if (net.input[(size_t)s])
                continue;
            std::string name = net.sig(s);
            bool want =
                reached != enabled_of.end() && code[(size_t)s] != reached->second[(size_t)s];
            if (value_of(cc, node(cc, name + "_next"), code, memo) != want)
                return differ(name + "_next is " + (want ? "0" : "1") + " in " + code_text(code));
            if (value_of(cc, node(cc, name), code, memo) != code[(size_t)s])
                return differ(name + " does not repeat " + name + "_");
            if (!dc.nodes.empty() && value_of(dcc, node(dcc, name + "_next"), code, dc_memo) !=
                                         (reached == enabled_of.end()))
                return differ("don't care of " + name + "_next wrong in " + code_text(code));
        }
    }
    if (dc.nodes.empty())
        return differ("no don't-care network");
    std::printf("same circuit: %d signals, %zu states\n", net.n, enabled_of.size());
    return 0;
}

} // namespace

int main(int argc, char **argv) {
    bool check = argc == 5 && std::string(argv[1]) == "-c";
    if (argc != 4 && !check) {
        std::fprintf(stderr, "usage: gen_astg seed signals net.g\n"
                             "       gen_astg -c seed signals circuit.blif\n");
        return 2;
    }
    char **args = check ? argv + 1 : argv;
    int n = std::atoi(args[2]);
    if (n < 2) {
        std::fprintf(stderr, "gen_astg: at least two signals\n");
        return 2;
    }
    net_t net = make_net(std::strtoull(args[1], nullptr, 10), n);
    if (check)
        return check_circuit(net, args[3]);
    if (!write_net(net, args[3], args[1])) {
        std::perror(args[3]);
        return 2;
    }
    std::map<std::vector<bool>, std::vector<bool>> enabled_of;
    if (!reach(net, &enabled_of))
        return 3;
    std::printf("%zu transitions, %d places, %zu states\n", net.trans.size(), net.n_places,
                enabled_of.size());
    return 0;
}
