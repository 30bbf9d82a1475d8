// The product range method: one transition factor per latch (next-state
// input equals next-state function). An image cofactors every factor by the
// state set and conjoins the factors pairwise along a balanced binary tree,
// quantifying each variable in the conjunction that merges its last two
// holders.
#include "bdd/ntbdd.h"
#include "foundation/util.h"
#include "shell/shell.h"
#include "verify/prioqueue.h"
#include "verify/verif.h"

#include <cstdio>
#include <unordered_map>
#include <vector>

namespace {

const char *const kSource = "product";

// One conjunct of the schedule.
struct fn_info_t {
    int fnid;           // position among the conjuncts
    bdd_t *fn;          // the current conjunct
    int age;            // tie-break: grows by the number of conjuncts at every merge
    var_set_t *support; // variable ids the conjunct holds
    int node;           // tree node where the conjunct sits
};

// One variable still to be quantified.
struct var_info_t {
    int varid;
    bdd_t *var;
    st_table *fns; // fnids of the conjuncts that hold it
    int last;      // the last such fnid, -1 when none
};

// The working state of one schedule. Conjuncts, variables and tree nodes refer to each other by
// index, so a merge updates the holder sets, the node counts and the queue together.
struct support_info {
    int n_fns;
    fn_info_t **fns; // by fnid; NULL once merged away
    int n_vars;
    var_info_t **vars; // by variable id; NULL for kept or quantified variables
    prioqueue_t *queue;
    bdd_manager *manager;
    int n_partitions;
    int *counts;  // conjuncts at each tree node
    int *parents; // parent of each tree node
};

// The lowest tree node comes out first. Children have lower numbers than their parent, so two
// siblings are merged before anything at their parent is taken. Age decides only between conjuncts
// at the same node.
int compare_fns(void *a, void *b) {
    fn_info_t *f = (fn_info_t *)a, *g = (fn_info_t *)b;
    if (f->node != g->node)
        return f->node < g->node ? -1 : 1;
    if (f->age != g->age)
        return f->age < g->age ? -1 : 1;
    return 0;
}

void print_fn(void *item) {
    std::fprintf(zebout, "fn %d", ((fn_info_t *)item)->fnid);
}

void free_var_info(var_info_t *v) {
    bdd_free(v->var);
    st_release_table(v->fns);
    util_release(v);
}

void free_fn_info(fn_info_t *f) {
    var_set_free(f->support);
    bdd_free(f->fn);
    util_release(f);
}

int holders(var_info_t *v) {
    return st_count(v->fns);
}

// Lays out the merge tree in two arrays, then moves each conjunct to its leaf. For k = 5 leaves, p
// is 4 and e is 1, giving 9 nodes: leaves 0 and 1 meet at node 2, nodes 2 and 3 at 6, nodes 4 and
// 5 at 7, and 6 and 7 at the root 8.
void smooth_tree_setup(support_info *info) {
    // Compact the nodes in order of first appearance.
    std::unordered_map<int, int> renumber;
    for (int i = 0; i < info->n_fns; i++) {
        fn_info_t *f = info->fns[i];
        if (f == nullptr)
            continue;
        auto it = renumber.find(f->node);
        if (it == renumber.end())
            it = renumber.emplace(f->node, (int)renumber.size()).first;
        f->node = it->second;
    }
    util_assert((int)renumber.size() == info->n_partitions, kSource);
    int k = info->n_partitions;
    // p becomes the largest power of two not above k, and e the number of leaves beyond it. Each
    // extra leaf turns one leaf of the perfect tree into a pair, hence 2e deep leaves.
    int p = 1;
    while (2 * p <= k)
        p *= 2;
    util_assert(p <= k && k < 2 * p, kSource);
    int e = k - p;
    int n_nodes = 2 * k - 1;
    info->counts = ALLOC(int, n_nodes);
    info->parents = ALLOC(int, n_nodes);
    for (int i = 0; i < n_nodes; i++)
        info->counts[i] = 0;
    // The 2e deepest leaves pair up first; nodes 2e .. 2k-2 form a perfect
    // tree with p leaves above them.
    for (int i = 0; i < 2 * e; i++)
        info->parents[i] = 2 * e + i / 2;
    // Walks down from the root, giving each pair of siblings the next lower parent. For k = 5 it
    // sets the parent of 6 and 7 to 8, of 4 and 5 to 7, and of 2 and 3 to 6.
    for (int j = 2 * k - 2, i = 2 * k - 4; i >= 2 * e; i -= 2, j--)
        info->parents[i] = info->parents[i + 1] = j;
    // The root is its own parent, so the last merge can still follow the parent link.
    info->parents[2 * k - 2] = 2 * k - 2;
    for (int i = 0; i < info->n_fns; i++) {
        fn_info_t *f = info->fns[i];
        if (f == nullptr)
            continue;
        int key = f->node;
        // Nodes 2e to 3e - 1 are the parents of the deep pairs, so the remaining leaves shift up
        // by e. With k = 5, conjuncts 0 and 1 keep their numbers while 2, 3 and 4 go to nodes 3, 4
        // and 5.
        f->node = key < 2 * e ? key : key + e;
        info->counts[f->node]++;
        // Re-sifted after each single change, because the heap can repair only one misplaced item
        // at a time.
        prioqueue_change_key(info->queue, f);
    }
}

// Quantifies at once each variable that a single conjunct holds, since no other conjunct depends
// on it, and drops those that none holds. Afterwards each variable left has at least two holders,
// which smooth_vars_for_pair asserts.
void smooth_single_occurrences(support_info *info) {
    for (int id = 0; id < info->n_vars; id++) {
        var_info_t *v = info->vars[id];
        if (v == nullptr || holders(v) > 1)
            continue;
        if (holders(v) == 1) {
            // With one holder, last is that holder. Its support set keeps the quantified variable,
            // which does no harm: the merge loop skips variables whose record is NULL.
            fn_info_t *f = info->fns[v->last];
            array_t *one = array_alloc(sizeof(bdd_t *), 1);
            array_insert_last(bdd_t *, one, v->var);
            bdd_t *smoothed = bdd_smooth(f->fn, one);
            array_free(one);
            bdd_free(f->fn);
            f->fn = smoothed;
        }
        free_var_info(v);
        info->vars[id] = nullptr;
    }
}

// Takes over the BDDs in conjuncts but not the array itself. At least one conjunct is needed, as
// the manager is taken from the first.
support_info *support_info_build(array_t *kept, int n, array_t *conjuncts) {
    support_info *info = ALLOC(support_info, 1);
    info->n_fns = n;
    info->queue = prioqueue_create(n, compare_fns, print_fn);
    info->fns = ALLOC(fn_info_t *, n);
    for (int i = 0; i < n; i++) {
        fn_info_t *f = ALLOC(fn_info_t, 1);
        // All conjuncts enter the queue at node 0, so the ages alone order them by index at first.
        f->fnid = f->age = i;
        f->fn = array_fetch(bdd_t *, conjuncts, i);
        f->support = bdd_get_support(f->fn);
        f->node = 0;
        info->fns[i] = f;
        prioqueue_insert(info->queue, f);
    }
    info->manager = bdd_get_manager(info->fns[0]->fn);
    info->n_vars = bdd_num_vars(info->manager);
    info->vars = ALLOC(var_info_t *, info->n_vars);
    std::vector<bool> is_kept(info->n_vars, false);
    array_t *kept_ids = bdd_get_varids(kept);
    // Kept variables get no record, and it is the record that makes a variable a candidate for
    // quantification.
    for (int i = 0; i < array_n(kept_ids); i++)
        is_kept[array_fetch(int, kept_ids, i)] = true;
    array_free(kept_ids);
    for (int id = 0; id < info->n_vars; id++) {
        if (is_kept[id]) {
            info->vars[id] = nullptr;
            continue;
        }
        var_info_t *v = ALLOC(var_info_t, 1);
        v->varid = id;
        v->var = bdd_get_variable(info->manager, id);
        v->fns = st_new_table(st_compare_ints, st_hash_int);
        v->last = -1;
        for (int i = 0; i < n; i++) {
            if (var_set_get_elt(info->fns[i]->support, id)) {
                st_insert(v->fns, i, 0);
                v->last = i;
            }
        }
        info->vars[id] = v;
    }
    info->n_partitions = n;
    info->counts = info->parents = nullptr;
    // Each conjunct becomes a leaf of its own. The nodes change while queued, yet need no re-sift:
    // they rise with the index just as the ages did, so the heap order stays the same.
    for (int i = 0; i < n; i++)
        info->fns[i]->node = info->fns[i]->fnid;
    // The tree comes before the first quantification, and both before the first merge, which
    // relies on the node counts and on two holders per variable.
    smooth_tree_setup(info);
    smooth_single_occurrences(info);
    return info;
}

// The variables quantified when r merges into q; the holder sets follow the
// merge.
array_t *smooth_vars_for_pair(support_info *info, fn_info_t *q, fn_info_t *r) {
    array_t *vars = array_alloc(sizeof(bdd_t *), 0);
    for (int id = 0; id < info->n_vars; id++) {
        var_info_t *v = info->vars[id];
        if (v == nullptr)
            continue;
        int n = holders(v);
        // Holds across merges: a transfer from r to q keeps the count, and a removal happens only
        // from three holders or more.
        util_assert(n >= 2, kSource);
        bool in_r = var_set_get_elt(r->support, id);
        bool in_q = var_set_get_elt(q->support, id);
        if (!in_r)
            continue;
        int key = r->fnid;
        // Only r held the variable, so q inherits it and the count stays. Take x in conjuncts 0, 1
        // and 3 of 4: merging 1 into 0 leaves {0, 3}, merging 3 into 2 leaves {0, 2}, and merging
        // 2 into 0 quantifies x.
        if (!in_q) {
            var_set_set_elt(q->support, id);
            st_delete(v->fns, &key, nullptr);
            st_insert(v->fns, q->fnid, 0);
        } else if (n == 2) {
            // The list gets its own copy because the record, which owns the variable, is freed on
            // the next line. The caller frees the copies after the conjunction.
            array_insert_last(bdd_t *, vars, bdd_dup(v->var));
            free_var_info(v);
            info->vars[id] = nullptr;
        } else {
            st_delete(v->fns, &key, nullptr);
        }
    }
    return vars;
}

// Pops the two lowest conjuncts, merges the second into the first and queues the result again,
// until one is left. n conjuncts take n - 1 merges, and the caller owns the returned BDD.
bdd_t *smooth_schedule_run(support_info *info, int trace) {
    fn_info_t *q = (fn_info_t *)prioqueue_pop(info->queue);
    util_assert(q != nullptr, kSource);
    for (;;) {
        fn_info_t *r = (fn_info_t *)prioqueue_pop(info->queue);
        if (r == nullptr)
            break;
        array_t *vars = smooth_vars_for_pair(info, q, r);
        int n_smoothed = array_n(vars);
        // Conjunction and quantification run in one operation when variables are due, which avoids
        // building the full conjunction first.
        bdd_t *merged =
            n_smoothed > 0 ? bdd_and_smooth(q->fn, r->fn, vars) : bdd_and(q->fn, r->fn, 1, 1);
        bdd_free(q->fn);
        q->fn = merged;
        // r leaves its node. If q is then alone at its own node, that node is finished and q
        // climbs to the parent, where it waits for the conjunct from the sibling node.
        info->counts[r->node]--;
        if (info->counts[q->node] == 1) {
            info->counts[q->node]--;
            q->node = info->parents[q->node];
            info->counts[q->node]++;
        }
        q->age += info->n_fns;
        // The node and age are updated while q is out of the queue, so the insert places it by its
        // new key.
        prioqueue_insert(info->queue, q);
        if (trace) {
            if (n_smoothed > 0)
                std::fprintf(zebout, "(s%d/#%d->#%d,%d),", n_smoothed, r->fnid, q->fnid,
                             bdd_size(q->fn));
            else
                std::fprintf(zebout, "(#%d->#%d,%d),", r->fnid, q->fnid, bdd_size(q->fn));
            std::fflush(zebout);
        }
        info->fns[r->fnid] = nullptr;
        free_fn_info(r);
        for (int i = 0; i < n_smoothed; i++)
            bdd_free(array_fetch(bdd_t *, vars, i));
        array_free(vars);
        q = (fn_info_t *)prioqueue_pop(info->queue);
    }
    if (trace)
        std::fputs("\n", zebout);
    // The duplicate outlives the record, whose own reference free_fn_info gives up.
    bdd_t *result = bdd_dup(q->fn);
    info->fns[q->fnid] = nullptr;
    free_fn_info(q);
    return result;
}

// Expects a finished schedule: each variable record and conjunct must be gone, so the assertions
// catch a variable that was never quantified.
void support_info_free(support_info *info) {
    prioqueue_free(info->queue);
    for (int id = 0; id < info->n_vars; id++)
        util_assert(info->vars[id] == nullptr, kSource);
    for (int i = 0; i < info->n_fns; i++)
        util_assert(info->fns[i] == nullptr, kSource);
    util_release(info->vars);
    util_release(info->fns);
    util_release(info->counts);
    util_release(info->parents);
    util_release(info);
}

// An array indexed by variable index holding, for every paired input of the
// order, the input itself or its partner; NULL elsewhere.
array_t *paired_vars(bdd_manager *manager, st_table *pi_ordering, st_table *pairing, bool next) {
    int n = bdd_num_vars(manager);
    array_t *by_index = array_alloc(sizeof(node_t *), n);
    for (int i = 0; i < n; i++)
        array_insert_last(node_t *, by_index, nullptr);
    st_generator *gen;
    node_t *node;
    int index;
    // Inputs without an entry in the pairing, those that are not latch outputs, leave their slot
    // NULL. Both values of next fill the same slots, so a present-state input and its partner
    // share an index.
    st_foreach_item_int(pi_ordering, gen, &node, &index) {
        node_t *partner;
        if (st_lookup(pairing, node, &partner))
            array_insert(node_t *, by_index, index, next ? partner : node);
    }
    array_t *vars = verif_node_vars(manager, by_index, pi_ordering);
    array_free(by_index);
    return vars;
}

// A NULL node array gives an empty result, which callers can loop over without a test. The BDDs
// also stay attached to the nodes, through which product_free releases them.
array_t *node_bdds(array_t *nodes, bdd_manager *manager, st_table *pi_ordering) {
    int n = nodes == nullptr ? 0 : array_n(nodes);
    array_t *fns = array_alloc(sizeof(bdd_t *), n);
    for (int i = 0; i < n; i++)
        array_insert_last(bdd_t *, fns,
                          ntbdd_node_to_bdd(array_fetch(node_t *, nodes, i), manager, pi_ordering));
    return fns;
}

void free_node_bdds(array_t *nodes) {
    for (int i = 0; nodes != nullptr && i < array_n(nodes); i++)
        ntbdd_free_at_node(array_fetch(node_t *, nodes, i));
}

// Each function is measured alone, so BDD nodes shared between two functions count twice. A NULL
// array sums to 0.
int sum_sizes(array_t *fns) {
    int sum = 0;
    for (int i = 0; fns != nullptr && i < array_n(fns); i++)
        sum += bdd_size(array_fetch(bdd_t *, fns, i));
    return sum;
}

} // namespace

// Maps each latch output to the input that stands for its next state. The arrays latch_inputs and
// next_state_pis run in parallel: if a latch reads latch_inputs[1] and drives y, then y is paired
// with next_state_pis[1]. The caller releases the table.
st_table *pair_state_inputs(array_t *all_pis, array_t *next_state_pis, array_t *latch_inputs,
                            network_t *network) {
    std::unordered_map<node_t *, int> position;
    for (int i = 0; i < array_n(latch_inputs); i++)
        position[array_fetch(node_t *, latch_inputs, i)] = i;
    std::unordered_map<node_t *, int> latch_of_output;
    for (ls_item *item = network->latch->first; item != nullptr; item = item->next) {
        latch_t *latch = (latch_t *)item->data;
        util_assert(latch->output->type == PRIMARY_INPUT, kSource);
        auto it = position.find(latch->input);
        util_assert(it != position.end(), kSource);
        latch_of_output[latch->output] = it->second;
    }
    st_table *pairing = st_new_table(st_compare_pointers, st_hash_pointer);
    for (int i = 0; i < array_n(all_pis); i++) {
        node_t *pi = array_fetch(node_t *, all_pis, i);
        auto it = latch_of_output.find(pi);
        if (it != latch_of_output.end())
            st_insert(pairing, pi, array_fetch(node_t *, next_state_pis, it->second));
    }
    return pairing;
}

array_t *present_state_vars(bdd_manager *manager, st_table *pi_ordering, st_table *pairing) {
    return paired_vars(manager, pi_ordering, pairing, false);
}

array_t *next_state_vars(bdd_manager *manager, st_table *pi_ordering, st_table *pairing) {
    return paired_vars(manager, pi_ordering, pairing, true);
}

range_data_t *product_init(network_t *network, verif_options_t *options) {
    verif_output_info_t *info = options->output_info;
    range_data_t *data = ALLOC(range_data_t, 1);
    *data = range_data_t{};
    data->method = VERIF_PRODUCT;
    if (options->verbosity > 2)
        verif_print_pi_ordering(info->pi_ordering);
    bdd_manager *manager = ntbdd_start_manager(st_count(info->pi_ordering));
    data->manager = manager;
    data->init_state_fn = info->init_node != nullptr
                              ? ntbdd_node_to_bdd(info->init_node, manager, info->pi_ordering)
                              : nullptr;
    // Outputs are built only for verification; otherwise the array is empty and product_check
    // succeeds at once.
    data->output_fns = node_bdds(options->is_verification ? info->compare_nodes : nullptr, manager,
                                 info->pi_ordering);
    data->partitions = node_bdds(info->partition_nodes, manager, info->pi_ordering);
    data->pi_vars = verif_node_vars(manager, info->all_pis, info->pi_ordering);
    st_table *pairing =
        pair_state_inputs(info->all_pis, info->next_state_pis, info->latch_inputs, network);
    data->ps_vars = present_state_vars(manager, info->pi_ordering, pairing);
    data->ns_vars = next_state_vars(manager, info->pi_ordering, pairing);
    // An alias of ps_vars, so product_free releases the array once, through ps_vars.
    data->count_vars = data->ps_vars;
    st_release_table(pairing);
    return data;
}

// Conjoins the conjuncts, each cofactored by care, and quantifies all variables outside kept. The
// care set enters through the cofactors alone and is not conjoined itself. The conjuncts are left
// intact, and the caller frees the result.
bdd_t *product_smooth_schedule(array_t *conjuncts, bdd_t *care, array_t *kept,
                               verif_options_t *options) {
    int trace = options->verbosity > 2;
    int n = array_n(conjuncts);
    if (trace) {
        std::fputs("[", zebout);
        std::fflush(zebout);
    }
    array_t *cofactored = array_alloc(sizeof(bdd_t *), n);
    for (int i = 0; i < n; i++) {
        bdd_t *conjunct = array_fetch(bdd_t *, conjuncts, i);
        bdd_t *c = bdd_cofactor(conjunct, care);
        array_insert_last(bdd_t *, cofactored, c);
        if (trace) {
            std::fprintf(zebout, "(#%d->%d),", i, bdd_size(conjunct));
            std::fprintf(zebout, "(#%d->%d),", i, bdd_size(c));
            std::fflush(zebout);
        }
    }
    if (trace)
        std::fputs("]\n", zebout);
    bdd_t *result;
    if (n == 0) {
        // An empty conjunction is the constant one; support_info_build could not handle it, as it
        // needs a first conjunct.
        result = bdd_one(bdd_get_manager(care));
    } else {
        support_info *info = support_info_build(kept, n, cofactored);
        result = smooth_schedule_run(info, trace);
        support_info_free(info);
    }
    // Only the array goes here: the schedule has taken over and freed the cofactors.
    array_free(cofactored);
    return result;
}

// The schedule keeps the next-state variables alone, so its result describes the successors in
// those variables. The substitution renames them to present-state variables, which lets the result
// serve as the states of a further image.
bdd_t *product_image(bdd_t *states, range_data_t *data, verif_options_t *options) {
    bdd_t *img = product_smooth_schedule(data->partitions, states, data->ns_vars, options);
    bdd_t *result = bdd_substitute(img, data->ns_vars, data->ps_vars);
    if (options->verbosity > 2) {
        std::fprintf(zebout, "(%d->%d)", bdd_size(img), bdd_size(result));
        std::fputs("\n", zebout);
        std::fflush(zebout);
    }
    bdd_free(img);
    return result;
}

bdd_t *product_reverse_image(bdd_t *states, range_data_t *data, verif_options_t *options) {
    // The states are renamed to next-state variables first, because that is where the transition
    // factors mention the target state.
    bdd_t *s = bdd_substitute(states, data->ps_vars, data->ns_vars);
    array_t *all_pis = options->output_info->all_pis;
    array_t *kept = array_alloc(sizeof(bdd_t *), array_n(all_pis));
    // The BDDs are borrowed from the input nodes, so only the array is freed below. Their order
    // has no effect, as the schedule turns them into a set of ids.
    for (int i = array_n(all_pis) - 1; i >= 0; i--)
        array_insert_last(bdd_t *, kept, ntbdd_at_node(array_fetch(node_t *, all_pis, i)));
    bdd_t *result = product_smooth_schedule(data->partitions, s, kept, options);
    bdd_free(s);
    array_free(kept);
    return result;
}

// Tests that the states imply each output function. The first failure is reported, its position
// stored when index is given, and 0 returned; on success index is left unwritten.
int product_check(bdd_t *states, range_data_t *data, int *index, verif_options_t *options) {
    for (int i = 0; i < array_n(data->output_fns); i++) {
        bdd_t *fn = array_fetch(bdd_t *, data->output_fns, i);
        if (!bdd_leq(states, fn, 1, 1)) {
            seq_report_failure(states, fn, options->output_info->pi_ordering);
            if (index != nullptr)
                *index = i;
            return 0;
        }
    }
    return 1;
}

void product_sizes(range_data_t *data, int *transition, int *outputs) {
    if (transition != nullptr)
        *transition = sum_sizes(data->partitions);
    if (outputs != nullptr)
        *outputs = sum_sizes(data->output_fns);
}

// The options must still have the is_verification value seen by product_init, since it decides
// whether the compare nodes carry BDDs.
void product_free(range_data_t *data, verif_options_t *options) {
    verif_output_info_t *info = options->output_info;
    array_free(data->ps_vars);
    array_free(data->ns_vars);
    array_free(data->pi_vars);
    if (options->is_verification)
        free_node_bdds(info->compare_nodes);
    array_free(data->output_fns);
    if (info->init_node != nullptr)
        ntbdd_free_at_node(info->init_node);
    free_node_bdds(info->partition_nodes);
    array_free(data->partitions);
    // The manager ends last, after the nodes have given up the BDDs that live in it.
    ntbdd_end_manager(data->manager);
    util_release(data);
}
