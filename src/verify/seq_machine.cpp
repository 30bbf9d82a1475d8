// The two machines of sequential test generation: the good machine (a copy
// of the run's network, for the reachable states and justification) and the
// good/faulty product machine (for propagation and the traversal of a
// fault), both through the product range method; the reachable states depth
// by depth, and a set of good-machine states as a one-output network.
#include "bdd/ntbdd.h"
#include "foundation/util.h"
#include "restructure/eliminate.h"
#include "verify/seq_info.h"

namespace {

const char *const kSource = "atpg_seq";

// Entry k belongs to the k-th latch in list order and holds the variable position of that latch's
// output. The walk stops after `count` latches, so a smaller count covers the front of the list
// only.
array_t *latch_output_positions(network_t *network, st_table *pi_ordering, int count,
                                const char *text) {
    array_t *positions = array_alloc(sizeof(int), count);
    int k = 0;
    for (ls_item *item = network->latch->first; item != nullptr && k < count;
         item = item->next, k++) {
        node_t *pi = ((latch_t *)item->data)->output;
        int position = -1;
        util_assert_text(st_lookup_int(pi_ordering, pi, &position), text, kSource);
        array_insert_last(int, positions, position);
    }
    return positions;
}

} // namespace

void seq_set_product_method(verif_options_t *options) {
    options->no_dc_network = 1;
    // The depth loops of the reachability searches run up to this bound, set so high that they
    // normally end by finding no new state.
    options->depth_bound = 1073741824;
    verif_set_range_method(options, VERIF_PRODUCT, &product_range_method);
    options->verbosity = 0;
    options->sim_file_name = nullptr;
    options->ordering_depth = 0;
    options->use_manual_order = 0;
    options->order_network = nullptr;
    options->last_time = (int)util_cpu_msec();
    options->total_time = 0;
}

void seq_setup_good_machine(seq_info_t *seq_info, atpg_info_t *info) {
    // Working on a copy leaves the run's network alone: seq_excitation_states, for one, adds a
    // node to the good network and removes it again.
    seq_info->good_network = network_dup(info->network);
    int n_latch = info->n_latch > 0 ? info->n_latch : 0;
    seq_info->good_latch_values = array_alloc(sizeof(int), n_latch);
    seq_info->faulty_latch_values = array_alloc(sizeof(int), n_latch);
    // The tables compare integer keys made from BDDs, so two different states with the same key
    // share one entry.
    seq_info->just_sequence_table = st_new_table(st_compare_ints, st_hash_int);
    seq_info->prop_sequence_table = st_new_table(st_compare_ints, st_hash_int);

    verif_options_t *options = seq_info->good_options;
    seq_set_product_method(options);
    options->is_verification = 0;
    verif_output_info_init(options->output_info);
    // The initial-state node must be present in output_info before the range data are built from
    // the same options, hence the check in between.
    extract_network_info(seq_info->good_network, options);
    util_assert_text(options->output_info->init_node != nullptr,
                     "options->output_info->init_node != NIL(node_t)", kSource);

    range_data_t *data = product_init(seq_info->good_network, options);
    seq_info->good_range = data;
    // An empty set stands in until calculate_reachable_states frees it and puts the states it
    // reached in its place.
    data->reached = bdd_zero(data->manager);
    util_assert_text(data->init_state_fn != nullptr, "data->init_state_fn != NIL(bdd_t)", kSource);

    seq_info->latch_positions =
        latch_output_positions(seq_info->good_network, options->output_info->pi_ordering,
                               lsLength(seq_info->good_network->latch),
                               "st_lookup_int(pi_ordering, (char *) pi, &position)");
    if (info->options->use_tables)
        seq_info->state_sequence_table = st_new_table(st_compare_ints, st_hash_int);
}

// Has to run after seq_setup_good_machine, which creates both the initial-state function and the
// tables filled here.
void seq_init_tables(seq_info_t *seq_info, atpg_info_t *info) {
    bdd_t *init = seq_info->good_range->init_state_fn;
    seq_state_key_t key = convert_bdd_to_int(init);
    // An initial state needs no justification.
    st_insert(seq_info->just_sequence_table, key, array_alloc(sizeof(atpg_word_t *), 0));
    // Each set gets its own reference because they change separately: the backward walk frees and
    // replaces justified_states, and consume_prefix does the same with known_states.
    seq_info->justified_states = bdd_dup(init);
    if (info->options->use_tables) {
        seq_info->known_states = bdd_dup(init);
        // The empty list makes the initial states known without a test in front;
        // justify_and_excite skips the prefix lookup for them.
        st_insert(seq_info->state_sequence_table, key, lsNewList());
    }
}

// Returns 1 when the traversal closed and 0 when the depth bound stopped it, in which case
// data->reached holds just the states met so far.
int calculate_reachable_states(seq_info_t *seq_info) {
    range_data_t *data = seq_info->good_range;
    verif_options_t *options = seq_info->good_options;
    seq_free_bdd_array(seq_info->frontiers);
    array_free(seq_info->frontiers);
    seq_info->frontiers = array_alloc(sizeof(bdd_t *), 0);

    bdd_t *reached = bdd_zero(data->manager);
    int result = 0;
    int d = 0;
    for (; d < options->depth_bound; d++) {
        bdd_t *candidate;
        if (d == 0) {
            candidate = bdd_dup(data->init_state_fn);
        } else {
            bdd_t *from = bdd_dup(array_fetch(bdd_t *, seq_info->frontiers, d - 1));
            candidate = product_image(from, data, options);
            bdd_free(from);
        }
        // Take an initial state A with moves A to B and B to A. Depth 0 adds A and depth 1 adds B;
        // the image for depth 2 lies inside {A, B}, so the loop ends with two frontiers and a
        // result of 1.
        int closed = bdd_leq(candidate, reached, 1, 1);
        if (closed) {
            bdd_free(candidate);
            result = 1;
            break;
        }
        // The frontier keeps the new states and is free on the states
        // already reached, which lets the cofactor pick a small one.
        seq_frontier_update(&candidate, &reached, bdd_cofactor);
        array_insert(bdd_t *, seq_info->frontiers, d, candidate);
    }
    if (data->reached != nullptr)
        bdd_free(data->reached);
    data->reached = reached;
    return result;
}

network_t *atpg_bdd_to_network(seq_info_t *seq_info, bdd_t *f) {
    st_table *pi_ordering = seq_info->good_options->output_info->pi_ordering;
    array_t *leaves = array_alloc(sizeof(char *), st_count(pi_ordering));
    // The slots are filled with null first, which gives the array its full length and leaves a
    // defined value at any position without an input.
    for (int i = 0; i < st_count(pi_ordering); i++)
        array_insert(char *, leaves, i, nullptr);
    st_generator *gen;
    node_t *node;
    int index;
    st_foreach_item_int(pi_ordering, gen, &node, &index)
        array_insert(char *, leaves, index, node->name);
    network_t *result = ntbdd_bdd_to_network(f, "bdd_out", leaves);
    network_eliminate_bounded(result, 0, 10000);
    util_assert_text(network_num_po(result) == 1, "network_num_po(result) == 1", kSource);
    // Only the array is freed; the strings in it belong to the nodes.
    array_free(leaves);
    return result;
}

void seq_setup_product_machine(atpg_info_t *info, seq_info_t *seq_info, network_t *network) {
    seq_info->product_network = network_dup(network);
    // The run's nodes reach the first machine through a map of our own: a
    // later copy of the run's network would overwrite their copy fields.
    if (seq_info->product_copies != nullptr)
        st_release_table(seq_info->product_copies);
    seq_info->product_copies = st_new_table(st_compare_pointers, st_hash_pointer);
    for (ls_item *item = network->nodes->first; item != nullptr; item = item->next) {
        node_t *node = (node_t *)item->data;
        if (node->type != PRIMARY_OUTPUT)
            st_insert(seq_info->product_copies, node, node->copy);
    }
    // The second copy is the other half of the pair. compute_product_network combines it with the
    // first inside product_network, after which it is no longer needed.
    network_t *second = network_dup(seq_info->product_network);

    verif_options_t *options = seq_info->product_options;
    seq_set_product_method(options);
    options->is_verification = 1;
    verif_output_info_init(options->output_info);
    options->output_info->is_product = 1;
    compute_product_network(second, seq_info->product_network, options);
    network_free(second);

    util_assert_text(options->output_info->init_node != nullptr,
                     "options->output_info->init_node != NIL(node_t)", kSource);
    range_data_t *data = product_init(seq_info->product_network, options);
    seq_info->product_range = data;
    util_assert_text(data->init_state_fn != nullptr, "data->init_state_fn != NIL(bdd_t)", kSource);
    // A null info is accepted and leaves the latch positions unset, as does a run without tables.
    if (info != nullptr && info->options->use_tables)
        seq_info->product_latch_positions = latch_output_positions(
            seq_info->product_network, options->output_info->pi_ordering, info->n_latch,
            "st_lookup_int(product_pi_ordering, (char *) pi, &position)");
}

void seq_save_product_functions(seq_info_t *seq_info) {
    range_data_t *data = seq_info->product_range;
    // Each function is duplicated, so the saved arrays hold their own references and stay valid
    // when the range data replace or free theirs.
    auto copies = [](array_t *fns) {
        array_t *out = array_alloc(sizeof(bdd_t *), array_n(fns));
        for (int i = 0; i < array_n(fns); i++)
            array_insert_last(bdd_t *, out, bdd_dup(array_fetch(bdd_t *, fns, i)));
        return out;
    };
    seq_info->product_outputs = copies(data->output_fns);
    seq_info->product_next_states = copies(data->partitions);
}
