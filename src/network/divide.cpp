// Division of node functions.
#include "network/divide.h"

#include "foundation/cube.h"
#include "foundation/util.h"
#include "network/node_algebra.h"

#include <vector>

namespace {

constexpr const char *kSource = "divide";

inline int literal_at(const util_word_t *cube, int i) {
    return (int)((cube[1 + ((2 * i) >> 5)] >> ((2 * i) & 31)) & 3u);
}

// Every quotient and remainder taken from a cover ends here. The node takes over cover and fanin,
// so two results of one division need separate fanin arrays.
node_t *result(set_family_t *cover, node_t **fanin, int n, int dup_free, int scc_minimal) {
    node_t *node = node_create(cover, fanin, n);
    node->is_dup_free = dup_free;
    node->is_scc_minimal = scc_minimal;
    node_minimum_base(node);
    return node;
}

node_t **fanins_of(node_t *f) {
    return f->nin > 0 ? node_array_dup(f->fanin, f->nin) : nullptr;
}

// A nameless copy of f's function, minimum-base; f's own fanin flag, which
// a caller's node with repeated fanins keeps honest.
node_t *copy_of(node_t *f) {
    return result(sf_dup(f->F), fanins_of(f), f->nin, f->is_dup_free, f->is_scc_minimal);
}

// q = 0 and r = f.
node_t *nothing_divides(node_t *f, node_t **r) {
    if (r != nullptr)
        *r = copy_of(f);
    return node_constant(0);
}

// q = f and r = 0.
node_t *divides_once(node_t *f, node_t **r) {
    if (r != nullptr)
        *r = node_constant(0);
    return copy_of(f);
}

// Orders by key and, among equal keys, puts divisor cubes before cubes of f, which the claiming
// loop in node_div depends on.
int by_key(const cube_record_t *a, const cube_record_t *b) {
    int c = cube_cmp_lex(&a->key, &b->key);
    if (c != 0)
        return c;
    return b->is_divisor - a->is_divisor;
}

int by_quotient(const cube_record_t *a, const cube_record_t *b) {
    return cube_cmp_lex(&a->key, &b->key);
}

} // namespace

// Splits the list in half, sorts each half by recursion and merges by relinking; no record is
// copied, so pointers to records stay valid.
cube_record_t *cube_record_sort(cube_record_t *list, cube_record_compare_t compare) {
    int count = 0;
    for (cube_record_t *p = list; p != nullptr; p = p->next)
        count++;
    if (count <= 1)
        return list;
    cube_record_t *last = list;
    // Stops at the last record of the first half: with 5 records it moves once, giving halves of 2
    // and 3.
    for (int i = 1; i < count / 2; i++)
        last = last->next;
    cube_record_t *second = last->next;
    last->next = nullptr;
    cube_record_t *a = cube_record_sort(list, compare);
    cube_record_t *b = cube_record_sort(second, compare);
    cube_record_t head{}, *tail = &head;
    while (a != nullptr && b != nullptr) {
        // Only a strictly greater a yields to b; on a tie the record from the first half goes
        // first, which keeps the sort stable.
        if (compare(a, b) > 0) {
            tail->next = b;
            b = b->next;
        } else {
            tail->next = a;
            a = a->next;
        }
        tail = tail->next;
    }
    tail->next = a != nullptr ? a : b;
    return head.next;
}

// General case: the cubes of f are grouped by the divisor cube they contain, then regrouped by
// what remains of them. For f = a·c + b·c + d and g = a + b, the cubes a·c and b·c both leave c,
// so q = c and r = d.
node_t *node_div(node_t *f, node_t *g, node_t **r) {
    if (f->F == nullptr || g->F == nullptr)
        util_fail(kSource, "node_div: node does not have a function");
    // Each quotient cube uses up one cube of f per cube of g, so a shorter f has quotient 0.
    if (f->F->count < g->F->count)
        return nothing_divides(f, r);
    if (g->F->count == 1)
        return g->nin == 1 ? node_div_literal(f, g, r) : node_div_cube(f, g, r);

    node_t **fanin;
    int n;
    set_family_t *F, *G;
    node_make_common_base(f, g, &fanin, &n, &F, &G);
    int bits = 2 * n;
    set_t AF = sf_intersect_all(F), AG = sf_intersect_all(G);
    // A literal is a cleared bit, so the intersection of a cover shows each literal used in it.
    // The test fails when g uses a literal that f has nowhere, and then no division is possible.
    bool usable = setp_subset(AF, AG);
    set_free(AF);
    if (!usable) {
        set_free(AG);
        sf_free(F);
        sf_free(G);
        // The results of nothing_divides are built from f's own fanins, so this array has no
        // taker.
        FREE(fanin);
        return nothing_divides(f, r);
    }

    // Divisor records first, so that a stable sort keeps them ahead of the
    // cubes of f with equal keys.
    std::vector<cube_record_t> records(G->count + F->count);
    set_family_t *keys = sf_new(F->count, bits);
    cube_record_t *list = nullptr, **tail = &list;
    for (int k = 0; k < G->count; k++) {
        cube_record_t &rec = records[k];
        rec.cube = rec.key = sf_set(G, k);
        rec.is_divisor = 1;
        *tail = &rec;
        tail = &rec.next;
    }
    for (int k = 0; k < F->count; k++) {
        cube_record_t &rec = records[G->count + k];
        rec.cube = sf_set(F, k);
        sf_add_set(keys, rec.cube);
        rec.is_divisor = 0;
        *tail = &rec;
        tail = &rec.next;
    }
    // Keys hold only the literals that g uses. (The family does not move
    // once filled: it was made with room for every key.)
    for (int k = 0; k < F->count; k++) {
        set_t key = sf_set(keys, k);
        // Sets the bits of all literals g does not use. With g = a + b, the cube a·c gets key a
        // and matches a divisor, but a·b·c gets key a·b and matches none.
        set_or(key, key, AG);
        records[G->count + k].key = key;
    }
    *tail = nullptr;
    set_free(AG);
    list = cube_record_sort(list, by_key);

    // Each divisor cube claims the cubes of f that agree with it on g's
    // literals; their keys become the quotient cubes.
    set_t full = set_fill(set_new(bits), bits);
    set_t outside = set_new(bits);
    cube_record_t *candidates = nullptr, **ctail = &candidates;
    cube_record_t *left = nullptr, **ltail = &left;
    for (cube_record_t *p = list; p != nullptr;) {
        // Reached only by a cube of f whose key equals no divisor cube; it belongs to the
        // remainder.
        if (!p->is_divisor) {
            *ltail = p;
            // The link in p still leads through the sorted list here; it is overwritten only when
            // a later record is appended.
            ltail = &p->next;
            p = p->next;
            continue;
        }
        cube_record_t *divisor = p;
        // Holds exactly the bits that the divisor cube clears, so OR-ing it into a cube removes
        // the divisor's literals.
        set_diff(outside, full, divisor->cube);
        p = p->next;
        while (p != nullptr && !p->is_divisor && by_quotient(p, divisor) == 0) {
            // The key has served its purpose in the loop test and now becomes the quotient cube:
            // a·c claimed by a turns into c. The record's cube stays intact for the remainder.
            set_or(p->key, p->cube, outside);
            *ctail = p;
            ctail = &p->next;
            p = p->next;
        }
    }
    *ctail = nullptr;
    *ltail = nullptr;
    set_free(outside);
    set_free(full);
    // Brings equal quotient cubes from different divisor cubes together, so that they can be
    // counted as runs.
    candidates = cube_record_sort(candidates, by_quotient);

    set_family_t *Q = sf_new(0, bits);
    set_family_t *R = r != nullptr ? sf_new(0, bits) : nullptr;
    int need = G->count;
    for (cube_record_t *p = candidates; p != nullptr;) {
        cube_record_t *run = p;
        int length = 0;
        while (p != nullptr && by_quotient(p, run) == 0) {
            length++;
            p = p->next;
        }
        // A full run means every cube of g found its partner in f. This count relies on f having
        // no repeated cube.
        if (length == need) {
            sf_add_set(Q, run->key);
        } else if (R != nullptr) {
            // Some product with g is absent from f, so the original cubes go back. For f = a·c +
            // b·d and g = a + b, both runs have length 1 and everything lands in the remainder.
            for (cube_record_t *s = run; s != p; s = s->next)
                sf_add_set(R, s->cube);
        }
    }
    if (R != nullptr)
        for (cube_record_t *s = left; s != nullptr; s = s->next)
            sf_add_set(R, s->cube);
    sf_free(keys);
    // Holds for both results: the remainder is a subset of f's cubes, and if one quotient cube
    // contained another, their products with a cube of g would do so within f.
    int scc = f->is_scc_minimal;
    // The remainder gets a copy of the fanins and is built first, because the quotient takes the
    // array itself.
    if (r != nullptr)
        *r = result(R, node_array_dup(fanin, n), n, 1, scc);
    sf_free(F);
    sf_free(G);
    return result(Q, fanin, n, 1, scc);
}

node_t *node_div_cube(node_t *f, node_t *g, node_t **r) {
    node_t **fanin;
    int n;
    set_family_t *F, *G;
    node_make_common_base(f, g, &fanin, &n, &F, &G);
    int bits = 2 * n;
    const util_word_t *c = sf_set(G, 0);
    set_t full = set_fill(set_new(bits), bits);
    set_t outside = set_diff(set_new(bits), full, c);
    set_t cube = set_new(bits);
    set_family_t *Q = sf_new(0, bits);
    set_family_t *R = r != nullptr ? sf_new(0, bits) : nullptr;
    for (int k = 0; k < F->count; k++) {
        const util_word_t *p = sf_set(F, k);
        // True when p has every literal of c. With g = a·b, the cube a·b·c gives c and a·d goes to
        // the remainder; for the constant 1 every cube passes unchanged.
        if (setp_subset(p, c))
            sf_add_set(Q, set_or(cube, p, outside));
        else if (R != nullptr)
            sf_add_set(R, p);
    }
    set_free(cube);
    set_free(outside);
    set_free(full);
    int scc = f->is_scc_minimal;
    if (r != nullptr)
        *r = result(R, node_array_dup(fanin, n), n, 1, scc);
    sf_free(F);
    sf_free(G);
    return result(Q, fanin, n, 1, scc);
}

// Needs no common base: it works directly on f's cover and fanins, looking up g's only fanin among
// them.
node_t *node_div_literal(node_t *f, node_t *g, node_t **r) {
    int g_lit = literal_at(sf_set(g->F, 0), 0);
    // A one-fanin divisor that does not use its fanin is the constant 1.
    if (g_lit == 3)
        return divides_once(f, r);
    int i = node_get_fanin_index(f, g->fanin[0]);
    if (i < 0)
        return nothing_divides(f, r);
    const set_family_t *F = f->F;
    set_family_t *Q = sf_new(0, F->sf_size);
    set_family_t *R = r != nullptr ? sf_new(0, F->sf_size) : nullptr;
    set_t cube = set_new(F->sf_size);
    for (int k = 0; k < F->count; k++) {
        const util_word_t *p = sf_set(F, k);
        // Demands the very same literal. For g = x', the cube x'·a gives a, while x·b and cubes
        // without x are remainder.
        if (literal_at(p, i) == g_lit) {
            set_copy(cube, p);
            set_insert(cube, 2 * i);
            set_insert(cube, 2 * i + 1);
            sf_add_set(Q, cube);
        } else if (R != nullptr) {
            sf_add_set(R, p);
        }
    }
    set_free(cube);
    int scc = f->is_scc_minimal;
    // The fanins are f's own here, not a merged base, so f's flag is passed on instead of 1.
    if (r != nullptr)
        *r = result(R, fanins_of(f), f->nin, f->is_dup_free, scc);
    return result(Q, fanins_of(f), f->nin, f->is_dup_free, scc);
}
