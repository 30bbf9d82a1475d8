// Extraction and decomposition at scale. Networks are random: nodes in
// creation order, each a sum of 4 to 12 cubes, most of them a co-kernel cube
// times one of a pool of shared kernels over the inputs and nearby nodes.
// gkx and gkx -a run pass by pass (gkx -1 until a pass takes nothing), gcx
// once; each line gives the literals of the covers before and after, the
// rectangles taken (new nodes) and the CPU time. Then decomp_quick_network
// and decomp_tech_network (2, 0) on larger networks, at two sizes so that
// their times compare.
//
// usage: extract_bench [small [large [decomposed [seed]]]]
#include "bench_nets.h"
#include "kernel_nets.h"

#include "restructure/com_ex.h"
#include "restructure/decomp.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

int run_command(network_t **net, std::vector<std::string> words) {
    std::vector<char *> argv;
    for (std::string &w : words)
        argv.push_back(w.data());
    int argc = (int)argv.size();
    return words[0] == "gkx" ? com_gkx(net, argc, argv.data()) : com_gcx(net, argc, argv.data());
}

// gkx one pass at a time, as gkx repeats them, or gcx's single pass.
void extraction(int nodes, unsigned seed, const std::vector<std::string> &command) {
    network_t *net = kn::random_network(nodes, seed);
    std::string name;
    for (const std::string &w : command)
        name += (name.empty() ? "" : " ") + w;
    long before = bn::literals(net);
    std::printf("%-8s %6d nodes: %8ld literals\n", name.c_str(), nodes, before);
    double total = 0;
    for (int pass = 1;; pass++) {
        int had = lsLength(net->nodes);
        long was = bn::literals(net);
        std::clock_t t0 = std::clock();
        run_command(&net, command);
        double t = bn::seconds_since(t0);
        total += t;
        int taken = lsLength(net->nodes) - had;
        std::printf("  pass %2d: %6d rectangles, %8ld -> %8ld literals, %.2fs\n", pass, taken, was,
                    bn::literals(net), t);
        if (taken == 0 || command[0] == "gcx")
            break;
    }
    std::printf("  total: %8ld -> %8ld literals, %.2fs\n", before, bn::literals(net), total);
    network_free(net);
}

void decomposition(int nodes, unsigned seed) {
    network_t *net = kn::random_network(nodes, seed);
    int had = lsLength(net->nodes);
    std::clock_t t0 = std::clock();
    decomp_quick_network(net);
    double quick = bn::seconds_since(t0);
    int after_quick = lsLength(net->nodes);
    t0 = std::clock();
    decomp_tech_network(net, 2, 0);
    double tech = bn::seconds_since(t0);
    std::printf("decomp %7d nodes: quick %7d -> %7d nodes %.2fs; tech (2, 0) -> %7d nodes %.2fs\n",
                nodes, had, after_quick, quick, lsLength(net->nodes), tech);
    network_free(net);
}

} // namespace

int main(int argc, char **argv) {
    int small = argc > 1 ? std::atoi(argv[1]) : 1000;
    int large = argc > 2 ? std::atoi(argv[2]) : 10000;
    int decomposed = argc > 3 ? std::atoi(argv[3]) : 100000;
    unsigned seed = argc > 4 ? (unsigned)std::atoi(argv[4]) : 1;
    for (int nodes : {small, large}) {
        extraction(nodes, seed, {"gkx", "-1"});
        extraction(nodes, seed, {"gkx", "-1", "-a"});
        extraction(nodes, seed, {"gcx"});
    }
    for (int nodes : {decomposed / 10, decomposed})
        decomposition(nodes, seed);
    return 0;
}
