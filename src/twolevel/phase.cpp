// Output phase assignment: applying a phase to a PLA, and choosing one by
// minimizing the function with every output doubled by its complement.
#include "foundation/unate.h"
#include "twolevel/calder.h"
#include "twolevel/layout_shape.h"
#include "twolevel/pla.h"

#include <cstdio>
#include <string>
#include <utility>

namespace {

// The per-output and exact settings of the last call; they outlive it.
int opo_repeated = 0;
int opo_exact = 0;

// Read anew on each call, because layout_rebuild changes the width in the middle of
// output_phase_setup.
inline int nb() {
    return cube_layout.n_bits;
}

// The output variable's mask, or an empty set when the layout has none.
set_t output_mask() {
    // Both branches return a new set, so the caller frees the result either way.
    int ov = cube_layout.output_var;
    return ov >= 0 ? set_dup(cube_layout.var_mask[ov]) : set_new(nb());
}

// Cubes over the grown layout; the sets of each output j >= first carry the
// twin part j + n.
struct doubling {
    int first_bit; // the output variable's first part
    // s counts the outputs before doubling and n is s - first. With s = 3 and first = 1, n is 2,
    // and outputs 1 and 2 get the twins 3 and 4.
    int first, s, n;
    // outputs points into the layout and is not freed; inputs_mask belongs to output_phase_setup,
    // which frees it.
    set_t outputs, inputs_mask;

    // c's inputs and the twins of its outputs first.. (whether it had any).
    bool twins_of(set_t t, const util_word_t *c) const {
        set_clear(t, cube_layout.n_bits);
        set_and(t, c, inputs_mask);
        bool any = false;
        for (int j = first; j < s; j++)
            if (set_member(c, first_bit + j)) {
                set_insert(t, first_bit + j + n);
                any = true;
            }
        // On false, t has an empty output field and must not be added to a cover.
        return any;
    }
};

// Two cubes share a point exactly when their distance is zero, so the first such pair settles the
// answer. An empty family meets nothing.
bool meets(const set_family_t *A, const set_family_t *B) {
    for (int i = 0; i < A->count; i++)
        for (int j = 0; j < B->count; j++)
            if (cube_distance_zero(sf_set(A, i), sf_set(B, j)))
                return true;
    return false;
}

void print_phase_line(const util_word_t *phase) {
    std::printf("# phase is %s\n", cube_text(phase));
}

// The choice family of the outputs low..high: each set a choice of cubes of F
// (the removable ones q, less those an output in its chosen phase needs).
set_family_t *opo_product(const set_family_t *F, const util_word_t *q, int first_bit, int n,
                          int low, int high, int level) {
    int m = F->count;
    // Set 0 lists what can go if the output is positive, set 1 if it is negative. With four
    // removable cubes, of which 0 and 1 feed the output and 2 feeds its twin, set 0 becomes {2, 3}
    // and set 1 becomes {0, 1, 3}.
    if (low == high) {
        set_family_t *R = sf_new(2, m);
        set_t keep_positive = set_copy(sf_set(R, 0), q);
        set_t keep_negative = set_copy(sf_set(R, 1), q);
        R->count = 2;
        for (int k = 0; k < m; k++) {
            const util_word_t *c = sf_set(F, k);
            if (set_member(c, first_bit + low))
                set_remove(keep_positive, k);
            if (set_member(c, first_bit + low + n))
                set_remove(keep_negative, k);
        }
        // A single output decided alone still takes the larger choice.
        if (level == 0 && set_count(keep_negative) > set_count(keep_positive)) {
            // opo_select reads only set 0, so a larger negative choice has to move there. On equal
            // counts the positive one stays.
            set_copy(keep_positive, keep_negative);
            R->count = 1;
        }
        return R;
    }
    // Halving ends in single outputs: 0..2 splits into 0..1 and 2..2. The caller must pass low <=
    // high, as an empty range never reaches the case above.
    int middle = (low + high) / 2;
    set_family_t *left = opo_product(F, q, first_bit, n, low, middle, level + 1);
    set_family_t *right = opo_product(F, q, first_bit, n, middle + 1, high, level + 1);
    // A cube can be dropped only if both halves do without it, so each choice on the left is
    // intersected with each on the right. The last argument is true only for the outermost
    // product, of which opo_select uses just the first set.
    set_family_t *R = sf_pairwise_intersect(left, right, level == 0);
    if (calder_switches.trace_steps) {
        std::printf("# OPO[%d]: %4d = %4d x %4d, time = %s\n", level, R->count, left->count,
                    right->count, util_format_msec(util_cpu_msec()));
        std::fflush(stdout);
    }
    sf_free(left);
    sf_free(right);
    return R;
}

} // namespace

// Each cube is split by two masks. P selects the positive outputs and N the negative ones, both
// with all inputs. For phase 101, a cube of F with outputs 110 goes to the new F as 100 and to the
// new R as 010. The record's phase must be set beforehand and is left in place.
void apply_phase(pla_t *PLA) {
    set_t O = output_mask();
    set_t P = PLA->phase;
    set_t N = set_new(nb());
    set_t t = set_new(nb());
    // N becomes the negative outputs plus all the input parts; t is only borrowed here and serves
    // as scratch for put afterwards.
    set_diff(N, O, P);
    set_diff(t, cube_layout.full_cube, O);
    set_or(N, N, t);
    // A source cube adds at most one cube to each family, so the sum of the counts is enough room
    // for either.
    set_family_t *on = sf_new(PLA->F->count + PLA->R->count, nb());
    set_family_t *off = sf_new(PLA->F->count + PLA->R->count, nb());
    auto put = [&](set_family_t *&to, const util_word_t *c, const util_word_t *mask) {
        set_clear(t, nb());
        set_and(t, c, mask);
        // A cube left without outputs under the mask covers nothing and is dropped.
        if (!setp_disjoint(t, O))
            to = sf_add_set(to, t);
    };
    for (int k = 0; k < PLA->F->count; k++) {
        put(on, sf_set(PLA->F, k), P);
        put(off, sf_set(PLA->F, k), N);
    }
    for (int k = 0; k < PLA->R->count; k++) {
        put(off, sf_set(PLA->R, k), P);
        put(on, sf_set(PLA->R, k), N);
    }
    sf_free(PLA->F);
    sf_free(PLA->R);
    PLA->F = on;
    PLA->R = off;
    set_free(O);
    set_free(N);
    set_free(t);
}

void phase_minimize(pla_t *PLA) {
    long start = util_cpu_msec();
    const char *label;
    if (opo_exact) {
        // An output taken in negative phase has its old ON-set as OFF-set, and
        // that may meet the don't-cares; the primes of the exact minimizer
        // cover those free points, so it gets the OFF-set without them.
        set_family_t *off = meets(PLA->R, PLA->D) ? cover_sharp(PLA->R, PLA->D) : PLA->R;
        set_family_t *G = calder_exact_minimize(PLA->F, PLA->D, off, 1);
        // off is freed only when cover_sharp made it; otherwise it is the record's own R.
        if (off != PLA->R)
            sf_free(off);
        sf_free(PLA->F);
        PLA->F = G;
        label = "EXACT";
    } else {
        PLA->F = calder_minimize(PLA->F, PLA->D, PLA->R);
        label = "CALDER  ";
    }
    if (calder_switches.trace_summary)
        print_step_time(PLA->F, label, util_cpu_msec() - start);
}

// The order matters: the old width and part count are read first, then the layout is rebuilt, and
// only then are the masks and the widened covers made. first equal to the number of outputs is
// allowed and adds no twins.
void output_phase_setup(pla_t *PLA, int first) {
    int ov = cube_layout.output_var;
    if (ov < 0)
        calder_fatal("output_phase_setup: must have an output");
    int s = layout_parts(ov);
    if (first < 0 || first > s)
        calder_fatal("output_phase_setup: first output out of range");
    int n = s - first;
    // The new columns start at this old width, so they line up with the added output parts only if
    // the output variable is the last one in the layout.
    int old_bits = nb();
    if ((long)old_bits + n > SET_MAX_ELEMENTS)
        calder_fatal("output_phase_setup: the doubled outputs do not fit in a cube");

    layout_shape_t shape = layout_shape();
    int &size = shape.size[ov];
    // A size may be stored negative, so it grows away from zero and keeps its sign: with n = 2, 3
    // becomes 5 and -3 becomes -5.
    size = size < 0 ? size - n : size + n;
    layout_rebuild(shape);

    doubling d;
    d.first_bit = cube_layout.var_first_bit[ov];
    d.first = first;
    d.s = s;
    d.n = n;
    d.outputs = cube_layout.var_mask[ov];
    d.inputs_mask = set_diff(set_new(nb()), cube_layout.full_cube, d.outputs);
    set_family_t *F = sf_add_columns(PLA->F, old_bits, n);
    set_family_t *R = sf_add_columns(PLA->R, old_bits, n);
    set_family_t *D = sf_add_columns(PLA->D, old_bits, n);
    set_family_t *on = sf_new(F->count + R->count, nb());
    set_family_t *off = sf_new(F->count + R->count, nb());
    set_family_t *dc = sf_new(D->count, nb());
    set_t t = set_new(nb());
    // With three outputs and first = 0, a cube of F with outputs 011 enters on as 011000 and off
    // as 000011. The next loop does the reverse for R, which makes each twin the complement of its
    // output.
    for (int k = 0; k < F->count; k++) {
        on = sf_add_set(on, sf_set(F, k));
        if (d.twins_of(t, sf_set(F, k)))
            off = sf_add_set(off, t);
    }
    for (int k = 0; k < R->count; k++) {
        off = sf_add_set(off, sf_set(R, k));
        if (d.twins_of(t, sf_set(R, k)))
            on = sf_add_set(on, t);
    }
    for (int k = 0; k < D->count; k++) {
        const util_word_t *c = sf_set(D, k);
        // A don't-care point is free in either phase, so output and twin share one cube here
        // instead of being split.
        set_copy(t, c);
        for (int j = first; j < s; j++)
            if (set_member(c, d.first_bit + j))
                set_insert(t, d.first_bit + j + n);
        dc = sf_add_set(dc, t);
    }
    sf_free(F);
    sf_free(R);
    sf_free(D);
    set_free(t);
    set_free(d.inputs_mask);
    PLA->F = on;
    PLA->R = off;
    PLA->D = dc;
}

set_family_t *opo_select(set_t phase, set_family_t *F, set_family_t *D, set_family_t *R,
                         int first) {
    (void)D;
    (void)R;
    int ov = cube_layout.output_var;
    int first_bit = cube_layout.var_first_bit[ov];
    // The layout is already doubled and holds first + 2n output parts: 5 parts with first = 1 give
    // n = 2.
    int n = (layout_parts(ov) - first) / 2;
    int m = F->count;

    // Cubes that feed an output below the decided ones always stay.
    set_t q = set_fill(set_new(m), m);
    for (int k = 0; k < m; k++)
        for (int j = 0; j < first; j++)
            if (set_member(sf_set(F, k), first_bit + j)) {
                set_remove(q, k);
                break;
            }
    set_t removed = set_new(m);
    // With nothing to decide no cube is removed, and opo_product is not called with an empty
    // range.
    if (n > 0) {
        set_family_t *choices = opo_product(F, q, first_bit, n, first, first + n - 1, 0);
        if (choices->count > 0)
            set_copy(removed, sf_set(choices, 0));
        sf_free(choices);
    }
    set_family_t *kept = sf_new(m, nb());
    for (int k = 0; k < m; k++)
        if (!set_member(removed, k))
            kept = sf_add_set(kept, sf_set(F, k));

    // The parts of F that the kept cover misses.
    set_family_t *missed = complement(cube_list_from_cover(kept));
    // r gathers the parts of every overlap between a cube of F and the missed points, so its
    // output bits show which outputs the kept cover no longer implements in full.
    set_t r = set_new(nb());
    set_t t = set_new(nb());
    for (int k = 0; k < m; k++)
        for (int i = 0; i < missed->count; i++)
            if (cube_distance_zero(sf_set(F, k), sf_set(missed, i))) {
                set_and(t, sf_set(F, k), sf_set(missed, i));
                set_or(r, r, t);
            }
    for (int j = first; j < first + n; j++)
        if (set_member(r, first_bit + j)) {
            // One of the two phases must survive for each output; if both the output and its twin
            // lost points, neither can be implemented.
            if (set_member(r, first_bit + j + n))
                calder_fatal("error in output phase assignment");
            // The output itself is incomplete but its twin is whole, so it is taken in negative
            // phase.
            set_remove(phase, first_bit + j);
        }
    set_free(q);
    set_free(removed);
    set_free(r);
    set_free(t);
    sf_free(missed);
    sf_free(F);
    return kept;
}

set_t opo(pla_t *PLA, int first, const util_word_t *phase) {
    // Made before the doubling, so it has the caller's width. The first parts of the output
    // variable keep their positions, which lets opo_select clear bits in it directly.
    set_t result = set_dup(cube_layout.full_cube);
    pla_t *work = pla_new();
    // Setup and minimization replace the covers they work on, so they get copies and the caller's
    // record stays usable for another call.
    work->F = sf_dup(PLA->F);
    work->D = sf_dup(PLA->D);
    work->R = sf_dup(PLA->R);
    if (phase != nullptr) {
        work->phase = set_dup(phase);
        apply_phase(work);
    }
    // The shape must be saved before output_phase_setup changes the layout, as the rebuild at the
    // end depends on it.
    layout_shape_t shape = layout_shape();
    long start = util_cpu_msec();
    output_phase_setup(work, first);
    if (calder_switches.trace_summary)
        print_step_time(work->F, "OPO-SETUP ", util_cpu_msec() - start);
    phase_minimize(work);
    start = util_cpu_msec();
    work->F = opo_select(result, work->F, work->D, work->R, first);
    if (calder_switches.trace_summary)
        print_step_time(work->F, "OPO       ", util_cpu_msec() - start);
    pla_free(work);
    layout_rebuild(shape);
    return result;
}

// Pass i doubles outputs i and up but adopts only the decision for output i. Lower outputs enter
// with the phase already chosen for them, so later choices build on earlier ones. The covers in
// PLA are not changed, and its phase must exist before the call.
void opo_loop(pla_t *PLA) {
    int ov = cube_layout.output_var;
    if (ov < 0)
        calder_fatal("output_phase_setup: must have an output");
    int first_bit = cube_layout.var_first_bit[ov];
    int s = layout_parts(ov);
    for (int i = 0; i < s; i++) {
        set_t p = opo(PLA, i, PLA->phase);
        if (!set_member(p, first_bit + i))
            set_remove(PLA->phase, first_bit + i);
        if (calder_switches.trace_steps || calder_switches.trace_summary) {
            std::printf("\nOPO loop for output #%d\n", i);
            std::printf("PLA->phase is %s\n", cube_text(PLA->phase));
            std::printf("phase      is %s\n", cube_text(p));
        }
        set_free(p);
    }
}

void phase_assignment(pla_t *PLA, int options) {
    calder_switches.skip_sparsify = (options & PHASE_SKIP_SPARSIFY) != 0;
    opo_repeated = (options & PHASE_PER_OUTPUT) != 0;
    opo_exact = (options & PHASE_EXACT) != 0;
    if (PLA->phase != nullptr)
        set_free(PLA->phase);
    if (opo_repeated) {
        PLA->phase = set_dup(cube_layout.full_cube);
        opo_loop(PLA);
    } else {
        // All outputs are decided together in a single doubled minimization.
        PLA->phase = opo(PLA, 0, nullptr);
    }
    // Cleared before the final minimization, so PHASE_SKIP_SPARSIFY affects only the runs that
    // choose the phase.
    calder_switches.skip_sparsify = 0;
    apply_phase(PLA);
    phase_minimize(PLA);
}

void phase_exhaustive(pla_t *PLA, int first, int last, int exact) {
    int ov = cube_layout.output_var;
    if (ov < 0)
        calder_fatal("phase_exhaustive: must have an output");
    int s = layout_parts(ov);
    if (first < 0 || last >= s || first > last)
        calder_fatal("phase_exhaustive: the output range is not within the outputs");
    // The limit keeps the shift that computes combinations within an unsigned 64-bit value.
    if (last - first + 1 > 62)
        calder_fatal("phase_exhaustive: more than 62 outputs to try in every phase");
    int first_bit = cube_layout.var_first_bit[ov];
    opo_exact = exact;
    if (PLA->phase != nullptr)
        set_free(PLA->phase);
    PLA->phase = nullptr;
    // The starting best is the unminimized function with all outputs positive. A trial replaces it
    // only with strictly fewer cubes, so the earlier one wins a tie.
    set_t best_phase = set_dup(cube_layout.full_cube);
    set_family_t *bestF = sf_dup(PLA->F), *bestD = sf_dup(PLA->D), *bestR = sf_dup(PLA->R);
    // last is included: outputs 1..3 give 8 combinations.
    unsigned long long combinations = 1ULL << (last - first + 1);
    for (unsigned long long k = 0; k < combinations; k++) {
        // The trial overwrites the record's covers, so these copies are what the next trial starts
        // from.
        set_family_t *F = sf_dup(PLA->F), *D = sf_dup(PLA->D), *R = sf_dup(PLA->R);
        set_t phase = set_dup(cube_layout.full_cube);
        unsigned long long value = k;
        // The lowest bit of k belongs to last. For outputs 1..3, k = 5 is binary 101 and makes
        // only output 2 negative; k = 0 makes all three negative.
        for (int o = last; o >= first; o--) {
            if ((value & 1) == 0)
                set_remove(phase, first_bit + o);
            value >>= 1;
        }
        PLA->phase = phase;
        apply_phase(PLA);
        print_phase_line(phase);
        calder_switches.trace_summary = 1;
        phase_minimize(PLA);
        // The better of the trial and the best so far is kept, the other
        // freed, and the record goes back to the copies of its covers.
        if (bestF->count > PLA->F->count) {
            std::swap(bestF, PLA->F);
            std::swap(bestD, PLA->D);
            std::swap(bestR, PLA->R);
            // Swapped along with the covers, so that phase holds the losing set when it is freed
            // below.
            std::swap(best_phase, phase);
        }
        pla_replace_covers(PLA, F, D, R);
        set_free(phase);
        // The set was just freed or is now best_phase, so the record must not keep pointing to it.
        PLA->phase = nullptr;
    }
    pla_replace_covers(PLA, bestF, bestD, bestR);
    PLA->phase = best_phase;
}
