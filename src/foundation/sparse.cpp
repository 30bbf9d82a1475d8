/*
 * Stores a sparse 0/1 matrix as a mesh: one element record per present position, linked into both
 * its row's list and its column's list, both in increasing order. Row and column headers sit in
 * ordered chains of their own and are also reached by number through index arrays, so an insertion
 * or removal has to keep chain, array, lengths and counts in step. A header exists in a matrix
 * while its line has elements. The same header types also serve alone as ordered integer sets,
 * through templates shared by rows and columns. Records of both kinds are recycled through
 * process-wide free lists until sm_cleanup returns them to the allocator.
 */
#include "foundation/sparse.h"

#include "foundation/util.h"

#include <climits>
#include <cstring>

namespace {

// Released records wait here for reuse: elements chained through `right`,
// headers through `next`.
sm_element *free_elements = nullptr;
sm_row *free_rows = nullptr;
sm_col *free_cols = nullptr;

// Takes a recycled element if one waits, else allocates. Clearing matters in both cases: a
// recycled record still carries old links, and sm_dup relies on null ends when it appends.
sm_element *new_element() {
    sm_element *p = free_elements;
    if (p != nullptr)
        free_elements = p->right;
    else
        p = ALLOC(sm_element, 1);
    std::memset(p, 0, sizeof *p);
    return p;
}

// Overwrites right, which is also the row link, so a loop along a row must read its next element
// before releasing the current one.
void release_element(sm_element *p) {
    p->right = free_elements;
    free_elements = p;
}

// Maps a header type to its list. The result is a reference to the global pointer, so new_header
// and release_header can replace the list's head through it.
template <class H> H *&free_list();
template <> sm_row *&free_list<sm_row>() {
    return free_rows;
}
template <> sm_col *&free_list<sm_col>() {
    return free_cols;
}

// Like new_element, returns a zeroed record: an empty line with index 0 and no neighbours. The
// caller sets index and does any chaining.
template <class H> H *new_header() {
    H *&list = free_list<H>();
    H *h = list;
    if (h != nullptr)
        list = h->next;
    else
        h = ALLOC(H, 1);
    std::memset(h, 0, sizeof *h);
    return h;
}

template <class H> void release_header(H *h) {
    H *&list = free_list<H>();
    h->next = list;
    list = h;
}

// Hands a whole element chain (linked through `right`) to the free list.
void release_element_chain(sm_element *first, sm_element *last) {
    // An empty row has no last element to write through, so it must stop here.
    if (first == nullptr)
        return;
    // One write joins the whole chain to the old list whatever its length, since the members are
    // already linked through right.
    last->right = free_elements;
    free_elements = first;
}

// Ordered insertion into a doubly linked list kept strictly increasing by
// `key`. Returns the member already holding the key (the caller recycles
// `rec`), or `rec` once linked. Increasing insertions append in constant time.
template <class T>
T *ordered_insert(T *&first, T *&last, T *rec, T *T::*nx, T *T::*pv, int T::*key) {
    int k = rec->*key;
    // Three cases at the ends come first: empty list, new largest key, new smallest key. Past
    // them, first's key is at most k and last's is at least k, which the walk and the middle
    // linking depend on.
    if (last == nullptr) {
        rec->*nx = rec->*pv = nullptr;
        first = last = rec;
        return rec;
    }
    if (last->*key < k) {
        rec->*pv = last;
        rec->*nx = nullptr;
        last->*nx = rec;
        last = rec;
        return rec;
    }
    if (first->*key > k) {
        rec->*nx = first;
        rec->*pv = nullptr;
        first->*pv = rec;
        first = rec;
        return rec;
    }
    // From the end: new members mostly arrive near it. The first member's
    // key is below k, so the walk stops inside the list.
    T *p = last;
    // With keys 2, 5, 9 and k = 7, the walk passes 9 and stops at 5, and the new record goes
    // between 5 and 9. With k = 5 it stops at the same member, which is returned as the duplicate.
    while (p->*key > k)
        p = p->*pv;
    if (p->*key == k)
        return p;
    // Here p's key is below k while last's is above it, so p has a successor and the next link can
    // be followed without a null check.
    rec->*pv = p;
    rec->*nx = p->*nx;
    (p->*nx)->*pv = rec;
    p->*nx = rec;
    return rec;
}

// A new header into its matrix's chain, the index array (size entries)
// telling where neighbours stand. The chain is walked from its end as in
// ordered_insert while the array is searched outwards from the key, one
// step of each in turn: a header far below the last one (an input's column
// first used late in a large matrix) then costs the gap to its nearest
// neighbour in the array, not a walk over every later header.
template <class T> void header_insert(T *&first, T *&last, T **index, int size, T *rec) {
    // The index must not be in the chain yet: sm_insert calls this after finding a null array
    // entry. The ends are left to ordered_insert, so below this point a smaller and a larger
    // header both exist.
    int k = rec->index;
    if (last == nullptr || last->index < k || first->index > k) {
        ordered_insert(first, last, rec, &T::next, &T::prev, &T::index);
        return;
    }
    T *p = last; // walks back to the member after which rec goes
    T *after = nullptr;
    // Two searches run in step, and either may finish first. With headers 0, 5 and 900 to 1000 and
    // k = 7, the walk has only gone from 1000 to 998 when d = 2 finds header 5 in the array. A hit
    // above k counts through its prev, the nearest header below k.
    for (int d = 1; after == nullptr; d++) {
        if (p->index < k) {
            after = p;
            break;
        }
        p = p->prev;
        if (k - d >= 0 && index[k - d] != nullptr)
            after = index[k - d];
        else if (k + d < size && index[k + d] != nullptr && index[k + d]->prev != nullptr &&
                 index[k + d]->prev->index < k)
            after = index[k + d]->prev;
    }
    // The new largest index was handled above, so after->next is not null.
    rec->prev = after;
    rec->next = after->next;
    after->next->prev = rec;
    after->next = rec;
}

// Repairs the neighbours and the list's ends but leaves the record's own links as they were. The
// caller adjusts the length or count and releases the record.
template <class T> void unlink(T *&first, T *&last, T *rec, T *T::*nx, T *T::*pv) {
    if (rec->*pv != nullptr)
        (rec->*pv)->*nx = rec->*nx;
    else
        first = rec->*nx;
    if (rec->*nx != nullptr)
        (rec->*nx)->*pv = rec->*pv;
    else
        last = rec->*pv;
}

// How a header's elements are linked and keyed: a row runs through
// right/left by column number, a column through down/up by row number.
template <class H> struct line;
// For a row, key is the column number that orders the list and other is the row number shared by
// its elements. For a column the two change places.
template <> struct line<sm_row> {
    static constexpr sm_element *sm_element::*nx = &sm_element::right;
    static constexpr sm_element *sm_element::*pv = &sm_element::left;
    static constexpr int sm_element::*key = &sm_element::col;
    static constexpr int sm_element::*other = &sm_element::row;
};
template <> struct line<sm_col> {
    static constexpr sm_element *sm_element::*nx = &sm_element::down;
    static constexpr sm_element *sm_element::*pv = &sm_element::up;
    static constexpr int sm_element::*key = &sm_element::row;
    static constexpr int sm_element::*other = &sm_element::col;
};

// Inserts into this one line without touching any crossing line, so it suits rows and columns
// standing alone. Elements of a matrix go in through sm_insert. If k is already present, the spare
// record is recycled, the length stays and the existing element is returned.
template <class H> sm_element *line_insert(H *h, int k) {
    using L = line<H>;
    sm_element *e = new_element();
    e->*L::key = k;
    e->*L::other = h->index;
    sm_element *got = ordered_insert(h->first, h->last, e, L::nx, L::pv, L::key);
    if (got != e)
        release_element(e);
    else
        h->length++;
    return got;
}

template <class H> sm_element *line_find(H *h, int k) {
    using L = line<H>;
    sm_element *p = h->first;
    // Increasing order lets the search stop at the first key not below k, so an absent key is
    // often settled before the end.
    while (p != nullptr && p->*L::key < k)
        p = p->*L::nx;
    return p != nullptr && p->*L::key == k ? p : nullptr;
}

// The element must belong to h. No crossing line is repaired, so an element of a matrix has to go
// through sm_remove_element instead.
template <class H> void line_remove_element(H *h, sm_element *p) {
    using L = line<H>;
    unlink(h->first, h->last, p, L::nx, L::pv);
    h->length--;
    release_element(p);
}

template <class H> void line_free(H *h) {
    using L = line<H>;
    sm_element *p = h->first;
    while (p != nullptr) {
        // Read before the release, because for a row the link followed here is the one the free
        // list overwrites.
        sm_element *n = p->*L::nx;
        release_element(p);
        p = n;
    }
    release_header(h);
}

// Copies index and keys, nothing else from the records. Keys arrive in increasing order, so each
// insertion is an append and the copy takes linear time.
template <class H> H *line_dup(H *h) {
    using L = line<H>;
    H *d = new_header<H>();
    d->index = h->index;
    for (sm_element *p = h->first; p != nullptr; p = p->*L::nx)
        line_insert(d, p->*L::key);
    return d;
}

// Walks both lists once, with q never moving back. For a = {2, 5} and b = {1, 2, 5}, q skips 1,
// matches 2, then matches 5. An empty a is a subset of anything.
template <class H> int line_is_subset(H *a, H *b) {
    using L = line<H>;
    sm_element *q = b->first;
    for (sm_element *p = a->first; p != nullptr; p = p->*L::nx) {
        int k = p->*L::key;
        while (q != nullptr && q->*L::key < k)
            q = q->*L::nx;
        if (q == nullptr || q->*L::key != k)
            return 0;
        q = q->*L::nx;
    }
    return 1;
}

// Advances whichever list has the smaller key, so the first common key ends the search. An empty
// operand gives 0.
template <class H> int line_intersects(H *a, H *b) {
    using L = line<H>;
    sm_element *p = a->first, *q = b->first;
    while (p != nullptr && q != nullptr) {
        if (p->*L::key < q->*L::key)
            p = p->*L::nx;
        else if (p->*L::key > q->*L::key)
            q = q->*L::nx;
        else
            return 1;
    }
    return 0;
}

// Lexicographic order by key, with a proper prefix first: {1, 4} against {1, 6} gives -2, {1}
// against {1, 3} gives -1, and equal lists give 0. Only the sign carries meaning.
template <class H> int line_compare(H *a, H *b) {
    using L = line<H>;
    sm_element *p = a->first, *q = b->first;
    for (; p != nullptr && q != nullptr; p = p->*L::nx, q = q->*L::nx)
        if (p->*L::key != q->*L::key)
            return p->*L::key - q->*L::key;
    if (p != nullptr)
        return 1;
    if (q != nullptr)
        return -1;
    return 0;
}

// Builds a new line that the caller must free, even when it is empty. Its index stays 0, whatever
// the operands' indexes were.
template <class H> H *line_and(H *a, H *b) {
    using L = line<H>;
    H *r = new_header<H>();
    sm_element *p = a->first, *q = b->first;
    while (p != nullptr && q != nullptr) {
        if (p->*L::key < q->*L::key) {
            p = p->*L::nx;
        } else if (p->*L::key > q->*L::key) {
            q = q->*L::nx;
        } else {
            line_insert(r, p->*L::key);
            p = p->*L::nx;
            q = q->*L::nx;
        }
    }
    return r;
}

// The sum is converted to int before the remainder is taken, so after wrapping the result can be
// negative. Keys 1 and 3 with modulus 7 give 1, then 20 % 7 = 6. The modulus must not be 0.
template <class H> int line_hash(H *h, int modulus) {
    using L = line<H>;
    // Wrapping 32-bit arithmetic, as the hash was always computed.
    int v = 0;
    for (sm_element *p = h->first; p != nullptr; p = p->*L::nx)
        v = (int)((unsigned)v * 17u + (unsigned)(p->*L::key)) % modulus;
    return v;
}

template <class H> void line_print(FILE *fp, H *h) {
    using L = line<H>;
    for (sm_element *p = h->first; p != nullptr; p = p->*L::nx)
        std::fprintf(fp, " %d", p->*L::key);
}

// Clears the array entry as well as the chain link, since a stale entry would lead sm_find and
// sm_insert to a recycled header. The row's elements are not handled here; the caller releases
// them.
void drop_row_header(sm_matrix *A, sm_row *r) {
    A->row_index[r->index] = nullptr;
    unlink(A->first_row, A->last_row, r, &sm_row::next, &sm_row::prev);
    A->n_rows--;
    release_header(r);
}

void drop_col_header(sm_matrix *A, sm_col *c) {
    A->col_index[c->index] = nullptr;
    unlink(A->first_col, A->last_col, c, &sm_col::next, &sm_col::prev);
    A->n_cols--;
    release_header(c);
}

// Makes want a valid index, so at least want + 1 entries are needed. Doubling keeps repeated
// growth cheap: size 0 with want 5 gives 6 entries, and size 6 with want 6 gives 12.
template <class H> void grow_index(H **&index, int &size, int want) {
    long n = 2L * size;
    if (n < (long)want + 1)
        n = (long)want + 1;
    if (n > INT_MAX)
        n = INT_MAX;
    // Reached when the INT_MAX cap leaves no slot for want, as with want equal to INT_MAX.
    if (n <= want)
        util_fail("sparse", "sm_resize: index too large");
    index = REALLOC(H *, index, n);
    // Null means that no such row or column exists, so the new entries must be cleared before use.
    for (long i = size; i < n; i++)
        index[i] = nullptr;
    size = (int)n;
}

} // namespace

// ---- matrices -------------------------------------------------------------

sm_matrix *sm_alloc() {
    // All zero is a valid empty matrix: no headers, and index arrays of size 0 that the first
    // insertion grows.
    sm_matrix *A = ALLOC(sm_matrix, 1);
    std::memset(A, 0, sizeof *A);
    return A;
}

// The arguments go to sm_resize as highest numbers rather than counts, so indexes rows and cols
// themselves fit too. No header is created.
sm_matrix *sm_alloc_size(int rows, int cols) {
    sm_matrix *A = sm_alloc();
    sm_resize(A, rows, cols);
    return A;
}

// Elements are released through the rows alone. The columns link the same records, so walking them
// too would put each element on the free list twice.
void sm_free(sm_matrix *A) {
    for (sm_row *r = A->first_row; r != nullptr; r = r->next)
        release_element_chain(r->first, r->last);
    if (A->first_row != nullptr) {
        // The header chains already run through next, the link their free lists use, so each is
        // spliced on whole.
        A->last_row->next = free_rows;
        free_rows = A->first_row;
    }
    if (A->first_col != nullptr) {
        A->last_col->next = free_cols;
        free_cols = A->first_col;
    }
    FREE(A->row_index);
    FREE(A->col_index);
    FREE(A);
}

sm_matrix *sm_dup(sm_matrix *A) {
    sm_matrix *B = sm_alloc();
    if (A->last_row == nullptr)
        return B;
    // Sizing the arrays by the highest used numbers up front lets the loops below store into them
    // without checks.
    sm_resize(B, A->last_row->index, A->last_col->index);
    // Built directly in order: every link is an append.
    for (sm_col *c = A->first_col; c != nullptr; c = c->next) {
        // Columns come before rows, because each copied element looks up its column header through
        // col_index.
        sm_col *d = new_header<sm_col>();
        d->index = c->index;
        d->prev = B->last_col;
        if (B->last_col != nullptr)
            B->last_col->next = d;
        else
            B->first_col = d;
        B->last_col = d;
        B->col_index[d->index] = d;
    }
    B->n_cols = A->n_cols;
    for (sm_row *r = A->first_row; r != nullptr; r = r->next) {
        sm_row *s = new_header<sm_row>();
        s->index = r->index;
        s->prev = B->last_row;
        if (B->last_row != nullptr)
            B->last_row->next = s;
        else
            B->first_row = s;
        B->last_row = s;
        B->row_index[s->index] = s;
        for (sm_element *p = r->first; p != nullptr; p = p->right) {
            sm_element *e = new_element();
            e->row = p->row;
            e->col = p->col;
            e->left = s->last;
            if (s->last != nullptr)
                s->last->right = e;
            else
                s->first = e;
            s->last = e;
            // Rows are visited in increasing order, so an element is always the lowest yet in its
            // column and can be appended without a search.
            sm_col *d = B->col_index[p->col];
            e->up = d->last;
            if (d->last != nullptr)
                d->last->down = e;
            else
                d->first = e;
            d->last = e;
            d->length++;
        }
        s->length = r->length;
    }
    B->n_rows = A->n_rows;
    return B;
}

// Arguments are the highest row and column numbers that must be addressable. The arrays grow but
// never shrink.
void sm_resize(sm_matrix *A, int row, int col) {
    if (row >= A->row_index_size)
        grow_index(A->row_index, A->row_index_size, row);
    if (col >= A->col_index_size)
        grow_index(A->col_index, A->col_index_size, col);
}

// Returns the element at the position, new or already there, so inserting twice is harmless. A
// negative number is fatal, since it would index before the arrays.
sm_element *sm_insert(sm_matrix *A, int row, int col) {
    if (row < 0 || col < 0)
        util_fail("sparse", "sm_insert: negative row or column number");
    if (row >= A->row_index_size || col >= A->col_index_size)
        sm_resize(A, row, col);
    sm_row *r = A->row_index[row];
    if (r == nullptr) {
        r = new_header<sm_row>();
        r->index = row;
        header_insert(A->first_row, A->last_row, A->row_index, A->row_index_size, r);
        A->row_index[row] = r;
        A->n_rows++;
    }
    sm_col *c = A->col_index[col];
    if (c == nullptr) {
        c = new_header<sm_col>();
        c->index = col;
        header_insert(A->first_col, A->last_col, A->col_index, A->col_index_size, c);
        A->col_index[col] = c;
        A->n_cols++;
    }
    sm_element *e = new_element();
    e->row = row;
    e->col = col;
    sm_element *got = ordered_insert(r->first, r->last, e, &sm_element::right, &sm_element::left,
                                     &sm_element::col);
    // A duplicate means that both headers existed before this call, so returning here leaves no
    // empty header behind and no length to correct.
    if (got != e) {
        release_element(e);
        return got;
    }
    // The row insertion has shown the position to be free, so the column cannot hold it either and
    // the result needs no check.
    ordered_insert(c->first, c->last, e, &sm_element::down, &sm_element::up, &sm_element::row);
    r->length++;
    c->length++;
    return e;
}

sm_element *sm_find(sm_matrix *A, int row, int col) {
    if (row < 0 || col < 0 || row >= A->row_index_size || col >= A->col_index_size)
        return nullptr;
    sm_row *r = A->row_index[row];
    sm_col *c = A->col_index[col];
    if (r == nullptr || c == nullptr)
        return nullptr;
    // Either line can answer, so the shorter one is searched.
    return r->length < c->length ? line_find(r, col) : line_find(c, row);
}

void sm_remove(sm_matrix *A, int row, int col) {
    sm_remove_element(A, sm_find(A, row, col));
}

// Accepts null, which lets sm_remove pass on a failed sm_find. The element is unlinked from both
// lines before its release, and a line left empty loses its header, so a held row or column
// pointer may be stale afterwards.
void sm_remove_element(sm_matrix *A, sm_element *p) {
    if (p == nullptr)
        return;
    sm_row *r = A->row_index[p->row];
    unlink(r->first, r->last, p, &sm_element::right, &sm_element::left);
    if (--r->length == 0)
        drop_row_header(A, r);
    sm_col *c = A->col_index[p->col];
    unlink(c->first, c->last, p, &sm_element::down, &sm_element::up);
    if (--c->length == 0)
        drop_col_header(A, c);
    release_element(p);
}

void sm_delete_row(sm_matrix *A, int i) {
    if (i < 0 || i >= A->row_index_size || A->row_index[i] == nullptr)
        return;
    sm_row *r = A->row_index[i];
    // Only the columns are repaired. The links along the row are left alone because the whole row
    // goes, and its header is dropped once after the loop.
    for (sm_element *p = r->first; p != nullptr;) {
        sm_element *n = p->right;
        sm_col *c = A->col_index[p->col];
        unlink(c->first, c->last, p, &sm_element::down, &sm_element::up);
        if (--c->length == 0)
            drop_col_header(A, c);
        release_element(p);
        p = n;
    }
    drop_row_header(A, r);
}

void sm_delete_col(sm_matrix *A, int j) {
    if (j < 0 || j >= A->col_index_size || A->col_index[j] == nullptr)
        return;
    sm_col *c = A->col_index[j];
    for (sm_element *p = c->first; p != nullptr;) {
        // The row links are repaired here, so the walk goes by down, saved before the record is
        // released.
        sm_element *n = p->down;
        sm_row *r = A->row_index[p->row];
        unlink(r->first, r->last, p, &sm_element::right, &sm_element::left);
        if (--r->length == 0)
            drop_row_header(A, r);
        release_element(p);
        p = n;
    }
    drop_col_header(A, c);
}

// Merges with whatever row i already holds, as present positions are left alone. The source row is
// not consumed, and an empty one creates nothing.
void sm_insert_row_at(sm_matrix *A, int i, sm_row *row) {
    for (sm_element *p = row->first; p != nullptr; p = p->right)
        sm_insert(A, i, p->col);
}

void sm_insert_col_at(sm_matrix *A, int j, sm_col *col) {
    for (sm_element *p = col->first; p != nullptr; p = p->down)
        sm_insert(A, p->row, j);
}

// The strict comparison gives a tie to the lowest row number. An empty matrix gives null.
sm_row *sm_longest_row(sm_matrix *A) {
    sm_row *best = nullptr;
    for (sm_row *r = A->first_row; r != nullptr; r = r->next)
        if (best == nullptr || r->length > best->length)
            best = r;
    return best;
}

sm_col *sm_longest_col(sm_matrix *A) {
    sm_col *best = nullptr;
    for (sm_col *c = A->first_col; c != nullptr; c = c->next)
        if (best == nullptr || c->length > best->length)
            best = c;
    return best;
}

int sm_num_elements(sm_matrix *A) {
    int n = 0;
    for (sm_row *r = A->first_row; r != nullptr; r = r->next)
        n += r->length;
    return n;
}

// Frees the records waiting on the lists; those in live matrices and sets are not touched. The
// lists end up null, so later calls simply allocate again.
void sm_cleanup() {
    while (free_elements != nullptr) {
        sm_element *n = free_elements->right;
        util_release(free_elements);
        free_elements = n;
    }
    while (free_rows != nullptr) {
        sm_row *n = free_rows->next;
        util_release(free_rows);
        free_rows = n;
    }
    while (free_cols != nullptr) {
        sm_col *n = free_cols->next;
        util_release(free_cols);
        free_cols = n;
    }
}

// ---- rows and columns as sets ---------------------------------------------

sm_row *sm_row_alloc() {
    return new_header<sm_row>();
}
void sm_row_free(sm_row *row) {
    line_free(row);
}
sm_row *sm_row_dup(sm_row *row) {
    return line_dup(row);
}
sm_element *sm_row_insert(sm_row *row, int col) {
    return line_insert(row, col);
}
// Removing an absent column does nothing.
void sm_row_remove(sm_row *row, int col) {
    sm_element *p = line_find(row, col);
    if (p != nullptr)
        line_remove_element(row, p);
}
sm_element *sm_row_find(sm_row *row, int col) {
    return line_find(row, col);
}
// Nonzero when each column of a is also in b, so equal rows count as subsets of each other.
int sm_row_is_subset(sm_row *a, sm_row *b) {
    return line_is_subset(a, b);
}
int sm_row_intersects(sm_row *a, sm_row *b) {
    return line_intersects(a, b);
}
int sm_row_compare(sm_row *a, sm_row *b) {
    return line_compare(a, b);
}
sm_row *sm_row_and(sm_row *a, sm_row *b) {
    return line_and(a, b);
}
int sm_row_hash(sm_row *row, int modulus) {
    return line_hash(row, modulus);
}
void sm_row_remove_element(sm_row *row, sm_element *p) {
    line_remove_element(row, p);
}
void sm_row_print(FILE *fp, sm_row *row) {
    line_print(fp, row);
}

sm_col *sm_col_alloc() {
    return new_header<sm_col>();
}
void sm_col_free(sm_col *col) {
    line_free(col);
}
sm_col *sm_col_dup(sm_col *col) {
    return line_dup(col);
}
sm_element *sm_col_insert(sm_col *col, int row) {
    return line_insert(col, row);
}
void sm_col_remove(sm_col *col, int row) {
    sm_element *p = line_find(col, row);
    if (p != nullptr)
        line_remove_element(col, p);
}
sm_element *sm_col_find(sm_col *col, int row) {
    return line_find(col, row);
}
int sm_col_is_subset(sm_col *a, sm_col *b) {
    return line_is_subset(a, b);
}
int sm_col_intersects(sm_col *a, sm_col *b) {
    return line_intersects(a, b);
}
int sm_col_compare(sm_col *a, sm_col *b) {
    return line_compare(a, b);
}
sm_col *sm_col_and(sm_col *a, sm_col *b) {
    return line_and(a, b);
}
int sm_col_hash(sm_col *col, int modulus) {
    return line_hash(col, modulus);
}
void sm_col_remove_element(sm_col *col, sm_element *p) {
    line_remove_element(col, p);
}
void sm_col_print(FILE *fp, sm_col *col) {
    line_print(fp, col);
}

// ---- text forms -------------------------------------------------------------

void sm_write(FILE *fp, sm_matrix *A) {
    for (sm_row *r = A->first_row; r != nullptr; r = r->next)
        for (sm_element *p = r->first; p != nullptr; p = p->right)
            std::fprintf(fp, "%d %d\n", p->row, p->col);
}

namespace {
// Numbers are scanned as longs so that a value beyond int range is seen and
// refused instead of being silently truncated.
bool index_ok(long v) {
    return v >= 0 && v <= SM_READ_MAX_INDEX;
}
} // namespace

// Returns 1 at a proper end of input, including an empty file, and 0 for a non-number, an
// incomplete pair or an index out of range. On failure *A still holds the pairs read so far and is
// the caller's to free.
int sm_read(FILE *fp, sm_matrix **A) {
    *A = sm_alloc();
    while (!std::feof(fp)) {
        long i, j;
        // Trailing white space does not set end-of-file by itself, so the end usually shows up
        // here as EOF. A lone last number gives 1 instead and is refused.
        int n = std::fscanf(fp, "%ld %ld", &i, &j);
        if (n == EOF)
            return 1;
        if (n != 2)
            return 0;
        if (!index_ok(i) || !index_ok(j))
            return 0;
        sm_insert(*A, (int)i, (int)j);
    }
    return 1;
}

// Expects the two dimensions, then for each row a header word and one hex word per 32 columns. As
// in sm_read, *A is set even when 0 is returned.
int sm_read_bitmap(FILE *fp, sm_matrix **A) {
    *A = sm_alloc();
    long rows, cols;
    if (std::fscanf(fp, "%ld %ld", &rows, &cols) != 2)
        return 0;
    if (rows < 0 || cols < 0 || rows > SM_READ_MAX_INDEX + 1L || cols > SM_READ_MAX_INDEX + 1L)
        return 0;
    sm_resize(*A, (int)rows, (int)cols);
    for (long i = 0; i < rows; i++) {
        unsigned long x;
        if (std::fscanf(fp, "%lx", &x) != 1) // the set's header word
            return 0;
        for (long j = 0; j < cols; j += 32) {
            if (std::fscanf(fp, "%lx", &x) != 1)
                return 0;
            // A word is 32 bits wide; a longer hex number saturates.
            util_word_t w = x > 0xffffffffUL ? 0xffffffffu : (util_word_t)x;
            // Bit k of the word starting at column j is column j + k: the word 5 at j = 32 gives
            // columns 32 and 34. The loop ends once no set bits remain.
            for (int k = 0; w != 0; k++, w >>= 1)
                if (w & 1u)
                    sm_insert(*A, (int)i, (int)(j + k));
        }
    }
    return 1;
}

// Column numbers are written downwards, one digit per line, so column 137 reads 1, 3, 7 from top
// to bottom. The hundreds and tens lines appear only if the last column needs them.
void sm_print(FILE *fp, sm_matrix *A) {
    int last = A->last_col != nullptr ? A->last_col->index : 0;
    if (last >= 100) {
        std::fputs("    ", fp);
        for (sm_col *c = A->first_col; c != nullptr; c = c->next)
            std::fprintf(fp, "%d", (c->index / 100) % 10);
        std::fputc('\n', fp);
    }
    if (last >= 10) {
        std::fputs("    ", fp);
        for (sm_col *c = A->first_col; c != nullptr; c = c->next)
            std::fprintf(fp, "%d", (c->index / 10) % 10);
        std::fputc('\n', fp);
    }
    std::fputs("    ", fp);
    for (sm_col *c = A->first_col; c != nullptr; c = c->next)
        std::fprintf(fp, "%d", c->index % 10);
    std::fputc('\n', fp);
    std::fputs("    ", fp);
    for (sm_col *c = A->first_col; c != nullptr; c = c->next)
        std::fputc('-', fp);
    std::fputc('\n', fp);
    for (sm_row *r = A->first_row; r != nullptr; r = r->next) {
        std::fprintf(fp, "%3d:", r->index);
        sm_element *p = r->first;
        // Row elements and column headers both increase, and each element's column has a header,
        // so one pass with p moving on at each match fills the line.
        for (sm_col *c = A->first_col; c != nullptr; c = c->next) {
            if (p != nullptr && p->col == c->index) {
                std::fputc('1', fp);
                p = p->right;
            } else {
                std::fputc('.', fp);
            }
        }
        std::fputc('\n', fp);
    }
}

// The summary line is always printed, the grid only with fewer than max rows, so a max of 0 gives
// the summary alone.
void sm_dump(sm_matrix *A, const char *s, int max) {
    std::printf("%s %d rows by %d cols\n", s, A->n_rows, A->n_cols);
    if (A->n_rows < max)
        sm_print(stdout, A);
}
