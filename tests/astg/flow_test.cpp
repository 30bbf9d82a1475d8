// Token flow against an explicit-state reachability (oracle.h, which shares
// nothing with the package): the markings reached, the codes, the phase, the
// states and the status; then the initial marking, markings chosen by signal
// values, and nets too deep for a recursion or too wide for a state code.
#include "astg_nets.h"
#include "oracle.h"
#include "support.h"
#include "walk_stack.h"

#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

using orc::marking_bits;
using orc::oracle;
using orc::oracle_result;

// States left in a net by token flow are gathered into a map from code to markings and compared
// with what the oracle computes for the same net. The remaining tests pin down printed reports,
// limits and the search for an initial marking. Codes from astg_state_code are absolute signal
// levels, while a marking stores its code relative to the phase. A flow has to run before its
// states are walked, and set_marking changes the start from which the next flow counts. The global
// astg_debug_flag is raised around single calls and put back to 0.
std::map<astg_scode, std::set<marking_bits>> flow_states(astg_t *stg) {
    std::map<astg_scode, std::set<marking_bits>> out;
    astg_generator_t gen, mgen;
    astg_state_t *state;
    astg_marking_t *m;
    astg_foreach_state(stg, gen, state) {
        astg_scode code = astg_state_code(state);
        // The entry for a code is made by the marking loop below, so finding it here means that an
        // earlier state record had the same code.
        EXPECT_FALSE(out.count(code)) << "two records for one code";
        astg_foreach_marking(state, mgen, m) {
            // One bit for each place index, so that the vectors compare equal with the oracle's
            // only if both number the places alike.
            marking_bits bits((size_t)m->places->max_index);
            for (size_t i = 0; i < bits.size(); i++)
                bits[i] = astg_bitvec_get(m->places, (int)i);
            EXPECT_TRUE(out[code].insert(bits).second) << "a marking stored twice";
            // The phase has a 1 for a signal that starts high. For such a signal a stored 0 means
            // level 1, and the exclusive or turns it into the absolute level.
            EXPECT_EQ(m->code ^ stg->flow_info.phase, code);
        }
    }
    return out;
}

const std::string kHead = ".model n\n.inputs a c\n.outputs b\n.graph\n";

struct flow_case {
    const char *name;
    std::string text;
    int status;
    // Zero means that no literal count is given and only the oracle's number is checked.
    size_t states;
};

TEST(AstgFlow, MatchesTheReachabilityOracle) {
    // The state coding case fires a+, a-, b+, b- and so passes the codes 00, 10, 00, 01 for a and
    // b: code 00 comes twice, once with a+ enabled and once with b+. In the phase error case a
    // falls twice with no rise between.
    flow_case cases[] = {
        {"handshake", at::fixture("hs.g"), ASTG_OK, 4},
        {"b starts high", kHead + "a+ b-\nb- a-\na- b+\nb+ a+\n.marking {<b+,a+>}\n", ASTG_OK, 4},
        {"choice", at::fixture("choice.g"), ASTG_OK, 0},
        {"pipeline", an::pipeline(5), ASTG_OK, 0},
        {"fork join", an::fork_join(4), ASTG_OK, 32},
        // The code where only the dummy join is enabled also holds the marking
        // after it, which enables a-.
        {"dummy join", at::fixture("forkjoin.g"), ASTG_OK, 16},
        {"state coding", kHead + "a+ a-\na- b+\nb+ b-\nb- a+\n.marking {<b-,a+>}\n", ASTG_BAD_STATE,
         0},
        {"unfired", kHead + "a+ b+\nb+ a-\na- b-\nb- a+\np9 c+\nc+ p9\n.marking {<b-,a+>}\n",
         ASTG_UNFIRED, 4},
        {"phase error", kHead + "a-/1 b+\nb+ a-/2\na-/2 b-\nb- a-/1\n.marking {<b-,a-/1>}\n",
         ASTG_PHASE_ERROR, 0},
        // The second rise of a comes where a is already high: the first one
        // showed that a starts low.
        {"rise twice", kHead + "a+ b+\nb+ a+/2\na+/2 b-\nb- a+\n.marking {<b-,a+>}\n",
         ASTG_PHASE_ERROR, 0},
        // a~ fires onto a marked p, and c~ is enabled beside it.
        {"unsafe",
         ".model u\n.inputs a c\n.outputs b\n.graph\nc~ o\nj c~\ni a~\na~ p\n"
         ".marking {i p j}\n",
         ASTG_OK, 0},
    };
    for (const flow_case &c : cases) {
        at::holder h(at::read(c.text));
        ASSERT_NE(h.stg, nullptr) << c.name;
        oracle_result want = oracle(h.stg);
        // The oracle is held to the table first, so an error in the oracle can be told from one in
        // the package.
        EXPECT_EQ(want.status, c.status) << c.name << " (oracle)";
        int status = astg_token_flow(h.stg, 0);
        EXPECT_EQ(status, c.status) << c.name;
        if (c.states != 0) {
            EXPECT_EQ((size_t)astg_n_states(h.stg), c.states) << c.name;
        }
        // An inconsistent assignment gives no usable codes, so the phase and the states are not
        // compared; only the status and the title are.
        if (want.status == ASTG_PHASE_ERROR) {
            EXPECT_STREQ(h.stg->highlight_title, "Inconsistent state assignment") << c.name;
            continue;
        }
        EXPECT_EQ(h.stg->flow_info.phase, want.phase) << c.name;
        EXPECT_EQ(flow_states(h.stg), want.states) << c.name;
        // This counts codes and not markings: two markings that differ by a dummy firing share one
        // state.
        EXPECT_EQ((size_t)astg_n_states(h.stg), want.states.size()) << c.name;
        if (status == ASTG_UNFIRED) {
            EXPECT_STREQ(h.stg->highlight_title, "unfired transitions");
            std::set<std::string> lit;
            for (astg_vertex_t *v = h.stg->vertices; v != nullptr; v = v->next)
                if (v->highlight)
                    lit.insert(astg_v_name(v));
            // The lit vertices must be exactly the transitions that never fired. In the unfired
            // case p9 has no token, which leaves c+ and c-.
            EXPECT_EQ(lit, want.unfired) << c.name;
        }
    }
}

TEST(AstgFlow, ReportsOfAFinishedFlow) {
    at::holder h(at::read(at::fixture("hs.g")));
    ASSERT_NE(h.stg, nullptr);
    EXPECT_EQ(at::printed([&] { EXPECT_EQ(astg_token_flow(h.stg, 1), ASTG_OK); }), "");
    // The title is set even when the list is empty: no vertex of the plain handshake is lit.
    EXPECT_STREQ(h.stg->highlight_title, "redundant places");
    for (astg_vertex_t *v = h.stg->vertices; v != nullptr; v = v->next)
        EXPECT_FALSE(v->highlight);
    // A second flow without a change explores nothing.
    st_table *states = h.stg->flow_info.states;
    astg_debug_flag = 2;
    std::string said = at::printed([&] { EXPECT_EQ(astg_token_flow(h.stg, 0), ASTG_OK); });
    astg_debug_flag = 0;
    // redo=0 says that the earlier result was taken over, and the unchanged table pointer below
    // confirms that it was not rebuilt.
    EXPECT_EQ(said, "flow: redo=0, status=0\n");
    EXPECT_EQ(h.stg->flow_info.states, states);

    at::holder bad(at::read(kHead + "a+ a-\na- b+\nb+ b-\nb- a+\n.marking {<b-,a+>}\n"));
    said = at::printed([&] { EXPECT_EQ(astg_token_flow(bad.stg, 1), ASTG_BAD_STATE); });
    // In the enabled masks a is 0x2 and b is 0x1. The signal c has no transition in this net, so
    // it is printed with level 0 but takes no bit between them.
    EXPECT_EQ(said, "\nerror: state assignment problem for state a=0 c=0 b=0\n"
                    "marking 1\n  state 0x0, enabled 0x2\n  marked: <b-,a+>\n"
                    "marking 2\n  state 0x0, enabled 0x1\n  marked: <a-,b+>\n");
}

TEST(AstgFlow, UnsafeFiringsAreReported) {
    at::holder h(at::read(".model u\n.inputs a c\n.outputs b\n.graph\nc~ o\nj c~\ni a~\na~ p\n"
                          ".marking {i p j}\n"));
    ASSERT_NE(h.stg, nullptr);
    astg_debug_flag = 1;
    std::string said = at::printed([&] { astg_token_flow(h.stg, 0); });
    // The flag is global, so it goes back to 0 at once; otherwise later tests that compare printed
    // text would see extra lines.
    astg_debug_flag = 0;
    EXPECT_NE(said.find("Unsafe marking at place p\n"), std::string::npos) << said;
}

TEST(AstgFlow, ThirtyTwoSignalsFitThirtyThreeDoNot) {
    // x1+ .. x32+ then x1- .. x32- in one ring: 64 states, the last bit used.
    std::string text = ".model wide\n.inputs x1\n.outputs";
    for (int i = 2; i <= 32; i++)
        text += " x" + std::to_string(i);
    text += "\n.graph\n";
    // Each transition leads to the same one of the next signal. At i = 32 the rising chain closes
    // onto x1- and the falling one onto x1+, which makes a single ring of 64 transitions.
    for (int i = 1; i <= 32; i++) {
        text += "x" + std::to_string(i) + "+ " +
                (i < 32 ? "x" + std::to_string(i + 1) + "+\n" : std::string("x1-\n"));
        text += "x" + std::to_string(i) + "- " +
                (i < 32 ? "x" + std::to_string(i + 1) + "-\n" : std::string("x1+\n"));
    }
    text += ".marking {<x32-,x1+>}\n.end\n";
    at::holder h(at::read(text));
    ASSERT_NE(h.stg, nullptr);
    EXPECT_EQ(astg_token_flow(h.stg, 0), ASTG_OK);
    EXPECT_EQ(astg_n_states(h.stg), 64);
    EXPECT_EQ(h.stg->flow_info.width, 32);
    // Bits are handed out from the top in order of declaration: with a width of 32 the first
    // signal gets bit 31.
    EXPECT_EQ(astg_find_sig(h.stg, "x1")->state_bit, 0x80000000u);

    // The fork signal and its 32 branches make 33 signals, one more than a code can hold.
    at::holder wide(at::read(an::fork_join(32)));
    ASSERT_NE(wide.stg, nullptr);
    std::string said = at::printed([&] {
        EXPECT_EQ(astg_token_flow(wide.stg, 0), ASTG_TOO_MANY_SIGNALS);
        astg_scode code;
        EXPECT_EQ(astg_initial_code(wide.stg, &code), ASTG_TOO_MANY_SIGNALS);
    });
    // The refusal comes before any exploration, so no partial set of states is left.
    EXPECT_EQ(astg_n_states(wide.stg), 0);
    EXPECT_NE(
        said.find("error: fj32 has 33 signals with state bits; token flow takes at most 32.\n"),
        std::string::npos)
        << said;
}

TEST(AstgFlow, LongFiringSequencesNeedNoDeepStack) {
    at::holder h(at::read(an::fork_join(14)));
    ASSERT_NE(h.stg, nullptr);
    int status = -1;
    // The flow runs on a small stack, where one recursive call for each firing along a long path
    // would overflow. The status is carried out of the lambda and checked afterwards.
    ws::run_on_small_stack([&] { status = astg_token_flow(h.stg, 0); });
    EXPECT_EQ(status, ASTG_OK);
    // The 14 branches rise in any order while a is high and fall in any order while it is low,
    // giving 2 times 2^14 codes.
    EXPECT_EQ(astg_n_states(h.stg), 1 << 15);
}

// ---- Initial markings ----

std::string without_marking(const std::string &text) {
    // Everything from .marking on is cut, the closing .end with it, which is why .end is added
    // again. The text must contain a .marking line.
    size_t at = text.find(".marking");
    return text.substr(0, at) + ".end\n";
}

TEST(AstgMarking, FoundWhenMissingAndCheckedWhenGiven) {
    for (std::string text :
         {at::fixture("hs.g"), at::fixture("choice.g"), an::pipeline(6), an::fork_join(3)}) {
        at::holder h(at::read(without_marking(text)));
        ASSERT_NE(h.stg, nullptr);
        ASSERT_FALSE(h.stg->has_marking);
        // A net without a marking gets one silently, and the result 1 reports success.
        EXPECT_EQ(at::printed([&] { EXPECT_EQ(astg_initial_marking(h.stg), 1); }), "");
        EXPECT_TRUE(h.stg->has_marking);
        // One token in every state machine component: live and safe.
        astg_sm_components(h.stg, 0);
        for (int j = 0; j < array_n(h.stg->sm_comps); j++) {
            array_t *c = array_fetch(array_t *, h.stg->sm_comps, j);
            int tokens = 0;
            for (int i = 0; i < array_n(c); i++) {
                astg_vertex_t *v = array_fetch(astg_vertex_t *, c, i);
                // Components hold transitions too, and place.token means something only for a
                // place, so the kind is tested first. The condition adds 0 or 1.
                tokens += v->vtype == ASTG_PLACE && v->place.token;
            }
            EXPECT_EQ(tokens, 1) << text;
        }
        EXPECT_EQ(astg_token_flow(h.stg, 0), ASTG_OK) << text;
        // Now that the net has a marking, the same call checks it instead of searching, and must
        // accept what it found itself.
        EXPECT_EQ(astg_initial_marking(h.stg), 1);
    }
    // Both tokens lie on the single ring, so its one component has 2 where exactly 1 is allowed.
    at::holder two(at::read(kHead + "a+ b+\nb+ a-\na- b-\nb- a+\n.marking {<b-,a+> <a+,b+>}\n"));
    std::string said = at::printed([&] { EXPECT_EQ(astg_initial_marking(two.stg), 0); });
    EXPECT_EQ(said,
              "warning: SM component 1 has 2 tokens:\n   0) pin3 pin2 b- pin1 a- pin0 b+ a+\n");
    // The chain from a+ to b+ never returns, so no marking can keep its transitions firing and the
    // search has to fail.
    at::holder chain(at::read(kHead + "a+ p\np b+\n.end\n"));
    said = at::printed([&] {
        EXPECT_EQ(astg_initial_marking(chain.stg), 0);
        astg_scode code;
        EXPECT_EQ(astg_initial_code(chain.stg, &code), ASTG_NO_MARKING);
    });
    EXPECT_NE(said.find("No initial marking; STG is not even live/safe.\n"), std::string::npos);
}

TEST(AstgMarking, ChosenBySignalValues) {
    at::holder h(at::read(at::fixture("hs.g")));
    ASSERT_NE(h.stg, nullptr);
    // Starting from 99 shows that the call really writes the code, since the expected value is 0.
    astg_scode code = 99;
    EXPECT_EQ(astg_initial_code(h.stg, &code), 0);
    EXPECT_EQ(code, 0u);
    astg_signal_t *a = astg_find_sig(h.stg, "a"), *b = astg_find_sig(h.stg, "b");
    // The first state in table order with b at 1.
    astg_scode want = 0;
    bool found = false;
    astg_generator_t gen;
    astg_state_t *state;
    // The found flag keeps the first match while the walk runs to its end.
    astg_foreach_state(h.stg, gen, state) if (!found && astg_sig_level(b, astg_state_code(state))) {
        want = astg_state_code(state);
        found = true;
    }
    ASSERT_TRUE(found);
    // Only the bit of b is passed, so the level of a is left open and the first state that fits is
    // taken.
    EXPECT_EQ(set_marking(h.stg, b->state_bit, b->state_bit), 0);
    // The new marking is code 0 of the next flow; the codes are absolute.
    EXPECT_EQ(astg_initial_code(h.stg, &code), 0);
    EXPECT_EQ(code, want);
    // The net uses only the bits 1 and 2, so no state can have 0x100 set. The call fails with
    // ASTG_NO_MARKING.
    EXPECT_EQ(set_marking(h.stg, 0x100, 0x100), ASTG_NO_MARKING);

    st_table *values = st_new_table(std::strcmp, st_hash_string);
    // The table keeps the key pointers without copying the strings; literals outlive it.
    st_insert(values, (char *)"a", 0L);
    st_insert(values, (char *)"b", 0L);
    EXPECT_EQ(astg_set_marking_by_signals(h.stg, values), 0);
    EXPECT_EQ(astg_initial_code(h.stg, &code), 0);
    EXPECT_EQ(code, 0u);
    // Asking for a and b at 0 brings the token back to the place before a+, where the fixture
    // started.
    EXPECT_EQ(at::marking(h.stg), "{<b-,a+>}\n");
    // The entries for a and b stay in the table, so one unknown name among good ones is enough to
    // fail the call.
    st_insert(values, (char *)"zz", 1L);
    std::string said =
        at::printed([&] { EXPECT_EQ(astg_set_marking_by_signals(h.stg, values), ASTG_NO_SIGNAL); });
    EXPECT_EQ(said, "No signal 'zz'\n");
    st_release_table(values);
    EXPECT_EQ(astg_unique_code(h.stg, &code), 0);
    EXPECT_EQ(code, 0u);
    EXPECT_EQ(a->state_bit, 2u);
}

TEST(AstgMarking, UniqueCodeOfANetWithAStateCodingProblem) {
    at::holder h(at::read(kHead + "a+ a-\na- b+\nb+ b-\nb- a+\n.marking {<b-,a+>}\n"));
    ASSERT_NE(h.stg, nullptr);
    astg_scode code = 0;
    // The call succeeds although the flow ends in ASTG_BAD_STATE, because it needs just one code
    // that stands for a single marking.
    EXPECT_EQ(astg_unique_code(h.stg, &code), 0);
    EXPECT_EQ(astg_flow_status(h.stg), ASTG_BAD_STATE);
    // Code 0 holds two markings; the first state with one marking is taken.
    astg_generator_t gen;
    astg_state_t *state;
    astg_scode first = 0;
    bool found = false;
    // Of the codes 00, 10 and 01 for a and b only the last two qualify. Which comes first depends
    // on the table, so the expected code is found by the same walk and not written as a literal.
    astg_foreach_state(h.stg, gen, state) if (!found && array_n(state->markings) == 1) {
        first = astg_state_code(state);
        found = true;
    }
    ASSERT_TRUE(found);
    EXPECT_EQ(code, first);
}

} // namespace
