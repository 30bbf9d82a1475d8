// Minimizing a PLA one output at a time, in one phase or in both.
#include "twolevel/calder.h"
#include "twolevel/pla.h"

#include <string>

namespace {

// Works through the outputs of a PLA one by one. for_each_output builds a temporary record of
// cofactors for an output part, lets one callback minimize it, narrows the cubes to that part
// again and lets a second callback collect the cover. The callbacks receive only the record and
// the part number, so the strategy, the growing result and the phase travel in file-level
// variables. Both entry points must set these before the walk, and two walks cannot overlap.
int ov() {
    return cube_layout.output_var;
}

} // namespace

// With three outputs and part 1, a cube with output field 011 is copied as 111, and one with 100
// is left out. If no cube feeds the part, the result is an empty family.
set_family_t *output_cofactor(const set_family_t *A, int part) {
    int bit = cube_layout.var_first_bit[ov()] + part;
    set_family_t *R = sf_new(A->count, A->sf_size);
    for (int k = 0; k < A->count; k++) {
        set_t c = sf_set(A, k);
        if (!set_member(c, bit))
            continue;
        R = sf_add_set(R, c);
        // Fetched again from R, because the edits below must land in the copy and leave A as it
        // was.
        set_t r = sf_set(R, R->count - 1);
        set_or(r, r, cube_layout.var_mask[ov()]);
        set_reset_flag(r, CUBE_PRIME);
    }
    return R;
}

namespace {

// The output field of every cube reduced to the single part.
void output_restrict(set_family_t *A, int part) {
    int bit = cube_layout.var_first_bit[ov()] + part;
    for (int k = 0; k < A->count; k++) {
        set_t c = sf_set(A, k);
        // Minimization ran with full output fields; without this step a collected cube would feed
        // every output instead of one.
        set_diff(c, c, cube_layout.var_mask[ov()]);
        set_insert(c, bit);
    }
}

int strategy_in_use = 0;
set_family_t *result_cover = nullptr;
set_t phase_in_use = nullptr;

set_family_t *minimize_against(set_family_t *F, set_family_t *D, set_family_t *R,
                               const char *phase_name, int part) {
    calder_switches.skip_sparsify = 1;
    long start = util_cpu_msec();
    std::string label;
    if (strategy_in_use == 0) {
        F = calder_minimize(F, D, R);
        label = "CALDER-" + std::string(phase_name) + "(" + std::to_string(part) + ")";
    } else {
        // Unlike calder_minimize, the exact minimizer does not consume F, so it is freed here.
        set_family_t *G = calder_exact_minimize(F, D, R, 1);
        sf_free(F);
        F = G;
        label = "EXACT-" + std::string(phase_name) + "(" + std::to_string(part) + ")";
    }
    if (calder_switches.trace_summary)
        print_step_time(F, label.c_str(), util_cpu_msec() - start);
    return F;
}

int minimize_positive(pla_t *temp, int part) {
    temp->F = minimize_against(temp->F, temp->D, temp->R, "POS", part);
    return 1;
}

int collect_positive(pla_t *temp, int) {
    result_cover = sf_append(result_cover, temp->F);
    // The cubes now belong to result_cover; the null keeps pla_free from releasing them.
    temp->F = nullptr;
    return 1;
}

int minimize_both(pla_t *temp, int part) {
    temp->F = minimize_against(temp->F, temp->D, temp->R, "POS", part);
    // The F stored by the line above serves as the OFF-set here, so the two calls cannot be
    // reordered.
    temp->R = minimize_against(temp->R, temp->D, temp->F, "NEG", part);
    return 1;
}

int collect_both(pla_t *temp, int part) {
    // A tie goes to the positive phase: 3 cubes against 4 selects R and clears the phase bit, 3
    // against 3 keeps F.
    if (temp->R->count < temp->F->count) {
        result_cover = sf_append(result_cover, temp->R);
        temp->R = nullptr;
        set_remove(phase_in_use, cube_layout.var_first_bit[ov()] + part);
    } else {
        result_cover = sf_append(result_cover, temp->F);
        temp->F = nullptr;
    }
    return 1;
}

} // namespace

void for_each_output(pla_t *PLA, int (*minimize_one)(pla_t *, int),
                     int (*collect_one)(pla_t *, int)) {
    if (ov() < 0)
        return;
    int size = cube_layout.var_last_bit[ov()] - cube_layout.var_first_bit[ov()] + 1;
    for (int i = 0; i < size; i++) {
        pla_t *temp = pla_new();
        temp->F = output_cofactor(PLA->F, i);
        temp->R = output_cofactor(PLA->R, i);
        temp->D = output_cofactor(PLA->D, i);
        if (!minimize_one(temp, i)) {
            pla_free(temp);
            return;
        }
        // Narrowing has to wait until minimize_one is done and come before collect_one moves a
        // cover out.
        if (temp->F != nullptr)
            output_restrict(temp->F, i);
        if (temp->R != nullptr)
            output_restrict(temp->R, i);
        if (temp->D != nullptr)
            output_restrict(temp->D, i);
        if (!collect_one(temp, i)) {
            pla_free(temp);
            return;
        }
        pla_free(temp);
    }
}

void calder_per_output(pla_t *PLA, int strategy) {
    strategy_in_use = strategy;
    result_cover = sf_new(PLA->F->count, PLA->F->sf_size);
    for_each_output(PLA, minimize_positive, collect_positive);
    // The old F is released only after the walk, since each output takes its cofactor from it.
    sf_free(PLA->F);
    PLA->F = result_cover;
    result_cover = nullptr;
}

void calder_per_output_both_phases(pla_t *PLA, int strategy) {
    strategy_in_use = strategy;
    result_cover = sf_new(PLA->F->count, PLA->F->sf_size);
    // Every output starts as positive; collect_both clears the bits of those it takes negative.
    phase_in_use = set_fill(set_new(cube_layout.n_bits), cube_layout.n_bits);
    for_each_output(PLA, minimize_both, collect_both);
    sf_free(PLA->F);
    PLA->F = result_cover;
    result_cover = nullptr;
    if (PLA->phase != nullptr)
        set_free(PLA->phase);
    PLA->phase = phase_in_use;
    phase_in_use = nullptr;
}
