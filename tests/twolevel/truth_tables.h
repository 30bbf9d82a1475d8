// Truth tables of covers over n binary inputs and an optional output
// variable, and the checks of minimized covers against them.
#pragma once

#include "twolevel/calder.h"

#include "random_cubes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <random>
#include <regex>
#include <string>
#include <vector>

namespace tt {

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

inline set_family_t *cover(std::initializer_list<const char *> cubes) {
    set_family_t *F = sf_new((int)cubes.size(), cube_layout.n_bits);
    for (const char *text : cubes) {
        set_t c = cube_of(text);
        F = sf_add_set(F, c);
        set_free(c);
    }
    return F;
}

inline std::string texts(const set_family_t *F) {
    std::string s;
    for (int k = 0; k < F->count; k++)
        s += (k ? "|" : "") + std::string(cube_text(sf_set(F, k)));
    return s;
}

} // namespace tt
