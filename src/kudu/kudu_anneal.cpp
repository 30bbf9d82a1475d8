// Simulated annealing over four callbacks, and the program's random generator.
#include "kudu/kudu.h"

#include <cmath>
#include <cstdlib>
#include <random>

namespace {

// Park and Miller's minimal standard generator: the same seed always gives the
// same run, whatever the host's C library does with rand().
std::minstd_rand generator;

[[noreturn]] void panic(FILE *diagnostics, const char *what) {
    std::fflush(stdout);
    std::fprintf(diagnostics, "Panic: error in %s function\n", what);
    std::exit(1);
}

} // namespace

// The generator has no additive term, so a draw is never 0: values run from 1 to 2147483646.
long kudu_random() {
    return (long)generator();
}

void kudu_seed_random(unsigned long seed) {
    generator.seed((std::minstd_rand::result_type)seed);
}

double uniform(double a, double b) {
    return a + ((double)kudu_random() / 2147483647.0) * (b - a);
}

// Both ends can be drawn: for 0 .. 3 a fraction of 0.6 gives 2.4, hence 2.
long random_int(long a, long b) {
    long v = (long)std::floor(uniform((double)a, (double)b + 1.0));
    return v < b ? v : b;
}

// Each move runs generate_move, cost and then exactly one of keep_move or undo_move; a callback
// that does not return 1 ends the program. A value of -1.0 for p1 to p4 selects the built-in
// choice.
void anneal(anneal_cost_fn cost, anneal_move_fn generate_move, anneal_step_fn keep_move,
            anneal_step_fn undo_move, void *data, FILE *diagnostics, double p1, double p2,
            double p3, double p4, int move_factor) {
    const double cooling = 0.9;
    if (p1 == -1.0)
        p1 = 1.0;
    if (p2 == -1.0)
        p2 = 1.0;
    double move_multiplier = p1;
    int move_mode = 2;
    double current_cost = 0.0, new_cost = 0.0;
    if (cost(data, &current_cost) != 1)
        panic(diagnostics, "determine cost");
    // At this temperature a rise of 4% of the starting cost passes with probability exp(-ln 1.25)
    // = 0.8.
    double start_temperature = p3 == -1.0 ? 0.04 * current_cost / std::log(1.25) : p3;
    if (p4 != -1.0 && p4 < start_temperature)
        start_temperature = p4;
    double temperature = start_temperature;
    // Four different values, so the stop test cannot hold before any round has run.
    double history[4] = {current_cost + 10, current_cost + 20, current_cost, current_cost + 30};

    for (;;) {
        if (temperature <= 1.0 && history[0] == history[1] && history[1] == history[2] &&
            history[2] == history[3])
            break;
        long moves = (long)(move_multiplier * move_factor);
        // The bound is inclusive, so a move_factor of 0, as for a type with one symbol, still
        // makes one move per round.
        for (long m = 0; m <= moves; m++) {
            if (generate_move(data, move_mode) != 1)
                panic(diagnostics, "generate new state");
            if (cost(data, &new_cost) != 1)
                panic(diagnostics, "determine cost");
            bool accept = new_cost < current_cost ||
                          uniform(0.0, 1.0) < std::exp(-(new_cost - current_cost) / temperature);
            if (accept) {
                current_cost = new_cost;
                if (keep_move(data) != 1)
                    panic(diagnostics, "accept new state");
            } else if (undo_move(data) != 1) {
                panic(diagnostics, "reject new state");
            }
        }
        history[0] = history[1];
        history[1] = history[2];
        history[2] = history[3];
        history[3] = current_cost;

        // From 1000 the temperature is multiplied by 0.81 a round while above 31.6, then by 0.9.
        double t = std::sqrt(start_temperature) < temperature ? temperature * cooling * cooling
                                                              : temperature * cooling;
        double r = 0.0;
        if (t >= 1.0)
            r = std::log(t) / std::log(start_temperature);
        else
            move_mode = 3;
        // r falls from 1 at the start temperature to 0 at 1.0, so rounds grow from p1 to p2: with
        // 1, 10 and a start of 1000, t = 810 gives r = 0.97 and a multiplier of about 1.27.
        move_multiplier = p2 - r * (p2 - p1);
        temperature = t;
    }
}
