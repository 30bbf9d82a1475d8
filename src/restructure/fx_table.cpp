// The divisor table of fast extraction: cube records, pairs, divisors, their
// classification and keyed buckets, weights, and the heap.
#include "restructure/fast_extract.h"

#include "foundation/util.h"

#include <algorithm>
#include <cstdint>
#include <set>
#include <unordered_map>
#include <vector>

// Turns every two rows of a node into a two-cube divisor, groups equal or complementary divisors,
// and picks the most valuable one. fx_gen_node_divisors builds a pair and a divisor for two rows,
// and ddivisor_find_or_add files the pair under a matching divisor or registers a new one. While
// tracking runs, fx_touch and fx_touch_column only queue divisors; fx_tracked_best weighs the
// queued ones and reads the top of a ranking. It needs fx_track_begin first. The tracker, the
// options, the pair counter and the timeout flag are global, so one table is tracked at a time. A
// separate max-heap serves keyed payloads.
fx_options_t fx_options = {0, 0, 5, 5, 50000, 1};

void fx_options_reset() {
    // These values repeat the initializer of fx_options, so the two must be changed together.
    fx_options = fx_options_t{0, 0, 5, 5, 50000, 1};
}

namespace {

constexpr const char *kSource = "fast_extract";
// Polled by fx_gen_node_divisors after each pair it files; a nonzero value ends the generation
// early.
int timeout_flag = 0;

// Fields that a divisor type does not use stay 0, so comparing all five is valid for every type.
struct bucket_key {
    int type, a, b, c, d;
    bool operator==(const bucket_key &o) const {
        return type == o.type && a == o.a && b == o.b && c == o.c && d == o.d;
    }
};

std::uint64_t bucket_hash(const bucket_key &k) {
    std::uint64_t h = (std::uint64_t)k.type;
    for (int v : {k.a, k.b, k.c, k.d})
        h = h * 0x9E3779B97F4A7C15ull + (std::uint32_t)v;
    // probe keeps only the low bits of the hash, so the high bits are folded down into them here.
    h ^= h >> 31;
    h *= 0xBF58476D1CE4E5B9ull;
    h ^= h >> 29;
    return h;
}

// Open addressing with linear probing over a power-of-two array: one probe
// usually lands on the key, where chained nodes cost a cache miss each.
struct bucket_slot {
    bucket_key key;
    lsList list; // none in a free slot
};

// Owns its lists but not the divisors in them. A slot is not released when its list runs empty, so
// probe chains stay unbroken.
class bucket_map {
  public:
    // The key's bucket, created empty when missing.
    lsList at(const bucket_key &key) {
        // Keeps the array at most three quarters full: 1024 slots grow when the 769th key could
        // come. The test must precede probe, which needs a non-empty array and a free slot to stop
        // at.
        if (4 * (used_ + 1) > 3 * slots_.size())
            grow();
        size_t i = probe(key);
        if (slots_[i].list == nullptr) {
            slots_[i].key = key;
            slots_[i].list = lsNewList();
            used_++;
        }
        return slots_[i].list;
    }
    void destroy_lists() {
        for (bucket_slot &slot : slots_)
            if (slot.list != nullptr)
                lsDestroy(slot.list, nullptr);
        slots_.clear();
        used_ = 0;
    }

  private:
    // Returns the key's slot, or the free slot where it belongs. The mask works because the size
    // starts at 1024 and doubles.
    size_t probe(const bucket_key &key) const {
        size_t mask = slots_.size() - 1;
        size_t i = (size_t)bucket_hash(key) & mask;
        while (slots_[i].list != nullptr && !(slots_[i].key == key))
            i = (i + 1) & mask;
        return i;
    }
    void grow() {
        std::vector<bucket_slot> old(std::max<size_t>(1024, 2 * slots_.size()),
                                     bucket_slot{{0, 0, 0, 0, 0}, nullptr});
        // After the swap slots_ is the larger, empty array, so probe places the old entries there.
        // Only list pointers are copied, so lists handed out earlier by at stay valid.
        old.swap(slots_);
        for (const bucket_slot &slot : old)
            if (slot.list != nullptr)
                slots_[probe(slot.key)] = slot;
    }
    std::vector<bucket_slot> slots_;
    size_t used_ = 0;
};

// first_col and last_col read through the end element, so the row must not be empty.
inline int first_col(sm_row *row) {
    return row->first->col;
}
inline int last_col(sm_row *row) {
    return row->last->col;
}

// The entries two element lists sorted by Key share, stepping by Next.
template <int sm_element::*Key, sm_element *sm_element::*Next>
int shared_count(sm_element *p, sm_element *q) {
    int n = 0;
    while (p != nullptr && q != nullptr) {
        if (p->*Key < q->*Key)
            p = p->*Next;
        else if (q->*Key < p->*Key)
            q = q->*Next;
        else {
            n++;
            p = p->*Next;
            q = q->*Next;
        }
    }
    return n;
}

// The number of columns two sorted rows share.
int common_count(sm_row *a, sm_row *b) {
    return shared_count<&sm_element::col, &sm_element::right>(a->first, b->first);
}

// Rows of two matrix columns in common. Cubes are short and literal
// columns can be long: when one column is much shorter, each of its
// elements looks along its own row for the other column instead of the two
// columns being walked side by side.
int column_common_count(sm_col *a, sm_col *b) {
    if (a->length > b->length)
        std::swap(a, b);
    // Lengths 10 and 80 are still walked side by side; 10 and 81 take the search along rows. The
    // wide type keeps the product from overflowing.
    if (8 * (long long)a->length >= b->length)
        return shared_count<&sm_element::row, &sm_element::down>(a->first, b->first);
    int n = 0;
    int col = b->index;
    bool right = col > a->index;
    for (sm_element *p = a->first; p != nullptr; p = p->down) {
        sm_element *q = p;
        if (right) {
            while (q != nullptr && q->col < col)
                q = q->right;
        } else {
            while (q != nullptr && q->col > col)
                q = q->left;
        }
        // The walk stops at the first column that reaches or passes the wanted one, so one
        // equality test tells whether the row holds it.
        n += q != nullptr && q->col == col;
    }
    return n;
}

// Gives null for a column out of range as well as for one without an entry; callers count both as
// no rows.
sm_col *column_of(sm_matrix *m, int col) {
    return col >= 0 && col < m->col_index_size ? m->col_index[col] : nullptr;
}

// Each row keeps its index, so a divisor cube still names the matrix row it came from. The cube1
// and cube2 of the pair are not swapped along.
void swap_cubes(ddivisor_t *d) {
    sm_row *t = d->cube1;
    d->cube1 = d->cube2;
    d->cube2 = t;
}

} // namespace

namespace {

// Sequence numbers are handed out densely from 0, so the tracked divisors
// and the readers of each column live in plain vectors.
struct tracker_t {
    long long next_seq = 0;
    // The position equals the sequence number. Freeing a divisor clears its place instead of
    // closing the gap, so numbers still held in dirty or by_column find null.
    std::vector<ddivisor_t *> by_seq; // none once freed
    std::vector<long long> dirty;
    // The negated value puts the highest first, and ties go to the lower sequence number: (-7, 3),
    // then (-7, 9), then (-5, 1).
    std::set<std::pair<int, long long>> ranking; // (-value, seq)
    // For each column, the divisors whose complement count was read from it. A number may appear
    // twice, as re-weighing adds it again; fx_touch ignores the repeat.
    std::vector<std::vector<long long>> by_column;

    ddivisor_t *find(long long seq) const {
        return seq >= 0 && seq < (long long)by_seq.size() ? by_seq[seq] : nullptr;
    }
    void read_column(int column, long long seq) {
        if ((size_t)column >= by_column.size())
            by_column.resize(std::max((size_t)column + 1, 2 * by_column.size()));
        by_column[column].push_back(seq);
    }
};

// Null while tracking is off, which turns the touch functions into no-ops.
tracker_t *tracker = nullptr;

} // namespace

int fx_full_scan = 0;

namespace {
// Not restarted for a new table, so the numbers keep rising in the order pairs are filed.
long long pair_order = 0;
}

long long fx_next_pair_order() {
    return pair_order++;
}

void fx_track_list(ddivisor_t *d) {
    if (tracker == nullptr)
        return;
    // The number is taken and the divisor appended together, which keeps its place in by_seq equal
    // to seq.
    d->seq = tracker->next_seq++;
    tracker->by_seq.push_back(d);
    // Must be cleared before fx_touch, which skips divisors already marked and would leave this
    // one unqueued.
    d->dirty = 0;
    fx_touch(d);
}

void fx_track_begin(ddivisor_table_t *table) {
    fx_track_end();
    tracker = new tracker_t;
    for (ls_item *item = table->divisors->first; item != nullptr; item = item->next)
        fx_track_list((ddivisor_t *)item->data);
}

void fx_track_end() {
    if (tracker == nullptr)
        return;
    for (ddivisor_t *d : tracker->by_seq)
        if (d != nullptr) {
            // The divisors outlive the tracker. With seq at -1, fx_touch and ddivisor_free treat
            // them as untracked and won't index a later tracker with an old number.
            d->seq = -1;
            d->ranked = 0;
            d->dirty = 0;
        }
    delete tracker;
    tracker = nullptr;
}

// Computes nothing; the divisor waits for the next fx_tracked_best. The dirty flag keeps it from
// being queued twice.
void fx_touch(ddivisor_t *d) {
    if (tracker == nullptr || d == nullptr || d->seq < 0 || d->dirty)
        return;
    d->dirty = 1;
    tracker->dirty.push_back(d->seq);
}

void fx_touch_column(int column) {
    if (tracker == nullptr)
        return;
    if (column < 0 || (size_t)column >= tracker->by_column.size())
        return;
    std::vector<long long> readers;
    // The list is emptied because each reader registers again when fx_tracked_best next weighs it.
    readers.swap(tracker->by_column[column]);
    for (long long seq : readers)
        fx_touch(tracker->find(seq));
}

// Needs a running tracker, which it uses without a test. Returns null, with 0 or -1 in value, when
// nothing ranks high enough.
ddivisor_t *fx_tracked_best(sm_matrix *m, int *value) {
    int t = fx_options.threshold;
    std::vector<long long> dirty;
    dirty.swap(tracker->dirty);
    std::sort(dirty.begin(), dirty.end());
    for (long long seq : dirty) {
        ddivisor_t *d = tracker->find(seq);
        if (d == nullptr)
            continue;
        // Cleared before weighing, so that a later touch queues the divisor again.
        d->dirty = 0;
        // On false the divisor had no pairs left and is already freed, so it must not be used
        // again.
        if (!fx_refresh_ddivisor(d))
            continue;
        int s = d->weight;
        // The complement count depends on matrix columns, so it is added to s and not stored in
        // d->weight. Registering as reader of both columns lets a change in either queue the
        // divisor again.
        if (d->type == 0) {
            s += fx_complement_count(m, d);
            tracker->read_column(d->cube1->first->col ^ 1, seq);
            tracker->read_column(d->cube2->first->col ^ 1, seq);
        }
        if (s < t) {
            fx_drop_ddivisor(d);
            continue;
        }
        d->mark = 0;
        // The set is ordered by value, so the old entry can only be found with the old
        // ranked_value and must go before that is overwritten.
        if (d->ranked)
            tracker->ranking.erase({-d->ranked_value, seq});
        d->ranked = 1;
        d->ranked_value = s;
        tracker->ranking.insert({-s, seq});
    }
    // The best must beat this start value strictly: with a nonzero threshold it must be at least
    // 1, with threshold 0 a value of 0 is enough.
    int best_value = t != 0 ? 0 : -1;
    ddivisor_t *best = nullptr;
    if (!tracker->ranking.empty()) {
        auto top = *tracker->ranking.begin();
        if (-top.first > best_value) {
            best_value = -top.first;
            best = tracker->find(top.second);
        }
    }
    *value = best_value;
    return best;
}

struct fx_bucket_tables {
    bucket_map map;
    // By node index, its element of node_row: a walk of that row for every
    // new cube would cost as much as the table has nodes.
    std::vector<sm_element *> node_elements;
};

namespace {

// The reference points into the vector and is good only until a call for a higher node makes it
// grow.
sm_element *&node_slot(ddivisor_table_t *table, int node) {
    std::vector<sm_element *> &slots = table->buckets->node_elements;
    if ((size_t)node >= slots.size())
        slots.resize(std::max((size_t)node + 1, 2 * slots.size()), nullptr);
    return slots[node];
}

} // namespace

lsList fx_node_rows(ddivisor_table_t *table, int node) {
    sm_element *&e = node_slot(table, node);
    if (e == nullptr) {
        // The element is cached by node, so it has to stay in node_row as long as the table is
        // used.
        e = sm_row_insert(table->node_row, node);
        e->user_data = lsNewList();
    }
    return (lsList)e->user_data;
}

void fx_set_timeout_flag(int value) {
    timeout_flag = value;
}

int fx_timeout_flag() {
    return timeout_flag;
}

ddivisor_table_t *ddivisor_table_alloc() {
    ddivisor_table_t *table = ALLOC(ddivisor_table_t, 1);
    table->divisors = lsNewList();
    table->node_row = sm_row_alloc();
    table->buckets = new fx_bucket_tables;
    return table;
}

void ddivisor_table_free(ddivisor_table_t *table) {
    ddivisor_t *d;
    while (lsDelBegin(table->divisors, &d) == LS_OK) {
        ddiv_pair_t *p;
        while (lsDelBegin(d->pairs, &p) == LS_OK)
            ddiv_pair_free(p);
        // lsDelBegin has already taken the item off the list, so the handle no longer refers to
        // anything.
        d->list_handle = nullptr;
        ddivisor_free(d);
    }
    lsDestroy(table->divisors, nullptr);
    for (sm_element *e = table->node_row->first; e != nullptr; e = e->right)
        lsDestroy((lsList)e->user_data, nullptr);
    sm_row_free(table->node_row);
    // The buckets may still hold pointers to divisors freed above; destroying the lists without a
    // free function leaves those alone.
    table->buckets->map.destroy_lists();
    delete table->buckets;
    util_release(table);
}

fx_cube_info_t *fx_cube_info_alloc() {
    fx_cube_info_t *info = ALLOC(fx_cube_info_t, 1);
    info->pairs = lsNewList();
    info->node_handle = nullptr;
    info->node = -1;
    return info;
}

void fx_cube_info_free(fx_cube_info_t *info) {
    // The pairs themselves are not freed here; ddivisor_table_free frees them through their
    // divisors.
    lsDestroy(info->pairs, nullptr);
    util_release(info);
}

void fx_free_cube_infos(sm_matrix *matrix) {
    for (sm_row *row = matrix->first_row; row != nullptr; row = row->next) {
        if (row->user_data != nullptr)
            fx_cube_info_free((fx_cube_info_t *)row->user_data);
        row->user_data = nullptr;
    }
}

void fx_node_to_rows(node_t *node, sm_matrix *matrix) {
    // The rows of the shared conversion, without the value cells it hangs
    // on every literal: nothing here reads them.
    util_assert(ex_index_find(ex_node_index, node) >= 0, kSource);
    std::vector<int> numbers(node->nin);
    for (int j = 0; j < node->nin; j++) {
        numbers[j] = ex_index_find(ex_node_index, node->fanin[j]);
        util_assert(numbers[j] >= 0, kSource);
    }
    for (int k = 0; k < node->F->count; k++) {
        set_t cube = node_get_cube(node, k);
        // The next free row, provided rows are numbered without gaps. A cube without literals
        // inserts nothing and so leaves no row.
        int row = matrix->n_rows;
        for (int j = 0; j < node->nin; j++) {
            int v = node_get_literal(cube, j);
            // Both literals of an input get neighbouring columns: for number 5, value 1 goes to
            // column 11 and value 2 to 10. Code below relies on this, taking col ^ 1 as the
            // complement and col / 2 as the variable.
            if (v == 1 || v == 2)
                sm_insert(matrix, row, 2 * numbers[j] + (v == 1 ? 1 : 0));
        }
    }
}

node_t *fx_rows_to_node(sm_matrix *matrix) {
    return ex_sm_to_node(matrix);
}

ddivisor_t *ddivisor_alloc() {
    ddivisor_t *d = ALLOC(ddivisor_t, 1);
    *d = ddivisor_t{nullptr, nullptr, nullptr, nullptr, nullptr, 0, 4, 1, 0, -1, 0, 0, 0};
    return d;
}

// Does not free the pairs in the list and does not leave the bucket or the divisor list;
// ddivisor_unlink must come first where those are still in use.
void ddivisor_free(ddivisor_t *divisor) {
    if (tracker != nullptr && divisor->seq >= 0) {
        tracker->by_seq[divisor->seq] = nullptr;
        if (divisor->ranked)
            tracker->ranking.erase({-divisor->ranked_value, divisor->seq});
    }
    if (divisor->pairs != nullptr)
        lsDestroy(divisor->pairs, nullptr);
    if (divisor->cube1 != nullptr)
        sm_row_free(divisor->cube1);
    if (divisor->cube2 != nullptr)
        sm_row_free(divisor->cube2);
    util_release(divisor);
}

ddiv_pair_t *ddiv_pair_alloc() {
    ddiv_pair_t *p = ALLOC(ddiv_pair_t, 1);
    *p = ddiv_pair_t{nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, -1, 0, 0, 0};
    return p;
}

void ddiv_pair_free(ddiv_pair_t *pair) {
    util_release(pair);
}

// Rows {2, 5, 8} and {2, 7} give cube1 {5, 8}, cube2 {7} and a base_length of 1. The source rows
// are unchanged.
ddivisor_t *ddivisor_from_cubes(sm_row *a, sm_row *b, ddiv_pair_t *pair) {
    ddivisor_t *d = ddivisor_alloc();
    // One merge of the two sorted rows: what only one of them holds goes to
    // its divisor cube (appended in order), what both hold is counted.
    d->cube1 = sm_row_alloc();
    d->cube2 = sm_row_alloc();
    d->cube1->index = a->index;
    d->cube2->index = b->index;
    int common = 0;
    sm_element *p = a->first, *q = b->first;
    while (p != nullptr || q != nullptr) {
        if (q == nullptr || (p != nullptr && p->col < q->col)) {
            sm_row_insert(d->cube1, p->col);
            p = p->right;
        } else if (p == nullptr || q->col < p->col) {
            sm_row_insert(d->cube2, q->col);
            q = q->right;
        } else {
            common++;
            p = p->right;
            q = q->right;
        }
    }
    pair->base_length = common;
    pair->cube1 = a;
    pair->cube2 = b;
    return d;
}

// Puts the cubes in a fixed order, so that equal divisors compare equal whichever row came first.
// Both cubes must be non-empty.
int ddivisor_classify(ddivisor_t *d) {
    int n1 = d->cube1->length, n2 = d->cube2->length;
    if (n1 == 1 && n2 == 1) {
        if (first_col(d->cube2) < first_col(d->cube1))
            swap_cubes(d);
        d->type = 0;
    } else if (n1 == 2 && n2 == 2) {
        if (first_col(d->cube2) < first_col(d->cube1))
            swap_cubes(d);
        int shared = 0;
        for (sm_element *p = d->cube1->first; p != nullptr; p = p->right) {
            int v = p->col / 2;
            for (sm_element *q = d->cube2->first; q != nullptr; q = q->right)
                if (q->col / 2 == v) {
                    // Common columns were removed when the cubes were built, so a shared variable
                    // here means opposite literals.
                    shared++;
                    break;
                }
        }
        int v = 4 - shared;
        // Counts the distinct variables: {4, 6} and {5, 9} use 2, 3 and 2, 4, so one is shared, v
        // is 3 and the type is 2.
        d->type = v == 2 ? 1 : v == 3 ? 2 : 3;
    } else {
        // Cubes of unequal length need no swap, since fx_gen_node_divisors passes the row with
        // fewer literals first.
        if (n1 == n2 && first_col(d->cube2) < first_col(d->cube1))
            swap_cubes(d);
        d->type = 4;
    }
    return d->type;
}

// Both divisors must come from the same bucket, so type and key already agree. A phase of 1 means
// that d is the complement of e.
int ddivisor_match(ddivisor_t *d, ddivisor_t *e, int *phase) {
    *phase = 0;
    switch (d->type) {
    case 0:
        return 1;
    case 1:
        // The key fixes both variables and cube2 holds the opposite literals of cube1, so only two
        // forms exist: {4, 6} + {5, 7} and its complement {4, 7} + {5, 6}.
        if (!(first_col(d->cube1) == first_col(e->cube1) &&
              last_col(d->cube1) == last_col(e->cube1)))
            *phase = 1;
        return 1;
    case 2: {
        bool f = first_col(d->cube1) == first_col(e->cube1);
        bool l = last_col(d->cube1) == last_col(e->cube1);
        if (f && l)
            return sm_row_compare(d->cube2, e->cube2) == 0;
        if (!f && !l)
            return 0;
        // One literal of cube1 agrees and the other differs, so only the complement can match. It
        // keeps the shared variable's literals and flips the other two: {4, 6} + {5, 8} against
        // {4, 7} + {5, 9}.
        int df = first_col(d->cube2), dl = last_col(d->cube2);
        int ef = first_col(e->cube2), el = last_col(e->cube2);
        if (df / 2 != ef / 2 || dl / 2 != el / 2)
            return 0;
        int shared = f ? first_col(d->cube1) : last_col(d->cube1);
        if (sm_row_find(e->cube2, shared ^ 1) == nullptr)
            return 0;
        // With the same variables at both ends, each end differs by 0 or 1. A sum of 1 means that
        // exactly one literal of cube2 is flipped.
        int diff = (df > ef ? df - ef : ef - df) + (dl > el ? dl - el : el - dl);
        if (diff != 1)
            return 0;
        *phase = 1;
        return 1;
    }
    default:
        return first_col(d->cube2) == first_col(e->cube2) &&
               sm_row_compare(d->cube1, e->cube1) == 0 && sm_row_compare(d->cube2, e->cube2) == 0;
    }
}

// Needs a classified divisor. An empty bucket receives d right here and null is returned, so the
// caller adds d only when it gets a bucket back and finds no match in it.
lsList fx_find_bucket(ddivisor_table_t *table, ddivisor_t *d) {
    bucket_key key{d->type, 0, 0, 0, 0};
    switch (d->type) {
    case 0:
        key.a = first_col(d->cube1);
        key.b = first_col(d->cube2);
        break;
    case 1:
    case 2:
        // Halving drops the phase, so a divisor and its complement land in the same bucket, where
        // ddivisor_match can see both.
        key.a = first_col(d->cube1) / 2;
        key.b = last_col(d->cube1) / 2;
        break;
    case 3:
        key.a = last_col(d->cube1);
        key.b = last_col(d->cube2);
        break;
    default:
        key.a = d->cube1->length;
        key.b = d->cube2->length;
        key.c = last_col(d->cube1);
        key.d = last_col(d->cube2);
        break;
    }
    lsList bucket = table->buckets->map.at(key);
    if (lsLength(bucket) > 0)
        return bucket;
    lsNewEnd(bucket, d, &d->bucket_handle);
    return nullptr;
}

// Takes over d: on a match d is freed and the existing divisor returned, so the caller must go on
// with the result.
ddivisor_t *ddivisor_find_or_add(ddivisor_t *d, ddivisor_table_t *table, ddiv_pair_t *pair) {
    ddivisor_classify(d);
    lsList bucket = fx_find_bucket(table, d);
    if (bucket != nullptr) {
        for (ls_item *item = bucket->first; item != nullptr; item = item->next) {
            ddivisor_t *e = (ddivisor_t *)item->data;
            int phase;
            if (ddivisor_match(d, e, &phase)) {
                pair->phase = phase;
                lsNewEnd(e->pairs, pair, &pair->divisor_handle);
                pair->order = fx_next_pair_order();
                fx_touch(e);
                ddivisor_free(d);
                return e;
            }
        }
        lsNewEnd(bucket, d, &d->bucket_handle);
    }
    lsNewEnd(table->divisors, d, &d->list_handle);
    d->pairs = lsNewList();
    lsNewEnd(d->pairs, pair, &pair->divisor_handle);
    pair->order = fx_next_pair_order();
    fx_track_list(d);
    return d;
}

// Clears the handles as it goes, so a second call does nothing. The divisor itself is not freed.
void ddivisor_unlink(ddivisor_t *d) {
    ddivisor_t *dummy;
    if (d->bucket_handle != nullptr)
        lsRemoveItem(d->bucket_handle, &dummy);
    d->bucket_handle = nullptr;
    if (d->list_handle != nullptr)
        lsRemoveItem(d->list_handle, &dummy);
    d->list_handle = nullptr;
}

// Treats all rows from first_row to the end of the matrix as the node's, so it must run before
// rows of another node are appended. Null means every pair was tried; on a timeout the last filed
// pair is returned.
ddiv_pair_t *fx_gen_node_divisors(sm_matrix *m, int node, int first_row, ddivisor_table_t *table) {
    if (m->last_row == nullptr || first_row > m->last_row->index)
        return nullptr;
    std::vector<sm_row *> rows;
    for (sm_row *row = m->row_index[first_row]; row != nullptr; row = row->next)
        rows.push_back(row);
    // A single cube forms no pair, so it gets its record but no entry in the node's row list.
    if (rows.size() == 1) {
        fx_cube_info_t *info = fx_cube_info_alloc();
        info->node = node;
        rows[0]->user_data = info;
        return nullptr;
    }
    lsList list = fx_node_rows(table, node);
    // Every row needs its record before the pairing loop, which appends each pair to the records
    // of both rows.
    for (sm_row *row : rows) {
        fx_cube_info_t *info = fx_cube_info_alloc();
        info->node = node;
        lsNewEnd(list, row, &info->node_handle);
        row->user_data = info;
    }
    for (size_t i = 0; i < rows.size(); i++)
        for (size_t j = i + 1; j < rows.size(); j++) {
            ddiv_pair_t *pair = ddiv_pair_alloc();
            pair->node = node;
            sm_row *a = rows[j], *b = rows[i];
            // The row with fewer literals becomes a. Both lose the same common part, so cube1 is
            // never longer than cube2 and first_limit applies to the shorter cube.
            if (rows[i]->length < rows[j]->length) {
                a = rows[i];
                b = rows[j];
            }
            ddivisor_t *d = ddivisor_from_cubes(a, b, pair);
            // A cube inside another (a cover that is not minimal) leaves an
            // empty divisor cube: no divisor.
            bool empty = d->cube1->length == 0 || d->cube2->length == 0;
            if (empty ||
                (fx_options.bound_mode == 1 && (d->cube1->length > fx_options.first_limit ||
                                                d->cube2->length > fx_options.second_limit))) {
                // Nothing has been linked into a list yet, so freeing both is all the cleanup
                // needed.
                ddivisor_free(d);
                ddiv_pair_free(pair);
                continue;
            }
            pair->divisor = ddivisor_find_or_add(d, table, pair);
            lsNewEnd(((fx_cube_info_t *)a->user_data)->pairs, pair, &pair->handle1);
            lsNewEnd(((fx_cube_info_t *)b->user_data)->pairs, pair, &pair->handle2);
            if (timeout_flag)
                return pair;
        }
    return nullptr;
}

// Literals saved: each pair's two cubes shrink to one, its base plus one literal for the divisor,
// and the divisor is written once. Two pairs with bases 1 and 2 and cube lengths 1 and 2 give 1 *
// 3 + 3 - 2 = 4.
int ddivisor_base_weight(ddivisor_t *d) {
    int n = lsLength(d->pairs);
    int base = 0;
    for (ls_item *item = d->pairs->first; item != nullptr; item = item->next)
        base += ((ddiv_pair_t *)item->data)->base_length;
    return (n - 1) * (d->cube1->length + d->cube2->length) + base - n;
}

bool fx_refresh_ddivisor(ddivisor_t *d) {
    if (lsLength(d->pairs) == 0) {
        // Unlinking comes first, or the bucket and the divisor list would keep a pointer to freed
        // memory.
        ddivisor_unlink(d);
        ddivisor_free(d);
        return false;
    }
    // The base weight is cached in d->weight and computed anew only while status is nonzero.
    if (d->status != 0) {
        d->weight = ddivisor_base_weight(d);
        d->status = 0;
    }
    return true;
}

// For single literals x and y the complement of x + y is the cube x'y'. Each row holding both
// complement columns can use it and saves one literal.
int fx_complement_count(sm_matrix *m, ddivisor_t *d) {
    sm_col *x = column_of(m, first_col(d->cube1) ^ 1);
    sm_col *y = column_of(m, first_col(d->cube2) ^ 1);
    if (x == nullptr || y == nullptr)
        return 0;
    return column_common_count(x, y);
}

// Computes from scratch, neither reading nor updating the cached d->weight.
int ddivisor_weight(sm_matrix *m, ddivisor_t *d) {
    int w = ddivisor_base_weight(d);
    if (d->type == 0)
        w += fx_complement_count(m, d);
    return w;
}

rect_t *fx_complement_sdivisor(sm_matrix *m, ddivisor_t *d) {
    int cx = first_col(d->cube1) ^ 1, cy = first_col(d->cube2) ^ 1;
    sm_col *x = column_of(m, cx);
    sm_col *y = column_of(m, cy);
    if (x == nullptr || y == nullptr)
        return nullptr;
    rect_t *rect = nullptr;
    sm_element *p = x->first, *q = y->first;
    while (p != nullptr && q != nullptr) {
        if (p->row < q->row)
            p = p->down;
        else if (q->row < p->row)
            q = q->down;
        else {
            // Allocated at the first common row, so null tells the caller that there is none.
            if (rect == nullptr)
                rect = rect_alloc();
            sm_col_insert(rect->rows, p->row);
            p = p->down;
            q = q->down;
        }
    }
    if (rect != nullptr) {
        sm_row_insert(rect->cols, cx < cy ? cx : cy);
        sm_row_insert(rect->cols, cx < cy ? cy : cx);
    }
    return rect;
}

// ---- Heap ----

fx_heap_entry_t *fx_heap_entry_alloc() {
    fx_heap_entry_t *e = ALLOC(fx_heap_entry_t, 1);
    e->key = -1;
    e->payload = nullptr;
    return e;
}

void fx_heap_entry_free(fx_heap_entry_t *entry) {
    util_release(entry);
}

fx_heap_t *fx_heap_alloc() {
    fx_heap_t *heap = ALLOC(fx_heap_t, 1);
    heap->top = 0;
    heap->capacity = 10;
    heap->items = ALLOC(fx_heap_entry_t *, heap->capacity);
    for (int i = 0; i < heap->capacity; i++)
        heap->items[i] = nullptr;
    fx_heap_entry_t *sentinel = fx_heap_entry_alloc();
    // Stops the upward walk in fx_heap_insert at index 0 without a bounds test, so no entry's key
    // may exceed this value.
    sentinel->key = 1 << 30;
    heap->items[0] = sentinel;
    return heap;
}

void fx_heap_insert(fx_heap_t *heap, fx_heap_entry_t *entry) {
    heap->top++;
    // Index 0 is taken by the sentinel, so a capacity of 10 holds nine entries and the tenth
    // doubles it.
    if (heap->top >= heap->capacity) {
        int old = heap->capacity;
        heap->capacity *= 2;
        heap->items = REALLOC(fx_heap_entry_t *, heap->items, heap->capacity);
        for (int i = old; i < heap->capacity; i++)
            heap->items[i] = nullptr;
    }
    int slot = heap->top;
    // Read after the reallocation, which may have moved the array.
    fx_heap_entry_t **items = heap->items;
    while (items[slot / 2]->key < entry->key) {
        items[slot] = items[slot / 2];
        slot /= 2;
    }
    items[slot] = entry;
}

fx_heap_entry_t *fx_heap_extract_max(fx_heap_t *heap) {
    if (heap->top == 0)
        return nullptr;
    fx_heap_entry_t **items = heap->items;
    fx_heap_entry_t *max = items[1];
    fx_heap_entry_t *moved = items[heap->top];
    items[heap->top] = nullptr;
    heap->top--;
    // The only entry was both max and moved; going on would put it back into the heap.
    if (heap->top == 0)
        return max;
    int slot = 1;
    for (;;) {
        int child = 2 * slot;
        if (child > heap->top)
            break;
        // The larger child moves up, so that it is not below its sibling; the hole sinks until
        // moved is no smaller than either child.
        if (child + 1 <= heap->top && items[child + 1]->key > items[child]->key)
            child++;
        if (!(items[child]->key > moved->key))
            break;
        items[slot] = items[child];
        slot = child;
    }
    items[slot] = moved;
    return max;
}

fx_heap_entry_t *fx_heap_max(fx_heap_t *heap) {
    return heap->top == 0 ? nullptr : heap->items[1];
}

void fx_heap_free(fx_heap_t *heap, void (*free_payload)(void *)) {
    // Starts at 0 to free the sentinel too, whose null payload is skipped. Without free_payload
    // the payloads are left to the caller.
    for (int i = 0; i <= heap->top; i++) {
        fx_heap_entry_t *e = heap->items[i];
        if (e == nullptr)
            continue;
        if (e->payload != nullptr && free_payload != nullptr)
            free_payload(e->payload);
        fx_heap_entry_free(e);
    }
    util_release(heap->items);
    util_release(heap);
}

cube_pair_t *cube_pair_alloc() {
    cube_pair_t *p = ALLOC(cube_pair_t, 1);
    *p = cube_pair_t{-1, -1, 0};
    return p;
}

// Takes a void pointer so that it can serve as the free_payload of fx_heap_free.
void cube_pair_free(void *pair) {
    util_release(pair);
}

int fx_column_rows_in_common(sm_matrix *m, int a, int b) {
    sm_col *x = column_of(m, a), *y = column_of(m, b);
    if (x == nullptr || y == nullptr)
        return 0;
    return column_common_count(x, y);
}

int fx_rows_in_common(sm_row *a, sm_row *b) {
    return common_count(a, b);
}
