// The report of a run's counters and times, and the text forms of faults,
// test sequences and vectors.
#include "bdd/bdd.h"
#include "shell/shell.h"
#include "verify/atpg.h"
#include "verify/seq_info.h"
#include "verify/verif.h"

namespace {

// Any nonzero word prints as 1, so a word with several pattern bits set still gives one digit: the
// words 0, 5, 0 print as "0 1 0 ". The blank follows the last digit too.
void print_vector(FILE *fp, const atpg_word_t *vector, int n_words) {
    for (int j = 0; j < n_words; j++)
        std::fprintf(fp, "%c ", vector[j] == 0 ? '0' : '1');
    std::fputs("\n", fp);
}

} // namespace

// The first line is printed at every verbosity, the rest from 2 on. The lists in info must still
// exist, since three of the four counts are their lengths taken now, not stored counters.
void atpg_print_stats(atpg_info_t *info, seq_info_t *seq_info) {
    atpg_statistics_t *s = info->statistics;
    FILE *fp = zebout;
    std::fprintf(fp, "faults: %d\ttested: %d\tredundant: %d\tuntested: %d\n", s->n_faults,
                 lsLength(info->tested), lsLength(info->redundant),
                 lsLength(info->untested) + lsLength(info->aborted));
    if (info->options->verbosity <= 1)
        return;
    std::fprintf(fp, "tested by RTG: %d\n", s->rtg_tested);
    std::fprintf(fp, "comb. red. or all excite states unreachable: %d\tverified red.: %d\n",
                 s->comb_redundant, s->verified_redundant);
    std::fprintf(fp, "reused justification sequences: %d\n", s->reused_just);
    std::fprintf(fp, "random propagations: %d\tsuccessful: %d\n", s->random_props,
                 s->random_prop_success);
    std::fprintf(fp, "deterministic propagations: %d\n", s->deterministic_props);
    std::fprintf(fp, "reused propagation sequences: %d\n", s->reused_prop);
    std::fprintf(fp, "ff prop. sequence was test in faulty machine: %d\twasn't test: %d\n",
                 s->ff_prop_test, s->ff_prop_not_test);
    std::fprintf(fp, "untested by main loop: %d\tverifications performed: %d\n", s->untested_main,
                 s->verifications);
    // seq_info is read only under this test, so a combinational run may pass null.
    if (info->sequential) {
        range_data_t *good = seq_info->good_range;
        std::fprintf(fp, "DFS depth: %d\tstates reached in DFS: %1.0f\n",
                     array_n(seq_info->frontiers),
                     bdd_count_onset(good->reached, good->count_vars));
        std::fprintf(fp, "justified states: %1.0f\n",
                     bdd_count_onset(seq_info->justified_states, good->count_vars));
    }
    atpg_print_times(info->time_info);
    std::fprintf(fp, "number of tests in test set: %d\n", s->n_tests);
    if (info->sequential)
        std::fprintf(fp, "number of vectors in test set: %d\n", s->n_vectors);
}

// Times are kept in milliseconds and printed in seconds, with the share of the total beside them:
// 250 ms of a total of 2000 prints 0.25 and 12.50%. time_total must be set before the call.
void atpg_print_times(atpg_time_info_t *time_info) {
    FILE *fp = zebout;
    // Percentages in floating point: a total of 0 prints what the division
    // gives.
    double total = time_info->time_total;
    struct line {
        const char *format;
        int ms;
    };
    // Each format must take exactly two floating-point values, seconds then percent, because the
    // loop below passes the same two to every row.
    const line lines[] = {
        {"setup time:\t\t\t%.2f\t%.2f%%\n", time_info->time_setup},
        {"STG traversal time:\t\t%.2f\t%.2f%%\n", time_info->time_stg_traversal},
        {"RTG time:\t\t\t%.2f\t%.2f%%\n", time_info->time_rtg},
        {"SAT clause setup time:\t\t%.2f\t%.2f%%\n", time_info->time_sat_clauses},
        {"SAT solve time:\t\t\t%.2f\t%.2f%%\n", time_info->time_sat_solve},
        {"justification time:\t\t%.2f\t%.2f%%\n", time_info->time_justification},
        {"random propagation time:\t%.2f\t%.2f%%\n", time_info->time_random_propagation},
        {"fault-free propagation time:\t%.2f\t%.2f%%\n", time_info->time_ff_propagation},
        {"fault simulation time:\t\t%.2f\t%.2f%%\n", time_info->time_fault_simulation},
        {"product machine verification:\t%.2f\t%.2f%%\n", time_info->time_pmt},
        {"reverse fault simulation:\t%.2f\t%.2f%%\n", time_info->time_reverse_fault_simulation},
    };
    for (const line &l : lines)
        std::fprintf(fp, l.format, l.ms / 1000.0, l.ms * 100.0 / total);
    std::fprintf(fp, "total time:\t\t\t%.2f\n", time_info->time_total / 1000.0);
}

// A null fanin marks a fault on the node's output; otherwise the fault sits on the connection from
// that fanin.
void atpg_print_fault(FILE *fp, atpg_fault_t *fault) {
    // Two calls: node_name gives one shared buffer.
    std::fprintf(fp, fault->value == 0 ? "S_A_0: NODE: %s " : "S_A_1: NODE: %s ",
                 node_name(fault->node));
    if (fault->fanin == nullptr)
        std::fputs("\tOUTPUT\n", fp);
    else
        std::fprintf(fp, "\tINPUT: %s\n", node_name(fault->fanin));
}

void atpg_print_sequence(FILE *fp, atpg_sequence_t *sequence, int n_words) {
    atpg_print_vectors(fp, sequence->vectors, n_words, array_n(sequence->vectors));
}

// n_vectors may be smaller than the array, to print only its beginning, but not larger. The empty
// line at the end separates one sequence from the next.
void atpg_print_vectors(FILE *fp, array_t *vectors, int n_words, int n_vectors) {
    for (int t = 0; t < n_vectors; t++)
        print_vector(fp, array_fetch(atpg_word_t *, vectors, t), n_words);
    std::fputs("\n", fp);
}

void atpg_print_bdd(const char *label, bdd_t *bdd) {
    std::fprintf(zebout, "%s: \n", label);
    bdd_print(bdd);
}

// Moves the items in order without copying them, then frees the emptied list, so the handle b is
// dead afterwards. The two lists must differ: a nonempty list appended to itself would feed its
// own loop without end.
void atpg_list_append(lsList a, lsList b) {
    lsGeneric item;
    while (lsDelBegin(b, &item) == LS_OK)
        lsNewEnd(a, item);
    lsDestroy(b, nullptr);
}
