// The sequential record set up and released with and without a product
// machine, and the state utilities: keys, minterms, frontier updates and
// product-state BDDs.
#include "net_builder.h"
#include "verif_support.h"

#include "verify/seq_info.h"

#include <gtest/gtest.h>

#include <set>

namespace {

// Both arguments come from one options record, so the product settings and the output information
// they fill always belong together. It runs before extract_network_info or compute_product_network
// reads the options.
void set_product_method(verif_options_t *options) {
    verif_output_info_t *info = options->output_info;
    vs::product_options(options, info);
}

// The caller owns the returned array and releases it with array_free, unless it is stored in a
// record that frees it.
array_t *int_array(const std::vector<int> &values) {
    array_t *a = array_alloc(sizeof(int), (int)values.size());
    for (int v : values)
        array_insert_last(int, a, v);
    return a;
}

// A record carried through a setup as the sequential generator makes it:
// the good machine with its tables, reachable-state network and buffers,
// and on demand the product machine of the network with itself.
struct seq_fixture {
    // Borrowed: the destructor leaves net alone, so a test frees it only after the fixture has
    // gone out of scope.
    network_t *net;
    atpg_info_t *info;
    seq_info_t *seq;
    // The steps depend on each other: the options are set before seq_info_init receives info, the
    // network information is extracted before product_init, and the variable order it leaves in
    // pi_ordering is needed to find the latch positions.
    seq_fixture(network_t *network, int product_machines, int use_tables) : net(network) {
        info = atpg_info_init(net);
        info->options->product_machines = product_machines;
        info->options->use_tables = use_tables;
        seq = seq_info_init(info);
        // The good machine works on a duplicate, so net stays available as the source of the
        // reachable-state network and of both halves of the product machine.
        seq->good_network = network_dup(net);
        set_product_method(seq->good_options);
        extract_network_info(seq->good_network, seq->good_options);
        seq->good_range = product_init(seq->good_network, seq->good_options);
        seq->good_range->reached = bdd_zero(seq->good_range->manager);
        // One entry for each latch: the index of its output in pi_ordering, which the tests use as
        // the BDD variable id of that present-state variable.
        seq->latch_positions = array_alloc(sizeof(int), 0);
        for (latch_t *latch : vs::latches(seq->good_network))
            array_insert_last(
                int, seq->latch_positions,
                vs::index_of(seq->good_options->output_info->pi_ordering, latch->output));
        seq->good_latch_values = array_alloc(sizeof(int), info->n_latch);
        seq->faulty_latch_values = array_alloc(sizeof(int), info->n_latch);
        seq->just_sequence_table = st_new_table(st_compare_ints, st_hash_int);
        seq->prop_sequence_table = st_new_table(st_compare_ints, st_hash_int);
        bdd_t *init = seq->good_range->init_state_fn;
        st_insert(seq->just_sequence_table, convert_bdd_to_int(init),
                  array_alloc(sizeof(atpg_word_t *), 0));
        // The two entries give the release both shapes of table value to deal with: key 7 holds an
        // array with one allocated vector, key 8 holds a null array.
        array_t *found = array_alloc(sizeof(atpg_word_t *), 1);
        array_insert_last(atpg_word_t *, found, ALLOC(atpg_word_t, info->n_real_pi + 1));
        st_insert(seq->prop_sequence_table, 7, found);
        st_insert(seq->prop_sequence_table, 8, (array_t *)nullptr);
        // Each holder of the initial states gets its own duplicate, because init itself still
        // belongs to good_range. The second frontier is the image of the first, one step further
        // on.
        seq->justified_states = bdd_dup(init);
        array_insert_last(bdd_t *, seq->frontiers, bdd_dup(init));
        array_insert_last(bdd_t *, seq->frontiers,
                          product_image(init, seq->good_range, seq->good_options));
        if (use_tables) {
            seq->known_states = bdd_dup(init);
            seq->state_sequence_table = st_new_table(st_compare_ints, st_hash_int);
            st_insert(seq->state_sequence_table, convert_bdd_to_int(init), lsNewList());
        }
        seq->reachable_network = network_dup(net);
        atpg_clause_info_alloc(seq->reachable_network);
    }
    // Makes the product of net with itself: one duplicate becomes product_network, a second is
    // merged into it and then released. It can be called again once seq_free_product_machine has
    // cleared the earlier product.
    void build_product() {
        seq->product_network = network_dup(net);
        network_t *second = network_dup(seq->product_network);
        set_product_method(seq->product_options);
        // Both flags are set before compute_product_network and product_init, since each of them
        // is handed these options.
        seq->product_options->is_verification = 1;
        seq->product_options->output_info->is_product = 1;
        compute_product_network(second, seq->product_network, seq->product_options);
        network_free(second);
        seq->product_range = product_init(seq->product_network, seq->product_options);
        range_data_t *r = seq->product_range;
        seq->product_outputs = array_alloc(sizeof(bdd_t *), 0);
        // The outputs, and the next-state functions below, are duplicated so that the record's
        // arrays and the range data each hold their own reference.
        for (int i = 0; i < array_n(r->output_fns); i++)
            array_insert_last(bdd_t *, seq->product_outputs,
                              bdd_dup(array_fetch(bdd_t *, r->output_fns, i)));
        seq->product_next_states = array_alloc(sizeof(bdd_t *), 0);
        for (int i = 0; i < array_n(r->partitions); i++)
            array_insert_last(bdd_t *, seq->product_next_states,
                              bdd_dup(array_fetch(bdd_t *, r->partitions, i)));
        if (info->options->use_tables) {
            // Only the first n_latch of the product's latches are recorded. These belong to the
            // first machine; the second machine's latches come after them.
            seq->product_latch_positions = array_alloc(sizeof(int), 0);
            std::vector<latch_t *> latches = vs::latches(seq->product_network);
            for (int j = 0; j < info->n_latch; j++)
                array_insert_last(int, seq->product_latch_positions,
                                  vs::index_of(seq->product_options->output_info->pi_ordering,
                                               latches[j]->output));
        }
        // Runs last, when the product range, the copied functions and the variable order are all
        // in place.
        seq_setup_product_arrays(seq);
    }
    // The sequential record goes first because seq_info_free still needs info.
    ~seq_fixture() {
        seq_info_free(info, seq);
        atpg_info_free(info);
    }
};

// The ids of the real inputs in real-input order, by the output
// information's order.
std::vector<int> real_input_ids(verif_output_info_t *info) {
    std::vector<int> ids;
    for (int i = 0; i < array_n(info->real_pis); i++)
        ids.push_back(vs::index_of(info->pi_ordering, array_fetch(node_t *, info->real_pis, i)));
    return ids;
}

std::vector<int> ints(array_t *a) {
    std::vector<int> out;
    for (int i = 0; i < array_n(a); i++)
        out.push_back(array_fetch(int, a, i));
    return out;
}

TEST(SeqInfo, SetUpAndFreedWithAndWithoutProductMachine) {
    struct row {
        int product_machines, use_tables, build_product;
    } rows[] = {{0, 0, 0}, {1, 0, 0}, {1, 0, 1}, {1, 1, 1}, {0, 1, 0}};
    for (const row &r : rows) {
        // The seed depends only on the two options, giving 23, 25, 25, 26 and 24 for the rows. The
        // second and third rows therefore get the same machine, once without and once with its
        // product built.
        std::mt19937 rng(23 + r.product_machines * 2 + r.use_tables);
        network_t *net = vs::machine(rng, 3, 4, 20, 2);
        {
            seq_fixture f(net, r.product_machines, r.use_tables);
            seq_info_t *seq = f.seq;
            EXPECT_EQ(seq->accumulated != nullptr, r.product_machines != 0);
            EXPECT_EQ(seq->product_machine_built, 0);
            // The last argument is 2 and both vector arrays must come out with 3 entries, one more
            // than the argument.
            seq_setup_good_arrays(f.info, seq, 2);
            ASSERT_EQ(array_n(seq->just_vectors), 3);
            ASSERT_EQ(array_n(seq->prop_vectors), 3);
            verif_output_info_t *good = seq->good_options->output_info;
            EXPECT_EQ(ints(seq->good_input_order), real_input_ids(good));
            ASSERT_EQ(array_n(seq->good_input_vars), 3);
            // The ids of the present-state and real-input variables.
            std::set<int> want;
            // With 3 real inputs and 4 latches the table must hold exactly these ids. Comparing
            // sets leaves the table's iteration order out of the result.
            for (int id : real_input_ids(good))
                want.insert(id);
            for (int p : ints(seq->latch_positions))
                want.insert(p);
            std::set<int> got;
            st_generator *gen;
            int id;
            st_foreach_item(seq->good_var_ids, gen, &id, nullptr) got.insert(id);
            EXPECT_EQ(got, want);
            if (r.build_product) {
                // The second pass shows that freeing the product leaves the record fit for another
                // build, with the flag back at 0 and the network pointer null.
                for (int twice = 0; twice < 2; twice++) {
                    f.build_product();
                    EXPECT_EQ(seq->product_machine_built, 1);
                    verif_output_info_t *prod = seq->product_options->output_info;
                    EXPECT_EQ(ints(seq->product_input_order), real_input_ids(prod));
                    EXPECT_EQ(array_n(seq->product_input_vars), 3);
                    seq_free_product_machine(seq);
                    EXPECT_EQ(seq->product_machine_built, 0);
                    EXPECT_EQ(seq->product_network, nullptr);
                }
                f.build_product(); // left for seq_info_free
            }
        }
        network_free(net);
    }
}

TEST(SeqInfo, ProductStatesKeysAndDiagonal) {
    std::mt19937 rng(31);
    network_t *net = vs::machine(rng, 2, 3, 15, 2);
    {
        seq_fixture f(net, 1, 1);
        f.build_product();
        seq_info_t *seq = f.seq;
        bdd_manager *mgr = seq->product_range->manager;
        std::vector<latch_t *> latches = vs::latches(seq->product_network);
        ASSERT_EQ(latches.size(), 6u);
        std::vector<int> ids;
        for (latch_t *latch : latches)
            ids.push_back(
                vs::index_of(seq->product_options->output_info->pi_ordering, latch->output));

        // The value 2 leaves a latch free, so with every latch of both machines at 2 nothing is
        // constrained and the set is the constant 1.
        array_t *free3 = int_array({2, 2, 2});
        bdd_t *all = seq_product_state_bdd(seq, free3, free3);
        EXPECT_TRUE(bdd_is_tautology(all, 1));
        bdd_free(all);

        // Together the arrays ask for latches 0 to 5 to be 1, 0, free, 0, 1, 1. Of the 64 states
        // only m = 49 and m = 53 qualify, which differ in bit 2, the free latch.
        array_t *a = int_array({1, 0, 2});
        array_t *b = int_array({0, 1, 1});
        bdd_t *s = seq_product_state_bdd(seq, a, b);
        // Sized by the manager's variables because ids index into it. Variables that are not
        // latches stay 0 throughout.
        std::vector<int> value(bdd_num_vars(mgr), 0);
        for (int m = 0; m < 64; m++) {
            for (int k = 0; k < 6; k++)
                value[ids[k]] = (m >> k) & 1;
            bool want = (m & 1) == 1 && (m & 2) == 0 && (m & 8) == 0 && (m & 16) && (m & 32);
            ASSERT_EQ(vs::eval(s, value), want) << m;
        }
        // The key of the first machine's part, in the good machine's
        // numbering.
        std::uint32_t want = 0;
        // Latch 2 of the first machine is free and adds nothing to the key, so two values are
        // enough. The second machine's values must not show up in the key either.
        std::vector<int> first = {1, 0};
        for (int j = 0; j < 2; j++)
            want += (std::uint32_t)first[j] << (array_fetch(int, seq->latch_positions, j) & 31);
        EXPECT_EQ(seq_product_state_key(f.info, seq, s), (seq_state_key_t)want);
        bdd_free(s);

        // The diagonal of the known states: the initial states (s, s).
        seq_diagonal_states(seq, 3);
        // The expected set comes from simulating net directly. The fixture was built with tables,
        // so known_states holds the initial states.
        vs::tables sim(net);
        for (int m = 0; m < 64; m++) {
            for (int k = 0; k < 6; k++)
                value[ids[k]] = (m >> k) & 1;
            // The low three bits are the first machine's state and the high three the second's.
            // For example m = 9 is the pair (1, 1), which belongs if state 1 is initial, while m =
            // 10 is (2, 1) and never does.
            int s1 = m & 7, s2 = m >> 3;
            ASSERT_EQ(vs::eval(seq->diagonal_states, value),
                      s1 == s2 && sim.initial_state((std::uint64_t)s1))
                << m;
        }
        array_free(free3);
        array_free(a);
        array_free(b);
    }
    network_free(net);
}

TEST(SeqInfoDeathTest, LatchValuesOutsideTheSet) {
    std::mt19937 rng(31);
    network_t *net = vs::machine(rng, 2, 1, 8, 1);
    {
        seq_fixture f(net, 1, 0);
        f.build_product();
        // One value for the machine's single latch, so the length is right and only the value 5 is
        // out of range.
        array_t *a = int_array({5});
        EXPECT_FATAL(seq_product_state_bdd(f.seq, a, a), "atpg_s_u",
                     "latch values were not in set {0,1,2}");
        array_free(a);
    }
    network_free(net);
}

TEST(StateKeys, WrapPastThirtyOneVariables) {
    bdd_manager *mgr = bdd_start(40);
    // Constant 1: every variable free. A state with every variable 0.
    bdd_t *one = bdd_one(mgr);
    // A free variable adds nothing to a key, so the constant 1 and the all-zero state below share
    // key 0. Equal keys do not imply equal sets.
    EXPECT_EQ(convert_bdd_to_int(one), 0);
    std::vector<int> ids(40);
    for (int i = 0; i < 40; i++)
        ids[i] = i;
    bdd_t *zero_state = vs::cube(mgr, ids, 0);
    EXPECT_EQ(convert_bdd_to_int(zero_state), 0);
    // A variable at 1 adds 1 shifted by its id modulo 32. Ids 1 and 33 both add 2 and give 4, so
    // contributions are summed and not merged with OR. Id 39 lands on bit 7, giving the 0x80 in
    // the last row.
    struct row {
        std::vector<int> ones;
        std::uint32_t key;
    } rows[] = {
        {{0}, 1u}, {{31}, 0x80000000u}, {{32}, 1u}, {{1, 33}, 4u}, {{31, 63 - 24}, 0x80000080u}};
    for (const row &r : rows) {
        // Builds the product of the positive literals only; every other variable stays free and
        // leaves the key unchanged.
        bdd_t *f = bdd_dup(one);
        for (int id : r.ones) {
            bdd_t *v = bdd_get_variable(mgr, id);
            bdd_t *g = bdd_and(f, v, 1, 1);
            bdd_free(v);
            bdd_free(f);
            f = g;
        }
        EXPECT_EQ(convert_bdd_to_int(f), (seq_state_key_t)r.key);
        bdd_free(f);
    }
    bdd_free(one);
    bdd_free(zero_state);
    bdd_end(mgr);

    // Pair keys over 33 latches: the second part shifts by 33 mod 32.
    seq_info_t seq{};
    std::vector<int> g(33, 0), fv(33, 0);
    // The single 1 is at good latch 0. With the good part first it has shift 0 and gives 1; with
    // the faulty part first it is at position 33, shift 1, and gives 2.
    g[0] = 1;
    seq.good_latch_values = int_array(g);
    seq.faulty_latch_values = int_array(fv);
    EXPECT_EQ(seq_pair_key_faulty_first(&seq), 2);
    EXPECT_EQ(seq_pair_key_good_first(&seq), 1);
    // Lossy: 2 at latch 32 and 1 at latch 1 give one key.
    array_free(seq.good_latch_values);
    g = std::vector<int>(33, 0);
    // Latch 32 wraps to shift 0, so the value 2 contributes 2, the same as the value 1 at latch 1
    // shifted by one.
    g[32] = 2;
    seq.good_latch_values = int_array(g);
    std::vector<int> g2(33, 0);
    g2[1] = 1;
    seq_state_key_t k1 = seq_pair_key_good_first(&seq);
    // The record is a plain local that never passes through seq_info_free, so each array is
    // released by hand before its pointer is replaced.
    array_free(seq.good_latch_values);
    seq.good_latch_values = int_array(g2);
    EXPECT_EQ(seq_pair_key_good_first(&seq), k1);
    array_free(seq.good_latch_values);
    array_free(seq.faulty_latch_values);
}

TEST(GetOneMinterm, OverTheListedVariables) {
    bdd_manager *mgr = bdd_start(4);
    bdd_t *x0 = bdd_get_variable(mgr, 0);
    bdd_t *x2 = bdd_get_variable(mgr, 2);
    bdd_t *f = bdd_and(x0, x2, 1, 0); // x0 !x2
    st_table *all = st_new_table(st_compare_ints, st_hash_int);
    for (int i = 0; i < 4; i++)
        st_insert(all, i, 0);
    bdd_t *m = get_one_minterm(mgr, f, all);
    // Three checks pin the result down: it lies inside f, it has a single minterm over the four
    // variables, and it is the one expected.
    EXPECT_TRUE(bdd_leq(m, f, 1, 1));
    array_t *vars = array_alloc(sizeof(bdd_t *), 0);
    for (int i = 0; i < 4; i++)
        array_insert_last(bdd_t *, vars, bdd_get_variable(mgr, i));
    EXPECT_EQ(bdd_count_onset(m, vars), 1.0);
    // The free variables 1 and 3 come out 0.
    std::vector<int> ids = {0, 1, 2, 3};
    // The value 1 sets only bit 0, so the cube is x0 = 1 with the other three variables at 0.
    bdd_t *want = vs::cube(mgr, ids, 1);
    EXPECT_TRUE(bdd_equal(m, want));
    bdd_free(want);
    bdd_free(m);

    // Only x0 listed: the cube leaves the others free, the minterm is x0.
    st_table *first = st_new_table(st_compare_ints, st_hash_int);
    st_insert(first, 0, 0);
    m = get_one_minterm(mgr, x0, first);
    EXPECT_TRUE(bdd_equal(m, x0));
    bdd_free(m);

    // A fixed variable that is not listed, and the empty set.
    EXPECT_DEATH(get_one_minterm(mgr, f, first), "Failed assertion lits\\[i\\] == 2 at line");
    bdd_t *zero = bdd_zero(mgr);
    EXPECT_DEATH(get_one_minterm(mgr, zero, all), "Failed assertion ! bdd_is_tautology\\(fn, 0\\)");
    bdd_free(zero);
    for (int i = 0; i < 4; i++)
        bdd_free(array_fetch(bdd_t *, vars, i));
    array_free(vars);
    st_release_table(all);
    st_release_table(first);
    bdd_free(f);
    bdd_free(x0);
    bdd_free(x2);
    bdd_end(mgr);
}

TEST(FrontierUpdate, FrontierOutsideReachedAndReachedAccumulates) {
    std::mt19937 rng(41);
    bdd_manager *mgr = bdd_start(5);
    std::vector<int> ids = {0, 1, 2, 3, 4};
    for (int round = 0; round < 20; round++) {
        std::vector<std::uint64_t> fs, rs;
        for (std::uint64_t v = 0; v < 32; v++) {
            if (rng() % 3 == 0)
                fs.push_back(v);
            if (rng() % 3 == 0)
                rs.push_back(v);
        }
        // Keeps the frontier non-empty by falling back to state 0. The reached set has no such
        // guard and may start empty.
        if (fs.empty())
            fs.push_back(0);
        bdd_t *f = vs::set_of(mgr, ids, fs);
        bdd_t *r = vs::set_of(mgr, ids, rs);
        // The update changes both sets through the pointers, so the old ones are duplicated first
        // for comparison.
        bdd_t *f0 = bdd_dup(f), *r0 = bdd_dup(r);
        seq_frontier_update(&f, &r, bdd_cofactor);
        // Only the part of the frontier outside the old reached set is compared, as the cofactor
        // may change it freely inside. With frontier {1, 2} and reached {2, 5}, the new frontier
        // must contain 1 and may or may not contain 2 and 5, while reached must become {1, 2, 5}.
        bdd_t *outside_new = bdd_and(f, r0, 1, 0);
        bdd_t *outside_old = bdd_and(f0, r0, 1, 0);
        EXPECT_TRUE(bdd_equal(outside_new, outside_old));
        bdd_t *both = bdd_or(f0, r0, 1, 1);
        EXPECT_TRUE(bdd_equal(r, both));
        for (bdd_t *g : {f, r, f0, r0, outside_new, outside_old, both})
            bdd_free(g);
    }
    bdd_end(mgr);
}

} // namespace
