/*
 * Builds random multi-level networks and works out the truth table of their nodes, so that BDD
 * results have something to be compared with. random_network makes the inputs first and then gates
 * whose fanins are nodes already made, which keeps the network free of cycles. evaluate gives the
 * inputs the variables 0, 1, 2 and so on in list order and carries tables through the gates with
 * cover_table. input_leaves numbers the inputs by the same walk, so leaf ids and evaluator
 * variables agree.
 */
#include "netgen.h"

#include "foundation/util.h"

#include <algorithm>
#include <string>

namespace netgen {

network_t *random_network(std::mt19937 &random, int inputs, int gates, int outputs) {
    network_t *network = network_alloc();
    std::vector<node_t *> nodes;
    for (int i = 0; i < inputs; i++)
        nodes.push_back(nb::input(network, ("i" + std::to_string(i)).c_str()));
    for (int g = 0; g < gates; g++) {
        int nin = 1 + random() % 3;
        std::vector<node_t *> fanins;
        while ((int)fanins.size() < nin) {
            // Mostly recent nodes, so that the network grows deep.
            int span = std::min((int)nodes.size(), 6);
            node_t *pick = random() % 3 ? nodes[nodes.size() - 1 - random() % span]
                                        : nodes[random() % nodes.size()];
            if (std::find(fanins.begin(), fanins.end(), pick) == fanins.end())
                fanins.push_back(pick);
            // Fanins are distinct, so with fewer nodes than wanted fanins the loop would not end.
            // With one input and nin 3 the gate settles for one fanin.
            if ((int)fanins.size() == (int)nodes.size())
                break;
        }
        nin = (int)fanins.size();
        int cubes = 1 + random() % 3;
        set_family_t *F = sf_new(cubes, 2 * nin);
        set_t cube = set_new(2 * nin);
        for (int c = 0; c < cubes; c++) {
            set_clear(cube, 2 * nin);
            for (int i = 0; i < nin; i++) {
                // The code is 1, 2 or 3 and never 0, so no literal is empty. cover_table reads 1
                // as the complemented fanin, 2 as the plain one and 3 as no condition.
                int code = 1 + random() % 3;
                if (code & 1)
                    set_insert(cube, 2 * i);
                if (code & 2)
                    set_insert(cube, 2 * i + 1);
            }
            sf_add_set(F, cube);
        }
        set_free(cube);
        node_t *node = node_alloc();
        node->name = util_strsav(("g" + std::to_string(g)).c_str());
        node->nin = nin;
        node->fanin = node_array_dup(fanins.data(), nin);
        node->F = F;
        network_add_node(network, node);
        nodes.push_back(node);
    }
    for (int o = 0; o < outputs && o < (int)nodes.size(); o++)
        nb::output(network, nodes[nodes.size() - 1 - o], ("o" + std::to_string(o)).c_str());
    return network;
}

oracle::table cover_table(node_t *node, const std::vector<oracle::table> &fanins) {
    int n = fanins.empty() ? 0 : fanins[0].n;
    oracle::table result(n);
    // A node without a cover has no cubes, and an OR over nothing is constant 0.
    int cubes = node->F != nullptr ? node->F->count : 0;
    for (int j = 0; j < cubes; j++) {
        set_t cube = node_get_cube(node, j);
        oracle::table t(n, 1);
        for (int i = 0; i < node->nin; i++) {
            int code = node_get_literal(cube, i);
            if (code == 1)
                t = t & !fanins[i];
            else if (code == 2)
                t = t & fanins[i];
        }
        result = result | t;
    }
    return result;
}

std::map<node_t *, oracle::table> evaluate(network_t *network) {
    std::map<node_t *, oracle::table> value;
    int k = network_num_pi(network);
    int i = 0;
    for (ls_item *item = network->pi->first; item != nullptr; item = item->next)
        value[(node_t *)item->data] = oracle::variable(k, i++);
    // Fanins must come before the nodes they drive, because looking up a node not yet evaluated
    // would quietly create a default table.
    array_t *order = network_dfs(network);
    for (int j = 0; j < array_n(order); j++) {
        node_t *node = array_fetch(node_t *, order, j);
        if (node->type == PRIMARY_INPUT)
            continue;
        if (node->type == PRIMARY_OUTPUT) {
            value[node] = value[node->fanin[0]];
            continue;
        }
        std::vector<oracle::table> fanins;
        for (int f = 0; f < node->nin; f++)
            fanins.push_back(value[node->fanin[f]]);
        if (fanins.empty())
            fanins.push_back(oracle::table(k)); // only the width counts
        // Without fanins the cover decides a constant: 1 if it has a cube, 0 if not.
        value[node] =
            node->nin == 0 ? oracle::table(k, node->F->count > 0) : cover_table(node, fanins);
    }
    array_free(order);
    return value;
}

st_table *input_leaves(network_t *network) {
    st_table *leaves = st_new_table(st_compare_pointers, st_hash_pointer);
    int i = 0;
    for (ls_item *item = network->pi->first; item != nullptr; item = item->next)
        st_insert(leaves, (node_t *)item->data, i++);
    return leaves;
}

} // namespace netgen
