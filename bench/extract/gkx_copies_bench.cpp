// gkx on side-by-side copies of one random circuit of 380 nodes (see
// kernel_nets.h: "gates", a gate-level circuit, or "kernels", nodes of many
// cubes over shared kernels), from one copy up to the given size: the
// copies share nothing, so every pass finds in each copy what it finds in
// one, and the time per node must stay flat. One line per size: nodes, literals before
// and after, CPU time, time per node, peak resident size, and a hash of the
// result, so that two builds can be compared for identical networks.
//
// usage: gkx_copies_bench [largest [gates|kernels [gkx options...]]]
//        (default 100000 gates -ab)
#include "bench_measure.h"
#include "kernel_nets.h"

#include "restructure/com_ex.h"
#include "shell/shell.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

namespace {

constexpr int kCopyNodes = 380;

// copies copies of one circuit, each node's name prefixed by its copy.
network_t *copies_of(int copies, bool kernel_rich) {
    network_t *net = network_alloc();
    for (int k = 0; k < copies; k++)
        if (kernel_rich)
            kn::add_random_part(net, kCopyNodes, 1, "c" + std::to_string(k) + "_");
        else
            kn::add_gate_part(net, kCopyNodes, 1, "c" + std::to_string(k) + "_");
    return net;
}

} // namespace

int main(int argc, char **argv) {
    int largest = argc > 1 ? std::atoi(argv[1]) : 100000;
    bool kernel_rich = argc > 2 && std::string(argv[2]) == "kernels";
    std::vector<std::string> words = {"gkx"};
    for (int i = 3; i < argc; i++)
        words.push_back(argv[i]);
    if (argc <= 3)
        words.push_back("-ab");
    std::string name;
    for (const std::string &w : words)
        name += (name.empty() ? "" : " ") + w;
    // From one copy up to about 10^4 and 10^5 nodes.
    for (int copies : {1, 3, 10, 26, 100, 263}) {
        if (copies * kCopyNodes > largest)
            break;
        network_t *net = copies_of(copies, kernel_rich);
        int nodes = network_num_internal(net);
        long before = bn::literals(net);
        std::vector<char *> argv_words;
        for (std::string &w : words)
            argv_words.push_back(w.data());
        std::clock_t t0 = std::clock();
        com_gkx(&net, (int)argv_words.size(), argv_words.data());
        double t = bn::seconds_since(t0);
        std::printf("%-8s %4d copies %7d nodes: %8ld -> %8ld literals, %8.2fs, %7.1fus/node, "
                    "peak %5ld MB, net %016llx\n",
                    name.c_str(), copies, nodes, before, bn::literals(net), t, 1e6 * t / nodes,
                    bm::peak_kb() / 1024, bm::network_hash(net));
        std::fflush(stdout);
        network_free(net);
    }
    return 0;
}
