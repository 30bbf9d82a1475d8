// Test sequences: cutting tests out of patterns, packing tests into pattern
// bits with the guard on stored words, tests from a SAT solution, tests
// from the sequential buffers, and the state bookkeeping of the sequential
// generator.
#include "atpg_support.h"
#include "capture.h"

#include "verify/sat.h"
#include "verify/seq_info.h"

namespace {

constexpr atpg_word_t ONE = ALL_ONE;

typedef std::vector<atpg_word_t> words;

array_t *vectors_of(const std::vector<words> &vs) {
    array_t *a = array_alloc(sizeof(atpg_word_t *), 0);
    for (const words &v : vs) {
        atpg_word_t *w = ALLOC(atpg_word_t, v.size() + 1);
        std::copy(v.begin(), v.end(), w);
        array_insert_last(atpg_word_t *, a, w);
    }
    return a;
}

std::vector<words> contents(array_t *a, int width) {
    std::vector<words> out;
    for (int t = 0; t < array_n(a); t++) {
        atpg_word_t *v = array_fetch(atpg_word_t *, a, t);
        out.emplace_back(v, v + width);
    }
    return out;
}

void free_vectors(array_t *a) {
    for (int t = 0; t < array_n(a); t++)
        util_release(array_fetch(atpg_word_t *, a, t));
    array_free(a);
}

atpg_sequence_t *sequence_of(const std::vector<words> &vs) {
    atpg_sequence_t *s = ALLOC(atpg_sequence_t, 1);
    *s = {vectors_of(vs), 0, 0};
    return s;
}

// Inputs a, b, q (output of the latch, initial 0), c; outputs o = a AND q
// and d = b, the latch's input. Numbers: q 0, a 1, b 2, c 3; o 1, d 0.
struct small_machine {
    network_t *net = network_alloc();
    node_t *a, *b, *q, *c, *g;
    av::compiled *rec;
    small_machine() {
        a = nb::input(net, "a");
        b = nb::input(net, "b");
        q = nb::input(net, "q");
        c = nb::input(net, "c");
        g = nb::gate(net, "g", {a, q}, {"11"});
        nb::output(net, g, "o");
        node_t *d = nb::output(net, b, "d");
        latch_t *latch;
        network_create_latch(net, &latch, d, q);
        latch->initial_value = 0;
        nb::gate(net, "unused", {c}, {"0"});
        rec = new av::compiled(net);
    }
    ~small_machine() {
        delete rec;
        network_free(net);
    }
    atpg_sim_info_t *sim() { return rec->sim; }
    atpg_info_t *info() { return rec->info; }
};

struct seq_record {
    seq_info_t rec{};
    seq_record() {
        rec.just_vectors = array_alloc(sizeof(atpg_word_t *), 0);
        rec.prop_vectors = array_alloc(sizeof(atpg_word_t *), 0);
        rec.good_latch_values = array_alloc(sizeof(int), 0);
        rec.faulty_latch_values = array_alloc(sizeof(int), 0);
    }
    ~seq_record() {
        free_vectors(rec.just_vectors);
        free_vectors(rec.prop_vectors);
        array_free(rec.good_latch_values);
        array_free(rec.faulty_latch_values);
    }
    static std::vector<int> ints(array_t *a) {
        std::vector<int> out;
        for (int i = 0; i < array_n(a); i++)
            out.push_back(array_fetch(int, a, i));
        return out;
    }
};

TEST(AtpgSequences, OneTestPerDetectingPatternCreditedToItsFaults) {
    small_machine m;
    atpg_sim_info_t *sim = m.sim();
    // Two frames of three real-input words.
    std::vector<words> frames = {{0x00000220, 0xFFFFFDFF, 0x00000020},
                                 {0x00000200, 0x00000020, 0xFFFFFFFF}};
    array_t *f = vectors_of(frames);
    lsList detected = lsNewList();
    std::vector<atpg_fault_t *> faults;
    for (int k = 0; k < 4; k++) {
        atpg_fault_t *fault = atpg_fault_alloc(m.g, nullptr, k % 2, m.info());
        fault->detect_bit = k < 3 ? 5 : 9;
        faults.push_back(fault);
        lsNewEnd(detected, fault);
    }
    int serial = 10;
    atpg_extract_test_sequences(m.info(), sim, detected, f, &serial, 3);
    EXPECT_EQ(st_count(m.info()->sequence_table), 2);
    atpg_sequence_t *s5 = sim->bit_sequences[5], *s9 = sim->bit_sequences[9];
    EXPECT_EQ(s5->n_covered, 3);
    EXPECT_EQ(s9->n_covered, 1);
    // Made from bit 31 down: bit 9 first.
    EXPECT_EQ(s9->serial, 11);
    EXPECT_EQ(s5->serial, 12);
    EXPECT_EQ(serial, 12);
    EXPECT_EQ(contents(s5->vectors, 3), (std::vector<words>{{ONE, ONE, ONE}, {0, ONE, ONE}}));
    EXPECT_EQ(contents(s9->vectors, 3), (std::vector<words>{{ONE, 0, 0}, {ONE, 0, ONE}}));
    for (atpg_fault_t *fault : faults) {
        EXPECT_EQ(fault->sequence, fault->detect_bit == 5 ? s5 : s9);
        EXPECT_EQ(fault->detected, 1);
    }
    EXPECT_EQ(sim->bit_used[5] + sim->bit_used[9], 2);
    lsDestroy(detected, atpg_fault_free);
    // Without a counter the serials stay 0.
    lsList one = lsNewList();
    atpg_fault_t *fault = atpg_fault_alloc(m.g, nullptr, 0, m.info());
    fault->detect_bit = 0;
    lsNewEnd(one, fault);
    atpg_extract_test_sequences(m.info(), sim, one, f, nullptr, 3);
    EXPECT_EQ(sim->bit_sequences[0]->serial, 0);
    EXPECT_EQ(sim->bit_used[5], 0);
    lsDestroy(one, atpg_fault_free);
    for (atpg_sequence_t *s : {s5, s9, sim->bit_sequences[0]})
        atpg_sequence_free(s);
    free_vectors(f);
}

TEST(AtpgSequences, PackingPutsTestKIntoBitKModulo32AndAllOnesElsewhere) {
    small_machine m;
    atpg_sim_info_t *sim = m.sim();
    array_t *tests = array_alloc(sizeof(atpg_sequence_t *), 0);
    // 34 tests: test k has k mod 3 + 1 vectors, input j of vector t is 1
    // when (k + j + t) is odd.
    for (int k = 0; k < 34; k++) {
        std::vector<words> vs;
        for (int t = 0; t <= k % 3; t++) {
            words v;
            for (int j = 0; j < 3; j++)
                v.push_back((k + j + t) % 2 ? ONE : 0);
            vs.push_back(v);
        }
        array_insert_last(atpg_sequence_t *, tests, sequence_of(vs));
    }
    // A group of 32 from test 2: tests 32 and 33 take bits 0 and 1.
    atpg_pack_tests(sim, tests, 2, 34, 3, 3);
    ASSERT_EQ(array_n(sim->word_vectors), 3);
    for (int t = 0; t < 3; t++) {
        atpg_word_t *w = array_fetch(atpg_word_t *, sim->word_vectors, t);
        for (int j = 0; j < 3; j++)
            for (int k = 2; k < 34; k++) {
                bool bit = (w[j] >> (k % 32)) & 1;
                bool want = t <= k % 3 ? (k + j + t) % 2 : true;
                EXPECT_EQ(bit, want) << "t " << t << " j " << j << " k " << k;
            }
    }
    atpg_reset_word_vectors(sim);
    for (const words &v : contents(sim->word_vectors, 3))
        EXPECT_EQ(v, (words{ONE, ONE, ONE}));

    // The sequences of the faults of bit_faults, fault b into bit b.
    atpg_fault_t *f0 = atpg_fault_alloc(m.g, nullptr, 0, m.info());
    atpg_fault_t *f1 = atpg_fault_alloc(m.g, nullptr, 1, m.info());
    f0->sequence = array_fetch(atpg_sequence_t *, tests, 0); // one vector: 0 1 0
    f1->sequence = array_fetch(atpg_sequence_t *, tests, 1); // two: 1 0 1, 0 1 0
    for (int b = 0; b < 32; b++)
        sim->bit_faults[b] = nullptr;
    sim->bit_faults[4] = f0;
    sim->bit_faults[7] = f1;
    atpg_pack_fault_sequences(sim, 2, 3);
    std::vector<words> packed = contents(sim->word_vectors, 3);
    EXPECT_EQ(packed[0], (words{ONE & ~0x10u, ONE & ~0x80u, ONE & ~0x10u}));
    EXPECT_EQ(packed[1], (words{ONE & ~0x80u, ONE, ONE & ~0x80u}));
    sim->bit_faults[4] = sim->bit_faults[7] = nullptr;
    atpg_fault_free(f0);
    atpg_fault_free(f1);

    // A stored word that is neither 0 nor ALL_ONE.
    atpg_sequence_free(array_fetch(atpg_sequence_t *, tests, 0));
    array_insert(atpg_sequence_t *, tests, 0, sequence_of({{0, 1, ONE}}));
    EXPECT_EXIT(atpg_pack_tests(sim, tests, 0, 1, 1, 3), testing::ExitedWithCode(1),
                "Failed assertion vector\\[j\\] == ALL_ONE at line [0-9]+ of `atpg_fsi'");
    for (int k = 0; k < array_n(tests); k++)
        atpg_sequence_free(array_fetch(atpg_sequence_t *, tests, k));
    array_free(tests);
}

TEST(AtpgSequences, TestsFromASatSolution) {
    small_machine m;
    atpg_sim_info_t *sim = m.sim();
    sim->sat = sat_new();
    sat_reset(sim->sat);
    int la = sat_new_variable(sim->sat), lq = sat_new_variable(sim->sat);
    int lc = sat_new_variable(sim->sat), lb = sat_new_variable(sim->sat);
    sat_add_unit(sim->sat, la ^ 1); // a = 0
    sat_add_unit(sim->sat, lq ^ 1); // q = 0
    sat_add_unit(sim->sat, lb);     // b = 1; c stays free
    ASSERT_EQ(sat_solve(sim->sat, 0, 0), 0);
    sim->sat_inputs = array_alloc(sizeof(atpg_sat_input_t), 0);
    for (atpg_sat_input_t sv : {atpg_sat_input_t{la, m.a}, atpg_sat_input_t{lq, m.q},
                                atpg_sat_input_t{lc, m.c}, atpg_sat_input_t{lb, m.b}})
        array_insert_last(atpg_sat_input_t, sim->sat_inputs, sv);

    // Quick loop: n_pi words by number (q, a, b, c); only the first three
    // pairs count, so b keeps ALL_ONE; the free c reads 1.
    atpg_sequence_t *t = atpg_comb_test_from_sat(sim, 3, 6);
    EXPECT_EQ(contents(t->vectors, 4), (std::vector<words>{{0, 0, ONE, ONE}}));
    ASSERT_EQ(array_n(sim->word_vectors), 1);
    EXPECT_EQ(contents(sim->word_vectors, 4)[0], (words{ONE & ~0x40u, ONE & ~0x40u, ONE, ONE}));
    atpg_sequence_free(t);

    // One frame of real inputs (a, b, c): the latch output is left out.
    atpg_word_t v[3] = {7, 7, 7};
    atpg_vector_from_sat(sim, 4, v);
    EXPECT_EQ(words(v, v + 3), (words{0, ONE, ONE}));
    atpg_vector_from_sat(sim, 1, v);
    EXPECT_EQ(words(v, v + 3), (words{0, ONE, ONE}));

    sat_free(sim->sat);
    sim->sat = nullptr;
    array_free(sim->sat_inputs);
    sim->sat_inputs = nullptr;
}

TEST(AtpgSequences, SequentialTestsFromTheJustificationAndPropagationBuffers) {
    small_machine m;
    atpg_sim_info_t *sim = m.sim();
    seq_record s;
    free_vectors(s.rec.just_vectors);
    free_vectors(s.rec.prop_vectors);
    s.rec.just_vectors = vectors_of({{ONE, 0, 0}, {0, ONE, 0}, {7, 7, 7}});
    s.rec.prop_vectors = vectors_of({{0, 0, ONE}, {9, 9, 9}});
    atpg_sequence_t *t = atpg_make_seq_test(sim, &s.rec, 2, 1, 3, 3);
    EXPECT_EQ(contents(t->vectors, 3), (std::vector<words>{{ONE, 0, 0}, {0, ONE, 0}, {0, 0, ONE}}));
    EXPECT_EQ(contents(sim->word_vectors, 3),
              (std::vector<words>{{ONE, ~8u, ~8u}, {~8u, ONE, ~8u}, {~8u, ~8u, ONE}}));
    atpg_sequence_free(t);
    array_fetch(atpg_word_t *, s.rec.just_vectors, 1)[2] = 1;
    EXPECT_EXIT(atpg_make_seq_test(sim, &s.rec, 2, 0, 3, 0), testing::ExitedWithCode(1),
                "Failed assertion just_vector\\[j\\] == ALL_ONE at line [0-9]+ of `atpg_util'");
    EXPECT_EXIT(atpg_make_seq_test(sim, &s.rec, 1, 2, 3, 0), testing::ExitedWithCode(1),
                "Failed assertion prop_vector\\[j\\] == ALL_ONE at line [0-9]+ of `atpg_util'");

    // A stored justification of two vectors before the first one of the
    // buffer, which grows to hold them; the scratch area is the propagation
    // buffer, grown when it is short.
    array_t *stored = vectors_of({{1, 1, 1}, {2, 2, 2}});
    free_vectors(s.rec.prop_vectors);
    s.rec.prop_vectors = array_alloc(sizeof(atpg_word_t *), 0);
    seq_prepend_vectors(&s.rec, 2, stored, 3);
    EXPECT_EQ(contents(s.rec.just_vectors, 3),
              (std::vector<words>{{1, 1, 1}, {2, 2, 2}, {ONE, 0, 0}, {0, ONE, 1}}));
    EXPECT_EQ(array_n(s.rec.prop_vectors), 2);
    free_vectors(stored);
}

TEST(AtpgSequences, StatesOfTheGoodAndFaultyMachines) {
    small_machine m;
    atpg_sim_info_t *sim = m.sim();
    seq_record s;
    // The latch takes b: after (a b c) = (1 1 0) the good state is 1.
    atpg_sequence_t *t = sequence_of({{0, 0, 0}, {ONE, ONE, 0}});
    atpg_sequence_end_state(sim, t, &s.rec);
    EXPECT_EQ(seq_record::ints(s.rec.good_latch_values), (std::vector<int>{1}));
    atpg_sequence_free(t);

    // b stuck at 0 keeps the faulty state at 0.
    atpg_fault_t *f = atpg_fault_alloc(m.b, nullptr, 0, m.info());
    array_t *vs = vectors_of({{0, ONE, 0}});
    atpg_simulate_sequence_states(sim, f, &s.rec, vs);
    EXPECT_EQ(seq_record::ints(s.rec.good_latch_values), (std::vector<int>{1}));
    EXPECT_EQ(seq_record::ints(s.rec.faulty_latch_values), (std::vector<int>{0}));
    // Reaching the output first: detected at once.
    atpg_fault_t *g0 = atpg_fault_alloc(m.g, nullptr, 1, m.info());
    free_vectors(s.rec.just_vectors);
    s.rec.just_vectors = vectors_of({{0, 0, 0}, {0, 0, 0}});
    EXPECT_EQ(atpg_simulate_propagation(sim, g0, &s.rec), 1);
    EXPECT_EQ(g0->detected, 1);
    // Never different: -1.
    atpg_fault_t *c1 = atpg_fault_alloc(m.c, nullptr, 1, m.info());
    EXPECT_EQ(atpg_simulate_propagation(sim, c1, &s.rec), -1);
    EXPECT_EQ(c1->detected, 0);
    for (atpg_fault_t *x : {f, g0, c1})
        atpg_fault_free(x);
    free_vectors(vs);

    // State words read bit by bit: bit 1 good, bit 0 faulty.
    atpg_word_t state[3] = {0x2, 0x1, ONE};
    seq_record r3;
    seq_record_states(&r3.rec, state, 3);
    EXPECT_EQ(seq_record::ints(r3.rec.good_latch_values), (std::vector<int>{1, 0, 1}));
    EXPECT_EQ(seq_record::ints(r3.rec.faulty_latch_values), (std::vector<int>{0, 1, 1}));

    atpg_sequence_t *odd = sequence_of({{0, 5, 0}});
    EXPECT_EXIT(atpg_sequence_end_state(sim, odd, &s.rec), testing::ExitedWithCode(1),
                "Failed assertion latch_value == ALL_ONE at line [0-9]+ of `atpg_util'");
    atpg_sequence_free(odd);
}

} // namespace
