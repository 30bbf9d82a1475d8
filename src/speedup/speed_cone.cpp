// The weight of a critical node from the shape of its critical fanin cone:
// each cone input is a point (its arrival, its margin); their spread and the
// angle of their rank regression tell what a re-decomposition can gain, the
// share of critical inputs and the area that would be duplicated what it
// costs.
#include "speedup/speedup.h"

#include "mapping/library.h"
#include "network/node_algebra.h"
#include "shell/shell.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <numeric>
#include <vector>

namespace {

// Reduces the critical fanin cone of a node to one weight and an area figure. speed_cone_weight
// runs the sequence: speed_cone_collect walks back from the node and passes each cone input to
// speed_cone_input, which adds a point, and the spread and rank slope of those points then give
// the weight. The root's arrival has to be in the points record before the walk, as each point is
// measured against it. The cone table marks expanded nodes and inputs alike, and speed_dup_area
// reads it partway through the collection.
std::vector<double> values_of(array_t *a) {
    std::vector<double> v((size_t)array_n(a));
    for (int i = 0; i < array_n(a); i++)
        v[(size_t)i] = array_fetch(double, a, i);
    return v;
}

// Ranks 1..n in ascending order; a run of equal values shares the mean of
// its ranks.
std::vector<double> ranks_of(const std::vector<double> &v) {
    std::vector<size_t> order(v.size());
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return v[a] < v[b]; });
    std::vector<double> rank(v.size());
    for (size_t i = 0; i < order.size();) {
        size_t j = i;
        while (j + 1 < order.size() && v[order[j + 1]] == v[order[i]])
            j++;
        // Positions i to j, counted from 0, hold ranks i+1 to j+1, whose mean is (i+j+2)/2. For 5,
        // 7, 7, 9 the run of sevens has i=1 and j=2, giving ranks 1, 2.5, 2.5, 4.
        double mean = (double)(i + j + 2) / 2.0;
        for (size_t k = i; k <= j; k++)
            rank[order[k]] = mean;
        i = j + 1;
    }
    return rank;
}

void record_input(node_t *input, speed_param *sp, speed_cone_points_t *points, int *critical,
                  int *inputs) {
    if (speed_is_critical(input, sp))
        (*critical)++;
    (*inputs)++;
    speed_cone_input(input, points);
}

} // namespace

void speed_cone_input(node_t *input, speed_cone_points_t *p) {
    delay_time_t arrival = delay_arrival_time(input);
    delay_time_t slack = delay_slack_time(input);
    double x = std::min(arrival.rise, arrival.fall);
    // Makes x + y equal to the root arrival minus the input's slack, so inputs of equal slack lie
    // on a falling line. With root arrival 10, input arrival 4 and slack 1, y is 10 - 1 - 4 = 5.
    double y = p->t - std::min(slack.rise, slack.fall) - x;
    p->min_x = std::min(p->min_x, x);
    p->max_x = std::max(p->max_x, x);
    p->min_y = std::min(p->min_y, y);
    array_insert_last(double, p->x, x);
    array_insert_last(double, p->y, y);
    p->sum_x += x;
    p->sum_y += y;
}

// Walks backwards in waves, at most sp->distance of them. The list holds the root and the critical
// nodes taken in; points where the walk stops become inputs and enter the cone table with value 0.
void speed_cone_collect(node_t *node, speed_param *sp, st_table *cone, speed_cone_points_t *points,
                        int *critical, int *inputs, double *dup_area) {
    int d = sp->distance;
    array_t *list = array_alloc(sizeof(node_t *), 0);
    array_insert_last(node_t *, list, node);
    // Values fall with depth: for distance 2 the root gets 3, the first wave 2, the second 1. The
    // second wave is not expanded, so its fanins outside the cone become inputs.
    st_insert(cone, node, d + 1);
    int wave_start = 0, wave_end = 1;
    bool added = true;
    while (d > 0 && added) {
        added = false;
        for (int w = wave_start; w < wave_end; w++) {
            node_t *n = array_fetch(node_t *, list, w);
            for (int i = 0; i < n->nin; i++) {
                node_t *f = n->fanin[i];
                if (node_function(f) != NODE_PI) {
                    if (st_is_member(cone, f))
                        continue;
                    // Only critical nodes are expanded. Any other internal fanin ends the walk and
                    // is counted as an input without touching the critical count.
                    if (speed_is_critical(f, sp)) {
                        st_insert(cone, f, d);
                        array_insert_last(node_t *, list, f);
                        added = true;
                    } else {
                        st_insert(cone, f, 0);
                        (*inputs)++;
                        speed_cone_input(f, points);
                    }
                } else if (!st_insert(cone, f, 0)) {
                    // st_insert returns 0 for a new key, so a primary input reached through
                    // several nodes gives one point.
                    record_input(f, sp, points, critical, inputs);
                }
            }
        }
        wave_start = wave_end;
        wave_end = array_n(list);
        d--;
    }
    // The area is taken before the fanins of the last wave enter the cone table. Later they would
    // pass as cone members and could be counted as duplicated. The table dup is only scratch space
    // here.
    st_table *dup = st_new_table(st_compare_pointers, st_hash_pointer);
    *dup_area = speed_dup_area(list, cone, dup, 4);
    st_release_table(dup);
    // The last wave was not expanded: its fanins are inputs, whatever they are.
    for (int w = wave_start; w < wave_end; w++) {
        node_t *n = array_fetch(node_t *, list, w);
        for (int i = 0; i < n->nin; i++)
            if (!st_is_member(cone, n->fanin[i])) {
                st_insert(cone, n->fanin[i], 0);
                record_input(n->fanin[i], sp, points, critical, inputs);
            }
    }
    array_free(list);
}

void speed_rank_slope(array_t *x, array_t *y, double x0, double y0, double *slope) {
    int n = array_n(x);
    if (array_n(y) != n) {
        std::fputs(" Arrays not of same size \n", zeberr);
        std::exit(-1);
    }
    std::vector<double> a = values_of(x), b = values_of(y);
    // Each sequence is shifted by one constant, which does not change the order of its values.
    for (int i = 0; i < n; i++) {
        a[(size_t)i] -= x0;
        b[(size_t)i] -= y0;
    }
    // The ranks of each sequence do not depend on how the other was sorted.
    std::vector<double> ra = ranks_of(a), rb = ranks_of(b);
    double sa = 0, sb = 0, sab = 0, saa = 0;
    for (int i = 0; i < n; i++) {
        sa += ra[(size_t)i];
        sb += rb[(size_t)i];
        sab += ra[(size_t)i] * rb[(size_t)i];
        saa += ra[(size_t)i] * ra[(size_t)i];
    }
    double nn = (double)n;
    *slope = (sab / nn - sa * sb / (nn * nn)) / std::sqrt(saa / nn - sa * sa / (nn * nn));
}

// Finds cone nodes that are also used outside the cone and so would have to be kept as a second
// copy, along with the cone members feeding them, and adds up their area.
double speed_dup_area(array_t *list, st_table *cone, st_table *dup, int mode) {
    (void)mode; // every caller counts gate area, else literals
    // Entry 0 is the root, which is not itself a candidate.
    for (int i = 1; i < array_n(list); i++) {
        node_t *x = array_fetch(node_t *, list, i);
        // A node already in dup has had its cone fanins walked, so starting from it again would
        // add nothing.
        if (st_is_member(dup, x) || node_num_fanout(x) <= 1)
            continue;
        bool leaves = false;
        lsGenerator gen;
        node_t *fanout;
        // A primary output counts as outside as well, because the cone is gathered through fanins
        // and holds none.
        foreach_fanout(x, gen, fanout) {
            if (!st_is_member(cone, fanout)) {
                leaves = true;
                break;
            }
        }
        if (!leaves)
            continue;
        // Only membership counts, so each node is walked once.
        std::vector<node_t *> wave{x};
        while (!wave.empty()) {
            std::vector<node_t *> next;
            for (node_t *n : wave)
                for (int k = 0; k < n->nin; k++)
                    if (st_is_member(cone, n->fanin[k]) && !st_insert(dup, n->fanin[k], 0))
                        next.push_back(n->fanin[k]);
            wave.swap(next);
        }
        st_insert(dup, x, 0);
    }
    double area = 0.0;
    st_generator *gen;
    node_t *n;
    st_foreach_item(dup, gen, &n, nullptr) {
        if (n->type != INTERNAL)
            continue;
        // An unmapped node has no gate, so its literal count stands in for the area.
        lib_gate_t *gate = lib_gate_of(n);
        area += gate != nullptr ? lib_gate_area(gate) : (double)node_num_literal(n);
    }
    return area;
}

// Returns 1 with a finite weight, or 0 with SPEED_HUGE when the points give no usable figure. The
// area is set in both cases. A low weight marks a promising node.
int speed_cone_weight(node_t *node, speed_param *sp, double *weight, int *area) {
    delay_time_t arrival = delay_arrival_time(node);
    speed_cone_points_t points;
    points.t = std::max(arrival.rise, arrival.fall);
    points.x = array_alloc(sizeof(double), 0);
    points.y = array_alloc(sizeof(double), 0);
    int critical = 0, inputs = 0;
    double dup_area = 0.0;
    *area = 0;
    st_table *cone = st_new_table(st_compare_pointers, st_hash_pointer);
    speed_cone_collect(node, sp, cone, &points, &critical, &inputs, &dup_area);
    st_release_table(cone);
    *area = (int)std::nearbyint(dup_area);

    const double pi = std::acos(-1.0);
    double w = -1.0, spread = 0.0, angle = -pi;
    int n = inputs;
    // With fewer than three inputs w stays at -1, which leads to the return of 0 below.
    if (n >= 3) {
        double mean_x = points.sum_x / n, mean_y = points.sum_y / n;
        double sum = 0.0;
        for (int i = 0; i < array_n(points.x); i++) {
            double dx = array_fetch(double, points.x, i) - mean_x;
            double dy = array_fetch(double, points.y, i) - mean_y;
            sum += dy * dy + dx * dx;
        }
        spread = std::sqrt(sum) / n;
        // Equal arrivals all share one rank, so the rank variance used as divisor in
        // speed_rank_slope would be zero. The angle is set to a right angle directly.
        if (points.max_x == points.min_x) {
            angle = pi / 2;
        } else {
            double slope;
            speed_rank_slope(points.x, points.y, points.min_x, points.min_y, &slope);
            angle = std::atan(slope);
        }
        // The factor peaks at 3 for 45 degrees, where both branches meet, and is 2 at 0 and at 90
        // degrees. Towards -90 degrees it would reach 0, so the floor of 0.3 keeps w positive
        // wherever there is spread.
        double f = angle > pi / 4 ? 4 - 4 * angle / pi : 4 * angle / pi + 2;
        f = std::max(f, 0.3);
        double s = spread / sp->distance;
        w = f * s * s;
    }
    if (sp->debug)
        std::fprintf(zebout, "%-10s T_comp =(%4.0f:%4.2f) Area = %d   %3d d_fanin inputs \n",
                     node_name(node), angle * 180.0 / pi, spread, *area, array_n(points.x));
    array_free(points.x);
    array_free(points.y);

    // The share of critical inputs raises the weight. With f = 2, spread 6 and distance 3, w is 2
    // * 2 * 2 = 8; if half the inputs are critical, the weight is 0.5 * 1000 / 8 = 62.5.
    double ratio = inputs > 0 ? (double)critical / inputs : 1.0;
    // A spread of zero gives w = 0 and is refused like a cone with too few inputs.
    if (w > 0) {
        *weight = ratio * 1000.0 / w;
        return 1;
    }
    *weight = SPEED_HUGE;
    return 0;
}
