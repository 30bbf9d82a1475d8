#include "mapping/fanout/pwl.h"

#include "foundation/util.h"

#include <algorithm>
#include <vector>

namespace {

// Stands for infinity on the load axis and for slopes.
const double PWL_INFINITY = 1073741824.0;

pwl_t *from_points(const pwl_point_t *points, int n) {
    pwl_t *f = ALLOC(pwl_t, 1);
    f->n_points = n;
    f->points = NIL(pwl_point_t);
    if (n > 0) {
        f->points = ALLOC(pwl_point_t, n);
        std::copy(points, points + n, f->points);
    }
    return f;
}

// A result built in place: the points go straight into the function's own
// array, allocated once for the most points the operation can emit, so that
// large results are not copied a second time.
struct builder {
    pwl_t *f;
    int most;
    explicit builder(int most_points) : most(most_points) {
        f = ALLOC(pwl_t, 1);
        f->n_points = 0;
        f->points = most > 0 ? ALLOC(pwl_point_t, most) : NIL(pwl_point_t);
    }
    bool empty() const { return f->n_points == 0; }
    const pwl_point_t &back() const { return f->points[f->n_points - 1]; }
    void push(const pwl_point_t &p) {
        util_assert(f->n_points < most, "pwl");
        f->points[f->n_points++] = p;
    }
    pwl_t *done() {
        if (f->n_points == 0 && f->points != nullptr)
            FREE(f->points);
        return f;
    }
};

int compare_x(const void *a, const void *b) {
    double d = ((const pwl_point_t *)a)->x - ((const pwl_point_t *)b)->x;
    return d < 0 ? -1 : d > 0 ? 1 : 0;
}

// The x of the point after segment i, or infinity for the last segment.
double next_x(const pwl_t *f, int i) {
    return i + 1 < f->n_points ? f->points[i + 1].x : PWL_INFINITY;
}

double intercept(const pwl_point_t &p) {
    return p.y - p.slope * p.x;
}

} // namespace

pwl_t *pwl_create_empty() {
    return from_points(nullptr, 0);
}

pwl_t *pwl_create(array_t *points) {
    if (points == nullptr || array_n(points) == 0)
        return pwl_create_empty();
    builder out(array_n(points));
    for (int i = 0; i < array_n(points); i++)
        out.push(array_fetch(pwl_point_t, points, i));
    return out.done();
}

pwl_t *pwl_create_sorted(array_t *points) {
    if (points != nullptr)
        array_sort(points, compare_x);
    return pwl_create(points);
}

pwl_t *pwl_dup(pwl_t *f) {
    return from_points(f->points, f->n_points);
}

void pwl_free(pwl_t *f) {
    if (f == nullptr)
        util_fail("pwl", "pwl_free: no function");
    if (f->points != nullptr)
        FREE(f->points);
    FREE(f);
}

void pwl_set_data(pwl_t *f, void *data) {
    for (int i = 0; i < f->n_points; i++)
        f->points[i].data = data;
}

void pwl_negate(pwl_t *f) {
    for (int i = 0; i < f->n_points; i++) {
        f->points[i].y = -f->points[i].y;
        f->points[i].slope = -f->points[i].slope;
    }
}

pwl_point_t *pwl_find_segment(pwl_t *f, double t) {
    int n = f->n_points;
    if (n == 0)
        return nullptr;
    pwl_point_t *p = f->points;
    if (n == 1 || t <= p[0].x)
        return &p[0];
    if (p[n - 1].x <= t)
        return &p[n - 1];
    int lo = 0, hi = n - 1;
    for (;;) {
        int mid = lo + (hi - lo) / 2;
        if (mid == lo) {
            if (!(p[lo].x <= t && t < p[hi].x))
                util_fail("pwl", "pwl_find_segment: no segment holds the point");
            return &p[lo];
        }
        if (t < p[mid].x)
            hi = mid;
        else
            lo = mid;
    }
}

pwl_point_t *pwl_lookup(pwl_t *f, double t) {
    return pwl_find_segment(f, t);
}

void *pwl_lookup_data(pwl_t *f, double t) {
    if (f->n_points == 0)
        util_fail("pwl", "pwl_lookup_data: empty function");
    return pwl_find_segment(f, t)->data;
}

double pwl_point_eval(pwl_point_t *point, double t) {
    return (t - point->x) * point->slope + point->y;
}

void *pwl_point_data(pwl_point_t *point) {
    return point->data;
}

// Walks both functions from 0 with one current segment each, stopping at
// every breakpoint of either and at the crossing of the two current lines;
// a point is emitted only where the lower segment's data or slope changes.
pwl_t *pwl_min(pwl_t *fa, pwl_t *fb) {
    if (fa->n_points == 0)
        return pwl_dup(fb);
    if (fb->n_points == 0)
        return pwl_dup(fa);
    pwl_t *f[2] = {fa, fb};
    int cur[2] = {0, 0};
    double x = 0.0;
    bool crossing = false;
    // One point per breakpoint of either and at most one crossing between
    // neighbouring breakpoints.
    builder out(2 * (fa->n_points + fb->n_points) + 1);
    auto seg = [&](int k) -> pwl_point_t & { return f[k]->points[cur[k]]; };
    // The first function unless the second is lower at x, or as low and
    // falling faster.
    auto lower_at_x = [&]() {
        double d = pwl_point_eval(&seg(0), x) - pwl_point_eval(&seg(1), x);
        if (d == 0)
            d = seg(0).slope - seg(1).slope;
        return d > 0 ? 1 : 0;
    };
    auto emit = [&](int sel) {
        pwl_point_t &p = seg(sel);
        if (!out.empty() && out.back().data == p.data && out.back().slope == p.slope)
            return;
        out.push({x, pwl_point_eval(&p, x), p.slope, p.data});
    };
    int sel = lower_at_x();
    emit(sel);
    for (;;) {
        bool last[2] = {cur[0] + 1 >= fa->n_points, cur[1] + 1 >= fb->n_points};
        double nb[2] = {next_x(fa, cur[0]), next_x(fb, cur[1])};
        // Only existing breakpoints bound the step: a breakpoint beyond
        // infinity is still reached, so the walk always ends.
        double nx = last[0] ? nb[1] : last[1] ? nb[0] : std::min(nb[0], nb[1]);
        if (!crossing) {
            pwl_point_t &a = seg(0), &b = seg(1);
            double c = a.slope == b.slope ? -PWL_INFINITY
                                          : (intercept(b) - intercept(a)) / (a.slope - b.slope);
            if (c > x && c < nx) {
                x = c;
                crossing = true;
                sel = a.slope < b.slope ? 0 : 1;
                emit(sel);
                continue;
            }
        }
        if (last[0] && last[1])
            break;
        crossing = false;
        // The function with the nearer breakpoint moves in any case, the
        // other one too when its breakpoint is no further.
        int first = last[0] ? 1 : last[1] ? 0 : nb[1] < nb[0] ? 1 : 0;
        x = nx;
        cur[first]++;
        if (!last[1 - first] && nb[1 - first] <= nx)
            cur[1 - first]++;
        sel = lower_at_x();
        emit(sel);
    }
    return out.done();
}

pwl_t *pwl_max(pwl_t *f1, pwl_t *f2) {
    // Negated copies rather than negating the inputs in place, so that a
    // function given twice is not turned back by its second negation.
    pwl_t *n1 = pwl_dup(f1), *n2 = pwl_dup(f2);
    pwl_negate(n1);
    pwl_negate(n2);
    pwl_t *result = pwl_min(n1, n2);
    pwl_free(n1);
    pwl_free(n2);
    pwl_negate(result);
    return result;
}

pwl_t *pwl_sum(pwl_t *fa, pwl_t *fb) {
    if (fa->n_points == 0)
        return pwl_dup(fb);
    if (fb->n_points == 0)
        return pwl_dup(fa);
    if (fa->points[0].x != fb->points[0].x)
        util_fail("pwl", "pwl_sum: the functions start at different x");
    pwl_t *f[2] = {fa, fb};
    int idx[2] = {0, 0};
    builder out(fa->n_points + fb->n_points);
    while (idx[0] < fa->n_points || idx[1] < fb->n_points) {
        int at[2];
        for (int k = 0; k < 2; k++)
            at[k] = std::min(idx[k], f[k]->n_points - 1);
        double d = f[0]->points[at[0]].x - f[1]->points[at[1]].x;
        int sel = d > 0 ? 1 : 0;
        if (idx[sel] >= f[sel]->n_points)
            sel = 1 - sel;
        const pwl_point_t &p = f[sel]->points[at[sel]];
        double x = p.x;
        // Each function's value at x comes from its segment holding x: the
        // other function's current point may still lie ahead of x.
        double y = 0.0, slope = 0.0;
        for (int k = 0; k < 2; k++) {
            int i = at[k];
            if (f[k]->points[i].x > x && i > 0)
                i--;
            y += pwl_point_eval(&f[k]->points[i], x);
            slope += f[k]->points[i].slope;
        }
        out.push({x, y, slope, p.data});
        idx[sel]++;
        if (d == 0)
            idx[1 - sel]++;
    }
    return out.done();
}

pwl_t *pwl_create_linear_max(int n, pwl_point_t *lines) {
    std::vector<char> active((size_t)std::max(n, 0), 1);
    double x = 0.0;
    double top = -PWL_INFINITY;
    for (int k = 0; k < n; k++)
        top = std::max(top, lines[k].slope);
    builder out(n);
    for (;;) {
        int d = -1;
        double best = 0.0;
        for (int k = 0; k < n; k++) {
            if (!active[(size_t)k])
                continue;
            double v = pwl_point_eval(&lines[k], x);
            if (d < 0 || v > best || (v == best && lines[k].slope > lines[d].slope)) {
                d = k;
                best = v;
            }
        }
        if (d < 0)
            util_fail("pwl", "pwl_create_linear_max: no line left");
        const pwl_point_t &line = lines[d];
        out.push({x, line.y + line.slope * x, line.slope, line.data});
        active[(size_t)d] = 0;
        if (line.slope == top)
            break;
        double next = PWL_INFINITY;
        for (int k = 0; k < n; k++) {
            if (!active[(size_t)k])
                continue;
            // A line rising no faster than the chosen one stays below it.
            if (line.slope >= lines[k].slope) {
                active[(size_t)k] = 0;
                continue;
            }
            double c = (line.y - lines[k].y) / (lines[k].slope - line.slope);
            if (c > x)
                next = std::min(next, c);
        }
        if (!(next < PWL_INFINITY))
            break;
        x = next;
    }
    return out.done();
}

pwl_t *pwl_shift(pwl_t *f, double s) {
    if (f->n_points == 0 || s == 0)
        return pwl_dup(f);
    if (!(s > 0))
        util_fail("pwl", "pwl_shift: negative shift");
    pwl_point_t *p = pwl_find_segment(f, s);
    builder out(f->n_points);
    out.push({0.0, pwl_point_eval(p, s), p->slope, p->data});
    for (pwl_point_t *q = p + 1; q < f->points + f->n_points; q++)
        out.push({q->x - s, q->y, q->slope, q->data});
    return out.done();
}

void pwl_print(FILE *fp, pwl_t *f, void (*print_data)(FILE *, void *)) {
    for (int i = 0; i < f->n_points; i++) {
        const pwl_point_t &p = f->points[i];
        std::fprintf(fp, "%2.2f %2.2f %2.2f ", p.x, p.y, p.slope);
        if (print_data != nullptr)
            print_data(fp, p.data);
        std::fprintf(fp, "\n");
    }
}
