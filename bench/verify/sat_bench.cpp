// The SAT solver on seeded random 3-SAT instances around 4.2 clauses per
// variable (the hard region), 100 to 400 variables, one solver record reset
// between instances. Prints the answers, the aborts, the backtracks of the
// last strategy tried and the CPU time per size, and counts the
// allocations of our code (malloc and realloc through the wrapped symbols):
// once the free lists are warm, a reset allocates nothing.
//
// usage: sat [instances per size [clauses per 10 variables [seed]]]
#include "verify/sat.h"
#include "verify/sat_avl.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <random>

extern "C" {
void *__real_malloc(size_t size);
void *__real_realloc(void *p, size_t size);
}

namespace {
long allocations = 0;
}

extern "C" void *__wrap_malloc(size_t size) {
    allocations++;
    return __real_malloc(size);
}

extern "C" void *__wrap_realloc(void *p, size_t size) {
    allocations++;
    return __real_realloc(p, size);
}

int main(int argc, char **argv) {
    int instances = argc > 1 ? std::atoi(argv[1]) : 1000;
    int ratio10 = argc > 2 ? std::atoi(argv[2]) : 42;
    unsigned seed = argc > 3 ? (unsigned)std::atoi(argv[3]) : 1;
    if (instances < 1 || ratio10 < 1) {
        std::fprintf(stderr, "usage: sat [instances per size [clauses per 10 variables [seed]]]\n");
        return 1;
    }
    std::mt19937 rng(seed);
    sat_t *sat = sat_new();
    std::printf("instances of 3-SAT, %d.%d clauses per variable, %d per size\n", ratio10 / 10,
                ratio10 % 10, instances);
    for (int n : {100, 200, 300, 400}) {
        int answers[3] = {0, 0, 0};
        long backtracks = 0;
        long reset_allocations = 0, instance_allocations = 0, warm_instances = 0;
        std::clock_t t0 = std::clock();
        for (int k = 0; k < instances; k++) {
            long before = allocations;
            sat_reset(sat);
            if (k >= 10) {
                reset_allocations += allocations - before;
                warm_instances++;
            }
            for (int v = 0; v < n; v++)
                sat_new_variable(sat);
            int clauses = n * ratio10 / 10;
            for (int c = 0; c < clauses; c++) {
                int row[3];
                for (int i = 0; i < 3; i++) {
                    bool fresh;
                    do {
                        row[i] = 2 * (int)(rng() % (unsigned)n) + (int)(rng() % 2);
                        fresh = true;
                        for (int j = 0; j < i; j++)
                            fresh = fresh && (row[j] >> 1) != (row[i] >> 1);
                    } while (!fresh);
                }
                sat_add_row(sat, row, 3);
            }
            int r = sat_solve(sat, 0, 0);
            if (k >= 10)
                instance_allocations += allocations - before;
            answers[r]++;
            backtracks += sat->n_backtracks;
        }
        double t = (double)(std::clock() - t0) / CLOCKS_PER_SEC;
        std::printf("  %3d variables: satisfiable %d  unsatisfiable %d  aborted %d  "
                    "backtracks %.1f per instance  %.2f ms per instance  "
                    "allocations per warm reset %.2f, per warm instance %.2f\n",
                    n, answers[0], answers[1], answers[2], (double)backtracks / instances,
                    1e3 * t / instances, (double)reset_allocations / (double)warm_instances,
                    (double)instance_allocations / (double)warm_instances);
    }
    sat_free(sat);
    sat_avl_release_free_lists();
    return 0;
}
