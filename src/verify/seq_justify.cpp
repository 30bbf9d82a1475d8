// Sequential test generation from a one-frame SAT solution: justification of
// an excitation state over the good machine's reachable-state frontiers (or
// from a table of earlier justifications), the excitation vector, and
// propagation of a fault effect held in the latches, by random simulation or
// over the fault-free product machine (or from a table of earlier
// propagations, failures stored as NULL).
//
// Every sequence found through a lossy key or a BDD walk is simulated before
// it is used, so a collision or a walk that meets no state only loses a
// test; it never makes one up.
#include "bdd/ntbdd.h"
#include "foundation/util.h"
#include "network/node_algebra.h"
#include "verify/sat.h"
#include "verify/seq_info.h"

#include <cstring>
#include <unordered_map>

namespace {

const char *const kSource = "atpg_seq";

atpg_word_t *vector_at(array_t *vectors, int t) {
    return array_fetch(atpg_word_t *, vectors, t);
}

// The array is only ever lengthened: vectors already present keep their words, and a long array
// stays long. The length of a sequence therefore travels separately, as the return value of the
// search and table functions.
void grow_vectors(array_t *vectors, int n, int width) {
    while (array_n(vectors) < n) {
        atpg_word_t *v = ALLOC(atpg_word_t, width > 0 ? width : 1);
        std::memset(v, 0, sizeof(atpg_word_t) * (size_t)(width > 0 ? width : 1));
        array_insert_last(atpg_word_t *, vectors, v);
    }
}

// Words are copied rather than pointers, so the working buffer can be overwritten for the next
// fault without touching the sequence kept in a table. Vectors of `to` beyond the length of `from`
// keep their old words.
void copy_vectors(array_t *to, array_t *from, int width) {
    grow_vectors(to, array_n(from), width);
    for (int t = 0; t < array_n(from); t++)
        std::memcpy(vector_at(to, t), vector_at(from, t),
                    sizeof(atpg_word_t) * (size_t)(width > 0 ? width : 0));
}

bdd_t *cube_at(seq_info_t *seq_info, int k) {
    return array_fetch(bdd_t *, seq_info->input_cubes, k);
}

void free_cubes(seq_info_t *seq_info, int first, int end) {
    for (int k = first; k < end; k++) {
        bdd_free(cube_at(seq_info, k));
        array_insert(bdd_t *, seq_info->input_cubes, k, (bdd_t *)nullptr);
    }
}

// Moves the cubes of steps from .. end - 1 down to 0 .. end - from - 1.
void shift_cubes(seq_info_t *seq_info, int from, int end) {
    if (from == 0)
        return;
    // Going upwards is needed because a slot can be both source and target: with from = 2 and end
    // = 5, step 2 goes to slot 0 and step 4 then lands in slot 2. Targets are overwritten without
    // a free, so the slots below `from` must hold no cube.
    for (int k = from; k < end; k++) {
        array_insert(bdd_t *, seq_info->input_cubes, k - from, cube_at(seq_info, k));
        array_insert(bdd_t *, seq_info->input_cubes, k, (bdd_t *)nullptr);
    }
}

bool is_empty(bdd_t *f) {
    return bdd_is_tautology(f, 0) != 0;
}

bdd_t *and_of(bdd_t *f, bdd_t *g) {
    return bdd_and(f, g, 1, 1);
}

// One minterm m of t over the machine's state and input variables: the
// state part replaces *state, the input part goes to step k.
void take_step(bdd_manager *manager, bdd_t *t, st_table *var_ids, array_t *input_vars,
               array_t *ps_vars, seq_info_t *seq_info, int k, bdd_t **state) {
    // A minterm fixes one state and one input together, so the two parts split off below belong to
    // the same transition. Taking them from separate minterms could pair a state with an input
    // that does not lead onwards.
    bdd_t *m = get_one_minterm(manager, t, var_ids);
    if (*state != nullptr)
        bdd_free(*state);
    *state = seq_smooth(m, input_vars);
    array_insert(bdd_t *, seq_info->input_cubes, k, seq_smooth(m, ps_vars));
    bdd_free(m);
}

// The states the frontiers 0 .. k hold together: every state reached within
// k steps.
bdd_t *reached_within(seq_info_t *seq_info, int k) {
    bdd_t *r = bdd_zero(seq_info->good_range->manager);
    for (int i = 0; i <= k && i < array_n(seq_info->frontiers); i++) {
        bdd_t *next = bdd_or(r, array_fetch(bdd_t *, seq_info->frontiers, i), 1, 1);
        bdd_free(r);
        r = next;
    }
    return r;
}

// The excitation frame sits right behind a justification of length `at`: after 3 justifying
// vectors at 0, 1 and 2 it takes index 3, and the sequence has 4 frames.
void excitation_vector(atpg_sim_info_t *ss_info, seq_info_t *seq_info, int n, int at) {
    grow_vectors(seq_info->just_vectors, at + 1, ss_info->n_real_pi);
    atpg_vector_from_sat(ss_info, n, vector_at(seq_info->just_vectors, at));
}

// The prefix test of a start state other than the initial ones: the first
// test of the state's list, or NULL.
atpg_sequence_t *prefix_test(seq_info_t *seq_info, seq_state_key_t key) {
    // The list is only looked at here. The test leaves it in consume_prefix, once a complete test
    // has been built on top of it, so a failed attempt keeps the prefix available.
    lsList list;
    if (seq_info->state_sequence_table == nullptr ||
        !st_lookup(seq_info->state_sequence_table, key, &list) || lsLength(list) == 0)
        return nullptr;
    atpg_sequence_t *first = nullptr;
    lsFirstItem(list, &first);
    return first;
}

// The prefix test is used up: out of the state's list, an emptied list
// taking its state out of `states`. The test itself stays with the run: its
// own fault's table entry still points at it.
void consume_prefix(seq_info_t *seq_info, seq_state_key_t key, bdd_t **states) {
    // st_delete takes the address of the key, hence the local copy, and hands back the list. The
    // entry is gone afterwards, so a list that still has tests must be inserted again below.
    int k = key;
    lsList list = nullptr;
    util_assert_text(st_delete(seq_info->state_sequence_table, &k, &list),
                     "st_delete_int(seq_info->state_sequence_table, &bdd_key, (char **) "
                     "&sequence_list)",
                     kSource);
    atpg_sequence_t *first;
    lsDelBegin(list, &first);
    if (lsLength(list) == 0) {
        lsDestroy(list, nullptr);
        // The last 0 complements the second operand, so this is the known states minus the start
        // state. start_state must still be set here, which is why generate frees it after this
        // call.
        bdd_t *rest = bdd_and(*states, seq_info->start_state, 1, 0);
        bdd_free(*states);
        *states = rest;
    } else {
        st_insert(seq_info->state_sequence_table, key, list);
    }
}

void free_start_state(seq_info_t *seq_info) {
    if (seq_info->start_state != nullptr)
        bdd_free(seq_info->start_state);
    seq_info->start_state = nullptr;
}

// The test of a justified and excited fault: without propagation when the
// fault already shows at an output, else after random or deterministic
// propagation from the recorded pair of states. NULL when none was found.
atpg_sequence_t *finish_test(atpg_fault_t *fault, atpg_info_t *info, atpg_sim_info_t *ss_info,
                             seq_info_t *seq_info, int m, int n_tests) {
    atpg_options_t *o = info->options;
    atpg_statistics_t *stats = info->statistics;
    atpg_time_info_t *times = info->time_info;
    int width = info->n_real_pi;
    // The flag was left by the simulations in justify_and_excite; generate cleared it before them.
    // A fault seen at an output needs no further frames, so the propagation length is 0.
    if (fault->detected)
        return atpg_make_seq_test(ss_info, seq_info, m, 0, width, n_tests);
    int p = 0;
    bool deterministic = false;
    if (o->random_prop) {
        long start = util_cpu_msec();
        stats->random_props++;
        p = atpg_random_propagation(fault, info, ss_info, seq_info);
        times->time_random_propagation += (int)(util_cpu_msec() - start);
        if (p != 0) {
            fault->detected = 1;
            stats->random_prop_success++;
        }
    }
    long start = util_cpu_msec();
    if (p == 0 && o->deterministic_prop && o->product_machines && seq_info->product_machine_built) {
        stats->deterministic_props++;
        // Two machines that differ at an output also differ when their states are exchanged, so a
        // sequence stored for the pair (a, b) serves (b, a) as well. Entries are filed faulty
        // state first, and the second key finds those recorded with the roles reversed.
        seq_state_key_t faulty_first = seq_pair_key_faulty_first(seq_info);
        seq_state_key_t good_first = seq_pair_key_good_first(seq_info);
        if (st_is_member(seq_info->prop_sequence_table, faulty_first)) {
            stats->reused_prop++;
            p = seq_propagate_from_table(width, seq_info, faulty_first);
        } else if (st_is_member(seq_info->prop_sequence_table, good_first)) {
            stats->reused_prop++;
            p = seq_propagate_from_table(width, seq_info, good_first);
        } else {
            p = seq_propagate_by_search(info, seq_info);
        }
        if (p < 0)
            p = 0;
        deterministic = p > 0;
        times->time_ff_propagation += (int)(util_cpu_msec() - start);
    }
    if (p == 0)
        return nullptr;
    atpg_sequence_t *test = atpg_make_seq_test(ss_info, seq_info, m, p, width, n_tests);
    if (deterministic) {
        // A stored sequence may belong to another pair with the same integer key, so the assembled
        // test has to detect the fault in simulation before `detected` is set. A rejected test is
        // freed and the fault gets none.
        if (!atpg_verify_test(ss_info, fault, test)) {
            stats->ff_prop_not_test++;
            atpg_sequence_free(test);
            times->time_ff_propagation += (int)(util_cpu_msec() - start);
            return nullptr;
        }
        fault->detected = 1;
        stats->ff_prop_test++;
        times->time_ff_propagation += (int)(util_cpu_msec() - start);
    }
    return test;
}

// Justification, excitation and the simulation of both: the number of
// frames up to the first that shows the fault, or -1. With `tables` the
// search runs from the known states and may put a stored test in front
// (its length in *prefix_length, its key in *prefix_key).
int justify_and_excite(atpg_fault_t *fault, atpg_info_t *info, atpg_sim_info_t *ss_info,
                       seq_info_t *seq_info, int n, bool tables, int *prefix_length,
                       seq_state_key_t *prefix_key) {
    int width = info->n_real_pi;
    *prefix_length = 0;
    bdd_t *E = seq_excitation_states(ss_info, seq_info, n);
    bdd_t *T = and_of(E, seq_info->justified_states);
    int m = -1;
    if (!is_empty(T)) {
        info->statistics->reused_just++;
        // 0 is a valid length: an initial state is stored with an empty sequence, so the
        // excitation vector becomes frame 0. A negative result means that no entry was found.
        int k = seq_justify_from_table(width, seq_info, T);
        if (k >= 0) {
            excitation_vector(ss_info, seq_info, n, k);
            m = atpg_simulate_propagation(ss_info, fault, seq_info);
        }
    }
    // The search runs in three cases: no justified state excites the fault, the table had no
    // entry, or the simulated sequence did not bring the fault out. The flag is cleared so that
    // the first attempt leaves nothing behind for finish_test.
    if (m < 1) {
        fault->detected = 0;
        int d = tables ? seq_justify_from_known_states(info, seq_info, E)
                       : seq_justify(info, seq_info, E);
        if (d >= 0) {
            excitation_vector(ss_info, seq_info, n, d);
            bdd_t *init = seq_info->good_range->init_state_fn;
            bool prefix_ok = true;
            // A search from the known states can end in a start state outside the initial set. Its
            // sequence begins in the middle of a run, so the test leading to that state has to go
            // in front. Without such a test m stays below 1 and the fault gets no test.
            if (tables && seq_info->start_state != nullptr &&
                !bdd_leq(seq_info->start_state, init, 1, 1)) {
                *prefix_key = convert_bdd_to_int(seq_info->start_state);
                atpg_sequence_t *prefix = prefix_test(seq_info, *prefix_key);
                if (prefix == nullptr) {
                    prefix_ok = false;
                } else {
                    // d + 1 counts the justification plus the excitation vector. With a prefix of
                    // 4 vectors and d = 2 the whole sequence has 7 frames.
                    seq_prepend_vectors(seq_info, d + 1, prefix->vectors, width);
                    *prefix_length = array_n(prefix->vectors);
                }
            }
            if (prefix_ok) {
                m = atpg_simulate_propagation(ss_info, fault, seq_info);
                // The fault may show within the prefix itself. The prefix is then simulated alone
                // and in full, so that the recorded states are those at its end, and m is raised
                // to its length: with a prefix of 4 and m = 2, the test goes on from frame 4.
                if (*prefix_length > 0 && m >= 0 && m < *prefix_length) {
                    fault->detected = 0;
                    array_t *vectors = array_alloc(sizeof(atpg_word_t *), *prefix_length);
                    for (int t = 0; t < *prefix_length; t++)
                        array_insert_last(atpg_word_t *, vectors,
                                          vector_at(seq_info->just_vectors, t));
                    atpg_simulate_sequence_states(ss_info, fault, seq_info, vectors);
                    array_free(vectors);
                    m = *prefix_length;
                }
            }
        }
    }
    bdd_free(E);
    bdd_free(T);
    return m;
}

atpg_sequence_t *generate(atpg_fault_t *fault, atpg_info_t *info, atpg_sim_info_t *ss_info,
                          seq_info_t *seq_info, int n, int n_tests, bool tables) {
    long start = util_cpu_msec();
    fault->detected = 0;
    int prefix_length = 0;
    seq_state_key_t prefix_key = 0;
    int m =
        justify_and_excite(fault, info, ss_info, seq_info, n, tables, &prefix_length, &prefix_key);
    info->time_info->time_justification += (int)(util_cpu_msec() - start);
    // A justification that does not excite the fault (an initial value 2
    // the simulator starts at 1, a lossy key, no way back): no test.
    atpg_sequence_t *test = nullptr;
    if (m >= 1)
        test = finish_test(fault, info, ss_info, seq_info, m, n_tests);
    else
        fault->detected = 0;
    if (test == nullptr)
        fault->detected = 0;
    if (tables) {
        // The prefix is spent only when a test was really produced with it; after a failure it
        // stays for another fault. The start state is freed afterwards in either case.
        if (test != nullptr && prefix_length > 0)
            consume_prefix(seq_info, prefix_key, &seq_info->known_states);
        free_start_state(seq_info);
    }
    return test;
}

} // namespace

// This path reads the frontiers as they stand, so calculate_reachable_states must have run first,
// and no search from the known states may have replaced them since.
atpg_sequence_t *generate_seq_test(atpg_fault_t *fault, atpg_info_t *info, atpg_sim_info_t *ss_info,
                                   seq_info_t *seq_info, int n, int n_tests) {
    return generate(fault, info, ss_info, seq_info, n, n_tests, false);
}

// This path rebuilds the frontiers from known_states, and needs the state table and known states
// that the setup functions create under use_tables.
atpg_sequence_t *generate_seq_test_tables(atpg_fault_t *fault, atpg_info_t *info,
                                          atpg_sim_info_t *ss_info, seq_info_t *seq_info, int n,
                                          int n_tests) {
    return generate(fault, info, ss_info, seq_info, n, n_tests, true);
}

// Quantifies the variables away existentially. With nothing to quantify it still returns a new
// reference, so callers free the result in both cases.
bdd_t *seq_smooth(bdd_t *f, array_t *vars) {
    if (vars == nullptr || array_n(vars) == 0)
        return bdd_dup(f);
    return bdd_smooth(f, vars);
}

bdd_t *seq_excitation_states(atpg_sim_info_t *ss_info, seq_info_t *seq_info, int n) {
    network_t *network = ss_info->network;
    std::unordered_map<node_t *, int> value;
    for (ls_item *item = network->pi->first; item != nullptr; item = item->next)
        value[(node_t *)item->data] = 2;
    // Running downwards lets the entry with the lowest index win when a node occurs more than
    // once.
    for (int i = n - 1; i >= 0; i--) {
        atpg_sat_input_t sv = array_fetch(atpg_sat_input_t, ss_info->sat_inputs, i);
        value[sv.node] = sat_get_value(ss_info->sat, sv.literal);
    }
    network_t *good = seq_info->good_network;
    node_t *cube = node_constant(1);
    for (ls_item *item = network->pi->first; item != nullptr; item = item->next) {
        node_t *pi = (node_t *)item->data;
        if (network_is_real_pi(network, pi))
            continue;
        auto found = value.find(pi);
        util_assert_text(found != value.end(), "st_lookup_int(table, (char *) pi, &value)",
                         kSource);
        // An open latch is left out, so the cube covers both its values. With latches a = 1, b = 0
        // and c = 2 the cube is a AND NOT b, which is two states. With no latch fixed it stays the
        // constant 1, which is all states.
        if (found->second != 0 && found->second != 1)
            continue;
        node_t *same = network_find_node(good, pi->name);
        util_assert(same != nullptr, kSource);
        node_t *literal = node_literal(same, found->second);
        node_t *next = node_and(cube, literal);
        node_free(literal);
        node_free(cube);
        cube = next;
    }
    // The cube joins the good network just long enough to be turned into a BDD over that network's
    // variable order, and is then removed again.
    network_add_node(good, cube);
    bdd_t *f = ntbdd_node_to_local_bdd(cube, seq_info->good_range->manager,
                                       seq_info->good_options->output_info->pi_ordering);
    network_delete_node(good, cube);
    return f;
}

void seq_record_sequence(atpg_info_t *info, seq_info_t *seq_info, st_table *table, array_t *buffer,
                         array_t *input_order, int n, seq_state_key_t key) {
    int width = info->n_real_pi;
    grow_vectors(buffer, n, width);
    array_t *stored = nullptr;
    // An existing entry stays as it is, including a NULL recorded for a failed propagation.
    // `stored` then remains null and only the buffer is filled.
    if (table != nullptr && !st_is_member(table, key)) {
        stored = array_alloc(sizeof(atpg_word_t *), n);
        grow_vectors(stored, n, width);
    }
    for (int k = 0; k < n; k++) {
        bdd_t *cube = cube_at(seq_info, k);
        bdd_manager *manager = bdd_get_manager(cube);
        atpg_word_t *word = vector_at(buffer, k);
        for (int j = 0; j < width; j++) {
            bdd_t *var = bdd_get_variable(manager, array_fetch(int, input_order, j));
            // A free input becomes 0.
            word[j] = bdd_leq(cube, var, 1, 1) ? ALL_ONE : 0;
            bdd_free(var);
            if (stored != nullptr)
                vector_at(stored, k)[j] = word[j];
        }
    }
    if (stored != nullptr)
        st_insert(table, key, stored);
}

int seq_justify_backward(atpg_info_t *info, seq_info_t *seq_info, int d, bdd_t *T) {
    range_data_t *data = seq_info->good_range;
    bdd_manager *manager = data->manager;
    bdd_t *start = info->options->use_tables ? seq_info->known_states : data->init_state_fn;
    bdd_t *s = nullptr;
    {
        bdd_t *m = get_one_minterm(manager, T, seq_info->good_var_ids);
        s = seq_smooth(m, seq_info->good_input_vars);
        bdd_free(m);
    }
    bdd_t *justified = bdd_or(seq_info->justified_states, s, 1, 1);
    bdd_free(seq_info->justified_states);
    seq_info->justified_states = justified;
    // The key names the state to be justified, so it has to be taken before the walk replaces s by
    // its predecessors.
    seq_state_key_t key = convert_bdd_to_int(s);

    int first = 0; // the first step of the sequence found
    for (int k = d - 1; k >= 0; k--) {
        bdd_t *p = product_reverse_image(s, data, seq_info->good_options);
        bdd_t *q = and_of(p, array_fetch(bdd_t *, seq_info->frontiers, k));
        if (is_empty(q)) {
            // A frontier is free on earlier states, so the state may have
            // been reached before this depth: it is a start state, or it has
            // a predecessor among the states reached within k steps.
            bdd_free(q);
            // With d = 5 and a start state met at k = 2, first becomes 3: steps 3 and 4 are
            // filled, and the sequence has length 2.
            if (bdd_leq(s, start, 1, 1)) {
                bdd_free(p);
                first = k + 1;
                break;
            }
            bdd_t *r = reached_within(seq_info, k);
            q = and_of(p, r);
            bdd_free(r);
        }
        bdd_free(p);
        // No predecessor even among all earlier states ends the walk. Steps k + 1 to d - 1 are the
        // ones filled so far, and their cubes are released before giving up.
        if (is_empty(q)) {
            bdd_free(q);
            bdd_free(s);
            free_cubes(seq_info, k + 1, d);
            return -1;
        }
        take_step(manager, q, seq_info->good_var_ids, seq_info->good_input_vars, data->ps_vars,
                  seq_info, k, &s);
        bdd_free(q);
    }
    util_assert_text(bdd_leq(s, start, 1, 1), "bdd_leq(state_justified, reset_states, 1, 1)",
                     kSource);
    // With tables the start state passes to seq_info, which owns it from here on, because
    // justify_and_excite must know which stored test leads there.
    if (info->options->use_tables) {
        if (seq_info->start_state != nullptr)
            bdd_free(seq_info->start_state);
        seq_info->start_state = s;
    } else {
        bdd_free(s);
    }
    // Shifting has to come before recording, which reads the cubes from step 0. With d = 0 no step
    // was taken and the sequence is empty.
    shift_cubes(seq_info, first, d);
    int n = d - first;
    seq_record_sequence(info, seq_info, seq_info->just_sequence_table, seq_info->just_vectors,
                        seq_info->good_input_order, n, key);
    free_cubes(seq_info, 0, n);
    return n;
}

int seq_justify(atpg_info_t *info, seq_info_t *seq_info, bdd_t *E) {
    // Depth 0 is skipped, as initial states are justified from the table, where seq_init_tables
    // puts them. Going up in depth tries the nearest states first, and the outcome at the first
    // depth that meets E is final, even if it is -1.
    for (int d = 1; d < array_n(seq_info->frontiers); d++) {
        bdd_t *T = and_of(E, array_fetch(bdd_t *, seq_info->frontiers, d));
        if (!is_empty(T)) {
            int n = seq_justify_backward(info, seq_info, d, T);
            bdd_free(T);
            return n;
        }
        bdd_free(T);
    }
    return -1;
}

int seq_justify_from_table(int words, seq_info_t *seq_info, bdd_t *T) {
    bdd_t *m = get_one_minterm(seq_info->good_range->manager, T, seq_info->good_var_ids);
    bdd_t *s = seq_smooth(m, seq_info->good_input_vars);
    bdd_free(m);
    seq_state_key_t key = convert_bdd_to_int(s);
    bdd_free(s);
    // An initial-state set with free latches is keyed by its first cube
    // only: another of its states has no entry, and is justified by search.
    array_t *stored;
    if (!st_lookup(seq_info->just_sequence_table, key, &stored) || stored == nullptr)
        return -1;
    copy_vectors(seq_info->just_vectors, stored, words);
    return array_n(stored);
}

int seq_justify_from_known_states(atpg_info_t *info, seq_info_t *seq_info, bdd_t *E) {
    range_data_t *data = seq_info->good_range;
    verif_options_t *options = seq_info->good_options;
    // Depth is counted from the known states here, so frontiers left by an earlier search are
    // discarded. The new ones stay in seq_info after the return.
    seq_free_bdd_array(seq_info->frontiers);
    array_free(seq_info->frontiers);
    seq_info->frontiers = array_alloc(sizeof(bdd_t *), 0);
    bdd_t *reached = bdd_zero(data->manager);
    int result = -1;
    for (int d = 0; d < options->depth_bound; d++) {
        bdd_t *candidate;
        if (d == 0) {
            candidate = bdd_dup(seq_info->known_states);
        } else {
            candidate =
                product_image(array_fetch(bdd_t *, seq_info->frontiers, d - 1), data, options);
        }
        if (bdd_leq(candidate, reached, 1, 1)) {
            bdd_free(candidate);
            break;
        }
        seq_frontier_update(&candidate, &reached, bdd_cofactor);
        array_insert(bdd_t *, seq_info->frontiers, d, candidate);
        bdd_t *T = and_of(E, candidate);
        if (!is_empty(T)) {
            result = seq_justify_backward(info, seq_info, d, T);
            bdd_free(T);
            break;
        }
        bdd_free(T);
    }
    bdd_free(reached);
    return result;
}

// An output function that is 1 on all of S means the two machines agree there. The first one that
// is not gives its index and a result of 0; a result of 1 leaves *index untouched.
int seq_distinguishing_output(bdd_t *S, range_data_t *data, int *index) {
    for (int i = 0; i < array_n(data->output_fns); i++)
        if (!bdd_leq(S, array_fetch(bdd_t *, data->output_fns, i), 1, 1)) {
            *index = i;
            return 0;
        }
    return 1;
}

// Returns the length of a distinguishing sequence, 0 when the traversal ends without one, or -1
// when a difference was found but the walk back failed. With `record` the sequence goes into
// prop_sequence_table; without it, and with tables in use, the start state is kept instead.
int seq_propagate(atpg_info_t *info, seq_info_t *seq_info, bdd_t *P0, int record) {
    range_data_t *data = seq_info->product_range;
    verif_options_t *options = seq_info->product_options;
    bdd_manager *manager = data->manager;
    if (seq_info->accumulated == nullptr)
        seq_info->accumulated = array_alloc(sizeof(bdd_t *), 0);
    array_t *accumulated = seq_info->accumulated;
    bdd_t *cur = bdd_dup(P0);
    bdd_t *reached = bdd_zero(manager);
    int d = 0;
    int result = 0;
    auto release_accumulated = [&](int end) {
        for (int k = 0; k < end; k++)
            bdd_free(array_fetch(bdd_t *, accumulated, k));
    };
    for (;;) {
        int i = -1;
        if (!seq_distinguishing_output(cur, data, &i)) {
            int found = d;
            int n = d + 1;
            bdd_t *t = bdd_and(cur, array_fetch(bdd_t *, data->output_fns, i), 1, 0);
            bdd_t *s = nullptr;
            int first = 0;
            bool failed = false;
            for (;;) {
                take_step(manager, t, seq_info->product_var_ids, seq_info->product_input_vars,
                          data->ps_vars, seq_info, d, &s);
                bdd_free(t);
                if (d == 0)
                    break;
                d--;
                bdd_t *pre = product_reverse_image(s, data, options);
                // accumulated[d] holds everything reached up to depth d, not just the new states,
                // so a predecessor first seen before depth d also counts.
                t = and_of(pre, array_fetch(bdd_t *, accumulated, d));
                bdd_free(pre);
                if (is_empty(t)) {
                    // The state was reached at depth 0 only: a start state,
                    // from which the rest of the walk already leads.
                    bdd_free(t);
                    if (bdd_leq(s, P0, 1, 1))
                        first = d + 1;
                    else
                        failed = true;
                    break;
                }
            }
            if (!failed)
                util_assert_text(bdd_leq(s, P0, 1, 1), "bdd_leq(incorrect_state, init_state,1 , 1)",
                                 kSource);
            if (!failed && record == 0 && info->options->use_tables) {
                if (seq_info->start_state != nullptr)
                    bdd_free(seq_info->start_state);
                seq_info->start_state = s;
            } else {
                bdd_free(s);
            }
            // d was lowered before the empty intersection was seen, so step d has no cube and the
            // filled ones start at d + 1.
            if (failed) {
                free_cubes(seq_info, d + 1, n);
                result = -1;
            } else {
                // A difference found at depth 3 gives n = 4. If the walk ends with d = 1, first is
                // 2, and steps 2 and 3 become a sequence of 2 vectors.
                shift_cubes(seq_info, first, n);
                n -= first;
                seq_record_sequence(info, seq_info,
                                    record ? seq_info->prop_sequence_table : nullptr,
                                    seq_info->prop_vectors, seq_info->product_input_order, n,
                                    seq_pair_key_faulty_first(seq_info));
                free_cubes(seq_info, 0, n);
                result = n;
            }
            // The walk has lowered d, so the count saved in `found` is used: depths 0 to found - 1
            // were stored.
            release_accumulated(found);
            break;
        }
        // The states seen so far agree on all outputs and no new one appears, so the 0 returned
        // shows that the pair cannot be told apart.
        if (bdd_leq(cur, reached, 1, 1)) {
            release_accumulated(d);
            break;
        }
        seq_frontier_update(&cur, &reached, bdd_cofactor);
        array_insert(bdd_t *, accumulated, d, bdd_dup(reached));
        if (bdd_is_tautology(reached, 1)) {
            release_accumulated(d + 1);
            break;
        }
        bdd_t *next = product_image(cur, data, options);
        bdd_free(cur);
        cur = next;
        d++;
    }
    bdd_free(cur);
    bdd_free(reached);
    return result;
}

int seq_propagate_by_search(atpg_info_t *info, seq_info_t *seq_info) {
    bdd_t *P0 =
        seq_product_state_bdd(seq_info, seq_info->good_latch_values, seq_info->faulty_latch_values);
    int n = seq_propagate(info, seq_info, P0, 1);
    seq_state_key_t key = seq_pair_key_faulty_first(seq_info);
    // Only a closed traversal proves the pair has no propagation.
    if (n == 0 && !st_is_member(seq_info->prop_sequence_table, key))
        st_insert(seq_info->prop_sequence_table, key, (array_t *)nullptr);
    bdd_free(P0);
    return n;
}

// A missing entry and a recorded failure both give 0. That is unambiguous because a propagation
// found by search has at least one frame.
int seq_propagate_from_table(int words, seq_info_t *seq_info, seq_state_key_t key) {
    array_t *stored;
    if (!st_lookup(seq_info->prop_sequence_table, key, &stored) || stored == nullptr)
        return 0;
    copy_vectors(seq_info->prop_vectors, stored, words);
    return array_n(stored);
}
