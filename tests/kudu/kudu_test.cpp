/*
 * Exercises the encoder from its small helpers upward: code texts and distances, the table
 * readers, pair weights, the annealing engine and the code assignment. Tests of the later steps
 * share the global kudu_run, so they begin with a reset, directly or through load or make_type,
 * and then keep the order: read or build a type, compute or set its weights, encode. The annealer
 * is run alone on fake callbacks whose counters show its schedule. The random generator is seeded
 * wherever a sequence has to repeat.
 */
#include "kudu/kudu.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace {

// Reads a table from text into a fresh run.
void load(const std::string &text, bool kiss = true, const char *encoding = nullptr) {
    kudu_reset_run();
    if (encoding != nullptr) {
        std::string opt = encoding;
        // the same fields the option letters set
        kudu_run.dominance = opt == "i" ? 0 : opt == "c" ? 2 : 1;
        // Together the two fields become 0 and false for "i", 1 and true for "o", 2 and true for
        // "c", and 1 and false for "y". Without an encoding they keep what the reset left.
        kudu_run.product_weights = opt == "o" || opt == "c";
    }
    FILE *in = fmemopen((void *)text.data(), text.size(), "r");
    // A fatal assertion returns from load only, so load has to return void and the calling test
    // still goes on.
    ASSERT_NE(in, nullptr);
    char *sink_buf = nullptr;
    size_t sink_size = 0;
    FILE *sink = open_memstream(&sink_buf, &sink_size);
    if (kiss)
        read_fsm_table(in, sink);
    else
        read_symbolic_table(in, sink);
    // open_memstream settles the buffer pointer on flush or close, and the buffer belongs to the
    // caller: close first, then free.
    std::fclose(sink);
    std::free(sink_buf);
    std::fclose(in);
}

int symbol_of(const encoding_type &t, const std::string &name) {
    for (int k = 0; k < t.n_symbols; k++)
        if (t.symbols[k].name == name)
            return k;
    return -1;
}

kudu_weight_t w(const std::string &a, const std::string &b, int type = 0) {
    const encoding_type &t = kudu_run.types[type];
    // Both names must be symbols of the type. An unknown one would reach type_weight as index -1.
    return type_weight(t, symbol_of(t, a), symbol_of(t, b));
}

TEST(KuduCodes, TextValueAndDistance) {
    EXPECT_EQ(code_text(5, 4), "0101");
    EXPECT_EQ(code_text(0, 0), "");
    EXPECT_EQ(code_value("0101", 4), 5);
    // A dash counts as 0 in the value, so 1-1 reads as 101.
    EXPECT_EQ(code_value("1-1", 3), 5);
    EXPECT_EQ(code_distance("0101", "1100", 4), 2);
    // one position 0/1 and two where only one side has a dash: 1 + 2 / 2
    EXPECT_EQ(code_distance("0-1-", "1-01", 4), 2);
    // One 0/1 position and one one-sided dash: 1 + 1 / 2 is 1, as the half is lost in integer
    // division.
    EXPECT_EQ(code_distance("0-0", "011", 3), 1);
    for (const char *dc : {"ANY", "any", "DC", "dc", "-", "*"})
        EXPECT_TRUE(is_dont_care_name(dc)) << dc;
    for (const char *name : {"Any", "--", "x", ""})
        EXPECT_FALSE(is_dont_care_name(name)) << name;
}

TEST(KuduReader, CodeLengthFromStatesAndWishedLength) {
    // The length is the smallest one of at least 1 whose codes suffice for the states: 5 states
    // need 3 bits, 0 or 1 state still gets 1. A longer wish is granted (4 for 5 states), a shorter
    // one is replaced with a warning.
    struct Case {
        int states;
        int wished; // -1: none
        int length;
    } cases[] = {{5, -1, 3}, {5, 2, 3},  {5, 4, 4},  {1, -1, 1},
                 {0, -1, 1}, {2, -1, 1}, {4, -1, 2}, {9, -1, 4}};
    for (const Case &c : cases) {
        std::string text = ".i 1\n.o 1\n.s " + std::to_string(c.states) + "\n";
        kudu_reset_run();
        kudu_run.code_length_given = c.wished >= 0;
        kudu_run.code_length = c.wished;
        FILE *in = fmemopen((void *)text.data(), text.size(), "r");
        testing::internal::CaptureStderr();
        read_fsm_table(in, stdout);
        std::string err = testing::internal::GetCapturedStderr();
        std::fclose(in);
        EXPECT_EQ(kudu_run.types[0].code_length, c.length) << c.states << " " << c.wished;
        EXPECT_EQ(kudu_run.types[0].n_codes, 1L << c.length);
        // One Boolean input plus the bits of the present state.
        EXPECT_EQ(kudu_run.pla_inputs, 1 + c.length);
        if (c.wished >= 0 && c.wished < c.length)
            EXPECT_EQ(err, "warning: code length " + std::to_string(c.wished) +
                               " is not long enough: using default length " +
                               std::to_string(c.length) + ".\n");
        else
            EXPECT_EQ(err, "");
    }
}

TEST(KuduReader, StatesByFirstAppearanceAndResetDefault) {
    load(".i 1\n.o 1\n.s 4\n0 b c 1\n1 c ANY 0\n- a b 1\n");
    const encoding_type &t = kudu_run.types[0];
    // The .s line declares 4 states but only three names appear. They are numbered row by row,
    // present state before next state: b, c, then a. Code 3 stays free.
    ASSERT_EQ(t.n_symbols, 3);
    EXPECT_EQ(t.symbols[0].name, "b");
    EXPECT_EQ(t.symbols[1].name, "c");
    EXPECT_EQ(t.symbols[2].name, "a");
    for (int k = 0; k < 3; k++) {
        EXPECT_EQ(t.symbols[k].code, k);
        EXPECT_TRUE(t.codes[k].used);
        EXPECT_EQ(t.codes[k].symbol, k);
    }
    EXPECT_FALSE(t.codes[3].used);
    EXPECT_EQ(kudu_run.reset_name, "b");
    // ANY names no symbol
    EXPECT_EQ(kudu_run.output_columns[0].values[1].symbol, -1);
    EXPECT_EQ(kudu_run.input_columns[0].values[2].text, "-");
    // The column numbers run on from the inputs into the outputs: the present state is v.1 and the
    // next state v.2.
    EXPECT_EQ(kudu_run.input_columns[1].name, "v.1");
    EXPECT_EQ(kudu_run.output_columns[0].name, "v.2");
}

TEST(KuduWeights, OutputDominantProductCountsSharedPresentStates) {
    // B and C are reached from A under different input values: only the shared
    // present state counts, 1 x 1 x the code length.
    load(".i 1\n.o 1\n.s 3\n0 A B 0\n1 A C 0\n", true, "o");
    compute_weights();
    EXPECT_EQ(w("B", "C"), 2);
    EXPECT_EQ(w("C", "B"), 2);
    // A is never a next state, so it shares no present state with B.
    EXPECT_EQ(w("A", "B"), 0);
    EXPECT_TRUE(kudu_run.types[0].output_weighted);
    EXPECT_FALSE(kudu_run.types[0].input_weighted);
}

TEST(KuduWeights, InputDominantSimilarityCountsEqualOutputBits) {
    // Different next states add nothing; the two equal output bits add one each.
    load(".i 1\n.o 2\n.s 4\n0 A C 10\n1 B D 10\n", true, "i");
    compute_weights();
    EXPECT_EQ(w("A", "B"), 2);
    // C and D occur only as next states, and this encoding compares present states.
    EXPECT_EQ(w("C", "D"), 0);
    EXPECT_TRUE(kudu_run.types[0].input_weighted);
    EXPECT_FALSE(kudu_run.types[0].output_weighted);
}

TEST(KuduWeights, DontCareStatesAddNothingToSimilarity) {
    // B is the only named next state and occurs in two rows. Neither ANY beside B nor B beside
    // itself may leave a weight, and the loops below include the diagonal for that reason.
    load(".i 1\n.o 1\n.s 4\n0 A ANY 1\n0 ANY B 1\n0 C B 1\n", true, "y");
    compute_weights();
    for (const char *a : {"A", "B", "C"})
        for (const char *b : {"A", "B", "C"})
            EXPECT_EQ(w(a, b), 0) << a << b;
}

TEST(KuduWeights, HalfMatchesForOneSidedDontCares) {
    // -e y: next states B and C; inputs: bit equal (1), states A and ANY half (2 / 2)
    load(".i 1\n.o 1\n.s 3\n1 A B 1\n1 ANY C 0\n", true, "y");
    compute_weights();
    // Three states take 2-bit codes, which is where the 2 in the halved state match comes from.
    EXPECT_EQ(w("B", "C"), 1 + 1);
}

TEST(KuduWeights, CoupledWeighsTheStateTypeTwice) {
    const char *m = ".i 1\n.o 1\n.s 4\n0 A C 1\n1 B C 1\n0 A D 0\n1 B B 1\n";
    load(m, true, "o");
    compute_weights();
    kudu_weight_t out_ab = w("A", "B"), out_cd = w("C", "D");
    // Loading resets the run, so the output-side weights had to be copied out before this.
    load(m, true, "c");
    compute_weights();
    // the input side: A and B share next state C (1 x 1 x 2), and the asserted
    // output counts 1 row of A times 2 rows of B
    kudu_weight_t in_ab = 1 * 1 * 2 + 1 * 2;
    EXPECT_EQ(w("A", "B"), out_ab + in_ab);
    // C and D are never present states, so the input side adds nothing to their pair.
    EXPECT_EQ(w("C", "D"), out_cd);
    EXPECT_TRUE(kudu_run.types[0].input_weighted && kudu_run.types[0].output_weighted);
}

// A problem for the engine alone: counts temperature points through the cost.
struct Fake {
    int moves = 0, keeps = 0, undos = 0;
    double value = 100.0, saved = 0;
    int fail_at = -1; // which callback fails: 0 cost, 1 move, 2 keep, 3 undo
    int max_mode = 0;
};

int fake_cost(void *d, double *c) {
    Fake &f = *(Fake *)d;
    *c = f.value;
    // Callbacks return 1 for success and 0 for failure. A failing cost is held back until a move
    // was made, so that the cost calls before the first move still succeed.
    return f.fail_at == 0 && f.moves > 0 ? 0 : 1;
}
int fake_move(void *d, int mode) {
    Fake &f = *(Fake *)d;
    f.moves++;
    f.max_mode = std::max(f.max_mode, mode);
    f.saved = f.value;
    // The cost stops at 0, which gives the engine the run of equal costs it needs to end.
    if (f.value > 0)
        f.value -= 1.0;
    return f.fail_at == 1 ? 0 : 1;
}
int fake_keep(void *d) {
    Fake &f = *(Fake *)d;
    f.keeps++;
    return f.fail_at == 2 ? 0 : 1;
}
int fake_undo(void *d) {
    Fake &f = *(Fake *)d;
    f.undos++;
    f.value = f.saved;
    return f.fail_at == 3 ? 0 : 1;
}

TEST(KuduAnneal, MoveFactorZeroGivesOneMovePerTemperature) {
    Fake f;
    f.value = 0.0; // never changes: every move is accepted
    anneal(fake_cost, fake_move, fake_keep, fake_undo, &f, stderr, 1.0, 10.0, 1000.0, 100000.0, 0);
    // 1000 falls by 0.81 while above sqrt(1000), then by 0.9; the run stops at the
    // first point at or below 1 (the costs have been equal all along).
    int points = 0;
    // sqrt(1000) is about 31.6: 17 steps by 0.81 lead to 27.8 and 32 steps by 0.9 to 0.95, which
    // makes 49 points.
    for (double t = 1000.0; t > 1.0; points++)
        t = std::sqrt(1000.0) < t ? t * 0.81 : t * 0.9;
    EXPECT_EQ(f.moves, points);
    EXPECT_EQ(f.keeps, points);
    EXPECT_EQ(f.undos, 0);
    // the switch to single-bit moves comes with the last point: no move is left
    EXPECT_EQ(f.max_mode, 2);
}

TEST(KuduAnneal, StopsOnlyAfterFourEqualCostsBelowOne) {
    Fake f; // improves by 1 per move until 0
    // 100 improving moves outlast the 49 temperatures above 1 of the test before, so the cost is
    // still falling when the temperature passes 1 and only equal costs can end the run.
    f.value = 100.0;
    anneal(fake_cost, fake_move, fake_keep, fake_undo, &f, stderr, 1.0, 10.0, 1000.0, 100000.0, 0);
    EXPECT_EQ(f.value, 0.0);
    EXPECT_EQ(f.undos, 0);
    // 100 improving moves, then three more points with the same cost, the last
    // ones below temperature 1 and thus single-bit moves
    EXPECT_EQ(f.moves, 103);
    EXPECT_EQ(f.max_mode, 3);
}

// Raises the cost so that the engine rejects the move and calls undo; fake_move never makes the
// cost worse and would not get there.
int worse_move(void *d, int) {
    Fake &f = *(Fake *)d;
    f.moves++;
    f.saved = f.value;
    f.value += 1000.0;
    return 1;
}

TEST(KuduAnneal, CallbackFailuresPanic) {
    const char *messages[] = {"determine cost", "generate new state", "accept new state",
                              "reject new state"};
    for (int k = 0; k < 4; k++) {
        // EXPECT_EXIT runs this in a child process, so the exit on a panic does not end the test
        // program. The index k selects both the failing callback and its message.
        auto run = [k] {
            Fake f;
            f.fail_at = k;
            // at temperature 1 a cost rise of 1000 is always rejected
            anneal(fake_cost, k == 3 ? worse_move : fake_move, fake_keep, fake_undo, &f, stderr,
                   1.0, 10.0, 1.0, -1.0, 0);
        };
        EXPECT_EXIT(run(), testing::ExitedWithCode(1),
                    std::string("Panic: error in ") + messages[k] + " function\n");
    }
}

TEST(KuduAnneal, DefaultStartTemperatureFollowsTheCost) {
    // p3 = -1: 0.04 x 500 / ln 1.25 = 89.6; with a constant cost the run counts
    // the points from there down to 1.
    Fake f;
    f.value = 500.0;
    auto same = [](void *d, int) {
        ((Fake *)d)->moves++;
        return 1;
    };
    anneal(fake_cost, same, fake_keep, fake_undo, &f, stderr, -1.0, -1.0, -1.0, -1.0, 0);
    double start = 0.04 * 500.0 / std::log(1.25);
    EXPECT_NEAR(start, 89.6, 0.05);
    int points = 0;
    // sqrt(89.6) is about 9.5: 11 steps by 0.81 and 21 by 0.9 give 32 points.
    for (double t = start; t > 1.0; points++)
        t = std::sqrt(start) < t ? t * 0.81 : t * 0.9;
    EXPECT_EQ(f.moves, points);
}

TEST(KuduRandom, RangesAndRepeatability) {
    kudu_seed_random(1);
    long first[5];
    for (long &v : first)
        v = kudu_random();
    kudu_seed_random(1);
    for (long v : first)
        EXPECT_EQ(kudu_random(), v);
    for (int k = 0; k < 10000; k++) {
        long v = random_int(3, 7);
        ASSERT_GE(v, 3);
        ASSERT_LE(v, 7);
        double u = uniform(0.0, 1.0);
        ASSERT_GE(u, 0.0);
        ASSERT_LE(u, 1.0);
    }
}

// A type of n symbols on 2^length codes with pseudo-random weights.
void make_type(int n, int length, unsigned seed) {
    // Needs n <= 2^length, because symbol k starts on code k and both directions of that link are
    // filled in below.
    kudu_reset_run();
    int t = new_encoding_type("T", length);
    encoding_type &type = kudu_run.types[t];
    type.n_symbols = n;
    type.symbols.resize((size_t)n);
    for (int k = 0; k < n; k++) {
        type.symbols[k].name = "s" + std::to_string(k);
        type.symbols[k].code = k;
        type.codes[k].used = true;
        type.codes[k].symbol = k;
    }
    type.weights.assign((size_t)n * n, 0);
    kudu_seed_random(seed);
    // Each pair is drawn once and stored both ways, so the matrix is symmetric with a zero
    // diagonal. The same seed gives the same weights.
    for (int i = 0; i < n; i++)
        for (int j = i + 1; j < n; j++)
            type_weight(type, i, j) = type_weight(type, j, i) = kudu_random() % 7;
}

// Checks that symbols and codes point at each other. Each used code must be the code of its
// symbol, so two used codes cannot share one; with as many used codes as symbols, every symbol
// then has exactly one code.
void expect_consistent(const encoding_type &t) {
    int used = 0;
    for (long c = 0; c < t.n_codes; c++) {
        if (!t.codes[c].used) {
            EXPECT_EQ(t.codes[c].symbol, -1);
            continue;
        }
        used++;
        EXPECT_EQ(t.symbols[t.codes[c].symbol].code, c);
    }
    EXPECT_EQ(used, t.n_symbols);
}

TEST(KuduEncode, IncrementalCostMatchesFullCostAfterMovesAndUndos) {
    // The sizes cover a partly filled type, a full one (8 of 8 codes), a sparse one (11 of 32) and
    // a large one (90 of 128).
    for (auto [n, length] :
         {std::pair{5, 3}, std::pair{8, 3}, std::pair{11, 5}, std::pair{90, 7}}) {
        make_type(n, length, 17);
        encoding_type &t = kudu_run.types[0];
        encode_context m;
        m.type = &t;
        // Moves only adjust this number, so it has to start as the full cost; a wrong start would
        // carry through every later move.
        m.cost = type_cost(t);
        for (int k = 0; k < 3000; k++) {
            encode_generate_move(&m, k % 2 ? 2 : 3);
            ASSERT_EQ(m.cost, type_cost(t)) << "after move " << k;
            // About half of the moves are taken back at once, so later moves start from both kept
            // and restored codes.
            if (kudu_random() % 2) {
                encode_undo_move(&m);
                ASSERT_EQ(m.cost, type_cost(t)) << "after undo " << k;
            }
        }
        expect_consistent(t);
        double c;
        encode_cost(&m, &c);
        EXPECT_EQ(c, (double)type_cost(t));
    }
}

TEST(KuduEncode, FullTypeMovesOnlyByExchange) {
    make_type(8, 3, 5);
    encoding_type &t = kudu_run.types[0];
    encode_context m;
    m.type = &t;
    m.cost = type_cost(t);
    for (int k = 0; k < 200; k++) {
        encode_generate_move(&m, 2 + k % 2);
        // All 8 codes are taken, so there is no free code to move to and both modes must fall back
        // to an exchange.
        EXPECT_EQ(m.kind, 2);
    }
    expect_consistent(t);
}

TEST(KuduEncode, HeavyPairEndsOnAdjacentCodes) {
    for (bool embed : {false, true}) {
        make_type(4, 3, 3);
        encoding_type &t = kudu_run.types[0];
        std::fill(t.weights.begin(), t.weights.end(), 0);
        type_weight(t, 0, 3) = type_weight(t, 3, 0) = 5; // codes 000 and 011 at the start
        // compute_weights is not called here, so its flag is set by hand along with the weight.
        kudu_run.types[0].output_weighted = true;
        if (embed)
            group_embedding();
        else
            encode_symbols();
        EXPECT_EQ(type_distance(t, t.symbols[0].code, t.symbols[3].code), 1) << embed;
        // A pair on adjacent codes costs nothing, whatever its weight, so the total is 0 and not
        // 5.
        EXPECT_EQ(type_cost(t), 0);
        expect_consistent(t);
    }
}

TEST(KuduEncode, EmbeddingWithoutWeightsKeepsTheOrder) {
    make_type(5, 3, 1);
    encoding_type &t = kudu_run.types[0];
    std::fill(t.weights.begin(), t.weights.end(), 0);
    // Only the symbols' side is swapped, so the code table now disagrees with it. The embedding
    // has to rewrite both sides to pass the checks below.
    std::swap(t.symbols[0].code, t.symbols[4].code); // disturb the readers' codes
    group_embedding();
    for (int k = 0; k < 5; k++)
        EXPECT_EQ(t.symbols[k].code, k);
    expect_consistent(t);
}

TEST(KuduEncode, RandomCodesAreDistinctAndRepeatable) {
    make_type(6, 3, 2);
    kudu_seed_random(1);
    random_encoding();
    std::vector<long> first;
    for (const kudu_symbol &s : kudu_run.types[0].symbols)
        first.push_back(s.code);
    expect_consistent(kudu_run.types[0]);
    kudu_seed_random(1);
    // This run starts from the codes the first one left, not from symbol k on code k, so the
    // result must depend on the seed alone.
    random_encoding();
    for (size_t k = 0; k < first.size(); k++)
        EXPECT_EQ(kudu_run.types[0].symbols[k].code, first[k]);
}

TEST(KuduEncode, EmptyAndSingleCodeTypesAreSkipped) {
    make_type(0, 2, 1);
    kudu_run.types[0].output_weighted = true;
    encode_symbols(); // would search forever for a move
    // Length 0 gives 2^0 = 1 code, which the only symbol already holds.
    make_type(1, 0, 1);
    kudu_run.types[0].output_weighted = true;
    encode_symbols();
    EXPECT_EQ(kudu_run.types[0].symbols[0].code, 0);
}

} // namespace
