// The network preparation of a range run: the initial-state output, one
// next-state input per latch, the transition factors or the consistency
// function, the variable order; and the product machine of two networks
// whose outputs compare the two machines' outputs.
//
// Every name made here is the one the method's users know ("initial_state",
// "%s:y%d", "equiv:output", name + ":0" for the second machine) wherever it
// is free; where a node already holds it, ":0" is appended until it is free,
// so no user name can stop the preparation. The product machine's nodes are
// told apart by the output information's node_machine table, not by names.
#include "foundation/util.h"
#include "network/latch.h"
#include "network/node_algebra.h"
#include "shell/shell.h"
#include "verify/verif.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace {

const char *const kSource = "network_info";

// Takes a snapshot, so a loop over it can add, rename or delete nodes without walking a list that
// changes underneath.
std::vector<node_t *> list_nodes(lsList list) {
    std::vector<node_t *> out;
    for (ls_item *item = list->first; item != nullptr; item = item->next)
        out.push_back((node_t *)item->data);
    return out;
}

bool name_taken(network_t *network, const std::string &name) {
    return names_table_find(network->name_table, name.c_str()) != nullptr;
}

// The name itself when no node of the network holds it, else the name
// extended by ":0" until it is free.
char *free_name(network_t *network, const std::string &name) {
    // If "y" and "y:0" are both held, the result is "y:0:0". The string is newly allocated and
    // becomes the node's name.
    std::string candidate = name;
    while (name_taken(network, candidate))
        candidate += ":0";
    return util_strsav(candidate.c_str());
}

// For a node not yet in the network: the name is set before network_add_node, so that the node
// enters the network with a name that is free.
void add_named(network_t *network, node_t *node, const char *name) {
    FREE(node->name);
    node->name = free_name(network, name);
    network_add_node(network, node);
}

void rename_free(network_t *network, node_t *node, const std::string &name) {
    // Without this test the node's own name would count as taken and the node would needlessly
    // become name:0.
    if (node->name != nullptr && name == node->name)
        return;
    network_change_name(network, node, free_name(network, name));
}

// latch_from_node answers for both ends of a latch, so the end itself has to be compared.
bool is_latch_output(node_t *node) {
    latch_t *latch = latch_from_node(node);
    return latch != nullptr && latch->output == node;
}

bool is_latch_input(node_t *node) {
    latch_t *latch = latch_from_node(node);
    return latch != nullptr && latch->input == node;
}

// A primary output merely passes on its single fanin, so comparisons are built on that fanin.
// Other nodes stand for themselves.
node_t *driver_of(node_t *node) {
    return node->type == PRIMARY_OUTPUT ? node->fanin[0] : node;
}

array_t *array_of(const std::vector<node_t *> &nodes) {
    array_t *a = array_alloc(sizeof(node_t *), (int)nodes.size());
    for (node_t *n : nodes)
        array_insert_last(node_t *, a, n);
    return a;
}

// Machine 0 is the copy of network1 and machine 1 is network2's own logic. Inputs shared by both
// have no entry.
void set_machine(verif_output_info_t *info, node_t *node, int machine) {
    st_insert(info->node_machine, node, machine);
}

// The table entry goes first, so node_machine does not keep a pointer to a deleted node. st_delete
// takes the address of the key, hence the local variable.
void delete_from_product(network_t *network, verif_output_info_t *info, node_t *node) {
    node_t *key = node;
    st_delete(info->node_machine, &key, nullptr);
    network_delete_node(network, node);
}

// Renames a group of nodes at once: first every node leaves its name, then
// each takes its wanted name where that is free and not reserved, and the
// rest extend theirs until they are. So a and a:0 become a:0 and a:0:0
// whatever the order in which they come.
void rename_all(network_t *network, const std::vector<std::pair<node_t *, std::string>> &wanted,
                const std::unordered_set<std::string> &reserved) {
    // The counter runs across the whole group, and the loop below skips any parked name that
    // already exists.
    int k = 0;
    for (const auto &[node, name] : wanted) {
        std::string parked;
        do {
            parked = "\x01parked" + std::to_string(k++);
        } while (name_taken(network, parked));
        network_change_name(network, node, util_strsav(parked.c_str()));
    }
    // Reserved names are not in the network yet but will be brought in later, so they count as
    // taken here.
    auto usable = [&](const std::string &name) {
        return !name_taken(network, name) && !reserved.count(name);
    };
    // Conflicting nodes wait until the direct requests are served, so an extended name cannot grab
    // one that another node asked for. If "f:0" is reserved, a node wanting it ends up as "f:0:0".
    std::vector<std::pair<node_t *, std::string>> later;
    for (const auto &[node, name] : wanted) {
        if (usable(name))
            network_change_name(network, node, util_strsav(name.c_str()));
        else
            later.push_back({node, name});
    }
    for (auto &[node, name] : later) {
        while (!usable(name))
            name += ":0";
        network_change_name(network, node, util_strsav(name.c_str()));
    }
}

// The copy of a network1 node in network2, fanins first on an explicit
// stack. An output's driver copy takes the output's name, which the
// new output then carries.
node_t *copy_node(network_t *network2, node_t *root, std::unordered_map<node_t *, node_t *> &copies,
                  verif_output_info_t *info) {
    // For an output the walk starts at its driver, and the output itself is made anew at the end.
    node_t *top = driver_of(root);
    std::vector<node_t *> stack{top};
    while (!stack.empty()) {
        node_t *node = stack.back();
        // A node can be on the stack twice when two fanouts pushed it before it was copied. The
        // later visit just drops it.
        if (copies.count(node)) {
            stack.pop_back();
            continue;
        }
        // Inputs must already be in copies, so copy_into_product maps shared inputs and latch
        // outputs before the first call.
        util_assert(node->type != PRIMARY_INPUT, kSource);
        bool ready = true;
        // A node with uncopied fanins stays on the stack beneath them and is looked at again
        // later. For g = AND(a, h) with a copied, h is pushed and copied first, then g.
        for (int i = 0; i < node->nin; i++) {
            if (!copies.count(node->fanin[i])) {
                stack.push_back(node->fanin[i]);
                ready = false;
            }
        }
        if (!ready)
            continue;
        stack.pop_back();
        // The duplicate still points at network1's fanins. They are redirected to the copies
        // before the node joins network2.
        node_t *copy = node_dup(node);
        for (int i = 0; i < copy->nin; i++)
            copy->fanin[i] = copies.at(node->fanin[i]);
        network_add_node(network2, copy);
        set_machine(info, copy, 0);
        copies[node] = copy;
    }
    if (root->type != PRIMARY_OUTPUT)
        return copies.at(root);
    node_t *driver = copies.at(top);
    // Giving the output's name to an input would rename the input itself, so a buffer is put
    // between them and takes the name instead.
    if (driver->type == PRIMARY_INPUT) {
        driver = node_literal(driver, 1);
        network_add_node(network2, driver);
        set_machine(info, driver, 0);
    }
    rename_free(network2, driver, root->name);
    node_t *po = network_add_primary_output(network2, driver);
    set_machine(info, po, 0);
    return po;
}

} // namespace

// Returns an output that is true exactly in the initial states. Initial values 0, 1 and 2 on
// latches a, b and c give NOT a AND b, with c left free. With no latches, or with 2 on all of
// them, the function is the constant 1.
node_t *build_initial_state(network_t *network) {
    node_t *f = node_constant(1);
    for (latch_t *latch : [&] {
             std::vector<latch_t *> out;
             for (ls_item *item = network->latch->first; item != nullptr; item = item->next)
                 out.push_back((latch_t *)item->data);
             return out;
         }()) {
        int value = latch->initial_value;
        if (value == 0 || value == 1) {
            node_t *literal = node_literal(latch->output, value);
            node_t *g = node_and(f, literal);
            // node_and makes a new node, so the previous product and the literal are released at
            // each step.
            node_free(f);
            node_free(literal);
            f = g;
        } else if (value != 2) {
            // Any other value ends the build. Nothing has been added to the network at this point,
            // so freeing the partial product is enough, and the null result tells the caller that
            // there is no initial-state function.
            std::fprintf(zebout,
                         "Latch with input: %s and output: %s is not properly initialized. \n",
                         node_long_name(latch->input), node_long_name(latch->output));
            node_free(f);
            return nullptr;
        }
    }
    add_named(network, f, "initial_state");
    return network_add_primary_output(network, f);
}

// Entry i of the result belongs to entry i of latch_inputs, and later steps rely on this index
// match. The input for a latch input "out" at position 2 is named "out:y2" if that is free.
array_t *create_next_state_inputs(network_t *network, array_t *latch_inputs) {
    array_t *inputs = array_alloc(sizeof(node_t *), array_n(latch_inputs));
    for (int i = 0; i < array_n(latch_inputs); i++) {
        node_t *latch_input = array_fetch(node_t *, latch_inputs, i);
        node_t *pi = node_alloc();
        std::string name = std::string(latch_input->name) + ":y" + std::to_string(i);
        pi->name = free_name(network, name);
        network_add_primary_input(network, pi);
        array_insert_last(node_t *, inputs, pi);
    }
    return inputs;
}

node_t *build_consistency_node(network_t *network, array_t *nodes1, array_t *nodes2,
                               const char *name, array_t *pair_nodes) {
    // The arrays are paired by index, so a difference in length would leave a node without a
    // partner.
    util_assert(array_n(nodes1) == array_n(nodes2), kSource);
    int n = array_n(nodes1);
    // Holds one XNOR per pair, true when both nodes agree. These nodes stay in the network
    // whatever happens to the result.
    std::vector<node_t *> equal;
    for (int i = 0; i < n; i++) {
        node_t *a = driver_of(array_fetch(node_t *, nodes1, i));
        node_t *b = driver_of(array_fetch(node_t *, nodes2, i));
        node_t *la = node_literal(a, 1);
        node_t *lb = node_literal(b, 1);
        node_t *eq = node_xnor(la, lb);
        node_free(la);
        node_free(lb);
        network_add_node(network, eq);
        equal.push_back(eq);
    }
    node_t *result;
    // With no pairs there is nothing to violate, so the result is the constant 1 and pair_nodes
    // stays empty.
    if (n == 0) {
        result = node_constant(1);
    } else if (n == 1) {
        // The result is a buffer separate from the XNOR, so a caller can delete or rename it and
        // still keep the XNOR handed out in pair_nodes.
        result = node_literal(equal[0], 1);
        if (pair_nodes != nullptr)
            array_insert_last(node_t *, pair_nodes, equal[0]);
    } else {
        std::vector<node_t *> literals;
        for (node_t *eq : equal)
            literals.push_back(node_literal(eq, 1));
        // A duplicate starts the product because the loop frees each intermediate result, while
        // literals[0] is still needed below.
        result = node_dup(literals[0]);
        for (int i = 1; i < n; i++) {
            node_t *next = node_and(result, literals[i]);
            node_free(result);
            result = next;
        }
        // The product does not rest on these literal nodes, so they can be freed. When pair_nodes
        // is wanted they join the network as separate factors that outlive a deletion of the
        // product.
        for (node_t *literal : literals) {
            if (pair_nodes != nullptr) {
                network_add_node(network, literal);
                array_insert_last(node_t *, pair_nodes, literal);
            } else {
                node_free(literal);
            }
        }
    }
    // The result is an internal node here. The caller decides whether to make it an output or
    // delete it.
    network_add_node(network, result);
    if (name != nullptr)
        rename_free(network, result, name);
    return result;
}

// Builds one consistency function for each machine and then their AND, so the machines' parts
// remain available in machine_consistency beside the joint output.
void build_product_consistency(network_t *network, verif_output_info_t *info, const char *name) {
    for (int m = 0; m < 2; m++) {
        array_t *ns = array_alloc(sizeof(node_t *), 0);
        array_t *li = array_alloc(sizeof(node_t *), 0);
        for (int i = 0; i < array_n(info->latch_inputs); i++) {
            node_t *latch_input = array_fetch(node_t *, info->latch_inputs, i);
            int machine;
            // The machine is found by the name the latch input carries in the product.
            // copy_into_product must therefore have filled name_table, and latch inputs must keep
            // their names in between.
            int found = st_lookup_int(info->name_table, latch_input->name, &machine);
            util_assert(found, kSource);
            if (machine != m)
                continue;
            // Both arrays grow together, which keeps each next-state input beside its own latch
            // input after the split.
            array_insert_last(node_t *, ns, array_fetch(node_t *, info->next_state_pis, i));
            array_insert_last(node_t *, li, latch_input);
        }
        // A machine without latches yields the constant 1 and so does not restrict the AND below.
        info->machine_consistency[m] = build_consistency_node(network, ns, li, nullptr, nullptr);
        array_free(ns);
        array_free(li);
    }
    node_t *both = node_and(info->machine_consistency[0], info->machine_consistency[1]);
    add_named(network, both, name);
    info->consistency_node = network_add_primary_output(network, both);
}

// copies and outputs are matched by index and must all be primary outputs. Their drivers are
// compared, and the outputs themselves are then replaced by equivalence outputs.
void build_equiv_outputs(network_t *network2, array_t *copies, array_t *outputs,
                         verif_output_info_t *info) {
    util_assert(array_n(copies) == array_n(outputs), kSource);
    int n = array_n(copies);
    // With nothing to compare, compare_nodes and equiv_node keep the values they had.
    if (n == 0)
        return;
    array_t *drivers1 = array_alloc(sizeof(node_t *), n);
    array_t *drivers2 = array_alloc(sizeof(node_t *), n);
    for (int i = 0; i < n; i++) {
        node_t *copy = array_fetch(node_t *, copies, i);
        node_t *own = array_fetch(node_t *, outputs, i);
        util_assert(copy->type == PRIMARY_OUTPUT && own->type == PRIMARY_OUTPUT, kSource);
        array_insert_last(node_t *, drivers1, copy->fanin[0]);
        array_insert_last(node_t *, drivers2, own->fanin[0]);
    }
    info->compare_nodes = array_alloc(sizeof(node_t *), n);
    node_t *eq =
        build_consistency_node(network2, drivers1, drivers2, "equiv:output", info->compare_nodes);
    // In single-output mode the AND of all comparisons becomes one output. Otherwise that AND is
    // dropped, equiv_node is null and each comparison node gets an output of its own.
    if (info->single_output) {
        info->equiv_node = network_add_primary_output(network2, eq);
    } else {
        network_delete_node(network2, eq);
        info->equiv_node = nullptr;
        for (int i = 0; i < array_n(info->compare_nodes); i++)
            network_add_primary_output(network2, array_fetch(node_t *, info->compare_nodes, i));
    }
    // Deleting waits until the comparisons exist, since the drivers are reached through these
    // outputs. The drivers stay as fanins of the XNORs.
    for (int i = 0; i < n; i++) {
        delete_from_product(network2, info, array_fetch(node_t *, copies, i));
        delete_from_product(network2, info, array_fetch(node_t *, outputs, i));
    }
    array_free(drivers1);
    array_free(drivers2);
}

// Turns network2 into the product machine in place. Each input of network1 that is not a latch
// output must exist by name as an input of network2, and each output that is not a latch input
// must have a namesake among network2's outputs. Some internal nodes of network1 may be renamed
// along the way.
void copy_into_product(network_t *network1, network_t *network2, verif_output_info_t *info) {
    if (info->node_machine == nullptr)
        info->node_machine = st_new_table(st_compare_pointers, st_hash_pointer);
    // Taken before any copy is added, so the list means network2's own nodes throughout.
    std::vector<node_t *> own_nodes = list_nodes(network2->nodes);

    // The names network1 brings unchanged: its latch outputs become new
    // inputs and its outputs are copied under their own names.
    std::unordered_set<std::string> reserved;
    std::vector<node_t *> latch_outputs1;
    std::unordered_map<node_t *, node_t *> copies;
    for (node_t *pi : list_nodes(network1->pi)) {
        if (is_latch_output(pi)) {
            latch_outputs1.push_back(pi);
            reserved.insert(pi->name);
        } else {
            node_t *shared = network_find_node(network2, pi->name);
            util_assert(shared != nullptr && shared->type == PRIMARY_INPUT, kSource);
            copies[pi] = shared;
        }
    }
    for (node_t *po : list_nodes(network1->po))
        reserved.insert(po->name);

    // Each renamed node of network2 gains one ":0" per renaming step that
    // meets it: a node named like a latch output of network1, every output,
    // every internal node.
    std::unordered_map<node_t *, int> suffixes;
    // The vector keeps the order in which nodes were first met, and the map counts how many
    // suffixes each one earns.
    std::vector<node_t *> renamed;
    auto rename_once = [&](node_t *node) {
        if (suffixes[node]++ == 0)
            renamed.push_back(node);
    };
    std::vector<std::pair<node_t *, std::string>> dc_wanted;
    network_t *dc = network2->dc_network;
    for (node_t *pi : latch_outputs1) {
        node_t *same = network_find_node(network2, pi->name);
        // An internal node of network2 named "s" like a latch output of network1 is met here and
        // again in the internal-node pass, so it asks for "s:0:0". A latch output "s" is met once
        // and asks for "s:0".
        if (same != nullptr)
            rename_once(same);
        // The don't-care network's node of the same name asks for one suffix too.
        node_t *dc_same = dc != nullptr ? network_find_node(dc, pi->name) : nullptr;
        if (dc_same != nullptr)
            dc_wanted.push_back({dc_same, std::string(pi->name) + ":0"});
    }
    // Recorded before the renaming, because the outputs of network1 are matched below by the names
    // network2's outputs had originally.
    std::unordered_map<std::string, node_t *> outputs2; // old name -> output
    for (node_t *po : list_nodes(network2->po)) {
        outputs2[po->name] = po;
        rename_once(po);
    }
    for (node_t *node : own_nodes)
        if (node->type == INTERNAL)
            rename_once(node);
    std::vector<std::pair<node_t *, std::string>> wanted;
    for (node_t *node : renamed) {
        std::string name = node->name;
        for (int k = 0; k < suffixes[node]; k++)
            name += ":0";
        wanted.push_back({node, name});
    }
    // From here on the reserved names are free in network2, so what network1 brings can enter
    // under its own names.
    rename_all(network2, wanted, reserved);
    if (dc != nullptr)
        rename_all(dc, dc_wanted, {});

    // The machine of every node of network2 so far: the shared inputs belong
    // to neither.
    std::unordered_set<node_t *> shared_inputs;
    for (auto &[from, to] : copies)
        shared_inputs.insert(to);
    // Renaming kept the node pointers, so the earlier list still applies.
    for (node_t *node : own_nodes)
        if (!shared_inputs.count(node))
            set_machine(info, node, 1);

    // Network1's latch outputs become inputs of network2.
    for (node_t *pi : latch_outputs1) {
        node_t *input = node_alloc();
        input->name = util_strsav(pi->name);
        network_add_primary_input(network2, input);
        set_machine(info, input, 0);
        // With this entry the state inputs count as copied, and copy_node can stop at them.
        copies[pi] = input;
    }

    // Internal nodes of network1 whose names network2 holds now take a free
    // name in both networks.
    for (node_t *node : list_nodes(network1->nodes)) {
        if (node->type != INTERNAL || !name_taken(network2, node->name))
            continue;
        std::string name = std::string(node->name) + ":0";
        // The name must be free in network1, where it is set now, in network2, where the copy
        // goes, and among the reserved names. If network1 already has "n:0", node "n" becomes
        // "n:0:0".
        while (name_taken(network1, name) || name_taken(network2, name) || reserved.count(name))
            name += ":0";
        network_change_name(network1, node, util_strsav(name.c_str()));
    }

    // All outputs share the copies map, so logic feeding several of them is copied once.
    std::unordered_map<node_t *, node_t *> output_copies;
    for (node_t *po : list_nodes(network1->po))
        output_copies[po] = copy_node(network2, po, copies, info);

    // The outputs of each machine by the names they carry in network2.
    if (info->name_table == nullptr)
        info->name_table = st_new_table(std::strcmp, st_hash_string);
    // The copy's name is read rather than network1's, since copy_node may have had to extend it.
    for (node_t *po : list_nodes(network1->po))
        st_insert(info->name_table, util_strsav(output_copies.at(po)->name), 0);
    // The map's key is the old name, while po->name is the one after renaming, which later lookups
    // will use.
    for (auto &[name, po] : outputs2)
        st_insert(info->name_table, util_strsav(po->name), 1);

    array_t *copy_array = array_alloc(sizeof(node_t *), 0);
    array_t *own_array = array_alloc(sizeof(node_t *), 0);
    for (node_t *po : list_nodes(network1->po)) {
        // Latch inputs are next-state functions of one machine and have no partner to be compared
        // with. They remain outputs of the product.
        if (is_latch_input(po))
            continue;
        auto own = outputs2.find(po->name);
        util_assert(own != outputs2.end(), kSource);
        array_insert_last(node_t *, copy_array, output_copies.at(po));
        array_insert_last(node_t *, own_array, own->second);
    }
    build_equiv_outputs(network2, copy_array, own_array, info);
    array_free(copy_array);
    array_free(own_array);

    // Latches come last, once both ends exist. The output copies they need are still there because
    // build_equiv_outputs removed only compared outputs.
    for (ls_item *item = network1->latch->first; item != nullptr; item = item->next) {
        latch_t *latch1 = (latch_t *)item->data;
        latch_t *latch2;
        network_create_latch(network2, &latch2, output_copies.at(latch1->input),
                             copies.at(latch1->output));
        // The initial value goes along, so the initial-state function built for the product covers
        // both machines.
        latch2->initial_value = latch1->initial_value;
    }
}

void compute_product_network(network_t *network1, network_t *network2, verif_options_t *options) {
    if (options->verbosity > 0)
        verif_report_step(options, "compute product network");
    copy_into_product(network1, network2, options->output_info);
    // Runs on network2, which now holds both machines and the equivalence outputs.
    extract_network_info(network2, options);
}

// The steps build on each other: inputs are listed, latches ordered, next-state inputs and
// consistency nodes made, and the input order computed last.
void extract_network_info(network_t *network, verif_options_t *options) {
    verif_output_info_t *info = options->output_info;
    if (options->verbosity > 0)
        verif_report_step(options, "extract network info");
    std::vector<node_t *> inputs = list_nodes(network->pi);
    // Listed before next-state inputs are added, so that image computation does not quantify the
    // next-state variables.
    info->all_pis = array_of(inputs);
    std::vector<node_t *> real;
    for (node_t *pi : inputs)
        if (!is_latch_output(pi))
            real.push_back(pi);
    info->real_pis = array_of(real);
    info->init_node = build_initial_state(network);
    std::vector<node_t *> latch_inputs;
    for (ls_item *item = network->latch->first; item != nullptr; item = item->next)
        latch_inputs.push_back(((latch_t *)item->data)->input);
    array_t *latches = array_of(latch_inputs);

    int method = options->range_method;
    verif_check_range_method(method, kSource);
    // From here latch_inputs is in the chosen order, not the network's latch order, and next-state
    // inputs and partition nodes follow its indices.
    info->latch_inputs = verif_order_variables(network, latches, options);
    // When just the order is wanted, no next-state inputs, consistency nodes or input order are
    // made.
    if (method != VERIF_ORDER_ONLY) {
        info->next_state_pis = create_next_state_inputs(network, info->latch_inputs);
        if (method == VERIF_CONSISTENCY) {
            if (info->is_product) {
                build_product_consistency(network, info, "consistency:output");
            } else {
                node_t *c =
                    build_consistency_node(network, info->next_state_pis, info->latch_inputs,
                                           "consistency:output", nullptr);
                info->consistency_node = network_add_primary_output(network, c);
            }
        } else {
            // The other methods work on separate factors, kept in partition_nodes in latch order.
            // The AND is built along the way, then deleted, and consistency_node is null.
            info->partition_nodes = array_alloc(sizeof(node_t *), array_n(info->latch_inputs));
            node_t *c = build_consistency_node(network, info->next_state_pis, info->latch_inputs,
                                               nullptr, info->partition_nodes);
            network_delete_node(network, c);
            info->consistency_node = nullptr;
        }
        // Needs the next-state inputs, since they must have a place in the order too.
        info->pi_ordering = verif_order_pis(network, info->latch_inputs, info->next_state_pis);
        if (options->use_manual_order)
            order_manual(info->pi_ordering, options);
    }
    array_free(latches);
}
