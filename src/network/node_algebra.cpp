// The node algebra: constructors, containment tests, classification,
// simplification through the two-level minimizer, complement and measures.
#include "network/node_algebra.h"

#include "foundation/contain.h"
#include "foundation/cube.h"
#include "foundation/util.h"
#include "twolevel/calder.h"

namespace {

constexpr const char *kSource = "node";

void need_function(node_t *node, const char *message) {
    if (node->F == nullptr)
        util_fail(kSource, message);
}

// Word 0 of a cube holds no literals, hence the 1 added to the index. Fanin 20 has bits 40 and 41:
// word 1 + (40 >> 5) = 2, shift 40 & 31 = 8. As 2i is even, the pair never straddles two words.
inline int literal_at(const util_word_t *cube, int i) {
    return (int)((cube[1 + ((2 * i) >> 5)] >> ((2 * i) & 31)) & 3u);
}

// A node over the given fanins and cover, marked as the operations leave it
// before node_minimum_base.
node_t *finish(set_family_t *cover, node_t **fanin, int n, int dup_free) {
    // Cover and array pass to the node here, so callers must not free them. `dup_free` is 1 for a
    // merged fanin array, while an array copied from an operand brings that operand's own flag.
    node_t *node = node_create(cover, fanin, n);
    node->is_dup_free = dup_free;
    node->is_scc_minimal = 1;
    node_minimum_base(node);
    return node;
}

// A copy of node without its names, as the constant cases of AND and OR
// give it.
node_t *nameless_copy(node_t *node) {
    // The duplication daemons run, so the packages get their chance to carry their records over.
    // The names are dropped because they identify the original, and the type is reset because the
    // operand may have been of any type.
    node_t *copy = node_dup(node);
    FREE(copy->name);
    FREE(copy->short_name);
    copy->type = UNASSIGNED;
    return copy;
}

// A cover of width 0: the constant 1 when one is set, else 0.
set_family_t *constant_cover(bool one) {
    // With no variables a cube has no bits, so only the number of cubes tells the constants apart:
    // none is 0, one is 1.
    set_family_t *F = sf_new(1, 0);
    if (one) {
        set_t empty = set_new(0);
        sf_add_set(F, empty);
        set_free(empty);
    }
    return F;
}

// Whether every cube of g is covered by f, both over n fanins of the
// current layout.
bool covers_all(const set_family_t *f, const set_family_t *g, int n) {
    // Without variables the cover test has nothing to work on. The answer is false only when g is
    // 1 and f is 0.
    if (n == 0)
        return g->count == 0 || f->count > 0;
    // The cube list depends on the global cube layout, so node_cube_setup(n) must have run for
    // this same n.
    set_t *T = cube_list_from_cover(f);
    bool all = true;
    for (int k = 0; k < g->count && all; k++)
        all = cube_is_covered(T, sf_set(g, k)) != 0;
    cube_list_free(T);
    return all;
}

// The cover without the cubes that another cube contains (of equal cubes the
// first stays); the others keep their order. The family is consumed.
set_family_t *drop_contained_in_order(set_family_t *F) {
    // Each cube is compared with the whole of F, dropped cubes included. That is sound because
    // containment carries over: whatever contains a dropped cube also contains the cubes inside
    // it.
    set_family_t *R = sf_new(F->count, F->sf_size);
    for (int i = 0; i < F->count; i++) {
        const util_word_t *c = sf_set(F, i);
        bool contained = false;
        for (int j = 0; j < F->count && !contained; j++) {
            if (j == i || !setp_subset(c, sf_set(F, j)))
                continue;
            // An equal cube drops only the later one.
            contained = j < i || !setp_subset(sf_set(F, j), c);
        }
        if (!contained)
            sf_add_set(R, c);
    }
    sf_free(F);
    return R;
}

} // namespace

node_t *node_constant(int phase) {
    if (phase != 0 && phase != 1)
        util_fail(kSource, "node_constant: phase must be 0 or 1");
    node_t *node = node_alloc();
    // The node keeps the zero fanin count and null array of node_alloc, which is what marks it as
    // a constant.
    node->F = constant_cover(phase == 1);
    node->is_dup_free = 1;
    node->is_scc_minimal = 1;
    return node;
}

node_t *node_literal(node_t *fanin, int phase) {
    node_t *node = node_alloc();
    node->nin = 1;
    node->fanin = ALLOC(node_t *, 1);
    node->fanin[0] = fanin;
    node->F = sf_new(1, 2);
    set_t cube = set_new(2);
    // Bit 1 alone gives the value 2, the positive literal; bit 0 alone gives 1, the complemented
    // one.
    set_insert(cube, phase != 0 ? 1 : 0);
    sf_add_set(node->F, cube);
    set_free(cube);
    node->is_dup_free = 1;
    node->is_scc_minimal = 1;
    return node;
}

node_t *node_and(node_t *f, node_t *g) {
    need_function(f, "node_and: node does not have a function");
    need_function(g, "node_and: node does not have a function");
    // Constants are settled before any covers are merged: 0 decides the result, and 1 leaves the
    // other operand, returned as a copy so that the caller always owns a new node.
    if (f->nin == 0)
        return f->F->count == 0 ? node_constant(0) : nameless_copy(g);
    if (g->nin == 0)
        return g->F->count == 0 ? node_constant(0) : nameless_copy(f);
    node_t **fanin;
    int n;
    set_family_t *fc, *gc;
    node_make_common_base(f, g, &fanin, &n, &fc, &gc);
    // The intersection works on the global layout, which must be set to the merged fanin count,
    // not to that of either operand.
    node_cube_setup(n);
    set_family_t *cover = cover_intersect(fc, gc);
    // The intersection leaves both covers to this function, unlike sf_append in node_or, which
    // consumes them.
    sf_free(fc);
    sf_free(gc);
    return finish(cover, fanin, n, 1);
}

node_t *node_or(node_t *f, node_t *g) {
    need_function(f, "node_or: node does not have a function");
    need_function(g, "node_or: node does not have a function");
    if (f->nin == 0)
        return f->F->count == 0 ? nameless_copy(g) : node_constant(1);
    if (g->nin == 0)
        return g->F->count == 0 ? nameless_copy(f) : node_constant(1);
    node_t **fanin;
    int n;
    set_family_t *fc, *gc;
    node_make_common_base(f, g, &fanin, &n, &fc, &gc);
    // Cubes of one operand may lie inside cubes of the other. They are removed here because finish
    // marks the cover as containment-free.
    set_family_t *cover = sf_remove_contained(sf_append(fc, gc));
    return finish(cover, fanin, n, 1);
}

node_t *node_not(node_t *f) {
    need_function(f, "node_not: node does not have a function");
    if (f->nin == 0)
        return node_constant(f->F->count == 0 ? 1 : 0);
    node_complement(f);
    // The cached complement is duplicated, so f keeps its own for the next call and the new node
    // can change or free its cover independently.
    return finish(sf_dup(f->R), node_array_dup(f->fanin, f->nin), f->nin, f->is_dup_free);
}

// Built as a'b + ab'. The intermediate nodes can all be freed because node_or returns a new node
// even when one side is constant. Both operands end up with their complement cached.
node_t *node_xor(node_t *a, node_t *b) {
    node_t *na = node_not(a), *nb = node_not(b);
    node_t *left = node_and(na, b), *right = node_and(a, nb);
    node_t *result = node_or(left, right);
    node_free(na);
    node_free(nb);
    node_free(left);
    node_free(right);
    return result;
}

// Built as ab + a'b', with the same ownership of intermediates as in node_xor.
node_t *node_xnor(node_t *a, node_t *b) {
    node_t *na = node_not(a), *nb = node_not(b);
    node_t *both = node_and(a, b), *neither = node_and(na, nb);
    node_t *result = node_or(both, neither);
    node_free(na);
    node_free(nb);
    node_free(both);
    node_free(neither);
    return result;
}

node_t *node_largest_cube_divisor(node_t *f) {
    need_function(f, "node_largest_cube_divisor: node does not have a function");
    if (f->nin == 0)
        return node_constant(1);
    set_family_t *cover = sf_new(1, 2 * f->nin);
    // The bitwise union keeps a literal only if every cube has it. For ab + ac the values are
    // (2,2,3) and (2,3,2), whose union (2,3,3) is the cube a. The fanins that drop out are removed
    // by finish.
    set_t all = sf_union_all(f->F);
    sf_add_set(cover, all);
    set_free(all);
    return finish(cover, node_array_dup(f->fanin, f->nin), f->nin, f->is_dup_free);
}

int node_contains(node_t *f, node_t *g) {
    need_function(f, "node_contains: node does not have a function");
    need_function(g, "node_contains: node does not have a function");
    node_t **fanin;
    int n;
    set_family_t *fc, *gc;
    node_make_common_base(f, g, &fanin, &n, &fc, &gc);
    node_cube_setup(n);
    // f contains g when each cube of g is covered by f as a whole, not necessarily by a single
    // cube of f. Constants need no special case, as covers_all handles a base of no fanins.
    bool result = covers_all(fc, gc, n);
    sf_free(fc);
    sf_free(gc);
    // No node is built here to take over the merged array, so it is released along with the
    // covers.
    FREE(fanin);
    return result;
}

int node_equal(node_t *f, node_t *g) {
    // Equality is tested on the functions, so two different covers of one function are equal.
    return node_contains(f, g) && node_contains(g, f);
}

int node_equal_by_name(node_t *f, node_t *g) {
    // Primary inputs and outputs are compared by type alone: their names and fanins play no part.
    if (f->type == PRIMARY_INPUT || f->type == PRIMARY_OUTPUT || g->type == PRIMARY_INPUT ||
        g->type == PRIMARY_OUTPUT)
        return f->type == g->type;
    need_function(f, "node_equal_by_name: node does not have a function");
    need_function(g, "node_equal_by_name: node does not have a function");
    node_t **fanin;
    int n;
    set_family_t *fc, *gc;
    node_make_common_base_by_name(f, g, &fanin, &n, &fc, &gc);
    bool result;
    // Both functions are constants here, and since a constant has at most one cube, equal counts
    // mean equal values.
    if (n == 0) {
        result = fc->count == gc->count;
    } else {
        node_cube_setup(n);
        result = covers_all(fc, gc, n) && covers_all(gc, fc, n);
    }
    sf_free(fc);
    sf_free(gc);
    FREE(fanin);
    return result;
}

// Counts bits instead of comparing functions, so it relies on a minimum-base node: an unused fanin
// or a redundant cube would give a wrong class or end in the failure at the bottom.
node_function_t node_function(node_t *node) {
    if (node->type == PRIMARY_INPUT)
        return NODE_PI;
    if (node->type == PRIMARY_OUTPUT)
        return NODE_PO;
    if (node->F == nullptr)
        return NODE_UNDEFINED;
    const set_family_t *F = node->F;
    int nin = node->nin;
    if (F->count == 0 && nin == 0)
        return NODE_0;
    if (F->count == 1) {
        if (nin == 0)
            return NODE_1;
        const util_word_t *cube = sf_set(F, 0);
        if (nin == 1) {
            int value = literal_at(cube, 0);
            if (value == 1)
                return NODE_INV;
            if (value == 2)
                return NODE_BUF;
        } else if (set_count(cube) == nin) {
            return NODE_AND;
        }
    } else if (F->count >= 2) {
        // An OR has exactly one literal in every cube, so one bit is missing: with three fanins, 5
        // of 6 are set. The first cube that differs settles the class.
        for (int k = 0; k < F->count; k++)
            if (set_count(sf_set(F, k)) != 2 * nin - 1)
                return NODE_COMPLEX;
        return NODE_OR;
    }
    // Reached with fanins but no cubes, or with a single cube that does not use every fanin.
    util_fail(kSource, "node_function: function is not minimum-base");
}

node_t *node_simplify(node_t *node, node_t *dc, int mode) {
    need_function(node, "node_simplify: node does not have a function");
    if (node->F->count == 0 || node->nin == 0)
        return node_dup(node);
    node_t *zero = nullptr;
    // A missing don't-care set is replaced by the constant 0, so that the common base always has
    // two operands.
    if (dc == nullptr)
        dc = zero = node_constant(0);
    need_function(dc, "node_simplify: node does not have a function");
    node_t **fanin;
    int n;
    set_family_t *F, *D;
    node_make_common_base(node, dc, &fanin, &n, &F, &D);
    // The covers are already independent of the temporary constant. When the caller supplied dc,
    // `zero` is null and node_free does nothing.
    node_free(zero);
    node_cube_setup(n);
    // Each case must leave in F a cover that this function owns. The minimizers either consume F
    // and return its replacement or return a separate cover, in which case the old F is freed in
    // the case itself.
    switch (mode) {
    case NODE_SIM_SCC:
        F = sf_remove_contained(F);
        break;
    case NODE_SIM_SIMPCOMP: {
        // Works on the function alone; like NODE_SIM_SCC, this mode makes no use of the don't-care
        // cover.
        set_family_t *S = simplify_cubelist(cube_list_from_cover(F));
        sf_free(F);
        F = S;
        break;
    }
    case NODE_SIM_CALDER: {
        // The complement of function and don't-cares together is the OFF-set, the points that the
        // expanded cubes must not touch.
        set_family_t *R = complement(cube_list_from_2covers(F, D));
        F = calder_minimize(F, D, R);
        sf_free(R);
        break;
    }
    case NODE_SIM_EXACT:
    case NODE_SIM_EXACT_LITS: {
        set_family_t *E = mode == NODE_SIM_EXACT ? calder_exact_minimize(F, D, nullptr, 1)
                                                 : calder_exact_weighted(F, D, nullptr, 1);
        sf_free(F);
        F = E;
        break;
    }
    case NODE_SIM_DCSIMP:
        // Its cubes are expanded one by one, and two may grow into one
        // prime: the result is marked containment-free below, so make it so.
        F = drop_contained_in_order(minimize(F, D, 2));
        break;
    case NODE_SIM_NOCOMP:
        F = minimize(F, D, 0);
        break;
    case NODE_SIM_SNOCOMP:
        F = minimize(F, D, 1);
        break;
    default:
        util_fail(kSource, "node_simplify: bad mode\n");
    }
    // No mode takes over the don't-care cover, so it is freed here for all of them.
    sf_free(D);
    return finish(F, fanin, n, 1);
}

int node_simplify_replace(node_t *node, node_t *dc, int mode) {
    node_t *s = node_simplify(node, dc, mode);
    // Only a strict gain replaces the node: at 5 literals against 5 it stays untouched.
    // node_replace releases the simplified node itself; otherwise it is freed below.
    if (node_num_literal(s) < node_num_literal(node)) {
        node_replace(node, s);
        return 1;
    }
    node_free(s);
    return 0;
}

void node_distance1_merge(node_t *node) {
    node_cube_setup(node->nin);
    int before = node_num_literal(node);
    // Merging on one variable can open a merge on an earlier one, so whole passes repeat while the
    // literal count falls. For ab + ab' the first pass goes from 4 literals to 1, the second finds
    // 1 again and stops. The count strictly falls and cannot be negative, so the loop ends.
    for (;;) {
        for (int i = 0; i < node->nin; i++)
            node->F = sf_merge_distance1_var(node->F, i);
        int after = node_num_literal(node);
        if (after >= before)
            break;
        before = after;
    }
    node->is_dup_free = 1;
    node->is_scc_minimal = 1;
    node_minimum_base(node);
}

void node_complement(node_t *node) {
    if (node->type != INTERNAL && node->type != UNASSIGNED)
        return;
    // A cached complement is trusted as it stands, so code that changes F must also drop R, as
    // node_invalidate does.
    if (node->R != nullptr)
        return;
    need_function(node, "node_complement: node does not have a function");
    if (node->nin == 0) {
        node->R = constant_cover(node->F->count == 0);
        return;
    }
    node_cube_setup(node->nin);
    // The complement is computed on the layout set just above, then freed of contained cubes
    // before it is cached.
    node->R = sf_remove_contained(complement(cube_list_from_cover(node->F)));
}

int node_num_literal(node_t *node) {
    if (node->type == PRIMARY_INPUT || node->type == PRIMARY_OUTPUT)
        return 0;
    need_function(node, "node_num_literal: node does not have a function");
    if (node->F->count == 0 || node->nin == 0)
        return 0;
    int literals = 0;
    for (int k = 0; k < node->F->count; k++)
        literals += 2 * node->nin - set_count(sf_set(node->F, k));
    return literals;
}

int node_num_cube(node_t *node) {
    if (node->type == PRIMARY_INPUT || node->type == PRIMARY_OUTPUT)
        return 0;
    need_function(node, "node_num_cube: node does not have a function");
    return node->F->count;
}

int *node_literal_count(node_t *node) {
    if (node->type == PRIMARY_INPUT || node->type == PRIMARY_OUTPUT)
        return nullptr;
    need_function(node, "node_literal_count: node does not have a function");
    int bits = 2 * node->nin;
    if (bits == 0)
        return ALLOC(int, 0);
    // The cubes are inverted in a copy, so the node's function stays intact.
    set_family_t *C = sf_dup(node->F);
    set_t full = set_fill(set_new(bits), bits);
    for (int k = 0; k < C->count; k++) {
        set_t cube = sf_set(C, k);
        // Inverting swaps the roles of the two bits: a positive literal has only bit 2i+1 set and
        // becomes bit 2i alone, while an absent fanin becomes 00 and counts nowhere. The column
        // sums are then literal counts, with positives at the even positions.
        set_xor(cube, cube, full);
    }
    set_free(full);
    int *counts = sf_column_counts(C);
    sf_free(C);
    return counts;
}

input_phase_t node_input_phase(node_t *node, node_t *fanin) {
    if (node->type == PRIMARY_OUTPUT)
        util_fail("iphase", "node_input_phase: primary output node does not have a function");
    int i = node_get_fanin_index(node, fanin);
    // An internal node without a function reads its fanins in no phase.
    if (i < 0 || node->F == nullptr)
        return PHASE_UNKNOWN;
    bool positive = false, negative = false;
    for (int k = 0; k < node->F->count; k++) {
        // Phases are read off the cubes as written, so a redundant literal counts too: a cover ab
        // + a'b is BINATE in a although its function is just b.
        switch (literal_at(sf_set(node->F, k), i)) {
        case 1:
            negative = true;
            break;
        case 2:
            positive = true;
            break;
        case 3:
            break;
        // The value 0 allows neither phase, which makes the cube void; a valid cover has none, so
        // the program stops.
        default:
            util_fail("iphase", "node_input_phase: bad cube");
        }
    }
    if (positive && negative)
        return BINATE;
    if (positive)
        return POS_UNATE;
    if (negative)
        return NEG_UNATE;
    // The node does read this fanin, but no cube depends on it.
    return PHASE_UNKNOWN;
}
