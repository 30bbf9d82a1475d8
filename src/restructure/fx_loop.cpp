// The fast extraction loop: the best double-cube divisor against the best
// single-cube divisor of two literals, extraction of the better one, and the
// local updates of the matrix and the divisor table after it.
#include "restructure/fast_extract.h"

#include "foundation/util.h"
#include "network/node_algebra.h"
#include "network/substitute.h"
#include "shell/shell.h"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

// Runs rounds until neither kind of divisor saves literals: a value for the best double-cube
// divisor is found first, and a single-cube candidate wins the round when it saves strictly more.
// The winner is divided into the network nodes first, and the matrix and divisor table follow once
// at least one node has accepted it. The matrix rows, their cube records, the pair records and the
// divisors point at one another, so the updates work in a fixed order: pairs are unhooked before
// their rows or divisors are freed. Marks on the divisors keep one update from handling the same
// divisor twice, and touches tell the incremental selection what to value again.
fx_stats_t fx_stats = {0, 0};

namespace {

constexpr const char *kSource = "fast_extract";

inline fx_cube_info_t *info_of(sm_row *row) {
    return (fx_cube_info_t *)row->user_data;
}

// A column that lost its last element leaves a null slot, and a number may lie past the end of the
// index table, so both are tested before anything is read through the column.
bool column_exists(sm_matrix *m, int col) {
    return col >= 0 && col < m->col_index_size && m->col_index[col] != nullptr;
}

// Deletions leave gaps in the numbering, so the number follows the last row instead of the row
// count, which could hit a row still in use.
int next_row_number(sm_matrix *m) {
    return m->last_row == nullptr ? 0 : m->last_row->index + 1;
}

// Out of the pairs lists of its two cubes.
void unhook_pair(ddiv_pair_t *p) {
    ddiv_pair_t *dummy;
    if (p->handle1 != nullptr)
        lsRemoveItem(p->handle1, &dummy);
    if (p->handle2 != nullptr)
        lsRemoveItem(p->handle2, &dummy);
    // Null handles mark the pair as out of the cube lists. fx_update_after_dd reads them to see
    // that a pair was already collected through a cube it shares.
    p->handle1 = p->handle2 = nullptr;
}

// Appends to the end of both lists and overwrites the handles, so the pair must be unhooked
// beforehand and both rows must carry a cube record.
void hook_pair(ddiv_pair_t *p) {
    lsNewEnd(info_of(p->cube1)->pairs, p, &p->handle1);
    lsNewEnd(info_of(p->cube2)->pairs, p, &p->handle2);
}

// Leaves p->divisor set and does not free a divisor that loses its last pair; the caller deals
// with both.
void leave_divisor(ddiv_pair_t *p) {
    fx_touch(p->divisor);
    ddiv_pair_t *dummy;
    if (p->divisor_handle != nullptr)
        lsRemoveItem(p->divisor_handle, &dummy);
    p->divisor_handle = nullptr;
}

// The distinct nodes in first-seen order.
array_t *distinct(const std::vector<int> &nodes) {
    array_t *result = array_alloc(sizeof(int), 0);
    std::unordered_set<int> seen;
    for (int n : nodes)
        if (seen.insert(n).second)
            array_insert_last(int, result, n);
    return result;
}

// A partial division is only reported. The extraction goes on as long as one node took the
// divisor.
void warn_partial(int divided, int collected, const char *where) {
    if (divided != collected) {
        std::fprintf(zebout, "warning: divided only %d of %d\n", divided, collected);
        std::fprintf(zebout, "In %s\n", where);
    }
}

// The rows are copied literal by literal into a temporary matrix, numbered 0 upwards, so the
// caller's rows stay as they are.
node_t *rows_node(std::initializer_list<sm_row *> rows) {
    sm_matrix *m = sm_alloc();
    int r = 0;
    for (sm_row *row : rows) {
        for (sm_element *p = row->first; p != nullptr; p = p->right)
            sm_insert(m, r, p->col);
        r++;
    }
    node_t *node = fx_rows_to_node(m);
    sm_free(m);
    return node;
}

// Cubes from the first pair, without their common part, the shorter first;
// classified and entered into a bucket.
void settle_cubes(ddivisor_table_t *table, ddivisor_t *d) {
    // Needs at least one pair, and the old cubes must be freed by now because both pointers are
    // overwritten. For example, pair cubes {2,4,7} and {4,9} share 4, which leaves {2,7} and {9};
    // the swap then makes {9} the first cube.
    ddiv_pair_t *first = (ddiv_pair_t *)d->pairs->first->data;
    d->cube1 = sm_row_dup(first->cube1);
    d->cube2 = sm_row_dup(first->cube2);
    // The walk goes over the pair's own row, since removing from the copy while walking it would
    // break the walk.
    for (sm_element *p = first->cube1->first; p != nullptr; p = p->right)
        if (sm_row_find(first->cube2, p->col) != nullptr) {
            sm_row_remove(d->cube1, p->col);
            sm_row_remove(d->cube2, p->col);
        }
    if (d->cube2->length < d->cube1->length)
        std::swap(d->cube1, d->cube2);
    ddivisor_classify(d);
    // An empty bucket has already taken d and gives null; a non-empty one comes back without d,
    // which is then appended here.
    lsList bucket = fx_find_bucket(table, d);
    if (bucket != nullptr)
        lsNewEnd(bucket, d, &d->bucket_handle);
}

// Takes ownership of n. Without pairs it is simply freed, as it is in no list or bucket yet;
// otherwise it enters the divisor list and the tracking before its cubes are derived from its
// first pair.
void settle_new(ddivisor_table_t *table, ddivisor_t *n) {
    if (lsLength(n->pairs) == 0) {
        ddivisor_free(n);
        return;
    }
    lsNewEnd(table->divisors, n, &n->list_handle);
    fx_track_list(n);
    settle_cubes(table, n);
}

// d keeps its place in the divisor list while its cubes change. It must be out of its bucket
// already, because settle_cubes enters it into one again and overwrites the bucket handle.
void rederive(ddivisor_table_t *table, ddivisor_t *d) {
    if (lsLength(d->pairs) == 0) {
        ddivisor_unlink(d);
        ddivisor_free(d);
        return;
    }
    fx_touch(d);
    sm_row_free(d->cube1);
    sm_row_free(d->cube2);
    settle_cubes(table, d);
}

// The non-zero mark makes fx_update_after_sd pass over pairs that were moved here earlier in the
// same update: 2 comes from a split, 3 from a reform.
ddivisor_t *new_marked(int mark) {
    ddivisor_t *d = ddivisor_alloc();
    d->pairs = lsNewList();
    d->mark = mark;
    return d;
}

void move_pair(ddiv_pair_t *p, ddivisor_t *to) {
    leave_divisor(p);
    p->divisor = to;
    lsNewEnd(to->pairs, p, &p->divisor_handle);
    // A fresh order number keeps the numbers increasing along the new list, which the sort in
    // split depends on.
    p->order = fx_next_pair_order();
}

// touching: the pairs of the update's rows (holding every pair with c),
// or none to look through all of d's pairs.
void split(ddivisor_table_t *table, ddivisor_t *d, int c,
           const std::vector<ddiv_pair_t *> *touching) {
    // Handles pairs whose common part lost a literal. With a and b replaced by c, the cubes abx
    // and ay become cx and ay: the common a is gone, and the pair now holds cx + ay instead of bx
    // + y. Pairs without c still hold the old divisor and stay with d.
    d->status = 2;
    fx_touch(d);
    ddivisor_t *n = new_marked(2);
    // Once the literals are replaced, pairs holding d and pairs holding its complement no longer
    // describe one divisor, so the latter need one of their own.
    ddivisor_t *comp = d->type == 1 || d->type == 2 ? new_marked(2) : nullptr;
    std::vector<ddiv_pair_t *> pairs;
    if (touching == nullptr) {
        for (ls_item *item = d->pairs->first; item != nullptr; item = item->next)
            pairs.push_back((ddiv_pair_t *)item->data);
    } else {
        // Only pairs of the changed rows hold c; taken in d's list order.
        for (ddiv_pair_t *p : *touching)
            if (p->divisor == d)
                pairs.push_back(p);
        // The first pair moved supplies the cubes of the new divisor, so the order must equal that
        // of a walk through d's whole list for both selection modes to give the same result.
        std::sort(pairs.begin(), pairs.end(),
                  [](ddiv_pair_t *a, ddiv_pair_t *b) { return a->order < b->order; });
    }
    for (ddiv_pair_t *p : pairs) {
        if (sm_row_find(p->cube1, c) == nullptr && sm_row_find(p->cube2, c) == nullptr)
            continue;
        // The cube outside the rectangle held just one of the two replaced literals, so the common
        // part shrinks by exactly one.
        p->base_length--;
        if (comp != nullptr && p->phase == 1) {
            p->phase = 0;
            move_pair(p, comp);
        } else {
            move_pair(p, n);
        }
    }
    // When every pair held c, d has nothing left and goes before the new divisors enter the table.
    if (lsLength(d->pairs) == 0) {
        ddivisor_unlink(d);
        ddivisor_free(d);
    }
    settle_new(table, n);
    if (comp != nullptr)
        settle_new(table, comp);
}

void reform(ddivisor_table_t *table, ddivisor_t *d) {
    // Used when the common part kept its length, so the replaced literals lay in the divisor's own
    // cubes. The whole divisor changes, not a few of its pairs.
    d->mark = 3;
    ddivisor_t *dummy;
    // The bucket was chosen by the old cubes, so d leaves it before they are derived anew.
    if (d->bucket_handle != nullptr)
        lsRemoveItem(d->bucket_handle, &dummy);
    d->bucket_handle = nullptr;
    d->status = 2;
    fx_touch(d);
    if (d->type == 1 || d->type == 2) {
        ddivisor_t *comp = new_marked(3);
        // The pairs are copied out first because move_pair removes items from the list being
        // walked.
        std::vector<ddiv_pair_t *> pairs;
        for (ls_item *item = d->pairs->first; item != nullptr; item = item->next)
            pairs.push_back((ddiv_pair_t *)item->data);
        for (ddiv_pair_t *p : pairs)
            if (p->phase == 1) {
                p->phase = 0;
                move_pair(p, comp);
            }
        settle_new(table, comp);
    }
    // If every pair was of the complement phase, d is empty by now and is freed here.
    rederive(table, d);
}

// Changes of a column's rows change the complement counts read from it.
void insert_at(sm_matrix *m, int row, int col) {
    fx_touch_column(col);
    sm_insert(m, row, col);
}

// One cube inside the other: nothing to divide by.
bool is_empty(ddivisor_t *d) {
    return d->cube1->length == 0 || d->cube2->length == 0;
}

// A new pair of an old row u and a new row w of one node, the shorter first
// (u on a tie), with its divisor in *fresh; none when there is nothing to
// divide by.
ddiv_pair_t *make_pair(sm_row *u, sm_row *w, int node, ddivisor_t **fresh) {
    sm_row *a = u, *b = w;
    if (w->length < u->length) {
        a = w;
        b = u;
    }
    ddiv_pair_t *pair = ddiv_pair_alloc();
    pair->node = node;
    *fresh = ddivisor_from_cubes(a, b, pair);
    // On this path the divisor is freed too, so the caller must not use *fresh after a null
    // result.
    if (is_empty(*fresh)) {
        ddivisor_free(*fresh);
        ddiv_pair_free(pair);
        return nullptr;
    }
    return pair;
}

} // namespace

void fx_drop_ddivisor(ddivisor_t *d) {
    ddivisor_unlink(d);
    ddiv_pair_t *p;
    // Each pair also leaves the lists of its two cubes before it is freed; otherwise the cube
    // records would keep pointers to freed pairs. The matrix rows themselves stay.
    while (lsDelBegin(d->pairs, &p) == LS_OK) {
        unhook_pair(p);
        ddiv_pair_free(p);
    }
    ddivisor_free(d);
}

fx_sc_search_t *fx_sc_search_alloc() {
    fx_sc_search_t *state = new fx_sc_search_t;
    state->heap = fx_heap_alloc();
    // With -1 the first search sees every column of the matrix as new.
    state->last_column = -1;
    state->next_ordinal = 0;
    return state;
}

void fx_sc_search_free(fx_sc_search_t *state) {
    fx_heap_free(state->heap, cube_pair_free);
    delete state;
}

ddivisor_t *fx_best_ddivisor(sm_matrix *m, lsList divisors, int *value) {
    int t = fx_options.threshold;
    ddivisor_t *best = nullptr;
    // With a non-zero threshold a divisor must save at least one literal to be chosen. With
    // threshold 0 the start of -1 lets one that saves nothing win.
    int best_value = t != 0 ? 0 : -1;
    for (ls_item *item = divisors->first; item != nullptr;) {
        ddivisor_t *d = (ddivisor_t *)item->data;
        // The step to the next item comes first, since d may be freed below.
        item = item->next;
        if (!fx_refresh_ddivisor(d))
            continue;
        int s = (d->type == 0 ? fx_complement_count(m, d) : 0) + d->weight;
        if (s >= t) {
            // Clears the state left by the last single-cube update, so that the next update
            // examines this divisor afresh.
            d->mark = 0;
            // The strict comparison keeps the earliest created divisor on a tie.
            if (s > best_value) {
                best_value = s;
                best = d;
            }
        } else {
            fx_drop_ddivisor(d);
        }
    }
    *value = best_value;
    return best;
}

// Returns a pair of columns that saves more than v literals, or null; the caller owns the pair.
// Two literals shared by n cubes save n - 2: each cube loses one literal and the new node costs
// two. Heap, pending and processed columns persist between calls, so columns are paired lazily,
// longest first.
cube_pair_t *fx_best_sdivisor(sm_matrix *m, fx_sc_search_t *state, int v) {
    if (m->n_rows == 0)
        return nullptr;
    auto &pending = state->pending;
    auto &processed = state->processed;
    // Records of vanished columns are skipped where they are met: a vanished
    // column never returns and pairs with nothing.
    int last = m->last_col != nullptr ? m->last_col->index : -1;
    // New columns are recognised by number alone: with last_column 3 and a last column 5, columns
    // 4 and 5 are queued. This works because a new node gets the next free index and thus higher
    // columns.
    if (last > state->last_column) {
        // The new columns are the last ones: walk back to the first of them.
        sm_col *col = m->last_col;
        while (col->prev != nullptr && col->prev->index > state->last_column)
            col = col->prev;
        // Into their place by length, after the records of equal length
        // already there (a stable sort).
        for (; col != nullptr; col = col->next)
            pending[col->length].push_back(fx_column_t{col->index, col->length});
        state->last_column = last;
    }
    fx_heap_t *heap = state->heap;
    int L = 0;
    bool stop = false;
    auto enter = [heap](cube_pair_t *pair) {
        fx_heap_entry_t *e = fx_heap_entry_alloc();
        e->key = pair->count;
        e->payload = pair;
        fx_heap_insert(heap, e);
    };
    auto candidate = [&](int a, int b, int count) {
        cube_pair_t *pair = cube_pair_alloc();
        pair->col1 = a;
        pair->col2 = b;
        pair->count = count;
        enter(pair);
    };
    // Rows in common between column c and every column sharing a row with
    // it, counted along c's rows; pairs below 3 would be dropped at once.
    auto &count = state->count;
    auto &touched = state->touched;
    // Leaves its result in the shared count array, so clear_counts must run before the next call.
    // The column must exist.
    auto co_counts = [&](int c) {
        if ((int)count.size() < m->col_index_size)
            count.resize(m->col_index_size, 0);
        touched.clear();
        for (sm_element *p = m->col_index[c]->first; p != nullptr; p = p->down)
            for (sm_element *q = m->row_index[p->row]->first; q != nullptr; q = q->right) {
                if (q->col == c)
                    continue;
                // The first hit records the column, so clearing later costs only as much as the
                // columns met, not the whole array.
                if (count[q->col]++ == 0)
                    touched.push_back(q->col);
            }
    };
    auto clear_counts = [&]() {
        for (int col : touched)
            count[col] = 0;
    };
    auto &ordinal = state->ordinal;
    auto back = [&]() -> const fx_column_t & { return pending.rbegin()->second.back(); };
    auto pop_back = [&]() {
        auto last = std::prev(pending.end());
        last->second.pop_back();
        if (last->second.empty())
            pending.erase(last);
    };
    for (;;) {
        // a: pair the longest pending columns while they could win.
        while (!pending.empty() && !column_exists(m, back().column))
            pop_back();
        if (!pending.empty()) {
            L = back().length;
            // Two columns share at most as many rows as the shorter one has, so by its stored
            // length this class can save at most L - 2. With L = 6 and v = 3 the class is worth
            // pairing; with v = 4 it is not.
            if (v < L - 2) {
                std::vector<fx_column_t> cls;
                while (!pending.empty() && back().length == L) {
                    if (column_exists(m, back().column))
                        cls.push_back(back());
                    pop_back();
                }
                if ((int)ordinal.size() < m->col_index_size)
                    ordinal.resize(m->col_index_size, -1);
                // Every two columns of the class, in class order.
                std::vector<std::pair<long long, int>> found;
                // Class positions are stored as negative numbers, apart from -1 for none and from
                // 0 upwards for processed columns: position 0 becomes -2, position 1 becomes -3,
                // and -2 - o turns them back.
                for (size_t i = 0; i < cls.size(); i++)
                    ordinal[cls[i].column] = -2 - (long long)i;
                for (size_t i = 0; i < cls.size(); i++) {
                    co_counts(cls[i].column);
                    found.clear();
                    for (int col : touched) {
                        long long o = ordinal[col];
                        // Taking only later class positions yields each pair once. Fewer than 3
                        // shared rows would save nothing.
                        if (o <= -2 && -2 - o > (long long)i && count[col] >= 3)
                            found.emplace_back(-2 - o, col);
                    }
                    // The columns were met in row order; sorting by position makes the order of
                    // heap entries independent of that.
                    std::sort(found.begin(), found.end());
                    for (auto &f : found)
                        candidate(cls[i].column, f.second, count[f.second]);
                    clear_counts();
                }
                // Then each class column with every processed column, in
                // the order they were processed.
                for (size_t i = 0; i < cls.size(); i++) {
                    co_counts(cls[i].column);
                    found.clear();
                    for (int col : touched)
                        if (ordinal[col] >= 0 && count[col] >= 3)
                            found.emplace_back(ordinal[col], col);
                    std::sort(found.begin(), found.end());
                    for (auto &f : found)
                        candidate(cls[i].column, f.second, count[f.second]);
                    clear_counts();
                }
                // The class joins the processed columns only after both passes, so that the second
                // pass finds just the older columns at ordinals from 0 upwards.
                for (const fx_column_t &c : cls) {
                    ordinal[c.column] = state->next_ordinal++;
                    processed.push_back(c);
                }
            } else {
                // No pending column can beat v any more, so what remains is the heap, whose top
                // key bounds what it can offer.
                stop = true;
                fx_heap_entry_t *top = fx_heap_max(heap);
                if (top == nullptr || v >= top->key - 2)
                    return nullptr;
            }
        } else {
            stop = true;
            // Nothing is left to pair, so no unpaired column can hold back the best heap entry.
            L = 0;
        }
        // b: the best heap entry, recounted.
        for (;;) {
            fx_heap_entry_t *e = fx_heap_extract_max(heap);
            if (e == nullptr) {
                if (stop)
                    return nullptr;
                // The heap is empty but shorter columns are still pending: back to pairing them.
                break;
            }
            cube_pair_t *pair = (cube_pair_t *)e->payload;
            fx_heap_entry_free(e);
            if (!column_exists(m, pair->col1) || !column_exists(m, pair->col2)) {
                cube_pair_free(pair);
                continue;
            }
            int n = fx_column_rows_in_common(m, pair->col1, pair->col2);
            // Keys go stale as rows change. An entry whose count fell returns with its true count
            // and competes again, so an outdated key cannot win.
            if (n < pair->count) {
                pair->count = n;
                if (n < 3)
                    cube_pair_free(pair);
                else
                    enter(pair);
                continue;
            }
            pair->count = n;
            // Columns not yet paired are shorter than L by their stored lengths and share fewer
            // than L rows, so a pair with n >= L cannot be beaten by them. With a smaller n the
            // next class must be paired first.
            if (n >= L && v < n - 2)
                return pair;
            if (n <= 2)
                cube_pair_free(pair);
            else
                enter(pair);
            // The top entry does not beat v and no pending column can, so the search ends; the
            // entry stays in the heap for a later call with a smaller v.
            if (stop)
                return nullptr;
            break;
        }
    }
}

// Takes node numbers, not nodes, and counts the nodes where the substitution reported a change.
int fx_divide_nodes(array_t *nodes, node_t *divisor, int use_complement) {
    int changed = 0;
    for (int i = 0; i < array_n(nodes); i++) {
        node_t *node = (node_t *)ex_index_object(ex_node_index, array_fetch(int, nodes, i));
        changed += node_substitute(node, divisor, use_complement) != 0;
    }
    return changed;
}

// Index of the divisor node once some node took it, else -1 (freed).
static int adopt(node_t *d, int divided) {
    if (divided < 1) {
        node_free(d);
        return -1;
    }
    util_assert(ex_network != nullptr, kSource);
    // The node joins the network before it is indexed, and its number k then fixes its literal
    // columns 2k and 2k+1.
    network_add_node(ex_network, d);
    return ex_index_insert(ex_node_index, d);
}

// Returns the new rows, one per pair, for fx_update_after_dd, which frees the array. When no node
// takes the divisor, the result is null, *index is -1 and the matrix is untouched. The old rows
// stay in the matrix until that update removes them.
array_t *dd_reexpress(sm_matrix *m, ddivisor_t *d, int *index) {
    node_t *node = rows_node({d->cube1, d->cube2});
    std::vector<int> owners;
    for (ls_item *item = d->pairs->first; item != nullptr; item = item->next)
        owners.push_back(((ddiv_pair_t *)item->data)->node);
    array_t *nodes = distinct(owners);
    // Complement division is asked for only with the types whose pairs may hold the complement.
    int divided = fx_divide_nodes(nodes, node, d->type == 1 || d->type == 2);
    warn_partial(divided, array_n(nodes), "dd_reexpress");
    array_free(nodes);
    int k = adopt(node, divided);
    *index = k;
    if (k < 0)
        return nullptr;
    int r = next_row_number(m);
    // The divisor's own two cubes become rows of node k. They are not put in the returned array,
    // so the update does not pair them.
    for (sm_row *cube : {d->cube1, d->cube2}) {
        for (sm_element *p = cube->first; p != nullptr; p = p->right)
            insert_at(m, r, p->col);
        fx_cube_info_t *info = fx_cube_info_alloc();
        info->node = k;
        m->row_index[r]->user_data = info;
        r++;
    }
    array_t *rows = array_alloc(sizeof(sm_row *), 0);
    for (ls_item *item = d->pairs->first; item != nullptr; item = item->next) {
        ddiv_pair_t *p = (ddiv_pair_t *)item->data;
        // The two cubes of a pair merge into one row: their common literals and the divisor's
        // literal. With k = 9, the cubes {0,4} and {0,6} give {0,18}; a pair of phase 1 would get
        // column 19 instead of 18.
        for (sm_element *e = p->cube1->first; e != nullptr; e = e->right)
            if (sm_row_find(p->cube2, e->col) != nullptr)
                insert_at(m, r, e->col);
        insert_at(m, r, 2 * k + p->phase);
        fx_cube_info_t *info = fx_cube_info_alloc();
        info->node = p->node;
        sm_row *row = m->row_index[r];
        row->user_data = info;
        array_insert_last(sm_row *, rows, row);
        r++;
    }
    return rows;
}

// With use_existing the node at index is tried through its complement; otherwise index is ignored
// and a new node is built from the rectangle's columns. On failure *column is -1 and the matrix is
// unchanged; on success the old literals are still in the rows and remove_rect_columns must
// follow.
void sd_reexpress(sm_matrix *m, rect_t *rect, int use_existing, int index, int *column) {
    node_t *node;
    if (use_existing) {
        node = (node_t *)ex_index_object(ex_node_index, index);
    } else {
        sm_matrix *one = sm_alloc();
        for (sm_element *p = rect->cols->first; p != nullptr; p = p->right)
            sm_insert(one, 0, p->col);
        node = fx_rows_to_node(one);
        sm_free(one);
    }
    std::vector<int> owners;
    for (sm_element *r = rect->rows->first; r != nullptr; r = r->down)
        owners.push_back(info_of(m->row_index[r->row])->node);
    array_t *nodes = distinct(owners);
    int divided = fx_divide_nodes(nodes, node, use_existing);
    warn_partial(divided, array_n(nodes), "sd_reexpress");
    array_free(nodes);
    int k = index;
    if (!use_existing)
        k = adopt(node, divided);
    else if (divided < 1)
        k = -1;
    if (k < 0) {
        *column = -1;
        return;
    }
    // For k = 9 a new node gives column 18 and the complement of an existing one gives 19.
    int c = 2 * k + use_existing;
    for (sm_element *r = rect->rows->first; r != nullptr; r = r->down)
        insert_at(m, r->row, c);
    *column = c;
}

// The literal columns of the rectangle leave its rows (after the new
// literal went in, so that no row empties).
static void remove_rect_columns(sm_matrix *m, rect_t *rect) {
    for (sm_element *r = rect->rows->first; r != nullptr; r = r->down)
        for (sm_element *c = rect->cols->first; c != nullptr; c = c->right) {
            fx_touch_column(c->col);
            sm_remove(m, r->row, c->col);
        }
}

// Expects the rows in their final form, with c in and the rectangle's columns out, while base
// lengths and divisors still describe the state before.
void fx_update_after_sd(sm_matrix *m, rect_t *rect, ddivisor_table_t *table, int c) {
    // A pair with both cubes in the rectangle is updated once.
    std::vector<ddiv_pair_t *> pairs;
    std::unordered_set<ddiv_pair_t *> seen;
    // The pairs are collected up front because the loop below reorders the cube lists and moves
    // pairs between divisors.
    for (sm_element *r = rect->rows->first; r != nullptr; r = r->down) {
        fx_cube_info_t *info = info_of(m->row_index[r->row]);
        for (ls_item *item = info->pairs->first; item != nullptr; item = item->next) {
            ddiv_pair_t *p = (ddiv_pair_t *)item->data;
            if (seen.insert(p).second)
                pairs.push_back(p);
        }
    }
    // Each divisor's pairs among them, for splits.
    std::unordered_map<ddivisor_t *, std::vector<ddiv_pair_t *>> of_divisor;
    if (!fx_full_scan)
        for (ddiv_pair_t *p : pairs)
            of_divisor[p->divisor].push_back(p);
    for (ddiv_pair_t *p : pairs) {
        // Unhooking and hooking again changes no membership; it moves the pair to the end of both
        // cube lists.
        unhook_pair(p);
        hook_pair(p);
        ddivisor_t *d = p->divisor;
        fx_touch(d);
        // An earlier pair showed that the replaced literals lie in the common part for this
        // divisor, so its other touched pairs need just the same adjustment.
        if (d->mark == 1) {
            p->base_length--;
            d->weight--;
            continue;
        }
        if (d->mark != 0)
            continue;
        int holding = (sm_row_find(p->cube1, c) != nullptr) + (sm_row_find(p->cube2, c) != nullptr);
        // Both cubes traded two common literals for one: the divisor is unchanged, but the common
        // part and the saving each shrink by one.
        if (holding == 2) {
            p->base_length--;
            d->weight--;
            d->mark = 1;
        } else if (holding == 1) {
            int common = fx_rows_in_common(p->cube1, p->cube2);
            // A shorter common part means the other cube held one of the two literals, so only the
            // pairs with c change divisor. An equal one means both literals were in the divisor
            // itself.
            if (common < p->base_length) {
                d->mark = 2;
                split(table, d, c, fx_full_scan ? nullptr : &of_divisor[d]);
            } else if (common == p->base_length) {
                reform(table, d);
            } else {
                util_fail(kSource, "This is impossible\n");
            }
        } else {
            util_fail(kSource, "This is not impossible \n");
        }
    }
}

void fx_update_after_dd(sm_matrix *m, ddivisor_t *d, int k, array_t *rows,
                        ddivisor_table_t *table) {
    // The collected pairs are freed only after this gathering is done, since the loop still reads
    // the cubes of pairs already collected.
    std::vector<ddiv_pair_t *> collected;
    std::vector<sm_row *> cubes;
    std::unordered_set<sm_row *> doomed;
    std::vector<ddiv_pair_t *> own;
    for (ls_item *item = d->pairs->first; item != nullptr; item = item->next)
        own.push_back((ddiv_pair_t *)item->data);
    for (ddiv_pair_t *p : own) {
        if (p->handle1 != nullptr || p->handle2 != nullptr) {
            unhook_pair(p);
            collected.push_back(p);
        }
        for (sm_row *cube : {p->cube1, p->cube2}) {
            // Several pairs of d can share a cube; it is emptied and deleted once.
            if (!doomed.insert(cube).second)
                continue;
            cubes.push_back(cube);
            ddiv_pair_t *q;
            // Pairs that other divisors have on this cube go as well, because the row they point
            // to is about to vanish.
            while (lsFirstItem(info_of(cube)->pairs, &q) == LS_OK) {
                unhook_pair(q);
                collected.push_back(q);
            }
        }
    }
    for (ddiv_pair_t *q : collected) {
        ddivisor_t *e = q->divisor;
        leave_divisor(q);
        if (fx_options.fast_mode == 0) {
            // d itself is left alone even when empty, as it is still read below. Another divisor
            // that lost its last pair is freed at once, and one with pairs left has its weight
            // recomputed.
            if (e != d) {
                if (lsLength(e->pairs) == 0) {
                    ddivisor_unlink(e);
                    ddivisor_free(e);
                } else {
                    e->status = 2;
                }
            }
        } else {
            // Here emptied divisors stay in the table until fx_refresh_ddivisor meets and frees
            // them.
            e->status = 2;
        }
        ddiv_pair_free(q);
    }
    // By now no pair refers to these rows. Each leaves its node's row list before its record and
    // then the row itself are freed.
    for (sm_row *cube : cubes) {
        fx_cube_info_t *info = info_of(cube);
        if (info->node_handle != nullptr) {
            sm_row *dummy;
            lsRemoveItem(info->node_handle, &dummy);
        }
        fx_cube_info_free(info);
        cube->user_data = nullptr;
        for (sm_element *p = cube->first; p != nullptr; p = p->right)
            fx_touch_column(p->col);
        sm_delete_row(m, cube->index);
    }
    // Computed after the old rows are gone, so that they are not counted, and before d is freed,
    // since it is read from d.
    rect_t *complement = d->type == 0 ? fx_complement_sdivisor(m, d) : nullptr;
    ddivisor_unlink(d);
    ddivisor_free(d);
    if (complement != nullptr) {
        int c;
        sd_reexpress(m, complement, 1, k, &c);
        if (c >= 0) {
            remove_rect_columns(m, complement);
            fx_update_after_sd(m, complement, table, c);
        }
        rect_free(complement);
    }
    for (int i = 0; i < array_n(rows); i++) {
        sm_row *w = array_fetch(sm_row *, rows, i);
        int n = info_of(w)->node;
        lsList list = fx_node_rows(table, n);
        if (fx_options.fast_mode == 0) {
            // A new row is paired with the rows already listed and then joins them, so two new
            // rows of one node meet exactly once.
            for (ls_item *item = list->first; item != nullptr; item = item->next) {
                sm_row *u = (sm_row *)item->data;
                ddivisor_t *fresh;
                ddiv_pair_t *pair = make_pair(u, w, n, &fresh);
                if (pair == nullptr)
                    continue;
                pair->divisor = ddivisor_find_or_add(fresh, table, pair);
                hook_pair(pair);
            }
            lsNewEnd(list, w, &info_of(w)->node_handle);
        } else {
            lsNewEnd(list, w, &info_of(w)->node_handle);
            // In this mode new rows are paired just with one another, and a pair is kept only if
            // it fits a divisor that already exists.
            for (int j = i + 1; j < array_n(rows); j++) {
                sm_row *u = array_fetch(sm_row *, rows, j);
                if (info_of(u)->node != n)
                    continue;
                ddivisor_t *fresh;
                ddiv_pair_t *pair = make_pair(u, w, n, &fresh);
                if (pair == nullptr)
                    continue;
                ddivisor_classify(fresh);
                lsList bucket = fx_find_bucket(table, fresh);
                ddivisor_t *match = nullptr;
                // The lookup entered the temporary divisor into the empty bucket, so it must come
                // out again before it is freed.
                if (bucket == nullptr) {
                    ddivisor_t *dummy;
                    lsRemoveItem(fresh->bucket_handle, &dummy);
                } else {
                    for (ls_item *item = bucket->first; item != nullptr; item = item->next) {
                        ddivisor_t *e = (ddivisor_t *)item->data;
                        int phase;
                        if (ddivisor_match(fresh, e, &phase)) {
                            pair->phase = phase;
                            match = e;
                            break;
                        }
                    }
                }
                // The temporary divisor served only for the lookup; the pair joins the matching
                // one, with the phase found by the match.
                ddivisor_free(fresh);
                if (match == nullptr) {
                    ddiv_pair_free(pair);
                    continue;
                }
                pair->divisor = match;
                lsNewEnd(match->pairs, pair, &pair->divisor_handle);
                pair->order = fx_next_pair_order();
                fx_touch(match);
                hook_pair(pair);
            }
        }
    }
    array_free(rows);
}

void fast_extract(sm_matrix *m, ddivisor_table_t *table) {
    fx_sc_search_t *state = fx_sc_search_alloc();
    if (!fx_full_scan)
        fx_track_begin(table);
    for (;;) {
        // Without divisors v stays -1, so any single-cube candidate with a positive saving wins.
        int v = -1;
        ddivisor_t *best = nullptr;
        if (lsLength(table->divisors) > 0)
            best = fx_full_scan ? fx_best_ddivisor(m, table->divisors, &v) : fx_tracked_best(m, &v);
        // A non-null pair saves more than v, so ties go to the double-cube divisor.
        cube_pair_t *pair = fx_best_sdivisor(m, state, v);
        if (pair != nullptr) {
            rect_t *rect = rect_alloc();
            int lo = std::min(pair->col1, pair->col2), hi = std::max(pair->col1, pair->col2);
            sm_element *p = m->col_index[lo]->first, *q = m->col_index[hi]->first;
            // Both columns list their rows in increasing order, so one merge finds the shared
            // ones: rows 1, 4, 7 and 4, 5, 7 give 4 and 7.
            while (p != nullptr && q != nullptr) {
                if (p->row < q->row)
                    p = p->down;
                else if (q->row < p->row)
                    q = q->down;
                else {
                    sm_col_insert(rect->rows, p->row);
                    p = p->down;
                    q = q->down;
                }
            }
            sm_row_insert(rect->cols, lo);
            sm_row_insert(rect->cols, hi);
            cube_pair_free(pair);
            int c;
            sd_reexpress(m, rect, 0, 0, &c);
            // If no node took the cube, the matrix is unchanged. The pair has already left the
            // heap and been freed, so the next round goes on to other candidates.
            if (c >= 0) {
                remove_rect_columns(m, rect);
                fx_update_after_sd(m, rect, table, c);
                fx_stats.single_cube++;
            }
            rect_free(rect);
        } else if (best != nullptr && v >= 0) {
            int k;
            array_t *rows = dd_reexpress(m, best, &k);
            if (rows == nullptr) {
                // The refused divisor must leave the table, or the next round would choose it
                // again without end.
                fx_drop_ddivisor(best);
            } else {
                fx_update_after_dd(m, best, k, rows, table);
                fx_stats.double_cube++;
            }
        } else {
            break;
        }
    }
    fx_track_end();
    fx_sc_search_free(state);
}
