// The text forms of faults, sequences and vectors, the report of the
// counters and times, and the list append, as golden strings.
#include "atpg_support.h"
#include "capture.h"

#include "bdd/bdd.h"
#include "shell/shell.h"
#include "verify/seq_info.h"
#include "verify/verif.h"

#include <memory>

namespace {

constexpr atpg_word_t ONE = ALL_ONE;

// Runs a print function on a temporary file and returns what it wrote. The void pointer lets one
// helper serve several types: each caller passes a lambda without captures that casts it back.
std::string printed(void (*print)(FILE *, void *), void *arg) {
    std::FILE *fp = std::tmpfile();
    print(fp, arg);
    // A stream that was written must be repositioned before it is read, and the text starts at the
    // beginning.
    std::rewind(fp);
    std::string text;
    // An int, so that EOF stays distinct from every character.
    int ch;
    while ((ch = std::fgetc(fp)) != EOF)
        text += (char)ch;
    std::fclose(fp);
    return text;
}

TEST(AtpgPrint, FaultsSequencesAndVectors) {
    network_t *net = network_alloc();
    node_t *a = nb::input(net, "a");
    node_t *b = nb::input(net, "b");
    node_t *g = nb::gate(net, "g", {b, a}, {"11"});
    nb::output(net, nb::gate(net, "h", {g}, {"0"}), "o");
    {
        av::compiled c(net);
        // With an input node the fault sits on that input of g and the line names it; with a null
        // input, as in the next one, it sits on the output. The two also cover both stuck values.
        atpg_fault_t *branch = atpg_fault_alloc(g, a, 1, c.info);
        atpg_fault_t *stem = atpg_fault_alloc(g, nullptr, 0, c.info);
        auto fault = [](FILE *fp, void *f) { atpg_print_fault(fp, (atpg_fault_t *)f); };
        EXPECT_EQ(printed(fault, branch), "S_A_1: NODE: g \tINPUT: a\n");
        EXPECT_EQ(printed(fault, stem), "S_A_0: NODE: g \tOUTPUT\n");
        // The faults were allocated against c.info, so they go before the block ends c, and the
        // network goes last.
        atpg_fault_free(branch);
        atpg_fault_free(stem);
    }
    network_free(net);

    // Any nonzero word prints as 1; only the first n words of a vector.
    atpg_sequence_t s{array_alloc(sizeof(atpg_word_t *), 0), 0, 0};
    // The vectors are local arrays and the sequence holds only pointers to them, so freeing the
    // pointer array is enough. The 5 is neither 0 nor ONE and must still print as 1.
    atpg_word_t v0[] = {0, ONE, 5, ONE}, v1[] = {ONE, 0, 0, 0};
    array_insert_last(atpg_word_t *, s.vectors, v0);
    array_insert_last(atpg_word_t *, s.vectors, v1);
    // With 3 words to a vector the fourth word of v0, a ONE, must not appear.
    auto sequence = [](FILE *fp, void *p) { atpg_print_sequence(fp, (atpg_sequence_t *)p, 3); };
    EXPECT_EQ(printed(sequence, &s), "0 1 1 \n1 0 0 \n\n");
    // Here all 4 words are printed but only 1 vector, so v1 is left out.
    auto first = [](FILE *fp, void *p) { atpg_print_vectors(fp, (array_t *)p, 4, 1); };
    EXPECT_EQ(printed(first, s.vectors), "0 1 1 1 \n\n");
    array_free(s.vectors);
}

TEST(AtpgPrint, StatisticsAndTimes) {
    network_t *net = network_alloc();
    node_t *a = nb::input(net, "a");
    nb::output(net, nb::gate(net, "g", {a}, {"0"}), "o");
    // Held by a pointer so that it can be destroyed at a chosen point, before the network it was
    // built from is freed.
    std::unique_ptr<av::compiled> held(new av::compiled(net));
    av::compiled &c = *held;
    atpg_info_t *info = c.info;
    atpg_statistics_t *s = info->statistics;
    // The counters get 1 to 16 in the order listed, so each number in the expected text points to
    // one field. Moving an entry changes the golden strings.
    int value = 1;
    for (int *field :
         {&s->n_faults, &s->stg_depth, &s->rtg_tested, &s->comb_redundant, &s->verified_redundant,
          &s->random_prop_success, &s->ff_prop_not_test, &s->ff_prop_test, &s->reused_just,
          &s->reused_prop, &s->random_props, &s->deterministic_props, &s->untested_main,
          &s->verifications, &s->n_vectors, &s->n_tests})
        *field = value++;
    // Lists: 2 tested, 1 redundant, 1 untested and 2 aborted.
    for (auto [list, n] : {std::pair{info->tested, 2}, std::pair{info->redundant, 1},
                           std::pair{info->untested, 1}, std::pair{info->aborted, 2}})
        for (int k = 0; k < n; k++)
            lsNewEnd(list, atpg_fault_alloc(a, nullptr, 0, info));
    atpg_time_info_t *t = info->time_info;
    // The times get 10, 20 and so on up to 110, again one value for each field.
    value = 10;
    for (int *field : {&t->time_setup, &t->time_stg_traversal, &t->time_rtg, &t->time_sat_clauses,
                       &t->time_sat_solve, &t->time_justification, &t->time_ff_propagation,
                       &t->time_random_propagation, &t->time_fault_simulation, &t->time_pmt,
                       &t->time_reverse_fault_simulation})
        *field = value, value += 10;
    // The total is set on its own and is not the sum of the parts, which is 660. It makes the
    // percentages easy to follow: 10 prints as 0.01, and 10 of 2000 is 0.50%.
    t->time_total = 2000;

    stream_capture out(stream_capture::OUT);
    info->options->verbosity = 1;
    atpg_print_stats(info, nullptr);
    // The untested figure joins two lists: 1 untested and 2 aborted give 3. The first three
    // figures in this line's tail come from list lengths, while faults is the n_faults counter.
    const char *first = "faults: 1\ttested: 2\tredundant: 1\tuntested: 3\n";
    EXPECT_EQ(out.take(), first);

    // The higher verbosity repeats the summary line and adds the rest. A null sequential record is
    // accepted here because the run is not marked sequential.
    info->options->verbosity = 2;
    atpg_print_stats(info, nullptr);
    // The expected text is only what was printed since the last take(). The values 2 and 15,
    // stg_depth and n_vectors, do not occur as counters in it.
    EXPECT_EQ(out.take(), std::string(first) +
                              "tested by RTG: 3\n"
                              "comb. red. or all excite states unreachable: 4\tverified red.: 5\n"
                              "reused justification sequences: 9\n"
                              "random propagations: 11\tsuccessful: 6\n"
                              "deterministic propagations: 12\n"
                              "reused propagation sequences: 10\n"
                              "ff prop. sequence was test in faulty machine: 8\twasn't test: 7\n"
                              "untested by main loop: 13\tverifications performed: 14\n"
                              "setup time:\t\t\t0.01\t0.50%\n"
                              "STG traversal time:\t\t0.02\t1.00%\n"
                              "RTG time:\t\t\t0.03\t1.50%\n"
                              "SAT clause setup time:\t\t0.04\t2.00%\n"
                              "SAT solve time:\t\t\t0.05\t2.50%\n"
                              "justification time:\t\t0.06\t3.00%\n"
                              "random propagation time:\t0.08\t4.00%\n"
                              "fault-free propagation time:\t0.07\t3.50%\n"
                              "fault simulation time:\t\t0.09\t4.50%\n"
                              "product machine verification:\t0.10\t5.00%\n"
                              "reverse fault simulation:\t0.11\t5.50%\n"
                              "total time:\t\t\t2.00\n"
                              "number of tests in test set: 16\n");

    // A total of 0: the percentages are what the division gives.
    t->time_total = 0;
    // The division is done in floating point, so 10 over 0 prints as inf.
    atpg_print_times(t);
    std::string times = out.take();
    EXPECT_NE(times.find("setup time:\t\t\t0.01\tinf%\n"), std::string::npos) << times;
    EXPECT_NE(times.find("total time:\t\t\t0.00\n"), std::string::npos) << times;

    // A sequential run adds the traversal lines and the vector count: the
    // frontiers give the depth, the states are counted over the good
    // machine's variables.
    t->time_total = 2000;
    bdd_manager *mgr = bdd_start(3);
    array_t *vars = array_alloc(sizeof(bdd_t *), 0);
    for (int i = 0; i < 3; i++)
        array_insert_last(bdd_t *, vars, bdd_get_variable(mgr, i));
    // Zeroed except for the two fields filled below, which are what the state count needs.
    range_data_t good{};
    good.count_vars = vars;
    // Either of two variables out of three holds in 6 of the 8 assignments, which is the 6 states
    // expected below.
    good.reached = bdd_or(array_fetch(bdd_t *, vars, 0), array_fetch(bdd_t *, vars, 1), 1, 1);
    seq_info_t seq{};
    seq.good_range = &good;
    // One variable alone holds in 4 of the 8 assignments, hence 4 justified states. It is a
    // duplicate so that it can be freed apart from vars.
    seq.justified_states = bdd_dup(array_fetch(bdd_t *, vars, 2));
    // Only the number of frontiers matters, so null entries will do. The expected depth is this
    // count of 4, not the 2 stored in stg_depth.
    seq.frontiers = array_alloc(sizeof(bdd_t *), 0);
    for (int d = 0; d < 4; d++)
        array_insert_last(bdd_t *, seq.frontiers, nullptr);
    info->sequential = 1;
    atpg_print_stats(info, &seq);
    std::string text = out.take();
    // The searched text spans the neighbouring lines, so it also fixes where the added lines
    // appear.
    EXPECT_NE(text.find("untested by main loop: 13\tverifications performed: 14\n"
                        "DFS depth: 4\tstates reached in DFS: 6\n"
                        "justified states: 4\n"
                        "setup time:"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("total time:\t\t\t2.00\n"
                        "number of tests in test set: 16\n"
                        "number of vectors in test set: 15\n"),
              std::string::npos)
        << text;
    // Set back before the traversal data is freed and the record torn down.
    info->sequential = 0;
    array_free(seq.frontiers);
    bdd_free(seq.justified_states);
    bdd_free(good.reached);

    bdd_t *one = bdd_one(mgr);
    std::fflush(stdout);
    // The constant one depends on no variable, so nothing follows the name and the colon.
    atpg_print_bdd("f", one);
    EXPECT_EQ(out.take(), "f: \n");
    bdd_free(one);
    // Every BDD is released before its manager is ended.
    for (int i = 0; i < 3; i++)
        bdd_free(array_fetch(bdd_t *, vars, i));
    array_free(vars);
    bdd_end(mgr);
    // The compiled record must go before the network it refers to.
    held.reset();
    network_free(net);
}

TEST(AtpgPrint, ListAppendMovesEverythingInOrder) {
    lsList a = lsNewList(), b = lsNewList();
    int x[5];
    lsNewEnd(a, &x[0]);
    lsNewEnd(a, &x[1]);
    for (int k = 2; k < 5; k++)
        lsNewEnd(b, &x[k]);
    // The items move over and b is used up, so it must be neither read nor destroyed afterwards.
    atpg_list_append(a, b); // b is gone
    std::vector<int *> got;
    // The items are walked directly, so the links and the order are checked and not just the
    // length.
    for (ls_item *it = a->first; it != nullptr; it = it->next)
        got.push_back((int *)it->data);
    EXPECT_EQ(got, (std::vector<int *>{&x[0], &x[1], &x[2], &x[3], &x[4]}));
    // Appending an empty list must leave the 5 items as they are; the new list is used up in the
    // same way.
    atpg_list_append(a, lsNewList());
    EXPECT_EQ(lsLength(a), 5);
    // No free function is passed, as the items point into the local array x.
    lsDestroy(a, nullptr);
}

} // namespace
