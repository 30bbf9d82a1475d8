// Reuse of earlier tests after the network changed: each fault against the
// test that detected it before, 32 faults at once with one fault per bit,
// then every stored test against the remaining faults, 32 tests at once.
// And reverse fault simulation, which keeps of a finished test set, newest
// first, only the tests that detect a fault no newer test detects.
#include "verify/atpg.h"

#include <algorithm>
#include <vector>

namespace {

// Each fault of the list takes the test stored under its key, if any.
void attach_stored_tests(lsList faults, st_table *test_table) {
    // The key is a local passed by address, so the table has to match keys by content. A fault
    // without an entry keeps the sequence pointer it had, and own_test_groups skips it if that is
    // null.
    for (ls_item *item = faults->first; item != nullptr; item = item->next) {
        atpg_fault_t *fault = (atpg_fault_t *)item->data;
        fault_info_t key = fault_info_of(fault);
        atpg_sequence_t *sequence;
        if (st_lookup(test_table, &key, &sequence))
            fault->sequence = sequence;
    }
}

// Releases every fault of the list whose `detected` is set.
void release_detected(lsList faults) {
    ls_item *next;
    for (ls_item *item = faults->first; item != nullptr; item = next) {
        // The successor is read first because removal takes the item out of the list.
        next = item->next;
        atpg_fault_t *fault = (atpg_fault_t *)item->data;
        if (fault->detected) {
            lsRemoveItem(item, &fault);
            atpg_fault_free(fault);
        }
    }
}

// Copies the table's keys into a vector, so that a caller can delete from the table while walking
// the result. The order is that of the table; callers that need another order must sort.
std::vector<atpg_sequence_t *> stored_sequences(atpg_info_t *info) {
    std::vector<atpg_sequence_t *> out;
    st_generator *gen = st_gen_start(info->sequence_table);
    atpg_sequence_t *sequence;
    while (st_gen_next(gen, &sequence, nullptr))
        out.push_back(sequence);
    st_gen_release(gen);
    return out;
}

// The array holds the same pointers as the vector, so freeing it leaves the sequences alone.
array_t *as_array(const std::vector<atpg_sequence_t *> &sequences) {
    array_t *a = array_alloc(sizeof(atpg_sequence_t *), (int)sequences.size());
    for (size_t k = 0; k < sequences.size(); k++)
        array_insert(atpg_sequence_t *, a, (int)k, sequences[k]);
    return a;
}

// Groups of up to 32 faults of `faults` that have a sequence, each group in
// bit_faults (NULL after the last); `run` simulates one group.
template <class Run> void own_test_groups(atpg_sim_info_t *ss_info, lsList faults, Run run) {
    // `length` is the longest sequence of the current group: sequences of 3, 7 and 5 vectors make
    // `run` simulate 7 frames.
    int filled = 0, length = 0;
    auto flush = [&]() {
        // Clears what a fuller group left in the upper slots; otherwise a difference in those bits
        // would be credited to a fault of an earlier group.
        for (int b = filled; b < ATPG_WORD_BITS; b++)
            ss_info->bit_faults[b] = nullptr;
        run(length);
        filled = 0;
        length = 0;
    };
    // The list must not change while groups are built, so `run` only marks faults and the callers
    // release them after the last group.
    for (ls_item *item = faults->first; item != nullptr; item = item->next) {
        atpg_fault_t *fault = (atpg_fault_t *)item->data;
        if (fault->sequence == nullptr)
            continue;
        ss_info->bit_faults[filled++] = fault;
        length = std::max(length, array_n(fault->sequence->vectors));
        if (filled == ATPG_WORD_BITS)
            flush();
    }
    // The last group may be partly filled: 40 faults with sequences make one group of 32 and one
    // of 8.
    if (filled > 0)
        flush();
}

void release_list(lsList detected) {
    lsDestroy(detected, atpg_fault_free);
}

} // namespace

// Bit b of `differ` is set when any primary output differs between the two machines in that bit.
// With one output, good 0101 and faulty 0001 give 0100, so bit_faults[2] is detected. The flag is
// only set, never cleared, so calls for successive frames add up.
void atpg_parallel_compare(atpg_sim_info_t *ss_info, atpg_word_t *good, atpg_word_t *faulty) {
    atpg_word_t differ = 0;
    for (int i = 0; i < ss_info->n_real_po; i++)
        differ |= good[i] ^ faulty[i];
    for (int b = 0; b < ATPG_WORD_BITS; b++) {
        atpg_fault_t *fault = ss_info->bit_faults[b];
        if (fault != nullptr && ((differ >> b) & 1) != 0)
            fault->detected = 1;
    }
}

// Also compares the latch words, so a fault counts as detected when it merely reaches a latch
// input. That fits a single frame, where no later frame could carry the difference to an output.
void atpg_comb_parallel_compare(atpg_sim_info_t *ss_info, atpg_word_t *good, atpg_word_t *faulty) {
    atpg_word_t differ = 0;
    for (int i = 0; i < ss_info->n_latch + ss_info->n_real_po; i++)
        differ |= good[i] ^ faulty[i];
    for (int b = 0; b < ATPG_WORD_BITS; b++) {
        atpg_fault_t *fault = ss_info->bit_faults[b];
        if (fault != nullptr && ((differ >> b) & 1) != 0)
            fault->detected = 1;
    }
}

// Simulates each fault only against its own test, in step with the 31 others of its group. The
// good and faulty machines are separate evaluations with separate states, because each bit carries
// a different test and has no bit to spare for a common good machine.
void atpg_simulate_own_tests(atpg_info_t *info, atpg_sim_info_t *ss_info) {
    own_test_groups(ss_info, info->faults, [&](int length) {
        atpg_pack_fault_sequences(ss_info, length, ss_info->n_real_pi);
        // Both machines restart from the initial latch values for each group; otherwise the final
        // state of the previous group would leak in.
        for (int k = 0; k < ss_info->n_latch; k++)
            ss_info->good_state[k] = ss_info->faulty_state[k] = ss_info->latch_init[k];
        for (int t = 0; t < length; t++) {
            atpg_word_t *vector = array_fetch(atpg_word_t *, ss_info->word_vectors, t);
            atpg_sim_evaluate_network(ss_info, vector, ss_info->good_state, ss_info->good_po);
            // The faults are present only for the second evaluation. They must be gone again
            // before the next frame evaluates the good machine.
            atpg_inject_parallel_faults(ss_info);
            atpg_sim_evaluate_network(ss_info, vector, ss_info->faulty_state, ss_info->faulty_po);
            atpg_remove_parallel_faults(ss_info);
            atpg_parallel_compare(ss_info, ss_info->good_po, ss_info->faulty_po);
        }
        atpg_reset_word_vectors(ss_info);
    });
    // Faults are freed only now, when no group still has to walk the list.
    release_detected(info->faults);
}

// The single-frame counterpart of atpg_simulate_own_tests: there is no state to carry over, the
// vector is n_pi words wide instead of n_real_pi, and the group length is ignored.
void atpg_comb_simulate_own_tests(atpg_info_t *info, atpg_sim_info_t *ss_info) {
    own_test_groups(ss_info, info->faults, [&](int) {
        atpg_pack_fault_sequences(ss_info, 1, ss_info->n_pi);
        atpg_word_t *vector = array_fetch(atpg_word_t *, ss_info->word_vectors, 0);
        atpg_comb_evaluate(ss_info, vector, ss_info->all_good_po);
        atpg_inject_parallel_faults(ss_info);
        atpg_comb_evaluate(ss_info, vector, ss_info->all_faulty_po);
        atpg_remove_parallel_faults(ss_info);
        atpg_comb_parallel_compare(ss_info, ss_info->all_good_po, ss_info->all_faulty_po);
    });
    release_detected(info->faults);
}

// Works in two steps: own tests first, which shrinks the fault list cheaply, then every stored
// sequence against what remains and against `untested`. Detected faults are freed, so pointers to
// them must not be kept across this call.
void atpg_simulate_previous_tests(atpg_info_t *info, atpg_sim_info_t *ss_info,
                                  atpg_sim_info_t *exdc_info, st_table *test_table,
                                  lsList untested) {
    attach_stored_tests(info->faults, test_table);
    atpg_simulate_own_tests(info, ss_info);
    std::vector<atpg_sequence_t *> stored = stored_sequences(info);
    // One length serves all blocks, the longest stored sequence, even when a block holds only
    // shorter ones.
    int length = 0;
    for (atpg_sequence_t *s : stored)
        length = std::max(length, array_n(s->vectors));
    array_t *sequences = as_array(stored);
    int n = (int)stored.size();
    // 70 stored tests give the blocks 0 to 31, 32 to 63 and 64 to 69.
    for (int first = 0; first < n; first += ATPG_WORD_BITS) {
        int end = std::min(n, first + ATPG_WORD_BITS);
        atpg_pack_tests(ss_info, sequences, first, end, length, ss_info->n_real_pi);
        lsList detected = atpg_fault_simulate(ss_info, exdc_info, ss_info->word_vectors,
                                              info->faults, nullptr, 0);
        atpg_list_append(detected, atpg_fault_simulate(ss_info, exdc_info, ss_info->word_vectors,
                                                       untested, nullptr, 0));
        // This frees the faults themselves, so the simulation must already have taken them out of
        // both lists.
        release_list(detected);
        atpg_reset_word_vectors(ss_info);
    }
    array_free(sequences);
}

// Same two steps as atpg_simulate_previous_tests, but with one frame per test and all n_pi inputs
// packed.
void atpg_quick_fault_simulate(atpg_info_t *info, atpg_sim_info_t *ss_info,
                               atpg_sim_info_t *exdc_info, st_table *test_table, lsList untested) {
    attach_stored_tests(info->faults, test_table);
    atpg_comb_simulate_own_tests(info, ss_info);
    std::vector<atpg_sequence_t *> stored = stored_sequences(info);
    array_t *sequences = as_array(stored);
    int n = (int)stored.size();
    for (int first = 0; first < n; first += ATPG_WORD_BITS) {
        int end = std::min(n, first + ATPG_WORD_BITS);
        atpg_pack_tests(ss_info, sequences, first, end, 1, ss_info->n_pi);
        lsList detected =
            atpg_comb_fault_simulate(ss_info, exdc_info, ss_info->word_vectors, info->faults);
        atpg_list_append(detected, atpg_comb_fault_simulate(ss_info, exdc_info,
                                                            ss_info->word_vectors, untested));
        release_list(detected);
        atpg_reset_word_vectors(ss_info);
    }
    array_free(sequences);
}

// The good machine shares the word with up to 31 faulty ones. For an output word 0xFFFFFFFB, bit
// 31 is 1, so it is compared with all ones; the result is 4, and the fault in bit 2 is detected.
void atpg_parallel_detect(atpg_word_t *outputs, atpg_fault_t **bit_faults, int n_words) {
    atpg_word_t differ = 0;
    for (int i = 0; i < n_words; i++) {
        // Every bit against bit 31, the good machine.
        atpg_word_t good = (outputs[i] >> 31) & 1 ? ALL_ONE : 0;
        differ |= outputs[i] ^ good;
    }
    for (int b = 0; b < ATPG_WORD_BITS - 1; b++)
        if (bit_faults[b] != nullptr && ((differ >> b) & 1) != 0)
            bit_faults[b]->detected = 1;
}

// Runs one sequence on 31 faults at a time and moves the detected ones from `faults` to the
// returned list, which the caller must release.
lsList atpg_sequence_fault_simulate(atpg_sim_info_t *ss_info, atpg_sequence_t *sequence,
                                    lsList faults) {
    atpg_fault_t **bits = ss_info->bit_faults;
    // Slot 31 stays null throughout, so no fault is injected into the good machine's bit.
    bits[ATPG_WORD_BITS - 1] = nullptr;
    auto run = [&](int filled) {
        for (int b = filled; b < ATPG_WORD_BITS - 1; b++)
            bits[b] = nullptr;
        // One injection lasts for all frames, since the good machine travels in bit 31 and needs
        // no evaluation of its own.
        atpg_inject_parallel_faults(ss_info);
        // Despite its name, good_state holds the latches of all 32 machines here; they start equal
        // and drift apart as faults take effect.
        for (int k = 0; k < ss_info->n_latch; k++)
            ss_info->good_state[k] = ss_info->latch_init[k];
        for (int t = 0; t < array_n(sequence->vectors); t++) {
            // The stored vectors are used unpacked, so each input word must hold the same value in
            // all its bits; otherwise machines would differ from bit 31 without a fault.
            atpg_sim_evaluate_network(ss_info, array_fetch(atpg_word_t *, sequence->vectors, t),
                                      ss_info->good_state, ss_info->good_po);
            atpg_parallel_detect(ss_info->good_po, bits, ss_info->n_real_po);
        }
        atpg_remove_parallel_faults(ss_info);
    };
    int filled = 0;
    for (ls_item *item = faults->first; item != nullptr; item = item->next) {
        bits[filled++] = (atpg_fault_t *)item->data;
        if (filled == ATPG_WORD_BITS - 1) {
            run(filled);
            filled = 0;
        }
    }
    if (filled > 0)
        run(filled);

    lsList detected = lsNewList();
    ls_item *next;
    // Moving is left until all groups have run, so the walk that fills the groups sees an
    // unchanged list.
    for (ls_item *item = faults->first; item != nullptr; item = next) {
        next = item->next;
        atpg_fault_t *fault = (atpg_fault_t *)item->data;
        if (!fault->detected)
            continue;
        fault->status = TESTED;
        fault->sequence = sequence;
        sequence->n_covered++;
        lsRemoveItem(item, &fault);
        lsNewEnd(detected, fault);
    }
    return detected;
}

// Sorts descending, newest first: serials 3 and 7 give 1 - 0 = 1, which puts 7 ahead. Comparing
// instead of subtracting cannot overflow.
int atpg_compare_sequence_index(const void *a, const void *b) {
    const atpg_sequence_t *x = *(atpg_sequence_t *const *)a;
    const atpg_sequence_t *y = *(atpg_sequence_t *const *)b;
    return (y->serial > x->serial) - (y->serial < x->serial);
}

// Puts the longest sequence first and treats equal lengths as equal.
int atpg_compare_sequence_length(const void *a, const void *b) {
    int x = array_n((*(atpg_sequence_t *const *)a)->vectors);
    int y = array_n((*(atpg_sequence_t *const *)b)->vectors);
    return (y > x) - (y < x);
}

// Must be called with no undecided faults left. It rebuilds the fault list, replays the tests
// newest first and puts back into sequence_table only those that detect something; the others are
// freed.
void atpg_reverse_fault_simulation(atpg_info_t *info, atpg_sim_info_t *ss_info) {
    long start = util_cpu_msec();
    util_assert_text(lsLength(info->faults) == 0, "lsLength(info->faults) == 0", "atpg_fsi");
    lsDestroy(info->faults, atpg_fault_free);
    atpg_create_fault_list(info);
    int count = lsLength(info->faults);
    // Goes round the list once by taking from the front and putting kept faults at the end. The
    // count is fixed beforehand, and the order survives: a, b, c with b excluded becomes a, c.
    for (int k = 0; k < count; k++) {
        atpg_fault_t *fault;
        lsDelBegin(info->faults, &fault);
        fault_info_t key = fault_info_of(fault);
        if (st_is_member(info->excluded_fault_table, &key))
            atpg_fault_free(fault);
        else
            lsNewEnd(info->faults, fault);
    }

    std::vector<atpg_sequence_t *> tests = stored_sequences(info);
    // Empties the table so that only useful tests return to it; `tests` holds the pointers
    // meanwhile.
    for (atpg_sequence_t *s : tests)
        st_delete(info->sequence_table, &s, nullptr);
    std::stable_sort(tests.begin(), tests.end(), [](atpg_sequence_t *a, atpg_sequence_t *b) {
        return atpg_compare_sequence_index(&a, &b) < 0;
    });
    size_t next = 0;
    while (next < tests.size()) {
        // `next` moves on before the simulation, so after the break it points at the first test
        // not yet tried, where the final loop starts freeing.
        atpg_sequence_t *sequence = tests[next++];
        lsList detected = atpg_sequence_fault_simulate(ss_info, sequence, info->faults);
        if (lsLength(detected) == 0)
            atpg_sequence_free(sequence);
        else
            st_insert(info->sequence_table, sequence, 0);
        release_list(detected);
        if (lsLength(info->faults) == 0)
            break;
    }
    // Without product machines some rebuilt faults may have no test, and they are dropped. With
    // them, the kept tests must cover every fault that was not excluded.
    if (!info->options->product_machines) {
        lsDestroy(info->faults, atpg_fault_free);
        info->faults = lsNewList();
    } else {
        util_assert_text(lsLength(info->faults) == 0, "lsLength(info->faults) == 0", "atpg_fsi");
    }
    // These older tests were never simulated: no fault was left for them to detect.
    for (; next < tests.size(); next++)
        atpg_sequence_free(tests[next]);
    info->time_info->time_reverse_fault_simulation += (int)(util_cpu_msec() - start);
}
