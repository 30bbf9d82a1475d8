/*
 * Checks the sparse matrix library through its C interface, by comparing what it writes with
 * expected text and by walking its links directly. Text goes in through a temporary file and comes
 * back through a memory stream, so a test can state a matrix as short "row col" lines.
 * Table-driven suites cover edits, set operations on rows and columns, the two readers and the
 * grid printer, while a random test applies the same edits to a std::set and compares the two.
 * Matrices, rows and columns obtained by a test are released by that test, also when a reader
 * reports failure.
 */
#include "foundation/sparse.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace {

// The readers take a FILE pointer, so the text is put in a temporary file. That file disappears
// when it is closed, which is left to the caller.
FILE *text_stream(const std::string &text) {
    FILE *fp = std::tmpfile();
    std::fwrite(text.data(), 1, text.size(), fp);
    // Writing leaves the position at the end. Without the rewind a reader would meet end of file
    // at once.
    std::rewind(fp);
    return fp;
}

// Runs write on a stream that collects its output in memory. F is a template parameter so that
// lambdas with captures can be passed, which a plain function pointer would not accept.
template <class F> std::string capture(F write) {
    char *buf = nullptr;
    size_t len = 0;
    FILE *fp = open_memstream(&buf, &len);
    write(fp);
    // buf and len are settled only once the stream is flushed or closed, so the close has to come
    // before the copy. The buffer then has to be released with free.
    std::fclose(fp);
    std::string s(buf, len);
    std::free(buf);
    return s;
}

std::string written(sm_matrix *A) {
    return capture([&](FILE *fp) { sm_write(fp, A); });
}

std::string printed(sm_matrix *A) {
    return capture([&](FILE *fp) { sm_print(fp, A); });
}

// Matrix from the "row col" pair lines that sm_write writes.
sm_matrix *matrix(const std::string &pairs) {
    FILE *fp = text_stream(pairs);
    sm_matrix *A;
    // EXPECT is used because a failing ASSERT returns without a value, which does not compile in a
    // function that returns a pointer.
    EXPECT_EQ(sm_read(fp, &A), 1);
    std::fclose(fp);
    return A;
}

std::string row_text(sm_row *r) {
    return capture([&](FILE *fp) { sm_row_print(fp, r); });
}

// The columns may come unsorted and repeated: {9, 2, 5, 2} gives a row of three elements. The
// caller frees the row.
sm_row *row_of(std::initializer_list<int> cols) {
    sm_row *r = sm_row_alloc();
    for (int c : cols)
        sm_row_insert(r, c);
    return r;
}

// Every link, count and index slot agrees with the set of pairs.
void expect_consistent(sm_matrix *A, const std::set<std::pair<int, int>> &pairs) {
    // The distinct coordinates give the expected header counts, since a row or column without
    // elements has no header. Pairs (0,1) and (0,2) stand for one row and two columns.
    std::set<int> rows, cols;
    for (auto &p : pairs) {
        rows.insert(p.first);
        cols.insert(p.second);
    }
    ASSERT_EQ(A->n_rows, (int)rows.size());
    ASSERT_EQ(A->n_cols, (int)cols.size());
    std::set<std::pair<int, int>> seen;
    int prev_row = -1;
    // back trails r by one header, so it is what r->prev must hold: null for the first row, and
    // the final header once the loop ends.
    sm_row *back = nullptr;
    for (sm_row *r = A->first_row; r != nullptr; back = r, r = r->next) {
        // Strict growth proves the order and also rules out repeated rows and a list that loops.
        // Starting from -1 lets index 0 pass.
        ASSERT_GT(r->index, prev_row);
        ASSERT_EQ(r->prev, back);
        ASSERT_EQ(A->row_index[r->index], r);
        prev_row = r->index;
        int n = 0, prev_col = -1;
        sm_element *left = nullptr;
        for (sm_element *p = r->first; p != nullptr; left = p, p = p->right, n++) {
            ASSERT_EQ(p->row, r->index);
            ASSERT_GT(p->col, prev_col);
            ASSERT_EQ(p->left, left);
            prev_col = p->col;
            seen.insert({p->row, p->col});
        }
        // left now holds the final element of the row, or null if the row had none, and n the
        // number of steps taken.
        ASSERT_EQ(r->last, left);
        ASSERT_EQ(r->length, n);
    }
    ASSERT_EQ(A->last_row, back);
    int prev_col = -1;
    sm_col *cback = nullptr;
    for (sm_col *c = A->first_col; c != nullptr; cback = c, c = c->next) {
        ASSERT_GT(c->index, prev_col);
        ASSERT_EQ(c->prev, cback);
        ASSERT_EQ(A->col_index[c->index], c);
        prev_col = c->index;
        int n = 0, prev = -1;
        sm_element *up = nullptr;
        for (sm_element *p = c->first; p != nullptr; up = p, p = p->down, n++) {
            ASSERT_EQ(p->col, c->index);
            ASSERT_GT(p->row, prev);
            ASSERT_EQ(p->up, up);
            // Looking the element up by its coordinates must give this very node, so the row and
            // column lists share one record rather than holding two equal ones.
            ASSERT_EQ(sm_find(A, p->row, p->col), p);
            prev = p->row;
        }
        ASSERT_EQ(c->last, up);
        ASSERT_EQ(c->length, n);
    }
    ASSERT_EQ(A->last_col, cback);
    // seen was filled by the row walk. Comparing whole sets catches both missing and surplus
    // elements.
    ASSERT_EQ(seen, pairs);
    // Slots of absent rows must be null, including those of rows that existed earlier and lost
    // their last element. A stale pointer would show up here.
    for (int i = 0; i < A->row_index_size; i++)
        ASSERT_EQ(A->row_index[i] != nullptr, rows.count(i) == 1);
    for (int j = 0; j < A->col_index_size; j++)
        ASSERT_EQ(A->col_index[j] != nullptr, cols.count(j) == 1);
}

TEST(SparseMatrix, InsertingAnExistingElementReturnsItUnchanged) {
    sm_matrix *A = sm_alloc();
    sm_element *e = sm_insert(A, 2, 5);
    sm_insert(A, 2, 7);
    // The second insertion must give back the same node, and the counts below must not move: row 2
    // still has columns 5 and 7.
    EXPECT_EQ(sm_insert(A, 2, 5), e);
    EXPECT_EQ(A->n_rows, 1);
    EXPECT_EQ(A->n_cols, 2);
    EXPECT_EQ(A->row_index[2]->length, 2);
    EXPECT_EQ(A->col_index[5]->length, 1);
    EXPECT_EQ(sm_num_elements(A), 2);
    EXPECT_EQ(sm_find(A, 2, 5), e);
    EXPECT_EQ(sm_find(A, 2, 6), nullptr);
    // Lookups outside the index arrays, below zero or far above the size, must answer null instead
    // of reading past the array.
    EXPECT_EQ(sm_find(A, -1, 5), nullptr);
    EXPECT_EQ(sm_find(A, 2, 1000), nullptr);
    sm_free(A);
}

TEST(SparseMatrix, IndexArraysGrowByDoubling) {
    sm_matrix *A = sm_alloc_size(3, 0);
    // The arguments are the largest indices wanted, not counts: 3 needs slots 0 to 3, hence 4, and
    // 0 needs one slot.
    EXPECT_EQ(A->row_index_size, 4);
    EXPECT_EQ(A->col_index_size, 1);
    // Index 4 does not fit in 4 slots, so the size doubles to 8.
    sm_resize(A, 4, 0);
    EXPECT_EQ(A->row_index_size, 8);
    // Doubling 8 gives 16, too few for index 20, so the size becomes 20 + 1. The column insertion
    // below does the same, from 1 slot to 31.
    sm_resize(A, 20, 0);
    EXPECT_EQ(A->row_index_size, 21);
    sm_insert(A, 1, 30);
    EXPECT_EQ(A->col_index_size, 31);
    // Slots added by growing must be null, not left uninitialized.
    for (int i = 0; i < A->row_index_size; i++)
        EXPECT_EQ(A->row_index[i] != nullptr, i == 1);
    sm_free(A);
}

TEST(SparseMatrix, NegativeInsertStopsTheProgram) {
    sm_matrix *A = sm_alloc();
    // The death check runs its statement in a child process, so A is still intact here and can be
    // freed afterwards.
    EXPECT_DEATH(sm_insert(A, -1, 0), "sm_insert: negative row or column number");
    EXPECT_DEATH(sm_insert(A, 0, -3), "negative");
    sm_free(A);
}

// One edit with the matrix text before and after it. b is used only by op 'e'; a is the row or
// column number for the other two.
struct Edit {
    const char *name;
    const char *before;
    char op; // 'e' remove element, 'r' delete row, 'c' delete column
    int a, b;
    const char *after;
    int rows, cols;
};

class SparseEdit : public ::testing::TestWithParam<Edit> {};

TEST_P(SparseEdit, DeletionsCascadeToEmptyHeaders) {
    const Edit &t = GetParam();
    sm_matrix *A = matrix(t.before);
    if (t.op == 'e')
        sm_remove(A, t.a, t.b);
    else if (t.op == 'r')
        sm_delete_row(A, t.a);
    else
        sm_delete_col(A, t.a);
    // The text shows which elements are left, but an empty header would not appear in it. The
    // header counts are therefore checked separately.
    EXPECT_EQ(written(A), t.after);
    EXPECT_EQ(A->n_rows, t.rows);
    EXPECT_EQ(A->n_cols, t.cols);
    sm_free(A);
}

// In the fourth case deleting row 0 also ends columns 0 and 5, while column 1 lives on through
// element 1 1. Absent and negative numbers must leave the matrix as it was. The lambda at the end
// turns the name field into the test name, so names must be unique and made of letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, SparseEdit,
    ::testing::Values(Edit{"last_of_row_and_col", "0 0\n1 1\n1 2\n", 'e', 0, 0, "1 1\n1 2\n", 1, 2},
                      Edit{"last_of_row_only", "0 0\n1 0\n1 2\n", 'e', 1, 2, "0 0\n1 0\n", 2, 1},
                      Edit{"absent_element", "0 0\n", 'e', 3, 3, "0 0\n", 1, 1},
                      Edit{"row_takes_lonely_columns", "0 0\n0 1\n1 1\n0 5\n", 'r', 0, 0, "1 1\n",
                           1, 1},
                      Edit{"absent_row", "0 0\n", 'r', 7, 0, "0 0\n", 1, 1},
                      Edit{"negative_row", "0 0\n", 'r', -2, 0, "0 0\n", 1, 1},
                      Edit{"col_takes_lonely_rows", "0 3\n2 3\n2 4\n", 'c', 3, 0, "2 4\n", 1, 1},
                      Edit{"absent_col", "0 3\n", 'c', 9, 0, "0 3\n", 1, 1}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(SparseMatrix, RandomEditsKeepEveryListConsistent) {
    // A fixed seed makes a failing run repeatable.
    std::mt19937 rng(12345);
    std::set<std::pair<int, int>> model;
    sm_matrix *A = sm_alloc();
    for (int step = 0; step < 4000; step++) {
        // The small ranges, 23 rows by 19 columns, make edits often hit existing elements and let
        // whole rows and columns come and go.
        int r = (int)(rng() % 23), c = (int)(rng() % 19);
        // Three of the eight values remove something and five insert, so the matrix keeps enough
        // elements for the deletions to work on.
        switch (rng() % 8) {
        case 0:
            sm_remove(A, r, c);
            model.erase({r, c});
            break;
        case 1:
            sm_delete_row(A, r);
            // erase returns the following iterator. Advancing an iterator that was already erased
            // would be invalid, so only the other branch uses std::next.
            for (auto it = model.begin(); it != model.end();)
                it = it->first == r ? model.erase(it) : std::next(it);
            break;
        case 2:
            sm_delete_col(A, c);
            for (auto it = model.begin(); it != model.end();)
                it = it->second == c ? model.erase(it) : std::next(it);
            break;
        default:
            sm_insert(A, r, c);
            model.insert({r, c});
        }
        // The full check walks the whole structure, so it runs at intervals. The copy must pass
        // the same check as the original, including its back links and index slots.
        if (step % 97 == 0) {
            expect_consistent(A, model);
            sm_matrix *B = sm_dup(A);
            expect_consistent(B, model);
            sm_free(B);
        }
    }
    expect_consistent(A, model);
    sm_free(A);
}

TEST(SparseMatrix, DupCopiesElementsButNotUserData) {
    sm_matrix *A = matrix("4 9\n0 2\n4 1\n");
    A->user_data = A;
    // The element exists already, so this insertion only serves to reach its record.
    sm_insert(A, 0, 2)->user_data = A;
    sm_matrix *B = sm_dup(A);
    EXPECT_EQ(written(B), "0 2\n4 1\n4 9\n");
    // The largest row is 4 and the largest column 9, so the copy needs 5 and 10 slots.
    EXPECT_EQ(B->row_index_size, 5);
    EXPECT_EQ(B->col_index_size, 10);
    EXPECT_EQ(B->user_data, nullptr);
    EXPECT_EQ(sm_find(B, 0, 2)->user_data, nullptr);
    sm_free(A);
    sm_free(B);
}

// Dirties the records of one matrix, frees it, and builds another of the same shape, so that
// records handed out again would show leftovers from the first.
TEST(SparseMatrix, RecycledRecordsComeBackZeroed) {
    sm_matrix *A = matrix("0 0\n1 1\n");
    A->first_row->user_data = A;
    A->first_row->mark = 7;
    A->first_row->first->user_data = A;
    A->first_col->user_data = A;
    sm_free(A);
    sm_matrix *B = matrix("0 0\n1 1\n");
    for (sm_row *r = B->first_row; r != nullptr; r = r->next) {
        EXPECT_EQ(r->user_data, nullptr);
        EXPECT_EQ(r->mark, 0);
        EXPECT_EQ(r->first->user_data, nullptr);
    }
    for (sm_col *c = B->first_col; c != nullptr; c = c->next)
        EXPECT_EQ(c->user_data, nullptr);
    sm_free(B);
    sm_cleanup();
    // A second cleanup with nothing left to release must be harmless.
    sm_cleanup();
}

TEST(SparseMatrix, LongestLineIsTheFirstOfTheLongest) {
    sm_matrix *A = sm_alloc();
    // An empty matrix has no longest line, so the answer is null rather than a header.
    EXPECT_EQ(sm_longest_row(A), nullptr);
    EXPECT_EQ(sm_longest_col(A), nullptr);
    sm_free(A);
    A = matrix("1 0\n1 1\n3 0\n3 4\n5 4\n0 1\n");
    // Rows 1 and 3 both have two elements, as do columns 0, 1 and 4. The tie goes to the lowest
    // index, not to the order of the input.
    EXPECT_EQ(sm_longest_row(A)->index, 1);
    EXPECT_EQ(sm_longest_col(A)->index, 0);
    sm_free(A);
}

TEST(SparseMatrix, InsertRowAndColumnAt) {
    sm_matrix *A = matrix("0 0\n");
    sm_row *r = row_of({3, 1});
    // The elements are entered in the matrix and r stays with the caller, which is why r and c are
    // freed separately from A below.
    sm_insert_row_at(A, 2, r);
    sm_col *c = sm_col_alloc();
    sm_col_insert(c, 5);
    sm_col_insert(c, 0);
    sm_insert_col_at(A, 4, c);
    EXPECT_EQ(written(A), "0 0\n0 4\n2 1\n2 3\n5 4\n");
    sm_row_free(r);
    sm_col_free(c);
    sm_free(A);
}

// Expected results for a against b. subset asks whether a lies within b, so swapping the two sets
// can change it.
struct Compare {
    std::vector<int> a, b;
    int compare, subset, intersects;
    std::string common;
};

class SparseRowSets : public ::testing::TestWithParam<Compare> {};

TEST_P(SparseRowSets, CompareSubsetIntersectAnd) {
    const Compare &t = GetParam();
    // Five rows and columns come from this test besides the inputs: the intersections are new
    // objects too, and the loops at the end free them all.
    sm_row *a = sm_row_alloc(), *b = sm_row_alloc();
    for (int x : t.a)
        sm_row_insert(a, x);
    for (int x : t.b)
        sm_row_insert(b, x);
    EXPECT_EQ(sm_row_compare(a, b), t.compare);
    EXPECT_EQ(sm_row_is_subset(a, b), t.subset);
    EXPECT_EQ(sm_row_intersects(a, b), t.intersects);
    sm_row *c = sm_row_and(a, b);
    EXPECT_EQ(row_text(c), t.common);
    // The column forms mirror the rows.
    sm_col *ca = sm_col_alloc(), *cb = sm_col_alloc();
    for (int x : t.a)
        sm_col_insert(ca, x);
    for (int x : t.b)
        sm_col_insert(cb, x);
    EXPECT_EQ(sm_col_compare(ca, cb), t.compare);
    EXPECT_EQ(sm_col_is_subset(ca, cb), t.subset);
    EXPECT_EQ(sm_col_intersects(ca, cb), t.intersects);
    sm_col *cc = sm_col_and(ca, cb);
    EXPECT_EQ(capture([&](FILE *fp) { sm_col_print(fp, cc); }), t.common);
    for (sm_row *r : {a, b, c})
        sm_row_free(r);
    for (sm_col *k : {ca, cb, cc})
        sm_col_free(k);
}

// compare gives the first difference, as 7 - 20 = -13 for {4, 7} and {4, 20}. If one set runs out
// first, the shorter is less, giving -1 or 1. The empty set is a subset of any set but intersects
// none, not even itself.
INSTANTIATE_TEST_SUITE_P(Cases, SparseRowSets,
                         ::testing::Values(Compare{{1, 3}, {1, 3, 5}, -1, 1, 1, " 1 3"},
                                           Compare{{2}, {1, 9}, 1, 0, 0, ""},
                                           Compare{{1, 3}, {3, 1}, 0, 1, 1, " 1 3"},
                                           Compare{{1, 3, 5}, {1, 3}, 1, 0, 1, " 1 3"},
                                           Compare{{4, 7}, {4, 20}, -13, 0, 1, " 4"},
                                           Compare{{}, {}, 0, 1, 0, ""},
                                           Compare{{}, {6}, -1, 1, 0, ""}));

TEST(SparseRow, InsertFindRemoveAndHash) {
    sm_row *r = row_of({9, 2, 5, 2});
    EXPECT_EQ(r->length, 3);
    EXPECT_EQ(row_text(r), " 2 5 9");
    EXPECT_EQ(sm_row_insert(r, 5), sm_row_find(r, 5));
    EXPECT_EQ(sm_row_find(r, 4), nullptr);
    // (((0*17+2)%7)*17+5)%7 = 4, (4*17+9)%7 = 0
    EXPECT_EQ(sm_row_hash(r, 7), 0);
    // With a modulus above the sum nothing is reduced: 578 + 85 + 9 = 672.
    EXPECT_EQ(sm_row_hash(r, 1000), 2 * 17 * 17 + 5 * 17 + 9);
    sm_row_remove(r, 5);
    // Column 6 is not in the row, so this removal must change nothing.
    sm_row_remove(r, 6);
    EXPECT_EQ(row_text(r), " 2 9");
    sm_row_remove_element(r, sm_row_find(r, 2));
    EXPECT_EQ(row_text(r), " 9");
    EXPECT_EQ(r->length, 1);
    sm_row *d = sm_row_dup(r);
    EXPECT_EQ(row_text(d), " 9");
    sm_row_free(d);
    sm_row_free(r);
}

struct Read {
    const char *name;
    const char *text;
    int result;
    const char *pairs; // sm_write of what was read
};

class SparseRead : public ::testing::TestWithParam<Read> {};

TEST_P(SparseRead, PairsOrAClearError) {
    const Read &t = GetParam();
    FILE *fp = text_stream(t.text);
    sm_matrix *A = nullptr;
    EXPECT_EQ(sm_read(fp, &A), t.result);
    std::fclose(fp);
    // The matrix has to exist even after a failed read. It holds the pairs accepted before the bad
    // one, and the caller still has to free it.
    ASSERT_NE(A, nullptr);
    EXPECT_EQ(written(A), t.pairs);
    sm_free(A);
}

// A repeated pair such as 0 3 counts once. The largest accepted index is 16777215. The value
// 4294967297 is 2^32 + 1, which would pass as 1 if it were cut to 32 bits, so it must be refused
// before being narrowed.
INSTANTIATE_TEST_SUITE_P(
    Cases, SparseRead,
    ::testing::Values(Read{"empty", "", 1, ""}, Read{"blank", " \n\n", 1, ""},
                      Read{"round_trip", "2 1\n0 3\n2 0\n0 3\n", 1, "0 3\n2 0\n2 1\n"},
                      Read{"no_final_newline", "1 2", 1, "1 2\n"},
                      Read{"letter_after_number", "1 2\n3 x\n", 0, "1 2\n"},
                      Read{"odd_count", "1 2\n3\n", 0, "1 2\n"},
                      Read{"negative_row", "1 2\n-1 4\n", 0, "1 2\n"},
                      Read{"negative_col", "0 -7\n", 0, ""},
                      Read{"largest_index", "16777215 0\n", 1, "16777215 0\n"},
                      Read{"index_too_large", "0 16777216\n", 0, ""},
                      Read{"beyond_int", "4294967297 1\n", 0, ""},
                      Read{"beyond_long", "1 99999999999999999999999\n", 0, ""}),
    [](const auto &info) { return std::string(info.param.name); });

class SparseReadBitmap : public ::testing::TestWithParam<Read> {};

TEST_P(SparseReadBitmap, SetFamilyDumpOrAClearError) {
    const Read &t = GetParam();
    FILE *fp = text_stream(t.text);
    sm_matrix *A = nullptr;
    EXPECT_EQ(sm_read_bitmap(fp, &A), t.result);
    std::fclose(fp);
    ASSERT_NE(A, nullptr);
    EXPECT_EQ(written(A), t.pairs);
    sm_free(A);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SparseReadBitmap,
    ::testing::Values(
        // header word skipped, then two data words per row; bit 3 of the
        // second word is column 35
        Read{"two_words_per_row", "2 40\n2 80000001 8 \n2 0 1\n", 1, "0 0\n0 31\n0 35\n1 32\n"},
        Read{"flags_in_header", "1 5\n2001 a\n", 1, "0 1\n0 3\n"}, Read{"no_rows", "0 10\n", 1, ""},
        Read{"missing_header", "", 0, ""}, Read{"one_size_only", "3\n", 0, ""},
        Read{"short_row", "2 5\n1 3\n1\n", 0, "0 0\n0 1\n"}, Read{"bad_word", "1 5\n1 zz\n", 0, ""},
        Read{"negative_rows", "-2 5\n", 0, ""}, Read{"negative_cols", "2 -5\n", 0, ""},
        Read{"absurd_rows", "99999999999 5\n", 0, ""},
        Read{"absurd_cols", "1 4000000000\n", 0, ""}),
    [](const auto &info) { return std::string(info.param.name); });

// The text gives counts here, yet the arrays get one slot more than that: 4 for 3 rows and 41 for
// 40 columns. With no bit set, no row header may appear.
TEST(SparseReadBitmap, SizesTheIndexArrays) {
    FILE *fp = text_stream("3 40\n2 0 0\n2 0 0\n2 0 0\n");
    sm_matrix *A;
    ASSERT_EQ(sm_read_bitmap(fp, &A), 1);
    std::fclose(fp);
    EXPECT_EQ(A->row_index_size, 4);
    EXPECT_EQ(A->col_index_size, 41);
    EXPECT_EQ(A->n_rows, 0);
    sm_free(A);
}

TEST(SparseReadBitmap, WideWordTakesAllThirtyTwoBits) {
    // The word has 33 bits set. The bit above the low 32 must be dropped and not become column 32.
    FILE *fp = text_stream("1 32\n1 1ffffffff\n");
    sm_matrix *A;
    ASSERT_EQ(sm_read_bitmap(fp, &A), 1);
    std::fclose(fp);
    EXPECT_EQ(A->n_cols, 32);
    EXPECT_EQ(A->last_col->index, 31);
    sm_free(A);
}

struct Print {
    const char *name;
    const char *pairs;
    const char *grid;
};

class SparsePrint : public ::testing::TestWithParam<Print> {};

TEST_P(SparsePrint, GridOverExistingColumns) {
    const Print &t = GetParam();
    sm_matrix *A = matrix(t.pairs);
    EXPECT_EQ(printed(A), t.grid);
    sm_free(A);
}

// Column numbers are written downwards, with as many lines as the last column has digits: 5, 99
// and 105 read 005, 099 and 105 from top to bottom. Columns without elements are left out, so
// places in the grid are not column numbers.
INSTANTIATE_TEST_SUITE_P(Cases, SparsePrint,
                         ::testing::Values(Print{"units_only", "0 0\n0 2\n1 1\n",
                                                 "    012\n"
                                                 "    ---\n"
                                                 "  0:1.1\n"
                                                 "  1:.1.\n"},
                                           Print{"last_column_12", "0 3\n2 12\n5 3\n",
                                                 "    01\n"
                                                 "    32\n"
                                                 "    --\n"
                                                 "  0:1.\n"
                                                 "  2:.1\n"
                                                 "  5:1.\n"},
                                           Print{"hundreds", "7 5\n7 99\n123 105\n",
                                                 "    001\n"
                                                 "    090\n"
                                                 "    595\n"
                                                 "    ---\n"
                                                 "  7:11.\n"
                                                 "123:..1\n"},
                                           Print{"no_columns", "", "    \n    \n"}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(SparsePrint, RowPrintWritesColumnNumbersOnly) {
    sm_row *r = row_of({0, 17, 3});
    EXPECT_EQ(row_text(r), " 0 3 17");
    sm_row_free(r);
}

TEST(SparseDump, TitleThenGridBelowTheRowLimit) {
    sm_matrix *A = matrix("0 0\n1 1\n");
    testing::internal::CaptureStdout();
    // The grid appears only if the row count is below the limit: 2 rows pass a limit of 3, but
    // with a limit of 2 just the title is written.
    sm_dump(A, "matrix A", 3);
    sm_dump(A, "again", 2);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "matrix A 2 rows by 2 cols\n"
                                                      "    01\n"
                                                      "    --\n"
                                                      "  0:1.\n"
                                                      "  1:.1\n"
                                                      "again 2 rows by 2 cols\n");
    sm_free(A);
}

} // namespace
