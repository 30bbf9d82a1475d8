// Components and token flow on generated nets: n-way forks and joins of
// single signals and of chains of two, and pipelines of handshake stages;
// 10 to 23 signals, 10^3 to 10^6 states. The components of a pipeline take
// one reduction per combination of choices (2^(2n-4)): past 2^20 they are
// left out.
//
//   astg_flow_bench [widest fork, default 19] [widest fork of chains, default 11]
//                   [longest pipeline, default 20]
#include "astg_bench.h"
#include "astg_nets.h"

#include "astg/astg.h"
#include "astg/astg_read.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

long long choice_bound(astg_t *stg) {
    long long sm = 1, mg = 1;
    for (astg_vertex_t *v = stg->vertices; v != nullptr; v = v->next) {
        int in = astg_in_degree(v), out = astg_out_degree(v);
        if (v->vtype == ASTG_TRANS && in > 1)
            sm = sm > (1LL << 40) ? sm : sm * in;
        if (v->vtype == ASTG_PLACE && out > 1)
            mg = mg > (1LL << 40) ? mg : mg * out;
    }
    return sm > mg ? sm : mg;
}

void run(const std::string &text) {
    astg_t *stg = ab::read_net(text, "astg_flow_bench");
    int places = 0, transitions = 0;
    for (astg_vertex_t *v = stg->vertices; v != nullptr; v = v->next)
        (v->vtype == ASTG_PLACE ? places : transitions)++;
    std::printf("%-8s signals %2d places %3d transitions %3d |", stg->name, stg->n_sig, places,
                transitions);
    long long bound = choice_bound(stg);
    auto start = std::chrono::steady_clock::now();
    if (bound <= (1LL << 20)) {
        int sm = astg_sm_components(stg, 0), mg = astg_mg_components(stg, 0);
        std::printf(" SM %4d MG %d (check %d %d) %8.3f s |", array_n(stg->sm_comps),
                    array_n(stg->mg_comps), sm, mg, ab::seconds_since(start));
    } else {
        std::printf(" components left out: %lld reductions   |", bound);
    }
    start = std::chrono::steady_clock::now();
    int status = astg_token_flow(stg, 0);
    double flow = ab::seconds_since(start);
    long markings = 0;
    astg_generator_t gen;
    astg_state_t *state;
    astg_foreach_state(stg, gen, state) {
        markings += array_n(state->markings);
    }
    std::printf(" states %8d markings %8ld status %d %8.3f s\n", astg_n_states(stg), markings,
                status, flow);
    std::fflush(stdout);
    astg_delete(stg);
}

} // namespace

int main(int argc, char **argv) {
    int widest = argc > 1 ? std::atoi(argv[1]) : 19;
    int chains = argc > 2 ? std::atoi(argv[2]) : 11;
    int longest = argc > 3 ? std::atoi(argv[3]) : 20;
    for (int n = 9; n <= widest; n += 2)
        run(an::fork_join(n));
    for (int n = 5; n <= chains; n += 2)
        run(an::fork_join(n, 2));
    for (int n = 10; n <= longest; n += 2)
        run(an::pipeline(n));
    return 0;
}
