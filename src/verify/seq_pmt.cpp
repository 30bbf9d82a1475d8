// Product machine traversal of a fault: the fault is put into the first
// machine of the product network, the good/faulty product machine is
// traversed from the pair of initial states, and the network and its saved
// good functions are restored, so that one product machine serves every
// fault in turn. A traversal that closes without a distinguishing sequence
// proves the fault sequentially redundant.
#include "bdd/ntbdd.h"
#include "foundation/util.h"
#include "network/node_algebra.h"
#include "shell/shell.h"
#include "verify/seq_info.h"

#include <cstdio>
#include <vector>

namespace {

// One call makes one attempt on a fault: the fault is spliced into the product network, the BDDs
// it affects are rebuilt, the pair states are traversed, and the splice is undone before the
// result is judged. The saved_nodes_t record links insertion to removal, holding which of four
// splices was made and which node was changed. seq_info carries what outlasts the call: the saved
// good functions, the diagonal states, and the table of sequences that lead to a start state,
// which shrinks as tests use them.
const char *const kSource = "atpg_gen_test";

// A missing or null entry stops at the assertion, so callers use the result unchecked.
node_t *counterpart(seq_info_t *seq_info, node_t *node) {
    node_t *copy = nullptr;
    util_assert_text(st_lookup(seq_info->product_copies, node, &copy) && copy != nullptr,
                     "node->copy != NIL(node_t)", kSource);
    return copy;
}

// The nodes that hold the machine's BDDs of the changed node's cone.
void drop_cone(node_t *changed) {
    // The cone is found through the fanouts of the changed node, so it must be taken while that
    // node is still wired in.
    array_t *cone = network_tfo(changed, 1073741824);
    ntbdd_free_at_node(changed);
    for (int i = 0; i < array_n(cone); i++)
        ntbdd_free_at_node(array_fetch(node_t *, cone, i));
    array_free(cone);
}

// Entry i of fns is overwritten from entry i of nodes. A BDD still stored at a node would be
// reused, so drop_cone has to run first, or the fault would not show in these functions.
void recompute(array_t *nodes, array_t *fns, range_data_t *data, st_table *pi_ordering) {
    for (int i = 0; i < array_n(nodes); i++)
        array_insert(
            bdd_t *, fns, i,
            ntbdd_node_to_bdd(array_fetch(node_t *, nodes, i), data->manager, pi_ordering));
}

// The node and its entry in fns share one duplicate, so the old BDD is freed through the node
// alone and the saved handle stays intact for the next fault.
void restore(array_t *nodes, array_t *fns, array_t *saved) {
    for (int i = 0; i < array_n(nodes); i++) {
        node_t *node = array_fetch(node_t *, nodes, i);
        ntbdd_free_at_node(node);
        bdd_t *f = bdd_dup(array_fetch(bdd_t *, saved, i));
        ntbdd_set_at_node(node, f);
        array_insert(bdd_t *, fns, i, f);
    }
}

} // namespace

void seq_insert_fault(seq_info_t *seq_info, atpg_fault_t *fault, saved_nodes_t *saved) {
    network_t *network = seq_info->product_network;
    verif_output_info_t *out = seq_info->product_options->output_info;
    *saved = saved_nodes_t{};
    saved->node = counterpart(seq_info, fault->node);
    saved->fanin = fault->fanin != nullptr ? counterpart(seq_info, fault->fanin) : nullptr;
    node_t *c = node_constant(fault->value);
    if (saved->node->type == PRIMARY_INPUT && saved->fanin == nullptr) {
        // Only the first machine reads the stuck input; the machines are
        // told apart by the preparation's record, never by names. The
        // initial-state set does not depend on the fault (and its BDD is the
        // traversal's start).
        saved->which = 4;
        // The constant joins the network here and in case 3 because it becomes a fanin of existing
        // nodes; cases 1 and 2 give its function to a node already there.
        network_add_node(network, c);
        node_t *init_driver = out->init_node->fanin[0];
        // The fanouts are gathered before any is patched, because patching changes the list being
        // walked.
        std::vector<node_t *> fanouts;
        for (ls_item *item = saved->node->fanout->first; item != nullptr; item = item->next) {
            node_t *fanout = ((fanout_rec_t *)item->data)->fanout;
            // A fanout without an entry in the table keeps -1, so it is not taken for a node of
            // machine 0.
            int machine = -1;
            st_lookup_int(out->node_machine, fanout, &machine);
            if (machine != 0 && fanout != out->init_node && fanout != init_driver)
                fanouts.push_back(fanout);
        }
        saved->n_fanouts = (int)fanouts.size();
        saved->fanouts = ALLOC(node_t *, saved->n_fanouts > 0 ? saved->n_fanouts : 1);
        for (int i = 0; i < saved->n_fanouts; i++) {
            saved->fanouts[i] = fanouts[i];
            node_patch_fanin(fanouts[i], saved->node, c);
        }
        saved->changed = c;
    } else if (saved->fanin == nullptr) {
        saved->which = 1;
        // The copy keeps the original function, while the node itself stays in place with its
        // fanouts and takes over the constant.
        saved->node_copy = node_dup(saved->node);
        node_replace(saved->node, c);
        saved->changed = saved->node;
    } else if (node_num_fanout(saved->fanin) == 1 && saved->fanin->type != PRIMARY_INPUT) {
        // With a single fanout, a constant at the fanin's output has the same effect as one on the
        // connection, so no connection needs patching.
        saved->which = 2;
        saved->fanin_copy = node_dup(saved->fanin);
        node_replace(saved->fanin, c);
        saved->changed = saved->fanin;
    } else {
        // Also a fanin that is an input: made a constant, the BDDs would
        // still read it as a variable.
        // Every connection from the fanin, as the SAT instance and the
        // removal take a branch fault.
        saved->which = 3;
        network_add_node(network, c);
        while (node_patch_fanin(saved->node, saved->fanin, c))
            ;
        saved->changed = c;
    }
}

// Undoes one insertion according to saved->which. Patched connections are pointed back first and
// the constant is deleted afterwards, when nothing reads it.
void seq_remove_fault(network_t *network, saved_nodes_t *saved) {
    switch (saved->which) {
    case 1:
        node_replace(saved->node, saved->node_copy);
        break;
    case 2:
        node_replace(saved->fanin, saved->fanin_copy);
        break;
    case 3:
        while (node_patch_fanin(saved->node, saved->changed, saved->fanin))
            ;
        network_delete_node(network, saved->changed);
        break;
    case 4:
        for (int i = 0; i < saved->n_fanouts; i++)
            node_patch_fanin(saved->fanouts[i], saved->changed, saved->node);
        network_delete_node(network, saved->changed);
        FREE(saved->fanouts);
        break;
    default:
        std::fputs("ERROR--saved_nodes->which case was not in [1,4]\n", zebout);
        break;
    }
}

int seq_pmt_traverse(atpg_fault_t *fault, atpg_info_t *info, seq_info_t *seq_info) {
    range_data_t *data = seq_info->product_range;
    verif_output_info_t *out = seq_info->product_options->output_info;
    saved_nodes_t saved;
    seq_insert_fault(seq_info, fault, &saved);
    drop_cone(saved.changed);
    recompute(out->compare_nodes, data->output_fns, data, out->pi_ordering);
    recompute(out->partition_nodes, data->partitions, data, out->pi_ordering);

    bdd_t *P0 = data->init_state_fn;
    if (info->options->use_tables) {
        // Built for the first fault that needs it and then kept; generate_test_by_pmt may later
        // take states out of it.
        if (seq_info->diagonal_states == nullptr)
            seq_diagonal_states(seq_info, info->n_latch);
        P0 = seq_info->diagonal_states;
    }
    int n = seq_propagate(info, seq_info, P0, 0);

    // The faulty BDDs must go before the fault does: removal deletes the constant added by case 3
    // or 4, and with it the way to the cone.
    drop_cone(saved.changed);
    seq_remove_fault(seq_info->product_network, &saved);
    restore(out->compare_nodes, data->output_fns, seq_info->product_outputs);
    restore(out->partition_nodes, data->partitions, seq_info->product_next_states);
    return n;
}

atpg_sequence_t *generate_test_by_pmt(atpg_fault_t *fault, atpg_info_t *info,
                                      atpg_sim_info_t *ss_info, seq_info_t *seq_info, int n_tests) {
    util_assert_text(seq_info->product_machine_built, "seq_info->product_machine_built", kSource);
    long start = util_cpu_msec();
    info->statistics->verifications++;
    int n = seq_pmt_traverse(fault, info, seq_info);
    info->time_info->time_pmt += (int)(util_cpu_msec() - start);
    if (n == 0) {
        fault->status = REDUNDANT;
        fault->redund_type = OBSERVE;
        info->statistics->verified_redundant++;
        return nullptr;
    }
    int width = info->n_real_pi;
    atpg_sequence_t *test = nullptr;
    int prefix_length = 0;
    seq_state_key_t key = 0;
    // A negative result is neither a proof nor a test: ok is false, the fault keeps its status and
    // NULL is returned.
    bool ok = n > 0;
    // A start state outside the initial set must first be reached, so a stored sequence is put in
    // front of the test; when none is stored, the attempt ends without one.
    if (ok && info->options->use_tables && seq_info->start_state != nullptr &&
        !bdd_leq(seq_info->start_state, seq_info->product_range->init_state_fn, 1, 1)) {
        key = seq_product_state_key(info, seq_info, seq_info->start_state);
        lsList list;
        atpg_sequence_t *prefix = nullptr;
        if (seq_info->state_sequence_table != nullptr &&
            st_lookup(seq_info->state_sequence_table, key, &list) && lsLength(list) > 0)
            lsFirstItem(list, &prefix);
        if (prefix == nullptr) {
            ok = false;
        } else {
            prefix_length = array_n(prefix->vectors);
            array_t *just = seq_info->just_vectors;
            // The buffer is reused between calls and grows on demand. With 3 rows present and a
            // prefix of 5 vectors, two rows are added.
            while (array_n(just) < prefix_length)
                array_insert_last(atpg_word_t *, just, ALLOC(atpg_word_t, width > 0 ? width : 1));
            for (int t = 0; t < prefix_length; t++)
                for (int j = 0; j < width; j++)
                    array_fetch(atpg_word_t *, just, t)[j] =
                        array_fetch(atpg_word_t *, prefix->vectors, t)[j];
        }
    }
    if (ok) {
        test = atpg_make_seq_test(ss_info, seq_info, prefix_length, n, width, n_tests);
        // Also without a prefix: the BDDs start from every initial value of
        // a free latch, the simulator from 1.
        if (!atpg_verify_test(ss_info, fault, test)) {
            atpg_sequence_free(test);
            test = nullptr;
        }
    }
    if (test != nullptr) {
        fault->detected = 1;
        fault->status = TESTED;
        // The used sequence comes off its state's list. If two were stored, one is left and the
        // list goes back into the table. If it was the last, the list is destroyed and the state
        // leaves diagonal_states, so later traversals do not start where no sequence leads.
        if (prefix_length > 0) {
            // st_delete takes the key by address and may write to it, so a copy is passed and key
            // stays valid for the insertion below.
            int k = key;
            lsList list = nullptr;
            util_assert_text(st_delete(seq_info->state_sequence_table, &k, &list),
                             "st_delete_int(seq_info->state_sequence_table, &key, (char **) "
                             "&sequence_list)",
                             kSource);
            atpg_sequence_t *first;
            lsDelBegin(list, &first);
            if (lsLength(list) == 0) {
                lsDestroy(list, nullptr);
                bdd_t *rest = bdd_and(seq_info->diagonal_states, seq_info->start_state, 1, 0);
                bdd_free(seq_info->diagonal_states);
                seq_info->diagonal_states = rest;
            } else {
                st_insert(seq_info->state_sequence_table, key, list);
            }
        }
    }
    // The start state belongs to this attempt; clearing the pointer keeps the next call from
    // taking it for its own.
    if (info->options->use_tables && seq_info->start_state != nullptr) {
        bdd_free(seq_info->start_state);
        seq_info->start_state = nullptr;
    }
    return test;
}
