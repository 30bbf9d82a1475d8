// Output phase assignment: the reader's .phase, the doubled layout, the
// chosen phases against the function they stand for, the exhaustive search.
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

// Fixture for records with an output phase. The trace switches are global, so TearDown resets them
// even when a test stops at a failed assertion, and the next test starts without traces.
struct Phase : PlaText {
    void TearDown() override {
        calder_switches.trace_summary = calder_switches.trace_steps = 0;
        PlaText::TearDown();
    }
    // The phase is a set over cube bits: a set bit at the output's position means positive, a
    // clear one negative. The record must already have a phase.
    bool positive(int output) const {
        return set_member(pla->phase, cube_layout.var_first_bit[cube_layout.output_var] + output);
    }
    // The record's F, read through its phase, against f outside f's don't-cares.
    void expect_realizes(const binary_function &f) {
        for (long i = 0; i < (1L << f.inputs); i++) {
            point_t x = binary_point(i, f.inputs);
            for (int o = 0; o < f.outputs; o++) {
                if (f.at(i, o) == 2)
                    continue;
                // A negative output is realized by its OFF-set, so F must hold the point exactly
                // where f is 0.
                bool want = positive(o) ? f.at(i, o) == 1 : f.at(i, o) == 0;
                EXPECT_EQ(cover_has(pla->F, x, o), want) << "point " << i << " output " << o;
            }
        }
    }
};

// Inserts a keyword line after the .i and .o lines of a random PLA.
std::string with_line(const std::string &text, const std::string &line) {
    // .phase is accepted only once the sizes are known, so the line goes directly behind the .o
    // line.
    size_t at = text.find('\n', text.find(".o ")) + 1;
    return text.substr(0, at) + line + text.substr(at);
}

TEST_F(Phase, ReaderMakesEachNegativeOutputsOnSetTheOldOffSet) {
    for (unsigned seed = 1; seed <= 4; seed++) {
        std::string text = random_pla(seed, 4, 3, 8, true);
        for (const char *phase : {"111", "000", "010", "101"}) {
            ASSERT_EQ(read(text), 1);
            // The memberships come from the plain text before the second read replaces the record.
            // They are the reference for what the phase exchanges.
            memberships m = memberships_of(pla);
            ASSERT_EQ(read(with_line(text, std::string(".phase ") + phase + "\n")), 1);
            size_t k = 0;
            for_each_point([&](const point_t &x) {
                for (int o = 0; o < 3; o++) {
                    bool negative = phase[o] == '0';
                    // A 0 in the phase string swaps F and R for that output alone. D stays the
                    // same in either phase.
                    EXPECT_EQ(cover_has(pla->F, x, o), negative ? m.R[k][o] : m.F[k][o]);
                    EXPECT_EQ(cover_has(pla->R, x, o), negative ? m.F[k][o] : m.R[k][o]);
                    EXPECT_EQ(cover_has(pla->D, x, o), m.D[k][o]);
                }
                k++;
            });
        }
    }
}

TEST_F(Phase, AllPositiveKeepsTheCoversAndAllNegativeExchangesThem) {
    std::string text = ".i 3\n.o 2\n1-0 10\n-11 01\n000 11\n";
    ASSERT_EQ(read(text, F_TYPE), 1);
    // The comparison is on cube texts, so the order of the cubes must survive the exchange too,
    // not just the function.
    std::string F = cubes_of(pla->F), R = cubes_of(pla->R);
    ASSERT_EQ(read(with_line(text, ".phase 11\n"), F_TYPE), 1);
    EXPECT_EQ(cubes_of(pla->F), F);
    EXPECT_EQ(cubes_of(pla->R), R);
    ASSERT_EQ(read(with_line(text, ".phase 00\n"), F_TYPE), 1);
    EXPECT_EQ(cubes_of(pla->F), R);
    EXPECT_EQ(cubes_of(pla->R), F);
}

TEST_F(Phase, SetupGivesEachTwinTheOutputsOffSetAsItsOnSet) {
    ASSERT_EQ(read(random_pla(5, 4, 3, 9, true)), 1);
    memberships m = memberships_of(pla);
    // Twins start at output 1, so the three outputs grow by two: 3 + 2 = 5 output parts.
    output_phase_setup(pla, 1);
    ASSERT_EQ(output_parts(), 5);
    size_t k = 0;
    for_each_point([&](const point_t &x) {
        for (int o = 0; o < 3; o++) {
            EXPECT_EQ(cover_has(pla->F, x, o), m.F[k][o]);
            EXPECT_EQ(cover_has(pla->R, x, o), m.R[k][o]);
            EXPECT_EQ(cover_has(pla->D, x, o), m.D[k][o]);
        }
        // Outputs 1 and 2 have the twins 3 and 4; output 0 has none.
        for (int o = 1; o < 3; o++) {
            // The twin of output o sits at 3 + (o - 1) = o + 2. Its ON-set and OFF-set are those
            // of output o exchanged.
            EXPECT_EQ(cover_has(pla->F, x, o + 2), m.R[k][o]);
            EXPECT_EQ(cover_has(pla->R, x, o + 2), m.F[k][o]);
            EXPECT_EQ(cover_has(pla->D, x, o + 2), m.D[k][o]);
        }
        k++;
    });
}

TEST_F(Phase, AssignmentRealizesTheFunctionThroughItsPhase) {
    // Covers the default, each option alone and the combination of per-output with exact. The
    // result need not be the same for each, but it must realize f through the chosen phase.
    for (int options :
         {0, PHASE_SKIP_SPARSIFY, PHASE_PER_OUTPUT, PHASE_EXACT, PHASE_PER_OUTPUT | PHASE_EXACT}) {
        for (unsigned seed = 1; seed <= 3; seed++) {
            std::string text = random_pla(seed, 5, 3, 12, true);
            binary_function f = function_of_text(text);
            ASSERT_EQ(read(text), 1);
            int *sizes = cube_layout.var_size;
            phase_assignment(pla, options);
            // PHASE_SKIP_SPARSIFY turns the global switch on for the call, and it must be off
            // again afterwards.
            EXPECT_EQ(calder_switches.skip_sparsify, 0);
            // The doubled layout is gone: the caller's size array and sizes are back.
            EXPECT_EQ(cube_layout.var_size, sizes);
            EXPECT_EQ(output_parts(), 3);
            // Five binary inputs take 10 bits and three outputs take 3, which makes 13. Leftover
            // twins would make it larger.
            EXPECT_EQ(cube_layout.n_bits, 13);
            expect_realizes(f);
        }
    }
}

TEST_F(Phase, AssignmentTakesTheSmallerPhaseOfEachOutput) {
    // Output 0 is a NAND (four cubes, one in negative phase), output 1 an AND.
    const char *two = ".i 4\n.o 2\n0--- 10\n-0-- 10\n--0- 10\n---0 10\n1111 01\n";
    const char *one = ".i 4\n.o 1\n0--- 1\n-0-- 1\n--0- 1\n---0 1\n";
    for (int options : {0, PHASE_PER_OUTPUT}) {
        ASSERT_EQ(read(two, F_TYPE), 1);
        phase_assignment(pla, options);
        EXPECT_FALSE(positive(0));
        EXPECT_TRUE(positive(1));
        EXPECT_EQ(cubes_of(pla->F), "1111 11\n");
        // A single output decided alone still takes its smaller phase.
        ASSERT_EQ(read(one, F_TYPE), 1);
        phase_assignment(pla, options);
        EXPECT_FALSE(positive(0));
        EXPECT_EQ(cubes_of(pla->F), "1111 1\n");
    }
}

TEST_F(Phase, ExactAndPerOutputSettingsOutliveTheCall) {
    ASSERT_EQ(read(".i 2\n.o 1\n11 1\n", F_TYPE), 1);
    // phase_minimize takes no options and follows the settings of the latest phase_assignment. The
    // name at the start of its trace line tells which minimizer ran.
    phase_assignment(pla, PHASE_EXACT);
    // Tracing is switched on after the assignment, so the captured text begins with
    // phase_minimize's own line.
    calder_switches.trace_summary = 1;
    CaptureStdout();
    phase_minimize(pla);
    EXPECT_EQ(GetCapturedStdout().substr(0, 9), "# EXACT\tT");
    calder_switches.trace_summary = 0;
    // An assignment with no options must also take the exact setting back, not merely leave it as
    // it was.
    phase_assignment(pla, 0);
    calder_switches.trace_summary = 1;
    CaptureStdout();
    phase_minimize(pla);
    EXPECT_EQ(GetCapturedStdout().substr(0, 12), "# CALDER  \tT");
}

TEST_F(Phase, Traces) {
    ASSERT_EQ(read(".i 2\n.o 2\n11 10\n0- 01\n", F_TYPE), 1);
    calder_switches.trace_steps = 1;
    CaptureStdout();
    phase_assignment(pla, PHASE_PER_OUTPUT);
    std::string out = GetCapturedStdout();
    calder_switches.trace_steps = 0;
    // Numbers that vary between runs, such as times, are matched by pattern. The classes [01]
    // leave open the phase digits that this test does not fix.
    EXPECT_TRUE(testing::internal::RE::PartialMatch(
        out, "# OPO\\[0\\]: +[0-9]+ =    2 x    2, time = [0-9.]+ sec\n"))
        << out;
    EXPECT_TRUE(testing::internal::RE::PartialMatch(
        out, "\nOPO loop for output #0\nPLA->phase is -- [01]1\nphase      is -- [01][01]\n"))
        << out;
    // Output 1 gets a loop of its own, so the per-output mode went past the first output.
    EXPECT_NE(out.find("\nOPO loop for output #1\n"), std::string::npos);

    calder_switches.trace_summary = 1;
    CaptureStdout();
    phase_assignment(pla, 0);
    out = GetCapturedStdout();
    // The order of the lines matters: setup, the run on the doubled layout, the phase choice, then
    // the start of another minimizer run.
    EXPECT_TRUE(testing::internal::RE::PartialMatch(
        out, "^# OPO-SETUP \tTime was [0-9.]+ sec, cost is .*\n# CALDER  \tTime was .*\n"
             "# OPO       \tTime was .*\n# CALDER  \tTime was "))
        << out;
}

TEST_F(Phase, ExhaustiveTriesTheNegativePhaseFirst) {
    // Output 1 is a NAND: in negative phase it shares output 0's one cube.
    ASSERT_EQ(read(".i 3\n.o 2\n111 10\n0-- 01\n-0- 01\n--0 01\n", F_TYPE), 1);
    CaptureStdout();
    // The range 1 to 1 covers output 1 alone, so two phases are tried and output 0 stays positive.
    phase_exhaustive(pla, 1, 1, 0);
    std::string out = GetCapturedStdout();
    // The call itself leaves the summary trace switched on, and the fixture's TearDown clears it.
    EXPECT_EQ(calder_switches.trace_summary, 1);
    size_t first = out.find("# phase is --- 10\n"), second = out.find("# phase is --- 11\n");
    ASSERT_NE(first, std::string::npos) << out;
    ASSERT_NE(second, std::string::npos) << out;
    EXPECT_LT(first, second);
    EXPECT_TRUE(positive(0));
    EXPECT_FALSE(positive(1));
    // The OFF-set of the NAND is 111, the same cube as output 0, so the negative phase needs one
    // cube where the positive one needs four.
    EXPECT_EQ(cubes_of(pla->F), "111 11\n");
}

// An inclusive range of output numbers from 0 that phase_exhaustive must refuse, with the message
// it ends on.
struct BadRange {
    int outputs, first, last;
    const char *message;
};

class PhaseRange : public Phase, public testing::WithParamInterface<BadRange> {};

TEST_P(PhaseRange, IsRefused) {
    const BadRange &b = GetParam();
    // The .e line makes a valid record without terms, so the range is what gets refused.
    ASSERT_EQ(read(".i 1\n.o " + std::to_string(b.outputs) + "\n.e\n", F_TYPE), 1);
    EXPECT_EXIT(phase_exhaustive(pla, b.first, b.last, 0), testing::ExitedWithCode(1),
                std::string("calder: phase_exhaustive: ") + b.message);
}

// The first three rows leave the outputs 0 and 1 or run backwards. The last two are within 70
// outputs but too wide: 0 to 62 is 63 outputs and 3 to 69 is 67.
const BadRange bad_ranges[] = {
    {2, -1, 0, "the output range is not within the outputs"},
    {2, 1, 2, "the output range is not within the outputs"},
    {2, 1, 0, "the output range is not within the outputs"},
    {70, 0, 62, "more than 62 outputs to try in every phase"},
    {70, 3, 69, "more than 62 outputs to try in every phase"},
};

INSTANTIATE_TEST_SUITE_P(Table, PhaseRange, testing::ValuesIn(bad_ranges));

TEST_F(Phase, DoublingNeedsAnOutputVariable) {
    // The layout borrows this local vector. It must be detached from cube_layout before the test
    // returns.
    std::vector<int> sizes(2, 2);
    cube_layout.n_vars = cube_layout.n_binary_vars = 2;
    cube_layout.var_size = sizes.data();
    cube_layout_init();
    // The record is made by hand because this layout of two binary variables has no output. Its
    // covers are empty but already have the width of the layout.
    pla_t *record = pla_new();
    record->F = sf_new(0, cube_layout.n_bits);
    record->D = sf_new(0, cube_layout.n_bits);
    record->R = sf_new(0, cube_layout.n_bits);
    EXPECT_EXIT(output_phase_setup(record, 0), testing::ExitedWithCode(1),
                "calder: output_phase_setup: must have an output");
    // The record goes first, while its layout still exists. After the teardown the size pointer is
    // cleared, so the fixture cannot touch the local vector.
    pla_free(record);
    cube_teardown();
    cube_layout.var_size = nullptr;
}

} // namespace
