// Sequential test generation and red_removal on networks with latches,
// against oracles of their own: every test the generator returns, replayed
// by the scalar fault simulator from the initial state, shows its fault at
// a real output; every redundancy it claims is confirmed by an explicit
// search over the good and faulty machines; and red_removal keeps the
// machine's behaviour from its initial states.
#include "capture.h"
#include "fsim_oracle.h"
#include "redund_nets.h"
#include "seq_support.h"

#include "network/sweep.h"
#include "verify/red_removal.h"
#include "verify/sat.h"

#include <gtest/gtest.h>

#include <sstream>

namespace {

int run(network_t **net, const std::string &line) {
    return rr::run_red_removal(net, line);
}

// Gives every third internal node a name ending in ":0", the form the product machine uses for its
// first machine, so that the generator meets such names in its input.
void rename_some(network_t *net) {
    std::vector<node_t *> inner;
    for (node_t *n : vs::list_nodes(net->nodes))
        if (n->type == INTERNAL)
            inner.push_back(n);
    for (size_t k = 0; k < inner.size(); k += 3)
        network_change_name(net, inner[k],
                            util_strsav((std::string(inner[k]->name) + ":0").c_str()));
}

node_t *add_gate(network_t *net, const std::string &name, const std::vector<node_t *> &fanins,
                 const std::vector<std::string> &rows) {
    return rr::gate(net, name, fanins, rows);
}

// One generator feeds both the machine and the injection, so the seed and sizes fix the whole
// network. Renaming comes first, so whatever the injection adds keeps its own name.
network_t *generated(unsigned seed, int inputs, int latches, int nodes) {
    std::mt19937 rng(seed);
    network_t *net = vs::machine(rng, inputs, latches, nodes, 2);
    rename_some(net);
    rr::inject_sequential(net, rng, 1);
    return net;
}

// The latch-output names of a machine, in latch order.
std::vector<std::string> latch_names(network_t *net) {
    std::vector<std::string> out;
    for (latch_t *l : vs::latches(net))
        out.push_back(l->output->name);
    return out;
}

// Every initial state of the result behaves as some initial state of the
// original that agrees with it on the latches the result kept.
testing::AssertionResult same_behaviour(network_t *before, network_t *after) {
    vs::tables a(before), b(after);
    std::vector<std::string> na = latch_names(before), nb_ = latch_names(after);
    // where[i] is the position in the original of latch i of the result. If q0, q1, q2 shrink to
    // q0, q2, it becomes {0, 2}, and result state 2 (q2 = 1) then agrees with original states 4
    // and 6, whatever q1 holds.
    std::vector<int> where;
    for (const std::string &n : nb_) {
        int k = -1;
        for (int j = 0; j < (int)na.size(); j++)
            if (na[j] == n)
                k = j;
        // Latches may disappear, but one that the original did not have is a failure.
        if (k < 0)
            return testing::AssertionFailure() << "latch " << n << " is new";
        where.push_back(k);
    }
    // The search below pairs inputs and outputs by position, so the counts must agree before
    // anything is compared.
    if (a.n_real() != b.n_real() || a.outputs.size() != b.outputs.size())
        return testing::AssertionFailure() << "other inputs or outputs";
    // The outputs by name: a sweep may list them in another order.
    std::vector<tt::table> by_name;
    // Collects the result's output tables in the original's order. A missing name makes the list
    // too short and a repeated one too long, and the size check catches either.
    for (const std::string &name : a.out_names)
        for (size_t k = 0; k < b.out_names.size(); k++)
            if (b.out_names[k] == name)
                by_name.push_back(b.outputs[k]);
    if (by_name.size() != a.outputs.size())
        return testing::AssertionFailure() << "other output names";
    // Only the tables are reordered; out_names keeps its old order and is not read again.
    b.outputs = by_name;
    // The check runs one way: each start of the result needs a matching start of the original,
    // while an original start without a partner in the result is accepted. With free initial
    // values the result may therefore have fewer starts.
    for (ss::state_t r : ss::initial_states(b)) {
        bool some = false;
        for (ss::state_t s : ss::initial_states(a)) {
            bool agrees = true;
            for (int i = 0; i < (int)where.size(); i++)
                agrees = agrees && ((s >> where[i]) & 1) == ((r >> i) & 1);
            // Agreement on the kept latches is tested first, as it is cheap and spares the product
            // search for starts that do not correspond.
            if (agrees && !ss::distinguishable(a, b, {{s, r}})) {
                some = true;
                break;
            }
        }
        if (!some)
            return testing::AssertionFailure() << "result state " << r << " behaves differently";
    }
    return testing::AssertionSuccess();
}

// The frame of a full-loop setup, as the handler makes it.
struct frame {
    atpg_info_t *info;
    // This member does not hide the namespace of the same name: before "::" the language looks up
    // only namespaces and types, so ss::seq_setup still resolves.
    atpg_sim_info_t *ss;
    ss::seq_setup *setup = nullptr;
    explicit frame(network_t *net) {
        info = atpg_info_init(net);
        // A writable array, because argv holds plain char pointers. With an argument count of 1 no
        // option is given and the defaults stand.
        char name[] = "red_removal";
        char *argv[] = {name};
        atpg_parse_options(info, 1, argv);
        // Set before the simulation record is made, because that record is initialised from info.
        info->sequential = 1;
        ss = atpg_sim_info_init(net, info);
        atpg_number_pi_po(ss);
    }
    ~frame() {
        // The simulation record was made from info, so it is taken down first and info last.
        atpg_sim_info_reset(ss);
        atpg_sim_info_free(ss);
        util_release(ss);
        atpg_info_free(info);
    }
};

TEST(SequentialTests, ReplayedTestsShowTheirFaultsAndRedundanciesHoldUp) {
    int tested = 0, pmt_tested = 0, excite = 0, observe = 0;
    for (unsigned seed = 0; seed <= 6; seed++) {
        // Seed 0: a sweep merges two latches, and a node reads the one left
        // twice.
        network_t *net = seed == 0
                             ? generated(618, 4, 5, 24)
                             : generated(seed * 2671, 2 + (int)(seed % 3), 2 + (int)(seed % 3), 14);
        // The sweep comes before the tables, the scalar simulator and the frame, so that the
        // oracles and the generator all work on the same swept network.
        network_sweep(net);
        vs::tables good(net);
        fo::machine m(net);
        frame F(net);
        atpg_info_t *info = F.info;
        // The sequential record as the handler builds it.
        seq_info_t *seq = seq_info_init(info);
        seq_setup_good_machine(seq, info);
        seq_init_tables(seq, info);
        // What follows builds on this result: the reachable network comes from reached, and the
        // good arrays are sized by the number of frontiers.
        ASSERT_TRUE(calculate_reachable_states(seq));
        seq->reachable_network = atpg_bdd_to_network(seq, seq->good_range->reached);
        atpg_clause_info_alloc(seq->reachable_network);
        seq_setup_good_arrays(info, seq, array_n(seq->frontiers));
        seq_setup_product_machine(info, seq, net);
        // The product functions are saved as soon as the product machine is built, before any
        // fault has been worked on.
        seq_save_product_functions(seq);
        seq_setup_product_arrays(seq);

        atpg_create_fault_list(info);
        atpg_compile_network(F.ss);
        atpg_sat_setup(F.ss);
        // Pairs in which both machines start in the same state. They are used for faults reported
        // as impossible to excite: with a free initial value, even two copies of the good machine
        // may differ from unequal starts, which would say nothing about the fault.
        std::vector<std::pair<ss::state_t, ss::state_t>> diagonal;
        for (ss::state_t s : ss::initial_states(good))
            diagonal.push_back({s, s});
        for (ls_item *item = info->faults->first; item != nullptr; item = item->next) {
            atpg_fault_t *fault = (atpg_fault_t *)item->data;
            atpg_sequence_t *test = generate_test(fault, info, F.ss, seq, nullptr, 0);
            bool by_pmt = false;
            // The second generator is tried only when the first settled the fault neither way. A
            // fault that stays unsettled after both is passed over and enters no count.
            if (fault->status != TESTED && fault->status != REDUNDANT) {
                by_pmt = true;
                test = generate_test_by_pmt(fault, info, F.ss, seq, 0);
            }
            // Runs for each fault whatever its outcome, so that no word vectors carry over to the
            // next.
            atpg_reset_word_vectors(F.ss);
            std::string where = std::string("seed ") + std::to_string(seed) + " fault on " +
                                fault->node->name + " s-a-" + std::to_string(fault->value);
            if (fault->status == TESTED) {
                ASSERT_NE(test, nullptr) << where;
                auto vectors = fo::frames_of(test->vectors, info->n_real_pi);
                // A result of 0 or more means that the replay saw the fault at a real output.
                EXPECT_GE(fo::sequence_detects(m, vectors, fo::stuck::of(fault)), 0) << where;
                (by_pmt ? pmt_tested : tested)++;
                atpg_sequence_free(test);
            } else if (fault->status == REDUNDANT) {
                // A redundant fault must come without a sequence, so there is nothing to free on
                // this branch.
                EXPECT_EQ(test, nullptr);
                network_t *bad = ss::faulty_copy(net, fault);
                vs::tables faulty(bad);
                // The kind of redundancy decides which starts are searched: equal states for
                // EXCITE, and all combinations of good and faulty initial states, a stronger
                // demand, for the rest.
                if (fault->redund_type == EXCITE) {
                    excite++;
                    EXPECT_FALSE(ss::distinguishable(good, faulty, diagonal)) << where;
                } else {
                    observe++;
                    EXPECT_FALSE(ss::distinguishable(good, faulty, ss::initial_pairs(good, faulty)))
                        << where;
                }
                network_free(bad);
            }
        }
        // Everything that is released with the help of info or F.ss has to go before the frame's
        // destructor runs at the end of the loop body; faults is set to null so that info keeps no
        // pointer to the freed list.
        atpg_sat_free(F.ss);
        lsDestroy(info->faults, atpg_fault_free);
        info->faults = nullptr;
        atpg_free_compiled_network(F.ss);
        seq_info_free(info, seq);
        network_free(net);
    }
    EXPECT_GT(tested, 0);
    EXPECT_GT(excite, 0);
    // The two are added because either outcome shows that faults got past the excitation stage; a
    // particular set of seeds need not produce both.
    EXPECT_GT(observe + pmt_tested, 0);
}

// One option setting on one machine size. The name becomes part of the test's name, so it must be
// unique and made of letters, digits and underscores.
struct run_case {
    const char *name;
    int inputs, latches, nodes;
    const char *options;
};
void PrintTo(const run_case &c, std::ostream *os) {
    *os << c.name;
}

class SequentialRemoval : public testing::TestWithParam<run_case> {};

TEST_P(SequentialRemoval, KeepsTheMachineFromItsInitialStates) {
    const run_case &c = GetParam();
    int removed = 0;
    for (unsigned seed = 1; seed <= 5; seed++) {
        network_t *net = generated(seed * 613 + (unsigned)c.latches, c.inputs, c.latches, c.nodes);
        // The run changes the network in place or through the pointer, so the reference copy is
        // taken beforehand.
        network_t *before = network_dup(net);
        int nodes = network_num_internal(net);
        std::string text;
        {
            // The capture ends with this block, so the text is read inside it and failure messages
            // below reach the real output.
            stream_capture out(stream_capture::OUT);
            ASSERT_EQ(run(&net, std::string(c.options) + " -v 1"), 0);
            text = out.text();
        }
        EXPECT_TRUE(same_behaviour(before, net)) << "seed " << seed << text;
        // The differences are summed over all seeds, so a single machine that loses no node does
        // not fail the test.
        removed += nodes - network_num_internal(net);
        network_free(before);
        network_free(net);
    }
    EXPECT_GT(removed, 0);
}

INSTANTIATE_TEST_SUITE_P(Networks, SequentialRemoval,
                         testing::Values(run_case{"full", 3, 4, 24, ""},
                                         run_case{"wide", 5, 3, 30, ""},
                                         run_case{"deep", 2, 6, 30, ""},
                                         run_case{"quick", 4, 5, 24, "-q"},
                                         run_case{"no_product", 3, 4, 24, "-p"},
                                         run_case{"one_pattern", 3, 4, 24, "-n 1 -R"}),
                         [](const testing::TestParamInfo<run_case> &i) { return i.param.name; });

TEST(SequentialRemoval, ACounterWithoutInputsRunsToItsEnd) {
    // q1 q0 counts 0, 1, 2, 3; o = q1 AND q0, and a term that needs q = 4..7
    // of a third latch that stays 0.
    network_t *net = network_alloc();
    node_t *q0 = nb::input(net, "q0"), *q1 = nb::input(net, "q1"), *q2 = nb::input(net, "q2");
    latch_t *latch;
    // Latches are made in the order q0, q1, q2, each starting at 0, so the machine has the single
    // initial state 0.
    network_create_latch(net, &latch, nb::output(net, add_gate(net, "d0", {q0}, {"0"}), "l0"), q0);
    latch->initial_value = 0;
    network_create_latch(net, &latch,
                         nb::output(net, add_gate(net, "d1", {q0, q1}, {"10", "01"}), "l1"), q1);
    latch->initial_value = 0;
    // d2 is q2 AND q0. From 0 the latch can only load 0 again, so q2 is constant without being
    // tied to a constant.
    network_create_latch(net, &latch, nb::output(net, add_gate(net, "d2", {q2, q0}, {"11"}), "l2"),
                         q2);
    latch->initial_value = 0;
    // The first row is the count of 3, the second is q2 alone. As q2 stays 0, the second row never
    // matches and o equals q0 AND q1 in every reachable state.
    nb::output(net, add_gate(net, "g", {q0, q1, q2}, {"11-", "--1"}), "o");
    network_t *before = network_dup(net);
    {
        stream_capture out(stream_capture::OUT);
        EXPECT_EQ(run(&net, ""), 0);
    }
    EXPECT_TRUE(same_behaviour(before, net));
    // The two counting latches must survive and the constant one must go.
    EXPECT_EQ(lsLength(net->latch), 2);
    network_free(before);
    network_free(net);
}

TEST(SequentialRemoval, ALatchWithoutInitialValueStopsItFirst) {
    std::mt19937 rng(8);
    network_t *net = vs::machine(rng, 2, 3, 14, 2);
    // Values 0, 1 and 2 are accepted; 3 marks a latch without a usable initial value. Index 1 is
    // the latch from d1 to q1 that the message names.
    vs::latches(net)[1]->initial_value = 3;
    network_t *before = network_dup(net);
    std::string text;
    {
        stream_capture out(stream_capture::OUT);
        EXPECT_EQ(run(&net, ""), 1);
        text = out.text();
    }
    EXPECT_NE(text.find("Latch with input: d1 and output: q1 is not properly initialized. \n"),
              std::string::npos)
        << text;
    // The unchanged node count shows that the run stopped before removing anything. The same
    // network, its latch still at 3, then goes into the second run, so the option alone makes the
    // difference.
    EXPECT_EQ(network_num_internal(net), network_num_internal(before));
    // With -c the latch outputs are free inputs: the run goes on.
    {
        stream_capture out(stream_capture::OUT);
        EXPECT_EQ(run(&net, "-c"), 0);
    }
    network_free(before);
    network_free(net);
}

} // namespace
