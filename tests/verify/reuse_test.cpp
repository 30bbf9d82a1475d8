// Reuse of earlier tests and reverse fault simulation against the scalar
// machines: which faults leave the lists (each fault against its own test,
// 32 at once, then every stored test, the unused bits of a last group at
// ALL_ONE), and which tests a newest-first compaction keeps.
#include "capture.h"
#include "redund_support.h"

#include <algorithm>
#include <memory>
#include <set>

namespace {

// Checks two uses of stored tests against an oracle built on the scalar machines: releasing faults
// that earlier tests detect, and thinning the test table itself. Each trial compiles a random
// network, fills the sequence table with random tests and works out the expected survivors before
// the simulator runs, because the run changes the fault lists and the table. The outcome is then
// read back from those same lists and compared by address. Teardown keeps one order: faults and
// sequences first, then the compiled record, then the network it was built from.
constexpr atpg_word_t ONE = ALL_ONE;

// Stores one word array per frame and enters the test in the table under its own address. The
// extra word keeps the allocation above zero bytes for a vector of width 0. The returned pointer
// is a second reference, as teardown reaches the test through the table.
atpg_sequence_t *stored_test(atpg_info_t *info, const std::vector<fo::vec> &vectors, int serial) {
    atpg_sequence_t *s = ALLOC(atpg_sequence_t, 1);
    s->vectors = array_alloc(sizeof(atpg_word_t *), 0);
    for (const fo::vec &v : vectors) {
        atpg_word_t *w = ALLOC(atpg_word_t, v.size() + 1);
        std::copy(v.begin(), v.end(), w);
        array_insert_last(atpg_word_t *, s->vectors, w);
    }
    s->n_covered = 0;
    s->serial = serial;
    st_insert(info->sequence_table, s, 0);
    return s;
}

std::vector<fo::vec> vectors_of(atpg_sequence_t *s, int width) {
    return fo::frames_of(s->vectors, width);
}

// Each word is 0 or ALL_ONE, so all 32 bit positions carry the same pattern and a test stands for
// a single sequence, the form that the detection helpers of rr read.
std::vector<fo::vec> random_vectors(std::mt19937 &rng, int n, int width) {
    std::vector<fo::vec> out((size_t)n, fo::vec((size_t)width));
    for (fo::vec &v : out)
        for (fo::word &w : v)
            w = rng() % 2 ? ONE : 0;
    return out;
}

// Copies the pointers in list order, so the snapshot survives moves between lists but not the
// freeing of a fault.
std::vector<atpg_fault_t *> faults_of(lsList list) {
    std::vector<atpg_fault_t *> out;
    for (ls_item *item = list->first; item != nullptr; item = item->next)
        out.push_back((atpg_fault_t *)item->data);
    return out;
}

std::vector<atpg_sequence_t *> table_order(atpg_info_t *info) {
    std::vector<atpg_sequence_t *> out;
    st_generator *gen;
    atpg_sequence_t *s;
    st_foreach_item(info->sequence_table, gen, &s, nullptr) out.push_back(s);
    return out;
}

struct reuse_case {
    // Chooses the single-vector check, whose vectors cover latch outputs as well as real inputs.
    // Otherwise tests are sequences over the real inputs alone, run from the initial state.
    bool quick;
    int latches;
    int stored; // tests in the run's table
};

class PreviousTests : public testing::TestWithParam<reuse_case> {};

TEST_P(PreviousTests, ReleaseExactlyTheFaultsAStoredTestDetects) {
    const reuse_case &p = GetParam();
    stream_capture notes(stream_capture::OUT);
    // Gives each parameter row its own seed: {false, 3, 33} yields 900 + 330 + 3 = 1233, and
    // {true, 3, 64} yields 900 + 640 + 3 + 5 = 1548.
    std::mt19937 rng(900 + 10 * p.stored + p.latches + (p.quick ? 5 : 0));
    for (int trial = 0; trial < 4; trial++) {
        network_t *net = av::atpg_network(rng, {6, p.latches, 30, 3, 3});
        // Held by pointer so that reset() can destroy the record before network_free takes the
        // network away.
        auto held = std::make_unique<av::compiled>(net);
        av::compiled &c = *held;
        atpg_info_t *info = c.info;
        fo::machine m(net);
        atpg_create_fault_list(info);
        int width = p.quick ? info->n_pi : info->n_real_pi;
        std::vector<atpg_sequence_t *> tests;
        for (int k = 0; k < p.stored; k++) {
            // Several frames make a difference only when latches carry state from one to the next,
            // so other tests get one frame.
            int length = p.quick || p.latches == 0 ? 1 : 1 + (int)(rng() % 3);
            tests.push_back(stored_test(info, random_vectors(rng, length, width), 0));
        }
        st_table *test_table = st_new_table(fault_info_compare, fault_info_hash);
        std::vector<fault_info_t> keys;
        // The table below keeps addresses of elements of this vector. Reserving room for every
        // fault stops push_back from moving them and leaving the table with dangling keys.
        keys.reserve((size_t)lsLength(info->faults));
        lsList untested = lsNewList();
        std::vector<atpg_fault_t *> all = faults_of(info->faults);
        for (atpg_fault_t *f : all) {
            keys.push_back(fault_info_of(f));
            // About two faults in three get a test of their own, and several faults may share one.
            // It is picked at random, so it need not detect the fault.
            if (!tests.empty() && rng() % 3 != 0)
                st_insert(test_table, &keys.back(), tests[rng() % tests.size()]);
        }
        // A few faults wait in the untested list: stored tests only.
        std::set<atpg_fault_t *> waiting;
        for (ls_item *item = info->faults->first, *next; item != nullptr; item = next) {
            // Fetched first, because lsRemoveItem takes the current item out of the list.
            next = item->next;
            if (rng() % 6 == 0) {
                atpg_fault_t *f;
                lsRemoveItem(item, &f);
                lsNewEnd(untested, f);
                waiting.insert(f);
            }
        }

        // What the scalar machines expect, before the faults go.
        auto padded = [&](std::vector<fo::vec> v, size_t length) {
            // Fills a short test up with ALL_ONE frames. A fault seen only in such a frame still
            // counts as detected, so the oracle has to replay the padding too.
            while (v.size() < length)
                v.push_back(fo::vec((size_t)width, ONE));
            return v;
        };
        // The quick variant looks at the first vector only and observes latch inputs as well as
        // real outputs. The other variant observes real outputs over all frames.
        auto detects = [&](const std::vector<std::vector<fo::vec>> &seqs, fo::stuck s) {
            if (!p.quick)
                return rr::some_sequence_detects(m, seqs, s);
            std::vector<fo::vec> vectors;
            for (const auto &q : seqs)
                vectors.push_back(q[0]);
            return rr::some_vector_detects(m, vectors, s);
        };
        std::vector<atpg_sequence_t *> order = table_order(info);
        size_t longest = 0;
        for (atpg_sequence_t *s : order)
            longest = std::max(longest, (size_t)array_n(s->vectors));
        // Own tests in groups of 32 faults of the list, each padded to the
        // longest of its group.
        std::set<atpg_fault_t *> expected;
        std::vector<std::pair<atpg_fault_t *, atpg_sequence_t *>> own;
        // Reads the list after the move above, so a waiting fault is not tried against its own
        // test even if the table has one for it.
        for (atpg_fault_t *f : faults_of(info->faults)) {
            fault_info_t key = fault_info_of(f);
            atpg_sequence_t *s;
            if (st_lookup(test_table, &key, &s))
                own.push_back({f, s});
        }
        // The grouping matters because it sets the padding. With 70 entries the groups are 0 to
        // 31, 32 to 63 and 64 to 69, and a one-frame test grows to three frames only if its own
        // group holds a three-frame test.
        for (size_t g = 0; g < own.size(); g += 32) {
            size_t end = std::min(own.size(), g + 32), length = 0;
            for (size_t k = g; k < end; k++)
                length = std::max(length, (size_t)array_n(own[k].second->vectors));
            for (size_t k = g; k < end; k++)
                if (detects({padded(vectors_of(own[k].second, width), length)},
                            fo::stuck::of(own[k].first)))
                    expected.insert(own[k].first);
        }
        std::vector<std::vector<fo::vec>> replays;
        for (atpg_sequence_t *s : order)
            replays.push_back(padded(vectors_of(s, width), longest));
        // With 33 tests the second group uses one bit, and the other 31 act as one more test of
        // ALL_ONE frames. With 0, 32 or 64 tests no group is partly filled and nothing is added.
        if (order.size() % 32 != 0)
            replays.push_back(padded({}, std::max<size_t>(longest, 1))); // the unused bits
        // Goes over the snapshot taken before the move, so the waiting faults are tried against
        // every stored test as well.
        for (atpg_fault_t *f : all)
            if (detects(replays, fo::stuck::of(f)))
                expected.insert(f);
        std::set<atpg_fault_t *> expected_left;
        for (atpg_fault_t *f : all)
            if (!expected.count(f))
                expected_left.insert(f);

        if (p.quick)
            atpg_quick_fault_simulate(info, c.sim, nullptr, test_table, untested);
        else
            atpg_simulate_previous_tests(info, c.sim, nullptr, test_table, untested);
        std::set<atpg_fault_t *> left;
        for (atpg_fault_t *f : faults_of(info->faults))
            left.insert(f);
        for (atpg_fault_t *f : faults_of(untested)) {
            // The untested list may shrink but must not receive a fault that was in the main list.
            EXPECT_TRUE(waiting.count(f));
            left.insert(f);
        }
        EXPECT_EQ(left, expected_left) << "trial " << trial;
        if (p.stored > 0) {
            // Guards against a trial in which nothing is detected and the set comparison above
            // proves little. Without stored tests all faults must remain, so that case is left
            // out.
            EXPECT_LT(left.size(), all.size());
        }
        // The masks are back in the no-fault state.
        for (int i = 0; i < c.sim->n_nodes; i++) {
            EXPECT_EQ(c.sim->nodes[i].or_mask, 0u);
            EXPECT_EQ(c.sim->nodes[i].and_mask, ONE);
        }

        lsDestroy(untested, atpg_fault_free);
        lsDestroy(info->faults, atpg_fault_free);
        // Cleared so that the record is not destroyed with a pointer to the list just freed.
        info->faults = nullptr;
        st_release_table(test_table);
        av::release_sequences(info);
        held.reset();
        network_free(net);
    }
}

// The counts sit around the group size of 32: no test, a partly filled group (5), one test beyond
// a full group (33), and exactly full groups (32 and 64).
INSTANTIATE_TEST_SUITE_P(Runs, PreviousTests,
                         testing::Values(reuse_case{false, 0, 0}, reuse_case{false, 0, 33},
                                         reuse_case{false, 3, 5}, reuse_case{false, 3, 33},
                                         reuse_case{true, 0, 32}, reuse_case{true, 3, 64}));

// Newest first, a test stays when it detects a fault no newer test does;
// excluded faults do not count.
TEST(ReverseFaultSimulation, KeepsOnlyTestsThatDetectSomethingNew) {
    stream_capture notes(stream_capture::OUT);
    for (int latches : {0, 2}) {
        std::mt19937 rng(77 + latches);
        for (int trial = 0; trial < 4; trial++) {
            network_t *net = av::atpg_network(rng, {6, latches, 30, 3, 3});
            auto held = std::make_unique<av::compiled>(net);
            av::compiled &c = *held;
            atpg_info_t *info = c.info;
            fo::machine m(net);
            // Random tests may leave faults uncovered. With this option at 1 that ends in the
            // failed assertion which the death test below expects.
            info->options->product_machines = 0;
            atpg_create_fault_list(info);
            std::vector<fault_info_t> all_keys;
            std::vector<fo::stuck> live;
            for (atpg_fault_t *f : faults_of(info->faults)) {
                fault_info_t key = fault_info_of(f);
                if (rng() % 5 == 0) {
                    // The table keeps the pointer, so the key needs storage that outlives this
                    // loop step.
                    fault_info_t *copy = ALLOC(fault_info_t, 1);
                    *copy = key;
                    st_insert(info->excluded_fault_table, copy, 0);
                } else {
                    // Recorded as a scalar stuck line, because the fault itself is freed with the
                    // list just below.
                    live.push_back(fo::stuck::of(f));
                }
            }
            lsDestroy(info->faults, atpg_fault_free);
            info->faults = lsNewList();

            std::vector<atpg_sequence_t *> tests;
            std::vector<std::vector<fo::vec>> vectors;
            for (int k = 0; k < 40; k++) {
                vectors.push_back(
                    random_vectors(rng, latches ? 1 + (int)(rng() % 3) : 1, info->n_real_pi));
                // Random serials make age independent of the order of insertion. They can collide,
                // which is settled after the sort.
                tests.push_back(stored_test(info, vectors.back(), 100 + (int)(rng() % 1000)));
            }
            std::vector<size_t> by_serial(tests.size());
            for (size_t k = 0; k < tests.size(); k++)
                by_serial[k] = k;
            // by_serial maps a rank to a test, rank 0 being the newest. The renumbering below
            // keeps that order: rank 0 gets serial 2000 and rank 39 gets 1961.
            std::stable_sort(by_serial.begin(), by_serial.end(), [&](size_t a, size_t b) {
                return tests[a]->serial > tests[b]->serial;
            });
            // Equal serials keep the table's order, which the oracle cannot
            // know: keep them distinct.
            for (size_t k = 0; k < by_serial.size(); k++)
                tests[by_serial[k]]->serial = 2000 - (int)k;
            // Which tests detect each live fault, newest first.
            std::vector<std::vector<char>> hits(live.size(), std::vector<char>(tests.size(), 0));
            for (size_t i = 0; i < live.size(); i++)
                for (size_t first = 0; first < by_serial.size(); first += 32) {
                    std::vector<std::vector<fo::vec>> group;
                    // Filled in rank order, so bit k of the result belongs to rank first + k: in
                    // the second group, bit 3 is rank 35.
                    for (size_t k = first; k < std::min(by_serial.size(), first + 32); k++)
                        group.push_back(vectors[by_serial[k]]);
                    // Counts only a test's own frames, so a short test earns no credit from frames
                    // that longer ones in its group add.
                    fo::word bits = rr::detecting_sequences(m, group, live[i]);
                    for (size_t k = 0; k < group.size(); k++)
                        hits[i][first + k] = (bits >> k) & 1;
                }
            std::set<atpg_sequence_t *> kept;
            std::vector<char> covered(live.size(), 0);
            size_t n_covered = 0;
            // A greedy pass from newest to oldest: a test is kept if it hits a live fault not yet
            // covered. Once all are covered no older test could add anything, so the loop may
            // stop.
            for (size_t r = 0; r < by_serial.size() && n_covered < live.size(); r++) {
                bool news = false;
                for (size_t i = 0; i < live.size(); i++)
                    if (!covered[i] && hits[i][r]) {
                        covered[i] = 1;
                        n_covered++;
                        news = true;
                    }
                if (news)
                    kept.insert(tests[by_serial[r]]);
            }

            atpg_reverse_fault_simulation(info, c.sim);
            // Read from the table again, since a test that is not kept must have left it.
            std::vector<atpg_sequence_t *> left = table_order(info);
            EXPECT_EQ(std::set<atpg_sequence_t *>(left.begin(), left.end()), kept);
            EXPECT_EQ(lsLength(info->faults), 0);
            // stored_test set this count to 0, so a positive value comes from the run.
            for (atpg_sequence_t *s : left)
                EXPECT_GT(s->n_covered, 0);
            lsDestroy(info->faults, atpg_fault_free);
            info->faults = nullptr;
            av::release_sequences(info);
            held.reset();
            network_free(net);
        }
    }
}

TEST(ReverseFaultSimulationDeathTest, AnUncoveredFaultWithProductMachinesFails) {
    network_t *net = network_alloc();
    node_t *a = nb::input(net, "a"), *b = nb::input(net, "b");
    nb::output(net, nb::gate(net, "g", {a, b}, {"11"}), "o");
    {
        // The inner scope ends the record's life before network_free.
        av::compiled c(net);
        c.info->options->product_machines = 1;
        // The list is empty and no test has been stored. The assertion can therefore fail only on
        // faults that the call itself puts into the list.
        c.info->faults = lsNewList();
        // The statement runs in a child process, so the list in this process is untouched and
        // still has to be freed below.
        EXPECT_DEATH(
            atpg_reverse_fault_simulation(c.info, c.sim),
            "Failed assertion lsLength\\(info->faults\\) == 0 at line [0-9]+ of `atpg_fsi'");
        lsDestroy(c.info->faults, atpg_fault_free);
        c.info->faults = nullptr;
    }
    network_free(net);
}

} // namespace
