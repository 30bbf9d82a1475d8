// Global don't cares of full_simplify: BDDs of every node over the primary
// inputs, compatible observability don't cares carried from the outputs
// towards the inputs, and the image of each node's fanin functions under its
// care set as its don't-care set.
#include "restructure/simplify.h"

#include "bdd/ntbdd.h"
#include "foundation/util.h"
#include "network/cofactor.h"
#include "network/factor.h"
#include "network/node_algebra.h"
#include "network/sweep.h"
#include "shell/cmd/command.h"
#include "shell/shell.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace {

// Runs a whole-network simplification that minimizes internal nodes using don't cares derived from
// BDDs over the primary inputs. The run numbers the inputs, builds the BDDs under a node limit,
// seeds the primary outputs with their external don't cares, and then walks from the outputs
// towards the inputs. At each internal node it combines the fanouts' don't cares, turns the
// resulting care set into an image over the node's fanins, and minimizes the cover against the
// complement of that image. Per-node state hangs off a work slot that first holds ordering records
// and later BDD records, so the first kind must be freed before the second is allocated. If BDDs
// outgrow the limit, the run gives up, and a log puts back whatever the walk had changed.
constexpr int kHuge = 1 << 30;
// Up to this many used nodes the build calls the plain ntbdd conversion. Above it, the build
// switches to the cube-by-cube conversion, which tests the limit after each operation and can stop
// inside a single node.
constexpr long kBoundedSwitch = 50000;
// This one number bounds two different things: the nodes in use in the whole manager during the
// build, and the size of a single don't-care BDD during the walk towards the inputs.
constexpr long kNodeLimit = 480000;

long bdd_nodes(bdd_manager *manager) {
    bdd_stats stats;
    bdd_get_stats(manager, &stats);
    return stats.nodes.used;
}

bool is_terminal(node_t *node) {
    return node->type == PRIMARY_INPUT || node->type == PRIMARY_OUTPUT;
}

bool bdd_is_zero(bdd_t *f) {
    return bdd_is_tautology(f, 0) != 0;
}

bool bdd_is_one(bdd_t *f) {
    return bdd_is_tautology(f, 1) != 0;
}

// f AND g and f OR g, both consumed.
bdd_t *and_into(bdd_t *f, bdd_t *g) {
    // The last two arguments are operand phases, where 1 takes the operand as it is and 0 its
    // complement. The result is a new reference, so both operands can be released afterwards.
    bdd_t *r = bdd_and(f, g, 1, 1);
    bdd_free(f);
    bdd_free(g);
    return r;
}

node_t *node_and_into(node_t *f, node_t *g) {
    node_t *r = node_and(f, g);
    node_free(f);
    node_free(g);
    return r;
}

node_t *node_or_into(node_t *f, node_t *g) {
    node_t *r = node_or(f, g);
    node_free(f);
    node_free(g);
    return r;
}

// A terminal list's nodes: list walks by index restart from the front.
std::vector<node_t *> list_nodes(lsList list) {
    std::vector<node_t *> nodes;
    for (ls_item *item = list->first; item != nullptr; item = item->next)
        nodes.push_back((node_t *)item->data);
    return nodes;
}

// The AND of the positive literals of the inputs over the inputs by serial
// number, in one step: a chain of ANDs rebuilds the growing cube every time.
node_t *all_inputs_cube(network_t *network) {
    std::vector<node_t *> inputs = list_nodes(network->pi);
    if (inputs.empty())
        return node_constant(1);
    std::sort(inputs.begin(), inputs.end(), [](node_t *a, node_t *b) { return a->id < b->id; });
    int n = (int)inputs.size();
    // Each input takes two bits of the cube, and a positive literal is the upper bit alone, which
    // reads back as 2. With two inputs the bits set are 1 and 3.
    set_family_t *F = sf_new(1, 2 * n);
    set_t cube = set_new(2 * n);
    for (int i = 0; i < n; i++)
        set_insert(cube, 2 * i + 1);
    sf_add_set(F, cube);
    set_free(cube);
    node_t *x = node_create(F, node_array_dup(inputs.data(), n), n);
    // A cover of one cube has no duplicate and no cube contained in another, so both flags hold
    // without a check.
    x->is_dup_free = 1;
    x->is_scc_minimal = 1;
    return x;
}

// Tables made here are keyed by node address. As sets they store 0 as the value and only
// membership is asked, while the leaves table stores the BDD variable number of each input.
st_table *pointer_set() {
    return st_new_table(st_compare_pointers, st_hash_pointer);
}

st_table *fanin_set(node_t *node) {
    st_table *set = pointer_set();
    for (int i = 0; i < node->nin; i++)
        st_insert(set, node->fanin[i], 0);
    return set;
}

double seconds_since(std::clock_t t0) {
    return (double)(std::clock() - t0) / CLOCKS_PER_SEC;
}

// The don't cares carried towards the inputs can grow far beyond the node
// BDDs they are made of: each is held to the limit of the build, and the
// phase gives up as the build does.
bool outgrows(bdd_t *f) {
    return bdd_size(f) > kNodeLimit;
}

// What a don't-care phase changed, so that a phase that gives up leaves the
// network as it found it: the function of every node it replaced, the
// simplify record of every node it visited, and each fanout list it touched
// in its first order.
class phase_log {
  public:
    phase_log() = default;
    phase_log(const phase_log &) = delete;
    phase_log &operator=(const phase_log &) = delete;
    ~phase_log() {
        for (kept_node &k : replaced)
            release(k);
    }

    // Before the candidate may take the node's place.
    void before_accept(node_t *node, node_t *candidate) {
        // The simplify record is saved even if the candidate is later refused, because
        // simp_node_with_dc rewrites that record in either case.
        auto *info = (simp_node_info_t *)node->simplify;
        if (info != nullptr)
            infos.push_back({node, *info});
        // Replacing the cover can relink fanouts on both sides: the old fanins may lose this node
        // as a reader and the candidate's fanins may gain it. Both groups of lists are therefore
        // saved before anything moves.
        for (int i = 0; i < node->nin; i++)
            keep_fanouts(node->fanin[i]);
        for (int i = 0; i < candidate->nin; i++)
            keep_fanouts(candidate->fanin[i]);
        // The covers are duplicated because accepting a candidate may replace the ones in the
        // node. The original F pointer is kept beside its copy purely for comparison and must not
        // be dereferenced later.
        pending = {node,
                   std::vector<node_t *>(node->fanin, node->fanin + node->nin),
                   node->F,
                   sf_dup(node->F),
                   node->D != nullptr ? sf_dup(node->D) : nullptr,
                   node->R != nullptr ? sf_dup(node->R) : nullptr,
                   node->is_dup_free,
                   node->is_scc_minimal,
                   node->fanin_changed};
    }

    // Must follow before_accept for the same node. An unchanged F pointer means that the cover was
    // not replaced, so the saved copies are released; otherwise they move into the list that
    // restore walks.
    void after_accept(node_t *node) {
        if (node->F != pending.old_F)
            replaced.push_back(pending);
        else
            release(pending);
        pending = {};
    }

    // Undoes replacements from the newest to the oldest, so a node replaced twice ends with its
    // earliest saved cover. Covers come first, then simplify records, then the order of the fanout
    // lists, which can be rebuilt only once the old fanins are connected again.
    void restore() {
        for (auto k = replaced.rbegin(); k != replaced.rend(); ++k) {
            // The extra slot keeps the request above zero bytes when the old node had no fanins.
            node_t **fanin = ALLOC(node_t *, k->fanin.size() + 1);
            std::copy(k->fanin.begin(), k->fanin.end(), fanin);
            node_replace_internal(k->node, fanin, (int)k->fanin.size(), k->F);
            k->node->D = k->D;
            k->node->R = k->R;
            k->node->is_dup_free = k->dup_free;
            k->node->is_scc_minimal = k->scc_minimal;
            k->node->fanin_changed = k->fanin_changed;
            // Ownership of the saved covers has passed to the node, so the log drops its pointers
            // and cannot release them a second time.
            k->F = k->D = k->R = nullptr;
        }
        replaced.clear();
        // Going backwards makes the earliest snapshot the last one written, which is the record
        // from before the phase even for a node visited more than once.
        for (auto i = infos.rbegin(); i != infos.rend(); ++i)
            *(simp_node_info_t *)i->node->simplify = i->info;
        // Every reader is back at its old pin, so each list holds its old
        // records: relinking them in their old order restores it.
        for (const auto &[node, records] : fanouts)
            for (const fanout_rec_t &r : records) {
                fanin_unlink(r.fanout, r.pin);
                fanin_link(r.fanout, r.pin);
            }
    }

  private:
    struct kept_node {
        node_t *node;
        std::vector<node_t *> fanin;
        set_family_t *old_F; // identifies the cover in place, not owned
        set_family_t *F, *D, *R;
        unsigned dup_free, scc_minimal, fanin_changed;
    };
    struct kept_info {
        node_t *node;
        simp_node_info_t info;
    };

    static void release(kept_node &k) {
        sf_free(k.F);
        sf_free(k.D);
        sf_free(k.R);
        k.F = k.D = k.R = nullptr;
    }

    void keep_fanouts(node_t *node) {
        // Only the first call for a node copies its fanout records. Later calls find the entry
        // present and return, since by then the list may already have been changed by the phase.
        auto [at, fresh] = fanouts.try_emplace(node);
        if (!fresh)
            return;
        for (ls_item *item = node->fanout->first; item != nullptr; item = item->next)
            at->second.push_back(*(fanout_rec_t *)item->data);
    }

    kept_node pending{};
    std::vector<kept_node> replaced;
    std::vector<kept_info> infos;
    std::unordered_map<node_t *, std::vector<fanout_rec_t>> fanouts;
};

// A node's observability BDD serves its own don't cares and those of its
// fanins. Once every fanin has been reached only whether it is zero is still
// asked, so it shrinks to a constant of the same kind: the phase holds the
// BDDs of its front rather than of every node behind it.
class odc_front {
  public:
    // Call once a node has its don't cares settled and nothing more will be asked of its fanouts
    // on its behalf. For a fanout with one primary input and two internal fanins the count starts
    // at 2, and the second internal fanin to be reached brings it to 0 and shrinks the fanout's
    // BDD.
    void reached(node_t *f, bdd_manager *manager) {
        lsGenerator gen;
        node_t *g;
        foreach_fanout(f, gen, g) {
            auto [at, fresh] = waiting.try_emplace(g, 0);
            if (fresh)
                for (int j = 0; j < g->nin; j++)
                    at->second += is_terminal(g->fanin[j]) ? 0 : 1;
            simp_work_t *work = SIMP_WORK(g);
            // A zero BDD is left alone because it is already constant. The replacement has to be
            // nonzero, since simp_odc_compat and reads_a_treated_node go on testing these records
            // for zero.
            if (--at->second == 0 && work != nullptr && work->odc != nullptr &&
                !bdd_is_zero(work->odc)) {
                bdd_free(work->odc);
                work->odc = bdd_one(manager);
            }
        }
    }

  private:
    std::unordered_map<node_t *, int> waiting; // fanins not yet reached
};

// The log of the running don't-care phase, if any.
phase_log *running_log = nullptr;

} // namespace

simp_full_stats_t simp_full_stats;

// ---- Records ----

void simp_work_alloc(node_t *node) {
    // All four pointers start null, and null means not computed yet. The walk depends on this: a
    // node whose odc is still null counts as not treated.
    node_slots(node)->work_slot = new simp_work_t{nullptr, nullptr, nullptr, nullptr};
}

void simp_work_free(node_t *node) {
    // Primary inputs get no work record, so a null slot is an ordinary case. The don't-care node's
    // cached BDD is released before the node that holds it.
    simp_work_t *work = SIMP_WORK(node);
    if (work == nullptr)
        return;
    if (work->odc != nullptr)
        bdd_free(work->odc);
    if (work->odc_pairs != nullptr) {
        for (int i = 0; i < array_n(work->odc_pairs); i++)
            simp_odc_pair_free(array_fetch(simp_odc_pair_t *, work->odc_pairs, i));
        array_free(work->odc_pairs);
    }
    if (work->dc_node != nullptr) {
        ntbdd_free_at_node(work->dc_node);
        node_free(work->dc_node);
    }
    if (work->support != nullptr)
        var_set_free(work->support);
    delete work;
    node_slots(node)->work_slot = nullptr;
}

void simp_order_alloc(node_t *node) {
    node_slots(node)->work_slot = new simp_order_t{0, 0, 0};
}

void simp_order_free(node_t *node) {
    delete SIMP_ORDER(node);
    node_slots(node)->work_slot = nullptr;
}

// Gives primary inputs level 0 and other nodes one more than their deepest fanin, so a node
// reading an input and a level 2 node gets level 3. It needs an order that places fanins before
// their readers, and order records allocated beforehand.
void simp_order_levels(network_t *network) {
    array_t *order = network_dfs(network);
    for (int i = 0; i < array_n(order); i++) {
        node_t *node = array_fetch(node_t *, order, i);
        int level = 0;
        if (node->type != PRIMARY_INPUT) {
            for (int j = 0; j < node->nin; j++)
                level = std::max(level, SIMP_ORDER(node->fanin[j])->level);
            level++;
        }
        SIMP_ORDER(node)->level = level;
    }
    array_free(order);
}

// Sums how often the node is used in the factored forms of its distinct internal fanouts. A
// primary output, or a node with no internal fanout, gets kHuge and so sorts ahead of others on
// its level.
int simp_order_usage(node_t *node) {
    if (node->type == PRIMARY_OUTPUT)
        return kHuge;
    std::unordered_set<node_t *> seen;
    int usage = 0;
    bool inner = false;
    lsGenerator gen;
    node_t *fanout;
    foreach_fanout(node, gen, fanout) {
        if (fanout->type == PRIMARY_OUTPUT || !seen.insert(fanout).second)
            continue;
        inner = true;
        usage += factor_num_used(fanout, node);
    }
    return inner ? usage : kHuge;
}

// Sorts deeper levels first and, within a level, higher usage first. Primary inputs all sit at
// level 0, so among themselves usage alone decides, and equal usage is left to the sort.
int simp_order_compare(const void *a, const void *b) {
    simp_order_t *x = SIMP_ORDER(*(node_t **)a), *y = SIMP_ORDER(*(node_t **)b);
    if (x->level != y->level)
        return x->level > y->level ? -1 : 1;
    if (x->usage != y->usage)
        return x->usage > y->usage ? -1 : 1;
    return 0;
}

// ---- Pairs, cones and the compatible don't care ----

void simp_odc_pair_free(simp_odc_pair_t *pair) {
    // The pair owns both of its nodes, so neither may be shared with another pair or with the
    // network.
    node_free(pair->odc);
    node_free(pair->obs);
    delete pair;
}

// Finds where f ignores its fanin x (odc) and where x decides f (obs, the complement). For f = x a
// + b the parts are positive a, negative 0 and free b. Positive and negative agree where a is 0,
// so odc is a' + b and obs is a b'. An output f or a primary input x gets the neutral pair 0 and
// 1. Otherwise x must be a fanin of f.
simp_odc_pair_t *simp_odc_pair(node_t *f, node_t *x) {
    if (f->type == PRIMARY_OUTPUT || x->type == PRIMARY_INPUT)
        return new simp_odc_pair_t{node_constant(0), node_constant(1)};
    int at = node_get_fanin_index(f, x);
    node_t *positive = node_constant(0), *negative = node_constant(0), *free = node_constant(0);
    for (int k = 0; k < f->F->count; k++) {
        set_t cube = node_get_cube(f, k);
        node_t *rest = node_constant(1);
        for (int j = 0; j < f->nin; j++) {
            int v = node_get_literal(cube, j);
            // A literal is 1 for complemented, 2 for positive and 3 for absent. A 0 would make the
            // cube empty, and such a cube has no place in the split below.
            util_assert(v != 0, "full_simp");
            if (j == at || v == 3)
                continue;
            rest = node_and_into(rest, node_literal(f->fanin[j], v == 2 ? 1 : 0));
        }
        int v = node_get_literal(cube, at);
        // The cube joins the part named by its literal of x, with that literal already left out of
        // rest. The reference lets a single OR update whichever part was chosen.
        node_t *&part = v == 2 ? positive : v == 1 ? negative : free;
        part = node_or_into(part, rest);
    }
    node_t *same = node_xnor(positive, negative);
    node_free(positive);
    node_free(negative);
    // Where a cube without x is already 1, f is 1 whatever x does, so free belongs to the don't
    // care even if the positive and negative parts differ there.
    node_t *odc = node_or(same, free);
    node_t *not_same = node_not(same), *not_free = node_not(free);
    node_t *obs = node_and(not_same, not_free);
    node_free(not_same);
    node_free(not_free);
    node_free(same);
    node_free(free);
    return new simp_odc_pair_t{odc, obs};
}

// Collects the nodes found within fanin_depth on the input side, together with what each of them
// reaches within fanout_depth. The caller uses the set to bound which nodes a don't care may
// mention, and must release the table.
st_table *simp_node_cone_table(node_t *node, int fanin_depth, int fanout_depth) {
    st_table *cone = pointer_set();
    array_t *in = network_tfi(node, fanin_depth);
    for (int i = 0; i < array_n(in); i++) {
        node_t *x = array_fetch(node_t *, in, i);
        st_insert(cone, x, 0);
        array_t *out = network_tfo(x, fanout_depth);
        for (int j = 0; j < array_n(out); j++)
            st_insert(cone, array_fetch(node_t *, out, j), 0);
        array_free(out);
    }
    array_free(in);
    return cone;
}

// Makes e, a don't care at the pin of one fanin of g, compatible with those already granted to
// another fanin h. Points of e survive if they hold for both values of h, or if c holds, where h
// is observable at g and gained no freedom there. With e = h and c = a the cofactors are 0 and 1,
// their AND is 0, and the result is h a. Consumes e and leaves c alone.
node_t *simp_odc_compat(node_t *e, node_t *h, node_t *c, st_table *fanins_g, node_t *all_inputs,
                        st_table *fanins_f) {
    simp_work_t *work = SIMP_WORK(h);
    // If h has no odc yet, or an empty one, it has claimed no freedom that could conflict, so e
    // passes through unchanged.
    if (work == nullptr || work->odc == nullptr || bdd_is_zero(work->odc))
        return e;
    node_t *low = node_cofactor_literal(e, h, 0), *high = node_cofactor_literal(e, h, 1);
    node_t *t = node_and_into(low, high);
    node_t *cc = node_dup(c);
    if (cc->nin > 0) {
        cc = simp_dc_restrict_to_set(cc, fanins_g, 3, all_inputs);
        for (int i = 0; i < cc->nin;) {
            // Fanins of f that g does not read are substituted away where node_collapse succeeds.
            // A failed collapse falls through to the increment, so the loop cannot stay on one
            // position.
            node_t *y = cc->fanin[i];
            if (!st_is_member(fanins_g, y) && y->type != PRIMARY_INPUT &&
                st_is_member(fanins_f, y) && node_collapse(cc, y))
                continue; // the fanins moved: look at the same position again
            i++;
        }
    }
    node_t *r = node_or_into(t, node_and_into(e, cc));
    return r;
}

bdd_t *simp_get_odc(node_t *node, bdd_manager *) {
    // The caller owns the returned duplicate and must free it. Null means that the node has no
    // don't care recorded, which differs from a recorded zero.
    simp_work_t *work = SIMP_WORK(node);
    return work != nullptr && work->odc != nullptr ? bdd_dup(work->odc) : nullptr;
}

// ---- Image ----

namespace {

// The groups of functions whose supports chain together.
std::vector<std::vector<int>> image_groups(const std::vector<bdd_t *> &functions) {
    int n = (int)functions.size();
    std::vector<var_set_t *> support(n);
    for (int i = 0; i < n; i++)
        support[i] = bdd_get_support(functions[i]);
    // Starts with one union per function and merges those sharing a variable. Supports {1,2},
    // {2,3} and {5} become {1,2,3} and {5}, which gives the groups (0,1) and (2).
    std::vector<var_set_t *> unions;
    for (int i = 0; i < n; i++)
        unions.push_back(var_set_copy(support[i]));
    // Only a variable of some support can join two groups: the rest of the
    // manager's variables are skipped a word at a time.
    std::vector<int> present;
    for (var_set_t *s : support)
        for (int w = 0; w < s->n_words; w++)
            for (util_word_t bits = s->words[w]; bits != 0; bits &= bits - 1)
                present.push_back(32 * w + __builtin_ctz(bits));
    std::sort(present.begin(), present.end());
    present.erase(std::unique(present.begin(), present.end()), present.end());
    for (int v : present) {
        int first = -1;
        for (int k = 0; k < (int)unions.size(); k++) {
            if (v >= unions[k]->n_elts || !var_set_get_elt(unions[k], v))
                continue;
            if (first < 0) {
                first = k;
                continue;
            }
            // The union found first absorbs this one. Erasing moves the next union into slot k, so
            // k steps back to avoid skipping it.
            var_set_or(unions[first], unions[first], unions[k]);
            var_set_free(unions[k]);
            unions.erase(unions.begin() + k);
            k--;
        }
    }
    std::vector<std::vector<int>> groups;
    for (var_set_t *u : unions) {
        std::vector<int> group;
        // By now the unions are disjoint and each support lies inside one of them, so meeting a
        // union is enough to place a function in exactly one group. This relies on the supports
        // being nonempty, which holds because constants were filtered out earlier.
        for (int i = 0; i < n; i++)
            if (var_set_meets(support[i], u))
                group.push_back(i);
        groups.push_back(group);
        var_set_free(u);
    }
    for (var_set_t *s : support)
        var_set_free(s);
    return groups;
}

// Computes the pairs of values that f1 and f2 can take together, written over y1 and y2. On each
// side of f1, a constant cofactor of f2 fixes y2, and any other leaves y2 free. If f2 is the
// complement of f1, the cofactors are 0 and 1 and the result is y1 y2' + y1' y2. f1 must not be
// constant, or one of the cofactors would be taken against zero.
node_t *image_pair(bdd_t *f1, bdd_t *f2, node_t *y1, node_t *y2) {
    auto part = [&](bdd_t *g, int phase) {
        node_t *lit = node_literal(y1, phase);
        if (bdd_is_one(g))
            return node_and_into(lit, node_literal(y2, 1));
        if (bdd_is_zero(g))
            return node_and_into(lit, node_literal(y2, 0));
        return lit;
    };
    bdd_t *not_f1 = bdd_not(f1);
    bdd_t *a = bdd_cofactor(f2, f1), *b = bdd_cofactor(f2, not_f1);
    node_t *r = node_or_into(part(a, 1), part(b, 0));
    bdd_free(a);
    bdd_free(b);
    bdd_free(not_f1);
    return r;
}

} // namespace

// Returns, over the variables, the set of value combinations the functions can produce. Both
// arrays and the BDDs in the first are consumed, while the variable nodes stay with the caller. A
// null function is skipped and leaves its variable unconstrained.
node_t *simp_image(array_t *functions, array_t *variables, bdd_manager *manager, st_table *leaves) {
    int n = array_n(functions);
    node_t *cube = node_constant(1);
    std::vector<bdd_t *> counted;
    std::vector<node_t *> vars;
    for (int i = 0; i < n; i++) {
        bdd_t *f = array_fetch(bdd_t *, functions, i);
        node_t *y = array_fetch(node_t *, variables, i);
        if (f == nullptr)
            continue;
        if (bdd_is_one(f) || bdd_is_zero(f)) {
            // A constant function fixes its variable. Functions 1, f, 0 over a, b, c give a c',
            // because the one function that is not constant can take both values and adds no
            // condition.
            cube = node_and_into(cube, node_literal(y, bdd_is_one(f) ? 1 : 0));
            bdd_free(f);
        } else {
            counted.push_back(f);
            vars.push_back(y);
        }
    }
    array_free(functions);
    array_free(variables);
    if (counted.size() < 2) {
        for (bdd_t *f : counted)
            bdd_free(f);
        return cube;
    }
    std::vector<std::vector<int>> groups = image_groups(counted);
    util_assert(!groups.empty(), "full_simp");
    // Groups share no input variable, so their values occur independently and the whole image is
    // the product of the group images.
    node_t *product = node_constant(1);
    for (const std::vector<int> &group : groups) {
        node_t *part;
        if (group.size() == 1) {
            part = node_constant(1);
        } else if (group.size() == 2) {
            part = image_pair(counted[group[0]], counted[group[1]], vars[group[0]], vars[group[1]]);
        } else {
            // Splits on the first function of the group: one half assumes it is 1, the other that
            // it is 0, and the images are summed. The other functions are cofactored by the same
            // assumption, so each half describes only reachable combinations.
            bdd_t *f = counted[group[0]];
            bdd_t *not_f = bdd_not(f);
            node_t *halves[2];
            for (int side = 0; side < 2; side++) {
                array_t *fs = array_alloc(sizeof(bdd_t *), (int)group.size());
                array_t *vs = array_alloc(sizeof(node_t *), (int)group.size());
                // Passing the split function as a constant makes the recursive call emit its
                // literal. It also leaves at least one function fewer to split on, so the
                // recursion ends.
                array_insert_last(bdd_t *, fs, side == 0 ? bdd_one(manager) : bdd_zero(manager));
                array_insert_last(node_t *, vs, vars[group[0]]);
                for (size_t k = 1; k < group.size(); k++) {
                    array_insert_last(bdd_t *, fs,
                                      bdd_cofactor(counted[group[k]], side == 0 ? f : not_f));
                    array_insert_last(node_t *, vs, vars[group[k]]);
                }
                halves[side] = simp_image(fs, vs, manager, leaves);
            }
            bdd_free(not_f);
            part = node_or_into(halves[0], halves[1]);
        }
        product = node_and_into(product, part);
    }
    for (bdd_t *f : counted)
        bdd_free(f);
    return node_and_into(cube, product);
}

// ---- The don't-care set of one node ----

node_t *simp_full_dc(node_t *node, bdd_manager *manager, st_table *leaves, int filter,
                     st_table *levels) {
    // The result is this structural subset, chosen by the filter, ORed at the end with the fanin
    // combinations that cannot occur under the care set.
    node_t *subset =
        filter == SIM_FILTER_LEVEL ? simp_dc_level(node, levels) : simp_dc_support(node);

    // An input point is externally free only if each reached output with a don't-care node ignores
    // it, hence the AND starting from one. The BDD comes from dc_node and not from the output's
    // odc, which odc_front may have shrunk to a constant by now.
    bdd_t *external = bdd_one(manager);
    array_t *tfo = network_tfo(node, kHuge);
    for (int i = 0; i < array_n(tfo); i++) {
        node_t *po = array_fetch(node_t *, tfo, i);
        if (po->type != PRIMARY_OUTPUT || SIMP_WORK(po)->dc_node == nullptr)
            continue;
        external = and_into(external, bdd_dup(ntbdd_at_node(SIMP_WORK(po)->dc_node)));
    }
    array_free(tfo);

    bdd_t *odc = simp_get_odc(node, manager);
    // Falling back to zero claims no observability freedom, so the node is then simplified with a
    // larger care set.
    if (odc == nullptr) {
        std::fputs("cspf does not exist\n", zeberr);
        odc = bdd_zero(manager);
    }
    bdd_t *either = bdd_or(odc, external, 1, 1);
    // The care set holds the input points where neither the network nor the environment ignores
    // this node.
    bdd_t *care = bdd_not(either);
    bdd_free(either);
    bdd_free(odc);
    bdd_free(external);

    std::vector<node_t *> fanins(node->fanin, node->fanin + node->nin);
    auto support_size = [](node_t *x) {
        simp_work_t *work = SIMP_WORK(x);
        return work != nullptr && work->support != nullptr ? var_set_n_elements(work->support) : 0;
    };
    // Primary inputs come first, then nodes with smaller support. The order matters for cost,
    // because simp_image splits on the first function of a group, but it does not alter the set
    // computed. Two primary inputs compare as equal and keep their fanin order.
    std::stable_sort(fanins.begin(), fanins.end(), [&](node_t *x, node_t *y) {
        bool px = x->type == PRIMARY_INPUT, py = y->type == PRIMARY_INPUT;
        if (px != py)
            return px;
        return !px && support_size(x) < support_size(y);
    });

    node_t *image;
    // A cofactor against an empty care set has no meaning, so that case is handled apart: the
    // image is 0 and its complement makes the whole fanin space a don't care.
    if (!bdd_is_zero(care)) {
        array_t *fs = array_alloc(sizeof(bdd_t *), (int)fanins.size());
        array_t *vs = array_alloc(sizeof(node_t *), (int)fanins.size());
        for (node_t *x : fanins) {
            // Cofactoring each fanin by the care set gives functions whose image over all inputs
            // equals the image of the fanins over the care set alone. The BDD passed in stays with
            // the fanin's cache, and the cofactor is handed to simp_image.
            array_insert_last(bdd_t *, fs,
                              bdd_cofactor(ntbdd_node_to_bdd(x, manager, leaves), care));
            array_insert_last(node_t *, vs, x);
        }
        image = simp_image(fs, vs, manager, leaves);
    } else {
        image = node_constant(0);
    }
    bdd_free(care);
    if (simp_verbose) {
        std::fputs("1", zebout);
        std::fflush(zebout);
    }
    // What lies outside the image never reaches the node on a cared-for input. For fanins x = a
    // and y = a' with full care the image is x y' + x' y, so x y + x' y' is free.
    node_t *outside = node_not(image);
    node_free(image);
    if (simp_verbose) {
        std::fputs("2", zebout);
        std::fflush(zebout);
    }
    return node_or_into(subset, outside);
}

namespace {

// A node treated earlier in the phase (it has its don't cares) whose odc is
// not empty was found unobservable there through the fanouts it had then.
// A candidate that reads it as a new fanin makes it observable through this
// node as well, but the nodes below it would still take their don't cares
// from that stale odc and could change where this node now looks: such a
// candidate is refused. A node observable everywhere gains nothing stale.
bool reads_a_treated_node(node_t *node, node_t *candidate) {
    for (int j = 0; j < candidate->nin; j++) {
        node_t *m = candidate->fanin[j];
        // Fanins the node already reads are exempt, because its existing use of them was counted
        // when their don't cares were formed.
        if (m->type == PRIMARY_INPUT || node_get_fanin_index(node, m) >= 0)
            continue;
        simp_work_t *work = SIMP_WORK(m);
        if (work != nullptr && work->odc != nullptr && !bdd_is_zero(work->odc))
            return true;
    }
    return false;
}

} // namespace

// Computes a node's don't cares, minimizes its cover against them, and then accepts or drops the
// result. The node's own odc must already be in its work record. The calls to the log bracket the
// change: the snapshot has to precede acceptance, and the comparison has to follow it.
void simp_node_with_dc(node_t *node, int method, int dctype, int accept, int filter,
                       st_table *levels, bdd_manager *manager, st_table *leaves) {
    node_t *dc = simp_full_dc(node, manager, leaves, filter, levels);
    if (filter != SIM_FILTER_NONE) {
        dc = simp_dc_limit_outside(dc, node, 2);
        // A don't care that is both long and wide is limited again with a smaller argument, 2,
        // then 1, then 0. With 150 cubes over 25 fanins it is cut further, while 150 cubes over 15
        // fanins pass as they are.
        if (node_num_cube(dc) > 100 && dc->nin > 20) {
            dc = simp_dc_limit_outside(dc, node, 1);
            if (node_num_cube(dc) > 100 && dc->nin > 20)
                dc = simp_dc_limit_outside(dc, node, 0);
        }
    }
    node_t *candidate = simp_minimize(node, dc, method);
    if (simp_verbose) {
        std::fputs(".", zebout);
        std::fflush(zebout);
    }
    node_free(dc);
    if (running_log != nullptr)
        running_log->before_accept(node, candidate);
    // A refused candidate is freed here. Otherwise it is handed to simp_accept_safely and must not
    // be touched again.
    if (reads_a_treated_node(node, candidate))
        node_free(candidate);
    else
        simp_accept_safely(node, candidate, accept);
    simp_set_node_info(node, method, accept, dctype);
    if (running_log != nullptr)
        running_log->after_accept(node);
}

// ---- The two phases ----

int simp_odc_external(network_t *network, int accept, int method, int dctype, int filter,
                      st_table *levels, bdd_manager *manager, st_table *leaves) {
    // In this phase a node's don't care is the AND of its fanouts' don't cares, so only the
    // external freedom of the outputs travels inwards. An output with don't care p and another
    // with q give p q to a node feeding both. Fanouts have to be visited before their fanins. A
    // return of 0 means the phase gave up and the caller must restore the network.
    array_t *order = network_dfs_from_input(network);
    odc_front front;
    bool outgrown = false;
    for (int i = 0; i < array_n(order) && !outgrown; i++) {
        node_t *node = array_fetch(node_t *, order, i);
        if (is_terminal(node))
            continue;
        simp_work_t *work = SIMP_WORK(node);
        // A node without fanins has no cover to improve over fanins, and a zero odc marks it as
        // treated with no freedom.
        if (node->nin == 0) {
            work->odc = bdd_zero(manager);
            front.reached(node, manager);
            continue;
        }
        bdd_t *odc = bdd_one(manager);
        lsGenerator gen;
        node_t *fanout;
        foreach_fanout(node, gen, fanout) {
            simp_work_t *above = SIMP_WORK(fanout);
            // Once the limit is passed the remaining fanouts are skipped without leaving the
            // generator loop early.
            if (above != nullptr && above->odc != nullptr && !outgrown) {
                odc = and_into(odc, bdd_dup(above->odc));
                outgrown = outgrows(odc);
            }
        }
        // The record takes ownership even when the BDD has outgrown the limit, so clean_up
        // releases it along with the rest.
        work->odc = odc;
        if (node->type == INTERNAL && !outgrown)
            simp_node_with_dc(node, method, dctype, accept, filter, levels, manager, leaves);
        front.reached(node, manager);
    }
    array_free(order);
    return outgrown ? 0 : 1;
}

// Adds freedom created inside the network. For each fanout g, the don't care at g's pin is made
// compatible with g's other fanins, ORed with g's own odc, and the results are ANDed over the
// fanouts. Fanouts must come first in the order, since their odc and pairs are read here. Returns
// 0 on giving up, with the network still changed until the caller restores it.
int simp_odc_full(network_t *network, int accept, int method, int dctype, int filter,
                  st_table *levels, bdd_manager *manager, st_table *leaves) {
    node_t *all_inputs = all_inputs_cube(network);
    simp_extra_index inputs_index(all_inputs);

    array_t *order = network_dfs_from_input(network);
    odc_front front;
    bool outgrown = false;
    for (int i = 0; i < array_n(order) && !outgrown; i++) {
        node_t *f = array_fetch(node_t *, order, i);
        if (is_terminal(f))
            continue;
        simp_work_t *work = SIMP_WORK(f);
        if (f->nin == 0) {
            work->odc = bdd_zero(manager);
            front.reached(f, manager);
            continue;
        }
        st_table *cone = simp_node_cone_table(f, kHuge, 1);
        st_table *fanins_f = fanin_set(f);
        bdd_t *odc = nullptr;
        std::vector<node_t *> fanouts;
        lsGenerator gen;
        node_t *g;
        // The fanouts are copied out first, so the loop over them can break at the limit with the
        // generator already finished.
        foreach_fanout(f, gen, g) fanouts.push_back(g);
        for (node_t *g : fanouts) {
            node_t *e;
            if (g->type == PRIMARY_OUTPUT) {
                // An output adds nothing of its own here, so the OR below leaves exactly its
                // external don't care.
                e = node_constant(0);
            } else {
                simp_work_t *above = SIMP_WORK(g);
                int at = node_get_fanin_index(g, f);
                // The pairs are stored by fanin position of g. The node is duplicated because the
                // calls that follow consume e, while the pair must survive for g's other fanins.
                e = node_dup(array_fetch(simp_odc_pair_t *, above->odc_pairs, at)->odc);
                e = simp_dc_restrict_to_set(e, cone, 0, all_inputs);
                st_table *fanins_g = fanin_set(g);
                for (int j = 0; j < g->nin; j++) {
                    node_t *h = g->fanin[j];
                    if (h->type == PRIMARY_INPUT)
                        continue;
                    node_t *obs = array_fetch(simp_odc_pair_t *, above->odc_pairs, j)->obs;
                    // Only fanins of g treated earlier can trim e. f itself is among the fanins
                    // too, but its odc is still null at this point, so that call returns e
                    // unchanged.
                    e = simp_odc_compat(e, h, obs, fanins_g, all_inputs, fanins_f);
                }
                st_release_table(fanins_g);
            }
            // The BDD is duplicated before e's cached copy is released, since e is a temporary
            // node that is freed straight away.
            bdd_t *b = bdd_dup(ntbdd_node_to_bdd(e, manager, leaves));
            ntbdd_free_at_node(e);
            node_free(e);
            simp_work_t *above = SIMP_WORK(g);
            if (above != nullptr && above->odc != nullptr) {
                bdd_t *r = bdd_or(b, above->odc, 1, 1);
                bdd_free(b);
                b = r;
            }
            if ((outgrown = outgrows(b))) {
                bdd_free(b);
                break;
            }
            if (odc == nullptr) {
                odc = b;
                continue;
            }
            // Sizes are walks: a result that is an operand is known.
            bdd_t *r = bdd_and(odc, b, 1, 1);
            // Both operands have already passed the size test, so a result equal to one of them
            // needs no second walk.
            bool known = bdd_equal(r, odc) || bdd_equal(r, b);
            bdd_free(odc);
            bdd_free(b);
            odc = r;
            if ((outgrown = !known && outgrows(odc)))
                break;
        }
        st_release_table(cone);
        st_release_table(fanins_f);
        // A node without fanouts ends with zero here, that is, with no freedom, whereas in
        // simp_odc_external the same node would keep the initial one.
        work->odc = odc != nullptr ? odc : bdd_zero(manager);
        if (outgrown)
            break;

        if (f->type == INTERNAL)
            simp_node_with_dc(f, method, dctype, accept, filter, levels, manager, leaves);

        // The pairs are built after the node was simplified, because its fanins and cover may have
        // changed and the nodes below look them up by the new positions.
        work->odc_pairs = array_alloc(sizeof(simp_odc_pair_t *), f->nin);
        // Computing pairs for a large cover is skipped, and its fanins get the neutral pair with
        // no don't care from it. With 20 fanins, 15 cubes give 300 and count as wide, while 14
        // cubes give 280 and do not.
        bool wide = f->nin > 15 && node_num_cube(f) * f->nin >= 300;
        for (int j = 0; j < f->nin; j++) {
            node_t *x = f->fanin[j];
            simp_odc_pair_t *pair = x->type == PRIMARY_INPUT || wide
                                        ? new simp_odc_pair_t{node_constant(0), node_constant(1)}
                                        : simp_odc_pair(f, x);
            // A pair is stored even for a primary input, so that index j in this array matches
            // fanin j.
            array_insert_last(simp_odc_pair_t *, work->odc_pairs, pair);
        }
        front.reached(f, manager);
    }
    array_free(order);
    node_free(all_inputs);
    return outgrown ? 0 : 1;
}

// ---- The run ----

void simp_node_to_bdd_bounded(node_t *node, bdd_manager *manager, st_table *leaves) {
    // Builds the sum of products one literal at a time and tests the manager's count after each
    // step. On passing the limit it frees the partial results and returns with no BDD at the node,
    // which is how the caller learns of it.
    if (node->type == PRIMARY_OUTPUT) {
        ntbdd_node_to_bdd(node, manager, leaves);
        return;
    }
    bdd_t *sum = bdd_zero(manager);
    for (int k = 0; k < node->F->count; k++) {
        set_t cube = node_get_cube(node, k);
        bdd_t *product = bdd_one(manager);
        for (int j = 0; j < node->nin; j++) {
            int v = node_get_literal(cube, j);
            if (v == 3)
                continue;
            // This BDD belongs to the fanin's cache and is not freed here. A literal of 2 uses it
            // directly, and a complemented literal uses phase 0 in the AND.
            bdd_t *x = ntbdd_node_to_bdd(node->fanin[j], manager, leaves);
            bdd_t *r = bdd_and(product, x, 1, v == 2 ? 1 : 0);
            bdd_free(product);
            product = r;
            if (bdd_nodes(manager) > kNodeLimit) {
                bdd_free(product);
                bdd_free(sum);
                return;
            }
        }
        bdd_t *r = bdd_or(sum, product, 1, 1);
        bdd_free(sum);
        bdd_free(product);
        sum = r;
        if (bdd_nodes(manager) > kNodeLimit) {
            bdd_free(sum);
            return;
        }
    }
    // The node takes over sum. An empty cover arrives here as zero, and a cube without literals
    // contributes one.
    ntbdd_set_at_node(node, sum);
}

namespace {

// Fills leaves with a BDD variable number for each primary input. Ordering 0 uses a depth-first
// order from the roots, and any other value sorts by level and usage. Inputs enter as -1, meaning
// not yet placed.
void assign_order(network_t *network, int ordering, array_t *roots, st_table *leaves) {
    std::vector<node_t *> inputs = list_nodes(network->pi);
    for (node_t *pi : inputs)
        st_insert(leaves, pi, -1);
    if (ordering == 0) {
        // Without an output nothing is observed and nothing ordered: the
        // inputs keep their own order.
        if (array_n(roots) > 0)
            array_free(order_dfs(roots, leaves, 0));
    } else {
        array_t *order = network_dfs_from_input(network);
        array_t *kept = array_alloc(sizeof(node_t *), array_n(order));
        for (int i = 0; i < array_n(order); i++) {
            node_t *node = array_fetch(node_t *, order, i);
            simp_order_alloc(node);
            SIMP_ORDER(node)->position = i;
        }
        for (int i = 0; i < array_n(order); i++) {
            node_t *node = array_fetch(node_t *, order, i);
            SIMP_ORDER(node)->usage = simp_order_usage(node);
            if (node->type != PRIMARY_OUTPUT)
                array_insert_last(node_t *, kept, node);
        }
        simp_order_levels(network);
        array_sort(kept, simp_order_compare);
        // Internal nodes take part in the sort but receive no number, so the inputs are numbered
        // from 0 without gaps.
        int next = 0;
        for (int i = 0; i < array_n(kept); i++) {
            node_t *node = array_fetch(node_t *, kept, i);
            if (node->type == PRIMARY_INPUT)
                st_insert(leaves, node, next++);
        }
        // These records occupy the same slot as the work records allocated later, so they have to
        // go before this function returns.
        for (int i = 0; i < array_n(order); i++)
            simp_order_free(array_fetch(node_t *, order, i));
        array_free(kept);
        array_free(order);
    }
    // Inputs the ordering did not reach still hold -1 and are numbered after the largest one in
    // use. Numbers 0, 1, -1, -1 become 0, 1, 2, 3, and if none was placed the numbering starts at
    // 0.
    int largest = -1;
    for (node_t *pi : inputs) {
        int id = -1;
        st_lookup(leaves, pi, &id);
        largest = std::max(largest, id);
    }
    for (node_t *pi : inputs) {
        int id = -1;
        st_lookup(leaves, pi, &id);
        if (id < 0)
            st_insert(leaves, pi, ++largest);
    }
}

void give_up_message() {
    std::fprintf(zebout, "The BDD's for this circuit have more than %d nodes.\n", (int)kNodeLimit);
    std::fputs("full_simplify is not performed. \n", zebout);
}

// Every node's cached BDD, every record, the don't-care map, the manager.
void clean_up(network_t *network, bdd_manager *manager) {
    // Cached BDDs and work records refer to the manager, so they are released before it is ended.
    for (ls_item *item = network->nodes->first; item != nullptr; item = item->next) {
        node_t *node = (node_t *)item->data;
        ntbdd_free_at_node(node);
        if (node->type != PRIMARY_INPUT)
            simp_work_free(node);
    }
    simp_dc_network_unmap(network);
    ntbdd_end_manager(manager);
}

} // namespace

// Returns 1 if the simplification ran to the end and 0 if it gave up, in which case the logic is
// as it was before: the build replaces no node, and a failed phase is rolled back.
int simp_full_simplify(network_t *network, int ordering, int method, int dctype, int filter,
                       st_table *levels) {
    simp_dc_network_map(network);
    st_table *dc_table = network_dc_table(network);
    std::vector<node_t *> outputs = list_nodes(network->po);
    array_t *roots = array_alloc(sizeof(node_t *), 0);
    // The outputs come first and their don't-care functions after them in the same order. With
    // three outputs, entries 0 to 2 are network nodes and entries 3 to 5 are temporaries.
    for (node_t *po : outputs)
        array_insert_last(node_t *, roots, po);
    for (node_t *po : outputs)
        array_insert_last(node_t *, roots, simp_dc_function(po, dc_table));

    st_table *leaves = pointer_set();
    assign_order(network, ordering, roots, leaves);
    bdd_manager *manager = ntbdd_start_manager(network_num_pi(network));
    // Starting at the number of outputs frees just the temporary functions, which were needed only
    // so that the variable order could take them into account.
    for (int i = (int)outputs.size(); i < array_n(roots); i++)
        node_free(array_fetch(node_t *, roots, i));
    array_free(roots);

    for (ls_item *item = network->nodes->first; item != nullptr; item = item->next) {
        node_t *node = (node_t *)item->data;
        if (node->type != PRIMARY_INPUT)
            simp_work_alloc(node);
    }

    simp_full_stats = {0, 0, 0, 0.0, 0.0};
    std::clock_t t0 = std::clock();
    array_t *order = network_dfs(network);
    bool outgrown = false;
    for (int i = 0; i < array_n(order) && !outgrown; i++) {
        node_t *node = array_fetch(node_t *, order, i);
        if (node->type == PRIMARY_INPUT)
            continue;
        // The cheap conversion is used while the manager is small. Fanins come before their
        // readers in this order, so each step normally adds the BDD of one node on top of cached
        // ones.
        if (bdd_nodes(manager) <= kBoundedSwitch)
            ntbdd_node_to_bdd(node, manager, leaves);
        else
            simp_node_to_bdd_bounded(node, manager, leaves);
        // An abandoned node means the limit was passed, whatever the count
        // reads once its partial BDDs are released.
        if (bdd_nodes(manager) > kNodeLimit || ntbdd_at_node(node) == nullptr) {
            outgrown = true;
            break;
        }
        if (node->type == PRIMARY_OUTPUT) {
            simp_work_t *work = SIMP_WORK(node);
            // Each output keeps its don't-care function, and its BDD serves as the output's odc.
            // Both phases start from these values when they reach the nodes that feed the outputs.
            work->dc_node = simp_dc_function(node, dc_table);
            work->odc = bdd_dup(ntbdd_node_to_bdd(work->dc_node, manager, leaves));
        }
    }
    array_free(order);
    simp_full_stats.bdd_nodes = bdd_nodes(manager);
    simp_full_stats.build_seconds = seconds_since(t0);
    if (outgrown) {
        // The value 1 records that the limit was hit during the build, and 2, set further down,
        // that it was hit in the don't-care phase.
        simp_full_stats.outgrown = 1;
        clean_up(network, manager);
        st_release_table(leaves);
        if (dc_table != nullptr)
            st_release_table(dc_table);
        give_up_message();
        return 0;
    }

    if (simp_verbose) {
        std::fprintf(zebout, "total BDD nodes=  %d \n", (int)bdd_nodes(manager));
        std::fprintf(zebout, "used BDD nodes=  %d \n", (int)bdd_nodes(manager));
        for (node_t *po : outputs)
            std::fprintf(zebout, "used BDD nodes for outputs =  %d \n",
                         bdd_size(ntbdd_at_node(po)));
    }
    for (ls_item *item = network->nodes->first; item != nullptr; item = item->next) {
        node_t *node = (node_t *)item->data;
        // The supports are taken once, before any node changes, and only guide the sorting of
        // fanins in simp_full_dc. Nodes left out have a null support, which counts as size 0
        // there.
        if (!is_terminal(node) && node_num_fanout(node) > 0)
            SIMP_WORK(node)->support = bdd_get_support(ntbdd_at_node(node));
    }
    if (simp_verbose) {
        std::fputs("done", zebout);
        std::fflush(zebout);
    }

    for (node_t *po : outputs)
        simp_full_stats.largest_output =
            std::max(simp_full_stats.largest_output, bdd_size(ntbdd_at_node(po)));
    t0 = std::clock();
    phase_log log;
    running_log = &log;
    int done;
    // The fanin type leaves out observability inside the network and passes on just the external
    // don't cares. Any other type runs the full computation.
    if (dctype == SIM_DCTYPE_FANIN)
        done = simp_odc_external(network, SIM_ACCEPT_FCT_LITS, method, dctype, filter, levels,
                                 manager, leaves);
    else
        done = simp_odc_full(network, SIM_ACCEPT_FCT_LITS, method, dctype, filter, levels, manager,
                             leaves);
    // The log is a local object, so the global pointer is cleared before it goes out of scope. On
    // success nothing is restored, and the log's destructor frees the saved covers.
    running_log = nullptr;
    if (!done) {
        log.restore();
        simp_full_stats.outgrown = 2;
    }

    simp_full_stats.dc_seconds = seconds_since(t0);
    clean_up(network, manager);
    st_release_table(leaves);
    if (dc_table != nullptr)
        st_release_table(dc_table);
    if (!done)
        give_up_message();
    return done;
}

// ---- The command ----

namespace {

int full_simplify_usage(const char *name) {
    std::fprintf(zeberr, "usage: %s [-d]", name);
    std::fputs("[-o ordering] [-m method] [-l] ", zeberr);
    std::fputs("[-t time] [-v]\n", zeberr);
    std::fputs("    -o 0 \tordering type (uses depths: default) \n", zeberr);
    std::fputs("    -o 1 \tordering type (uses levels) \n", zeberr);
    std::fputs("    -d   \tNo observability don't care set \n", zeberr);
    std::fputs("    -l   \trestricted don't care to preserve the level", zeberr);
    std::fputs("(default is a subset of fanin don't cares)\n", zeberr);
    std::fputs("    -m snocomp\tSingle pass minimizer (default)\n", zeberr);
    std::fputs("    -m nocomp\tMultiple pass minimizer\n", zeberr);
    std::fputs("    -m dcsimp\tAnother single pass minimizer\n", zeberr);
    std::fputs("    -v \tverbose (for debugging)\n", zeberr);
    return 1;
}

} // namespace

// Parses the options, runs the simplification on the current network and frees the level table. A
// bad option returns 1, while an absent network returns 0 with nothing done.
int com_full_simplify(network_t **network, int argc, char **argv) {
    int ordering = 0, time_limit = 0, dctype = SIM_DCTYPE_ALL, filter = SIM_FILTER_EXACT,
        method = SIM_METHOD_SNOCOMP;
    simp_reset_settings();
    simp_verbose = 0;
    util_reset_options();
    int c;
    while ((c = util_next_option(argc, argv, "f:o:m:t:vdl")) != -1) {
        switch (c) {
        case 'd':
            dctype = SIM_DCTYPE_FANIN;
            break;
        case 'f':
            // An unknown filter name maps to -1 and ends in the usage text. This option and -l
            // write the same variable, so the one given last takes effect.
            filter = std::strcmp(util_option_arg, "level") == 0 ? SIM_FILTER_LEVEL
                     : std::strcmp(util_option_arg, "all") == 0 ? SIM_FILTER_ALL
                                                                : -1;
            if (filter < 0)
                return full_simplify_usage(argv[0]);
            break;
        case 'l':
            filter = SIM_FILTER_LEVEL;
            break;
        case 'm':
            if ((method = simp_method_code(util_option_arg)) < 0)
                return 1;
            break;
        case 'o':
            ordering = std::atoi(util_option_arg);
            break;
        case 't':
            time_limit = std::atoi(util_option_arg);
            break;
        case 'v':
            simp_verbose = 1;
            break;
        default:
            return full_simplify_usage(argv[0]);
        }
    }
    if (*network == nullptr)
        return 0;
    // The time limit is inert here: the alarm routine only says so. No
    // handler is installed, since leaving a signal handler for the middle
    // of the command would skip the destructors of every frame between.
    if (time_limit > 0)
        util_alarm((unsigned)time_limit);
    // The levels are computed after parsing, from the network as it stands before simplification,
    // and only for the filter that reads them. Other filters pass a null table.
    st_table *levels = filter == SIM_FILTER_LEVEL ? simp_node_levels(*network) : nullptr;
    simp_full_simplify(*network, ordering, method, dctype, filter, levels);
    if (levels != nullptr)
        st_release_table(levels);
    if (simp_verbose)
        std::fputs("\n", zebout);
    if (time_limit > 0)
        util_alarm(1u << 30);
    return 0;
}
