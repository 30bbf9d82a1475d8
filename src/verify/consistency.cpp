// The consistency range method: the transition relation as one BDD (the
// AND over the latches of next-state input equals next-state function),
// images by one and-exists, and in verification the single equivalence
// output.
#include "bdd/ntbdd.h"
#include "foundation/util.h"
#include "verify/seq_info.h"

namespace {

// A null node gives a null function, so callers can pass output nodes that the preparation left
// unset, such as init_node when a latch has a bad initial value.
bdd_t *node_bdd(node_t *node, bdd_manager *manager, st_table *pi_ordering) {
    return node != nullptr ? ntbdd_node_to_bdd(node, manager, pi_ordering) : nullptr;
}

// The and-exists, or the plain AND where nothing is to be quantified.
bdd_t *and_smooth(bdd_t *f, bdd_t *g, array_t *vars) {
    if (array_n(vars) == 0)
        return bdd_and(f, g, 1, 1);
    return bdd_and_smooth(f, g, vars);
}

void free_at(node_t *node) {
    if (node != nullptr)
        ntbdd_free_at_node(node);
}

} // namespace

const verif_range_method consistency_range_method = {consistency_init,          consistency_image,
                                                     consistency_reverse_image, consistency_free,
                                                     consistency_check,         consistency_sizes};

// Builds the manager first, then the functions and variable arrays that live in it. The caller
// gets data and hands it back through consistency_free.
range_data_t *consistency_init(network_t *network, verif_options_t *options) {
    verif_output_info_t *info = options->output_info;
    range_data_t *data = ALLOC(range_data_t, 1);
    *data = range_data_t{};
    data->method = VERIF_CONSISTENCY;
    if (options->verbosity > 2)
        verif_print_pi_ordering(info->pi_ordering);
    // The manager gets one variable per entry of the input order, so that order must be final
    // before this call.
    bdd_manager *manager = ntbdd_start_manager(st_count(info->pi_ordering));
    data->manager = manager;
    data->init_state_fn = node_bdd(info->init_node, manager, info->pi_ordering);
    data->equiv_fn =
        options->is_verification ? node_bdd(info->equiv_node, manager, info->pi_ordering) : nullptr;
    data->transition_fn = node_bdd(info->consistency_node, manager, info->pi_ordering);
    // all_pis is collected before the next-state inputs are created, so pi_vars covers the real
    // inputs and latch outputs but no next-state input.
    data->pi_vars = verif_node_vars(manager, info->all_pis, info->pi_ordering);
    st_table *pairing =
        pair_state_inputs(info->all_pis, info->next_state_pis, info->latch_inputs, network);
    // Both arrays come from the same pairing, because bdd_substitute exchanges variables position
    // by position.
    data->ps_vars = present_state_vars(manager, info->pi_ordering, pairing);
    data->ns_vars = next_state_vars(manager, info->pi_ordering, pairing);
    // Shares the ps_vars array instead of copying it, which is why consistency_free does not free
    // count_vars.
    data->count_vars = data->ps_vars;
    st_release_table(pairing);
    return data;
}

// Quantifying real inputs and present state leaves a function of next-state variables, which is
// then renamed to present state. With y = NOT x as transition and states x = 0, the and-exists
// gives y = 1, returned as x = 1.
bdd_t *consistency_image(bdd_t *states, range_data_t *data, verif_options_t *options) {
    (void)options;
    bdd_t *img = and_smooth(data->transition_fn, states, data->pi_vars);
    bdd_t *result = bdd_substitute(img, data->ns_vars, data->ps_vars);
    bdd_free(img);
    return result;
}

// Renames the states to next-state variables first, then quantifies just those. The result
// therefore still depends on the real inputs as well as the present state.
bdd_t *consistency_reverse_image(bdd_t *states, range_data_t *data, verif_options_t *options) {
    (void)options;
    bdd_t *s = bdd_substitute(states, data->ps_vars, data->ns_vars);
    bdd_t *result = and_smooth(data->transition_fn, s, data->ns_vars);
    bdd_free(s);
    return result;
}

// Passes when states implies equiv_fn, so equiv_fn must have been built: verification mode with a
// single equivalence output. index is left unwritten.
int consistency_check(bdd_t *states, range_data_t *data, int *index, verif_options_t *options) {
    (void)index;
    if (bdd_leq(states, data->equiv_fn, 1, 1))
        return 1;
    seq_report_failure(states, data->equiv_fn, options->output_info->pi_ordering);
    return 0;
}

void consistency_sizes(range_data_t *data, int *transition, int *outputs) {
    if (transition != nullptr)
        *transition = bdd_size(data->transition_fn);
    if (outputs != nullptr)
        *outputs = data->equiv_fn != nullptr ? bdd_size(data->equiv_fn) : 0;
}

// The node functions are released before the manager they belong to is ended. equiv_node is
// touched in verification alone, matching when init built its function.
void consistency_free(range_data_t *data, verif_options_t *options) {
    verif_output_info_t *info = options->output_info;
    array_free(data->ps_vars);
    array_free(data->ns_vars);
    array_free(data->pi_vars);
    if (options->is_verification)
        free_at(info->equiv_node);
    free_at(info->init_node);
    free_at(info->consistency_node);
    ntbdd_end_manager(data->manager);
    util_release(data);
}
