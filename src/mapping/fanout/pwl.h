// Piecewise-linear functions of one variable (a load from 0 upwards), each
// segment carrying the caller's record of the choice that produces it, with
// the lower and upper envelopes, the pointwise sum, the upper envelope of a
// set of lines and the shift that the load-dependent mapper and the fanout
// delay code combine arrival functions with.
#pragma once

#include "foundation/array.h"

#include <cstdio>

// One segment: y + (t - x) * slope for t from x up to the next point's x.
struct pwl_point_t {
    double x;
    double y;
    double slope;
    void *data; // not owned
};

// A value: every operation gives a new function that the caller releases
// with pwl_free; only pwl_negate and pwl_set_data change their argument.
// The first segment also covers every t below its x, the last every t above.
struct pwl_t {
    int n_points;        // 0 for the empty function
    pwl_point_t *points; // sorted by x, owned; NULL when empty
};

pwl_t *pwl_create_empty();
// A copy of the array's pwl_point_t elements in array order; NULL or an empty
// array gives the empty function.
pwl_t *pwl_create(array_t *points);
// Sorts the array itself by x ascending, then as pwl_create.
pwl_t *pwl_create_sorted(array_t *points);
pwl_t *pwl_dup(pwl_t *f);
void pwl_free(pwl_t *f);
void pwl_set_data(pwl_t *f, void *data);
void pwl_negate(pwl_t *f);

// The segment holding t (x <= t < next x), the first one below the first
// breakpoint and the last one from the last breakpoint on; NULL when empty.
pwl_point_t *pwl_find_segment(pwl_t *f, double t);
pwl_point_t *pwl_lookup(pwl_t *f, double t);
void *pwl_lookup_data(pwl_t *f, double t);
double pwl_point_eval(pwl_point_t *point, double t);
void *pwl_point_data(pwl_point_t *point);

// Lower and upper envelopes; on a tie the first function's segment wins.
pwl_t *pwl_min(pwl_t *f1, pwl_t *f2);
pwl_t *pwl_max(pwl_t *f1, pwl_t *f2);
// Pointwise sum; both functions must start at the same x.
pwl_t *pwl_sum(pwl_t *f1, pwl_t *f2);
// Upper envelope of n >= 1 lines, line k being lines[k].y + lines[k].slope * t
// (every lines[k].x is 0).
pwl_t *pwl_create_linear_max(int n, pwl_point_t *lines);
// g(t) = f(t + s) for s >= 0.
pwl_t *pwl_shift(pwl_t *f, double s);

// Per point "x y slope " with two decimals, then print_data (when given) on
// the stream with the point's data, then a newline.
void pwl_print(FILE *fp, pwl_t *f, void (*print_data)(FILE *, void *));
