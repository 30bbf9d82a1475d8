/*
 * Tests the minimum-cost column cover search and the sparse matrix operations under it, using
 * GoogleTest. Small tables pin exact covers, costs and trace texts, while seeded random tables are
 * checked against slow, direct computations written here: subset enumeration for the cover, row
 * deletion for the lower bound, pairwise inclusion for dominance. Tables go in as lists of column
 * numbers and results come back as short strings, so that a mismatch is readable. Recorded covers
 * and traces depend on the order of the random draws, which makes that order part of the expected
 * data.
 */
#include "foundation/mincov.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <regex>
#include <string>
#include <vector>

namespace {

// Gives one "row col" line per element, the form in which expected matrices are written. The
// stream has to be closed before buf and len are read, because open_memstream settles them on a
// flush or close, and the buffer is then the caller's to free.
std::string pairs_of(sm_matrix *A) {
    char *buf = nullptr;
    size_t len = 0;
    FILE *fp = open_memstream(&buf, &len);
    sm_write(fp, A);
    std::fclose(fp);
    std::string s(buf, len);
    std::free(buf);
    return s;
}

std::string cols_of(sm_row *r) {
    std::string s;
    for (sm_element *p = r->first; p != nullptr; p = p->right)
        s += (s.empty() ? "" : " ") + std::to_string(p->col);
    return s;
}

using Rows = std::vector<std::vector<int>>;

// Row i of the matrix holds the columns of rows[i].
sm_matrix *build(const Rows &rows) {
    sm_matrix *A = sm_alloc();
    for (size_t i = 0; i < rows.size(); i++)
        for (int c : rows[i])
            sm_insert(A, (int)i, c);
    return A;
}

// Turns a time such as "12.34 sec" into "0.00 sec" so that whole traces compare equal between
// runs. Blanks in front of the number are left as printed.
std::string mask_times(const std::string &s) {
    static const std::regex t("[0-9]+\\.[0-9][0-9] sec");
    return std::regex_replace(s, t, "0.00 sec");
}

// With no rows there is nothing to cover: the result is a row of length 0, not null, and still has
// to be freed.
TEST(Mincov, EmptyMatrixGivesEmptyCoverSilently) {
    sm_matrix *A = sm_alloc();
    testing::internal::CaptureStdout();
    sm_row *cover = mincov(A, nullptr, 0, 5);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(cover->length, 0);
    sm_row_free(cover);
    sm_free(A);
}

// Each row has a single column, which is therefore forced. The table is settled at the root, so
// there is no pick, one node, and a cost of 6 for six unit columns.
TEST(Mincov, IdentityTakesEveryColumnWithoutBranching) {
    Rows rows;
    for (int i = 0; i < 6; i++)
        rows.push_back({i});
    sm_matrix *A = build(rows);
    testing::internal::CaptureStdout();
    sm_row *cover = mincov(A, nullptr, 0, 3);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(cols_of(cover), "0 1 2 3 4 5");
    EXPECT_EQ(out.find("pick="), std::string::npos);
    EXPECT_NE(out.find("cover cost = 6\n"), std::string::npos);
    EXPECT_NE(out.find("nodes      = 1\n"), std::string::npos);
    sm_row_free(cover);
    sm_free(A);
}

// Rows {0,1}, {1,2}, {0,2} with every weight 1: no Gimpel reduction, the
// bound is 1, the search branches on column 0 and finds {0, 2}.
TEST(Mincov, WeightedTraceTexts) {
    sm_matrix *A = build({{0, 1}, {1, 2}, {0, 2}});
    // The starting bnd is the sum of the column costs plus one, 3 + 1 = 4. The bound is 1 because
    // the rows share columns pairwise, so an independent set holds one row. Taking column 0 leaves
    // row {1,2}, where column 2 survives the identical column 1 and is forced, for a total of 2.
    // The three nodes are the root and the two branches on column 0.
    int weights[] = {1, 1, 1};
    testing::internal::CaptureStdout();
    sm_row *cover = mincov(A, weights, 0, 2);
    std::string out = mask_times(testing::internal::GetCapturedStdout());
    EXPECT_EQ(cols_of(cover), "0 2");
    EXPECT_EQ(out, "ABSMIN[ 0]    3x  3 sel=  0 bnd=  4 lb=  1     0.00 sec pick=0\n"
                   "ABSMIN[ 1]    0x  0 sel=  2 bnd=  4 lb=  2     0.00 sec BEST\n"
                   "new 'best' solution 2 at level 1 (time is 0.00 sec)\n"
                   "matrix     = 3 by 3 with 6 elements (66.667%)\n"
                   "cover size = 2 elements\n"
                   "cover cost = 2\n"
                   "time       = 0.00 sec\n"
                   "components = 0\n"
                   "gimpel     = 0\n"
                   "nodes      = 3\n"
                   "max_depth  = 1\n");
    sm_row_free(cover);
    sm_free(A);
}

// The same matrix without weights is solved by Gimpel's reduction of row 0;
// the printed costs include the reduction's unit.
TEST(Mincov, GimpelHeuristicTraceTexts) {
    sm_matrix *A = build({{0, 1}, {1, 2}, {0, 2}});
    testing::internal::CaptureStdout();
    sm_row *cover = mincov(A, nullptr, 1, 1);
    std::string out = mask_times(testing::internal::GetCapturedStdout());
    EXPECT_EQ(cols_of(cover), "1 2");
    // The reduced table counts as a second node, yet max_depth stays 0 because no column was
    // branched on.
    EXPECT_EQ(out, "ABSMIN[ 0]    0x  0 sel=  2 bnd=  4 lb=  2     0.00 sec BEST\n"
                   "new 'best' solution 2 at level 0 (time is 0.00 sec)\n"
                   "**** heuristic covering ...\n"
                   "lower bound = 2\n"
                   "matrix     = 3 by 3 with 6 elements (66.667%)\n"
                   "cover size = 2 elements\n"
                   "cover cost = 2\n"
                   "time       = 0.00 sec\n"
                   "components = 0\n"
                   "gimpel     = 1\n"
                   "nodes      = 2\n"
                   "max_depth  = 0\n");
    EXPECT_EQ(pairs_of(A), "0 0\n0 1\n1 1\n1 2\n2 0\n2 2\n"); // caller's matrix untouched
    sm_row_free(cover);
    sm_free(A);
}

// The blocks share no column, so their covers can be found separately and joined. Cycle and
// triangle need two columns each, for example 3 and 5 plus 0 and 1, hence the expected length of
// 4.
TEST(Mincov, IndependentBlocksAreSolvedFewerColumnsFirst) {
    // A 4-cycle over columns 3..6 (holding the first row), then a triangle
    // over columns 0..2.
    sm_matrix *A = build({{3, 4}, {4, 5}, {5, 6}, {3, 6}, {0, 1}, {1, 2}, {0, 2}});
    int weights[] = {1, 1, 1, 1, 1, 1, 1};
    testing::internal::CaptureStdout();
    sm_row *cover = mincov(A, weights, 0, 2);
    std::string out = testing::internal::GetCapturedStdout();
    // The numbers are column counts: the triangle's 3 comes ahead of the cycle's 4 although the
    // cycle holds the first row.
    EXPECT_NE(out.find("sec comp 3 4\n"), std::string::npos) << out;
    EXPECT_NE(out.find("ABSMIN[ 1]*"), std::string::npos) << out;
    EXPECT_NE(out.find("components = 1\n"), std::string::npos) << out;
    EXPECT_EQ(cover->length, 4);
    EXPECT_TRUE(mincov_verify(A, cover));
    sm_row_free(cover);
    sm_free(A);
}

// ---- against a brute-force minimum -------------------------------------------

int brute_force_min(const Rows &rows, int ncols, const std::vector<int> &w) {
    // Tries each subset s of the columns, bit c standing for column c, and keeps the least cost
    // among those that hit the non-empty rows. ncols must stay below 32 for the shift, and the
    // work doubles with each column; the caller here goes up to 11, or 2048 subsets.
    int best = -1;
    for (unsigned s = 0; s < (1u << ncols); s++) {
        bool ok = true;
        for (auto &r : rows) {
            bool hit = false;
            for (int c : r)
                hit = hit || ((s >> c) & 1u);
            // An empty row cannot be hit by any subset, so it is left out of the requirement.
            if (!r.empty() && !hit) {
                ok = false;
                break;
            }
        }
        if (!ok)
            continue;
        int cost = 0;
        for (int c = 0; c < ncols; c++)
            if ((s >> c) & 1u)
                cost += w.empty() ? 1 : w[c];
        if (best < 0 || cost < best)
            best = cost;
    }
    return best;
}

// The exact search must reach the enumerated minimum; the heuristic one has to return a valid
// cover that costs no less. Even trials pass no weights, odd ones weights from 1 to 5. Plain
// remainders of the generator, in place of library distributions, keep the tables the same on
// different standard libraries.
TEST(Mincov, ExactMatchesBruteForceAndHeuristicCovers) {
    std::mt19937 rng(2024);
    for (int trial = 0; trial < 600; trial++) {
        int nrows = 1 + (int)(rng() % 12), ncols = 1 + (int)(rng() % 11);
        int density = 15 + (int)(rng() % 50);
        Rows rows(nrows);
        for (auto &r : rows) {
            for (int c = 0; c < ncols; c++)
                if ((int)(rng() % 100) < density)
                    r.push_back(c);
            if (r.empty())
                r.push_back((int)(rng() % ncols));
        }
        std::vector<int> w;
        if (trial % 2 == 1)
            for (int c = 0; c < ncols; c++)
                w.push_back(1 + (int)(rng() % 5));
        int expected = brute_force_min(rows, ncols, w);
        sm_matrix *A = build(rows);
        std::string before = pairs_of(A);
        int *weights = w.empty() ? nullptr : w.data();
        for (int heuristic = 0; heuristic < 2; heuristic++) {
            sm_row *cover = mincov(A, weights, heuristic, 0);
            ASSERT_TRUE(mincov_verify(A, cover)) << "trial " << trial;
            int cost = 0;
            for (sm_element *p = cover->first; p != nullptr; p = p->right)
                cost += weights ? weights[p->col] : 1;
            if (heuristic)
                EXPECT_GE(cost, expected) << "trial " << trial;
            else
                EXPECT_EQ(cost, expected) << "trial " << trial << "\n" << before;
            sm_row_free(cover);
        }
        EXPECT_EQ(pairs_of(A), before);
        sm_free(A);
    }
}

// ---- the search's matrix operations ------------------------------------------

struct Dominance {
    // Used as the test's name suffix, so it must be unique in the suite and consist of letters,
    // digits and underscores.
    const char *name;
    Rows rows;
    std::vector<int> weights; // empty: no weights
    int removed;
    const char *after;
};

class MincovDominatedCols : public ::testing::TestWithParam<Dominance> {};

// A column can go when another one covers at least the same rows at no greater cost, since a cover
// may swap one for the other. Of two identical columns the higher number is the one that may
// survive. With weights 1 and 5 both stay: column 0 is cheaper, and column 1 has the higher
// number.
TEST_P(MincovDominatedCols, RemovesCoveredCheaperOrEqualColumns) {
    const Dominance &t = GetParam();
    sm_matrix *A = build(t.rows);
    std::vector<int> w = t.weights;
    EXPECT_EQ(sm_remove_dominated_cols(A, w.empty() ? nullptr : w.data()), t.removed);
    EXPECT_EQ(pairs_of(A), t.after);
    sm_free(A);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MincovDominatedCols,
    ::testing::Values(
        Dominance{"identical_higher_stays", {{0, 1}, {0, 1}}, {}, 1, "0 1\n1 1\n"},
        Dominance{"never_for_a_costlier", {{0, 1}, {0, 1}}, {1, 5}, 0, "0 0\n0 1\n1 0\n1 1\n"},
        Dominance{"cheaper_survivor", {{0, 1}, {0, 1}}, {5, 1}, 1, "0 1\n1 1\n"},
        Dominance{"subset_column", {{0, 1}, {1}}, {}, 1, "0 1\n1 1\n"},
        Dominance{
            "incomparable", {{0, 1}, {1, 2}, {0, 2}}, {}, 0, "0 0\n0 1\n1 1\n1 2\n2 0\n2 2\n"}),
    [](const auto &info) { return std::string(info.param.name); });

// Whatever covers row 0 also covers its copy, row 1, and its superset, row 2, so dropping those
// two changes no valid cover. Surviving rows keep their numbers, hence the jump from 0 to 3 in the
// dump.
TEST(MincovDominatedRows, SupersetsAndLaterCopiesGo) {
    sm_matrix *A = build({{0, 1}, {0, 1}, {0, 1, 2}, {2}, {3, 4}});
    EXPECT_EQ(sm_remove_dominated_rows(A), 2);
    EXPECT_EQ(pairs_of(A), "0 0\n0 1\n3 2\n4 3\n4 4\n");
    sm_free(A);
}

// L receives the block holding the first row and R all the rest, which may fall apart further:
// here R still has {1,2} and {2} next to the unrelated {9}. After a return of 1 the caller owns L
// and R, and A still has its rows.
TEST(MincovComponents, SplitsOnlyDisconnectedMatrices) {
    sm_matrix *A = build({{0, 1}, {1, 2}, {2, 3}});
    sm_matrix *L = nullptr, *R = nullptr;
    EXPECT_EQ(sm_split_components(A, &L, &R), 0);
    sm_free(A);
    A = sm_alloc();
    EXPECT_EQ(sm_split_components(A, &L, &R), 0);
    sm_free(A);

    A = build({{0, 5}, {1, 2}, {5, 7}, {2}, {9}});
    ASSERT_EQ(sm_split_components(A, &L, &R), 1);
    EXPECT_EQ(pairs_of(L), "0 0\n0 5\n2 5\n2 7\n");
    EXPECT_EQ(pairs_of(R), "1 1\n1 2\n3 2\n4 9\n");
    EXPECT_EQ(A->n_rows, 5);
    sm_free(L);
    sm_free(R);
    sm_free(A);
}

// Rows are linked in G when they share a column, and a non-empty row is linked to itself; the
// empty row 3 has no entry. The greedy choice takes the row with the fewest links: row 4 with one,
// then row 0 with two, which also removes row 1, then row 2. These three share no column, so a
// cover needs three different ones.
TEST(MincovRowGraph, RowsSharingAColumnAndTheIndependentSet) {
    Rows rows = {{0}, {0, 1}, {1}, {}, {5}};
    sm_matrix *A = build(rows);
    sm_matrix *G = mincov_row_graph(A);
    EXPECT_EQ(pairs_of(G), "0 0\n0 1\n1 0\n1 1\n1 2\n2 1\n2 2\n4 4\n");
    sm_free(G);

    mincov_solution_t *indep = mincov_independent_set(A, nullptr);
    EXPECT_EQ(cols_of(indep->columns), "0 2 4");
    EXPECT_EQ(indep->cost, 3);
    mincov_solution_free(indep);
    // Each chosen row adds the cost of its cheapest column: 2 for row 0, 3 for row 2, 7 for row 4.
    int weights[] = {2, 3, 0, 0, 0, 7};
    indep = mincov_independent_set(A, weights);
    EXPECT_EQ(indep->cost, 2 + 3 + 7);
    mincov_solution_free(indep);
    sm_free(A);
}

// The greedy bound as deletions of rows and columns of the row graph matrix.
mincov_solution_t *reference_independent_set(sm_matrix *A, int *weights) {
    // Takes the row with the fewest remaining links, lowest number on ties, adds the cost of its
    // cheapest column and deletes it together with its neighbours. Deleting a neighbour as row and
    // as column shortens the other rows to the links still present. The loop ends because a row is
    // linked to itself and so disappears when picked.
    sm_matrix *B = mincov_row_graph(A);
    mincov_solution_t *indep = mincov_solution_new();
    while (B->n_rows > 0) {
        sm_row *pick = B->first_row;
        for (sm_row *r = pick->next; r != nullptr; r = r->next)
            if (r->length < pick->length)
                pick = r;
        int least = 1;
        if (weights != nullptr) {
            least = 1 << 30;
            for (sm_element *p = A->row_index[pick->index]->first; p != nullptr; p = p->right)
                least = std::min(least, weights[p->col]);
        }
        indep->cost += least;
        sm_row_insert(indep->columns, pick->index);
        // The copy is needed because the picked row is itself among the rows deleted in the loop,
        // along with its elements.
        sm_row *adjacent = sm_row_dup(pick);
        for (sm_element *p = adjacent->first; p != nullptr; p = p->right) {
            sm_delete_row(B, p->col);
            sm_delete_col(B, p->col);
        }
        sm_row_free(adjacent);
    }
    sm_free(B);
    return indep;
}

// Row numbers 3 * i plus 0 to 2 rise strictly but leave gaps, which exposes code that confuses a
// row's number with its position in the list.
TEST(MincovIndependentSet, SameRowsAsDeletingFromTheRowGraph) {
    std::mt19937 rng(77);
    for (int trial = 0; trial < 200; trial++) {
        int nrows = 1 + (int)(rng() % 40), ncols = 1 + (int)(rng() % 30);
        sm_matrix *A = sm_alloc();
        for (int i = 0; i < nrows; i++) {
            int row = 3 * i + (int)(rng() % 3); // sparse row numbers
            for (int k = 1 + (int)(rng() % 4); k > 0; k--)
                sm_insert(A, row, (int)(rng() % ncols));
        }
        std::vector<int> w(ncols);
        for (int &x : w)
            x = 1 + (int)(rng() % 6);
        for (int *weights : {(int *)nullptr, w.data()}) {
            mincov_solution_t *got = mincov_independent_set(A, weights);
            mincov_solution_t *want = reference_independent_set(A, weights);
            EXPECT_EQ(cols_of(got->columns), cols_of(want->columns)) << "trial " << trial;
            EXPECT_EQ(got->cost, want->cost) << "trial " << trial;
            mincov_solution_free(got);
            mincov_solution_free(want);
        }
        sm_free(A);
    }
}

// Unweighted, columns 1 and 2 both score 2 and the lower number wins. The weighted results fit a
// score divided by the weight: with {1,4,1,1} column 1 has 2/4 against 2 for column 2. With
// {1,3,1,1} and row 0 alone competing, column 0 has 1 and column 1 has 2/3, while column 2 is shut
// out despite its 2.
TEST(MincovSelectColumn, HighestScoreLowestNumberOnTies) {
    // Column 1 sits in two rows of length 2 (score 2), column 0 in one.
    sm_matrix *A = build({{0, 1}, {1, 2}, {2, 3}});
    EXPECT_EQ(mincov_select_column(A, nullptr, nullptr), 1);
    int weights[] = {1, 4, 1, 1};
    EXPECT_EQ(mincov_select_column(A, weights, nullptr), 2);
    mincov_solution_t *indep = mincov_solution_new();
    sm_row_insert(indep->columns, 0); // only row 0's columns compete
    int w2[] = {1, 3, 1, 1};
    EXPECT_EQ(mincov_select_column(A, w2, indep), 0);
    mincov_solution_free(indep);
    sm_free(A);
}

// Taking column 1 pays its weight, 3, and deletes rows 0 and 1, which it covers. Dropping column 2
// pays nothing, and as it was the last element of row 2 the matrix ends without rows. Adding
// without weights costs one unit, 3 + 1 = 4.
TEST(MincovSolution, TakeDropAddAndCheaper) {
    sm_matrix *A = build({{0, 1}, {1, 2}, {2}});
    int weights[] = {4, 3, 2};
    mincov_solution_t *s = mincov_solution_new();
    mincov_solution_take_column(s, A, weights, 1);
    EXPECT_EQ(pairs_of(A), "2 2\n");
    EXPECT_EQ(s->cost, 3);
    mincov_solution_drop_column(s, A, weights, 2);
    EXPECT_EQ(A->n_rows, 0);
    EXPECT_EQ(s->cost, 3);
    mincov_solution_add(s, nullptr, 7);
    EXPECT_EQ(cols_of(s->columns), "1 7");
    EXPECT_EQ(s->cost, 4);

    // The comparison uses up the loser: after s beats d and c beats s, the test frees c alone.
    // Null stands for no solution and loses to a real one.
    mincov_solution_t *d = mincov_solution_dup(s);
    EXPECT_EQ(mincov_solution_cheaper(nullptr, d), d);
    EXPECT_EQ(mincov_solution_cheaper(d, nullptr), d);
    // equal costs keep the first
    EXPECT_EQ(mincov_solution_cheaper(s, d), s);
    mincov_solution_t *c = mincov_solution_new();
    EXPECT_EQ(mincov_solution_cheaper(s, c), c);
    mincov_solution_free(c);
    sm_free(A);
}

// The check is about validity, not minimality: a missed row fails it, a superfluous column does
// not.
TEST(MincovVerify, EveryRowNeedsAChosenColumn) {
    sm_matrix *A = build({{0, 1}, {2}});
    sm_row *cover = sm_row_alloc();
    sm_row_insert(cover, 1);
    EXPECT_EQ(mincov_verify(A, cover), 0);
    sm_row_insert(cover, 2);
    EXPECT_EQ(mincov_verify(A, cover), 1);
    sm_row_insert(cover, 50); // a column the matrix never had
    EXPECT_EQ(mincov_verify(A, cover), 1);
    sm_row_free(cover);
    sm_free(A);
}

// Each set acts as a row and its elements as columns, so the result is a set that meets each
// member of the family. Element 35 lies in the second 32-bit word. Any two of 0, 1 and 35 would be
// a minimum cover; the test fixes which two are returned.
TEST(SfMincov, CoverOfASetFamilyAsASet) {
    set_family_t *F = sf_new(3, 40);
    for (std::vector<int> elems : std::vector<std::vector<int>>{{0, 1}, {1, 35}, {0, 35}}) {
        set_t s = set_new(40);
        for (int e : elems)
            set_insert(s, e);
        sf_add_set(F, s);
        set_free(s);
    }
    set_t cover = sf_mincov(F);
    EXPECT_EQ(set_word_count(cover), 2);
    EXPECT_EQ(set_count(cover), 2);
    EXPECT_TRUE(set_member(cover, 1));
    EXPECT_TRUE(set_member(cover, 35));
    EXPECT_EQ(F->count, 3);
    EXPECT_TRUE(set_member(sf_set(F, 1), 35));
    set_free(cover);
    sf_free(F);
}

// ---- larger tables -------------------------------------------------------------

Rows random_rows(unsigned seed, int nrows, int ncols, int minlen, int maxlen) {
    // Draws a row's length first and its columns after it; the recorded traces depend on exactly
    // this order. maxlen must not lie below minlen, since at minlen - 1 the remainder divides by
    // zero. Columns may repeat and are unsorted.
    std::mt19937 rng(seed);
    Rows rows(nrows);
    for (auto &r : rows)
        for (int k = minlen + (int)(rng() % (unsigned)(maxlen - minlen + 1)); k > 0; k--)
            r.push_back((int)(rng() % (unsigned)ncols));
    return rows;
}

// Sparse tables (adjacency lists, many small changes to the choice of the
// next row) and dense ones (bit sets) against the bound's definition.
TEST(MincovIndependentSet, LargeSparseAndDenseTables) {
    struct Shape {
        int nrows, ncols, minlen, maxlen;
    };
    for (Shape t : {Shape{400, 300, 1, 3}, Shape{700, 500, 1, 2}, Shape{300, 30, 5, 10},
                    Shape{260, 60, 2, 6}}) {
        for (unsigned seed = 1; seed <= 3; seed++) {
            sm_matrix *A = build(random_rows(seed, t.nrows, t.ncols, t.minlen, t.maxlen));
            std::vector<int> w(t.ncols);
            for (int j = 0; j < t.ncols; j++)
                w[j] = 1 + (j * 5 + 3) % 7;
            for (int *weights : {(int *)nullptr, w.data()}) {
                mincov_solution_t *got = mincov_independent_set(A, weights);
                mincov_solution_t *want = reference_independent_set(A, weights);
                EXPECT_EQ(cols_of(got->columns), cols_of(want->columns))
                    << t.nrows << "x" << t.ncols << " seed " << seed;
                EXPECT_EQ(got->cost, want->cost);
                mincov_solution_free(got);
                mincov_solution_free(want);
            }
            sm_free(A);
        }
    }
}

// What the dominance passes leave, by the definitions: a row goes when
// another row lies strictly inside it or equals it with a lower number; a
// column goes when another one, no costlier, holds all its rows and is longer
// or equally long with a higher number.
TEST(MincovDominance, PassesLeaveWhatNoOtherLineDominates) {
    // The expected survivors are worked out pairwise before each pass runs. They do not depend on
    // the order of deletion: a dominating row is shorter, or equal with a lower number, so the
    // relation has no cycles and a row that stays is behind each one that goes.
    std::mt19937 rng(99);
    for (int trial = 0; trial < 150; trial++) {
        int nrows = 2 + (int)(rng() % 120), ncols = 2 + (int)(rng() % 60);
        unsigned seed = rng();
        int maxlen = 2 + (int)(rng() % 6);
        Rows rows = random_rows(seed, nrows, ncols, 1, maxlen);
        for (int k = (int)(rng() % 8); k > 0; k--) // repeated rows
            rows.push_back(rows[rng() % rows.size()]);
        std::vector<int> w(ncols);
        for (int &x : w)
            x = 1 + (int)(rng() % 3);
        int *weights = trial % 2 ? w.data() : nullptr;

        sm_matrix *A = build(rows);
        // Read back from the matrix because std::includes needs sorted ranges and the drawn rows
        // are in random order. The index is the row number, hence the size.
        std::vector<std::vector<int>> line(A->row_index_size);
        for (sm_row *r = A->first_row; r != nullptr; r = r->next)
            for (sm_element *p = r->first; p != nullptr; p = p->right)
                line[r->index].push_back(p->col);
        auto inside = [](const std::vector<int> &a, const std::vector<int> &b) {
            return std::includes(b.begin(), b.end(), a.begin(), a.end());
        };
        std::vector<int> kept_rows;
        for (sm_row *s = A->first_row; s != nullptr; s = s->next) {
            bool dominated = false;
            // Inclusion at equal length means equal rows, and then the lower number stays.
            for (sm_row *r = A->first_row; r != nullptr && !dominated; r = r->next)
                dominated = r != s && inside(line[r->index], line[s->index]) &&
                            (r->length < s->length || r->index < s->index);
            if (!dominated)
                kept_rows.push_back(s->index);
        }
        sm_matrix *B = sm_dup(A);
        EXPECT_EQ(sm_remove_dominated_rows(B), A->n_rows - (int)kept_rows.size());
        std::vector<int> got_rows;
        for (sm_row *r = B->first_row; r != nullptr; r = r->next)
            got_rows.push_back(r->index);
        EXPECT_EQ(got_rows, kept_rows) << "trial " << trial;

        // Filled from B, since the column pass works on what the row pass left; column numbers are
        // still those of A.
        std::vector<std::vector<int>> rows_of(A->col_index_size);
        for (sm_col *c = B->first_col; c != nullptr; c = c->next)
            for (sm_element *p = c->first; p != nullptr; p = p->down)
                rows_of[c->index].push_back(p->row);
        std::vector<int> kept_cols;
        for (sm_col *c = B->first_col; c != nullptr; c = c->next) {
            bool dominated = false;
            for (sm_col *d = B->first_col; d != nullptr && !dominated; d = d->next)
                dominated = d != c && inside(rows_of[c->index], rows_of[d->index]) &&
                            (weights == nullptr || weights[c->index] >= weights[d->index]) &&
                            (c->length < d->length || c->index < d->index);
            if (!dominated)
                kept_cols.push_back(c->index);
        }
        int before = B->n_cols;
        EXPECT_EQ(sm_remove_dominated_cols(B, weights), before - (int)kept_cols.size());
        std::vector<int> got_cols;
        for (sm_col *c = B->first_col; c != nullptr; c = c->next)
            got_cols.push_back(c->index);
        EXPECT_EQ(got_cols, kept_cols) << "trial " << trial;
        sm_free(B);
        sm_free(A);
    }
}

// Covers and depth-1 traces recorded on generated tables with many Gimpel
// reductions and branchings; the search must keep giving exactly these.
struct Recorded {
    // Arguments of random_rows in its own order, then two flags: weighted selects the weights or
    // null, heuristic is handed to mincov.
    unsigned seed;
    int nrows, ncols, minlen, maxlen, weighted, heuristic;
    const char *cover, *trace;
};

class MincovRecorded : public ::testing::TestWithParam<Recorded> {};

TEST_P(MincovRecorded, SameCoverAndTrace) {
    const Recorded &t = GetParam();
    sm_matrix *A = build(random_rows(t.seed, t.nrows, t.ncols, t.minlen, t.maxlen));
    std::vector<int> w(t.ncols);
    // The weights repeat 1, 4, 3, 2, which is ten per four columns. Forty columns cost 100, so the
    // recorded bnd starts at 101; twenty cost 50 and start at 51.
    for (int j = 0; j < t.ncols; j++)
        w[j] = 1 + (j * 7) % 4;
    testing::internal::CaptureStdout();
    sm_row *cover = mincov(A, t.weighted ? w.data() : nullptr, t.heuristic, 1);
    std::string out = mask_times(testing::internal::GetCapturedStdout());
    EXPECT_EQ(cols_of(cover), t.cover);
    EXPECT_EQ(out, t.trace);
    sm_row_free(cover);
    sm_free(A);
}

// The last cover costs 1 + 4 + 3 + 2 + 2 + 1 + 2 + 1 + 2 = 18. In the two heuristic runs nodes
// equals 1 + max_depth + gimpel, 1 + 8 + 6 = 15 and 1 + 17 + 0 = 18, as no second branch is
// opened. The exact weighted run does open one: once 18 is known, the other side of column 16
// starts with lb 16, below 18, and must be searched.
INSTANTIATE_TEST_SUITE_P(
    Tables, MincovRecorded,
    ::testing::Values(Recorded{1u, 90, 40, 2, 4, 0, 1,
                               "1 3 5 6 8 10 12 20 21 22 23 24 26 28 29 34 37 38 39",
                               "ABSMIN[ 0]   79x 38 sel=  1 bnd= 41 lb= 16     0.00 sec pick=5\n"
                               "ABSMIN[ 1]   70x 37 sel=  2 bnd= 41 lb= 16     0.00 sec pick=10\n"
                               "new 'best' solution 19 at level 8 (time is 0.00 sec)\n"
                               "**** heuristic covering ...\n"
                               "lower bound = 16\n"
                               "matrix     = 90 by 40 with 266 elements (7.389%)\n"
                               "cover size = 19 elements\n"
                               "cover cost = 19\n"
                               "time       = 0.00 sec\n"
                               "components = 0\n"
                               "gimpel     = 6\n"
                               "nodes      = 15\n"
                               "max_depth  = 8\n"},
                      Recorded{2u, 90, 40, 2, 5, 1, 1,
                               "0 3 5 7 8 11 12 14 15 20 24 27 28 29 30 31 32 38 39",
                               "ABSMIN[ 0]   77x 40 sel=  0 bnd=101 lb= 25     0.00 sec pick=28\n"
                               "ABSMIN[ 1]   69x 39 sel=  1 bnd=101 lb= 25     0.00 sec pick=0\n"
                               "new 'best' solution 38 at level 17 (time is 0.00 sec)\n"
                               "**** heuristic covering ...\n"
                               "lower bound = 25\n"
                               "matrix     = 90 by 40 with 304 elements (8.444%)\n"
                               "cover size = 19 elements\n"
                               "cover cost = 38\n"
                               "time       = 0.00 sec\n"
                               "components = 0\n"
                               "gimpel     = 0\n"
                               "nodes      = 18\n"
                               "max_depth  = 17\n"},
                      Recorded{3u, 40, 24, 2, 4, 0, 0, "0 1 2 3 7 11 13 15 19 20",
                               "ABSMIN[ 0]   32x 21 sel=  1 bnd= 25 lb=  8     0.00 sec pick=3\n"
                               "ABSMIN[ 1]   21x 15 sel=  4 bnd= 25 lb=  9     0.00 sec pick=0\n"
                               "new 'best' solution 10 at level 2 (time is 0.00 sec)\n"
                               "matrix     = 40 by 24 with 114 elements (11.875%)\n"
                               "cover size = 10 elements\n"
                               "cover cost = 10\n"
                               "time       = 0.00 sec\n"
                               "components = 0\n"
                               "gimpel     = 11\n"
                               "nodes      = 16\n"
                               "max_depth  = 2\n"},
                      Recorded{4u, 36, 20, 2, 4, 1, 0, "0 1 2 7 11 12 15 16 19",
                               "ABSMIN[ 0]   31x 20 sel=  0 bnd= 51 lb= 11     0.00 sec pick=16\n"
                               "ABSMIN[ 1]   28x 19 sel=  1 bnd= 51 lb= 13     0.00 sec pick=7\n"
                               "new 'best' solution 18 at level 6 (time is 0.00 sec)\n"
                               "ABSMIN[ 1]   22x 16 sel=  4 bnd= 18 lb= 16     0.00 sec pick=0\n"
                               "matrix     = 36 by 20 with 110 elements (15.278%)\n"
                               "cover size = 9 elements\n"
                               "cover cost = 18\n"
                               "time       = 0.00 sec\n"
                               "components = 0\n"
                               "gimpel     = 0\n"
                               "nodes      = 29\n"
                               "max_depth  = 6\n"}),
    [](const auto &info) {
        return std::string(info.param.heuristic ? "heuristic" : "exact") +
               (info.param.weighted ? "_weighted_" : "_") + std::to_string(info.param.seed);
    });

} // namespace
