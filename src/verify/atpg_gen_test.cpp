// Test generation for one fault: the fault's satisfiability instance solved
// and the fault classified by the answer. A solution is a one-vector test of
// a combinational run, or the start of the sequential search.
#include "verify/atpg.h"
#include "verify/sat.h"
#include "verify/seq_info.h"

namespace {

// Turns one fault into a SAT problem, solves it and records the verdict in the fault, the
// statistics and the run's timers. The solver shared through ss_info is reset before the clauses
// are built. A returned sequence means the fault is TESTED; after a null return, fault->status
// tells a redundant or aborted fault from one the search left undetected.
const char *const kSource = "atpg_gen_test";

atpg_sequence_t *one_vector_test(atpg_sim_info_t *ss_info, int n) {
    atpg_sequence_t *sequence = ALLOC(atpg_sequence_t, 1);
    sequence->vectors = array_alloc(sizeof(atpg_word_t *), 1);
    sequence->n_covered = 0;
    sequence->serial = 0;
    int width = ss_info->n_real_pi;
    // One word per real primary input; the minimum of one avoids an empty allocation when there
    // are none.
    atpg_word_t *vector = ALLOC(atpg_word_t, width > 0 ? width : 1);
    atpg_vector_from_sat(ss_info, n, vector);
    array_insert(atpg_word_t *, sequence->vectors, 0, vector);
    return sequence;
}

} // namespace

atpg_sequence_t *generate_test(atpg_fault_t *fault, atpg_info_t *info, atpg_sim_info_t *ss_info,
                               seq_info_t *seq_info, atpg_sim_info_t *exdc_info, int n_tests) {
    atpg_time_info_t *times = info->time_info;
    long start = util_cpu_msec();
    sat_reset(ss_info->sat);
    network_t *reachable = seq_info != nullptr ? seq_info->reachable_network : nullptr;
    int n = atpg_fault_clauses(ss_info, exdc_info, reachable, fault);
    long built = util_cpu_msec();
    times->time_sat_clauses += (int)(built - start);
    int result = sat_solve(ss_info->sat, info->options->fast_sat, info->options->verbosity);
    // built ends the first interval and starts the second; the sequential search below falls
    // outside both.
    times->time_sat_solve += (int)(util_cpu_msec() - built);

    switch (result) {
    case 1:
        fault->status = REDUNDANT;
        fault->redund_type = EXCITE;
        info->statistics->comb_redundant++;
        return nullptr;
    case 0: {
        atpg_sequence_t *sequence;
        if (!info->sequential) {
            fault->detected = 1;
            sequence = one_vector_test(ss_info, n);
        } else if (info->options->use_tables) {
            sequence = generate_seq_test_tables(fault, info, ss_info, seq_info, n, n_tests);
        } else {
            sequence = generate_seq_test(fault, info, ss_info, seq_info, n, n_tests);
        }
        // Only the sequential searches can get here undetected, since the combinational branch
        // sets the flag itself; this function then leaves status alone.
        if (!fault->detected)
            return nullptr;
        fault->status = TESTED;
        return sequence;
    }
    case 2:
        fault->status = ABORTED;
        return nullptr;
    default:
        util_fail(kSource, "bad result returned by SAT");
    }
}
