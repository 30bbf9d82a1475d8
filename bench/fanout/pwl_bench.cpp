// Piecewise-linear functions at scale: pwl_min and pwl_sum of two random
// functions of N segments each, printing sizes and times.
//
//   fanout_bench pwl N
#include "mapping/fanout/pwl.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>

namespace {

// Continuous, starting at 0, slopes of both signs, so that the two functions
// cross often and the envelope changes sides.
pwl_t *random_function(std::mt19937_64 &rng, int n, long first_tag) {
    // Steps of at least 0.1 keep the x values strictly increasing.
    std::uniform_real_distribution<double> step(0.1, 1.0), slope(-2.0, 2.0), start(-1.0, 1.0);
    array_t *a = array_alloc((int)sizeof(pwl_point_t), n);
    double x = 0, y = start(rng);
    for (int i = 0; i < n; i++) {
        // The tag is an integer carried in a pointer. With first tags 1 and n + 1, the two
        // functions of run_pwl use 1 to n and n + 1 to 2n, so no tag is null or shared.
        pwl_point_t p{x, y, slope(rng), (void *)(std::intptr_t)(first_tag + i)};
        array_insert_last(pwl_point_t, a, p);
        double dx = step(rng);
        // Following the segment to its end makes the next point start where this one stops: from y
        // 0.5 with slope 2, a step of 0.5 gives 1.5.
        y += p.slope * dx;
        x += dx;
    }
    pwl_t *f = pwl_create(a);
    array_free(a);
    return f;
}

// Times the release of each result along with the operation; points keeps the size from the last
// call.
template <class Op> double seconds_per_call(Op op, long reps, int *points) {
    auto start = std::chrono::steady_clock::now();
    for (long r = 0; r < reps; r++) {
        pwl_t *f = op();
        *points = f->n_points;
        pwl_free(f);
    }
    std::chrono::duration<double> d = std::chrono::steady_clock::now() - start;
    return d.count() / (double)reps;
}

int run_pwl(int n) {
    std::mt19937_64 rng(12345);
    pwl_t *a = random_function(rng, n, 1);
    pwl_t *b = random_function(rng, n, n + 1);
    // Keeps the total work roughly constant: 1000 segments give 2000 calls, and sizes above two
    // million still get one.
    long reps = std::max(1L, 2000000L / n);
    int min_points = 0, sum_points = 0;
    double tmin = seconds_per_call([&] { return pwl_min(a, b); }, reps, &min_points);
    double tsum = seconds_per_call([&] { return pwl_sum(a, b); }, reps, &sum_points);
    // Time per segment is divided by 2n because each call reads both inputs.
    std::printf("pwl: %d + %d segments: min %d points %.3f us (%.1f ns/segment), "
                "sum %d points %.3f us (%.1f ns/segment), %ld calls each\n",
                n, n, min_points, tmin * 1e6, tmin * 1e9 / (2.0 * n), sum_points, tsum * 1e6,
                tsum * 1e9 / (2.0 * n), reps);
    pwl_free(a);
    pwl_free(b);
    return 0;
}

} // namespace

int main(int argc, char **argv) {
    if (argc == 3 && std::strcmp(argv[1], "pwl") == 0 && std::atoi(argv[2]) > 0)
        return run_pwl(std::atoi(argv[2]));
    std::fprintf(stderr, "usage: fanout_bench pwl SEGMENTS\n");
    return 2;
}
