// Minimization of a node function without its OFF-set: the drivers over
// reduced offsets, and the bounded unate complement.
#include "twolevel/calder.h"
#include "twolevel/driver_steps.h"

#include "foundation/contain.h"
#include "foundation/unate.h"

#include <climits>

namespace {

inline int nb() {
    return cube_layout.n_bits;
}

} // namespace

// Picks the driver for a node function given by F and D alone. Types 0 and 1 run the drivers
// below, which take over F and leave D to the caller; a type outside 0 to 2 ends in util_fail.
set_family_t *minimize(set_family_t *F, set_family_t *D, int type) {
    switch (type) {
    case 0:
        return nc_calder_minimize(F, D);
    case 1:
        return nc_primes(F, D);
    case 2:
        return ro_minimize(F, D);
    default:
        util_fail("minimize", "Wrong minimize type");
    }
}

// Follows the loop of calder_minimize, but without an OFF-set: the nc_ steps run between ro_setup
// and ro_cleanup instead. It takes over F, works on a copy of D, and keeps its own copy of a
// cheaper cover, because a later pass can end worse than an earlier one.
set_family_t *nc_calder_minimize(set_family_t *F, set_family_t *D) {
    // Node functions have no multiple-valued part: for them (and for the rest
    // of the run) sparsify and output unravelling are off.
    if (nb() - 2 * cube_layout.n_binary_vars <= 1) {
        // With two bits per binary variable, 5 binary variables and one further part give 11 - 10
        // = 1 and land here.
        calder_switches.skip_sparsify = 1;
        calder_switches.unravel_outputs = 0;
    }
    set_family_t *Dp = sf_dup(D);
    // Closed by ro_cleanup at the end, so a new early return in between would have to call that
    // too.
    ro_setup(F, Dp, 1, 3, nb());
    cost_t cost, best;
    F = driver_prepare_onset(F, &cost);
    long start = util_cpu_msec();
    // Covers of up to 6 cubes take the small variant. The null stands for the second family that
    // nc_reduce supplies later; no reduction has run yet.
    F = F->count < 7 ? nc_expand_small(F, 0) : nc_expand(F, nullptr, 0);
    trace_step(start, STEP_EXPAND, F, &cost);
    F = driver_irredundant(F, Dp, &cost);
    if (!calder_switches.expand_only) {
        set_family_t *E = driver_take_essentials(&F, &Dp, &cost);
        // Every cover cheaper than this first one replaces the best kept so
        // far, whether or not it beats that one.
        cost_t reference;
        cover_cost(F, &reference);
        // After the essentials were taken, cost may describe them, so it is reset to the cost of F
        // before the loop compares against it.
        cost_copy(&reference, &cost);
        set_family_t *Fbest = sf_dup(F);
        auto keep_if_cheaper = [&]() {
            cost_t c;
            cover_cost(F, &c);
            // Ties in cubes are settled by the input cost, not the total. Against a reference of
            // 10 cubes with in = 40, covers of 9 cubes or of 10 with in = 38 are kept; an equal
            // one isn't.
            if (c.cubes < reference.cubes || (c.cubes == reference.cubes && c.in < reference.in)) {
                sf_free(Fbest);
                Fbest = sf_dup(F);
            }
        };
        bool single = false;
        do {
            do {
                cost_copy(&cost, &best);
                // Handed from nc_reduce to the nc_expand of the same pass, so the two calls belong
                // together.
                set_family_t *Fold;
                start = util_cpu_msec();
                F = nc_reduce(F, &Fold, Dp);
                trace_step(start, STEP_REDUCE, F, &cost);
                start = util_cpu_msec();
                F = nc_expand(F, Fold, 0);
                trace_step(start, STEP_EXPAND, F, &cost);
                // A single cube leaves no other cube to trade parts with, so both loops end. The
                // break leaves just the inner one, hence the flag.
                if (F->count == 1) {
                    single = true;
                    break;
                }
                F = driver_irredundant(F, Dp, &cost);
                keep_if_cheaper();
            } while (cost.cubes < best.cubes);
            if (single)
                break;
            cost_copy(&cost, &best);
            if (calder_switches.gasp_by_newprimes) {
                F = nc_gasp_newprimes(F, Dp, &cost);
                keep_if_cheaper();
                if (cost.cubes >= best.cubes)
                    break;
            } else {
                F = nc_gasp_improve(F, Dp, &cost);
                keep_if_cheaper();
            }
        } while (cost.cubes < best.cubes || (cost.cubes == best.cubes && cost.total < best.total));
        // Needed for the single-cube exit, which skips the calls inside the loops. After it F can
        // go, since Fbest is a separate copy.
        keep_if_cheaper();
        sf_free(F);
        F = sf_append(Fbest, E);
        if (calder_switches.trace_steps)
            print_cover_cost(F, "ADJUST     ");
    }
    sf_free(Dp);
    if (!calder_switches.skip_sparsify)
        F = nc_sparsify(F, D);
    ro_cleanup();
    return F;
}

namespace {

// Whether c is prime in F ∪ D: no part can be added inside them.
bool prime_within(const util_word_t *c, set_t *FD) {
    // Raising one part at a time is enough: a larger cube inside F ∪ D would also contain c plus
    // one of its extra parts.
    set_t up = set_new(nb());
    bool prime = true;
    for (int b = 0; b < nb() && prime; b++) {
        if (set_member(c, b))
            continue;
        set_copy(up, c);
        set_insert(up, b);
        prime = !cube_is_covered(FD, up);
    }
    set_free(up);
    return prime;
}

// The essential test holds for primes only: a cube that is not prime, or
// that repeats an earlier cube, would be taken out as essential and come
// back unexpanded (or twice) in the result.
void mark_essential_candidates(set_family_t *F, set_family_t *D) {
    set_t *FD = cube_list_from_2covers(F, D);
    for (int k = 0; k < F->count; k++) {
        set_t p = sf_set(F, k);
        bool repeat = false;
        // Looks at earlier cubes only, so the first of several equal cubes stays a candidate: in
        // A, B, A the third is ruled out.
        for (int j = 0; j < k && !repeat; j++)
            repeat = setp_equal(sf_set(F, j), p);
        if (!repeat && prime_within(p, FD))
            set_put_flag(p, CUBE_REL_ESSENTIAL);
        else
            set_reset_flag(p, CUBE_REL_ESSENTIAL);
        set_reset_flag(p, CUBE_NOT_ESSENTIAL);
    }
    cube_list_free(FD);
}

} // namespace

// Makes a single pass with no cost loop: essentials out, one reduction, one expansion, one
// redundancy check, essentials back. Takes over F and leaves D alone, as the essential step works
// on the copy.
set_family_t *nc_primes(set_family_t *F, set_family_t *D) {
    set_family_t *Dp = sf_dup(D);
    ro_setup(F, Dp, 1, 3, nb());
    // Must come before essential, which relies on these marks for its candidates.
    mark_essential_candidates(F, Dp);
    cost_t cost;
    long start = util_cpu_msec();
    set_family_t *E = essential(&F, &Dp);
    trace_step(start, STEP_ESSEN, E, &cost);
    set_family_t *Fold;
    start = util_cpu_msec();
    F = nc_reduce(F, &Fold, Dp);
    trace_step(start, STEP_REDUCE, F, &cost);
    // A reduced cube may no longer be prime, so marks from before the reduction can't be kept.
    for (int k = 0; k < F->count; k++)
        set_reset_flag(sf_set(F, k), CUBE_PRIME);
    start = util_cpu_msec();
    F = nc_expand(F, Fold, 0);
    if (calder_switches.trace_steps)
        print_step_time(F, "PRIMES     ", util_cpu_msec() - start);
    if (F->count > 1) {
        start = util_cpu_msec();
        F = irredundant(F, Dp);
        if (calder_switches.trace_steps)
            print_step_time(F, "IRRED_TIME     ", util_cpu_msec() - start);
    }
    F = sf_append(F, E);
    if (calder_switches.trace_steps)
        print_cover_cost(F, "ADJUST     ");
    sf_free(Dp);
    ro_cleanup();
    return F;
}

// Column chooser passed to unate_complement_limited. A result of -1 means no column was found
// under the restriction, and the run stops rather than index with it.
int ncp_abs_select_restricted(const set_family_t *F, const util_word_t *restriction) {
    int best = sf_heaviest_column(F, restriction);
    if (best == -1)
        calder_fatal("ncp_abs_select_restricted: should not have best_var == -1");
    return best;
}

// LONG_MAX leaves the second bound open, so limit is the one that counts.
set_family_t *bounded_unate_complement(set_family_t *F, int limit) {
    return unate_complement_limited(F, limit, LONG_MAX, ncp_abs_select_restricted);
}

// Complements a cube list whose cubes start at T[2] and end at a null, with T[0] holding parts
// common to them all. Lists of no cube, a covering cube or one cube are answered directly; the
// rest go through the unate family form.
set_family_t *bounded_unate_list_complement(set_t *T, int limit) {
    set_family_t *R = sf_new(0, nb());
    if (T[2] == nullptr) {
        if (limit >= 0)
            R = sf_add_set(R, cube_layout.full_cube);
        return R;
    }
    // A cube that is full together with T[0] covers everything, so the complement is the still
    // empty R.
    for (set_t *p = T + 2; *p != nullptr; p++)
        if (cube_union_full(*p, T[0]))
            return R;
    // T[2] isn't null here, so T[3] is at worst the terminator. The actual cube is T[0] joined
    // with T[2].
    if (T[3] == nullptr) {
        sf_free(R);
        set_t c = set_or(set_new(nb()), T[0], T[2]);
        R = cube_complement(c);
        set_free(c);
        if (limit < 1)
            R->count = 0;
        return R;
    }
    sf_free(R);
    cube_list_count_parts(T);
    set_family_t *fam = bounded_unate_complement(unate_cover_to_family(T), limit);
    R = unate_family_to_cover(fam);
    sf_free(fam);
    return R;
}
