// The sequential machines of test generation against explicit searches by
// simulation: the reachable states and their frontiers, the reachable-state
// network, justification of reachable states, propagation from a pair of
// states over the product machine, and the traversal of every fault of a
// generated machine against a good/faulty product search.
#include "seq_support.h"

#include "net_builder.h"

#include <gtest/gtest.h>

namespace {

// The size of one generated machine. The test walks all 2^latches states one by one and packs a
// state into a 64-bit word, so latches must stay small.
struct shape_case {
    int inputs, latches, nodes;
};
void PrintTo(const shape_case &c, std::ostream *os) {
    *os << c.inputs << " inputs, " << c.latches << " latches";
}

// The value of a BDD over the good machine's variables in a state.
bool holds(bdd_t *f, const std::vector<int> &ids, ss::state_t s) {
    // The vector covers all variables of the manager, because BDD ids index it directly; those
    // that belong to no latch stay 0. With ids {4, 2} and s = 2, only bit 1 is set, so value[2]
    // becomes 1 and value[4] stays 0.
    std::vector<int> value(bdd_num_vars(bdd_get_manager(f)), 0);
    for (int j = 0; j < (int)ids.size(); j++)
        value[ids[j]] = (int)((s >> j) & 1);
    return vs::eval(f, value);
}

class Reachable : public testing::TestWithParam<shape_case> {};

TEST_P(Reachable, FrontiersAndStatesMatchTheLayersOfASearch) {
    const shape_case c = GetParam();
    for (unsigned seed = 1; seed <= 3; seed++) {
        // The latch count enters the seed, so shapes with different latch counts start from
        // different random streams at the same loop seed.
        std::mt19937 rng(seed * 104729 + (unsigned)c.latches);
        network_t *net = vs::machine(rng, c.inputs, c.latches, c.nodes, 2);
        vs::tables sim(net);
        auto layers = ss::layers(sim);
        // Only the good machine is read here, so the product machine is left unbuilt.
        ss::seq_setup setup(net, false);
        seq_info_t *seq = setup.seq;
        std::vector<int> ids = setup.latch_ids();
        ASSERT_EQ(array_n(seq->frontiers), (int)layers.size());
        std::set<ss::state_t> within;
        for (int d = 0; d < (int)layers.size(); d++) {
            bdd_t *f = array_fetch(bdd_t *, seq->frontiers, d);
            // The layer joins the running set before the checks, so within holds all states
            // reached in at most d steps. The frontier BDD must contain the whole of layer d and
            // may also contain states of earlier layers, but nothing beyond them. It is thus held
            // between two bounds and not to one exact set.
            for (ss::state_t s : layers[d])
                within.insert(s);
            for (ss::state_t s : layers[d])
                EXPECT_TRUE(holds(f, ids, s)) << "depth " << d;
            for (ss::state_t s = 0; s < (1ull << c.latches); s++)
                EXPECT_TRUE(!holds(f, ids, s) || within.count(s))
                    << "depth " << d << " state " << s;
        }
        bdd_t *reached = seq->good_range->reached;
        // Counting over the present-state variables gives a number of states. Equal counts alone
        // do not prove equal sets; the state-by-state comparison of the network built from the
        // same BDD does that.
        EXPECT_EQ(bdd_count_onset(reached, seq->good_range->ps_vars), (double)within.size());

        // The reachable-state network, simulated over its inputs by name.
        network_t *rn = atpg_bdd_to_network(seq, reached);
        ASSERT_EQ(network_num_po(rn), 1);
        node_t *out = (node_t *)rn->po->first->data;
        EXPECT_STREQ(out->name, "bdd_out");
        std::vector<node_t *> leaves = vs::list_nodes(rn->pi);
        // Leaf k of the evaluator is bit k of a minterm, in the order of the network's input list,
        // which need not be latch order.
        tt::evaluator e(leaves);
        tt::table t = e.of(out);
        for (ss::state_t s = 0; s < (1ull << c.latches); s++) {
            // Moves the state's bits from latch order to leaf order by name. With leaves q2, q0
            // and s = 5, both bits are set and m = 3. A latch that has no leaf adds nothing, so
            // both of its values read the same table entry.
            std::uint64_t m = 0;
            for (int k = 0; k < (int)leaves.size(); k++)
                for (int j = 0; j < c.latches; j++)
                    if (leaves[k]->name == "q" + std::to_string(j) && ((s >> j) & 1))
                        m |= 1ull << k;
            EXPECT_EQ(t.get(m), within.count(s) == 1) << "state " << s;
        }
        network_free(rn);

        // Every reachable state is justified from an initial state.
        std::vector<ss::state_t> starts = ss::initial_states(sim);
        // Layer 0 is left out because its states need no inputs.
        for (int d = 1; d < (int)layers.size(); d++) {
            ss::state_t target = layers[d][rng() % layers[d].size()];
            bdd_t *E = vs::cube(seq->good_range->manager, ids, target);
            int n = seq_justify(setup.info, seq, E);
            bdd_free(E);
            // A negative result is a failure, and n is otherwise the number of vectors. No
            // sequence shorter than d reaches a state of layer d, so this upper bound and the
            // successful replay below together force n to equal d.
            ASSERT_GE(n, 0);
            EXPECT_LE(n, d);
            auto inputs = ss::input_words(seq->just_vectors, n, sim.n_real());
            // Latches with a free initial value give several starts, and the vectors need to lead
            // to the target from just one of them.
            bool reaches = false;
            for (ss::state_t s : starts)
                reaches = reaches || ss::run(sim, s, inputs) == target;
            EXPECT_TRUE(reaches) << "depth " << d << " state " << target;
        }
        network_free(net);
    }
}

// The explicit search takes at most 2^latches times 2^inputs steps: 32 for the first shape and
// 8192 for the last.
INSTANTIATE_TEST_SUITE_P(Machines, Reachable,
                         testing::Values(shape_case{2, 3, 12}, shape_case{3, 6, 25},
                                         shape_case{2, 9, 35}, shape_case{1, 12, 45}));

// q2 q1 q0 counts up from 0 on every clock; no inputs; output o = q2 AND q0.
network_t *counter() {
    network_t *net = network_alloc();
    node_t *q[3];
    for (int j = 0; j < 3; j++) {
        q[j] = node_alloc();
        q[j]->name = util_strsav(("q" + std::to_string(j)).c_str());
        network_add_primary_input(net, q[j]);
    }
    // Each row is a cube over the fanins in the order listed. d0 inverts q0, d1 is q0 XOR q1, and
    // d2 holds q2 unless q0 and q1 are both 1. In state 3 only the row 110 matches, giving d2 = 1
    // and d1 = d0 = 0, which is state 4; in state 7 no row matches and the count wraps to 0.
    node_t *d[3] = {nb::gate(net, "d0", {q[0]}, {"0"}),
                    nb::gate(net, "d1", {q[0], q[1]}, {"10", "01"}),
                    nb::gate(net, "d2", {q[0], q[1], q[2]}, {"0-1", "-01", "110"})};
    node_t *o = network_add_po_keep_name(net, nb::gate(net, "n", {q[0], q[2]}, {"11"}));
    network_change_name(net, o, util_strsav("o"));
    // Latches are made in the order of j, so latch j is bit j of a state number, as the tests
    // below assume.
    for (int j = 0; j < 3; j++) {
        node_t *po = network_add_po_keep_name(net, d[j]);
        network_change_name(net, po, util_strsav(("l" + std::to_string(j)).c_str()));
        latch_t *latch;
        network_create_latch(net, &latch, po, q[j]);
        latch->initial_value = 0;
    }
    return net;
}

TEST(Reachable, ACounterWithoutInputsIsJustifiedAndPropagated) {
    network_t *net = counter();
    ss::seq_setup setup(net);
    seq_info_t *seq = setup.seq;
    // One state is new at each clock from 0 to 7, then the count returns to 0, so there are eight
    // frontiers.
    EXPECT_EQ(array_n(seq->frontiers), 8);
    EXPECT_EQ(bdd_count_onset(seq->good_range->reached, seq->good_range->ps_vars), 8.0);
    std::vector<int> ids = setup.latch_ids();
    bdd_t *E = vs::cube(seq->good_range->manager, ids, 5);
    // Without inputs the vectors carry no values, yet their number still counts the five clocks
    // from 0 to 5.
    EXPECT_EQ(seq_justify(setup.info, seq, E), 5);
    bdd_free(E);
    // States 4 and 5 differ at once (o = 1 in 5); 0 and 4 after one step.
    auto propagate = [&](int g, int f) {
        for (int j = 0; j < 3; j++) {
            array_insert(int, seq->good_latch_values, j, (g >> j) & 1);
            array_insert(int, seq->faulty_latch_values, j, (f >> j) & 1);
        }
        return seq_propagate_by_search(setup.info, seq);
    };
    // The result is the number of cycles up to and including the one that shows the difference.
    // Equal states never differ, which gives 0.
    EXPECT_EQ(propagate(4, 5), 1);
    EXPECT_EQ(propagate(0, 4), 2);
    EXPECT_EQ(propagate(3, 3), 0);
    network_free(net);
}

TEST(Propagation, SequencesDistinguishTheirPairsAndFailuresAreRemembered) {
    for (unsigned seed = 1; seed <= 4; seed++) {
        std::mt19937 rng(seed * 7717);
        network_t *net = vs::machine(rng, 2, 4, 18, 2);
        vs::tables sim(net);
        ss::seq_setup setup(net);
        seq_info_t *seq = setup.seq;
        for (int trial = 0; trial < 8; trial++) {
            // Any of the 16 states may be drawn, reachable or not, and the two may coincide or
            // repeat an earlier trial.
            ss::state_t g = rng() % 16, f = rng() % 16;
            for (int j = 0; j < 4; j++) {
                array_insert(int, seq->good_latch_values, j, (int)((g >> j) & 1));
                array_insert(int, seq->faulty_latch_values, j, (int)((f >> j) & 1));
            }
            // The key is made from seq alone, so both value arrays have to be filled first.
            seq_state_key_t key = seq_pair_key_faulty_first(seq);
            // Asked before the search, since the search itself enters failed pairs in the table.
            bool known = st_is_member(seq->prop_sequence_table, key);
            int n = seq_propagate_by_search(setup.info, seq);
            ASSERT_GE(n, 0);
            // Both sides are the same machine; the pair differs only in its starting states.
            bool oracle = ss::distinguishable(sim, sim, {{g, f}});
            EXPECT_EQ(n > 0, oracle) << g << " vs " << f;
            if (n > 0) {
                auto inputs = ss::input_words(seq->prop_vectors, n, sim.n_real());
                // The first difference must fall in the last cycle, so the sequence has no cycles
                // after it has done its work.
                EXPECT_EQ(ss::first_difference(sim, sim, g, f, inputs), n - 1);
            } else if (!known) {
                // Starts as a non-null marker, so that finding nullptr afterwards proves the
                // lookup wrote it. A failed pair is stored as a key with a null sequence, which
                // the table lookup below reports as 0.
                array_t *stored = (array_t *)1;
                ASSERT_TRUE(st_lookup(seq->prop_sequence_table, key, &stored));
                EXPECT_EQ(stored, nullptr);
                EXPECT_EQ(seq_propagate_from_table(sim.n_real(), seq, key), 0);
            }
        }
        network_free(net);
    }
}

// Internal nodes renamed to end in ":0", as the product machine names its
// first machine's nodes.
void rename_some(network_t *net) {
    std::vector<node_t *> inner;
    for (node_t *n : vs::list_nodes(net->nodes))
        if (n->type == INTERNAL)
            inner.push_back(n);
    // Renaming waits until the walk over the node list is over, and takes nodes 0, 3, 6 and so on.
    for (size_t k = 0; k < inner.size(); k += 3)
        network_change_name(net, inner[k],
                            util_strsav((std::string(inner[k]->name) + ":0").c_str()));
}

// Compares position by position, so the same functions in another order count as different.
bool same_functions(array_t *a, array_t *b) {
    if (array_n(a) != array_n(b))
        return false;
    for (int i = 0; i < array_n(a); i++)
        if (!bdd_equal(array_fetch(bdd_t *, a, i), array_fetch(bdd_t *, b, i)))
            return false;
    return true;
}

TEST(Traversal, EveryFaultAgreesWithAGoodFaultyProductSearch) {
    int redundant = 0, tested = 0;
    for (unsigned seed = 1; seed <= 6; seed++) {
        std::mt19937 rng(seed * 31337);
        // Odd seeds get four latches and even seeds three.
        network_t *net = vs::machine(rng, 2, 3 + (int)(seed % 2), 14, 2);
        rename_some(net);
        vs::tables sim(net);
        ss::seq_setup setup(net);
        seq_info_t *seq = setup.seq;
        atpg_create_fault_list(setup.info);
        for (ls_item *item = setup.info->faults->first; item != nullptr; item = item->next) {
            atpg_fault_t *fault = (atpg_fault_t *)item->data;
            // The same seq serves all faults of this network, so each traversal starts from what
            // the previous one left behind.
            int n = seq_pmt_traverse(fault, setup.info, seq);
            ASSERT_GE(n, 0);
            network_t *bad = ss::faulty_copy(net, fault);
            vs::tables faulty(bad);
            // Every good initial state is paired with every faulty one. A fault counts as testable
            // if one of these pairs can be told apart.
            bool oracle = ss::distinguishable(sim, faulty, ss::initial_pairs(sim, faulty));
            EXPECT_EQ(n > 0, oracle)
                << "seed " << seed << " fault on " << fault->node->name
                << (fault->fanin ? std::string(" from ") + fault->fanin->name : std::string())
                << " s-a-" << fault->value;
            if (n > 0) {
                tested++;
                auto inputs = ss::input_words(seq->prop_vectors, n, sim.n_real());
                bool shown = false;
                // One start pair is enough, but for that pair the difference must first appear in
                // the last cycle.
                for (auto [s, t] : ss::initial_pairs(sim, faulty))
                    shown = shown || ss::first_difference(sim, faulty, s, t, inputs) == n - 1;
                EXPECT_TRUE(shown);
            } else {
                redundant++;
            }
            network_free(bad);
            // The traversal has to leave the output and next-state functions equal to the copies
            // saved at setup. Otherwise the next fault would be searched on a machine that still
            // carries this one.
            EXPECT_TRUE(same_functions(seq->product_range->output_fns, seq->product_outputs));
            EXPECT_TRUE(same_functions(seq->product_range->partitions, seq->product_next_states));
        }
        // The list goes while the network its faults point into still exists. The null pointer
        // keeps the setup's destructor, which runs at the end of the loop body, from meeting a
        // freed list.
        lsDestroy(setup.info->faults, atpg_fault_free);
        setup.info->faults = nullptr;
        network_free(net);
    }
    // Both outcomes must occur, or half of the checks above would pass without having run.
    EXPECT_GT(redundant, 0);
    EXPECT_GT(tested, 0);
}

} // namespace
