// The analyses of marked graphs: rings and pipelines of handshake stages, of
// 6 to 16 signals. For each: the simple cycles and the time to
// count them, redundant constraints, persistency with the constraints it
// adds, the lock graph with its classes (and with locking), contraction for
// the last signal, and token flow with the circuit written as BLIF. Then the
// circuit of a fork of 16 branches (131072 states).
//
//   astg_analyses_bench [most signals, default 16] [widest fork, default 16]
#include "astg_bench.h"
#include "astg_nets.h"

#include "astg/astg.h"
#include "astg/astg_read.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <unistd.h>

namespace {

using clock_type = std::chrono::steady_clock;

// n handshake stages closed into a ring: x_i and x_{i+1 mod n} handshake
// as the stages of a pipeline do. One token per stage, placed so that the
// ring is live and safe (n (n - 1) states).
std::string ring(int n) {
    std::string text = ".model ring" + std::to_string(n) + "\n.inputs x0\n.outputs";
    for (int i = 1; i < n; i++)
        text += " x" + std::to_string(i);
    text += "\n.graph\n";
    std::string marking;
    for (int i = 0; i < n; i++) {
        std::string a = "x" + std::to_string(i), b = "x" + std::to_string((i + 1) % n);
        text += a + "+ " + b + "+\n" + a + "- " + b + "-\n";
        text += b + "+ " + a + "-\n" + b + "- " + a + "+\n";
        int choice = i < n - 2 ? i % 2 : 2;
        std::string place = choice == 0   ? "<" + a + "+," + b + "+>"
                            : choice == 1 ? "<" + a + "-," + b + "->"
                                          : "<" + b + "+," + a + "->";
        marking += (i > 0 ? " " : "") + place;
    }
    return text + ".marking {" + marking + "}\n.end\n";
}

astg_t *read(const std::string &text) {
    return ab::read_net(text, "astg_analyses_bench");
}

int count_cycle(astg_t *, void *) {
    return 1;
}

// Runs the call with standard output going nowhere: the analyses print.
template <class F> auto quietly(F call) {
    std::fflush(stdout);
    int saved = dup(1);
    int null = open("/dev/null", O_WRONLY);
    dup2(null, 1);
    close(null);
    auto result = call();
    std::fflush(stdout);
    dup2(saved, 1);
    close(saved);
    return result;
}

void analyse(const std::string &text) {
    astg_t *stg = read(text);
    std::printf("%-8s %2d signals |", stg->name, stg->n_sig);
    auto start = clock_type::now();
    int cycles = astg_enum_cycles(stg, nullptr, count_cycle, nullptr, 0);
    std::printf(" %6d cycles %6.3f s |", cycles, ab::seconds_since(start));

    astg_t *copy = astg_dup(stg, nullptr);
    start = clock_type::now();
    int redundant = astg_irred(copy, 1);
    std::printf(" irred %d %6.3f s |", redundant, ab::seconds_since(start));
    start = clock_type::now();
    int added = quietly([&] { return astg_persist_check(copy, 1); });
    std::printf(" persist +%d %6.3f s |", added, ab::seconds_since(start));
    astg_delete(copy);

    copy = astg_dup(stg, nullptr);
    start = clock_type::now();
    quietly([&] { return astg_lock_graph(copy, 0); });
    int classes = astg_lock_classes(copy, nullptr, nullptr);
    std::printf(" lock classes %d %6.3f s |", classes, ab::seconds_since(start));
    start = clock_type::now();
    int locked = quietly([&] { return astg_lock_graph(copy, 1); });
    std::printf(" locked %d %6.3f s |", locked, ab::seconds_since(start));
    start = clock_type::now();
    astg_t *net = astg_contract_sig(copy, copy->last_signal, 0);
    astg_irred(net, 1);
    std::printf(" contract %d signals %6.3f s |", net->n_sig, ab::seconds_since(start));
    astg_delete(net);
    astg_delete(copy);

    start = clock_type::now();
    int status = astg_token_flow(stg, 0);
    FILE *sink = std::fopen("/dev/null", "w");
    if (status == ASTG_OK)
        astg_to_blif(sink, stg, "as");
    std::fclose(sink);
    std::printf(" flow+blif %d states %6.3f s\n", astg_n_states(stg), ab::seconds_since(start));
    astg_delete(stg);
}

} // namespace

int main(int argc, char **argv) {
    int most = argc > 1 ? std::atoi(argv[1]) : 16;
    int widest = argc > 2 ? std::atoi(argv[2]) : 16;
    for (int n = 6; n <= most; n += 2)
        analyse(ring(n));
    for (int n = 6; n <= most; n += 2)
        analyse(an::pipeline(n));

    astg_t *stg = read(an::fork_join(widest));
    auto start = clock_type::now();
    int status = astg_token_flow(stg, 0);
    double flow = ab::seconds_since(start);
    char *text = nullptr;
    size_t size = 0;
    FILE *out = open_memstream(&text, &size);
    start = clock_type::now();
    astg_to_blif(out, stg, "as");
    std::fclose(out);
    std::printf("%s: %d signals, %d states, flow %d in %.3f s; BLIF of %zu bytes in %.3f s\n",
                stg->name, stg->n_sig, astg_n_states(stg), status, flow, size,
                ab::seconds_since(start));
    std::free(text);
    astg_delete(stg);
    return 0;
}
