// Input variable pairing: two binary inputs become one four-valued variable.
// A pairing is applied as given, chosen from a table of per-pair gains, or
// found by minimizing under every pairing.
#include "foundation/contain.h"
#include "twolevel/calder.h"
#include "twolevel/layout_shape.h"
#include "twolevel/pla.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace {

inline int nb() {
    return cube_layout.n_bits;
}

// The value pair (a, b) that each part of a pair variable stands for.
const int pair_part_a[4] = {1, 1, 0, 0};
// Read together with pair_part_a: part 1 means a = 1, b = 0. The value is also the offset of the
// column within a binary variable's two columns.
const int pair_part_b[4] = {1, 0, 1, 0};

// The record's covers and layout, to put back after a trial.
struct saved_record {
    // Copies owned by this record until restore hands them to the PLA. There is no destructor, so
    // a saved record needs exactly one restore.
    set_family_t *F, *D, *R;
    layout_shape_t shape;

    explicit saved_record(const pla_t *PLA)
        : F(sf_dup(PLA->F)), D(sf_dup(PLA->D)), R(sf_dup(PLA->R)), shape(layout_shape()) {}
    // Releases the trial's covers and puts the saved ones back.
    void restore(pla_t *PLA) {
        // Covers and layout have to go back together, since the columns of a cover only make sense
        // under the layout they were built for.
        pla_replace_covers(PLA, F, D, R);
        layout_rebuild(shape);
    }
};

// Rewrites the columns of one family for the pairing: 4 columns per pair
// right after the binary variables, the paired variables' columns dropped.
set_family_t *pair_columns(set_family_t *A, const pla_pair_t *pair, const util_word_t *kept,
                           int binary_bits) {
    // The new columns go in behind the binary ones, so the old input columns keep their positions
    // and can still be read below.
    A = sf_add_columns(A, binary_bits, 4 * pair->count);
    for (int k = 0; k < A->count; k++) {
        set_t c = sf_set(A, k);
        for (int i = 0; i < pair->count; i++) {
            int a = 2 * (pair->first_var[i] - 1), b = 2 * (pair->second_var[i] - 1);
            // A part is set when the cube admits both of its values. For the pair (1 3), a is 0
            // and b is 4, so part 1 needs columns 1 and 4. A cube with a fixed at 1 and b free
            // gets parts 0 and 1.
            for (int part = 0; part < 4; part++)
                if (set_member(c, a + pair_part_a[part]) && set_member(c, b + pair_part_b[part]))
                    set_insert(c, binary_bits + 4 * i + part);
        }
    }
    // The old columns go last, after the pair columns have been derived from them; kept is
    // therefore numbered over the widened cube.
    return sf_select_columns(A, kept);
}

// What a search over every pairing carries from visit to visit: the visitors
// are plain functions, so it lives here, and each search starts a fresh one.
struct pair_search_t {
    // pair_best_by_cost
    const pair_table_t *table = nullptr;
    // Starting at -1 lets a pairing with total gain 0 win, while one with a negative total is
    // never taken.
    int best_gain = -1;
    pla_pair_t *best_by_cost = nullptr;
    // pair_exhaustive
    pla_t *pla = nullptr;
    // 0 runs calder_minimize, 1 the exact minimizer, and other values phase assignment.
    int strategy = 0;
    // The cube count to beat; pair_exhaustive starts it one above the unpaired cover.
    int best_count = 0;
    pla_pair_t *best_pairing = nullptr;
    // Copied after the trial was paired, so it belongs to the paired layout, as do the three best
    // covers.
    set_t best_phase = nullptr;
    set_family_t *bestF = nullptr, *bestD = nullptr, *bestR = nullptr;
};

// Being shared by the visitors, this allows one search at a time: starting another from inside a
// visit would wipe the running one.
pair_search_t search;

// Adds up the table gains of the pairs. The index works because pair_enumerate puts the smaller
// variable first, and that is the half of the table that gets filled.
void visit_by_cost(pla_pair_t *pairing) {
    int total = 0, n = search.table->n;
    for (int i = 0; i < pairing->count; i++) {
        int a = pairing->first_var[i] - 1, b = pairing->second_var[i] - 1;
        total += search.table->gain[a * n + b];
    }
    if ((debug_word & 0x800) && calder_switches.trace_steps) {
        std::printf("cost is %d ", total);
        print_pair(pairing);
    }
    // The strict comparison keeps the first of equally good pairings. A copy is needed because the
    // enumerator frees its pairing after the visit.
    if (total > search.best_gain) {
        search.best_gain = total;
        pair_free(search.best_by_cost);
        search.best_by_cost = pair_copy(pairing, pairing->count);
    }
}

// Runs one full trial on the record itself: save, pair, minimize, keep the result if it has fewer
// cubes, then put the record back for the next pairing.
void visit_exhaustive(pla_pair_t *pairing) {
    pla_t *PLA = search.pla;
    saved_record saved(PLA);
    // Only borrowed from the enumerator, so it has to be detached again before this visit returns.
    PLA->pair = pairing;
    // Labels aren't made for a trial, because saved_record doesn't cover them and restore couldn't
    // bring them back.
    pla_pair_apply(PLA, 0);
    if (calder_switches.trace_summary)
        print_pair(pairing);
    long start = util_cpu_msec();
    const char *label;
    if (search.strategy == 0) {
        PLA->F = calder_minimize(PLA->F, PLA->D, PLA->R);
        label = "CALDER  ";
    } else if (search.strategy == 1) {
        // The exact minimizer leaves its input alone, so the old cover is freed here;
        // calder_minimize above has already replaced its own.
        set_family_t *G = calder_exact_minimize(PLA->F, PLA->D, PLA->R, 1);
        sf_free(PLA->F);
        PLA->F = G;
        label = "EXACT     ";
    } else {
        phase_assignment(PLA, 0);
        label = "OPO       ";
    }
    if (calder_switches.trace_summary) {
        print_step_time(PLA->F, label, util_cpu_msec() - start);
        if (search.strategy == 2)
            std::printf("# phase is %s\n", cube_text(PLA->phase));
    }
    if (PLA->F->count < search.best_count) {
        search.best_count = PLA->F->count;
        pair_free(search.best_pairing);
        search.best_pairing = pair_copy(pairing, pairing->count);
        if (search.best_phase != nullptr)
            set_free(search.best_phase);
        search.best_phase = PLA->phase != nullptr ? set_dup(PLA->phase) : nullptr;
        sf_free(search.bestF);
        sf_free(search.bestD);
        sf_free(search.bestR);
        // The winners are copied before restore below releases the trial's covers.
        search.bestF = sf_dup(PLA->F);
        search.bestD = sf_dup(PLA->D);
        search.bestR = sf_dup(PLA->R);
    }
    saved.restore(PLA);
    PLA->pair = nullptr;
    if (PLA->phase != nullptr)
        set_free(PLA->phase);
    // A phase left behind would be rewritten by the next trial's pla_pair_apply as if it belonged
    // to the unpaired layout.
    PLA->phase = nullptr;
}

set_t all_available(int n) {
    return set_fill(set_new(n), n);
}

} // namespace

// The capacity isn't stored, so the caller must keep count within it. Room for at least one pair
// avoids zero-sized arrays.
pla_pair_t *pair_new(int capacity) {
    pla_pair_t *p = ALLOC(pla_pair_t, 1);
    int room = std::max(capacity, 1);
    p->count = 0;
    p->first_var = ALLOC(int, room);
    p->second_var = ALLOC(int, room);
    return p;
}

// The capacity is raised to the present count if it is smaller, so copying never overruns; a
// larger one leaves room to append.
pla_pair_t *pair_copy(const pla_pair_t *pairing, int capacity) {
    pla_pair_t *p = pair_new(std::max(capacity, pairing->count));
    p->count = pairing->count;
    std::copy(pairing->first_var, pairing->first_var + pairing->count, p->first_var);
    std::copy(pairing->second_var, pairing->second_var + pairing->count, p->second_var);
    return p;
}

void pair_free(pla_pair_t *pairing) {
    if (pairing == nullptr)
        return;
    FREE(pairing->first_var);
    FREE(pairing->second_var);
    FREE(pairing);
}

void print_pair(const pla_pair_t *pairing) {
    std::printf("pair is");
    for (int i = 0; i < pairing->count; i++)
        std::printf(" (%d %d)", pairing->first_var[i], pairing->second_var[i]);
    std::printf("\n");
}

void pla_pair_setup(pla_t *PLA) {
    pla_pair_apply(PLA, 1);
}

// Turns the record and the global layout over to the pairing in PLA->pair, or does nothing if that
// is null. The new order is unpaired binary variables, one four-part variable per pair, then the
// remaining variables. With 4 binary variables, a 2-part output and the pair (1 3), 10 columns
// grow to 14, and dropping the 4 paired ones leaves 10.
void pla_pair_apply(pla_t *PLA, int make_labels) {
    const pla_pair_t *pair = PLA->pair;
    if (pair == nullptr)
        return;
    // The joined pair labels below read the old texts, so these must exist first.
    if (make_labels)
        pla_makeup_labels(PLA);
    // A reference to the live layout, so everything read through it must be read before
    // layout_rebuild at the end.
    const cube_layout_t &L = cube_layout;
    int binaries = L.n_binary_vars;
    std::vector<bool> paired(binaries, false);
    for (int i = 0; i < pair->count; i++)
        for (int var : {pair->first_var[i], pair->second_var[i]}) {
            // Pairs count variables from 1, and the range has to be checked before the number
            // indexes paired.
            if (var < 1 || var > binaries)
                calder_fatal("can only pair binary-valued variables");
            paired[var - 1] = true;
        }
    int binary_bits = 2 * binaries;
    int old_bits = nb();
    // Checked at the widest point, with old and new columns side by side, and before the covers
    // are touched.
    if ((long)old_bits + 4L * pair->count > SET_MAX_ELEMENTS)
        calder_fatal("too many pairs: the paired cube does not fit in a layout");

    set_t kept = columns_keeping_inputs(paired, old_bits + 4 * pair->count);
    PLA->F = pair_columns(PLA->F, pair, kept, binary_bits);
    PLA->R = pair_columns(PLA->R, pair, kept, binary_bits);
    PLA->D = pair_columns(PLA->D, pair, kept, binary_bits);
    if (PLA->phase != nullptr) {
        // The phase is wrapped in a one-cube family so that it gets the same column changes as the
        // covers.
        set_family_t *P = sf_add_set(sf_new(1, old_bits), PLA->phase);
        P = pair_columns(P, pair, kept, binary_bits);
        set_free(PLA->phase);
        PLA->phase = set_dup(sf_set(P, 0));
        sf_free(P);
    }
    set_free(kept);

    layout_shape_t old = layout_shape();
    layout_shape_t shape = shape_keeping_inputs(old, paired);
    // Variables must be appended in the order pair_columns leaves the columns: unpaired inputs,
    // pairs, the rest. With is_mv 0, cover_cost adds a pair's sum directly instead of subtracting
    // it.
    for (int i = 0; i < pair->count; i++) {
        shape.size.push_back(4);
        shape.is_mv.push_back(0);
    }
    for (int v = binaries; v < L.n_vars; v++) {
        shape.size.push_back(old.size[v]);
        shape.is_mv.push_back(old.is_mv[v]);
    }

    if (make_labels) {
        char **old_label = PLA->label;
        int old_count = PLA->label_count;
        std::vector<char *> label;
        for (int v = 0; v < binaries; v++)
            if (!paired[v]) {
                label.push_back(old_label[2 * v]);
                label.push_back(old_label[2 * v + 1]);
                // The kept texts move to the new array without being copied; clearing the old
                // slots keeps the cleanup loop from freeing them.
                old_label[2 * v] = old_label[2 * v + 1] = nullptr;
            }
        for (int i = 0; i < pair->count; i++) {
            int a = 2 * (pair->first_var[i] - 1), b = 2 * (pair->second_var[i] - 1);
            for (int part = 0; part < 4; part++) {
                // Joins the labels of the two values a part stands for: part 1 takes the second
                // label of a and the first of b. The originals stay in the old array and are freed
                // with it.
                std::string text = std::string(old_label[a + pair_part_a[part]]) + "+" +
                                   old_label[b + pair_part_b[part]];
                label.push_back(util_strsav(text.c_str()));
            }
        }
        for (int bit = binary_bits; bit < old_bits; bit++) {
            label.push_back(old_label[bit]);
            old_label[bit] = nullptr;
        }
        for (int bit = 0; bit < old_count; bit++)
            FREE(old_label[bit]);
        FREE(old_label);
        PLA->label = ALLOC(char *, label.size());
        std::copy(label.begin(), label.end(), PLA->label);
        PLA->label_count = (int)label.size();
    }
    // Comes last, because the steps above still depend on the old sizes and bit positions.
    layout_rebuild(shape);
}

// For each pair of binary variables, records how many cubes pairing just those two saves. Only
// entries with i < j are computed; the others stay 0. An existing pairing of the record is freed,
// the covers and layout end as they began, and the caller frees the table.
pair_table_t *pair_cost_matrix(pla_t *PLA, int strategy) {
    int n = cube_layout.n_binary_vars;
    pair_table_t *table = ALLOC(pair_table_t, 1);
    table->n = n;
    table->gain = ALLOC(int, std::max(n * n, 1));
    std::fill(table->gain, table->gain + std::max(n * n, 1), 0);
    pair_free(PLA->pair);
    PLA->pair = nullptr;
    pla_pair_t *trial = pair_new(1);
    trial->count = 1;
    set_t mask = set_new(nb());
    for (int i = 0; i < n; i++)
        for (int j = i + 1; j < n; j++) {
            int gain;
            if (strategy == 0) {
                set_or(mask, cube_layout.var_mask[i], cube_layout.var_mask[j]);
                // The cheap estimate needs no new layout: it merges a copy of F under the mask of
                // both variables and counts the cubes that vanish, so 12 cubes merging to 9 give
                // gain 3.
                set_family_t *merged = sf_merge_distance1_mask(sf_dup(PLA->F), mask);
                gain = PLA->F->count - merged->count;
                sf_free(merged);
            } else {
                saved_record saved(PLA);
                trial->first_var[0] = i + 1;
                trial->second_var[0] = j + 1;
                PLA->pair = trial;
                pla_pair_apply(PLA, 0);
                // The trial pair is reused for the whole table and freed at the end, so the record
                // mustn't hold on to it.
                PLA->pair = nullptr;
                // Strategy 1 makes one reduce, expand and irredundant pass, strategy 2 the whole
                // heuristic loop, and higher ones the exact minimizer.
                if (strategy == 1) {
                    PLA->F = reduce(PLA->F, PLA->D);
                    PLA->F = expand(PLA->F, PLA->R, 0);
                    PLA->F = irredundant(PLA->F, PLA->D);
                } else if (strategy == 2) {
                    PLA->F = calder_minimize(PLA->F, PLA->D, PLA->R);
                } else {
                    set_family_t *G = calder_exact_minimize(PLA->F, PLA->D, PLA->R, 1);
                    sf_free(PLA->F);
                    PLA->F = G;
                }
                // Has to be taken before restore puts the original F back. The baseline is the
                // cover as given, so the gain is negative when the trial ends with more cubes.
                gain = saved.F->count - PLA->F->count;
                saved.restore(PLA);
                // The layout is back: the masks of the next pair are valid again.
            }
            table->gain[i * n + j] = gain;
        }
    set_free(mask);
    pair_free(trial);
    return table;
}

void pair_table_free(pair_table_t *table) {
    if (table == nullptr)
        return;
    FREE(table->gain);
    FREE(table);
}

// Repeatedly takes the best remaining pair until fewer than two variables are left, and returns
// the summed gain. With 5 variables it makes 2 pairs and leaves one over. The caller owns the
// pairing.
int pair_greedy(const pair_table_t *table, pla_pair_t **pairing) {
    int n = table->n;
    std::vector<bool> available(n, true);
    int left = n, total = 0;
    pla_pair_t *p = pair_new(n / 2);
    while (left > 1) {
        int best_i = -1, best_j = -1;
        for (int i = 0; i < n; i++) {
            if (!available[i])
                continue;
            // The first free pair is accepted whatever its gain, so a pair is found even when all
            // gains are negative; ties keep the earlier pair.
            for (int j = i + 1; j < n; j++)
                if (available[j] &&
                    (best_i < 0 || table->gain[i * n + j] > table->gain[best_i * n + best_j])) {
                    best_i = i;
                    best_j = j;
                }
        }
        p->first_var[p->count] = best_i + 1;
        p->second_var[p->count] = best_j + 1;
        p->count++;
        available[best_i] = available[best_j] = false;
        left -= 2;
        total += table->gain[best_i * n + best_j];
    }
    *pairing = p;
    return total;
}

pla_pair_t *pair_best_by_cost(const pair_table_t *table) {
    search = pair_search_t();
    search.table = table;
    pla_pair_t *start = pair_new(table->n / 2);
    set_t available = all_available(table->n);
    pair_enumerate(start, table->n, available, visit_by_cost);
    set_free(available);
    pair_free(start);
    // The pointer is taken out before search is reset, which makes the caller its owner.
    pla_pair_t *best = search.best_by_cost;
    search = pair_search_t();
    // Every pairing loses: pairing nothing is better than any of them.
    return best != nullptr ? best : pair_new(0);
}

// Visits each pairing that leaves at most one variable over, once. The lowest free variable is
// matched with each later one in turn, so the same pairs don't return in another order: 3
// variables give (1 2), (1 3) and (2 3), and 4 variables also give three pairings.
void pair_enumerate(const pla_pair_t *pairing, int n, const util_word_t *available,
                    pair_visit_t visit) {
    int left = 0, i = -1;
    for (int v = 0; v < n; v++)
        if (set_member(available, v)) {
            if (i < 0)
                i = v;
            left++;
        }
    // Sized for the pairs already made plus all that can still follow, so the recursion can append
    // without growing it.
    pla_pair_t *p = pair_copy(pairing, pairing->count + left / 2);
    if (left <= 1) {
        // The visitor just borrows p; a pairing it wants to keep must be copied.
        visit(p);
        pair_free(p);
        return;
    }
    set_t rest = set_dup(available);
    set_remove(rest, i);
    for (int j = i + 1; j < n; j++) {
        if (!set_member(rest, j))
            continue;
        p->first_var[p->count] = i + 1;
        p->second_var[p->count] = j + 1;
        p->count++;
        set_remove(rest, j);
        pair_enumerate(p, n, rest, visit);
        // Undoes the choice of j so that the next partner starts from the same free set.
        set_insert(rest, j);
        p->count--;
    }
    // With an odd number one variable has to stay single. Here that is i, which is no longer in
    // rest; the number left is then even, so no second variable is skipped.
    if (left % 2 == 1)
        pair_enumerate(p, n, rest, visit);
    set_free(rest);
    pair_free(p);
}

// Chooses one pairing from the gain table, applies it for good, and minimizes the paired cover
// once.
void pair_by_cost(pla_t *PLA, int strategy) {
    pair_table_t *table = pair_cost_matrix(PLA, strategy);
    int n = table->n;
    if (calder_switches.trace_summary) {
        std::printf("    ");
        for (int j = 0; j < n; j++)
            std::printf("%3d ", j + 1);
        std::printf("\n");
        for (int i = 0; i < n; i++) {
            std::printf("%3d ", i + 1);
            for (int j = 0; j < n; j++)
                std::printf("%3d ", table->gain[i * n + j]);
            std::printf("\n");
        }
    }
    pla_pair_t *pairing;
    // Enumeration grows too fast beyond this: 14 variables have 135135 pairings, 15 already
    // 2027025. Larger inputs settle for the greedy choice.
    if (n > 14)
        pair_greedy(table, &pairing);
    else
        pairing = pair_best_by_cost(table);
    PLA->pair = pairing;
    std::printf("# ");
    print_pair(pairing);
    pair_table_free(table);
    // Pairs the covers, labels and layout, which must be done before minimizing, as
    // calder_minimize works under the current layout.
    pla_pair_setup(PLA);
    long start = util_cpu_msec();
    PLA->F = calder_minimize(PLA->F, PLA->D, PLA->R);
    if (calder_switches.trace_summary)
        print_step_time(PLA->F, "CALDER  ", util_cpu_msec() - start);
}

// Minimizes under every pairing the enumerator produces and leaves the record holding the smallest
// cover found, with its pairing, phase and layout.
void pair_exhaustive(pla_t *PLA, int strategy) {
    int n = cube_layout.n_binary_vars;
    pair_free(PLA->pair);
    PLA->pair = nullptr;
    search = pair_search_t();
    search.pla = PLA;
    search.strategy = strategy;
    // One above the present size, so a pairing that merely equals the unpaired cover is still
    // accepted.
    search.best_count = PLA->F->count + 1;
    pla_pair_t *start = pair_new(n / 2);
    set_t available = all_available(n);
    pair_enumerate(start, n, available, visit_exhaustive);
    set_free(available);
    pair_free(start);

    // Not one pairing was minimized below the start: the record stays unpaired.
    if (search.best_pairing == nullptr) {
        search.best_pairing = pair_new(0);
        // Copies, because pla_replace_covers below puts these in place of the record's own covers.
        search.bestF = sf_dup(PLA->F);
        search.bestD = sf_dup(PLA->D);
        search.bestR = sf_dup(PLA->R);
    }
    PLA->pair = search.best_pairing;
    if (PLA->phase != nullptr)
        set_free(PLA->phase);
    // Cleared before pla_pair_setup so that no old phase is converted; the best one is attached
    // only afterwards.
    PLA->phase = nullptr;
    // Run for the layout and labels. The covers it converts are the original ones, and the
    // minimized covers saved during the search replace them below.
    pla_pair_setup(PLA);
    PLA->phase = search.best_phase; // already over the paired layout
    std::printf("# ");
    print_pair(PLA->pair);
    pla_replace_covers(PLA, search.bestF, search.bestD, search.bestR);
    search = pair_search_t(); // the record owns what the search found now
}
