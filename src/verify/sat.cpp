// The SAT solver: propagation, undo, commit, decisions, the bounded search,
// learning passes and the strategy table.
#include "verify/sat.h"

#include "foundation/util.h"
#include "shell/shell.h"
#include "verify/sat_avl.h"

#include <cstdint>
#include <cstdio>
#include <vector>

const sat_strategy_t sat_strategies[12] = {
    {1, 15, 0, 0, 0},   {2, 15, 0, 0, 0},  {4, 15, 0, 0, 0},  {5, 15, 0, 0, 0},
    {1, 100, 10, 1, 1}, {2, 100, 0, 0, 0}, {4, 100, 0, 0, 0}, {5, 100, 0, 0, 0},
    {1, 500, 10, 1, 1}, {2, 500, 0, 0, 0}, {4, 500, 0, 0, 0}, {5, 500, 0, 0, 0},
};

namespace {

const char *const kSource = "sat";

sm_col *column(sat_t *sat, int literal) {
    return sat->matrix->col_index[literal];
}

int is_true(sat_t *sat, int literal) {
    return column(sat, literal)->mark == 1;
}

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

struct trail_marks {
    int trail, satisfied, decrements;
};

trail_marks marks_of(sat_t *sat) {
    return {array_n(sat->trail), array_n(sat->satisfied_trail), array_n(sat->decrement_trail)};
}

// Makes l0 true and follows what it implies, through the implication trees
// and the clause rows. 0 on a conflict, which leaves the partial assignment
// for the caller to undo.
int sat_propagate(sat_t *sat, int l0, int learn) {
    sm_matrix *matrix = sat->matrix;
    sm_col **cols = matrix->col_index;
    array_t *trail = sat->trail;
    int p = array_n(trail);
    push(trail, l0);
    cols[l0]->mark = 1;
    while (p < array_n(trail)) {
        int l = at(trail, p++);

        sat_avl_tree *tree = tree_of(cols[l]);
        if (tree->num_entries > 0) {
            sat_avl_generator *gen = sat_avl_gen_start(tree, 0);
            char *key;
            while (sat_avl_gen_next(gen, &key, nullptr)) {
                int t = (int)(std::intptr_t)key;
                if (cols[t ^ 1]->mark == 1) {
                    sat_avl_gen_release(gen);
                    return 0;
                }
                if (cols[t]->mark != 1) {
                    push(trail, t);
                    cols[t]->mark = 1;
                }
            }
            sat_avl_gen_release(gen);
        }

        // The clauses in which l has just become false.
        for (sm_element *e = cols[l ^ 1]->first; e != nullptr; e = e->down) {
            sm_row *row = matrix->row_index[e->row];
            if (row->mark < 0)
                continue;
            if (row->mark >= 3) {
                push(sat->decrement_trail, row->index);
                row->mark--;
                continue;
            }
            sm_element *q = row->first;
            for (; q != nullptr; q = q->right) {
                int k = q->col;
                if (cols[k]->mark == 1)
                    break;
                if (cols[k ^ 1]->mark == 0) {
                    push(trail, k);
                    cols[k]->mark = 1;
                    if (learn && sat_add_implication(sat, k ^ 1, l0 ^ 1))
                        sat->n_implications++;
                    break;
                }
            }
            if (q == nullptr)
                return 0;
        }

        // The clauses that l satisfies.
        for (sm_element *e = cols[l]->first; e != nullptr; e = e->down) {
            sm_row *row = matrix->row_index[e->row];
            if (row->mark > 0) {
                push(sat->satisfied_trail, row->index);
                row->mark = -row->mark;
            }
        }
    }
    return 1;
}

void sat_undo(sat_t *sat, trail_marks m) {
    sm_matrix *matrix = sat->matrix;
    for (int i = array_n(sat->trail) - 1; i >= m.trail; i--)
        column(sat, at(sat->trail, i))->mark = 0;
    for (int i = array_n(sat->satisfied_trail) - 1; i >= m.satisfied; i--) {
        sm_row *row = matrix->row_index[at(sat->satisfied_trail, i)];
        row->mark = -row->mark;
    }
    for (int i = array_n(sat->decrement_trail) - 1; i >= m.decrements; i--)
        matrix->row_index[at(sat->decrement_trail, i)]->mark++;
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

// The column of the next decision, the cursor left on its row; NULL when
// the walk finds no unsatisfied row (or a row without a candidate).
sm_col *sat_next_decision(sat_t *sat, sm_row **cursor) {
    int kind = sat->strategy->ordering;
    if (kind != 1 && kind != 2 && kind != 4 && kind != 5)
        util_fail(kSource, "Unknown clause / variable ordering");
    bool forward = kind <= 2;
    bool first = kind == 1 || kind == 4;
    sm_col **cols = sat->matrix->col_index;
    for (sm_row *row = *cursor; row != nullptr; row = forward ? row->next : row->prev) {
        if (row->mark < 0)
            continue;
        int chosen = -1;
        for (sm_element *e = row->first; e != nullptr; e = e->right)
            if (cols[e->col ^ 1]->mark != 1) {
                chosen = e->col;
                if (first)
                    break;
            }
        *cursor = row;
        return chosen < 0 ? nullptr : cols[chosen];
    }
    return nullptr;
}

// One level of the search waiting for its first branch.
struct search_frame {
    sm_row *cursor;
    trail_marks marks;
    int literal;
};
std::vector<search_frame> search_stack;

// 1 when satisfied below this point or aborted, 0 when no assignment below
// it exists. The recursion of one level per decision runs on an explicit
// stack; the second branch of a level replaces the level, as a tail call.
int sat_search(sat_t *sat, sm_row *cursor) {
    size_t base = search_stack.size();
    int result;
    for (;;) {
        // Enter a level with its own copy of the cursor.
        sm_row *own = cursor;
        sm_col *decision = sat_next_decision(sat, &own);
        if (decision == nullptr) {
            result = 1;
        } else {
            search_stack.push_back({own, marks_of(sat), decision->index});
            if (sat_propagate(sat, decision->index, 0)) {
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

// One pass of failed-literal probing: 0 when the instance turned out
// unsatisfiable.
int sat_learn(sat_t *sat) {
    sat->n_implications = 0;
    for (sm_col *col = sat->matrix->first_col; col != nullptr; col = col->next) {
        int literal = col->index;
        if (col->mark == 1 || is_true(sat, literal ^ 1) || tree_of(col)->num_entries == 0)
            continue;
        trail_marks m = marks_of(sat);
        int ok = sat_propagate(sat, literal, sat->strategy->learn_flag);
        sat_undo(sat, m);
        if (!ok && sat->strategy->keep_flag) {
            sat->n_implications++;
            if (!sat_assign(sat, literal ^ 1))
                return 0;
        }
    }
    return 1;
}

int sat_solve_strategy(sat_t *sat, int verbosity) {
    const sat_strategy_t *s = sat->strategy;
    sat->n_backtracks = 0;
    sat->aborted = 0;
    int ok = 1;
    if (sat->n_implications != 0 && s->learn_passes > 0)
        for (int pass = 0; pass < s->learn_passes && ok && sat->n_implications != 0; pass++) {
            ok = sat_learn(sat);
            if (sat->n_implications != 0 && ok && verbosity > 1)
                std::fprintf(zebout, "%d Implications\n", sat->n_implications);
        }

    trail_marks m = marks_of(sat);
    sm_row *cursor = s->ordering <= 2 ? sat->matrix->first_row : sat->matrix->last_row;
    while (ok) {
        sm_col *decision = sat_next_decision(sat, &cursor);
        if (decision == nullptr)
            break;
        int literal = decision->index;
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
    return literal;
}

int sat_add_implication(sat_t *sat, int a, int b) {
    if (a == b)
        return 0;
    sat_avl_tree *tree = tree_of(column(sat, a));
    char *key = (char *)(std::intptr_t)b;
    if (sat_avl_lookup(tree, key, nullptr))
        return 0;
    sat_avl_insert(tree, key, nullptr);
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
    for (sm_row *row = sat->matrix->first_row; row != nullptr; row = row->next) {
        if (row->length == 0)
            return 1;
        row->mark = row->length;
        if (row->length == 1) {
            row->mark = -1;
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

int sat_get_value(sat_t *sat, int literal) {
    if (is_true(sat, literal))
        return 1;
    if (is_true(sat, literal ^ 1))
        return 0;
    return 2;
}
