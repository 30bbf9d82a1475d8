// Random test generation and random propagation, replayed: the test draws
// the same random words from a seeded rand and predicts every pass with
// its own evaluation, so the stop rule, the lists, the printed lines and
// the tests cut out of the patterns are all checked.
#include "atpg_support.h"
#include "capture.h"
#include "fsim_oracle.h"

#include "verify/seq_info.h"

#include <cstdlib>
#include <memory>

namespace {

// Predicts random test generation and random propagation by replaying their random draws, then
// compares the predictions with the real runs. Both sides start from the same srand seed, so the
// replay must call rand as often and in the same order as the code under test; one draw too many
// shifts all that follow. Generation is checked on a bank of AND gates, where detection reduces to
// ANDing input words. Propagation is checked on random networks with latches, using the scalar
// machines.
constexpr atpg_word_t ONE = ALL_ONE;

// Two draws make one word, the first giving the high half: 0x12345 and 0x6789ABCD give 0x2345ABCD.
// Separate statements fix the order of the calls, which a single expression would leave open.
std::uint32_t replay_word() {
    std::uint32_t r1 = (std::uint32_t)std::rand();
    std::uint32_t r2 = (std::uint32_t)std::rand();
    return (r1 << 16) | (r2 & 0xFFFFu);
}

// Frames filled as the generator fills them: frames and words from the
// last to the first.
std::vector<fo::vec> replay_frames(int n_frames, int width) {
    std::vector<fo::vec> frames(n_frames, fo::vec(width));
    for (int t = n_frames - 1; t >= 0; t--)
        for (int j = width - 1; j >= 0; j--)
            frames[t][j] = replay_word();
    return frames;
}

// Gates of `width` inputs out of 16, each an AND driving its own output;
// the faults are the gates' outputs stuck at 0, found by a pattern that
// sets all of a gate's inputs.
struct and_bank {
    network_t *net = network_alloc();
    std::vector<node_t *> inputs, gates;
    std::vector<std::vector<int>> picks;
    // A plain pointer, so that the destructor can delete the record before it frees the network.
    av::compiled *rec;
    and_bank(int n_gates, int width, std::mt19937 &rng) {
        for (int i = 0; i < 16; i++)
            inputs.push_back(nb::input(net, ("i" + std::to_string(i)).c_str()));
        for (int k = 0; k < n_gates; k++) {
            std::vector<int> pick;
            std::vector<node_t *> fanins;
            // Draws again on a repeated input, so a gate has `width` different fanins. This ends
            // only if width is at most 16.
            while ((int)pick.size() < width) {
                int j = (int)(rng() % 16);
                if (std::find(pick.begin(), pick.end(), j) == pick.end()) {
                    pick.push_back(j);
                    fanins.push_back(inputs[j]);
                }
            }
            node_t *g = nb::gate(net, ("g" + std::to_string(k)).c_str(), fanins,
                                 {std::string((size_t)width, '1')});
            nb::output(net, g, ("o" + std::to_string(k)).c_str());
            gates.push_back(g);
            picks.push_back(pick);
        }
        rec = new av::compiled(net);
        // One frame per pass, which is what predict draws and what makes each extracted test one
        // vector long.
        rec->info->options->rtg_depth = 1;
        rec->info->faults = lsNewList();
    }
    ~and_bank() {
        lsDestroy(rec->info->faults, atpg_fault_free);
        // The sequences are gathered first, so that none is freed while the generator still walks
        // the table that holds it.
        std::vector<atpg_sequence_t *> all;
        st_generator *gen;
        atpg_sequence_t *s;
        st_foreach_item(rec->info->sequence_table, gen, &s, nullptr) all.push_back(s);
        for (atpg_sequence_t *t : all)
            atpg_sequence_free(t);
        delete rec;
        network_free(net);
    }
    // The lowest pattern bit that sets every input of gate k, or -1.
    int detects(const fo::vec &frame, int k) const {
        // Each bit is one of 32 patterns. Input words ending in 1100 and 0110, with zeros above,
        // leave 0100, so the answer is bit 2. Zero is handled apart, as countr_zero would return
        // 32 for it.
        std::uint32_t w = ~0u;
        for (int j : picks[k])
            w &= frame[j];
        return w == 0 ? -1 : std::countr_zero(w);
    }
};

struct expected_run {
    // Runs parallel to `bits`: entry i of both describes the same fault, in the order of
    // detection.
    std::vector<atpg_fault_t *> covered;
    std::vector<int> bits;
    std::vector<int> per_pass;
    std::string text;
};

// The stop rule: a pass below 10 detections is poor; two poor passes in a
// row, or an empty fault list, end the run.
expected_run predict(and_bank &b, std::vector<atpg_fault_t *> faults,
                     std::vector<atpg_fault_t *> untested, bool extract) {
    // The lists came in by value, so the erasing below leaves the caller's copies whole.
    expected_run e;
    int poor = 0;
    for (;;) {
        // Each pass uses up 16 words, or 32 calls of rand, whether or not it detects anything.
        fo::vec frame = replay_frames(1, 16)[0];
        std::vector<atpg_fault_t *> pass;
        // The main list goes first. That order decides the order of `covered`, which the test
        // compares element by element.
        for (auto *list : {&faults, &untested})
            for (auto it = list->begin(); it != list->end();) {
                int k =
                    (int)(std::find(b.gates.begin(), b.gates.end(), (*it)->node) - b.gates.begin());
                int bit = b.detects(frame, k);
                if (bit >= 0) {
                    pass.push_back(*it);
                    e.bits.push_back(bit);
                    it = list->erase(it);
                } else {
                    ++it;
                }
            }
        int n = (int)pass.size();
        e.per_pass.push_back(n);
        // The line appears only when tests are extracted and the pass found something. The
        // remaining count leaves out the untested list.
        if (extract && n > 0)
            e.text += "RTG: covered " + std::to_string(n) + " remaining " +
                      std::to_string(faults.size()) + "\n";
        e.covered.insert(e.covered.end(), pass.begin(), pass.end());
        // Counts of 12, 4, 11, 3 and 2 take this through 0, 1, 0, 1 and 2, so the run ends after
        // the fifth pass.
        poor = n < 10 ? poor + 1 : 0;
        // Only the main list can end the run early; faults left in the untested list do not keep
        // it going.
        if (poor == 2 || faults.empty())
            return e;
    }
}

TEST(AtpgRtg, PassesUntilTwoPoorOnesInARowOrNoFaultLeft) {
    struct row {
        const char *what;
        int gates, width;
        int in_untested; // of the gates, the last ones go to the untested list
        bool extract;
        unsigned seed;
    };
    // The widths set the detection rate. One of 32 patterns sets 8 given inputs with a chance of
    // about 12 percent, so 150 gates give some 18 detections at first and fewer as the list
    // shrinks. With 12 inputs the chance is under 1 percent, and with 2 it is nearly certain.
    const row rows[] = {
        {"wide gates: counts around ten", 150, 8, 10, true, 1},
        {"narrow gates: one rich pass empties the list", 12, 2, 0, true, 2},
        {"very wide gates: two empty passes", 30, 12, 0, true, 3},
        {"no extraction: no tests, nothing printed", 150, 8, 0, false, 4},
    };
    bool saw_reset = false;
    for (const row &r : rows) {
        SCOPED_TRACE(r.what);
        std::mt19937 rng(r.seed);
        and_bank b(r.gates, r.width, rng);
        atpg_info_t *info = b.rec->info;
        info->options->verbosity = 1;
        std::vector<atpg_fault_t *> faults, untested;
        for (int k = 0; k < r.gates; k++) {
            atpg_fault_t *f = atpg_fault_alloc(b.gates[k], nullptr, 0, info);
            // With 150 gates and 10 untested, gates 140 to 149 go to the untested list. The local
            // vectors mirror both lists in the same order.
            bool late = k >= r.gates - r.in_untested;
            lsNewEnd(late ? info->untested : info->faults, f);
            (late ? untested : faults).push_back(f);
        }
        // Seeds the prediction. The same seed is set again before the real run, because predict
        // has used up part of the stream.
        std::srand(r.seed);
        expected_run e = predict(b, faults, untested, r.extract);
        // Looks for a rich pass between two poor ones, the pattern that tells poor passes in a row
        // from poor passes in total.
        for (size_t p = 1; p + 1 < e.per_pass.size(); p++)
            saw_reset = saw_reset ||
                        (e.per_pass[p - 1] < 10 && e.per_pass[p] >= 10 && e.per_pass[p + 1] < 10);

        std::srand(r.seed);
        stream_capture out(stream_capture::OUT);
        int serial = 0;
        // The returned list and its faults belong to the caller, who frees them at the end of the
        // row.
        lsList covered = atpg_random_test_generation(info, b.rec->sim, nullptr, r.extract, &serial);
        EXPECT_EQ(out.take(), e.text);
        std::vector<atpg_fault_t *> got;
        for (ls_item *it = covered->first; it != nullptr; it = it->next)
            got.push_back((atpg_fault_t *)it->data);
        EXPECT_EQ(got, e.covered);
        // Each fault must be in one of the three lists, so none is lost on the way.
        EXPECT_EQ(lsLength(info->faults) + lsLength(info->untested) + (int)got.size(), r.gates);
        for (size_t i = 0; i < got.size(); i++) {
            atpg_fault_t *f = got[i];
            EXPECT_EQ(f->detect_bit, e.bits[i]);
            if (!r.extract) {
                EXPECT_EQ(f->sequence, nullptr);
                continue;
            }
            // The test of its pattern sets every input of its gate.
            ASSERT_NE(f->sequence, nullptr);
            ASSERT_EQ(array_n(f->sequence->vectors), 1);
            atpg_word_t *v = array_fetch(atpg_word_t *, f->sequence->vectors, 0);
            int k = (int)(std::find(b.gates.begin(), b.gates.end(), f->node) - b.gates.begin());
            // The chosen pattern bit is spread over the whole word, so an input at 1 reads as
            // ALL_ONE. Inputs the gate does not read are not checked.
            for (int j : b.picks[k])
                EXPECT_EQ(v[j], ONE);
        }
        if (!r.extract) {
            EXPECT_EQ(st_count(info->sequence_table), 0);
        }
        lsDestroy(covered, atpg_fault_free);
    }
    EXPECT_TRUE(saw_reset) << "no row has a rich pass between poor ones";
}

TEST(AtpgRtg, RandomPropagationFromTheGoodAndFaultyLatchValues) {
    std::mt19937 rng(17);
    int successes = 0, failures = 0;
    for (int trial = 0; trial < 5; trial++) {
        SCOPED_TRACE(trial);
        stream_capture out(stream_capture::OUT);
        network_t *net = av::atpg_network(rng, {4, 3, 20, 2, 3});
        std::unique_ptr<av::compiled> held(new av::compiled(net));
        av::compiled &c = *held;
        atpg_info_t *info = c.info;
        // Must match the two attempts of the replay loop below.
        info->options->random_prop_tries = 2;
        atpg_create_fault_list(info);
        fo::machine m(net);
        int width = c.sim->n_real_pi;
        int L = array_n(c.sim->random_vectors);
        ASSERT_EQ(L, 20);
        seq_info_t seq{};
        seq.prop_vectors = array_alloc(sizeof(atpg_word_t *), 0);
        // Starts with room for one vector only, so a success over 20 frames also exercises the
        // growth of the array, which is then reused from fault to fault.
        array_insert_last(atpg_word_t *, seq.prop_vectors, ALLOC(atpg_word_t, width));
        seq.good_latch_values = array_alloc(sizeof(int), 0);
        seq.faulty_latch_values = array_alloc(sizeof(int), 0);
        int n_latch = c.sim->n_latch;
        for (ls_item *it = info->faults->first; it != nullptr; it = it->next) {
            atpg_fault_t *f = (atpg_fault_t *)it->data;
            fo::vec gs, fs;
            for (int k = 0; k < n_latch; k++) {
                // The two states are drawn independently, so they can differ before the fault has
                // had any effect.
                int g = (int)(rng() % 3), y = (int)(rng() % 3);
                array_insert(int, seq.good_latch_values, k, g);
                array_insert(int, seq.faulty_latch_values, k, y);
                gs.push_back(g == 0 ? 0 : ~0u); // 2, unknown, reads as 1
                fs.push_back(y == 0 ? 0 : ~0u);
            }
            unsigned seed = (unsigned)rng();
            // A fresh seed for each fault keeps its replay independent of how many draws earlier
            // calls made.
            std::srand(seed);
            int expect = 0;
            fo::vec pattern;
            for (int attempt = 0; attempt < 2 && expect == 0; attempt++) {
                // All frames of an attempt are drawn before the first is simulated, so the number
                // of draws does not depend on where detection happens.
                std::vector<fo::vec> frames = replay_frames(L, width);
                // A second attempt starts again from the given latch values, not from the state
                // where the first one ended.
                fo::vec g = gs, y = fs;
                for (int t = 0; t < L && expect == 0; t++) {
                    fo::vec go = m.frame(frames[t], g);
                    fo::vec yo = m.frame(frames[t], y, fo::stuck::of(f));
                    int bit = fo::detecting_bit(go, yo, nullptr);
                    if (bit >= 0) {
                        // Counted from 1, as 0 stands for failure: detection in the first frame
                        // gives 1.
                        expect = t + 1;
                        // The pattern takes the detecting bit from all L frames, including those
                        // after the detection, and widens it to whole words.
                        for (const fo::vec &v : frames) {
                            fo::vec w;
                            for (fo::word x : v)
                                w.push_back((x >> bit) & 1 ? ~0u : 0);
                            pattern.insert(pattern.end(), w.begin(), w.end());
                        }
                    }
                }
            }
            std::srand(seed);
            int got = atpg_random_propagation(f, info, c.sim, &seq);
            EXPECT_EQ(got, expect);
            if (expect > 0) {
                successes++;
                // The array may be longer than the sequence, so only its first L vectors are
                // compared.
                ASSERT_GE(array_n(seq.prop_vectors), L);
                fo::vec have;
                for (int t = 0; t < L; t++) {
                    atpg_word_t *v = array_fetch(atpg_word_t *, seq.prop_vectors, t);
                    have.insert(have.end(), v, v + width);
                }
                EXPECT_EQ(have, pattern);
            } else {
                failures++;
            }
        }
        for (int t = 0; t < array_n(seq.prop_vectors); t++)
            util_release(array_fetch(atpg_word_t *, seq.prop_vectors, t));
        array_free(seq.prop_vectors);
        array_free(seq.good_latch_values);
        array_free(seq.faulty_latch_values);
        lsDestroy(info->faults, atpg_fault_free);
        info->faults = nullptr;
        held.reset();
        network_free(net);
    }
    // Makes sure that both outcomes occurred often enough for the comparisons above to mean
    // something.
    EXPECT_GT(successes, 50);
    EXPECT_GT(failures, 5);
}

} // namespace
