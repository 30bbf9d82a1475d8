// Don't-care filters: the cubes of a node and of its don't-care set in one
// sparse matrix (rows are cubes, columns variables), trimmed to the
// don't-care cubes that are likely to help the minimizer.
#include "restructure/simplify.h"

#include "foundation/set.h"
#include "foundation/util.h"
#include "network/node_algebra.h"
#include "shell/shell.h"

#include <algorithm>
#include <cstdint>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace {

// These tags sit in a row's user_data and are the one thing that tells a node cube from a
// don't-care cube. Code that asks is_node_row treats a row with any other tag as a don't-care row,
// which the filters may delete.
constexpr std::intptr_t kNodeRow = 1;
constexpr std::intptr_t kDcRow = 2;

std::intptr_t word(const void *p) {
    return (std::intptr_t)p;
}

bool is_node_row(const sm_row *row) {
    return word(row->user_data) == kNodeRow;
}

// Gives 1 for the plain variable and 0 for its complement, as simp_sm_build stored them; any other
// value means the element was not filled in by it.
int phase_of(const sm_element *e) {
    std::intptr_t w = word(e->user_data);
    if (w != 0 && w != 1)
        util_fail("simp_sm", "bad sm_element_data");
    return (int)w;
}

// The columns holding an element of a node row.
std::vector<char> node_support(sm_matrix *m) {
    // Sized by the column index range, not by the node's fanin count, because outside() also looks
    // up columns that only don't-care rows use. The filters delete don't-care rows alone, so one
    // result holds for a whole filter.
    std::vector<char> support(m->col_index_size > 0 ? m->col_index_size : 0, 0);
    for (sm_row *row = m->first_row; row != nullptr; row = row->next)
        if (is_node_row(row))
            for (sm_element *e = row->first; e != nullptr; e = e->right)
                support[e->col] = 1;
    return support;
}

// The result runs from 0 to row->length; equality with the length means that the row shares no
// variable with the node.
int outside(const sm_row *row, const std::vector<char> &support) {
    int count = 0;
    for (sm_element *e = row->first; e != nullptr; e = e->right)
        if (!support[e->col])
            count++;
    return count;
}

// Deletes the don't-care rows the predicate rejects; the debug lines list
// them.
template <class Keep> void delete_dc_rows(sm_matrix *m, bool report, Keep keep) {
    // Indices are collected first and deleted afterwards. Deleting during the walk would
    // invalidate row->next, and a predicate that inspects other rows needs to see the matrix
    // unchanged.
    std::vector<int> doomed;
    for (sm_row *row = m->first_row; row != nullptr; row = row->next)
        if (!is_node_row(row) && !keep(row))
            doomed.push_back(row->index);
    if (report && simp_debug) {
        std::fputs("rows deleted : ", zebout);
        for (int r : doomed)
            std::fprintf(zebout, "%d ", r);
        std::fputs("\n", zebout);
    }
    for (int r : doomed)
        sm_delete_row(m, r);
}

// One cube over the fanins from (fanin index, phase) pairs.
void add_cube(set_family_t *F, int n, const std::vector<std::pair<int, int>> &literals) {
    // Two bits stand for each variable, and a full pair means the variable is absent. With n = 2
    // and the pair (0, 1), bit 0 is removed: variable 0 then reads 2, the positive literal, and
    // variable 1 still reads 3. Without pairs the cube stays full and covers everything.
    set_t cube = set_fill(set_new(2 * n), 2 * n);
    for (auto [i, phase] : literals)
        set_remove(cube, 2 * i + (phase ? 0 : 1));
    sf_add_set(F, cube);
    set_free(cube);
}

node_t *node_from_cover(std::vector<node_t *> &fanins, set_family_t *F) {
    int n = (int)fanins.size();
    node_t *node = node_alloc();
    // The node is handed a duplicate of the fanin array because the vector keeps its own storage.
    // F is handed over as it is, and the callers do not free it.
    node_replace_internal(node, node_array_dup(fanins.data(), n), n, F);
    return node;
}

// The matrix of (node, dc) with only the dc rows that have at most k
// elements outside the node's support, back as a node; dc is consumed.
node_t *keep_near_support(node_t *dc, node_t *node, int k) {
    sm_matrix *m = simp_sm_build(node, dc);
    std::vector<char> support = node_support(m);
    delete_dc_rows(m, false, [&](sm_row *row) { return outside(row, support) <= k; });
    node_t *result = simp_sm_to_node(m);
    simp_sm_free(m);
    node_free(dc);
    return result;
}

} // namespace

// The node's fanins take the first columns in order, then the don't-care fanins not seen yet. For
// a node over a, b and a don't-care set over b, c the columns are a = 0, b = 1, c = 2, so a shared
// variable shares its column.
sm_matrix *simp_sm_build(node_t *node, node_t *dc) {
    sm_matrix *m = sm_alloc();
    std::unordered_map<node_t *, int> column;
    std::vector<node_t *> by_column;
    for (int j = 0; j < node->nin; j++) {
        column.emplace(node->fanin[j], j);
        by_column.push_back(node->fanin[j]);
    }
    for (int j = 0; j < dc->nin; j++)
        if (column.emplace(dc->fanin[j], (int)by_column.size()).second)
            by_column.push_back(dc->fanin[j]);

    auto add_rows = [&](node_t *f, int first_row, std::intptr_t kind) {
        int cubes = f->F != nullptr ? f->F->count : 0;
        for (int k = 0; k < cubes; k++) {
            set_t cube = node_get_cube(f, k);
            int row = first_row + k;
            for (int j = 0; j < f->nin; j++) {
                // Codes 1 and 2 are the complemented and the positive literal, and 3 is a variable
                // the cube does not mention, which gets no element. Code 0 would make the cube
                // empty and is refused.
                int v = node_get_literal(cube, j);
                if (v == 0)
                    util_fail("simp_sm", "bad literal");
                if (v == 3)
                    continue;
                sm_element *e = sm_insert(m, row, column[f->fanin[j]]);
                e->user_data = (void *)(std::intptr_t)(v == 2 ? 1 : 0);
            }
            // Rows come into being through sm_insert, so a cube without literals has no row to
            // tag.
            if (m->row_index_size > row && m->row_index[row] != nullptr)
                m->row_index[row]->user_data = (void *)kind;
        }
    };
    add_rows(node, 0, kNodeRow);
    // Don't-care rows are numbered after the node's cubes so that the two cannot collide: with
    // three node cubes they start at row 3.
    add_rows(dc, node->F != nullptr ? node->F->count : 0, kDcRow);
    // Done after both covers are entered, since a column exists only once an element was inserted
    // in it.
    for (sm_col *col = m->first_col; col != nullptr; col = col->next)
        col->user_data = by_column[col->index];
    return m;
}

void simp_sm_free(sm_matrix *matrix) {
    sm_free(matrix);
}

// Removes the node's rows from the matrix itself, so no filter that compares against the node can
// run on it afterwards.
node_t *simp_sm_to_node(sm_matrix *matrix) {
    std::vector<int> doomed;
    for (sm_row *row = matrix->first_row; row != nullptr; row = row->next)
        if (is_node_row(row))
            doomed.push_back(row->index);
    for (int r : doomed)
        sm_delete_row(matrix, r);

    std::vector<node_t *> fanins;
    std::unordered_map<int, int> position;
    for (sm_col *col = matrix->first_col; col != nullptr; col = col->next) {
        // A column that lost its rows must not become a fanin. The remaining ones are renumbered
        // densely: if columns 1 and 3 are left, they become fanins 0 and 1.
        if (col->length == 0)
            continue;
        position[col->index] = (int)fanins.size();
        fanins.push_back((node_t *)col->user_data);
    }
    int n = (int)fanins.size();
    // When no don't-care row is left, n is 0 and the cover stays empty, which is the constant 0:
    // no don't cares.
    set_family_t *F = sf_new(matrix->n_rows, 2 * n);
    for (sm_row *row = matrix->first_row; row != nullptr; row = row->next) {
        std::vector<std::pair<int, int>> literals;
        for (sm_element *e = row->first; e != nullptr; e = e->right)
            literals.emplace_back(position[e->col], phase_of(e));
        add_cube(F, n, literals);
    }
    return node_from_cover(fanins, F);
}

void simp_sm_print(sm_matrix *matrix) {
    std::fputs("\n   ", zebout);
    for (sm_col *col = matrix->first_col; col != nullptr; col = col->next)
        std::fprintf(zebout, "%3s", node_name((node_t *)col->user_data));
    std::fputs("\n", zebout);
    for (sm_row *row = matrix->first_row; row != nullptr; row = row->next) {
        std::fprintf(zebout, " %c ", is_node_row(row) ? 'f' : 'd');
        // The element pointer moves only on a match, which relies on the row and the column list
        // both being in ascending column order.
        sm_element *e = row->first;
        for (sm_col *col = matrix->first_col; col != nullptr; col = col->next) {
            if (e != nullptr && e->col == col->index) {
                std::fputs(phase_of(e) ? "  1" : "  0", zebout);
                e = e->right;
            } else {
                std::fputs("  .", zebout);
            }
        }
        std::fputs("\n", zebout);
    }
}

// Deletes don't-care rows whose link to the node hangs on a single column. With the node on
// columns 0 and 1, row A on 0, 1, 2 and row B on 2, 3, banning column 2 still reaches A through 0
// but cuts off B, so B goes.
void simp_sm_filter_exact(sm_matrix *m) {
    std::unordered_set<int> excluded_once;
    for (;;) {
        // Picks the longest column not banned yet, the first one on a tie. Lengths are read anew
        // in each pass because earlier deletions shorten columns; as no index is banned twice, the
        // loop ends.
        sm_col *excluded = nullptr;
        for (sm_col *col = m->first_col; col != nullptr; col = col->next)
            if (excluded_once.count(col->index) == 0 &&
                (excluded == nullptr || col->length > excluded->length))
                excluded = col;
        if (excluded == nullptr)
            break;
        int banned = excluded->index;
        excluded_once.insert(banned);

        // Rows reachable from the node's rows without passing through the
        // excluded column.
        for (sm_row *row = m->first_row; row != nullptr; row = row->next)
            row->mark = 0;
        // Marks are stored in the matrix and would otherwise carry over from the previous pass.
        for (sm_col *col = m->first_col; col != nullptr; col = col->next)
            col->mark = 0;
        std::vector<sm_row *> work;
        for (sm_row *row = m->first_row; row != nullptr; row = row->next)
            if (is_node_row(row)) {
                row->mark = 1;
                work.push_back(row);
            }
        while (!work.empty()) {
            sm_row *row = work.back();
            work.pop_back();
            for (sm_element *e = row->first; e != nullptr; e = e->right) {
                if (e->col == banned)
                    continue;
                sm_col *col = m->col_index[e->col];
                if (col->mark)
                    continue;
                // Marking a column when it is expanded, and a row when it is pushed, keeps each
                // from being processed twice in a pass.
                col->mark = 1;
                for (sm_element *f = col->first; f != nullptr; f = f->down) {
                    sm_row *other = m->row_index[f->row];
                    if (!other->mark) {
                        other->mark = 1;
                        work.push_back(other);
                    }
                }
            }
        }
        if (simp_debug)
            std::fprintf(zebout, "excluded column is %d\n", banned);
        delete_dc_rows(m, true, [](sm_row *row) { return row->mark != 0; });
    }
}

// Drops rows with no variable in the node's support. Some can survive the exact filter, which also
// reaches rows through other don't-care rows.
void simp_sm_filter_disjoint_support(sm_matrix *m) {
    std::vector<char> support = node_support(m);
    delete_dc_rows(m, true, [&](sm_row *row) { return outside(row, support) < row->length; });
}

// Drops a row only if it has both a variable outside the support and more than three literals.
// Four literals inside the support stay, and so do three that all lie outside.
void simp_sm_filter_size(sm_matrix *m) {
    std::vector<char> support = node_support(m);
    delete_dc_rows(m, true,
                   [&](sm_row *row) { return !(outside(row, support) > 0 && row->length > 3); });
}

void simp_sm_filter_fanin_distance(sm_matrix *m, int k) {
    std::vector<char> support = node_support(m);
    delete_dc_rows(m, false, [&](sm_row *row) { return outside(row, support) <= k; });
}

namespace {

// The distance of the don't-care row from the node row, counted until it
// passes k.
int cube_distance(const sm_row *d, const sm_row *n, const std::vector<char> &support, int k) {
    // The result is at most k + 1, which is enough for a caller that only asks whether it is
    // within k.
    int distance = 0;
    const sm_element *p = d->first, *q = n->first;
    while (p != nullptr && distance <= k) {
        if (q == nullptr) {
            distance++; // past the node row's last column
            p = p->right;
        } else if (q->col < p->col) {
            q = q->right;
        } else if (p->col < q->col) {
            if (!support[p->col])
                distance++;
            p = p->right;
        } else {
            // A shared column adds to the distance only when the two cubes need opposite values of
            // the variable.
            if (phase_of(p) != phase_of(q))
                distance++;
            p = p->right;
            q = q->right;
        }
    }
    return distance;
}

} // namespace

// One node cube within k is enough to keep a don't-care row; if the node has no rows, all of them
// go.
void simp_sm_filter_cube_distance(sm_matrix *m, int k) {
    std::vector<char> support = node_support(m);
    delete_dc_rows(m, false, [&](sm_row *row) {
        for (sm_row *n = m->first_row; n != nullptr; n = n->next)
            if (is_node_row(n) && cube_distance(row, n, support, k) <= k)
                return true;
        return false;
    });
}

// Takes over dc: a constant comes back as the same node, anything else is freed and replaced by a
// new one, so callers must go on with the returned pointer.
node_t *simp_dc_filter(node_t *node, node_t *dc, int filter) {
    if (dc->nin == 0)
        return dc;
    node_distance1_merge(dc);
    if (dc->nin == 0)
        return dc; // merged into a constant: nothing to filter
    sm_matrix *m = simp_sm_build(node, dc);
    if (simp_debug)
        simp_sm_print(m);
    switch (filter) {
    case SIM_FILTER_NONE:
        break;
    case SIM_FILTER_EXACT:
        simp_sm_filter_exact(m);
        break;
    case SIM_FILTER_DISJ_SUPPORT:
        simp_sm_filter_exact(m);
        simp_sm_filter_disjoint_support(m);
        break;
    case SIM_FILTER_SIZE:
        simp_sm_filter_exact(m);
        simp_sm_filter_size(m);
        break;
    case SIM_FILTER_FDIST:
        simp_sm_filter_exact(m);
        simp_sm_filter_fanin_distance(m, 2);
        break;
    case SIM_FILTER_SDIST:
        simp_sm_filter_exact(m);
        simp_sm_filter_cube_distance(m, 2);
        break;
    case SIM_FILTER_ALL:
        // The exact filter looks at how rows connect, while the two after it judge each row alone
        // against the node's support, which no deletion here changes.
        simp_sm_filter_exact(m);
        simp_sm_filter_disjoint_support(m);
        simp_sm_filter_size(m);
        break;
    default:
        util_fail("dc_filter", "Wrong filter type");
    }
    if (simp_debug)
        simp_sm_print(m);
    node_t *result = simp_sm_to_node(m);
    simp_sm_free(m);
    node_free(dc);
    return result;
}

// The result replaces dc, which is freed unless it is a constant.
node_t *simp_dc_limit_outside(node_t *dc, node_t *node, int k) {
    if (dc->nin == 0)
        return dc;
    return keep_near_support(dc, node, k);
}

void simp_dc_normalize(node_t *dc) {
    // The literal count shows whether the merge changed anything that could leave a fanin unused;
    // the base is recomputed only then.
    int before = node_num_literal(dc);
    node_distance1_merge(dc);
    if (node_num_literal(dc) < before)
        node_force_minimum_base(dc);
}

namespace {

// The position of each fanin of an extra node.
using fanin_positions = std::unordered_map<node_t *, int>;

fanin_positions positions_of(node_t *extra) {
    fanin_positions positions;
    for (int j = 0; j < extra->nin; j++)
        positions.try_emplace(extra->fanin[j], j);
    return positions;
}

// The table of the extra node an index pins, if one lives.
node_t *pinned_extra = nullptr;
// Points into the table owned by the living simp_extra_index. It is a snapshot, so the extra
// node's fanins must not change while the index lives.
const fanin_positions *pinned_positions = nullptr;

} // namespace

struct simp_extra_index::table {
    fanin_positions positions;
};

// Lets repeated simp_dc_restrict_to_set calls with the same extra node skip rebuilding its
// positions. Only one index may live at a time, as the pinned pair is global.
simp_extra_index::simp_extra_index(node_t *extra) : pinned(new table{positions_of(extra)}) {
    util_assert(pinned_extra == nullptr, "simp_filter");
    pinned_extra = extra;
    pinned_positions = &pinned->positions;
}

simp_extra_index::~simp_extra_index() {
    pinned_extra = nullptr;
    pinned_positions = nullptr;
    delete pinned;
}

node_t *simp_dc_restrict_to_set(node_t *dc, st_table *set, int k, node_t *extra) {
    if (dc->nin == 0)
        return dc;
    simp_dc_normalize(dc);
    if (dc->nin == 0)
        return dc;
    // A positive cube over the members (the set's nodes in its order, then
    // the extra node's fanins) marks what lies inside; only the members that
    // the don't-care set reads can matter, in the same order.
    std::unordered_map<node_t *, long> reads;
    // Each value is a state: -1 not found yet, 0 or more the member's rank, -2 not a member, -3
    // already listed.
    for (int j = 0; j < dc->nin; j++)
        reads.try_emplace(dc->fanin[j], -1);
    long rank = 0;
    st_generator *gen = st_gen_start(set);
    node_t *m;
    while (st_gen_next(gen, &m, nullptr)) {
        auto at = reads.find(m);
        if (at != reads.end() && at->second < 0)
            at->second = rank;
        // Counts set nodes that dc does not read as well, so ranks follow the set's full order and
        // the extra fanins start after its last node.
        rank++;
    }
    st_gen_release(gen);
    fanin_positions own;
    const fanin_positions *positions = &own;
    if (extra != nullptr && extra == pinned_extra)
        positions = pinned_positions;
    else if (extra != nullptr)
        own = positions_of(extra);
    std::vector<std::pair<long, node_t *>> inside;
    for (int j = 0; j < dc->nin; j++) {
        node_t *y = dc->fanin[j];
        long &r = reads[y];
        if (r == -1) {
            auto at = positions->find(y);
            // With five nodes in the set, fanin 2 of the extra node gets rank 7. A node that is
            // also in the set keeps its rank from there.
            r = at != positions->end() ? rank + at->second : -2;
        }
        if (r >= 0) {
            inside.emplace_back(r, y);
            r = -3; // listed
        }
    }
    // Distinct nodes have distinct ranks, so the pointer in the pair does not influence the order.
    std::sort(inside.begin(), inside.end());
    std::vector<node_t *> members;
    for (const auto &[r, y] : inside)
        members.push_back(y);
    int n = (int)members.size();
    // The helper node exists only to give keep_near_support a support; the phase of its literals
    // plays no part. Without members it yields no row, every literal counts as outside, and only
    // cubes of at most k literals remain.
    set_family_t *F = sf_new(1, 2 * n);
    std::vector<std::pair<int, int>> literals;
    for (int i = 0; i < n; i++)
        literals.emplace_back(i, 1);
    add_cube(F, n, literals);
    node_t *h = node_from_cover(members, F);
    dc = keep_near_support(dc, h, k);
    node_free(h);
    return dc;
}
