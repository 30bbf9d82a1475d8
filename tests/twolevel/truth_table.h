// Truth tables of PLA records read from text, for checking the rewrites of a
// PLA against the function it started from.
#pragma once

#include "twolevel/pla.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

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
    for (long i = 0; i < (1L << f.inputs); i++) {
        point_t x = binary_point(i, f.inputs);
        for (int o = 0; o < f.outputs; o++)
            f.value.push_back(cover_has(PLA->D, x, o) ? 2 : cover_has(PLA->F, x, o) ? 1 : 0);
    }
    return f;
}

inline FILE *text_stream(const std::string &text) {
    FILE *f = std::tmpfile();
    std::fwrite(text.data(), 1, text.size(), f);
    std::rewind(f);
    return f;
}

inline std::string cubes_of(const set_family_t *F) {
    std::string s;
    for (int k = 0; k < F->count; k++)
        s += std::string(cube_text(sf_set(F, k))) + "\n";
    return s;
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

// A test that reads PLA records from text; each read starts from no layout.
struct PlaText : testing::Test {
    pla_t *pla = nullptr;
    void SetUp() override {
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
