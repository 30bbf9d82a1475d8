// speed_up in its default (network-level) mode, as the command runs it (the
// two-input decomposition, then the loop), on generated networks under the
// unit-fanout model: nodes and delay before and after, CPU time, time per
// node, the peak resident size, and hashes of the result's BLIF text and of
// everything the run printed (its own stream and standard output, where the
// alarm's notice goes), so that two builds can be compared for identical
// results. Each size runs in a process of its own, so that the peak is its
// own.
// usage: speed_up_default [nodes ...]   (default 500 1000 2000)
// At 3,000 nodes the run does not end: the function of one node-set selection
// grows past 40 million BDD nodes and 8 GB.
#include "bench_measure.h"
#include "speed_nets.h"

#include "shell/shell.h"
#include "speedup/speedup.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <vector>

namespace {

struct figures {
    int nodes;
    double delay;
};

figures measure(network_t *net) {
    figures f{network_num_internal(net), 0.0};
    delay_trace(net, DELAY_MODEL_UNIT_FANOUT);
    delay_latest_output(net, &f.delay);
    return f;
}

unsigned long long file_hash(FILE *fp, long *lines) {
    std::rewind(fp);
    unsigned long long h = 1469598103934665603ULL;
    *lines = 0;
    for (int c; (c = std::fgetc(fp)) != EOF;) {
        h = (h ^ (unsigned char)c) * 1099511628211ULL;
        *lines += c == '\n';
    }
    return h;
}

void row(int size) {
    network_t *net = bn::generated(size);
    speed_param sp;
    sp.interactive = 0;
    speed_parse_options(&sp, 0, nullptr);
    sp.model = DELAY_MODEL_UNIT_FANOUT;
    speed_set_library_params(&sp, 0);
    sp.use_slack = speed_network_has_required(net);
    figures before = measure(net);

    // Both streams into files for the length of the run.
    FILE *own = std::tmpfile();
    FILE *out = std::tmpfile();
    std::fflush(stdout);
    const int saved = dup(1);
    dup2(fileno(out), 1);
    com_set_out_stream(own);
    std::clock_t t0 = std::clock();
    speed_two_input_decomp(net, &sp);
    speed_up_loop(&net, &sp);
    const double seconds = bn::seconds_since(t0);
    std::fflush(stdout);
    com_set_out_stream(nullptr);
    dup2(saved, 1);
    close(saved);

    figures after = measure(net);
    long own_lines = 0, out_lines = 0;
    const unsigned long long own_hash = file_hash(own, &own_lines);
    const unsigned long long out_hash = file_hash(out, &out_lines);
    std::fclose(own);
    std::fclose(out);
    std::printf("net%-6d %6d -> %6d  delay %7.2f -> %7.2f  %9.2f s  %8.3f ms/node  %8ld KB  "
                "blif %016llx  text %016llx (%ld lines) stdout %016llx (%ld lines)\n",
                size, before.nodes, after.nodes, before.delay, after.delay, seconds,
                1000.0 * seconds / size, bm::peak_kb(), bm::network_hash(net), own_hash, own_lines,
                out_hash, out_lines);
    network_free(net);
}

} // namespace

int main(int argc, char **argv) {
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    std::vector<int> sizes;
    for (int i = 1; i < argc; i++)
        sizes.push_back(std::atoi(argv[i]));
    if (sizes.empty())
        sizes = {500, 1000, 2000};
    std::printf("speed_up default mode, unit-fanout model (nodes, delay: before -> after)\n");
    for (int size : sizes) {
        std::fflush(stdout);
        pid_t child = fork();
        if (child == 0) {
            row(size);
            std::fflush(stdout);
            std::_Exit(0);
        }
        int status = 0;
        waitpid(child, &status, 0);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
            std::printf("net%-6d failed (status %d)\n", size, status);
    }
    return 0;
}
