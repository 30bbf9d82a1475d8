// Rewrites of a PLA's variables: symbolic groups of inputs and of outputs
// become one-hot coded variables, a don't-care input is removed, and a
// two-state-variable PLA is rewritten as kiss rows.
#include "foundation/contain.h"
#include "twolevel/calder.h"
#include "twolevel/layout_shape.h"
#include "twolevel/pla.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Rewrites a PLA in place, keeping its covers, labels and phase in step with the global
// cube_layout. The two symbolic mappings insert one column per code of a group, fill those columns
// in, and then drop the member columns. pla_remove_dont_care_input deletes the two columns of one
// input, and disassemble_pla regroups F by present and next state and prints it. The helpers read
// positions and widths from cube_layout, so the point at which layout_rebuild runs among the
// column changes is part of the algorithm.
inline int nb() {
    return cube_layout.n_bits;
}

// A group of more members than this makes more parts than a cube holds.
const int MAX_GROUP_MEMBERS = 14;

int member_count(const symbolic_t *g) {
    int k = 0;
    for (const symbolic_var_t *p = g->var_list; p != nullptr; p = p->next)
        k++;
    return k;
}

// The parts the groups make together; fatal when they cannot be held in a
// cube beside the width columns already there.
int parts_of_groups(const symbolic_t *groups, int width, const char *what) {
    long total = 0;
    for (const symbolic_t *g = groups; g != nullptr; g = g->next) {
        int k = member_count(g);
        // The member limit is tested first, so the shift is reached only with k up to 14. Three
        // members make 8 parts; with width 20 and total 4, the cube must then hold 32.
        if (k > MAX_GROUP_MEMBERS || width + total + (1L << k) > SET_MAX_ELEMENTS) {
            std::string m = std::string(what) + " group of " + std::to_string(k) +
                            " members makes more parts than a cube can hold";
            calder_fatal(m.c_str());
        }
        total += 1L << k;
    }
    return (int)total;
}

// A phase set through the same column rewrite as the covers: inserted
// columns at `at` are 1, then only the kept columns stay.
void phase_through(pla_t *PLA, int old_width, int at, int inserted, const util_word_t *kept) {
    if (PLA->phase == nullptr)
        return;
    // The column functions work on set families, so the phase becomes a one-row family of the old
    // width, and the row is copied back before P is freed.
    set_family_t *P = sf_add_set(sf_new(1, old_width), PLA->phase);
    P = sf_add_columns(P, at, inserted);
    for (int b = at; b < at + inserted; b++)
        set_insert(sf_set(P, 0), b);
    P = sf_select_columns(P, kept);
    set_free(PLA->phase);
    PLA->phase = set_dup(sf_set(P, 0));
    sf_free(P);
}

// The three covers have to stay equally wide, since they are combined with one another later.
void add_columns(pla_t *PLA, int at, int n) {
    PLA->F = sf_add_columns(PLA->F, at, n);
    PLA->D = sf_add_columns(PLA->D, at, n);
    PLA->R = sf_add_columns(PLA->R, at, n);
}

// Where the new variables go: just before the output variable.
int output_first_bit() {
    int ov = cube_layout.output_var;
    // Without an output variable, the new columns go after the last existing one.
    return ov >= 0 ? cube_layout.var_first_bit[ov] : nb();
}

// The recursion of the output mapping: the points where the members so far
// have the values of code, carried as a cover (none before the first member).
struct output_mapping {
    pla_t *PLA;
    int base;
    int shift; // member positions move up by the inserted parts
    set_family_t *result;

    // Walks the members in list order, trying 0 and 1 for each, so the first member becomes the
    // highest bit of code. Values 1 then 0 give code 2, which marks column base + 2.
    void recur(const symbolic_var_t *member, set_family_t *accumulated, int code) {
        if (member == nullptr) {
            // accumulated is null only if the group has no members, which pla_map_output_symbolic
            // rejects beforehand. PLA->F stays unchanged during the walk because the marked cubes
            // collect in result.
            set_family_t *T = cover_intersect(accumulated, PLA->F);
            for (int k = 0; k < T->count; k++)
                set_insert(sf_set(T, k), base + code);
            result = sf_append(result, T);
            return;
        }
        int part = member->position + shift;
        for (int value = 0; value < 2; value++) {
            // The points where a member is 0 come from R and those where it is 1 from F, so both
            // covers must already have the widened columns.
            set_family_t *C = output_cofactor(value == 0 ? PLA->R : PLA->F, part);
            if (accumulated != nullptr) {
                set_family_t *I = cover_intersect(C, accumulated);
                sf_free(C);
                C = I;
            }
            // C lends its points to the deeper calls and is freed here afterwards; accumulated
            // still belongs to the caller.
            recur(member->next, C, code * 2 + value);
            sf_free(C);
        }
    }
};

bool dont_care_label(const char *s) {
    // Only the prefix is compared, so a label such as DONT_CARE1 matches too, while mixed case
    // such as Dont_Care does not.
    return std::strncmp(s, "DONT_CARE", 9) == 0 || std::strncmp(s, "DONTCARE", 8) == 0 ||
           std::strncmp(s, "dont_care", 9) == 0 || std::strncmp(s, "dontcare", 8) == 0;
}

void trace_cover(const set_family_t *F, const char *label, long start) {
    if (calder_switches.trace_steps)
        print_step_time(F, label, util_cpu_msec() - start);
}

// cube_list_cofactor of F by var = value, simplified and complemented.
void cofactor_simpcomp(const set_family_t *F, int var, int value, set_family_t **S,
                       set_family_t **Sbar) {
    set_t c = set_dup(cube_layout.full_cube);
    // Removes the part of the opposite value: with first bit 4, value 1 removes bit 4 and leaves
    // bit 5, and value 0 removes bit 5.
    set_remove(c, cube_layout.var_first_bit[var] + 1 - value);
    cube_list_t T = cube_list_from_cover(F);
    simpcomp(cube_list_cofactor(T, c), S, Sbar);
    cube_list_free(T);
    set_free(c);
}

[[noreturn]] void disassemble_refusal(const char *message) {
    std::fprintf(stderr, "use .symbolic and .symbolic-output to specify\n");
    std::fprintf(stderr, "the present state and next state field information\n");
    calder_fatal(message);
}

} // namespace

// Marks in the cube each code that its member inputs allow, the first member being the highest
// bit. An input with both parts set follows both branches: for two members with values 1 and
// don't-care, codes 2 and 3 are marked.
void form_bitvector(set_t cube, int base, int code, const symbolic_var_t *list) {
    if (list == nullptr) {
        set_insert(cube, base + code);
        return;
    }
    int b = cube_layout.var_first_bit[list->variable];
    bool zero = set_member(cube, b), one = set_member(cube, b + 1);
    if (!zero && !one)
        calder_fatal("bad cube in form_bitvector");
    if (zero)
        form_bitvector(cube, base, code * 2, list->next);
    if (one)
        form_bitvector(cube, base, code * 2 + 1, list->next);
}

// Rebuilds the label array in the new column order: kept labels before the insertion point, then
// the group labels, then the kept labels after it. For pla_map_symbolic this must run before
// layout_rebuild, because output_first_bit would otherwise give the new position.
void pla_symbolic_labels(pla_t *PLA, const symbolic_t *groups, const util_word_t *kept,
                         int new_width, int old_width, int inserted) {
    if (PLA->label == nullptr)
        return;
    int at = output_first_bit();
    std::vector<char *> before, outputs;
    for (int c = 0; c < old_width; c++) {
        char *&label = PLA->label[c];
        // kept is indexed by widened columns, so an old column at or past the insertion point is
        // looked up further right.
        int widened = c < at ? c : c + inserted;
        if (!set_member(kept, widened))
            FREE(label);
        else
            (c < at ? before : outputs).push_back(label);
        // The pointer has been freed or moved to a vector, so the old slot must no longer refer to
        // it.
        label = nullptr;
    }
    for (int c = old_width; c < PLA->label_count; c++)
        FREE(PLA->label[c]);
    FREE(PLA->label);
    std::vector<char *> label = before;
    for (const symbolic_t *g = groups; g != nullptr; g = g->next) {
        int parts = 1 << member_count(g);
        const symbolic_label_t *text = g->label_list;
        // Codes beyond the end of the label list get a name from their number: two members with
        // labels A and B give A, B, X2 and X3.
        for (int j = 0; j < parts; j++) {
            if (text != nullptr) {
                label.push_back(util_strsav(text->text));
                text = text->next;
            } else {
                label.push_back(util_strsav(("X" + std::to_string(j)).c_str()));
            }
        }
    }
    label.insert(label.end(), outputs.begin(), outputs.end());
    // Catches a kept set, group list and width that disagree before the array is filled.
    if ((int)label.size() != new_width)
        calder_fatal("error");
    PLA->label = ALLOC(char *, new_width > 0 ? new_width : 1);
    std::copy(label.begin(), label.end(), PLA->label);
    PLA->label_count = new_width;
}

// With 3 binary inputs, 2 outputs and one group of two inputs, the 8 columns become 12, with the
// group in columns 6 to 9. Dropping the 4 member columns leaves 2 + 4 + 2 = 8.
void pla_map_symbolic(pla_t *PLA) {
    const cube_layout_t &L = cube_layout;
    int binaries = L.n_binary_vars;
    std::vector<bool> member(binaries, false);
    for (const symbolic_t *g = PLA->symbolic; g != nullptr; g = g->next)
        for (const symbolic_var_t *p = g->var_list; p != nullptr; p = p->next) {
            if (p->variable < 0 || p->variable >= binaries)
                calder_fatal(".symbolic requires binary variables");
            // A flag per variable, so an input named in two groups is still removed just once.
            member[p->variable] = true;
        }
    int old_width = nb();
    int total = parts_of_groups(PLA->symbolic, old_width, ".symbolic");
    int at = output_first_bit();

    add_columns(PLA, at, total);
    int base = at;
    for (const symbolic_t *g = PLA->symbolic; g != nullptr; g = g->next) {
        // The layout is still the old one here. That works because the binary inputs lie before
        // the inserted columns and have not moved.
        for (set_family_t *A : {PLA->F, PLA->D, PLA->R})
            for (int k = 0; k < A->count; k++)
                form_bitvector(sf_set(A, k), base, 0, g->var_list);
        base += 1 << member_count(g);
    }
    // The member columns can go only now, after form_bitvector has read them for the last group.
    set_t kept = columns_keeping_inputs(member, old_width + total);
    PLA->F = sf_select_columns(PLA->F, kept);
    PLA->D = sf_select_columns(PLA->D, kept);
    PLA->R = sf_select_columns(PLA->R, kept);
    int new_width = PLA->F->sf_size;
    pla_symbolic_labels(PLA, PLA->symbolic, kept, new_width, old_width, total);
    phase_through(PLA, old_width, at, total, kept);
    set_free(kept);

    layout_shape_t old = layout_shape();
    layout_shape_t shape = shape_keeping_inputs(old, member);
    int ov = L.output_var;
    // The shape must list variables in column order: remaining inputs, other multiple-valued
    // variables, the new groups, then the output.
    for (int v = binaries; v < L.n_vars; v++)
        if (v != ov) {
            shape.size.push_back(old.size[v]);
            shape.is_mv.push_back(old.is_mv[v]);
        }
    for (const symbolic_t *g = PLA->symbolic; g != nullptr; g = g->next) {
        shape.size.push_back(1 << member_count(g));
        shape.is_mv.push_back(1);
    }
    if (ov >= 0) {
        shape.size.push_back(old.size[ov]);
        shape.is_mv.push_back(old.is_mv[ov]);
    }
    layout_rebuild(shape);
}

// Replaces the member outputs with one output part per code, inside the same output variable. With
// 3 outputs and a group of two, the variable grows from 3 to 7 parts and then shrinks to 5.
void pla_map_output_symbolic(pla_t *PLA) {
    if (PLA->symbolic_output == nullptr)
        return;
    int ov = cube_layout.output_var;
    int outputs = ov >= 0 ? layout_parts(ov) : 0;
    for (const symbolic_t *g = PLA->symbolic_output; g != nullptr; g = g->next) {
        if (g->var_list == nullptr)
            calder_fatal(".symbolic-output group has no members");
        for (const symbolic_var_t *p = g->var_list; p != nullptr; p = p->next)
            if (p->position < 0 || p->position >= outputs)
                calder_fatal("symbolic-output index out of range");
    }
    // Recomputes F as what lies outside D and R, so a don't-care point does not count as a 1 of
    // any member.
    if (PLA->D->count > 0) {
        set_family_t *F = complement(cube_list_from_2covers(PLA->D, PLA->R));
        sf_free(PLA->F);
        PLA->F = F;
    }
    int old_width = nb();
    int total = parts_of_groups(PLA->symbolic_output, old_width, ".symbolic-output");
    // ov is valid here: without an output variable outputs is 0, and the range check has already
    // refused every position.
    int at = cube_layout.var_first_bit[ov];

    add_columns(PLA, at, total);
    layout_shape_t shape = layout_shape();
    // A size may be negative, so the part count is changed in magnitude and the sign is kept. The
    // reference is used again below, so shape.size must not be resized in between.
    int &size = shape.size[ov];
    size = size < 0 ? size - total : size + total;
    layout_rebuild(shape);

    // The layout was rebuilt first because the recursion intersects covers of the widened size.
    // The old outputs now start total columns later, hence the shift.
    output_mapping mapping{PLA, at, total, sf_new(PLA->F->count, nb())};
    for (const symbolic_t *g = PLA->symbolic_output; g != nullptr; g = g->next) {
        mapping.recur(g->var_list, nullptr, 0);
        mapping.base += 1 << member_count(g);
    }
    // Freed only after the last group, since each group's recursion reads the old F.
    sf_free(PLA->F);
    PLA->F = mapping.result;

    set_t kept = set_fill(set_new(old_width + total), old_width + total);
    int removed = 0;
    for (const symbolic_t *g = PLA->symbolic_output; g != nullptr; g = g->next)
        for (const symbolic_var_t *p = g->var_list; p != nullptr; p = p->next)
            if (set_member(kept, at + total + p->position)) {
                // An output shared by two groups is found in kept only once, so removed matches
                // the number of columns that go.
                set_remove(kept, at + total + p->position);
                removed++;
            }
    size = size < 0 ? size + removed : size - removed;
    layout_rebuild(shape);
    PLA->F = sf_select_columns(PLA->F, kept);
    PLA->D = sf_select_columns(PLA->D, kept);
    if (PLA->F->sf_size != nb() || PLA->D->sf_size != nb())
        calder_fatal("error");
    for (set_family_t **A : {&PLA->F, &PLA->D}) {
        *A = sf_remove_contained(*A);
        // Merging can produce larger cubes that contain others, which is why containment is
        // removed again after the loop.
        for (int v = 0; v < cube_layout.n_vars; v++)
            *A = sf_merge_distance1_var(*A, v);
        *A = sf_remove_contained(*A);
    }
    // R still has the widened columns and is replaced by an empty cover of the new width.
    sf_free(PLA->R);
    PLA->R = sf_new(0, nb());
    // The layout is already rebuilt, but the output variable still starts at the same column
    // because the new parts went inside it.
    pla_symbolic_labels(PLA, PLA->symbolic_output, kept, nb(), old_width, total);
    phase_through(PLA, old_width, at, total, kept);
    set_free(kept);
}

// Looks for the first binary input with a don't-care label on either part, turns the points where
// F depends on it into the new D, and deletes its columns. Without labels or a match, the PLA
// stays unchanged.
void pla_remove_dont_care_input(pla_t *PLA) {
    if (PLA->label == nullptr || PLA->label_count == 0 || PLA->label[0] == nullptr)
        return;
    int binaries = cube_layout.n_binary_vars;
    int v = -1;
    for (int var = 0; var < binaries && v < 0; var++)
        for (int part = 0; part < 2; part++) {
            const char *label = PLA->label[2 * var + part];
            if (label != nullptr && dont_care_label(label)) {
                v = var;
                break;
            }
        }
    if (v < 0)
        return;

    long start = util_cpu_msec();
    set_family_t *P, *Pc, *N, *Nc;
    cofactor_simpcomp(PLA->F, v, 1, &P, &Pc);
    trace_cover(P, "simpcomp+", start);
    start = util_cpu_msec();
    cofactor_simpcomp(PLA->F, v, 0, &N, &Nc);
    trace_cover(N, "simpcomp-", start);
    start = util_cpu_msec();
    // The two terms together are the points where F differs between v = 1 and v = 0. For F = v and
    // a, P is a and N is empty, so D becomes a; if P and N are equal, both terms are empty.
    set_family_t *term1 = cover_intersect(P, Nc);
    trace_cover(term1, "term1    ", start);
    start = util_cpu_msec();
    set_family_t *term2 = cover_intersect(N, Pc);
    trace_cover(term2, "term2    ", start);
    start = util_cpu_msec();
    set_family_t *dependent = sf_union_maximal(term1, term2);
    trace_cover(dependent, "union     ", start);
    start = util_cpu_msec();
    set_family_t *D, *Dc;
    simpcomp(cube_list_from_cover(dependent), &D, &Dc);
    trace_cover(D, "simplify", start);
    sf_free(dependent);
    sf_free(P);
    sf_free(Pc);
    sf_free(N);
    sf_free(Nc);

    // Outside D the function does not depend on v, so a cube that restricts v
    // may take both its values: it keeps its points when v's columns go, and
    // dropping it instead would lose the points that only it covers.
    start = util_cpu_msec();
    set_family_t *F = cover_intersect(PLA->F, Dc);
    sf_free(Dc);
    sf_free(PLA->F);
    for (int k = 0; k < F->count; k++)
        set_or(sf_set(F, k), sf_set(F, k), cube_layout.var_mask[v]);
    PLA->F = sf_remove_contained(F);
    trace_cover(PLA->F, "separate  ", start);
    sf_free(PLA->D);
    PLA->D = D;

    FREE(PLA->label[2 * v]);
    FREE(PLA->label[2 * v + 1]);
    // Closes the gap of two labels left by v, since binary variable v owns columns 2 * v and 2 * v
    // + 1.
    for (int b = 2 * v; b + 2 < PLA->label_count; b++)
        PLA->label[b] = PLA->label[b + 2];
    PLA->label_count -= 2;
    // The last two pointers now also sit two slots lower, so the old slots are cleared to leave
    // one owner for each.
    PLA->label[PLA->label_count] = PLA->label[PLA->label_count + 1] = nullptr;
    if (PLA->phase != nullptr) {
        // The phase still has the old width, so this must happen before layout_rebuild changes
        // nb().
        set_family_t *Q = sf_add_set(sf_new(1, nb()), PLA->phase);
        Q = sf_delete_columns(Q, 2 * v, 2);
        set_free(PLA->phase);
        PLA->phase = set_dup(sf_set(Q, 0));
        sf_free(Q);
    }
    layout_shape_t shape = layout_shape();
    shape.size.erase(shape.size.begin() + v);
    shape.is_mv.erase(shape.is_mv.begin() + v);
    shape.n_binary--;
    // The deletions below use explicit column numbers and do not depend on the layout, but
    // complement needs the new one in place.
    layout_rebuild(shape);
    PLA->F = sf_delete_columns(PLA->F, 2 * v, 2);
    PLA->D = sf_delete_columns(PLA->D, 2 * v, 2);
    // The OFF-set follows from the two covers over the new layout.
    sf_free(PLA->R);
    PLA->R = complement(cube_list_from_2covers(PLA->F, PLA->D));
}

// Minimizes F with no don't-cares, using its own complement as the OFF-set. The caller must go on
// with the returned cover, not the one passed in.
set_family_t *minimize_cover(set_family_t *F) {
    set_family_t *D = sf_new(0, nb());
    set_family_t *R = complement(cube_list_from_cover(F));
    F = calder_minimize(F, D, R);
    sf_free(D);
    sf_free(R);
    return F;
}

void disassemble_pla(pla_t *PLA, int verbose) {
    const cube_layout_t &L = cube_layout;
    int binaries = L.n_binary_vars;
    // The two multiple-valued variables are taken by position: the first is the present state, and
    // the second holds the next state followed by the outputs.
    if (L.n_vars - binaries != 2)
        disassemble_refusal("disassemble_pla: need two multiple-valued variables\n");
    int ps = binaries, ov = binaries + 1;
    int states = layout_parts(ps);
    int outputs = layout_parts(ov);
    if (outputs < states)
        disassemble_refusal("disassemble_pla: # outputs < # states\n");
    int ps_first = L.var_first_bit[ps], ns_first = L.var_first_bit[ov];
    // The first states parts of the output variable are the next state, so the variable needs at
    // least that many parts.
    set_t next_mask = set_new(nb());
    for (int i = 0; i < states; i++)
        set_insert(next_mask, ns_first + i);
    const util_word_t *ps_mask = L.var_mask[ps];

    // Overwrites the shared L.scratch[0], so no other value may be kept there across a call.
    auto every_state = [&](const util_word_t *c) {
        set_t t = L.scratch[0];
        set_and(t, c, ps_mask);
        return setp_equal(t, ps_mask);
    };
    set_family_t *result = sf_new(PLA->F->count, nb());
    // The cubes of F that pass, with their next state (and, for p >= 0, their
    // present state) replaced by exactly i (and p), minimized and appended
    // with next-state part i. Returns the cube count after, -1 when none passed.
    auto collect = [&](auto pass, int p, int i, int *before) {
        set_family_t *A = sf_new(0, nb());
        for (int k = 0; k < PLA->F->count; k++) {
            const util_word_t *c = sf_set(PLA->F, k);
            if (!pass(c))
                continue;
            A = sf_add_set(A, c);
            set_t a = sf_set(A, A->count - 1);
            // All next-state parts are cleared before i is set, so a cube leading to several
            // states gives a separate copy for each.
            set_diff(a, a, next_mask);
            set_insert(a, ns_first + i);
            if (p >= 0) {
                set_diff(a, a, ps_mask);
                set_insert(a, ps_first + p);
            }
        }
        *before = A->count;
        if (A->count == 0) {
            sf_free(A);
            return -1;
        }
        A = minimize_cover(A);
        // Sets part i again in case minimizing left a cube without it, so that each row still
        // names its next state.
        for (int k = 0; k < A->count; k++)
            set_insert(sf_set(A, k), ns_first + i);
        int after = A->count;
        result = sf_append(result, A);
        return after;
    };

    int before;
    // Cubes that hold for all present states are handled first as one group per next state, rather
    // than being repeated for each present state.
    for (int i = 0; i < states; i++) {
        auto pass = [&](const util_word_t *c) {
            return every_state(c) && set_member(c, ns_first + i);
        };
        int after = collect(pass, -1, i, &before);
        if (after >= 0 && verbose)
            std::printf("# state EVERY to %d, before=%d after=%d\n", i, before, after);
    }

    // Cubes without a next-state part would fail both kinds of pass, so they are gathered
    // separately.
    set_family_t *nowhere = sf_new(0, nb());
    for (int k = 0; k < PLA->F->count; k++)
        if (setp_disjoint(sf_set(PLA->F, k), next_mask))
            nowhere = sf_add_set(nowhere, sf_set(PLA->F, k));
    before = nowhere->count;
    nowhere = unravel(nowhere, ps, ps);
    if (verbose)
        std::printf("# state ANY to NOWHERE, before=%d after=%d\n", before, nowhere->count);
    result = sf_append(result, nowhere);

    for (int p = 0; p < states; p++)
        for (int i = 0; i < states; i++) {
            auto pass = [&](const util_word_t *c) {
                // Excluding the every-state cubes avoids emitting them twice. A cube with present
                // states 0 and 2 and next state 1 is collected for the pairs (0, 1) and (2, 1).
                return !every_state(c) && set_member(c, ps_first + p) &&
                       set_member(c, ns_first + i);
            };
            int after = collect(pass, p, i, &before);
            if (after >= 0 && verbose)
                std::printf("# state %d to %d, before=%d after=%d\n", p, i, before, after);
        }
    set_free(next_mask);

    sf_free(PLA->F);
    sf_free(PLA->D);
    PLA->F = result;
    PLA->D = sf_new(0, nb());
    // Splits the output variable in two without moving any column: 4 states and 7 output parts
    // become variables of 4 and 3 parts. The cubes are printed after the rebuild so that they are
    // read in this shape.
    layout_shape_t shape = layout_shape();
    shape.size.pop_back();
    shape.is_mv.pop_back();
    shape.size.push_back(states);
    shape.is_mv.push_back(1);
    shape.size.push_back(outputs - states);
    shape.is_mv.push_back(1);
    layout_rebuild(shape);
    for (int k = 0; k < PLA->F->count; k++)
        pla_print_kiss_cube(stdout, PLA, sf_set(PLA->F, k), "~1");
}
