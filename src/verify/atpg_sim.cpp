// Word-parallel simulation: one clock frame of the good machine, faults
// injected through the masks of the compiled network, the event-driven
// re-evaluation of the cones a fault can change, the detection rule, and the
// sequential and single-vector fault simulators.
#include "shell/shell.h"
#include "verify/atpg.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <utility>
#include <vector>

namespace {

const char *const kSource = "atpg_fsi";

// The explicit stack of the cone walks: (simulation index, next fanout
// position). Kept between walks, so that a warm simulator allocates nothing.
std::vector<std::pair<int, int>> cone_stack;

// The simulation index of the line a fault sits on, and its node record.
atpg_node_t &fault_node(atpg_sim_info_t *ss_info, atpg_fault_t *fault) {
    return ss_info->nodes[fault->node->work_index];
}

void set_masks(atpg_node_t &s, atpg_fault_t *fault, atpg_word_t bits) {
    atpg_word_t &or_mask =
        fault->fanin == nullptr ? s.or_mask : s.fanin_or_mask[fault->fanin_index];
    atpg_word_t &and_mask =
        fault->fanin == nullptr ? s.and_mask : s.fanin_and_mask[fault->fanin_index];
    if (fault->value != 0)
        or_mask |= bits;
    else
        and_mask &= ~bits;
}

void clear_masks(atpg_node_t &s, atpg_fault_t *fault) {
    if (fault->fanin == nullptr) {
        s.or_mask = 0;
        s.and_mask = ALL_ONE;
    } else {
        s.fanin_or_mask[fault->fanin_index] = 0;
        s.fanin_and_mask[fault->fanin_index] = ALL_ONE;
    }
}

// The nodes a change can reach, in simulation order: every root, and every
// node one of whose fanins took a new value. Inside the union of the roots'
// cones this gives exactly the values a full evaluation of the union in
// simulation order gives, because every other node already agrees with its
// fanins: a node whose fanins kept their values would compute its old value
// again. Fanouts come later in simulation order, so the scheduled nodes,
// one bit per simulation index, are taken from the lowest up; the bits stand
// in for the nodes' `visited` marks, which stay 0.
std::vector<std::uint64_t> scheduled, rooted;
int schedule_end; // one past the highest scheduled index

// The fault simulators keep their array of faulty output words in step with
// the output nodes: an output's word can only change when the output is
// evaluated, so only the outputs evaluated for a fault are read again, and
// a bit set per output tells where the faulty word shows a difference (with
// thousands of outputs, reading and comparing them all per fault
// dominated). While `watching`, every evaluated output node's index is
// collected.
bool watching = false;
std::vector<int> evaluated_outputs;
std::vector<int> output_slot; // by simulation index: the output's word, or -1
struct watch_t {
    const atpg_word_t *good, *dont_care; // dont_care may be NULL
    atpg_word_t allowed;
    atpg_word_t *faulty;
    std::vector<std::uint64_t> differing; // by output word
} watch;

// The bits of the patterns whose sequences are long enough to have frame
// `frame` (every bit without sequences).
atpg_word_t allowed_bits(int frame, atpg_sequence_t **sequences, int n_sequences) {
    if (sequences == nullptr)
        return ALL_ONE;
    atpg_word_t allowed = 0;
    for (int b = 0; b < n_sequences && b < ATPG_WORD_BITS; b++)
        if (sequences[b] != nullptr && array_n(sequences[b]->vectors) > frame)
            allowed |= (atpg_word_t)1 << b;
    return allowed;
}

// Starts the watch over the n outputs po_index[first ..] of the record: their
// good words, the don't cares and the allowed bits of the detection rule, and
// the faulty words, copied from the good ones (the nodes hold the good
// values when it starts).
void watch_outputs(atpg_sim_info_t *ss_info, int first, int n, const atpg_word_t *good,
                   const atpg_word_t *dont_care, atpg_word_t allowed, atpg_word_t *faulty) {
    output_slot.assign((size_t)ss_info->n_nodes, -1);
    for (int i = 0; i < n; i++)
        output_slot[(size_t)ss_info->po_index[first + i]] = i;
    std::copy(good, good + n, faulty);
    watch.good = good;
    watch.dont_care = dont_care;
    watch.allowed = allowed;
    watch.faulty = faulty;
    watch.differing.assign(((size_t)n + 63) / 64, 0);
    evaluated_outputs.clear();
    watching = true;
}

atpg_word_t difference(int slot) {
    atpg_word_t d = watch.good[slot] ^ watch.faulty[slot];
    if (watch.dont_care != nullptr)
        d &= ~watch.dont_care[slot];
    return d & watch.allowed;
}

// The words of the outputs evaluated since the last call, into the faulty
// words and the difference bits.
void update_outputs(atpg_sim_info_t *ss_info) {
    for (int index : evaluated_outputs) {
        int slot = output_slot[(size_t)index];
        if (slot < 0)
            continue;
        watch.faulty[slot] = ss_info->nodes[index].value;
        std::uint64_t bit = (std::uint64_t)1 << (slot & 63);
        if (difference(slot) != 0)
            watch.differing[(size_t)slot >> 6] |= bit;
        else
            watch.differing[(size_t)slot >> 6] &= ~bit;
    }
    evaluated_outputs.clear();
}

// atpg_fault_detected over the watched words: the last output that differs,
// its lowest differing bit.
int watched_fault_detected(atpg_fault_t *fault) {
    for (size_t w = watch.differing.size(); w-- > 0;)
        if (watch.differing[w] != 0) {
            int slot = (int)(w << 6) + 63 - std::countl_zero(watch.differing[w]);
            fault->detect_bit = std::countr_zero(difference(slot));
            return 1;
        }
    return 0;
}

inline bool schedule(std::vector<std::uint64_t> &bits, int index) {
    std::uint64_t &word = bits[(size_t)index >> 6];
    std::uint64_t bit = (std::uint64_t)1 << (index & 63);
    if (word & bit)
        return false;
    word |= bit;
    if (index >= schedule_end)
        schedule_end = index + 1;
    return true;
}

void evaluate_changes(atpg_sim_info_t *ss_info, const int *roots, int n_roots) {
    atpg_node_t *nodes = ss_info->nodes;
    size_t words = ((size_t)ss_info->n_nodes + 63) / 64;
    if (scheduled.size() < words) {
        scheduled.resize(words, 0);
        rooted.resize(words, 0);
    }
    int first = ss_info->n_nodes;
    schedule_end = 0;
    for (int r = 0; r < n_roots; r++) {
        schedule(scheduled, roots[r]);
        rooted[(size_t)roots[r] >> 6] |= (std::uint64_t)1 << (roots[r] & 63);
        first = std::min(first, roots[r]);
    }
    for (size_t w = (size_t)first >> 6; w < words && (int)(w << 6) < schedule_end; w++)
        while (scheduled[w] != 0) {
            int b = std::countr_zero(scheduled[w]);
            int index = (int)(w << 6) + b;
            scheduled[w] &= scheduled[w] - 1;
            // A root's fanouts are always visited: an input root was written
            // before the call, so its old value is gone.
            bool root = (rooted[w] >> b) & 1;
            rooted[w] &= ~((std::uint64_t)1 << b);
            atpg_node_t &s = nodes[index];
            atpg_word_t old = s.value;
            s.eval(nodes, index);
            if (watching && s.type == NODE_PO)
                evaluated_outputs.push_back(index);
            if (root || s.value != old)
                for (int k = 0; k < s.n_fanout; k++)
                    schedule(scheduled, s.fanout_index[k]);
        }
}

void evaluate_all(atpg_sim_info_t *ss_info) {
    atpg_node_t *nodes = ss_info->nodes;
    for (int i = 0; i < ss_info->n_nodes; i++)
        nodes[i].eval(nodes, i);
}

// One frame of the don't-care network of a care record, driven in the care
// numbering (latch outputs from the state, real inputs from the vector), its
// words for the care network's real outputs into its good_po. Without latches
// in the care network this is the don't-care network's own frame.
void exdc_frame(atpg_sim_info_t *exdc, atpg_sim_info_t *care, atpg_word_t *vector,
                atpg_word_t *state) {
    atpg_node_t *nodes = exdc->nodes;
    int n_latch = care->n_latch;
    for (int k = n_latch - 1; k >= 0; k--)
        nodes[exdc->pi_index[k]].value = state[k];
    for (int i = 0; i < care->n_real_pi; i++)
        nodes[exdc->pi_index[n_latch + i]].value = vector[i];
    evaluate_all(exdc);
    for (int i = 0; i < care->n_real_po; i++)
        exdc->good_po[i] = nodes[exdc->po_index[n_latch + i]].value;
}

int input_number(atpg_sim_info_t *ss_info, node_t *pi) {
    int id = -1;
    util_assert_text(st_lookup_int(ss_info->pi_po_table, pi, &id),
                     "st_lookup_int(ss_info->pi_po_table, (char *) pi, &id)", kSource);
    return id;
}

void move_item(ls_item *item, lsList to) {
    atpg_fault_t *fault;
    lsRemoveItem(item, &fault);
    lsNewEnd(to, fault);
}

} // namespace

void atpg_sim_evaluate_network(atpg_sim_info_t *ss_info, atpg_word_t *vector, atpg_word_t *state,
                               atpg_word_t *outputs) {
    atpg_node_t *nodes = ss_info->nodes;
    int n_latch = ss_info->n_latch;
    for (int k = n_latch - 1; k >= 0; k--)
        nodes[ss_info->pi_index[k]].value = state[k];
    for (int i = 0; i < ss_info->n_real_pi; i++)
        nodes[ss_info->pi_index[n_latch + i]].value = vector[i];
    evaluate_all(ss_info);
    for (int k = 0; k < n_latch; k++)
        state[k] = nodes[ss_info->po_index[k]].value;
    for (int i = 0; i < ss_info->n_real_po; i++)
        outputs[i] = nodes[ss_info->po_index[n_latch + i]].value;
}

void atpg_inject_fault(atpg_sim_info_t *ss_info, atpg_fault_t *fault) {
    set_masks(fault_node(ss_info, fault), fault, ALL_ONE);
}

void atpg_remove_fault(atpg_sim_info_t *ss_info, atpg_fault_t *fault) {
    clear_masks(fault_node(ss_info, fault), fault);
}

void atpg_inject_parallel_faults(atpg_sim_info_t *ss_info) {
    for (int b = 0; b < ATPG_WORD_BITS; b++) {
        atpg_fault_t *fault = ss_info->bit_faults[b];
        if (fault != nullptr)
            set_masks(fault_node(ss_info, fault), fault, (atpg_word_t)1 << b);
    }
}

void atpg_remove_parallel_faults(atpg_sim_info_t *ss_info) {
    for (int b = 0; b < ATPG_WORD_BITS; b++) {
        atpg_fault_t *fault = ss_info->bit_faults[b];
        if (fault != nullptr)
            clear_masks(fault_node(ss_info, fault), fault);
    }
}

int atpg_cone_order(atpg_sim_info_t *ss_info, int index, int counter) {
    atpg_node_t *nodes = ss_info->nodes;
    if (nodes[index].visited)
        return counter;
    if (cone_stack.capacity() < (size_t)ss_info->n_nodes)
        cone_stack.reserve((size_t)ss_info->n_nodes);
    nodes[index].visited = 1;
    cone_stack.emplace_back(index, 0);
    // Post-order over fanouts in fanout_index order, as the recursive walk
    // would visit them.
    while (!cone_stack.empty()) {
        auto &top = cone_stack.back();
        atpg_node_t &s = nodes[top.first];
        if (top.second < s.n_fanout) {
            int next = s.fanout_index[top.second++];
            if (!nodes[next].visited) {
                nodes[next].visited = 1;
                cone_stack.emplace_back(next, 0);
            }
        } else {
            ss_info->eval_order[counter++] = top.first;
            cone_stack.pop_back();
        }
    }
    return counter;
}

int atpg_events_order(atpg_sim_info_t *ss_info, int counter, int n_events) {
    for (int e = n_events - 1; e >= 0; e--)
        counter = atpg_cone_order(ss_info, ss_info->events[e], counter);
    return counter;
}

void atpg_evaluate_events(atpg_sim_info_t *ss_info, int n_events) {
    evaluate_changes(ss_info, ss_info->events, n_events);
}

void atpg_read_outputs(atpg_sim_info_t *ss_info, atpg_word_t *outputs, atpg_word_t *state) {
    atpg_node_t *nodes = ss_info->nodes;
    int n_latch = ss_info->n_latch;
    for (int k = 0; k < n_latch; k++)
        state[k] = nodes[ss_info->po_index[k]].value;
    for (int i = 0; i < ss_info->n_real_po; i++)
        outputs[i] = nodes[ss_info->po_index[n_latch + i]].value;
}

int atpg_fault_detected(atpg_fault_t *fault, atpg_word_t *good, atpg_word_t *faulty,
                        atpg_word_t *dont_care, int n_words, int frame, atpg_sequence_t **sequences,
                        int n_sequences) {
    atpg_word_t allowed = allowed_bits(frame, sequences, n_sequences);
    for (int w = n_words - 1; w >= 0; w--) {
        atpg_word_t d = (good[w] ^ faulty[w]) & ~(dont_care != nullptr ? dont_care[w] : 0);
        d &= allowed;
        if (d != 0) {
            fault->detect_bit = std::countr_zero(d);
            return 1;
        }
    }
    return 0;
}

lsList atpg_fault_simulate(atpg_sim_info_t *ss_info, atpg_sim_info_t *exdc_info, array_t *frames,
                           lsList faults, atpg_sequence_t **sequences, int n_sequences) {
    atpg_node_t *nodes = ss_info->nodes;
    int n_latch = ss_info->n_latch;
    for (int k = 0; k < n_latch; k++)
        ss_info->good_state[k] = ss_info->latch_init[k];
    lsList detected = lsNewList();
    for (int t = 0; t < array_n(frames); t++) {
        atpg_word_t *vector = array_fetch(atpg_word_t *, frames, t);
        atpg_word_t *dont_care = nullptr;
        if (exdc_info != nullptr) {
            exdc_frame(exdc_info, ss_info, vector, ss_info->good_state);
            dont_care = exdc_info->good_po;
        }
        atpg_sim_evaluate_network(ss_info, vector, ss_info->good_state, ss_info->good_po);
        watch_outputs(ss_info, n_latch, ss_info->n_real_po, ss_info->good_po, dont_care,
                      allowed_bits(t, sequences, n_sequences), ss_info->faulty_po);

        atpg_fault_t *previous = nullptr;
        ls_item *next;
        for (ls_item *item = faults->first; item != nullptr; item = next) {
            next = item->next;
            atpg_fault_t *fault = (atpg_fault_t *)item->data;
            int n_events = 0;
            atpg_inject_fault(ss_info, fault);
            // The previous fault's masks may have forced an input's stored
            // value: put back the value this machine sees.
            if (previous != nullptr) {
                node_t *pi = previous->node;
                if (pi->type == PRIMARY_INPUT) {
                    int id = input_number(ss_info, pi);
                    atpg_word_t value = id >= n_latch ? vector[id - n_latch]
                                        : t == 0      ? ss_info->latch_init[id]
                                                      : fault->state[id];
                    nodes[pi->work_index].value = value;
                }
                ss_info->events[n_events++] = pi->work_index;
            }
            if (t > 0)
                for (int k = n_latch - 1; k >= 0; k--) {
                    atpg_node_t &q = nodes[ss_info->pi_index[k]];
                    if (fault->state[k] != q.value) {
                        q.value = fault->state[k];
                        ss_info->events[n_events++] = q.index;
                    }
                }
            ss_info->events[n_events++] = fault->node->work_index;
            atpg_evaluate_events(ss_info, n_events);
            for (int k = 0; k < n_latch; k++)
                fault->state[k] = nodes[ss_info->po_index[k]].value;
            update_outputs(ss_info);
            atpg_remove_fault(ss_info, fault);
            previous = fault;
            if (watched_fault_detected(fault))
                move_item(item, detected);
        }
        watching = false;
    }
    return detected;
}

// ---------------------------------------------------------------------------
// The single-vector simulator

void atpg_comb_restore_inputs(atpg_sim_info_t *ss_info, atpg_word_t *vector) {
    int n = ss_info->n_latch + ss_info->n_real_pi;
    for (int i = 0; i < n; i++)
        ss_info->nodes[ss_info->pi_index[i]].value = vector[i];
}

void atpg_comb_read_outputs(atpg_sim_info_t *ss_info, atpg_word_t *outputs) {
    int n = ss_info->n_latch + ss_info->n_real_po;
    for (int i = 0; i < n; i++)
        outputs[i] = ss_info->nodes[ss_info->po_index[i]].value;
}

void atpg_comb_evaluate(atpg_sim_info_t *ss_info, atpg_word_t *vector, atpg_word_t *outputs) {
    atpg_comb_restore_inputs(ss_info, vector);
    evaluate_all(ss_info);
    atpg_comb_read_outputs(ss_info, outputs);
}

int atpg_comb_cone_order(atpg_sim_info_t *ss_info, int index) {
    return atpg_cone_order(ss_info, index, 0);
}

void atpg_comb_evaluate_cone(atpg_sim_info_t *ss_info, int index) {
    evaluate_changes(ss_info, &index, 1);
}

int atpg_comb_fault_detected(atpg_fault_t *fault, atpg_word_t *good, atpg_word_t *faulty,
                             atpg_word_t *dont_care, int n_words) {
    return atpg_fault_detected(fault, good, faulty, dont_care, n_words, 0, nullptr, 0);
}

lsList atpg_comb_fault_simulate(atpg_sim_info_t *ss_info, atpg_sim_info_t *exdc_info,
                                array_t *frames, lsList faults) {
    util_assert(array_n(frames) > 0, "atpg_comb");
    atpg_word_t *vector = array_fetch(atpg_word_t *, frames, 0);
    atpg_comb_evaluate(ss_info, vector, ss_info->all_good_po);
    atpg_word_t *dont_care = nullptr;
    if (exdc_info != nullptr) {
        atpg_comb_evaluate(exdc_info, vector, exdc_info->all_good_po);
        dont_care = exdc_info->all_good_po;
    }
    int n_outputs = ss_info->n_latch + ss_info->n_real_po;
    lsList detected = lsNewList();
    watch_outputs(ss_info, 0, n_outputs, ss_info->all_good_po, dont_care, ALL_ONE,
                  ss_info->all_faulty_po);
    atpg_fault_t *previous = nullptr;
    ls_item *next;
    for (ls_item *item = faults->first; item != nullptr; item = next) {
        next = item->next;
        atpg_fault_t *fault = (atpg_fault_t *)item->data;
        atpg_inject_fault(ss_info, fault);
        if (previous != nullptr) {
            if (previous->node->type == PRIMARY_INPUT)
                atpg_comb_restore_inputs(ss_info, vector);
            atpg_comb_evaluate_cone(ss_info, previous->node->work_index);
        }
        atpg_comb_evaluate_cone(ss_info, fault->node->work_index);
        update_outputs(ss_info);
        atpg_remove_fault(ss_info, fault);
        previous = fault;
        if (watched_fault_detected(fault))
            move_item(item, detected);
    }
    watching = false;
    return detected;
}

void atpg_fault_simulate_tests(atpg_info_t *info, atpg_sim_info_t *ss_info,
                               atpg_sim_info_t *exdc_info, int n_tests) {
    lsList detected = atpg_fault_simulate(ss_info, exdc_info, ss_info->word_vectors, info->faults,
                                          ss_info->bit_sequences, n_tests);
    atpg_list_append(detected,
                     atpg_fault_simulate(ss_info, exdc_info, ss_info->word_vectors, info->untested,
                                         ss_info->bit_sequences, n_tests));
    if (info->options->verbosity > 0)
        std::fprintf(zebout, "fault simulation covered %d\n", lsLength(detected));
    atpg_fault_t *fault;
    while (lsDelBegin(detected, &fault) == LS_OK) {
        fault->sequence = ss_info->bit_sequences[fault->detect_bit];
        fault->sequence->n_covered++;
        fault->detected = 1;
        lsNewEnd(info->tested, fault);
    }
    lsDestroy(detected, nullptr);
}
