// Generic graphs and state transition graphs at scale: build, copy, check
// and release, printing sizes and times.
//
//   graph_bench graph VERTICES EDGES
//   graph_bench stg STATES TRANSITIONS
#include "network/graph.h"
#include "network/stg.h"
#include "shell/shell.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>

namespace {

using clock_type = std::chrono::steady_clock;

// The clock starts when the object is created, so declare it right before the work to be timed.
struct stopwatch {
    clock_type::time_point start = clock_type::now();
    // One clock reading both ends this lap and starts the next, so no time is lost between
    // consecutive laps.
    double lap() {
        auto now = clock_type::now();
        double s = std::chrono::duration<double>(now - start).count();
        start = now;
        return s;
    }
};

// A ring through every vertex (no vertex is isolated) and random edges on
// top, self-loops and parallel edges included.
int run_graph(long n, long m) {
    std::mt19937_64 rng(12345);
    stopwatch t;
    graph_t *g = g_alloc();
    std::vector<vertex_t *> v((size_t)n);
    for (long i = 0; i < n; i++)
        v[(size_t)i] = g_add_vertex(g);
    // The first n edges form the ring, as 0 to 1, 1 to 2 and 2 to 0 for three vertices; later ones
    // take both ends at random. The ring closes only if m is at least n.
    for (long i = 0; i < m; i++) {
        vertex_t *a = i < n ? v[(size_t)i] : v[rng() % (size_t)n];
        vertex_t *b = i < n ? v[(size_t)((i + 1) % n)] : v[rng() % (size_t)n];
        g_add_edge(a, b)->user_data = (gGeneric)i;
    }
    double build = t.lap();
    graph_t *copy = g_dup(g, nullptr, nullptr, nullptr);
    double dup = t.lap();
    g_check(g);
    g_check(copy);
    // Halved because the lap covers two graphs; the release time below is treated the same way.
    double check = t.lap() / 2;
    // Every tenth vertex of the copy goes, with its edges.
    long deleted = 0;
    // The vertices are gathered first because deleting them changes the list being walked.
    std::vector<vertex_t *> w;
    for (ls_item *item = copy->v_list->first; item != nullptr; item = item->next)
        w.push_back((vertex_t *)item->data);
    // Indices 0, 10, 20 and so on are deleted, so 25 vertices lose 3.
    for (size_t i = 0; i < w.size(); i += 10, deleted++)
        g_delete_vertex(w[i], nullptr, nullptr);
    double del = t.lap();
    // Counted while the copy still exists; the count falls into the release lap.
    long left = lsLength(g_get_edges(copy));
    g_free(g, nullptr, nullptr, nullptr);
    g_free(copy, nullptr, nullptr, nullptr);
    double release = t.lap() / 2;
    std::printf("graph: %ld vertices, %ld edges: build %.3f s, copy %.3f s, check %.3f s, "
                "free %.3f s; deleting %ld vertices of the copy %.3f s (%ld edges left)\n",
                n, m, build, dup, check, release, deleted, del, left);
    return 0;
}

// Writes the low n bits of x, most significant first: 5 on 4 bits is 0101. Higher bits are
// dropped, which lets callers pass a whole random number.
std::string bits(unsigned long x, int n) {
    std::string s((size_t)n, '0');
    for (int i = 0; i < n; i++)
        if (x >> (n - 1 - i) & 1)
            s[(size_t)i] = '1';
    return s;
}

// Each state has about TRANSITIONS / STATES transitions on distinct input
// minterms whose first bit is 0, the first one leading to the next state in
// a ring; a wildcard state ANY adds one transition on inputs with first bit 1.
int run_stg(long states, long transitions) {
    std::mt19937_64 rng(54321);
    // Integer division drops the remainder: 2500 transitions over 1000 states give 2 each.
    long per = transitions / states;
    // Finds the narrowest input whose bits after the first can number all transitions of a state:
    // 5 per state need 3 such bits, so ni is 4.
    int ni = 1;
    while ((1L << (ni - 1)) < per)
        ni++;
    const int no = 4;
    stopwatch t;
    stg_t *stg = stg_alloc();
    g_set_g_slot_static(stg, STG_NUM_INPUTS, (gGeneric)(long)ni);
    g_set_g_slot_static(stg, STG_NUM_OUTPUTS, (gGeneric)(long)no);
    // Enough bits for a distinct code per numbered state, and at least one: 5 states take 3.
    int code_bits = 1;
    while ((1L << code_bits) < states)
        code_bits++;
    std::vector<vertex_t *> v((size_t)states);
    for (long i = 0; i < states; i++)
        v[(size_t)i] = stg_create_state(stg, ("s" + std::to_string(i)).c_str(),
                                        bits((unsigned long)i, code_bits).c_str());
    vertex_t *any = stg_create_state(stg, "ANY", bits(0, code_bits).c_str());
    stg_set_start(stg, v[0]);
    stg_set_current(stg, v[0]);
    for (long i = 0; i < states; i++) {
        for (long k = 0; k < per; k++) {
            // The ring makes every numbered state reachable from the start state, whatever the
            // random targets are.
            vertex_t *to = k == 0 ? v[(size_t)((i + 1) % states)] : v[rng() % (size_t)states];
            // Since k stays below 2 to the power ni - 1, the inputs of one state never repeat.
            std::string in = "0" + bits((unsigned long)k, ni - 1);
            stg_create_transition(v[(size_t)i], to, in.c_str(), bits(rng(), no).c_str());
        }
    }
    // The leading 1 keeps this pattern, 1--- for four inputs, apart from the numbered states'
    // inputs, which begin with 0.
    stg_create_transition(any, v[0], ("1" + std::string((size_t)(ni - 1), '-')).c_str(),
                          std::string((size_t)no, '0').c_str());
    double build = t.lap();
    stg_t *copy = stg_dup(stg);
    double dup = t.lap();
    // If the first check fails, the copy is not checked.
    int ok = stg_check(stg) && stg_check(copy);
    double check = t.lap() / 2;
    // Sends the shell's output and error streams to the null device during the simulation steps.
    FILE *null = std::fopen("/dev/null", "w");
    com_set_out_stream(null);
    com_set_err_stream(null);
    const long steps = transitions;
    // Each input is 0 followed by a number below per, and every numbered state has a transition on
    // each of those, so a step from any of them finds a match.
    for (long i = 0; i < steps; i++)
        stg_sim(copy, ("0" + bits(rng() % (unsigned long)per, ni - 1)).c_str());
    double sim = t.lap();
    // The streams are reset before the file closes, so that the shell is not left writing to a
    // closed stream.
    com_set_out_stream(nullptr);
    com_set_err_stream(nullptr);
    std::fclose(null);
    // The edges are counted from the graph before it is freed, so the line reports what was really
    // built: 2500 asked over 1000 states prints 2001, ANY's transition included.
    long edges = lsLength(g_get_edges(stg));
    stg_free(stg);
    stg_free(copy);
    double release = t.lap() / 2;
    std::printf("stg: %ld states, %ld transitions, %d inputs: build %.3f s, copy %.3f s, "
                "check %.3f s (%s), %ld steps of simulation %.3f s, free %.3f s\n",
                states + 1, edges, ni, build, dup, check, ok ? "consistent" : "FAILED", steps, sim,
                release);
    // A failed consistency check also shows in the exit status.
    return ok ? 0 : 1;
}

} // namespace

int main(int argc, char **argv) {
    if (argc == 4 && std::strcmp(argv[1], "graph") == 0)
        return run_graph(std::atol(argv[2]), std::atol(argv[3]));
    if (argc == 4 && std::strcmp(argv[1], "stg") == 0)
        return run_stg(std::atol(argv[2]), std::atol(argv[3]));
    std::fprintf(stderr, "usage: %s graph VERTICES EDGES | stg STATES TRANSITIONS\n", argv[0]);
    return 2;
}
