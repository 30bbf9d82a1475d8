// Output phase assignment and input pairing on a PLA file: cubes of the ON-set
// as read, after plain minimization, and after each method, with CPU times.
//
// usage: periph_bench file.pla
#include "twolevel/calder.h"
#include "twolevel/pla.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

// Set once by main before the first run, because every run opens the file again.
const char *path;

// Returns a newly read PLA that the caller must free; on failure it ends the program, so callers
// need no check.
pla_t *read_pla() {
    FILE *f = std::fopen(path, "r");
    if (f == nullptr) {
        std::fprintf(stderr, "periph_bench: cannot open %s\n", path);
        std::exit(1);
    }
    pla_t *PLA;
    if (pla_read(f, 0, 1, FD_TYPE, &PLA) != 1) {
        std::fprintf(stderr, "periph_bench: %s holds no PLA\n", path);
        std::exit(1);
    }
    std::fclose(f);
    return PLA;
}

// Every method starts from its own copy of the file, since it changes the PLA in place, and must
// leave its result in PLA->F, where cubes_out is counted. Reading is not timed.
void run(const char *name, void (*method)(pla_t *, int), int argument) {
    pla_t *PLA = read_pla();
    // The sizes come from the global layout that reading set up, and are saved with the cube count
    // before the method runs. The outputs form the last variable, so its size is their number.
    int inputs = cube_layout.n_binary_vars, outputs = cube_layout.var_size[cube_layout.n_vars - 1];
    int in = PLA->F->count;
    long start = util_cpu_msec();
    std::fflush(stdout);
    method(PLA, argument);
    long elapsed = util_cpu_msec() - start;
    std::printf("%-22s inputs=%d outputs=%d cubes_in=%d cubes_out=%d time=%s\n", name, inputs,
                outputs, in, PLA->F->count, util_format_msec(elapsed));
    std::fflush(stdout);
    pla_free(PLA);
    // Released after each run so that the next read sets up its own layout.
    pla_layout_release();
}

// Gives the minimizer the signature run expects; the argument is ignored.
void plain(pla_t *PLA, int) {
    PLA->F = calder_minimize(PLA->F, PLA->D, PLA->R);
}

} // namespace

int main(int argc, char **argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s file.pla\n", argv[0]);
        return 1;
    }
    path = argv[1];
    run("calder_minimize", plain, 0);
    run("phase_assignment 0", phase_assignment, 0);
    run("phase_assignment 2", phase_assignment, PHASE_PER_OUTPUT);
    run("pair_by_cost 0", pair_by_cost, 0);
    run("pair_by_cost 2", pair_by_cost, 2);
    return 0;
}
