// Symbolic input and output groups, the don't-care input and kiss rows:
// each rewrite decoded back against the function it started from.
#include "truth_table.h"
#include "twolevel/calder.h"
#include "twolevel/pla.h"
#include "twolevel/verify.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

using namespace tt;
using testing::internal::CaptureStderr;
using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStderr;
using testing::internal::GetCapturedStdout;

// Base of the plain tests and of both parameterized suites below. It adds cleanup of the global
// switch these tests change and a way to compare labels.
struct Symbolic : PlaText {
    void TearDown() override {
        // trace_steps is global, and a failing ASSERT leaves a test before its own reset, so the
        // switch is cleared here and the next test starts without a trace.
        calder_switches.trace_steps = 0;
        PlaText::TearDown();
    }
    // Labels are read by part number, so a binary input takes two entries, such as b.bar and b.
    // The range must lie inside pla->label. A null entry becomes "(none)", because a std::string
    // cannot be built from a null pointer.
    std::vector<std::string> labels(int first, int count) const {
        std::vector<std::string> s;
        for (int b = first; b < first + count; b++)
            s.push_back(pla->label[b] != nullptr ? pla->label[b] : "(none)");
        return s;
    }
};

// Inserts keyword lines after the .i and .o lines of a random PLA.
std::string with_lines(const std::string &text, const std::string &lines) {
    // The index just past the line end that follows ".o ". For a text that starts with the lines
    // .i 5 and .o 2 it is 10, so the new lines land right after the .o line.
    size_t at = text.find('\n', text.find(".o ")) + 1;
    return text.substr(0, at) + lines + text.substr(at);
}

// A row states the same grouping twice, as keyword text for the reader and as member indexes for
// the test's own decoding. The two must be kept in step.
struct InputGroups {
    const char *lines;
    // Per group its members (inputs from 0), the first the most significant.
    std::vector<std::vector<int>> groups;
};

class SymbolicInputs : public Symbolic, public testing::WithParamInterface<InputGroups> {};

// Works out for each of the 32 input points where it must lie in the new layout: the ungrouped
// inputs first, in their old order, then one value per group. The expected values come from the
// text without the group lines.
TEST_P(SymbolicInputs, DecodeToTheFunction) {
    const InputGroups &g = GetParam();
    for (unsigned seed = 1; seed <= 3; seed++) {
        std::string text = random_pla(seed, 5, 2, 10, true);
        binary_function f = function_of_text(text);
        ASSERT_EQ(read(with_lines(text, std::string(".ilb a b c d e\n") + g.lines)), 1);
        // A grouped input loses its own binary variable. It is marked once here even when two
        // groups share it, while its bit still enters both codes below.
        std::vector<bool> member(5, false);
        for (auto &group : g.groups)
            for (int m : group)
                member[m] = true;
        for (long i = 0; i < 32; i++) {
            point_t bits = binary_point(i, 5), x;
            for (int v = 0; v < 5; v++)
                if (!member[v])
                    x.push_back(bits[v]);
            for (auto &group : g.groups) {
                // The members are read as a binary number. For the group e c b at e=1, c=0, b=1
                // the code runs 1, 2, 5, so the point has part 5 of eight.
                int code = 0;
                for (int m : group)
                    code = code * 2 + bits[m];
                x.push_back(code);
            }
            for (int o = 0; o < 2; o++) {
                // The function gives 0 for OFF, 1 for ON and 2 for don't care. D and R must agree
                // with it at every point.
                EXPECT_EQ(cover_has(pla->D, x, o), f.at(i, o) == 2) << i;
                EXPECT_EQ(cover_has(pla->R, x, o), f.at(i, o) == 0) << i;
                // What F holds at a don't-care point is left open, so F is compared at the other
                // points only.
                if (f.at(i, o) != 2) {
                    EXPECT_EQ(cover_has(pla->F, x, o), f.at(i, o) == 1) << i;
                }
            }
        }
    }
}

// The names follow the .ilb line of the test, so b d is {1, 3} and e c b is {4, 2, 1}. The order
// inside a group matters, as it sets the weight of each member.
const InputGroups input_groups[] = {
    {".symbolic b d ; X Y Z ;\n", {{1, 3}}},
    {".symbolic a ; ;\n.symbolic e c b ; ;\n", {{0}, {4, 2, 1}}},
    // Two groups share a member: the layout gains a variable.
    {".symbolic a b ; ;\n.symbolic b ; ;\n", {{0, 1}, {1}}},
};

INSTANTIATE_TEST_SUITE_P(Table, SymbolicInputs, testing::ValuesIn(input_groups));

TEST_F(Symbolic, TwoMembersMakeFourParts) {
    ASSERT_EQ(read(".i 3\n.o 1\n.symbolic 0 1 ; ;\n100 1\n-11 1\n", F_TYPE), 1);
    EXPECT_EQ(cube_layout.n_binary_vars, 1);
    // Members are numbered from 0. In 100 they read 1 0, code 2, so part 2 is set (0010). The - of
    // -11 allows codes 1 and 3 (0101). The third input stays binary and comes first.
    EXPECT_EQ(cubes_of(pla->F), "0 0010 1\n1 0101 1\n");
}

TEST_F(Symbolic, GroupLabelsRunOutIntoPartNumbers) {
    ASSERT_EQ(
        read(".i 3\n.o 1\n.ilb a b c\n.ob f\n.symbolic a c ; P Q ;\n.phase 0\n1-1 1\n.e\n", F_TYPE),
        1);
    // Two parts for b, four for the group and one for f. The line names just P and Q, so parts 2
    // and 3 get an X and their number.
    EXPECT_EQ(labels(0, 7), (std::vector<std::string>{"b.bar", "b", "P", "Q", "X2", "X3", "f"}));
    // The phase follows its output to the new layout.
    std::string text = write(F_TYPE);
    // The .mv line says three variables, one of them binary, then four group parts and one output.
    EXPECT_NE(text.find(".mv 3 1 4 1\n.ilb b\n.ob f\n.label var=1 P Q X2 X3\n#.phase 0\n"),
              std::string::npos)
        << text;
}

struct Refusal {
    const char *text;
    const char *message;
};

class SymbolicRefusal : public Symbolic, public testing::WithParamInterface<Refusal> {};

TEST_P(SymbolicRefusal, IsFatal) {
    // The read ends the process, so EXPECT_EXIT runs it in a child and the state of this process
    // stays as it was. The message is searched for as a regular expression, in which a dot matches
    // any character.
    EXPECT_EXIT(read(GetParam().text, F_TYPE), testing::ExitedWithCode(1),
                std::string("calder: ") + GetParam().message);
}

// Fifteen binary members would need 2^15 = 32768 parts, refused for inputs and outputs alike. In
// the last row the two outputs are 0 and 1, so 2 is the first index out of range.
const Refusal refusals[] = {
    {".mv 3 1 3 1\n.symbolic 1 ; ;\n0 100 1\n", ".symbolic requires binary variables"},
    {".i 2\n.o 1\n.symbolic 0 1 ; ;\n1? 1\n", "bad cube in form_bitvector"},
    {".i 15\n.o 1\n.symbolic 0 1 2 3 4 5 6 7 8 9 10 11 12 13 14 ; ;\n.e\n",
     ".symbolic group of 15 members makes more parts than a cube can hold"},
    {".i 2\n.o 20\n.symbolic-output 0 1 2 3 4 5 6 7 8 9 10 11 12 13 14 ; ;\n.e\n",
     ".symbolic-output group of 15 members makes more parts than a cube can hold"},
    {".i 2\n.o 2\n.symbolic-output 0 2 ; ;\n.e\n", "symbolic-output index out of range"},
};

INSTANTIATE_TEST_SUITE_P(Table, SymbolicRefusal, testing::ValuesIn(refusals));

// The group f h turns two outputs into four, one per code f * 2 + h. The output g is in no group
// and follows them, which makes five parts.
TEST_F(Symbolic, OutputGroupDecodesToItsMembers) {
    for (unsigned seed = 1; seed <= 4; seed++) {
        std::string text = random_pla(seed, 4, 3, 7, false);
        binary_function f = function_of_text(text, F_TYPE);
        ASSERT_EQ(
            read(with_lines(text, ".ilb a b c d\n.ob f g h\n.symbolic-output f h ; A B C D ;\n"),
                 F_TYPE),
            1);
        ASSERT_EQ(output_parts(), 5);
        // Four binary inputs fill parts 0 to 7, so the outputs start at part 8.
        EXPECT_EQ(labels(8, 5), (std::vector<std::string>{"A", "B", "C", "D", "g"}));
        for (long i = 0; i < 16; i++) {
            point_t x = binary_point(i, 4);
            // code starts at 0 so that the checks of f and h also hold where no code is on. With
            // f=1 and h=0 the code must be 2, label C; with g alone it must be 0, label A.
            int codes = 0, code = 0;
            for (int c = 0; c < 4; c++)
                if (cover_has(pla->F, x, c))
                    codes++, code = c;
            // One code where any output is on, none where all are off.
            bool any = f.at(i, 0) || f.at(i, 1) || f.at(i, 2);
            EXPECT_EQ(codes, any ? 1 : 0) << i;
            EXPECT_EQ(code >> 1, f.at(i, 0)) << i;
            EXPECT_EQ(code & 1, f.at(i, 2)) << i;
            EXPECT_EQ(cover_has(pla->F, x, 4), f.at(i, 1) == 1) << i;
        }
        // The OFF-set was made again from the new covers.
        CaptureStdout();
        EXPECT_EQ(pla_check_partition(pla), 0);
        GetCapturedStdout();
    }
}

// The groups are hung on the PLA by hand, past the checks of the reader, so
// pla_map_output_symbolic has to make them itself.
TEST_F(Symbolic, OutputGroupsBuiltInCodeAreChecked) {
    ASSERT_EQ(read(".i 2\n.o 2\n11 10\n", F_TYPE), 1);
    symbolic_t *g = ALLOC(symbolic_t, 1);
    *g = symbolic_t{nullptr, 0, nullptr, 0, nullptr};
    pla->symbolic_output = g;
    // The call runs in a child process, so g and the PLA are still there for the second case.
    EXPECT_EXIT(pla_map_output_symbolic(pla), testing::ExitedWithCode(1),
                "calder: .symbolic-output group has no members");
    // The single member has index 5, while the PLA has outputs 0 and 1.
    symbolic_var_t *m = ALLOC(symbolic_var_t, 1);
    *m = symbolic_var_t{0, 5, nullptr};
    g->var_list = m;
    g->var_count = 1;
    EXPECT_EXIT(pla_map_output_symbolic(pla), testing::ExitedWithCode(1),
                "calder: symbolic-output index out of range");
}

TEST_F(Symbolic, ReadTracesTheMappingsAndRecordsTheComplement) {
    calder_switches.trace_steps = 1;
    // The counter runs on through the whole process, so the checks below are relative to its value
    // here.
    int calls = step_calls[STEP_COMPL];
    CaptureStdout();
    ASSERT_EQ(read(".i 2\n.o 2\n.symbolic 0 1 ; ;\n.symbolic-output 0 ; ;\n11 11\n", F_TYPE), 1);
    std::string out = GetCapturedStdout();
    // Times change from run to run and costs are left open. The step names and their order are
    // what is checked.
    EXPECT_TRUE(testing::internal::RE::PartialMatch(
        out, "\n# MAP-INPUT  \tTime was [0-9.]+ sec, cost is .*\n"
             "# MAP-OUTPUT \tTime was [0-9.]+ sec, cost is .*\n"
             "# COMPL      \tTime was [0-9.]+ sec, cost is .*\n$"))
        << out;
    EXPECT_EQ(step_calls[STEP_COMPL], calls + 2);
    // Without the trace the complement is still counted.
    calder_switches.trace_steps = 0;
    ASSERT_EQ(read(".i 2\n.o 2\n.symbolic-output 0 ; ;\n11 11\n", F_TYPE), 1);
    EXPECT_EQ(step_calls[STEP_COMPL], calls + 3);
}

// The labelled input is b, the second one. Once it is removed, two old points fall on one new
// point: equal values keep that value, different ones make a don't care.
TEST_F(Symbolic, DontCareInputBecomesTheDependentPoints) {
    for (const char *name : {"DONT_CARE", "DONTCARE_v", "dont_care", "dontcare"}) {
        for (unsigned seed = 1; seed <= 3; seed++) {
            std::string text = random_pla(seed, 4, 2, 8, false);
            binary_function f = function_of_text(text, F_TYPE);
            ASSERT_EQ(read(with_lines(text, std::string(".ilb a ") + name + " c d\n"), F_TYPE), 1);
            pla_remove_dont_care_input(pla);
            ASSERT_EQ(cube_layout.n_binary_vars, 3);
            // Input a has labels 0 and 1, so label 2 shows that c has moved up into the place of
            // b.
            EXPECT_STREQ(pla->label[2], "c.bar");
            for (long i = 0; i < 16; i++) {
                if (i & 2)
                    continue; // the removed input b is 0
                point_t bits = binary_point(i, 4), x = {bits[0], bits[2], bits[3]};
                for (int o = 0; o < 2; o++) {
                    // Bit 1 of i is the input b, so i and i | 2 differ in b alone. Point 5 (a=1,
                    // c=1) is paired with 7.
                    int v0 = f.at(i, o), v1 = f.at(i | 2, o);
                    EXPECT_EQ(cover_has(pla->D, x, o), v0 != v1) << name << " " << i;
                    if (v0 == v1) {
                        EXPECT_EQ(cover_has(pla->F, x, o), v0 == 1) << name << " " << i;
                    }
                }
            }
            CaptureStdout();
            EXPECT_EQ(pla_check_partition(pla), 0);
            GetCapturedStdout();
        }
    }
}

TEST_F(Symbolic, CubesThatRestrictTheDontCareInputKeepTheirPoints) {
    // f = a: both cubes restrict the don't-care input, neither may be lost.
    ASSERT_EQ(read(".i 2\n.o 1\n.ilb dontcare a\n01 1\n11 1\n", F_TYPE), 1);
    // Points 01 and 11 are both ON, 00 and 10 both OFF. No pair disagrees, so D stays empty.
    pla_remove_dont_care_input(pla);
    EXPECT_EQ(cubes_of(pla->F), "1 1\n");
    EXPECT_EQ(pla->D->count, 0);
    EXPECT_EQ(cubes_of(pla->R), "0 1\n");
}

TEST_F(Symbolic, WithoutADontCareLabelNothingChanges) {
    ASSERT_EQ(read(".i 2\n.o 1\n.ilb a b\n01 1\n1- 1\n", F_TYPE), 1);
    std::string before = cubes_of(pla->F);
    pla_remove_dont_care_input(pla);
    EXPECT_EQ(cubes_of(pla->F), before);
    EXPECT_EQ(cube_layout.n_binary_vars, 2);
}

// A machine of one input over three states; on input 0 every state goes to
// s1 (the first state named, so part 0) with output 1.
const char *machine = ".kiss\n.mv 4 1 -3 -3 1\n"
                      "0 - s1 1\n1 s0 s2 0\n1 s1 s0 1\n1 s2 s0 0\n";

// The same map is filled before and after the disassembly, so the test compares what the machine
// does and not how its cubes are written.
TEST_F(Symbolic, KissRowsRealizeTheMachine) {
    ASSERT_EQ(read(machine, F_TYPE), 1);
    // (input, present state) -> (next states, output), before and after.
    std::map<std::pair<int, int>, std::pair<std::set<int>, bool>> want, got;
    // This must run before the disassembly, which changes the layout. Here outputs 0 to 2 are the
    // next states and output 3 is the machine's own output.
    for_each_point([&](const point_t &x) {
        auto &[next, out] = want[{x[0], x[1]}];
        for (int s = 0; s < 3; s++)
            if (cover_has(pla->F, x, s))
                next.insert(s);
        out = cover_has(pla->F, x, 3);
    });
    CaptureStdout();
    disassemble_pla(pla, 1);
    std::string out = GetCapturedStdout();
    // Input, present state, next state, output.
    ASSERT_EQ(cube_layout.n_vars, 4);
    EXPECT_EQ(cube_layout.var_is_mv[2], 1);
    for (int input = 0; input < 2; input++)
        for (int p = 0; p < 3; p++) {
            auto &[next, output] = got[{input, p}];
            output = false;
            for (int k = 0; k < pla->F->count; k++) {
                // Parts in the new layout: input 0 and 1, present state 2 to 4, next state 5 to 7,
                // output 8.
                set_t c = sf_set(pla->F, k);
                if (!set_member(c, input) || !set_member(c, 2 + p))
                    continue;
                for (int s = 0; s < 3; s++)
                    if (set_member(c, 5 + s))
                        next.insert(s);
                output = output || set_member(c, 8);
            }
        }
    EXPECT_EQ(got, want);
    // States are numbered by first mention: s1 is 0, s0 is 1, s2 is 2. The row for input 0 holds
    // for any present state, hence EVERY to 0, and the row 1 s0 s2 is state 1 to 2.
    EXPECT_NE(out.find("# state EVERY to 0, before=1 after=1\n"), std::string::npos) << out;
    EXPECT_NE(out.find("# state ANY to NOWHERE, before=0 after=0\n"), std::string::npos);
    EXPECT_NE(out.find("# state 1 to 2, before=1 after=1\n"), std::string::npos);
    EXPECT_NE(out.find("\n0 - s1 1\n"), std::string::npos) << out;
    EXPECT_NE(out.find("\n1 s0 s2 ~\n"), std::string::npos) << out;
}

TEST_F(Symbolic, DisassemblyNeedsTwoStateFields) {
    const std::string lines = "use .symbolic and .symbolic-output to specify\n"
                              "the present state and next state field information\n";
    // This PLA has no multiple-valued variable but its output. The next one has a state of three
    // parts but just two outputs, too few to hold a next state.
    ASSERT_EQ(read(".i 2\n.o 1\n11 1\n", F_TYPE), 1);
    EXPECT_EXIT(disassemble_pla(pla, 0), testing::ExitedWithCode(1),
                lines + "calder: disassemble_pla: need two multiple-valued variables\n");
    ASSERT_EQ(read(".mv 3 1 3 2\n1 100 10\n", F_TYPE), 1);
    EXPECT_EXIT(disassemble_pla(pla, 0), testing::ExitedWithCode(1),
                lines + "calder: disassemble_pla: # outputs < # states\n");
}

} // namespace
