// State transition graphs: building, the pattern match, the check with its
// messages, one-step simulation, copies, and the network's STG.
#include "capture.h"
#include "net_builder.h"

#include "foundation/util.h"
#include "network/stg.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

using strings = std::vector<std::string>;

// Number slots hold the integer itself in a pointer-sized value. A slot that was never set is null
// and reads as 0, which is what raw() counts up from. The cast passes through long because a
// pointer cannot be cast straight to a narrower int.
int slot_int(stg_t *stg, int slot) {
    return (int)(long)g_get_g_slot_static(stg, slot);
}

void set_slot_int(stg_t *stg, int slot, int n) {
    g_set_g_slot_static(stg, slot, (gGeneric)(long)n);
}

// Gives the stored pointer, not a copy: null when the text is unset, and usable only while the
// slot keeps that string. The copy test compares these pointers to see that two graphs share no
// text.
const char *slot_text(vertex_t *v, int slot) {
    return (const char *)g_get_v_slot_static(v, slot);
}

const char *slot_text(edge_t *e, int slot) {
    return (const char *)g_get_e_slot_static(e, slot);
}

vertex_t *slot_state(stg_t *stg, int slot) {
    return (vertex_t *)g_get_g_slot_static(stg, slot);
}

// Each word is duplicated on the heap, because stg_set_names keeps the array and its strings are
// released later with the graph, long after the temporary words are gone.
array_t *texts(strings words) {
    array_t *a = array_alloc((int)sizeof(char *), 0);
    for (const std::string &w : words)
        array_insert_last(char *, a, util_strsav(w.c_str()));
    return a;
}

// The array must not be null; tests that expect no names compare the pointer itself instead.
strings texts_of(array_t *a) {
    strings out;
    for (int i = 0; i < array_n(a); i++)
        out.push_back(array_fetch(char *, a, i));
    return out;
}

// A machine built row by row as "input present next output", each state
// made on its first mention (with the code given then). The first state
// made is the start and current state unless a test says otherwise.
struct machine {
    stg_t *stg = stg_alloc();
    // The counts have to be in place before the first row, since stg_create_transition ends the
    // program when a pattern's length differs from them.
    explicit machine(int ni = 2, int no = 1) {
        set_slot_int(stg, STG_NUM_INPUTS, ni);
        set_slot_int(stg, STG_NUM_OUTPUTS, no);
    }
    ~machine() { stg_free(stg); }
    // The destructor frees the graph, so a copied machine would free it a second time.
    machine(const machine &) = delete;
    machine &operator=(const machine &) = delete;
    // The code counts only when the state is made; for a known name it is ignored. A test that
    // needs a special code must therefore call this before the rows that mention the state.
    vertex_t *state(const char *name, const char *code = "0") {
        vertex_t *s = stg_get_state_by_name(stg, name);
        if (s == nullptr) {
            s = stg_create_state(stg, name, code);
            // States made directly with stg_create_state bypass this, so they never become the
            // start state by themselves.
            if (slot_state(stg, STG_START) == nullptr) {
                stg_set_start(stg, s);
                stg_set_current(stg, s);
            }
        }
        return s;
    }
    edge_t *row(const char *in, const char *from, const char *to, const char *out) {
        return stg_create_transition(state(from), state(to), in, out);
    }
    // As a reader of machine texts adds it: no test against other edges.
    edge_t *raw(const char *in, vertex_t *from, vertex_t *to, const char *out) {
        // This path skips the fatal test for clashing transitions, so a machine that is not
        // deterministic can be built and handed to stg_check. The edge count is kept in a slot of
        // the graph, so it has to be raised by hand here.
        edge_t *e = g_add_edge_static(from, to);
        g_set_e_slot_static(e, STG_INPUT, util_strsav(in));
        g_set_e_slot_static(e, STG_OUTPUT, util_strsav(out));
        set_slot_int(stg, STG_NUM_EDGES, slot_int(stg, STG_NUM_EDGES) + 1);
        return e;
    }
};

// A dash on either side matches anything. The first pattern sets the length: "10" matches the
// longer "101", while "110" does not match "11". So an empty first pattern matches everything, and
// "--" does not match an empty second one.
TEST(Stg, PatternMatch) {
    struct {
        const char *a, *b;
        int want;
    } cases[] = {
        {"1-0", "110", 1}, {"1-0", "011", 0}, {"--", "00", 1}, {"--", "01", 1}, {"--", "10", 1},
        {"--", "11", 1},   {"10", "-0", 1},   {"10", "-1", 0}, {"", "", 1},     {"", "01", 1},
        {"10", "101", 1},  {"110", "11", 0},  {"1-", "1", 0},  {"--", "", 0},   {"0", "1", 0},
    };
    for (auto &c : cases)
        EXPECT_EQ(stg_pattern_match(c.a, c.b), c.want) << c.a << " / " << c.b;
}

// Follows one graph through creation, renaming, edges, names and reset. Names need not be unique,
// and lookups have to follow later changes.
TEST(Stg, BuildingCountsAndFinds) {
    stg_t *stg = stg_alloc();
    for (int i = 0; i < 10; i++)
        EXPECT_EQ(g_get_g_slot_static(stg, i), nullptr) << i;
    set_slot_int(stg, STG_NUM_INPUTS, 2);
    set_slot_int(stg, STG_NUM_OUTPUTS, 1);
    vertex_t *a = stg_create_state(stg, "a", "00");
    vertex_t *nameless = stg_create_state(stg, nullptr, nullptr);
    vertex_t *b = stg_create_state(stg, "b", "01");
    vertex_t *a2 = stg_create_state(stg, "a", "11");
    EXPECT_EQ(slot_int(stg, STG_NUM_STATES), 4);
    EXPECT_EQ(slot_text(nameless, STG_STATE_NAME), nullptr);
    // Two states are called "a", and the lookup returns the one made first. Once that one is
    // renamed to "z" below, the same lookup finds a2.
    EXPECT_EQ(stg_get_state_by_name(stg, "a"), a);
    EXPECT_EQ(stg_get_state_by_name(stg, "b"), b);
    EXPECT_EQ(stg_get_state_by_name(stg, "c"), nullptr);
    // A null name finds nothing, even though a nameless state exists.
    EXPECT_EQ(stg_get_state_by_name(stg, nullptr), nullptr);
    EXPECT_EQ(stg_get_state_by_encoding(stg, "11"), a2);
    // Codes are compared whole: "1" finds neither "01" nor "11".
    EXPECT_EQ(stg_get_state_by_encoding(stg, "1"), nullptr);
    stg_set_state_name(nameless, "n");
    stg_set_state_encoding(nameless, "10");
    stg_set_state_name(a, "z");
    stg_set_state_encoding(b, nullptr);
    EXPECT_EQ(stg_get_state_by_name(stg, "n"), nameless);
    EXPECT_EQ(stg_get_state_by_encoding(stg, "10"), nameless);
    EXPECT_EQ(stg_get_state_by_name(stg, "a"), a2);
    EXPECT_EQ(stg_get_state_by_encoding(stg, "01"), nullptr);

    edge_t *e = stg_create_transition(a, b, "1-", "0");
    // This overlaps "1-" on input 11 with a different output, yet it is accepted because both
    // edges lead to b.
    stg_create_transition(a, b, "-1", "1");
    // Input 00 meets neither "1-" nor "-1", so leading to a different state is no conflict.
    stg_create_transition(a, a, "00", "1");
    stg_create_transition(b, b, "--", "-");
    EXPECT_EQ(slot_int(stg, STG_NUM_EDGES), 4);
    EXPECT_STREQ(slot_text(e, STG_INPUT), "1-");
    EXPECT_STREQ(slot_text(e, STG_OUTPUT), "0");

    EXPECT_EQ(stg_get_names(stg, 1), nullptr);
    stg_set_names(stg, texts({"x", "y"}), 1);
    stg_set_names(stg, texts({"x2", "y2"}), 1);
    // Setting the list that is already in place must leave it intact; releasing the old list
    // before storing the new one would destroy it.
    stg_set_names(stg, stg_get_names(stg, 1), 1);
    stg_set_names(stg, texts({"f"}), 0);
    EXPECT_EQ(texts_of(stg_get_names(stg, 1)), (strings{"x2", "y2"}));
    EXPECT_EQ(texts_of(stg_get_names(stg, 0)), strings{"f"});

    stg_set_start(stg, b);
    stg_set_current(stg, a);
    // A reset makes the start state b current again in place of a. Null is accepted by this call
    // and by stg_free.
    stg_reset(stg);
    EXPECT_EQ(slot_state(stg, STG_CURRENT), b);
    stg_reset(nullptr);
    stg_free(stg);
    stg_free(nullptr);
}

struct fatal_case {
    const char *message;
    std::function<void()> run;
};

TEST(StgDeath, CodeMustBuildAWellFormedMachine) {
    // Two graphs are needed because some calls are refused only when a state belongs to the other
    // one, as x does.
    machine m;
    machine other;
    vertex_t *a = m.state("a");
    vertex_t *b = m.state("b");
    vertex_t *x = other.state("x");
    m.row("1-", "a", "b", "0");
    // Overlapping patterns towards one next state are left to the check.
    m.row("-1", "a", "b", "1");
    // The graph expects two inputs and one output, so "0" and "000" are too short and too long,
    // and "01" is too long. The transitions to a clash with the existing ones to b on input 11,
    // whatever output they give.
    std::vector<fatal_case> cases = {
        {"Vertices to and from belong to different stgs",
         [&] { stg_create_transition(a, x, "00", "0"); }},
        {"In stg_create_transition: Invalid number of inputs specified",
         [&] { stg_create_transition(a, b, "0", "0"); }},
        {"In stg_create_transition: Invalid number of inputs specified",
         [&] { stg_create_transition(a, b, "000", "0"); }},
        {"In stg_create_transition: Invalid number of outputs specified",
         [&] { stg_create_transition(a, b, "00", "01"); }},
        {"stg_create_transition: Same transition to different states",
         [&] { stg_create_transition(a, a, "-1", "0"); }},
        {"stg_create_transition: Same transition to different states",
         [&] { stg_create_transition(a, a, "11", "1"); }},
        {"State is not part of the give stg", [&] { stg_set_start(m.stg, x); }},
        {"State is not part of the given stg", [&] { stg_set_current(m.stg, x); }},
    };
    for (const fatal_case &c : cases)
        EXPECT_FATAL(c.run(), "stg", c.message) << c.message;
    // Input 00 overlaps neither existing edge, so it is accepted. The count of 3 is the two rows
    // above plus this one: the refused calls left nothing behind in this process.
    stg_create_transition(a, a, "00", "1");
    EXPECT_EQ(slot_int(m.stg, STG_NUM_EDGES), 3);
}

// A builder fills a fresh machine with two inputs and one output; want is the return value of
// stg_check, and messages is the complete text expected on standard error.
struct check_case {
    const char *name;
    std::function<void(machine &)> build;
    int want;
    const char *messages;
};

TEST(Stg, CheckJudgesMachines) {
    // A machine with nothing to report: s0 splits on its first input, s1 takes every input, and
    // each state is reached and left. Most cases add a single defect to it.
    auto two_states = [](machine &m) {
        m.row("0-", "s0", "s0", "0");
        m.row("1-", "s0", "s1", "1");
        m.row("--", "s1", "s0", "0");
    };
    std::vector<check_case> cases = {
        {"deterministic", two_states, 1, ""},
        {"no start",
         [&](machine &m) {
             // The start state has to be cleared after building, because state() sets it on the
             // first state made.
             two_states(m);
             g_set_g_slot_static(m.stg, STG_START, nullptr);
         },
         0, "Fatal error in stg_check: no start state specified"},
        {"no current",
         [&](machine &m) {
             // Only a warning. The loop below also checks that a passing machine ends with its
             // current state equal to its start state, so here the check must fill it in.
             two_states(m);
             g_set_g_slot_static(m.stg, STG_CURRENT, nullptr);
         },
         1, "Warning in stg_check: no current state specified\n"},
        {"name counts",
         [&](machine &m) {
             // One input name against 2 inputs and no output names against 1 output. Both are
             // warnings, so the machine still passes.
             two_states(m);
             stg_set_names(m.stg, texts({"x"}), 1);
             stg_set_names(m.stg, texts({}), 0);
         },
         1,
         "Warning in stg_check: incorrect number of input names.\n"
         "Warning in stg_check: incorrect number of output names.\n"},
        {"names that fit",
         [&](machine &m) {
             two_states(m);
             stg_set_names(m.stg, texts({"x", "y"}), 1);
             stg_set_names(m.stg, texts({"f"}), 0);
         },
         1, ""},
        {"code of wrong length",
         [&](machine &m) {
             // The states come first so that these codes stick. The start state's code sets the
             // expected length, 1 here, and the two bits of s1 break it.
             m.state("s0", "0");
             m.state("s1", "10");
             two_states(m);
         },
         0, "Fatal error in stg_check:  state s1 has an encoding with the wrong number of bits\n"},
        {"code where the start has none",
         [&](machine &m) {
             // Without a code on the start state the expected length is 0, so the default one-bit
             // code of s1 is the wrong one.
             m.state("s0", nullptr);
             two_states(m);
         },
         0, "Fatal error in stg_check:  state s1 has an encoding with the wrong number of bits\n"},
        {"unreachable state",
         [&](machine &m) {
             // Nothing leads to s2, but it has a way out, so it draws one warning and not two.
             two_states(m);
             m.row("--", "s2", "s0", "1");
         },
         1, "Warning in stg_check: unreachable vertex, s2\n"},
        {"state without fanout",
         [&](machine &m) {
             m.row("0-", "s0", "s0", "0");
             m.row("1-", "s0", "s1", "1");
         },
         1, "Warning in stg_check: vertex does not fanout, s1\n"},
        {"isolated state",
         [&](machine &m) {
             two_states(m);
             m.state("lone");
         },
         1,
         "Warning: g_check: Unconnected vertex\n"
         "Warning in stg_check: unreachable vertex, lone\n"
         "Warning in stg_check: vertex does not fanout, lone\n"},
        {"overlap with equal outputs",
         [&](machine &m) {
             // "1-" and "-1" meet on input 11, but the next state and the output agree, so the
             // overlap does no harm.
             m.row("1-", "s0", "s1", "1");
             m.row("-1", "s0", "s1", "1");
             m.row("00", "s0", "s0", "0");
             m.row("--", "s1", "s0", "0");
         },
         1, ""},
        {"overlap with unequal outputs",
         [&](machine &m) {
             // The same overlap with outputs 1 and 0. Building lets it through because the next
             // state is the same; the check rejects it.
             m.row("--", "s1", "s0", "0");
             m.row("1-", "s0", "s1", "1");
             m.row("-1", "s0", "s1", "0");
         },
         0, "Fatal error in stg_check: machine is not deterministic (see state s0)\n"},
        {"overlap to different states",
         [&](machine &m) {
             two_states(m);
             // "--" already leads from s1 to s0, so a regular row to s1 would end the program
             // while building.
             m.raw("-1", m.state("s1"), m.state("s1"), "0");
         },
         0, "Fatal error in stg_check: machine is not deterministic (see state s1)\n"},
        {"wildcard adds to every state",
         [&](machine &m) {
             two_states(m);
             // The transitions of ANY are tested together with those of each state. On input 11,
             // s0 gives output 1 and this row gives 0.
             m.row("11", "ANY", "s1", "0");
         },
         0, "Fatal error in stg_check: machine is not deterministic (see state s0)\n"},
        {"wildcard alone gives fanout",
         [&](machine &m) {
             // s1 has no row of its own and ANY supplies its way out. ANY itself is not reported
             // as unreachable.
             m.row("0-", "s0", "s1", "0");
             m.row("1-", "ANY", "s0", "1");
         },
         1, ""},
        {"star is the wildcard without ANY",
         [&](machine &m) {
             // On inputs starting with 0, s0 goes to s1 with output 0 and the star row goes to s0
             // with output 1, a conflict only because the star applies to s0.
             m.row("0-", "s0", "s1", "0");
             m.row("1-", "*", "s0", "1");
             m.row("0-", "*", "s0", "1");
         },
         0, "Fatal error in stg_check: machine is not deterministic (see state s0)\n"},
        {"ANY before star",
         [&](machine &m) {
             // The same star row as in the case before, but with ANY present the star is an
             // ordinary state. Its row no longer touches s0, and it is merely unreachable.
             m.row("0-", "s0", "s1", "0");
             m.row("1-", "ANY", "s0", "1");
             m.row("0-", "*", "s0", "1");
         },
         1, "Warning in stg_check: unreachable vertex, *\n"},
        {"nameless states",
         [&](machine &m) {
             vertex_t *s0 = m.state("s0");
             vertex_t *p = stg_create_state(m.stg, nullptr, "0");
             vertex_t *q = stg_create_state(m.stg, nullptr, "1");
             stg_create_transition(s0, s0, "--", "0");
             stg_create_transition(p, s0, "0-", "0");
             // "0-" and "-0" meet on input 00 with different next states, so this edge must go in
             // raw. Nothing leads to p, which explains the warning before the error.
             m.raw("-0", p, q, "0");
             stg_create_transition(q, s0, "--", "0");
         },
         0,
         "Warning in stg_check: unreachable vertex, (null)\n"
         "Fatal error in stg_check: machine is not deterministic (see state (null))\n"},
    };
    for (const check_case &c : cases) {
        machine m;
        c.build(m);
        // The capture starts after building, so only messages of the check are compared.
        stream_capture err(stream_capture::ERR);
        EXPECT_EQ(stg_check(m.stg), c.want) << c.name;
        EXPECT_EQ(err.text(), c.messages) << c.name;
        if (c.want == 1) {
            EXPECT_EQ(slot_state(m.stg, STG_CURRENT), slot_state(m.stg, STG_START)) << c.name;
        }
    }
    // A null graph passes the check.
    EXPECT_EQ(stg_check(nullptr), 1);
}

TEST(Stg, SimulationStepsThroughTheMachine) {
    machine m;
    m.row("0-", "s0", "s0", "0");
    m.row("1-", "s0", "s1", "1");
    m.row("-1", "s1", "s0", "0");
    stream_capture out(stream_capture::OUT);
    stream_capture err(stream_capture::ERR);
    // From s0, 01 stays and 11 moves to s1. There 10 and 1 fail and leave the state alone, 01
    // returns to s0, and 1111 matches "1-" on its leading characters and moves to s1 again.
    for (const char *in : {"01", "11", "10", "1", "01", "1111"})
        stg_sim(m.stg, in);
    EXPECT_EQ(out.text(), "0- s0 s0 0\n"
                          "1- s0 s1 1\n"
                          "-1 s1 s0 0\n"
                          "1- s0 s1 1\n");
    // "10" and the short "1" find no transition of s1.
    EXPECT_EQ(err.text(), "in stg_sim: next state is undeterminable\n"
                          "in stg_sim: next state is undeterminable\n");
    EXPECT_EQ(slot_state(m.stg, STG_CURRENT), m.state("s1"));
    stg_reset(m.stg);
    EXPECT_EQ(slot_state(m.stg, STG_CURRENT), m.state("s0"));

    // A nameless state prints as the C library prints a null text; without
    // a current state nothing moves.
    (void)out.take();
    (void)err.take();
    machine n;
    vertex_t *p = stg_create_state(n.stg, nullptr, "1");
    n.row("1-", "s0", "s0", "0");
    stg_create_transition(n.state("s0"), p, "0-", "1");
    stg_create_transition(p, n.state("s0"), "--", "0");
    // The current state is set outright, since p was made before s0 without going through state().
    stg_set_current(n.stg, n.state("s0"));
    stg_sim(n.stg, "00");
    stg_sim(n.stg, "11");
    machine empty;
    // The second machine matched both of its inputs, so the single message expected below comes
    // from this graph without a current state.
    stg_sim(empty.stg, "");
    EXPECT_EQ(out.text(), "0- s0 (null) 1\n"
                          "-- (null) s0 0\n");
    EXPECT_EQ(err.text(), "in stg_sim: next state is undeterminable\n");
}

// Passed to g_delete_vertex_static, since the slots are untyped and the texts in them are separate
// heap strings. The next function does the same for the edges that go with the vertex.
void free_state_texts(gGeneric *slots) {
    util_release(slots[STG_STATE_NAME]);
    util_release(slots[STG_STATE_CODE]);
}

void free_patterns(gGeneric *slots) {
    util_release(slots[STG_INPUT]);
    util_release(slots[STG_OUTPUT]);
}

TEST(Stg, CopiesMatchAndStandApart) {
    machine m(1, 1);
    m.row("0", "a", "b", "1");
    m.row("1", "a", "a", "0");
    m.row("-", "b", "a", "-");
    // Two states share a name and one has none: the copy's start and
    // current state are still the copies of the source's.
    vertex_t *twin = stg_create_state(m.stg, "a", "1");
    vertex_t *nameless = stg_create_state(m.stg, nullptr, "0");
    stg_create_transition(twin, nameless, "-", "1");
    stg_set_start(m.stg, twin);
    stg_set_current(m.stg, nameless);
    stg_set_names(m.stg, texts({"in"}), 1);
    stg_set_names(m.stg, texts({"out"}), 0);
    // The record and its name are allocated on the heap because the graph takes them over; the
    // test never frees them.
    stg_clock_t *clock = ALLOC(stg_clock_t, 1);
    *clock = {util_strsav("phi"), 100.0, 0.0, 50.0, 1.0, 49.0, 2.0, 51.0};
    g_set_g_slot_static(m.stg, STG_CLOCK, clock);
    // A value that is not a real pointer: the copy must carry it over as it is and never follow
    // it.
    g_set_g_slot_static(m.stg, STG_SPARE, (gGeneric)0x1234);

    stg_t *copy = stg_dup(m.stg);
    for (int slot : {STG_NUM_INPUTS, STG_NUM_OUTPUTS, STG_NUM_EDGES, STG_NUM_STATES})
        EXPECT_EQ(slot_int(copy, slot), slot_int(m.stg, slot)) << slot;
    EXPECT_EQ(slot_int(copy, STG_NUM_STATES), 4);
    EXPECT_EQ(g_get_g_slot_static(copy, STG_SPARE), (gGeneric)0x1234);
    // Walking both lists in step relies on the copy keeping the order of the source. Names could
    // not pair the states, as one is used twice and one is missing.
    ls_item *from = m.stg->v_list->first;
    ls_item *to = copy->v_list->first;
    for (; from != nullptr; from = from->next, to = to->next) {
        vertex_t *v = (vertex_t *)from->data;
        vertex_t *w = (vertex_t *)to->data;
        for (int slot : {STG_STATE_NAME, STG_STATE_CODE}) {
            const char *x = slot_text(v, slot);
            const char *y = slot_text(w, slot);
            // Both texts must be null or both set; only then can their contents be compared. The
            // pointers have to differ while the characters agree.
            EXPECT_EQ(x == nullptr, y == nullptr);
            if (x != nullptr) {
                EXPECT_NE(x, y);
                EXPECT_STREQ(x, y);
            }
        }
        if (v == twin) {
            EXPECT_EQ(slot_state(copy, STG_START), w);
        }
        if (v == nameless) {
            EXPECT_EQ(slot_state(copy, STG_CURRENT), w);
        }
    }
    ls_item *e = m.stg->e_list->first;
    ls_item *f = copy->e_list->first;
    for (; e != nullptr; e = e->next, f = f->next) {
        for (int slot : {STG_INPUT, STG_OUTPUT}) {
            EXPECT_NE(slot_text((edge_t *)e->data, slot), slot_text((edge_t *)f->data, slot));
            EXPECT_STREQ(slot_text((edge_t *)e->data, slot), slot_text((edge_t *)f->data, slot));
        }
    }
    EXPECT_EQ(texts_of(stg_get_names(copy, 1)), strings{"in"});
    EXPECT_NE(stg_get_names(copy, 1), stg_get_names(m.stg, 1));
    EXPECT_EQ(texts_of(stg_get_names(copy, 0)), strings{"out"});
    stg_clock_t *clock2 = (stg_clock_t *)g_get_g_slot_static(copy, STG_CLOCK);
    ASSERT_NE(clock2, clock);
    EXPECT_NE(clock2->name, clock->name);
    EXPECT_STREQ(clock2->name, "phi");
    EXPECT_EQ(clock2->fall_max, 51.0);

    // Edits of the copy leave the source as it was.
    stg_set_state_name(slot_state(copy, STG_START), "c");
    // Deleting b takes its edges in the copy with it, while the source must still have all 4.
    g_delete_vertex_static(stg_get_state_by_name(copy, "b"), free_state_texts, free_patterns);
    EXPECT_EQ(stg_get_state_by_name(m.stg, "c"), nullptr);
    EXPECT_STREQ(slot_text(twin, STG_STATE_NAME), "a");
    EXPECT_EQ(lsLength(m.stg->e_list), 4);
    {
        // The source's current state has no way out, so the check warns. The capture keeps that
        // text out of the test's output, and only the result matters here.
        stream_capture err(stream_capture::ERR);
        EXPECT_EQ(stg_check(m.stg), 1);
    }
    EXPECT_EQ(stg_dup(nullptr), nullptr);
    stg_free(copy);
}

TEST(Stg, TheNetworkCopiesAndReleasesItsMachine) {
    network_t *net = network_alloc();
    net->stg = stg_alloc();
    set_slot_int(net->stg, STG_NUM_INPUTS, 1);
    // The number of outputs is never set and reads as 0, which is why the empty output pattern
    // below is accepted.
    vertex_t *s = stg_create_state(net->stg, "s", "");
    stg_create_transition(s, s, "1", "");
    stg_set_start(net->stg, s);
    network_t *copy = network_dup(net);
    ASSERT_NE(copy->stg, nullptr);
    ASSERT_NE(copy->stg, net->stg);
    vertex_t *start = slot_state(copy->stg, STG_START);
    EXPECT_EQ(g_vertex_graph(start), copy->stg);
    EXPECT_STREQ(slot_text(start, STG_STATE_NAME), "s");
    // The source network goes first, so the checks below run on the copy alone and would stumble
    // over anything still shared with the freed graph.
    network_free(net);
    stream_capture err(stream_capture::ERR);
    EXPECT_EQ(stg_check(copy->stg), 1);
    // Only the start state was set on the source, so the copy has no current state either and the
    // check warns about it.
    EXPECT_EQ(err.text(), "Warning in stg_check: no current state specified\n");
    network_free(copy);
}

} // namespace
