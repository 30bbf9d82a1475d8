// The satisfiability instance of one fault: on generated networks every
// answer agrees with exhaustive simulation (a solution detects the fault, no
// solution means no vector does, in the care set with a don't-care
// network); the variable numbering of small instances derived by hand;
// generate_test's classification; deep cones without recursion.
#include "capture.h"
#include "redund_support.h"

#include "verify/sat.h"
#include "verify/sat_avl.h"

#include <memory>

namespace {

// A network compiled with its SAT record and, on request, a matched
// don't-care network with its clause records.
struct sat_case {
    network_t *net;
    network_t *dc = nullptr;
    av::compiled *care;
    av::compiled *exdc = nullptr;

    explicit sat_case(network_t *n, network_t *dc_network = nullptr) : net(n), dc(dc_network) {
        care = new av::compiled(net);
        if (dc != nullptr) {
            atpg_setup_exdc(dc, care->info);
            exdc = new av::compiled(dc);
            EXPECT_EQ(atpg_match_exdc(exdc->sim, care->sim), 1);
            atpg_sat_setup(exdc->sim);
        }
        atpg_sat_setup(care->sim);
    }
    ~sat_case() {
        atpg_sat_free(care->sim);
        if (exdc != nullptr)
            atpg_sat_free(exdc->sim);
        av::release_sequences(care->info);
        delete exdc;
        delete care;
        if (dc != nullptr)
            network_free(dc);
        network_free(net);
    }
    atpg_sim_info_t *sim() const { return care->sim; }
    atpg_sim_info_t *exdc_sim() const { return exdc != nullptr ? exdc->sim : nullptr; }
    // The instance of one fault, solved: the solver's answer and the number
    // of SAT inputs.
    std::pair<int, int> solve(atpg_fault_t *fault) const {
        sat_reset(sim()->sat);
        int n = atpg_fault_clauses(sim(), exdc_sim(), nullptr, fault);
        return {sat_solve(sim()->sat, 0, 0), n};
    }
};

struct oracle_case {
    int latches;
    bool with_dc;
};

class FaultInstances : public testing::TestWithParam<oracle_case> {};

TEST_P(FaultInstances, AgreeWithExhaustiveSimulation) {
    const oracle_case &p = GetParam();
    stream_capture notes(stream_capture::OUT);
    std::mt19937 rng(41 + 7 * p.latches + (p.with_dc ? 1 : 0));
    int tested = 0, redundant = 0;
    for (int trial = 0; trial < 6; trial++) {
        network_t *net = av::atpg_network(rng, {5, p.latches, 22, 3, 3});
        network_t *dc = p.with_dc ? av::dc_over(net, rng) : nullptr;
        sat_case c(net, dc);
        fo::machine m(net);
        fo::dont_care *dcm = dc != nullptr ? new fo::dont_care(m, dc) : nullptr;
        atpg_info_t *info = c.care->info;
        array_t *dfs = network_dfs(net);
        atpg_create_full_fault_list(info, dfs);
        array_free(dfs);
        for (ls_item *item = info->faults->first; item != nullptr; item = item->next) {
            atpg_fault_t *fault = (atpg_fault_t *)item->data;
            if (st_is_member(info->control_nodes, fault->node) ||
                network_is_control(net, fault->node))
                continue; // no number reads a control output
            auto [answer, n] = c.solve(fault);
            fo::stuck s = fo::stuck::of(fault);
            std::string what = std::string(fault->node->name) + "/" +
                               (fault->fanin ? fault->fanin->name : "out") + " sa" +
                               std::to_string(fault->value) + " trial " + std::to_string(trial);
            ASSERT_NE(answer, 2) << what;
            if (answer == 1) {
                redundant++;
                EXPECT_FALSE(rr::comb_testable(m, dcm, s)) << what;
                continue;
            }
            tested++;
            // The inputs of the instance are distinct inputs of the network.
            std::set<node_t *> seen;
            for (int i = 0; i < n; i++) {
                node_t *pi = array_fetch(atpg_sat_input_t, c.sim()->sat_inputs, i).node;
                EXPECT_EQ(pi->type, PRIMARY_INPUT);
                EXPECT_TRUE(seen.insert(pi).second);
            }
            // The solution, a free input read as 1, detects the fault.
            atpg_sequence_t *test = atpg_comb_test_from_sat(c.sim(), n, 0);
            fo::vec v = rr::words_of(array_fetch(atpg_word_t *, test->vectors, 0), info->n_pi);
            EXPECT_NE(rr::comb_detecting(m, dcm, v, s), 0u) << what;
            atpg_sequence_free(test);
        }
        lsDestroy(info->faults, atpg_fault_free);
        info->faults = nullptr;
        delete dcm;
    }
    EXPECT_GT(tested, 0);
    EXPECT_GT(redundant, 0);
}

INSTANTIATE_TEST_SUITE_P(Networks, FaultInstances,
                         testing::Values(oracle_case{0, false}, oracle_case{0, true},
                                         oracle_case{3, false}, oracle_case{3, true}));

// o = g = a.b; the don't-care network, when given, covers o wherever a.b.
struct numbering_case {
    const char *name;
    bool branch; // the fault on the connection a -> g, else on g's output
    int value;
    bool with_dc;
    std::vector<int> literals; // a.good, a.faulty, b.good, g.good, g.faulty, g.diff,
                               // o.good, o.faulty, o.diff
    std::vector<int> units;
    int variables;
    int answer;
};

class HandDerived : public testing::TestWithParam<numbering_case> {};

TEST_P(HandDerived, VariablesInTheOrderOfTheCones) {
    const numbering_case &p = GetParam();
    stream_capture notes(stream_capture::OUT);
    network_t *net = network_alloc();
    node_t *a = nb::input(net, "a"), *b = nb::input(net, "b");
    // A second reader makes a -> g a fanout branch.
    node_t *g = nb::gate(net, "g", {a, b}, {"11"});
    node_t *h = nb::gate(net, "h", {a}, {"0"});
    node_t *o = nb::output(net, g, "o");
    nb::output(net, h, "p");
    network_t *dc = nullptr;
    if (p.with_dc) {
        dc = network_alloc();
        node_t *da = nb::input(dc, "a"), *db = nb::input(dc, "b");
        nb::output(dc, nb::gate(dc, "k", {da, db}, {"11"}), "o");
    }
    sat_case c(net, dc);
    atpg_fault_t *fault = atpg_fault_alloc(g, p.branch ? a : nullptr, p.value, c.care->info);
    auto [answer, n] = c.solve(fault);
    std::vector<int> literals = {
        node_slots_of(a)->atpg->good,      node_slots_of(a)->atpg->faulty,
        node_slots_of(b)->atpg->good,      node_slots_of(g)->atpg->good,
        node_slots_of(g)->atpg->faulty,    node_slots_of(g)->atpg->difference,
        node_slots_of(o)->atpg->good,      node_slots_of(o)->atpg->faulty,
        node_slots_of(o)->atpg->difference};
    EXPECT_EQ(literals, p.literals);
    sat_t *sat = c.sim()->sat;
    std::vector<int> units;
    for (int i = 0; i < array_n(sat->units); i++)
        units.push_back(array_fetch(int, sat->units, i));
    // The solver appends the rows of one literal to the units it was given.
    units.resize(p.units.size());
    EXPECT_EQ(units, p.units);
    EXPECT_EQ(sat->next_variable, 2 * p.variables);
    ASSERT_EQ(n, 2);
    EXPECT_EQ(array_fetch(atpg_sat_input_t, c.sim()->sat_inputs, 0).node, a);
    EXPECT_EQ(array_fetch(atpg_sat_input_t, c.sim()->sat_inputs, 1).node, b);
    EXPECT_EQ(array_fetch(atpg_sat_input_t, c.sim()->sat_inputs, 0).literal, 4);
    EXPECT_EQ(answer, p.answer);
    atpg_fault_free(fault);
}

INSTANTIATE_TEST_SUITE_P(
    Instances, HandDerived,
    testing::Values(
        // o 0, g 1, a 2, b 3 (good); g 4, o 5 (faulty); d(o) 6, d(g) 7.
        numbering_case{
            "output_sa0", false, 0, false, {4, -1, 6, 2, 8, 14, 0, 10, 12}, {2, 9, 14}, 8, 0},
        // The branch variable 6 after the faulty cone; d(o) 7, d(g) 8.
        numbering_case{
            "branch_sa1", true, 1, false, {4, 12, 6, 2, 8, 16, 0, 10, 14}, {5, 12, 16}, 9, 0},
        // The don't-care cone last: its output 8, its gate 9; it covers the
        // only vector that shows the fault.
        numbering_case{
            "output_sa0_dc", false, 0, true, {4, -1, 6, 2, 8, 14, 0, 10, 12}, {2, 9, 14}, 10, 1}),
    [](const testing::TestParamInfo<numbering_case> &info) { return info.param.name; });

// generate_test: the status, kind and counters of each answer, and a
// one-vector test over the real inputs with a free input at 1.
TEST(GenerateTest, ClassifiesByTheSolversAnswer) {
    network_t *net = network_alloc();
    node_t *a = nb::input(net, "a"), *b = nb::input(net, "b");
    nb::input(net, "c");
    node_t *t = nb::gate(net, "t", {a, b}, {"11"});
    node_t *f = nb::gate(net, "s", {a, t}, {"1-", "-1"}); // a + a.b
    nb::output(net, f, "f");
    nb::output(net, nb::gate(net, "ng", {a}, {"0"}), "g");
    sat_case c(net);
    atpg_info_t *info = c.care->info;

    atpg_fault_t *red = atpg_fault_alloc(f, t, 0, info); // t -> f stuck at 0 changes nothing
    EXPECT_EQ(generate_test(red, info, c.sim(), nullptr, nullptr, 0), nullptr);
    EXPECT_EQ(red->status, REDUNDANT);
    EXPECT_EQ(red->redund_type, EXCITE);
    EXPECT_EQ(info->statistics->comb_redundant, 1);

    atpg_fault_t *live = atpg_fault_alloc(f, a, 0, info);
    atpg_sequence_t *test = generate_test(live, info, c.sim(), nullptr, nullptr, 0);
    ASSERT_NE(test, nullptr);
    EXPECT_EQ(live->status, TESTED);
    EXPECT_EQ(live->detected, 1);
    ASSERT_EQ(array_n(test->vectors), 1);
    atpg_word_t *v = array_fetch(atpg_word_t *, test->vectors, 0);
    EXPECT_EQ(v[0], ALL_ONE); // a = 1, b = 0 show f's input a stuck at 0
    EXPECT_EQ(v[1], 0u);
    EXPECT_EQ(v[2], ALL_ONE); // c is in no instance
    EXPECT_TRUE(atpg_verify_test(c.sim(), live, test));
    EXPECT_EQ(info->statistics->comb_redundant, 1);
    atpg_sequence_free(test);
    atpg_fault_free(red);
    atpg_fault_free(live);
}

// Cones twenty thousand deep, both walks and the instance, without
// recursion.
TEST(FaultInstancesDeep, ChainsOfTwentyThousand) {
    network_t *net = network_alloc();
    std::vector<node_t *> inputs;
    for (int i = 0; i < 4; i++)
        inputs.push_back(nb::input(net, ("i" + std::to_string(i)).c_str()));
    node_t *last = inputs[0];
    const int depth = 20000;
    node_t *first = nullptr;
    for (int k = 0; k < depth; k++) {
        last = nb::gate(net, ("n" + std::to_string(k)).c_str(), {last, inputs[1 + k % 3]},
                        {"10", "01"});
        if (first == nullptr)
            first = last;
    }
    nb::output(net, last, "o");
    auto c = std::make_unique<sat_case>(net);
    atpg_fault_t *fault = atpg_fault_alloc(first, nullptr, 0, c->care->info);
    sat_reset(c->sim()->sat);
    EXPECT_EQ(atpg_fault_clauses(c->sim(), nullptr, nullptr, fault), 4);
    // The good circuit: the output, each node and its two cube variables,
    // the inputs; the fault's node is the first of the faulty cone.
    EXPECT_EQ(node_slots_of(first)->atpg->faulty, 2 * (3 * depth + 5));
    atpg_fault_free(fault);
    c.reset();
    // The solver's free lists give back what the big instance took.
    sm_cleanup();
    sat_avl_release_free_lists();
}

} // namespace
