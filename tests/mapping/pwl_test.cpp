// Piecewise-linear functions: the combining operations checked against dense
// sampling of seeded random functions, and the fixed cases of their tie rules.
#include "mapping/fanout/pwl.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

namespace {

// Packs a small number into the untyped data pointer of a segment. The tests only compare these
// pointers or turn them back into numbers, so no memory has to stand behind them; tag(0) is simply
// a null pointer.
void *tag(long k) {
    return (void *)(std::intptr_t)k;
}

// Points go in exactly as given, without sorting. The array is freed before returning, so the
// tests rely on pwl_create keeping its own storage for the points.
pwl_t *make(const std::vector<pwl_point_t> &points) {
    array_t *a = array_alloc((int)sizeof(pwl_point_t), 0);
    for (const pwl_point_t &p : points)
        array_insert_last(pwl_point_t, a, p);
    pwl_t *f = pwl_create(a);
    array_free(a);
    return f;
}

std::vector<pwl_point_t> points_of(pwl_t *f) {
    return std::vector<pwl_point_t>(f->points, f->points + f->n_points);
}

// Needs a function with at least one point, since pwl_find_segment returns null for an empty one.
// Before the first breakpoint the first segment is extended backwards.
double value(pwl_t *f, double t) {
    return pwl_point_eval(pwl_find_segment(f, t), t);
}

// Compares coordinates to within a few units of rounding but data exactly. The count is asserted
// first because the loop indexes both sides by the same i; a mismatch ends this helper only, and
// the calling test goes on.
void expect_points(pwl_t *f, const std::vector<pwl_point_t> &want) {
    ASSERT_EQ(f->n_points, (int)want.size());
    for (size_t i = 0; i < want.size(); i++) {
        EXPECT_DOUBLE_EQ(f->points[i].x, want[i].x) << i;
        EXPECT_DOUBLE_EQ(f->points[i].y, want[i].y) << i;
        EXPECT_DOUBLE_EQ(f->points[i].slope, want[i].slope) << i;
        EXPECT_EQ(f->points[i].data, want[i].data) << i;
    }
}

// Random functions starting at 0. On the grid every coordinate is a small
// integer, so that equal values, equal slopes and crossings on breakpoints
// (the tie rules) come up often; otherwise the coordinates are real and some
// segments jump. Every segment has its own data.
struct generator {
    std::mt19937_64 rng;
    bool grid;
    // Keeps counting across calls of function(), so two functions drawn from one generator never
    // share data. That lets the checks tell from the data alone which operand a segment came from.
    long next_tag = 1;

    generator(unsigned seed, bool on_grid) : rng(seed), grid(on_grid) {}
    double real(double lo, double hi) {
        return std::uniform_real_distribution<double>(lo, hi)(rng);
    }
    long integer(long lo, long hi) { return std::uniform_int_distribution<long>(lo, hi)(rng); }

    // Draws 1 to max_segments segments. Each point is stored before x and y move on to the end of
    // its segment: a point (0, 1) with slope 2 and step 3 is followed by (3, 7). Steps are
    // positive, so the breakpoints strictly increase.
    pwl_t *function(int max_segments) {
        int n = (int)integer(1, max_segments);
        std::vector<pwl_point_t> p;
        // Every function starts at x = 0, which pwl_sum depends on: it aborts when its operands
        // start at different x.
        double x = 0, y = grid ? (double)integer(-4, 4) : real(-5, 5);
        for (int i = 0; i < n; i++) {
            double slope = grid ? (double)integer(-2, 2) : real(-3, 3);
            p.push_back({x, y, slope, tag(next_tag++)});
            double step = grid ? (double)integer(1, 3) : real(0.1, 3);
            y += slope * step;
            // Off the grid, about one segment in four ends with a jump, so the next one starts at
            // another height than the line before it reached.
            if (!grid && integer(0, 3) == 0)
                y += real(-2, 2);
            x += step;
        }
        return make(p);
    }
};

// Every breakpoint, the middle between neighbours, points beyond the last
// one and an even grid.
std::vector<double> samples(std::initializer_list<pwl_t *> fs) {
    // The fixed 0 keeps the list from being empty, so xs.back() is valid whatever functions are
    // passed.
    std::vector<double> xs{0.0};
    for (pwl_t *f : fs)
        for (int i = 0; i < f->n_points; i++)
            if (f->points[i].x >= 0)
                xs.push_back(f->points[i].x);
    std::sort(xs.begin(), xs.end());
    // Duplicates must go before the midpoints are taken, otherwise the middle of two equal
    // breakpoints would be that breakpoint again and not a point inside a segment. unique only
    // removes neighbours, hence the sort first.
    xs.erase(std::unique(xs.begin(), xs.end()), xs.end());
    double last = xs.back();
    std::vector<double> out = xs;
    for (size_t i = 0; i + 1 < xs.size(); i++)
        out.push_back((xs[i] + xs[i + 1]) / 2);
    // Past the last breakpoint the last segment goes on without end; the distant point shows up a
    // wrong final slope that would hardly be visible close by.
    for (double d : {0.5, 7.0, 100.0})
        out.push_back(last + d);
    for (int i = 0; i <= 200; i++)
        out.push_back((last + 2) * i / 200);
    return out;
}

// The tolerance is absolute for small values and relative for large ones: about 1e-7 around 0 and
// about 1e-4 around 1000. The second argument is the expected value and sets the scale.
bool near(double a, double b) {
    return std::fabs(a - b) <= 1e-7 * (1 + std::fabs(b));
}

// The result is sorted, never repeats a segment's data and slope, takes the
// better value of the two everywhere and the data of the segment that gives
// it wherever one function is clearly better.
void check_envelope(pwl_t *a, pwl_t *b, pwl_t *r, bool lower, const std::string &what) {
    for (int i = 1; i < r->n_points; i++) {
        // Equal neighbouring x are accepted here; only a step backwards fails.
        EXPECT_LE(r->points[i - 1].x, r->points[i].x) << what;
        EXPECT_FALSE(r->points[i - 1].data == r->points[i].data &&
                     r->points[i - 1].slope == r->points[i].slope)
            << what << " point " << i;
    }
    // Sampling at the breakpoints of r as well covers the crossings, which are breakpoints of
    // neither a nor b, and the midpoints on both sides of them.
    for (double t : samples({a, b, r})) {
        double va = value(a, t), vb = value(b, t);
        double want = lower ? std::min(va, vb) : std::max(va, vb);
        ASSERT_TRUE(near(value(r, t), want))
            << what << " t " << t << " got " << value(r, t) << " want " << want;
        // Close to a crossing, rounding may decide which function is ahead, so the data is
        // compared only where the gap is clear. The value check above still applies at those
        // points.
        if (std::fabs(va - vb) > 1e-6) {
            // The comparison with lower serves both directions. With va = 1 and vb = 3, va < vb is
            // true: for min it equals lower and picks a, for max it differs and picks b.
            pwl_t *winner = (va < vb) == lower ? a : b;
            EXPECT_EQ(pwl_lookup_data(r, t), pwl_lookup_data(winner, t)) << what << " t " << t;
        }
    }
}

TEST(Pwl, EnvelopesMatchDenseSampling) {
    for (unsigned seed = 1; seed <= 300; seed++) {
        // Even seeds give grid functions full of ties, odd seeds real coordinates with jumps. The
        // seed is part of the failure text, so a failing pair can be drawn again.
        generator g(seed, seed % 2 == 0);
        pwl_t *a = g.function(8);
        pwl_t *b = g.function(8);
        std::string what = "seed " + std::to_string(seed);
        pwl_t *lo = pwl_min(a, b);
        check_envelope(a, b, lo, true, what + " min");
        pwl_t *hi = pwl_max(a, b);
        check_envelope(a, b, hi, false, what + " max");
        // The inputs are values: neither operation changed them.
        pwl_t *a2 = pwl_dup(a);
        // Runs min again after both operations: had one of them altered an input, the result could
        // differ from lo. a2 was copied just before this call, so comparing it with a also shows
        // whether the call itself changed a.
        pwl_t *lo2 = pwl_min(a, b);
        expect_points(lo2, points_of(lo));
        expect_points(a2, points_of(a));
        for (pwl_t *f : {a, b, lo, hi, a2, lo2})
            pwl_free(f);
    }
}

TEST(Pwl, SumMatchesDenseSampling) {
    for (unsigned seed = 1; seed <= 300; seed++) {
        generator g(seed, seed % 2 == 0);
        pwl_t *a = g.function(8);
        pwl_t *b = g.function(8);
        pwl_t *r = pwl_sum(a, b);
        std::string what = "seed " + std::to_string(seed);
        // One point per distinct breakpoint of either, with the data of the
        // first function where both break.
        std::vector<double> xs;
        for (pwl_t *f : {a, b})
            for (int i = 0; i < f->n_points; i++)
                xs.push_back(f->points[i].x);
        std::sort(xs.begin(), xs.end());
        // Only exactly equal breakpoints fall together, as the shared start at 0 does, so the sum
        // must have exactly this many points.
        xs.erase(std::unique(xs.begin(), xs.end()), xs.end());
        ASSERT_EQ(r->n_points, (int)xs.size()) << what;
        for (int i = 0; i < r->n_points; i++) {
            double x = r->points[i].x;
            // Compared without tolerance: the sum has to take over the x of an operand unchanged.
            EXPECT_EQ(x, xs[(size_t)i]) << what;
            // a owns the point if one of its segments starts exactly at x, which also settles the
            // case where both break there. If a breaks at 0 and 3 and b at 0 and 5, the point at 5
            // lies inside a's segment from 3, so b owns it.
            pwl_t *owner = pwl_find_segment(a, x)->x == x ? a : b;
            EXPECT_EQ(r->points[i].data, pwl_lookup_data(owner, x)) << what << " x " << x;
        }
        // r need not be sampled itself, since its breakpoints were just shown to be those of a and
        // b.
        for (double t : samples({a, b}))
            ASSERT_TRUE(near(value(r, t), value(a, t) + value(b, t))) << what << " t " << t;
        for (pwl_t *f : {a, b, r})
            pwl_free(f);
    }
}

TEST(Pwl, LineEnvelopeMatchesDenseSampling) {
    for (unsigned seed = 1; seed <= 300; seed++) {
        generator g(seed, seed % 2 == 0);
        // Up to 12 lines from only 9 heights and 5 slopes on the grid make parallel and identical
        // lines frequent.
        int n = (int)g.integer(1, 12);
        std::vector<pwl_point_t> lines;
        for (int k = 0; k < n; k++)
            lines.push_back({0, g.grid ? (double)g.integer(-4, 4) : g.real(-5, 5),
                             g.grid ? (double)g.integer(-2, 2) : g.real(-2, 2), tag(k + 1)});
        pwl_t *r = pwl_create_linear_max(n, lines.data());
        std::string what = "seed " + std::to_string(seed);
        // The maximum of straight lines is convex, so its slopes must strictly rise from left to
        // right. An equal slope would mean that a parallel, lower line or a duplicate was kept.
        for (int i = 1; i < r->n_points; i++)
            EXPECT_LT(r->points[i - 1].slope, r->points[i].slope) << what;
        for (double t : samples({r})) {
            // Tracks the two highest values at t. For values 3, 5, 4 in turn, best ends at 5 and
            // second goes from 3 to 4, a lead of 1. The start value lies far below any line drawn
            // here, so the first line always becomes best.
            double best = -1e300, second = -1e300;
            void *data = nullptr;
            for (pwl_point_t &line : lines) {
                double v = pwl_point_eval(&line, t);
                if (v > best) {
                    second = best;
                    best = v;
                    data = line.data;
                } else {
                    second = std::max(second, v);
                }
            }
            ASSERT_TRUE(near(value(r, t), best)) << what << " t " << t;
            // Where two lines tie, either could supply the data, so it is checked only under a
            // clear lead. With a single line, second stays at -1e300 and the data is always
            // checked.
            if (best - second > 1e-6) {
                EXPECT_EQ(pwl_lookup_data(r, t), data) << what << " t " << t;
            }
        }
        pwl_free(r);
    }
}

TEST(Pwl, ShiftMatchesDenseSampling) {
    for (unsigned seed = 1; seed <= 200; seed++) {
        // Always on the grid: breakpoints are integers and shifts are multiples of one half, so
        // moved breakpoints are exact. The data check below has no tolerance, and a rounded
        // breakpoint could put a sample into the neighbouring segment.
        generator g(seed, true);
        pwl_t *f = g.function(8);
        double end = f->points[f->n_points - 1].x;
        // Shifts on breakpoints, between them and beyond the last one.
        double s = (double)g.integer(1, 2 * (long)end + 6) / 2;
        pwl_t *r = pwl_shift(f, s);
        std::string what = "seed " + std::to_string(seed) + " shift " + std::to_string(s);
        // A shift that lands inside a segment must cut it, so that the result starts at 0 and not
        // at a negative x.
        EXPECT_EQ(r->points[0].x, 0.0) << what;
        for (double t : samples({r})) {
            ASSERT_TRUE(near(value(r, t), value(f, t + s))) << what << " t " << t;
            EXPECT_EQ(pwl_lookup_data(r, t), pwl_lookup_data(f, t + s)) << what << " t " << t;
        }
        pwl_free(f);
        pwl_free(r);
    }
}

TEST(Pwl, SegmentSearch) {
    // A segment holds its own left end but not its right one: t = 2 belongs to the second segment,
    // 8.99 to the third and 9 to the last. A point left of all breakpoints goes to the first
    // segment.
    pwl_t *f = make({{0, 0, 1, tag(1)}, {2, 2, 0, tag(2)}, {5, 2, -1, tag(3)}, {9, -2, 0, tag(4)}});
    struct {
        double t;
        int segment;
    } cases[] = {{-1, 0}, {0, 0}, {1.5, 0}, {2, 1}, {3, 1}, {5, 2}, {8.99, 2}, {9, 3}, {100, 3}};
    for (auto c : cases) {
        EXPECT_EQ(pwl_find_segment(f, c.t), &f->points[c.segment]) << c.t;
        EXPECT_EQ(pwl_lookup(f, c.t), &f->points[c.segment]) << c.t;
        EXPECT_EQ(pwl_lookup_data(f, c.t), tag(c.segment + 1)) << c.t;
    }
    // The third segment starts at (5, 2) with slope -1, so at 7 it gives 2 - 2 = 0.
    EXPECT_DOUBLE_EQ(pwl_point_eval(&f->points[2], 7), 0.0);
    EXPECT_EQ(pwl_point_data(&f->points[3]), tag(4));
    pwl_t *one = make({{3, 1, 1, tag(7)}});
    for (double t : {-5.0, 3.0, 10.0})
        EXPECT_EQ(pwl_find_segment(one, t), &one->points[0]);
    pwl_t *empty = pwl_create_empty();
    EXPECT_EQ(pwl_find_segment(empty, 1.0), nullptr);
    for (pwl_t *g : {f, one, empty})
        pwl_free(g);
}

TEST(Pwl, CreationCopyAndInPlaceChanges) {
    pwl_t *e = pwl_create(nullptr);
    EXPECT_EQ(e->n_points, 0);
    pwl_free(e);
    array_t *a = array_alloc((int)sizeof(pwl_point_t), 0);
    e = pwl_create(a);
    EXPECT_EQ(e->n_points, 0);
    EXPECT_EQ(e->points, nullptr);
    pwl_free(e);
    for (double x : {5.0, 0.0, 2.0})
        array_insert_last(pwl_point_t, a, (pwl_point_t{x, x, 1, tag((long)x)}));
    // Must come before pwl_create_sorted, which reorders the array in place. That 5 is still the
    // first point shows that pwl_create does not sort.
    pwl_t *plain = pwl_create(a);
    EXPECT_EQ(plain->points[0].x, 5.0);
    pwl_t *sorted = pwl_create_sorted(a);
    expect_points(sorted, {{0, 0, 1, tag(0)}, {2, 2, 1, tag(2)}, {5, 5, 1, tag(5)}});
    EXPECT_EQ(array_fetch(pwl_point_t, a, 0).x, 0.0); // the array itself was sorted
    array_free(a);

    pwl_t *copy = pwl_dup(sorted);
    // Flips y and slope in place and leaves x and data alone. The copy taken before keeps its
    // values through this and the data change, so it shares no points with the original.
    pwl_negate(sorted);
    expect_points(sorted, {{0, 0, -1, tag(0)}, {2, -2, -1, tag(2)}, {5, -5, -1, tag(5)}});
    pwl_set_data(sorted, tag(9));
    for (int i = 0; i < 3; i++)
        EXPECT_EQ(sorted->points[i].data, tag(9));
    expect_points(copy, {{0, 0, 1, tag(0)}, {2, 2, 1, tag(2)}, {5, 5, 1, tag(5)}});
    for (pwl_t *f : {plain, sorted, copy})
        pwl_free(f);
}

TEST(Pwl, TieRulesAndFixedCases) {
    // Identical one-segment functions: one point, from the first.
    pwl_t *a = make({{0, 1, 1, tag(1)}});
    pwl_t *b = make({{0, 1, 1, tag(2)}});
    pwl_t *r = pwl_min(a, b);
    expect_points(r, {{0, 1, 1, tag(1)}});
    pwl_free(r);
    r = pwl_max(a, b);
    expect_points(r, {{0, 1, 1, tag(1)}});
    pwl_free(r);
    // A function given twice to max is its own envelope.
    r = pwl_max(a, a);
    expect_points(r, {{0, 1, 1, tag(1)}});
    pwl_free(r);

    // y = 1 + t against y = 3.
    pwl_t *three = make({{0, 3, 0, tag(3)}});
    // 1 + t reaches 3 at t = 2, where the constant takes over; the crossing becomes a breakpoint
    // that neither operand has.
    r = pwl_min(a, three);
    expect_points(r, {{0, 1, 1, tag(1)}, {2, 3, 0, tag(3)}});
    pwl_free(r);

    // A breakpoint that keeps the data and slope adds no point.
    pwl_t *straight = make({{0, 0, 1, tag(4)}, {2, 2, 1, tag(4)}});
    // Parallel to the other function and 100 above it, so min stays on one operand throughout and
    // only the redundant breakpoint at 2 is at stake.
    pwl_t *high = make({{0, 100, 1, tag(5)}});
    r = pwl_min(straight, high);
    expect_points(r, {{0, 0, 1, tag(4)}});
    pwl_free(r);

    // Equal at 0: the one falling faster is the lower one from there on.
    pwl_t *falling = make({{0, 1, -1, tag(6)}});
    r = pwl_min(a, falling);
    expect_points(r, {{0, 1, -1, tag(6)}});
    pwl_free(r);

    // A function whose first point lies above 0 is compared by its value at
    // 0: y = t (given from x = 10) is the lower one below 5.
    pwl_t *late = make({{10, 10, 1, tag(7)}});
    pwl_t *five = make({{0, 5, 0, tag(8)}});
    // Extended back to 0, the late function has the value 10 - 10 = 0, below 5. The result
    // therefore starts at (0, 0) and changes over at t = 5.
    r = pwl_min(late, five);
    expect_points(r, {{0, 0, 1, tag(7)}, {5, 5, 0, tag(8)}});
    pwl_free(r);

    // Empty operands give copies of the other one.
    pwl_t *empty = pwl_create_empty();
    for (pwl_t *(*op)(pwl_t *, pwl_t *) : {pwl_min, pwl_max, pwl_sum}) {
        r = op(empty, three);
        expect_points(r, {{0, 3, 0, tag(3)}});
        pwl_free(r);
        r = op(three, empty);
        expect_points(r, {{0, 3, 0, tag(3)}});
        pwl_free(r);
    }
    for (pwl_t *f : {a, b, three, straight, high, falling, late, five, empty})
        pwl_free(f);
}

TEST(Pwl, SumOfBreakpointsZeroThreeAndZeroFive) {
    pwl_t *a = make({{0, 0, 1, tag(1)}, {3, 3, 2, tag(2)}});
    pwl_t *b = make({{0, 1, 0, tag(3)}, {5, 1, -1, tag(4)}});
    // At 3 the values are 3 + 1 = 4 and the slopes 2 + 0 = 2. At 5 the first function has reached
    // 3 + 2 * 2 = 7, giving 7 + 1 = 8 with slope 2 - 1 = 1.
    pwl_t *r = pwl_sum(a, b);
    // At 3 the second function is still on its first segment; at 5 the first
    // function's last segment continues.
    expect_points(r, {{0, 1, 1, tag(1)}, {3, 4, 2, tag(2)}, {5, 8, 1, tag(4)}});
    pwl_free(r);
    // Swapping the operands changes only the data at 0, the one x where both break and the first
    // operand wins.
    r = pwl_sum(b, a);
    expect_points(r, {{0, 1, 1, tag(3)}, {3, 4, 2, tag(2)}, {5, 8, 1, tag(4)}});
    for (pwl_t *f : {a, b, r})
        pwl_free(f);
}

TEST(Pwl, LineEnvelopeFixedCases) {
    struct {
        const char *name;
        std::vector<pwl_point_t> lines;
        // Ordered by rising slope whatever the order of the input lines. For three lines in turn,
        // 3 meets 1 + t at 2, and 1 + t meets -4 + 3t at 2.5 with value 3.5. In the last case all
        // three lines equal 3 at t = 1, so the steepest takes over and 2 + t gets no segment.
        std::vector<pwl_point_t> want;
    } cases[] = {
        {"y = 2 and y = t",
         {{0, 2, 0, tag(1)}, {0, 0, 1, tag(2)}},
         {{0, 2, 0, tag(1)}, {2, 2, 1, tag(2)}}},
        {"equal at 0: the steeper", {{0, 1, 0, tag(1)}, {0, 1, 1, tag(2)}}, {{0, 1, 1, tag(2)}}},
        {"full tie: the first", {{0, 1, 1, tag(1)}, {0, 1, 1, tag(2)}}, {{0, 1, 1, tag(1)}}},
        {"a flatter line never returns",
         {{0, 5, 0, tag(1)}, {0, 4, -1, tag(2)}, {0, 0, 2, tag(3)}},
         {{0, 5, 0, tag(1)}, {2.5, 5, 2, tag(3)}}},
        {"three on top in turn",
         {{0, -4, 3, tag(1)}, {0, 1, 1, tag(2)}, {0, 3, 0, tag(3)}},
         {{0, 3, 0, tag(3)}, {2, 3, 1, tag(2)}, {2.5, 3.5, 3, tag(1)}}},
        {"equal at a crossing: the steeper",
         {{0, 0, 3, tag(1)}, {0, 2, 1, tag(2)}, {0, 3, 0, tag(3)}},
         {{0, 3, 0, tag(3)}, {1, 3, 3, tag(1)}}},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.name);
        pwl_t *r = pwl_create_linear_max((int)c.lines.size(), c.lines.data());
        expect_points(r, c.want);
        pwl_free(r);
    }
}

TEST(Pwl, ShiftFixedCases) {
    pwl_t *f = make({{0, 0, 1, tag(1)}, {2, 2, 0, tag(2)}, {5, 2, -1, tag(3)}});
    pwl_t *r = pwl_shift(f, 0);
    expect_points(r, points_of(f));
    // Even a shift by 0 returns a function with points of its own, so both can be freed.
    EXPECT_NE(r->points, f->points);
    pwl_free(r);
    // The shift ends exactly on the breakpoint at 2, so the first segment vanishes altogether and
    // leaves no piece of zero length at 0.
    r = pwl_shift(f, 2);
    expect_points(r, {{0, 2, 0, tag(2)}, {3, 2, -1, tag(3)}});
    pwl_free(r);
    // Cuts the first segment at 1, where its value is 1; the later breakpoints move from 2 and 5
    // to 1 and 4.
    r = pwl_shift(f, 1);
    expect_points(r, {{0, 1, 1, tag(1)}, {1, 2, 0, tag(2)}, {4, 2, -1, tag(3)}});
    pwl_free(r);
    pwl_t *empty = pwl_create_empty();
    r = pwl_shift(empty, 3);
    EXPECT_EQ(r->n_points, 0);
    for (pwl_t *g : {f, empty, r})
        pwl_free(g);
}

// Callback for pwl_print that undoes tag() and writes the number in angle brackets.
void print_tag(FILE *fp, void *data) {
    std::fprintf(fp, "<%ld>", (long)(std::intptr_t)data);
}

TEST(Pwl, Print) {
    // 3.125 is exact in binary, so two decimals are a true tie, which the expected text shows
    // rounded to the even digit, 3.12.
    pwl_t *f = make({{0, 1, 1, tag(1)}, {2.5, 3.125, -0.5, tag(22)}});
    char *text = nullptr;
    size_t size = 0;
    FILE *fp = open_memstream(&text, &size);
    pwl_print(fp, f, print_tag);
    // Without a callback the data is left out, but the space after the slope stays.
    pwl_print(fp, f, nullptr);
    // The stream has to be closed before text is read, since only a flush or close brings the
    // buffer and its size up to date. The buffer then belongs to the test, which frees it.
    std::fclose(fp);
    EXPECT_EQ(std::string(text), "0.00 1.00 1.00 <1>\n2.50 3.12 -0.50 <22>\n"
                                 "0.00 1.00 1.00 \n2.50 3.12 -0.50 \n");
    std::free(text);
    pwl_free(f);
}

// The anchors demand that the error output holds nothing else, and the line number is left open so
// that edits to the source do not break the tests. The message enters the pattern unescaped, so
// one with brackets or other special characters would need escaping.
std::string fatal(const char *message) {
    return std::string("^Fatal error: file pwl, line [0-9]+\n") + message + "\nAbort!\n$";
}

// Each fatal call runs in a child process, so the functions made here survive in the parent and
// are freed at the end.
TEST(PwlDeathTest, FatalCases) {
    pwl_t *a = make({{0, 0, 1, tag(1)}, {3, 3, 0, tag(2)}, {6, 3, 1, tag(3)}});
    pwl_t *b = make({{1, 0, 0, tag(4)}});
    pwl_t *empty = pwl_create_empty();
    // Gives the call a valid address, so that the count of 0 is the only thing wrong with it.
    pwl_point_t none{0, 0, 0, nullptr};
    EXPECT_DEATH(pwl_free(nullptr), fatal("pwl_free: no function"));
    EXPECT_DEATH(pwl_sum(a, b), fatal("pwl_sum: the functions start at different x"));
    EXPECT_DEATH(pwl_shift(a, -1), fatal("pwl_shift: negative shift"));
    EXPECT_DEATH(pwl_lookup_data(empty, 0), fatal("pwl_lookup_data: empty function"));
    EXPECT_DEATH(pwl_create_linear_max(0, &none), fatal("pwl_create_linear_max: no line left"));
    // Every ordered comparison with a NaN is false, so no segment can claim the point although the
    // function is not empty.
    EXPECT_DEATH(pwl_find_segment(a, std::nan("")),
                 fatal("pwl_find_segment: no segment holds the point"));
    for (pwl_t *f : {a, b, empty})
        pwl_free(f);
}

} // namespace
