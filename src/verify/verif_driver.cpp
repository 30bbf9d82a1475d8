// Sequential verification: the reachability iteration over a range method,
// equivalence of two machines through their product, the error trace of a
// failed product-method comparison and its vectors file, and the network of
// the unreachable states of one machine.
#include "bdd/ntbdd.h"
#include "foundation/util.h"
#include "restructure/eliminate.h"
#include "shell/shell.h"
#include "verify/seq_info.h"

#include <cstdio>
#include <string>
#include <vector>

namespace {

// Both entry points prepare a network, run seq_range_loop over it and then free the range data and
// the output information. seq_verify_networks checks the outputs of a product machine on each
// frontier, while seq_compute_range explores one machine and can turn its unreached states into a
// network. The options carry the shared state; their output_info points at a record on the entry
// point's stack and is cleared before return. After a failed check with the product method, the
// error trace repeats the forward pass, keeps the reached sets and walks back through them.
const char *const kSource = "verif_util";

// A latch can be found from either of its ends, so its output is compared as well. NULL therefore
// marks a true input, any other result a present-state input.
latch_t *latch_of_output(node_t *pi) {
    latch_t *latch = latch_from_node(pi);
    return latch != nullptr && latch->output == pi ? latch : nullptr;
}

bool is_latch_input(node_t *po) {
    latch_t *latch = latch_from_node(po);
    return latch != nullptr && latch->input == po;
}

// Without a name the text is printed literally, so it must hold no conversions. The fixed result
// lets check_correspondence return the call directly.
int not_equal(const char *format, const char *name) {
    if (name != nullptr)
        std::fprintf(zeberr, format, name);
    else
        std::fputs(format, zeberr);
    std::fputs("Finite state machines are not equal.\n", zeberr);
    return 1;
}

void latch_message(latch_t *latch, const char *second) {
    std::fprintf(zeberr, "Latch with input %s and output %s is not properly initialized.\n",
                 node_long_name(latch->input), node_long_name(latch->output));
    std::fputs(second, zeberr);
}

bool bad_initial_value(latch_t *latch) {
    return latch->initial_value < 0 || latch->initial_value > 2;
}

// The correspondence of the two machines' inputs and outputs; 0 when the
// comparison can be made.
int check_correspondence(network_t *network1, network_t *network2) {
    int inputs1 = 0, inputs2 = 0;
    for (ls_item *item = network1->pi->first; item != nullptr; item = item->next) {
        node_t *pi = (node_t *)item->data;
        latch_t *latch = latch_of_output(pi);
        if (latch != nullptr) {
            if (bad_initial_value(latch)) {
                latch_message(latch, "Its value should be 0, 1, or 2.\n");
                return 1;
            }
            continue;
        }
        // The product shares the true inputs by name: the namesake must be
        // a true input too.
        node_t *same = network_find_node(network2, pi->name);
        if (same == nullptr || same->type != PRIMARY_INPUT || latch_of_output(same) != nullptr)
            return not_equal("input %s appears in network1 but not network2.\n", pi->name);
        inputs1++;
    }
    for (ls_item *item = network2->pi->first; item != nullptr; item = item->next) {
        node_t *pi = (node_t *)item->data;
        latch_t *latch = latch_of_output(pi);
        if (latch != nullptr) {
            // Any value outside 0, 1 and 2 leaves the product without an
            // initial-state set.
            if (bad_initial_value(latch)) {
                latch_message(latch, "Its value should be 0, 1, or 2 (don't care).\n");
                return 1;
            }
            continue;
        }
        inputs2++;
    }
    // Each true input of network1 has a namesake by now, so equal counts make the match complete
    // in both directions. For inputs a, b against a, b, c the names pass, and the counts 2 and 3
    // show the difference.
    if (inputs1 != inputs2)
        return not_equal("The number of inputs in the networks are not equal.\n", nullptr);

    int outputs1 = 0, outputs2 = 0;
    for (ls_item *item = network1->po->first; item != nullptr; item = item->next) {
        node_t *po = (node_t *)item->data;
        // Latch inputs are next-state functions, not outputs to compare, and the machines may
        // differ in their number of latches.
        if (is_latch_input(po))
            continue;
        node_t *same = network_find_node(network2, po->name);
        if (same == nullptr || same->type != PRIMARY_OUTPUT || is_latch_input(same))
            return not_equal("output %s appears in network1 but not network2.\n", po->name);
        outputs1++;
    }
    for (ls_item *item = network2->po->first; item != nullptr; item = item->next)
        if (!is_latch_input((node_t *)item->data))
            outputs2++;
    if (outputs1 != outputs2)
        return not_equal("The number of outputs in the networks are not equal.\n", nullptr);
    if (outputs1 == 0) {
        std::fputs("Verification not performed: no outputs in the network.\n", zeberr);
        return 1;
    }
    return 0;
}

bool is_empty(bdd_t *f) {
    return bdd_is_tautology(f, 0) != 0;
}

// With "dcx" and "dcx:0" both taken, "dcx" becomes "dcx:0:0".
std::string free_name(network_t *network, std::string name) {
    while (network_find_node(network, name.c_str()) != nullptr)
        name += ":0";
    return name;
}

// The network whose one output "foo" is 1 on the states outside reached.
network_t *unreachable_network(bdd_t *reached, verif_output_info_t *info) {
    int n = st_count(info->pi_ordering);
    array_t *names = array_alloc(sizeof(char *), n);
    // Names are placed by BDD variable index, not in table order, and an index that no input holds
    // keeps NULL. The strings still belong to the nodes, so later the array alone is freed.
    for (int i = 0; i < n; i++)
        array_insert(char *, names, i, nullptr);
    st_generator *gen;
    node_t *node;
    int index;
    st_foreach_item_int(info->pi_ordering, gen, &node, &index)
        array_insert(char *, names, index, node->name);
    bdd_t *unreached = bdd_not(reached);
    network_t *net = ntbdd_bdd_to_network(unreached, "foo", names);
    bdd_free(unreached);
    array_free(names);
    // The internal nodes are collected first, so that the walk over the network's list is over
    // when names start to change. The output is not among them and stays "foo".
    std::vector<node_t *> inner;
    for (ls_item *item = net->nodes->first; item != nullptr; item = item->next) {
        node_t *n = (node_t *)item->data;
        if (n->type == INTERNAL)
            inner.push_back(n);
    }
    for (node_t *n : inner) {
        std::string name = free_name(net, std::string("dc") + n->name);
        network_change_name(net, n, util_strsav(name.c_str()));
    }
    // Stored BDDs are cleared before the elimination, which rewrites the node functions they
    // describe.
    for (ls_item *item = net->nodes->first; item != nullptr; item = item->next)
        if (node_slots_of((node_t *)item->data)->bdd != nullptr)
            ntbdd_clear_at_node((node_t *)item->data);
    network_eliminate_bounded(net, 0, 10000);
    return net;
}

} // namespace

// The initial-state set must exist; both callers turn away bad latch values beforehand. current is
// the frontier and reached gathers the frontiers before it.
int seq_range_loop(network_t **network, range_data_t **data_out, verif_options_t *options) {
    range_data_t *data = options->init(*network, options);
    bdd_t *current = bdd_dup(data->init_state_fn);
    bdd_t *reached = bdd_zero(data->manager);
    int depth = 0;
    int failed = 0;
    int verification = options->is_verification;
    for (;;) {
        // The check sees the frontier before it is merged, so in verification reached holds
        // checked states and a failing frontier stays out of it.
        if (verification && !options->check(current, data, nullptr, options)) {
            failed = 1;
            break;
        }
        if (bdd_leq(current, reached, 1, 1))
            break;
        // With depth_bound 2, images are taken at depths 0 and 1, and at depth 2 the last frontier
        // is merged and the run stops. A bound of 0 gives the initial states alone.
        if (!verification && options->depth_bound <= depth) {
            // The states of the last frontier count as visited.
            bdd_t *all = bdd_or(reached, current, 1, 1);
            bdd_free(reached);
            reached = all;
            break;
        }
        seq_frontier_update(&current, &reached, bdd_cofactor);
        // When reached is the constant 1, no later image can bring a state that has not been
        // checked.
        if (verification && bdd_is_tautology(reached, 1))
            break;
        // The range method can read the reached set through data during the image. It gets its own
        // handle, because reached is replaced in later rounds.
        if (data->reached != nullptr)
            bdd_free(data->reached);
        data->reached = bdd_dup(reached);
        bdd_t *next = options->image(current, data, options);
        bdd_free(current);
        current = next;
        depth++;
    }
    if (!verification) {
        std::fputs("\n", zebout);
        // This must come before *network is replaced, since the latch count is read from the
        // explored network.
        std::fprintf(zebout, "number of latches = %d     depth = %d     states visited = %2.0f\n",
                     lsLength((*network)->latch), depth,
                     bdd_count_onset(reached, data->count_vars));
        if (options->no_dc_network == 0)
            *network = unreachable_network(reached, options->output_info);
    }
    if (data->reached != nullptr)
        bdd_free(data->reached);
    // The handle passes to data without a duplicate, so it is not freed here.
    data->reached = reached;
    bdd_free(current);
    *data_out = data;
    return failed;
}

// The results are new handles for the caller, and a NULL pointer skips that half. From the minterm
// s1 s0' a, with a the true input, state becomes s1 s0' and input becomes a.
void seq_trace_minterm(bdd_t *from, range_data_t *data, bdd_t **state, bdd_t **input,
                       verif_options_t *options) {
    util_assert(!is_empty(from), kSource);
    verif_output_info_t *info = options->output_info;
    array_t *input_vars = verif_node_vars(data->manager, info->real_pis, info->pi_ordering);
    st_table *ids = st_new_table(st_compare_ints, st_hash_int);
    // Both groups of variables are listed so that the minterm gives each a value; one left open
    // would make the state or the vector ambiguous.
    seq_add_var_ids(data->ps_vars, ids);
    seq_add_var_ids(input_vars, ids);
    bdd_t *m = get_one_minterm(data->manager, from, ids);
    if (state != nullptr)
        *state = seq_smooth(m, input_vars);
    if (input != nullptr)
        *input = seq_smooth(m, data->ps_vars);
    bdd_free(m);
    st_release_table(ids);
    array_free(input_vars);
}

void seq_save_simulation_vectors(array_t *vectors, range_data_t *data, verif_options_t *options) {
    // Standard output serves when no file is named and also when the file cannot be opened.
    FILE *fp = stdout;
    std::fputs("\n", zebout);
    if (options->sim_file_name != nullptr) {
        char *used = nullptr;
        FILE *file = com_open_file(options->sim_file_name, "w", &used, 0);
        if (file != nullptr) {
            std::fprintf(zebout, "Simulation vectors saved in file %s\n", used);
            fp = file;
        }
        FREE(used);
    }
    verif_output_info_t *info = options->output_info;
    st_table *table = st_new_table(st_compare_pointers, st_hash_pointer);
    st_generator *gen;
    node_t *node;
    st_foreach_item(info->pi_ordering, gen, &node, nullptr)
        st_insert(table, node, ntbdd_node_to_bdd(node, data->manager, info->pi_ordering));
    std::vector<bdd_t *> vars;
    std::fputs("Input nodes: ", fp);
    for (int i = 0; i < array_n(info->real_pis); i++) {
        node_t *pi = array_fetch(node_t *, info->real_pis, i);
        std::fprintf(fp, "%s ", node_name(pi));
        bdd_t *var = nullptr;
        util_assert_text(st_lookup(table, pi, &var),
                         "st_lookup(pi_to_var_table, (char *) pi, &var)", kSource);
        vars.push_back(var);
    }
    std::fputs("\n", fp);
    for (int t = 0; t < array_n(vectors); t++) {
        bdd_t *vector = array_fetch(bdd_t *, vectors, t);
        std::fputs("sim ", fp);
        // A vector fixes the value of each true input, so it either implies the variable, printed
        // as 1, or its complement, printed as 0. For inputs a and b, the vector a b' gives "sim 1
        // 0".
        for (bdd_t *var : vars)
            std::fprintf(fp, "%d ", bdd_leq(vector, var, 1, 1) ? 1 : 0);
        std::fputs("\n", fp);
    }
    // The file holds every line once the trace is done.
    if (fp != stdout && fp != zebout)
        std::fclose(fp);
    else
        std::fflush(fp);
    st_release_table(table);
}

// Works for the product method alone, because the failing index selects one of data->output_fns;
// seq_verify_networks calls it under that condition.
void seq_verify_error_trace(range_data_t *data, verif_options_t *options) {
    bdd_t *current = bdd_dup(data->init_state_fn);
    bdd_t *reached = bdd_zero(data->manager);
    array_t *reached_at = array_alloc(sizeof(bdd_t *), 0);
    int depth = 0;
    int index = -1;
    int failed = 0;
    for (;;) {
        if (!options->check(current, data, &index, options)) {
            failed = 1;
            break;
        }
        // The forward pass of the driver failed, so this one fails too; the
        // fixed point only keeps a wrong call from running for ever.
        if (bdd_leq(current, reached, 1, 1))
            break;
        seq_frontier_update(&current, &reached, bdd_cofactor);
        // Entry k holds the states reached in at most k steps, so entry 0 is the initial set.
        array_insert(bdd_t *, reached_at, depth, bdd_dup(reached));
        bdd_t *next = options->image(current, data, options);
        bdd_free(current);
        current = next;
        depth++;
    }
    util_assert(failed, kSource);
    // These are the frontier states on which the failing comparison is 0; any of them can end the
    // trace.
    bdd_t *bad = bdd_and(current, array_fetch(bdd_t *, data->output_fns, index), 1, 0);
    int last = depth;
    array_t *vectors = array_alloc(sizeof(bdd_t *), depth + 1);
    for (int k = 0; k <= depth; k++)
        array_insert(bdd_t *, vectors, k, (bdd_t *)nullptr);
    int first = 0;
    // For a failure at depth 2, vectors[2] comes from the bad set, and the predecessors found in
    // reached_at[1] and reached_at[0] then give vectors[1] and vectors[0], three vectors in all.
    for (;;) {
        bdd_t *state = nullptr, *input = nullptr;
        seq_trace_minterm(bad, data, &state, &input, options);
        bdd_free(bad);
        array_insert(bdd_t *, vectors, depth, input);
        if (depth == 0) {
            bdd_free(state);
            break;
        }
        depth--;
        bdd_t *pre = options->reverse_image(state, data, options);
        // The preimage ranges over present states and true inputs together, so the next minterm
        // yields both a predecessor and the input that leads on from it. The intersection keeps
        // that predecessor within reach in the steps left.
        bad = bdd_and(pre, array_fetch(bdd_t *, reached_at, depth), 1, 1);
        bdd_free(pre);
        if (is_empty(bad)) {
            // Reached sets accumulate: a state picked here may be initial
            // and have no predecessor; the trace then starts from it.
            bdd_free(bad);
            util_assert(bdd_leq(state, data->init_state_fn, 1, 1), kSource);
            bdd_free(state);
            // depth was already lowered, so the earliest stored vector is one above it. If the
            // state picked at depth 1 has no predecessor, first is 1, and a failure at depth 2
            // gives two vectors.
            first = depth + 1;
            break;
        }
        bdd_free(state);
    }
    seq_free_bdd_array(reached_at);
    array_free(reached_at);
    array_t *trace = array_alloc(sizeof(bdd_t *), last + 1 - first);
    for (int k = first; k <= last; k++)
        array_insert_last(bdd_t *, trace, array_fetch(bdd_t *, vectors, k));
    seq_save_simulation_vectors(trace, data, options);
    // trace holds the same handles as vectors, so they are freed once, here, and vectors gives up
    // just its array.
    seq_free_bdd_array(trace);
    array_free(trace);
    array_free(vectors);
    verif_report_step(options, "end error trace generation");
    bdd_free(current);
    bdd_free(reached);
}

int seq_verify_networks(network_t *network1, network_t *network2, verif_options_t *options) {
    options->is_verification = 1;
    verif_output_info_t info;
    verif_output_info_init(&info);
    info.is_product = 1;
    options->output_info = &info;
    int result = check_correspondence(network1, network2);
    if (result != 0) {
        options->output_info = nullptr;
        return result;
    }
    verif_check_range_method(options->range_method, kSource);
    // This has to be set before the product is built, because it decides whether the preparation
    // makes one combined output or one per compared pair.
    info.single_output = options->range_method == VERIF_CONSISTENCY ? 1 : 0;
    compute_product_network(network1, network2, options);
    range_data_t *data = nullptr;
    network_t *product = network2;
    result = seq_range_loop(&product, &data, options);
    if (result == 0)
        std::fputs("The finite state machines have the same sequential behavior.\n", zeberr);
    else if (options->range_method == VERIF_PRODUCT)
        seq_verify_error_trace(data, options);
    else
        std::fputs("error trace only reported for product method\n", zebout);
    // The range data goes first, while options->output_info still points at info, because the
    // method's free function receives the options.
    options->free(data, options);
    verif_output_info_free(&info);
    options->output_info = nullptr;
    return result;
}

network_t *seq_compute_range(network_t *network, verif_options_t *options) {
    options->is_verification = 0;
    verif_output_info_t info;
    verif_output_info_init(&info);
    info.is_product = 0;
    options->output_info = &info;
    extract_network_info(network, options);
    // Without an initial-state set the iteration has nothing to start from, so the range method is
    // not even initialised.
    if (info.init_node == nullptr) {
        verif_output_info_free(&info);
        options->output_info = nullptr;
        return nullptr;
    }
    range_data_t *data = nullptr;
    network_t *result = network;
    // The return value can be ignored: outside verification no check runs and it is 0. result
    // becomes a new network when no_dc_network is 0 and otherwise stays the one passed in, so a
    // caller must tell these apart before freeing either.
    seq_range_loop(&result, &data, options);
    options->free(data, options);
    verif_output_info_free(&info);
    options->output_info = nullptr;
    return result;
}

void seq_print_node_array(array_t *nodes) {
    for (int i = 0; i < array_n(nodes); i++) {
        node_t *node = array_fetch(node_t *, nodes, i);
        // A NULL entry prints as dashes, so the printed positions still match those of the array.
        std::fprintf(zebout, "%s ", node != nullptr ? node_name(node) : "---");
    }
    std::fputs("\n", zebout);
}
