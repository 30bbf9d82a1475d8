// Cofactors of node functions.
#include "network/cofactor.h"

#include "foundation/cube.h"
#include "foundation/util.h"
#include "network/node_algebra.h"

namespace {

constexpr const char *kSource = "cofct";

// Gives 1 for the complemented literal of variable i, 2 for the positive one, 3 for none and 0 for
// an empty pair. Word 0 holds no literals, so i = 17 means bit 34: word 2, shift 2. Since 2 * i is
// even, a pair never straddles two words.
inline int literal_at(const util_word_t *cube, int i) {
    return (int)((cube[1 + ((2 * i) >> 5)] >> ((2 * i) & 31)) & 3u);
}

inline void make_absent(set_t cube, int i) {
    set_insert(cube, 2 * i);
    set_insert(cube, 2 * i + 1);
}

// The flags are the caller's word on fanins and cover; nothing here checks them. The node takes
// over cover and fanin, so callers free neither afterwards.
node_t *finish(set_family_t *cover, node_t **fanin, int n, int dup_free, int scc_minimal) {
    node_t *node = node_create(cover, fanin, n);
    node->is_dup_free = dup_free;
    node->is_scc_minimal = scc_minimal;
    node_minimum_base(node);
    return node;
}

node_t **fanin_copy(node_t *f) {
    return f->nin > 0 ? node_array_dup(f->fanin, f->nin) : nullptr;
}

} // namespace

node_t *node_cofactor(node_t *f, node_t *c) {
    switch (node_function(c)) {
    case NODE_0:
        util_fail(kSource, "node_cofactor: not defined for the 0 function");
    case NODE_1:
        return finish(sf_dup(f->F), fanin_copy(f), f->nin, f->is_dup_free, f->is_scc_minimal);
    case NODE_BUF:
        return node_cofactor_literal(f, c->fanin[0], 1);
    case NODE_INV:
        return node_cofactor_literal(f, c->fanin[0], 0);
    case NODE_AND:
        break;
    default:
        util_fail(kSource, "node_cofactor: defined for a single cube only");
    }
    node_t **fanin;
    int n;
    set_family_t *F, *C;
    // Puts both covers over the same n fanins, so that cubes can be compared bit by bit. F and C
    // are freed below; fanin goes to the result.
    node_make_common_base(f, c, &fanin, &n, &F, &C);
    // Has to run before cube_layout.full_cube is read for this n.
    node_cube_setup(n);
    const util_word_t *cube = sf_set(C, 0);
    set_family_t *R = sf_new(F->count, 2 * n);
    // The variables that c fixes become absent: p | (full - c).
    set_t free_vars = set_diff(set_new(2 * n), cube_layout.full_cube, cube);
    set_t p = set_new(2 * n);
    for (int k = 0; k < F->count; k++) {
        const util_word_t *q = sf_set(F, k);
        // A cube that clashes with c in some variable vanishes. With c = x·y', the cube x·z widens
        // to z, while y·z is dropped.
        if (cube_distance_zero(q, cube))
            sf_add_set(R, set_or(p, q, free_vars));
    }
    set_free(p);
    set_free(free_vars);
    sf_free(F);
    sf_free(C);
    // Widening can make one cube contain another: x·y·z + z·w by x·y leaves z + z·w, hence the 0
    // for containment-free.
    return finish(R, fanin, n, 1, 0);
}

node_t *node_cofactor_literal(node_t *f, node_t *x, int phase) {
    int i = node_get_fanin_index(f, x);
    set_family_t *R;
    if (i < 0) {
        R = sf_dup(f->F);
    } else {
        // The literal that is now true; its opposite kills the cube.
        int kept = phase != 0 ? 2 : 1;
        R = sf_new(f->F->count, f->F->sf_size);
        set_t cube = set_new(f->F->sf_size);
        for (int k = 0; k < f->F->count; k++) {
            const util_word_t *q = sf_set(f->F, k);
            int v = literal_at(q, i);
            if (v == 0)
                util_fail(kSource, "node_cofactor: bad cube");
            // A cube without x is true for either phase and stays.
            if (v != 3 && v != kept)
                continue;
            set_copy(cube, q);
            make_absent(cube, i);
            sf_add_set(R, cube);
        }
        set_free(cube);
    }
    return finish(R, fanin_copy(f), f->nin, f->is_dup_free, 0);
}

// Unlike in the Shannon cofactor, cubes without x go to r alone: x·a + x'·b + d splits into a, b
// and d. When x is no fanin, p and n get empty covers and r a copy of f's.
void node_algebraic_cofactor(node_t *f, node_t *x, node_t **p, node_t **n, node_t **r) {
    int i = node_get_fanin_index(f, x);
    int size = f->F->sf_size;
    set_family_t *P = sf_new(0, size), *N = sf_new(0, size), *R;
    if (i < 0) {
        R = sf_dup(f->F);
    } else {
        R = sf_new(0, size);
        set_t cube = set_new(size);
        for (int k = 0; k < f->F->count; k++) {
            const util_word_t *q = sf_set(f->F, k);
            switch (literal_at(q, i)) {
            case 2:
                sf_add_set(P, set_copy(cube, q));
                // Edits the copy just stored in P, so q in f's cover keeps its literal.
                make_absent(sf_set(P, P->count - 1), i);
                break;
            case 1:
                sf_add_set(N, set_copy(cube, q));
                make_absent(sf_set(N, N->count - 1), i);
                break;
            case 3:
                sf_add_set(R, q);
                break;
            default:
                util_fail(kSource, "node_algebraic_cofactor: bad cube");
            }
        }
        set_free(cube);
    }
    // Dropping one fanin's literal from cubes that all held it keeps every
    // containment as it was: each part is as containment-free as f.
    int scc = f->is_scc_minimal;
    *p = finish(P, fanin_copy(f), f->nin, f->is_dup_free, scc);
    *n = finish(N, fanin_copy(f), f->nin, f->is_dup_free, scc);
    *r = finish(R, fanin_copy(f), f->nin, f->is_dup_free, scc);
}
