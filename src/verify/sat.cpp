// The SAT solver: propagation, undo, commit, decisions, the bounded search,
// learning passes and the strategy table.
#include "verify/sat.h"

#include "foundation/util.h"
#include "shell/shell.h"
#include "verify/sat_avl.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <utility>
#include <vector>

const sat_strategy_t sat_strategies[12] = {
    {1, 15, 0, 0, 0},   {2, 15, 0, 0, 0},  {4, 15, 0, 0, 0},  {5, 15, 0, 0, 0},
    {1, 100, 10, 1, 1}, {2, 100, 0, 0, 0}, {4, 100, 0, 0, 0}, {5, 100, 0, 0, 0},
    {1, 500, 10, 1, 1}, {2, 500, 0, 0, 0}, {4, 500, 0, 0, 0}, {5, 500, 0, 0, 0},
};

// The working copy. The implications are kept here from the start, in
// step with the trees; the rest is loaded by sat_solve from the matrix and
// the marks written back when it returns. Every list keeps its room across
// resets, so a warm record allocates nothing.
struct sat_flat {
    std::vector<std::vector<int>> implied; // by literal: the tree's keys, increasing
    std::vector<signed char> value;        // by literal: the column's mark
    std::vector<int> row_mark;             // by row number: the row's mark
    std::vector<int> order;                // the row numbers in row order
    std::vector<int> row_first;            // by row number: where its literals start
    std::vector<int> row_length;           // by row number
    std::vector<int> row_literals;         // each row's literals, increasing
    std::vector<int> col_first;            // by literal: where its rows start, and
    std::vector<int> col_rows;             // each literal's row numbers, in row order

    // A learning probe that met no conflict runs again exactly the same
    // (the same trail, nothing new learned) as long as nothing it read has
    // changed: the lists of the literals it reached, the values of their
    // variables, and the rows it scanned. A new fact changes its variable
    // and the rows it is in; a learned implication changes one list. So
    // each literal carries the last probe after which a probe that reached
    // it may go otherwise, and a probe none of whose literals carries a
    // later one is not run again. Probes are numbered from 1 in a solve.
    int probe;                             // the number of the last probe
    int series;                            // probes up to this one are void
    std::vector<int> changed;              // by literal
    std::vector<int> probed;               // by literal: the probe that left its trail below
    std::vector<std::vector<int>> reached; // by literal: that probe's trail

    // Implications learned in a solve go into the lists at once and into
    // the trees when the solve ends, a tree that gains many rebuilt whole
    // from its list: inserting them one by one cost more than the search.
    std::vector<std::pair<int, int>> learned; // (a, b): a => b, in the order learned
    std::vector<int> pending;                 // by literal: how many of them it has
    std::vector<int> pending_literals;        // the literals with some
};

namespace {

const char *const kSource = "sat";

sat_avl_tree *tree_of(sm_col *col) {
    return (sat_avl_tree *)col->user_data;
}

void push(array_t *a, int value) {
    array_insert_last(int, a, value);
}

int at(array_t *a, int i) {
    return array_fetch(int, a, i);
}

void release_trees(sm_matrix *matrix) {
    for (sm_col *col = matrix->first_col; col != nullptr; col = col->next)
        if (col->user_data != nullptr) {
            sat_avl_release_tree(tree_of(col), nullptr, nullptr);
            col->user_data = nullptr;
        }
}

// The room for literals 0 .. n - 1 in the implication lists.
void cover_literals(sat_flat *f, int n) {
    if (f->implied.size() < (size_t)n) {
        f->implied.resize((size_t)n);
        f->pending.resize((size_t)n, 0);
    }
}

// a => b into a's list, its tree later (see sat_flat); 1 when it was new.
int learn_implication(sat_t *sat, int a, int b) {
    sat_flat *f = sat->flat;
    std::vector<int> &list = f->implied[(size_t)a];
    auto at = std::lower_bound(list.begin(), list.end(), b);
    if (at != list.end() && *at == b)
        return 0;
    list.insert(at, b);
    f->learned.emplace_back(a, b);
    if (f->pending[(size_t)a]++ == 0)
        f->pending_literals.push_back(a);
    return 1;
}

// The implications learned in the solve into their trees: a tree that gains
// at least a quarter of its final size is rebuilt from its list (marked -1),
// the others take their new keys one by one.
void flush_learned(sat_t *sat) {
    sat_flat *f = sat->flat;
    sm_col **cols = sat->matrix->col_index;
    for (int a : f->pending_literals) {
        int &gained = f->pending[(size_t)a];
        if (4 * gained >= (int)f->implied[(size_t)a].size())
            gained = -1;
    }
    for (const auto &[a, b] : f->learned)
        if (f->pending[(size_t)a] > 0)
            sat_avl_insert(tree_of(cols[a]), (char *)(std::intptr_t)b, nullptr);
    static std::vector<char *> keys;
    for (int a : f->pending_literals) {
        if (f->pending[(size_t)a] < 0) {
            keys.clear();
            for (int b : f->implied[(size_t)a])
                keys.push_back((char *)(std::intptr_t)b);
            sat_avl_assign_sorted(tree_of(cols[a]), keys.data(), (int)keys.size());
        }
        f->pending[(size_t)a] = 0;
    }
    f->learned.clear();
    f->pending_literals.clear();
}

// Loads the marks and the rows into the working copy; the row marks are
// set by the caller.
void load(sat_t *sat) {
    sat_flat *f = sat->flat;
    sm_matrix *matrix = sat->matrix;
    int n_literals = matrix->last_col != nullptr ? matrix->last_col->index + 1 : 0;
    int n_rows = matrix->last_row != nullptr ? matrix->last_row->index + 1 : 0;
    cover_literals(f, n_literals);
    f->value.assign((size_t)n_literals, 0);
    f->row_mark.assign((size_t)n_rows, 0);
    f->row_first.assign((size_t)n_rows, 0);
    f->row_length.assign((size_t)n_rows, 0);
    f->order.clear();
    f->row_literals.clear();
    for (sm_row *row = matrix->first_row; row != nullptr; row = row->next) {
        f->order.push_back(row->index);
        f->row_first[(size_t)row->index] = (int)f->row_literals.size();
        f->row_length[(size_t)row->index] = row->length;
        for (sm_element *e = row->first; e != nullptr; e = e->right)
            f->row_literals.push_back(e->col);
    }
    f->col_first.assign((size_t)n_literals + 1, 0);
    f->col_rows.clear();
    for (int k = 0; k < n_literals; k++) {
        f->col_first[(size_t)k] = (int)f->col_rows.size();
        sm_col *col = k < matrix->col_index_size ? matrix->col_index[k] : nullptr;
        if (col == nullptr)
            continue;
        f->value[(size_t)k] = col->mark == 1 ? 1 : 0;
        for (sm_element *e = col->first; e != nullptr; e = e->down)
            f->col_rows.push_back(e->row);
    }
    f->col_first[(size_t)n_literals] = (int)f->col_rows.size();
    f->probe = 0;
    f->series = 0;
    f->changed.assign((size_t)n_literals, 0);
    f->probed.assign((size_t)n_literals, 0);
    if (f->reached.size() < (size_t)n_literals)
        f->reached.resize((size_t)n_literals);
}

// The marks back into the matrix, where sat_get_value and the next solve
// read them.
void store(sat_t *sat) {
    sat_flat *f = sat->flat;
    for (sm_col *col = sat->matrix->first_col; col != nullptr; col = col->next)
        col->mark = f->value[(size_t)col->index];
    for (sm_row *row = sat->matrix->first_row; row != nullptr; row = row->next)
        row->mark = f->row_mark[(size_t)row->index];
}

bool is_true(sat_t *sat, int literal) {
    return sat->flat->value[(size_t)literal] != 0;
}

struct trail_marks {
    int trail, satisfied, decrements;
};

trail_marks marks_of(sat_t *sat) {
    return {array_n(sat->trail), array_n(sat->satisfied_trail), array_n(sat->decrement_trail)};
}

// Makes l0 true and follows what it implies, through the implication lists
// and the clause rows. 0 on a conflict, which leaves the partial assignment
// for the caller to undo.
int sat_propagate(sat_t *sat, int l0, int learn) {
    sat_flat *f = sat->flat;
    signed char *value = f->value.data();
    int *row_mark = f->row_mark.data();
    const int *col_first = f->col_first.data();
    const int *col_rows = f->col_rows.data();
    const int *row_first = f->row_first.data();
    const int *row_length = f->row_length.data();
    const int *row_literals = f->row_literals.data();
    array_t *trail = sat->trail;
    int p = array_n(trail);
    push(trail, l0);
    value[l0] = 1;
    while (p < array_n(trail)) {
        int l = at(trail, p++);

        // Learning below adds to other literals' lists, never to l's: the
        // literals it adds to are false. Most implied literals are true
        // already (a true literal's complement is never true), so runs of
        // four of them are passed over with one test.
        const std::vector<int> &list = f->implied[(size_t)l];
        const int *t = list.data(), *end = t + list.size();
        for (; t != end; t++) {
            if (end - t >= 4 && (value[t[0]] & value[t[1]] & value[t[2]] & value[t[3]]) != 0) {
                t += 3;
                continue;
            }
            if (value[*t ^ 1])
                return 0;
            if (!value[*t]) {
                push(trail, *t);
                value[*t] = 1;
            }
        }

        // The clauses in which l has just become false.
        int falsified = l ^ 1;
        for (int i = col_first[falsified]; i < col_first[falsified + 1]; i++) {
            int r = col_rows[i];
            int mark = row_mark[r];
            if (mark < 0)
                continue;
            if (mark >= 3) {
                push(sat->decrement_trail, r);
                row_mark[r] = mark - 1;
                continue;
            }
            const int *q = row_literals + row_first[r];
            const int *end = q + row_length[r];
            for (; q != end; q++) {
                int k = *q;
                if (value[k])
                    break;
                if (!value[k ^ 1]) {
                    push(trail, k);
                    value[k] = 1;
                    if (learn && learn_implication(sat, k ^ 1, l0 ^ 1)) {
                        sat->n_implications++;
                        f->changed[(size_t)(k ^ 1)] = f->probe;
                    }
                    break;
                }
            }
            if (q == end)
                return 0;
        }

        // The clauses that l satisfies.
        for (int i = col_first[l]; i < col_first[l + 1]; i++) {
            int r = col_rows[i];
            if (row_mark[r] > 0) {
                push(sat->satisfied_trail, r);
                row_mark[r] = -row_mark[r];
            }
        }
    }
    return 1;
}

void sat_undo(sat_t *sat, trail_marks m) {
    sat_flat *f = sat->flat;
    for (int i = array_n(sat->trail) - 1; i >= m.trail; i--)
        f->value[(size_t)at(sat->trail, i)] = 0;
    for (int i = array_n(sat->satisfied_trail) - 1; i >= m.satisfied; i--) {
        int &mark = f->row_mark[(size_t)at(sat->satisfied_trail, i)];
        mark = -mark;
    }
    for (int i = array_n(sat->decrement_trail) - 1; i >= m.decrements; i--)
        f->row_mark[(size_t)at(sat->decrement_trail, i)]++;
    sat->trail->num = m.trail;
    sat->satisfied_trail->num = m.satisfied;
    sat->decrement_trail->num = m.decrements;
}

// Makes the literal a permanent fact: 1, or 0 when it contradicts what is
// already assigned (the partial assignment then stays).
int sat_assign(sat_t *sat, int literal) {
    if (is_true(sat, literal))
        return 1;
    if (is_true(sat, literal ^ 1))
        return 0;
    if (!sat_propagate(sat, literal, 0))
        return 0;
    sat->trail->num = 0;
    sat->satisfied_trail->num = 0;
    sat->decrement_trail->num = 0;
    return 1;
}

// The literal of the next decision, the cursor (a position in row order)
// left on its row; -1 when the walk finds no unsatisfied row (or a row
// without a candidate).
int sat_next_decision(sat_t *sat, int *cursor) {
    int kind = sat->strategy->ordering;
    if (kind != 1 && kind != 2 && kind != 4 && kind != 5)
        util_fail(kSource, "Unknown clause / variable ordering");
    sat_flat *f = sat->flat;
    int step = kind <= 2 ? 1 : -1;
    bool first = kind == 1 || kind == 4;
    int n = (int)f->order.size();
    for (int at = *cursor; at >= 0 && at < n; at += step) {
        int r = f->order[(size_t)at];
        if (f->row_mark[(size_t)r] < 0)
            continue;
        int chosen = -1;
        const int *q = f->row_literals.data() + f->row_first[(size_t)r];
        const int *end = q + f->row_length[(size_t)r];
        for (; q != end; q++)
            if (!f->value[(size_t)(*q ^ 1)]) {
                chosen = *q;
                if (first)
                    break;
            }
        *cursor = at;
        return chosen;
    }
    return -1;
}

// One level of the search waiting for its first branch.
struct search_frame {
    int cursor;
    trail_marks marks;
    int literal;
};
std::vector<search_frame> search_stack;

// 1 when satisfied below this point or aborted, 0 when no assignment below
// it exists. The recursion of one level per decision runs on an explicit
// stack; the second branch of a level replaces the level, as a tail call.
int sat_search(sat_t *sat, int cursor) {
    size_t base = search_stack.size();
    int result;
    for (;;) {
        // Enter a level with its own copy of the cursor.
        int own = cursor;
        int decision = sat_next_decision(sat, &own);
        if (decision < 0) {
            result = 1;
        } else {
            search_stack.push_back({own, marks_of(sat), decision});
            if (sat_propagate(sat, decision, 0)) {
                cursor = own;
                continue;
            }
            result = 0;
        }
        // Hand the result up to the waiting levels.
        bool tail_call = false;
        while (search_stack.size() > base) {
            search_frame frame = search_stack.back();
            search_stack.pop_back();
            if (result == 1)
                continue;
            sat->n_backtracks++;
            if (sat->n_backtracks > sat->strategy->backtrack_limit) {
                sat->aborted = 1;
                result = 1;
                continue;
            }
            sat_undo(sat, frame.marks);
            if (!sat_propagate(sat, frame.literal ^ 1, 0)) {
                result = 0;
                continue;
            }
            cursor = frame.cursor;
            tail_call = true;
            break;
        }
        if (!tail_call)
            return result;
    }
}

// Whether probing the literal would repeat its last probe.
bool repeats(const sat_flat *f, int literal) {
    int when = f->probed[(size_t)literal];
    if (when <= f->series)
        return false;
    for (int reached : f->reached[(size_t)literal])
        if (f->changed[(size_t)reached] > when)
            return false;
    return true;
}

// The facts trail[from ..] were just added: their variables, and those of
// every row they are in, change for the probes.
void note_facts(sat_t *sat, int from) {
    sat_flat *f = sat->flat;
    auto touch = [f](int literal) {
        f->changed[(size_t)literal] = f->probe;
        f->changed[(size_t)(literal ^ 1)] = f->probe;
    };
    for (int i = from; i < array_n(sat->trail); i++) {
        int fact = at(sat->trail, i);
        touch(fact);
        for (int literal : {fact, fact ^ 1})
            for (int k = f->col_first[(size_t)literal]; k < f->col_first[(size_t)literal + 1];
                 k++) {
                int r = f->col_rows[(size_t)k];
                const int *q = f->row_literals.data() + f->row_first[(size_t)r];
                for (int n = f->row_length[(size_t)r]; n > 0; n--)
                    touch(*q++);
            }
    }
}

// One pass of failed-literal probing: 0 when the instance turned out
// unsatisfiable.
int sat_learn(sat_t *sat) {
    sat_flat *f = sat->flat;
    sat->n_implications = 0;
    for (sm_col *col = sat->matrix->first_col; col != nullptr; col = col->next) {
        int literal = col->index;
        if (is_true(sat, literal) || is_true(sat, literal ^ 1) ||
            f->implied[(size_t)literal].empty() || repeats(f, literal))
            continue;
        trail_marks m = marks_of(sat);
        f->probe++;
        int ok = sat_propagate(sat, literal, sat->strategy->learn_flag);
        if (ok) {
            const int *trail = (const int *)sat->trail->data;
            f->reached[(size_t)literal].assign(trail + m.trail, trail + array_n(sat->trail));
            f->probed[(size_t)literal] = f->probe;
        }
        sat_undo(sat, m);
        if (!ok && sat->strategy->keep_flag) {
            sat->n_implications++;
            // The commit of sat_assign (the complement is free: the probe
            // was undone), with the new facts noted before the trail goes.
            if (!sat_propagate(sat, literal ^ 1, 0))
                return 0;
            note_facts(sat, m.trail);
            sat->trail->num = 0;
            sat->satisfied_trail->num = 0;
            sat->decrement_trail->num = 0;
        }
    }
    return 1;
}

int sat_solve_strategy(sat_t *sat, int verbosity) {
    const sat_strategy_t *s = sat->strategy;
    sat->n_backtracks = 0;
    sat->aborted = 0;
    int ok = 1;
    // The search since the last passes may have added facts.
    sat->flat->series = sat->flat->probe;
    if (sat->n_implications != 0 && s->learn_passes > 0)
        for (int pass = 0; pass < s->learn_passes && ok && sat->n_implications != 0; pass++) {
            ok = sat_learn(sat);
            if (sat->n_implications != 0 && ok && verbosity > 1)
                std::fprintf(zebout, "%d Implications\n", sat->n_implications);
        }

    trail_marks m = marks_of(sat);
    int cursor = s->ordering <= 2 ? 0 : (int)sat->flat->order.size() - 1;
    while (ok) {
        int literal = sat_next_decision(sat, &cursor);
        if (literal < 0)
            break;
        if (sat_propagate(sat, literal, 0) && sat_search(sat, cursor) == 1)
            break;
        sat_undo(sat, m);
        ok = sat_assign(sat, literal ^ 1);
    }
    if (sat->aborted) {
        sat_undo(sat, m);
        return 2;
    }
    return ok ? 0 : 1;
}

int solve(sat_t *sat, int fast, int verbosity) {
    sat_flat *f = sat->flat;
    for (sm_row *row = sat->matrix->first_row; row != nullptr; row = row->next) {
        if (row->length == 0)
            return 1;
        int &mark = f->row_mark[(size_t)row->index];
        mark = row->length;
        if (row->length == 1) {
            mark = -1;
            push(sat->units, row->first->col);
        }
    }
    for (int i = 0; i < array_n(sat->units); i++)
        if (!sat_assign(sat, at(sat->units, i)))
            return 1;
    int n_strategies = fast ? 4 : 12;
    for (int i = 0; i < n_strategies; i++) {
        sat->strategy = &sat_strategies[i];
        int result = sat_solve_strategy(sat, verbosity);
        if (result != 2)
            return result;
    }
    return 2;
}

} // namespace

sat_t *sat_new() {
    sat_t *sat = ALLOC(sat_t, 1);
    sat->matrix = sm_alloc();
    sat->units = array_alloc(sizeof(int), 8);
    sat->trail = array_alloc(sizeof(int), 8);
    sat->decrement_trail = array_alloc(sizeof(int), 8);
    sat->satisfied_trail = array_alloc(sizeof(int), 8);
    sat->strategy = &sat_strategies[0];
    sat->n_clauses = 0;
    sat->next_variable = 0;
    sat->n_backtracks = 0;
    sat->n_implications = -1;
    sat->aborted = 0;
    sat->flat = new sat_flat;
    return sat;
}

void sat_reset(sat_t *sat) {
    sm_matrix *matrix = sat->matrix;
    release_trees(matrix);
    // Emptied in place rather than freed and made again: its headers and
    // elements go to the matrix free lists and its index arrays stay, so a
    // reset allocates nothing once the lists are warm.
    while (matrix->first_row != nullptr)
        sm_delete_row(matrix, matrix->first_row->index);
    while (matrix->first_col != nullptr)
        sm_delete_col(matrix, matrix->first_col->index);
    sm_resize(matrix, 99, 99);
    for (std::vector<int> &keys : sat->flat->implied)
        keys.clear();
    sat->units->num = 0;
    sat->trail->num = 0;
    sat->decrement_trail->num = 0;
    sat->satisfied_trail->num = 0;
    sat->n_clauses = 0;
    sat->next_variable = 0;
    sat->n_implications = -1;
}

void sat_free(sat_t *sat) {
    release_trees(sat->matrix);
    sm_free(sat->matrix);
    array_free(sat->units);
    array_free(sat->trail);
    array_free(sat->decrement_trail);
    array_free(sat->satisfied_trail);
    delete sat->flat;
    util_release(sat);
}

void sat_new_literal(sm_matrix *matrix, int literal) {
    if (literal >= matrix->col_index_size)
        sm_resize(matrix, matrix->row_index_size - 1, literal);
    sm_col *col = sm_col_alloc();
    col->index = literal;
    col->mark = 0;
    col->user_data = sat_avl_new_tree(sat_avl_compare_ints);
    // In index order; literals are made in increasing order, so this is
    // almost always the end.
    sm_col *after = matrix->last_col;
    while (after != nullptr && after->index > literal)
        after = after->prev;
    col->prev = after;
    col->next = after != nullptr ? after->next : matrix->first_col;
    if (col->next != nullptr)
        col->next->prev = col;
    else
        matrix->last_col = col;
    if (after != nullptr)
        after->next = col;
    else
        matrix->first_col = col;
    matrix->col_index[literal] = col;
    matrix->n_cols++;
}

int sat_new_variable(sat_t *sat) {
    int literal = sat->next_variable;
    sat_new_literal(sat->matrix, literal);
    sat_new_literal(sat->matrix, literal + 1);
    sat->next_variable += 2;
    cover_literals(sat->flat, sat->next_variable);
    return literal;
}

int sat_add_implication(sat_t *sat, int a, int b) {
    if (a == b)
        return 0;
    cover_literals(sat->flat, a + 1);
    std::vector<int> &list = sat->flat->implied[(size_t)a];
    auto at = std::lower_bound(list.begin(), list.end(), b);
    if (at != list.end() && *at == b)
        return 0;
    list.insert(at, b);
    sat_avl_insert(tree_of(sat->matrix->col_index[a]), (char *)(std::intptr_t)b, nullptr);
    return 1;
}

void sat_add_unit(sat_t *sat, int literal) {
    push(sat->units, literal);
}

void sat_add_row(sat_t *sat, const int *literals, int n) {
    util_assert(n > 0, kSource);
    for (int i = 0; i < n; i++) {
        util_assert(literals[i] >= 0 && literals[i] < sat->next_variable, kSource);
        sm_insert(sat->matrix, sat->n_clauses, literals[i]);
    }
    sat->n_clauses++;
}

int sat_solve(sat_t *sat, int fast, int verbosity) {
    load(sat);
    int result = solve(sat, fast, verbosity);
    flush_learned(sat);
    store(sat);
    return result;
}

int sat_get_value(sat_t *sat, int literal) {
    sm_col **cols = sat->matrix->col_index;
    if (cols[literal]->mark == 1)
        return 1;
    if (cols[literal ^ 1]->mark == 1)
        return 0;
    return 2;
}
