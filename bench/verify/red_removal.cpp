// red_removal on generated combinational networks of the testable kind
// with about 1% redundancies put in (n + n.x in front of a node's readers,
// and consensus terms p.x + p'.y + x.y on new outputs), in full and quick
// mode. Prints gates, faults, faults covered by random test generation,
// solver calls, faults left aborted, removals, iterations, literals before
// and after, the CPU time, and the run's time table.
//
// Every run starts from the same random seed, so a size gives the same
// figures whichever sizes ran before it.
//
// usage: red_removal [-f | -q] [gates ...]   (default 1000 10000; -f full
// mode only, -q quick mode only)
#include "atpg_nets.h"
#include "redund_nets.h"

#include "network/node_algebra.h"
#include "shell/shell.h"
#include "verify/red_removal.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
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

int literals(network_t *net) {
    int n = 0;
    for (ls_item *item = net->nodes->first; item != nullptr; item = item->next) {
        node_t *node = (node_t *)item->data;
        if (node->type == INTERNAL)
            n += node_num_literal(node);
    }
    return n;
}

int count(const std::string &text, const char *what) {
    int n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        n++;
    return n;
}

void run(int gates, bool quick) {
    std::srand(1);
    std::mt19937 rng(2024 + gates);
    network_t *net = an::random_network(gates, 0, rng, true, getenv("PARITY") != nullptr);
    int redundancies = std::max(2, gates / 100);
    rr::inject(net, rng, redundancies / 2, redundancies - redundancies / 2);
    int before = literals(net);

    std::FILE *log = std::tmpfile();
    com_set_out_stream(log);
    std::clock_t start = std::clock();
    int status = rr::run_red_removal(&net, quick ? "-v 1 -q" : "-v 1");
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

    int faults = std::atoi(text.c_str());
    std::printf(
        "%s, %d gates (+%d redundancies): status %d, %d faults, %d covered by RTG, "
        "%d solver calls, %d aborted, %d removed, %d iterations, literals %d -> %d, "
        "%.2f s\n",
        quick ? "quick" : "full", gates, redundancies, status, faults, last_statistics.rtg_tested,
        count(text, "S_A_"), count(text, "Untested\n") + count(text, "Aborted by SAT\n"),
        count(text, "Redundant\n"), count(text, "total faults"), before, literals(net), seconds);
    atpg_print_times(&last_times);
    std::fflush(stdout);
    network_free(net);
}

} // namespace

int main(int argc, char **argv) {
    std::vector<int> sizes;
    std::vector<bool> modes = {false, true};
    for (int i = 1; i < argc; i++) {
        if (std::strcmp(argv[i], "-f") == 0)
            modes = {false};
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
            run(gates, quick);
    return 0;
}
