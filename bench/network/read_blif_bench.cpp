// The BLIF reader at scale. Writes two texts to temporary files and reads
// each with read_blif_network, the checks of the read included:
//   flat: one model of about 10^6 .names of 2 to 4 inputs (random rows, ON
//         and OFF covers), 10^4 latches and 10^3 outputs, about 100 MB;
//   hierarchy: a top model with 10^4 .subckt instances of a few small
//         models (adders built from xor and majority models, registers).
// Prints the size, the nodes of the result, the CPU time (the checks of the
// read included), MB/s, thousands of nodes and microseconds per node, the
// heap held per node after the read (the messages of the read included) and
// by the network alone, the peak resident size, and the heap
// a copy of the same network holds per node, and hashes of the network's
// BLIF text and of the read's messages.
//
// usage: read_blif_bench [nodes [instances [seed]]]
#include "bench_measure.h"

#include "foundation/util.h"
#include "network/io/io.h"
#include "shell/shell.h"

#include <malloc.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <random>
#include <string>

namespace {

struct writer {
    FILE *f;
    size_t bytes = 0;
    void put(const std::string &s) {
        std::fwrite(s.data(), 1, s.size(), f);
        bytes += s.size();
    }
};

// Names of the length synthesis tools write: a path and a number.
std::string sig(char kind, long i) {
    return std::string("core/") + kind + "blk/u" + std::to_string(i) + "/z";
}

void flat_text(writer &w, long nodes, long latches, std::mt19937 &rng) {
    const long inputs = 1000, outputs = 1000;
    w.put(".model flat\n.inputs");
    for (long i = 0; i < inputs; i++)
        w.put((i % 16 == 15 ? " \\\n " : " ") + sig('i', i));
    w.put("\n.outputs");
    for (long i = 0; i < outputs; i++)
        w.put((i % 16 == 15 ? " \\\n " : " ") + sig('n', nodes - 1 - i));
    w.put("\n");
    // Node k reads inputs, latch outputs or earlier nodes, mostly near ones,
    // so that the network is deep as well as wide.
    auto source = [&](long k) {
        unsigned r = rng() % 8;
        if (k == 0 || r == 0)
            return sig('i', (long)(rng() % inputs));
        if (r == 1)
            return sig('q', (long)(rng() % latches));
        long back = 1 + (long)(rng() % (k < 64 ? k : 64));
        return sig('n', k - back);
    };
    std::string line;
    for (long k = 0; k < nodes; k++) {
        int nin = 2 + (int)(rng() % 3);
        line = ".names";
        for (int i = 0; i < nin; i++)
            line += " " + source(k);
        line += " " + sig('n', k) + "\n";
        bool off = rng() % 4 == 0;
        int rows = 1 + (int)(rng() % 4);
        for (int r = 0; r < rows; r++) {
            for (int i = 0; i < nin; i++)
                line += "01-"[rng() % 3];
            line += off ? " 0\n" : " 1\n";
        }
        w.put(line);
    }
    for (long l = 0; l < latches; l++)
        w.put(".latch " + sig('n', (long)(rng() % nodes)) + " " + sig('q', l) + " " +
              std::to_string(rng() % 3) + "\n");
    w.put(".end\n");
}

void hierarchy_text(writer &w, long instances, std::mt19937 &rng) {
    const long inputs = 256;
    w.put(".model top\n.inputs clk");
    for (long i = 0; i < inputs; i++)
        w.put(" " + sig('x', i));
    w.put("\n.outputs");
    for (long i = 0; i < 256; i++)
        w.put(" " + sig('s', instances - 1 - i));
    w.put("\n");
    // Each instance of the adder reads two earlier signals.
    auto source = [&](long k) {
        if (k == 0 || rng() % 4 == 0)
            return sig('x', (long)(rng() % inputs));
        return sig('s', k - 1 - (long)(rng() % (k < 32 ? k : 32)));
    };
    for (long k = 0; k < instances; k++) {
        if (k % 8 == 7) {
            w.put(".subckt reg d=" + source(k) + " ck=clk q=" + sig('s', k) + "\n");
            continue;
        }
        w.put(".subckt adder a=" + source(k) + " b=" + source(k) + " cin=" + source(k) +
              " sum=" + sig('s', k) + " cout=" + sig('c', k) + "\n");
    }
    w.put(".end\n"
          ".model adder\n.inputs a b cin\n.outputs sum cout\n"
          ".subckt xor2 p=a q=b r=t\n.subckt xor2 p=t q=cin r=sum\n"
          ".subckt maj x=a y=b z=cin m=cout\n.end\n"
          ".model xor2\n.inputs p q\n.outputs r\n.names p q r\n10 1\n01 1\n.end\n"
          ".model maj\n.inputs x y z\n.outputs m\n.names x y z m\n11- 1\n1-1 1\n-11 1\n.end\n"
          ".model reg\n.inputs d ck\n.outputs q\n.latch d q re ck 0\n.end\n");
}

int run(const char *what, void (*make)(writer &, std::mt19937 &), std::mt19937 &rng) {
    FILE *f = std::tmpfile();
    if (f == nullptr) {
        std::perror("tmpfile");
        return 1;
    }
    writer w{f};
    make(w, rng);
    std::rewind(f);
    read_register_filename(what);
    error_init();
    malloc_trim(0);
    // The heap in use: the allocator's blocks (those it mapped apart
    // included), the small-block arenas and the page blocks of large tables.
    auto heap = [] {
        struct mallinfo2 info = mallinfo2();
        return (double)info.uordblks + (double)info.hblkhd + (double)util_small_bytes() +
               (double)util_pages_bytes();
    };
    double heap0 = heap();
    network_t *network = nullptr;
    std::clock_t t0 = std::clock();
    int status = read_blif_network(f, &network);
    double seconds = (double)(std::clock() - t0) / CLOCKS_PER_SEC;
    std::fclose(f);
    if (status != 1) {
        std::fprintf(stderr, "%s: read failed\n%s", what, error_string());
        return 1;
    }
    double mb = (double)w.bytes / 1e6;
    int nodes = lsLength(network->nodes);
    double held = heap() - heap0;
    // The read's messages wait in the error buffer for their reader; what
    // the network alone holds is measured with them released.
    const char *messages = error_string();
    size_t message_bytes = std::strlen(messages);
    unsigned long long message_hash = bm::written_hash([&](FILE *fp) { std::fputs(messages, fp); });
    error_init();
    double network_held = heap() - heap0;
    std::printf("%-10s %8.1f MB  %9d nodes  %6d latches  %7.2f s  %6.1f MB/s  %7.0f knodes/s  "
                "%6.2f us/node  %5.0f B/node held (network %.0f), peak %ld MB\n",
                what, mb, nodes, lsLength(network->latch), seconds,
                seconds > 0 ? mb / seconds : 0.0, seconds > 0 ? nodes / seconds / 1e3 : 0.0,
                1e6 * seconds / nodes, held / nodes, network_held / nodes, bm::peak_kb() / 1024);
    // The result and the messages, so that two builds can be compared.
    std::printf("%-10s network hash %016llx, messages hash %016llx (%zu bytes)\n", "",
                bm::network_hash(network), message_hash, message_bytes);
    // What a copy of the network takes, measured while the read one still
    // lives: released small blocks wait for reuse and would count as held.
    double before_copy = heap();
    network_t *copy = network_dup(network);
    std::printf("%-10s a copy of the network holds %5.0f B/node\n", "",
                (heap() - before_copy) / nodes);
    network_free(network);
    std::clock_t t1 = std::clock();
    network_free(copy);
    std::printf("%-10s release %.2f s\n", "", (double)(std::clock() - t1) / CLOCKS_PER_SEC);
    return 0;
}

long g_nodes, g_instances;

} // namespace

int main(int argc, char **argv) {
    g_nodes = argc > 1 ? std::atol(argv[1]) : 1000000;
    g_instances = argc > 2 ? std::atol(argv[2]) : 10000;
    std::mt19937 rng(argc > 3 ? (unsigned)std::atol(argv[3]) : 1u);
    int status = 0;
    status |= run(
        "flat", [](writer &w, std::mt19937 &r) { flat_text(w, g_nodes, g_nodes / 100 + 1, r); },
        rng);
    status |= run(
        "hierarchy", [](writer &w, std::mt19937 &r) { hierarchy_text(w, g_instances, r); }, rng);
    return status;
}
