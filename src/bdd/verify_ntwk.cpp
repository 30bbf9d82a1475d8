// The equivalence check of two combinational networks: outputs and inputs
// matched by name, each pair of outputs compared by their global BDDs.
#include "bdd/ntbdd.h"

#include "foundation/util.h"
#include "shell/shell.h"

#include <algorithm>
#include <string>
#include <unordered_map>

namespace {

constexpr const char *kSource = "verify_ntwk";

// Copies the data pointers of a linked list into a new array in list order; the caller frees the
// array.
array_t *list_to_array(lsList list) {
    array_t *out = array_alloc(sizeof(node_t *), 0);
    for (ls_item *item = list->first; item != nullptr; item = item->next)
        array_insert_last(node_t *, out, static_cast<node_t *>(item->data));
    return out;
}

// Overwrites each output node with its first fanin, the node whose function is compared. The names
// used for matching sit on the output nodes, so the matching has to come before this.
void drivers(array_t *outputs) {
    for (int i = 0; i < array_n(outputs); i++) {
        node_t *po = array_fetch(node_t *, outputs, i);
        array_insert(node_t *, outputs, i, node_get_fanin(po, 0));
    }
}

// Enters each input with -1, which means that it has no BDD variable yet.
st_table *unnumbered_leaves(array_t *inputs) {
    st_table *leaves = st_new_table(st_compare_pointers, st_hash_pointer);
    for (int i = 0; i < array_n(inputs); i++)
        st_insert(leaves, array_fetch(node_t *, inputs, i), -1);
    return leaves;
}

void unnumber(array_t *inputs, st_table *leaves) {
    for (int i = 0; i < array_n(inputs); i++)
        st_insert(leaves, array_fetch(node_t *, inputs, i), -1);
}

int id_of(st_table *leaves, node_t *node) {
    int id = -1;
    st_lookup_int(leaves, node, &id);
    return id;
}

void append_line(int value, node_t *input) {
    std::string line = std::to_string(value) + " " + node_name(input) + "\n";
    error_append(line.c_str());
}

} // namespace

// Reorders the second array so that an index stands for the same output name in both: [y, x]
// against [x, y] becomes [x, y]. On success the old array is freed and replaced through the
// pointer; on failure it is left as it was, still the caller's to free.
int verify_match_outputs(array_t *outputs1, array_t **outputs2) {
    if (array_n(outputs1) != array_n(*outputs2))
        return 0;
    std::unordered_map<std::string, node_t *> by_name;
    for (int i = 0; i < array_n(*outputs2); i++) {
        node_t *po = array_fetch(node_t *, *outputs2, i);
        by_name.emplace(po->name, po);
    }
    std::unordered_map<std::string, int> names1;
    for (int i = 0; i < array_n(outputs1); i++)
        names1.emplace(array_fetch(node_t *, outputs1, i)->name, i);
    // Equal counts do not prove equal sets of names. With outputs a, a against a, b the lookup
    // loop below would find a twice and succeed; b is rejected here.
    for (auto &[name, po] : by_name)
        if (!names1.count(name))
            return 0;
    array_t *ordered = array_alloc(sizeof(node_t *), array_n(outputs1));
    for (int i = 0; i < array_n(outputs1); i++) {
        auto it = by_name.find(array_fetch(node_t *, outputs1, i)->name);
        if (it == by_name.end()) {
            array_free(ordered);
            return 0;
        }
        array_insert_last(node_t *, ordered, it->second);
    }
    array_free(*outputs2);
    *outputs2 = ordered;
    return 1;
}

int ntbdd_verify_network(network_t *net1, network_t *net2, int order_method, int verify_method) {
    // Tested before the null check, so two null networks count as equal while a single null one
    // does not.
    if (net1 == net2)
        return 1;
    if (net1 == nullptr || net2 == nullptr)
        return 0;
    array_t *roots1 = list_to_array(net1->po);
    array_t *roots2 = list_to_array(net2->po);
    // roots2 goes in by address because a match replaces the array. On a mismatch both arrays are
    // still the ones built above and are freed here.
    if (!verify_match_outputs(roots1, &roots2)) {
        error_append("The name/number of outputs of the two networks don't match.\n");
        array_free(roots1);
        array_free(roots2);
        return 0;
    }
    drivers(roots1);
    drivers(roots2);
    array_t *inputs1 = list_to_array(net1->pi);
    array_t *inputs2 = list_to_array(net2->pi);
    st_table *leaves1 = unnumbered_leaves(inputs1);
    st_table *leaves2 = unnumbered_leaves(inputs2);
    int result;
    // Method 0 gives each output pair its own variable order and manager; method 1 shares one
    // order and one manager among the pairs.
    switch (verify_method) {
    case 0:
        result =
            verify_one_at_a_time(roots1, roots2, inputs1, inputs2, leaves1, leaves2, order_method);
        break;
    case 1:
        result =
            verify_all_together(roots1, roots2, inputs1, inputs2, leaves1, leaves2, order_method);
        break;
    default:
        util_fatal_at(kSource, 152, "ntbdd_verify_network: unknown verify method");
    }
    array_free(roots1);
    array_free(roots2);
    array_free(inputs1);
    array_free(inputs2);
    st_release_table(leaves1);
    st_release_table(leaves2);
    return result;
}

int verify_one_at_a_time(array_t *roots1, array_t *roots2, array_t *inputs1, array_t *inputs2,
                         st_table *leaves1, st_table *leaves2, int order_method) {
    for (int i = 0; i < array_n(roots1); i++) {
        // The previous pass left variable ids in both tables. Setting them back to -1 lets the
        // ordering start afresh for this output alone.
        unnumber(inputs1, leaves1);
        unnumber(inputs2, leaves2);
        array_t *one1 = array_alloc(sizeof(node_t *), 1);
        array_t *one2 = array_alloc(sizeof(node_t *), 1);
        array_insert_last(node_t *, one1, array_fetch(node_t *, roots1, i));
        array_insert_last(node_t *, one2, array_fetch(node_t *, roots2, i));
        int same =
            verify_all_together(one1, one2, inputs1, inputs2, leaves1, leaves2, order_method);
        array_free(one1);
        array_free(one2);
        // The call has already reported the difference, so the remaining outputs are skipped.
        if (!same)
            return 0;
    }
    return 1;
}

// Numbers the inputs so that equal names share a BDD variable, then builds and compares each root
// pair in one manager. Suppose the ordering gives inputs a, b, c of the first network 1, 0 and -1:
// c becomes 2, b of the second network reuses 0, and an input d found only there gets 3, which
// makes 4 variables. Roots must be paired by index and the tables must start at -1.
int verify_all_together(array_t *roots1, array_t *roots2, array_t *inputs1, array_t *inputs2,
                        st_table *leaves1, st_table *leaves2, int order_method) {
    switch (order_method) {
    case 0:
        // With no output there is nothing to order and nothing that differs.
        if (array_n(roots1) == 0)
            return 1;
        // Only the numbering in leaves1 is used further on, so the returned array is dropped at
        // once.
        array_free(order_dfs(roots1, leaves1, 0));
        break;
    case 1:
        order_random(roots1, leaves1, 0);
        break;
    default:
        util_fatal_at(kSource, 242, "verify_all_together: unknown order method");
    }
    // Ends up one past the highest id the ordering gave. An input still at -1 contributes 0, so
    // counting starts at 0 when none was numbered.
    int next = 0;
    for (int i = 0; i < array_n(inputs1); i++)
        next = std::max(next, id_of(leaves1, array_fetch(node_t *, inputs1, i)) + 1);
    std::unordered_map<std::string, int> id_by_name;
    for (int i = 0; i < array_n(inputs1); i++) {
        node_t *input = array_fetch(node_t *, inputs1, i);
        int id = id_of(leaves1, input);
        if (id == -1) {
            id = next++;
            st_insert(leaves1, input, id);
        }
        id_by_name.emplace(input->name, id);
    }
    for (int i = 0; i < array_n(inputs2); i++) {
        node_t *input = array_fetch(node_t *, inputs2, i);
        auto it = id_by_name.find(input->name);
        // Without the shared id, two identical functions would be built over different variables
        // and compare as different.
        st_insert(leaves2, input, it != id_by_name.end() ? it->second : next++);
    }
    // next is now the number of variables, so the manager can only be started once both input
    // lists are numbered.
    bdd_manager *mgr = ntbdd_start_manager(next);
    int result = 1;
    for (int i = 0; i < array_n(roots1) && result; i++) {
        node_t *root1 = array_fetch(node_t *, roots1, i);
        node_t *root2 = array_fetch(node_t *, roots2, i);
        bdd_t *f1 = ntbdd_node_to_bdd(root1, mgr, leaves1);
        bdd_t *f2 = ntbdd_node_to_bdd(root2, mgr, leaves2);
        if (!bdd_equal(f1, f2)) {
            verify_report_difference(inputs1, inputs2, leaves1, leaves2, f1, f2, root1);
            result = 0;
        }
        ntbdd_free_at_node(root1);
        ntbdd_free_at_node(root2);
    }
    ntbdd_end_manager(mgr);
    return result;
}

void verify_report_difference(array_t *inputs1, array_t *inputs2, st_table *leaves1,
                              st_table *leaves2, bdd_t *f1, bdd_t *f2, node_t *driver1) {
    // The exclusive or is 1 exactly where the two functions disagree, so any cube of it is an
    // input that shows the difference. A constant 0 would have no cube, hence the check.
    bdd_t *diff = bdd_xor(f1, f2);
    if (bdd_is_tautology(diff, 0))
        util_assert_failed("! bdd_is_tautology(diff, 0)", 417, kSource);
    array_t *cube;
    bdd_gen *gen = bdd_first_cube(diff, &cube);
    // Lines are built to their length: a long name cannot overrun anything.
    std::string head =
        std::string("Networks differ on (at least) primary output ") + node_name(driver1) + "\n";
    error_append(head.c_str());
    error_append("Incorrect input is:\n");
    int largest = -1;
    for (int i = 0; i < array_n(inputs1); i++) {
        node_t *input = array_fetch(node_t *, inputs1, i);
        int id = id_of(leaves1, input);
        int value = array_fetch(int, cube, id);
        // A 2 means that the variable may take either value; 0 is printed as one valid choice.
        append_line(value == 2 ? 0 : value, input);
        largest = std::max(largest, id);
    }
    for (int i = 0; i < array_n(inputs2); i++) {
        node_t *input = array_fetch(node_t *, inputs2, i);
        int id = id_of(leaves2, input);
        // Inputs shared by name have ids up to largest and were printed by the loop above. With a,
        // b, c at 1, 0, 2 and d at 3, only d is printed here.
        if (id <= largest)
            continue;
        int value = array_fetch(int, cube, id);
        append_line(value == 2 ? 0 : value, input);
    }
    // The cube came from this generator, so the generator is kept until the last value has been
    // read.
    bdd_gen_free(gen);
    bdd_free(diff);
    error_append("\n");
}
