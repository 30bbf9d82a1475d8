// The exhaustive rectangle searches against a brute force over every
// rectangle of small random matrices, and ping-pong's results checked for
// being real rectangles of the value they claim.
#include "net_builder.h"

#include "restructure/best_subk.h"
#include "restructure/cube.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <random>
#include <set>
#include <tuple>
#include <vector>

namespace {

// A random matrix whose cells carry values no smaller than the costs of
// their row and column, as in the kernel-cube matrix (the node cube holds
// the co-kernel and the kernel cube): adding a row or a column to a
// rectangle never lowers its value, so the best rectangle is prime or a
// single row. Each row belongs to one of a few functions.
struct random_matrix {
    sm_matrix *m = sm_alloc();
    array_t *row_cost, *col_cost;
    int rows, cols;
    // Sizes are 2 to 7. With unit, every cost and value is 1; otherwise costs run from 1 to 3.
    // Cells are left out at random, so a row or column may hold none and the matrix may even be
    // empty.
    random_matrix(std::mt19937 &rng, bool unit) {
        rows = 2 + (int)(rng() % 6);
        cols = 2 + (int)(rng() % 6);
        row_cost = array_alloc(sizeof(int), rows);
        col_cost = array_alloc(sizeof(int), cols);
        for (int r = 0; r < rows; r++)
            array_insert(int, row_cost, r, unit ? 1 : 1 + (int)(rng() % 3));
        for (int c = 0; c < cols; c++)
            array_insert(int, col_cost, c, unit ? 1 : 1 + (int)(rng() % 3));
        for (int r = 0; r < rows; r++) {
            int function = (int)(rng() % 3);
            for (int c = 0; c < cols; c++) {
                if (rng() % 100 >= 55)
                    continue;
                value_cell_t *cell = value_cell_alloc();
                // A row of cost 3 and a column of cost 2 give 2 + 2 = 4 to 6. A new column then
                // brings at least its own cost from each row, and a new row at least its own cost
                // from each column, as column costs start at 1, so neither lowers the result of
                // linear.
                cell->value = unit ? 1
                                   : array_fetch(int, row_cost, r) - 1 +
                                         array_fetch(int, col_cost, c) + (int)(rng() % 3);
                cell->zeb_index = function;
                cell->cube_number = r;
                sm_insert(m, r, c)->user_data = cell;
            }
        }
    }
    ~random_matrix() {
        // The cells hang from the matrix elements, so they go first, while the matrix can still
        // reach them.
        kernel_free_value_cells(m);
        sm_free(m);
        array_free(row_cost);
        array_free(col_cost);
    }
    value_cell_t *cell(int r, int c) {
        sm_element *p = sm_find(m, r, c);
        return p == nullptr ? nullptr : (value_cell_t *)p->user_data;
    }
};

using value_fn =
    std::function<int(random_matrix &, const std::vector<int> &, const std::vector<int> &)>;

// Sum of the cell values less the cost of each row and column once. With all ones, 2 rows by 3
// columns give 6 - 2 - 3 = 1. Cells are read without a null test, so the rectangle must be full;
// brute_force and the tests check that first.
int linear(random_matrix &x, const std::vector<int> &rows, const std::vector<int> &cols) {
    int v = 0;
    for (int r : rows) {
        v -= array_fetch(int, x.row_cost, r);
        for (int c : cols)
            v += x.cell(r, c)->value;
    }
    for (int c : cols)
        v -= array_fetch(int, x.col_cost, c);
    return v;
}

int functions(random_matrix &x, const std::vector<int> &rows, const std::vector<int> &cols) {
    std::set<int> seen;
    for (int r : rows)
        for (int c : cols)
            seen.insert(x.cell(r, c)->zeb_index);
    return (int)seen.size();
}

// The best value over every rectangle of at least min_rows rows and one
// column whose elements all exist; false when there is none.
bool brute_force(random_matrix &x, int min_rows, const value_fn &value, int &best) {
    // Both masks start at 1, so neither side is empty; mask 5 picks rows 0 and 2. At 7 by 7 there
    // are 127 * 127 = 16129 pairs, which keeps the full search affordable. best is written only
    // when something is found, so callers must look at the result first.
    bool found = false;
    for (int rs = 1; rs < (1 << x.rows); rs++)
        for (int cs = 1; cs < (1 << x.cols); cs++) {
            std::vector<int> rows, cols;
            for (int r = 0; r < x.rows; r++)
                if (rs >> r & 1)
                    rows.push_back(r);
            for (int c = 0; c < x.cols; c++)
                if (cs >> c & 1)
                    cols.push_back(c);
            if ((int)rows.size() < min_rows)
                continue;
            bool full = true;
            for (int r : rows)
                for (int c : cols)
                    full &= x.cell(r, c) != nullptr;
            if (!full)
                continue;
            int v = value(x, rows, cols);
            // The first full rectangle is taken whatever its value, since the best can be
            // negative: under linear a lone unit cell gives 1 - 1 - 1 = -1.
            if (!found || v > best)
                best = v;
            found = true;
        }
    return found;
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

TEST(BestRectangle, ExhaustiveSearchesFindTheBruteForceBest) {
    // Pairs each search with a formula worked out apart from it: value must score a rectangle as
    // choose does under the given strategy, and min_rows must leave out what choose never tries.
    struct search {
        const char *name;
        bool unit;    // cube-literal costs and values
        int min_rows; // cube searches never try single rows
        rect_t *(*choose)(sm_matrix *, array_t *, array_t *, int);
        int strategy;
        value_fn value;
    };
    const search searches[] = {
        {"kernel linear", false, 1, choose_subkernel, 1, linear},
        {"kernel factored", false, 1, choose_subkernel, 2,
         [](random_matrix &x, const std::vector<int> &rows, const std::vector<int> &cols) {
             int L = 0;
             for (int c : cols)
                 L += array_fetch(int, x.col_cost, c);
             // With 3 functions and columns costing 4 in all this is 2 * 3 - 1 = 5. With a single
             // function the result is -1, whatever the columns cost.
             return (functions(x, rows, cols) - 1) * (L - 1) - 1;
         }},
        {"cube linear (pruned)", true, 2, choose_subcube, 1,
         [](random_matrix &, const std::vector<int> &rows, const std::vector<int> &cols) {
             // With unit costs and values, r * c - r - c equals (r - 1) * (c - 1) - 1, so this is
             // linear in short form: 2 by 3 gives 1 both ways.
             return ((int)rows.size() - 1) * ((int)cols.size() - 1) - 1;
         }},
        {"cube factored", true, 2, choose_subcube, 2,
         [](random_matrix &x, const std::vector<int> &rows, const std::vector<int> &cols) {
             return ((int)cols.size() - 1) * (functions(x, rows, cols) - 1) - 1;
         }},
    };
    // One generator runs through all four searches, so a change to one search's trials alters the
    // matrices of those after it.
    std::mt19937 rng(5);
    for (const search &s : searches)
        for (int trial = 0; trial < 300; trial++) {
            SCOPED_TRACE(std::string(s.name) + ", trial " + std::to_string(trial));
            random_matrix x(rng, s.unit);
            int best;
            bool any = brute_force(x, s.min_rows, s.value, best);
            rect_t *rect = s.choose(x.m, x.row_cost, x.col_cost, s.strategy);
            std::vector<int> rows = rows_of(rect), cols = cols_of(rect);
            if (!any) {
                // No candidate exists when the matrix is empty or, for the cube searches, when no
                // column holds two cells.
                EXPECT_TRUE(cols.empty());
            } else {
                ASSERT_FALSE(rows.empty());
                ASSERT_FALSE(cols.empty());
                for (int r : rows)
                    for (int c : cols)
                        ASSERT_NE(x.cell(r, c), nullptr);
                // Several rectangles may share the best value, so the value is compared and not
                // the rows and columns. The next check ties that value to the rectangle really
                // returned.
                EXPECT_EQ(rect->value, best);
                EXPECT_EQ(s.value(x, rows, cols), rect->value);
            }
            rect_free(rect);
        }
}

TEST(BestRectangle, PingPongGivesARealRectangleOfItsValue) {
    std::mt19937 rng(9);
    for (int trial = 0; trial < 300; trial++) {
        SCOPED_TRACE("trial " + std::to_string(trial));
        random_matrix x(rng, trial % 2 == 0);
        rect_t *rect = ping_pong(x.m, x.row_cost, x.col_cost);
        std::vector<int> rows = rows_of(rect), cols = cols_of(rect);
        if (rows.empty() || cols.empty()) {
            EXPECT_EQ(rect->value, 0);
        } else {
            // A single cell, 1 + 1, does not count as an answer: at least two rows or two columns
            // are wanted.
            EXPECT_GE(rows.size() + cols.size(), 3u);
            for (int r : rows)
                for (int c : cols)
                    ASSERT_NE(x.cell(r, c), nullptr);
            EXPECT_EQ(rect->value, linear(x, rows, cols));
            int best;
            // Ping-pong is a heuristic, so the true best is only an upper bound; one must exist,
            // as a full rectangle was just returned.
            ASSERT_TRUE(brute_force(x, 1, linear, best));
            EXPECT_LE(rect->value, best);
        }
        rect_free(rect);
    }
    EXPECT_FATAL(choose_subcube(nullptr, nullptr, nullptr, 3), "cube",
                 "bad option in choose_subcube");
}

TEST(BestRectangle, KeptWeightsGiveThePingPongOfTheWholeMatrix) {
    std::mt19937 rng(13);
    for (int trial = 0; trial < 100; trial++) {
        SCOPED_TRACE("trial " + std::to_string(trial));
        random_matrix x(rng, trial % 2 == 0);
        ex_weights_t *weights = ex_weights_alloc(x.m, x.row_cost, x.col_cost);
        // Each step compares first and edits afterwards, so step 0 tests the weights as allocated
        // and the edit of step 29 is not compared.
        for (int step = 0; step < 30; step++) {
            rect_t *kept = ex_weights_ping_pong(weights);
            rect_t *fresh = ping_pong(x.m, x.row_cost, x.col_cost);
            ASSERT_EQ(rows_of(kept), rows_of(fresh)) << "step " << step;
            ASSERT_EQ(cols_of(kept), cols_of(fresh)) << "step " << step;
            ASSERT_EQ(kept->value, fresh->value) << "step " << step;
            rect_free(kept);
            rect_free(fresh);
            // Take an element out, or put one in, maybe in a new row or
            // column, as the passes do.
            if (x.m->n_rows > 0 && rng() % 3 != 0) {
                sm_row *row = x.m->first_row;
                for (int k = (int)(rng() % x.m->n_rows); k > 0; k--)
                    row = row->next;
                sm_element *p = row->first;
                for (int k = (int)(rng() % row->length); k > 0; k--)
                    p = p->right;
                // The weights are told while the element is still linked and its cell alive; then
                // the cell goes, then the element that points to it.
                ex_weights_remove(weights, p);
                value_cell_free((value_cell_t *)p->user_data);
                sm_remove_element(x.m, p);
            } else {
                // An index equal to the current count opens a new row or column. Its cost is
                // stored before the weights hear of the element, so that they can find it.
                int r = (int)(rng() % (x.rows + 1)), c = (int)(rng() % (x.cols + 1));
                if (r == x.rows)
                    array_insert(int, x.row_cost, x.rows++, 1 + (int)(rng() % 3));
                if (c == x.cols)
                    array_insert(int, x.col_cost, x.cols++, 1 + (int)(rng() % 3));
                // A taken place leaves the matrix as it is, and the next step compares the same
                // state again. This cannot follow a new cost, since a new row or column has no
                // elements yet.
                if (sm_find(x.m, r, c) != nullptr)
                    continue;
                value_cell_t *cell = value_cell_alloc();
                cell->value = 1 + (int)(rng() % 4);
                sm_element *p = sm_insert(x.m, r, c);
                p->user_data = cell;
                ex_weights_insert(weights, p);
            }
        }
        ex_weights_free(weights);
    }
}

// gkx searches the parts of the kernel-cube matrix that share no row or
// column one at a time: the choice over the whole matrix must be the best of
// the parts' choices, the one met first among equals. Two random matrices
// interleaved (even and odd rows and columns) make such parts, with ties.
TEST(BestRectangle, ExhaustiveChoiceIsTheBestOfThePartsByPlace) {
    std::mt19937 rng(17);
    for (int strategy : {1, 2})
        for (int trial = 0; trial < 200; trial++) {
            SCOPED_TRACE("strategy " + std::to_string(strategy) + ", trial " +
                         std::to_string(trial));
            random_matrix a(rng, trial % 2 == 0), b(rng, trial % 2 == 0);
            // a takes the even places and b the odd ones, so the span is twice the larger: 3 and 5
            // rows give 10. Rows 6 and 8 then have no row of a behind them and get the filler cost
            // 1.
            int rows = 2 * std::max(a.rows, b.rows), cols = 2 * std::max(a.cols, b.cols);
            array_t *row_cost = array_alloc(sizeof(int), rows);
            array_t *col_cost = array_alloc(sizeof(int), cols);
            for (int r = 0; r < rows; r++) {
                random_matrix &x = r % 2 == 0 ? a : b;
                array_insert(int, row_cost, r,
                             r / 2 < x.rows ? array_fetch(int, x.row_cost, r / 2) : 1);
            }
            for (int c = 0; c < cols; c++) {
                random_matrix &x = c % 2 == 0 ? a : b;
                array_insert(int, col_cost, c,
                             c / 2 < x.cols ? array_fetch(int, x.col_cost, c / 2) : 1);
            }
            sm_matrix *whole = sm_alloc(), *part[2] = {sm_alloc(), sm_alloc()};
            for (int k = 0; k < 2; k++)
                for (sm_row *row = (k == 0 ? a : b).m->first_row; row != nullptr; row = row->next)
                    for (sm_element *p = row->first; p != nullptr; p = p->right) {
                        // whole and the parts borrow the cells of a and b, so below they are
                        // released with sm_free alone and the cells go with a and b.
                        sm_insert(whole, 2 * p->row + k, 2 * p->col + k)->user_data = p->user_data;
                        sm_insert(part[k], 2 * p->row + k, 2 * p->col + k)->user_data =
                            p->user_data;
                    }
            rect_t *chosen = choose_subkernel(whole, row_cost, col_cost, strategy);
            rect_t *best = nullptr;
            std::tuple<int, int, int> best_key;
            for (sm_matrix *m : part) {
                if (m->n_rows == 0)
                    continue;
                ex_search_place_t place{false, -1};
                rect_t *r = ex_search_all_placed(m, row_cost, col_cost, strategy, &place);
                // The smallest key wins: the value is negated so that larger comes first, then
                // results not marked single_row go before marked ones, then the earlier place.
                // (-5, 0, 7) beats (-5, 1, 2), which beats (-4, 0, 0).
                std::tuple<int, int, int> key{-r->value, place.single_row ? 1 : 0, place.at};
                if (best == nullptr || key < best_key) {
                    if (best != nullptr)
                        rect_free(best);
                    best = r;
                    best_key = key;
                } else {
                    rect_free(r);
                }
            }
            if (best == nullptr) {
                EXPECT_EQ(whole->n_rows, 0);
            } else {
                // The same rectangle is wanted, not just one of equal value, which is why the key
                // goes on past the value to the place.
                EXPECT_EQ(rows_of(chosen), rows_of(best));
                EXPECT_EQ(cols_of(chosen), cols_of(best));
                EXPECT_EQ(chosen->value, best->value);
                rect_free(best);
            }
            rect_free(chosen);
            sm_free(whole);
            sm_free(part[0]);
            sm_free(part[1]);
            array_free(row_cost);
            array_free(col_cost);
        }
}

} // namespace
