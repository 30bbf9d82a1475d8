// The state transition graph of a network: attaching and naming it, the
// terminals named after it, its listing, and the check of the network's
// logic against its transitions.
#include "network/io/stg_network.h"

#include "bdd/ntbdd.h"
#include "foundation/util.h"
#include "network/check.h"
#include "network/clock.h"
#include "network/io/io.h"
#include "network/node_algebra.h"
#include "shell/shell.h"

#include <cstring>
#include <string>
#include <vector>

namespace {

// Ties a network to its state transition graph, by name and by logic. network_set_stg attaches a
// graph and has stg_set_network_names fill its missing name arrays from the terminals, while
// network_names_from_stg carries names the opposite way. Names, pattern characters and code bits
// are matched by position in the network's pi and po lists, so the order of those lists matters to
// naming and checking alike. network_stg_check expects state codes with one bit per latch, then
// tests edge after edge against BDDs of the outputs and stops at the first that fails.
constexpr const char *kNetSeq = "net_seq";
constexpr const char *kStgUtil = "stg_util";

// The slot holds the number itself in the pointer value, not a pointer to it, so a null slot reads
// as 0.
int count_of(stg_t *stg, int slot) {
    return (int)(long)g_get_g_slot_static(stg, slot);
}

// Callers pass the result straight to a %s format, so a missing name is turned into text here.
const char *state_name(vertex_t *state) {
    const char *name = (const char *)g_get_v_slot_static(state, STG_STATE_NAME);
    return name != nullptr ? name : "(null)";
}

// Null when the state has no code; callers test for that before they take its length.
const char *state_code(vertex_t *state) {
    return (const char *)g_get_v_slot_static(state, STG_STATE_CODE);
}

// Both answers are needed: a node can be not real and still have no latch reported for it. The
// pointer starts as null so that an unset result counts as no latch.
bool is_latch_end(network_t *network, node_t *node) {
    latch_t *latch = nullptr;
    return !network_is_real_node(network, node, &latch) && latch != nullptr;
}

// A terminal taking part in the check: neither a clock input nor a control.
bool checked_terminal(network_t *network, node_t *node) {
    return network_get_control(network, node) == nullptr;
}

// The strings are copies, so the array stays valid when the nodes are later renamed or deleted.
array_t *names_of(const std::vector<node_t *> &nodes) {
    array_t *names = array_alloc((int)sizeof(char *), (int)nodes.size());
    for (node_t *node : nodes)
        array_insert_last(char *, names, util_strsav(node->name));
    return names;
}

// The don't-care node is looked up by the node's present name, so it has to be renamed first.
// After network_change_name the old name is gone and the lookup would miss.
void rename(network_t *network, node_t *node, const std::string &name) {
    stg_rename_dc_node(network->dc_network, node, name.c_str());
    network_change_name(network, node, util_strsav(name.c_str()));
}

} // namespace

stg_t *network_stg(network_t *network) {
    if (network == nullptr)
        util_fail(kNetSeq, "network_stg: no network");
    return network->stg;
}

// The result of the naming is dropped: after a count mismatch the graph stays attached and only
// the messages tell of it. A null graph detaches the current one.
void network_set_stg(network_t *network, stg_t *stg) {
    if (network == nullptr)
        util_fail(kNetSeq, "network_set_stg: no network");
    network->stg = stg;
    if (stg != nullptr)
        stg_set_network_names(network, stg, 1);
}

array_t *stg_default_names(int is_input, int n) {
    if (n <= 0)
        return nullptr;
    array_t *names = array_alloc((int)sizeof(char *), n);
    for (int i = 0; i < n; i++) {
        std::string name = std::string(is_input ? "IN" : "OUT") + "_" + std::to_string(i);
        array_insert_last(char *, names, util_strsav(name.c_str()));
    }
    return names;
}

// Works through outputs, inputs and clock in that order and returns at the first mismatch. An
// output mismatch therefore leaves the input names and the clock record as they were, while output
// names set before an input mismatch stay set. A null network or graph returns 0, the same as
// success.
int stg_set_network_names(network_t *network, stg_t *stg, int verbose) {
    if (network == nullptr || stg == nullptr)
        return 0;
    FILE *err = com_err_stream();
    if (stg_get_names(stg, 0) == nullptr) {
        std::vector<node_t *> outputs;
        for (ls_item *item = network->po->first; item != nullptr; item = item->next)
            if (network_is_real_po(network, (node_t *)item->data))
                outputs.push_back((node_t *)item->data);
        int n = count_of(stg, STG_NUM_OUTPUTS);
        // With no real outputs there is nothing to compare, so the graph gets OUT_0, OUT_1 and so
        // on, up to its own output count.
        if (outputs.empty()) {
            stg_set_names(stg, stg_default_names(0, n), 0);
        } else if ((int)outputs.size() != n) {
            std::fputs("Number of outputs in the STG and the BLIF file do not match.\n", err);
            std::fputs("Output names from the BLIF file are ignored.\n", err);
            return 1;
        } else {
            stg_set_names(stg, names_of(outputs), 0);
        }
    }
    if (stg_get_names(stg, 1) == nullptr) {
        // Latch outputs and clocks stand in the pi list too and are taken off. With 6 primary
        // inputs, 2 latches and 1 clock, 3 remain to be compared with the graph's count.
        int count = network_num_pi(network) - lsLength(network->latch) - clock_num(network);
        int n = count_of(stg, STG_NUM_INPUTS);
        if (count == 0) {
            stg_set_names(stg, stg_default_names(1, n), 1);
        } else if (count != n) {
            if (verbose) {
                std::fputs("Number of inputs in the STG and the BLIF file do not match.\n", err);
                std::fputs("Input names from the BLIF file are ignored.\n", err);
            }
            return 1;
        } else {
            std::vector<node_t *> inputs;
            for (ls_item *item = network->pi->first; item != nullptr; item = item->next) {
                node_t *pi = (node_t *)item->data;
                // Drops node by node what the count above subtracted. List order then decides
                // which pattern place each input names.
                if (network_is_real_pi(network, pi) &&
                    clock_get_by_name(network, pi->name) == nullptr)
                    inputs.push_back(pi);
            }
            stg_set_names(stg, names_of(inputs), 1);
        }
    }
    // The record has room for one clock, so with none or several the slot is left as it is.
    if (clock_num(network) == 1) {
        zeb_clock_t *clock = (zeb_clock_t *)network->clock->clock_defn->first->data;
        stg_clock_t *record = ALLOC(stg_clock_t, 1);
        // The record owns a copy of the name, because replacing a record frees its name as well.
        record->name = util_strsav(clock_name(clock));
        record->cycle_time = clock_get_cycletime(network);
        // Transition 0 is the rising edge and transition 1 the falling edge, for the position, min
        // and max values alike.
        record->rise_position = clock_get_parameter(clock, 0, CLOCK_EDGE_POSITION);
        record->fall_position = clock_get_parameter(clock, 1, CLOCK_EDGE_POSITION);
        record->rise_min = clock_get_parameter(clock, 0, CLOCK_EDGE_MIN);
        record->fall_min = clock_get_parameter(clock, 1, CLOCK_EDGE_MIN);
        record->rise_max = clock_get_parameter(clock, 0, CLOCK_EDGE_MAX);
        record->fall_max = clock_get_parameter(clock, 1, CLOCK_EDGE_MAX);
        // The name is reached through the old record, so it has to be freed before the record
        // itself.
        stg_clock_t *old = (stg_clock_t *)g_get_g_slot_static(stg, STG_CLOCK);
        if (old != nullptr) {
            FREE(old->name);
            util_release(old);
        }
        g_set_g_slot_static(stg, STG_CLOCK, record);
    }
    return 0;
}

void stg_rename_dc_node(network_t *dc_network, node_t *node, const char *name) {
    if (dc_network == nullptr)
        return;
    // Matching goes by name, so this must run while the node still has its old name. A node
    // without a counterpart is passed over.
    node_t *dc_node = network_find_node(dc_network, node->name);
    if (dc_node != nullptr)
        network_change_name(dc_network, dc_node, util_strsav(name));
}

// Each list takes two sweeps: all terminals are prefixed first, then the real ones get their final
// names. With inputs b, a and graph names a, b, the first sweep gives LatchOut_b, LatchOut_a, so
// the second can hand out a and b without meeting the old names in that list.
void network_names_from_stg(network_t *network, stg_t *stg) {
    if (stg == nullptr)
        return;
    // Null when the given graph is the attached one. The update below releases the old strings,
    // which would then be the very strings being read.
    stg_t *old = network->stg != nullptr && network->stg != stg ? network->stg : nullptr;
    for (int is_input = 1; is_input >= 0; is_input--) {
        lsList terminals = is_input ? network->pi : network->po;
        const char *prefix = is_input ? "LatchOut_" : "LatchIn_";
        for (ls_item *item = terminals->first; item != nullptr; item = item->next) {
            node_t *node = (node_t *)item->data;
            rename(network, node, prefix + std::string(node->name));
        }
        array_t *names = stg_get_names(stg, is_input);
        // The graph must already have its name arrays, for instance from stg_set_network_names.
        util_assert(names != nullptr, kStgUtil);
        array_t *old_names = old != nullptr ? stg_get_names(old, is_input) : nullptr;
        int k = 0;
        for (ls_item *item = terminals->first; item != nullptr; item = item->next) {
            node_t *node = (node_t *)item->data;
            bool real = is_input ? network_is_real_pi(network, node) &&
                                       clock_get_by_name(network, node->name) == nullptr
                                 : network_is_real_po(network, node);
            // k moves only when a name is used, so latch ends do not use up names. Real terminals
            // beyond the end of the array keep their prefixed name.
            if (!real || k >= array_n(names))
                continue;
            char *name = array_fetch(char *, names, k);
            // Keeps the formerly attached graph in step with the network's new names. It owns its
            // strings, so the old one is released and a copy put in its place; its array is not
            // made longer.
            if (old_names != nullptr && k < array_n(old_names)) {
                util_release(array_fetch(char *, old_names, k));
                array_insert(char *, old_names, k, util_strsav(name));
            }
            rename(network, node, name);
            k++;
        }
        // Only an empty list is filled from the graph. Inputs become new primary inputs; outputs
        // become constant 0 nodes, each feeding a new primary output.
        if (lsLength(terminals) == 0) {
            for (int i = 0; i < array_n(names); i++) {
                node_t *node = is_input ? node_alloc() : node_constant(0);
                node->name = util_strsav(array_fetch(char *, names, i));
                if (is_input) {
                    network_add_primary_input(network, node);
                } else {
                    network_add_node(network, node);
                    network_add_primary_output(network, node);
                }
            }
        }
    }
}

// Either argument may be null: without a graph one line is printed, without a network the terminal
// lists are left out.
void stg_print(stg_t *stg, network_t *network) {
    FILE *out = com_out_stream();
    if (stg == nullptr) {
        std::fputs("NIL stg\n", out);
        return;
    }
    vertex_t *start = (vertex_t *)g_get_g_slot_static(stg, STG_START);
    std::fprintf(out, "\nInitial state %s\n", start != nullptr ? state_name(start) : "(null)");
    if (network != nullptr) {
        std::fputs("PI list: ", out);
        for (ls_item *item = network->pi->first; item != nullptr; item = item->next)
            if (!is_latch_end(network, (node_t *)item->data))
                std::fprintf(out, "%s  ", node_name((node_t *)item->data));
        std::fputs("\nPO list: ", out);
        for (ls_item *item = network->po->first; item != nullptr; item = item->next)
            if (!is_latch_end(network, (node_t *)item->data))
                std::fprintf(out, "%s  ", node_name((node_t *)item->data));
        std::fputs("\n", out);
    }
    std::fputs("PresentState input  output NextState\n", out);
    // Rows are grouped by source state, so a state without outgoing edges has no row of its own.
    for (ls_item *v = stg->v_list->first; v != nullptr; v = v->next) {
        vertex_t *state = (vertex_t *)v->data;
        for (ls_item *e = state->out_edges->first; e != nullptr; e = e->next) {
            edge_t *edge = (edge_t *)e->data;
            std::fprintf(out, "%s %s %s %s\n", state_name(state),
                         (char *)g_get_e_slot_static(edge, STG_INPUT),
                         (char *)g_get_e_slot_static(edge, STG_OUTPUT), state_name(g_e_dest(edge)));
        }
    }
    std::fputs("\n", out);
}

// A network without primary inputs or without a graph passes with 1, as there is nothing to test.
// The early returns come before the leaf table, the roots and the BDD manager are made, so they
// have nothing to release.
int network_stg_check(network_t *network) {
    if (network_num_pi(network) == 0)
        return 1;
    FILE *err = com_err_stream();
    if (!network_check(network)) {
        std::fputs("network_stg_check: ", err);
        std::fputs("network failed network_check\n", err);
        return 0;
    }
    stg_t *stg = network->stg;
    if (stg == nullptr)
        return 1;
    std::fputs("Checking to see that the STG ", com_out_stream());
    std::fputs("covers the network...\n", com_out_stream());
    vertex_t *start = (vertex_t *)g_get_g_slot_static(stg, STG_START);
    const char *start_code = start != nullptr ? state_code(start) : nullptr;
    int code_length = start_code != nullptr ? (int)std::strlen(start_code) : 0;
    // The start state's code stands for the code length: "010" needs three latches. A missing
    // start state or code counts as length 0, which only a network without latches gets past.
    if (lsLength(network->latch) != code_length) {
        std::fputs("network_stg_check: number of latches ", err);
        std::fputs("does not match number of encoding bits", err);
        return 0;
    }

    // The terminals that take part, and how many pattern and code places
    // each side reads: the walk below never reads past them.
    std::vector<node_t *> inputs, outputs;
    int input_places = 0, present_places = 0, output_places = 0, next_places = 0;
    for (ls_item *item = network->pi->first; item != nullptr; item = item->next) {
        node_t *pi = (node_t *)item->data;
        if (!checked_terminal(network, pi))
            continue;
        // Kept in pi order, since the walk over the edges hands out pattern characters and code
        // bits in that same order.
        inputs.push_back(pi);
        (is_latch_end(network, pi) ? present_places : input_places)++;
    }
    for (ls_item *item = network->po->first; item != nullptr; item = item->next) {
        node_t *po = (node_t *)item->data;
        if (!checked_terminal(network, po))
            continue;
        outputs.push_back(po);
        (is_latch_end(network, po) ? next_places : output_places)++;
    }
    // A pattern has one character per terminal, so differing counts would pair characters with the
    // wrong terminals.
    if (input_places != count_of(stg, STG_NUM_INPUTS) ||
        output_places != count_of(stg, STG_NUM_OUTPUTS)) {
        std::fprintf(err,
                     "network_stg_check: the network has %d inputs and %d outputs, the STG %d "
                     "and %d\n",
                     input_places, output_places, count_of(stg, STG_NUM_INPUTS),
                     count_of(stg, STG_NUM_OUTPUTS));
        return 0;
    }

    // Every input is a leaf, so that logic reading a clock has a variable;
    // only the inputs above make the conditions.
    st_table *leaves = st_new_table(st_compare_pointers, st_hash_pointer);
    // The -1 marks a leaf that the ordering has not numbered yet.
    for (ls_item *item = network->pi->first; item != nullptr; item = item->next)
        st_insert(leaves, (node_t *)item->data, -1);
    array_t *roots = array_alloc((int)sizeof(node_t *), (int)outputs.size());
    for (node_t *po : outputs)
        array_insert_last(node_t *, roots, po);
    // Called for the ids it leaves in the leaf table; the returned order itself is not used.
    if (array_n(roots) > 0) {
        array_t *order = order_dfs(roots, leaves, 0);
        if (order != nullptr)
            array_free(order);
    }
    int next_id = 0;
    std::vector<node_t *> unreached;
    st_generator *gen;
    node_t *leaf;
    int id;
    // Finds the first free id and sets aside leaves still at -1. If ids 0 to 2 are taken, two
    // leftover leaves get 3 and 4. They are inserted after the loop so that the table does not
    // change while it is walked.
    st_foreach_item_int(leaves, gen, &leaf, &id) {
        if (id < 0)
            unreached.push_back(leaf);
        else if (id >= next_id)
            next_id = id + 1;
    }
    for (node_t *node : unreached)
        st_insert(leaves, node, next_id++);
    // One variable per leaf, which is why the ids above have to run on without passing the table's
    // count.
    bdd_manager *manager = ntbdd_start_manager(st_count(leaves));
    for (node_t *pi : inputs)
        ntbdd_node_to_bdd(pi, manager, leaves);
    for (node_t *po : outputs)
        ntbdd_node_to_bdd(po, manager, leaves);

    int result = 1;
    for (ls_item *item = stg->e_list->first; item != nullptr && result; item = item->next) {
        edge_t *edge = (edge_t *)item->data;
        vertex_t *present = g_e_source(edge), *next = g_e_dest(edge);
        const char *present_code = state_code(present), *next_code = state_code(next);
        // Breaking out, not returning, lets the cleanup at the end run; no condition has been
        // built for this edge yet.
        if (present_code == nullptr) {
            std::fputs("Network_stg_check:  \n", err);
            std::fprintf(err, "State %s is missing its encoding\n", state_name(present));
            result = 0;
            break;
        }
        if (next_code == nullptr) {
            std::fputs("Network_stg_check:  ", err);
            std::fprintf(err, "State %s is missing its encoding\n", state_name(next));
            result = 0;
            break;
        }
        const char *input = (const char *)g_get_e_slot_static(edge, STG_INPUT);
        const char *output = (const char *)g_get_e_slot_static(edge, STG_OUTPUT);
        // Exact lengths keep the two cursors in the walks below inside their strings.
        if ((int)std::strlen(present_code) != present_places ||
            (int)std::strlen(next_code) != next_places || (int)std::strlen(input) != input_places ||
            (int)std::strlen(output) != output_places) {
            std::fprintf(err,
                         "network_stg_check: the transition from state %s does not fit the "
                         "network's latches and terminals\n",
                         state_name(present));
            result = 0;
            break;
        }

        // Becomes the product of the edge's fixed bits. For inputs a, q0, b, q1 with q0 and q1
        // latch outputs, input "1-" and present code "01" give a AND NOT q0 AND q1, with b left
        // free.
        bdd_t *condition = bdd_one(manager);
        int in_k = 0, code_k = 0;
        for (node_t *pi : inputs) {
            // Two cursors run side by side, because latch outputs and plain inputs may be mixed in
            // the list.
            char c = is_latch_end(network, pi) ? present_code[code_k++] : input[in_k++];
            bdd_t *f = ntbdd_at_node(pi);
            if (f == nullptr || (c != '0' && c != '1'))
                continue;
            // The last argument picks the phase: a '0' joins the complement of f. The old
            // condition is freed only after the new one is made from it.
            bdd_t *both = bdd_and(condition, f, 1, c == '1');
            bdd_free(condition);
            condition = both;
        }
        int out_k = 0;
        code_k = 0;
        for (node_t *po : outputs) {
            bool latch_input = is_latch_end(network, po);
            char c = latch_input ? next_code[code_k++] : output[out_k++];
            // A place that is neither 0 nor 1 asks nothing of the output.
            if (c != '0' && c != '1')
                continue;
            // Restricted to the condition, the output must be the constant the edge asks for. If
            // it still depends on a free input, it is no tautology in either phase and the edge
            // fails.
            bdd_t *cofactor = bdd_cofactor(ntbdd_at_node(po), condition);
            bool right = bdd_is_tautology(cofactor, c == '1');
            bdd_free(cofactor);
            if (right)
                continue;
            std::fputs(latch_input ? "failed on latch output node " : "failed on output node ",
                       err);
            std::fprintf(err, "(%s) ", node_name(po));
            std::fputs(c == '0' ? "(should have been 0)\n" : "(should have been 1)\n", err);
            std::fprintf(err, "Present state: %s", present_code);
            std::fprintf(err, " Input: %s\n", input);
            read_error("One of the STG edges did not simulate correctly");
            result = 0;
            // Leaves the output loop only; the condition is still freed below, and the zero result
            // ends the edge loop.
            break;
        }
        bdd_free(condition);
    }
    // Every path that made the manager comes through here, including the failing ones.
    ntbdd_end_manager(manager);
    array_free(roots);
    st_release_table(leaves);
    return result;
}
