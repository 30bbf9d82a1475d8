// The best-rectangle search: greedy row and column passes, ping-pong, and
// the exhaustive searches.
#include "restructure/best_subk.h"

#include "foundation/util.h"
#include "restructure/kernel.h"

#include <set>
#include <vector>

namespace {

constexpr const char *kSource = "best_subk";
constexpr int kMinusInfinity = -1073741824;

inline int cost(array_t *costs, int i) {
    return array_fetch(int, costs, i);
}

inline int cell_value(const sm_element *p) {
    return ((const value_cell_t *)p->user_data)->value;
}

void replace(rect_t *&best, rect_t *better) {
    rect_free(best);
    best = better;
}

// The row pass, written once for both directions: "lines" are rows and
// "crossings" columns for greedy_row, the other way round for greedy_col.
struct rows_view {
    static sm_row *line(sm_matrix *m, int i) { return m->row_index[i]; }
    static sm_col *crossing(sm_matrix *m, int j) { return m->col_index[j]; }
    static sm_element *line_first(sm_row *r) { return r->first; }
    static sm_element *line_next(sm_element *p) { return p->right; }
    static sm_element *crossing_first(sm_col *c) { return c->first; }
    static sm_element *crossing_next(sm_element *p) { return p->down; }
    static int along(const sm_element *p) { return p->col; }
    static int across(const sm_element *p) { return p->row; }
    static int last_line(sm_matrix *m) { return m->last_row != nullptr ? m->last_row->index : -1; }
    static int last_crossing(sm_matrix *m) {
        return m->last_col != nullptr ? m->last_col->index : -1;
    }
};

struct cols_view {
    static sm_col *line(sm_matrix *m, int i) { return m->col_index[i]; }
    static sm_row *crossing(sm_matrix *m, int j) { return m->row_index[j]; }
    static sm_element *line_first(sm_col *c) { return c->first; }
    static sm_element *line_next(sm_element *p) { return p->down; }
    static sm_element *crossing_first(sm_row *r) { return r->first; }
    static sm_element *crossing_next(sm_element *p) { return p->right; }
    static int along(const sm_element *p) { return p->row; }
    static int across(const sm_element *p) { return p->col; }
    static int last_line(sm_matrix *m) { return m->last_col != nullptr ? m->last_col->index : -1; }
    static int last_crossing(sm_matrix *m) {
        return m->last_row != nullptr ? m->last_row->index : -1;
    }
};

// Grows a rectangle from one seed line, adding the line that raises the
// value most while two crossings are left; returns the best seen (at least
// two lines), or an empty rectangle.
template <class V>
void greedy(sm_matrix *m, array_t *line_cost, array_t *crossing_cost, int seed,
            std::vector<int> &best_lines, std::vector<int> &best_crossings, int &best_value) {
    best_lines.clear();
    best_crossings.clear();
    best_value = 0;
    // Scratch by line and crossing number, kept from call to call and left
    // clear: a pass calls this once per rectangle, and clearing tables the
    // size of the whole matrix each time would cost more than the search.
    static std::vector<int> gain, h;
    static std::vector<char> in_cur, seen;
    size_t lines = (size_t)(V::last_line(m) + 1), crossings = (size_t)(V::last_crossing(m) + 1);
    if (gain.size() < crossings)
        gain.resize(crossings, 0);
    if (h.size() < lines) {
        h.resize(lines, 0);
        in_cur.resize(lines, 0);
        seen.resize(lines, 0);
    }
    std::vector<int> gained; // crossings whose gain moved
    std::vector<int> cur_lines{seed}, cur_crossings;
    for (sm_element *p = V::line_first(V::line(m, seed)); p != nullptr; p = V::line_next(p)) {
        cur_crossings.push_back(V::along(p));
        gain[V::along(p)] = cell_value(p) - cost(crossing_cost, V::along(p));
        gained.push_back(V::along(p));
    }
    in_cur[seed] = 1;
    int S = cost(line_cost, seed);
    auto choose = [&]() {
        std::vector<int> touched;
        for (int c : cur_crossings)
            for (sm_element *p = V::crossing_first(V::crossing(m, c)); p != nullptr;
                 p = V::crossing_next(p)) {
                int r = V::across(p);
                if (!seen[r]) {
                    seen[r] = 1;
                    h[r] = -cost(line_cost, r);
                    touched.push_back(r);
                }
                h[r] += cell_value(p) + gain[c];
            }
        int chosen = -1, top = 0;
        for (int c : cur_crossings)
            for (sm_element *p = V::crossing_first(V::crossing(m, c)); p != nullptr;
                 p = V::crossing_next(p)) {
                int r = V::across(p);
                if (!in_cur[r] && h[r] > top) {
                    top = h[r];
                    chosen = r;
                }
            }
        for (int r : touched)
            seen[r] = 0;
        return chosen;
    };
    for (int next = choose(); next >= 0 && cur_crossings.size() >= 2; next = choose()) {
        cur_lines.push_back(next);
        in_cur[next] = 1;
        std::set<int> kept;
        for (sm_element *p = V::line_first(V::line(m, next)); p != nullptr; p = V::line_next(p))
            kept.insert(V::along(p));
        std::vector<int> both;
        for (int c : cur_crossings)
            if (kept.count(c))
                both.push_back(c);
        cur_crossings.swap(both);
        S += cost(line_cost, next);
        for (sm_element *p = V::line_first(V::line(m, next)); p != nullptr; p = V::line_next(p)) {
            gain[V::along(p)] += cell_value(p);
            gained.push_back(V::along(p));
        }
        int value = -S;
        for (int c : cur_crossings)
            value += gain[c];
        if (best_value < value) {
            best_lines = cur_lines;
            best_crossings = cur_crossings;
            best_value = value;
        }
    }
    for (int c : gained)
        gain[c] = 0;
    for (int r : cur_lines)
        in_cur[r] = 0;
}

rect_t *make_rect(const std::vector<int> &rows, const std::vector<int> &cols, int value) {
    rect_t *rect = rect_alloc();
    for (int r : rows)
        sm_col_insert(rect->rows, r);
    for (int c : cols)
        sm_row_insert(rect->cols, c);
    rect->value = value;
    return rect;
}

int row_weight(sm_matrix *m, array_t *row_cost, int r) {
    int w = -cost(row_cost, r);
    for (sm_element *p = m->row_index[r]->first; p != nullptr; p = p->right)
        w += cell_value(p);
    return w;
}

int col_weight(sm_matrix *m, array_t *col_cost, int c) {
    int w = -cost(col_cost, c);
    for (sm_element *p = m->col_index[c]->first; p != nullptr; p = p->down)
        w += cell_value(p);
    return w;
}

// The first of the candidates (in increasing order) of strictly largest
// weight; -1 without candidates.
template <class Weight> int heaviest(const std::vector<int> &candidates, Weight weight) {
    int best = kMinusInfinity, at = -1;
    for (int i : candidates) {
        int w = weight(i);
        if (w > best) {
            best = w;
            at = i;
        }
    }
    return at;
}

std::vector<int> all_rows(sm_matrix *m) {
    std::vector<int> out;
    for (sm_row *r = m->first_row; r != nullptr; r = r->next)
        out.push_back(r->index);
    return out;
}

std::vector<int> all_cols(sm_matrix *m) {
    std::vector<int> out;
    for (sm_col *c = m->first_col; c != nullptr; c = c->next)
        out.push_back(c->index);
    return out;
}

std::vector<int> rows_of(rect_t *rect) {
    std::vector<int> out;
    for (sm_element *p = rect->rows->first; p != nullptr; p = p->down)
        out.push_back(p->row);
    return out;
}

std::vector<int> cols_of(rect_t *rect) {
    std::vector<int> out;
    for (sm_element *p = rect->cols->first; p != nullptr; p = p->right)
        out.push_back(p->col);
    return out;
}

struct exhaustive {
    sm_matrix *matrix;
    array_t *row_cost, *col_cost;
    int strategy;
    rect_t *best;
    bool first = true;
    bool single = false;      // considering the single rows
    bool best_single = false; // where the best was met
};

int linear_value(exhaustive &x, rect_t *rect) {
    int value = 0;
    for (sm_element *r = rect->rows->first; r != nullptr; r = r->down) {
        value -= cost(x.row_cost, r->row);
        for (sm_element *c = rect->cols->first; c != nullptr; c = c->right) {
            sm_element *p = sm_find(x.matrix, r->row, c->col);
            util_assert(p != nullptr && p->user_data != nullptr, kSource);
            value += cell_value(p);
        }
    }
    for (sm_element *c = rect->cols->first; c != nullptr; c = c->right)
        value -= cost(x.col_cost, c->col);
    return value;
}

int factored_value(exhaustive &x, rect_t *rect) {
    std::set<int> functions;
    for (sm_element *r = rect->rows->first; r != nullptr; r = r->down)
        for (sm_element *c = rect->cols->first; c != nullptr; c = c->right) {
            sm_element *p = sm_find(x.matrix, r->row, c->col);
            util_assert(p != nullptr && p->user_data != nullptr, kSource);
            functions.insert(((value_cell_t *)p->user_data)->zeb_index);
        }
    int L = 0;
    for (sm_element *c = rect->cols->first; c != nullptr; c = c->right)
        L += cost(x.col_cost, c->col);
    return ((int)functions.size() - 1) * (L - 1) - 1;
}

void consider(exhaustive &x, rect_t *rect) {
    if (rect->rows->length == 0 || rect->cols->length == 0)
        return;
    int value = x.strategy == 1 ? linear_value(x, rect) : factored_value(x, rect);
    if (x.first || x.best->value < value) {
        rect_t *copy = rect_dup(rect);
        copy->value = value;
        replace(x.best, copy);
        x.first = false;
        x.best_single = x.single;
    }
}

int consider_prime(sm_matrix *, rect_t *rect, void *data) {
    consider(*(exhaustive *)data, rect);
    return 1;
}

rect_t *search_all(sm_matrix *matrix, array_t *row_cost, array_t *col_cost, int strategy,
                   ex_search_place_t *place = nullptr) {
    exhaustive x{matrix, row_cost, col_cost, strategy, rect_alloc()};
    rect_enumerate_prime(matrix, consider_prime, &x);
    x.single = true;
    for (sm_row *row = matrix->first_row; row != nullptr; row = row->next) {
        rect_t *alone = rect_alloc();
        sm_col_insert(alone->rows, row->index);
        for (sm_element *p = row->first; p != nullptr; p = p->right)
            sm_row_insert(alone->cols, p->col);
        consider(x, alone);
        rect_free(alone);
    }
    if (place != nullptr && !x.first) {
        // A prime rectangle is met from its first column, which the
        // enumeration takes in increasing order.
        place->single_row = x.best_single;
        place->at = x.best_single ? x.best->rows->first->row : x.best->cols->first->col;
    }
    return x.best;
}

} // namespace

rect_t *greedy_row(sm_matrix *matrix, array_t *row_cost, array_t *col_cost, int seed) {
    if (matrix->n_rows == 0)
        return rect_alloc();
    std::vector<int> rows, cols;
    int value;
    greedy<rows_view>(matrix, row_cost, col_cost, seed, rows, cols, value);
    return make_rect(rows, cols, value);
}

rect_t *greedy_col(sm_matrix *matrix, array_t *col_cost, array_t *row_cost, int seed) {
    if (matrix->n_cols == 0)
        return rect_alloc();
    std::vector<int> rows, cols;
    int value;
    greedy<cols_view>(matrix, col_cost, row_cost, seed, cols, rows, value);
    return make_rect(rows, cols, value);
}

namespace {

// Ping-pong from its first seeds: r0 the heaviest row, c0 the heaviest
// column of the whole matrix (-1 for none).
rect_t *ping_pong_from(sm_matrix *matrix, array_t *row_cost, array_t *col_cost, int r0, int c0) {
    auto rw = [&](int r) { return row_weight(matrix, row_cost, r); };
    auto cw = [&](int c) { return col_weight(matrix, col_cost, c); };
    if (r0 < 0)
        return rect_alloc();
    rect_t *R = greedy_row(matrix, row_cost, col_cost, r0);
    if (c0 < 0)
        return R;
    rect_t *C = greedy_col(matrix, col_cost, row_cost, c0);
    rect_t *best;
    if (C->value >= R->value) {
        best = C;
        rect_free(R);
    } else {
        best = R;
        rect_free(C);
    }
    if (best->rows->length == 0 || best->cols->length == 0)
        return best;
    for (;;) {
        int r = heaviest(rows_of(best), rw);
        if (r < 0)
            return best;
        R = greedy_row(matrix, row_cost, col_cost, r);
        if (R->value <= 0) {
            rect_free(R);
            return best;
        }
        int c = heaviest(cols_of(R), cw);
        if (c < 0) {
            rect_free(R);
            return best;
        }
        C = greedy_col(matrix, col_cost, row_cost, c);
        if (C->value > R->value) {
            rect_free(R);
            if (best->value < C->value) {
                replace(best, C);
                continue;
            }
            rect_free(C);
            return best;
        }
        rect_free(C);
        if (best->value < R->value)
            replace(best, R);
        else
            rect_free(R);
        return best;
    }
}

// Weights by number, and the present lines ordered heaviest first, the
// smaller number first among equals: the first strict maximum of a walk in
// increasing order.
struct line_weights {
    std::vector<int> weight;
    std::vector<char> present;
    std::set<std::pair<int, int>> order; // (-weight, number)

    void grow(int i) {
        if ((int)weight.size() <= i) {
            weight.resize(i + 1, 0);
            present.resize(i + 1, 0);
        }
    }
    void set(int i, int w) {
        grow(i);
        if (present[i])
            order.erase({-weight[i], i});
        weight[i] = w;
        present[i] = 1;
        order.insert({-w, i});
    }
    void drop(int i) {
        order.erase({-weight[i], i});
        present[i] = 0;
    }
    int heaviest() const {
        if (order.empty() || -order.begin()->first <= kMinusInfinity)
            return -1;
        return order.begin()->second;
    }
};

} // namespace

struct ex_weights_t {
    sm_matrix *matrix;
    array_t *row_cost, *col_cost;
    line_weights rows, cols;
};

ex_weights_t *ex_weights_alloc(sm_matrix *matrix, array_t *row_cost, array_t *col_cost) {
    ex_weights_t *w = new ex_weights_t{matrix, row_cost, col_cost, {}, {}};
    for (sm_row *r = matrix->first_row; r != nullptr; r = r->next)
        w->rows.set(r->index, row_weight(matrix, row_cost, r->index));
    for (sm_col *c = matrix->first_col; c != nullptr; c = c->next)
        w->cols.set(c->index, col_weight(matrix, col_cost, c->index));
    return w;
}

void ex_weights_free(ex_weights_t *weights) {
    delete weights;
}

void ex_weights_remove(ex_weights_t *w, sm_element *p) {
    int v = cell_value(p);
    if (w->matrix->row_index[p->row]->length == 1)
        w->rows.drop(p->row);
    else
        w->rows.set(p->row, w->rows.weight[p->row] - v);
    if (w->matrix->col_index[p->col]->length == 1)
        w->cols.drop(p->col);
    else
        w->cols.set(p->col, w->cols.weight[p->col] - v);
}

void ex_weights_insert(ex_weights_t *w, sm_element *p) {
    int v = cell_value(p);
    w->rows.grow(p->row);
    w->cols.grow(p->col);
    int row = w->rows.present[p->row] ? w->rows.weight[p->row] : -cost(w->row_cost, p->row);
    int col = w->cols.present[p->col] ? w->cols.weight[p->col] : -cost(w->col_cost, p->col);
    w->rows.set(p->row, row + v);
    w->cols.set(p->col, col + v);
}

rect_t *ex_weights_ping_pong(ex_weights_t *w) {
    return ping_pong_from(w->matrix, w->row_cost, w->col_cost, w->rows.heaviest(),
                          w->cols.heaviest());
}

rect_t *ping_pong(sm_matrix *matrix, array_t *row_cost, array_t *col_cost) {
    int r0 = heaviest(all_rows(matrix), [&](int r) { return row_weight(matrix, row_cost, r); });
    if (r0 < 0)
        return rect_alloc();
    int c0 = heaviest(all_cols(matrix), [&](int c) { return col_weight(matrix, col_cost, c); });
    return ping_pong_from(matrix, row_cost, col_cost, r0, c0);
}

rect_t *ex_search_all_placed(sm_matrix *matrix, array_t *row_cost, array_t *col_cost, int strategy,
                             ex_search_place_t *place) {
    return search_all(matrix, row_cost, col_cost, strategy, place);
}

rect_t *choose_subkernel(sm_matrix *matrix, array_t *row_cost, array_t *col_cost, int strategy) {
    switch (strategy) {
    case 0:
        return ping_pong(matrix, row_cost, col_cost);
    case 1:
    case 2:
        return search_all(matrix, row_cost, col_cost, strategy);
    default:
        util_fail(kSource, "bad option in choose_subkernel");
    }
}
