// red_removal in full mode on generated sequential circuits (10, 20 and 30
// latches, 200 to 2,000 gates, initial values 0, 1 and 2) with sequential
// redundancies put in (a latch that holds its initial 0 gating a term of an
// output, two latches that always agree meeting in an XOR). A circuit is a
// chain of blocks of five latches, each block's gates reading recent
// signals of its own block, its latches, four shared inputs and one latch
// of the block before: controller-like machines whose transition factors
// stay small, as the BDD-based generator needs. Prints latches, gates, the
// STG depth, faults, faults tested by random test generation, by the
// solver with justification and propagation, and by the product machine
// traversal, removals of kind EXCITE and OBSERVE, the CPU time and the
// run's time table.
//
// usage: seq_atpg [latches:gates ...]   (default 10:200 20:1000 30:2000)
#include "net_rows.h"
#include "redund_nets.h"

#include "network/sweep.h"
#include "shell/shell.h"
#include "verify/red_removal.h"
#include "verify/seq_info.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

namespace {

atpg_time_info_t last_times;
atpg_statistics_t last_statistics;

void keep_report(atpg_info_t *info) {
    last_times = *info->time_info;
    last_statistics = *info->statistics;
}

int count(const std::string &text, const char *what) {
    int n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        n++;
    return n;
}

node_t *add(network_t *net, int &count, const std::vector<node_t *> &fanins,
            const std::vector<std::string> &rows) {
    return rr::gate(net, "g" + std::to_string(count++), fanins, rows);
}

network_t *blocks(int latches, int gates, std::mt19937 &rng) {
    network_t *net = network_alloc();
    std::vector<node_t *> shared;
    for (int i = 0; i < 4; i++)
        shared.push_back(nb::input(net, ("i" + std::to_string(i)).c_str()));
    int n_blocks = latches / 5, per_block = gates / n_blocks, count = 0, outputs = 0;
    static const std::vector<std::vector<std::string>> kinds = {
        {"11"}, {"1-", "-1"}, {"10", "01"}, {"10", "01"}, {"01"}};
    node_t *carry = nullptr;
    for (int b = 0; b < n_blocks; b++) {
        std::vector<node_t *> q;
        for (int j = 0; j < 5; j++)
            q.push_back(
                nb::input(net, ("q" + std::to_string(b) + "_" + std::to_string(j)).c_str()));
        std::vector<node_t *> pool = shared;
        pool.insert(pool.end(), q.begin(), q.end());
        if (carry != nullptr)
            pool.push_back(carry);
        for (int k = 0; k < per_block; k++) {
            auto recent = [&]() {
                return pool[pool.size() - 1 - rng() % std::min<size_t>(pool.size(), 12)];
            };
            node_t *x = recent(), *y;
            do
                y = rng() % 3 == 0 ? pool[rng() % pool.size()] : recent();
            while (y == x);
            pool.push_back(add(net, count, {x, y}, kinds[rng() % kinds.size()]));
        }
        for (int j = 0; j < 5; j++) {
            // A latch toggles on a late gate of its block, so that the
            // block keeps state.
            node_t *d =
                add(net, count, {q[j], pool[pool.size() - 1 - (size_t)j * 3]}, {"10", "01"});
            latch_t *latch;
            network_create_latch(
                net, &latch,
                nb::output(net, d, ("d" + std::to_string(b) + "_" + std::to_string(j)).c_str()),
                q[j]);
            latch->initial_value = (int)(rng() % 3);
        }
        for (int o = 0; o < 2; o++)
            nb::output(net, pool[pool.size() - 2 - (size_t)o * 5],
                       ("o" + std::to_string(outputs++)).c_str());
        carry = q[4];
    }
    return net;
}

void run(int latches, int gates) {
    std::mt19937 rng(77 + latches + gates);
    // Two injections add three latches each.
    int injected = 2;
    network_t *net = blocks(latches - 3 * injected + 1, gates, rng);
    rr::inject_sequential(net, rng, injected);
    int n_latches = lsLength(net->latch), n_gates = network_num_internal(net);
    // The first setup's reachable-state network, which every instance carries,
    // and the time to make it.
    int reachable_nodes = 0;
    double setup_seconds = 0;
    {
        std::clock_t t0 = std::clock();
        // Swept first, as red_removal does.
        network_t *copy = network_dup(net);
        network_sweep(copy);
        atpg_info_t *info = atpg_info_init(copy);
        seq_info_t *seq = seq_info_init(info);
        seq_setup_good_machine(seq, info);
        seq_init_tables(seq, info);
        calculate_reachable_states(seq);
        seq->reachable_network = atpg_bdd_to_network(seq, seq->good_range->reached);
        reachable_nodes = network_num_internal(seq->reachable_network);
        seq_info_free(info, seq);
        atpg_info_free(info);
        network_free(copy);
        setup_seconds = (double)(std::clock() - t0) / CLOCKS_PER_SEC;
    }
    std::printf("%d latches, %d gates: reachable-state network of %d nodes (%.2f s)\n", n_latches,
                n_gates, reachable_nodes, setup_seconds);
    std::fflush(stdout);

    std::FILE *log = std::tmpfile();
    com_set_out_stream(log);
    std::clock_t start = std::clock();
    int status = rr::run_red_removal(&net, "-v 1");
    double seconds = (double)(std::clock() - start) / CLOCKS_PER_SEC;
    com_set_out_stream(nullptr);
    std::fflush(log);
    std::string text;
    std::rewind(log);
    char buffer[4096];
    size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, log)) > 0)
        text.append(buffer, got);
    std::fclose(log);

    atpg_statistics_t &s = last_statistics;
    std::printf("%d latches, %d gates: status %d, STG depth %d, %d faults, RTG %d, tested after "
                "SAT %d (justified from the table %d, propagated randomly %d, over the product "
                "machine %d), PMT %d of %d, removed EXCITE %d OBSERVE %d, %d iterations, "
                "%d latches left, %.2f s\n",
                n_latches, n_gates, status, s.stg_depth, std::atoi(text.c_str()), s.rtg_tested,
                count(text, "Tested\n"), s.reused_just, s.random_prop_success, s.ff_prop_test,
                s.verifications - s.verified_redundant, s.verifications, s.comb_redundant,
                s.verified_redundant, count(text, "total faults"), lsLength(net->latch), seconds);
    atpg_print_times(&last_times);
    std::fflush(stdout);
    network_free(net);
}

} // namespace

int main(int argc, char **argv) {
    std::vector<std::pair<int, int>> shapes;
    for (int i = 1; i < argc; i++) {
        int l = 0, g = 0;
        if (std::sscanf(argv[i], "%d:%d", &l, &g) == 2)
            shapes.push_back({l, g});
    }
    if (shapes.empty())
        shapes = {{10, 200}, {20, 1000}, {30, 2000}};
    red_removal_set_report(keep_report);
    for (auto [latches, gates] : shapes)
        run(latches, gates);
    return 0;
}
