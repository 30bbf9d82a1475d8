// The sequential record: creation, the vector buffers and variable tables of
// each machine, and the release of the product machine and of the record.
//
// The saved BDDs of a machine are released before its range data, whose
// release ends the BDD manager and with it every handle of that manager.
#include "verify/seq_info.h"
#include "bdd/ntbdd.h"
#include "foundation/util.h"

#include <cstring>

namespace {

// Builds and tears down the record that the sequential test generator works on. Creation leaves
// many fields null; the vector buffers and variable tables come later, once a machine's range data
// and output information exist, and one helper fills the tables for both machines. The product
// machine can be released by itself and built again, while the final release takes down whatever
// is left of both. Most release helpers accept null, so fields that were never filled are passed
// over.
const char *const kSource = "atpg_init";

verif_options_t *new_options() {
    verif_options_t *options = ALLOC(verif_options_t, 1);
    *options = verif_options_t{};
    options->output_info = ALLOC(verif_output_info_t, 1);
    verif_output_info_init(options->output_info);
    return options;
}

array_t *new_vectors(int depth, int words) {
    // There is one vector more than the depth: a depth of 3 fills indices 3 down to 0, each vector
    // starting as all zeros.
    array_t *vectors = array_alloc(sizeof(atpg_word_t *), depth + 1);
    for (int i = depth; i >= 0; i--) {
        atpg_word_t *vector = ALLOC(atpg_word_t, words);
        // A negative count converted to size_t would become a huge length, so it is taken as 0.
        std::memset(vector, 0, sizeof(atpg_word_t) * (size_t)(words > 0 ? words : 0));
        array_insert(atpg_word_t *, vectors, i, vector);
    }
    return vectors;
}

void free_vectors(array_t *vectors) {
    if (vectors == nullptr)
        return;
    for (int i = 0; i < array_n(vectors); i++)
        util_release(array_fetch(atpg_word_t *, vectors, i));
    array_free(vectors);
}

void free_sequence_table(st_table *table) {
    if (table == nullptr)
        return;
    st_generator *gen;
    seq_state_key_t key;
    array_t *vectors;
    // A key may be stored with a null array, which free_vectors passes over.
    st_foreach_item(table, gen, &key, &vectors) free_vectors(vectors);
    st_release_table(table);
}

// Takes the handle by reference and leaves it null, so a second call does nothing. A field cleared
// with the product machine can therefore be met again later without harm.
void free_bdd(bdd_t *&f) {
    if (f != nullptr)
        bdd_free(f);
    f = nullptr;
}

void free_bdds(array_t *&fns) {
    if (fns == nullptr)
        return;
    seq_free_bdd_array(fns);
    array_free(fns);
    fns = nullptr;
}

void free_array(array_t *&a) {
    if (a != nullptr)
        array_free(a);
    a = nullptr;
}

void free_table(st_table *&t) {
    if (t != nullptr)
        st_release_table(t);
    t = nullptr;
}

// The real inputs' variables, the ids of the present-state and input
// variables, and the id of each real input in real-input order.
void setup_input_arrays(range_data_t *range, verif_output_info_t *output_info, array_t **input_vars,
                        st_table **var_ids, array_t **input_order) {
    *input_vars = verif_node_vars(range->manager, output_info->real_pis, output_info->pi_ordering);
    *var_ids = st_new_table(st_compare_ints, st_hash_int);
    seq_add_var_ids(range->ps_vars, *var_ids);
    seq_add_var_ids(*input_vars, *var_ids);
    // The handles in this table are new and belong to this function. They serve only to read the
    // variable ids and are freed below, while those in *input_vars stay with the caller.
    st_table *pi_to_var_table = seq_node_var_table(range->manager, output_info);
    *input_order = array_alloc(sizeof(int), array_n(output_info->real_pis));
    for (int i = 0; i < array_n(output_info->real_pis); i++) {
        node_t *pi = array_fetch(node_t *, output_info->real_pis, i);
        bdd_t *var;
        // Every real input needs an entry: skipping one would shift the later ids, and position i
        // of *input_order must belong to real input i.
        if (!st_lookup(pi_to_var_table, pi, &var))
            util_assert_failed("st_lookup(pi_to_var_table, (char *) pi, (char **) &var)", __LINE__,
                               kSource);
        array_insert_last(int, *input_order, bdd_top_var_id(var));
    }
    st_generator *gen;
    node_t *node;
    bdd_t *var;
    st_foreach_item(pi_to_var_table, gen, &node, &var) bdd_free(var);
    st_release_table(pi_to_var_table);
}

void free_options(verif_options_t *options) {
    verif_output_info_free(options->output_info);
    util_release(options->output_info);
    util_release(options);
}

} // namespace

seq_info_t *seq_info_init(atpg_info_t *info) {
    seq_info_t *seq_info = ALLOC(seq_info_t, 1);
    *seq_info = seq_info_t{};
    seq_info->good_options = new_options();
    seq_info->product_options = new_options();
    seq_info->known_states = nullptr;
    seq_info->diagonal_states = nullptr;
    seq_info->frontiers = array_alloc(sizeof(bdd_t *), 0);
    seq_info->input_cubes = array_alloc(sizeof(bdd_t *), 0);
    // Without product machines the field stays null from the clearing above; seq_info_free tests
    // the same option before it frees the array.
    if (info->options->product_machines)
        seq_info->accumulated = array_alloc(sizeof(bdd_t *), 0);
    seq_info->product_machine_built = 0;
    return seq_info;
}

// Needs good_range and the good machine's output information already filled in, because
// setup_input_arrays reads both. With depth = 3 and n_real_pi = 5, each of the two buffers gets
// four vectors of five words.
void seq_setup_good_arrays(atpg_info_t *info, seq_info_t *seq_info, int depth) {
    seq_info->just_vectors = new_vectors(depth, info->n_real_pi);
    seq_info->prop_vectors = new_vectors(depth, info->n_real_pi);
    setup_input_arrays(seq_info->good_range, seq_info->good_options->output_info,
                       &seq_info->good_input_vars, &seq_info->good_var_ids,
                       &seq_info->good_input_order);
}

void seq_setup_product_arrays(seq_info_t *seq_info) {
    setup_input_arrays(seq_info->product_range, seq_info->product_options->output_info,
                       &seq_info->product_input_vars, &seq_info->product_var_ids,
                       &seq_info->product_input_order);
    // Set last, when the tables exist. Until then a non-null product_range is the sign that there
    // is something to release.
    seq_info->product_machine_built = 1;
}

// Also works on a machine that was only partly set up, since the range data and the network are
// tested for null. The product_options record itself is kept until seq_info_free.
void seq_free_product_machine(seq_info_t *seq_info) {
    seq_info->product_machine_built = 0;
    free_bdds(seq_info->product_outputs);
    free_bdds(seq_info->product_next_states);
    // The product states (s, s) belong to the product machine's manager.
    free_bdd(seq_info->diagonal_states);
    if (seq_info->product_range != nullptr) {
        // The options may bring their own release function; product_free is the default.
        verif_options_t *options = seq_info->product_options;
        (options->free != nullptr ? options->free : product_free)(seq_info->product_range, options);
        seq_info->product_range = nullptr;
    }
    if (seq_info->product_network != nullptr)
        network_free(seq_info->product_network);
    seq_info->product_network = nullptr;
    verif_output_info_free(seq_info->product_options->output_info);
    free_array(seq_info->product_input_vars);
    free_array(seq_info->product_input_order);
    free_table(seq_info->product_var_ids);
    // The positions index this product machine's variables: the next one
    // makes its own.
    free_array(seq_info->product_latch_positions);
    free_table(seq_info->product_copies);
}

void seq_info_free(atpg_info_t *info, seq_info_t *seq_info) {
    // Range data without the flag means that the set-up did not get as far as
    // seq_setup_product_arrays; it has to go too.
    if (seq_info->product_machine_built || seq_info->product_range != nullptr)
        seq_free_product_machine(seq_info);
    int use_tables = info->options->use_tables;
    int product_machines = info->options->product_machines;

    // The good machine: its saved BDDs first, then its range data.
    seq_free_bdd_array(seq_info->frontiers);
    free_bdd(seq_info->justified_states);
    free_bdd(seq_info->known_states);
    free_bdd(seq_info->start_state);
    if (seq_info->good_range != nullptr) {
        // Released while the range data that holds the field is still there; free_bdd also leaves
        // it null for product_free.
        free_bdd(seq_info->good_range->reached);
        product_free(seq_info->good_range, seq_info->good_options);
    }
    seq_info->good_range = nullptr;
    if (seq_info->good_network != nullptr)
        network_free(seq_info->good_network);
    verif_output_info_free(seq_info->good_options->output_info);
    free_array(seq_info->good_latch_values);
    free_array(seq_info->faulty_latch_values);

    free_sequence_table(seq_info->just_sequence_table);
    free_sequence_table(seq_info->prop_sequence_table);
    free_array(seq_info->latch_positions);

    if (use_tables) {
        if (seq_info->state_sequence_table != nullptr) {
            st_generator *gen;
            seq_state_key_t key;
            lsList list;
            // Releasing the table does not release its values, so each list is destroyed first.
            st_foreach_item(seq_info->state_sequence_table, gen, &key, &list)
                lsDestroy(list, nullptr);
            st_release_table(seq_info->state_sequence_table);
        }
    }

    if (seq_info->reachable_network != nullptr) {
        // The clause information is reached through the network, so it must go first.
        atpg_clause_info_free(seq_info->reachable_network);
        network_free(seq_info->reachable_network);
    }

    free_array(seq_info->good_input_vars);
    free_array(seq_info->good_input_order);
    free_table(seq_info->good_var_ids);
    if (product_machines)
        free_array(seq_info->accumulated);

    // The options can go only now, because product_free above still takes good_options as an
    // argument.
    free_options(seq_info->good_options);
    free_options(seq_info->product_options);
    free_array(seq_info->frontiers);
    free_vectors(seq_info->just_vectors);
    free_vectors(seq_info->prop_vectors);
    free_array(seq_info->input_cubes);
    util_release(seq_info);
}
