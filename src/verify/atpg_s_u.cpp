// State keys, minterms and state BDDs of the sequential test generator.
// Keys are computed in unsigned 32-bit arithmetic with explicit shift counts
// modulo 32, so the same lossy key comes out on every build.
#include "bdd/ntbdd.h"
#include "foundation/util.h"
#include "network/node_algebra.h"
#include "verify/seq_info.h"

#include <cstdint>
#include <vector>

namespace {

// Adds up one shifted value per latch, read from the first cube of a BDD or from the good and
// faulty value arrays of seq_info_t, to get a state key. In the other direction, state_bdd
// multiplies latch literals into one node and converts it, and the product, good machine and
// diagonal functions build on that. In cubes and value arrays 2 stands for a free latch. A BDD
// returned from here belongs to the caller, and the functions that update a set in place free the
// BDDs they replace.
const char *const kSource = "atpg_s_u";

std::uint32_t shifted(std::uint32_t value, int by) {
    // The mask keeps the shift count defined for positions past 31: position 33 lands on bit 1
    // again.
    return value << (by & 31);
}

// The first cube of f, as values by variable index.
std::vector<int> first_cube(bdd_t *f) {
    array_t *cube;
    bdd_gen *gen = bdd_first_cube(f, &cube);
    // The values are copied out before the generator is freed, so the result does not depend on
    // it.
    std::vector<int> values(array_n(cube));
    for (int i = 0; i < array_n(cube); i++)
        values[i] = array_fetch(int, cube, i);
    bdd_gen_free(gen);
    return values;
}

// Values are added, not ORed, so entries that share a bit carry: ones at positions 0 and 32 give
// 2, the key of a single one at position 1.
std::uint32_t values_key(array_t *values) {
    std::uint32_t key = 0;
    for (int i = 0; i < array_n(values); i++)
        key += shifted((std::uint32_t)array_fetch(int, values, i), i);
    return key;
}

// The cube of the latch values as a node added to the network for the
// moment of the conversion; values outside {0, 1, 2} are fatal.
bdd_t *state_bdd(network_t *network, bdd_manager *manager, st_table *pi_ordering, array_t *a,
                 array_t *b) {
    node_t *cube = node_constant(1);
    int k = 0;
    int na = array_n(a);
    for (ls_item *item = network->latch->first; item != nullptr; item = item->next, k++) {
        latch_t *latch = (latch_t *)item->data;
        util_assert(k < na + (b != nullptr ? array_n(b) : 0), kSource);
        // Array b continues where a ends: with na = 3, latch 4 reads b[1]. Without b, array a
        // alone must cover every latch.
        int value = k < na ? array_fetch(int, a, k) : array_fetch(int, b, k - na);
        // A free latch adds no literal, so the BDD holds for both of its values.
        if (value == 2)
            continue;
        if (value != 0 && value != 1)
            util_fail(kSource, "latch values were not in set {0,1,2}");
        node_t *literal = node_literal(latch->output, value);
        node_t *next = node_and(cube, literal);
        node_free(cube);
        node_free(literal);
        cube = next;
    }
    // The conversion runs while the cube is a node of the network; the cube is deleted only after
    // the BDD exists.
    network_add_node(network, cube);
    bdd_t *f = ntbdd_node_to_local_bdd(cube, manager, pi_ordering);
    network_delete_node(network, cube);
    return f;
}

} // namespace

// The shift is the BDD variable index itself. A free variable adds nothing, just like a 0: the
// cube 1, 2, 0, 1 gives 1 + 8 = 9.
seq_state_key_t convert_bdd_to_int(bdd_t *f) {
    std::vector<int> cube = first_cube(f);
    std::uint32_t key = 0;
    for (int i = 0; i < (int)cube.size(); i++)
        if (cube[i] == 0 || cube[i] == 1)
            key += shifted((std::uint32_t)cube[i], i);
    return (seq_state_key_t)key;
}

seq_state_key_t seq_product_state_key(atpg_info_t *info, seq_info_t *seq_info, bdd_t *f) {
    std::vector<int> cube = first_cube(f);
    std::uint32_t key = 0;
    for (int j = 0; j < info->n_latch; j++) {
        // One table says where latch j sits in the product cube, the other which key bit it gets:
        // a 1 at cube position 6 with latch position 2 adds 4.
        int v = cube[array_fetch(int, seq_info->product_latch_positions, j)];
        if (v == 0 || v == 1)
            key += shifted((std::uint32_t)v, array_fetch(int, seq_info->latch_positions, j));
    }
    return (seq_state_key_t)key;
}

// The faulty state takes the low bits and the good one is shifted above it. For good (1, 0) and
// faulty (1, 1) this is 3 + (1 << 2) = 7, while seq_pair_key_good_first gives 1 + (3 << 2) = 13,
// so keys of the two orders must not be mixed in one table.
seq_state_key_t seq_pair_key_faulty_first(seq_info_t *seq_info) {
    std::uint32_t g = values_key(seq_info->good_latch_values);
    std::uint32_t f = values_key(seq_info->faulty_latch_values);
    return (seq_state_key_t)(f + shifted(g, array_n(seq_info->good_latch_values)));
}

seq_state_key_t seq_pair_key_good_first(seq_info_t *seq_info) {
    std::uint32_t g = values_key(seq_info->good_latch_values);
    std::uint32_t f = values_key(seq_info->faulty_latch_values);
    return (seq_state_key_t)(g + shifted(f, array_n(seq_info->good_latch_values)));
}

bdd_t *get_one_minterm(bdd_manager *manager, bdd_t *f, st_table *var_ids) {
    // The zero function has no cube to choose, so it is rejected before first_cube reads one.
    if (bdd_is_tautology(f, 0))
        util_assert_failed("! bdd_is_tautology(fn, 0)", __LINE__, kSource);
    std::vector<int> lits = first_cube(f);
    bdd_t *result = bdd_one(manager);
    for (int i = 0; i < (int)lits.size(); i++) {
        if (!st_is_member(var_ids, i)) {
            // f may depend only on variables in var_ids; a fixed value elsewhere would be lost
            // from the result.
            if (lits[i] != 2)
                util_assert_failed("lits[i] == 2", __LINE__, kSource);
            continue;
        }
        if (lits[i] < 0 || lits[i] > 2)
            util_fail(kSource, "unexpected literal in get_one_minterm");
        bdd_t *var = bdd_get_variable(manager, i);
        // A free variable is taken as 0, which makes the result a full minterm over the listed
        // variables that occur in the cube: 1, 2, 2 with ids {0, 1} gives x0 and not x1.
        bdd_t *next = bdd_and(result, var, 1, lits[i] == 1 ? 1 : 0);
        bdd_free(var);
        bdd_free(result);
        result = next;
    }
    return result;
}

void seq_frontier_update(bdd_t **f, bdd_t **r, bdd_t *(*op)(bdd_t *, bdd_t *)) {
    bdd_t *not_r = bdd_not(*r);
    // Both new sets are computed from the old *f and *r before either is freed. As both arguments
    // of op are freed below, op must return a BDD of its own.
    bdd_t *new_f = op(*f, not_r);
    bdd_t *new_r = bdd_or(*f, *r, 1, 1);
    bdd_free(not_r);
    bdd_free(*f);
    bdd_free(*r);
    *f = new_f;
    *r = new_r;
}

bdd_t *seq_product_state_bdd(seq_info_t *seq_info, array_t *a, array_t *b) {
    return state_bdd(seq_info->product_network, seq_info->product_range->manager,
                     seq_info->product_options->output_info->pi_ordering, a, b);
}

bdd_t *seq_good_state_bdd(seq_info_t *seq_info, array_t *values) {
    return state_bdd(seq_info->good_network, seq_info->good_range->manager,
                     seq_info->good_options->output_info->pi_ordering, values, nullptr);
}

// The table holds one new BDD per input node, and whoever drops the table has to free them.
st_table *seq_node_var_table(bdd_manager *manager, verif_output_info_t *info) {
    st_table *table = st_new_table(st_compare_pointers, st_hash_pointer);
    st_generator *gen;
    node_t *node;
    st_foreach_item(info->pi_ordering, gen, &node, nullptr)
        st_insert(table, node, ntbdd_node_to_local_bdd(node, manager, info->pi_ordering));
    return table;
}

void seq_add_var_ids(array_t *vars, st_table *ids) {
    array_t *varids = bdd_get_varids(vars);
    // The table serves as a set: get_one_minterm looks only at membership, so the stored 0 has no
    // meaning.
    for (int i = 0; i < array_n(varids); i++)
        st_insert(ids, array_fetch(int, varids, i), 0);
    array_free(varids);
}

void seq_diagonal_states(seq_info_t *seq_info, int n) {
    bdd_t *diagonal = bdd_zero(seq_info->product_range->manager);
    // The good latch values serve as scratch space here, so their earlier contents are lost.
    array_t *values = seq_info->good_latch_values;
    array_t *cube;
    bdd_gen *gen = bdd_first_cube(seq_info->known_states, &cube);
    // With no known states the loop is skipped and the diagonal set stays the zero function.
    if (gen->status == BDD_NONEMPTY) {
        do {
            std::vector<int> fixed(n);
            std::vector<int> free_positions;
            for (int j = 0; j < n; j++) {
                fixed[j] = array_fetch(int, cube, array_fetch(int, seq_info->latch_positions, j));
                if (fixed[j] == 2)
                    free_positions.push_back(j);
            }
            // Every completion of the free latches, the last position
            // counting fastest.
            int n_free = (int)free_positions.size();
            // The shift needs n_free below 64, and the work doubles with each free latch. For
            // fixed values 1, 2, 2 the rounds give 1,0,0, then 1,0,1, 1,1,0 and 1,1,1.
            for (std::uint64_t bits = 0; bits < ((std::uint64_t)1 << n_free); bits++) {
                for (int j = 0; j < n; j++)
                    array_insert(int, values, j, fixed[j]);
                for (int f = 0; f < n_free; f++)
                    array_insert(int, values, free_positions[n_free - 1 - f],
                                 (int)((bits >> f) & 1));
                // Passing the same array twice gives the good and the faulty half equal values,
                // which is what puts the pair on the diagonal.
                bdd_t *pair = seq_product_state_bdd(seq_info, values, values);
                bdd_t *next = bdd_or(diagonal, pair, 1, 1);
                bdd_free(pair);
                bdd_free(diagonal);
                diagonal = next;
            }
        } while (bdd_next_cube(gen, &cube));
    }
    bdd_gen_free(gen);
    if (seq_info->diagonal_states != nullptr)
        bdd_free(seq_info->diagonal_states);
    seq_info->diagonal_states = diagonal;
}

// Frees the BDDs but not the array, whose entries must not be used afterwards.
void seq_free_bdd_array(array_t *fns) {
    if (fns == nullptr)
        return;
    for (int i = 0; i < array_n(fns); i++)
        bdd_free(array_fetch(bdd_t *, fns, i));
}
