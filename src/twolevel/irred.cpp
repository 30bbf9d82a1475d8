// Irredundant covers: split a cover into relatively essential, totally and
// partially redundant cubes, and choose the partially redundant ones to keep by
// a covering problem over the subspaces that only they cover.
#include "twolevel/calder.h"

#include "foundation/mincov.h"

#include <deque>
#include <vector>

namespace {

int ftt_level = 0;
int current_position = 0;
// While the table is built: the partially redundant cubes and their
// positions, so that a cube of the list flagged CUBE_REDUNDANT (one of them)
// finds its column.
const set_family_t *table_Rp = nullptr;
const std::vector<int> *table_Rp_positions = nullptr;

// The offset of p in Rp's words gives its index, and the index its position in F: with 3 words per
// set, a pointer 6 words in is cube 2. The lists must therefore carry pointers into Rp itself, not
// copies.
int position_of(const util_word_t *p) {
    size_t k = (size_t)(p - table_Rp->words) / (size_t)table_Rp->words_per_set;
    util_assert(p >= table_Rp->words && k < (size_t)table_Rp->count, "irred");
    return (*table_Rp_positions)[k];
}

// Cube and position are added together, so entry k of positions describes set k of G.
set_family_t *add_positioned(set_family_t *G, std::vector<int> &positions, const util_word_t *p,
                             int position) {
    positions.push_back(position);
    return sf_add_set(G, p);
}

// The table build visits many small lists: each depth keeps one buffer for
// its children's lists and cofactor cubes (the two children are built one
// after the other), so that a node allocates nothing.
struct DepthBuffer {
    std::vector<set_t> slots;
    set_t cofactor = nullptr, cl = nullptr, cr = nullptr;
    int words = -1;
};
// A deque keeps references to its elements valid when it grows at the end: ftt_rec still uses its
// own buffer after deeper calls have added theirs.
std::deque<DepthBuffer> &depth_buffers = *new std::deque<DepthBuffer>;

DepthBuffer &buffer_at(int depth) {
    if ((int)depth_buffers.size() <= depth)
        depth_buffers.resize(depth + 1);
    DepthBuffer &b = depth_buffers[depth];
    int w = set_words(cube_layout.n_bits);
    // The buffers outlive a call, so sets sized for another layout are replaced here.
    if (b.words != w) {
        for (set_t *c : {&b.cofactor, &b.cl, &b.cr}) {
            if (*c != nullptr)
                set_free(*c);
            *c = set_new(cube_layout.n_bits);
        }
        b.words = w;
    }
    return b;
}

set_t *child_list(DepthBuffer &b, set_t *T, const util_word_t *c, int var) {
    // Two leading slots and the closing null come on top of the cubes: 5 cubes need 8 slots.
    size_t n = (size_t)cube_list_size(T) + 3;
    if (b.slots.size() < n)
        b.slots.resize(n);
    set_t *R = b.slots.data();
    R[0] = b.cofactor;
    return cube_list_var_cofactor_into(R, T, c, var);
}

// Splits the space of T until the leaves are unate and adds one row for a leaf that no unflagged
// cube was found to fill. The row lists the cubes of which at least one must be kept for that leaf
// to stay covered.
void ftt_rec(set_t *T, sm_matrix *table, int depth) {
    ftt_level++;
    if (debug_word & 0x200)
        cube_list_debug_print(T, "FIND_TAUTOLOGY", ftt_level);
    bool covered = false;
    // An unflagged cube either stays in any case or has had its rows made already; if it fills
    // this subspace, no row is needed.
    for (set_t *p = T + 2; *p != nullptr && !covered; p++)
        covered = !set_test_flag(*p, CUBE_REDUNDANT) && cube_union_full(*p, T[0]);
    while (!covered) {
        cube_list_count_parts(T);
        if (cdata.vars_unate == cdata.n_active_vars) {
            // Counting on from the last index stays unique after pruning has left gaps, where the
            // number of rows might repeat an index in use.
            int row = table->last_row != nullptr ? table->last_row->index + 1 : 0;
            sm_insert(table, row, current_position);
            // A unate list covers its whole space only if one cube alone does, so cubes that fill
            // just part of the leaf get no column.
            for (set_t *p = T + 2; *p != nullptr; p++)
                if (set_test_flag(*p, CUBE_REDUNDANT) && cube_union_full(*p, T[0]))
                    sm_insert(table, row, position_of(*p));
            break;
        }
        if (cdata.vars_unate != 0) {
            unate_reduction(T, 0x200);
            continue;
        }
        DepthBuffer &b = buffer_at(depth);
        int var = binate_split_select(T, b.cl, b.cr, 0x200);
        // The right list reuses the slots and the cofactor of the left one, so the left subtree
        // must be finished first. Deeper calls use other buffers and leave cl and cr intact.
        ftt_rec(child_list(b, T, b.cl, var), table, depth + 1);
        ftt_rec(child_list(b, T, b.cr, var), table, depth + 1);
        break;
    }
    ftt_level--;
    if (debug_word & 0x200)
        std::printf("exit FIND_TAUTOLOGY[%d]: table is %d by %d\n", ftt_level, table->n_rows,
                    table->n_cols);
}

} // namespace

// Consumes T. Only this root list is freed, because the lists below it live in the depth buffers.
void find_tautology_table(set_t *T, sm_matrix *table) {
    ftt_rec(T, table, 0);
    cube_list_free(T);
}

// The first pass separates E from the redundant cubes R, the second divides R. With F = {ab, a'c,
// bc} and D empty, ab and a'c go to E and bc to R; those two cover bc, so it ends in Rt. The
// positions are then E = {0, 1} and Rt = {2}.
void irred_split_cover(set_family_t *F, set_family_t *D, set_family_t **E, set_family_t **Rt,
                       set_family_t **Rp, irred_positions_t *positions) {
    long start = util_cpu_msec();
    for (int k = 0; k < F->count; k++)
        set_put_key(sf_set(F, k), k);
    *E = sf_new(10, F->sf_size);
    *Rt = sf_new(10, F->sf_size);
    *Rp = sf_new(10, F->sf_size);
    set_family_t *R = sf_new(10, F->sf_size);
    positions->E.clear();
    positions->Rt.clear();
    positions->Rp.clear();
    std::vector<int> R_positions;
    set_t *FD = cube_list_from_2covers(F, D);
    for (int k = 0; k < F->count; k++) {
        set_t p = sf_set(F, k);
        if (cube_is_covered(FD, p))
            R = add_positioned(R, R_positions, p, k);
        else
            *E = add_positioned(*E, positions->E, p, k);
        if (debug_word & 0x4000)
            std::printf("IRRED1: zr=%d ze=%d to-go=%d time=%s\n", R->count, (*E)->count,
                        F->count - k - 1, util_format_msec(util_cpu_msec() - start));
    }
    cube_list_free(FD);
    // This test needs the complete E, so it cannot be merged into the first pass.
    set_t *ED = cube_list_from_2covers(*E, D);
    for (int k = 0; k < R->count; k++) {
        set_t p = sf_set(R, k);
        if (cube_is_covered(ED, p))
            *Rt = add_positioned(*Rt, positions->Rt, p, R_positions[k]);
        else
            *Rp = add_positioned(*Rp, positions->Rp, p, R_positions[k]);
        if (debug_word & 0x4000)
            std::printf("IRRED1: zr=%d zrt=%d to-go=%d time=%s\n", (*Rp)->count, (*Rt)->count,
                        R->count - k - 1, util_format_msec(util_cpu_msec() - start));
    }
    cube_list_free(ED);
    sf_free(R);
}

sm_matrix *irred_build_table(set_family_t *D, set_family_t *E, set_family_t *Rp,
                             const std::vector<int> &Rp_positions) {
    long start = util_cpu_msec();
    for (int k = 0; k < D->count; k++)
        set_reset_flag(sf_set(D, k), CUBE_REDUNDANT);
    for (int k = 0; k < E->count; k++)
        set_reset_flag(sf_set(E, k), CUBE_REDUNDANT);
    for (int k = 0; k < Rp->count; k++)
        set_put_flag(sf_set(Rp, k), CUBE_REDUNDANT);
    set_t *list = cube_list_from_3covers(D, E, Rp);
    sm_matrix *table = sm_alloc();
    table_Rp = Rp;
    table_Rp_positions = &Rp_positions;
    int rows_at_pruning = 0;
    for (int i = 0; i < Rp->count; i++) {
        set_t p = sf_set(Rp, i);
        current_position = Rp_positions[(size_t)i];
        find_tautology_table(cube_list_cofactor(list, p), table);
        // The rows involving p exist now. Without its flag, p makes later cubes skip the subspaces
        // it fills: if the cubes at positions 4 and 7 share one, its row {4, 7} arises only in the
        // turn of 4.
        set_reset_flag(p, CUBE_REDUNDANT);
        if (debug_word & 0x4000)
            std::printf("IRRED1: %d of %d to-go=%d, table=%dx%d time=%s\n", i, Rp->count,
                        Rp->count - i, table->n_rows, table->n_cols,
                        util_format_msec(util_cpu_msec() - start));
        // A row containing all columns of another adds no constraint and can go. Pruning waits for
        // more than 1000 new rows: after a cut to 300, the next comes at 1301 or later.
        if (table->n_rows - rows_at_pruning > 1000) {
            sm_remove_dominated_rows(table);
            rows_at_pruning = table->n_rows;
            if (debug_word & 0x4000)
                std::printf("IRRED1: delete redundant rows, now %dx%d\n", table->n_rows,
                            table->n_cols);
        }
    }
    cube_list_free(list);
    table_Rp = nullptr;
    table_Rp_positions = nullptr;
    return table;
}

// The result is left in F's flags and n_active. E, Rt and Rp are temporary copies, traced back to
// F by position; cubes of Rt end up inactive.
void mark_irredundant(set_family_t *F, set_family_t *D) {
    set_family_t *E, *Rt, *Rp;
    irred_positions_t positions;
    irred_split_cover(F, D, &E, &Rt, &Rp, &positions);
    sm_matrix *table = irred_build_table(D, E, Rp, positions.Rp);
    sm_row *cover = mincov(table, nullptr, 1, 0);
    for (int k = 0; k < F->count; k++) {
        set_reset_flag(sf_set(F, k), ACTIVE);
        set_reset_flag(sf_set(F, k), CUBE_REL_ESSENTIAL);
    }
    F->n_active = 0;
    for (int k = 0; k < E->count; k++) {
        set_t p = sf_set(E, k);
        set_t p1 = sf_set(F, positions.E[(size_t)k]);
        util_assert(setp_equal(p1, p), "irred");
        set_put_flag(p1, ACTIVE);
        set_put_flag(p1, CUBE_REL_ESSENTIAL);
        F->n_active++;
    }
    for (sm_element *e = cover->first; e != nullptr; e = e->right) {
        // Columns were numbered by position in F, so they index it directly.
        set_t p1 = sf_set(F, e->col);
        if (!set_test_flag(p1, ACTIVE))
            F->n_active++;
        set_put_flag(p1, ACTIVE);
    }
    if (debug_word & 0x20)
        std::printf("# IRRED: F=%d E=%d R=%d Rt=%d Rp=%d Rc=%d Final=%d Bound=%d\n", F->count,
                    E->count, Rt->count + Rp->count, Rt->count, Rp->count, cover->length,
                    E->count + cover->length, 0);
    sf_free(E);
    sf_free(Rt);
    sf_free(Rp);
    sm_free(table);
    sm_row_free(cover);
}

// F is shrunk in place and returned; the removal depends on the ACTIVE flags set just before.
set_family_t *irredundant(set_family_t *F, set_family_t *D) {
    mark_irredundant(F, D);
    sf_remove_inactive(F);
    return F;
}
