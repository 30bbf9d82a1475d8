#include "foundation/mincov.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <vector>

namespace {

inline int weight_of(const int *weights, int col) {
    return weights != nullptr ? weights[col] : 1;
}

const char *elapsed(const mincov_stats_t *stats) {
    return util_format_msec(util_cpu_msec() - stats->start_msec);
}

struct changes;
mincov_solution_t *independent_set(sm_matrix *A, int *weights, bool *connected);
mincov_solution_t *search(sm_matrix *A, mincov_solution_t *select, int *weights, int lbound,
                          int ubound, int depth, mincov_stats_t *stats, const changes *pending);

// Rows that lost a column and columns that lost a row since the matrix was
// last fully reduced. Only such lines can take part in a dominance that was
// not there before, so the next reduction looks at them alone.
// Lines that gained elements (Gimpel's reduction) can also become dominated
// by, or dominate, lines that did not change: they are looked at both ways.
struct changes {
    std::vector<int> rows, cols;
    std::vector<int> grown_rows, grown_cols;
};

// The noted numbers, each once, into out; `seen` is all zero before and after.
void distinct(std::vector<int> &noted, std::vector<char> &seen, std::vector<int> &out) {
    out.clear();
    for (int k : noted)
        if (!seen[k]) {
            seen[k] = 1;
            out.push_back(k);
        }
    for (int k : out)
        seen[k] = 0;
    noted.clear();
}

void delete_row_noting(sm_matrix *A, int i, std::vector<int> *cols) {
    if (cols != nullptr)
        for (sm_element *p = A->row_index[i]->first; p != nullptr; p = p->right)
            cols->push_back(p->col);
    sm_delete_row(A, i);
}

void delete_col_noting(sm_matrix *A, int j, std::vector<int> *rows) {
    if (rows != nullptr)
        for (sm_element *p = A->col_index[j]->first; p != nullptr; p = p->down)
            rows->push_back(p->row);
    sm_delete_col(A, j);
}

// mincov_solution_take_column, noting the columns of the deleted rows.
void take_column_noting(mincov_solution_t *sol, sm_matrix *A, int *weights, int col,
                        std::vector<int> *cols) {
    mincov_solution_add(sol, weights, col);
    if (col < 0 || col >= A->col_index_size || A->col_index[col] == nullptr)
        return;
    // Deleting the last row also deletes the column header: stop before it.
    sm_col *c = A->col_index[col];
    for (sm_element *p = c->first; p != nullptr;) {
        sm_element *n = p->down;
        delete_row_noting(A, p->row, cols);
        p = n;
    }
}

// Every element of a is in b (both sorted); a is not longer than b.
template <class H, sm_element *sm_element::*NX, int sm_element::*KEY>
inline bool is_subset(const H *a, const H *b) {
    const sm_element *q = b->first;
    int spare = b->length - a->length;
    for (const sm_element *p = a->first; p != nullptr; p = p->*NX) {
        int k = p->*KEY;
        while (q->*KEY < k) {
            if (--spare < 0)
                return false;
            q = q->*NX;
        }
        if (q->*KEY != k)
            return false;
        q = q->*NX;
    }
    return true;
}

inline bool row_subset(const sm_row *a, const sm_row *b) {
    return is_subset<sm_row, &sm_element::right, &sm_element::col>(a, b);
}

inline bool col_subset(const sm_col *a, const sm_col *b) {
    return is_subset<sm_col, &sm_element::down, &sm_element::row>(a, b);
}

// Deletes c when a column of one of its rows dominates it (see
// sm_remove_dominated_cols); the rows of a deleted column are noted.
bool col_dominated(sm_matrix *A, sm_col *c, const int *weights, std::vector<int> *rows) {
    sm_row *shortest = nullptr;
    for (sm_element *p = c->first; p != nullptr; p = p->down) {
        sm_row *r = A->row_index[p->row];
        if (shortest == nullptr || r->length < shortest->length)
            shortest = r;
    }
    for (sm_element *p = shortest->first; p != nullptr; p = p->right) {
        sm_col *d = A->col_index[p->col];
        if (weights != nullptr && weights[c->index] < weights[d->index])
            continue;
        if (!(c->length < d->length || (c->length == d->length && c->index < d->index)))
            continue;
        if (col_subset(c, d)) {
            // every row of c keeps d, so no row empties
            delete_col_noting(A, c->index, rows);
            return true;
        }
    }
    return false;
}

// Deletes every row that r dominates (see sm_remove_dominated_rows); the
// columns of the deleted rows are noted.
int rows_dominated_by(sm_matrix *A, sm_row *r, std::vector<int> *cols) {
    sm_col *shortest = nullptr;
    for (sm_element *p = r->first; p != nullptr; p = p->right) {
        sm_col *c = A->col_index[p->col];
        if (shortest == nullptr || c->length < shortest->length)
            shortest = c;
    }
    int removed = 0;
    // r itself is never deleted here, and the column keeps r's element.
    for (sm_element *p = shortest->first; p != nullptr;) {
        sm_element *n = p->down;
        sm_row *s = A->row_index[p->row];
        if ((r->length < s->length || (r->length == s->length && r->index < s->index)) &&
            row_subset(r, s)) {
            delete_row_noting(A, s->index, cols);
            removed++;
        }
        p = n;
    }
    return removed;
}

// Per-line counters for the two checks below, all zero between uses.
std::vector<int> &counters(size_t size) {
    static std::vector<int> count;
    if (count.size() < size)
        count.resize(size, 0);
    return count;
}

// Deletes s when another row dominates it. A row r lies inside s when all
// its elements are among those counted over the columns of s.
bool row_dominated(sm_matrix *A, sm_row *s, std::vector<int> *cols) {
    std::vector<int> &count = counters(A->row_index_size);
    static std::vector<int> touched;
    touched.clear();
    for (sm_element *p = s->first; p != nullptr; p = p->right)
        for (sm_element *q = A->col_index[p->col]->first; q != nullptr; q = q->down)
            if (count[q->row]++ == 0)
                touched.push_back(q->row);
    bool dominated = false;
    for (int i : touched) {
        sm_row *r = A->row_index[i];
        if (!dominated && r != s && count[i] == r->length &&
            (r->length < s->length || r->index < s->index))
            dominated = true;
        count[i] = 0;
    }
    if (dominated)
        delete_row_noting(A, s->index, cols);
    return dominated;
}

// Deletes every column that d dominates, found by counting over d's rows.
int cols_dominated_by(sm_matrix *A, sm_col *d, const int *weights, std::vector<int> *rows) {
    std::vector<int> &count = counters(A->col_index_size);
    static std::vector<int> touched, beaten;
    touched.clear();
    beaten.clear();
    for (sm_element *p = d->first; p != nullptr; p = p->down)
        for (sm_element *q = A->row_index[p->row]->first; q != nullptr; q = q->right)
            if (count[q->col]++ == 0)
                touched.push_back(q->col);
    for (int j : touched) {
        sm_col *c = A->col_index[j];
        if (c != d && count[j] == c->length &&
            (weights == nullptr || weights[j] >= weights[d->index]) &&
            (c->length < d->length || c->index < d->index))
            beaten.push_back(j);
        count[j] = 0;
    }
    for (int j : beaten)
        delete_col_noting(A, j, rows);
    return (int)beaten.size();
}

// A whole pass tests many pairs, so it first copies the matrix into arrays:
// each row as the dense positions of its columns, each column as those of its
// rows, both sorted, and the lines of the pass also as bit sets over the
// positions of the other kind when that fits in memory. Lines do not change
// during a pass over them (some are deleted, and marked so here), which
// keeps the copy true for the pass.
struct snapshot {
    typedef unsigned long long bits_t;
    std::vector<int> row_start, row_elem, col_start, col_elem, col_pos, fill;
    std::vector<sm_row *> rows;
    std::vector<sm_col *> cols;
    std::vector<char> gone;
    std::vector<bits_t> bits;
    size_t W = 0;

    void build(sm_matrix *A) {
        col_pos.resize(A->col_index_size);
        cols.clear();
        col_start.assign(1, 0);
        for (sm_col *c = A->first_col; c != nullptr; c = c->next) {
            col_pos[c->index] = (int)cols.size();
            cols.push_back(c);
            col_start.push_back(col_start.back() + c->length);
        }
        fill.assign(col_start.begin(), col_start.end() - 1);
        col_elem.resize(col_start.back());
        rows.clear();
        row_start.assign(1, 0);
        row_elem.clear();
        for (sm_row *r = A->first_row; r != nullptr; r = r->next) {
            int i = (int)rows.size();
            rows.push_back(r);
            for (sm_element *p = r->first; p != nullptr; p = p->right) {
                int k = col_pos[p->col];
                row_elem.push_back(k);
                col_elem[fill[k]++] = i;
            }
            row_start.push_back((int)row_elem.size());
        }
    }
    // Bit sets of the lines given by (start, elem) over `width` positions;
    // false when they would take too much memory.
    bool build_bits(const std::vector<int> &start, const std::vector<int> &elem, int width) {
        const size_t max_words = size_t(1) << 22;
        size_t lines = start.size() - 1;
        W = ((size_t)width + 63) / 64;
        if (lines * W > max_words)
            return false;
        bits.assign(lines * W, 0);
        for (size_t i = 0; i < lines; i++)
            for (int e = start[i]; e < start[i + 1]; e++)
                bits[i * W + elem[e] / 64] |= bits_t(1) << (elem[e] % 64);
        return true;
    }
    // Line a inside line b, both of (start, elem).
    bool subset(const std::vector<int> &start, const std::vector<int> &elem, bool by_bits, int a,
                int b) const {
        const int *p = elem.data() + start[a], *pe = elem.data() + start[a + 1];
        if (by_bits) {
            const bits_t *x = bits.data() + (size_t)a * W, *y = bits.data() + (size_t)b * W;
            for (int w = *p / 64, hi = pe[-1] / 64; w <= hi; w++)
                if (x[w] & ~y[w])
                    return false;
            return true;
        }
        const int *q = elem.data() + start[b], *qe = elem.data() + start[b + 1];
        for (; p < pe; p++, q++) {
            while (q < qe && *q < *p)
                q++;
            if (q == qe || *q != *p)
                return false;
        }
        return true;
    }
};

// The passes over all lines. What either one deletes is the same whatever
// the order of the lines visited or of the candidates tried: the lines that
// no other line dominates stay, all others go (dominance is a strict order).
int remove_dominated_cols(sm_matrix *A, const int *weights, std::vector<int> *rows) {
    static snapshot S;
    S.build(A);
    int m = (int)S.cols.size();
    bool by_bits = S.build_bits(S.col_start, S.col_elem, (int)S.rows.size());
    S.gone.assign(m, 0);
    int removed = 0;
    for (int j = 0; j < m; j++) {
        // All columns holding every row of column j are in each of its rows:
        // its shortest row holds the fewest candidates.
        int len = S.col_start[j + 1] - S.col_start[j], shortest = -1, least = 0;
        for (int e = S.col_start[j]; e < S.col_start[j + 1]; e++) {
            int i = S.col_elem[e], l = S.row_start[i + 1] - S.row_start[i];
            if (shortest < 0 || l < least) {
                shortest = i;
                least = l;
            }
        }
        int cj = S.cols[j]->index;
        for (int e = S.row_start[shortest]; e < S.row_start[shortest + 1]; e++) {
            int k = S.row_elem[e];
            if (k == j || S.gone[k])
                continue;
            int lk = S.col_start[k + 1] - S.col_start[k];
            if (weights != nullptr && weights[cj] < weights[S.cols[k]->index])
                continue;
            if (!(len < lk || (len == lk && j < k)))
                continue;
            if (S.subset(S.col_start, S.col_elem, by_bits, j, k)) {
                // every row of j keeps k, so no row empties
                S.gone[j] = 1;
                delete_col_noting(A, cj, rows);
                removed++;
                break;
            }
        }
    }
    return removed;
}

int remove_dominated_rows(sm_matrix *A, std::vector<int> *cols) {
    static snapshot S;
    S.build(A);
    int n = (int)S.rows.size();
    bool by_bits = S.build_bits(S.row_start, S.row_elem, (int)S.cols.size());
    S.gone.assign(n, 0);
    int removed = 0;
    for (int i = 0; i < n; i++) {
        if (S.gone[i])
            continue;
        int len = S.row_start[i + 1] - S.row_start[i], shortest = -1, least = 0;
        for (int e = S.row_start[i]; e < S.row_start[i + 1]; e++) {
            int k = S.row_elem[e], l = S.col_start[k + 1] - S.col_start[k];
            if (shortest < 0 || l < least) {
                shortest = k;
                least = l;
            }
        }
        for (int e = S.col_start[shortest]; e < S.col_start[shortest + 1]; e++) {
            int t = S.col_elem[e];
            if (t == i || S.gone[t])
                continue;
            int lt = S.row_start[t + 1] - S.row_start[t];
            if ((len < lt || (len == lt && i < t)) &&
                S.subset(S.row_start, S.row_elem, by_bits, i, t)) {
                S.gone[t] = 1;
                delete_row_noting(A, S.rows[t]->index, cols);
                removed++;
            }
        }
    }
    return removed;
}

// Dominance and essential columns, repeated until nothing changes. Stops early
// once the selection can no longer beat the bound. With `pending` the matrix
// was fully reduced before the changes it lists; without it, the first passes
// look at every line.
void reduce(sm_matrix *A, mincov_solution_t *select, int *weights, int ubound,
            const changes *pending) {
    static std::vector<char> row_seen, col_seen;
    static std::vector<int> noted_rows, noted_cols, visit;
    if ((int)row_seen.size() < A->row_index_size)
        row_seen.resize(A->row_index_size, 0);
    if ((int)col_seen.size() < A->col_index_size)
        col_seen.resize(A->col_index_size, 0);
    noted_rows.clear();
    noted_cols.clear();
    bool all_cols = pending == nullptr, all_rows = pending == nullptr;
    const std::vector<int> *grown_rows = nullptr, *grown_cols = nullptr;
    if (pending != nullptr) {
        noted_rows = pending->rows;
        noted_cols = pending->cols;
        grown_rows = &pending->grown_rows;
        grown_cols = &pending->grown_cols;
    }
    for (;;) {
        int cols_gone = 0;
        if (all_cols) {
            cols_gone = remove_dominated_cols(A, weights, &noted_rows);
        } else {
            distinct(noted_cols, col_seen, visit);
            for (int j : visit)
                if (A->col_index[j] != nullptr &&
                    col_dominated(A, A->col_index[j], weights, &noted_rows))
                    cols_gone++;
            if (grown_cols != nullptr)
                for (int j : *grown_cols)
                    if (A->col_index[j] != nullptr)
                        cols_gone += cols_dominated_by(A, A->col_index[j], weights, &noted_rows);
        }
        grown_cols = nullptr;
        all_cols = false;
        noted_cols.clear();

        // A row gets down to one element only by losing columns, so after
        // the first full pass only the noted rows need a look.
        sm_row *essential = sm_row_alloc();
        if (all_rows) {
            for (sm_row *r = A->first_row; r != nullptr; r = r->next)
                if (r->length == 1)
                    sm_row_insert(essential, r->first->col);
        } else {
            for (int i : noted_rows) {
                sm_row *r = A->row_index[i];
                if (r != nullptr && r->length == 1)
                    sm_row_insert(essential, r->first->col);
            }
        }
        for (sm_element *p = essential->first; p != nullptr; p = p->right) {
            take_column_noting(select, A, weights, p->col, &noted_cols);
            if (select->cost >= ubound) {
                sm_row_free(essential);
                return;
            }
        }
        int found = essential->length;
        sm_row_free(essential);

        int rows_gone = 0;
        if (all_rows) {
            rows_gone = remove_dominated_rows(A, &noted_cols);
        } else {
            if (grown_rows != nullptr)
                for (int i : *grown_rows)
                    if (A->row_index[i] != nullptr &&
                        row_dominated(A, A->row_index[i], &noted_cols))
                        rows_gone++;
            distinct(noted_rows, row_seen, visit);
            for (int i : visit)
                if (A->row_index[i] != nullptr)
                    rows_gone += rows_dominated_by(A, A->row_index[i], &noted_cols);
        }
        grown_rows = nullptr;
        all_rows = false;
        noted_rows.clear();
        if (cols_gone == 0 && found == 0 && rows_gone == 0)
            return;
    }
}

// Gimpel's reduction of a row {ca, cb} where column ca has exactly one other
// row r2: every other row of cb takes r2's remaining columns, and ca, cb, r1
// and r2 disappear at the price of one unit of cost. Returns false when no
// such row exists; otherwise the search result is stored in *best.
bool gimpel_reduce(sm_matrix *A, mincov_solution_t *select, int *weights, int lbound, int ubound,
                   int depth, mincov_stats_t *stats, mincov_solution_t **best) {
    for (sm_row *r1 = A->first_row; r1 != nullptr; r1 = r1->next) {
        if (r1->length != 2)
            continue;
        int c1 = r1->first->col, c2 = r1->last->col;
        int ca, cb;
        if (A->col_index[c1]->length == 2) {
            ca = c1;
            cb = c2;
        } else if (A->col_index[c2]->length == 2) {
            ca = c2;
            cb = c1;
        } else {
            continue;
        }
        sm_col *col_a = A->col_index[ca];
        int r1_index = r1->index;
        int r2_index = col_a->first->row == r1_index ? col_a->last->row : col_a->first->row;
        sm_row *r2 = A->row_index[r2_index];

        sm_row *saved = sm_row_alloc();
        for (sm_element *p = r2->first; p != nullptr; p = p->right)
            if (p->col != ca)
                sm_row_insert(saved, p->col);
        // A was fully reduced; what changes is the rows of cb other than r1
        // (cb goes, the saved columns come) and the saved columns (r2 goes,
        // those rows come).
        changes changed;
        // The rows of cb gain elements in other columns only, so walking
        // cb's list while inserting is safe.
        for (sm_element *p = A->col_index[cb]->first; p != nullptr; p = p->down)
            if (p->row != r1_index) {
                changed.grown_rows.push_back(p->row);
                for (sm_element *q = saved->first; q != nullptr; q = q->right)
                    sm_insert(A, p->row, q->col);
            }
        for (sm_element *q = saved->first; q != nullptr; q = q->right)
            changed.grown_cols.push_back(q->col);
        changed.rows = changed.grown_rows;
        changed.cols = changed.grown_cols;
        sm_delete_col(A, ca);
        sm_delete_col(A, cb);
        sm_delete_row(A, r1_index);
        sm_delete_row(A, r2_index);

        stats->gimpel_count++;
        stats->gimpel_offset++;
        mincov_solution_t *result =
            search(A, select, weights, lbound - 1, ubound - 1, depth, stats, &changed);
        stats->gimpel_offset--;
        if (result != nullptr) {
            if (sm_row_intersects(result->columns, saved))
                mincov_solution_add(result, weights, cb);
            else
                mincov_solution_add(result, weights, ca);
        }
        sm_row_free(saved);
        *best = result;
        return true;
    }
    return false;
}

mincov_solution_t *search(sm_matrix *A, mincov_solution_t *select, int *weights, int lbound,
                          int ubound, int depth, mincov_stats_t *stats, const changes *pending) {
    stats->node_count++;
    if (depth > stats->deepest)
        stats->deepest = depth;
    bool traced = stats->trace && depth <= stats->trace_depth;

    reduce(A, select, weights, ubound, pending);
    if (select->cost >= ubound)
        return nullptr;

    if (weights == nullptr) {
        mincov_solution_t *best;
        if (gimpel_reduce(A, select, weights, lbound, ubound, depth, stats, &best))
            return best;
    }

    bool connected;
    mincov_solution_t *indep = independent_set(A, weights, &connected);
    int lb_new = select->cost + indep->cost;
    if (lb_new < lbound)
        lb_new = lbound;
    int pick = mincov_select_column(A, weights, indep);
    mincov_solution_free(indep);
    if (depth == 0)
        stats->lower_bound = lb_new + stats->gimpel_offset;

    int off = stats->gimpel_offset;
    if (traced) {
        std::printf("ABSMIN[%2d]%s", depth, stats->in_component ? "*" : " ");
        std::printf(" %3dx%3d sel=%3d bnd=%3d lb=%3d %12s ", A->n_rows, A->n_cols,
                    select->cost + off, ubound + off, lb_new + off, elapsed(stats));
    }

    if (lb_new >= ubound) {
        if (traced)
            std::printf("bounded\n");
        return nullptr;
    }

    if (A->n_rows == 0) {
        mincov_solution_t *best = mincov_solution_dup(select);
        if (traced)
            std::printf("BEST\n");
        if (stats->trace && stats->in_component == 0)
            std::printf("new 'best' solution %d at level %d (time is %s)\n", best->cost + off,
                        depth, elapsed(stats));
        return best;
    }

    sm_matrix *left, *right;
    if (!connected && sm_split_components(A, &left, &right)) {
        if (left->n_cols > right->n_cols) {
            sm_matrix *t = left;
            left = right;
            right = t;
        }
        if (traced)
            std::printf("comp %d %d\n", left->n_rows, right->n_rows);
        stats->component_count++;
        // Each block is as reduced as A was: lines of different blocks share
        // nothing, so neither can dominate the other.
        changes none;
        mincov_solution_t *start = mincov_solution_new();
        stats->in_component++;
        mincov_solution_t *part =
            search(left, start, weights, 0, ubound - select->cost, depth + 1, stats, &none);
        stats->in_component--;
        sm_free(left);
        mincov_solution_free(start);
        mincov_solution_t *best = nullptr;
        if (part != nullptr) {
            for (sm_element *p = part->columns->first; p != nullptr; p = p->right)
                mincov_solution_add(select, weights, p->col);
            mincov_solution_free(part);
            best = search(right, select, weights, lb_new, ubound, depth + 1, stats, &none);
        }
        sm_free(right);
        return best;
    }

    if (traced)
        std::printf("pick=%d\n", pick);

    // Neither A nor select is looked at again after the last branch taken
    // from this node (the caller only releases them), so that branch works
    // on them directly instead of on copies.
    // A is fully reduced here, so each branch tells its search what changed.
    if (stats->heuristic) {
        changes taken;
        take_column_noting(select, A, weights, pick, &taken.cols);
        return search(A, select, weights, lb_new, ubound, depth + 1, stats, &taken);
    }
    sm_matrix *A1 = sm_dup(A);
    mincov_solution_t *select1 = mincov_solution_dup(select);
    changes taken;
    take_column_noting(select1, A1, weights, pick, &taken.cols);
    mincov_solution_t *best1 =
        search(A1, select1, weights, lb_new, ubound, depth + 1, stats, &taken);
    sm_free(A1);
    mincov_solution_free(select1);
    if (best1 != nullptr && best1->cost < ubound)
        ubound = best1->cost;
    if (best1 != nullptr && best1->cost == lb_new)
        return best1;

    changes dropped;
    delete_col_noting(A, pick, &dropped.rows);
    mincov_solution_t *best2 =
        search(A, select, weights, lb_new, ubound, depth + 1, stats, &dropped);
    return mincov_solution_cheaper(best1, best2);
}

} // namespace

sm_row *mincov(sm_matrix *A, int *weights, int heuristic, int debug_level) {
    if (A->n_rows <= 0)
        return sm_row_alloc();

    mincov_stats_t stats;
    stats.trace = debug_level > 0;
    stats.trace_depth = debug_level;
    stats.deepest = -1;
    stats.node_count = 0;
    stats.in_component = 0;
    stats.component_count = 0;
    stats.gimpel_count = 0;
    stats.gimpel_offset = 0;
    stats.start_msec = util_cpu_msec();
    stats.heuristic = heuristic;
    stats.lower_bound = -1;

    int nelem = sm_num_elements(A);
    int ubound = 1;
    for (sm_col *c = A->first_col; c != nullptr; c = c->next)
        ubound += weight_of(weights, c->index);

    sm_matrix *A1 = sm_dup(A);
    mincov_solution_t *select = mincov_solution_new();
    mincov_solution_t *best = search(A1, select, weights, 0, ubound, 0, &stats, nullptr);
    sm_free(A1);
    mincov_solution_free(select);

    if (debug_level > 0) {
        if (heuristic) {
            std::printf("**** heuristic covering ...\n");
            std::printf("lower bound = %d\n", stats.lower_bound);
        }
        std::printf("matrix     = %d by %d with %d elements (%4.3f%%)\n", A->n_rows, A->n_cols,
                    nelem, (double)nelem / ((double)A->n_rows * (double)A->n_cols) * 100.0);
        std::printf("cover size = %d elements\n", best != nullptr ? best->columns->length : 0);
        std::printf("cover cost = %d\n", best != nullptr ? best->cost : 0);
        std::printf("time       = %s\n", elapsed(&stats));
        std::printf("components = %d\n", stats.component_count);
        std::printf("gimpel     = %d\n", stats.gimpel_count);
        std::printf("nodes      = %d\n", stats.node_count);
        std::printf("max_depth  = %d\n", stats.deepest);
    }

    sm_row *cover = best != nullptr ? sm_row_dup(best->columns) : sm_row_alloc();
    if (!mincov_verify(A, cover))
        util_fail("mincov", "mincov: internal error -- cover verification failed\n");
    if (best != nullptr)
        mincov_solution_free(best);
    return cover;
}

// ---- solutions ----------------------------------------------------------------

mincov_solution_t *mincov_solution_new() {
    mincov_solution_t *sol = ALLOC(mincov_solution_t, 1);
    sol->columns = sm_row_alloc();
    sol->cost = 0;
    return sol;
}

void mincov_solution_free(mincov_solution_t *sol) {
    sm_row_free(sol->columns);
    FREE(sol);
}

mincov_solution_t *mincov_solution_dup(mincov_solution_t *sol) {
    mincov_solution_t *d = ALLOC(mincov_solution_t, 1);
    d->columns = sm_row_dup(sol->columns);
    d->cost = sol->cost;
    return d;
}

void mincov_solution_add(mincov_solution_t *sol, int *weights, int col) {
    sm_row_insert(sol->columns, col);
    sol->cost += weight_of(weights, col);
}

void mincov_solution_take_column(mincov_solution_t *sol, sm_matrix *A, int *weights, int col) {
    take_column_noting(sol, A, weights, col, nullptr);
}

void mincov_solution_drop_column(mincov_solution_t *, sm_matrix *A, int *, int col) {
    sm_delete_col(A, col);
}

mincov_solution_t *mincov_solution_cheaper(mincov_solution_t *a, mincov_solution_t *b) {
    if (a == nullptr)
        return b;
    if (b == nullptr)
        return a;
    if (b->cost < a->cost) {
        mincov_solution_free(a);
        return b;
    }
    mincov_solution_free(b);
    return a;
}

// ---- matrix operations of the search ---------------------------------------------

int sm_remove_dominated_rows(sm_matrix *A) {
    return remove_dominated_rows(A, nullptr);
}

int sm_remove_dominated_cols(sm_matrix *A, int *weights) {
    return remove_dominated_cols(A, weights, nullptr);
}

int sm_split_components(sm_matrix *A, sm_matrix **first, sm_matrix **second) {
    if (A->n_rows == 0)
        return 0;
    for (sm_row *r = A->first_row; r != nullptr; r = r->next)
        r->mark = 0;
    for (sm_col *c = A->first_col; c != nullptr; c = c->next)
        c->mark = 0;

    // Depth-first search from the first row over an explicit stack, so that
    // long chains cannot exhaust the call stack. Which rows and columns it
    // reaches does not depend on the order of the visits. The tests for a
    // visit look at arrays by number rather than at the headers.
    static std::vector<char> row_seen, col_seen;
    static std::vector<int> stack;
    row_seen.assign(A->row_index_size, 0);
    col_seen.assign(A->col_index_size, 0);
    int rows_marked = 0, cols_marked = 0;
    stack.clear();
    A->first_row->mark = 1;
    row_seen[A->first_row->index] = 1;
    rows_marked++;
    stack.push_back(A->first_row->index);
    while (!stack.empty()) {
        if (rows_marked == A->n_rows || cols_marked == A->n_cols)
            return 0;
        sm_row *r = A->row_index[stack.back()];
        stack.pop_back();
        for (sm_element *p = r->first; p != nullptr; p = p->right) {
            if (col_seen[p->col])
                continue;
            col_seen[p->col] = 1;
            sm_col *c = A->col_index[p->col];
            c->mark = 1;
            cols_marked++;
            for (sm_element *q = c->first; q != nullptr; q = q->down) {
                if (!row_seen[q->row]) {
                    row_seen[q->row] = 1;
                    A->row_index[q->row]->mark = 1;
                    rows_marked++;
                    stack.push_back(q->row);
                }
            }
        }
    }
    if (rows_marked == A->n_rows || cols_marked == A->n_cols)
        return 0;

    sm_matrix *L = sm_alloc(), *R = sm_alloc();
    for (sm_row *r = A->first_row; r != nullptr; r = r->next)
        sm_insert_row(r->mark ? L : R, r);
    *first = L;
    *second = R;
    return 1;
}

sm_matrix *mincov_row_graph(sm_matrix *A) {
    sm_matrix *B = sm_alloc();
    if (A->last_row != nullptr)
        sm_resize(B, A->last_row->index, A->last_row->index);
    std::vector<int> adjacent;
    for (sm_row *r = A->first_row; r != nullptr; r = r->next) {
        for (sm_element *p = r->first; p != nullptr; p = p->right)
            for (sm_element *q = A->col_index[p->col]->first; q != nullptr; q = q->down)
                A->row_index[q->row]->mark = 0;
        adjacent.clear();
        for (sm_element *p = r->first; p != nullptr; p = p->right)
            for (sm_element *q = A->col_index[p->col]->first; q != nullptr; q = q->down) {
                sm_row *s = A->row_index[q->row];
                if (!s->mark) {
                    s->mark = 1;
                    adjacent.push_back(s->index);
                }
            }
        // In increasing order every insertion into the row is an append.
        std::sort(adjacent.begin(), adjacent.end());
        for (int j : adjacent)
            sm_insert(B, r->index, j);
    }
    return B;
}

void sm_insert_row(sm_matrix *A, sm_row *row) {
    for (sm_element *p = row->first; p != nullptr; p = p->right)
        sm_insert(A, row->index, p->col);
}

int mincov_verify(sm_matrix *A, sm_row *cover) {
    std::vector<char> chosen(A->col_index_size, 0);
    for (sm_element *p = cover->first; p != nullptr; p = p->right)
        if (p->col >= 0 && p->col < A->col_index_size)
            chosen[p->col] = 1;
    for (sm_row *r = A->first_row; r != nullptr; r = r->next) {
        bool hit = false;
        for (sm_element *p = r->first; p != nullptr && !hit; p = p->right)
            hit = chosen[p->col] != 0;
        if (!hit)
            return 0;
    }
    return 1;
}

namespace {

int least_weight(sm_row *row, const int *weights) {
    if (weights == nullptr)
        return 1;
    int least = weights[row->first->col];
    for (sm_element *p = row->first->right; p != nullptr; p = p->right)
        if (weights[p->col] < least)
            least = weights[p->col];
    return least;
}

} // namespace

namespace {

// The first live row in row order with the fewest live neighbours, kept by a
// tournament over the row positions: each inner node holds the winner of its
// two halves. Dead rows have degree INT_MAX.
struct least_first {
    std::vector<int> tree;
    const int *degree = nullptr;
    int P = 1;

    int winner(int a, int b) const {
        return degree[a] < degree[b] || (degree[a] == degree[b] && a < b) ? a : b;
    }
    // degree[n] must be INT_MAX: it fills the leaves beyond the rows.
    void build(const int *deg, int n) {
        degree = deg;
        for (P = 1; P < n; P *= 2)
            ;
        tree.resize(2 * (size_t)P);
        for (int i = 0; i < P; i++)
            tree[P + i] = i < n ? i : n;
        rebuild();
    }
    void rebuild() {
        for (int x = P - 1; x >= 1; x--)
            tree[x] = winner(tree[2 * x], tree[2 * x + 1]);
    }
    // Row i's degree went down: it can only win more nodes on its way up.
    void lowered(int i) {
        for (int x = (P + i) / 2; x >= 1; x /= 2) {
            if (tree[x] != i) {
                if (winner(tree[x], i) != i)
                    return;
                tree[x] = i;
            }
        }
    }
    // Row i died, and no other row changed since the tree was last right:
    // only the nodes it won are played again.
    void died(int i) {
        for (int x = (P + i) / 2; x >= 1 && tree[x] == i; x /= 2)
            tree[x] = winner(tree[2 * x], tree[2 * x + 1]);
    }
    // Many changes are cheaper to replay as a whole.
    bool many(size_t changes) const { return changes > (size_t)P / 4; }
    int best() const { return tree[1]; }
};

} // namespace

namespace {

// Union-find over column positions, halving the paths.
int root_of(std::vector<int> &parent, int k) {
    while (parent[k] != k)
        k = parent[k] = parent[parent[k]];
    return k;
}

// The greedy independent set over the row graph, computed without building
// mincov_row_graph's matrix: the same picks as deleting rows and columns of
// that matrix, at a fraction of the cost (this runs at every search node).
// The matrix is first copied into arrays. The live neighbours of a row are
// found either as the union of bit sets of its columns' live rows, or from
// adjacency lists, whichever the sizes make cheaper. With `connected`, it also
// tells from the same copy whether sm_split_components would find the matrix
// connected.
mincov_solution_t *independent_set(sm_matrix *A, int *weights, bool *connected) {
    typedef unsigned long long bits_t;
    mincov_solution_t *indep = mincov_solution_new();
    int n = A->n_rows, m = A->n_cols;
    if (connected != nullptr)
        *connected = true;
    if (n == 0)
        return indep;
    static snapshot S;
    static std::vector<bits_t> colbits, acc;
    static std::vector<int> row_start, rowcols, adj, adj_start, degree, touched, seen, killed,
        picked, parent;
    static std::vector<sm_row *> rows;

    // The sets are padded to whole groups of four words, so the unrolled
    // loop below needs no tail.
    const size_t max_words = size_t(1) << 22;
    size_t W = ((size_t)n + 255) / 256 * 4;
    double pairs = 0, elements = 0; // pairs: the work of the adjacency lists
    for (sm_col *c = A->first_col; c != nullptr; c = c->next) {
        pairs += (double)c->length * c->length;
        elements += c->length;
    }
    bool by_bits = (size_t)m * W <= max_words && (2.0 * elements + m) * (double)W <= 4.0 * pairs;

    degree.resize(n + 1);
    degree[n] = INT_MAX;
    if (by_bits) {
        S.col_pos.resize(A->col_index_size);
        int k = 0;
        for (sm_col *c = A->first_col; c != nullptr; c = c->next)
            S.col_pos[c->index] = k++;
        colbits.assign((size_t)m * W, 0);
        rows.clear();
        row_start.assign(1, 0);
        rowcols.clear();
        for (sm_row *r = A->first_row; r != nullptr; r = r->next) {
            int i = (int)rows.size();
            rows.push_back(r);
            for (sm_element *p = r->first; p != nullptr; p = p->right) {
                size_t base = (size_t)S.col_pos[p->col] * W;
                rowcols.push_back((int)base);
                colbits[base + i / 64] |= bits_t(1) << (i % 64);
            }
            row_start.push_back((int)rowcols.size());
        }
        acc.resize(W);
    } else {
        S.build(A);
        rows = S.rows;
        row_start = S.row_start;
        seen.assign(n, -1);
        adj_start.resize(n + 1);
        adj.clear();
        for (int i = 0; i < n; i++) {
            adj_start[i] = (int)adj.size();
            for (int e = S.row_start[i]; e < S.row_start[i + 1]; e++) {
                int k = S.row_elem[e];
                for (int f = S.col_start[k]; f < S.col_start[k + 1]; f++) {
                    int j = S.col_elem[f];
                    if (seen[j] != i) {
                        seen[j] = i;
                        adj.push_back(j);
                    }
                }
            }
        }
        adj_start[n] = (int)adj.size();
    }
    if (connected != nullptr) {
        // Every row holds an element, so the rows hang together exactly when
        // all columns fall into one class of the rows' unions.
        parent.resize(m);
        for (int k = 0; k < m; k++)
            parent[k] = k;
        int classes = m;
        for (int i = 0; i < n; i++) {
            int e = row_start[i], first = by_bits ? rowcols[e] / (int)W : S.row_elem[e];
            int a = root_of(parent, first);
            for (e++; e < row_start[i + 1]; e++) {
                int b = root_of(parent, by_bits ? rowcols[e] / (int)W : S.row_elem[e]);
                if (a != b) {
                    parent[b] = a;
                    classes--;
                }
            }
        }
        *connected = classes == 1;
    }
    // The live neighbours of row i into acc.
    auto neighbours = [&](int i) {
        const int *c = rowcols.data() + row_start[i], *end = rowcols.data() + row_start[i + 1];
        bits_t *__restrict dst = acc.data();
        const bits_t *__restrict src = colbits.data() + *c;
        for (size_t w = 0; w < W; w++)
            dst[w] = src[w];
        for (c++; c < end; c++) {
            src = colbits.data() + *c;
            for (size_t w = 0; w < W; w += 4) {
                dst[w] |= src[w];
                dst[w + 1] |= src[w + 1];
                dst[w + 2] |= src[w + 2];
                dst[w + 3] |= src[w + 3];
            }
        }
    };
    for (int i = 0; i < n; i++) {
        if (by_bits) {
            neighbours(i);
            int d = 0;
            for (size_t w = 0; w < W; w++)
                d += __builtin_popcountll(acc[w]);
            degree[i] = d;
        } else {
            degree[i] = adj_start[i + 1] - adj_start[i];
        }
    }
    // With bit sets each pick kills many rows, so there are few picks and a
    // scan of the live rows finds the next one cheapest; the sparse tables of
    // the adjacency lists take many picks that each change little, which the
    // tournament follows.
    static least_first queue;
    static std::vector<int> live;
    if (by_bits) {
        live.resize(n);
        for (int i = 0; i < n; i++)
            live[i] = i;
    } else {
        queue.build(degree.data(), n);
    }
    picked.clear();
    for (;;) {
        int pick;
        if (by_bits) {
            // The first live row with the fewest live neighbours; the dead
            // ones leave the list on the way.
            pick = n;
            size_t kept = 0;
            for (size_t q = 0; q < live.size(); q++) {
                int i = live[q];
                if (degree[i] == INT_MAX)
                    continue;
                live[kept++] = i;
                if (degree[i] < degree[pick])
                    pick = i;
            }
            live.resize(kept);
        } else {
            pick = queue.best();
        }
        if (degree[pick] == INT_MAX)
            break;
        indep->cost += least_weight(rows[pick], weights);
        picked.push_back(rows[pick]->index);

        // Every live neighbour of the pick dies, then each one takes one off
        // the degree of each of its own live neighbours.
        killed.clear();
        if (by_bits) {
            neighbours(pick);
            for (size_t w = 0; w < W; w++)
                for (bits_t x = acc[w]; x != 0; x &= x - 1)
                    killed.push_back((int)(w * 64) + __builtin_ctzll(x));
            for (int j : killed) {
                bits_t bit = bits_t(1) << (j % 64);
                for (int e = row_start[j]; e < row_start[j + 1]; e++)
                    colbits[rowcols[e] + j / 64] &= ~bit;
                degree[j] = INT_MAX;
            }
            for (int j : killed) {
                neighbours(j);
                for (size_t w = 0; w < W; w++)
                    for (bits_t x = acc[w]; x != 0; x &= x - 1)
                        degree[(int)(w * 64) + __builtin_ctzll(x)]--;
            }
        } else {
            touched.clear();
            bool bulk = queue.many(adj_start[pick + 1] - adj_start[pick]);
            for (int e = adj_start[pick]; e < adj_start[pick + 1]; e++) {
                int j = adj[e];
                if (degree[j] != INT_MAX) {
                    degree[j] = INT_MAX;
                    killed.push_back(j);
                    if (!bulk)
                        queue.died(j);
                }
            }
            for (int j : killed)
                for (int e = adj_start[j]; e < adj_start[j + 1]; e++) {
                    int k = adj[e];
                    if (degree[k] != INT_MAX) {
                        degree[k]--;
                        touched.push_back(k);
                    }
                }
            if (bulk || queue.many(touched.size())) {
                queue.rebuild();
            } else {
                for (int k : touched)
                    queue.lowered(k);
            }
        }
    }
    // Picks were made in no particular order of row number.
    std::sort(picked.begin(), picked.end());
    for (int i : picked)
        sm_row_insert(indep->columns, i);
    return indep;
}

} // namespace

mincov_solution_t *mincov_independent_set(sm_matrix *A, int *weights) {
    return independent_set(A, weights, nullptr);
}

int mincov_select_column(sm_matrix *A, int *weights, mincov_solution_t *indep) {
    // Candidates are marked by column number, then visited along the column
    // chain, which gives them in increasing order without a sorted insert.
    static std::vector<char> candidate;
    if (indep != nullptr) {
        candidate.assign(A->col_index_size, 0);
        for (sm_element *p = indep->columns->first; p != nullptr; p = p->right)
            for (sm_element *q = A->row_index[p->col]->first; q != nullptr; q = q->right)
                candidate[q->col] = 1;
    }
    // Each row's share of a column's score, worked out once per row.
    static std::vector<double> share;
    share.resize(A->row_index_size);
    for (sm_row *r = A->first_row; r != nullptr; r = r->next)
        share[r->index] = 1.0 / (r->length - 1);
    int best = -1;
    double best_score = -1.0;
    for (sm_col *c = A->first_col; c != nullptr; c = c->next) {
        if (indep != nullptr && !candidate[c->index])
            continue;
        double score = 0.0;
        for (sm_element *q = c->first; q != nullptr; q = q->down)
            score += share[q->row];
        if (weights != nullptr)
            score /= weights[c->index];
        if (score > best_score) {
            best_score = score;
            best = c->index;
        }
    }
    return best;
}

set_t sf_mincov(set_family_t *F) {
    sm_matrix *A = sm_alloc();
    int data_words = F->words_per_set - 1;
    for (int i = 0; i < F->count; i++) {
        set_t s = sf_set(F, i);
        // Columns in increasing order, so every insertion appends.
        for (int w = 0; w < data_words; w++)
            for (util_word_t x = s[1 + w]; x != 0; x &= x - 1)
                sm_insert(A, i, w * 32 + __builtin_ctz(x));
    }
    sm_row *cover = mincov(A, nullptr, 1, 0);
    sm_free(A);
    set_t result = set_new(F->sf_size);
    for (sm_element *p = cover->first; p != nullptr; p = p->right)
        set_insert(result, p->col);
    sm_row_free(cover);
    return result;
}
