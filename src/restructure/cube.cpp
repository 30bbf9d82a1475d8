// Cube extraction over the cube-literal matrix.
#include "restructure/cube.h"

#include "foundation/util.h"
#include "restructure/best_subk.h"
#include "restructure/kernel.h"
#include "shell/shell.h"

#include <algorithm>
#include <vector>

int cube_debug = 0;

namespace {

constexpr const char *kSource = "cube";

// Costs by number; the arrays grow with the matrix, gaps cost 0.
void set_cost(array_t *costs, int i, int value) {
    while (array_n(costs) <= i)
        array_insert_last(int, costs, 0);
    array_insert(int, costs, i, value);
}

value_cell_t *new_cell(int zeb_index, int cube_number) {
    value_cell_t *cell = value_cell_alloc();
    cell->zeb_index = zeb_index;
    cell->cube_number = cube_number;
    return cell;
}

void insert(sm_matrix *m, int row, int col, value_cell_t *cell, ex_weights_t *weights) {
    sm_element *p = sm_insert(m, row, col);
    p->user_data = cell;
    if (weights != nullptr)
        ex_weights_insert(weights, p);
}

// The rectangle's cube becomes a node dividing the functions it covers. The
// covered cubes then hold the new node's literal, and the new node's cube
// joins the matrix so that later rectangles can extract from it as well. A
// cube that divides none of its functions makes no node: nothing joins.
void extract_cube(sm_matrix *m, rect_t *rect, array_t *row_cost, array_t *col_cost,
                  ex_weights_t *weights) {
    sm_matrix *divisor = sm_alloc();
    for (sm_element *c = rect->cols->first; c != nullptr; c = c->right)
        sm_insert(divisor, 0, c->col);
    array_t *functions = ex_rect_functions(m, rect);
    int a = ex_extract_divisor(divisor, functions, nullptr, cube_debug);
    array_free(functions);
    sm_free(divisor);
    if (a < 0)
        return;
    set_cost(col_cost, 2 * a, 1);
    for (sm_element *r = rect->rows->first; r != nullptr; r = r->down) {
        value_cell_t *first = (value_cell_t *)m->row_index[r->row]->first->user_data;
        insert(m, r->row, 2 * a, new_cell(first->zeb_index, first->cube_number), weights);
    }
    int d = m->last_row->index + 1;
    set_cost(row_cost, d, 1);
    for (sm_element *c = rect->cols->first; c != nullptr; c = c->right)
        insert(m, d, c->col, new_cell(a, 0), weights);
}

void remove_rect(sm_matrix *m, rect_t *rect, ex_weights_t *weights) {
    for (sm_element *r = rect->rows->first; r != nullptr; r = r->down)
        for (sm_element *c = rect->cols->first; c != nullptr; c = c->right) {
            sm_element *p = sm_find(m, r->row, c->col);
            util_assert(p != nullptr && p->user_data != nullptr, kSource);
            if (weights != nullptr)
                ex_weights_remove(weights, p);
            value_cell_free((value_cell_t *)p->user_data);
            sm_remove_element(m, p);
        }
}

// Products of matrix sizes can pass the int range on large matrices.
int clamped(long long value) {
    return (int)std::clamp<long long>(value, -0x40000000LL, 0x40000000LL);
}

struct search {
    sm_matrix *matrix;
    rect_t *best;
};

// The enumeration's closing call hands over a rectangle with no row and no
// column; valued as one, it would displace a best of value -1 and leave the
// search with nothing to extract.
void keep_if_better(search &s, rect_t *rect, int value) {
    if (rect->rows->length == 0 || rect->cols->length == 0)
        return;
    if (s.best->rows->length == 0 || s.best->value < value) {
        rect_free(s.best);
        s.best = rect_dup(rect);
        s.best->value = value;
    }
}

// (a - 1)(b - 1) - 1 literals saved by a b-literal cube from a cubes; no
// rectangle below can beat the best when even the largest one the
// sub-matrix allows could not.
int visit_linear(sm_matrix *sub, rect_t *rect, void *data) {
    search &s = *(search *)data;
    int a = rect->rows->length, b = rect->cols->length;
    keep_if_better(s, rect, clamped((long long)(a - 1) * (b - 1) - 1));
    int bound = 0;
    if (sub->n_rows > 0) {
        long long L = sm_longest_row(sub)->length, C = sm_longest_col(sub)->length;
        bound = clamped((b + L - 1) * (C - 1) - 1);
    }
    return s.best->value < bound;
}

// (b - 1)(n - 1) - 1 with n the functions the rows belong to.
int visit_factored(sm_matrix *, rect_t *rect, void *data) {
    search &s = *(search *)data;
    std::vector<int> functions;
    for (sm_element *r = rect->rows->first; r != nullptr; r = r->down)
        functions.push_back(
            ((value_cell_t *)s.matrix->row_index[r->row]->first->user_data)->zeb_index);
    std::sort(functions.begin(), functions.end());
    int n = (int)(std::unique(functions.begin(), functions.end()) - functions.begin());
    keep_if_better(s, rect, clamped((long long)(rect->cols->length - 1) * (n - 1) - 1));
    return 1;
}

} // namespace

rect_t *choose_subcube(sm_matrix *matrix, array_t *row_cost, array_t *col_cost, int strategy) {
    if (strategy == 0)
        return ping_pong(matrix, row_cost, col_cost);
    if (strategy != 1 && strategy != 2)
        util_fail(kSource, "bad option in choose_subcube");
    search s{matrix, rect_alloc()};
    rect_enumerate_prime(matrix, strategy == 1 ? visit_linear : visit_factored, &s);
    return s.best;
}

int cube_extract(sm_matrix *matrix, int threshold, int strategy) {
    array_t *row_cost = array_alloc(sizeof(int), 0), *col_cost = array_alloc(sizeof(int), 0);
    for (sm_row *r = matrix->first_row; r != nullptr; r = r->next)
        set_cost(row_cost, r->index, 1);
    for (sm_col *c = matrix->first_col; c != nullptr; c = c->next)
        set_cost(col_cost, c->index, 1);
    if (cube_debug != 0)
        std::fprintf(zebout, "cube_extract: cube literal matrix is %d by %d cols, %d literals\n",
                     matrix->n_rows, matrix->n_cols, sm_num_elements(matrix));
    int total = 0;
    // Ping-pong's seeds come from weights kept up to date, not from
    // weighing the whole matrix for every rectangle.
    ex_weights_t *weights = strategy == 0 ? ex_weights_alloc(matrix, row_cost, col_cost) : nullptr;
    for (;;) {
        rect_t *rect = weights != nullptr ? ex_weights_ping_pong(weights)
                                          : choose_subcube(matrix, row_cost, col_cost, strategy);
        if (rect->rows->length <= 1 || rect->cols->length <= 1 || rect->value <= threshold) {
            rect_free(rect);
            break;
        }
        extract_cube(matrix, rect, row_cost, col_cost, weights);
        remove_rect(matrix, rect, weights);
        total += rect->value;
        if (cube_debug != 0)
            std::fprintf(zebout, "%d by %d value=%d literals=%d\n", rect->rows->length,
                         rect->cols->length, rect->value, sm_num_elements(matrix));
        rect_free(rect);
        if (matrix->n_rows == 0)
            break;
    }
    if (weights != nullptr)
        ex_weights_free(weights);
    array_free(row_cost);
    array_free(col_cost);
    return total;
}
