// The steps around expand and irredundant: essential primes, reduction of
// each cube to the smallest cube holding what only it covers (the recursion
// itself lives with the other cube-list recursions), the last-gasp
// perturbations and sparsify.
#include "twolevel/calder.h"
#include "twolevel/driver_steps.h"

#include "foundation/contain.h"

#include <vector>

namespace {

// Shrinks, perturbs and thins a cover between expansions: essentials move into D, cubes are cut
// down to what they alone cover, and trial cubes are offered to irredundant. The main steps come
// in two forms, one given the OFF-set R and one with prefix nc that does without it; shared bodies
// take the reduction or raising step as a parameter. Cubes carry state between steps in flags, and
// n_active has to follow the ACTIVE flags before inactive cubes are removed. Several steps free or
// replace the covers handed in, so the returned pointer is the one to keep.
int reduce_toggle = 1;

inline int nb() {
    return cube_layout.n_bits;
}

// The cubes of X that have part i of variable v, each with only that part in
// v; origin, when given, receives the index in X of each.
set_family_t *cubes_with_part(const set_family_t *X, int v, int i, set_t t,
                              std::vector<int> *origin) {
    set_family_t *X1 = sf_new(X->count, nb());
    for (int k = 0; k < X->count; k++) {
        const util_word_t *p = sf_set(X, k);
        if (!set_member(p, i))
            continue;
        // t is scratch: X itself keeps its cubes. A row is pushed to origin together with its
        // cube, so origin[k] belongs to row k although cubes without part i are left out.
        set_diff(t, p, cube_layout.var_mask[v]);
        set_insert(t, i);
        X1 = sf_add_set(X1, t);
        if (origin != nullptr)
            origin->push_back(k);
    }
    return X1;
}

} // namespace

// For two cubes that meet, adds one term for each variable where p has parts outside c: c's parts
// in that variable, the common parts elsewhere. If in v p holds parts 0, 1 and c holds 1, 2, the
// term holds 1, 2 there. When p lies inside c there is no such variable and R comes back as it
// was.
set_family_t *consensus_dist0(set_family_t *R, const util_word_t *p, const util_word_t *c) {
    if (setp_subset(p, c))
        return R;
    set_t a = set_diff(set_new(nb()), p, c);
    set_t b = set_and(set_new(nb()), p, c);
    set_t t = set_new(nb());
    for (int v = 0; v < cube_layout.n_vars; v++) {
        if (!set_and_nonempty(t, a, cube_layout.var_mask[v]))
            continue;
        // c's parts in v, b's parts elsewhere.
        set_merge(t, c, b, cube_layout.var_mask[v]);
        R = sf_add_set(R, t);
    }
    set_free(t);
    set_free(b);
    set_free(a);
    return R;
}

namespace {

// The consensus terms of c with every cube of T (c itself skipped), after R.
set_family_t *add_consensus_terms(set_family_t *R, const set_family_t *T, const util_word_t *c,
                                  set_t t) {
    for (int k = 0; k < T->count; k++) {
        set_t p = sf_set(T, k);
        if (p == c)
            continue;
        int d = cube_distance_01(p, c);
        if (d == 0) {
            R = consensus_dist0(R, p, c);
        } else if (d == 1) {
            cube_consensus(t, p, c);
            R = sf_add_set(R, t);
        }
    }
    return R;
}

} // namespace

set_family_t *cube_consensus_cover(set_family_t *T, const util_word_t *c) {
    set_t t = set_new(nb());
    set_family_t *R = add_consensus_terms(sf_new(T->count, nb()), T, c, t);
    set_free(t);
    return R;
}

// c is essential when D and the consensus terms of c with the other cubes of F and D fail to cover
// it, hence the negated result.
int essen_cube(set_family_t *F, set_family_t *D, const util_word_t *c) {
    // The consensus cover of F joined with D, without building the join: c
    // is then also skipped by identity (its copy in a join would add nothing,
    // being contained in c).
    set_t t = set_new(nb());
    set_family_t *H = add_consensus_terms(sf_new(F->count + D->count, nb()), F, c, t);
    H = add_consensus_terms(H, D, c, t);
    set_free(t);
    set_t *HD = cube_list_from_2covers(H, D);
    int covered = cube_is_covered(HD, c);
    cube_list_free(HD);
    sf_free(H);
    return !covered;
}

set_family_t *essential(set_family_t **Fp, set_family_t **Dp) {
    set_family_t *F = *Fp, *D = *Dp;
    sf_mark_active(F);
    set_family_t *E = sf_new(10, nb());
    for (int k = 0; k < F->count; k++) {
        set_t p = sf_set(F, k);
        // The flags screen out cubes cheaply before the costly cover test. A cube found essential
        // stays in F until the loop ends, because the tests of later cubes have to see it and it
        // is not in D yet.
        if (set_test_flag(p, CUBE_REL_ESSENTIAL) && !set_test_flag(p, CUBE_NOT_ESSENTIAL) &&
            essen_cube(F, D, p)) {
            if (debug_word & 0x2)
                std::printf("ESSENTIAL: %s\n", cube_text(p));
            E = sf_add_set(E, p);
            set_reset_flag(p, ACTIVE);
            F->n_active--;
        }
    }
    sf_remove_inactive(F);
    *Dp = sf_join(D, E);
    // E is now part of the joined D, so later steps treat what the essentials cover as don't care,
    // and the caller has to add E back to its final cover.
    sf_free(D);
    return E;
}

set_t reduce_cube(set_t *FD, const util_word_t *c) {
    return sccc_within(cube_list_cofactor(FD, c), c);
}

set_t nc_reduce_cube(set_t *FD, const util_word_t *c) {
    return nc_sccc_within(cube_list_cofactor(FD, c), c);
}

namespace {

typedef set_t (*cube_reducer_t)(set_t *, const util_word_t *);

// reduce with its order toggle and cube reduction given; with Fold, a copy
// of F as ordered, kept parallel to F.
set_family_t *reduce_with(set_family_t *F, set_family_t *D, int &toggle, cube_reducer_t reduce_one,
                          set_family_t **Fold) {
    // The outcome depends on the order, as a cube is reduced against neighbours already cut down.
    // The toggle makes successive calls use different orders, and it flips after a shuffle too.
    if (calder_switches.shuffle_order)
        F = shuffle_cubes(F);
    else if (toggle == 1)
        F = sort_by_distance(F);
    else
        F = sort_by_column_weight(F, cube_cmp_desc_count);
    toggle = !toggle;
    if (Fold != nullptr)
        *Fold = sf_dup(F);
    set_t *FD = cube_list_from_2covers(F, D);
    long start = util_cpu_msec();
    F->n_active = 0;
    for (int k = 0; k < F->count; k++) {
        set_t p = sf_set(F, k);
        set_t c = reduce_one(FD, p);
        if (setp_equal(c, p)) {
            set_put_flag(p, ACTIVE);
            set_put_flag(p, CUBE_PRIME);
            F->n_active++;
        } else {
            if (debug_word & 0x40) {
                std::printf("REDUCE: %s to %s ", cube_text(p), cube_text2(c));
                std::printf("%s\n", util_format_msec(util_cpu_msec() - start));
            }
            // The list in FD points at the cubes of F, so the smaller cube is written in place and
            // the reductions that follow work against it. An empty result means the others cover
            // p, and it loses ACTIVE.
            set_copy(p, c);
            set_reset_flag(p, CUBE_PRIME);
            if (setp_empty(c)) {
                set_reset_flag(p, ACTIVE);
            } else {
                set_put_flag(p, ACTIVE);
                F->n_active++;
            }
        }
        set_free(c);
    }
    cube_list_free(FD);
    if (Fold != nullptr && F->n_active < F->count) {
        // Fold was copied after the ordering and both covers still have their original rows here.
        // The flags have to be carried over before F is compacted, or k would no longer name the
        // same cube in both.
        for (int k = 0; k < F->count; k++) {
            set_t q = sf_set(*Fold, k);
            if (set_test_flag(sf_set(F, k), ACTIVE))
                set_put_flag(q, ACTIVE);
            else
                set_reset_flag(q, ACTIVE);
        }
        sf_remove_inactive(*Fold);
    }
    sf_remove_inactive(F);
    return F;
}

int nc_reduce_toggle = 1;

// Unlike in reduce_with, the smaller cubes go to a new cover and F stays whole, so each cube is
// reduced as if it alone could shrink. Row k of G belongs to row k of F, which expand1_gasp_with
// relies on when it uses one index for both.
set_family_t *reduce_gasp_with(set_family_t *F, set_family_t *D, cube_reducer_t reduce_one,
                               const char *empty_message) {
    set_family_t *G = sf_new(F->count, nb());
    set_t *FD = cube_list_from_2covers(F, D);
    for (int k = 0; k < F->count; k++) {
        set_t p = sf_set(F, k);
        set_t c = reduce_one(FD, p);
        if (setp_empty(c))
            calder_fatal(empty_message);
        if (setp_equal(c, p)) {
            G = sf_add_set(G, p);
        } else {
            if (debug_word & 0x10) {
                std::printf("REDUCE_GASP: %s reduced to %s\n", cube_text(p), cube_text2(c));
            }
            // This flag later tells a shrunken cube from an unchanged one: expand1_gasp_with takes
            // only cubes without it as candidates.
            set_reset_flag(c, CUBE_PRIME);
            G = sf_add_set(G, c);
        }
        set_free(c);
    }
    cube_list_free(FD);
    return G;
}

// Tries to stretch reduced cube index of G over one other reduced cube at a time, and stores the
// union in new_cubes for each success; the cubes of G keep their parts.
void expand1_gasp_with(set_family_t *G, set_family_t *D, set_family_t *R, set_family_t *F,
                       int index, set_family_t **new_cubes, cube_reducer_t reduce_one) {
    set_t gi = sf_set(G, index);
    if (debug_word & 0x8)
        std::printf("\nEXPAND1_GASP:    \t%s\n", cube_text(gi));
    G->n_active = 0;
    for (int k = 0; k < G->count; k++) {
        set_t p = sf_set(G, k);
        if (k == index || set_test_flag(p, CUBE_PRIME)) {
            set_reset_flag(p, ACTIVE);
        } else {
            set_put_flag(p, ACTIVE);
            G->n_active++;
        }
    }
    set_t RAISE = set_copy(set_new(nb()), gi);
    set_t FREESET = set_diff(set_new(nb()), cube_layout.full_cube, RAISE);
    essen_parts_all_active(R, G, RAISE, FREESET);
    essen_raising(R, RAISE, FREESET);
    set_t lower = set_new(nb());
    set_t t = set_new(nb());
    for (int j = 0; j < G->count; j++) {
        set_t c2 = sf_set(G, j);
        if (!set_test_flag(c2, ACTIVE))
            continue;
        if (!setp_subset(c2, RAISE) && !feasibly_covered(R, c2, RAISE, lower))
            continue;
        set_family_t *Fc = sf_dup(F);
        // In the copy, cube index is replaced by its reduced form and cube j is left at its full
        // size. Reducing j against that shows what j must still cover when index has shrunk; this
        // may be more than c2, so feasibility is tested again.
        set_copy(sf_set(Fc, index), gi);
        set_t *FD = cube_list_from_2covers(Fc, D);
        set_t red = reduce_one(FD, sf_set(Fc, j));
        cube_list_free(FD);
        if (feasibly_covered(R, red, RAISE, lower)) {
            set_or(t, RAISE, red);
            set_reset_flag(t, CUBE_PRIME);
            *new_cubes = sf_add_set(*new_cubes, t);
        }
        set_free(red);
        sf_free(Fc);
    }
    set_free(t);
    set_free(lower);
    set_free(FREESET);
    set_free(RAISE);
}

} // namespace

set_family_t *reduce(set_family_t *F, set_family_t *D) {
    return reduce_with(F, D, reduce_toggle, reduce_cube, nullptr);
}

set_family_t *nc_reduce(set_family_t *F, set_family_t **Fold, set_family_t *D) {
    return reduce_with(F, D, nc_reduce_toggle, nc_reduce_cube, Fold);
}

set_family_t *reduce_gasp(set_family_t *F, set_family_t *D) {
    return reduce_gasp_with(F, D, reduce_cube, "empty reduction in reduce_gasp, shouldn't happen");
}

set_family_t *nc_reduce_gasp(set_family_t *F, set_family_t *D) {
    return reduce_gasp_with(F, D, nc_reduce_cube,
                            "empty reduction in nc_reduce_gasp, shouldn't happen");
}

void expand1_gasp(set_family_t *G, set_family_t *D, set_family_t *R, set_family_t *F, int index,
                  set_family_t **new_cubes) {
    expand1_gasp_with(G, D, R, F, index, new_cubes, reduce_cube);
}

void nc_expand1_gasp(set_family_t *G, set_family_t *D, set_family_t *F, int index,
                     set_family_t **new_cubes) {
    // The offset held by the reduced offset state stands in for R; it is not freed here, and
    // ro_setup has to be in force.
    expand1_gasp_with(G, D, ro_reduced_offset(index, G, nullptr), F, index, new_cubes,
                      nc_reduce_cube);
}

set_family_t *expand_gasp(set_family_t *G, set_family_t *D, set_family_t *R, set_family_t *F) {
    set_family_t *news = sf_new(10, nb());
    {
        const blocking_index_scope index(R);
        for (int i = 0; i < G->count; i++)
            expand1_gasp(G, D, R, F, i, &news);
    }
    // Different starting cubes can produce the same union, so repeats go before the expansion.
    news = sf_remove_duplicates(news);
    return expand(news, R, 0);
}

set_family_t *nc_expand_gasp(set_family_t *G, set_family_t *D, set_family_t *F) {
    set_family_t *news = sf_new(10, nb());
    for (int i = 0; i < G->count; i++)
        nc_expand1_gasp(G, D, F, i, &news);
    news = sf_remove_duplicates(news);
    return nc_expand(news, nullptr, 0);
}

set_family_t *irred_gasp(set_family_t *F, set_family_t *D, set_family_t *G) {
    // Without new cubes F is returned untouched; otherwise the append takes over G, and
    // irredundant chooses among old and new cubes.
    if (G->count != 0)
        return irredundant(sf_append(F, G), D);
    sf_free(G);
    return F;
}

namespace {

// The perturbation of gasp_improve with its reduction and expansion given.
template <class ReduceGasp, class ExpandGasp>
set_family_t *improve_with(set_family_t *F, set_family_t *D, cost_t *cost, ReduceGasp &&reduce_g,
                           ExpandGasp &&expand_g) {
    long start = util_cpu_msec();
    // G comes from F without changing it, and the expansion needs both, so G is freed after that
    // step and F is handed on last.
    set_family_t *G = reduce_g(F, D);
    trace_step(start, STEP_GREDUCE, G, cost);
    start = util_cpu_msec();
    set_family_t *G1 = expand_g(G, D, F);
    trace_step(start, STEP_GEXPAND, G1, cost);
    sf_free(G);
    start = util_cpu_msec();
    F = irred_gasp(F, D, G1);
    trace_step(start, STEP_GIRRED, F, cost);
    return F;
}

// The perturbation of gasp_newprimes with its reduction and prime generation given.
template <class ReduceGasp, class AllPrimes>
set_family_t *newprimes_with(set_family_t *F, set_family_t *D, cost_t *cost, ReduceGasp &&reduce_g,
                             AllPrimes &&primes) {
    long start = util_cpu_msec();
    set_family_t *G = reduce_g(F, D);
    trace_step(start, STEP_GREDUCE, G, cost);
    start = util_cpu_msec();
    set_family_t *G1 = primes(G);
    trace_step(start, STEP_GEXPAND, G1, cost);
    sf_free(G);
    start = util_cpu_msec();
    G = sf_remove_duplicates(sf_append(F, G1));
    if (calder_switches.trace_steps)
        print_step_time(G, "NEWPRIMES", util_cpu_msec() - start);
    return driver_irredundant(G, D, cost);
}

} // namespace

set_family_t *gasp_improve(set_family_t *F, set_family_t *D, set_family_t *R, cost_t *cost) {
    return improve_with(F, D, cost, reduce_gasp,
                        [R](set_family_t *G, set_family_t *D1, set_family_t *F1) {
                            return expand_gasp(G, D1, R, F1);
                        });
}

set_family_t *nc_gasp_improve(set_family_t *F, set_family_t *D, cost_t *cost) {
    return improve_with(F, D, cost, nc_reduce_gasp, nc_expand_gasp);
}

set_family_t *gasp_newprimes(set_family_t *F, set_family_t *D, set_family_t *R, cost_t *cost) {
    return newprimes_with(F, D, cost, reduce_gasp,
                          [R](set_family_t *G) { return all_primes(G, R); });
}

set_family_t *nc_gasp_newprimes(set_family_t *F, set_family_t *D, cost_t *cost) {
    return newprimes_with(F, D, cost, nc_reduce_gasp, nc_all_primes);
}

set_family_t *lower_redundant_parts(set_family_t *F, set_family_t *D) {
    set_t t = set_new(nb());
    for (int v = 0; v < cube_layout.n_vars; v++) {
        if (!cube_layout.var_is_mv[v])
            continue;
        for (int i = cube_layout.var_first_bit[v]; i <= cube_layout.var_last_bit[v]; i++) {
            std::vector<int> origin;
            // Both covers are narrowed to part i of v, so a cube of F1 found redundant means that
            // its cube in F does not need part i. F is altered at once, and later parts are judged
            // against the lowered cubes.
            set_family_t *F1 = cubes_with_part(F, v, i, t, &origin);
            set_family_t *D1 = cubes_with_part(D, v, i, t, nullptr);
            mark_irredundant(F1, D1);
            for (int k = 0; k < F1->count; k++) {
                if (set_test_flag(sf_set(F1, k), ACTIVE))
                    continue;
                set_t p = sf_set(F, origin[k]);
                set_and(t, p, cube_layout.var_mask[v]);
                // A variable with all its parts present is free, and taking one away would add a
                // condition, so it is left alone; in the last variable the part goes anyway. A
                // redundant part 2 of four present parts stays in an inner variable and goes in
                // the last.
                bool all_parts = setp_equal(t, cube_layout.var_mask[v]);
                if (v == cube_layout.n_vars - 1 || !all_parts)
                    set_remove(p, i);
                set_reset_flag(p, CUBE_PRIME);
            }
            sf_free(F1);
            sf_free(D1);
        }
    }
    F->n_active = 0;
    bool any_empty = false;
    for (int k = 0; k < F->count; k++) {
        set_t p = sf_set(F, k);
        bool keep = true;
        // Lowering may have taken the last part of a variable, and such a cube covers nothing.
        for (int v = 0; v < cube_layout.n_vars && keep; v++)
            if (cube_layout.var_is_mv[v])
                keep = set_and_nonempty(t, p, cube_layout.var_mask[v]);
        if (keep) {
            set_put_flag(p, ACTIVE);
            F->n_active++;
        } else {
            set_reset_flag(p, ACTIVE);
            any_empty = true;
        }
    }
    if (any_empty)
        sf_remove_inactive(F);
    set_free(t);
    return F;
}

namespace {

// sparsify_cover with its raising step given.
template <class Raise>
set_family_t *sparsify_with(set_family_t *F, set_family_t *D, Raise &&raise) {
    cost_t best, cost;
    cover_cost(F, &best);
    do {
        long start = util_cpu_msec();
        F = lower_redundant_parts(F, D);
        trace_step(start, STEP_MV_REDUCE, F, &cost);
        // trace_step has to fill cost even when nothing is traced, since the loop ends on it: a
        // step that leaves the total unchanged stops the loop. best is the cost after the step
        // before, not a minimum.
        if (cost.total == best.total)
            break;
        cost_copy(&cost, &best);
        start = util_cpu_msec();
        F = raise(F);
        trace_step(start, STEP_RAISE_IN, F, &cost);
        if (cost.total == best.total)
            break;
        cost_copy(&cost, &best);
    } while (calder_switches.sparsify_repeat);
    return F;
}

} // namespace

set_family_t *sparsify_cover(set_family_t *F, set_family_t *D, set_family_t *R) {
    return sparsify_with(F, D, [R](set_family_t *G) { return expand(G, R, 1); });
}

set_family_t *nc_sparsify(set_family_t *F, set_family_t *D) {
    return sparsify_with(F, D, [](set_family_t *G) { return nc_expand(G, nullptr, 1); });
}
