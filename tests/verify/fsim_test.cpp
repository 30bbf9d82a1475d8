// Word-parallel fault simulation against the scalar simulator of
// fsim_oracle.h: the sequential simulator (detected set, order, frame and
// bit), with and without a don't-care network; the single-vector simulator;
// test verification and the simulation of a justification sequence; tests
// cut out of patterns; packed tests with per-bit lengths; the detection
// rule as a table.
#include "atpg_support.h"
#include "capture.h"
#include "fsim_oracle.h"

#include "verify/seq_info.h"

#include <algorithm>

namespace {

// Runs networks, fault lists and input patterns through the word-parallel fault simulator and
// through the scalar machines of fo, and requires the same results from both. One word carries a
// separate pattern in each bit, so a detection is named by a frame and a bit. sim_case builds the
// network, both simulators and the fault list. Tests that compare a whole fault list copy its
// pointers before the run, because a run moves detected faults out of it. The remaining tests
// check the detection rule on hand-made words and the order and depth of the cone walks.
constexpr atpg_word_t ONE = ALL_ONE;

// Every fault of every node except the stems of constants, whose stored
// word the masks would overwrite (the checkpoint list never makes them).
void make_faults(atpg_info_t *info) {
    array_t *dfs = network_dfs(info->network);
    atpg_create_full_fault_list(info, dfs);
    array_free(dfs);
    ls_item *next;
    // The successor is read before the item can be removed, because the loop could not continue
    // from an item that has left the list. A null fanin marks a fault on the node's own output, so
    // faults on fanin lines stay in the list whatever the node's function is.
    for (ls_item *item = info->faults->first; item != nullptr; item = next) {
        next = item->next;
        atpg_fault_t *f = (atpg_fault_t *)item->data;
        int kind = node_function(f->node);
        if (f->fanin == nullptr && (kind == NODE_0 || kind == NODE_1)) {
            // Removal hands the fault back through f, and from then on the list no longer releases
            // it, so it is freed here.
            lsRemoveItem(item, &f);
            atpg_fault_free(f);
        }
    }
}

// Copies the pointers in list order without taking ownership. The copy keeps its order and indices
// when a simulation later moves faults to another list, which lets expected results be matched by
// index. Its pointers dangle once the list that holds the faults is destroyed.
std::vector<atpg_fault_t *> faults_of(lsList list) {
    std::vector<atpg_fault_t *> out;
    for (ls_item *item = list->first; item != nullptr; item = item->next)
        out.push_back((atpg_fault_t *)item->data);
    return out;
}

// Copies each vector into a block of its own, so the array does not depend on the std::vector it
// came from. The extra word keeps the allocation size above zero for a vector of width zero. The
// caller releases the result with free_frames, which frees the blocks before the array.
array_t *new_frames(const std::vector<fo::vec> &frames) {
    array_t *a = array_alloc(sizeof(atpg_word_t *), 0);
    for (const fo::vec &v : frames) {
        atpg_word_t *w = ALLOC(atpg_word_t, v.size() + 1);
        std::copy(v.begin(), v.end(), w);
        array_insert_last(atpg_word_t *, a, w);
    }
    return a;
}

void free_frames(array_t *a) {
    for (int t = 0; t < array_n(a); t++)
        util_release(array_fetch(atpg_word_t *, a, t));
    array_free(a);
}

// With single set, each word is all zeros or all ones, so every bit position carries the same
// pattern. Otherwise the bits are independent and one frame holds a different pattern per bit.
std::vector<fo::vec> random_frames(std::mt19937 &rng, int n, int width, bool single) {
    std::vector<fo::vec> out(n, fo::vec(width));
    for (fo::vec &v : out)
        for (fo::word &w : v)
            w = single ? (rng() % 2 ? ONE : 0) : (fo::word)rng();
    return out;
}

// A generated network compiled, with its fault list and, on request, a
// matched don't-care network.
struct sim_case {
    network_t *net;
    network_t *dc = nullptr;
    av::compiled *care;
    av::compiled *exdc = nullptr;
    fo::machine *m;
    fo::dont_care *dcm = nullptr;

    // The order matters: the don't-care network is derived from net and set up against the care
    // info before it is compiled, and the two compiled simulators are matched before either is
    // used. The scalar don't-care model is built on the scalar machine, so that machine comes
    // first.
    sim_case(std::mt19937 &rng, int latches, bool with_dc) {
        net = av::atpg_network(rng, {5, latches, 25, 3, 3});
        care = new av::compiled(net);
        if (with_dc) {
            dc = av::dc_over(net, rng);
            atpg_setup_exdc(dc, care->info);
            exdc = new av::compiled(dc);
            EXPECT_EQ(atpg_match_exdc(exdc->sim, care->sim), 1);
        }
        m = new fo::machine(net);
        if (dc != nullptr)
            dcm = new fo::dont_care(*m, dc);
        make_faults(care->info);
    }
    ~sim_case() {
        // Faults and sequences are released while the info that holds them still exists. The
        // compiled objects and scalar machines go next, and the networks they were built from go
        // last.
        lsDestroy(care->info->faults, atpg_fault_free);
        av::release_sequences(care->info);
        delete dcm;
        delete m;
        delete exdc;
        delete care;
        if (dc != nullptr)
            network_free(dc);
        network_free(net);
    }
    atpg_sim_info_t *sim() { return care->sim; }
    atpg_sim_info_t *exdc_sim() { return exdc != nullptr ? exdc->sim : nullptr; }
    // A simulation leaves only undetected faults in the list, so another run over the complete set
    // needs a new list. Faults come out in the same order as before, which callers rely on when
    // they reuse expectations by index; pointers taken from the old list are dead.
    void rebuild_faults() {
        lsDestroy(care->info->faults, atpg_fault_free);
        make_faults(care->info);
    }
};

TEST(AtpgFaultSimulate, AgreesWithTheScalarMachinesOnSetFrameBitAndOrder) {
    std::mt19937 rng(42);
    struct variant {
        int latches;
        bool dc;
    };
    for (variant v : {variant{0, false}, variant{0, true}, variant{3, false}, variant{3, true}})
        for (int trial = 0; trial < 6; trial++) {
            SCOPED_TRACE("latches " + std::to_string(v.latches) + " dc " + std::to_string(v.dc) +
                         " trial " + std::to_string(trial));
            stream_capture out(stream_capture::OUT);
            sim_case c(rng, v.latches, v.dc);
            const int n_frames = 4;
            // Trials 2 and 5 use the same pattern in all bits; the other four use independent
            // bits.
            std::vector<fo::vec> frames =
                random_frames(rng, n_frames, c.sim()->n_real_pi, trial % 3 == 2);
            // Taken before the simulation, while the list is still complete; expect[i] below
            // belongs to all[i].
            std::vector<atpg_fault_t *> all = faults_of(c.care->info->faults);
            std::vector<fo::detection> expect;
            for (atpg_fault_t *f : all)
                expect.push_back(fo::first_detection(*c.m, c.dcm, frames, fo::stuck::of(f)));

            // Detected in frame order, list order within a frame.
            std::vector<size_t> order;
            for (size_t i = 0; i < all.size(); i++)
                if (expect[i].frame >= 0)
                    order.push_back(i);
            // The sort has to be stable to keep list order among equal frames. If faults 0, 1 and
            // 2 are first seen in frames 2, 0 and 2, the order is 1, 0, 2.
            std::stable_sort(order.begin(), order.end(),
                             [&](size_t a, size_t b) { return expect[a].frame < expect[b].frame; });
            array_t *a = new_frames(frames);
            lsList detected =
                atpg_fault_simulate(c.sim(), c.exdc_sim(), a, c.care->info->faults, nullptr, 0);
            std::vector<atpg_fault_t *> got = faults_of(detected);
            ASSERT_EQ(got.size(), order.size());
            for (size_t k = 0; k < order.size(); k++) {
                EXPECT_EQ(got[k], all[order[k]]) << k;
                EXPECT_EQ(got[k]->detect_bit, expect[order[k]].bit) << k;
            }
            for (atpg_fault_t *f : faults_of(c.care->info->faults))
                EXPECT_EQ(expect[std::find(all.begin(), all.end(), f) - all.begin()].frame, -1);

            // Every test cut out of the patterns detects the faults credited
            // to it, and only patterns that detected something make one.
            int serial = 0;
            // Faults sharing a detecting bit share a test, so the number of tests is the number of
            // distinct bits: detections at bits 3, 3 and 9 must give two sequences and leave
            // serial at 2.
            atpg_extract_test_sequences(c.care->info, c.sim(), detected, a, &serial,
                                        c.sim()->n_real_pi);
            std::set<int> bits;
            for (atpg_fault_t *f : got) {
                bits.insert(f->detect_bit);
                ASSERT_NE(f->sequence, nullptr);
                EXPECT_EQ(f->detected, 1);
                std::vector<fo::vec> test = fo::frames_of(f->sequence->vectors, c.sim()->n_real_pi);
                EXPECT_EQ(test.size(), (size_t)n_frames);
                // The replay takes no don't-care model. That is enough, because a difference that
                // counted outside the don't-cares is still a difference at an output without them.
                EXPECT_GE(fo::sequence_detects(*c.m, test, fo::stuck::of(f)), 0);
            }
            EXPECT_EQ(st_count(c.care->info->sequence_table), (int)bits.size());
            EXPECT_EQ(serial, (int)bits.size());
            // This frees the faults that got points to, and rebuild_faults frees the undetected
            // rest. From here on only the size of all and the index-based expect may be used.
            lsDestroy(detected, atpg_fault_free);

            // The frame: with the first T frames exactly the faults first
            // seen before T are detected.
            for (int T = 1; T < n_frames; T++) {
                c.rebuild_faults();
                std::vector<atpg_fault_t *> fresh = faults_of(c.care->info->faults);
                ASSERT_EQ(fresh.size(), all.size());
                array_t *prefix = new_frames({frames.begin(), frames.begin() + T});
                lsList d = atpg_fault_simulate(c.sim(), c.exdc_sim(), prefix, c.care->info->faults,
                                               nullptr, 0);
                std::vector<atpg_fault_t *> list = faults_of(d);
                std::set<atpg_fault_t *> seen(list.begin(), list.end());
                for (size_t i = 0; i < fresh.size(); i++)
                    EXPECT_EQ(seen.count(fresh[i]) == 1,
                              expect[i].frame >= 0 && expect[i].frame < T)
                        << "fault " << i << " T " << T;
                lsDestroy(d, atpg_fault_free);
                free_frames(prefix);
            }
            free_frames(a);
            // Masks are back in the no-fault state and no mark is left.
            for (int i = 0; i < c.sim()->n_nodes; i++) {
                // An OR with 0 and an AND with all ones leave a value unchanged, so these mask
                // values mean that no fault is injected. A mask left over from one fault would
                // distort the simulation of the next.
                atpg_node_t &s = c.sim()->nodes[i];
                EXPECT_EQ(s.or_mask, 0u);
                EXPECT_EQ(s.and_mask, ONE);
                EXPECT_EQ(s.visited, 0);
                for (int k = 0; k < s.n_fanin; k++)
                    EXPECT_TRUE(s.fanin_or_mask[k] == 0 && s.fanin_and_mask[k] == ONE);
            }
        }
}

TEST(AtpgFaultSimulate, SingleVectorSimulatorAgreesOverTheNumberedEnds) {
    std::mt19937 rng(7);
    for (int latches : {0, 3})
        for (bool with_dc : {false, true})
            for (int trial = 0; trial < 5; trial++) {
                SCOPED_TRACE("latches " + std::to_string(latches) + " dc " +
                             std::to_string(with_dc) + " trial " + std::to_string(trial));
                stream_capture out(stream_capture::OUT);
                sim_case c(rng, latches, with_dc);
                // The vector spans n_pi and not n_real_pi: a single combinational evaluation
                // carries no state over from an earlier frame, so all input values have to come
                // from the vector.
                fo::vec vector = random_frames(rng, 1, c.sim()->n_pi, false)[0];
                std::vector<atpg_fault_t *> all = faults_of(c.care->info->faults);
                fo::vec good = c.m->comb(vector);
                fo::vec dcw;
                if (c.dcm != nullptr)
                    dcw = c.dcm->comb(vector);
                std::vector<int> expect;
                for (atpg_fault_t *f : all)
                    expect.push_back(fo::detecting_bit(good, c.m->comb(vector, fo::stuck::of(f)),
                                                       c.dcm != nullptr ? &dcw : nullptr));
                array_t *a = new_frames({vector});
                lsList detected =
                    atpg_comb_fault_simulate(c.sim(), c.exdc_sim(), a, c.care->info->faults);
                std::vector<atpg_fault_t *> got = faults_of(detected);
                // With a single vector the detected faults keep list order, so k walks got while i
                // walks all. For expected bits -1, 4 and 0, got must hold all[1] and then all[2],
                // and k ends at 2. The check after the loop catches detections that were not
                // expected.
                size_t k = 0;
                for (size_t i = 0; i < all.size(); i++) {
                    if (expect[i] < 0)
                        continue;
                    ASSERT_LT(k, got.size());
                    EXPECT_EQ(got[k], all[i]) << i;
                    EXPECT_EQ(got[k]->detect_bit, expect[i]) << i;
                    k++;
                }
                EXPECT_EQ(k, got.size());
                EXPECT_EQ(lsLength(c.care->info->faults), (int)(all.size() - got.size()));
                lsDestroy(detected, atpg_fault_free);
                free_frames(a);
            }
}

// A bare sequential record with the buffers the simulations use.
struct seq_buffers {
    // Value-initialised, so fields the constructor does not set start as zero or null. The latch
    // value arrays start empty, which lets a test tell whether the simulation wrote to them.
    seq_info_t rec{};
    explicit seq_buffers(const std::vector<fo::vec> &just) {
        rec.just_vectors = new_frames(just);
        rec.prop_vectors = array_alloc(sizeof(atpg_word_t *), 0);
        rec.good_latch_values = array_alloc(sizeof(int), 0);
        rec.faulty_latch_values = array_alloc(sizeof(int), 0);
    }
    ~seq_buffers() {
        free_frames(rec.just_vectors);
        // Freed frame by frame like just_vectors, so vectors added during a simulation are
        // released along with the array.
        free_frames(rec.prop_vectors);
        array_free(rec.good_latch_values);
        array_free(rec.faulty_latch_values);
    }
    std::vector<int> values(array_t *a) {
        std::vector<int> out;
        for (int i = 0; i < array_n(a); i++)
            out.push_back(array_fetch(int, a, i));
        return out;
    }
};

TEST(AtpgFaultSimulate, VerifyAndJustificationSimulationAgreeWithTheScalarMachines) {
    std::mt19937 rng(5);
    for (int latches : {0, 3})
        for (int trial = 0; trial < 5; trial++) {
            SCOPED_TRACE("latches " + std::to_string(latches) + " trial " + std::to_string(trial));
            stream_capture out(stream_capture::OUT);
            sim_case c(rng, latches, false);
            int width = c.sim()->n_real_pi;
            for (atpg_fault_t *f : faults_of(c.care->info->faults)) {
                std::vector<fo::vec> vectors =
                    random_frames(rng, 1 + (int)(rng() % 4), width, true);
                // The sequence itself lives on the stack; only its vectors are allocated, so only
                // they are freed after the check.
                atpg_sequence_t seq{new_frames(vectors), 0, 0};
                fo::stuck s = fo::stuck::of(f);
                EXPECT_EQ(atpg_verify_test(c.sim(), f, &seq),
                          fo::sequence_detects(*c.m, vectors, s) >= 0 ? 1 : 0);
                free_frames(seq.vectors);

                // The first vector that shows the fault at an output or in
                // the next state.
                int expect = -1;
                bool at_output = false;
                fo::vec good_state = c.m->init, faulty_state = c.m->init;
                for (size_t t = 0; t < vectors.size() && expect < 0; t++) {
                    fo::vec g = c.m->frame(vectors[t], good_state);
                    fo::vec y = c.m->frame(vectors[t], faulty_state, s);
                    // frame() advances the state it is given, so the states compared here are
                    // those after vector t. The expected result counts from 1: a first difference
                    // at t = 1 gives 2, and no difference leaves -1. A difference at an output
                    // takes precedence over one in the state. The loop then stops, leaving both
                    // states as they were after the deciding vector for the latch check below.
                    if (g != y || good_state != faulty_state) {
                        expect = (int)t + 1;
                        at_output = g != y;
                    }
                }
                seq_buffers b(vectors);
                // Cleared first, so that the flag checked below reflects this call alone.
                f->detected = 0;
                EXPECT_EQ(atpg_simulate_propagation(c.sim(), f, &b.rec), expect);
                EXPECT_EQ(f->detected, at_output ? 1 : 0);
                // Latch values are expected only when the fault reached the next state but no
                // output. If it showed at an output, or nowhere, the good values must stay empty.
                if (expect > 0 && !at_output) {
                    std::vector<int> gv, fv;
                    for (size_t k = 0; k < good_state.size(); k++) {
                        // All bit positions run the same test, so a state word reduces to one
                        // latch value by asking whether it is nonzero.
                        gv.push_back(good_state[k] != 0);
                        fv.push_back(faulty_state[k] != 0);
                    }
                    EXPECT_EQ(b.values(b.rec.good_latch_values), gv);
                    EXPECT_EQ(b.values(b.rec.faulty_latch_values), fv);
                } else {
                    EXPECT_EQ(array_n(b.rec.good_latch_values), 0);
                }
                f->detected = 0;
            }
        }
}

TEST(AtpgFaultSimulate, PackedTestsCountOnlyInsideTheirOwnLength) {
    std::mt19937 rng(3);
    for (int trial = 0; trial < 6; trial++) {
        SCOPED_TRACE(trial);
        stream_capture out(stream_capture::OUT);
        sim_case c(rng, 3, false);
        atpg_sim_info_t *sim = c.sim();
        int width = sim->n_real_pi;
        // Tests of 1 to 4 vectors in the first n bits; the other bits see
        // ALL_ONE inputs throughout.
        int n = 5 + (int)(rng() % 27);
        // n lies between 5 and 31, so at least one bit of the word has no test behind it.
        array_t *tests = array_alloc(sizeof(atpg_sequence_t *), n);
        int longest = 0;
        for (int k = 0; k < n; k++) {
            int len = 1 + (int)(rng() % 4);
            longest = std::max(longest, len);
            atpg_sequence_t *s = ALLOC(atpg_sequence_t, 1);
            *s = {new_frames(random_frames(rng, len, width, true)), 0, 0};
            array_insert(atpg_sequence_t *, tests, k, s);
            // Registering the sequence in the table keeps it with the info, which is why only the
            // tests array is freed at the end. Entry k of bit_sequences ties bit k to its test,
            // and detected faults are credited through it.
            st_insert(c.care->info->sequence_table, s, 0);
            sim->bit_sequences[k] = s;
        }
        atpg_pack_tests(sim, tests, 0, n, longest, width);
        std::vector<fo::vec> frames = fo::frames_of(sim->word_vectors, width);
        ASSERT_EQ(frames.size(), (size_t)longest);

        std::vector<atpg_fault_t *> all = faults_of(c.care->info->faults);
        std::vector<fo::detection> expect;
        for (atpg_fault_t *f : all) {
            fo::vec gs = c.m->init, fs = c.m->init;
            fo::detection d;
            for (int t = 0; t < longest && d.frame < 0; t++) {
                // Bit k counts in frame t only while test k is longer than t. For lengths 1, 3 and
                // 2 the mask is 0x7 in frame 0, 0x6 in frame 1 and 0x2 in frame 2.
                fo::word allowed = 0;
                for (int k = 0; k < n; k++)
                    if (array_n(array_fetch(atpg_sequence_t *, tests, k)->vectors) > t)
                        allowed |= 1u << k;
                // Both machines step on all bits in every frame; the mask limits only which
                // differences count, not how the states evolve.
                fo::vec g = c.m->frame(frames[t], gs),
                        y = c.m->frame(frames[t], fs, fo::stuck::of(f));
                int bit = fo::detecting_bit(g, y, nullptr, allowed);
                if (bit >= 0)
                    d = {t, bit};
            }
            expect.push_back(d);
        }
        c.care->info->options->verbosity = 1;
        // Drops earlier output, so the text compared below is the report of this simulation alone.
        out.take();
        atpg_fault_simulate_tests(c.care->info, sim, nullptr, n);
        std::vector<int> covered(n, 0);
        int n_detected = 0;
        for (size_t i = 0; i < all.size(); i++) {
            if (expect[i].frame < 0)
                continue;
            n_detected++;
            covered[expect[i].bit]++;
            // Detected faults move to the tested list and are not freed, so the pointers in all
            // can still be read here.
            EXPECT_EQ(all[i]->sequence, sim->bit_sequences[expect[i].bit]) << i;
        }
        EXPECT_EQ(lsLength(c.care->info->tested), n_detected);
        EXPECT_EQ(out.text(), "fault simulation covered " + std::to_string(n_detected) + "\n");
        for (int k = 0; k < n; k++)
            EXPECT_EQ(array_fetch(atpg_sequence_t *, tests, k)->n_covered, covered[k]) << k;
        array_free(tests);
        atpg_reset_word_vectors(sim);
        for (const fo::vec &v : fo::frames_of(sim->word_vectors, width))
            EXPECT_EQ(v, fo::vec(width, ONE));
    }
}

TEST(AtpgFaultSimulate, DetectionRule) {
    struct row {
        const char *what;
        std::vector<atpg_word_t> good, faulty, dc; // dc empty: none
        int frame;
        std::vector<int> lengths; // per-bit sequence lengths; empty: none
        int detected, bit;
    };
    // Words are tried from the highest index down, and the lowest qualifying bit of the first word
    // that has one is reported. A bit qualifies if good and faulty differ there, the don't-care
    // bit is 0 and, when sequences are given, its sequence is longer than the frame. In the
    // don't-care per bit row, 0x6 without 0x2 leaves 0x4, hence bit 2. In the row with lengths 2
    // and 3 at frame 2, bit 0 fails because 2 is not above 2, so bit 1 is reported.
    const row rows[] = {
        {"no difference", {5, 6}, {5, 6}, {}, 0, {}, 0, -1},
        {"lowest bit of a word", {0x0}, {0x50}, {}, 0, {}, 1, 4},
        {"the highest word decides", {0, 0, 0}, {0x1, 0x0, 0x80}, {}, 0, {}, 1, 7},
        {"all ones don't care hides a word", {0, 0}, {0x1, 0x80}, {0, ONE}, 0, {}, 1, 0},
        {"don't care per bit", {0}, {0x6}, {0x2}, 0, {}, 1, 2},
        {"everything hidden", {0}, {ONE}, {ONE}, 0, {}, 0, -1},
        {"bit 31", {0}, {0x80000000u}, {}, 0, {}, 1, 31},
        {"a sequence too short", {0}, {0x3}, {}, 2, {2, 3}, 1, 1},
        {"no sequence long enough", {0}, {0x3}, {}, 3, {2, 3}, 0, -1},
        {"bits beyond the sequences", {0}, {0xC}, {}, 0, {1, 1}, 0, -1},
        {"a word whose bits do not qualify gives way to a lower word",
         {0, 0},
         {0x1, 0x4},
         {},
         0,
         {1, 1},
         1,
         0},
    };
    for (const row &r : rows) {
        atpg_fault_t f{};
        // Rows without a detection expect -1 here, so a bit written in spite of a negative result
        // would show up.
        f.detect_bit = -1;
        std::vector<atpg_sequence_t> seqs(r.lengths.size());
        std::vector<atpg_sequence_t *> ptrs;
        for (size_t b = 0; b < r.lengths.size(); b++) {
            // Only the number of vectors matters to the rule, so the entries are null and freeing
            // the array is enough.
            seqs[b].vectors = array_alloc(sizeof(atpg_word_t *), 0);
            for (int t = 0; t < r.lengths[b]; t++)
                array_insert_last(atpg_word_t *, seqs[b].vectors, nullptr);
            ptrs.push_back(&seqs[b]);
        }
        std::vector<atpg_word_t> good = r.good, faulty = r.faulty, dc = r.dc;
        int got = atpg_fault_detected(&f, good.data(), faulty.data(),
                                      dc.empty() ? nullptr : dc.data(), (int)good.size(), r.frame,
                                      ptrs.empty() ? nullptr : ptrs.data(), (int)ptrs.size());
        EXPECT_EQ(got, r.detected) << r.what;
        EXPECT_EQ(f.detect_bit, r.bit) << r.what;
        // The combinational variant takes neither a frame nor sequences, so it must agree just on
        // the rows that give no lengths.
        if (r.lengths.empty()) {
            EXPECT_EQ(atpg_comb_fault_detected(&f, good.data(), faulty.data(),
                                               dc.empty() ? nullptr : dc.data(), (int)good.size()),
                      r.detected)
                << r.what;
        }
        for (atpg_sequence_t &s : seqs)
            array_free(s.vectors);
    }
}

// A chain of 10^5 buffers: the cone walks run on an explicit stack.
TEST(AtpgFaultSimulate, DeepChainsNeedNoDeepRecursion) {
    network_t *net = network_alloc();
    node_t *a = nb::input(net, "a");
    node_t *prev = a;
    for (int k = 0; k < 100000; k++)
        prev = nb::gate(net, ("b" + std::to_string(k)).c_str(), {prev}, {"1"});
    nb::output(net, prev, "o");
    {
        // The inner block destroys the compiled form before the network it was built from is
        // freed.
        av::compiled c(net);
        atpg_create_fault_list(c.info);
        ASSERT_EQ(lsLength(c.info->faults), 2);
        // The word has both ones and zeros, so a line stuck at 0 shows in the one bits and a line
        // stuck at 1 in the zero bits. A single frame therefore detects both faults.
        atpg_word_t w = 0x0F0F0F0F;
        array_t *frames = new_frames({{w}});
        lsList d = atpg_fault_simulate(c.sim, nullptr, frames, c.info->faults, nullptr, 0);
        EXPECT_EQ(lsLength(d), 2);
        lsDestroy(d, atpg_fault_free);
        free_frames(frames);
        lsDestroy(c.info->faults, atpg_fault_free);
    }
    network_free(net);
}

} // namespace

namespace {

// The cone walks: the union of the events' transitive fanouts, each node
// after all of its fanouts in the union, the marks set until the caller's
// evaluation clears them.
TEST(AtpgFaultSimulate, EventOrderIsAPostOrderOfTheUnionOfTheCones) {
    std::mt19937 rng(23);
    for (int trial = 0; trial < 10; trial++) {
        stream_capture out(stream_capture::OUT);
        network_t *net = av::atpg_network(rng, {5, 2, 30, 3, 3});
        {
            av::compiled c(net);
            atpg_sim_info_t *sim = c.sim;
            // The one to three events may name the same node twice or have overlapping cones; want
            // is a set, so a shared node is expected once.
            int n = 1 + (int)(rng() % 3);
            std::set<node_t *> want;
            for (int e = 0; e < n; e++) {
                int index = (int)(rng() % (unsigned)sim->n_nodes);
                sim->events[e] = index;
                node_t *node = sim->nodes[index].node;
                want.insert(node);
                array_t *tfo = network_tfo(node, 1073741824);
                for (int i = 0; i < array_n(tfo); i++)
                    want.insert(array_fetch(node_t *, tfo, i));
                array_free(tfo);
            }
            int count = atpg_events_order(sim, 0, n);
            std::map<node_t *, int> at;
            // Maps each node to its position. If count equals the size of want and every wanted
            // node is found here, eval_order has no duplicates and no extra nodes.
            for (int i = 0; i < count; i++)
                at[sim->nodes[sim->eval_order[i]].node] = i;
            EXPECT_EQ((size_t)count, want.size());
            for (node_t *node : want) {
                ASSERT_EQ(at.count(node), 1u) << node->name;
                EXPECT_EQ(sim->nodes[node->work_index].visited, 1);
                // Fanouts sit at lower positions, so an evaluation that needs fanins first has to
                // read eval_order from the end.
                for (node_t *fo : av::fanouts(node))
                    EXPECT_LT(at.at(fo), at.at(node)) << node->name << " " << fo->name;
            }
            // No evaluation runs here, so the test clears the marks itself before starting the
            // next walk.
            for (int i = 0; i < count; i++)
                sim->nodes[sim->eval_order[i]].visited = 0;
            // One node alone: its cone from position 0.
            int root = sim->events[0];
            int alone = atpg_comb_cone_order(sim, root);
            // Everything else in the cone is a transitive fanout of the root, so the root must
            // come last.
            EXPECT_EQ(sim->eval_order[alone - 1], root);
            for (int i = 0; i < alone; i++)
                sim->nodes[sim->eval_order[i]].visited = 0;
        }
        network_free(net);
    }
}

} // namespace
