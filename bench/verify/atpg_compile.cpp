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
#include "bench_nets.h"
#include "net_rows.h"

#include "network/latch.h"
#include "shell/shell.h"
#include "verify/atpg.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <random>
#include <string>
#include <vector>

namespace {

network_t *random_network(int gates, int latch_share, std::mt19937 &rng) {
    network_t *net = network_alloc();
    int n_inputs = std::max(8, gates / 100);
    int n_latches = (int)((long)gates * latch_share / 1000);
    std::vector<node_t *> pool = bn::inputs(net, n_inputs);
    std::vector<node_t *> latch_outputs;
    for (int i = 0; i < n_latches; i++) {
        node_t *q = nb::input(net, ("q" + std::to_string(i)).c_str());
        latch_outputs.push_back(q);
        pool.push_back(q);
    }
    int leaves = (int)pool.size();
    for (int k = 0; k < gates; k++) {
        int nin = 2 + (int)(rng() % 3);
        std::vector<node_t *> fanins;
        while ((int)fanins.size() < nin) {
            node_t *f = bn::pick(rng, pool, leaves, 500);
            if (std::find(fanins.begin(), fanins.end(), f) == fanins.end())
                fanins.push_back(f);
        }
        // One cube of every fanin (AND), one literal per cube (OR), or a
        // random cover over all of them.
        std::vector<std::string> rows;
        int shape = (int)(rng() % 3);
        if (shape == 0) {
            std::string row;
            for (int i = 0; i < nin; i++)
                row += rng() % 4 ? '1' : '0';
            rows.push_back(row);
        } else {
            for (int i = 0; i < nin; i++) {
                std::string row(nin, '-');
                row[i] = rng() % 4 ? '1' : '0';
                if (shape == 2)
                    row[(i + 1) % nin] = rng() % 2 ? '1' : '0';
                rows.push_back(row);
            }
        }
        node_t *g = nb::rows_node(("g" + std::to_string(k)).c_str(), fanins, rows);
        network_add_node(net, g);
        pool.push_back(g);
    }
    for (int i = 0; i < gates / 100; i++)
        nb::output(net, pool[pool.size() - 1 - rng() % (gates / 2)],
                   ("o" + std::to_string(i)).c_str());
    for (int i = 0; i < n_latches; i++) {
        node_t *d =
            nb::output(net, pool[leaves + rng() % gates], ("d" + std::to_string(i)).c_str());
        latch_t *latch;
        network_create_latch(net, &latch, d, latch_outputs[i]);
        latch->initial_value = (int)(rng() % 4);
    }
    return net;
}

} // namespace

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
    network_t *net = random_network(gates, latch_share, rng);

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
