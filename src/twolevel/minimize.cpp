// The minimizer's drivers, switches, cost records, step traces and unravel.
#include "twolevel/calder.h"
#include "twolevel/driver_steps.h"
#include "twolevel/pla.h"

#include "foundation/contain.h"
#include "foundation/mincov.h"

#include <climits>
#include <vector>

// Runs two-level minimization as a chain of steps over covers and measures the cover after each
// step. The heuristic driver prepares the cover, expands it, drops redundant cubes, sets the
// essential cubes aside, and repeats reduce, expand and irredundant until the cost stops falling.
// The exact drivers share one core that generates primes and solves a covering table over them.
// The steps read the global cube_layout and calder_switches, and each cost measurement also
// overwrites the counts in cdata. Covers change hands on the way: a step that returns a cover has
// usually replaced the one it was given.
calder_switches_t calder_switches = {};
// Milliseconds and call counts add up over the whole run, indexed by the same step number as
// step_names; trace_step is what adds to them here.
long step_time[STEP_COUNT];
int step_calls[STEP_COUNT];
// Position is meaning here: trace_step uses the step constant as the index, so inserting a name
// shifts the labels of the steps after it. Names are padded to eleven characters so that trace
// columns line up.
const char *step_names[STEP_COUNT] = {"READ       ",
                                      "COMPL      ",
                                      "",
                                      "ESSENTIALS ",
                                      "EXPAND     ",
                                      "IRRED      ",
                                      "REDUCE     ",
                                      "EXPAND_GASP",
                                      "IRRED_GASP ",
                                      "REDUCE_GASP",
                                      "",
                                      "",
                                      "MV_REDUCE  ",
                                      "RAISE_IN   ",
                                      "",
                                      ""};

namespace {

inline int nb() {
    return cube_layout.n_bits;
}

// Parts of a variable (the caller's var_size may hold a negated size).
inline int parts_of_var(int v) {
    // Both ends are inclusive, hence the + 1: bits 8 to 11 are 4 parts.
    return cube_layout.var_last_bit[v] - cube_layout.var_first_bit[v] + 1;
}

} // namespace

// Fills cost from the per-variable sums that cube_list_count_parts leaves in cdata. These stay
// readable after the list is freed, but whatever cdata held before the call is gone, so don't
// measure a cover while still using older counts.
cost_t *cover_cost(const set_family_t *F, cost_t *cost) {
    set_t *T = cube_list_from_cover(F);
    cube_list_count_parts(T);
    cube_list_free(T);
    cost->cubes = F->count;
    // The sums below add to these fields, and callers such as cover_cost_text pass an
    // uninitialized record.
    cost->in = cost->out = cost->mv = cost->primes = 0;
    for (int v = 0; v < cube_layout.n_binary_vars; v++)
        cost->in += cdata.var_sums[v];
    // The last variable is left out of the mv loop because it is counted separately as out.
    int last = cube_layout.n_vars - 1;
    for (int v = cube_layout.n_binary_vars; v < last; v++) {
        if (cube_layout.var_is_mv[v])
            cost->mv += (int)((long)F->count * parts_of_var(v) - cdata.var_sums[v]);
        else
            cost->mv += cdata.var_sums[v];
    }
    // The product is formed in long before the difference is narrowed. With 10 cubes, 4 parts and
    // a sum of 25, out becomes 40 - 25 = 15.
    if (cube_layout.n_mv_vars > 0)
        cost->out = (int)((long)F->count * parts_of_var(last) - cdata.var_sums[last]);
    for (int k = 0; k < F->count; k++)
        if (set_test_flag(sf_set(F, k), CUBE_PRIME))
            cost->primes++;
    cost->total = cost->in + cost->out + cost->mv;
    return cost;
}

// Returns a static buffer, so the text is lost at the next call; print or copy it first. The
// number in parentheses counts cubes not flagged prime: 12 cubes with 9 primes print as c=12(3).
// With exactly one variable after the binary ones mv is 0, so the total is printed in its place.
char *cost_text(const cost_t *cost) {
    static char buf[200];
    if (cube_layout.n_vars == cube_layout.n_binary_vars + 1)
        std::snprintf(buf, sizeof buf, "c=%d(%d) in=%d out=%d tot=%d", cost->cubes,
                      cost->cubes - cost->primes, cost->in, cost->out, cost->total);
    else
        std::snprintf(buf, sizeof buf, "c=%d(%d) in=%d mv=%d out=%d", cost->cubes,
                      cost->cubes - cost->primes, cost->in, cost->mv, cost->out);
    return buf;
}

// The result lives in the buffer of cost_text, so two calls can't feed one printf.
char *cover_cost_text(const set_family_t *F) {
    cost_t cost;
    return cost_text(cover_cost(F, &cost));
}

void cost_copy(const cost_t *from, cost_t *to) {
    *to = *from;
}

void print_cover_cost(const set_family_t *F, const char *label) {
    std::printf("# %s\tCost is %s\n", label, cover_cost_text(F));
    std::fflush(stdout);
}

// The caller passes a time already taken, so the cost count made for this line isn't part of it.
void print_step_time(const set_family_t *F, const char *label, long msec) {
    std::printf("# %s\tTime was %s, cost is %s\n", label, util_format_msec(msec),
                cover_cost_text(F));
    std::fflush(stdout);
}

// Books one finished step and refreshes cost. The drivers compare cost.cubes right after this
// call, so the measurement must happen even when tracing is off; the switch governs the printing
// alone.
void trace_step(long start_msec, int step, const set_family_t *F, cost_t *cost) {
    // The clock is read before cover_cost so that measuring isn't charged to the step.
    long elapsed = util_cpu_msec() - start_msec;
    step_time[step] += elapsed;
    step_calls[step]++;
    cover_cost(F, cost);
    if (calder_switches.trace_steps) {
        std::printf("# %s\tTime was %s, cost is %s\n", step_names[step], util_format_msec(elapsed),
                    cost_text(cost));
        std::fflush(stdout);
    }
}

// Replaces each cube by one cube per combination of its single parts in variables first to last,
// and frees F. A cube with 2 parts in one variable and 3 in the next becomes 6 cubes; variables
// outside the range are copied unchanged.
set_family_t *unravel(set_family_t *F, int first, int last) {
    // Selects the variables outside the range, whose parts go to each copy as they are.
    set_t base_mask = set_clear(set_new(nb()), nb());
    for (int v = 0; v < cube_layout.n_vars; v++)
        if (v < first || v > last)
            set_or(base_mask, base_mask, cube_layout.var_mask[v]);
    set_t t = set_new(nb());
    // Besides returning the count, this leaves the variable's parts of p in t. The base-building
    // loop below relies on that and must use t before the next call.
    auto parts_of = [&](const util_word_t *p, int v) {
        set_and(t, p, cube_layout.var_mask[v]);
        return set_count(t);
    };
    // The first pass only counts, so that oversized expansions stop before a cube is built and R
    // can be allocated at its final size.
    long total = 0;
    std::vector<long> expansion(F->count);
    for (int k = 0; k < F->count; k++) {
        long n = 1;
        for (int v = first; v <= last; v++) {
            int parts = parts_of(sf_set(F, k), v);
            if (parts > 1) {
                // The limit is tested after each factor, which keeps the product from growing
                // through many variables before it is caught.
                n *= parts;
                if (n > 1000000)
                    calder_fatal("unreasonable expansion in unravel");
            }
        }
        expansion[k] = n;
        total += n;
        // Keeps total well inside int, since family sizes and positions are int.
        if (total > INT_MAX / 2)
            calder_fatal("unreasonable expansion in unravel");
    }
    set_family_t *R = sf_new((int)total, nb());
    set_t base = set_new(nb());
    for (int k = 0; k < F->count; k++) {
        set_t p = sf_set(F, k);
        set_and(base, p, base_mask);
        for (int v = first; v <= last; v++)
            if (parts_of(p, v) == 1)
                set_or(base, base, t);
        // The copies are found again by index, not by pointer, because sf_add_set returns the
        // family anew on each call.
        int start = R->count;
        long n = expansion[k];
        for (long i = 0; i < n; i++)
            R = sf_add_set(R, base);
        // Parts are dealt out like digits of a counter, the first variable changing slowest. With
        // 2 and 3 parts, n is 6: slice 3 gives positions 0-2 the first part and 3-5 the second;
        // then block is 3 and slice 1, so the positions take parts 0, 1, 2, 0, 1, 2.
        long block = n;
        for (int v = first; v <= last; v++) {
            int parts = parts_of(p, v);
            // A single part is already in base, and an empty variable has nothing to deal out.
            if (parts <= 1)
                continue;
            long slice = block / parts;
            // Counts the parts present in p, not the bit positions, so gaps in the variable don't
            // leave copies without a part.
            int part_index = 0;
            for (int b = cube_layout.var_first_bit[v]; b <= cube_layout.var_last_bit[v]; b++) {
                if (!set_member(p, b))
                    continue;
                for (long pos = 0; pos < n; pos++)
                    if ((pos % block) / slice == part_index)
                        set_insert(sf_set(R, start + (int)pos), b);
                part_index++;
            }
            block = slice;
        }
    }
    set_free(base);
    set_free(t);
    set_free(base_mask);
    sf_free(F);
    return R;
}

set_family_t *unravel_from(set_family_t *F, int first) {
    return unravel(F, first, cube_layout.n_vars - 1);
}

// Takes over F and returns the cover to start from. The cost handed back is measured before any
// output unravelling, so it can differ from that of the returned cover.
set_family_t *driver_prepare_onset(set_family_t *F, cost_t *cost) {
    if (calder_switches.resimplify_onset) {
        long start = util_cpu_msec();
        set_family_t *S = simplify_cubelist(cube_list_from_cover(F));
        sf_free(F);
        F = S;
        if (calder_switches.trace_steps)
            print_step_time(F, "SIMPLIFY   ", util_cpu_msec() - start);
    }
    cover_cost(F, cost);
    int last = cube_layout.n_vars - 1;
    // Skips the split when out equals cubes times parts: 10 cubes with 4 output parts go ahead at
    // out = 25 but not at 40. The upper bound on out limits how far the cover can grow.
    if (calder_switches.unravel_outputs && last >= 0 && parts_of_var(last) > 1 &&
        (long)cost->cubes * parts_of_var(last) != cost->out && cost->out <= 4999) {
        long start = util_cpu_msec();
        // Splitting can turn cubes that merely overlapped into cubes that contain one another, so
        // contained ones are dropped at once.
        F = sf_remove_contained(unravel_from(F, last));
        if (calder_switches.trace_steps)
            print_step_time(F, "SETUP      ", util_cpu_msec() - start);
    }
    // Prime marks that came in with the cover would otherwise be counted by cover_cost as results
    // of this run.
    for (int k = 0; k < F->count; k++)
        set_reset_flag(sf_set(F, k), CUBE_PRIME);
    return F;
}

set_family_t *driver_irredundant(set_family_t *F, set_family_t *D, cost_t *cost) {
    long start = util_cpu_msec();
    F = irredundant(F, D);
    trace_step(start, STEP_IRRED, F, cost);
    return F;
}

// Both covers go in by address because essential may replace them. The caller owns the returned
// family and must append it to the final cover. After a real extraction cost describes the
// essentials, not F, so the caller measures F again; with the switch off, an empty family keeps
// the append valid.
set_family_t *driver_take_essentials(set_family_t **F, set_family_t **D, cost_t *cost) {
    if (!calder_switches.remove_essentials)
        return sf_new(0, nb());
    long start = util_cpu_msec();
    set_family_t *E = essential(F, D);
    trace_step(start, STEP_ESSEN, E, cost);
    return E;
}

// Takes over F and returns its replacement; D and R stay with the caller. The result never has
// more cubes than the given cover: if a run ends larger, it is repeated once without output
// unravelling, and failing that the given cover is returned.
set_family_t *calder_minimize(set_family_t *F, set_family_t *D, set_family_t *R) {
    for (;;) {
        set_family_t *Fsave = sf_dup(F);
        // The essential step may change the don't-care cover, so it works on a copy and D stays
        // intact for sparsify_cover.
        set_family_t *Dp = sf_dup(D);
        cost_t cost, best;
        F = driver_prepare_onset(F, &cost);
        long start = util_cpu_msec();
        F = expand(F, R, 0);
        trace_step(start, STEP_EXPAND, F, &cost);
        F = driver_irredundant(F, Dp, &cost);
        if (!calder_switches.expand_only) {
            set_family_t *E = driver_take_essentials(&F, &Dp, &cost);
            cover_cost(F, &cost);
            do {
                // The inner loop goes by cube count alone: 20, 18, 18 stops after the second 18.
                // The outer loop also accepts an equal count with a lower total as progress.
                do {
                    cost_copy(&cost, &best);
                    start = util_cpu_msec();
                    F = reduce(F, Dp);
                    trace_step(start, STEP_REDUCE, F, &cost);
                    start = util_cpu_msec();
                    F = expand(F, R, 0);
                    trace_step(start, STEP_EXPAND, F, &cost);
                    F = driver_irredundant(F, Dp, &cost);
                } while (cost.cubes < best.cubes);
                cost_copy(&cost, &best);
                if (calder_switches.gasp_by_newprimes) {
                    F = gasp_newprimes(F, Dp, R, &cost);
                    // In this mode a gasp that saves no cube ends the search, even if it lowered
                    // the total.
                    if (cost.cubes >= best.cubes)
                        break;
                } else {
                    F = gasp_improve(F, Dp, R, &cost);
                }
            } while (cost.cubes < best.cubes ||
                     (cost.cubes == best.cubes && cost.total < best.total));
            // The essentials were out of F during the loops and must be back before the cubes are
            // compared with Fsave.
            F = sf_append(F, E);
            if (calder_switches.trace_steps)
                print_cover_cost(F, "ADJUST     ");
        }
        sf_free(Dp);
        if (!calder_switches.skip_sparsify)
            F = sparsify_cover(F, D, R);
        if (F->count <= Fsave->count) {
            sf_free(Fsave);
            return F;
        }
        sf_free(F);
        F = Fsave;
        // Only the output unravelling can change a second run; without it the
        // same run would repeat for ever, so the given cover stands.
        if (!calder_switches.unravel_outputs)
            return F;
        // The switch is global and isn't set again here, so later calls also run without
        // unravelling.
        calder_switches.unravel_outputs = 0;
    }
}

namespace {

// Splits the primes of F and D into essential, totally redundant and partially redundant ones, and
// lets mincov choose among the last group. The result is a new family; F, D and R remain the
// caller's, unlike with calder_minimize, which takes over F.
set_family_t *exact_core(set_family_t *F, set_family_t *D, set_family_t *R, int exact,
                         int weighting) {
    // The debug bits are changed twice below, so the word is saved here and put back before
    // returning.
    int saved_debug = debug_word;
    if (debug_word & 0x400)
        debug_word |= 0x20 | 0x800;
    int level = (debug_word & 0x800) ? 4 : 0;
    int heuristic = !exact;
    bool trace = calder_switches.trace_steps != 0;

    long start = util_cpu_msec();
    set_family_t *P = primes_by_consensus(cube_list_from_2covers(F, D));
    if (trace)
        print_step_time(P, "PRIMES     ", util_cpu_msec() - start);

    start = util_cpu_msec();
    set_family_t *E, *Rt, *Rp;
    // Maps each cube of Rp to its index in P. Table columns use those P indices, which is what
    // lets the weights and the solution refer back to P.
    irred_positions_t positions;
    irred_split_cover(P, D, &E, &Rt, &Rp, &positions);
    if (trace)
        print_step_time(E, "ESSENTIALS ", util_cpu_msec() - start);

    start = util_cpu_msec();
    sm_matrix *table = irred_build_table(D, E, Rp, positions.Rp);
    if (trace)
        print_step_time(Rp, "PI-TABLE   ", util_cpu_msec() - start);

    std::vector<int> weights;
    if (weighting) {
        // Sized by P because columns are numbered that way; primes outside Rp keep weight 0. At
        // least one entry keeps the array non-empty.
        weights.assign(P->count > 0 ? P->count : 1, 0);
        for (int k = 0; k < Rp->count; k++) {
            set_t p = sf_set(Rp, k);
            // The first term counts all missing parts; the output loop then cancels missing
            // outputs and adds present ones. With 8 input and 4 output bits, a cube having 6 and 3
            // of them starts at 12 - 9 = 3, gains 3 - 1, and ends at 5: 2 missing inputs plus 3
            // outputs.
            int w = nb() - set_count(p);
            int ov = cube_layout.output_var;
            if (ov >= 0)
                for (int b = cube_layout.var_first_bit[ov]; b <= cube_layout.var_last_bit[ov]; b++)
                    w += set_member(p, b) ? 1 : -1;
            weights[positions.Rp[(size_t)k]] = w;
        }
    }
    start = util_cpu_msec();
    sm_row *cover = mincov(table, weighting ? weights.data() : nullptr, heuristic, level);
    if (trace)
        print_step_time(P, "MINCOV     ", util_cpu_msec() - start);

    if (debug_word & 0x400) {
        pla_t *header = pla_new();
        pla_labels_init(header);
        pla_write_header(stdout, header, F_TYPE);
        pla_free(header);
        std::printf("# Essential primes are\n");
        for (int k = 0; k < E->count; k++)
            std::printf("%s\n", cube_text(sf_set(E, k)));
        std::printf("# Totally redundant primes are\n");
        for (int k = 0; k < Rt->count; k++)
            std::printf("%s\n", cube_text(sf_set(Rt, k)));
        std::printf("# Partially redundant primes are\n");
        for (int k = 0; k < Rp->count; k++)
            std::printf("%s\n", cube_text(sf_set(Rp, k)));
        sm_write(stdout, table);
    }

    set_family_t *result = sf_new(E->count + cover->length, nb());
    for (int k = 0; k < E->count; k++)
        result = sf_add_set(result, sf_set(E, k));
    // The chosen columns are indices into P, so P has to outlive this loop.
    for (sm_element *e = cover->first; e != nullptr; e = e->right)
        result = sf_add_set(result, sf_set(P, e->col));
    sf_free(E);
    sf_free(Rt);
    sf_free(Rp);
    sm_free(table);
    sm_row_free(cover);
    sf_free(P);

    // These bits stay off while sparsify_cover runs; the saved word returns right after it.
    debug_word &= ~(0x2000 | 0x800 | 0x20);
    if (!calder_switches.skip_sparsify && R != nullptr)
        result = sparsify_cover(result, D, R);
    debug_word = saved_debug;
    return result;
}

} // namespace

// A nonzero exact turns off mincov's heuristic mode. The caller still has to free F.
set_family_t *calder_exact_minimize(set_family_t *F, set_family_t *D, set_family_t *R, int exact) {
    return exact_core(F, D, R, exact, 0);
}

// Same as calder_exact_minimize, except that mincov is given a weight per prime, so the choice
// isn't made on the number of cubes alone.
set_family_t *calder_exact_weighted(set_family_t *F, set_family_t *D, set_family_t *R, int exact) {
    return exact_core(F, D, R, exact, 1);
}

void cube_list_debug_print(set_t *T, const char *name, int level) {
    std::printf("%s[%d]: ord(T)=%d\n", name, level, cube_list_size(T));
}

void cover_debug_print(const set_family_t *F, const char *name, int level) {
    std::printf("%s[%d]: ord(T)=%d\n", name, level, F->count);
}

void cover_print(const set_family_t *F) {
    for (int k = 0; k < F->count; k++)
        std::printf("%s\n", cube_text(sf_set(F, k)));
}
