// Test sequences: cutting single tests out of detecting patterns, packing
// stored tests into pattern bits, tests from a SAT solution or from the
// sequential generator's buffers, and the parallel-fault simulations that
// verify a test and follow the good machine (bit 1) and the faulty one
// (bit 0) through a sequence.
#include "foundation/sparse.h"
#include "verify/atpg.h"
#include "verify/sat.h"
#include "verify/seq_info.h"

#include <cstring>

namespace {

// Moves tests between three forms: stored sequences, whose words are 0 or ALL_ONE; word vectors,
// where each bit position carries a test of its own; and the justification and propagation buffers
// of the sequential generator. A stored sequence owns its vectors, so building one copies words
// instead of sharing them. The simulations that follow a fault load the initial state, inject the
// masks, evaluate frame by frame while good_state is replaced by the next state, and remove the
// masks before they return.
atpg_word_t *new_vector(int width, atpg_word_t fill) {
    atpg_word_t *v = ALLOC(atpg_word_t, width > 0 ? width : 1);
    for (int j = 0; j < width; j++)
        v[j] = fill;
    return v;
}

// Returns the stored pointer, so writing through it changes the vector in the array.
atpg_word_t *vector_at(array_t *vectors, int t) {
    return array_fetch(atpg_word_t *, vectors, t);
}

// Appends vectors of `width` zero words until the array holds `length`.
void grow_to(array_t *vectors, int length, int width) {
    while (array_n(vectors) < length)
        array_insert_last(atpg_word_t *, vectors, new_vector(width, 0));
}

// Packs a stored word (0 or ALL_ONE) into one pattern bit of a word.
void pack_word(atpg_word_t &word, atpg_word_t stored, int bit, const char *text,
               const char *source) {
    // Only this bit changes, so tests already packed into other bits of the word survive. A stored
    // 0 has to clear the bit because word vectors start out as all ones.
    atpg_word_t mask = (atpg_word_t)1 << bit;
    if (stored == 0) {
        word &= ~mask;
    } else {
        util_assert_text(stored == ALL_ONE, text, source);
        word |= mask;
    }
}

void pack_sequence(atpg_sim_info_t *ss_info, atpg_sequence_t *sequence, int bit, int width,
                   const char *source) {
    // The word vectors must already have as many frames as the sequence. Frames after its end keep
    // whatever this bit held.
    for (int t = 0; t < array_n(sequence->vectors); t++) {
        atpg_word_t *stored = vector_at(sequence->vectors, t);
        atpg_word_t *word = vector_at(ss_info->word_vectors, t);
        for (int j = 0; j < width; j++)
            pack_word(word[j], stored[j], bit, "vector[j] == ALL_ONE", source);
    }
}

// The parallel-fault machine of one fault: the fault in bit 0, every other
// bit the good machine, the state at the initial state.
void start_fault_machine(atpg_sim_info_t *ss_info, atpg_fault_t *fault) {
    // Empty slots get no masks, which leaves their bits fault free. The slots stay set after
    // injection, since atpg_remove_parallel_faults reads them to find the masks to clear.
    for (int b = 0; b < ATPG_WORD_BITS; b++)
        ss_info->bit_faults[b] = nullptr;
    ss_info->bit_faults[0] = fault;
    // The initial state is copied because each evaluated frame overwrites good_state.
    for (int k = 0; k < ss_info->n_latch; k++)
        ss_info->good_state[k] = ss_info->latch_init[k];
    atpg_inject_parallel_faults(ss_info);
}

// Some word whose bits 0 and 1 differ.
bool bits_differ(const atpg_word_t *words, int n) {
    for (int i = 0; i < n; i++)
        if (((words[i] ^ (words[i] >> 1)) & 1) != 0)
            return true;
    return false;
}

// The number found counts the latch outputs first and the real inputs after them.
int sat_input_number(atpg_sim_info_t *ss_info, const atpg_sat_input_t &sv, const char *source) {
    int ind = -1;
    util_assert_text(st_lookup_int(ss_info->pi_po_table, sv.node, &ind),
                     "st_lookup_int(info->pi_po_table, sv.info, &ind)", source);
    return ind;
}

} // namespace

// Faults and sequence_table entries that point to the sequence are not touched, so they must be
// dropped or redirected separately.
void atpg_sequence_free(atpg_sequence_t *sequence) {
    for (int t = 0; t < array_n(sequence->vectors); t++)
        util_release(vector_at(sequence->vectors, t));
    array_free(sequence->vectors);
    util_release(sequence);
}

void atpg_extract_test_sequences(atpg_info_t *info, atpg_sim_info_t *ss_info, lsList detected,
                                 array_t *frames, int *serial, int width) {
    for (int b = 0; b < ATPG_WORD_BITS; b++)
        ss_info->bit_used[b] = 0;
    // Several faults may share a detecting bit; marking the bits first yields one sequence per bit
    // instead of one per fault.
    for (ls_item *item = detected->first; item != nullptr; item = item->next)
        ss_info->bit_used[((atpg_fault_t *)item->data)->detect_bit] = 1;

    int n_frames = array_n(frames);
    // Bits are cut from the highest down, which also fixes the serials: with *serial at 7 and bits
    // 5 and 2 in use, bit 5 gets 8 and bit 2 gets 9.
    for (int b = ATPG_WORD_BITS - 1; b >= 0; b--) {
        if (!ss_info->bit_used[b])
            continue;
        atpg_sequence_t *sequence = ALLOC(atpg_sequence_t, 1);
        sequence->vectors = array_alloc(sizeof(atpg_word_t *), n_frames);
        for (int t = n_frames - 1; t >= 0; t--) {
            atpg_word_t *frame = vector_at(frames, t);
            atpg_word_t *vector = new_vector(width, 0);
            // One pattern bit is spread over the whole word, so the stored test drives all bit
            // positions alike when it is simulated again.
            for (int j = 0; j < width; j++)
                vector[j] = ((frame[j] >> b) & 1) != 0 ? ALL_ONE : 0;
            array_insert(atpg_word_t *, sequence->vectors, t, vector);
        }
        sequence->n_covered = 0;
        sequence->serial = 0;
        if (serial != nullptr)
            sequence->serial = ++*serial;
        // Entries of unused bits keep their old pointers; the loop below reads only entries that
        // were set here.
        ss_info->bit_sequences[b] = sequence;
        st_insert(info->sequence_table, sequence, 0);
    }

    for (ls_item *item = detected->first; item != nullptr; item = item->next) {
        atpg_fault_t *fault = (atpg_fault_t *)item->data;
        fault->sequence = ss_info->bit_sequences[fault->detect_bit];
        // n_covered started at 0 above, so it ends as the number of detected faults that share
        // this sequence.
        fault->sequence->n_covered++;
        fault->detected = 1;
    }
}

int atpg_verify_test(atpg_sim_info_t *ss_info, atpg_fault_t *fault, atpg_sequence_t *sequence) {
    start_fault_machine(ss_info, fault);
    int found = 0;
    // The state carries over from frame to frame, so the vectors must run in order. The first
    // frame with a differing real output ends the search, and the masks are removed whether or not
    // one was found.
    for (int t = 0; t < array_n(sequence->vectors) && !found; t++) {
        atpg_sim_evaluate_network(ss_info, vector_at(sequence->vectors, t), ss_info->good_state,
                                  ss_info->good_po);
        found = bits_differ(ss_info->good_po, ss_info->n_real_po);
    }
    atpg_remove_parallel_faults(ss_info);
    return found ? 1 : 0;
}

atpg_sequence_t *atpg_comb_test_from_sat(atpg_sim_info_t *ss_info, int n, int bit) {
    if (array_n(ss_info->word_vectors) == 0)
        atpg_grow_word_vectors(ss_info, 1, ss_info->n_pi);
    atpg_word_t *word = vector_at(ss_info->word_vectors, 0);
    atpg_sequence_t *sequence = ALLOC(atpg_sequence_t, 1);
    sequence->vectors = array_alloc(sizeof(atpg_word_t *), 1);
    sequence->n_covered = 0;
    sequence->serial = 0;
    // An input that is not among the first n SAT inputs stays at 1 in the stored test, while its
    // bit in the word vector is left as it was.
    atpg_word_t *vector = new_vector(ss_info->n_pi, ALL_ONE);
    array_insert(atpg_word_t *, sequence->vectors, 0, vector);
    atpg_word_t mask = (atpg_word_t)1 << bit;
    for (int i = 0; i < n; i++) {
        atpg_sat_input_t sv = array_fetch(atpg_sat_input_t, ss_info->sat_inputs, i);
        int ind = sat_input_number(ss_info, sv, "atpg_comb");
        // An unassigned input takes the value 1, like an assigned 1.
        if (sat_get_value(ss_info->sat, sv.literal) == 0) {
            // Here the input number indexes the vector directly, latch outputs included, unlike in
            // atpg_vector_from_sat. The stored vector and the packed bit are written together so
            // that they describe the same test.
            vector[ind] = 0;
            word[ind] &= ~mask;
        } else {
            vector[ind] = ALL_ONE;
            word[ind] |= mask;
        }
    }
    return sequence;
}

void atpg_vector_from_sat(atpg_sim_info_t *ss_info, int n, atpg_word_t *vector) {
    for (int j = 0; j < ss_info->n_real_pi; j++)
        vector[j] = ALL_ONE;
    for (int i = 0; i < n; i++) {
        atpg_sat_input_t sv = array_fetch(atpg_sat_input_t, ss_info->sat_inputs, i);
        int ind = sat_input_number(ss_info, sv, "atpg_util");
        // Latch outputs are no part of an input vector and are skipped; the real inputs move down
        // by n_latch, so with three latches input number 5 writes vector[2].
        if (sat_get_value(ss_info->sat, sv.literal) == 0 && ind >= ss_info->n_latch)
            vector[ind - ss_info->n_latch] = 0;
    }
}

atpg_sequence_t *atpg_make_seq_test(atpg_sim_info_t *ss_info, seq_info_t *seq_info, int just_length,
                                    int prop_length, int width, int bit) {
    int length = just_length + prop_length;
    if (array_n(ss_info->word_vectors) < length)
        atpg_grow_word_vectors(ss_info, length - array_n(ss_info->word_vectors),
                               ss_info->n_real_pi);
    atpg_sequence_t *sequence = ALLOC(atpg_sequence_t, 1);
    sequence->vectors = array_alloc(sizeof(atpg_word_t *), length);
    sequence->n_covered = 0;
    sequence->serial = 0;
    for (int t = 0; t < length; t++) {
        bool just = t < just_length;
        // Justification frames come first: with just_length = 2, frame 2 reads propagation vector
        // 0.
        atpg_word_t *from = just ? vector_at(seq_info->just_vectors, t)
                                 : vector_at(seq_info->prop_vectors, t - just_length);
        atpg_word_t *word = vector_at(ss_info->word_vectors, t);
        atpg_word_t *vector = new_vector(width, 0);
        for (int j = 0; j < width; j++) {
            // The words are copied, so the test stays valid when the generator reuses its buffers.
            vector[j] = from[j];
            pack_word(word[j], from[j], bit,
                      just ? "just_vector[j] == ALL_ONE" : "prop_vector[j] == ALL_ONE",
                      "atpg_util");
        }
        array_insert_last(atpg_word_t *, sequence->vectors, vector);
    }
    return sequence;
}

// Puts the stored vectors in front of the first n justification vectors: X, Y before A, B, C gives
// X, Y, A, B, C. Contents are copied, not pointers, so the stored sequence keeps its own vectors.
// The first n propagation vectors are overwritten and must no longer be needed.
void seq_prepend_vectors(seq_info_t *seq_info, int n, array_t *stored, int width) {
    int m = array_n(stored);
    grow_to(seq_info->just_vectors, m + n, width);
    // The propagation buffer is the scratch area; it must hold n vectors.
    grow_to(seq_info->prop_vectors, n, width);
    size_t bytes = sizeof(atpg_word_t) * (size_t)(width > 0 ? width : 0);
    // The n vectors are saved first because the next loop writes over the front of the same
    // buffer.
    for (int t = 0; t < n; t++)
        std::memcpy(vector_at(seq_info->prop_vectors, t), vector_at(seq_info->just_vectors, t),
                    bytes);
    for (int t = 0; t < m; t++)
        std::memcpy(vector_at(seq_info->just_vectors, t), vector_at(stored, t), bytes);
    for (int t = 0; t < n; t++)
        std::memcpy(vector_at(seq_info->just_vectors, m + t), vector_at(seq_info->prop_vectors, t),
                    bytes);
}

// Returns the number of frames used up to the first visible effect of the fault, or -1 if the
// whole buffer shows none. A positive result covers two cases, a difference at an output and one
// only in the latches; fault->detected is set just for the first.
int atpg_simulate_propagation(atpg_sim_info_t *ss_info, atpg_fault_t *fault, seq_info_t *seq_info) {
    start_fault_machine(ss_info, fault);
    int result = -1;
    for (int t = 0; t < array_n(seq_info->just_vectors); t++) {
        atpg_sim_evaluate_network(ss_info, vector_at(seq_info->just_vectors, t),
                                  ss_info->good_state, ss_info->good_po);
        // Outputs are tested before the state, so a frame that shows both counts as a detection
        // and records no latch values.
        if (bits_differ(ss_info->good_po, ss_info->n_real_po)) {
            fault->detected = 1;
            result = t + 1;
            break;
        }
        // good_state already holds the state after frame t, so the recorded pair is where
        // propagation has to start, at frame t + 1.
        if (bits_differ(ss_info->good_state, ss_info->n_latch)) {
            seq_record_states(seq_info, ss_info->good_state, ss_info->n_latch);
            result = t + 1;
            break;
        }
    }
    atpg_remove_parallel_faults(ss_info);
    return result;
}

void atpg_simulate_sequence_states(atpg_sim_info_t *ss_info, atpg_fault_t *fault,
                                   seq_info_t *seq_info, array_t *vectors) {
    start_fault_machine(ss_info, fault);
    // No frame ends the run early, since the state after the last vector is wanted. With no
    // vectors, the initial state is recorded.
    for (int t = 0; t < array_n(vectors); t++)
        atpg_sim_evaluate_network(ss_info, vector_at(vectors, t), ss_info->good_state,
                                  ss_info->good_po);
    seq_record_states(seq_info, ss_info->good_state, ss_info->n_latch);
    atpg_remove_parallel_faults(ss_info);
}

// Follows the good machine only, so no fault masks may be in place when it is called.
void atpg_sequence_end_state(atpg_sim_info_t *ss_info, atpg_sequence_t *sequence,
                             seq_info_t *seq_info) {
    for (int k = 0; k < ss_info->n_latch; k++)
        ss_info->good_state[k] = ss_info->latch_init[k];
    for (int t = 0; t < array_n(sequence->vectors); t++)
        atpg_sim_evaluate_network(ss_info, vector_at(sequence->vectors, t), ss_info->good_state,
                                  ss_info->good_po);
    for (int k = ss_info->n_latch - 1; k >= 0; k--) {
        atpg_word_t latch_value = ss_info->good_state[k];
        int value = 0;
        if (latch_value != 0) {
            // With initial state and inputs the same in all bits, each latch word must come out as
            // all zeros or all ones; a mixed word means that some bit ran another machine.
            util_assert_text(latch_value == ALL_ONE, "latch_value == ALL_ONE", "atpg_util");
            value = 1;
        }
        array_insert(int, seq_info->good_latch_values, k, value);
    }
}

void seq_record_states(seq_info_t *seq_info, atpg_word_t *state, int n_latch) {
    // Going from the last latch down makes the first insertion extend the arrays to their full
    // length. A state word of 2 records good 1 and faulty 0.
    for (int k = n_latch - 1; k >= 0; k--) {
        array_insert(int, seq_info->good_latch_values, k, (int)((state[k] >> 1) & 1));
        array_insert(int, seq_info->faulty_latch_values, k, (int)(state[k] & 1));
    }
}

// Packs the sequences from first up to, but not including, end. The range may span at most
// ATPG_WORD_BITS tests, or two of them would share a bit, and length must reach the longest of
// them.
void atpg_pack_tests(atpg_sim_info_t *ss_info, array_t *sequences, int first, int end, int length,
                     int width) {
    if (array_n(ss_info->word_vectors) < length)
        atpg_grow_word_vectors(ss_info, length - array_n(ss_info->word_vectors), width);
    for (int k = first; k < end; k++)
        pack_sequence(ss_info, array_fetch(atpg_sequence_t *, sequences, k), k % ATPG_WORD_BITS,
                      width, "atpg_fsi");
}

void atpg_pack_fault_sequences(atpg_sim_info_t *ss_info, int length, int width) {
    if (array_n(ss_info->word_vectors) < length)
        atpg_grow_word_vectors(ss_info, length - array_n(ss_info->word_vectors), width);
    for (int b = 0; b < ATPG_WORD_BITS; b++) {
        atpg_fault_t *fault = ss_info->bit_faults[b];
        // Bit b gets the test of the fault in slot b, the same bit in which
        // atpg_inject_parallel_faults places that fault, so each fault meets its own test. Slots
        // without a fault or a test leave their bit alone.
        if (fault != nullptr && fault->sequence != nullptr)
            pack_sequence(ss_info, fault->sequence, b, width, "atpg_util");
    }
}

// The new words are all ones, the same value an unassigned input gets in tests taken from a SAT
// solution.
void atpg_grow_word_vectors(atpg_sim_info_t *ss_info, int count, int width) {
    for (int i = 0; i < count; i++)
        array_insert_last(atpg_word_t *, ss_info->word_vectors, new_vector(width, ALL_ONE));
}

// The vectors stay allocated and the array keeps its length; only the first n_real_pi words of
// each go back to ones, which wipes the tests packed there.
void atpg_reset_word_vectors(atpg_sim_info_t *ss_info) {
    for (int t = 0; t < array_n(ss_info->word_vectors); t++) {
        atpg_word_t *word = vector_at(ss_info->word_vectors, t);
        for (int j = 0; j < ss_info->n_real_pi; j++)
            word[j] = ALL_ONE;
    }
}
