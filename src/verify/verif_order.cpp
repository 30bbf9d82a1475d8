// The variable order of a run's BDDs: latches ordered by the inputs their
// next-state functions need, then every input placed latch by latch, each
// latch's next-state variable right after the inputs its function is first
// to need.
#include "bdd/ntbdd.h"
#include "foundation/util.h"
#include "shell/shell.h"
#include "verify/ordering.h"
#include "verify/verif.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <unordered_set>
#include <vector>

namespace {

// Turns a network's latch functions into a numbering of its primary inputs, and that numbering
// into BDD variables. Support sets, where bit k stands for the k-th primary input, drive both the
// latch order and the placing of inputs. The latch order from verif_order_variables can feed
// verif_order_pis, whose table maps each input to a variable index. order_manual overwrites those
// indices in place, so it has to run before verif_node_vars, which keeps a BDD already stored at a
// node.
const char *const kSource = "ordering";

// Inputs numbered 0, 1, ... in the network's input order.
st_table *number_inputs(network_t *network) {
    st_table *numbers = st_new_table(st_compare_pointers, st_hash_pointer);
    int k = 0;
    for (ls_item *item = network->pi->first; item != nullptr; item = item->next)
        st_insert(numbers, item->data, k++);
    return numbers;
}

// The inputs in the transitive fanin of a node, walked on an explicit stack;
// a primary output is walked through its fanin.
var_set_t *support_of(node_t *root, st_table *numbers, int n_inputs) {
    var_set_t *set = var_set_new(n_inputs);
    // A node is marked when pushed, not when popped, so one reached through several fanouts is
    // stacked once and shared logic costs one visit.
    std::unordered_set<node_t *> seen{root};
    std::vector<node_t *> stack{root};
    while (!stack.empty()) {
        node_t *node = stack.back();
        stack.pop_back();
        int k;
        if (node->type == PRIMARY_INPUT) {
            if (st_lookup_int(numbers, node, &k))
                var_set_set_elt(set, k);
            continue;
        }
        for (int i = 0; i < node->nin; i++)
            if (seen.insert(node->fanin[i]).second)
                stack.push_back(node->fanin[i]);
    }
    return set;
}

// Set i belongs to node i. The caller owns the array and the sets, which free_sets releases
// together.
array_t *supports_over(array_t *nodes, st_table *numbers, int n_inputs) {
    array_t *sets = array_alloc(sizeof(var_set_t *), array_n(nodes));
    for (int i = 0; i < array_n(nodes); i++)
        array_insert_last(var_set_t *, sets,
                          support_of(array_fetch(node_t *, nodes, i), numbers, n_inputs));
    return sets;
}

void free_sets(array_t *sets) {
    for (int i = 0; i < array_n(sets); i++)
        var_set_free(array_fetch(var_set_t *, sets, i));
    array_free(sets);
}

} // namespace

array_t *verif_compute_supports(network_t *network, array_t *nodes) {
    st_table *numbers = number_inputs(network);
    array_t *sets = supports_over(nodes, numbers, network_num_pi(network));
    st_release_table(numbers);
    return sets;
}

array_t *verif_order_variables(network_t *network, array_t *latch_inputs,
                               verif_options_t *options) {
    order_info_t problem;
    problem.n_vars = network_num_pi(network);
    problem.n_sets = array_n(latch_inputs);
    problem.sets = verif_compute_supports(network, latch_inputs);
    // The result is read as indices into latch_inputs: {2, 0, 1} puts latch_inputs[2] first, then
    // [0], then [1].
    array_t *order = order_var_sets(&problem, options);
    util_assert(array_n(order) == array_n(latch_inputs), kSource);
    array_t *result = array_alloc(sizeof(node_t *), array_n(latch_inputs));
    for (int i = 0; i < array_n(order); i++)
        array_insert_last(node_t *, result,
                          array_fetch(node_t *, latch_inputs, array_fetch(int, order, i)));
    array_free(order);
    free_sets(problem.sets);
    return result;
}

// Lists the inputs reached from the roots by the positions order_dfs gives them; unreached inputs
// keep -1 and are left out. No roots gives null, so callers must test before reading or freeing.
// The leaves come from the first root's network, so the roots must share it.
array_t *verif_dfs_order(array_t *roots, int root_order) {
    if (roots == nullptr || array_n(roots) == 0)
        return nullptr;
    network_t *network = node_network(array_fetch(node_t *, roots, 0));
    st_table *leaves = st_new_table(st_compare_pointers, st_hash_pointer);
    for (ls_item *item = network->pi->first; item != nullptr; item = item->next)
        st_insert(leaves, item->data, -1);
    // The positions written into leaves are the result wanted here, so the returned array is freed
    // unread.
    array_t *walked = order_dfs(roots, leaves, root_order);
    if (walked != nullptr)
        array_free(walked);
    // Inverts the table from input to position. With a at 1, b at -1 and c at 0, two are reached
    // and the result is {c, a}. The reached positions must run from 0 without a gap, which the
    // assertion below checks.
    std::vector<node_t *> by_position(st_count(leaves), nullptr);
    int reached = 0;
    st_generator *gen;
    node_t *input;
    int position;
    st_foreach_item_int(leaves, gen, &input, &position) {
        if (position >= 0) {
            by_position[position] = input;
            reached++;
        }
    }
    array_t *result = array_alloc(sizeof(node_t *), reached);
    for (int i = 0; i < reached; i++) {
        util_assert(by_position[i] != nullptr, kSource);
        array_insert_last(node_t *, result, by_position[i]);
    }
    st_release_table(leaves);
    return result;
}

// Here numbers also serves as the set of inputs still to be placed: take removes an entry as it
// appends the input. next_state_pis must run parallel to latch_inputs, as entry i of both
// describes one latch.
st_table *verif_order_pis(network_t *network, array_t *latch_inputs, array_t *next_state_pis) {
    st_table *numbers = number_inputs(network);
    int n_inputs = network_num_pi(network);
    array_t *supports = supports_over(latch_inputs, numbers, n_inputs);
    var_set_t *so_far = var_set_new(n_inputs);

    array_t *d1 = verif_dfs_order(latch_inputs, 1);
    std::unordered_set<node_t *> in_latches;
    for (int i = 0; i < array_n(latch_inputs); i++)
        in_latches.insert(array_fetch(node_t *, latch_inputs, i));
    array_t *others = array_alloc(sizeof(node_t *), 0);
    for (ls_item *item = network->po->first; item != nullptr; item = item->next)
        if (!in_latches.count((node_t *)item->data))
            array_insert_last(node_t *, others, (node_t *)item->data);
    array_t *d2 = verif_dfs_order(others, 0);
    array_free(others);

    std::vector<node_t *> order;
    auto take = [&](node_t *input) {
        order.push_back(input);
        node_t *key = input;
        st_delete(numbers, &key, nullptr);
    };
    // The cursor is never set back, so a later latch adds only what earlier ones left. With d1 =
    // {a, b, c} and supports {a, b} and {b, c}, latch 0 takes a, b and its next-state input n0,
    // then latch 1 takes c and n1: a b n0 c n1.
    int cursor = 0;
    int n1 = d1 == nullptr ? 0 : array_n(d1);
    for (int i = 0; i < array_n(latch_inputs); i++) {
        var_set_t *support = array_fetch(var_set_t *, supports, i);
        int k;
        while (cursor < n1) {
            node_t *input = array_fetch(node_t *, d1, cursor);
            if (!st_lookup_int(numbers, input, &k) || !var_set_get_elt(support, k))
                break;
            // An input needed by an earlier latch should have been placed then; finding it here
            // means d1 does not follow the latch order.
            util_assert(!var_set_get_elt(so_far, k), kSource);
            take(input);
            cursor++;
        }
        take(array_fetch(node_t *, next_state_pis, i));
        var_set_or(so_far, so_far, support);
    }
    for (int i = 0; d2 != nullptr && i < array_n(d2); i++) {
        node_t *input = array_fetch(node_t *, d2, i);
        if (st_is_member(numbers, input))
            take(input);
    }
    // What nothing needs goes last, in input order: a fixed order whatever
    // the addresses of the nodes.
    for (ls_item *item = network->pi->first; item != nullptr; item = item->next)
        if (st_is_member(numbers, item->data))
            take((node_t *)item->data);

    st_table *pi_ordering = st_new_table(st_compare_pointers, st_hash_pointer);
    for (int i = 0; i < (int)order.size(); i++) {
        int present = st_insert(pi_ordering, order[i], i);
        util_assert(!present, kSource);
    }
    // Together with the check above, this ensures that the indices 0 to n_inputs - 1 each go to
    // one input.
    util_assert((int)order.size() == n_inputs && st_count(numbers) == 0, kSource);
    if (d1 != nullptr)
        array_free(d1);
    if (d2 != nullptr)
        array_free(d2);
    var_set_free(so_far);
    free_sets(supports);
    st_release_table(numbers);
    return pi_ordering;
}

array_t *verif_node_vars(bdd_manager *manager, array_t *nodes, st_table *pi_ordering) {
    array_t *vars = array_alloc(sizeof(bdd_t *), array_n(nodes));
    for (int i = 0; i < array_n(nodes); i++) {
        node_t *node = array_fetch(node_t *, nodes, i);
        // Null entries are skipped without a placeholder, so vars can be shorter than nodes and
        // its positions then no longer match.
        if (node == nullptr)
            continue;
        int index;
        int found = st_lookup_int(pi_ordering, node, &index);
        util_assert(found, kSource);
        // An existing BDD at the node is reused whatever index the table gives; a new variable is
        // stored there for later calls to find.
        bdd_t *var = ntbdd_at_node(node);
        if (var == nullptr) {
            var = bdd_get_variable(manager, index);
            ntbdd_set_at_node(node, var);
        }
        array_insert_last(bdd_t *, vars, var);
    }
    return vars;
}

void verif_print_pi_ordering(st_table *pi_ordering) {
    std::vector<std::pair<int, node_t *>> pairs;
    st_generator *gen;
    node_t *node;
    int index;
    st_foreach_item_int(pi_ordering, gen, &node, &index) pairs.push_back({index, node});
    std::sort(pairs.begin(), pairs.end(), [](const auto &a, const auto &b) {
        if (a.first != b.first)
            return a.first < b.first;
        return std::strcmp(a.second->name, b.second->name) < 0;
    });
    for (const auto &[i, n] : pairs)
        std::fprintf(zebout, "%s=>%d ", n->name, i);
    std::fputs("\n", zebout);
}

void order_manual(st_table *pi_ordering, verif_options_t *options) {
    util_assert(options->use_manual_order && options->order_network != nullptr, kSource);
    // The keys are the order network's own name strings, not copies, so that network must stay
    // until the table is released.
    st_table *positions = st_new_table(std::strcmp, st_hash_string);
    int k = 0;
    for (ls_item *item = options->order_network->pi->first; item != nullptr; item = item->next)
        st_insert(positions, ((node_t *)item->data)->name, k++);
    int before = st_count(pi_ordering);
    std::vector<node_t *> nodes;
    st_generator *gen;
    node_t *node;
    // Nodes are collected first so that the table is not written to while it is being iterated.
    st_foreach_item(pi_ordering, gen, &node, nullptr) nodes.push_back(node);
    for (node_t *n : nodes) {
        std::string base = n->name;
        // Brings the name to the form looked up in the order network: a first colon followed by y
        // cuts off the rest, and other colons become underscores. So s:y1 is looked up as s, and
        // s:0 as s_0.
        size_t colon = base.find(':');
        if (colon != std::string::npos && colon + 1 < base.size() && base[colon + 1] == 'y')
            base.resize(colon);
        std::replace(base.begin(), base.end(), ':', '_');
        int position;
        if (!st_lookup_int(positions, base.c_str(), &position)) {
            std::fputs("can't find ordering information in file\n", zeberr);
            position = 0;
        }
        st_insert(pi_ordering, n, position);
    }
    util_assert(st_count(pi_ordering) == before, kSource);
    st_release_table(positions);
}
