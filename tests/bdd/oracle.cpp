/*
 * Works out Boolean functions by brute force as truth tables and converts between those tables and
 * BDDs, so that a BDD result can be checked entry by entry. build turns a table into a BDD by
 * splitting on one variable at a time, and table_of goes back by walking the BDD with eval once
 * per assignment. Both read bit i of an index as the value of variable id i, which makes the two
 * directions inverse. A BDD returned by build belongs to the caller, who must free it.
 */
#include "oracle.h"

namespace oracle {

// Flipping bit var pairs each assignment with its neighbour, so var must be below n or the index
// leaves the table.
bool table::depends_on(int var) const {
    for (std::size_t a = 0; a < size(); a++)
        if (v[a] != v[a ^ (std::size_t(1) << var)])
            return true;
    return false;
}

table table::fixed(int var, int value) const {
    table t(n);
    for (std::size_t a = 0; a < size(); a++) {
        // With var 1 and value 0, entry 6 (binary 110) reads entry 4 (100).
        std::size_t b = value ? a | (std::size_t(1) << var) : a & ~(std::size_t(1) << var);
        t.v[a] = v[b];
    }
    return t;
}

std::string table::text() const {
    std::string s;
    for (auto x : v)
        s += char('0' + x);
    return s;
}

table operator!(const table &a) {
    table t(a.n);
    for (std::size_t i = 0; i < a.size(); i++)
        t.v[i] = !a.v[i];
    return t;
}

// Both operands need the same n, since the loop runs over a's size and indexes b with it.
#define ORACLE_BINARY(op)                                                                          \
    table operator op(const table &a, const table &b) {                                            \
        table t(a.n);                                                                              \
        for (std::size_t i = 0; i < a.size(); i++)                                                 \
            t.v[i] = (a.v[i] op b.v[i]) & 1;                                                       \
        return t;                                                                                  \
    }
ORACLE_BINARY(&)
ORACLE_BINARY(|)
ORACLE_BINARY(^)

table variable(int n, int var) {
    table t(n);
    for (std::size_t a = 0; a < t.size(); a++)
        t.v[a] = (a >> var) & 1;
    return t;
}

table random_table(int n, std::mt19937 &random) {
    table t(n);
    // Mostly plain random tables, some sparse or dense, so that the
    // operations also meet functions with few or many minterms.
    int kind = random() % 4;
    for (auto &x : t.v) {
        int r = random() % 8;
        // Kind 0 sets about one entry in eight, kind 1 about seven in eight, the others half.
        x = kind == 0 ? r == 0 : kind == 1 ? r != 0 : r % 2;
    }
    return t;
}

namespace {

bdd_t *build_from(bdd_manager *mgr, const table &t, int var, std::size_t base) {
    // Every variable is decided here, so base is a complete assignment.
    if (var < 0)
        return t.v[base] ? bdd_one(mgr) : bdd_zero(mgr);
    bdd_t *low = build_from(mgr, t, var - 1, base);
    bdd_t *high = build_from(mgr, t, var - 1, base | (std::size_t(1) << var));
    bdd_t *x = bdd_get_variable(mgr, var);
    bdd_t *f = bdd_ite(x, high, low, 1, 1, 1);
    bdd_free(x);
    bdd_free(low);
    bdd_free(high);
    return f;
}

} // namespace

bdd_t *build(bdd_manager *mgr, const table &t) {
    return build_from(mgr, t, t.n - 1, 0);
}

int eval(bdd_t *f, std::uint32_t assignment) {
    // Walking on a duplicate lets the loop free each g alike and leaves the caller's f untouched.
    bdd_t *g = bdd_dup(f);
    while (bdd_top_var_id(g) >= 0) {
        int id = bdd_top_var_id(g);
        bdd_t *next = (assignment >> id) & 1 ? bdd_then(g) : bdd_else(g);
        bdd_free(g);
        g = next;
    }
    int value = bdd_is_tautology(g, 1);
    bdd_free(g);
    return value;
}

table table_of(bdd_t *f, int n) {
    table t(n);
    for (std::size_t a = 0; a < t.size(); a++)
        t.v[a] = eval(f, (std::uint32_t)a);
    return t;
}

} // namespace oracle
