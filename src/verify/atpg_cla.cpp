// The satisfiability instance of one stuck-at fault: the good circuit over
// the transitive fanin of every output the fault can reach, a faulty copy of
// the fault's fanout cone that shares everything outside it, the fault site,
// difference variables along the cone, and the optional constraints of the
// don't-care and reachable-state networks. The order in which variables are
// made fixes the literal numbering and with it the solver's decisions.
#include "network/node_algebra.h"
#include "verify/atpg.h"
#include "verify/sat.h"

#include <utility>
#include <vector>

namespace {

const char *const kSource = "atpg_cla";

// The clause work buffers: the variables of a node's cubes and the literals
// of one cube. Grown on demand, never shrunk while a SAT record lives.
std::vector<int> cube_variables;
std::vector<int> cube_literals;

// The walks' explicit stack, (node, next fanin or fanout position), and the
// lists of one instance; kept between faults so a warm builder reuses them.
std::vector<std::pair<node_t *, int>> walk_stack;
std::vector<node_t *> cone_list, output_list, input_list;
std::vector<int> row_scratch;

// The care network's records that the last instance wrote, so that the next
// one clears only those (the others are still as atpg_clause_info_alloc
// left them). Valid while no clause record was made or released since, and
// for the network it was made on; otherwise every record is cleared.
std::vector<atpg_clause_info_t *> written;
network_t *written_network = nullptr;
bool written_valid = false;

atpg_clause_info_t *record(node_t *node) {
    return node_slots_of(node)->atpg;
}

atpg_clause_info_t *write(node_t *node) {
    atpg_clause_info_t *c = node_slots_of(node)->atpg;
    written.push_back(c);
    return c;
}

void clear(atpg_clause_info_t *c) {
    c->visited = 0;
    c->good = c->faulty = c->difference = c->current = -1;
}

void imply(sat_t *sat, int a, int b) {
    sat_add_implication(sat, a, b);
}

// The fault's transitive fanout in post-order over fanouts (a node after all
// its fanouts, the fault's node last), and the nodes without fanouts among
// them in the same order.
void fault_cone(node_t *root) {
    cone_list.clear();
    output_list.clear();
    write(root)->visited = 1;
    walk_stack.emplace_back(root, 0);
    while (!walk_stack.empty()) {
        auto &top = walk_stack.back();
        atpg_clause_info_t *c = record(top.first);
        if (top.second < c->n_fanout) {
            node_t *next = c->fanout_order[top.second++];
            if (!record(next)->visited) {
                write(next)->visited = 1;
                walk_stack.emplace_back(next, 0);
            }
            continue;
        }
        node_t *node = top.first;
        walk_stack.pop_back();
        cone_list.push_back(node);
        if (c->n_fanout == 0)
            output_list.push_back(node);
    }
}

// Below `root` in fanin order, each node's clauses after its fanins';
// `enter` gives a node its variable on the first visit and stacks it.
template <typename Enter> void clause_walk(sat_t *sat, node_t *root, Enter &enter) {
    if (record(root)->visited)
        return;
    enter(root);
    while (!walk_stack.empty()) {
        auto &top = walk_stack.back();
        atpg_clause_info_t *c = record(top.first);
        if (top.second < c->n_fanin) {
            node_t *fanin = top.first->fanin[c->fanin_order[top.second++]];
            if (!record(fanin)->visited)
                enter(fanin);
            continue;
        }
        node_t *node = top.first;
        walk_stack.pop_back();
        atpg_function_clauses(node, sat);
    }
}

// The good circuit below `root`: on the first visit of a node its variable
// (and, for an input, its place in the input list), then its fanins in
// fanin order, then its clauses.
void good_cone(sat_t *sat, node_t *root) {
    auto enter = [&](node_t *node) {
        atpg_clause_info_t *c = write(node);
        c->visited = 1;
        if (node->type == PRIMARY_INPUT)
            input_list.push_back(node);
        c->good = c->current = sat_new_variable(sat);
        walk_stack.emplace_back(node, 0);
    };
    clause_walk(sat, root, enter);
}

// The cone of a node of another network (don't cares, reachable states):
// its own variables, except that an input shares the literal of the care
// network's input of the same name, which joins the instance's inputs when
// the good circuit did not reach it.
void other_cone(sat_t *sat, network_t *care, node_t *root) {
    auto enter = [&](node_t *node) {
        atpg_clause_info_t *c = record(node);
        c->visited = 1;
        if (node->type != PRIMARY_INPUT) {
            c->good = c->current = sat_new_variable(sat);
            walk_stack.emplace_back(node, 0);
            return;
        }
        node_t *pi = network_find_node(care, node->name);
        util_assert_text(pi != nullptr, "pi != NIL(node_t)", kSource);
        atpg_clause_info_t *p = write(pi);
        if (!p->visited) {
            p->good = sat_new_variable(sat);
            p->visited = 1;
            input_list.push_back(pi);
        }
        c->good = c->current = p->good;
    };
    clause_walk(sat, root, enter);
}

void clear_marks(network_t *network) {
    for (ls_item *item = network->nodes->first; item != nullptr; item = item->next)
        record((node_t *)item->data)->visited = 0;
}

} // namespace

void atpg_clause_records_changed() {
    written.clear();
    written_valid = false;
}

void atpg_clause_buffers_alloc() {
    atpg_clause_buffers_free();
}

void atpg_clause_buffers_free() {
    std::vector<int>().swap(cube_variables);
    std::vector<int>().swap(cube_literals);
}

void atpg_or_clauses(sat_t *sat, const int *literals, int n, int a) {
    for (int i = n - 1; i >= 0; i--) {
        imply(sat, literals[i], a);
        imply(sat, a ^ 1, literals[i] ^ 1);
    }
    if (n == 0) {
        sat_add_unit(sat, a ^ 1);
    } else if (n == 1) {
        imply(sat, literals[0] ^ 1, a ^ 1);
        imply(sat, a, literals[0]);
    } else {
        row_scratch.assign(literals, literals + n);
        row_scratch.push_back(a ^ 1);
        sat_add_row(sat, row_scratch.data(), n + 1);
    }
}

void atpg_node_clauses(sat_t *sat, node_t *node, int y) {
    int n_cubes = node_num_cube(node);
    int n_fanin = node->nin;
    if ((int)cube_variables.size() < n_cubes)
        cube_variables.resize((size_t)n_cubes);
    if ((int)cube_literals.size() < n_fanin)
        cube_literals.resize((size_t)n_fanin);
    const int *order = record(node)->fanin_order;
    for (int c = n_cubes - 1; c >= 0; c--) {
        set_t cube = node_get_cube(node, c);
        int j = 0;
        for (int k = 0; k < n_fanin; k++) {
            int i = order[k];
            int literal = record(node->fanin[i])->current;
            switch (node_get_literal(cube, i)) {
            case 1: // complemented in the cube: its complement is the fanin
                cube_literals[(size_t)j++] = literal;
                break;
            case 2:
                cube_literals[(size_t)j++] = literal ^ 1;
                break;
            default:
                break;
            }
        }
        if (j == 1) {
            cube_variables[(size_t)c] = cube_literals[0] ^ 1;
            continue;
        }
        int v = n_cubes == 1 ? y : sat_new_variable(sat);
        cube_variables[(size_t)c] = v;
        // De Morgan: v is the AND of the cube's literals when not v is the OR
        // of their complements.
        atpg_or_clauses(sat, cube_literals.data(), j, v ^ 1);
    }
    if (n_cubes >= 2)
        atpg_or_clauses(sat, cube_variables.data(), n_cubes, y);
}

void atpg_function_clauses(node_t *node, sat_t *sat) {
    int y = record(node)->current;
    int x = node->nin > 0 ? record(node->fanin[0])->current : -1;
    switch (node_function(node)) {
    case NODE_PI:
        break;
    case NODE_PO:
    case NODE_BUF:
        imply(sat, x ^ 1, y ^ 1);
        imply(sat, y, x);
        imply(sat, x, y);
        imply(sat, y ^ 1, x ^ 1);
        break;
    case NODE_0:
        sat_add_unit(sat, y ^ 1);
        break;
    case NODE_1:
        sat_add_unit(sat, y);
        break;
    case NODE_INV:
        imply(sat, x ^ 1, y);
        imply(sat, y ^ 1, x);
        imply(sat, x, y ^ 1);
        imply(sat, y, x ^ 1);
        break;
    case NODE_AND:
    case NODE_OR:
    case NODE_COMPLEX:
        atpg_node_clauses(sat, node, y);
        break;
    default:
        util_fail(kSource, "illegal node function");
    }
}

int atpg_fault_clauses(atpg_sim_info_t *ss_info, atpg_sim_info_t *exdc_info,
                       network_t *reachable_network, atpg_fault_t *fault) {
    network_t *network = ss_info->network;
    sat_t *sat = ss_info->sat;
    if (written_valid && written_network == network) {
        for (atpg_clause_info_t *c : written)
            clear(c);
    } else {
        for (ls_item *item = network->nodes->first; item != nullptr; item = item->next)
            clear(record((node_t *)item->data));
    }
    written.clear();
    written_network = network;
    written_valid = true;
    fault_cone(fault->node);
    for (node_t *node : cone_list)
        record(node)->visited = 0;

    input_list.clear();
    for (node_t *output : output_list)
        good_cone(sat, output);

    for (size_t k = cone_list.size(); k-- > 0;) {
        node_t *node = cone_list[k];
        atpg_clause_info_t *c = record(node);
        c->faulty = c->current = sat_new_variable(sat);
        if (node != fault->node)
            atpg_function_clauses(node, sat);
    }

    atpg_clause_info_t *site = record(fault->node);
    int good, faulty;
    if (fault->fanin != nullptr) {
        atpg_clause_info_t *f = write(fault->fanin);
        f->faulty = f->current = sat_new_variable(sat);
        atpg_function_clauses(fault->node, sat);
        good = f->good;
        faulty = f->faulty;
    } else {
        good = site->good;
        faulty = site->faulty;
    }
    if (fault->value != 0) {
        sat_add_unit(sat, good ^ 1);
        sat_add_unit(sat, faulty);
    } else {
        sat_add_unit(sat, good);
        sat_add_unit(sat, faulty ^ 1);
    }

    std::vector<int> row;
    for (node_t *node : cone_list) {
        atpg_clause_info_t *c = record(node);
        int d = c->difference = sat_new_variable(sat);
        int differ[3] = {d ^ 1, c->good, c->faulty};
        sat_add_row(sat, differ, 3);
        int agree[3] = {d ^ 1, c->good ^ 1, c->faulty ^ 1};
        sat_add_row(sat, agree, 3);
        if (node->type != PRIMARY_OUTPUT) {
            if (c->n_fanout == 1) {
                int next = record(c->fanout_order[0])->difference;
                imply(sat, d, next);
                imply(sat, next ^ 1, d ^ 1);
            } else {
                row.assign(1, d ^ 1);
                for (int k = 0; k < c->n_fanout; k++)
                    row.push_back(record(c->fanout_order[k])->difference);
                sat_add_row(sat, row.data(), (int)row.size());
            }
        }
        if (node == fault->node)
            sat_add_unit(sat, d);
    }

    row.clear();
    for (size_t k = output_list.size(); k-- > 0;)
        if (output_list[k]->type == PRIMARY_OUTPUT)
            row.push_back(record(output_list[k])->difference);
    if (!row.empty())
        sat_add_row(sat, row.data(), (int)row.size());

    if (exdc_info != nullptr) {
        network_t *dc = exdc_info->network;
        clear_marks(dc);
        for (node_t *output : output_list) {
            if (output->type != PRIMARY_OUTPUT)
                continue;
            node_t *dc_po = network_find_node(dc, output->name);
            util_assert_text(dc_po != nullptr, "dc_po != NIL(node_t)", kSource);
            other_cone(sat, network, dc_po);
            int d = record(output)->difference;
            int care = record(dc_po)->good;
            imply(sat, d, care ^ 1);
            imply(sat, care, d ^ 1);
        }
    }

    if (reachable_network != nullptr) {
        clear_marks(reachable_network);
        node_t *po = (node_t *)reachable_network->po->first->data;
        other_cone(sat, network, po);
        sat_add_unit(sat, record(po)->good);
    }

    int n = (int)input_list.size();
    for (int i = n - 1; i >= 0; i--)
        array_insert(
            atpg_sat_input_t, ss_info->sat_inputs, i,
            (atpg_sat_input_t{record(input_list[(size_t)i])->good, input_list[(size_t)i]}));
    return n;
}
