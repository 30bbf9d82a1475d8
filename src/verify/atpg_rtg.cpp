// Random test generation: passes of 32 random sequences fault-simulated
// until they stop paying off; and random propagation of an excited fault
// from a pair of good and faulty states.
#include "shell/shell.h"
#include "verify/atpg.h"
#include "verify/seq_info.h"

#include <cstdlib>

namespace {

// A pass that detects fewer faults than this is a poor one; two in a row
// end random test generation.
constexpr int kPoorPass = 10;

// Every word of every frame random, frames and words from the last to the
// first.
void fill_random(array_t *frames, int width) {
    // The order decides which random number lands in which word, so changing it changes the tests
    // that a given seed produces.
    for (int t = array_n(frames) - 1; t >= 0; t--) {
        atpg_word_t *vector = array_fetch(atpg_word_t *, frames, t);
        for (int j = width - 1; j >= 0; j--)
            vector[j] = atpg_random_word();
    }
}

// Spreads one latch value over all 32 bits; any nonzero value counts as 1.
atpg_word_t latch_word(array_t *values, int k) {
    return array_fetch(int, values, k) == 0 ? 0 : ALL_ONE;
}

} // namespace

atpg_word_t atpg_random_word() {
    // In unsigned arithmetic: rand reaches 2^31 - 1, and its shifted value
    // does not fit a signed word.
    std::uint32_t r1 = (std::uint32_t)std::rand();
    // One call yields at most 31 bits, so the low halves of two calls are joined: 0x12345678 and
    // 0x0ABCDEF0 give 0x5678DEF0.
    std::uint32_t r2 = (std::uint32_t)std::rand();
    return (atpg_word_t)((r1 << 16) | (r2 & 0xFFFFu));
}

// Returns the faults detected in all passes, for the caller to release. At least one pass runs,
// even with an empty fault list. The frames are refilled for each pass, so a test that is to be
// kept must be extracted within its pass.
lsList atpg_random_test_generation(atpg_info_t *info, atpg_sim_info_t *ss_info,
                                   atpg_sim_info_t *exdc_info, int extract, int *serial) {
    int depth = info->options->rtg_depth;
    int width = ss_info->n_real_pi;
    array_t *frames = array_alloc(sizeof(atpg_word_t *), depth > 0 ? depth : 0);
    for (int t = 0; t < depth; t++)
        array_insert(atpg_word_t *, frames, t, ALLOC(atpg_word_t, width > 0 ? width : 1));
    lsList covered = lsNewList();
    int poor = 0;
    bool stop = false;
    do {
        fill_random(frames, width);
        lsList detected = atpg_fault_simulate(ss_info, exdc_info, frames, info->faults, nullptr, 0);
        atpg_list_append(
            detected, atpg_fault_simulate(ss_info, exdc_info, frames, info->untested, nullptr, 0));
        int n_detected = lsLength(detected);
        if (extract && n_detected > 0) {
            // Comes before the append to `covered`, while `detected` holds just this pass's faults
            // and `frames` still holds the vectors that found them.
            atpg_extract_test_sequences(info, ss_info, detected, frames, serial, width);
            if (info->options->verbosity > 0)
                std::fprintf(zebout, "RTG: covered %d remaining %d\n", n_detected,
                             lsLength(info->faults));
        }
        // Detections of 25, 4, 12, 3 and 0 stop after the fifth pass: the 12 clears the count,
        // then 3 and 0 are two poor passes in a row.
        if (n_detected < kPoorPass)
            stop = ++poor == 2;
        else
            poor = 0;
        atpg_list_append(covered, detected);
    } while (!stop && lsLength(info->faults) > 0);
    for (int t = 0; t < array_n(frames); t++)
        util_release(array_fetch(atpg_word_t *, frames, t));
    array_free(frames);
    return covered;
}

// Returns the number of frames up to and including the detecting one, or 0 if no attempt succeeds.
// On success prop_vectors holds the whole winning sequence.
int atpg_random_propagation(atpg_fault_t *fault, atpg_info_t *info, atpg_sim_info_t *ss_info,
                            seq_info_t *seq_info) {
    array_t *frames = ss_info->random_vectors;
    int length = array_n(frames);
    int width = ss_info->n_real_pi;
    int n_latch = ss_info->n_latch;
    atpg_node_t *nodes = ss_info->nodes;
    for (int attempt = 0; attempt < info->options->random_prop_tries; attempt++) {
        fill_random(frames, width);
        // Every attempt restarts from the same pair of states, copied to all 32 bits; only the
        // random inputs tell the 32 sequences apart.
        for (int k = 0; k < n_latch; k++) {
            ss_info->good_state[k] = latch_word(seq_info->good_latch_values, k);
            fault->state[k] = latch_word(seq_info->faulty_latch_values, k);
        }
        for (int t = 0; t < length; t++) {
            atpg_word_t *vector = array_fetch(atpg_word_t *, frames, t);
            // The good evaluation also leaves its values in the nodes, and the faulty pass below
            // updates only what differs from them.
            atpg_sim_evaluate_network(ss_info, vector, ss_info->good_state, ss_info->good_po);
            atpg_inject_fault(ss_info, fault);
            int n_events = 0;
            for (int k = n_latch - 1; k >= 0; k--) {
                atpg_node_t &q = nodes[ss_info->pi_index[k]];
                // Only latches whose faulty value differs from the good one start an event.
                if (q.value != fault->state[k]) {
                    q.value = fault->state[k];
                    ss_info->events[n_events++] = q.index;
                }
            }
            // The fault site is always an event, because the fault can act there even when all
            // latches agree.
            ss_info->events[n_events++] = fault->node->work_index;
            atpg_evaluate_events(ss_info, n_events);
            atpg_read_outputs(ss_info, ss_info->faulty_po, fault->state);
            // Done before the detection test, so the network is clean on return as well as for the
            // next frame.
            atpg_remove_fault(ss_info, fault);
            if (!atpg_fault_detected(fault, ss_info->good_po, ss_info->faulty_po, nullptr,
                                     ss_info->n_real_po, t, nullptr, 0))
                continue;
            int b = fault->detect_bit;
            // The array only grows: vectors from an earlier call are reused and overwritten.
            while (array_n(seq_info->prop_vectors) < length)
                array_insert_last(atpg_word_t *, seq_info->prop_vectors,
                                  ALLOC(atpg_word_t, width > 0 ? width : 1));
            for (int s = 0; s < length; s++) {
                atpg_word_t *from = array_fetch(atpg_word_t *, frames, s);
                atpg_word_t *to = array_fetch(atpg_word_t *, seq_info->prop_vectors, s);
                // Picks the detecting sequence out of the 32 and widens it to full words: with b =
                // 3, a word 0x8 becomes all ones and 0x7 becomes 0.
                for (int j = 0; j < width; j++)
                    to[j] = ((from[j] >> b) & 1) != 0 ? ALL_ONE : 0;
            }
            return t + 1;
        }
    }
    return 0;
}
