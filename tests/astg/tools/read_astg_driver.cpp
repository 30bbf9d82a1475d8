// Reads one ASTG file and runs the analyses on what it holds: the writers,
// the structural tests and searches, the components, the initial marking and
// token flow with the circuit it gives, redundant constraints, cycle
// selection, persistency, lock graphs and contraction (the exponential ones
// only on nets small enough to finish).
// Exit status 0 with a summary on standard output for an ASTG; 1 with a line
// on standard error when the reader refused the file (its report is on
// standard output).
#include "astg/astg.h"
#include "astg/astg_read.h"

#include <cstdio>

namespace {

int count_cycle(astg_t *, void *) {
    return 1;
}

long long choice_bound(astg_t *stg, bool sm) {
    long long bound = 1;
    for (astg_vertex_t *v = stg->vertices; v != nullptr; v = v->next) {
        int degree = sm ? (v->vtype == ASTG_TRANS ? astg_in_degree(v) : 0)
                        : (v->vtype == ASTG_PLACE ? astg_out_degree(v) : 0);
        if (degree > 1)
            bound *= degree;
        if (bound > 4096)
            return bound;
    }
    return bound;
}

} // namespace

int main(int argc, char **argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: read_astg_driver file\n");
        return 1;
    }
    FILE *in = std::fopen(argv[1], "r");
    if (in == nullptr) {
        std::perror(argv[1]);
        return 1;
    }
    astg_t *stg = astg_read_stream(in, argv[1]);
    std::fclose(in);
    if (stg == nullptr) {
        std::fprintf(stderr, "read_astg_driver: %s holds no ASTG\n", argv[1]);
        return 1;
    }
    FILE *sink = std::fopen("/dev/null", "w");
    astg_write(stg, 1, sink);
    astg_write(stg, 0, sink);
    std::fclose(sink);
    astg_t *copy = astg_dup(stg, nullptr);
    int places = 0;
    for (astg_vertex_t *v = stg->vertices; v != nullptr; v = v->next)
        places += v->vtype == ASTG_PLACE;
    std::printf("%d vertices, %d edges, %d signals\n", stg->n_vertex, stg->n_edge, stg->n_sig);
    std::printf("mg %d sm %d fc %d ps %d pure %d\n", astg_is_marked_graph(stg),
                astg_is_state_machine(stg), astg_is_free_choice(stg), astg_is_place_simple(stg),
                astg_is_pure(stg));
    std::printf("cc %d scc %d cycle %d\n", astg_connected_comp(stg, nullptr, nullptr, 0),
                astg_strong_comp(stg, nullptr, nullptr, 0), astg_has_cycle(stg));
    if (stg->n_vertex <= 30)
        std::printf("%d simple cycles\n", astg_enum_cycles(stg, nullptr, count_cycle, nullptr, 0));
    bool components = choice_bound(stg, true) <= 4096 && choice_bound(stg, false) <= 4096;
    if (components)
        std::printf("components %d %d\n", astg_sm_components(stg, 1), astg_mg_components(stg, 1));
    if (places <= 10 && stg->n_sig <= 8) {
        if (!stg->has_marking && components)
            astg_initial_marking(stg);
        std::printf("flow %d, %d states\n", astg_token_flow(stg, 1), astg_n_states(stg));
        FILE *out = std::fopen("/dev/null", "w");
        if (astg_flow_status(stg) == ASTG_OK)
            astg_to_blif(out, stg, "as");
        std::printf("pla %d\n", astg_to_pla(stg, out));
        std::fclose(out);
        astg_scode code;
        if (stg->has_marking)
            std::printf("code %d\n", astg_unique_code(stg, &code));
    }
    if (stg->n_vertex <= 30) {
        astg_simple_cycles(stg, nullptr, 0, 1, 0);
        astg_t *reduced = astg_dup(stg, nullptr);
        std::printf("irred %d\n", astg_irred(reduced, 1));
        std::printf("persist %d\n", astg_persist_check(reduced, 1));
        astg_delete(reduced);
        astg_t *locked = astg_dup(stg, nullptr);
        std::printf("lock %d\n", astg_lock_graph(locked, 1));
        for (astg_signal_t *s = locked->signals; s != nullptr; s = s->next) {
            if (!astg_is_noninput(s))
                continue;
            astg_t *net = astg_contract_sig(locked, s, s->index % 2);
            std::printf("contract %s: %d signals\n", s->name, net->n_sig);
            astg_delete(net);
        }
        astg_delete(locked);
    }
    astg_delete(stg);
    astg_delete(copy);
    return 0;
}
