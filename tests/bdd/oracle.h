// Truth tables as the oracle of BDD tests: functions of up to 10 variables,
// bit i of an assignment's index the value of variable id i.
#pragma once

#include "bdd/bdd.h"

#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace oracle {

struct table {
    int n = 0;
    std::vector<std::uint8_t> v; // 2^n values

    table() = default;
    explicit table(int vars, int value = 0) : n(vars), v(std::size_t(1) << vars, value) {}
    std::size_t size() const { return v.size(); }
    bool operator==(const table &o) const { return n == o.n && v == o.v; }
    bool operator!=(const table &o) const { return !(*this == o); }
    int count() const {
        int c = 0;
        for (auto x : v)
            c += x;
        return c;
    }
    bool depends_on(int var) const;
    // The table with variable var fixed to value (still over n variables).
    table fixed(int var, int value) const;
    std::string text() const;
};

table operator!(const table &a);
table operator&(const table &a, const table &b);
table operator|(const table &a, const table &b);
table operator^(const table &a, const table &b);
// The table with the variable complemented when phase is not 1.
inline table phased(const table &a, int phase) {
    return phase == 1 ? a : !a;
}

table variable(int n, int var);
table random_table(int n, std::mt19937 &random);

// The BDD of a table over the manager's variables 0 .. n-1.
bdd_t *build(bdd_manager *mgr, const table &t);
// The value of f on one assignment, and its whole table over n variables.
int eval(bdd_t *f, std::uint32_t assignment);
table table_of(bdd_t *f, int n);

} // namespace oracle
