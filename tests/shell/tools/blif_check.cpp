// An evaluator of BLIF files that shares no code with the suite's readers:
// it checks that a network computes the function of a reference network.
//
//   blif_check [-m genlib] reference.blif result.blif
//
// Latches are cut: their outputs are free inputs and their inputs are
// outputs, latches being matched by the name of their output (with the same
// initial value); a latch whose output became an output of the network and
// took its name is the one whose output that output is in the reference.
// The result may lack latches that nothing reads, and those that always hold
// a constant or another latch's value (those are held so in both networks).
// Both networks must have the same primary inputs and outputs by name; every
// output and latch input must agree on 4,096 random input vectors. With -m
// the result must also be fully mapped onto the gate library (genlib text):
// .gate and .mlatch lines of its gates, pins by their names, and no cover but
// the buffer of an output that another signal drives; the gates' functions
// are the ones simulated.
// With -s the networks are compared as machines instead: both run 64 clock
// cycles from their initial states on 4,096 random input sequences, and
// every output must agree in every cycle. A latch of initial value 2 or 3
// starts at a random value: in the result it must be the reference's latch
// of its output's name, with its initial value, and start at the same one.
// Exit status 0 when all holds, 1 with the first difference on standard
// error, 2 for a file that cannot be read.
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr int WORDS = 64; // 64 x 64 vectors
using value_t = std::vector<std::uint64_t>;

[[noreturn]] void fail(int status, const std::string &message) {
    std::fprintf(stderr, "blif_check: %s\n", message.c_str());
    std::exit(status);
}

// ---- gate functions ----------------------------------------------------------

// An expression tree over pin names: op is 'v' (pin), '0', '1', '!', '*', '+'.
struct expr_t {
    char op;
    std::string pin;
    std::vector<expr_t> args;
};

struct expr_parser {
    std::string text;
    size_t at = 0;

    void blanks() {
        while (at < text.size() && (text[at] == ' ' || text[at] == '\t'))
            at++;
    }
    bool name_char(char c) const {
        return std::isalnum((unsigned char)c) || c == '_' || c == '[' || c == ']' || c == '.';
    }
    expr_t factor() {
        blanks();
        if (at >= text.size())
            fail(2, "expression ends early: " + text);
        expr_t e;
        if (text[at] == '!') {
            at++;
            e = {'!', "", {factor()}};
        } else if (text[at] == '(') {
            at++;
            e = sum();
            blanks();
            if (at >= text.size() || text[at] != ')')
                fail(2, "missing ) in " + text);
            at++;
        } else {
            size_t start = at;
            while (at < text.size() && name_char(text[at]))
                at++;
            if (start == at)
                fail(2, "bad expression " + text);
            std::string word = text.substr(start, at - start);
            if (word == "CONST0")
                e = {'0', "", {}};
            else if (word == "CONST1")
                e = {'1', "", {}};
            else
                e = {'v', word, {}};
        }
        blanks();
        while (at < text.size() && text[at] == '\'') {
            at++;
            e = {'!', "", {e}};
            blanks();
        }
        return e;
    }
    expr_t product() {
        expr_t e = factor();
        for (;;) {
            blanks();
            if (at < text.size() && text[at] == '*') {
                at++;
            } else if (at >= text.size() || text[at] == '+' || text[at] == ')') {
                return e;
            } // else juxtaposition
            e = {'*', "", {e, factor()}};
        }
    }
    expr_t sum() {
        expr_t e = product();
        for (;;) {
            blanks();
            if (at >= text.size() || text[at] != '+')
                return e;
            at++;
            e = {'+', "", {e, product()}};
        }
    }
};

struct gate_t {
    bool latch = false;
    std::string output;
    expr_t function;
};

// GATE and LATCH statements: name, area, OUT=expression; the rest is skipped.
std::map<std::string, gate_t> read_genlib(const std::string &path) {
    std::ifstream in(path);
    if (!in)
        fail(2, "cannot open " + path);
    std::string text, line;
    while (std::getline(in, line)) {
        size_t hash = line.find('#');
        text += (hash == std::string::npos ? line : line.substr(0, hash)) + "\n";
    }
    std::map<std::string, gate_t> gates;
    std::istringstream words(text);
    std::string word;
    while (words >> word) {
        if (word != "GATE" && word != "LATCH")
            continue;
        std::string name, area;
        words >> name >> area;
        std::string statement;
        std::getline(words, statement, ';');
        size_t eq = statement.find('=');
        if (eq == std::string::npos)
            fail(2, "gate " + name + " has no function");
        gate_t g;
        g.latch = word == "LATCH";
        std::istringstream lhs(statement.substr(0, eq));
        lhs >> g.output;
        expr_parser p{statement.substr(eq + 1)};
        g.function = p.sum();
        p.blanks();
        if (p.at != p.text.size())
            fail(2, "trailing text in the function of " + name);
        gates[name] = g;
    }
    return gates;
}

void pins_of(const expr_t &e, std::set<std::string> &pins) {
    if (e.op == 'v')
        pins.insert(e.pin);
    for (const expr_t &a : e.args)
        pins_of(a, pins);
}

// ---- networks ----------------------------------------------------------------

struct cover_t {
    std::vector<std::string> rows; // input parts
    bool onset = true;
};

// A signal made by a node: a cover over fanins, or a gate over pins.
struct node_t {
    std::vector<std::string> fanins;
    cover_t cover;
    const gate_t *gate = nullptr;
    std::vector<std::string> pins; // the gate's pin of each fanin
    int line = 0;
};

struct latch_t {
    std::string input; // a signal, or the node made for a latch gate's data
    int initial = 0;
};

struct network_t {
    std::string file;
    std::vector<std::string> inputs, outputs;
    std::map<std::string, latch_t> latches; // by output
    std::map<std::string, node_t> nodes;
};

// Logical lines: comments dropped, continuations joined, with their numbers.
std::vector<std::pair<int, std::string>> logical_lines(const std::string &path) {
    std::ifstream in(path);
    if (!in)
        fail(2, "cannot open " + path);
    std::vector<std::pair<int, std::string>> lines;
    std::string line, joined;
    int number = 0, start = 0;
    while (std::getline(in, line)) {
        number++;
        size_t hash = line.find('#');
        if (hash != std::string::npos)
            line.resize(hash);
        if (joined.empty())
            start = number;
        if (!line.empty() && line.back() == '\\') {
            line.pop_back();
            joined += line + " ";
            continue;
        }
        joined += line;
        if (joined.find_first_not_of(" \t\r") != std::string::npos)
            lines.push_back({start, joined});
        joined.clear();
    }
    return lines;
}

std::vector<std::string> split(const std::string &text) {
    std::istringstream in(text);
    std::vector<std::string> words;
    std::string w;
    while (in >> w)
        words.push_back(w);
    return words;
}

network_t read_blif(const std::string &path, const std::map<std::string, gate_t> *library) {
    network_t net;
    net.file = path;
    node_t *cover_node = nullptr;
    auto where = [&](int line) { return path + ":" + std::to_string(line) + ": "; };
    auto define = [&](const std::string &name, int line) -> node_t & {
        if (net.nodes.count(name))
            fail(2, where(line) + name + " is defined twice");
        node_t &n = net.nodes[name];
        n.line = line;
        return n;
    };
    auto gate_node = [&](const std::vector<std::string> &w, int line, bool latch) {
        if (library == nullptr)
            fail(2, where(line) + "a gate without a library");
        auto found = library->find(w[1]);
        if (found == library->end() || found->second.latch != latch)
            fail(1, where(line) + "no " + (latch ? "latch " : "gate ") + w[1] + " in the library");
        const gate_t &g = found->second;
        node_t n;
        n.gate = &g;
        n.line = line;
        std::string out;
        size_t last = latch ? w.size() - 2 : w.size();
        for (size_t k = 2; k < last; k++) {
            size_t eq = w[k].find('=');
            if (eq == std::string::npos)
                fail(2, where(line) + "bad pin " + w[k]);
            std::string pin = w[k].substr(0, eq), actual = w[k].substr(eq + 1);
            if (pin == g.output)
                out = actual;
            else {
                n.pins.push_back(pin);
                n.fanins.push_back(actual);
            }
        }
        std::set<std::string> want, have(n.pins.begin(), n.pins.end());
        pins_of(g.function, want);
        if (out.empty() || want != have || have.size() != n.pins.size())
            fail(1, where(line) + "the pins of " + w[1] + " do not match the library");
        return std::make_pair(out, n);
    };
    for (auto &[line, text] : logical_lines(path)) {
        std::vector<std::string> w = split(text);
        if (w[0][0] != '.') {
            if (cover_node == nullptr)
                fail(2, where(line) + "a row outside .names");
            std::string in = w.size() == 2 ? w[0] : "", out = w.size() == 2 ? w[1] : w[0];
            if (w.size() > 2 || in.size() != cover_node->fanins.size() ||
                in.find_first_not_of("01-") != std::string::npos || (out != "0" && out != "1"))
                fail(2, where(line) + "bad row");
            if (!cover_node->cover.rows.empty() && cover_node->cover.onset != (out == "1"))
                fail(2, where(line) + "rows of both phases");
            cover_node->cover.onset = out == "1";
            cover_node->cover.rows.push_back(in);
            continue;
        }
        cover_node = nullptr;
        const std::string &key = w[0];
        if (key == ".model" || key == ".end" || key == ".clock" || key == ".area" ||
            key == ".delay" || key == ".wire_load_slope" || key == ".wire" ||
            key.rfind(".default_", 0) == 0 || key == ".input_arrival" ||
            key == ".output_required" || key == ".input_drive" || key == ".output_load") {
            continue;
        } else if (key == ".inputs") {
            net.inputs.insert(net.inputs.end(), w.begin() + 1, w.end());
        } else if (key == ".outputs") {
            net.outputs.insert(net.outputs.end(), w.begin() + 1, w.end());
        } else if (key == ".latch") {
            if (w.size() < 3)
                fail(2, where(line) + "bad .latch");
            latch_t l;
            l.input = w[1];
            l.initial = w.size() == 4   ? std::atoi(w[3].c_str())
                        : w.size() >= 6 ? std::atoi(w[5].c_str())
                                        : 3;
            if (net.latches.count(w[2]))
                fail(2, where(line) + "two latches drive " + w[2]);
            net.latches[w[2]] = l;
        } else if (key == ".names") {
            if (w.size() < 2)
                fail(2, where(line) + "bad .names");
            node_t &n = define(w.back(), line);
            n.fanins.assign(w.begin() + 1, w.end() - 1);
            cover_node = &n;
        } else if (key == ".gate") {
            if (w.size() < 3)
                fail(2, where(line) + "bad .gate");
            auto [out, n] = gate_node(w, line, false);
            define(out, line) = n;
        } else if (key == ".mlatch") {
            // .mlatch GATE pins... Q=out control initial: the gate's data
            // function feeds a latch whose output is Q.
            if (w.size() < 5)
                fail(2, where(line) + "bad .mlatch");
            auto [out, n] = gate_node(w, line, true);
            std::string data = " data of " + out;
            define(data, line) = n;
            if (net.latches.count(out))
                fail(2, where(line) + "two latches drive " + out);
            net.latches[out] = {data, std::atoi(w.back().c_str())};
        } else {
            fail(2, where(line) + "unknown keyword " + key);
        }
    }
    return net;
}

// ---- simulation --------------------------------------------------------------

struct simulator {
    const network_t &net;
    std::map<std::string, value_t> values;
    std::set<std::string> busy;

    value_t eval_expr(const expr_t &e, const std::map<std::string, value_t> &pins) {
        switch (e.op) {
        case 'v': {
            auto found = pins.find(e.pin);
            return found->second;
        }
        case '0':
            return value_t(WORDS, 0);
        case '1':
            return value_t(WORDS, ~0ull);
        case '!': {
            value_t v = eval_expr(e.args[0], pins);
            for (auto &x : v)
                x = ~x;
            return v;
        }
        default: {
            value_t a = eval_expr(e.args[0], pins), b = eval_expr(e.args[1], pins);
            for (int k = 0; k < WORDS; k++)
                a[k] = e.op == '*' ? a[k] & b[k] : a[k] | b[k];
            return a;
        }
        }
    }

    const value_t &value(const std::string &name) {
        auto found = values.find(name);
        if (found != values.end())
            return found->second;
        auto node = net.nodes.find(name);
        if (node == net.nodes.end())
            fail(1, net.file + ": " + name + " is read but never driven");
        if (!busy.insert(name).second)
            fail(1, net.file + ": a cycle through " + name);
        const node_t &n = node->second;
        std::vector<value_t> in;
        for (const std::string &f : n.fanins)
            in.push_back(value(f));
        value_t v(WORDS, 0);
        if (n.gate != nullptr) {
            std::map<std::string, value_t> pins;
            for (size_t i = 0; i < n.pins.size(); i++)
                pins[n.pins[i]] = in[i];
            v = eval_expr(n.gate->function, pins);
        } else {
            for (const std::string &row : n.cover.rows) {
                for (int k = 0; k < WORDS; k++) {
                    std::uint64_t cube = ~0ull;
                    for (size_t i = 0; i < row.size(); i++)
                        if (row[i] == '1')
                            cube &= in[i][k];
                        else if (row[i] == '0')
                            cube &= ~in[i][k];
                    v[k] |= cube;
                }
            }
            if (!n.cover.onset)
                for (auto &x : v)
                    x = ~x;
        }
        busy.erase(name);
        return values[name] = v;
    }
};

std::set<std::string> as_set(const std::vector<std::string> &v, const std::string &what,
                             const network_t &net) {
    std::set<std::string> s(v.begin(), v.end());
    if (s.size() != v.size())
        fail(1, net.file + ": " + what + " named twice");
    return s;
}

// The inputs of one vector as 0s and 1s, for the message.
std::string vector_text(const network_t &net, const std::map<std::string, value_t> &free, int k,
                        int bit) {
    std::string text;
    for (const std::string &name : net.inputs)
        text += ((free.at(name)[k] >> bit) & 1) ? '1' : '0';
    return text;
}

// Both machines from their initial states, cycle after cycle.
int check_machines(network_t &ref, network_t &res, std::uint64_t (*random)()) {
    std::map<std::string, value_t> ref_state, res_state;
    for (auto &[out, l] : ref.latches) {
        value_t v(WORDS);
        for (auto &x : v)
            x = l.initial == 0 ? 0 : l.initial == 1 ? ~0ull : random();
        ref_state[out] = v;
    }
    for (auto &[out, l] : res.latches) {
        if (l.initial == 0 || l.initial == 1) {
            res_state[out] = value_t(WORDS, l.initial == 1 ? ~0ull : 0);
            continue;
        }
        // A free initial value must be the one of the reference's latch. A
        // latch whose output became an output took the output's name: in
        // the reference that output buffers the latch's output.
        std::string name = out;
        for (int hops = 0; !ref.latches.count(name) && hops < 1000; hops++) {
            auto node = ref.nodes.find(name);
            if (node == ref.nodes.end() || node->second.gate != nullptr ||
                node->second.fanins.size() != 1 || !node->second.cover.onset ||
                node->second.cover.rows != std::vector<std::string>{"1"})
                break;
            name = node->second.fanins[0];
        }
        auto found = ref.latches.find(name);
        if (found == ref.latches.end())
            fail(1, "latch " + out + " starts free and is not one of the reference");
        if (l.initial != found->second.initial)
            fail(1, "latch " + out + " starts at " + std::to_string(l.initial) + ", not " +
                        std::to_string(found->second.initial));
        res_state[out] = ref_state[name];
    }
    const int cycles = 64;
    for (int t = 0; t < cycles; t++) {
        std::map<std::string, value_t> a_free = ref_state, b_free = res_state;
        for (const std::string &name : ref.inputs) {
            value_t v(WORDS);
            for (auto &x : v)
                x = random();
            a_free[name] = b_free[name] = v;
        }
        simulator a{ref, a_free, {}}, b{res, b_free, {}};
        for (const std::string &o : ref.outputs) {
            const value_t &x = a.value(o);
            const value_t &y = b.value(o);
            for (int k = 0; k < WORDS; k++)
                if (x[k] != y[k])
                    fail(1, "output " + o + " differs in cycle " + std::to_string(t) +
                                " of sequence " +
                                std::to_string(k * 64 + __builtin_ctzll(x[k] ^ y[k])));
        }
        for (auto &[out, l] : ref.latches)
            ref_state[out] = a.value(l.input);
        for (auto &[out, l] : res.latches)
            res_state[out] = b.value(l.input);
    }
    std::printf("same behaviour: %zu outputs, %d cycles, %zu latches (%zu swept), %zu nodes\n",
                ref.outputs.size(), cycles, res.latches.size(),
                ref.latches.size() - res.latches.size(), res.nodes.size());
    return 0;
}

std::uint64_t seed = 0x5eed;
std::uint64_t next_random() {
    std::uint64_t z = (seed += 0x9e3779b97f4a7c15ull);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
    return z ^ (z >> 31);
}

} // namespace

int main(int argc, char **argv) {
    std::string genlib;
    bool machines = false;
    int arg = 1;
    if (arg < argc && std::string(argv[arg]) == "-s") {
        machines = true;
        arg++;
    }
    if (arg + 1 < argc && std::string(argv[arg]) == "-m") {
        genlib = argv[arg + 1];
        arg += 2;
    }
    if (argc - arg != 2) {
        std::fprintf(stderr, "usage: blif_check [-s] [-m genlib] reference.blif result.blif\n");
        return 2;
    }
    std::map<std::string, gate_t> library;
    if (!genlib.empty())
        library = read_genlib(genlib);
    network_t ref = read_blif(argv[arg], nullptr);
    network_t res = read_blif(argv[arg + 1], genlib.empty() ? nullptr : &library);

    if (as_set(ref.inputs, "an input", ref) != as_set(res.inputs, "an input", res))
        fail(1, "the primary inputs differ");
    if (as_set(ref.outputs, "an output", ref) != as_set(res.outputs, "an output", res))
        fail(1, "the primary outputs differ");
    if (!genlib.empty()) {
        // The one cover a mapped network keeps: an output that another
        // signal drives is written as a buffer of it.
        std::set<std::string> outputs(res.outputs.begin(), res.outputs.end());
        for (auto &[name, n] : res.nodes)
            if (n.gate == nullptr &&
                !(outputs.count(name) && n.fanins.size() == 1 && n.cover.onset &&
                  n.cover.rows == std::vector<std::string>{"1"}))
                fail(1, res.file + ":" + std::to_string(n.line) + ": " + name + " is not mapped");
    }

    if (machines)
        return check_machines(ref, res, next_random);

    // The free signals: inputs and latch outputs, random words.
    std::map<std::string, value_t> free;
    auto random = next_random;
    std::vector<std::string> free_names = ref.inputs;
    for (auto &[out, l] : ref.latches)
        free_names.push_back(out);
    for (const std::string &name : free_names) {
        value_t v(WORDS);
        for (auto &x : v)
            x = random();
        free[name] = v;
    }
    // Sweeping drops latches that always hold what another holds: one whose
    // input is the constant it starts at, or one with the input function and
    // the initial value of another. In every state the machine reaches they
    // are that constant or that other latch, and so they are set here, for
    // both networks alike.
    std::map<std::string, std::string> alias;
    std::set<std::string> constant;
    auto root = [&](std::string x) {
        while (alias.count(x))
            x = alias[x];
        return x;
    };
    for (bool changed = true; changed;) {
        changed = false;
        for (auto &[d, to] : alias)
            free[d] = free[root(to)];
        simulator s{ref, free, {}};
        for (auto &[out, l] : ref.latches) {
            if (constant.count(out) || alias.count(out))
                continue;
            const value_t &in = s.value(l.input);
            bool zeros = in == value_t(WORDS, 0), ones = in == value_t(WORDS, ~0ull);
            if ((zeros && (l.initial == 0 || l.initial == 2)) ||
                (ones && (l.initial == 1 || l.initial == 2))) {
                free[out] = in;
                constant.insert(out);
                changed = true;
                break;
            }
            for (auto &[other, o] : ref.latches)
                if (other != out && root(other) != out && o.initial == l.initial &&
                    s.value(o.input) == in) {
                    alias[out] = other;
                    changed = true;
                    break;
                }
            if (changed)
                break;
        }
    }
    simulator a{ref, free, {}};

    // Each latch of the result stands for one of the reference, by the name
    // of its output. A latch whose output is also an output of the network
    // is written under the output's name: it stands for the latch whose
    // output the reference's output is. A latch that nothing reads may be
    // swept away; a result reading the output of one it lost finds it
    // undriven.
    std::set<std::string> outputs(res.outputs.begin(), res.outputs.end());
    std::map<std::string, std::string> stands_for; // result latch -> reference latch
    std::set<std::string> taken;
    std::map<std::string, value_t> res_free;
    for (const std::string &name : res.inputs)
        res_free[name] = free[name];
    for (auto &[out, l] : res.latches) {
        std::string match;
        if (ref.latches.count(out)) {
            match = out;
        } else if (outputs.count(out)) {
            const value_t &v = a.value(out);
            for (auto &[ref_out, ref_l] : ref.latches)
                if (free[ref_out] == v)
                    match = ref_out;
        }
        if (match.empty() || !taken.insert(match).second)
            fail(1, "latch " + out + " is not one of the reference");
        if (l.initial != ref.latches[match].initial)
            fail(1, "latch " + out + " starts at " + std::to_string(l.initial) + ", not " +
                        std::to_string(ref.latches[match].initial));
        stands_for[out] = match;
        res_free[out] = free[match];
    }
    simulator b{res, res_free, {}};

    struct compared_t {
        std::string what, in_ref, in_res;
    };
    std::vector<compared_t> compared;
    for (const std::string &o : ref.outputs)
        compared.push_back({"output " + o, o, o});
    for (auto &[out, match] : stands_for)
        compared.push_back(
            {"the input of latch " + out, ref.latches[match].input, res.latches[out].input});
    for (auto &[what, in_ref, in_res] : compared) {
        const value_t &x = a.value(in_ref);
        const value_t &y = b.value(in_res);
        for (int k = 0; k < WORDS; k++)
            if (x[k] != y[k]) {
                int bit = __builtin_ctzll(x[k] ^ y[k]);
                fail(1, what + " differs on inputs " + vector_text(ref, free, k, bit) +
                            " (in the order of the reference's .inputs)");
            }
    }
    std::printf("same function: %zu outputs, %zu latches (%zu swept), %zu nodes\n",
                ref.outputs.size(), res.latches.size(), ref.latches.size() - res.latches.size(),
                res.nodes.size());
    return 0;
}
