// Input variable pairing: the reader's .pair, paired covers decoded back to
// binary inputs, labels, the enumeration of pairings and the searches.
#include "truth_table.h"
#include "twolevel/calder.h"
#include "twolevel/pla.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace tt;
using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

// Fixture for records with paired inputs. pair_part numbers the four value pairs (1,1), (1,0),
// (0,1), (0,0) as parts 0 to 3, the same order in which the writer's pair labels run from a+c to
// a.bar+c.bar. A changed numbering would break every decoded comparison below.
struct Pair : PlaText {
    // The part of a pair variable that stands for the values (a, b).
    static int pair_part(int a, int b) { return (1 - a) * 2 + (1 - b); }

    // The paired point of binary point index: the unpaired inputs in order,
    // then one value per pair of 1-based inputs.
    static point_t paired_point(long index, int inputs,
                                const std::vector<std::pair<int, int>> &pairs) {
        // bits keeps the original input order, while x grows in the order of the paired layout.
        // With 5 inputs and the pairs (1 2) and (3 5), x gets three entries: input 4, then one
        // part number for each pair.
        point_t bits = binary_point(index, inputs), x;
        std::vector<bool> paired(inputs, false);
        for (auto [a, b] : pairs)
            paired[a - 1] = paired[b - 1] = true;
        for (int i = 0; i < inputs; i++)
            if (!paired[i])
                x.push_back(bits[i]);
        // Pair values follow the unpaired inputs because the paired layout places its pair
        // variables after the binary ones that remain, in the order of the list.
        for (auto [a, b] : pairs)
            x.push_back(pair_part(bits[a - 1], bits[b - 1]));
        return x;
    }

    // The record's F (read through its phase when it has one) equals f outside
    // f's don't-cares, decoded through the pairs.
    void expect_paired(const binary_function &f, const std::vector<std::pair<int, int>> &pairs) {
        // A phase is a set over cube bits, so output o is looked up at the output variable's first
        // bit plus o.
        int first = cube_layout.var_first_bit[cube_layout.output_var];
        for (long i = 0; i < (1L << f.inputs); i++) {
            point_t x = paired_point(i, f.inputs, pairs);
            for (int o = 0; o < f.outputs; o++) {
                // The value 2 marks a don't-care, where the minimized cover may go either way, so
                // nothing is compared there.
                if (f.at(i, o) == 2)
                    continue;
                // Without a phase each output counts as positive. For a negative output F holds
                // the OFF-set, so the cover must contain the point exactly where f is 0.
                bool positive = pla->phase == nullptr || set_member(pla->phase, first + o);
                EXPECT_EQ(cover_has(pla->F, x, o), positive ? f.at(i, o) == 1 : f.at(i, o) == 0)
                    << "point " << i << " output " << o;
            }
        }
    }

    // Returns the record's pairs still 1-based, which is the form paired_point expects. Use it
    // when the search, not the test, chose the pairing.
    std::vector<std::pair<int, int>> pairs_of_record() const {
        std::vector<std::pair<int, int>> pairs;
        for (int i = 0; i < pla->pair->count; i++)
            pairs.push_back({pla->pair->first_var[i], pla->pair->second_var[i]});
        return pairs;
    }
};

// Inserts keyword lines after the .i and .o lines of a random PLA.
std::string with_lines(const std::string &text, const std::string &lines) {
    // The inserted keywords need a declared size, so they go right behind the line that starts
    // with ".o ". The +1 steps over its newline.
    size_t at = text.find('\n', text.find(".o ")) + 1;
    return text.substr(0, at) + lines + text.substr(at);
}

TEST_F(Pair, ReaderPairsAndTheCoversDecodeToTheFunction) {
    for (unsigned seed = 1; seed <= 4; seed++) {
        std::string text = random_pla(seed, 5, 2, 10, true);
        binary_function f = function_of_text(text);
        // The names resolve to inputs 1, 2 and 3, 5, so d stays the one binary variable. With two
        // pair variables and the output that makes four variables.
        ASSERT_EQ(read(with_lines(text, ".ilb a b c d e\n.pair 2 (a b) (c e)\n")), 1);
        EXPECT_EQ(cube_layout.n_binary_vars, 1);
        EXPECT_EQ(cube_layout.n_vars, 4);
        // Pair variables count their literals as binary variables do.
        EXPECT_EQ(cube_layout.var_is_mv[1], 0);
        EXPECT_EQ(cube_layout.var_is_mv[2], 0);
        std::vector<std::pair<int, int>> pairs = {{1, 2}, {3, 5}};
        expect_paired(f, pairs);
        // D and R were paired as well.
        for (long i = 0; i < 32; i++)
            for (int o = 0; o < 2; o++) {
                // The paired point is also looked up in D and R, so a cover left in the old
                // layout, or paired with another part order, would show here.
                point_t x = paired_point(i, 5, pairs);
                EXPECT_EQ(cover_has(pla->D, x, o), f.at(i, o) == 2);
                EXPECT_EQ(cover_has(pla->R, x, o), f.at(i, o) == 0);
            }
    }
}

TEST_F(Pair, EachPartCarriesTheLabelOfItsValues) {
    // In 110 the pair (a c) is (1, 0), which is part 1 and gives 0100, with b = 1 in front. In 0-1
    // it is (0, 1), part 2, giving 0010, and b stays open.
    ASSERT_EQ(read(".i 3\n.o 1\n.ilb a b c\n.ob f\n.pair 1 (a c)\n110 1\n0-1 1\n", F_TYPE), 1);
    std::string text = write(F_TYPE);
    EXPECT_EQ(text, ".mv 3 1 4 1\n.ilb b\n.ob f\n"
                    ".label var=1 a+c a+c.bar a.bar+c a.bar+c.bar\n.p 2\n"
                    "1 0100 1\n- 0010 1\n.e\n");
    // Read back, the text has the same function: the label of each part
    // names the values it stands for.
    ASSERT_EQ(read(text, F_TYPE), 1);
    // Bits 0 and 1 belong to b, so the pair's four labels start at bit 2.
    EXPECT_STREQ(pla->label[2], "a+c");
    EXPECT_STREQ(pla->label[3], "a+c.bar");
    EXPECT_EQ(cubes_of(pla->F), "1 0100 1\n- 0010 1\n");
}

TEST_F(Pair, MembersMustBeBinaryInputs) {
    // Variables 1 and 2 are binary, variable 3 has three values and variable 4 is the output. The
    // three bad pairs hold a number below 1, a multiple-valued variable and a negative number.
    ASSERT_EQ(read(".mv 4 2 3 1\n11 100 1\n", F_TYPE), 1);
    for (auto [a, b] : {std::pair<int, int>{0, 1}, {1, 3}, {2, -1}}) {
        // The pairing is built by hand so that pla_pair_setup itself meets the bad member. The
        // exit happens in a child process, so the record and the layout here stay usable for the
        // next round.
        pla->pair = pair_new(1);
        pla->pair->count = 1;
        pla->pair->first_var[0] = a;
        pla->pair->second_var[0] = b;
        EXPECT_EXIT(pla_pair_setup(pla), testing::ExitedWithCode(1),
                    "calder: can only pair binary-valued variables");
        pair_free(pla->pair);
        // Cleared so that the record does not keep a pointer to the freed pairing.
        pla->pair = nullptr;
    }
}

// Shared by record_visit and the test body, because the callback receives nothing but the pairing.
// The test must clear it before each enumeration.
std::vector<std::string> visits;

// Turns the pairing into text at the moment of the visit, so later changes to it cannot alter what
// was recorded. An empty pairing is recorded as an empty string.
void record_visit(pla_pair_t *pairing) {
    std::string s;
    for (int i = 0; i < pairing->count; i++)
        s += "(" + std::to_string(pairing->first_var[i]) + " " +
             std::to_string(pairing->second_var[i]) + ")";
    visits.push_back(s);
}

// One row of the table: n variables and the visits expected for them. The vectors are compared
// whole, so the order of the visits counts as well.
struct Enumeration {
    int n;
    std::vector<std::string> visits;
};

class PairEnumerate : public testing::TestWithParam<Enumeration> {};

TEST_P(PairEnumerate, VisitsEveryPairingOnce) {
    const Enumeration &e = GetParam();
    visits.clear();
    // There is room for n / 2 pairs. With an odd n one variable stays single in each pairing.
    pla_pair_t *start = pair_new(e.n / 2);
    set_t available = set_fill(set_new(e.n), e.n);
    pair_enumerate(start, e.n, available, record_visit);
    EXPECT_EQ(visits, e.visits);
    // The enumeration must leave the starting pairing as empty as it found it.
    EXPECT_EQ(start->count, 0);
    set_free(available);
    pair_free(start);
}

// Five variables give 5 * 3 = 15 pairings: five choices of the single variable times the three
// ways to pair the other four. One variable gives a single visit with no pairs.
const Enumeration enumerations[] = {
    {1, {""}},
    {3, {"(1 2)", "(1 3)", "(2 3)"}},
    {4, {"(1 2)(3 4)", "(1 3)(2 4)", "(1 4)(2 3)"}},
    {5,
     {"(1 2)(3 4)", "(1 2)(3 5)", "(1 2)(4 5)", "(1 3)(2 4)", "(1 3)(2 5)", "(1 3)(4 5)",
      "(1 4)(2 3)", "(1 4)(2 5)", "(1 4)(3 5)", "(1 5)(2 3)", "(1 5)(2 4)", "(1 5)(3 4)",
      "(2 3)(4 5)", "(2 4)(3 5)", "(2 5)(3 4)"}},
};

INSTANTIATE_TEST_SUITE_P(Table, PairEnumerate, testing::ValuesIn(enumerations));

// A table of gains over four variables, i < j.
pair_table_t *table_of(const std::vector<std::vector<int>> &gains) {
    // Flattens the square rows to gain[i * n + j], with i and j counted from 0. The table is
    // allocated here and the caller releases it with pair_table_free.
    int n = (int)gains.size();
    pair_table_t *t = ALLOC(pair_table_t, 1);
    t->n = n;
    int cells = n * n;
    t->gain = ALLOC(int, cells);
    for (int i = 0; i < n; i++)
        for (int j = 0; j < n; j++)
            t->gain[i * n + j] = gains[i][j];
    return t;
}

// Captures what print_pair writes. GoogleTest permits one stdout capture at a time, so call this
// only after an outer capture has been collected.
std::string pairing_text(const pla_pair_t *p) {
    CaptureStdout();
    print_pair(p);
    return GetCapturedStdout();
}

TEST(PairSearch, GreedyTakesTheLargestGainEvenWhenAllLose) {
    // Greedy takes (1 3) at -1, ahead of the equal (1 4), which leaves (2 4) at -2 for a total of
    // -3. The table search compares with 0 for no pairs, and its best full pairing is also -3, so
    // it stays empty.
    pair_table_t *t = table_of({{0, -5, -1, -1}, {0, 0, -3, -2}, {0, 0, 0, -4}, {0, 0, 0, 0}});
    pla_pair_t *p;
    EXPECT_EQ(pair_greedy(t, &p), -3);
    EXPECT_EQ(pairing_text(p), "pair is (1 3) (2 4)\n");
    pair_free(p);
    // The table search pairs nothing when every pairing loses.
    p = pair_best_by_cost(t);
    EXPECT_EQ(pairing_text(p), "pair is\n");
    pair_free(p);
    pair_table_free(t);
}

TEST(PairSearch, BestByCostTakesTheFirstLargestTotal) {
    pair_table_t *t = table_of({{0, 1, 3, 0}, {0, 0, 0, 2}, {0, 0, 0, 1}, {0, 0, 0, 0}});
    // (1 2)(3 4) = 2, (1 3)(2 4) = 5, (1 4)(2 3) = 0.
    pla_pair_t *p = pair_best_by_cost(t);
    EXPECT_EQ(pairing_text(p), "pair is (1 3) (2 4)\n");
    pair_free(p);
    pair_table_free(t);
    // Here (1 2)(3 4) = 2 + 0 and (1 3)(2 4) = 1 + 1 tie at 2, and the pairing met first is kept.
    t = table_of({{0, 2, 1, 0}, {0, 0, 0, 1}, {0, 0, 0, 0}, {0, 0, 0, 0}});
    p = pair_best_by_cost(t);
    EXPECT_EQ(pairing_text(p), "pair is (1 2) (3 4)\n");
    pair_free(p);
    pair_table_free(t);
}

TEST_F(Pair, CostMatrixLeavesTheRecordAsItWas) {
    // a XOR b: pairing a with b merges the two cubes.
    const char *text = ".i 3\n.o 1\n10- 1\n01- 1\n";
    for (int strategy = 0; strategy < 4; strategy++) {
        ASSERT_EQ(read(text, F_TYPE), 1);
        std::string F = cubes_of(pla->F), D = cubes_of(pla->D), R = cubes_of(pla->R);
        // The pointer itself is kept, so the later comparison shows that the caller's own size
        // array is back in place, not merely an equal copy.
        int *sizes = cube_layout.var_size;
        pair_table_t *t = pair_cost_matrix(pla, strategy);
        EXPECT_EQ(cubes_of(pla->F), F);
        EXPECT_EQ(cubes_of(pla->D), D);
        EXPECT_EQ(cubes_of(pla->R), R);
        EXPECT_EQ(pla->pair, nullptr);
        EXPECT_EQ(cube_layout.var_size, sizes);
        EXPECT_EQ(cube_layout.n_vars, 4);
        EXPECT_EQ(cube_layout.n_binary_vars, 3);
        EXPECT_EQ(cube_layout.var_is_mv[3], 1);
        ASSERT_EQ(t->n, 3);
        // Strategy 1 starts with reduce, which takes the unreduced cubes for
        // primes that expand leaves alone.
        if (strategy != 1) {
            // Paired, 10- and 01- differ only in the pair's part (1 and 2), so two cubes become
            // one and the gain is 1.
            EXPECT_EQ(t->gain[0 * 3 + 1], 1) << strategy;
        }
        if (strategy == 0) {
            // Pairing a or b with c leaves the two cubes apart, since they still differ in the
            // other variable, so nothing is gained.
            EXPECT_EQ(t->gain[0 * 3 + 2], 0);
            EXPECT_EQ(t->gain[1 * 3 + 2], 0);
        }
        pair_table_free(t);
    }
}

TEST_F(Pair, ByCostPairsAndMinimizes) {
    // (a XOR b) AND (c XOR d) is one cube over the pairs (1 2) and (3 4).
    const char *text = ".i 4\n.o 1\n1010 1\n1001 1\n0110 1\n0101 1\n";
    // Each of the four cubes has part 1 or 2 in both pairs. Together they are one cube with parts
    // {1, 2} in each pair variable.
    binary_function f = function_of_text(text, F_TYPE);
    for (int strategy : {0, 2}) {
        ASSERT_EQ(read(text, F_TYPE), 1);
        CaptureStdout();
        pair_by_cost(pla, strategy);
        EXPECT_EQ(GetCapturedStdout(), "# pair is (1 2) (3 4)\n");
        EXPECT_EQ(pla->F->count, 1);
        expect_paired(f, pairs_of_record());
    }
}

TEST_F(Pair, ExhaustiveKeepsTheBestPairing) {
    for (unsigned seed = 1; seed <= 3; seed++) {
        std::string text = random_pla(seed, 4, 2, 8, true);
        binary_function f = function_of_text(text);
        for (int strategy : {0, 1, 2}) {
            ASSERT_EQ(read(text), 1);
            CaptureStdout();
            pair_exhaustive(pla, strategy);
            std::string out = GetCapturedStdout();
            ASSERT_NE(pla->pair, nullptr);
            // pairing_text starts a capture of its own, which works because the search's output
            // was collected before.
            EXPECT_EQ(out, "# " + pairing_text(pla->pair));
            // Strategy 2 also assigns output phases, and expect_paired then reads F through them.
            EXPECT_EQ(pla->phase != nullptr, strategy == 2);
            expect_paired(f, pairs_of_record());
        }
    }
}

TEST_F(Pair, PhaseAssignmentKeepsThePairedLayout) {
    ASSERT_EQ(read(".i 4\n.o 2\n.pair 1 (0 1)\n1010 10\n0110 11\n--01 01\n", FD_TYPE), 1);
    ASSERT_EQ(cube_layout.var_is_mv[2], 0);
    // The sizes are copied by value, since the assignment changes the layout while it runs.
    std::vector<int> sizes(cube_layout.var_size, cube_layout.var_size + cube_layout.n_vars);
    memberships m = memberships_of(pla);
    phase_assignment(pla, 0);
    EXPECT_EQ(std::vector<int>(cube_layout.var_size, cube_layout.var_size + cube_layout.n_vars),
              sizes);
    EXPECT_EQ(cube_layout.var_is_mv[2], 0);
    int first = cube_layout.var_first_bit[cube_layout.output_var];
    size_t k = 0;
    for_each_point([&](const point_t &x) {
        for (int o = 0; o < 2; o++) {
            bool positive = set_member(pla->phase, first + o);
            // The terms contain no don't-care outputs, so each point is compared without
            // exception. k must advance with the points, in the order in which memberships_of
            // stored them.
            EXPECT_EQ(cover_has(pla->F, x, o), positive ? m.F[k][o] == 1 : m.R[k][o] == 1);
        }
        k++;
    });
}

} // namespace
