// Common base, minimum base, node replacement and the cube layout of node
// computations.
#include "foundation/contain.h"
#include "foundation/cube.h"
#include "foundation/util.h"
#include "network/network.h"
#include "network/node_algebra.h"
#include "twolevel/calder.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <vector>

namespace {

constexpr const char *kSource = "nodemisc";

// Layouts of up to this many variables are narrowings of one kept layout.
constexpr int kKeptVars = 100;

// Whether the layout in place is the kept one: it was, when node_cube_setup
// last built it, and no one has built, released, saved or restored a layout
// since (the PLA reader, phase assignment, pairing and statemin all do).
bool kept_layout = false;
// The layout serial read right after the kept layout was built; a different serial later means
// that someone else has touched the layout.
std::uint64_t kept_serial = 0;

bool layout_is_kept() {
    return kept_layout && cube_layout_serial() == kept_serial;
}

inline int literal_at(const util_word_t *cube, int i) {
    return (int)((cube[1 + ((2 * i) >> 5)] >> ((2 * i) & 31)) & 3u);
}

// Whether some of the first n positions of the cube holds neither value.
bool has_void_position(const util_word_t *cube, int n) {
    // One word covers 16 positions. The mask keeps the low bit of each pair in use, so 3 positions
    // give 0x15; a full word is a case of its own because shifting a 32-bit value by 32 is
    // undefined. Or-ing the word with itself shifted by one leaves a low bit clear exactly where
    // both bits of the pair are clear.
    for (int first = 0; first < n; first += 16) {
        int count = std::min(16, n - first);
        util_word_t valid =
            count == 16 ? 0x55555555u : (((util_word_t)1 << (2 * count)) - 1) & 0x55555555u;
        util_word_t x = cube[1 + first / 16];
        if ((~(x | (x >> 1)) & valid) != 0)
            return true;
    }
    return false;
}

// A layout for n binary variables built from scratch. The size array is
// needed only while the layout is built: the one in place stays, since it
// belongs to whoever filled it (the PLA reader releases its own later).
void build_layout(int n) {
    std::vector<int> sizes(n > 0 ? n : 1, 2);
    // The global pointer refers to the local vector just during cube_layout_init and is put back
    // before the vector dies. The vector has at least one element, so its data pointer is usable
    // for n = 0 as well.
    int *their_sizes = cube_layout.var_size;
    cube_layout.n_vars = cube_layout.n_binary_vars = n;
    cube_layout.var_size = sizes.data();
    cube_layout_init();
    cube_layout.var_size = their_sizes;
}

// The kept layout made to look, field by field, as cube_layout_init builds
// it for n <= 100 binary variables: the masks and per-variable arrays of the
// first n variables are already right, only counts, headers and the two
// filled sets change.
void narrow_layout(int n) {
    // Works on arrays sized for kKeptVars variables, so it can widen again after an earlier
    // narrowing: going from 5 variables to 80 needs no new build. It must not run on a layout that
    // build_layout made for another size.
    cube_layout_t &L = cube_layout;
    int bits = 2 * n;
    L.n_vars = L.n_binary_vars = n;
    L.n_mv_vars = 0;
    L.output_var = -1;
    L.n_bits = bits;
    set_fill(L.full_cube, bits);
    set_fill(L.binary_mask, bits);
    // Word 0 of a set depends on its width, so the header that set_fill wrote for this width is
    // copied into the sets whose bits stay as they are.
    util_word_t header = L.full_cube[0];
    for (int v = 0; v < n; v++)
        L.var_mask[v][0] = header;
    for (int k = 0; k < CUBE_SCRATCH_COUNT; k++)
        set_clear(L.scratch[k], bits);
    L.empty_cube[0] = header;
    L.mv_mask[0] = header;
    if (n > 0) {
        // The mask keeps the low bit of each pair in the last word: 20 variables fill 40 bits, 8
        // of them in word 2, which gives 0x55. Without variables there is no last word, hence -1.
        L.binary_last_word = L.var_last_word[n - 1];
        L.binary_last_word_mask = L.binary_mask[L.binary_last_word] & 0x55555555u;
    } else {
        L.binary_last_word = -1;
        L.binary_last_word_mask = 0;
    }
    // Counts and the split variable found under the previous width must not carry over to this
    // one.
    cdata.n_active_vars = cdata.vars_unate = 0;
    cdata.split_var = -1;
}

bool same_by_name(node_t *a, node_t *b) {
    return node_compare_name(&a, &b) == 0;
}

// Returns a new cover of the node's function with one position for each entry of fanin; the caller
// owns it. The list has to contain each fanin the cover uses, because do_sf_permute drops the
// literals of a fanin without a position. Same decides whether two nodes count as one, by address
// or by name.
template <class Same> set_family_t *express_over(node_t *node, node_t **fanin, int n, Same same) {
    if (!node->is_dup_free)
        node->is_dup_free = !node_has_dup_fanins(node);
    set_family_t *F = node->F;
    if (n == 0) {
        util_assert(node->is_dup_free, kSource);
        // Without variables a cover is a constant: no cube for 0, one cube of width 0 for 1,
        // however many cubes F held.
        set_family_t *R = sf_new(1, 0);
        if (F->count > 0) {
            set_t empty = set_new(0);
            sf_add_set(R, empty);
            set_free(empty);
        }
        return R;
    }
    // When the fanins already stand in the wanted order, copying the cover is enough.
    if (n == node->nin) {
        int i = 0;
        while (i < n && same(node->fanin[i], fanin[i]))
            i++;
        if (i == n)
            return sf_dup(F);
    }
    // Entry i is the new position of old fanin i, or -1. Fanins a, c over the list a, b, c give 0,
    // 2.
    std::vector<int> permutation(node->nin > 0 ? node->nin : 1, -1);
    for (int i = 0; i < node->nin; i++)
        for (int j = n - 1; j >= 0; j--)
            if (same(node->fanin[i], fanin[j])) {
                permutation[i] = j;
                break;
            }
    return do_sf_permute(F, permutation.data(), n, !node->is_dup_free);
}

// The merged fanin array and both covers are newly allocated and pass to the caller, who frees
// them or hands them to a node.
template <class Express>
void make_common_base(node_t *f, node_t *g, node_t ***fanin, int *n, set_family_t **f_cover,
                      set_family_t **g_cover, node_compare_t compare, Express express) {
    node_t *nodes[2] = {f, g};
    *n = node_merge_fanins(nodes, 2, fanin, compare);
    *f_cover = express(f, *fanin, *n);
    *g_cover = express(g, *fanin, *n);
}

} // namespace

// A node without a name gets one here, so comparing, and thus sorting, can change the nodes.
int node_compare_name(const void *a, const void *b) {
    node_t *x = *(node_t *const *)a;
    node_t *y = *(node_t *const *)b;
    if (x->name == nullptr)
        node_assign_name(x);
    if (y->name == nullptr)
        node_assign_name(y);
    int c = std::strcmp(x->name, y->name);
    return (c > 0) - (c < 0);
}

// The result is sorted by compare and has one entry per group of equals. The array is allocated
// for the count before merging, at least one slot, and belongs to the caller. Fanins a, b and b, c
// are collected as c, b, b, a and come out as a, b, c with 3 returned.
int node_merge_fanins(node_t **nodes, int k, node_t ***fanin_out, node_compare_t compare) {
    std::vector<node_t *> all;
    for (int j = k - 1; j >= 0; j--)
        for (int i = nodes[j]->nin - 1; i >= 0; i--)
            all.push_back(nodes[j]->fanin[i]);
    // A stable sort: when the comparator calls two different nodes equal
    // (equal names), the one collected first stays, whatever the library.
    if (all.size() >= 2)
        std::stable_sort(all.begin(), all.end(),
                         [compare](node_t *a, node_t *b) { return compare(&a, &b) < 0; });
    node_t **out = ALLOC(node_t *, all.size() > 0 ? all.size() : 1);
    int m = 0;
    // Sorting has made equals adjacent, so comparing with the last node kept is enough.
    for (node_t *node : all)
        if (m == 0 || compare(&out[m - 1], &node) != 0)
            out[m++] = node;
    *fanin_out = out;
    return m;
}

set_family_t *node_express_over(node_t *node, node_t **fanin, int n) {
    return express_over(node, fanin, n, [](node_t *a, node_t *b) { return a == b; });
}

set_family_t *node_express_over_by_name(node_t *node, node_t **fanin, int n) {
    return express_over(node, fanin, n, same_by_name);
}

void node_make_common_base(node_t *f, node_t *g, node_t ***fanin, int *n, set_family_t **f_cover,
                           set_family_t **g_cover) {
    make_common_base(f, g, fanin, n, f_cover, g_cover, node_compare_id, node_express_over);
}

void node_make_common_base_by_name(node_t *f, node_t *g, node_t ***fanin, int *n,
                                   set_family_t **f_cover, set_family_t **g_cover) {
    make_common_base(f, g, fanin, n, f_cover, g_cover, node_compare_name,
                     node_express_over_by_name);
}

// Old position i moves to permutation[i]; -1 drops it. Several old positions may share a new one
// if has_duplicates is set, and their literals are then intersected. The result is a new family,
// and F is left alone.
set_family_t *do_sf_permute(const set_family_t *F, const int *permutation, int n,
                            int has_duplicates) {
    if (has_duplicates)
        node_cube_setup(n);
    int old_n = F->sf_size / 2;
    set_family_t *R = sf_new(F->count, 2 * n);
    scoped_set cube_room(2 * n);
    set_t cube = cube_room;
    for (int k = 0; k < F->count; k++) {
        const util_word_t *old = sf_set(F, k);
        // Starting from a full cube leaves each new position that no old one maps to as absent
        // (3).
        set_fill(cube, 2 * n);
        for (int i = old_n - 1; i >= 0; i--) {
            int p = permutation[i];
            if (p == -1)
                continue;
            switch (literal_at(old, i)) {
            // The positive literal keeps the upper bit of its pair and the complemented one the
            // lower, so the other bit is removed.
            case 2:
                set_remove(cube, 2 * p);
                break;
            case 1:
                set_remove(cube, 2 * p + 1);
                break;
            case 3:
                break;
            default:
                util_fail(kSource, "do_sf_permute: improper set encountered\n");
            }
        }
        // A cube with both a and a' on merged fanins loses both bits of the pair: it is 0 and is
        // left out, so the result can have fewer cubes than F. Without duplicates a position loses
        // at most one bit.
        if (has_duplicates && has_void_position(cube, n))
            continue;
        sf_add_set(R, cube);
    }
    return R;
}

int node_has_dup_fanins(node_t *node) {
    int n = node->nin;
    if (n < 2)
        return 0;
    // Short lists, at most 120 pairs, are compared in place without allocating; longer ones are
    // sorted as a copy, which keeps the fanin order intact.
    if (n <= 16) {
        for (int i = 0; i < n; i++)
            for (int j = i + 1; j < n; j++)
                if (node->fanin[i] == node->fanin[j])
                    return 1;
        return 0;
    }
    std::vector<node_t *> sorted(node->fanin, node->fanin + n);
    std::sort(sorted.begin(), sorted.end(), std::less<node_t *>());
    return std::adjacent_find(sorted.begin(), sorted.end()) != sorted.end();
}

void node_remove_dup_fanins(node_t *node) {
    if (node_has_dup_fanins(node)) {
        node_t **fanin;
        int m = node_merge_fanins(&node, 1, &fanin, node_compare_id);
        // Clearing the flag makes node_express_over look for duplicates again and so drop
        // contradictory cubes; with a stale 1 they would be kept as void cubes.
        node->is_dup_free = 0;
        set_family_t *F = node_express_over(node, fanin, m);
        node_replace_internal(node, fanin, m, F);
    }
    node->is_dup_free = 1;
}

// Drops the fanins that appear in no cube, after merging duplicates and removing contained cubes.
// This looks at the cover, not at the function: a b + a b' keeps b. The fanin order of the
// remaining ones is preserved.
void node_minimum_base(node_t *node) {
    if (node->type == PRIMARY_INPUT || node->type == PRIMARY_OUTPUT)
        return;
    if (node->F == nullptr)
        util_fail(kSource, "node_minimum_base: node does not have a function");
    if (!node->is_dup_free)
        node_remove_dup_fanins(node);
    // Without fanins all cubes are the same empty product, so one is enough for constant 1.
    if (node->nin == 0) {
        if (node->F->count > 1)
            node->F->count = 1;
        return;
    }
    // Containment comes before the search for unused fanins because it can free some: in a b + a
    // the first cube goes, and b with it.
    if (!node->is_scc_minimal)
        node->F = sf_remove_contained(node->F);
    scoped_set common_room(node->F->sf_size);
    // The intersection has 3 at a position just when each cube has 3 there. Cubes 2 3 1 and 2 3 3
    // give 2 3 1, so the middle fanin goes and the permutation is 0, -1, 1.
    set_t common = sf_intersect_into(node->F, common_room);
    // Most nodes have few fanins: their permutation lives on the stack, as
    // the reader minimizes every node it makes.
    int small[32];
    std::vector<int> large;
    int *permutation = small;
    if (node->nin > 32) {
        large.resize((size_t)node->nin);
        permutation = large.data();
    }
    std::fill(permutation, permutation + node->nin, -1);
    int used = 0;
    for (int i = 0; i < node->nin; i++)
        if (literal_at(common, i) != 3)
            permutation[i] = used++;
    if (used < node->nin) {
        node_t **fanin = ALLOC(node_t *, used > 0 ? used : 1);
        for (int i = 0; i < node->nin; i++)
            if (permutation[i] >= 0)
                fanin[permutation[i]] = node->fanin[i];
        set_family_t *F = do_sf_permute(node->F, permutation, used, 0);
        node_replace_internal(node, fanin, used, F);
    }
    node->is_dup_free = 1;
    node->is_scc_minimal = 1;
}

// Clearing both flags makes node_minimum_base redo the duplicate and containment steps instead of
// relying on what was recorded.
void node_force_minimum_base(node_t *node) {
    node->is_scc_minimal = 0;
    node->is_dup_free = 0;
    node_minimum_base(node);
}

// The node takes over cover and fanin without copying; the caller must not free them afterwards.
node_t *node_create(set_family_t *cover, node_t **fanin, int n) {
    node_t *node = node_alloc();
    node->F = cover;
    node->fanin = fanin;
    node->nin = n;
    return node;
}

// Takes over fanin and cover and frees the node's old ones, so neither may be the node's current
// array or cover.
void node_replace_internal(node_t *node, node_t **fanin, int n, set_family_t *cover) {
    network_t *network = node->network;
    if (node->type == PRIMARY_INPUT) {
        if (network != nullptr)
            network_change_node_type(network, node, INTERNAL);
        else
            node->type = UNASSIGNED;
    }
    // The old fanins are unlinked while their array still exists, and the new ones are linked once
    // it is in place.
    if (network != nullptr)
        fanin_unlink_all(node);
    FREE(node->fanin);
    sf_free(node->F);
    node->fanin = fanin;
    node->nin = n;
    node->F = cover;
    if (network != nullptr)
        fanin_link_all(node);
    node_invalidate(node);
    node->fanin_changed = 1;
}

void node_replace(node_t *node, node_t *r) {
    if (r->F == nullptr)
        util_fail(kSource, "node_replace: node does not have a function");
    node_replace_internal(node, r->fanin, r->nin, r->F);
    // Copied after the replacement, since they describe the cover that has just moved in.
    node->is_dup_free = r->is_dup_free;
    node->is_scc_minimal = r->is_scc_minimal;
    // The node now owns these; clearing them keeps node_free from releasing them along with r.
    r->F = nullptr;
    r->fanin = nullptr;
    r->nin = 0;
    node_free(r);
}

// Whether b's fanins are a subset of a's, tested on copies sorted by id so that neither node is
// reordered. Repeats count: a fanin that b lists twice must occur twice in a.
int node_base_contains(node_t *a, node_t *b) {
    if (b->nin > a->nin)
        return 0;
    std::vector<node_t *> x(a->fanin, a->fanin + a->nin), y(b->fanin, b->fanin + b->nin);
    auto by_id = [](node_t *p, node_t *q) { return p->id < q->id; };
    std::sort(x.begin(), x.end(), by_id);
    std::sort(y.begin(), y.end(), by_id);
    return std::includes(x.begin(), x.end(), y.begin(), y.end(), by_id);
}

void node_cube_setup(int n) {
    cube_layout_t &L = cube_layout;
    bool exists = L.full_cube != nullptr;
    // A layout of the right size is used as it stands, whoever built it.
    if (exists && L.n_vars == n && L.n_binary_vars == n)
        return;
    if (n <= kKeptVars) {
        // Setups for 5, 80 and 7 variables in a row build once and narrow three times. A setup for
        // 150 replaces the kept layout, and the next small one builds it again.
        if (!exists || !layout_is_kept()) {
            build_layout(kKeptVars);
            kept_layout = true;
            kept_serial = cube_layout_serial();
        }
        narrow_layout(n);
    } else {
        build_layout(n);
        kept_layout = false;
    }
}

void node_cube_teardown() {
    cube_teardown();
    kept_layout = false;
}

// The switches are global, so this overwrites whatever values were set before.
void node_minimizer_defaults() {
    calder_switches.remove_essentials = 1;
    calder_switches.unravel_outputs = 1;
    calder_switches.sparsify_repeat = 1;
    calder_switches.resimplify_onset = 0;
    calder_switches.expand_only = 0;
    calder_switches.gasp_by_newprimes = 0;
    calder_switches.shuffle_order = 0;
    calder_switches.trace_steps = 0;
    calder_switches.trace_summary = 0;
}
