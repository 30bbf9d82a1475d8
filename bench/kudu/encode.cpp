// Times one encoder on one KISS machine: kudu_bench_encode METHOD FILE, with
// METHOD one of the -e letters o, i, c, y (annealing) or "embed" (-c).
// Prints states, code length, cost of the readers' codes, cost reached and the
// CPU time of the weights and the encoder.
#include "foundation/util.h"
#include "kudu/kudu.h"

#include <cstring>
#include <string>

int main(int argc, char **argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: kudu_bench_encode o|i|c|y|embed file\n");
        return 2;
    }
    std::string method = argv[1];
    kudu_reset_run();
    kudu_run.dominance = method == "i" ? 0 : method == "c" ? 2 : 1;
    kudu_run.product_weights = method == "o" || method == "c" || method == "embed";
    FILE *in = kudu_fopen(argv[2], "r");
    FILE *sink = std::fopen("/dev/null", "w");
    read_fsm_table(in, sink);
    std::fclose(in);
    long start = util_cpu_msec();
    compute_weights();
    const encoding_type &t = kudu_run.types[0];
    kudu_weight_t before = type_cost(t);
    if (method == "embed")
        group_embedding();
    else
        encode_symbols();
    long ms = util_cpu_msec() - start;
    std::printf("%-6s %6d %6d %12lld %12lld %s\n", method.c_str(), t.n_symbols, t.code_length,
                (long long)before, (long long)type_cost(t), util_format_msec(ms));
    std::fclose(sink);
    return 0;
}
