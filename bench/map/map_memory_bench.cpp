// The mapper's memory on a generated gate-level network (see map_nets.h),
// mapped as it is or after bounded elimination has merged its gates into
// nodes of a few cubes each: one map command per process, so that the peak
// resident size is the command's. Prints the network's nodes before and
// after mapping, the CPU time and time per node, the peak resident size
// before the command and after it (in MB and per node), and a hash of the
// mapped network's netlist, so that two builds can be compared for the
// same result.
//
// usage: map_memory_bench gates plain|eliminated[=value] [map options...]
//        (the value limit of the elimination defaults to 50)
#include "../common/map_nets.h"
#include "bench_measure.h"

#include "mapping/map.h"
#include "mapping/map_commands.h"
#include "restructure/eliminate.h"
#include "shell/cmd/command.h"
#include "shell/cmd/source.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

namespace {

unsigned long long netlist_hash(network_t *net) {
    return bm::written_hash([&](FILE *fp) { write_blif_network(fp, net, 0, 1); });
}

} // namespace

int main(int argc, char **argv) {
    if (argc < 3) {
        std::fputs("usage: map_memory_bench gates plain|eliminated[=value] [map options...]\n",
                   stderr);
        return 2;
    }
    int gates = std::atoi(argv[1]);
    // "eliminated" or "eliminated=value": the value limit of the elimination.
    std::string shape = argv[2];
    bool eliminated = shape.rfind("eliminated", 0) == 0;
    int value = shape.size() > 11 && shape[10] == '=' ? std::atoi(shape.c_str() + 11) : 50;
    std::vector<std::string> words = {"map"};
    for (int i = 3; i < argc; i++)
        words.push_back(argv[i]);
    com_history_array = array_alloc(sizeof(char *), 0);
    com_init(0);
    map_init();
    library_t *library = mn::read_library(0);
    network_t *net = mn::generate(gates, 1);
    if (eliminated)
        network_eliminate_bounded(net, value, 1000);
    int nodes = network_num_internal(net);
    long before = bm::peak_kb();
    std::vector<char *> argv_words;
    std::string name;
    for (std::string &w : words) {
        argv_words.push_back(w.data());
        name += (name.empty() ? "" : " ") + w;
    }
    std::clock_t t0 = std::clock();
    int status = com_map(&net, (int)argv_words.size(), argv_words.data());
    double t = (double)(std::clock() - t0) / CLOCKS_PER_SEC;
    long peak = bm::peak_kb();
    if (status != 0) {
        std::fprintf(stderr, "map failed: %s", error_string());
        return 1;
    }
    std::printf("%-10s %7d gates %-10s %7d nodes -> %7d gates: %7.2fs %6.1fus/node, peak %5ld MB "
                "before, %5ld MB after (%5.1f KB/node), net %016llx\n",
                name.c_str(), gates, eliminated ? "eliminated" : "plain", nodes,
                network_num_internal(net), t, 1e6 * t / nodes, before / 1024, peak / 1024,
                (double)peak / nodes, netlist_hash(net));
    network_free(net);
    lib_set_library(nullptr);
    lib_free(library);
    return 0;
}
