// Truth tables of covers and PLA records, and the helpers of the tests that
// check the minimizer and the PLA rewrites against them: covers over n binary
// inputs and an optional output variable as minterm tables, the points of any
// layout, cubes and covers from text, and a fixture that reads PLA records.
#pragma once

#include "twolevel/calder.h"
#include "twolevel/pla.h"

#include "random_cubes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <initializer_list>
#include <random>
#include <regex>
#include <string>
#include <vector>

namespace tt {

// ---- covers over binary inputs as minterm tables ----

// A layout of n binary inputs and, when m > 0, one output variable of m
// parts; minterm (x, j) is input vector x at output j.
struct Space {
    int n, m;
    long minterms() const { return (1L << n) * std::max(m, 1); }
};

// A cube over such a layout: input mask and values, and its output parts.
struct Term {
    std::uint32_t mask = 0, value = 0, outputs = 1;
    bool void_cube = false;
};

inline Term term_of(const util_word_t *c, const Space &S) {
    Term t;
    for (int i = 0; i < S.n; i++) {
        bool zero = set_member(c, 2 * i), one = set_member(c, 2 * i + 1);
        if (!zero && !one)
            t.void_cube = true;
        if (zero != one) {
            t.mask |= 1u << i;
            if (one)
                t.value |= 1u << i;
        }
    }
    if (S.m > 0) {
        t.outputs = 0;
        for (int j = 0; j < S.m; j++)
            if (set_member(c, 2 * S.n + j))
                t.outputs |= 1u << j;
    }
    return t;
}

inline bool holds(const Term &t, std::uint32_t x, int j) {
    return !t.void_cube && (x & t.mask) == t.value && ((t.outputs >> j) & 1);
}

// Which minterms a cover holds.
inline std::vector<char> table_of(const set_family_t *F, const Space &S) {
    std::vector<char> in(S.minterms(), 0);
    int outs = std::max(S.m, 1);
    for (int k = 0; k < F->count; k++) {
        Term t = term_of(sf_set(F, k), S);
        if (t.void_cube)
            continue;
        std::uint32_t free_bits = ~t.mask & ((1u << S.n) - 1);
        // Every x with the fixed values: walk the subsets of the free bits.
        for (std::uint32_t s = free_bits;; s = (s - 1) & free_bits) {
            std::uint32_t x = t.value | s;
            for (int j = 0; j < outs; j++)
                if ((t.outputs >> j) & 1)
                    in[(size_t)x * outs + j] = 1;
            if (s == 0)
                break;
        }
    }
    return in;
}

struct Function {
    Space S;
    std::vector<char> on, dc; // ON-set of F, and D
    bool care_on(long k) const { return on[k] && !dc[k]; }
    bool allowed(long k) const { return on[k] || dc[k]; }
};

inline Function function_of(const set_family_t *F, const set_family_t *D, const Space &S) {
    return Function{S, table_of(F, S), table_of(D, S)};
}

// Whether a cube lies inside F ∪ D.
inline bool cube_allowed(const util_word_t *c, const Function &f) {
    set_family_t *one = sf_new(1, cube_layout.n_bits);
    sf_add_set(one, c);
    std::vector<char> t = table_of(one, f.S);
    sf_free(one);
    for (size_t k = 0; k < t.size(); k++)
        if (t[k] && !f.allowed((long)k))
            return false;
    return true;
}

// "" when G lies inside F ∪ D and holds F outside D; with primes, also that
// every cube is prime and none redundant.
inline std::string check_result(const set_family_t *G, const Function &f, bool primes) {
    std::vector<char> g = table_of(G, f.S);
    for (size_t k = 0; k < g.size(); k++) {
        if (g[k] && !f.allowed((long)k))
            return "the result holds an OFF minterm " + std::to_string(k);
        if (!g[k] && f.care_on((long)k))
            return "the result misses an ON minterm " + std::to_string(k);
    }
    if (!primes)
        return "";
    set_t up = set_new(cube_layout.n_bits);
    for (int k = 0; k < G->count; k++) {
        const util_word_t *c = sf_set(G, k);
        for (int v = 0; v < cube_layout.n_vars; v++)
            for (int b = cube_layout.var_first_bit[v]; b <= cube_layout.var_last_bit[v]; b++) {
                if (set_member(c, b))
                    continue;
                set_copy(up, c);
                set_insert(up, b);
                if (cube_allowed(up, f)) {
                    set_free(up);
                    return "not prime: " + std::string(cube_text(c));
                }
            }
        // Irredundant: some minterm of the cube lies outside the others and D.
        set_family_t *others = sf_new(G->count, cube_layout.n_bits);
        for (int j = 0; j < G->count; j++)
            if (j != k)
                sf_add_set(others, sf_set(G, j));
        std::vector<char> rest = table_of(others, f.S);
        sf_free(others);
        set_family_t *one = sf_new(1, cube_layout.n_bits);
        sf_add_set(one, c);
        std::vector<char> mine = table_of(one, f.S);
        sf_free(one);
        bool needed = false;
        for (size_t m = 0; m < mine.size() && !needed; m++)
            needed = mine[m] && !rest[m] && !f.dc[m];
        if (!needed) {
            set_free(up);
            return "redundant: " + std::string(cube_text(c));
        }
    }
    set_free(up);
    return "";
}

// ---- points of any layout, and the functions of PLA records ----

// A point gives each variable but the output variable one of its parts.
using point_t = std::vector<int>;

inline int point_vars() {
    return cube_layout.output_var >= 0 ? cube_layout.n_vars - 1 : cube_layout.n_vars;
}

inline int var_parts(int v) {
    return cube_layout.var_last_bit[v] - cube_layout.var_first_bit[v] + 1;
}

inline int output_parts() {
    return cube_layout.output_var >= 0 ? var_parts(cube_layout.output_var) : 0;
}

inline bool cube_has(const util_word_t *c, const point_t &x, int output) {
    for (int v = 0; v < point_vars(); v++)
        if (!set_member(c, cube_layout.var_first_bit[v] + x[v]))
            return false;
    return set_member(c, cube_layout.var_first_bit[cube_layout.output_var] + output);
}

inline bool cover_has(const set_family_t *F, const point_t &x, int output) {
    for (int k = 0; k < F->count; k++)
        if (cube_has(sf_set(F, k), x, output))
            return true;
    return false;
}

// Every point of the layout, variable 0 varying fastest.
template <class Visit> void for_each_point(Visit visit) {
    int n = point_vars();
    point_t x(n, 0);
    for (;;) {
        visit(x);
        int v = 0;
        while (v < n && ++x[v] == var_parts(v))
            x[v++] = 0;
        if (v == n)
            return;
    }
}

// The point of a binary layout whose variable i has bit i of index.
inline point_t binary_point(long index, int n) {
    point_t x(n);
    for (int i = 0; i < n; i++)
        x[i] = (int)((index >> i) & 1);
    return x;
}

// Values of a function over binary inputs: 1 ON, 2 don't care, 0 OFF (a
// point both in the ON-set and in the don't-care set is free).
struct binary_function {
    int inputs = 0, outputs = 0;
    std::vector<int> value; // [index * outputs + output]

    int at(long index, int output) const { return value[index * outputs + output]; }
};

// The function of a record over a layout of binary inputs and outputs.
inline binary_function function_of(const pla_t *PLA) {
    binary_function f;
    f.inputs = cube_layout.n_binary_vars;
    f.outputs = output_parts();
    if (f.outputs == 0)
        return f;
    Space S{f.inputs, f.outputs};
    std::vector<char> on = table_of(PLA->F, S), dc = table_of(PLA->D, S);
    for (size_t k = 0; k < on.size(); k++)
        f.value.push_back(dc[k] ? 2 : on[k] ? 1 : 0);
    return f;
}

// Which of the record's covers hold each point and output, in the order of
// for_each_point.
struct memberships {
    std::vector<std::vector<int>> F, D, R;
};

inline memberships memberships_of(const pla_t *PLA) {
    memberships m;
    for_each_point([&](const point_t &x) {
        std::vector<int> f, d, r;
        for (int o = 0; o < output_parts(); o++) {
            f.push_back(cover_has(PLA->F, x, o));
            d.push_back(cover_has(PLA->D, x, o));
            r.push_back(cover_has(PLA->R, x, o));
        }
        m.F.push_back(f), m.D.push_back(d), m.R.push_back(r);
    });
    return m;
}

// ---- random covers, switches and captured output ----

inline set_family_t *random_cover(std::mt19937 &rng, int cubes, int full_pct) {
    set_family_t *F = sf_new(cubes, cube_layout.n_bits);
    set_t c = set_new(cube_layout.n_bits);
    for (int k = 0; k < cubes; k++) {
        random_cube(rng, c, full_pct);
        F = sf_add_set(F, c);
    }
    set_free(c);
    return F;
}

inline std::vector<int> binary_sizes(int n) {
    return std::vector<int>(n, 2);
}

// Random functions over n binary inputs and, when m > 0, one output
// variable of m parts: ON-set cubes, don't-care cubes, how many variables
// in a hundred a cube leaves full (its don't-care cubes ten more), and how
// many seeds to try.
struct Shape {
    int n, m, on_cubes, dc_cubes, full_pct, seeds;
    std::vector<int> sizes() const {
        std::vector<int> s = binary_sizes(n);
        if (m > 0)
            s.push_back(m);
        return s;
    }
};

// k disjoint two-literal products over 2k inputs: its OFF-set has 2^k cubes.
inline set_family_t *disjoint_pairs(int k) {
    set_family_t *F = sf_new(k, cube_layout.n_bits);
    set_t c = set_new(cube_layout.n_bits);
    for (int i = 0; i < k; i++) {
        set_copy(c, cube_layout.full_cube);
        set_remove(c, 4 * i);
        set_remove(c, 4 * i + 2);
        F = sf_add_set(F, c);
    }
    set_free(c);
    return F;
}

// The switches, restored when the test ends.
struct SwitchGuard {
    calder_switches_t saved = calder_switches;
    int saved_debug = debug_word;
    long saved_limit = cover_cube_limit;
    ~SwitchGuard() {
        calder_switches = saved;
        debug_word = saved_debug;
        cover_cube_limit = saved_limit;
    }
};

// Standard output of body; CPU times masked.
inline std::string captured(const std::function<void()> &body) {
    testing::internal::CaptureStdout();
    body();
    std::fflush(stdout);
    std::string out = testing::internal::GetCapturedStdout();
    return std::regex_replace(out, std::regex("[0-9]+\\.[0-9]+ sec"), "T sec");
}

// ---- text ----

// A cube from its text: "0", "1" or "-" per binary variable, then a blank
// and one 0/1 per part for each multiple-valued variable.
inline set_t cube_of(const std::string &text) {
    set_t c = set_new(cube_layout.n_bits);
    int v = 0;
    size_t i = 0;
    for (; i < text.size() && text[i] != ' '; i++, v++) {
        int b = cube_layout.var_first_bit[v];
        if (text[i] != '1')
            set_insert(c, b);
        if (text[i] != '0')
            set_insert(c, b + 1);
    }
    int bit = v < cube_layout.n_vars ? cube_layout.var_first_bit[v] : 0;
    for (; i < text.size(); i++) {
        if (text[i] == ' ')
            continue;
        if (text[i] == '1')
            set_insert(c, bit);
        bit++;
    }
    return c;
}

// A cover of such texts.
inline set_family_t *cover(std::initializer_list<const char *> cubes) {
    set_family_t *F = sf_new((int)cubes.size(), cube_layout.n_bits);
    for (const char *text : cubes) {
        set_t c = cube_of(text);
        F = sf_add_set(F, c);
        set_free(c);
    }
    return F;
}

// The cubes as cube_text gives them: joined by "|" (texts), one a line
// (cubes_of).
inline std::string texts(const set_family_t *F) {
    std::string s;
    for (int k = 0; k < F->count; k++)
        s += (k ? "|" : "") + std::string(cube_text(sf_set(F, k)));
    return s;
}

inline std::string cubes_of(const set_family_t *F) {
    std::string s;
    for (int k = 0; k < F->count; k++)
        s += std::string(cube_text(sf_set(F, k))) + "\n";
    return s;
}

// A stream that reads the text.
inline FILE *text_stream(const std::string &text) {
    FILE *f = std::tmpfile();
    std::fwrite(text.data(), 1, text.size(), f);
    std::rewind(f);
    return f;
}

// A test that reads PLA records from text; each read starts from no layout.
struct PlaText : testing::Test {
    pla_t *pla = nullptr;
    void SetUp() override {
        // A layout left by another test is not the reader's to free.
        cube_teardown();
        cube_layout.var_size = nullptr;
        pla_kiss_mode = 0;
    }
    void TearDown() override {
        drop();
        pla_kiss_mode = 0;
    }
    void drop() {
        pla_free(pla);
        pla = nullptr;
        pla_layout_release();
    }
    int read(const std::string &text, int type = FD_TYPE, int needs_offset = 1) {
        drop();
        FILE *f = text_stream(text);
        int r = pla_read(f, 0, needs_offset, type, &pla);
        std::fclose(f);
        return r;
    }
    // The function of a text (read and released again).
    binary_function function_of_text(const std::string &text, int type = FD_TYPE) {
        EXPECT_EQ(read(text, type), 1);
        binary_function f = function_of(pla);
        drop();
        return f;
    }
    std::string write(int type) {
        char *buffer = nullptr;
        size_t size = 0;
        FILE *f = open_memstream(&buffer, &size);
        pla_write(f, pla, type);
        std::fclose(f);
        std::string s(buffer, size);
        std::free(buffer);
        return s;
    }
};

// A random PLA text: .i and .o lines, then extra (keyword lines), then terms
// with '1', '0' and, when dc, '-' outputs.
inline std::string random_pla(unsigned seed, int inputs, int outputs, int terms, bool dc,
                              const std::string &extra = "") {
    unsigned state = seed * 2654435761u + 1;
    auto next = [&]() {
        state = state * 1103515245u + 12345u;
        return (state >> 16) & 0x7fff;
    };
    std::string text = ".i " + std::to_string(inputs) + "\n.o " + std::to_string(outputs) + "\n";
    text += extra;
    for (int t = 0; t < terms; t++) {
        for (int i = 0; i < inputs; i++)
            text += "01--"[next() % 4];
        text += ' ';
        for (int o = 0; o < outputs; o++)
            text += dc ? "1100-"[next() % 5] : "10"[next() % 2];
        text += '\n';
    }
    return text + ".e\n";
}

} // namespace tt
