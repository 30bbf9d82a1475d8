// Fault simulation and random test generation on a generated combinational
// network and a generated sequential one: the full fault list (every line
// of every node), a number of random patterns (32 per frame word) through
// atpg_fault_simulate, then random test generation from a fresh full list;
// and the same simulation on red_removal's checkpoint list. Prints the
// sizes, the faults detected, the coverage and the CPU times.
//
// usage: atpg_fsim [combinational gates [sequential gates [latches [patterns [seed]]]]]
#include "atpg_nets.h"

#include "shell/shell.h"
#include "verify/atpg.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace {

void full_fault_list(atpg_info_t *info) {
    array_t *dfs = network_dfs(info->network);
    atpg_create_full_fault_list(info, dfs);
    array_free(dfs);
}

void release_sequences(atpg_info_t *info) {
    std::vector<atpg_sequence_t *> all;
    st_generator *gen;
    atpg_sequence_t *s;
    st_foreach_item(info->sequence_table, gen, &s, nullptr) all.push_back(s);
    for (atpg_sequence_t *t : all)
        atpg_sequence_free(t);
}

void run(const char *what, int gates, int latch_share, int patterns, int rtg_depth,
         std::mt19937 &rng) {
    network_t *net = an::random_network(gates, latch_share, rng, true);
    atpg_info_t *info = atpg_info_init(net);
    char name[] = "red_removal";
    char *words[] = {name};
    atpg_parse_options(info, 1, words);
    info->options->rtg_depth = rtg_depth;
    atpg_sim_info_t *sim = atpg_sim_info_init(net, info);
    atpg_number_pi_po(sim);
    atpg_compile_network(sim);
    // The patterns as frames of 32: a sequence of frames for each of the
    // 32 pattern bits.
    int n_frames = (patterns + 31) / 32;
    array_t *frames = array_alloc(sizeof(atpg_word_t *), n_frames);
    for (int t = 0; t < n_frames; t++) {
        atpg_word_t *v = ALLOC(atpg_word_t, sim->n_real_pi);
        for (int j = 0; j < sim->n_real_pi; j++)
            v[j] = atpg_random_word();
        array_insert(atpg_word_t *, frames, t, v);
    }
    std::printf("%s: gates %d  outputs %d  latches %d  nodes %d  patterns %d (%d frames)\n", what,
                gates, sim->n_real_po, sim->n_latch, sim->n_nodes, n_frames * 32, n_frames);
    for (int checkpoints = 0; checkpoints < 2; checkpoints++) {
        if (checkpoints)
            atpg_create_fault_list(info);
        else
            full_fault_list(info);
        int n_faults = lsLength(info->faults);
        std::clock_t t0 = std::clock();
        lsList detected = atpg_fault_simulate(sim, nullptr, frames, info->faults, nullptr, 0);
        double t_sim = bn::seconds_since(t0);
        int n_detected = lsLength(detected);
        std::printf("  fault simulation, %s list: faults %d  detected %d  coverage %.1f%%  "
                    "%.3f s\n",
                    checkpoints ? "checkpoint" : "full", n_faults, n_detected,
                    100.0 * n_detected / n_faults, t_sim);
        lsDestroy(detected, atpg_fault_free);
        lsDestroy(info->faults, atpg_fault_free);
    }
    for (int t = 0; t < n_frames; t++)
        util_release(array_fetch(atpg_word_t *, frames, t));
    array_free(frames);

    full_fault_list(info);
    int n_faults = lsLength(info->faults);
    std::clock_t t0 = std::clock();
    int serial = 0;
    lsList covered = atpg_random_test_generation(info, sim, nullptr, 1, &serial);
    double t_rtg = bn::seconds_since(t0);
    int n_covered = lsLength(covered);

    std::printf("  random test generation (depth %d): covered %d  coverage %.1f%%  tests %d  "
                "%.3f s\n",
                rtg_depth, n_covered, 100.0 * n_covered / n_faults, serial, t_rtg);

    lsDestroy(covered, atpg_fault_free);
    lsDestroy(info->faults, atpg_fault_free);
    release_sequences(info);
    atpg_free_compiled_network(sim);
    atpg_sim_info_reset(sim);
    atpg_sim_info_free(sim);
    util_release(sim);
    atpg_info_free(info);
    network_free(net);
}

} // namespace

int main(int argc, char **argv) {
    int comb_gates = argc > 1 ? std::atoi(argv[1]) : 10000;
    int seq_gates = argc > 2 ? std::atoi(argv[2]) : 1000;
    int latches = argc > 3 ? std::atoi(argv[3]) : 64;
    int patterns = argc > 4 ? std::atoi(argv[4]) : 10000;
    unsigned seed = argc > 5 ? (unsigned)std::atoi(argv[5]) : 1;
    if (comb_gates < 200 || seq_gates < 200 || latches < 0 || latches > seq_gates || patterns < 1) {
        std::fprintf(stderr, "usage: atpg_fsim [combinational gates (at least 200) [sequential "
                             "gates (at least 200) [latches [patterns [seed]]]]]\n");
        return 1;
    }
    std::mt19937 rng(seed);
    run("combinational", comb_gates, 0, patterns, 1, rng);
    run("sequential", seq_gates, (int)(1000L * latches / seq_gates), patterns, 10, rng);
    return 0;
}
