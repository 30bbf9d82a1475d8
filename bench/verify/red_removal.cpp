// red_removal on generated combinational networks with about 1%
// redundancies put in (n + n.x in front of a node's readers, and consensus
// terms p.x + p'.y + x.y on new outputs), in full and quick mode. Prints
// gates, outputs, faults, faults covered by random test generation, solver
// calls, faults left aborted, removals, iterations, literals before and
// after, the CPU time, and the run's time table; then checks by simulation
// on 2^16 random patterns that every output computes what it did (the
// tests prove it on smaller networks with BDDs).
//
// The networks are shaped like circuit logic (an::circuit_network), about
// 1% redundant by themselves; red_removal first makes each irredundant (not
// timed; its figures are printed on the "base:" line), so that what the run
// removes is what was put in. -k keeps the base as generated. With -r they
// are the random testable networks (an::random_network, PARITY=1 with
// parity gates), of which about a quarter is redundant before anything is
// put in. -b leaves the injection out; -n skips the check.
//
// Every run starts from the same random seed, so a size gives the same
// figures whichever sizes ran before it.
//
// usage: red_removal [-f | -q] [-r | -k] [-b] [-n] [gates ...]   (default 1000
// 10000; -f full mode only, -q quick mode only)
#include "atpg_nets.h"
#include "redund_nets.h"

#include "network/node_algebra.h"
#include "shell/shell.h"
#include "verify/red_removal.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <string>
#include <vector>

namespace {

atpg_time_info_t last_times;
atpg_statistics_t last_statistics;

void keep_report(atpg_info_t *info) {
    last_times = *info->time_info;
    last_statistics = *info->statistics;
}

int literals(network_t *net) {
    int n = 0;
    for (ls_item *item = net->nodes->first; item != nullptr; item = item->next) {
        node_t *node = (node_t *)item->data;
        if (node->type == INTERNAL)
            n += node_num_literal(node);
    }
    return n;
}

// The outputs by name for 64 patterns per word, the inputs' words drawn
// from a generator seeded by the input's name.
std::map<std::string, std::vector<std::uint64_t>> simulate(network_t *net, int words) {
    std::map<node_t *, std::vector<std::uint64_t>> value;
    std::map<std::string, std::vector<std::uint64_t>> out;
    array_t *order = network_dfs(net);
    for (int k = 0; k < array_n(order); k++) {
        node_t *n = array_fetch(node_t *, order, k);
        std::vector<std::uint64_t> &v = value[n];
        v.assign((size_t)words, 0);
        if (n->type == PRIMARY_INPUT) {
            std::mt19937_64 rng(std::hash<std::string>()(n->name));
            for (auto &w : v)
                w = rng();
        } else if (n->type == PRIMARY_OUTPUT) {
            out[n->name] = value[n->fanin[0]];
        } else {
            const set_family_t *F = n->F;
            for (int c = 0; c < F->count; c++) {
                const std::uint32_t *cube = F->words + (long)c * F->words_per_set;
                std::vector<std::uint64_t> product((size_t)words, ~0ull);
                for (int i = 0; i < n->nin; i++) {
                    unsigned lit = (cube[1 + (2 * i) / 32] >> ((2 * i) % 32)) & 3u;
                    const std::vector<std::uint64_t> &f = value[n->fanin[i]];
                    for (int w = 0; w < words; w++)
                        product[(size_t)w] &= lit == 0   ? 0
                                              : lit == 1 ? ~f[(size_t)w]
                                              : lit == 2 ? f[(size_t)w]
                                                         : ~0ull;
                }
                for (int w = 0; w < words; w++)
                    v[(size_t)w] |= product[(size_t)w];
            }
        }
    }
    array_free(order);
    return out;
}

int count(const std::string &text, const char *what) {
    int n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        n++;
    return n;
}

struct setting_t {
    bool random = false; // the random testable networks
    bool clean = true;   // the circuit made irredundant before the injection
    bool inject = true;
    bool check = true;
};

void run(int gates, bool quick, const setting_t &how) {
    std::srand(1);
    std::mt19937 rng(2024 + gates);
    network_t *net = how.random
                         ? an::random_network(gates, 0, rng, true, getenv("PARITY") != nullptr)
                         : an::circuit_network(gates, rng);
    if (!how.random && how.clean) {
        int status;
        double seconds;
        std::string text = rr::red_removal_transcript(&net, "-v 1", &status, &seconds);
        std::printf("base: %d gates, made irredundant by red_removal (status %d, %d removed, "
                    "%.2f s), %d gates left\n",
                    gates, status, count(text, "Redundant\n"), seconds, network_num_internal(net));
    }
    int redundancies = how.inject ? std::max(2, gates / 100) : 0;
    rr::inject(net, rng, redundancies / 2, redundancies - redundancies / 2);
    int before = literals(net);
    int nodes = network_num_internal(net);
    int outputs = network_num_po(net);
    std::map<std::string, std::vector<std::uint64_t>> original;
    if (how.check)
        original = simulate(net, 1024);

    int status;
    double seconds;
    std::string text =
        rr::red_removal_transcript(&net, quick ? "-v 1 -q" : "-v 1", &status, &seconds);

    // A digest of the transcript without its times, to tell that a faster
    // build gives the same answers.
    std::uint64_t digest = 1469598103934665603ull;
    for (size_t at = 0; at < text.size();) {
        size_t end = text.find('\n', at);
        end = end == std::string::npos ? text.size() : end + 1;
        if (text.substr(at, end - at).find("time") == std::string::npos)
            for (size_t k = at; k < end; k++)
                digest = (digest ^ (unsigned char)text[k]) * 1099511628211ull;
        at = end;
    }
    int faults = std::atoi(text.c_str());
    std::printf(
        "%s, %s, %d gates (%d nodes with %d redundancies), %d outputs: status %d, %d faults, "
        "%d covered by RTG, "
        "%d solver calls, %d aborted, %d removed, %d iterations, literals %d -> %d, "
        "%.2f s\n",
        quick ? "quick" : "full", how.random ? "random" : "circuit", gates, nodes, redundancies,
        outputs, status, faults, last_statistics.rtg_tested, count(text, "S_A_"),
        count(text, "Untested\n") + count(text, "Aborted by SAT\n"), count(text, "Redundant\n"),
        count(text, "total faults"), before, literals(net), seconds);
    atpg_print_times(&last_times);
    std::printf("transcript digest %016llx\n", (unsigned long long)digest);
    if (how.check) {
        std::clock_t t0 = std::clock();
        bool same = simulate(net, 1024) == original;
        std::printf("function kept: %s (2^16 random patterns, %.2f s)\n", same ? "yes" : "NO",
                    (double)(std::clock() - t0) / CLOCKS_PER_SEC);
    }
    std::fflush(stdout);
    network_free(net);
}

} // namespace

int main(int argc, char **argv) {
    std::vector<int> sizes;
    std::vector<bool> modes = {false, true};
    setting_t how;
    for (int i = 1; i < argc; i++) {
        if (std::strcmp(argv[i], "-f") == 0)
            modes = {false};
        else if (std::strcmp(argv[i], "-r") == 0)
            how.random = true;
        else if (std::strcmp(argv[i], "-k") == 0)
            how.clean = false;
        else if (std::strcmp(argv[i], "-b") == 0)
            how.inject = false;
        else if (std::strcmp(argv[i], "-n") == 0)
            how.check = false;
        else if (std::strcmp(argv[i], "-q") == 0)
            modes = {true};
        else
            sizes.push_back(std::atoi(argv[i]));
    }
    if (sizes.empty())
        sizes = {1000, 10000};
    red_removal_set_report(keep_report);
    for (int gates : sizes)
        for (bool quick : modes)
            run(gates, quick, how);
    return 0;
}
