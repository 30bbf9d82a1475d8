// red_removal in full mode on generated sequential circuits (10, 20 and 30
// latches, 200 to 2,000 gates, initial values 0, 1 and 2) with sequential
// redundancies put in (a latch that holds its initial 0 gating a term of an
// output, two latches that always agree meeting in an XOR). A circuit is a
// chain of blocks of five latches, each block's gates reading recent
// signals of its own block, its latches, four shared inputs and one latch
// of the block before: controller-like machines whose transition factors
// stay small, as the BDD-based generator needs. By default the blocks are
// built to hold almost no redundancy of their own (`testable_blocks`); -r
// takes the first generator's random blocks instead, which hold hundreds of
// redundancies at 1,000 gates and more, each removal an iteration. -i sets
// the number of injections (default 2; 0 measures the base alone). Prints
// latches, gates, the size of the reachable-state network every instance
// carries, the STG depth, faults, faults tested by random test generation,
// by the solver with justification and propagation, and by the product
// machine traversal, removals of kind EXCITE and OBSERVE, the CPU time and
// the run's time table.
//
// usage: seq_atpg [-r] [-i n] [latches:gates ...]   (default 10:200 20:1000 30:2000)
#include "net_rows.h"
#include "redund_nets.h"

#include "network/sweep.h"
#include "shell/shell.h"
#include "verify/red_removal.h"
#include "verify/seq_info.h"

#include <algorithm>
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

// The default circuits: blocks of five latches whose logic has almost no
// redundancy of its own, so that red_removal's work is the sequential
// redundancies put in, not the accidents of random logic. Three latches of
// a block count modulo 6 when an enable (a gate of the block) is 1: states 6
// and 7 of the counter are never reached, so the reachable-state sets are
// not trivial. Two more toggle on late gates. Every gate is read: a gate
// reads the oldest signal of its block that nobody reads yet half of the
// time, never a fanin of its other fanin, and whatever is left unread at
// the end of a block is folded into the block's two outputs through XORs.
// What combinational redundancy is left is then taken out by red_removal -c
// before the sequential redundancies go in.
network_t *testable_blocks(int latches, int gates, std::mt19937 &rng) {
    network_t *net = network_alloc();
    std::vector<node_t *> shared;
    for (int i = 0; i < 4; i++)
        shared.push_back(nb::input(net, ("i" + std::to_string(i)).c_str()));
    int n_blocks = std::max(1, latches / 5), per_block = gates / n_blocks, count = 0, outputs = 0;
    static const std::vector<std::vector<std::string>> kinds = {
        {"11"}, {"1-", "-1"}, {"01"}, {"00"}};
    static const std::vector<std::string> parity = {"10", "01"};

    auto reads = [](node_t *a, node_t *b) {
        for (int i = 0; i < a->nin; i++)
            if (a->fanin[i] == b)
                return true;
        return false;
    };
    node_t *carry = nullptr;
    for (int b = 0; b < n_blocks; b++) {
        std::string tag = std::to_string(b) + "_";
        std::vector<node_t *> q;
        for (int j = 0; j < 5; j++)
            q.push_back(nb::input(net, ("q" + tag + std::to_string(j)).c_str()));
        std::vector<node_t *> pool = shared;
        for (int j = 0; j < 4; j++)
            pool.push_back(nb::input(net, ("x" + tag + std::to_string(j)).c_str()));
        pool.insert(pool.end(), q.begin(), q.end());
        if (carry != nullptr)
            pool.push_back(carry);
        // The block's signals nobody reads yet, oldest first.
        std::vector<node_t *> unread(q.begin(), q.end());
        auto use = [&](node_t *n) {
            auto at = std::find(unread.begin(), unread.end(), n);
            if (at != unread.end())
                unread.erase(at);
        };
        for (int k = 0; k < per_block; k++) {
            auto recent = [&]() {
                return pool[pool.size() - 1 - rng() % std::min<size_t>(pool.size(), 12)];
            };
            node_t *x = !unread.empty() && rng() % 2 == 0 ? unread.front() : recent(), *y;
            int tries = 0;
            do
                y = rng() % 3 == 0 ? pool[rng() % pool.size()] : recent();
            while ((y == x || reads(x, y) || reads(y, x)) && ++tries < 50);
            if (y == x)
                continue;
            use(x);
            use(y);
            node_t *g =
                add(net, count, {x, y}, rng() % 2 == 0 ? parity : kinds[rng() % kinds.size()]);
            pool.push_back(g);
            unread.push_back(g);
        }
        // The counter q0 q1 q2 (q0 the low bit), modulo 6 on the enable.
        node_t *e = pool.back();
        use(e);
        std::vector<node_t *> next(5);
        next[0] = add(net, count, {q[0], e}, {"10", "01"});
        next[1] = add(net, count, {e, q[2], q[1], q[0]}, {"0-1-", "1010", "1001"});
        next[2] = add(net, count, {e, q[2], q[1], q[0]}, {"01--", "1-11", "11-0"});
        for (int j = 3; j < 5; j++) {
            node_t *t = pool[pool.size() - 2 - (size_t)(j - 3) * 3];
            use(t);
            next[(size_t)j] = add(net, count, {q[(size_t)j], t}, {"10", "01"});
        }
        for (int j = 0; j < 5; j++) {
            latch_t *latch;
            network_create_latch(
                net, &latch,
                nb::output(net, next[(size_t)j], ("d" + tag + std::to_string(j)).c_str()),
                q[(size_t)j]);
            latch->initial_value = j < 3 ? 0 : (int)(rng() % 3);
        }
        for (node_t *n : {q[0], q[1], q[2], q[3], q[4]})
            use(n);
        // Two outputs: each the XOR of a late gate and half of what is
        // still unread.
        std::vector<node_t *> sink = {pool[pool.size() - 4], pool[pool.size() - 5]};
        use(sink[0]);
        use(sink[1]);
        for (size_t k = 0; k < unread.size(); k++)
            sink[k % 2] = add(net, count, {sink[k % 2], unread[k]}, {"10", "01"});
        for (node_t *o : sink)
            nb::output(net, o, ("o" + std::to_string(outputs++)).c_str());
        carry = q[4];
    }
    return net;
}

enum generator_t { TESTABLE, RANDOM };

void run(generator_t generator, int latches, int gates, int injected) {
    // Random test generation draws from rand: reseeded, a shape's figures do
    // not depend on the shapes run before it.
    std::srand(1);
    std::mt19937 rng(77 + latches + gates);
    // Two injections add six latches; the base is the same whatever the
    // number of injections, so that -i 0 measures the base of a run.
    int base_latches = latches - 5;
    network_t *net;
    if (generator == RANDOM) {
        net = blocks(base_latches, gates, rng);
        std::printf("random blocks, ");
    } else {
        net = testable_blocks(base_latches, gates, rng);
        int made = network_num_internal(net), status;
        double seconds;
        rr::red_removal_transcript(&net, "-c", &status, &seconds);
        std::printf("testable blocks (%d gates made, %d after red_removal -c, %.2f s), ", made,
                    network_num_internal(net), seconds);
    }
    rr::inject_sequential(net, rng, injected);
    int n_latches = lsLength(net->latch), n_gates = network_num_internal(net);
    std::printf("%d injections\n", injected);
    // The first setup's reachable-state network, which every instance carries,
    // and the time to make it.
    int reachable_nodes = 0;
    double setup_seconds = 0, network_seconds = 0;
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
        std::clock_t t1 = std::clock();
        seq->reachable_network = atpg_bdd_to_network(seq, seq->good_range->reached);
        network_seconds = (double)(std::clock() - t1) / CLOCKS_PER_SEC;
        reachable_nodes = network_num_internal(seq->reachable_network);
        seq_info_free(info, seq);
        atpg_info_free(info);
        network_free(copy);
        setup_seconds = (double)(std::clock() - t0) / CLOCKS_PER_SEC;
    }
    std::printf("%d latches, %d gates: reachable-state network of %d nodes (%.2f s, %.2f s of "
                "it for the network)\n",
                n_latches, n_gates, reachable_nodes, setup_seconds, network_seconds);
    std::fflush(stdout);

    int status;
    double seconds;
    std::string text = rr::red_removal_transcript(&net, "-v 1", &status, &seconds);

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
    generator_t generator = TESTABLE;
    int injected = 2;
    for (int i = 1; i < argc; i++) {
        int l = 0, g = 0;
        if (std::string(argv[i]) == "-r")
            generator = RANDOM;
        else if (std::string(argv[i]) == "-i" && i + 1 < argc)
            injected = std::atoi(argv[++i]);
        else if (std::sscanf(argv[i], "%d:%d", &l, &g) == 2)
            shapes.push_back({l, g});
    }
    if (shapes.empty())
        shapes = {{10, 200}, {20, 1000}, {30, 2000}};
    red_removal_set_report(keep_report);
    for (auto [latches, gates] : shapes)
        run(generator, latches, gates, injected);
    return 0;
}
