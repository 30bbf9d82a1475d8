// The simulation network and the fault list of a large random network:
// gates of 2 to 4 fanins reading recent signals, 1% of them latches (initial
// values 0 to 3), 1% outputs. Prints the sizes and the CPU time of the
// numbering and compilation, of the fault list, and of evaluating one frame
// of 32 patterns over every node (per literal too).
//
// Every fault carries a state of one word per latch, so with latches the
// fault list costs faults x latches words; a latch share of 0 shows the list
// alone.
//
// usage: atpg_compile [gates [latches per 1000 gates (default 10) [seed]]]
#include "atpg_nets.h"

#include "network/latch.h"
#include "shell/shell.h"
#include "verify/atpg.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <random>
#include <string>
#include <vector>

int main(int argc, char **argv) {
    int gates = argc > 1 ? std::atoi(argv[1]) : 100000;
    int latch_share = argc > 2 ? std::atoi(argv[2]) : 10;
    unsigned seed = argc > 3 ? (unsigned)std::atoi(argv[3]) : 1;
    if (gates < 200 || latch_share < 0 || latch_share > 1000) {
        std::fprintf(stderr, "usage: atpg_compile [gates (at least 200) [latches per 1000 gates "
                             "(0 to 1000) [seed]]]\n");
        return 1;
    }
    std::mt19937 rng(seed);
    network_t *net = an::random_network(gates, latch_share, rng);

    std::clock_t t0 = std::clock();
    atpg_info_t *info = atpg_info_init(net);
    char name[] = "red_removal";
    char *words[] = {name};
    atpg_parse_options(info, 1, words);
    atpg_sim_info_t *sim = atpg_sim_info_init(net, info);
    atpg_number_pi_po(sim);
    atpg_compile_network(sim);
    double t_compile = bn::seconds_since(t0);

    t0 = std::clock();
    atpg_create_fault_list(info);
    double t_faults = bn::seconds_since(t0);

    // Frames of random input words through the numbering, every node
    // evaluated in order; the checksum keeps the work from being dropped.
    const int frames = 20;
    atpg_word_t checksum = 0;
    t0 = std::clock();
    for (int t = 0; t < frames; t++) {
        for (int k = 0; k < sim->n_latch; k++)
            sim->nodes[sim->pi_index[k]].value = sim->latch_init[k];
        for (int i = 0; i < sim->n_real_pi; i++)
            sim->nodes[sim->pi_index[sim->n_latch + i]].value = (atpg_word_t)rng();
        for (int i = 0; i < sim->n_nodes; i++)
            sim->nodes[i].eval(sim->nodes, i);
        for (int i = 0; i < sim->n_real_po; i++)
            checksum ^= sim->nodes[sim->po_index[sim->n_latch + i]].value;
    }
    double t_frame = bn::seconds_since(t0) / frames;
    long literals = bn::literals(net);

    std::printf("gates %d  nodes %d  latches %d  literals %ld  faults %d (checksum %08x)\n", gates,
                sim->n_nodes, sim->n_latch, literals, lsLength(info->faults), (unsigned)checksum);
    std::printf("  number+compile %.3f s (%.2f us/node)\n", t_compile,
                1e6 * t_compile / sim->n_nodes);
    std::printf("  fault list %.3f s (%.2f us/fault, %.1f MB of fault states)\n", t_faults,
                1e6 * t_faults / lsLength(info->faults),
                (double)lsLength(info->faults) * sim->n_latch * sizeof(atpg_word_t) / 1e6);
    std::printf("  one frame of 32 patterns %.3f ms (%.2f ns/literal)\n", 1e3 * t_frame,
                1e9 * t_frame / (double)literals);

    lsDestroy(info->faults, atpg_fault_free);
    atpg_free_compiled_network(sim);
    atpg_sim_info_reset(sim);
    atpg_sim_info_free(sim);
    util_release(sim);
    atpg_info_free(info);
    network_free(net);
    return 0;
}
